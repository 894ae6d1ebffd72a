// The in-memory PDF document: creation and opening from a file, the header
// check, release, the modified flag and the page count.
#include "ipdoc.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipcolourarray.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoccollection.h"
#include "ipdocprivate.h"
#include "ipdocstyles.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipfunction.h"
#include "ipimage.h"
#include "iplayers.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "iprespage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptag.h"
#include "ipxref.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

IPActiveFileNameSource g_activeFileName = nullptr;

// Writes the path into the thread's last-file record (only for PDF paths); a
// record that cannot be written is left alone.
void writeLastFileRecord(const char* path)
{
    const char* record = ipGetGlobal() ? ipGetLastFileRecord() : nullptr;
    if (!record || !*record || !path || !olkStrcasestr(path, ".pdf"))
        return;
    if (FILE* file = olkFopen(record, "w")) {
        std::fprintf(file, "%s", path);
        olkFclose(file);
    }
}

// The record's own pieces: what a document holds on the heap.
void releaseRecord(IPDoc* doc)
{
    // Loaded pages first: they point into the document's objects.
    ipDocFreePages(doc);
    ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
    doc->fontChain = nullptr;
    ipFontListFree(doc->fontLists[0], doc->fontListCounts[0]);
    ipFontListFree(doc->fontLists[1], doc->fontListCounts[1]);
    doc->fontLists[0] = doc->fontLists[1] = nullptr;
    ipDocFreeColourArray(doc);
    for (int i = 0; doc->collectionEntries && i < doc->collectionEntryCount; i++) {
        IPCollectionEntry& entry = doc->collectionEntries[i];
        if (entry.child) {
            entry.child->parentCollection = nullptr;
            ipDocFree(entry.child);
        }
        std::free(entry.docPath);
        std::free(entry.extractedPath);
    }
    std::free(doc->collectionEntries);
    doc->collectionEntries = nullptr;
    doc->collectionEntryCount = 0;
    if (doc->compareDoc) {
        ipDocFree(doc->compareDoc);
        doc->compareDoc = nullptr;
    }
    ipDocFreeStructTree(doc->structTree);
    doc->structTree = nullptr;
    if (doc->objects) {
        ipDocFreeLockList(doc->objects->locks);
        doc->objects->locks = nullptr;
    }
    ipObjArrayFree(doc);
    ipXRefFree(doc);
    ipSelectFree(doc->selection);
    doc->selection = nullptr;
    for (OLKBuffer*& list : doc->lists) {
        olkBufferFree(list);
        list = nullptr;
    }
    ipDocFreeFunctionContext(doc);
    ipDocFreeImageSamples(doc);
    ipParseContextFree(doc->parseContext);
    doc->parseContext = nullptr;
    ipDocDeleteTempFiles(doc);
    olkChainFree(doc->arena);
    doc->arena = nullptr;
    std::free(doc->path);
    std::free(doc->comparePath);
    doc->path = doc->comparePath = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and opening

IPDoc* ipDocCreateEmpty()
{
    auto* doc = static_cast<IPDoc*>(olkcalloc(sizeof(IPDoc), "IPDoc"));
    if (!doc)
        return nullptr;
    olkRandomLetters(doc->docId, sizeof doc->docId);
    ipSecurityInit(&doc->security);
    ipSecurityInit(&doc->saveSecurity);
    doc->arena = olkChainCreate(0xC000);
    if (doc->arena)
        doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
    if (doc->parseContext)
        doc->objects = ipObjArrayCreate();
    if (doc->objects)
        doc->xref = ipXRefCreate(doc);
    if (!doc->xref) {
        ipDocFree(doc);
        return nullptr;
    }
    return doc;
}

IPDoc* ipDocCreate(const char* path)
{
    auto* doc = static_cast<IPDoc*>(olkcalloc(sizeof(IPDoc), "IPDoc"));
    if (!doc)
        return nullptr;
    olkRandomLetters(doc->docId, sizeof doc->docId);
    doc->arena = olkChainCreate(0x10000);
    if (doc->arena)
        doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
    if (!doc->parseContext) {
        ipDocFree(doc);
        return nullptr;
    }
    ipParseContextResetStacks(doc->parseContext);
    if (!ipDocOpen(doc, path)) {
        // The failing step's error is what the caller sees, whatever the release records.
        OLKErrorState failure;
        olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        olkErrorSave(&failure);
        ipDocFree(doc);
        olkErrorRestore(&failure);
        return nullptr;
    }
    return doc;
}

int ipDocCheckHeader(IPDoc* doc)
{
    IPFeed* feed = doc && doc->fileStream ? ipStreamGetFeed(doc->fileStream) : nullptr;
    if (feed && ipFeedSeek(feed, 0, SEEK_SET) == 0) {
        char line[512];
        for (int lines = 0; lines < 50;) {
            int64_t start = ipFeedTell(feed);
            int used = 0;
            int c = 0;
            // One line as the file holds it (ended by LF, CR or NUL; at most
            // 511 bytes); empty lines do not count.
            while (used < 511 && (c = ipFeedGetc(feed)) >= 0 && c != '\n' && c != '\r' && c != 0)
                line[used++] = static_cast<char>(c);
            if (used == 0) {
                if (c < 0)
                    break;
                continue;
            }
            lines++;
            const char* at = nullptr;
            for (int i = 0; i + 5 <= used && !at; i++)
                if (std::memcmp(line + i, "%PDF-", 5) == 0)
                    at = line + i;
            if (at) {
                doc->headerOffset = start + (at - line);
                // The version in the C locale, whatever locale the program runs in.
                float version = 0.0f;
                std::from_chars(at + 5, line + used, version);
                doc->version = version;
                return 1;
            }
        }
    }
    OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Not a PDF document - '%s'", doc && doc->path ? doc->path : "");
    return 0;
}

IPDoc* ipDocOpen(IPDoc* doc, const char* path)
{
    if (!doc)
        return nullptr;
    writeLastFileRecord(path);
    ipSecurityInit(&doc->security);
    ipSecurityInit(&doc->saveSecurity);
    if (!path)
        path = getActivePdfFileName();
    if (!path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name");
        return nullptr;
    }
    // The whole path, however long: a cut one would name another file.
    char* copy = olkStrdup(path);
    if (!copy)
        return nullptr;
    std::free(doc->path);
    doc->path = copy;
    IPFeed* feed = ipFeedCreate(IPFEED_FILE, doc->path, 0, -1);
    if (!feed)
        return nullptr;
    if (ipFeedReset(feed)) {
        ipFeedClose(feed);
        return nullptr;
    }
    doc->fileStream = ipStreamCreate(doc, doc->arena);
    if (!doc->fileStream) {
        ipFeedClose(feed);
        return nullptr;
    }
    ipStreamSetFeed(doc->fileStream, feed);
    doc->objects = ipObjArrayCreate();
    if (!doc->objects || !ipDocCheckHeader(doc))
        return nullptr;

    // Cross-reference and trailer (an encrypted file meets the security handler here).
    if (!ipXRefCreate(doc) || ipXRefLoad(doc))
        return nullptr;

    // The catalogue, with one rebuild of the cross-reference when it cannot be read.
    uint32_t root = ipXRefGetRoot(doc);
    IPObj* catalog = ipDocResolveRef(doc, root);
    if (!catalog && !doc->repaired) {
        if (ipXRefRepair(doc))
            return nullptr;
        root = ipXRefGetRoot(doc);
        catalog = ipDocResolveRef(doc, root);
    }
    if (!catalog) {
        if (!olkGetError())
            OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Error finding object [%d %d]", ipRefNumber(root), ipRefGeneration(root));
        return nullptr;
    }
    if (catalog->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Catalogue ");
        return nullptr;
    }
    doc->catalog = catalog->v.dict;

    // Pages. A document whose page tree is missing altogether opens without
    // pages, as other readers show it.
    if (int rc = ipDocLoadPageTree(doc)) {
        if (rc != OLK_E_NO_SUCH_OBJECT)
            return nullptr;
        doc->pageCount = 0;
        olkClearError();
    }
    doc->pages = static_cast<IPPage**>(
        olkChainAllocr(doc->arena, sizeof(IPPage*) * static_cast<size_t>(doc->pageCount > 0 ? doc->pageCount : 1)));
    if (!doc->pages)
        return nullptr;
    std::memset(doc->pages, 0, sizeof(IPPage*) * static_cast<size_t>(doc->pageCount > 0 ? doc->pageCount : 1));
    if (ipDocLoadStructTree(doc))
        return nullptr;

    // The document-level parts that do not end the open when they fail.
    if (IPDict* top = ipDictCreate(doc))
        ipParseContextDictPush(doc->parseContext, top);
    doc->editFont = ipDocCreateEditControlFont(doc);
    ipDocSetStructureValid(doc, ipDocComputeStructureValid(doc));
    ipDocLoadNamedStyles(doc);
    if (!doc->namedStyles)
        doc->namedStyles = ipDictCreate(doc);
    doc->cmapCache = ipDictCreate(doc);
    doc->selection = ipSelectCreate(doc);
    doc->changeNumber = static_cast<uint16_t>(ipDocGetChangeNumber(doc));
    doc->freeType = ipGetFreeType();
    doc->lists[0] = olkBufferCreate();
    doc->lists[1] = olkBufferCreate();
    if (!doc->lists[0] || !doc->lists[1])
        return nullptr;
    int resourceCount = 0, resourceError = 0;
    ipDocGetResourcePages(doc, &resourceCount, &resourceError);
    ipDocBuildDefaultTabs(doc);
    doc->serial = ipGetDocCounter();
    ipSetDocCounter(doc->serial + 1);
    doc->lists[2] = olkBufferCreate();
    ipDocLoadGuideSettings(doc);
    ipDocApplyOCDefaults(doc);
    if (IPDict* own = ipDocLookupPrivateDict(doc)) {
        IPObj* maxGID = ipDictGetQuietStr(own, "MaxGID", IPOBJ_INT);
        if (maxGID)
            doc->nextGlyphRunId = doc->maxGIDLoaded = maxGID->v.i;
    }
    ipDocLoadCollection(doc);
    olkClearError();
    return doc;
}

int ipDocTryOpen(const char* path)
{
    IPDoc* doc = ipDocCreate(path);
    if (!doc)
        return 0;
    ipDocFree(doc);
    return 1;
}

void ipDocSetActiveFileNameSource(IPActiveFileNameSource source)
{
    g_activeFileName = source;
}

const char* getActivePdfFileName()
{
    return g_activeFileName ? g_activeFileName() : nullptr;
}

// ---------------------------------------------------------------------------
// Release

void ipDocFree(IPDoc* doc)
{
    if (!doc)
        return;
    // Freeing any member of a portfolio frees the whole family from the top.
    for (int guard = 0; doc->parentCollection && guard < 1000; guard++)
        doc = doc->parentCollection;
    if (doc->fileStream)
        ipStreamCloseFeed(doc->fileStream);
    std::free(doc->extraPages);
    doc->extraPages = nullptr;
    releaseRecord(doc);
    // Passwords and keys do not outlive the document.
    ipDecryptRelease(doc);
    explicit_bzero(doc, sizeof *doc);
    std::free(doc);
}

// ---------------------------------------------------------------------------
// Page count

IPObj* ipDocFindPagesNode(IPDoc* doc)
{
    if (!doc || !doc->xref || !doc->catalog)
        return nullptr;
    for (int i = 1; i < ipXRefGetCount(doc); i++) {
        uint32_t ref = ipXRefGetRef(doc, i);
        IPObj* o = ref ? ipDocResolveRef(doc, ref) : nullptr;
        if (!o || o->type != IPOBJ_DICT)
            continue;
        IPObj* type = ipDictGetQuietStr(o->v.dict, "Type", IPOBJ_NAME);
        if (!type || std::strcmp(type->v.name->text, "Pages") != 0)
            continue;
        IPObj value;
        ipObjSetRef(ref, &value);
        if (ipDictPut(doc->catalog, ipNameIntern("Pages"), &value))
            return nullptr;
        olkClearError();
        return o;
    }
    olkClearError();
    return nullptr;
}

namespace {

// The catalogue's Pages node; one stored as an array of keys and values becomes
// a dictionary in its place.
IPObj* pagesNode(IPDoc* doc)
{
    IPDictEntry* e = ipDictFindEntry(doc->catalog, ipNameIntern("Pages"));
    if (!e)
        return nullptr;
    IPObj* value = e->value.type == IPOBJ_REF ? ipDocResolveRef(doc, e->value.v.ref) : &e->value;
    if (value && value->type == IPOBJ_ARRAY && e->value.type == IPOBJ_REF) {
        IPDict* dict = ipDictFromArray(doc, value->v.array);
        IPObj stored;
        if (!dict || ipObjArrayStore(doc, ipRefNumber(e->value.v.ref), ipRefGeneration(e->value.v.ref),
                ipObjSetDict(dict, &stored)))
            return nullptr;
        value = ipDocResolveRef(doc, e->value.v.ref);
    }
    return value && value->type == IPOBJ_DICT ? value : nullptr;
}

} // namespace

int ipDocGetPageCount(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return -1;
    IPObj* pages = pagesNode(doc);
    if (!pages)
        pages = ipDocFindPagesNode(doc);
    if (!pages)
        return -1;
    IPObj* count = ipDictGetQuietStr(pages->v.dict, "Count", -1);
    if (!count || (count->type != IPOBJ_INT && count->type != IPOBJ_REAL))
        return -1;
    int n = ipNumberToInt(count);
    return n >= 0 ? n : -1;
}

uint32_t ipDocGetPageRef(IPDoc* doc, int index)
{
    if (!doc || !doc->pageRefs || index < 0 || index >= doc->pageCount)
        return 0;
    return doc->pageRefs[index];
}
