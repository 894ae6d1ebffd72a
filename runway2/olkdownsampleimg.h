// Image downsampling: a page's images (or the caller's) lowered to a target
// resolution per colour class, optionally turned grey, each exported to a
// temporary TIFF file, worked on by the image library and put back in place
// of the image's pixels, the image keeping its transform.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <string>

struct OLKPage;
struct OLKProgress;
struct IPPage;
struct IPVis;
struct OLKMagickImage;

// Colour classes of an image.
enum { OLK_RESAMPLE_COLOUR = 1, OLK_RESAMPLE_GREY = 2, OLK_RESAMPLE_MONO = 3 };

// What the dialog asks for. Thresholds are dots per inch above which an image
// of the class is processed (0: always); targets the resolution to resample
// to (0: none). Colour and grey formats: 0 automatic, 1 JPEG, 2 PNG, 3 JPEG
// 2000 (written as JPEG). Mono formats: 0 automatic, 1 fax, 2 group 4, 3
// deflate.
struct OLKResampleSettings {
    const int32_t* pages; // 0-based page indices
    int32_t pageCount;
    int32_t selectionOnly; // 1: the caller's images, each a whole progress range
    int32_t colourThreshold, colourTarget, colourFormat;
    int32_t greyThreshold, greyTarget, greyFormat;
    int32_t monoThreshold, monoTarget, monoFormat;
    int32_t colourToGrey; // 1: colour images become grey
    int32_t cropToVisible; // 1: cut away what the image's clip hides
    int32_t colourQuality; // 1 to 100, colour format 1
    int32_t greyQuality; // 1 to 100, grey format 1
    OLKProgress* progress; // may be NULL
};

struct OLKResampleEntry {
    IPVis* image;
    int32_t colourClass; // OLK_RESAMPLE_*
    float resolution; // the larger of the two dpi
};

// Counters the caller keeps across calls.
struct OLKResampleStats {
    int32_t ignored; // of which:
    int32_t masks;
    int32_t indexed;
    int32_t cmyk1; // 1-bit DeviceCMYK
};

// The feed kind of the image XObject's coded data, by its last filter: 7
// DCT, 16 JPEG 2000 (OLK_JPX_FEED), 10 and 11 the fax groups; 0 for an inline
// image or data without a filter.
enum { OLK_JPX_FEED = 16 };
int imageDataCoding(IPVis* image);
// The colour class of an image: grey spaces give grey (mono at 1 bit), any
// other colour.
int imageColourKind(IPVis* image);
// Every image XObject of the page. *count the images replaced; *changed grows
// by their bounds. A cancel ends the run with success.
int olkPageResampleImages(
    OLKPage* page, const OLKResampleSettings* settings, int* count, OLKRect* changed, OLKResampleStats* stats);
// The same for the caller's images.
int olkResampleImageArray(OLKPage* page, IPVis** images, int imageCount, const OLKResampleSettings* settings,
    int* count, OLKRect* changed, OLKResampleStats* stats);
// The images that need work, in order (heap, tag "loadImageArrayWithDPI", the
// caller frees), or NULL when none does (*error 0) or on failure (*error set).
// Masks (image masks and images with a colour-key Mask array), Indexed and
// 1-bit CMYK images are counted as ignored.
OLKResampleEntry* loadImageArrayWithDPI(IPPage* page, const OLKResampleSettings* settings, IPVis** images,
    int count, int* entryCount, int* error, OLKResampleStats* stats);
// Works on the entries in turn; stops at the first failure (31 on a cancel).
// *count the images replaced so far. An image whose data cannot be decoded
// is left as it is and counted as ignored in *stats (may be NULL).
int resampleImageList(OLKPage* page, OLKResampleEntry* entries, int count, const OLKResampleSettings* settings,
    int* count2, OLKRect* changed, OLKResampleStats* stats = nullptr);
// Reads the source, crops, resamples and greys it by the settings and writes
// the destination with the extension of the output chosen appended (the
// whole name in *written). *changed 1 when a file was written; *visible (may
// be NULL) the page quad a cropped file covers, all zero when not cropped.
int resampleImageFile(const OLKResampleEntry* entry, const char* source, const std::string& destination,
    const OLKResampleSettings* settings, int* changed, std::string* written, OLKQuad* visible = nullptr);
// Cuts the wand down to what the image's clip shows, keeping a margin of ten
// samples: *visible gets the page quad of what is kept, all zero when the
// clip covers the whole image, lies outside it or there is none.
int cropWandToVisible(OLKMagickImage* wand, IPVis* image, OLKQuad* visible);
// Rewrites an image file in place as PNG.
int convertImageFileToPNG(const char* path);
// Records the image library's complaint about the wand as error 56.
int ThrowWandException(OLKMagickImage* wand);
