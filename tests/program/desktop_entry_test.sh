#!/usr/bin/env bash
# The program's desktop identity as installed: the desktop entry passes the
# desktop's own check, names the program, its icon and the window class the
# program's windows carry, and the icon is in the hicolor theme at every size.
set -uo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --component desktop --prefix "$prefix" >/dev/null || fail "cmake --install failed"
entry="$prefix/share/applications/com.quillory.recorder.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
else
  fail "desktop-file-validate is not installed (scripts/setup.sh installs desktop-file-utils)"
fi
for line in "Exec=quillory-recorder" "Icon=com.quillory.recorder" "StartupWMClass=com.quillory.recorder" "Type=Application"; do
  grep -qx "$line" "$entry" || fail "the entry lacks $line"
done
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.quillory.recorder.png"
  [ -f "$icon" ] || fail "no ${size}px icon"
  # The PNG header's width field.
  [ "$(od -An -tu1 -j16 -N4 "$icon" 2>/dev/null | awk '{print $1*16777216+$2*65536+$3*256+$4}')" = "$size" ] ||
    fail "the ${size}px icon is not ${size} pixels wide"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.quillory.recorder.svg" ] || fail "no scalable icon"
exit "$failed"
