#!/usr/bin/env bash
# Runs the benchmark suite: every program of bench/programs in VORK and in
# Python 3, Lua 5.4, Tcl 8.6 and Perl 5, checked for equal output, then timed
# (see bench.py for the table, the memory soak and the start-up time).
#
# Installs what is missing with apt-get (sudo when not root), builds a
# Release vork into build-release/ unless VORK names an executable, and
# passes its arguments to bench.py, for example:
#   bench/run.sh                      # everything, 5 runs each
#   bench/run.sh --runs 3 --only fib  # one program
#   VORK=build/vork bench/run.sh      # time an existing build
# With --callgrind as its first argument it runs bench/constructs.py
# instead, which counts under callgrind the instructions per pass of a few
# constructs (a counting pass, an assignment, index, compare, a call, a
# concatenation) in VORK, Python and Lua, and passes it the other arguments:
#   bench/run.sh --callgrind                  # the table, 50,000 passes
#   VORK=build-rel/vork bench/run.sh --callgrind --passes 20000
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=bench
if [[ ${1:-} == --callgrind ]]; then
  MODE=callgrind
  shift
fi

if [[ $MODE == callgrind ]]; then
  PACKAGES=(
    python3 lua5.4  # the peers (python3 also runs constructs.py)
    valgrind        # callgrind counts the instructions
  )
else
  PACKAGES=(
    python3 lua5.4 tcl8.6 perl  # the peers (python3 also runs bench.py)
    time                        # /usr/bin/time: peak memory of every run
  )
fi
if [[ -z ${VORK:-} ]]; then
  PACKAGES+=(g++ cmake ninja-build)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "bench: installing ${missing[*]}" >&2
  $SUDO apt-get update >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

if [[ -z ${VORK:-} ]]; then
  echo "bench: building vork (Release) in build-release/" >&2
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORK_TESTS=OFF >/dev/null
  ninja -C build-release vork >&2
  VORK=build-release/vork
fi

# Debian's interpreter, not whatever python3 comes first on PATH.
if [[ $MODE == callgrind ]]; then
  exec /usr/bin/python3 bench/constructs.py --vork "$VORK" "$@"
fi
exec /usr/bin/python3 bench/bench.py --vork "$VORK" "$@"
