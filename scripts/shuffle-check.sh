#!/usr/bin/env bash
# Runs every test program of the debug build in shuffled order, once for
# each seed given (1 2 3 4 by default): a case that depends on what an
# earlier case left behind fails under some seed. Build first
# (bash scripts/test.sh or cmake --build --preset debug).
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=("$@")
[ "${#seeds[@]}" -gt 0 ] || seeds=(1 2 3 4)
status=0
for seed in "${seeds[@]}"; do
  echo "== shuffle seed $seed"
  QL_TEST_SHUFFLE_SEED="$seed" ctest --preset debug -LE fuzz -j "$(nproc)" || status=1
done
exit "$status"
