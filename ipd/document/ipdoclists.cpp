// A document's lists (source documents, kept pages), its auto-save file and
// its linked comparison document.
#include "ipdoclists.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfdict.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "<folder>/<stem><suffix>.<ext>" of a path; 13 when it does not fit.
int suffixedPath(char* out, size_t size, const char* path, const char* suffix)
{
    if (!out || size == 0)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "No room for the file name");
    // The buffer is emptied before the first check that can fail on the path, so a failed call
    // leaves an empty string and not old bytes.
    out[0] = 0;
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name");
    std::string whole(path);
    size_t slash = whole.rfind('/');
    // The split at the last slash comes first, so a dot in a folder name is not taken for an
    // extension. "/a.b/report.pdf" gives the folder "/a.b/", the stem "report" and the extension
    // "pdf", and with "(autosave)" the result is "/a.b/report(autosave).pdf". A name whose last
    // dot is its first character is all stem.
    std::string folder = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    std::string result = folder + stem + suffix + "." + extension;
    if (result.size() + 1 > size)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "File name too long: %s", path);
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Source documents and kept pages

int ipDocAddSourceDoc(IPDoc* doc, IPDoc* source)
{
    if (!doc || !source)
        return 0;
    auto* node = olkChainNew<IPSourceDoc>(doc->arena);
    if (!node)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // From here the list owns the source. On the failure above it still belongs to the caller,
    // which has to free it. The newest source goes to the head, so a search meets it before an
    // older one with the same path.
    node->doc = source;
    node->next = doc->sourceDocs;
    doc->sourceDocs = node;
    return 0;
}

// Paths are compared byte for byte, so two spellings of one file count as two sources. The
// returned document stays the property of the list.
IPDoc* ipDocFindSourceDoc(IPDoc* doc, const char* path)
{
    if (!doc || !path)
        return nullptr;
    for (IPSourceDoc* n = doc->sourceDocs; n; n = n->next)
        if (n->doc && n->doc->path && std::strcmp(n->doc->path, path) == 0)
            return n->doc;
    return nullptr;
}

// With fresh set the search is skipped and the file is opened again. The older copy stays in the
// list, since pages may still depend on it, but later searches find the new one. The caller must
// not free the result.
IPDoc* ipDocOpenSourceDoc(IPDoc* doc, const char* path, int fresh)
{
    if (!doc || !path)
        return nullptr;
    IPDoc* source = fresh ? nullptr : ipDocFindSourceDoc(doc, path);
    if (source)
        return source;
    source = ipDocCreate(path);
    if (!source)
        return nullptr;
    if (ipDocAddSourceDoc(doc, source)) {
        ipDocFree(source);
        return nullptr;
    }
    return source;
}

void ipDocFreeSourceDocs(IPDoc* doc)
{
    if (!doc)
        return;
    for (IPSourceDoc* n = doc->sourceDocs; n; n = n->next) {
        IPDoc* source = n->doc;
        // The link is cut before the free, so a search of the list while the source is being torn
        // down passes this node over. The nodes themselves come from the document's arena and are
        // not freed one by one.
        n->doc = nullptr;
        ipDocFree(source);
    }
    doc->sourceDocs = nullptr;
}

int ipDocKeepPage(IPDoc* doc, IPPage* page)
{
    if (!doc || !page)
        return 0;
    auto* node = olkChainNew<IPKeptPage>(doc->arena);
    if (!node)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // On success the list takes over the page record. On failure the caller keeps it, and
    // ipDocDeletePages then frees it at once.
    node->page = page;
    node->next = doc->keptPages;
    doc->keptPages = node;
    return 0;
}

void ipDocReleaseKeptPages(IPDoc* doc)
{
    if (!doc)
        return;
    for (IPKeptPage* n = doc->keptPages; n; n = n->next) {
        IPPage* page = n->page;
        n->page = nullptr;
        if (!page)
            continue;
        if (page->galleys)
            ipPageFreeGalleys(page);
        // Out of the slots already: nothing else holds it.
        page->pageIndex = -1;
        ipPageClearEdited(page);
        // ipDocDeletePages stored the page with one use. That use is taken back here, just before
        // the record is freed.
        page->useCount = 0;
        ipPageRecordFree(page);
    }
    doc->keptPages = nullptr;
}

void ipDocResetLineBuffer(IPDoc* doc)
{
    if (!doc)
        return;
    // The new buffer is made before the old one goes, so when memory is short the slot keeps a
    // valid buffer instead of a freed one.
    if (OLKBuffer* fresh = olkBufferCreate()) {
        olkBufferFree(doc->lists[2]);
        doc->lists[2] = fresh;
    }
}

// ---------------------------------------------------------------------------
// Auto-save

int ipDocAutoSavePath(char* out, size_t size, const char* path)
{
    return suffixedPath(out, size, path, "(autosave)");
}

int ipDocRecoveredPath(char* out, size_t size, const char* path)
{
    return suffixedPath(out, size, path, "(recovered)");
}

// Answers 1 only when the auto-save exists, both times can be read and the auto-save is strictly
// later. Equal times count as not newer. Errors are cleared because a missing file is an ordinary
// answer here.
int ipDocAutoSaveIsNewer(const char* path)
{
    char autoSave[PATH_MAX];
    if (ipDocAutoSavePath(autoSave, sizeof autoSave, path)) {
        olkClearError();
        return 0;
    }
    int64_t saved = 0, document = 0;
    int newer = olkFileExists(autoSave) && olkFileModTime(autoSave, &saved) == 0
        && olkFileModTime(path, &document) == 0 && document < saved;
    olkClearError();
    return newer ? 1 : 0;
}

int ipDocWriteAutoSave(IPDoc* doc, const char* path, int serialiseOption, void* progress)
{
    (void)progress;
    if (!doc)
        return 0;
    char autoSave[PATH_MAX];
    // Without a path the document's own is used. This runs before any state is changed, so an
    // unusable name can return directly with nothing to put back.
    if (int rc = ipDocAutoSavePath(autoSave, sizeof autoSave, path ? path : doc->path))
        return rc;
    // The save may change the encryption set-up and the add-info level: both
    // are given back, so that the document saves later as it would have.
    IPSecurity settings = doc->saveSecurity;
    IPDict* encrypt = nullptr;
    IPDict* encryptCopy = nullptr;
    if (uint32_t ref = ipXRefGetEncrypt(doc)) {
        IPObj* value = ipDocResolveRef(doc, ref);
        if (value && value->type == IPOBJ_DICT) {
            encrypt = value->v.dict;
            encryptCopy = ipDictCopy(encrypt);
        }
        olkClearError();
    }
    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(1);
    // An unattended save: edited pages stay edited for the real save.
    int modified = doc->modified;
    int rc = ipDocSerialise(autoSave, doc, 0, 1, 0, serialiseOption, nullptr, 0);
    // The clean-up below may set or clear errors itself. The outcome of the save is held aside and
    // put back last, so the caller sees why the save failed.
    OLKErrorState failure;
    olkErrorSave(&failure);
    ipSetAddQuarnInfo(addInfo);
    // The settings the save worked with are moved to a local copy, so they can be wiped once the
    // document has its earlier ones again.
    IPSecurity used = doc->saveSecurity;
    doc->saveSecurity = settings;
    ipSecurityWipe(&used);
    if (encrypt && encryptCopy) {
        // The entries are put back into the same dictionary object, so pointers to it and its
        // object reference stay valid.
        ipDictClear(encrypt);
        ipDictCopyEntries(encrypt, encryptCopy);
    }
    doc->modified = static_cast<uint16_t>(modified);
    olkErrorRestore(&failure);
    return rc;
}

IPDoc* ipDocRecoverAutoSave(const char* path)
{
    char autoSave[PATH_MAX], recovered[PATH_MAX];
    // Both names are worked out before a file is touched. The returned document is open on the
    // "(recovered)" copy, not on the path given.
    if (ipDocAutoSavePath(autoSave, sizeof autoSave, path) || ipDocRecoveredPath(recovered, sizeof recovered, path))
        return nullptr;
    if (olkCopyFile(autoSave, recovered, nullptr))
        return nullptr;
    IPDoc* doc = ipDocCreate(recovered);
    if (!doc) {
        // The auto-saved copy stays the only copy of the user's work.
        OLKErrorState failure;
        olkErrorSave(&failure);
        olkUnlink(recovered);
        olkErrorRestore(&failure);
        return nullptr;
    }
    // Only now that the recovered copy is complete and open does the
    // auto-saved one go.
    olkUnlink(autoSave);
    // The recovered copy keeps the file's encryption: a user who protected
    // the document gets it protected at the next save.
    ipDocSetModified(doc);
    return doc;
}

// A missing auto-save counts as success, so this can be called after a save without checking
// first.
int ipDocDeleteAutoSave(const char* path)
{
    char autoSave[PATH_MAX];
    if (int rc = ipDocAutoSavePath(autoSave, sizeof autoSave, path))
        return rc;
    if (!olkFileExists(autoSave))
        return 0;
    if (olkUnlink(autoSave) != 0)
        return OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s'", autoSave);
    OLK_LOG("Removed autosave '%s'", autoSave);
    return 0;
}

// ---------------------------------------------------------------------------
// The comparison document

int ipDocOpenCompareDoc(IPDoc* doc, const char* path, int keep)
{
    if (!doc || !path)
        return 0;
    // A file that is not to be kept is registered as a temporary file of the document before it is
    // opened. If that fails, the current comparison is untouched.
    if (!keep)
        if (int rc = ipDocAddTempFile(doc, path))
            return rc;
    IPDoc* other = ipDocCreate(path);
    if (!other)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    char* copy = olkStrdup(path);
    if (!copy) {
        ipDocFree(other);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // The new document is open and the path copied before the old comparison is closed, so a
    // failure above leaves the old one in place. Copying first also allows the path to be the
    // stored comparePath, which is freed next.
    ipDocCloseCompareDoc(doc);
    std::free(doc->comparePath);
    doc->comparePath = copy;
    doc->compareDoc = other;
    doc->compareKeep = keep;
    // One page is added however large the difference is: with 5 pages here and 3 there, the other
    // document ends up with 4. Errors in this part are cleared, since the comparison works without
    // the blank page.
    if (doc->pageCount > other->pageCount && doc->pageCount > 0) {
        // A blank first page the size of this document's first CropBox.
        OLKRect crop = {792, 0, 0, 612};
        if (IPPage* first = ipDocLoadPage(doc, 0)) {
            crop = first->cropBox;
            ipPageRelease(first);
        }
        olkClearError();
        rectNormalise(&crop);
        if (ipDocInsertBlankPage(other, 0, 1, -1, crop.right - crop.left, crop.top - crop.bottom) == 0)
            if (IPPage* blank = ipDocLoadPage(other, 0))
                ipPageAddUse(blank); // pinned; the load's use is the second
        olkClearError();
    }
    return 0;
}

int ipDocReopenCompareDoc(IPDoc* doc)
{
    if (!doc || !doc->comparePath)
        return 0;
    // The path is copied because opening frees doc->comparePath. The keep flag is read now because
    // closing resets it to 0, and it is put back only after a successful open.
    std::string path(doc->comparePath);
    int keep = doc->compareKeep;
    ipDocCloseCompareDoc(doc);
    // The file is a temporary file of the document already.
    int rc = ipDocOpenCompareDoc(doc, path.c_str(), 1);
    if (!rc)
        doc->compareKeep = keep;
    return rc;
}

// comparePath is left in place on purpose: ipDocReopenCompareDoc needs it after the document has
// been closed.
void ipDocCloseCompareDoc(IPDoc* doc)
{
    if (!doc || !doc->compareDoc)
        return;
    ipDocFree(doc->compareDoc);
    doc->compareDoc = nullptr;
    doc->compareKeep = 0;
}

int ipDocHasCompareDoc(const IPDoc* doc)
{
    return doc && doc->compareDoc ? 1 : 0;
}

IPDoc* ipDocGetCompareDoc(const IPDoc* doc)
{
    return doc ? doc->compareDoc : nullptr;
}

int ipDocGetCompareKeep(const IPDoc* doc)
{
    return doc ? doc->compareKeep : 0;
}

const char* ipDocGetComparePath(const IPDoc* doc)
{
    return doc && doc->comparePath && *doc->comparePath ? doc->comparePath : nullptr;
}
