#!/usr/bin/env bash
# Editing page objects against reading the page: generated one-page files of
# 10,000 and 100,000 filled rectangles; `quarntool edit` with the lines
# `page 0`, `select-all`, `move 1 1`, `undo` beside the same tool with `page 0`
# alone (no other program edits page objects, so the page's own read is the
# yardstick). Printed per size: both median times, their ratio (target at most
# 2.0) and peak memory, and the ratio of the 100,000 case's edit time to the
# 10,000 case's (target at most 12).
# Usage: bench/select.sh [repetitions]   (default 3; QUARNTOOL overrides the tool's path)
name=select.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
[ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
work=$(mktemp -d -p "$scratch_root")
trap 'rm -rf "$work"' EXIT
printf 'page 0\n' > "$work/read.txt"
printf 'page 0\nselect-all\nmove 1 1\nundo\n' > "$work/edit.txt"
declare -A edit_time
for n in 10000 100000; do
  pdf="$work/rects-$n.pdf"
  /usr/bin/python3 - "$n" "$pdf" <<'PY'
import sys
import pikepdf
n, path = int(sys.argv[1]), sys.argv[2]
side = int(n ** 0.5) + 1
ops = "".join(f"{(i % side) * 6} {(i // side) * 6} 5 5 re f\n" for i in range(n))
pdf = pikepdf.new()
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, side * 6, side * 6],
                          Contents=pdf.make_stream(ops.encode()))
pdf.pages.append(pikepdf.Page(page))
pdf.save(path)
PY
  read_result=$(measure "$reps" "$tool" edit "$pdf" "$work/read.txt") || { echo "$name: read of $n failed" >&2; exit 1; }
  edit_result=$(measure "$reps" "$tool" edit "$pdf" "$work/edit.txt") || { echo "$name: edit of $n failed" >&2; exit 1; }
  read -r rt rm <<< "$read_result"
  read -r et em <<< "$edit_result"
  edit_time[$n]=$et
  printf '%s rectangles: page 0 %ss %sKB; select-all, move, undo %ss %sKB; ratio %s (target <= 2.0)\n' \
    "$n" "$rt" "$rm" "$et" "$em" "$(awk -v a="$et" -v b="$rt" 'BEGIN { printf "%.2f", a / b }')"
done
printf '100,000 against 10,000: %s (target <= 12)\n' \
  "$(awk -v a="${edit_time[100000]}" -v b="${edit_time[10000]}" 'BEGIN { printf "%.2f", a / b }')"
