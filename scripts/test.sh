#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test; then builds the stress tests under ThreadSanitizer and
# runs them there. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# CMake drops a build folder's cache when the preset's compiler differs from
# the folder's, then configures without the preset's other settings (the
# sanitizers among them). Such a folder is configured afresh instead.
configure() {
  local preset=$1 want have
  want=$(cmake --preset "$preset" -N | sed -n 's/^  CMAKE_CXX_COMPILER="\(.*\)"$/\1/p')
  have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$want" ] && [ -n "$have" ] && [ "$(basename "$have")" != "$(basename "$want")" ]; then
    cmake --preset "$preset" --fresh
  else
    cmake --preset "$preset"
  fi
}

configure debug
cmake --build --preset debug -j "$(nproc)"
# The fuzz runs (label "fuzz") take no core from the other tests: they run at
# the lowest priority on a CPU-time budget, fuzzing while the rest wait on
# started programs, browsers and the real clock. CTest counts each as a job,
# so they come on top of one job a core.
fuzz_jobs=$(ctest --preset debug -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset debug -j "$(( $(nproc) + ${fuzz_jobs:-0} ))"
# Threads racing: only the stress program and the libraries it links.
configure tsan
cmake --build --preset tsan -j "$(nproc)" --target test_stress
# The stress cases wait on the real clock about half the time: four
# processes (cmake/GtestGroups.cmake) share the cores, however few.
stress_jobs=$(( $(nproc) > 4 ? $(nproc) : 4 ))
ctest --preset tsan -L stress -j "$stress_jobs"
