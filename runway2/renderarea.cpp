// Areas of a page rendered into image files for export.
#include "runway2/renderarea.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/image/olkimage.h"
#include "global/text/istr.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "rip/rip.h"
#include "runway2/magick.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/picture.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<RipExportFn> g_export {nullptr};

const uint32_t kMultiPageTiff = 0x400000;

// The open stream of a multi-page TIFF, kept on the picture style between
// pages; closing the style's hook finishes the file.
struct TiffHook {
    PicOutputHook hook;
    OLKImageStream* stream;
};

void closeTiffHook(PicOutputHook* hook)
{
    auto* h = reinterpret_cast<TiffHook*>(hook);
    if (h->stream)
        olkImageStreamClose(h->stream);
    std::free(h);
}

OLKImageStream* styleStream(PicStyle* picStyle)
{
    PicOutputHook* hook = olkPicStyleGetHook(picStyle);
    if (hook && hook->close == closeTiffHook)
        return reinterpret_cast<TiffHook*>(hook)->stream;
    return nullptr;
}

// A template expanded through the style's output map into a new UTF-8 text:
// null for an empty template; -1 on failure (the code recorded).
int expandDescription(OLKDoc* doc, OLKStyle* style, const IChar* text, char** out)
{
    *out = nullptr;
    if (!text || !text[0])
        return 0;
    int length = 0;
    IChar* expanded = olkOutputText(doc, style->outputMap, text, &length);
    if (!expanded)
        return olkErrorOr(OLK_E_SYNTAX);
    *out = istrtoUTF8Alloc(expanded);
    std::free(expanded);
    if (!*out)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

// The page-space rectangle in the space the renderer draws from: the page
// turned by its rotation.
OLKRect turnedArea(IPPage* page, const OLKRect* rect, bool identity)
{
    OLKRect turned;
    if (identity) {
        turned = *rect;
    } else {
        IPMatrix m;
        ipPageGetMatrix(page, &m);
        ipRectTransform(&turned, &m, rect);
    }
    return rectNormalised(&turned);
}

OLKMagickFormat magickFormat(uint32_t formatCode)
{
    switch (formatCode) {
    case RIP_FORMAT_JPEG: return OLK_MAGICK_JPEG;
    case RIP_FORMAT_TIFF:
    case RIP_FORMAT_TIFF_MULTI: return OLK_MAGICK_TIFF;
    case RIP_FORMAT_BMP: return OLK_MAGICK_BMP;
    default: return OLK_MAGICK_PNG;
    }
}

// The pixel size of a zone at a resolution: each side its length in points
// at that resolution, rounded up as the renderer's page sizes are.
int64_t zoneSide(double points, double dpi)
{
    double v = std::fabs(points) * dpi / 72.0;
    if (!(v > 0))
        return 0;
    if (v > 1e12)
        return INT64_C(1000000000000);
    // A float edge a rounding error above a whole pixel keeps that pixel.
    return static_cast<int64_t>(std::ceil(v - 1e-3));
}

void zonePixels(const OLKRect* zone, double dpi, int64_t* width, int64_t* height)
{
    *width = zoneSide(static_cast<double>(zone->right) - zone->left, dpi);
    *height = zoneSide(static_cast<double>(zone->top) - zone->bottom, dpi);
}

} // namespace

void setRipExportHandler(RipExportFn handler)
{
    g_export.store(handler);
}

int renderArea(OLKPage* page, const OLKRect* rect, float width, float height, float sizeLimit,
    OLKStyle* style, const char* path, int resolution, OLKProgress* progress, float progressTotal,
    int exportFlag, int noAnnotations, int identityMatrix, int systemSmoothing)
{
    (void)sizeLimit;
    RipExportFn exporter = g_export.load();
    if (!exporter)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The renderer's export is not installed");
    if (!page || !page->doc || !page->ipPage || !style || !style->picStyle || !path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "renderArea");
    OLKDoc* doc = page->doc;
    PicStyle* picStyle = style->picStyle;
    RipRequest request;
    std::memset(&request, 0, sizeof request);
    // A path that does not fit is refused: a shortened one names another file.
    if (std::strlen(path) >= sizeof request.outputPath)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "File name too long: %s", path);
    // The format and colour pair is checked before anything else is done, so
    // that a refused pair leaves no file, no stream and the page untouched.
    uint32_t formatBits = picStyle->flags;
    if (int rc
        = chooseExportFormat(formatBits, picStyle->colourFormat, 0, &request.formatCode, &request.deviceCode))
        return rc;
    bool multiPage = request.formatCode == RIP_FORMAT_TIFF_MULTI;

    request.doc = doc->ipDoc;
    request.page = page->ipPage;
    std::memcpy(request.outputPath, path, std::strlen(path) + 1);
    // The fonts folder stays the one the library was set up with.
    OLKRect area;
    OLKRect crop {};
    if (!rect)
        ipPageGetCropBox(page->ipPage, &crop);
    area = turnedArea(
        page->ipPage, rect ? rect : &crop, identityMatrix && request.formatCode == RIP_FORMAT_TIFF);
    request.area = &area;
    request.outputWidth = width;
    request.outputHeight = height;
    request.resolution = resolution > 0 ? static_cast<uint32_t>(resolution) : 0;
    request.glyphCacheLimit = 60;
    request.progress = progress;
    request.progressTotal = progressTotal;
    request.exportMode = exportFlag ? 1 : 0;
    request.noAnnotations = noAnnotations ? 1 : 0;
    request.identityMatrix = identityMatrix ? 1 : 0;
    request.useSystemSmoothing = systemSmoothing ? 1 : 0;

    char* descriptionA = nullptr;
    char* descriptionB = nullptr;
    int32_t savedPage = doc->currentPage;
    doc->currentPage = page->pageIndex;
    int rc = expandDescription(doc, style, picStyle->caption, &descriptionA);
    if (!rc)
        rc = expandDescription(doc, style, picStyle->credit, &descriptionB);
    doc->currentPage = savedPage;
    if (rc) {
        std::free(descriptionA);
        std::free(descriptionB);
        return rc;
    }
    request.descriptionA = descriptionA;
    request.descriptionB = descriptionB;

    if (multiPage) {
        OLKImageStream* stream = styleStream(picStyle);
        if (!stream) {
            olkPicStyleReleaseHook(picStyle);
            auto* hook = static_cast<TiffHook*>(std::calloc(1, sizeof(TiffHook)));
            stream = hook ? olkImageStreamCreate(OLK_IMAGE_TIFF, path) : nullptr;
            if (!stream) {
                std::free(hook);
                std::free(descriptionA);
                std::free(descriptionB);
                return olkErrorOr(OLK_E_CREATE_FAILED);
            }
            hook->hook.close = closeTiffHook;
            hook->stream = stream;
            picStyle->outputHook = &hook->hook;
        }
        request.imageStream = stream;
    }

    // The words the conversion writes as text are left out of the picture.
    // The job leaves the text out; the page's objects keep their own marks.
    uint32_t features = olkPageFeatures(page);
    if (!(features & OLK_FEATURE_RENDER_TEXT))
        request.skipText = 1;
    request.jpegQuality = picStyle->quality;
    request.bandMemoryKB = 20000;
    if (!exportFlag) {
        olkProgressMessage(progress, 0, ipGStr("Rendering area of page %d"), page->pageIndex + 1);
        request.imageProgress = 1;
    }

    // A page whose content could not be read whole is drawn as far as it was
    // read: the file is written, and the render counts as done.
    RipStats stats {};
    request.stats = &stats;
    int outlines = ipGetShowOutlines();
    ipSetShowOutlines(0);
    rc = exporter(&request);
    ipSetShowOutlines(outlines);
    if (rc && stats.parseStatus && rc == stats.parseStatus)
        rc = 0;

    std::free(descriptionA);
    std::free(descriptionB);
    if (rc) {
        // A page that failed spoils the whole multi-page file.
        if (request.imageStream)
            request.imageStream->failed = 1;
        return rc;
    }
    if (!multiPage)
        olkPicStyleReleaseHook(picStyle);
    return 0;
}

int olkPageRenderZoneSmooth(OLKZoneRender* request)
{
    if (!request || !request->page)
        return 0;
    OLKPage* page = request->page;
    if (!page->doc || !page->ipPage || !request->style || !request->style->picStyle)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageRenderZoneSmooth");
    OLKDoc* doc = page->doc;
    PicStyle* picStyle = request->style->picStyle;
    OLKRect zone;
    if (request->zone)
        zone = *request->zone;
    else
        ipPageGetCropBox(page->ipPage, &zone);
    doc->currentPage = page->pageIndex;
    page->outputRect = zone;

    uint32_t features = 0, xFeatures = 0;
    olkDocGetFeatures(doc, &features, &xFeatures);
    olkDocSetFeatures(doc, features | OLK_FEATURE_ILLUSTRATIONS, xFeatures);

    int rc = 0;
    if (doc->engine && request->path)
        rc = runwayAddImageName(doc->engine, request->path);

    int64_t width = 0, height = 0;
    bool smoothed = false;
    double dpi = request->resolution > 0 ? request->resolution : 200;
    if (!rc) {
        // The zone as a picture whose samples are the zone at the resolution,
        // sized by the picture style's scaling mode; its sides are those of
        // the zone as the page is shown, turned by its rotation.
        uint32_t format = 0;
        bool identity = request->identityMatrix
            && !chooseExportFormat(picStyle->flags, picStyle->colourFormat, 0, &format, nullptr)
            && format == RIP_FORMAT_TIFF;
        olkClearError();
        OLKRect z = turnedArea(page->ipPage, &zone, identity);
        int64_t w = 0, h = 0;
        zonePixels(&z, dpi, &w, &h);
        double placedW = static_cast<double>(z.right) - z.left,
               placedH = static_cast<double>(z.top) - z.bottom;
        float rx = placedW > 0 ? static_cast<float>(w / placedW * 72) : 72.0f;
        float ry = placedH > 0 ? static_cast<float>(h / placedH * 72) : 72.0f;
        int outDpi = 0;
        picStyleScale(picStyle, w, h, rx, ry, &width, &height, &outDpi);
        int64_t limit = width > height ? width : height;
        if (picStyle->sizeLimit > 0)
            limit = picStyle->sizeLimit;
        bool multiPage
            = (picStyle->flags & 0x4) && (picStyle->flags & kMultiPageTiff) && !(picStyle->flags & 0x1);
        // A page of a multi-page file cannot be halved on its own: it is
        // drawn at its size.
        if (limit <= request->smoothThreshold && !multiPage) {
            width *= 2;
            height *= 2;
            limit *= 2;
            smoothed = true;
        }
        if (width > INT32_MAX || height > INT32_MAX)
            rc = OLK_SET_ERROR(OLK_E_RANGE, "Output of %lld x %lld pixels is too large",
                static_cast<long long>(width), static_cast<long long>(height));
        if (!rc) {
            int renderDpi = static_cast<int>(std::lround(smoothed ? dpi * 2 : dpi));
            rc = renderArea(page, &zone, static_cast<float>(width), static_cast<float>(height),
                static_cast<float>(limit), request->style, request->path, renderDpi, request->progress, 0,
                request->exportFlag, request->noAnnotations, request->identityMatrix,
                request->systemSmoothing);
        }
    }
    if (!rc && smoothed) {
        uint32_t format = 0;
        chooseExportFormat(picStyle->flags, picStyle->colourFormat, 0, &format, nullptr);
        std::string why;
        int64_t readW = 0, readH = 0;
        int halved = olkMagickHalveFile(request->path, magickFormat(format), picStyle->colourFormat,
            picStyle->quality, &readW, &readH, &why);
        if (halved == OLK_E_NOT_AVAILABLE) {
            rc = halved;
        } else if (halved) {
            char text[250];
            std::snprintf(text, sizeof text, "%s %s %lu %s", __FILE__, "olkPageRenderZoneSmooth",
                static_cast<unsigned long>(__LINE__), why.c_str());
            rc = OLK_SET_ERROR(OLK_E_SYSTEM, "Could not smooth Page Render with ImageMagick. %s", text);
        } else {
            width = readW;
            height = readH;
        }
    }
    OLKRect r = rectNormalised(&zone);
    float bottom = r.bottom * picStyle->scale2 / 100, left = r.left * picStyle->scale1 / 100;
    request->outputRect
        = OLKRect {static_cast<float>(height) + bottom, left, bottom, static_cast<float>(width) + left};
    olkDocSetFeatures(doc, features, xFeatures);
    return rc;
}

int olkPageRenderSmooth(OLKZoneRender* request)
{
    return olkPageRenderZoneSmooth(request);
}
