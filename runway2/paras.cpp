// Paragraphs of analysed lines: the gap split of a line, the paragraph passes
// of the structure pass, the line queries they and output share, and the null
// nozzle.
//
// A galley holds its paragraphs as the first lines of chains of lines. The
// word scan makes every run (ParaInfo) one chain ending in NULL; the passes
// keep that shape: a join appends one chain to another (the joined run's
// record goes), a split cuts a chain and gives its tail a run record of its
// own. Flags, not chains, say where a paragraph starts: a chain whose first
// line lost its start continues the paragraph before it, and a start set after
// the chains were cut (speech marks, footnotes) lies inside a chain.
#include "runway2/paras.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "global/maps/olkinputmap.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipsettings.h"
#include "iptag.h"
#include "ipvisual.h"
#include "runway2/collect.h"
#include "runway2/ditem.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/linebuild.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Walks along line chains and galley chains stop after this many steps: a
// damaged chain never loops.
constexpr int kParasWalkLimit = 100000;
// A gap wider than this splits a line whatever else holds.
constexpr float kParasSplitGapAlways = 72;
// Without Layout a gap must be wider than this to split a line.
constexpr float kParasSplitGapMinimum = 10;
constexpr float kParasLayoutGapFactor = 1.2f;
// Alignment tolerance of getParaAlignment.
constexpr float kParasAlignSlack = 3;
// Run-in headings: the paragraph starts this far right of the heading, and
// keeps a line break when the right edges differ by more than the second.
constexpr float kParasRunInIndent = 5;
constexpr float kParasRunInRightEdge = 10;
// List items: continuation lines start this close to the item's text.
constexpr float kParasListAlign = 0.5f;
// Busy leading: galleys of more lines than this are looked at, and this many
// single-line gap paragraphs in a row widen the leading.
constexpr int kParasBusyGalleyLines = 14;
constexpr int kParasBusyParaCount = 7;
constexpr float kParasBusyLeadingFloor = 4;
// Sizes within this share one line-spacing entry of the statistics.
constexpr float kParasSpacingSizeTolerance = 0.2f;
// Footnote lines: the first word is shorter than this.
constexpr int kParasFootnoteMarkerUnits = 5;

OLKDoc* parasDocOf(const AnalysisLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

float parasLineWidth(const AnalysisLine* line)
{
    OLKRect r = lineBounds(line);
    return r.right - r.left;
}

// The statistics entry of a word: its own, else the one of its font and size.
FontStat* parasWordEntry(const OLKDoc* doc, const WordRecord* word)
{
    if (word->fontEntry)
        return word->fontEntry;
    if (!doc || !doc->stats || !word->font)
        return nullptr;
    const char* name = findFontStatName(doc, word->font);
    int index = name ? findFontStat(doc, name, word->fontSize) : -1;
    return index >= 0 && index < doc->stats->entryCount ? doc->stats->entries[index] : nullptr;
}

int parasUnits(const WordRecord* word)
{
    int n = 0;
    if (word->text)
        for (const IChar* p = word->text; *p; p++)
            if (*p != LINE_WORD_BREAK)
                n++;
    return n;
}

// Lines of trusted galley structure keep their paragraph bits.
bool parasLineLocked(const AnalysisLine* line)
{
    const WordRecord* word = firstWordOfLine(line);
    return word && wordSavedTextBox(line->page, word) != 0;
}

// The structure element of the word's text object, or null.
IPDict* parasStructElement(const WordRecord* word)
{
    if (!word || !word->vis || word->vis->mcTag.type != IPOBJ_DICT || !word->vis->mcTag.v.dict)
        return nullptr;
    return ipTagGetStructDef(word->vis->mcTag.v.dict);
}

bool parasIsSpace(IChar u)
{
    return u == 0x20 || u == LINE_GAP || u == LINE_WORD_BREAK || icharIsSpace(u);
}

// ---------------------------------------------------------------- galleys

int parasLineCount(const GalleyItem* galley, int p)
{
    const AnalysisLine* end = galleyParaEnd(galley, p);
    int count = 0;
    for (const AnalysisLine* l = galley->paras[p]; l && l != end && count < kParasWalkLimit; l = l->next)
        count++;
    return count;
}

OLKRect parasChainBox(const AnalysisLine* first)
{
    OLKRect box = lineBounds(first);
    int steps = 0;
    for (const AnalysisLine* l = first->next; l && steps < kParasWalkLimit; l = l->next, steps++) {
        OLKRect r = lineBounds(l);
        rectJoin(&box, &box, &r);
    }
    return box;
}

int parasGalleyCount(const OLKPage* page)
{
    const GalleyInfo* info = page ? page->galleyInfo : nullptr;
    return info && info->galleys ? info->galleyCount : 0;
}

// Takes the run record out of the page's list and frees it.
void parasRemoveRun(OLKPage* page, DItem* run)
{
    for (DItem** link = &page->paraInfos; *link; link = &(*link)->next) {
        if (*link == run) {
            *link = run->next;
            page->paraInfoCount--;
            ditemFree(run);
            return;
        }
    }
}

// Recomputes a run record's box from its lines.
void parasRefreshRunBox(DItem* run)
{
    bool first = true;
    int steps = 0;
    for (AnalysisLine* l = run->firstLine; l && l->paraInfo == run && steps < kParasWalkLimit; l = l->next, steps++) {
        OLKRect r = lineBounds(l);
        if (first)
            run->rect = r;
        else
            rectUnion(&run->rect, &run->rect, &r);
        first = false;
    }
}

// Paragraph p of the galley joins the paragraph before it: its chain is
// appended to that paragraph's last line, its run record goes, and it leaves
// the galley's array. false when the chains cannot be joined.
bool parasJoinPrevious(GalleyItem* galley, int p)
{
    OLKPage* page = galley->page;
    AnalysisLine* L = galleyParaLastLine(galley, p - 1, kParasWalkLimit);
    AnalysisLine* F = galley->paras[p];
    if (!L || !F || (L->next && L->next != F))
        return false;
    L->next = F;
    DItem* run = L->paraInfo;
    DItem* gone = F->paraInfo;
    if (gone != run) {
        int steps = 0;
        for (AnalysisLine* l = F; l && l->paraInfo == gone && steps < kParasWalkLimit; l = l->next, steps++)
            l->paraInfo = run;
        if (gone && page)
            parasRemoveRun(page, gone);
        if (run)
            parasRefreshRunBox(run);
    }
    int count = galleyParaCount(galley);
    std::memmove(&galley->paras[p], &galley->paras[p + 1], sizeof galley->paras[0] * static_cast<size_t>(count - p - 1));
    galley->paras[count - 1] = nullptr;
    galley->paraCount = count - 1;
    return true;
}

// Calls fn(line) for the lines of every run of the page (the page's run
// list), each with its run's first line.
template <typename Fn> void parasForEachRun(OLKPage* page, Fn fn)
{
    int runs = 0;
    for (DItem* run = page->paraInfos; run && runs < kParasWalkLimit; run = run->next, runs++)
        if (run->firstLine)
            fn(run);
}

// Calls fn(galley) for each of the page's galleys in order.
template <typename Fn> void parasForEachGalley(OLKPage* page, Fn fn)
{
    int count = parasGalleyCount(page);
    for (int g = 0; g < count; g++)
        fn(page->galleyInfo->galleys[g]);
}

// The galleys of one chain in order, from its head (a circle ends the walk).
template <typename Fn> void parasForEachChainGalley(OLKPage* page, GalleyItem* head, Fn fn)
{
    int limit = parasGalleyCount(page) + 1;
    int steps = 0;
    for (GalleyItem* g = head; g && steps < limit; g = g->chainNext, steps++) {
        fn(g);
        if (g->chainNext == head)
            break;
    }
}

// ---------------------------------------------------------------- gap split

// The word index at which the line may split (from index from on), or -1.
int parasSplitIndex(const OLKPage* page, const AnalysisLine* line, int from, bool layout)
{
    int words = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    if (words < 2 || line->textLength <= 0)
        return -1;
    float gapSum = 0;
    for (int k = 1; k < words; k++)
        gapSum += line->gaps[k];
    float average = (parasLineWidth(line) - gapSum) / static_cast<float>(line->textLength);
    Runway* engine = olkPageEngine(page);
    float factor = layout && !runwayIsBigGapRatioSet(engine)
        ? kParasLayoutGapFactor
        : static_cast<float>(olkPageLimit(page, RUNWAY_LIMIT_BIG_GAP_RATIO, 4));
    float threshold = average * factor;
    if (!layout)
        threshold = std::max(threshold, kParasSplitGapMinimum);
    if (!std::isfinite(threshold))
        return -1;
    for (int i = std::max(1, from); i < words; i++)
        if (line->gaps[i] > threshold)
            return i;
    return -1;
}

// The text index of the separator before word i, or -1.
int parasSeparatorBefore(const AnalysisLine* line, int i)
{
    int seen = 0;
    for (int k = 0; k < line->textLength && line->text[k]; k++)
        if (line->text[k] == LINE_WORD_BREAK && ++seen == i)
            return k;
    return -1;
}

bool parasSplitAllowed(OLKPage* page, const AnalysisLine* line, int i, bool layout)
{
    const WordRecord* before = line->words[i - 1];
    const WordRecord* after = line->words[i];
    if (!before || !after)
        return false;
    IPDict* a = parasStructElement(before);
    IPDict* b = parasStructElement(after);
    if (a && b && sameTaggedParagraph(a, b) == 1)
        return false;
    if (line->gaps[i] > kParasSplitGapAlways)
        return true;
    const OLKDoc* doc = page->doc;
    if (!layout && isListMarker(doc, before->text, before) && !isListMarker(doc, after->text, after)) {
        OLKRect r = lineBounds(line);
        if (!(zoneOf(page, &r).kind & 0x02))
            return false;
    }
    if (before->text && before->text[0] == 0x20)
        return false;
    int sep = parasSeparatorBefore(line, i);
    if (sep < 0)
        return false;
    for (int k = sep + 1; k < line->textLength; k++)
        if (!parasIsSpace(line->text[k]))
            return true;
    return false;
}

OLKQuad parasWordsQuad(const AnalysisLine* line)
{
    OLKQuad quad = line->quad;
    bool first = true;
    for (int k = 0; k < line->wordCount && k < LINE_MAX_WORDS; k++) {
        const WordRecord* w = line->words[k];
        if (!w)
            continue;
        if (first)
            quad = wordQuadOf(w);
        else
            quadUnion(&quad, &quad, &wordQuadOf(w));
        first = false;
    }
    return quad;
}

// Splits the line before word i; the new line. NULL when the split makes no
// line (nothing changes) or memory is short.
AnalysisLine* parasSplitLineAt(OLKPage* page, AnalysisLine* line, int i)
{
    // The whole line's superscripts and subscripts are marked before it is
    // cut: the word scan marks a line only once it is complete, and the
    // part closed here is not seen again.
    markLineScripts(page);
    int sep = parasSeparatorBefore(line, i);
    if (sep < 0)
        return nullptr;
    int start = sep + 1;
    while (start < line->textLength && (line->text[start] == 0x20 || line->text[start] == LINE_GAP))
        start++;
    int length = line->textLength - start;
    if (length <= 0)
        return nullptr;
    auto* made = static_cast<AnalysisLine*>(olkcalloc(sizeof(AnalysisLine), "Gappy Line Split"));
    if (!made) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Gappy Line Split");
        return nullptr;
    }
    int words = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    made->page = page;
    std::memcpy(made->text, line->text + start, static_cast<size_t>(length) * sizeof(IChar));
    made->text[length] = 0;
    made->textLength = length;
    made->wordCount = words - i;
    for (int k = i; k < words; k++) {
        made->words[k - i] = line->words[k];
        made->gaps[k - i] = k == i ? 0 : line->gaps[k];
        made->xOffsets[k - i] = line->xOffsets[k] - line->xOffsets[i];
        made->scriptMarks[k - i] = line->scriptMarks[k];
    }
    made->startFontSize = line->startFontSize;
    std::memcpy(made->startFontName, line->startFontName, sizeof made->startFontName);
    made->fontSize = line->fontSize;
    std::memcpy(made->fontName, line->fontName, sizeof made->fontName);
    made->flags = line->flags | LINE_GAP_SPLIT;
    made->headingLevel = line->headingLevel;

    float average = line->textLength > 0 ? line->charSizeSum / static_cast<float>(line->textLength) : 0;
    line->text[sep] = 0;
    line->textLength = sep;
    for (int k = i; k < words; k++) {
        line->words[k] = nullptr;
        line->gaps[k] = 0;
        line->xOffsets[k] = 0;
        line->scriptMarks[k] = 0;
    }
    line->wordCount = i;
    line->charSizeSum = average * static_cast<float>(line->textLength);
    made->charSizeSum = average * static_cast<float>(made->textLength);
    line->quad = parasWordsQuad(line);
    made->quad = parasWordsQuad(made);
    page->lineCount++;

    // The current run ends with the old line; the new line opens the next one.
    line->next = nullptr;
    splitDistantLines(page);
    closeGalley(page);
    if (page->runFirstLine && page->lineTail) {
        // The run could not be closed (memory): the new line joins it.
        made->paraInfo = page->lineTail->paraInfo;
        page->lineTail->next = made;
        page->lineTail = made;
    } else {
        page->runFirstLine = made;
        page->lineTail = made;
    }
    return made;
}

// ---------------------------------------------------------------- lists

bool parasListStart(const OLKDoc* doc, const AnalysisLine* line, int* index)
{
    int i = 0;
    if (isListLine(line, &i)) {
        *index = i;
        return true;
    }
    if (isListMarker(doc, line->text, firstWordOfLine(line))) {
        *index = 0;
        return true;
    }
    return false;
}

// Every line after the first of the run begins with the unit one above the
// first unit of the line before it, then a space, in the same start font.
bool parasSequenceRun(DItem* run)
{
    AnalysisLine* first = run->firstLine;
    if (!first->next || first->next->paraInfo != run)
        return false;
    bool ok = true;
    forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine* prev) {
        if (!prev || !ok)
            return;
        IChar u = l->text[0];
        if (!u || u != static_cast<IChar>(prev->text[0] + 1) || !parasIsSpace(l->text[1]))
            ok = false;
        else if (std::strncmp(l->startFontName, prev->startFontName, sizeof l->startFontName) != 0
            || l->startFontSize != prev->startFontSize)
            ok = false;
    }, kParasWalkLimit);
    return ok;
}

// ---------------------------------------------------------------- gaps

// The width of the line's first word. Word records hold text objects, which
// may set several words or part of one (a kerned pair is often drawn apart):
// the word runs over the records up to the first space, inside a record its
// width shared by units.
float parasFirstWordWidth(const AnalysisLine* line)
{
    const WordRecord* first = firstWordOfLine(line);
    if (!first)
        return 0;
    float left = wordQuadBounds(first).left;
    float right = left;
    for (int k = 0; k < line->wordCount && k < LINE_MAX_WORDS; k++) {
        const WordRecord* w = line->words[k];
        if (!w || !w->text)
            break;
        OLKRect r = wordQuadBounds(w);
        int units = 0, space = -1;
        for (const IChar* p = w->text; *p; p++, units++)
            if (space < 0 && parasIsSpace(*p))
                space = units;
        if (space == 0 && k > 0)
            break;
        if (space > 0) {
            right = std::max(right, r.left + (r.right - r.left) * static_cast<float>(space) / static_cast<float>(units));
            break;
        }
        right = std::max(right, r.right);
        if (w->spaceAfter)
            break;
    }
    return right - left;
}

bool parasOpensQuote(const IChar* text)
{
    IChar u = text[0];
    if (u == 0x22 || u == 0x201C || u == 0x201D)
        return true;
    return (u == 0x27 || u == 0x2018) && text[1] == u;
}

// The first unit of the text after leading spaces.
IChar parasFirstUnit(const IChar* text)
{
    while (*text && parasIsSpace(*text))
        text++;
    return *text;
}

// The statistics' line-spacing entry of a size, or null.
SizeEntry* parasSpacingEntry(const OLKDoc* doc, float size)
{
    DocStats* stats = doc ? doc->stats : nullptr;
    if (!stats || !(size > 0))
        return nullptr;
    for (int i = std::min(stats->sizeCount, static_cast<int32_t>(FONTSTAT_MAX_SIZES)) - 1; i >= 0; i--)
        if (std::fabs(stats->sizes[i].size - size) <= kParasSpacingSizeTolerance)
            return &stats->sizes[i];
    return nullptr;
}

// The galley of every line of the page's galleys.
std::unordered_map<const AnalysisLine*, GalleyItem*> parasLineGalleys(OLKPage* page)
{
    std::unordered_map<const AnalysisLine*, GalleyItem*> map;
    parasForEachGalley(page, [&](GalleyItem* galley) {
        forEachGalleyLine(galley, [&](const AnalysisLine* l) { map.emplace(l, galley); }, kParasWalkLimit);
    });
    return map;
}

void parasNullClose(OLKNozzle* nozzle)
{
    std::free(nozzle);
}

int parasNullWriteText(OLKNozzle*, const IChar* text)
{
    return text ? static_cast<int>(istrlen(text)) : 0;
}

int parasNullWriteUnit(OLKNozzle*, IChar)
{
    return 1;
}

} // namespace

// ---------------------------------------------------------------- queries

FontStat* getLineDominantFont(const AnalysisLine* line, float* size)
{
    if (!line)
        return nullptr;
    const OLKDoc* doc = parasDocOf(line);
    // One slot per font and size met; a slot without a statistics entry can
    // win, and then the line has no dominant class.
    struct Slot {
        FontStat* entry;
        const IPFont* font;
        float size;
        int count;
    };
    Slot slots[LINE_MAX_WORDS];
    int n = 0;
    for (int i = 0; i < line->wordCount && i < LINE_MAX_WORDS; i++) {
        const WordRecord* w = line->words[i];
        if (!w)
            continue;
        FontStat* e = parasWordEntry(doc, w);
        int k = 0;
        while (k < n && !(e ? slots[k].entry == e : !slots[k].entry && slots[k].font == w->font && slots[k].size == w->fontSize))
            k++;
        if (k == n)
            slots[n++] = {e, w->font, w->fontSize, 0};
        slots[k].count += parasUnits(w);
    }
    int best = -1;
    for (int k = 0; k < n; k++)
        if (best < 0 || slots[k].count > slots[best].count)
            best = k;
    FontStat* found = best >= 0 ? slots[best].entry : nullptr;
    if (found && size)
        *size = found->size;
    return found;
}

int isListLine(const AnalysisLine* line, int* index)
{
    if (!line || line->wordCount < 2)
        return 0;
    const OLKDoc* doc = parasDocOf(line);
    if (!doc || !(doc->xFeatures & OLK_XFEATURE_LIST_BREAKS))
        return 0;
    int widest = 1;
    for (int i = 2; i < line->wordCount && i < LINE_MAX_WORDS; i++)
        if (line->gaps[i] > line->gaps[widest])
            widest = i;
    if (index)
        *index = widest;
    IChar u = line->text[0];
    if (icharIsDigit(u) || u == '*')
        return 0;
    const WordRecord* first = line->words[0];
    const WordRecord* second = line->words[1];
    if (!first || !second)
        return 0;
    if (!icharIsBullet(u)) {
        FontStat* a = parasWordEntry(doc, first);
        FontStat* b = parasWordEntry(doc, second);
        bool differs = a || b ? a != b : first->font != second->font;
        if (!differs)
            return 0;
        FontStat* dominant = getLineDominantFont(line, nullptr);
        if (a && a == dominant)
            return 0;
    }
    return parasUnits(first) <= 3 && widest <= 2 ? 1 : 0;
}

int getParaAlignment(const AnalysisLine* first)
{
    if (!first)
        return PARA_ALIGN_OTHER;
    GalleyItem* galley = findLineGalley(first, nullptr);
    OLKRect chain = parasChainBox(first);
    OLKRect box = galley ? galley->rect : chain;

    // Centred: every line sits inside the box with room on both sides or on
    // neither, and on average with some room.
    bool centred = true;
    float sum = 0;
    int lines = 0;
    for (const AnalysisLine* l = first; l && lines < kParasWalkLimit; l = l->next, lines++) {
        OLKRect r = lineBounds(l);
        float dl = r.left - box.left;
        float dr = box.right - r.right;
        if ((dl > kParasAlignSlack && dr < kParasAlignSlack) || (dr > kParasAlignSlack && dl < kParasAlignSlack))
            centred = false;
        sum += dl + dr;
    }
    if (centred && lines > 0 && sum / static_cast<float>(lines) >= kParasAlignSlack)
        return PARA_ALIGN_CENTRED;

    // Justified: the middle lines fill the chain's width, the last one starts
    // at its left edge.
    if (lines < 2)
        return PARA_ALIGN_OTHER;
    int at = 0;
    for (const AnalysisLine* l = first; l && at < lines; l = l->next, at++) {
        if (at == 0)
            continue;
        OLKRect r = lineBounds(l);
        float dl = r.left - chain.left;
        float dr = chain.right - r.right;
        bool last = at == lines - 1;
        if (dl > kParasAlignSlack || (!last && dr > kParasAlignSlack))
            return PARA_ALIGN_OTHER;
    }
    return PARA_ALIGN_JUSTIFIED;
}

float getLineSpacing(const AnalysisLine* first, int* count)
{
    if (!first)
        return 0;
    if (!first->next) {
        OLKRect r = lineBounds(first);
        if (count)
            *count = 1;
        return r.top - r.bottom;
    }
    float sum = 0;
    int drops = 0;
    const AnalysisLine* prev = first;
    for (const AnalysisLine* l = first->next; l && drops < kParasWalkLimit; prev = l, l = l->next) {
        float drop = lineBounds(prev).bottom - lineBounds(l).bottom;
        if (!(drop >= 0))
            break;
        sum += drop;
        drops++;
    }
    if (drops == 0)
        return 0;
    if (count)
        *count = drops;
    return sum / static_cast<float>(drops);
}

GalleyItem* findLineGalley(const AnalysisLine* line, int* paraIndex)
{
    OLKPage* page = line ? line->page : nullptr;
    int count = parasGalleyCount(page);
    for (int g = 0; g < count; g++) {
        GalleyItem* galley = page->galleyInfo->galleys[g];
        int paras = galleyParaCount(galley);
        for (int p = 0; p < paras; p++) {
            const AnalysisLine* end = galleyParaEnd(galley, p);
            int steps = 0;
            for (const AnalysisLine* l = galley->paras[p]; l && l != end && steps < kParasWalkLimit;
                 l = l->next, steps++) {
                if (l == line) {
                    if (paraIndex)
                        *paraIndex = p;
                    return galley;
                }
            }
        }
    }
    return nullptr;
}

AnalysisLine* findLineRun(OLKPage* page, const AnalysisLine* line)
{
    if (!page || !line)
        return nullptr;
    auto holds = [line](AnalysisLine* first, const DItem* run) {
        int steps = 0;
        for (AnalysisLine* l = first; l && (!run || l->paraInfo == run) && steps < kParasWalkLimit; l = l->next, steps++)
            if (l == line)
                return true;
        return false;
    };
    DItem* own = line->paraInfo;
    if (own && own->firstLine && holds(own->firstLine, own))
        return own->firstLine;
    int runs = 0;
    for (DItem* run = page->paraInfos; run && runs < kParasWalkLimit; run = run->next, runs++)
        if (run != own && run->firstLine && holds(run->firstLine, run))
            return run->firstLine;
    if (page->runFirstLine && holds(page->runFirstLine, nullptr))
        return page->runFirstLine;
    return nullptr;
}

int deleteLineUnit(AnalysisLine* line, int wordIndex, int unitIndex)
{
    if (!line || wordIndex < 0 || unitIndex < 0 || wordIndex >= line->wordCount || wordIndex >= LINE_MAX_WORDS)
        return 0;
    int length = std::clamp(line->textLength, 0, LINE_MAX_TEXT - 1);
    // The word's units lie between the separator before it (and the gap
    // marks after that separator) and the next separator.
    int sep = -1;
    if (wordIndex > 0) {
        sep = parasSeparatorBefore(line, wordIndex);
        if (sep < 0)
            return 0;
    }
    int start = sep + 1;
    while (start < length && line->text[start] == LINE_GAP)
        start++;
    int end = start;
    while (end < length && line->text[end] && line->text[end] != LINE_WORD_BREAK)
        end++;
    int at = start + unitIndex;
    if (at >= end)
        return 0;
    int from = at, to = at + 1;
    bool alone = end - start == 1;
    if (alone) {
        // The word goes with its separator: the one before it, or for the
        // first word the one after it with the gap marks that follow it.
        if (wordIndex > 0) {
            from = sep;
        } else if (end < length && line->text[end] == LINE_WORD_BREAK) {
            to = end + 1;
            while (to < length && line->text[to] == LINE_GAP)
                to++;
        }
    }
    std::memmove(line->text + from, line->text + to, static_cast<size_t>(length - to) * sizeof(IChar));
    line->textLength = length - (to - from);
    line->text[line->textLength] = 0;
    if (alone) {
        int words = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
        for (int k = wordIndex; k + 1 < words; k++) {
            line->words[k] = line->words[k + 1];
            line->gaps[k] = line->gaps[k + 1];
            line->xOffsets[k] = line->xOffsets[k + 1];
            line->scriptMarks[k] = line->scriptMarks[k + 1];
        }
        line->words[words - 1] = nullptr;
        line->gaps[words - 1] = 0;
        line->xOffsets[words - 1] = 0;
        line->scriptMarks[words - 1] = 0;
        line->wordCount = words - 1;
        if (wordIndex == 0 && line->wordCount > 0) {
            line->gaps[0] = 0;
            float base = line->xOffsets[0];
            for (int k = 0; k < line->wordCount; k++)
                line->xOffsets[k] -= base;
        }
    }
    return 1;
}

OLKNozzle* createNullNozzle()
{
    auto* nozzle = static_cast<OLKNozzle*>(olkcalloc(sizeof(OLKNozzle), "Null Nozzle"));
    if (!nozzle) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Null Nozzle");
        return nullptr;
    }
    nozzle->kind = OLK_NOZZLE_NULL;
    nozzle->open = 1;
    nozzle->writeText = parasNullWriteText;
    nozzle->writeUnit = parasNullWriteUnit;
    nozzle->close = parasNullClose;
    return nozzle;
}

// ---------------------------------------------------------------- gap split

int splitGappyLine(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    uint32_t features = olkPageFeatures(page);
    if (!(features & OLK_FEATURE_SPLIT_LINES))
        return 0;
    AnalysisLine* line = page->lineTail;
    if (!line || isLeaderLine(line->text))
        return 0;
    bool layout = features & OLK_FEATURE_LAYOUT;
    if (!layout && page->singleFlow == SINGLE_FLOW_YES)
        return 0;
    // A refused split is sought again past its index; each taken split leaves
    // fewer words, so the loop ends on its own (the bound is a guard).
    int from = 1;
    for (int guard = 0; line && guard < LINE_MAX_WORDS * LINE_MAX_WORDS; guard++) {
        int i = parasSplitIndex(page, line, from, layout);
        if (i < 0)
            break;
        if (!parasSplitAllowed(page, line, i, layout)) {
            from = i + 1;
            continue;
        }
        line = parasSplitLineAt(page, line, i);
        from = 1;
    }
    return 0;
}

// ---------------------------------------------------------------- passes

int dropFalseIndents(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || !info->chainHeads)
        return 0;
    for (int c = 0; c < info->chainCount; c++) {
        const AnalysisLine* prev = nullptr;
        float widest = 0; // of the current paragraph's lines after its first
        parasForEachChainGalley(page, info->chainHeads[c], [&](GalleyItem* g) {
            int paras = galleyParaCount(g);
            for (int p = 0; p < paras; p++) {
                AnalysisLine* first = g->paras[p];
                if (!first || (first->flags & LINE_HIDDEN))
                    continue;
                const AnalysisLine* end = galleyParaEnd(g, p);
                int steps = 0;
                for (AnalysisLine* l = first; l && l != end && steps < kParasWalkLimit; l = l->next, steps++) {
                    bool starts = !prev || (l->flags & LINE_NEW_PARA);
                    if (starts && prev && widest > 0 && (l->flags & LINE_INDENT)
                        && std::fabs(lineBounds(l).left - lineBounds(prev).left) < widest / 60
                        && !(l->flags & LINE_FORCED_PARA) && !parasLineLocked(l) && !isListLine(l, nullptr)) {
                        l->flags &= ~(LINE_NEW_PARA | LINE_INDENT);
                        starts = false;
                    }
                    if (starts)
                        widest = 0;
                    else
                        widest = std::max(widest, parasLineWidth(l));
                    prev = l;
                }
            }
        });
    }
    return 0;
}

int joinIndentedParas(OLKPage* page)
{
    int fontDiff = olkPageLimit(page, RUNWAY_LIMIT_PARA_FONT_DIFF, 0);
    float sizeDiff = static_cast<float>(olkPageLimit(page, RUNWAY_LIMIT_FONT_SIZE_DIFF, 18));
    parasForEachGalley(page, [&](GalleyItem* galley) {
        for (int p = 1; p < galleyParaCount(galley); p++) {
            AnalysisLine* F = galley->paras[p];
            AnalysisLine* L = galleyParaLastLine(galley, p - 1, kParasWalkLimit);
            if (!F || !L || !(F->flags & LINE_INDENT) || (F->flags & LINE_HIDDEN) || parasLineLocked(F))
                continue;
            if (fontDiff != 0 && std::strncmp(L->fontName, F->startFontName, sizeof L->fontName) != 0)
                continue;
            if (std::fabs(L->fontSize - F->fontSize) > sizeDiff || isBlankText(L->text))
                continue;
            OLKRect f = lineBounds(F), l = lineBounds(L);
            bool wider = f.left < l.left && f.right > l.right;
            bool narrower = f.left > l.left && f.right < l.right;
            if (!wider && !narrower)
                continue;
            float dl = std::fabs(f.left - l.left);
            float dr = std::fabs(f.right - l.right);
            int units = F->textLength + L->textLength;
            if (units <= 0)
                continue;
            float c = ((f.right - f.left) + (l.right - l.left)) / static_cast<float>(units);
            if (!(dl + dr > c && c > std::fabs(dl - dr)))
                continue;
            if (parasLineCount(galley, p - 1) != 1 && getParaAlignment(galley->paras[p - 1]) != PARA_ALIGN_CENTRED)
                continue;
            uint32_t flags = F->flags;
            F->flags &= ~(LINE_NEW_PARA | LINE_INDENT);
            if (!parasJoinPrevious(galley, p))
                F->flags = flags;
            // The paragraph that moved into p is left for a later pass.
        }
    });
    return 0;
}

int joinRunInHeadings(OLKPage* page)
{
    parasForEachGalley(page, [&](GalleyItem* galley) {
        for (int p = 1; p < galleyParaCount(galley); p++) {
            AnalysisLine* P = galley->paras[p];
            AnalysisLine* H = galley->paras[p - 1];
            if (!P || !H || !(P->flags & LINE_INDENT) || (P->flags & LINE_LIST_ITEM) || parasLineLocked(P))
                continue;
            if (parasLineCount(galley, p - 1) != 1 || isLeaderLine(H->text))
                continue;
            // The paragraph as a whole stands right of the heading.
            OLKRect pr = galleyParaBounds(galley, p, kParasWalkLimit), hr = lineBounds(H);
            if (!(pr.left - hr.left > kParasRunInIndent))
                continue;
            uint32_t flags = P->flags;
            P->flags &= ~(LINE_NEW_PARA | LINE_INDENT);
            if (std::fabs(pr.right - hr.right) > kParasRunInRightEdge)
                P->flags |= LINE_HELD_BREAK;
            if (!parasJoinPrevious(galley, p))
                P->flags = flags;
        }
    });
    return 0;
}

int markHeldLineBreaks(OLKPage* page)
{
    if (!page)
        return 0;
    auto* map = static_cast<const InputMap*>(ipGetFontEncodingMap());
    if (!map)
        return 0;
    parasForEachRun(page, [&](DItem* run) {
        forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine* prev) {
            if (prev && l->wordCount > 0 && !parasLineLocked(l) && olkInputMapGetPreserveLineBreaks(map, prev->fontName) > 0) {
                l->flags |= LINE_HELD_BREAK;
            }
        }, kParasWalkLimit);
    });
    return 0;
}

int markListParas(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    const OLKDoc* doc = page->doc;
    parasForEachRun(page, [&](DItem* run) {
        // Step 1: list items whose later lines hang on the item's text.
        AnalysisLine* untested = nullptr; // the last line not tested for alignment
        forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine*) {
            int index = 0;
            bool tested = parasListStart(doc, l, &index) && !parasLineLocked(l)
                && !(untested && lineEndsWithHyphen(untested->text, untested->fontName));
            if (!tested) {
                untested = l;
                return;
            }
            if (index < 0 || index >= l->wordCount || index >= LINE_MAX_WORDS || !l->words[index])
                return;
            float edge = wordQuadBounds(l->words[index]).left;
            bool aligned = true;
            int steps = 0;
            for (AnalysisLine* later = l->next; later && later->paraInfo == run && steps < kParasWalkLimit;
                 later = later->next, steps++) {
                const WordRecord* w = firstWordOfLine(later);
                if (!w || std::fabs(wordQuadBounds(w).left - edge) > kParasListAlign) {
                    aligned = false;
                    break;
                }
            }
            if (aligned)
                l->flags |= LINE_NEW_PARA;
        }, kParasWalkLimit);
        // Step 2: 1, 2, 3 ... or a, b, c ... lines.
        if (parasSequenceRun(run))
            forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine* prev) {
                if (prev && !parasLineLocked(l))
                    l->flags |= LINE_NEW_PARA;
            }, kParasWalkLimit);
    });
    return 0;
}

int markParaGaps(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    OLKDoc* doc = page->doc;
    GalleyInfo* info = page->galleyInfo;

    // Galley widths as samples of their dominant font's statistics entry.
    if (info && info->chainHeads) {
        for (int c = 0; c < info->chainCount; c++)
            parasForEachChainGalley(page, info->chainHeads[c], [&](GalleyItem* g) {
                char name[128];
                float size = 0;
                if (galleyDominantFont(g, name, &size))
                    addFontStatSample(doc, name, size, g->rect.right - g->rect.left);
            });
    }

    const bool hebrew = doc->features & OLK_FEATURE_HEBREW;
    std::unordered_map<const AnalysisLine*, GalleyItem*> galleys = parasLineGalleys(page);
    int singleFlow = -1; // asked once, when first needed
    auto single = [&]() {
        if (singleFlow < 0)
            singleFlow = isSingleFlow(page) == 1 ? 1 : 0;
        return singleFlow == 1;
    };

    parasForEachRun(page, [&](DItem* run) {
        // A line whose first word would have fitted at the end of the line
        // before it starts a paragraph or keeps a line break.
        if (!hebrew) {
            forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine* prev) {
                const WordRecord* w = firstWordOfLine(l);
                if (!prev || !w || prev->wordCount <= 0 || (l->flags & (LINE_VERTICAL_LR | LINE_VERTICAL_RL))
                    || parasLineLocked(l))
                    return;
                float room = 1.2f * parasFirstWordWidth(l);
                if (!(run->rect.right - lineBounds(prev).right > room))
                    return;
                bool marker = isListMarker(doc, l->text, w);
                // The font flag test is false for every font: letter case decides.
                if (!startsLowerCase(l->text) || marker) {
                    l->flags |= LINE_NEW_PARA;
                    l->flags &= ~LINE_HELD_BREAK;
                } else {
                    l->flags |= LINE_HELD_BREAK;
                }
            }, kParasWalkLimit);
        }
        // A short line before a line that does not go on in lower case.
        const bool runStarts = run->firstLine->flags & LINE_NEW_PARA;
        forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine*) {
            AnalysisLine* next = l->next;
            if (!next || next->paraInfo != run || (next->flags & (LINE_HELD_BREAK | LINE_NEW_PARA)))
                return;
            FontStat* entry = getLineDominantFont(l, nullptr);
            if (!entry || entry->sampleCount < 1)
                return;
            float reference;
            if (single()) {
                reference = entry->sampleSum / static_cast<float>(entry->sampleCount);
            } else {
                auto it = galleys.find(l);
                if (it == galleys.end())
                    return;
                reference = it->second->rect.right - it->second->rect.left;
            }
            bool firstOfRun = l == run->firstLine;
            if (!(parasLineWidth(l) < (firstOfRun ? 0.75f : 0.5f) * reference))
                return;
            if (icharIsLower(parasFirstUnit(next->text)) || parasStructElement(firstWordOfLine(next)))
                return;
            if (!single() && !endsSentence(l->text))
                return;
            if (parasLineLocked(next))
                return;
            next->flags |= runStarts && !firstOfRun ? static_cast<uint32_t>(LINE_HELD_BREAK) : static_cast<uint32_t>(LINE_NEW_PARA);
        }, kParasWalkLimit);
    });
    return splitParasAtStarts(page);
}

int splitParasAtStarts(OLKPage* page)
{
    int count = parasGalleyCount(page);
    for (int g = 0; g < count; g++) {
        GalleyItem* galley = page->galleyInfo->galleys[g];
        for (int p = 0; p < galleyParaCount(galley) && galley->paraCount < GALLEY_MAX_PARAS; p++) {
            const AnalysisLine* end = galleyParaEnd(galley, p);
            AnalysisLine* prev = galley->paras[p];
            int steps = 0;
            for (AnalysisLine* l = prev ? prev->next : nullptr; l && l != end && steps < kParasWalkLimit;
                 prev = l, l = l->next, steps++) {
                if (!(l->flags & LINE_NEW_PARA))
                    continue;
                // Cut: the tail gets a run record of its own.
                DItem* old = prev->paraInfo;
                prev->next = nullptr;
                DItem* run = olkPageAddParaInfo(page, l);
                if (!run) {
                    prev->next = l;
                    olkClearError();
                    return 0;
                }
                if (old)
                    parasRefreshRunBox(old);
                int paras = galleyParaCount(galley);
                std::memmove(&galley->paras[p + 2], &galley->paras[p + 1],
                    sizeof galley->paras[0] * static_cast<size_t>(paras - p - 1));
                galley->paras[p + 1] = l;
                galley->paraCount = paras + 1;
                break;
            }
        }
    }
    return 0;
}

int markSpeechParas(OLKPage* page)
{
    if (!page)
        return 0;
    parasForEachRun(page, [&](DItem* run) {
        const bool firstEnds = endsSentence(run->firstLine->text);
        forEachLineOfRun(run, [&](AnalysisLine* l, AnalysisLine* prev) {
            if (!prev || parasLineLocked(l))
                return;
            if (firstEnds && parasOpensQuote(l->text))
                l->flags |= LINE_NEW_PARA;
            else if ((l->text[0] == 0x2013 || l->text[0] == 0x2014) && endsSentence(prev->text))
                l->flags |= LINE_NEW_PARA;
        }, kParasWalkLimit);
    });
    return 0;
}

int markFootnoteParas(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    OLKDoc* doc = page->doc;
    parasForEachGalley(page, [&](GalleyItem* galley) {
        int paras = galleyParaCount(galley);
        for (int p = 0; p < paras; p++) {
            const AnalysisLine* end = galleyParaEnd(galley, p);
            int steps = 0;
            for (AnalysisLine* l = galley->paras[p]; l && l != end && steps < kParasWalkLimit; l = l->next, steps++) {
                WordRecord* first = firstWordOfLine(l);
                if (!first || parasUnits(first) >= kParasFootnoteMarkerUnits
                    || !isNearHeadingFont(doc, l->startFontName, l->startFontSize))
                    continue;
                bool smaller = false;
                for (int k = 1; k < l->wordCount && k < LINE_MAX_WORDS && !smaller; k++) {
                    const WordRecord* w = l->words[k];
                    bool loneSpace = w && w->text && w->text[0] == 0x20 && !w->text[1];
                    if (w && !loneSpace && w->fontSize < l->startFontSize)
                        smaller = true;
                }
                if (smaller)
                    continue;
                if (!parasLineLocked(l)) {
                    if (int index = findFootnote(doc, first->text)) {
                        l->flags |= LINE_FOOTNOTE_PREFIX | LINE_NEW_PARA;
                        first->footnote = static_cast<int16_t>(index);
                    }
                }
                // The footnote's own lines are passed over.
                while (l->next && l->next != end && !(l->next->flags & LINE_NEW_PARA) && steps < kParasWalkLimit) {
                    l = l->next;
                    steps++;
                }
                if (!l->next || l->next == end || (l->next->flags & LINE_NEW_PARA))
                    break;
            }
        }
    });
    return 0;
}

int widenBusyLeading(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    int count = parasGalleyCount(page);
    int run = 0;
    for (int g = 0; g < count; g++) {
        GalleyItem* galley = page->galleyInfo->galleys[g];
        if (galleyLineCount(galley) <= kParasBusyGalleyLines)
            continue;
        int paras = galleyParaCount(galley);
        for (int p = 0; p < paras; p++) {
            AnalysisLine* first = galley->paras[p];
            bool gapLine = first && parasLineCount(galley, p) == 1 && (first->flags & LINE_SPACING_BREAK)
                && !(first->flags & LINE_LIST_ITEM);
            if (!gapLine) {
                run = 0;
                continue;
            }
            if (++run < kParasBusyParaCount)
                continue;
            SizeEntry* entry = parasSpacingEntry(page->doc, first->startFontSize);
            if (!entry)
                entry = parasSpacingEntry(page->doc, first->fontSize);
            if (!entry) {
                run = 0;
                continue;
            }
            // The recorded spacing is a ratio of the size: in points it must
            // lie above 4 and below 4 sizes to be doubled.
            float points = entry->leading * first->startFontSize;
            if (points > kParasBusyLeadingFloor && entry->leading < kParasBusyLeadingFloor) {
                entry->leading *= 2;
                page->rescan = 1;
            }
            return 0;
        }
    }
    return 0;
}
