// The document's page list as a whole: lookup, deleting, inserting, moving,
// extracting and joining pages, new pages and page copies between documents,
// and the flat Pages tree written at save.
#include "ipdocpages.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "ipannot.h"
#include "ipbookmarks.h"
#include "ipcontentwriter.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "ipdocmerge.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfont.h"
#include "ipfontmerge.h"
#include "ipguides.h"
#include "ipinsertimage.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ippageplace.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "iptlpage.h"
#include "ipxref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A join saves and reopens its result after this many added pages.
constexpr int kJoinFlushPages = 300;
// Page arrays of a new document start with this much room.
constexpr int kInitialPageRoom = 100;

// Reference 0 stands for no object and gives NULL. The number is wrapped in a reference value
// because the resolver takes values, not bare numbers. Callers still have to check the type of
// what comes back.
IPObj* quietRef(IPDoc* doc, uint32_t ref)
{
    IPObj value;
    ipObjSetRef(ref, &value);
    return ref ? ipDocResolveValueQuiet(doc, &value) : nullptr;
}

// The dictionary of a page reference; NULL for anything else.
IPDict* pageDictAt(IPDoc* doc, int index)
{
    IPObj* value = quietRef(doc, ipDocGetPageRef(doc, index));
    return value && value->type == IPOBJ_DICT ? value->v.dict : nullptr;
}

// The content stream references of a page dictionary (Contents as one
// reference or an array of them).
void contentRefs(IPDoc* doc, IPDict* page, std::vector<uint32_t>& out)
{
    // The result serves for deleting as well as for finding shared streams, so an indirect array
    // is listed along with its items. If Contents is reference 12 to an array of 5 and 6, the
    // output is 12, 5, 6. An array written directly in the page gives just 5, 6. Items that are
    // not references are passed over.
    IPDictEntry* e = page ? ipDictFindEntry(page, ipNameIntern("Contents")) : nullptr;
    if (!e)
        return;
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF) {
        IPObj* target = ipDocResolveValueQuiet(doc, v);
        if (target && target->type == IPOBJ_ARRAY) {
            out.push_back(v->v.ref); // the array object itself
            v = target;
        } else {
            out.push_back(v->v.ref);
            return;
        }
    }
    if (v->type == IPOBJ_ARRAY && v->v.array)
        for (int i = 0; i < v->v.array->count; i++)
            if (v->v.array->items[i].type == IPOBJ_REF)
                out.push_back(v->v.array->items[i].v.ref);
}

// Drops an object from the object table and the cross-reference.
void dropObject(IPDoc* doc, uint32_t ref)
{
    if (!ref)
        return;
    // Errors raised while dropping are discarded and the earlier state comes back, so a caller
    // part way through a larger job does not take an object that was already gone for a failure of
    // its own.
    OLKErrorState before;
    olkErrorSave(&before);
    ipObjArrayDeleteObj(doc, ref);
    ipXRefDeleteObj(doc, ref);
    olkErrorRestore(&before);
}

// Walks the Pages tree from the catalogue, collecting the references of its
// nodes, with the stamp after the last walk's.
std::vector<uint32_t> pagesTreeNodes(IPDoc* doc)
{
    std::vector<uint32_t> nodes;
    IPDictEntry* root = doc->catalog ? ipDictFindEntry(doc->catalog, ipNameIntern("Pages")) : nullptr;
    if (!root)
        return nodes;
    IPObj* rootValue = ipDocResolveValueQuiet(doc, &root->value);
    if (!rootValue || rootValue->type != IPOBJ_DICT)
        return nodes;
    // The root's reference goes in first, and the loop at the end leaves out a second copy of it
    // in case the walk reports the root too. A root written directly in the catalogue has no
    // reference and is not listed.
    if (root->value.type == IPOBJ_REF)
        nodes.push_back(root->value.v.ref);
    // The walk marks nodes with a stamp kept under "Visited". A value one above the last stamp
    // keeps marks of an earlier walk from being taken for this one's: after a walk with 3 this one
    // uses 4, and an unmarked tree starts at 0.
    IPDictEntry* visited = ipDictFindEntryStr(rootValue->v.dict, "Visited");
    int stamp = visited && visited->value.type == IPOBJ_OPERATOR ? visited->value.v.i + 1 : 0;
    OLKBuffer* collector = olkBufferCreate();
    if (!collector)
        return nodes;
    IPObj node = root->value;
    // Errors met during the walk are not passed on. Whatever nodes were collected up to then are
    // what the caller gets.
    OLKErrorState before;
    olkErrorSave(&before);
    ipPagesTreeWalk(doc, &node, collector, nullptr, stamp, nullptr);
    olkErrorRestore(&before);
    // The collector holds pointer-sized items that are really object references, so the byte
    // length is divided by the size of a pointer and each item is narrowed back to 32 bits.
    size_t n = olkBufferGetLength(collector) / sizeof(void*);
    auto* items = static_cast<void* const*>(olkBufferGetData(collector));
    for (size_t i = 0; i < n; i++) {
        auto ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(items[i]));
        if (nodes.empty() || ref != nodes.front())
            nodes.push_back(ref);
    }
    olkBufferFree(collector);
    return nodes;
}

// New page arrays being filled; freed unless installed.
struct PageArrays {
    // Slot i of refs and slot i of pages describe the same page, and a NULL in pages means that
    // the page is not loaded. The destructor frees the two arrays but not the page records, which
    // the arrays merely point to.
    uint32_t* refs = nullptr;
    IPPage** pages = nullptr;
    int count = 0;
    int capacity = 0;

    PageArrays() = default;
    PageArrays(const PageArrays&) = delete;
    PageArrays& operator=(const PageArrays&) = delete;
    ~PageArrays()
    {
        std::free(refs);
        std::free(pages);
    }

    // The count comes in as 64 bits so that a sum of two page counts can be checked before it is
    // narrowed. Zero pages still get one slot. If just one of the two allocations succeeds, the
    // destructor frees it.
    bool make(int64_t wanted)
    {
        if (wanted > INT32_MAX / 2) {
            OLK_SET_ERROR(OLK_E_LIMIT, "Too many pages");
            return false;
        }
        capacity = static_cast<int>(wanted > 0 ? wanted : 1);
        refs = static_cast<uint32_t*>(olkcallocArray(static_cast<size_t>(capacity), sizeof(uint32_t), "page list"));
        pages = static_cast<IPPage**>(olkcallocArray(static_cast<size_t>(capacity), sizeof(IPPage*), "page list"));
        return refs && pages;
    }

    // There is no bounds check: the number passed to make must cover everything that is pushed
    // afterwards.
    void push(uint32_t ref, IPPage* page)
    {
        refs[count] = ref;
        pages[count] = page;
        count++;
    }

    // Copies the half-open range from..to. The document's own arrays are only read, so a new list
    // can be given up half built without harm to the document.
    void copyFrom(IPDoc* doc, int from, int to)
    {
        for (int i = from; i < to; i++)
            push(doc->pageRefs[i], doc->pages ? doc->pages[i] : nullptr);
    }
};

// The catalogue's Pages node, made (an empty indirect one) when missing.
IPDict* ensurePagesNode(IPDoc* doc)
{
    if (!doc->catalog)
        return nullptr;
    IPObj* pages = ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_DICT);
    if (pages && pages->v.dict)
        return pages->v.dict;
    IPDict* node = ipDictCreateIndirect(doc);
    IPArray* kids = node ? ipArrayCreate(doc, 0) : nullptr;
    IPObj v;
    // Count is written even though it is 0, because ipDocSetPageCount refuses a Pages node that
    // has no Count entry. The catalogue is linked last, so a node that is only partly filled is
    // not reachable from it.
    if (!kids || ipDictPut(node, ipNameIntern("Type"), ipObjSetName("Pages", &v))
        || ipDictPut(node, ipNameIntern("Kids"), ipObjSetArray(kids, &v))
        || ipDictPut(node, ipNameIntern("Count"), ipObjSetInt(0, &v))
        || ipDictPut(doc->catalog, ipNameIntern("Pages"), ipObjSetRef(ipDictGetObjRef(node), &v)))
        return nullptr;
    return node;
}

// Makes the arrays the document's page list: loaded pages take their new
// indices, /Count follows, the tree is marked for rebuilding.
int install(IPDoc* doc, PageArrays& arrays)
{
    // The Pages node is secured before anything else changes, so running out of memory here leaves
    // the old page list in force.
    if (!ensurePagesNode(doc))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int i = 0; i < arrays.count; i++)
        if (arrays.pages[i])
            arrays.pages[i]->pageIndex = i;
    int rc = ipDocSetPageArrays(doc, arrays.refs, arrays.pages, arrays.count, arrays.capacity);
    if (rc)
        return rc;
    // The document owns both arrays now. Clearing the pointers keeps the destructor of PageArrays
    // from freeing what the document uses. The previous arrays were freed in the switch, so
    // pointers into them are stale from here on.
    arrays.refs = nullptr;
    arrays.pages = nullptr;
    doc->pageTreeChanged = 1;
    ipDocSetModified(doc);
    return ipDocSetPageCount(doc, doc->pageCount);
}

// While pages of a source are copied, the source lists them, so that a
// reference reaching another of its pages becomes null instead of bringing
// that page (and what it shows) along. The list goes with the operation.
struct SourcePageList {
    IPDoc* source;
    SourcePageList(IPDoc* s, bool annots)
        : source(s)
    {
        // Extraction passes true and insertion false. The flag holds as long as this object lives,
        // and the destructor puts it back to 0.
        source->extractionAnnots = annots ? 1 : 0;
    }
    SourcePageList(const SourcePageList&) = delete;
    SourcePageList& operator=(const SourcePageList&) = delete;
    int set(int first, int last) { return ipDocImportPagesForExtraction(source, first, last); }
    // Doing this in the destructor covers early returns too, such as a cancelled insertion. A list
    // left behind would keep limiting later copies from the same source.
    ~SourcePageList()
    {
        ipDocEndExtraction(source);
        source->extractionAnnots = 0;
    }
};

// Edited pages need their content written anew before they can be copied;
// the content writer does not exist yet, so they refuse (26).
int checkEdited(IPDoc* doc, int first, int count, int mode)
{
    OLKProgress* progress = ipGetProgress();
    for (int i = 0; i < count; i++) {
        int index = first + i;
        // The mode changes nothing but the progress message. Page numbers are shown from 1, while
        // indices start at 0.
        if (mode == 1)
            olkProgressMessage(progress, 0, "%s", ipGStr("copying selection..."));
        else if (mode == 2)
            olkProgressMessage(progress, 0, "%s", ipGStr("extracting selection..."));
        else
            olkProgressMessage(progress, 0, ipGStr("preparing page %d"), index + 1);
        // An edited page has its content written by ipPageStreamModify first, and then its
        // resources are flushed, as they are for an unedited page. The order matters because the
        // new content may name resources the dictionary lacks. The first failure ends the loop,
        // and pages handled before it stay written.
        IPPage* page = ipDocLoadPage(doc, index);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        // Resources the new content names (a font loaded for new text) are
        // put into the page's dictionary, which is what the copy takes.
        int rc = ipPageIsEdited(page) ? ipPageStreamModify(page) : 0;
        if (!rc)
            rc = ipPageFlushResources(page);
        ipPageRelease(page);
        if (rc)
            return rc;
    }
    return 0;
}

// Copies the margins of one page to another when it has any.
void copyMargins(IPPage* from, IPPage* to)
{
    if (!from || !to)
        return;
    OLKRect m;
    ipPageGetMargins(from, &m);
    // Four zeros are read as no margins, and the target then keeps what it has. Errors are cleared
    // because a page is complete without margins.
    if (m.left != 0 || m.bottom != 0 || m.right != 0 || m.top != 0)
        ipPageSetMargins(to, &m);
    olkClearError();
}

// An array of the dictionary under the key, made when missing.
IPArray* arrayEntry(IPDoc* doc, IPDict* dict, const char* name)
{
    IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, name, -1));
    // The type -1 takes an entry of whatever type, so that a reference can be fetched and then
    // resolved. If it does not lead to an array, the entry is replaced by a new empty one.
    if (v && v->type == IPOBJ_ARRAY)
        return v->v.array;
    IPArray* array = ipArrayCreate(doc, 0);
    IPObj value;
    if (!array || ipDictPut(dict, ipNameIntern(name), ipObjSetArray(array, &value)))
        return nullptr;
    // The entry is read back so that the caller appends to the array the dictionary actually
    // holds.
    v = ipDictGetQuietStr(dict, name, IPOBJ_ARRAY);
    return v ? v->v.array : nullptr;
}

// Works like arrayEntry, but for a dictionary. With make false it only looks and changes nothing,
// which is how the source document is read. With make true an entry of another type is replaced.
IPDict* dictEntry(IPDoc* doc, IPDict* dict, const char* name, bool make)
{
    IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, name, -1));
    if (v && v->type == IPOBJ_DICT)
        return v->v.dict;
    if (!make)
        return nullptr;
    IPDict* fresh = ipDictCreate(doc);
    IPObj value;
    if (!fresh || ipDictPut(dict, ipNameIntern(name), ipObjSetDict(fresh, &value)))
        return nullptr;
    v = ipDictGetQuietStr(dict, name, IPOBJ_DICT);
    return v ? v->v.dict : nullptr;
}

// Compares references only, so an object written directly into the array is not found. A NULL
// array holds nothing, which lets callers pass a missing ON or OFF list as it is.
bool arrayHolds(IPArray* array, uint32_t ref)
{
    for (int i = 0; array && i < array->count; i++)
        if (array->items[i].type == IPOBJ_REF && array->items[i].v.ref == ref)
            return true;
    return false;
}

// A reference that is already listed is left alone and counts as success, so repeated merges do
// not build up duplicates.
int appendRef(IPArray* array, uint32_t ref)
{
    if (!array || arrayHolds(array, ref))
        return 0;
    IPObj value;
    return ipArrayAppend(array, ipObjSetRef(ref, &value));
}

// The optional-content groups that copied pages brought from the source join
// the document's list, hidden when the source hides them by default: a layer
// a reader does not know of is shown, so a copied page would show what its
// source hid.
int mergeOptionalContent(IPDoc* doc, IPDoc* source)
{
    IPDict* from = source->catalog ? dictEntry(source, source->catalog, "OCProperties", false) : nullptr;
    IPObj* groups = from ? ipDocResolveValueQuiet(source, ipDictGetQuietStr(from, "OCGs", -1)) : nullptr;
    // A source without a list of groups needs no merge, and the document then does not gain an
    // empty OCProperties entry.
    if (!groups || groups->type != IPOBJ_ARRAY || !doc->catalog)
        return 0;
    IPDict* fromConfig = dictEntry(source, from, "D", false);
    IPObj* offValue
        = fromConfig ? ipDocResolveValueQuiet(source, ipDictGetQuietStr(fromConfig, "OFF", -1)) : nullptr;
    IPArray* off = offValue && offValue->type == IPOBJ_ARRAY ? offValue->v.array : nullptr;
    IPObj* base = fromConfig ? ipDocResolveValueQuiet(source, ipDictGetQuietStr(fromConfig, "BaseState", -1))
                             : nullptr;
    bool sourceBaseOff = base && base->type == IPOBJ_NAME && std::strcmp(base->v.name->text, "OFF") == 0;
    IPObj* onValue
        = fromConfig ? ipDocResolveValueQuiet(source, ipDictGetQuietStr(fromConfig, "ON", -1)) : nullptr;
    IPArray* on = onValue && onValue->type == IPOBJ_ARRAY ? onValue->v.array : nullptr;
    for (int i = 0; i < groups->v.array->count; i++) {
        const IPObj& group = groups->v.array->items[i];
        if (group.type != IPOBJ_REF)
            continue;
        // Only groups the copy reached are known here.
        uint32_t here = ipXRefMapImport(doc, source, group.v.ref);
        if (!here)
            continue;
        // The document's entries are made only once a group has really come along, so copying
        // pages without layers leaves the catalogue unchanged.
        IPDict* props = dictEntry(doc, doc->catalog, "OCProperties", true);
        IPArray* list = props ? arrayEntry(doc, props, "OCGs") : nullptr;
        IPDict* config = props ? dictEntry(doc, props, "D", true) : nullptr;
        if (!list || !config)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // A group the document already lists keeps the visibility it has there, since an earlier
        // merge or the user may have settled it.
        if (arrayHolds(list, here))
            continue;
        if (int rc = appendRef(list, here))
            return rc;
        // The base state decides for groups that are not named. With BaseState OFF and an ON list
        // of 7 in the source, group 7 is visible and group 8 hidden. Without that base state the
        // OFF list alone tells which groups are hidden.
        bool hidden = sourceBaseOff ? !arrayHolds(on, group.v.ref) : arrayHolds(off, group.v.ref);
        IPObj* targetBase = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(config, "BaseState", -1));
        bool targetBaseOff = targetBase && targetBase->type == IPOBJ_NAME
            && std::strcmp(targetBase->v.name->text, "OFF") == 0;
        // A group is listed only where its state differs from the document's own base state. A
        // hidden group goes into OFF when the base shows layers, a visible one goes into ON when
        // the base hides them, and in the other two cases the base already gives the right result.
        if (hidden && !targetBaseOff)
            if (int rc = appendRef(arrayEntry(doc, config, "OFF"), here))
                return rc;
        if (!hidden && targetBaseOff)
            if (int rc = appendRef(arrayEntry(doc, config, "ON"), here))
                return rc;
    }
    olkClearError();
    return 0;
}

// The interactive form of pages extracted from the source: the source's
// AcroForm entries (default resources and appearance, flags) and, as Fields,
// the top-level fields of the widgets the copied pages brought along, in the
// source's order. Without it a reader shows those widgets as plain
// annotations, not as the fields they are.
int mergeAcroForm(IPDoc* doc, IPDoc* source)
{
    IPDict* from = source->catalog ? dictEntry(source, source->catalog, "AcroForm", false) : nullptr;
    IPObj* fieldsValue
        = from ? ipDocResolveValueQuiet(source, ipDictGetQuietStr(from, "Fields", -1)) : nullptr;
    if (!from || !fieldsValue || fieldsValue->type != IPOBJ_ARRAY || !doc->catalog)
        return 0;
    // Stays NULL until a field is found that was brought along. The form is made at that moment,
    // so an extract whose pages have no widgets gets no AcroForm at all.
    IPArray* fields = nullptr;
    for (int i = 0; i < fieldsValue->v.array->count; i++) {
        const IPObj& field = fieldsValue->v.array->items[i];
        uint32_t here = field.type == IPOBJ_REF ? ipXRefMapImport(doc, source, field.v.ref) : 0;
        if (!here)
            continue;
        if (!fields) {
            IPDict* form = dictEntry(doc, doc->catalog, "AcroForm", true);
            if (!form)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // Entries the document's form already has win over the source's. Fields is left out
            // because copying it whole would list fields of pages that were not extracted; the
            // outer loop fills it one reference at a time.
            for (IPDictEntry* e = ipDictFirstEntry(from); e; e = ipDictNextEntry(e)) {
                if (std::strcmp(e->key->text, "Fields") == 0 || ipDictFindEntry(form, e->key))
                    continue;
                IPObj copy;
                ipDocImportObj(doc, source, &e->value, &copy);
                // An entry whose import comes to nothing is left out instead of being stored as
                // null.
                if (copy.type != IPOBJ_NULL)
                    if (int rc = ipDictPut(form, e->key, &copy))
                        return rc;
            }
            fields = arrayEntry(doc, form, "Fields");
            if (!fields)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        if (int rc = appendRef(fields, here))
            return rc;
    }
    olkClearError();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The page arrays

int ipDocSetPageArrays(IPDoc* doc, uint32_t* refs, IPPage** pages, int count, int capacity)
{
    if (!doc)
        return 0;
    // The capacity is raised to at least the count and to at least 1, so the arrays have a slot
    // even for a document without pages.
    if (capacity < count)
        capacity = count;
    if (capacity < 1)
        capacity = 1;
    // NULL for either array asks for a new zeroed one of that capacity. When pages is NULL, every
    // page counts as not loaded.
    if (!refs) {
        refs = static_cast<uint32_t*>(olkcallocArray(static_cast<size_t>(capacity), sizeof(uint32_t), "page list"));
        if (!refs)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!pages) {
        pages = static_cast<IPPage**>(olkcallocArray(static_cast<size_t>(capacity), sizeof(IPPage*), "page list"));
        if (!pages) {
            // If this allocation fails, refs is freed too unless it is the array the document is
            // using. A caller that passes refs together with a NULL pages must therefore not free
            // refs again after an error.
            if (refs != doc->pageRefs)
                std::free(refs);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    // The comparison lets a caller hand back an array the document already has without losing it.
    // Only the arrays are freed, not the page records the old one pointed to.
    if (doc->pageRefs != refs)
        std::free(doc->pageRefs);
    if (doc->pages != pages)
        std::free(doc->pages);
    doc->pageRefs = refs;
    doc->pages = pages;
    doc->pageCount = count;
    doc->pageCapacity = capacity;
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup

int ipDocSetPageCount(IPDoc* doc, int count)
{
    if (!doc)
        return 0;
    // Writes Count in the root node and leaves doc->pageCount alone, so the caller has to keep the
    // two in step. A missing node or a missing Count entry is an error; nothing is created here.
    IPObj* pages = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_DICT) : nullptr;
    if (!pages || !pages->v.dict || !ipDictFindEntryStr(pages->v.dict, "Count"))
        return olkErrorOr(OLK_E_MISSING_KEY);
    IPObj value;
    return ipDictPut(pages->v.dict, ipNameIntern("Count"), ipObjSetInt(count, &value));
}

// A plain search from the front: a page listed twice gives its first position. Reference 0 gives
// -1, as does one that is not found.
int ipDocGetPageIndex(IPDoc* doc, uint32_t ref)
{
    if (!doc || !ref)
        return -1;
    for (int i = 0; i < doc->pageCount; i++)
        if (doc->pageRefs[i] == ref)
            return i;
    return -1;
}

// The strict counterpart of pageDictAt: it also demands a Type of "Page" and sets an error that
// tells a missing dictionary, a missing Type and a wrong Type apart. An intermediate Pages node is
// thus refused even though it is a dictionary.
IPDict* ipDocGetPageDict(IPDoc* doc, int index)
{
    if (!doc)
        return nullptr;
    uint32_t ref = ipDocGetPageRef(doc, index);
    IPObj* value = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (!value || value->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "ipDocGetPage: page dictionary");
        return nullptr;
    }
    IPObj* type = ipDictGetQuietStr(value->v.dict, "Type", IPOBJ_NAME);
    if (!type) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "Type missing from Page dictionary");
        return nullptr;
    }
    if (std::strcmp(type->v.name->text, "Page") != 0) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Incorrect type for page dictionary");
        return nullptr;
    }
    return value->v.dict;
}

// Searches the integers in the GIDArray of the page dictionaries and returns the first page that
// lists the id. Pages without such an array are passed over, and no page record has to be loaded
// for it.
int ipDocFindPageByGlyphRun(IPDoc* doc, int id)
{
    if (!doc)
        return -1;
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* page = pageDictAt(doc, i);
        IPObj* gids
            = page ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(page, "GIDArray", IPOBJ_ARRAY)) : nullptr;
        if (!gids || gids->type != IPOBJ_ARRAY)
            continue;
        for (int k = 0; k < gids->v.array->count; k++) {
            const IPObj& item = gids->v.array->items[k];
            if (item.type == IPOBJ_INT && item.v.i == id)
                return i;
        }
    }
    olkClearError();
    return -1;
}

// Asks the arena of each loaded page whether the address lies inside it, so something on a page
// that is not loaded is not found. The page comes back without an added use, so a caller that
// keeps it must add one.
IPPage* ipDocFindPageOwning(IPDoc* doc, const void* address)
{
    if (!doc || !doc->pages || !address)
        return nullptr;
    for (int i = 0; i < doc->pageCount; i++)
        if (IPPage* page = doc->pages[i])
            if (page->arena && olkChainContains(page->arena, address))
                return page;
    return nullptr;
}

// When the index is out of range or the page cannot be loaded, the output is left untouched and no
// error stays set. Callers should fill it with defaults beforehand.
void ipDocGetPageRotationInfo(IPDoc* doc, int index, IPPageRotation* out)
{
    if (!doc || !out || index < 0 || index >= doc->pageCount)
        return;
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page) {
        olkClearError();
        return;
    }
    ipPageGetRotationInfo(page, out);
    ipPageRelease(page);
}

int ipDocIsPagesTreeRef(IPDoc* doc, uint32_t ref)
{
    if (!doc || !doc->catalog || !ref)
        return 0;
    // Every call walks the tree anew, which costs time on a large document. The root's own
    // reference counts as a tree node as well.
    std::vector<uint32_t> nodes = pagesTreeNodes(doc);
    return std::find(nodes.begin(), nodes.end(), ref) != nodes.end() ? 1 : 0;
}

int ipPageComputeRotationInfo(IPPage* page, IPPageRotation* out)
{
    if (!page || !out)
        return 0;
    // The rotation code counts quarter turns. Masking with 3 folds larger and negative values into
    // 0 to 3, so 5 becomes 1 and -1 becomes 3.
    int code = page->rotationCode & 3;
    float w = page->mediaBox.right - page->mediaBox.left;
    float h = page->mediaBox.top - page->mediaBox.bottom;
    // One or three quarter turns swap the sides: a media box 612 wide and 792 high is reported as
    // 792 by 612 for codes 1 and 3, and unchanged for 0 and 2.
    bool quarter = code == 1 || code == 3;
    out->width = quarter ? h : w;
    out->height = quarter ? w : h;
    switch (code) {
    case 1: out->quadFunction = quadRotate90ForPage; break;
    case 2: out->quadFunction = quadRotate180ForPage; break;
    case 3: out->quadFunction = quadRotate270ForPage; break;
    default: out->quadFunction = nullptr; break;
    }
    out->innerQuadFunction = nullptr;
    out->code = code;
    return code;
}

int ipPageGetLinkIndex(IPPage* page, IPDict* annot, IPDict** out)
{
    if (out)
        *out = nullptr;
    if (!page || !page->dict || !annot)
        return 0;
    IPObj* annots = ipDocResolveValueQuiet(page->doc, ipDictGetQuietStr(page->dict, "Annots", -1));
    if (!annots || annots->type != IPOBJ_ARRAY)
        return 0;
    // The result counts from 1 and counts links alone, so that 0 can mean not found. With
    // annotations Widget, Link A, Link B, the answer for Link B is 2.
    int links = 0;
    for (int i = 0; i < annots->v.array->count; i++) {
        IPObj* item = ipDocResolveValueQuiet(page->doc, &annots->v.array->items[i]);
        if (!item || item->type != IPOBJ_DICT)
            continue;
        IPObj* subtype = ipDictGetQuietStr(item->v.dict, "Subtype", IPOBJ_NAME);
        if (!subtype || std::strcmp(subtype->v.name->text, "Link") != 0)
            continue;
        links++;
        // Compared by address: the caller must pass the dictionary as resolved from this document,
        // and a copy with the same content does not match.
        if (item->v.dict == annot) {
            if (out)
                *out = annot;
            return links;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Deleting pages

int ipDocDeletePages(IPDoc* doc, int first, int count)
{
    if (!doc || first < 0 || count <= 0)
        return 0;
    // Written as a subtraction so that first + count cannot overflow for a very large count. Once
    // this has passed, end is at most the page count.
    if (first >= doc->pageCount || count > doc->pageCount - first)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    int end = first + count;
    // The pages go first in memory: loaded pages keep what they show in their
    // own arenas, and links of galleys to the pages that go are cut.
    for (int i = 0; doc->pages && i < doc->pageCount; i++) {
        IPPage* page = doc->pages[i];
        if (!page || (i >= first && i < end))
            continue;
        if (int rc = ipPageAdoptObjects(page))
            return rc;
        // Runs over each index that goes, while the indices are still the old ones. After the list
        // is replaced the same numbers would mean other pages.
        for (int d = first; d < end; d++)
            ipPageTrimGalleyLinks(page, d);
    }
    // The pages that go, loaded to take their widgets out of the form.
    std::vector<IPPage*> gone;
    for (int i = first; i < end; i++) {
        IPPage* page = nullptr;
        if (pageDictAt(doc, i)) {
            page = ipDocLoadPage(doc, i);
            if (!page)
                olkClearError();
        } else {
            OLK_LOG("Deleting NULL page from doc");
        }
        // A page that could not be loaded still gets a NULL entry, so that gone[i - first] stays
        // matched to page i in the loop below.
        gone.push_back(page);
    }
    // What the pages that stay use: a page listed twice, or a content stream
    // shared with a page that stays, is not dropped.
    std::unordered_set<uint32_t> usedPages, usedContents;
    for (int i = 0; i < doc->pageCount; i++) {
        if (i >= first && i < end)
            continue;
        usedPages.insert(doc->pageRefs[i]);
        // The references are gathered before anything is dropped, because dropping while still
        // looking could remove a stream that a later page needs.
        std::vector<uint32_t> refs;
        contentRefs(doc, pageDictAt(doc, i), refs);
        usedContents.insert(refs.begin(), refs.end());
    }
    PageArrays arrays;
    // The old capacity is kept, so a page added soon after does not have to grow the arrays.
    if (!arrays.make(doc->pageCapacity)) {
        for (IPPage* page : gone)
            ipPageRelease(page);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // With 5 pages, first 1 and count 2, the new list is made of pages 0, 3 and 4. The document
    // goes on using the old list until install.
    arrays.copyFrom(doc, 0, first);
    arrays.copyFrom(doc, end, doc->pageCount);
    // Remembers what has been dropped already, since a block may list a page twice or hold two
    // pages that share a content stream.
    std::unordered_set<uint32_t> dropped;
    for (int i = first; i < end; i++) {
        uint32_t ref = doc->pageRefs[i];
        IPPage* page = gone[static_cast<size_t>(i - first)];
        if (page) {
            ipPageClearAnnots(page);
            // The widgets have to leave the form while the page's dictionary and its Annots can
            // still be read, so this comes before the page object is dropped.
            if (int rc = ipDocDeleteWidgetsForPage(doc, page)) {
                for (IPPage* p : gone)
                    ipPageRelease(p);
                return rc;
            }
            std::vector<uint32_t> refs;
            contentRefs(doc, page->dict, refs);
            for (uint32_t content : refs)
                if (!usedContents.count(content) && dropped.insert(content).second)
                    dropObject(doc, content);
            // The record stays until the document goes: one use, unedited,
            // out of the slots.
            page->useCount = 1;
            ipPageClearEdited(page);
            // The slot is cleared because the record now belongs to the list of kept pages. Left
            // in both places, it would have two owners.
            if (doc->pages && doc->pages[i] == page)
                doc->pages[i] = nullptr;
            page->pageIndex = -1;
            // If the page cannot be put on the list there is nobody to free it later, so it is
            // freed at once.
            if (ipDocKeepPage(doc, page)) {
                page->useCount = 0;
                ipPageRecordFree(page);
            }
        }
        // The page object goes last, after its contents were read from it, and only if no
        // remaining slot lists the same reference.
        if (ref && !usedPages.count(ref) && dropped.insert(ref).second)
            dropObject(doc, ref);
    }
    ipDocResetLineBuffer(doc);
    if (int rc = install(doc, arrays))
        return rc;
    // The undo record is cleared once the new list is in place, as inserting and moving pages do
    // too, because the page indices have changed.
    ipSelectUndoClear(doc->selection);
    return 0;
}

int ipDocDeletePage(IPDoc* doc, int index)
{
    return ipDocDeletePages(doc, index, 1);
}

// ---------------------------------------------------------------------------
// Inserting pages

int ipDocInsertPages(IPDoc* doc, const char* path, int position, int before, int* firstInserted, int first,
    int last, int markEdited)
{
    if (firstInserted)
        *firstInserted = 0;
    if (!doc)
        return 0;
    IPDoc* source = ipDocCreate(path);
    if (!source)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    if (int rc = ipDocAddSourceDoc(doc, source)) {
        ipDocFree(source);
        return rc;
    }
    // The source is in the document's list by now and is freed with it, so a failure in the
    // copying must not free it here.
    return ipDocInsertPagesFrom(doc, source, position, before, firstInserted, first, last, markEdited);
}

int ipDocInsertPagesFrom(IPDoc* doc, IPDoc* source, int position, int before, int* firstInserted, int first,
    int last, int markEdited)
{
    if (firstInserted)
        *firstInserted = 0;
    if (!doc || !source)
        return 0;
    if (doc == source)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "A document cannot insert its own pages");
    // A -1 in either place asks for the whole source. A source without pages then gives the range
    // 0 to -1, which the next check refuses, so callers that may meet one have to test for it
    // first.
    if (first == -1 || last == -1) {
        first = 0;
        last = source->pageCount - 1;
    }
    if (first < 0 || first > last || last >= source->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Pages %d to %d are not in a document of %d pages", first + 1, last + 1,
            source->pageCount);
    // The index the first new page will have. With 4 pages, position 1 and before 0 it is 2; with
    // before 1 it is 1. An empty document ignores the position and starts at 0.
    int at = 0;
    if (doc->pageCount > 0) {
        if (position < 0 || position >= doc->pageCount)
            return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
        at = before ? position : position + 1;
    }
    int count = last - first + 1;
    PageArrays arrays;
    // The sum is formed in 64 bits so that make can refuse it, instead of the int addition
    // overflowing.
    if (!arrays.make(static_cast<int64_t>(doc->pageCount) + count))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    arrays.copyFrom(doc, 0, at);
    if (firstInserted)
        *firstInserted = at;
    OLKProgress* progress = ipGetProgress();
    std::vector<IPPage*> kept;
    // Gives back the pages held so far when the insertion is abandoned. The edited mark is cleared
    // before the release, since these pages will not be written. Without markEdited nothing is
    // held and this does nothing.
    auto dropInserted = [&]() {
        for (IPPage* page : kept) {
            ipPageClearEdited(page);
            ipPageRelease(page);
        }
    };
    {
        // The block ends the source's page list before the layers and bookmarks are imported. It
        // has to stay in force for the whole copying loop, or a link to another page would pull
        // that page in.
        SourcePageList list(source, false);
        for (int k = 0; k < count; k++) {
            // Missing page objects of the source are repaired on load first,
            // so that the list names the pages that are copied.
            IPPage* probe = ipDocLoadPage(source, first + k);
            if (probe)
                ipPageRelease(probe);
            olkClearError();
        }
        if (int rc = list.set(first, last))
            return rc;
        // Cancelling is checked before each copy. The document's page list is still the old one at
        // that point, so the insertion can stop here.
        for (int k = 0; k < count; k++) {
            olkProgressMessage(progress, 0, ipGStr("Inserting page %d of %d..."), at + k + 1, at + count);
            if (olkProgressCheckCancel(progress)) {
                dropInserted();
                return OLK_SET_ERROR(OLK_E_CANCEL, "Cancelled");
            }
            IPPage* page = ipDocCopyPageByIndex(doc, source, first + k, 1);
            if (!page) {
                dropInserted();
                return olkErrorOr(OLK_E_CREATE_FAILED);
            }
            page->pageIndex = at + k;
            // The two branches differ in what the new slot holds: an edited page must stay loaded,
            // because its changes exist in memory, while another page is stored by reference and
            // loaded again when needed.
            if (markEdited) {
                // The page is read so that it can be written anew; its fonts
                // join the document's list.
                int status = 0;
                IPVis* objects = ipPageGetFirstVisObj(page, &status);
                if (status) {
                    ipPageRelease(page);
                    dropInserted();
                    return status;
                }
                ipDocMergeFontList(page, objects);
                ipPageSetEdited(page);
                kept.push_back(page);
                arrays.push(ipDictGetObjRef(page->dict), page);
            } else {
                // Not kept loaded: a large insertion holds no page records.
                uint32_t ref = ipDictGetObjRef(page->dict);
                // The reference was taken beforehand because the record may be gone after the
                // release. The index is reset as this record does not get a slot.
                page->pageIndex = -1;
                ipPageRelease(page);
                arrays.push(ref, nullptr);
            }
        }
    }
    arrays.copyFrom(doc, at, doc->pageCount);
    if (int rc = install(doc, arrays)) {
        dropInserted();
        return rc;
    }
    ipSelectUndoClear(doc->selection);
    // Layers are matched by what the copying brought along, so this has to follow the loop. An
    // error from here on is returned with the pages already inserted.
    if (int rc = mergeOptionalContent(doc, source))
        return rc;
    return ipDocImportBookmarks(doc, source);
}

int ipDocInsertBlankPage(IPDoc* doc, int position, int before, int referenceIndex, float width, float height)
{
    if (!doc)
        return 0;
    int at = 0;
    if (doc->pageCount > 0) {
        if (position < 0 || position >= doc->pageCount)
            return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number to insert new page");
        at = before ? position : position + 1;
    }
    // The reference page: the loaded page of the index, else page 0 loaded for the purpose.
    IPPage* reference = ipDocGetPage(doc, referenceIndex);
    olkClearError();
    bool loadedHere = false;
    if (!reference && doc->pageCount > 0) {
        reference = ipDocLoadPage(doc, 0);
        loadedHere = reference != nullptr;
        olkClearError();
    }
    // Every later exit goes through this, so that the reference page is released exactly when it
    // was loaded here. A page that was merely looked up brought no use to give back.
    auto done = [&](int rc) {
        if (loadedHere)
            ipPageRelease(reference);
        return rc;
    };
    IPPage* page = ipPageCreateBlank(doc);
    if (!page)
        return done(olkErrorOr(OLK_E_OUT_OF_MEMORY));
    OLKRect media, crop;
    // A width of -1 takes both boxes from the reference page and ignores the height. Without a
    // reference page the size is 200 wide and 500 high. The rectangle starts with the top and ends
    // with the right edge, hence height first and width last.
    if (width == -1) {
        if (reference) {
            media = reference->mediaBox;
            crop = reference->cropBox;
        } else {
            media = crop = OLKRect {500, 0, 0, 200};
        }
    } else {
        media = crop = OLKRect {height, 0, 0, width};
    }
    int rc = ipPageStoreMediaBox(page, &media);
    if (!rc)
        rc = ipPageStoreCropBox(page, &crop);
    // The turn is taken over even when a size was given. The code counts quarter turns and the
    // setter takes degrees, so code 3 becomes 270.
    if (!rc && reference && reference->rotationCode)
        rc = ipPageSetRotate(page, reference->rotationCode * 90);
    PageArrays arrays;
    if (!rc && !arrays.make(static_cast<int64_t>(doc->pageCount) + 1))
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (rc) {
        ipPageRecordFree(page);
        return done(rc);
    }
    arrays.copyFrom(doc, 0, at);
    // The page goes into its slot loaded, with the one use that ipPageCreateBlank gave it. Until
    // install succeeds it belongs to this function, which is why both failure paths free it.
    arrays.push(ipDictGetObjRef(page->dict), page);
    arrays.copyFrom(doc, at, doc->pageCount);
    if ((rc = install(doc, arrays))) {
        ipPageRecordFree(page);
        return done(rc);
    }
    ipSelectUndoClear(doc->selection);
    // The margins of the page before it (of the page after it when it is first).
    int neighbour = at > 0 ? at - 1 : 1;
    // A page inserted at 3 looks at page 2, and one inserted at 0 looks at page 1, the former
    // first page. When the new page is the only one, index 1 is past the end and no margins are
    // copied. A failure here does not undo the insertion.
    if (neighbour < doc->pageCount && neighbour != at) {
        if (IPPage* from = ipDocLoadPage(doc, neighbour)) {
            copyMargins(from, page);
            ipPageRelease(from);
        }
        olkClearError();
    }
    return done(0);
}

// ---------------------------------------------------------------------------
// Moving pages

int ipDocMovePages(IPDoc* doc, int first, int count, int target, int before)
{
    if (!doc)
        return 0;
    int n = doc->pageCount;
    if (count <= 0 || first < 0 || first >= n || count > n - first || target < 0 || target >= n)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    // The target must be a page that stays put, because the block is placed next to it and the
    // loop below skips the block's own pages.
    if (target >= first && target < first + count)
        return OLK_SET_ERROR(OLK_E_RANGE, "Pages cannot move inside their own block");
    PageArrays arrays;
    if (!arrays.make(doc->pageCapacity))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // All numbers refer to the order before the move. With 5 pages, first 1, count 2, target 4 and
    // before 0, the loop takes 0, skips 1 and 2, takes 3 and 4, then adds the block, giving 0, 3,
    // 4, 1, 2. Only the list changes; no page is copied or loaded.
    for (int i = 0; i < n; i++) {
        if (i >= first && i < first + count)
            continue;
        if (i == target && before)
            arrays.copyFrom(doc, first, first + count);
        arrays.copyFrom(doc, i, i + 1);
        if (i == target && !before)
            arrays.copyFrom(doc, first, first + count);
    }
    if (int rc = install(doc, arrays))
        return rc;
    ipSelectUndoClear(doc->selection);
    return 0;
}

// ---------------------------------------------------------------------------
// Extracting pages

int ipDocExtractPages(IPDoc* doc, const char* path, int first, int count, int mode, int strip,
    int serialiseOption, const IPPageCallbacks* callbacks)
{
    (void)strip;
    if (!doc || !path || !*path || count <= 0)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipDocExtractPages");
    // A count above zero was ensured just before, so this also refuses a first page at or past the
    // end.
    if (first < 0 || count > doc->pageCount - first)
        return OLK_SET_ERROR(OLK_E_RANGE, "Document only has %d pages\n", doc->pageCount);
    // Changes made in memory have to be in the page objects before the copy, which reads those
    // objects and not the loaded page.
    if (int rc = checkEdited(doc, first, count, mode))
        return rc;
    IPDoc* extract = ipDocCreateEmpty();
    if (!extract)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    extract->showGuides = doc->showGuides;
    extract->snapToGrid = doc->snapToGrid;
    extract->showGrid = doc->showGrid;
    OLKProgress* progress = ipGetProgress();
    int rc = 0;
    {
        // Here the document itself is the source, so its extraction list is set during the loop
        // and removed at the end of the block, also when a copy fails.
        SourcePageList list(doc, true);
        rc = list.set(first, first + count - 1);
        for (int i = 0; i < count && !rc; i++) {
            if (mode == 0)
                olkProgressMessage(progress, 0, ipGStr("extracting page %d"), first + i + 1);
            IPPage* page = ipDocCopyPageByIndex(extract, doc, first + i, 1);
            if (!page) {
                rc = olkErrorOr(OLK_E_CREATE_FAILED);
                break;
            }
            // The pages are added one at a time at index i, which is the end of the new document,
            // so the extract keeps the order of the original.
            rc = ipDocInsertPageRef(extract, page, i);
            if (rc) {
                ipPageRecordFree(page);
                break;
            }
            ipPageSetValidStructure(page, 1);
        }
    }
    // Layers and form fields are recognised by the objects that were imported, so both merges have
    // to wait until the last page is copied.
    if (!rc)
        rc = mergeOptionalContent(extract, doc);
    if (!rc)
        rc = mergeAcroForm(extract, doc);
    // Taking over the Creator is a courtesy: whatever goes wrong with it is cleared and the
    // extraction goes on.
    if (!rc) {
        if (char* creator = ipDocGetInfoUTF8(doc, "Creator")) {
            rc = ipDocResetInfo(extract, creator, nullptr);
            std::free(creator);
        }
        olkClearError();
        rc = 0;
    }
    if (!rc)
        rc = ipDocSerialise(path, extract, 0, 0, 0, serialiseOption, callbacks, 0);
    // Freeing the extract may change the error state, so the error of the save or copy is kept
    // across it.
    OLKErrorState failure;
    olkErrorSave(&failure);
    ipDocFree(extract);
    olkErrorRestore(&failure);
    return rc;
}

// ---------------------------------------------------------------------------
// Joining files

namespace {

int appendFile(IPDoc** result, const char* path, int markEdited);

// A file that is not a PDF: its picture on a page of its own, through a
// one-page PDF kept (as a temporary file) with the result.
int appendImageFile(IPDoc** result, const char* path, int markEdited)
{
    // The failed attempt to open the file as a PDF left an error behind, which must not be taken
    // for the outcome of the image conversion.
    olkClearError();
    char temp[PATH_MAX];
    if (olkTempFileName(temp, sizeof temp))
        return -1;
    if (ipImageFileToPDF(path, nullptr, temp)) {
        olkUnlink(temp);
        return -1;
    }
    // The converted file goes through appendFile like an ordinary PDF. If there is no result yet,
    // it becomes the result.
    int added = appendFile(result, temp, markEdited);
    // The result reads from the temporary file, so the file is handed to the result and goes with
    // it. It is deleted here only when something failed.
    if (added < 0 || !*result || ipDocAddTempFile(*result, temp)) {
        olkUnlink(temp);
        return -1;
    }
    return added;
}

// The pages of one file appended to the result (made from it when there is
// none yet). The pages added, or -1 with the error.
int appendFile(IPDoc** result, const char* path, int markEdited)
{
    IPDoc* source = ipDocCreate(path);
    if (!source) {
        // Only an unexpected format leads to the attempt as an image. Other failures, such as a
        // file that cannot be read, are reported as they are.
        if (olkGetError() == OLK_E_UNEXPECTED_FORMAT)
            return appendImageFile(result, path, markEdited);
        return -1;
    }
    int entries = 0;
    IPCollectionEntry* members = ipDocGetCollectionEntries(source, &entries);
    // For a portfolio just its PDF members are added, each through this same function, so a
    // portfolio inside another works too. The pages of the portfolio file itself are not part of
    // the sum.
    if (entries > 0) {
        // A portfolio gives the pages of its PDF members in turn.
        int added = 0;
        for (int i = 0; i < entries; i++) {
            if (members[i].kind != 1 || !members[i].docPath)
                continue;
            int n = appendFile(result, members[i].docPath, markEdited);
            if (n < 0) {
                ipDocFree(source);
                return -1;
            }
            added += n;
        }
        ipDocFree(source);
        return added;
    }
    // The first file is not copied: the opened document itself becomes the result, and later files
    // are added to it.
    if (!*result) {
        *result = source;
        return source->pageCount;
    }
    IPDoc* doc = *result;
    // From here the result owns the source, so failures further down return without freeing it.
    if (ipDocAddSourceDoc(doc, source)) {
        ipDocFree(source);
        return -1;
    }
    // Checked here because ipDocInsertPagesFrom reports a range error for a source without pages,
    // while joining simply has nothing to add.
    if (source->pageCount <= 0)
        return 0;
    int first = 0;
    // The last page with before 0 means appending. For a result without pages the position is
    // ignored.
    int position = doc->pageCount > 0 ? doc->pageCount - 1 : 0;
    if (ipDocInsertPagesFrom(doc, source, position, 0, &first, -1, -1, markEdited))
        return -1;
    return source->pageCount;
}

// Saves the result to a new temporary file and opens it from there, so that
// the sources it holds can go. The reopened document or NULL with the error.
IPDoc* flushJoin(IPDoc* result)
{
    char temp[PATH_MAX];
    if (olkTempFileName(temp, sizeof temp))
        return nullptr;
    OLKProgress* progress = ipGetProgress();
    olkProgressMessage(progress, 0, "%s", ipGStr("Saving accumulated pages..."));
    // The save is not cancelled half way: the reporter is set aside for it.
    ipSetProgress(nullptr);
    int rc = ipDocSerialise(temp, result, 0, 0, 0, 0, nullptr, 0);
    // The reporter is put back before the outcome is looked at, so a failed save does not leave
    // the program without one.
    ipSetProgress(progress);
    if (rc) {
        olkUnlink(temp);
        return nullptr;
    }
    // Freeing the result releases the sources in its list, which is the point of the exercise. The
    // saved file holds everything by now, so the old document can go before the new one is opened.
    // Pointers to the old result are invalid from here.
    ipDocFree(result);
    IPDoc* reopened = ipDocCreate(temp);
    if (!reopened) {
        olkUnlink(temp);
        return nullptr;
    }
    // The reopened document keeps reading from the temporary file, so the file is tied to it. If
    // that cannot be done, the document is closed before its file is deleted.
    if (ipDocAddTempFile(reopened, temp)) {
        ipDocFree(reopened);
        olkUnlink(temp);
        return nullptr;
    }
    return reopened;
}

} // namespace

IPDoc* ipDocJoinFiles(const char* const* paths, int count, const char* fallbackPath, void* gstate, int markEdited)
{
    (void)fallbackPath;
    (void)gstate;
    if (!paths || count <= 0) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "No files to join");
        return nullptr;
    }
    OLKProgress* progress = ipGetProgress();
    IPDoc* result = nullptr;
    int sinceFlush = 0, total = 0;
    for (int i = 0; i < count; i++) {
        olkProgressMessage(progress, 0, ipGStr("Joining file %d of %d"), i + 1, count);
        olkProgressSetPercent(progress, i, count);
        int added = appendFile(&result, paths[i], markEdited);
        if (added < 0) {
            // The result is freed on this path, and the error is saved around that so the caller
            // learns which problem ended the join.
            OLKErrorState failure;
            olkErrorOr(OLK_E_OPEN_FAILED);
            olkErrorSave(&failure);
            ipDocFree(result);
            olkErrorRestore(&failure);
            return nullptr;
        }
        sinceFlush += added;
        total += added;
        if (olkProgressCheckCancel(progress)) {
            ipDocFree(result);
            OLK_SET_ERROR(OLK_E_CANCEL, "Cancelled");
            return nullptr;
        }
        // Files of 200 and 150 pages bring the counter to 350, over the limit of 300, so the
        // result is flushed and the counter starts again at 0. After the last file there is
        // nothing left to gain. With markEdited the pages are held loaded and edited, and the join
        // goes on without flushing.
        if (sinceFlush > kJoinFlushPages && i + 1 < count && !markEdited) {
            result = flushJoin(result);
            if (!result)
                return nullptr;
            sinceFlush = 0;
        }
    }
    OLK_LOG("Total pages merged: %d", total);
    return result;
}

int ipDocPlacePage(IPDoc* doc, void* placement, int option)
{
    // The pointer must be an IPPlaceSettings. Its doc field is overwritten, so the placement
    // always works on the document passed in.
    auto* settings = static_cast<IPPlaceSettings*>(placement);
    if (!doc || !settings)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipDocPlacePage");
    settings->doc = doc;
    if (option == 0)
        return ipPagePlaceFromFile(settings);
    IPPage* target = ipDocLoadPage(doc, settings->pageIndex);
    if (!target)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    IPPage* source = ipDocLoadPageFromFile(doc, settings->sourcePath.c_str(), settings->sourcePage, 1);
    int rc = source ? ipPagePlaceObjectsNoGuides(target, source, settings, 0)
                    : OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Cannot open %s", settings->sourcePath.c_str());
    // The copied page is handed over to the document whether or not the placement worked, since
    // objects placed on the target may depend on it. It is therefore not released here; only the
    // target's use is given back.
    ipPageKeepPlacedSource(doc, source);
    ipPageRelease(target);
    return rc;
}

namespace {

// A picture file (not a PDF) put on the page: image insertion does it.
// An image file goes onto the page (a new last page when the index is the
// page count) as a new image fitted into its crop box.
int addNonPdfFileAsPage(IPDoc* doc, const char* path, int pageIndex, void* gstate)
{
    (void)gstate; // image files take no graphics state
    // A file no reader takes leaves the document as it was: no blank page.
    OLKImageStream* probe = ipImageFileOpen(doc, path);
    if (!probe)
        return olkErrorOr(OLK_E_UNEXPECTED_FORMAT);
    ipImageFileClose(probe);
    // When the index equals the page count, a page 594 wide and 828 high is added after the last
    // one and so gets exactly that index.
    if (pageIndex >= doc->pageCount && ipDocInsertBlankPage(doc, doc->pageCount - 1, 0, 0, 594, 828))
        return olkErrorOr(OLK_E_RANGE);
    IPInsertRequest request {};
    request.doc = doc;
    request.page = pageIndex;
    request.path = path;
    request.noUndo = 1;
    return ipPageInsertImageFile(&request);
}

} // namespace

int ipDocAddFileAsPage(IPDoc* doc, const char* path, int firstPage, void* gstate)
{
    if (!doc || !path)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipDocAddFileAsPage");
    // With firstPage set the file goes onto the existing page 0. Otherwise the index is the page
    // count before the insertion below, which is the place the new last page will take.
    int index = firstPage ? 0 : doc->pageCount;
    // The file is opened before a blank page is added, so one that cannot be opened leaves the
    // document's pages as they were. An unexpected format is then tried as an image.
    if (!ipDocOpenSourceDoc(doc, path, 0)) {
        if (olkGetError() != OLK_E_UNEXPECTED_FORMAT)
            return OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Cannot open %s", path);
        olkClearError();
        return addNonPdfFileAsPage(doc, path, index, gstate);
    }
    if (!firstPage && ipDocInsertBlankPage(doc, doc->pageCount - 1, 0, 0, 594, 828))
        return olkErrorOr(OLK_E_RANGE);
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    // The settings hold a pointer to this rectangle, so it has to live until the placement is
    // done.
    OLKRect area;
    ipPageGetCropBox(page, &area);
    IPPlaceSettings settings;
    settings.doc = doc;
    settings.pageIndex = index;
    settings.sourcePath = path;
    settings.targetArea = &area;
    settings.fit = IP_PLACE_FIT_INSIDE;
    int rc = ipPagePlaceFromFile(&settings);
    // The page is cropped to the box the placement reports, so that the visible page matches what
    // was placed and not the size of the blank page.
    if (!rc)
        rc = ipPageStoreCropBox(page, &settings.placedBox);
    ipPageRelease(page);
    return rc;
}

// A nonzero invalidate opens the file again instead of using a source already in the list. The
// source stays with the document. The page comes back with one use and without a place in the page
// list, because it is copied with keep 0.
IPPage* ipDocLoadPageFromFile(IPDoc* doc, const char* path, int index, int invalidate)
{
    if (!doc || !path)
        return nullptr;
    IPDoc* source = ipDocOpenSourceDoc(doc, path, invalidate);
    if (!source)
        return nullptr;
    return ipDocCopyPageByIndex(doc, source, index, 0);
}

int ipPageExtractObjects(IPPage* page, const char* path, IPVis* const* objects, int count, int serialiseOption,
    const IPPageCallbacks* callbacks)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipDocExtractPages");
    int status = 0;
    IPVis* first = ipPageGetFirstVisObj(page, &status);
    if (status)
        return status;
    // The page is written with only the given objects drawable, as an edited
    // page; its edit counter and marks are put back whatever the outcome.
    int32_t edits = page->editCount;
    // The edited mark makes ipDocExtractPages write the page's content anew before copying it.
    // Without it the old content would be copied with all its objects.
    ipPageSetEdited(page);
    // The existing marks are saved before ipVisListMarkOnly replaces them, so that objects hidden
    // earlier are hidden again afterwards.
    ipPageSaveNoDrawMarks(page);
    ipVisListMarkOnly(first, objects, count);
    int rc = ipDocExtractPages(page->doc, path, page->pageIndex, 1, 2, 0, serialiseOption, callbacks);
    // The extraction's error is kept while the marks and the edit counter go back. This runs after
    // success as well as failure, as the page must look unchanged to the user.
    OLKErrorState failure;
    olkErrorSave(&failure);
    ipPageRestoreNoDrawMarks(page);
    page->editCount = edits;
    olkErrorRestore(&failure);
    return rc;
}

// ---------------------------------------------------------------------------
// The extraction list

int ipDocImportPagesForExtraction(IPDoc* doc, int first, int last)
{
    if (!doc)
        return 0;
    // A list from an earlier operation is freed first. The limits are then clamped to the
    // document, so a range that lies wholly outside gives an empty list and not an error.
    ipDocEndExtraction(doc);
    if (first < 0)
        first = 0;
    if (last >= doc->pageCount)
        last = doc->pageCount - 1;
    // Counted in 64 bits because last - first + 1 could overflow an int. A reversed range counts
    // as zero pages.
    int64_t count = last >= first ? int64_t(last) - first + 1 : 0;
    // One slot more than the pages: a list is present even when empty, so
    // that no page comes along.
    auto* refs = static_cast<uint32_t*>(
        olkcallocArray(static_cast<size_t>(count) + 1, sizeof(uint32_t), "ipDocImportPagesForExtraction"));
    if (!refs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int n = 0;
    for (int i = first; i <= last; i++)
        if (uint32_t ref = ipDocGetPageRef(doc, i))
            refs[n++] = ref;
    // The list is sorted by reference, not by page order, so a position in it says nothing about
    // the page's place. Pages without a reference are left out, so the count can be smaller than
    // the range.
    std::sort(refs, refs + n);
    doc->extractionList = refs;
    doc->extractionCount = n;
    return 0;
}

void ipDocEndExtraction(IPDoc* doc)
{
    if (!doc)
        return;
    // Ending twice, or without a list, does no harm, since freeing NULL does nothing. After this,
    // copies from the document are no longer limited to a set of pages.
    std::free(doc->extractionList);
    doc->extractionList = nullptr;
    doc->extractionCount = 0;
}

// ---------------------------------------------------------------------------
// The Pages tree at save

int ipDocFlattenPageTree(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return 0;
    // Every page has its dictionary: missing ones are repaired as loading
    // repairs them, or the page's error ends the save.
    for (int i = 0; i < doc->pageCount; i++) {
        // Loading happens only for pages whose dictionary cannot be found. The record is released
        // at once because it is the repair that is wanted, not the page.
        if (pageDictAt(doc, i))
            continue;
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        ipPageRelease(page);
    }
    // The nodes of the old tree.
    std::vector<uint32_t> nodes = pagesTreeNodes(doc);
    // Each page takes over what it inherited.
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* page = pageDictAt(doc, i);
        if (!page)
            continue;
        // This has to be finished for all pages before the first node is dropped, because the
        // inherited boxes, resources and rotation are read from those nodes.
        if (int rc = ipPageDictTakeInherited(doc, page))
            return rc;
    }
    // The references of the pages are collected to protect them: should the walk have listed a
    // page among the nodes, it must not be dropped with them.
    std::unordered_set<uint32_t> pages(doc->pageRefs, doc->pageRefs + doc->pageCount);
    for (uint32_t ref : nodes)
        if (ref > 1023 && !pages.count(ref))
            dropObject(doc, ref);
    return 0;
}

int ipDocRebuildPagesTree(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return 0;
    // The new tree is one root with all pages directly below it. Nothing is inherited through it,
    // so ipDocFlattenPageTree must have given the pages their own values first.
    IPDict* root = ipDictCreateIndirect(doc);
    IPArray* kids = root ? ipArrayCreate(doc, doc->pageCount) : nullptr;
    if (!kids)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    uint32_t rootRef = ipDictGetObjRef(root);
    IPObj value;
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* page = pageDictAt(doc, i);
        // The strict lookup is called for the error it records, which names what is wrong with the
        // page's dictionary.
        if (!page)
            return ipDocGetPageDict(doc, i) ? 0 : olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        if (int rc = ipArrayPut(kids, i, ipObjSetRef(doc->pageRefs[i], &value)))
            return rc;
        if (int rc = ipDictPut(page, ipNameIntern("Parent"), ipObjSetRef(rootRef, &value)))
            return rc;
    }
    // The catalogue is pointed at the new root last, so an error on the way leaves it with the
    // root it had. The pages' Parent entries may already name the new one by then.
    int rc = ipDictPut(root, ipNameIntern("Type"), ipObjSetName("Pages", &value));
    if (!rc)
        rc = ipDictPut(root, ipNameIntern("Kids"), ipObjSetArray(kids, &value));
    if (!rc)
        rc = ipDictPut(root, ipNameIntern("Count"), ipObjSetInt(doc->pageCount, &value));
    if (!rc)
        rc = ipDictPut(doc->catalog, ipNameIntern("Pages"), ipObjSetRef(rootRef, &value));
    // The flag is cleared only when every step worked, so after a failure the tree still counts as
    // changed.
    if (!rc)
        doc->pageTreeChanged = 0;
    return rc;
}

// ---------------------------------------------------------------------------
// New pages and page copies

int ipDocInsertPageRef(IPDoc* doc, IPPage* page, int index)
{
    if (!doc || !page || !page->dict)
        return 0;
    // An index outside the list appends the page instead of failing.
    if (index < 0 || index > doc->pageCount)
        index = doc->pageCount;
    // A missing array is treated like a full one, and both are made anew together so that their
    // slots stay matched.
    if (!doc->pageRefs || !doc->pages || doc->pageCount + 1 > doc->pageCapacity) {
        // Room doubles, so adding pages one at a time copies the list only now and then: 100, 200,
        // 400 and so on.
        int64_t room = doc->pageCapacity > 0 ? int64_t(doc->pageCapacity) * 2 : kInitialPageRoom;
        if (room < doc->pageCount + 1)
            room = doc->pageCount + 1;
        PageArrays arrays;
        if (!arrays.make(room))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        arrays.copyFrom(doc, 0, doc->pageCount);
        if (int rc = ipDocSetPageArrays(doc, arrays.refs, arrays.pages, arrays.count, arrays.capacity))
            return rc;
        // The document has taken the arrays over, so they are detached here, or the destructor
        // would free them at the end of this block.
        arrays.refs = nullptr;
        arrays.pages = nullptr;
    }
    // Goes from the end backwards so that no entry is overwritten before it is moved. With 3 pages
    // and index 1, slot 3 takes page 2 and slot 2 takes page 1, and then slot 1 is free.
    for (int i = doc->pageCount; i > index; i--) {
        doc->pageRefs[i] = doc->pageRefs[i - 1];
        doc->pages[i] = doc->pages[i - 1];
        if (doc->pages[i])
            doc->pages[i]->pageIndex = i;
    }
    doc->pageRefs[index] = ipDictGetObjRef(page->dict);
    doc->pages[index] = page;
    page->pageIndex = index;
    doc->pageCount++;
    doc->pageTreeChanged = 1;
    // A newly made document may have no Pages node yet, and setting the count needs one. Unlike
    // install, this function does not mark the document as modified.
    if (!ensurePagesNode(doc))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipDocSetPageCount(doc, doc->pageCount);
}

IPPage* ipPageCreateBlank(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    IPDict* dict = ipDictCreateIndirect(doc);
    IPDict* resources = dict ? ipDictCreate(doc) : nullptr;
    if (!resources)
        return nullptr;
    IPObj v;
    if (ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("Page", &v))
        || ipDictPut(dict, ipNameIntern("Resources"), ipObjSetDict(resources, &v)))
        return nullptr;
    // Each box gets an array of its own, so changing one later does not change the other. The size
    // is US Letter, 612 by 792 points, until the caller stores other boxes.
    for (const char* box : {"MediaBox", "CropBox"}) {
        IPArray* array = ipArrayCreate(doc, 4);
        if (!array)
            return nullptr;
        const int corners[4] = {0, 0, 612, 792};
        for (int i = 0; i < 4; i++)
            if (ipArrayPut(array, i, ipObjSetInt(corners[i], &v)))
                return nullptr;
        if (ipDictPut(dict, ipNameIntern(box), ipObjSetArray(array, &v)))
            return nullptr;
    }
    // The index -1 says that the page is not in the list yet; whoever puts it into a slot sets the
    // real one. The caller holds the single use and has to free the page if it is not inserted.
    IPPage* page = ipPageFromDict(doc, dict, -1);
    if (page)
        page->useCount = 1;
    return page;
}

int ipPageStoreBoxes(IPPage* page)
{
    if (!page || !page->dict)
        return 0;
    if (int rc = ipPageWriteBoxKey(page, &page->mediaBox, "MediaBox"))
        return rc;
    if (int rc = ipPageWriteBoxKey(page, &page->cropBox, "CropBox"))
        return rc;
    if (!page->resources)
        return 0;
    // The page's dictionary gets a copy, so its Resources entry stands on its own even if the page
    // had been using resources found further up the tree.
    IPDict* copy = ipDictCopy(page->resources);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    return ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(copy, &value));
}

IPPage* ipDocCopyPage(IPDoc* doc, IPDoc* source, IPPage* sourcePage, int keep)
{
    if (!doc || !source || !sourcePage || !sourcePage->dict)
        return nullptr;
    // A page dictionary that is not an indirect object has no reference to import by, and the copy
    // fails with an error.
    uint32_t sourceRef = ipDictGetObjRef(sourcePage->dict);
    uint32_t ref = sourceRef ? ipDocImportRef(doc, source, sourceRef) : 0;
    IPObj* copied = ref ? quietRef(doc, ref) : nullptr;
    if (!copied || copied->type != IPOBJ_DICT) {
        OLK_ERROR_OR(OLK_E_CREATE_FAILED, "Cannot copy page %d", sourcePage->pageIndex + 1);
        return nullptr;
    }
    IPDict* dict = copied->v.dict;
    // What the page inherited in its own tree goes into the copy, which has
    // no ancestors here. (The source's dictionary is left as it is.)
    IPObj value;
    // The list of keys ends with NULL. A key that is present with a null value counts as missing,
    // as it does in PDF, and is filled from the source page's ancestors.
    for (int i = 0; kIPPageInheritedKeys[i]; i++) {
        const char* name = kIPPageInheritedKeys[i];
        IPObj* own = ipDictGetQuietStr(dict, name, -1);
        if (own && own->type != IPOBJ_NULL)
            continue;
        IPObj* from = ipPageDictGetInherited(source, sourcePage->dict, name);
        if (!from)
            continue;
        ipDocImportObj(doc, source, from, &value);
        if (value.type != IPOBJ_NULL && ipDictPut(dict, ipNameIntern(name), &value))
            return nullptr;
    }
    // The copied objects may use features of the newer version, so the document's version is
    // raised when needed. It is not lowered by an older source.
    if (source->version > doc->version)
        doc->version = source->version;
    // The copy starts with the index it had in the source. That means nothing in this document, so
    // callers that insert the page set their own.
    IPPage* page = ipPageFromDict(doc, dict, sourcePage->pageIndex);
    if (!page)
        return nullptr;
    page->useCount = 1;
    // Boxes the copy cannot give come from the source page.
    int rc = 0;
    // Tested on the dictionary and not on the loaded page, so that a box the page record has by
    // default does not hide a missing entry. By now inherited boxes have been copied in, so this
    // covers pages with no box anywhere.
    if (!ipDictFindEntry(dict, ipNameIntern("MediaBox")))
        rc = ipPageStoreMediaBox(page, &sourcePage->mediaBox);
    if (!rc && !ipDictFindEntry(dict, ipNameIntern("CropBox")))
        rc = ipPageStoreCropBox(page, &sourcePage->cropBox);
    if (rc) {
        ipPageRecordFree(page);
        return nullptr;
    }
    // Without keep the page object leaves the cross-reference and the object table, so it is not
    // one of the document's objects, while the page record goes on using the dictionary. Things
    // the page refers to stay.
    if (!keep) {
        ipXRefDeleteObj(doc, ref);
        ipObjArrayForget(doc, ref);
        olkClearError();
    }
    return page;
}

IPPage* ipDocCopyPageByIndex(IPDoc* doc, IPDoc* source, int n, int keep)
{
    IPPage* sourcePage = ipDocLoadPage(source, n);
    if (!sourcePage)
        return nullptr;
    IPPage* page = ipDocCopyPage(doc, source, sourcePage, keep);
    // Remembers which source page the copy came from. The source page's own use ends here, and the
    // caller has to release or keep the copy.
    if (page)
        page->sourcePageRef = ipDictGetObjRef(sourcePage->dict);
    ipPageRelease(sourcePage);
    return page;
}

// ---------------------------------------------------------------------------
// Widgets of a page in the form

namespace {

// An array item that is the object: its reference, or the dictionary itself.
bool sameObject(const IPObj& item, uint32_t ref, IPDict* dict)
{
    // Reference 0 stands for a directly written object, so it must not match a reference. Such a
    // widget is recognised by the address of its dictionary instead.
    if (item.type == IPOBJ_REF)
        return ref && item.v.ref == ref;
    return item.type == IPOBJ_DICT && dict && item.v.dict == dict;
}

// Removes the object from an array; true when it was there.
bool removeFrom(IPArray* array, uint32_t ref, IPDict* dict)
{
    bool removed = false;
    // Going backwards keeps the positions still to be checked valid after a deletion, and removes
    // the object even if it is listed more than once.
    for (int i = array ? array->count - 1 : -1; i >= 0; i--) {
        if (sameObject(array->items[i], ref, dict)) {
            ipArrayDelete(array, i);
            removed = true;
        }
    }
    return removed;
}

} // namespace

int ipDocDeleteWidgetsForPage(IPDoc* doc, IPPage* page)
{
    if (!doc || !page)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Doc or Page missing for ipDocDeleteWidgetsForPage");
    if (!page->dict || !doc->catalog)
        return 0;
    IPObj* form = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(doc->catalog, "AcroForm", -1));
    IPObj* fieldsValue = form && form->type == IPOBJ_DICT
        ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(form->v.dict, "Fields", -1))
        : nullptr;
    IPArray* fields = fieldsValue && fieldsValue->type == IPOBJ_ARRAY ? fieldsValue->v.array : nullptr;
    IPObj* annots = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(page->dict, "Annots", -1));
    // Widgets added to other pages join Fields at the save: the form stays for them.
    auto otherPagesAddedFields = [&]() {
        // Fields added since opening are found through the loaded pages only, as they exist in
        // memory until the save. The page being cleared does not count, because its fields go with
        // it.
        for (int i = 0; doc->pages && i < doc->pageCount; i++) {
            IPPage* other = doc->pages[i];
            if (!other || other == page)
                continue;
            for (IPField* f = static_cast<IPField*>(other->fields); f; f = f->next)
                if (f->isNew)
                    return true;
        }
        return false;
    };
    // A form left with no fields goes from the catalogue.
    auto dropEmptyForm = [&]() {
        // (An XFA form keeps it: its fields live in the XFA data.)
        if (form && form->type == IPOBJ_DICT && (!fields || fields->count == 0)
            && !ipDictGetQuietStr(form->v.dict, "XFA", -1) && !otherPagesAddedFields()) {
            // With no fields left, on this or another page, an empty form would serve no purpose
            // in the saved file.
            ipDictDelete(doc->catalog, ipNameIntern("AcroForm"));
            ipDocSetModified(doc);
        }
        return 0;
    };
    // The page's widgets: those its Annots list, and those added since the
    // document was opened (not in Annots yet, but a radio button among them
    // may already be a kid of a group).
    std::vector<std::pair<uint32_t, IPDict*>> widgets;
    for (int i = 0; annots && annots->type == IPOBJ_ARRAY && i < annots->v.array->count; i++) {
        const IPObj& item = annots->v.array->items[i];
        IPObj* widget = ipDocResolveValueQuiet(doc, const_cast<IPObj*>(&item));
        if (!widget || widget->type != IPOBJ_DICT)
            continue;
        IPObj* subtype = ipDictGetQuietStr(widget->v.dict, "Subtype", IPOBJ_NAME);
        if (!subtype || std::strcmp(subtype->v.name->text, "Widget") != 0)
            continue;
        // The reference is 0 when the annotation is written directly into the array. The
        // dictionary is kept next to it so that removal can go by address in that case.
        widgets.emplace_back(item.type == IPOBJ_REF ? item.v.ref : 0, widget->v.dict);
    }
    for (IPField* f = static_cast<IPField*>(page->fields); f; f = f->next)
        if (f->isNew && f->widget)
            widgets.emplace_back(ipDictGetObjRef(f->widget), f->widget);
    // With no Fields array and no widgets there is nothing to detach, yet an empty form may still
    // have to go.
    if (!fields && widgets.empty())
        return dropEmptyForm();
    bool changed = false;
    for (const auto& w : widgets) {
        // The widget leaves its parent's Kids (or the Fields array); a parent
        // left without kids leaves its own parent in turn.
        uint32_t ref = w.first;
        IPDict* node = w.second;
        std::unordered_set<IPDict*> seen;
        // The level limit and the set of visited nodes end the climb even if Parent entries form a
        // loop.
        for (int level = 0; node && level < IP_PAGE_TREE_MAX_LEVELS && seen.insert(node).second; level++) {
            IPObj* parent = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(node, "Parent", -1));
            // No parent means that this is a top-level field, which is listed in Fields. The climb
            // ends here.
            if (!parent || parent->type != IPOBJ_DICT) {
                changed = removeFrom(fields, ref, node) || changed;
                break;
            }
            IPObj* kids = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(parent->v.dict, "Kids", -1));
            if (!kids || kids->type != IPOBJ_ARRAY) {
                changed = removeFrom(fields, ref, node) || changed;
                break;
            }
            changed = removeFrom(kids->v.array, ref, node) || changed;
            // Other kids remain, so the group stays and the climb stops. If a group's single kid
            // goes, the group becomes the node for the next round; having no parent itself, it is
            // then taken out of Fields.
            if (kids->v.array->count > 0)
                break;
            ref = ipDictGetObjRef(parent->v.dict);
            node = parent->v.dict;
        }
    }
    if (changed)
        ipDocSetModified(doc);
    // The check comes after the removals because it is they that may have emptied the Fields
    // array.
    return dropEmptyForm();
}
