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

// UTF-8 text as PDFDocEncoding bytes into out (capacity bytes, no terminator):
// the bytes written, or -1 when the text is not UTF-8, holds a character the
// encoding lacks, or does not fit. ASCII control characters pass as they are.
int ipPDFDocFromUTF8(const char* utf8, int length, char* out, int capacity);
