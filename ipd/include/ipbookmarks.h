// The document outline (bookmarks).
#pragma once
#include "ipfobject.h"

// Copies another document's outline into this one as one item (pages
// inserted from it). Outlines are not built yet: nothing is copied. 0 or the error.
int ipDocImportBookmarks(IPDoc* doc, IPDoc* other);
