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
# lists them, one per NUL-ended name: make's syntax ("target: file file \"
# lines), in which a space or a "#" inside a name is escaped with a
# backslash and a "$" doubled. Splitting on every space would cut a
# checkout whose path holds one into pieces that name no file.
depfile_names() {
  perl -0777 -ne '
    s/\\\n/ /g;
    my @names;
    push @names, $1 while /((?:\\.|[^\s\\])+)/g;
    shift @names while @names && $names[0] !~ /:$/;
    shift @names;
    for (@names) { s/\\([ #\\])/$1/g; s/\$\$/\$/g; print "$_\0"; }
  ' "$1"
}

# A header left out of the sum, or summed as nothing, would let the units
# that use it come from the cache after it changed: stale objects, with no
# word said. So the compile fails instead, naming the file.
sum_tmp="${pch_out:?}.sum.tmp"
rm -f "$pch_out.sum" "$sum_tmp"
fail() {
  rm -f "$sum_tmp" "$pch_out.sum"
  echo "ccache-launch: $1" >&2
  exit 1
}
if [ -n "$depfile" ] && [ ! -r "$depfile" ]; then
  fail "cannot read the dependency file $depfile of $pch_out"
fi
{
  printf '%s\n' "${args[@]}"
  if [ -n "$depfile" ]; then
    names=()
    while IFS= read -r -d '' file; do names+=("$file"); done < <(depfile_names "$depfile" | sort -zu)
    [ "${#names[@]}" -gt 0 ] || fail "the dependency file $depfile of $pch_out lists no file"
    for file in "${names[@]}"; do
      sum=$(sha256sum <"$file" 2>/dev/null | cut -d' ' -f1) || true
      [ "${#sum}" -eq 64 ] || fail "cannot read $file, which $pch_out was made from"
      printf '%s %s\n' "$sum" "$file"
    done
  else
    # Without the list, nothing may match another compile: the unique
    # header itself.
    sha256sum <"$pch_out"
  fi
} >"$sum_tmp.raw" || fail "cannot write the sum of $pch_out"
sed "s|$(printf '%s/' "$source_dir" | sed 's/[][\\.*^$|]/\\&/g')||g" "$sum_tmp.raw" >"$sum_tmp"
rm -f "$sum_tmp.raw"
mv -f "$sum_tmp" "$pch_out.sum"
