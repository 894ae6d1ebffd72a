// Blend modes of the row writers. Every mode blends as Normal until the
// compositing of blend modes is built.
#include "rip/ripprivate.h"

float ripBlend(int mode, int flags, float source, float backdrop, float a)
{
    (void)mode;
    (void)flags;
    return (1 - a) * backdrop + a * source;
}
