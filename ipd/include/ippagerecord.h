// The page record: what the graphics and page-object layers keep per page
// while its content is read into objects and edited. The page layer builds the
// record from the page dictionary and adds boxes, rotation, loading and
// release; this header holds the record and the few page services the object
// tree needs.
#pragma once
#include "ipgstate.h"
#include "ipvisual.h"

struct IPPathSegment;
struct IPDict;
struct IPDoc;
struct IPParseContext;
struct OLKChain;

#define IP_PAGE_RESOURCE_STACK_MAX 50
// The list head of a page record carries these marks (no object made by
// ipVisCreate can), so that the page of a top-level object can be found.
#define IP_PAGE_HEAD_SERIAL 0xFFFFFFFFu
#define IP_PAGE_HEAD_EXTGSTATE_TOP (-2)
#define IP_PAGE_MC_STACK_MAX 256
#define IP_PAGE_GROUP_STACK_MAX 1024

// One open group while a page is read, with the graphics-state depth at which it closes.
struct IPOpenGroup {
    IPVis* group;
    int32_t depth;
    int32_t privateMark; // opened by the program's group mark: only its end closes it
};

struct IPPage {
    int32_t pageIndex; // 0-based
    IPDoc* doc;
    IPDict* dict; // the page dictionary
    IPDict* resources;
    // Form XObject dictionaries being read or drawn, whose Resources are searched first.
    IPDict* resourceStack[IP_PAGE_RESOURCE_STACK_MAX];
    int32_t resourceTop; // -1 when empty
    OLKRect mediaBox;
    OLKRect cropBox;
    IPParseContext* parseContext;

    // Graphics state while the content is read.
    IPGState gstate;
    IPGState gstateStack[IP_GSTATE_STACK_MAX];
    int32_t gstateDepth; // 0 when empty
    IPMatrix baseMatrix;
    // The snapshot of the ExtGState stack last handed to an object (shared by
    // the next one while the stack does not change).
    IPDict** extGStateCache;
    int32_t extGStateCacheTop;

    // The path under construction: a holder whose next is the first segment,
    // the tail (the holder while empty) and the open-subpath flag.
    IPPathSegment* pathHolder;
    IPPathSegment* pathTail;
    uint8_t pathOpen;

    uint8_t parsed;
    int32_t editCount; // 0: unchanged since load or save
    int32_t redactionCount;
    int32_t textClipCount;

    // The display list: head's next is the first object; lastVis the last at top level.
    IPVis head;
    IPVis* lastVis;
    OLKChain* arena; // every object and page-local PDF value

    // Groups opened and not yet closed while the content is read.
    IPOpenGroup groupStack[IP_PAGE_GROUP_STACK_MAX];
    int32_t groupDepth; // -1 when none is open
    int32_t mcStack[IP_PAGE_MC_STACK_MAX];
    int32_t mcTop; // -1 when empty

    uint8_t galleyRelease; // removing a group releases its text galleys (on at creation)
    IPDict* layerCacheKey; // the last layer whose visibility was asked, and the answer
    int32_t layerCacheOff;
    IPVis* pendingVis; // one object held outside the display list
};

// A page record for a document (page arena, parse context, reset graphics
// state, empty display list). NULL on failure with the error recorded.
IPPage* ipPageRecordCreate(IPDoc* doc, IPDict* pageDict);
void ipPageRecordFree(IPPage* page);

// Links an object (with the siblings chained behind it) after the last top-level object.
int ipPageAppendVisObj(IPPage* page, IPVis* vis);
// Raises the edit counter; returns value.
int ipPageSetEdited(int value, IPPage* page);
// Sets lastVis to the last object reachable from the head by next.
void ipPageUpdateLastVisObj(IPPage* page);
// A resource of a category by name: the stacked form dictionaries' Resources
// from the innermost, then the page's resources and those of its parent page-tree
// nodes (indirect references resolved). The Resources dictionary that held it
// goes to *holder when given. NULL when absent (no error recorded).
IPObj* ipPageFindResourceEx(IPPage* page, const char* category, const IPName* name, IPDict** holder);
