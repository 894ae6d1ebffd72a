// A page of the layout layer's document: its life by uses, its geometry (the
// rotation record, the crop box turned into the displayed orientation) and
// the staleness of its analysis.
#include "runway2/olkpage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ippage.h"
#include "global/text/ichar.h"
#include "ipgstate.h"
#include "ipimage.h"
#include "ipviscolourfamily.h"
#include "ipthread.h"
#include "runway2/analyse.h"
#include "runway2/annot.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/illustrations.h"
#include "runway2/lines.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olkdoc.h"
#include "runway2/picture.h"
#include "runway2/pictures.h"
#include "runway2/runway.h"
#include "runway2/rules.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Font names are compared on their first 127 characters.
const size_t kFontNameKept = 127;

// The sign is tested before the cast, so the unsigned comparison sees only real indexes.
// olkPageFree relies on this before it touches the document's per-page tables, and
// olkPageCountTableBoxes before it looks up the page's annotations.
bool pageIndexInDoc(const OLKPage* page)
{
    return page && page->doc && page->pageIndex >= 0
        && static_cast<uint32_t>(page->pageIndex) < page->doc->pageCount;
}

// Frees the record and what it holds; the IPPage use goes back.
void destroyOlkPage(OLKPage* page)
{
    // The reset is handed the whole record, so it runs before the galley info, the IPPage and the
    // quadSpace go. Half-built pages from olkPageCreate come through here as well: their unset
    // pointers are still null, which std::free ignores and the ipPage test skips.
    olkPageResetAnalysis(page);
    ginfoFree(page->galleyInfo);
    page->galleyInfo = nullptr;
    std::free(page->frags);
    if (page->ipPage)
        ipPageRelease(page->ipPage);
    std::free(page->quadSpace);
    std::free(page);
}

// Lower case, and the first "word" (with a '-' right before it) taken out.
void fontNameDropWord(char* name, const char* word)
{
    // Only the first occurrence goes. In "arial-bolditalic" the word "italic" follows a 'd', so no
    // hyphen is taken and "arial-bold" is left; dropping "bold" from that also removes the '-' and
    // leaves "arial".
    char* at = std::strstr(name, word);
    if (!at)
        return;
    size_t length = std::strlen(word);
    char* from = at + length;
    if (at > name && at[-1] == '-')
        at--;
    // Source and target overlap in the same buffer, hence memmove; the extra 1 carries the
    // terminating zero along.
    std::memmove(at, from, std::strlen(from) + 1);
}

// Builds the key both font comparisons use. The buffer must hold kFontNameKept + 1 bytes, and a
// null name gives an empty key. Lower-casing has to come before the words are dropped, because
// they are searched for in lower case: "Times-Roman" becomes "times-roman" and then "times".
void fontNameCompareKey(char* out, const char* name, bool dropBold)
{
    size_t n = 0;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (; name && name[n] && n < kFontNameKept; n++)
        out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    out[n] = 0;
    fontNameDropWord(out, "regular");
    fontNameDropWord(out, "italic");
    fontNameDropWord(out, "roman");
    if (dropBold)
        fontNameDropWord(out, "bold");
}

// Crop edges are floats that have been through a rotation, so olkPageUpdateGeometry allows a
// tolerance; an exact comparison could report a change that is only rounding.
bool cropEdgeSame(float a, float b)
{
    return std::fabs(a - b) <= OLK_FLOAT_TOLERANCE;
}

} // namespace

// Builds the page in stages and undoes them on failure. Until the quadSpace exists only the bare
// record has to be freed; from then on destroyOlkPage does the clean-up. The use count stays 0, so
// the caller has to take the first use itself.
OLKPage* olkPageCreate(OLKDoc* doc, int index)
{
    if (!doc || !doc->pageMap || index < 0 || static_cast<uint32_t>(index) >= doc->pageCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", index);
        return nullptr;
    }
    auto* page = static_cast<OLKPage*>(olkcalloc(sizeof(OLKPage), "OLKPage creation"));
    if (!page)
        return nullptr;
    page->quadSpace
        = static_cast<IPPageRotation*>(olkcalloc(sizeof(IPPageRotation), "Page quadspace allocation"));
    if (!page->quadSpace) {
        std::free(page);
        return nullptr;
    }
    page->pageIndex = index;
    page->doc = doc;
    // The map entry is made before the page is loaded, so each later failure must clear it before
    // the record is destroyed; otherwise the document would keep a pointer to freed memory.
    doc->pageMap[index] = page;
    page->ipPage = ipDocLoadPage(doc->ipDoc, index);
    if (!page->ipPage) {
        olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        doc->pageMap[index] = nullptr;
        destroyOlkPage(page);
        return nullptr;
    }
    // Needs both ipPage and quadSpace, and returns without doing anything if either is missing, so
    // it can only come after both have been obtained.
    olkPageSetGeometry(page);
    // Records, not bytes: the table holds PAGE_MAX_FRAGS words whatever a
    // word record measures.
    page->frags = static_cast<WordRecord*>(olkcallocArray(PAGE_MAX_FRAGS, sizeof(WordRecord), "Fragment table"));
    if (!page->frags) {
        doc->pageMap[index] = nullptr;
        destroyOlkPage(page);
        return nullptr;
    }
    // A fresh page has nothing to be stale against.
    page->editStamp = page->ipPage->editCount;
    return page;
}

// A count of 0 or 1 frees the page, so a page that was never used can be dropped directly. With
// three uses the call returns 2 and the page stays; with one it returns 0 and the pointer is dead.
int olkPageFree(OLKPage* page)
{
    if (!page)
        return 0;
    if (page->useCount > 1)
        return --page->useCount;
    OLKDoc* doc = page->doc;
    if (doc && doc->pageMap && pageIndexInDoc(page)) {
        // The slot is cleared only if it still holds this very page, so freeing an older record
        // cannot unhook another one at the same index. The current page is set to -1 at the same
        // time, whichever page it named.
        if (doc->pageMap[page->pageIndex] == page) {
            doc->pageMap[page->pageIndex] = nullptr;
            doc->currentPage = -1;
        }
        doc->statMap[page->pageIndex] = 0;
    }
    destroyOlkPage(page);
    return 0;
}

void olkPageUse(OLKPage* page)
{
    if (page)
        page->useCount++;
}

// Lowers the count without ever freeing: a page brought to 0 here stays in the document's map
// until olkPageFree is called on it. The count does not go below 0.
void olkPageUnuse(OLKPage* page)
{
    if (page && page->useCount > 0)
        page->useCount--;
}

int olkPageGetUseCount(const OLKPage* page)
{
    return page ? page->useCount : 0;
}

Runway* olkPageEngine(const OLKPage* page)
{
    return page && page->doc ? page->doc->engine : nullptr;
}

// The caller chooses what a page without a document reports, so a test for a feature can be made
// to come out either way in that case.
uint32_t olkPageFeatures(const OLKPage* page, uint32_t noDocument)
{
    return page && page->doc ? page->doc->features : noDocument;
}

uint32_t olkPageXFeatures(const OLKPage* page)
{
    return page && page->doc ? page->doc->xFeatures : 0;
}

int olkPageLimit(const OLKPage* page, int slot, int fallback)
{
    const Runway* engine = olkPageEngine(page);
    return engine ? runwayGetLimit(engine, slot) : fallback;
}

// Stale means that the IPPage's edit counter differs from the stamp kept in the page. The test is
// for inequality, not order, and a page with no IPPage is not stale.
int olkPageIsStale(const OLKPage* page)
{
    return page && page->ipPage && page->ipPage->editCount != page->editStamp ? 1 : 0;
}

int olkPageIsAnalysed(OLKPage* page)
{
    if (!page)
        return 0;
    // An IPPage that is no longer parsed overrides the stored flag, and the flag is cleared too,
    // so that later readers of the field agree with the answer given here.
    if (!page->ipPage || !page->ipPage->parsed) {
        page->analysed = 0;
        return 0;
    }
    return page->analysed;
}

void olkPageResetAnalysis(OLKPage* page)
{
    if (!page)
        return;
    resetPageAnalysis(page, 1);
    page->rescan = 0;
}

// Stale results are thrown away before the analysis is asked for. Callers in this layer read a
// non-zero result as failure. A null page gives 0, which looks like success, so callers test the
// page themselves before they rely on it.
int olkPageEnsureAnalysed(OLKPage* page)
{
    if (!page)
        return 0;
    if (olkPageIsStale(page))
        olkPageResetAnalysis(page);
    return olkPageAnalyse(page);
}

IPPageRotation* olkPageGetQuadSpace(const OLKPage* page)
{
    return page ? page->quadSpace : nullptr;
}

// Zone rectangles keep their second and third edges swapped, so the rectangle is converted to the
// plain order, turned, and converted back. Turning it directly would mix up bottom and right.
void olkPageTransformRect(const OLKPage* page, OLKZoneRect* rect)
{
    if (!page || !page->quadSpace || !rect)
        return;
    OLKRect r;
    olkRectFromZoneRect(&r, rect);
    rectRotateForPage(page->quadSpace, &r);
    olkRectToZoneRect(rect, &r);
}

void olkPageTransformPoint(const OLKPage* page, float* x, float* y)
{
    if (!page || !page->quadSpace || !x || !y)
        return;
    OLKPoint p {*x, *y};
    pointRotateForPage(page->quadSpace, &p);
    *x = p.x;
    *y = p.y;
}

int olkPageGetRotation(const OLKPage* page)
{
    return page && page->quadSpace ? page->quadSpace->code : 0;
}

OLKRect* olkPageGetCropBox(OLKPage* page)
{
    return page ? &page->cropBox : nullptr;
}

void olkPageSetCropBox(OLKPage* page, const OLKRect* rect)
{
    if (page && rect)
        page->cropBox = *rect;
}

void olkPageGetBoxes(const OLKPage* page, OLKZoneRect* crop, OLKZoneRect* media)
{
    if (!page)
        return;
    if (crop)
        olkRectToZoneRect(crop, &page->cropBox);
    if (media)
        olkRectToZoneRect(media, &page->mediaBox);
}

void olkPageSetBoxes(OLKPage* page, const OLKRect* crop, const OLKRect* media)
{
    if (!page)
        return;
    if (crop)
        page->cropBox = *crop;
    if (media)
        page->mediaBox = *media;
}

// Rebuilds the rotation record and both boxes from the IPPage. The crop box is fetched unrotated
// each time before it is turned, so repeated calls do not turn it twice. The media box stays
// unrotated.
void olkPageSetGeometry(OLKPage* page)
{
    if (!page || !page->ipPage || !page->quadSpace)
        return;
    IPPageRotation info {};
    int code = ipPageGetRotationInfo(page->ipPage, &info) & 3;
    ipPageGetMediaBox(page->ipPage, &page->mediaBox);
    ipPageGetCropBox(page->ipPage, &page->cropBox);
    float width = page->mediaBox.right - page->mediaBox.left;
    float height = page->mediaBox.top - page->mediaBox.bottom;
    IPPageRotation* q = page->quadSpace;
    switch (code) {
    case 1: q->quadFunction = quadRotate90ForPage; break;
    case 2: q->quadFunction = quadRotate180ForPage; break;
    case 3: q->quadFunction = quadRotate270ForPage; break;
    default: q->quadFunction = nullptr; break;
    }
    // A quarter turn swaps the sides: a media box 612 wide and 792 high with code 1 gives a
    // displayed width of 792 and a height of 612. Code 2 keeps them as they are.
    bool quarter = code == 1 || code == 3;
    q->width = quarter ? height : width;
    q->height = quarter ? width : height;
    q->innerQuadFunction = nullptr;
    q->code = static_cast<uint8_t>(code);
    // This must come last, since the crop box is turned through the record that the lines above
    // have just filled in.
    rectRotateForPage(q, &page->cropBox);
}

int olkPageRotate(OLKPage* page, int degrees)
{
    if (!page || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to rotate");
    if (int rc = ipPageSetRotate(page->ipPage, degrees))
        return olkErrorOr(rc);
    // Geometry and analysis go together: earlier results were laid out in the old orientation, so
    // they are dropped once the new rotation record stands. If the angle is refused, both are left
    // as they were.
    olkPageSetGeometry(page);
    olkPageResetAnalysis(page);
    return 0;
}

// Returns 1 when the crop box of the given IPPage differs from the kept one and the page was
// brought up to date, else 0. The kept box is in displayed orientation, so the fresh one is turned
// through its own rotation record before the edges are compared.
int olkPageUpdateGeometry(OLKPage* page, IPPage* ipPage)
{
    if (!page || !ipPage)
        return 0;
    IPPageRotation turn {};
    ipPageGetRotationInfo(ipPage, &turn);
    OLKRect crop {};
    ipPageGetCropBox(ipPage, &crop);
    rectRotateForPage(&turn, &crop);
    const OLKRect& kept = page->cropBox;
    if (cropEdgeSame(crop.left, kept.left) && cropEdgeSame(crop.bottom, kept.bottom)
        && cropEdgeSame(crop.right, kept.right) && cropEdgeSame(crop.top, kept.top))
        return 0;
    OLKRect media {}, unturned {};
    ipPageGetMediaBox(ipPage, &media);
    ipPageGetCropBox(ipPage, &unturned);
    olkPageSetBoxes(page, &unturned, &media);
    // The code counts quarter turns, so code 3 becomes 270 degrees. olkPageRotate also rebuilds
    // the rotation record and drops the old analysis.
    olkPageRotate(page, (turn.code & 3) * 90);
    return 1;
}

void olkPageSetProgressShare(OLKPage* page, float share)
{
    if (page)
        page->progressShare = share;
}

int olkPageCountTableBoxes(OLKPage* page)
{
    if (!pageIndexInDoc(page)) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid page number specified");
        return -1;
    }
    int pageCount = static_cast<int>(page->doc->pageCount);
    int count = 0;
    // Each search resumes at the item after the last hit. Resuming at the hit itself would find it
    // again and the loop would not end.
    for (OLKAnnot* item = olkAnnotFindNext(olkDocAnnotsForPage(page->doc, page->pageIndex), "Orlec Table Box",
             page->pageIndex, pageCount, nullptr);
         item;
         item = olkAnnotFindNext(olkAnnotNext(item), "Orlec Table Box", page->pageIndex, pageCount, nullptr))
        count++;
    return count;
}

// Equal means equal after the style words are dropped: "Arial-Italic" and "arial" give 0, but
// "Arial-Bold" and "Arial" do not, since "bold" stays in the key here. The sign of strcmp is
// reduced to -1, 0 or 1.
int olkFontNameCompare(const char* a, const char* b)
{
    char ka[kFontNameKept + 1], kb[kFontNameKept + 1];
    fontNameCompareKey(ka, a, false);
    fontNameCompareKey(kb, b, false);
    int c = std::strcmp(ka, kb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int olkFontNameSameFamily(const char* a, const char* b)
{
    char ka[kFontNameKept + 1], kb[kFontNameKept + 1];
    fontNameCompareKey(ka, a, true);
    fontNameCompareKey(kb, b, true);
    return std::strcmp(ka, kb) == 0 ? 1 : 0;
}


// ---------------------------------------------------------------------------
// Services of page analysis

DItem* olkPageAddParaInfo(OLKPage* page, AnalysisLine* firstLine)
{
    if (!page || !firstLine)
        return nullptr;
    DItem* item = ditemCreate(DITEM_PARA_INFO, page);
    if (!item) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ParaInfo");
        return nullptr;
    }
    item->firstLine = firstLine;
    bool first = true;
    // Lines form a plain chain; the bound only guards against a broken one.
    int steps = 0;
    // Each line gets its back pointer here, and olkPageFreeParaInfos later uses that pointer to
    // tell which lines belong to the item. The first line's bounds start the box instead of being
    // joined to the zeroed rectangle, which would stretch the box to the origin.
    for (AnalysisLine* line = firstLine; line && steps <= page->lineCount; line = line->next, steps++) {
        line->paraInfo = item;
        OLKRect r;
        quadGetBounds(&r, &line->quad);
        if (first)
            item->rect = r;
        else
            rectUnion(&item->rect, &item->rect, &r);
        first = false;
    }
    item->zone = page->doc && (page->doc->ruleFlags & OLK_RULES_BOX_ZONES) ? zoneOf(page, &item->rect).number : 0;
    item->next = page->paraInfos;
    page->paraInfos = item;
    page->paraInfoCount++;
    return item;
}

int olkPageAddBeadZones(OLKPage* page)
{
    if (!page || !page->doc || !page->doc->ipDoc)
        return 0;
    IPDoc* doc = page->doc->ipDoc;
    int threads = ipDocGetThreadCount(doc);
    for (int t = 0; t < threads; t++) {
        IPDict* thread = ipDocGetThread(doc, t);
        if (!thread)
            continue;
        // The ring is walked as far as its count of distinct beads.
        int beads = ipThreadGetBeadCount(thread);
        IPDict* bead = ipThreadGetFirstBead(thread);
        for (int b = 0; b < beads && bead; b++, bead = ipBeadGetNext(bead)) {
            if (ipBeadGetPageIndex(bead) != page->pageIndex)
                continue;
            IPArray* r = ipDictGetQuietArray(bead, "R");
            OLKRect rect {};
            // A bead without a usable "R" array is passed over and does not fail the page.
            if (!r || ipRectFromArray(&rect, r))
                continue;
            // Edges are put in order before the turn and again after it, because a rotation can
            // exchange left with right or bottom with top.
            rect = rectNormalised(&rect);
            if (page->quadSpace)
                rectRotateForPage(page->quadSpace, &rect);
            rect = rectNormalised(&rect);
            // Whether the zone was added is read from the error state, so an error left over from
            // earlier work has to be cleared first or it would be taken for a failure of this
            // bead.
            olkClearError();
            addSyntheticZone(page, &rect, ZONE_KIND_BEAD);
            if (int rc = olkGetError())
                return rc;
            if (int rc = sortWordsInBox(page, &rect, 1))
                return rc;
        }
    }
    olkClearError();
    return 0;
}

void olkPageSortZoneWords(OLKPage* page)
{
    if (!page)
        return;
    for (const PageZone* zone = page->syntheticZones; zone; zone = zone->next)
        if (zone->kind == ZONE_KIND_SYNTHETIC_BLOCK)
            sortWordsInBox(page, &zone->rect, 0);
}

void olkPageFreeParaInfos(OLKPage* page)
{
    if (!page)
        return;
    for (DItem* item = page->paraInfos; item;) {
        DItem* next = item->next;
        // Only the lines this item owns: a chain never runs on into another's.
        AnalysisLine* line = item->firstLine;
        while (line && line->paraInfo == item) {
            AnalysisLine* after = line->next;
            // The line is cut from its chain before it is freed, so freeLines gets a chain of one.
            // Without the cut it would be handed the following lines too, and the loop still needs
            // those through after.
            line->next = nullptr;
            freeLines(line);
            line = after;
        }
        ditemFree(item);
        item = next;
    }
    page->paraInfos = nullptr;
    page->paraInfoCount = 0;
    page->fragCount = 0;
}

PictureInfo** olkPageGetImages(OLKPage* page, int kind, int* count, const PicStyle* picStyle)
{
    const int minWidth = picStyle ? picStyle->minWidth : 2;
    const int minHeight = picStyle ? picStyle->minHeight : 2;
    if (count)
        *count = 0;
    if (!page || !count)
        return nullptr;
    // The pictures come from the analysis, so it has to be current before the list is read. If it
    // fails the result is NULL with the count still 0.
    if (olkPageEnsureAnalysed(page))
        return nullptr;
    int total = 0;
    for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
        total++;
    if (total == 0) {
        olkClearError();
        return nullptr;
    }
    // Sized for all pictures of the page, since the filters run only afterwards; the tail may stay
    // unused. The entries point at the page's own pictures, so the caller frees the array alone
    // and must not use it after the analysis is reset.
    auto** out
        = static_cast<PictureInfo**>(olkcallocArray(static_cast<size_t>(total), sizeof(PictureInfo*), "olkPageGetImages"));
    if (!out) {
        olkClearError();
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "OLKImage location array");
        *count = -1;
        return nullptr;
    }
    int taken = 0;
    // The list is newest first, and the array keeps that order. A picture has to reach both
    // minimums: with the default of 2 x 2, one of 300 x 1 pixels is left out.
    for (PictureInfo* p = page->pictures; p && taken < total; p = p->nextPicture) {
        if (p->pixelWidth < minWidth || p->pixelHeight < minHeight)
            continue;
        if (kind == 0 || p->kind == kind)
            out[taken++] = p;
    }
    if (taken == 0) {
        std::free(out);
        return nullptr;
    }
    *count = taken;
    return out;
}

GalleyItem** olkPageGetGalleys(OLKPage* page, int kind, int* count)
{
    if (count)
        *count = 0;
    if (!page || !count)
        return nullptr;
    if (olkPageEnsureAnalysed(page))
        return nullptr;
    GalleyInfo* info = page->galleyInfo;
    if (!info || info->galleyCount <= 0 || !info->galleys)
        return nullptr;
    // As with pictures, the array has room for every galley and holds pointers to items the page
    // still owns.
    auto** out = static_cast<GalleyItem**>(
        olkcallocArray(static_cast<size_t>(info->galleyCount), sizeof(GalleyItem*), "olkPageGetGalleys"));
    if (!out) {
        olkClearError();
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Galley Array");
        return nullptr;
    }
    int taken = 0;
    for (int i = 0; i < info->galleyCount; i++) {
        GalleyItem* g = info->galleys[i];
        if (g && (kind == 0 || g->kind == kind))
            out[taken++] = g;
    }
    if (taken == 0) {
        std::free(out);
        return nullptr;
    }
    // Galleys are made in the word list's reading order, the order the chain
    // list keeps too; the geometric galley comparator is for the story passes.
    *count = taken;
    return out;
}

IChar* olkPageGetText(OLKPage* page)
{
    if (!page || olkPageEnsureAnalysed(page))
        return nullptr;
    std::vector<IChar> text;
    try {
        // Words are joined just as they stand, with no separator put between them. A ligature
        // whose expansion is "fi" adds two units, so the length is known only after the walk and
        // the text is gathered in a vector first.
        for (uint32_t w = 0; w < page->wordCount; w++) {
            const IChar* t = page->words[w].text;
            for (; t && *t; t++) {
                if (const char* expansion = getLigatureExpansion(*t)) {
                    for (; *expansion; expansion++)
                        text.push_back(static_cast<unsigned char>(*expansion));
                } else {
                    text.push_back(*t);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "olkPageGetText");
        return nullptr;
    }
    // One unit more than the text is allocated. Nothing writes the terminator, so it depends on
    // the array coming back zeroed; a page without words gives an empty string, not NULL.
    auto* out = static_cast<IChar*>(olkcallocArray(text.size() + 1, sizeof(IChar), "olkPageGetText"));
    if (!out)
        return nullptr;
    if (!text.empty())
        std::memcpy(out, text.data(), text.size() * sizeof(IChar));
    return out;
}

namespace {

// One painted object's colour class (see olkPageGetColourClass).
int objectColourClass(IPPage* page, IPVis* vis, bool oneBitImage)
{
    // Grey is tested before CMYK, so an object that passes as grey is never classed 5. The one-bit
    // flag matters only for grey: a one-bit image painted in another colour still gets 4 or 5.
    if (ipVisColoursAreGrey(page, vis))
        return oneBitImage ? 1 : 3;
    return ipVisColoursAreCMYK(page, vis) ? 5 : 4;
}

} // namespace

int olkPageGetColourClass(int* colourClass, OLKPage* page, int* maxResolution)
{
    // The class is a running maximum, so one CMYK path (5) on a page of grey images (3) makes the
    // page 5. Text objects affect only the return value: a page with text alone reports class 4
    // and returns 0. A null page reports class 4 and resolution 0, and returns 1.
    int best = 0;
    int resolution = 0;
    int paths = 0;
    bool classified = false;
    bool hasText = false;
    IPPage* ip = page ? page->ipPage : nullptr;
    if (ip) {
        // Classing works on the objects as the page has them; a page that
        // cannot be made editable is classed all the same.
        if (olkPageBeginEdit(page, nullptr))
            olkClearError();
        int status = 0;
        for (IPVis* vis = ipPageGetFirstVisObj(ip, &status); vis; vis = ipVisGetNextInTree(vis)) {
            int kind = 0;
            if (vis->kind == IP_VIS_TEXT) {
                const CharString* chars = static_cast<IPVisText*>(vis)->chars;
                hasText = hasText || (chars && chars->count > 0);
                continue;
            }
            if (vis->kind == IP_VIS_PATH) {
                if (static_cast<IPVisPath*>(vis)->guideFlags)
                    continue;
                paths++;
                kind = objectColourClass(ip, vis, false);
            } else if (vis->kind == IP_VIS_IMAGE || vis->kind == IP_VIS_INLINE_IMAGE) {
                auto* image = static_cast<IPVisImage*>(vis);
                float xdpi = 0, ydpi = 0, width = 0, height = 0;
                ipImageGetResolution(vis, &xdpi, &ydpi, &width, &height);
                // Only the horizontal resolution counts, rounded to the nearest whole number:
                // 299.7 becomes 300.
                resolution = std::max(resolution, static_cast<int>(std::lround(xdpi)));
                bool oneBit = image->info.data && image->info.data->bitsPerComponent == 1;
                kind = objectColourClass(ip, vis, oneBit);
            } else {
                continue;
            }
            classified = true;
            best = std::max(best, kind);
        }
    }
    // With 10 paths the image resolution is still reported; the eleventh turns it into 0. Guides
    // were skipped before the count and do not add to it.
    if (paths > 10)
        resolution = 0;
    if (colourClass)
        *colourClass = classified ? best : 4;
    if (maxResolution)
        *maxResolution = resolution;
    return hasText ? 0 : 1;
}
