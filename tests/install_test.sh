#!/bin/sh
# Installs the build into a scratch prefix, then checks what a user gets: the program in bin/,
# working; the library's headers, both its forms, its CMake package and its pkg-config file; and
# the manual pages of both, which format without a warning. The words after the build's folder,
# if any, are the emulator that runs a program built for another processor.
set -eu
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

cd "$prefix"
printf 'caf\351\n' > letter.txt
printf '1 letter.txt letter.qp 0' | "$@" bin/qpconv >/dev/null
[ "$(cat letter.qp)" = "$(printf 'caf=E9\r')" ]

libdir=$(dirname "$(find . -name libqpconv.a)")
for file in include/qpconv.h include/qpconv/encoder.hpp include/qpconv/decoder.hpp \
            "$libdir"/libqpconv.so.1 "$libdir"/cmake/qpconv/qpconvConfig.cmake \
            "$libdir"/cmake/qpconv/qpconvConfigVersion.cmake "$libdir"/pkgconfig/qpconv.pc \
            share/doc/qpconv/examples/oneshot.c share/doc/qpconv/examples/stream.cpp; do
  [ -f "$file" ] || { echo "not installed: $file"; exit 1; }
done

if ! command -v groff >/dev/null; then
  echo "groff is not installed (Debian: groff-base): the manual pages are not formatted"
  exit 77
fi
for page in share/man/man1/qpconv.1 share/man/man3/qpconv.3; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
groff -man -Tutf8 -P-cbou share/man/man1/qpconv.1 | grep -q "Can not open name for output"
groff -man -Tutf8 -P-cbou share/man/man3/qpconv.3 | grep -q "qpconv_encoded_max_length"
