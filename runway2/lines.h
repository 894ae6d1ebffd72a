// Lines of words made by the word scan of page analysis. Page analysis fills
// them; the passes that read the page's paragraphs (zones) read them.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"
#include "runway2/ditem.h"

#include <type_traits>

struct OLKPage;
struct WordRecord;
struct DItem;
struct OLKDoc;
struct IPDict;

enum {
    LINE_MAX_WORDS = 250,
    LINE_MAX_TEXT = 500, // 499 units and the terminating zero
};

struct AnalysisLine {
    DItem* paraInfo; // the ParaInfo of the line's run, null while the run is open
    OLKPage* page;
    int32_t wordCount;
    int32_t textLength;
    int32_t reserved;
    uint8_t headingLevel;
    uint32_t flags;
    IChar text[LINE_MAX_TEXT]; // U+FFFB separates words, U+FFFE a gap
    OLKQuad quad;
    float gaps[LINE_MAX_WORDS];
    float xOffsets[LINE_MAX_WORDS];
    WordRecord* words[LINE_MAX_WORDS];
    uint8_t scriptMarks[LINE_MAX_WORDS];
    float startFontSize;
    char startFontName[128];
    float fontSize;
    char fontName[128];
    float charSizeSum;
    void* paraStat;
    AnalysisLine* next;
};

// Line flags.
enum : uint32_t {
    LINE_AFTER_LEADER = 0x100, // the run starts after a leader line
    LINE_NEW_PARA = 0x200,
    LINE_INDENT = 0x80,
    LINE_DROP_CAP = 0x8,
    LINE_VERTICAL_LR = 0x20, // vertical text bits (no pass sets them yet)
    LINE_VERTICAL_RL = 0x40,
    LINE_SPACING_BREAK = 0x800, // paragraph break by spacing or size
    LINE_LIST_ITEM = 0x1000,
    LINE_SPLIT_BREAK = 0x4000, // different layer, zone, rule or clipping
    LINE_SAVED_BOX_BREAK = 0x8000, // new paragraph of the same saved text box
    LINE_HIDDEN = 0x10000,
    LINE_HEADING = 0x20000,
    LINE_NEW_COLUMN = 0x200000, // the galley was split where lines stood apart
    LINE_HARD_BREAK = 0x20000000,
    LINE_FOOTNOTE_PREFIX = 0x40000000, // begins with a prefix superscript footnote mark
};

// List marker kinds of isListMarker.
enum { LIST_NONE = 0, LIST_BULLET = 1, LIST_NUMBER = 2, LIST_LETTER = 4, LIST_ROMAN = 8 };

// The word separator and the gap mark inside line texts.
constexpr IChar LINE_WORD_BREAK = 0xFFFB;
constexpr IChar LINE_GAP = 0xFFFE;

// A new line holding the word, linked after the page's current line (or as
// the open run's first line) and made the current line; NULL when memory is
// short (nothing else changes).
AnalysisLine* createNewLine(OLKPage* page, WordRecord* word);
// Appends the word, or ignores it (overprinted letter, accent merged into the
// previous word, line full).
void addWordToLine(AnalysisLine* line, WordRecord* word);
// 1 when the line the word starts also starts a new run; the reason code is
// written to *reason when it is not 0.
int isNewParagraph(OLKPage* page, WordRecord* word, uint32_t* reason, int skipZoneTest);
// Tidies the end of the page's current line before a new line is made.
void trimLineEnd(OLKPage* page);
// The word beside a drop cap: the line's rectangle becomes the page's
// drop-cap rectangle (flag set). With "Drop Caps" the word's text follows the
// initial in the line as its one word (bit 0x8), and the line starts a run of
// its own; without it the run is closed (closeGalley) and the word starts a
// new line flagged 0x8 | 0x200.
void joinDropCap(OLKPage* page, AnalysisLine* line, WordRecord* word);
// Frees a chain of lines (through next).
void freeLines(AnalysisLine* first);

// Text tests. isListMarker answers LIST_NONE unless the document has the
// extra feature "List Breaks".
int isListMarker(const OLKDoc* doc, const IChar* text, const WordRecord* word);
int endsSentence(const IChar* text);
int startsLowerCase(const IChar* text);
int isLeaderLine(const IChar* text);
int isBlankText(const IChar* text);
// The composition of a base letter and an accent drawn separately (either
// order is asked as base, accent), 0 when the pair does not compose.
IChar composeAccent(IChar base, IChar accent);

// Blank lines between two blocks, for output.
int lineGapCount(OLKPage* page, uint32_t lineFlags, const OLKRect* upper, const OLKRect* lower, float fontSize);
// A copy without U+FFFB ("convertWordBreak"); NULL when memory is short.
IChar* convertWordBreak(const IChar* text);

// Counting over a line and over a run (the line and those after it through next).
int lineCharCount(const AnalysisLine* line); // units without U+FFFB
int runCharCount(const AnalysisLine* first);
int lineWordCount(const AnalysisLine* line); // groups between spaces and U+FFFE
int runWordCount(const AnalysisLine* first);
int runLineCount(const AnalysisLine* first);
OLKRect runBounds(const AnalysisLine* first); // union of the lines' quads
// The bounds of the line's quad (as the quad gives them, not normalised).
inline OLKRect lineBounds(const AnalysisLine* line)
{
    OLKRect r;
    quadGetBounds(&r, &line->quad);
    return r;
}
// The line's first and last word; null for no line or a line without words.
inline WordRecord* firstWordOfLine(const AnalysisLine* line)
{
    return line && line->wordCount > 0 ? line->words[0] : nullptr;
}
inline WordRecord* lastWordOfLine(const AnalysisLine* line)
{
    if (!line || line->wordCount <= 0)
        return nullptr;
    return line->words[(line->wordCount < LINE_MAX_WORDS ? line->wordCount : LINE_MAX_WORDS) - 1];
}
// Calls fn(line) or fn(line, previous line or null) for the lines of a
// closed run: from its first line while they belong to it, at most walkLimit.
template <typename Fn> void forEachLineOfRun(const DItem* run, Fn&& fn, int walkLimit)
{
    int steps = 0;
    AnalysisLine* prev = nullptr;
    for (AnalysisLine* line = run->firstLine; line && line->paraInfo == run && steps < walkLimit;
         prev = line, line = line->next, steps++) {
        if constexpr (std::is_invocable_v<Fn&, AnalysisLine*, AnalysisLine*>)
            fn(line, prev);
        else
            fn(line);
    }
}
// The line's text: each word's text, a space after a word with spaceAfter
// (and after the last word when the line has a next line), then U+FFFB ("Line
// text"); NULL when memory is short.
IChar* lineText(const AnalysisLine* line);
// Two structure elements lead to the same "P" element: 1, different: 0,
// either missing: -1.
int sameTaggedParagraph(IPDict* a, IPDict* b);
