// quarntool regions <pdf> <page> [--features 0xHEX] [--password P] (being built).
#include "tools/commands.h"

int cmdRegions(int /*argc*/, char** /*argv*/)
{
    static const ToolCommand self = {"regions", "<pdf> <page> [--features 0xHEX] [--password P]", cmdRegions};
    return toolUsage(self);
}
