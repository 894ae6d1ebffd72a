// Copying values between documents (imports) and deep copies within one
// document.
#include "ipdocmerge.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipstring.h"
#include "ipxref.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// ---------------------------------------------------------------------------
// Imports

const char* typeName(IPDict* dict)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, "Type") : nullptr;
    return e && e->value.type == IPOBJ_NAME && e->value.v.name ? e->value.v.name->text : nullptr;
}

bool isPageDict(IPDict* dict)
{
    const char* type = typeName(dict);
    return type && std::strcmp(type, "Page") == 0;
}

// One import between two documents. References met while a value is copied
// are given their numbers in the target at once (so that cycles and shared
// objects resolve to one copy) and their objects wait in the work list. With
// the source as target, references stay as they are; a deep copy (`whole`)
// also keeps a page's Parent, B and Annots.
struct Importer {
    IPDoc* target;
    IPDoc* source;
    std::deque<std::pair<uint32_t, uint32_t>> work; // (source reference, target reference)
    bool failed = false;
    bool whole = false;

    // The source object of a reference, or NULL; a reference that cannot be
    // followed reads as null and leaves no error behind.
    IPObj* resolve(uint32_t ref)
    {
        OLKErrorState before;
        olkErrorSave(&before);
        IPObj* value = ipDocResolveRef(source, ref);
        olkErrorRestore(&before);
        return value;
    }

    uint32_t mapRef(uint32_t ref)
    {
        if (!ref)
            return 0;
        if (target == source)
            return ref;
        IPObj* value = resolve(ref);
        if (!value)
            return 0;
        // A page of a source that lists its pages comes along only when listed.
        if (source->extractionList && value->type == IPOBJ_DICT && isPageDict(value->v.dict)
            && !ipDocExtractionListHas(source, ref))
            return 0;
        if (uint32_t known = ipXRefMapImport(target, source, ref))
            return known;
        IPObj null;
        ipObjSetNull(&null);
        uint32_t fresh = 0;
        if (!ipDocAddObj(target, &null, &fresh))
            return 0;
        // Recorded before the copy, so that references back to the object
        // (cycles) take the new number.
        if (ipXRefRecordImport(target, fresh, source, ref)) {
            ipXRefDeleteObj(target, fresh);
            ipObjArrayForget(target, fresh);
            return 0;
        }
        work.emplace_back(ref, fresh);
        return fresh;
    }

    IPDict* copyDict(IPDict* dict, int depth)
    {
        IPDict* copy = ipDictCreate(target);
        if (!copy)
            return nullptr;
        bool page = !whole && isPageDict(dict);
        bool keepAnnots = source->extractionList && source->extractionAnnots;
        for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
            if (page) {
                const char* key = e->key->text;
                if (std::strcmp(key, "Parent") == 0 || std::strcmp(key, "B") == 0
                    || (!keepAnnots && std::strcmp(key, "Annots") == 0))
                    continue;
            }
            IPObj v;
            copyValue(&e->value, &v, depth + 1);
            if (v.type == IPOBJ_NULL)
                continue;
            if (ipDictPut(copy, e->key, &v))
                return nullptr;
        }
        return copy;
    }

    IPObj* copyValue(const IPObj* value, IPObj* out, int depth)
    {
        ipObjSetNull(out);
        if (!value)
            return out;
        if (depth > IP_MAX_NESTING) {
            OLK_SET_ERROR(OLK_E_LIMIT, "Objects nested too deeply to copy");
            return out;
        }
        switch (value->type) {
        case IPOBJ_DICT:
            if (value->v.dict)
                if (IPDict* d = copyDict(value->v.dict, depth))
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
            // An executable array becomes a plain one.
            const IPArray* a = value->v.array;
            if (!a)
                break;
            IPArray* c = ipArrayCreateInArena(target, a->count, target->arena);
            if (!c)
                break;
            for (int i = 0; i < a->count; i++)
                copyValue(&a->items[i], &c->items[i], depth + 1);
            ipObjSetArray(c, out);
            break;
        }
        case IPOBJ_REF:
            if (uint32_t ref = mapRef(value->v.ref))
                ipObjSetRef(ref, out);
            break;
        case IPOBJ_STREAM: {
            // The copy reads the source's data through a clone of its chain.
            const IPStream* s = value->v.stream;
            if (!s)
                break;
            IPStream* c = ipStreamCreate(target, target->arena);
            if (!c || ipStreamClone(s, c))
                break;
            IPDict* d = s->dict ? copyDict(s->dict, depth) : nullptr;
            if (s->dict && !d) {
                ipStreamCloseFeed(c);
                break;
            }
            ipStreamSetDict(c, d);
            ipObjSetStream(c, out);
            break;
        }
        case IPOBJ_OPERATOR:
            // Private values describe the source in memory (the page tree's
            // walk marks, links to its structure elements): they stay there.
            if (target == source)
                *out = *value;
            break;
        case IPOBJ_UNKNOWN: break;
        default:
            // Names are per thread, not per document: simple values and marks as they are.
            *out = *value;
            break;
        }
        return out;
    }

    // Copies the objects that wait: each is read from the source, copied and
    // stored under its number in the target.
    void drain()
    {
        while (!work.empty()) {
            auto [from, to] = work.front();
            work.pop_front();
            IPObj* value = resolve(from);
            IPObj copy;
            copyValue(value, &copy, 0);
            if (ipObjArrayStore(target, ipRefNumber(to), ipRefGeneration(to), &copy))
                failed = true;
        }
    }
};

} // namespace

IPObj* ipObjCopyDeep(IPDoc* doc, const IPObj* value, IPObj* out)
{
    if (!out)
        return nullptr;
    ipObjSetNull(out);
    if (!doc || !value)
        return out;
    Importer copier {doc, doc, {}};
    copier.whole = true;
    return copier.copyValue(value, out, 0);
}

IPObj* ipDocImportObj(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out)
{
    if (!out)
        return nullptr;
    ipObjSetNull(out);
    if (!target || !source || !value)
        return out;
    Importer importer {target, source, {}};
    importer.copyValue(value, out, 0);
    importer.drain();
    return out;
}

uint32_t ipDocImportRef(IPDoc* target, IPDoc* source, uint32_t ref)
{
    if (!target || !source || !ref)
        return 0;
    Importer importer {target, source, {}};
    uint32_t result = importer.mapRef(ref);
    importer.drain();
    return result;
}

IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict)
{
    if (!target || !source || !dict)
        return nullptr;
    Importer importer {target, source, {}};
    IPDict* copy = importer.copyDict(dict, 0);
    importer.drain();
    return copy;
}

IPDict* ipDocFindDictByUID(IPDoc* doc, const char* uid)
{
    if (!doc || !uid || !*uid)
        return nullptr;
    uint32_t ref = ipXRefFindByOLUID(doc, uid);
    if (!ref) {
        olkClearError();
        return nullptr;
    }
    IPObj* value = ipDocResolveRef(doc, ref);
    if (!value) {
        OLK_SET_ERROR_RAW(OLK_E_MISMATCH, "Cannot find dict for uid: %s", uid);
        return nullptr;
    }
    if (value->type == IPOBJ_DICT)
        return value->v.dict;
    if (value->type == IPOBJ_STREAM)
        return ipStreamGetDict(value->v.stream);
    OLK_SET_ERROR_RAW(OLK_E_MISMATCH, "Non dict/stream found for uid: %s", uid);
    return nullptr;
}

int ipDocExtractionListHas(const IPDoc* doc, uint32_t ref)
{
    if (!doc || !doc->extractionList || doc->extractionCount <= 0)
        return 0;
    return std::binary_search(doc->extractionList, doc->extractionList + doc->extractionCount, ref) ? 1 : 0;
}
