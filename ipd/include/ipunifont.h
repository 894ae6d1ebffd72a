// The UniFont: one outline file shipped with the program (ipGetUnicodeMapDir,
// "<program data>/unimaps/unifont") that draws every Unicode character of the
// Basic Multilingual Plane as a small path. A font with no program of its own
// and no installed substitute gets the UniFont program (an IPRawFont of type
// IP_PROGRAM_UNIFONT); its outlines come from ipUniFontGetCharPath.
//
// File format (numbers are hexadecimal text):
//   line 1        "UniFont Format File" and anything after it
//   from line 2   within 256 bytes, a font dictionary with a FontMatrix
//   glyph record  a header line of at most 99 characters whose text after the
//                 first space is the length, then that many bytes of path
//                 operators (m l c v y h re f f*) drawing the glyph
//   glyph index   a line whose text after ':' is the entry count, then one
//                 "<code> <offset>" line per entry (offset of a record's header)
//   last 8 bytes  the offset of the glyph index line
// The file is made at build time by scripts/make-unifont.
#pragma once
#include "ipmatrix.h"

#include <cstdint>
#include <cstdio>

struct IPDoc;
struct IPFont;
struct IPFontPath;
struct IPRawFont;
struct IPVisPath;

// One glyph index entry.
struct IPUniXRef {
    uint32_t code;
    uint32_t offset;
};

// The document's UniFont (IPDoc::uniFont), made on first need and kept open
// until the document is freed.
struct IPUniFont {
    IPDoc* doc;
    IPRawFont* rawFont; // type IP_PROGRAM_UNIFONT, its fontDict the file's dictionary
    IPUniXRef* xrefs; // heap, sorted by code
    int32_t count;
    IPMatrix fontMatrix;
    FILE* file;
    int64_t fileSize;
};

// The document's UniFont program: the record's raw font when loaded; else the
// file is opened and read (ipUniFontReadHeader, ipUniFontReadIndex,
// ipUniFontReadDict). NULL when the file cannot be opened (error cleared) or
// is malformed (14, 11, 34, 35; the next call tries again). font may be NULL.
IPRawFont* ipFontLoadUniFont(IPDoc* doc, IPFont* font);

// The outline of a character, in the form of every glyph outline
// (ipglyph.h): segments added to path as offsets, in thousandths of an em
// (the file's FontMatrix applied), and the path object filling them, which
// is returned (also stored as the path's outline). A code the index lacks
// draws a 300 by 300 square at 100, 100; the space (32) draws nothing.
// NULL for no outline: 15 "Unifont not loaded" without a UniFont, 14 for a
// bad record or a record that draws anything but a path.
IPVisPath* ipUniFontGetCharPath(IPDoc* doc, IPFontPath* path, int code);

// Frees the document's UniFont record, its raw font and index, and closes
// the file (from the document's free operation).
void ipFreeUniFont(IPDoc* doc);

// Reading steps on a record whose file is open: the first line; the glyph
// index at an offset; the dictionary after the first line (read on the
// document's parse context with the objects kind). 0 or the error.
int ipUniFontReadHeader(IPUniFont* uni);
int ipUniFontReadIndex(IPUniFont* uni, int64_t offset);
int ipUniFontReadDict(IPUniFont* uni);
