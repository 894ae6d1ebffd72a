// quarntool font-stats <pdf> [--password P] (being built).
#include "tools/commands.h"

int cmdFontStats(int /*argc*/, char** /*argv*/)
{
    static const ToolCommand self = {"font-stats", "<pdf> [--password P]", cmdFontStats};
    return toolUsage(self);
}
