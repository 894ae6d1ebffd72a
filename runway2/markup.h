// Output markup: the strings written before, at the start of, at the end of
// and after an item of output.
#pragma once
#include "global/core/olktypes.h"

struct Markup {
    IChar* prefix;
    IChar* start;
    IChar* end;
    IChar* suffix;
    int forceOutput;
    int nesting;
};

