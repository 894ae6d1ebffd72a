// The galley walk of output: a cursor steps through a galley's paragraphs,
// lines and words and follows its chain into the next galley (also on another
// page), writing section and entity markup, blank lines for gaps, line ends,
// words joined across hyphenated line ends, and each word's character markup
// and text.
#include "runway2/zoneoutput.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/text/ichar.h"
#include "global/text/utils.h"
#include "ipd/include/iptext.h"
#include "ipd/include/ipvisual.h"
#include "runway2/bookmarks.h"
#include "runway2/dehyphenate.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/paras.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runway2/galleyoutput.h"

using namespace zoneout;

namespace {

// Units that precede a word's own text are written up to this many; a line
// builder never puts more than a line's worth before a word.
constexpr int kMaxPrefixUnits = 499;
// Gap lines are limited to this many blank lines.
constexpr int kMaxGapLines = 3;

const IChar kNewLine[] = {0x0A, 0};
const IChar kSpace[] = {0x20, 0};

bool sectionForced(const OLKStyle* style, int kind)
{
    return style->sectionMarkups && style->sectionMarkups[kind].forceOutput;
}

bool sectionWritten(const OLKStyle* style, int kind)
{
    return style->sectionOutput || sectionForced(style, kind);
}

// The union of the quads of the line and of the lines after it in its
// paragraph (up to end, the next paragraph's first line, when known).
OLKRect paraRectOf(const AnalysisLine* line, const AnalysisLine* end = nullptr)
{
    OLKRect rect = lineBounds(line);
    int steps = 0;
    for (const AnalysisLine* l = line->next; l && l != end && l->paraInfo == line->paraInfo
         && !(l->flags & (LINE_NEW_PARA | LINE_LIST_ITEM)) && steps < kWalkLimit;
         l = l->next, steps++) {
        OLKRect b = lineBounds(l);
        rectJoin(&rect, &rect, &b);
    }
    return rect;
}

void takeRectFromLine(const AnalysisLine* line)
{
    if (line && line->page)
        line->page->outputRect = paraRectOf(line);
}

const AnalysisLine* paraLastLine(const AnalysisLine* first)
{
    const AnalysisLine* last = first;
    int steps = 0;
    while (last->next && last->next->paraInfo == first->paraInfo
        && !(last->next->flags & (LINE_NEW_PARA | LINE_LIST_ITEM)) && steps++ < kWalkLimit)
        last = last->next;
    return last;
}

int writeLineEnds(OLKDoc* doc, OLKStyle* style, int count)
{
    for (int i = 0; i < count; i++)
        if (int rc = olkOutputString(doc, style, style->lineEnd))
            return rc;
    return 0;
}

int limitGapLines(const OLKStyle* style, int count)
{
    count = std::min(std::max(count, 0), static_cast<int>(kMaxGapLines));
    if (style->paraSpacingMode >= 2)
        count++;
    return count;
}

// Blank lines for the gap between the paragraph that starts with previous
// and the one that starts with line.
int paraGapLines(OLKStyle* style, const AnalysisLine* previous, const AnalysisLine* line, bool galleyChanged)
{
    OLKPage* page = line->page;
    OLKDoc* doc = docOf(page);
    if (!sectionWritten(style, SECTION_PARA) || !(featuresOf(page) & OLK_FEATURE_PARA_GAPS) || galleyChanged)
        return 0;
    const AnalysisLine* last = paraLastLine(previous);
    OLKRect upper = lineBounds(last), lower = lineBounds(line);
    int count;
    if (std::fabs(last->fontSize - line->fontSize) <= 0.0005f
        && std::strcmp(last->fontName, line->fontName) == 0) {
        int drops = 0;
        float spacing = getLineSpacing(previous, &drops);
        count = spacing > 0 && (upper.bottom - lower.top) / spacing > 0.86f ? 1 : 0;
    } else {
        count = lineGapCount(page, last->flags, &upper, &lower, last->fontSize);
    }
    return writeLineEnds(doc, style, limitGapLines(style, count));
}

// The galley whose walk ended last on this thread: its page and its place in
// the page's galley list. Only compared and checked against the page's own
// list, never followed, so a page freed since cannot mislead it.
struct LastWalk {
    const OLKPage* page = nullptr;
    int index = -1;
};
thread_local LastWalk tLastWalk;

bool galleyHoldsLine(const GalleyItem* galley, const AnalysisLine* line)
{
    bool found = false;
    forEachGalleyLine(galley, [&](AnalysisLine* l) { found = found || l == line; });
    return found;
}

// The galley of the page holding the line written last on it (which may be
// left from an earlier analysis: it is compared, not read); as a rule the
// galley walked last, which is asked first. Null when none holds it.
GalleyItem* galleyOfWrittenLine(const OLKPage* page, const AnalysisLine* line)
{
    const GalleyInfo* info = page->galleyInfo;
    if (!info || !info->galleys)
        return nullptr;
    int index = tLastWalk.index;
    if (tLastWalk.page == page && index >= 0 && index < info->galleyCount && info->galleys[index]
        && galleyHoldsLine(info->galleys[index], line))
        return info->galleys[index];
    for (int i = 0; i < info->galleyCount; i++)
        if (info->galleys[i] && galleyHoldsLine(info->galleys[i], line))
            return info->galleys[i];
    return nullptr;
}

// Blank lines between the galley old (whose last written line is last) and
// the galley that begins now.
int galleyGapLines(
    OLKStyle* style, const GalleyItem* old, const AnalysisLine* last, const GalleyItem* galley, OLKPage* page)
{
    const AnalysisLine* first = galleyFirstLine(galley);
    if (!sectionWritten(style, SECTION_GALLEY) || !last || !first)
        return 0;
    uint32_t want = OLK_FEATURE_GALLEY_GAPS | OLK_FEATURE_PARA_GAPS;
    if ((featuresOf(page) & want) != want || (galley->flags & DITEM_IN_CELL)
        || !(first->flags & LINE_NEW_PARA))
        return 0;
    int count;
    if (old && (galleyRelativePosition(&old->rect, &galley->rect) & 2)) {
        const AnalysisLine* upperLine = galleyLastLine(old);
        if (!upperLine)
            upperLine = last;
        OLKRect upper = lineBounds(upperLine), lower = lineBounds(first);
        count = lineGapCount(page, upperLine->flags, &upper, &lower, upperLine->fontSize);
    } else if (old && old->chainNext == galley) {
        return 0;
    } else {
        count = 1;
    }
    return writeLineEnds(docOf(page), style, limitGapLines(style, count));
}

// The paragraph of the line begins: the PARA markup and the paragraph's
// entity, expanded while the macros see the paragraph's first line and font.
int paragraphStart(OLKStyle* style, AnalysisLine* line)
{
    OLKPage* page = line->page;
    OLKDoc* doc = docOf(page);
    int savedStat = style->fontStat;
    AnalysisLine* savedLine = page->outputLine;
    OLKRect savedRect = page->outputRect;
    style->fontStat = findFontStat(doc, line->fontName, line->fontSize);
    page->outputLine = line;
    takeRectFromLine(line);
    style->paraOpen = 1;
    int rc = olkOutputSection(doc, style, SECTION_PARA, 1);
    int entity = line->paraInfo ? line->paraInfo->entity : ENTITY_NONE;
    if (!rc && !entityPlain(page, entity))
        rc = olkOutputEntityMarkup(doc, style, entity, 1);
    style->fontStat = savedStat;
    page->outputLine = savedLine;
    page->outputRect = savedRect;
    return rc;
}

int paragraphEnd(OLKStyle* style, const AnalysisLine* line, OLKPage* page)
{
    OLKDoc* doc = docOf(page);
    int entity = line && line->paraInfo ? line->paraInfo->entity : ENTITY_NONE;
    int rc = 0;
    if (!entityPlain(page, entity))
        rc = olkOutputEntityMarkup(doc, style, entity, 0);
    if (!rc)
        rc = style->sectionOutput ? olkOutputSection(doc, style, SECTION_PARA, 0)
                                  : olkOutputString(doc, style, kSpace);
    style->paraOpen = 0;
    return rc;
}

// The walk entered next from previous: the parts of the chain are closed and
// opened as galleys (and pages) unless they join seamlessly. next, or null
// after an error.
GalleyItem* galleyChange(OLKStyle* style, GalleyItem* previous, GalleyItem* next, uint32_t cursorFlags)
{
    OLKPage* oldPage = previous->page;
    OLKPage* newPage = next->page;
    OLKDoc* doc = docOf(newPage);
    bool seamless = (featuresOf(newPage) & OLK_FEATURE_SPAN_GALLEYS) && entityPlain(oldPage, previous->entity)
        && previous->entity == next->entity;
    if (galleyGapLines(style, previous, galleyLastLine(previous), next, newPage))
        return nullptr;
    oldPage->outputRect = previous->rect;
    setCurrentPage(doc, oldPage);
    int rc = 0;
    if (!seamless) {
        if (style->paraOpen)
            rc = paragraphEnd(style, style->currentLine, oldPage);
        if (!rc && !entityPlain(oldPage, previous->entity))
            rc = olkOutputEntityMarkup(doc, style, previous->entity, 0);
        if (!rc)
            rc = olkOutputSection(doc, style, SECTION_GALLEY, 0);
    }
    if (!rc && (cursorFlags & CURSOR_OTHER_PAGE))
        rc = olkOutputSection(doc, style, SECTION_PAGE, 0);
    if (rc)
        return nullptr;
    newPage->outputRect = next->rect;
    setCurrentPage(doc, newPage);
    if (cursorFlags & CURSOR_OTHER_PAGE)
        rc = olkOutputSection(doc, style, SECTION_PAGE, 1);
    if (!rc && !seamless) {
        rc = olkOutputSection(doc, style, SECTION_GALLEY, 1);
        if (!rc && !entityPlain(newPage, next->entity))
            rc = olkOutputEntityMarkup(doc, style, next->entity, 1);
    }
    return rc ? nullptr : next;
}

// One word of the cursor with what precedes it: galley change, paragraph
// start and end, gap lines and line ends.
int cursorStep(OLKStyle* style, OutputCursor* c)
{
    AnalysisLine* line = c->line;
    OLKPage* page = line ? line->page : c->galley->page;
    OLKDoc* doc = docOf(page);
    uint32_t features = featuresOf(page);
    bool span = (features & OLK_FEATURE_SPAN_GALLEYS) != 0;
    bool changed = (c->flags & CURSOR_GALLEY_CHANGED) != 0;
    int rc = 0;
    if (changed) {
        GalleyItem* next = galleyChange(style, style->currentGalley, c->galley, c->flags);
        if (!next)
            return olkErrorOr(OLK_E_INTERNAL);
        style->currentGalley = next;
        if (!span)
            style->paraOpen = 0;
    }
    if (c->flags & (CURSOR_NEW_PARA | CURSOR_LIST_ITEM)) {
        if (style->paraOpen && style->currentLine) {
            takeRectFromLine(style->currentLine);
            if ((rc = paraGapLines(style, style->currentLine, line, changed)))
                return rc;
            if (!(changed && !span) && (rc = paragraphEnd(style, style->currentLine, page)))
                return rc;
        }
        if (style->currentLine && style->currentLine->paraInfo)
            style->currentLine->paraInfo->output = 1;
        style->currentLine = line;
        takeRectFromLine(line);
        if (line && (rc = paragraphStart(style, line)))
            return rc;
        if (!style->sectionOutput && line && !(c->flags & CURSOR_NO_LINE_END)
            && (c->galley->flags & DITEM_IN_CELL) && (rc = olkOutputString(doc, style, style->lineEnd)))
            return rc;
    }
    if (c->flags & CURSOR_LINE_ENTERED) {
        bool continues = (c->flags & CURSOR_CONTINUES_JOIN) != 0;
        if (!(c->flags & CURSOR_NEW_PARA)) {
            if (!style->paraOpen && line && (rc = paragraphStart(style, line)))
                return rc;
            if (!(c->flags & CURSOR_NO_LINE_END) && !continues) {
                if (!(features & OLK_FEATURE_LINE_BREAKS) && !(c->flags & CURSOR_FORCED_BREAK))
                    rc = olkOutputRaw(doc, style->outputMap, kNewLine);
                else
                    rc = olkOutputString(doc, style, style->lineEnd);
                if (rc)
                    return rc;
            }
        } else if ((c->flags & CURSOR_FORCED_BREAK) && sectionWritten(style, SECTION_PARA)) {
            if (!style->paraOpen && line) {
                if ((rc = paragraphStart(style, line)))
                    return rc;
                style->paraOpen = 1;
            }
            if ((rc = olkOutputString(doc, style, style->lineEnd)))
                return rc;
        }
    }
    return outputRun(page, style, c->runFont, c->runText, c->runFlags);
}

int lineWords(const AnalysisLine* line)
{
    return std::min(std::max(line->wordCount, 0), static_cast<int>(LINE_MAX_WORDS));
}

int lineTextLength(const AnalysisLine* line)
{
    int n = std::min(std::max(line->textLength, 0), static_cast<int>(LINE_MAX_TEXT - 1));
    int i = 0;
    while (i < n && line->text[i])
        i++;
    return i;
}

bool isHyphen(IChar u)
{
    return u == 0x2D || u == 0xAD;
}

bool isSpaceUnit(IChar u)
{
    return u == 0x20 || u == 0xA0 || u == LINE_GAP;
}

bool lineEndsWithHyphenMark(const AnalysisLine* line)
{
    if (line->flags & 0x10)
        return true;
    for (int i = lineTextLength(line) - 1; i >= 0; i--) {
        IChar u = line->text[i];
        if (u == 0x20 || u == LINE_WORD_BREAK)
            continue;
        return isHyphen(u);
    }
    return false;
}

// Copies the word at the cursor's text position into out (at most max units
// and a terminator), passing over separators first; the position moves past it.
int takeWordText(const AnalysisLine* line, int32_t* pos, IChar* out, int max)
{
    int n = lineTextLength(line);
    int i = std::max(*pos, 0);
    while (i < n && line->text[i] == LINE_WORD_BREAK)
        i++;
    int k = 0;
    while (i < n && line->text[i] != LINE_WORD_BREAK) {
        if (k < max)
            out[k++] = line->text[i];
        i++;
    }
    out[k] = 0;
    *pos = i;
    return k;
}

int unitsLength(const IChar* s)
{
    int n = 0;
    while (s[n])
        n++;
    return n;
}

bool wordUnit(IChar u)
{
    return icharIsAlnum(u) || u == LINE_WORD_BREAK;
}

// The line's first word: its letters and digits after any leading spaces
// and hyphens, word separators passed over.
void lineFirstWord(const AnalysisLine* line, IChar* out)
{
    int n = lineTextLength(line), i = 0, k = 0;
    while (
        i < n && (isHyphen(line->text[i]) || isSpaceUnit(line->text[i]) || line->text[i] == LINE_WORD_BREAK))
        i++;
    for (; i < n && wordUnit(line->text[i]); i++)
        if (line->text[i] != LINE_WORD_BREAK)
            out[k++] = line->text[i];
    out[k] = 0;
}

// The line's last word without its trailing hyphens and spaces: letters,
// digits and hyphens back from the end, word separators passed over.
void lineLastWord(const AnalysisLine* line, IChar* out)
{
    int end = lineTextLength(line);
    while (end > 0 && (isSpaceUnit(line->text[end - 1]) || line->text[end - 1] == LINE_WORD_BREAK))
        end--;
    int start = end;
    while (start > 0 && (wordUnit(line->text[start - 1]) || isHyphen(line->text[start - 1])))
        start--;
    int k = 0;
    for (int i = start; i < end; i++)
        if (line->text[i] != LINE_WORD_BREAK)
            out[k++] = line->text[i];
    while (k > 0 && (isHyphen(out[k - 1]) || isSpaceUnit(out[k - 1])))
        k--;
    out[k] = 0;
}

// The word at the end of the cursor's line and the first of the next line,
// joined when the document's word lists say so.
void tryJoin(OutputCursor* c)
{
    OLKPage* page = c->line->page;
    OLKDoc* doc = docOf(page);
    if (!doc)
        return;
    OutputCursor copy = *c;
    GalleyItem* successor = c->galley ? c->galley->chainNext : nullptr;
    int successorMark = successor ? successor->output : 0;
    AnalysisLine* savedLine = page->outputLine;
    OLKPage* nextPage = successor ? successor->page : nullptr;
    AnalysisLine* savedNextLine = nextPage ? nextPage->outputLine : nullptr;
    int32_t savedPage = doc->currentPage;
    uint32_t savedFeatures = doc->features;
    doc->features &= ~OLK_FEATURE_DEHYPHENATION;
    int moved = cursorNextLine(&copy);
    doc->features = savedFeatures;
    // Looking ahead leaves no trace: the real walk marks and sets these again
    // when it gets there.
    if (nextPage)
        nextPage->outputLine = savedNextLine;
    page->outputLine = savedLine;
    doc->currentPage = savedPage;
    if (successor && copy.galley == successor)
        successor->output = successorMark;
    if (!moved || !copy.line)
        return;

    // The words as the lines show them: a word may be several word records
    // (a word drawn in pieces), so separators inside it are passed over.
    IChar first[LINE_MAX_TEXT], last[LINE_MAX_TEXT];
    lineFirstWord(copy.line, first);
    lineLastWord(c->line, last);
    if (!last[0])
        return;
    bool subscript = lineWords(copy.line) > 0 && copy.line->scriptMarks[0] == WORD_SCRIPT_SUB;
    bool join = !subscript && olkDehyphenate(doc, last, first, nullptr) == 1;
    if (join) {
        int n = unitsLength(c->runText);
        while (n > 0 && (isHyphen(c->runText[n - 1]) || isSpaceUnit(c->runText[n - 1])))
            c->runText[--n] = 0;
    }
    if (c->runFont)
        c->runFont->joined = join ? 1 : 0;
    c->flags |= CURSOR_JOINED;
}

} // namespace

// ---------------------------------------------------------------------------
// The galley walk

int cursorNextLine(OutputCursor* c)
{
    if (!c || !c->galley)
        return 0;
    AnalysisLine* next = nullptr;
    int steps = 0;
    AnalysisLine* line = c->line;
    while (steps++ < kWalkLimit) {
        if (!line) {
            // The start of the galley's paragraph paraIndex.
            if (c->paraIndex < galleyParaCount(c->galley)) {
                next = c->galley->paras[c->paraIndex];
            } else {
                GalleyItem* successor = c->galley->chainNext;
                if (!successor || successor->output) {
                    c->finished = 1;
                    return 0;
                }
                if (successor->page != c->galley->page) {
                    setCurrentPage(docOf(successor->page), successor->page);
                    c->flags |= CURSOR_OTHER_PAGE;
                }
                c->flags |= CURSOR_GALLEY_CHANGED;
                c->galley = successor;
                c->paraIndex = 0;
                successor->output = 1;
                continue;
            }
        } else {
            const AnalysisLine* end = galleyParaEnd(c->galley, c->paraIndex);
            next = line->next;
            if (next && (next == end || next->paraInfo != line->paraInfo))
                next = nullptr;
            if (!next) {
                c->paraIndex++;
                c->flags &= ~CURSOR_CONTINUES_JOIN;
                line = nullptr;
                continue;
            }
        }
        if (!next) {
            c->paraIndex++;
            line = nullptr;
            continue;
        }
        if (next->flags & LINE_HIDDEN) {
            line = next;
            continue;
        }
        break;
    }
    if (!next) {
        c->finished = 1;
        return 0;
    }
    c->line = next;
    c->flags |= next->flags | CURSOR_LINE_ENTERED;
    c->runIndex = 0;
    c->textPos = 0;
    if (next->page)
        next->page->outputLine = next;
    return 1;
}

int cursorNextRun(OutputCursor* c)
{
    if (!c)
        return 0;
    c->flags = (c->flags & CURSOR_JOINED) ? static_cast<uint32_t>(CURSOR_CONTINUES_JOIN) : 0u;
    int steps = 0;
    for (;;) {
        while (!c->line || c->runIndex >= lineWords(c->line)) {
            if (!cursorNextLine(c) || steps++ >= kWalkLimit)
                return 0;
        }
        c->runFont = c->line->words[c->runIndex];
        c->runFlags = c->line->scriptMarks[c->runIndex];
        takeWordText(c->line, &c->textPos, c->runText, STYLE_RUN_TEXT_UNITS);
        c->runIndex++;
        // A slot without a word record holds nothing to write.
        if (c->runFont)
            break;
    }
    AnalysisLine* line = c->line;
    if (c->flags & CURSOR_CONTINUES_JOIN)
        c->flags &= ~(CURSOR_FORCED_BREAK | CURSOR_NEW_PARA);
    OLKPage* page = line->page;
    if (!(featuresOf(page) & OLK_FEATURE_DEHYPHENATION) || !lineEndsWithHyphenMark(line))
        return 1;
    int words = lineWords(line);
    if (c->runIndex == words) {
        tryJoin(c);
    } else if (c->runIndex == words - 1) {
        int n = unitsLength(c->runText);
        const WordRecord* lastWord = line->words[words - 1];
        int32_t pos = c->textPos;
        IChar lastText[STYLE_RUN_TEXT_UNITS + 1];
        int lastLength = takeWordText(line, &pos, lastText, STYLE_RUN_TEXT_UNITS);
        if (n > 0 && !isSpaceUnit(c->runText[n - 1]) && !(c->runFont && c->runFont->spaceAfter)
            && lastLength <= 1 && n + lastLength <= STYLE_RUN_TEXT_UNITS) {
            std::memcpy(c->runText + n, lastText, (lastLength + 1) * sizeof(IChar));
            c->textPos = pos;
            c->runIndex++;
            (void)lastWord;
            tryJoin(c);
        }
    }
    return 1;
}

int olkGalleyOutput(OLKStyle* style, GalleyItem* galley)
{
    if (!style || !galley)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkGalleyOutput");
    OutputCursor* c = &style->cursor;
    std::memset(c, 0, sizeof *c);
    style->currentGalley = galley;
    style->currentLine = galleyFirstLine(galley);
    // No paragraph of an earlier walk is open in this one.
    style->paraOpen = 0;
    c->galley = galley;
    if (galley->output)
        return 0;
    galley->output = 1;
    OLKPage* page = galley->page;
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkGalleyOutput: galley without a page");
    OLKDoc* doc = docOf(page);
    AnalysisLine* lastWritten = page->outputLine;
    page->outputRect = galley->rect;
    int rc = olkOutputSection(doc, style, SECTION_GALLEY, 1);
    if (!rc && !entityPlain(page, galley->entity))
        rc = olkOutputEntityMarkup(doc, style, galley->entity, 1);
    if (style->currentLine)
        takeRectFromLine(style->currentLine);
    if (!rc) {
        if (lastWritten)
            rc = galleyGapLines(style, galleyOfWrittenLine(page, lastWritten), lastWritten, galley, page);
        while (!rc && cursorNextRun(c))
            rc = cursorStep(style, c);
    }
    if (c->galley && c->galley->page) {
        const GalleyInfo* info = c->galley->page->galleyInfo;
        int index = c->galley->galleyIndex;
        if (info && index >= 0 && index < info->galleyCount && info->galleys[index] == c->galley)
            tLastWalk = {c->galley->page, index};
    }
    if (rc)
        return rc;
    if (style->paraOpen) {
        AnalysisLine* line = c->line ? c->line : style->currentLine;
        takeRectFromLine(line);
        if ((rc = paragraphEnd(style, line, line ? line->page : page)))
            return rc;
    }
    GalleyItem* last = style->currentGalley ? style->currentGalley : galley;
    OLKPage* lastPage = last->page;
    if (!entityPlain(lastPage, last->entity) && (rc = olkOutputEntityMarkup(doc, style, last->entity, 0)))
        return rc;
    lastPage->outputRect = last->rect;
    return olkOutputSection(doc, style, SECTION_GALLEY, 0);
}

int olkLineRecordOutput(OLKPage* page, OLKStyle* style, AnalysisLine* line)
{
    if (!page || !style || !line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkLineRecordOutput");
    IChar text[LINE_MAX_TEXT + 1];
    int32_t pos = 0;
    for (int i = 0; i < lineWords(line); i++) {
        takeWordText(line, &pos, text, LINE_MAX_TEXT);
        if (int rc = outputRun(page, style, line->words[i], text, line->scriptMarks[i]))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Words

int outputRun(OLKPage* page, OLKStyle* style, WordRecord* word, const IChar* text, int script)
{
    if (!page || !style || !word || !text)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "outputRun");
    OLKDoc* doc = docOf(page);
    Runway* engine = engineOf(page);
    const Markup* target = findTargetForWord(page, style, &word->bounds);

    // A word without a text object (made by a pass, not read from the page)
    // has no runs to carry character markup.
    IChar** marks = nullptr;
    if (word->vis && word->vis->kind == IP_VIS_TEXT) {
        marks = prepareCharMarkup(doc, style, word, script);
        if (!marks)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    int markCount = marks && doc ? std::max(doc->markupArraySize, 0) : 0;
    auto freeMarks = [&](int from) {
        for (int i = from; i < markCount; i++) {
            std::free(marks[i]);
            marks[i] = nullptr;
        }
    };

    int textLength = unitsLength(text);
    if (engine && engine->highlightCount > 0)
        for (int i = 0; i < textLength; i++)
            if (text[i] > 0x20) {
                engine->highlightCount--;
                break;
            }

    // Where the word's own text begins in the given text: units before it
    // were put there by the line builder.
    int begin = 0;
    int wordLength = word->text ? unitsLength(word->text) : 0;
    if (wordLength > 0 && wordLength <= textLength) {
        for (int k = 0; k + wordLength <= textLength; k++)
            if (std::memcmp(text + k, word->text, wordLength * sizeof(IChar)) == 0) {
                begin = k;
                break;
            }
    }
    int rc = 0;
    if (begin > 0) {
        int n = std::min(begin, kMaxPrefixUnits);
        std::vector<IChar> prefix(text, text + n);
        prefix.push_back(0);
        rc = olkOutputRaw(doc, style->outputMap, prefix.data());
    }

    // One piece per text run of the word's text object.
    int32_t starts[300] = {0};
    int pieces = 1;
    IPVis* vis = word->vis;
    if (vis && vis->kind == IP_VIS_TEXT && word->lastRun > 0) {
        int found = ipTextGetPartStarts(vis, starts, 300);
        pieces = std::max(1, std::min(found, static_cast<int>(word->lastRun) + 1));
        starts[0] = 0;
    }
    bool rawWords = engine && runwayFindWordMap(engine, "WordMap");
    uint32_t features = featuresOf(page);
    std::vector<IChar> piece;
    for (int i = 0; i < pieces && !rc; i++) {
        int from = begin + std::min(std::max(starts[i], 0), textLength - begin);
        int to
            = i + 1 < pieces ? begin + std::min(std::max(starts[i + 1], 0), textLength - begin) : textLength;
        to = std::max(to, from);
        piece.assign(text + from, text + to);
        piece.push_back(0);
        if (i < markCount && marks[i]) {
            rc = olkEmit(marks[i], style->outputMap, doc, 0);
            std::free(marks[i]);
            marks[i] = nullptr;
            if (rc)
                break;
        }
        IPVis* run = !vis || i == 0 ? vis : reinterpret_cast<IPVis*>(ipTextGetPart(vis, i));
        olkClearError();
        IChar* converted = convertPieceThroughInputMap(page, style, word, run, piece.data(), i + 1 == pieces);
        if (!converted) {
            rc = olkGetError();
            break;
        }
        if (target && target->start && (rc = olkOutputString(doc, style, target->start))) {
            std::free(converted);
            break;
        }
        if (rawWords)
            rc = outputViaWordMap(doc, style, converted, (features & OLK_FEATURE_RAW_MAP_WORDS) ? 1 : 0);
        else
            rc = olkOutputRaw(doc, style->outputMap, converted);
        std::free(converted);
        if (!rc && target && target->end)
            rc = olkOutputString(doc, style, target->end);
        target = nullptr;
    }
    freeMarks(0);
    return rc;
}
