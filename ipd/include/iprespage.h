// Resource pages: pages kept in the private dictionary whose fonts and colours
// the editor offers. Loaded once at open.
#pragma once
#include "ipfobject.h"

struct IPPage;

// The loaded resource pages and their count; NULL (count 0) when the document
// has none. *error is set when a page failed to load.
IPPage** ipDocGetResourcePages(IPDoc* doc, int* count, int* error);
