// quarntool layout <pdf> [<page>] [--features 0xHEX] [--text] [--raw] [--password P]
// The analysed galleys of each page, their paragraphs and lines.
#include "tools/commands.h"

int cmdLayout(int argc, char** argv)
{
    static const ToolCommand self = {
        "layout", "<pdf> [<page>] [--features 0xHEX] [--text] [--raw] [--password P]", cmdLayout};
    (void)argc;
    (void)argv;
    return toolUsage(self);
}
