// Form XObjects written back: a form whose objects changed gets a new content
// stream written from its children (which are in page coordinates), with the
// group's box as BBox and an identity Matrix, and is placed with an identity
// matrix in its place.
#include "ipcontentwritepriv.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipresdict.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// Filter parameters of the old data do not describe the new deflated data.
bool droppedKey(const char* key)
{
    static const char* const kDropped[] = {
        "Filter", "Length", "DecodeParms", "DP", "F", "FFilter", "FDecodeParms", "DL"};
    for (const char* k : kDropped)
        if (std::strcmp(key, k) == 0)
            return true;
    return false;
}

int putRealArray(IPDoc* doc, IPDict* dict, const char* key, const float* values, int n)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < n; i++) {
        float x = std::isfinite(values[i]) ? values[i] : 0;
        if (x == static_cast<float>(static_cast<int>(x)) && std::fabs(x) < 1e9f)
            ipObjSetInt(static_cast<int>(x), &v);
        else
            ipObjSetReal(x, &v);
        if (int rc = ipArrayAppend(array, &v))
            return rc;
    }
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

} // namespace

int ipFormModifyStream(IPContentWriter* w, IPVisForm* group)
{
    IPPage* page = w->page;
    IPDoc* doc = page->doc;
    if (!group->form)
        return 0;
    if (w->shared->formDepth >= IP_WRITER_FORM_MAX)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Forms nested too deep to rewrite");
    IPDict* oldDict = ipStreamGetDict(group->form);
    w->shared->formDepth++;
    int64_t plain = 0;
    IPStream* stream = nullptr;
    int rc = ipwWriteContentFile(page, w->shared, group->firstChild, nullptr, nullptr, oldDict, group, &stream, &plain);
    w->shared->formDepth--;
    if (rc)
        return rc;
    if (!stream) {
        // An empty content file: a form with no content.
        stream = ipStreamCreate(doc, doc->arena);
        IPDict* d = stream ? ipDictCreate(doc) : nullptr;
        IPObj value;
        uint32_t ref = 0;
        if (!d)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipStreamSetDict(stream, d);
        ipDictPut(d, ipNameIntern("Length"), ipObjSetInt(0, &value));
        if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPDict* dict = ipStreamGetDict(stream);
    for (IPDictEntry* e = oldDict ? ipDictFirstEntry(oldDict) : nullptr; e; e = ipDictNextEntry(e)) {
        if (e->value.type == IPOBJ_OPERATOR || droppedKey(ipNameGetStr(e->key)))
            continue;
        if (int put = ipDictPut(dict, e->key, &e->value))
            return put;
    }
    const OLKRect& r = group->bbox;
    float box[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
        std::max(r.bottom, r.top)};
    if (int put = putRealArray(doc, dict, "BBox", box, 4))
        return put;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    if (int put = putRealArray(doc, dict, "Matrix", identity, 6))
        return put;
    group->form = stream;
    group->formRef = ipStreamGetObjRef(stream);
    group->matrix = IPMatrix {1, 0, 0, 1, 0, 0};
    if (IPDict* resources = ipDictGetQuietDict(dict, "Resources"))
        if (int flush = ipResDictFlushTmpRes(resources))
            return flush;
    olkClearError();
    return 0;
}
