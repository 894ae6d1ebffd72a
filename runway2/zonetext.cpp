// A zone's text as an output style writes it. The words go through the same
// word output as page output (input map, word map, character markup, output
// map), into a memory nozzle pushed for the call, so a bookmark title reads
// as the converted text would.
#include "runway2/zonetext.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/zoneoutput.h"

#include <algorithm>
#include <cstring>

namespace {

// A zone longer than this many lines gives a title long past its cut.
constexpr int kZoneLineLimit = 64;

const IChar kLineBreak[] = {'\n', 0};
const IChar kSeparator[] = {' ', 0};

int ztLineWords(const AnalysisLine* line)
{
    return std::min(std::max(line->wordCount, 0), static_cast<int>(LINE_MAX_WORDS));
}

int ztLineTextLength(const AnalysisLine* line)
{
    int n = std::min(std::max(line->textLength, 0), static_cast<int>(LINE_MAX_TEXT - 1));
    int i = 0;
    while (i < n && line->text[i])
        i++;
    return i;
}

// The next piece of the line's text between word breaks, from *pos.
void ztTakePiece(const AnalysisLine* line, int32_t* pos, IChar* out)
{
    int n = ztLineTextLength(line);
    int i = std::max(*pos, 0);
    while (i < n && line->text[i] == LINE_WORD_BREAK)
        i++;
    int k = 0;
    while (i < n && line->text[i] != LINE_WORD_BREAK)
        out[k++] = line->text[i++];
    out[k] = 0;
    *pos = i;
}

bool ztStartsParagraph(const WordIterator* it, const AnalysisLine* line)
{
    return line == it->end || line->paraInfo != it->first->paraInfo || (line->flags & LINE_NEW_PARA);
}

} // namespace

void wordIteratorStart(WordIterator* words, OLKPage* page, AnalysisLine* first, const AnalysisLine* end)
{
    if (!words)
        return;
    std::memset(words, 0, sizeof *words);
    words->page = page;
    words->first = first;
    words->end = end;
    words->line = first;
    words->lines = first ? 1 : 0;
}

int wordIteratorNext(WordIterator* words)
{
    if (!words)
        return 0;
    uint32_t flags = 0;
    for (;;) {
        words->flags = 0;
        words->word = nullptr;
        words->text[0] = 0;
        AnalysisLine* line = words->line;
        while (line && words->index >= ztLineWords(line)) {
            line = line->next;
            if (!line || words->lines >= kZoneLineLimit) {
                line = nullptr;
                break;
            }
            words->lines++;
            words->index = 0;
            words->pos = 0;
            flags |= WORD_ITER_LINE_START;
            if (ztStartsParagraph(words, line))
                flags |= WORD_ITER_NEW_PARA;
        }
        words->line = line;
        if (!line) {
            words->flags = WORD_ITER_END;
            return 0;
        }
        ztTakePiece(line, &words->pos, words->text);
        words->word = line->words[words->index];
        words->script = line->scriptMarks[words->index];
        words->index++;
        // A gap the page did not draw stands for the space between two words.
        if (words->text[0] == LINE_GAP) {
            IChar* t = words->text;
            size_t n = std::char_traits<char16_t>::length(t + 1);
            std::memmove(t, t + 1, (n + 1) * sizeof(IChar));
            flags |= WORD_ITER_SEPARATOR;
        }
        if (words->word) {
            words->flags = flags;
            return 1;
        }
    }
}

int ipTLWriteZoneWords(Runway* engine, OLKStyle* style, WordIterator* words)
{
    if (!engine || !style || !words || !words->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTLWriteZoneWords");
    OLKDoc* doc = words->page->doc;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTLWriteZoneWords");
    if (!style->outputMap)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "No output map set in style");
    if (int rc = olkOutputSection(doc, style, SECTION_PARA, 1))
        return rc;
    int count = 0;
    while (wordIteratorNext(words)) {
        uint32_t flags = words->flags;
        if ((flags & WORD_ITER_NEW_PARA) && count > 0)
            break;
        int rc = 0;
        if ((flags & WORD_ITER_LINE_START) && count > 0)
            rc = olkOutputRaw(doc, style->outputMap, kLineBreak);
        if (!rc && (flags & WORD_ITER_SEPARATOR) && count > 0)
            rc = olkOutputRaw(doc, style->outputMap, kSeparator);
        if (!rc)
            rc = outputRun(words->page, style, words->word, words->text, words->script);
        if (rc)
            return rc;
        count++;
    }
    if (int rc = closeAllCharMarkups(doc, style))
        return rc;
    return olkOutputSection(doc, style, SECTION_PARA, 0);
}

IChar* ipTLZoneTextViaNozzle(
    OLKPage* page, AnalysisLine* first, const AnalysisLine* end, OLKStyle* style, int* length)
{
    if (length)
        *length = 0;
    OLKDoc* doc = page ? page->doc : nullptr;
    Runway* engine = doc ? doc->engine : nullptr;
    if (!engine || !first || !style) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTLZoneTextViaNozzle");
        return nullptr;
    }
    // Word output consumes the anchors of link targets its words reach; a
    // title is no place for them, so the page's targets are set aside.
    HyperDest** targets = nullptr;
    HyperDest* savedTargets = nullptr;
    if (doc->hyperDest && page->pageIndex >= 0 && static_cast<uint32_t>(page->pageIndex) < doc->pageCount) {
        targets = &doc->hyperDest[page->pageIndex];
        savedTargets = *targets;
        *targets = nullptr;
    }
    const int32_t savedDest = doc->currentDest;
    const int32_t savedDestPage = doc->currentDestPage;
    const int32_t savedPage = doc->currentPage;
    // Nor do its words count against a highlight the output has running.
    const int32_t savedHighlights = engine->highlightCount;
    OLKDoc* savedDoc = runwayGetCurrentDoc(engine);
    const OLKRect savedRect = page->outputRect;
    runwaySetCurrentDoc(engine, doc);
    doc->currentPage = page->pageIndex;
    page->outputRect = lineBounds(first);

    WordIterator words;
    wordIteratorStart(&words, page, first, end);
    IChar* text = olkOutputCapture(
        engine, "ipTLZoneTextViaNozzle", [&] { return ipTLWriteZoneWords(engine, style, &words); }, length);

    page->outputRect = savedRect;
    engine->highlightCount = savedHighlights;
    doc->currentPage = savedPage;
    runwaySetCurrentDoc(engine, savedDoc);
    doc->currentDest = savedDest;
    doc->currentDestPage = savedDestPage;
    if (targets)
        *targets = savedTargets;
    return text;
}
