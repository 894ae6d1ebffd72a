// Table analysis: the grid of a user's table box. Rows come from the words'
// vertical positions, columns from the ruling lines drawn in the box or,
// without rules, from the white space between the words (tablegaps.h). Every
// cell of the grid becomes a synthetic zone, so that the rest of the analysis
// keeps the text of different cells apart; the grid stays on the page as a
// table structure until the page's tables are asked for, when each structure
// becomes a Table display item whose cells hold the galleys and pictures of
// their zones.
#pragma once
#include "global/core/olktypes.h"
#include "global/files/range.h"
#include "global/geometry/quad.h"

#include <vector>

struct OLKPage;
struct OLKAnnot;
struct WordRecord;
struct IPDict;

// Option bits of a table box (its action's "Flags").
enum : uint32_t {
    TABLE_BOX_GAPS_ONLY = 0x2, // find the columns from gaps even where rules are drawn
};

// One word of the box.
struct TableWord {
    const WordRecord* word;
    OLKRect bounds;
    int32_t band; // index of the row band holding the word's centre (0 when none)
    int32_t endOfRow; // 1 on the last word of its band
};

struct TableBand {
    float top;
    float bottom;
};

struct TableLineRange {
    float from; // the lower end (vertical lines) or the left end (horizontal)
    float to;
};

// A ruling line: x of a vertical line, y of a horizontal one, with the spans
// it covers along its length.
struct TableLine {
    float x;
    std::vector<TableLineRange> ranges;
};

// The work record of one box while it is analysed. Bands and lines grow as
// needed: a dense table has no silent cut-off.
struct TableInfo {
    OLKPage* page;
    uint32_t options;
    OLKRect box; // analysis space
    std::vector<TableWord> words;
    float minWordHeight;
    OLKRect wordBounds; // union of the words' bounds
    float charWidth; // whole width units per text unit, 0 without units
    std::vector<TableBand> bands; // sorted from the top
    std::vector<TableLine> columnLines; // vertical
    std::vector<TableLine> rowLines; // horizontal
    int32_t ruled; // the columns came from ruling lines
    // Rows are ruled: horizontal lines separate most neighbouring bands, so
    // a cell whose column has no line below its row spans down to the next.
    int32_t rowsRuled;
    std::vector<OLKRect> recordedCells;
};

// A cell of a table structure's grid (row-major).
struct PageTableCell {
    int32_t covered; // lies under a spanning cell
    int32_t zone; // number of the cell's synthetic zone
    int32_t colSpan;
    int32_t rowSpan;
    float endX; // right edge widened to the cell's words; a covered cell: its column line
    OLKRect rect; // right edge on the column line
};

struct PageTableStructure {
    int32_t columnCount;
    int32_t rowCount;
    PageTableCell* cells; // rowCount x columnCount
    OLKRect rect; // union of the cells' areas
    int32_t ruled;
    int32_t converted; // made into a Table item already
    int32_t tableRef; // object number of the box annotation (0 none)
    OLKRect box;
    PageTableStructure* next; // the page's tableStructures list, newest first
};

// Analyses every table box of the page; the progress share is stepped once
// when there is none, else divided among the boxes. 0 or the failing code.
int scanTableBoxes(OLKPage* page, float progressShare);
// The page's table-box pass of analysis (no progress of its own: the driver
// steps the share of this pass).
int scanPageTableBoxes(OLKPage* page);
// One box (rectangle in analysis space): 0 or the failing code; a box without
// words leaves nothing.
int analyseTableBox(OLKPage* page, const OLKRect* box, float progressShare, uint32_t options,
    const OLKRange* pages, int32_t tableRef);
// Adds a line with one range.
void addLineToTabInfo(std::vector<TableLine>& lines, float x, float from, float to);
// Joins neighbouring lines (sorted by x) whose x differ by at most 4: their
// ranges are concatenated.
void mergeTabLines(std::vector<TableLine>& lines);
// Every table structure not converted yet becomes a Table item. 0 or 4.
int tablesFromStructures(OLKPage* page);
// 0 or 4 ("Could not allocate memory for recorded table cell").
int addRecordedCell(TableInfo* info, const OLKRect* rect);
// Frees the page's table structures.
void freePageTableStructures(OLKPage* page);
