#!/usr/bin/env bash
# Builds the interpreter (only the `vork` target, showing the build's
# progress: a first build takes a few minutes) and starts it in the working
# directory run/ (created on first use). The interpreter runs main.VORK there.
# On a first start (no main.VORK yet) the interpreter writes the built-in
# REPL script there and asks for Enter; start.sh gives that Enter itself, says
# so, and starts the REPL.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh vork
mkdir -p run
# The standard library is copied (never linked) so a user's edits stay theirs.
if [[ -d lib && ! -e run/lib ]]; then cp -r lib run/lib; fi
cd run
if [[ ! -e main.VORK ]]; then
  echo | ../build/vork
  echo
  echo "(start.sh pressed Enter for this first start: main.VORK now holds the REPL, which starts now)"
fi
exec ../build/vork
