#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ and runs
# each one in turn, on a copy of its seed corpus (fuzz/corpus/<target>/ is
# only read; new inputs stay in build-fuzz/corpus/).
#
#   scripts/fuzz.sh --short          a minute per target (the test command)
#   scripts/fuzz.sh SECONDS [TARGET...]  long runs; prints each target's figures
#
# A finding stops the run with a non-zero exit; the input that caused it is
# kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${VORK_FUZZ_BUILD:-build-fuzz}")
ALL=(splitter script differential listtext classtext bytetext base64 lz77)

seconds=60
if [[ ${1:-} == --short ]]; then
  shift
elif [[ -n ${1:-} ]]; then
  seconds=$1
  shift
fi
targets=("$@")
((${#targets[@]})) || targets=("${ALL[@]}")

cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" >/dev/null

# Single allocations over 512 MB fail (operator new throws), as they would on a
# small machine: the interpreter must report them as "out of memory", and
# libFuzzer must not take them for a finding.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$BUILD/artifacts"
for t in "${targets[@]}"; do
  work="$BUILD/corpus/$t"
  mkdir -p "$work"
  echo "== fuzz_$t: $seconds s"
  "$BUILD/fuzz_$t" "$work" "$PWD/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=3072 \
    -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/$t-" 2>"$BUILD/$t.log" || {
    tail -60 "$BUILD/$t.log"
    echo "fuzz_$t: finding, see $BUILD/artifacts/" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$BUILD/$t.log" | tr '\n' ' '
  echo
done
