// quarntool fit-resolution <pdf> <page> <dpi> <colour>: the resolution at
// which the page's crop box fits the raster memory limit of page recognition
// (the dpi lowered by a fifth at a time), for colour 1 bitmap, 3 gray, 4 RGB,
// 5 CMYK. Pages are 0-based.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pagerender.h"

#include <cstdio>
#include <string>

int cmdFitResolution(int argc, char** argv)
{
    static const ToolCommand self = {"fit-resolution", "<pdf> <page> <dpi> <colour>", cmdFitResolution};
    long page = 0, dpi = 0, colour = 0;
    const char* password = nullptr;
    const char* words[4] = {};
    int n = 0;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--password" && i + 1 < argc)
            password = argv[++i];
        else if (n < 4)
            words[n++] = argv[i];
        else
            return toolUsage(self);
    }
    if (n != 4 || !toolParseNumber(words[1], &page) || page < 0 || page > 0x7FFFFFFFL
        || !toolParseNumber(words[2], &dpi) || dpi <= 0 || dpi > 1000000
        || !toolParseNumber(words[3], &colour))
        return toolUsage(self);
    auto fail = [](int code) { return toolAnalysisError(code); };
    return toolWithAnalysisDoc(
        words[0], password, nullptr, false,
        [&](OLKDoc* doc) -> int {
            if (page >= static_cast<long>(doc->pageCount))
                return fail(OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number specified"));
            OLKPage* p = olkDocGetPage(doc, static_cast<int>(page));
            if (!p)
                return fail(olkErrorOr(OLK_E_NO_SUCH_OBJECT));
            std::printf("%d\n", olkPageFitResolution(p, static_cast<int>(dpi), static_cast<int>(colour)));
            olkPageFree(p);
            return 0;
        },
        fail);
}
