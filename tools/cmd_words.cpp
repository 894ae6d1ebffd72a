// quarntool words <pdf> [<page>] [--features 0xHEX] [--stats-only] [--password P] (being built).
#include "tools/commands.h"

int cmdWords(int /*argc*/, char** /*argv*/)
{
    static const ToolCommand self = {"words", "<pdf> [<page>] [--features 0xHEX] [--stats-only] [--password P]", cmdWords};
    return toolUsage(self);
}
