// Stories of Article Sorting: a page's galleys grouped into articles, each
// with its headlines, an optional byline, the chain of galleys carrying its
// body text, its break-outs, its pictures and further items its pro forma
// asks for. Headline candidates are found above every galley; side-by-side
// galleys under one headline become one chain; headlines claimed by several
// stories stay with one of them.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct DItem;
struct GalleyItem;
struct PictureInfo;

enum {
    STORY_SLOTS = 80, // slots of the table; the last one stays empty
    STORY_MAX = 79,
    STORY_MAX_HEADLINES = 10,
    STORY_MAX_BREAKOUTS = 10,
    STORY_MAX_CHAIN = 50,
    STORY_MAX_PICTURES = 20,
    STORY_MAX_OTHERS = 50,
    // Galleys gathered as listing one headline while it is resolved.
    STORY_MAX_CLAIMANTS = 50,
    // Rounds of headline resolution while a round changes something.
    STORY_MAX_ROUNDS = 5,
};

// First-line flags the story passes read or set.
enum : uint32_t {
    STORY_LINE_DROP_CAP = 0x8,
    STORY_LINE_HIDDEN = 0x10000,
    STORY_LINE_HEADLINE = 0x20000,
    STORY_LINE_CAPTION = 0x40000,
    STORY_LINE_CANDIDATE = 0x80000, // the line heads a headline candidate
    STORY_LINE_NO_HEADLINES = 0x100000,
    STORY_LINE_NOT_HEADLINE = 0x40060, // a galley so marked takes no candidates
    STORY_LINE_NOT_ABOVE = 0x50060, // a galley so marked is no candidate
};

// One article of a page. Every item is one the page's analysis made; the
// story owns none of them.
struct Story {
    int32_t output; // 1 once written, or dissolved (then never written)
    OLKRect rect; // union of its headlines, byline, chain and break-outs
    GalleyItem* headlines[STORY_MAX_HEADLINES];
    int32_t headlineCount;
    GalleyItem* byline; // first galley of the byline's chain, or null
    GalleyItem* breakOuts[STORY_MAX_BREAKOUTS];
    int32_t breakOutCount;
    GalleyItem* chain[STORY_MAX_CHAIN]; // the body chain in order
    int32_t chainCount;
    PictureInfo* pictures[STORY_MAX_PICTURES];
    int32_t pictureCount;
    DItem* others[STORY_MAX_OTHERS]; // items the current pro forma names
    int32_t otherCount;
};

// The page's stories (OLKPage::storyTable, one malloc block freed with the
// page's analysis).
struct StoryTable {
    Story stories[STORY_SLOTS];
    int32_t count;
    int32_t current; // index of the story being output, -1 none
    // Headlines already resolved for another galley may be claimed again.
    int32_t reclaimHeadlines;
};

// Runs the whole story building of an Article Sorting page. 0, or 4 when
// memory is short.
int olkPageBuildStories(OLKPage* page);
// Fills the galley's headline candidates (headlines, headlineCount,
// nextHeadline) and marks each candidate's first line 0x80000.
void findHeadlineCandidates(GalleyItem* galley);
// Every galley of the page's galley list; 0 always.
int findAllHeadlineCandidates(OLKPage* page);
// Zeroes the story table and its count, making the table when the page has
// none. 0, or 4 "Story table".
int resetStories(OLKPage* page);
// 1 when the galley is a headline of a story (*story gets it and it becomes
// the page's current story), else 0.
int storyOfHeadline(GalleyItem* galley, Story** story);
// 1 when the galley has no predecessor and opens a story's chain (*story
// gets it and it becomes the current story), else 0.
int storyOfFirstGalley(GalleyItem* galley, Story** story);
// 1 when the picture is in any story's picture list.
int pictureInStoryList(PictureInfo* picture);

// Table access: NULL when the page has no story table.
StoryTable* pageStoryTable(const OLKPage* page);
int pageStoryCount(const OLKPage* page);
Story* pageStory(const OLKPage* page, int index);

// Appends with the story's limits checked first: 1 when added, 0 when the
// list is full (or the item null). Duplicates are the caller's concern.
int storyAddHeadline(Story* story, GalleyItem* galley);
int storyAddBreakOut(Story* story, GalleyItem* galley);
int storyAddChainGalley(Story* story, GalleyItem* galley);
int storyAddPicture(Story* story, PictureInfo* picture);
int storyAddOther(Story* story, DItem* item);
// The rectangle as the union of headlines, byline, chain galleys and
// break-outs (pictures are added by whoever places them).
void storyComputeRect(Story* story);
