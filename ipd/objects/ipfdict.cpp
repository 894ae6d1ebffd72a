// PDF dictionaries: entries in an ordered tree keyed by the key atom's text,
// the cross-arena copy rule, the private unique id OLUID, traversal, and the
// dictionary operators of the interpreter.
#include "ipfdict.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olksink.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ipobjpriv.h"
#include "ipparsecontext.h"
#include "ipserialise.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Number of characters in a generated id, without the terminator. Buffers that receive one need
// kOLUIDLength + 1 bytes, which is 20.
constexpr int kOLUIDLength = 19;
// Fixed id that ipDictSetMissingFontOLUID stores. Its length is taken from the array itself, not
// from kOLUIDLength, because the two differ.
const char kMissingFontOLUID[] = "CufqzryGttdOpomkch";

// Orders entries by the bytes of their key text, so "A" sorts before "B" and both before "a". Only
// the key is read, which lets ipDictFindEntry search with a probe that has nothing else filled in.
int compareEntries(const OLKTreeNode* stored, const OLKTreeNode* key)
{
    const IPName* a = reinterpret_cast<const IPDictEntry*>(stored)->key;
    const IPName* b = reinterpret_cast<const IPDictEntry*>(key)->key;
    // One atom per text: the same atom is the same key.
    return a == b ? 0 : std::strcmp(a->text, b->text);
}

// The OLUID entry of an indirect dictionary.
IPDictEntry* oluidEntry(const IPDict* dict)
{
    // A dictionary without an object reference of its own reports no id here, even if it holds an
    // OLUID key. The readers of the id and its withdrawal in ipDictPut go through this test.
    if (!dict || !dict->ownRef)
        return nullptr;
    return ipDictFindEntryStr(dict, "OLUID");
}

int missingKey(const char* text)
{
    return OLK_SET_ERROR_RAW(OLK_E_MISSING_KEY, "/%s Missing from dictionary", text);
}

} // namespace

// The tree hands out OLKTreeNode pointers that are cast straight to IPDictEntry. The cast needs
// the node at offset 0, so moving the field has to fail the build.
static_assert(offsetof(IPDictEntry, node) == 0, "the tree links come first");

// ---------------------------------------------------------------------------
// Creation

IPDict* ipDictCreateInArena(IPDoc* doc, OLKChain* arena)
{
    if (!doc) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document for dictionary");
        return nullptr;
    }
    if (!arena)
        arena = doc->arena;
    auto* dict = olkChainNew<IPDict>(arena);
    if (!dict)
        return nullptr;
    dict->owner = doc;
    dict->arena = arena;
    olkTreeInit(&dict->entries, compareEntries);
    return dict;
}

IPDict* ipDictCreate(IPDoc* doc)
{
    return ipDictCreateInArena(doc, doc ? doc->arena : nullptr);
}

// Gives an existing dictionary an object number of its own and stores it under that number. A zero
// from ipXRefNewObj means no number was obtained. The same pointer comes back on success, null on
// failure.
IPDict* ipDictMakeIndirect(IPDoc* doc, IPDict* dict)
{
    if (!doc || !dict) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Invalid dictionary");
        return nullptr;
    }
    uint32_t ref = ipXRefNewObj(doc);
    if (!ref)
        return nullptr;
    IPObj value;
    ipObjSetDict(dict, &value);
    if (ipObjArrayStore(doc, ipRefNumber(ref), ipRefGeneration(ref), &value))
        return nullptr;
    return dict;
}

IPDict* ipDictCreateIndirect(IPDoc* doc)
{
    IPDict* dict = ipDictCreate(doc);
    return dict ? ipDictMakeIndirect(doc, dict) : nullptr;
}

// The copy lives in the same arena as the source and starts without its id, since
// ipDictCopyEntries leaves OLUID out. If an entry cannot be stored the result is null, and the
// half-filled copy stays behind in the arena.
IPDict* ipDictCopy(IPDict* dict)
{
    if (!dict)
        return nullptr;
    IPDict* copy = ipDictCreateInArena(dict->owner, dict->arena);
    if (!copy)
        return nullptr;
    return ipDictCopyEntries(copy, dict) ? nullptr : copy;
}

// Merges src into dest: keys present in both take the value from src, other keys of dest stay.
// After an error dest keeps what was stored up to that point. A null dictionary on either side
// counts as nothing to copy.
int ipDictCopyEntries(IPDict* dest, IPDict* src)
{
    if (!dest || !src)
        return 0;
    for (IPDictEntry* e = ipDictFirstEntry(src); e; e = ipDictNextEntry(e)) {
        // The id belongs to one dictionary only, so it must not travel with the entries.
        if (std::strcmp(e->key->text, "OLUID") == 0)
            continue;
        if (int rc = ipDictPut(dest, e->key, &e->value))
            return rc;
    }
    return 0;
}

// Reads the array as alternating names and values. With [/A 1 /B 2] n is 4 and the pairs start at
// 0 and 2; [/A 1 /B] has n 3 and is refused before anything is created. A repeated name keeps its
// last value, because ipDictPut overwrites.
IPDict* ipDictFromArray(IPDoc* doc, IPArray* array)
{
    int n = ipArrayGetCount(array);
    if (n % 2) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert array to dict");
        return nullptr;
    }
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    for (int i = 0; i + 1 < n; i += 2) {
        const IPObj& key = array->items[i];
        if (key.type != IPOBJ_NAME || !key.v.name) {
            OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert array to dict");
            return nullptr;
        }
        if (ipDictPut(dict, key.v.name, &array->items[i + 1]))
            return nullptr;
    }
    return dict;
}

// ---------------------------------------------------------------------------
// Lookup

IPDictEntry* ipDictFindEntry(const IPDict* dict, const IPName* key)
{
    if (!dict || !key)
        return nullptr;
    IPDictEntry probe;
    probe.key = const_cast<IPName*>(key);
    return reinterpret_cast<IPDictEntry*>(olkTreeLookup(&probe.node, &dict->entries));
}

IPDictEntry* ipDictFindEntryStr(const IPDict* dict, const char* key)
{
    // Uses ipNameLookup instead of ipNameIntern; when it yields no atom the answer is null without
    // a search of the tree.
    IPName* atom = dict && key ? ipNameLookup(key) : nullptr;
    return atom ? ipDictFindEntry(dict, atom) : nullptr;
}

IPObj* ipDictEntryGetValue(IPDictEntry* entry)
{
    return entry ? &entry->value : nullptr;
}

const char* ipDictEntryGetKey(const IPDictEntry* entry)
{
    return entry ? entry->key->text : nullptr;
}

IPName* ipDictEntryGetName(const IPDictEntry* entry)
{
    return entry ? entry->key : nullptr;
}

// Start of a traversal in key order, continued with ipDictNextEntry until that gives null. An
// empty or null dictionary gives null at once.
IPDictEntry* ipDictFirstEntry(const IPDict* dict)
{
    return dict ? reinterpret_cast<IPDictEntry*>(dict->entries.first) : nullptr;
}

IPDictEntry* ipDictNextEntry(const IPDictEntry* entry)
{
    return entry ? reinterpret_cast<IPDictEntry*>(olkTreeNext(&entry->node)) : nullptr;
}

int ipDictGetCount(const IPDict* dict)
{
    return dict ? dict->count : 0;
}

// Strict lookup: an absent key records OLK_E_MISSING_KEY. A reference is followed unless the
// caller asks for IPOBJ_REF itself, and the type is tested on the resolved value. A wrong type
// gives null with no error recorded here, and -1 is not a wildcard as it is in ipDictGetQuiet.
IPObj* ipDictGetTyped(IPDict* dict, const IPName* key, int type)
{
    if (!dict || !key)
        return nullptr;
    IPDictEntry* e = ipDictFindEntry(dict, key);
    if (!e) {
        missingKey(key->text);
        return nullptr;
    }
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF && type != IPOBJ_REF) {
        v = ipDocResolveRef(dict->owner, v->v.ref);
        if (!v)
            return nullptr;
    }
    return v->type == type ? v : nullptr;
}

IPObj* ipDictGet(IPDict* dict, const char* key, int type)
{
    if (!dict)
        return nullptr;
    // ipDictGetTyped puts the atom's text in its error message, so the key is interned here rather
    // than only looked up.
    return ipDictGetTyped(dict, ipNameIntern(key), type);
}

// Lookup for optional keys: absent, unresolvable and wrongly typed values all read as null. A type
// of -1 accepts whatever is found, after following a reference; only IPOBJ_REF returns the
// reference itself.
IPObj* ipDictGetQuiet(IPDict* dict, const IPName* key, int type)
{
    IPDictEntry* e = dict && key ? ipDictFindEntry(dict, key) : nullptr;
    if (!e)
        return nullptr;
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF && type != IPOBJ_REF) {
        // A reference that cannot be followed reads as an absent key: what
        // the failed load recorded goes, an earlier error stays.
        OLKErrorState before;
        int earlier = olkGetError();
        // The state is saved only when an error was already pending. The two cases after the
        // resolve depend on this: with an earlier error it is put back, without one the thread's
        // error is cleared.
        if (earlier)
            olkErrorSave(&before);
        v = ipDocResolveValue(dict->owner, v);
        if (!v && earlier)
            olkErrorRestore(&before);
        else if (!v)
            olkClearError();
    }
    if (!v || (type != -1 && v->type != type))
        return nullptr;
    return v;
}

IPObj* ipDictGetQuietStr(IPDict* dict, const char* key, int type)
{
    IPName* atom = dict && key ? ipNameLookup(key) : nullptr;
    return atom ? ipDictGetQuiet(dict, atom, type) : nullptr;
}

IPDict* ipDictGetQuietDict(IPDict* dict, const char* key)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_DICT);
    return v ? v->v.dict : nullptr;
}

IPArray* ipDictGetQuietArray(IPDict* dict, const char* key)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_ARRAY);
    return v ? v->v.array : nullptr;
}

// Accepts an integer or a real, directly or through a reference, and leaves it to the caller to
// tell them apart. Unlike ipDictGetTyped it records OLK_E_TYPE_CHECK when the value is of another
// type.
IPObj* ipDictGetNumber(IPDict* dict, const char* key)
{
    if (!dict)
        return nullptr;
    IPName* atom = ipNameIntern(key);
    if (!atom)
        return nullptr;
    IPDictEntry* e = ipDictFindEntry(dict, atom);
    if (!e) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", key);
        return nullptr;
    }
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF) {
        v = ipDocResolveRef(dict->owner, v->v.ref);
        if (!v)
            return nullptr;
    }
    if (v->type != IPOBJ_INT && v->type != IPOBJ_REAL) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "/%s", key);
        return nullptr;
    }
    return v;
}

// Has two different empty results. A value that is neither dictionary nor stream, or a stream with
// no dictionary, gives the null object; a container without the key gives a null pointer and an
// error. Callers have to test the pointer before they read the type.
IPObj* ipObjGetKey(const IPObj* value, const IPName* key)
{
    IPDict* dict = nullptr;
    if (value && value->type == IPOBJ_DICT)
        dict = value->v.dict;
    else if (value && value->type == IPOBJ_STREAM)
        dict = ipStreamGetDict(value->v.stream);
    else
        return ipObjGetNull();
    if (!dict)
        return ipObjGetNull();
    IPDictEntry* e = ipDictFindEntry(dict, key);
    if (!e) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s missing from dictionary", ipNameGetStr(key));
        return nullptr;
    }
    if (e->value.type == IPOBJ_REF)
        return ipDocResolveRef(dict->owner, e->value.v.ref);
    return &e->value;
}

IPObj* ipObjDictGetString(const IPObj* value, const char* key)
{
    if (!value || value->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a dictionary");
        return nullptr;
    }
    return ipDictGet(value->v.dict, key, IPOBJ_STRING);
}

// Returns the length in bytes without the terminator, or -1. A usable buffer is emptied first, so
// after a failed lookup or conversion it holds an empty string and not old content.
int ipDictGetUTF8(IPDict* dict, const char* key, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return -1;
    buffer[0] = 0;
    IPObj* v = ipDictGet(dict, key, IPOBJ_STRING);
    if (!v)
        return -1;
    IChar* text = ipString2ichar(v->v.string);
    if (!text)
        return -1;
    istrtoUTF8(buffer, size, text);
    // The converted text is a separate heap block that this function has to release; the caller
    // gets only the bytes in its own buffer.
    std::free(text);
    return static_cast<int>(std::strlen(buffer));
}

IPDoc* ipDictGetDoc(const IPDict* dict)
{
    if (!dict)
        return nullptr;
    if (!dict->owner)
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Badly formed dictionary");
    return dict->owner;
}

// Zero stands for a dictionary that has no object reference of its own.
uint32_t ipDictGetObjRef(const IPDict* dict)
{
    return dict ? dict->ownRef : 0;
}

// ---------------------------------------------------------------------------
// Change

int ipDictPut(IPDict* dict, const IPName* key, const IPObj* value)
{
    if (!dict || !value)
        return 0;
    if (!key)
        return OLK_ERROR_OR(OLK_E_INVALID_ARGUMENT, "Missing dictionary key");
    // The value to store comes first, so that a failed copy changes nothing.
    IPObj stored;
    if (int rc = ipObjPrepareStore(dict->owner, dict->arena, value, &stored))
        return rc;
    IPDictEntry* e = ipDictFindEntry(dict, key);
    if (!e) {
        e = olkChainNew<IPDictEntry>(dict->arena);
        if (!e)
            return olkGetError();
        e->key = const_cast<IPName*>(key);
        // The key has to be set before the insert, because the tree finds the place by comparing
        // it. The count is kept by hand beside the tree and must change with each insert and
        // remove; ipDictEnumContents sizes its array from it.
        olkTreeInsert(&e->node, &dict->entries);
        dict->count++;
    }
    e->value = stored;
    // Any change withdraws the dictionary's unique id.
    if (stored.type != IPOBJ_OPERATOR && std::strcmp(key->text, "OLUID") != 0) {
        if (IPDictEntry* id = oluidEntry(dict)) {
            olkTreeRemove(&id->node, &dict->entries);
            dict->count--;
        }
    }
    return 0;
}

int ipDictPutObj(const IPObj* dictValue, const IPName* key, const IPObj* value)
{
    if (!dictValue || dictValue->type != IPOBJ_DICT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dictionary required for ipDictPutObj");
    return ipDictPut(dictValue->v.dict, key, value);
}

int ipDictPutInt(IPDict* dict, const IPName* key, int value)
{
    IPObj v;
    return ipDictPut(dict, key, ipObjSetInt(value, &v));
}

// Truncates reals toward zero, so 3.7 gives 3 and -3.7 gives -3. The result -1 also stands for an
// absent key or an unusable value, so a stored -1 cannot be told apart from a missing one.
int ipDictGetInt(IPDict* dict, const char* key)
{
    IPObj* v = ipDictGetQuietStr(dict, key, -1);
    if (v && v->type == IPOBJ_INT)
        return v->v.i;
    // Converting a NaN, an infinity or a real outside the range of int is undefined in C++. The
    // bound of 2e9 stays below the largest 32-bit int, 2147483647.
    if (v && v->type == IPOBJ_REAL && std::isfinite(v->v.r) && std::fabs(v->v.r) < 2e9f)
        return static_cast<int>(v->v.r);
    return -1;
}

int ipDictPutIntStr(IPDict* dict, const char* key, int value)
{
    return ipDictPutInt(dict, ipNameIntern(key), value);
}

// Builds the whole array before it touches the dictionary, so a failed append leaves the old value
// under the key. A count of 0 stores an empty array.
int ipDictPutReals(IPDoc* doc, IPDict* dict, const char* key, const float* values, int count)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < count; i++)
        if (int rc = ipArrayAppend(array, ipObjSetReal(values[i], &v)))
            return rc;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

int ipDictPutNameStr(IPDict* dict, const char* key, const char* name)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetName(name, &v));
}

// Returns 1 if an entry was removed and 0 if there was none; this is not an error code as in the
// put functions. The entry is only unlinked, and its memory stays with the arena.
int ipDictDelete(IPDict* dict, const IPName* key)
{
    IPDictEntry* e = ipDictFindEntry(dict, key);
    if (!e)
        return 0;
    olkTreeRemove(&e->node, &dict->entries);
    dict->count--;
    return 1;
}

// Forgets the entries by starting the tree again, without visiting or freeing them. The owner, the
// arena and the object reference stay, so the dictionary can be filled again.
void ipDictClear(IPDict* dict)
{
    if (!dict)
        return;
    olkTreeInit(&dict->entries, compareEntries);
    dict->count = 0;
}

int ipDictSetObjRef(IPDict* dict, uint32_t ref)
{
    if (!dict)
        return 0;
    // The reference must be set before the id is asked for, since ipDictEnsureOLUID neither finds
    // nor creates one while ownRef is 0. The id is then recorded under the same reference in the
    // cross-reference table.
    dict->ownRef = ref;
    char id[kOLUIDLength + 1];
    if (ipDictEnsureOLUID(id, dict))
        return ipXRefSetOLUID(dict->owner, ref, id);
    return 0;
}

int ipDictSetDateNow(IPDict* dict, const char* key)
{
    if (!dict)
        return 0;
    const char* date = olkPDFDateNow();
    // The string is made in the owner's arena, or in the dictionary's arena when it has no owner.
    // If no date is available an empty string is stored instead of failing.
    IPString* s = ipStringCreate(dict->owner ? dict->owner->arena : dict->arena, date ? date : "",
        date ? static_cast<int>(std::strlen(date)) : 0);
    if (!s)
        return olkGetError();
    IPObj value;
    ipObjSetString(s, &value);
    return ipDictPut(dict, ipNameIntern(key), &value);
}

int ipDictSetModDate(IPDict* dict)
{
    return ipDictSetDateNow(dict, "ModDate");
}

int ipDictSetCreationDate(IPDict* dict)
{
    return ipDictSetDateNow(dict, "CreationDate");
}

int ipDictSetColourSpaceGray(IPDict* dict)
{
    IPObj value;
    ipObjSetName("DeviceGray", &value);
    return ipDictPut(dict, ipNameIntern("ColorSpace"), &value);
}

int ipDictSetFitting(IPDict* dict, IPDict* fitting)
{
    IPObj value;
    ipObjSetDict(fitting, &value);
    return ipDictPut(dict, ipNameIntern("Fitting"), &value);
}

// ---------------------------------------------------------------------------
// Unique id

int ipDictGetOLUID(char* buffer, int max, const IPDict* dict)
{
    if (!buffer || max <= 0)
        return 0;
    IPDictEntry* e = oluidEntry(dict);
    if (!e)
        return 0;
    const IPObj& v = e->value;
    if (v.type == IPOBJ_STRING && v.v.string) {
        int n = v.v.string->length < max - 1 ? v.v.string->length : max - 1;
        std::memcpy(buffer, v.v.string->data(), static_cast<size_t>(n));
        buffer[n] = 0;
        return 1;
    }
    if (v.type == IPOBJ_INT) {
        std::snprintf(buffer, static_cast<size_t>(max), "%d", v.v.i);
        return 1;
    }
    return 0;
}

// The caller's buffer must hold at least 32 bytes, because that size is passed on without being a
// parameter. A stream answers with the id of its dictionary.
int ipObjGetOLUID(char* buffer, const IPObj* value)
{
    if (!value)
        return 0;
    if (value->type == IPOBJ_DICT)
        return ipDictGetOLUID(buffer, 32, value->v.dict);
    if (value->type == IPOBJ_STREAM)
        return ipDictGetOLUID(buffer, 32, ipStreamGetDict(value->v.stream));
    return 0;
}

// Returns an existing id or creates one, with 1 for success. The buffer needs kOLUIDLength + 1
// bytes. New ids are made only for indirect dictionaries whose Type entry directly holds one of
// the listed names; a Type given as a reference is not followed.
int ipDictEnsureOLUID(char* buffer, IPDict* dict)
{
    if (!buffer || !dict)
        return 0;
    if (ipDictGetOLUID(buffer, kOLUIDLength + 1, dict))
        return 1;
    if (!dict->ownRef)
        return 0;
    IPDictEntry* type = ipDictFindEntryStr(dict, "Type");
    if (!type || type->value.type != IPOBJ_NAME || !type->value.v.name)
        return 0;
    static const char* const kTyped[] = {"Font", "FontDescriptor", "Encoding", "Metadata", "XObject"};
    const char* t = type->value.v.name->text;
    bool wanted = false;
    for (const char* k : kTyped)
        wanted = wanted || std::strcmp(t, k) == 0;
    if (!wanted)
        return 0;
    char id[kOLUIDLength + 1];
    olkRandomLetters(id, sizeof id);
    // The random letters fill the whole array, so the last one is overwritten with the terminator,
    // leaving 19.
    id[kOLUIDLength] = 0;
    IPString* s = ipStringCreate(dict->owner ? dict->owner->arena : dict->arena, id, kOLUIDLength);
    if (!s)
        return 0;
    IPObj value;
    ipObjSetString(s, &value);
    if (ipDictPut(dict, ipNameIntern("OLUID"), &value))
        return 0;
    std::memcpy(buffer, id, sizeof id);
    return 1;
}

int ipDictSetMissingFontOLUID(IPDict* dict)
{
    if (!dict)
        return 0;
    int n = static_cast<int>(sizeof kMissingFontOLUID - 1);
    // Looks the key up directly and not through oluidEntry, so it also sees an id in a dictionary
    // that has no object reference. If the fixed id is already there nothing is written.
    if (IPDictEntry* e = ipDictFindEntryStr(dict, "OLUID")) {
        const IPObj& v = e->value;
        if (v.type == IPOBJ_STRING && v.v.string && v.v.string->length == n
            && std::memcmp(v.v.string->data(), kMissingFontOLUID, static_cast<size_t>(n)) == 0)
            return 0;
    }
    IPString* s = ipStringCreate(dict->owner ? dict->owner->arena : dict->arena, kMissingFontOLUID, n);
    if (!s)
        return olkGetError();
    IPObj value;
    ipObjSetString(s, &value);
    return ipDictPut(dict, ipNameIntern("OLUID"), &value);
}

// ---------------------------------------------------------------------------
// Traversal and comparison

namespace {

// A callback that stops a walk gives the thread's error, or its own result
// when it recorded none.
int stopCode(int result)
{
    int rc = olkGetError();
    return rc ? rc : result;
}

} // namespace

// Passes values as stored, with references not followed. The callback's first nonzero result stops
// the loop and is returned unchanged. Keys added meanwhile are not visited, and entries deleted
// meanwhile still are; their memory belongs to the arena, so the saved pointers stay readable.
int ipDictEnumContents(IPDict* dict, IPDictEntryCallback callback, void* data)
{
    if (!dict || !callback || dict->count == 0)
        return 0;
    // A snapshot, so the callback may put or delete keys of the same dictionary.
    size_t n = static_cast<size_t>(dict->count);
    auto* entries
        = static_cast<IPDictEntry**>(olkcallocArray(n, sizeof(IPDictEntry*), "ipDictEnumContents array"));
    if (!entries)
        return olkGetError();
    size_t count = 0;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e && count < n; e = ipDictNextEntry(e))
        entries[count++] = e;
    int result = 0;
    for (size_t i = 0; i < count && !result; i++)
        result = callback(entries[i]->key->text, &entries[i]->value, data);
    std::free(entries);
    return result;
}

// Like ipDictEnumContents, but follows references and hands over the null object where one leads
// nowhere. It walks the live tree: the next entry is found from the current one after the callback
// returns, so the callback should not add or remove keys of this dictionary.
int ipDictEnumResolved(IPDict* dict, IPDictEntryCallback callback, void* data)
{
    if (!dict || !callback)
        return 0;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
        IPObj* v = &e->value;
        if (v->type == IPOBJ_REF) {
            v = ipDocResolveRef(dict->owner, v->v.ref);
            if (!v)
                v = ipObjGetNull();
        }
        if (int result = callback(e->key->text, v, data))
            return stopCode(result);
    }
    return 0;
}

// Calls back once for each dictionary reachable from the start, including stream dictionaries, and
// the start itself comes first. Arrays are only passed through. The pending list holds addresses
// of values inside entries and arrays, so the callback must not invalidate those still waiting.
int ipDictWalk(IPDoc* doc, IPDict* dict, IPDictWalkCallback callback, void* data)
{
    if (!doc || !dict || !callback)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Invalid dictionary");
    // Depth first with a stack of its own (reference chains may be long), each
    // dictionary and array once (object graphs may share and loop).
    std::unordered_set<const void*> seen;
    std::vector<const IPObj*> pending;
    IPObj start;
    ipObjSetDict(dict, &start);
    pending.push_back(&start);
    while (!pending.empty()) {
        const IPObj* v = pending.back();
        pending.pop_back();
        if (v->type == IPOBJ_REF) {
            // The earlier error is remembered so that one already pending when the walk began is
            // not taken for a failure of this reference.
            int before = olkGetError();
            v = ipDocResolveRef(doc, v->v.ref);
            if (!v) {
                // A reference to nothing reads as null; a failed load ends the walk.
                int rc = olkGetError();
                if (rc && rc != before)
                    return rc;
                continue;
            }
        }
        IPDict* d = nullptr;
        if (v->type == IPOBJ_DICT)
            d = v->v.dict;
        else if (v->type == IPOBJ_STREAM)
            d = ipStreamGetDict(v->v.stream);
        if (d) {
            // Streams are recognised by their dictionary, so one reached by several references is
            // reported once, and a Parent entry that points back up ends here.
            if (!seen.insert(d).second)
                continue;
            if (int result = callback(doc, d, data))
                return stopCode(result);
            // The values are gathered after the callback, so changes it made to this dictionary
            // are followed. They are pushed in reverse because the stack gives back the last one
            // first: for keys A and B the push order is B, A, and A is visited next.
            std::vector<const IPObj*> values;
            for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
                values.push_back(&e->value);
            pending.insert(pending.end(), values.rbegin(), values.rend());
        } else if ((v->type == IPOBJ_ARRAY || v->type == IPOBJ_PROC) && v->v.array) {
            IPArray* a = v->v.array;
            if (!seen.insert(a).second)
                continue;
            for (int i = a->count - 1; i >= 0; i--)
                pending.push_back(&a->items[i]);
        }
    }
    return 0;
}

// Returns 0 for equal and 1 for different, without any ordering. Looking up the keys of a in b is
// enough: the counts are equal and keys are unique, so b cannot hold an extra one.
int ipDictCompare(const IPDict* a, const IPDict* b)
{
    if (a == b)
        return 0;
    bool differ = !a || !b || a->count != b->count;
    for (IPDictEntry* e = differ ? nullptr : ipDictFirstEntry(a); e && !differ; e = ipDictNextEntry(e)) {
        IPDictEntry* other = ipDictFindEntry(b, e->key);
        differ = !other || !ipObjEqual(&e->value, &other->value);
    }
    if (!differ)
        return 0;
    olkClearError();
    return 1;
}

// Writes the keys and values without enclosing dictionary brackets, which is left to the caller,
// and leaves out TagName.
int ipDictWriteEntries(FILE* file, IPDict* dict)
{
    if (!file || !dict)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Invalid dictionary");
    OLKSink sink;
    olkSinkInit(&sink, file, nullptr);
    IPPrinter printer {&sink, nullptr, nullptr, 0, nullptr};
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
        if (std::strcmp(e->key->text, "TagName") == 0)
            continue;
        ipPrintName(&printer, e->key->text);
        ipPrintText(&printer, " ", 1);
        if (int rc = ipPrintValue(&printer, &e->value, 0, 0))
            return rc;
        ipPrintText(&printer, " ", 1);
    }
    // The results of the name and text calls are not checked one by one; a failed write shows up
    // here through the sink or the file's own error flag.
    if (sink.error || std::ferror(file))
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write dictionary entries");
    return 0;
}

void ipDictDump(IPDict* dict, int depth)
{
    (void)dict;
    (void)depth;
}

// ---------------------------------------------------------------------------
// Operators

namespace {

// Where the innermost stream being read stands: the byte after the token just
// read (in the file for objects read from it); -1 when nothing is read from a stream.
int64_t readPosition(IPParseContext* ctx)
{
    // Goes from the innermost object outward, and a stream that has no feed is passed over in
    // favour of the next one.
    for (int i = ctx->execTop; i >= 0; i--) {
        const IPObj& o = ctx->execStack[i];
        if (o.type == IPOBJ_STREAM && o.v.stream)
            if (IPFeed* feed = ipStreamGetFeed(o.v.stream))
                return ipFeedTell(feed);
    }
    return -1;
}

} // namespace

int ipOpBeginDict(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    // dictTop is the index of the top entry and -1 when the stack is empty, so the test before the
    // push lets the index reach IP_DICTSTACK_SIZE - 1 and no further.
    if (ctx->dictTop + 1 >= IP_DICTSTACK_SIZE) {
        // The depth of the dictionary refused, and where the reading stood.
        int64_t at = readPosition(ctx);
        if (at < 0)
            return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Dictionary stack: %d nested dictionaries", ctx->dictLevel + 1);
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Dictionary stack: %d nested dictionaries at byte %lld",
            ctx->dictLevel + 1, static_cast<long long>(at));
    }
    IPDict* dict = ipDictCreateInArena(ctx->doc, ctx->currentArena);
    if (!dict)
        return olkGetError();
    IPObj mark;
    mark.type = IPOBJ_DICTMARK;
    mark.v.ptr = nullptr;
    // The mark carries the level that dictLevel will have once this function ends, which is what
    // ipOpEndDict compares. It is pushed before the dictionary, so if the operand stack refuses it
    // the dictionary stack and the level are unchanged.
    mark.v.level = ctx->dictLevel + 1;
    if (int rc = ipParseContextPush(ctx, &mark))
        return rc;
    ipParseContextDictPush(ctx, dict);
    ctx->dictLevel++;
    return 0;
}

// Closes the innermost open dictionary: finds its mark, stores the operands above it as pairs,
// removes the mark and pushes the finished dictionary. With the mark at index 3 and /A 1 /B 2
// above it, operandTop is 7 and n is 4; the pairs start at 4 and 6, operandTop drops to 2, and the
// result lands at 3.
int ipOpEndDict(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    if (ctx->dictTop < 0)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "No corresponding '<<' for '>>'");
    int mark = -1;
    for (int i = ctx->operandTop; i >= 0; i--) {
        const IPObj& o = ctx->operands[i];
        if (o.type != IPOBJ_DICTMARK)
            continue;
        // The first mark met from the top must belong to the current level; the search does not go
        // on to a deeper one.
        if (o.v.level != ctx->dictLevel)
            return OLK_SET_ERROR(
                OLK_E_UNMATCHED_MARK, "Expected dictionary mark not on stack (%d != %d)", o.v.level, ctx->dictLevel);
        mark = i;
        break;
    }
    if (mark < 0)
        return OLK_SET_ERROR(OLK_E_UNMATCHED_MARK, "Expected dictionary mark not on stack (%d != %d)", -1, ctx->dictLevel);
    int n = ctx->operandTop - mark;
    IPDict* dict = ctx->dictStack[ctx->dictTop];
    if (n % 2 == 0) {
        // From the deepest pair up: of two equal keys the later one wins.
        for (int i = mark + 1; i + 1 <= ctx->operandTop; i += 2) {
            const IPObj& key = ctx->operands[i];
            if (key.type != IPOBJ_NAME || !key.v.name)
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Dictionary key not a name");
            if (int rc = ipDictPut(dict, key.v.name, &ctx->operands[i + 1]))
                return rc;
        }
    }
    // With an odd number of operands no pair has been stored, but the mark, the operands and the
    // dictionary still come off before the error is returned. Both stacks then match the level
    // again.
    ctx->operandTop = mark - 1;
    ctx->dictTop--;
    ctx->dictLevel--;
    if (n % 2)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Missing value from dictionary");
    IPObj value;
    ipObjSetDict(dict, &value);
    return ipParseContextPush(ctx, &value);
}

int ipOpCurrentDict(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Dict stack");
    IPObj value;
    ipObjSetDict(ctx->dictStack[ctx->dictTop], &value);
    return ipParseContextPush(ctx, &value);
}

// Pushes the bottom dictionary of the stack, the outermost one, or a null object when no
// dictionary is open. ipOpCurrentDict treats that empty case as an underflow.
int ipOpUserDict(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    IPObj value;
    if (ctx->dictTop >= 0)
        ipObjSetDict(ctx->dictStack[0], &value);
    else
        ipObjSetNull(&value);
    return ipParseContextPush(ctx, &value);
}

// Expects the key on top and the dictionary below it; both are consumed even when the key has the
// wrong type. An operand that is not a dictionary gives false and no error. Only the presence of
// the entry counts, so a key whose value is null is known.
int ipOpKnown(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    // The key is copied before the second pop, so it no longer depends on the stack slot it came
    // from.
    IPObj key = *top;
    IPObj* below = ipParseContextPop(ctx);
    if (!below)
        return olkGetError();
    IPObj dict = *below;
    if (key.type != IPOBJ_NAME)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Key must be a name");
    IPObj result;
    ipObjSetBool(dict.type == IPOBJ_DICT && ipDictFindEntry(dict.v.dict, key.v.name) != nullptr, &result);
    return ipParseContextPush(ctx, &result);
}
