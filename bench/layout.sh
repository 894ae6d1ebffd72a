#!/usr/bin/env bash
# Page analysis side by side: `quarntool layout --text` (every page analysed
# into lines, runs and galleys, the galleys' lines written in reading order)
# against the faster of `pdftotext` (reading order) and `mutool draw -F txt`,
# on every PDF of the sample corpus, one run each by default. A program that
# runs longer than a minute on a file fails that file. Targets: median time
# ratio to the faster peer <= 1.5, peak memory <= 2 x the peer's.
#
# Then the growth with the number of lines on one page: generated pages of
# 5,000 and 20,000 short lines in 500 and 2,000 blocks (bench/lib/layout_gen.py),
# three runs each: the time ratio between them (target <= 5: galleys are
# attached, chained and checked against obstacles without visiting every
# galley for every run).
# Usage: bench/layout.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=layout.sh
peer_programs="pdftotext mutool"
source "$(dirname "$0")/lib/side_by_side.bash"
ours() { cmd=(timeout 60 "$tool" layout "$1" --text --password "$2"); }
theirs() { cmd=(timeout 60 pdftotext -enc UTF-8 -upw "$2" "$1" -); }
theirs2() { cmd=(timeout 60 mutool draw -q -p "$2" -F txt -o /dev/null "$1"); }
side_by_side "${1:-1}"
# The targets, per file against the faster peer (its time and its memory).
awk '
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { x = a[j]; a[j] = a[j - 1]; a[j - 1] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    f = 0
    for (i = 2; i <= 3; i++) if ($i != "-" && (f == 0 || $i < $f)) f = i
    if (f == 0 || $f <= 0 || $(f + 3) <= 0) next
    n++; tr[n] = $1 / $f; mr[n] = $4 / $(f + 3); if (mr[n] > worst) worst = mr[n]
  }
  END {
    if (!n) exit
    printf "target: median time ratio to the faster peer %.2f (<= 1.5)\n", median(tr, n)
    printf "target: peak memory to the faster peer'"'"'s, median %.2f, largest %.2f (<= 2)\n", median(mr, n), worst
  }' "$work/rows"

echo
echo "lines on one page (bench/lib/layout_gen.py):"
generated=$(mktemp -d)
trap 'rm -rf "$work" "$generated"' EXIT
: > "$generated/rows"
for size in "5000 500" "20000 2000"; do
  read -r lines blocks <<< "$size"
  pdf="$generated/lines-$lines.pdf"
  /usr/bin/python3 bench/lib/layout_gen.py "$lines" "$blocks" "$pdf"
  row="$lines"
  for label in quarntool pdftotext mutool; do
    case $label in
      quarntool) cmd=(timeout 300 "$tool" layout "$pdf" --text) ;;
      pdftotext) cmd=(timeout 300 pdftotext -enc UTF-8 "$pdf" -) ;;
      mutool) cmd=(timeout 300 mutool draw -q -F txt -o /dev/null "$pdf") ;;
    esac
    if result=$(measure 3 "${cmd[@]}"); then row+=" $result"; else row+=" - -"; fi
  done
  echo "$row" >> "$generated/rows"
done
awk '
  { n++; lines[n] = $1; for (i = 0; i < 3; i++) { t[n, i] = $(2 + 2 * i); m[n, i] = $(3 + 2 * i) } }
  END {
    split("quarntool pdftotext mutool", label, " ")
    printf "%-10s %8s %20s %20s %8s\n", "program", "", lines[1] " lines", lines[2] " lines", "ratio"
    for (i = 0; i < 3; i++) {
      printf "%-10s %8s", label[i + 1], ""
      for (k = 1; k <= 2; k++)
        if (t[k, i] == "-") printf " %20s", "failed"; else printf " %9.3f s %7.1f MB", t[k, i], m[k, i] / 1024
      if (t[1, i] != "-" && t[2, i] != "-" && t[1, i] > 0) { r[i] = t[2, i] / t[1, i]; printf " %8.2f\n", r[i] }
      else printf " %8s\n", "-"
    }
    if (0 in r) printf "target: quarntool time %d -> %d lines x %.2f (<= 5)\n", lines[1], lines[2], r[0]
    else printf "target: quarntool failed on a generated page\n"
  }' "$generated/rows"
