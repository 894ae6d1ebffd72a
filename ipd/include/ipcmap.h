// CMaps: the maps from a composite font's codes to CIDs (Encoding CMaps) and
// from any font's codes to Unicode text (ToUnicode CMaps). A CMap is built by
// running the interpreter over a CMap stream (an embedded stream or a
// predefined CMap file found by name) with the CMap keywords below; a CMap may
// name a parent with usecmap, asked for the codes it does not map itself.
//
// Uses are counted: the document's CMap cache, each font using a CMap and each
// CMap naming it as parent hold one; the last ipCMapFree frees it. Limits keep
// hostile CMaps small: at most 512 code-space ranges, 1,000,000 entries and
// 65,536 codes of one range expanded into entries (28 beyond), five CMaps
// parsed at once, parent chains without cycles.
#pragma once
#include "global/core/olktypes.h"
#include "global/text/istr.h"
#include "ipfobject.h"
#include "ipnumtree.h"

#include <string>

struct IPFont;
struct OLKBuffer;

#define IP_CMAP_MAX_RANGES 512
#define IP_CMAP_STACK_SIZE 5
#define IP_CMAP_MAX_ENTRIES 1000000
#define IP_CMAP_MAX_EXPANSION 65536
// Codes 0x0000-0xFFFE have a mapped-code cache byte.
#define IP_CMAP_CACHE_SIZE 0xFFFF
// Codes one Unicode value keeps in the reverse map.
#define IP_CMAP_REVERSE_SLOTS 20
// The longest CMap name the loader accepts.
#define IP_CMAP_NAME_MAX 127

// Entry kinds.
enum : uint8_t {
    IP_CMAP_CHAR = 1, // one unit: the value
    IP_CMAP_RANGE = 2, // one unit: value + (code - first)
    IP_CMAP_STRING = 3, // the string's big-endian 16-bit units
    IP_CMAP_NAME = 4, // a glyph name: a space
};

struct IPCMapEntry {
    uint8_t kind;
    uint32_t first;
    uint32_t last;
    union {
        int32_t value;
        IPString* string; // in the document's arena
        IPName* name;
    } v;
};

// A node of the reverse map: the codes whose text is one Unicode value (-2
// empty, -1 recorded as none).
struct IPCMapRevNode {
    OLKTreeNode node;
    uint32_t unicode;
    int32_t codes[IP_CMAP_REVERSE_SLOTS];
};

struct IPCMap {
    uint32_t codeSpace[IP_CMAP_MAX_RANGES][2]; // {low, high}, big-endian numbers of the range strings
    int rangeCount;
    IPCMapEntry* entries; // the entry buffer's data (re-read after each append)
    int entryCount;
    OLKBuffer* entryBuffer;
    IPDict* dict; // the dictionary on top of the dictionary stack at begincmap
    IPDict* cidSystemInfo;
    OLKChain* scratch; // operands scanned inside a section, emptied after it
    IPDoc* doc;
    int useCount;
    int mark; // set by no operation: ipCMapGetMark always answers 0
    uint8_t* mappedCache; // heap, made on first use: 0 not known, 1 not mapped, 2 mapped
    OLKTree reverse; // IPCMapRevNode by Unicode value, in reverseArena
    OLKChain* reverseArena;
    IPCMap* parent; // named by usecmap
    // Parsing state.
    int sectionDepth; // sections begun and not yet ended
    OLKChain* savedArena; // the context's arena before the outermost open section
    IPCMap* displaced; // a CMap of the same run whose stack slot this one took
    // The entry answering for each code 0x0000-0xFFFF (-1 none), made once
    // lookups have searched the entries often enough to repay it; heap.
    int32_t* codeIndex;
    int codeIndexEntries; // entryCount when the index was made
    uint32_t searches; // entry searches without the index
    // Entries stand in file order and the last one holding a code answers
    // for it: a code mapped again takes the later mapping, as readers take it.
    int sectionFirst; // entryCount when the outermost open section began
};

// Use counts.
void ipCMapAddRef(IPCMap* cmap);
void ipCMapFree(IPCMap* cmap);
// Makes parent the CMap's parent (one more use of it; the previous parent's
// use is dropped). 12 "usecmap" when that would close a cycle.
int ipCMapSetParent(IPCMap* cmap, IPCMap* parent);

// The parse context's CMap stack (five slots and a current index, -1 when
// none is open).
int ipCMapBegin(IPParseContext* ctx); // begincmap
IPCMap* ipCMapGetCurrent(IPParseContext* ctx);
// The finished CMap: the slot just above the current index; NULL at the top.
IPCMap* ipCMapGetParsed(IPParseContext* ctx);
void ipCMapClearStack(IPParseContext* ctx);

IPDict* ipCMapGetDict(const IPCMap* cmap);
// The CIDSystemInfo's Ordering is the string "UCS".
int ipCMapIsUCS(const IPCMap* cmap);
const uint32_t (*ipCMapGetCodeSpaceRanges(const IPCMap* cmap, int* count))[2];
// The byte length of a code (1 or 2) from its first byte: the first code-space
// range of the chain holding the byte decides (a two-byte range by the first
// bytes of its ends), 2 when none does.
int ipCMapCodeLength(const IPCMap* cmap, int firstByte);
int ipCMapIsMapped(IPCMap* cmap, uint32_t code);
// Whether any character's Unicode field is mapped; 0 for a NULL CMap.
int ipCMapAnyCharMapped(IPCMap* cmap, const CharString* chars);
// The text of a code as 16-bit units into out (capacity at least 1); the
// number of units (at least 1: an unmapped code reads as itself).
int ipCMapLookup(IPCMap* cmap, const IPFont* font, IChar* out, int capacity, uint32_t code);
// Gives the last single-unit entry of this CMap (not its parents) holding the
// code the new value; nothing when the code is not mapped.
void ipCMapSetCodeValue(IPCMap* cmap, uint32_t code, int value);
// Reverse lookups: a pair recorded by the text layer; the first code whose
// text is the value (-1 none); all such codes into a caller array of 21
// (pre-set to -1); the distinct codes of a list of values ended by -1 (at most
// 20, the list overwritten and ended by -1).
void ipCMapReverseMapSet(IPCMap* cmap, int unicode, int code);
int ipCMapReverseMap(IPCMap* cmap, const IPFont* font, int unicode);
int ipCMapReverseMapAll(IPCMap* cmap, const IPFont* font, int unicode, int32_t codes[21]);
void ipCMapReverseMapArray(IPCMap* cmap, const IPFont* font, int32_t list[21]);
// Whether codes 0-255 that differ only in letter case read as one letter
// text; also sets the font's mark of single characters above U+00FF.
int ipCMapHasCaseDuplicates(IPCMap* cmap, IPFont* font);
int ipCMapGetMark(const IPCMap* cmap);
// The big-endian number of a string's bytes (the last four of a longer one).
uint32_t ipCMapStringToCode(const IPString* s);

// Loading. A named CMap: the document's cache (one more use), else the file of
// that name (the program's CMap folder first, then the predefined CMaps of
// the system), parsed and cached. NULL without an error kept when the name
// is not one a file may have (only A-Z a-z 0-9 . _ + -, at most 127 bytes, no
// "..") or no file has it.
IPCMap* ipDocLoadNamedCMap(IPDoc* doc, const char* name);
// Runs the interpreter over a CMap stream (rewound first) on the context and
// returns the CMap it closed, or NULL when the run failed or closed none
// (CMaps the run left unfinished are freed).
IPCMap* ipDocParseCMapStream(IPParseContext* ctx, IPStream* stream);
// A CMap stream of a font (Encoding or ToUnicode, stopAtBase set for a
// ToUnicode map, whose run ends when only the base dictionary is left) read on
// the document's CMap context; NULL when it cannot be read, the thread's error
// left as it was.
IPCMap* ipDocReadCMapStream(IPDoc* doc, IPStream* stream, int stopAtBase);
// The CID-to-Unicode CMap "<Registry>-<Ordering>-UCS2" of a CMap or CIDFont
// dictionary's CIDSystemInfo; NULL with 3 or 12 when it is missing.
IPCMap* ipCMapGetUCS2(IPDoc* doc, IPDict* dict);
// The parse context the document's CMaps are read on, made on first use.
IPParseContext* ipDocGetCMapContext(IPDoc* doc);
// The path of a predefined CMap file, or "" when no file has the name.
// Programs' folder first, then the system's predefined CMaps (built once per
// process into a name index).
std::string ipCMapFindFile(const char* name);
// Whether a name may reach the file system.
int ipCMapNameIsSafe(const char* name);

// Keywords.
int ipOpUseCMap(IPParseContext* ctx);
int ipOpBeginCMap(IPParseContext* ctx);
int ipOpEndCMap(IPParseContext* ctx);
int ipOpBeginSection(IPParseContext* ctx); // begincodespacerange, begincidrange, begincidchar, beginbfrange, beginbfchar
int ipOpEndCodeSpaceRange(IPParseContext* ctx);
int ipOpEndCIDChar(IPParseContext* ctx);
int ipOpEndBFChar(IPParseContext* ctx);
int ipOpEndRange(IPParseContext* ctx); // endcidrange, endbfrange
// beginnotdefrange: pops the count, pushes the mark endnotdefrange clears to.
int ipOpBeginNotDefRange(IPParseContext* ctx);
