#!/usr/bin/env bash
# Loading font programs side by side: `quarntool font-program <pdf> all`
# against one python3 process that loads the same programs with pikepdf and
# fontTools (tests/ipd/font_programs.py), on every PDF of the sample corpus
# that holds an embedded program (the oracle exits 1 on the others, which
# leaves them out). Target: a median time ratio of 0.2 or less (native code
# against Python; near 1 would mean reads that grow with the square of a
# program's size).
# Usage: bench/font_programs.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=font_programs.sh
source "$(dirname "$0")/lib/side_by_side.bash"
peer=fonttools
peer_programs="/usr/bin/python3"
ours() { cmd=("$tool" font-program "$1" all --password "$2"); }
theirs() { cmd=(/usr/bin/python3 tests/ipd/font_programs.py "$1" "$2" --require-programs); }
side_by_side "${1:-1}"
