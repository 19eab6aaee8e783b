#!/usr/bin/env bash
# Runs setup's dry run with two package names dpkg has never heard of (the
# state of a fresh machine for every package it lacks). Setup must get past
# dpkg's failing query, list both names as missing, install nothing and exit 0.
# apt-get, sudo and npm are replaced by stand-ins that record any call.
set -uo pipefail
setup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get sudo npm; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

output="$(PATH="$work/bin:$PATH" QL_SETUP_DRY_RUN=1 \
  QL_SETUP_EXTRA_PACKAGES="ql-setup-test-no-such-package ql-setup-test-another-one" bash "$setup" 2>&1)"
status=$?
echo "$output"
failed=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: the dry run exited with $status, not 0"
  failed=1
fi
line="$(grep '^setup: would install ' <<<"$output" | tr '\n' ' ')"
for name in ql-setup-test-no-such-package ql-setup-test-another-one; do
  if [[ " $line " != *" $name "* ]]; then
    echo "FAIL: $name is not listed as missing"
    failed=1
  fi
done
if [ -s "$work/calls" ]; then
  echo "FAIL: the dry run ran installers:"
  cat "$work/calls"
  failed=1
fi
exit "$failed"
