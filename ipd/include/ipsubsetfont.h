// Font subsetting: a TrueType program cut down to the glyphs a set of codes
// reaches, written as a complete font file and made into a new document font
// that takes the old one's place in the pages using it; and the save's driver
// that decides which fonts to subset and gathers their codes from the pages.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPFont;
struct IPPage;
struct IPRawFont;
struct IPVis;
struct OLKBuffer;

// One font to subset (zero it before filling).
struct IPSubsetRequest {
    IPFont* font;
    OLKBuffer* codes; // 16-bit codes in use, each once
    int32_t numCodes;
    int32_t count; // in the first request of an array: the requests allocated
    int32_t skip;
    int32_t widthsOnly;
    int32_t* pageUses; // one per page of the document; 1: the page uses the font
    int32_t fromDocument; // the font dictionary has no OffDisc key
    int32_t usesCodeZero;
    int32_t buildOnly; // 1: touch no page, give the new font in result
    IPFont* result;
};

// The limits a hostile program meets: components per composite glyph,
// nesting of composites, and glyph records of one subset.
#define IP_SUBSET_MAX_COMPONENTS 25
#define IP_SUBSET_MAX_DEPTH 8
#define IP_SUBSET_MAX_GLYPHS 65535

// Subsets one font (a TrueType or CID TrueType program; others are left as
// they are, 0). unicodeKeys: the save's whole-document flag; forceWide: the
// new font is Type 0 whatever its codes. 0 when done or nothing to do, else
// the error (the document and the old font unchanged when the build failed).
int ipSubsetFontInDoc(IPDoc* doc, IPSubsetRequest* request, int unicodeKeys, int forceWide);
// The subset of a font whose codes are written already (appearance streams):
// the new font, in request->result, shows the same codes; no page changes.
// 0 when built or nothing to do (result NULL), else the error.
int ipSubsetFontKeepingCodes(IPDoc* doc, IPSubsetRequest* request);
// A CID-keyed CFF font the program made from an installed OpenType font
// (Identity-H, CIDs equal to the codes): the glyphs of the codes its text
// shows on the request's pages written as a new CFF program, given W for
// those CIDs and a fresh subset tag, made a new font and swapped into those
// pages (the installed font stays, for text typed later). 0, or the error.
int ipSubsetCIDCFFFontInDoc(IPDoc* doc, IPSubsetRequest* request);

// Writes the subset font file for the codes to path: glyph 0, one glyph per
// code (in ascending key order), then the component glyphs composites reach.
// *maxKey receives the largest key; *wide becomes 1 when a key passes 255.
// 0 or the error.
int ipTrueTypeFontLoadSubSetRf(IPFont* font, IPRawFont* raw, const uint16_t* codes, int numCodes, const char* path,
    uint16_t* maxKey, int unicodeKeys, int usesCodeZero, int* wide);

// Gives the new font a fresh subset tag (and OrlecFont true when it did not
// come with the document). 0 or the error.
int ipSubsetFontSetNames(IPDoc* doc, IPFont* newFont, int fromDocument);

// Every text object from first on (in tree order) in oldFont gets newFont.
// recode: the new font's codes are the characters' Unicode values (a simple
// font replaced by a Type 0 font), so each character's code becomes its value.
void ipVisReplaceFont(IPVis* first, IPFont* newFont, IPFont* oldFont, int recode);

// The save's font step: subsets the installed TrueType fonts the written
// pages use, marks the other installed fonts with OrlecFont, rewrites the
// Widths of standard-metric Type 1 and CFF fonts. 0 or the error of a failed subset.
int ipDocSubsetFonts(IPDoc* doc, int unicodeKeys);
IPSubsetRequest* ipDocCollectSubsetFonts(IPDoc* doc, int* count, int unicodeKeys);
int ipDocCollectSubsetCodes(IPDoc* doc, int count, IPSubsetRequest* requests, int unicodeKeys);
IPSubsetRequest* ipSubSetFontDataCreate(int pageCount, int n);
void ipSubSetFontDataFree(IPSubsetRequest* requests, int n);
// Adds the characters of a text object to the request's codes; 1 to go on,
// 0 when a buffer could not grow.
int ipSubsetAddTextCodes(IPSubsetRequest* request, IPVis* text, int unicodeKeys, int symbol);
// A symbol font by name and mark, or a TrueType program drawing with the
// Microsoft Symbol cmap subtable.
int ipFontIsSymbolic(IPFont* font);
