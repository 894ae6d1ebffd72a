// What the text layers keep on a document from its opening: the structure-valid
// rule, the named paragraph styles and the default tab stops.
#pragma once
#include "ipfobject.h"

// 1 when the private dictionary's ModDate string equals the Info dictionary's
// ModDate string (the file was last written by this editor), else 0. The
// private dictionary is looked up, never created.
int ipDocStructureDatesMatch(IPDoc* doc);
// Keeps the private dictionary's NamedStyles dictionary in the document (NULL
// when it has none), raises the highest galley id to the largest ID of the
// styles' Galley array and empties that array (galley styles are read again
// from page content).
void ipDocLoadNamedStyles(IPDoc* doc);
