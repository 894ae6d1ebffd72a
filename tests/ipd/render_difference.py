#!/usr/bin/python3
"""How far two renders of the same page lie apart, pixel by pixel.

    render_difference.py <a-image> <b-image> [--similarity]

Prints "size=<w>x<h> over25=<share> max=<channel difference>
hist=<d0>,<d1>,...": the share (0-1) of pixels whose largest channel
difference exceeds 25 % of full scale, the largest difference (0-255), and
how many pixels fall in each tenth of the difference range (0-25, 26-51, ...).
Images of different sizes print "size-mismatch" and exit 1.

With --similarity that line follows the line `similarity.py pair` prints for
the two images ("<a-width> <a-height> <b-width> <b-height> <S>"), so that one
run reads the images for both.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import similarity  # noqa: E402


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--similarity"):
        sys.exit(__doc__)
    a, b = similarity.load(argv[1]), similarity.load(argv[2])
    if len(argv) == 4:
        print("%d %d %d %d %.6f" % (a.shape[1], a.shape[0], b.shape[1], b.shape[0], similarity.similarity(a, b)))
    if a.shape[:2] != b.shape[:2]:
        print("size-mismatch %s %s" % (a.shape[:2] + (3,), b.shape[:2] + (3,)))
        return 1
    # Grey images have one channel, which stands for three equal ones.
    d = (np.maximum(a, b) - np.minimum(a, b)).max(axis=2)
    over = np.count_nonzero(d > 0.25 * 255) / d.size
    # The tenths of each possible difference, counted once a value.
    counts = np.bincount(d.ravel(), minlength=256)
    hist = np.histogram(np.arange(256), bins=10, range=(0, 255), weights=counts)[0]
    print("size=%dx%d over25=%.6f max=%d hist=%s" % (d.shape[1], d.shape[0], over, int(d.max()),
                                                     ",".join(str(int(h)) for h in hist)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
