#!/usr/bin/env bash
# Where the last build's time went, from its ninja log: the summed time of
# every compile and link, and the slowest units.
#   bash scripts/build-report.sh [build folder, default build/debug] [how many, default 10]
# Times are wall time per step, so a loaded machine inflates them; a step
# answered by ccache shows its (short) look-up time.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/debug}
top=${2:-10}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "build-report: no ninja log at $log (build first)" >&2
  exit 1
fi
# Each output's latest entry counts: a rebuild appends a line for what it redid.
latest=$(awk '!/^#/ { ms[$4] = $2 - $1 } END { for (o in ms) print ms[o], o }' "$log" | sort -rn)
awk '
  $2 ~ /\.o$/ { compile += $1; units++; next }
  $2 ~ /\.a$/ { archive += $1; next }
  $2 ~ /(^|\/)(test_|fuzz_|bench_)[^\/.]*$|quillory-recorder$/ { link += $1; links++ }
  END {
    printf "compile: %d units, %.1f s\n", units, compile / 1000
    printf "link:    %d programs, %.1f s\n", links, link / 1000
    printf "archive: %.1f s\n", archive / 1000
  }' <<<"$latest"
echo "slowest $top units:"
awk -v top="$top" '$2 ~ /\.o$/ && n++ < top { printf "  %7.1f s  %s\n", $1 / 1000, $2 }' <<<"$latest"
