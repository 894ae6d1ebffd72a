# Shared by the side-by-side scripts that run quarntool and qpdf on every PDF
# of the sample corpus. A script sets `name`, defines `ours <pdf> <password>`
# and `theirs <pdf> <password>` (each sets the array `cmd` to one command line;
# a command, not a shell function, so that its own memory is measured) and calls
# `side_by_side [repetitions]`. A script may also define `theirs2 <pdf>
# <password>` for a second peer program; each file is then compared with the
# faster of the two. A script may define `wanted <pdf> <password>`, which
# fails for files to leave out. `peer` names the peer in the output and `peer_programs`
# lists the programs that must be installed (both default to qpdf). Printed:
# per file the two best times and peak memories, then the median time ratio
# (quarntool / peer; at most 1.0 is the target) and the median and largest
# peak memory of each. Encrypted files get the manifest's user password; files
# either program fails on are left out.
# QUARNTOOL overrides the tool's path (default: the RelWithDebInfo tree).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
tool=${QUARNTOOL:-build/tools/quarntool}
corpus=../shared/corpus

# Exit 3 is qpdf's "succeeded with warnings" (a damaged input): a success.
ok() { [ "$1" -eq 0 ] || [ "$1" -eq 3 ]; }

# Best (lowest) wall time in seconds over the repetitions (nanosecond clock)
# and the peak resident memory in KB (/usr/bin/time) of a command.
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

side_by_side() {
  reps=${1:-3}
  [ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
  peer=${peer:-qpdf}
  local program
  for program in ${peer_programs:-qpdf}; do
    command -v "$program" >/dev/null || { echo "$name: $program is not installed" >&2; exit 1; }
  done
  [ -f "$corpus/MANIFEST.tsv" ] || { echo "$name: no corpus at $corpus" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  printf '%-60s %8s %8s %9s %9s\n' file tool_s "${peer}_s" tool_KB "${peer}_KB"
  : > "$work/rows"
  local file tags passwords user pdf mine others ot om qt qm cmd
  while IFS=$'\t' read -r file _ _ _ tags passwords; do
    user=$(printf '%s' "$passwords" | sed -n 's/.*user=\([^ ]*\).*/\1/p')
    pdf="$corpus/pdf/$file"
    if declare -F wanted >/dev/null && ! wanted "$pdf" "$user"; then continue; fi
    ours "$pdf" "$user"
    mine=$(measure "${cmd[@]}") || continue
    theirs "$pdf" "$user"
    others=$(measure "${cmd[@]}") || continue
    read -r ot om <<< "$mine"
    read -r qt qm <<< "$others"
    if declare -F theirs2 >/dev/null; then
      local second st sm
      theirs2 "$pdf" "$user"
      second=$(measure "${cmd[@]}") || continue
      read -r st sm <<< "$second"
      if awk -v a="$st" -v b="$qt" 'BEGIN { exit !(a < b) }'; then qt=$st; qm=$sm; fi
    fi
    printf '%-60s %8s %8s %9s %9s\n' "$file" "$ot" "$qt" "$om" "$qm"
    echo "$ot $qt $om $qm" >> "$work/rows"
  done < <(tail -n +2 "$corpus/MANIFEST.tsv")

  awk -v peer="$peer" '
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
      if (!n) { print "no file handled by both"; exit 1 }
      printf "files: %d\n", n
      printf "median time ratio (quarntool/%s): %.2f\n", peer, median(ratio, n)
      printf "total time: quarntool %.2f s, %s %.2f s\n", tot, peer, tqt
      printf "peak memory median: quarntool %d KB, %s %d KB\n", median(om, n), peer, median(qm, n)
      printf "peak memory largest: quarntool %d KB, %s %d KB\n", omax, peer, qmax
    }' "$work/rows"
}
