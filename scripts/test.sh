#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test; then builds the stress tests under ThreadSanitizer and
# runs them there. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -j "$(nproc)"
# Threads racing: only the stress program and the libraries it links.
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)" --target test_stress
ctest --preset tsan -L stress -j "$(nproc)"
