#!/usr/bin/env bash
# Sets up, builds (debug, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test; then runs the stress tests under ThreadSanitizer,
# whose build runs beside the debug tests, and last the real-weight tier.
# Ends with CTest's summary.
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
# runs while the debug tests do, at the lowest priority: the tests take the
# cores first, and it compiles in the time they spend waiting on started
# programs, browsers and the real clock. A few jobs at most, so that its
# compilers and the tests' programs fit in memory together.
tsan_jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
tsan_log=build/tsan-build.log
echo "test: building the ThreadSanitizer stress program beside the tests ($tsan_log)"
set -m
nice -n 19 cmake --build --preset tsan -j "$tsan_jobs" --target test_stress >"$tsan_log" 2>&1 &
tsan_build=$!
set +m
stop_tsan_build() { kill -- "-$tsan_build" 2>/dev/null || true; }
trap stop_tsan_build EXIT

# The fuzz runs (label "fuzz") take no core from the other tests: they run at
# the lowest priority on a CPU-time budget, fuzzing while the rest wait on
# started programs, browsers and the real clock. CTest counts each as a job,
# so they come on top of one job a core.
fuzz_jobs=$(ctest --preset debug -N -L fuzz | sed -n 's/^Total Tests: //p')
# The real-weight tier (label "real-models") runs last, on its own.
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

# The real-weight tier: speech played in real time must be heard live as it
# is spoken, which two cores do while nothing else runs beside them. Its
# models were fetched by scripts/setup.sh; where the model hub cannot be
# reached, set-up said so in one line and these tests skip.
ctest --preset debug -L real-models
