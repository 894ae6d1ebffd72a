// quarntool page-table <pdf> <page> --style <style.cfg> [--pictures] [--password P]
//
// A page (0-based) written as one table, UTF-8 on standard output: its
// galleys (and with --pictures its pictures) laid on the grid of their
// edges, then the table that covers the crop box written with the style's
// table, row and cell markups. The style file is read as `convert` reads it.
// A page without galleys or pictures writes nothing.
//
// A failure goes to stderr as "quarntool: error <code>: <message>" (exit 1);
// bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pagetable.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cstdlib>
#include <cstring>

namespace {

int pageTableOf(OLKDoc* doc, long index, const Prefs* prefs, bool pictures)
{
    OLKPage* page = olkDocGetPage(doc, static_cast<int>(index));
    if (!page)
        return toolAnalysisError(olkErrorOr(OLK_E_NO_SUCH_OBJECT));
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    IChar* text = nullptr;
    int length = 0;
    int rc = toolMakeStyle(doc->engine, prefs, &style, &map);
    if (!rc) {
        olkClearError();
        rc = olkPageBuildTable(page, pictures ? 1 : 0);
    }
    if (!rc) {
        OLKZoneRect crop {};
        olkPageGetBoxes(page, &crop, nullptr);
        olkClearError();
        text = olkPageTableOutput(page, &crop, style, &length);
        // No table (a page without galleys or pictures) is no failure.
        if (!text)
            rc = olkGetError();
    }
    if (!rc && text)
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

int cmdPageTable(int argc, char** argv)
{
    static const ToolCommand self
        = {"page-table", "<pdf> <page> --style <style.cfg> [--pictures] [--password P]", cmdPageTable};
    const char* pdf = nullptr;
    const char* pageText = nullptr;
    const char* password = nullptr;
    const char* stylePath = nullptr;
    bool pictures = false;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--style") == 0 || std::strcmp(word, "--password") == 0) {
            const char** value = word[2] == 's' ? &stylePath : &password;
            if (*value || i + 1 >= argc || !*argv[i + 1])
                return toolUsage(self);
            *value = argv[++i];
        } else if (std::strcmp(word, "--pictures") == 0) {
            if (pictures)
                return toolUsage(self);
            pictures = true;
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
    if (!pdf || !pageText || !stylePath || !toolParseNumber(pageText, &index) || index < 0
        || index > 0x7FFFFFFFL)
        return toolUsage(self);
    Prefs* prefs = toolLoadPrefs(stylePath);
    if (!prefs)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    int status = toolWithAnalysisDoc(
        pdf, password, nullptr, false, [&](OLKDoc* doc) { return pageTableOf(doc, index, prefs, pictures); },
        [](int code) { return toolAnalysisError(code); });
    olkPrefsFree(prefs);
    return status;
}
