#!/usr/bin/env bash
# The front-end build step (cmake/Frontend.cmake) in a small project of its
# own, on a stand-in front end: configured before the npm packages exist, it
# packs the placeholder page and warns; once the packages are installed the
# next build (no new configure) packs the real front end. A build that
# refuses the placeholder (a release build) fails without the packages.
set -uo pipefail
cmake_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

front="$work/frontend"
mkdir -p "$front/stub-dist" "$front/shell"
echo "placeholder page" > "$front/stub-dist/index.html"
echo "export {};" > "$front/shell/app.tsx"
write_project() {  # <folder> <refuse>
  mkdir -p "$1"
  cat > "$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(frontend_build_test NONE)
include("$cmake_dir/Frontend.cmake")
ql_frontend_build(ROOT "$front" DIST "\${CMAKE_BINARY_DIR}/dist" STATE "\${CMAKE_BINARY_DIR}/state.txt"
  STAMP "\${CMAKE_BINARY_DIR}/dist.stamp" REFUSE_PLACEHOLDER $2)
add_custom_target(pack ALL DEPENDS "\${CMAKE_BINARY_DIR}/dist.stamp")
CMAKE
}

write_project "$work/debug" OFF
write_project "$work/release" ON
configured="$(cmake -G Ninja -S "$work/debug" -B "$work/debug/build" 2>&1)" || fail "configure failed: $configured"
grep -q "npm packages are not installed" <<<"$configured" || fail "configure did not warn: $configured"
cmake --build "$work/debug/build" >/dev/null 2>&1 || fail "the first build failed"
[ "$(cat "$work/debug/build/dist/index.html" 2>/dev/null)" = "placeholder page" ] || fail "the first build did not pack the placeholder"

cmake -G Ninja -S "$work/release" -B "$work/release/build" >/dev/null 2>&1 || fail "configuring the refusing build failed"
refused="$(cmake --build "$work/release/build" 2>&1)" && fail "a build that refuses the placeholder succeeded"
grep -q "a release build does" <<<"$refused" || fail "the refusal does not say why: $refused"

# The npm install: a stand-in Vite that writes the real page.
mkdir -p "$front/node_modules/vite/bin"
cat > "$front/node_modules/vite/bin/vite.js" <<'JS'
const fs = require("fs");
const out = process.argv[process.argv.indexOf("--outDir") + 1];
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(out + "/index.html", "real page\n");
JS
cmake --build "$work/debug/build" >/dev/null 2>&1 || fail "the build after the install failed"
[ "$(cat "$work/debug/build/dist/index.html" 2>/dev/null)" = "real page" ] || fail "the build after the install still packs the placeholder"
cmake --build "$work/release/build" >/dev/null 2>&1 || fail "the refusing build failed with the packages installed"
[ "$(cat "$work/release/build/dist/index.html" 2>/dev/null)" = "real page" ] || fail "the refusing build did not pack the real page"
# Nothing changed since: the front end is not built again.
again="$(cmake --build "$work/debug/build" 2>&1)"
grep -q "Building the web front end" <<<"$again" && fail "an unchanged front end was built again"
exit "$failed"
