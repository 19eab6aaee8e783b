#!/usr/bin/env bash
# Configures one CMake preset: `bash scripts/configure-preset.sh <preset> [-DNAME=VALUE...]`
# (the settings after the preset go to CMake as they are).
#
# CMake drops a build folder's cache when the preset's compiler differs from
# the folder's, then configures without the preset's other settings (the
# sanitizers among them). Such a folder is configured afresh instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
# QL_UNITY_BATCH_SIZE (files per unity batch, cmake/Quillory.cmake) from the
# environment, for builds of a clean tree such as CI's; for the tsan preset,
# QL_TSAN_UNITY_BATCH_SIZE instead when it is set.
settings=()
batch_size=${QL_UNITY_BATCH_SIZE:-}
if [ "$preset" = tsan ] && [ -n "${QL_TSAN_UNITY_BATCH_SIZE:-}" ]; then
  batch_size=$QL_TSAN_UNITY_BATCH_SIZE
fi
if [ -n "$batch_size" ]; then
  settings+=("-DQL_UNITY_BATCH_SIZE=$batch_size")
fi
settings+=("$@")
want=$(cmake --preset "$preset" -N | sed -n 's/^  CMAKE_CXX_COMPILER="\(.*\)"$/\1/p')
have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$want" ] && [ -n "$have" ] && [ "$(basename "$(readlink -f "$have")")" != "$(basename "$(readlink -f "$(command -v "$want" || echo "$want")")")" ]; then
  cmake --preset "$preset" --fresh "${settings[@]}"
else
  cmake --preset "$preset" "${settings[@]}"
fi
