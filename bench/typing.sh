#!/usr/bin/env bash
# Typing into existing text: no other program edits a PDF's text in place, so
# the yardstick is `quarntool edit ... editable` of the same page alone.
# Generated documents of 200 and 2000 left-aligned paragraphs (Helvetica 11
# on 13.2) set in two chained boxes per page; the script makes page 1
# editable, links its two boxes and types 100 single characters into
# paragraph 1, each its own `type` line (one keystroke: insert, reflow of the
# chain, undo group).
# A second run types characters Helvetica's encoding lacks: every tenth
# keystroke a Greek letter (ten different ones), so the first loads a
# substitute font from the installed faces into the document and the others
# search again, found among the document's fonts.
# Printed per document: the time of editable alone, with the keystrokes, the
# time per keystroke ((with - alone) / 100) and the peak memory of both, for
# each run.
# Targets: at most 20 ms per keystroke in both runs, the substitute's first
# load included; the 2000-paragraph document within 1.5 x the 200-paragraph
# one (only changed and misplaced paragraphs are broken again).
# Usage: bench/typing.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=typing.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
generated=$(mktemp -d -p "$scratch_root")
trap 'rm -rf "$generated"' EXIT

# <paragraphs> <pdf>: two frames side by side on every page, flowed in turn.
generate() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
from reportlab.lib.enums import TA_LEFT
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.platypus import BaseDocTemplate, Frame, PageTemplate, Paragraph

WORDS = ("the quick brown fox jumps over a lazy dog while seven bold wizards quietly pack "
         "boxes of liquor jugs and every sphinx of black quartz judges my vow").split()
count, path = int(sys.argv[1]), sys.argv[2]
style = ParagraphStyle("body", fontName="Helvetica", fontSize=11, leading=13.2, alignment=TA_LEFT,
                       spaceAfter=6)
doc = BaseDocTemplate(path, pagesize=letter, leftMargin=72, rightMargin=72, topMargin=72, bottomMargin=72)
width = (doc.width - 24) / 2
frames = [Frame(doc.leftMargin + i * (width + 24), doc.bottomMargin, width, doc.height, id="c%d" % i,
                leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0) for i in range(2)]
doc.addPageTemplates([PageTemplate(id="two", frames=frames)])
story = [Paragraph(" ".join(WORDS[(p * 7 + k * 5) % len(WORDS)] for k in range(20 + p % 30)) + ".", style)
         for p in range(count)]
doc.build(story)
EOF
}

printf '%-11s %-11s %12s %12s %14s %12s %12s\n' paragraphs keys "editable" "with typing" "per keystroke" "peak alone" "peak typing"
rows=()
greek=(α β γ δ ε ζ η θ λ μ)
for paragraphs in 200 2000; do
  pdf="$generated/paragraphs-$paragraphs.pdf"
  generate "$paragraphs" "$pdf"
  alone="$generated/alone.txt" typing="$generated/typing-$paragraphs.txt"
  printf 'page 0\neditable\n' > "$alone"
  # Until galleys can be linked the boxes are typed into unlinked (said so).
  link='link 1 2\n'
  printf "page 0\neditable\n$link" > "$typing"
  if ! timeout 300 "$tool" edit "$pdf" "$typing" >/dev/null 2>&1; then
    link=''
    echo "($paragraphs paragraphs: the two boxes could not be linked; typed into the first box alone)"
  fi
  if ! a=$(measure "$reps" timeout 300 "$tool" edit "$pdf" "$alone"); then
    printf '%-11s failed (%s)\n' "$paragraphs" "$(timeout 300 "$tool" edit "$pdf" "$alone" 2>&1 >/dev/null | tail -n 1)"
    continue
  fi
  read -r at am <<< "$a"
  for keys in latin substitute; do
    { printf "page 0\neditable\n$link"
      for ((i = 0; i < 100; i++)); do
        if [ "$keys" = substitute ] && [ $((i % 10)) -eq 0 ]; then
          printf 'type 1:0 %s\n' "${greek[$((i / 10))]}"
        else
          printf 'type 1:0 x\n'
        fi
      done; } > "$typing"
    if ! t=$(measure "$reps" timeout 300 "$tool" edit "$pdf" "$typing"); then
      printf '%-11s %-11s failed (%s)\n' "$paragraphs" "$keys" \
        "$(timeout 300 "$tool" edit "$pdf" "$typing" 2>&1 >/dev/null | tail -n 1)"
      continue
    fi
    read -r tt tm <<< "$t"
    per=$(awk -v a="$at" -v t="$tt" 'BEGIN { printf "%.2f", (t - a) * 1000 / 100 }')
    rows+=("$keys $per")
    printf '%-11s %-11s %10.3f s %10.3f s %11s ms %9.1f MB %9.1f MB\n' "$paragraphs" "$keys" "$at" "$tt" "$per" \
      "$(awk -v m="$am" 'BEGIN { print m / 1024 }')" "$(awk -v m="$tm" 'BEGIN { print m / 1024 }')"
  done
done
if [ ${#rows[@]} -eq 4 ]; then
  printf '%s\n' "${rows[@]}" | awk '
    { per[NR] = $2; keys[NR] = $1 }
    END {
      printf "target: per keystroke %.2f, %.2f ms (latin) and %.2f, %.2f ms (with substitutes) (<= 20)\n", per[1], per[3], per[2], per[4]
      if (per[1] > 0) printf "target: 2000 paragraphs to 200: x %.2f (<= 1.5)\n", per[3] / per[1]
    }'
else
  echo "target: not measured (typing failed)"
fi
