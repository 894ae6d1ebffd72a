#!/usr/bin/env bash
# Start-up: from exec to the main window mapped (xdotool waits for a visible
# window of the process) and the resident memory at that moment, median of
# the runs, for quarn (the release build) and, when installed, mupdf-x11 on
# the same file. Each run starts with fresh settings folders after one
# warm-up run, so no first-start work is timed. Without a display it runs
# itself again under xvfb-run.
# Usage: bench/startup.sh [runs]   (QUARN overrides the program's path)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a bash "$0" "$@"
fi
quarn=${QUARN:-build/bin/quarn}
[ -x "$quarn" ] || { cmake --preset default >/dev/null && cmake --build build --target quarn; }
file=$PWD/resources/welcome-en.pdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints "<ms> <kB>".
measure() {
  local start end pid rss
  start=$(date +%s%N)
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=xcb \
    "$@" >/dev/null 2>&1 &
  pid=$!
  if ! timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "startup.sh: no window from $1" >&2
    return 1
  fi
  end=$(date +%s%N)
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $rss"
}

# The median of sorted numbers, one a line.
mid() { awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median of the runs of one program: "<ms> <MB>".
median() {
  local results=() i
  measure "$@" >/dev/null || return 1 # warm-up: caches, first-start files
  for ((i = 0; i < runs; i++)); do
    results+=("$(measure "$@")") || return 1
  done
  local ms kb
  ms=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | sort -n | mid)
  kb=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | sort -n | mid)
  awk -v ms="$ms" -v kb="$kb" 'BEGIN { printf "%d %.1f\n", ms, kb / 1024 }'
}

read -r ours_ms ours_mb < <(median "$quarn" "$file")
time_line="startup median: quarn $ours_ms ms"
memory_line="resident memory median: quarn $ours_mb MB"
if command -v mupdf-x11 >/dev/null; then
  if read -r peer_ms peer_mb < <(median mupdf-x11 "$file"); then
    time_line+=", mupdf-x11 $peer_ms ms"
    memory_line+=", mupdf-x11 $peer_mb MB"
  fi
fi
echo "$time_line"
echo "$memory_line"
