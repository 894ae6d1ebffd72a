#!/usr/bin/env bash
# The installed font list against fc-list: `quarntool font-list` (the
# system's font list as enumerator) and `quarntool font-list --folders` (the
# font folders walked), each cold (no font cache) and warm (its cache file
# there), beside `fc-list` with a private fontconfig cache, emptied for the
# cold runs. Median of n runs (default 10), the time ratio to fc-list and the
# peak memory of each. Target: a ratio of 1.0 or less, except the
# enumerator's cold run, which includes fontconfig's own cold build.
# Usage: bench/font_list.sh [repetitions]   (QUARNTOOL overrides the tool's path)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${QUARNTOOL:-build/tools/quarntool}
runs=${1:-10}
for program in "$tool" fc-list /usr/bin/time; do
    command -v "$program" >/dev/null || { echo "font_list.sh: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fontconfig's cache and ours live in the private folder.
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$work/fc"
# The system's configuration with its font folders and rules, but with the
# private cache folder as the only one.
{
    echo '<?xml version="1.0"?>'
    echo '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">'
    echo '<fontconfig>'
    sed -n 's|^\s*\(<dir[^>]*>.*</dir>\)\s*$|  \1|p' /etc/fonts/fonts.conf
    echo '  <include ignore_missing="yes">/etc/fonts/conf.d</include>'
    echo "  <cachedir>$work/fc</cachedir>"
    echo '</fontconfig>'
} > "$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"

# One timed run: seconds and peak kilobytes on standard output.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}
cold() { rm -rf "$work/fc"/* "$XDG_CACHE_HOME"; }
warm() { :; }
# Median seconds and peak memory of n runs of a command after a preparation.
median() {
    local prepare=$1; shift
    local times=() peak=0
    for ((i = 0; i < runs; i++)); do
        $prepare
        read -r seconds kb < <(measure "$@")
        times+=("$seconds")
        ((kb > peak)) && peak=$kb
    done
    printf '%s\n' "${times[@]}" | sort -g | awk -v peak="$peak" '{a[NR]=$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.3f %d\n", m, peak}'
}
printf '%-28s %8s %8s %10s\n' run seconds ratio peak-kB
for mode in cold warm; do
    [ "$mode" = warm ] && { fc-list >/dev/null; "$tool" font-list >/dev/null 2>&1; }
    read -r fc fcpeak < <(median $mode fc-list)
    printf '%-28s %8s %8s %10s\n' "fc-list $mode" "$fc" 1.00 "$fcpeak"
    for args in "" "--folders"; do
        read -r ours peak < <(median $mode "$tool" font-list $args)
        ratio=$(awk -v a="$ours" -v b="$fc" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
        printf '%-28s %8s %8s %10s\n' "font-list $args $mode" "$ours" "$ratio" "$peak"
    done
done
