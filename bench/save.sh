#!/usr/bin/env bash
# Saving files side by side: `quarntool save in out` and `qpdf in out` on
# every PDF of the sample corpus, each run in turn on the same file (both keep
# the input's encryption). The correctness of the saved files is checked by
# the test suite (tests/ipd/test_save_corpus.cpp, label "corpus").
# Usage: bench/save.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=save.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" save "$1" "$work/ours.pdf" --password "$2"); }
theirs() { cmd=(qpdf "--password=$2" "$1" "$work/theirs.pdf"); }
side_by_side "$@"
