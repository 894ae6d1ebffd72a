#!/usr/bin/env bash
# Hit tests side by side: 1,024 clicks on page 1 (`quarntool hit f 0 --grid
# 32`, a 32 x 32 grid of points over the CropBox, each tested against every
# object of the page) against one drawing of the same page (`pdftoppm -r 72
# -f 1 -l 1`), on every PDF of the sample corpus, one run each by default.
# The target is a ratio of at most 1.0: a thousand tests of a page cost no
# more than drawing it once.
# Usage: bench/hit.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=hit.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=(timeout 60 "$tool" hit "$1" 0 --grid 32 --password "$2"); }
peer_pdftoppm() { cmd=(timeout 60 pdftoppm -r 72 -f 1 -l 1 -upw "$2" "$1" "$work/page"); }
side_by_side "${1:-1}" pdftoppm
