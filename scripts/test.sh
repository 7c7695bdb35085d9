#!/usr/bin/env bash
# Builds VORK and runs every test: a short run of every fuzz target (the
# differential one among them), the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the whole suite in the normal build (unit,
# end-to-end, window, terminal, library, robustness), and last the
# end-to-end cases, the guide's examples and the example programs once more
# with the interpreter built without its shortcuts.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/fuzz.sh --short
./scripts/sanitize.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The general-only interpreter (src/support/shortcuts.h): every shortcut off.
# The same tests, which compare every byte of what it prints, must pass with
# it; the test programs of build/ run it in place of build/vork.
cmake -S . -B build-general -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORK_TESTS=OFF \
  -DVORK_SHORTCUTS=OFF >/dev/null
ninja -C build-general vork
VORK_TEST_BINARY="$PWD/build-general/vork" ctest --test-dir build --output-on-failure \
  -j "$(nproc)" -R '^(Cases/ScriptCase|Guide/GuideExample|WordFrequencyExample|TodoExample)\.'
