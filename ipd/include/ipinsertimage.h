// Image files (JPEG, PNG, TIFF, BMP) made into image XObjects and placed on a
// page: as a new object fitted into the page, in the place of an existing
// image (fitted by a fit mode, or keeping that image's exact transform), or
// as new pixels for an existing image alone. Also a one-page PDF made from an
// image file, and an image's ICC profile read back.
//
// JPEG data are never decoded: the file's bytes become the stream data.
// Other formats are decoded once into a temporary file (recorded with the
// document, deleted when it is freed) and deflated from there.
#pragma once
#include "ipvisual.h"

struct OLKImageStream;
struct IPGState;

// Fit modes of a replacement.
enum : uint8_t {
    IP_FIT_NATURAL = 0,
    IP_FIT_FILL = 1,
    IP_FIT_FIT = 2,
    IP_FIT_STRETCH = 3,
};

// An insertion request: zero-filled by the caller, then the fields set.
struct IPInsertRequest {
    IPDoc* doc;
    int32_t page; // 0-based target page
    IPVis* replaced; // the image to replace; NULL for a new image
    const char* path; // the image file (UTF-8)
    OLKRect* limitRect; // a new image is fitted into the crop box intersected with this
    OLKRect* clipRect; // a fill-mode replacement is clipped to this (the old image's box when NULL)
    OLKRect* resultBounds; // receives the area to repaint (may be NULL)
    OLKQuad* cropQuad; // keep-transform: the area to cover when ignoreClip is 0 (the old quad when NULL)
    IPGState* gstate; // unused by image files
    IPVis** result; // receives the new image object (may be NULL)
    uint8_t fitMode; // IP_FIT_*
    char vertical; // 'B', 'T', anything else centres
    char horizontal; // 'L', 'R', anything else centres
    int32_t noUndo; // 1: record no undo step
    int32_t keepTransform; // 1: a replacement takes the replaced image's transform
    int32_t noClip; // 1: never wrap the new object in a clip
    int32_t ignoreClip; // 1: a replacement ignores the old image's clip and the crop quad
};

// Inserts the request's file; a PDF file is not an image and is refused
// with 14 (placing PDF pages is the placing module's). 0 or the error.
int ipPageInsertFile(IPInsertRequest* request);
// Opens, inserts and closes the image file, records the undo step ("insert
// image") unless noUndo, and moves the selection from the replaced object to
// the new one. A fill-mode replacement is wrapped in a clip group on the
// clip rect unless noClip. 0 or the error.
int ipPageInsertImageFile(IPInsertRequest* request);

// The readers in turn (JPEG, PNG, TIFF, BMP). NULL with 15 "File Does Not
// Exist", a reader's 55 refusal, 55 for a component count other than 1, 3
// or 4, 28 for an image whose samples pass the decode limit, or 14 "The
// file: "<path>" is not a valid/supported format".
OLKImageStream* ipImageFileOpen(IPDoc* doc, const char* path);
void ipImageFileClose(OLKImageStream* record);

// The image XObject of the record (a new indirect stream object of the
// page's document); *dictOut gets its dictionary. NULL with the error.
IPStream* ipImageCreateXObject(IPPage* page, OLKImageStream* record, const char* path, IPDict** dictOut);
// The new image object placed as the request asks. 0 or the error.
int ipImageInsert(IPInsertRequest* request, OLKImageStream* record);
// A TIFF that is not plain 8-bit gray, RGB or CMYK, through a converted PDF.
int ipImageInsertTiff(IPInsertRequest* request);
int ipImageAddSoftmask(IPDoc* doc, OLKImageStream* record, IPStream* image);
int ipInsertJPEGFileStream(IPDoc* doc, OLKImageStream* record, const char* path, IPStream** stream);
int ipInsertPNGFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream);
int ipInsertTIFFAlphaFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream);
int ipInsertBMPFileStream(IPDoc* doc, OLKImageStream* record, IPStream** stream);
int addIccProfieToStreamDict(IPDoc* doc, IPStream* stream, OLKImageStream* record);

// The path of the clip group that holds the image (what of it shows), or
// NULL when none does.
IPVis* ipImageGetClipPath(IPVis* image);
// Puts the new image in the old one's place by the request's fit mode and
// alignment (the old one leaves the page); *bounds gets the area to repaint.
int ipImageFitToObject(
    IPPage* page, IPVis* oldImage, IPVis* newImage, OLKRect* bounds, const IPInsertRequest* request);
// Puts the new image in the old one's place covering the old quad (or the
// request's crop quad) at its angle, with its masks. 0 or the error.
int ipImageReplaceKeepTransform(
    IPPage* page, IPVis* oldImage, IPVis* newImage, OLKRect* bounds, const IPInsertRequest* request);
// New pixels for an existing image: the file's width/height ratio must be
// the old image's within 0.05 (29 "Image dimensions are not the same"); the
// new image keeps the old matrix. 0 or the error.
int ipImageReplaceFromFile(IPPage* page, const char* path, IPVis* oldImage, IPVis** result);
// New pixels for an image in its own XObject, whose dictionary (so its
// resource name, every use of it and its masks) stays: JPEG files as they
// are, other files decoded and deflated; the size, depth, colour space (the
// image's own when the component count agrees) and Decode are the file's.
// The file must outlive the document's use of it. 0 or the error.
int ipImageReplaceXObjectData(IPPage* page, IPVis* image, const char* path);

// A one-page PDF of the image at natural size: the template's first page
// (a blank A4 page without a template) with its crop box set to the image.
int ipImageFileToPDF(const char* imagePath, const char* templatePath, const char* outputPath);
// The ICC profile of an image dictionary whose ColorSpace is [/ICCBased
// stream]: a heap block the caller frees, *size its length; NULL and 0 otherwise.
uint8_t* ipImageDictGetIccStream(IPDoc* doc, IPDict* dict, int* size);
