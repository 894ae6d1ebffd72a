// The document record's flags and plain accessors, and a page's edited flag.
// Every layer of the library reads them, so they sit at the bottom with the
// object table; opening, loading pages and freeing the records belong to the
// document layer above.
#include "ipdoc.h"

#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipselect.h"

// ---------------------------------------------------------------------------
// Modified flag

void ipDocSetModified(IPDoc* doc)
{
    if (!doc || doc->modificationSuspended)
        return;
    doc->modified = 1;
    if (doc->selection)
        doc->selection->changeCount++;
}

int ipDocIsModified(const IPDoc* doc)
{
    return doc ? doc->modified : 0;
}

void ipDocSetModifiedSuspended(IPDoc* doc, int value)
{
    if (doc)
        doc->modificationSuspended = value;
}

int ipDocIsModifiedSuspended(const IPDoc* doc)
{
    return doc ? doc->modificationSuspended : 0;
}

void ipDocClearModified(IPDoc* doc)
{
    if (doc)
        doc->modified = 0;
}

// ---------------------------------------------------------------------------
// Accessors

const char* ipDocGetPath(const IPDoc* doc)
{
    if (!doc)
        return nullptr;
    return doc->path ? doc->path : "";
}

float ipDocGetVersion(const IPDoc* doc)
{
    return doc ? doc->version : 0.0f;
}

IPDict* ipDocGetCatalog(const IPDoc* doc)
{
    return doc ? doc->catalog : nullptr;
}

int32_t ipDocGetPermissions(const IPDoc* doc)
{
    return doc ? doc->saveSecurity.P : 0;
}

IPSelect* ipDocGetSelection(const IPDoc* doc)
{
    return doc ? doc->selection : nullptr;
}

IPStructTree* ipDocGetStructTree(const IPDoc* doc)
{
    return doc ? doc->structTree : nullptr;
}

int ipDocIsRepaired(const IPDoc* doc)
{
    return doc ? doc->repaired : 0;
}

OLKChain* ipDocGetArena(const IPDoc* doc)
{
    return doc ? doc->arena : nullptr;
}

IPParseContext* ipDocGetParseContext(const IPDoc* doc)
{
    return doc ? doc->parseContext : nullptr;
}

void ipDocResetParseContext(IPDoc* doc)
{
    if (doc)
        ipParseContextResetStacks(doc->parseContext);
}

// ---------------------------------------------------------------------------
// Edited pages

void ipPageSetEdited(IPPage* page)
{
    if (!page || (page->doc && page->doc->modificationSuspended))
        return;
    page->editCount++;
    ipDocSetModified(page->doc);
}

int ipPageIsEdited(const IPPage* page)
{
    return page ? page->editCount : 0;
}

void ipPageClearEdited(IPPage* page)
{
    if (page)
        page->editCount = 0;
}
