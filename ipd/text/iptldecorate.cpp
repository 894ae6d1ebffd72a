// Decoration hooks of the page-object tree; the decoration layer gives them their work.
#include "iptldecorate.h"

void* ipTDCopy(OLKChain* arena, void* decoration)
{
    (void)arena;
    return decoration;
}
