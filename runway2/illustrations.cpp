// Drawn illustrations of a page: one walk over the display list feeds every
// path to the rule collector and, with Illustrations, keeps the boxes of
// painted paths; boxes that touch or lie close are merged and rendered as
// picture areas, as are the user's image boxes.
#include "runway2/illustrations.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipvisual.h"
#include "runway2/annot.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pictures.h"
#include "runway2/rules.h"
#include "runway2/runway.h"

#include <cmath>
#include <cstdlib>

namespace {

// Used when the page's own complexity limit is zero or negative.
const int kIllustrationComplexityDefault = 10000;
// Boxes closer than 0.2 inch belong to one illustration.
const float kBoxMergeGap = 14.4f;
// A box must fit the analysis area within this on every edge.
const float kBoxAreaSlack = 0.1f;
// Boxes this thin or less are rules, not pictures.
const float kBoxMinSide = 4.0f;
// Nested groups deeper than this are not entered (no real page comes near).
const int kIllustrationDepthMax = 2048;
const char* const kIllustrationImageBox = "Orlec Image Box";

// One instance serves the whole recursive walk. Since taken is not reset on entering a group, the
// limit applies to the page as a whole and not to each group.
struct IllustrationWalk {
    OLKPage* page;
    IPVis* watermark;
    int illustrations;
    int limit;
    int taken;
};

bool boxPaintCode(int paint)
{
    switch (paint) {
    case IP_PAINT_FILL_STROKE:
    case IP_PAINT_EOFILL_STROKE:
    case IP_PAINT_FILL:
    case IP_PAINT_EOFILL:
    case IP_PAINT_STROKE: return true;
    default: return false;
    }
}

bool boxFitsArea(const OLKRect* r, const OLKRect* area)
{
    return r->left >= area->left - kBoxAreaSlack && r->right <= area->right + kBoxAreaSlack
        && r->bottom >= area->bottom - kBoxAreaSlack && r->top <= area->top + kBoxAreaSlack;
}

// A box item for a painted path that draws more than a single segment.
int addBoxItem(OLKPage* page, IPVisPath* path, const OLKRect* clip)
{
    if (!boxPaintCode(ipPathGetPaintOp(path)))
        return 0;
    // Cheap rejection by paint comes first, so unpainted paths are never measured. A path of one
    // element is still kept when it holds a curve.
    PathMeasure m {};
    measurePath(path, &m);
    if (m.elements <= 1 && m.curves == 0)
        return 0;
    OLKRect box = m.bounds;
    // The measured bounds are turned into analysis space, where the clip and the crop box are
    // given. Turning can swap edges, so the box is normalised before it is intersected.
    rectRotateForPage(page->quadSpace, &box);
    rectNormalise(&box);
    OLKRect cut {};
    if (!rectIntersection(&cut, &box, clip))
        return 0;
    // A group's clip takes the place of the outer one, so the cut box may still reach past the
    // crop box. Such a box is left out whole, not trimmed: with the area's left edge at 0, a box
    // starting at -0.05 passes and one at -0.2 does not.
    OLKRect area = rectNormalised(&page->cropBox);
    if (!rectsIntersect(&cut, &area) || !boxFitsArea(&cut, &area))
        return 0;
    auto* item = static_cast<BoxItem*>(olkcalloc(sizeof(BoxItem), "Box Item"));
    if (!item)
        return OLK_E_OUT_OF_MEMORY;
    item->rect = cut;
    // Items go in at the head, so the list runs against drawing order. They stay with the page
    // until mergeBoxItems absorbs them or freeBoxItems releases them.
    item->next = page->boxItems;
    page->boxItems = item;
    page->boxCount++;
    return 0;
}

// The clip a group's members are drawn under: its clipping path's box in
// analysis space.
OLKRect illustrationGroupClip(const OLKPage* page, const IPVis* group, const OLKRect* outer)
{
    // The group's first child is taken as its clipping path. An empty group has none and keeps the
    // outer clip.
    IPVis* clipPath = ipGroupGetFirstChild(group);
    if (!clipPath)
        return *outer;
    OLKRect r = clipPath->bbox;
    rectRotateForPage(page->quadSpace, &r);
    rectNormalise(&r);
    return r;
}

int takeIllustrationPath(IllustrationWalk* w, IPVis* vis, const OLKRect* clip, bool inWatermark)
{
    OLKPage* page = w->page;
    if (vis->kind == IP_VIS_PATH) {
        if (w->illustrations) {
            page->clipRect = *clip;
            if (int failed = addBoxItem(page, static_cast<IPVisPath*>(vis), &page->clipRect))
                return failed;
        }
        // Paths in the watermark give no rules, though their boxes are still gathered above.
        if (!inWatermark)
            collectPathRules(page, vis);
    }
    // Every path counts, painted or not. With a limit of 10000 the 10000th path is still handled,
    // and then the error ends the walk through all levels of the recursion.
    if (++w->taken >= w->limit) {
        olkProgressMessage(runwayGetProgress(page->doc->engine), 0, "%s",
            ipGStr("Aborting illustration analysis due to page complexity"));
        return OLK_SET_ERROR(OLK_E_RANGE, "Aborting illustration analysis due to page complexity");
    }
    return 0;
}

int walkIllustrations(IllustrationWalk* w, IPVis* first, const OLKRect* clip, bool inWatermark, int depth)
{
    // Too deep a group is skipped without an error, so the rest of the page is still walked.
    if (depth > kIllustrationDepthMax)
        return 0;
    for (IPVis* vis = first; vis; vis = vis->next) {
        if (ipVisIsGuide(vis))
            continue;
        if (ipVisIsGroup(vis) && !ipVisIsShadeGroup(vis)) {
            OLKRect inner = ipVisIsClipGroup(vis) ? illustrationGroupClip(w->page, vis, clip) : *clip;
            // Once set, the mark is handed down to every nested group, however deep.
            bool watermark = inWatermark || (w->watermark && vis == w->watermark);
            if (int failed = walkIllustrations(w, ipGroupGetFirstChild(vis), &inner, watermark, depth + 1))
                return failed;
            continue;
        }
        IPVis* path = vis;
        // A shade group is not entered like other groups: one path, the first child of its first
        // child, stands for the whole group and is taken under the current clip.
        if (ipVisIsShadeGroup(vis))
            path = ipGroupGetFirstChild(ipGroupGetFirstChild(vis));
        if (!path || path->kind != IP_VIS_PATH)
            continue;
        if (int failed = takeIllustrationPath(w, path, clip, inWatermark))
            return failed;
    }
    return 0;
}

// The shortest distance between two boxes (0 when they touch or overlap).
float boxGap(const OLKRect* a, const OLKRect* b)
{
    // On each axis at most one of the two differences is positive, and both are negative when the
    // boxes overlap there, so the outer zero turns overlap into no distance.
    float dx = std::fmax(0.0f, std::fmax(a->left - b->right, b->left - a->right));
    float dy = std::fmax(0.0f, std::fmax(a->bottom - b->top, b->bottom - a->top));
    return std::hypot(dx, dy);
}

bool boxesClose(const OLKRect* a, const OLKRect* b)
{
    // The gap is measured diagonally: boxes 10 points apart on both axes are about 14.1 apart and
    // count as close, while 12 on both axes gives about 17 and does not.
    return rectsIntersect(a, b) || boxGap(a, b) <= kBoxMergeGap;
}

// The items an image box of the page comes from. Without any, the whole
// document is read again when full page render zones (made for every page
// as it is read) are asked for since its opening.
OLKAnnot* imageBoxItems(OLKPage* page)
{
    OLKAnnot* items = olkDocAnnotsForPage(page->doc, page->pageIndex);
    if (items || (page->doc->annotsByPage && !(page->doc->features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE)))
        return items;
    return olkDocGetAnnots(page->doc);
}

bool boxMeetsImageBox(OLKPage* page, const OLKRect* box)
{
    int pageCount = static_cast<int>(page->doc->pageCount);
    for (OLKAnnot* item
         = olkAnnotFindNext(imageBoxItems(page), kIllustrationImageBox, page->pageIndex, pageCount, nullptr);
         item; item
         = olkAnnotFindNext(olkAnnotNext(item), kIllustrationImageBox, page->pageIndex, pageCount, nullptr)) {
        OLKRect r = rectNormalised(&item->rect);
        if (rectsIntersect(box, &r))
            return true;
    }
    return false;
}

int renderBoxItems(OLKPage* page)
{
    for (BoxItem* box = page->boxItems; box; box = box->next) {
        // renderImageBoxes adds the zone of the image box itself, so a drawn box meeting one gives
        // way to it.
        if (boxMeetsImageBox(page, &box->rect))
            continue;
        // Thinness is tested only after merging, so narrow shapes can still add up to a picture:
        // two boxes 3 points wide and 10 apart join into one 16 wide.
        if (box->rect.right - box->rect.left <= kBoxMinSide
            || box->rect.top - box->rect.bottom <= kBoxMinSide)
            continue;
        if (int failed = addRenderZone(page, &box->rect, 0))
            return failed;
    }
    return 0;
}

bool imageBoxRectUnset(const OLKRect* r)
{
    return r->top == 0 && r->left == 0 && r->bottom == 0 && r->right == 0;
}

int renderImageBoxes(OLKPage* page, bool firstOnly)
{
    int pageCount = static_cast<int>(page->doc->pageCount);
    bool mirrored = page->quadSpace && page->quadSpace->quadFunction == quadMirrorForPage;
    for (OLKAnnot* item
         = olkAnnotFindNext(imageBoxItems(page), kIllustrationImageBox, page->pageIndex, pageCount, nullptr);
         item; item
         = olkAnnotFindNext(olkAnnotNext(item), kIllustrationImageBox, page->pageIndex, pageCount, nullptr)) {
        // An image box whose edges are all zero stands for the whole media box.
        OLKRect r = imageBoxRectUnset(&item->rect) ? page->mediaBox : item->rect;
        if (mirrored)
            rectMirrorHorizontally(&r, page->quadSpace->width / 2);
        rectNormalise(&r);
        if (int failed = addRenderZone(page, &r, 1))
            return failed;
        // With full page render zones one zone is enough, so the first image box found settles the
        // page.
        if (firstOnly)
            break;
    }
    return 0;
}

} // namespace

int processIllustrations(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    uint32_t features = page->doc->features;
    bool fullPage = (features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE) != 0;
    // Full page rendering skips the walk, and with it both the rules and the drawn boxes.
    // Otherwise the walk runs even without Illustrations, because the rule collector depends on
    // it.
    if (!fullPage) {
        if (int failed = collectIllustrations(page))
            return failed;
        if (features & OLK_FEATURE_ILLUSTRATIONS) {
            mergeBoxItems(page);
            // The result is held back so that the boxes are freed on failure as well.
            int failed = renderBoxItems(page);
            freeBoxItems(page);
            if (failed)
                return failed;
        }
    }
    return renderImageBoxes(page, fullPage);
}

int collectIllustrations(OLKPage* page)
{
    if (!page || !page->doc || !page->ipPage)
        return 0;
    int status = 0;
    IPVis* first = ipPageGetFirstVisObj(page->ipPage, &status);
    // No first object with a zero status is simply an empty page, and the walk then does nothing.
    if (!first && status)
        return olkErrorOr(status);
    IllustrationWalk walk {};
    walk.page = page;
    walk.watermark = page->ipPage->watermarkForm;
    walk.illustrations = (page->doc->features & OLK_FEATURE_ILLUSTRATIONS) != 0;
    walk.limit = olkPageLimit(page, RUNWAY_LIMIT_PAGE_COMPLEXITY, 0);
    if (walk.limit <= 0)
        walk.limit = kIllustrationComplexityDefault;
    OLKRect clip = rectNormalised(&page->cropBox);
    page->clipRect = clip;
    return walkIllustrations(&walk, first, &clip, false, 0);
}

int mergeBoxItems(OLKPage* page)
{
    if (!page)
        return 0;
    // A grown box may reach one it was compared with before, so passes repeat until nothing joins.
    // With spans 0-10, 40-50 and 20-30 in list order, the first misses the second, joins the third
    // to become 0-30, and takes the second in the next pass.
    for (bool changed = true; changed;) {
        changed = false;
        for (BoxItem* a = page->boxItems; a; a = a->next) {
            if (a->merged)
                continue;
            for (BoxItem* b = a->next; b; b = b->next) {
                if (b->merged || !boxesClose(&a->rect, &b->rect))
                    continue;
                OLKRect joined {};
                rectJoin(&joined, &a->rect, &b->rect);
                a->rect = joined;
                // Absorbed boxes are only marked here, which keeps both loops' pointers valid;
                // they are unlinked and freed once the passes are over.
                b->merged = 1;
                page->boxCount--;
                changed = true;
            }
        }
    }
    // Holding the address of the link lets the head be removed in the same way as any later item.
    BoxItem** link = &page->boxItems;
    while (*link) {
        BoxItem* box = *link;
        if (box->merged) {
            *link = box->next;
            std::free(box);
        } else {
            link = &box->next;
        }
    }
    return page->boxCount;
}

void freeBoxItems(OLKPage* page)
{
    if (!page)
        return;
    for (BoxItem* box = page->boxItems; box;) {
        BoxItem* next = box->next;
        std::free(box);
        box = next;
    }
    // Clearing the head and the count leaves an empty list, so a second call does nothing.
    page->boxItems = nullptr;
    page->boxCount = 0;
}
