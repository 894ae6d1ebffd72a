// Copying values between documents (and into a document from its pages).
#include "ipdocmerge.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipstring.h"

namespace {

// Direct values nest at most this deep in a copy; deeper parts copy as null.
constexpr int kMaxDepth = 512;

IPObj* importValue(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out, int depth);

IPDict* importDict(IPDoc* target, IPDoc* source, IPDict* dict, int depth)
{
    IPDict* copy = ipDictCreate(target);
    if (!copy)
        return nullptr;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
        IPObj v;
        importValue(target, source, &e->value, &v, depth + 1);
        if (v.type == IPOBJ_NULL)
            continue;
        if (ipDictPut(copy, e->key, &v))
            return nullptr;
    }
    return copy;
}

IPObj* importValue(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out, int depth)
{
    ipObjSetNull(out);
    if (!value || !target)
        return out;
    if (depth > kMaxDepth) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Objects nested too deeply to copy");
        return out;
    }
    switch (value->type) {
    case IPOBJ_DICT:
        if (value->v.dict)
            if (IPDict* d = importDict(target, source, value->v.dict, depth))
                ipObjSetDict(d, out);
        break;
    case IPOBJ_STRING:
        if (const IPString* s = value->v.string)
            if (IPString* c = ipStringCreate(target->arena, s->data(), s->length)) {
                c->hex = s->hex;
                ipObjSetString(c, out);
            }
        break;
    case IPOBJ_ARRAY:
    case IPOBJ_PROC: {
        const IPArray* a = value->v.array;
        if (!a)
            break;
        IPArray* c = ipArrayCreateInArena(target, a->count, target->arena);
        if (!c)
            break;
        for (int i = 0; i < a->count; i++)
            importValue(target, source, &a->items[i], &c->items[i], depth + 1);
        ipObjSetArray(c, out);
        break;
    }
    case IPOBJ_STREAM: {
        const IPStream* s = value->v.stream;
        if (!s)
            break;
        IPStream* c = ipStreamCreate(target, target->arena);
        if (!c || ipStreamClone(s, c))
            break;
        IPDict* d = s->dict ? importDict(target, source, s->dict, depth) : nullptr;
        if (s->dict && !d) {
            ipStreamCloseFeed(c);
            break;
        }
        ipStreamSetDict(c, d);
        ipObjSetStream(c, out);
        break;
    }
    case IPOBJ_UNKNOWN: break;
    default:
        // Simple values, references, marks and private operator values as they are.
        *out = *value;
        break;
    }
    return out;
}

} // namespace

IPObj* ipDocImportObj(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out)
{
    if (!out)
        return nullptr;
    return importValue(target, source, value, out, 0);
}

IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict)
{
    if (!target || !dict)
        return nullptr;
    return importDict(target, source, dict, 0);
}
