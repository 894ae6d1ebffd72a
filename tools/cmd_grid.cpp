// quarntool grid <pdf> <page> [--area <l> <b> <r> <t>] [--password P]
//
// The gridded text of a page (0-based), UTF-8 on standard output: every
// analysed line of the page's crop box, or of the area (a page-space
// rectangle, mapped through the page's rotation like the page itself), on a
// grid of character cells, so that text standing in columns on the page
// stays in columns and vertical gaps become blank lines. The style is plain:
// no section markup, the plain output map.
//
// A failure goes to stderr as "quarntool: error <code>: <message>" (exit 1);
// bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "runway2/gridtext.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A finite decimal number that is the whole text.
bool gridParseCoordinate(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || !end || *end || !std::isfinite(v) || std::fabs(v) > 1e7)
        return false;
    *out = static_cast<float>(v);
    return true;
}

int gridPage(OLKDoc* doc, long index, const float* area)
{
    OLKPage* page = olkDocGetPage(doc, static_cast<int>(index));
    if (!page)
        return toolAnalysisError(olkErrorOr(OLK_E_NO_SUCH_OBJECT));
    OLKStyle* style = olkStyleCreate(doc->engine);
    OutputMap* map = style ? olkOutputMapCreatePlain() : nullptr;
    int rc = map ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IChar* text = nullptr;
    int length = 0;
    if (!rc) {
        olkStyleSetOutputMap(style, map);
        OLKZoneRect zone {};
        if (area) {
            OLKRect rect {area[3], area[0], area[1], area[2]};
            olkRectToZoneRect(&zone, &rect);
            olkPageTransformRect(page, &zone);
        }
        olkClearError();
        text = olkPageGriddedText(page, style, area ? &zone : nullptr, &length);
        if (!text)
            rc = olkErrorOr(OLK_E_NOT_AVAILABLE);
    }
    if (!rc)
        rc = toolWriteOutputText(text, length);
    std::free(text);
    if (doc->engine)
        runwaySetCurrentStyle(doc->engine, nullptr);
    olkStyleFree(style);
    olkOutputMapFree(map);
    olkPageFree(page);
    return rc ? toolAnalysisError(rc) : 0;
}

} // namespace

int cmdGrid(int argc, char** argv)
{
    static const ToolCommand self = {"grid", "<pdf> <page> [--area <l> <b> <r> <t>] [--password P]", cmdGrid};
    const char* pdf = nullptr;
    const char* pageText = nullptr;
    const char* password = nullptr;
    float area[4] = {0, 0, 0, 0};
    bool haveArea = false;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--area") == 0) {
            if (haveArea || i + 4 >= argc)
                return toolUsage(self);
            for (int k = 0; k < 4; k++)
                if (!gridParseCoordinate(argv[i + 1 + k], &area[k]))
                    return toolUsage(self);
            i += 4;
            haveArea = true;
        } else if (std::strcmp(word, "--password") == 0) {
            if (password || i + 1 >= argc)
                return toolUsage(self);
            password = argv[++i];
        } else if (std::strncmp(word, "--", 2) == 0) {
            return toolUsage(self);
        } else if (!pdf) {
            pdf = word;
        } else if (!pageText) {
            pageText = word;
        } else {
            return toolUsage(self);
        }
    }
    long index = -1;
    if (!pdf || !pageText || !toolParseNumber(pageText, &index) || index < 0 || index > 0x7FFFFFFFL)
        return toolUsage(self);
    if (haveArea && (area[0] >= area[2] || area[1] >= area[3]))
        return toolUsage(self);
    return toolWithAnalysisDoc(
        pdf, password, nullptr, false,
        [&](OLKDoc* doc) { return gridPage(doc, index, haveArea ? area : nullptr); },
        [](int code) { return toolAnalysisError(code); });
}
