// The document's colour array. No colours are collected yet, so there is
// nothing to free.
#include "ipcolourarray.h"

void ipDocFreeColourArray(IPDoc* doc)
{
    (void)doc;
}
