#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test; then builds the stress tests under ThreadSanitizer and
# runs them there. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/configure-preset.sh debug
cmake --build --preset debug -j "$(nproc)"
# The fuzz runs (label "fuzz") take no core from the other tests: they run at
# the lowest priority on a CPU-time budget, fuzzing while the rest wait on
# started programs, browsers and the real clock. CTest counts each as a job,
# so they come on top of one job a core.
fuzz_jobs=$(ctest --preset debug -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset debug -j "$(( $(nproc) + ${fuzz_jobs:-0} ))"
# Threads racing: only the stress program and the libraries it links.
bash scripts/configure-preset.sh tsan
cmake --build --preset tsan -j "$(nproc)" --target test_stress
# The stress cases wait on the real clock about half the time: four
# processes (cmake/GtestGroups.cmake) share the cores, however few.
stress_jobs=$(( $(nproc) > 4 ? $(nproc) : 4 ))
ctest --preset tsan -L stress -j "$stress_jobs"
