// Stub: replaced by the work that builds it.
#include "tools/commands.h"

#include <cstdio>

int cmdBookmarks(int, char**)
{
    std::fprintf(stderr, "quarntool: error 26: bookmarks is not available yet\n");
    return 1;
}
