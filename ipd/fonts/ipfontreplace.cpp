// The document's font replacement table, read for the text layer.
#include "ipfontreplace.h"

#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfontlist.h"
#include "ipnametree.h"

#include <cstdio>
#include <cstring>

namespace {

// A PDF name holds at most 255 bytes: a longer font name has no entry.
constexpr size_t kNameMax = 255;

const char* entryTarget(IPDict* table, const char* key)
{
    IPDictEntry* entry = ipDictFindEntryStr(table, key);
    return ipReplaceFontsValueName(entry ? ipDictEntryGetValue(entry) : nullptr);
}

} // namespace

// Accepts a name, or an array whose first element is a name. Null, an empty array and other types
// give null, so entryTarget can pass on a missing entry unchecked.
const char* ipReplaceFontsValueName(IPObj* value)
{
    if (!value)
        return nullptr;
    if (ipObjGetType(value) == IPOBJ_ARRAY) {
        IPArray* array = ipObjGetArray(value);
        value = array && ipArrayGetCount(array) > 0 ? ipArrayGet(array, 0) : nullptr;
    }
    if (!value || ipObjGetType(value) != IPOBJ_NAME)
        return nullptr;
    return ipNameGetStr(ipObjGetName(value));
}

IPDict* ipReplaceFontsTable(IPDoc* doc)
{
    IPDict* priv = doc ? ipDocLookupPrivateDict(doc) : nullptr;
    IPDictEntry* entry = priv ? ipDictFindEntryStr(priv, "ReplaceFonts") : nullptr;
    IPObj* value = entry ? ipDictEntryGetValue(entry) : nullptr;
    if (!value)
        return nullptr;
    return ipObjGetDictResolved(doc, value);
}

// Follows the table from name to name and returns the last target found, or null when the first
// lookup fails. With A mapped to B and B to C, A gives C. If given, shortName must hold 512 bytes;
// it receives the key of the result, or stays empty.
const char* ipReplaceFontsMap(IPDoc* doc, const char* fontName, char* shortName)
{
    if (shortName)
        shortName[0] = 0;
    if (!fontName || !fontName[0] || std::strlen(fontName) > kNameMax)
        return nullptr;
    IPDict* table = ipReplaceFontsTable(doc);
    if (!table)
        return nullptr;
    char key[512];
    // Lookups use the reduced family key with PS and MT marks kept (psmt is 0), so the table's
    // keys must be in that form.
    ipFontNameGetFamilyName(nullptr, key, fontName, nullptr, 0);
    const char* result = nullptr;
    // The step limit ends the walk when entries form a loop, such as A to B and B to A.
    for (int step = 0; step < IP_REPLACE_FONTS_MAX_STEPS; step++) {
        const char* next = entryTarget(table, key);
        // A missing or overlong target ends the walk but keeps the result of the steps before it.
        if (!next || std::strlen(next) > kNameMax)
            break;
        result = next;
        ipFontNameGetFamilyName(nullptr, key, next, nullptr, 0);
        if (shortName)
            std::snprintf(shortName, 512, "%s", key);
    }
    return result;
}

int ipReplaceFontsSubstituteAll(IPDoc* doc)
{
    IPDict* table = ipReplaceFontsTable(doc);
    IPDictEntry* entry = table ? ipDictFindEntryStr(table, "SubstituteAllChars") : nullptr;
    IPObj* value = entry ? ipDictEntryGetValue(entry) : nullptr;
    return value && ipObjGetType(value) == IPOBJ_BOOL ? 1 : 0;
}
