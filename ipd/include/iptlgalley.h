// Text galleys as seen from the page-object tree: the operations the object
// tree calls when it copies or removes a text galley group. The galley layer
// fills them in; until then a galley is copied as a plain group and removing
// one releases nothing.
#pragma once

struct IPPage;
struct IPVis;
struct OLKChain;

// A copy of a galley group with its own lines in the arena, or NULL when the
// galley layer cannot make one (the caller then copies the group record and
// its children). link as for ipVisCopy.
IPVis* ipTLGalleyCopy(IPPage* page, OLKChain* arena, IPVis* galley, int link);
// Cuts a galley out of its galley chain and marks it deleted; 0 or the error.
int ipTLGalleyRelease(IPPage* page, IPVis* galley);
