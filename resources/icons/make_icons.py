#!/usr/bin/python3
"""Draws the bookmark pane's tool-bar icons (16 x 16 PNG, RGBA) into this
folder: a bookmark ribbon with a mark for each command; and the main frame's
icons named by command id (<id>.png): the security pane's padlocks, the
navigation arrows, zoom, and the standard bar's file commands. Run it again
after changing a drawing; the PNGs are kept in the repository."""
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


def rect(image, left, top, right, bottom, colour, fill=None):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            edge = x in (left, right) or y in (top, bottom)
            if edge:
                put(image, x, y, colour)
            elif fill:
                put(image, x, y, fill)


def padlock(image, closed):
    body = GREEN if closed else (150, 150, 150, 255)
    rect(image, 3, 7, 12, 14, EDGE if closed else DARK, body)
    # The shackle: closed into the body, or swung up and open on the right.
    top, right = (2, 10) if closed else (1, 13)
    left = 5 if closed else 8
    for y in range(top, 7 if closed else 5):
        put(image, left, y, DARK)
        put(image, right, y, DARK)
    for x in range(left, right + 1):
        put(image, x, top, DARK)
    if not closed:
        for y in range(5, 7):
            put(image, left, y, DARK)


def triangle(image, tip_x, direction, colour, bar=False):
    """A solid arrow head pointing left (-1) or right (+1), with an optional
    bar at its tip (first and last page)."""
    for d in range(6):
        x = tip_x - direction * d
        for y in range(8 - d, 8 + d + 1):
            put(image, x, y, colour)
    if bar:
        for y in range(2, 15):
            put(image, tip_x + direction, y, colour)
            put(image, tip_x + 2 * direction, y, colour)


def curved_arrow(image, direction, colour):
    """Back (-1) and forward (+1): a shaft with an open head."""
    for x in range(3, 13):
        put(image, x, 8, colour)
        put(image, x, 9, colour)
    tip = 2 if direction < 0 else 13
    for d in range(4):
        put(image, tip - direction * d, 8 - d, colour)
        put(image, tip - direction * d, 9 + d, colour)


def lens(image, sign):
    magnifier(image, DARK)
    for x in range(9, 14):
        put(image, x, 10, DARK)
    if sign > 0:
        for y in range(8, 13):
            put(image, 11, y, DARK)


def page(image, fill=(255, 255, 255, 255)):
    rect(image, 3, 1, 12, 14, DARK, fill)
    for y in range(1, 5):
        put(image, 12 - (4 - y), y, (0, 0, 0, 0))


def folder_icon(image):
    rect(image, 1, 5, 14, 13, (150, 110, 20, 255), (230, 190, 80, 255))
    rect(image, 1, 3, 6, 5, (150, 110, 20, 255), (230, 190, 80, 255))


def disk(image):
    rect(image, 2, 2, 13, 13, EDGE, RIBBON)
    rect(image, 5, 2, 10, 6, DARK, (255, 255, 255, 255))
    rect(image, 4, 9, 11, 13, DARK, (220, 220, 220, 255))


def printer(image):
    rect(image, 4, 1, 11, 6, DARK, (255, 255, 255, 255))
    rect(image, 1, 6, 14, 11, DARK, (160, 160, 160, 255))
    rect(image, 4, 10, 11, 14, DARK, (255, 255, 255, 255))


FRAME_ICONS = {
    2886: lambda im: padlock(im, True),
    4679: lambda im: padlock(im, False),
    3397: lambda im: triangle(im, 4, -1, DARK, bar=True),
    3398: lambda im: triangle(im, 5, -1, DARK),
    3399: lambda im: triangle(im, 10, 1, DARK),
    3400: lambda im: triangle(im, 11, 1, DARK, bar=True),
    3401: lambda im: curved_arrow(im, -1, EDGE),
    3402: lambda im: curved_arrow(im, 1, EDGE),
    1677: lambda im: lens(im, -1),
    1679: lambda im: lens(im, 1),
    57600: lambda im: page(im),
    57601: folder_icon,
    57603: disk,
    57607: printer,
}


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
    for command, draw in FRAME_ICONS.items():
        image = blank()
        draw(image)
        write_png(os.path.join(folder, "%d.png" % command), image)


if __name__ == "__main__":
    main()
