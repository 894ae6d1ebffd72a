#!/usr/bin/env bash
# Font subsetting: `quarntool embed-font` of DejaVu Sans with --subset of a
# 2,000-character text into a one-page PDF, beside pyftsubset of the same
# font and text. Median of n runs (default 10): seconds, the ratio to
# pyftsubset, peak memory, and both subset sizes (ours: the FontFile2 stream
# of the output, decoded). Target: a ratio of 1.0 or less.
# Usage: bench/embed.sh [repetitions]   (QUARNTOOL overrides the tool's path)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${QUARNTOOL:-build/tools/quarntool}
runs=${1:-10}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# pyftsubset is fontTools' subsetter, run as Debian's python3 module.
for program in "$tool" /usr/bin/time /usr/bin/python3; do
    command -v "$program" >/dev/null || { echo "embed.sh: $program is missing" >&2; exit 1; }
done
[ -r "$font" ] || { echo "embed.sh: $font is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page and the text: 2,000 characters drawn from Latin, Greek and Cyrillic.
/usr/bin/python3 - "$work" <<'EOF'
import random, sys
import pikepdf
work = sys.argv[1]
p = pikepdf.new()
p.add_blank_page()
p.save(work + "/blank.pdf")
pool = [chr(c) for c in list(range(0x21, 0x7F)) + list(range(0xC0, 0x180)) + list(range(0x391, 0x3CA)) + list(range(0x410, 0x450))]
random.seed(35)
open(work + "/text.txt", "w", encoding="utf-8").write("".join(random.choice(pool) for _ in range(2000)))
EOF
text=$(cat "$work/text.txt")

measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}
median() {
    local times=() peak=0
    for ((i = 0; i < runs; i++)); do
        read -r seconds kb < <(measure "$@")
        times+=("$seconds")
        ((kb > peak)) && peak=$kb
    done
    printf '%s\n' "${times[@]}" | sort -g | awk -v peak="$peak" '{a[NR]=$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.3f %d\n", m, peak}'
}

read -r theirs theirPeak < <(median /usr/bin/python3 -m fontTools.subset "$font" --text-file="$work/text.txt" --output-file="$work/py.ttf")
read -r ours ourPeak < <(median "$tool" embed-font "$work/blank.pdf" "$work/out.pdf" "$font" --subset "$text")
ourSize=$(/usr/bin/python3 -c '
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
for _, f in p.pages[0].Resources.Font.items():
    d = f.DescendantFonts[0] if "/DescendantFonts" in f else f
    print(len(d.FontDescriptor.FontFile2.read_bytes()))
' "$work/out.pdf")
theirSize=$(stat -c %s "$work/py.ttf")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
printf '%-12s %8s %8s %10s %12s\n' run seconds ratio peak-kB subset-bytes
printf '%-12s %8s %8s %10s %12s\n' pyftsubset "$theirs" 1.00 "$theirPeak" "$theirSize"
printf '%-12s %8s %8s %10s %12s\n' embed-font "$ours" "$ratio" "$ourPeak" "$ourSize"
