// The structure tree: read at open, the tag catalogue, marked content linked
// to structure elements, and the questions asked about elements.
#include "iptag.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Elements followed upwards (/P) or through the role map at most.
constexpr int kMaxChain = 1000;
// Levels of /K entered at open at most; deeper elements add nothing.
constexpr int kMaxDepth = 1000;
// Attribute and class dictionaries looked at per element.
constexpr int kMaxAttributes = 50;

// A NULL dictionary gives NULL, so lookups can be chained without checks in between. A missing key
// and a value that does not resolve look the same to the caller.
IPObj* resolvedEntry(IPDict* dict, const char* name)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, name) : nullptr;
    return e ? ipDocResolveValueQuiet(dict->owner, &e->value) : nullptr;
}

IPDict* dictValue(IPDict* dict, const char* name)
{
    IPObj* v = resolvedEntry(dict, name);
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

IPStructTree* treeOf(IPDoc* doc)
{
    return doc ? doc->structTree : nullptr;
}

// The program's private /TagName of a properties dictionary (a name, or the
// name kept as a private value), or NULL.
IPName* privateTagName(IPDict* dict)
{
    // The entry is read without resolving it: only a direct name, or an operator-typed value whose
    // pointer holds the name, counts.
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, "TagName") : nullptr;
    if (!e)
        return nullptr;
    if (e->value.type == IPOBJ_NAME)
        return e->value.v.name;
    if (e->value.type == IPOBJ_OPERATOR && e->value.v.ptr)
        return static_cast<IPName*>(e->value.v.ptr);
    return nullptr;
}

// Returns 0 also when there is nothing to add (no name, or a name already present), so a nonzero
// result is always a failed put.
int addToCatalogue(IPStructTree* tree, IPName* name)
{
    // Names are compared by pointer. A run of the same tag stops at lastAdded and skips the
    // dictionary lookup.
    if (!name || name == tree->lastAdded || ipDictFindEntry(tree->catalogue, name))
        return 0;
    // Only the key matters in the catalogue. When the catalogue is the role map itself, the null
    // value also keeps ipTagRoleMap returning NULL for the added name, because it accepts names
    // only.
    IPObj null;
    ipObjSetNull(&null);
    if (int rc = ipDictPut(tree->catalogue, name, &null))
        return rc;
    tree->lastAdded = name;
    return 0;
}

// The catalogue from the elements that have children, walked from the root's
// kids without recursion; each element once.
int walkTree(IPDoc* doc, IPStructTree* tree)
{
    struct Item {
        IPObj* value;
        int depth;
    };
    std::vector<Item> work;
    std::unordered_set<IPDict*> seen;
    // A /K value may be one kid or an array of kids. Array items go on the stack last to first, so
    // the first kid is popped first: for [a b c] the order of visits is a, a's descendants, b, c.
    auto pushKids = [&](IPObj* kids, int depth) {
        if (!kids)
            return;
        if (kids->type == IPOBJ_ARRAY) {
            for (int i = kids->v.array->count - 1; i >= 0; i--)
                work.push_back({&kids->v.array->items[i], depth});
        } else {
            work.push_back({kids, depth});
        }
    };
    pushKids(&tree->kids, 0);
    while (!work.empty()) {
        Item item = work.back();
        work.pop_back();
        IPObj* value = ipDocResolveValueQuiet(doc, item.value);
        // The order of the tests matters: the depth is checked before the element enters the seen
        // set, so one met too deep can still be handled if it turns up again higher up. The set
        // also ends cycles where a kid points back to an ancestor.
        if (!value || value->type != IPOBJ_DICT || item.depth > kMaxDepth || !seen.insert(value->v.dict).second)
            continue;
        IPDict* element = value->v.dict;
        IPObj* kids = resolvedEntry(element, "K");
        if (!kids)
            continue; // a leaf adds nothing
        // An element without a usable name makes ipTagGetName set an error. That must not outlive
        // the walk, so the error state is put back; the NULL name is then ignored by
        // addToCatalogue and the kids are still entered.
        OLKErrorState before;
        olkErrorSave(&before);
        IPName* name = ipTagGetName(value);
        olkErrorRestore(&before);
        if (int rc = addToCatalogue(tree, name))
            return rc;
        pushKids(kids, item.depth + 1);
    }
    return 0;
}

// The type of an element and where its role-map chain leads; true when the
// wanted type is met. The chain stops where it returns to a name met before.
bool roleReaches(IPDoc* doc, IPName* type, const char* wanted)
{
    // The name itself is tested before any mapping. With a role map Zelle -> Cell -> TD, asking
    // for TD compares Zelle, Cell, then TD and succeeds at the third step. A loop A -> B -> A ends
    // when A cannot be inserted again, and the answer is false.
    std::unordered_set<IPName*> seen;
    for (int step = 0; type && step < kMaxChain && seen.insert(type).second; step++) {
        if (std::strcmp(type->text, wanted) == 0)
            return true;
        type = ipTagRoleMap(doc, type);
    }
    return false;
}

// The element's class names (/C: a name or an array of names).
std::vector<IPName*> classesOf(IPDict* element)
{
    // Array items are tested as they stand, without resolving references, and only the first
    // kMaxAttributes positions are looked at, whether or not they hold names.
    std::vector<IPName*> names;
    IPObj* c = resolvedEntry(element, "C");
    if (c && c->type == IPOBJ_NAME)
        names.push_back(c->v.name);
    else if (c && c->type == IPOBJ_ARRAY)
        for (int i = 0; i < c->v.array->count && i < kMaxAttributes; i++)
            if (c->v.array->items[i].type == IPOBJ_NAME)
                names.push_back(c->v.array->items[i].v.name);
    return names;
}

// The broad type test: the element matches through its own name and role-map chain, or through one
// of its classes. An element without a name never matches, even if a class would.
bool isType(IPDict* element, const char* type)
{
    IPObj value;
    ipObjSetDict(element, &value);
    OLKErrorState before;
    olkErrorSave(&before);
    IPName* name = ipTagGetName(&value);
    olkErrorRestore(&before);
    if (!name)
        return false;
    return roleReaches(element->owner, name, type) || ipTagClassIs(element, type);
}

// Attribute dictionaries of an owner among a value (a dictionary or an array).
IPObj* attributeIn(IPDoc* doc, IPObj* value, const char* owner, const char* name, int* looked)
{
    // The value may be one dictionary or an array of them; a single dictionary is handled as a
    // list of one. The first dictionary of the owner that has the key wins.
    value = ipDocResolveValueQuiet(doc, value);
    if (!value)
        return nullptr;
    int count = value->type == IPOBJ_ARRAY ? value->v.array->count : 1;
    for (int i = 0; i < count && *looked < kMaxAttributes; i++) {
        IPObj* item
            = value->type == IPOBJ_ARRAY ? ipDocResolveValueQuiet(doc, &value->v.array->items[i]) : value;
        if (!item || item->type != IPOBJ_DICT)
            continue;
        // Dictionaries of other owners are passed over before the counter moves, so the limit in
        // looked applies to those of the wanted owner alone. The counter belongs to the caller and
        // runs on across several calls.
        IPObj* o = resolvedEntry(item->v.dict, "O");
        if (!o || o->type != IPOBJ_NAME || std::strcmp(o->v.name->text, owner) != 0)
            continue;
        (*looked)++;
        if (IPObj* found = resolvedEntry(item->v.dict, name))
            return found;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

int ipDocLoadStructTree(IPDoc* doc)
{
    if (!doc)
        return 0;
    auto* tree = static_cast<IPStructTree*>(olkcalloc(sizeof(IPStructTree), "Tag Info"));
    if (!tree)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The new record is allocated before the old one is released, so a failed allocation leaves
    // the document with its previous tree.
    ipDocFreeStructTree(doc->structTree);
    doc->structTree = tree;
    // The catalogue is made even when the document has no structure tree, so that ipDocAddTagName
    // can still collect tags from content. From here on the record belongs to the document, also
    // when a later step fails.
    tree->catalogue = ipDictCreate(doc);
    if (!tree->catalogue)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPDict* root = doc->catalog ? dictValue(doc->catalog, "StructTreeRoot") : nullptr;
    if (!root)
        return 0;
    tree->root = root;
    tree->parentTree = dictValue(root, "ParentTree");
    // Kids that cannot be read leave the tree without elements: the pages and
    // their content do not depend on it, so a damaged tree never fails the open.
    if (IPDictEntry* k = ipDictFindEntryStr(root, "K")) {
        // The log line reads the message of the failed resolve, so it has to come before the
        // restore that discards it.
        OLKErrorState before;
        olkErrorSave(&before);
        IPObj* kids = ipDocResolveValue(doc, &k->value);
        if (kids)
            tree->kids = *kids;
        else
            OLK_LOG("Structure tree kids unreadable: %s", olkGetErrorMessage());
        olkErrorRestore(&before);
    }
    tree->roleMap = dictValue(root, "RoleMap");
    tree->classMap = dictValue(root, "ClassMap");
    // With a role map the tree is not walked: the map's keys serve as the catalogue. Both fields
    // then point to the same dictionary, and names added later become entries of the role map.
    if (tree->roleMap) {
        tree->catalogue = tree->roleMap;
        return 0;
    }
    return walkTree(doc, tree);
}

// Releases the record alone; the dictionaries it points to are left as they are. NULL is accepted,
// as on the first load.
void ipDocFreeStructTree(IPStructTree* tree)
{
    std::free(tree);
}

int ipDocAddTagName(IPStructTree* tree, const IPObj* tag)
{
    if (!tree || !tree->catalogue || !tag)
        return 0;
    IPName* name = nullptr;
    if (tag->type == IPOBJ_NAME) {
        name = tag->v.name;
    } else if (tag->type == IPOBJ_DICT) {
        // A dictionary is asked for its private /TagName only; /S is not consulted here, unlike in
        // ipTagGetName.
        name = privateTagName(tag->v.dict);
        if (!name)
            return olkGetError();
    }
    return name ? addToCatalogue(tree, name) : 0;
}

// Stores the structure element of marked content in its properties dictionary, where
// ipTagGetStructDef and ipTagFindAncestor pick it up. Without a parent tree or an integer /MCID
// nothing is stored.
void ipTagLinkMCID(IPPage* page, IPDict* properties)
{
    if (!page || !properties || !treeOf(page->doc) || !treeOf(page->doc)->parentTree)
        return;
    IPObj* mcid = resolvedEntry(properties, "MCID");
    if (!mcid || mcid->type != IPOBJ_INT)
        return;
    OLKErrorState before;
    olkErrorSave(&before);
    IPDict* element = ipTagLookupMCID(page, ipPageGetStructParents(page), mcid->v.i);
    if (element) {
        // The element is kept as a bare pointer under an operator-typed value, so no reference has
        // to be resolved to reach it. ipTagGetStructDef tests for the same type before it casts.
        IPObj link;
        link.type = IPOBJ_OPERATOR;
        link.v.ptr = element;
        ipDictPut(properties, ipNameIntern("StructDef"), &link);
    } else {
        // A failed lookup is logged and then forgotten, so content with an unknown MCID does not
        // leave an error behind. The message must be read before the restore.
        OLK_LOG("%s", olkGetErrorMessage());
    }
    olkErrorRestore(&before);
}

// ---------------------------------------------------------------------------
// Elements

IPName* ipTagGetName(const IPObj* tag)
{
    if (tag && tag->type == IPOBJ_NAME)
        return tag->v.name;
    if (!tag || tag->type != IPOBJ_DICT || !tag->v.dict) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid tag");
        return nullptr;
    }
    IPDict* dict = tag->v.dict;
    // The private name takes precedence over /S, and a dictionary that has one needs neither /Type
    // nor /S.
    if (IPName* own = privateTagName(dict))
        return own;
    // A missing /Type is accepted. Another type, such as that of the tree root, gives NULL without
    // setting an error, which is how ipTagFindAncestor stops at the top.
    IPObj* type = resolvedEntry(dict, "Type");
    if (type && type->type == IPOBJ_NAME && std::strcmp(type->v.name->text, "StructElem") != 0)
        return nullptr;
    IPObj* s = resolvedEntry(dict, "S");
    if (!s || s->type != IPOBJ_NAME) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "Type missing from Structural Element");
        return nullptr;
    }
    return s->v.name;
}

// A kid can be the MCID itself or a dictionary that carries it. A dictionary without an integer
// /MCID gives -1 with no error set; any other value gives -1 and a type error.
int ipTagLeafGetMCID(const IPObj* value)
{
    if (value && value->type == IPOBJ_INT)
        return value->v.i;
    if (value && value->type == IPOBJ_DICT) {
        IPObj* mcid = resolvedEntry(value->v.dict, "MCID");
        return mcid && mcid->type == IPOBJ_INT ? mcid->v.i : -1;
    }
    OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dict expected for ipTagLeafGetMCID");
    return -1;
}

IPDict* ipTagLookupMCID(IPPage* page, int structParents, int mcid)
{
    IPStructTree* tree = page ? treeOf(page->doc) : nullptr;
    if (!tree || !tree->root || !tree->parentTree) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Document has not StructTreeRoot");
        return nullptr;
    }
    IPObj* value = nullptr;
    int found = -1;
    // A negative structParents, as ipPageGetStructParents returns when there is none, skips the
    // tree and ends in the same error as a missing entry.
    int rc = structParents >= 0 ? ipNumTreeGet(tree->parentTree, structParents, &value, &found) : -2;
    IPObj* element = rc == 0 ? ipDocResolveValueQuiet(page->doc, value) : nullptr;
    // An array entry is indexed by MCID: with structParents 3 and mcid 2, the third item of the
    // array under key 3 is the element. An entry that is a dictionary already is the element, and
    // mcid plays no part.
    if (element && element->type == IPOBJ_ARRAY)
        element = mcid >= 0 && mcid < element->v.array->count
            ? ipDocResolveValueQuiet(page->doc, &element->v.array->items[mcid])
            : nullptr;
    if (!element || element->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "MCID %d missing in structParent %d", mcid, structParents);
        return nullptr;
    }
    return element->v.dict;
}

int ipPageGetStructParents(IPPage* page)
{
    if (!page)
        return -1;
    // The resource stack is searched from the top down, so the innermost entry with an integer
    // /StructParents wins, and the page's own dictionary is the last resort. An empty stack, or a
    // top beyond its size, goes straight to the page.
    for (int i = page->resourceTop; i >= 0 && i < IP_PAGE_RESOURCE_STACK_MAX; i--) {
        IPObj* v = resolvedEntry(page->resourceStack[i], "StructParents");
        if (v && v->type == IPOBJ_INT)
            return v->v.i;
    }
    IPObj* v = resolvedEntry(page->dict, "StructParents");
    return v && v->type == IPOBJ_INT ? v->v.i : -1;
}

IPDict* ipTagGetStructDef(IPDict* properties)
{
    IPDictEntry* e = properties ? ipDictFindEntryStr(properties, "StructDef") : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<IPDict*>(e->value.v.ptr) : nullptr;
}

IPDict* ipTagGetParent(IPDict* element)
{
    return dictValue(element, "P");
}

// Follows one step of the role map only; roleReaches repeats it for whole chains. A NULL result
// means the name is not mapped to another name.
IPName* ipTagRoleMap(IPDoc* doc, const IPName* name)
{
    IPStructTree* tree = treeOf(doc);
    if (!tree || !tree->roleMap || !name)
        return nullptr;
    IPDictEntry* e = ipDictFindEntry(tree->roleMap, name);
    IPObj* v = e ? ipDocResolveValueQuiet(doc, &e->value) : nullptr;
    return v && v->type == IPOBJ_NAME ? v->v.name : nullptr;
}

IPDict* ipTagClassMap(IPDoc* doc, const IPName* name)
{
    IPStructTree* tree = treeOf(doc);
    if (!tree || !tree->classMap || !name)
        return nullptr;
    IPDictEntry* e = ipDictFindEntry(tree->classMap, name);
    IPObj* v = e ? ipDocResolveValueQuiet(doc, &e->value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// Narrower than isType: classes are left out, and only the element's name and its role-map chain
// count.
int ipTagRoleIs(IPDict* element, const char* type)
{
    if (!element || !type)
        return 0;
    IPObj value;
    ipObjSetDict(element, &value);
    OLKErrorState before;
    olkErrorSave(&before);
    IPName* name = ipTagGetName(&value);
    olkErrorRestore(&before);
    return name && roleReaches(element->owner, name, type) ? 1 : 0;
}

int ipTagClassIs(IPDict* element, const char* type)
{
    if (!element || !type)
        return 0;
    for (IPName* name : classesOf(element)) {
        // A class counts through the name it is mapped to, in a single step; the class name itself
        // is not compared with the type.
        IPName* mapped = ipTagRoleMap(element->owner, name);
        if (mapped && std::strcmp(mapped->text, type) == 0)
            return 1;
    }
    return 0;
}

IPDict* ipTagFindAncestor(IPDict* elementOrProperties, const char* type)
{
    if (!elementOrProperties || !type)
        return nullptr;
    // Properties of marked content start at their linked element, which is itself a candidate. An
    // element starts at its parent, so it is never returned as its own ancestor unless the /P
    // chain loops back to it.
    IPDict* element = ipDictFindEntryStr(elementOrProperties, "MCID") ? ipTagGetStructDef(elementOrProperties)
                                                                      : ipTagGetParent(elementOrProperties);
    std::unordered_set<IPDict*> seen;
    // The seen set ends a /P chain that runs in a circle, and the search then gives NULL like one
    // that reaches the top.
    for (int step = 0; element && step < kMaxChain && seen.insert(element).second; step++) {
        IPObj value;
        ipObjSetDict(element, &value);
        OLKErrorState before;
        olkErrorSave(&before);
        IPName* name = ipTagGetName(&value);
        olkErrorRestore(&before);
        if (!name)
            return nullptr;
        if (isType(element, type))
            return element;
        element = ipTagGetParent(element);
    }
    return nullptr;
}

int ipTagGetTableCell(IPDict* element, IPDict** cell, IPDict** row, IPDict** table)
{
    IPDict* td = nullptr;
    // The element may be the cell itself or lie inside one. Row and table are searched upwards
    // from the cell found, so in nested tables the innermost cell decides which table is meant.
    if (element && isType(element, "TD"))
        td = element;
    else if (element)
        td = ipTagFindAncestor(element, "TD");
    IPDict* tr = td ? ipTagFindAncestor(td, "TR") : nullptr;
    IPDict* t = tr ? ipTagFindAncestor(tr, "Table") : nullptr;
    // The outputs are written even when the result is 0, so a caller can see how far the search
    // got: a TD with no TR above it gives the cell, a NULL row and a NULL table. Each output
    // pointer may be NULL.
    if (cell)
        *cell = td;
    if (row)
        *row = tr;
    if (table)
        *table = t;
    return td && tr && t ? 1 : 0;
}

IPObj* ipTagGetAttribute(IPDict* element, const char* owner, const char* key)
{
    if (!element || !owner || !key)
        return nullptr;
    IPDoc* doc = element->owner;
    int looked = 0;
    // The element's own attributes come before those of its classes, so a key present in both is
    // taken from /A.
    if (IPDictEntry* a = ipDictFindEntryStr(element, "A"))
        if (IPObj* found = attributeIn(doc, &a->value, owner, key, &looked))
            return found;
    // The classes get a fresh allowance, shared by all of them. The class map is read directly
    // because a class may hold an array of attribute dictionaries, which ipTagClassMap would
    // reject.
    looked = 0;
    for (IPName* name : classesOf(element)) {
        IPStructTree* tree = treeOf(doc);
        IPDictEntry* e = tree && tree->classMap ? ipDictFindEntry(tree->classMap, name) : nullptr;
        if (!e)
            continue;
        if (IPObj* found = attributeIn(doc, &e->value, owner, key, &looked))
            return found;
    }
    return nullptr;
}

// The returned array is newly allocated and passes to the caller, while the names in it stay those
// of the catalogue. An empty catalogue and a failed allocation both give NULL with a count of 0.
IPName** ipDocGetTagCatalogue(IPDoc* doc, int* count)
{
    if (count)
        *count = 0;
    IPStructTree* tree = treeOf(doc);
    int n = tree && tree->catalogue ? ipDictGetCount(tree->catalogue) : 0;
    if (n <= 0)
        return nullptr;
    auto** names = static_cast<IPName**>(olkcallocArray(static_cast<size_t>(n), sizeof(IPName*), "Tag Catalogue Array"));
    if (!names)
        return nullptr;
    int i = 0;
    // The bound on i keeps the copy inside the array, and the count reported is the number of
    // names actually written.
    for (IPDictEntry* e = ipDictFirstEntry(tree->catalogue); e && i < n; e = ipDictNextEntry(e))
        names[i++] = e->key;
    if (count)
        *count = i;
    return names;
}

int ipTagRootChildCount(IPDoc* doc)
{
    IPStructTree* tree = treeOf(doc);
    if (!tree || !tree->root || tree->kids.type == IPOBJ_NULL)
        return 0;
    return tree->kids.type == IPOBJ_ARRAY ? tree->kids.v.array->count : 1;
}

IPObj* ipTagRootChild(IPDoc* doc, int index)
{
    IPStructTree* tree = treeOf(doc);
    int n = ipTagRootChildCount(doc);
    if (!tree || index < 0 || index >= n) {
        if (n == 1)
            OLK_SET_ERROR(OLK_E_RANGE, "TagElem has only 1 child");
        else
            OLK_SET_ERROR(OLK_E_RANGE, "No child %d", index);
        return nullptr;
    }
    // A single kid is returned as a pointer into the tree record, so it is valid only until the
    // record is freed or loaded again. Array items are resolved first and can still come back
    // NULL.
    if (tree->kids.type == IPOBJ_ARRAY)
        return ipDocResolveValueQuiet(doc, &tree->kids.v.array->items[index]);
    return &tree->kids;
}

int ipTagGetChildCount(IPDict* element)
{
    IPObj* kids = resolvedEntry(element, "K");
    if (!kids)
        return 0;
    return kids->type == IPOBJ_ARRAY ? kids->v.array->count : 1;
}

// Indexes run from 0 to ipTagGetChildCount - 1. A /K that is not an array is one child at index 0.
// An array item that does not resolve gives NULL even for an index in range.
IPObj* ipTagGetChild(IPDict* element, int index)
{
    IPObj* kids = resolvedEntry(element, "K");
    if (!kids) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "TagElem has no children");
        return nullptr;
    }
    int n = kids->type == IPOBJ_ARRAY ? kids->v.array->count : 1;
    if (index < 0 || index >= n) {
        if (n == 1)
            OLK_SET_ERROR(OLK_E_RANGE, "TagElem has only 1 child");
        else
            OLK_SET_ERROR(OLK_E_RANGE, "No child %d", index);
        return nullptr;
    }
    if (kids->type == IPOBJ_ARRAY)
        return ipDocResolveValueQuiet(element->owner, &kids->v.array->items[index]);
    return kids;
}

IPObj* ipNameTreeGetObj(IPDoc* doc, const IPObj* tree, const char* key)
{
    if (!tree || !key)
        return nullptr;
    IPObj* node = ipDocResolveValueQuiet(doc, const_cast<IPObj*>(tree));
    if (!node || node->type != IPOBJ_DICT)
        return nullptr;
    // Errors of the lookup are discarded, so a missing key and an unreadable tree both give NULL
    // and leave the caller's error state as it was.
    IPObj* value = nullptr;
    OLKErrorState before;
    olkErrorSave(&before);
    int rc = ipNameTreeGet(node->v.dict, key, static_cast<int>(std::strlen(key)), &value);
    olkErrorRestore(&before);
    return rc == 0 ? value : nullptr;
}

void ipDocClearGalleyNode(IPDoc* doc)
{
    if (doc)
        doc->galleyNode = 0;
}
