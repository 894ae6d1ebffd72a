// Galleys: runs of lines gathered into blocks of running text, the links that
// chain blocks carrying one text, the chain list, paragraphs that continue
// from one block of a chain into the next, and the queries other passes ask
// of galleys (fonts, positions, alignments, obstacles).
#include "runway2/galleys.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "ipgroup.h"
#include "ipsettings.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/captions.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Walks along line chains and galley links stop here, so that links turned
// into a ring by mistake cannot hold a pass for ever.
constexpr int kGalleyWalkLimit = GALLEY_WALK_LIMIT;
// Objects looked at between two words in drawing order; a longer stretch is
// taken as holding nothing in the way (bounds the attachment of a run).
constexpr int kDrawingOrderWalkLimit = 20000;
// Entries of the dominant-font table.
constexpr int kDominantFontEntries = 49;
// Sizes are floats that may come out of arithmetic, so they are compared with this margin; the
// comparison is strict.
constexpr float kGalleySizeTolerance = 0.0005f;
// First-line flag of a paragraph that takes no part in the text flow.
constexpr uint32_t kLineOutOfFlow = 0x100000;

OLKDoc* pageDoc(const OLKPage* page)
{
    return page ? page->doc : nullptr;
}

float rectWidth(const OLKRect& r)
{
    return r.right - r.left;
}

float rectCentreX(const OLKRect& r)
{
    return (r.left + r.right) / 2;
}

bool sizesEqual(float a, float b)
{
    return std::fabs(a - b) < kGalleySizeTolerance;
}

// Each rectangle's horizontal centre lies inside the other's extent.
bool centresInside(const OLKRect& a, const OLKRect& b)
{
    // With a from 0 to 100 and b from 40 to 60 both centres are 50 and the test holds. With b from
    // 0 to 40 it fails, because a's centre 50 lies outside b although b's centre 20 lies inside a.
    float ca = rectCentreX(a), cb = rectCentreX(b);
    return ca >= b.left && ca <= b.right && cb >= a.left && cb <= a.right;
}

// The saved line number of a word's text object. Saved text boxes are not
// read back from files yet, so no object carries one.
int wordSavedLineId(const WordRecord* word)
{
    (void)word;
    // With 0 as the answer, isPartOfGalley passes over its saved-line branch and newGalley records
    // 0 in both the galley and the document.
    return 0;
}

// How strongly the caption test rates a galley as a picture's caption: the
// score of a picture's caption link to it, 0 when no picture names it.
float galleyCaptionRating(const GalleyItem* galley)
{
    float score = 0;
    // The score is read only when the call reports a link, so the initial 0 also serves as the
    // answer for an unnamed galley.
    return pictureCaptionScore(galley, &score) ? score : 0;
}

IPVis* wordVis(const WordRecord* word)
{
    return word ? word->vis : nullptr;
}

// The angle is in degrees. A word without a text object counts as unturned, so the angle tests of
// isPartOfGalley still have a value to compare.
double wordAngle(const WordRecord* word)
{
    IPVis* vis = wordVis(word);
    return vis && vis->kind == IP_VIS_TEXT ? ipTextGetAngle(vis) : 0.0;
}

// Mode 7 is the clip-only mode isPartOfGalley looks for; a word without a text object gets 0 and
// so counts as ordinary text.
int wordRenderMode(const WordRecord* word)
{
    IPVis* vis = wordVis(word);
    return vis && vis->kind == IP_VIS_TEXT ? ipTextGetRenderMode(vis) : 0;
}

int wordClipGroup(const WordRecord* word)
{
    IPVis* vis = wordVis(word);
    return vis && vis->kind == IP_VIS_TEXT ? ipTextGetClipGroup(vis) : 0;
}

// The page's parent index, or null (the parents are then walked to).
const IPVisParents* pageParents(const OLKPage* page)
{
    return page ? page->visParents : nullptr;
}

// The innermost Form group holding the object, or null.
const IPVis* visFormGroup(const IPVisParents* parents, const IPVis* vis)
{
    int steps = 0;
    // The walk begins at the parent, so an object that is itself a Form group is not reported as
    // its own holder. Going outwards makes the first hit the innermost one.
    for (const IPVis* p = ipVisParentsGet(parents, vis); p && steps < kGalleyWalkLimit;
         p = ipVisParentsGet(parents, p), steps++)
        if (ipVisIsFormGroup(p))
            return p;
    return nullptr;
}

bool isDrawnObject(const IPVis* vis)
{
    // Text is left out on purpose of the kinds below: words standing between two others in drawing
    // order do not separate them, paths and images do.
    if (!vis || vis->noDraw || vis->hidden)
        return false;
    return vis->kind == IP_VIS_PATH || vis->kind == IP_VIS_IMAGE || vis->kind == IP_VIS_INLINE_IMAGE;
}

// Whether from's walk forward in drawing order reaches to, with a drawn
// object hitting area on the way (*found). False when to is not reached.
bool walkDrawingOrder(
    const IPVisParents* parents, const IPVis* from, const IPVis* to, const OLKRect* area, bool* found)
{
    *found = false;
    int steps = 0;
    // The walk starts after from and tests for to before looking at its kind, so neither end
    // counts as an obstacle. When to is not reached, *found may still have been set by objects
    // beyond the stretch, so callers must check the return value first.
    for (const IPVis* v = ipVisParentsNextInTree(parents, from); v && steps < kDrawingOrderWalkLimit;
         v = ipVisParentsNextInTree(parents, v), steps++) {
        if (v == to)
            return true;
        if (!*found && isDrawnObject(v) && rectsIntersect(&v->bbox, area))
            *found = true;
    }
    return false;
}

// A drawn object overlapping area stands between the two objects in drawing
// order (either may come first).
bool drawnObjectBetween(const IPVisParents* parents, const IPVis* a, const IPVis* b, const OLKRect* area)
{
    if (!a || !b || a == b)
        return false;
    // Numbered objects tell which comes first; the other way is tried too,
    // since numbers go stale when the page is edited.
    int oa = ipVisGetOrdinal(a), ob = ipVisGetOrdinal(b);
    // The swap only chooses which direction is tried first. An object without a number leaves the
    // order as given.
    if (oa >= 0 && ob >= 0 && oa > ob)
        std::swap(a, b);
    bool found = false;
    if (walkDrawingOrder(parents, a, b, area, &found))
        return found;
    // The second walk resets found before it starts, and found is read only after the walk has
    // returned true. If neither walk connects the two objects, the answer is that nothing stands
    // between them.
    return walkDrawingOrder(parents, b, a, area, &found) && found;
}

// A ruled line of the page crosses the segment between the two centres.
// Average character size of a line: over its words, the sum of text length x
// size divided by the sum of lengths; the line's start size without text.
float lineCharSize(const AnalysisLine* line)
{
    double weighted = 0, units = 0;
    // The count is clamped to the size of the words array, so a larger stored count cannot lead
    // the loop past its end.
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    for (int i = 0; i < count; i++) {
        const WordRecord* word = line->words[i];
        if (!word || !word->text)
            continue;
        double length = static_cast<double>(istrlen(word->text));
        // Eight characters at size 10 and two at size 20 give (80 + 40) / 10 = 12, so a short word
        // in large type moves the average only a little.
        weighted += length * word->fontSize;
        units += length;
    }
    return units > 0 ? static_cast<float>(weighted / units) : line->startFontSize;
}

// A rectangle turned by degrees about the origin, as its bounds.
OLKRect turnRect(const OLKRect& r, double degrees)
{
    // Positive degrees turn counter-clockwise. A rectangle 10 wide and 2 high standing on the
    // origin, turned by 90, gets x from -2 to 0 and y from 0 to 10.
    double rad = degToRad(degrees);
    double c = std::cos(rad), s = std::sin(rad);
    const double xs[4] = {r.left, r.left, r.right, r.right};
    const double ys[4] = {r.bottom, r.top, r.top, r.bottom};
    OLKRect out {};
    for (int i = 0; i < 4; i++) {
        float x = static_cast<float>(xs[i] * c - ys[i] * s);
        float y = static_cast<float>(xs[i] * s + ys[i] * c);
        // The first corner seeds the bounds. Starting from the zeroed rectangle instead would pull
        // the origin into every result.
        if (i == 0) {
            out = {y, x, y, x};
            continue;
        }
        out.left = std::min(out.left, x);
        out.right = std::max(out.right, x);
        out.bottom = std::min(out.bottom, y);
        out.top = std::max(out.top, y);
    }
    return out;
}

// A rectangle of vertical text in the frame of its lines: the text runs
// rightwards and the lines follow one another downwards. Lines of 0x20 follow
// one another to the right, measured from the crop box's right edge; lines of
// 0x40 to the left.
OLKRect verticalFrameRect(const OLKRect& r, uint32_t flags, const OLKRect& cropBox)
{
    OLKRect out;
    // Negating the vertical coordinates makes text that runs down the page run towards growing x:
    // a top of 700 and a bottom of 100 become left -700 and right -100, which keeps left below
    // right.
    out.left = -r.top;
    out.right = -r.bottom;
    if (flags & LINE_VERTICAL_LR) {
        // With a crop box ending at 600, a line from 500 to 520 gets top 100 and bottom 80. A line
        // further right gets smaller values and so counts as lower, which is the order in which
        // these lines are read.
        out.top = cropBox.right - r.left;
        out.bottom = cropBox.right - r.right;
    } else {
        out.top = r.right;
        out.bottom = r.left;
    }
    return out;
}

// The dominant-font table of a galley or chain.
struct FontTally {
    // Borrowed from the analysed line, not copied, so a table must not be used after the lines it
    // was fed with are freed.
    const char* name;
    float size;
    long chars;
};

// Characters are counted per pair of font name and size, in a table of fixed length. Once it is
// full, fonts already listed go on counting and new ones are dropped, so fonts met early have
// precedence.
struct FontTable {
    FontTally entries[kDominantFontEntries];
    int count = 0;

    void add(const AnalysisLine* line)
    {
        // A line without characters still enters its font with a count of 0, so a galley of such
        // lines can have a dominant font.
        long chars = std::max(lineCharCount(line), 0);
        for (int i = 0; i < count; i++) {
            if (sizesEqual(entries[i].size, line->fontSize)
                && std::strncmp(entries[i].name, line->fontName, sizeof line->fontName) == 0) {
                entries[i].chars += chars;
                return;
            }
        }
        if (count < kDominantFontEntries)
            entries[count++] = {line->fontName, line->fontSize, chars};
    }
    void addGalley(const GalleyItem* galley)
    {
        forEachGalleyLine(galley, [this](const AnalysisLine* line, int) { add(line); });
    }
    // The most frequent entry the statistics know, discarding the others one
    // by one (the first of equal counts wins).
    int winner(const OLKDoc* doc, char* name, float* size)
    {
        // Each round takes the highest count left and either returns it or discards it, so the
        // loop ends after at most count rounds. With counts of 120 and 80, where the first font is
        // missing from the statistics, the second round returns the font with 80.
        bool discarded[kDominantFontEntries] = {};
        for (int round = 0; round < count; round++) {
            int best = -1;
            for (int i = 0; i < count; i++)
                if (!discarded[i] && (best < 0 || entries[i].chars > entries[best].chars))
                    best = i;
            if (best < 0)
                break;
            char base[128];
            // The lookup uses the base name, and the base name is what the caller receives, not
            // the name stored with the line. The caller's buffer must hold 128 characters.
            fontStatBaseName(entries[best].name, base);
            if (findFontStat(doc, base, entries[best].size) >= 0) {
                if (name)
                    std::snprintf(name, 128, "%s", base);
                if (size)
                    *size = entries[best].size;
                return 1;
            }
            discarded[best] = true;
        }
        return 0;
    }
};

// Gives callers defined output when no font was found: an empty name and size 0 instead of
// whatever the buffers held. Either pointer may be null.
int galleyFontResult(int found, char* name, float* size)
{
    if (!found) {
        if (name)
            name[0] = 0;
        if (size)
            *size = 0;
    }
    return found;
}

// The heading font test of a one-line galley: its line's font is ranked.
bool lineInHeadingFont(const OLKDoc* doc, const AnalysisLine* line)
{
    char base[128];
    fontStatBaseName(line->startFontName, base);
    return fontStatRank(doc, base, line->startFontSize) > 0;
}

// Follows chainPrev back to the start of the chain; galley must not be null. In a ring a, b, c the
// walk from a goes to c and then b and stops there, because b's predecessor is the galley it began
// with.
GalleyItem* galleyChainHead(GalleyItem* galley)
{
    GalleyItem* g = galley;
    int steps = 0;
    while (g->chainPrev && g->chainPrev != galley && steps++ < kGalleyWalkLimit)
        g = g->chainPrev;
    return g;
}

// A missing line and a hidden one both answer false; identifyGalleyChains uses this to keep such
// galleys from heading a chain.
bool runStartsParagraph(const AnalysisLine* line)
{
    return line && (line->flags & LINE_HIDDEN) == 0;
}

// What the chain fit needs of a chain: its head and last galley, the fonts of
// its lines and its widths. Linking consecutive galleys extends it one galley
// at a time instead of reading the whole chain again for every link.
struct GalleyChainSummary {
    const GalleyItem* head = nullptr;
    // Also the key of the kept summary: chainFitWith uses it again only while this is the galley
    // it has to extend.
    const GalleyItem* tail = nullptr;
    FontTable fonts;
    double widthSum = 0;
    int widths = 0;

    // Extends the totals by one galley and makes it the tail. It does not set head, so it may be
    // called directly only on a summary that build has filled.
    void add(const GalleyItem* galley)
    {
        fonts.addGalley(galley);
        widthSum += rectWidth(galley->rect);
        widths++;
        tail = galley;
    }
    void build(const GalleyItem* first)
    {
        *this = GalleyChainSummary();
        head = first;
        int steps = 0;
        for (const GalleyItem* g = first; g && steps < kGalleyWalkLimit; g = g->chainNext, steps++) {
            add(g);
            // In a ring the last galley points back at the first. Stopping here counts each galley
            // once and leaves the tail on the galley before the first.
            if (g->chainNext == first)
                break;
        }
    }
};

// The chain fit of rhs after lhs's chain; chain (may be null) is a summary
// kept between calls, rebuilt unless it ends at lhs.
int chainFitWith(GalleyItem* lhs, GalleyItem* rhs, GalleyChainSummary* chain)
{
    // The fit is judged only when lhs already follows another galley and rhs lies to its right
    // (position 4). The second galley of a chain, and one placed below or diagonally, passes
    // without a look at fonts or widths.
    if (!lhs->chainPrev || galleyRelativePosition(&lhs->rect, &rhs->rect) != 4)
        return 1;
    GalleyChainSummary local;
    if (!chain)
        chain = &local;
    // A summary ending elsewhere describes another chain or an older state of this one. Rebuilding
    // goes back to the head, so the totals cover the chain from its start and not just from lhs.
    if (!chain->head || chain->tail != lhs)
        chain->build(galleyChainHead(lhs));
    const GalleyItem* head = chain->head;

    AnalysisLine* rFirst = galleyFirstLine(rhs);
    AnalysisLine* hFirst = galleyFirstLine(head);
    // A galley opening with a drop cap is taken as the start of another text, unless the chain's
    // head opens with one too.
    if (rFirst && (rFirst->flags & LINE_DROP_CAP) && !(hFirst && (hFirst->flags & LINE_DROP_CAP)))
        return 0;

    // The fit is the product of three factors from 0 to 1: font name, size and width. As the
    // threshold is 0.85, the 0.5 and 0.1 given to merely similar names cannot reach it, and only
    // equal dominant base names can pass.
    char chainName[128], rhsName[128];
    float chainSize = 0, rhsSize = 0;
    galleyFontResult(chain->fonts.winner(pageDoc(head->page), chainName, &chainSize), chainName, &chainSize);
    galleyDominantFont(rhs, rhsName, &rhsSize);
    float a = 0;
    if (std::strcmp(chainName, rhsName) == 0)
        a = 1;
    else if (olkFontNameCompare(chainName, rhsName) == 0)
        a = 0.5f;
    else if (olkFontNameSameFamily(chainName, rhsName))
        a = 0.1f;
    float larger = std::max(chainSize, rhsSize);
    float b = sizesEqual(chainSize, rhsSize) ? 1 : larger > 0 ? std::min(chainSize, rhsSize) / larger : 0;

    // Average width from the head, or from its successor when the head and
    // rhs overlap without lines meeting.
    double widthSum = chain->widthSum;
    int widths = chain->widths;
    if (rectsIntersect(&head->rect, &rhs->rect) && galleyOverlapRelation(head, rhs) == 4) {
        // For a wide head of 300 followed by galleys of 100 and 100, leaving the head out gives an
        // average of 100 instead of about 167, so a further column of 100 still matches.
        widthSum -= rectWidth(head->rect);
        widths--;
    }
    float w = widths > 0 ? static_cast<float>(widthSum / widths) : 0;
    float v = rectWidth(rhs->rect);
    float smaller = std::min(v, w);
    // The difference is measured against the smaller width. An average of 200 and an rhs of 180
    // give 1 - 20/180, about 0.89, which passes with equal fonts; an rhs of 170 gives about 0.82
    // and fails.
    float c = smaller > 0 ? 1 - std::min(100.0f, std::fabs(v - w) * 100 / smaller) / 100 : 0;
    return a * b * c >= 0.85f ? 1 : 0;
}

// The run state pointed at the end of g, to ask the paragraph test about a
// word set where the next line of g's last paragraph would begin.
struct SpanRunState {
    OLKPage* page;
    AnalysisLine* runFirstLine;
    AnalysisLine* lineTail;
    uint8_t dropCapPending;
    uint8_t dropCapFound;

    // Only saves the fields; spanLink changes them afterwards. The page must not be null.
    explicit SpanRunState(OLKPage* p)
        : page(p)
        , runFirstLine(p->runFirstLine)
        , lineTail(p->lineTail)
        , dropCapPending(p->dropCapPending)
        , dropCapFound(p->dropCapFound)
    { }
    // Restoring in the destructor covers each way out of spanLink, so the page's own run state is
    // unchanged once the question has been answered.
    ~SpanRunState()
    {
        page->runFirstLine = runFirstLine;
        page->lineTail = lineTail;
        page->dropCapPending = dropCapPending;
        page->dropCapFound = dropCapFound;
    }
};

// Whether H, the first line of h, continues L, the last line of g's last
// paragraph: the flags of H are set or cleared accordingly.
void spanLink(GalleyItem* g, GalleyItem* h)
{
    OLKPage* page = g->page;
    // The caller has to make sure that both galleys have a first line, since their paragraph
    // arrays are read before the checks below.
    int last = galleyParaCount(g) - 1;
    AnalysisLine* L = galleyParaLastLine(g, last);
    AnalysisLine* H = h->paras[0];
    WordRecord* first = firstWordOfLine(H);
    if (!page || !L || !H || !first)
        return;
    bool samePage = g->page == h->page;
    SpanRunState saved(page);
    page->runFirstLine = g->paras[last];
    page->lineTail = L;
    if (samePage) {
        int position = galleyRelativePosition(&g->rect, &h->rect);
        bool below;
        // Position 16 means that the rectangles intersect, which says nothing about order, so the
        // overlap relation decides. Otherwise the bit of value 2 marks h as lower, be it straight
        // below (2) or diagonally (6 or 10).
        if (position == 16)
            below = galleyOverlapRelation(g, h) == 3;
        else
            below = (position & 2) != 0;
        OLKRect lb = lineBounds(L);
        // When h follows directly below with nothing in between, the break is recorded on g's
        // first paragraph, and the flags of H stay as the line analysis left them.
        if (below && lb.bottom > h->rect.top && g->paras[0] && obstacleBetween(page, g, h) == 0) {
            g->paras[0]->flags |= LINE_SPACING_BREAK;
            return;
        }
    }
    // The word is moved in a copy, because the real one must keep its place on the page.
    WordRecord copy = *first;
    float dx = L->quad.ul.x - (samePage ? h->rect.left : H->quad.ul.x);
    // Puts the top of h one unit below the bottom of g. With g ending at 100 and h starting at 700
    // the shift is -601, and a word whose top was at 700 lands at 99.
    float dy = g->rect.bottom - h->rect.top - 1;
    quadOffset(&copy.quad, dx, dy);
    quadOffset(&copy.altQuad, dx, dy);
    copy.bounds.left += dx;
    copy.bounds.right += dx;
    copy.bounds.top += dy;
    copy.bounds.bottom += dy;
    // A drop cap seen elsewhere on the page must not influence the test of this one word; the
    // saved values come back when saved goes out of scope.
    page->dropCapPending = 0;
    page->dropCapFound = 0;
    uint32_t reason = 0;
    if (isNewParagraph(page, &copy, &reason, 1)) {
        // The reason bits reported by the test are kept on the line together with the paragraph
        // mark.
        H->flags |= reason | LINE_NEW_PARA;
        return;
    }
    if (samePage && isListMarker(page->doc, H->text, &copy)) {
        H->flags |= LINE_NEW_PARA;
        return;
    }
    // After "the cost of" the text continues whatever comes next, and after "done." it continues
    // with "and" but not with "Next". In the last case the flags of H are left as they are, not
    // set.
    bool continues = !endsSentence(L->text) || startsLowerCase(H->text);
    // On one page the fonts on both sides of the join must agree as well; across pages the wording
    // alone decides.
    if (continues && (!samePage || std::strncmp(L->fontName, H->startFontName, sizeof L->fontName) == 0))
        H->flags &= ~static_cast<uint32_t>(LINE_NEW_PARA);
}

} // namespace

// ---------------------------------------------------------------- GalleyInfo

int ginfoCreate(OLKPage* page)
{
    if (!page)
        return 0;
    // Calling again is harmless: the existing list and its galleys are kept.
    if (page->galleyInfo)
        return 0;
    auto* info = static_cast<GalleyInfo*>(olkcalloc(sizeof(GalleyInfo), "ginfoCreate"));
    if (!info)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ginfoCreate");
    info->galleyBuffer = olkBufferCreate();
    if (!info->galleyBuffer) {
        std::free(info);
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ginfoCreate");
    }
    // Attached only once the buffer exists, so a page never holds a half-built list from here.
    page->galleyInfo = info;
    return 0;
}

// Empties the list but keeps its buffer for reuse. The galleys belong to the list and are freed
// here; the chain head array is freed too, though its entries merely point at those same galleys.
void ginfoClear(GalleyInfo* info)
{
    if (!info)
        return;
    // This has to come before the buffer is reset, because info->galleys points into the buffer's
    // own storage.
    for (int i = 0; i < info->galleyCount; i++)
        ditemFree(info->galleys[i]);
    std::free(info->chainHeads);
    info->chainHeads = nullptr;
    info->chainCount = 0;
    info->galleyCount = 0;
    olkBufferReset(info->galleyBuffer);
    info->galleys = nullptr;
}

// Frees the list with its galleys. The page's pointer to it is not reset here, so the caller must
// not use that pointer afterwards.
void ginfoFree(GalleyInfo* info)
{
    if (!info)
        return;
    ginfoClear(info);
    olkBufferFree(info->galleyBuffer);
    std::free(info);
}

// ---------------------------------------------------------------- attachment

int isPartOfGalley(GalleyInfo* info, DItem* paraInfo)
{
    if (!info || !paraInfo || info->galleyCount <= 0 || !paraInfo->firstLine)
        return 0;
    // The run is tested against the last galley alone. Hard refusals come first; what is left is
    // scored by closeness, character size and, in some cases, width, and the score is compared
    // with the page's tolerance limit.
    GalleyItem* G = info->galleys[info->galleyCount - 1];
    OLKPage* page = paraInfo->page ? paraInfo->page : G->page;
    OLKDoc* doc = pageDoc(page);
    uint32_t features = olkPageFeatures(page, olkDocDefaultFeatures());
    if (features & OLK_FEATURE_TAB_TABLE)
        return 0;
    int paras = galleyParaCount(G);
    // A full galley takes no more runs.
    if (paras <= 0 || paras >= GALLEY_MAX_PARAS)
        return 0;

    AnalysisLine* F0 = paraInfo->firstLine;
    AnalysisLine* GF = G->paras[0];
    // Two lines of the galley matter later: the first line of its last paragraph gives the
    // character size, and the last line of that paragraph gives position and line height.
    AnalysisLine* GLastFirst = G->paras[paras - 1];
    AnalysisLine* GL = galleyParaLastLine(G, paras - 1);
    if (!GF || !GLastFirst || !GL)
        return 0;
    WordRecord* rWord = firstWordOfLine(F0);
    WordRecord* gWord = firstWordOfLine(GF);

    // Clip-only text joins only clip-only text of its clip group with nothing
    // drawn over the page between them.
    int rClip = wordRenderMode(rWord) == 7, gClip = wordRenderMode(gWord) == 7;
    // Clip-only text is decided entirely here, so the tests of cell, zone, layer and geometry
    // below do not apply to it. The media box is passed as the area, so a drawn object anywhere on
    // the page separates the two.
    if (rClip || gClip) {
        if (!rClip || !gClip || wordClipGroup(rWord) != wordClipGroup(gWord))
            return 0;
        OLKRect media = page ? page->mediaBox : OLKRect {};
        return drawnObjectBetween(pageParents(page), wordVis(gWord), wordVis(rWord), &media) ? 0 : 1;
    }
    // Two words outside Form groups both give null and count as equal; a word inside a group does
    // not join one outside it.
    if (visFormGroup(pageParents(page), wordVis(gWord)) != visFormGroup(pageParents(page), wordVis(rWord)))
        return 0;
    // While a table cell is being filled only a galley of that same cell may grow, and outside
    // cells only a galley without one.
    if (page && G->cell != page->currentCell)
        return 0;

    // A run from a saved text box joins the galley of the same saved line.
    if (int saved = wordSavedLineId(rWord)) {
        if (doc && saved == doc->lastSavedLineId)
            return 1;
        if (doc)
            doc->lastSavedLineId = saved;
        return 0;
    }

    if (ipVisGetLayer(wordVis(gWord)) != ipVisGetLayer(wordVis(rWord)))
        return 0;
    if (features & OLK_FEATURE_LAYOUT)
        return 0;
    if ((F0->flags & LINE_NEW_COLUMN) || (GF->flags & LINE_NEW_COLUMN))
        return 0;
    if (paraInfo->zone != G->zone)
        return 0;

    // With text analysis suppressed, passing the structural tests above is enough, and no geometry
    // or font is compared.
    if (ipGetSuppressTextAnalysis())
        return 1;

    if (std::fabs(wordAngle(gWord) - wordAngle(rWord)) > 0.1)
        return 0;
    if (wordVis(gWord) && wordVis(rWord)
        && ipVisInDifferentClipWith(pageParents(page), wordVis(gWord), wordVis(rWord)))
        return 0;

    // Everything below is measured in the frame of the run's lines.
    OLKRect P = paraInfo->rect, Gr = G->rect;
    OLKRect F0b = lineBounds(F0), GLb = lineBounds(GL);
    // The flags of the run's first line choose the frame for both sides, so that run and galley
    // are measured with the same axes.
    bool vertical = (F0->flags & (LINE_VERTICAL_LR | LINE_VERTICAL_RL)) != 0;
    float h;
    if (vertical) {
        OLKRect crop = page ? page->cropBox : OLKRect {};
        P = verticalFrameRect(P, F0->flags, crop);
        Gr = verticalFrameRect(Gr, F0->flags, crop);
        F0b = verticalFrameRect(F0b, F0->flags, crop);
        GLb = verticalFrameRect(GLb, F0->flags, crop);
        float w = 0, unused = 0;
        quadGetEdgeLengths(&w, &unused, &GL->quad);
        // In this frame lines are stacked across the page, so the first edge length of the quad
        // serves as line height, where horizontal text uses the second.
        h = w;
    } else {
        // Measures the text's angle against the page's own rotation, which counts in quarter
        // turns. Text at 90 degrees on a page rotated once gives 0, and nothing has to be turned.
        double diff = wordAngle(rWord) - olkPageGetRotation(page) * 90.0;
        if (std::fabs(diff) >= 0.0005) {
            P = turnRect(P, -diff);
            Gr = turnRect(Gr, -diff);
            F0b = turnRect(F0b, -diff);
            GLb = turnRect(GLb, -diff);
        }
        float unused = 0;
        h = 0;
        quadGetEdgeLengths(&unused, &h, &GL->quad);
    }

    // Vertical position and closeness.
    if (P.bottom >= Gr.bottom)
        return 0;
    bool sorting = (features & OLK_FEATURE_ARTICLE_SORTING) != 0;
    bool layout = (features & OLK_FEATURE_LAYOUT) != 0;
    // Closeness stays 1 when the run begins level with the galley's bottom or higher, and falls
    // linearly to 0 as the gap grows to k line heights.
    float E = 1;
    if (Gr.bottom > P.top) {
        float gap = Gr.bottom - P.top;
        float k = sorting ? 3.0f : layout ? 6.0f : 7.0f;
        // Both conditions are written so that a value that is not a number is refused too, and the
        // positive height keeps the division below defined. With article sorting and a height of
        // 10 the limit is 30, and a gap of 15 gives a closeness of 0.5.
        if (!(gap <= k * h) || !(h > 0))
            return 0;
        E = std::max(0.0f, 1 - gap / (k * h));
    }

    // Lines.
    if (F0b.bottom >= GLb.bottom)
        return 0;
    if (!rectsOverlapHorizontally(&P, &Gr))
        return 0;
    // Limits only how far the run may stick out to the left: 150 units for type of size 10. A run
    // starting further right is judged by the edge tests at the end.
    if (Gr.left - P.left > 15 * F0->startFontSize)
        return 0;
    WordRecord* gLastWord = lastWordOfLine(GL);
    if (IPVis* lastVis = wordVis(gLastWord))
        if (drawnObjectBetween(pageParents(page), lastVis, wordVis(rWord), &lastVis->bbox))
            return 0;

    // Character sizes.
    float N = sorting ? 1.9f : layout ? 2.5f : 3.5f;
    float a = lineCharSize(F0), b = lineCharSize(GLastFirst);
    // The ratio is tested both ways round. With N at 3.5, sizes 10 and 30 pass, while 10 and 36
    // are refused.
    if (b > N * a || a > N * b)
        return 0;
    // Without article sorting, sizes 10 and 12 give 1 / (2 / 3.5 + 1), about 0.64. With it N is
    // 1.9 and the same pair gives about 0.49, so a change of size costs more.
    float Z = layout ? 1 / (std::fabs(a - b) + 1) : 1 / (std::fabs(a - b) / N + 1);

    // Widths.
    float S = 1;
    float W = rectWidth(Gr);
    if (sorting || ((features & OLK_FEATURE_CAPTIONS) && galleyCaptionRating(G) > 0.5f)) {
        float pw = rectWidth(P);
        // A run level with the galley, or one flush with its left edge and narrower, as a short
        // last line would be, is not marked down for its width.
        if (E >= 1 || (std::fabs(P.left - Gr.left) <= 1 && pw < W))
            S = 1;
        else {
            float larger = std::max(pw, W);
            S = larger > 0 ? std::min(pw, W) / larger : 0;
        }
    }
    float Q = Z * E * S;
    // The page's limit is a percentage and the score runs from 0 to 1. Each comparison is strict,
    // so a score equal to the tolerance is not enough.
    float T = olkPageLimit(page, RUNWAY_LIMIT_GALLEY_TOLERANCE, 0) / 100.0f;

    // The stored rectangles are used here and not P and Gr, because the page's ruled lines have
    // not been turned into the frame of the text.
    if (ruleBetweenCentres(page, &paraInfo->rect, &G->rect))
        return 0;

    // Centred on one another, or a heading line the run starts under.
    if (std::fabs(rectCentreX(P) - rectCentreX(Gr)) <= 8)
        return Q > T;
    if (!sorting && std::fabs(P.left - Gr.left) <= 3 && P.right > Gr.right && paras == 1
        && GF->next == nullptr && lineInHeadingFont(doc, GF))
        return Q > T;

    // The run lies inside the galley's width and shares its font.
    if (Gr.left > P.left && P.right < Gr.right + W / 10) {
        char name[128];
        float size = 0, lineSize = 0;
        FontStat* lineFont = getLineDominantFont(F0, &lineSize);
        if (galleyDominantFont(G, name, &size) && lineFont && std::strcmp(name, lineFont->name) == 0
            && sizesEqual(size, lineSize))
            return Q > T;
    }

    // Left edges apart by d.
    float d = std::fabs(P.left - Gr.left);
    // One pair of edges may be further apart than 72 units as long as the other pair is not, so
    // indented and ragged lines can still join.
    if (d > 72 && std::fabs(P.right - Gr.right) > 72)
        return 0;
    if (!(W > 0))
        return 0;
    // The offset of the left edges lowers the score in proportion to the galley's width. A score
    // of 0.64 with edges 20 apart in a galley 200 wide becomes about 0.57, which joins at a limit
    // of 50 but not at 60.
    return (1 - d / W) * Q > T;
}

// Adds the run to the last galley without testing whether it fits, so isPartOfGalley has to be
// asked first. The galley keeps just the run's first line; its other lines are reached through the
// line links.
void appendRunToGalley(GalleyInfo* info, DItem* paraInfo)
{
    if (!info || !paraInfo || !paraInfo->firstLine || info->galleyCount <= 0)
        return;
    GalleyItem* galley = info->galleys[info->galleyCount - 1];
    // The paragraph array has a fixed length, and a run that would not fit is left out before the
    // rectangle is widened.
    if (galley->paraCount < 0 || galley->paraCount >= GALLEY_MAX_PARAS)
        return;
    rectUnion(&galley->rect, &galley->rect, &paraInfo->rect);
    galley->paras[galley->paraCount++] = paraInfo->firstLine;
}

int newGalley(OLKPage* page, GalleyInfo* info, DItem* paraInfo)
{
    // A run without lines makes no galley.
    if (!page || !info || !paraInfo || !paraInfo->firstLine)
        return 0;
    auto* galley = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, page));
    if (!galley)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to add to GalleyInfo");
    galley->rect = paraInfo->rect;
    galley->zone = paraInfo->zone;
    galley->paraCount = 1;
    galley->paras[0] = paraInfo->firstLine;
    // The index is the place in the list, taken before the count grows; canChainGalleys uses it to
    // recognise neighbours.
    galley->galleyIndex = info->galleyCount;
    int saved = wordSavedLineId(firstWordOfLine(paraInfo->firstLine));
    if (page->doc)
        page->doc->lastSavedLineId = saved;
    galley->savedLineId = saved;
    // A non-zero result means failure. The galley is not in the list then and nothing else holds
    // it, so it is freed here.
    if (olkBufferAppendPtr(info->galleyBuffer, galley)) {
        ditemFree(galley);
        olkClearError();
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to add to GalleyInfo");
    }
    // Appending may move the buffer's storage, so the array pointer has to be fetched again each
    // time.
    info->galleys = static_cast<GalleyItem**>(olkBufferGetData(info->galleyBuffer));
    info->galleyCount++;
    if (page->currentCell)
        addItemToCell(page->currentCell, galley);
    return 0;
}

// ---------------------------------------------------------------- chains

void linkGalleys(GalleyInfo* info)
{
    if (!info || info->galleyCount < 2)
        return;
    OLKPage* page = info->galleys[0]->page;
    if (olkPageFeatures(page, olkDocDefaultFeatures()) & OLK_FEATURE_NO_SORTING)
        return;
    // Kept through the whole loop, so that a long chain is not read again from its head for each
    // galley added to it.
    GalleyChainSummary chain;
    for (int i = 0; i + 1 < info->galleyCount; i++) {
        GalleyItem* g = info->galleys[i];
        GalleyItem* h = info->galleys[i + 1];
        // Galleys of an article and links made earlier are left alone; a galley has at most one
        // successor and one predecessor.
        if ((g->flags & DITEM_IN_ARTICLE) || (h->flags & DITEM_IN_ARTICLE) || g->chainNext || h->chainPrev)
            continue;
        if (!canLinkGalleys(g, h) || !chainFitWith(g, h, &chain) || ruleBetweenCentres(page, &g->rect, &h->rect))
            continue;
        // The summary grows only if the link was really made and the summary ends at g. Otherwise
        // it no longer matches the chain, and chainFitWith rebuilds it when it is needed.
        if (linkGalleysUnlessCircular(g, h) && chain.head && chain.tail == g)
            chain.add(h);
    }
}

int canLinkGalleys(GalleyItem* lhs, GalleyItem* rhs)
{
    int relation = 0;
    return canChainGalleys(lhs, rhs, &relation) && !galleysDiffer(lhs, rhs, relation) ? 1 : 0;
}

int canChainGalleys(GalleyItem* lhs, GalleyItem* rhs, int* relation)
{
    int unused = 0;
    if (!relation)
        relation = &unused;
    *relation = 0;
    // Text does not flow between different table cells or different zones, nor from a galley into
    // itself.
    if (!lhs || !rhs || lhs == rhs || lhs->cell != rhs->cell || lhs->zone != rhs->zone)
        return 0;
    AnalysisLine* lf = galleyFirstLine(lhs);
    AnalysisLine* rf = galleyFirstLine(rhs);
    if (!lf || !rf)
        return 0;
    const uint32_t barred = LINE_HIDDEN | kLineOutOfFlow;
    if ((lf->flags & barred) || (rf->flags & barred))
        return 0;
    // Captions and bylines are texts of their own and neither continue a chain nor start one.
    if (galleyStandsApart(lhs) || galleyStandsApart(rhs))
        return 0;

    const OLKRect& l = lhs->rect;
    const OLKRect& r = rhs->rect;
    bool aligned = centresInside(l, r);
    if ((rhs->chainPrev && (rhs->flags & DITEM_IN_ARTICLE))
        || (lhs->chainNext && (lhs->flags & DITEM_IN_ARTICLE)))
        return 0;

    // The relation is 1 for rectangles apart, 2 for lines that collide, 3 for a last line meeting
    // or level with the next first line, and 4 for rectangles that overlap without lines meeting.
    // It goes to the caller as well, since galleysDiffer needs it.
    int rel = galleyOverlapRelation(lhs, rhs);
    *relation = rel;
    if (rel == 2)
        return 0;
    if (rel == 3 && aligned)
        return galleyContinues(lhs, rhs, 0);
    if (rel == 4) {
        // In overlapping galleys the second must start neither higher nor further left than the
        // first.
        if (r.top > l.top || l.left > r.left)
            return 0;
    } else if (rel == 1 && aligned) {
        return galleyContinues(lhs, rhs, 0);
    } else if (rel == 1) {
        int position = galleyRelativePosition(&l, &r);
        AnalysisLine* last = galleyLastLine(lhs);
        float lastHeight = last ? lineBounds(last).top - lineBounds(last).bottom : 0;
        if ((position & 2) && lastHeight > l.bottom - r.top) {
            if (r.top > l.top)
                return 0;
        } else {
            OLKPoint cl, cr;
            rectGetCentre(&cl, &l);
            rectGetCentre(&cr, &r);
            // Anything not closely below has to be a following column: not further left, not
            // diagonally down to the right (position 6), and with no vertical rule between the
            // centres.
            if (l.left > r.left || position == 6 || findVLineBetween(lhs->page, &cl, &cr, nullptr))
                return 0;
        }
    }
    // A galley that starts higher can only be the next column, so it must lie completely to the
    // right of lhs.
    if (r.top > l.top && l.right > r.left)
        return 0;

    if (!isChainableGalley(lhs) || !isChainableGalley(rhs))
        return 0;
    if (rel != 4 && std::fabs(l.left - r.left) > 2 * rectWidth(l))
        return 0;
    int distance = galleyDistance(lhs, rhs);
    // The distance is counted in character sizes of rhs. A single line far from a longer text is
    // not taken as its beginning.
    if (galleyLineCount(lhs) == 1 && galleyLineCount(rhs) >= 2 && distance > 30)
        return 0;
    // Neighbours in the list that lie close together need no further proof; others must share
    // their dominant font and nearly the same width.
    if (rhs->galleyIndex != lhs->galleyIndex + 1 || distance > 30)
        return sameFontAndWidth(lhs, rhs) ? 1 : 0;
    return 1;
}

int galleysDiffer(GalleyItem* lhs, GalleyItem* rhs, int relation)
{
    if (!lhs || !rhs)
        return 0;
    int most = olkPageLimit(lhs->page, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING, 0);
    // With fewer words than the heading limit on either side there is too little text to compare,
    // so the galleys count as alike.
    if (galleyWordCount(lhs) < most || galleyWordCount(rhs) < most)
        return 0;
    int f = 0;
    if (relation != 4) {
        float lw = rectWidth(lhs->rect);
        f = rectsIntersect(&lhs->rect, &rhs->rect) || std::fabs(lw - rectWidth(rhs->rect)) > lw / 5 ? 1 : 0;
        // Masking with 0x14 keeps the bits for right (4) and intersecting (16). A column to the
        // right whose width differs by more than a fifth is refused at once, whatever its font and
        // alignment.
        if (f && (galleyRelativePosition(&lhs->rect, &rhs->rect) & 0x14) == 4)
            return 1;
    }
    AnalysisLine* last = galleyLastLine(lhs);
    AnalysisLine* first = galleyFirstLine(rhs);
    int sameStart = last && first
        && std::strncmp(last->startFontName, first->startFontName, sizeof last->startFontName) == 0;
    int alignmentsDiffer = galleyAlignment(lhs) != galleyAlignment(rhs);
    // The same starting font cancels one difference. Different alignment alone is forgiven if the
    // fonts agree, but different alignment together with different width is not.
    return alignmentsDiffer + f - sameStart > 0 ? 1 : 0;
}

int galleyStandsApart(const GalleyItem* galley)
{
    // Without an engine no entity can be looked up, and the galley counts as ordinary text.
    const Runway* engine = galley ? olkPageEngine(galley->page) : nullptr;
    if (!engine)
        return 0;
    return runwayEntityIsCaption(engine, galley->entity) || entityIsByline(engine, galley->entity) ? 1 : 0;
}

int isChainableGalley(GalleyItem* galley)
{
    AnalysisLine* first = galleyFirstLine(galley);
    if (!first || (first->flags & LINE_HIDDEN))
        return 0;
    Runway* engine = olkPageEngine(galley->page);
    // When the entity was derived from the font it settles the matter for heads and body text;
    // other entities go on to the tests below.
    if (galley->entityByFont) {
        if (entityIsHead(engine, galley->entity))
            return 0;
        if (entityIsBody(engine, galley->entity))
            return 1;
    }
    bool bodyLine = false;
    int steps = 0;
    // The walk goes forward from this galley to the end of its chain, and a single line not marked
    // as heading is enough.
    for (const GalleyItem* g = galley; g && !bodyLine && steps < kGalleyWalkLimit;
         g = g->chainNext, steps++) {
        forEachGalleyLine(g, [&bodyLine](const AnalysisLine* line, int) {
            if (!(line->flags & LINE_HEADING))
                bodyLine = true;
        });
        if (g->chainNext == galley)
            break;
    }
    if (bodyLine)
        return 1;
    if (galleyIsBlank(galley))
        return 0;
    // When each line looks like a heading, a galley no longer than the heading limit is taken for
    // one and does not chain.
    if (galleyWordCount(galley) <= olkPageLimit(galley->page, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING, 0))
        return 0;
    // Too long for a heading, so its fonts are marked as body fonts. This test therefore has a
    // lasting effect on the font data and may influence later answers.
    markGalleyBodyFonts(galley);
    return 1;
}

// For a single question: the chain is read from its head on each call, which linkGalleys avoids by
// keeping a summary.
int galleyChainFits(GalleyItem* lhs, GalleyItem* rhs)
{
    return lhs && rhs ? chainFitWith(lhs, rhs, nullptr) : 0;
}

int identifyGalleyChains(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || info->galleyCount <= 0)
        return 0;
    // One entry per galley is enough, since no galley is entered as a head twice. The array is
    // made first, so if memory runs out the previous heads remain in place.
    auto** heads = static_cast<GalleyItem**>(
        olkcallocArray(static_cast<size_t>(info->galleyCount), sizeof(GalleyItem*), "Sorted Galleys"));
    if (!heads)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "identifyGalleyChains");
    for (int i = 0; i < info->galleyCount; i++)
        info->galleys[i]->output = 0;
    int count = 0;
    for (int i = 0; i < info->galleyCount; i++) {
        GalleyItem* g = info->galleys[i];
        AnalysisLine* first = galleyFirstLine(g);
        // A galley with a predecessor is reached through its chain. In a closed ring each galley
        // has one, so a ring gets no head here and galleyReadingOrder places its members at the
        // end.
        if (g->chainPrev || g->output || !runStartsParagraph(first))
            continue;
        heads[count++] = g;
        int steps = 0;
        // The output field serves as a mark for galleys already covered, and a marked galley also
        // stops the walk.
        for (GalleyItem* c = g; c && !c->output && steps < kGalleyWalkLimit; c = c->chainNext, steps++)
            c->output = 1;
    }
    std::free(info->chainHeads);
    info->chainHeads = heads;
    info->chainCount = count;
    return 0;
}

std::vector<GalleyItem*> galleyReadingOrder(const OLKPage* page, GalleyItem* const* galleys, int count)
{
    std::vector<GalleyItem*> order;
    if (!galleys || count <= 0)
        return order;
    std::vector<bool> placed(static_cast<size_t>(count), false);
    std::unordered_map<const GalleyItem*, int> position;
    // Maps each galley to its place in the given array, so that a chain can be followed without
    // searching the array for each link.
    for (int i = 0; i < count; i++)
        position.emplace(galleys[i], i);
    std::unordered_set<const GalleyItem*> heads;
    const GalleyInfo* info = page ? page->galleyInfo : nullptr;
    for (int i = 0; info && info->chainHeads && i < info->chainCount; i++)
        heads.insert(info->chainHeads[i]);
    order.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        if (placed[static_cast<size_t>(i)] || !heads.count(galleys[i]))
            continue;
        // For galleys A, B and C with A linked to C, this places A, then C, and B afterwards. The
        // chain is dropped where it leaves the page or the given array, or reaches a galley
        // already placed.
        for (int at = i; at >= 0 && !placed[static_cast<size_t>(at)];) {
            placed[static_cast<size_t>(at)] = true;
            order.push_back(galleys[at]);
            const GalleyItem* next = galleys[at]->chainNext;
            auto found = next && next->page == page ? position.find(next) : position.end();
            at = found != position.end() ? found->second : -1;
        }
    }
    // Galleys that no head leads to keep their given order at the end, so none is lost.
    for (int i = 0; i < count; i++)
        if (!placed[static_cast<size_t>(i)])
            order.push_back(galleys[i]);
    return order;
}

void spanGalleyChains(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    // Works from the chain heads, so identifyGalleyChains must have run after the last change to
    // the links.
    if (!info || !(olkPageFeatures(page, olkDocDefaultFeatures()) & OLK_FEATURE_SPAN_GALLEYS))
        return;
    for (int i = 0; i < info->chainCount; i++) {
        GalleyItem* g = info->chainHeads[i];
        int steps = 0;
        for (; g && g->chainNext && steps < kGalleyWalkLimit; g = g->chainNext, steps++) {
            GalleyItem* h = g->chainNext;
            if (h == info->chainHeads[i])
                break;
            // The first-line checks come first because the paragraph array is read right after
            // them. A list item always begins its own paragraph and is not joined.
            if (!galleyFirstLine(g) || !galleyFirstLine(h) || (h->paras[0]->flags & LINE_LIST_ITEM))
                continue;
            spanLink(g, h);
        }
    }
}

void dropHiddenParas(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info)
        return;
    for (int i = 0; i < info->galleyCount; i++) {
        GalleyItem* galley = info->galleys[i];
        int p = 0;
        // The last remaining paragraph is kept even if it is hidden, so a galley never becomes
        // empty here. After a removal p stays where it is, because the next paragraph has moved
        // into its place.
        while (galleyParaCount(galley) > 1 && p < galleyParaCount(galley)) {
            AnalysisLine* first = galley->paras[p];
            if (!first || !(first->flags & LINE_HIDDEN)) {
                p++;
                continue;
            }
            // Has to be found before anything is unlinked, as it tells where this paragraph stops
            // and whether the run goes on after it.
            AnalysisLine* end = const_cast<AnalysisLine*>(galleyParaEnd(galley, p));
            DItem* run = first->paraInfo;
            // Cut the paragraph's lines out of their run.
            AnalysisLine* last = galleyParaLastLine(galley, p);
            bool runEmpty = false;
            // At the head of a run there is no earlier line to relink. The run then starts at the
            // following paragraph if that belongs to it, and is otherwise left without lines and
            // removed below.
            if (run && run->firstLine == first) {
                if (end && end->paraInfo == run)
                    run->firstLine = end;
                else
                    runEmpty = true;
            } else if (run) {
                // Inside a run the preceding line has to be found by walking, since the link that
                // must skip the paragraph is the one in that line.
                AnalysisLine* before = run->firstLine;
                int steps = 0;
                while (before && before->next != first && steps++ < kGalleyWalkLimit)
                    before = before->next;
                if (before)
                    before->next = last->next;
            }
            // Without this cut, freeing from the first line on would also free the lines of the
            // paragraphs that follow.
            last->next = nullptr;
            // The count still includes the removed entry: with four paragraphs and p at 1, two
            // pointers move down.
            std::memmove(&galley->paras[p], &galley->paras[p + 1],
                sizeof galley->paras[0] * static_cast<size_t>(galleyParaCount(galley) - p - 1));
            galley->paraCount--;
            freeLines(first);
            if (runEmpty) {
                // The run is taken out of the page's list before it is freed, so the list keeps no
                // pointer to it.
                for (DItem** link = &page->paraInfos; *link; link = &(*link)->next) {
                    if (*link == run) {
                        *link = run->next;
                        page->paraInfoCount--;
                        break;
                    }
                }
                ditemFree(run);
            }
        }
    }
}

// ---------------------------------------------------------------- queries

int galleyLineCount(const GalleyItem* galley)
{
    int count = 0;
    forEachGalleyLine(galley, [&count](const AnalysisLine*, int) { count++; });
    return count;
}

int galleyWordCount(const GalleyItem* galley)
{
    long count = 0;
    forEachGalleyLine(galley, [&count](const AnalysisLine* line, int) { count += lineWordCount(line); });
    return static_cast<int>(std::min(count, static_cast<long>(INT32_MAX)));
}

int chainWordCount(const GalleyItem* head)
{
    long count = 0;
    int steps = 0;
    // Counts from the given galley onwards, so passing a galley in mid-chain leaves out the ones
    // before it.
    for (const GalleyItem* g = head; g && steps < kGalleyWalkLimit; g = g->chainNext, steps++) {
        count += galleyWordCount(g);
        if (g->chainNext == head)
            break;
    }
    return static_cast<int>(std::min(count, static_cast<long>(INT32_MAX)));
}

int galleyIsBlank(const GalleyItem* galley)
{
    // A galley without lines counts as blank too, since nothing contradicts the starting value.
    bool blank = true;
    forEachGalleyLine(galley, [&blank](const AnalysisLine* line, int) {
        if (blank && !isBlankText(line->text))
            blank = false;
    });
    return blank ? 1 : 0;
}

AnalysisLine* galleyParaLastLine(const GalleyItem* galley, int p, int walkLimit)
{
    const AnalysisLine* end = galleyParaEnd(galley, p);
    AnalysisLine* last = galley->paras[p];
    int steps = 0;
    // Lines of successive paragraphs can be linked to one another, so the walk stops before the
    // next paragraph's first line and not just at a null link. The galley and p must be valid.
    while (last && last->next && last->next != end && steps++ < walkLimit)
        last = last->next;
    return last;
}

AnalysisLine* galleyLastLine(const GalleyItem* galley)
{
    int paras = galleyParaCount(galley);
    return paras > 0 ? galleyParaLastLine(galley, paras - 1) : nullptr;
}

int sameFontAndWidth(const GalleyItem* lhs, const GalleyItem* rhs)
{
    char a[128] = {}, b[128] = {};
    float sa = 0, sb = 0;
    galleyDominantFont(lhs, a, &sa);
    galleyDominantFont(rhs, b, &sb);
    float lw = rectWidth(lhs->rect);
    // The tolerance is a tenth of the width of lhs, so the order of the arguments matters: 110
    // against 100 passes, 100 against 110 does not.
    return olkFontNameCompare(a, b) == 0 && sizesEqual(sa, sb) && std::fabs(lw - rectWidth(rhs->rect)) < lw / 10;
}

OLKRect galleyParaBounds(const GalleyItem* galley, int p, int walkLimit)
{
    const AnalysisLine* end = galleyParaEnd(galley, p);
    // The paragraph's first line must exist, because it seeds the bounds.
    OLKRect bounds = lineBounds(galley->paras[p]);
    int steps = 0;
    for (const AnalysisLine* line = galley->paras[p]->next; line && line != end && steps < walkLimit;
         line = line->next, steps++) {
        OLKRect b = lineBounds(line);
        rectJoin(&bounds, &bounds, &b);
    }
    return bounds;
}

int pageGalleyCount(const OLKPage* page)
{
    const GalleyInfo* info = page ? page->galleyInfo : nullptr;
    return info && info->galleys ? std::max(info->galleyCount, 0) : 0;
}

int ruleBetweenCentres(OLKPage* page, const OLKRect* a, const OLKRect* b)
{
    OLKPoint ca, cb;
    rectGetCentre(&ca, a);
    rectGetCentre(&cb, b);
    return findVLineBetween(page, &ca, &cb, nullptr) || findHLineBetween(page, &ca, &cb) ? 1 : 0;
}

// Follows the links to their very end across paragraph boundaries, unlike galleyParaLastLine. Null
// gives null.
AnalysisLine* lastLineOfRun(AnalysisLine* first)
{
    AnalysisLine* line = first;
    int steps = 0;
    while (line && line->next && steps++ < kGalleyWalkLimit)
        line = line->next;
    return line;
}

int galleyDominantFont(const GalleyItem* galley, char* name, float* size)
{
    FontTable table;
    if (galley)
        table.addGalley(galley);
    return galleyFontResult(galley ? table.winner(pageDoc(galley->page), name, size) : 0, name, size);
}

int chainDominantFont(const GalleyItem* head, char* name, float* size)
{
    FontTable table;
    int steps = 0;
    // The table is shared by the whole chain, so a font that leads in no single galley can still
    // win on its total.
    for (const GalleyItem* g = head; g && steps < kGalleyWalkLimit; g = g->chainNext, steps++) {
        table.addGalley(g);
        if (g->chainNext == head)
            break;
    }
    return galleyFontResult(head ? table.winner(pageDoc(head->page), name, size) : 0, name, size);
}

int areaDominantFont(OLKPage* page, const OLKRect* rect, char* name, float* size)
{
    FontTable table;
    if (page && rect) {
        int runs = 0;
        for (DItem* run = page->paraInfos; run && runs < kGalleyWalkLimit; run = run->next, runs++) {
            if (!run->firstLine)
                continue;
            OLKRect bounds = runBounds(run->firstLine);
            // Only runs lying completely inside the rectangle count; one that sticks out on any
            // side is ignored as a whole.
            if (bounds.left < rect->left || bounds.right > rect->right || bounds.bottom < rect->bottom
                || bounds.top > rect->top)
                continue;
            int steps = 0;
            for (const AnalysisLine* line = run->firstLine; line && steps < kGalleyWalkLimit;
                 line = line->next, steps++)
                table.add(line);
        }
    }
    return galleyFontResult(page && rect ? table.winner(page->doc, name, size) : 0, name, size);
}

// Tells where rhs lies as seen from lhs: 1 above, 2 below, 4 right, 8 left, sums of these for
// diagonals, and 16 for intersecting rectangles. 0 stands for a null argument or no clear
// direction.
int galleyRelativePosition(const OLKRect* lhs, const OLKRect* rhs)
{
    if (!lhs || !rhs)
        return 0;
    const OLKRect& l = *lhs;
    const OLKRect& r = *rhs;
    if (!rectsOverlapHorizontally(&l, &r) && !rectsOverlapVertically(&l, &r)) {
        // With lhs at x 0 to 100 and y 500 to 700, an rhs at x 120 to 220 and y 100 to 300 shares
        // neither range and gives 2 + 4 = 6.
        int position = r.bottom > l.top ? 1 : r.top < l.bottom ? 2 : 0;
        if (l.left > r.right)
            position += 8;
        else if (r.left > l.right)
            position += 4;
        return position;
    }
    if (rectsIntersect(&l, &r))
        return 16;
    float percent = 0;
    if (r.left - l.right > 0.5f) {
        // Columns sharing more than 60 percent of their height count as side by side, even if
        // their tops or bottoms differ.
        if (rectVerticalOverlapPercent(&l, &r, &percent) && percent > 60)
            return 4;
        if (r.top > l.top)
            return 5;
        if (l.bottom > r.bottom)
            return 6;
        return 4;
    }
    // Also reached when rhs starts at most half a unit to the right, so columns that touch are
    // judged by height first.
    if (!(l.left > r.right)) {
        if (r.bottom > l.top)
            return 1;
        if (l.bottom >= r.top)
            return 2;
        return 8;
    }
    if (rectVerticalOverlapPercent(&l, &r, &percent) && percent > 60)
        return 8;
    if (r.top > l.top)
        return 9;
    if (l.bottom > r.bottom)
        return 10;
    return 0;
}

int galleyOverlapRelation(const GalleyItem* lhs, const GalleyItem* rhs)
{
    // A null galley is answered like one that lies apart.
    if (!lhs || !rhs || !rectsIntersect(&lhs->rect, &rhs->rect))
        return 1;
    AnalysisLine* last = galleyLastLine(lhs);
    AnalysisLine* first = galleyFirstLine(rhs);
    if (last && first) {
        OLKRect lb = lineBounds(last), fb = lineBounds(first);
        // Checked before the general search, so a meeting of exactly these two lines gives 3 and
        // not 2. Tops within one unit count as the same line even if the words do not touch.
        if (rectsIntersect(&lb, &fb) || std::fabs(lb.top - fb.top) <= 1)
            return 3;
    }
    // Only lines inside the other galley's rectangle can meet one another.
    bool meet = false;
    forEachGalleyLine(lhs, [&](const AnalysisLine* a, int) {
        OLKRect ab = lineBounds(a);
        // The line walk is not broken off, so once a meeting is found the remaining calls return
        // at once.
        if (meet || !rectsIntersect(&ab, &rhs->rect))
            return;
        forEachGalleyLine(rhs, [&](const AnalysisLine* b, int) {
            OLKRect bb = lineBounds(b);
            if (!meet && rectsIntersect(&ab, &bb))
                meet = true;
        });
    });
    return meet ? 2 : 4;
}

int galleyAlignment(const GalleyItem* galley)
{
    if (!galley)
        return 0;
    // The first line is compared with the galley's rectangle and each later one with the line
    // before it; an edge has moved when it shifts by more than a tenth of the previous width.
    float prevLeft = galley->rect.left, prevRight = galley->rect.right;
    float prevWidth = rectWidth(galley->rect);
    int leftMoves = 0, rightMoves = 0, lines = 0;
    forEachGalleyLine(galley, [&](const AnalysisLine* line, int) {
        float left = line->quad.ul.x, right = line->quad.ur.x;
        if (std::fabs(left - prevLeft) > prevWidth / 10)
            leftMoves++;
        if (std::fabs(right - prevRight) > prevWidth / 10)
            rightMoves++;
        prevLeft = left;
        prevRight = right;
        prevWidth = right - left;
        lines++;
    });
    // In 12 lines with 9 moves on the right and 1 on the left, the difference of 8 exceeds 3 and
    // the result is 1024. Below four lines the division gives 0, so a difference of one decides.
    if (std::abs(leftMoves - rightMoves) > lines / 4)
        return rightMoves > leftMoves ? 1024 : 4;
    return lines == 2 || leftMoves > 2 * galleyParaCount(galley) ? 1 : 2;
}

int galleyDistance(const GalleyItem* lhs, const GalleyItem* rhs)
{
    AnalysisLine* first = galleyFirstLine(rhs);
    if (!lhs || !first)
        return INT32_MAX;
    // Counted in character sizes of rhs's first line and rounded by the added half: 24 units at
    // size 10 give 2, and 25 give 3.
    double distance = rectDistance(&lhs->rect, &rhs->rect) / static_cast<double>(first->startFontSize) + 0.5;
    // Written as a negation so that an infinite or undefined quotient, as from a size of 0, also
    // ends as the largest distance and is not converted to int.
    if (!(distance < static_cast<double>(INT32_MAX)))
        return INT32_MAX;
    return distance > 0 ? static_cast<int>(distance) : 0;
}

int galleyComesBefore(const GalleyItem* g, const GalleyItem* h)
{
    if (!g || !h)
        return 0;
    int relation = galleyOverlapRelation(g, h);
    // True when the pair should be ordered by height: the lines join, or the galleys are centred
    // on one another and do not merely overlap. It does not tell which one is first; galleyCompare
    // does that.
    return relation == 3 || (relation != 4 && centresInside(g->rect, h->rect)) ? 1 : 0;
}

int galleyCompare(const GalleyItem* g, const GalleyItem* h)
{
    if (!g || !h)
        return 0;
    // Higher comes first, and the y axis points upwards, so the larger top gives -1. Pairs
    // standing side by side are ordered by their left edges instead.
    if (galleyComesBefore(g, h))
        return g->rect.top > h->rect.top ? -1 : g->rect.top < h->rect.top ? 1 : 0;
    return g->rect.left < h->rect.left ? -1 : g->rect.left > h->rect.left ? 1 : 0;
}

// Returns the number of items, or -1 when memory runs out. The caller frees the array but not the
// items, which still belong to the page; with no hits *items stays null.
int collectObstacles(OLKPage* page, const OLKRect* rect, DItem*** items)
{
    if (items)
        *items = nullptr;
    if (!page || !rect || !items)
        return 0;
    OLKBuffer* found = olkBufferCreate();
    if (!found) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to allocate obstacle list");
        return -1;
    }
    int failed = 0;
    if (GalleyInfo* info = page->galleyInfo) {
        for (int i = 0; i < info->galleyCount && !failed; i++) {
            GalleyItem* g = info->galleys[i];
            // Galleys and pictures in table cells are passed over, since the table is collected as
            // one item below.
            if (!(g->flags & DITEM_IN_CELL) && !g->cell && rectsIntersect(&g->rect, rect))
                failed = olkBufferAppendPtr(found, g);
        }
    }
    int steps = 0;
    for (PictureInfo* p = page->pictures; p && !failed && steps < kGalleyWalkLimit;
         p = p->nextPicture, steps++)
        if (!p->cell && rectsIntersect(&p->rect, rect))
            failed = olkBufferAppendPtr(found, p);
    steps = 0;
    for (TableItem* t = page->tables; t && !failed && steps < kGalleyWalkLimit; t = t->nextTable, steps++)
        if (rectsIntersect(&t->rect, rect))
            failed = olkBufferAppendPtr(found, t);
    int count = static_cast<int>(olkBufferGetLength(found) / sizeof(DItem*));
    if (!failed && count > 0) {
        *items = static_cast<DItem**>(olkBufferDup(found));
        failed = *items == nullptr;
    }
    olkBufferFree(found);
    if (failed) {
        olkClearError();
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to allocate obstacle list");
        return -1;
    }
    return count;
}

int obstacleBetween(OLKPage* page, const GalleyItem* g, const GalleyItem* h)
{
    if (!page || !g || !h || g->page != h->page || !galleyFirstLine(h) || galleyParaCount(g) <= 0
        || !g->paras[galleyParaCount(g) - 1])
        return 0;
    OLKRect upper = galleyParaBounds(g, galleyParaCount(g) - 1);
    OLKRect lower = galleyParaBounds(h, 0);
    // The band spans both paragraphs from the leftmost to the rightmost edge, between the bottom
    // of the upper and the top of the lower one.
    float x0 = std::min(upper.left, lower.left);
    float x1 = std::max(upper.right, lower.right);
    OLKRect band;
    band.top = upper.bottom;
    band.bottom = lower.top;
    // Widens the band by a twentieth of each coordinate, not of the width: edges at 100 and 400
    // become 95 and 420.
    band.left = x0 - x0 / 20;
    band.right = x1 + x1 / 20;
    // When h starts higher than g ends, as in the next column, top and bottom come out exchanged
    // and have to be put in order before the intersection tests.
    band = rectNormalised(&band);
    DItem** items = nullptr;
    int count = collectObstacles(page, &band, &items);
    if (count < 0)
        return OLK_E_OUT_OF_MEMORY;
    int result = 0;
    for (int i = 0; i < count && !result; i++) {
        DItem* item = items[i];
        // The two galleys may reach into the band themselves and must not count as their own
        // obstacle.
        if (item == g || item == h)
            continue;
        if (rectWithinVertically(&band, &item->rect) && rectsIntersect(&item->rect, &band))
            result = 1;
    }
    std::free(items);
    return result;
}
