// Synthetic bookmarks: headings found by page analysis (lines in fonts with a
// heading rank) become bookmarks, written as a nested list or inserted into
// the document's outline ("automatic bookmarks").
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct IPFont;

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
