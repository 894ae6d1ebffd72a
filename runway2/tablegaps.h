// Column and row separators of a table region: lines gathered from the
// paths drawn inside the table, and columns found in the white space between
// the words. The gap method divides the region into cells about a character
// wide, counts the words covering each cell and takes deep, wide valleys of
// low coverage as separators.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <vector>

struct TableInfo;
struct OLKProgress;
struct OLKDoc;
struct Runway;

// The gap record of one examination.
struct TableGaps {
    OLKRect rect; // examined
    int32_t lineCount; // distinct lines counted
    float charWidth;
    int64_t cellCount;
    std::vector<uint32_t> density; // words covering each cell
    std::vector<int64_t> gaps; // cell indexes of the separators found
};

// A region too wide for its characters is refused (19) rather than given a
// density array beyond this many cells.
enum : int64_t { TABLE_GAP_MAX_CELLS = 1 << 20 };

// Finds column separators in the rectangle (null: the whole table, with the
// table's character width) and adds them, with row lines between the rows
// inside it when addRowLines is set. 1 when separators were added, else 0;
// *errorCode receives 0 or the failing code.
int processTableGaps(int* errorCode, TableInfo* info, const OLKRect* rect, int addRowLines, float progressShare);
// Fills the density array. 0, 4 ("Gap Density array in table analyse") or 19
// ("recordGaps") when the character width or the width is 0.
int recordGaps(TableInfo* info, TableGaps* gaps, float cellsPerChar, float progressShare, OLKProgress* progress);
// 1 when at least one gap was found.
int findGapValleys(TableGaps* gaps, float progressShare, OLKProgress* progress);
// The gap record's character width from the words inside its rectangle.
void tableCharWidth(const TableInfo* info, TableGaps* gaps);
// Lines of the page's paths inside the table. 1 when the table has any line.
int collectTableRules(TableInfo* info, float progressShare);

// The character width of gridded text, kept on the engine from page to page
// of one document. Forget it when the document changes.
void gridCharWidthCacheCheck(Runway* engine, const OLKDoc* doc);
// The width a page should use given the width it measured (0 for none): the
// cached one when within 20 % of it, else the measured one, which the cache
// then takes.
float gridCharWidthCacheApply(Runway* engine, const OLKDoc* doc, float measured);
