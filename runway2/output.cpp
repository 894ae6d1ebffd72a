// The text layer of output: macro expansion with a growing buffer, the
// nozzle stack as the one sink, section markup that a style can switch off,
// entity markup, the word map and the conversion of page text through the
// user's input map.
#include "runway2/output.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "global/lookup/lookup.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipfont.h"
#include "ipsettings.h"
#include "ipsubsetfont.h"
#include "iptext.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

const char kWordMapName[] = "WordMap";

// The document's current page, or NULL when none is set. The sign is tested before the cast, as -1
// marks "no page" and would become a huge unsigned index.
OLKPage* currentPageOf(OLKDoc* doc)
{
    if (!doc || doc->currentPage < 0 || !doc->pageMap || (uint32_t)doc->currentPage >= doc->pageCount)
        return nullptr;
    return doc->pageMap[doc->currentPage];
}

// What an expansion may change and a retry must see as it was: the written
// marks of the display list's items (along item chains and galley chains),
// the counts of the current pro forma's nodes and the output rectangles of
// the pages involved. A retry puts back exactly these values, so marks set
// before the expansion began stay set and the retry writes the same text.
struct ExpansionState {
    // Each entry pairs the address of a field with its value, so the items, nodes and document
    // must stay where they are between keep and restore.
    std::vector<std::pair<int32_t*, int32_t>> marks;
    std::vector<std::pair<OLKRect*, OLKRect>> rects;
    // The walk state of the current style and the engine's highlight count:
    // items written inside a macro move them on.
    Runway* engine = nullptr;
    OLKStyle* style = nullptr;
    int32_t highlightCount = 0;
    int32_t sectionOutput = 0;
    CharMarkupState markupState {};
    OutputCursor cursor {};
    GalleyItem* currentGalley = nullptr;
    AnalysisLine* currentLine = nullptr;
    int32_t paraOpen = 0;
    int32_t fontStat = 0;
    OutputMap* map = nullptr;
    int caseState = 0;

    // Many items share a page, so a rectangle already recorded is not added again; the search
    // compares addresses, not values.
    void keepRect(OLKPage* page)
    {
        if (!page)
            return;
        for (auto& kept : rects)
            if (kept.first == &page->outputRect)
                return;
        rects.emplace_back(&page->outputRect, page->outputRect);
    }

    // Takes the snapshot once, before the first attempt. The style saved is the engine's current
    // one, so a caller must set that style before it starts the expansion.
    void keep(Runway* runway, OLKPage* current, OutputMap* outputMap)
    {
        engine = runway;
        highlightCount = engine->highlightCount;
        style = engine->currentStyle;
        if (style) {
            sectionOutput = style->sectionOutput;
            markupState = style->markupState;
            cursor = style->cursor;
            currentGalley = style->currentGalley;
            currentLine = style->currentLine;
            paraOpen = style->paraOpen;
            fontStat = style->fontStat;
        }
        map = outputMap;
        if (map)
            caseState = map->caseState;
        keepRect(current);
        // IFHYPERDEST consumes the open destination: a retry must see it again.
        if (OLKDoc* doc = engine->currentDoc) {
            marks.emplace_back(&doc->currentDest, doc->currentDest);
            marks.emplace_back(&doc->currentDestPage, doc->currentDestPage);
        }
        for (int i = 0; engine->displayList && i < engine->displayCount; i++) {
            for (DItem* item = engine->displayList[i]; item; item = item->next) {
                marks.emplace_back(&item->output, item->output);
                keepRect(item->page);
                // Only galley items carry a chain. Its later members may lie on other pages and
                // outside the display list, so their marks and page rectangles are gathered
                // separately.
                if (item->kind != DITEM_GALLEY)
                    continue;
                auto* galley = static_cast<GalleyItem*>(item);
                // A chain is finite, but a damaged one must not hang the output.
                int guard = 0;
                // The walk ends at the chain's end, on coming back to the galley it began with, or
                // after 100000 members. An item reached twice is recorded twice with the same
                // value, which does no harm on restoring.
                for (GalleyItem* g = galley->chainNext; g && g != galley && guard < 100000;
                     g = g->chainNext, guard++) {
                    marks.emplace_back(&g->output, g->output);
                    keepRect(g->page);
                }
            }
        }
        int id = engine->currentProForma;
        if (id >= 0 && id < engine->proFormaCount && engine->proFormas[id])
            for (ProFormaNode* node = engine->proFormas[id]->nodes; node; node = node->next)
                marks.emplace_back(&node->output, node->output);
    }

    // Leaves the snapshot itself untouched, so it can be put back before each further retry.
    void restore() const
    {
        // The engine is NULL when only the page rectangle was kept for text without a macro; then
        // nothing but that rectangle is written back.
        if (engine) {
            engine->highlightCount = highlightCount;
            engine->currentStyle = style;
        }
        if (style) {
            style->sectionOutput = sectionOutput;
            style->markupState = markupState;
            style->cursor = cursor;
            style->currentGalley = currentGalley;
            style->currentLine = currentLine;
            style->paraOpen = paraOpen;
            style->fontStat = fontStat;
        }
        if (map)
            map->caseState = caseState;
        for (const auto& kept : marks)
            *kept.first = kept.second;
        for (const auto& kept : rects)
            *kept.first = kept.second;
    }
};

bool hasMacroCall(const IChar* text, char open)
{
    // The cast through unsigned char stops sign extension: where char is signed, a delimiter byte
    // 0xAB compares as 0x00AB and not as 0xFFAB.
    for (; *text; text++)
        if (*text == (IChar)(unsigned char)open)
            return true;
    return false;
}

// Closes the open character markup (in character markup mode 1) and starts
// the character markup and the output map's case state afresh.
int closeAndResetMarkup(OLKDoc* doc, OLKStyle* style)
{
    // Closing comes before the reset, while the style still holds the state of its open markup. If
    // closing fails, the state is left as it was.
    if (style->charMarkupMode == 1) {
        int rc = closeAllCharMarkups(doc, style);
        if (rc)
            return rc;
    }
    resetCharMarkupState(style);
    if (style->outputMap)
        olkOutputMapResetCase(style->outputMap);
    return 0;
}

// Writes units [from, to) raw through the output map.
int outputSpanRaw(OLKDoc* doc, OutputMap* map, const IChar* from, const IChar* to)
{
    if (to <= from)
        return 0;
    // olkOutputRaw needs a terminated string and the span ends in the middle of one, hence the
    // copy.
    std::u16string span(from, to);
    return olkOutputRaw(doc, map, span.c_str());
}

// The base font name of a run (after a subset prefix's '+').
std::string baseFontName(IPFont* font)
{
    char name[128] = {0};
    if (font)
        ipFontGetName(font, name, sizeof name);
    // A name such as "ABCDEF+Times" gives "Times"; a name without '+' is returned whole, and no
    // font gives an empty name.
    const char* plus = std::strchr(name, '+');
    return plus ? std::string(plus + 1) : std::string(name);
}

// Copies by length, not up to the first zero, and adds a terminator. The caller owns the copy;
// NULL comes with the error set.
IChar* dupUnits(const std::u16string& text)
{
    auto* out = static_cast<IChar*>(olkmalloc((text.size() + 1) * sizeof(IChar), "input map dst"));
    if (!out) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "input map dst");
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size() * sizeof(IChar));
    out[text.size()] = 0;
    return out;
}

// A glyph-name string replaced through the word map when an entry of the map
// is exactly that string.
std::u16string throughWordMap(Runway* engine, const std::u16string& text)
{
    auto* list = static_cast<const LookupList*>(runwayFindWordMap(engine, kWordMapName));
    if (!list || text.empty())
        return text;
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    const IChar* replacement = lookupFind(text.c_str(), list, 0, &start, &end);
    // The match must start at the first unit and stop at the terminator. For the text "[alpha]" an
    // entry "alpha" matches only the inside, so the text stays as it is.
    if (replacement && start == text.c_str() && end && *end == 0)
        return std::u16string(replacement);
    return text;
}

} // namespace

// Expands the macros into a heap buffer that the caller frees, starting at the configured size and
// doubling it until the result fits. On success *length holds the number of units written. NULL
// with a cleared error means there was no text; with an error set, the expansion failed.
IChar* olkOutputText(OLKDoc* doc, OutputMap* map, const IChar* text, int* length)
{
    int unused = 0;
    if (!length)
        length = &unused;
    *length = 0;
    if (!text) {
        olkClearError();
        return nullptr;
    }
    Runway* engine = doc ? doc->engine : nullptr;
    if (!engine || !engine->srep) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "macro expansion");
        return nullptr;
    }
    int n = engine->limits[RUNWAY_LIMIT_MIN_BUFF_SIZE];
    if (n < 1)
        n = 1; // 0 from a value made of letters would never grow
    runwaySetCurrentDoc(engine, doc);
    OLKPage* page = currentPageOf(doc);
    doc->outputMap = map;
    // Plain text holds no macro, so nothing can change marks or rectangles.
    ExpansionState kept;
    // The snapshot must precede the first srepExpand call, because even an attempt that runs out
    // of room has already run some macros.
    if (hasMacroCall(text, engine->srep->open))
        kept.keep(engine, page, map);
    else
        kept.keepRect(page);

    int rc = 0;
    // A starting size of 1000 is followed by 2000, 4000 and so on, for as long as the size does
    // not exceed the limit.
    while (n <= OUTPUT_EXPAND_LIMIT) {
        auto* buffer = static_cast<IChar*>(olkcalloc((size_t)n * sizeof(IChar), "OutputText buff"));
        if (!buffer) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "macro expansion");
            return nullptr;
        }
        *length = n;
        // *length goes in as the buffer's capacity and comes out as the length of the result, so
        // it is set again before each attempt.
        rc = srepExpand(engine->srep, buffer, length, text, map);
        if (rc == 0)
            return buffer;
        std::free(buffer);
        *length = 0;
        // Only a lack of room is worth another attempt; any other error would come back with a
        // larger buffer too.
        if (rc != OLK_E_BUFFER_TOO_SMALL)
            break;
        // Without this the retry would see marks already set by the failed attempt and could write
        // different text. The current document and output map are set again for the same reason,
        // as macros may have moved them.
        kept.restore();
        runwaySetCurrentDoc(engine, doc);
        doc->outputMap = map;
        n *= 2;
    }
    // Reached only by doubling past the limit, since the other errors leave the loop with n
    // unchanged.
    if (n > OUTPUT_EXPAND_LIMIT) {
        OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "%d bytes required", n);
        return nullptr;
    }
    // The message is copied before the next error is set, because it becomes part of that error's
    // own text.
    std::string message = olkGetErrorMessage();
    rc = olkGetError() ? olkGetError() : rc;
    OLK_SET_ERROR(rc, "Macro %s in %s", message.c_str(), istrDebugStr(text));
    return nullptr;
}

// Expands the text for the style and sends the result to the nozzles. Empty text succeeds before
// the output map is checked, so a style without a map fails only when there is something to write.
int olkOutputString(OLKDoc* doc, OLKStyle* style, const IChar* text)
{
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkOutputString");
    if (!text || !*text)
        return 0;
    if (!style || !style->outputMap)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "No output map set in style");
    // Must precede olkOutputText, whose snapshot and macros work on the engine's current style.
    runwaySetCurrentStyle(doc->engine, style);
    runwaySetOutputMode(doc->engine, 0);
    int length = 0;
    IChar* expanded = olkOutputText(doc, style->outputMap, text, &length);
    if (!expanded)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The map was already given to the expansion, so the result is emitted unmapped; mapping it
    // here would apply the map twice.
    int rc = length > 0 ? olkEmit(expanded, style->outputMap, doc, 0) : 0;
    std::free(expanded);
    return rc;
}

int olkOutputCString(OLKDoc* doc, OLKStyle* style, const char* text)
{
    if (!text || !*text)
        return 0;
    IChar* wide = utf8toistrAlloc(text);
    if (!wide)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "olkOutputCString");
    int rc = olkOutputString(doc, style, wide);
    std::free(wide);
    return rc;
}

int olkOutputRaw(OLKDoc* doc, OutputMap* map, const IChar* text)
{
    // No macro expansion takes place on this path: the text goes through the output map just as it
    // stands.
    return olkEmit(text, map, doc, 1);
}

int olkEmit(const IChar* text, OutputMap* map, OLKDoc* doc, int mapped)
{
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkEmit");
    if (!text || !*text)
        return 0;
    Runway* engine = doc->engine;
    // Output has nowhere to go without a nozzle; a file in the working folder
    // would be written wherever the program happens to run.
    if (engine->nozzleTop < 0)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Nozzle stack");
    // Writing starts at the top of the stack and goes down to the first nozzle whose open flag is
    // set, that one included. With flags 0, 1, 1 from the top, the first two nozzles get the text
    // and the third gets none. Empty slots are passed over.
    for (int i = engine->nozzleTop; i >= 0; i--) {
        OLKNozzle* nozzle = engine->nozzles[i];
        if (!nozzle)
            continue;
        if (mapped) {
            int rc = olkOutputMapToNozzle(map, nozzle, text);
            if (rc)
                return rc;
        } else if (olkNozzleWrite(nozzle, text) < 0) {
            return OLK_ERROR_OR(OLK_E_WRITE_FAILED, "Nozzle write");
        }
        if (nozzle->open)
            break;
    }
    return 0;
}

// Writes a section's start or end markup. When the style's output is off and the markup is not
// forced, the markup is expanded into a memory nozzle and its text is kept only if the markup
// itself turned the output on.
int olkOutputSection(OLKDoc* doc, OLKStyle* style, int kind, int start)
{
    if (!doc || !doc->engine || !style || !style->sectionMarkups || kind < 0 || kind >= SECTION_COUNT)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkOutputSection");
    Runway* engine = doc->engine;
    const Markup& markup = style->sectionMarkups[kind];
    const bool maskSet = (sectionMaskBit(kind) & style->sectionMask) != 0;
    const bool forced = markup.forceOutput != 0;
    // Character markup still open inside the section has to be closed before the section's end
    // markup is written, or the two would overlap.
    if (!start && (style->sectionOutput || forced) && maskSet) {
        int rc = closeAndResetMarkup(doc, style);
        if (rc)
            return rc;
    }
    const IChar* text = start ? markup.start : markup.end;
    if (style->sectionOutput || forced)
        return olkOutputString(doc, style, text);
    if (!text || !*text)
        return 0;

    // Output is off: the markup still runs for its macros' effects (a SECTION
    // on inside it, items it marks), into a nozzle whose text is dropped.
    OLKNozzle* nozzle = olkMemNozzleCreate();
    if (!nozzle)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot disable section output due to lack of memory");
    // Until the push succeeds the nozzle belongs to this function, which must close it on failure.
    // Afterwards it leaves the stack through the pops below.
    int rc = runwayPushNozzle(engine, nozzle);
    if (rc) {
        olkNozzleClose(nozzle);
        return rc;
    }
    const int top = engine->nozzleTop;
    rc = olkOutputString(doc, style, text);
    IChar* taken = nullptr;
    size_t count = 0;
    // sectionOutput was 0 on the way in, so a nonzero value now means that a macro in the markup
    // switched it on. The text must be taken before the nozzle is popped.
    if (rc == 0 && style->sectionOutput) {
        taken = olkMemNozzleGetText(nozzle, &count);
        if (!taken)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Only the nozzle pushed here is popped, whatever the markup left above it.
    while (engine->nozzleTop >= top)
        runwayPopNozzle(engine);
    // By now the stack is back to the caller's nozzles, so the text reaches the real output. It is
    // emitted unmapped because olkOutputString has already applied the map.
    if (rc == 0 && taken) {
        if (maskSet)
            rc = closeAndResetMarkup(doc, style);
        if (rc == 0)
            rc = olkEmit(taken, style->outputMap, doc, 0);
    }
    std::free(taken);
    return rc;
}

// Entity 255 stands for no entity and succeeds before any other check, even without a document.
// Other ids must name a filled slot of the engine's table.
int olkOutputEntityMarkup(OLKDoc* doc, OLKStyle* style, int entity, int start)
{
    if (entity == 255)
        return 0;
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkOutputEntityMarkup");
    if (entity < 0 || entity >= RUNWAY_ENTITY_SLOTS || !doc->engine->entities[entity])
        return OLK_SET_ERROR(OLK_E_RANGE, "Entity id out of range");
    const Markup& markup = doc->engine->entities[entity]->markup;
    return olkOutputString(doc, style, start ? markup.start : markup.end);
}

// Writes the text with each word map match replaced. With rawMapWords set, the replacements go
// through olkOutputString, so macros in them are expanded; otherwise they are written raw like the
// text between them.
int outputViaWordMap(OLKDoc* doc, OLKStyle* style, const IChar* text, int rawMapWords)
{
    if (!doc || !doc->engine || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "outputViaWordMap");
    if (!text || !*text)
        return 0;
    OutputMap* map = style->outputMap;
    auto* list = static_cast<const LookupList*>(runwayFindWordMap(doc->engine, kWordMapName));
    if (!list)
        return olkOutputRaw(doc, map, text);
    // The text before each match is written raw as it is passed; there is no
    // fixed work buffer, so a long stretch without a match is no failure.
    const IChar* at = text;
    while (*at) {
        const IChar* matchStart = nullptr;
        const IChar* matchEnd = nullptr;
        const IChar* replacement = lookupFind(at, list, 0, &matchStart, &matchEnd);
        // Besides the plain case of no match, this rejects a match that ends at or before the
        // current position, which would keep the loop from advancing. What remains is then written
        // raw in one go.
        if (!replacement || !matchStart || !matchEnd || matchEnd <= at || matchStart < at)
            return olkOutputRaw(doc, map, at);
        int rc = outputSpanRaw(doc, map, at, matchStart);
        if (rc)
            return rc;
        std::u16string word(replacement);
        // Only the first letter follows the matched text: where "Colour" matches an entry with the
        // replacement "hue", "Hue" is written. A replacement that already starts with a capital
        // keeps it.
        if (!word.empty() && std::iswupper((wint_t)*matchStart))
            word[0] = (IChar)std::towupper((wint_t)word[0]);
        rc = rawMapWords ? olkOutputString(doc, style, word.c_str()) : olkOutputRaw(doc, map, word.c_str());
        if (rc)
            return rc;
        // The search goes on behind the matched text, so a replacement is not itself looked up
        // again.
        at = matchEnd;
    }
    return 0;
}

// Turns a piece of page text into what the user's input map asks for. The piece comes back
// unchanged unless its font has an entry with glyph names and none of its units is mapped; then
// each character is rebuilt from its code. The caller frees the result. NULL with a cleared error
// means that there is nothing to write.
IChar* convertPieceThroughInputMap(OLKPage* page, OLKStyle* style, const WordRecord* word, struct IPVis* run,
    const IChar* text, int lastPiece)
{
    (void)style;
    auto* inputMap = static_cast<const InputMap*>(ipGetFontEncodingMap());
    if (!text || !*text) {
        olkClearError();
        return nullptr;
    }
    std::u16string piece(text);
    if (!inputMap)
        return dupUnits(piece);
    // The run's own font wins; the word's font is used only when there is no run.
    IPFont* font = run ? ipTextGetFont(run) : (word ? word->font : nullptr);
    std::string fontName = baseFontName(font);
    // An ignored font drops the piece. The error is cleared so that the caller can tell this from
    // a failure.
    if (olkInputMapGetIgnore(inputMap, fontName.c_str())) {
        olkClearError();
        return nullptr;
    }
    FontMap* fontMap = olkInputMapFind(inputMap, fontName.c_str());
    if (!fontMap || !fontMap->glyphNames)
        return dupUnits(piece);
    // One mapped unit is enough to return the whole piece as it is: in a piece of five units with
    // one in the map, all five are left for the output map.
    for (IChar unit : piece)
        if (olkOutputMapLookup(fontMap->outputMap, unit))
            return dupUnits(piece);

    // Characters by glyph name: the codes of the run when they are the piece's.
    std::vector<std::pair<IChar, IChar>> chars; // code, Unicode value
    CharString* records = run ? ipTextGetCharString(run) : nullptr;
    // The run's records are used only if their number equals the piece's length, since otherwise
    // codes and units can't be paired. Without them each unit serves as both code and Unicode
    // value.
    if (records && (size_t)records->count == piece.size()) {
        for (int i = 0; i < records->count; i++)
            chars.emplace_back(records->records()[i].code, records->records()[i].unicode);
    } else {
        for (IChar unit : piece)
            chars.emplace_back(unit, unit);
    }
    std::free(records);
    // The spacer is added only behind the last piece of a word, so a word split into several
    // pieces gets one and not several.
    if (word && word->spaceAfter && lastPiece && !chars.empty())
        chars.emplace_back(0xFFFE, 0xFFFE); // the space after the word

    const IChar* glyphStart = nullptr;
    const IChar* glyphEnd = nullptr;
    const IChar* glyphFormat = nullptr;
    olkInputMapGetGlyphDelims(inputMap, fontName.c_str(), &glyphStart, &glyphEnd, &glyphFormat);
    const bool symbolic = font && ipFontIsSymbolic(font);
    OLKDoc* doc = page ? page->doc : nullptr;
    std::u16string out;
    for (const auto& [code, unicode] : chars) {
        // Spacers pass through before the other cases, so they are neither formatted nor looked up
        // as glyphs.
        if (code == 0xFFFE) {
            out += (IChar)0xFFFE;
            continue;
        }
        // A glyph format takes precedence over the glyph name. Its expansion is added once for
        // each character, and a failed expansion gives up the whole piece.
        if (glyphFormat && *glyphFormat && doc) {
            int length = 0;
            IChar* expanded = olkOutputText(doc, nullptr, glyphFormat, &length);
            if (!expanded)
                return nullptr;
            out.append(expanded, (size_t)length);
            std::free(expanded);
            continue;
        }
        // Codes above 255 are not looked up as glyph names: the map's text for the Unicode value
        // is used, or the value itself when there is none.
        if (code > 255) {
            const IChar* mapped = olkOutputMapLookup(fontMap->outputMap, unicode);
            if (mapped)
                out += mapped;
            else
                out += unicode;
            continue;
        }
        // For a symbolic font the code itself is passed on, without asking for a glyph name.
        if (symbolic) {
            out += code;
            continue;
        }
        char* glyph = font ? ipFontGetGlyphName(font, code) : nullptr;
        // A glyph whose name contains "space" is written as its code and not as a name between
        // delimiters; a code without a glyph name falls back to the Unicode value.
        if (!glyph || std::strstr(glyph, "space")) {
            out += glyph ? code : unicode;
            std::free(glyph);
            continue;
        }
        // With the delimiters "[" and "]" the glyph "alpha" becomes "[alpha]". The word map is
        // asked for this whole string, so its entries must include the delimiters.
        std::u16string named = glyphStart ? std::u16string(glyphStart) : std::u16string();
        for (const char* g = glyph; *g; g++)
            named += (IChar)(unsigned char)*g;
        if (glyphEnd)
            named += glyphEnd;
        std::free(glyph);
        out += page && page->doc ? throughWordMap(page->doc->engine, named) : named;
    }
    if (out.empty()) {
        olkClearError();
        return nullptr;
    }
    return dupUnits(out);
}

// Expands text as seen from one page and returns it without writing it to a nozzle. The caller
// frees the result.
IChar* olkPageOutputString(OLKPage* page, OLKStyle* style, const IChar* text, int* length)
{
    int unused = 0;
    if (!length)
        length = &unused;
    *length = 0;
    if (!page || !page->doc || !page->doc->engine) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageOutputString");
        return nullptr;
    }
    OLKDoc* doc = page->doc;
    Runway* engine = doc->engine;
    OLKStyle* previous = runwayGetCurrentStyle(engine);
    runwaySetCurrentDoc(engine, doc);
    // olkOutputText finds the page through this index, so it has to be set before the expansion.
    doc->currentPage = page->pageIndex;
    runwaySetCurrentStyle(engine, style);
    IChar* expanded = olkOutputText(doc, style ? style->outputMap : nullptr, text, length);
    // The page and the document are set to none afterwards, whatever they were before; only the
    // style gets its earlier value back. A caller that relies on a current document must set it
    // again.
    doc->currentPage = -1;
    runwaySetCurrentStyle(engine, previous);
    runwaySetCurrentDoc(engine, nullptr);
    return expanded;
}

// The UTF-8 form of olkPageOutputString. NULL text gives NULL with a cleared error, while a failed
// conversion leaves an error set.
IChar* olkPageOutputStringC(OLKPage* page, OLKStyle* style, const char* text, int* length)
{
    if (length)
        *length = 0;
    if (!text) {
        olkClearError();
        return nullptr;
    }
    IChar* wide = utf8toistrAlloc(text);
    if (!wide) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "olkPageOutputString");
        return nullptr;
    }
    IChar* expanded = olkPageOutputString(page, style, wide, length);
    std::free(wide);
    return expanded;
}

int olkDocOutputString(OLKDoc* doc, OLKStyle* style, const char* text)
{
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocOutputString");
    // Unlike olkPageOutputString, this puts back the document that was current, so it can be
    // called while another document is being written.
    OLKDoc* previous = runwayGetCurrentDoc(doc->engine);
    runwaySetCurrentDoc(doc->engine, doc);
    int rc = olkOutputCString(doc, style, text);
    runwaySetCurrentDoc(doc->engine, previous);
    return rc;
}

// Runs write with a memory nozzle on top of the stack and returns what it collected, for the
// caller to free. Since a single nozzle is popped at the end, write must leave the stack at the
// height it found.
IChar* olkOutputCapture(Runway* engine, const char* what, const std::function<int()>& write, int* length)
{
    if (length)
        *length = 0;
    OLKNozzle* nozzle = olkMemNozzleCreate();
    if (!nozzle) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "%s", what);
        return nullptr;
    }
    if (runwayPushNozzle(engine, nozzle)) {
        olkNozzleClose(nozzle);
        return nullptr;
    }
    int rc = write();
    size_t count = 0;
    // The text is fetched while the nozzle is still on the stack, and only when write succeeded.
    IChar* text = rc ? nullptr : olkMemNozzleGetText(nozzle, &count);
    if (!rc && !text)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    runwayPopNozzle(engine);
    if (rc) {
        std::free(text);
        // Popping may have recorded its own error: the failure stays the one reported.
        if (olkGetError() != rc)
            OLK_SET_ERROR_RAW(rc, "%s", olkGetErrorMessage());
        return nullptr;
    }
    // The count is capped at INT_MAX because *length is an int. On failure *length keeps the 0 set
    // at the start.
    if (length)
        *length = static_cast<int>(std::min(count, static_cast<size_t>(INT_MAX)));
    return text;
}
