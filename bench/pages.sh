#!/usr/bin/env bash
# Page operations side by side. First, on every PDF of the sample corpus, a
# document with its own pages inserted after its last page:
#   quarntool edit-pages f out insert f 1-# after #   against   qpdf f --pages f f -- out
# then a join of 400 one-page files (made once with Debian's python3 and
# reportlab): quarntool join out <files> against qpdf --empty --pages <files> -- out.
# Usage: bench/pages.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=pages.sh
source "$(dirname "$0")/lib/side_by_side.bash"
ours() {
  cmd=("$tool" edit-pages "$1" "$work/ours.pdf" insert "$1" "1-#" after "#")
  [ -z "$2" ] || cmd+=(--password "$2")
}
peer_qpdf() {
  if [ -n "$2" ]; then
    cmd=(qpdf "--password=$2" "$1" --pages "$1" "--password=$2" "$1" "--password=$2" -- "$work/theirs.pdf")
  else
    cmd=(qpdf "$1" --pages "$1" "$1" -- "$work/theirs.pdf")
  fi
}
reps=${1:-3}
side_by_side "$reps" qpdf

# The join of 400 one-page files.
rm -rf "$work"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'EOF'
import sys
from reportlab.pdfgen import canvas
for i in range(400):
    c = canvas.Canvas("%s/p%03d.pdf" % (sys.argv[1], i), pagesize=(300, 400))
    c.drawString(50, 200, "file %d" % i)
    c.showPage()
    c.save()
EOF
files=("$work"/p*.pdf)
mine=$(measure "$reps" "$tool" join "$work/ours.pdf" "${files[@]}")
others=$(measure "$reps" qpdf --empty --pages "${files[@]}" -- "$work/theirs.pdf")
read -r ot om <<< "$mine"
read -r qt qm <<< "$others"
echo "join of 400 one-page files: quarntool $ot s $om KB, qpdf $qt s $qm KB"
awk -v a="$ot" -v b="$qt" 'BEGIN { printf "join time ratio (quarntool/qpdf): %.2f\n", a / b }'
