#!/usr/bin/env bash
# Sets up, builds (release) and starts the program. Arguments are passed on
# (for example --minimized or --smoke-check).
#
# Until the desktop host lands the program runs against the simulated
# shell: it prints where its data lives, then its window operations and
# front-end events. Type a tray item and Enter to choose it (show_dashboard,
# toggle_window, close_window, settings, recordings, dictation,
# check_updates, start_recording, restart, quit; icon:double-click for the
# tray icon). It stays up until Ctrl+C or the tray's quit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quillory-recorder
echo "run: tray items: show_dashboard toggle_window close_window settings recordings dictation check_updates start_recording restart quit"
exec ./build/release/quillory-recorder "$@"
