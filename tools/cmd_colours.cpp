// quarntool colours <pdf> [--password P]
// Lists the document's colour array in id order, one colour a line:
// "<id>\t<family>\t<c1> <c2>...\ttext=<0|1>" (family 1 gray, 2 RGB, 3 CMYK
// ...; components 0-1; text=1 when some text uses the colour).
#include "tools/commands.h"

#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "ipdoc.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int cmdColours(int argc, char** argv)
{
    static const ToolCommand self = {"colours", "<pdf> [--password P]", cmdColours};
    const char* args[1] = {};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [](IPDoc* doc) {
        int count = 0;
        IPColourEntry* entries = ipDocGetColourArray(doc, &count);
        std::vector<IPColourEntry> sorted(entries, entries + count);
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const IPColourEntry& a, const IPColourEntry& b) { return a.id < b.id; });
        for (const IPColourEntry& e : sorted) {
            std::string components;
            for (int i = 0; i < e.colour->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
                components += std::string(i ? " " : "") + olkFloatToStr(e.colour->components[i]);
            std::printf("%d\t%d\t%s\ttext=%d\n", e.id, e.colour->family, components.c_str(), e.usedByText);
        }
        return 0;
    });
}
