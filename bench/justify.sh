#!/usr/bin/env bash
# Breaking one paragraph into justified lines: `quarntool edit`'s `layout` of
# a generated paragraph of 200, 999, 1000 and 5000 characters in one box
# (Helvetica 10 on 12, 468 points wide; below 1000 characters the search for
# the cheapest breaks is exhaustive, from 1000 on it breaks line by line).
# No other program re-breaks the text of a PDF page, so the yardstick is the
# page's own `editable` (the same run without the layout).
#
# Per size (the galley's character count beside it): the median time of the run with `editable` alone and with the
# layout, the layout's own time (the difference) and its ratio to the
# `editable` run, and what the search's steps come to as the step budget of
# `justify-budget` sees them (the tool prints no step count): the smallest
# budget (doubling from 1) at which the lines equal those of an unlimited
# budget, that is, below which giving paths up would change the result.
# Targets: the 999-character search under the one-second guard of the steady
# clock without the guard firing (its lines equal the unlimited budget's);
# the 5000 greedy characters' layout within 5 x the time of `editable`.
# Usage: bench/justify.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=justify.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-5}
[ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
generated=$(mktemp -d -p "$scratch_root")
trap 'rm -rf "$generated"' EXIT

script() { # <file> <lines...>: a script file of the lines
  local f=$1; shift
  printf '%s\n' "$@" > "$f"
}

# One page, one justified paragraph of a text of the length asked (words of
# the list, cut to length, ending in a full stop): gen.py <folder> <n>
# <length> writes para-<n>.pdf.
cat > "$generated/gen.py" <<'EOF'
import sys
from reportlab.lib.enums import TA_JUSTIFY
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfgen import canvas
from reportlab.platypus import Frame, Paragraph

words = ("paragraph justification distributes remaining space between neighbouring words while "
         "hyphenation divides unmanageable vocabulary at syllable boundaries so that every line "
         "of typeset text reaches the right margin evenly and comfortably").split()
folder, n, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
if True:
    text, k = "", 0
    while len(text) < length:
        text += ("" if not text else " ") + words[(7 * k + k * k // 5) % len(words)]
        k += 1
    text = text[:length - 1]
    text = (text[:-1] + "e" if text.endswith(" ") else text) + "."
    style = ParagraphStyle("body", fontName="Helvetica", fontSize=10, leading=12, alignment=TA_JUSTIFY)
    c = canvas.Canvas("%s/para-%d.pdf" % (folder, n), pagesize=letter)
    story = [Paragraph(text, style)]
    Frame(72, 40, 468, 710, leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0).addFromList(story, c)
    assert not story, "the paragraph does not fit"
    c.showPage()
    c.save()
EOF
# The page's text as the tool reads it may hold fewer characters than the
# text drawn (spaces at line ends are not drawn): the length is corrected
# until the galley holds n characters.
script "$generated/count.txt" "page 0" "editable" "galleys"
make_page() { # <n>
  local n=$1 length=$1 have i
  for ((i = 0; i < 4; i++)); do
    /usr/bin/python3 "$generated/gen.py" "$generated" "$n" "$length"
    have=$("$tool" edit "$generated/para-$n.pdf" "$generated/count.txt" | sed -n 's/.* chars=\([0-9]*\) .*/\1/p')
    [ -n "$have" ] && [ "$have" -ne "$n" ] || break
    length=$((length + n - have))
  done
  echo "${have:-?}"
}

# The lines of the laid-out paragraph (tlines) with a budget (or the clock).
lines_with() { # <pdf> <budget|clock>
  script "$generated/probe.txt" "page 0" "editable" "hyphenate off" "justify-budget $2" \
    "para-set 1:0 TextAlign /F" "layout 1:0" "tlines 1"
  "$tool" edit "$1" "$generated/probe.txt" 2>/dev/null || echo failed
}

printf '%-6s %6s %10s %10s %10s %8s %12s %s\n' chars galley editable_s layout_s own_s ratio min_budget guard
for n in 200 999 1000 5000; do
  have=$(make_page "$n")
  pdf="$generated/para-$n.pdf"
  script "$generated/editable.txt" "page 0" "editable"
  script "$generated/layout.txt" "page 0" "editable" "hyphenate off" "justify-budget clock" \
    "para-set 1:0 TextAlign /F" "layout 1:0"
  te=-; tl=-
  if r=$(measure "$reps" "$tool" edit "$pdf" "$generated/editable.txt"); then read -r te _ <<< "$r"; fi
  if r=$(measure "$reps" "$tool" edit "$pdf" "$generated/layout.txt"); then read -r tl _ <<< "$r"; fi
  # The guard: the clock's lines against an unlimited budget's.
  unlimited=$(lines_with "$pdf" 1000000000000)
  guard=- steps=-
  if [ "${unlimited##*$'\n'}" != failed ]; then
    guard=quiet
    [ "$(lines_with "$pdf" clock)" = "$unlimited" ] || guard=fired
    for ((b = 1; b <= 64000000; b *= 2)); do
      if [ "$(lines_with "$pdf" "$b")" = "$unlimited" ]; then steps="<=$b"; break; fi
    done
  fi
  if [ "$te" != - ] && [ "$tl" != - ]; then
    awk -v n="$n" -v te="$te" -v tl="$tl" -v s="$steps" -v g="$guard" \
      -v h="$have" 'BEGIN { own = tl - te; printf "%-6s %6s %10.4f %10.4f %10.4f %8.2f %12s %s\n", n, h, te, tl, own, own / te, s, g }'
  else
    printf '%-6s %6s %10s %10s %10s %8s %12s %s\n' "$n" "$have" "$te" "$tl" - - "$steps" "$guard"
  fi
  echo "$n $te $tl $guard" >> "$generated/rows"
done
awk '
  $3 == "-" { printf "target: %s characters not laid out\n", $1; next }
  $1 == 999 { printf "target: 999 characters searched in %.4f s with the guard %s (< 1 s, quiet)\n", $3 - $2, $4 }
  $1 == 5000 && $2 > 0 { printf "target: 5000 greedy characters %.2f x editable (<= 5)\n", ($3 - $2) / $2 }
' "$generated/rows"
