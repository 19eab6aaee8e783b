#!/usr/bin/env bash
# Sets up, builds (release) and starts the program with its windows. Arguments
# are passed on (for example --minimized or --smoke-check).
#
# The windows need a graphical display (DISPLAY or WAYLAND_DISPLAY); without
# one this says so and exits with 2. `--headless` runs the program on the
# simulated shell instead: it prints its window operations and events, and
# tray items typed on standard input are chosen (show_dashboard,
# toggle_window, close_window, settings, recordings, dictation,
# check_updates, start_recording, restart, quit; icon:double-click for the
# tray icon).
set -euo pipefail
cd "$(dirname "$0")/.."
headless=0
for a in "$@"; do
  if [ "$a" = "--headless" ]; then headless=1; fi
done
if [ "$headless" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no graphical display: DISPLAY and WAYLAND_DISPLAY are both empty." >&2
  echo "run: start this from a desktop session (or over ssh -X), or run 'bash scripts/run.sh --headless'" >&2
  echo "run: for the simulated shell in this terminal." >&2
  exit 2
fi
bash scripts/setup.sh
bash scripts/configure-preset.sh release
cmake --build --preset release -j "$(nproc)" --target quillory-recorder
if [ "$headless" -eq 1 ]; then
  echo "run: tray items: show_dashboard toggle_window close_window settings recordings dictation check_updates start_recording restart quit"
fi
exec ./build/release/quillory-recorder "$@"
