// Stub: replaced by the work that builds it.
#include "tools/commands.h"

#include <cstdio>

int cmdThreadText(int, char**)
{
    std::fprintf(stderr, "quarntool: error 26: thread-text is not available yet\n");
    return 1;
}
