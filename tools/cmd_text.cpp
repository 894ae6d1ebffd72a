// quarntool text <pdf> [<index>] [--password P]: the text of a page (index
// 0-based), or of every page, in UTF-8: one output line per text line of the
// layout layer's line builder (content order). Without an index every page's
// text is followed by a line holding only U+000C. A page whose content cannot
// be read is given with what was read before the error and a message on
// stderr; the exit code stays 0.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "runway2/olktlines.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One page's lines; 1 when the page cannot be loaded.
int printPage(IPDoc* doc, int index)
{
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page)
        return 1;
    int status = 0;
    ipPageGetFirstVisObj(page, &status);
    if (status) {
        const char* message = olkGetErrorMessage();
        std::fprintf(stderr, "quarntool: page %d: %s (%d)\n", index,
            message && *message ? message : olkErrorCodeText(status), status);
    }
    olkClearError();
    char* text = olkPageGetText(page);
    if (text) {
        std::fputs(text, stdout);
        std::free(text);
    } else {
        std::fprintf(stderr, "quarntool: page %d: %s\n", index, olkGetErrorMessage());
    }
    ipPageRelease(page);
    return 0;
}

} // namespace

int cmdText(int argc, char** argv)
{
    static const ToolCommand self = {"text", "<pdf> [<index>] [--password P]", cmdText};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    // One or two positional arguments.
    if (!toolParsePdfArgs(argc, argv, 2, args, &password)) {
        args[1] = nullptr;
        if (!toolParsePdfArgs(argc, argv, 1, args, &password))
            return toolUsage(self);
    }
    long index = -1;
    if (args[1] && (!toolParseNumber(args[1], &index) || index < 0))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [index](IPDoc* doc) {
        if (index >= doc->pageCount) {
            std::fprintf(stderr, "quarntool: no page %ld (the document has %d)\n", index, doc->pageCount);
            return 1;
        }
        if (index >= 0) {
            if (printPage(doc, static_cast<int>(index)))
                return toolLibraryError();
            return 0;
        }
        for (int i = 0; i < doc->pageCount; i++) {
            if (printPage(doc, i)) {
                std::fflush(stdout);
                return toolLibraryError();
            }
            std::fputs("\f\n", stdout);
        }
        return 0;
    });
}
