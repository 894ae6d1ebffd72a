// quarntool tags <pdf> [--password P]: the structure tree as read at open (no
// page is read): "root-kids: N" (the length of the root's /K array, 1 for a
// single element, 0 when there is none), then the tag catalogue's type names
// in byte order, one per line.
#include "tools/commands.h"

#include "ipdoc.h"
#include "ipnametree.h"
#include "iptag.h"

#include <cstdio>
#include <cstdlib>

int cmdTags(int argc, char** argv)
{
    static const ToolCommand self = {"tags", "<pdf> [--password P]", cmdTags};
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [](IPDoc* doc) {
        std::printf("root-kids: %d\n", ipTagRootChildCount(doc));
        int count = 0;
        IPName** names = ipDocGetTagCatalogue(doc, &count);
        for (int i = 0; i < count; i++)
            std::printf("%s\n", ipNameGetStr(names[i]));
        std::free(names);
        return 0;
    });
}
