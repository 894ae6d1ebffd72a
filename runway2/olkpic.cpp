// Pictures written as image files. A picture item names its samples (or, for
// a render area, a rectangle of its page); the output style's picture style
// says which writer, what size and resolution. The file name is a template of
// output macros, expanded with the picture current so that the picture macros
// (IMAGE_NUM, IMAGE_TAG, IMAGE_XID) describe it.
#include "runway2/olkpic.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipfdict.h"
#include "ipimage.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/picture.h"
#include "runway2/renderarea.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pictures of a page walked at most this many steps (a damaged list never
// loops for ever).
constexpr int kPicWalkLimit = 1 << 20;
// The writers open "<path>.~XXXXXXXX" beside the target before renaming it.
constexpr size_t kPicTempSuffix = 10;
// What a picture macro needs in the expansion buffer before it writes.
constexpr long kPicMacroRoom = 22;

// Callers cast to IPVisImage or hand the object to image functions on the strength of this test,
// and it turns down null as well.
bool picIsImage(const IPVis* image)
{
    return image && (image->kind == IP_VIS_IMAGE || image->kind == IP_VIS_INLINE_IMAGE);
}

// The picture made current for the picture macros and the page's output
// rectangle, and the engine's current document, style and page, all put back
// as they were when the scope ends.
class PicCurrentScope
{
public:
    // Page, document and engine are each reached through the one before, so a missing link only
    // shortens what is saved and set. Whenever there is a document there is a page, which is why
    // pageIndex can be read without another test. The picture and style are borrowed and must
    // outlive the scope.
    PicCurrentScope(PictureInfo* picture, OLKStyle* style)
        : page_(picture->page)
        , doc_(page_ ? page_->doc : nullptr)
        , engine_(doc_ ? doc_->engine : nullptr)
    {
        if (page_) {
            savedItem_ = page_->currentItem;
            savedRect_ = page_->outputRect;
            page_->currentItem = picture;
            page_->outputRect = picture->rect;
        }
        if (doc_) {
            savedPage_ = doc_->currentPage;
            doc_->currentPage = page_->pageIndex;
        }
        if (engine_) {
            savedDoc_ = runwayGetCurrentDoc(engine_);
            savedStyle_ = runwayGetCurrentStyle(engine_);
            runwaySetCurrentDoc(engine_, doc_);
            runwaySetCurrentStyle(engine_, style);
        }
    }
    // Restores exactly the levels the constructor changed, using the same three tests. Because it
    // runs on every way out, an early return with an error cannot leave the page pointing at a
    // picture that is about to be freed.
    ~PicCurrentScope()
    {
        if (engine_) {
            runwaySetCurrentStyle(engine_, savedStyle_);
            runwaySetCurrentDoc(engine_, savedDoc_);
        }
        if (doc_)
            doc_->currentPage = savedPage_;
        if (page_) {
            page_->currentItem = savedItem_;
            page_->outputRect = savedRect_;
        }
    }
    // A copy would put the saved state back a second time, possibly over newer values, so copying
    // is ruled out.
    PicCurrentScope(const PicCurrentScope&) = delete;
    PicCurrentScope& operator=(const PicCurrentScope&) = delete;

    OLKDoc* doc() const { return doc_; }
    Runway* engine() const { return engine_; }

private:
    // These three must stay in this order: members are initialised in the order they are declared,
    // and doc_ is read from page_ and engine_ from doc_.
    OLKPage* page_;
    OLKDoc* doc_;
    Runway* engine_;
    DItem* savedItem_ = nullptr;
    OLKRect savedRect_ {};
    int32_t savedPage_ = -1;
    OLKDoc* savedDoc_ = nullptr;
    OLKStyle* savedStyle_ = nullptr;
};

// A path the writers can open beside and rename: refused whole, never cut.
int picCheckPathLength(const std::string& path)
{
    // The suffix and the final zero both have to fit. With a PATH_MAX of 4096, as on Linux, a path
    // of 4085 bytes passes (4095 in all) and one of 4086 is refused.
    if (path.size() + kPicTempSuffix >= PATH_MAX)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "File name too long: %zu bytes", path.size());
    return 0;
}

// The writer's format code of the style's flags in the order the writers are
// tried: 0x1 JPEG, 0x4 TIFF, 0x20 BMP, 0x10 PNG; 0 for none.
uint32_t picWriterFormat(uint32_t flags)
{
    // The first match wins, so a style carrying both 0x1 and 0x10 is written as JPEG. Other bits
    // are ignored: 0x3001 gives 0x1.
    for (uint32_t bit : {uint32_t {PIC_JPEG}, uint32_t {PIC_TIFF}, uint32_t {PIC_BMP}, uint32_t {PIC_PNG}})
        if (flags & bit)
            return bit;
    return 0;
}

// The result may point at the caller's fallback, so that object has to live as long as the
// returned pointer is used.
const PicStyle* picStyleOf(const OLKStyle* style, PicStyle* fallback)
{
    if (style && style->picStyle)
        return style->picStyle;
    picStyleDefaults(fallback);
    return fallback;
}

// The output data is made only when olkPicSetScale is called, so a picture without it counts as
// scale 0.
float picScaleOf(const PictureInfo* picture)
{
    const auto* data = static_cast<const PictureOutputData*>(picture->data);
    return data ? data->scale : 0.0f;
}

// Steps after the name: the render of a render area, or the writer of the
// style's format. The picture is current (PicCurrentScope).
int picWriteResolved(PictureInfo* picture, OLKStyle* style, const PicStyle* picStyle, const std::string& path,
    int width, int height, int dpi)
{
    OLKPage* page = picture->page;
    OLKDoc* doc = page ? page->doc : nullptr;
    Runway* engine = doc ? doc->engine : nullptr;
    OLKProgress* progress = runwayGetProgress(engine);
    const float share = picScaleOf(picture);
    // A render area takes its pixels from the page and needs no image object, so it is dealt with
    // before the image tests. With the illustrations feature off, and unless the item is an image
    // box, nothing is written and 0 is returned.
    if (picture->itemFlags & PICTURE_RENDER_AREA) {
        if (!(olkPageFeatures(page) & OLK_FEATURE_ILLUSTRATIONS) && !(picture->itemFlags & PICTURE_IMAGE_BOX))
            return 0;
        // The render takes page space; the picture's rectangles are in the
        // page's upright (analysis) space.
        OLKRect area = picture->visibleRect;
        if (page->quadSpace)
            rectUnrotateForPage(page->quadSpace, &area);
        area = rectNormalised(&area);
        if (!style)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "A page area is rendered by an output style");
        // The render reads the picture style from the output style: a style
        // without one renders by the defaults, for this call only.
        PicStyle* own = style->picStyle;
        if (!own)
            style->picStyle = const_cast<PicStyle*>(picStyle);
        int rc = renderArea(page, &area, static_cast<float>(width), static_cast<float>(height), 0.0f, style,
            path.c_str(), dpi, progress, share, 1, 0, 0, 0);
        // The borrowed style goes back before the result is looked at, on success and failure
        // alike. It may be a local of the caller, so leaving it in place would leave the output
        // style with a dangling pointer.
        style->picStyle = own;
        return rc;
    }
    IPVis* image = picture->image;
    if (!picIsImage(image))
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Picture without an image");
    // The format is worked out again here because olkImageExtract arrives without the check that
    // olkPicWrite makes.
    uint32_t format = picWriterFormat(picStyle->flags);
    if (!format)
        return OLK_SET_ERROR(OLK_E_RANGE, "Unknown image output format specified");
    // Samples a render converted or left behind are let go; the writers read
    // the image's own samples through the picture feed. Inline images keep
    // theirs: their content stream is gone once read.
    if (image->kind == IP_VIS_IMAGE && doc)
        ipImageVisFreeData(doc->ipDoc, image);
    // The thin-image export takes the format bit itself (1, 4, 16 or 32).
    if (ipImageGetNextPiece(image))
        return ripThinImages(page, image, path.c_str(), static_cast<int>(format), picStyle->colourFormat);
    switch (format) {
    case PIC_JPEG:
        return generateJPEG(picture, picStyle, path.c_str(), progress, width, height, dpi, share, 0);
    case PIC_TIFF:
        return generateTIFF(doc, picture, picStyle, path.c_str(), progress, width, height, dpi, share, 0,
            picStyle->noSoftMask);
    case PIC_BMP: return generateBMP(picture, path.c_str(), progress, width, height, dpi, share, 0);
    // Only PNG can arrive here, since picWriterFormat returns one of four bits or 0, and 0 was
    // refused above.
    default:
        return generatePNG(doc, picture, picStyle, path.c_str(), progress, width, height, dpi, share, 0,
            picStyle->noSoftMask);
    }
}

// Nothing to write: a picture without samples to write.
bool picIsEmpty(const PictureInfo* picture)
{
    return !picture->info || picture->info->width <= 0;
}

// ---------------------------------------------------------------------------
// Picture macros

enum PicMacroKind { PIC_MACRO_NUM, PIC_MACRO_TAG, PIC_MACRO_XID };

// The image of the picture the engine's current page describes.
int picMacroImage(void* data, IPVis** image)
{
    // The macros get no picture passed to them. They find it from the engine through its current
    // document, that document's current page and the page's current item, which is the chain
    // PicCurrentScope sets up. Outside such a scope the lookup ends in a "not in scope" error.
    auto* engine = static_cast<Runway*>(data);
    if (!engine)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "NULL Runway pointer passed to imageNumberGen");
    const OLKDoc* doc = engine->currentDoc;
    const OLKPage* page = nullptr;
    if (doc && doc->pageMap && doc->currentPage >= 0
        && static_cast<uint32_t>(doc->currentPage) < doc->pageCount)
        page = doc->pageMap[doc->currentPage];
    const DItem* item = page ? page->currentItem : nullptr;
    // The kind is checked before the downcast, because the current item is held as a plain DItem
    // and need not be a picture.
    IPVis* found
        = item && item->kind == DITEM_PICTURE ? static_cast<const PictureInfo*>(item)->image : nullptr;
    if (!picIsImage(found))
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "image missing from imageNumberGen");
    *image = found;
    return 0;
}

// Copies the text without a terminator and moves the position past it. One unit beyond the text
// must still be free, so five units of text need six of room. On failure the position is left
// alone and nothing is written.
int picMacroWrite(IChar** position, IChar* limit, const std::string& text)
{
    IChar* wide = utf8toistrAlloc(text.c_str());
    if (!wide)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "imageNumberGen");
    size_t n = istrlen(wide);
    int rc = 0;
    if (static_cast<size_t>(limit - *position) < n + 1) {
        rc = OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    } else {
        std::memcpy(*position, wide, n * sizeof(IChar));
        *position += n;
    }
    std::free(wide);
    return rc;
}

int picMacroGenerate(PicMacroKind kind, IChar** position, IChar* limit, void* data)
{
    IPVis* image = nullptr;
    if (int rc = picMacroImage(data, &image))
        return rc;
    // The fixed room covers the two numbers, whose text is short. A tag can be longer than that,
    // which is why picMacroWrite measures the real text again.
    if (!position || !*position || !limit || limit - *position < kPicMacroRoom)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    char text[32];
    switch (kind) {
    case PIC_MACRO_NUM:
        // At least two digits: serial 7 gives "07" and serial 123 gives "123".
        std::snprintf(text, sizeof text, "%02u", image->serial);
        return picMacroWrite(position, limit, text);
    case PIC_MACRO_TAG: {
        // Only image objects are asked for a name. Inline images, and images whose name is missing
        // or empty, are written as "Image".
        const char* name = image->kind == IP_VIS_IMAGE ? ipImageGetName(image) : nullptr;
        return picMacroWrite(position, limit, name && *name ? name : "Image");
    }
    case PIC_MACRO_XID: {
        uint32_t ref = image->kind == IP_VIS_IMAGE ? ipDictGetObjRef(ipImageGetDict(image)) : 0;
        // The low ten bits of the reference are shifted away, so 12291 (12 x 1024 + 3) is written
        // as 12. Inline images have no reference and give 0.
        std::snprintf(text, sizeof text, "%u", ref >> 10);
        return picMacroWrite(position, limit, text);
    }
    }
    return 0;
}

// The matchers ignore their data argument, as the name alone decides. Each is paired with its
// generator in olkPicRegisterMacros, and the three generators differ only in the kind they pass
// on.
int imageNumMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "IMAGE_NUM") == 0;
}
int imageTagMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "IMAGE_TAG") == 0;
}
int imageXidMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "IMAGE_XID") == 0;
}
int imageNumGenerate(IChar** position, IChar* limit, void* data)
{
    return picMacroGenerate(PIC_MACRO_NUM, position, limit, data);
}
int imageTagGenerate(IChar** position, IChar* limit, void* data)
{
    return picMacroGenerate(PIC_MACRO_TAG, position, limit, data);
}
int imageXidGenerate(IChar** position, IChar* limit, void* data)
{
    return picMacroGenerate(PIC_MACRO_XID, position, limit, data);
}

// A picture item of an image object of the page, placed as the picture scan
// places it but linked nowhere (the page's pictures, counters and table cells
// stay as they are).
PictureInfo* picItemForImage(OLKPage* page, IPVis* image)
{
    auto* item = static_cast<PictureInfo*>(olkcalloc(sizeof(PictureInfo), "Picture Info"));
    if (!item)
        return nullptr;
    // A non-zero result is failure, and the half-filled item is released here. On success the
    // caller owns the item and frees it with ditemFree, as no page list refers to it.
    if (dItemFromImage(item, page, image, 0)) {
        ditemFree(item);
        return nullptr;
    }
    // An inline image may have no stream on the item yet, so its own inline stream serves instead.
    // If neither exists the decode step is skipped.
    IPStream* stream = item->stream
        ? item->stream
        : (image->kind == IP_VIS_INLINE_IMAGE ? static_cast<IPVisImage*>(image)->inlineStream : nullptr);
    if (stream)
        ipImageReadDecode(item->info, stream);
    float xdpi = 0, ydpi = 0, wInches = 0, hInches = 0;
    ipImageGetResolution(image, &xdpi, &ydpi, &wInches, &hInches);
    const IPMatrix& m = item->info->matrix;
    // The corners are the unit square taken through the image matrix: (0,0), (0,1), (1,1) and
    // (1,0). They are then turned with the page, so that the edges measured below are those of the
    // displayed picture.
    OLKQuad q {
        {m.e, m.f}, {m.c + m.e, m.d + m.f}, {m.a + m.c + m.e, m.b + m.d + m.f}, {m.a + m.e, m.b + m.f}};
    if (page && page->quadSpace)
        quadRotateForPage(page->quadSpace, &q);
    double xdx = q.lr.x - q.ll.x, xdy = q.lr.y - q.ll.y;
    double ydx = q.ul.x - q.ll.x, ydy = q.ul.y - q.ll.y;
    double w = std::hypot(xdx, xdy), h = std::hypot(ydx, ydy);
    // The matrix of one piece does not describe the whole of a divided image, so its size comes
    // from the resolution query in inches: 2 inches make 144 points. The same route is taken when
    // the matrix gives no finite size, and then the flip flags stay unset.
    if (ipImageGetNextPiece(image) || !std::isfinite(w) || !std::isfinite(h)) {
        w = wInches * 72.0;
        h = hInches * 72.0;
    } else {
        item->flipped = ydy < 0 ? 1 : 0;
        item->mirrored = xdx < 0 ? 1 : 0;
    }
    // Rounds to whole points and keeps the result at 1 or more, which olkPicGetOutputSize needs as
    // a divisor: 143.5 becomes 144, while 0.4, NaN and anything above 1e9 become 1.
    auto placed = [](double v) {
        return static_cast<float>(std::isfinite(v) && v >= 1.0 && v <= 1e9 ? std::floor(v + 0.5) : 1.0);
    };
    item->placedWidth = placed(w);
    item->placedHeight = placed(h);
    // No clip is known for a picture made this way, so its whole rectangle counts as visible.
    item->visibleRect = item->clipRect = item->rect;
    item->pixelWidth = item->info->width;
    item->pixelHeight = item->info->height;
    return item;
}

} // namespace

// ---------------------------------------------------------------------------
// Output size

void olkPicGetOutputSize(const PicStyle* style, const PictureInfo* picture, int* width, int* height, int* dpi)
{
    int64_t w = picture && picture->info ? picture->info->width : 0;
    int64_t h = picture && picture->info ? picture->info->height : 0;
    // Sizes are worked out in 64 bits and limited on the way out: negative values become 0, and
    // values above INT_MAX become INT_MAX instead of wrapping.
    auto clampInt = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : v > INT_MAX ? INT_MAX : v); };
    int outW = clampInt(w), outH = clampInt(h), outDpi = 72;
    const double placedW = picture ? picture->placedWidth : 0;
    const double placedH = picture ? picture->placedHeight : 0;
    // Scaling needs a real pixel size and a real placed size. If either is missing, the picture
    // keeps its own pixels at 72 dpi, which also avoids a division by zero.
    if (w > 0 && h > 0 && std::isfinite(placedW) && std::isfinite(placedH) && placedW > 0 && placedH > 0) {
        // Pixels per point times 72 gives pixels per inch: 600 pixels placed across 144 points are
        // 300 dpi. The style then turns size and resolution into the output values.
        double dx = static_cast<double>(w) / placedW * 72.0;
        double dy = static_cast<double>(h) / placedH * 72.0;
        int64_t sw = 0, sh = 0;
        int res = 0;
        picStyleScale(style, w, h, static_cast<float>(dx), static_cast<float>(dy), &sw, &sh, &res);
        outW = clampInt(sw);
        outH = clampInt(sh);
        outDpi = res;
    }
    if (width)
        *width = outW;
    if (height)
        *height = outH;
    if (dpi)
        *dpi = outDpi;
}

// Follows the same order of preference as the writers, so the name and suffix agree with the file
// that is written. A null style or one without a known format gives an empty string, not NULL.
const char* olkPicStyleFormatName(const PicStyle* style)
{
    switch (style ? picWriterFormat(style->flags) : 0) {
    case PIC_JPEG: return "jpeg";
    case PIC_TIFF: return "tiff";
    case PIC_BMP: return "bmp";
    case PIC_PNG: return "png";
    default: return "";
    }
}

// ---------------------------------------------------------------------------
// Writing

int olkPicWrite(PictureInfo* picture, OLKStyle* style, const char* path)
{
    if (!picture || picture->kind != DITEM_PICTURE || !picture->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPicWrite");
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "olkPicWrite");
    // An empty picture counts as success: no file is made and its name is not recorded with the
    // engine.
    if (picIsEmpty(picture))
        return 0;
    PicStyle fallback;
    const PicStyle* picStyle = picStyleOf(style, &fallback);
    // A format no writer takes is refused before anything is named or written.
    if (!(picture->itemFlags & PICTURE_RENDER_AREA) && !picWriterFormat(picStyle->flags))
        return OLK_SET_ERROR(OLK_E_RANGE, "Unknown image output format specified");
    int width = 0, height = 0, dpi = 72;
    olkPicGetOutputSize(picStyle, picture, &width, &height, &dpi);
    // The scope has to be open before the name is expanded, since the picture macros in it read
    // the current item, and it stays open until the writer has returned.
    PicCurrentScope scope(picture, style);
    if (!scope.engine())
        return OLK_SET_ERROR(OLK_E_NOT_READY, "olkPicWrite");
    std::string name;
    if (int rc = olkExpandFileName(scope.doc(), path, name))
        return rc;
    // Measured after expansion, because the macros decide the final length; a short template can
    // grow into a long path.
    if (int rc = picCheckPathLength(name))
        return rc;
    if (int rc = runwayAddImageName(scope.engine(), name.c_str()))
        return rc;
    return picWriteResolved(picture, style, picStyle, name, width, height, dpi);
}

int olkImageExtract(OLKPage* page, IPVis* image, const char* path, int format, const char* author,
    const char* title, int noAlpha)
{
    if (!page || !page->doc || !picIsImage(image))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkImageExtract");
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "olkImageExtract");
    std::string target = path;
    if (int rc = picCheckPathLength(target))
        return rc;
    // A throwaway style carries the settings through the same writing step as olkPicWrite. From
    // here on there is a single way out at the end, so that style, picture style and item are
    // released together.
    OLKStyle* style = olkStyleCreate(olkPageEngine(page));
    if (!style)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "olkImageExtract outstyle");
    PictureInfo* item = picItemForImage(page, image);
    auto* picStyle
        = item ? static_cast<PicStyle*>(olkcalloc(sizeof(PicStyle), "olkImageExtract PicStyle")) : nullptr;
    int rc = 0;
    if (!item || !picStyle) {
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else {
        picStyle->quality = 85;
        picStyle->colourFormat = 4;
        picStyle->minWidth = 2;
        picStyle->minHeight = 2;
        // Format 0 is JPEG, 1 is TIFF, 3 is BMP, and every other value, 2 included, is PNG.
        picStyle->flags = format == 0 ? 0x3001u : format == 1 ? 0x4u : format == 3 ? 0x20u : 0x10u;
        picStyle->noSoftMask = noAlpha ? 1 : 0;
        std::string caption;
        const char* pattern = ipGStr("Taken from page %d of %s");
        // Measured first, then printed, because neither the pattern nor the title has a fixed
        // length. The string is made one longer for snprintf's final zero and then cut back to n.
        // Page index 0 is shown as page 1.
        int n = std::snprintf(nullptr, 0, pattern, page->pageIndex + 1, title ? title : "");
        if (n > 0) {
            caption.resize(static_cast<size_t>(n) + 1);
            std::snprintf(caption.data(), caption.size(), pattern, page->pageIndex + 1, title ? title : "");
            caption.resize(static_cast<size_t>(n));
        }
        olkPicStyleSetCaptions(picStyle, caption.c_str(), author ? author : "");
        olkStyleSetPicStyle(style, picStyle);
        if (!picIsEmpty(item)) {
            int width = 0, height = 0, dpi = 72;
            olkPicGetOutputSize(picStyle, item, &width, &height, &dpi);
            // Opened inside this block so that it closes before the item is freed below; otherwise
            // the page's current item would point at freed memory for a while.
            PicCurrentScope scope(item, style);
            // The caller's path is a file name, not a template: written as given.
            rc = picWriteResolved(item, style, picStyle, target, width, height, dpi);
        }
    }
    // The picture style is detached before the output style is freed, so that it is released once,
    // by olkPicStyleFree below.
    olkStyleSetPicStyle(style, nullptr);
    olkStyleFree(style);
    olkPicStyleFree(picStyle);
    ditemFree(item);
    return rc;
}

// ---------------------------------------------------------------------------
// Text in the picture's context

IChar* olkPicExpandText(PictureInfo* picture, OLKStyle* style, const IChar* text, int* length)
{
    // Lets the rest of the function write the length without testing for null. It holds -1 through
    // the checks and the analysis, and is set to 0 just before the expansion, so -1 marks a call
    // that never got that far.
    int unused = 0;
    if (!length)
        length = &unused;
    *length = -1;
    if (!text) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No valid text to parse");
        return nullptr;
    }
    if (!picture || !picture->page || !picture->page->doc) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPicExpandText");
        return nullptr;
    }
    PicCurrentScope scope(picture, style);
    if (olkPageEnsureAnalysed(picture->page))
        return nullptr;
    *length = 0;
    return olkOutputText(scope.doc(), style ? style->outputMap : nullptr, text, length);
}

IChar* olkPicExpandTextC(PictureInfo* picture, OLKStyle* style, const char* text, int* length)
{
    // Null is passed on so that the error and the length of -1 are set in one place.
    if (!text)
        return olkPicExpandText(picture, style, nullptr, length);
    IChar* wide = utf8toistrAlloc(text);
    if (!wide) {
        if (length)
            *length = -1;
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "olkPicExpandText");
        return nullptr;
    }
    IChar* expanded = olkPicExpandText(picture, style, wide, length);
    std::free(wide);
    return expanded;
}

// ---------------------------------------------------------------------------
// Accessors

IPVis* olkPicGetImage(const PictureInfo* picture)
{
    return picture ? picture->image : nullptr;
}

int olkPicGetFlags(const PictureInfo* picture)
{
    return picture ? static_cast<int>(picture->itemFlags) : 0;
}

void olkPicSetScale(PictureInfo* picture, float value)
{
    if (!picture)
        return;
    if (!picture->data) {
        // Made on first use. If memory is short the picture stays as it was and its scale still
        // reads as 0; a scale that is not finite is stored as 0.
        picture->data = olkcalloc(sizeof(PictureOutputData), "Picture output data");
        if (!picture->data)
            return;
    }
    static_cast<PictureOutputData*>(picture->data)->scale = std::isfinite(value) ? value : 0.0f;
}

void olkPicGetVisibleRect(const PictureInfo* picture, OLKRect* rect)
{
    if (!rect)
        return;
    if (picture)
        *rect = picture->visibleRect;
    else
        rectClear(rect);
}

// Returns the first picture whose visible rectangle lies inside the given one, not the best fit;
// the list is newest first, so the newest such picture wins. The slack absorbs rounding: with a
// left edge of 100, a picture starting at 99.95 is accepted and one at 99.8 is not.
PictureInfo* olkPicFindByRect(OLKPage* page, const OLKRect* rect)
{
    if (!page || !rect)
        return nullptr;
    const float slack = 0.1f;
    int steps = 0;
    for (PictureInfo* p = page->pictures; p && steps < kPicWalkLimit; p = p->nextPicture, steps++) {
        const OLKRect& v = p->visibleRect;
        if (v.left >= rect->left - slack && v.bottom >= rect->bottom - slack && v.right <= rect->right + slack
            && v.top <= rect->top + slack)
            return p;
    }
    return nullptr;
}

int olkPicRegisterMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPicRegisterMacros");
    const struct {
        SrepMatcher matcher;
        SrepGenerator generator;
    } rows[] = {
        {imageNumMatch, imageNumGenerate},
        {imageTagMatch, imageTagGenerate},
        {imageXidMatch, imageXidGenerate},
    };
    for (const auto& row : rows) {
        // The engine is passed as the data the generators get back, and picMacroImage casts it to
        // Runway again. It therefore has to outlive the targets.
        SrepTarget* target = srepCreateTarget(row.matcher, row.generator, nullptr, engine);
        if (!target)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "CreatTarget");
        // Without this the target would count as owner of its data, and that data is the engine.
        target->ownsData = 0; // the engine itself
        if (int rc = srepAddTarget(engine->srep, target)) {
            // A target that was not taken is still held here and has to be freed; those added in
            // earlier rounds stay registered.
            std::free(target);
            return rc;
        }
    }
    return 0;
}

std::string olkPicOutputName(const PictureInfo* picture, const PicStyle* style)
{
    std::string name;
    if (picture && picture->name && *picture->name) {
        name = picture->name;
    } else {
        char text[64];
        // The bracketed macro is put in as text and is not expanded here, so the result is still a
        // template. Picture 7 with a PNG style gives "image[PAGENUM]-07.png".
        std::snprintf(text, sizeof text, "image[PAGENUM]-%02d", picture ? picture->number : 0);
        name = text;
    }
    const char* format = olkPicStyleFormatName(style);
    if (!*format)
        return name;
    // JPEG and TIFF get the three-letter forms ".jpg" and ".tif"; the others use the format name
    // itself, as in ".png".
    std::string suffix = std::strcmp(format, "jpeg") == 0 ? ".jpg"
        : std::strcmp(format, "tiff") == 0                ? ".tif"
                                                          : std::string(".") + format;
    return addSuffixToImageName(name, suffix);
}

std::string addSuffixToImageName(const std::string& name, const std::string& suffix)
{
    if (name.size() < suffix.size())
        return name;
    // Works on its own copy, so the name returned keeps its capitals: "PHOTO.JPG" with ".jpg"
    // comes back unchanged, and "photo" becomes "photo.jpg".
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // A name that already ends in the suffix (in any case) keeps it once.
    if (lower(name).compare(name.size() - suffix.size(), suffix.size(), lower(suffix)) == 0)
        return name;
    return name + suffix;
}
