// Story bits: see storybits.h. Stories hold pointers to the page's items; every
// append checks the story's limit first, and every walk along galley links
// stops after as many steps as the page has galleys, so a damaged link set
// never loops.
#include "runway2/storybits.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "runway2/captions.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/proforma.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/stories.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Share of a galley's own area that must lie inside a rectangle for the
// galley to count as inside it.
constexpr float kBitsInsideShare = 0.95f;
// Galleys with fewer words than this may be found inside a story even when
// they continue into another galley.
constexpr int kBitsShortGalleyWords = 10;
// Break-outs this pass lists at most (the story has one slot more).
constexpr int kStoryBitsBreakOuts = 9;
// Distance standing for "none".
constexpr float kStoryBitsFar = 1000000.0f;
// A stray picture is housed only in a story whose text lies this near.
constexpr float kBitsHouseDistance = 108.0f;
// Stray galleys are narrow running text: at most this wide, more words than
// kBitsStrayGalleyWords.
constexpr float kBitsStrayGalleyWidth = 200.0f;
constexpr int kBitsStrayGalleyWords = 10;
// MinAnalAccuracy's slot among the engine's limits.
constexpr int kBitsMinAccuracySlot = 11;
// Characters of caption text looked at for an ad graphic's file name.
constexpr size_t kBitsCaptionTextLimit = 4096;

// Gives null for a null page as well as for a page without a table. Callers pass the result
// straight to bitsStoryCount, which turns null into 0, so their loops over stories simply don't
// run.
StoryTable* bitsTable(const OLKPage* page)
{
    return page ? static_cast<StoryTable*>(page->storyTable) : nullptr;
}

// The clamp to 0..79 keeps every loop over stories inside the 80 slots, even when the stored count
// is damaged.
int bitsStoryCount(const StoryTable* table)
{
    return table ? std::clamp(table->count, 0, static_cast<int>(STORY_MAX)) : 0;
}

int bitsGalleyCount(const OLKPage* page)
{
    return page && page->galleyInfo ? std::max(page->galleyInfo->galleyCount, 0) : 0;
}

// Steps a walk along chain links may take on the galley's page: one per galley
// (and at least one, for galleys of no page list).
int bitsWalkLimit(const GalleyItem* galley)
{
    return std::max(bitsGalleyCount(galley ? galley->page : nullptr), 1);
}

// 1 when target is head or one of the galleys after it in head's chain.
bool bitsChainHolds(const GalleyItem* head, const GalleyItem* target)
{
    // A null head gives a limit of 1 and a loop that never starts, so the answer is false. Callers
    // rely on this when they pass an unset byline or an empty list slot.
    int limit = bitsWalkLimit(head);
    int steps = 0;
    for (const GalleyItem* g = head; g && steps < limit; g = g->chainNext, steps++)
        if (g == target)
            return true;
    return false;
}

// This and the four counts below clamp the stored number to the size of its array. Loops that use
// them can't read past the array, and an append that writes at the clamped count can't write
// before it.
int bitsStoryChainCount(const Story* story)
{
    return std::clamp(story->chainCount, 0, static_cast<int>(STORY_MAX_CHAIN));
}

int bitsStoryHeadlineCount(const Story* story)
{
    return std::clamp(story->headlineCount, 0, static_cast<int>(STORY_MAX_HEADLINES));
}

int bitsStoryBreakOutCount(const Story* story)
{
    return std::clamp(story->breakOutCount, 0, static_cast<int>(STORY_MAX_BREAKOUTS));
}

int bitsStoryPictureCount(const Story* story)
{
    return std::clamp(story->pictureCount, 0, static_cast<int>(STORY_MAX_PICTURES));
}

int bitsStoryOtherCount(const Story* story)
{
    return std::clamp(story->otherCount, 0, static_cast<int>(STORY_MAX_OTHERS));
}

// Asked before a story's rectangle or chain[0] is used; fillStoryBylines, for one, reads
// chain[0]->zone without a further test. It vouches for the first slot only, so loops over the
// whole chain still check each entry for null.
bool bitsStoryHasChain(const Story* story)
{
    return bitsStoryChainCount(story) > 0 && story->chain[0];
}

bool bitsStoryListsPicture(const Story* story, const PictureInfo* picture)
{
    for (int i = 0; i < bitsStoryPictureCount(story); i++)
        if (story->pictures[i] == picture)
            return true;
    return false;
}

bool bitsStoryListsOther(const Story* story, const DItem* item)
{
    for (int i = 0; i < bitsStoryOtherCount(story); i++)
        if (story->others[i] == item)
            return true;
    return false;
}

bool bitsStoryListsBreakOut(const Story* story, const GalleyItem* galley)
{
    for (int i = 0; i < bitsStoryBreakOutCount(story); i++)
        if (story->breakOuts[i] == galley)
            return true;
    return false;
}

// A full list drops the picture without telling the caller. Duplicates aren't looked for, and the
// story's rectangle isn't touched: a caller that wants it widened joins the picture's rectangle
// itself.
void bitsStoryTakePicture(Story* story, PictureInfo* picture)
{
    int n = bitsStoryPictureCount(story);
    if (n >= STORY_MAX_PICTURES)
        return;
    story->pictures[n] = picture;
    story->pictureCount = n + 1;
}

float bitsRectWidth(const OLKRect& r)
{
    return r.right - r.left;
}

// Rectangles that don't meet give 0, never a negative area, so the result can be compared directly
// with a share of either rectangle's own area.
float bitsOverlapArea(const OLKRect& a, const OLKRect& b)
{
    OLKRect both;
    if (!rectIntersection(&both, &a, &b))
        return 0;
    return std::max(rectArea(&both), 0.0f);
}

// Copies up to the line's clamped length or its first zero character. Word breaks and gaps become
// spaces, and characters from 256 up become '?'. The length limit is tested against everything
// gathered in out so far, not against this line alone.
void bitsAppendLineText8(std::string& out, const AnalysisLine* line)
{
    int length = std::clamp(line->textLength, 0, static_cast<int>(LINE_MAX_TEXT));
    for (int i = 0; i < length && line->text[i] && out.size() < kBitsCaptionTextLimit; i++) {
        IChar u = line->text[i];
        if (u == LINE_WORD_BREAK || u == LINE_GAP)
            out += ' ';
        else
            out += u < 256 ? static_cast<char>(u) : '?';
    }
}

// The galley's first line, or all of its text, as 8-bit text.
std::string bitsGalleyText8(const GalleyItem* galley, bool firstLineOnly)
{
    std::string text;
    if (!galley)
        return text;
    forEachGalleyLine(galley, [&](const AnalysisLine* line) {
        // Later lines are ignored once some text is there. A leading line that yields no text
        // leaves the string empty, so the "first line" is the first one that actually has
        // characters.
        if (firstLineOnly && !text.empty())
            return;
        if (!text.empty())
            text += ' ';
        bitsAppendLineText8(text, line);
    });
    return text;
}

// Only the first link counts: if it has no galley the picture is treated as uncaptioned, even when
// further links follow.
const CaptionLink* bitsFirstCaption(const PictureInfo* picture)
{
    const CaptionLink* link = picture->captionLinks;
    return link && link->galley ? link : nullptr;
}

// Caption text naming an EPS file marks an advertisement's graphic, which
// belongs to no story.
bool bitsNamesEpsFile(const std::string& text)
{
    // Looks for the lower-case ending anywhere in the text, so how much text the caller gathered
    // matters: houseStrayPictures passes the caption's first line, measureAnalysisConfidence the
    // whole caption galley.
    return text.find(".eps") != std::string::npos;
}

// The galley's own rectangle inside the rectangle by more than 95 % of its area.
bool bitsGalleyMostlyInside(const GalleyItem* galley, const OLKRect& rect)
{
    if (!rectsIntersect(&galley->rect, &rect))
        return false;
    // The share is taken of the galley's area, not the rectangle's. A galley of 100 by 20 has an
    // area of 2000 and needs an overlap above 1900. One without area can't pass.
    float own = rectArea(&galley->rect);
    if (own <= 0)
        return false;
    return bitsOverlapArea(galley->rect, rect) > kBitsInsideShare * own;
}

// Galley rectangles' distance for housing a picture: the horizontal gap when
// they overlap vertically, else the vertical gap when they overlap
// horizontally, else far.
float bitsSideDistance(const OLKRect& a, const OLKRect& b)
{
    // The y axis points up, so a.bottom - b.top is the gap when a lies above b. With a spanning x
    // 100 to 200 and b starting at 230, side by side, the distance is 30. Rectangles that overlap
    // both ways give 0, because both differences are negative. Diagonal neighbours get the far
    // value, which is beyond the housing limit.
    if (rectsOverlapVertically(&a, &b))
        return std::max({0.0f, a.left - b.right, b.left - a.right});
    if (rectsOverlapHorizontally(&a, &b))
        return std::max({0.0f, a.bottom - b.top, b.bottom - a.top});
    return kStoryBitsFar;
}

// The id of the entity of that name, or -1 when the engine has none.
int bitsEntityIdNamed(Runway* engine, const char* name)
{
    if (!engine)
        return -1;
    int id = runwayEntityIdByName(engine, name);
    // The id is turned back into a name and compared exactly, so an answer that belongs to a
    // differently spelled entity counts as none.
    const char* found = id >= 0 && id < runwayGetEntityCount(engine) ? runwayGetEntityName(engine, id) : nullptr;
    return found && std::strcmp(found, name) == 0 ? id : -1;
}

// Entities the current pro forma names: its compiled nodes, or, before the
// schemes are compiled, the bracketed names of its scheme.
std::vector<int> bitsProFormaEntities(Runway* engine)
{
    std::vector<int> ids;
    if (!engine)
        return ids;
    int current = runwayGetCurrentProForma(engine);
    if (current < 0 || current >= runwayGetProFormaCount(engine))
        return ids;
    // The cap of 1000 ids ends the walk even if the node list runs in a circle. Repeated entities
    // are kept, which does no harm as the result is only searched.
    for (const ProFormaNode* node = olkProFormaGetNodes(engine, current); node && ids.size() < 1000;
         node = node->next)
        ids.push_back(node->entity);
    if (!ids.empty())
        return ids;
    const IChar* scheme = nullptr;
    if (olkProFormaGetScheme(engine, current, &scheme) != 0 || !scheme)
        return ids;
    std::string name;
    bool inside = false;
    for (const IChar* p = scheme; *p; p++) {
        // A name runs from '[' to the first ']', '*', '+' or '?'. In "[Byline?]" the '?' ends the
        // name Byline and clears inside, so the ']' after it is passed over. Text outside brackets
        // is ignored.
        if (*p == '[') {
            inside = true;
            name.clear();
        } else if (inside && (*p == ']' || *p == '*' || *p == '+' || *p == '?')) {
            inside = false;
            if (!name.empty()) {
                int id = runwayEntityIdByName(engine, name.c_str());
                if (bitsEntityIdNamed(engine, name.c_str()) == id)
                    ids.push_back(id);
            }
        } else if (inside && *p < 128) {
            name += static_cast<char>(*p);
        }
    }
    return ids;
}

} // namespace

// The array returned belongs to the caller, who frees it; the galleys in it stay the page's. Null
// with a count of 0 means nothing was found, null with -1 means memory ran out, so callers test
// for a negative count before they use the list.
GalleyItem** findGalleysByBBox(OLKPage* page, const OLKRect* rect, int* count)
{
    if (count)
        *count = 0;
    int galleys = bitsGalleyCount(page);
    if (!rect || galleys == 0)
        return nullptr;
    // Room for every galley of the page, so the loop below can append without a bounds check.
    auto** found = static_cast<GalleyItem**>(olkcallocArray(static_cast<size_t>(galleys), sizeof(GalleyItem*), "findGalleysByBBox"));
    if (!found) {
        if (count)
            *count = -1;
        olkClearError();
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Find galleys by bbox");
        return nullptr;
    }
    int n = 0;
    for (int i = 0; i < galleys; i++) {
        GalleyItem* g = page->galleyInfo->galleys[i];
        // Only galleys that open a chain are reported; one that continues another is reached
        // through its head.
        if (!g || g->chainPrev)
            continue;
        // A galley that continues elsewhere is probably running text unless it is very short: with
        // 9 words it may still be reported, with 10 it may not. Without a successor its length
        // doesn't matter.
        if (g->chainNext && galleyWordCount(g) >= kBitsShortGalleyWords)
            continue;
        if (bitsGalleyMostlyInside(g, *rect))
            found[n++] = g;
    }
    if (n == 0) {
        std::free(found);
        return nullptr;
    }
    if (count)
        *count = n;
    return found;
}

// Follows the links onward from each listed item, so a later galley of a headline's or byline's
// chain belongs to the story although no list names it. A galley before the listed one doesn't.
// The others list isn't consulted, which is why fillStoryItems checks that separately.
int galleyInStory(const Story* story, const GalleyItem* galley)
{
    if (!story || !galley)
        return 0;
    for (int i = 0; i < bitsStoryHeadlineCount(story); i++)
        if (bitsChainHolds(story->headlines[i], galley))
            return 1;
    for (int i = 0; i < bitsStoryBreakOutCount(story); i++)
        if (bitsChainHolds(story->breakOuts[i], galley))
            return 1;
    for (int i = 0; i < bitsStoryChainCount(story); i++)
        if (bitsChainHolds(story->chain[i], galley))
            return 1;
    return bitsChainHolds(story->byline, galley) ? 1 : 0;
}

// When several stories hold the galley, the one earliest in the table is returned.
Story* storyOfGalley(const GalleyItem* galley)
{
    StoryTable* table = galley ? bitsTable(galley->page) : nullptr;
    for (int i = 0; i < bitsStoryCount(table); i++)
        if (galleyInStory(&table->stories[i], galley))
            return &table->stories[i];
    return nullptr;
}

// A picture counts as in a story when it is listed there or when its rectangle merely meets the
// story's. Listing is tested first, so it counts even for a story without a chain, whose rectangle
// is not considered.
int pictureInStory(const PictureInfo* picture)
{
    StoryTable* table = picture ? bitsTable(picture->page) : nullptr;
    for (int i = 0; i < bitsStoryCount(table); i++) {
        const Story* story = &table->stories[i];
        if (bitsStoryListsPicture(story, picture))
            return 1;
        if (!bitsStoryHasChain(story))
            continue;
        if (rectsIntersect(&story->rect, &picture->rect))
            return 1;
    }
    return 0;
}

// Measures how far the galley stands above the story's text, from its bottom edge down to the top
// of a chain galley that shares some of its width. With the galley's bottom at 520 and chain tops
// at 500 and 300 the result is 20. Chain galleys whose top is level with that bottom or higher
// don't count; if none is left the result is the far value.
float storyDistance(const Story* story, const GalleyItem* galley)
{
    float best = kStoryBitsFar;
    if (!story || !galley)
        return best;
    for (int i = 0; i < bitsStoryChainCount(story); i++) {
        const GalleyItem* g = story->chain[i];
        if (!g || !rectsOverlapHorizontally(&g->rect, &galley->rect))
            continue;
        float d = galley->rect.bottom - g->rect.top;
        if (d > 0 && d < best)
            best = d;
    }
    return best;
}

// Works in two passes: each story first picks a byline and break-outs from the galleys inside its
// rectangle, then bylines picked by several stories are settled. Story rectangles and chains must
// be in place beforehand, as both the search and the distances depend on them.
int fillStoryBylines(OLKPage* page)
{
    StoryTable* table = bitsTable(page);
    Runway* engine = olkPageEngine(page);
    if (!table || !engine)
        return 0;
    int breakOut = bitsEntityIdNamed(engine, "BreakOut");
    for (int s = 0; s < bitsStoryCount(table); s++) {
        Story* story = &table->stories[s];
        if (!bitsStoryHasChain(story))
            continue;
        int n = 0;
        GalleyItem** inside = findGalleysByBBox(page, &story->rect, &n);
        if (n < 0)
            return OLK_E_OUT_OF_MEMORY;
        // The first chain galley's zone stands for the story. A galley of another zone that
        // happens to lie inside the rectangle is passed over.
        int zone = story->chain[0]->zone;
        for (int i = 0; i < n; i++) {
            GalleyItem* g = inside[i];
            if (g->zone != zone)
                continue;
            if (entityIsByline(engine, g->entity)) {
                GalleyItem* current = story->byline;
                if (!current) {
                    story->byline = g;
                } else if (current != g) {
                    float mine = storyDistance(story, g);
                    float theirs = storyDistance(story, current);
                    bool mineBy = galleyHasByWord(g) != 0;
                    bool theirsBy = galleyHasByWord(current) != 0;
                    // The nearer byline wins unless only the farther one has the "by" word. A
                    // candidate at distance 40 with the word replaces a current byline at 12
                    // without it; if both or neither have it, the one at 12 stays. On equal
                    // distances the later candidate takes over, under the same exception.
                    bool take = mine <= theirs ? !(theirsBy && !mineBy) : (mineBy && !theirsBy);
                    if (take)
                        story->byline = g;
                }
            } else if (breakOut >= 0 && g->entity == breakOut) {
                int count = bitsStoryBreakOutCount(story);
                // The test for listed galleys lets this pass run on a story that already has
                // break-outs without entering one twice.
                if (count < kStoryBitsBreakOuts && !bitsStoryListsBreakOut(story, g)) {
                    story->breakOuts[count] = g;
                    story->breakOutCount = count + 1;
                }
            }
        }
        std::free(inside);
    }
    // A byline claimed by several stories stays with the nearest (the earlier
    // on equal distances); one no story holds is no byline.
    GalleyInfo* info = page->galleyInfo;
    int heads = info && info->chainHeads ? std::max(info->chainCount, 0) : 0;
    for (int h = 0; h < heads; h++) {
        GalleyItem* head = info->chainHeads[h];
        if (!head || !entityIsByline(engine, head->entity))
            continue;
        Story* keeper = nullptr;
        float keeperDistance = 0;
        for (int s = 0; s < bitsStoryCount(table); s++) {
            Story* story = &table->stories[s];
            // Tests whether the head is in the byline's chain rather than equal to it, so stories
            // are matched through the links as well.
            if (!story->byline || !bitsChainHolds(story->byline, head))
                continue;
            float d = storyDistance(story, head);
            if (!keeper) {
                keeper = story;
                keeperDistance = d;
            } else if (d < keeperDistance) {
                // The losing story is left without a byline; its other candidates aren't tried
                // again. For stories at 30, 12 and 12 the second displaces the first, and the
                // third is cleared because it isn't strictly nearer.
                keeper->byline = nullptr;
                keeper = story;
                keeperDistance = d;
            } else {
                story->byline = nullptr;
            }
        }
        if (!keeper) {
            OLK_LOG("Byline status revoked: %s", bitsGalleyText8(head, true).c_str());
            // Only the entity is taken away; the galley stays on the page and in its chain. From
            // here on it is no longer found as a byline by its entity.
            head->entity = ENTITY_NONE;
        }
    }
    return 0;
}

// Lists galleys inside a story whose entity the current pro forma names. Headlines, byline,
// break-outs and chain should be filled in before this: galleyInStory keeps their galleys out, and
// a byline not yet assigned could end up among the others.
int fillStoryItems(OLKPage* page)
{
    StoryTable* table = bitsTable(page);
    Runway* engine = olkPageEngine(page);
    int stories = bitsStoryCount(table);
    if (stories == 0 || !engine)
        return 0;
    std::vector<int> wanted = bitsProFormaEntities(engine);
    if (wanted.empty())
        return 0;
    // Each story's galleys inside its rectangle, found once.
    std::vector<GalleyItem**> inside(static_cast<size_t>(stories), nullptr);
    std::vector<int> counts(static_cast<size_t>(stories), 0);
    int rc = 0;
    for (int s = 0; s < stories && rc == 0; s++) {
        if (!bitsStoryHasChain(&table->stories[s]))
            continue;
        inside[s] = findGalleysByBBox(page, &table->stories[s].rect, &counts[s]);
        // The -1 is replaced by 0 so that loops over counts stay valid, and rc stops both loops.
        // Lists gathered for earlier stories are still freed at the end.
        if (counts[s] < 0) {
            counts[s] = 0;
            rc = OLK_E_OUT_OF_MEMORY;
        }
    }
    // Where story rectangles nest, the galley goes to the innermost. One inside both a 400 by 600
    // story and a 200 by 150 inset belongs to the inset, as 30000 is less than 240000. Equal areas
    // leave it with the earlier story.
    auto smallestHolder = [&](const GalleyItem* g) {
        int best = -1;
        float bestArea = 0;
        for (int s = 0; s < stories; s++) {
            bool holds = false;
            for (int i = 0; i < counts[s] && !holds; i++)
                holds = inside[s][i] == g;
            if (!holds)
                continue;
            float area = rectArea(&table->stories[s].rect);
            if (best < 0 || area < bestArea) {
                best = s;
                bestArea = area;
            }
        }
        return best;
    };
    for (int s = 0; s < stories && rc == 0; s++) {
        Story* story = &table->stories[s];
        for (int i = 0; i < counts[s]; i++) {
            GalleyItem* g = inside[s][i];
            if (std::find(wanted.begin(), wanted.end(), g->entity) == wanted.end())
                continue;
            if (runwayEntityIsCaption(engine, g->entity) || galleyInStory(story, g) || bitsStoryListsOther(story, g))
                continue;
            // Each galley can thus be listed by one story at most. If the smallest holder already
            // has it as, say, its headline, the larger stories around it don't list it either.
            if (smallestHolder(g) != s)
                continue;
            int n = bitsStoryOtherCount(story);
            if (n >= STORY_MAX_OTHERS)
                break;
            story->others[n] = g;
            story->otherCount = n + 1;
        }
    }
    for (GalleyItem** list : inside)
        std::free(list);
    return rc;
}

// Gives each picture to the story it overlaps most, provided that covers more than half of the
// picture. Needs the story rectangles computed first, and widens them as it goes.
int placePicturesInStories(OLKPage* page)
{
    StoryTable* table = bitsTable(page);
    int stories = bitsStoryCount(table);
    if (stories == 0)
        return 0;
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture) {
        float area = rectArea(&picture->rect);
        // Written as a negated comparison so that an area that is not a number is skipped along
        // with zero and negative ones.
        if (!(area > 0))
            continue;
        Story* best = nullptr;
        float bestOverlap = 0;
        for (int s = 0; s < stories; s++) {
            Story* story = &table->stories[s];
            if (!bitsStoryHasChain(story))
                continue;
            // The rectangle may already have grown by pictures placed earlier in the loop, so the
            // order of the page's picture list can influence the outcome.
            float overlap = bitsOverlapArea(story->rect, picture->rect);
            if (overlap > bestOverlap) {
                best = story;
                bestOverlap = overlap;
            }
        }
        // A picture of 100 by 80 has an area of 8000 and needs an overlap above 4000. If the best
        // story's list is full, the picture isn't offered to the next best.
        if (!best || !(bestOverlap > 0.5f * area) || bitsStoryPictureCount(best) >= STORY_MAX_PICTURES)
            continue;
        if (bitsStoryListsPicture(best, picture))
            continue;
        bitsStoryTakePicture(best, picture);
        rectJoin(&best->rect, &best->rect, &picture->rect);
    }
    return 0;
}

// Second chance for captioned pictures that no story lists or touches. It belongs after
// placePicturesInStories, whose pictures it then skips through pictureInStory. Unlike that pass it
// leaves the story's rectangle as it is, so a housed picture may lie outside it.
int houseStrayPictures(OLKPage* page)
{
    StoryTable* table = bitsTable(page);
    int stories = bitsStoryCount(table);
    if (stories == 0)
        return 0;
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture) {
        const CaptionLink* caption = bitsFirstCaption(picture);
        if (!caption)
            continue;
        std::string text = bitsGalleyText8(caption->galley, true);
        if (bitsNamesEpsFile(text) || pictureInStory(picture))
            continue;
        OLK_LOG("Trying house stray pic '%s'", text.c_str());
        Story* nearest = nullptr;
        float nearestDistance = 0;
        for (int s = 0; s < stories; s++) {
            Story* story = &table->stories[s];
            if (!bitsStoryHasChain(story))
                continue;
            const GalleyItem* closest = nullptr;
            float distance = kStoryBitsFar;
            for (int i = 0; i < bitsStoryChainCount(story); i++) {
                const GalleyItem* g = story->chain[i];
                if (!g)
                    continue;
                float d = bitsSideDistance(picture->rect, g->rect);
                // The null test lets the first galley become the closest even at the far distance,
                // so closest is null only when the chain has no usable entry.
                if (!closest || d < distance) {
                    closest = g;
                    distance = d;
                }
            }
            if (!closest || distance > kBitsHouseDistance)
                continue;
            // Only the story's closest galley is tested for a rule in between. If one separates it
            // from the picture the story is out, even if another of its galleys has a clear path.
            if (ruleBetweenCentres(page, &picture->rect, &closest->rect))
                continue;
            if (picture->captionCount > 0) {
                // The caption must share the zone of the story's first headline, so a story
                // without headlines can't take a picture that has a caption count.
                const GalleyItem* headline = bitsStoryHeadlineCount(story) > 0 ? story->headlines[0] : nullptr;
                if (!headline || caption->galley->zone != headline->zone)
                    continue;
            }
            OLK_LOG("\tmatches story '%s': dist:%.2f",
                bitsGalleyText8(bitsStoryHeadlineCount(story) > 0 ? story->headlines[0] : story->chain[0], true).c_str(),
                static_cast<double>(distance));
            if (!nearest || distance < nearestDistance) {
                nearest = story;
                nearestDistance = distance;
            }
        }
        // The capacity is checked only for the winner; when its list is full the picture stays
        // stray rather than going to a farther story.
        if (nearest && bitsStoryPictureCount(nearest) < STORY_MAX_PICTURES)
            bitsStoryTakePicture(nearest, picture);
    }
    return 0;
}

// Scores the page from 0 to 100 by what the stories failed to take in: captioned pictures outside
// every story, and words of body text outside every story. It changes nothing, but its result
// means something only once stories, items and pictures are in place.
double measureAnalysisConfidence(OLKPage* page)
{
    if (!page || !page->doc)
        return 100.0;
    OLKDoc* doc = page->doc;
    StoryTable* table = bitsTable(page);
    int stories = bitsStoryCount(table);
    long storyWords = 0;
    long strayWords = 0;
    GalleyInfo* info = page->galleyInfo;
    int heads = info && info->chainHeads ? std::max(info->chainCount, 0) : 0;
    for (int h = 0; h < heads; h++) {
        GalleyItem* g = info->chainHeads[h];
        if (!g)
            continue;
        int words = galleyWordCount(g);
        if (storyOfGalley(g)) {
            storyWords += words;
            continue;
        }
        // Short, wide or unchainable galleys are left out of the count altogether: they lower
        // nothing and add nothing to the story words.
        if (words <= kBitsStrayGalleyWords || bitsRectWidth(g->rect) > kBitsStrayGalleyWidth || !isChainableGalley(g))
            continue;
        bool bodyText = true;
        int limit = bitsWalkLimit(g);
        int steps = 0;
        for (const GalleyItem* c = g; c && bodyText && steps < limit; c = c->chainNext, steps++)
            forEachGalleyLine(c, [&](const AnalysisLine* line) {
                // One line that starts in another size than body text is enough to take the whole
                // chain out of the stray count.
                if (!isBodySize(doc, line->startFontSize))
                    bodyText = false;
            });
        if (!bodyText)
            continue;
        bool inStoryArea = false;
        for (int s = 0; s < stories && !inStoryArea; s++)
            inStoryArea = bitsStoryHasChain(&table->stories[s]) && rectsIntersect(&table->stories[s].rect, &g->rect);
        // Text inside a story's rectangle that no story holds is neither story nor stray, so it
        // doesn't affect the score.
        if (inStoryArea)
            continue;
        OLK_LOG("* Stray galley %d: '%s'", g->galleyIndex, bitsGalleyText8(g, true).c_str());
        strayWords += words;
    }
    int pictures = 0;
    int strayPictures = 0;
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture) {
        const CaptionLink* caption = bitsFirstCaption(picture);
        if (!caption)
            continue;
        std::string text = bitsGalleyText8(caption->galley, false);
        if (bitsNamesEpsFile(text)) {
            OLK_LOG("Skipped ad graphic: '%s'", text.c_str());
            continue;
        }
        pictures++;
        if (!pictureInStory(picture)) {
            OLK_LOG("* Stray pic, caption is '%s'", text.c_str());
            strayPictures++;
        }
    }
    // With 8 captioned pictures of which 2 are stray this gives 75. A page without any counts as
    // 100, which also avoids dividing by zero.
    double pictureConfidence = pictures ? 100.0 - 100.0 * strayPictures / pictures : 100.0;
    // 300 stray words against 1200 in stories give 75. Stray words can outnumber story words, 1500
    // against 1200 giving -25, hence the clamp to 0. Without story words the text score is 100.
    double textConfidence =
        storyWords ? std::clamp(100.0 - 100.0 * static_cast<double>(strayWords) / static_cast<double>(storyWords), 0.0, 100.0)
                   : 100.0;
    // The weaker score decides, so good text can't make up for stray pictures or the other way
    // round.
    return std::min(pictureConfidence, textConfidence);
}

// Fails the page when its confidence is below the limit: 74.6 against 75 stores 74, the fraction
// being cut off, and returns the error. The document's figure is written only on failure. A limit
// of 0 passes every page, as the confidence is never negative.
int checkAnalysisConfidence(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    OLKDoc* doc = page->doc;
    double confidence = measureAnalysisConfidence(page);
    int limit = olkPageLimit(page, kBitsMinAccuracySlot, 0);
    if (limit > confidence) {
        doc->analysisConfidence = static_cast<int32_t>(confidence);
        return OLK_SET_ERROR(OLK_E_POOR_ACCURACY, "Low analysis confidence: %.2f", confidence);
    }
    return 0;
}

int placeOverlapWords(OLKPage* page)
{
    // The fragment table is only ever created, emptied and read: no pass sets
    // words aside into it, so there is nothing to place. A producer of
    // fragments would place each into the galley line at its height, or into
    // a run, or into a new paragraph of its own.
    (void)page;
    return 0;
}
