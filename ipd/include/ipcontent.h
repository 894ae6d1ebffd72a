// Content runs of the document layer: form XObjects run into a page's display
// list, and other content streams (pattern cells, appearances) read into lists
// of their own.
#pragma once
#include "ipvisual.h"

struct IPStream;
struct IPMatrix;
struct OLKChain;

// Runs a form XObject into the page through the parse context: under its
// /Matrix, clipped to its /BBox, with its /OC membership, the objects it makes
// wrapped in a Form group (stored with the stream and the resource name). With
// `insertion` the group becomes the page's insertion point. A form that is
// being run already is not run again (20), nor a 50th nested form (20). The
// group goes to *out when given (NULL when the form made nothing). Returns the
// status of the content run.
int ipPageRunForm(IPStream* form, IPParseContext* ctx, IPName* name, int value1, int value2, int insertion,
    IPVis** out);
// Reads a pattern cell, appearance or other content stream into a list of its
// own in the arena: the given fill colour (DeviceGray 0 when NULL) and the
// matrix applied on top of the page's initial one, the clipping object as the
// state's clip. The page's own list is kept. The first object of the new list,
// or NULL (after a failed read, or when a 50th nested stream would be read).
IPVis* ipPageParseContentList(IPPage* page, IPStream* stream, OLKChain* arena, const IPColour* fill,
    const IPMatrix* matrix, IPVis* clip);
IPVis* ipPageParseContentListEx(IPPage* page, IPStream* stream, OLKChain* arena, const IPColour* fill,
    const IPMatrix* matrix, IPVis* clip);
