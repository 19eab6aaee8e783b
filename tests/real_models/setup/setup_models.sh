#!/usr/bin/env bash
# The real-weight tier's set-up: a virtual environment of its own with the
# packages of requirements.txt, then the models fetched from the hub by name
# and converted for the program's engines (fetch_models.py), all in a cache
# folder outside the build tree that later runs reuse:
#   $QL_REAL_MODELS_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/quillory-test-models
# Prints each step's time. Exits 77 with one line saying why where the hub
# (or the package registry) cannot be reached; the tests then skip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${QL_REAL_MODELS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillory-test-models}"
mkdir -p "$cache"
started=$SECONDS

# One set-up at a time: CTest may start this beside another checkout's.
exec 9>"$cache/.lock"
flock 9

venv="$cache/venv"
stamp="$venv/.ql-requirements"
if [ ! -x "$venv/bin/python" ] || ! cmp -s "$here/requirements.txt" "$stamp"; then
  rm -rf "$venv"
  python3 -m venv "$venv"
  if ! "$venv/bin/pip" install --quiet --no-input -r "$here/requirements.txt"; then
    rm -rf "$venv"
    echo "skipped: the package registry cannot be reached"
    exit 77
  fi
  cp "$here/requirements.txt" "$stamp"
  echo "real-models: made the virtual environment in $(( SECONDS - started )) s"
fi

# The hub's client takes its settings (end point, time-outs) from the HF_*
# variables of the environment, which pass through as they are.
export HF_HUB_DISABLE_PROGRESS_BARS=1
"$venv/bin/python" "$here/fetch_models.py" "$cache"
echo "real-models: set-up done in $(( SECONDS - started )) s ($cache)"
