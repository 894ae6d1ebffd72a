#!/usr/bin/env bash
# Drawing every page side by side at 150 dpi into PPM files: `quarntool render
# all --dpi 150 --format ppm` beside `mutool draw -r 150` and `pdftoppm
# -cropbox -r 150`, on every PDF of the sample corpus, one run each by default.
# The pages go to the shared scratch folder (a memory file system when there
# is one), emptied before each program runs, so that one program's pages of
# one file are all it holds at a time.
# Ends with three lines that scripts read:
#   median time ratio (quarntool/mutool): <r>
#   median time ratio (quarntool/pdftoppm): <r>
#   peak memory median: quarntool <n> KB, mutool <n> KB, pdftoppm <n> KB
# Usage: bench/render.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=render.sh
source "$(dirname "$0")/lib/side_by_side.bash"
# Address space of every program run here capped at 1 GB: a peer caught in a
# content cycle otherwise takes the machine's whole memory until its timeout.
ulimit -v 1048576
pages=$(mktemp -d -p "$scratch_root")
report=$(mktemp -p "$scratch_root")
trap 'rm -rf "$pages" "$report"' EXIT
empty() { rm -rf "${pages:?}"/*; }
ours() { empty; cmd=(timeout 300 "$tool" render "$1" all "$pages/page" --dpi 150 --format ppm --password "$2"); }
peer_mutool() { empty; cmd=(timeout 300 mutool draw -q -p "$2" -r 150 -o "$pages/page-%d.ppm" "$1"); }
peer_pdftoppm() { empty; cmd=(timeout 300 pdftoppm -cropbox -r 150 -upw "$2" "$1" "$pages/page"); }
side_by_side "${1:-1}" mutool pdftoppm | tee "$report"
awk '
  /^median time ratio \(quarntool\/mutool\)/ { mu = $5 }
  /^median time ratio \(quarntool\/pdftoppm\)/ { pp = $5 }
  /^peak memory median\/largest: mutool/ { mum = $5 }
  /^peak memory median\/largest: pdftoppm/ { ppm = $5 }
  /^peak memory median\/largest: quarntool/ { qm = $5 }
  END {
    printf "median time ratio (quarntool/mutool): %s\n", mu
    printf "median time ratio (quarntool/pdftoppm): %s\n", pp
    printf "peak memory median: quarntool %s KB, mutool %s KB, pdftoppm %s KB\n", qm, mum, ppm
  }' "$report"
