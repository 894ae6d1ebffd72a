// quarntool range "<text>" <page-count>: the 0-based pages of a page range in a
// document of that many pages, on one line separated by spaces.
#include "tools/commands.h"

#include "global/files/range.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int cmdRange(int argc, char** argv)
{
    static const ToolCommand self = {"range", "\"<text>\" <page-count>", cmdRange};
    if (argc != 3)
        return toolUsage(self);
    char* end = nullptr;
    long pageCount = std::strtol(argv[2], &end, 10);
    if (!*argv[2] || *end || pageCount < 0 || pageCount > 1000000)
        return toolUsage(self);
    OLKRange range;
    if (olkRangeParse(&range, argv[1]) != 0)
        return toolLibraryError();
    std::string line;
    for (int page = 0; page < pageCount; ++page) {
        if (!olkRangeContains(page, static_cast<int>(pageCount), &range))
            continue;
        if (!line.empty())
            line += ' ';
        line += std::to_string(page);
    }
    std::printf("%s\n", line.c_str());
    return 0;
}
