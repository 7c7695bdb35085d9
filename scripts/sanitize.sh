#!/usr/bin/env bash
# Builds VORK and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole test suite there. Any sanitizer report
# fails the run: UB is made fatal, and a report on stderr breaks the tests that
# check stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VORK_ASAN_BUILD:-build-asan}

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="$SAN" >/dev/null
ninja -C "$BUILD"

# Leaks are checked by the fuzz targets (the interpreter ends with _Exit, so
# LeakSanitizer never sees the end of a normal run).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" "$@"
