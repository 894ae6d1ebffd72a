// Built-in fonts on disc: the Type 1 programs shipped with the program in the
// built-in fonts folder, catalogued by its fonts.dir, chosen for fonts that
// have no usable program of their own.
#pragma once
#include "ipd.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IPDoc;
struct IPDict;
struct IPFont;
struct IPRawFont;

// An entry of fonts.dir: family (lower case, no spaces), file name, weight
// (lower case), upright (0 for the slants i and o), set width (lower case);
// the program once loaded (the document's, not freed with the list).
// What the build's digest (fonts.digest beside fonts.dir, written by
// scripts/make-font-digest without running the program) says of an entry's
// program: its FontName, its CharStrings keys (in byte order, for lookups;
// each a NUL-ended string inside nameText), and its own encoding (empty for
// the standard encoding, else 256 names, "" where a code has none).
struct IPBuiltInFontDigest {
    IPBuiltInFontDigest() = default;
    // glyphNames point into nameText.
    IPBuiltInFontDigest(const IPBuiltInFontDigest&) = delete;
    IPBuiltInFontDigest& operator=(const IPBuiltInFontDigest&) = delete;
    std::string fontName;
    std::string nameText;
    std::vector<const char*> glyphNames;
    std::vector<std::string> encoding;
};

struct IPBuiltInFont {
    char* family;
    char* fileName;
    char* weight;
    int32_t upright;
    char* setWidth;
    IPRawFont* raw;
    // The digest line of the entry's file while the file's size and mtime
    // still match it; NULL otherwise (the program is then only known loaded).
    IPBuiltInFontDigest* digest;
    // Whether the digest was looked for (ipBuiltInFontGetDigest).
    int32_t digestRead;
};

struct IPBuiltInFontList {
    int32_t count;
    IPBuiltInFont* entries;
};

// Reads "<folder>/fonts.dir" into the list (its earlier entries replaced). 0,
// 5 (no file, the path as message), 14 (a count of 0 or less), 4.
int ipReadFontsDir(IPBuiltInFontList* list, const char* folder);
// Reads an open fonts.dir. A line longer than 98 characters, or one without a
// file name and the five '-'-ended fields, or a file name with '/' or "..",
// is no entry (logged); blanks ending the file name are dropped.
int ipReadBuiltInFonts(FILE* file, IPBuiltInFontList* list);
// Gives every entry of the list (read from the same folder) its line of
// "<folder>/fonts.digest" afresh, as ipBuiltInFontGetDigest does: only a
// line whose file still has the size and mtime it records (its link
// followed) counts. Never an error: a missing or foreign digest only means
// the programs are run to answer. An entry whose program record is already
// made keeps what it has. The number of entries with a digest.
int ipReadBuiltInFontDigest(IPBuiltInFontList* list, const char* folder);
// The entry's digest, its own line read from "<folder>/fonts.digest" the
// first time it is asked for (the same checks); NULL when none fits.
const IPBuiltInFontDigest* ipBuiltInFontGetDigest(IPBuiltInFont* entry, const char* folder);
void ipBuiltInFontListClear(IPBuiltInFontList* list);
// The entry chosen for a lower-case name: families met in the name, or
// sharing more than 4 leading characters with it (courier only when the name
// says courier or typeFlags has IP_FONT_STANDARD_METRICS), narrowed by weight,
// then by italic, oblique or upright. -1 when no entry fits. With
// IP_FONT_MATCH_TEXT in typeFlags a symbol family (Symbol, Dingbats) is a
// candidate only when the name starts with it.
int ipBuiltInFontMatch(const IPBuiltInFontList* list, const char* lowerName, int typeFlags);
// A matcher flag beside the font type flags: the font's descriptor says its
// glyphs are text (nonsymbolic), so a name such as "SegoeUISymbol" that only
// holds a symbol family's name does not take that family's glyphs.
enum : int { IP_FONT_MATCH_TEXT = 0x100 };
// The entry a font without any match falls back to (never -1 for a list with entries).
int ipBuiltInFontMatchFallback(const IPBuiltInFontList* list, const char* lowerName, int typeFlags);
// Runs a built-in Type 1 file on the document's font context; the font it
// defines is kept under "BuiltIn:<file name>" in the context's directory. 0 or the error (5, the interpreter's,
// 36 when the file defines no font).
int ipLoadBuiltInFontFile(IPDoc* doc, const char* path);
// The standard font whose metrics the entry's program stands for.
const char* ipBuiltInFontStdName(const IPBuiltInFont* entry);
void ipBuiltInFontSetStdName(IPFont* font, IPRawFont* raw, IPDict* descriptor, const IPBuiltInFont* entry,
    const char* name);
// The document's list, read on first use from the folder (NULL when it
// cannot be read; the error stays).
IPBuiltInFontList* ipDocGetBuiltInFonts(IPDoc* doc, const char* folder);
void ipFreeBuiltInFonts(IPDoc* doc);
