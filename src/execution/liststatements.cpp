// liststatements.cpp - list, add, index, where and remove.
//
// The list is named by a variable and changed in place; results are
// delivered by rebinding a target name, never by changing its old Value.
#include "execution/evaluator.h"
#include "execution/statements.h"
#include "support/errors.h"
#include "support/shortcuts.h"
#include "values/convert.h"

namespace vork {

namespace {

std::size_t checkedPosition(std::int64_t n, std::size_t size, std::string_view statement,
                            std::string_view name) {
  if (n < 0 || static_cast<std::uint64_t>(n) >= size)
    fail(std::string(statement) + ": position " + std::to_string(n) + " is outside '" +
         std::string(name) + "' (size " + std::to_string(size) + ")");
  return static_cast<std::size_t>(n);
}

}  // namespace

void runList(Run& run, const Statement& t) {
  requireOperands(t, 1, "list NAME");
  run.rebind(t.at[1], Value::makeList(), t.rebindHint);
}

// Each statement reads its tokens in the order of its steps: a missing token
// is reported when a step comes to it (`add nosuch` names the unbound list).

void runAdd(Run& run, const Statement& t) {
  requireOperands(t, 1, "add LIST VALUE");
  Ref target = run.bound(t.at[1], "add", t.listName);
  requireOperands(t, 2, "add LIST VALUE");
  // The list's own element: a fresh result is taken as it is.
  Ref item = Value::privateCopy(evaluateOperand(t, 2, run.view(), true));
  target->editList().push_back(std::move(item));
}

namespace {

// The whole number a position operand reads as, read in place when it is a
// lone name bound to an integer, or an integer literal (nothing runs while
// it is read); false for any other operand, with nothing done. Shortcut: the
// general path evaluates the operand and reads it with toInteger.
bool readWholePosition(const Expression& e, const ScopeView& view, std::int64_t& n) {
  if (!shortcutsEnabled || !e.loneTerm) return false;
  const Term& term = e.terms[0];
  const Value* v;
  if (term.kind == TermKind::Literal) {
    v = term.literal.get();
  } else if (term.kind == TermKind::Name) {
    const Ref* slot = view.findCached(term.name, term.lookup);
    if (!slot || !*slot) return false;
    v = slot->get();
  } else {
    return false;
  }
  if (v->type() != Type::Integer) return false;
  n = v->integer();
  return true;
}

// index's usual case: a list bound to the name (read in place, like the
// position, as nothing runs before the rebinding takes its element), a
// whole-number position inside it, every operand there. False, with nothing
// done, for any other case: the general path then takes it from the start.
bool indexInPlace(Run& run, const Statement& t) {
  if (!shortcutsEnabled || t.count < 4) return false;
  const ScopeView view = run.view();
  const Ref* list = view.findCached(t.at[1], t.listName);
  if (!list || !*list || (*list)->type() != Type::List) return false;
  std::int64_t n;
  if (!readWholePosition(t.operands[2].get(), view, n)) return false;
  const std::vector<Ref>& items = (*list)->list();
  if (n < 0 || static_cast<std::uint64_t>(n) >= items.size()) return false;
  run.rebind(t.at[3], items[static_cast<std::size_t>(n)], t.rebindHint);
  return true;
}

}  // namespace

void runIndex(Run& run, const Statement& t) {
  if (indexInPlace(run, t)) return;
  requireOperands(t, 1, "index LIST POSITION TARGET");
  Ref source = run.bound(t.at[1], "index", t.listName);
  requireOperands(t, 2, "index LIST POSITION TARGET");
  std::int64_t n = toInteger(*evaluateOperand(t, 2, run.view(), true));
  requireOperands(t, 3, "index LIST POSITION TARGET");
  if (source->type() == Type::List) {
    std::size_t at = checkedPosition(n, source->list().size(), "index", t.at[1]);
    run.rebind(t.at[3], source->list()[at], t.rebindHint);
  } else {
    std::size_t at = checkedPosition(n, source->text().size(), "index", t.at[1]);
    run.rebind(t.at[3], Value::makeString(std::string(1, source->text()[at])), t.rebindHint);
  }
}

void runWhere(Run& run, const Statement& t) {
  requireOperands(t, 1, "where LIST VALUE TARGET");
  Ref source = run.bound(t.at[1], "where", t.listName);
  requireOperands(t, 2, "where LIST VALUE TARGET");
  Ref wanted = evaluateOperand(t, 2, run.view(), true);
  std::int64_t found = -1;
  if (source->type() == Type::List) {
    // Comparing runs no code and changes no list: the elements are read in
    // place (and the size is read again at every step all the same).
    const std::vector<Ref>& items = source->list();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (valuesEqual(*items[i], *wanted)) {
        found = static_cast<std::int64_t>(i);
        break;
      }
    }
  }
  requireOperands(t, 3, "where LIST VALUE TARGET");
  run.rebind(t.at[3], Value::makeInteger(found), t.rebindHint);
}

void runRemove(Run& run, const Statement& t) {
  requireOperands(t, 1, "remove LIST POSITION");
  Ref source = run.bound(t.at[1], "remove", t.listName);
  requireOperands(t, 2, "remove LIST POSITION");
  std::int64_t n = toInteger(*evaluateOperand(t, 2, run.view(), true));
  std::size_t at = checkedPosition(n, source->list().size(), "remove", t.at[1]);
  std::vector<Ref>& items = source->editList();
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace vork
