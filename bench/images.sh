#!/usr/bin/env bash
# Decoding every image side by side: `quarntool images --decode` (each image's
# samples loaded through its filters) against `pdfimages` (each image decoded
# and written as a PPM or PBM file into a temporary folder), on every PDF of
# the sample corpus that has images, one run each by default.
# Usage: bench/images.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=images.sh
source "$(dirname "$0")/lib/side_by_side.bash"
wanted() { [ -n "$(pdfimages -list -upw "$2" "$1" 2>/dev/null | tail -n +3)" ]; }
ours() { cmd=(timeout 60 "$tool" images "$1" --decode --password "$2"); }
peer_pdfimages() { mkdir -p "$work/ppm"; cmd=(timeout 60 pdfimages -upw "$2" "$1" "$work/ppm/img"); }
side_by_side "${1:-1}" pdfimages
