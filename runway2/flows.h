// Flow links between galleys: whether one galley may follow another in a
// flow, links down columns and across the columns of a single-flow page,
// one-line galleys merged into the galley below, reading order from order
// boxes, and circles of links.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct GalleyInfo;
struct GalleyItem;

// Values of the page's single-flow state (OLKPage::singleFlow); 2 and above
// count the column groups found.
enum { SINGLE_FLOW_UNKNOWN = 0, SINGLE_FLOW_YES = 1, SINGLE_FLOW_NO = 2 };
// Column groups counted before a page is taken for many columns.
enum { SINGLE_FLOW_MAX_GROUPS = 99 };

// 1 when one column group holds more than 90 % of the page's words; the
// answer is kept in the page. With Column Sorting the galleys of a page that
// is not a single flow take their group's position as order number.
int isSingleFlow(OLKPage* page);
// The galleys of the zone whose left < x < right (every galley on a
// single-flow page), top to bottom by the first line's lower-left y, in a new
// array the caller frees; NULL with *count 0 when there is none, NULL with
// *count -1 and 4 "No memory for VLine" when memory is short.
GalleyItem** galleysThruVLine(OLKPage* page, int zone, float x, int* count);
// 1 when the lower galley may follow the upper one in a flow.
int galleyContinues(GalleyItem* upper, GalleyItem* lower, int strict);
// Links galleys down their columns (nothing with No Sorting). 0, or 4.
int linkGalleyFlows(GalleyInfo* info);
// The same for a page (the analysis hook's form).
int linkPageGalleyFlows(OLKPage* page);
// On a single-flow page, links each column's chain to the column at its
// right. 0, or the error of linkGalleyFlows.
int linkColumnGalleys(OLKPage* page);
// The dominant fonts of the two chains are the same font and size, and
// their widths differ by less than a tenth of r's chain width.
int sameColumnStyle(GalleyItem* r, GalleyItem* c);
// The chains' tops lie within 5, or the bottoms of their last galleys do.
int alignedTopOrBottom(GalleyItem* r, GalleyItem* c);
// A one-line galley squeezed between two galleys of its style joins the
// galley below it. Always 0.
int mergeSandwichedGalleys(OLKPage* page);
// The galley at the index takes over the paragraphs and the next link of the
// galley after it, which is freed. 1 when merged, 0 when not (too many
// paragraphs or no such galleys).
int mergeWithNextGalley(OLKPage* page, int index);
// Order numbers from the page's "Orlec Order Box" annotations. Always 0.
int applyOrderBoxes(OLKPage* page);
// The union of the rectangles of the galley and every galley after it in its
// chain; 0 (out cleared) for no galley.
int chainBounds(GalleyItem* galley, OLKRect* out);
// 1 when following next or previous links from the galley comes back to it.
int hasCircularLink(GalleyItem* galley);
