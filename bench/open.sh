#!/usr/bin/env bash
# Opening files side by side: `quarntool info` beside `qpdf --show-npages`,
# `pdfinfo` and `mutool info` on every PDF of the sample corpus, each run in
# turn on the same file.
# Usage: bench/open.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=open.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" info "$1" --password "$2"); }
peer_qpdf() { cmd=(qpdf "--password=$2" --show-npages "$1"); }
peer_pdfinfo() { cmd=(pdfinfo -upw "$2" "$1"); }
peer_mutool() { cmd=(mutool info -p "$2" "$1"); }
side_by_side "${1:-3}" qpdf pdfinfo mutool
