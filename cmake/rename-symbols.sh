#!/usr/bin/env bash
# Links the objects of one ggml CPU kernel variant (whisper.cpp's or
# llama.cpp's) into one object and gives every symbol it defines the prefix
# PREFIX, references inside it included.
# Symbols it only uses (libc, libstdc++, ggml-base) keep their names.
#   rename-symbols.sh PREFIX OUTPUT LD NM OBJCOPY OBJECT...
set -euo pipefail
prefix="$1" output="$2" ld="$3" nm="$4" objcopy="$5"
shift 5
merged="$output.merged"
map="$output.symbols"
"$ld" -r -o "$merged" "$@"
# Every symbol it defines: global, weak, unique and indirect ones, and the
# local ones too, among them the signatures of GCC's COMDAT groups of
# constructor and destructor aliases ("...D5Ev"): two variants' groups of one
# signature would be merged by the linker, which keeps one variant's
# definitions and drops the other's.
"$nm" --defined-only --format=posix "$merged" |
  awk -v p="$prefix" '$1 !~ /^\./ { print $1, p $1 }' | sort -u > "$map"
"$objcopy" --redefine-syms="$map" "$merged" "$output.tmp"
mv -f "$output.tmp" "$output"
rm -f "$merged"
