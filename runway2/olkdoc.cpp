// The document of the layout layer: creation around an IPDoc (opened here or
// handed in), the lazily made pages, the feature words and their preference
// reading, and the entry points whose work page analysis and output bring.
#include "runway2/olkdoc.h"
#include "runway2/markup.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/files/prefs.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipthread.h"
#include "runway2/annot.h"
#include "runway2/autobookmarks.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/links.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cstdlib>
#include <cstring>

namespace {

// Creates, serves and frees the object that ties a PDF library document to its layout pages. Both
// creation routes fill in a zeroed record and meet in completeOlkDoc, which sizes the per-page
// arrays and builds the shared statistics, buffers and annotation list. Pages are then made on
// first request and kept in a map by index; every successful fetch adds a use that the caller
// gives back. The ownership flag decides whether freeing the document also frees the PDF library's
// one. Output calls first put the document and style on the engine as its current ones, because
// the expansion works from that shared state.
const OLKFeatureName kDocFeatureNames[] = {
    {"De-hyphenation", OLK_FEATURE_DEHYPHENATION},
    {"Para Gaps", OLK_FEATURE_PARA_GAPS},
    {"Captions", OLK_FEATURE_CAPTIONS},
    {"Article Sorting", OLK_FEATURE_ARTICLE_SORTING},
    {"XY Sorting", OLK_FEATURE_XY_SORTING},
    {"Column Sorting", OLK_FEATURE_COLUMN_SORTING},
    {"No Sorting", OLK_FEATURE_NO_SORTING},
    {"Illustrations", OLK_FEATURE_ILLUSTRATIONS},
    {"Render Text", OLK_FEATURE_RENDER_TEXT},
    {"Remove Rendered Text", OLK_FEATURE_REMOVE_RENDERED_TEXT},
    {"SpanGalleys", OLK_FEATURE_SPAN_GALLEYS},
    {"Galley Gaps", OLK_FEATURE_GALLEY_GAPS},
    {"Layout", OLK_FEATURE_LAYOUT},
    {"ClassMarkup", OLK_FEATURE_CLASS_MARKUP},
    {"Line Breaks", OLK_FEATURE_LINE_BREAKS},
    {"Drop Caps", OLK_FEATURE_DROP_CAPS},
    {"Tab Table", OLK_FEATURE_TAB_TABLE},
    {"Speechmark Recognition", OLK_FEATURE_SPEECHMARKS},
    {"Crop white", OLK_FEATURE_CROP_WHITE},
    {"Collapse Spaces", OLK_FEATURE_COLLAPSE_SPACES},
    {"Split Words", OLK_FEATURE_SPLIT_WORDS},
    {"Shatter Document", OLK_FEATURE_SHATTER_DOCUMENT},
    {"Split Lines", OLK_FEATURE_SPLIT_LINES},
    {"Full Page Render Zone", OLK_FEATURE_FULL_PAGE_RENDER_ZONE},
    {"Remove Overprint", OLK_FEATURE_REMOVE_OVERPRINT},
    {"Hebrew", OLK_FEATURE_HEBREW},
    {"Auto Crop Render", OLK_FEATURE_AUTO_CROP_RENDER},
    {"Raw Map Words", OLK_FEATURE_RAW_MAP_WORDS},
    // Last, so that it wins over the two rows it covers.
    {"Ignore Text", OLK_FEATURE_RENDER_TEXT | OLK_FEATURE_REMOVE_RENDERED_TEXT},
};

// Read by the same routine as the table above, but for the second feature word and its own
// preferences section, so the bits here are independent of the first word's.
const OLKFeatureName kDocXFeatureNames[] = {
    {"List Breaks", OLK_XFEATURE_LIST_BREAKS},
    {"Italic Skew", OLK_XFEATURE_ITALIC_SKEW},
    {"Ignore Clips", OLK_XFEATURE_IGNORE_CLIPS},
};

// Stands in when creation is given a feature word of 0. A caller who really wants no features has
// to create the document first and then call olkDocSetFeatures with 0.
const uint32_t kDocDefaultFeatures = 0x740401;
const uint32_t kDocDefaultXFeatures = 7;
const size_t kDocArenaBlock = 16384;
// The caller buffer of olkDocCopyPath.
const size_t kCopiedPathSize = 512;

// One hook for the whole process, not one per document; null means there is no active file name to
// ask for.
OLKActiveFileName olkDocActiveFileHook = nullptr;

// Accepts a null document, so callers need no null test of their own before they index a per-page
// array. With 3 pages, 0 to 2 pass and -1 and 3 fail.
bool docPageIndexValid(const OLKDoc* doc, int index)
{
    return doc && index >= 0 && static_cast<uint32_t>(index) < doc->pageCount;
}

// Everything of a document but its IPDoc, which the caller settles.
void freeOlkDocRecord(OLKDoc* doc)
{
    // A creation that failed early has no page map yet, and its other fields are still zero from
    // the allocation, so this routine also serves half-built records. The pages go before the
    // arrays because olkPageFree writes to the page's slot in the map.
    if (doc->pageMap) {
        for (uint32_t i = 0; i < doc->pageCount; i++) {
            // A page still in use goes once per remaining use; olkPageFree
            // empties the slot at the last one.
            while (OLKPage* page = doc->pageMap[i])
                olkPageFree(page);
        }
    }
    std::free(doc->usageMap);
    std::free(doc->statMap);
    std::free(doc->pageMap);
    olkDocFreeLinks(doc);
    olkDocFreeTargets(doc);
    olkDocFreeSyntheticBookmarks(doc);
    olkDocFreeBookmarkFonts(doc);
    std::free(doc->hyperDest);
    std::free(doc->hyperSrc);
    olkBufferFree(doc->work);
    olkAnnotFreeList(doc->annots);
    docStatsFree(doc->stats);
    olkDocFreeMarkupState(doc);
    olkChainFree(doc->chain);
    std::free(doc->path);
    std::free(doc);
}

// The steps after the IPDoc is in place; frees what it built and returns NULL
// on failure. An IPDoc the caller handed in is never freed here: the caller
// still holds it.
OLKDoc* completeOlkDoc(OLKDoc* doc, uint32_t features)
{
    // The walked page list, not the catalogue's /Count: a hostile /Count
    // cannot size the per-page arrays.
    int pages = doc->ipDoc->pageCount;
    // Nothing per page has been allocated at this point and pageCount is still 0, so the IPDoc can
    // go before the record without any page left holding on to it.
    if (pages <= 0) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Document has no pages");
        if (doc->ownsIPDoc)
            ipDocFree(doc->ipDoc);
        freeOlkDocRecord(doc);
        return nullptr;
    }
    doc->pageCount = static_cast<uint32_t>(pages);
    doc->statMap = static_cast<uint8_t*>(olkcallocArray(doc->pageCount, 1, "Document creation"));
    doc->usageMap = static_cast<uint8_t*>(olkcallocArray(doc->pageCount, 1, "Document creation"));
    doc->pageMap
        = static_cast<OLKPage**>(olkcallocArray(doc->pageCount, sizeof(OLKPage*), "Document creation"));
    doc->hyperDest
        = static_cast<HyperDest**>(olkcallocArray(doc->pageCount, sizeof(HyperDest*), "HyperDest Array"));
    doc->hyperSrc
        = static_cast<HyperSrc**>(olkcallocArray(doc->pageCount, sizeof(HyperSrc*), "HyperSrc Array"));
    // A starting value that applies until something else sets the field.
    doc->defaultLeading = 4.0f;
    doc->features = features ? features : kDocDefaultFeatures;
    doc->xFeatures = kDocDefaultXFeatures;
    doc->ruleFlags = OLK_RULES_BOX_ZONES;
    // -1 stands for no current page, thread or destination; the zero left by the allocation would
    // mean the first one.
    doc->currentPage = -1;
    doc->currentThread = -1;
    doc->currentDest = -1;
    doc->stats = docStatsCreate();
    // A chain of conditions: the arena is made only if every array and the statistics exist, and
    // the work buffer only if the arena does. A non-null work buffer therefore proves that
    // everything before it succeeded, and the tests below look at that alone.
    if (doc->statMap && doc->usageMap && doc->pageMap && doc->hyperDest && doc->hyperSrc && doc->stats) {
        doc->chain = olkChainCreate(kDocArenaBlock);
        doc->work = doc->chain ? olkBufferCreate() : nullptr;
    }
    int annotsFailed = 0;
    if (doc->work && !(doc->features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE)) {
        // The pages' items are read as far as a page's analysis asks
        // (olkDocAnnotsForPage): a command on one page reads no later page.
        // The image boxes of full page render zones are made for every page
        // at once, as the list is read whole.
        doc->annotsByPage = 1;
        // Cleared so that the error read after the join belongs to the join and not to some
        // earlier call. Only the engine's own annotations are joined here, as no page has been
        // read yet.
        olkClearError();
        doc->annots = olkAnnotJoinLists(nullptr, doc->engine ? doc->engine->annots : nullptr);
        annotsFailed = olkGetError();
    } else if (doc->work) {
        annotsFailed = olkDocLoadAnnots(doc);
    }
    // The fallback code is used only when no error has been recorded yet. olkDocFree goes by
    // ownsIPDoc, so an IPDoc opened here is freed with the record while one handed in survives.
    if (!doc->work || annotsFailed) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        olkDocFree(doc);
        return nullptr;
    }
    // Thin images are combined within the engine's complexity bound when
    // this thread parses pages.
    ipSetComplexityLimit(runwayGetLimit(doc->engine, RUNWAY_LIMIT_PAGE_COMPLEXITY));
    return doc;
}

// The record comes back zeroed, and the failure paths count on it: freeOlkDocRecord can run on it
// before any other field is set. Null means an error or a failed allocation, with nothing for the
// caller to free.
OLKDoc* allocOlkDoc(Runway* engine)
{
    if (!engine) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "Toolkit not ready");
        return nullptr;
    }
    auto* doc = static_cast<OLKDoc*>(olkcalloc(sizeof(OLKDoc), "Not enough Memory"));
    if (doc)
        doc->engine = engine;
    return doc;
}

// The PDF library's page callbacks.
int callbackMakeTextLines(void* context, int index)
{
    auto* doc = static_cast<OLKDoc*>(context);
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    // The page keeps the use it was fetched with while its lines exist.
    return olkPageBeginEdit(page, nullptr);
}

// Gives back one use of the layout page if the slot holds one; otherwise the library's own page is
// released directly. An index out of range counts as nothing to do and returns 0.
int callbackFreePage(void* context, int index)
{
    auto* doc = static_cast<OLKDoc*>(context);
    if (!docPageIndexValid(doc, index))
        return 0;
    if (OLKPage* page = doc->pageMap[index]) {
        olkPageFree(page);
    } else if (IPPage* bare = ipDocGetPage(doc->ipDoc, index)) {
        ipPageRelease(bare);
    }
    return 0;
}

// Drops the remaining uses one by one until the count reaches 0. The count is read again after
// each olkPageUnuse, so the loop relies on that call leaving the page in memory, which is why it
// does not use olkPageFree.
int callbackReleaseUses(void* context, int index)
{
    auto* doc = static_cast<OLKDoc*>(context);
    if (!docPageIndexValid(doc, index))
        return 0;
    if (OLKPage* page = doc->pageMap[index])
        while (olkPageGetUseCount(page) > 0)
            olkPageUnuse(page);
    return 0;
}

} // namespace

// The table is static and stays with this code; count may be null when the caller does not need
// the number of rows.
const OLKFeatureName* olkDocFeatureNames(int* count)
{
    if (count)
        *count = static_cast<int>(sizeof kDocFeatureNames / sizeof kDocFeatureNames[0]);
    return kDocFeatureNames;
}

const OLKFeatureName* olkDocXFeatureNames(int* count)
{
    if (count)
        *count = static_cast<int>(sizeof kDocXFeatureNames / sizeof kDocXFeatureNames[0]);
    return kDocXFeatureNames;
}

OLKDoc* olkDocCreate(Runway* engine, const char* path, uint32_t features)
{
    OLKDoc* doc = allocOlkDoc(engine);
    if (!doc)
        return nullptr;
    // Tested before the open, while the record holds nothing but the engine pointer, so a plain
    // free is enough.
    if (!path || !*path) {
        // The library would take a missing name for the application's active file.
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name given");
        std::free(doc);
        return nullptr;
    }
    // If the path cannot be copied the open is not tried, and both failures take the same way out
    // below.
    doc->path = olkStrdup(path);
    doc->ipDoc = doc->path ? ipDocCreate(path) : nullptr;
    if (!doc->ipDoc) {
        // The open's error (29: a password is needed) stays for the caller.
        olkErrorOr(OLK_E_OPEN_FAILED);
        freeOlkDocRecord(doc);
        return nullptr;
    }
    // Set before completeOlkDoc, so that a failure in there also frees the IPDoc just opened.
    doc->ownsIPDoc = 1;
    return completeOlkDoc(doc, features);
}

// The caller keeps ownership of ipDoc, on failure too, until olkDocSetOwnsIPDoc hands it over. The
// path is not taken from ipDoc but from the active file name hook, cut to 511 characters and empty
// when no hook is set.
OLKDoc* olkDocCreateFromIPDoc(Runway* engine, IPDoc* ipDoc, uint32_t features)
{
    OLKDoc* doc = allocOlkDoc(engine);
    if (!doc)
        return nullptr;
    if (!ipDoc) {
        freeOlkDocRecord(doc);
        return nullptr;
    }
    char active[kCopiedPathSize] = "";
    copyActivePdfFileName(active, sizeof active);
    doc->path = olkStrdup(active);
    if (!doc->path) {
        freeOlkDocRecord(doc);
        return nullptr;
    }
    // Stored only after the path copy has succeeded. From here completeOlkDoc cleans up, and the
    // ownership flag of 0 keeps it from freeing the caller's document.
    doc->ipDoc = ipDoc;
    doc->ownsIPDoc = 0;
    return completeOlkDoc(doc, features);
}

// The IPDoc pointer and the ownership flag are copied out first because freeOlkDocRecord frees the
// record that holds them. The IPDoc has to outlive that call, as the pages are given back during
// it.
void olkDocFree(OLKDoc* doc)
{
    if (!doc)
        return;
    // Pages first: each gives its IPPage back to the document it came from.
    IPDoc* ipDoc = doc->ipDoc;
    int owns = doc->ownsIPDoc;
    freeOlkDocRecord(doc);
    if (owns)
        ipDocFree(ipDoc);
}

// Frees the document and its pages but leaves the IPDoc open, even one opened by olkDocCreate.
// Whoever calls this must hold the IPDoc pointer already, since the document can no longer supply
// it.
void olkDocRelease(OLKDoc* doc)
{
    if (!doc)
        return;
    doc->ownsIPDoc = 0;
    olkDocFree(doc);
}

void olkDocSetOwnsIPDoc(OLKDoc* doc)
{
    if (doc)
        doc->ownsIPDoc = 1;
}

void olkDocSetActiveFileNameHook(OLKActiveFileName hook)
{
    olkDocActiveFileHook = hook;
}

// The buffer is emptied before the hook runs, so without a hook the result is an empty string. The
// last byte is set afterwards, so a hook that fills the whole buffer still leaves a terminated
// string, cut if need be.
void copyActivePdfFileName(char* buffer, size_t size)
{
    if (!buffer || !size)
        return;
    buffer[0] = 0;
    if (olkDocActiveFileHook) {
        olkDocActiveFileHook(buffer, size);
        buffer[size - 1] = 0;
    }
}

// The pointer is only lent: ownership does not change, and it may go away with the document.
IPDoc* olkDocGetIPDoc(const OLKDoc* doc)
{
    return doc ? doc->ipDoc : nullptr;
}

int olkDocGetNumPages(const OLKDoc* doc)
{
    return doc ? static_cast<int>(doc->pageCount) : 0;
}

const char* olkDocGetPath(const OLKDoc* doc)
{
    return doc ? doc->path : nullptr;
}

// The buffer must have room for 512 bytes whatever the path's length, because the byte at index
// 511 is written even for a null document. At most 511 characters of the path are kept.
void olkDocCopyPath(const OLKDoc* doc, char* buffer)
{
    if (!buffer)
        return;
    buffer[0] = 0;
    if (doc && doc->path)
        olkStrncpy(buffer, doc->path, kCopiedPathSize - 1);
    buffer[kCopiedPathSize - 1] = 0;
}

void olkDocSetPath(OLKDoc* doc, const char* path)
{
    if (!doc || !path)
        return;
    // Copied before the old path is freed, so path may point into the document's own string, and a
    // failed copy leaves the old path in place.
    char* copy = olkStrdup(path);
    if (!copy)
        return;
    std::free(doc->path);
    doc->path = copy;
}

// Each successful call adds a use that the caller must give back, normally with olkPageFree. An
// index out of range records an error, while a null document just returns null.
OLKPage* olkDocGetPage(OLKDoc* doc, int index)
{
    if (!doc)
        return nullptr;
    if (!docPageIndexValid(doc, index)) {
        OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", index);
        return nullptr;
    }
    if (OLKPage* page = doc->pageMap[index]) {
        olkPageUse(page);
        return page;
    }
    OLKPage* page = olkPageCreate(doc, index);
    if (!page)
        return nullptr;
    olkPageUse(page);
    // Stored only once the page is complete, so a failed creation leaves the slot empty and a
    // later call tries again. currentPage moves only here: fetching a page that is already loaded
    // leaves it as it was.
    doc->pageMap[index] = page;
    doc->currentPage = index;
    return page;
}

// Looks at the slot only, so it neither loads the page nor adds a use.
int olkDocIsPageLoaded(const OLKDoc* doc, int index)
{
    return docPageIndexValid(doc, index) && doc->pageMap[index] ? 1 : 0;
}

// The output is zeroed first and stays so when the page has no quadSpace. An index of -1 counts as
// no page and returns 0 rather than an error.
int olkDocGetPageQuadSpace(IPPageRotation* out, OLKDoc* doc, int index)
{
    if (!out)
        return 0;
    std::memset(out, 0, sizeof *out);
    if (!doc || index == -1)
        return 0;
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    // Copied by value, because the page is given back on the next step and may be freed with its
    // quadSpace.
    if (page->quadSpace)
        *out = *page->quadSpace;
    olkPageFree(page);
    return 0;
}

void olkDocFreePages(OLKDoc* doc)
{
    if (!doc || !doc->pageMap)
        return;
    for (uint32_t i = 0; i < doc->pageCount; i++) {
        OLKPage* page = doc->pageMap[i];
        if (!page)
            continue;
        olkPageFree(page);
        doc->pageMap[i] = nullptr;
    }
}

void olkDocSetCurrentPage(OLKDoc* doc, int index)
{
    if (doc)
        doc->currentPage = index;
}

void olkDocSetCurrentThread(OLKDoc* doc, int index)
{
    if (doc)
        doc->currentThread = index;
}

float olkDocGetBodySize(const OLKDoc* doc)
{
    return doc && doc->stats ? doc->stats->bodySize : 0.0f;
}

int olkDocGetThreadCount(const OLKDoc* doc)
{
    return doc ? ipDocGetThreadCount(doc->ipDoc) : 0;
}

// Only the low eight bits are kept: 0x101 is stored as 0x01.
void olkDocSetRuleFlags(OLKDoc* doc, int value)
{
    if (doc)
        doc->ruleFlags = static_cast<uint8_t>(value);
}

// The array has one slot per page and belongs to the document; it is freed with it.
HyperSrc** olkDocGetHyperSrcArray(const OLKDoc* doc)
{
    return doc ? doc->hyperSrc : nullptr;
}

int olkDocGetPageStat(const OLKDoc* doc, int index)
{
    return docPageIndexValid(doc, index) ? doc->statMap[index] : 0;
}

// Stored in one byte, so 256 would be read back as 0. An index out of range is ignored, and
// olkDocGetPageStat answers 0 for it.
void olkDocSetPageStat(OLKDoc* doc, int index, int value)
{
    if (docPageIndexValid(doc, index))
        doc->statMap[index] = static_cast<uint8_t>(value);
}

uint32_t olkDocDefaultFeatures()
{
    return kDocDefaultFeatures;
}

uint32_t olkDocDefaultXFeatures()
{
    return kDocDefaultXFeatures;
}

// Replaces both words whole. Here 0 means no features, unlike in creation, where it asks for the
// defaults.
void olkDocSetFeatures(OLKDoc* doc, uint32_t features, uint32_t xFeatures)
{
    if (!doc)
        return;
    doc->features = features;
    doc->xFeatures = xFeatures;
}

// Either output may be null; a null document gives zeros.
void olkDocGetFeatures(const OLKDoc* doc, uint32_t* features, uint32_t* xFeatures)
{
    if (features)
        *features = doc ? doc->features : 0;
    if (xFeatures)
        *xFeatures = doc ? doc->xFeatures : 0;
}

// Changes only the bits of rows whose key is present, so the caller should fill word with its
// defaults first. Rows apply in table order and a later one wins: "Render Text" set to true
// followed by "Ignore Text" set to false ends with both bits of the latter cleared. With null
// prefs or a null table the word keeps its value.
void olkReadFeatureBits(
    const Prefs* prefs, uint32_t* word, const OLKFeatureName* table, int count, const char* section)
{
    uint32_t value = word ? *word : 0;
    for (int i = 0; prefs && table && i < count; i++) {
        if (!olkPrefsGetValue(prefs, section, table[i].name))
            continue;
        // Blanks skipped; "true" in any case or a number above 0 sets the row.
        if (olkPrefsGetFlag(prefs, section, table[i].name) > 0)
            value |= table[i].bits;
        else
            value &= ~table[i].bits;
    }
    if (word)
        *word = value;
}

// The features passed in serve as the defaults for keys that the section lacks.
int olkDocReadFeatures(const Prefs* prefs, uint32_t* features)
{
    int count = 0;
    const OLKFeatureName* table = olkDocFeatureNames(&count);
    olkReadFeatureBits(prefs, features, table, count, "DOCUMENT FEATURES");
    return 0;
}

int olkDocReadXFeatures(const Prefs* prefs, uint32_t* xFeatures)
{
    int count = 0;
    const OLKFeatureName* table = olkDocXFeatureNames(&count);
    olkReadFeatureBits(prefs, xFeatures, table, count, "DOCUMENT XFEATURES");
    return 0;
}

// Takes zero-based page indexes, both ends included, so a document of 5 pages is covered by 0 and
// 4. The fonts are computed only after every page in the range has been gathered, since they
// depend on the totals; an error or a cancel stops before that step.
int olkDocAnalysePages(OLKDoc* doc, int first, int last, OLKProgress* progress, float step)
{
    if (!doc || first < 0 || first > last || !docPageIndexValid(doc, last))
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page range - %d, %d", first, last);
    // Pages parsed for statistics skip the combining of thin images.
    int savedSwitch = ipGetParseSwitch();
    ipClearParseSwitch();
    int rc = 0;
    // The character total keeps the pages gathered before: weights divide by
    // it, and those pages are not counted again.
    for (int p = first; p <= last && !rc; p++) {
        // Messages count pages from 1, so index 4 is shown as page 5.
        if (progress)
            olkProgressMessage(progress, 0, ipGStr("Analysing page...%d"), p + 1);
        rc = olkDocGatherPageStats(doc, p);
        if (!rc && progress && olkProgressStep(progress, step))
            rc = olkErrorOr(OLK_E_CANCEL);
    }
    // Done before rc is looked at, so that a failed or cancelled run also puts the thread's parse
    // switch back.
    if (IPGlobal* g = ipGetGlobal())
        g->parseSwitch = static_cast<uint8_t>(savedSwitch);
    if (rc)
        return olkErrorOr(rc);
    olkDocComputeFontStats(doc);
    return olkDocAddStructEntities(doc);
}

// Tests each page's dictionary through the PDF library first and makes a layout page only for
// those flagged as overset, so the other pages cost no layout work. Each way out of the loop body
// releases the library page loaded at its top.
int olkDocCheckOverset(OLKDoc* doc)
{
    if (!doc || !doc->ipDoc)
        return 0;
    OLKProgress* progress = runwayGetProgress(doc->engine);
    int pages = doc->ipDoc->pageCount;
    for (int i = 0; i < pages; i++) {
        IPPage* ipPage = ipDocLoadPage(doc->ipDoc, i);
        if (!ipPage)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        int cancelled
            = olkProgressMessage(progress, 0, ipGStr("Examining page %d for overset text..."), i + 1);
        olkProgressSetPercent(progress, i, static_cast<int64_t>(doc->pageCount));
        // A cancel is a normal end here and returns 0; pages already opened for editing stay so.
        if (cancelled) {
            ipPageRelease(ipPage);
            return 0;
        }
        // A missing entry and one that is false are treated alike: the page is skipped.
        IPObj* overset = ipDictGetQuietStr(ipPage->dict, "Overset", IPOBJ_BOOL);
        if (!overset || !overset->v.i) {
            ipPageRelease(ipPage);
            continue;
        }
        OLKPage* page = olkDocGetPage(doc, i);
        if (!page) {
            ipPageRelease(ipPage);
            return olkErrorOr(OLK_E_RANGE);
        }
        olkProgressMessage(progress, 1, "%s", ipGStr("Overset text detected"));
        // The layout page exists by now, so the reference taken for the dictionary test is no
        // longer needed.
        ipPageRelease(ipPage);
        // The page keeps its use: the edited page stays loaded.
        if (olkPageBeginEdit(page, nullptr))
            olkClearError();
    }
    return 0;
}

// The document goes into the table along with the functions, as they cast their context back to
// it. The table must not be used after the document is freed.
void olkDocSetPageCallbacks(OLKDoc* doc, OLKPageCallbacks* table)
{
    if (!table)
        return;
    table->makeTextLines = callbackMakeTextLines;
    table->freePage = callbackFreePage;
    table->releaseUses = callbackReleaseUses;
    table->doc = doc;
}

int olkDocLoadAnnots(OLKDoc* doc)
{
    if (!doc)
        return 0;
    // When annotations are read page by page, asking for the last page brings in those of the
    // pages before it as well. With 10 pages, of which 3 have been read, this asks for index 9.
    if (doc->annotsByPage && doc->annotPagesRead < static_cast<int>(doc->pageCount)) {
        olkClearError();
        olkDocAnnotsForPage(doc, static_cast<int>(doc->pageCount) - 1);
        return 0;
    }
    if (doc->annots)
        return 0;
    olkClearError();
    // A null list alone is not a failure, since a document may have no annotations. Only the
    // error, cleared just before, tells the two cases apart.
    OLKAnnot* list = olkDocGetAnnots(doc);
    if (!list && olkGetError())
        return olkGetError();
    doc->annots = olkAnnotJoinLists(list, doc->engine ? doc->engine->annots : nullptr);
    return olkGetError();
}

// The style may be null, in which case no output map is passed. length may be null too, and is
// zeroed first so that a failure reports 0.
IChar* olkDocOutputText(OLKDoc* doc, OLKStyle* style, const IChar* text, int* length)
{
    if (length)
        *length = 0;
    if (!doc || !doc->engine) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocOutputText");
        return nullptr;
    }
    Runway* engine = doc->engine;
    runwaySetCurrentDoc(engine, doc);
    // Plain text belongs to no page, so a page left over from earlier work must not show through
    // in the expansion.
    doc->currentPage = -1;
    runwaySetCurrentStyle(engine, style);
    runwaySetOutputMode(engine, 0);
    return olkOutputText(doc, style ? style->outputMap : nullptr, text, length);
}

IChar* olkDocOutputTextC(OLKDoc* doc, OLKStyle* style, const char* text, int* length)
{
    if (length)
        *length = 0;
    // Null text is not an error: the error is cleared, so a caller can tell this null result from
    // a failed conversion.
    if (!text) {
        olkClearError();
        return nullptr;
    }
    IChar* wide = utf8toistrAlloc(text);
    if (!wide) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "olkDocOutputText");
        return nullptr;
    }
    IChar* expanded = olkDocOutputText(doc, style, wide, length);
    std::free(wide);
    return expanded;
}

// Returns the text instead of writing it out: the writer runs inside olkOutputCapture, which
// collects what it produces. asTree selects the synthetic bookmarks, otherwise the outline is
// written. Unlike olkDocOutputText, this needs a style.
IChar* olkDocOutputBookmarks(OLKDoc* doc, OLKStyle* style, int* length, int asTree)
{
    if (length)
        *length = 0;
    if (!doc || !doc->engine || !style) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocOutputBookmarks");
        return nullptr;
    }
    Runway* engine = doc->engine;
    runwaySetCurrentDoc(engine, doc);
    runwaySetCurrentStyle(engine, style);
    return olkOutputCapture(
        engine, "olkDocOutputBookmarks",
        [&]() { return asTree ? olkDocOutputSyntheticBookmarks(doc, style) : outputOutline(doc, style); },
        length);
}

// Returns -1 on failure, so 0 reliably means that there are no bookmarks.
int olkDocCountBookmarks(OLKDoc* doc)
{
    int count = 0;
    return countResolvedBookmarks(doc, &count) ? -1 : count;
}

// Writes the engine's present display list through the scheme of the given pro forma. The id is
// tested before the list, so a bad id is an error even when there is nothing to write, while an
// empty list returns 0. With 3 pro formas, ids 0 to 2 are valid.
int olkDocOutputProForma(OLKDoc* doc, int id, OLKStyle* style)
{
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocOutputProForma");
    Runway* engine = doc->engine;
    if (id < 0 || id >= runwayGetProFormaCount(engine))
        return OLK_SET_ERROR(OLK_E_RANGE, "ProForma id out of range");
    if (engine->displayCount <= 0 || !engine->displayList)
        return 0;
    // The display list is written in the order it was built: the items of an
    // article arrive already in reading order, and no sort of whole display
    // lists exists.
    engine->currentProForma = id;
    // The current page is taken from the first item alone; if that item has no page, the previous
    // value stays.
    DItem* first = engine->displayList[0];
    if (first && first->page)
        doc->currentPage = first->page->pageIndex;
    // Has to come before the scheme is written, so that marks from an earlier run over the same
    // list do not affect this one.
    runwayClearDisplayMarks(engine);
    const IChar* scheme = nullptr;
    int rc = olkProFormaGetScheme(engine, id, &scheme);
    if (rc)
        return rc;
    return olkOutputString(doc, style, scheme);
}
