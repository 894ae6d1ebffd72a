// Stub: replaced by the work that builds it.
#include "tools/commands.h"

#include <cstdio>

int cmdPictures(int, char**)
{
    std::fprintf(stderr, "quarntool: error 26: pictures is not available yet\n");
    return 1;
}
