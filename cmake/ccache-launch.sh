#!/usr/bin/env bash
# The compiler launcher (cmake/Ccache.cmake): runs one compile through
# ccache, except the compile of a precompiled header, which runs as it is.
#
#   ccache-launch.sh CCACHE COMPILER ARGS...
#
# A precompiled header names the files it was made from by their absolute
# paths, so one made in another clone is no use here: it is always made
# anew (a few seconds for each of the two). ccache hashes a unit that uses
# one by the "<header>.pch.sum" beside it (CCACHE_PCH_EXTSUM), written here
# after the header is made: the compile's command line and the contents of
# every file it read, with this checkout's own folder left out of every
# path. So a unit compiled against the same headers in any clone on the
# machine comes from the cache, and one whose headers changed does not.
# QL_CCACHE_SOURCE_DIR is the checkout's folder.
set -euo pipefail
ccache=$1
shift

# CMake hands the header's own file to -include behind -Xclang, a word ccache
# does not read as a path and so hashes as written: every path into the
# checkout is made relative to the build folder here (the compile runs
# there), as ccache makes the paths it knows of.
source_dir=${QL_CCACHE_SOURCE_DIR:?}
up=""
if [[ "$PWD/" == "$source_dir/"* ]]; then
  below=${PWD#"$source_dir"}
  while [ -n "$below" ]; do
    below=${below%/*}
    up+="../"
  done
fi
args=()
for arg in "$@"; do
  if [ -n "$up" ] && [[ "$arg" == "$source_dir/"* ]]; then
    args+=("$up${arg#"$source_dir/"}")
  else
    args+=("$arg")
  fi
done

pch="" depfile=""
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -emit-pch) pch=yes ;;
    -o) pch_out=${args[i + 1]:-} ;;
    -MF) depfile=${args[i + 1]:-} ;;
  esac
done

if [ -z "$pch" ]; then
  exec "$ccache" "${args[@]}"
fi

"${args[@]}"

# Every file the header was made from, as the compiler's dependency file
# lists them (make's syntax: "target: file file \" lines).
{
  printf '%s\n' "${args[@]}"
  if [ -n "$depfile" ] && [ -f "$depfile" ]; then
    sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed '/^$/d' | sort -u |
      while IFS= read -r file; do
        printf '%s %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$file"
      done
  else
    # Without the list, nothing may match another compile: the unique
    # header itself.
    sha256sum <"${pch_out:?}"
  fi
} | sed "s|$(printf '%s/' "$source_dir" | sed 's/[][\\.*^$|]/\\&/g')||g" >"${pch_out:?}.sum.tmp"
mv -f "${pch_out}.sum.tmp" "${pch_out}.sum"
