// Text decorations (underline and strike-through records of characters) as
// seen from the page-object tree.
#pragma once

struct OLKChain;
struct IPPage;
struct IPVis;

// A copy of a character's decoration record in the arena; until the
// decoration layer exists the record is shared (returned as it is).
void* ipTDCopy(OLKChain* arena, void* decoration);
// Computes the decorations of a page's text once before it is drawn, from the
// first object up to (not including) end. 0; until the decoration layer
// exists a page has none to compute.
int ipTLDecoratePage(IPPage* page, IPVis* first, IPVis* end);
