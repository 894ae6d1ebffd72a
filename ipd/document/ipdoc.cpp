// The in-memory PDF document: creation of a document without a source file and
// its release.
#include "ipdoc.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "global/utils.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipxref.h"

#include <cstdlib>

IPDoc* ipDocCreateEmpty()
{
    auto* doc = static_cast<IPDoc*>(olkcalloc(sizeof(IPDoc), "IPDoc"));
    if (!doc)
        return nullptr;
    olkRandomLetters(doc->docId, sizeof doc->docId);
    doc->arena = olkChainCreate(0xC000);
    if (doc->arena)
        doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
    if (doc->parseContext)
        doc->objects = ipObjArrayCreate();
    if (doc->objects)
        doc->xref = ipXRefCreate(doc);
    if (!doc->xref) {
        ipDocFree(doc);
        return nullptr;
    }
    return doc;
}

void ipDocFree(IPDoc* doc)
{
    if (!doc)
        return;
    ipObjArrayFree(doc);
    ipParseContextFree(doc->parseContext);
    olkChainFree(doc->arena);
    std::free(doc);
}

OLKChain* ipDocGetArena(const IPDoc* doc)
{
    return doc ? doc->arena : nullptr;
}

IPParseContext* ipDocGetParseContext(const IPDoc* doc)
{
    return doc ? doc->parseContext : nullptr;
}
