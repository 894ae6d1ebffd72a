// The selection of a document: the objects the user has selected and the undo
// store. What a document holds of it from its opening.
#pragma once
#include "ipfobject.h"

struct IPSelect {
    IPDoc* doc;
    uint32_t changeCount; // raised by every change of the document; the GUI polls it
};

// A new, empty selection of the document; NULL with error 4 "IPSelect creation".
IPSelect* ipSelectCreate(IPDoc* doc);
void ipSelectFree(IPSelect* select);
// Drops every undo record (page-list operations call it: the records name
// pages by index). The selection keeps no undo records yet.
void ipSelectUndoClear(IPSelect* select);
