#!/usr/bin/env bash
# Builds the bench preset (the release build with the test facilities the
# benchmarks drive the program with, in build/bench) and runs every
# benchmark program in bench/, each to its end whatever the one before it
# did; at the end it says which ran to their end and which failed, and
# exits 1 when any failed.
#
#   bash scripts/bench.sh [--only=NAME,...] [NAME:ARGUMENT ...] [--benchmark_...]
#
# NAME is a program's name, with or without its "bench_" (pages_memory,
# bench_recording_cpu). An argument goes only to the programs that take it:
# NAME:ARGUMENT to that program alone (pages_memory:--rounds=8), and
# Google Benchmark's own options (--benchmark_filter=..., --benchmark_format=json)
# to each Google Benchmark program, not to the front end's scripts.
# --only runs the programs named and no other.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '8,15p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

program_name() {
  local name=$1
  echo "bench_${name#bench_}"
}

declare -A own_arguments=()
shared_arguments=()
only=()
for argument in "$@"; do
  case "$argument" in
    --only=*)
      IFS=, read -r -a names <<<"${argument#--only=}"
      for name in "${names[@]}"; do only+=("$(program_name "$name")"); done
      ;;
    --benchmark_*) shared_arguments+=("$argument") ;;
    -h | --help) usage ;;
    *:*)
      name=$(program_name "${argument%%:*}")
      # Kept as one quoted word each, read back into an array when it runs.
      own_arguments[$name]+=" $(printf '%q' "${argument#*:}")"
      ;;
    *)
      echo "bench: which program takes \"$argument\"? Write NAME:$argument for one program." >&2
      usage
      ;;
  esac
done

bash scripts/setup.sh
bash scripts/configure-preset.sh bench
cmake --build --preset bench -j "$(nproc)"

programs=()
for b in build/bench/bench/*/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  programs+=("$b")
done
for name in "${only[@]}" "${!own_arguments[@]}"; do
  found=no
  for b in "${programs[@]}"; do [ "$(basename "$b")" = "$name" ] && found=yes; done
  if [ "$found" = no ]; then
    echo "bench: no benchmark program $name in build/bench/bench" >&2
    exit 2
  fi
done

ran=()
failed=()
for b in "${programs[@]}"; do
  name=$(basename "$b")
  arguments=()
  eval "arguments=(${own_arguments[$name]:-})"
  # The front end's benchmarks are scripts that Node runs; the others are
  # Google Benchmark programs.
  if [ "$(head -c 4 "$b")" = $'\x7fELF' ]; then arguments=("${shared_arguments[@]}" "${arguments[@]}"); fi
  echo "== $b ${arguments[*]}"
  status=0
  "$b" "${arguments[@]}" || status=$?
  if [ "$status" -eq 0 ]; then
    ran+=("$name")
  else
    failed+=("$name (exit $status)")
    echo "== $b failed (exit $status)"
  fi
done

echo "== ${#ran[@]} of ${#programs[@]} benchmark programs ran to their end"
if [ ${#failed[@]} -gt 0 ]; then
  printf '== failed: %s\n' "${failed[@]}"
  exit 1
fi
