#!/usr/bin/env bash
# Form filling side by side: a generated form of 1000 text fields (20 pages of
# 50), every value set by `quarntool edit` (field-text) and saved, whose save
# rebuilds the 1000 appearances, against `qpdf --generate-appearances` on the
# same form holding the same values with NeedAppearances. Printed: the median
# time and peak memory of each and their ratios. Targets: both ratios <= 1.5.
# Usage: bench/forms.sh [repetitions]   (default 3; QUARNTOOL overrides the tool's path)
name=forms.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
[ -x "$tool" ] || { echo "$name: no $tool (build the default preset first)" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "$name: qpdf is not installed" >&2; exit 1; }
work=$(mktemp -d -p "$scratch_root")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys, pikepdf
work = sys.argv[1]
pages, per = 20, 50
pdf = pikepdf.new()
helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding))
fields = pikepdf.Array()
script = []
for p in range(pages):
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[p]
    annots = pikepdf.Array()
    script.append('page %d' % p)
    for k in range(per):
        row, col = divmod(k, 2)
        x, y = 40 + col * 280, 750 - row * 29
        w = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
            FT=pikepdf.Name.Tx, T=pikepdf.String('f%d_%d' % (p, k)), Rect=[x, y, x + 250, y + 20],
            DA=pikepdf.String('/Helv 10 Tf 0 g'), P=page.obj, F=4,
            MK=pikepdf.Dictionary(BC=[0, 0, 0.6])))
        annots.append(w)
        fields.append(w)
        script += ['field %d' % k, 'field-text Value of field %d on page %d' % (k, p + 1)]
    page.Annots = annots
pdf.Root.AcroForm = pikepdf.Dictionary(Fields=fields, DA=pikepdf.String('/Helv 10 Tf 0 g'),
    DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
pdf.save(work + '/form.pdf')
open(work + '/fill.txt', 'w').write('\n'.join(script) + '\n')
# The same values written directly, for qpdf to draw.
for p in range(pages):
    for k, w in enumerate(pdf.pages[p].Annots):
        w.V = pikepdf.String('Value of field %d on page %d' % (k, p + 1))
pdf.Root.AcroForm.NeedAppearances = True
pdf.save(work + '/filled.pdf')
PY

ours=$(measure "$reps" "$tool" edit "$work/form.pdf" "$work/fill.txt" --out "$work/out-quarntool.pdf") || { echo "$name: quarntool failed" >&2; exit 1; }
theirs=$(measure "$reps" qpdf --generate-appearances "$work/filled.pdf" "$work/out-qpdf.pdf") || { echo "$name: qpdf failed" >&2; exit 1; }
echo "quarntool edit (1000 field-text, save): $ours"
echo "qpdf --generate-appearances: $theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN {
  split(a, x, " "); split(b, y, " ")
  printf "time ratio (quarntool/qpdf): %.2f (target <= 1.5)\n", (y[1] > 0 ? x[1] / y[1] : 0)
  printf "peak memory ratio: %.2f (target <= 1.5)\n", (y[2] > 0 ? x[2] / y[2] : 0)
}'
