#!/usr/bin/env bash
# Writing every page's content anew side by side: `quarntool save --regenerate
# in out` (every page read into its display list and written back as a new
# deflated content stream) beside `mutool clean -s -z in out` (sanitize: every
# content stream rewritten, streams deflated) on every PDF of the sample
# corpus, one run each by default. The correctness of the files is checked by
# the test suite (tests/ipd/test_corpus_regenerate.cpp, label "corpus").
# Usage: bench/regenerate.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=regenerate.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" save "$1" "$work/ours.pdf" --regenerate --password "$2"); }
peer_mutool() { cmd=(mutool clean -s -z -p "$2" "$1" "$work/mutool.pdf"); }
side_by_side "${1:-1}" mutool
