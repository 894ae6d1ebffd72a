// quarntool resample <pdf> --out <out.pdf> [--colour <threshold>:<target>:<format>]
// [--grey ...] [--mono ...] [--to-grey] [--crop] [--quality <q>] [--password P]
//
// Lowers the resolution of every page's images per colour class and saves the
// result. A class without its option is left alone. --crop cuts each image
// down to what its clip shows. An image whose data cannot be decoded is left
// as it is and counted as ignored. Prints
// "resampled=<n> ignored=<n> masks=<n> indexed=<n> cmyk1=<n>".
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipserialise.h"
#include "runway2/olkdoc.h"
#include "runway2/olkdownsampleimg.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Splits the command line into resampling settings and leftover words, from which toolParsePdfArgs
// takes the input path and password. The work runs inside the toolWithPdf callback, which wraps
// the opened IPDoc in a layout document and resamples it page by page with one shared settings
// block and one shared statistics block. The document is serialised only after every page has
// succeeded, so a failing page leaves no new output. The layout objects live only inside that
// callback, and the summary line is printed once they are released.
const int kNever = 1 << 30; // a threshold no image passes

// "<threshold>:<target>:<format>" with format 0 to 3.
bool parseClass(const char* text, int32_t* threshold, int32_t* target, int32_t* format)
{
    // The extra %c catches trailing text: "300:150:2" converts 3 items and passes, "300:150:2x"
    // converts 4 and "300:150" only 2, so both fail. The caller's values are written only after
    // all checks pass.
    long t = 0, g = 0, f = 0;
    char tail = 0;
    if (std::sscanf(text, "%ld:%ld:%ld%c", &t, &g, &f, &tail) != 3 || t < 0 || t > 100000 || g < 0 || g > 100000
        || f < 0 || f > 3)
        return false;
    *threshold = static_cast<int32_t>(t);
    *target = static_cast<int32_t>(g);
    *format = static_cast<int32_t>(f);
    return true;
}

} // namespace

int cmdResample(int argc, char** argv)
{
    static const ToolCommand self = {"resample",
        "<pdf> --out <out.pdf> [--colour <threshold>:<target>:<format>] [--grey ...] [--mono ...] [--to-grey] "
        "[--crop] [--quality <q>] [--password P]",
        cmdResample};
    OLKResampleSettings settings {};
    // The block starts zeroed, so the thresholds must be raised here for absent options to have no
    // effect. 1 << 30 is far above the 100000 that parseClass accepts, so a given option always
    // lowers it.
    settings.colourThreshold = settings.greyThreshold = settings.monoThreshold = kNever;
    settings.colourQuality = settings.greyQuality = 75;
    const char* out = nullptr;
    std::vector<char*> rest;
    // Starts at 0 so that argv[0] lands first in rest, which keeps the shape of an argv. An option
    // that needs a value but comes last also falls through to rest.
    for (int i = 0; i < argc; i++) {
        bool more = i > 0 && i + 1 < argc;
        bool ok = true;
        if (more && std::strcmp(argv[i], "--out") == 0) {
            out = argv[++i];
        } else if (more && std::strcmp(argv[i], "--colour") == 0) {
            ok = parseClass(argv[++i], &settings.colourThreshold, &settings.colourTarget, &settings.colourFormat);
        } else if (more && std::strcmp(argv[i], "--grey") == 0) {
            ok = parseClass(argv[++i], &settings.greyThreshold, &settings.greyTarget, &settings.greyFormat);
        } else if (more && std::strcmp(argv[i], "--mono") == 0) {
            ok = parseClass(argv[++i], &settings.monoThreshold, &settings.monoTarget, &settings.monoFormat);
        } else if (more && std::strcmp(argv[i], "--quality") == 0) {
            // One value sets both qualities. A rejected number may be stored too, but the ok test
            // below returns before the settings are used.
            long q = 0;
            ok = toolParseNumber(argv[++i], &q) && q >= 1 && q <= 100;
            settings.colourQuality = settings.greyQuality = static_cast<int32_t>(q);
        } else if (i > 0 && std::strcmp(argv[i], "--to-grey") == 0) {
            settings.colourToGrey = 1;
        } else if (i > 0 && std::strcmp(argv[i], "--crop") == 0) {
            settings.cropToVisible = 1;
        } else {
            rest.push_back(argv[i]);
        }
        if (!ok)
            return toolUsage(self);
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!out || !toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    if (toolOutputClashes(out, {args[0]}))
        return 2;
    return toolWithPdf(args[0], password, [&](IPDoc* doc) {
        Runway* engine = runwayCreate(nullptr);
        OLKDoc* od = engine ? olkDocCreateFromIPDoc(engine, doc, 0) : nullptr;
        // A failed engine also leaves od null, so one test covers both failures; rc then skips the
        // pages and the save but still reaches the cleanup.
        int rc = od ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        int resampled = 0;
        OLKResampleStats stats {};
        for (int index = 0; !rc && index < ipDocGetPageCount(doc); index++) {
            OLKPage* page = olkDocGetPage(od, index);
            if (!page) {
                rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                break;
            }
            int count = 0;
            OLKRect changed {};
            // rc is tested by the loop condition, not here, so the page is freed even when its
            // resampling fails.
            rc = olkPageResampleImages(page, &settings, &count, &changed, &stats);
            resampled += count;
            olkPageFree(page);
        }
        if (!rc) {
            // Drops any error the page work left recorded although it returned success, so that an
            // error found afterwards belongs to the save.
            olkClearError();
            rc = ipDocSerialise(out, doc, 0, 0, 0, 0, nullptr, 0);
        }
        olkDocRelease(od);
        runwayFree(engine);
        if (rc)
            return toolCodedError();
        std::printf("resampled=%d ignored=%d masks=%d indexed=%d cmyk1=%d\n", resampled, stats.ignored,
            stats.masks, stats.indexed, stats.cmyk1);
        return 0;
    }, true);
}
