#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program in bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/configure-preset.sh release
cmake --build --preset release -j "$(nproc)"
for b in build/release/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
