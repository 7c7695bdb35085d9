#!/usr/bin/env bash
# Installs what building and testing VORK needs on Debian 12 (only what is
# missing), then configures and builds into build/: everything, or only the
# targets named as arguments (start.sh builds just `vork`).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake ninja-build pkg-config libgtest-dev  # compiler, build, unit tests
  libedit-dev                                    # line editing and history at the prompt
  libglfw3-dev libgl-dev libgl1-mesa-dri         # the pixel window
  xvfb xauth xdotool x11-apps imagemagick        # window tests under a virtual X server
  tmux                                           # terminal tests of the REPL
  clang libclang-rt-14-dev                       # sanitizer build and fuzz targets
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Configured once: afterwards ninja itself configures again when a CMake file
# changed, so an unchanged tree is not configured at every start.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C build "$@"
