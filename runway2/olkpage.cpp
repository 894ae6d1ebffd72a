// A page of the layout layer's document: its life by uses, its geometry (the
// rotation record, the crop box turned into the displayed orientation) and
// the staleness of its analysis.
#include "runway2/olkpage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ippage.h"
#include "runway2/annot.h"
#include "runway2/illustrations.h"
#include "runway2/olkdoc.h"
#include "runway2/pictures.h"
#include "runway2/rules.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Font names are compared on their first 127 characters.
const size_t kFontNameKept = 127;

bool pageIndexInDoc(const OLKPage* page)
{
    return page && page->doc && page->pageIndex >= 0
        && static_cast<uint32_t>(page->pageIndex) < page->doc->pageCount;
}

// Frees the record and what it holds; the IPPage use goes back.
void destroyOlkPage(OLKPage* page)
{
    olkPageResetAnalysis(page);
    if (page->ipPage)
        ipPageRelease(page->ipPage);
    std::free(page->quadSpace);
    std::free(page);
}

// Lower case, and the first "word" (with a '-' right before it) taken out.
void fontNameDropWord(char* name, const char* word)
{
    char* at = std::strstr(name, word);
    if (!at)
        return;
    size_t length = std::strlen(word);
    char* from = at + length;
    if (at > name && at[-1] == '-')
        at--;
    std::memmove(at, from, std::strlen(from) + 1);
}

void fontNameCompareKey(char* out, const char* name, bool dropBold)
{
    size_t n = 0;
    for (; name && name[n] && n < kFontNameKept; n++)
        out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    out[n] = 0;
    fontNameDropWord(out, "regular");
    fontNameDropWord(out, "italic");
    fontNameDropWord(out, "roman");
    if (dropBold)
        fontNameDropWord(out, "bold");
}

bool cropEdgeSame(float a, float b)
{
    return std::fabs(a - b) <= OLK_FLOAT_TOLERANCE;
}

} // namespace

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
    doc->pageMap[index] = page;
    page->ipPage = ipDocLoadPage(doc->ipDoc, index);
    if (!page->ipPage) {
        olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        doc->pageMap[index] = nullptr;
        destroyOlkPage(page);
        return nullptr;
    }
    olkPageSetGeometry(page);
    // A fresh page has nothing to be stale against.
    page->editStamp = page->ipPage->editCount;
    return page;
}

int olkPageFree(OLKPage* page)
{
    if (!page)
        return 0;
    if (page->useCount > 1)
        return --page->useCount;
    OLKDoc* doc = page->doc;
    if (doc && doc->pageMap && pageIndexInDoc(page)) {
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

void olkPageUnuse(OLKPage* page)
{
    if (page && page->useCount > 0)
        page->useCount--;
}

int olkPageGetUseCount(const OLKPage* page)
{
    return page ? page->useCount : 0;
}

int olkPageIsStale(const OLKPage* page)
{
    return page && page->ipPage && page->ipPage->editCount != page->editStamp ? 1 : 0;
}

int olkPageIsAnalysed(OLKPage* page)
{
    if (!page)
        return 0;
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
    freePageWords(page);
    freePageRules(page);
    freeBoxItems(page);
    freeZones(page);
    freeSyntheticZones(page);
    freeDeadZones(page);
    olkPageFreeTables(page);
    freePagePictures(page);
    // Everything the analysis kept in the arena (word texts, rules) goes with it.
    olkChainFree(page->chain);
    page->chain = nullptr;
    page->ruleCollector = nullptr;
    page->analysed = 0;
    page->rescan = 0;
    std::memset(&page->textBounds, 0, sizeof page->textBounds);
}

int olkPageEnsureAnalysed(OLKPage* page)
{
    if (!page)
        return 0;
    if (olkPageIsStale(page))
        olkPageResetAnalysis(page);
    return 0;
}

IPPageRotation* olkPageGetQuadSpace(const OLKPage* page)
{
    return page ? page->quadSpace : nullptr;
}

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
    bool quarter = code == 1 || code == 3;
    q->width = quarter ? height : width;
    q->height = quarter ? width : height;
    q->innerQuadFunction = nullptr;
    q->code = static_cast<uint8_t>(code);
    rectRotateForPage(q, &page->cropBox);
}

int olkPageRotate(OLKPage* page, int degrees)
{
    if (!page || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to rotate");
    if (int rc = ipPageSetRotate(page->ipPage, degrees))
        return olkErrorOr(rc);
    olkPageSetGeometry(page);
    olkPageResetAnalysis(page);
    return 0;
}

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
    for (OLKAnnot* item
         = olkAnnotFindNext(page->doc->annots, "Orlec Table Box", page->pageIndex, pageCount, nullptr);
         item;
         item = olkAnnotFindNext(olkAnnotNext(item), "Orlec Table Box", page->pageIndex, pageCount, nullptr))
        count++;
    return count;
}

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

// Placeholder bodies: the analysis services are being built.
DItem* olkPageAddParaInfo(OLKPage* page, AnalysisLine* firstLine)
{
    (void)page;
    (void)firstLine;
    return nullptr;
}

int olkPageAddBeadZones(OLKPage* page)
{
    (void)page;
    return 0;
}

void olkPageSortZoneWords(OLKPage* page)
{
    (void)page;
}

void olkPageFreeParaInfos(OLKPage* page)
{
    (void)page;
}

PictureInfo** olkPageGetImages(OLKPage* page, int kind, int* count, const PicStyle* picStyle)
{
    (void)page;
    (void)kind;
    (void)picStyle;
    *count = 0;
    return nullptr;
}

GalleyItem** olkPageGetGalleys(OLKPage* page, int kind, int* count)
{
    (void)page;
    (void)kind;
    *count = 0;
    return nullptr;
}

IChar* olkPageGetText(OLKPage* page)
{
    (void)page;
    return nullptr;
}
