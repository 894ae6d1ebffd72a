// Resource dictionaries by category and name.
#include "ipresdict.h"

#include "global/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipsettings.h"
#include "ipxref.h"

#include <cstring>

namespace {

IPObj* resolved(IPDoc* doc, IPObj* v)
{
    if (v && v->type == IPOBJ_REF) {
        v = ipDocResolveRef(doc, v->v.ref);
        if (!v)
            olkClearError();
    }
    return v;
}

IPDict* categoryOf(IPDict* resources, const char* category)
{
    IPName* key = resources && category ? ipNameLookup(category) : nullptr;
    IPDictEntry* e = key ? ipDictFindEntry(resources, key) : nullptr;
    IPObj* v = e ? resolved(resources->owner, &e->value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

} // namespace

IPName* ipResDictFindObjName(IPDict* resources, const char* category, const IPObj* value)
{
    IPDict* dict = categoryOf(resources, category);
    if (!dict || !value)
        return nullptr;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e))
        if (ipObjEqual(&e->value, value))
            return e->key;
    return nullptr;
}

IPObj* ipResDictGet(IPDict* resources, const char* category, const IPName* name)
{
    IPDict* dict = categoryOf(resources, category);
    IPDictEntry* e = dict && name ? ipDictFindEntry(dict, name) : nullptr;
    IPObj* v = e ? resolved(dict->owner, &e->value) : nullptr;
    if (!v || v->type == IPOBJ_NULL) {
        OLK_SET_ERROR(15, "No such %s '%s' in resource", category ? category : "", ipNameGetStr(name));
        return nullptr;
    }
    return v;
}

int ipResDictStore(IPDict* resources, const IPName* name, const IPObj* value, const char* category)
{
    if (!resources || !name || !value || !category)
        return OLK_SET_ERROR(24, "Invalid resource");
    IPDoc* doc = resources->owner;
    if (value->type == IPOBJ_REF && ipGetCleanUpOnSave() && ipXRefGetMark(doc, value->v.ref))
        return 0;
    IPDict* dict = categoryOf(resources, category);
    if (!dict) {
        dict = ipDictCreateIndirect(doc);
        if (!dict)
            return olkGetError();
        IPObj ref;
        if (int rc = ipDictPut(resources, ipNameIntern(category), ipObjSetRef(ipDictGetObjRef(dict), &ref)))
            return rc;
    }
    return ipDictPut(dict, name, value);
}
