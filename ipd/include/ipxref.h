// A document's cross-reference: for every object number where the object is
// (a file offset, or a place in an object stream), whether it is in use, its
// generation and its unique id; plus the trailer values the document needs.
//
// Loading walks the sections from startxref back through /Prev (classic tables,
// cross-reference streams, the XRefStm streams of hybrid files); of two entries
// for one number the newer section's wins. A damaged file is rebuilt once by
// scanning it for object headers. Offsets are 64-bit and count from the
// document's "%PDF-" header.
#pragma once
#include "ipfobject.h"

struct IPFeed;
struct OLKBuffer;

struct IPXRefEntry {
    int64_t offset; // file offset; the next free index for free entries; IP_XREF_IN_MEMORY; 1 (new)
    int number;
    uint32_t ref; // number << 10 | generation
    int streamNumber; // kind 2: object number of the object stream
    int indexInStream; // kind 2: position of the object in its object stream
    uint16_t generation;
    uint8_t mark; // reachability mark of the save-time clean-up
    uint8_t inUse;
    uint8_t kind; // 0 free, 1 in the file, 2 in an object stream
    uint8_t loading; // the object is being read (a reference to it now cannot be resolved)
    uint8_t failed; // the object could not be read (not tried again)
    char uid[20]; // OLUID of the object's dictionary
};

// The references taken from one other document (page import): reference
// there -> reference here, hashed.
struct IPImportPairs;
struct IPXRefImport {
    char docId[20]; // the other document's id
    IPImportPairs* pairs;
    int count;
    IPXRefImport* next;
};
// The in-use entries by unique id, built on the first lookup by id.
struct IPUidIndex;

struct IPXRef {
    uint32_t firstEntry; // reference of the table's first entry; 0 as loaded
    uint32_t root;
    uint32_t info; // 0 when absent or direct
    IPObj directInfo; // the trailer's Info when it is a direct dictionary
    int count; // entries used
    int capacity; // entries allocated
    int64_t prev; // offset of the next older section while loading; 0 afterwards
    uint32_t encrypt; // the newest Encrypt found
    IPDict* trailer; // trailer dictionary of the newest section
    IPXRefImport* imports; // the most recently used source first
    IPUidIndex* uidIndex; // NULL until an id is looked up
    // No entry numbered below this holds a number to hand out again (a
    // lower bound kept by new numbers and deletions; 0 is always right).
    int reuseFrom;
    IPXRefEntry* entries; // heap; sorted by number, then generation (moves when it grows)

    int loading; // sections are being read: no object is resolved meanwhile
    int repairTried; // the rebuild runs at most once
    // The decoded data of the object stream read last.
    uint32_t cacheRef;
    char* cacheData;
    int64_t cacheLength;
};

// Offset of an object whose number was reused in memory (it has no place in the file).
#define IP_XREF_IN_MEMORY INT64_C(0x7fffffffffffffff)

// Loading.
// An empty table of capacity 500 (entry 0 is the free head), installed in the document.
IPXRef* ipXRefCreate(IPDoc* doc);
// Loads the whole chain, repairing when a section cannot be read, then hands an
// Encrypt dictionary to the security handler. 0 or the error.
int ipXRefLoad(IPDoc* doc);
// Rebuilds the table from the object headers of the file (once per document;
// later calls return 0 at once). 0 or the error.
int ipXRefRepair(IPDoc* doc);
// Frees the table's heap parts (entries, imports, cached stream data).
void ipXRefFree(IPDoc* doc);

// Queries.
// Index of the entry of the reference's object number (generation not compared), or -1.
int ipXRefFind(const IPXRef* xref, uint32_t ref);
// File offset (entry offset + header offset) of an in-use object of kind 1
// whose generation matches; IP_XREF_IN_MEMORY passes through; 0 otherwise.
int64_t ipXRefGetOffset(IPDoc* doc, uint32_t ref);
int ipXRefInObjStream(IPDoc* doc, uint32_t ref);
int ipXRefIsInUse(IPDoc* doc, uint32_t ref);
void ipXRefSetInUse(IPDoc* doc, uint32_t ref, int inUse);
int ipXRefGetCount(IPDoc* doc);
// The reference of the entry at an index when it is in use and has an offset or a kind; 0 otherwise.
uint32_t ipXRefGetRef(IPDoc* doc, int index);
uint32_t ipXRefGetRoot(IPDoc* doc);
IPDict* ipXRefGetTrailer(IPDoc* doc);
uint32_t ipXRefGetEncrypt(IPDoc* doc);
void ipXRefSetEncrypt(IPDoc* doc, uint32_t ref);
void ipXRefSetRootInfo(IPDoc* doc, uint32_t root, uint32_t info);
// The Info reference; a direct Info dictionary is first stored as a new indirect object.
uint32_t ipXRefGetInfoRef(IPDoc* doc);
// A new indirect Info dictionary, put under Info of the catalogue and kept as the Info reference.
IPDict* ipXRefCreateInfo(IPDoc* doc);
uint32_t ipXRefFindByOLUID(IPDoc* doc, const char* uid);
int ipXRefSetOLUID(IPDoc* doc, uint32_t ref, const char* text);

// Marks of the save-time clean-up.
void ipXRefSetMark(IPDoc* doc, uint32_t ref, int value);
int ipXRefGetMark(IPDoc* doc, uint32_t ref);
void ipXRefClearMarks(IPDoc* doc);

// Numbers.
// A reference for a new object (a deleted number is taken again); 0 on failure.
uint32_t ipXRefNewObj(IPDoc* doc);
int ipXRefDeleteObj(IPDoc* doc, uint32_t ref);

// Object streams.
// A memory feed over the bytes of an object stored in an object stream, with
// `obj` already run for it (number and generation 0 on the document's parse
// context); its length in *length. NULL when the entry is not of kind 2 or the
// object cannot be had.
IPFeed* ipXRefGetStreamObj(uint32_t ref, IPDoc* doc, int64_t* length);
// Offset of the object at an index in the decoded data of an object stream and
// its length (to the next object; 1,000,000 for the last). -1 when there is none.
int64_t ipObjStreamGetOffset(IPStream* stream, int index, int64_t* length);

// Imports between documents. The reference here of an object of the source:
// the reference itself when both are one document, the recorded pair, else
// the object here that carries the same unique id (the pair is recorded); 0
// when none.
uint32_t ipXRefMapImport(IPDoc* doc, IPDoc* source, uint32_t sourceRef);
// Records the pair (an existing pair of the source reference is kept). 0 or the error.
int ipXRefRecordImport(IPDoc* doc, uint32_t ref, IPDoc* source, uint32_t sourceRef);
void ipXRefFreeImports(IPXRef* xref);

// The Info dictionary; a new indirect one when the document has none usable.
IPDict* szGetInfoDict(IPDoc* doc);
