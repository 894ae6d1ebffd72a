// Helpers shared by the object modules; not part of the library's interface.
#pragma once
#include "ipfobject.h"

struct IPDict;
struct IPArray;

// True when the value is a name with that text.
bool ipObjIsName(const IPObj* value, const char* text);

// True when the value is a dictionary, string or array whose object does not
// lie in the arena (so storing it into a container of that arena copies it).
bool ipObjOutsideArena(const IPObj* value, OLKChain* arena);

// The value to store into a container of the given owner and arena: a copy in
// the document when the container lives in the document's arena and the value
// lies outside it, else the value itself. Returns 0 or the error code.
int ipObjPrepareStore(IPDoc* owner, OLKChain* arena, const IPObj* value, IPObj* out);
