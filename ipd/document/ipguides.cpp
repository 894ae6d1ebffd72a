// Guides, grid and margins: their stored form in the page resources and the
// page dictionary, the locked path objects that draw them, and snapping.
#include "ipguides.h"
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr size_t kGuideArenaBlock = 1024;
// A grid never has more lines than this: a hostile GridSpacing must not
// exhaust memory.
constexpr int kMaxGridLines = 20000;
// Positions match guideArray: the same index must name the same array in both. Even indexes hold
// coordinates, odd ones the layers that go with them.
const char* const kGuideKeys[4] = {"X", "XLayers", "Y", "YLayers"};

IPDict* guidesDict(IPPage* page)
{
    IPObj* v = page && page->resources ? ipDictGetQuietStr(page->resources, "OrlecGuides", -1) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// Gives the address of the page's array pointer, so that ipPageLoadGuides can replace the array
// itself. i must be 0 to 3.
IPArray** guideArray(IPPage* page, int i)
{
    IPArray** arrays[4] = {&page->guideX, &page->guideXLayers, &page->guideY, &page->guideYLayers};
    return arrays[i];
}

// The number of an array element (references resolved); false for anything else.
bool finiteNumberAt(IPDoc* doc, IPArray* array, int index, float* out)
{
    IPObj* v = ipDocResolveValue(doc, ipArrayGet(array, index));
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return false;
    *out = v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : v->v.r;
    // A real can be infinite or NaN, and such a value must not reach path coordinates. The value
    // is already in *out when this returns false, so callers have to test the result before using
    // it.
    return std::isfinite(*out);
}

IPDict* layerAt(IPDoc* doc, IPArray* layers, int index)
{
    // The layer array may be shorter than the coordinate array. A missing entry, like a null one,
    // means the guide has no layer.
    if (index >= ipArrayGetCount(layers))
        return nullptr;
    IPObj* v = ipDocResolveValue(doc, ipArrayGet(layers, index));
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

IPColour deviceRgb(float r, float g, float b)
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_RGB;
    c.count = 3;
    c.components[0] = r;
    c.components[1] = g;
    c.components[2] = b;
    return c;
}

IPColour deviceGray(float g)
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_GRAY;
    c.count = 1;
    c.components[0] = g;
    return c;
}

// Guide paths are made in a plain graphics state (identity CTM, solid black
// line) whatever the content left behind.
struct PlainState {
    // The whole graphics state is copied here and put back by the destructor, so an early return
    // restores it too. The page must not be null and must outlive this object, which has to stay
    // in scope while paths are made.
    explicit PlainState(IPPage* p)
        : page(p), saved(p->gstate)
    {
        ipGStateInit(&page->gstate, nullptr);
        page->gstate.extGStateTop = -1;
    }
    ~PlainState() { page->gstate = saved; }
    IPPage* page;
    IPGState saved;
};

// A two-point stroked path, appended to the page's current list.
IPVisPath* makeLine(IPPage* page, float x0, float y0, float x1, float y1)
{
    OLKPoint points[2] = {{x0, y0}, {x1, y1}};
    return ipPathCreateFromPoints(page, 0, points, 2, IP_PAINT_STROKE, 0);
}

// The guide path of element index of the X (vertical) or Y array.
IPVisPath* makeGuidePath(IPPage* page, int flags, IPArray* array, int index, IPDict* layer)
{
    // An element that is no finite number, or is 0, gets no path. It still keeps its place in the
    // array, so the indexes of the other guides stay right.
    float c = 0;
    if (!finiteNumberAt(page->doc, array, index, &c) || c == 0)
        return nullptr;
    const OLKRect& crop = page->cropBox;
    IPVisPath* path = (flags & IP_GUIDE_VERTICAL) ? makeLine(page, c, crop.bottom, c, crop.top)
                                                  : makeLine(page, crop.left, c, crop.right, c);
    if (!path)
        return nullptr;
    // The link ties the path to its array element, so that ipGuideFitToPage can write a moved
    // coordinate back. Without a link the path is still made, but ipPageGuideMoved then ignores
    // it.
    auto* link = olkChainNew<IPGuideLink>(page->arena);
    if (link) {
        link->array = array;
        link->index = index;
    }
    path->guide = link;
    path->layer = layer;
    // The page guide flags are passed only to pick the guide colour. The path's real flags are
    // stored on the next line, since ipGuideSetStyle does not set them.
    ipGuideSetStyle(path, IP_GUIDE_PAGE_GUIDE);
    path->guideFlags = static_cast<uint8_t>(flags);
    return path;
}

void setNumber(IPArray* array, int index, float value)
{
    IPObj v;
    ipArrayPut(array, index, ipObjSetReal(value, &v));
}

// The Margins array of the page dictionary, made [0 0 0 0] when missing.
IPArray* marginsArray(IPPage* page)
{
    // Even a plain read of the margins comes through here, so reading can add a Margins entry to
    // the page dictionary.
    if (!page || !page->dict)
        return nullptr;
    IPObj* v = ipDictGetQuietStr(page->dict, "Margins", -1);
    // An array of any other length counts as missing and is replaced by the zero one below.
    if (v && v->type == IPOBJ_ARRAY && ipArrayGetCount(v->v.array) == 4)
        return v->v.array;
    IPArray* array = ipArrayCreate(page->doc, 4);
    if (!array)
        return nullptr;
    IPObj zero;
    for (int i = 0; i < 4; i++)
        ipArrayPut(array, i, ipObjSetInt(0, &zero));
    IPObj value;
    if (ipDictPut(page->dict, ipNameIntern("Margins"), ipObjSetArray(array, &value)))
        return nullptr;
    // The entry is looked up again instead of returning the new array directly, so that callers
    // change the one the dictionary holds.
    v = ipDictGetQuietStr(page->dict, "Margins", -1);
    return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
}

void removeTopLevelGuides(IPPage* page, bool userGuidesToo)
{
    for (IPVis* v = page->head.next; v;) {
        // The successor is read first because ipPageRemoveVis takes v out of the list being
        // walked. Only this top list is visited, not objects nested deeper.
        IPVis* following = v->next;
        int flags = ipVisIsGuide(v);
        // IP_GUIDE_PAGE_GUIDE is compared as a full mask: an object with just some of its bits is
        // not taken for a margin frame.
        if (flags && (userGuidesToo || (flags & IP_GUIDE_PAGE_GUIDE) == IP_GUIDE_PAGE_GUIDE))
            ipPageRemoveVis(page, v);
        v = following;
    }
}

// An existing frame is not removed here. Callers take the old one off the page first, or there
// would be two.
void remakeMarginFrame(IPPage* page)
{
    if (page->parsed && !page->noMarginFrame && ipGetPlacementSwitch()) {
        PlainState plain(page);
        ipPageMakeMarginFrame(page);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Stored form

void ipPageLoadGuides(IPPage* page)
{
    if (!page)
        return;
    IPDict* guides = guidesDict(page);
    for (int i = 0; i < 4; i++) {
        IPObj* v = guides ? ipDictGetQuietStr(guides, kGuideKeys[i], -1) : nullptr;
        IPArray* stored = v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
        // A copy of the page's own: Resources shared by several pages must
        // not carry one page's new or moved guides onto the others.
        IPArray* array = ipArrayCreate(page->doc, 0);
        // The copy ends at the first element that cannot be appended and keeps those before it. A
        // key with nothing stored still gives an empty array, which addGuide needs to append to.
        for (int k = 0; array && stored && k < ipArrayGetCount(stored); k++) {
            if (ipArrayAppend(array, ipArrayGet(stored, k)))
                break;
        }
        *guideArray(page, i) = array;
    }
    // Loading has no result to return, so an error raised on the way is dropped rather than left
    // for an unrelated later call to find.
    olkClearError();
}

namespace {

// The array stored under a key of OrlecGuides; NULL when there is none.
IPArray* storedGuides(IPDict* guides, int i)
{
    IPObj* v = guides ? ipDictGetQuietStr(guides, kGuideKeys[i], -1) : nullptr;
    return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
}

// Order counts: the same coordinates in another sequence are a difference, because layers are
// matched to guides by index.
bool sameItems(IPArray* a, IPArray* b)
{
    int n = ipArrayGetCount(a);
    if (n != ipArrayGetCount(b))
        return false;
    for (int k = 0; k < n; k++)
        if (!ipObjEqual(ipArrayGet(a, k), ipArrayGet(b, k)))
            return false;
    return true;
}

} // namespace

int ipPageSaveGuides(IPPage* page)
{
    // The drawing tools' preview shape is, like the guides, no page content:
    // it leaves the list before the page is written.
    if (page && page->previewVis)
        ipPageDropPreview(page, page->previewVis);
    if (!page || ipGetSaveAsFinal())
        return 0;
    IPDict* guides = guidesDict(page);
    olkClearError();
    // Guides that are what the resources hold already are left as they are:
    // storing them would give the page a private copy of shared resources.
    bool changed = false;
    for (int i = 0; i < 4 && !changed; i++) {
        IPArray* array = *guideArray(page, i);
        IPArray* stored = storedGuides(guides, i);
        // An array that was never made counts as unchanged. When nothing is stored under the key,
        // only a non-empty array is a change, so a page without guides gains no entry on saving.
        changed = array && (stored ? !sameItems(array, stored) : ipArrayGetCount(array) > 0);
    }
    if (!changed)
        return 0;
    bool storedBefore = guides != nullptr;
    for (int i = 0; i < 4; i++) {
        IPArray* array = *guideArray(page, i);
        // With no dictionary before, empty arrays are skipped and only the keys in use are added.
        // With one present, empty arrays must be written as well, or guides that were deleted
        // would remain stored.
        if (!array || (!storedBefore && ipArrayGetCount(array) == 0))
            continue;
        IPObj value;
        if (int rc = ipPageAddGuidesResource(page, kGuideKeys[i], ipObjSetArray(array, &value)))
            return rc;
    }
    return 0;
}

void ipPageClearGuides(IPPage* page)
{
    if (!page)
        return;
    // The page's arrays have to be emptied before the save below, which finds the change by
    // comparing them with the stored ones.
    for (int i = 0; i < 4; i++) {
        if (IPArray* array = *guideArray(page, i))
            ipArrayClear(array);
    }
    // The stored arrays are emptied too (for this page only), so that the
    // change outlives the page record.
    OLKErrorState kept;
    // ipPageSaveGuides clears the error state, so an error already pending for the caller is put
    // aside and restored. A failure of the save itself is lost with this.
    olkErrorSave(&kept);
    ipPageSaveGuides(page);
    olkErrorRestore(&kept);
}

void ipPageSetNoMarginFrame(IPPage* page)
{
    if (page)
        page->noMarginFrame = 1;
}

// ---------------------------------------------------------------------------
// Guide objects

void ipGuideSetStyle(IPVisPath* path, int flags)
{
    if (!path)
        return;
    // The first grid flag alone gives a main line at grey 0.9; both flags together give a
    // subdivision at the lighter 0.95. Flags that fit neither branch leave the colour as it was.
    if (flags & IP_GUIDE_GRID_A) {
        bool minor = (flags & IP_GUIDE_GRID_B) != 0;
        path->strokeColour = deviceGray(minor ? 0.95f : 0.9f);
    } else if ((flags & IP_GUIDE_PAGE_GUIDE) == IP_GUIDE_PAGE_GUIDE) {
        path->strokeColour = deviceRgb(IP_GUIDE_COLOUR_R, IP_GUIDE_COLOUR_G, IP_GUIDE_COLOUR_B);
    }
    // In PDF a width of 0 stands for the thinnest line the device can draw, so guides do not
    // thicken with zoom.
    path->lineWidth = 0;
    path->baseLineWidth = 0;
}

IPVisPath* ipPageMakeVerticalGuide(IPPage* page, int index, IPDict* layer)
{
    return page ? makeGuidePath(page, IP_GUIDE_USER | IP_GUIDE_VERTICAL, page->guideX, index, layer) : nullptr;
}

IPVisPath* ipPageMakeHorizontalGuide(IPPage* page, int index, IPDict* layer)
{
    return page ? makeGuidePath(page, IP_GUIDE_USER | IP_GUIDE_HORIZONTAL, page->guideY, index, layer) : nullptr;
}

IPVisPath* ipPageMakeMarginFrame(IPPage* page)
{
    if (!page)
        return nullptr;
    OLKRect m;
    ipPageGetMarginRect(page, &m);
    // The first corner is repeated as the fifth point to draw the last side of the frame.
    OLKPoint points[5] = {{m.left, m.top}, {m.right, m.top}, {m.right, m.bottom}, {m.left, m.bottom}, {m.left, m.top}};
    IPVisPath* path = ipPathCreateFromPoints(page, 0, points, 5, IP_PAINT_STROKE, 0);
    if (!path)
        return nullptr;
    // These flags are how ipPageRefitGuides finds the frame again to replace it. No link is set,
    // as the frame follows from the margins and has no array element of its own.
    path->guideFlags = IP_GUIDE_PAGE_GUIDE;
    ipGuideSetStyle(path, IP_GUIDE_PAGE_GUIDE);
    ipVisSetLocked(path, 1);
    return path;
}

void ipPageMakeGuideObjects(IPPage* page)
{
    if (!page || !ipGetPlacementSwitch())
        return;
    PlainState plain(page);
    // The index is passed instead of the coordinate because it goes into the guide's link and also
    // picks the layer from the parallel array.
    for (int i = 0; i < ipArrayGetCount(page->guideX); i++)
        ipPageMakeVerticalGuide(page, i, layerAt(page->doc, page->guideXLayers, i));
    for (int i = 0; i < ipArrayGetCount(page->guideY); i++)
        ipPageMakeHorizontalGuide(page, i, layerAt(page->doc, page->guideYLayers, i));
    if (!page->noMarginFrame)
        ipPageMakeMarginFrame(page);
    olkClearError();
}

namespace {

void addGuide(IPPage* page, bool vertical, float value)
{
    IPArray* array = vertical ? page->guideX : page->guideY;
    IPArray* layers = vertical ? page->guideXLayers : page->guideYLayers;
    if (!array || !layers)
        return;
    IPObj v;
    if (ipArrayAppend(array, ipObjSetReal(value, &v)))
        return;
    // The layer array runs parallel to the coordinates.
    while (ipArrayGetCount(layers) < ipArrayGetCount(array) - 1)
        ipArrayAppend(layers, ipObjSetNull(&v));
    // With three coordinates after the append and one layer entry, the loop fills up to two and
    // this line adds the third, so the new guide starts without a layer at its own index.
    ipArrayAppend(layers, ipObjSetNull(&v));
    // The coordinate is kept whether or not a path is drawn. With the switch off, or for a value
    // of 0, only the arrays change.
    if (ipGetPlacementSwitch()) {
        PlainState plain(page);
        int flags = IP_GUIDE_USER | (vertical ? IP_GUIDE_VERTICAL : IP_GUIDE_HORIZONTAL);
        makeGuidePath(page, flags, array, ipArrayGetCount(array) - 1, nullptr);
    }
    ipPageSetEdited(page);
}

} // namespace

void ipPageAddVerticalGuide(IPPage* page, float x)
{
    if (!page)
        return;
    // x is a position on the page as displayed, while the arrays hold unrotated coordinates. On a
    // quarter turn an upright line on screen is a level one in page space, so the unrotated y goes
    // to the Y array. The 0 is only a filler, and the coordinate it turns into is not used.
    OLKPoint p = {x, 0};
    pointUnrotateForPage(page->rotation, &p);
    bool quarter = page->rotationCode == 1 || page->rotationCode == 3;
    addGuide(page, !quarter, quarter ? p.y : p.x);
}

void ipPageAddHorizontalGuide(IPPage* page, float y)
{
    if (!page)
        return;
    // The mirror case of ipPageAddVerticalGuide: on a quarter turn the guide is stored as
    // vertical, at the unrotated x.
    OLKPoint p = {0, y};
    pointUnrotateForPage(page->rotation, &p);
    bool quarter = page->rotationCode == 1 || page->rotationCode == 3;
    addGuide(page, quarter, quarter ? p.x : p.y);
}

void ipPageSetGuideLayer(IPPage* page, int flags, const IPObj* coordinate, IPDict* layer)
{
    if (!page || !coordinate || !(flags & IP_GUIDE_USER))
        return;
    bool vertical = (flags & IP_GUIDE_VERTICAL) != 0;
    IPArray* array = vertical ? page->guideX : page->guideY;
    IPArray* layers = vertical ? page->guideXLayers : page->guideYLayers;
    for (int i = 0; i < ipArrayGetCount(array); i++) {
        // The guide is found by its coordinate, not by an index. If two guides share one, only the
        // first gets the layer, as the function returns after it.
        if (!ipObjEqual(ipArrayGet(array, i), coordinate))
            continue;
        IPObj v;
        // Fills a short layer array with nulls up to and including i, so that the put below
        // replaces an existing element.
        while (ipArrayGetCount(layers) <= i) {
            if (ipArrayAppend(layers, ipObjSetNull(&v)))
                return;
        }
        // A layer that has an object number is stored as a reference, so the entry points to the
        // same object as its other uses; one without is stored directly.
        if (!layer)
            ipObjSetNull(&v);
        else if (uint32_t ref = ipDictGetObjRef(layer))
            ipObjSetRef(ref, &v);
        else
            ipObjSetDict(layer, &v);
        ipArrayPut(layers, i, &v);
        return;
    }
}

void ipGuideFitToPage(IPPage* page, IPVisPath* guide)
{
    if (!page || !guide || !guide->segments || !guide->segments->next)
        return;
    IPPathSegment* a = guide->segments;
    IPPathSegment* b = a->next;
    // Both segments need an x and a y before data[0] and data[1] may be touched.
    if (IP_SEG_WORDS(a->header) < 2 || IP_SEG_WORDS(b->header) < 2)
        return;
    const OLKRect& crop = page->cropBox;
    float coordinate;
    if (guide->guideFlags & IP_GUIDE_VERTICAL) {
        // The first point decides the coordinate and the second is made to follow it, so a guide
        // dragged askew comes out straight again. The ends are stretched to the crop box.
        coordinate = a->data[0];
        a->data[1] = crop.bottom;
        b->data[0] = coordinate;
        b->data[1] = crop.top;
    } else {
        coordinate = a->data[1];
        a->data[0] = crop.left;
        b->data[0] = crop.right;
        b->data[1] = coordinate;
    }
    // The array may have been shortened, for instance by ipPageClearGuides, since the path was
    // made; the index is therefore checked before the write.
    if (auto* link = static_cast<IPGuideLink*>(guide->guide); link && link->index < ipArrayGetCount(link->array))
        setNumber(link->array, link->index, coordinate);
    ipPathUpdateBBox(&guide->quad, guide);
}

void ipPageGuideMoved(IPPage* page, IPVisPath* guide)
{
    if (!page || !guide || !(guide->guideFlags & IP_GUIDE_USER) || !guide->guide)
        return;
    ipGuideFitToPage(page, guide);
    ipPageSetEdited(page);
}

// ---------------------------------------------------------------------------
// The grid

void ipPageClearGuideList(IPPage* page)
{
    if (!page)
        return;
    // The grid lines live in this arena, so the list must be emptied in the same call or it would
    // point at discarded objects. An empty list has its last pointer on its own head.
    if (page->guideArena)
        olkChainReset(page->guideArena);
    page->guideHead.next = nullptr;
    page->guideLast = &page->guideHead;
}

void ipPageMakeGrid(IPPage* page)
{
    if (!page || !ipGetGridLines() || !ipDocGetShowGrid(page->doc))
        return;
    int divisions = 0;
    float spacing = ipDocGetGrid(page->doc, &divisions);
    if (!page->guideArena && !(page->guideArena = olkChainCreate(kGuideArenaBlock)))
        return;
    ipPageClearGuideList(page);
    // Tested after the old grid is cleared, so an unusable spacing leaves no grid instead of an
    // outdated one. The negated comparison also catches NaN.
    if (!(spacing > 0) || !std::isfinite(spacing))
        return;

    // The lines are built as the page's list in the guide arena, then moved.
    IPVis* first = page->head.next;
    IPVis* last = page->lastVis;
    OLKChain* arena = page->arena;
    // The page's list, arena and parse context are redirected to the grid from here until they are
    // restored below. A return in between would lose the page's contents, so failures inside only
    // skip a line.
    page->head.next = nullptr;
    page->lastVis = &page->head;
    page->arena = page->guideArena;
    ipParseContextSetArena(page->parseContext, page->arena);
    {
        PlainState plain(page);
        const OLKRect& c = page->cropBox;
        int made = 0;
        auto line = [&](bool horizontal, double at, int flags) {
            // Position 0 is skipped, as for guides. The counter is shared by main lines and
            // subdivisions and also rises when a path cannot be made, so the loops end in that
            // case too.
            if (at == 0 || made >= kMaxGridLines)
                return;
            float v = static_cast<float>(at);
            IPVisPath* p = horizontal ? makeLine(page, c.left, v, c.right, v) : makeLine(page, v, c.bottom, v, c.top);
            made++;
            if (!p)
                return;
            ipGuideSetStyle(p, flags);
            p->guideFlags = 0;
            ipVisSetLocked(p, 1);
        };
        // Cell starts from 0 upwards while below the far edge, and from -S
        // downwards while above the near edge.
        auto cells = [&](double low, double high, const auto& each) {
            // For a range of -250 to 612 and a spacing of 200 this gives 0, 200, 400 and 600, and
            // the second loop gives -200.
            for (double s = 0; s < high && made < kMaxGridLines; s += spacing)
                each(s);
            for (double s = -spacing; s > low && made < kMaxGridLines; s -= spacing)
                each(s);
        };
        // Subdivisions come before the main lines in the list. With a spacing of 72 and 4
        // divisions the step is 18, and the cell at 0 gets lines at 18, 36 and 54; k starts at 1
        // because the cell's edge belongs to the main lines.
        if (divisions > 1) {
            double step = static_cast<double>(spacing) / divisions;
            for (int horizontal = 1; horizontal >= 0; horizontal--) {
                double low = horizontal ? c.bottom : c.left, high = horizontal ? c.top : c.right;
                cells(low, high, [&](double s) {
                    for (int k = 1; k < divisions && made < kMaxGridLines; k++)
                        line(horizontal != 0, s + k * step, IP_GUIDE_GRID_A | IP_GUIDE_GRID_B);
                });
            }
        }
        for (int horizontal = 1; horizontal >= 0; horizontal--) {
            double low = horizontal ? c.bottom : c.left, high = horizontal ? c.top : c.right;
            cells(low, high, [&](double s) { line(horizontal != 0, s, IP_GUIDE_GRID_A); });
        }
    }
    IPVis* grid = page->head.next;
    IPVis* gridLast = page->lastVis;
    // The chain was built behind page->head, so its first object's back link has to be turned to
    // the guide list's head.
    page->guideHead.next = grid;
    if (grid)
        grid->prev = &page->guideHead;
    page->guideLast = grid ? gridLast : &page->guideHead;
    // The content objects themselves were not touched, so putting back the head and last pointers
    // reconnects the whole list.
    page->head.next = first;
    page->lastVis = last;
    page->arena = arena;
    ipParseContextSetArena(page->parseContext, arena);
    olkClearError();
}

void ipPageRefitGuides(IPPage* page)
{
    if (!page)
        return;
    if (ipDocGetShowGrid(page->doc))
        ipPageMakeGrid(page);
    // User guides are kept and stretched to the current crop box, while the margin frame is taken
    // out and drawn anew below, since its shape depends on the margins as well.
    for (IPVis* v = page->head.next; v;) {
        IPVis* following = v->next;
        int flags = ipVisIsGuide(v);
        if ((flags & IP_GUIDE_PAGE_GUIDE) == IP_GUIDE_PAGE_GUIDE)
            ipPageRemoveVis(page, v);
        else if (flags & IP_GUIDE_USER)
            ipGuideFitToPage(page, static_cast<IPVisPath*>(v));
        v = following;
    }
    remakeMarginFrame(page);
}

void ipPageRemakeGuides(IPPage* page)
{
    if (!page)
        return;
    if (ipDocGetShowGrid(page->doc))
        ipPageMakeGrid(page);
    // User guide paths go too and are not drawn again here, but their coordinates stay in the
    // page's arrays.
    removeTopLevelGuides(page, true);
    remakeMarginFrame(page);
}

// ---------------------------------------------------------------------------
// Margins

void ipPageGetMargins(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    IPArray* array = marginsArray(page);
    float n[4] = {};
    for (int i = 0; array && i < 4; i++) {
        if (!finiteNumberAt(page->doc, array, i, &n[i]))
            n[i] = 0;
    }
    // The array holds four insets from the crop box edges in the order left, bottom, right, top;
    // they are not the corners of a rectangle. An entry that is no finite number counts as 0.
    out->left = n[0];
    out->bottom = n[1];
    out->right = n[2];
    out->top = n[3];
    olkClearError();
}

int ipPageSetMargins(IPPage* page, const OLKRect* margins)
{
    if (!page || !margins)
        return 0;
    IPArray* array = marginsArray(page);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipRectToArray(margins, array))
        return rc;
    ipDocSetModified(page->doc);
    // The refit replaces the margin frame, which would otherwise still show the old margins.
    ipPageRefitGuides(page);
    return 0;
}

void ipPageGetMarginRect(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (!page)
        return;
    OLKRect d;
    ipPageGetMargins(page, &d);
    const OLKRect& c = page->cropBox;
    OLKRect r = {c.top - d.top, c.left + d.left, c.bottom + d.bottom, c.right - d.right};
    // Margins that cross are dropped for that axis only. On a crop box from 0 to 612, a left
    // margin of 400 and a right one of 300 give 400 and 312, so both sides return to 0 and 612
    // while top and bottom keep theirs.
    if (r.left > r.right) {
        r.left = c.left;
        r.right = c.right;
    }
    if (r.bottom > r.top) {
        r.bottom = c.bottom;
        r.top = c.top;
    }
    *out = r;
}

void ipPageGetDisplayMargins(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (!page)
        return;
    OLKRect m, c = page->cropBox;
    ipPageGetMarginRect(page, &m);
    // Margin rectangle and crop box are turned together and the insets measured between them, so
    // each value belongs to the side the user sees. As the rectangle is already corrected,
    // crossing margins read as 0 here.
    rectRotateForPage(page->rotation, &m);
    rectRotateForPage(page->rotation, &c);
    out->top = c.top - m.top;
    out->left = m.left - c.left;
    out->bottom = m.bottom - c.bottom;
    out->right = c.right - m.right;
}

int ipPageSetDisplayMargins(IPPage* page, const OLKRect* margins)
{
    if (!page || !margins)
        return 0;
    OLKRect c = page->cropBox;
    rectRotateForPage(page->rotation, &c);
    OLKRect r = {c.top - margins->top, c.left + margins->left, c.bottom + margins->bottom, c.right - margins->right};
    // The rectangle is built inside the displayed page, turned back, and then measured against the
    // unrotated crop box, because Margins is stored for the unrotated page.
    rectUnrotateForPage(page->rotation, &r);
    const OLKRect& crop = page->cropBox;
    OLKRect d = {crop.top - r.top, r.left - crop.left, r.bottom - crop.bottom, crop.right - r.right};
    return ipPageSetMargins(page, &d);
}

// ---------------------------------------------------------------------------
// Snapping

int ipGuideArraySnap(IPArray* array, float* value, float tolerance)
{
    if (!array || !value)
        return 0;
    for (int i = 0; i < ipArrayGetCount(array); i++) {
        float g = 0;
        if (!finiteNumberAt(array->owner, array, i, &g) || !(g > 0))
            continue;
        // The first guide in array order within reach wins, not the nearest: with guides at 100
        // and 104 and a tolerance of 5, the value 103.5 goes to 100. A value already on the guide
        // returns 0, as nothing moved.
        if (std::fabs(g - *value) < tolerance) {
            bool moved = g != *value;
            *value = g;
            return moved;
        }
    }
    return 0;
}

int ipPageSnapToGrid(IPPage* page, OLKPoint* point)
{
    if (!page || !point)
        return 0;
    int divisions = 0;
    float spacing = ipDocGetGrid(page->doc, &divisions);
    double step = divisions > 0 ? static_cast<double>(spacing) / divisions : spacing;
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    float tolerance = ipGetSnapDistance();
    int moved = 0;
    for (float* v : {&point->x, &point->y}) {
        // Picks the nearby grid line: with a step of 18, the value 40 gives 2.22 plus 0.5, cut to
        // 2, so the candidate is 36 at a distance of 4. Each axis is treated by itself, so a point
        // may snap in x alone.
        double candidate = std::trunc(*v / step + 0.5) * step;
        double distance = std::fabs(candidate - *v);
        if (distance > 0 && distance < tolerance) {
            *v = static_cast<float>(candidate);
            moved = 1;
        }
    }
    return moved;
}

int ipPageSnapPoint(IPPage* page, OLKPoint* point)
{
    if (!page || !point)
        return 0;
    float tolerance = ipGetSnapDistance();
    if (ipDocGetShowGuides(page->doc)) {
        OLKPoint p = *point;
        // Guides and margins are kept in unrotated page space, so the point is turned back for the
        // comparison and turned again before it is returned.
        pointUnrotateForPage(page->rotation, &p);
        int moved = ipGuideArraySnap(page->guideX, &p.x, tolerance);
        moved |= ipGuideArraySnap(page->guideY, &p.y, tolerance);
        // The margin edges are tried only when no guide moved the point on either axis.
        if (!moved) {
            OLKRect m;
            ipPageGetMarginRect(page, &m);
            OLKPoint q = p;
            if (std::fabs(q.x - m.left) < tolerance)
                q.x = m.left;
            if (std::fabs(q.x - m.right) < tolerance)
                q.x = m.right;
            if (std::fabs(q.y - m.top) < tolerance)
                q.y = m.top;
            if (std::fabs(q.y - m.bottom) < tolerance)
                q.y = m.bottom;
            // Comparing with the copy shows whether an edge really changed the point; one lying
            // exactly on an edge counts as not moved and can still go to the grid.
            moved = q.x != p.x || q.y != p.y;
            p = q;
        }
        // Returning here gives guides and margins precedence, so the grid cannot pull the point
        // off them again.
        if (moved) {
            pointRotateForPage(page->rotation, &p);
            *point = p;
            return 1;
        }
    }
    if (ipDocGetSnapToGrid(page->doc))
        return ipPageSnapToGrid(page, point);
    return 0;
}

int ipDocSnapPoint(IPDoc* doc, int index, OLKPoint* point)
{
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page)
        return 0;
    int moved = ipPageSnapPoint(page, point);
    // The page loaded above is held only for this one snap and must be released before returning.
    ipPageRelease(page);
    return moved;
}

void ipPageSnapQuad(IPPage* page, OLKQuad* quad)
{
    if (!page || !quad || !(ipDocGetShowGuides(page->doc) || ipDocGetSnapToGrid(page->doc)))
        return;
    // The pointers lead into the quad itself, so after a shift the remaining corners are tested at
    // their new places and may shift it again. The whole quad moves each time, which keeps its
    // size and shape.
    OLKPoint* corners[4] = {&quad->ur, &quad->ll, &quad->lr, &quad->ul};
    for (OLKPoint* corner : corners) {
        OLKPoint p = *corner;
        if (ipPageSnapPoint(page, &p))
            quadTranslate(quad, p.x - corner->x, p.y - corner->y);
    }
}
