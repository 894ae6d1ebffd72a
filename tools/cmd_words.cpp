// quarntool words <pdf> [<page>] [--features 0xHEX] [--stats-only] [--password P]:
// the word list of a page (0-based), or of every page each followed by a line
// holding U+000C, one line per word in list order:
// <l> <b> <r> <t> size=<s> font=<statistics name or -> colour=<RRGGBB>
// runs=<lastRun+1> script=<0|sup|sub> entity=<id|-> "<text>"
// in analysis space. A full list gathers the page's font statistics first.
// In the text U+FFFE is a space, '"' and '\' are escaped with '\' and other
// values below 32 are written \u00XX.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string wordTextLine(const IChar* text)
{
    std::string out;
    int end = text ? static_cast<int>(istrlen(text)) : 0;
    for (int i = 0; i < end; i++) {
        uint32_t u = toolCodePointIn(text, end, &i);
        if (u == WORD_BREAK) {
            out += ' ';
        } else if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else {
            toolAppendPrintable(out, u);
        }
    }
    return out;
}

void printWord(const WordRecord& w)
{
    const char* script = w.scriptMark == WORD_SCRIPT_SUPER ? "sup"
        : w.scriptMark == WORD_SCRIPT_SUB                  ? "sub"
                                                           : "0";
    std::string entity = w.entityClass == ENTITY_NONE ? "-" : std::to_string(w.entityClass);
    std::printf("%.3f %.3f %.3f %.3f size=%g font=%s colour=%06X runs=%d script=%s entity=%s \"%s\"\n",
        w.bounds.left, w.bounds.bottom, w.bounds.right, w.bounds.top, w.fontSize,
        w.fontEntry && w.fontEntry->name[0] ? w.fontEntry->name : "-",
        static_cast<unsigned>(w.colour) & 0xFFFFFF, w.lastRun + 1, script, entity.c_str(),
        wordTextLine(w.text).c_str());
}

// One page's words; 0 or the error code.
int printPageWords(OLKDoc* doc, int index, bool statsOnly)
{
    if (!statsOnly) {
        if (int rc = olkDocGatherPageStats(doc, index))
            return rc;
    }
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int rc = buildWordList(page, statsOnly ? 1 : 0);
    if (!rc) {
        for (uint32_t i = 0; i < page->wordCount; i++)
            printWord(page->words[i]);
    }
    olkPageFree(page);
    return rc;
}

int wordsError(int code)
{
    std::fflush(stdout);
    std::fprintf(stderr, "quarntool: error %d: %s\n", code, olkGetErrorMessage());
    return 1;
}

// The page asked for, or every page with a form feed line after each; the exit code.
int printWords(OLKDoc* doc, long pageIndex, bool statsOnly)
{
    if (pageIndex >= 0) {
        int rc = printPageWords(doc, static_cast<int>(pageIndex), statsOnly);
        return rc ? wordsError(rc) : 0;
    }
    int pages = olkDocGetNumPages(doc);
    for (int index = 0; index < pages; index++) {
        if (int rc = printPageWords(doc, index, statsOnly))
            return wordsError(rc);
        std::printf("\f\n");
    }
    return 0;
}

} // namespace

int cmdWords(int argc, char** argv)
{
    static const ToolCommand self
        = {"words", "<pdf> [<page>] [--features 0xHEX] [--stats-only] [--password P]", cmdWords};
    bool statsOnly = false;
    bool haveFeatures = false;
    uint32_t features = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--stats-only") == 0) {
            statsOnly = true;
        } else if (i > 0 && std::strcmp(argv[i], "--features") == 0) {
            if (i + 1 >= argc)
                return toolUsage(self);
            if (!toolParseHexWord(argv[++i], &features))
                return toolUsage(self);
            haveFeatures = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* path = nullptr;
    const char* password = nullptr;
    long pageIndex = -1;
    if (!toolParsePdfPage(static_cast<int>(rest.size()), rest.data(), &path, &password, &pageIndex))
        return toolUsage(self);
    return toolWithAnalysisDoc(
        path, password, haveFeatures ? &features : nullptr, false,
        [&](OLKDoc* doc) { return printWords(doc, pageIndex, statsOnly); }, wordsError);
}
