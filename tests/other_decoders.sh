#!/bin/sh
# What the other Quoted-Printable tools make of qpconv's binary and compact encodings, used as
# black boxes: each decoder (qpconv's own, qprint, Perl's MIME::QuotedPrint, Python's binascii)
# must give back every byte of random files and of a program encoded with --binary, and the
# text of prose encoded with --compact (Python keeps an encoding's line ends, so it is given the
# --lf encoding). qprint's escape sets, -i and -p, escape the very bytes that qpconv's -i and -p
# do (its soft line breaks come elsewhere), and each decoder gives those encodings back too. And
# qpconv decodes Python's binary encodings, which end without a soft line break, to every byte.
# And UTF-8 encoded with -u, below.
# Usage: other_decoders.sh QPCONV
set -eu
qpconv=$1
if ! "$qpconv" -e -b </dev/null >/dev/null 2>&1; then
  echo "this qpconv has no --binary"
  exit 77
fi
for tool in qprint perl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (Debian: qprint, perl, python3)"
    exit 77
  fi
done
perl -MMIME::QuotedPrint -e 1 2>/dev/null || { echo "Perl lacks MIME::QuotedPrint"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

decode() {  # decode TOOL < encoding > bytes
  case $1 in
    qpconv) "$qpconv" -d ;;
    qprint) qprint -d ;;
    perl) perl -MMIME::QuotedPrint -e 'binmode STDIN; binmode STDOUT; local $/; print decode_qp(<STDIN>)' ;;
    python) python3 -c 'import binascii, sys; sys.stdout.buffer.write(binascii.a2b_qp(sys.stdin.buffer.read()))' ;;
  esac
}

failed=0
# expect FILE TOOL ENCODING: the tool decodes ENCODING back to FILE.
expect() {
  if ! decode "$2" < "$3" | cmp -s - "$1"; then
    echo "$2 does not decode $3 back to $1"
    failed=1
  fi
}

# Random files of sizes around the line length and the codec's blocks, and a program.
for size in 1 2 75 76 77 1000 65537 150000; do
  head -c "$size" /dev/urandom > "random-$size"
done
cp "$(command -v sh)" program
for file in random-* program; do
  "$qpconv" -e -b < "$file" > "$file.b.qp"
  "$qpconv" -e -b -c < "$file" > "$file.bc.qp"
  for tool in qpconv qprint perl python; do
    expect "$file" "$tool" "$file.b.qp"
    expect "$file" "$tool" "$file.bc.qp"
  done
done

# Prose with blanks inside lines and at their ends, and a line longer than any encoded line.
{
  printf 'Plain words, and\ttabs inside a line.\n'
  printf 'A line that ends in a space \nand one in a tab\t\n  \n'
  printf 'caf\351 = 100%% of a long line: %s\n' "$(printf '%0200d' 0 | tr 0 'w')"
  [ -f /usr/share/common-licenses/GPL-3 ] && cat /usr/share/common-licenses/GPL-3
  printf 'last line without LF '
} > prose
printf '\n' >> prose
"$qpconv" -e -c < prose > prose.qp
"$qpconv" -e -c --lf < prose > prose.lf.qp
for tool in qpconv qprint perl; do
  expect prose "$tool" prose.qp
done
expect prose python prose.lf.qp

# qprint's escape sets: the same escapes, their soft line breaks taken out, as qprint's (whose
# spaces and tabs stand as themselves unless -p escapes them: qpconv's -c form). Every printable
# character, blanks inside lines and at their ends, 8-bit and control bytes, a long line and CR LF
# line ends; the last line ended, as qprint ends an unended one with a soft line break.
{
  printf 'Every character: !"#$%%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`'
  printf 'abcdefghijklmnopqrstuvwxyz{|}~\n'
  printf 'caf\351 \001\177\377 {%s}\t\n \t\n\n' "$(printf '%0200d' 0 | tr 0 '~')"
  printf 'CR LF lines\r\nend\r\n'
  cat prose
} > characters
# Decoded, text has the line ends a decoder writes.
perl -pe 's/\r\n/\n/' characters > characters.decoded
joined() {  # joined ENCODING > the encoding without its soft line breaks
  perl -0777 -pe 's/=\r?\n//g' "$1"
}
for set in "-c -i|-i" "-p|-p" "-c -p|-p"; do
  ours=${set%|*}
  theirs=${set#*|}
  for file in characters random-1000 program; do
    binary=""
    [ "$file" = characters ] || binary="-b"
    "$qpconv" -e $binary $ours < "$file" > "$file.qpconv.qp"
    qprint -e $binary $theirs < "$file" > "$file.qprint.qp"
    joined "$file.qpconv.qp" > "$file.qpconv.joined"
    joined "$file.qprint.qp" > "$file.qprint.joined"
    if ! cmp -s "$file.qpconv.joined" "$file.qprint.joined"; then
      echo "qpconv -e $binary${binary:+ }$ours escapes other bytes of $file than qprint -e $binary${binary:+ }$theirs"
      failed=1
    fi
  done
  "$qpconv" -e --lf $ours < characters > characters.lf.qp
  for tool in qpconv qprint perl; do
    expect characters.decoded "$tool" characters.qpconv.qp
  done
  expect characters.decoded python characters.lf.qp
  for tool in qpconv qprint perl python; do
    expect random-1000 "$tool" random-1000.qpconv.qp
    expect program "$tool" program.qpconv.qp
  done
done

# Python's binary form ends without a soft line break: the last line is no line of its own.
for file in random-* program; do
  python3 -c 'import binascii, sys; sys.stdout.buffer.write(binascii.b2a_qp(sys.stdin.buffer.read(), istext=False))' \
    < "$file" > "$file.python.qp"
  expect "$file" qpconv "$file.python.qp"
done

# UTF-8 kept whole (-u): prose with words in several scripts (Latin, Greek, CJK, emoji), and those
# words alone with bytes that are not well-formed UTF-8 among them, encoded at every width from 13 to 76 as text and as
# binary, with and without -c. No line is over the width; every line, decoded by Python alone,
# parts no character (it decodes to the characters the whole has there, invalid bytes taken one by
# one); and qprint, Perl and Python decode the whole back to the text (as text with LF line ends,
# which qprint and Perl write for CR LF; Python keeps CR LF).
python3 - <<'EOF'
import random
rng = random.Random(2045)
words = ["the", "mail", "of", "caf\u00e9", "na\u00efve", "\u00e0", "gar\u00e7on", "\u03bb\u03cc\u03b3\u03bf\u03c2",
         "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", "\u65e5\u672c\u8a9e", "\u6f22\u5b57\u304b\u306a", "\U0001f600",
         "\U0001f30d\U0001f680", "\u20ac5", "x=1", "100%", "\U0010ffff"]
def text(pick, invalid=()):
    lines = []
    for _ in range(120):
        line = []
        for _ in range(rng.randint(0, 40)):
            line.append(pick().encode())
            if invalid and rng.random() < 0.1:
                line.append(rng.choice(invalid))
        lines.append(b" ".join(line))
    return b"\n".join(lines) + b"\n"
invalid = [b"\xa9", b"\xe2\x82", b"\xf0\x9f\x98", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
           b"\xff", b"\xe0\x80\xaf"]
open("utf8-prose", "wb").write(text(lambda: rng.choice(words[:3] * 8 + words)))
open("utf8-mixed", "wb").write(text(lambda: rng.choice(words[3:]), invalid))
EOF
python3 - "$qpconv" <<'EOF' || failed=1
import binascii, subprocess, sys
qpconv = sys.argv[1]
failed = False
for name in ["utf8-prose", "utf8-mixed"]:
    text = open(name, "rb").read()
    for width in range(13, 77):
        for mode in ["", "-c", "-b", "-b -c"]:
            args = [qpconv, "-e", "-u", "-w", str(width)] + mode.split()
            encoded = subprocess.run(args, input=text, capture_output=True, check=True).stdout
            open(f"{name}.{width}{mode.replace(' ', '')}.qp", "wb").write(encoded)
            what = f"qpconv {' '.join(args[1:])} < {name}"
            lines = encoded.split(b"\r\n")[:-1]
            if any(len(line) > width for line in lines):
                print(f"{what}: a line over the width")
                failed = True
            pieces = [binascii.a2b_qp(line + b"\r\n") for line in lines]
            apart = "".join(piece.decode("utf-8", "surrogateescape") for piece in pieces)
            if apart != b"".join(pieces).decode("utf-8", "surrogateescape"):
                print(f"{what}: a line that parts a character")
                failed = True
            decoded = binascii.a2b_qp(encoded)
            if (decoded if "-b" in mode else decoded.replace(b"\r\n", b"\n")) != text:
                print(f"python does not decode {what} back to the text")
                failed = True
sys.exit(1 if failed else 0)
EOF
for encoding in utf8-*.qp; do
  expect "${encoding%%.*}" qprint "$encoding"
done
perl -MMIME::QuotedPrint -e '
  my $failed = 0;
  for my $encoding (@ARGV) {
    (my $text = $encoding) =~ s/\..*//;
    local $/;
    open my $in, "<:raw", $encoding or die; my $qp = <$in>;
    open my $want, "<:raw", $text or die; my $bytes = <$want>;
    if (decode_qp($qp) ne $bytes) { print "perl does not decode $encoding back to $text\n"; $failed = 1 }
  }
  exit $failed' utf8-*.qp || failed=1
exit "$failed"
