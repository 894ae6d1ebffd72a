#!/usr/bin/env bash
# Opening files in the program beside the library alone: the program's test
# driver answers `open <pdf>` with `opened <pages>` (File > Open as a person
# runs it: the load, its progress dialog, the title, the panes), and
# `quarntool runway <pdf>` opens the same file as a document of the layout
# engine. Every PDF of the sample corpus (encrypted files with the manifest's
# user password); files either side fails on are left out.
#
# One program run opens every file `reps` times in a row; an open's time is
# the span between the driver's answer before it and its own answer (read as
# they are written, so the program's start-up is not counted). The library's
# time is the median of `reps` whole runs of quarntool.
#
# Printed: per file the two medians and their ratio, then
#     median open ratio (gui/library): <r>
# Usage: bench/gui_open.sh [repetitions] [limit]   (limit: the first N files)
# QUARN and QUARNTOOL override the programs (default: the RelWithDebInfo tree).
name=gui_open.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
limit=${2:-0}
program=${QUARN:-build/bin/quarn}
[ -x "$program" ] || { echo "$name: $program is not built" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "$name: no corpus at $corpus" >&2; exit 1; }

gui_scratch

# The files and their passwords.
driver_corpus_files "$limit"

# The driver's script: a marker line, then each file's opens in a row.
script=$work/script.txt
{
  echo title
  for i in "${!files[@]}"; do
    for ((r = 0; r < reps; r++)); do
      if [ -n "${users[$i]}" ]; then echo "open \"${files[$i]}\" \"${users[$i]}\""; else echo "open \"${files[$i]}\""; fi
    done
  done
  echo quit
} > "$script"

driver_timed "$program" "$script" "$work/answers.tsv"


ratios=()
# Lines before the marker's answer (boxes of the start-up) are not opens.
row=$(awk -F'\t' '$2 ~ /^title / { print NR - 1; exit }' "$work/answers.tsv")
[ -n "$row" ] || { echo "$name: the program did not answer" >&2; exit 1; }
for i in "${!files[@]}"; do
  # This file's answers: the rows after the marker, reps of them.
  gui=$(awk -F'\t' -v first=$((row + 2)) -v last=$((row + 1 + reps)) \
    'NR >= first && NR <= last { if ($2 !~ /^opened /) bad = 1; print $1 / 1e6 } END { exit bad }' \
    "$work/answers.tsv" | median) || gui=
  row=$((row + reps))
  [ -n "$gui" ] || continue
  password=()
  [ -n "${users[$i]}" ] && password=(--password "${users[$i]}")
  library=$(measure "$reps" "$tool" runway "${files[$i]}" "${password[@]}") || continue
  library=${library% *}
  ratio=$(awk -v g="$gui" -v l="$library" 'BEGIN { if (l > 0) printf "%.3f", g / l }')
  [ -n "$ratio" ] || continue
  ratios+=("$ratio")
  printf '%-60s gui %8.4f s  library %8.4f s  ratio %s\n' "$(basename "${files[$i]}")" "$gui" "$library" "$ratio"
done
[ "${#ratios[@]}" -gt 0 ] || { echo "$name: no file opened on both sides" >&2; exit 1; }
printf 'median open ratio (gui/library): %s\n' "$(printf '%s\n' "${ratios[@]}" | median)"
