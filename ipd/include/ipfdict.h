// PDF dictionaries. A dictionary lives in a chain arena (its document's or a
// page's) with its entries, kept in an ordered tree by key text, so entries
// enumerate in byte order of their keys, never in the order of the file.
#pragma once
#include "ipfobject.h"
#include "ipnumtree.h"

#include <cstdio>

struct IPDictEntry {
    OLKTreeNode node;
    IPName* key; // the key's atom; its text is the entry's key
    IPObj value;
};

struct IPDict {
    IPDoc* owner; // NULL marks a badly formed dictionary
    OLKChain* arena; // holds the dictionary and its entries
    OLKTree entries;
    int count;
    uint32_t ownRef; // reference in the object table; 0 when direct
};

// Creation
IPDict* ipDictCreate(IPDoc* doc);
IPDict* ipDictCreateInArena(IPDoc* doc, OLKChain* arena);
IPDict* ipDictCreateIndirect(IPDoc* doc);
IPDict* ipDictMakeIndirect(IPDoc* doc, IPDict* dict);
IPDict* ipDictCopy(IPDict* dict);
int ipDictCopyEntries(IPDict* dest, IPDict* src);
IPDict* ipDictFromArray(IPDoc* doc, IPArray* array);

// Lookup
IPDictEntry* ipDictFindEntry(const IPDict* dict, const IPName* key);
// The entry of a key given as text, its value as stored (a reference stays a
// reference); NULL when absent. The key is looked up, never interned.
IPDictEntry* ipDictFindEntryStr(const IPDict* dict, const char* key);
IPObj* ipDictEntryGetValue(IPDictEntry* entry);
const char* ipDictEntryGetKey(const IPDictEntry* entry);
IPName* ipDictEntryGetName(const IPDictEntry* entry);
IPDictEntry* ipDictFirstEntry(const IPDict* dict);
IPDictEntry* ipDictNextEntry(const IPDictEntry* entry);
int ipDictGetCount(const IPDict* dict);
IPObj* ipDictGet(IPDict* dict, const char* key, int type);
IPObj* ipDictGetTyped(IPDict* dict, const IPName* key, int type);
IPObj* ipDictGetNumber(IPDict* dict, const char* key);
// The value of a key without recording "Missing key"; a reference is resolved
// through the dictionary's owner (type IPOBJ_REF asks for the reference
// itself). NULL when the dictionary is NULL, the key absent, the value
// unresolvable or (with a type other than -1) of another type; a reference
// that cannot be followed leaves the thread's error as it was. The text form
// looks the key up and never interns it; the Dict and Array forms give the
// container of an entry of that type.
IPObj* ipDictGetQuiet(IPDict* dict, const IPName* key, int type);
IPObj* ipDictGetQuietStr(IPDict* dict, const char* key, int type);
IPDict* ipDictGetQuietDict(IPDict* dict, const char* key);
IPArray* ipDictGetQuietArray(IPDict* dict, const char* key);
IPObj* ipObjGetKey(const IPObj* value, const IPName* key);
IPObj* ipObjDictGetString(const IPObj* value, const char* key);
// A string entry as UTF-8 in the caller's buffer of size bytes (cut at a whole
// character when it does not fit); returns the bytes written, -1 when the entry
// is missing or not a string.
int ipDictGetUTF8(IPDict* dict, const char* key, char* buffer, size_t size);
IPDoc* ipDictGetDoc(const IPDict* dict);
uint32_t ipDictGetObjRef(const IPDict* dict);

// Change
int ipDictPut(IPDict* dict, const IPName* key, const IPObj* value);
int ipDictPutObj(const IPObj* dictValue, const IPName* key, const IPObj* value);
// An integer under a key, and read back: an integer entry (a real is cut
// towards zero), -1 when the key is absent or holds no finite number.
int ipDictPutInt(IPDict* dict, const IPName* key, int value);
int ipDictGetInt(IPDict* dict, const char* key);
// An integer or a name under a key given as text.
int ipDictPutIntStr(IPDict* dict, const char* key, int value);
// An array of reals (a box, a matrix, a quad) under a key given as text.
int ipDictPutReals(IPDoc* doc, IPDict* dict, const char* key, const float* values, int count);
int ipDictPutNameStr(IPDict* dict, const char* key, const char* name);
int ipDictDelete(IPDict* dict, const IPName* key);
void ipDictClear(IPDict* dict);
int ipDictSetObjRef(IPDict* dict, uint32_t ref);
int ipDictSetDateNow(IPDict* dict, const char* key);
int ipDictSetModDate(IPDict* dict);
int ipDictSetCreationDate(IPDict* dict);
int ipDictSetColourSpaceGray(IPDict* dict);
int ipDictSetFitting(IPDict* dict, IPDict* fitting);

// Unique id (private key OLUID). The buffers hold max (or 20, or 32) bytes
// including the terminator.
int ipDictGetOLUID(char* buffer, int max, const IPDict* dict);
int ipObjGetOLUID(char* buffer, const IPObj* value);
int ipDictEnsureOLUID(char* buffer, IPDict* dict);
int ipDictSetMissingFontOLUID(IPDict* dict);

// Traversal and comparison
typedef int (*IPDictEntryCallback)(const char* key, IPObj* value, void* data);
typedef int (*IPDictWalkCallback)(IPDoc* doc, IPDict* dict, void* data);
int ipDictEnumContents(IPDict* dict, IPDictEntryCallback callback, void* data);
int ipDictEnumResolved(IPDict* dict, IPDictEntryCallback callback, void* data);
int ipDictWalk(IPDoc* doc, IPDict* dict, IPDictWalkCallback callback, void* data);
int ipDictCompare(const IPDict* a, const IPDict* b);
int ipDictWriteEntries(FILE* file, IPDict* dict);
void ipDictDump(IPDict* dict, int depth);

// Interpreter operators
int ipOpBeginDict(IPParseContext* ctx); // <<
int ipOpEndDict(IPParseContext* ctx); // >>
int ipOpCurrentDict(IPParseContext* ctx); // currentdict
int ipOpUserDict(IPParseContext* ctx); // userdict, FontDirectory, systemdict
int ipOpKnown(IPParseContext* ctx); // known
