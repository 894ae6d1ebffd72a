// Stub: replaced by the work that builds it.
#include "tools/commands.h"

#include <cstdio>

int cmdFitResolution(int, char**)
{
    std::fprintf(stderr, "quarntool: error 26: fit-resolution is not available yet\n");
    return 1;
}
