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
#include "ipfont.h"
#include "ipfield.h"
#include "ipfontlist.h"
#include "ipfstream.h"
#include "ipvisual.h"
#include "ipfannot.h"
#include "ipinteractiveform.h"
#include "ipinteractivefromadd.h"
#include "ipguides.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipstylestore.h"
#include "ipsubsetfont.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// The page dictionary of an index; NULL when it cannot be had.
IPDict* pageDictForSave(IPDoc* doc, int index)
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
    IPName* annotsKey = ipNameIntern("Annots");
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

int noteIncomplete(IPDoc* doc, int index)
{
    auto* more = static_cast<int32_t*>(
        std::realloc(doc->incompletePages, sizeof(int32_t) * static_cast<size_t>(doc->incompleteCount + 1)));
    if (!more)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Page steps");
    doc->incompletePages = more;
    doc->incompletePages[doc->incompleteCount++] = index;
    return 0;
}

// The page steps of the save, for each page in order: load, tidy its
// resources and annotations, and for an edited page (or one a batch save
// marked EditedPage) regenerate its content and store the names it needs.
int pageSteps(IPDoc* doc, bool batch, const IPPageCallbacks* callbacks, OLKProgress* progress)
{
    int count = doc->pageCount;
    bool final = ipGetSaveAsFinal() != 0;
    doc->regeneratedPages = 0;
    doc->incompleteCount = 0;
    for (int index = 0; index < count; index++) {
        IPPage* page = ipDocLoadPage(doc, index);
        if (!page) {
            olkClearError();
            continue;
        }
        IPDict* dict = page->dict;
        if (IPDict* resources = ownResources(dict))
            removeBadResources(doc, resources);
        // A cancel ends the save before this page changes.
        if (olkProgressMessage(progress, 0, ipGStr("Processing page %d of %d"), index + 1, count)) {
            ipPageRelease(page);
            return OLK_E_CANCEL;
        }
        bool editedBefore = page->editCount > 0;
        ipPageResetGStateList(page);
        int rc = ipPageSaveGuides(page);
        ipPageSetValidStructure(page, 1);
        bool hadEditedKey = false;
        if (rc == 0) {
            if (ipDictGetQuietStr(dict, "EditedPage", IPOBJ_INT)) {
                hadEditedKey = true;
                ipDictDelete(dict, ipNameIntern("EditedPage"));
            }
            olkClearError();
            // A final save writes every page anew, without editing information.
            if (final) {
                ipPageParse(page);
                olkClearError();
                ipPageSetEdited(page);
            }
            if (tidyAnnots(dict))
                ipPageAddUse(page);
            // Changed annotation drawings become appearance streams before
            // the page's content is written.
            ipPageUpdateAppearances(page);
        }
        bool before = false;
        if (rc == 0 && (page->editCount > 0 || hadEditedKey)) {
            rc = ipPageOwnResources(page);
            if (rc == 0 && !page->parsed) {
                ipPageParse(page);
                olkClearError();
            }
            if (rc == 0) {
                if (final)
                    ipSetAddQuarnInfo(0);
                else if (ipPageHasFields(page))
                    ipSetAddQuarnInfo(2);
                if (ipGetAddQuarnInfo() > 1 && page->resources && !ipPageHasGalleys(page)) {
                    IPObj* para = ipDictGetQuietStr(page->resources, "Para", IPOBJ_DICT);
                    before = para && para->v.dict && ipDictGetCount(para->v.dict) > 0;
                    olkClearError();
                }
                if (before && callbacks && callbacks->beforePage)
                    callbacks->beforePage(callbacks->userData, index);
                if (!batch)
                    ipPageTidyMarkedContent(page);
                if (page->contentReadError) {
                    olkProgressMessage(progress, 0,
                        ipGStr("Page %d was read only up to an error; it is written as read"), index + 1);
                    rc = noteIncomplete(doc, index);
                }
                if (rc == 0 && page->editCount <= 0)
                    ipPageSetEdited(page);
                if (rc == 0)
                    rc = ipPageStreamModify(page);
                if (rc == 0)
                    doc->regeneratedPages++;
                if (rc == 0 && page->shadingsLeftOut > 0)
                    olkProgressMessage(progress, 0,
                        ipGStr("Page %d: %d shading(s) without a resource left out"), index + 1,
                        page->shadingsLeftOut);
            }
        }
        if (rc == 0)
            rc = ipPageFlushResources(page);
        if (rc == 0 && before && callbacks && callbacks->afterPage)
            callbacks->afterPage(callbacks->userData, index);
        if (rc == 0 && batch && page->editCount > 0) {
            IPObj one;
            ipDictPut(dict, ipNameIntern("EditedPage"), ipObjSetInt(1, &one));
        }
        // A page written anew only because the save asked for it goes with
        // its release; its new content lives in a file the document keeps.
        if (!editedBefore)
            page->editCount = 0;
        ipPageRelease(page);
        if (rc)
            return rc;
    }
    return 0;
}

// What an edited page's display list uses: font dictionaries and XObject
// streams (images and forms at any depth).
struct UsedResources {
    std::unordered_set<const void*> fonts;
    std::unordered_set<const void*> xobjects;
};

void collectUsed(IPPage* page, UsedResources* used)
{
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_TEXT) {
            if (auto* font = static_cast<IPFont*>(static_cast<IPVisText*>(v)->font))
                used->fonts.insert(font->dict);
        } else if (v->kind == IP_VIS_IMAGE) {
            if (IPStream* s = static_cast<IPVisImage*>(v)->xobject)
                used->xobjects.insert(ipStreamGetDict(s));
        } else if (v->kind == IP_VIS_GROUP && static_cast<IPVisGroup*>(v)->groupKind == IP_GROUP_FORM
            && static_cast<IPVisGroup*>(v)->recordCode == IP_VIS_FORM_START) {
            if (IPStream* s = static_cast<IPVisForm*>(v)->form)
                used->xobjects.insert(ipStreamGetDict(s));
        }
    }
    olkClearError();
}

// The dictionary a resource entry stands for (a stream by its dictionary).
IPDict* entryDict(IPDoc* doc, IPObj* v)
{
    if (v->type == IPOBJ_REF) {
        v = ipDocResolveRef(doc, v->v.ref);
        olkClearError();
    }
    if (!v)
        return nullptr;
    if (v->type == IPOBJ_DICT)
        return v->v.dict;
    if (v->type == IPOBJ_STREAM)
        return ipStreamGetDict(v->v.stream);
    return nullptr;
}

// A category dictionary only this page can reach: its Resources stand
// directly in the page dictionary and the category directly in them. An
// object of its own may be shared by forms and annotation appearances that
// no page count sees.
IPDict* pageOnlyCategory(IPPage* page, const char* category)
{
    IPName* key = ipNameLookup("Resources");
    IPDictEntry* e = key ? ipDictFindEntry(page->dict, key) : nullptr;
    if (!e || e->value.type != IPOBJ_DICT || e->value.v.dict != page->resources || page->resources->ownRef)
        return nullptr;
    IPName* cat = ipNameLookup(category);
    IPDictEntry* c = cat ? ipDictFindEntry(page->resources, cat) : nullptr;
    if (!c || c->value.type != IPOBJ_DICT || !c->value.v.dict || c->value.v.dict->ownRef)
        return nullptr;
    return ipPageOwnsResources(page, category) ? c->value.v.dict : nullptr;
}

// Removes from an edited page's own Font and XObject dictionaries the fonts,
// images and forms its display list does not use. Fonts stay when a Type 3
// font of the page could draw text with them.
void tidyPageResources(IPPage* page)
{
    IPDoc* doc = page->doc;
    IPDict* res = page->resources;
    if (!res)
        return;
    UsedResources used;
    collectUsed(page, &used);
    bool removed = false;
    if (IPDict* fonts = pageOnlyCategory(page, "Font")) {
        bool type3 = false;
        std::vector<IPName*> unused;
        for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
            IPDict* font = entryDict(doc, &e->value);
            if (!font)
                continue;
            IPObj* subtype = ipDictGetQuietStr(font, "Subtype", IPOBJ_NAME);
            if (subtype && std::strcmp(ipNameGetStr(subtype->v.name), "Type3") == 0)
                type3 = true;
            if (!used.fonts.count(font))
                unused.push_back(e->key);
        }
        if (!type3)
            for (IPName* name : unused) {
                ipDictDelete(fonts, name);
                removed = true;
            }
    }
    if (IPDict* xobjects = pageOnlyCategory(page, "XObject")) {
        std::vector<IPName*> unused;
        for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) {
            IPDict* x = entryDict(doc, &e->value);
            if (!x)
                continue;
            IPObj* subtype = ipDictGetQuietStr(x, "Subtype", IPOBJ_NAME);
            const char* kind = subtype ? ipNameGetStr(subtype->v.name) : nullptr;
            if (kind && std::strcmp(kind, "Image") != 0 && std::strcmp(kind, "Form") != 0)
                continue;
            if (!used.xobjects.count(x))
                unused.push_back(e->key);
        }
        for (IPName* name : unused) {
            ipDictDelete(xobjects, name);
            removed = true;
        }
    }
    olkClearError();
    if (removed)
        ipPageSetEdited(page);
}

// The unused-resource tidy of a save, over the edited pages.
int tidyUnusedResources(IPDoc* doc, OLKProgress* progress)
{
    for (int index = 0; index < doc->pageCount; index++) {
        IPPage* page = loadedPage(doc, index);
        if (!page || page->editCount <= 0)
            continue;
        olkProgressMessage(progress, 0, "%s", ipGStr("Removing unused resource..."));
        olkProgressSetPercent(progress, index, doc->pageCount);
        if (ipGetAddQuarnInfo() == 0 && page->resources)
            if (IPName* para = ipNameLookup("Para"))
                ipDictDelete(page->resources, para);
        ipPageParse(page);
        olkClearError();
        tidyPageResources(page);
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
        if (IPDict* page = pageDictForSave(doc, index))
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
        ipDocCountResourceUses(doc);
    }
    void restore()
    {
        if (restored)
            return;
        restored = true;
        ipDocFreeResourceUses(doc);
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
    int rc = ipDictPut(tree, ipNameIntern("Type"), ipObjSetName("Pages", &value));
    if (!rc)
        rc = ipDictPut(tree, ipNameIntern("Kids"), ipObjSetArray(kids, &value));
    if (!rc)
        rc = ipDictPut(tree, ipNameIntern("Count"), ipObjSetInt(0, &value));
    if (!rc)
        rc = ipDictPut(doc->catalog, ipNameIntern("Pages"), ipObjSetRef(ipDictGetObjRef(tree), &value));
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
    if (doc->dropXFA)
        if (int rc = ipDocRemoveXFA(doc))
            return rc;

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
    // Widgets added since the document was opened join Annots and Fields
    // before any appearance is rebuilt.
    if (int rc = ipDocMergeNewWidgets(doc))
        return rc;

    if (!plain) {
        if (!batch) {
            olkProgressMessage(progress, 0, "%s", ipGStr("Tidying font resources..."));
            if (!noSubset && ipGetSubsetFonts())
                if (int rc = ipDocSubsetFonts(doc, subsetOption))
                    return rc;
            tidyParagraphResources(doc);
            if (int rc = tidyUnusedResources(doc, progress))
                return rc;
            olkProgressMessage(progress, 0, "%s", "");
        }
        olkProgressMessage(progress, 3, "%s", "");
        int showFields = ipGetShowFormFields();
        ipSetShowFormFields(0);
        // Dirty form fields get new appearances in the page steps.
        int rc = pageSteps(doc, batch, callbacks, progress);
        ipSetShowFormFields(showFields);
        if (rc)
            return rc;
        // The fonts the new appearances drew in are cut down to what they show.
        if (!noSubset && ipGetSubsetFonts())
            if ((rc = ipDocSubsetAppearanceFonts(doc)))
                return rc;
        ipDocFreeAppearanceFonts(doc);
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
            // A cancel stops the writing; as the job's failure it keeps the
            // new file from replacing the target.
            if (olkProgressMessage(progress, 0, ipGStr("Saving file %d%% complete"), percent)) {
                if (!job->failure.code)
                    olkErrorSave(&job->failure);
                break;
            }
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
        // The document's font list is built again on demand.
        ipFontListFree(doc->docFontList, doc->docFontCount);
        doc->docFontList = nullptr;
        doc->docFontCount = 0;
    }
    state.restore();
    if (!rc) {
        olkClearError();
        return 0;
    }
    olkErrorRestore(&failure);
    return rc;
}
