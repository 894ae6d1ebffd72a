#!/usr/bin/env bash
# Listing fonts side by side: `quarntool fonts` beside `pdffonts` and
# `mutool info -F` on every PDF of the sample corpus, each run in turn on the
# same file.
# Usage: bench/fonts.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=fonts.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" fonts "$1" --password "$2"); }
peer_pdffonts() { cmd=(pdffonts -upw "$2" "$1"); }
peer_mutool() { cmd=(mutool info -F -p "$2" "$1"); }
side_by_side "${1:-1}" pdffonts mutool
