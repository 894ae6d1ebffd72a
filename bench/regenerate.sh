#!/usr/bin/env bash
# Writing every page's content anew side by side: `quarntool save --regenerate`
# (every page read into its display list and written back as a new deflated
# content stream) beside `mutool clean -s -z` (sanitize: every content stream
# rewritten, streams deflated), on every PDF of the sample corpus, one run
# each by default. A program that runs longer than a minute on a file fails
# that file.
# Usage: bench/regenerate.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=regenerate.sh
source "$(dirname "$0")/lib/side_by_side.bash"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ours() { cmd=(timeout 60 "$tool" save "$1" "$out/ours.pdf" --regenerate --password "$2"); }
peer_mutool() { cmd=(timeout 60 mutool clean -s -z -p "$2" "$1" "$out/mutool.pdf"); }
side_by_side "${1:-1}" mutool
