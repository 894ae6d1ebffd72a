// Soft masks as images: the temporary image that stands for an object's soft
// mask (an SMask or Mask stream, or an ExtGState soft-mask group read as a
// display list), and image samples with that mask as an alpha channel for the
// PNG and TIFF exporters.
//
// Nothing here changes a dictionary of the file: the mask image reads as gray
// whatever the mask's dictionary says, and its samples live in the mask's own
// arena, not in the document's count.
#include "ipimage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"
#include "ipcontent.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Builds a throwaway image object from an object's soft mask, and joins mask samples to an image's
// own as a last alpha channel. ipVisMakeSoftMaskImage reads the mask into a new arena and hands
// that arena to the caller, who frees it and the object together. ipImagePrepareExportMask uses it
// to fill an interleaved buffer, writes the buffer to a temporary file and wraps the file in a
// stream; ipImageReleaseExportMask undoes this and has to follow a successful preparation. The
// page's graphics state is borrowed while a mask stream is read, then put back.
IPVisImage* asImage(IPVis* vis)
{
    return vis && (vis->kind == IP_VIS_IMAGE || vis->kind == IP_VIS_INLINE_IMAGE) ? static_cast<IPVisImage*>(vis)
                                                                                  : nullptr;
}

void placeUnitSquare(IPVisImage* img, const IPMatrix& m)
{
    img->info.matrix = m;
    OLKQuad unit {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    ipQuadTransform(&img->quad, &m, &unit);
    ipQuadGetBBox(&img->bbox, &img->quad);
}

// Loads an image's samples into a record of the arena of its own: the
// document's held samples are not touched, and nothing outlives the arena.
int loadPrivateSamples(IPPage* page, IPVisImage* img, OLKChain* arena, bool gray)
{
    IPImageData* shared = img->info.data;
    if (!shared)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    IPImageData* own = olkChainNew<IPImageData>(arena);
    if (!own)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    *own = *shared;
    // The struct copy also took the shared sample pointers. They are cleared so that releasing the
    // private record cannot touch the samples the document holds.
    own->samples = nullptr;
    own->byteCount = 0;
    own->heapSamples = 0;
    own->converted = nullptr;
    own->nextHeld = nullptr;
    if (gray) {
        own->colourSpace = IPColour {};
        own->colourSpace.family = IP_COLOUR_DEVICE_GRAY;
        own->colourSpace.count = 1;
    }
    // From here the image loads into the private record, so this has to come before
    // ipImagePreLoad.
    img->info.data = own;
    // Samples already held can be copied as they are, except for gray: they were read in the
    // mask's own colour space and have to be loaded again under the gray one set above.
    if (shared->byteCount > 0 && !gray) {
        own->samples = static_cast<uint8_t*>(olkChainMemdup(arena, shared->samples, static_cast<size_t>(shared->byteCount)));
        own->byteCount = own->samples ? shared->byteCount : 0;
        return own->samples ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (int rc = ipImagePreLoad(page, img, nullptr))
        return rc;
    uint8_t* copy = static_cast<uint8_t*>(olkChainMemdup(arena, own->samples, static_cast<size_t>(own->byteCount)));
    // The size is noted and the loaded samples are released before the copy is checked, so a
    // failed copy releases them too.
    int64_t bytes = own->byteCount;
    ipImageDataRelease(page->doc, own);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    own->samples = copy;
    own->byteCount = bytes;
    return 0;
}

} // namespace

// Gives the soft mask of vis as an object in a new arena, or null when there is no mask or it
// cannot be read. The caller frees the arena after the last use of the object; without arenaOut
// the result is null. isLuminosity and notImage are set to 1 but not cleared here, so the caller
// has to start them at 0.
IPVis* ipVisMakeSoftMaskImage(IPPage* page, IPVis* vis, int* isLuminosity, OLKChain** arenaOut, const IPMatrix* matrix,
    int* notImage)
{
    if (arenaOut)
        *arenaOut = nullptr;
    if (!page || !vis || !matrix)
        return nullptr;
    IPObj* mask = ipVisGetSoftMask(vis);
    if (!mask)
        return nullptr;
    OLKChain* arena = olkChainCreate(16384);
    if (!arena)
        return nullptr;
    IPVis* result = nullptr;
    if (mask->type == IPOBJ_STREAM && mask->v.stream) {
        IPVis* image = ipVisCreate(arena, IP_VIS_IMAGE, ipParseContextGetOC(page->parseContext));
        IPGState saved = page->gstate;
        uint8_t foreign = page->foreignArena;
        page->foreignArena = 1; // the temporary object owns no PicInfo entry
        ipGStateInit(&page->gstate, &page->baseMatrix);
        page->gstate.fill = IPColour {};
        page->gstate.fill.family = IP_COLOUR_DEVICE_GRAY;
        page->gstate.fill.count = 1;
        page->gstate.fill.components[0] = 1.0f;
        int rc = image ? ipImageInitFromDict(page->parseContext, image, mask->v.stream, nullptr)
                       : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The state goes back before rc is looked at, so a mask that fails to read still leaves
        // the page's state as it was.
        page->gstate = saved;
        page->foreignArena = foreign;
        auto* img = asImage(image);
        if (rc == 0)
            rc = loadPrivateSamples(page, img, arena, true);
        if (rc == 0) {
            // The header copied from vis would bring its links and kind along, so the mask image's
            // own links are kept aside and put back.
            IPVis* next = image->next;
            IPVis* prev = image->prev;
            ipVisCopyHeader(image, vis);
            image->kind = IP_VIS_IMAGE;
            image->next = next;
            image->prev = prev;
            placeUnitSquare(img, *matrix);
            result = image;
        }
    } else if (mask->type == IPOBJ_DICT && mask->v.dict) {
        IPMatrix given = *matrix;
        if (ipVisIsFormGroup(vis))
            given = static_cast<IPVisForm*>(vis)->formMatrix;
        IPObj* group = ipDictGetQuietStr(mask->v.dict, "G", IPOBJ_STREAM);
        if (group) {
            IPMatrix form;
            // The group's own Matrix applies first, then the object's. If the array cannot be
            // read, m stays the given matrix.
            IPMatrix m = given;
            if (IPObj* fm = ipDictGetQuietStr(ipStreamGetDict(group->v.stream), "Matrix", IPOBJ_ARRAY)) {
                if (ipMatrixFromArray(&form, fm->v.array) == 0)
                    ipMatrixMultiply(&m, &form, &given);
            }
            IPColour red {};
            red.family = IP_COLOUR_DEVICE_RGB;
            red.count = 3;
            red.components[0] = 255;
            IPVis* first = ipPageParseContentList(page, group->v.stream, arena, &red, &m, nullptr);
            if (first) {
                // Just the head of the parsed list is examined: an image gets private samples in
                // its own colours, while another kind of object is returned as the start of the
                // list with notImage set.
                if (IPVisImage* img = asImage(first)) {
                    if (loadPrivateSamples(page, img, arena, false) == 0)
                        result = first;
                } else {
                    if (notImage)
                        *notImage = 1;
                    result = first;
                }
            }
        }
        IPObj* subtype = ipDictGetQuietStr(mask->v.dict, "S", IPOBJ_NAME);
        if (result && subtype && subtype->v.name && std::strcmp(subtype->v.name->text, "Luminosity") == 0
            && isLuminosity)
            *isLuminosity = 1;
    }
    if (!result) {
        olkChainFree(arena);
        return nullptr;
    }
    if (arenaOut)
        *arenaOut = arena;
    else
        olkChainFree(arena);
    return arenaOut ? result : nullptr;
}

// Returns 1 with out filled, or 0 when no combined samples were made. The mask must be 8-bit gray
// of exactly the image's size, because pixel p of the image is paired with sample p of the mask
// without scaling.
int ipImagePrepareExportMask(IPPage* page, IPVis* image, int keepCmyk, IPExportMask* out)
{
    IPVisImage* img = asImage(image);
    if (!page || !img || !out || !img->info.data)
        return 0;
    std::memset(out, 0, sizeof *out);
    IPImageData* data = img->info.data;
    int family = data->colourSpace.family;
    if (data->imageMask || data->bitsPerComponent != 8 || family < IP_COLOUR_DEVICE_GRAY
        || family > IP_COLOUR_CAL_CMYK)
        return 0;
    OLKChain* arena = nullptr;
    IPVis* mask = ipVisMakeSoftMaskImage(page, image, nullptr, &arena, &img->info.matrix, nullptr);
    IPVisImage* maskImage = asImage(mask);
    bool usable = maskImage && maskImage->info.data && maskImage->info.data->bitsPerComponent == 8
        && maskImage->info.data->colourSpace.family == IP_COLOUR_DEVICE_GRAY
        && maskImage->info.width == img->info.width && maskImage->info.height == img->info.height;
    if (!usable || ipImagePreLoad(page, image, nullptr)) {
        olkChainFree(arena);
        olkClearError();
        return 0;
    }
    int64_t pixels = static_cast<int64_t>(img->info.width) * img->info.height;
    int components = data->colourSpace.count;
    bool cmyk = family == IP_COLOUR_DEVICE_CMYK || family == IP_COLOUR_CAL_CMYK;
    // Gray gives 2 channels, RGB 4 and kept CMYK 5. Converted CMYK gives 4, which is not its 4
    // components plus 1, and that difference selects the conversion in the loop below.
    int channels = keepCmyk || !cmyk ? components + 1 : 4;
    const uint8_t* alpha = maskImage->info.data->samples;
    // The loop relies on full data: a 100 by 100 RGB image needs 30000 bytes here and its mask
    // 10000.
    if (data->byteCount < pixels * components || maskImage->info.data->byteCount < pixels) {
        olkChainFree(arena);
        return 0;
    }
    int64_t size = pixels * channels;
    auto* buffer = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(size), "ipImagePrepareExportMask munged image"));
    if (!buffer) {
        olkChainFree(arena);
        return 0;
    }
    for (int64_t p = 0; p < pixels; p++) {
        uint8_t* pixel = buffer + p * channels;
        const uint8_t* source = data->samples + p * components;
        if (channels == components + 1)
            std::memcpy(pixel, source, static_cast<size_t>(components));
        else
            convertCMYKtoRGB(pixel, source, 4);
        pixel[channels - 1] = alpha[p];
    }
    olkChainFree(arena);
    char path[PATH_MAX];
    FILE* file = nullptr;
    if (olkTempFileName(path, sizeof path) == 0)
        file = std::fopen(path, "wb");
    bool written = file && std::fwrite(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    // fclose flushes buffered bytes, so its result counts as part of the write.
    if (file)
        written = std::fclose(file) == 0 && written;
    IPStream* stream = written ? ipStreamCreate(page->doc, nullptr) : nullptr;
    IPFeed* feed = stream ? ipFileFeedCreate(path, 0, -1) : nullptr;
    auto* value = feed ? static_cast<IPObj*>(olkcalloc(sizeof(IPObj), "ipImagePrepareExportMask munged stream object"))
                       : nullptr;
    // Each step since the temporary name is skipped when the one before gave nothing, so a null
    // value covers failure at any of them.
    if (!value) {
        if (feed)
            ipFeedClose(feed);
        if (stream)
            ipStreamFree(stream);
        if (written || file)
            unlink(path);
        std::free(buffer);
        olkClearError();
        return 0;
    }
    ipStreamSetFeed(stream, feed);
    ipObjSetStream(stream, value);
    std::snprintf(out->path, sizeof out->path, "%s", path);
    out->channels = channels;
    out->stream = stream;
    out->streamValue = value;
    out->buffer = buffer;
    out->bufferSize = size;
    // The image's samples are noted here, not replaced; the release puts them back into the record
    // it is given.
    out->savedSamples = data->samples;
    out->savedByteCount = data->byteCount;
    return 1;
}

// Closes the feed before unlinking the file under it, then frees the buffers. With samples given,
// the saved pointer and count are put back into it; null leaves the image's record alone.
void ipImageReleaseExportMask(IPExportMask* mask, IPImageData* samples)
{
    if (!mask)
        return;
    if (mask->stream) {
        ipStreamCloseFeed(mask->stream);
        ipStreamFree(mask->stream);
    }
    if (mask->path[0])
        unlink(mask->path);
    std::free(mask->streamValue);
    std::free(mask->buffer);
    if (samples) {
        samples->samples = mask->savedSamples;
        samples->byteCount = mask->savedByteCount;
    }
    std::memset(mask, 0, sizeof *mask);
}
