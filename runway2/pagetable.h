// Page tables: a page's galleys (and, on request, its pictures) laid out as
// one Table display item on a grid taken from their edges, and the tables of
// a page (or of an area of it) written with a style or asked for their
// pictures.
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <vector>

struct OLKPage;
struct OLKStyle;
struct DItem;
struct GalleyItem;
struct PictureInfo;
struct TableItem;

// A cell while the grid is built: the item and its edges in whole points
// from the crop box's top-left corner, y growing downwards.
struct PageGridCell {
    DItem* item;
    float top;
    float bottom;
    float left;
    float right;
};

// The page's table: with the document feature Tab Table the tab-table
// builder's, otherwise the grid of the galleys' (and pictures') edges. No
// galley and no picture: 0 and no table.
int olkPageBuildTable(OLKPage* page, int withPictures);
// The grid method over the items given (hand-made pages call it directly).
int buildPageGridTable(
    OLKPage* page, GalleyItem** galleys, int galleyCount, PictureInfo** pictures, int pictureCount);

// The steps of the grid method. tableBuildCells: a cell per galley and per
// picture of non-zero width and height, against the crop box.
int tableBuildCells(OLKPage* page, GalleyItem** galleys, int galleyCount, PictureInfo** pictures,
    int pictureCount, std::vector<PageGridCell>& cells);
// Moves the facing edges of two overlapping cells so that they meet.
void tableFixOverlap(PageGridCell* a, PageGridCell* b);
// The distinct left and right edges (xs) and top and bottom edges (ys), each
// list starting with 0, ascending.
int tableCellCoords(const std::vector<PageGridCell>& cells, std::vector<float>& xs, std::vector<float>& ys);
// The table item from cells sorted by top, then left. A cell the walk cannot
// place (it overlaps another or lies under a span) has its item put into the
// grid cell that covers its top-left corner, so that every item is in the
// table once. A grid of more than cellLimit cells (a page of thousands of
// scattered items) is refused with 19 and leaves no table.
enum : long { PAGE_GRID_CELL_LIMIT = 1000000 };
TableItem* tableBuildGrid(OLKPage* page, const std::vector<PageGridCell>& cells, const std::vector<float>& xs,
    const std::vector<float>& ys, long cellLimit = PAGE_GRID_CELL_LIMIT);

// Analyses the page and makes its table structures into table items.
int olkPageAnalyseTables(OLKPage* page);
// The page's table whose rectangle has the largest intersection with the
// area (the first on a tie); null when none intersects.
TableItem* olkPageLargestTableIn(OLKPage* page, const OLKRect* area);
// The table of the area (zone order) written with the style: a new string
// (free()) and its length, or NULL (no table, or a failure with the error
// recorded).
IChar* olkPageTableOutput(OLKPage* page, const OLKZoneRect* area, OLKStyle* style, int* length);
// The picture items of the area's table, row by row, cell by cell: a new
// array (free()) and its count; NULL with count 0 for none, count -1 on
// failure.
PictureInfo** olkPageTableGetImages(OLKPage* page, const OLKZoneRect* area, int* count);
