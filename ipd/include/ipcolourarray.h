// The document's colour array: the colours its pages use, for the colour
// pickers. Built on demand; freed with the document.
#pragma once
#include "ipfobject.h"

void ipDocFreeColourArray(IPDoc* doc);
