#!/bin/sh
# Each kernel object given defines no global symbol but its own kernel: no weak copy of an inline
# function or template, which the linker could pick for code built for another instruction set
# or for the plain path. The objects are built without optimisation, where nothing is inlined
# away. Status 77 (skipped) without nm.
command -v nm >/dev/null || exit 77
status=0
for object in "$@"; do
  kernel=$(basename "$object" .cpp.o)
  nm --defined-only "$object" | awk -v kernel="$kernel" -v object="$object" '
    # Global and weak symbols only; DW.ref.* is a data word naming the exception personality.
    $2 ~ /^[A-Zuvw]$/ && $3 !~ /^DW\.ref\./ &&
        !($3 ~ /^_ZN6qpconv6detail4simd/ && index($3, length(kernel) kernel "E") > 0) {
      print object ": defines " $3; found = 1
    }
    END { exit found }' || status=1
done
[ "$status" = 0 ] && echo "$# kernel objects define their kernels alone"
exit "$status"
