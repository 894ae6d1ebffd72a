// A document's cross-reference: where each object is, whether it is in use,
// its generation and its unique id.
#pragma once
#include "ipfobject.h"

struct IPXRefEntry {
    uint8_t mark; // reachability mark of the save-time clean-up
    uint8_t inUse;
    uint16_t generation;
    int number;
    int offset; // file offset, next free index, 0x7fffffff (reused, in memory) or 1 (new)
    uint32_t ref;
    char uid[20]; // OLUID of the object's dictionary
    uint8_t kind; // 0 free, 1 in the file, 2 in an object stream
    uint16_t indexInStream;
    int streamNumber;
};

struct IPXRef {
    uint32_t firstEntry;
    uint32_t root;
    uint32_t info;
    IPObj directInfo;
    int count;
    int capacity;
    int prev;
    uint32_t encrypt;
    IPDict* trailer;
    void* imports;
    IPXRefEntry* entries; // sorted by number, then generation
};

#define IP_XREF_IN_MEMORY 0x7fffffff

// An empty table of capacity 500 in the document's arena (entry 0 is the free head).
IPXRef* ipXRefCreate(IPDoc* doc);
// Index of the entry of the reference's object number, or -1.
int ipXRefFind(const IPXRef* xref, uint32_t ref);
int ipXRefIsInUse(IPDoc* doc, uint32_t ref);
// A reference for a new object (a deleted number is taken again); 0 on failure.
uint32_t ipXRefNewObj(IPDoc* doc);
int ipXRefSetOLUID(IPDoc* doc, uint32_t ref, const char* text);
