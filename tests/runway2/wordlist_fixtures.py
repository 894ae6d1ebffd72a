#!/usr/bin/python3
"""Hyphenation word lists as the program stores them: sorted words, one a
line, scrambled.

Usage: wordlist_fixtures.py <out> [--no-marker] [--crlf] <word>...

The words are sorted in byte order and written one a line ("\\n", or "\\r\\n"
with --crlf), behind the marker "<:ORLEC ENCRYPTED:>" unless --no-marker
is given. Scrambling is the inverse of the reader's: every byte after the
marker but the last becomes (~byte - index) mod 256, the index counted from
the first byte after the marker; the last byte is stored as it is.
"""
import sys

MARKER = b"<:ORLEC ENCRYPTED:>"


def scramble(text, marker=True):
    data = bytearray(text)
    for i in range(len(data) - 1):
        data[i] = (~data[i] - i) & 0xFF
    return (MARKER if marker else b"") + bytes(data)


def word_list_bytes(words, marker=True, crlf=False):
    end = b"\r\n" if crlf else b"\n"
    ordered = sorted(set(w.encode("latin-1") for w in words))
    return scramble(b"".join(w + end for w in ordered), marker)


def write_word_list(path, words, marker=True, crlf=False):
    with open(path, "wb") as out:
        out.write(word_list_bytes(words, marker, crlf))


def main(argv):
    args = argv[1:]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    out = args.pop(0)
    marker = "--no-marker" not in args
    crlf = "--crlf" in args
    words = [a for a in args if a not in ("--no-marker", "--crlf")]
    write_word_list(out, words, marker, crlf)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
