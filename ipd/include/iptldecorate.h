// Text decorations (underline and strike-through records of characters) as
// seen from the page-object tree.
#pragma once

struct OLKChain;

// A copy of a character's decoration record in the arena; until the
// decoration layer exists the record is shared (returned as it is).
void* ipTDCopy(OLKChain* arena, void* decoration);
