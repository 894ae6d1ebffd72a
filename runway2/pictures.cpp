// Picture items of a page: one per visible image, one per page area to render
// as a picture; the path measure of drawn boxes; Roman numerals.
#include "runway2/pictures.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipfpath.h"
#include "ipimage.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "runway2/annot.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/illustrations.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/picture.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns what a page draws into PictureInfo items linked on the page's picture list and prepares
// the page's zones around them. preparePageInputs drives the sequence: it resets the page, gathers
// statistics and words, adds zones, then calls scanPictures, which builds an item per visible
// image with makePictureItem and links it. addRenderZone builds and links an item with no image
// object behind it, describing the area itself. Both kinds take numbers from shared counters, one
// on the document and one on the page, and hold their rectangles in analysis space. measurePath
// and romanNumeral stand apart and touch no page state.
constexpr int kPictureNumberWrap = 1000000;

// Rounded to nearest and at least 1; non-finite or huge lengths give 1.
float placedLength(double length)
{
    // The negated isfinite test comes first so that NaN, for which both comparisons are false,
    // also ends as 1. Otherwise halves go up: 2.5 gives 3 and 1.4 gives 1.
    if (!std::isfinite(length) || length < 1.0 || length > 1e9)
        return 1.0f;
    return static_cast<float>(std::floor(length + 0.5));
}

// A page-space rectangle in analysis space.
OLKRect pageRectToAnalysis(const OLKPage* page, const OLKRect& pageRect)
{
    // Normalised before and after the turn, because a rotation can swap which edge is the smaller
    // one, and later width and clip sums rely on ordered edges.
    OLKRect r = rectNormalised(&pageRect);
    if (page->quadSpace)
        rectRotateForPage(page->quadSpace, &r);
    return rectNormalised(&r);
}

// r within bound, or an empty rectangle.
OLKRect clipTo(const OLKRect& r, const OLKRect& bound)
{
    OLKRect out;
    if (!rectIntersection(&out, &r, &bound))
        rectClear(&out);
    return out;
}

// The document's next running number and the page's next order index.
void numberPicture(OLKPage* page, PictureInfo* item)
{
    // Document numbers run from 0 to 999999 and then start again at 0; a negative counter also
    // leads to 0. With no document the item's number is left as it was, but it still gets its
    // order on the page.
    if (OLKDoc* doc = page->doc) {
        doc->pictureNumber = doc->pictureNumber < 0 || doc->pictureNumber >= kPictureNumberWrap - 1
            ? 0
            : doc->pictureNumber + 1;
        item->number = doc->pictureNumber;
    }
    item->order = page->pictureCounter++;
}

void pushPicture(OLKPage* page, PictureInfo* item)
{
    // Items go in at the head, so walking the list meets the newest picture first; item->order
    // holds the order in which they were numbered.
    item->nextPicture = page->pictures;
    page->pictures = item;
}

// The geometry of an image item: placed size, flips and picture rectangle.
void placeImage(PictureInfo* item, OLKPage* page, IPVis* image, int keepOrientation)
{
    IPImageInfo* info = item->info;
    OLKRect bounds = pageRectToAnalysis(page, image->bbox);
    if (!rectIsFinite(&bounds))
        rectClear(&bounds);
    if (ipVisIsSplitImage(image)) {
        // The pieces share one description: size from the samples at the image's resolution.
        float xdpi = 0, ydpi = 0, wInches = 0, hInches = 0;
        // Resolution is turned into samples per point, 72 points to the inch: 600 samples at 300
        // dpi give 600 / (300 / 72) = 144. A zero or non-finite resolution counts as one sample
        // per point. The flip flags are not touched on this path.
        ipImageGetResolution(image, &xdpi, &ydpi, &wInches, &hInches);
        double xs = std::isfinite(xdpi) && xdpi > 0 ? xdpi / 72.0 : 1.0;
        double ys = std::isfinite(ydpi) && ydpi > 0 ? ydpi / 72.0 : 1.0;
        item->placedWidth = placedLength(info->width / xs);
        item->placedHeight = placedLength(info->height / ys);
        item->pictureRect = bounds;
        return;
    }
    const IPMatrix& m = info->matrix;
    // An image fills the unit square, so sending its four corners through the matrix gives its
    // outline on the page, turned or skewed as drawn.
    auto map = [&](float x, float y) { return OLKPoint {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; };
    OLKQuad q {map(0, 0), map(0, 1), map(1, 1), map(1, 0)};
    if (page->quadSpace)
        quadRotateForPage(page->quadSpace, &q);
    double xdx = q.lr.x - q.ll.x, xdy = q.lr.y - q.ll.y;
    double ydx = q.ul.x - q.ll.x, ydy = q.ul.y - q.ll.y;
    // The placed size is measured along the image's own edges, not taken from the bounding box.
    // With a = 0, b = 200, c = -100, d = 0 the edges are 200 and 100 long, while the box is 100
    // wide and 200 high before any page rotation.
    item->placedWidth = placedLength(std::hypot(xdx, xdy));
    item->placedHeight = placedLength(std::hypot(ydx, ydy));
    OLKRect r;
    quadGetBounds(&r, &q);
    if (!rectIsFinite(&r)) {
        // A matrix of NaN or infinite values places nothing: keep the object's box.
        item->pictureRect = bounds;
        return;
    }
    // Kept orientation: the picture is written as the samples lie.
    item->flipped = !keepOrientation && ydy < 0 ? 1 : 0;
    item->mirrored = !keepOrientation && xdx < 0 ? 1 : 0;
    item->pictureRect = rectNormalised(&r);
}

// The image may be drawn and holds a sample description.
bool isVisibleImage(IPPage* ipPage, IPVis* v)
{
    if (!v || (v->kind != IP_VIS_IMAGE && v->kind != IP_VIS_INLINE_IMAGE))
        return false;
    IPImageInfo* info = ipImageGetInfo(v);
    return info && info->data && !ipVisIsHidden(ipPage, v);
}

// The IPImageInfo of a render area and its sample record, one block.
struct RenderAreaInfo {
    // info has to stay the first member: item->info is given its address, which is then also the
    // address of the whole block. info.data points at data in the same block, so the record must
    // not be copied or moved once it is filled.
    IPImageInfo info;
    IPImageData data;
};

// measurePath's accumulator.
struct PathTally {
    PathMeasure* out;
    OLKPoint current;
    // False until bounds holds a real point; current is only the placeholder (0, 0) until then and
    // must not be counted.
    bool started;
    bool diagonal;
};

void tallyExtend(PathTally* t, const OLKPoint& p)
{
    if (!t->started) {
        // The first point sets the bounds outright, since extending the zeroed rectangle would
        // wrongly pull in the origin.
        t->out->bounds = OLKRect {p.y, p.x, p.y, p.x};
        t->started = true;
        return;
    }
    rectExtendToPoint(&p, &t->out->bounds);
}

// Widens the bounds by the current point and the element's own points.
void tallyElement(PathTally* t, const OLKPoint* points, int count)
{
    // The current point is added here because a later move does not widen the bounds itself. Its
    // point counts only once something is drawn from it, so a trailing move changes nothing.
    tallyExtend(t, t->current);
    for (int i = 0; i < count; i++)
        tallyExtend(t, points[i]);
}

int tallyMove(const OLKPoint* p, void* user)
{
    auto* t = static_cast<PathTally*>(user);
    t->out->elements++;
    if (!t->started)
        tallyExtend(t, *p);
    t->current = *p;
    return 1;
}

int tallyLine(const OLKPoint* p, void* user)
{
    auto* t = static_cast<PathTally*>(user);
    t->out->elements++;
    t->out->lines++;
    double dx = std::fabs(p->x - t->current.x), dy = std::fabs(p->y - t->current.y);
    double large = dx > dy ? dx : dy, small = dx > dy ? dy : dx;
    // A line is slanted when its longer extent is at least 10 and the shorter is over a tenth of
    // it: 100 by 20 counts, 100 by 5 passes as nearly level, and 8 by 8 is too short. Testing the
    // length first also keeps the division away from zero.
    if (large >= 10 && dx * dy >= 0.1 && small / large > 0.1)
        t->diagonal = true;
    tallyElement(t, p, 1);
    t->current = *p;
    return 1;
}

int tallyCurveTo(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* end, void* user)
{
    auto* t = static_cast<PathTally*>(user);
    t->out->elements++;
    t->out->curves++;
    const OLKPoint points[3] = {*c1, *c2, *end};
    // Control points are counted as well, so the bounds enclose the curve but can be larger than
    // its visible outline.
    tallyElement(t, points, 3);
    t->current = *end;
    return 1;
}

// Serves both curve forms with a single control point, as the tally does not depend on which end
// that point belongs to.
int tallyCurveShort(const OLKPoint* control, const OLKPoint* end, void* user)
{
    auto* t = static_cast<PathTally*>(user);
    t->out->elements++;
    t->out->curves++;
    const OLKPoint points[2] = {*control, *end};
    tallyElement(t, points, 2);
    t->current = *end;
    return 1;
}

int tallyRect(const OLKPoint* corner0, const OLKPoint* corner1, void* user)
{
    auto* t = static_cast<PathTally*>(user);
    t->out->elements++;
    t->out->rectangles++;
    const OLKPoint points[2] = {*corner0, *corner1};
    // A path may open with a rectangle, with no move before it; tallyElement would then add the
    // placeholder current point (0, 0) to the bounds.
    if (!t->started) {
        tallyExtend(t, *corner0);
        tallyExtend(t, *corner1);
    } else {
        tallyElement(t, points, 2);
    }
    t->current = *corner0;
    return 1;
}

// Holds romanNumeral's result, one buffer per thread: the returned text lasts until the next call
// on the same thread. Seven digits of at most four letters need 28 characters.
thread_local char tRoman[64];

} // namespace

int scanPictures(OLKPage* page)
{
    if (!page || !page->ipPage)
        return 0;
    IPPage* ipPage = page->ipPage;
    Runway* engine = olkPageEngine(page);
    OLKProgress* progress = runwayGetProgress(engine);
    int32_t count = 0;
    // A content error keeps what was read before it.
    int status = 0;
    IPVis** objects = ipPageGetVisObjects(ipPageGetFirstVisObj(ipPage, &status), &count);
    olkClearError();
    // The visible images are counted before any item is made, so a page over the limit gets no
    // pictures from this scan instead of an arbitrary first part. That case still answers 0 and
    // the analysis continues. A limit of zero or less means 10000.
    int64_t visible = 0;
    for (int32_t i = 0; i < count; i++)
        if (isVisibleImage(ipPage, objects[i]))
            visible++;
    int limit = olkPageLimit(page, RUNWAY_LIMIT_PAGE_COMPLEXITY, 0);
    if (limit <= 0)
        limit = 10000;
    if (visible > limit) {
        olkProgressMessage(progress, 0, "%s", ipGStr("Aborting image scan due to page complexity"));
        std::free(objects);
        return 0;
    }
    int rc = 0;
    for (int32_t i = 0; i < count; i++) {
        if (!isVisibleImage(ipPage, objects[i]))
            continue;
        // The new item is on no page list yet; pushPicture below hands it to the page, whose
        // freePagePictures later frees it. After a failure the items already pushed stay there for
        // the caller to clear.
        PictureInfo* item = makePictureItem(page, objects[i], 0);
        if (!item) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            break;
        }
        pushPicture(page, item);
        if (olkProgressCheckCancel(progress)) {
            // A cancel keeps the pictures found so far; the analysis goes on.
            olkClearError();
            break;
        }
    }
    std::free(objects);
    return rc;
}

PictureInfo* makePictureItem(OLKPage* page, IPVis* image, int keepOrientation)
{
    if (!page || !image)
        return nullptr;
    auto* item = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, page));
    if (!item) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Picture Info");
        return nullptr;
    }
    // Numbers are taken only after this succeeds, so an image that cannot be described uses up
    // neither counter.
    if (dItemFromImage(item, page, image, 0)) {
        ditemFree(item);
        return nullptr;
    }
    numberPicture(page, item);
    if (TableCell* cell = tableCellForWord(page, image))
        addItemToCell(cell, item);
    // When the item has no stream of its own, the decode values are read from the inline image's
    // stream.
    IPStream* stream = item->stream ? item->stream : static_cast<IPVisImage*>(image)->inlineStream;
    if (stream)
        ipImageReadDecode(item->info, stream);
    placeImage(item, page, image, keepOrientation);
    OLKRect crop = rectNormalised(&page->cropBox);
    OLKRect clip = crop;
    // A clipped image takes its object box as the clip; an unclipped one, or one whose box is not
    // finite, takes the whole crop box.
    if (ipVisIsClipped(image)) {
        clip = pageRectToAnalysis(page, image->bbox);
        if (!rectIsFinite(&clip))
            clip = crop;
    }
    item->clipRect = clip;
    // Only visibleRect is cut down; rect and pictureRect keep the full placement. A picture from
    // -50 to 150 on a crop starting at 0 is visible from 0 to 150. One wholly outside gets an
    // empty visibleRect but is still returned.
    item->visibleRect = clipTo(clipTo(item->pictureRect, crop), clip);
    item->rect = item->pictureRect;
    item->pixelWidth = item->info->width;
    item->pixelHeight = item->info->height;
    return item;
}

int addRenderZone(OLKPage* page, const OLKRect* area, int imageBox)
{
    if (!page || !area)
        return 0;
    OLKRect crop = rectNormalised(&page->cropBox);
    OLKRect wanted = rectNormalised(area);
    // An area that is not finite, or has nothing inside the crop box, adds no item and is no
    // error.
    if (!rectIsFinite(&wanted))
        return 0;
    OLKRect clipped = clipTo(wanted, crop);
    if (rectIsEmpty(&clipped))
        return 0;
    // Both blocks are obtained before the item is numbered and linked, so running out of memory
    // leaves the page and its counters unchanged.
    auto* described = static_cast<RenderAreaInfo*>(olkcalloc(sizeof(RenderAreaInfo), "Picture Info"));
    auto* item = described ? static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, page)) : nullptr;
    if (!item) {
        std::free(described);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Picture Info");
    }
    numberPicture(page, item);
    pushPicture(page, item);
    uint32_t features = olkPageFeatures(page);
    const float tolerance = OLK_FLOAT_TOLERANCE;
    bool wholePage = std::fabs(clipped.top - crop.top) <= tolerance
        && std::fabs(clipped.left - crop.left) <= tolerance
        && std::fabs(clipped.bottom - crop.bottom) <= tolerance
        && std::fabs(clipped.right - crop.right) <= tolerance;
    // Only an area matching the crop box on all four sides within the tolerance is shrunk to the
    // drawn content, and only with both features on. If the content bounds come out empty or not
    // finite, the full area stays.
    if (wholePage && (features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE)
        && (features & OLK_FEATURE_AUTO_CROP_RENDER) && page->ipPage) {
        OLKRect drawn;
        ipPageGetFirstVisObj(page->ipPage, nullptr); // the content read first
        olkClearError();
        ipPageGetContentBounds(page->ipPage, &drawn);
        OLKRect mapped = clipTo(pageRectToAnalysis(page, drawn), crop);
        if (!rectIsEmpty(&mapped) && rectIsFinite(&mapped))
            clipped = mapped;
    }
    item->rect = item->pictureRect = item->clipRect = item->visibleRect = clipped;
    item->placedWidth = placedLength(clipped.right - clipped.left);
    item->placedHeight = placedLength(clipped.top - clipped.bottom);
    // With no samples to count, the pixel size equals the placed size, one pixel per unit: an area
    // 200.4 by 0.3 becomes 200 by 1.
    item->pixelWidth = static_cast<int32_t>(item->placedWidth);
    item->pixelHeight = static_cast<int32_t>(item->placedHeight);
    described->info.width = item->pixelWidth;
    described->info.height = item->pixelHeight;
    ipMatrixSetIdentity(&described->info.matrix);
    described->info.data = &described->data;
    described->data.bitsPerComponent = 8;
    described->data.decode[0] = -1;
    ipColourReset(&described->data.colourSpace);
    described->data.colourSpace.family = IP_COLOUR_DEVICE_RGB;
    described->data.colourSpace.count = 3;
    item->info = &described->info;
    item->ownsInfo = 1;
    item->components = 3;
    item->itemFlags = PICTURE_RENDER_AREA | (imageBox ? uint32_t {PICTURE_IMAGE_BOX} : 0u);
    // The dead zone takes the area as asked for, not the rectangle that was clipped to the crop
    // box and perhaps shrunk to the content.
    if (features & OLK_FEATURE_REMOVE_RENDERED_TEXT)
        addDeadZone(page, &wanted);
    return 0;
}

void freePagePictures(OLKPage* page)
{
    if (!page)
        return;
    for (PictureInfo* item = page->pictures; item;) {
        // The link is read before the item holding it is freed. Clearing the head afterwards makes
        // a second call harmless.
        PictureInfo* next = item->nextPicture;
        ditemFree(item);
        item = next;
    }
    page->pictures = nullptr;
}

void measurePath(IPVis* path, PathMeasure* out)
{
    if (!out)
        return;
    // Cleared before the kind is checked, so a null or non-path object yields all zeros.
    std::memset(out, 0, sizeof *out);
    if (!path || path->kind != IP_VIS_PATH)
        return;
    PathTally tally {out, {0, 0}, false, false};
    IPPathEnumOps ops {};
    ops.moveTo = tallyMove;
    ops.lineTo = tallyLine;
    ops.curveTo = tallyCurveTo;
    ops.curveY = tallyCurveShort;
    ops.curveV = tallyCurveShort;
    ops.rect = tallyRect;
    ipPathEnum(static_cast<const IPVisPath*>(path), &ops, &tally);
    // Any curve makes the path a drawing; a slanted line does so only beside another element, and
    // moves count as elements. A move and a line from (0, 0) to (100, 100) give 1; a lone
    // rectangle gives 0.
    out->drawing = out->curves > 0 || (tally.diagonal && out->elements > 1) ? 1 : 0;
}

// Works digit by digit from the left and adds nothing for a 0, so 1994 gives "mcmxciv" and 0 gives
// an empty string. Letters are lower case up to the thousands' m, and capitals stand for the
// larger values: 12345 gives "Xmmcccxlv".
const char* romanNumeral(int number)
{
    if (number < 0 || number >= 4000000) {
        // The letters end at the millions: larger numbers stay decimal.
        std::snprintf(tRoman, sizeof tRoman, "%d", number);
        return tRoman;
    }
    // One, five and ten letters of position p start at 3p.
    static const char kLetters[] = "ivxxlccdmmVXXLCCDMM";
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", number);
    size_t length = 0;
    for (int i = 0; i < n; i++) {
        int digit = digits[i] - '0';
        int position = n - 1 - i;
        char one = kLetters[3 * position];
        // The millions use the one letter alone (digits 1 to 3 here).
        char five = position < 6 ? kLetters[3 * position + 1] : one;
        char ten = position < 6 ? kLetters[3 * position + 2] : one;
        if (position == 3 && digit >= 6)
            one = 'I';
        char piece[8];
        int k = 0;
        if (digit >= 1 && digit <= 3) {
            for (int j = 0; j < digit; j++)
                piece[k++] = one;
        } else if (digit == 4) {
            // Four thousand is written by repetition, "mmmm", where other positions subtract: 40
            // gives "xl" and 40000 gives "XL".
            if (position == 3 || position == 6) {
                for (int j = 0; j < 4; j++)
                    piece[k++] = one;
            } else {
                piece[k++] = one;
                piece[k++] = five;
            }
        } else if (digit >= 5 && digit <= 8) {
            piece[k++] = five;
            for (int j = 5; j < digit; j++)
                piece[k++] = one;
        } else if (digit == 9) {
            piece[k++] = one;
            piece[k++] = ten;
        }
        std::memcpy(tRoman + length, piece, static_cast<size_t>(k));
        length += static_cast<size_t>(k);
    }
    tRoman[length] = 0;
    return tRoman;
}

int preparePageInputs(OLKPage* page)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    OLKDoc* doc = page->doc;
    olkPageResetAnalysis(page);
    // Statistics already held for the page are reused, but the document's font statistics are
    // computed on each call, after this page's figures are in.
    if (!olkDocGetPageStat(doc, page->pageIndex)) {
        if (int rc = olkDocGatherPageStats(doc, page->pageIndex))
            return rc;
    }
    olkDocComputeFontStats(doc);
    if (int rc = buildWordList(page, 0))
        return rc;
    OLKRect crop = rectNormalised(&page->cropBox);
    if (int rc = addZone(page, &crop, 0, ZONE_KIND_PAGE))
        return rc;
    int pageCount = static_cast<int>(doc->pageCount);
    for (OLKAnnot* box = olkAnnotFindNext(olkDocAnnotsForPage(doc, page->pageIndex), "Orlec Zone Box",
             page->pageIndex, pageCount, nullptr);
         box;
         box = olkAnnotFindNext(olkAnnotNext(box), "Orlec Zone Box", page->pageIndex, pageCount, nullptr)) {
        OLKRect r = pageRectToAnalysis(page, box->rect);
        if (int rc = addZone(page, &r, -1, ZONE_KIND_ZONE_BOX))
            return rc;
    }
    // Illustrations that fail leave the analysis going.
    processIllustrations(page);
    olkClearError();
    pruneRules(page);
    if (int rc = zonesFromSyntheticZones(page))
        return rc;
    // Order indexes start at 0 again for the page's images, while the document's running number
    // carries on from page to page.
    page->pictureCounter = 0;
    if (int rc = scanPictures(page)) {
        // A failed scan may have linked some pictures already, so the page is reset instead of
        // being left half prepared.
        olkPageResetAnalysis(page);
        return rc;
    }
    // These removals come last, when the page zone, the zone boxes, the synthetic zones and the
    // pictures are all in place.
    removeCuttingZones(page);
    removeBoxedZones(page);
    removePictureZones(page);
    return 0;
}
