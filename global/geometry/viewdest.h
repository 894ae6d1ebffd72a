// A resolved view destination: the page and the part of it a bookmark, a
// link or the open action shows. The PDF library fills it from a document's
// destinations; the navigation history keeps copies of it.
#pragma once
#include "global/geometry/quad.h"

struct IPObj;

enum : uint8_t {
    VIEWDEST_KIND_NONE = 0,
    VIEWDEST_KIND_RESOLVED = 2, // a destination of this document has been resolved
};

// Fit codes: 1 Fit (and every fit not listed), 2 XYZ, 3 FitR, 4 FitBH, 5 FitH.
enum : uint8_t {
    VIEWDEST_FIT_NONE = 0,
    VIEWDEST_FIT_PAGE = 1,
    VIEWDEST_FIT_XYZ = 2,
    VIEWDEST_FIT_RECT = 3,
    VIEWDEST_FIT_BH = 4,
    VIEWDEST_FIT_H = 5,
};

#define VIEWDEST_NAME_SIZE 64

struct ViewDest {
    uint8_t kind;
    uint8_t fit;
    // Index of the destination page in its document; -1 when the page is not
    // one of the document's pages.
    int page;
    const IPObj* pageValue; // the destination's page value (not kept by copies)
    char name[VIEWDEST_NAME_SIZE];
    // The page's box, then what the fit asks for; -1 for an edge not given.
    OLKRect rect;
    float zoom; // XYZ zoom, 0 when absent
};

// Every field zero (page 0).
void viewDestClear(ViewDest* dest);
// A copy as the history keeps it: every field but the page value (NULL) and
// the name (empty).
void viewDestCopy(ViewDest* to, const ViewDest* from);
