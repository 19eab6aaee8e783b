#!/usr/bin/env bash
# Builds the bench preset (the release build with the test facilities the
# benchmarks drive the program with, in build/bench) and runs every
# benchmark program in bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/configure-preset.sh bench
cmake --build --preset bench -j "$(nproc)"
for b in build/bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
