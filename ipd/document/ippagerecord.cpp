// The page record: its creation and release, building it from a page
// dictionary (resources, boxes with inheritance, rotation), the box and
// rotation setters, and the page-level resource lookups.
#include "ippage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/text/utils.h"
#include "ipannotappearance.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipguides.h"
#include "ipimageedit.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipselect.h"
#include "ipselectappearance.h"
#include "ipresdict.h"
#include "ipstring.h"
#include "iptldecorate.h"
#include "iptlpage.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Arena block sizes of a page. Under AddressSanitizer a block over 128 KB
// takes a mapping of its own, mapped and unmapped with every page record
// (most of a sanitizer run's system time); there the page arena grows in
// smaller blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kPageArenaBlock = 96 * 1024;
#else
constexpr size_t kPageArenaBlock = 256 * 1024;
#endif
constexpr size_t kTextArenaBlock = 16 * 1024;
constexpr size_t kScratchArenaBlock = 1024;
constexpr size_t kDecorationArenaBlock = 16 * 1024;

// OLKRect is initialised in the order top, left, bottom, right, so this is a box 612 wide and 792
// high with its lower-left corner at 0, 0. A PDF box array has another order (left, bottom, right,
// top), so the two must not be copied element by element.
const OLKRect kLetter = {792, 0, 0, 612};

// Reads one box key through the Parent chain: 0 and the rectangle (edges put
// in order), 34 when absent or unresolvable (nothing recorded), 12 for an
// array of another length, 35 for another type or a non-number element.
int readBox(const IPPage* page, const char* key, OLKRect* out)
{
    // The inherited lookup hands back the entry as it is stored, which may be a reference, so it
    // is resolved here before its type is tested.
    IPObj* v = ipPageGetInheritedKey(page, key);
    if (v)
        v = ipDocResolveValue(page->doc, v);
    if (!v)
        return OLK_E_MISSING_KEY;
    if (v->type != IPOBJ_ARRAY)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Wrong type for MediaBox/CropBox");
    IPArray* array = v->v.array;
    if (ipArrayGetCount(array) != 4)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "CropBox/MediaBox has too many elements");
    // The numbers are gathered in a local array and *out is written after all four have passed, so
    // a caller's default rectangle survives a failed read.
    float n[4] = {};
    for (int i = 0; i < 4; i++) {
        IPObj* item = ipDocResolveValue(page->doc, ipArrayGet(array, i));
        if (int rc = ipObjToReal(&n[i], item))
            return rc;
        // A NaN or an infinity would upset the edge ordering, the intersections and the width and
        // height worked out from the box later, so it is refused like a wrong type.
        if (!std::isfinite(n[i]))
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Wrong type for MediaBox/CropBox");
    }
    // A rectangle is given by any two opposite corners.
    OLKRect r;
    // The array order is left, bottom, right, top. For example [612 792 0 0] gives left 612 and
    // right 0 here, and the normalising below turns that into the same box as [0 0 612 792].
    r.left = n[0];
    r.bottom = n[1];
    r.right = n[2];
    r.top = n[3];
    rectNormalise(&r);
    *out = r;
    return 0;
}

// Refills the rotation record from the MediaBox and the rotation code. It holds derived values, so
// it has to be called again after either of them changes. With a 612 by 792 MediaBox, codes 0 and
// 2 give width 612 and height 792, while codes 1 and 3 give width 792 and height 612.
void fillRotation(IPPage* page)
{
    IPPageRotation* r = page->rotation;
    if (!r)
        return;
    float w = page->mediaBox.right - page->mediaBox.left;
    float h = page->mediaBox.top - page->mediaBox.bottom;
    bool quarter = page->rotationCode == 1 || page->rotationCode == 3;
    r->width = quarter ? h : w;
    r->height = quarter ? w : h;
    switch (page->rotationCode) {
    case 1: r->quadFunction = quadRotate90ForPage; break;
    case 2: r->quadFunction = quadRotate180ForPage; break;
    case 3: r->quadFunction = quadRotate270ForPage; break;
    // An unrotated page has a null quad function, so code that uses the record must test for it
    // before calling.
    default: r->quadFunction = nullptr; break;
    }
    r->innerQuadFunction = nullptr;
    r->code = page->rotationCode;
}

// The rotation code of the inherited Rotate.
int rotationFromDict(const IPPage* page)
{
    return ipRotateToCode(ipPageGetRotate(page));
}

// The page's own Resources: the page dictionary's (its private temporary
// entries dropped), else a new dictionary holding the inherited entries,
// stored as the page's Resources.
int setUpResources(IPPage* page)
{
    IPDoc* doc = page->doc;
    // An existing dictionary is used in place, without copying: page->resources then points into
    // the document, and changes made through it are changes to the document.
    if (IPDict* own = ipDictGetQuietDict(page->dict, "Resources")) {
        page->resources = own;
        ipDictDelete(own, ipNameIntern("tmpResMap"));
        ipDictDelete(own, ipNameIntern("tmpResCounter"));
        olkClearError();
        return 0;
    }
    IPDict* fresh = ipDictCreate(doc);
    if (!fresh)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj* inherited = ipPageGetInheritedKey(page, "Resources");
    inherited = inherited ? ipDocResolveValue(doc, inherited) : nullptr;
    if (inherited && inherited->type == IPOBJ_DICT) {
        IPName* uid = ipNameIntern("OLUID");
        IPDict* from = inherited->v.dict;
        // The entries are put one by one into a dictionary of the page's own, so that names added
        // to it later do not show up in the ancestor's Resources, which other pages may inherit.
        // Values go in unresolved, so a reference stays a reference. The OLUID entry is left
        // behind, and the copy does not carry the same one as its source.
        for (IPDictEntry* e = ipDictFirstEntry(from); e; e = ipDictNextEntry(e)) {
            if (e->key == uid)
                continue;
            if (int rc = ipDictPut(fresh, e->key, &e->value))
                return rc;
        }
    }
    IPObj value;
    if (int rc = ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(fresh, &value)))
        return rc;
    // The stored copy is the dictionary the page uses.
    page->resources = ipDictGetQuietDict(page->dict, "Resources");
    olkClearError();
    return page->resources ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

// A Resources dictionary the page reads from: its own, a stacked dictionary
// or the Resources of one.
bool readsFrom(IPPage* page, IPDict* resources)
{
    if (!resources)
        return false;
    if (resources == page->resources)
        return true;
    // A resourceTop of -1 means an empty stack and the loop does not run. The upper bound in the
    // condition keeps a top at or past the stack's size from indexing outside the array.
    for (int i = page->resourceTop; i >= 0 && i < IP_PAGE_RESOURCE_STACK_MAX; i--) {
        if (resources == page->resourceStack[i] || resources == ipPageGetStackedResources(page, i))
            return true;
    }
    return false;
}

// A name for a value new to the resources, through their temporary map: two
// values named before the flush never share a name, and nothing is stored
// until the page's (or form's) resources are flushed.
IPName* tempName(IPPage* page, IPDict* resources, const char* category, const IPObj* value)
{
    if (!resources) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "Missing key");
        return nullptr;
    }
    // pageIndex counts from 0 while the number passed here counts from 1, so the first page passes
    // 1.
    return ipResDictAddTmpRes(resources, page->doc, value, category, page->pageIndex + 1);
}

// The entry of a colour's named resource in its own Resources, or NULL with
// 3 "Missing colourSpace resource '%s'".
IPDictEntry* colourResource(const IPColour* colour, const char* category, IPName* name)
{
    // Success implies that colour->resources is not null, and both import functions below rely on
    // this when they go on to sameDocument.
    IPDict* cat = colour->resources ? ipDictGetQuietDict(colour->resources, category) : nullptr;
    IPDictEntry* e = cat ? ipDictFindEntry(cat, name) : nullptr;
    if (!e)
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing colourSpace resource '%s'", ipNameGetStr(name));
    return e;
}

// Resources of another document cannot be named from this one: their
// references mean other objects here.
bool sameDocument(IPPage* page, const IPColour* colour)
{
    // colour->resources is read without a null test, so this may be called only after
    // colourResource has found an entry.
    if (colour->resources->owner == page->doc)
        return true;
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Resource of another document");
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and release

IPPage* ipPageAlloc(IPDoc* doc)
{
    auto* page = static_cast<IPPage*>(olkcalloc(sizeof(IPPage), "IPPage"));
    if (!page)
        return nullptr;
    // Only fields whose starting value is not zero are set here; the rest rely on the allocation
    // being zeroed. A top of -1 marks an empty stack, since 0 would already be its first element.
    page->doc = doc;
    page->resourceTop = -1;
    page->groupDepth = -1;
    page->mcTop = -1;
    page->galleyRelease = 1;
    page->selectionAppearance = 1;
    page->mediaBox = kLetter;
    page->cropBox = kLetter;
    page->bleedBox = kLetter;
    page->trimBox = kLetter;
    // The visual list starts at a head held inside the record, with its first real element in
    // head.next, and the guide list's end pointer also points into the record. A page record must
    // therefore not be copied or moved by value.
    page->lastVis = &page->head;
    page->head.extGStateTop = IP_PAGE_HEAD_EXTGSTATE_TOP;
    page->head.serial = IP_PAGE_HEAD_SERIAL;
    page->guideLast = &page->guideHead;
    page->extGStateCacheTop = -1;
    ipMatrixSetIdentity(&page->baseMatrix);
    ipGStateInit(&page->gstate, nullptr);
    // Set after ipGStateInit, so that the initialisation cannot overwrite it.
    page->gstate.extGStateTop = -1;
    // Each step runs only when the ones before it succeeded, so a single test at the end covers
    // all of them. The page arena has to come first because the path holder and the parse context
    // are created from it. A page without a document gets no parse context, and that is not a
    // failure.
    bool ok = (page->arena = olkChainCreate(kPageArenaBlock)) != nullptr;
    ok = ok && (page->pathHolder = olkChainNew<IPPathSegment>(page->arena)) != nullptr;
    if (ok)
        page->pathTail = page->pathHolder;
    if (ok && doc)
        ok = (page->parseContext = ipParseContextCreate(doc, page, page->arena)) != nullptr;
    ok = ok
        && (page->rotation = static_cast<IPPageRotation*>(olkcalloc(sizeof(IPPageRotation), "ipPageFromDict qs2")))
            != nullptr;
    ok = ok && (page->textArena = olkChainCreate(kTextArenaBlock)) != nullptr;
    ok = ok && (page->scratchArena = olkChainCreate(kScratchArenaBlock)) != nullptr;
    ok = ok && (page->decorationArena = olkChainCreate(kDecorationArenaBlock)) != nullptr;
    ok = ok && (page->contentBuffer = olkBufferCreate()) != nullptr;
    if (!ok) {
        // The record may be only partly built here, so the release function has to cope with
        // members that are still null.
        ipPageRecordFree(page);
        return nullptr;
    }
    // With the defaults set above this describes an unrotated Letter page, 612 by 792. Callers
    // that read the real boxes or rotation must fill it again.
    fillRotation(page);
    return page;
}

// Makes a light record for a page dictionary: no boxes, rotation or guides are read, so the Letter
// defaults and rotation code 0 stay. Resources are taken only when found in the dictionary itself,
// and may be null. Use ipPageFromDict for a page whose geometry matters. The dictionary is
// borrowed, not owned.
IPPage* ipPageRecordCreate(IPDoc* doc, IPDict* pageDict)
{
    IPPage* page = ipPageAlloc(doc);
    if (!page)
        return nullptr;
    page->dict = pageDict;
    if (doc && pageDict)
        page->resources = ipDictGetQuietDict(pageDict, "Resources");
    return page;
}

// Releases the record and what it owns, but not the page dictionary or the Resources, which belong
// to the document. The order matters: whatever refers to the page's objects is dropped first, then
// the data those objects hold outside the arena, then the arenas, and the record itself last.
void ipPageRecordFree(IPPage* page)
{
    if (!page)
        return;
    IPDoc* doc = page->doc;
    // The slot is cleared only when it holds this very record. A record that failed while being
    // built may still have page index 0, and without the comparison freeing it would empty the
    // slot of the real first page.
    if (doc && doc->pages && page->pageIndex >= 0 && page->pageIndex < doc->pageCount
        && doc->pages[page->pageIndex] == page)
        doc->pages[page->pageIndex] = nullptr;
    // Undo steps and selection entries must not point into the arena freed below.
    if (doc && doc->selection)
        ipSelectUndoForgetPage(doc->selection, page);
    ipPageDropPreview(page, page->previewVis);
    page->previewVis = nullptr;
    // Decorations built for a walk that did not end (their drawings are the
    // heap's, not the arena's).
    ipPageRemoveDecorations(page);
    // These releases are given the page or its object list, so they must run before the arena
    // behind the page is freed below.
    ipVisListFreeImageData(page, page->head.next, doc);
    ipPageForgetImages(page);
    ipPageFreeGalleys(page);
    ipPageFreeFields(page);
    ipPageFreeAnnotItems(page);
    ipPageFreeStampCache(page);
    ipPageFreeImageEdits(page);
    olkChainFree(page->arena);
    olkChainFree(page->scratchArena);
    olkChainFree(page->renderArena);
    std::free(page->rotation);
    std::free(page->heldRotation);
    // The regenerated content went into the document at save, whose streams
    // may still read it: its files go with the document.
    for (char* file : {page->contentFile, page->contentFile2}) {
        // The file is deleted at once when there is no document, or when the document reports that
        // it could not take the file over. Otherwise it stays on disk. The name string is freed in
        // both cases.
        if (file && (!doc || ipDocAddTempFile(doc, file)))
            unlink(file);
        std::free(file);
    }
    olkChainFree(page->textArena);
    olkChainFree(page->guideArena);
    olkBufferFree(page->contentBuffer);
    olkChainFree(page->decorationArena);
    ipParseContextFree(page->parseContext);
    std::free(page->gstateStack);
    std::free(page->thinRules);
    ipPageFreeGStateList(page);
    std::free(page);
}

// Builds a page ready for use. The steps depend on one another: the CropBox is cut to the
// MediaBox, the bleed and trim boxes to the finished CropBox, and the rotation record needs the
// final MediaBox. A failure frees the record and returns null, but a Resources dictionary already
// stored by setUpResources stays in the page dictionary.
IPPage* ipPageFromDict(IPDoc* doc, IPDict* dict, int index)
{
    IPPage* page = ipPageAlloc(doc);
    if (!page)
        return nullptr;
    page->pageIndex = index;
    page->dict = dict;
    // A dictionary owned by another document is refused at once. ipPageGetInheritedKey would
    // return null for it, and the page would otherwise quietly come out with default boxes and no
    // rotation.
    if (!doc || !dict || dict->owner != doc) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create page");
        ipPageRecordFree(page);
        return nullptr;
    }
    if (setUpResources(page)) {
        ipPageRecordFree(page);
        return nullptr;
    }

    // MediaBox, else the CropBox, else US Letter.
    OLKRect media = kLetter;
    // Any failure to read the MediaBox, a malformed array as well as a missing key, moves on to
    // the next source.
    if (readBox(page, "MediaBox", &media) != 0) {
        if (readBox(page, "CropBox", &media) != 0)
            media = kLetter;
    }
    olkClearError();
    OLKRect crop = media;
    int rc = readBox(page, "CropBox", &crop);
    // An absent CropBox is normal and takes the MediaBox. A malformed one ends the load, unlike a
    // malformed MediaBox.
    if (rc == OLK_E_MISSING_KEY) {
        crop = media;
        olkClearError();
    } else if (rc) {
        ipPageRecordFree(page);
        return nullptr;
    }
    // A MediaBox without area is replaced by the CropBox. With MediaBox [0 0 0 0] and CropBox [0 0
    // 300 400], both boxes end up 300 by 400. This has to come before the cut below, where an
    // empty MediaBox would leave nothing to intersect with.
    if (rectIsEmpty(&media))
        media = crop;
    // The CropBox is cut to the MediaBox exactly; one that does not meet it
    // becomes the MediaBox.
    if (!rectEqual(&crop, &media)) {
        OLKRect cut;
        crop = rectIntersection(&cut, &crop, &media) ? cut : media;
    }
    page->mediaBox = media;
    page->cropBox = crop;

    // Both boxes follow the same rule, so they share one loop. readBox searches the Parent chain
    // for them too, so the has flag means that a value was found on the page or above it, not that
    // the page dictionary itself holds one.
    struct Optional {
        const char* key;
        int32_t* has;
        OLKRect* box;
    } optional[] = {{"BleedBox", &page->hasBleedBox, &page->bleedBox}, {"TrimBox", &page->hasTrimBox, &page->trimBox}};
    for (const Optional& o : optional) {
        OLKRect box;
        rc = readBox(page, o.key, &box);
        if (rc == OLK_E_MISSING_KEY) {
            *o.box = crop;
            *o.has = 0;
            olkClearError();
        } else if (rc) {
            ipPageRecordFree(page);
            return nullptr;
        } else {
            *o.has = 1;
            rectIntersection(o.box, &box, &crop);
        }
    }

    // The narrowing loses nothing, as ipRotateToCode returns 0 to 3. The rotation record made by
    // ipPageAlloc still describes an unrotated Letter page and is refilled now that both the
    // MediaBox and the code are known.
    page->rotationCode = static_cast<uint8_t>(rotationFromDict(page));
    olkClearError();
    fillRotation(page);
    // These arrays are the page dictionary's own, not copies, and either may be null when the page
    // has no such key.
    page->galleyIds = ipDictGetQuietArray(dict, "GIDArray");
    page->fieldIds = ipDictGetQuietArray(dict, "FIDArray");
    ipPageLoadGuides(page);
    // Loading a page can change its dictionary: in a document whose structure is not valid, the
    // page is marked so as well.
    if (!ipDocIsStructureValid(doc))
        ipPageSetValidStructure(page, 0);
    olkClearError();
    return page;
}

// ---------------------------------------------------------------------------
// Accessors

int ipPageGetPageNum(const IPPage* page)
{
    // The index counts from 0, and a null page gives 0 too, so a caller cannot tell it from the
    // first page.
    return page ? page->pageIndex : 0;
}

IPDoc* ipPageGetDoc(const IPPage* page)
{
    return page ? page->doc : nullptr;
}

IPDict* ipPageGetDict(const IPPage* page)
{
    return page ? page->dict : nullptr;
}

IPDict* ipPageGetResources(const IPPage* page)
{
    return page ? page->resources : nullptr;
}

// Finds the Resources without storing anything, unlike setUpResources, so it also serves records
// from ipPageRecordCreate. The page must not be null. The walk ends at a node that is its own
// parent, and the limit of 64 levels ends longer loops in a damaged page tree.
IPDict* ipPageInheritedResources(const IPPage* page)
{
    if (page->resources)
        return page->resources;
    IPDict* node = page->dict;
    for (int level = 0; node && level < 64; level++) {
        if (IPDict* resources = ipDictGetQuietDict(node, "Resources"))
            return resources;
        IPDict* parent = ipDictGetQuietDict(node, "Parent");
        if (parent == node)
            break;
        node = parent;
    }
    return nullptr;
}

// The shared body of the four box getters; the member pointer picks the box. A null page gives a
// cleared rectangle, and a null out is handed straight back.
static OLKRect* copyBox(const IPPage* page, const OLKRect IPPage::*box, OLKRect* out)
{
    if (!out)
        return out;
    if (page)
        *out = page->*box;
    else
        rectClear(out);
    return out;
}

OLKRect* ipPageGetMediaBox(const IPPage* page, OLKRect* out)
{
    return copyBox(page, &IPPage::mediaBox, out);
}

OLKRect* ipPageGetCropBox(const IPPage* page, OLKRect* out)
{
    return copyBox(page, &IPPage::cropBox, out);
}

OLKRect* ipPageGetBleedBox(const IPPage* page, OLKRect* out)
{
    return copyBox(page, &IPPage::bleedBox, out);
}

OLKRect* ipPageGetTrimBox(const IPPage* page, OLKRect* out)
{
    return copyBox(page, &IPPage::trimBox, out);
}

// Returns the rotation code and, when out is given, a copy of the record, so the caller's copy
// stays usable after ipPageSetRotate has replaced the page's own. Without a page or a record, out
// is zeroed and the code is 0.
int ipPageGetRotationInfo(const IPPage* page, IPPageRotation* out)
{
    if (!page || !page->rotation) {
        if (out)
            std::memset(out, 0, sizeof *out);
        return 0;
    }
    if (out)
        *out = *page->rotation;
    return page->rotationCode;
}

int ipPageGetRotate(const IPPage* page)
{
    if (!page)
        return 0;
    IPObj* v = ipPageGetInheritedKey(page, "Rotate");
    v = v ? ipDocResolveValue(page->doc, v) : nullptr;
    if (!v)
        return 0;
    if (v->type != IPOBJ_INT) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "/Rotate should be integer");
        return 0;
    }
    return v->v.i;
}

int ipRotateToCode(int degrees)
{
    // The remainder keeps the sign of the dividend in C++, hence the correction below. -90 stays
    // -90, becomes 270 and gives code 3; 450 becomes 90 and gives code 1; 45 matches no case and
    // gives 0.
    int r = degrees % 360;
    if (r < 0)
        r += 360;
    switch (r) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

int ipPageGetRotation(const IPPage* page)
{
    return page ? page->rotationCode : 0;
}

IPArray* ipPageGetBeads(const IPPage* page)
{
    return page ? ipDictGetQuietArray(page->dict, "B") : nullptr;
}

int ipPageHasFields(const IPPage* page)
{
    return page && ipArrayGetCount(page->fieldIds) > 0;
}

void ipPageClearFields(IPPage* page)
{
    // The array belongs to the page dictionary, so this empties its FIDArray as well as the page's
    // view of it.
    if (page && page->fieldIds)
        ipArrayClear(page->fieldIds);
}

int ipPageUsesStyles(const IPPage* page)
{
    return page ? page->stylesMark : 0;
}

int ipPageHasValidStructure(IPPage* page)
{
    if (!page)
        return 1;
    // An invalid document overrides whatever the page says. Otherwise a page counts as valid
    // unless its dictionary holds an integer that says differently, so a missing key means 1.
    if (!ipDocIsStructureValid(page->doc))
        return 0;
    IPObj* v = ipDictGetQuietStr(page->dict, "OLKValidStructure", -1);
    return v && v->type == IPOBJ_INT ? v->v.i : 1;
}

void ipPageSetValidStructure(IPPage* page, int valid)
{
    if (!page || !page->dict)
        return;
    IPName* key = ipNameIntern("OLKValidStructure");
    // Only the invalid state is stored. Valid is expressed by the absence of the key, which
    // matches the default in ipPageHasValidStructure.
    if (valid) {
        ipDictDelete(page->dict, key);
    } else {
        IPObj zero;
        ipDictPut(page->dict, key, ipObjSetInt(0, &zero));
    }
}

// ---------------------------------------------------------------------------
// Boxes

int ipPageWriteBoxKey(IPPage* page, const OLKRect* rect, const char* key)
{
    // Writes the dictionary only; the caller has to keep the matching box field of the record in
    // step. A null rect stands for the current MediaBox. Without a page, a dictionary or a key
    // there is nothing to write, and that counts as success.
    if (!page || !page->dict || !key)
        return 0;
    const OLKRect& r = rect ? *rect : page->mediaBox;
    IPArray* array = ipArrayCreate(page->doc, 4);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The elements go in as left, bottom, right, top, the order in which readBox reads them back,
    // which differs from the field order of OLKRect.
    const float v[4] = {r.left, r.bottom, r.right, r.top};
    IPObj item;
    for (int i = 0; i < 4; i++) {
        if (int rc = ipArrayPut(array, i, ipObjSetReal(v[i], &item)))
            return rc;
    }
    IPObj value;
    if (int rc = ipDictPut(page->dict, ipNameIntern(key), ipObjSetArray(array, &value)))
        return rc;
    ipDocSetModified(page->doc);
    return 0;
}

// The dictionary is written first, so a failure leaves the record's box as it was. The rotation
// record and the guides depend on the MediaBox and are brought up to date after it.
int ipPageStoreMediaBox(IPPage* page, const OLKRect* rect)
{
    if (!page || !rect)
        return 0;
    if (int rc = ipPageWriteBoxKey(page, rect, "MediaBox"))
        return rc;
    page->mediaBox = *rect;
    fillRotation(page);
    ipPageRefitGuides(page);
    return 0;
}

// Stores the rectangle without cutting it to the MediaBox, so a caller that needs that must do it
// beforehand. A null rect sets the CropBox to the MediaBox. The rotation record is not refilled
// because it is measured from the MediaBox alone.
int ipPageStoreCropBox(IPPage* page, const OLKRect* rect)
{
    if (!page)
        return 0;
    OLKRect r = rect ? *rect : page->mediaBox;
    if (int rc = ipPageWriteBoxKey(page, &r, "CropBox"))
        return rc;
    page->cropBox = r;
    ipPageRefitGuides(page);
    return 0;
}

// The CropBox goes first, so it stays changed if writing the MediaBox then fails. With a null rect
// the CropBox takes the MediaBox, and the MediaBox step does nothing.
int ipPageSetCropBox(IPPage* page, const OLKRect* rect, int alsoMedia)
{
    if (!page)
        return 0;
    if (ipPageStoreCropBox(page, rect))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (alsoMedia && ipPageStoreMediaBox(page, rect))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

// ---------------------------------------------------------------------------
// Rotation

int ipPageSetRotate(IPPage* page, int degrees)
{
    if (!page || !page->dict)
        return 0;
    if (degrees % 90 != 0)
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "Angle must be multiple of 90 degrees");
    // Brings the angle into 0 to 270 before it is stored: -90 is written as 270 and 450 as 90.
    int normalised = degrees % 360;
    if (normalised < 0)
        normalised += 360;
    IPObj value;
    // The value goes into the page's own dictionary, where it takes precedence over a Rotate
    // inherited from the page tree. Other pages below the same parent are not affected.
    if (int rc = ipDictPut(page->dict, ipNameIntern("Rotate"), ipObjSetInt(normalised, &value)))
        return rc;
    int code = rotationFromDict(page);
    bool changed = code != page->rotationCode;
    page->rotationCode = static_cast<uint8_t>(code);
    page->resourceTop = -1;
    // The new record is allocated before the old one is freed, so page->rotation does not dangle
    // if memory runs out. Pointers to the old record that were kept elsewhere are invalid after a
    // successful call.
    auto* fresh = static_cast<IPPageRotation*>(olkcalloc(sizeof(IPPageRotation), "ipPageFromDict qs3"));
    if (!fresh)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::free(page->rotation);
    page->rotation = fresh;
    fillRotation(page);
    ipDocSetModified(page->doc);
    // Setting the angle the page already has, such as 360 on an unrotated page, leaves the guides
    // alone.
    if (changed)
        ipPageRemakeGuides(page);
    return 0;
}

int ipPageSetRotateAngle(IPPage* page, int degrees)
{
    if (ipPageSetRotate(page, degrees))
        return olkErrorOr(OLK_E_RANGE);
    return 0;
}

void ipPageGetRotationMatrix(const IPPage* page, IPMatrix* out)
{
    if (!out)
        return;
    // The identity is set first, so unrotated pages and early returns still give the caller a
    // usable matrix.
    ipMatrixSetIdentity(out);
    if (!page || page->rotationCode == 0 || page->rotationCode > 3)
        return;
    float w = page->mediaBox.right - page->mediaBox.left;
    float h = page->mediaBox.top - page->mediaBox.bottom;
    float hw = w / 2, hh = h / 2;
    // The box is moved so that its centre is the origin, turned, and moved back by half of its new
    // size, which places the turned box at the origin again. For a 612 by 792 box at 0, 0 with
    // code 1, the corner (612, 0) goes to (306, -396), then (-396, -306), then (0, 0), and (0, 0)
    // ends at (0, 612).
    IPMatrix toCentre = {1, 0, 0, 1, -hw, -hh};
    IPMatrix turn;
    IPMatrix back = {1, 0, 0, 1, 0, 0};
    switch (page->rotationCode) {
    case 1:
        turn = {0, -1, 1, 0, 0, 0};
        // After a quarter turn the old height lies along x and the old width along y, so the two
        // halves change places here. The half turn in case 2 keeps them as they are.
        back.e = hh;
        back.f = hw;
        break;
    case 2:
        turn = {-1, 0, 0, -1, 0, 0};
        back.e = hw;
        back.f = hh;
        break;
    default:
        turn = {0, 1, -1, 0, 0, 0};
        back.e = hh;
        back.f = hw;
        break;
    }
    IPMatrix m;
    ipMatrixMultiply(&m, &toCentre, &turn);
    ipMatrixMultiply(out, &m, &back);
}

void ipPageGetMatrix(const IPPage* page, IPMatrix* out)
{
    if (!out)
        return;
    ipMatrixSetIdentity(out);
    if (!page || page->rotationCode == 0 || page->rotationCode > 3)
        return;
    // Here the turn is about the centre of the CropBox and that centre stays where it is, unlike
    // ipPageGetRotationMatrix, which moves the turned box to the origin. With a CropBox of [0 0
    // 612 792] and code 1, the centre (306, 396) is kept and the corner (0, 0) goes to (-90, 702).
    float cx = (page->cropBox.left + page->cropBox.right) / 2;
    float cy = (page->cropBox.bottom + page->cropBox.top) / 2;
    // A clockwise quarter turn is (x, y) -> (y, -x).
    IPMatrix turn = {-1, 0, 0, -1, 0, 0};
    if (page->rotationCode == 1)
        turn = {0, -1, 1, 0, 0, 0};
    else if (page->rotationCode == 3)
        turn = {0, 1, -1, 0, 0, 0};
    IPMatrix toCentre = {1, 0, 0, 1, -cx, -cy};
    IPMatrix back = {1, 0, 0, 1, cx, cy};
    IPMatrix m;
    ipMatrixMultiply(&m, &toCentre, &turn);
    ipMatrixMultiply(out, &m, &back);
}

int* ipPageRangeGetRotationAngles(IPDoc* doc, const int* indices, int count, int mode)
{
    // Rows are the page's present rotation code, columns the mode. Mode 0 takes 90 degrees off the
    // present angle, mode 1 adds 90 and mode 2 adds 180, all within 0 to 270. A page at 90 degrees
    // (row 1) gives 0, 180 or 270. The pages are only read; applying the angles is left to the
    // caller.
    static const int kTable[4][3] = {{270, 90, 180}, {0, 180, 270}, {90, 270, 0}, {180, 0, 90}};
    if (!doc || !indices || count <= 0 || mode < 0 || mode > 2)
        return nullptr;
    auto* angles = static_cast<int*>(olkcallocArray(static_cast<size_t>(count), sizeof(int), "ipPageRangeGetRotationAngles"));
    if (!angles)
        return nullptr;
    OLKProgress* progress = ipGetProgress();
    for (int i = 0; i < count; i++) {
        olkProgressMessage(progress, 0, ipGStr("Processing page %d"), i + 1);
        IPPage* page = ipDocLoadPage(doc, indices[i]);
        // One page that cannot be loaded drops the whole result, so the caller gets an angle for
        // all count pages or a null pointer. A returned array belongs to the caller, who frees it.
        if (!page) {
            std::free(angles);
            olkProgressMessage(progress, 0, "%s", "");
            return nullptr;
        }
        angles[i] = kTable[page->rotationCode & 3][mode];
        ipPageRelease(page);
    }
    olkProgressMessage(progress, 0, "%s", "");
    return angles;
}

// ---------------------------------------------------------------------------
// Resizing

int ipPageResize(IPPage* page, IPSelect* selection, float sx, float sy, int mode, const IPPageRotation* rotation,
    void* argument)
{
    (void)argument;
    if (!page || mode < 0 || mode > 2)
        return 0;
    if (mode == 0 && selection) {
        // The objects in the MediaBox scale with it about its lower-left corner.
        if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
            return OLK_SET_ERROR(OLK_E_RANGE, "Scale factors must be above 0");
        OLKRect box = page->mediaBox;
        rectNormalise(&box);
        // The offsets hold the lower-left corner in place. With left 10 and sx 2 the offset is 10
        // - 20 = -10, so x = 10 maps to 20 - 10 = 10 and x = 60 maps to 110.
        IPMatrix m {sx, 0, 0, sy, box.left - box.left * sx, box.bottom - box.bottom * sy};
        // The single factor is the scale nearer to 1, and sy when both are equally near: sx 2 with
        // sy 1.5 gives 1.5.
        float factor = std::fabs(1 - sy) <= std::fabs(1 - sx) ? sy : sx;
        // The selection serves as a working list here, so what the caller had selected is lost,
        // whether the scaling succeeds or fails. This runs before the boxes change because the
        // objects are picked by the old MediaBox.
        ipSelectClear(selection);
        int rc = ipSelectObjectsInRect(selection, page, &box);
        if (rc == 0)
            rc = ipSelectTransformEntries(selection, page, &m, factor, IP_UNDO_TRANSFORM, "scale");
        ipSelectClear(selection);
        if (rc)
            return rc;
    }
    const IPPageRotation* rot = rotation ? rotation : page->rotation;
    OLKRect media = page->mediaBox;
    OLKRect crop = page->cropBox;
    OLKRect bleed = page->bleedBox;
    OLKRect trim = page->trimBox;
    auto width = [](const OLKRect& r) { return r.right - r.left; };
    auto height = [](const OLKRect& r) { return r.top - r.bottom; };
    // Scales a box about its own centre: edges at 0 and 100 with a factor of 2 become -50 and 150.
    // The braces follow the field order top, left, bottom, right.
    auto aboutCentre = [&](OLKRect& r) {
        float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        float w = width(r) * sx, h = height(r) * sy;
        r = {cy + h / 2, cx - w / 2, cy - h / 2, cx + w / 2};
    };
    // Mode 2 works on the page as it is seen, so the boxes are turned first. Bottom then means the
    // lower edge in the rotated view, and the boxes are turned back once the height has changed.
    if (mode == 2) {
        rectRotateForPage(rot, &media);
        rectRotateForPage(rot, &crop);
    }
    if (mode == 0) {
        // The page is edited in every case.
        ipPageSetEdited(page);
        float left = media.left, bottom = media.bottom;
        OLKRect c = crop;
        // The CropBox is scaled about the lower-left corner of the MediaBox, not its own, so it
        // keeps its relative place on the page. With the MediaBox starting at 0 and sx 2, crop
        // edges at 36 and 576 go to 72 and 1152.
        crop.left = left + (c.left - left) * sx;
        crop.right = left + (c.right - left) * sx;
        crop.bottom = bottom + (c.bottom - bottom) * sy;
        crop.top = bottom + (c.top - bottom) * sy;
        media.right = left + width(media) * sx;
        media.top = bottom + height(media) * sy;
        aboutCentre(bleed);
        aboutCentre(trim);
    } else {
        if (mode == 1) {
            aboutCentre(media);
            aboutCentre(crop);
        } else {
            // The top edge stays and the bottom edge moves: a box from 0 to 792 with sy 0.5 then
            // runs from 396 to 792. sx plays no part in this mode.
            media.bottom = media.top - height(media) * sy;
            crop.bottom = crop.top - height(crop) * sy;
            rectUnrotateForPage(rot, &media);
            rectUnrotateForPage(rot, &crop);
        }
        OLKRect cut;
        // The bleed and trim boxes are not scaled here but cut to the new MediaBox. One that no
        // longer meets it becomes an all-zero rectangle.
        bleed = rectIntersection(&cut, &bleed, &media) ? cut : OLKRect {};
        trim = rectIntersection(&cut, &trim, &media) ? cut : OLKRect {};
    }
    page->mediaBox = media;
    page->cropBox = crop;
    page->bleedBox = bleed;
    page->trimBox = trim;
    // rot may be the page's own record, which this call rewrites in place, so both the turning and
    // the turning back of the boxes have to be finished by now.
    fillRotation(page);

    // The dictionary: MediaBox always, the other boxes only where the page has them itself.
    if (int rc = ipPageWriteBoxKey(page, &media, "MediaBox"))
        return rc;
    struct Own {
        const char* key;
        const OLKRect* box;
    } own[] = {{"CropBox", &crop}, {"BleedBox", &bleed}, {"TrimBox", &trim}};
    for (const Own& o : own) {
        // A fresh array in place of the page's own: the old one may be an
        // indirect array that other pages name too, and they keep their box.
        IPObj* v = ipDictGetQuietStr(page->dict, o.key, -1);
        if (v && v->type == IPOBJ_ARRAY && ipArrayGetCount(v->v.array) == 4) {
            if (int rc = ipPageWriteBoxKey(page, o.box, o.key))
                return rc;
        }
    }
    ipDocSetModified(page->doc);
    ipPageRefitGuides(page);
    return 0;
}

// Puts back the boxes an undo step saved: the MediaBox, and the CropBox
// (written only when the page has one of its own, as resizing writes it).
int ipPageRestoreBoxes(IPPage* page, const OLKRect* media, const OLKRect* crop)
{
    if (!page || !media || !crop)
        return 0;
    page->mediaBox = *media;
    page->cropBox = *crop;
    // The record's width and height follow from the MediaBox, so they are worked out again for the
    // box just put back.
    fillRotation(page);
    if (int rc = ipPageWriteBoxKey(page, media, "MediaBox"))
        return rc;
    IPObj* own = ipDictGetQuietStr(page->dict, "CropBox", -1);
    if (own && own->type == IPOBJ_ARRAY) {
        if (int rc = ipPageWriteBoxKey(page, crop, "CropBox"))
            return rc;
    }
    ipPageSetEdited(page);
    ipDocSetModified(page->doc);
    return 0;
}

// ---------------------------------------------------------------------------
// Identifier

void ipPageGetUID(IPPage* page, char* buffer)
{
    if (!buffer)
        return;
    // The caller's buffer must have room for 20 bytes. Clearing it first makes the result an empty
    // string without a page or dictionary, and ends a stored identifier that is shorter than the
    // buffer.
    std::memset(buffer, 0, 20);
    if (!page || !page->dict)
        return;
    IPObj* v = ipDictGetQuietStr(page->dict, "OLOID", -1);
    if (v && v->type == IPOBJ_STRING && v->v.string) {
        int n = std::min(20, ipStringGetLength(v->v.string));
        std::memcpy(buffer, ipStringGetData(v->v.string), static_cast<size_t>(n));
        // A stored value of 20 bytes or more fills the buffer, so the last byte is overwritten
        // with the terminator and 19 characters remain.
        buffer[19] = 0;
        return;
    }
    // A page without an identifier gets a random one, stored in its dictionary so that later calls
    // return the same. Without a document nothing is stored, and the next call makes up another.
    olkRandomLetters(buffer, 20);
    IPString* s = ipStringCreate(page->doc ? page->doc->arena : nullptr, buffer, 20);
    if (!s || !page->doc)
        return;
    IPObj value;
    ipDictPut(page->dict, ipNameIntern("OLOID"), ipObjSetString(s, &value));
}

// ---------------------------------------------------------------------------
// Resources

const char* const kIPPageInheritedKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate", nullptr};

// Walks from the page dictionary up through Parent and returns the first entry whose value is not
// null once resolved. The result points at the stored value inside that dictionary, possibly still
// a reference, so callers resolve it themselves and must not keep it across changes to the
// dictionary.
IPObj* ipPageDictGetInherited(IPDoc* doc, IPDict* pageDict, const char* key)
{
    IPName* atom = key ? ipNameLookup(key) : nullptr;
    if (!doc || !pageDict || !atom)
        return nullptr;
    // Failed lookups on the way up are expected, so the error state is put back at the end and a
    // caller's earlier error is neither lost nor replaced.
    OLKErrorState before;
    olkErrorSave(&before);
    IPName* parentKey = ipNameIntern("Parent");
    std::unordered_set<IPDict*> seen;
    IPObj* found = nullptr;
    IPDict* node = pageDict;
    // The set of visited nodes ends the walk when a damaged tree leads back to a node already
    // seen, and the level limit bounds its length in any case.
    for (int level = 0; node && level < IP_PAGE_TREE_MAX_LEVELS && seen.insert(node).second; level++) {
        if (IPDictEntry* e = ipDictFindEntry(node, atom)) {
            IPObj* v = ipDocResolveValue(doc, &e->value);
            // An entry that is null, or a reference that resolves to nothing, counts as absent,
            // and the search goes on in the parent.
            if (v && v->type != IPOBJ_NULL) {
                found = &e->value;
                break;
            }
        }
        IPDictEntry* parent = ipDictFindEntry(node, parentKey);
        IPObj* up = parent ? ipDocResolveValue(doc, &parent->value) : nullptr;
        node = up && up->type == IPOBJ_DICT ? up->v.dict : nullptr;
    }
    olkErrorRestore(&before);
    return found;
}

// Makes the page dictionary independent of its ancestors for the keys listed above. Keys the page
// already has are kept, a null value counts as missing, and a key found nowhere stays absent. The
// value is put in unresolved, so an inherited reference remains a reference to the same object.
int ipPageDictTakeInherited(IPDoc* doc, IPDict* pageDict)
{
    for (int i = 0; kIPPageInheritedKeys[i]; i++) {
        const char* key = kIPPageInheritedKeys[i];
        IPObj* own = ipDictGetQuietStr(pageDict, key, -1);
        if (own && own->type != IPOBJ_NULL)
            continue;
        if (IPObj* from = ipPageDictGetInherited(doc, pageDict, key)) {
            IPObj copy = *from;
            if (int rc = ipDictPut(pageDict, ipNameIntern(key), &copy))
                return rc;
        }
    }
    return 0;
}

IPObj* ipPageGetInheritedKey(const IPPage* page, const char* key)
{
    // A page whose dictionary belongs to another document gets null, as if the key were absent,
    // because its references could not be resolved in page->doc.
    if (!page || !page->dict || !key || page->dict->owner != page->doc)
        return nullptr;
    return ipPageDictGetInherited(page->doc, page->dict, key);
}

int ipPageObjSetParent(IPDoc* doc, IPObj* node, uint32_t parentRef)
{
    IPObj* v = node ? ipDocResolveValue(doc, node) : nullptr;
    if (!v || v->type != IPOBJ_DICT) {
        char text[120];
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "ipPageObjSetParent obj is not a dict it is: %s", ipObjToStr(v, text, sizeof text));
    }
    IPObj ref;
    // The parent is stored as a reference, not as a nested dictionary, since the parent's Kids
    // lead back to this node.
    return ipDictPut(v->v.dict, ipNameIntern("Parent"), ipObjSetRef(parentRef, &ref));
}

namespace {

// The Resources that hold the page's guides: the page dictionary's own, made
// a direct copy first when the page names an indirect dictionary, which
// other pages may name too and would then show this page's guides. The copy
// leaves out the shared guides. NULL with the error.
IPDict* guideResources(IPPage* page)
{
    IPName* key = ipNameIntern("Resources");
    // The raw entry is needed here, as the quiet dictionary lookup would not show whether the
    // value is held directly or through a reference.
    IPDictEntry* e = page->dict && key ? ipDictFindEntry(page->dict, key) : nullptr;
    if (!e)
        return page->resources;
    if (e->value.type == IPOBJ_DICT)
        return e->value.v.dict;
    IPObj* shared = ipDocResolveValue(page->doc, &e->value);
    if (!shared || shared->type != IPOBJ_DICT)
        return page->resources;
    IPDict* from = shared->v.dict;
    IPDict* own = ipDictCreate(page->doc);
    if (!own)
        return nullptr;
    IPName* guides = ipNameIntern("OrlecGuides");
    IPName* uid = ipNameIntern("OLUID");
    // Only the top level is new: nested values such as fonts or images go in as they stand. The
    // page dictionary is changed after all entries have been copied, so a failure on the way
    // leaves the page with its old Resources.
    for (IPDictEntry* f = ipDictFirstEntry(from); f; f = ipDictNextEntry(f)) {
        if (f->key == guides || f->key == uid)
            continue;
        if (ipDictPut(own, f->key, &f->value))
            return nullptr;
    }
    IPObj value;
    if (ipDictPut(page->dict, key, ipObjSetDict(own, &value)))
        return nullptr;
    IPDict* stored = ipDictGetQuietDict(page->dict, "Resources");
    // The page's pointer is moved to the copy only when it pointed at the shared dictionary.
    // Without this, later lookups and additions would still go to the dictionary that other pages
    // may use.
    if (page->resources == from)
        page->resources = stored;
    return stored;
}

} // namespace

int ipPageAddGuidesResource(IPPage* page, const char* name, const IPObj* value)
{
    if (!page || !name || !value)
        return 0;
    IPDict* resources = page->dict ? guideResources(page) : nullptr;
    // A null dictionary has two meanings, told apart by the recorded error: with one, making the
    // copy failed; without one, the page has no such dictionary and the record's resources are
    // tried next.
    if (!resources && olkGetError())
        return olkGetError();
    if (!resources)
        resources = page->resources;
    if (!resources)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "Missing key");
    IPName* category = ipNameIntern("OrlecGuides");
    // Two views of the same entry: held shows whether it is a reference, while guides is the
    // dictionary it leads to.
    IPDictEntry* held = ipDictFindEntry(resources, category);
    IPDict* guides = ipDictGetQuietDict(resources, "OrlecGuides");
    if (guides && held && held->value.type == IPOBJ_REF) {
        // An OrlecGuides object may be named by other pages' resources too:
        // this page's guides go into a copy of its own.
        IPDict* own = ipDictCopy(guides);
        IPObj value;
        if (!own)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(resources, category, ipObjSetDict(own, &value)))
            return rc;
        guides = ipDictGetQuietDict(resources, "OrlecGuides");
    }
    if (!guides) {
        guides = ipDictCreateIndirect(page->doc);
        if (!guides)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj ref;
        if (int rc = ipDictPut(resources, ipNameIntern("OrlecGuides"), ipObjSetRef(ipDictGetObjRef(guides), &ref)))
            return rc;
    }
    return ipDictPut(guides, ipNameIntern(name), value);
}

// Returns the name under which this page can use the colour's space or shading, or null. Device
// spaces need no resource. Otherwise the order is: a name the page already has for the same value,
// the colour's own name when the page reads from the same Resources, and last a new temporary name
// for a resource of this document.
IPName* ipPageImportColourSpaceRes(IPPage* page, const IPColour* colour)
{
    if (!page || !colour)
        return nullptr;
    bool shading = colour->family == IP_COLOUR_SHADING || colour->resourceKind == IP_COLOUR_RESOURCE_SHADING;
    IPName* name = shading ? colour->patternName : colour->spaceName;
    if (!name && !shading) {
        // A device colour set without naming its space (rg, k, g).
        static const char* const kDevice[] = {nullptr, "DeviceGray", "DeviceRGB", "DeviceCMYK"};
        return colour->family >= 1 && colour->family <= 3 ? ipNameIntern(kDevice[colour->family]) : nullptr;
    }
    if (!name)
        return nullptr;
    if (!shading) {
        // These names can be used in content without an entry in the ColorSpace resources, so no
        // lookup is made for them. A shading has no such built-in names.
        for (const char* plain : {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"}) {
            if (std::strcmp(ipNameGetStr(name), plain) == 0)
                return name;
        }
    }
    const char* category = shading ? "Shading" : "ColorSpace";
    IPDictEntry* e = colourResource(colour, category, name);
    if (!e)
        return nullptr;
    // Tried before the colour's own name, since the page may hold the same value under another
    // name; reusing that avoids a second entry for one object.
    if (IPName* held = ipPageFindObjectName(page, category, &e->value))
        return held;
    if (readsFrom(page, colour->resources))
        return name;
    if (!sameDocument(page, colour))
        return nullptr;
    return tempName(page, page->resources, category, &e->value);
}

IPName* ipPageImportPatternRes(IPPage* page, const IPColour* colour)
{
    if (!page || !colour || !colour->patternName)
        return nullptr;
    IPName* name = colour->patternName;
    // The common case, a pattern from the page's own Resources, keeps its name without any lookup,
    // so it is not checked here that the entry exists.
    if (colour->resources && colour->resources == page->resources)
        return name;
    IPDictEntry* e = colourResource(colour, "Pattern", name);
    if (!e)
        return nullptr;
    if (IPName* held = ipPageFindObjectName(page, "Pattern", &e->value))
        return held;
    if (readsFrom(page, colour->resources))
        return name;
    if (!sameDocument(page, colour))
        return nullptr;
    // Into the form or pattern being drawn, when there is one.
    IPDict* target = nullptr;
    // The range test covers both an empty stack, where the top is -1, and a top past the array. In
    // either case the name goes into the page's Resources instead.
    if (page->resourceTop >= 0 && page->resourceTop < IP_PAGE_RESOURCE_STACK_MAX)
        target = ipPageGetStackedResources(page, page->resourceTop);
    return tempName(page, target ? target : page->resources, "Pattern", &e->value);
}

int ipResourcesEnumFonts(IPDict* resources, IPDict* pageNode, IPFontEnumCallback callback, void* data)
{
    if (!resources || !callback)
        return 0;
    // Each dictionary is handled once: a set of this walk's own, so that the
    // object table's marks (which the save's clean-up owns) are not touched.
    std::unordered_set<const void*> seen;
    // Dictionaries wait in a list rather than in recursive calls, so deeply nested forms cannot
    // exhaust the stack. pageNode is set for the starting item alone; forms and ancestors are
    // queued with null, which keeps them from climbing the page tree themselves.
    struct Item {
        IPDict* resources;
        IPDict* pageNode;
    };
    std::vector<Item> work {{resources, pageNode}};
    while (!work.empty()) {
        Item item = work.back();
        work.pop_back();
        IPDoc* doc = item.resources->owner;
        IPDict* fonts = ipDictGetQuietDict(item.resources, "Font");
        if (fonts) {
            // What is handled once is the Font dictionary, not the font: a font named in two such
            // dictionaries reaches the callback twice. A result other than 0 from the callback
            // ends the walk and is returned.
            if (seen.insert(fonts).second) {
                for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
                    if (int rc = callback(doc, e->key, &e->value, data))
                        return rc;
                }
            }
        } else if (item.pageNode) {
            // With no Font dictionary at the start, the Resources of all ancestors within the
            // level limit are queued, not just the nearest. The self-parent test ends the simplest
            // loop early.
            IPDict* node = ipDictGetQuietDict(item.pageNode, "Parent");
            for (int level = 0; node && level < IP_PAGE_TREE_MAX_LEVELS; level++) {
                if (IPDict* inherited = ipDictGetQuietDict(node, "Resources")) {
                    if (seen.insert(inherited).second)
                        work.push_back({inherited, nullptr});
                }
                IPDict* parent = ipDictGetQuietDict(node, "Parent");
                if (parent == node)
                    break;
                node = parent;
            }
        }
        IPDict* xobjects = ipDictGetQuietDict(item.resources, "XObject");
        // An XObject dictionary shared by several Resources is searched once, which also ends the
        // walk when a form's resources name the form itself.
        if (!xobjects || !seen.insert(xobjects).second)
            continue;
        for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) {
            IPObj* v = ipDocResolveValue(doc, &e->value);
            if (!v || v->type != IPOBJ_STREAM || !v->v.stream)
                continue;
            IPDict* streamDict = ipStreamGetDict(v->v.stream);
            IPObj* subtype = streamDict ? ipDictGetQuietStr(streamDict, "Subtype", -1) : nullptr;
            if (!subtype || subtype->type != IPOBJ_NAME || std::strcmp(ipNameGetStr(subtype->v.name), "Form") != 0)
                continue;
            IPDict* formResources = ipDictGetQuietDict(streamDict, "Resources");
            // Both the form and its Resources are remembered: a form may be listed under several
            // names, and several forms may share one Resources dictionary.
            if (!formResources || !seen.insert(streamDict).second)
                continue;
            if (seen.insert(formResources).second)
                work.push_back({formResources, nullptr});
        }
    }
    olkClearError();
    return 0;
}

OLKPoint* ipPageGetThinRules(IPPage* page, int32_t* count)
{
    // The count is in points, two for each rule, and includes removed ones. The returned array
    // still belongs to the page and may be replaced by the next ipPageAddThinRule.
    if (count)
        *count = page && page->thinRules ? page->thinRuleCount : 0;
    return page && page->thinRuleCount > 0 ? page->thinRules : nullptr;
}

void ipPageRemoveThinRule(IPPage* page, int32_t pair)
{
    if (!page || pair < 0 || pair >= page->thinRuleCount / 2)
        return;
    // The two points are overwritten with a marker instead of closing the gap, so the pair numbers
    // of the other rules stay valid. Pair 3 covers points 6 and 7. Readers of the array have to
    // skip marked pairs.
    for (int i = 0; i < 2; i++)
        page->thinRules[2 * pair + i] = OLKPoint {IP_THIN_RULE_REMOVED, IP_THIN_RULE_REMOVED};
}

int ipPageAddThinRule(IPPage* page, const OLKPoint* p0, const OLKPoint* p1)
{
    if (!page || !p0 || !p1)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Thin rules");
    if (page->thinRuleCount + 2 > page->thinRuleCapacity) {
        // Keeps the doubling below within the range of int32_t.
        if (page->thinRuleCapacity > INT32_MAX / 2 - 16)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Thin rules");
        // Capacity is in points and goes 16, 32, 64 and so on, so the first block holds 8 rules.
        // It stays even, and a rule's two points fit together.
        int32_t capacity = page->thinRuleCapacity ? page->thinRuleCapacity * 2 : 16;
        auto* grown = static_cast<OLKPoint*>(
            olkcallocArray(static_cast<size_t>(capacity), sizeof(OLKPoint), "Thin rules"));
        if (!grown)
            return OLK_E_OUT_OF_MEMORY;
        if (page->thinRuleCount)
            std::memcpy(grown, page->thinRules, sizeof(OLKPoint) * static_cast<size_t>(page->thinRuleCount));
        // The old block is freed only after its points have been copied, so when memory runs out
        // the page keeps the rules it had.
        std::free(page->thinRules);
        page->thinRules = grown;
        page->thinRuleCapacity = capacity;
    }
    page->thinRules[page->thinRuleCount++] = *p0;
    page->thinRules[page->thinRuleCount++] = *p1;
    return 0;
}
