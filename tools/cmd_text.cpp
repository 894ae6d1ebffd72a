// quarntool text <pdf> [<index>] [--words] [--password P]: the text of a page
// (index 0-based), or of every page, in UTF-8: one output line per text line
// of the layout layer's line builder (content order). Without an index every
// page's text is followed by a line holding only U+000C. A page whose content
// cannot be read is given with what was read before the error and a message
// on stderr; the exit code stays 0.
//
// With --words each output line is one word of a text line instead (its
// characters between spaces and spacers): "<left> <bottom> <right> <top>
// <word>", the bounds of its characters' start and end points in page space.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"
#include "ipvisual.h"
#include "runway2/olktlines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The words of the page's lines with the bounds of their character points.
void printWords(IPPage* page)
{
    TLine* first = nullptr;
    if (olkPageBuildContentLines(page, &first)) {
        std::fprintf(stderr, "quarntool: page %d: %s\n", page->pageIndex, olkGetErrorMessage());
        return;
    }
    for (TLine* line = first; line; line = line->next) {
        std::string word;
        float box[4] = {0, 0, 0, 0};
        auto flush = [&]() {
            if (!word.empty())
                std::printf("%.3f %.3f %.3f %.3f %s\n", box[0], box[1], box[2], box[3], word.c_str());
            word.clear();
        };
        for (int i = 0; i < line->numChars; i++) {
            const CharString* cs = line->chars[i]->chars;
            for (int k = 0; cs && k < cs->count; k++) {
                const CharRecord& r = cs->records()[k];
                uint32_t u = toolCodePointAt(cs->records(), cs->count, &k);
                if (u <= 32 || u == 0xFFFC || u == 0xFFFE) {
                    flush();
                    continue;
                }
                OLKPoint s, e;
                ipCharGetPoints(&r, &s, &e);
                if (word.empty()) {
                    box[0] = box[2] = s.x;
                    box[1] = box[3] = s.y;
                }
                box[0] = std::min({box[0], s.x, e.x});
                box[1] = std::min({box[1], s.y, e.y});
                box[2] = std::max({box[2], s.x, e.x});
                box[3] = std::max({box[3], s.y, e.y});
                toolAppendUtf8(word, u);
            }
        }
        flush();
    }
}

// One page's lines; 1 when the page cannot be loaded.
int printPage(IPDoc* doc, int index, bool words)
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
    if (words) {
        printWords(page);
        ipPageRelease(page);
        return 0;
    }
    char* text = olkPageGetContentText(page);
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
    static const ToolCommand self = {"text", "<pdf> [<index>] [--words] [--password P]", cmdText};
    // --words may stand anywhere; the other arguments are read without it.
    bool words = false;
    int kept = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--words") == 0)
            words = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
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
    return toolWithPdf(args[0], password, [index, words](IPDoc* doc) {
        // A glyph at the page's edge is kept or left out by its outline: the
        // fonts a page names but does not hold come from where the renderer
        // takes them.
        ipSetDefaultResourceFolders();
        ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
        ipSetSystemFontEnumerator();
        olkClearError();
        if (index >= doc->pageCount) {
            std::fprintf(stderr, "quarntool: no page %ld (the document has %d)\n", index, doc->pageCount);
            return 1;
        }
        if (index >= 0) {
            if (printPage(doc, static_cast<int>(index), words))
                return toolLibraryError();
            return 0;
        }
        for (int i = 0; i < doc->pageCount; i++) {
            if (printPage(doc, i, words)) {
                std::fflush(stdout);
                return toolLibraryError();
            }
            std::fputs("\f\n", stdout);
        }
        return 0;
    });
}
