// The translation exchange of galley text. Character styles: a paragraph's
// characters grouped by font, size, rise, horizontal scaling, paint colour
// and underline, each group named after the word that first used it, so that
// exported text can name its runs and imported text gets its formatting back.
#pragma once
#include "ipcolour.h"

#include <cstdint>

struct IPFont;
struct IPVisText;
struct TLine;

struct CharStyle {
    char16_t name[30]; // the first 29 units of the word around firstChar, zero-terminated
    IPVisText* firstChar; // the character that first used the style
    int32_t horizScalePercent; // rounded
    float fontSize;
    float rise;
    IPColour paintColour; // the colour that shows the glyphs (a copy)
    IPFont* font;
    int32_t underlined; // the character carries an underline
};

// The styles of one paragraph. The style index of each character lives here,
// never in the character object, so a paragraph may hold any number of
// styles; it is meaningful until the table is freed.
struct CharStyleTable {
    CharStyle** styles; // room for one entry per character of the paragraph
    int32_t capacity;
    int32_t* charStyles; // per character from the paragraph's first line on: its index, -1 for markers
    int32_t charCount;
};

// Builds the style table of the paragraph holding the line; the number of
// styles made goes to *count. NULL when the paragraph is empty (*count left
// as it was) or with the error (the entries made so far freed).
CharStyleTable* ipTLComputeCharStyles(TLine* line, int* count);
void ipCharStyleFill(CharStyle* style, IPVisText* character);
// 1 when the two are the same style: rises within 0.01, the same underline,
// scalings at most 10 percent apart, sizes within 0.0005; outside space mode
// also the same BaseFont (subset tags ignored; a font without one never
// matches) and equal paint colours (device, CIE-based and ICC families
// component by component within 0.0005, Separation and DeviceN also by
// colourant; other families never). 0 when either is NULL.
int ipCharStyleMatches(const CharStyle* a, const CharStyle* b, int spaceMode);
// The first of the table's first count entries that matches, its index in
// *outIndex (when given); NULL when none.
CharStyle* ipCharStyleFind(const CharStyleTable* table, int count, const CharStyle* style, int* outIndex, int spaceMode);
// Stores a new copy of the style at the index (below the capacity). 0, or
// the error (out of memory, an index out of range).
int ipCharStyleAdd(CharStyleTable* table, int index, const CharStyle* style);
// Frees the first count entries, the indexes and the table.
void ipCharStyleFreeAll(CharStyleTable* table, int count);
