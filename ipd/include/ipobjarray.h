// A document's table of loaded indirect objects, sorted by reference.
#pragma once
#include "ipfobject.h"

struct OLKBuffer;

struct IPObjArrayEntry {
    uint32_t ref;
    uint8_t mark;
    IPObj* object; // the stored value in the document's arena; NULL when not loaded
};

struct IPObjArray {
    IPObjArrayEntry* entries; // points into the buffer; re-read after growth
    int count;
    OLKBuffer* buffer;
    int capacity;
};

IPObjArray* ipObjArrayCreate();
void ipObjArrayFree(IPDoc* doc);
// Index of the entry of a reference, or -1; with insert a missing one is added.
int ipObjArrayFind(IPDoc* doc, int number, int generation, int insert);
int ipObjArrayStore(IPDoc* doc, int number, int generation, const IPObj* value);
int ipObjArrayIndexOf(IPDoc* doc, uint32_t ref);
IPObjArrayEntry* ipObjArrayEntry(IPObjArray* table, int index);
// The stored object of a reference, or NULL.
IPObj* ipDocResolveRef(IPDoc* doc, uint32_t ref);
// Stores a value under a new object number; returns the stored copy.
IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref);
