// Type 3 fonts: a raw font standing for the CharProcs of a font dictionary,
// with a dictionary of its Name and FontMatrix. The glyph procedures are run
// by the renderer; nothing is parsed here.
#include "iprawfont.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"

IPRawFont* ipType3CreateRawFont(IPDoc* doc, IPFont* font, IPDict* charProcs)
{
    if (!doc || !font || !font->dict)
        return nullptr;
    IPObj* name = ipDictGetQuietStr(font->dict, "Name", IPOBJ_NAME);
    IPObj* matrix = ipDictGetQuietStr(font->dict, "FontMatrix", IPOBJ_ARRAY);
    if (!name || !matrix)
        return nullptr;
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    if (ipDictPut(dict, ipNameIntern("FontName"), name) || ipDictPut(dict, ipNameIntern("FontMatrix"), matrix))
        return nullptr;
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TYPE3);
    if (!raw)
        return nullptr;
    raw->filled = 1;
    raw->uniqueID = -1;
    raw->charProcs = charProcs;
    raw->fontDict = dict;
    return raw;
}

IPDict* ipType3GetCharProcs(const IPRawFont* raw)
{
    return raw ? raw->charProcs : nullptr;
}
