// Input maps: per font, how the text of a PDF document is to be understood and
// written out. Each font's entry (a FontMap) says whether the font carries
// symbols, is monospaced or serif, superscript or subscript, is to be ignored,
// keeps its line breaks or has its characters written by glyph name, and holds
// an output map that rewrites its character codes.
//
// A font map is chosen by matching the font's name against the font maps'
// names, which may be wildcard patterns ('*' any run, '?' one character, case
// ignored): of the matching ones the longest name wins, the newest among
// equally long ones. Input maps are read from and written to "FONT MAP:"
// sections of a preferences file.
#pragma once
#include "global/core/olktypes.h"

struct OutputMap;
struct Prefs;

struct FontMap {
    int8_t ignore;
    int8_t preserveLineBreaks;
    int8_t symbol; // -1 undecided
    int8_t monospace; // -1 undecided
    int8_t serif; // -1 undecided
    int8_t superscript;
    int8_t subscript;
    int8_t glyphNames;
    IChar* glyphStart; // written before a glyph name, "[" by default
    IChar* glyphEnd; // written after a glyph name, "]" by default
    IChar* glyphFormat; // replaces start and end when set
    IChar hyphenCode; // the font's code for a hyphen; 0 means hyphen-minus
    char* name; // font name or wildcard pattern
    OutputMap* outputMap;
    FontMap* next;
};

struct InputMap {
    FontMap* fontMaps; // newest first
    IChar defaultGlyphStart[51];
    IChar defaultGlyphEnd[51];
};

InputMap* olkInputMapCreate();
void olkInputMapFree(InputMap* map);
// The font map selected for the font name, or NULL.
FontMap* olkInputMapFind(const InputMap* map, const char* fontName);
// Adds a new font map of that name at the head of the list.
FontMap* olkInputMapSetTable(InputMap* map, const char* fontName);
void olkInputMapRemove(InputMap* map, const char* fontName);
int olkInputMapHas(const InputMap* map, const char* fontName);
OutputMap* olkInputMapGetOutputMap(const InputMap* map, const char* fontName);

// Flags. Setters create the font map when none matches and return 0 or the
// error code; getters give the flag, or without a font map -1 for monospace
// and serif and 0 for the others. The font "EditControl" is always ignored.
int olkInputMapGetIgnore(const InputMap* map, const char* fontName);
int olkInputMapGetPreserveLineBreaks(const InputMap* map, const char* fontName);
int olkInputMapGetSymbol(const InputMap* map, const char* fontName);
int olkInputMapGetMonospace(const InputMap* map, const char* fontName);
int olkInputMapGetSerif(const InputMap* map, const char* fontName);
int olkInputMapGetSuperscript(const InputMap* map, const char* fontName);
int olkInputMapGetSubscript(const InputMap* map, const char* fontName);
int olkInputMapGetGlyphNames(const InputMap* map, const char* fontName);
int olkInputMapSetIgnore(InputMap* map, const char* fontName, int value);
int olkInputMapSetPreserveLineBreaks(InputMap* map, const char* fontName, int value);
int olkInputMapSetSymbol(InputMap* map, const char* fontName, int value);
int olkInputMapSetMonospace(InputMap* map, const char* fontName, int value);
int olkInputMapSetSerif(InputMap* map, const char* fontName, int value);
int olkInputMapSetSuperscript(InputMap* map, const char* fontName, int value);
int olkInputMapSetSubscript(InputMap* map, const char* fontName, int value);
int olkInputMapSetGlyphNames(InputMap* map, const char* fontName, int value);

// Glyph-name delimiters; the strings belong to the map. With a format, start
// and end are NULL; without a font map, the input map's defaults.
void olkInputMapGetGlyphDelims(
    const InputMap* map, const char* fontName, const IChar** start, const IChar** end, const IChar** format);
int olkInputMapSetGlyphDelims(
    InputMap* map, const char* fontName, const IChar* start, const IChar* end, const IChar* format);

// The hyphen code: 0 stores hyphen-minus; 3 "Font Map: '%s'" without a font map.
int olkInputMapSetHyphen(InputMap* map, const char* fontName, IChar code);
// The stored code, or 45 when it is 0 or no font map matches.
int olkInputMapGetHyphen(const InputMap* map, const char* fontName);

// The replacement of a code in the font's output map into a buffer of 30
// units (cut to 29); its length, or -1 without a font map or replacement.
int olkInputMapGetString(const InputMap* map, const char* fontName, IChar code, IChar* buffer);
// Sets one replacement, creating the font map when needed (*created tells).
int olkInputMapSetChar(
    InputMap* map, const char* fontName, IChar code, const IChar* replacement, int* created);
// Sets codes 0-255 from a table of 256 strings (NULL clears a code).
int olkInputMapSetChars(InputMap* map, const char* fontName, IChar* const* table);

// Writes the text as the font's map says into [start, end): the output length,
// or -1 on overflow (error 1). An ignored font gives "" and 0.
int olkInputMapRun(const InputMap* map, const char* fontName, IChar* start, IChar* end, const IChar* text);
// Copies every font map of the source into the destination's selected (or new) one.
int olkInputMapMerge(InputMap* destination, const InputMap* source);

// The "FONT MAP:" sections of a preferences record.
int olkInputMapRead(InputMap* map, const Prefs* prefs);
int olkInputMapWrite(const InputMap* map, Prefs* prefs);
