// Image downsampling through the image library: which images need work, the
// work on each exported file, and the result put back into the image.
#include "runway2/olkdownsampleimg.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "global/image/olkimage.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilters.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipinsertimage.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "runway2/magick.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The limit is tested twice: on the image's own size when loadImageArrayWithDPI chooses entries,
// and on the opened file in resampleImageFile, since a crop in between can take it below 50. An
// image exactly 50 samples wide still qualifies.
const int kMinSamples = 50; // images narrower or lower are never resampled
const int kTempNameMax = 512;

// An Indexed space is as grey as its base, found by recursion, and counts as colour when the base
// is absent. An ICC space is judged by its number of components alone. Spaces not listed here,
// such as the device RGB and CMYK ones, come out as colour.
bool isGreySpace(const IPColour* c)
{
    switch (c->family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
    case IP_COLOUR_PATTERN:
    case IP_COLOUR_SHADING:
        return true;
    case IP_COLOUR_ICC:
        return c->count == 1;
    case IP_COLOUR_INDEXED:
        return c->base && isGreySpace(c->base);
    default:
        return false;
    }
}

// Null covers both an image without info and one whose info carries no sample data, so callers
// need a single test.
IPImageData* samplesOf(IPVis* image)
{
    IPImageInfo* info = ipImageGetInfo(image);
    return info ? info->data : nullptr;
}

// A target of 0 turns resampling off for the class; resampleImageFile can still crop, convert to
// grey and recode the image.
int targetOf(const OLKResampleSettings* s, int colourClass)
{
    return colourClass == OLK_RESAMPLE_COLOUR ? s->colourTarget
        : colourClass == OLK_RESAMPLE_GREY    ? s->greyTarget
                                              : s->monoTarget;
}

// Unlike a target of 0, a threshold of 0 switches nothing off: it lets images of the class through
// at whatever resolution they have.
int thresholdOf(const OLKResampleSettings* s, int colourClass)
{
    return colourClass == OLK_RESAMPLE_COLOUR ? s->colourThreshold
        : colourClass == OLK_RESAMPLE_GREY    ? s->greyThreshold
                                              : s->monoThreshold;
}

// The output of a class and format: the image format, its extension and the
// compression. JPEG 2000 is asked for as JPEG at the class's quality: a JPEG
// 2000 file could not be put back into the image here.
struct WandOutput {
    OLKMagickFormat format;
    const char* extension;
    OLKMagickCompression compression;
    int quality; // 0: the library's
};

// Format 0 follows the coding the image already has: lossy data go back as JPEG at a fixed quality
// of 75, other data to a lossless file. The settings' own quality applies to formats 1 and 3
// alone.
WandOutput setWandOutputFormat(const OLKResampleEntry* entry, const OLKResampleSettings* s, int coding)
{
    bool jpegCoded = coding == IPFEED_DCT || coding == OLK_JPX_FEED;
    switch (entry->colourClass) {
    case OLK_RESAMPLE_COLOUR:
        switch (s->colourFormat) {
        case 0:
            return jpegCoded ? WandOutput {OLK_MAGICK_JPEG, ".jpg", OLK_MAGICK_JPEG_CODING, 75}
                             : WandOutput {OLK_MAGICK_TIFF, ".tif", OLK_MAGICK_ZIP, 0};
        case 1:
        case 3:
            return {OLK_MAGICK_JPEG, ".jpg", OLK_MAGICK_JPEG_CODING, s->colourQuality};
        case 2:
            return {OLK_MAGICK_PNG, ".png", OLK_MAGICK_ZIP, 0};
        default:
            break;
        }
        break;
    case OLK_RESAMPLE_GREY:
        switch (s->greyFormat) {
        case 0:
            if (jpegCoded)
                return {OLK_MAGICK_JPEG, ".jpg", OLK_MAGICK_JPEG_CODING, 75};
            return {OLK_MAGICK_PNG, ".png", OLK_MAGICK_ZIP, 0};
        case 2:
            return {OLK_MAGICK_PNG, ".png", OLK_MAGICK_ZIP, 0};
        case 1:
        case 3:
            return {OLK_MAGICK_JPEG, ".jpg", OLK_MAGICK_JPEG_CODING, s->greyQuality};
        default:
            break;
        }
        break;
    default:
        switch (s->monoFormat) {
        case 0:
            // Group 4 data stay Group 4. A one-bit image with another coding, even one that was
            // never fax coded, gets the plain fax compression here.
            return {OLK_MAGICK_TIFF, ".tif", coding == IPFEED_FAX4 ? OLK_MAGICK_GROUP4 : OLK_MAGICK_FAX, 0};
        case 1:
            return {OLK_MAGICK_TIFF, ".tif", OLK_MAGICK_FAX, 0};
        case 2:
            return {OLK_MAGICK_TIFF, ".tif", OLK_MAGICK_GROUP4, 0};
        case 3:
            return {OLK_MAGICK_TIFF, ".tif", OLK_MAGICK_ZIP, 0};
        default:
            break;
        }
        break;
    }
    // Reached when a format number matches none of the cases above. The extension is empty, so the
    // result is written under the bare temporary name.
    return {OLK_MAGICK_JPEG, "", OLK_MAGICK_JPEG_CODING, 0};
}

// A wand that could not be opened: the library missing (26), or its text.
int openFailed(const std::string& why)
{
    // The pending error decides the outcome: when it already says the library is missing it is
    // passed on as it stands, otherwise the library's text is wrapped in a new downsampling error.
    if (olkGetError() == OLK_E_NOT_AVAILABLE)
        return OLK_E_NOT_AVAILABLE;
    return OLK_SET_ERROR(
        OLK_E_DOWNSAMPLE, "%s %s %lu %s\n", "olkdownsampleimg", "ThrowWandException", 1251UL, why.c_str());
}

int closeFailed(OLKMagickImage* wand)
{
    // The complaint is held by the wand, so it has to be fetched before the wand is closed.
    int rc = ThrowWandException(wand);
    olkMagickClose(wand);
    return rc;
}

// Whether the image's coded data fail to decode (a damaged stream), as
// opposed to an export that failed for want of memory or disc.
bool dataUnreadable(IPVis* image)
{
    IPStream* stream = static_cast<IPVisImage*>(image)->xobject;
    if (!stream)
        return false;
    // The trial decode must not disturb the error of the failed export: the caller returns that
    // export's code when this function answers false. Hence the state is saved here and put back
    // before returning.
    OLKErrorState state;
    olkErrorSave(&state);
    olkClearError();
    int64_t bytes = 0;
    uint8_t* data = ipStreamRewind(stream) ? nullptr : ipStreamReadAll(stream, nullptr, ipGetDecodeLimit(), &bytes);
    // The code is read before the stream's files are closed and the saved state restored, as
    // either could replace it.
    int code = olkGetError();
    ipStreamCloseFiles(stream);
    std::free(data);
    olkErrorRestore(&state);
    // Running out of memory or meeting the decode limit tells nothing about the data, so both
    // count as readable and the export's error stands.
    return !data && code != OLK_E_OUT_OF_MEMORY && code != OLK_E_LIMIT;
}

// A cropped image is a new image in the old one's place covering the visible
// quad (the old XObject stays for any other use of it).
int replaceCropped(OLKPage* page, IPVis* image, const std::string& path, OLKQuad* visible, OLKRect* bounds)
{
    IPInsertRequest request {};
    request.doc = page->ipPage->doc;
    request.page = page->pageIndex;
    request.replaced = image;
    request.path = path.c_str();
    // The quad is in page space, as cropWandToVisible leaves it. The file holds just the samples
    // inside that quad, so stretching it over the quad puts them back where they were.
    request.cropQuad = visible;
    request.resultBounds = bounds;
    request.fitMode = IP_FIT_STRETCH;
    request.keepTransform = 1;
    return ipPageInsertImageFile(&request);
}

// The page's objects read; 0 with *first NULL for a page without objects.
int pageObjects(OLKPage* page, IPVis** first)
{
    *first = nullptr;
    // A null page is an error, while a page without objects is not: the caller tells the two apart
    // by the return value, not by the null in *first.
    if (!page || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to resample");
    int status = 0;
    *first = ipPageGetFirstVisObj(page->ipPage, &status);
    return status;
}

int runEntries(OLKPage* page, IPVis** images, int imageCount, const OLKResampleSettings* settings, int* count,
    OLKRect* changed, OLKResampleStats* stats)
{
    int entryCount = 0, error = 0;
    OLKResampleEntry* entries
        = loadImageArrayWithDPI(page->ipPage, settings, images, imageCount, &entryCount, &error, stats);
    if (!entries) {
        // No entries and no error means that no image needed work. The progress still has to reach
        // its end, because resampleImageList, which would have advanced it, is not run.
        if (!error)
            olkProgressSetPosition(settings->progress, 100);
        return error;
    }
    int rc = resampleImageList(page, entries, entryCount, settings, count, changed, stats);
    std::free(entries);
    return rc;
}

} // namespace

// Tells how the image samples themselves are coded, as a feed kind, or 0 when there is no XObject
// dictionary or no filter. Inline images give 0 as well.
int imageDataCoding(IPVis* image)
{
    auto* img = ipVisIsImage(image) && !ipVisIsInlineImage(image) ? static_cast<IPVisImage*>(image) : nullptr;
    IPDict* dict = img && img->xobject ? ipStreamGetDict(img->xobject) : nullptr;
    if (!dict)
        return 0;
    // The dictionary tells even while no feed of the stream is open.
    IPObj* filter = ipDictGet(dict, "Filter", IPOBJ_NAME);
    IPDict* parms = nullptr;
    if (!filter) {
        IPObj* filters = ipDictGet(dict, "Filter", IPOBJ_ARRAY);
        int n = ipArrayGetCountOf(filters);
        // Filters are listed in decoding order, so the last one yields the samples: [ASCII85Decode
        // DCTDecode] is reported as DCT. The parameters are taken from the same position, and just
        // when both arrays have equal length, since otherwise the entries cannot be paired.
        filter = n > 0 ? ipObjGetArrayItem(filters, n - 1) : nullptr;
        IPObj* parmsArray = ipDictGet(dict, "DecodeParms", IPOBJ_ARRAY);
        IPObj* last = ipArrayGetCountOf(parmsArray) == n && n > 0 ? ipObjGetArrayItem(parmsArray, n - 1) : nullptr;
        parms = last && last->type == IPOBJ_DICT ? last->v.dict : nullptr;
    } else {
        IPObj* p = ipDictGet(dict, "DecodeParms", IPOBJ_DICT);
        parms = p ? p->v.dict : nullptr;
    }
    // A missing or differently typed entry is an ordinary answer here, so whatever the lookups
    // left pending is dropped. An error pending before the call goes too: do not call this while
    // one still has to be reported.
    olkClearError();
    const char* name = filter && filter->type == IPOBJ_NAME ? ipNameGetStr(filter->v.name) : "";
    if (!std::strcmp(name, "DCTDecode") || !std::strcmp(name, "DCT"))
        return IPFEED_DCT;
    if (!std::strcmp(name, "JPXDecode"))
        return OLK_JPX_FEED;
    if (!std::strcmp(name, "CCITTFaxDecode") || !std::strcmp(name, "CCF")) {
        IPObj* k = parms ? ipDictGet(parms, "K", IPOBJ_INT) : nullptr;
        olkClearError();
        // A negative K means Group 4; zero, a positive value or no K at all means one of the Group
        // 3 forms. So K -1 gives IPFEED_FAX4 and absent parameters give IPFEED_FAX.
        return k && k->v.i < 0 ? IPFEED_FAX4 : IPFEED_FAX;
    }
    return *name ? ipStreamGetFeedKind(img->xobject) : 0;
}

// Clearing first keeps an old "not available" error from being taken by openFailed for the reason
// of this failure. The wand stays open and remains the caller's to close.
int ThrowWandException(OLKMagickImage* wand)
{
    olkClearError();
    return openFailed(olkMagickTakeComplaint(wand));
}

// An image without sample data is classed as colour. One bit per component is not enough for mono:
// the space must be grey too, so a one-bit RGB image stays in the colour class.
int imageColourKind(IPVis* image)
{
    IPImageData* data = samplesOf(image);
    if (!data || !isGreySpace(&data->colourSpace))
        return OLK_RESAMPLE_COLOUR;
    return data->bitsPerComponent == 1 ? OLK_RESAMPLE_MONO : OLK_RESAMPLE_GREY;
}

// Chooses the images worth exporting and keeps their order. The result is the caller's to release
// with std::free. Null has two meanings, told apart by *error: 0 when nothing qualified, a code
// when the array could not be allocated.
OLKResampleEntry* loadImageArrayWithDPI(IPPage* page, const OLKResampleSettings* settings, IPVis** images,
    int count, int* entryCount, int* error, OLKResampleStats* stats)
{
    *entryCount = 0;
    *error = 0;
    if (!page || !settings || !images || count <= 0)
        return nullptr;
    std::vector<OLKResampleEntry> taken;
    for (int i = 0; i < count; i++) {
        IPVis* image = images[i];
        IPImageData* data = samplesOf(image);
        if (!data)
            continue;
        // A colour-key Mask names sample values, which resampling would
        // blur into others: such an image is left as a mask is.
        int ignoredAs = data->imageMask || data->colourKeyMask    ? 1
            : data->colourSpace.family == IP_COLOUR_INDEXED      ? 2
            : data->colourSpace.family == IP_COLOUR_DEVICE_CMYK && data->bitsPerComponent == 1 ? 3
                                                                                                : 0;
        // The tests run in order and the first match wins, so an indexed image with a colour key
        // is counted under masks and not under indexed.
        if (ignoredAs) {
            if (stats) {
                // resampleImageList adds damaged images to this same total without a count of
                // their own, so ignored can exceed the sum of the three reasons.
                stats->ignored++;
                (ignoredAs == 1 ? stats->masks : ignoredAs == 2 ? stats->indexed : stats->cmyk1)++;
            }
            continue;
        }
        float xdpi = 0, ydpi = 0;
        ipImageGetResolution(image, &xdpi, &ydpi, nullptr, nullptr);
        int colourClass = imageColourKind(image);
        int threshold = thresholdOf(settings, colourClass);
        IPImageInfo* info = ipImageGetInfo(image);
        // Either axis above the threshold is enough. The resolution is cut to a whole number
        // first, so with a threshold of 300 an image at 300.9 dpi is left alone and one at 301 is
        // taken.
        bool needs = (threshold == 0 || static_cast<int>(xdpi) > threshold || static_cast<int>(ydpi) > threshold)
            && info->width >= kMinSamples && info->height >= kMinSamples;
        // The mere presence of a clip path is enough here. Whether it really hides anything is
        // worked out later by cropWandToVisible; if it does not, the image is still rewritten,
        // uncropped.
        bool clipped = settings->cropToVisible && ipImageGetClipPath(image);
        // Cropping and the change to grey qualify an image by themselves, whatever its resolution
        // and size.
        if (!needs && !clipped && !(colourClass == OLK_RESAMPLE_COLOUR && settings->colourToGrey))
            continue;
        // The higher axis is kept for the comparison with the target: 600 by 150 dpi is recorded
        // as 600.
        taken.push_back({image, colourClass, xdpi > ydpi ? xdpi : ydpi});
    }
    if (taken.empty())
        return nullptr;
    auto* out = static_cast<OLKResampleEntry*>(
        olkcallocArray(taken.size(), sizeof(OLKResampleEntry), "loadImageArrayWithDPI"));
    if (!out) {
        *error = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    // Entries are copied as raw bytes into a block that std::free can release, so OLKResampleEntry
    // must stay a plain struct that owns nothing.
    std::memcpy(out, taken.data(), taken.size() * sizeof(OLKResampleEntry));
    *entryCount = static_cast<int>(taken.size());
    return out;
}

// Cuts the open file down to the part its clip path shows. *visible stays zero unless a crop was
// made, and then holds the kept part in page space; resampleImageList tells the two ways of
// replacing an image apart by it. A clip that allows no sensible crop returns 0, not an error.
int cropWandToVisible(OLKMagickImage* wand, IPVis* image, OLKQuad* visible)
{
    *visible = OLKQuad {};
    IPVis* clip = ipImageGetClipPath(image);
    if (!clip || !ipVisIsImage(image))
        return 0;
    // The matrix takes the unit square to the image's place on the page. Its inverse brings the
    // clip into that square, where positions are fractions of the image's width and height
    // whatever its rotation or scale.
    const IPMatrix& m = static_cast<IPVisImage*>(image)->info.matrix;
    IPMatrix inverse;
    if (calcInverseMatrix(&inverse, &m)) {
        olkClearError();
        return 0;
    }
    OLKQuad unit {};
    ipQuadTransform(&unit, &inverse, &clip->quad);
    OLKRect b {};
    // A clip that lies askew to the image is widened to its bounding box there, because a file can
    // be cut along rows and columns alone.
    ipQuadGetBBox(&b, &unit);
    b = rectNormalised(&b);
    const double w = static_cast<double>(olkMagickWidth(wand)), h = static_cast<double>(olkMagickHeight(wand));
    if (w < 1 || h < 1)
        return 0;
    // A margin of ten samples keeps the clip's edge clear of resampling.
    double left = b.left - 10 / w, right = b.right + 10 / w, bottom = b.bottom - 10 / h, top = b.top + 10 / h;
    // The clip misses the image altogether. The image is kept whole instead of being cropped to
    // nothing.
    if (right <= 0 || top <= 0 || left >= 1 || bottom >= 1)
        return 0;
    left = std::max(left, 0.0);
    bottom = std::max(bottom, 0.0);
    right = std::min(right, 1.0);
    top = std::min(top, 1.0);
    // After clamping nothing is left to cut, so the image's own data can be replaced in place.
    if (left == 0 && bottom == 0 && right == 1 && top == 1)
        return 0;
    // Rows count from the top in the file.
    const int64_t x = std::llround(left * w), width = std::llround((right - left) * w);
    const int64_t y = std::llround(h - top * h), height = std::llround((top - bottom) * h);
    if (width <= 1 || height <= 1)
        return 0;
    // Corners run bottom left, top left, top right, bottom right in the unit square. The image's
    // own matrix then carries them to the page, rotation and skew included.
    const OLKQuad kept {{static_cast<float>(left), static_cast<float>(bottom)},
        {static_cast<float>(left), static_cast<float>(top)}, {static_cast<float>(right), static_cast<float>(top)},
        {static_cast<float>(right), static_cast<float>(bottom)}};
    if (olkMagickCrop(wand, width, height, x, y))
        return ThrowWandException(wand);
    ipQuadTransform(visible, &m, &kept);
    return 0;
}

// Works on the exported file alone, the image itself being untouched: crop, resample, turn grey,
// write. Cropping comes first because it measures in the original samples, and resampling then has
// fewer to handle. On success *written names the new file, which the caller must keep or delete.
int resampleImageFile(const OLKResampleEntry* entry, const char* source, const std::string& destination,
    const OLKResampleSettings* settings, int* changed, std::string* written, OLKQuad* visible)
{
    *changed = 0;
    OLKQuad kept {};
    if (!visible)
        visible = &kept;
    *visible = OLKQuad {};
    std::string why;
    OLKMagickImage* wand = olkMagickOpen(source, OLK_MAGICK_TIFF, &why);
    if (!wand)
        return openFailed(why);
    if (settings->cropToVisible && cropWandToVisible(wand, entry->image, visible)) {
        olkMagickClose(wand);
        return olkGetError();
    }
    int target = targetOf(settings, entry->colourClass);
    // The target is compared separately from the threshold. With threshold 450 and target 300, a
    // 400 dpi image is not chosen for its resolution, but once chosen for its clip it is resampled
    // to 300. Images at or below the target are never enlarged.
    if (target != 0 && entry->resolution > static_cast<float>(target) && olkMagickWidth(wand) >= kMinSamples
        && olkMagickHeight(wand) >= kMinSamples && olkMagickResample(wand, target))
        return closeFailed(wand);
    if (entry->colourClass == OLK_RESAMPLE_COLOUR && settings->colourToGrey && olkMagickToGrey(wand))
        return closeFailed(wand);
    // The class was settled before any change to grey, so a colour image turned grey still follows
    // the colour format and quality.
    WandOutput output = setWandOutputFormat(entry, settings, imageDataCoding(entry->image));
    *written = destination + output.extension;
    if (olkMagickWrite(wand, written->c_str(), output.format, output.compression, output.quality))
        return closeFailed(wand);
    olkMagickClose(wand);
    *changed = 1;
    return 0;
}

// Exports, reworks and replaces the entries one by one. An error or cancel stops the run but
// undoes nothing: images already replaced stay so, and *done and *changed describe them. *changed
// is extended, not reset, so the caller must initialise it.
int resampleImageList(OLKPage* page, OLKResampleEntry* entries, int count, const OLKResampleSettings* settings,
    int* done, OLKRect* changed, OLKResampleStats* stats)
{
    *done = 0;
    if (!page || !page->ipPage || !entries || count <= 0)
        return 0;
    OLKProgress* progress = settings->progress;
    // Four entries advance the progress by 25 each, while selectionOnly uses the full 100 for an
    // entry.
    float step = settings->selectionOnly ? 100.0f : 100.0f / static_cast<float>(count);
    IPDoc* doc = page->ipPage->doc;
    // An XObject painted twice has its data replaced once, for every use.
    std::vector<IPStream*> replaced;
    for (int i = 0; i < count; i++) {
        IPStream* xobject = static_cast<IPVisImage*>(entries[i].image)->xobject;
        // A repeat is passed over before the progress step, so it neither moves the progress nor
        // counts in *done.
        if (std::find(replaced.begin(), replaced.end(), xobject) != replaced.end())
            continue;
        if (progress && (progress->cancelled || (progress->cancelTest && progress->cancelTest(progress->userData))))
            return OLK_SET_ERROR(OLK_E_CANCEL, "Cancel");
        olkProgressMessage(progress, 0, ipGStr("Resampling image %d from page %d"), i + 1, page->pageIndex + 1);
        if (olkProgressStep(progress, step))
            return OLK_SET_ERROR(OLK_E_CANCEL, "Cancel");
        char name[kTempNameMax];
        if (olkTempFileName(name, sizeof name - 4))
            return olkErrorOr(OLK_E_CREATE_FAILED);
        std::string tiff = std::string(name) + ".tif";
        if (int rc = olkImageExtract(page, entries[i].image, tiff.c_str(), 1, "", "", 1)) {
            olkUnlink(tiff.c_str());
            // Failing to export is fatal unless the image's own data are to blame; a full disc,
            // for instance, would hit the next image as well.
            if (!dataUnreadable(entries[i].image))
                return rc;
            // Damaged data are left as they are; the other images still go.
            olkClearError();
            if (stats)
                stats->ignored++;
            continue;
        }
        char result[kTempNameMax];
        int rc = olkTempFileName(result, sizeof result - 4);
        int wasChanged = 0;
        std::string written;
        OLKQuad visible {};
        if (!rc)
            rc = resampleImageFile(&entries[i], tiff.c_str(), result, settings, &wasChanged, &written, &visible);
        // The export is no longer needed whatever the outcome, so it is removed before the result
        // is looked at.
        olkUnlink(tiff.c_str());
        if (rc)
            return rc;
        if (!wasChanged)
            continue;
        // Replacing the data in place leaves the image's box as it was, so that box is the area to
        // repaint. For a cropped image replaceCropped passes this rectangle on to receive the new
        // bounds.
        OLKRect bounds = entries[i].image->bbox;
        const bool cropped = !quadIsZero(&visible);
        rc = cropped ? replaceCropped(page, entries[i].image, written, &visible, &bounds)
                     : ipImageReplaceXObjectData(page->ipPage, entries[i].image, written.c_str());
        // The stream reads its data from the file until the document goes.
        if (rc || ipDocAddTempFile(doc, written.c_str())) {
            olkUnlink(written.c_str());
            return rc ? rc : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        // After a crop the old XObject still holds its old data for its other uses, so these must
        // not be skipped and get their own turn.
        if (!cropped)
            replaced.push_back(xobject);
        if (changed)
            rectUnion(changed, changed, &bounds);
        (*done)++;
    }
    return 0;
}

int olkResampleImageArray(OLKPage* page, IPVis** images, int imageCount, const OLKResampleSettings* settings,
    int* count, OLKRect* changed, OLKResampleStats* stats)
{
    *count = 0;
    if (!images || imageCount <= 0)
        return 0;
    // The first object itself is not used: the call checks the page and has its objects read
    // before the images are examined.
    IPVis* first = nullptr;
    if (int rc = pageObjects(page, &first))
        return rc;
    int rc = runEntries(page, images, imageCount, settings, count, changed, stats);
    // Cancelling counts as success; *count tells how many images were finished before it.
    return rc == OLK_E_CANCEL ? 0 : rc;
}

int olkPageResampleImages(
    OLKPage* page, const OLKResampleSettings* settings, int* count, OLKRect* changed, OLKResampleStats* stats)
{
    *count = 0;
    IPVis* first = nullptr;
    if (int rc = pageObjects(page, &first))
        return rc;
    // An empty page ends here with the progress untouched, whereas a page that has objects but no
    // images moves it to 100 below.
    if (!first)
        return 0;
    int imageCount = 0;
    IPVis** images = ipPageGetImageArray(page->ipPage, &imageCount);
    int rc = 0;
    if (images)
        rc = runEntries(page, images, imageCount, settings, count, changed, stats);
    else
        olkProgressSetPosition(settings->progress, 100);
    // The array belongs to this function, the images in it to the page. A null array is fine for
    // std::free.
    std::free(images);
    if (rc == OLK_E_CANCEL) {
        // The user's own cancel is no failure, so its pending error is dropped along with the
        // code.
        olkClearError();
        return 0;
    }
    return rc;
}

// Rewrites the file as PNG under its old name, so afterwards the extension may not match the
// content. A file that already is PNG goes through the same steps.
int convertImageFileToPNG(const char* path)
{
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No image file to convert");
    // The library is told the file's format: it never guesses from a name.
    unsigned char head[4] = {0, 0, 0, 0};
    FILE* f = olkFopen(path, "rb");
    if (!f)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // A file shorter than four bytes is not a read error here: the count read guards the tests
    // below, and such a file ends as unsupported unless two bytes suffice to know it.
    size_t got = std::fread(head, 1, sizeof head, f);
    olkFclose(f);
    OLKMagickFormat format;
    if (got >= 2 && head[0] == 'B' && head[1] == 'M')
        format = OLK_MAGICK_BMP;
    else if (got >= 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        format = OLK_MAGICK_PNG;
    else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        format = OLK_MAGICK_JPEG;
    else if (got >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42) || (head[0] == 'M' && head[3] == 42)))
        format = OLK_MAGICK_TIFF;
    else
        return OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
    std::string why;
    OLKMagickImage* wand = olkMagickOpen(path, format, &why);
    if (!wand)
        return openFailed(why);
    char name[kTempNameMax];
    if (olkTempFileName(name, sizeof name - 4)) {
        olkMagickClose(wand);
        return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    std::string png = std::string(name) + ".png";
    if (olkMagickWrite(wand, png.c_str(), OLK_MAGICK_PNG, OLK_MAGICK_ZIP, 0))
        return closeFailed(wand);
    olkMagickClose(wand);
    // The original is removed only once the PNG is completely written, so a failed read or write
    // leaves it in place. It has to go before the rename, since renaming onto an existing file
    // fails on some platforms.
    olkUnlink(path);
    if (std::rename(png.c_str(), path) != 0) {
        olkUnlink(png.c_str());
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot rename '%s'", png.c_str());
    }
    return 0;
}
