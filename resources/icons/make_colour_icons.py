#!/usr/bin/python3
"""Draws the colour controls' small pictures as PNG files beside this script:
4005 a large question mark (32 x 32), 4006 a small one (8 x 10), both for a
colour that is not given, and 4009 the swap arrows (10 x 10) of the
fill-and-line preview. Run it again after changing a picture."""
import os
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
INK = (0, 0, 128, 255)
CLEAR = (0, 0, 0, 0)

# Pixel art: '#' ink, '.' clear.
SMALL_QUESTION = [
    "..####..",
    ".##..##.",
    ".##..##.",
    ".....##.",
    "....##..",
    "...##...",
    "...##...",
    "........",
    "...##...",
    "...##...",
]

SWAP = [
    ".####.....",
    "#....#....",
    "#.........",
    "#....#....",
    "#...###...",
    "#..#####..",
    ".....#....",
    ".....#....",
    "......###.",
    "..........",
]


def from_art(rows, scale=1, size=None):
    w = len(rows[0]) * scale
    h = len(rows) * scale
    image = Image.new("RGBA", size or (w, h), CLEAR)
    ox = (image.width - w) // 2
    oy = (image.height - h) // 2
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "#":
                for dy in range(scale):
                    for dx in range(scale):
                        image.putpixel((ox + x * scale + dx, oy + y * scale + dy), INK)
    return image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    from_art(SMALL_QUESTION, 3, (32, 32)).save(os.path.join(out, "4005.png"))
    from_art(SMALL_QUESTION).save(os.path.join(out, "4006.png"))
    from_art(SWAP).save(os.path.join(out, "4009.png"))


if __name__ == "__main__":
    main()
