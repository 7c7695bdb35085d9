// library.h - the REPL's library restore: rebuilding the folder `lib` from
// the snapshot text kept in SLB.BUF, all or nothing.
//
// The REPL script's `extractlib` calls the host helper `__restorelib` (see
// registerHostHelper in builtins/registry.h): renaming a folder into place is
// something no builtin can do, and the set of builtins is fixed.
#pragma once

namespace vork {

// Registers the host helper `__restorelib`.
void registerLibraryRestore();

}  // namespace vork
