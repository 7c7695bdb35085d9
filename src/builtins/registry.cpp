// registry.cpp - fills the BuiltinTable, and the argument access of handlers.
#include "builtins/registry.h"

#include <unordered_map>

#include "builtins/handlers.h"
#include "support/errors.h"

namespace vork {

namespace {

// Pairs the name a script calls with the function that runs. The names are string literals, which
// live as long as the process, so the handler-name map can keep views of them.
struct Entry {
  const char* name;
  BuiltinHandler handler;
};

// In registration order; the table itself is ordered by name.
constexpr Entry kBuiltins[] = {
    {"print", builtins::print},
    {"input", builtins::input},
    {"getchar", builtins::getchar},
    {"setcurspos", builtins::setcurspos},
    {"hasattr", builtins::hasAttr},
    {"getattr", builtins::getAttr},
    {"setattr", builtins::setAttr},
    {"_USEDMEMORY", builtins::usedMemory},
    {"saveclass", builtins::saveClass},
    {"reconstructclass", builtins::reconstructClass},
    {"size", builtins::size},
    {"turn", builtins::turn},
    {"str", builtins::str},
    {"int", builtins::toInt},
    {"float", builtins::toFloat},
    {"func", builtins::func},
    {"list", builtins::list},
    {"werhatdasgemacht", builtins::werhatdasgemacht},
    {"encodelist", builtins::encodeList},
    {"decodelist", builtins::decodeList},
    {"typeof", builtins::typeOf},
    {"setargmap", builtins::setArgMap},
    {"_getvars", builtins::getVars},
    {"chr", builtins::chr},
    {"bytes", builtins::bytes},
    {"encodebytes", builtins::encodeBytes},
    {"decodebytes", builtins::decodeBytes},
    {"_beep", builtins::beep},
    {"_lz77compress", builtins::lz77Compress},
    {"_lz77decompress", builtins::lz77Decompress},
    {"linvert", builtins::linvert},
    {"_readfile", builtins::readFile},
    {"_writefile", builtins::writeFile},
    {"_readbinfile", builtins::readBinFile},
    {"_writebinfile", builtins::writeBinFile},
    {"_mkdir", builtins::makeDir},
    {"_rm", builtins::remove},
    {"_listdir", builtins::listDir},
    {"_exists", builtins::exists},
    {"_cd", builtins::changeDir},
    {"_isdir", builtins::isDir},
    {"_base64encode", builtins::base64Encode},
    {"_base64decode", builtins::base64Decode},
    {"_whereami", builtins::whereAmI},
    {"eval", builtins::eval},
};

// Holds plain text only; the string Value is made when the table is filled.
struct Constant {
  const char* name;
  const char* text;
};

constexpr Constant kColours[] = {
    {"__RED", "\x1b[31m"},   {"__RESET", "\x1b[0m"},   {"__BLUE", "\x1b[34m"},
    {"__GREEN", "\x1b[32m"}, {"__YELLOW", "\x1b[33m"},
};

// These five go through the same registration as the 45 entries of kBuiltins, which together make
// the 50 native functions.
constexpr Entry kWindowBuiltins[] = {
    {"__initwin", builtins::initWindow},     {"__closewin", builtins::closeWindow},
    {"__getkey", builtins::getKey},          {"__setpixel", builtins::setPixel},
    {"__winupdate", builtins::windowUpdate},
};

// The map is created on first use, so it exists whichever registration comes first. It stores
// views, not copies: a name passed to registerHostHelper must outlive every later look-up.
std::unordered_map<BuiltinHandler, std::string_view>& handlerNames() {
  static std::unordered_map<BuiltinHandler, std::string_view> names;
  return names;
}

// The "cfunc" Value of a handler, its name noted for messages.
Ref nativeFunction(const char* name, BuiltinHandler handler) {
  Ref v = Value::makeHandler(handler);
  // emplace keeps an existing entry, so a handler registered under two names is reported under the
  // first.
  handlerNames().emplace(handler, name);
  return v;
}

void registerFunction(const Entry& e) {
  Scope::builtinTable().set(e.name, nativeFunction(e.name, e.handler));
}

}  // namespace

void registerBuiltins() {
  // A filled table makes a repeated call do nothing. Anything put into the table beforehand would
  // also suppress the whole registration.
  if (!Scope::builtinTable().empty()) return;
  for (const Entry& e : kBuiltins) registerFunction(e);
  for (const Constant& c : kColours) Scope::builtinTable().set(c.name, Value::makeString(c.text));
  for (const Entry& e : kWindowBuiltins) registerFunction(e);
  // Marked, so that the executor finds them by name when one of them waits
  // for a trim (Value::builtinRecord).
  Scope::builtinTable().walk([](std::string_view, const Ref& slot) {
    // The walk comes after all three loops so that functions and colour constants alike are
    // marked; slots without a Value are skipped.
    if (slot) slot->markBuiltinRecord();
  });
}

namespace {
Scope& hostHelpers() {
  static Scope helpers;
  return helpers;
}
}  // namespace

void registerHostHelper(const char* name, BuiltinHandler handler) {
  // The first registration of a name wins; a later one leaves both the Value and the name map
  // untouched.
  if (!hostHelpers().contains(name)) hostHelpers().set(name, nativeFunction(name, handler));
}

const Ref* hostHelper(std::string_view name) {
  return hostHelpers().find(name);
}

bool builtinOnlyReads(BuiltinHandler handler) {
  // The conversions are not among them: they convert a copy of a shared
  // argument, so sharing would save them nothing.
  static constexpr BuiltinHandler kReaders[] = {
      builtins::print,   builtins::size,    builtins::typeOf,     builtins::chr,
      builtins::hasAttr, builtins::getAttr, builtins::usedMemory,
  };
  for (BuiltinHandler reader : kReaders)
    if (reader == handler) return true;
  // False is the cautious answer: a handler missing from the list gets no sharing of the caller's
  // Values.
  return false;
}

std::string_view builtinNameOf(BuiltinHandler handler) {
  auto it = handlerNames().find(handler);
  return it == handlerNames().end() ? std::string_view("?") : it->second;
}

// Searches newest to oldest, so the latest binding of a name wins. With six arguments, four sit
// inline and two in `more_`; `more_` therefore goes first, giving the order 5, 4, 3, 2, 1, 0.
const Ref* CallArgs::ownSlot(std::string_view name) const {
  for (auto it = more_.rbegin(); it != more_.rend(); ++it)
    if (it->first.view() == name) return &it->second;
  const Binding* bound = inlineBindings();
  // The test runs before the decrement, so the unsigned index never wraps inside the body: a count
  // of 2 visits 1 and 0, and a count of 0 visits nothing.
  for (std::size_t i = inlineCount_; i-- > 0;)
    if (bound[i].first.view() == name) return &bound[i].second;
  return nullptr;
}

Ref CallArgs::get(std::string_view name) const {
  // A slot that exists but holds no Value still ends the search, so an empty argument hides the
  // caller's binding of that name.
  if (const Ref* r = ownSlot(name)) return *r;
  if (const Ref* r = caller_.find(name)) return *r;
  return Ref();
}

Ref CallArgs::need(std::string_view name) const {
  Ref r = get(name);
  if (!r) fail("missing argument " + std::string(name));
  return r;
}

Ref CallArgs::take(std::string_view name) {
  // An own slot with a Value is moved from, hence the single read. An unbound name goes on to
  // need, which may return the caller's own Value, not a private copy; an empty own slot fails
  // there.
  if (const Ref* r = ownSlot(name); r && *r) return std::move(*const_cast<Ref*>(r));
  return need(name);
}

bool CallArgs::has(std::string_view name) const {
  return ownSlot(name) != nullptr || caller_.find(name) != nullptr;
}

Scope CallArgs::all() const {
  // A layer over the caller's Scopes, not a copy of them: it lives no longer
  // than the call, and whoever lists its names gets them merged.
  Scope scope = caller_.layer();
  // The names are views into this object's bindings, while the Refs are copied, so the arguments
  // stay readable afterwards. Inline entries go in before `more_` to keep binding order.
  std::vector<std::pair<std::string_view, Ref>> bindings;
  const Binding* bound = inlineBindings();
  for (std::size_t i = 0; i < inlineCount_; ++i)
    bindings.emplace_back(bound[i].first.view(), bound[i].second);
  for (const auto& [name, value] : more_) bindings.emplace_back(name.view(), value);
  scope.setAll(bindings);
  return scope;
}

std::string_view CallArgs::builtinName() const {
  return builtinNameOf(handler_);
}

void CallArgs::fail(const std::string& message) const {
  // The qualification is needed: inside the class a plain `fail` would name this method and
  // recurse. A missing first argument of `size` reads "size: missing argument arg0".
  vork::fail(std::string(builtinName()) + ": " + message);
}

}  // namespace vork
