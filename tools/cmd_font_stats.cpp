// quarntool font-stats <pdf> [--password P]
// The document's font statistics after every page is gathered and the
// statistics computed:
//   body=<s> min=<s> max=<s> chars=<n> words=<n>
//   font <name> <size> chars=<n> bold=<0|1> rank=<r> weight=<w> class=<1|2|3>   (ranking order)
//   leading <size> <ratio>                                                    (per size entry)
//   colour <RRGGBB>                                                           (per colour)
//   entity <id> <name>                                                        (the engine's table)
// Names are written as the font commands write PDF names (bytes outside
// 0x21-0x7E as #xx).
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipsettings.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstring>

namespace {

const ToolCommand kFontStatsCommand = {"font-stats", "<pdf> [--password P]", cmdFontStats};

int fontStatsFailure()
{
    int code = olkGetError();
    const char* message = olkGetErrorMessage();
    std::fprintf(
        stderr, "quarntool: error %d: %s\n", code, message && *message ? message : olkErrorCodeText(code));
    return 1;
}

int fontClassOfName(const DocStats* stats, const char* name)
{
    for (int i = 0; i < stats->nameCount; i++)
        if (std::strcmp(stats->names[i].name, name) == 0)
            return stats->names[i].fontClass;
    return FONT_CLASS_SANS;
}

void printFontStats(const OLKDoc* doc)
{
    const DocStats* s = doc->stats;
    std::printf("body=%.2f min=%.2f max=%.2f chars=%d words=%d\n", s->bodySize, s->minSize, s->maxSize,
        s->charCount, s->wordCount);
    for (int i = 0; i < s->entryCount; i++) {
        const FontStat* e = s->entries[i];
        std::printf("font %s %.2f chars=%d bold=%d rank=%d weight=%.4f class=%d\n",
            toolEscapeName(e->name).c_str(), e->size, e->chars, e->boldness ? 1 : 0, e->rank, e->weight,
            fontClassOfName(s, e->name));
    }
    for (int i = 0; i < s->sizeCount; i++)
        std::printf("leading %.2f %.1f\n", s->sizes[i].size, s->sizes[i].leading);
    for (int i = 0; i < s->colourCount; i++)
        std::printf("colour %06X\n", s->colours[i] & 0xFFFFFFu);
    const Runway* engine = doc->engine;
    for (int i = 0; i < engine->entityCount; i++)
        if (const Entity* entity = engine->entities[i])
            std::printf("entity %d %s\n", entity->id, toolEscapeName(entity->name).c_str());
}

} // namespace

int cmdFontStats(int argc, char** argv)
{
    const char* input = nullptr;
    const char* password = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc)
            password = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return toolUsage(kFontStatsCommand);
        else if (!input)
            input = argv[i];
        else
            return toolUsage(kFontStatsCommand);
    }
    if (!input)
        return toolUsage(kFontStatsCommand);
    if (ipdInit())
        return fontStatsFailure();
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreate(engine, input, 0) : nullptr;
    int rc = doc ? 0 : fontStatsFailure();
    if (!rc && olkDocAnalysePages(doc, 0, olkDocGetNumPages(doc) - 1, nullptr, 0))
        rc = fontStatsFailure();
    if (!rc)
        printFontStats(doc);
    olkDocFree(doc);
    runwayFree(engine);
    ipdTerm();
    return rc;
}
