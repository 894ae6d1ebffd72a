// Image files into image XObjects, placed on pages (ipinsertimage.h).
#include "ipinsertimage.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "global/image/tifftopdf.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipdoclists.h"
#include "ipdocmerge.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns image files into image XObjects and puts them on a page, as new objects or in place of old
// ones. ipImageFileOpen finds a reader for the file, ipImageCreateXObject builds the stream,
// dictionary, colour profile and soft mask from the reader's record, and placeInsertedImage passes
// the image object on to new, fitted or keep-transform placing. Some TIFFs go through a converted
// document instead. Deflated data stay in temporary files recorded with the document, which have
// to last as long as it does. The record is closed by ipImageFileClose once its data have been
// taken.
const double kInsertPi = 3.14159265358979323846;

// A new temporary file name recorded with the document, so that it goes
// when the document is freed whatever becomes of it.
int newTempFile(IPDoc* doc, char* path, size_t size)
{
    if (olkTempFileName(path, size))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    return ipDocAddTempFile(doc, path);
}

int putImageRef(IPDict* dict, const char* key, uint32_t ref)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

const char* deviceSpace(int components)
{
    // A count other than 1 or 4 falls to DeviceRGB, which suits records from ipImageFileOpen,
    // since it lets through 1, 3 and 4 components.
    return components == 1 ? "DeviceGray" : components == 4 ? "DeviceCMYK" : "DeviceRGB";
}

// The entries every inserted image dictionary holds.
int putImageEntries(IPDict* dict, int width, int height, int bits, int components)
{
    if (int rc = ipDictPutNameStr(dict, "Type", "XObject"))
        return rc;
    if (int rc = ipDictPutNameStr(dict, "Subtype", "Image"))
        return rc;
    if (int rc = ipDictPutIntStr(dict, "Width", width))
        return rc;
    if (int rc = ipDictPutIntStr(dict, "Height", height))
        return rc;
    if (int rc = ipDictPutIntStr(dict, "BitsPerComponent", bits))
        return rc;
    return ipDictPutNameStr(dict, "ColorSpace", deviceSpace(components));
}

// The image matrix of an object, with its quad and bounds.
void setImageMatrix(IPVis* vis, const IPMatrix& m)
{
    // PDF paints an image into the unit square, so the matrix alone gives its size and place. The
    // quad and bbox are derived from it; a change to info.matrix that bypasses this function
    // leaves them stale.
    auto* img = static_cast<IPVisImage*>(vis);
    img->info.matrix = m;
    OLKQuad unit {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    ipQuadTransform(&vis->quad, &m, &unit);
    ipQuadGetBBox(&vis->bbox, &vis->quad);
}

void translateMatrix(IPMatrix* m, float dx, float dy)
{
    // Moves the matrix alone. An object's quad and bbox follow when the result is passed to
    // setImageMatrix.
    m->e += dx;
    m->f += dy;
}

// Rows of a reader's samples written to a temporary file and deflated into
// a new stream object. A BMP or TIFF whose data end before its header's size
// is a file this program cannot take: 55 with the reader's message.
// With refill the data go into that stream, whose other entries stay.
IPStream* deflatedSamples(IPDoc* doc, OLKImageStream* record, const char* caller, IPStream* refill = nullptr)
{
    char temp[PATH_MAX];
    if (newTempFile(doc, temp, sizeof temp))
        return nullptr;
    if (olkImageWriteDataToFile(record, temp)) {
        if (record->format == OLK_IMAGE_BMP || record->format == OLK_IMAGE_TIFF) {
            const char* message = olkGetErrorMessage();
            // The message is copied before the error is cleared, because the pointer may refer to
            // the error state's own storage.
            std::string reason = message && *message ? message : "Image has an unsupported colour space";
            olkClearError();
            OLK_SET_ERROR_RAW(OLK_E_IMAGE_COLOUR_SPACE, "%s", reason.c_str());
        }
        return nullptr;
    }
    if (!refill)
        return _compressFile(doc, temp, caller);
    // The refilling overload gets the name buffer with its size and can put another file name in
    // it. The copy shows whether it did, since the first name is already recorded with the
    // document and a new one is not.
    const std::string raw = temp;
    IPStream* filled = _compressFile(doc, temp, sizeof temp, refill, caller);
    // The deflated data are read from this file until the document goes.
    if (filled && raw != temp && ipDocAddTempFile(doc, temp))
        return nullptr;
    return filled;
}

// The JPEG file whose bytes become the data: a file the reader made stands
// for the one given (and goes with the document). NULL with the error.
const char* jpegSource(IPDoc* doc, OLKImageStream* record, const char* path)
{
    if (!record->path[0] && !path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "ipInsertJPEGFileStream");
        return nullptr;
    }
    if (record->path[0] && ipDocAddTempFile(doc, record->path))
        return nullptr;
    // The pointer may lie inside the record, so the name has to be used before ipImageFileClose.
    return record->path[0] ? record->path : path;
}

// The file's bytes as the data of a DCTDecode stream object.
IPStream* jpegStream(IPDoc* doc, const char* path)
{
    // Failure is read from the error state here, not from the returned size.
    int64_t size = olkFileSize(path);
    if (olkGetError())
        return nullptr;
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
    if (!dict) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipInsertJPEGFileStream");
        return nullptr;
    }
    IPObj v;
    // The JPEG bytes are stored as they are under a DCTDecode filter, so the pixels are not
    // decoded and compressed a second time.
    if (ipDictPutNameStr(dict, "Filter", "DCTDecode")
        || ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(static_cast<int>(size), &v)))
        return nullptr;
    ipStreamSetDict(stream, dict);
    // The whole file is the data: it starts at offset 0, runs for size bytes and lies apart from
    // the document's own file.
    stream->length = size;
    stream->dataStart = 0;
    stream->separateData = 1;
    if (ipStreamBuildChain(doc, stream, path))
        return nullptr;
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref)) {
        // The feed was set up by ipStreamBuildChain, so it has to be closed when the document does
        // not take the object.
        ipStreamCloseFeed(stream);
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipInsertJPEGFileStream");
        return nullptr;
    }
    return stream;
}

bool isJpegCmyk(const OLKImageStream* record)
{
    return record->format == OLK_IMAGE_JPEG && record->components == 4;
}

// Decode [1 0 ...] for samples stored inverted: a CMYK JPEG's, or a grey
// TIFF's that keeps 0 as white.
int addInvertedDecode(IPDoc* doc, IPDict* dict, int components)
{
    IPArray* decode = ipArrayCreate(doc, 0);
    if (!decode)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    // Even positions get 1 and odd ones 0, a pair per component: 4 components give 1 0 1 0 1 0 1
    // 0, and 1 component gives 1 0.
    for (int i = 0; i < 2 * components; i++)
        if (int rc = ipArrayAppend(decode, ipObjSetReal(i % 2 ? 0.0f : 1.0f, &v)))
            return rc;
    return ipDictPut(dict, ipNameIntern("Decode"), ipObjSetArray(decode, &v));
}

// The object before which a replacement goes stays; the old image leaves the
// page. Forms around it are written anew from their objects.
void putInPlace(IPPage* page, IPVis* oldImage, IPVis* newImage)
{
    // The enclosing forms are marked and the new image inserted while the old one still has its
    // place in the list; removal comes after both. The old object itself is not freed here, and
    // callers go on to read its quad, opacity and masks.
    ipVisMarkEnclosingFormsModified(oldImage);
    ipPageInsertVisBefore(page, newImage, oldImage);
    ipPageRemoveVis(page, oldImage);
    ipImageVisFreeData(page->doc, oldImage);
    newImage->extGStates = oldImage->extGStates;
    newImage->extGStateTop = oldImage->extGStateTop;
}

void growUnion(OLKRect* bounds, const OLKRect& a, const OLKRect& b)
{
    if (!bounds)
        return;
    // Overwrites what bounds held with both boxes plus a margin of 4 on each side: an old box from
    // 0 to 100 and a new one from 50 to 150 give -4 to 154.
    OLKRect r = rectNormalised(&a);
    rectUniteNormalised(&r, &b);
    r.left -= 4;
    r.bottom -= 4;
    r.right += 4;
    r.top += 4;
    *bounds = r;
}

// A new image fitted into the area (scaled down uniformly when it does not
// fit, never up) and centred in it, then linked after the page's last object.
void placeNew(IPPage* page, IPVis* image, const IPInsertRequest* request)
{
    OLKRect area {};
    ipPageGetCropBox(page, &area);
    rectNormalise(&area);
    if (request->limitRect) {
        OLKRect limit = rectNormalised(request->limitRect);
        OLKRect both {};
        // A limit that does not meet the crop box is ignored, and the whole crop box is used.
        if (rectIntersection(&both, &area, &limit))
            area = both;
    }
    auto* img = static_cast<IPVisImage*>(image);
    IPMatrix m {static_cast<float>(img->info.width), 0, 0, static_cast<float>(img->info.height), 0, 0};
    setImageMatrix(image, m);
    double w = image->bbox.right - image->bbox.left, h = image->bbox.top - image->bbox.bottom;
    double aw = area.right - area.left, ah = area.top - area.bottom;
    // At one unit per pixel, a 1200 by 800 image in a 600 by 800 area has the ratios 0.5 and 1, so
    // it becomes 600 by 400. A 300 by 200 image skips this block and keeps its size.
    if ((w > aw || h > ah) && w > 0 && h > 0) {
        // The smaller ratio, so that both sides fit.
        double s = std::min(aw / w, ah / h);
        m.a = static_cast<float>(m.a * s);
        m.d = static_cast<float>(m.d * s);
        setImageMatrix(image, m);
        w *= s;
        h *= s;
    }
    // The box's offset from the matrix origin is taken out, so that the box is what gets centred.
    // The 600 by 400 image in an area starting at 0,0 gets e = 300 - 300 = 0 and f = 400 - 200 =
    // 200.
    m.e = static_cast<float>(area.left + aw / 2 - (w / 2 + (image->bbox.left - m.e)));
    m.f = static_cast<float>(area.bottom + ah / 2 - (h / 2 + (image->bbox.bottom - m.f)));
    setImageMatrix(image, m);
    if (request->resultBounds)
        *request->resultBounds = image->bbox;
    // On a page without objects the list head stands in for the last one.
    IPVis* last = ipPageGetLastVisObj(page);
    ipPageInsertVisAfter(page, last ? last : &page->head, image);
}

// The matrix of a replacement image on a rotated page: turned by the page's
// rotation about the image centre, then moved to start at the origin.
void turnForPage(IPPage* page, IPVis* image)
{
    auto* img = static_cast<IPVisImage*>(image);
    IPMatrix m {static_cast<float>(img->info.width), 0, 0, static_cast<float>(img->info.height), 0, 0};
    int code = ipPageGetRotation(page);
    if (code) {
        // With a code of 1, a 400 by 200 image turns about (200, 100) and covers 100 to 300 across
        // and -100 to 300 up. The translation by 100 left and 100 up then makes it 0 to 200 by 0
        // to 400.
        OLKPoint centre {img->info.width / 2.0f, img->info.height / 2.0f};
        IPMatrix turn;
        ipMatrixMakeRotation(&turn, code * 90 * kInsertPi / 180, &centre);
        ipMatrixMultiply(&m, &m, &turn);
    }
    setImageMatrix(image, m);
    translateMatrix(&m, -image->bbox.left, -image->bbox.bottom);
    setImageMatrix(image, m);
}

// The new image object of an inserted stream, placed as the request asks.
int placeInsertedImage(IPPage* page, IPVis* image, IPInsertRequest* request, bool turn)
{
    OLKRect bounds {};
    int rc = 0;
    // placeNew writes resultBounds itself. The two replacing branches fill the local bounds
    // instead, which reach the request only when the placing succeeded.
    if (!request->replaced) {
        placeNew(page, image, request);
    } else if (request->keepTransform) {
        auto* img = static_cast<IPVisImage*>(image);
        // ipImageReplaceKeepTransform measures the new image from its quad and bbox, so these have
        // to be set to the upright pixel size first.
        setImageMatrix(
            image, {static_cast<float>(img->info.width), 0, 0, static_cast<float>(img->info.height), 0, 0});
        rc = ipImageReplaceKeepTransform(page, request->replaced, image, &bounds, request);
    } else {
        if (turn)
            turnForPage(page, image);
        rc = ipImageFitToObject(page, request->replaced, image, &bounds, request);
    }
    if (rc)
        return rc;
    if (request->replaced && request->resultBounds)
        *request->resultBounds = bounds;
    if (request->result)
        *request->result = image;
    ipPageSetEdited(page);
    return 0;
}

IPPage* loadInsertPage(IPDoc* doc, int index)
{
    // Returns a page the caller must release. Content that fails to parse does not stop an
    // insertion: its error is cleared and the page returned. OLK_E_LIMIT is left in the error
    // state, though the page is returned then too.
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page)
        return nullptr;
    int status = 0;
    ipPageGetFirstVisObj(page, &status);
    if (status && status != OLK_E_LIMIT)
        olkClearError();
    return page;
}

// The first XObject image of a tree, depth first.
IPVis* firstImageInTree(IPVis* first)
{
    // An inline image is passed over, since it has no XObject stream that could be imported.
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_IMAGE)
            return v;
    return nullptr;
}

bool isPdfFile(const char* path)
{
    FILE* f = olkFopen(path, "rb");
    if (!f) {
        olkClearError();
        return false;
    }
    // One byte is held back from the read, so the zeroed buffer stays terminated for strstr. The
    // marker may stand anywhere in the first 1023 bytes, but a zero byte before it ends the
    // search. A file that cannot be opened counts as no PDF, which leaves the report to
    // ipImageFileOpen.
    char head[1024] = {};
    size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    return n >= 5 && std::strstr(head, "%PDF-") != nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening image files

OLKImageStream* ipImageFileOpen(IPDoc* doc, const char* path)
{
    if (!doc || !path) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "File Does Not Exist");
        return nullptr;
    }
    auto reopen = [&]() -> FILE* {
        FILE* f = olkFopen(path, "rb");
        if (!f) {
            olkClearError();
            OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "File Does Not Exist");
        }
        return f;
    };
    // A reader's refusal of a kind of file it knows ends the search.
    auto refused = [] { return olkGetError() == OLK_E_IMAGE_COLOUR_SPACE; };
    OLKImageStream* record = nullptr;
    FILE* f = reopen();
    if (!f)
        return nullptr;
    // JPEG, PNG, TIFF and BMP readers are tried in that order, each with the error of the one
    // before cleared. The JPEG handle is closed here in either case; the PNG and BMP handles are
    // closed here only if the reader gave no record.
    record = olkJPEGFileDecompress(f);
    std::fclose(f);
    if (!record && !refused()) {
        olkClearError();
        if (!(f = reopen()))
            return nullptr;
        record = olkPNGFileDecompress(f, nullptr);
        if (!record)
            std::fclose(f);
    }
    if (!record && !refused()) {
        olkClearError();
        char* converted = nullptr;
        record = olkTIFFFileDecompress(path, &converted);
        // The reader can hand back the name of a file it made, even without a record. The name is
        // recorded with the document and the string freed here; if recording fails, the record
        // cannot be kept either.
        if (converted) {
            int rc = ipDocAddTempFile(doc, converted);
            std::free(converted);
            if (rc) {
                ipImageFileClose(record);
                return nullptr;
            }
        }
    }
    if (!record && !refused()) {
        olkClearError();
        if (!(f = reopen()))
            return nullptr;
        record = olkBMPFileDecompress(f, path);
        if (!record)
            std::fclose(f);
    }
    if (!record) {
        if (!refused()) {
            olkClearError();
            OLK_SET_ERROR_RAW(
                OLK_E_UNEXPECTED_FORMAT, "The file: \"%s\" is not a valid/supported format", path);
        }
        return nullptr;
    }
    olkClearError();
    if (record->components != 1 && record->components != 3 && record->components != 4) {
        ipImageFileClose(record);
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return nullptr;
    }
    // Every sample (at least a byte each, an alpha byte more) counted in 64
    // bits before anything is decoded.
    int64_t perPixel = static_cast<int64_t>(record->components) * std::max(1, record->bits / 8) + 1;
    int64_t bytes = static_cast<int64_t>(record->width) * record->height * perPixel;
    if (record->width <= 0 || record->height <= 0 || bytes > ipGetDecodeLimit()) {
        ipImageFileClose(record);
        OLK_SET_ERROR(OLK_E_LIMIT, "Image of %d x %d is too large", record->width, record->height);
        return nullptr;
    }
    return record;
}

void ipImageFileClose(OLKImageStream* record)
{
    if (!record)
        return;
    // Each reader has its own way to free a record, so the format decides. Null is accepted, which
    // lets callers close without asking whether the file opened.
    switch (record->format) {
    case OLK_IMAGE_JPEG: olkJPEGStreamFree(record); break;
    case OLK_IMAGE_PNG: olkPNGStreamFree(record, 1); break;
    case OLK_IMAGE_TIFF: olkTIFFStreamFree(record); break;
    case OLK_IMAGE_BMP: olkBMPStreamFree(record); break;
    default: olkImageStreamClose(record); break;
    }
}

// ---------------------------------------------------------------------------
// The XObject

int ipInsertJPEGFileStream(IPDoc* doc, OLKImageStream* record, const char* path, IPStream** stream)
{
    *stream = nullptr;
    const char* source = jpegSource(doc, record, path);
    if (!source)
        return olkErrorOr(OLK_E_BAD_FILENAME);
    *stream = jpegStream(doc, source);
    return *stream ? 0 : olkErrorOr(OLK_E_READ_FAILED);
}

int ipInsertPNGFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream)
{
    *stream = deflatedSamples(doc, record, "ipInsertPNGFileStream");
    return *stream ? 0 : olkErrorOr(OLK_E_WRITE_FAILED);
}

int ipInsertTIFFAlphaFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream)
{
    *stream = deflatedSamples(doc, record, "ipInsertTIFFAlphaFileStream");
    return *stream ? 0 : olkErrorOr(OLK_E_WRITE_FAILED);
}

int ipInsertBMPFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream)
{
    *stream = deflatedSamples(doc, record, "ipInsertBMPFileStream");
    return *stream ? 0 : olkErrorOr(OLK_E_WRITE_FAILED);
}

// Makes the stream by format, then completes its dictionary. Returns null on failure with dictOut
// left null, so the dictionary is handed out only when complete. path matters just for a JPEG
// whose record names no file of its own.
IPStream* ipImageCreateXObject(IPPage* page, OLKImageStream* record, const char* path, IPDict** dictOut)
{
    if (dictOut)
        *dictOut = nullptr;
    if (!page || !record) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
        return nullptr;
    }
    IPDoc* doc = page->doc;
    IPStream* stream = nullptr;
    int rc = 0;
    switch (record->format) {
    case OLK_IMAGE_JPEG: rc = ipInsertJPEGFileStream(doc, record, path, &stream); break;
    case OLK_IMAGE_PNG: rc = ipInsertPNGFileStream(doc, record, &stream); break;
    case OLK_IMAGE_TIFF: rc = ipInsertTIFFAlphaFileStream(doc, record, &stream); break;
    case OLK_IMAGE_BMP: rc = ipInsertBMPFileStream(doc, record, &stream); break;
    default: OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data"); return nullptr;
    }
    if (rc || !stream)
        return nullptr;
    IPDict* dict = ipStreamGetDict(stream);
    if (putImageEntries(dict, record->width, record->height, record->bits, record->components))
        return nullptr;
    if (isJpegCmyk(record) && addInvertedDecode(doc, dict, 4))
        return nullptr;
    // This follows putImageEntries because the profile's colour space has to take the place of the
    // device space written there.
    if (record->format == OLK_IMAGE_TIFF && addIccProfieToStreamDict(doc, stream, record))
        return nullptr;
    if (record->alpha && ipImageAddSoftmask(doc, record, stream))
        return nullptr;
    if (dictOut)
        *dictOut = dict;
    return stream;
}

// Gives the image an ICCBased colour space from the TIFF's embedded profile. No profile, or an
// empty one, is a success that leaves the device colour space in force. N and Alternate both come
// from the record's component count, so they agree with each other and with the samples.
int addIccProfieToStreamDict(IPDoc* doc, IPStream* stream, OLKImageStream* record)
{
    uint32_t length = 0;
    const uint8_t* profile = olkTIFFGetICCProfile(record, &length);
    if (!profile || length == 0)
        return 0;
    char temp[PATH_MAX];
    if (olkTempFileName(temp, sizeof temp))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    FILE* out = olkFopen(temp, "wb");
    if (!out)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    bool written = std::fwrite(profile, 1, length, out) == length;
    written = std::fclose(out) == 0 && written;
    // The name is recorded before the write result is looked at, so a partly written file also
    // goes with the document.
    if (int rc = ipDocAddTempFile(doc, temp))
        return rc;
    if (!written)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", temp);
    IPStream* icc = _compressFile(doc, temp, "addIccProfieToStreamDict");
    if (!icc)
        return olkErrorOr(OLK_E_WRITE_FAILED);
    IPDict* iccDict = ipStreamGetDict(icc);
    if (int rc = ipDictPutIntStr(iccDict, "N", record->components))
        return rc;
    if (int rc = ipDictPutNameStr(iccDict, "Alternate", deviceSpace(record->components)))
        return rc;
    IPArray* space = ipArrayCreate(doc, 0);
    if (!space)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (int rc = ipArrayAppend(space, ipObjSetName("ICCBased", &v)))
        return rc;
    if (int rc = ipArrayAppend(space, ipObjSetRef(ipStreamGetObjRef(icc), &v)))
        return rc;
    uint32_t ref = 0;
    // The [/ICCBased ref] array becomes an object of its own, and the image's ColorSpace refers to
    // it by number.
    if (!ipDocAddObj(doc, ipObjSetArray(space, &v), &ref))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return putImageRef(ipStreamGetDict(stream), "ColorSpace", ref);
}

// Writes the record's alpha plane as a gray image of the same size and names it as the image's
// SMask. A missing alpha plane or argument counts as nothing to do and returns 0.
int ipImageAddSoftmask(IPDoc* doc, OLKImageStream* record, IPStream* image)
{
    if (!doc || !record || !record->alpha || !image)
        return 0;
    char temp[PATH_MAX];
    if (newTempFile(doc, temp, sizeof temp))
        return olkGetError();
    FILE* out = olkFopen(temp, "wb");
    if (!out)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    // The plane holds one byte per pixel without row padding, matching the 8 bits and 1 component
    // declared below: 300 by 200 pixels make 60000 bytes.
    size_t bytes = static_cast<size_t>(record->width) * static_cast<size_t>(record->height);
    bool written = std::fwrite(record->alpha, 1, bytes, out) == bytes;
    written = std::fclose(out) == 0 && written;
    if (!written)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", temp);
    IPStream* mask = _compressFile(doc, temp, "ipImageAddSoftmask");
    if (!mask)
        return olkErrorOr(OLK_E_WRITE_FAILED);
    if (int rc = putImageEntries(ipStreamGetDict(mask), record->width, record->height, 8, 1))
        return rc;
    return putImageRef(ipStreamGetDict(image), "SMask", ipStreamGetObjRef(mask));
}

// ---------------------------------------------------------------------------
// Placing

IPVis* ipImageGetClipPath(IPVis* image)
{
    IPVis* parent = image ? ipVisGetParent(image) : nullptr;
    // The first child of a clip group is its clip. When the image itself comes first there is no
    // separate clip object, and null is returned.
    IPVis* clip = ipVisIsClipGroup(parent) ? ipGroupGetFirstChild(parent) : nullptr;
    return clip != image ? clip : nullptr;
}

int ipImageFitToObject(
    IPPage* page, IPVis* oldImage, IPVis* newImage, OLKRect* bounds, const IPInsertRequest* request)
{
    if (!page || !oldImage || !newImage || !request)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipImageFitToObject");
    OLKRect oldBox = oldImage->bbox;
    OLKRect target = rectNormalised(&oldBox);
    if (!request->ignoreClip) {
        // A clip of the old image that lies within its box is what shows.
        IPVis* clip = ipImageGetClipPath(oldImage);
        if (clip) {
            OLKRect c = rectNormalised(&clip->bbox);
            const float slack = 0.1f;
            // A clip reaching more than 0.1 outside the image's box on any side is not used, and
            // the full box stays the target.
            if (c.left >= target.left - slack && c.bottom >= target.bottom - slack
                && c.right <= target.right + slack && c.top <= target.top + slack)
                target = c;
        }
    }
    putInPlace(page, oldImage, newImage);
    auto* img = static_cast<IPVisImage*>(newImage);
    IPMatrix m = img->info.matrix;
    // The new image is first moved to start at the origin, so that the scale in place works from
    // its corner and e and f become its final lower left position.
    translateMatrix(&m, -newImage->bbox.left, -newImage->bbox.bottom);
    setImageMatrix(newImage, m);
    OLKRect n = rectNormalised(&newImage->bbox);
    double tw = target.right - target.left, th = target.top - target.bottom;
    double nw = n.right - n.left, nh = n.top - n.bottom;
    double sx = nw > 0 ? tw / nw : 1, sy = nh > 0 ? th / nh : 1;
    switch (request->fitMode) {
    // Fit takes the smaller scale and fill the larger. For a 200 by 100 target and a 400 by 400
    // image, sx is 0.5 and sy 0.25, and sx * nh is 200, more than 100: fit takes 0.25 for 100 by
    // 100, fill takes 0.5 for 200 by 200. Stretch keeps both scales, and other modes keep the
    // image's size.
    case IP_FIT_FIT: sx = sy = th < sx * nh ? sy : sx; break;
    case IP_FIT_FILL: sx = sy = th > sx * nh ? sy : sx; break;
    case IP_FIT_STRETCH: break;
    default: sx = sy = 1; break;
    }
    double e, f;
    // If the height matches in whole units, the spare width is shared out by the horizontal
    // setting; otherwise the image starts at the left edge and the vertical setting applies.
    // Centred in the 200 by 100 target, the fitted 100 by 100 image starts 50 in from the left,
    // and the filling 200 by 200 one starts 50 below the bottom.
    if (static_cast<int>(sy * nh) == static_cast<int>(th)) {
        f = target.bottom;
        e = request->horizontal == 'L'   ? target.left
            : request->horizontal == 'R' ? target.left + tw - sx * nw
                                         : target.left + tw / 2 - sx * nw / 2;
    } else {
        e = target.left;
        f = request->vertical == 'B'   ? target.bottom
            : request->vertical == 'T' ? target.bottom + th - sy * nh
                                       : target.bottom + th / 2 - sy * nh / 2;
    }
    IPMatrix place {
        static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(e), static_cast<float>(f)};
    ipMatrixMultiply(&m, &m, &place);
    setImageMatrix(newImage, m);
    growUnion(bounds, newImage->bbox, oldBox);
    return 0;
}

// Puts the new image on the old one's quad with its turn and size, stretching width and height
// separately, so the new file's proportions are not kept. Opacity and a mask or colour key are
// carried over as well. The new image must arrive with its matrix, quad and bbox set.
int ipImageReplaceKeepTransform(
    IPPage* page, IPVis* oldImage, IPVis* newImage, OLKRect* bounds, const IPInsertRequest* request)
{
    if (!page || !oldImage || !newImage || !request)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipImageReplaceKeepTransform");
    OLKRect oldBox = oldImage->bbox;
    putInPlace(page, oldImage, newImage);
    newImage->opacity = oldImage->opacity;
    newImage->opacitySet = oldImage->opacitySet;
    OLKQuad q = !request->ignoreClip && request->cropQuad ? *request->cropQuad : oldImage->quad;
    auto* img = static_cast<IPVisImage*>(newImage);
    IPMatrix m = img->info.matrix;
    OLKPoint centre {};
    quadGetCentre(&centre, &newImage->quad);
    // Centring the image on the origin lets the scale and the turn below work about its middle.
    translateMatrix(&m, -centre.x, -centre.y);
    setImageMatrix(newImage, m);
    double angle = quadGetAngle(&q);
    // A quad with a level base whose left corners lie to the right of its right ones, such as ll
    // at x 100 and lr at x 0, is treated as not turned, so the new image stands upright on it.
    if (angle == 180 && std::fabs(q.lr.y - q.ll.y) < 0.0005 && q.ul.x > q.ur.x && q.ll.x > q.lr.x)
        angle = 0;
    OLKPoint qCentre {};
    quadGetCentre(&qCentre, &q);
    OLKQuad level = q;
    // Turning the quad back level recovers its true sides. A 100 by 50 quad turned by 45 degrees
    // has a bounding box about 106 square, while the levelled one measures 100 by 50.
    if (angle != 0)
        ipQuadRotateAbout(&level, -angle, qCentre.x, qCentre.y);
    OLKRect b {};
    ipQuadGetBBox(&b, &level);
    b = rectNormalised(&b);
    OLKRect n = rectNormalised(&newImage->bbox);
    double nw = n.right - n.left, nh = n.top - n.bottom;
    IPMatrix scale {static_cast<float>(nw > 0 ? (b.right - b.left) / nw : 1), 0, 0,
        static_cast<float>(nh > 0 ? (b.top - b.bottom) / nh : 1), 0, 0};
    // The order matters: scale along the image's own axes, then turn, then move to the quad's
    // centre. Scaling after the turn would skew the image.
    ipMatrixMultiply(&m, &m, &scale);
    if (angle != 0) {
        IPMatrix turn;
        OLKPoint origin {0, 0};
        ipMatrixMakeRotation(&turn, angle * kInsertPi / 180, &origin);
        ipMatrixMultiply(&m, &m, &turn);
    }
    translateMatrix(&m, qCentre.x, qCentre.y);
    setImageMatrix(newImage, m);
    growUnion(bounds, newImage->bbox, oldBox);
    // The old image's masks go with the new pixels.
    IPDict* dict = ipImageGetDict(newImage);
    IPObj* mask = ipImageGetMask(oldImage, 1);
    const char* key = "Mask";
    // A stream under Mask is preferred and SMask is the second choice. A colour key is no stream,
    // so it also leads to the SMask lookup and is dealt with further down.
    if (!mask || mask->type != IPOBJ_STREAM) {
        olkClearError();
        mask = ipImageGetSMask(oldImage);
        key = "SMask";
    }
    // The new dictionary refers to the old mask object and does not copy it, which is why the mask
    // needs an object number. Returning here means a colour key is not considered as well.
    if (dict && mask && mask->type == IPOBJ_STREAM && ipStreamGetObjRef(mask->v.stream))
        return putImageRef(dict, key, ipStreamGetObjRef(mask->v.stream));
    olkClearError();
    // A colour key names sample values: it means the same only for samples
    // of the same components and depth.
    IPImageData* oldData = static_cast<IPVisImage*>(oldImage)->info.data;
    IPImageData* newData = img->info.data;
    if (dict && oldData && oldData->colourKeyMask && newData && !newData->imageMask
        && newData->bitsPerComponent == oldData->bitsPerComponent
        && newData->colourSpace.count == oldData->colourSpace.count) {
        IPObj key, copy;
        // The key array is copied deep, so that the old and new dictionaries do not share one
        // array.
        if (!ipObjCopyDeep(page->doc, ipObjSetArray(oldData->colourKeyMask, &key), &copy))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return ipDictPut(dict, ipNameIntern("Mask"), &copy);
    }
    return 0;
}

int ipImageInsert(IPInsertRequest* request, OLKImageStream* record)
{
    if (!request || !record || !request->doc)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipImageInsert");
    // A TIFF without alpha stays on the direct path only at 8 bits with photometric 1, 2 or 5. A
    // 1-bit or 16-bit TIFF, or an 8-bit one with photometric 0, goes through the converted
    // document, which is read from request->path and not from the record.
    if (record->format == OLK_IMAGE_TIFF && !record->hasAlpha
        && !(record->bits == 8
            && (record->photometric == 1 || record->photometric == 2 || record->photometric == 5)))
        return ipImageInsertTiff(request);
    IPPage* page = loadInsertPage(request->doc, request->page);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    IPStream* stream = ipImageCreateXObject(page, record, request->path, nullptr);
    IPVis* image = stream ? ipImageCreateFromXObject(page, stream) : nullptr;
    int rc = image ? placeInsertedImage(page, image, request, true) : olkErrorOr(OLK_E_INVALID_IMAGE);
    ipPageRelease(page);
    return rc;
}

// Converts the TIFF to a temporary PDF, takes the first XObject image from its first page and
// imports that stream into the target document. Only the image is taken; its place on the
// converted page is not used, and the page's rotation is not applied when it replaces an image by
// fitting.
int ipImageInsertTiff(IPInsertRequest* request)
{
    IPDoc* doc = request->doc;
    char temp[PATH_MAX];
    if (newTempFile(doc, temp, sizeof temp))
        return olkGetError();
    if (tiffToPDF(request->path, temp)) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Unable to convert tiff to pdf");
    }
    IPDoc* converted = ipDocCreate(temp);
    if (!converted)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    IPPage* source = loadInsertPage(converted, 0);
    IPVis* found = source ? firstImageInTree(ipPageGetFirstVis(source)) : nullptr;
    IPStream* xobject = found ? static_cast<IPVisImage*>(found)->xobject : nullptr;
    // A ref of 0 stands for failure at any step so far. It is reported further down, after the
    // converted document has found an owner.
    uint32_t ref = xobject ? ipDocImportRef(doc, converted, ipStreamGetObjRef(xobject)) : 0;
    IPObj* imported = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (source)
        ipPageRelease(source);
    // The imported stream reads its data from the converted file.
    if (ipDocAddSourceDoc(doc, converted)) {
        // Once the target document has taken the converted one it owns it, so this is the one exit
        // that frees it here.
        ipDocFree(converted);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!imported || imported->type != IPOBJ_STREAM) {
        olkClearError();
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "ipImageInsertTiff");
    }
    IPPage* page = loadInsertPage(doc, request->page);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    IPVis* image = ipImageCreateFromXObject(page, imported->v.stream);
    int rc = image ? placeInsertedImage(page, image, request, false) : olkErrorOr(OLK_E_INVALID_IMAGE);
    ipPageRelease(page);
    return rc;
}

// ---------------------------------------------------------------------------
// Requests

int ipPageInsertImageFile(IPInsertRequest* request)
{
    if (!request || !request->doc || !request->path)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageInsertImageFile");
    IPDoc* doc = request->doc;
    // The page is loaded here as well as in ipImageInsert and released last, because the new image
    // is still clipped, recorded for undo and selected after that call has released its own hold.
    IPPage* page = loadInsertPage(doc, request->page);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    OLKImageStream* record = ipImageFileOpen(doc, request->path);
    IPVis* image = nullptr;
    IPVis** wanted = request->result;
    // The request's result is pointed at a local, so that the image is known here even if the
    // caller did not ask for it. The caller's pointer goes back right after the call and is filled
    // only when all steps succeed.
    request->result = &image;
    OLKRect oldBox = request->replaced ? request->replaced->bbox : OLKRect {};
    int rc = record ? ipImageInsert(request, record) : olkErrorOr(OLK_E_DOES_NOT_EXIST);
    request->result = wanted;
    ipImageFileClose(record);
    IPVis* placed = image;
    if (!rc && image && request->replaced && !request->noClip && !request->keepTransform
        && request->fitMode == IP_FIT_FILL) {
        // A filling image does not spill over the old image's area.
        OLKRect clip = request->clipRect ? *request->clipRect : oldBox;
        IPVis* before = image->prev;
        // A group stands directly before its first child in the list, so prev may be the enclosing
        // group instead of a sibling. ipVisListClipToRect is told which of the two it has.
        bool firstChild = before && before->kind == IP_VIS_GROUP && ipGroupGetFirstChild(before) == image;
        IPVis* group = ipVisListClipToRect(page, before, image->next, &clip, firstChild);
        if (!group)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        else
            placed = group;
    }
    IPSelect* sel = ipDocGetSelection(doc);
    if (!rc && image && sel) {
        // Undo is given the clip group when one was made, because that is what now stands on the
        // page; the caller and the selection get the image itself.
        if (!request->noUndo)
            rc = ipSelectUndoSaveInsertImage(sel, page, placed, request->replaced);
        // If the old image was selected, the selection moves to the new one, so that it does not
        // go on naming an object that has left the page.
        if (request->replaced && ipSelectIsEntry(sel, request->replaced)) {
            int removed = 0;
            ipSelectToggle(sel, request->replaced, page, &removed, 1);
            ipSelectAdd(sel, page, image);
            olkClearError();
        }
    }
    if (!rc && wanted)
        *wanted = image;
    ipPageRelease(page);
    return rc;
}

// Turns away PDF files with the unsupported-format error before an image reader sees them, and
// passes other files on to ipPageInsertImageFile.
int ipPageInsertFile(IPInsertRequest* request)
{
    if (!request || !request->path)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageInsertFile");
    if (isPdfFile(request->path))
        return OLK_SET_ERROR_RAW(
            OLK_E_UNEXPECTED_FORMAT, "The file: \"%s\" is not a valid/supported format", request->path);
    return ipPageInsertImageFile(request);
}

// Swaps in a file of nearly the same proportions at the old image's exact position. It leaves undo
// and the selection to the caller, unlike ipPageInsertImageFile.
int ipImageReplaceFromFile(IPPage* page, const char* path, IPVis* oldImage, IPVis** result)
{
    if (!page || !path || !ipVisIsImage(oldImage))
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipImageReplaceFromFile");
    OLKImageStream* record = ipImageFileOpen(page->doc, path);
    if (!record)
        return olkErrorOr(OLK_E_DOES_NOT_EXIST);
    auto ratio = [](double w, double h) { return h != 0 ? w / h : w; };
    auto* old = static_cast<IPVisImage*>(oldImage);
    int rc = 0;
    // The ratios are compared by plain difference. Against an old image of 1000 by 500, ratio 2.0,
    // a file of 1020 by 500 has 2.04 and is accepted, while 1030 by 500 has 2.06 and is refused.
    if (std::fabs(ratio(record->width, record->height) - ratio(old->info.width, old->info.height)) >= 0.05) {
        rc = OLK_SET_ERROR_RAW(OLK_E_MISMATCH, "Image dimensions are not the same");
    } else {
        IPStream* stream = ipImageCreateXObject(page, record, path, nullptr);
        IPVis* image = stream ? ipImageCreateFromXObject(page, stream) : nullptr;
        if (!image) {
            rc = olkErrorOr(OLK_E_INVALID_IMAGE);
        } else {
            // The new pixels appear exactly where the old ones were.
            IPMatrix m = old->info.matrix;
            putInPlace(page, oldImage, image);
            setImageMatrix(image, m);
            // The old quad and bbox replace those just derived from the matrix, so the new image
            // keeps the very values the old one had.
            image->quad = oldImage->quad;
            image->bbox = oldImage->bbox;
            image->opacity = oldImage->opacity;
            image->opacitySet = oldImage->opacitySet;
            ipPageSetEdited(page);
            if (result)
                *result = image;
        }
    }
    ipImageFileClose(record);
    return rc;
}

// Refills the image's existing stream object instead of making a new one, so other places that
// refer to the same XObject show the new pixels too. Inline images have no such object and are
// refused.
int ipImageReplaceXObjectData(IPPage* page, IPVis* image, const char* path)
{
    auto* img = ipVisIsImage(image) && !ipVisIsInlineImage(image) ? static_cast<IPVisImage*>(image) : nullptr;
    IPStream* stream = img ? img->xobject : nullptr;
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    if (!page || !path || !dict)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Only image XObjects can be given new data");
    IPDoc* doc = page->doc;
    OLKImageStream* record = ipImageFileOpen(doc, path);
    if (!record)
        return olkErrorOr(OLK_E_DOES_NOT_EXIST);
    // These values are copied out because the record is closed before the dictionary is written.
    const int width = record->width, height = record->height, components = record->components;
    const bool jpeg = record->format == OLK_IMAGE_JPEG;
    const int bits = jpeg ? 8 : record->bits;
    const bool inverted = isJpegCmyk(record)
        || (record->format == OLK_IMAGE_TIFF && components == 1 && record->photometric == 0);
    // The dictionary keeps its soft mask: an alpha plane has no place to go.
    int rc = 0;
    // The refusal comes before the held samples are freed or the stream is refilled, so the image
    // stays as it was.
    if (record->alpha)
        rc = OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
    // The image's own colour space stays when it has as many components
    // and is no Indexed space (an ICC profile stays), else the device space.
    IPImageData* data = img->info.data;
    // An RGB file put into an image with a 3-component ICC space keeps that space; a gray file
    // there changes it to DeviceGray.
    const bool keepSpace = data && data->colourSpace.family != IP_COLOUR_INDEXED
        && data->colourSpace.count == components && ipDictFindEntryStr(dict, "ColorSpace");
    // The samples held for the old data describe them no more.
    if (!rc)
        ipImageVisFreeData(doc, image);
    IPStream* filled = nullptr;
    if (!rc && jpeg) {
        // The source name may point into the record, so the stream is filled before the record is
        // closed. An empty file gives no stream and ends as a write failure.
        const char* source = jpegSource(doc, record, path);
        int64_t size = source ? olkFileSize(source) : 0;
        filled = size > 0 ? ipStreamFromFileStretch(stream, doc, source, 0, size, "DCTDecode") : nullptr;
    } else if (!rc) {
        filled = deflatedSamples(doc, record, "ipImageReplaceXObjectData", stream);
    }
    ipImageFileClose(record);
    if (!rc && !filled)
        rc = olkErrorOr(OLK_E_WRITE_FAILED);
    if (rc)
        return rc;
    // The old Decode described the old samples, so it goes in every case. Inverted data then get a
    // new one below.
    ipDictDelete(dict, ipNameIntern("Decode"));
    if (ipDictPutIntStr(dict, "Width", width) || ipDictPutIntStr(dict, "Height", height)
        || ipDictPutIntStr(dict, "BitsPerComponent", bits)
        || (!keepSpace && ipDictPutNameStr(dict, "ColorSpace", deviceSpace(components)))
        || (inverted && addInvertedDecode(doc, dict, components)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    img->info.width = width;
    img->info.height = height;
    // The held and full sizes belonged to the samples freed above and are reset along with them.
    img->info.heldWidth = img->info.heldHeight = 0;
    img->info.fullWidth = img->info.fullHeight = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Documents from images, profiles back

int ipImageFileToPDF(const char* imagePath, const char* templatePath, const char* outputPath)
{
    if (!imagePath || !outputPath)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipImageFileToPDF");
    IPDoc* doc = templatePath ? ipDocCreate(templatePath) : ipDocCreateEmpty();
    if (!doc)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // The blank page is added only when the document has none, so a template's first page keeps
    // its content and the image goes on top.
    int rc = doc->pageCount > 0 ? 0 : ipDocInsertBlankPage(doc, 0, 0, 0, 595, 842);
    IPPage* page = rc ? nullptr : loadInsertPage(doc, 0);
    if (!rc && !page)
        rc = olkErrorOr(OLK_E_RANGE);
    if (!rc) {
        OLKRect crop {}, bounds {};
        ipPageGetCropBox(page, &crop);
        IPInsertRequest request {};
        request.doc = doc;
        request.page = 0;
        request.path = imagePath;
        request.limitRect = &crop;
        request.resultBounds = &bounds;
        request.noUndo = 1;
        request.fitMode = IP_FIT_NATURAL;
        rc = ipPageInsertImageFile(&request);
        // The page is cropped to the placed image. A 1190 by 842 image on the blank 595 by 842
        // page is halved to 595 by 421 and centred, so the crop box runs from 210.5 to 631.5 in
        // height.
        if (!rc)
            rc = ipPageSetCropBox(page, &bounds, 0);
    }
    if (page)
        ipPageRelease(page);
    if (!rc)
        rc = ipDocSerialise(outputPath, doc, 0, 0, 0, 0, nullptr, 0);
    OLKErrorState state;
    // Freeing the document may change the error state, so it is saved first and the caller still
    // sees the error that belongs to rc.
    olkErrorSave(&state);
    ipDocFree(doc);
    olkErrorRestore(&state);
    return rc;
}

// Reads the ICC profile behind an image dictionary's ColorSpace. Null with size 0 means there is
// no two-entry ICCBased array or its stream could not be read; in the first case the error state
// is cleared, so having no profile is not reported as an error.
uint8_t* ipImageDictGetIccStream(IPDoc* doc, IPDict* dict, int* size)
{
    if (size)
        *size = 0;
    IPObj* space = dict ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, "ColorSpace", -1)) : nullptr;
    if (!space || space->type != IPOBJ_ARRAY || ipArrayGetCount(space->v.array) != 2) {
        olkClearError();
        return nullptr;
    }
    IPObj* kind = ipArrayGet(space->v.array, 0);
    IPObj* profile = ipDocResolveValueQuiet(doc, ipArrayGet(space->v.array, 1));
    if (!kind || kind->type != IPOBJ_NAME || std::strcmp(ipNameGetStr(kind->v.name), "ICCBased") != 0
        || !profile || profile->type != IPOBJ_STREAM) {
        olkClearError();
        return nullptr;
    }
    int64_t bytes = 0;
    // The cap at INT32_MAX lets the byte count fit the int behind size, even when the decode limit
    // is higher.
    uint8_t* data = ipStreamReadAll(
        profile->v.stream, nullptr, std::min<int64_t>(ipGetDecodeLimit(), INT32_MAX), &bytes);
    ipStreamCloseFiles(profile->v.stream);
    if (!data)
        return nullptr;
    if (size)
        *size = static_cast<int>(bytes);
    return data;
}
