#!/bin/sh
# Builds the examples against an installed qpconv, from that prefix only, with the shared library
# and with the static one: the C filter with pkg-config (-std=c99 -pedantic, no warning), the C++
# program with find_package(qpconv). Then every mode of each gives the program's output byte for
# byte, on random bytes, on text of blanks, CRs and LFs, and on Quoted-Printable with faults.
#   tests/installed_examples.sh PREFIX
set -eu
prefix=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pc=$(dirname "$(find "$prefix" -name qpconv.pc)")
libdir=$(dirname "$pc")
# pkg-config and CMake see this prefix and nothing else of qpconv's.
export PKG_CONFIG_PATH="$pc" PKG_CONFIG_LIBDIR="$pc"
cc=${CC:-cc}
c_flags="-std=c99 -Wall -Wextra -pedantic -Werror"

# shellcheck disable=SC2046,SC2086
$cc $c_flags -o "$work/oneshot-shared" "$examples/oneshot.c" $(pkg-config --cflags --libs qpconv)
# shellcheck disable=SC2046,SC2086
$cc $c_flags -static -o "$work/oneshot-static" "$examples/oneshot.c" \
  $(pkg-config --cflags --static --libs qpconv)
for form in shared static; do
  static=OFF
  [ "$form" = static ] && static=ON
  cmake -S "$examples" -B "$work/build-$form" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQPCONV_STATIC=$static >/dev/null
  cmake --build "$work/build-$form" >/dev/null
  cp "$work/build-$form/stream" "$work/stream-$form"
done

# The shared forms run the prefix's library; the static ones need none.
export LD_LIBRARY_PATH="$libdir"
for program in oneshot-shared stream-shared; do
  ldd "$work/$program" | grep -q "libqpconv.so.1 => $libdir/libqpconv.so.1" ||
    { echo "$program does not run $libdir/libqpconv.so.1"; ldd "$work/$program"; exit 1; }
done
for program in oneshot-static stream-static; do
  if ldd "$work/$program" 2>/dev/null | grep -q libqpconv; then
    echo "$program runs a shared libqpconv"
    exit 1
  fi
done

qpconv="$prefix/bin/qpconv"
head -c 300000 /dev/urandom > "$work/random"
awk 'BEGIN { srand(7); for (k = 0; k < 20000; k++) {
       n = int(rand() * 120); line = ""
       for (j = 0; j < n; j++) line = line substr("ab = \t\r\351~.x", 1 + int(rand() * 14), 1)
       print line } }' > "$work/text"
"$qpconv" -e "$work/text" > "$work/encoded"
printf 'soft=  \r\nbad =G1 low =e9 tail \t\nlong%0100d\n=\nend=' 0 >> "$work/encoded"

same() {
  if ! cmp -s "$work/expected" "$work/got"; then
    echo "$*: not the program's output"
    exit 1
  fi
}
for form in shared static; do
  for input in random text; do
    for options in "" "-b" "-c" "-c -b" "--width=4" "--width=40" "--lf" "--escape=.~" \
                   "-c --lf --width=10 --escape=a"; do
      # shellcheck disable=SC2086
      "$qpconv" -e $options < "$work/$input" > "$work/expected"
      # shellcheck disable=SC2086
      "$work/oneshot-$form" $options < "$work/$input" > "$work/got"
      same "oneshot-$form $options on $input"
    done
    "$qpconv" -e "$work/$input" > "$work/expected"
    "$work/stream-$form" "$work/$input" > "$work/got"
    same "stream-$form on $input"
  done
  for options in "" "--crlf" "--lf" "--strict" "--strict --crlf"; do
    # shellcheck disable=SC2086
    "$qpconv" -d $options < "$work/encoded" > "$work/expected" 2>/dev/null || true
    # shellcheck disable=SC2086
    "$work/oneshot-$form" -d $options < "$work/encoded" > "$work/got" 2>/dev/null
    same "oneshot-$form -d $options"
  done
  "$qpconv" -d "$work/encoded" > "$work/expected"
  "$work/stream-$form" -d "$work/encoded" > "$work/got"
  same "stream-$form -d"
done
echo "the examples, shared and static, convert as the program does"
