// Font files made into document fonts: a TrueType or OpenType file (or one
// member of a collection) embedded as a new font of a document, either a
// simple font or a Type 0 font with Identity-H whose codes are the
// characters' Unicode values; the Type 0 conversion and its ToUnicode file;
// whole files imported as stream objects.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

#include <cstdint>
#include <string>

struct IPDoc;
struct IPFont;
struct IPFontListEntry;
struct IPRawFont;

// One load (zero it, then fill what applies).
struct IPFontLoadRequest {
    IPDoc* document;
    IPFontListEntry* list; // installed faces, or none
    int32_t index; // the entry of list to load
    const char* filePath; // a font file to load without a list
    IPFont* sourceFont; // the document font the new one replaces (subsetting)
    int32_t wide; // with a source font: 1 when the new font must be Type 0
    int32_t keepSimple; // 1: never a Type 0 font
    int32_t markOffDisc; // 1: OffDisc even without a list entry
    int32_t fromSourceRange; // with a source font: its FirstChar and LastChar
    int32_t startAtZero; // FirstChar 0
};

// The new document font, or none with the error (5 unreadable file, 4 memory,
// 36 unparsable program). A list entry already loaded gives its font.
IPFont* ipLoadFontFileFont(const IPFontLoadRequest* request);

// The vertical twin of a Type 0 font under Identity-H: the same descendant
// (program, widths, ToUnicode) under Identity-V, for characters set in
// vertical text; found in the document's fonts, else made once. The font
// itself when it is no such font; none with the error.
IPFont* ipFontGetVerticalTwin(IPDoc* doc, IPFont* font);

// 1 when the member index is not 0 or the path names a collection (.ttc, .TTC).
int ipFontFileIsCollection(const char* path, int memberIndex);

// A stream object over a whole file, registered as a new indirect object
// (Length the file's size, no filter). wholePath 0: name is a file of the
// library's resource folder. A missing or empty file records 5.
IPStream* ipDocCreateFileStream(IPDoc* doc, const char* name, int wholePath);
// The same over text written to a temporary file the document removes when it
// goes (a ToUnicode map made for a font, say); null with the error recorded.
IPStream* ipDocCreateTextStream(IPDoc* doc, const std::string& text);

// The Type 0 dictionary (Identity-H, ToUnicode, one descendant CIDFont) made
// around a simple font's dictionary, descriptor and embedded program; the
// dictionary, or none with the error. cff: the program is CFF (its program
// stream is replaced by a CID-keyed one and bbox receives its FontBBox).
IPDict* ipFontConvertToCIDFont(IPDoc* doc, IPFont* simple, const char* fileName, int cff, OLKRect* bbox);

// A temporary ToUnicode CMap file for a Type 0 font whose codes are Unicode
// values, its CMap name made from the font name (delimiters and white space
// written as #xx); the path in out (512 bytes), registered with the document.
// 0 or the error.
int ipType0FontCreateToUnicodeFile(IPDoc* doc, const char* fontName, char* out, size_t size);

// Gives a Type 0 font whose codes are Unicode values a ToUnicode CMap in
// which each code among codes that draws an Arabic joined form (a
// presentation form) reads as the letters it stands for, and every other
// code as itself. The codes are drawn in display order: a lam-alef ligature
// reads as alef and lam, as they show from left to right, so that readers
// putting its run back in logical order give lam and alef. Nothing changes when no
// such code is in use or the font does not read its codes as themselves.
// 0 or the error.
int ipType0FontReadFormsAsLetters(IPDoc* doc, IPFont* font, const uint16_t* codes, int numCodes);

// The simple font's character range: the first (last) code 0-255 that the
// TrueType program maps to a glyph; 32 (255) when none does. With fromSource
// and a source font, the source's.
int ipFontFileGetFirstChar(IPFont* font, IPFont* source, int fromSource);
int ipFontFileGetLastChar(IPFont* font, IPFont* source, int fromSource);

// The descriptor values of a font made from a file: Flags 4 for symbol
// names else 32, ItalicAngle, fixed metrics and the bounding box (or the
// default box when empty).
int ipFontFileWriteDescriptor(IPDoc* doc, IPDict* descriptor, const char* name, int symbolMark, const OLKRect* bbox);
// Copies Flags, ItalicAngle, Ascent, Descent, CapHeight, StemV and FontBBox
// from the source font's descriptor where present.
int ipFontCopyDescriptorMetrics(IPDict* descriptor, IPFont* source);
