#!/usr/bin/env bash
# Listing fonts side by side: `quarntool fonts` against `pdffonts` and
# `mutool info -F` on every PDF of the sample corpus, one run each; each file
# is compared with the faster of the two.
# Usage: bench/fonts.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=fonts.sh
source "$(dirname "$0")/lib/side_by_side.bash"
peer=fastest
peer_programs="pdffonts mutool"
ours() { cmd=("$tool" fonts "$1" --password "$2"); }
theirs() { cmd=(pdffonts -upw "$2" "$1"); }
theirs2() { cmd=(mutool info -F -p "$2" "$1"); }
side_by_side "${1:-1}"
