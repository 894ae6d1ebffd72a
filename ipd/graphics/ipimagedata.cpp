// Image samples: loading an XObject image's samples through its stream's
// filters, the Decode inversion, the document's count of held sample bytes.
#include "ipimage.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"

#include <cstdlib>
#include <cstring>

namespace {

IPVisImage* asImage(IPVis* vis)
{
    return vis && (vis->kind == IP_VIS_IMAGE || vis->kind == IP_VIS_INLINE_IMAGE) ? static_cast<IPVisImage*>(vis)
                                                                                  : nullptr;
}

int components(const IPImageData* data)
{
    if (data->imageMask)
        return 1;
    int n = data->colourSpace.count;
    return n > 0 ? n : 1;
}

void unlinkHeld(IPDoc* doc, IPImageData* data)
{
    if (!doc)
        return;
    for (IPImageData** link = &doc->heldImages; *link; link = &(*link)->nextHeld) {
        if (*link == data) {
            *link = data->nextHeld;
            data->nextHeld = nullptr;
            return;
        }
    }
}

} // namespace

int64_t ipImageRowBytes(const IPImageInfo* info)
{
    if (!info || !info->data)
        return 0;
    int64_t width = info->heldWidth > 0 ? info->heldWidth : info->width;
    int64_t bits = info->data->bitsPerComponent;
    if (width <= 0 || bits <= 0)
        return 0;
    return (width * components(info->data) * bits + 7) / 8;
}

void ipImageApplyDecode(IPVis* image, int64_t byteCount)
{
    IPVisImage* img = asImage(image);
    IPImageData* data = img ? img->info.data : nullptr;
    if (!data || !data->decodePresent || !data->samples || byteCount <= 0)
        return;
    auto inverted = [&](int component) {
        return 2 * component + 1 < IP_IMAGE_DECODE_MAX && data->decode[2 * component] == 1.0f
            && data->decode[2 * component + 1] == 0.0f;
    };
    if (data->bitsPerComponent == 1) {
        if (inverted(0)) {
            for (int64_t i = 0; i < byteCount; i++)
                data->samples[i] = static_cast<uint8_t>(~data->samples[i]);
        }
    } else if (data->bitsPerComponent == 8) {
        int n = components(data);
        for (int c = 0; c < n; c++) {
            if (!inverted(c))
                continue;
            for (int64_t i = c; i < byteCount; i += n)
                data->samples[i] = static_cast<uint8_t>(255 - data->samples[i]);
        }
    }
}

int ipJPXReadImageInfo(IPFeed* feed, IPImageInfo* info)
{
    (void)feed;
    (void)info;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "JPEG 2000 headers cannot be read yet");
}

int ipImagePreLoad(IPPage* page, IPVis* image, const IPColour* colour)
{
    (void)colour; // converted copies are not made yet
    IPVisImage* img = asImage(image);
    if (!img || !img->info.data)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    IPImageData* data = img->info.data;
    if (data->byteCount > 0 || !img->xobject)
        return 0;
    IPDoc* doc = page ? page->doc : nullptr;
    // The whole Decode array, any family.
    if (IPObj* decode = ipDictGetQuietStr(ipStreamGetDict(img->xobject), "Decode", IPOBJ_ARRAY)) {
        int n = ipArrayGetCount(decode->v.array);
        for (int i = 0; i < n && i < IP_IMAGE_DECODE_MAX; i++) {
            float v = 0;
            if (ipObjToReal(&v, ipArrayGet(decode->v.array, i)) == 0)
                data->decode[i] = v;
        }
        data->decodePresent = n >= 2 ? 1 : 0;
        olkClearError();
    }
    int64_t row = ipImageRowBytes(&img->info);
    int64_t rows = img->info.heldHeight > 0 ? img->info.heldHeight : img->info.height;
    if (row <= 0 || rows <= 0)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    int64_t limit = ipGetDecodeLimit();
    if (row > limit / rows)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: image of %lld bytes", static_cast<long long>(row * rows));
    int64_t need = row * rows;
    if (int rc = ipStreamRewind(img->xobject))
        return rc;
    auto* samples = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(need), "Image samples"));
    if (!samples)
        return olkGetError();
    olkClearError();
    int64_t got = 0;
    while (got < need) {
        int64_t want = need - got;
        int n = ipStreamRead(img->xobject, samples + got, static_cast<int>(want < (1 << 20) ? want : (1 << 20)));
        if (n <= 0)
            break;
        got += n;
    }
    ipStreamCloseFiles(img->xobject);
    int decodeError = olkGetError();
    int64_t whole = got / row;
    if (whole <= 0) {
        std::free(samples);
        return decodeError ? decodeError : OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    }
    olkClearError();
    if (whole < rows) {
        // The data end early: the rows read are the image.
        if (img->info.heldHeight > 0)
            img->info.heldHeight = static_cast<int32_t>(whole);
        else
            img->info.height = static_cast<int32_t>(whole);
    }
    data->samples = samples;
    data->byteCount = whole * row;
    data->heapSamples = 1;
    if (doc) {
        doc->imageBytes += data->byteCount;
        data->nextHeld = doc->heldImages;
        doc->heldImages = data;
    }
    ipImageApplyDecode(img, data->byteCount);
    return 0;
}

void ipImageDataRelease(IPDoc* doc, IPImageData* data)
{
    if (!data)
        return;
    if (data->converted) {
        ipImageDataRelease(doc, data->converted);
        data->converted = nullptr;
    }
    if (data->heapSamples) {
        unlinkHeld(doc, data);
        std::free(data->samples);
        if (doc)
            doc->imageBytes -= data->byteCount;
        data->samples = nullptr;
        data->byteCount = 0;
        data->heapSamples = 0;
    }
}

void ipDocFreeImageSamples(IPDoc* doc)
{
    if (!doc)
        return;
    while (IPImageData* data = doc->heldImages)
        ipImageDataRelease(doc, data);
    doc->imageBytes = 0;
}
