// Gridded text: a page, or an area of it, written as plain text on a grid of
// character cells, so that text standing in columns on the page stays in
// columns and vertical gaps become blank lines. Every analysed line of the
// area is an element; elements are gathered into line bands by their
// vertical centres, their left edges snapped to the columns met before, and
// each placed in its band at the cell of its left edge.
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <vector>

struct OLKPage;
struct OLKStyle;
struct AnalysisLine;

enum {
    // Width and height of a character cell when the area has no level line
    // of its dominant font to measure.
    GRID_DEFAULT_CHAR_WIDTH = 6,
    GRID_DEFAULT_LINE_HEIGHT = 12,
    // Safety bounds: a hostile hairline font or an absurd area must not size
    // the grid (or the blank lines) beyond what any page could show.
    GRID_MAX_CELLS_PER_LINE = 4096,
    GRID_MAX_LINE_ENDS = 4096,
};

// One line taken from the area.
struct GridElement {
    AnalysisLine* line;
    OLKRect rect; // quad's top and bottom, first word's left, last word's right
    int32_t count; // units of the text other than U+FFFA and U+FFFB
};

// An element placed in a band at a cell.
struct GridSlot {
    int32_t cell;
    GridElement* element;
};

// A line of the grid: its vertical range and the occupied cells, sorted by
// cell (the others are empty).
struct GridBand {
    float top;
    float bottom;
    std::vector<GridSlot> slots;
};

// The work of one call.
struct GriddedText {
    OLKPage* page = nullptr;
    OLKRect area {};
    std::vector<GridElement> elements;
    float minHeight = 0; // smallest element height
    float charWidth = 0; // measured (0 none), then the width the grid uses
    float lineHeight = 0;
    int32_t cellsPerLine = 1;
    std::vector<GridBand> bands; // sorted by top, highest first
    std::vector<float> leftEdges;
    int32_t dropped = 0; // elements with no free cell left in their band
    float stageShare = 0; // progress of each of the five stages
    // Quarter turns (0-3) that bring the area's text upright: the grid is laid
    // out in the text's own frame, so text set vertically on the displayed
    // page (a turned page) still reads line by line.
    int32_t turn = 0;
};

// The page's (or the area's, in zone order: second and third edges swapped;
// null for the crop box) gridded text written with the style: a new string
// (free()) and its length in units, or NULL on failure. The style's output
// map gets U+FFFA mapped to nothing, and the leading and trailing spaces of
// the lines taken stay U+FFFA in the page's analysis until it is analysed
// again.
IChar* olkPageGriddedText(OLKPage* page, OLKStyle* style, const OLKZoneRect* area, int* length);
// The same over the page's analysis results as they stand (no analysis).
IChar* griddedTextOfResults(OLKPage* page, OLKStyle* style, const OLKRect* area, int* length);

// The steps, in order. getElements also measures the character width and
// line height; 4 "Gridded Text Elements".
int getElements(GriddedText* grid);
// The character-width rule of the engine's cache, the defaults for an
// unmeasured width and the cells per line.
void applyGridCharWidth(GriddedText* grid);
void buildLineBands(GriddedText* grid);
// 4 "Gridded output Left edges".
int setLeftEdges(GriddedText* grid);
// An element whose cell lies left of the band or past its end goes to the
// first or last cell; one whose cell and every cell right of it are taken is
// dropped (logged, counted in grid->dropped). 4 "assignElementsToLines".
int assignElementsToLines(GriddedText* grid);
int writeGrid(GriddedText* grid, OLKStyle* style);

// Elements gridded text dropped on this thread because their band had no free
// cell from theirs to its end, since the count was last reset.
int gridDroppedCount();
void gridResetDroppedCount();
