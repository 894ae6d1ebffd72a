// The document font list: every font dictionary the document's pages and
// resource pages reach, one entry each (IPFontListEntry), sorted by name key;
// two programs carrying one name get distinct names (a fresh subset tag).
// Built on first request by the document layer's page walk (registered with
// ipSetDocFontListBuilder), which feeds the steps below.
#pragma once
#include "ipd.h"
#include "ipfont.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

struct IPDoc;
struct IPDict;
struct IPName;
struct IPObj;
struct IPVis;

// The state of one build or merge: the entries gathered, the count of names
// made up for Type 3 fonts without one, the dictionaries already met, and the
// text layer's step that records a text object's characters in an entry.
struct IPFontListWalk {
    IPDoc* doc = nullptr;
    std::vector<IPFontListEntry> entries;
    std::unordered_multimap<const IPDict*, size_t> byDict;
    std::unordered_set<const void*> seen;
    int type3Count = 0;
    int (*addChars)(IPFontListEntry* entry, const IPVis* text) = nullptr;
};

// Walk steps. The resource callback has the shape of IPFontEnumCallback.
int ipFontListResourceCallback(IPDoc* doc, const IPName* name, IPObj* font, void* walk);
int ipFontListAddFontDict(IPFontListWalk* walk, IPDict* dict, const IPVis* text);
int ipFontListRecordFont(IPFontListWalk* walk, const char* name, IPDict* dict, const IPVis* text);
// Marks every entry gathered so far as met on a resource page.
void ipFontListWalkMarkResourcePage(IPFontListWalk* walk);
// Sorts the gathered entries, drops repeats of one dictionary, retags a
// second program under a name already taken (logged in the rename log), and
// stores the result as the document's list. The count of entries; 0 (no
// list) when none was gathered.
int ipFontListWalkFinish(IPFontListWalk* walk);
// Frees what the gathered entries own (after a failed walk).
void ipFontListWalkDiscard(IPFontListWalk* walk);

// The builder the document layer registers: builds and stores the list (0),
// or fails with the walk's error (31 when cancelled).
typedef int (*IPDocFontListBuilder)(IPDoc* doc);
void ipSetDocFontListBuilder(IPDocFontListBuilder builder);
// The list, built on first request (none and 0 for a document without fonts).
IPFontListEntry* ipDocGetFontListInternal(IPDoc* doc, int* count);
int ipDocGetFontCount(IPDoc* doc);

// Per-entry answers (list, index): the font's kind as a text ("Type 1",
// "Type 1 compact", "Truetype", "Type 3", "Type 1 (CID)", "Truetype (CID)",
// "Unknown font type"; "Error occured" without an entry or font), the
// FontName of its loaded program ("Orlec unicode font" for the UniFont;
// "Error occured" without one), whether it has a ToUnicode CMap, whether its
// program is in the document, and its glyph count (cached).
const char* ipFontListGetTypeStr(IPFontListEntry* list, int n);
const char* ipFontListGetProgramFontName(IPFontListEntry* list, int n);
int ipFontListHasToUnicode(IPFontListEntry* list, int n);
int ipFontListIsEmbedded(IPFontListEntry* list, int n);
int ipFontListGetNumGlyphs(IPFontListEntry* list, int n);
// The glyphs of a font's program (loaded with the built-in fonts folder):
// a TrueType program's count, else the mappable characters, else the
// FreeType face's count; 0 without a program.
int ipFontGetNumGlyphs(IPFont* font);
// Gives every usable font of the document font list that has no program
// (and has a Unicode source) the document's large fallback; a font it does
// not serve keeps none. The list; none without a document or list.
IPFontListEntry* ipDocFontListEnsurePrograms(IPDoc* doc);

// Fonts that show a character (or a whole string) the given font cannot, by
// name key (family and style: a bold font finds a bold font). The installed
// faces come first (a face found is made a document font), then the
// document's own fonts, then Times New Roman for Times and TimesRoman and
// Arial for Helvetica (through the configuration's stand-ins), then a font
// that shows the character only as a positioned space; characters U+3000 to
// U+A000 last try SimSun. None when nothing shows it.
IPFont* ipFontFindSubstituteForChar(IPDoc* doc, IPFont* font, int c);
IPFont* ipFontFindSubstituteForCharByFamily(IPDoc* doc, IPFont* font, const char* key, int c);
// The best font among the list's entries whose key is the key's: the first
// that shows c with a glyph (*exact 1), else the last that shows it as a
// positioned space (*exact 0); none when an entry fails to load. installed:
// the list holds installed faces (else document fonts).
IPFont* ipFontListFindFontForChar(
    IPDoc* doc, IPFontListEntry* list, int count, const char* key, int c, int* exact, int installed);
// The same for a string (the key from the font's BaseFont): *allFound 1 when
// the font shows every character with a glyph; else the font tried last.
IPFont* ipFontFindSubstituteForString(IPFont* font, IPDoc* doc, const char16_t* s, int* allFound);
IPFont* ipFontFindSubstituteForStringByFamily(
    IPFont* font, IPDoc* doc, const char* key, const char16_t* s, int* allFound);
IPFont* ipFontListFindFontForString(IPDoc* doc, IPFontListEntry* list, int count, const char* key,
    const char16_t* s, int* allFound, int installed);
// The face name of the document's large fallback: the one chosen already,
// else SimSun's stand-in, the face named Unifont, or the largest installed
// file (stored in the document). None without a document, font or installed
// faces.
const char* ipDocGetLargeFallbackFontName(IPDoc* doc, IPFont* font);

// Marks a page's objects (from first, groups entered) to show where one font
// is used: text overlapping the rectangle whose font has the name's key keeps
// its look (opacity recomputed, not hidden), text of other fonts there gets
// opacity 0.2; every other object but clipping paths is hidden.
struct IPPage;
void ipVisMarkFontText(IPPage* page, const char* fontName, IPVis* first, const OLKRect* rect);

// Whether the font's dictionary (or its descendant's descriptor) carries a
// program (FontFile, FontFile2, FontFile3), or the font is a Type 3 font.
int ipFontDictIsEmbedded(IPDict* dict);

// Document layer: records a text object's characters in an entry (each
// character once, with the text's font); gathers the fonts of a list's text
// objects (a font once per run of texts that use it, unusable fonts left
// out); gives text objects the font of the list entry of their name (subset
// tags aside; 15 "No fonts in the document" without a list); registers the
// page walk as the list's builder.
int ipFontListEntryAddChars(IPFontListEntry* entry, const IPVis* text);
int ipFontListAddVisFonts(IPVis* first, IPFontListWalk* walk);
struct IPPage;
int ipDocRelinkTextFonts(IPPage* page, IPVis* first);
int ipDocRegisterFontList();
