#!/usr/bin/env bash
# The document font list side by side: `quarntool doc-fonts` (the list built,
# each font's program loaded or substituted) beside `pdffonts` and
# `mutool info -F` on every PDF of the sample corpus, each run in turn on the
# same file. Target: a median time ratio to the faster peer of 1.0 or less.
# Usage: bench/doc_fonts.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=doc_fonts.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" doc-fonts "$1" --password "$2"); }
peer_pdffonts() { cmd=(pdffonts -upw "$2" "$1"); }
peer_mutool() { cmd=(mutool info -F -p "$2" "$1"); }
side_by_side "${1:-1}" pdffonts mutool
