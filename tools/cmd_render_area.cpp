// Stub: replaced by the work that builds it.
#include "tools/commands.h"

#include <cstdio>

int cmdRenderArea(int, char**)
{
    std::fprintf(stderr, "quarntool: error 26: render-area is not available yet\n");
    return 1;
}
