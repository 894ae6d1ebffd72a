// The glyph-name list and the fixed tables built on it. Glyph names travel
// through the font layer as indexes into one sorted list, so names compare by
// identity and encodings are small numbers. Indexes are used only inside the
// running program, never stored in files.
#pragma once
#include "global/core/olktypes.h"

struct IPFont;
struct IPRawFont;
struct IPArray;

// Columns of the standard encodings table.
enum IPEncodingColumn : int {
    IP_ENC_STANDARD = 0,
    IP_ENC_MACROMAN = 1,
    IP_ENC_WINANSI = 2,
    IP_ENC_PDFDOC = 3,
};

// The list: names sorted by byte value, ".notdef" among them.
int ipGlyphNameCount();
// The name of an index; NULL outside the list.
const char* ipGlyphNameFromIndex(int index);
// The index of a name (exact byte comparison); -1 when absent or NULL.
int ipGlyphIndexFromName(const char* name);
// The list's own copy of a name, or the name given when the list lacks it.
const char* ipGlyphFindName(const char* name);
// Whether the list holds the name.
int ipGlyphNameKnown(const char* name);
// The index of ".notdef".
int ipGlyphNotdefIndex();

// The standard encodings: the glyph index of a code in a column (the index of
// ".notdef" where the code has no glyph, also for codes 0-23); -1 for a code
// or column outside the table.
int ipEncodingGlyphIndex(int code, int column);
// The glyph name of a code in a column; NULL for codes above 255, for codes
// without a glyph and for codes 0-23.
const char* ipEncodingGlyphName(int code, int column);
const char* ipPDFDocGlyphName(int code);
// The first MacRoman code (0-254) whose glyph is the glyph of the code in the
// column; 0 when none.
int ipEncodingToMacRoman(int code, int column);
// The first code whose glyph in the column is the name; 0 when none.
int ipEncodingCodeForName(const char* name, int column);

// The code a font gives a glyph name: the symbol font's own code for fonts
// with the Symbol or ZapfDingbats encoding, else the PDFDocEncoding code; a
// name outside the list reads as its number when it is numeric or an odd name
// (the font's name format deciding hexadecimal). -1 for none and ".notdef".
int ipFontCodeForGlyphName(const IPFont* font, const char* name);
// Fills 256 names from a base encoding code: Symbol (4) and ZapfDingbats (5)
// from the built-in metrics, 0-3 from the table for codes 24-255; the codes the
// encoding gives no name are cleared.
void ipFontBaseEncodingNames(const char* names[256], int encoding);

// The Unicode value of a glyph index, -1 when it has none; and back.
int ipGlyphToUnicode(int index);
int ipUnicodeToGlyph(int unicode);
// Folds a Unicode value into PDFDocEncoding text: the bytes written (no
// terminator), 0 when the value has no folding or the text does not fit.
int ipUnicodeToText(int unicode, char* out, int capacity);

// A name of decimal digits with a value up to 255.
int ipIsNumericName(const char* name);
// A name of 2-5 characters: C, G, c or g, then hexadecimal (with the flag) or
// decimal digits of a value below 256.
int ipIsOddGlyphName(const char* name, int hexadecimal);
// '.', '0'-'9', 'A'-'Z', '_' and 'a'-'z'.
int ipIsWordChar(int c);

// The two appliers of an Encoding's Differences array to 256 names. Names
// stored point into the glyph list or the name atoms, and so outlive the
// array. ipApplyDifferences: names cut at their first non-word character;
// program glyph-name styles 4 and 8 go to the guessed-name applier; otherwise
// a name the program holds stays, another is read as a number after its first
// letter (hexadecimal for style 1) and replaced by the base column's name for
// it. ipApplyDifferencesGuessed: 1 when a name was neither in the list nor
// numeric, else 0.
int ipApplyDifferences(const char* names[256], IPFont* font, IPRawFont* program, IPArray* differences, int style,
                       int column);
int ipApplyDifferencesGuessed(IPFont* font, const char* names[256], IPArray* differences);
