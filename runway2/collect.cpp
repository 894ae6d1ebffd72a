// The word-collection pass of page analysis and the picture scan's ordering,
// covering and removal of the page's pictures.
//
// Collection walks the sorted word list once. The page's run state holds the
// open run (runFirstLine, null when none is open) and the current line
// (lineTail); every closed run becomes a ParaInfo attached to a galley. The
// text-box node of the open run is previousCell; currentCell is that of the
// word being placed and lineCell that of the current line's words.
#include "runway2/collect.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/maps/olkinputmap.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ippage.h"
#include "iptext.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/linebuild.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBatchWords = 100;
constexpr int kMaxWordUnits = LINE_MAX_TEXT - 1; // 499
// Lines standing further apart than this side by side are separate galleys.
constexpr float kDistantLineGap = 44.0f;

bool finite(const OLKPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool finiteQuad(const OLKQuad& q)
{
    return finite(q.ll) && finite(q.ul) && finite(q.ur) && finite(q.lr);
}

// Sizes and quads made from degenerate text matrices (NaN, infinite) would
// make every later comparison false; such words stay out of the lines.
bool wordGeometrySound(const WordRecord* word)
{
    if (!std::isfinite(word->fontSize) || !finiteQuad(wordQuadOf(word)) || !rectIsFinite(&word->bounds))
        return false;
    OLKRect r = wordQuadBounds(word);
    return rectIsFinite(&r) && !rectIsEmpty(&r);
}

bool isEditControlFont(const WordRecord* word)
{
    IPFont* font = word->font ? word->font : ipTextGetFont(word->vis);
    if (!font)
        return false;
    char name[256] = "";
    ipFontGetName(font, name, sizeof name);
    return std::strcmp(name, "EditControl") == 0;
}

bool onPage(const IPVis* vis)
{
    // Objects of the page's tree have a prev link; a removed one has none.
    return vis && vis->prev;
}

void removeFromPage(OLKPage* page, IPVis* vis)
{
    if (page && page->ipPage && onPage(vis))
        ipPageRemoveVis(page->ipPage, vis);
}

bool pageHasEditableGalleys(const OLKPage* page)
{
    return page->ipPage && ipPageHasGalleys(page->ipPage);
}

// The word is nothing but spaces that the font keeps spaces: one, or a row
// of them that a producer set to move the pen (they draw nothing, so they
// neither start a line's ink nor widen it).
bool isIgnorableSpace(const WordRecord* word)
{
    if (!word->text || !word->text[0] || !isSpaceWord(word))
        return false;
    for (const IChar* u = word->text; *u; u++)
        if (*u != 0x20)
            return false;
    return true;
}

int wordUnits(const IChar* text)
{
    int n = 0;
    while (text[n])
        n++;
    return n;
}

// Whether the word stands beside the page's one-unit first line as the text
// next to a drop capital.
bool besideDropCap(const AnalysisLine* line, const WordRecord* word)
{
    if (!line || line->wordCount < 1 || line->textLength != 1)
        return false;
    OLKRect lr = lineBounds(line);
    OLKRect wr = wordQuadBounds(word);
    float lineWidth = lr.right - lr.left;
    float lineHeight = lr.top - lr.bottom;
    float wordHeight = wr.top - wr.bottom;
    return wr.top <= lr.top && wr.bottom >= lr.bottom && wr.left - lr.right < lineWidth / 4
        && line->fontSize > 1.9f * wordHeight && lineHeight > 1.5f * wordHeight;
}

// Closes the open run made of the lines up to and including last (the rest of
// the chain, from last->next, stays for the next run). 0 or the failure code.
int closeRunBefore(OLKPage* page, AnalysisLine* last, AnalysisLine* rest)
{
    AnalysisLine* tail = page->lineTail;
    last->next = nullptr;
    page->lineTail = last;
    int rc = closeGalley(page);
    if (page->runFirstLine) {
        // Not closed: the run stays whole.
        last->next = rest;
        page->lineTail = tail;
        return rc ? rc : OLK_E_OUT_OF_MEMORY;
    }
    page->runFirstLine = rest;
    page->lineTail = rest ? tail : nullptr;
    return 0;
}

int collectOneWord(OLKPage* page, WordRecord* word)
{
    const uint32_t features = olkPageFeatures(page);
    const bool hebrew = features & OLK_FEATURE_HEBREW;
    AnalysisLine* line = page->lineTail;

    // The text beside a drop capital.
    if (page->dropCapPending) {
        page->dropCapPending = 0;
        if (besideDropCap(line, word)) {
            // The word is joined to the initial's line ("Drop Caps"), or the
            // initial's run is closed and the word starts a drop-cap line.
            joinDropCap(page, line, word);
            page->lineCell = page->currentCell;
            return 0;
        }
    }

    page->currentCell = tableCellForWord(page, word->vis);

    int splitByRule = 0;
    if (line && page->runFirstLine) {
        OLKRect rect = lineBounds(line);
        if (wordFitsLine(line, &rect, word, &splitByRule)) {
            addWordToLine(line, word);
            return 0;
        }
    }

    // Spaces alone where a line breaks off or a paragraph begins are dropped
    // from the page, unless the page's text is held in editable galleys.
    if (isIgnorableSpace(word) && !pageHasEditableGalleys(page)) {
        uint32_t reason = 0;
        if (splitByRule || isNewParagraph(page, word, &reason, 0)) {
            removeFromPage(page, word->vis);
            return 0;
        }
    }

    if (line && !hebrew && tryPrefixWord(line, word))
        return 0;

    if (line) {
        runAnalysisHook(HOOK_SPLIT_GAPPY_LINE, page);
        markLineScripts(page);
    }

    int rc = 0;
    uint32_t flags = 0;
    if (page->currentCell != page->previousCell || splitByRule) {
        splitDistantLines(page);
        rc = closeGalley(page);
        page->previousCell = page->currentCell;
        flags = LINE_NEW_PARA;
    } else {
        uint32_t reason = 0;
        if (isNewParagraph(page, word, &reason, 0)) {
            if (reason != LINE_HARD_BREAK)
                splitDistantLines(page);
            rc = closeGalley(page);
            flags = reason | LINE_NEW_PARA;
        }
    }

    if (!hebrew)
        trimLineEnd(page);
    AnalysisLine* made = createNewLine(page, word);
    if (!made) {
        // The word is left out; the pass goes on.
        return OLK_E_OUT_OF_MEMORY;
    }
    made->flags |= flags;
    page->lineCell = page->currentCell;
    if (page->lineCount == 1)
        page->dropCapPending = 1;
    return rc;
}

} // namespace

int collectPageWords(OLKPage* page, float span)
{
    if (!page)
        return 0;
    int failure = 0;
    OLKDoc* doc = page->doc;
    const uint32_t count = page->words ? page->wordCount : 0;
    if (count > 0) {
        if (doc && doc->ipDoc)
            doc->ipDoc->galleyNode = wordSavedTextBox(page, &page->words[0]);
        OLKProgress* progress = doc ? runwayGetProgress(doc->engine) : nullptr;
        const uint32_t batches = (count + kBatchWords - 1) / kBatchWords;
        const float step = span / static_cast<float>(batches);
        for (uint32_t start = 0; start < count; start += kBatchWords) {
            uint32_t end = count - start > kBatchWords ? start + kBatchWords : count;
            for (uint32_t i = start; i < end; i++) {
                WordRecord* word = &page->words[i];
                if (!word->vis || !word->text || !word->text[0])
                    continue;
                if (isEditControlFont(word) && word->lastRun == 0)
                    continue;
                if (!wordGeometrySound(word) || inDeadZone(page, &wordQuadOf(word)))
                    continue;
                if (wordUnits(word->text) > kMaxWordUnits)
                    word->text[kMaxWordUnits] = 0;
                int rc = collectOneWord(page, word);
                if (rc && !failure)
                    failure = rc;
            }
            olkProgressStep(progress, step);
        }
    }
    if (page->lineTail) {
        markLineScripts(page);
        runAnalysisHook(HOOK_SPLIT_GAPPY_LINE, page);
    }
    if (doc && doc->usageMap && page->pageIndex >= 0 && static_cast<uint32_t>(page->pageIndex) < doc->pageCount)
        doc->usageMap[page->pageIndex] = 1;
    if (failure)
        return OLK_ERROR_OR_RAW(failure, "Word collection");
    return 0;
}

void collectWord(OLKPage* page, WordRecord* word)
{
    if (!page || !word || !word->text)
        return;
    collectOneWord(page, word);
}

void splitDistantLines(OLKPage* page)
{
    if (!page || !page->runFirstLine)
        return;
    // Lines standing far apart side by side are columns of their own.
    AnalysisLine* prev = page->runFirstLine;
    for (AnalysisLine* l = prev->next; l; prev = l, l = l->next) {
        OLKRect a = lineBounds(prev), b = lineBounds(l);
        if ((b.left - a.right > kDistantLineGap || a.left - b.right > kDistantLineGap)
            && closeRunBefore(page, prev, l) == 0)
            l->flags |= LINE_NEW_PARA | LINE_NEW_COLUMN;
    }

    // A blank last line is dropped.
    AnalysisLine* last = page->lineTail;
    if (!last || !isBlankText(last->text))
        return;
    AnalysisLine* before = nullptr;
    for (AnalysisLine* l = page->runFirstLine; l && l != last; l = l->next)
        before = l;
    if (!before && (last != page->runFirstLine || page->lineCount <= 1))
        return;
    if (!pageHasEditableGalleys(page)) {
        for (int i = 0; i < last->wordCount && i < LINE_MAX_WORDS; i++)
            if (last->words[i])
                removeFromPage(page, last->words[i]->vis);
    }
    if (before) {
        before->next = nullptr;
        page->lineTail = before;
    } else {
        page->runFirstLine = nullptr;
        page->lineTail = nullptr;
    }
    last->next = nullptr;
    freeLines(last);
    page->lineCount--;
}

int closeGalley(OLKPage* page)
{
    if (!page)
        return 0;
    AnalysisLine* first = page->runFirstLine;
    if (!first) {
        page->lineTail = nullptr;
        return 0;
    }
    // When memory is short the run stays open (its lines are kept by the
    // page's run state) and later words go on adding to it.
    if (!page->galleyInfo) {
        if (int rc = ginfoCreate(page))
            return rc;
    }
    DItem* para = olkPageAddParaInfo(page, first);
    if (!para)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ParaInfo");
    page->runFirstLine = nullptr;
    page->lineTail = nullptr;
    // The run belongs to the text-box node its words were in.
    TableCell* wordCell = page->currentCell;
    page->currentCell = page->previousCell;
    int rc = 0;
    if (isPartOfGalley(page->galleyInfo, para))
        appendRunToGalley(page->galleyInfo, para);
    else
        rc = newGalley(page, page->galleyInfo, para);
    page->currentCell = wordCell;
    return rc;
}

int lineEndsWithHyphen(const IChar* text, const char* fontName)
{
    if (!text)
        return 0;
    int at = -1;
    for (int i = 0; text[i]; i++)
        if (text[i] != 0x20 && text[i] != LINE_WORD_BREAK)
            at = i;
    if (at < 0)
        return 0;
    IChar u = text[at];
    if (u == 0x2D || u == 0xAD)
        return 1;
    auto* map = static_cast<const InputMap*>(ipGetFontEncodingMap());
    int hyphen = map && fontName ? olkInputMapGetHyphen(map, fontName) : 0x2D;
    return u == hyphen ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

// a comes before b: wholly left of it, else higher.
bool pictureBefore(const PictureInfo* a, const PictureInfo* b)
{
    if (a->rect.right < b->rect.left)
        return true;
    if (b->rect.right < a->rect.left)
        return false;
    return a->rect.top > b->rect.top;
}

// A merge sort that stays in bounds and terminates whatever the comparison
// answers: the order above is not transitive for pictures that overlap.
void mergeSortPictures(PictureInfo** items, PictureInfo** scratch, int count)
{
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            int mid = lo + width < count ? lo + width : count;
            int hi = lo + 2 * width < count ? lo + 2 * width : count;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                scratch[k++] = pictureBefore(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid)
                scratch[k++] = items[i++];
            while (j < hi)
                scratch[k++] = items[j++];
        }
        std::memcpy(items, scratch, static_cast<size_t>(count) * sizeof *items);
    }
}

float rectAreaOf(const OLKRect& r)
{
    return (r.right - r.left) * (r.top - r.bottom);
}

} // namespace

int sortPagePictures(OLKPage* page)
{
    int count = countPagePictures(page);
    if (count < 2) {
        if (count == 1)
            page->pictures->order = 0;
        return 0;
    }
    auto** items = static_cast<PictureInfo**>(olkcallocArray(2 * static_cast<size_t>(count), sizeof(PictureInfo*), "Picture array"));
    if (!items) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for sorting images");
    }
    int n = 0;
    for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
        items[n++] = p;
    mergeSortPictures(items, items + count, count);
    for (int i = 0; i < count; i++) {
        items[i]->order = i;
        items[i]->nextPicture = i + 1 < count ? items[i + 1] : nullptr;
    }
    page->pictures = items[0];
    std::free(items);
    return 0;
}

void markCoveredPictures(OLKPage* page)
{
    if (!page)
        return;
    OLKRect crop = rectNormalised(&page->cropBox);
    for (PictureInfo* area = page->pictures; area; area = area->nextPicture) {
        if (!(area->itemFlags & PICTURE_RENDER_AREA))
            continue;
        OLKRect ar = rectNormalised(&area->rect);
        bool wholePage = rectEqual(&ar, &crop);
        for (PictureInfo* p = page->pictures; p; p = p->nextPicture) {
            if (p == area || (p->itemFlags & PICTURE_RENDER_AREA))
                continue;
            if (wholePage) {
                p->pixelWidth = 0;
                continue;
            }
            OLKRect pr = rectNormalised(&p->rect);
            OLKRect inside;
            float area0 = rectAreaOf(pr);
            if (area0 > 0 && rectIntersection(&inside, &pr, &ar) && rectAreaOf(inside) > 0.9f * area0)
                p->pixelWidth = 0;
        }
    }
}

void removeDeletedPictures(OLKPage* page)
{
    if (!page)
        return;
    OLKRect crop = rectNormalised(&page->cropBox);
    PictureInfo** link = &page->pictures;
    while (PictureInfo* p = *link) {
        OLKRect r = rectNormalised(&p->rect);
        bool outside = !rectIsFinite(&r) || !rectsIntersect(&r, &crop);
        if (p->pixelWidth != 0 && !outside) {
            link = &p->nextPicture;
            continue;
        }
        *link = p->nextPicture;
        if (p->cell)
            removeItemFromCell(p->cell, p);
        ditemFree(p);
    }
}

int countPagePictures(const OLKPage* page)
{
    int count = 0;
    for (const PictureInfo* p = page ? page->pictures : nullptr; p; p = p->nextPicture)
        count++;
    return count;
}

int olkPageGetWidgetList(OLKPage* page)
{
    if (!page || page->widgetList)
        return 0;
    // Nothing in this system makes widget entries: the list stays empty.
    constexpr size_t kWidgetEntry = 72;
    page->widgetList = olkcalloc(kWidgetEntry, "Page WidgetList");
    if (!page->widgetList)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    page->widgetCount = 0;
    return 0;
}
