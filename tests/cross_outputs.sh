#!/bin/sh
# Encodes and decodes the same inputs with the program of each build and checks that every build
# writes, byte for byte, what the first one writes. A build for another processor runs its program
# under the emulator, through the script its tests start (emulated/qpconv).
#
#   tests/cross_outputs.sh build build-aarch64 build-s390x
#
# The inputs come from fixed seeds: random bytes; random text made only of what the codecs treat
# apart (escapes and broken escapes, blanks, CR, LF); and prose-like text from bench/make_corpus,
# built in the first build.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 REFERENCE_BUILD OTHER_BUILD..." >&2; exit 2; }
reference=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# `random_text SEED SIZE ALPHABET`: SIZE bytes drawn from ALPHABET, or from all 256 if it is empty.
random_text() {
  LC_ALL=C awk -v seed="$1" -v size="$2" -v alphabet="$3" 'BEGIN {
    srand(seed)
    for (i = 0; i < size; ++i) {
      if (alphabet == "") printf "%c", int(rand() * 256)
      else printf "%s", substr(alphabet, 1 + int(rand() * length(alphabet)), 1)
    }
  }'
}
mib=1048576
random_text 1 $((4 * mib)) "" > "$work/random.bin"
random_text 2 $((4 * mib)) "$(printf '===AF09af \t\t\r\r\n\nxyz')" > "$work/special.txt"
cmake -S "$(dirname "$0")/.." -B "$reference" -DQPCONV_BENCH=ON >/dev/null
cmake --build "$reference" --target make_corpus >/dev/null
"$reference/bench/make_corpus" $((8 * mib)) > "$work/prose.txt"

# The program of build $1: under the emulator where the build has one.
program() {
  if [ -x "$1/emulated/qpconv" ]; then echo "$1/emulated/qpconv"; else echo "$1/qpconv"; fi
}

# Runs every conversion with the program of build $1, into $work/<its name>/: each output, and
# each exit status in a file beside it. A conversion that does not end within two minutes (seconds
# suffice) is stopped, with status 124.
convert_all() {
  qpconv=$(program "$1")
  mkdir "$work/$(basename "$1")"
  for input in random.bin special.txt prose.txt; do
    for direction in e d; do
      output="$work/$(basename "$1")/$input.$direction"
      status=0
      timeout 120 "$qpconv" -$direction "$work/$input" "$output" 2>"$output.errors" || status=$?
      echo "$status" > "$output.status"
    done
  done
}

convert_all "$reference"
shift
failed=0
for build in "$@"; do
  convert_all "$build"
  if diff -r "$work/$(basename "$reference")" "$work/$(basename "$build")"; then
    echo "$build: every output as $reference's"
  else
    failed=1
  fi
done
exit $failed
