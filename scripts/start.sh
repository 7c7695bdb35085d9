#!/usr/bin/env bash
# Builds the interpreter (only the `vork` target, showing the build's
# progress: a first build takes a few minutes) and starts it in the working
# directory run/ (created on first use). The interpreter runs main.VORK there;
# on a first start it writes the built-in REPL script to main.VORK and asks
# for Enter, then start again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh vork
mkdir -p run
# The standard library is copied (never linked) so a user's edits stay theirs.
if [[ -d lib && ! -e run/lib ]]; then cp -r lib run/lib; fi
cd run
exec ../build/vork
