#!/usr/bin/env bash
# Reading page content side by side: `quarntool pages` (every page's content
# into its display list) against the faster of `mutool draw -F txt` (every
# page's content interpreted, its text written nowhere) and `pdfimages -list`
# (every page's content run to find its images), on every PDF of the sample
# corpus, one run each by default.
# Usage: bench/content.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=content.sh
peer="mutool/pdfimages"
peer_programs="mutool pdfimages"
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=("$tool" pages "$1" --password "$2"); }
theirs() { cmd=(mutool draw -q -p "$2" -F txt -o /dev/null "$1"); }
theirs2() { cmd=(pdfimages -list -upw "$2" "$1"); }
side_by_side "${1:-1}"
