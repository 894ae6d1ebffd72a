// A document's table of loaded indirect objects. Objects are read on first
// use: ipDocResolveRef seeks to the object in the file (or takes it out of its
// object stream), interprets it until endobj stores it here, and later calls
// find it through the table's index by object number.
//
// Every operation costs O(1) (amortised for a store): entries are appended and
// keep their index for the table's life; an index by object number (chunks of
// numbers made on demand) leads to the entries of each number, linked in
// generation order. A walk in reference order goes through ipObjArrayNextIndex.
#pragma once
#include "ipfobject.h"

struct OLKLock;

// One record of a document's lock list.
struct IPLockNode {
    OLKLock* lock;
    IPLockNode* next;
};

struct IPObjArrayEntry {
    uint32_t ref;
    uint8_t mark; // reachability mark of the save-time clean-up
    int32_t next; // index + 1 of the entry with the next generation of the same number, 0 for none
    IPObj* object; // the stored value in the document's arena; NULL when not loaded or dropped
};

struct IPObjArray {
    IPObjArrayEntry* entries; // heap, in the order of insertion; re-read after growth
    int count;
    int capacity;
    IPLockNode* locks; // the document's locks, freed with the document (ipDocFreeLockList)
    // By object number: chunks of indexes (index + 1, 0 for none) of each
    // number's entry with the lowest generation.
    int32_t** numberChunks;
};

IPObjArray* ipObjArrayCreate();
// Closes the decode chains of the loaded streams the document owns and frees the table.
void ipObjArrayFree(IPDoc* doc);
// The document's lock list: ipDocAddLock hands a lock to the document (the
// list takes it over; 0, or 4 when the record cannot be allocated, the lock
// then still the caller's); ipDocFreeLockList frees a list node by node, each
// node's lock with olkLockFree. ipDocFree frees the document's list.
int ipDocAddLock(IPDoc* doc, OLKLock* lock);
void ipDocFreeLockList(IPLockNode* list);
// Index of the entry of a reference, or -1; with insert a missing one is added
// (indexes of entries never change).
int ipObjArrayFind(IPDoc* doc, int number, int generation, int insert);
// Stores a copy of the value as the object number/generation (an existing
// entry is overwritten) and gives it its own reference. 0 or the error.
int ipObjArrayStore(IPDoc* doc, int number, int generation, const IPObj* value);
// Index of a loaded entry (object not NULL), or -1.
int ipObjArrayIndexOf(IPDoc* doc, uint32_t ref);
IPObjArrayEntry* ipObjArrayEntry(IPObjArray* table, int index);
// The walk in reference order (number, then generation): the index of the
// entry after index (-1 starts the walk), or -1 after the last.
int ipObjArrayNextIndex(const IPObjArray* table, int index);
// Forgets the stored object (nothing is freed).
void ipObjArrayForget(IPDoc* doc, uint32_t ref);
// Drops the stored object; a stream owned by the document has its decode chain
// closed first (and is freed when it lives on the heap). -1 when absent.
int ipObjArrayDeleteObj(IPDoc* doc, uint32_t ref);

// Marks of the save-time clean-up.
int ipObjArrayIsMarked(IPDoc* doc, uint32_t ref);
void ipObjArraySetMark(IPDoc* doc, uint32_t ref, int value);
void ipObjArrayClearMarks(IPDoc* doc);

// The stored object of a reference, loaded on first use; NULL when the
// document has no table or the object cannot be had (the thread's error then
// says why). A failed load repairs the cross-reference once per document.
IPObj* ipDocResolveRef(IPDoc* doc, uint32_t ref);
// A value with references followed (an object that is itself a reference
// too, at most 32 steps): the value itself when it is no reference, NULL when
// one cannot be resolved or the chain is longer.
IPObj* ipDocResolveValue(IPDoc* doc, IPObj* value);
// The same for a value that may be NULL, leaving the thread's error as it was.
IPObj* ipDocResolveValueQuiet(IPDoc* doc, IPObj* value);
// Stores a value under a new object number; returns the stored copy.
IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref);

// Ends an object: pops value, generation and number, decrypts the strings of an
// object read from an encrypted file (when decryptStrings is set) and a stream's
// data, stores the value and records its reference. The body of `endobj`
// without the stop it pushes. 0 or the error.
int ipObjEndObject(IPParseContext* ctx, int decryptStrings);
