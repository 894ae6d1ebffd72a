#!/usr/bin/python3
"""How far two renders of the same page lie apart, pixel by pixel.

    render_difference.py <a-image> <b-image>

Prints "size=<w>x<h> over25=<share> max=<channel difference>
hist=<d0>,<d1>,...": the share (0-1) of pixels whose largest channel
difference exceeds 25 % of full scale, the largest difference (0-255), and
how many pixels fall in each tenth of the difference range (0-25, 26-51, ...).
Images of different sizes print "size-mismatch" and exit 1.
"""
import sys

import numpy as np
from PIL import Image

a = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int16)
b = np.asarray(Image.open(sys.argv[2]).convert("RGB"), dtype=np.int16)
if a.shape != b.shape:
    print("size-mismatch %s %s" % (a.shape, b.shape))
    sys.exit(1)
d = np.abs(a - b).max(axis=2)
over = float((d > 0.25 * 255).sum()) / d.size
hist = np.histogram(d, bins=10, range=(0, 255))[0]
print("size=%dx%d over25=%.6f max=%d hist=%s" % (d.shape[1], d.shape[0], over, int(d.max()),
                                                 ",".join(str(int(h)) for h in hist)))
