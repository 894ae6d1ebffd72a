#!/usr/bin/env bash
# Glyphs side by side: `quarntool glyph <pdf> <font> all --size 32` for every
# font of a file with an embedded program fontTools reads, against one
# python3 process per font that computes the same glyphs' bounds with
# fontTools and renders them with python3-freetype (tests/ipd/glyphs.py
# --font N), on every PDF of the sample corpus with such a font. Target: a
# median time ratio of 0.2 or less.
# Usage: bench/glyphs.sh [repetitions]   (QUARNTOOL overrides the tool's path)
name=glyphs.sh
source "$(dirname "$0")/lib/side_by_side.bash"
peer=fonttools
peer_programs="/usr/bin/python3"
fonts_of() { /usr/bin/python3 tests/ipd/glyphs.py "$1" "$2" --fonts 2>/dev/null; }
wanted() { [ -n "$(fonts_of "$1" "$2")" ]; }
ours()
{
    cmd=(bash -c 'tool=$1 pdf=$2 pw=$3; shift 3; for f in "$@"; do "$tool" glyph "$pdf" "$f" all --size 32 --password "$pw" >/dev/null || exit 1; done' \
        _ "$tool" "$1" "$2" $(fonts_of "$1" "$2"))
}
theirs()
{
    cmd=(bash -c 'pdf=$1 pw=$2; shift 2; for f in "$@"; do /usr/bin/python3 tests/ipd/glyphs.py "$pdf" "$pw" --font "$f" >/dev/null || exit 1; done' \
        _ "$1" "$2" $(fonts_of "$1" "$2"))
}
side_by_side "${1:-1}"
