// The in-memory PDF document.
#pragma once
#include "ipfobject.h"

struct IPXRef;
struct IPObjArray;

struct IPDoc {
    IPStream* fileStream; // the whole file, NULL for a document made in memory
    char path[512];
    float version;
    int32_t headerOffset; // position of "%PDF-" in the file
    IPXRef* xref;
    int repaired;
    char docId[20]; // 19 random letters: tells documents apart in imports
    IPObjArray* objects; // the loaded indirect objects
    OLKChain* arena; // holds every dictionary, array and string of the document
    IPParseContext* parseContext;
};

// A new document without a source file: arena, parse context, object table and
// cross-reference. NULL on failure with the error recorded.
IPDoc* ipDocCreateEmpty();
void ipDocFree(IPDoc* doc);
OLKChain* ipDocGetArena(const IPDoc* doc);
IPParseContext* ipDocGetParseContext(const IPDoc* doc);
