#!/usr/bin/env bash
# Builds VORK and runs every test (unit, end-to-end, window, terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
