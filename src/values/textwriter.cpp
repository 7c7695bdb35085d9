// textwriter.cpp - one loop that writes every text form of lists and classes,
// with the open containers on an explicit stack.
#include "values/textwriter.h"

#include <string_view>

#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {

constexpr const char* kContainsItself = "cannot write a value that contains itself";

// How one open container is written. A class is always written in class
// text form; its members and everything below a list text are item forms.
enum class Layout : std::uint8_t { Display, FuncList, ListText, Class };

struct Member {
  std::string_view name;
  const Value* value;
};

// A container whose opening has been written and whose end has not.
struct Open {
  Layout layout;
  // The Value being written, marked `onWritePath` while open; null for a bare
  // list payload at the top.
  const Value* holder;
  const std::vector<Ref>* items;  // a list's elements
  std::vector<Member> members;    // a class's attributes, in name order
  std::size_t next = 0;           // the element or member to write next
  bool memberOpen = false;        // a class member's ")" is still due
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  ~Writer() {
    for (const Open& o : open_)
      if (o.holder) o.holder->onWritePath = false;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Each gives false when a value contains itself.
  bool list(Layout layout, const std::vector<Ref>& items, const Value* holder) {
    return openList(layout, items, holder) && run();
  }
  bool classText(const Value& v) { return openClass(v) && run(); }
  bool text(const Value& v) {
    if (v.type() == Type::String) {
      out_ += v.text();
      return true;
    }
    // A text form is what a func-list form shows for an element.
    return item(v, Layout::FuncList) && run();
  }

 private:
  bool enter(const Value* holder) {
    if (!holder) return true;
    if (holder->onWritePath) return false;
    holder->onWritePath = true;
    return true;
  }

  bool openList(Layout layout, const std::vector<Ref>& items, const Value* holder) {
    if (!enter(holder)) return false;
    open_.push_back(Open{layout, holder, &items, {}});
    out_ += layout == Layout::ListText ? '(' : '[';
    return true;
  }

  bool openClass(const Value& v) {
    if (!enter(&v)) return false;
    Open o{Layout::Class, &v, nullptr, {}};
    v.attributes().walk([&](std::string_view name, const Ref& slot) {
      o.members.push_back(Member{name, slot.get()});
    });
    open_.push_back(std::move(o));
    out_ += "C(";
    return true;
  }

  // Writes one element as the container laid out as `within` shows it:
  // appends its text or opens it as a container.
  bool item(const Value& e, Layout within) {
    switch (e.type()) {
      case Type::String:
        if (within == Layout::FuncList) {
          out_ += e.text();
        } else {
          out_ += '"';
          out_ += e.text();
          out_ += '"';
        }
        return true;
      case Type::List:
        // Lists below a display form show their display form; below a list
        // text or a class, their list text form.
        return openList(within == Layout::Display || within == Layout::FuncList ? Layout::Display
                                                                                : Layout::ListText,
                        e.list(), &e);
      case Type::Scaffold:
        return openClass(e);
      case Type::Integer:
        out_ += integerToText(e.integer());
        return true;
      case Type::Float:
        out_ += floatToGeneral(e.real());
        return true;
      case Type::Func:
        out_ += e.text();
        return true;
      default:
        return true;  // bytes, cfunc, unspecified and reset records have no text
    }
  }

  bool run() {
    while (!open_.empty()) {
      Open& o = open_.back();
      if (o.memberOpen) {
        out_ += ')';
        o.memberOpen = false;
      }
      const std::size_t count = o.items ? o.items->size() : o.members.size();
      if (o.next == count) {
        out_ += o.layout == Layout::Class || o.layout == Layout::ListText ? ')' : ']';
        if (o.holder) o.holder->onWritePath = false;
        open_.pop_back();
        continue;
      }
      if (o.next > 0) {
        switch (o.layout) {
          case Layout::Display:
            out_ += ", ";
            break;
          case Layout::FuncList:
            out_ += " ,";
            break;
          default:
            out_ += ' ';
        }
      }
      const std::size_t at = o.next++;
      const Layout layout = o.layout;
      const Value* e;
      if (layout == Layout::Class) {
        out_ += '(';
        out_ += o.members[at].name;
        out_ += ' ';
        o.memberOpen = true;
        e = o.members[at].value;
      } else {
        e = (*o.items)[at].get();
      }
      // `o` may move when item() opens a container.
      if (e && !item(*e, layout)) return false;
    }
    return true;
  }

  std::string& out_;
  std::vector<Open> open_;
};

Layout layoutOf(TextForm form) {
  switch (form) {
    case TextForm::Display:
      return Layout::Display;
    case TextForm::FuncList:
      return Layout::FuncList;
    default:
      return Layout::ListText;
  }
}

}  // namespace

void writeListForm(TextForm form, const std::vector<Ref>& items, const Value* holder,
                   std::string& out) {
  bool whole;
  {
    Writer w(out);
    whole = w.list(layoutOf(form), items, holder);
  }  // the marks are gone before the error is raised
  if (!whole) fail(kContainsItself);
}

void writeClassForm(const Value& v, std::string& out) {
  bool whole;
  {
    Writer w(out);
    whole = w.classText(v);
  }
  if (!whole) fail(kContainsItself);
}

bool tryWriteText(const Value& v, std::string& out) {
  Writer w(out);
  return w.text(v);
}

}  // namespace vork
