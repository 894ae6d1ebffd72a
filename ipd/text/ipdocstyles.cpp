// The text layers' state of a document at open: whether the galley structure
// stored in the file can be trusted, the named styles and the default tabs.
#include "ipdocstyles.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipxref.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The private dictionary "Quarn" of the catalogue, when there is one.
IPDict* privateDict(IPDoc* doc)
{
    IPObj* v = doc && doc->catalog ? ipDictGetQuietStr(doc->catalog, "Quarn", IPOBJ_DICT) : nullptr;
    return v ? v->v.dict : nullptr;
}

IPDict* infoDict(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    if (!xref)
        return nullptr;
    if (xref->info) {
        IPObj* v = ipDocResolveRef(doc, xref->info);
        return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
    }
    return xref->directInfo.type == IPOBJ_DICT ? xref->directInfo.v.dict : nullptr;
}

} // namespace

int ipDocStructureDatesMatch(IPDoc* doc)
{
    IPDict* own = privateDict(doc);
    IPDict* info = own ? infoDict(doc) : nullptr;
    IPObj* a = own ? ipDictGetQuietStr(own, "ModDate", IPOBJ_STRING) : nullptr;
    IPObj* b = info ? ipDictGetQuietStr(info, "ModDate", IPOBJ_STRING) : nullptr;
    if (!a || !b || !a->v.string || !b->v.string)
        return 0;
    // Compared as text: the same bytes, or the same 16-bit text.
    int length = 0;
    IChar* x = ipObjGetStringIChar(a, &length);
    IChar* y = ipObjGetStringIChar(b, &length);
    int equal = 0;
    if (x && y) {
        size_t i = 0;
        while (x[i] && x[i] == y[i])
            i++;
        equal = x[i] == y[i];
    }
    std::free(x);
    std::free(y);
    return equal;
}

void ipDocLoadNamedStyles(IPDoc* doc)
{
    if (!doc)
        return;
    IPDict* own = privateDict(doc);
    IPObj* styles = own ? ipDictGetQuietStr(own, "NamedStyles", IPOBJ_DICT) : nullptr;
    doc->namedStyles = styles ? styles->v.dict : nullptr;
    IPObj* galleys = styles ? ipDictGetQuietStr(styles->v.dict, "Galley", IPOBJ_ARRAY) : nullptr;
    if (!galleys)
        return;
    IPArray* a = galleys->v.array;
    for (int i = 0; i < a->count; i++) {
        IPDict* g = ipObjGetDictResolved(doc, &a->items[i]);
        IPObj* id = g ? ipDictGetQuietStr(g, "ID", IPOBJ_INT) : nullptr;
        // Ids beyond 2^31 - 2 could not be followed by a next id.
        if (id && id->v.i > doc->nextGlyphRunId && id->v.i < INT_MAX)
            doc->nextGlyphRunId = id->v.i;
    }
    // Galley styles are made again from the pages' content as pages are read.
    ipArrayClear(a);
    olkClearError();
}

