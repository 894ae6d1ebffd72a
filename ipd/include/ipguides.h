// Guides, grid and margins: the layout aids of a page.
//
// User guides (vertical and horizontal lines the user places) live in the
// page resources under the private category OrlecGuides: arrays X and Y of
// positions in page space, and XLayers and YLayers with each guide's layer (an
// optional-content dictionary, or null). Margins live in the page dictionary
// under the private key Margins: [left bottom right top], each the distance
// from the matching CropBox edge. The grid is computed from the document's
// grid settings (GridSpacing, GridDivisions).
//
// All three are drawn as stroked two-point (the margin frame five-point)
// paths with guide flags (IP_GUIDE_*): guides and the margin frame are
// appended to the display list after the content is read, the grid has a list
// of its own (ipPageGetFirstGuideObj). None is ever written as page content.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

struct IPPage;
struct IPVis;
struct IPVisPath;

// The stroke colour of guides and the margin frame: (149, 200, 188) / 255.
#define IP_GUIDE_COLOUR_R (149.0f / 255.0f)
#define IP_GUIDE_COLOUR_G (200.0f / 255.0f)
#define IP_GUIDE_COLOUR_B (188.0f / 255.0f)

// A guide path's link to its stored coordinate (IPVisPath::guide).
struct IPGuideLink {
    IPArray* array; // the page's X or Y array
    int32_t index;
};

// Reads the four arrays from the OrlecGuides resources (new empty arrays when
// missing); the error slot is cleared afterwards.
void ipPageLoadGuides(IPPage* page);
// Stores the arrays into OrlecGuides (when it exists already or an array is
// not empty); nothing while saving as final. 0 or the error.
int ipPageSaveGuides(IPPage* page);
// Empties the four arrays of the OrlecGuides resources.
void ipPageClearGuides(IPPage* page);
void ipPageSetNoMarginFrame(IPPage* page);

// Paths: a guide styled by its flags (0x02 grid grey 0.9, 0x02|0x04 grey
// 0.95, all of 0x38 the guide colour; line width 0 always).
void ipGuideSetStyle(IPVisPath* path, int flags);
// The guide objects after the content is read: one path per stored guide
// (none at coordinate 0) and the margin frame unless suppressed.
void ipPageMakeGuideObjects(IPPage* page);
IPVisPath* ipPageMakeVerticalGuide(IPPage* page, int index, IPDict* layer);
IPVisPath* ipPageMakeHorizontalGuide(IPPage* page, int index, IPDict* layer);
IPVisPath* ipPageMakeMarginFrame(IPPage* page);
// A guide where the user clicked, in displayed coordinates (a vertical guide
// on a page turned 90 or 270 degrees is horizontal in page space).
void ipPageAddVerticalGuide(IPPage* page, float x);
void ipPageAddHorizontalGuide(IPPage* page, float y);
// The layer of the user guide with the flags at a coordinate.
void ipPageSetGuideLayer(IPPage* page, int flags, const IPObj* coordinate, IPDict* layer);
// Stretches a guide over the CropBox and writes its coordinate back.
void ipGuideFitToPage(IPPage* page, IPVisPath* guide);
// A user guide path that was moved: its coordinate (x of a vertical guide,
// y of a horizontal one) is written back to its array and the path stretched
// over the CropBox again; other paths are left alone.
void ipPageGuideMoved(IPPage* page, IPVisPath* guide);

// The grid list (when the grid switch is on and the document shows the grid).
void ipPageMakeGrid(IPPage* page);
void ipPageClearGuideList(IPPage* page);
// After a box change: grid rebuilt, guides stretched, margin frame remade.
void ipPageRefitGuides(IPPage* page);
// After a rotation change: grid rebuilt, guides removed, margin frame remade.
void ipPageRemakeGuides(IPPage* page);

// Margins as distances from the CropBox edges (an OLKRect of distances).
void ipPageGetMargins(IPPage* page, OLKRect* out);
int ipPageSetMargins(IPPage* page, const OLKRect* margins);
// The CropBox shrunk by the margins (the CropBox's edges where they cross).
void ipPageGetMarginRect(IPPage* page, OLKRect* out);
// Margins in the displayed orientation.
void ipPageGetDisplayMargins(IPPage* page, OLKRect* out);
int ipPageSetDisplayMargins(IPPage* page, const OLKRect* margins);

// Snapping of a displayed point to guides, margins and the grid; 1 when it moved.
int ipDocSnapPoint(IPDoc* doc, int index, OLKPoint* point);
int ipPageSnapPoint(IPPage* page, OLKPoint* point);
int ipPageSnapToGrid(IPPage* page, OLKPoint* point);
// Snaps a value to the first positive guide strictly closer than the tolerance; 1 when it moved.
int ipGuideArraySnap(IPArray* array, float* value, float tolerance);
void ipPageSnapQuad(IPPage* page, OLKQuad* quad);
