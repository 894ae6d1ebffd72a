// What the text layers keep on a document from its opening: the structure-valid
// rule, the named paragraph styles and the default tab stops.
#pragma once
#include "ipfobject.h"

// 1 when the private dictionary's ModDate string equals the Info dictionary's
// ModDate string (the file was last written by this editor), else 0. The
// private dictionary is looked up, never created.
int ipDocComputeStructureValid(IPDoc* doc);
// Keeps the private dictionary's NamedStyles dictionary in the document (NULL
// when it has none) and raises the next glyph-run id to the largest ID of the
// styles' Galley array.
void ipDocLoadNamedStyles(IPDoc* doc);
// A new dictionary of the 50 default tab stops (72, 144, ... 3600 points under
// Tabs), kept as the document's default tabs. 0 or the error.
int ipDocBuildDefaultTabs(IPDoc* doc);

// Reads a program object of page content (DP /OrlecObject): for now only the
// marks new text objects take over: a Galley's integer ID becomes the parse
// context's galley number, TextAttribs its text attributes, a Para derived
// from another (with /Parent) its paragraph; the page notes that it uses
// styles. 0.
int ipStyleRead(IPParseContext* ctx, IPDict* dict);
