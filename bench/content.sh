#!/usr/bin/env bash
# Reading page content side by side: `quarntool pages` (every page's content
# into its display list) beside `mutool draw -F txt` (every page's content
# interpreted, its text written nowhere) and `pdfimages -list` (every page's
# content run to find its images), on every PDF of the sample corpus, one run
# each by default; each file is also compared with the faster of the two. A program that runs longer than a minute on
# a file (mutool does on a Type 3 font that draws itself) fails that file.
# Usage: bench/content.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=content.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=(timeout 60 "$tool" pages "$1" --password "$2"); }
peer_mutool() { cmd=(timeout 60 mutool draw -q -p "$2" -F txt -o /dev/null "$1"); }
peer_pdfimages() { cmd=(timeout 60 pdfimages -list -upw "$2" "$1"); }
side_by_side "${1:-1}" mutool pdfimages
