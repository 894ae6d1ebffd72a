// Synthetic bookmarks: headings found by page analysis (lines in fonts with a
// heading rank) become bookmarks, written as a nested list or inserted into
// the document's outline ("automatic bookmarks").
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct IPFont;
struct AnalysisLine;
struct IPPageRotation;

struct SynthBookmark {
    int32_t level; // heading rank, 1 highest
    int32_t order; // dense number of the level, 1 for the highest
    int32_t duplicate;
    IChar title[80]; // at most 79 units
    OLKRect bounds; // of the heading line
    int32_t target; // target id
    int32_t page; // page index
    SynthBookmark* next;
};

struct BookmarkFont {
    char family[256]; // lower case
    IPFont* font;
    int32_t value;
    BookmarkFont* next;
};

int olkDocOutputSyntheticBookmarks(OLKDoc* doc, OLKStyle* style);
int olkDocInsertAutoBookmarks(OLKDoc* doc);
int olkDocCreateAutoBookmarks(OLKDoc* doc, int firstPage);
void addStartBookmark(OLKDoc* doc);
void olkDocFreeSyntheticBookmarks(OLKDoc* doc);
void olkDocAddBookmarkFont(OLKDoc* doc, IPFont* font, int value);
BookmarkFont* olkDocGetBookmarkFonts(OLKDoc* doc);
void olkDocFreeBookmarkFonts(OLKDoc* doc);
// The analysis pass: a page's headings become synthetic bookmarks.
int addPageSyntheticBookmarks(OLKPage* page);

// One synthetic bookmark: the title (U+FFFB and control characters dropped,
// spaces trimmed, cut to 79 units), the level and page, the bounds (analysis
// space of the page) and a link target of the synthetic kind over them, in
// page space (turned back through rotation, when given, as targets are kept),
// appended to the document's list. A title shorter than 3 units adds none
// (0). 4 "Synth Bookmark" when memory is short.
int olkDocAddSyntheticBookmark(OLKDoc* doc, int pageIndex, int level, const IChar* title,
    const OLKRect* bounds, const IPPageRotation* rotation = nullptr);
// The heading line (first line of a paragraph that ends before end, or at
// the next line of another run) as a synthetic bookmark of the level: its
// title is the paragraph as the engine's current style writes it, or the
// line's own text without a current style.
int addLineSyntheticBookmark(OLKPage* page, AnalysisLine* line, const AnalysisLine* end, int level);
// Numbers the orders densely by level (1 for the smallest level) and marks
// the duplicates: the first record after a record that is not deeper than it,
// when it repeats that record's order and title; and every record whose
// title matches another's (syntheticTitlesMatch) at the same place on its
// page (heights, left edges and bottoms within 2 points, widths within 10):
// running heads and feet.
void numberSyntheticBookmarks(SynthBookmark* head);
// Titles match when, with digits skipped in both, their other characters
// agree up to the end of the shorter one.
int syntheticTitlesMatch(const IChar* a, const IChar* b);
