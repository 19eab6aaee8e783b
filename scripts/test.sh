#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test: first the real-weight tier, then the other debug
# tests, and last the stress tests under ThreadSanitizer, whose build runs
# beside the first two at idle priority. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Debug first: the ThreadSanitizer folder links the debug folder's
# whisper.cpp libraries instead of compiling its own (QL_ENGINES_FROM). The
# stress program's races run under ThreadSanitizer below, where a race is
# found: the debug folder leaves that program out.
bash scripts/configure-preset.sh debug -DQL_STRESS_PROGRAM=OFF
bash scripts/configure-preset.sh tsan
cmake --build --preset debug -j "$(nproc)"

# The ThreadSanitizer build (the stress program and the libraries it links)
# runs while the debug tests do, at idle priority: the tests take the cores
# first, and it compiles in the time they spend waiting on started programs,
# browsers, speech played in real time and the real clock. A few jobs at
# most, so that its compilers and the tests' programs fit in memory together.
tsan_jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
tsan_log=build/tsan-build.log
echo "test: building the ThreadSanitizer stress program beside the tests ($tsan_log)"
idle=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then
  idle=(chrt --idle 0)
fi
set -m
"${idle[@]}" cmake --build --preset tsan -j "$tsan_jobs" --target test_stress >"$tsan_log" 2>&1 &
tsan_build=$!
set +m
stop_tsan_build() { kill -- "-$tsan_build" 2>/dev/null || true; }
trap stop_tsan_build EXIT

# The real-weight tier first: speech played in real time must be heard live
# as it is spoken, which two cores do while no other test runs beside them
# (the idle-priority compiler only takes what the tier leaves, most of the
# cores while it waits on the speech). Its models were fetched by
# scripts/setup.sh; where the model hub cannot be reached, set-up said so in
# one line and these tests skip.
ctest --preset debug -L real-models

# The fuzz runs (label "fuzz") take no core from the other tests: they run at
# the lowest priority on a CPU-time budget, fuzzing while the rest wait on
# started programs, browsers and the real clock. CTest counts each as a job,
# so they come on top of one job a core.
fuzz_jobs=$(ctest --preset debug -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset debug -LE real-models -j "$(( $(nproc) + ${fuzz_jobs:-0} ))"

if ! wait "$tsan_build"; then
  tail -n 60 "$tsan_log"
  echo "test: the ThreadSanitizer build failed (the whole log: $tsan_log)" >&2
  exit 1
fi
trap - EXIT
tail -n 1 "$tsan_log"
# The stress cases wait on the real clock about half the time: four
# processes (cmake/GtestGroups.cmake) share the cores, however few.
stress_jobs=$(( $(nproc) > 4 ? $(nproc) : 4 ))
ctest --preset tsan -L stress -j "$stress_jobs"
