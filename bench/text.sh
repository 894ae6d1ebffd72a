#!/usr/bin/env bash
# Page text side by side: `quarntool text` (every page's content read, its
# characters built into lines and written) against the faster of
# `pdftotext -raw` and `mutool draw -F txt`, on every PDF of the sample corpus,
# one run each by default. A program that runs longer than a minute on a file
# fails that file.
# Usage: bench/text.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=text.sh
peer="pdftotext/mutool"
peer_programs="pdftotext mutool"
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=(timeout 60 "$tool" text "$1" --password "$2"); }
theirs() { cmd=(timeout 60 pdftotext -raw -enc UTF-8 -upw "$2" "$1" -); }
theirs2() { cmd=(timeout 60 mutool draw -q -p "$2" -F txt -o /dev/null "$1"); }
side_by_side "${1:-1}"
