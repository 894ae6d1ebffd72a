// The object table: the loaded indirect objects of a document, each value kept
// in the document's arena, found through an index by object number, and the
// loading of an object on first use (from the file, or out of its object
// stream).
#include "ipobjarray.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/core/olkthreads.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjpriv.h"
#include "ipparsecontext.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The index by number: 2^22 numbers in chunks of 1024, made when a number of
// the chunk is first stored, so a file with a few far-apart numbers costs a
// few chunks.
constexpr int kChunkBits = 10;
constexpr int kChunkSize = 1 << kChunkBits;
constexpr int kChunkCount = (IP_REF_MAX_NUMBER >> kChunkBits) + 1;
constexpr int kFirstCapacity = 64;

IPObjArray* tableOf(IPDoc* doc)
{
    return doc ? doc->objects : nullptr;
}

bool ownedStream(IPDoc* doc, const IPObj* o)
{
    return o && o->type == IPOBJ_STREAM && o->v.stream && o->v.stream->owner == doc;
}

// Closes a dropped stream's chain; a heap record goes too.
void releaseStream(IPDoc* doc, IPObj* o)
{
    if (!ownedStream(doc, o))
        return;
    IPStream* s = o->v.stream;
    ipStreamCloseFeed(s);
    ipStreamFree(s);
}

// The parse context's state around one object load, restored whatever happens,
// so a failed read inside another object's read leaves nothing behind.
struct ContextState {
    IPParseContext* ctx;
    int openObject;
    int openGeneration;
    int operandTop;
    int dictTop;
    int dictLevel;
    int arrayLevel;
    int procDepth;
    int kind;
    OLKChain* arena;

    explicit ContextState(IPParseContext* c)
        : ctx(c), openObject(c->openObject), openGeneration(c->openGeneration), operandTop(c->operandTop),
          dictTop(c->dictTop), dictLevel(c->dictLevel), arrayLevel(c->arrayLevel), procDepth(c->procDepth),
          kind(c->kind), arena(c->currentArena)
    {
    }
    ~ContextState()
    {
        ctx->openObject = openObject;
        ctx->openGeneration = openGeneration;
        if (ctx->operandTop > operandTop)
            ctx->operandTop = operandTop;
        if (ctx->dictTop > dictTop)
            ctx->dictTop = dictTop;
        ctx->dictLevel = dictLevel;
        ctx->arrayLevel = arrayLevel;
        ctx->procDepth = procDepth;
        ctx->kind = static_cast<uint8_t>(kind);
        ctx->currentArena = arena;
    }
};

IPXRefEntry* entryOf(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = doc->xref;
    int i = ipXRefFind(xref, ref);
    return i >= 0 ? &xref->entries[i] : nullptr;
}

// Sets or clears the loading flag of a reference's entry (the table may have
// been re-sorted by a repair in between, so it is looked up each time).
void setLoading(IPDoc* doc, uint32_t ref, int on)
{
    if (IPXRefEntry* e = entryOf(doc, ref))
        e->loading = static_cast<uint8_t>(on);
}

int storeObject(IPParseContext* ctx, IPStream* scanned, bool decryptStrings);

// An object whose endobj is missing (cut, or commented out) ends where the
// reading stopped: at the next cross-reference keyword (xref, trailer,
// startxref) or at the end of the file; the next object's header already ends
// it in the obj operator. Only the values this read pushed above base count,
// so a read nested inside another object's leaves that one's operands alone.
// Nothing stored (the reference stays unfound) when the stack holds no
// "number generation value" of its own.
int endOpenObject(IPParseContext* ctx, int base, IPStream* scanned)
{
    ctx->openObject = 0;
    int count = ipParseContextCount(ctx) - base;
    auto isInt = [&](int depth) { return ipParseContextPeek(ctx, depth)->type == IPOBJ_INT; };
    // "5 0 obj" followed by nothing at all is a null object, as with endobj.
    if (count == 2 && isInt(0) && isInt(1)) {
        IPObj null;
        if (int rc = ipParseContextPush(ctx, ipObjSetNull(&null)))
            return rc;
        count = 3;
    }
    // More than that is a value left unfinished (an array or dictionary still
    // open): nothing of it is stored.
    if (count != 3 || !isInt(1) || !isInt(2))
        return 0;
    return storeObject(ctx, scanned, true);
}

// Reads one object: from its offset in the file, or out of its object stream.
IPObj* loadObject(IPDoc* doc, uint32_t ref)
{
    IPParseContext* ctx = doc->parseContext;
    int64_t offset = ipXRefGetOffset(doc, ref);
    if (offset == IP_XREF_IN_MEMORY)
        return nullptr;
    if (offset != 0 && !doc->fileStream)
        return nullptr;
    ContextState saved(ctx);
    ctx->openObject = 0;
    ctx->kind = IP_PARSE_OBJECTS;
    int rc = 0;
    setLoading(doc, ref, 1);
    if (offset != 0) {
        IPFeed* file = ipStreamGetFeed(doc->fileStream);
        if (ipFeedSeek(file, offset, SEEK_SET) != 0) {
            rc = OLK_ERROR_OR(
                OLK_E_READ_FAILED, "Cannot seek to object %d %d", ipRefNumber(ref), ipRefGeneration(ref));
        } else {
            int base = ipParseContextCount(ctx);
            ctx->currentArena = doc->arena;
            rc = ipParseStream(ctx, doc->fileStream, 0);
            if (!rc && ctx->openObject)
                rc = endOpenObject(ctx, base, doc->fileStream);
        }
    } else {
        int base = ipParseContextCount(ctx);
        int64_t length = 0;
        IPFeed* feed = ipXRefGetStreamObj(ref, doc, &length);
        IPStream* temp = feed ? ipStreamCreate(doc, nullptr) : nullptr;
        if (!temp) {
            ipFeedClose(feed);
            rc = OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Object does not exist [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
        } else {
            ipStreamSetFeed(temp, feed);
            ctx->currentArena = doc->arena;
            rc = ipParseStream(ctx, temp, 0);
            if (!rc) {
                // The data hold the value alone (no endobj): the first value read is the object.
                if (ipParseContextCount(ctx) < base + 3)
                    rc = OLK_SET_ERROR(
                        OLK_E_DOES_NOT_EXIST, "Object does not exist [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
                else
                    ctx->operandTop = base + 2;
            }
            if (!rc)
                rc = ipObjEndObject(ctx, 0);
            ipStreamCloseFeed(temp);
            ipStreamFree(temp);
        }
    }
    setLoading(doc, ref, 0);
    if (rc)
        return nullptr;
    int i = ipObjArrayIndexOf(doc, ref);
    if (i < 0) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Error finding object [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
        return nullptr;
    }
    return doc->objects->entries[i].object;
}

// Every direct string of a value, followed through dictionaries, arrays and a
// stream's dictionary with a stack of its own.
template <typename F> void forEachString(IPObj* value, F&& f)
{
    std::vector<IPObj*> pending {value};
    size_t visited = 0;
    while (!pending.empty() && visited++ < 10000000) {
        IPObj* v = pending.back();
        pending.pop_back();
        switch (v->type) {
        case IPOBJ_STRING:
            if (v->v.string)
                f(v->v.string);
            break;
        case IPOBJ_ARRAY:
            if (IPArray* a = v->v.array)
                for (int i = 0; i < a->count; i++)
                    pending.push_back(&a->items[i]);
            break;
        case IPOBJ_DICT:
        case IPOBJ_STREAM: {
            IPDict* d = v->type == IPOBJ_DICT ? v->v.dict : ipStreamGetDict(v->v.stream);
            for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
                pending.push_back(&e->value);
            break;
        }
        default: break;
        }
    }
}

bool isXRefStream(const IPObj& value)
{
    if (value.type != IPOBJ_STREAM)
        return false;
    IPObj* type = ipDictGetQuietStr(ipStreamGetDict(value.v.stream), "Type", IPOBJ_NAME);
    return type && std::strcmp(type->v.name->text, "XRef") == 0;
}

// Whether the object being ended was read from the document's own file by a
// feed that does not decrypt already (strings of object streams and of stream
// data are decrypted with their stream).
bool readFromFile(IPParseContext* ctx, IPStream* stream)
{
    IPDoc* doc = ctx->doc;
    IPFeed* scanned = ipStreamGetBaseFeed(stream);
    IPFeed* file = ipStreamGetBaseFeed(doc->fileStream);
    return scanned && file && ipFeedEqual(scanned, file) && !ipFileFeedIsDecrypting(scanned);
}

} // namespace

IPObjArray* ipObjArrayCreate()
{
    auto* table = static_cast<IPObjArray*>(olkcalloc(sizeof(IPObjArray), "Named Object Array"));
    if (!table)
        return nullptr;
    table->numberChunks = static_cast<int32_t**>(olkcalloc(sizeof(int32_t*) * kChunkCount, "Named Object Array"));
    if (!table->numberChunks) {
        std::free(table);
        return nullptr;
    }
    return table;
}

void ipObjArrayFree(IPDoc* doc)
{
    IPObjArray* table = tableOf(doc);
    if (!table)
        return;
    OLKProgress* progress = ipGetGlobal() ? ipGetProgress() : nullptr;
    for (int i = 0; i < table->count; i++) {
        if (progress && (i + 1) % 1000 == 0)
            olkProgressMessage(progress, 0, ipGStr("Reclaiming objects %d of %d..."), i + 1, table->count);
        IPObj* o = table->entries[i].object;
        if (ownedStream(doc, o))
            ipStreamCloseFeed(o->v.stream);
    }
    if (progress && table->count >= 1000)
        olkProgressMessage(progress, 0, "%s", "");
    for (int c = 0; c < kChunkCount; c++)
        std::free(table->numberChunks[c]);
    std::free(table->numberChunks);
    std::free(table->entries);
    std::free(table);
    doc->objects = nullptr;
}

int ipDocAddLock(IPDoc* doc, OLKLock* lock)
{
    IPObjArray* table = tableOf(doc);
    if (!table || !lock)
        return 0;
    auto* node = static_cast<IPLockNode*>(olkcalloc(sizeof(IPLockNode), "ipDocAddLock"));
    if (!node)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    node->lock = lock;
    node->next = table->locks;
    table->locks = node;
    return 0;
}

void ipDocFreeLockList(IPLockNode* list)
{
    while (list) {
        IPLockNode* next = list->next;
        olkLockFree(list->lock);
        std::free(list);
        list = next;
    }
}

namespace {

// The slot of a number in the index (index + 1 of its first entry, 0 for
// none); NULL when its chunk does not exist and make is 0, or memory ran out.
int32_t* numberSlot(IPObjArray* table, int number, bool make)
{
    int32_t*& chunk = table->numberChunks[number >> kChunkBits];
    if (!chunk) {
        if (!make)
            return nullptr;
        chunk = static_cast<int32_t*>(olkcalloc(sizeof(int32_t) * kChunkSize, "Named Object Array"));
        if (!chunk)
            return nullptr;
    }
    return &chunk[number & (kChunkSize - 1)];
}

// Room for one more entry: the array doubles when full.
bool reserveEntry(IPObjArray* table)
{
    if (table->count < table->capacity)
        return true;
    if (table->capacity > INT32_MAX / 2) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Named Object Array");
        return false;
    }
    int capacity = table->capacity ? table->capacity * 2 : kFirstCapacity;
    auto* more = static_cast<IPObjArrayEntry*>(
        std::realloc(table->entries, sizeof(IPObjArrayEntry) * static_cast<size_t>(capacity)));
    if (!more) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Named Object Array");
        return false;
    }
    table->entries = more;
    table->capacity = capacity;
    return true;
}

} // namespace

int ipObjArrayFind(IPDoc* doc, int number, int generation, int insert)
{
    IPObjArray* table = tableOf(doc);
    if (!table || number < 0 || number > IP_REF_MAX_NUMBER || generation < 0 || generation > 1023)
        return -1;
    uint32_t ref = ipRefMake(number, generation);
    int32_t* slot = numberSlot(table, number, insert != 0);
    if (!slot)
        return -1;
    // The entries of one number are linked in generation order (at most 1024
    // of them): walk to the reference or to the place it belongs.
    int before = -1; // the entry the new one follows; -1: the slot
    for (int32_t at = *slot; at;) {
        const IPObjArrayEntry& e = table->entries[at - 1];
        if (e.ref == ref)
            return at - 1;
        if (e.ref > ref)
            break;
        before = at - 1;
        at = e.next;
    }
    if (!insert || !reserveEntry(table))
        return -1;
    int32_t& link = before < 0 ? *slot : table->entries[before].next;
    int index = table->count++;
    IPObjArrayEntry& added = table->entries[index];
    added.ref = ref;
    added.mark = 0;
    added.object = nullptr;
    added.next = link;
    link = index + 1;
    return index;
}

int ipObjArrayStore(IPDoc* doc, int number, int generation, const IPObj* value)
{
    IPObjArray* table = tableOf(doc);
    if (!table || !value)
        return olkGetError();
    if (number < 0 || number > IP_REF_MAX_NUMBER || generation < 0 || generation > 1023)
        return OLK_SET_ERROR(OLK_E_RANGE, "Object %d %d out of range", number, generation);
    auto* stored = olkChainNew<IPObj>(doc->arena);
    if (!stored)
        return olkGetError();
    *stored = *value;
    int i = ipObjArrayFind(doc, number, generation, 1);
    if (i < 0)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Named Object Array");
    IPObjArrayEntry& e = table->entries[i];
    // A stream replaced by another value loses its decode chain.
    if (e.object && !(e.object->type == IPOBJ_STREAM && stored->type == IPOBJ_STREAM
                        && e.object->v.stream == stored->v.stream))
        releaseStream(doc, e.object);
    uint32_t ref = ipRefMake(number, generation);
    e.ref = ref;
    e.object = stored;
    e.mark = 0;
    // The value knows its own reference. A unique id that cannot be recorded in
    // the cross-reference does not undo the store.
    switch (stored->type) {
    case IPOBJ_DICT: ipDictSetObjRef(stored->v.dict, ref); break;
    case IPOBJ_STREAM: ipDictSetObjRef(ipStreamGetDict(stored->v.stream), ref); break;
    case IPOBJ_ARRAY:
    case IPOBJ_PROC:
        if (stored->v.array)
            stored->v.array->ownRef = ref;
        break;
    default: break;
    }
    return 0;
}

int ipObjArrayIndexOf(IPDoc* doc, uint32_t ref)
{
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    if (i < 0 || !doc->objects->entries[i].object)
        return -1;
    return i;
}

IPObjArrayEntry* ipObjArrayEntry(IPObjArray* table, int index)
{
    if (!table || index < 0 || index >= table->count)
        return nullptr;
    return table->entries + index;
}

int ipObjArrayNextIndex(const IPObjArray* table, int index)
{
    if (!table || index >= table->count)
        return -1;
    int number = 0;
    if (index >= 0) {
        const IPObjArrayEntry& e = table->entries[index];
        if (e.next)
            return e.next - 1;
        number = ipRefNumber(e.ref) + 1;
    }
    // The next number that has an entry; chunks that were never made are skipped whole.
    for (int c = number >> kChunkBits; c < kChunkCount; c++) {
        const int32_t* chunk = table->numberChunks[c];
        if (!chunk)
            continue;
        for (int k = c == (number >> kChunkBits) ? number & (kChunkSize - 1) : 0; k < kChunkSize; k++)
            if (chunk[k])
                return chunk[k] - 1;
    }
    return -1;
}

void ipObjArrayForget(IPDoc* doc, uint32_t ref)
{
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    if (i >= 0)
        doc->objects->entries[i].object = nullptr;
}

int ipObjArrayDeleteObj(IPDoc* doc, uint32_t ref)
{
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    if (i < 0)
        return -1;
    IPObjArrayEntry& e = doc->objects->entries[i];
    releaseStream(doc, e.object);
    e.object = nullptr;
    return 0;
}

int ipObjArrayIsMarked(IPDoc* doc, uint32_t ref)
{
    if (!tableOf(doc))
        return 0;
    IPXRef* xref = doc->xref;
    int x = ipXRefFind(xref, ref);
    if (x >= 0 && xref->entries[x].mark)
        return 1;
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    return i >= 0 ? doc->objects->entries[i].mark : 0;
}

void ipObjArraySetMark(IPDoc* doc, uint32_t ref, int value)
{
    if (!tableOf(doc))
        return;
    if (value == 0) {
        IPXRef* xref = doc->xref;
        int x = ipXRefFind(xref, ref);
        if (x >= 0 && xref->entries[x].mark != 255)
            xref->entries[x].mark = 0;
    }
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    if (i >= 0)
        doc->objects->entries[i].mark = static_cast<uint8_t>(value);
}

void ipObjArrayClearMarks(IPDoc* doc)
{
    IPObjArray* table = tableOf(doc);
    if (!table)
        return;
    ipXRefClearMarks(doc);
    for (int i = 0; i < table->count; i++)
        table->entries[i].mark = 0;
}

IPObj* ipDocResolveValue(IPDoc* doc, IPObj* value)
{
    for (int i = 0; value && value->type == IPOBJ_REF && i < 32; i++)
        value = ipDocResolveRef(doc, value->v.ref);
    return value && value->type == IPOBJ_REF ? nullptr : value;
}

IPObj* ipDocResolveValueQuiet(IPDoc* doc, IPObj* value)
{
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* resolved = value ? ipDocResolveValue(doc, value) : nullptr;
    olkErrorRestore(&before);
    return resolved;
}

IPObj* ipDocResolveRef(IPDoc* doc, uint32_t ref)
{
    if (!tableOf(doc))
        return nullptr;
    int i = ipObjArrayIndexOf(doc, ref);
    if (i >= 0)
        return doc->objects->entries[i].object;
    IPXRef* xref = doc->xref;
    // While the cross-reference is read nothing can be looked up yet.
    if (!xref || xref->loading || !ipXRefIsInUse(doc, ref))
        return nullptr;
    IPXRefEntry* e = entryOf(doc, ref);
    bool sameGeneration = e->generation == static_cast<uint16_t>(ipRefGeneration(ref));
    if (e->loading) {
        OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Object %d %d is referred to while it is being read", ipRefNumber(ref),
            ipRefGeneration(ref));
        return nullptr;
    }
    if (e->failed && sameGeneration) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Error finding object [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
        return nullptr;
    }
    IPObj* o = loadObject(doc, ref);
    // The cross-reference may point to the wrong place: rebuild it once. Not
    // for a number made in memory (an older generation, deleted and given
    // out again): the file cannot answer for it, and a rebuild would bring
    // back the objects deleted since the open.
    if (!o && e->offset != IP_XREF_IN_MEMORY && !doc->repaired && !xref->repairTried && ipXRefRepair(doc) == 0)
        o = loadObject(doc, ref);
    if (!o && sameGeneration)
        if ((e = entryOf(doc, ref)) && e->inUse)
            e->failed = 1;
    return o;
}

IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref)
{
    if (ref)
        *ref = 0;
    if (!doc || !value)
        return nullptr;
    uint32_t r = ipXRefNewObj(doc);
    if (!r)
        return nullptr;
    if (ipObjArrayStore(doc, ipRefNumber(r), ipRefGeneration(r), value))
        return nullptr;
    if (ref)
        *ref = r;
    int i = ipObjArrayIndexOf(doc, r);
    return i >= 0 ? doc->objects->entries[i].object : nullptr;
}

int ipObjEndObject(IPParseContext* ctx, int decryptStrings)
{
    int open = ctx->openObject;
    ctx->openObject = 0;
    int count = ipParseContextCount(ctx);
    // An object without a value ("5 0 obj endobj") is null.
    if (count == 2 && open && ipParseContextPeek(ctx, 0)->type == IPOBJ_INT
        && ipParseContextPeek(ctx, 1)->type == IPOBJ_INT) {
        IPObj null;
        ipParseContextPush(ctx, ipObjSetNull(&null));
        count = 3;
    }
    if (count < 3) {
        ipParseContextClearOperands(ctx);
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "endobj");
    }
    return storeObject(ctx, ipParseContextCurrentStream(ctx), decryptStrings != 0);
}

namespace {

// Pops value, generation and number (at least three operands are there) and
// stores the value; the strings of an object scanned from the file are
// decrypted when asked.
int storeObject(IPParseContext* ctx, IPStream* scanned, bool decryptStrings)
{
    IPObj value = *ipParseContextPop(ctx);
    IPObj generation = *ipParseContextPop(ctx);
    IPObj number = *ipParseContextPop(ctx);
    if (number.type != IPOBJ_INT || generation.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid parameter for 'endobj'");
    int n = number.v.i;
    int g = generation.v.i;
    if (n < 0 || n > IP_REF_MAX_NUMBER || g < 0 || g > 1023)
        return OLK_SET_ERROR(OLK_E_RANGE, "Object number out of range [%d %d]", n, g);
    IPDoc* doc = ctx->doc;
    uint32_t ref = ipRefMake(n, g);
    // The Encrypt dictionary and cross-reference streams are never encrypted.
    bool encrypted = doc && doc->security.encryptOn && !(doc->xref && doc->xref->encrypt == ref)
        && !isXRefStream(value);
    if (encrypted && decryptStrings && readFromFile(ctx, scanned)
        && doc->security.cryptFilters[IP_CF_STRF].method != IP_CRYPT_NONE)
        forEachString(&value, [&](IPString* s) { ipDecryptString(doc, s, n, g); });
    if (int rc = ipObjArrayStore(doc, n, g, &value))
        return rc;
    if (encrypted && value.type == IPOBJ_STREAM)
        ipStreamSetDecryption(doc, value.v.stream, n, g);
    ctx->lastStored = ref;
    return 0;
}

} // namespace
