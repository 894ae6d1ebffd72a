// quarntool runway <pdf> [--features 0xHEX] [--limits <prefs.cfg>]
// [--password P]: the document as the layout layer opens it. The first line
// gives the page count, the feature words and the rule flags; then the 15
// LIMITS in their table order ('*' after a value the preferences set); then a
// line per page: rotation code, the QuadSpace size, the crop box turned into
// the displayed orientation and the unturned media box.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens a PDF through the layout engine and prints the engine's limits and the page geometry it
// arrives at. Order matters: the library is initialised first, preference limits go into the
// engine before the document is opened, and preference features are merged into the document
// afterwards. Each step runs only while rc is zero, so a failure after initialisation reaches one
// shared cleanup. This helper turns the recorded library error into a stderr message and exit
// status 1, so it must run before that cleanup.
int runwayFailure()
{
    int code = olkGetError();
    std::fprintf(stderr, "quarntool: error %d: %s\n", code, olkGetErrorMessage());
    return 1;
}

// Joins the edges in the order left, bottom, right, top. Each converted number is copied into the
// string before the next conversion.
std::string boxText(const OLKRect& r)
{
    std::string text = olkFloatToStr(r.left);
    for (float v : {r.bottom, r.right, r.top})
        text += std::string(" ") + olkFloatToStr(v);
    return text;
}

// Borrows engine and doc; the caller frees them. A page that cannot be opened ends the listing
// with status 1, after the earlier lines have already been printed.
int printDocument(Runway* engine, OLKDoc* doc)
{
    std::printf("pages=%d features=0x%x xfeatures=0x%x ruleflags=%d\n", olkDocGetNumPages(doc), doc->features,
        doc->xFeatures, doc->ruleFlags);
    int count = 0;
    // Each key carries its own slot, which indexes both the value and the loaded flag, so the
    // printed order need not match the slot order.
    const RunwayLimitKey* keys = runwayLimitKeys(&count);
    for (int i = 0; i < count; i++)
        std::printf("limit %s=%d%s\n", keys[i].key, runwayGetLimit(engine, keys[i].slot),
            engine->limitLoaded[keys[i].slot] ? "*" : "");
    for (int i = 0; i < olkDocGetNumPages(doc); i++) {
        OLKPage* page = olkDocGetPage(doc, i);
        if (!page)
            return runwayFailure();
        const IPPageRotation* quad = olkPageGetQuadSpace(page);
        std::string width = olkFloatToStr(quad->width);
        std::printf("page %d rot=%d quad=%sx%s crop=%s media=%s\n", i, olkPageGetRotation(page),
            width.c_str(), olkFloatToStr(quad->height), boxText(page->cropBox).c_str(),
            boxText(page->mediaBox).c_str());
        // Freed last, since the boxes printed above are read from the page itself.
        olkPageFree(page);
    }
    return 0;
}

} // namespace

int cmdRunway(int argc, char** argv)
{
    static const ToolCommand self
        = {"runway", "<pdf> [--features 0xHEX] [--limits <prefs.cfg>] [--password P]", cmdRunway};
    const char* limitsPath = nullptr;
    uint32_t features = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--features") == 0 && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            // Base 16 takes the prefix or leaves it out: "0x1F" and "1F" both give 31. errno is
            // cleared first because strtoul sets it on overflow but never resets it. The tests
            // then reject empty text, trailing characters and, where long has 64 bits, values
            // beyond 32 bits.
            unsigned long value = std::strtoul(argv[++i], &end, 16);
            if (errno || !end || *end || end == argv[i] || value > 0xFFFFFFFFul)
                return toolUsage(self);
            features = static_cast<uint32_t>(value);
        } else if (i > 0 && std::strcmp(argv[i], "--limits") == 0 && i + 1 < argc) {
            limitsPath = argv[++i];
        } else if (i > 0
            && (std::strcmp(argv[i], "--features") == 0 || std::strcmp(argv[i], "--limits") == 0)) {
            // A known option without a value is refused here instead of being passed on in rest.
            return toolUsage(self);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    if (ipdInit())
        return runwayFailure();
    // Set before the document is opened, because olkDocCreate takes no password argument.
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    Prefs* prefs = nullptr;
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = nullptr;
    int rc = engine ? 0 : 1;
    if (!rc && limitsPath) {
        if (olkPrefsLoad(&prefs, limitsPath, nullptr, nullptr))
            rc = 1;
        else
            runwayLoadLimits(engine, prefs);
    }
    if (!rc) {
        doc = olkDocCreate(engine, args[0], features);
        rc = doc ? 0 : 1;
    }
    if (!rc && prefs) {
        // The preferences' feature sections apply on top of --features.
        uint32_t f = doc->features, x = doc->xFeatures;
        // f and x start as the document's current words and are updated in place, then handed back
        // together.
        olkDocReadFeatures(prefs, &f);
        olkDocReadXFeatures(prefs, &x);
        olkDocSetFeatures(doc, f, x);
    }
    // Reports or prints while everything is still alive; the releases below then run from the
    // document back to the library.
    rc = rc ? runwayFailure() : printDocument(engine, doc);
    olkDocFree(doc);
    olkPrefsFree(prefs);
    runwayFree(engine);
    ipdTerm();
    return rc;
}
