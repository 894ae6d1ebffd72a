#!/usr/bin/env bash
# Saving files side by side: `quarntool save in out` beside `qpdf in out` and
# `mutool clean -gz in out` on every PDF of the sample corpus, each run in turn
# on the same file (quarntool and qpdf keep the input's encryption; mutool
# writes the file decrypted). The correctness of the saved files is checked by
# the test suite (tests/ipd/test_corpus_save.cpp, label "corpus").
# Usage: bench/save.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=save.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" save "$1" "$work/ours.pdf" --password "$2"); }
peer_qpdf() { cmd=(qpdf "--password=$2" "$1" "$work/qpdf.pdf"); }
peer_mutool() { cmd=(mutool clean -gz -p "$2" "$1" "$work/mutool.pdf"); }
side_by_side "${1:-3}" qpdf mutool
