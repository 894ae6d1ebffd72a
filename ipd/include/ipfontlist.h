// Installed fonts: the list of the machine's TrueType and OpenType faces, its
// cache file, name keys, families and styles, finding fonts by name and
// style, and the characters fonts can map.
#pragma once
#include "ipd.h"
#include "ipfont.h"
#include "ipfontembed.h"

#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPRawFont;
struct OLKBuffer;

// Where a list came from (ipCreateInstalledFontListEx).
enum {
    IP_FONT_LIST_FROM_NONE = 0,
    IP_FONT_LIST_FROM_CACHE = 1,
    IP_FONT_LIST_FROM_ENUMERATOR = 2,
    IP_FONT_LIST_FROM_FOLDERS = 3,
};

// Bounds of the folder walk and of collections.
#define IP_FONT_WALK_MAX_DEPTH 32
#define IP_FONT_WALK_MAX_FILES 100000
#define IP_FONT_COLLECTION_MAX 65535

// ---------------------------------------------------------------------------
// The list

// The installed faces: taken from the document when it holds them, else read
// from the cache file when it matches the font files found now, else built
// from the files (and the cache written). folders NULL or count < 1: the
// library's folders. enumerator NULL: the folders are walked. The count is
// set in every case. A list kept with the document belongs to it; without a
// document the caller frees the list (ipFontListFree). When the cache cannot
// be written the list is still given.
IPFontListEntry* ipCreateInstalledFontList(
    const char* const* folders, int folderCount, IPDoc* doc, int* count, IPSystemFontEnumerator enumerator);
// The same, telling where the list came from and whether a cache file was written.
IPFontListEntry* ipCreateInstalledFontListEx(const char* const* folders, int folderCount, IPDoc* doc,
    int* count, IPSystemFontEnumerator enumerator, int* source, int* written);
// The installed list kept with a document (none and 0 for no document).
IPFontListEntry* ipDocGetInstalledFontList(const IPDoc* doc, int* count);
// The same, built (from the system's fonts) when the document has none yet.
IPFontListEntry* ipDocInstalledFontListBuilt(IPDoc* doc, int* count);
void ipDocSetInstalledFontList(IPDoc* doc, IPFontListEntry* list, int count);
// The document's own font list (ipdocfontlist.h), built on first request.
IPFontListEntry* ipDocGetFontList(IPDoc* doc, int* count);

IPFontListEntry* ipFontListCreate(int count);
void ipFontListFreeContents(IPFontListEntry* list, int count);
void ipFontListFree(IPFontListEntry* list, int count);
// Fills entry n; the entry takes family and subFamily (heap, may be NULL).
// Control characters of the names become spaces; the name is cut at 127
// bytes on a character boundary. 0 or 4.
int ipFontListAddEntry(IPFontListEntry* list, const char* name, const char* filePath, char* family,
    char* subFamily, int n, int collectionIndex, int flags);
void ipFontListSort(IPFontListEntry* list, int count);
int ipFontListCompareEntries(const void* a, const void* b);
// Copies count entries, with copies of what the source entries own. 0 or 4
// (the destination then holds no owned strings of the failed entry).
int ipFontListCopy(IPFontListEntry* destination, const IPFontListEntry* source, int count);

// The names of a font file (or, with memberIndex >= 0 on a collection, of a
// member): full name, family, sub-family (new texts or NULL) and the symbol flag.
int ipFontFileReadNames(const char* path, char** fullName, char** family, char** subFamily, int* flags,
    const char* collectionPath, int memberIndex);
// 1 when the face's outlines are CFF (sfnt version "OTTO").
int ipFontFileIsCFF(const char* path, int memberIndex);
// The members of a collection as entries from n on; the number added.
int ipFontListAddCollection(const char* path, IPFontListEntry** list, int* capacity, int n);
// The offset of member i's table directory, checked against the file size; -1 when it has none.
int64_t ipFontCollectionSeekFont(const uint8_t* header, size_t headerSize, int64_t fileSize, int index);
// Writes member n of a collection as a standalone font into a new temporary
// file (its path into outPath, 512 bytes): the member's directory and the
// tables its records name, each checked against the file and placed anew.
// 0, or 5 (unreadable), 14 (no such member, a table outside the file), 16,
// 22; outPath is empty after a failure.
int extractTruetypeCollectionFont(char* outPath, const char* collectionPath, int n);
// The number of members of a collection file, 0 for other files or a damaged header.
int ipFontFileGetCollectionCount(const char* path);
// Whether a file name has one of the font extensions (.ttf .otf .ttc .otc, any case).
int ipFontFileHasFontExtension(const char* path);
int ipFontFileIsCollectionName(const char* path);
// The font files under the folders, sorted by bytes, into a buffer of
// zero-terminated paths; the walk does not follow a link loop, goes at most
// 32 folders deep and stops at 100,000 files. Returns the count.
int ipFontListScanFolders(const char* const* folders, int count, OLKBuffer* out);

// Accessors.
IPFontListEntry* ipFontListGetEntry(IPFontListEntry* list, int n);
IPFontListEntry* ipFontListEntryAt(IPFontListEntry* list, int n);
const char* ipFontListGetFileName(const IPFontListEntry* list, int n);
IPFont* ipFontListGetEntryFont(const IPFontListEntry* list, int n);
IPFont* ipFontListGetFontAt(const IPFontListEntry* list, int n);
IPMappedChar* ipFontListLoadICharArray(const IPFontListEntry* list, int n, int* count);
int ipFontListIndexOfFont(const IPFontListEntry* list, int count, const IPFont* font);
int ipFontListFindIndex(const IPFontListEntry* list, int count, const IPFont* font);
IPFontListEntry* ipFontListFindEntry(IPFontListEntry* list, int count, const IPFont* font);

// ---------------------------------------------------------------------------
// The cache file

// The cache file's path: "fontcache" in the font cache folder; empty when no folder is set.
const char* ipGetFontCachePath(char* out, size_t size);
int ipFontListWriteToCache(
    const char* cachePath, const IPFontListEntry* list, int count, const char* const* paths, int pathCount);
IPFontListEntry* ipFontListLoadFromCache(
    IPDoc* doc, const char* cachePath, const char* const* paths, int pathCount, int* count);
int32_t createFontCacheHash(const char* const* paths, int count);

// ---------------------------------------------------------------------------
// Name keys, families and styles

#define IP_STYLE_NORMAL 0
#define IP_STYLE_BOLD 1
#define IP_STYLE_ITALIC 2
#define IP_STYLE_BOLD_ITALIC 3

// key and family are 512-byte buffers.
void ipFontNameGetFamilyName(IPFont* font, char* key, const char* name, char* family, int psmt);
void ipFontNameGetFamilyNameEx(
    char* key, IPFont* font, const char* name, char* family, int psmt, const char* givenFamily);
void ipFontGetNameKey(IPFont* font, char* key);
void ipFontNameRemoveIdentityH(char* name);
void ipFontNameStripNumericTag(char* name);
char* ipFontListGetFamilyName(IPFontListEntry* list, int n);
const char* ipFontListGetSubFamilyName(IPFontListEntry* list, int n, const char* family);
char* ipFontComputeFamilyName(const char* name, const char* family);
// The key an entry compares by (cached in nameKey), with the PS/MT step.
const char* ipFontListEntryKey(IPFontListEntry* entry);

int ipFontNameGetStyle(const char* name, IPFont* font);
int ipFontGetStyle(const char* key, IPFont* font);
int ipFontHasStyle(const char* name, IPFont* font, int code);
int ipFontIsBoldOnly(const char* name, IPFont* font);
int ipFontIsItalicOnly(const char* name, IPFont* font);
int ipFontIsBoldItalic(const char* name, IPFont* font);
int ipFontStyleIsBold(int code);
int ipFontStyleIsItalic(int code);
const char* ipFontStyleGetName(int code);

// ---------------------------------------------------------------------------
// Finding fonts by name and style

// How a face was found (ipFontFindInstalled).
enum {
    IP_FONT_VIA_NONE = 0,
    IP_FONT_VIA_EXACT = 1,
    IP_FONT_VIA_LOOSE = 2,
    IP_FONT_VIA_FAMILY = 3,
    IP_FONT_VIA_ALIAS = 4,
    IP_FONT_VIA_TIMES = 5,
};

// The match steps: the index of the entry chosen, -1 when none.
int ipFontListMatchByName(IPFontListEntry* list, int count, const char* name, int keyFlag);
int ipFontListMatchByKey(IPFontListEntry* list, int count, const char* name, int exact);
int ipFontListMatchByFamilyAndStyle(IPFontListEntry* list, int count, const char* family, int style);
int ipFontListMatchAliases(
    IPFontListEntry* list, int count, const char* name, int style, char* alias, size_t aliasSize);
// The face the installed lookups choose for a name and style (-1: the name's
// own style; plain: exact key, loose key, family, aliases, "Times"; with a
// style: family and style, aliases, "Times"). via and alias tell the step.
int ipFontFindInstalled(
    IPFontListEntry* list, int count, const char* name, int style, int* via, char* alias, size_t aliasSize);

// Loads an entry into the document (a document entry gives its font).
IPFont* ipFontListLoadEntryFont(IPFontListEntry* list, int n, IPDoc* doc, int keepSimple, int markOffDisc);
IPDict* ipFontListLoadEntry(IPFontListEntry* list, int n, IPDoc* doc);

IPFont* ipDocFindFontByName(IPDoc* doc, const char* name, int keyFlag, int keepSimple);
IPFont* ipDocFindFontByExactName(IPDoc* doc, const char* name);
IPFont* ipDocFindFontByBaseName(IPDoc* doc, const char* name);
IPFont* ipDocFindFontByFamilyAndStyle(IPDoc* doc, const char* family, int style);
IPFont* ipDocFindListedFontByName(IPDoc* doc, const char* name);
IPFont* ipLoadSystemFontByName(IPFontListEntry* list, int count, IPDoc* doc, const char* name, int keyFlag);
IPFont* ipLoadSystemFontByNameEx(
    IPFontListEntry* list, int count, IPDoc* doc, const char* name, int keyFlag, int keepSimple);
IPFont* ipLoadSystemFontByFamilyAndStyle(
    IPFontListEntry* list, int count, IPDoc* doc, const char* family, int style);
IPFont* ipFindInstalledFontByName(IPDoc* doc, const char* name);
IPFont* ipFindFontByName(IPDoc* doc, const char* name);
IPFont* ipFontListFindByName(IPDoc* doc, IPFontListEntry* list, int count, const char* name, int exact);
IPFont* ipFontListFindByFamilyKey(IPDoc* doc, IPFontListEntry* list, int count, const char* name);
IPFont** ipSystemFontGetMatchingFontsArray(IPDoc* doc, int* outCount, const char* family,
    IPFontListEntry* list, int count, int asGiven, int styleSelector, int variant);
IPFont** ipDocGetMatchingFontsArray(
    IPDoc* doc, int* outCount, const char* family, int asGiven, int styleSelector, int variant);
IPFont* ipDocFindFontStyleVariant(IPDoc* doc, IPFont* font, int style, int* found);
IPFont* ipFontFindNextOfSameName(IPDoc* doc, IPFont* font);
char* ipFontListNameToUTF8(const IPFontListEntry* list, int count, const IChar* name);
IPFontListEntry* ipFontListGetNthName(IPFontListEntry* list, int count, int n);

// Making a document font from an installed font file: ipLoadFontFileFont (ipfontembed.h).

// ---------------------------------------------------------------------------
// Fresh subset tags

// A record of the document's rename log: the font dictionary renamed and the
// name it had (cut at 511 bytes).
struct IPFontRenameRecord {
    uint32_t fontRef;
    char oldName[512];
};

// Gives the font dictionary a new BaseFont: six capitals drawn from
// olkRandom32, '+', and the name after its first '+' (the whole name when it
// has none; cut to fit a name of IP_NAME_MAX bytes), drawn again while an
// entry of the document font list has that name. The descriptor (may be
// NULL) gets the same FontName. With log set, a record {font reference, old
// name} goes first into the document's rename log. 0, 24 (no document,
// dictionary or name), 4.
int ipFontRenameWithNewTag(IPDoc* doc, IPDict* font, IPDict* descriptor, const char* name, int log);
// Six capitals from olkRandom32 into tag (7 bytes with the terminator).
void ipFontMakeSubsetTag(char* tag);
// The rename log's records and their count (NULL and 0 when empty).
const IPFontRenameRecord* ipDocGetRenameLog(const IPDoc* doc, int* count);

// ---------------------------------------------------------------------------
// Mappable characters

IPMappedChar* ipFontArrayGetMappedCharArray(IPFont** fonts, int n, int* count);
uint16_t* ipFontGetMappableChars(IPFont* font, int* count);
uint16_t* ipType1FontGetMappableChars(IPFont* font, IPRawFont* raw, int* count);
uint16_t* ipType3FontGetMappableChars(IPFont* font, int* count);
uint16_t* ipCIDFontGetMappableChars(IPFont* font, IPRawFont* raw, int* count);
uint16_t* ipFontEditGetTrueTypeMappableChars(IPRawFont* raw, int* count);
int ipCIDFontHasChar(IPFont* font, int code);
char* ipFontGetCodeGlyphName(IPFont* font, int code);
int ipFontDecodeOneCode(IPFont* font, int code);
// The mappable characters of an installed face's file (its Microsoft cmap).
uint16_t* ipFontFileGetMappableChars(const char* path, int collectionIndex, int* count);
// The codes a TrueType program's selected cmap maps, with their glyphs (0 for
// codes from a code-to-glyph array), folded for symbol fonts (fewer than 256
// codes, all above 0xEFFF, lose their high byte). 0, or 26 with neither
// segments nor array.
struct IPTrueTypeTables;
int ipTrueTypeListMappable(const IPTrueTypeTables* tt, uint16_t** codes, uint16_t** glyphs, int* count);
