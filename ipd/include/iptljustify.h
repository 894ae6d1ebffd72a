// Breaking one paragraph of a line chain into lines and spacing each line for
// its alignment. A pass takes the paragraph's characters out of their lines,
// cuts them into words at break opportunities (spaces, tabs, line breaks and
// the boundaries a line-break iterator reports for text without spaces), lays
// the words into the lines of the paragraph's galley and on into the next
// galleys, decides each break by a cost, may hyphenate a word, and puts the
// characters back into consecutive lines with their positions and spacing.
// Justified paragraphs of fewer than 1000 characters are broken by a bounded
// search for the cheapest set of breaks; every other paragraph line by line.
//
// The search's guard against running too long reads an injectable clock (a
// steady clock by default); tests and the tool may give a step budget instead
// (ipsettings.h), so a layout never depends on the machine's speed.
#pragma once
#include <cstdint>

#include "global/text/istr.h"

struct IPDict;
struct IPVis;
struct IPFont;
struct IPVisText;
struct OLKChain;
struct TLine;

// Asked whether font can now show a hyphen (mode 1 during the search, mode 0
// before a hyphen is appended): non-zero when it can.
typedef int (*IPTLHyphenFontHook)(IPFont* font, int mode, void* data);

// The cost that means "impossible"; one cost is better than another only when
// it is lower by more than IP_TL_COST_EPSILON.
constexpr float IP_TL_COST_IMPOSSIBLE = 100000.0f;
constexpr float IP_TL_COST_EPSILON = 0.1f;
// Justified paragraphs shorter than this are searched exhaustively.
constexpr int IP_TL_EXHAUSTIVE_LIMIT = 1000;

// One character of the paragraph (arrays end with a record of code 0).
struct JChar {
    uint16_t code; // Unicode value through the font; 0xFFFE when it gives none
    float advance; // page units, with its saved character spacing
    IPVisText* object;
};

// A word of the search: a copy of a run of the paragraph's characters with
// its trailing spaces, and its measures.
struct JWord {
    JChar* chars; // zero-terminated copy
    int32_t count;
    float height;
    float width; // visible characters (a tab counts 0)
    float spaceWidth; // the spaces that end it
    int32_t visibleCount;
    int32_t spaceCount;
    uint8_t isTab;
    uint8_t isLineEnd; // ends with a line break
    int32_t start; // index of its first character in the paragraph's array
    JWord* next;
};

// One line of the paragraph, or one tab segment of a line.
struct JLine {
    float right; // available width plus the left indent
    float width; // x reached so far (starts at left)
    float height; // largest word height
    float baseline;
    JWord* head;
    JWord* tail;
    int32_t hyphenated;
    float wordRatio;
    float letterRatio;
    TLine* line; // the line it goes to
    JLine* first; // first segment of the same visual line
    int32_t tabKind; // 'L', 'C', 'R', 'D', 'S' ...; 0 for a first segment
    float tabPos;
    float left;
    int32_t tabOverflow;
    float leaderAdvance;
    float trailingSpace;
    int32_t overset; // below the chain's last galley (the text runs on past it)
    JLine* prev;
    JLine* next;
};

// One line of the best configuration found so far.
struct JBestLine {
    IPVisText** objects;
    int32_t count;
    float cost; // up to and including this line
    TLine* line;
};

// One paragraph pass (zero-filled at the start).
struct JustifyState {
    float minWord, maxWord;
    float minLetter, maxLetter;
    int32_t maxHyphens;
    int32_t minHyphenWord;
    float penalty;
    float lineCost;
    float textIndent, startIndent;
    IPTLHyphenFontHook hook;
    void* hookData;
    IPDict* paraAttrs;
    const char* leadingMode;
    float leading;
    TLine* firstLine;
    JLine sentinel;
    JChar* chars;
    IChar* text;
    void* breaker; // the line-break iterator (UBreakIterator)
    int32_t numChars;
    int32_t hyphensLeft;
    int32_t bestLineCount;
    int64_t bestConfigDate; // the clock's value when the best improved
    float bestCost;
    JBestLine* bestConfig;
    int32_t bestConfigCapacity;
    OLKChain* configArena;
    OLKChain* positionArena;
    int64_t steps; // search steps taken (the budget's count)
    uint8_t exhaustive;
    uint8_t align;
    uint8_t fitsVertically;
    uint8_t overflowAccepted;
    int32_t hyphensUsed; // hyphens the committed lines carry (the tool's report)
    // Soft hyphens of an earlier layout: still in the page until the new
    // layout is committed, so a failed pass can put the lines back whole.
    IPVisText** softHyphens;
    int32_t softHyphenCount;
    // Spaces put between a line's last word and the next line's first, which
    // a failed pass takes out again.
    IPVisText** joinSpaces;
    int32_t joinSpaceCount;
    // Width of a line that has no galley (0: 50); hand-made states use it.
    float lineWidth;
};

// ---------------------------------------------------------------------------
// Tab stops, leaders and runaround belong to later layers. Until the tab layer
// registers its hooks a paragraph has no tab stops and no leaders; until
// runaround exists a line has no limits of its own and no column is fitted.

// The stop questions take the attributes of the paragraph being laid out
// (its lines may be empty meanwhile, so they cannot be asked); NULL: those
// of the line's paragraph.
struct IPTLTabHooks {
    // 1 when the paragraph has tab stops at all.
    int (*hasStops)(TLine* line, IPDict* para);
    // The first stop beyond x (text space of the line): 1 with its position,
    // kind letter ('L', 'C', 'R', 'D', 'S' ...) and leader code (0 none).
    int (*nextStop)(TLine* line, IPDict* para, float x, float* position, int* kind, int* leader);
    // 1 when a tab before the stop at position keeps its field id.
    int (*inheritsFieldId)(TLine* line, IPDict* para, float position);
    // Leaders of the chain back into tab characters, and out again.
    void (*collapseLeaders)(TLine* line);
    void (*applyLeaders)(TLine* line);
};
// NULL: no tab stops.
void ipTLSetTabHooks(const IPTLTabHooks* hooks);
const IPTLTabHooks* ipTLGetTabHooks();
// The line's runaround limits at a baseline: 1 with start and end, else 0.
int ipTLLineGetRunaroundLimits(TLine* line, float baseline, float* start, float* end);
// Fits the galley's box to its column (standoff in points): 1 when it changed.
int ipTLGalleyFitColumnWidth(IPVis* galley, float standoff);

// ---------------------------------------------------------------------------
// Passes: line in is any line of the paragraph; line out is the last line of
// the laid-out paragraph. 0 or the error (19 "Nothing to justify", 19 "Cannot
// justify text", 24 "ICU error: (createJWords) %d" or the allocator's).
int ipTLLayoutJustified(TLine** line, IPTLHyphenFontHook hook, void* hookData);
int ipTLLayoutLeft(TLine** line, IPTLHyphenFontHook hook, void* hookData);
int ipTLLayoutRight(TLine** line, IPTLHyphenFontHook hook, void* hookData);
int ipTLLayoutCentred(TLine** line, IPTLHyphenFontHook hook, void* hookData);

// Parameters by alignment ('F', 'L', 'R', 'C') and the squeeze switch.
void ipTLJustifyInitParams(JustifyState* state, int align);
// The body shared by the passes. 0 or the error; after "Cannot justify text"
// and ICU failures every line of the paragraph is put back as it was.
int ipTLJustify(JustifyState* state, TLine* first);

// ---------------------------------------------------------------------------
// Search side (iptljustify.cpp)

// The line breaker the layout breaks text with (an ICU line-break iterator
// over n UTF-16 units, spaces and spacers given as 32), NULL when it cannot
// be made; closed with ubrk_close. Whoever judges where the layout would
// break a line asks this one.
struct UBreakIterator* ipTLOpenLineBreaker(const uint16_t* text, int n, int* status);

JChar* createJCFromTLine(JustifyState* state, TLine* first, int* count);
int createJWords(JustifyState* state);
JLine* createJLine(JustifyState* state, TLine* line, float baseline);
int addJCWordToLine(JustifyState* state, JLine* line, const JWord* word, int measure);
// Fill: 1 on success with the additions and ratios.
int ipTLJustifyFill(
    JustifyState* state, JLine* line, float* letterAdd, float* wordAdd, float* letterRatio, float* wordRatio);
float ipTLJustifyLineScore(JustifyState* state, JLine* line, int* hyphenCount, float* emptyCarry, int isLast);
float ipTLJustifySearch(JustifyState* state, int k, JLine* line);
void ipTLJustifyFreeLines(JustifyState* state, JLine* from);
// Frees what the state holds (lines, characters, text, iterator, arenas).
void ipTLJustifyFreeState(JustifyState* state);

// ---------------------------------------------------------------------------
// Line side (iptljustifyline.cpp): after the search the state's sentinel.next
// holds the chosen lines.

// Gives the chosen lines their TLines (pushing overflow, closing up surplus
// empty lines, making room). 0 or the error.
int ipTLJustifyAssignLines(JustifyState* state);
// Puts a line's (or segment's) characters into its TLine. 0 or the error.
int ipTLJustifyCommitLine(JustifyState* state, JLine* line);
// Character and word spacing of a committed line by the alignment.
void ipTLJustifySpaceLine(JustifyState* state, JLine* line);
// Takes the snapshot of the line's character objects and positions into
// savedPositions (in the arena).
int ipTLJustifySavePositions(OLKChain* arena, TLine* line);
// Puts a line back from its snapshot (characters and positions).
void ipTLJustifyRestoreLine(TLine* line);
// 1 when the line's characters differ from its snapshot (see the changed
// rule; a fault while comparing counts as unchanged).
int ipTLJustifyLineChanged(TLine* line);

// Advance of a character in page units with character spacing cs (and its
// saved word spacing on a space); 0 without a font.
float ipTLCharAdvance(IPVisText* character, IPFont* font, float cs, int code);
float ipTLGlyphAdvance(IPVisText* character, int code);
// A page distance in the character's text space (sign kept).
float ipTLPageToTextDistance(IPVisText* character, float distance);
