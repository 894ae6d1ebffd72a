// The render job and what the renderer's modules share: the job record, the
// colour device and its writers, the document callbacks, the path points and
// the clip stack. Private to rip/.
#pragma once
#include "ipcolour.h"
#include "ipmatrix.h"
#include "rip/rip.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

struct IPVisPath;
struct IPVisText;
struct RipRenderer;
struct RipRenderContext;
struct RipTile;

// A colour as the writers take it: components 0 to 255 in the device's family.
struct RipColour {
    uint8_t kind; // IP_COLOUR_DEVICE_GRAY, _RGB or _CMYK
    uint8_t count;
    float c[4];
};

// A point of the renderer's polygons, device space.
struct RipPathPoint {
    float x, y;
    int32_t subpathEnd; // last point of a subpath that a later moveto ended
    int32_t implicitClose; // added only to close a subpath for filling
};

typedef void (*RipPixelFn)(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour);
typedef void (*RipSpanFn)(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour);
typedef void (*RipRectFn)(RipRenderer* job, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const RipColour* colour);
typedef void (*RipRowFn)(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y);
typedef uint8_t* (*RipColourFn)(RipRenderer* job, uint8_t* out, const RipColour* colour);
typedef void (*RipRunStartFn)(RipRenderer* job, int64_t x, int64_t left);

struct RipDevice {
    uint8_t code; // 101 is stored as 100 with dither set
    uint8_t bitsPerPixel;
    uint8_t dither;
    float glyphOversample;
    int32_t channels;
    RipPixelFn pixel;
    RipPixelFn nestedPixel;
    RipSpanFn span;
    RipRectFn rect;
    RipPixelFn patternPixel;
    RipSpanFn patternSpan;
    RipRectFn patternRect;
    RipRunStartFn runStart;
    RipRowFn row;
    RipColourFn colour;
};

// The document callbacks, slot by slot.
struct RipCallbacks {
    int (*beginBand)(RipRenderer* job, const OLKRect* mediaBox, const OLKRect* cropBox);
    int (*drawText)(RipRenderer* job, IPVisText* text);
    int (*drawPath)(RipRenderer* job, void* parent, void* pattern, IPVisPath* path, int glyphContext, int extra);
    int (*clipSave)(RipRenderer* job);
    int (*clipRestore)(RipRenderer* job);
    int (*drawImage)(RipRenderer* job, const OLKQuad* quad, IPVis* image);
    int (*drawPoly)(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour, float width);
    int (*fillPoly)(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour, float width);
    int (*finishBand)(RipRenderer* job);
    void* unused;
};

struct RipRenderContext {
    IPDoc* doc;
    IPVis* firstVis;
    IPPage* page;
    OLKRect mediaBox;
    OLKRect cropBox;
    RipCallbacks callbacks;
};

// Clip save stack.
#define RIP_CLIP_STACK 256
#define RIP_CLIP_DEPTH_MAX 50
struct RipClipEntry {
    uint8_t* map;
    uint8_t active;
    OLKRect box;
    int64_t boxI[4]; // top, bottom, left, right
};

struct RipImageWriter {
    int (*bandWriter)(RipRenderer* job);
    // Ends the file (discarded when failed is set); 0 or the error.
    int (*close)(RipRenderer* job, int failed);
    uint32_t keepOpen;
};

struct RipProgress {
    OLKProgress* progress;
    uint8_t imageProgress;
    float total;
    float step;
    float stepSum;
    uint8_t cancelled;
    float perObject;
    float objectSum;
    int32_t lastPercent;
};

// A memory piece (memory renders and pattern cells): where the memory-piece
// writers put pixels instead of the band bitmap. Pieces nest: the job's
// memTarget is the head, next the piece it was drawn inside.
struct RipMemTarget {
    uint8_t* data;
    int64_t rowPixels; // pixels a row
    int64_t bytes; // size of data
    uint8_t* cover; // one byte a pixel set to 255 where written, or NULL
    RipMemTarget* next;
};

// The character map of the glyph being drawn: one byte a pixel, 0 for ink.
struct RipCharMap {
    uint8_t* data;
    int64_t width;
    int64_t height;
};

// Widest output side taken, in pixels.
#define RIP_MAX_SIDE (1 << 20)

// Band buffers: the bitmap and the two maps, as large as the largest band
// asked for so far. Their contents are not kept: each band fills its bitmap
// white, its clip map starts blank and the cover map is cleared where a clip
// is rasterised.
struct RipBandStore {
    uint8_t* bitmap;
    int64_t bitmapBytes;
    uint8_t* clip;
    uint8_t* cover;
    int64_t mapBytes;
};

struct RipRenderer {
    IPPage* page;
    IPVis* curVis;
    IPVis* prevVis;
    IPVis* firstVis;
    RipRenderContext* context;
    uint8_t* bandBitmap;
    uint8_t* clipMap;
    uint8_t* coverMap;
    int64_t clipMapBytes;
    int64_t clipMapWidth;
    int32_t clipMapFresh;
    uint32_t bandLocalCoords;
    OLKImageStream* imageStream;
    int64_t bandMemory;
    int32_t bandIndex;
    int64_t bandRows;
    int64_t bandBottom;
    int64_t bandTop;
    float pageWidthPt, pageHeightPt;
    float reqHeight, reqWidth;
    int64_t fullBandRows;
    int64_t bandCount;
    int64_t bandBytes;
    int64_t rowBytes;
    double scaleX, scaleY;
    OLKRect area;
    int64_t areaTop, areaBottom, areaLeft, areaRight;
    // The device box lines and outlines are cut to before they are walked:
    // the whole output, never a band's part of it, so that where a line is
    // cut (which moves its pixels a little) is the same in every band. A
    // group drawn within a band keeps it; a tile cell has its own.
    int64_t reachTop, reachBottom, reachLeft, reachRight;
    OLKRect clipBox; // device space (y up)
    int64_t clipBoxI[4]; // top, bottom, left, right
    OLKRect bandBox;
    int64_t outRows, outCols;
    int64_t curBandRows; // rows of the band being drawn
    int32_t* subpathEnds;
    int64_t subpathCount;
    uint16_t pathPaintOp;
    uint8_t* rowBuffer;
    RipPixelFn curPixel;
    RipSpanFn curSpan;
    RipRectFn curSpan2;
    RipBandOutputFn curBandOutput;
    RipClipEntry clipStack[RIP_CLIP_STACK];
    uint8_t clipRebuild;
    uint8_t clipActive;
    int32_t clipDepth;
    int32_t clipIgnoredSaves; // saves past the deepest level, so that their restores pair up
    float* ditherErrors;
    int ditherFlag;
    RipCallbacks callbacks;
    RipDevice device;
    RipBandOutputFn bandOutput;
    RipMemTarget* memTarget;
    uint32_t memoryMode;
    RipImageWriter writer;
    const char* outputPathPtr;
    FILE* rawFile;
    char rawTemp[4200]; // the raw writer's file until it is renamed over the target
    const char* rawHeader;
    uint32_t rawInvertBilevel;
    const char* fontsDir;
    int32_t resolution;
    int32_t jpegQuality;
    const char* descriptionA;
    const char* descriptionB;
    uint32_t skipText;
    int32_t typeThreeMask;
    int32_t textOutlines;
    IPColour invisibleColour[2];
    uint8_t showClipPaths, inClipPath;
    int32_t inAppearance;
    uint32_t lockView, imagePlaceholders;
    RipProgress progressState;
    int32_t scaleFromArea;
    // A view's render: the pixel grid starts at the page's top left corner
    // (as an export's does), whatever part of the page the area holds.
    int32_t gridFromPage;
    double viewScale; // the view's pixels per point, or 0 (RipRequest)
    RipRenderer* outputJob;
    void* outputSink;
    IPMatrix pageMatrix;
    std::chrono::steady_clock::time_point lastFlush;
    OLKRect dirtyRect;
    float flushMargin;
    int32_t ignoreOpacity;
    float opacity;
    int32_t blendMode; // IP_BLEND_*: the row writers blend through ripBlend unless Normal
    uint8_t maskAlpha; // what the mask writers store
    RipCharMap* charMap; // the glyph char map the char-map writers fill, or NULL
    uint32_t exportMode, useSystemSmoothing, noAnnotations, printing;
    uint32_t inGuides;
    int32_t parseError;
    int32_t minDeviceWidth; // smallest stroke drawn, device pixels
    RipStats stats;
    RipStats* statsOut;
    // Paths left out by monochrome band suppression in this job; the page's
    // objects keep their marks.
    std::set<const IPVis*>* skipSet;
    RipMessageFn messageCallback;
    // The font family filter's choices for this job: text faded (1) or drawn
    // black (2). The page's objects keep their colours and opacity.
    std::map<const IPVis*, uint8_t>* textOverrides;
    const RipFamilyList* familyFilter;
    // Tiling patterns: the records, newest first (the head is in force), how
    // many cells are being drawn inside each other, and the tile the
    // pattern writers read.
    struct RipPattern* patternList;
    int32_t patternLevel;
    const RipTile* patternTile;
    // The space patterns are set in for the objects of placed forms (the
    // form's matrix where it is placed); the page's own objects use the
    // page's space.
    std::map<const IPVis*, IPMatrix>* patternBases;
    // Transparency groups: the object being drawn into its own group (the
    // walk draws it directly), the soft mask and blend mode that group
    // applies (children that inherit them draw without), how deep groups
    // nest, and whether a group's contents or a mask are being drawn.
    IPVis* groupObject;
    IPVis* groupOwner; // the Form or Shade group whose contents a group holds
    const void* groupSoftMask;
    int32_t groupBlendMode;
    int32_t groupDepth;
    // How many Shade groups the walk is inside: the bands and circles a
    // shading was expanded into abut, and are filled without shading their
    // edge pixels (each would let the backdrop through the seam).
    int32_t shadeDepth;
    int32_t inOpacityGroup;
    int32_t inOpacityMask;
    // The twin of a group's bitmap: the same objects drawn over the device's
    // black where the target has them over its white, so that a blend knows
    // how much of its backdrop was painted. In force while twinOwner is the
    // target (nested targets leave it behind).
    uint8_t* twinBitmap;
    const uint8_t* twinOwner;
    // Objects drawn again in this job to learn what lies under blended
    // objects on the page (bounded, so that many blended objects over many
    // others cannot make a page's time grow with their product).
    int64_t backdropObjects;
    // Sub-pixel glyphs: while set, the RGB writers blend red, green and blue
    // each with its own opacity (channelOpacity) instead of opacity.
    int32_t perChannelOpacity;
    float channelOpacity[3];
    // 1: sub-pixel text on the RGB devices whatever the text-smoothing
    // setting says (still never while exporting).
    uint32_t subpixelText;
    // The band's clip map while nothing has been written into it since the
    // band began: it reads as 255 everywhere and is filled only when a clip
    // is first combined into it or a group is composited through it (most
    // pages never clip), else NULL. Readers test job->clipMap against it.
    uint8_t* blankClipMap;
    // Where the band buffers come from: the request's store, or ownBands
    // (freed with the job). bandClipMap is the band's own clip map, which
    // the clip stack never frees.
    RipBandStore* bands;
    RipBandStore ownBands;
    uint8_t* bandClipMap;
};

// ---- job (ripjob.cpp) ------------------------------------------------------
int ripInstallCallbacks(RipRenderer* job, const RipRequest* request);
void ripJobFreeResources(RipRenderer* job);
void ripResetWriters(RipRenderer* job);
// The band plan and allocation of the first band, or of a band after halving.
int ripBandAllocate(RipRenderer* job);
void ripBandRelease(RipRenderer* job);
// Frees a clip map of the clip stack unless it is the band's own.
void ripClipMapFree(RipRenderer* job, uint8_t* map);
// Rounding of coordinates: half away from zero, and half up (floor(v + 0.5)).
// Values beyond the 64-bit range come back clamped.
int64_t ripRound(double v);
int64_t ripRoundUp(double v);
int64_t ripFloor(double v);

// ---- walk (ripwalk.cpp) ----------------------------------------------------
RipRenderContext* ripRenderContextCreate(IPDoc* doc, IPPage* page, const RipCallbacks* callbacks);
void ripRenderContextFree(RipRenderContext* context);
int ripBeginPage(RipRenderer* job, RipRenderContext* context);
int ripRenderBand(RipRenderer* job, RipRenderContext* context);
int ripRenderVisList(RipRenderer* job, IPVis* first, int glyphContext);
int ripClipSave(RipRenderer* job);
int ripClipRestore(RipRenderer* job);
void ripClipStackFree(RipRenderer* job);
void ripClipNarrow(RipRenderer* job, const OLKRect* rect);
bool ripClipBoxIsEmpty(const RipRenderer* job);
// Readies a display list for drawing (shadings expanded, the font filter's
// and monochrome choices made); *list becomes the list's first object again
// when an expansion put the old one under a group.
int ripPrepareVisList(RipRenderer* job, IPVis** list, int pageRender);

// ---- annotations (ripannots.cpp) -------------------------------------------
// Draws the normal appearance of every annotation of the page over its
// content, last to first: links, popups and widgets never; notes only in an
// export; hidden and no-view annotations never, and when printing only those
// with the print flag. 0 or the status of a failed drawing.
int ripRenderAnnotations(RipRenderer* job, RipRenderContext* context);
// The annotation kinds the pass tells apart (the item kinds' numbers).
#define RIP_ANNOT_NOTE 1
#define RIP_ANNOT_LINK 2
#define RIP_ANNOT_POPUP 10
#define RIP_ANNOT_WIDGET 11
#define RIP_ANNOT_HIGHLIGHT 12
#define RIP_ANNOT_STAMP 13
// Whether an annotation of this kind with these flags (/F) is drawn: never
// hidden ones; when printing only those with the print flag, else not those
// marked no-view.
bool ripAnnotIsDrawn(int kind, uint32_t flags, uint32_t exportMode, uint32_t printing);
// ---- form fields (ripformfields.cpp) ----------------------------------------
// Draws each form field's appearance for its current value (its state's,
// for check boxes and radio buttons) over the page after the annotations:
// in an export every field's, on the screen those drawn as they are
// (read-only text, signatures, kind 6) and editable text fields'; hidden
// widgets never, and when printing only those with the print flag. 0 or the
// status of a failed drawing.
int ripRenderFormFields(RipRenderer* job, RipRenderContext* context);
// The box of an appearance stream in the space its drawing was read in:
// BBox through Matrix. False when the stream has no usable BBox.
bool ripAppearanceBox(IPDoc* doc, IPStream* stream, OLKRect* out);
// Draws an appearance's list under job->pageMatrix (already mapping the
// drawing's space to the page), clipped to `box` (ripAppearanceBox) when it
// is given: a form's drawing shows nothing outside its box, as every reader
// draws one (a list box's items below its window stay hidden).
int ripRenderAppearanceList(RipRenderer* job, IPVis* first, const OLKRect* box);
// Whether a field of this kind and Ff whose widget has these flags (/F) is
// drawn by the pass.
bool ripFieldIsDrawn(int kind, int fieldFlags, int annotFlags, uint32_t exportMode, uint32_t printing);
// What the font family filter chose for a text in this job: 0 nothing, 1
// faded, 2 drawn black.
#define RIP_TEXT_FADED 1
#define RIP_TEXT_BLACK 2
int ripTextFamilyOverride(const RipRenderer* job, const IPVis* text);

// ---- transparency (riptransparency.cpp) ----------------------------------------
// How an object is drawn: directly (the writers apply its opacity), through
// an opacity group or through a soft-mask group.
#define RIP_DRAW_DIRECT 0
#define RIP_DRAW_OPACITY_GROUP 1
#define RIP_DRAW_SOFT_MASK 2
int ripTransparencyKind(const RipRenderer* job, IPVis* vis, int glyphContext);
// Whether an object inside a group's contents sets an opacity of its own
// (rather than inheriting the group's, which the group applies).
bool ripOwnsOpacity(const RipRenderer* job, const IPVis* vis);
int opacityGroupDraw(RipRenderer* job, IPVis* vis);
int softMaskDraw(RipRenderer* job, IPVis* vis);
// The job's drawing target and the drawing state that a nested target (a
// tiling cell, a transparency group or mask) replaces while its objects are
// walked: the bitmap and its geometry, the clip maps and the clip level
// counters, the device with every writer, the memory piece and tile, and the
// opacity, blend and group state. The clip stack's entries are the caller's
// to keep. Kept on the caller's stack frame, so targets nest.
struct RipTargetSave {
    uint8_t* bandBitmap;
    OLKRect area;
    int64_t areaTop, areaBottom, areaLeft, areaRight;
    int64_t reachTop, reachBottom, reachLeft, reachRight;
    OLKRect bandBox;
    int64_t bandTop, bandBottom, bandRows, outRows, outCols, curBandRows, rowBytes, bandBytes;
    float reqWidth, reqHeight;
    uint8_t* clipMap;
    uint8_t* coverMap;
    int64_t clipMapBytes, clipMapWidth;
    int32_t clipMapFresh;
    OLKRect clipBox;
    int64_t clipBoxI[4];
    uint32_t memoryMode;
    uint8_t clipRebuild, clipActive;
    int32_t clipDepth, clipIgnoredSaves;
    uint32_t bandLocalCoords;
    IPVis* curVis;
    IPVis* prevVis;
    RipBandOutputFn bandOutput, curBandOutput;
    RipDevice device;
    RipPixelFn curPixel;
    RipSpanFn curSpan;
    RipRectFn curSpan2;
    RipMemTarget* memTarget;
    const RipTile* patternTile;
    uint16_t pathPaintOp;
    float opacity;
    int32_t ignoreOpacity, blendMode;
    uint8_t maskAlpha;
    int32_t inOpacityGroup, inOpacityMask;
    IPVis* groupObject;
    IPVis* groupOwner;
    const void* groupSoftMask;
    int32_t groupBlendMode, groupDepth;
    uint8_t* twinBitmap;
    const uint8_t* twinOwner;
};
void ripSaveTarget(const RipRenderer* job, RipTargetSave* save);
void ripRestoreTarget(RipRenderer* job, const RipTargetSave* save);
// Draws one object as the walk would, without sending it to a group again
// (ripwalk.cpp).
int ripRenderVisOne(RipRenderer* job, IPVis* vis);
// Marks every object of the page not drawn but the object and the groups
// around it, after saving the page's marks (ipPageRestoreNoDrawMarks puts
// them back) (ripjob.cpp).
void ripDrawOnly(IPPage* page, IPVis* vis);
// The resolution and size limit of pattern fills drawn as pictures.
constexpr float kRipPatternImageScale = 2.0f;
constexpr int64_t kRipPatternImageMaxPixels = int64_t(16) << 20;

// ---- callbacks (ripcallbacks.cpp) -------------------------------------------
void ripSetDefaultCallbacks(RipCallbacks* callbacks);
bool ripBoxVisibleOnPage(const RipRenderer* job, const OLKRect* box, float lineWidth);
// The image renderer's data: an XObject image's stream rewound (its Decode
// array read on first use; NULL for inline images, whose samples are held),
// decoded bytes read from it with an inverting Decode applied (callers read
// whole pixels), and its files closed.
struct IPStream* ripImageOpenStream(IPVis* image);
int64_t ripImageReadRows(IPVis* image, struct IPStream* stream, uint8_t* buffer, int64_t count);
void ripImageCloseStream(struct IPStream* stream);
// ANDs the coverage map into the clip map, or (clear) empties the coverage map.
void clipMapCombine(RipRenderer* job, int clear);
// A fresh clip map copied from the one in force, when a save asked for it.
int ripClipMakeFresh(RipRenderer* job);
// Whether the clip map in force is the band's blank one (all 255), and its
// filling before anything reads it as bytes or writes into it.
inline bool ripClipMapBlank(const RipRenderer* job)
{
    return job->clipMap && job->clipMap == job->blankClipMap;
}
void ripClipMapFill(RipRenderer* job);

// ---- devices (ripdevice.cpp) -----------------------------------------------
int ripSetColourDevice(RipRenderer* job);
void ripClippedPixel(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour);
void ripClippedSpan(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour);
void ripFillRect(RipRenderer* job, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const RipColour* colour);
void ripWriteRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y);
// Coverage writers: mark coverMap (device coordinates).
void ripCoverPixel(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour);
void ripCoverSpan(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour);
void ripCoverRect(RipRenderer* job, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const RipColour* colour);
// The white of the device, written over a band.
void ripFillBandWhite(RipRenderer* job);
// The memory-piece writers of the job's device (pixel, span, row, colour),
// writing into job->memTarget: used in memory renders and pattern cells.
void ripSetMemoryWriters(RipRenderer* job);
// The glyph char-map writers: pixel, span and rectangle become the job's
// current writers (band-local coordinates into job->charMap); the row writer
// copies a run of char-map bytes.
void ripSetCharMapWriters(RipRenderer* job);
void ripCharMapRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y);
// The alpha device of masks (code 42, one byte a pixel): every writer stores
// job->maskAlpha, the row writer copies 8-bit rows.
#define RIP_DEVICE_ALPHA 42
void ripSetMaskDevice(RipRenderer* job);
// Blends one component (0 to 1) of source over backdrop with opacity a in a
// blend mode (IP_BLEND_*; other codes blend as Normal). With
// RIP_BLEND_BACKDROP_EMPTY in flags the backdrop holds nothing yet and the
// source is taken as it is. On one component, as on a gray device, Hue,
// Saturation and Color keep the backdrop and Luminosity takes the source.
#define RIP_BLEND_BACKDROP_EMPTY 1
float ripBlend(int mode, int flags, float source, float backdrop, float a);
// The blend function alone, B(source, backdrop), components 0 to 1.
float ripBlendMix(int mode, float source, float backdrop);
// A component 0 to 1 as a byte, rounded half up, as the blend rounds.
inline uint8_t ripUnitToByte(float v)
{
    v *= 255.0f;
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(v + 0.5f);
}
// ripBlend on bytes, rounded half away from zero.
uint8_t ripBlendByte(uint8_t source, uint8_t backdrop, float a, int mode, int flags);
// Blends a whole colour of `count` components as light (1 gray, 3 R G B, 4
// C M Y K complemented): the non-separable modes take the first three as
// R, G, B and a fourth from the backdrop (from the source for Luminosity);
// the others blend component by component as ripBlend.
void ripBlendColour(int mode, int flags, int count, const float* source, const float* backdrop, float a, float* out);
// ripBlendColour on bytes: the backdrop's bytes become the result.
void ripBlendColourBytes(int mode, int flags, int count, const uint8_t* source, uint8_t* backdrop, float a);
// Tiling of a pattern cell; the cell record and its writers.
struct RipTile {
    int64_t x0, y0; // origin in device pixels
    int64_t xs, ys; // steps
    int64_t w, h; // cell size
    const uint8_t* cell; // device bytes, rows of cellRowBytes
    int64_t cellRowBytes;
    const uint8_t* cover; // one byte per cell pixel, or NULL
    int coloured;
    // A lattice whose steps do not run along the device's axes (a rotated
    // or skewed pattern): w x h pixels at x0, y0 (left, bottom) hold the
    // tiled pattern over the parallelogram the steps span from the lattice
    // origin ox, oy; xs and ys are unused. Step vectors v1 = (v[0], v[1])
    // and v2 = (v[2], v[3]) in device pixels, y up; inv their inverse.
    int skewed;
    double ox, oy;
    double v[4];
    double inv[4];
};
// Where a band pixel falls in a tile: false for the gap between tiles.
bool ripTileLocate(const RipRenderer* job, const RipTile* tile, int64_t x, int64_t row, int64_t* c, int64_t* r);

// ---- patterns and shadings (rippattern.cpp) -----------------------------------
// A tiling pattern's record: its cell drawn in the device's pixels, which
// pixels the cell painted, and where and how often it repeats (device pixels).
struct RipPattern {
    uint8_t kind; // 1 tiling
    uint8_t paintType; // 1 coloured, 2 uncoloured
    uint8_t tilingType;
    uint8_t drawing; // its cell's objects are being walked
    uint8_t* cell;
    uint8_t* cover; // 255 where the cell painted
    int64_t coverWidth, coverBytes;
    int64_t length;
    int64_t cellHeight, cellWidth, cellBytes, cellRowBytes;
    OLKRect cellBox; // device pixels
    OLKRect pageBox; // the same before scaling
    IPMatrix matrix; // the pattern's matrix on top of the space it was set in
    float originX, originY;
    int64_t xStep, yStep; // never 0
    double xStepExact, yStepExact; // the steps before rounding (device pixels)
    int skewed; // the steps do not run along the device's axes: step holds them
    double step[4]; // v1 then v2, device pixels, y up
    IPDict* dict; // the pattern
    int32_t level; // the job's patternLevel when it was made
    RipTile tile;
    RipPattern* next;
};
RipPattern* ripPatternCreate(RipRenderer* job);
void ripPatternPop(RipRenderer* job);
// Pops the records of the object last painted at this level and puts the
// device's writers back when the tiling writers were in force.
void ripPatternEnd(RipRenderer* job);
// A colour of the pattern or shading family for ripSetPaint: a plain colour
// in *out (with a tiling pattern's writers installed, for an uncoloured one
// its base colour), or *paints 0. 0 or the error.
int ripPatternPaint(RipRenderer* job, const IPColour* in, IPColour* out, int* paints);
// Expands the axial and radial shadings filling paths of the list (before
// the walk; already expanded ones are kept).
int ripShadingPrepare(RipRenderer* job, IPVis* first);
// The matrix a path's points are drawn through: NULL for a shade object (sh),
// whose rectangle is in page space and whose matrix places its shading.
IPMatrix* ripPathDrawMatrix(IPVisPath* path);
// The grey of a shading kind not drawn, told once a document.
void shadingUnsupported(RipRenderer* job, IPColour* out, int type);
// ---- images (ripimage.cpp) --------------------------------------------------
// Draws an image object placed by toDevice (its unit square onto unscaled
// device space, the page matrix included): samples preloaded in the device's
// family, one a device pixel whose centre lies inside (images shown smaller
// average the samples under a pixel), colour keys and explicit mask streams
// honoured, image masks in the fill colour. Nothing is drawn for a singular
// matrix or samples that cannot be read. 0 or the error (4).
int imagePaint(RipRenderer* job, IPVis* image, const IPMatrix* toDevice);
// The same inside a Type 3 glyph's char proc: the samples are read as they
// are (not preloaded in the device's family) and the clip map is not tested;
// runs go through ripClippedSpan (masks) and ripWriteRow (colour images) as
// the glyph's fills do, so band-local char-map renders receive them too.
int imagePaintType3(RipRenderer* job, IPVis* image, const IPMatrix* toDevice);
// The inverse of [m0 m1 0; m2 m3 0; m4 m5 1] through its adjugate; false when
// the determinant is exactly 0.
bool imageInverseMatrix(const double* m, double* out);
// Corner order of an image: -1 when p is higher (or, within 0.1 in y, further
// left), 1 when lower (or right), else 0.
int imageCornerCompare(const OLKPoint* p, const OLKPoint* q);

// ---- paths (rippath.cpp) ---------------------------------------------------
struct RipPathState {
    RipRenderer* job;
    RipPathPoint* points;
    int64_t count;
    int64_t capacity;
    float curX, curY;
    float startX, startY;
    uint32_t afterMove;
    int64_t subpathCount;
    uint32_t circle;
    float circleX, circleY, circleR;
    uint32_t fillMode;
    uint32_t inDevice;
    float strokeWidth;
    float deviceWidth;
    uint32_t lineCap, lineJoin;
    float flatness;
    double scaleX, scaleY;
    const IPMatrix* matrix; // the path's own matrix on top of its points, or NULL
    int failed;
    // Curves are flattened even where they lie outside the clip box: a dash
    // pattern runs along the whole length, so a curve cut to its chord there
    // would move every dash after it (and differently in every band).
    uint32_t wholeCurves;
    // Glyph outlines (ripglyphpath.cpp): segments are relative displacements
    // in glyph units, scaled by glyphScale, summed into the pen and mapped
    // through glyphMatrix (glyph units to device pixels; its translation is
    // where the glyph starts within its first pixel); the points are then
    // device pixels from the glyph's whole-pixel origin.
    uint32_t glyph;
    float glyphScale;
    double penX, penY;
    double penStartX, penStartY;
    float glyphXScale, glyphYScale;
    IPMatrix glyphMatrix;
    uint32_t rescaled; // height snapping has redrawn the glyph
    struct RipGlyphMap* glyphMap; // where the glyph goes, or NULL to draw at glyphOriginX/Y
    struct RipGlyphHints* hints;
    const IPVisPath* glyphOutline;
    double glyphOriginX, glyphOriginY; // direct drawing: the device origin
};
// Appends a point (implicit close as given); 0 when out of memory.
int ripPathAppendPoint(RipPathState* s, float x, float y, int implicitClose);
// Sets the reach (see RipRenderer) to the job's whole area.
void ripReachWholeArea(RipRenderer* job);
void ripPathStateInit(RipPathState* state, RipRenderer* job, IPVisPath* path);
void ripPathStateFree(RipPathState* state);
int ripPathEnumerate(RipPathState* state, IPVisPath* path);
typedef int (*RipFillerFn)(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour,
    float width);
int enumPolysFlush(RipPathState* state, RipFillerFn filler, const RipColour* colour, int wide, IPVisPath* path);
// Draws the path's dash pattern when it has one and stroke is set (*drawn 1);
// only what lies inside the clip box grown by the width is walked.
int enumPolysDash(RipRenderer* job, RipPathState* state, const RipColour* colour, IPVisPath* path, int stroke,
    int* drawn);
// Each subpath of the device points through the wide-line stroker.
void enumPolysWideLine(RipRenderer* job, RipPathState* state, const RipColour* colour, const RipPathPoint* points,
    int64_t count);
// Flattened cubic and quadratic curves into a point list (page units).
struct RipDrawList {
    float* xy;
    int64_t count;
    int64_t capacity;
};
int flattenCubic(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale,
    const IPMatrix* matrix, RipDrawList* out);
int flattenQuad(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale, RipDrawList* out);
void ripDrawListFree(RipDrawList* list);

// ---- fillers (ripfill.cpp) -------------------------------------------------
// Resolves a colour into the device's family, 0 to 255; a pattern or shading
// colour through ripPatternPaint (counted). 0 or the error; *paints is 0 for a
// colour that paints nothing (Separation None).
int ripSetPaint(RipRenderer* job, RipColour* out, const IPColour* in, int* paints);
// Whether a paint code fills (or clips) by the even-odd rule.
bool ripEvenOddRule(int paintOp);
// The edge-table filler: rows of whole pixels through the span writer, each
// span's two end pixels weighted by their horizontal coverage; exact to the
// pixel where a device or a coverage pass needs whole pixels.
void fillPolygon(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour);
void fillRectPath(RipRenderer* job, const RipPathPoint* points, const RipColour* colour);
void fillCircle(RipRenderer* job, double x, double y, double r, const RipColour* colour);
void drawPolyline(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour);
void drawSegment(RipRenderer* job, double x0, double y0, double x1, double y1, const RipColour* colour);

// ---- output (ripoutput.cpp) ------------------------------------------------
int ripSelectImageWriter(const RipRequest* request, RipImageWriter* writer, uint32_t deviceCode);
// The page render's writer: hands nothing to a file.
void ripSelectNullWriter(RipImageWriter* writer);

// ---- progressive refresh and band suppression (riprefresh.cpp) ---------------
int refreshNoteObject(RipRenderer* job, IPVis* vis, int flush);
IPVis* bandSuppressRun(RipRenderer* job, IPVis* first);

// ---- wide lines (ripstroke.cpp) ----------------------------------------------
// How a wide polyline is drawn: join 0 miter, 1 round, 2 bevel; width in
// whole device pixels; cap 0 butt, 1 round, 2 projecting; the flatness of
// round caps in page units.
struct RipLineStyle {
    int32_t join;
    uint32_t width;
    int32_t cap;
    float roundCapTolerance;
};
// A segment's sides: P0 and P3 on one side, P1 and P2 on the other; P0 and
// P1 at the start, P2 and P3 at the end.
struct RipStrokeQuad {
    double x[4], y[4];
};
// Draws a polyline of device points (x, y pairs); closed when it ends where
// it starts and has more than two points.
void wideLine(RipRenderer* job, int64_t count, const float* xy, const RipColour* colour, float tolerance,
    RipLineStyle style);
// One segment, with the caps asked for; its quad in *out. False when the
// segment has no finite points.
bool drawGenLine(RipRenderer* job, const RipLineStyle& style, const RipColour* colour, double x0, double y0, double x1,
    double y1, bool startCap, bool endCap, bool closed, RipStrokeQuad* out);
void drawWideJoin(RipRenderer* job, const RipLineStyle& style, const RipColour* colour, const RipStrokeQuad& prev,
    const RipStrokeQuad& next, double jx, double jy);
// The cubic flattener with the page matrix left out (device-derived points).
int flattenCubicIn(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale,
    bool throughPage, RipDrawList* out);

// ---- anti-aliased strokes (ripagg.cpp) --------------------------------------
// Whether a stroke may take the anti-aliased route on this job and device.
bool ripAggStrokeTakes(const RipRenderer* job, IPVisPath* path);
// Draws the stroke anti-aliased under the clip map (*drawn 1), or leaves it
// to the polygon route (*drawn 0: a point beyond 10000 units).
int ripAggStroke(RipRenderer* job, IPVisPath* path, const RipColour* colour, float deviceWidth, int* drawn);
// Rasterises a clipping path of one subpath anti-aliased: into the cover map,
// cleared first (*drawn RIP_AGG_CLIP_COVER; the caller ANDs it into the clip
// map), or for an axis-aligned rectangle straight into the clip map (*drawn
// RIP_AGG_CLIP_APPLIED); or leaves it to the polygon route (*drawn 0, the
// cover map untouched).
#define RIP_AGG_CLIP_COVER 1
#define RIP_AGG_CLIP_APPLIED 2
int ripAggClip(RipRenderer* job, IPVisPath* path, int* drawn);
// An axis-aligned rectangle clip (after ripClipNarrow) that covers every
// pixel of the clip box whole: nothing to draw (*done 1; a page-wide
// rectangle around each run of text is common). Any other path is left to
// the cover-map route (*done 0).
int ripAggClipRectangle(RipRenderer* job, IPVisPath* path, int* done);
// Whether fills take the anti-aliased route: devices of a byte a channel
// (gray and RGB), writing pixels (not a clip's or a glyph's coverage, nor a
// pattern cell or a shading's bands).
bool ripAggFillTakes(const RipRenderer* job);
// Fills device points (subpaths split at the job's subpath ends, each
// closed) by the job's paint rule with anti-aliased edges: each pixel is
// written through the clipped writers at the object's opacity times its
// coverage. A page drawn in bands or tiles equals the page drawn at once.
void ripAggFill(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour);

// ---- glyphs (ripglyph.cpp, riptext.cpp) ---------------------------------------
struct IPFontPath;
struct IPGlyphBitmap;
// A glyph outline in device pixels: x, y pairs, each subpath starting at the
// pair index in starts; a closed subpath repeats its first point at its end.
struct RipGlyphShape {
    std::vector<float> xy;
    std::vector<int64_t> starts;
};
// Glyph bitmaps bigger than this a side, or of more pixels, are drawn
// directly, never stored: a document's store (at most 4,999 glyphs kept)
// then stays within a few hundred megabytes whatever its fonts hold.
#define RIP_GLYPH_MAX_SIDE 4096
#define RIP_GLYPH_MAX_AREA 65536
// Kinds of stored glyph bitmaps (the store's metrics word 0).
#define RIP_GLYPH_GREY 0
#define RIP_GLYPH_MONO 1
// The outline (relative segments in glyph units) under matrix, moved to
// (ox, oy); curves flattened, points that are not finite dropped. False when
// no point is left.
bool glyphShapeFromOutline(const IPFontPath* glyph, const IPMatrix* matrix, double ox, double oy, RipGlyphShape* out);
bool glyphShapeBounds(const RipGlyphShape& shape, double* x0, double* y0, double* x1, double* y1);
// Non-zero coverage of the window [left, left + width) x [bottom, bottom +
// height) into out (width x height bytes, rows from the bottom, 255 no ink).
void glyphRasterise(const RipGlyphShape& shape, int64_t left, int64_t bottom, int64_t width, int64_t height,
    uint8_t* out);
// A bitmap of the whole shape: bits (heap), width, height, stride, left and
// top (the lower-left pixel's offset from the origin the shape was made
// at). False when it cannot be made (too big, no memory); an empty shape
// gives true with no bits.
bool glyphBitmapFromShape(const RipGlyphShape& shape, IPGlyphBitmap* out);
// Stamps a bitmap with its lower-left pixel at origin + offsets: grey
// bitmaps paint at the job's opacity times coverage, one-bit bitmaps whole;
// intoClip marks the cover map instead (coverage of a half or more).
void glyphStamp(RipRenderer* job, const IPGlyphBitmap* bitmap, int kind, int64_t originX, int64_t originY,
    const RipColour* colour, int intoClip);
// The black outline of a 500-unit box at a glyph origin (device pixels).
int glyphMissingFontBox(RipRenderer* job, const IPMatrix* glyphToDevice, double originX, double originY);
// The dot of an invisible-character marker inside a device box.
void glyphMarkerDot(RipRenderer* job, const OLKRect* deviceBox, const RipColour* colour);
#define RIP_GLYPH_RGB 2 // three bytes a pixel: red, green, blue sub-pixels
// Sub-pixel coverage: the shape sampled at three times the horizontal
// resolution, each sub-pixel spread over its neighbours by a five-tap filter
// (weights 8, 77, 86, 77, 8 of 256) and stored as three bytes a pixel (R, G,
// B; 255 no ink). False when too big to store.
bool glyphRgbBitmapFromShape(const RipGlyphShape& shape, IPGlyphBitmap* out);

// ---- glyph outlines as paths (ripglyphpath.cpp) ----------------------------------
// A glyph drawn into a char map: one byte a pixel, 255 background, 0 ink,
// rows from the bottom; row i covers device rows from originY + i - 1 to
// originY + i above the glyph origin, column j the pixel originX + j.
struct RipGlyphMap {
    RipCharMap map; // "charMap"
    int64_t originX, originY;
    uint8_t* half; // the half-size map ("charMap2") of a glyph drawn at double size, or NULL
    int64_t halfWidth, halfHeight;
    int64_t halfOriginX, halfOriginY;
    float minY, maxY; // the outline's lowest and highest y, device pixels from the glyph origin
    int32_t refused; // the glyph is too big for a map
};
// Stem hints and the alignment zone of one glyph: pairs of edges in glyph
// units as the font gives them, then scaled to device pixels.
struct RipGlyphHints {
    std::vector<float> v, h; // vertical stems (x edges), horizontal stems (y edges), glyph units
    std::vector<float> vScaled, hScaled; // the same in device pixels, vertical ones limited
    std::vector<int32_t> vWidths, hWidths; // whole device pixels
    float stdV = 0, stdH = 0;
    float stdVScaled = 0, stdHScaled = 0;
    int32_t zoneBottom = 0, zoneTop = 0;
    int hasZone = 0;
    int snap = 0; // small text: height snapping allowed
};
struct IPFontPath;
// The state of a glyph outline: glyph matrix (glyph units to device pixels,
// translated by the glyph's place within its first pixel), glyph scales its
// a and d, the oversampling factor.
void ripPathStateInitGlyph(RipPathState* state, RipRenderer* job, const IPMatrix* glyphMatrix, float glyphScale);
// Walks the outline with the glyph segment table and fills it: into the
// state's glyph map through the char-map writers, or (no map) directly at
// the state's glyph origin through the device's writers. 0 or the error.
int enumGlyphPath(RipRenderer* job, const IPVisPath* outline, RipPathState* state, const RipColour* colour);
// Moves the device points: into a new char map (glyphMakeCharMap) or by the
// glyph origin when drawn directly. Nothing once placed.
int glyphPlacePoints(RipPathState* state);
// Sizes the state's char map from the points' extent (even sides), takes
// the origins off the points, and makes the half-size map of a glyph drawn
// at double size on a device that is not one-bit. 0 or the error (4); a
// glyph too big for a map leaves the map empty.
int glyphMakeCharMap(RipPathState* state);
// Scales the stems to device pixels; a vertical stem whose rounded edges
// would be wider than its own truncated width is narrowed to that width.
void glyphScaleHints(RipPathState* state);
// Whether the glyph's height is snapped to its alignment zone.
bool glyphNeedsHeightSnap(const RipPathState* state);
// Snaps the height: the glyph redrawn at the zone's height when that
// differs from the outline's by less than the tolerance, and placed on the
// zone's bottom. 0 or the error.
int glyphSnapHeight(RipPathState* state, const RipColour* colour);
// 0 for an unrotated positive scale, else 1.
int matrixIsNotPlainScale(const IPMatrix* m);
// The char map of an outline (relative segments in glyph units) under the
// glyph matrix (its translation a fraction of a pixel), hinted when the outline carries hints and snapped for small
// text (snap), as a stored bitmap: bits (heap; the half-size map when one
// was made), left and top as glyphStamp reads them. False when it cannot be
// stored (too big, no memory); an outline without points gives true, no bits.
bool glyphCharMapFromOutline(RipRenderer* job, const IPFontPath* glyph, const IPMatrix* glyphMatrix, int snap,
    IPGlyphBitmap* out);

// Slot 1 and the clip of clipping text (riptext.cpp).
int ripDrawText(RipRenderer* job, IPVisText* text);
// The text's box (its quad through the page matrix) at opacity 0.5 in a
// colour: outlined through slot 6 and shrunk to its middle 60 %, or filled
// through slot 7. 0 or the error.
int ripDrawTextBox(RipRenderer* job, IPVisText* text, const IPColour* colour, int outline);
// Rasterises the glyphs of a clipping text into the cover map.
int ripTextClipCover(RipRenderer* job, IPVisText* text);
// Type 3 text: each glyph's char proc read (once per code and text) with the
// font's Resources and drawn at the glyph's origin. 0 or the error.
struct IPGlyphListEntry;
int ripDrawType3Text(RipRenderer* job, IPVisText* text, const RipColour* ink, const IPGlyphListEntry* glyphs,
    int count);
// Whether text of this font size is drawn from stored bitmaps.
bool ripUseGlyphBitmaps(const RipRenderer* job, float fontSize);
// Drops one idle stored font of the document when the store holds too many glyphs.
void ripEvictGlyphCache(RipRenderer* job, IPDoc* doc);
// The text-smoothing setting: whether RGB devices would draw sub-pixel text.
int ripTextSmoothing(const RipRenderer* job);
