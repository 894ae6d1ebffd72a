// The renderer: draws the visual objects of a page into pixels, band by band
// within a memory budget, on one of the colour devices, into an image file
// (export) or through a band-output callback (page views).
//
// A caller fills a RipRequest (zero it first) and calls an entry point; the
// renderer only reads the request, except the statistics record a caller may
// hang on it. Everything the render needs lives in a job made and freed by the
// entry point.
//
// What is not drawn yet reaches hooks that succeed without effect and are
// counted in the statistics as skipped: text, images, pattern and shading
// colours (painted 70 % grey). Transparency (opacity, blend modes,
// transparency groups and soft masks) is drawn and counted, never skipped.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct OLKImageStream;
struct OLKProgress;
struct RipRenderer;

// Export formats.
enum : uint32_t {
    RIP_FORMAT_BMP = 32,
    RIP_FORMAT_PNG = 47,
    RIP_FORMAT_TIFF = 69,
    RIP_FORMAT_TIFF_MULTI = 77, // the TIFF stream stays open for further pages
    RIP_FORMAT_RAW = 99,
    RIP_FORMAT_JPEG = 102,
};

// Colour devices.
enum : uint32_t {
    RIP_DEVICE_RGB = 5, // R G B
    RIP_DEVICE_SCREEN = 15, // B G R 255 (page views)
    RIP_DEVICE_RGBA = 39, // R G B 255
    RIP_DEVICE_MONO = 99, // 1 bit, most significant first, 1 = white
    RIP_DEVICE_GRAY = 100,
    RIP_DEVICE_DITHER = 101, // drawn in gray, written as 1 bit by error diffusion
    RIP_DEVICE_CMYK = 211,
};

// What the walk met on a page, by what each object needs. skipped counts the
// objects (and parts of objects) that reached a hook.
struct RipStats {
    int64_t text;
    int64_t type3;
    int64_t paths;
    int64_t images;
    int64_t patterns;
    int64_t shadings;
    int64_t meshes;
    int64_t transparency;
    int64_t skipped;
    int64_t suppressedPaths; // filled paths left out by monochrome band suppression
    int32_t parseStatus; // the page's content could not be read whole: its code (drawn as far as read)
    int32_t exceptionCaught; // a program fault was caught while the page was drawn
};

// (output sink, job, band bitmap, first column, first row inside the band,
// width, rows, pixels per band row, bottom row of the band) -> 0, or a status
// that stops the render.
typedef int (*RipBandOutputFn)(void* sink, RipRenderer* job, uint8_t* bitmap, int x, int y, int width, int rows,
    int rowPixels, int bandBottom);
typedef void (*RipMessageFn)(void* user, const char* text);

// A font family filter: only the text of the page is drawn, text of these
// families in black, other text faded to opacity 0.2. The page's objects are
// left as they are.
struct RipFamilyList {
    const char* const* names;
    int32_t count;
};

struct RipRequest {
    IPDoc* doc;
    IPPage* page;
    char outputPath[512];
    const char* fontsDir;
    uint32_t formatCode; // RIP_FORMAT_*
    uint32_t deviceCode; // RIP_DEVICE_*
    int32_t jpegQuality;
    OLKImageStream* imageStream; // an open TIFF stream the page is appended to
    const OLKRect* area; // in page space turned by the page's rotation
    float outputWidth;
    float outputHeight;
    uint32_t resolution; // 0 means 72
    void* fieldEditor;
    const char* descriptionA;
    const char* descriptionB;
    int32_t bandMemoryKB;
    uint32_t imagePlaceholders;
    uint32_t skipText;
    uint8_t glyphCacheLimit;
    OLKProgress* progress;
    float progressTotal;
    uint8_t imageProgress;
    uint8_t showClipPaths;
    uint32_t lockView;
    void* outputSink;
    RipRenderer* parentJob;
    RipBandOutputFn bandOutput;
    uint32_t exportMode;
    uint32_t useSystemSmoothing;
    uint32_t noAnnotations;
    // 1 for a printout: annotations are drawn by their print flag.
    uint32_t printing;
    uint32_t identityMatrix;
    RipMessageFn messageCallback;
    const struct RipFamilyList* objectList; // font family filter, or NULL
    RipStats* stats; // when set, the walk adds what it met
    // Raw rows only: text written before the first row (a header of the
    // caller's format), and 1-bit rows written inverted (1 for black).
    const char* rawHeader;
    uint32_t rawInvertBilevel;
    // 1: sub-pixel text on the RGB devices whatever the text-smoothing
    // setting says; an export never draws it.
    uint32_t subpixelText;
    // Band buffers kept from one page to the next (ripBandStoreCreate), or
    // NULL: each render then keeps its own for its bands.
    struct RipBandStore* bandStore;
    // A page render for a view: the view's pixels per point, when it draws
    // the page in parts (0: the area's own). Every part is then drawn at
    // that one scale, where the scale each part's area gives would differ
    // in its last digits and move edges by parts of a pixel between parts.
    double viewScale;
};

// The band buffers of a run of renders (the pages of one export): a page of
// the same size or smaller draws into the buffers the last one used instead
// of allocating them again. Used by one thread at a time; freed by the caller
// after the last render.
struct RipBandStore;
RipBandStore* ripBandStoreCreate();
void ripBandStoreFree(RipBandStore* store);

// A page for a view, on the screen device through bandOutput: 0, a content
// parse status (the page drawn as far as it went) or another status. A page
// whose render failed otherwise than by a content problem is not drawn again
// while its document stays open only when a program fault was caught.
int ripRenderPage(const RipRequest* request);
// A page or an area of it into an image file: 0 or the status.
int ripExportPage(const RipRequest* request);
// The objects of a list drawn into a new buffer of rows x columns x 4 bytes
// (R G B 255, white where nothing was drawn; free() it), pixel rectangle
// and area as given; NULL on failure.
uint8_t* ripDisplayListToMem(IPPage* page, IPVis* first, const OLKRect* pixels, float scale, const OLKRect* area);

// An annotation's or field's appearance: its first object, its rectangle and
// the resources its content was read with (or NULL).
struct RipAppearance {
    IPVis* first;
    OLKRect rect;
    IPDict* resources;
};
// The appearance drawn at a scale into a new buffer as ripDisplayListToMem
// gives it (free() it): from the origin of its space to its top right corner
// and ten pixels beyond. Its size in pixels and the rectangle's bottom-left
// corner come back through the out-parameters; NULL without an appearance or
// on failure.
uint8_t* ripRenderAppearanceToMem(IPPage* page, const RipAppearance* appearance, float scale, int32_t* width,
    int32_t* height, float* originX, float* originY);

// Exports an image object alone at its own sample width: format bits and
// colour kind as chooseExportFormat reads them. 0 or the status; the file is
// removed when the export fails.
int ripThinImagesExport(IPPage* page, IPVis* image, const char* path, uint32_t formatBits, int colourKind);

// A path filled with a pattern or shading drawn alone into a new image
// object of its page (an RGB image XObject of the document, deflated) lying
// over the path's box: drawn at twice the page's resolution, less when that
// would pass 16 million pixels. NULL with the error for an object without
// such a fill, one without area, or a drawing that failed. The object is in
// no list; the selection's image array takes it.
IPVis* ripPatternFillToImage(IPPage* page, IPVis* path);

// The area a page is drawn from (its CropBox turned by its rotation) and the
// output size in pixels at a resolution: ceil(side x dpi / 72).
void ripPageArea(IPPage* page, OLKRect* area);
void ripOutputSize(const OLKRect* area, double dpi, int64_t* width, int64_t* height);

// Installs the renderer's handlers in the layers below (the layout layer's
// export of split pictures, the selection's pattern fills as pictures).
// Called once at start-up.
void ripRegister();

// ---- Characters drawn alone -------------------------------------------------

// One code of a font drawn at size (text space units become pixels) through
// the renderer's own text drawing, its Type 3 procedures for Type 3 fonts,
// with the document's store of drawn glyphs set aside meanwhile: the ink's
// box as 8-bit grey (255 white), rows from the top; a new block (free()) with
// its width, height and bytes a row (stride, optional). NULL with the error
// for no ink (a blank glyph), no font or page, or a size outside 1-2000.
// secondSize is reserved: the character is drawn square.
uint8_t* ripGetCharacterBitmap(
    IPPage* page, IPFont* font, int code, int* width, int* height, float size, float secondSize, int* stride);
// A grey bitmap in a white (255) border of that many pixels on every side: a
// new block (free()) of (width + 2 border) x (height + 2 border); NULL when
// there is nothing to pad or memory runs out.
uint8_t* padBytemap(const uint8_t* bitmap, int width, int height, int border, int* outWidth, int* outHeight);
// The character's bitmap with a border of 200 pixels written as an 8-bit
// grey PNG at 72 dpi into a new temporary file recorded with the page's
// document (deleted with it): its path (free()), or NULL with the error.
char* ripGetCharacterImage(IPPage* page, IPFont* font, float size, int code, float secondSize);
// The scale at which the font's characters fit a box, and the baseline offset
// (minus the scale times the glyph box's bottom): Type 1, Type1C and CID CFF
// programs by their FontBBox through the FontMatrix (0.8 of the box); Type 3
// fonts by the largest of the listed characters drawn (0.7 of the box; 1 when
// none shows ink); TrueType programs keep 45 and place the baseline by the
// font's box. 0 without a program.
float ripGetCharacterScale(
    IPPage* page, IPFont* font, float boxWidth, float boxHeight, int* baseline, const int* chars, int count);
