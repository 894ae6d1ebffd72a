// The text layers' entries of the private dictionary, stored at save.
#include "ipstylestore.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipxref.h"

// Puts the named styles and the next glyph run number into the private dictionary, unless the
// document is saved as final. The "Galley" entry is retyped as an operator but its pointer stays
// in place, so ipDocRestoreNamedStyles must run after the save to make it an array again.
int ipDocSaveNamedStyles(IPDoc* doc)
{
    if (!doc || ipGetSaveAsFinal())
        return 0;
    IPDict* own = ipDocGetPrivateDict(doc);
    if (!own)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    IPObj value;
    if (doc->namedStyles) {
        // The galleys' style array is made anew from the pages; the old one is not written.
        if (IPDictEntry* galley = ipDictFindEntryStr(doc->namedStyles, "Galley"); galley && galley->value.type == IPOBJ_ARRAY)
            galley->value.type = IPOBJ_OPERATOR;
        if (int rc = ipDictPut(own, ipNameIntern("NamedStyles"), ipObjSetDict(doc->namedStyles, &value)))
            return rc;
    }
    return ipDictPut(own, ipNameIntern("MaxGID"), ipObjSetInt(doc->nextGlyphRunId, &value));
}

void ipDocRestoreNamedStyles(IPDoc* doc)
{
    IPDictEntry* galley = doc ? ipDictFindEntryStr(doc->namedStyles, "Galley") : nullptr;
    // An entry with no pointer is left alone, since there is no array to bring back.
    if (galley && galley->value.type == IPOBJ_OPERATOR && galley->value.v.ptr)
        galley->value.type = IPOBJ_ARRAY;
}

// Copies "ModDate" from the info dictionary into the private one. With the setting off it removes
// an earlier stamp instead, so that no old date stays behind. A missing date, or one that is not a
// string, changes nothing.
int ipDocStampStructureDate(IPDoc* doc)
{
    if (!doc)
        return 0;
    if (ipGetAddQuarnInfo() == 0) {
        if (IPDict* own = ipDocLookupPrivateDict(doc))
            if (IPName* key = ipNameLookup("ModDate"))
                ipDictDelete(own, key);
        return 0;
    }
    IPDict* info = szGetInfoDict(doc);
    IPDictEntry* date = ipDictFindEntryStr(info, "ModDate");
    if (!date || date->value.type != IPOBJ_STRING)
        return 0;
    IPDict* own = ipDocGetPrivateDict(doc);
    if (!own)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    return ipDictPut(own, ipNameIntern("ModDate"), &date->value);
}
