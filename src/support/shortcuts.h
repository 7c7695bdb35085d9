// shortcuts.h - the one switch that turns every shortcut off.
//
// A shortcut does the work of a general path faster for a case it
// recognises (a pair of whole numbers, a name found where it was last time,
// a call that reads its caller's Scope in place...). Every shortcut asks
// `shortcutsEnabled` first and, when it is false or the case is not its
// own, hands the work to the general path it stands for, so a build with
// the switch off runs the general paths only and must print exactly what
// the normal build prints. docs/internals.md lists every shortcut, where it
// is, the general path it stands for and the test that compares the two.
//
// The switch is the CMake option VORK_SHORTCUTS (ON by default); it becomes
// the definition VORK_SHORTCUTS=0 or 1 and a compile-time constant here, so
// the release build pays nothing for it. The differential fuzz target
// (fuzz/differential_fuzz.cpp) builds with VORK_SHORTCUTS_SWITCHABLE, where
// the switch is a variable it flips between two runs of the same script.
#pragma once

#ifndef VORK_SHORTCUTS
#define VORK_SHORTCUTS 1
#endif

namespace vork {

#ifdef VORK_SHORTCUTS_SWITCHABLE
inline bool shortcutsEnabled = VORK_SHORTCUTS != 0;
#else
inline constexpr bool shortcutsEnabled = VORK_SHORTCUTS != 0;
#endif

}  // namespace vork
