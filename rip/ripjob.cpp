// The render job and the entry points: a page for a view, a page into an
// image file, a list of objects into memory, an image object alone; the band
// plan within the memory budget, halved when memory runs short.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "ipcolour.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ipresdict.h"
#include "ippage.h"
#include "ippattern.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "rip/ripprivate.h"
#include "runway2/picture.h"
#include "runway2/renderarea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>
#include <vector>

namespace {

// The page mark of a page whose render raised a program fault.
const int32_t kFaultMark = OLK_E_RENDER;

// A zero divisor hands the dividend back unchanged. An area with no width thus gives scaleX =
// reqWidth, the column count becomes 0 * scaleX + 0.5, cut to 0, and planOutput refuses the output
// as empty instead of working on with an infinity.
double divideOrKeep(double a, double b)
{
    return b == 0 ? a : a / b;
}

// Rows per band for a memory limit (at least one).
void planBands(RipRenderer* job)
{
    // outRows must be above zero here, or the divisions below divide by zero; planOutput refuses
    // empty outputs first. Example: 1000 rows of 3000 bytes within 524288 bytes give 174 rows a
    // band, fullBandRows = 174 * 5 = 870 and bandCount = 6, the sixth band holding the last 130
    // rows.
    job->bandRows = job->outRows;
    if (job->rowBytes > 0 && job->rowBytes * job->outRows > job->bandMemory)
        job->bandRows = std::max<int64_t>(1, job->bandMemory / job->rowBytes);
    // Integer division on purpose: this is the number of rows covered by bands of full height.
    // runBands compares it with outRows to know whether a shorter band is still to come.
    job->fullBandRows = job->bandRows * (job->outRows / job->bandRows);
    job->bandCount = job->outRows / job->bandRows + (job->outRows % job->bandRows ? 1 : 0);
}

// Fixes the output's size, scale and pixel edges, then the band plan, before the first band is
// allocated. The order matters: row and column counts come from the requested size, the scale may
// then be replaced by a more exact one, and the pixel edges are worked out from whichever scale
// was kept.
int planOutput(RipRenderer* job)
{
    // Works on the job's area in place, put in order so that top >= bottom and right >= left; y
    // grows upwards here, while band rows count from the top down.
    OLKRect& a = job->area;
    a = OLKRect {std::max(a.top, a.bottom), std::min(a.left, a.right), std::min(a.top, a.bottom),
        std::max(a.left, a.right)};
    double width = static_cast<double>(a.right) - a.left, height = static_cast<double>(a.top) - a.bottom;
    bool atResolution = false;
    int64_t cornerX = 0, cornerY = 0;
    // newJob sets scaleFromArea, so jobs made there take this branch and a scale set beforehand is
    // overwritten.
    if (job->scaleFromArea || job->scaleX <= 0) {
        job->scaleX = divideOrKeep(job->reqWidth, width);
        job->scaleY = divideOrKeep(job->reqHeight, height);
        // The half added here turns the cast to an integer below into rounding to the nearest
        // pixel: 1240.9999 + 0.5 is cut to 1241, not 1240.
        double rows = job->scaleY * height + 0.5, cols = job->scaleX * width + 0.5;
        // Written as a negated comparison so that a NaN, which fails every comparison, is refused
        // as well.
        if (!(rows >= 0) || !(cols >= 0))
            return OLK_SET_ERROR(OLK_E_RANGE, "zero height or width of output");
        // The limit is tested while the sizes are still doubles, because converting a double too
        // large for int64_t is undefined. The bound is RIP_MAX_SIDE + 1 since the half for
        // rounding is already included.
        if (!(rows < RIP_MAX_SIDE + 1.0) || !(cols < RIP_MAX_SIDE + 1.0))
            return OLK_SET_ERROR(OLK_E_RANGE, "Output of %.0f x %.0f pixels is larger than %d pixels a side",
                std::floor(cols), std::floor(rows), RIP_MAX_SIDE);
        job->outRows = static_cast<int64_t>(rows);
        job->outCols = static_cast<int64_t>(cols);
        // A view's part is drawn at the view's own scale, when that is the
        // scale its area gives but for the area's rounding.
        double v = job->viewScale;
        // Both axes must lie within a thousandth of the view's scale. A tile of 256 pixels at 1.5
        // covers 170.667 points, and the float area may give 1.4999999 back; taking 1.5 itself
        // gives neighbouring tiles one and the same scale. The row and column counts are already
        // fixed and do not change.
        if (job->gridFromPage && v > 0 && std::isfinite(v) && std::fabs(job->scaleX - v) < 1e-3 * v
            && std::fabs(job->scaleY - v) < 1e-3 * v)
            job->scaleX = job->scaleY = v;
        // An export whose output is its area at its resolution, rounded up
        // to whole pixels, is drawn at that resolution: the last column and
        // row take what is left of a pixel. Scaling the area to fill them
        // would stretch the page by up to a pixel from one edge to the other.
        double s = job->resolution / 72.0;
        // The exact size in pixels at the job's resolution. Example: 595.28 points at 150 dpi are
        // 1240.17 pixels; a request for 1241 is less than one pixel more, so the scale becomes 150
        // / 72 rather than 1241 / 595.28. The 1e-2 lets through a request that ripOutputSize
        // rounded down by its own small tolerance.
        double w = width * s, h = height * s;
        if (job->exportMode && job->resolution > 0 && job->reqWidth > w - 1e-2 && job->reqWidth - w < 1
            && job->reqHeight > h - 1e-2 && job->reqHeight - h < 1) {
            job->scaleX = job->scaleY = s;
            // The area's top left corner falls on a pixel corner: the page
            // moves by the parts of a pixel its edges lie off one.
            double left = a.left * s, top = a.top * s;
            // Left goes down and top goes up to a whole pixel, so the grid starts at or outside
            // the area's corner. The 1e-3 absorbs float error: 10.4 gives 10, but 9.9995 gives 10
            // and not 9.
            double x0 = std::floor(left + 1e-3), y0 = std::ceil(top - 1e-3);
            // The shift is found in pixels and divided by the scale, as the matrix moves the page
            // in points. With left at 10.4 the page moves by -0.4 pixels, with top at 700.6 by
            // +0.4. Only the job's copy of the matrix changes.
            job->pageMatrix.e += static_cast<float>((x0 - left) / s);
            job->pageMatrix.f += static_cast<float>((y0 - top) / s);
            atResolution = true;
            cornerX = static_cast<int64_t>(x0);
            cornerY = static_cast<int64_t>(y0);
        } else if (job->gridFromPage && job->page) {
            // A view draws a page in tiles: each tile's pixels must be the
            // pixels of the page drawn whole, and those of the page exported
            // at the same scale. The page's own corner falls on a pixel
            // corner as in an export, and the area lies a whole number of
            // pixels from it.
            OLKRect page {};
            // The corner is taken from the whole page and not from the tile, so each tile of a
            // page at one scale gets the same shift of the matrix and their pixels meet without a
            // seam.
            ripPageArea(job->page, &page);
            double left = page.left * job->scaleX, top = page.top * job->scaleY;
            double x0 = std::floor(left + 1e-3), y0 = std::ceil(top - 1e-3);
            job->pageMatrix.e += static_cast<float>((x0 - left) / job->scaleX);
            job->pageMatrix.f += static_cast<float>((y0 - top) / job->scaleY);
            atResolution = true;
            // Whole pixels from the page's corner to the tile's. At scale 1.5, with the page's
            // left at 0 and its top at 792, a tile at left 100 and top 692 gets cornerX = 0 + 150
            // and cornerY = 1188 - 150 = 1038.
            cornerX = static_cast<int64_t>(x0) + std::llround((a.left - static_cast<double>(page.left)) * job->scaleX);
            cornerY = static_cast<int64_t>(y0) - std::llround((static_cast<double>(page.top) - a.top) * job->scaleY);
        }
    }
    // A very small area can push the scale beyond what a number holds; it is stopped here, before
    // the products below are rounded to integers.
    if (!std::isfinite(job->scaleX) || !std::isfinite(job->scaleY))
        return OLK_SET_ERROR(OLK_E_RANGE, "zero height or width of output");
    job->areaTop = ripRound(a.top * job->scaleY);
    job->areaBottom = ripRound(a.bottom * job->scaleY);
    job->areaLeft = ripRound(a.left * job->scaleX);
    job->areaRight = ripRound(a.right * job->scaleX);
    // The edges rounded from the area give way to the grid corner plus the exact counts, so the
    // two checks after this block find nothing to add.
    if (atResolution) {
        job->areaLeft = cornerX;
        job->areaRight = cornerX + job->outCols;
        job->areaTop = cornerY;
        job->areaBottom = cornerY - job->outRows;
        // What a view's tile holds is its pixels: objects are picked by
        // them, not by the area asked for, which lies a part of a pixel off
        // the page's grid (an object ending at the tile's top edge would be
        // left out, leaving its first row white).
        if (job->gridFromPage)
            a = OLKRect {static_cast<float>(job->areaTop / job->scaleY), static_cast<float>(job->areaLeft / job->scaleX),
                static_cast<float>(job->areaBottom / job->scaleY), static_cast<float>(job->areaRight / job->scaleX)};
    }
    // Rounding two edges separately can lose a pixel: 100 rows wanted, 99 between the rounded
    // edges. The missing rows are added at the top and the missing columns at the right, which
    // leaves the bottom left corner where it was.
    if (job->areaTop - job->areaBottom < job->outRows)
        job->areaTop += job->outRows - (job->areaTop - job->areaBottom);
    if (job->areaRight - job->areaLeft < job->outCols)
        job->areaRight += job->outCols - (job->areaRight - job->areaLeft);
    ripReachWholeArea(job);
    // This has to come before planBands, which divides by a row count derived from outRows.
    if (job->outRows <= 0 || job->outCols <= 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "zero height or width of output");
    // Sides beyond the widest taken are refused before anything is allocated.
    if (job->outRows > RIP_MAX_SIDE || job->outCols > RIP_MAX_SIDE)
        return OLK_SET_ERROR(OLK_E_RANGE, "Output of %lld x %lld pixels is larger than %d pixels a side",
            static_cast<long long>(job->outCols), static_cast<long long>(job->outRows), RIP_MAX_SIDE);
    // Rows are padded to whole bytes: at 1 bit a pixel, 1241 columns need (1241 + 7) / 8 = 156
    // bytes.
    job->rowBytes = (job->device.bitsPerPixel * job->outCols + 7) / 8;
    job->clipMapWidth = job->outCols;
    planBands(job);
    return 0;
}

// Leaves the store empty but usable: with sizes back at zero the next storeTake allocates afresh.
// The store's own record is not freed. A job still pointing at these buffers must have dropped
// them first, see freeBandBuffers.
void storeRelease(RipBandStore* store)
{
    std::free(store->bitmap);
    std::free(store->clip);
    std::free(store->cover);
    *store = RipBandStore {};
}

// The store's buffers grown to the band's sizes (the bitmap only when the
// band draws into one of its own); false when memory runs short.
bool storeTake(RipBandStore* store, int64_t bitmapBytes, int64_t mapBytes, bool bitmap)
{
    // Buffers only grow, and by free and allocate rather than realloc, as the old contents are not
    // needed. A buffer that is already large enough is reused and not cleared here.
    if (bitmap && store->bitmapBytes < bitmapBytes) {
        std::free(store->bitmap);
        store->bitmap = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(bitmapBytes), "ImageMemoryWrite"));
        // On failure the size is recorded as zero, so a later call tries again instead of trusting
        // a null buffer.
        store->bitmapBytes = store->bitmap ? bitmapBytes : 0;
    }
    // The two maps share one size and are replaced together. If either allocation fails mapBytes
    // is zero, and the next call frees the one that succeeded.
    if (store->mapBytes < mapBytes) {
        std::free(store->clip);
        std::free(store->cover);
        store->clip = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(mapBytes), "clipmap1"));
        store->cover = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(mapBytes), "clipmap2"));
        store->mapBytes = store->clip && store->cover ? mapBytes : 0;
    }
    return (!bitmap || store->bitmap) && store->mapBytes > 0;
}

// The band's buffers given back: those of the store stay for the next band
// or page; clip maps the clip stack made are freed.
void freeBandBuffers(RipRenderer* job)
{
    // The clip stack goes first, then the current clip map through ripClipMapFree, which passes
    // over the band's own map by comparing it with bandClipMap. That pointer may therefore be
    // cleared only at the end.
    ripClipStackFree(job);
    ripClipMapFree(job, job->clipMap);
    const RipBandStore* store = job->bands;
    // Ownership is decided by comparing pointers: what the store holds stays with the store,
    // anything else was allocated for this job alone. ripDisplayListToMem works without a store,
    // so its maps are freed here.
    if (!store || job->coverMap != store->cover)
        std::free(job->coverMap);
    // In memory mode the bitmap is the caller's picture and must outlive the job.
    if (!job->memoryMode && (!store || job->bandBitmap != store->bitmap))
        std::free(job->bandBitmap);
    job->clipMap = job->coverMap = nullptr;
    job->blankClipMap = job->bandClipMap = nullptr;
    job->bandBitmap = nullptr;
}

// The job's parts that live across bands.
void freeJob(RipRenderer* job)
{
    if (!job)
        return;
    // The band buffers must go before the store is released. The other way round the store's
    // pointers would already be null, the job's would no longer match them, and the same memory
    // would be freed twice.
    freeBandBuffers(job);
    // Releases just the job's own store; one handed in through the request keeps its buffers for
    // the next render and is freed by whoever made it.
    storeRelease(&job->ownBands);
    ripJobFreeResources(job);
    std::free(job->ditherErrors);
    delete job->skipSet;
    delete job->textOverrides;
    // Matches the olkcalloc in newJob: no destructor runs, which is why the members made with new
    // are deleted by hand above.
    std::free(job);
}

void addStats(RipRenderer* job)
{
    // Counts are added to what the caller's record already holds, so one record can gather several
    // renders. parseStatus keeps the latest non-zero status, and exceptionCaught stays set once it
    // has been.
    if (!job->statsOut)
        return;
    RipStats& o = *job->statsOut;
    const RipStats& s = job->stats;
    o.text += s.text;
    o.type3 += s.type3;
    o.paths += s.paths;
    o.images += s.images;
    o.patterns += s.patterns;
    o.shadings += s.shadings;
    o.meshes += s.meshes;
    o.transparency += s.transparency;
    o.skipped += s.skipped;
    o.suppressedPaths += s.suppressedPaths;
    if (s.parseStatus)
        o.parseStatus = s.parseStatus;
    if (s.exceptionCaught)
        o.exceptionCaught = 1;
}

// Stats count one band's walk: every band walks the page again.
int runBands(RipRenderer* job, RipRenderContext* context)
{
    // Bands of full height are numbered from 1; index 0 stands for the shorter band left at the
    // end. With 1000 rows and 174 a band, indexes 1 to 5 draw 870 rows, then index 0 draws the
    // other 130.
    RipStats firstBand {};
    int64_t rowsDrawn = 0;
    for (;;) {
        ripResetWriters(job);
        job->bandLocalCoords = 0;
        // Kept so that later bands can be left out of the counts: a page with 40 paths in three
        // bands reports 40 paths, not 120.
        RipStats before = job->stats;
        // An early return leaves the band's buffers in place; freeJob gives them back.
        if (int rc = ripRenderBand(job, context))
            return rc;
        if (job->bandIndex == 1)
            firstBand = job->stats;
        else
            job->stats = before;
        // Must be tested before freeBandBuffers, which clears the pointer.
        if (!job->bandBitmap)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Render bitmap");
        freeBandBuffers(job);
        job->bandIndex++;
        // bandRows is read after the band is done, because ripBandAllocate may have lowered it,
        // and fullBandRows with it, while allocating band 1.
        rowsDrawn += job->bandRows;
        if (rowsDrawn >= job->fullBandRows) {
            if (job->fullBandRows < job->outRows) {
                job->bandIndex = 0;
                before = job->stats;
                int rc = ripRenderBand(job, context);
                job->stats = before;
                freeBandBuffers(job);
                if (rc)
                    return rc;
            }
            break;
        }
    }
    (void)firstBand;
    return 0;
}

// Runs one prepared job from context to closed output. The first error is the one returned: a
// failing band is not hidden by a later failure to close, and a parse error is reported only if
// all the rest succeeded.
int runJob(RipRenderer* job, const RipRequest* request, bool exportJob)
{
    RipRenderContext* context = ripRenderContextCreate(request->doc ? request->doc : ipPageGetDoc(request->page),
        request->page, &job->callbacks);
    if (!context)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // From here the job owns the context, and ripJobFreeResources frees it.
    job->context = context;
    int rc = ripBeginPage(job, context);
    if (!rc) {
        job->bandIndex = 1;
        rc = runBands(job, context);
    }
    // Called after failure as well as success, with the second argument telling the writer which
    // it was. An exception passes this line by, so ripExportPage has its own call for that case.
    if (job->writer.close) {
        int closed = job->writer.close(job, rc != 0);
        if (!rc)
            rc = closed;
    }
    if (exportJob && job->progressState.imageProgress && job->progressState.progress)
        olkProgressMessage(job->progressState.progress, 0, "%s", "");
    // By now the bands are drawn and the output is closed: the caller gets an error code together
    // with a finished picture, which may lack whatever could not be parsed.
    if (!rc && job->parseError) {
        job->stats.parseStatus = job->parseError;
        rc = OLK_SET_ERROR(job->parseError,
            exportJob ? "An error occured when parsing the page, the page may not render correctly"
                      : "An error occured when parsing the page, the page may not display correctly");
    }
    return rc;
}

// The record is zeroed memory and no constructor runs, so each member of RipRenderer has to be
// valid as zero bytes; a member that needs construction must be held by pointer. Just the defaults
// that differ from zero matter below. Free the result with freeJob.
RipRenderer* newJob(const char* tag)
{
    auto* job = static_cast<RipRenderer*>(olkcalloc(sizeof(RipRenderer), tag));
    if (!job)
        return nullptr;
    job->opacity = 1.0f;
    job->resolution = 72;
    job->scaleFromArea = 1;
    job->minDeviceWidth = 0;
    ipMatrixSetIdentity(&job->pageMatrix);
    return job;
}

} // namespace

// Puts the device's own drawing functions back as the current ones. job->device has to be filled
// first, which is why both page entry points call ripSetColourDevice before ripInstallCallbacks.
void ripResetWriters(RipRenderer* job)
{
    job->curPixel = job->device.pixel;
    job->curSpan = job->device.span;
    job->curSpan2 = job->device.rect;
}

// Readies buffers and row range for the band named by bandIndex. Band 1 also makes the plan, so it
// has to come first; later bands start where the one before ended, through bandBottom.
int ripBandAllocate(RipRenderer* job)
{
    if (job->bandIndex == 1)
        if (int rc = planOutput(job))
            return rc;
    for (;;) {
        int64_t rows = job->bandIndex == 0 ? job->outRows - job->fullBandRows : job->bandRows;
        int64_t top = job->bandIndex == 1 ? 0 : job->bandBottom;
        if (job->memoryMode)
            job->curBandRows = rows;
        job->clipMapBytes = job->outCols * rows;
        // Without a store from the request the job uses its own, so buffers are still reused from
        // band to band.
        RipBandStore* store = job->bands ? job->bands : &job->ownBands;
        job->bands = store;
        if (storeTake(store, job->rowBytes * rows, job->clipMapBytes, !job->memoryMode)) {
            if (!job->memoryMode)
                job->bandBitmap = store->bitmap;
            job->clipMap = job->bandClipMap = store->clip;
            job->coverMap = store->cover;
            // An earlier round of this loop may have run short and recorded an error; success on a
            // smaller plan must not leave it standing.
            olkClearError();
            job->curBandRows = rows;
            job->bandBytes = job->rowBytes * rows;
            job->bandTop = top;
            job->bandBottom = top + rows;
            return 0;
        }
        // Same order as in freeJob: the job lets go of the store's buffers before the store frees
        // them.
        freeBandBuffers(job);
        storeRelease(store);
        // Less memory: fewer rows a band, as long as a row still fits.
        job->bandMemory /= 2;
        // Only band 1 may be planned again, since no rows have been drawn yet; changing the height
        // later would no longer match the rows already counted. Example: with rows of 3000 bytes,
        // 524288 bytes allow 174 rows, the next try 262144 bytes and 87 rows, until a single row
        // no longer fits.
        if (job->bandIndex != 1 || job->memoryMode || job->bandMemory < job->rowBytes)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "stripes too large");
        planBands(job);
    }
}

void ripBandRelease(RipRenderer* job)
{
    freeBandBuffers(job);
}

// Accepts null and the band's own map, which belongs to the store, and frees neither. If the map
// is also the remembered blank one, that pointer is cleared so nobody uses freed memory.
void ripClipMapFree(RipRenderer* job, uint8_t* map)
{
    if (!map || map == job->bandClipMap)
        return;
    if (map == job->blankClipMap)
        job->blankClipMap = nullptr;
    std::free(map);
}

// The new store holds no buffers and its sizes are zero; the first band fills it. It has to
// outlive each job given it in request->bandStore, and ends with ripBandStoreFree. A null result
// may be passed on as bandStore: the job then uses its own.
RipBandStore* ripBandStoreCreate()
{
    return static_cast<RipBandStore*>(olkcalloc(sizeof(RipBandStore), "RipBandStore"));
}

void ripBandStoreFree(RipBandStore* store)
{
    if (!store)
        return;
    storeRelease(store);
    std::free(store);
}

// Copies into the job what a view and an export have in common. The job's page and device must be
// set beforehand. A non-zero return means the job must not be run.
int ripInstallCallbacks(RipRenderer* job, const RipRequest* request)
{
    if (!job->page || !ipPageGetDoc(job->page))
        return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    ripResetWriters(job);
    ripSetDefaultCallbacks(&job->callbacks);
    job->bandLocalCoords = 0;
    job->ditherErrors = nullptr;
    job->ditherFlag = 1;
    job->bandOutput = request->bandOutput;
    job->curBandOutput = request->bandOutput;
    job->fontsDir = request->fontsDir;
    // The thread's own folder handed back needs no copy (a copy onto itself
    // would overlap).
    const char* current = ipGetBuiltInFontsDir();
    if (request->fontsDir && request->fontsDir != current && (!current || std::strcmp(request->fontsDir, current) != 0))
        ipSetBuiltInFontsDir(request->fontsDir);
    if (request->area)
        job->area = *request->area;
    else
        ripPageArea(job->page, &job->area);
    // The requested size loses its sign and its fraction: -612.7 becomes 612, and 0.9 becomes 0,
    // which counts as no output.
    job->reqWidth = std::fabs(static_cast<float>(static_cast<int64_t>(request->outputWidth)));
    job->reqHeight = std::fabs(static_cast<float>(static_cast<int64_t>(request->outputHeight)));
    job->bands = request->bandStore;
    // The budget is held in bytes and is at least 1024. It limits the bitmap of a band, not its
    // clip maps, and planBands still gives one row when a row is larger than the budget.
    job->bandMemory = static_cast<int64_t>(request->bandMemoryKB) * 1024;
    if (job->bandMemory <= 0)
        job->bandMemory = 1024;
    // Index 1 is what makes ripBandAllocate plan the output.
    job->bandIndex = 1;
    IPColour* invisible = ipGetInvisibleCol();
    if (invisible) {
        job->invisibleColour[0] = *invisible;
        job->invisibleColour[1] = *invisible;
    }
    job->showClipPaths = request->showClipPaths;
    job->clipDepth = 0;
    job->statsOut = request->stats;
    job->familyFilter = request->objectList;
    job->messageCallback = request->messageCallback;
    job->progressState.progress = request->progress;
    job->progressState.total = request->progressTotal;
    job->progressState.imageProgress = request->imageProgress;
    job->progressState.lastPercent = -1;
    return 0;
}

// Pointers are cleared as they are freed, so a second call does nothing. The loop relies on
// ripPatternPop taking an entry off patternList each time.
void ripJobFreeResources(RipRenderer* job)
{
    if (job->context) {
        ripRenderContextFree(job->context);
        job->context = nullptr;
    }
    std::free(job->subpathEnds);
    job->subpathEnds = nullptr;
    while (job->patternList)
        ripPatternPop(job);
    delete job->patternBases;
    job->patternBases = nullptr;
}

// The crop box as the page shows it, in points, after the page's matrix. A turned page can swap
// the edges, so they are put in order again and callers may count on top >= bottom and right >=
// left.
void ripPageArea(IPPage* page, OLKRect* area)
{
    OLKRect crop {};
    ipPageGetCropBox(page, &crop);
    IPMatrix m;
    ipPageGetMatrix(page, &m);
    ipRectTransform(area, &m, &crop);
    *area = OLKRect {std::max(area->top, area->bottom), std::min(area->left, area->right),
        std::min(area->top, area->bottom), std::max(area->left, area->right)};
}

// The whole-pixel size that holds an area at a resolution. planOutput recognises sizes rounded up
// this way and then draws at exactly that resolution, so the two roundings have to change
// together.
void ripOutputSize(const OLKRect* area, double dpi, int64_t* width, int64_t* height)
{
    double w = std::fabs(static_cast<double>(area->right) - area->left) * dpi / 72.0;
    double h = std::fabs(static_cast<double>(area->top) - area->bottom) * dpi / 72.0;
    // A side a rounding error above a whole number keeps that number: boxes
    // are held as floats, whose error at 150.72 points is already 3e-5 pixels
    // at 150 dpi.
    auto side = [](double v) -> int64_t {
        // A NaN and sizes of zero give 0. Huge values give INT64_MAX / 4, as the cast below would
        // be undefined for them; later size checks can then refuse the number.
        if (!(v > 0) || v > 4.0e18)
            return v > 0 ? INT64_MAX / 4 : 0;
        // 1240.17 becomes 1241, while 1275.0004 becomes 1275, where a plain ceil would add an
        // empty column.
        double c = std::ceil(v - 1e-3);
        return static_cast<int64_t>(c);
    };
    *width = side(w);
    *height = side(h);
}

namespace {

// The output's colour family on the thread's record for a render's length
// (embedded profiles convert for it), the one set before put back on every
// way out.
struct OutputFamilyScope {
    // The family in force before, as returned by the setter, for the destructor to put back.
    int before;
    // Gray, mono and dither all count as gray, CMYK as itself, and the remaining codes, the screen
    // and RGBA among them, as RGB.
    explicit OutputFamilyScope(uint32_t deviceCode)
        : before(ipColourSetOutputFamily(deviceCode == RIP_DEVICE_CMYK ? IP_COLOUR_DEVICE_CMYK
                : deviceCode == RIP_DEVICE_GRAY || deviceCode == RIP_DEVICE_MONO || deviceCode == RIP_DEVICE_DITHER
                ? IP_COLOUR_DEVICE_GRAY
                : IP_COLOUR_DEVICE_RGB))
    {
    }
    ~OutputFamilyScope() { ipColourSetOutputFamily(before); }
    // Not copyable: a copy would put the old family back early, while the render still needs its
    // own.
    OutputFamilyScope(const OutputFamilyScope&) = delete;
    OutputFamilyScope& operator=(const OutputFamilyScope&) = delete;
};

} // namespace

// Draws a page for a view. It returns 0 without drawing for a missing page, a page marked after an
// earlier fault, and a size of zero, so 0 does not prove that anything was drawn. Exceptions
// derived from std::exception end here and become an error code.
int ripRenderPage(const RipRequest* request)
{
    if (!request || !request->page)
        return 0;
    IPPage* page = request->page;
    if (ipPageIsDocPairSet(page, kFaultMark))
        return 0;
    RipRenderer* job = newJob("RENDER");
    if (!job)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Image loads and conversions deep in the library stop at this render's
    // cancel too; whatever was set before comes back on every way out.
    struct WorkProgressScope {
        // Restored by the destructor at the end of the function, after freeJob has run, and on the
        // early returns too.
        OLKProgress* before;
        explicit WorkProgressScope(OLKProgress* progress)
            : before(ipImageSetWorkProgress(progress))
        {
        }
        ~WorkProgressScope() { ipImageSetWorkProgress(before); }
    } workProgress(request->progress);
    OutputFamilyScope outputFamily(RIP_DEVICE_SCREEN);
    int rc = 0;
    bool fault = false;
    try {
        job->page = page;
        job->outputSink = request->outputSink;
        job->outputJob = job;
        job->lockView = request->lockView;
        job->imagePlaceholders = request->imagePlaceholders;
        job->skipText = request->skipText;
        ripSelectNullWriter(&job->writer);
        job->device.code = RIP_DEVICE_SCREEN;
        ripSetColourDevice(job);
        job->jpegQuality = 100;
        job->exportMode = request->exportMode;
        job->useSystemSmoothing = 1;
        job->subpixelText = request->subpixelText;
        job->noAnnotations = request->noAnnotations;
        job->printing = 0;
        // Selects the page grid in planOutput, which makes tiles of one page fit together.
        job->gridFromPage = 1;
        job->viewScale = request->viewScale;
        // The job holds its own copy of the matrix, which planOutput may shift to meet the pixel
        // grid.
        ipPageGetMatrix(page, &job->pageMatrix);
        rc = ripInstallCallbacks(job, request);
        if (!rc && (job->reqWidth <= 0 || job->reqHeight <= 0)) {
            // Nothing to draw: the page is not marked.
            OLK_SET_ERROR(OLK_E_RANGE, "zero height or width of output");
            freeJob(job);
            return 0;
        }
        if (!rc)
            rc = runJob(job, request, false);
    } catch (const std::exception&) {
        fault = true;
    }
    if (fault) {
        job->stats.exceptionCaught = 1;
        rc = OLK_SET_ERROR(OLK_E_RENDER, "Exception caught");
        // Only a caught fault keeps the page from being drawn again; memory
        // or a failing callback may well pass.
        if (ipPageGetDoc(page) == request->doc || !request->doc)
            ipPageSetDocPair(page, kFaultMark);
    }
    // The counts have to be copied out before the job is freed, and this happens after a fault
    // too.
    addStats(job);
    freeJob(job);
    return rc;
}

// Renders a page into the writer chosen by the request. Each set-up step runs only if the one
// before succeeded: writer, colour device, callbacks, then the render. Counting and freeing follow
// on failure as well. A missing page gives 0, not an error.
int ripExportPage(const RipRequest* request)
{
    if (!request || !request->page)
        return 0;
    OutputFamilyScope outputFamily(request->deviceCode);
    RipRenderer* job = newJob("RENDER");
    if (!job)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = 0;
    try {
        job->page = request->page;
        job->outputSink = request->outputSink;
        job->outputJob = request->parentJob;
        if (request->identityMatrix && request->formatCode == RIP_FORMAT_TIFF)
            ipMatrixSetIdentity(&job->pageMatrix);
        else
            ipPageGetMatrix(request->page, &job->pageMatrix);
        job->imagePlaceholders = request->imagePlaceholders;
        job->skipText = request->skipText;
        job->device.code = static_cast<uint8_t>(request->deviceCode);
        // Codes beyond a byte become 0; otherwise the cast would wrap them round to a
        // valid-looking one, 257 to 1 for instance. The writer is still chosen by the full code.
        if (request->deviceCode > 255)
            job->device.code = 0;
        // No resolution means 72, one pixel a point, which planOutput then compares with the
        // requested size.
        job->resolution = request->resolution ? static_cast<int32_t>(request->resolution) : 72;
        job->exportMode = request->exportMode;
        job->useSystemSmoothing = request->useSystemSmoothing;
        job->subpixelText = request->subpixelText;
        job->noAnnotations = request->noAnnotations;
        job->printing = request->printing;
        job->imageStream = request->imageStream;
        job->descriptionA = request->descriptionA;
        job->descriptionB = request->descriptionB;
        job->rawHeader = request->rawHeader;
        job->rawInvertBilevel = request->rawInvertBilevel;
        rc = ripSelectImageWriter(request, &job->writer, request->deviceCode);
        if (!rc)
            rc = ripSetColourDevice(job);
        if (!rc) {
            job->outputPathPtr = request->outputPath[0] ? request->outputPath : nullptr;
            job->jpegQuality = request->jpegQuality;
            rc = ripInstallCallbacks(job, request);
        }
        if (!rc) {
            // For the message just the last part of the path is shown, and the page number,
            // counted from 0, is raised by one.
            const char* path = ipDocGetPath(ipPageGetDoc(job->page));
            const char* name = path ? std::strrchr(path, '/') : nullptr;
            olkProgressMessage(request->progress, 0, ipGStr("Processing %s page %d..."),
                name ? name + 1 : (path ? path : ""), ipPageGetPageNum(job->page) + 1);
            rc = runJob(job, request, true);
        } else {
            // Set-up failed before the page was begun, so there is no output to finish.
            job->writer.close = nullptr;
        }
    } catch (const std::exception&) {
        job->stats.exceptionCaught = 1;
        // The exception left runJob before its own close, so the writer is told here, with 1 for
        // failure.
        if (job->writer.close)
            job->writer.close(job, 1);
        rc = OLK_SET_ERROR(OLK_E_RENDER, "Exception caught");
    }
    addStats(job);
    freeJob(job);
    return rc;
}

// Draws the list from first into one new RGBA picture of four bytes a pixel, without planOutput or
// bands: the fields they would fill are set by hand. pixels gives the picture's edges, area the
// same region in points. The caller frees the result with free; null means failure and nothing to
// free.
uint8_t* ripDisplayListToMem(IPPage* page, IPVis* first, const OLKRect* pixels, float scale, const OLKRect* area)
{
    if (!page || !pixels || !area)
        return nullptr;
    int64_t rows = std::llabs(ripRound(pixels->top) - ripRound(pixels->bottom));
    int64_t cols = std::llabs(ripRound(pixels->right) - ripRound(pixels->left));
    if (rows <= 0 || cols <= 0 || rows > RIP_MAX_SIDE || cols > RIP_MAX_SIDE)
        return nullptr;
    int64_t bytes = rows * cols * 4;
    auto* data = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(bytes), "ripDisplayListToMem data"));
    if (!data)
        return nullptr;
    // The picture starts as opaque white, and objects are drawn over it.
    std::memset(data, 255, static_cast<size_t>(bytes));
    RipRenderer* job = newJob("ripDisplayListToMem renderer");
    RipRenderContext* context = nullptr;
    // Lives on this function's stack while the job points at it, so the job must be freed before
    // returning.
    RipMemTarget target {};
    int rc = job ? 0 : OLK_E_OUT_OF_MEMORY;
    if (!rc) {
        job->page = page;
        job->device.code = RIP_DEVICE_RGBA;
        ripSetColourDevice(job);
        // Memory mode keeps freeBandBuffers from freeing data along with the job.
        job->memoryMode = 1;
        target = RipMemTarget {data, cols, bytes, nullptr, nullptr};
        job->memTarget = &target;
        ripSetMemoryWriters(job);
        job->area = *area;
        job->scaleX = job->scaleY = scale;
        job->outRows = rows;
        job->outCols = cols;
        job->rowBytes = cols * 4;
        job->clipMapWidth = cols;
        job->areaLeft = ripRound(std::min(pixels->left, pixels->right));
        job->areaRight = job->areaLeft + cols;
        job->areaBottom = ripRound(std::min(pixels->top, pixels->bottom));
        job->areaTop = job->areaBottom + rows;
        ripReachWholeArea(job);
        // One band holds all the rows, so the band limits are those of the picture.
        job->bandRows = job->curBandRows = rows;
        job->bandIndex = 1;
        job->bandCount = 1;
        job->bandTop = 0;
        job->bandBottom = rows;
        job->bandBitmap = data;
        job->clipMapBytes = rows * cols;
        job->clipMap = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(job->clipMapBytes), "clipmap1"));
        job->coverMap = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(job->clipMapBytes), "clipmap2"));
        ripSetDefaultCallbacks(&job->callbacks);
        context = ripRenderContextCreate(ipPageGetDoc(page), page, &job->callbacks);
        if (!job->clipMap || !job->coverMap || !context)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc) {
        std::memset(job->clipMap, 255, static_cast<size_t>(job->clipMapBytes));
        job->bandBox = OLKRect {static_cast<float>(job->areaTop), static_cast<float>(job->areaLeft),
            static_cast<float>(job->areaBottom), static_cast<float>(job->areaRight)};
        job->clipBox = job->bandBox;
        // The order here is top, bottom, left, right, unlike OLKRect, which is top, left, bottom,
        // right.
        job->clipBoxI[0] = job->areaTop;
        job->clipBoxI[1] = job->areaBottom;
        job->clipBoxI[2] = job->areaLeft;
        job->clipBoxI[3] = job->areaRight;
        job->context = context;
        // The outline setting outlives this call, so it is switched off for the drawing and put
        // back afterwards; the catch below lets a failing render reach that line too.
        int saved = ipGetShowOutlines();
        ipSetShowOutlines(0);
        try {
            rc = ripRenderVisList(job, first, 0);
        } catch (const std::exception&) {
            rc = OLK_SET_ERROR(OLK_E_RENDER, "Exception caught");
        }
        ipSetShowOutlines(saved);
    }
    if (job) {
        job->bandBitmap = nullptr;
        freeJob(job);
    }
    if (rc) {
        std::free(data);
        return nullptr;
    }
    return data;
}

uint8_t* ripRenderAppearanceToMem(IPPage* page, const RipAppearance* appearance, float scale, int32_t* width,
    int32_t* height, float* originX, float* originY)
{
    // Written as !(scale > 0) to refuse a NaN along with zero and negative scales.
    if (!page || !appearance || !appearance->first || !(scale > 0) || !std::isfinite(scale))
        return nullptr;
    const OLKRect& r = appearance->rect;
    // The region starts at the origin and not at the appearance's left and bottom: right at 100
    // and scale 2 give 2 * 100 + 10 = 210 columns.
    OLKRect area {r.top, 0, 0, r.right};
    // A margin of ten pixels above and to the right of the appearance.
    OLKRect pixels {r.top * scale + 10, 0, 0, r.right * scale + 10};
    if (!std::isfinite(pixels.top) || !std::isfinite(pixels.right))
        return nullptr;
    // The appearance's resources are searched first while it is drawn.
    bool pushed = appearance->resources && ipPagePushResources(page, appearance->resources) == 0;
    uint8_t* data = ripDisplayListToMem(page, appearance->first, &pixels, scale, &area);
    // Popped only if the push succeeded, and whether or not the drawing did, so the page's
    // resource stack stays balanced.
    if (pushed)
        ipPagePopResources(page);
    // Samples read for the appearance's images are not kept.
    ipVisListFreeImageData(page, appearance->first, ipPageGetDoc(page));
    if (!data)
        return nullptr;
    // The same rounding as in ripDisplayListToMem, so the size reported is that of the buffer.
    // Each output pointer may be null, and none is written on failure.
    if (width)
        *width = static_cast<int32_t>(std::llabs(ripRound(pixels.right) - ripRound(pixels.left)));
    if (height)
        *height = static_cast<int32_t>(std::llabs(ripRound(pixels.top) - ripRound(pixels.bottom)));
    if (originX)
        *originX = r.left;
    if (originY)
        *originY = r.bottom;
    return data;
}

// Hides every object of the page's tree, then shows vis and its parents again, since vis lies
// inside them. The earlier marks are saved first: each call must be followed by
// ipPageRestoreNoDrawMarks.
void ripDrawOnly(IPPage* page, IPVis* vis)
{
    ipPageSaveNoDrawMarks(page);
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
        v->noDraw = 1;
    for (IPVis* v = vis; v; v = ipVisGetParent(v))
        v->noDraw = 0;
}

namespace {

// A new image XObject of the document holding RGB rows (deflated), or NULL
// with the error.
IPStream* rgbImageStream(IPDoc* doc, const uint8_t* rgba, int64_t cols, int64_t rows)
{
    char path[512];
    if (olkTempFileName(path, sizeof path)) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "ripPatternFillToImage: no temporary file");
        return nullptr;
    }
    FILE* file = std::fopen(path, "wb");
    std::vector<uint8_t> row(static_cast<size_t>(cols) * 3);
    bool written = file != nullptr;
    for (int64_t y = 0; written && y < rows; y++) {
        const uint8_t* in = rgba + y * cols * 4;
        // Copies three of the four bytes of a pixel; the alpha byte is dropped.
        for (int64_t x = 0; x < cols; x++)
            std::memcpy(&row[static_cast<size_t>(x) * 3], in + x * 4, 3);
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The file is closed even after a failed write, and the result of fclose counts, since
    // buffered bytes may fail to reach the disk only then.
    if (file)
        written = std::fclose(file) == 0 && written;
    IPStream* stream = written ? _compressFile(doc, path, "ripPatternFillToImage") : nullptr;
    if (!stream) {
        unlink(path);
        // Here just a failed write sets an error; a failure in _compressFile gets none from this
        // function.
        if (!written)
            OLK_SET_ERROR(OLK_E_WRITE_FAILED, "ripPatternFillToImage: %s", path);
        return nullptr;
    }
    IPDict* dict = ipStreamGetDict(stream);
    IPObj value;
    if (ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("XObject", &value))
        || ipDictPut(dict, ipNameIntern("Subtype"), ipObjSetName("Image", &value))
        || ipDictPut(dict, ipNameIntern("Width"), ipObjSetInt(static_cast<int>(cols), &value))
        || ipDictPut(dict, ipNameIntern("Height"), ipObjSetInt(static_cast<int>(rows), &value))
        || ipDictPut(dict, ipNameIntern("ColorSpace"), ipObjSetName("DeviceRGB", &value))
        || ipDictPut(dict, ipNameIntern("BitsPerComponent"), ipObjSetInt(8, &value)))
        return nullptr;
    return stream;
}

} // namespace

IPVis* ripPatternFillToImage(IPPage* page, IPVis* path)
{
    if (!page || !path || !ipVisFillIsPattern(path)) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ripPatternFillToImage: no pattern fill");
        return nullptr;
    }
    OLKRect box = rectNormalised(&path->bbox);
    double width = static_cast<double>(box.right) - box.left, height = static_cast<double>(box.top) - box.bottom;
    // Both sides must be finite and above zero, because the scale below divides by their product.
    if (!rectIsFinite(&box) || !(width > 0) || !(height > 0)) {
        OLK_SET_ERROR(OLK_E_RANGE, "ripPatternFillToImage: the fill has no area");
        return nullptr;
    }
    // Twice the page's resolution, less for a fill too large for it.
    double scale = std::min(static_cast<double>(kRipPatternImageScale),
        std::sqrt(static_cast<double>(kRipPatternImageMaxPixels) / (width * height)));
    // Whole pixels around the fill; the picture covers them.
    OLKRect pixels {static_cast<float>(std::ceil(box.top * scale)), static_cast<float>(std::floor(box.left * scale)),
        static_cast<float>(std::floor(box.bottom * scale)), static_cast<float>(std::ceil(box.right * scale))};
    // The area is worked back from the whole pixels so that both describe one region. At scale 2,
    // a box from 10.3 to 50.2 gives pixels 20 to 101 and an area from 10 to 50.5, that is 81
    // columns of half a point.
    OLKRect area {static_cast<float>(pixels.top / scale), static_cast<float>(pixels.left / scale),
        static_cast<float>(pixels.bottom / scale), static_cast<float>(pixels.right / scale)};
    // The pixel edges are whole numbers, so these counts equal the ones ripDisplayListToMem
    // derives, and rgbImageStream reads exactly the buffer's size.
    int64_t cols = static_cast<int64_t>(pixels.right - pixels.left);
    int64_t rows = static_cast<int64_t>(pixels.top - pixels.bottom);
    ripDrawOnly(page, path);
    uint8_t* rgba = ripDisplayListToMem(page, ipPageGetFirstVisObj(page, nullptr), &pixels, static_cast<float>(scale), &area);
    // Restored before the result is looked at, so a failed drawing does not leave the page's
    // objects hidden.
    ipPageRestoreNoDrawMarks(page);
    if (!rgba) {
        OLK_ERROR_OR(OLK_E_RENDER, "ripPatternFillToImage: the fill could not be drawn");
        return nullptr;
    }
    IPStream* stream = rgbImageStream(ipPageGetDoc(page), rgba, cols, rows);
    std::free(rgba);
    IPVis* image = stream ? ipImageCreateFromXObject(page, stream) : nullptr;
    if (!image)
        return nullptr;
    image->layer = path->layer;
    // One sample is one unit: scaled onto the pixels' area.
    IPMatrix m {static_cast<float>((area.right - area.left) / cols), 0, 0,
        static_cast<float>((area.top - area.bottom) / rows), area.left, area.bottom};
    if (ipVisObjTransform(page, image, 1.0f, &m))
        return nullptr;
    return image;
}

// Exports one image of a page as a picture file with about one pixel for each sample. image must
// really be an image object, as it is cast without a check. After a failed format choice or
// export, nothing is left at path.
int ripThinImagesExport(IPPage* page, IPVis* image, const char* path, uint32_t formatBits, int colourKind)
{
    if (!page || !image || !path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ripThinImages");
    uint32_t format = 0, device = 0;
    if (int rc = chooseExportFormat(formatBits, colourKind, 0, &format, &device)) {
        unlink(path);
        return rc;
    }
    ripDrawOnly(page, image);
    auto* img = static_cast<IPVisImage*>(image);
    OLKRect area = image->bbox;
    area = OLKRect {std::max(area.top, area.bottom), std::min(area.left, area.right), std::min(area.top, area.bottom),
        std::max(area.left, area.right)};
    // An image with practically no height is given one point more, so that there is something to
    // scale and draw.
    if (area.top - area.bottom < 0.001f)
        area.top += 1.0f;
    RipRequest request {};
    request.page = page;
    request.doc = ipPageGetDoc(page);
    request.area = &area;
    request.outputWidth = static_cast<float>(img->info.width > 0 ? img->info.width : 1);
    double areaWidth = static_cast<double>(area.right) - area.left;
    // The height keeps the area's proportions: 200 samples across an area of 100 by 50 points give
    // 200 / 100 * 50 = 100 rows.
    request.outputHeight
        = static_cast<float>(areaWidth > 0 ? request.outputWidth / areaWidth * (area.top - area.bottom) : 1);
    std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path);
    request.fontsDir = ipGetBuiltInFontsDir();
    request.resolution = 72;
    request.formatCode = format;
    request.deviceCode = device;
    request.glyphCacheLimit = 60;
    request.jpegQuality = 85;
    request.bandMemoryKB = 512;
    request.exportMode = 1;
    int rc = ripExportPage(&request);
    if (rc)
        unlink(path);
    // Reached after success and failure alike. The early return for a bad format comes before
    // ripDrawOnly and has no marks to restore.
    ipPageRestoreNoDrawMarks(page);
    return rc;
}

namespace {

// The layout layer's split pictures, through the image's page.
int thinImagesHandler(OLKPage* page, IPVis* image, const char* path, int format, int renderFormat)
{
    if (!page || !page->doc || !page->doc->ipDoc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ripThinImages");
    // The layout page holds its IPPage; a page record without one loads it here.
    IPPage* held = page->ipPage;
    IPPage* p = held ? held : ipDocLoadPage(page->doc->ipDoc, page->pageIndex);
    if (!p)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    // Translates the layout layer's format into the bits chooseExportFormat takes; an unlisted
    // format becomes 0 and is left to that function to judge.
    uint32_t bits = format == OLK_IMAGE_JPEG ? 0x1 : format == OLK_IMAGE_TIFF ? 0x4 : format == OLK_IMAGE_PNG ? 0x10 : format == OLK_IMAGE_BMP ? 0x20 : 0;
    int rc = ripThinImagesExport(p, image, path, bits, renderFormat);
    // Only a page loaded here is released; one held by the layout page stays with it.
    if (!held)
        ipPageRelease(p);
    return rc;
}

} // namespace

// Hands three functions of the renderer to other layers, which reach them through these handlers.
// It has to run before those layers need them.
void ripRegister()
{
    setRipThinImagesHandler(thinImagesHandler);
    setRipExportHandler(ripExportPage);
    ipSelectSetPatternImageHandler(ripPatternFillToImage);
}
