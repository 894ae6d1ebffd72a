// Character codes and Unicode: what a font's codes read as (ToUnicode, the
// character collection's CMaps, glyph names, symbol fonts, a user character
// map), which code a font has for a Unicode value, glyph widths by code, the
// blank-glyph questions, the ligature and composite table, and the
// PDFDocEncoding table with the conversions of PDF text strings.
//
// Special values: 0xFFFE as a Unicode value is a space made by positioning
// (it reads as a space); as a code it is no glyph. -1 means none.
#pragma once
#include "global/text/istr.h"

struct IPFont;
struct IPDoc;
struct IPString;
struct IPRawFont;
struct OLKChain;

// ---------------------------------------------------------------------------
// Codes to Unicode

// The Unicode value of a code: the code itself without a font or for the
// marker font, 32 for 0xFFFE and for values below 32 (these are not cached),
// 0 when nothing decodes it. Codes 33-255 are cached after their first decode.
int ipFontGetUnicode(IPFont* font, int code);
// The text of a code (several units for a ligature) as a new heap string.
IChar* ipFontGetUnicodeStr(IPFont* font, int code);
// New heap CharStrings with the Unicode values of the codes set (records may
// split into several, sharing the code's extent); NULL for no result.
CharString* ipFontDecodeChars(IPFont* font, const CharString* codes);
CharString* ipFontDecodeCharsRepaired(IPFont* font, const CharString* codes, const CharString* requested);
// Puts the requested letter where the decode gave the same letter in the
// other case (fonts whose ToUnicode folds case only).
void ipFontRepairCase(IPFont* font, CharString* decoded, const CharString* requested);
// As ipFontDecodeChars, with values below 32 read as 32; a copy when nothing decodes.
CharString* ipFontCharStringToUnicode(IPFont* font, const CharString* codes);
// The codes of a PDF string (one per byte for simple fonts; split by the
// Encoding or ToUnicode CMap's code-space ranges for CID fonts; byte pairs for
// CID programs without either when the length is even), Unicode field = code.
// NULL for an empty string or no font. A NULL arena means the heap.
CharString* ipFontDecodeString(OLKChain* arena, IPFont* font, const IPString* s);

// ---------------------------------------------------------------------------
// Unicode to codes

// The font's code for a Unicode value, -1 (26 "No such character in font",
// also cached) or 0xFFFE (a zero-width space, with check set). Answers are
// kept in the font's Unicode-to-code table (at most 65,536 entries).
int ipFontMapUnicode(IPFont* font, int unicode, int check);
// The first candidate (list ended by -1, at most 20) the font accepts: until
// programs are read, the first with a width (any for Type 3 fonts); -1 with 26
// "No such character in font".
int ipFontPickCode(IPFont* font, const int32_t* candidates, int unicode);
// 0 when the font can show the character, else the error code (26).
int ipFontCheckChar(IPFont* font, int unicode, IPRawFont* program, int* needsGlyph, int flag);

// ---------------------------------------------------------------------------
// Spaces and blank glyphs

// A code is a space by its ToUnicode text (exactly one unit 32) or, without
// ToUnicode, by its glyph name "space".
int ipFontIsSpaceChar(IPFont* font, int code);
// The space-code state says blank.
int ipFontIsSpaceCode(IPFont* font, int code);
// Settles unknown states of the codes and sets the value of blank codes to 0xFFFE.
void ipFontMarkSpaceChars(IPFont* font, CharString* chars);
// Whether a code's glyph draws nothing. Until glyph outlines are read this is
// the space-code table's answer (ipFontIsSpaceCode after settling it).
int ipFontGlyphIsBlank(IPFont* font, int code);
// Sets to 0xFFFE the value of every record whose glyph is blank and that is not a space.
void ipFontMarkBlankGlyphs(IPFont* font, CharString* chars);
// "space" for 0xFFFE, the glyph name of codes 0-255 (0xFFFD reads as 0),
// "notdef" otherwise; into out (size bytes).
void ipFontCodeNameOrNotdef(IPFont* font, int code, char* out, int size);
// The Unicode value a glyph name stands for: the glyph list, then its form
// (uniXXXX, uXXXX[XX], a suffix after '.'); -1 when none.
int ipGlyphNameUnicode(const char* name);

// ---------------------------------------------------------------------------
// Widths

// Glyph width of a code in thousandths of text space (glyph units for Type 3
// fonts), cached for codes below 256. *missing (optional) is set when the
// font gives the code no width; *noGlyph when the glyph cannot be drawn. A
// NaN or infinite width counts as 0.
float ipFontGetCharWidth(IPFont* font, int code, int unicode, int* missing, int* noGlyph);
// As above, but a code without a width takes the font's default width.
float ipFontGetCharWidthOrDefault(IPFont* font, int code, int unicode);
// Whether word spacing applies after the code: the single-byte code 32 only
// (a composite font's two-byte 0x0020 takes none).
int ipFontCodeTakesWordSpacing(const IPFont* font, int code);
// The width of a CID font's code from W and DW (0xFFFE: the font's space),
// truncated to an integer as text layout measures it.
int ipFontGetCIDWidth(IPFont* font, int code, int* missing, int* noGlyph);
// The same width as W and DW give it, fraction kept: what a viewer advances by.
float ipFontGetCIDWidthUnrounded(IPFont* font, int code, int* missing, int* noGlyph);
// The advance a viewer gives the code, in thousandths of text space: a CID
// font's width with its fraction, any other font's width or default. Content
// written for placed glyphs measures its position adjustments against it.
float ipFontGetShownWidth(IPFont* font, int code);
// Whether a Unicode value is one of the 454 combining marks of the width rules.
int ipIsCombiningMark(int unicode);

// ---------------------------------------------------------------------------
// Ligatures and composites

// The value whose letters (8-bit Windows-1252 text) equal the given text, or -1.
int ipLigatureToUnicode(const char* letters);
// The letters of a value, or NULL.
const char* ipUnicodeToLigature(int unicode);

// ---------------------------------------------------------------------------
// Finding fonts by name


// ---------------------------------------------------------------------------
// PDFDocEncoding

// Builds and frees the thread's table (library start-up and end).
int ipPdfDocTablesBuild();
void ipPdfDocTablesFree();
// A new heap string of a PDF text string: UTF-16BE after FE FF (unmapped),
// UTF-16LE after FF FE, else one unit per byte; PDFDocEncoding codes that
// differ from Latin-1 are replaced by their characters. NULL with 4.
IChar* ipICharFromPDFDoc(const char* bytes, int count);
// The first code whose table entry starts with the unit, or -1.
int ipPDFDocFromUnicode(int unit);
// A new heap CharString with every record whose code has a table entry
// replaced by one record per unit of the entry.
CharString* ipCharStringFromPDFDoc(const CharString* chars);
