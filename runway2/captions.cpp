// Picture captions: candidates around each picture, shared out between
// pictures so that a galley captions at most one picture.
//
// Links live in the page arena when the page has one (they go with it, so a
// rescan or a reset that frees the pictures leaves nothing behind), else on
// the heap (freeCaptionLinks gives those back).
#include "runway2/captions.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/runway.h"
#include "runway2/storybits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {
// Every helper sits in a namespace of its own, so that the pass's small
// geometry helpers cannot meet those of other files built in one unit.
namespace captionpass {

// Walks along line chains and item lists stop here, so that a list linked
// into a ring by mistake cannot hold the pass for ever.
constexpr int kWalkLimit = 1 << 20;
// Candidates one direction gathers before its best are taken.
constexpr int kMaxDirectionCandidates = 100;
// Candidates a direction keeps, and links a picture keeps.
constexpr int kKeptPerDirection = 2;
constexpr int kLinksPerPicture = 2;
// A direction keeps only candidates scoring above this.
constexpr float kMinDirectionScore = 0.75f;
// Longest caption, in words (of the galley, or of its chain).
constexpr int kMaxCaptionWords = 50;
// A line crossing a strip this wide blocks it.
constexpr float kMinBlockingWidth = 10;
// The exhaustive share looks at no more combinations than this; beyond, the
// greedy share stands in.
constexpr double kMaxShareCombinations = 1e6;
// With this many pictures or more the greedy share is used, and with the
// second bound or more pictures without captions do not share them.
constexpr int kGreedySharePictures = 15;
constexpr int kNoSharingPictures = 100;
// Overlapping pictures are followed this many pictures away at most.
constexpr int kOverlapDepth = 500;

// First-line flags.
constexpr uint32_t kLineDropCap = 0x8;
constexpr uint32_t kLineHidden = 0x10000;
constexpr uint32_t kLineVertical = 0x20 | 0x40;

struct Candidate {
    GalleyItem* galley;
    float score;
    uint8_t direction;
};

// What the tests read of a galley, worked out once a page.
struct GalleyFacts {
    GalleyItem* galley;
    OLKRect rect;
    AnalysisLine* first;
    int index; // in the page's galley list
    int words;
    int lines;
    bool plain; // first line neither drop cap nor hidden, no chain links, a short chain
    bool captionEntity;
    bool headingFirst; // the first line's font has a heading rank
};

// A line of the page's galleys as the free-strip test reads it.
struct StripLine {
    OLKRect rect;
    int galley; // index in the facts
    int order; // page order of the line
    float size;
    bool headingFont;
};

struct CaptionScan {
    OLKPage* page = nullptr;
    OLKDoc* doc = nullptr;
    const Runway* engine = nullptr;
    GalleyInfo* info = nullptr;
    OLKRect area {};
    float body = 0;
    std::vector<GalleyFacts> galleys;
    std::vector<const GalleyFacts*> near; // the galleys near the current picture
    // Lines by rising bottom, made on first use, and the tallest line's height.
    std::vector<StripLine> lines;
    float tallest = 0;
    bool linesMade = false;
};

float width(const OLKRect& r)
{
    return r.right - r.left;
}

float height(const OLKRect& r)
{
    return r.top - r.bottom;
}

float area(const OLKRect& r)
{
    return width(r) * height(r);
}

float centreX(const OLKRect& r)
{
    return (r.left + r.right) / 2;
}

float centreY(const OLKRect& r)
{
    return (r.top + r.bottom) / 2;
}

// The common part of two rectangles; empty (zero) when they do not meet.
OLKRect common(const OLKRect& a, const OLKRect& b)
{
    OLKRect c {std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
        std::min(a.right, b.right)};
    if (!(c.right > c.left) || !(c.top > c.bottom))
        return OLKRect {};
    return c;
}

float overlapWidth(const OLKRect& a, const OLKRect& b)
{
    return std::max(0.0f, std::min(a.right, b.right) - std::max(a.left, b.left));
}

float overlapHeight(const OLKRect& a, const OLKRect& b)
{
    return std::max(0.0f, std::min(a.top, b.top) - std::max(a.bottom, b.bottom));
}

// Percent of the galley's area inside the rectangle.
float areaPercent(const OLKRect& galley, const OLKRect& rect)
{
    float whole = area(galley);
    if (!(whole > 0))
        return 0;
    return area(common(galley, rect)) * 100 / whole;
}

bool insideWithin(const OLKRect& inner, const OLKRect& outer, float tolerance)
{
    return inner.left >= outer.left - tolerance && inner.right <= outer.right + tolerance
        && inner.bottom >= outer.bottom - tolerance && inner.top <= outer.top + tolerance;
}

float finiteOrZero(double v)
{
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

// The line's bounds, normalised.
OLKRect lineRect(const AnalysisLine* line)
{
    OLKRect r = lineBounds(line);
    return rectNormalised(&r);
}

// The size a line is set in: its current font's, else its first word's.
float lineSize(const AnalysisLine* line)
{
    return line->fontSize > 0 ? line->fontSize : line->startFontSize;
}

// The line's font has a heading rank in the document's statistics.
bool lineHasHeadingRank(const OLKDoc* doc, const AnalysisLine* line)
{
    float size = 0;
    if (const FontStat* stat = getLineDominantFont(line, &size))
        return stat->rank > 0;
    return doc && fontStatRank(doc, line->startFontName, line->startFontSize) > 0;
}

// Size factor of a galley from its first line's size: small text scores high.
float sizeFactor(const CaptionScan& scan, const AnalysisLine* first)
{
    float s = lineSize(first);
    if (s > 2 * scan.body)
        return 0;
    return 1 / std::max(0.2f, s - scan.body);
}

// Height over width (the height when the width is 0).
float aspect(const OLKRect& r)
{
    float w = width(r);
    return w > 0 ? height(r) / w : height(r);
}

// A galley that may caption the picture: plain, and (with the zone test) in
// the picture's zone or inside it.
bool isEligible(const GalleyFacts& g, const PictureInfo* picture, const OLKRect& pictureRect, bool zoneTest)
{
    if (!g.plain)
        return false;
    return !zoneTest || g.galley->zone == picture->zone || insideWithin(g.rect, pictureRect, 0.1f);
}

// A galley of a single word of one character (a figure's label letter).
bool isSingleUnit(const GalleyItem* galley)
{
    if (galleyWordCount(galley) != 1)
        return false;
    int units = 0;
    forEachGalleyLine(galley, [&units](const AnalysisLine* line) {
        for (int i = 0; i < line->textLength && i < LINE_MAX_TEXT && line->text[i]; i++) {
            IChar u = line->text[i];
            if (u != LINE_WORD_BREAK && u != LINE_GAP && u != ' ')
                units++;
        }
    });
    return units == 1;
}

void makeGalleyFacts(CaptionScan& scan)
{
    for (int i = 0; i < scan.info->galleyCount; i++) {
        GalleyItem* galley = scan.info->galleys[i];
        AnalysisLine* first = galleyFirstLine(galley);
        if (!first)
            continue;
        GalleyFacts g {};
        g.galley = galley;
        g.rect = rectNormalised(&galley->rect);
        g.first = first;
        g.index = i;
        g.words = galleyWordCount(galley);
        g.lines = galleyLineCount(galley);
        g.plain = !(first->flags & (kLineDropCap | kLineHidden)) && !galley->chainNext && !galley->chainPrev
            && chainWordCount(galley) <= kMaxCaptionWords;
        g.captionEntity = scan.engine && runwayEntityIsCaption(scan.engine, galley->entity);
        g.headingFirst = lineHasHeadingRank(scan.doc, first);
        if (rectIsFinite(&g.rect))
            scan.galleys.push_back(g);
    }
}

void makeStripLines(CaptionScan& scan)
{
    if (scan.linesMade)
        return;
    scan.linesMade = true;
    int order = 0;
    for (size_t i = 0; i < scan.galleys.size(); i++)
        forEachGalleyLine(scan.galleys[i].galley, [&](const AnalysisLine* line) {
            OLKRect r = lineRect(line);
            if (!rectIsFinite(&r))
                return;
            scan.lines.push_back({r, static_cast<int>(i), order++, lineSize(line), lineHasHeadingRank(scan.doc, line)});
            scan.tallest = std::max(scan.tallest, height(r));
        });
    std::stable_sort(scan.lines.begin(), scan.lines.end(),
        [](const StripLine& a, const StripLine& b) { return a.rect.bottom < b.rect.bottom; });
}

// The galley whose line, in page order, first crosses the strip at least 10
// wide, or null when the strip is free. A large heading line reaching down
// into the strip from above it does not count; nor does the galley tested.
GalleyItem* stripBlocker(CaptionScan& scan, const OLKRect& strip, const GalleyItem* self)
{
    float h = height(strip);
    if (!(h > 0) || !(width(strip) >= kMinBlockingWidth))
        return nullptr;
    makeStripLines(scan);
    // Only lines whose bottom lies below the strip's top, and not so far
    // below its bottom that even the tallest line could not reach it.
    float lowest = strip.bottom - scan.tallest;
    auto from = std::lower_bound(scan.lines.begin(), scan.lines.end(), lowest,
        [](const StripLine& l, float v) { return l.rect.bottom < v; });
    const StripLine* first = nullptr;
    for (auto it = from; it != scan.lines.end() && it->rect.bottom < strip.top; ++it) {
        const StripLine& line = *it;
        if (scan.galleys[line.galley].galley == self || (first && line.order > first->order))
            continue;
        OLKRect c = common(line.rect, strip);
        if (!(height(c) > 0) || !(width(c) >= kMinBlockingWidth))
            continue;
        if (line.headingFont && line.size > 3 * h && line.rect.top > strip.top)
            continue;
        first = &line;
    }
    return first ? scan.galleys[first->galley].galley : nullptr;
}

void addCandidate(std::vector<Candidate>& list, GalleyItem* galley, double score, uint8_t direction)
{
    if (static_cast<int>(list.size()) >= kMaxDirectionCandidates)
        return;
    list.push_back({galley, finiteOrZero(score), direction});
}

// Highest score first; equal scores keep their order.
void sortByScore(std::vector<Candidate>& list)
{
    std::stable_sort(
        list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

// The best two above the direction's threshold join the picture's slots.
void keepBest(std::vector<Candidate>& list, std::vector<Candidate>& slots)
{
    sortByScore(list);
    int kept = 0;
    for (const Candidate& c : list) {
        if (kept >= kKeptPerDirection)
            break;
        if (c.score > kMinDirectionScore) {
            slots.push_back(c);
            kept++;
        }
    }
}

void gatherInside(CaptionScan& scan, const PictureInfo* picture, const OLKRect& P, std::vector<Candidate>& slots)
{
    std::vector<Candidate> list;
    for (const GalleyFacts* g : scan.near) {
        if (!isEligible(*g, picture, P, false) || g->headingFirst)
            continue;
        if (!(areaPercent(g->rect, P) > 95))
            continue;
        addCandidate(list, g->galley, g->words + 50.0, CAPTION_INSIDE);
    }
    keepBest(list, slots);
}

OLKRect belowSearch(const CaptionScan& scan, const OLKRect& P)
{
    float h = height(P) / 2;
    return {P.bottom + h, P.left, std::max(P.bottom - h, scan.area.bottom), P.right};
}

void gatherBelow(CaptionScan& scan, const PictureInfo* picture, const OLKRect& P, std::vector<Candidate>& slots)
{
    float W = width(P);
    float h = height(P) / 2;
    OLKRect search = belowSearch(scan, P);
    std::vector<Candidate> list;
    for (const GalleyFacts* g : scan.near) {
        const GalleyItem* galley = g->galley;
        if (g->first->flags & (kLineDropCap | kLineHidden))
            continue;
        const OLKRect& G = g->rect;
        if (!g->captionEntity) {
            if ((g->first->flags & kLineVertical) || g->words > kMaxCaptionWords || galley->chainPrev)
                continue;
            if (galley->chainNext && sameFontAndWidth(galley, galley->chainNext))
                continue;
            if (galley->paraCount >= 3)
                continue;
            if (galley->zone != picture->zone && !insideWithin(G, P, 0.1f))
                continue;
        }
        if (!(areaPercent(G, search) > 50))
            continue;
        double u = 2;
        if (!(centreY(G) > P.bottom)) {
            double d = P.bottom - centreY(G);
            if (g->captionEntity)
                d /= 2;
            double v = std::max(0.0, 1 - d / h);
            u = v * v;
        }
        double gw = width(G);
        double C = overlapWidth(G, P) / W;
        if (gw > W) {
            double r = gw / W;
            C = 1 / (r * r * r);
        }
        double t = g->captionEntity || g->lines <= 0 ? 1 : 1.0 / g->lines;
        double E = sizeFactor(scan, g->first);
        double A = 1;
        float leftIndent = G.left - P.left, rightIndent = P.right - G.right;
        if (-leftIndent > 0.05f * W || -rightIndent > 0.05f * W)
            A = 0;
        else if (leftIndent > 0.09f * W && rightIndent > 0.09f * W
            && std::fabs(leftIndent - rightIndent) >= 0.05f * leftIndent)
            A = 0;
        double score = u * C * t * E * A * 10;
        if (finiteOrZero(score) > 0)
            addCandidate(list, g->galley, score, CAPTION_BELOW);
    }

    // Top down from the first candidate under the picture: each must be
    // reached through a free strip unless what blocks it is a better
    // candidate; from the first blocked one on, nothing below counts.
    std::vector<Candidate> order = list;
    std::stable_sort(order.begin(), order.end(),
        [](const Candidate& a, const Candidate& b) { return a.galley->rect.top > b.galley->rect.top; });
    float previousBottom = P.bottom;
    bool started = false, blocked = false;
    for (Candidate& c : order) {
        OLKRect G = rectNormalised(&c.galley->rect);
        if (blocked) {
            c.score = 0;
            continue;
        }
        if (!started) {
            if (!(G.top < P.bottom))
                continue;
            started = true;
        }
        OLKRect strip {previousBottom - 1, P.left, G.top + 1, P.right};
        if (GalleyItem* blocker = stripBlocker(scan, strip, c.galley)) {
            bool better = false;
            for (const Candidate& other : list)
                if (other.galley == blocker && other.score > c.score)
                    better = true;
            if (!better) {
                blocked = true;
                c.score = 0;
                continue;
            }
        }
        previousBottom = G.bottom;
    }
    keepBest(order, slots);
}

OLKRect sideSearch(const CaptionScan& scan, const OLKRect& P, bool right)
{
    float w = width(P) / 2;
    return right ? OLKRect {P.top, P.left + w, P.bottom, std::min(P.right + w, scan.area.right)}
                 : OLKRect {P.top, std::max(P.left - w, scan.area.left), P.bottom, P.left + w};
}

// Left (right false) or right of the picture.
void gatherSide(
    CaptionScan& scan, const PictureInfo* picture, const OLKRect& P, bool right, std::vector<Candidate>& slots)
{
    float w = width(P) / 2;
    OLKRect search = sideSearch(scan, P, right);
    std::vector<Candidate> list;
    for (const GalleyFacts* g : scan.near) {
        if (!g->captionEntity && !isEligible(*g, picture, P, true))
            continue;
        const OLKRect& G = g->rect;
        if (!(areaPercent(G, search) > (right ? 82 : 67)))
            continue;
        if (right) {
            float gh = height(G);
            float share = gh > 0 ? overlapHeight(G, P) * 100 / gh : (G.bottom >= P.bottom && G.top <= P.top ? 100 : 0);
            if (!(share > 97))
                continue;
        }
        if (g->lines == 1 && width(G) > height(G))
            continue;
        bool vertical = (g->first->flags & kLineVertical) != 0;
        double u;
        if (right)
            u = centreX(G) < P.right ? 2 : std::max(0.0, 1 - (centreX(G) - P.right) / (2.0 * w));
        else
            u = centreX(G) > P.left ? 2 : std::max(0.0, 1 - (P.left - centreX(G)) / (2.0 * w));
        double A = 1;
        if (g->lines > 1 && !vertical && galleyAlignment(g->galley) != (right ? 1024 : 4))
            A = 0;
        if (right && vertical)
            A *= 4;
        double score = finiteOrZero(u * A * aspect(G) * sizeFactor(scan, g->first));
        // Only a candidate that can be kept needs its strip looked at.
        if (!(score > kMinDirectionScore))
            continue;
        OLKRect strip = right
            ? OLKRect {std::min(G.top, P.top), P.right, std::max(G.bottom, P.bottom), G.left}
            : OLKRect {std::min(G.top, P.top), G.right, std::max(G.bottom, P.bottom), P.left};
        if (stripBlocker(scan, strip, g->galley))
            continue;
        addCandidate(list, g->galley, score, right ? CAPTION_RIGHT : CAPTION_LEFT);
    }
    keepBest(list, slots);
}

OLKRect aboveSearch(const CaptionScan& scan, const OLKRect& P)
{
    float c = height(P) / 20;
    return {std::min(P.top + c, scan.area.top), P.left - 5, P.bottom + c, P.right + 5};
}

void gatherAbove(CaptionScan& scan, const PictureInfo* picture, const OLKRect& P, std::vector<Candidate>& slots)
{
    float c = height(P) / 20;
    OLKRect search = aboveSearch(scan, P);
    int found = 0;
    for (const GalleyFacts* g : scan.near) {
        if (found >= kKeptPerDirection)
            break;
        if (!g->captionEntity && !(isEligible(*g, picture, P, true) && g->galley->paraCount == 1 && g->lines == 1))
            continue;
        if (g->words > kMaxCaptionWords)
            continue;
        const OLKRect& G = g->rect;
        if (!(areaPercent(G, search) > 50))
            continue;
        double u = centreY(G) > P.top ? 2 : std::max(0.0, 1 - (P.top - centreY(G)) / (2.0 * c));
        float score = finiteOrZero(u * std::max(0.0f, scan.body - lineSize(g->first)));
        // Text no smaller than the body's earns nothing: it is no candidate.
        if (!(score > 0))
            continue;
        slots.push_back({g->galley, score, CAPTION_ABOVE});
        found++;
    }
}

// The galleys that meet the picture or one of its search rectangles, in
// page order: the only ones the five directions need to look at.
void gatherNear(CaptionScan& scan, const OLKRect& P)
{
    OLKRect all = P;
    OLKRect searches[] = {belowSearch(scan, P), sideSearch(scan, P, false), sideSearch(scan, P, true),
        aboveSearch(scan, P)};
    for (const OLKRect& r : searches)
        all = OLKRect {std::max(all.top, r.top), std::min(all.left, r.left), std::min(all.bottom, r.bottom),
            std::max(all.right, r.right)};
    scan.near.clear();
    for (const GalleyFacts& g : scan.galleys)
        if (g.rect.left < all.right && g.rect.right > all.left && g.rect.bottom < all.top && g.rect.top > all.bottom)
            scan.near.push_back(&g);
}

CaptionLink* newLink(OLKPage* page, GalleyItem* galley, float score, uint8_t direction)
{
    CaptionLink* link = olkChainNew<CaptionLink>(page->chain);
    if (!link) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Caption");
        return nullptr;
    }
    link->galley = galley;
    link->score = score;
    link->direction = direction;
    link->onHeap = page->chain ? 0 : 1;
    link->next = nullptr;
    return link;
}

void freeLink(CaptionLink* link)
{
    if (link && link->onHeap)
        std::free(link);
}

int gatherForPicture(CaptionScan& scan, PictureInfo* picture)
{
    OLKRect P = rectNormalised(&picture->pictureRect);
    if (!picture->image || !rectIsFinite(&P) || !(width(P) > 0) || !(height(P) > 0))
        return 0;
    float areaSize = area(scan.area);
    if (!(areaSize > 0) || area(common(P, scan.area)) * 100 / areaSize > 65)
        return 0;
    if (P.left <= scan.area.left && P.right >= scan.area.right)
        return 0;

    gatherNear(scan, P);
    std::vector<Candidate> slots;
    gatherInside(scan, picture, P, slots);
    gatherBelow(scan, picture, P, slots);
    gatherSide(scan, picture, P, false, slots);
    gatherSide(scan, picture, P, true, slots);
    gatherAbove(scan, picture, P, slots);

    // Labels of one letter, bylines and repeats leave; the best two stay.
    std::vector<Candidate> clean;
    for (const Candidate& c : slots) {
        if (isSingleUnit(c.galley) || (scan.engine && entityIsByline(scan.engine, c.galley->entity)))
            continue;
        bool repeat = false;
        for (const Candidate& k : clean)
            if (k.galley == c.galley)
                repeat = true;
        if (!repeat)
            clean.push_back(c);
    }
    sortByScore(clean);
    CaptionLink** tail = &picture->captionLinks;
    for (int i = 0; i < static_cast<int>(clean.size()) && i < kLinksPerPicture; i++) {
        CaptionLink* link = newLink(scan.page, clean[i].galley, clean[i].score, clean[i].direction);
        if (!link)
            return OLK_E_OUT_OF_MEMORY;
        *tail = link;
        tail = &link->next;
    }
    return 0;
}

// The page's pictures in list order.
std::vector<PictureInfo*> pagePictures(OLKPage* page)
{
    std::vector<PictureInfo*> list;
    int steps = 0;
    for (PictureInfo* p = page->pictures; p && steps < kWalkLimit; p = p->nextPicture, steps++)
        list.push_back(p);
    return list;
}

// The picture captions something: it owns a linked galley, or a caption was
// shared to it.
bool hasCaptions(const PictureInfo* picture)
{
    if (picture->captionCount > 0)
        return true;
    int steps = 0;
    for (const CaptionLink* l = picture->captionLinks; l && steps < kWalkLimit; l = l->next, steps++)
        if (l->galley && l->galley->captionOf == picture)
            return true;
    return false;
}

// Each linked galley goes to the picture that scored it highest (the first of
// equal scores), unless it has an owner already.
void shareGreedily(const std::vector<PictureInfo*>& pictures)
{
    struct Entry {
        GalleyItem* galley;
        size_t picture;
        float score;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < pictures.size(); i++) {
        int steps = 0;
        for (CaptionLink* l = pictures[i]->captionLinks; l && steps < kWalkLimit; l = l->next, steps++)
            entries.push_back({l->galley, i, l->score});
    }
    // Grouped by galley, each group in picture order.
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return std::less<GalleyItem*>()(a.galley, b.galley); });
    for (size_t i = 0; i < entries.size();) {
        size_t best = i, j = i;
        for (; j < entries.size() && entries[j].galley == entries[i].galley; j++)
            if (entries[j].score > entries[best].score)
                best = j;
        if (!entries[i].galley->captionOf)
            entries[i].galley->captionOf = pictures[entries[best].picture];
        i = j;
    }
}

// The exhaustive share: for each picture in order a subset of its links
// whose galleys are still free, the highest total winning (the first of
// equal totals). Links past the first two of a picture take no part.
struct ExhaustiveShare {
    std::vector<PictureInfo*> pictures; // those with links
    std::vector<CaptionLink*> links; // kLinksPerPicture per picture, null padded
    std::vector<unsigned> choice, bestChoice;
    std::vector<GalleyItem*> taken;
    double best = -1;

    void search(size_t index, double total)
    {
        if (index == pictures.size()) {
            if (total > best) {
                best = total;
                bestChoice = choice;
            }
            return;
        }
        CaptionLink** own = &links[index * kLinksPerPicture];
        int k = 0;
        while (k < kLinksPerPicture && own[k])
            k++;
        for (unsigned mask = 0; mask < (1u << k); mask++) {
            bool free = true;
            double sum = 0;
            for (int bit = 0; bit < k && free; bit++)
                if (mask & (1u << bit)) {
                    if (std::find(taken.begin(), taken.end(), own[bit]->galley) != taken.end())
                        free = false;
                    sum += own[bit]->score;
                }
            if (!free)
                continue;
            size_t mark = taken.size();
            for (int bit = 0; bit < k; bit++)
                if (mask & (1u << bit))
                    taken.push_back(own[bit]->galley);
            choice[index] = mask;
            search(index + 1, total + sum);
            taken.resize(mark);
        }
    }
};

// 1 when the exhaustive share ran, 0 when it would look at too many
// combinations.
bool shareExhaustively(const std::vector<PictureInfo*>& all)
{
    ExhaustiveShare share;
    int linkTotal = 0;
    for (PictureInfo* picture : all) {
        if (!picture->captionLinks)
            continue;
        share.pictures.push_back(picture);
        CaptionLink* l = picture->captionLinks;
        for (int i = 0; i < kLinksPerPicture; i++) {
            share.links.push_back(l);
            if (l) {
                linkTotal++;
                l = l->next;
            }
        }
    }
    if (std::ldexp(1.0, linkTotal) > kMaxShareCombinations)
        return false;
    share.choice.assign(share.pictures.size(), 0);
    share.bestChoice = share.choice;
    share.search(0, 0);
    for (size_t i = 0; i < share.pictures.size(); i++)
        for (int bit = 0; bit < kLinksPerPicture; bit++)
            if (share.bestChoice[i] & (1u << bit))
                share.links[i * kLinksPerPicture + bit]->galley->captionOf = share.pictures[i];
    return true;
}

// A picture without captions overlapping one with captions takes its best
// link to a galley that picture owns as a shared link.
int shareWithOverlapping(OLKPage* page, const std::vector<PictureInfo*>& pictures)
{
    int rc = 0;
    for (PictureInfo* picture : pictures) {
        if (hasCaptions(picture))
            continue;
        PictureInfo* other = findOverlappingImage(page, picture, &picture->pictureRect);
        if (!other)
            continue;
        CaptionLink* best = nullptr;
        for (CaptionLink* l = picture->captionLinks; l; l = l->next)
            if (l->galley->captionOf == other && (!best || l->score > best->score))
                best = l;
        if (!best)
            continue;
        CaptionLink* shared = newLink(page, best->galley, best->score, best->direction | CAPTION_SHARED);
        if (!shared) {
            rc = OLK_E_OUT_OF_MEMORY;
            continue;
        }
        shared->next = picture->captionLinks;
        picture->captionLinks = shared;
        picture->captionCount++;
    }
    return rc;
}

// Links to galleys the picture does not own leave it.
void dropUnownedLinks(const std::vector<PictureInfo*>& pictures)
{
    for (PictureInfo* picture : pictures) {
        CaptionLink** at = &picture->captionLinks;
        while (*at) {
            CaptionLink* link = *at;
            if (link->galley && link->galley->captionOf == picture) {
                at = &link->next;
                continue;
            }
            *at = link->next;
            freeLink(link);
        }
    }
}

} // namespace captionpass
} // namespace

using captionpass::CaptionScan;

int findCaptionCandidates(OLKPage* page)
{
    if (!page || !page->doc || !page->galleyInfo || !page->pictures)
        return 0;
    freeCaptionLinks(page);
    try {
        CaptionScan scan;
        scan.page = page;
        scan.doc = page->doc;
        scan.engine = page->doc->engine;
        scan.info = page->galleyInfo;
        scan.area = rectNormalised(&page->cropBox);
        scan.body = page->doc->stats ? page->doc->stats->bodySize : 0;
        if (!scan.info->galleys || scan.info->galleyCount <= 0 || !rectIsFinite(&scan.area))
            return 0;
        captionpass::makeGalleyFacts(scan);
        int steps = 0;
        for (PictureInfo* p = page->pictures; p && steps < captionpass::kWalkLimit; p = p->nextPicture, steps++)
            if (int rc = captionpass::gatherForPicture(scan, p))
                return rc;
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "findCaptionCandidates");
    }
    return 0;
}

int assignCaptions(OLKPage* page)
{
    if (!page || !page->doc || !page->pictures)
        return 0;
    const Runway* engine = page->doc->engine;
    int rc = 0;
    try {
        std::vector<PictureInfo*> pictures = captionpass::pagePictures(page);

        // Bylines and story galleys are no captions; the rest start unowned.
        for (PictureInfo* picture : pictures) {
            picture->captionCount = 0;
            CaptionLink** at = &picture->captionLinks;
            int steps = 0;
            while (*at && steps++ < captionpass::kWalkLimit) {
                CaptionLink* link = *at;
                GalleyItem* galley = link->galley;
                bool drop = !galley || (engine && entityIsByline(engine, galley->entity))
                    || (page->storyTable && storyOfGalley(galley));
                if (drop) {
                    *at = link->next;
                    captionpass::freeLink(link);
                    continue;
                }
                galley->captionOf = nullptr;
                at = &link->next;
            }
        }

        int count = static_cast<int>(pictures.size());
        if (count >= captionpass::kGreedySharePictures || !captionpass::shareExhaustively(pictures))
            captionpass::shareGreedily(pictures);
        if (count < captionpass::kNoSharingPictures)
            rc = captionpass::shareWithOverlapping(page, pictures);
        captionpass::dropUnownedLinks(pictures);

        // What is left is each picture's captions: their paragraphs start
        // with caption lines.
        for (PictureInfo* picture : pictures)
            for (CaptionLink* link = picture->captionLinks; link; link = link->next) {
                GalleyItem* galley = link->galley;
                for (int p = 0; p < galleyParaCount(galley); p++)
                    if (galley->paras[p])
                        galley->paras[p]->flags |= CAPTION_LINE_FLAG;
                picture->captionCount++;
            }
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "assignCaptions");
    }
    return rc;
}

int reassignCaptionEntities(OLKPage* page)
{
    if (!page || !page->doc || !page->doc->engine || !page->galleyInfo)
        return 0;
    const Runway* engine = page->doc->engine;
    GalleyInfo* info = page->galleyInfo;
    int entities = engine->entityCount;
    if (entities < 2 || !info->chainHeads)
        return 0;
    bool changed = true;
    for (int rank = 1; changed && rank < entities; rank++) {
        changed = false;
        for (int i = 0; i < info->chainCount; i++) {
            GalleyItem* galley = info->chainHeads[i];
            // Only entities a galley took from its font are tried again; a
            // class given by a structure pass stands.
            if (!galley || !galley->entityByFont || !runwayEntityIsCaption(engine, galley->entity))
                continue;
            float score = 0;
            if (pictureCaptionScore(galley, &score))
                continue;
            int before = galley->entity;
            assignEntityByFont(galley, rank);
            if (galley->entity != before)
                changed = true;
        }
    }
    return 0;
}

PictureInfo* findOverlappingImage(OLKPage* page, PictureInfo* picture, const OLKRect* rect)
{
    if (!page || !rect)
        return nullptr;
    try {
        std::vector<PictureInfo*> pictures = captionpass::pagePictures(page);
        // Breadth first from the rectangle, at most kOverlapDepth pictures
        // away: each picture is looked at once, so rings of overlapping
        // pictures end.
        struct Step {
            OLKRect rect;
            int depth;
        };
        std::vector<char> seen(pictures.size(), 0);
        std::vector<Step> queue {{rectNormalised(rect), 0}};
        for (size_t i = 0; i < pictures.size(); i++)
            if (pictures[i] == picture)
                seen[i] = 1;
        for (size_t head = 0; head < queue.size(); head++) {
            Step step = queue[head];
            for (size_t i = 0; i < pictures.size(); i++) {
                if (seen[i])
                    continue;
                OLKRect other = rectNormalised(&pictures[i]->pictureRect);
                if (!(captionpass::area(captionpass::common(step.rect, other)) > 0))
                    continue;
                seen[i] = 1;
                if (captionpass::hasCaptions(pictures[i]))
                    return pictures[i];
                if (step.depth + 1 < captionpass::kOverlapDepth)
                    queue.push_back({other, step.depth + 1});
            }
        }
    } catch (const std::bad_alloc&) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "findOverlappingImage");
    }
    return nullptr;
}

int pictureCaptionScore(const GalleyItem* galley, float* score)
{
    if (score)
        *score = 0;
    if (!galley || !galley->page)
        return 0;
    int steps = 0;
    for (const PictureInfo* p = galley->page->pictures; p && steps < captionpass::kWalkLimit; p = p->nextPicture, steps++)
        for (const CaptionLink* l = p->captionLinks; l && steps < captionpass::kWalkLimit; l = l->next, steps++)
            if (l->galley == galley) {
                if (score)
                    *score = l->score;
                return 1;
            }
    return 0;
}

void freeCaptionLinks(OLKPage* page)
{
    if (!page)
        return;
    int steps = 0;
    for (PictureInfo* p = page->pictures; p && steps < captionpass::kWalkLimit; p = p->nextPicture, steps++) {
        CaptionLink* link = p->captionLinks;
        while (link && steps++ < captionpass::kWalkLimit) {
            CaptionLink* next = link->next;
            captionpass::freeLink(link);
            link = next;
        }
        p->captionLinks = nullptr;
        p->captionCount = 0;
    }
}
