#!/usr/bin/python3
"""Draws the bookmark pane's tool-bar icons (16 x 16 PNG, RGBA) into this
folder: a bookmark ribbon with a mark for each command. Run it again after
changing a drawing; the PNGs are kept in the repository."""
import os
import struct
import sys
import zlib

SIZE = 16
RIBBON = (40, 90, 180, 255)
EDGE = (20, 50, 120, 255)
GREEN = (30, 150, 50, 255)
RED = (200, 30, 30, 255)
DARK = (40, 40, 40, 255)


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def put(image, x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        image[y][x] = colour


def ribbon(image, left=2, right=9, top=1, bottom=14):
    """A bookmark: a strip with a notch cut into its bottom."""
    middle = (left + right) // 2
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            notch = y > bottom - 3 and abs(x - middle) < (y - (bottom - 3))
            if notch:
                continue
            edge = x in (left, right) or y == top
            put(image, x, y, EDGE if edge else RIBBON)


def plus(image, cx, cy, colour):
    for d in range(-2, 3):
        for w in (0, 1):
            put(image, cx + d, cy + w, colour)
            put(image, cx + w, cy + d, colour)


def cross(image, cx, cy, colour):
    for d in range(-2, 3):
        put(image, cx + d, cy + d, colour)
        put(image, cx + d + 1, cy + d, colour)
        put(image, cx + d, cy - d, colour)
        put(image, cx + d + 1, cy - d, colour)


def lines(image, colour):
    for y in (9, 11, 13):
        for x in range(9, 15):
            put(image, x, y, colour)


def letter_f(image, colour):
    for y in range(8, 15):
        put(image, 10, y, colour)
        put(image, 11, y, colour)
    for x in range(10, 15):
        put(image, x, 8, colour)
    for x in range(10, 14):
        put(image, x, 11, colour)


def magnifier(image, colour):
    cx, cy, r = 11, 10, 3
    for y in range(SIZE):
        for x in range(SIZE):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if r * r - 3 <= d <= r * r + 3:
                put(image, x, y, colour)
    for d in range(3):
        put(image, cx - 3 - d, cy + 3 + d, colour)
        put(image, cx - 2 - d, cy + 3 + d, colour)


def write_png(path, image):
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in image)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    icons = {
        "bookmark-new": lambda im: plus(im, 12, 11, GREEN),
        "bookmark-delete": lambda im: cross(im, 11, 11, RED),
        "bookmark-auto": lambda im: lines(im, DARK),
        "bookmark-font-filter": lambda im: letter_f(im, DARK),
        "bookmark-find-replace": lambda im: magnifier(im, DARK),
    }
    for name, mark in icons.items():
        image = blank()
        ribbon(image)
        mark(image)
        write_png(os.path.join(folder, name + ".png"), image)


if __name__ == "__main__":
    main()
