// Image objects: the sample record every consumer of an image reads, how an
// image object is filled from its dictionary (XObjects painted by Do, inline
// images between BI, ID and EI), the accessors of the renderer, the content
// writer and the exporters, and the soft-mask and export-mask images.
//
// The sample record of an XObject image is shared: every object made from the
// same XObject while the first one exists copies its sample description from
// the XObject dictionary's private PicInfo entry (a value of the private kind,
// never written to a file) and so points at the same record, whose samples are
// loaded once. The entry goes whenever its first object goes: when its samples
// are released, and when its page's objects are freed or read again.
//
// Sizes are 64-bit; an image's Width and Height lie between 1 and 2^31 - 1.
#pragma once
#include "ipvisual.h"

#include <climits>

struct IPFeed;
struct OLKProgress;

#define IP_IMAGE_DECODE_MAX 30

// The sample record (the document's arena for XObject images, the page's for
// inline images).
struct IPImageData {
    uint8_t bitsPerComponent; // 1 when absent; 8 in a converted copy
    uint8_t imageMask; // ImageMask true
    uint8_t decodePresent;
    uint8_t heapSamples; // samples come from the heap and are counted in the document's total
    float decode[IP_IMAGE_DECODE_MAX]; // decode[0] is -1 without a Decode array
    IPColour colourSpace; // DeviceGray with one component for image masks; keeps the space's name or array
    IPArray* colourKeyMask; // Mask as an array
    int64_t byteCount; // sample bytes held; 0 while not loaded
    uint8_t* samples; // rows padded to whole bytes, components interleaved
    IPImageData* converted; // a copy in the output colour space, or NULL
    IPImageData* nextHeld; // the document's list of records holding heap samples
};

// ---------------------------------------------------------------------------
// Samples (the graphics layer)

// Reads the stream's whole Decode array (up to 30 values, integers and reals)
// into the sample record; the record is left as it was without one.
void ipImageReadDecode(IPImageInfo* info, IPStream* stream);
// Bytes of one row: (width x components x bits + 7) / 8 (held width when set); 0 when absurd.
int64_t ipImageRowBytes(const IPImageInfo* info);
// Loads an image's samples when they are not loaded: its whole Decode array,
// (held) height rows from the rewound XObject stream through its filters (fewer
// rows lower the height), counted in the document's total, with the Decode
// inversion applied. A colour asks for a converted copy (1- and 4-bit images
// of other than Separation and DeviceN spaces, without colour-key masks). 0 or
// the error.
int ipImagePreLoad(IPPage* page, IPVis* image, const IPColour* colour);
// Whole-image work (sample loads, soft-mask loads, conversions into the
// output's colour) can run long with nothing drawn: it tests the cancel of the
// reporter set here between chunks of about 256 KB. A renderer sets it on the
// thread's record for the length of a page render and puts back what it
// returns (the reporter set before) on every way out. A load cancelled so
// frees what it read, leaves the image unloaded and returns 31 (error 31 set);
// a conversion cancelled so keeps no copy. NULL: nothing stops the work.
OLKProgress* ipImageSetWorkProgress(OLKProgress* progress);
// 1 with error 31 once the reporter set by ipImageSetWorkProgress is
// cancelled, else 0 (also without a reporter or a record).
int ipImageWorkCancelled();
// Sample memory: a document keeps its images' samples under 150 MiB where it
// can. 0 when n more bytes fit (other images' samples may have been released
// for them, the longest held first), 1 when they do not, 31 for inline images
// and image masks, which are exempt.
int ipDocReserveImageMemory(IPDoc* doc, IPVis* image, int64_t n);
// A copy of the samples with 8 bits per component in the output colour's
// family (gray is never widened to three components), kept as the record's
// converted copy and counted. Skipped (0) when the budget cannot hold it; 1
// "image size is zero" for an output without components.
int ipImageConvertToOutputColourSpace(IPPage* page, IPVis* image, const IPColour* colour);
// The colour of one pixel of a row of samples in the image's own space: each
// sample read at its depth and mapped through Decode (an inversion applied at
// loading is not applied again; other ranges map linearly), Indexed samples
// as palette indexes, image masks 1.0 where they paint.
int ipImageSampleColour(const IPImageData* data, const uint8_t* row, int64_t column, IPColour* pixel);
// The pixel at (column, row) of the loaded samples, converted into target.
int ipImageReadPixelColour(IPPage* page, IPVis* image, IPColour* target, int64_t column, int64_t row, int64_t rowBytes);
// Resolves a colour to a device colour and converts it to the target's family
// (gray, RGB or CMYK; another family leaves the target as it was).
int ipColourConvertToOutput(IPPage* page, IPColour* target, IPColour* pixel);
// Inverts samples whose Decode is [1 0]: every byte at 1 bit, each such
// component at 8 bits; other depths are left alone.
void ipImageApplyDecode(IPVis* image, int64_t byteCount);
// Reads the header of the JPEG 2000 codestream of a stream's chain (feed, its
// top) into the description: the bits per component, and without a ColorSpace
// entry (spaceGiven 0) the device family of its component count. 0, or the
// error (the description then keeps what the dictionary gave).
int ipJPXReadImageInfo(IPFeed* feed, IPImageInfo* info, int spaceGiven);
// Frees a record's samples and converted copy and lowers the document's total.
void ipImageDataRelease(IPDoc* doc, IPImageData* data);
// Frees every sample block a document still holds (document release).
void ipDocFreeImageSamples(IPDoc* doc);

// ---------------------------------------------------------------------------
// Image objects (the visual layer)

// Fills an image object (kind 3) from a stream's dictionary: the common fields
// from the parse context and the graphics state, sizes, bits, mask, colour
// space, Decode, Mask, the image matrix from the CTM. 0 or the error (34 for a
// missing Width or Height, 17 for a size outside 1 .. 2^31 - 1 or bits other
// than 1, 2, 4, 8 or 16).
int ipImageInitFromDict(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* resourceName);
// A kind-3 object in the page's arena named "THE NAME", filled from the
// stream, whose matrix makes one sample one unit; NULL with the error.
IPVis* ipImageCreateFromXObject(IPPage* page, IPStream* stream);
// Removes the PicInfo entries that point at objects of the page (their
// objects are about to go with the page's arena).
void ipPageForgetImages(IPPage* page);

// Accessors (0, NULL or the stated default for NULL or a non-image).
IPImageInfo* ipImageGetInfo(IPVis* image);
IPObj* ipImageGetStreamObj(IPVis* image);
IPDict* ipImageGetDict(const IPVis* image);
IPImageData* ipImageGetSamples(IPImageInfo* info);
int ipImageGetBPC(const IPVis* image);
IPObj* ipImageGetOPIDict(IPVis* image);
IPName* ipImageGetResName(IPVis* image);
IPVis* ipImageGetNextPiece(IPVis* image);
int ipVisIsInlineImage(const IPVis* vis);
void ipImageGetResolution(IPVis* image, float* xdpi, float* ydpi, float* widthInches, float* heightInches);
// The XObject images of the page at every depth in display order (heap, tag
// "ipPageGetImageArray", the caller frees); NULL and count 0 when none.
IPVis** ipPageGetImageArray(IPPage* page, int* count);
char* ipImageGetOPIName(IPVis* image);
IPObj* ipImageGetMask(IPVis* image, int wantArray);
IPObj* ipImageGetSMask(IPVis* image);
const char* ipImageGetName(IPVis* image);
int ipImageGetScale(IPVis* image);
int ipImageGetAlignV(IPVis* image);
int ipImageGetAlignH(IPVis* image);
// "image<page>-<n>": n the 1-based position among the page's images (kinds 3
// and 6, depth first); "" for an object that is not an image of the page.
// out holds at least 32 bytes.
void ipImageMakeDefaultName(IPPage* page, IPVis* image, char* out);
int ipPageHasImageNamed(IPPage* page, const char* name);
int ipImageSetName(IPVis* image, const char* name);
int ipImageSetScale(IPVis* image, int scale);

// ---------------------------------------------------------------------------
// Soft masks and export (the document layer)

struct IPExportMask {
    char path[PATH_MAX]; // the temporary file of the buffer
    int32_t channels;
    IPStream* stream;
    IPObj* streamValue;
    uint8_t* buffer;
    int64_t bufferSize;
    uint8_t* savedSamples;
    int64_t savedByteCount;
};

// The image that stands for an object's soft mask, in a new arena handed to
// the caller (freed by it); NULL when there is none or it cannot be made.
IPVis* ipVisMakeSoftMaskImage(IPPage* page, IPVis* vis, int* isLuminosity, OLKChain** arena, const IPMatrix* matrix,
    int* notImage);
// Samples with their soft mask as an extra channel, for PNG (keepCmyk 0) and
// TIFF (1) export: 1 when prepared, 0 when not.
int ipImagePrepareExportMask(IPPage* page, IPVis* image, int keepCmyk, IPExportMask* out);
void ipImageReleaseExportMask(IPExportMask* mask, IPImageData* samples);
