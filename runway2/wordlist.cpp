// The word list of a page: collecting the visible text objects, placing them
// in analysis space, filling fonts, colours and texts, and the filters that
// drop what analysis must not see (small Type 3 text, words without a font
// entry, overprinted copies) and split words at link areas, sort and tag them.
#include "runway2/wordlist.h"
#include "runway2/markup.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/maps/olkinputmap.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptag.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/bookmarks.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olktlines.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const size_t kWordArenaBlock = 8192;
const int kMaxRunsCounted = 300;
const float kWordTolerance = OLK_FLOAT_TOLERANCE;

// The link area a word reaches beyond, from the page's gathered link sources.
int linkAreaOfWord(OLKPage* page, const OLKRect* word, OLKRect* area)
{
    const OLKRect* found = findLinkSourceRect(page, word);
    if (!found)
        return 0;
    *area = *found;
    return 1;
}

FindLinkSourceRectFn gFindLinkSourceRect = linkAreaOfWord;

int includeCropped(const OLKPage* page)
{
    const Runway* engine = olkPageEngine(page);
    return engine && engine->includeCroppedText;
}

// A LIMITS value, with the default the engine would load when there is none.
int wordLimit(const OLKPage* page, int slot, int fallback)
{
    int value = olkPageLimit(page, slot, 0);
    return value ? value : fallback;
}

bool quadIsFinite(const OLKQuad& q)
{
    const float values[8] = {q.ll.x, q.ll.y, q.ul.x, q.ul.y, q.ur.x, q.ur.y, q.lr.x, q.lr.y};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Keeps the records for which keep() holds, in order; the new count.
template <typename Keep> uint32_t compactWords(OLKPage* page, Keep keep)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < page->wordCount; i++) {
        if (!keep(page->words[i]))
            continue;
        if (kept != i)
            page->words[kept] = page->words[i];
        kept++;
    }
    if (kept < page->wordCount)
        std::memset(page->words + kept, 0, (page->wordCount - kept) * sizeof(WordRecord));
    page->wordCount = kept;
    return kept;
}

// Shell sort: the x-y comparator is no strict weak order (overlap is not
// transitive), which a Shell sort tolerates.
template <typename T, typename Compare> void shellSort(T* items, size_t n, Compare compare)
{
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
        for (size_t i = gap; i < n; i++) {
            T moving = items[i];
            size_t j = i;
            while (j >= gap && compare(items[j - gap], moving) > 0) {
                items[j] = items[j - gap];
                j -= gap;
            }
            items[j] = moving;
        }
    }
}

// A box word of sortWordsInBox with the place it had in the list.
struct BoxWord {
    WordRecord word;
    uint32_t place;
};

void clearBoxMarks(OLKPage* page)
{
    for (uint32_t i = 0; i < page->wordCount; i++)
        page->words[i].inBox = 0;
}

// Collecting: the visible text objects with characters, after the splits the
// features ask for. The number of records, or -1 with the error.
int collectWords(OLKPage* page)
{
    IPPage* ipPage = page->ipPage;
    ipPageParse(ipPage);
    // A content error keeps what was read before it: the words of that part count.
    olkClearError();
    uint32_t features = olkPageFeatures(page);
    if (features & OLK_FEATURE_SPLIT_WORDS) {
        for (IPVis* v = ipPageGetFirstVisObj(ipPage, nullptr); v; v = ipVisGetNextInTree(v)) {
            if (v->kind == IP_VIS_TEXT && ipTextSplitAtSpaces(ipPage, v))
                return -1;
        }
    }
    if ((features & OLK_FEATURE_LAYOUT) && ipPageSplitLeadingSpaces(ipPage))
        return -1;
    int32_t count = 0;
    IPVis** objects = ipPageGetVisObjects(ipPageGetFirstVisObj(ipPage, nullptr), &count);
    if (!objects && olkGetError())
        return -1;
    freePageWords(page);
    if (count == 0)
        return 0;
    page->words = static_cast<WordRecord*>(
        olkcallocArray(static_cast<size_t>(count), sizeof(WordRecord), "Word list"));
    if (!page->words) {
        std::free(objects);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word list");
        return -1;
    }
    uint32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        IPVis* v = objects[i];
        if (v->kind != IP_VIS_TEXT || ipVisIsHidden(ipPage, v) || ipTextGetNumChars(v) < 1)
            continue;
        WordRecord& w = page->words[n++];
        w.vis = v;
        w.entityClass = ENTITY_NONE;
    }
    std::free(objects);
    page->wordCount = n;
    return static_cast<int>(n);
}

// Placing: the object's quad in analysis space; what lies mostly outside the
// crop box goes (zero-area objects stay), as does anything the matrices made
// non-finite.
void placeWords(OLKPage* page)
{
    const IPPageRotation* space = page->quadSpace;
    int keepCropped = includeCropped(page);
    compactWords(page, [&](WordRecord& w) {
        OLKQuad quad = w.vis->quad;
        if (space && space->quadFunction)
            space->quadFunction(space, &quad);
        if (!quadIsFinite(quad))
            return false;
        w.quad = quad;
        w.quadSelect = 0;
        quadGetBounds(&w.bounds, &w.quad);
        float area = rectArea(&w.bounds);
        if (area < kWordTolerance || keepCropped)
            return true;
        OLKRect inside;
        if (!rectIntersection(&inside, &w.bounds, &page->cropBox))
            return false;
        return rectArea(&inside) > 0.35f * area;
    });
}

int countRuns(const IPVis* vis)
{
    int runs = 1;
    for (const IPVisText* p = static_cast<const IPVisText*>(vis)->nextPart; p && runs < kMaxRunsCounted;
         p = p->nextPart)
        runs++;
    return runs;
}

bool isLowSurrogate(IChar u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The gap along the run's direction from the end of one character to the
// start of the next, from the characters' quads.
float quadGap(const IPVis* vis, int first, int second, const OLKPoint& direction)
{
    OLKQuad a, b;
    if (!ipTextGetCharQuad(&a, vis, first) || !ipTextGetCharQuad(&b, vis, second))
        return 0;
    float endA
        = std::max(a.lr.x * direction.x + a.lr.y * direction.y, a.ur.x * direction.x + a.ur.y * direction.y);
    float startB
        = std::min(b.ll.x * direction.x + b.ll.y * direction.y, b.ul.x * direction.x + b.ul.y * direction.y);
    return startB - endA;
}

// Which characters of the word's run lie off the page, as the page's text
// leaves them out: a run that reaches past the CropBox keeps only what shows
// inside it (every reader cuts the run there). Empty when all show.
std::vector<uint8_t> charsOffPage(OLKPage* page, const WordRecord& w)
{
    std::vector<uint8_t> off;
    IPPage* ipPage = page->ipPage;
    if (!ipPage || includeCropped(page) || w.vis->kind != IP_VIS_TEXT)
        return off;
    OLKRect bounds, crop = rectNormalised(&ipPage->cropBox);
    quadGetBounds(&bounds, &w.vis->quad);
    if (!rectIsFinite(&bounds) || (bounds.left >= crop.left && bounds.right <= crop.right
                                      && bounds.bottom >= crop.bottom && bounds.top <= crop.top))
        return off;
    auto* run = static_cast<IPVisText*>(w.vis);
    if (!run->chars)
        return off;
    int n = run->chars->count;
    off.assign(static_cast<size_t>(n), 0);
    bool any = false;
    for (int i = 0; i < n; i++)
        if (!olkCharShowsOnPage(ipPage, run, i))
            off[static_cast<size_t>(i)] = 1, any = true;
    if (!any)
        off.clear();
    return off;
}

// The text of a word in the page arena: blank glyphs and gaps wider than the
// font size over FontSizeGapRatio / 10 become word breaks. NULL with the error.
IChar* fillWordText(OLKPage* page, WordRecord& w)
{
    CharString* chars = ipTextGetUniChars(w.vis);
    if (!chars)
        return nullptr;
    CharRecord* r = chars->records();
    int n = chars->count;
    std::vector<uint8_t> offPage = charsOffPage(page, w);
    for (int i = 0; i < n; i++) {
        // The text layer's synthetic space (spacing wider than the font's
        // space) parts words as a drawn gap does.
        if (r[i].code == 0xFFFC && r[i].unicode == 0xFFFC)
            r[i].unicode = WORD_BREAK;
        else if (r[i].unicode != 0x20 && !isLowSurrogate(r[i].unicode) && ipFontGlyphIsBlank(w.font, r[i].code))
            r[i].unicode = WORD_BREAK;
    }
    std::vector<uint8_t> breakBefore(static_cast<size_t>(n), 0);
    OLKPoint direction {1, 0};
    if (w.fontSize > 0 && n > 1 && ipTextGetDirection(w.vis, &direction)) {
        float ratio = wordLimit(page, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO, 0) / 10.0f;
        if (ratio <= 0)
            ratio = 7.5f;
        float threshold = w.fontSize / ratio;
        int previous = -1;
        for (int i = 0; i < n; i++) {
            if (ipTextCharIsDummy(&r[i]) || isLowSurrogate(r[i].unicode))
                continue;
            if (previous >= 0 && r[previous].unicode > 32 && r[i].unicode > 32
                && r[previous].unicode != WORD_BREAK && r[i].unicode != WORD_BREAK) {
                // The character points give a cheap first answer; the quads decide.
                OLKPoint endA, startB, unused;
                ipCharGetPoints(&r[previous], &unused, &endA);
                ipCharGetPoints(&r[i], &startB, &unused);
                float pointGap = (startB.x - endA.x) * direction.x + (startB.y - endA.y) * direction.y;
                if (pointGap > threshold * 0.5f && quadGap(w.vis, previous, i, direction) > threshold)
                    breakBefore[static_cast<size_t>(i)] = 1;
            }
            previous = i;
        }
    }
    size_t units = static_cast<size_t>(n) + 1;
    for (uint8_t b : breakBefore)
        units += b;
    auto* text = static_cast<IChar*>(olkChainAlloc(page->chain, units * sizeof(IChar)));
    if (!text) {
        std::free(chars);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word list");
        return nullptr;
    }
    bool collapse = (olkPageFeatures(page) & OLK_FEATURE_COLLAPSE_SPACES) && isSpaceWord(&w);
    size_t k = 0;
    int spacesInRow = 0;
    for (int i = 0; i < n; i++) {
        if (ipTextCharIsDummy(&r[i]) || (!offPage.empty() && offPage[static_cast<size_t>(i)]))
            continue;
        if (breakBefore[static_cast<size_t>(i)])
            text[k++] = WORD_BREAK;
        IChar u = r[i].unicode ? r[i].unicode : 0x20;
        spacesInRow = u == 0x20 ? spacesInRow + 1 : 0;
        if (collapse && spacesInRow >= 3)
            continue;
        text[k++] = u;
    }
    text[k] = 0;
    std::free(chars);
    return text;
}

// The statistics entry of the word's font and size, by the font itself and
// then by its name without subset prefix.
FontStat* wordFontEntry(const OLKDoc* doc, const WordRecord& w)
{
    if (!doc || !doc->stats)
        return nullptr;
    const char* name = findFontStatName(doc, w.font);
    if (!name)
        return nullptr;
    int index = findFontStat(doc, name, w.fontSize);
    if (index < 0 || index >= doc->stats->entryCount)
        return nullptr;
    return doc->stats->entries[index];
}

// Filling: colour, runs, font and size; in full mode the font entry and text.
int fillWords(OLKPage* page, int statsOnly)
{
    bool soften = olkPageFeatures(page) & OLK_FEATURE_CROP_WHITE;
    for (uint32_t i = 0; i < page->wordCount; i++) {
        WordRecord& w = page->words[i];
        w.colour = static_cast<int32_t>(textRunColour(page, w.vis, soften ? 1 : 0));
        addColour(page->doc, static_cast<uint32_t>(w.colour));
        w.lastRun = static_cast<uint16_t>(countRuns(w.vis) - 1);
        w.font = ipTextGetFont(w.vis);
        w.fontSize = ipTextGetFontSize(w.vis);
        if (!statsOnly) {
            w.fontEntry = wordFontEntry(page->doc, w);
            w.text = fillWordText(page, w);
            if (!w.text)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        w.entityClass = ENTITY_NONE;
    }
    return 0;
}

bool sameText(const IChar* a, const IChar* b)
{
    if (!a || !b)
        return a == b;
    return istrcmp(a, b) == 0;
}

bool overlapsOrTouches(const OLKRect& a, const OLKRect& b)
{
    return rectsOverlapVertically(&a, &b) && rectsOverlapHorizontally(&a, &b);
}

// Later copies of a word drawn over it (same font entry, size, text, every
// edge within a tenth of the size) go; the first drawn stays.
void removeOverprint(OLKPage* page)
{
    uint32_t n = page->wordCount;
    if (n < 2)
        return;
    std::vector<uint8_t> removed(n, 0);
    // Word j prints word i over itself: the same font, size and text, every
    // edge within a tenth of i's size.
    auto overprints = [&](uint32_t i, uint32_t j) {
        const WordRecord& a = page->words[i];
        const WordRecord& b = page->words[j];
        float tolerance = a.fontSize / 10;
        if (b.bounds.left < a.bounds.left - tolerance || b.bounds.left > a.bounds.left + tolerance)
            return false;
        if (j <= i || removed[j] || b.fontEntry != a.fontEntry || std::fabs(b.fontSize - a.fontSize) > kWordTolerance
            || !overlapsOrTouches(a.bounds, b.bounds))
            return false;
        return !(std::fabs(b.bounds.left - a.bounds.left) > tolerance
            || std::fabs(b.bounds.right - a.bounds.right) > tolerance
            || std::fabs(b.bounds.top - a.bounds.top) > tolerance
            || std::fabs(b.bounds.bottom - a.bounds.bottom) > tolerance || !sameText(a.text, b.text));
    };

    // Candidates from a grid of cells twice the widest tolerance across, so
    // that every word within reach stands in a word's cell or a neighbour:
    // words sharing a margin (a long column) are not all compared with each
    // other. Sizes or places the grid cannot hold fall back to a scan by left edge.
    float widest = 0, extent = 0;
    bool gridded = true;
    for (uint32_t i = 0; i < n && gridded; i++) {
        const WordRecord& w = page->words[i];
        float tolerance = w.fontSize / 10;
        gridded = std::isfinite(tolerance) && std::isfinite(w.bounds.left) && std::isfinite(w.bounds.top);
        widest = std::max(widest, tolerance);
        extent = std::max(extent, std::max(std::fabs(w.bounds.left), std::fabs(w.bounds.top)));
    }
    double cell = 2.0 * widest;
    // A cell much wider than a coordinate's rounding keeps the neighbours enough.
    gridded = gridded && widest > 0 && extent / cell < 1e6;
    if (gridded) {
        struct Cell {
            int32_t x, y;
            uint32_t index;
            bool operator<(const Cell& o) const
            {
                return x != o.x ? x < o.x : y != o.y ? y < o.y : index < o.index;
            }
        };
        auto cellOf = [&](uint32_t i) {
            const WordRecord& w = page->words[i];
            return Cell {static_cast<int32_t>(std::floor(w.bounds.left / cell)),
                static_cast<int32_t>(std::floor(w.bounds.top / cell)), i};
        };
        std::vector<Cell> cells(n);
        for (uint32_t i = 0; i < n; i++)
            cells[i] = cellOf(i);
        std::sort(cells.begin(), cells.end());
        for (uint32_t i = 0; i < n; i++) {
            if (removed[i])
                continue;
            // The three cells of a column of the grid lie together in the order.
            Cell own = cellOf(i);
            for (int dx = -1; dx <= 1; dx++) {
                Cell from {own.x + dx, own.y - 1, 0};
                for (auto it = std::lower_bound(cells.begin(), cells.end(), from);
                     it != cells.end() && it->x == from.x && it->y <= own.y + 1; ++it)
                    if (overprints(i, it->index))
                        removed[it->index] = 1;
            }
        }
    } else {
        std::vector<uint32_t> byLeft(n);
        for (uint32_t i = 0; i < n; i++)
            byLeft[i] = i;
        std::sort(byLeft.begin(), byLeft.end(),
            [&](uint32_t a, uint32_t b) { return page->words[a].bounds.left < page->words[b].bounds.left; });
        for (uint32_t i = 0; i < n; i++) {
            if (removed[i])
                continue;
            const WordRecord& a = page->words[i];
            float tolerance = a.fontSize / 10;
            auto from = std::lower_bound(byLeft.begin(), byLeft.end(), a.bounds.left - tolerance,
                [&](uint32_t k, float left) { return page->words[k].bounds.left < left; });
            for (auto it = from; it != byLeft.end(); ++it) {
                if (page->words[*it].bounds.left > a.bounds.left + tolerance)
                    break;
                if (overprints(i, *it))
                    removed[*it] = 1;
            }
        }
    }
    uint32_t index = 0;
    compactWords(page, [&](WordRecord&) { return !removed[index++]; });
}

// Link areas split the text objects of the words that reach beyond them.
int splitWordsAtLinks(OLKPage* page)
{
    for (uint32_t i = 0; i < page->wordCount; i++) {
        WordRecord& w = page->words[i];
        OLKRect area;
        if (!gFindLinkSourceRect(page, &w.bounds, &area))
            continue;
        if (int rc = ipTextSplitAtRect(page->ipPage, w.vis, &area))
            return rc;
        int parts = std::min(std::max(ipTextGetNumParts(w.vis), 1), kMaxRunsCounted);
        w.lastRun = static_cast<uint16_t>(parts - 1);
    }
    return 0;
}

// The structure element of a text object: the element its marked content
// points to.
IPDict* wordStructElement(const IPVis* vis)
{
    if (vis->mcTag.type != IPOBJ_DICT || !vis->mcTag.v.dict)
        return nullptr;
    return ipTagGetStructDef(vis->mcTag.v.dict);
}

// The entity of each tagged word's structure type (added to the engine's
// table when new); words of untagged content keep none.
void tagWordEntities(OLKPage* page)
{
    Runway* engine = olkPageEngine(page);
    if (!engine)
        return;
    for (uint32_t i = 0; i < page->wordCount; i++) {
        WordRecord& w = page->words[i];
        IPDict* element = wordStructElement(w.vis);
        if (!element)
            continue;
        IPObj object {};
        object.type = IPOBJ_DICT;
        object.v.dict = element;
        IPName* type = ipTagGetName(&object);
        if (!type) {
            olkClearError();
            continue;
        }
        int id = runwayFindEntity(engine, type->text);
        if (id < 0)
            id = runwayAddEntity(engine, type->text);
        if (id < 0) {
            olkClearError();
            continue;
        }
        w.entityClass = static_cast<uint16_t>(id);
    }
}

// Every filter after filling, in order; statistics-only builds stop after
// the first. 0 or the failure code.
int filterWords(OLKPage* page, int statsOnly)
{
    float minSize = wordLimit(page, RUNWAY_LIMIT_MIN_FONT_SIZE, 40) / 10.0f;
    compactWords(page, [&](WordRecord& w) {
        return !((ipFontGetTypeFlags(w.font) & IP_FONT_TYPE3) && w.fontSize < minSize);
    });
    if (statsOnly)
        return 0;
    uint32_t features = olkPageFeatures(page);
    int keepCropped = includeCropped(page);
    if (!keepCropped)
        compactWords(page, [](WordRecord& w) { return w.fontEntry && w.text && w.text[0]; });
    if ((features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE) && !(features & OLK_FEATURE_RENDER_TEXT))
        compactWords(
            page, [](WordRecord& w) { return std::fabs(w.quad.ll.y - w.quad.lr.y) <= kWordTolerance; });
    if ((features & OLK_FEATURE_REMOVE_OVERPRINT) && !keepCropped)
        removeOverprint(page);
    if (int rc = splitWordsAtLinks(page))
        return rc;
    if (features & OLK_FEATURE_XY_SORTING)
        shellSort(page->words, page->wordCount,
            [](const WordRecord& a, const WordRecord& b) { return wordCompareXY(&a, &b); });
    if (features & OLK_FEATURE_WORD_LIST_PASS)
        tagWordEntities(page);
    return 0;
}

// A list built for the statistics has no texts: analysis needs them made.
bool listLacksTexts(const OLKPage* page)
{
    for (uint32_t i = 0; i < page->wordCount; i++)
        if (!page->words[i].text)
            return true;
    return false;
}

bool isAccent(IChar u)
{
    if ((u >= 0x02B9 && u <= 0x02BF) || (u >= 0x02C6 && u <= 0x02DE) || (u >= 0x0300 && u <= 0x036F))
        return true;
    // The spacing forms of the accents that compose with a letter.
    switch (u) {
    case 0x005E: // ^
    case 0x0060: // `
    case 0x007E: // ~
    case 0x00A8: // diaeresis
    case 0x00AF: // macron
    case 0x00B4: // acute
    case 0x00B8: // cedilla
        return true;
    default: return false;
    }
}

bool insideBox(const OLKRect& word, const OLKRect& box)
{
    const float slack = 0.1f;
    return word.left >= box.left - slack && word.right <= box.right + slack
        && word.bottom >= box.bottom - slack && word.top <= box.top + slack;
}

} // namespace

int buildWordList(OLKPage* page, int statsOnly)
{
    if (!page || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Word list");
    if (!page->chain) {
        page->chain = olkChainCreate(kWordArenaBlock);
        if (!page->chain)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word list");
    }
    if (!statsOnly && page->wordCount > 0 && listLacksTexts(page))
        freePageWords(page);
    if (page->wordCount == 0) {
        if (collectWords(page) < 0)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Made after collection has split its text objects. Without it
        // (memory short) the parents are found by walking.
        if (page->wordCount > 0)
            page->visParents = ipVisParentsCreate(ipPageGetFirstVis(page->ipPage));
        placeWords(page);
        if (int rc = fillWords(page, statsOnly))
            return rc;
    }
    return filterWords(page, statsOnly);
}

void freePageWords(OLKPage* page)
{
    if (!page)
        return;
    std::free(page->words);
    page->words = nullptr;
    page->wordCount = 0;
    ipVisParentsFree(page->visParents);
    page->visParents = nullptr;
}

int sortWordsInBox(OLKPage* page, const OLKRect* box, int inPlace)
{
    if (!page || !box || page->wordCount < 2)
        return 0;
    uint32_t n = page->wordCount;
    uint32_t inside = 0;
    for (uint32_t i = 0; i < n; i++) {
        page->words[i].inBox = insideBox(page->words[i].bounds, *box) ? 1 : 0;
        inside += page->words[i].inBox;
    }
    if (inside < 2) {
        clearBoxMarks(page);
        return 0;
    }
    auto* places = static_cast<uint32_t*>(olkcallocArray(inside, sizeof(uint32_t), "Orig word places"));
    auto* sorted = static_cast<BoxWord*>(olkcallocArray(inside, sizeof(BoxWord), "Sorted box words"));
    WordRecord* whole = nullptr;
    if (places && sorted && !inPlace)
        whole = static_cast<WordRecord*>(olkcallocArray(n, sizeof(WordRecord), "Sorted box words"));
    if (!places || !sorted || (!inPlace && !whole)) {
        std::free(places);
        std::free(sorted);
        clearBoxMarks(page);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (page->words[i].inBox) {
            places[k] = i;
            sorted[k].word = page->words[i];
            sorted[k].word.inBox = 0;
            sorted[k++].place = i;
        }
    }
    shellSort(
        sorted, inside, [](const BoxWord& a, const BoxWord& b) { return wordCompareXY(&a.word, &b.word); });
    if (inPlace) {
        for (uint32_t i = 0; i < inside; i++)
            page->words[places[i]] = sorted[i].word;
    } else {
        // The block stands where the box word that sorts first stood.
        uint32_t firstPlace = sorted[0].place;
        uint32_t out = 0;
        for (uint32_t i = 0; i < n; i++) {
            if (i == firstPlace) {
                for (uint32_t b = 0; b < inside; b++)
                    whole[out++] = sorted[b].word;
            }
            if (!page->words[i].inBox)
                whole[out++] = page->words[i];
        }
        std::memcpy(page->words, whole, n * sizeof(WordRecord));
    }
    std::free(whole);
    std::free(places);
    std::free(sorted);
    clearBoxMarks(page);
    return 0;
}

int wordCompareXY(const WordRecord* a, const WordRecord* b)
{
    float percent = 0;
    if (rectVerticalOverlapPercent(&a->bounds, &b->bounds, &percent) && percent > 50) {
        if (std::fabs(a->bounds.left - b->bounds.left) <= kWordTolerance)
            return 0;
        return a->bounds.left < b->bounds.left ? -1 : 1;
    }
    if (std::fabs(a->bounds.top - b->bounds.top) <= kWordTolerance)
        return 0;
    return a->bounds.top > b->bounds.top ? -1 : 1;
}

int isAccentPair(const WordRecord* a, const WordRecord* b)
{
    if (!a || !b || !a->text || !b->text || !b->text[0])
        return 0;
    if (b->bounds.left > a->bounds.right || b->bounds.left < a->bounds.right - a->fontSize)
        return 0;
    float percent = 0;
    if (!rectVerticalOverlapPercent(&a->bounds, &b->bounds, &percent) || percent < 50)
        return 0;
    if (std::fabs(a->fontSize - b->fontSize) > kWordTolerance)
        return 0;
    size_t length = istrlen(a->text);
    IChar last = 0;
    while (length > 0) {
        IChar u = a->text[--length];
        if (u != 0x20 && u != WORD_SEPARATOR) {
            last = u;
            break;
        }
    }
    if (!last)
        return 0;
    IChar first = b->text[0];
    return (icharIsAlpha(last) && isAccent(first)) || (isAccent(last) && icharIsAlpha(first)) ? 1 : 0;
}

int isSpaceWord(const WordRecord* word)
{
    if (!word || !word->vis)
        return 0;
    const IPVis* vis = word->vis;
    if (ipTextIsTab(vis) || ipTextIsTabLeader(vis) || ipTextHasField(vis))
        return 0;
    const CharRecord* first = ipTextGetFirstRecord(vis);
    if (!first || first->unicode != 0x20)
        return 0;
    auto* map = static_cast<const InputMap*>(ipGetFontEncodingMap());
    if (!map)
        return 1;
    char name[256] = "";
    ipFontGetName(word->font ? word->font : ipTextGetFont(vis), name, sizeof name);
    char base[128] = "";
    fontStatBaseName(name, base);
    IChar replacement[30];
    int length = olkInputMapGetString(map, base, 0x20, replacement);
    return length < 0 || (length == 1 && replacement[0] == 0x20) ? 1 : 0;
}

void setFindLinkSourceRectHook(FindLinkSourceRectFn hook)
{
    gFindLinkSourceRect = hook ? hook : linkAreaOfWord;
}
