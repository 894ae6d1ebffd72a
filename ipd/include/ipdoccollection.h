// Portfolios: a document whose catalogue has a Collection dictionary and whose
// embedded files are its members. Opening reads the members here; until
// portfolios are built a document opens without members.
#pragma once
#include "ipfobject.h"

// One member of a portfolio.
struct IPCollectionEntry {
    uint8_t kind; // 0 no extension, 1 PDF, 2 image, 3 audio or video, 4 other
    char name[512];
    char* docPath; // owned paths of any length; NULL when none
    char* extractedPath;
    IPDict* fileSpec;
    IPDict* collectionItem;
    void* sortContext;
    IPDoc* child; // the member's document once opened
    int32_t changed;
};

// Loads the members at open; 0 (a document without Collection has none).
int ipDocLoadCollection(IPDoc* doc);
IPDoc* ipDocGetParentCollection(IPDoc* doc);
void ipDocSetParentCollection(IPDoc* child, IPDoc* parent);
