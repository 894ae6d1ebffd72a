// quarntool colours <pdf> [--password P] [--bases]
// Lists the document's colour array in id order, one colour a line:
// "<id>\t<family>\t<c1> <c2>...\ttext=<0|1>" (family 1 gray, 2 RGB, 3 CMYK
// ...; components 0-1; text=1 when some text uses the colour). With --bases a
// colour with a base colour (Separation, DeviceN, Indexed, ICCBased) goes on
// with one "\tbase=<family>:<c1> <c2>..." per colour down its base chain,
// holding the components the colour maps to there.
#include "tools/commands.h"

#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "ipdoc.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

int cmdColours(int argc, char** argv)
{
    static const ToolCommand self = {"colours", "<pdf> [--password P] [--bases]", cmdColours};
    const char* args[1] = {};
    const char* password = nullptr;
    bool withBases = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--bases") == 0)
            withBases = true;
        else
            rest.push_back(argv[i]);
    }
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [withBases](IPDoc* doc) {
        int count = 0;
        IPColourEntry* entries = ipDocGetColourArray(doc, &count);
        std::vector<IPColourEntry> sorted(entries, entries + count);
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const IPColourEntry& a, const IPColourEntry& b) { return a.id < b.id; });
        auto components = [](const IPColour* c) {
            std::string out;
            for (int i = 0; i < c->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
                out += std::string(i ? " " : "") + olkFloatToStr(c->components[i]);
            return out;
        };
        for (const IPColourEntry& e : sorted) {
            std::string bases;
            for (const IPColour* b = withBases ? e.colour->base : nullptr; b; b = b->base)
                bases += "\tbase=" + std::to_string(b->family) + ":" + components(b);
            std::printf("%d\t%d\t%s\ttext=%d%s\n", e.id, e.colour->family, components(e.colour).c_str(),
                e.usedByText, bases.c_str());
        }
        return 0;
    });
}
