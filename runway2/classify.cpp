// Classification of galleys: a galley's class (its entity) from its place in
// its column, its size against the body text and a few words of its text.
// Break-outs are quoted heading galleys set between two galleys of body text;
// bylines are short body-size galleys under a heading or a caption; headlines
// and captions follow the marks that heading ranking and caption assignment
// left on their first lines.
#include "runway2/classify.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "global/files/olkbuffer.h"
#include "global/text/ichar.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// First-line mark of a caption (set when captions are assigned).
constexpr uint32_t kCaptionLine = 0x40000;
// Fonts of one statistics entry lie within this of each other.
constexpr float kFontSizeTolerance = 0.2f;
// Defaults of the limits when a page has no engine.
constexpr int kDefaultBreakOutLines = 6;
constexpr int kDefaultBreakOutLen = 20;
// A byline lies inside the galley below it with this much to spare.
constexpr float kBylineSlack = 5;
// Lines and words a byline (or a byline paragraph) may have.
constexpr int kBylineMaxLines = 4;

// The decisions are named by trace calls that write nothing; their arguments
// are never converted.
template <typename... Args> inline void classifyTrace(const char*, const Args&...) { }

// The last line a bounded walk of paragraph p reaches (null when the walk
// reaches none). Unlike galleyParaLastLine it never answers the paragraph's
// first line when that line already ends the walk.
AnalysisLine* clsParaLastLine(const GalleyItem* galley, int p)
{
    AnalysisLine* last = nullptr;
    forEachParaLine(galley, p, [&last](AnalysisLine* line) { last = line; });
    return last;
}

AnalysisLine* clsLastLine(const GalleyItem* galley)
{
    int paras = galleyParaCount(galley);
    return paras > 0 ? clsParaLastLine(galley, paras - 1) : nullptr;
}

bool clsIsSeparator(IChar u)
{
    return u == LINE_WORD_BREAK || u == LINE_GAP || icharIsSpace(u);
}

// The first and the last unit of a line's text that is not a word separator
// or a space (a trailing space is part of no word); 0 when there is none.
IChar clsFirstUnit(const AnalysisLine* line)
{
    int length = std::clamp(line->textLength, 0, LINE_MAX_TEXT - 1);
    for (int i = 0; i < length; i++)
        if (!clsIsSeparator(line->text[i]))
            return line->text[i];
    return 0;
}

IChar clsLastUnit(const AnalysisLine* line)
{
    int length = std::clamp(line->textLength, 0, LINE_MAX_TEXT - 1);
    for (int i = length - 1; i >= 0; i--)
        if (!clsIsSeparator(line->text[i]))
            return line->text[i];
    return 0;
}

// Every word of the galley is set in the font of its first line. A word
// whose font the statistics do not know is judged by the fonts its line
// records; raised and lowered words (footnote marks) do not count.
bool clsAllWordsInFirstFont(const GalleyItem* galley)
{
    const AnalysisLine* first = galleyFirstLine(galley);
    if (!first)
        return false;
    char base[128];
    fontStatBaseName(first->startFontName, base);
    float size = first->startFontSize;
    bool same = true;
    forEachGalleyLine(galley, [&](const AnalysisLine* line) {
        if (!same)
            return;
        int words = std::clamp(line->wordCount, 0, static_cast<int>(LINE_MAX_WORDS));
        for (int i = 0; i < words && same; i++) {
            const WordRecord* word = line->words[i];
            if (!word || word->scriptMark)
                continue;
            if (std::fabs(word->fontSize - size) >= kFontSizeTolerance) {
                same = false;
            } else if (word->fontEntry) {
                same = std::strcmp(word->fontEntry->name, base) == 0;
            } else {
                char start[128], current[128];
                fontStatBaseName(line->startFontName, start);
                fontStatBaseName(line->fontName, current);
                same = std::strcmp(start, base) == 0 && std::strcmp(current, base) == 0;
            }
        }
    });
    return same;
}

// The galley's dominant size, else its first line's current size.
float clsGalleySize(const GalleyItem* galley)
{
    char name[128];
    float size = 0;
    if (galleyDominantFont(galley, name, &size))
        return size;
    const AnalysisLine* first = galleyFirstLine(galley);
    return first ? first->fontSize : 0;
}

bool clsIsCaptionGalley(const GalleyItem* galley)
{
    return galley->captionOf || runwayEntityIsCaption(olkPageEngine(galley->page), galley->entity);
}

// The galley's column: the galleys of its zone crossed by the vertical line
// at its centre, top to bottom, and its own place among them.
struct ClsColumn {
    GalleyItem** items = nullptr;
    int count = 0;
    int at = -1;
    ~ClsColumn() { std::free(items); }
    GalleyItem* item(int i) const { return i >= 0 && i < count ? items[i] : nullptr; }
};

// 0, or 4 when the column cannot be made.
int clsColumnOf(GalleyItem* galley, ClsColumn* column)
{
    float x = (galley->rect.left + galley->rect.right) / 2;
    int count = 0;
    column->items = galleysThruVLine(galley->page, galley->zone, x, &count);
    if (count < 0)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "No memory for VLine");
    column->count = column->items ? count : 0;
    for (int i = 0; i < column->count; i++)
        if (column->items[i] == galley)
            column->at = i;
    return 0;
}

int clsTextEntity(const OLKPage* page)
{
    return runwayFindEntity(olkPageEngine(page), "Text");
}

int clsEntityByName(const OLKPage* page, const char* name)
{
    return runwayFindEntity(olkPageEngine(page), name);
}

// "by" or "from" in the text, with no letter straight after it (the unit
// before is not looked at, so "nearby." matches).
bool clsHoldsByWord(const AnalysisLine* line)
{
    IChar text[LINE_MAX_TEXT];
    int length = 0;
    int units = std::clamp(line->textLength, 0, LINE_MAX_TEXT - 1);
    for (int i = 0; i < units && line->text[i]; i++)
        if (line->text[i] != LINE_WORD_BREAK)
            text[length++] = icharToLower(line->text[i]);
    static const char* const kWords[] = {"by", "from"};
    for (const char* word : kWords) {
        int n = static_cast<int>(std::strlen(word));
        for (int i = 0; i + n <= length; i++) {
            int k = 0;
            while (k < n && text[i + k] == static_cast<IChar>(word[k]))
                k++;
            if (k == n && (i + n == length || !icharIsAlpha(text[i + n])))
                return true;
        }
    }
    return false;
}

// A paragraph's dominant font by characters (base name, size).
struct ClsParaFontInfo {
    char name[128] = {};
    float size = 0;
    int lines = 0;
    int words = 0;
};

ClsParaFontInfo clsParaFont(const GalleyItem* galley, int p)
{
    struct Tally {
        const char* name;
        float size;
        long chars;
    };
    Tally tally[49];
    int count = 0;
    ClsParaFontInfo result;
    forEachParaLine(galley, p, [&](const AnalysisLine* line) {
        result.lines++;
        result.words += lineWordCount(line);
        long chars = std::max(lineCharCount(line), 0);
        for (int i = 0; i < count; i++) {
            if (std::fabs(tally[i].size - line->fontSize) < 0.0005f && std::strcmp(tally[i].name, line->fontName) == 0) {
                tally[i].chars += chars;
                return;
            }
        }
        if (count < 49)
            tally[count++] = {line->fontName, line->fontSize, chars};
    });
    int best = -1;
    for (int i = 0; i < count; i++)
        if (best < 0 || tally[i].chars > tally[best].chars)
            best = i;
    if (best >= 0) {
        fontStatBaseName(tally[best].name, result.name);
        result.size = tally[best].size;
    }
    return result;
}

bool clsSameFont(const char* nameA, float sizeA, const char* nameB, float sizeB)
{
    return std::strcmp(nameA, nameB) == 0 && std::fabs(sizeA - sizeB) < 0.0005f;
}

bool clsParaHoldsByWord(const GalleyItem* galley, int p)
{
    bool found = false;
    forEachParaLine(galley, p, [&found](const AnalysisLine* line) {
        if (!found && clsHoldsByWord(line))
            found = true;
    });
    return found;
}

// Splits the galley's first n paragraphs off into a new galley appended to
// the page's galley list (*out, left null when the paragraphs cannot be
// parted cleanly). 0, or 4 when memory is short.
int clsSplitGalleyHead(GalleyItem* galley, int n, GalleyItem** out)
{
    *out = nullptr;
    OLKPage* page = galley->page;
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    int paras = galleyParaCount(galley);
    if (!info || n <= 0 || n >= paras)
        return 0;
    // The head's last line must end its chain; a paragraph running on into
    // the next would make the two galleys share lines.
    const AnalysisLine* headLast = clsParaLastLine(galley, n - 1);
    if (!headLast || headLast->next == galley->paras[n])
        return 0;
    auto* head = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, page));
    if (!head)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Byline galley");
    OLKRect bounds = lineBounds(galley->paras[0]);
    for (int p = 0; p < n; p++) {
        head->paras[p] = galley->paras[p];
        forEachParaLine(galley, p, [&bounds](const AnalysisLine* line) {
            OLKRect r = lineBounds(line);
            rectUnion(&bounds, &bounds, &r);
        });
    }
    head->paraCount = n;
    head->rect = bounds;
    head->zone = page->doc && (page->doc->ruleFlags & OLK_RULES_BOX_ZONES) ? zoneOf(page, &bounds).number : 0;
    head->galleyIndex = info->galleyCount;
    if (olkBufferAppendPtr(info->galleyBuffer, head)) {
        ditemFree(head);
        olkClearError();
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Byline galley");
    }
    info->galleys = static_cast<GalleyItem**>(olkBufferGetData(info->galleyBuffer));
    info->galleyCount++;
    std::memmove(&galley->paras[0], &galley->paras[n], sizeof galley->paras[0] * static_cast<size_t>(paras - n));
    for (int p = paras - n; p < paras; p++)
        galley->paras[p] = nullptr;
    galley->paraCount = paras - n;
    galley->rect.top = lineBounds(galley->paras[0]).top;
    *out = head;
    return 0;
}

} // namespace

int assignGalleyEntitiesByFont(OLKPage* page)
{
    int count = pageGalleyCount(page);
    for (int i = 0; i < count; i++)
        if (GalleyItem* galley = page->galleyInfo->galleys[i])
            assignEntityByFont(galley, 0);
    return 0;
}

int isHeadingGalley(GalleyItem* galley)
{
    if (!galley || !galley->page || !galleyFirstLine(galley))
        return 0;
    if (galley->entityByFont && entityIsHead(olkPageEngine(galley->page), galley->entity))
        return 1;
    if (isChainableGalley(galley) || !clsAllWordsInFirstFont(galley))
        return 0;
    char name[128];
    float size = 0;
    if (!galleyDominantFont(galley, name, &size))
        return 0;
    return size > 1.05f * olkDocGetBodySize(galley->page->doc) ? 1 : 0;
}

int classifyBreakOuts(int entity, OLKPage* page)
{
    if (!page || entity < 0)
        return 0;
    int maxLines = olkPageLimit(page, RUNWAY_LIMIT_BREAK_OUT_LINES, kDefaultBreakOutLines);
    int maxWords = olkPageLimit(page, RUNWAY_LIMIT_BREAK_OUT_LEN, kDefaultBreakOutLen);
    int count = pageGalleyCount(page);
    for (int i = 0; i < count; i++) {
        GalleyItem* galley = page->galleyInfo->galleys[i];
        AnalysisLine* first = galleyFirstLine(galley);
        if (!first)
            continue;
        int lines = galleyLineCount(galley);
        if (lines == 1 || lines > maxLines || chainWordCount(galley) > maxWords)
            continue;
        // Quotation marks (anything but a letter or digit) open and close it.
        AnalysisLine* last = clsLastLine(galley);
        IChar open = clsFirstUnit(first), close = last ? clsLastUnit(last) : 0;
        if (!open || !close || icharIsAlnum(open) || icharIsAlnum(close))
            continue;
        if (!isHeadingGalley(galley))
            continue;
        ClsColumn column;
        if (int error = clsColumnOf(galley, &column))
            return error;
        GalleyItem* above = column.item(column.at - 1);
        GalleyItem* below = column.at >= 0 ? column.item(column.at + 1) : nullptr;
        if (!above || !below || isHeadingGalley(above) || isHeadingGalley(below))
            continue;
        AnalysisLine* aboveLast = clsLastLine(above);
        AnalysisLine* belowFirst = galleyFirstLine(below);
        if (!aboveLast || !belowFirst)
            continue;
        // The text around it runs on in one font.
        if (std::strcmp(aboveLast->fontName, belowFirst->startFontName) != 0
            || aboveLast->startFontSize - belowFirst->startFontSize > 5)
            continue;
        if (above->rect.left > galley->rect.left || galley->rect.right > above->rect.right)
            continue;
        classifyTrace("Found break-out text '%s'", first->text);
        galley->entity = entity;
    }
    return 0;
}

int classifyHeadlinesPlain(int entity, OLKPage* page)
{
    if (!page || entity < 0)
        return 0;
    int text = clsTextEntity(page);
    int count = pageGalleyCount(page);
    for (int i = 0; i < count; i++) {
        GalleyItem* galley = page->galleyInfo->galleys[i];
        AnalysisLine* first = galleyFirstLine(galley);
        if (!first || (first->flags & (LINE_HEADING | kCaptionLine)) != LINE_HEADING)
            continue;
        // A galley already classed apart from the text (a break-out, an
        // entity of its font) keeps its class.
        if (galley->entity != text && galley->entity != ENTITY_NONE)
            continue;
        bool all = true;
        for (int p = 0; p < galleyParaCount(galley) && all; p++)
            all = galley->paras[p] && (galley->paras[p]->flags & LINE_HEADING);
        if (all)
            galley->entity = entity;
    }
    return 0;
}

int classifyBylines(int entity, OLKPage* page)
{
    if (!page || entity < 0)
        return 0;
    OLKDoc* doc = page->doc;
    int text = clsTextEntity(page);
    int count = pageGalleyCount(page);
    for (int i = 0; i < count; i++) {
        GalleyItem* r = page->galleyInfo->galleys[i];
        AnalysisLine* first = galleyFirstLine(r);
        if (!first || r->chainNext || r->chainPrev)
            continue;
        if ((r->entity != text && r->entity != ENTITY_NONE) || clsIsCaptionGalley(r))
            continue;
        float size = first->fontSize;
        if (!isBodySize(doc, size) || galleyLineCount(r) > kBylineMaxLines || galleyWordCount(r) <= 1)
            continue;
        ClsColumn column;
        if (int error = clsColumnOf(r, &column))
            return error;
        if (column.at < 0)
            continue;
        GalleyItem* u = column.item(column.at - 1);
        GalleyItem* d = column.item(column.at + 1);
        if (!u || !d)
            continue;
        // A one-line galley below (a subhead, a rule's caption) is looked past.
        if (galleyLineCount(d) == 1) {
            GalleyItem* after = column.item(column.at + 2);
            if (after && !isHeadingGalley(after))
                d = after;
        }
        bool dHeading = isHeadingGalley(d);
        if (!((isHeadingGalley(u) || clsIsCaptionGalley(u)) && !dHeading)) {
            GalleyItem* higher = column.item(column.at - 2);
            if (galleyOverlapRelation(u, d) == 4 && higher && isHeadingGalley(higher) && !dHeading)
                u = higher;
            else
                continue;
        }
        if (r->rect.left < d->rect.left - kBylineSlack || r->rect.right > d->rect.right + kBylineSlack)
            continue;
        AnalysisLine* dFirst = galleyFirstLine(d);
        if (!dFirst)
            continue;
        if (!(clsGalleySize(u) > 2 * size || clsIsCaptionGalley(u)))
            continue;
        if (size - dFirst->fontSize < 5 || galleyHasByWord(r))
            r->entity = entity;
    }
    return 0;
}

int classifyStoryHeadlines(int entity, OLKPage* page)
{
    if (!page || entity < 0)
        return 0;
    int text = clsTextEntity(page);
    int stories = pageStoryCount(page);
    for (int s = 0; s < stories; s++) {
        Story* story = pageStory(page, s);
        if (!story)
            continue;
        int headlines = std::clamp(story->headlineCount, 0, static_cast<int>(STORY_MAX_HEADLINES));
        for (int h = 0; h < headlines; h++) {
            GalleyItem* headline = story->headlines[h];
            if (headline && headline->entity == text)
                headline->entity = entity;
        }
    }
    return 0;
}

int classifyCaptions(OLKPage* page)
{
    int caption = clsEntityByName(page, "Caption");
    if (caption < 0)
        return 0;
    Runway* engine = olkPageEngine(page);
    int count = pageGalleyCount(page);
    for (int i = 0; i < count; i++) {
        GalleyItem* galley = page->galleyInfo->galleys[i];
        AnalysisLine* first = galleyFirstLine(galley);
        if (!first || galley->kind != DITEM_GALLEY || !(first->flags & kCaptionLine))
            continue;
        if (!runwayEntityIsCaption(engine, galley->entity))
            galley->entity = caption;
    }
    return 0;
}

int galleyHasByWord(GalleyItem* galley)
{
    if (!galley)
        return 0;
    // A chain walk takes at most as many steps as the page has galleys.
    int limit = std::max(pageGalleyCount(galley->page), 1);
    int steps = 0;
    for (const GalleyItem* g = galley; g && steps < limit; g = g->chainNext, steps++) {
        bool found = false;
        forEachGalleyLine(g, [&found](const AnalysisLine* line) {
            if (!found && clsHoldsByWord(line))
                found = true;
        });
        if (found)
            return 1;
    }
    return 0;
}

int findBylinePara(GalleyItem* galley)
{
    int paras = galleyParaCount(galley);
    if (!galley || !galley->page || paras <= 0 || !galley->paras[0])
        return -1;
    const OLKDoc* doc = galley->page->doc;
    char name[128];
    float size = 0;
    if (!galleyDominantFont(galley, name, &size))
        name[0] = 0;
    ClsParaFontInfo head = clsParaFont(galley, 0);
    if (clsSameFont(head.name, head.size, name, size) || !isBodySize(doc, head.size) || head.lines > kBylineMaxLines
        || head.words <= 1 || !clsParaHoldsByWord(galley, 0))
        return -1;
    if (paras == 1 || !galley->paras[1])
        return 1;
    ClsParaFontInfo next = clsParaFont(galley, 1);
    if (!isBodySize(doc, next.size) || (next.lines > kBylineMaxLines && next.words == 0)
        || clsSameFont(next.name, next.size, name, size))
        return 1;
    return 2;
}

int splitStoryBylines(OLKPage* page)
{
    int byline = clsEntityByName(page, "Byline");
    if (byline < 0)
        return 0;
    int stories = pageStoryCount(page);
    for (int s = 0; s < stories; s++) {
        Story* story = pageStory(page, s);
        if (!story || story->output || story->byline)
            continue;
        int chain = std::clamp(story->chainCount, 0, static_cast<int>(STORY_MAX_CHAIN));
        for (int c = 0; c < chain && !story->byline; c++) {
            GalleyItem* galley = story->chain[c];
            if (!galley || galleyParaCount(galley) <= 1)
                continue;
            int n = findBylinePara(galley);
            if (n <= 0 || n >= galleyParaCount(galley))
                continue;
            GalleyItem* head = nullptr;
            if (int error = clsSplitGalleyHead(galley, n, &head))
                return error;
            if (!head)
                continue;
            head->entity = byline;
            story->byline = head;
            storyComputeRect(story);
        }
    }
    return 0;
}

int classifyBreakOutsPass(OLKPage* page)
{
    return page ? classifyBreakOuts(clsEntityByName(page, "BreakOut"), page) : 0;
}

int classifyHeadlinesPlainPass(OLKPage* page)
{
    return page ? classifyHeadlinesPlain(clsEntityByName(page, "Headline"), page) : 0;
}

int classifyBylinesPass(OLKPage* page)
{
    return page ? classifyBylines(clsEntityByName(page, "Byline"), page) : 0;
}

int classifyStoryHeadlinesPass(OLKPage* page)
{
    return page ? classifyStoryHeadlines(clsEntityByName(page, "Headline"), page) : 0;
}
