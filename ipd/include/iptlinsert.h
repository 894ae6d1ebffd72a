// Character objects of editable text lines: making marker characters,
// putting a character object into a line and the page, and laying the
// characters of a line out again from a pen position.
#pragma once
#include "global/geometry/quad.h"

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPFont;
struct IPVisText;
struct TLine;

// The document's marker font: the font of paragraph marks, line breaks,
// tabs and positioning spaces (type flags carry 0x80), made on first use in
// the document's arena. NULL when out of memory.
IPFont* ipDocGetMarkerFont(IPDoc* doc);

// A paragraph mark (code 10) in the marker font at (x, y), size size, with a
// copy of attributes (NULL: none). font is the text font the mark stands for
// (it may be NULL). In the page's arena; NULL with the error set.
IPVisText* ipTextMakeParaMark(IPPage* page, IPDict* attributes, IPFont* font, float size, float x, float y);

// Puts object into the line at index (clamped) and into the page's object
// list beside its neighbours, and repositions the line's characters from
// there (only the new one while the document is building lines). 0 or the error.
int ipTLInsertCharObj(TLine* line, int index, IPVisText* object);

// Each character from index (to the line's end, or up to to) is put at the
// pen and the pen advanced by its width.
void ipTLRepositionFrom(TLine* line, int index, OLKPoint* pen);
void ipTLRepositionRange(TLine* line, int from, int to, OLKPoint* pen);
