// Stories of Article Sorting: headline candidates above galleys, columns under
// one headline chained, one story per chain with candidates, shared headlines
// settled, and body-size galleys without headlines attached to chains.
#include "runway2/stories.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "runway2/captions.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/storybits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Galleys gathered above a galley before the farthest ones give way.
constexpr int kMaxAbove = 9;
// Candidates a chain head collects from the galleys beside it.
constexpr int kMaxMergedCandidates = 9;
// A galley starts at another's left edge within this.
constexpr float kLeftEdgeTolerance = 0.0005f;
// A body-size galley lies within this many points of the body size.
constexpr float kBodySizeRange = 3.0f;
// A galley is a strong caption above this caption score.
constexpr float kStrongCaption = 5.0f;
// Chains at least this long among galleys without headlines.
constexpr int kMinStoryWords = 25;

// Returns 0 when the page, its galley info or the list is missing, so a loop bounded by this total
// needs no null checks of its own for them.
int galleyTotal(const OLKPage* page)
{
    const GalleyInfo* info = page ? page->galleyInfo : nullptr;
    return info && info->galleys ? info->galleyCount : 0;
}

// A galley without a first line yields 0, so each test of a STORY_LINE bit on it reads as not set.
uint32_t firstLineFlags(const GalleyItem* galley)
{
    const AnalysisLine* line = galleyFirstLine(galley);
    return line ? line->flags : 0;
}

Runway* engineOf(const GalleyItem* galley)
{
    return olkPageEngine(galley ? galley->page : nullptr);
}

// Counts pass through here before they bound an array walk, so a damaged one cannot run past the
// slots: with limit 9, a count of 12 becomes 9 and -1 becomes 0.
int clampedCount(int count, int limit)
{
    return std::clamp(count, 0, limit);
}

// The caption score a picture gives the galley, 0 when none names it.
bool captionScore(const GalleyItem* galley, float* score)
{
    *score = 0;
    // A galley marked by captionOf counts as named even when pictureCaptionScore reports nothing,
    // so callers test the score separately from the result.
    return pictureCaptionScore(galley, score) != 0 || galley->captionOf;
}

// With chain set, the font is measured over the whole chain, otherwise over this galley alone. An
// empty name is the sign that no dominant font was found: attachHeadlessGalleys then skips the
// galley, and endsHeadlineWalk does not count it as ranked.
float dominantSize(const GalleyItem* galley, bool chain, char* name)
{
    float size = 0;
    name[0] = 0;
    int found = chain ? chainDominantFont(galley, name, &size) : galleyDominantFont(galley, name, &size);
    if (!found)
        name[0] = 0;
    return size;
}

// Walks of links stop after as many steps as the page has galleys, so a
// damaged link set never loops.
GalleyItem* chainHeadOf(GalleyItem* galley)
{
    // Without a page the limit is 0, and the galley itself comes back as its own head.
    int limit = galleyTotal(galley ? galley->page : nullptr);
    GalleyItem* head = galley;
    for (int steps = 0; head && head->chainPrev && steps < limit; steps++)
        head = head->chainPrev;
    return head;
}

GalleyItem* chainLastOf(GalleyItem* galley)
{
    int limit = galleyTotal(galley ? galley->page : nullptr);
    GalleyItem* last = galley;
    for (int steps = 0; last && last->chainNext && steps < limit; steps++)
        last = last->chainNext;
    return last;
}

// Positions run from the farthest headline at 0 to the nearest at headlineCount - 1, as
// findHeadlineCandidates stores them; nextHeadline is compared on the same scale.
int candidateIndex(const GalleyItem* galley, const DItem* headline)
{
    int count = clampedCount(galley->headlineCount, GALLEY_MAX_HEADLINES);
    for (int i = 0; i < count; i++)
        if (galley->headlines[i] == headline)
            return i;
    return -1;
}

// Called once a galley has been linked behind another: it no longer starts a chain, so it must
// leave the list of heads. A galley that is not listed changes nothing.
void removeChainHead(GalleyInfo* info, const GalleyItem* galley)
{
    if (!info->chainHeads)
        return;
    for (int i = 0; i < info->chainCount; i++) {
        if (info->chainHeads[i] != galley)
            continue;
        // Closes the gap and keeps the order of the remaining heads. With 5 heads and a hit at
        // index 1, three pointers move down; for the last head, zero bytes move.
        std::memmove(&info->chainHeads[i], &info->chainHeads[i + 1],
            static_cast<size_t>(info->chainCount - i - 1) * sizeof(GalleyItem*));
        info->chainCount--;
        return;
    }
}

// Average character size of the galley's first line: the sum of character
// sizes over the line's text length.
float averageCharSize(const GalleyItem* galley)
{
    const AnalysisLine* line = galleyFirstLine(galley);
    if (!line)
        return 0;
    // A line with no text would divide by zero below, so its starting font size stands in.
    if (line->textLength <= 0)
        return line->startFontSize;
    // A size sum of 240 over 20 characters gives 12.
    return line->charSizeSum / static_cast<float>(line->textLength);
}

// ------------------------------------------------------------ candidates

struct Above {
    GalleyItem* galley;
    float position; // the first line's bottom
    float size; // dominant font size
    char name[128];
};

// Decides by place, line flags, entity, caption score, linkability and rules. Page coordinates
// grow upward, so a higher galley has the larger top. The two must share a zone and overlap
// horizontally.
bool mayStandAbove(OLKPage* page, Runway* engine, GalleyItem* g, GalleyItem* a)
{
    // The cheap tests of place first: the page may hold many galleys.
    if (a == g || a->zone != g->zone || !(a->rect.top > g->rect.top)
        || !rectsOverlapHorizontally(&a->rect, &g->rect))
        return false;
    if (firstLineFlags(a) & STORY_LINE_NOT_ABOVE)
        return false;
    if (engine && (runwayEntityIsCaption(engine, a->entity) || entityIsByline(engine, a->entity)))
        return false;
    float score;
    bool named = captionScore(a, &score);
    // A named caption may still serve as a headline, but only with a score of at most 5 that is
    // also below ten times its font weight. A score of 4 thus passes only where the weight exceeds
    // 0.4.
    if (named && (score > kStrongCaption || !(score < 10 * fontWeight(a))))
        return false;
    // Text that can run on into g is an earlier part of the same text, not a heading over it.
    if (canLinkGalleys(a, g))
        return false;
    return !ruleBetweenCentres(page, &a->rect, &g->rect);
}

// The galleys above g that may head it, at most kMaxAbove; the farthest give
// way to nearer ones once the list is full.
int gatherAbove(GalleyItem* g, GalleyItem** kept)
{
    OLKPage* page = g->page;
    Runway* engine = engineOf(g);
    int count = 0;
    int total = galleyTotal(page);
    for (int i = 0; i < total; i++) {
        GalleyItem* a = page->galleyInfo->galleys[i];
        if (!a || !mayStandAbove(page, engine, g, a))
            continue;
        if (count < kMaxAbove) {
            kept[count++] = a;
            continue;
        }
        // The list is full. Only galleys whose bottom lies above g's top can be displaced, because
        // the search starts from distance 0; if none does, farthest stays -1 and the newcomer is
        // dropped.
        int farthest = -1;
        float farDistance = 0;
        for (int k = 0; k < count; k++) {
            float d = kept[k]->rect.bottom - g->rect.top;
            if (d > farDistance) {
                farDistance = d;
                farthest = k;
            }
        }
        // If the largest kept distance is 40, a newcomer at 30 takes that slot and one at 50 is
        // ignored. The slots are in no order of distance; findHeadlineCandidates sorts them
        // afterwards.
        if (farthest >= 0 && std::fabs(a->rect.bottom - g->rect.top) < farDistance)
            kept[farthest] = a;
    }
    return count;
}

// The galley after g in the page's galley list, or null.
GalleyItem* nextInList(const GalleyItem* g)
{
    const GalleyInfo* info = g->page->galleyInfo;
    int total = galleyTotal(g->page);
    // The stored index is only a hint: it is used when the list really holds g at that place,
    // otherwise the list is searched.
    int at = g->galleyIndex;
    if (at < 0 || at >= total || info->galleys[at] != g) {
        at = -1;
        for (int i = 0; i < total && at < 0; i++)
            if (info->galleys[i] == g)
                at = i;
    }
    return at >= 0 && at + 1 < total ? info->galleys[at + 1] : nullptr;
}

// True for galleys that get no headlines at all: unchainable ones, captions, those barred by a
// line flag, and short texts that lead nowhere.
bool refusesCandidates(GalleyItem* g)
{
    if (!isChainableGalley(g))
        return true;
    Runway* engine = engineOf(g);
    float score;
    if (captionScore(g, &score) && ((engine && runwayEntityIsCaption(engine, g->entity)) || score > kStrongCaption))
        return true;
    if (firstLineFlags(g) & STORY_LINE_NO_HEADLINES)
        return true;
    // A chain of fewer than 25 words is too short to carry a headline, unless its font made it a
    // body entity or it can run on into the next galley of the list. A lone 12-word galley is
    // therefore refused, while the same galley with a linkable successor goes on.
    if (chainWordCount(g) < kMinStoryWords && !(g->entityByFont && engine && entityIsBody(engine, g->entity))) {
        GalleyItem* next = nextInList(g);
        if (!next || !canLinkGalleys(g, next))
            return true;
    }
    return (firstLineFlags(g) & STORY_LINE_NOT_HEADLINE) != 0;
}

// Whether the walk over the galleys above stops at this one.
bool endsHeadlineWalk(const GalleyItem* g, const Above& a, const Above* before, float chainSize, int maxWords)
{
    const OLKDoc* doc = g->page->doc;
    Runway* engine = engineOf(g);
    bool atLeftEdge = std::fabs(a.galley->rect.left - g->rect.left) <= kLeftEdgeTolerance;
    // The font must be known to the document's statistics with a rank above 0. A galley that is
    // neither ranked, nor a heading, nor flush with g's left edge ends the walk.
    bool ranked = doc && doc->stats && a.name[0] && fontStatRank(doc, a.name, a.size) > 0;
    if (!ranked && !isHeadingGalley(a.galley) && !atLeftEdge)
        return true;
    // Going upward, sizes may not fall, and each must exceed the chain's size by 5 percent: over
    // 10 point text, anything below 10.5 is smaller, and so is 14 point after an 18 point
    // candidate. One or two lines at the left edge are let through all the same.
    bool smaller = (before && a.size < before->size) || a.size < 1.05f * chainSize;
    if (smaller && (!atLeftEdge || galleyLineCount(a.galley) > 2))
        return true;
    if (firstLineFlags(a.galley) & STORY_LINE_HEADLINE) {
        // A galley whose font made it a head entity may exceed the word limit; the others may not.
        bool headByFont = a.galley->entityByFont && engine && entityIsHead(engine, a.galley->entity);
        if (!headByFont && galleyWordCount(a.galley) > maxWords)
            return true;
    }
    return false;
}

// ------------------------------------------------------------ resolution

// Links the columns left to right into one chain as far as they continue
// into each other.
void linkColumns(GalleyInfo* info, GalleyItem** columns, int count)
{
    for (int i = 0; i + 1 < count; i++) {
        // The next column is hung behind the end of the chain built so far, not behind the column
        // itself, which may already have followers.
        GalleyItem* left = chainLastOf(columns[i]);
        GalleyItem* right = columns[i + 1];
        GalleyItem* rightHead = chainHeadOf(right);
        if (!left || !rightHead)
            return;
        if (chainHeadOf(left) == rightHead)
            continue; // already one chain
        if (!canLinkGalleys(left, right))
            return;
        // The right column may sit inside another chain. Its head is what gets linked, so the head
        // must be able to follow as well; otherwise the run of columns ends here.
        if (right->chainPrev && !canLinkGalleys(left, rightHead))
            return;
        GalleyItem* joined = right->chainPrev ? rightHead : right;
        left->chainNext = joined;
        joined->chainPrev = left;
        // Both sides of the link are undone together when it closes a ring, since later walks rely
        // on chains that end.
        if (hasCircularLink(joined)) {
            left->chainNext = nullptr;
            joined->chainPrev = nullptr;
            return;
        }
        removeChainHead(info, joined);
    }
}

enum ResolveResult { RESOLVE_NONE = 0, RESOLVE_CHANGED = 1 };

// Settles g's headlines from the nearest to the farthest. For each one, the galleys that list it
// are put in reading order and linked as columns under it, and nextHeadline is lowered along the
// resulting chain. The output flag marks a headline as settled, so it is handled once per build,
// whichever claimant reaches it first.
int resolveCandidates(GalleyItem* g, StoryTable* table)
{
    OLKPage* page = g->page;
    GalleyInfo* info = page->galleyInfo;
    int total = galleyTotal(page);
    int result = RESOLVE_NONE;
    for (int p = clampedCount(g->headlineCount, GALLEY_MAX_HEADLINES) - 1; p >= 0; p--) {
        DItem* h = g->headlines[p];
        if (!h || h->output)
            continue;
        GalleyItem* claimants[STORY_MAX_CLAIMANTS];
        int count = 0;
        for (int i = 0; i < total && count < STORY_MAX_CLAIMANTS; i++) {
            GalleyItem* c = info->galleys[i];
            int at = c ? candidateIndex(c, h) : -1;
            if (at < 0)
                continue;
            claimants[count++] = c;
            // Candidates above nextHeadline are resolved already. Another
            // galley holding this one resolved ends this galley's turn; the
            // round goes on, so that galley can clear the flag in its turn.
            if (at > c->nextHeadline && table->reclaimHeadlines) {
                if (c != g)
                    return result | RESOLVE_CHANGED;
                table->reclaimHeadlines = 0;
            }
        }
        // Left to right is the order in which the columns are read; a stable sort keeps the list
        // order for equal left edges.
        std::stable_sort(claimants, claimants + count,
            [](const GalleyItem* a, const GalleyItem* b) { return a->rect.left < b->rect.left; });
        // A drop cap opens an article, so linking starts at the leftmost claimant that has one,
        // and columns to its left are not linked here. Without a drop cap, all claimants take
        // part.
        int first = 0;
        for (int i = 0; i < count; i++) {
            if (firstLineFlags(claimants[i]) & STORY_LINE_DROP_CAP) {
                first = i;
                break;
            }
        }
        if (count - first > 1)
            linkColumns(info, claimants + first, count - first);
        // Starts at the head because linking may have put the claimant behind other galleys, and
        // these may hold the headline too.
        GalleyItem* c = chainHeadOf(claimants[first]);
        for (int steps = 0; c && steps < total; c = c->chainNext, steps++) {
            int at = candidateIndex(c, h);
            // Only ever lowers the mark: settling position 2 while nextHeadline is 2 leaves 1, and
            // settling position 0 leaves -1, meaning no candidate is open.
            if (at >= 0 && at <= c->nextHeadline)
                c->nextHeadline = at - 1;
        }
        h->output = 1;
        result |= RESOLVE_CHANGED;
    }
    return result;
}

// ------------------------------------------------------------ stories

void mergeChainCandidates(GalleyItem* head)
{
    // Brings candidates found by later galleys of the chain to its head, because createStory reads
    // the head's list only. The head's own candidates keep their places in front.
    int limit = galleyTotal(head->page);
    int held = clampedCount(head->headlineCount, GALLEY_MAX_HEADLINES);
    GalleyItem* before = head;
    GalleyItem* c = head->chainNext;
    for (int steps = 0; c && c != head && steps < limit; before = c, c = c->chainNext, steps++) {
        // Where the previous galley comes before this one in the page's order, its candidates are
        // not taken over; the loop still advances before.
        if (galleyComesBefore(before, c))
            continue;
        int count = clampedCount(c->headlineCount, GALLEY_MAX_HEADLINES);
        for (int i = 0; i < count && held < kMaxMergedCandidates; i++) {
            DItem* h = c->headlines[i];
            // Skips headlines the head already lists, and the head itself, which cannot be its own
            // headline.
            if (h && candidateIndex(head, h) < 0 && h != head)
                head->headlines[held++] = h;
        }
    }
    head->headlineCount = held;
}

bool inStoryChain(const Story& story, const DItem* item)
{
    for (int i = 0; i < story.chainCount; i++)
        if (story.chain[i] == item)
            return true;
    return false;
}

bool storyHasHeadline(const Story& story, const DItem* item)
{
    for (int i = 0; i < story.headlineCount; i++)
        if (story.headlines[i] == item)
            return true;
    return false;
}

// Turns one chain into a story: first the chain's galleys, then the headlines of its head, then
// the rectangle around both. The chain must go in first, since the headline filter checks against
// it. When the table is full, the chain gets no story.
void createStory(StoryTable* table, GalleyItem* head)
{
    if (table->count >= STORY_MAX)
        return;
    Story& story = table->stories[table->count++];
    std::memset(&story, 0, sizeof story);
    int limit = galleyTotal(head->page);
    GalleyItem* c = head;
    for (int steps = 0; c && steps < limit; c = c->chainNext, steps++) {
        // Stops at a repeated galley or when the story has no room left; the galleys added so far
        // stay.
        if (inStoryChain(story, c) || !storyAddChainGalley(&story, c))
            break;
    }
    int count = clampedCount(head->headlineCount, GALLEY_MAX_HEADLINES);
    for (int i = 0; i < count; i++) {
        DItem* h = head->headlines[i];
        // A headline that is also part of the body would be written twice.
        if (!h || h->kind != DITEM_GALLEY || storyHasHeadline(story, h) || inStoryChain(story, h))
            continue;
        storyAddHeadline(&story, static_cast<GalleyItem*>(h));
    }
    storyComputeRect(&story);
}

// Gives up a story that lost its last headline. Its galleys lose their candidates and their links,
// so each stands alone again and attachHeadlessGalleys may hang it behind another chain.
void dissolveStory(Story& story)
{
    for (int i = 0; i < story.chainCount; i++) {
        GalleyItem* c = story.chain[i];
        if (!c)
            continue;
        c->headlineCount = 0;
        c->nextHeadline = -1;
        // Both ends of the link go, so no one-sided link is left behind.
        if (c->chainPrev && c->chainPrev->chainNext == c)
            c->chainPrev->chainNext = nullptr;
        c->chainPrev = nullptr;
    }
    // The slot is emptied but stays in the table, since the settling scan holds stories by index.
    // Its zero chain count keeps it out of later searches.
    std::memset(&story, 0, sizeof story);
    story.output = 1;
}

// Closes the gap, clears the freed slots and orders the remaining headlines by average character
// size, largest first. The rectangle is recomputed because the lost headline may have stretched
// it.
void dropHeadline(Story& story, const GalleyItem* headline)
{
    int kept = 0;
    for (int i = 0; i < story.headlineCount; i++)
        if (story.headlines[i] != headline)
            story.headlines[kept++] = story.headlines[i];
    for (int i = kept; i < story.headlineCount; i++)
        story.headlines[i] = nullptr;
    story.headlineCount = kept;
    std::stable_sort(story.headlines, story.headlines + kept,
        [](const GalleyItem* a, const GalleyItem* b) { return averageCharSize(a) > averageCharSize(b); });
    if (kept == 0)
        dissolveStory(story);
    else
        storyComputeRect(&story);
}

// One scan over the headlines of every story: each headline listed by two
// or more stories stays with the first of them. True when one moved.
bool settleSharedHeadlinesOnce(StoryTable* table)
{
    bool changed = false;
    for (int s = 0; s < table->count; s++) {
        Story& story = table->stories[s];
        for (int k = 0; k < story.headlineCount;) {
            GalleyItem* h = story.headlines[k];
            int holders[STORY_SLOTS];
            int count = 0;
            for (int t = 0; t < table->count; t++) {
                const Story& other = table->stories[t];
                // Dissolved stories have an empty chain and are passed over, so chain[0] exists
                // for every holder compared below.
                if (other.chainCount > 0 && storyHasHeadline(other, h))
                    holders[count++] = t;
            }
            if (count < 2) {
                k++;
                continue;
            }
            int keeper = holders[0];
            // The keeper is the story whose first chain galley sorts first by galleyCompare, not
            // the one with the lowest index.
            for (int i = 1; i < count; i++) {
                if (galleyCompare(table->stories[holders[i]].chain[0], table->stories[keeper].chain[0]) < 0)
                    keeper = holders[i];
            }
            for (int i = 0; i < count; i++)
                if (holders[i] != keeper)
                    dropHeadline(table->stories[holders[i]], h);
            changed = true;
            // This story's list was re-sorted when it lost the headline.
            k = keeper == s ? k + 1 : 0;
        }
    }
    return changed;
}

void settleSharedHeadlines(StoryTable* table)
{
    // Every scan that changes something removes at least one headline.
    for (int rounds = 0; rounds <= STORY_SLOTS * STORY_MAX_HEADLINES; rounds++)
        if (!settleSharedHeadlinesOnce(table))
            return;
}

bool isStoryHeadline(const StoryTable* table, const GalleyItem* galley)
{
    for (int s = 0; s < table->count; s++)
        if (storyHasHeadline(table->stories[s], galley))
            return true;
    return false;
}

// The story whose chain ends in the galley, or null.
Story* storyEndingIn(StoryTable* table, const GalleyItem* galley)
{
    for (int s = 0; s < table->count; s++) {
        Story& story = table->stories[s];
        if (story.chainCount > 0 && story.chain[story.chainCount - 1] == galley)
            return &story;
    }
    return nullptr;
}

// Headline-less galleys of body size join the first chain end that can be
// followed by them. 1 when a link was made.
bool attachHeadlessGalleys(OLKPage* page, StoryTable* table)
{
    const OLKDoc* doc = page->doc;
    if (!doc || !doc->stats)
        return false;
    float body = doc->stats->bodySize;
    GalleyInfo* info = page->galleyInfo;
    int total = galleyTotal(page);
    bool attached = false;
    for (int i = 0; i < total; i++) {
        GalleyItem* g = info->galleys[i];
        // Only heads of chains that have no headlines and serve as none themselves are attached; a
        // galley with chainPrev already has its place.
        if (!g || g->headlineCount > 0 || g->chainPrev || isStoryHeadline(table, g))
            continue;
        char name[128];
        float size = dominantSize(g, true, name);
        // With body text of 10 points, sizes from 7 to 13 qualify.
        if (!name[0] || std::fabs(size - body) > kBodySizeRange)
            continue;
        for (int j = 0; j < total; j++) {
            GalleyItem* t = info->galleys[j];
            int relation = 0;
            // Only a galley without a follower can take one, so an existing chain is never cut in
            // two. The first match in list order wins, even if a later one would also do.
            if (!t || t == g || t->chainNext || !canChainGalleys(t, g, &relation))
                continue;
            t->chainNext = g;
            g->chainPrev = t;
            if (hasCircularLink(g)) {
                t->chainNext = nullptr;
                g->chainPrev = nullptr;
                continue;
            }
            attached = true;
            // The stories exist already, so a story that ended in t must take over g and its
            // followers here, as far as it has room, and its rectangle must grow with them.
            if (Story* story = storyEndingIn(table, t)) {
                GalleyItem* c = g;
                for (int steps = 0; c && steps < total; c = c->chainNext, steps++)
                    if (inStoryChain(*story, c) || !storyAddChainGalley(story, c))
                        break;
                storyComputeRect(story);
            }
            break;
        }
    }
    return attached;
}

StoryTable* tableOf(const OLKPage* page)
{
    return page ? static_cast<StoryTable*>(page->storyTable) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- interface

StoryTable* pageStoryTable(const OLKPage* page)
{
    return tableOf(page);
}

int pageStoryCount(const OLKPage* page)
{
    const StoryTable* table = tableOf(page);
    return table ? clampedCount(table->count, STORY_MAX) : 0;
}

// The pointer leads into the page's own table, whose contents are wiped by the next resetStories;
// it must not be kept across a rebuild.
Story* pageStory(const OLKPage* page, int index)
{
    StoryTable* table = tableOf(page);
    if (!table || index < 0 || index >= pageStoryCount(page))
        return nullptr;
    return &table->stories[index];
}

// Creates the table on first use and otherwise reuses and clears it. Returns 0 for a null page, or
// the out-of-memory code.
int resetStories(OLKPage* page)
{
    if (!page)
        return 0;
    if (!page->storyTable) {
        // Freed with std::free by the analysis reset.
        page->storyTable = olkcalloc(sizeof(StoryTable), "Story table");
        if (!page->storyTable)
            return OLK_E_OUT_OF_MEMORY;
    }
    auto* table = static_cast<StoryTable*>(page->storyTable);
    std::memset(table, 0, sizeof *table);
    // Zero would name the first story, so -1 stands for no current one.
    table->current = -1;
    return 0;
}

// Collects the headlines that may stand over the galley: gatherAbove picks the galleys, they are
// sorted by distance, and the walk upward takes them until endsHeadlineWalk objects. The old
// candidates are cleared first, so a refused galley ends up with none.
void findHeadlineCandidates(GalleyItem* galley)
{
    if (!galley || !galley->page || !galley->page->galleyInfo)
        return;
    galley->headlineCount = 0;
    galley->nextHeadline = -1;
    for (DItem*& h : galley->headlines)
        h = nullptr;
    if (refusesCandidates(galley))
        return;

    GalleyItem* kept[kMaxAbove];
    int count = gatherAbove(galley, kept);
    if (count == 0)
        return;
    char chainName[128];
    // Measured over the whole chain, while each galley above is measured alone.
    float chainSize = dominantSize(galley, true, chainName);
    Above above[kMaxAbove];
    for (int i = 0; i < count; i++) {
        above[i].galley = kept[i];
        const AnalysisLine* line = galleyFirstLine(kept[i]);
        // The first line's bounds give the position, so a tall galley is ranked by where it
        // begins; one without lines falls back to its rectangle.
        OLKRect r = line ? lineBounds(line) : kept[i]->rect;
        above[i].position = r.bottom;
        above[i].size = dominantSize(kept[i], false, above[i].name);
    }
    // The lowest position comes first, which is the nearest one above the galley.
    std::stable_sort(above, above + count, [](const Above& a, const Above& b) { return a.position < b.position; });

    int maxWords = runwayGetLimit(engineOf(galley), RUNWAY_LIMIT_MAX_WORDS_IN_HEADING);
    int taken = 0;
    while (taken < count && taken < GALLEY_MAX_HEADLINES
        && !endsHeadlineWalk(galley, above[taken], taken > 0 ? &above[taken - 1] : nullptr, chainSize, maxWords))
        taken++;
    // Stored from the farthest to the nearest.
    for (int i = 0; i < taken; i++) {
        // With three taken, headlines[0] receives above[2] and headlines[2] receives above[0], so
        // nextHeadline starts at 2, the nearest.
        GalleyItem* h = above[taken - 1 - i].galley;
        galley->headlines[i] = h;
        if (AnalysisLine* line = galleyFirstLine(h))
            line->flags |= STORY_LINE_CANDIDATE;
    }
    galley->headlineCount = taken;
    galley->nextHeadline = taken - 1;
}

int findAllHeadlineCandidates(OLKPage* page)
{
    int total = galleyTotal(page);
    for (int i = 0; i < total; i++)
        findHeadlineCandidates(page->galleyInfo->galleys[i]);
    return 0;
}

// Works on candidates gathered beforehand, as findAllHeadlineCandidates does; galleys without them
// only enter a story through a chain or by being attached. The steps build on each other: settle
// candidates, list the chains, create stories, share out headlines, attach leftovers, fill in
// bylines. Returns 0 or an error code.
int olkPageBuildStories(OLKPage* page)
{
    if (!page)
        return 0;
    if (int rc = resetStories(page))
        return rc;
    StoryTable* table = tableOf(page);
    GalleyInfo* info = page->galleyInfo;
    int total = galleyTotal(page);
    if (total == 0)
        return 0;

    table->reclaimHeadlines = 1;
    for (int i = 0; i < total; i++)
        info->galleys[i]->output = 0;
    // A galley's turn can end early in favour of another claimant, so the rounds repeat until one
    // changes nothing or the maximum is reached.
    for (int round = 0; round < STORY_MAX_ROUNDS; round++) {
        bool changed = false;
        for (int i = 0; i < total; i++) {
            GalleyItem* g = info->galleys[i];
            if (!g || g->headlineCount <= 0)
                continue;
            if (resolveCandidates(g, table) & RESOLVE_CHANGED)
                changed = true;
        }
        if (!changed)
            break;
    }

    // Linking columns has changed which galleys start chains, so the heads are listed anew before
    // stories are made from them.
    if (int rc = identifyGalleyChains(page))
        return rc;
    // A copy: the chain list is rebuilt below when galleys are attached.
    int heads = info->chainCount;
    for (int i = 0; i < heads && info->chainHeads; i++) {
        GalleyItem* head = info->chainHeads[i];
        if (!head)
            continue;
        // Merging comes before the test, so a head without candidates of its own still gets a
        // story when a neighbouring column brings some.
        mergeChainCandidates(head);
        if (head->headlineCount > 0)
            createStory(table, head);
    }
    // Must come before attaching: dissolving stories here frees galleys that the next step can
    // hang behind other chains.
    settleSharedHeadlines(table);
    if (attachHeadlessGalleys(page, table)) {
        if (int rc = identifyGalleyChains(page))
            return rc;
    }
    return fillStoryBylines(page);
}

// Besides reporting the story, a hit makes it the table's current one; a miss leaves the current
// one alone and sets *story to null. Returns 1 or 0.
int storyOfHeadline(GalleyItem* galley, Story** story)
{
    if (story)
        *story = nullptr;
    StoryTable* table = tableOf(galley ? galley->page : nullptr);
    if (!table)
        return 0;
    int count = pageStoryCount(galley->page);
    for (int s = 0; s < count; s++) {
        if (!storyHasHeadline(table->stories[s], galley))
            continue;
        table->current = s;
        if (story)
            *story = &table->stories[s];
        return 1;
    }
    return 0;
}

int storyOfFirstGalley(GalleyItem* galley, Story** story)
{
    if (story)
        *story = nullptr;
    StoryTable* table = tableOf(galley ? galley->page : nullptr);
    // A galley with a predecessor cannot open a chain, so the search is spared. A null galley
    // yields a null table and is caught by the first test.
    if (!table || galley->chainPrev)
        return 0;
    int count = pageStoryCount(galley->page);
    for (int s = 0; s < count; s++) {
        if (table->stories[s].chainCount <= 0 || table->stories[s].chain[0] != galley)
            continue;
        table->current = s;
        if (story)
            *story = &table->stories[s];
        return 1;
    }
    return 0;
}

// A plain lookup that, unlike the two above, leaves the table's current story as it is.
int pictureInStoryList(PictureInfo* picture)
{
    const StoryTable* table = tableOf(picture ? picture->page : nullptr);
    if (!table)
        return 0;
    int count = pageStoryCount(picture->page);
    for (int s = 0; s < count; s++) {
        const Story& story = table->stories[s];
        for (int i = 0; i < clampedCount(story.pictureCount, STORY_MAX_PICTURES); i++)
            if (story.pictures[i] == picture)
                return 1;
    }
    return 0;
}

// Returns 0 and leaves the story unchanged when it is full or an argument is null. Duplicates are
// not checked for here; createStory does so before it calls.
int storyAddHeadline(Story* story, GalleyItem* galley)
{
    if (!story || !galley || story->headlineCount >= STORY_MAX_HEADLINES)
        return 0;
    story->headlines[story->headlineCount++] = galley;
    return 1;
}

int storyAddBreakOut(Story* story, GalleyItem* galley)
{
    if (!story || !galley || story->breakOutCount >= STORY_MAX_BREAKOUTS)
        return 0;
    story->breakOuts[story->breakOutCount++] = galley;
    return 1;
}

// The result tells callers whether to go on along the chain: 0 means there is no room, and they
// stop there.
int storyAddChainGalley(Story* story, GalleyItem* galley)
{
    if (!story || !galley || story->chainCount >= STORY_MAX_CHAIN)
        return 0;
    story->chain[story->chainCount++] = galley;
    return 1;
}

int storyAddPicture(Story* story, PictureInfo* picture)
{
    if (!story || !picture || story->pictureCount >= STORY_MAX_PICTURES)
        return 0;
    story->pictures[story->pictureCount++] = picture;
    return 1;
}

int storyAddOther(Story* story, DItem* item)
{
    if (!story || !item || story->otherCount >= STORY_MAX_OTHERS)
        return 0;
    story->others[story->otherCount++] = item;
    return 1;
}

// Joins the rectangles of headlines, byline, chain and breakouts; pictures and other items do not
// count. It must run again whenever one of these lists changes.
void storyComputeRect(Story* story)
{
    if (!story)
        return;
    bool first = true;
    auto add = [&](const DItem* item) {
        if (!item)
            return;
        // The first item is copied rather than joined, because a new story's rectangle is all zero
        // and joining with it would stretch the result to the origin.
        if (first)
            story->rect = item->rect;
        else
            rectJoin(&story->rect, &story->rect, &item->rect);
        first = false;
    };
    for (int i = 0; i < clampedCount(story->headlineCount, STORY_MAX_HEADLINES); i++)
        add(story->headlines[i]);
    add(story->byline);
    for (int i = 0; i < clampedCount(story->chainCount, STORY_MAX_CHAIN); i++)
        add(story->chain[i]);
    for (int i = 0; i < clampedCount(story->breakOutCount, STORY_MAX_BREAKOUTS); i++)
        add(story->breakOuts[i]);
    if (first)
        rectClear(&story->rect);
}
