// The document's colour array: the distinct fill and stroke colours of the
// text and paths of its pages (of its resource pages only, when it has
// them), each with an id, offered as swatches; the text layer names colours
// by id. Built on first use by reading every page; freed with the document.
//
// - Colours are compared with ipColourCompare; pattern and shading colours
//   are never listed; a colour used by both text and paths is listed once,
//   marked as used by text.
// - Ids run from the base id + 1 in the order colours were met.
#pragma once
#include "ipfobject.h"

struct IPColour;

struct IPColourEntry {
    // A private copy (ipColourCopy) without lookup tables; down its base chain
    // (Separation, DeviceN, Indexed, ICCBased) each base colour holds the
    // components the colour above it maps to.
    IPColour* colour;
    int usedByText; // 1 when some text uses the colour
    int id;
};

// The entries, built on first use; NULL with count 0 when the document has
// no listable colour.
IPColourEntry* ipDocGetColourArray(IPDoc* doc, int* count);
// Frees the array and builds it again.
IPColourEntry* ipDocReloadColourArray(IPDoc* doc, int* count);
// The distinct colours for swatches, highest family first, without family 0:
// a new heap array (free()) with its count; NULL when none.
IPColour* ipDocLoadColourSpaceArray(IPDoc* doc, int* count);
// Lists a colour not yet listed with the next id (used by text unless isPath);
// a document without colours gets an array holding it. 0 or the error.
int ipDocAddColour(IPDoc* doc, const IPColour* colour, int isPath);
// The colour's id; -1 for a colour without colour space, -2 when it is not
// listed (with the fallback: the first black colour's id, or 0 when there is
// no black one).
int ipDocFindColourId(IPDoc* doc, const IPColour* colour, int fallBackToBlack);
int ipDocFindColourIdOrBlack(IPDoc* doc, const IPColour* colour);
// Copies the colour of an id into out: 1 found, 0 not; id -1 gives the first
// colour with use marker -1.
int ipDocGetColourById(IPColour* out, IPDoc* doc, int id);
// The id the next added colour gets (one past the last entry's).
int ipDocGetNextColourId(IPDoc* doc);
void ipDocFreeColourArray(IPDoc* doc);

// A heap copy of a colour with its chain of base colours (NULL when out of
// memory); ipColourFree frees such a copy with its chain.
IPColour* ipColourCopy(const IPColour* colour);
void ipColourFree(IPColour* colour);
