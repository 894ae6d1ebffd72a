// The wand library through a table of the few functions used here, filled on
// first use. The opaque types and the two enumerations needed are declared
// here, so that the library's headers (and their version's differences) stay
// out of the build: version 6's resize takes a blur argument, 7's does not.
#include "runway2/magick.h"

#include "global/core/diag.h"
#include "global/core/olkdynlib.h"
#include "global/files/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Image files are read whole into memory, decoded and changed through a wand, encoded to a blob
// and put in place by way of a temporary file. The wand library is opened at run time: api() fills
// g_api once, and both functions that make a wand start there. Halving a file is a single call.
// Otherwise olkMagickOpen gives a handle that can be cropped, resampled, turned grey and written,
// and that ends with olkMagickClose. Those steps use g_api directly, since a handle exists only
// after a successful load.
struct MagickWand;
typedef unsigned int MagickBool; // MagickFalse 0, MagickTrue 1
typedef int ExceptionKind;
const int kLanczosFilter = 22; // FilterTypes of version 6

// The symbols are looked up by name and cast to these types, so nothing checks a signature: each
// must agree with the library's own prototype. The library's enumerations are passed as int, and
// the slots ending in 6 take version 6's arguments.
struct MagickApi {
    void (*genesis)();
    MagickWand* (*newWand)();
    MagickWand* (*destroyWand)(MagickWand*);
    MagickBool (*setFormat)(MagickWand*, const char*);
    MagickBool (*readBlob)(MagickWand*, const void*, size_t);
    size_t (*width)(MagickWand*);
    size_t (*height)(MagickWand*);
    MagickBool (*resize6)(MagickWand*, size_t, size_t, int, double);
    MagickBool (*setImageFormat)(MagickWand*, const char*);
    MagickBool (*setQuality)(MagickWand*, size_t);
    unsigned char* (*getBlob)(MagickWand*, size_t*);
    void* (*relinquish)(void*);
    char* (*exception)(const MagickWand*, ExceptionKind*);
    MagickBool (*setType)(MagickWand*, int);
    MagickBool (*setWandType)(MagickWand*, int);
    MagickBool (*setOption)(MagickWand*, const char*, const char*);
    MagickBool (*getResolution)(MagickWand*, double*, double*);
    MagickBool (*setResolution)(MagickWand*, double, double);
    size_t (*getDepth)(MagickWand*);
    MagickBool (*setDepth)(MagickWand*, size_t);
    MagickBool (*resample6)(MagickWand*, double, double, int, double);
    MagickBool (*quantize6)(MagickWand*, size_t, int, size_t, MagickBool, MagickBool);
    size_t (*colours)(MagickWand*);
    MagickBool (*setColorspace)(MagickWand*, int);
    MagickBool (*crop)(MagickWand*, size_t, size_t, ssize_t, ssize_t);
    MagickBool (*setCompression)(MagickWand*, int);
};

// ColorspaceType and CompressionType of version 6.
const int kGrayColorspace = 2;
// Indexed by OLKMagickCompression in olkMagickWrite, so the entries must stay in the order of that
// enumeration.
const int kCompressionCodes[] = {
    13, // OLK_MAGICK_ZIP
    8, // OLK_MAGICK_JPEG_CODING
    9, // OLK_MAGICK_JPEG2000
    6, // OLK_MAGICK_FAX
    7, // OLK_MAGICK_GROUP4
};

// ImageType of version 6.
const int kBilevelType = 1, kGrayscaleType = 2, kTrueColorType = 6, kColorSeparationType = 8;

// Filled by load() and not changed afterwards. Its pointers may be used once g_loaded is true.
MagickApi g_api;
bool g_loaded = false;
std::string g_failure;

// F is deduced from the slot, which gives the untyped symbol address the slot's own function type.
// A missing symbol leaves the slot null and returns false.
template <typename F> bool bind(void* library, F* slot, const char* name)
{
    *slot = reinterpret_cast<F>(olkDynSymbol(library, name));
    return *slot != nullptr;
}

// Runs once, from api(). A failure is final for the process: g_loaded stays false and g_failure
// keeps the reason for later callers.
void load()
{
    static const char* const kNames[] = {"libMagickWand-6.Q16.so.6", "libMagickWand-6.Q16.so"};
    // The names are tried from the versioned one to the plain one. The library is not closed after
    // success because g_api points into it.
    void* library = olkDynOpen(kNames, 2, &g_failure);
    if (!library)
        return;
    // The chain stops at the first missing symbol, so after a failure the table may be half filled
    // and must not be used.
    bool ok = bind(library, &g_api.genesis, "MagickWandGenesis")
        && bind(library, &g_api.newWand, "NewMagickWand")
        && bind(library, &g_api.destroyWand, "DestroyMagickWand")
        && bind(library, &g_api.setFormat, "MagickSetFormat")
        && bind(library, &g_api.readBlob, "MagickReadImageBlob")
        && bind(library, &g_api.width, "MagickGetImageWidth")
        && bind(library, &g_api.height, "MagickGetImageHeight")
        && bind(library, &g_api.resize6, "MagickResizeImage")
        && bind(library, &g_api.setImageFormat, "MagickSetImageFormat")
        && bind(library, &g_api.setQuality, "MagickSetImageCompressionQuality")
        && bind(library, &g_api.getBlob, "MagickGetImageBlob")
        && bind(library, &g_api.relinquish, "MagickRelinquishMemory")
        && bind(library, &g_api.exception, "MagickGetException")
        && bind(library, &g_api.setType, "MagickSetImageType")
        && bind(library, &g_api.setWandType, "MagickSetType")
        && bind(library, &g_api.setOption, "MagickSetOption")
        && bind(library, &g_api.getResolution, "MagickGetImageResolution")
        && bind(library, &g_api.setResolution, "MagickSetImageResolution")
        && bind(library, &g_api.getDepth, "MagickGetImageDepth")
        && bind(library, &g_api.setDepth, "MagickSetImageDepth")
        && bind(library, &g_api.resample6, "MagickResampleImage")
        && bind(library, &g_api.quantize6, "MagickQuantizeImage")
        && bind(library, &g_api.colours, "MagickGetImageColors")
        && bind(library, &g_api.setColorspace, "MagickSetImageColorspace")
        && bind(library, &g_api.crop, "MagickCropImage")
        && bind(library, &g_api.setCompression, "MagickSetImageCompression");
    if (!ok) {
        g_failure = "a function of the wand library is missing";
        return;
    }
    // The wand library has to be initialised before other calls to it, so this comes before
    // g_loaded lets callers in.
    g_api.genesis();
    g_loaded = true;
}

// call_once makes concurrent first callers wait until the load has finished. Null means the
// library cannot be used.
const MagickApi* api()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_loaded ? &g_api : nullptr;
}

const char* formatName(OLKMagickFormat format)
{
    switch (format) {
    case OLK_MAGICK_PNG: return "PNG";
    case OLK_MAGICK_TIFF: return "TIFF";
    case OLK_MAGICK_JPEG: return "JPEG";
    case OLK_MAGICK_BMP: return "BMP";
    }
    return "PNG";
}

// The wand's complaint, or what was being done when it gave none.
std::string complaint(const MagickApi* m, MagickWand* wand, const char* doing)
{
    ExceptionKind kind = 0;
    // The text is allocated by the library, so it is copied into a string and then given back
    // through the library's own release function.
    char* text = m->exception(wand, &kind);
    std::string s = text && *text ? text : doing;
    if (text)
        m->relinquish(text);
    return s;
}

// Appends to data, so the caller passes an empty vector. On failure data may hold part of the
// file.
bool readWhole(const char* path, std::vector<unsigned char>* data, std::string* why)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::string("cannot open the image: ") + std::strerror(errno);
        return false;
    }
    unsigned char block[65536];
    size_t n;
    // A read of 0 bytes ends the loop both at the end of the file and on an error; ferror tells
    // them apart and must be asked before the file is closed.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        data->insert(data->end(), block, block + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || data->empty()) {
        *why = failed ? "cannot read the image" : "the image file is empty";
        return false;
    }
    return true;
}

// Writes to a temporary file that takes the place of path at closing, so a failed write does not
// leave half an image under that name.
bool writeWhole(const char* path, const unsigned char* data, size_t size, std::string* why)
{
    char temp[4200];
    FILE* f = olkFopenReplace(path, temp, sizeof temp);
    if (!f) {
        *why = "cannot create the image file";
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    // The close stands first in the condition so that it also runs after a short write, when the 0
    // tells it not to keep the new file.
    if (olkFcloseReplace(f, temp, ok ? 1 : 0) != 0 || !ok) {
        *why = "cannot write the image file";
        return false;
    }
    return true;
}

// A wand with the file's image read in the format given, or NULL with why.
MagickWand* readWand(const MagickApi* m, const char* path, OLKMagickFormat format, std::string* why)
{
    // The bytes need to live only until readBlob returns. The wand that comes back belongs to the
    // caller, who destroys it.
    std::vector<unsigned char> data;
    if (!path) {
        *why = "no image file";
        return nullptr;
    }
    if (!readWhole(path, &data, why))
        return nullptr;
    MagickWand* wand = m->newWand();
    if (!wand) {
        *why = "cannot make a wand";
        return nullptr;
    }
    // The format is set before reading so that the blob's bytes are taken as
    // that format and nothing else.
    if (!m->setFormat(wand, formatName(format)) || !m->readBlob(wand, data.data(), data.size())) {
        *why = complaint(m, wand, "cannot read the image");
        // The complaint is fetched from the wand, so the wand is destroyed after that.
        m->destroyWand(wand);
        return nullptr;
    }
    return wand;
}

// Encodes the wand's image in the format and writes it over path.
bool writeWand(const MagickApi* m, MagickWand* wand, const char* path, OLKMagickFormat format, std::string* why)
{
    unsigned char* blob = nullptr;
    size_t blobSize = 0;
    bool ok = false;
    // Both the wand's format (given for reading) and the image's name the
    // output's coder.
    if (!m->setFormat(wand, formatName(format)) || !m->setImageFormat(wand, formatName(format)))
        *why = complaint(m, wand, "cannot set the image format");
    else if (!(blob = m->getBlob(wand, &blobSize)) || blobSize == 0)
        *why = complaint(m, wand, "cannot encode the image");
    else
        ok = writeWhole(path, blob, blobSize, why);
    // The blob comes from the library and is released there, also when writing the file failed.
    if (blob)
        m->relinquish(blob);
    return ok;
}

} // namespace

int olkMagickAvailable()
{
    return api() ? 1 : 0;
}

// Reads the file, halves the image and writes it over the same path, which works because the
// source is fully in memory by then. Returns 0 or -1, or the error code when the library is not
// available.
int olkMagickHalveFile(const char* path, OLKMagickFormat format, int colourKind, int quality, int64_t* width,
    int64_t* height, std::string* why)
{
    std::string scratch;
    if (!why)
        why = &scratch;
    const MagickApi* m = api();
    if (!m) {
        *why = "The image library cannot be loaded: " + g_failure;
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s", why->c_str());
    }
    MagickWand* wand = readWand(m, path, format, why);
    if (!wand)
        return -1;
    int rc = -1;
    {
        // The sizes handed back are those before halving, and they are set even when a later step
        // fails.
        size_t w = m->width(wand), h = m->height(wand);
        if (width)
            *width = static_cast<int64_t>(w);
        if (height)
            *height = static_cast<int64_t>(h);
        // Integer halves, but at least one pixel: 301 by 1 becomes 150 by 1.
        size_t hw = w / 2 > 0 ? w / 2 : 1, hh = h / 2 > 0 ? h / 2 : 1;
        // Zero unless the image gives a resolution; the step below then leaves it alone.
        double rx = 0, ry = 0;
        m->getResolution(wand, &rx, &ry);
        // Kinds 1 and 2 share the bilevel type. A kind outside 1 to 5 gives 0, and the image's
        // type is then not set.
        int type = colourKind == 1 || colourKind == 2 ? kBilevelType
            : colourKind == 3                         ? kGrayscaleType
            : colourKind == 4                         ? kTrueColorType
            : colourKind == 5                         ? kColorSeparationType
                                                      : 0;
        // The order matters: the filter blends neighbouring pixels into new shades, so the type is
        // set after resizing to bring a bilevel image back to two levels. PNG colour type 2 is
        // RGB, asked for so that the encoder does not choose a smaller form. The resolution is
        // halved with the pixels to keep the printed size: 300 pixels at 150 dpi and 150 at 75 are
        // both 2 inches.
        if (!m->resize6(wand, hw, hh, kLanczosFilter, 1.0)) {
            *why = complaint(m, wand, "cannot resize the image");
        } else if ((type && (!m->setType(wand, type) || !m->setWandType(wand, type)))
            || (type == kTrueColorType && format == OLK_MAGICK_PNG
                && !m->setOption(wand, "png:color-type", "2"))
            || (rx > 0 && ry > 0 && !m->setResolution(wand, rx / 2, ry / 2))) {
            *why = complaint(m, wand, "cannot keep the image's kind");
        } else if (format == OLK_MAGICK_JPEG && quality > 0
            && !m->setQuality(wand, static_cast<size_t>(quality))) {
            *why = complaint(m, wand, "cannot set the image format");
        } else if (writeWand(m, wand, path, format, why)) {
            rc = 0;
        }
    }
    m->destroyWand(wand);
    return rc;
}

// ---------------------------------------------------------------------------
// One image worked on in steps

// The wand is kept untyped: its type is private to this file.
struct OLKMagickImage {
    // Owned by this record and destroyed in olkMagickClose.
    void* handle;
    std::string why; // the last complaint
};

namespace {

MagickWand* wandOf(OLKMagickImage* image)
{
    return static_cast<MagickWand*>(image->handle);
}

// Keeps the wand's complaint for olkMagickTakeComplaint and gives the -1 that the step returns.
int failStep(OLKMagickImage* image, const char* doing)
{
    image->why = complaint(&g_api, wandOf(image), doing);
    return -1;
}

} // namespace

// The caller owns the handle and ends it with olkMagickClose. On null the reason is in why, as
// there is no handle to ask.
OLKMagickImage* olkMagickOpen(const char* path, OLKMagickFormat format, std::string* why)
{
    std::string scratch;
    if (!why)
        why = &scratch;
    const MagickApi* m = api();
    if (!m) {
        *why = "The image library cannot be loaded: " + g_failure;
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s", why->c_str());
        return nullptr;
    }
    MagickWand* wand = readWand(m, path, format, why);
    if (!wand)
        return nullptr;
    auto* image = new (std::nothrow) OLKMagickImage {wand, std::string()};
    if (!image) {
        // No record holds the wand yet, so it is destroyed directly; after this point
        // olkMagickClose releases both.
        m->destroyWand(wand);
        *why = "Out of memory";
        return nullptr;
    }
    // Samples deeper than 8 bits are of no use to any writer here.
    if (m->getDepth(wand) > 8 && !m->setDepth(wand, 8)) {
        *why = complaint(m, wand, "cannot set the image depth");
        olkMagickClose(image);
        return nullptr;
    }
    return image;
}

// Accepts null. The wand goes first, because its pointer is held in the record.
void olkMagickClose(OLKMagickImage* image)
{
    if (!image)
        return;
    g_api.destroyWand(wandOf(image));
    delete image;
}

// The size is asked of the wand at each call, so it follows a crop or a resample.
int64_t olkMagickWidth(OLKMagickImage* image)
{
    return image ? static_cast<int64_t>(g_api.width(wandOf(image))) : 0;
}

int64_t olkMagickHeight(OLKMagickImage* image)
{
    return image ? static_cast<int64_t>(g_api.height(wandOf(image))) : 0;
}

// The image must not be null here, unlike in the size functions. Width and height are passed on as
// unsigned values and must not be negative; the offsets keep their sign.
int olkMagickCrop(OLKMagickImage* image, int64_t width, int64_t height, int64_t x, int64_t y)
{
    if (!g_api.crop(wandOf(image), static_cast<size_t>(width), static_cast<size_t>(height),
            static_cast<ssize_t>(x), static_cast<ssize_t>(y)))
        return failStep(image, "cannot crop the image");
    return 0;
}

// Gives both directions the same resolution and scales the pixels to match: 600 pixels at 300 dpi
// become 300 at 150 dpi.
int olkMagickResample(OLKMagickImage* image, double dpi)
{
    if (!g_api.resample6(wandOf(image), dpi, dpi, kLanczosFilter, 1.0))
        return failStep(image, "cannot resample the image");
    return 0;
}

int olkMagickToGrey(OLKMagickImage* image)
{
    const MagickApi* m = &g_api;
    // The target number of colours is the count the image already has, so the grey conversion is
    // not also a cut to fewer shades. The tree depth of 0 leaves that choice to the library, and
    // dithering is off.
    if (!m->quantize6(wandOf(image), m->colours(wandOf(image)), kGrayColorspace, 0, 0, 1))
        return failStep(image, "cannot turn the image grey");
    // Depth and colourspace are set after quantizing, so that the image is also marked as 8-bit
    // grey when it is encoded.
    if (!m->setDepth(wandOf(image), 8) || !m->setColorspace(wandOf(image), kGrayColorspace))
        return failStep(image, "cannot turn the image grey");
    return 0;
}

// The compression and quality are set on the image before writeWand encodes it. A quality of 0 or
// less leaves the present one. The handle stays open, and a failure is told through its complaint.
int olkMagickWrite(
    OLKMagickImage* image, const char* path, OLKMagickFormat format, OLKMagickCompression compression, int quality)
{
    const MagickApi* m = &g_api;
    if (!m->setCompression(wandOf(image), kCompressionCodes[compression])
        || (quality > 0 && !m->setQuality(wandOf(image), static_cast<size_t>(quality))))
        return failStep(image, "cannot set the compression");
    if (!writeWand(m, wandOf(image), path, format, &image->why))
        return -1;
    return 0;
}

std::string olkMagickTakeComplaint(OLKMagickImage* image)
{
    if (!image)
        return std::string();
    std::string s;
    // Swapping with an empty string takes the stored text out, so the same complaint is not handed
    // over twice.
    s.swap(image->why);
    // With nothing stored the wand itself is asked, and the fixed text serves when it has nothing
    // to say either.
    if (s.empty())
        s = complaint(&g_api, wandOf(image), "the image library failed");
    return s;
}
