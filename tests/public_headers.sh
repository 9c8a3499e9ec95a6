#!/bin/sh
# Each public header compiles on its own, with every warning an error: as C++20 (the C++ headers
# and qpconv.h), and the C headers also as C99 and as C++11, which a C program and an older C++
# one include.
#   tests/public_headers.sh C_COMPILER CXX_COMPILER INCLUDE_DIR
set -eu
cc=$1 cxx=$2 include=$(cd "$3" && pwd)
status=0
compiles() {
  header=$1
  shift
  # A declaration after it, as a header of macros alone leaves a C translation unit empty.
  printf '#include <%s>\ntypedef int included;\n' "$header" | "$@" -I "$include" -fsyntax-only - ||
    { echo "$header does not compile alone: $*"; status=1; }
}
cd "$include"
for header in $(find . -name '*.h' -o -name '*.hpp' | sed 's|^\./||' | sort); do
  compiles "$header" "$cxx" -x c++ -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror
  case $header in
    *.h)
      compiles "$header" "$cc" -x c -std=c99 -Wall -Wextra -pedantic -Werror
      compiles "$header" "$cxx" -x c++ -std=c++11 -Wall -Wextra -pedantic -Werror
      ;;
  esac
done
[ "$status" = 0 ] && echo "every public header compiles alone"
exit "$status"
