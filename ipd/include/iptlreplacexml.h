// Marked-up text into editable text: a small XHTML-like tree (the
// clipboard's HTML once made well-formed, or a translated segment) becomes
// plain text plus format runs, one run per stretch of character data; once
// the plain text has replaced a selection, the runs give the new characters
// their family, weight and style, underline, colour, rise, scale, size,
// alignment, paragraph breaks and list levels. Characters still holding
// Unicode values are resolved against the fonts that must show them, with
// substitute fonts (marked in red) for those a font lacks.
#pragma once
#include "global/core/olktypes.h"

#include <string>
#include <vector>

struct ezxml;
struct IPDoc;
struct IPFont;
struct IPVisText;
struct CharString;
struct TLSelection;

// Bits of TLFormatRun::unset: the attributes not set yet.
enum : uint32_t {
    TL_RUN_BOLD = 0x1,
    TL_RUN_UNDERLINE = 0x2,
    TL_RUN_SIZE = 0x4,
    TL_RUN_RISE = 0x8,
    TL_RUN_COLOUR = 0x10,
    TL_RUN_FAMILY = 0x20,
    TL_RUN_SCALE = 0x40,
    TL_RUN_ALIGN = 0x80,
    TL_RUN_ITALIC = 0x100,
    TL_RUN_ALL = 0x1FF,
};

// Elements nested deeper than this give their text without formatting.
constexpr int TL_XML_MAX_FORMAT_DEPTH = 256;

// One stretch of character data and the formatting its element and the
// element's ancestors give it. start and end index characters (not bytes)
// of the plain text; end < start is an empty run.
struct TLFormatRun {
    uint32_t unset = TL_RUN_ALL;
    int32_t start = 0;
    int32_t end = -1;
    float size = 0; // points; 0 not given
    float sizeFactor = -1; // of the selection's common size; -1 not given
    int32_t bold = 0;
    int32_t italic = 0;
    int32_t underline = 0;
    int32_t align = 0; // 'L', 'R', 'C', 'F'; 0 not given
    int32_t listLevel = 0; // 0 not a list item; else 1 + enclosing ul elements
    int32_t id = 0; // the id attribute of the p or li element
    int32_t hasColour = 0;
    int32_t colour = 0; // packed 0xRRGGBB
    int32_t colourId = -1; // colour-table id; -1 none
    int32_t rawChars = 0;
    std::string family; // any length: it comes from outside
    float rise = 0; // points
    float scale = -1; // horizontal scale; -1 not given
    std::string elementName; // the element holding the text
    ezxml* element = nullptr;
};

// The plain text of the tree (new UTF-8, std::free) with one run appended to
// runs per non-empty stretch of character data outside "Text" elements;
// NULL when memory runs out. The root is walked as a tree of its own (its
// parent and siblings are cut off for the walk and put back). The walk keeps
// its own stack: any nesting depth is read without recursion.
char* ipTLXmlToText(ezxml* root, std::vector<TLFormatRun>* runs);

// CSS of a style attribute, of the "font:" shorthand and of a class
// attribute into the run. Each attribute is taken only while its unset bit
// is on, so the first value given wins.
void ipTLCssParseStyle(TLFormatRun* run, const char* style);
void ipTLCssParseFont(TLFormatRun* run, const char* font);
void ipTLCssParseClass(TLFormatRun* run, const char* classText);

// A new selection (std::free) of the run's characters, counted from the
// selection's first character: 0, or 32 "Applying format to tokenised
// replace failed" when the run reaches past the selected text.
int ipTLRunSelect(TLSelection* selection, const TLFormatRun* run, TLSelection** out);

// Applies the runs, in order, to the selection holding the inserted text.
// templates: characters whose codes are reused for the same value in a run's
// new font (may be NULL). mode 0 makes a missing bold or italic face an
// error (15); mode 1 resolves Unicode-valued characters with substitutes.
// pagesMarked receives one zeroed entry per page the first time a substitute
// is painted red (may be NULL). 0, or the error of the failing step; a run
// past the text records 32 and is skipped, later runs still applied.
int ipTLApplyFormatRuns(IPDoc* doc, std::vector<TLFormatRun>* runs, TLSelection* selection,
    std::vector<int32_t>* pagesMarked, const std::vector<IPVisText*>* templates, int mode, IPFont* fallback);

// Each selected character whose values are Unicode values (IP_RUN_UNICODE)
// gets font codes: mode other than 1 converts in its own font; mode 1 checks
// that the font shows each value and otherwise looks the value up as a code
// (exact), turns a space into the placeholder 0xFFFE of the marker font, or
// gives the character a substitute font painted red. 0 or the error.
int ipTLResolveRawChars(TLSelection* selection, int mode, IPFont* fallback, int exact,
    std::vector<int32_t>* pagesMarked);

// Every record whose value is neither 0 nor 0xFFFE gets the font's code for
// its Unicode value in both values; values the font has no code for stay,
// except control values (below 32, not 9 or 13), which are dropped.
void ipTLCharStringToCodes(CharString* chars, IPFont* font);
