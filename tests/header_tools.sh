#!/bin/sh
# What the other tools that read and write RFC 2047's encoded-words make of qpconv's, used as
# black boxes: Python's email.header and Perl's Encode (MIME-Header) must decode qpconv's -e -H of
# a table of subjects and names back to them, every word at most 75 characters and every line at
# most 76 with "Subject: " before it; and qpconv -d -H must decode what they write (Python's
# Header().encode(), in Q and B and several charsets, folded; Perl's MIME-Q, MIME-B and
# MIME-Header) to the bytes they decode it to. Usage: header_tools.sh QPCONV
set -eu
qpconv=$1
if ! "$qpconv" -e -H </dev/null >/dev/null 2>&1; then
  echo "this qpconv has no --header"
  exit 77
fi
for tool in perl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (Debian: perl, python3)"
    exit 77
  fi
done
perl -MEncode::MIME::Header -e 1 2>/dev/null || { echo "Perl lacks Encode::MIME::Header"; exit 77; }
python3 -c 'import email.header' 2>/dev/null || { echo "Python lacks email.header"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The table: one field's text a line, in UTF-8 and in Latin-1.
python3 - <<'EOF'
utf8 = [
    "Meeting at 10:00",
    "Re: [list] a_b? x = y, 100% sure",
    "=?UTF-8?Q?not_a_word?= but text",
    "what =? is this",
    "_underscore_ and ?question? and =equals=",
    " leading and trailing spaces ",
    "tab\there",
    "Grüße aus Köln",
    "Ελληνικά θέματα και λέξεις",
    "日本語の件名です",
    "emoji 😀🎉 party 𝄞 music",
    "François Müller <fm@example.org>",
    " ".join(["word"] * 60),
    "x" * 300,
    "é" * 150,
    "日本" * 50,
    "😀" * 75,
    "mixed é and ASCII " * 17,
    "=?" * 150,
]
latin1 = ["café crème brûlée", "François Müller", "ÀÉÎÕÜ àéîõü ÿ", "x = ¿qué? _ =?",
          " ".join(["señor"] * 50), "ñ" * 300]
open("utf8.txt", "wb").write(b"".join(s.encode("utf-8") + b"\n" for s in utf8))
open("latin1.txt", "wb").write(b"".join(s.encode("latin-1") + b"\n" for s in latin1))
EOF

failed=0

# encode TEXT HEADERS OPTION...: each line of TEXT as the Subject of a header of its own.
encode() {
  text=$1 headers=$2
  shift 2
  : > "$headers"
  while IFS= read -r line; do
    printf 'Subject: ' >> "$headers"
    printf '%s\n' "$line" | "$qpconv" -e "$@" --header-start=9 >> "$headers"
  done < "$text"
}
encode utf8.txt utf8.h -H
encode latin1.txt latin1.h --header=ISO-8859-1

# Python: every line and word within its bounds, and decode_header of each field, unfolded as a
# reader unfolds it, gives back its text.
for charset in utf8 latin1; do
  python3 - "$charset.txt" "$charset.h" <<'EOF' || failed=1
import re, sys
from email.header import decode_header
lines = open(sys.argv[1], "rb").read().split(b"\n")[:-1]
fields = re.split(r"\r\n(?![ \t])", open(sys.argv[2], "rb").read().decode("ascii"))[:-1]
bad = len(lines) != len(fields)
for text, field in zip(lines, fields):
    for line in field.split("\r\n"):
        if len(line) > 76:
            print("a line longer than 76 characters:", line); bad = True
    for word in re.findall(r"=\?[^?]*\?[qQbB]\?[^?]*\?=", field):
        if len(word) > 75:
            print("a word longer than 75 characters:", word); bad = True
    value = re.sub(r"\r\n(?=[ \t])", "", field[len("Subject: "):])
    got = b"".join(p if isinstance(p, bytes) else p.encode("ascii") for p, _ in decode_header(value))
    if got != text:
        print("Python decodes", repr(field), "to", got, "not", text); bad = True
sys.exit(bad)
EOF
done

# Perl: Encode's MIME-Header decodes each field to its text.
for pair in utf8:UTF-8 latin1:ISO-8859-1; do
  perl -MEncode -e '
    my ($text, $headers, $charset) = @ARGV;
    local $/;
    open my $t, "<:raw", $text or die; my @lines = split /\n/, <$t>;
    open my $h, "<:raw", $headers or die; my @fields = split /\r\n(?![ \t])/, <$h>;
    my $bad = @lines != @fields;
    for my $k (0 .. $#lines) {
      (my $value = $fields[$k]) =~ s/^Subject: //;
      my $got = encode($charset, decode("MIME-Header", $value));
      if ($got ne $lines[$k]) { print "Perl decodes $fields[$k] to $got, not $lines[$k]\n"; $bad = 1 }
    }
    exit $bad;' "${pair%%:*}.txt" "${pair%%:*}.h" "${pair#*:}" || failed=1
done

# A strict decoding finds no fault in qpconv's own words, and gives back the table.
for charset in utf8 latin1; do
  if ! "$qpconv" -d -H --strict "$charset.h" "$charset.back" ||
     ! LC_ALL=C sed 's/^/Subject: /; s/$/\r/' "$charset.txt" | cmp -s - "$charset.back"; then
    echo "qpconv -d -H --strict does not give back $charset.txt"
    failed=1
  fi
done

# Python's Header().encode(): Q and B, several charsets in one header, folded with LF and CR LF.
python3 - "$qpconv" <<'EOF' || failed=1
import subprocess, sys
from email.charset import BASE64, QP, Charset
from email.header import Header, decode_header

def charset(name, encoding=None):
    chosen = Charset(name)
    if encoding:
        chosen.header_encoding = encoding
    return chosen

headers = []
for text, chosen in [("café au lait", charset("utf-8")), ("café au lait", charset("utf-8", QP)),
                     ("café crème", charset("iso-8859-1")),
                     ("café crème", charset("iso-8859-1", BASE64)),
                     ("日本語の件名です", charset("iso-2022-jp")), ("Привет, мир", charset("koi8-r")),
                     ("Grüße aus Köln, " * 8, charset("utf-8")),
                     ("Grüße aus Köln, " * 8, charset("utf-8", QP)),
                     ("😀 emoji " * 12, charset("utf-8", QP)),
                     ("a_b?c=d =?x?q?y?= é", charset("utf-8", QP)),
                     ("x" * 200 + " é", charset("utf-8", QP))]:
    for linesep in ("\n", "\r\n"):
        headers.append(Header(text, chosen, header_name="Subject").encode(linesep=linesep))
mixed = Header("Grüße ", "iso-8859-1", header_name="Subject")
mixed.append("日本語 ", "utf-8")
mixed.append("und mehr", charset("utf-8", QP))
headers += [mixed.encode(), mixed.encode(linesep="\r\n")]
plain = Header("plain start ", "us-ascii")
plain.append("é end", "utf-8")
headers.append(plain.encode())
bad = False
for header in headers:
    want = b"".join(p if isinstance(p, bytes) else p.encode("ascii") for p, _ in decode_header(header))
    got = subprocess.run([sys.argv[1], "-d", "-H"], input=header.encode("ascii"), capture_output=True)
    if got.stdout != want or got.returncode != 0:
        print("qpconv decodes", repr(header), "to", got.stdout, "not", want); bad = True
sys.exit(bad)
EOF

# Perl's MIME-Q, MIME-B and MIME-Header, which a strict decoding finds no fault in.
perl -MEncode -MIPC::Open2 -e '
  use utf8;
  my $qpconv = shift;
  my $bad = 0;
  for my $text ("café au lait", "Grüße aus Köln, " x 8, "Ελληνικά θέματα", "日本語の件名です" x 5,
                "😀 emoji 🎉" x 8, "a_b?c=d =?x?q?y?= é", "x" x 200, "plain ascii") {
    for my $form ("MIME-Q", "MIME-B", "MIME-Header") {
      my $header = encode($form, $text);
      my $want = encode("UTF-8", decode("MIME-Header", $header));
      my $pid = open2(my $out, my $in, $qpconv, "-d", "-H", "--strict");
      binmode $out;
      print $in $header;
      close $in;
      local $/;
      my $got = <$out>;
      waitpid $pid, 0;
      if ($got ne $want || $? != 0) { print "qpconv decodes $header to $got\n"; $bad = 1 }
    }
  }
  exit $bad;' "$qpconv" || failed=1
exit "$failed"
