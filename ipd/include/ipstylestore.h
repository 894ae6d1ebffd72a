// What the save keeps of the text layers in the private dictionary: the named
// styles with the next glyph-run id, and the ModDate that tells the next open
// whether the galley structure in the file can be trusted.
#pragma once
#include "ipfobject.h"

// Unless saving as final: puts NamedStyles (the document's named-styles
// dictionary, whose Galley array is hidden for the save by giving it the
// operator type) and MaxGID (the next glyph-run id) into the private
// dictionary. 0 or the error of a put.
int ipDocSaveNamedStyles(IPDoc* doc);
// Gives a Galley array hidden by ipDocSaveNamedStyles its array type again.
void ipDocRestoreNamedStyles(IPDoc* doc);
// Copies Info's ModDate into the private dictionary's ModDate, or removes that
// key at add-info level 0. 0 or the error of the put.
int ipDocStampStructureDate(IPDoc* doc);
