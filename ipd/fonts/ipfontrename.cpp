// Fresh subset tags: a font whose name clashes with another font of the
// document, or a subset made anew, gets a tag no font of the document carries.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"

#include <cstring>
#include <string>

namespace {

// Whether an entry of the document font list already has the name. Entry
// names are cut to the entry's size, so a longer name compares by its cut.
int nameInDocFontList(const IPDoc* doc, const std::string& name)
{
    if (!doc->docFontList)
        return 0;
    for (int i = 0; i < doc->docFontCount; i++)
        if (std::strncmp(doc->docFontList[i].name, name.c_str(), IP_FONT_LIST_NAME_SIZE - 1) == 0)
            return 1;
    return 0;
}

} // namespace

void ipFontMakeSubsetTag(char* tag)
{
    for (int i = 0; i < 6; i++)
        tag[i] = static_cast<char>('A' + olkRandom32() % 26);
    tag[6] = 0;
}

int ipFontRenameWithNewTag(IPDoc* doc, IPDict* font, IPDict* descriptor, const char* name, int log)
{
    if (!doc || !font || !name)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    const char* plus = std::strchr(name, '+');
    const char* base = plus ? plus + 1 : name;

    std::string candidate;
    char tag[7];
    // 26^6 tags against a list of a few hundred fonts: a clash is rare, and
    // the loop ends once the tags no entry carries come up.
    do {
        ipFontMakeSubsetTag(tag);
        // A name holds at most IP_NAME_MAX bytes: a longer base is cut.
        candidate = std::string(tag) + "+" + std::string(base).substr(0, IP_NAME_MAX - 7);
    } while (nameInDocFontList(doc, candidate));

    if (log) {
        if (!doc->renameLog && !(doc->renameLog = olkBufferCreate()))
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
        IPFontRenameRecord record{};
        record.fontRef = ipDictGetObjRef(font);
        std::strncpy(record.oldName, name, sizeof record.oldName - 1);
        if (olkBufferAppend(doc->renameLog, &record, sizeof record))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        doc->renameCount++;
    }

    IPObj value;
    if (!ipNameIntern(candidate.c_str()))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(candidate.c_str(), &value)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (descriptor && ipDictPut(descriptor, ipNameIntern("FontName"), ipObjSetName(candidate.c_str(), &value)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

const IPFontRenameRecord* ipDocGetRenameLog(const IPDoc* doc, int* count)
{
    int n = doc && doc->renameLog ? doc->renameCount : 0;
    if (count)
        *count = n;
    return n ? static_cast<const IPFontRenameRecord*>(olkBufferGetData(doc->renameLog)) : nullptr;
}
