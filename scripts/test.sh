#!/usr/bin/env bash
# Builds VORK and runs every test: a short run of every fuzz target, the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the whole
# suite in the normal build (unit, end-to-end, window, terminal, library,
# robustness).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/fuzz.sh --short
./scripts/sanitize.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
