// Named styles of a document and typed access to style dictionaries.
#include "ipstyle.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "ipdoc.h"
#include "ipdocmerge.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipselect.h"
#include "ipstring.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// Shared by all documents. It may be null, so each use tests the table and the single hook before
// calling.
const IPStyleDocHooks* styleGDocHooks = nullptr;

// Parent chains deeper than this are taken as a loop (a hostile file can make
// a dictionary its own ancestor).
constexpr int styleKMaxInheritance = 32;

// Galley ids a file may carry: 1 .. 2^31 - 2 (the negative of INT_MIN does
// not exist, and the next id after the largest must still fit).
bool styleValidId(int id)
{
    return id >= 1 && id <= INT_MAX - 1;
}

// A dictionary value, references followed quietly; NULL for anything else.
IPDict* styleDictOf(IPDoc* doc, const IPObj* v)
{
    if (!v)
        return nullptr;
    if (v->type == IPOBJ_DICT)
        return v->v.dict;
    if (v->type == IPOBJ_REF && doc) {
        IPObj* r = ipDocResolveRef(doc, v->v.ref);
        if (r && r->type == IPOBJ_DICT)
            return r->v.dict;
        // A reference that leads nowhere is treated as a missing value, so the error it raised
        // must not stay behind for the caller.
        olkClearError();
    }
    return nullptr;
}

// A value with a reference followed (the value itself otherwise).
IPObj* styleResolved(IPDict* holder, IPObj* v)
{
    // References are resolved in the holder's document; one that cannot be resolved gives null and
    // not the reference itself.
    if (v && v->type == IPOBJ_REF) {
        IPDoc* doc = ipDictGetDoc(holder);
        IPObj* r = doc ? ipDocResolveRef(doc, v->v.ref) : nullptr;
        if (!r)
            olkClearError();
        return r;
    }
    return v;
}

// Only looks: unlike ipStyleGetKindArray it never creates the array or the dictionary of kinds, so
// searches leave the document unchanged.
IPArray* styleLookupKindArray(IPDoc* doc, const char* kindName)
{
    if (!doc || !doc->namedStyles || !kindName || !*kindName)
        return nullptr;
    IPObj* v = ipDictGetQuietStr(doc->namedStyles, kindName, IPOBJ_ARRAY);
    return v ? v->v.array : nullptr;
}

// Holds the document's object-walk flag at 1 for the life of a walk.
struct styleWalkGuard {
    IPDoc* doc;
    // The former value is kept, not assumed to be 0: a search started inside another walk puts
    // back 1, and the outer walk stays marked.
    uint8_t old;
    explicit styleWalkGuard(IPDoc* d)
        : doc(d)
        , old(d ? d->objectWalk : 0)
    {
        if (doc)
            doc->objectWalk = 1;
    }
    ~styleWalkGuard()
    {
        if (doc)
            doc->objectWalk = old;
    }
    // A copy would restore the flag a second time, at the end of its own life.
    styleWalkGuard(const styleWalkGuard&) = delete;
    styleWalkGuard& operator=(const styleWalkGuard&) = delete;
};

// Appends to one of the document's private lists; a dictionary read again
// (fresh is false) is not listed twice.
int styleAppendToList(IPDoc* doc, int list, IPDict* dict, bool fresh)
{
    if (!doc->lists[list]) {
        doc->lists[list] = olkBufferCreate();
        if (!doc->lists[list])
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // The buffer is a plain array of dictionary pointers, so its byte length divided by the
    // pointer size is the number of entries.
    auto* items = static_cast<IPDict* const*>(olkBufferGetData(doc->lists[list]));
    size_t n = olkBufferGetLength(doc->lists[list]) / sizeof(void*);
    // The search for a duplicate runs only when fresh is false; a dictionary created a moment ago
    // cannot be listed yet.
    for (size_t i = 0; !fresh && i < n; i++)
        if (items[i] == dict)
            return 0;
    return olkBufferAppendPtr(doc->lists[list], dict);
}

// Tests identity and not content: an item matches when it is this very dictionary or a reference
// to its own object. Two dictionaries with equal entries stay distinct.
bool styleArrayHolds(IPDoc* doc, IPArray* a, IPDict* dict)
{
    for (int i = 0; a && i < a->count; i++) {
        const IPObj* v = &a->items[i];
        if ((v->type == IPOBJ_DICT && v->v.dict == dict)
            || (v->type == IPOBJ_REF && dict->ownRef && v->v.ref == dict->ownRef))
            return true;
        (void)doc;
    }
    return false;
}

// Searches the dictionary, then its Parent chain, then a structure element. Since the whole search
// is repeated for the parent, a parent's StructDef is asked before the dictionary's own. depth
// starts at 0, so at most 33 dictionaries are visited before a looping chain ends.
IPObj* styleLookup(IPDict* dict, const IPName* key, IPDict** outOwner, int depth)
{
    if (!dict || !key || depth > styleKMaxInheritance)
        return nullptr;
    // An entry of the dictionary itself ends the search whatever it holds, so a stored null
    // pointer hides the value of a parent.
    if (IPDictEntry* e = ipDictFindEntry(dict, key)) {
        if (outOwner)
            *outOwner = dict;
        return ipDictEntryGetValue(e);
    }
    if (IPDictEntry* p = ipDictFindEntryStr(dict, "Parent")) {
        IPDict* parent = styleDictOf(ipDictGetDoc(dict), ipDictEntryGetValue(p));
        if (parent && parent != dict)
            if (IPObj* v = styleLookup(parent, key, outOwner, depth + 1))
                return v;
    }
    // A structure element's Layout attributes stand behind the dictionary.
    if (IPDictEntry* s = ipDictFindEntryStr(dict, "StructDef")) {
        IPObj* sv = ipDictEntryGetValue(s);
        // StructDef holds the element either as a raw pointer under the operator type or as a
        // direct dictionary; other types give no element.
        IPDict* element = sv->type == IPOBJ_OPERATOR ? static_cast<IPDict*>(sv->v.ptr)
            : sv->type == IPOBJ_DICT                 ? sv->v.dict
                                                     : nullptr;
        if (element && styleGDocHooks && styleGDocHooks->tagGetAttribute) {
            IPObj* v = styleGDocHooks->tagGetAttribute(element, "Layout", ipNameGetStr(key));
            if (!v)
                olkClearError();
            else if (outOwner)
                *outOwner = element;
            // The element reached through the hook is the owner reported for the value, not the
            // style dictionary that points to it.
            return v;
        }
    }
    return nullptr;
}

IPObj* styleGetResolved(IPDict* dict, const char* key)
{
    IPDict* owner = nullptr;
    IPObj* v = ipStyleGet(dict, key);
    if (!v)
        return nullptr;
    (void)owner;
    return styleResolved(dict, v);
}

// The value that names a dictionary from another: its reference when it is an
// object of its own, else the dictionary.
IPObj* styleDictValue(IPDict* dict, IPObj* out)
{
    return dict->ownRef ? ipObjSetRef(dict->ownRef, out) : ipObjSetDict(dict, out);
}

void styleDeleteKey(IPDict* dict, const char* key)
{
    // ipNameLookup does not add the key to the name table. A name that is not there cannot be a
    // key of this dictionary, so there is nothing to delete.
    if (IPName* name = ipNameLookup(key))
        ipDictDelete(dict, name);
}

// A page number of a file's galley dictionary becomes a reference to that page.
void stylePageNumberToRef(IPDoc* doc, IPDict* dict, const char* key)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_INT);
    if (!v)
        return;
    int n = v->v.i;
    // Page numbers count from 0: in a document of 5 pages, 4 becomes pageRefs[4], while 5 or -1
    // gives no reference and the key is removed. A value that is not an integer was left alone
    // above.
    uint32_t ref = n >= 0 && n < doc->pageCount && doc->pageRefs ? doc->pageRefs[n] : 0;
    if (!ref) {
        styleDeleteKey(dict, key);
        return;
    }
    IPObj r;
    ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &r));
}

// Objects read from page content live in the page's arena, which goes with
// the page: what the document keeps is copied into the document's arena.
IPDict* styleKeptByDoc(IPDoc* doc, IPDict* dict)
{
    if (!doc || !dict || dict->arena == doc->arena)
        return dict;
    // Callers have to go on with the returned dictionary, because changes to the one passed in no
    // longer reach the copy. Null means that the copy did not come out as a dictionary.
    IPObj in, out;
    ipObjCopyDeep(doc, ipObjSetDict(dict, &in), &out);
    return out.type == IPOBJ_DICT ? out.v.dict : nullptr;
}

// Carries the wanted font and size into the callback of ipStyleForEach, and the match back out to
// ipStyleFindPara.
struct styleParaFind {
    IPFont* font;
    float size;
    IPDict* found;
};

} // namespace

// The table is not copied, so it has to outlive its use here; null takes the hooks away.
void ipStyleSetDocHooks(const IPStyleDocHooks* hooks)
{
    styleGDocHooks = hooks;
}

const IPStyleDocHooks* ipStyleGetDocHooks()
{
    return styleGDocHooks;
}

// ---------------------------------------------------------------------------
// Kinds and lookup of styles

IPArray* ipStyleGetKindArray(IPDoc* doc, const char* kindName)
{
    if (!doc || !kindName || !*kindName)
        return nullptr;
    // The dictionary of kinds is made on first demand, so asking for a kind's array can change the
    // document.
    if (!doc->namedStyles) {
        doc->namedStyles = ipDictCreate(doc);
        if (!doc->namedStyles)
            return nullptr;
    }
    IPDictEntry* e = ipDictFindEntryStr(doc->namedStyles, kindName);
    if (e) {
        IPObj* v = styleResolved(doc->namedStyles, ipDictEntryGetValue(e));
        // A hidden (private) Galley array still holds its array.
        if (v
            && (v->type == IPOBJ_ARRAY
                || (v->type == IPOBJ_OPERATOR && std::strcmp(kindName, "Galley") == 0)))
            return v->v.array;
        // Anything else under a kind's name is replaced by an array.
    }
    // The array goes into the document's arena because it has to outlive the page whose content
    // brought the first style of the kind.
    IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!a)
        return nullptr;
    IPObj v;
    if (ipDictPut(doc->namedStyles, ipNameIntern(kindName), ipObjSetArray(a, &v)))
        return nullptr;
    return a;
}

int ipStyleAddToKind(const char* kindName, IPDict* dict)
{
    IPDoc* doc = ipDictGetDoc(dict);
    IPArray* a = ipStyleGetKindArray(doc, kindName);
    if (!a)
        return olkGetError();
    // Adding the same dictionary twice is harmless: the second call finds it and reports success.
    if (styleArrayHolds(doc, a, dict))
        return 0;
    IPObj v;
    return ipArrayAppend(a, styleDictValue(dict, &v));
}

int ipStyleForEach(IPDoc* doc, const char* kindName, IPStyleEntryProc fn, void* userData)
{
    IPArray* a = fn ? styleLookupKindArray(doc, kindName) : nullptr;
    if (!a)
        return 0;
    styleWalkGuard guard(doc);
    // The walk runs from the last entry to the first, so of several matching styles the one added
    // last is met first. A nonzero answer of fn ends the walk and is passed on.
    for (int i = a->count - 1; i >= 0; i--) {
        // With 5 entries, if fn removes 3 while i is 4, the count falls to 2; i of 3 and 2 are
        // passed over and the walk goes on at 1.
        if (i >= a->count)
            continue; // the walker removed entries
        IPDict* entry = styleDictOf(doc, &a->items[i]);
        if (!entry)
            continue;
        if (int rc = fn("madeUpKey", entry, userData))
            return rc;
    }
    return 0;
}

// Returns the first entry whose value under key has the same type and content. The kind's array is
// searched from its end; for Para the list of derived paragraphs follows, from its start, since
// those are not in the array.
IPDict* ipStyleFind(IPDoc* doc, const char* kindName, const char* key, const IPObj* value)
{
    if (!doc || !key || !value)
        return nullptr;
    styleWalkGuard guard(doc);
    if (IPArray* a = styleLookupKindArray(doc, kindName)) {
        for (int i = a->count - 1; i >= 0; i--) {
            IPDict* entry = styleDictOf(doc, &a->items[i]);
            IPObj* v = entry ? ipDictGetQuietStr(entry, key, -1) : nullptr;
            // Types must agree before the values are compared, so an integer 12 does not find a
            // real 12.0.
            if (v && v->type == value->type && ipObjEqual(v, value))
                return entry;
        }
    }
    if (std::strcmp(kindName ? kindName : "", "Para") == 0 && doc->lists[0]) {
        auto* items = static_cast<IPDict* const*>(olkBufferGetData(doc->lists[0]));
        size_t n = olkBufferGetLength(doc->lists[0]) / sizeof(void*);
        for (size_t i = 0; i < n; i++) {
            IPObj* v = ipDictGetQuietStr(items[i], key, -1);
            if (v && v->type == value->type && ipObjEqual(v, value))
                return items[i];
        }
    }
    olkClearError();
    return nullptr;
}

IPDict* ipStyleFindGalley(IPDoc* doc, int id)
{
    if (id == INT_MIN)
        return nullptr;
    IPObj v;
    // A negative id finds the same galley as its positive counterpart: -7 looks for 7. INT_MIN is
    // turned away above because negating it overflows.
    return ipStyleFind(doc, "Galley", "ID", ipObjSetInt(id < 0 ? -id : id, &v));
}

// Gives a number above every ID in use, without filling gaps: IDs 3 and 7 give 8. When no entry
// has a positive ID the count decides, so three entries without one give 4 and an empty kind gives
// 1. The answer is -1 when no higher number exists.
int ipStyleNextId(IPDoc* doc, const char* kindName)
{
    if (!doc || !kindName || !*kindName)
        return -1;
    IPArray* a = styleLookupKindArray(doc, kindName);
    int count = a ? a->count : 0;
    int highest = 0;
    for (int i = 0; i < count; i++) {
        IPDict* entry = styleDictOf(doc, &a->items[i]);
        IPObj* id = entry ? ipDictGetQuietStr(entry, "ID", IPOBJ_INT) : nullptr;
        if (id && id->v.i > highest)
            highest = id->v.i;
    }
    if (highest == INT_MAX)
        return -1;
    return highest ? highest + 1 : count + 1;
}

// Finds a named paragraph style by font and size. Derived paragraphs are passed over, since they
// carry the changes of single paragraphs and must not be handed out as shared styles.
IPDict* ipStyleFindPara(IPDoc* doc, IPFont* font, float size)
{
    styleParaFind find {font, size, nullptr};
    ipStyleForEach(
        doc, "Para",
        [](const char*, IPDict* entry, void* data) {
            auto* f = static_cast<styleParaFind*>(data);
            if (ipStyleIsDerived(entry))
                return 0;
            IPObj* fs = ipDictGetQuietStr(entry, "FontSize", -1);
            if (!fs || (fs->type != IPOBJ_INT && fs->type != IPOBJ_REAL))
                return 0;
            float s = fs->type == IPOBJ_INT ? static_cast<float>(fs->v.i) : fs->v.r;
            // 12 matches 12.0004 but not 12.001; sizes that passed through float arithmetic would
            // often fail an exact test.
            if (std::fabs(s - f->size) > 0.0005f)
                return 0;
            // A style read from the file knows its font by name: the font of
            // that name is its font (nothing is loaded to find out, so a
            // file's many styles never make their fonts load).
            IPFont* own = ipStyleGetFontPtr(entry);
            if (!own) {
                const char* name = ipStyleGetNameValue(entry, "FontName");
                // Without a font to search for, only a style that has neither a font pointer nor a
                // name matches; one side alone having a font is a mismatch.
                if (!f->font || !name)
                    return !f->font && !name ? (f->found = entry, 1) : 0;
                char wanted[101];
                if (ipFontGetName(f->font, wanted, sizeof wanted) <= 0 || std::strcmp(name, wanted) != 0)
                    return 0;
                // The pointer is stored in the style, so the next search compares pointers and
                // needs no name.
                ipStyleSetPtr(entry, "Font", f->font);
                own = f->font;
            }
            if (own != f->font)
                return 0;
            f->found = entry;
            return 1;
        },
        &find);
    return find.found;
}

// Reuses a named style of this font and size, or builds one under an unused PStyle name. After the
// first failure rc keeps the remaining steps from running, and null is returned.
IPDict* ipStyleFindOrCreatePara(IPDoc* doc, float size, IPFont* font)
{
    if (!doc)
        return nullptr;
    if (IPDict* found = ipStyleFindPara(doc, font, size))
        return found;
    char name[32];
    for (;;) {
        // The counter is raised before each try, so it must stop short of the largest int, where
        // the increment would overflow. A name already taken in the file just costs another round.
        if (doc->pstyleCounter == INT_MAX)
            return nullptr;
        std::snprintf(name, sizeof name, "PStyle%d", ++doc->pstyleCounter);
        IPObj v;
        if (!ipStyleFind(doc, "Para", "Name", ipObjSetName(name, &v)))
            break;
    }
    IPDict* dict = ipDictCreateIndirect(doc);
    if (!dict)
        return nullptr;
    IPObj v;
    int rc = ipDictPutNameStr(dict, "Type", "Para");
    if (!rc)
        rc = ipDictPutNameStr(dict, "Name", name);
    if (!rc)
        rc = ipDictPut(dict, ipNameIntern("FontSize"), ipObjSetReal(size, &v));
    if (!rc && font)
        rc = ipStyleSetFont(dict, font);
    if (!rc)
        rc = ipDictPutNameStr(dict, "LeadingMode", "Auto");
    if (!rc)
        rc = ipDictPut(dict, ipNameIntern("Leading"), ipObjSetReal(1.2f, &v));
    // Registering comes last, so a dictionary that failed halfway never gets into the Para kind.
    // There is no parse context here, hence no current paragraph to change.
    if (!rc)
        rc = ipStyleLoadPara(nullptr, dict);
    return rc ? nullptr : dict;
}

// The name is the kind followed by the next free number: Bullet with a highest ID of 3 gives
// Bullet4. The dictionary is not added to the kind's array here and gets no ID; as long as the
// array stays the same, another call chooses the same number.
IPDict* ipStyleCreate(IPDoc* doc, const char* kindName)
{
    int id = ipStyleNextId(doc, kindName);
    if (id < 0)
        return nullptr;
    IPDict* dict = ipDictCreateIndirect(doc);
    if (!dict)
        return nullptr;
    char name[300];
    // The kind is cut at 200 characters, which leaves ample room in the buffer for the digits.
    std::snprintf(name, sizeof name, "%.200s%d", kindName, id);
    if (ipDictPutNameStr(dict, "Name", name) || ipDictPutNameStr(dict, "Type", kindName))
        return nullptr;
    return dict;
}

// Looks for a Bullet style whose entries all agree with dict, as ipStyleEntriesMatch judges it,
// the one added last first.
IPDict* ipStyleFindBullet(IPDoc* doc, IPDict* dict)
{
    if (!dict)
        return nullptr;
    struct Find {
        IPDict* target;
        IPDict* found;
    } find {dict, nullptr};
    ipStyleForEach(
        doc, "Bullet",
        [](const char*, IPDict* entry, void* data) {
            auto* f = static_cast<Find*>(data);
            if (!ipStyleEntriesMatch(f->target, entry))
                return 0;
            f->found = entry;
            return 1;
        },
        &find);
    return find.found;
}

// The test is one-sided: each entry of candidate needs a counterpart in target, while entries that
// only target has are ignored. A candidate with nothing to compare therefore matches every target.
int ipStyleEntriesMatch(IPDict* target, IPDict* candidate)
{
    if (!target || !candidate)
        return 0;
    for (IPDictEntry* e = ipDictFirstEntry(candidate); e; e = ipDictNextEntry(e)) {
        const char* key = ipDictEntryGetKey(e);
        IPObj* c = ipDictEntryGetValue(e);
        // Names differ between styles that look alike, and private pointers and references say
        // nothing about equal content, so none of them takes part.
        if (std::strcmp(key, "Name") == 0 || c->type == IPOBJ_OPERATOR || c->type == IPOBJ_REF)
            continue;
        IPObj* t = ipDictGetQuietStr(target, key, -1);
        if (!t)
            return 0;
        // Fonts are compared by family, ignoring case, so two names that reduce to the same family
        // match.
        if (std::strcmp(key, "FontName") == 0) {
            if (t->type != IPOBJ_NAME || c->type != IPOBJ_NAME)
                return 0;
            char key1[512], key2[512], family1[512], family2[512];
            ipFontNameGetFamilyName(nullptr, key1, ipNameGetStr(t->v.name), family1, 0);
            ipFontNameGetFamilyName(nullptr, key2, ipNameGetStr(c->v.name), family2, 0);
            if (strcasecmp(family1, family2) != 0)
                return 0;
            continue;
        }
        if (c->type == IPOBJ_REAL) {
            // Reals may differ by up to 1.0: 10.0 matches 11.0 but not 11.5. An integer in target
            // does not match a real in candidate.
            if (t->type != IPOBJ_REAL || std::fabs(t->v.r - c->v.r) > 1.0f)
                return 0;
            continue;
        }
        if (t->type != c->type || !ipObjEqual(t, c))
            return 0;
    }
    return 1;
}

int ipStyleSameName(IPDict* a, IPDict* b)
{
    auto nameOf = [](IPDict* d) -> IPName* {
        IPObj* n = ipDictGetQuietStr(d, "Name", IPOBJ_NAME);
        // A derived style without a name of its own goes by the name of its direct parent; the
        // search goes no further up.
        if (!n)
            n = ipDictGetQuietStr(ipStyleGetParent(d), "Name", IPOBJ_NAME);
        return n ? n->v.name : nullptr;
    };
    if (!a || !b)
        return 0;
    IPName* x = nameOf(a);
    IPName* y = nameOf(b);
    // Names are compared as pointers, which relies on equal names sharing one table entry. Two
    // styles without names are not the same.
    return x && x == y ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Derivation

int ipStyleIsDerived(IPDict* dict)
{
    // The Parent key alone decides, even when its value leads to no dictionary.
    return dict && ipDictFindEntryStr(dict, "Parent") ? 1 : 0;
}

// A named Para style gives a new dictionary that holds only a Parent link. A Para that is derived
// already is duplicated entry by entry, Parent included, so the result is its sibling and not its
// child. Other types go to ipStyleDeriveOther.
IPDict* ipStyleDerive(IPDict* dict)
{
    // The type is read through the Parent chain, so a derived paragraph without a Type of its own
    // is still recognised as Para.
    const char* type = ipStyleGetType(dict);
    if (!type || std::strcmp(type, "Para") != 0)
        return ipStyleDeriveOther(dict);
    IPDoc* doc = ipDictGetDoc(dict);
    IPDict* copy = ipDictCreate(doc);
    if (!copy)
        return nullptr;
    IPObj v;
    if (ipStyleIsDerived(dict)) {
        for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
            // The statistics buffer belongs to its dictionary alone.
            if (std::strcmp(ipDictEntryGetKey(e), "StatRecord") == 0)
                continue;
            if (ipDictPut(copy, ipDictEntryGetName(e), ipDictEntryGetValue(e)))
                return nullptr;
        }
    } else if (ipDictPut(copy, ipNameIntern("Parent"), styleDictValue(dict, &v))) {
        return nullptr;
    }
    // List 0 is where ipStyleFind looks for derived paragraphs; without this step the copy could
    // not be found by key.
    return styleAppendToList(doc, 0, copy, true) ? nullptr : copy;
}

IPDict* ipStyleDeriveOther(IPDict* dict)
{
    if (!dict)
        return nullptr;
    // An already derived dictionary comes back as it is, not as a copy, so changes to the result
    // then change the argument.
    if (ipStyleIsDerived(dict))
        return dict;
    IPDoc* doc = ipDictGetDoc(dict);
    IPDict* copy = ipDictCreate(doc);
    IPObj v;
    // List 1 keeps the derived dictionaries that are not paragraphs, apart from the paragraphs in
    // list 0.
    if (!copy || ipDictPut(copy, ipNameIntern("Parent"), styleDictValue(dict, &v))
        || styleAppendToList(doc, 1, copy, true))
        return nullptr;
    return copy;
}

IPDict* ipStyleCopy(IPDict* dict)
{
    if (!dict)
        return nullptr;
    if (!ipStyleIsDerived(dict))
        return ipStyleDerive(dict);
    IPDict* parent = ipStyleGetParent(dict);
    // When Parent cannot be resolved, or names the dictionary itself, the result starts empty and
    // has no Parent link.
    IPDict* result = parent && parent != dict ? ipStyleDerive(parent) : ipDictCreate(ipDictGetDoc(dict));
    if (!result)
        return nullptr;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
        const char* key = ipDictEntryGetKey(e);
        if (std::strcmp(key, "Parent") == 0 || std::strcmp(key, "StatRecord") == 0)
            continue;
        if (ipStyleMergeEntry(result, ipDictEntryGetName(e), ipDictEntryGetValue(e)))
            return nullptr;
    }
    return result;
}

// Fills gaps only: a key that dest has already keeps its value, and the call still reports
// success.
int ipStyleMergeEntry(IPDict* dest, const IPName* key, const IPObj* value)
{
    if (!dest || !key || !value || ipDictFindEntry(dest, key))
        return 0;
    IPDoc* doc = ipDictGetDoc(dest);
    IPDoc* source = nullptr;
    if (value->type == IPOBJ_DICT && value->v.dict)
        source = ipDictGetDoc(value->v.dict);
    else if (value->type == IPOBJ_ARRAY && value->v.array)
        source = value->v.array->owner;
    // A dictionary or array of another document is imported first, so that dest does not point
    // into objects owned by that document.
    if (source && doc && source != doc) {
        IPObj copy;
        ipDocImportObj(doc, source, value, &copy);
        return ipDictPut(dest, key, &copy);
    }
    return ipDictPut(dest, key, value);
}

// Can return dict itself when a file makes a dictionary its own parent; callers that go on with
// the parent compare the two first. An error pending before the call is cleared too.
IPDict* ipStyleGetParent(IPDict* dict)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, "Parent") : nullptr;
    IPDict* parent = e ? styleDictOf(ipDictGetDoc(dict), ipDictEntryGetValue(e)) : nullptr;
    olkClearError();
    return parent;
}

int ipStyleEnsureParent(IPParseContext* ctx, IPDict* dict)
{
    IPDict* parent = ipStyleGetParent(dict);
    if (!parent || parent == dict)
        return 0;
    IPDoc* doc = ipDictGetDoc(parent);
    styleWalkGuard guard(doc);
    if (styleArrayHolds(doc, styleLookupKindArray(doc, "Para"), parent))
        return 0;
    // A parent that is a named style joins the Para kind, one that is itself derived goes to list
    // 0. With a context the parent also becomes ctx->paragraph.
    return ipStyleLoadPara(ctx, parent);
}

// ---------------------------------------------------------------------------
// Typed access

IPObj* ipStyleLookup(IPDict* dict, const IPName* key, IPDict** outOwner)
{
    // Cleared first, so the owner is null when nothing is found. Otherwise it is the dictionary in
    // the chain, or the structure element, that supplied the value.
    if (outOwner)
        *outOwner = nullptr;
    return styleLookup(dict, key, outOwner, 0);
}

IPObj* ipStyleGet(IPDict* dict, const char* key)
{
    if (!dict || !key)
        return nullptr;
    IPName* name = ipNameLookup(key);
    // A key unknown to the name table ends the search here. The value may still be a reference;
    // the typed getters for names, numbers and strings resolve it.
    return name ? ipStyleLookup(dict, name, nullptr) : nullptr;
}

const char* ipStyleGetNameValue(IPDict* dict, const char* key)
{
    IPObj* v = styleGetResolved(dict, key);
    // The text belongs to the name and must not be freed, unlike the copy made by ipStyleGetStr.
    return v && v->type == IPOBJ_NAME && v->v.name ? ipNameGetStr(v->v.name) : nullptr;
}

int ipStyleGetInt(IPDict* dict, const char* key)
{
    IPObj* v = styleGetResolved(dict, key);
    // A real is not rounded but gives 0, the same answer as for a missing key.
    return v && (v->type == IPOBJ_INT || v->type == IPOBJ_BOOL) ? v->v.i : 0;
}

void* ipStyleGetPtr(IPDict* dict, const char* key)
{
    IPObj* v = ipStyleGet(dict, key);
    // The operator type doubles as the carrier of private pointers in these dictionaries. The
    // value is taken unresolved, since a raw pointer is not reached through a reference.
    return v && v->type == IPOBJ_OPERATOR ? v->v.ptr : nullptr;
}

float ipStyleGetReal(IPDict* dict, const char* key)
{
    IPObj* v = styleGetResolved(dict, key);
    if (!v)
        return 0;
    // Infinity and NaN read as 0, so callers get a number they can calculate with. Integers are
    // converted.
    if (v->type == IPOBJ_REAL)
        return std::isfinite(v->v.r) ? v->v.r : 0;
    return v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : 0;
}

// Returns an allocated copy that the caller owns. The string may contain zero bytes; they are
// copied too, so a C string function may see less than the whole.
char* ipStyleGetStr(IPDict* dict, const char* key)
{
    IPObj* v = styleGetResolved(dict, key);
    if (!v || v->type != IPOBJ_STRING || !v->v.string)
        return nullptr;
    int n = ipStringGetLength(v->v.string);
    auto* out = static_cast<char*>(olkmalloc(static_cast<size_t>(n) + 1, "ipStyleGetStr"));
    if (!out)
        return nullptr;
    if (n > 0)
        std::memcpy(out, ipStringGetData(v->v.string), static_cast<size_t>(n));
    out[n] = 0;
    return out;
}

const char* ipStyleGetType(IPDict* dict)
{
    return ipStyleGetNameValue(dict, "Type");
}

IPFont* ipStyleGetFontPtr(IPDict* dict)
{
    return static_cast<IPFont*>(ipStyleGetPtr(dict, "Font"));
}

IPFont* ipStyleGetFont(IPDict* dict)
{
    if (!dict)
        return nullptr;
    if (IPFont* font = ipStyleGetFontPtr(dict))
        return font;
    const char* name = ipStyleGetNameValue(dict, "FontName");
    if (!name || !*name)
        return nullptr;
    OLKErrorState saved;
    // The search by name may fail and set an error. The state is restored either way, so a style
    // whose font is not found reads as null without a trace.
    olkErrorSave(&saved);
    IPFont* font = ipDocFindFontByName(ipDictGetDoc(dict), name, 0, 0);
    olkErrorRestore(&saved);
    if (font)
        ipStyleSetFont(dict, font);
    return font;
}

// Missing arguments change nothing and count as success. The key is added to the name table if it
// is new.
int ipStyleSetObj(IPDict* dict, const char* key, const IPObj* value)
{
    if (!dict || !key || !value)
        return 0;
    IPName* name = ipNameIntern(key);
    return name ? ipDictPut(dict, name, value) : olkGetError();
}

int ipStyleSetName(IPDict* dict, const char* key, const char* name)
{
    IPObj v;
    return dict && name ? ipStyleSetObj(dict, key, ipObjSetName(name, &v)) : 0;
}

int ipStyleSetInt(IPDict* dict, const char* key, int value)
{
    IPObj v;
    return ipStyleSetObj(dict, key, ipObjSetInt(value, &v));
}

int ipStyleSetReal(IPDict* dict, const char* key, float value)
{
    IPObj v;
    return ipStyleSetObj(dict, key, ipObjSetReal(value, &v));
}

int ipStyleSetPtr(IPDict* dict, const char* key, void* pointer)
{
    IPObj v;
    // Setting the object to null first gives its other fields defined values before type and
    // pointer are filled in by hand.
    ipObjSetNull(&v);
    v.type = IPOBJ_OPERATOR;
    v.v.ptr = pointer;
    return ipStyleSetObj(dict, key, &v);
}

int ipStyleSetStr(IPDict* dict, const char* key, const char* text)
{
    if (!dict || !key || !text)
        return 0;
    // The string goes into the arena of the dictionary, so both live equally long.
    IPString* s = ipStringCreate(dict->arena, text, static_cast<int>(std::strlen(text)));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipStyleSetObj(dict, key, ipObjSetString(s, &v));
}

int ipStyleSetQuad(IPDict* dict, const OLKQuad* quad)
{
    if (!dict || !quad)
        return 0;
    const float values[8]
        = {quad->ll.x, quad->ll.y, quad->ul.x, quad->ul.y, quad->ur.x, quad->ur.y, quad->lr.x, quad->lr.y};
    IPObj* old = ipDictGetQuietStr(dict, "Quad", IPOBJ_ARRAY);
    IPArray* a = old ? old->v.array : nullptr;
    // An existing array of 8 is overwritten in place. One of another length is emptied, so the
    // loop below appends all 8 numbers.
    if (a && a->count != 8)
        ipArrayClear(a);
    if (!a) {
        a = ipArrayCreateInArena(ipDictGetDoc(dict), 0, dict->arena);
        if (!a)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj v;
        if (int rc = ipDictPut(dict, ipNameIntern("Quad"), ipObjSetArray(a, &v)))
            return rc;
    }
    for (int i = 0; i < 8; i++) {
        IPObj v;
        ipObjSetReal(values[i], &v);
        int rc = i < a->count ? ipArrayPut(a, i, &v) : ipArrayAppend(a, &v);
        if (rc)
            return rc;
    }
    return 0;
}

// The name is stored beside the pointer so that the font can be found again by name. A null font
// leaves FontName as it is and stores a null pointer, which hides the Font of a parent.
int ipStyleSetFont(IPDict* dict, IPFont* font)
{
    if (!dict)
        return 0;
    char name[101];
    if (font && ipFontGetName(font, name, sizeof name) > 0)
        if (int rc = ipStyleSetName(dict, "FontName", name))
            return rc;
    return ipStyleSetPtr(dict, "Font", font);
}

void ipStyleDropTabOrder(IPDict* dict)
{
    // Only the dictionary's own key goes; a TabOrder in its parent is still found by ipStyleGet.
    if (dict)
        styleDeleteKey(dict, "TabOrder");
}

// ---------------------------------------------------------------------------
// Names and codes

int ipStyleAlignFromName(const char* name)
{
    // A missing name means the default, left; a name not listed here gives 0, which
    // ipStyleAlignToName turns into Auto.
    if (!name || std::strcmp(name, "Start") == 0)
        return 'L';
    if (std::strcmp(name, "Center") == 0)
        return 'C';
    if (std::strcmp(name, "End") == 0)
        return 'R';
    if (std::strcmp(name, "Justify") == 0)
        return 'F';
    return 0;
}

const char* ipStyleAlignToName(int code)
{
    switch (code) {
    case 0: return "Auto";
    case 'C': return "Center";
    case 'F': return "Justify";
    case 'R': return "End";
    // 'L' ends up here together with codes not listed, so Start and 'L' convert into each other.
    default: return "Start";
    }
}

// Takes the same codes as ipStyleAlignToName, but start and end become the fixed sides left and
// right.
const char* ipStyleAlignToCssName(int code)
{
    switch (code) {
    case 0: return "auto";
    case 'C': return "center";
    case 'F': return "justify";
    case 'R': return "right";
    default: return "left";
    }
}

const char* ipStyleControlToName(int code)
{
    return code == 1 ? "DeletePara" : "None";
}

int ipStyleControlIsDeletePara(const char* name)
{
    return name && std::strcmp(name, "DeletePara") == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Reading style objects from page content

int ipStyleReadObject(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx || !dict)
        return 0;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (!type || !type->v.name)
        return 0;
    if (ctx->page)
        ctx->page->stylesMark = 1;
    const char* kind = ipNameGetStr(type->v.name);
    if (std::strcmp(kind, "Galley") == 0)
        return ipStyleLoadGalley(ctx, dict);
    if (std::strcmp(kind, "Field") == 0)
        return ipStyleLoadField(ctx, dict);
    IPDoc* doc = ctx->doc ? ctx->doc : ipDictGetDoc(dict);
    if (std::strcmp(kind, "TextAttribs") == 0) {
        // Held in the context only and not copied to the document, so the pointer is good no
        // longer than the dictionary's own arena.
        ctx->textAttributes = dict;
        return 0;
    }
    if (std::strcmp(kind, "Para") == 0) {
        // The content only names the paragraph; the style itself is looked up in the page's Para
        // resources. If the name or the resource is missing, the document's structure is marked as
        // not valid and an error is returned.
        IPObj* name = ipDictGetQuietStr(dict, "Name", IPOBJ_NAME);
        if (!name || !name->v.name) {
            ipDocSetStructureValid(doc, 0);
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Name for para");
        }
        OLKErrorState saved;
        olkErrorSave(&saved);
        IPObj* resource = ctx->page ? ipPageFindResource(ctx->page, "Para", name->v.name) : nullptr;
        IPDict* para = resource && resource->type == IPOBJ_DICT ? resource->v.dict : nullptr;
        // Drops whatever the resource search raised; a missing resource gets its own message
        // below.
        olkErrorRestore(&saved);
        if (!para) {
            ipDocSetStructureValid(doc, 0);
            return OLK_SET_ERROR(
                OLK_E_NO_SUCH_OBJECT, "Resource missing for para %s", ipNameGetStr(name->v.name));
        }
        return ipStyleLoadPara(ctx, styleKeptByDoc(doc, para));
    }
    // Every other Type is filed under its own name, so kinds not mentioned in this function are
    // kept too.
    IPDict* kept = styleKeptByDoc(doc, dict);
    return kept ? ipStyleAddToKind(kind, kept) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

int ipStyleLoadPara(IPParseContext* ctx, IPDict* dict)
{
    if (!dict)
        return 0;
    // The text that follows belongs to this paragraph, whether its
    // dictionary is a named style itself or derives from one: a paragraph
    // that used a style directly must not take the previous one's.
    if (ctx)
        ctx->paragraph = dict;
    // Named styles go to the Para kind, derived ones to list 0, the two places ipStyleFind
    // searches for paragraphs.
    if (!ipStyleIsDerived(dict))
        return ipStyleAddToKind("Para", dict);
    styleDeleteKey(dict, "EditCount");
    return styleAppendToList(ipDictGetDoc(dict), 0, dict, false);
}

namespace {

// The numbers of a saved galley's array key (count of them, all numbers), or false.
bool galleyNumbers(IPDict* dict, const char* key, int count, float* out)
{
    // out may be partly filled when the answer is false, so it is to be used only after true.
    IPObj* value = ipDictGetQuietStr(dict, key, IPOBJ_ARRAY);
    IPArray* array = value ? value->v.array : nullptr;
    bool whole = array && ipArrayGetCount(array) == count;
    for (int i = 0; whole && i < count; i++)
        whole = ipObjToReal(&out[i], ipArrayGet(array, i)) == 0 && std::isfinite(out[i]);
    olkClearError();
    return whole;
}

// A galley saved in a form's content has its box in the form's space, while
// its text is read in the page's (a stamped header placed turned with its
// page, or moved to the page's crop box): the box is taken into the page's
// space by the transformation in force at the galley's point.
int galleyBoxToPage(IPDoc* doc, IPDict* dict, const IPMatrix* m)
{
    // A box the transformation takes out of range stays as it was.
    auto finite = [](const float* values, int count) {
        for (int i = 0; i < count; i++)
            if (!std::isfinite(values[i]))
                return false;
        return true;
    };
    float v[8];
    if (galleyNumbers(dict, "Quad", 8, v)) {
        for (int i = 0; i < 8; i += 2)
            ipMatrixTransformXY(m, v[i], v[i + 1], &v[i], &v[i + 1]);
        if (finite(v, 8))
            if (int rc = ipDictPutReals(doc, dict, "Quad", v, 8))
                return rc;
    }
    if (galleyNumbers(dict, "BBox", 4, v)) {
        // All four corners are needed because a turned box has its extremes at other corners. With
        // a quarter turn taking (x, y) to (-y, x), the box 0 0 100 20 gets the corners (0,0),
        // (0,100), (-20,100) and (-20,0), and so becomes -20 0 0 100.
        float x[4], y[4];
        ipMatrixTransformXY(m, v[0], v[1], &x[0], &y[0]);
        ipMatrixTransformXY(m, v[2], v[1], &x[1], &y[1]);
        ipMatrixTransformXY(m, v[2], v[3], &x[2], &y[2]);
        ipMatrixTransformXY(m, v[0], v[3], &x[3], &y[3]);
        float box[4] = {std::fmin(std::fmin(x[0], x[1]), std::fmin(x[2], x[3])),
            std::fmin(std::fmin(y[0], y[1]), std::fmin(y[2], y[3])),
            std::fmax(std::fmax(x[0], x[1]), std::fmax(x[2], x[3])),
            std::fmax(std::fmax(y[0], y[1]), std::fmax(y[2], y[3]))};
        if (finite(box, 4))
            if (int rc = ipDictPutReals(doc, dict, "BBox", box, 4))
                return rc;
    }
    return 0;
}

} // namespace

// Takes a galley read from content into the document: copied, box converted, links and id checked,
// then placed in the Galley array. The copy comes first so that the later changes reach the
// dictionary the document keeps.
int ipStyleLoadGalley(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx || !dict)
        return 0;
    IPDoc* doc = ctx->doc ? ctx->doc : ipDictGetDoc(dict);
    dict = styleKeptByDoc(doc, dict);
    if (!doc || !dict)
        return olkGetError();
    // The page's own content is written in the page's space; a form's (its
    // resources are on the page's stack) may be placed under any
    // transformation.
    IPPage* page = ctx->page;
    if (page && page->resourceTop >= 0 && !ipMatrixIsIdentity(&page->gstate.ctm))
        if (int rc = galleyBoxToPage(doc, dict, &page->gstate.ctm))
            return rc;
    // Links to ids no galley can have are dropped at once.
    for (const char* key : {"NextID", "PrevID"}) {
        IPObj* v = ipDictGetQuietStr(dict, key, -1);
        // A link of 0, a negative one or one that is not an integer is removed; whether the galley
        // it names exists is not checked here.
        if (v && (v->type != IPOBJ_INT || !styleValidId(v->v.i)))
            styleDeleteKey(dict, key);
    }
    IPObj* idValue = ipDictGetQuietStr(dict, "ID", IPOBJ_INT);
    int id = idValue ? idValue->v.i : 0;
    if (idValue && !styleValidId(id)) {
        styleDeleteKey(dict, "ID");
        // From here on 0 means no id: the galley is still kept, but is neither numbered nor
        // matched against earlier ones by id.
        id = 0;
    }
    if (id) {
        // Imported galleys get a new number so that they cannot replace a galley of the receiving
        // document below. Their links still hold the old numbers, which could name the wrong
        // galleys, so they are dropped.
        if (doc->importingPages && styleGDocHooks && styleGDocHooks->nextGalleyId) {
            id = styleGDocHooks->nextGalleyId(doc);
            IPObj v;
            if (int rc = ipDictPut(dict, ipNameIntern("ID"), ipObjSetInt(id, &v)))
                return rc;
            styleDeleteKey(dict, "NextID");
            styleDeleteKey(dict, "PrevID");
        }
        // The context carries the number on, after any renumbering, so it agrees with the ID
        // stored in the dictionary.
        ctx->galleyNumber = id;
        // The document's counter never falls below an id that was read, so numbers taken from
        // above it do not meet this galley's.
        if (id > doc->nextGlyphRunId)
            doc->nextGlyphRunId = id;
    }
    stylePageNumberToRef(doc, dict, "NextPg");
    stylePageNumberToRef(doc, dict, "PrevPg");
    IPArray* a = ipStyleGetKindArray(doc, "Galley");
    if (!a)
        return olkGetError();
    // A page read again brings its galleys again: the newest dictionary of an
    // id takes the place of the one read before.
    if (id) {
        for (int i = 0; i < a->count; i++) {
            IPDict* entry = styleDictOf(doc, &a->items[i]);
            IPObj* other = entry ? ipDictGetQuietStr(entry, "ID", IPOBJ_INT) : nullptr;
            if (other && other->v.i == id) {
                IPObj v;
                // The new dictionary takes over the same position, so the order of the array stays
                // as it was.
                return ipArrayPut(a, i, styleDictValue(dict, &v));
            }
        }
    }
    if (styleArrayHolds(doc, a, dict))
        return 0;
    IPObj v;
    return ipArrayAppend(a, styleDictValue(dict, &v));
}

int ipStyleLoadField(IPParseContext* ctx, IPDict* dict)
{
    if (!dict)
        return 0;
    // The context may be null here; the dictionary's own document then takes the copy.
    IPDict* kept = styleKeptByDoc(ctx && ctx->doc ? ctx->doc : ipDictGetDoc(dict), dict);
    return kept ? ipStyleAddToKind("Field", kept) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

// ---------------------------------------------------------------------------
// Galley boxes

int ipStyleTransformGalley(IPDoc* doc, IPDict* dict, const IPMatrix* matrix)
{
    if (!doc || !dict || !matrix)
        return 0;
    int changes = doc->selection ? static_cast<int>(doc->selection->changeCount) : 0;
    IPObj* mod = ipDictGetQuietStr(dict, "ModCount", IPOBJ_INT);
    if (mod && mod->v.i == changes)
        return 0;
    auto numbers = [](IPArray* a, int n, float* out) {
        // Accepts exactly n numbers, integers or reals; anything else makes the caller return
        // without writing to that array.
        if (!a || a->count != n)
            return false;
        for (int i = 0; i < n; i++) {
            const IPObj* v = &a->items[i];
            if (v->type == IPOBJ_REAL)
                out[i] = v->v.r;
            else if (v->type == IPOBJ_INT)
                out[i] = static_cast<float>(v->v.i);
            else
                return false;
        }
        return true;
    };
    float box[4];
    IPObj* bbox = ipDictGetQuietStr(dict, "BBox", IPOBJ_ARRAY);
    if (bbox) {
        if (!numbers(bbox->v.array, 4, box))
            return 0;
        OLKRect r {};
        r.left = box[0];
        r.bottom = box[1];
        r.right = box[2];
        r.top = box[3];
        ipRectTransform(&r, matrix, &r);
        const float out[4] = {r.left, r.bottom, r.right, r.top};
        for (int i = 0; i < 4; i++) {
            IPObj v;
            ipArrayPut(bbox->v.array, i, ipObjSetReal(out[i], &v));
        }
    }
    float q[8];
    IPObj* quad = ipDictGetQuietStr(dict, "Quad", IPOBJ_ARRAY);
    if (quad) {
        if (!numbers(quad->v.array, 8, q))
            return 0;
        for (int i = 0; i < 8; i += 2) {
            float x, y;
            // Both results go to x and y before either is stored, and the input comes from q, so
            // no point is calculated from a half-updated one.
            ipMatrixTransformXY(matrix, q[i], q[i + 1], &x, &y);
            IPObj v;
            ipArrayPut(quad->v.array, i, ipObjSetReal(x, &v));
            ipArrayPut(quad->v.array, i + 1, ipObjSetReal(y, &v));
        }
    }
    IPObj v;
    return ipDictPut(dict, ipNameIntern("ModCount"), ipObjSetInt(changes, &v));
}

int ipStyleTransformGalleyById(IPDoc* doc, int id, const IPMatrix* matrix)
{
    // 0 stands for no galley. An id that is not found is no error either, since there is then no
    // box to move.
    if (!id)
        return 0;
    IPDict* dict = ipStyleFindGalley(doc, id);
    return dict ? ipStyleTransformGalley(doc, dict, matrix) : 0;
}
