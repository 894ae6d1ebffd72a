#!/usr/bin/env bash
# Saving files side by side: `quarntool save in out` (the RelWithDebInfo tree)
# and `qpdf in out` on every PDF of the sample corpus, each run in turn on the
# same file. Prints per file the two times and peak memories, then the median
# time ratio (quarntool / qpdf; at most 1.0 is the target) and the median and
# largest peak memory of each. Encrypted files are opened with the manifest's
# user password (both programs keep the encryption); files either program
# cannot save are left out. The correctness of the saved files is checked by
# bench/save_check.py.
# Usage: bench/save.sh [repetitions]   (QUARNTOOL overrides the tool's path)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${QUARNTOOL:-build/tools/quarntool}
corpus=../shared/corpus
reps=${1:-3}
[ -x "$tool" ] || { echo "save.sh: no $tool (build the default preset first)" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "save.sh: qpdf is not installed" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "save.sh: no corpus at $corpus" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best (lowest) wall time in seconds over the repetitions (nanosecond clock)
# and the peak resident memory in KB (/usr/bin/time) of a command. Exit 3
# (qpdf's "succeeded with warnings", for damaged inputs) counts as success.
ok() { [ "$1" -eq 0 ] || [ "$1" -eq 3 ]; }
measure() {
  local best="" i start end t m rc
  rc=0; /usr/bin/time -f "%M" -o "$work/m" "$@" >/dev/null 2>&1 || rc=$?
  ok "$rc" || return 1
  m=$(tail -n 1 "$work/m") # after "Command exited with non-zero status 3"
  for ((i = 0; i < reps; i++)); do
    start=$(date +%s%N)
    rc=0; "$@" >/dev/null 2>&1 || rc=$?
    ok "$rc" || return 1
    end=$(date +%s%N)
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" -v m="$m" 'BEGIN { printf "%.4f %d\n", ns / 1e9, m }'
}

printf '%-60s %8s %8s %9s %9s\n' file tool_s qpdf_s tool_KB qpdf_KB
: > "$work/rows"
tail -n +2 "$corpus/MANIFEST.tsv" | while IFS=$'\t' read -r file _ _ _ tags passwords; do
  user=$(printf '%s' "$passwords" | sed -n 's/.*user=\([^ ]*\).*/\1/p')
  pdf="$corpus/pdf/$file"
  ours=$(measure "$tool" save "$pdf" "$work/ours.pdf" --password "$user") || continue
  # qpdf exits 3 when it saved with warnings (a damaged input): still a save.
  theirs=$(measure qpdf "--password=$user" "$pdf" "$work/theirs.pdf") || continue
  read -r ot om <<< "$ours"
  read -r qt qm <<< "$theirs"
  printf '%-60s %8s %8s %9s %9s\n' "$file" "$ot" "$qt" "$om" "$qm"
  echo "$ot $qt $om $qm" >> "$work/rows"
done

awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    ot = $1; qt = $2
    n++; ratio[n] = ot / qt; om[n] = $3; qm[n] = $4
    if ($3 > omax) omax = $3; if ($4 > qmax) qmax = $4
    tot += ot; tqt += qt
  }
  END {
    if (!n) { print "no file opened by both"; exit 1 }
    printf "files: %d\n", n
    printf "median time ratio (quarntool/qpdf): %.2f\n", median(ratio, n)
    printf "total time: quarntool %.2f s, qpdf %.2f s\n", tot, tqt
    printf "peak memory median: quarntool %d KB, qpdf %d KB\n", median(om, n), median(qm, n)
    printf "peak memory largest: quarntool %d KB, qpdf %d KB\n", omax, qmax
  }' "$work/rows"
