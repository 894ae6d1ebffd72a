// quarntool image-extract <pdf> <object> <out.png|.tif|.jpg|.bmp|.ppm>
// [--password P] [--size WxH]: writes the image XObject of that object number
// (as first painted, pages in order, forms entered). .png, .tif, .jpg and .bmp
// go through the picture writers (scaled by the picture feed with --size; a
// stencil mask as if painted black); .ppm is 8-bit RGB at the image's own
// size, each sample resolved through its colour space as the renderer sees it.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "runway2/picture.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Walks the list depth first in display order: a node is tested before its children, and its
// children before its next sibling. The first match wins, so an image painted several times yields
// its earliest painting. Null means that neither this list nor a group nested in it paints the
// object.
IPVis* findImage(IPVis* first, long number)
{
    for (IPVis* v = first; v; v = v->next) {
        if (v->kind == IP_VIS_IMAGE) {
            auto* img = static_cast<IPVisImage*>(v);
            // The null test comes first because the object number is read through the stream.
            if (img->xobject && ipRefNumber(ipStreamGetObjRef(img->xobject)) == number)
                return v;
        }
        if (IPVis* child = ipGroupGetFirstChild(v))
            if (IPVis* found = findImage(child, number))
                return found;
    }
    return nullptr;
}

// The length test must stay ahead of compare: the sizes are unsigned, so a string shorter than the
// tail would wrap the subtraction to a huge offset. Case counts, so "A.PNG" does not end with
// ".png".
bool endsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// 8-bit RGB through the colour space, written to a temporary file renamed over path.
int writePPM(IPPage* page, IPVis* image, const std::string& path)
{
    // The load has to come before the held size and the samples are read below.
    if (int rc = ipImagePreLoad(page, image, nullptr))
        return rc;
    IPImageInfo* info = ipImageGetInfo(image);
    IPImageData* data = info->data;
    // A positive held size replaces the nominal one, in the header as well as in the loops, so the
    // pixel count written always agrees with the header.
    int64_t width = info->heldWidth > 0 ? info->heldWidth : info->width;
    int64_t height = info->heldHeight > 0 ? info->heldHeight : info->height;
    int64_t rowBytes = ipImageRowBytes(info);
    // Built from the output path so that the temporary file lies in the same directory, which lets
    // rename replace the target without crossing file systems. mkstemp fills in the X characters
    // in place.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create '%s'", path.c_str());
    std::fprintf(out, "P6\n%lld %lld\n255\n", static_cast<long long>(width), static_cast<long long>(height));
    std::vector<uint8_t> row(static_cast<size_t>(width * 3));
    IPColour target;
    ipColourReset(&target);
    target.family = IP_COLOUR_DEVICE_RGB;
    target.count = 3;
    int rc = 0;
    for (int64_t y = 0; y < height && !rc; y++) {
        // Source rows are rowBytes apart, which is unrelated to the three bytes per pixel of the
        // output row.
        const uint8_t* samples = data->samples + y * rowBytes;
        for (int64_t x = 0; x < width && !rc; x++) {
            IPColour pixel;
            rc = ipImageSampleColour(data, samples, x, &pixel);
            // A stencil carries no colour to convert, so its single component picks black above
            // 0.5 and white otherwise, and the conversion is skipped.
            if (!rc && data->imageMask) {
                // Painted black on white.
                uint8_t v = pixel.components[0] > 0.5f ? 0 : 255;
                row[static_cast<size_t>(x * 3)] = row[static_cast<size_t>(x * 3 + 1)] = row[static_cast<size_t>(x * 3 + 2)] = v;
                continue;
            }
            if (!rc)
                rc = ipColourConvertToOutput(page, &target, &pixel);
            // Components are clamped to 0..1 and rounded to the nearest byte: 0.5 gives 127.5 +
            // 0.5 = 128, while 1.2 gives 255.
            for (int c = 0; c < 3 && !rc; c++) {
                float v = target.components[c];
                row[static_cast<size_t>(x * 3 + c)] = static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255 + 0.5f));
            }
        }
        if (!rc && std::fwrite(row.data(), 1, row.size(), out) != row.size())
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    }
    // Closing flushes buffered bytes, so a full disk may show only here. An earlier error is kept
    // rather than overwritten.
    if (std::fclose(out) != 0 && !rc)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    // Reached with the file closed and complete; after any failure an existing file at path is
    // left as it was.
    if (!rc && std::rename(temporary.c_str(), path.c_str()) != 0)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    if (rc)
        unlink(temporary.c_str());
    return rc;
}

} // namespace

// Takes --size out of the arguments first, hands the rest to the shared PDF argument parser, then
// searches page by page and stops at the first page that paints the object.
int cmdImageExtract(int argc, char** argv)
{
    static const ToolCommand self = {"image-extract",
        "<pdf> <object> <out.png|.tif|.jpg|.bmp|.ppm> [--password P] [--size WxH]", cmdImageExtract};
    long sizeW = 0, sizeH = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        // Index 0 is the command name. A --size with nothing after it falls through to rest and is
        // left to the shared parser.
        if (i > 0 && std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%ldx%ld", &sizeW, &sizeH) != 2 || sizeW < 1 || sizeH < 1
                || sizeW > (1L << 30) || sizeH > (1L << 30))
                return toolUsage(self);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* args[3] = {nullptr, nullptr, nullptr};
    const char* password = nullptr;
    long number = 0;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 3, args, &password)
        || !toolParseNumber(args[1], &number))
        return toolUsage(self);
    std::string out = args[2];
    // The nonzero values go unchanged into style.flags below; 0 selects writePPM and -1 an
    // unsupported extension.
    int format = endsWith(out, ".png") ? 0x10 : endsWith(out, ".tif") || endsWith(out, ".tiff") ? 4
        : endsWith(out, ".jpg") || endsWith(out, ".jpeg")                                       ? 1
        : endsWith(out, ".bmp")                                                                 ? 0x20
        : endsWith(out, ".ppm")                                                                 ? 0
                                                                                                : -1;
    if (format < 0)
        return toolUsage(self);
    return toolWithPdf(args[0], password, [&](IPDoc* doc) {
        for (int index = 0; index < doc->pageCount; index++) {
            IPPage* page = ipDocLoadPage(doc, index);
            if (!page)
                continue;
            // Drops errors left over from loading, so that a later failure is not reported with a
            // stale message. A page that cannot be loaded is passed over, and the search goes on.
            olkClearError();
            IPVis* image = findImage(ipPageGetFirstVisObj(page, nullptr), number);
            if (!image) {
                ipPageRelease(page);
                continue;
            }
            int rc;
            if (format == 0) {
                rc = writePPM(page, image, out);
            } else {
                // The writers name the document by its path in the files.
                Runway* engine = runwayCreate(nullptr);
                // Each step depends on the one before: without an engine there is no document, and
                // without a document no page, which ends in a nonzero rc.
                OLKDoc* od = engine ? olkDocCreateFromIPDoc(engine, doc, 0) : nullptr;
                olkDocSetPath(od, args[0]);
                OLKPage* op = od ? olkDocGetPage(od, index) : nullptr;
                rc = op ? 0 : olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                PicStyle style;
                picStyleDefaults(&style);
                style.flags = static_cast<uint32_t>(format);
                // Zeroed because dItemFree below runs even when dItemFromImage was never called.
                PictureInfo item {};
                if (!rc)
                    rc = dItemFromImage(&item, op, image, 1);
                IPImageInfo* info = ipImageGetInfo(image);
                // Parsing accepts only two positive numbers, so either both sizes come from --size
                // or both from the image.
                int64_t w = sizeW ? sizeW : info->width;
                int64_t h = sizeH ? sizeH : info->height;
                if (!rc)
                    rc = generatePicture(od, &item, &style, out.c_str(), nullptr, w, h, 72, 0.0f);
                // Runs on success and failure alike, in reverse order of creation, since the page
                // belongs to the document and the document to the engine.
                dItemFree(&item);
                olkPageFree(op);
                olkDocRelease(od);
                runwayFree(engine);
            }
            ipPageRelease(page);
            return rc ? toolLibraryError() : 0;
        }
        std::fprintf(stderr, "quarntool: object %ld is not an image painted on any page\n", number);
        return 1;
    });
}
