// Character output maps: how characters are written when text leaves the
// program. Each code may be replaced by a string (a ligature spelled out, a
// typographic quote made plain, a private code made readable) and the whole
// text may be changed to upper, lower or title case on the way.
//
// Maps are kept per font inside input maps, built in code for plain-text
// display and search, and read from and written to the "CHAR MAP" section of a
// preferences file. A map carries the case state of its title-case conversion,
// so it serves one text stream at a time.
#pragma once
#include "global/core/olktypes.h"

struct CharString;
struct OLKBuffer;
struct OLKNozzle;
struct Prefs;

enum {
    OLK_OUTPUT_MAP_MAX_MAPPINGS = 255, // codes above 255 a map can hold
    OLK_OUTPUT_MAP_MAX_REPLACEMENT = 254, // units of one replacement
};

// Format flags read and written with a map (this module applies none of them).
enum : uint8_t {
    OLK_OUTPUT_MAP_DECIMAL = 8, // "Dbl Byte Format" is "dec"
    OLK_OUTPUT_MAP_UTF8 = 0x10, // "UTF-8 Output" is true
};

struct OutputMap {
    IChar* byteTable[256]; // replacement of codes 0-255, NULL for none
    // Codes above 255: each block holds the code, its replacement and a terminator.
    IChar* mappings[256];
    int mappingCount;
    int caseMode; // 0 none, 1 upper, 2 lower, 3 title case
    int caseState; // title-case word state carried between calls; 1 at a word start
    char dblByteEscStart[20];
    char dblByteEscEnd[20];
    uint8_t formatFlags;
    char encoding[103];
};

// Called for a code without replacement; returns NULL (the record is kept as it
// is) or a new istr used as the replacement and freed with free().
typedef IChar* (*OutputMapFallback)(IChar unicode, void* userData);

// A new map whose only entry writes U+FFFE (a space made by positioning) as a space.
OutputMap* olkOutputMapCreate();
// As olkOutputMapCreate, with ligatures spelled out and typographic quotes made plain.
OutputMap* olkOutputMapCreatePlain();
void olkOutputMapFree(OutputMap* map);

// The replacement of a code: NULL for none or a NULL map. U+FFFD is looked up as code 0.
const IChar* olkOutputMapLookup(const OutputMap* map, IChar code);
// Sets (or with NULL clears) a code's replacement; replacements longer than 254
// units are cut. 0, or 28 when a 256th code above 255 is set, or 4.
int olkOutputMapSet(OutputMap* map, IChar code, const IChar* replacement);
// As olkOutputMapSet with an 8-bit string (a byte per unit); 28 when it holds 100 bytes or more.
int olkOutputMapSetC(OutputMap* map, IChar code, const char* replacement);
// Sets every replacement of the source into the destination (others stay).
int olkOutputMapCopy(OutputMap* destination, const OutputMap* source);
// Copies the replacement, cut to size - 1 units and terminated; returns its
// full length, or -1 when the code has none (no U+FFFD rule here).
int olkOutputMapGetString(const OutputMap* map, IChar code, IChar* buffer, int size);
// The code whose replacement equals the text (codes 0-255 first); -1 when none.
int olkOutputMapFindCode(const OutputMap* map, const IChar* text);
// The code whose replacement begins with '-' (codes 0-255 first); 0 when none.
int olkOutputMapFindHyphen(const OutputMap* map);
IChar** olkOutputMapGetCharTable(OutputMap* map);
IChar** olkOutputMapGetUnicodeTable(OutputMap* map, int* count);
// 0, or 24 "Case mode invalid" for a mode outside 0-3. Starts a new word.
int olkOutputMapSetCase(OutputMap* map, int mode);
void olkOutputMapResetCase(OutputMap* map);

// Mapping text. A NULL map copies the text. The case change of the map comes
// first, then each unit is written as its replacement or as itself.
// Into [start, end): the output length, or -1 and error 1 when the output and
// its terminator do not fit.
int olkOutputMapStr(OutputMap* map, IChar* start, IChar* end, const IChar* text);
int olkOutputMapToBuffer(OutputMap* map, OLKBuffer* buffer, const IChar* text);
int olkOutputMapToNozzle(OutputMap* map, OLKNozzle* nozzle, const IChar* text);
// A new istr; no case change, no U+FFFD rule, at most 11 units per replacement.
IChar* olkOutputMapApply(const OutputMap* map, const IChar* text);
// Maps character records: a record with a replacement becomes one record per
// replacement unit (the font code and data copied); one without is dropped,
// or given to the fallback when there is one. 0, or 1 (error 1) when the
// output is full before all input records were taken.
int olkOutputMapCharString(const OutputMap* map, CharString* output, const CharString* input,
    OutputMapFallback fallback, void* userData);

// The "CHAR MAP" section of a preferences record.
int olkOutputMapRead(OutputMap* map, const Prefs* prefs);
int olkOutputMapWrite(const OutputMap* map, Prefs* prefs);
