// Encodings and glyph names of simple fonts: the base encodings, the Encoding
// entry with its Differences, numeric glyph names, the ToUnicode loader and the
// Unicode value a glyph name gives.
#pragma once
#include "ipfobject.h"

struct IPName;
struct IPFont;
struct IPCMap;

// An encoding as a table of glyph-name atoms.
struct IPFontEncoding {
    IPName* glyphNames[256]; // glyph-name atom of each character code
};

// The encoding code of an encoding name: MacRomanEncoding 1, WinAnsiEncoding
// 2, StandardEncoding, AdobeStandardEncoding and PDFDocEncoding 0, any other
// non-empty name 6; NULL or empty 0.
int ipFontEncodingCodeFromName(const char* name);
// The names the Differences array of the font's Encoding dictionary assigns,
// as a new block of 256 pointers (all zeroed first; tag "ipFontGetDifferences"),
// freed by the caller. NULL when out of memory.
const char** ipFontGetDifferences(IPFont* font);
// The ToUnicode CMap of a font dictionary, run on the document's CMap parse
// context; NULL when it is not a stream or cannot be read (no error kept).
IPCMap* ipFontLoadToUnicode(IPDoc* doc, IPDict* dict);
// Reads the Encoding into the font's glyph names and encoding code;
// usedStandard is the width reader's report that the built-in metrics were
// used. 0; an unresolvable Encoding leaves the names empty.
int ipFontReadEncoding(IPDoc* doc, IPFont* font, int usedStandard);
// The base encoding a font takes where none is named: Symbol (4) or
// ZapfDingbats (5) for symbolic fonts of those names, 0 for fonts with the
// built-in metrics, else a guess from the document's Producer.
int ipFontDefaultEncoding(IPDoc* doc, const IPFont* font);
// How the numeric glyph names of 256 names read: 1 hexadecimal, 2 decimal, 0
// none found.
int ipFontDetectNameFormat(const char* const names[256]);
// The Unicode value the glyph name of a code 0-255 gives (through the
// PDFDocEncoding code of the name, else the glyph list); -1 when none.
int ipFontGlyphUnicode(const IPFont* font, int code);

// ---------------------------------------------------------------------------
// Making a user's correction of a font's text permanent

struct OutputMap;

// One code of a font and the Unicode value it is to read as.
struct IPFontCodeMapping {
    uint32_t code;
    uint32_t unicode;
};

// The codes the output map gives a text, in code order: codes 0-255 (the
// first unit of the text), then larger codes (none when oneByte) except
// 0xFFFE. When some code but none reads as a space, the font's code for a
// space is put in with value 32. A new array (free()) with its size in *count; NULL with
// *count 0 when nothing is mapped or memory ran out.
IPFontCodeMapping* getFontRanges(IPFont* font, const OutputMap* map, int oneByte, int* count);

// The font's Differences as PDFDocEncoding bytes: table[code] is the byte of
// the glyph name given to the code, -1 where none is given (and for
// .notdef). 0, or 31 "unable to map char to pdfDocEncoding".
int loadExistingDifferencesArray(IPFont* font, int table[256]);

// Writes the thread's user character map for the font into the document: a
// new ToUnicode CMap for CID fonts and for fonts with a ToUnicode or a
// TrueType program (a simple font's Differences are dropped), else a new
// Encoding with Differences in PDFDocEncoding glyph names. The program must
// be loaded. 0, or 42 without document or font, 15 without a program, 31
// when nothing can be mapped, or the failing step's error (the font is left
// as it was when the CMap cannot be written).
int ipFontUpdateEncoding(IPDoc* doc, IPFont* font);
