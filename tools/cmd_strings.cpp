// quarntool strings <utf8-text>: the text after a round trip through istr, and
// its length in 16-bit units.
#include "tools/commands.h"

#include "global/text/istr.h"

#include <cstdio>
#include <cstdlib>

int cmdStrings(int argc, char** argv)
{
    static const ToolCommand self = {"strings", "<utf8-text>", cmdStrings};
    if (argc != 2)
        return toolUsage(self);
    IChar* text = utf8toistrAlloc(argv[1]);
    if (!text)
        return toolLibraryError();
    char* back = istrtoUTF8Alloc(text);
    if (!back) {
        std::free(text);
        return toolLibraryError();
    }
    std::printf("%s\nlength: %zu\n", back, istrlen(text));
    std::free(back);
    std::free(text);
    return 0;
}
