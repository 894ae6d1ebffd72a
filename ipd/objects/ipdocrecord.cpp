// The document record's flags and plain accessors, and a page's edited flag.
// Every layer of the library reads them, so they sit at the bottom with the
// object table; opening, loading pages and freeing the records belong to the
// document layer above.
#include "ipdoc.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipselect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The document's temporary files: heap copies of their paths.
struct TempFiles {
    // Heap array of strdup'ed strings, both owned by this record. Only the first count slots are
    // live, and their order changes when an entry is taken out.
    char** paths;
    int count;
    int capacity;
};

} // namespace

// ---------------------------------------------------------------------------
// Temporary files

int ipDocWriteTempFile(IPDoc* doc, const void* data, size_t length, char* path, size_t size)
{
    // A null data pointer is accepted when length is 0, which produces an empty file.
    if (!doc || !path || size < 512 || (length && !data))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipDocWriteTempFile");
    if (int rc = olkTempFileName(path, size))
        return rc;
    // The path is recorded before the file is opened, so a failed open or a partial write still
    // leaves it listed for ipDocDeleteTempFiles to unlink.
    if (int rc = ipDocAddTempFile(doc, path))
        return rc;
    FILE* out = olkFopen(path, "wb");
    if (!out)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    bool ok = length == 0 || std::fwrite(data, 1, length, out) == length;
    // olkFclose stands on the left of && so that the stream is closed even after a short write. A
    // failed close counts as a failed write, since buffered data may only reach the disk then.
    ok = olkFclose(out) == 0 && ok;
    if (!ok)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", path);
    return 0;
}

int ipDocAddTempFile(IPDoc* doc, const char* path)
{
    if (!doc || !path || !*path)
        return 0;
    // Keeping paths unique lets the delete and remove functions stop at their first match.
    if (ipDocIsTempFile(doc, path))
        return 0;
    auto* files = static_cast<TempFiles*>(doc->tempFiles);
    if (!files) {
        files = static_cast<TempFiles*>(olkcalloc(sizeof(TempFiles), "ipDocAddTempFile"));
        if (!files)
            return olkGetError();
        // Attached before the array exists: if the allocation below fails, the document keeps a
        // valid empty list that the next call reuses.
        doc->tempFiles = files;
    }
    if (files->count == files->capacity) {
        // Capacity runs 8, 16, 32: the ninth path finds count 8 equal to capacity 8 and grows the
        // array to 16.
        int capacity = files->capacity ? files->capacity * 2 : 8;
        // The result goes into a separate pointer because a failed realloc leaves the old array
        // allocated, and files->paths must still own it.
        auto** grown = static_cast<char**>(std::realloc(files->paths, sizeof(char*) * static_cast<size_t>(capacity)));
        if (!grown)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipDocAddTempFile");
        files->paths = grown;
        files->capacity = capacity;
    }
    char* copy = strdup(path);
    if (!copy)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipDocAddTempFile");
    files->paths[files->count++] = copy;
    return 0;
}

// Paths are compared byte for byte, so two spellings of the same file count as different entries.
int ipDocIsTempFile(const IPDoc* doc, const char* path)
{
    auto* files = doc ? static_cast<const TempFiles*>(doc->tempFiles) : nullptr;
    if (!files || !path)
        return 0;
    for (int i = 0; i < files->count; i++)
        if (std::strcmp(files->paths[i], path) == 0)
            return 1;
    return 0;
}

// Unlinks a file only if its path is listed. The result 1 means that the entry was found and
// dropped; the outcome of unlink is not reported.
int ipDocDeleteTempFile(IPDoc* doc, const char* path)
{
    auto* files = doc ? static_cast<TempFiles*>(doc->tempFiles) : nullptr;
    if (!files || !path)
        return 0;
    for (int i = 0; i < files->count; i++) {
        if (std::strcmp(files->paths[i], path) != 0)
            continue;
        unlink(files->paths[i]);
        std::free(files->paths[i]);
        // The last entry fills the gap: removing index 0 of three moves index 2 there and leaves
        // count at 2.
        files->paths[i] = files->paths[--files->count];
        return 1;
    }
    return 0;
}

// Forgets the path but leaves the file on disk, so it outlives ipDocDeleteTempFiles.
int ipDocRemoveTempFile(IPDoc* doc, const char* path)
{
    auto* files = doc ? static_cast<TempFiles*>(doc->tempFiles) : nullptr;
    if (!files || !path)
        return 0;
    for (int i = 0; i < files->count; i++) {
        if (std::strcmp(files->paths[i], path) != 0)
            continue;
        std::free(files->paths[i]);
        files->paths[i] = files->paths[--files->count];
        return 1;
    }
    return 0;
}

void ipDocDeleteTempFiles(IPDoc* doc)
{
    auto* files = doc ? static_cast<TempFiles*>(doc->tempFiles) : nullptr;
    if (!files)
        return;
    for (int i = 0; i < files->count; i++) {
        unlink(files->paths[i]);
        std::free(files->paths[i]);
    }
    std::free(files->paths);
    std::free(files);
    // Makes a second call a no-op and lets ipDocAddTempFile start a new list.
    doc->tempFiles = nullptr;
}

// ---------------------------------------------------------------------------
// Modified flag

void ipDocSetModified(IPDoc* doc)
{
    if (!doc || doc->modificationSuspended)
        return;
    doc->modified = 1;
    // Counts every call, even when modified was already 1.
    if (doc->selection)
        doc->selection->changeCount++;
}

int ipDocIsModified(const IPDoc* doc)
{
    return doc ? doc->modified : 0;
}

// Stores a plain value, not a depth: nested suspensions end at the first call with 0.
void ipDocSetModifiedSuspended(IPDoc* doc, int value)
{
    if (doc)
        doc->modificationSuspended = value;
}

int ipDocIsModifiedSuspended(const IPDoc* doc)
{
    return doc ? doc->modificationSuspended : 0;
}

void ipDocClearModified(IPDoc* doc)
{
    if (doc)
        doc->modified = 0;
}

// ---------------------------------------------------------------------------
// Accessors

const char* ipDocGetPath(const IPDoc* doc)
{
    if (!doc)
        return nullptr;
    return doc->path ? doc->path : "";
}

float ipDocGetVersion(const IPDoc* doc)
{
    return doc ? doc->version : 0.0f;
}

IPDict* ipDocGetCatalog(const IPDoc* doc)
{
    return doc ? doc->catalog : nullptr;
}

int ipDocHasOptionalContent(IPDoc* doc)
{
    IPDict* properties = doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "OCProperties") : nullptr;
    IPArray* groups = properties ? ipDictGetQuietArray(properties, "OCGs") : nullptr;
    // An OCGs array that is present but empty counts as no optional content.
    return groups && groups->count > 0 ? 1 : 0;
}

int32_t ipDocGetPermissions(const IPDoc* doc)
{
    return doc ? doc->saveSecurity.P : 0;
}

IPSelect* ipDocGetSelection(const IPDoc* doc)
{
    return doc ? doc->selection : nullptr;
}

IPStructTree* ipDocGetStructTree(const IPDoc* doc)
{
    return doc ? doc->structTree : nullptr;
}

int ipDocIsRepaired(const IPDoc* doc)
{
    return doc ? doc->repaired : 0;
}

OLKChain* ipDocGetArena(const IPDoc* doc)
{
    return doc ? doc->arena : nullptr;
}

IPParseContext* ipDocGetParseContext(const IPDoc* doc)
{
    return doc ? doc->parseContext : nullptr;
}

void ipDocResetParseContext(IPDoc* doc)
{
    if (doc)
        ipParseContextResetStacks(doc->parseContext);
}

// ---------------------------------------------------------------------------
// Edited pages

void ipPageSetEdited(IPPage* page)
{
    // A page without a document is still counted, as ipDocSetModified accepts null.
    if (!page || (page->doc && page->doc->modificationSuspended))
        return;
    page->editCount++;
    ipDocSetModified(page->doc);
}

// Returns the number of edits, so test it against zero rather than 1.
int ipPageIsEdited(const IPPage* page)
{
    return page ? page->editCount : 0;
}

// The document's own modified flag stays set.
void ipPageClearEdited(IPPage* page)
{
    if (page)
        page->editCount = 0;
}
