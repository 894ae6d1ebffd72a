#!/usr/bin/env bash
# Saving files in the program beside the library alone: the program's test
# driver answers `save-as <pdf>` with `saved` (the save as a person runs it:
# the checks, the fallback copy, the output written beside the target and
# checked by reopening, the rename, the reload and the view put back), and
# `quarntool save <pdf> <out>` writes the same file with the library alone.
# Every PDF of the sample corpus (encrypted files with the manifest's user
# password); files either side fails on are left out.
#
# One program run opens each file and saves it `reps` times in a row; a
# save's time is the span between the driver's answer before it and its own
# answer. The library's time is the median of `reps` whole runs of quarntool.
#
# Printed: per file the two medians and their ratio, then
#     median save ratio (gui/library): <r>
# Usage: bench/gui_save.sh [repetitions] [limit]   (limit: the first N files)
# QUARN and QUARNTOOL override the programs (default: the RelWithDebInfo tree).
name=gui_save.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
limit=${2:-0}
program=${QUARN:-build/bin/quarn}
[ -x "$program" ] || { echo "$name: $program is not built" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "$name: no corpus at $corpus" >&2; exit 1; }

gui_scratch

driver_corpus_files "$limit"

# The driver's script: a marker line, then per file its open and its saves.
mkdir -p "$work/out"
script=$work/script.txt
{
  echo title
  for i in "${!files[@]}"; do
    if [ -n "${users[$i]}" ]; then echo "open \"${files[$i]}\" \"${users[$i]}\""; else echo "open \"${files[$i]}\""; fi
    for ((r = 0; r < reps; r++)); do
      echo "save-as \"$work/out/gui-$i-$r.pdf\""
    done
  done
  echo quit
} > "$script"

driver_timed "$program" "$script" "$work/answers.tsv"


ratios=()
row=$(awk -F'\t' '$2 ~ /^title / { print NR - 1; exit }' "$work/answers.tsv")
[ -n "$row" ] || { echo "$name: the program did not answer" >&2; exit 1; }
for i in "${!files[@]}"; do
  # This file's answers: its open, then reps saves (boxes add no lines).
  gui=$(awk -F'\t' -v first=$((row + 3)) -v last=$((row + 2 + reps)) \
    'NR == first - 1 && $2 !~ /^opened / { bad = 1 } NR >= first && NR <= last { if ($2 !~ /^saved/) bad = 1; print $1 / 1e6 } END { exit bad }' \
    "$work/answers.tsv" | median) || gui=
  row=$((row + 1 + reps))
  rm -f "$work"/out/gui-"$i"-*.pdf
  [ -n "$gui" ] || continue
  password=()
  [ -n "${users[$i]}" ] && password=(--password "${users[$i]}")
  library=$(measure "$reps" "$tool" save "${files[$i]}" "$work/out/lib.pdf" "${password[@]}") || continue
  library=${library% *}
  ratio=$(awk -v g="$gui" -v l="$library" 'BEGIN { if (l > 0) printf "%.3f", g / l }')
  [ -n "$ratio" ] || continue
  ratios+=("$ratio")
  printf '%-60s gui %8.4f s  library %8.4f s  ratio %s\n' "$(basename "${files[$i]}")" "$gui" "$library" "$ratio"
done
[ "${#ratios[@]}" -gt 0 ] || { echo "$name: no file saved on both sides" >&2; exit 1; }
printf 'median save ratio (gui/library): %s\n' "$(printf '%s\n' "${ratios[@]}" | median)"
