#!/usr/bin/env bash
# Builds VORK and starts it in the working directory run/ (created on first
# use). The interpreter runs main.VORK there; on a first start it writes the
# built-in REPL script to main.VORK and asks for Enter, then start again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
mkdir -p run
# The standard library is copied (never linked) so a user's edits stay theirs.
if [[ -d lib && ! -e run/lib ]]; then cp -r lib run/lib; fi
cd run
exec ../build/vork
