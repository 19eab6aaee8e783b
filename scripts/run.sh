#!/usr/bin/env bash
# Sets up, builds (release) and starts the program. Arguments are passed on
# (for example --minimized or --smoke-check).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quillory-recorder
exec ./build/release/quillory-recorder "$@"
