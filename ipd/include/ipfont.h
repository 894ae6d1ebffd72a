// Fonts of a document as the font layer keeps them: the record of one font and
// the document's font lists. What opening and release need of them.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

// One font of a document.
struct IPFont {
    IPDict* dict; // the font dictionary
    float matrixScale; // FontMatrix factor of glyph space (0.001 for 1000 units)
    OLKRect bbox; // FontBBox in glyph space
    float descent;
    int firstCode;
    float widths[256]; // widths of the codes in glyph space
};

// An entry of a document font list.
struct IPFontListEntry {
    IPFont* font;
    char* name; // heap copy of the font's name, or NULL
    int fromResourcePages; // 1 when the font comes from the resource pages
};

// The font the text editor draws with: a Type1 font dictionary {Subtype Type1,
// BaseFont EditControl, FontName Orlec-Unifont} with fixed metrics, in the
// document's arena. NULL when out of memory.
IPFont* ipDocCreateEditControlFont(IPDoc* doc);
// Frees what each entry owns and then the array.
void ipFontListFree(IPFontListEntry* list, int count);
