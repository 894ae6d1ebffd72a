// Resource pages.
#include "iprespage.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipcolourarray.h"
#include "ipdoc.h"
#include "ipfontlist.h"
#include "ipdoclists.h"
#include "ipdocpages.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds a resource page of a dictionary with one use of its own.
IPPage* loadPage(IPDoc* doc, IPDict* dict)
{
    // The index -1 marks a page outside the document's page tree; ipDocSetResourcePages gives its
    // copied pages the same index.
    IPPage* page = ipPageFromDict(doc, dict, -1);
    if (page)
        page->useCount = 1;
    return page;
}

// Takes the pages down together with the array that holds them. A null array with a count of 0 is
// fine, as is a null element: ipDocSetResourcePages passes its full count even when copying
// stopped halfway.
void releaseAll(IPPage** pages, int count)
{
    for (int i = 0; i < count; i++) {
        IPPage* page = pages[i];
        if (!page)
            continue;
        // An edited page stays loaded as long as its document, so the mark has to go before the
        // release. Setting the use count to 1 then makes this release the last one, however many
        // uses were still counted.
        ipPageClearEdited(page);
        page->useCount = 1;
        ipPageRelease(page);
    }
    std::free(pages);
}

// The font dictionaries of the resource pages' resources, each once.
std::vector<IPDict*> resourceFonts(IPDoc* doc)
{
    std::vector<IPDict*> out;
    int count = 0, error = 0;
    IPPage** pages = ipDocGetResourcePages(doc, &count, &error);
    for (int i = 0; pages && i < count; i++) {
        IPDict* resources = ipPageGetResources(pages[i]);
        IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
        for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
            // Entries whose value is not a dictionary are passed over. Duplicates are found by
            // comparing dictionary pointers, so two equal but separate font dictionaries both stay
            // in the list, in page order.
            IPObj* v = ipDictGetQuiet(fonts, ipDictEntryGetName(e), IPOBJ_DICT);
            if (v && std::find(out.begin(), out.end(), v->v.dict) == out.end())
                out.push_back(v->v.dict);
        }
    }
    return out;
}

// The family part of a font name: without a subset tag (six capitals and
// "+"), up to the first '-' or ','.
std::string familyName(const char* name)
{
    std::string s = name ? name : "";
    // The length test comes first, so s[6] exists when it is read. It also asks for at least one
    // character after the tag: "ABCDEF+Arial-Bold" becomes "Arial-Bold" here and "Arial" after the
    // cut, while a bare "ABCDEF+" stays whole.
    if (s.size() > 7 && s[6] == '+'
        && std::all_of(s.begin(), s.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        s.erase(0, 7);
    size_t cut = s.find_first_of("-,");
    return cut == std::string::npos ? s : s.substr(0, cut);
}

// BaseFont decides, and Name is asked only when BaseFont is missing or not a name. The result is
// empty when neither is there; ipDocFindResourceFont then gives up on a replacement.
std::string fontName(IPDict* dict)
{
    IPObj* name = dict ? ipDictGetQuietStr(dict, "BaseFont", IPOBJ_NAME) : nullptr;
    if (!name && dict)
        name = ipDictGetQuietStr(dict, "Name", IPOBJ_NAME);
    return name ? ipNameGetStr(name->v.name) : "";
}

// The type -1 accepts a value of any type, so callers must check the type themselves before they
// read the value. A null dictionary simply gives null.
IPObj* entry(IPDict* own, const char* key)
{
    return own ? ipDictGetQuietStr(own, key, -1) : nullptr;
}

} // namespace

// Loads the pages on the first successful call and keeps them in the document; later calls return
// the same array. The document owns both array and pages, so callers must not free them, and the
// pointers die with ipDocFreeResourcePages. A null result with *error at 0 means that there is
// nothing to use; such a result is not remembered, and the next call looks again.
IPPage** ipDocGetResourcePages(IPDoc* doc, int* count, int* error)
{
    if (count)
        *count = 0;
    if (error)
        *error = 0;
    if (!doc)
        return nullptr;
    if (doc->resourcePages) {
        if (count)
            *count = doc->resourcePageCount;
        return doc->resourcePages;
    }
    IPDict* own = ipDocLookupPrivateDict(doc);
    IPObj* stored = entry(own, "ResourcePage");
    if (!stored)
        return nullptr;
    std::vector<IPDict*> dicts;
    IPObj* number = entry(own, "NumResPages");
    // An array counts only together with a nonzero NumResPages. A single dictionary stands for one
    // page, whatever NumResPages says.
    if (number && number->type == IPOBJ_INT && number->v.i != 0 && stored->type == IPOBJ_ARRAY) {
        if (number->v.i < 0 || number->v.i > IP_MAX_RESOURCE_PAGES) {
            OLK_SET_ERROR(
                OLK_E_LIMIT, "%d resource pages are more than %d", number->v.i, IP_MAX_RESOURCE_PAGES);
            return nullptr;
        }
        // The smaller number wins: with NumResPages 5 and three elements, three pages are read;
        // with 2 and three elements, the third is ignored.
        int n = std::min(number->v.i, stored->v.array->count);
        for (int i = 0; i < n; i++) {
            IPObj* item = ipArrayGet(stored->v.array, i);
            if (!item || item->type != IPOBJ_DICT) {
                // A missing or odd element: no resource pages, and no error.
                olkClearError();
                return nullptr;
            }
            dicts.push_back(item->v.dict);
        }
    } else if (stored->type == IPOBJ_DICT) {
        dicts.push_back(stored->v.dict);
    }
    if (dicts.empty())
        return nullptr;
    auto* pages
        = static_cast<IPPage**>(olkcallocArray(dicts.size(), sizeof(IPPage*), "Resource Pages Array"));
    if (!pages) {
        if (error)
            *error = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    for (size_t i = 0; i < dicts.size(); i++) {
        pages[i] = loadPage(doc, dicts[i]);
        if (!pages[i]) {
            // The error code is read before the cleanup, since releasing pages may change the
            // error state. Only the i pages loaded so far are released, along with the array.
            int rc = olkErrorOr(OLK_E_CREATE_FAILED);
            releaseAll(pages, static_cast<int>(i));
            if (error)
                *error = rc;
            return nullptr;
        }
    }
    // The document gets the array only once every page has loaded, so a partly filled set never
    // becomes visible to other callers.
    doc->resourcePages = pages;
    doc->resourcePageCount = static_cast<int>(dicts.size());
    if (count)
        *count = doc->resourcePageCount;
    return pages;
}

// Looks at the type of the stored value only and loads nothing. An answer of 1 therefore does not
// promise pages: an array without NumResPages counts here, yet ipDocGetResourcePages returns null
// for it.
int ipDocHasResourcePages(IPDoc* doc)
{
    IPObj* stored = entry(ipDocLookupPrivateDict(doc), "ResourcePage");
    return stored && (stored->type == IPOBJ_DICT || stored->type == IPOBJ_ARRAY) ? 1 : 0;
}

// Compares with the pages already loaded and does not load them itself, so the answer is 0 for
// every dictionary until ipDocGetResourcePages has succeeded once.
int ipDocIsResourcePageDict(IPDoc* doc, IPDict* dict)
{
    if (!doc || !dict)
        return 0;
    for (int i = 0; i < doc->resourcePageCount; i++)
        if (ipPageGetDict(doc->resourcePages[i]) == dict)
            return 1;
    return 0;
}

// Resource pages restrict the choice of fonts: without them every font is usable. With them, a
// font must carry an OffDisc entry or have the very dictionary that one of the pages lists; an
// equal name is not enough.
int ipDocFontUsable(IPDoc* doc, IPFont* font)
{
    int count = 0, error = 0;
    if (!ipDocGetResourcePages(doc, &count, &error) || !font)
        return 1;
    if (font->dict && ipDictFindEntryStr(font->dict, "OffDisc"))
        return 1;
    std::vector<IPDict*> fonts = resourceFonts(doc);
    return std::find(fonts.begin(), fonts.end(), font->dict) != fonts.end() ? 1 : 0;
}

// Looks for a font of the same family on the resource pages and returns the given font when there
// is none, so the result is null only for a null font. *found tells the two cases apart.
IPFont* ipDocFindResourceFont(IPFont* font, IPDoc* doc, int* found)
{
    if (found)
        *found = 0;
    int count = 0, error = 0;
    if (!font || !doc || !font->dict || !ipDocGetResourcePages(doc, &count, &error)
        || ipDictFindEntryStr(font->dict, "OffDisc"))
        return font;
    std::string name = fontName(font->dict);
    if (name.empty())
        return font;
    std::string family = familyName(name.c_str());
    for (IPDict* dict : resourceFonts(doc)) {
        // Only the family is compared, and the first match that loads wins: "ABCDEF+Arial-Bold"
        // may be replaced by "Arial,Italic" if that one comes first.
        if (familyName(fontName(dict).c_str()) != family)
            continue;
        // A candidate that fails to load must leave no error behind, because the search just goes
        // on with the next one.
        OLKErrorState before;
        olkErrorSave(&before);
        IPFont* replacement = ipDocGetFont(doc, dict, nullptr);
        olkErrorRestore(&before);
        if (replacement) {
            if (found)
                *found = 1;
            return replacement;
        }
    }
    return font;
}

// Drops the loaded pages only. The entries in the private dictionary stay, so the next
// ipDocGetResourcePages loads them again; ipDocRemoveResourcePages deletes the entries too.
void ipDocFreeResourcePages(IPDoc* doc)
{
    if (!doc)
        return;
    releaseAll(doc->resourcePages, doc->resourcePageCount);
    doc->resourcePages = nullptr;
    doc->resourcePageCount = 0;
}

int ipDocRemoveResourcePages(IPDoc* doc)
{
    if (!doc)
        return 0;
    // The document's font list includes what the resource pages bring; it is
    // built again on demand.
    ipFontListFree(doc->docFontList, doc->docFontCount);
    doc->docFontList = nullptr;
    doc->docFontCount = 0;
    ipDocFreeColourArray(doc);
    ipDocFreeResourcePages(doc);
    IPDict* own = ipDocLookupPrivateDict(doc);
    if (!own)
        return 0;
    bool changed = false;
    for (const char* key : {"ResourcePage", "NumResPages"}) {
        if (ipDictFindEntryStr(own, key)) {
            ipDictDelete(own, ipNameIntern(key));
            changed = true;
        }
    }
    // The document counts as modified only if an entry was really deleted; dropping loaded pages
    // and lists alone changes nothing that is saved.
    if (changed)
        ipDocSetModified(doc);
    return 0;
}

// Replaces the resource pages with copies of all pages of the file at path. The old ones go first,
// so a failure later on leaves the document without its former resource pages.
int ipDocSetResourcePages(IPDoc* doc, const char* path)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid source document");
    if (int rc = ipDocRemoveResourcePages(doc))
        return rc;
    IPDoc* source = ipDocCreate(path);
    if (!source)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // The source stays open with the document: copied streams read from it.
    if (int rc = ipDocAddSourceDoc(doc, source)) {
        // Until the document has accepted the source, it must be freed here. After that the
        // document owns it, and the later error returns leave it alone.
        ipDocFree(source);
        return rc;
    }
    int n = source->pageCount;
    if (n <= 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "%s has no pages", path);
    if (n > IP_MAX_RESOURCE_PAGES)
        return OLK_SET_ERROR(OLK_E_LIMIT, "%d resource pages are more than %d", n, IP_MAX_RESOURCE_PAGES);
    auto* pages = static_cast<IPPage**>(
        olkcallocArray(static_cast<size_t>(n), sizeof(IPPage*), "Resource Pages Array"));
    IPArray* refs = pages ? ipArrayCreate(doc, 0) : nullptr;
    if (!refs) {
        std::free(pages);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Only the source's pages come along, each once.
    int rc = ipDocImportPagesForExtraction(source, 0, n - 1);
    IPObj v;
    for (int i = 0; i < n && !rc; i++) {
        IPPage* page = ipDocCopyPageByIndex(doc, source, i, 1);
        if (!page) {
            rc = olkErrorOr(OLK_E_CREATE_FAILED);
            break;
        }
        page->pageIndex = -1;
        pages[i] = page;
        // The array stores references to the page dictionaries, not the dictionaries themselves.
        rc = ipArrayAppend(refs, ipObjSetRef(ipDictGetObjRef(ipPageGetDict(page)), &v));
    }
    // Reached after a failed copy as well, because the loop breaks instead of returning; the
    // source must not stay in its extraction state.
    ipDocEndExtraction(source);
    IPDict* own = rc ? nullptr : ipDocGetPrivateDict(doc);
    if (!rc && !own)
        rc = olkErrorOr(OLK_E_CREATE_FAILED);
    if (!rc)
        rc = ipDictPut(own, ipNameIntern("ResourcePage"), ipObjSetArray(refs, &v));
    // Both entries are needed: ipDocGetResourcePages ignores an array whose NumResPages is missing
    // or 0.
    if (!rc)
        rc = ipDictPut(own, ipNameIntern("NumResPages"), ipObjSetInt(n, &v));
    if (rc) {
        releaseAll(pages, n);
        return rc;
    }
    doc->resourcePages = pages;
    doc->resourcePageCount = n;
    ipDocSetModified(doc);
    return 0;
}

// Writes the resource pages to a new file by copying them into an empty document and saving that.
// The extraction fields of doc are borrowed meanwhile and put back before the save.
int ipDocExtractResourcePages(IPDoc* doc, const char* path, const IPPageCallbacks* callbacks)
{
    if (!doc || !path || !*path)
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "ipDocExtractPages");
    int count = 0, error = 0;
    IPPage** pages = ipDocGetResourcePages(doc, &count, &error);
    if (!pages || count == 0)
        return error ? error : OLK_SET_ERROR(OLK_E_TYPE_CHECK, "No resource page in document");
    IPDoc* extract = ipDocCreateEmpty();
    if (!extract)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // While the pages are copied, links to the document's other pages become null.
    std::vector<uint32_t> listed;
    for (int i = 0; i < count; i++)
        if (uint32_t ref = ipDictGetObjRef(ipPageGetDict(pages[i])))
            listed.push_back(ref);
    std::sort(listed.begin(), listed.end());
    // The extra element keeps the allocation from having size zero when no page dictionary has an
    // object reference.
    auto* list = static_cast<uint32_t*>(
        olkcallocArray(listed.size() + 1, sizeof(uint32_t), "ipDocExtractResourcePages"));
    if (!list) {
        ipDocFree(extract);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    std::copy(listed.begin(), listed.end(), list);
    // From here to the restore below there must be no early return, or doc would keep a pointer to
    // the temporary list. That is why the loop ends with break.
    uint32_t* keptList = doc->extractionList;
    int keptCount = doc->extractionCount;
    uint8_t keptAnnots = doc->extractionAnnots;
    doc->extractionList = list;
    doc->extractionCount = static_cast<int>(listed.size());
    doc->extractionAnnots = 1;
    int rc = 0;
    for (int i = 0; i < count && !rc; i++) {
        IPPage* page = ipDocCopyPage(extract, doc, pages[i], 1);
        if (!page) {
            rc = olkErrorOr(OLK_E_CREATE_FAILED);
            break;
        }
        rc = ipDocInsertPageRef(extract, page, i);
        // A page that could not be inserted does not belong to the extract yet and is freed by
        // itself; an inserted one goes with ipDocFree.
        if (rc)
            ipPageRecordFree(page);
        else
            ipPageClearEdited(page);
    }
    doc->extractionList = keptList;
    doc->extractionCount = keptCount;
    doc->extractionAnnots = keptAnnots;
    std::free(list);
    if (!rc) {
        // Saved without the program's editing information.
        int addInfo = ipGetAddQuarnInfo();
        // This setting is global, so the old value is put back whether or not the save succeeds.
        ipSetAddQuarnInfo(0);
        rc = ipDocSerialise(path, extract, 0, 0, 0, 0, callbacks, 0);
        ipSetAddQuarnInfo(addInfo);
    }
    // Freeing the extract may change the error state, so the state that belongs to rc is kept
    // across it.
    OLKErrorState failure;
    olkErrorSave(&failure);
    ipDocFree(extract);
    olkErrorRestore(&failure);
    return rc;
}
