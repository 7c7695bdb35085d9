#!/usr/bin/env bash
# Counts, under cachegrind, the instructions a VORK program executes and the
# misses of a simulated level-1 instruction cache, for a few cache sizes.
# Unlike a timing this is exact and repeatable, so it can judge a change of
# code layout (alignment, inlining, hot and cold parts) on this noisy
# machine: a program whose hot code fits the cache shows almost no misses.
# The sizes default to the 32 KB, 8-way cache of the machine we measure on,
# and to a half and a quarter of it (what is left of it when other work
# shares the core).
#   bench/icache.sh [--vork EXE] [--sizes "32768 16384"] PROGRAM.vork...
# Programs run as main.VORK in a temporary directory: give them a size
# that runs in about a second natively (cachegrind is some 50 times slower).
set -euo pipefail
# Paths given on the command line are taken from the caller's directory.
VORK=$(realpath -m "$(dirname "$0")/../build-release/vork")
SIZES="32768 16384 8192"
while [[ $# -gt 0 ]]; do
  case $1 in
    --vork) VORK=$(realpath -m "$2"); shift 2 ;;
    --sizes) SIZES=$2; shift 2 ;;
    *) break ;;
  esac
done
command -v valgrind >/dev/null || { echo "icache: valgrind is not installed" >&2; exit 2; }
[[ -x $VORK ]] || { echo "icache: no executable $VORK (build one, or give --vork)" >&2; exit 2; }
[[ $# -gt 0 ]] || { echo "usage: bench/icache.sh [--vork EXE] [--sizes \"32768 16384\"] PROGRAM.vork..." >&2; exit 2; }
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
for program in "$@"; do
  cp "$program" "$run/main.VORK"
  for size in $SIZES; do
    # The program's own output is dropped; cachegrind's summary comes on
    # standard error.
    status=0
    report=$(cd "$run" && valgrind --tool=cachegrind --cache-sim=yes --I1="$size,8,64" \
      --D1=32768,8,64 --LL=1048576,16,64 --cachegrind-out-file=/dev/null "$VORK" 2>&1 >/dev/null) ||
      status=$?
    if ((status != 0)); then
      echo "icache: $program failed (exit code $status)" >&2
      exit 1
    fi
    read -r ir misses <<<"$(echo "$report" |
      awk '/I +refs:/ {gsub(",", "", $NF); ir=$NF} /I1 +misses:/ {gsub(",", "", $NF); m=$NF}
           END {printf "%d %d", ir, m}')"
    if ((ir == 0)); then
      echo "icache: cachegrind gave no counts for $program" >&2
      exit 1
    fi
    awk -v p="$(basename "$program")" -v s="$size" -v ir="$ir" -v m="$misses" \
      'BEGIN {printf "%-16s I1 %6d B: %14d instructions %12d misses (%.2f per 1000)\n", p, s, ir, m, 1000 * m / ir}'
  done
done
