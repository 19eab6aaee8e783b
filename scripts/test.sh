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
# The tests that keep to no clock of their own, the type check and the fuzz
# runs (whose budget is CPU time), run at idle priority too, as soon as the
# debug build is done: where the compiler cache held most of the build, that
# is while the tier still runs, in the time it leaves the cores waiting.
# Starved, the type check takes longer, and a fuzz run ends at four times
# its budget on the clock having fuzzed less (tests/fuzz/fuzz_run.hpp).
unclocked='^(frontend\.typecheck|fuzz_.*)$'
unclocked_log=build/unclocked-tests.log
unclocked_status=build/unclocked-tests.status
rm -f "$debug_status" "$unclocked_status"
echo "test: building the other debug tests ($debug_log), then the ThreadSanitizer stress program ($tsan_log) and the tests that keep to no clock ($unclocked_log), beside the tests"
set -m
(
  status=0
  "${idle[@]}" cmake --build --preset debug -j "$(nproc)" >"$debug_log" 2>&1 || status=$?
  echo "$status" >"$debug_status"
  [ "$status" -eq 0 ] || exit "$status"
  (
    status=0
    "${idle[@]}" ctest --preset debug -R "$unclocked" -j 4 >"$unclocked_log" 2>&1 || status=$?
    echo "$status" >"$unclocked_status"
  ) &
  status=0
  "${idle[@]}" cmake --build --preset tsan -j "$tsan_jobs" --target test_stress >"$tsan_log" 2>&1 || status=$?
  wait
  exit "$status"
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

# The windowed program's groups spend most of their time waiting on the
# program, its pages and the fakes, not on the processor: on two cores, two
# at a time left the cores idle a third of the phase. Four share the cores,
# however few, as the stress cases below do.
main_jobs=$(( $(nproc) > 4 ? $(nproc) : 4 ))
ctest --preset debug -LE real-models -E "$unclocked" -j "$main_jobs"

if ! wait "$builds"; then
  tail -n 60 "$tsan_log"
  echo "test: the ThreadSanitizer build failed (the whole log: $tsan_log)" >&2
  exit 1
fi
trap - EXIT
if [ "$(cat "$unclocked_status" 2>/dev/null)" != 0 ]; then
  cat "$unclocked_log"
  echo "test: a test that keeps to no clock failed (the whole log: $unclocked_log)" >&2
  exit 1
fi
sed -n '/tests passed/p' "$unclocked_log"
tail -n 1 "$tsan_log"
# The stress cases wait on the real clock about half the time: four
# processes (cmake/GtestGroups.cmake) share the cores, however few.
stress_jobs=$(( $(nproc) > 4 ? $(nproc) : 4 ))
ctest --preset tsan -L stress -j "$stress_jobs"
