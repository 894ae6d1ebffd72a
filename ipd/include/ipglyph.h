// Glyphs: the outline of one character of a font (Type 1 and CFF charstrings,
// TrueType glyf entries with their composites), the outlines of a run made
// absolute for a text object, whether a character has any outline, FreeType
// glyph indexes and bitmaps (grey, mono, LCD, stroked), and the per-document
// store of drawn glyph bitmaps.
//
// Outlines are IPFontPath records (ipfont.h): a segment list in the path's
// arena in the format of path objects, each pair an offset from the point
// before it (the first move from the glyph origin; after a closepath from the
// start of the closed subpath), and a path object holding the list.
#pragma once
#include "global/text/istr.h"
#include "ipfont.h"

#include <cstdint>

struct IPRawFont;
struct IPVisText;
struct IPVisPath;
struct FT_FaceRec_;

// ---------------------------------------------------------------------------
// Outlines of one character

// Flags of ipFontGetCharPath.
enum : int {
    IP_CHARPATH_NO_HINTS = 1, // leave stems and alignment zones out
};

// Composite record of an IPFontPath (seven words): the glyph-list indexes of
// the base and of the accent, the accent's offset in glyph units, the base
// and accent standard-encoding codes, and whether the outline already holds
// both components drawn (1).
enum {
    IP_COMPOSITE_BASE = 0,
    IP_COMPOSITE_ACCENT = 1,
    IP_COMPOSITE_DX = 2,
    IP_COMPOSITE_DY = 3,
    IP_COMPOSITE_BASE_CODE = 4,
    IP_COMPOSITE_ACCENT_CODE = 5,
    IP_COMPOSITE_DRAWN = 6,
};

// The glyph of a code: TrueType outlines, Type 1 and CFF charstrings (Type 3
// and UniFont programs have none). Fills path (advance added to its totals,
// stems and alignment zones unless IP_CHARPATH_NO_HINTS) and returns its
// outline path object, or NULL for a glyph without one. text may be NULL
// (the font is then font); its render mode and colours paint the outline.
// An accented glyph (seac, or endchar with four operands) gets a composite
// record and an outline of both components. hintScale (may be NULL) gets 1
// when the glyph carries stem hints, else 0.
IPVisPath* ipFontGetCharPath(IPDoc* doc, IPVisText* text, IPFont* font, IPRawFont* raw, IPFontPath* path, int code,
    int encodingCode, int flags = 0, float* hintScale = nullptr);
// The same for a Type 1 or CFF glyph given by name (NULL for .notdef, other
// kinds and names the program lacks); no composite step.
IPVisPath* ipFontGetCharPathByName(IPDoc* doc, IPVisText* text, IPFont* font, IPRawFont* raw, IPFontPath* path,
    const char* glyphName, int flags = 0);
// What ipFontGetCharPath chose for a code, for tools and tests: kind 1 a
// charstring name (into name, size bytes), 2 a TrueType glyph id, 3 a CID
// (into *id); 0 when nothing is selected.
int ipFontGetCharGlyph(IPDoc* doc, IPFont* font, IPRawFont* raw, int code, int encodingCode, char* name, int size,
    int* id);
// Resets the path's own arena (never pass a shared arena such as the
// document's) and clears its segments, outline,
// composite record, stems and zones, so that it can take another glyph.
void ipFontPathReset(IPFontPath* path);
// Appends a segment of count floats (in the path's arena); NULL when out of memory.
void* ipFontPathAddSegment(IPFontPath* path, int kind, const float* numbers, int count);
// The path object of the segments, painted as the text's render mode asks
// (fill without a text); NULL without segments.
IPVisPath* ipFontPathMakeOutline(IPVisText* text, IPFontPath* path);

// Alignment zone and stems as the renderer reads them: pointers to the zone
// bottom and top (glyph units), and 0 for a glyph without hints.
void ipFontPathGetAlignment(const IPFontPath* path, int32_t** bottom, int32_t** top, float* value);

// TrueType: the glyph of a code into path (1/1000 em). Nothing for a missing
// raw font or glyph table.
void ipTrueTypeGetCharPath(IPFont* font, IPRawFont* raw, IPFontPath* path, int code);
// The outline of a glyph id (composites drawn, nested up to 8 deep); 0, or 19
// for a component index outside the glyphs, 36 for malformed glyph data.
int ipTrueTypeGetGlyphPath(IPRawFont* raw, IPFontPath* path, int glyph);
// The name a Type 1 or CFF program's own encoding gives a code, for a font
// whose dictionary leaves codes to that encoding (no Encoding, or
// Differences without BaseEncoding that do not name the code); NULL
// otherwise. pdfTeX's fonts leave ligatures, quotes and dashes to it.
const char* ipFontProgramEncodingName(const IPFont* font, const IPRawFont* raw, int code);
// Codes 222 and 223 of a simple TrueType font that select no glyph record
// draw as f followed by i (222) or l (223), as old Mac fonts keep their fi
// and fl ligatures there; nothing for other codes.
int ipTrueTypeLigaturePath(IPFont* font, IPRawFont* raw, IPFontPath* path, int code);
// Two glyphs as one outline, the second moved right by the first's largest
// x. Nothing when either has no outline.
int ipTrueTypeJoinGlyphs(IPRawFont* raw, IPFontPath* path, int first, int second);

// Charstrings: runs one Type 1 (type 2) or Type 2 (types 3 and 8) charstring
// on a fresh run state and fills path. Returns 1 when the glyph drew, 0 when
// it is empty or was given up (limits, non-finite numbers). accent receives
// (asb, adx, ady, bchar, achar) of an accented glyph, with *accented set.
struct IPCharStringResult {
    int accented;
    float accent[5];
    float lowY;
    float highY;
    float sideBearingX;
    float* hStems;
    int hCount;
    float* vStems;
    int vCount;
};
int ipCharStringRun(IPDoc* doc, IPRawFont* raw, IPDict* privateDict, IPFontPath* path, const uint8_t* data,
    int length, int type, IPCharStringResult* result);
// Type 1 charstring decryption (key 4330), dropping lenIV bytes (-1: none);
// NULL when lenIV is at or past the length. The buffer is heap (free()).
uint8_t* ipType1DecryptCharString(const uint8_t* data, int length, int lenIV, int* outLength);

// ---------------------------------------------------------------------------
// Absolute outlines

// Makes the paths' segments positions for the text object (the program's
// FontMatrix, else the font's, times the text matrix, both without
// translation; each character at its position) and returns a new array (heap)
// of their outlines, or NULL (15 without a raw font).
IPVisPath** ipFontPathArrayConvertToAbsolute(IPVisText* text, IPFont* font, const CharString* chars,
    IPFontPath** paths);
// One path made absolute under a matrix with the origin at (x, y).
int ipFontPathConvertToAbsolute(IPFontPath* path, const IPMatrix* matrix, float x, float y);
// The FontMatrix that applies to a font's glyph units (program's, else the font's), translation dropped.
void ipFontGetOutlineMatrix(IPFont* font, IPRawFont* raw, IPMatrix* out);

// ---------------------------------------------------------------------------
// Glyph presence

enum {
    IP_HASPATH_YES = 0,
    IP_HASPATH_BLANK = 73,
    IP_HASPATH_NONE = 15,
    IP_HASPATH_LOAD = 36,
    IP_HASPATH_TYPE3 = 14,
};
// 0 when the character has an outline with a contour, 73 when its glyph has
// none, 15 when no glyph is found, 36 when FreeType cannot load it, 14 for a
// Type 3 font; another error code on failure.
int ipCharHasPath(IPFont* font, int code);
// The FreeType glyph index of a code as a text object hands it over (its
// Unicode value when the face's Unicode charmap serves the font), -1 for none.
int ipFTGlyphForCode(IPFont* font, int code);

// ---------------------------------------------------------------------------
// FreeType

// The renderer's glyph request: the fields filled or read here.
struct IPGlyphRequest {
    uint16_t code;
    int32_t glyph;
    int32_t width;
    int32_t rows;
    int32_t pitch;
    int32_t stroke; // draw the outline stroked
    int32_t strokeRadius; // 16.16
    int32_t mono;
    int32_t lcd;
    int32_t left;
    int32_t bottom; // bitmap top minus rows
};

// Largest bitmap side FreeType renders for a glyph; larger ones are refused.
#define IP_FT_MAX_BITMAP 4096

// Chooses the face's charmap for the font (after a CID TrueType program's
// is dropped). 0, or 35 when one cannot be set.
int ipFTChooseCharmap(IPFont* font, FT_FaceRec_* face);
// Whether codes go to the face's Unicode charmap as Unicode values.
int ipFTUseUnicode(FT_FaceRec_* face, IPFont* font, int kind);
// The font's Differences applied to the values of characters: a record
// whose code the Differences name gets the glyph name's Unicode value in
// its unicode field; a name outside the glyph list, and a code the
// Differences do not name, leave the record as it is. The (code, name)
// pairs are read once and kept in the font. A new heap copy; NULL on
// allocation failure.
CharString* ipFTApplyDifferences(IPFont* font, const CharString* chars);
// The FreeType glyph index of a code, -1 for none.
int ipFTGetGlyphIndex(IPFont* font, FT_FaceRec_* face, int code, int keepGlyphZero);
int ipFTCharToGlyph(IPFont* font, FT_FaceRec_* face, int code, int keepGlyphZero);
// Sizes the face: size × scale pixels per em (clamped to what 26.6 holds;
// 0 leaves the face unsized and rendering gives nothing), the matrix's
// linear part divided by size as the transform. Always 0.
int ipFTSetSize(FT_FaceRec_* face, const IPMatrix* matrix, float size, float scale);
// Renders the request's glyph index: fills width, rows, pitch, left, bottom
// and returns the bitmap (turned upside down; grey and LCD inverted), a heap
// copy when copy is set (free()), else the slot's own. NULL for FreeType
// errors, size 0 and bitmaps over IP_FT_MAX_BITMAP a side.
uint8_t* ipFTRenderGlyph(IPDoc* doc, FT_FaceRec_* face, IPFont* font, IPGlyphRequest* request, int blankTest,
    int copy);
// The same after mapping the request's code (ipFTCharToGlyph).
uint8_t* ipFTRenderChar(IPDoc* doc, IPFont* font, FT_FaceRec_* face, IPGlyphRequest* request, int blankTest,
    int copy, int keepGlyphZero);
// Type 1 and CFF: the glyph of the font's glyph name for the code.
uint8_t* ipFTRenderCharByName(IPDoc* doc, IPFont* font, FT_FaceRec_* face, IPGlyphRequest* request, int blankTest,
    int copy);
// Frees the stroked glyph kept for the thread's last stroked render.
void ipFTReleaseGlyph(FT_FaceRec_* face);

// ---------------------------------------------------------------------------
// Stored glyphs

#define IP_STORED_GLYPHS 400
#define IP_STORED_FONTS_MAX 256

struct IPGlyphBitmap {
    uint8_t* bits; // heap
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t left;
    int32_t top;
    uint8_t* halved; // heap: ipBitmapHalve's output
    int32_t halvedStride;
};

struct IPCacheTreeNode {
    int32_t code;
    int32_t slot;
    IPCacheTreeNode* left;
    IPCacheTreeNode* right;
};

struct IPStoredFont {
    uint32_t fontKey;
    int32_t number;
    char* fontName; // heap
    int32_t useCount;
    float size;
    uint8_t style;
    float transform1[4];
    int32_t value1;
    float transform2[4];
    int32_t value2;
    float italicAngle;
    IPCacheTreeNode* root;
    int32_t glyphCount;
    uint32_t lastUse;
    IPGlyphBitmap glyphs[IP_STORED_GLYPHS];
    float metrics[IP_STORED_GLYPHS][4];
    IPStoredFont* next;
};

struct IPFontLookup {
    IPStoredFont* first;
    IPStoredFont* last;
    uint32_t glyphCounter;
    uint32_t glyphTotal;
    int32_t fontCount;
};

// What the renderer asks a stored font for.
struct IPStoredFontRequest {
    const char* fontName;
    uint32_t fontKey;
    float size;
    uint8_t style;
    float transform1[4];
    int32_t value1;
    float transform2[4];
    int32_t value2;
};

int ipDocCreateFontLookup(IPDoc* doc);
// Frees every stored font of the document's render font cache and the cache
// itself; the renderer makes a new one when it next draws text.
void ipDocFreeFontCache(IPDoc* doc);
IPFontLookup* ipDocGetFontLookup(const IPDoc* doc);
// The stored font of a request: last when it matches, else the chain's match
// (a use moved from last to it); NULL with *number the counter raised by one.
IPStoredFont* ipStoredFontFind(IPFontLookup* lookup, const IPStoredFontRequest* request, float italicAngle,
    int32_t* counter, IPStoredFont* last, int32_t* number);
IPStoredFont* ipStoredFontFindFrom(const IPStoredFontRequest* request, IPStoredFont* first, const char* name,
    int32_t number, float italicAngle, IPStoredFont* previous);
// Appends a new stored font with one use; when the lookup holds
// IP_STORED_FONTS_MAX already, the least recently used one is freed first.
IPStoredFont* ipStoredFontAdd(IPFontLookup* lookup, const IPStoredFontRequest* request, float italicAngle,
    int32_t number);
// The link that holds or would hold the code's node; the node made there.
IPCacheTreeNode** ipStoredFontFindGlyph(IPStoredFont* font, int code);
IPCacheTreeNode* ipStoredFontAddGlyph(IPCacheTreeNode** link, int code, int slot);
// Takes the next slot for a code (flushing a full stored font first) and
// records its use; the slot index, or -1 for code -2 and allocation failure.
int ipStoredFontStoreGlyph(IPFontLookup* lookup, IPStoredFont* font, int code);
void ipStoredFontFlush(IPFontLookup* lookup, IPStoredFont* font);
// Halves a one-byte-per-pixel bitmap into its halved buffer; the position
// after the last output row (NULL when nothing was made).
uint8_t* ipBitmapHalve(IPGlyphBitmap* bitmap);
int ipTransformsEqual(const float* a, const float* b);
