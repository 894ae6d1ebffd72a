// Page ranges: parts of 0-based first and last pages, 1000000 standing for the
// last page of whatever document the range is applied to. Text form: parts
// separated by ',', each N, N-M, N-# or # with 1-based numbers; -1 is every page.
#pragma once
#include "global/core/olktypes.h"

enum { OLK_RANGE_LAST_PAGE = 1000000, OLK_RANGE_MAX_PARTS = 49, OLK_RANGE_MAX_PARSED = 24 };

struct OLKRangePart {
    int first;
    int last;
};

struct OLKRange {
    OLKRangePart parts[50];
    int count;
    int lowest; // smallest first (1000000 when empty)
    int highest; // largest last (0 when empty)
    int span; // sum of |last - first| over the parts of olkRangeAddPart
};

// Replaces the contents with the parsed text; 0, 1 "Range too complex" or 12
// "Invalid range component". Page 0, negative pages and reversed parts are
// refused with 12. On failure the parts before the failing one stay.
int olkRangeParse(OLKRange* range, const char* text);
// Writes the text form into a buffer of at least 12 bytes; 0 or 1.
int olkRangeFormat(char* text, const OLKRange* range);
// Appends one part; 0 or 28 "Too many parts to range".
int olkRangeAddPart(OLKRange* range, int first, int last);
// Whether the page (0-based) lies in a part, for a document of pageCount pages.
int olkRangeContains(int page, int pageCount, const OLKRange* range);
// last - first + 1 of a part; -1 for an index that is not a part.
int olkRangePartLength(const OLKRange* range, int part);
int olkRangePartFirst(const OLKRange* range, int part);
int olkRangePartLast(const OLKRange* range, int part);
// The sum of the part lengths.
int olkRangePageCount(const OLKRange* range);
