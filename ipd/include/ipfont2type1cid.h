// The CID-keyed CFF writer: an OpenType font's CFF program rewritten as a
// CID-keyed CFF program whose CID for each glyph is the character the font's
// cmap maps to it (so Identity-H codes are Unicode values), with the
// descendant's W and DW.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"
#include "iptype1cloadfont.h"

#include <cstdint>
#include <string>
#include <vector>

struct IPDoc;
struct IPFont;

// One glyph of the written program: its CID, the source charstring it takes
// and its advance (1/1000 em, truncated).
struct IPCIDGlyphRecord {
    int32_t cid;
    int32_t glyph;
    int32_t width;
};

// The CFF bytes for the records (sorted by CID, the first CID 0 with glyph
// 0). 0 or the error (4).
int ipFontWriteCIDFontBuffer(const IPType1CFontFile* source, const char* fontName,
    const std::vector<IPCIDGlyphRecord>& records, std::vector<uint8_t>* out);

// The glyph records of an OpenType CFF font file: CID 0, then every code its
// cmap maps to a glyph the program holds, in code order; *unitsPerEm (when
// given) the em of its head table. 0 or the error.
int ipFontCIDRecordsFromFile(IPDoc* doc, const char* fileName, int numCharStrings,
    std::vector<IPCIDGlyphRecord>* records, float* unitsPerEm = nullptr);

// The advance of every glyph of an OpenType font file (1/1000 em, truncated). 0 or the error.
int ipFontFileReadAdvances(IPDoc* doc, const char* fileName, std::vector<int>* advances);
// The SID the Standard (kind 0) or Expert (kind 1) encoding gives a code; 0 for none.
int ipCFFEncodingSID(int kind, int code);

// Converts the CFF program stream of a font made from fileName into a new
// compressed FontFile3 stream (Subtype CIDFontType0C), writes W and DW into
// the descendant and the program's FontBBox into bbox (when given). The new
// stream, or none with the error.
IPStream* ipFontConvertToType1CID(
    IPDoc* doc, IPFont* font, IPDict* cidFontDict, const char* fileName, IPStream* source, OLKRect* bbox);

// One DICT real as CFF writes it (byte 30 and the nibbles of the value printed
// like "%g" in the C locale); appended to out.
void ipCFFWriteReal(std::vector<uint8_t>* out, double value);
// One DICT integer (28 and two bytes, or 29 and four).
void ipCFFWriteInt(std::vector<uint8_t>* out, int32_t value);
// An INDEX of the strings with the smallest offset size its data allows.
void ipCFFWriteIndex(std::vector<uint8_t>* out, const std::vector<std::string>& items);
