// The document serialiser: brings a document into a writable state (the
// encryption of the new file, the private settings, page resources and
// annotations, the clean-up of objects nothing refers to) and then writes it
// object by object as a complete new file.
#include "ipserialise.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/files/olkprogress.h"
#include "ipcontentwriter.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipdocpages.h"
#include "ipdocprivate.h"
#include "ipencrypt.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipguides.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipstylestore.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

IPName* key(const char* text)
{
    return ipNameIntern(text);
}

// The page dictionary of an index; NULL when it cannot be had.
IPDict* pageDictAt(IPDoc* doc, int index)
{
    if (doc->pages && index < doc->pageCount && doc->pages[index] && doc->pages[index]->dict)
        return doc->pages[index]->dict;
    uint32_t ref = ipDocGetPageRef(doc, index);
    IPObj* v = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (!v)
        olkClearError();
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

IPPage* loadedPage(IPDoc* doc, int index)
{
    return doc->pages && index >= 0 && index < doc->pageCount ? doc->pages[index] : nullptr;
}

// The page's own Resources dictionary (not an inherited one); NULL when none.
IPDict* ownResources(IPDict* page)
{
    IPObj* v = ipDictGetQuietStr(page, "Resources", IPOBJ_DICT);
    olkClearError();
    return v ? v->v.dict : nullptr;
}

// Removes the entries of a resource category whose reference cannot be
// resolved, whose value has the wrong type, or whose dictionary names another
// Type than the category.
void removeBadResources(IPDoc* doc, IPDict* resources)
{
    struct Category {
        const char* name;
        int type; // -1: any type
    };
    static const Category kCategories[] = {
        {"ExtGState", IPOBJ_DICT}, {"Font", IPOBJ_DICT}, {"XObject", IPOBJ_STREAM}, {"ColorSpace", -1}};
    for (const Category& c : kCategories) {
        IPObj* holder = ipDictGetQuietStr(resources, c.name, IPOBJ_DICT);
        olkClearError();
        if (!holder || !holder->v.dict)
            continue;
        IPDict* dict = holder->v.dict;
        std::vector<IPName*> bad;
        for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
            if (e->value.type == IPOBJ_OPERATOR)
                continue;
            IPObj* v = &e->value;
            if (v->type == IPOBJ_REF) {
                v = ipDocResolveRef(doc, v->v.ref);
                olkClearError();
            }
            bool wrong = !v || (c.type != -1 && v->type != c.type);
            if (!wrong && v->type == IPOBJ_DICT) {
                IPObj* type = ipDictGetQuietStr(v->v.dict, "Type", IPOBJ_NAME);
                wrong = type && type->v.name && std::strcmp(type->v.name->text, c.name) != 0;
            }
            if (wrong)
                bad.push_back(e->key);
        }
        for (IPName* name : bad)
            ipDictDelete(dict, name);
    }
    olkClearError();
}

// Annots items that are null or private are removed; an emptied Annots goes.
// Returns whether anything was removed.
bool tidyAnnots(IPDict* page)
{
    IPName* annotsKey = key("Annots");
    IPDictEntry* e = ipDictFindEntry(page, annotsKey);
    if (!e)
        return false;
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF) {
        v = ipDocResolveRef(page->owner, v->v.ref);
        olkClearError();
    }
    if (!v || v->type != IPOBJ_ARRAY || !v->v.array)
        return false;
    IPArray* annots = v->v.array;
    bool removed = false;
    for (int i = ipArrayGetCount(annots) - 1; i >= 0; i--) {
        uint8_t type = annots->items[i].type;
        if (type == IPOBJ_NULL || type == IPOBJ_OPERATOR) {
            ipArrayDelete(annots, i);
            removed = true;
        }
    }
    if (removed && ipArrayGetCount(annots) == 0)
        ipDictDelete(page, annotsKey);
    return removed;
}

// The page steps of the save. Pages that are not loaded need only their
// dictionaries; a loaded, edited page has its content regenerated.
int pageSteps(IPDoc* doc, bool batch, const IPPageCallbacks* callbacks, OLKProgress* progress)
{
    int count = doc->pageCount;
    for (int index = 0; index < count; index++) {
        IPDict* page = pageDictAt(doc, index);
        if (!page)
            continue;
        if (IPDict* resources = ownResources(page))
            removeBadResources(doc, resources);
        olkProgressMessage(progress, 0, ipGStr("Processing page %d of %d"), index + 1, count);
        IPPage* loaded = loadedPage(doc, index);
        bool editedBefore = loaded && loaded->editCount > 0;
        bool hadEditedKey = false;
        if (IPObj* edited = ipDictGetQuietStr(page, "EditedPage", IPOBJ_INT)) {
            hadEditedKey = edited->v.i != 0;
            ipDictDelete(page, key("EditedPage"));
        }
        olkClearError();
        tidyAnnots(page);
        // The page's guides, as it shows them, into its resources.
        if (loaded)
            if (int rc = ipPageSaveGuides(loaded))
                return rc;
        if (loaded && (editedBefore || hadEditedKey)) {
            if (int rc = ipPageOwnResources(loaded))
                return rc;
            bool paragraphs = false;
            if (ipGetAddQuarnInfo() > 1 && loaded->resources) {
                IPObj* para = ipDictGetQuietStr(loaded->resources, "Para", IPOBJ_DICT);
                paragraphs = para && para->v.dict && ipDictGetCount(para->v.dict) > 0;
                olkClearError();
            }
            if (paragraphs && callbacks && callbacks->beforePage)
                callbacks->beforePage(callbacks->userData, index);
            if (!batch)
                ipPageTidyMarkedContent(loaded);
            if (loaded->contentReadError)
                olkProgressMessage(progress, 0, ipGStr("Page %d was read only up to an error; it is written as read"),
                    index + 1);
            int rc = ipPageStreamModify(loaded);
            if (rc == 0)
                rc = ipPageFlushResources(loaded);
            if (paragraphs && callbacks && callbacks->afterPage)
                callbacks->afterPage(callbacks->userData, index);
            if (rc)
                return rc;
        }
        if (loaded && batch && loaded->editCount > 0) {
            IPObj one;
            ipDictPut(page, key("EditedPage"), ipObjSetInt(1, &one));
        }
        if (loaded && !editedBefore)
            loaded->editCount = 0;
    }
    return 0;
}

// The resources tidy's part for pages that are not edited: at add-info level
// 0 the program's paragraph resources are not kept.
void tidyParagraphResources(IPDoc* doc)
{
    if (ipGetAddQuarnInfo() != 0)
        return;
    IPName* para = ipNameLookup("Para");
    if (!para)
        return;
    for (int index = 0; index < doc->pageCount; index++)
        if (IPDict* page = pageDictAt(doc, index))
            if (IPDict* resources = ownResources(page))
                ipDictDelete(resources, para);
}

// What the save changes for its duration and gives back at its end.
struct SaveState {
    IPDoc* doc;
    int addInfo;
    int repairTried;
    bool restored = false;

    explicit SaveState(IPDoc* d)
        : doc(d), addInfo(ipGetAddQuarnInfo()), repairTried(d->xref ? d->xref->repairTried : 0)
    {
    }
    void restore()
    {
        if (restored)
            return;
        restored = true;
        ipDocRestoreNamedStyles(doc);
        ipSetAddQuarnInfo(addInfo);
        if (doc->xref)
            doc->xref->repairTried = repairTried;
    }
    ~SaveState() { restore(); }
};

// A catalogue must name a page tree. When the document's cannot be read (the
// document opened with no pages), the new file gets an empty one rather than
// "/Pages null", which readers reject.
int ensurePageTree(IPDoc* doc)
{
    if (!doc->catalog)
        return 0;
    IPObj* pages = ipDictGet(doc->catalog, "Pages", IPOBJ_DICT);
    olkClearError();
    if (pages && pages->v.dict)
        return 0;
    IPDict* tree = ipDictCreateIndirect(doc);
    IPArray* kids = tree ? ipArrayCreate(doc, 0) : nullptr;
    if (!kids)
        return olkGetError();
    IPObj value;
    int rc = ipDictPut(tree, key("Type"), ipObjSetName("Pages", &value));
    if (!rc)
        rc = ipDictPut(tree, key("Kids"), ipObjSetArray(kids, &value));
    if (!rc)
        rc = ipDictPut(tree, key("Count"), ipObjSetInt(0, &value));
    if (!rc)
        rc = ipDictPut(doc->catalog, key("Pages"), ipObjSetRef(ipDictGetObjRef(tree), &value));
    return rc;
}

} // namespace

int ipDocAddChangeInfo(IPDoc* doc)
{
    if (!doc)
        return 0;
    int count = doc->pageCount > 0 ? doc->pageCount : 0;
    std::vector<uint8_t> edited(static_cast<size_t>(count) + 1, 0);
    for (int i = 0; i < count; i++)
        if (IPPage* page = loadedPage(doc, i))
            edited[static_cast<size_t>(i)] = page->editCount > 0 ? 1 : 0;
    return ipDocAddChangeInfoPages(doc, edited.data(), count);
}

int ipDocSerialise(const char* path, IPDoc* doc, int plain, int batch, int noSubset, int subsetOption,
    const IPPageCallbacks* callbacks, int collection)
{
    (void)noSubset;
    (void)subsetOption;
    if (!doc || !doc->xref)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document to save");
    // A portfolio (or one of its members) is saved as a whole: the opened
    // members first, then the parent, which comes back here.
    if (!collection) {
        if (doc->parentCollection)
            return szCollection(path, doc->parentCollection, plain, batch, noSubset, subsetOption, callbacks);
        if (ipDocIsCollection(doc))
            return szCollection(path, doc, plain, batch, noSubset, subsetOption, callbacks);
    }
    OLKProgress* progress = ipGetProgress();
    SaveState state(doc);
    ipObjArrayClearMarks(doc);
    batch = batch || ipGetBatchMode();

    if (int rc = ipEncryptPrepare(doc, &doc->saveSecurity))
        return rc;
    if (ipGetSaveAsFinal()) {
        if (doc->catalog)
            if (IPName* name = ipNameLookup("Quarn"))
                ipDictDelete(doc->catalog, name);
    } else if (int rc = ipDocStoreGuideSettings(doc)) {
        return rc;
    }

    // Pages deleted, inserted or moved: the pages take over what they
    // inherited and the old nodes go; the mend below then lists them anew.
    if (doc->pageTreeChanged)
        if (int rc = ipDocFlattenPageTree(doc))
            return rc;
    // The stored page tree becomes the document's: every page once, in
    // order, each node counting the pages beneath it; a page that cannot be
    // had ends the save with its error rather than being left out.
    if (int rc = ipDocMendPageTree(doc))
        return rc;

    if (!plain) {
        if (!batch) {
            olkProgressMessage(progress, 0, "%s", ipGStr("Tidying font resources..."));
            tidyParagraphResources(doc);
            olkProgressMessage(progress, 0, "%s", "");
        }
        olkProgressMessage(progress, 3, "%s", "");
        int showFields = ipGetShowFormFields();
        ipSetShowFormFields(0);
        int rc = pageSteps(doc, batch, callbacks, progress);
        ipSetShowFormFields(showFields);
        if (rc)
            return rc;
    }
    olkProgressMessage(progress, 0, "%s", "");
    if (doc->catalog)
        if (IPName* perms = ipNameLookup("Perms"))
            ipDictDelete(doc->catalog, perms);
    if (int rc = ensurePageTree(doc))
        return rc;

    // No repair of the cross-reference may start while objects are walked and
    // written: the file is what it is.
    doc->xref->repairTried = 1;
    if (!plain && !batch && ipGetCleanUpOnSave())
        if (int rc = ipDocCleanUpMark(doc))
            return rc;

    SerialisationInfo* job = szStart(path, doc);
    if (!job) {
        OLKErrorState failure;
        olkErrorOr(OLK_E_CREATE_FAILED);
        olkErrorSave(&failure);
        ipDocCleanUpRestore(doc);
        state.restore();
        return olkErrorRestore(&failure);
    }
    int count = job->objectCount;
    int reported = 0;
    for (int index = 1; index < count && index < ipXRefGetCount(doc); index++) {
        int percent = static_cast<int>(static_cast<int64_t>(index) * 100 / count);
        if (percent > reported + 1) {
            reported = percent;
            olkProgressMessage(progress, 0, ipGStr("Saving file %d%% complete"), percent);
            olkProgressSetPercent(progress, index, count);
        }
        if (uint32_t ref = ipXRefGetRef(doc, index))
            szWriteObject(job, ref);
    }
    int rc = szEnd(job, batch);
    OLKErrorState failure;
    olkErrorSave(&failure);
    olkProgressMessage(progress, 0, "%s", "");
    if (!batch) {
        for (int i = 0; i < doc->pageCount; i++)
            if (IPPage* page = loadedPage(doc, i))
                page->editCount = 0;
    }
    state.restore();
    if (!rc) {
        olkClearError();
        return 0;
    }
    olkErrorRestore(&failure);
    return rc;
}
