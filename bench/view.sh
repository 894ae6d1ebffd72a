#!/usr/bin/env bash
# The page view against the renderer alone, over the sample corpus (encrypted
# files with the manifest's user password), in-process on the offscreen
# platform by quarn_view_bench (a fresh document each time, best of the
# repetitions):
#   - the renderer drawing page 0's visible area vs the view's first paint
#     (the open's end to every pixel under that area drawn);
#   - scrolling by thirds of the window every 16 ms: the GUI thread's frame
#     times, and each exposed area's completion (every pixel under it drawn
#     at the view's scale, tiles may be drawn in parts; counted to the end of
#     the scroll's frame at least) vs the renderer's time for it; also
#     printed, how many areas were drawn before the scroll showed them and
#     the ratio without the frame's own time;
#   - the cancel latency (a zoom change while a tile draws, to the worker
#     leaving the renderer), the GUI thread's waits for the document gate,
#     the tile store's peak memory.
# A peer viewer (mupdf-x11 or qpdfview) is timed too when it, Xvfb and
# xdotool are installed: its start to the window showing page 0.
#
# Printed: per file the first-paint figures, the targets met or not, and six
# closing lines:
#     first paint median ratio (view/renderer, pages of 50 ms or more): <r>
#     first paint median overhead (faster pages): <ms> ms
#     exposed area median ratio (view/renderer): <r>
#     scroll frame p95: <ms> ms, max: <ms> ms
#     cancel latency p95: <ms> ms, gate wait p95: <ms> ms, max: <ms> ms
#     tile memory peak: <MB> MB (budget 256 MB)
# Usage: bench/view.sh [repetitions] [limit]   (limit: the first N files)
# QUARN_VIEW_BENCH overrides the bench program (default: the RelWithDebInfo
# tree's, built when missing); QUARN_VIEW_FIGURES=<file> keeps the program's
# figures (one line per figure and file) there.
name=view.sh
source "$(dirname "$0")/lib/side_by_side.bash"
reps=${1:-3}
limit=${2:-0}
bench=${QUARN_VIEW_BENCH:-build/bench/quarn_view_bench}
if [ -z "${QUARN_VIEW_BENCH:-}" ]; then
  nice cmake --build build --target quarn_view_bench -j2 >&2 || { echo "$name: cannot build $bench" >&2; exit 1; }
fi
[ -x "$bench" ] || { echo "$name: $bench is not built" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "$name: no corpus at $corpus" >&2; exit 1; }

gui_scratch

driver_corpus_files "$limit"
for i in "${!files[@]}"; do printf '%s\t%s\n' "${files[$i]}" "${users[$i]}"; done > "$work/list"
"$bench" "$work/list" "$reps" > "$work/figures.tsv" 2>"$work/errors" || {
  echo "$name: quarn_view_bench failed: $(tail -n 3 "$work/errors")" >&2
}

# The peer: its start to its window, on an X server of its own.
peer=
for p in mupdf-x11 qpdfview; do command -v "$p" >/dev/null && { peer=$p; break; }; done
if [ -n "$peer" ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb :97 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  for i in "${!files[@]}"; do
    [ -n "${users[$i]}" ] && continue
    for ((r = 0; r < reps; r++)); do
      start=${EPOCHREALTIME/./}
      DISPLAY=:97 "$peer" "${files[$i]}" >/dev/null 2>&1 &
      pid=$!
      DISPLAY=:97 timeout 60 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 && \
        printf 'peer\t%s\t%.3f\n' "${files[$i]}" "$(((${EPOCHREALTIME/./} - start)))e-3" >> "$work/figures.tsv"
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    done
  done
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  peer_note="peer $peer timed (start to its window)"
else
  peer_note="no peer viewer (mupdf-x11 or qpdfview with Xvfb and xdotool): only our figures"
fi

if [ -n "${QUARN_VIEW_FIGURES:-}" ]; then cp "$work/figures.tsv" "$QUARN_VIEW_FIGURES"; fi

/usr/bin/python3 - "$work/figures.tsv" "$peer_note" <<'PY'
import statistics
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
BUDGET = 256


def values(figure):
    return [[float(v) for v in r[2:]] for r in rows if r[0] == figure]


def p95(xs):
    if not xs:
        return float("nan")
    xs = sorted(xs)
    return xs[min(len(xs) - 1, max(0, int(round(0.95 * len(xs) + 0.5)) - 1))]


def median(xs):
    return statistics.median(xs) if xs else float("nan")


first = [(r[1], float(r[2]), float(r[3])) for r in rows if r[0] == "first"]
for name, view, renderer in first:
    print("%-60s view %8.1f ms  renderer %8.1f ms" % (name.rsplit("/", 1)[-1][:60], view, renderer))
peers = values("peer")
print(sys.argv[2] + ("; peer median %.1f ms" % median([v[0] for v in peers]) if peers else ""))
heavy = [v / r for _, v, r in first if r >= 50]
overhead = [v - r for _, v, r in first if r < 50]
exposed = [v[0] / v[1] for v in values("exposed") if v[1] > 0]
unframed = [v[2] / v[1] for v in values("exposed") if v[1] > 0 and len(v) > 2]
early = sum(1 for v in values("exposed") if len(v) > 3 and v[3] > 0)
frames = [x for v in values("frame") for x in v]
cancels = [x for v in values("cancel") for x in v]
gates = [x for v in values("gate") for x in v]
peak = max([v[0] for v in values("peak")] or [0]) / (1024 * 1024)
figures = {
    "first": median(heavy), "overhead": median(overhead), "exposed": median(exposed),
    "frame": p95(frames), "frame_max": max(frames or [float("nan")]),
    "cancel": p95(cancels), "gate": p95(gates), "gate_max": max(gates or [float("nan")]), "peak": peak,
}
targets = [
    ("first paint ratio <= 1.25", figures["first"], 1.25),
    ("first paint overhead <= 30 ms", figures["overhead"], 30),
    ("exposed area ratio <= 1.5", figures["exposed"], 1.5),
    ("scroll frame p95 <= 16 ms", figures["frame"], 16),
    ("cancel latency p95 <= 50 ms", figures["cancel"], 50),
    ("tile memory <= budget + 16 MB", figures["peak"], BUDGET + 16),
]
print("files %d, heavy pages %d, exposed areas %d, frames %d, cancels %d, gate waits %d" % (
    len(first), len(heavy), len(exposed), len(frames), len(cancels), len(gates)))
if unframed:
    print("exposed areas drawn before shown: %d of %d; median ratio without the frame: %.2f" % (
        early, len(unframed), median(unframed)))
for text, value, limit in targets:
    state = "no figure" if value != value else ("met" if value <= limit else "NOT met")
    print("target %-32s %s" % (text, state))
print("first paint median ratio (view/renderer, pages of 50 ms or more): %.2f" % figures["first"])
print("first paint median overhead (faster pages): %.1f ms" % figures["overhead"])
print("exposed area median ratio (view/renderer): %.2f" % figures["exposed"])
print("scroll frame p95: %.1f ms, max: %.1f ms" % (figures["frame"], figures["frame_max"]))
print("cancel latency p95: %.1f ms, gate wait p95: %.1f ms, max: %.1f ms" % (
    figures["cancel"], figures["gate"], figures["gate_max"]))
print("tile memory peak: %.1f MB (budget %d MB)" % (figures["peak"], BUDGET))
PY
