// Output of analysed pages: the display items of a zone collected, sorted into
// reading order and written item by item; a galley walked paragraph by
// paragraph, line by line and word by word along its chain (also onto the
// next page), with section and entity markup, gap lines, hyphenated line ends
// joined and each word's character markup.
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"

struct OLKPage;
struct OLKStyle;
struct OLKDoc;
struct DItem;
struct GalleyItem;
struct AnalysisLine;
struct OutputCursor;
struct WordRecord;
struct Story;

int olkPageOutputZone(OLKPage* page, OLKStyle* style, float span, int zone);
// argument: passed to table and picture output (the nesting flag).
int olkDItemOutput(DItem* item, OLKStyle* style, int argument);
int olkGalleyOutput(OLKStyle* style, GalleyItem* galley);
int olkStoryOutput(Story* story, OLKPage* page, OLKStyle* style);
int olkLineRecordOutput(OLKPage* page, OLKStyle* style, AnalysisLine* line);
int outputRun(OLKPage* page, OLKStyle* style, WordRecord* word, const IChar* text, int script);
int cursorNextRun(OutputCursor* cursor);
int cursorNextLine(OutputCursor* cursor);

// The display list of a zone (a new array, free()), sorted and re-ordered as
// output writes it; *count its length. NULL with count 0 when the page has no
// items, NULL with 4 on memory failure.
DItem** zoneDisplayList(OLKPage* page, int zone, int* count);
// The three orders: -1, 0 or 1.
int compareItemsContent(const DItem* a, const DItem* b);
int compareItemsColumn(const DItem* a, const DItem* b);
int compareItemsPosition(const DItem* a, const DItem* b);
// Re-orders list so that items lying between two chained galleys come between
// them (splitting the chain there). *count may change. 0 or 4.
int sortBetweenGalleys(DItem*** list, int* count, int zone);

// Tables (written cell by cell; nested tables with nested 1).
int olkTableOutput(struct TableItem* table, OLKStyle* style, int nested);
// A picture item: its caption galley (the picture's file comes with picture
// export).
int olkPictureOutput(struct PictureInfo* picture, OLKStyle* style, int nested);
