// quarntool bookmarks <pdf> --style <style.cfg> [--synthetic] [--auto <out.pdf> [--first <page>]]
//     [--password P]
//
// Writes the document's bookmarks as the style's bookmark markups make them,
// UTF-8 on standard output: the outline as nested levels, or with
// --synthetic the bookmarks made from the headings analysis finds. --auto
// first inserts bookmarks made from the headings of the pages from --first
// (0-based, default 0) into the outline and saves the document to <out.pdf>
// (written beside it and renamed over it only when complete; the output may
// not be the input). A failure goes to stderr as "quarntool: error <code>:
// <message>" (exit 1); bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/geometry/quad.h"
#include "global/maps/olkoutputmap.h"
#include "ipdoc.h"
#include "ipserialise.h"
#include "runway2/autobookmarks.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct BookmarksOptions {
    const char* pdf = nullptr;
    const char* style = nullptr;
    const char* password = nullptr;
    const char* autoOut = nullptr;
    const char* first = nullptr;
    bool synthetic = false;
};

int writeBookmarks(OLKDoc* doc, const BookmarksOptions& o, const Prefs* prefs)
{
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    int rc = toolMakeStyle(doc->engine, prefs, &style, &map);
    if (!rc && o.autoOut) {
        long first = o.first ? std::strtol(o.first, nullptr, 10) : 0;
        rc = olkDocCreateAutoBookmarks(doc, static_cast<int>(first));
        if (!rc)
            rc = ipDocSerialise(o.autoOut, olkDocGetIPDoc(doc), 0, 0, 0, 0, nullptr, 0);
    }
    if (!rc && o.synthetic && !o.autoOut) {
        // The synthetic list fills while pages are analysed with the bit on.
        uint32_t features = 0, xFeatures = 0;
        olkDocGetFeatures(doc, &features, &xFeatures);
        olkDocSetFeatures(doc, features | OLK_FEATURE_SYNTHETIC_BOOKMARKS, xFeatures);
        // Headings are ranked against the whole document's font statistics.
        rc = olkDocAnalysePages(doc, 0, olkDocGetNumPages(doc) - 1, nullptr, 0.0f);
        for (int i = 0; !rc && i < olkDocGetNumPages(doc); i++) {
            OLKPage* page = olkDocGetPage(doc, i);
            if (!page) {
                rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                break;
            }
            rc = olkPageEnsureAnalysed(page);
            olkPageFree(page);
        }
        olkDocSetFeatures(doc, features, xFeatures);
    }
    IChar* text = nullptr;
    int length = 0;
    if (!rc) {
        text = olkDocOutputBookmarks(doc, style, &length, o.synthetic ? 1 : 0);
        rc = text ? toolWriteOutputText(text, length) : olkErrorOr(OLK_E_NOT_AVAILABLE);
    }
    std::free(text);
    runwaySetCurrentStyle(doc->engine, nullptr);
    olkStyleFree(style);
    olkOutputMapFree(map);
    return rc ? toolAnalysisError(rc) : 0;
}

// A 0-based page number: digits only, within int.
bool isPageNumber(const char* text)
{
    if (!*text || std::strlen(text) > 9)
        return false;
    for (const char* p = text; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

} // namespace

int cmdBookmarks(int argc, char** argv)
{
    static const ToolCommand self = {"bookmarks",
        "<pdf> --style <style.cfg> [--synthetic] [--auto <out.pdf> [--first <page>]] [--password P]",
        cmdBookmarks};
    BookmarksOptions o;
    struct Valued {
        const char* name;
        const char** value;
    } const valued[]
        = {{"--style", &o.style}, {"--password", &o.password}, {"--auto", &o.autoOut}, {"--first", &o.first}};
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--synthetic") == 0) {
            if (o.synthetic)
                return toolUsage(self);
            o.synthetic = true;
            continue;
        }
        const Valued* option = nullptr;
        for (const Valued& v : valued)
            if (std::strcmp(word, v.name) == 0)
                option = &v;
        if (option) {
            if (i + 1 >= argc || *option->value || !*argv[i + 1])
                return toolUsage(self);
            *option->value = argv[++i];
        } else if (std::strncmp(word, "--", 2) == 0 || o.pdf) {
            return toolUsage(self);
        } else {
            o.pdf = word;
        }
    }
    if (!o.pdf || !o.style || (o.first && (!o.autoOut || !isPageNumber(o.first))))
        return toolUsage(self);
    if (o.autoOut && toolOutputClashes(o.autoOut, {o.pdf}))
        return 2;
    return toolWithAnalysisDoc(
        o.pdf, o.password, nullptr, true,
        [&](OLKDoc* doc) {
            Prefs* prefs = toolLoadPrefs(o.style);
            if (!prefs)
                return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
            int status = writeBookmarks(doc, o, prefs);
            olkPrefsFree(prefs);
            return status;
        },
        toolAnalysisError);
}
