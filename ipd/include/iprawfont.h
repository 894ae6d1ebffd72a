// Font programs: the parsed form of one embedded program (IPRawFont), loaded
// the first time a font needs glyphs and shared by every font whose
// dictionary names the same program stream. The readers: TrueType tables
// (with the cmap lookups), CFF and CID-keyed CFF, Type 1 programs run through
// the interpreter, Type 3 CharProcs, and the Type 0 loader that picks one of
// them for a CIDFont.
//
// Every reader works on the program's bytes, read once from the stream's
// decode chain into programData (the same bytes the FreeType face reads), so
// offsets are indexes, never rewinds.
//
// A raw font is a heap record owned by the document (ipDocFreeFonts frees it);
// its dictionaries, arrays and strings live in the document's arena.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

#include <cstdint>
#include <string>
#include <vector>

struct IPFont;
struct IPFeed;
struct FT_FaceRec_;
struct IPBuiltInFontDigest;

// One table record of a TrueType table directory.
struct IPTrueTypeTable {
    char tag[5];
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
};

// A format 2 subHeader.
struct IPTrueTypeSubHeader {
    uint16_t firstCode;
    uint16_t entryCount;
    int16_t idDelta;
    uint16_t idRangeOffset;
};

// One cmap subtable considered by the choice.
struct IPTrueTypeCmapRecord {
    uint8_t platform;
    uint8_t encoding;
    int32_t failed;
};

// A glyph record, filled by the glyph outline reader.
struct IPTrueTypeGlyphRecord {
    uint8_t bytes[24];
};

#define IP_TT_MAX_CMAPS 100

struct IPTrueTypeTables {
    float version = 0;
    float fontRevision = 0;
    OLKRect fontBox = {0, 0, 0, 0}; // top, left, bottom, right in font units
    std::vector<IPTrueTypeTable> tableDir;
    int32_t tableCount = 0;
    IPStream* stream = nullptr;
    uint8_t isStandardOrder = 0; // post format 1.0
    uint8_t hasPostNames = 0; // post format 2.0 read
    std::vector<std::string> glyphNames; // post format 2.0, one per glyph ("" for none)
    int32_t numGlyphs = 0;
    int32_t glyphRecordCount = 0;
    std::vector<IPTrueTypeGlyphRecord> glyphRecords;
    std::vector<float> hMetrics; // advance, left side bearing per glyph in 1/1000 em
    std::vector<uint32_t> glyphOffsets; // per glyph record, plus one
    std::vector<int32_t> glyphIndex; // per glyph its record, -1 without outline
    std::vector<int32_t> locaCopy; // loca offsets, -1 without outline
    std::vector<uint16_t> glyphCodes; // formats 0, 6, 12
    int32_t glyphCodesSize = 0;
    int32_t segCount = 0;
    std::vector<uint16_t> endCount, startCount, rangeWords;
    std::vector<int16_t> idDelta;
    uint16_t cmapFormat = 0;
    float unitsScale = 1.0f;
    uint8_t locFormat = 0;
    std::vector<int32_t> format4Codes;
    uint16_t subHeaderKeys[256] = {};
    std::vector<IPTrueTypeSubHeader> subHeaders;
    std::vector<uint16_t> glyphIndexArray;
    int32_t cmapCount = 0;
    IPTrueTypeCmapRecord cmapRecords[IP_TT_MAX_CMAPS] = {};
    uint8_t cmapPlatform = 0;
    uint8_t cmapEncoding = 0;
    uint8_t hasCmap = 0; // a subtable was selected and read
    int32_t* mappableCodes = nullptr; // (glyph, code) pairs, heap
    int32_t mappableCount = 0;
};

// One Font DICT of a CID-keyed CFF program.
struct IPCFFFontDict {
    IPDict* dict; // made on first use, with its Private entry
    std::vector<int64_t> subrs; // offset, length pairs of its local subroutines
    int64_t offset; // of its DICT in the CFF data
    int64_t length;
};

struct IPRawFont {
    uint8_t type = 0; // IP_PROGRAM_…
    IPDict* fontDict = nullptr;
    IPArray* encoding = nullptr;
    int32_t encodingIsEmpty = 0;
    int32_t encodingHasNames = 0;
    IPDict* fontInfo = nullptr;
    IPDict* privateDict = nullptr;
    IPDict* charProcs = nullptr; // Type 3
    char ordering[512] = {};
    IPDict* charStrings = nullptr;
    uint8_t glyphNameStyle = 0;
    std::vector<int64_t> localSubrs; // CFF: offset, length pairs
    IPTrueTypeTables tt;
    int32_t encodingFormat1 = 0;
    IPStream* programStream = nullptr;
    std::vector<IPCFFFontDict> fdArray;
    const std::vector<int64_t>* currentSubrs = nullptr;
    int32_t fdCount = 0;
    std::vector<int32_t> fdSelect;
    std::vector<int32_t> charset;
    int32_t glyphCount = 0;
    int32_t isSubstitute = 0;
    int32_t uniqueID = -1;
    int32_t filled = 1;
    int32_t isBuiltIn = 0;
    char stdName[512] = {};
    std::vector<uint8_t> programData; // the whole decoded program
    uint32_t programLength = 0;
    // Offset of the CFF data inside programData (an OpenType program's CFF table).
    uint32_t cffOffset = 0;
    uint32_t cffLength = 0;
    IPDoc* doc = nullptr;
    // A shipped program not yet run: the file it is run from (ipRawFontEnsure)
    // while pending, and what the build's digest says of it (owned by the
    // document's built-in font list). Until then fontDict, encoding,
    // charStrings, privateDict, uniqueID, filled and programData are unset;
    // glyphNameStyle is already the digest's.
    std::string pendingFile;
    const IPBuiltInFontDigest* digest = nullptr;
};

// ---------------------------------------------------------------------------
// Font programs

// The font's program: NULL for no font or an unusable one; the font's own
// when set; else ipFontLoadRawFont. builtInDir names the folder of the fonts
// shipped with the program (NULL: the library's, ipGetBuiltInFontsDir).
IPRawFont* ipFontGetRawFontIn(IPFont* font, const char* builtInDir);
// The same for what lists the font: a shipped program whose digest fits its
// file is left pending (its answers come from the digest, see
// ipRawFontGetFontName), so listing runs no program.
IPRawFont* ipFontGetListedRawFont(IPFont* font, const char* builtInDir);
IPRawFont* ipFontLoadRawFont(IPFont* font, const char* builtInDir);
// FontFile2, else FontFile3, else FontFile of the descriptor (of the only
// descendant for a Type 0 font); NULL without one.
IPStream* ipFontGetProgramStream(IPDoc* doc, IPFont* font);
IPRawFont* ipFontFindSharedRawFont(IPDoc* doc, IPFont* font);
int ipFontShareRawFont(IPDoc* doc, IPFont* font, IPRawFont* raw);
void ipFontForgetRawFont(IPDoc* doc, IPFont* font);
int ipRawFontGetType(const IPRawFont* raw);
int ipRawFontGetUniqueID(const IPRawFont* raw);
const OLKRect* ipRawFontGetBBox(const IPRawFont* raw);
// Classifies the CharStrings names (0, 1, 2, 4 or 8) into glyphNameStyle.
int ipRawFontSetGlyphNameStyle(IPRawFont* raw);
int ipRawFontNameStyleOf(IPDict* charStrings);
int ipRawFontNameStyleOfNames(const std::vector<const char*>& names);
// A new zeroed raw font registered with the document (freed with its fonts).
IPRawFont* ipRawFontCreate(IPDoc* doc, int type);
// Runs a pending shipped program (IPRawFont::pendingFile) and fills the
// record from what it defined; nothing for a record that is complete. Every
// reader of the glyph table, dictionaries, encoding or bytes goes through it
// (ipFontGetRawFontIn does). A program that fails to run leaves the record
// without glyphs (logged). The thread's error is kept as it was.
void ipRawFontEnsure(IPRawFont* raw);
// The answers the font list needs, from the digest while the record is
// pending, else from the program: its FontName (NULL for none), whether it
// holds a glyph of that name, and the name its own encoding gives a code
// (NULL for none or .notdef).
bool ipRawFontIsPending(const IPRawFont* raw);
const char* ipRawFontGetFontName(const IPRawFont* raw);
bool ipRawFontHasGlyph(const IPRawFont* raw, const char* name);
const char* ipRawFontEncodingName(const IPRawFont* raw, int code);
// Frees a raw font that failed to load (before any font shares it).
void ipRawFontFree(IPDoc* doc, IPRawFont* raw);
// Frees every raw font the document made.
void ipDocFreeRawFonts(IPDoc* doc);
// The parse context Type 1 programs of the document run on (kind font), made
// on first use, with the bottom dictionary fonts are defined in.
IPParseContext* ipDocFontContext(IPDoc* doc, IPDict** directory);
// Keeps count of the decrypted streams eexec opened (open 1) and closefile
// closed (open 0); a run that ends without closefile leaves its stream to
// ipDocCloseEExecStreams.
void ipDocTrackEExecStream(IPDoc* doc, IPStream* stream, int open);
void ipDocCloseEExecStreams(IPDoc* doc);
// Reads the stream's decoded bytes into the raw font's programData (once).
int ipRawFontLoadProgramData(IPRawFont* raw, IPStream* stream);
// The stream's decoded bytes (within the decode limit) into out; 0 or an
// error. A decoding error part-way ends the bytes as the end of the data does.
int ipStreamReadProgram(IPStream* stream, std::vector<uint8_t>* out);
// Substitutes for a font without a usable program of its own (none when
// nothing serves, without an error for a name nothing matches):
// - loadBestGuessFont: the built-in Type 1 font whose family the name holds
//   (ipdiscfont.h), its program shared by the fonts the entry serves;
// - loadSystemFont: the installed face whose name key holds the name's (the
//   equal key, else the shortest), else the face the aliases bind the name
//   to; names shorter than 3 or only a style word match nothing;
// - loadFallbackFont: the built-in font the name comes closest to, else a
//   Times, Courier, Helvetica or Dingbats face by the font's kind;
// - ipFontLoadLargeFallbackProgram: the document's large installed face
//   (SimSun's alias, else Unifont, else the largest file of at least 8 MiB
//   whose program has 256 glyphs), chosen once per document.
// Substitutes from files set the font's fileName with keepFile; installed
// ones set installedFile.
IPRawFont* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, const char* builtInDir);
IPRawFont* loadSystemFont(IPDoc* doc, IPFont* font, const char* name);
IPRawFont* loadFallbackFont(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* builtInDir);
IPRawFont* ipFontLoadLargeFallbackProgram(IPDoc* doc, IPFont* font);
// 1 when the program is one of the built-in fonts on disc.
int ipRawFontIsDiscFont(const IPRawFont* raw);

// FreeType face of the font, made on first use from the raw font's bytes;
// NULL without a raw font, for Type 3, or when FreeType refuses the bytes.
FT_FaceRec_* ipFTGetFontFace(IPDoc* doc, IPFont* font);
FT_FaceRec_* ipFTFontFace(const IPFont* font);
void ipFTDoneFace(FT_FaceRec_* face);

// ---------------------------------------------------------------------------
// TrueType

IPRawFont* ipTrueTypeLoadRawFont(IPDoc* doc, IPFont* font, IPDict* descriptor);
// Reads the tables of an sfnt program held in bytes (after any earlier reader
// filled the raw font's programData) into raw->tt. 0 or the error (36).
int ipTrueTypeReadProgram(IPDoc* doc, IPFont* font, IPRawFont* raw);
const IPTrueTypeTable* ipTrueTypeFindTable(const IPTrueTypeTable* dir, int count, const char* tag);
// The (offset, length) of the CFF table of an OpenType program; 0 or 36.
int ipTrueTypeFindCFF(const uint8_t* data, size_t size, uint32_t* offset, uint32_t* length);
// Writes the CFF table of an OpenType file (path, or the stream) into a new
// temporary file named in tempPath (512 bytes), recorded with the document.
int ipTrueTypeExtractCFF(IPDoc* doc, const char* path, char* tempPath, IPStream* stream);
int ipGetTTFontNameFromFile(IPStream* stream, char** fullName, char** family, char** style, const char* fileName,
    int* hasSymbolCmap, const char* memberPath, int memberIndex);
// Code to glyph lookups of the selected cmap subtable.
int ipTrueTypeCodeToGlyph(IPFont* font, IPRawFont* raw, int code, const char* fontName);
int ipCIDTrueTypeCodeToGlyph(const IPTrueTypeTables* tt, IPFont* font, int code);
int ipTrueTypeUnicodeToGlyph(IPFont* font, IPRawFont* raw, int value);
int ipTrueTypeCmapLookup(const IPTrueTypeTables* tt, int code);
int ipCmapFormat4Lookup(const IPTrueTypeTables* tt, int code);
int ipCmapFormat2Lookup(const IPTrueTypeTables* tt, int code);
int ipTrueTypeKeyToUnicode(const IPTrueTypeTables* tt, int code);
// The (glyph, code) pairs of the selected cmap, sorted by glyph, into
// raw->tt.mappableCodes (codes of a code-to-glyph array get glyph 0).
int ipFontEditGetTrueTypeMappableGlyphs(IPRawFont* raw);

// ---------------------------------------------------------------------------
// Type 0 and CID fonts

IPRawFont* ipCIDFontLoadRawFont(IPDoc* doc, IPFont* font, const char* fontName, const char* builtInDir);
IPRawFont* ipCIDFontType0LoadRawFont(IPDoc* doc, IPFont* font, IPDict* cidFontDict);
void ipRawFontSetOrdering(IPRawFont* raw, IPFont* font, IPDict* cidFontDict);
int ipFontAddCidToGIDMap(IPDoc* doc, IPDict* cidFontDict, IPRawFont* raw);
int ipCIDType2FontAddWidthsArray(IPDoc* doc, IPDict* cidFontDict, IPFont* font);
int ipCIDFontPutWArray(IPDoc* doc, IPDict* dict, const int* widths, int count);

// ---------------------------------------------------------------------------
// CFF

IPRawFont* ipType1CLoadRawFont(IPDoc* doc, IPFont* font, IPDict* descriptor);
// Parses CFF bytes (or an OpenType program's CFF table) in raw->programData.
int ipType1CParse(IPDoc* doc, IPFont* font, IPRawFont* raw, const char* wantedName);
IPDict* ipType1CLoadFDPrivate(IPDoc* doc, IPRawFont* raw, int index);
IPString* ipType1CLoadSubr(IPDoc* doc, IPRawFont* raw, int index);

// ---------------------------------------------------------------------------
// Type 1 and Type 3

IPRawFont* ipType1LoadRawFont(IPDoc* doc, IPFont* font, const char* fontName, IPDict* descriptor,
    const char* builtInDir);
IPRawFont* ipType1CreateRawFont(IPDoc* doc, const char* name);
// Fills a Type 1 record from the font dictionary its program defined (and
// links the dictionary to it). 0 or the error.
int ipType1SetRawFontDict(IPRawFont* raw, IPDict* dict);
int ipType1RunFontProgram(IPDoc* doc, IPFont* font);
// Runs a Type 1 program stream on the document's font context (work budget
// and allocation cap as for embedded programs); 0 or the interpreter's error.
int ipType1RunProgramStream(IPDoc* doc, IPStream* stream);
// The same with the context's bottom dictionary kept as it was (what the run
// adds there is taken out again); *defined gets the font the program
// defined, NULL for none. 0 or the interpreter's error.
int ipType1DefineFont(IPDoc* doc, IPStream* stream, IPDict** defined);
IPRawFont* ipType3CreateRawFont(IPDoc* doc, IPFont* font, IPDict* charProcs);
IPDict* ipType3GetCharProcs(const IPRawFont* raw);
