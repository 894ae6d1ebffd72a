// quarntool convert <pdf> --style <style.cfg> [--pages <range>] [--features WORD|NAMES]
//     [--limits <prefs>] [--wordlist <file>] [--wordmap <file>] [--css-dir <dir>] [--password P]
//
// Writes the document through an output style, UTF-8 on standard output: the
// DOCUMENT section's start, the output text of each page of the range (every
// page without --pages; the range text 1-based, as `range` reads it), the
// DOCUMENT section's end. The grids of a page's table boxes are made tables
// first, written through the style's TABLE, ROW and CELL markups (where the
// table macros describe the table being written). The style file is a
// preferences file: its sections give the style's markups, its "CHAR MAP"
// section the output map (without one, the plain map: ligatures spelled out,
// typographic quotes made plain), and its "CSS STYLE" section the CSS file
// that --css-dir writes into that folder after the text.
//
// --features as `layout` reads it; --limits a preferences file whose LIMITS
// section sets the analysis limits; --wordlist the hyphenation word list of
// the engine; --wordmap a word map (words replaced as they are written).
//
// A page's text is written only once the page's output has succeeded, so a
// failure leaves on standard output the pages before it and nothing of it;
// the failure then goes to stderr as "quarntool: error <code>: <message>"
// (exit 1). Bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/files/range.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/pagetable.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ConvertOptions {
    const char* pdf = nullptr;
    const char* password = nullptr;
    const char* style = nullptr;
    const char* pages = nullptr;
    const char* limits = nullptr;
    const char* wordList = nullptr;
    const char* wordMap = nullptr;
    const char* cssDir = nullptr;
    bool haveFeatures = false;
    uint32_t features = 0;
};

// Everything one conversion owns, freed in the reverse order of making.
struct Conversion {
    Prefs* stylePrefs = nullptr;
    Prefs* limitPrefs = nullptr;
    IPDoc* ipDoc = nullptr;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;

    ~Conversion()
    {
        // The nozzle on standard output is closed (flushed) with the stack.
        if (engine)
            runwayPopAllNozzles(engine);
        olkDocRelease(doc);
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        runwayFree(engine);
        ipDocFree(ipDoc);
        olkPrefsFree(limitPrefs);
        olkPrefsFree(stylePrefs);
    }
};

// The style of the style file: markups, CSS definitions and the output map.
int makeStyle(Conversion& c)
{
    return toolMakeStyle(c.engine, c.stylePrefs, &c.style, &c.map);
}

// The engine and the analysis document over the open PDF. 0 or the code.
int makeDocument(Conversion& c, const ConvertOptions& options)
{
    c.engine = runwayCreate(options.wordList);
    if (!c.engine)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (c.limitPrefs)
        runwayLoadLimits(c.engine, c.limitPrefs);
    if (options.wordMap)
        if (int rc = runwayLoadWordMap(c.engine, options.wordMap))
            return rc;
    c.doc = olkDocCreateFromIPDoc(c.engine, c.ipDoc, options.haveFeatures ? options.features : 0);
    if (!c.doc)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A zero word is the caller's choice here, not "the default".
    if (options.haveFeatures)
        olkDocSetFeatures(c.doc, options.features, c.doc->xFeatures);
    return 0;
}

// One page's output text, written to the nozzle once it is whole. 0 or the code.
int convertPage(Conversion& c, OLKNozzle* out, int index)
{
    OLKPage* page = olkDocGetPage(c.doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    olkClearError();
    // The grids of the page's table boxes become tables before the page is
    // written, so that their cells go out through the style's table markups.
    int length = 0;
    int rc = olkPageAnalyseTables(page);
    IChar* text = rc ? nullptr : olkPageOutputText(page, c.style, &length);
    if (!rc && !text)
        rc = olkErrorOr(OLK_E_NOT_AVAILABLE);
    olkPageFree(page);
    // A page may hold U+0000 (a hostile font's code): the nozzle takes
    // terminated text, so the pieces around each are written in turn.
    if (text && length <= 0)
        length = static_cast<int>(istrlen(text));
    for (int at = 0; text && !rc && at < length; at++) {
        if (olkNozzleWrite(out, text + at) < 0)
            rc = olkErrorOr(OLK_E_WRITE_FAILED);
        while (at < length && text[at])
            at++;
    }
    std::free(text);
    return rc;
}

int convert(const ConvertOptions& options)
{
    OLKRange range;
    if (options.pages && olkRangeParse(&range, options.pages) != 0)
        return toolAnalysisError(olkErrorOr(OLK_E_PARSE));
    Conversion c;
    c.stylePrefs = toolLoadPrefs(options.style);
    if (!c.stylePrefs)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    if (options.limits) {
        c.limitPrefs = toolLoadPrefs(options.limits);
        if (!c.limitPrefs)
            return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    }
    if (options.password)
        ipSetUserPassword(options.password, static_cast<int>(std::strlen(options.password)));
    c.ipDoc = ipDocCreate(options.pdf);
    if (!c.ipDoc)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    // A document without pages has no text to write.
    if (c.ipDoc->pageCount == 0)
        return 0;
    if (int rc = makeDocument(c, options))
        return toolAnalysisError(rc);
    if (int rc = makeStyle(c))
        return toolAnalysisError(rc);
    // Text leaves the program as UTF-8.
    istrSetEncoding("UTF8");
    OLKNozzle* out = olkFileNozzleCreate(nullptr);
    if (!out)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    if (int rc = runwayPushNozzle(c.engine, out)) {
        olkNozzleClose(out);
        return toolAnalysisError(rc);
    }
    int rc = olkOutputSection(c.doc, c.style, SECTION_DOCUMENT, 1);
    int pages = olkDocGetNumPages(c.doc);
    for (int index = 0; !rc && index < pages; index++)
        if (!options.pages || olkRangeContains(index, pages, &range))
            rc = convertPage(c, out, index);
    if (!rc)
        rc = olkOutputSection(c.doc, c.style, SECTION_DOCUMENT, 0);
    // What was written goes out before any message.
    runwayPopAllNozzles(c.engine);
    if (!rc && options.cssDir)
        rc = CSSStyleWrite(c.doc, c.style, options.cssDir);
    return rc ? toolAnalysisError(rc) : 0;
}

} // namespace

int cmdConvert(int argc, char** argv)
{
    static const ToolCommand self = {"convert",
        "<pdf> --style <style.cfg> [--pages <range>] [--features WORD|NAMES] [--limits <prefs>] "
        "[--wordlist <file>] [--wordmap <file>] [--css-dir <dir>] [--password P]",
        cmdConvert};
    ConvertOptions options;
    struct Valued {
        const char* name;
        const char** value;
    } const valued[] = {{"--style", &options.style}, {"--pages", &options.pages},
        {"--limits", &options.limits}, {"--wordlist", &options.wordList}, {"--wordmap", &options.wordMap},
        {"--css-dir", &options.cssDir}, {"--password", &options.password}};
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--features") == 0) {
            if (i + 1 >= argc)
                return toolUsage(self);
            options.features = 0x740401;
            if (options.haveFeatures || !toolParseFeatures(argv[++i], &options.features))
                return toolUsage(self);
            options.haveFeatures = true;
            continue;
        }
        const Valued* option = nullptr;
        for (const Valued& v : valued)
            if (std::strcmp(word, v.name) == 0)
                option = &v;
        if (option) {
            // Each option once, with a value.
            if (i + 1 >= argc || *option->value || !*argv[i + 1])
                return toolUsage(self);
            *option->value = argv[++i];
        } else if (std::strncmp(word, "--", 2) == 0 || options.pdf) {
            return toolUsage(self);
        } else {
            options.pdf = word;
        }
    }
    if (!options.pdf || !options.style)
        return toolUsage(self);
    if (ipdInit())
        return toolAnalysisError(olkErrorOr(OLK_E_NOT_READY));
    int status = convert(options);
    ipdTerm();
    return status;
}
