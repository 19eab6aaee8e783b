#!/usr/bin/env bash
# cmake/ccache-launch.sh makes a precompiled header with a stand-in compiler
# in a checkout whose folder holds a space: every header the dependency file
# lists is summed by its contents (so an edited header changes the sum the
# cache keys its users by), and a header that cannot be read fails the
# compile, naming it, with no sum left behind.
set -euo pipefail
launcher=$(realpath "${1:?the launcher}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="$tmp/check out"
mkdir -p "$src/include dir" "$src/build"
printf 'int a;\n' >"$src/include dir/a b.h"
printf 'int c;\n' >"$src/c.h"
printf 'int h;\n' >"$src/hash#1.h"

# The stand-in writes its output and a dependency file in clang's make
# syntax: spaces and "#" escaped, "$" doubled, continued lines.
compiler="$tmp/stand-in compiler"
cat >"$compiler" <<'STANDIN'
#!/usr/bin/env bash
out="" dep=""
while [ $# -gt 0 ]; do
  case "$1" in -o) out=$2; shift ;; -MF) dep=$2; shift ;; esac
  shift
done
esc() { printf '%s' "$1" | sed -e 's/[ #]/\\&/g' -e 's/\$/$$/g'; }
printf 'pch\n' >"$out"
{
  printf '%s: %s \\\n' "$(esc "$out")" "$(esc "$QL_STANDIN_SRC/include dir/a b.h")"
  printf '  %s %s\n' "$(esc "$QL_STANDIN_SRC/c.h")" "$(esc "$QL_STANDIN_SRC/hash#1.h")"
  [ -z "${QL_STANDIN_MISSING:-}" ] || printf '  %s\n' "$(esc "$QL_STANDIN_MISSING")"
} >"$dep"
STANDIN
chmod +x "$compiler"

fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fails=$((fails + 1)); fi; }
launch() {
  (cd "$src/build" && QL_CCACHE_SOURCE_DIR="$src" QL_STANDIN_SRC="$src" \
    bash "$launcher" /bin/false "$compiler" -x c++-header -emit-pch -o "$src/build/h.pch" -MF "$src/build/h.d" "$@")
}
sum_of() { sha256sum <"$1" | cut -d' ' -f1; }

launch >"$tmp/out" 2>&1 && status=0 || status=$?
check "the header is made and summed" '[ "$status" -eq 0 ] && [ -f "$src/build/h.pch.sum" ]'
sum=$src/build/h.pch.sum
check "a name with a space is summed whole" 'grep -qxF "$(sum_of "$src/include dir/a b.h") include dir/a b.h" "$sum"'
check "a name with an escaped # is summed" 'grep -qxF "$(sum_of "$src/hash#1.h") hash#1.h" "$sum"'
check "every listed header is summed" 'grep -qxF "$(sum_of "$src/c.h") c.h" "$sum"'
check "three headers, three sums, no piece of a name" '[ "$(grep -cE "^[0-9a-f]{64} " "$sum")" -eq 3 ] && ! grep -qE "^ |^(include|dir/a\\\\|b\.h)$" "$sum"'
check "the checkout's folder is left out" '! grep -qF "$src" "$sum"'
before=$(cat "$sum")
printf 'int a2;\n' >"$src/include dir/a b.h"
launch >"$tmp/out" 2>&1 || true
check "an edited header changes the sum" '[ "$(cat "$sum")" != "$before" ]'

QL_STANDIN_MISSING="$src/gone away.h" launch >"$tmp/out" 2>&1 && status=0 || status=$?
check "an unreadable header fails the compile" '[ "$status" -ne 0 ]'
check "the failure names the header" 'grep -qF "gone away.h" "$tmp/out"'
check "no sum is left behind" '[ ! -e "$sum" ] && [ ! -e "$sum.tmp" ]'

echo "$(( 10 - fails )) passed, $fails failed"
[ "$fails" -eq 0 ]
