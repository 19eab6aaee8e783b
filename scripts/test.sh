#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test: first the real-weight tier, then the other debug
# tests, and last the stress tests under ThreadSanitizer. Only what the tier
# needs is built before it; the rest of the debug build and the
# ThreadSanitizer build run beside the tests at idle priority. Ends with
# CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Debug first: the ThreadSanitizer folder links the debug folder's
# whisper.cpp libraries instead of compiling its own (QL_ENGINES_FROM). The
# stress program's races run under ThreadSanitizer below, where a race is
# found: the debug folder leaves that program out.
bash scripts/configure-preset.sh debug -DQL_STRESS_PROGRAM=OFF
bash scripts/configure-preset.sh tsan

# What the real-weight tier runs is built first, on every core: the program,
# the engines and the tier's own test program, about half the debug build.
cmake --build --preset debug -j "$(nproc)" --target test_real_models

# The rest of the debug build (the other test programs), and after it the
# ThreadSanitizer build (the stress program and the libraries it links),
# run at idle priority while the tier runs: the tier's speech is played and
# heard in real time and leaves most of the cores waiting, which the
# compilers take; on two cores that is about one core for the length of the
# tier. The ThreadSanitizer build goes on beside the debug tests, a few jobs
# at most, so that its compilers and the tests' programs fit in memory
# together.
idle=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then
  idle=(chrt --idle 0)
fi
tsan_jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
debug_log=build/debug-build.log
debug_status=build/debug-build.status
tsan_log=build/tsan-build.log
rm -f "$debug_status"
echo "test: building the other debug tests ($debug_log), then the ThreadSanitizer stress program ($tsan_log), beside the tests"
set -m
(
  status=0
  "${idle[@]}" cmake --build --preset debug -j "$(nproc)" >"$debug_log" 2>&1 || status=$?
  echo "$status" >"$debug_status"
  [ "$status" -eq 0 ] || exit "$status"
  exec "${idle[@]}" cmake --build --preset tsan -j "$tsan_jobs" --target test_stress >"$tsan_log" 2>&1
) &
builds=$!
set +m
stop_builds() { kill -- "-$builds" 2>/dev/null || true; }
trap stop_builds EXIT

# The real-weight tier first: speech played in real time must be heard live
# as it is spoken, which two cores do while no other test runs beside them
# (the idle-priority compilers only take what the tier leaves). Its models
# were fetched by scripts/setup.sh; where the model hub cannot be reached,
# set-up said so in one line and these tests skip.
ctest --preset debug -L real-models

# The other debug tests need the whole debug build.
while [ ! -s "$debug_status" ] && kill -0 "$builds" 2>/dev/null; do
  sleep 1
done
if [ "$(cat "$debug_status" 2>/dev/null)" != 0 ]; then
  tail -n 60 "$debug_log"
  echo "test: the debug build failed (the whole log: $debug_log)" >&2
  exit 1
fi
tail -n 1 "$debug_log"

# The fuzz runs (label "fuzz") take no core from the other tests: they run at
# the lowest priority on a CPU-time budget, fuzzing while the rest wait on
# started programs, browsers and the real clock. CTest counts each as a job,
# so they come on top of one job a core.
fuzz_jobs=$(ctest --preset debug -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset debug -LE real-models -j "$(( $(nproc) + ${fuzz_jobs:-0} ))"

if ! wait "$builds"; then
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
