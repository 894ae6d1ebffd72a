// Document fonts: the in-memory form of one PDF font dictionary (IPFont), made
// on first use by ipDocGetFont and found again through the document's font
// chain, so every text object naming the same dictionary shares one record.
// It carries the type, encoding and glyph names, widths or built-in standard
// metrics, descriptor values, bounding box, FontMatrix and the ToUnicode and
// Encoding CMaps, and the caches the text layers fill. Also the outline of one
// glyph (IPFontPath), the widths and metrics readers, the font names, type
// texts and program kinds, and the Type 0 (CID) loader.
//
// The record lives in the document's arena; what it owns on the heap (CMaps,
// tables) goes with ipDocFreeFonts when the document is freed.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"
#include "ipmatrix.h"

struct IPCMap;
struct IPRawFont;
struct IPFamilyName;
struct OLKChain;
struct FT_FaceRec_;

// Type flags.
enum : uint8_t {
    IP_FONT_STANDARD_METRICS = 1, // widths from the built-in metrics of a standard font
    IP_FONT_TYPE1 = 2,
    IP_FONT_TYPE3 = 4,
    IP_FONT_CIDTYPE0 = 8,
    IP_FONT_CIDTYPE2 = 16,
    IP_FONT_UNUSABLE = 0x80, // no usable program: codes are shown as they are
};

// Encoding codes.
enum : uint8_t {
    IP_FONT_ENC_STANDARD = 0,
    IP_FONT_ENC_MACROMAN = 1,
    IP_FONT_ENC_WINANSI = 2,
    IP_FONT_ENC_PDFDOC = 3,
    IP_FONT_ENC_SYMBOL = 4,
    IP_FONT_ENC_ZAPFDINGBATS = 5,
    IP_FONT_ENC_CUSTOM = 6, // the program's built-in encoding or a custom one
};

// Program kinds (of a loaded program, or as the dictionary says).
enum {
    IP_PROGRAM_NONE = 0,
    IP_PROGRAM_TYPE1 = 2,
    IP_PROGRAM_TYPE1C = 3,
    IP_PROGRAM_TYPE3 = 4,
    IP_PROGRAM_TRUETYPE = 5,
    IP_PROGRAM_CIDCFF = 8,
    IP_PROGRAM_CIDTRUETYPE = 16,
    IP_PROGRAM_UNIFONT = 32,
};

// One width: the code (-1 for a glyph of the built-in metrics that its font
// encodes nowhere, found by name only), the width in units per 1000 and the
// glyph-name index (0 for widths read from Widths).
struct IPFontWidth {
    int32_t code;
    float width;
    int32_t glyph;
};

// One group of a CIDFont's W array: CIDs first..last, with count widths (1:
// one width for the whole range).
struct IPCIDWidthRange {
    uint32_t first;
    uint32_t last;
    int count;
    float widths[1]; // count values
};

// A composite (accented) glyph of a standard font: glyph-list indexes of the
// composite, its base and its accent, and where the accent stands.
struct IPStandardComposite {
    int32_t composite;
    int32_t base;
    int32_t reserved[2];
    int32_t accent;
    int32_t accentX;
    int32_t accentY;
};

#define IP_FONT_BIG_SPACES 20
#define IP_FONT_NAME_SIZE 512

struct IPFont {
    uint8_t typeFlags;
    uint8_t encoding; // IP_FONT_ENC_…
    uint8_t standardSubstitute; // widths of a standard font chosen by name likeness
    uint8_t guessedNames; // the encoding uses names outside the glyph list
    uint8_t differencesOnly; // Differences without BaseEncoding
    uint8_t hasDifferences;
    uint8_t symbolState; // 0 not known, 1 symbol font, 2 not
    uint8_t symbolMark; // counts as a symbol font whatever its name
    IPDict* dict; // the font dictionary; of a Type 0 font the Type 0 dictionary
    IPRawFont* program; // the parsed program, NULL until loaded
    const char* glyphNames[256]; // into the glyph list or the name atoms; NULL for none
    uint8_t nameFormat; // numeric glyph names: 1 hexadecimal, 2 decimal, 0 not detected
    IPFontWidth* widths; // in the document's arena, or the built-in metrics
    uint16_t unicodeCache[256]; // 0: not yet known
    int32_t userMapGeneration; // the user character map the caches were filled under
    float widthCache[256]; // 0: not yet known
    int32_t* unicodeToCode; // heap; 0 not looked up, -1 none, 0xFFFE a positioned space
    int32_t unicodeToCodeSize;
    IPCMap* encodingCMap; // CID fonts: code to CID
    IPCMap* toUnicode; // NULL when absent or unreadable
    int32_t caseRepair; // ToUnicode maps codes differing only in case to one text
    int32_t wideToUnicode; // ToUnicode maps some code 0-255 to one character above U+00FF
    IPCMap* cidUnicode; // CID fonts: CID to Unicode of the character collection
    IPCIDWidthRange** cidWidths; // in the document's arena
    int32_t cidWidthCount;
    float defaultWidth; // DW, 1000 when absent; 250 for built-in metrics
    float verticalOrigin; // DW2 first value, 800 when absent
    float verticalAdvance; // DW2 second value, -1000 when absent
    int32_t translationCount;
    uint8_t translationFlag;
    IPMatrix matrix; // FontMatrix
    OLKRect bbox; // FontBBox (top, left, bottom, right)
    int32_t descent; // -216 when absent
    int32_t installedFile; // made from an installed font file
    uint16_t firstChar;
    uint16_t lastChar;
    uint16_t widthCount;
    int32_t descriptorFlags;
    int16_t italicAngle;
    uint16_t missingWidth; // 250 when absent unless Type1 (0)
    int32_t boldState; // 0 not known, 1 not bold, 2 bold
    int32_t italicState; // 0 not known, 1 not italic, 3 italic
    char displayName[IP_FONT_NAME_SIZE]; // empty until made
    char tablePrefix[IP_FONT_NAME_SIZE]; // always empty: tables come from the program itself
    uint8_t bigSpaceCount;
    uint8_t spaceStates[256]; // 0xC7 not known, 1 blank, 0 ink
    uint16_t bigSpaceCodes[IP_FONT_BIG_SPACES];
    void* differencesList; // TrueType: sorted (code, glyph name) list, heap
    int32_t differencesCount;
    char* fileName; // heap: the program's file on disc, when loaded from one
    FT_FaceRec_* face;
    int32_t keepFile; // the file is an installed font
    uint16_t* cidToGid; // heap
    int32_t cidToGidSize;
    IPFont* next; // the document's chain
    // Whether a code's glyph in the program is blank (ipFontGlyphIsBlank):
    // 0 not known, 1 ink, 2 blank. Codes 0-255 here; codes to 65535 in
    // pages of 256 made on first use in the document's arena (256 page
    // pointers, then the pages). Both are for glyphBlankProgram: another
    // program clears them.
    uint8_t glyphBlank[256];
    uint8_t** glyphBlankPages;
    IPRawFont* glyphBlankProgram;
};

// A character a document shows in a font: the record of a mapped-character list.
struct IPMappedChar {
    uint16_t code;
    IPFont* font;
};

#define IP_FONT_LIST_NAME_SIZE 128

// An entry of a font list: an installed face, or a font of the document.
struct IPFontListEntry {
    char name[IP_FONT_LIST_NAME_SIZE]; // installed: the full name; document: BaseFont
    IPDict* fontDict; // the font's dictionary, once it is in the document
    IPFont* font; // the loaded font, none until loaded
    IPStream* programStream; // document fonts: the program stream
    IPRawFont* rawFont; // a program read for a font that embeds none, kept for reuse
    IPMappedChar* chars; // heap: characters the document shows in this font
    int32_t numChars;
    char* filePath; // heap: the font file
    char* family; // heap or none: read from the file, else made on first request
    char* subFamily; // heap or none: likewise
    char* familyKey; // heap: the family part of name, as the name keys reduce it
    int32_t flags; // 1: the cmap has a Microsoft Symbol subtable
    char nameKey[IP_FONT_LIST_NAME_SIZE]; // the name key, empty until made
    char tempFilePath[512]; // a file of the entry, deleted with the list
    int32_t numGlyphs; // 0 until counted
    int32_t collectionIndex; // the face's index in a collection file; 0 for a single font
    int32_t fromResourcePage; // document fonts: first met on a resource page
};

// ---------------------------------------------------------------------------
// Document fonts

// The font of a font dictionary: found in the document's chain, else made and
// added at its head. program is attached to a Type 0 font's descendant that
// has none (NULL for most callers). NULL with the error of the failing step:
// 34 "/Subtype missing from font dict", a widths or encoding failure, 34 for a
// Type 0 font whose descendant is itself a Type 0 font.
IPFont* ipDocGetFont(IPDoc* doc, IPDict* dict, IPRawFont* program);
// Frees what every font of the chain owns (CMaps by one use each, tables,
// programs, faces; a font file only when the document registered it as
// temporary), then the document's CMap cache and CMap parse context.
void ipDocFreeFonts(IPDoc* doc, IPFont* first);
// The head of the document's font chain.
IPFont* ipDocGetFirstFont(const IPDoc* doc);
void ipDocAddFont(IPDoc* doc, IPFont* font);
// Clears the translation count and flag of every font of the chain.
void ipDocClearFontMarks(IPDoc* doc);
// The font the text editor draws with: a Type1 font dictionary {Subtype Type1,
// BaseFont EditControl, FontName Orlec-Unifont} with fixed metrics (every code
// half an em), in the document's arena, outside the chain. NULL when out of memory.
IPFont* ipDocCreateEditControlFont(IPDoc* doc);

// Accessors, each safe on NULL (0 or NULL).
int ipFontGetTypeFlags(const IPFont* font);
int ipFontIsUnusable(const IPFont* font);
// WMode of the Encoding CMap's dictionary of a CID font; else 0.
int ipFontGetWMode(const IPFont* font);
int ipFontGetEncodingCode(const IPFont* font);
int32_t* ipFontGetDescriptorFlags(IPFont* font);
int ipFontHasUnicodeSource(const IPFont* font);
int ipFontHasGuessedNames(const IPFont* font);
void ipFontSetRawFont(IPFont* font, IPRawFont* program);
// The FontMatrix; for NULL a zeroed matrix.
const IPMatrix* ipFontGetMatrix(const IPFont* font);
// The FontMatrix without translation, times the glyph dictionary's FontMatrix when it has one.
void ipFontGetGlyphMatrix(const IPFont* font, IPDict* glyphDict, IPMatrix* out);
void ipFontGetCharRange(const IPFont* font, int* first, int* last);
const char* ipFontGetCachedName(const IPFont* font);
void ipFontSetCachedName(IPFont* font, const char* text);
// Clears the code-to-Unicode cache and frees the Unicode-to-code table.
void ipFontResetCharMaps(IPFont* font);

// The space-code table. Codes below 256 store their state; a code of 256 and
// above set non-zero joins the big space codes (at most 20, further ones are
// dropped). Asking: 0xFFFE is always blank; codes below 256 give their state,
// others 1 when listed.
void ipFontSetSpaceCode(IPFont* font, int code, int state);
int ipFontGetSpaceCode(const IPFont* font, int code);

// The program of a font (iprawfont.h): loaded on first use and shared by the
// fonts naming the same program stream; NULL for a font without a usable one.
IPRawFont* ipFontGetRawFont(IPFont* font);

// ---------------------------------------------------------------------------
// Widths and metrics

// Reads the widths into the record: CID fonts from W, DW and DW2; simple fonts
// from Widths (FirstChar and LastChar clamped to 0-255, a reversed range gives
// none, an element that is not a number counts as missing), or the built-in
// metrics of the font's name or a standard font like it (*usedStandard := 1).
int ipFontReadWidths(IPDoc* doc, IPFont* font, int* usedStandard);
// FontDescriptor Flags, ItalicAngle and MissingWidth; 35 when the descriptor
// or its Flags is missing (the font is made all the same).
int ipFontReadDescriptor(IPFont* font);
void ipFontReadBBox(IPFont* font);
void ipFontReadMatrix(IPFont* font);
// Points the width records at the built-in metrics of a standard font; 15
// "Font '%s' description not found" when there are none.
int ipFontLoadStandardMetrics(IPFont* font, const char* name);
// The name of the standard font whose built-in metrics the font's widths are
// ("Symbol", "Times-Roman"…), or NULL when its widths are its own.
const char* ipFontStandardMetricsName(const IPFont* font);
// The built-in metrics of a name: first code, last code, records covering
// them (count), all records (total, those beyond count found by glyph only).
const IPFontWidth* ipStandardMetricsFind(const char* name, int* first, int* last, int* count, int* total);
// The composite record of a glyph of a standard font, or NULL.
const IPStandardComposite* ipFontFindStandardComposite(const char* fontName, const char* glyphName);
// Repairs widths read from a Widths array that gives every code without a
// Differences name one width (FirstChar 0, LastChar at least 255, a standard
// font's name): those codes take the standard widths. Only the width records
// change; the font dictionary stays as the file has it.
void ipFontPatchWidths(IPFont* font);
// The width record of a code: by code from Widths, by glyph name from the
// built-in metrics. 1 and the width when there is one, else 0.
int ipFontFindWidth(const IPFont* font, int code, float* width);
// DW, DW2 and W of a CIDFont dictionary into the record (35 for a W group
// whose first element is no integer, whose second is neither array nor
// integer, or whose widths are not numbers).
int ipFontReadCIDWidths(IPDoc* doc, IPFont* font);

// ---------------------------------------------------------------------------
// Type 0 fonts

// The font of a Type 0 dictionary: the record of its first descendant
// (ipDocGetFont), re-pointed at the Type 0 dictionary, with the ToUnicode CMap,
// the case-repair flag, the Encoding CMap (a predefined name or an embedded
// stream) and the CID Unicode CMap of its character collection. NULL with 34
// "BaseFont missing from type 0 font\n", NULL without a descendant dictionary,
// 34 for a descendant that is a Type 0 font; 34 "/Encoding missing from CID
// font" when there is no Encoding (the font is returned all the same).
IPFont* ipType0FontLoad(IPDoc* doc, IPDict* dict, IPCMap* toUnicode, IPRawFont* program);
// Reads the descendant's CIDToGIDMap stream into the font's CID-to-glyph
// table (at most 65,536 entries; the name Identity, a missing or unreadable
// stream leave the font without one). Nothing without a raw font or when the
// font has a table already.
void loadCidToGidMap(IPFont* font, IPRawFont* raw, IPDict* descendant);
// Whether the font reads codes as CIDs unchanged: an Encoding name holding
// "Identity", neither Encoding name nor CMap, or "Identity" in its name.
int ipFontIsIdentity(const IPFont* font);
int ipFontEncodingIsIdentity(const IPFont* font);

// ---------------------------------------------------------------------------
// Names, glyph names and type texts

// BaseFont, else Name, as UTF-8 into out (size bytes with the terminator): a
// name that is not UTF-8 read as Latin-1; one with bytes above 126 taken as
// GB2312 or Shift-JIS when that gives a known East Asian font name. Returns
// the length; 0 and an empty text without a name.
int ipFontGetName(const IPFont* font, char* out, int size);
int ipFontDictGetName(IPDict* dict, char* out, int size);
// FontName of a FontDescriptor as text (a string FontName only with an owner).
const char* ipFontDescGetFontName(IPDoc* owner, IPDict* descriptor);
// The font's clean display name (cached in the font) into out (512 bytes).
char* ipFontGetCleanName(IPFont* font, char* out, const char* name);
int ipFontIsBold(IPFont* font, const char* name);
int ipFontIsHeavy(IPFont* font, const int32_t* flags, const char* name);
// italicAngle: the descriptor's ItalicAngle, or NULL.
int ipFontIsItalic(IPFont* font, const int16_t* italicAngle, const char* name);
int ipFontIsSymbolName(const char* name, int symbolMark);
int ipFontIsSymbolFont(IPFont* font, const char* name);
int ipFontGetSymbolMark(const IPFont* font);
// The symbol-name test, with the font's symbol mark, on the name key of the
// font's name (with the PS/MT step).
int ipFontFamilyIsSymbol(IPFont* font);
// 1 when the name keys of both fonts' names (without the PS/MT step) are
// equal ignoring case; 0 otherwise or without a font.
int ipFontSameFamily(IPFont* a, IPFont* b);
// Whether a CIDFontType2 program selects the Microsoft Symbol cmap (0 without a program).
int ipFontIsSymbolicCIDTrueType(const IPFont* font);
// New texts freed by the caller (NULL on allocation failure or without a program).
char* ipFontGetGlyphName(IPFont* font, int code);
char* ipFontGetGnnCharName(const IPFont* font, int code);
char* ipFontFindOddCharName(const IPFont* font, IPRawFont* program, int code);
int ipFontHasOddNames(const IPFont* font);
int ipFontGetProgramType(const IPFont* font);
int ipFontDictGetProgramType(IPDict* dict);
char* ipFontGetTypeStr(const IPFont* font);
char* ipFontGetSourceStr(const IPFont* font);
IPName* ipFontNameStripVersion(const IPName* name);
int ipFontCompareBaseNames(const IPFont* a, const IPFont* b);

// ---------------------------------------------------------------------------
// Glyph outlines

struct IPFontPath {
    float advanceX;
    float advanceY;
    float totalX;
    float totalY;
    OLKPoint sideBearing;
    float deviceAdvance[2];
    void* firstSegment; // in the path's arena
    void* lastSegment;
    int32_t* topZone;
    int32_t* bottomZone;
    float blueScale;
    float* hStems; // pairs of edges
    int32_t hStemCount;
    float* vStems; // (edge, 0) pairs
    int32_t vStemCount;
    float stdVStem;
    float stdHStem;
    void* outline; // path object, NULL for a blank glyph
    int32_t* composite; // seven words, heap
    void* owner; // page or document
    OLKChain* arena;
};

// A zeroed path (tag " IPFontPath") with owner and arena set; NULL when out of memory.
IPFontPath* ipFontPathCreate(void* owner, OLKChain* arena);
void ipFontPathFree(IPFontPath* path);
const OLKPoint* ipFontPathGetSideBearing(const IPFontPath* path);
void ipFontPathSetOutline(IPFontPath* path, void* outline);
void* ipFontPathGetOutline(const IPFontPath* path);
void ipFontPathClearComposite(IPFontPath* path);
int32_t* ipFontPathGetComposite(const IPFontPath* path);
void ipFontPathGetAdvance(const IPFontPath* path, float* x, float* y);
void ipFontPathSetAdvance(IPFontPath* path, float x, float y);
void ipFontPathGetBlueZones(const IPFontPath* path, int32_t** top, int32_t** bottom, float* blueScale);
void ipFontPathGetVStems(const IPFontPath* path, float** stems, int* count, float* standard);
void ipFontPathGetHStems(const IPFontPath* path, float** stems, int* count, float* standard);

// ---------------------------------------------------------------------------
// Keywords

int ipOpDefineFont(IPParseContext* ctx); // definefont
