// The fonts a document keeps from its opening: the edit-control font and the
// document's font lists.
#include "ipfont.h"

#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"

#include <cstdlib>

namespace {

int putName(IPDict* dict, const char* key, const char* value)
{
    IPObj v;
    ipObjSetName(value, &v);
    return ipDictPut(dict, ipNameIntern(key), &v);
}

} // namespace

IPFont* ipDocCreateEditControlFont(IPDoc* doc)
{
    if (!doc || !doc->arena)
        return nullptr;
    auto* font = olkChainNew<IPFont>(doc->arena);
    IPDict* dict = font ? ipDictCreate(doc) : nullptr;
    if (!dict)
        return nullptr;
    if (putName(dict, "Subtype", "Type1") || putName(dict, "BaseFont", "EditControl")
        || putName(dict, "FontName", "Orlec-Unifont"))
        return nullptr;
    font->dict = dict;
    // Fixed metrics: every code one half em wide in a 1000-unit em.
    font->matrixScale = 0.001f;
    font->bbox = {800.0f, 0.0f, -200.0f, 1000.0f}; // top, left, bottom, right
    font->descent = -200.0f;
    font->firstCode = 0;
    for (float& w : font->widths)
        w = 500.0f;
    return font;
}

void ipFontListFree(IPFontListEntry* list, int count)
{
    if (!list)
        return;
    for (int i = 0; i < count; i++)
        std::free(list[i].name);
    std::free(list);
}
