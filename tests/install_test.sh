#!/bin/sh
# Installs the build into a scratch prefix, then checks what a user gets: the program in bin/,
# working, and a manual page in share/man/man1/ that formats without a warning. The words after
# the build's folder, if any, are the emulator that runs a program built for another processor.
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

page=share/man/man1/qpconv.1
[ -f "$page" ]
if ! command -v groff >/dev/null; then
  echo "groff is not installed (Debian: groff-base): the manual page is not formatted"
  exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
groff -man -Tutf8 -P-cbou "$page" | grep -q "Can not open name for output"
