// The in-memory PDF document: creation and opening from a file, the header
// check, release, the modified flag and the page count.
#include "ipdoc.h"
#include "ipinteractiveform.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdiscfont.h"
#include "ipdoccollection.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "ipdocpages.h"
#include "ipdocprivate.h"
#include "ipdocstyles.h"
#include "iptltab.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfstream.h"
#include "ipfunction.h"
#include "ipimage.h"
#include "iplayers.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "iprespage.h"
#include "ipopenaction.h"
#include "ipselect.h"
#include "ipselectcopy.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "iptag.h"
#include "iptlgalleydict.h"
#include "ipunifont.h"
#include "ipxref.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
    ipDocReleaseKeptPages(doc);
    ipDocFreeResourcePages(doc);
    ipDocFreePages(doc);
    ipDocFreeAppearanceFonts(doc);
    ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
    doc->fontChain = nullptr;
    // The marker font is in no chain; its tables are the document's all the same.
    if (doc->markerFont && !doc->markerFont->next)
        ipDocFreeFonts(doc, doc->markerFont);
    doc->markerFont = nullptr;
    std::free(doc->pages);
    std::free(doc->pageRefs);
    doc->pages = nullptr;
    doc->pageRefs = nullptr;
    doc->pageCount = doc->pageCapacity = 0;
    ipFontListFree(doc->docFontList, doc->docFontCount);
    ipFontListFree(doc->installedFontList, doc->installedFontCount);
    doc->docFontList = doc->installedFontList = nullptr;
    doc->docFontCount = doc->installedFontCount = 0;
    std::free(doc->incompletePages);
    doc->incompletePages = nullptr;
    std::free(doc->contentStore);
    doc->contentStore = nullptr;
    ipFreeBuiltInFonts(doc);
    ipFreeUniFont(doc);
    std::free(doc->largeFallbackPath);
    std::free(doc->largeFallbackName);
    doc->largeFallbackPath = doc->largeFallbackName = nullptr;
    doc->largeFallback = nullptr;
    olkBufferFree(doc->renameLog);
    doc->renameLog = nullptr;
    doc->renameCount = 0;
    for (int32_t i = 0; i < doc->nestedStoreCount; i++)
        std::free(doc->nestedStores[i].path);
    std::free(doc->nestedStores);
    doc->nestedStores = nullptr;
    doc->nestedStoreCount = 0;
    ipDocFreeFontNames(doc);
    ipDocFreeColourArray(doc);
    ipDocFreeOpenAction(doc);
    ipDocFreeCollection(doc);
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
    // The sources after the objects: copies of their streams read from them.
    ipDocFreeSourceDocs(doc);
    ipDocEndExtraction(doc);
    if (doc->selection) {
        ipVisChainFree(doc->selection->clipboard);
        doc->selection->clipboard = nullptr;
    }
    ipSelectFree(doc->selection);
    doc->selection = nullptr;
    for (OLKBuffer*& list : doc->lists) {
        olkBufferFree(list);
        list = nullptr;
    }
    ipDocFreeFunctionContext(doc);
    ipDocFreeColourProfiles(doc);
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

// The document-level parts an open document has besides its objects.
int setUpWorkingState(IPDoc* doc)
{
    doc->cmapCache = ipDictCreate(doc);
    doc->selection = ipSelectCreate(doc);
    doc->freeType = ipGetFreeType();
    for (OLKBuffer*& list : doc->lists)
        if (!list && !(list = olkBufferCreate()))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    doc->serial = ipGetDocCounter();
    ipSetDocCounter(doc->serial + 1);
    return doc->selection ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

// The catalogue, an empty page tree and an Info dictionary of a new document.
int makeSkeleton(IPDoc* doc)
{
    IPObj v;
    IPDict* catalog = ipDictCreateIndirect(doc);
    IPDict* pages = catalog ? ipDictCreateIndirect(doc) : nullptr;
    IPArray* kids = pages ? ipArrayCreate(doc, 0) : nullptr;
    IPDict* info = kids ? ipDictCreateIndirect(doc) : nullptr;
    if (!info)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPName* type = ipNameIntern("Type");
    int rc = ipDictPut(pages, type, ipObjSetName("Pages", &v));
    if (!rc)
        rc = ipDictPut(pages, ipNameIntern("Kids"), ipObjSetArray(kids, &v));
    if (!rc)
        rc = ipDictPut(pages, ipNameIntern("Count"), ipObjSetInt(0, &v));
    if (!rc)
        rc = ipDictPut(catalog, type, ipObjSetName("Catalog", &v));
    if (!rc)
        rc = ipDictPut(catalog, ipNameIntern("Pages"), ipObjSetRef(ipDictGetObjRef(pages), &v));
    const char* producer = ipGStr("Quarn");
    IPString* text = rc ? nullptr : ipStringCreate(doc->arena, producer, static_cast<int>(std::strlen(producer)));
    if (!rc && !text)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!rc)
        rc = ipDictPut(info, ipNameIntern("Producer"), ipObjSetString(text, &v));
    if (!rc) {
        // The local time as a PDF date.
        char date[32];
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        std::strftime(date, sizeof date, "D:%Y%m%d%H%M%S", &local);
        IPString* when = ipStringCreate(doc->arena, date, static_cast<int>(std::strlen(date)));
        rc = when ? ipDictPut(info, ipNameIntern("CreationDate"), ipObjSetString(when, &v)) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (rc)
        return rc;
    doc->catalog = catalog;
    ipXRefSetRootInfo(doc, ipDictGetObjRef(catalog), ipDictGetObjRef(info));
    return 0;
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
    doc->version = 1.4f;
    doc->arena = olkChainCreate(0xC000);
    if (doc->arena)
        doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
    if (doc->parseContext)
        doc->objects = ipObjArrayCreate();
    if (doc->objects)
        doc->xref = ipXRefCreate(doc);
    if (!doc->xref || makeSkeleton(doc) || ipDocSetPageArrays(doc, nullptr, nullptr, 0, 100)
        || setUpWorkingState(doc)) {
        OLKErrorState failure;
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        olkErrorSave(&failure);
        ipDocFree(doc);
        olkErrorRestore(&failure);
        return nullptr;
    }
    doc->namedStyles = ipDictCreate(doc);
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
    if (ipDocSetPageArrays(doc, doc->pageRefs, nullptr, doc->pageCount, doc->pageCapacity))
        return nullptr;
    if (ipDocLoadStructTree(doc))
        return nullptr;

    // The document-level parts that do not end the open when they fail.
    if (IPDict* top = ipDictCreate(doc))
        ipParseContextDictPush(doc->parseContext, top);
    if (setUpWorkingState(doc))
        return nullptr;
    doc->editFont = ipDocCreateEditControlFont(doc);
    ipDocSetStructureValid(doc, ipDocStructureDatesMatch(doc));
    ipDocLoadNamedStyles(doc);
    if (!doc->namedStyles)
        doc->namedStyles = ipDictCreate(doc);
    doc->changeNumber = static_cast<uint16_t>(ipDocGetChangeNumber(doc));
    int resourceCount = 0, resourceError = 0;
    ipDocGetResourcePages(doc, &resourceCount, &resourceError);
    ipDocCreateDefaultTabs(doc);
    ipDocLoadGuideSettings(doc);
    ipDocApplyOCDefaults(doc);
    ipDocLoadPageMode(doc);
    if (IPDict* own = ipDocLookupPrivateDict(doc)) {
        IPObj* maxGID = ipDictGetQuietStr(own, "MaxGID", IPOBJ_INT);
        // Only a count a galley id can follow: a hostile one would overflow the next id.
        if (maxGID && maxGID->v.i >= 0 && maxGID->v.i <= IP_GALLEY_ID_MAX)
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
    // The auto-save file of the document goes with it.
    if (doc->path && *doc->path && ipDocDeleteAutoSave(doc->path))
        olkClearError();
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
    if (!doc)
        return -1;
    // The walked list is the count: a root that claims ten billion pages over
    // one must not send a loop over pages through ten billion failed loads.
    if (doc->pageRefs && doc->pageCount > 0)
        return doc->pageCount;
    int claimed = ipDocGetPageTreeCount(doc);
    if (!doc->pageRefs)
        return claimed;
    return claimed < 0 ? -1 : 0;
}

int ipDocGetPageTreeCount(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return -1;
    IPObj* pages = pagesNode(doc);
    // The first Pages node of the file stands in only for a catalogue's
    // missing one: a Root that is no catalogue at all has no page tree.
    IPObj* type = pages ? nullptr : ipDictGetQuietStr(doc->catalog, "Type", IPOBJ_NAME);
    if (!pages && type && std::strcmp(type->v.name->text, "Catalog") == 0)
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
