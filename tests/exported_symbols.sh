#!/bin/sh
# The shared library bears its SONAME and exports its interface and nothing else: the names
# `nm -D` shows it defining, demangled, are those of the list, one a line.
#   tests/exported_symbols.sh NM OBJDUMP LIBRARY LIST
set -eu
nm=$1 objdump=$2 library=$3 list=$4
"$objdump" -p "$library" | grep -q 'SONAME *libqpconv\.so\.1$' ||
  { echo "$library has no SONAME libqpconv.so.1"; exit 1; }
exported=$(mktemp)
trap 'rm -f "$exported"' EXIT
"$nm" -D -C --defined-only "$library" | sed 's/^[0-9a-f]* [A-Za-z] //' | sort -u > "$exported"
if ! sort -u "$list" | diff -u - "$exported"; then
  echo "the symbols $library exports (+) are not those of $list (-)"
  exit 1
fi
echo "$(wc -l < "$exported") symbols exported, those of the list"
