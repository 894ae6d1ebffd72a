// A zone's text as an output style writes it: the words of a paragraph of
// analysed lines written through the style into a memory nozzle (the title of
// a synthetic bookmark).
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"
#include "runway2/lines.h"

struct Runway;
struct OLKStyle;
struct OLKPage;
struct WordRecord;

// Flags of the word the iterator yields.
enum : uint32_t {
    WORD_ITER_SEPARATOR = 0x100, // the style's separator text goes before the word
    WORD_ITER_NEW_PARA = 0x200, // the word starts another paragraph
    WORD_ITER_LINE_START = 0x2000, // the word starts a line after the zone's first
    WORD_ITER_END = 0x8000, // no word: the zone is exhausted
};

// The words of the lines from a zone's first line, in line order; each line's
// words are its word records paired with the pieces of its text between word
// breaks, as output takes them. A line of another run, one flagged as a new
// paragraph, or `end` starts another paragraph.
struct WordIterator {
    OLKPage* page;
    AnalysisLine* first;
    const AnalysisLine* end; // the line after the zone, or null
    AnalysisLine* line; // of the current word
    int32_t index; // of the next word in line
    int32_t pos; // in line's text
    int32_t lines; // lines entered (a bound on the walk)
    uint32_t flags; // of the current word
    WordRecord* word; // the current word
    uint8_t script; // its script mark
    IChar text[LINE_MAX_TEXT + 1]; // its text
};

// The zone from first (lines after it up to end, or while they belong to it).
void wordIteratorStart(WordIterator* words, OLKPage* page, AnalysisLine* first, const AnalysisLine* end);
// 1 with the next word in words (text, word, flags), 0 at the end (flags
// WORD_ITER_END).
int wordIteratorNext(WordIterator* words);

// The zone's words (its paragraph from first) as style writes them into a
// memory nozzle on the engine's stack: a new string (free()) and *length its
// units, or null with the error. The page's link targets are left untouched
// while the words are written.
IChar* ipTLZoneTextViaNozzle(
    OLKPage* page, AnalysisLine* first, const AnalysisLine* end, OLKStyle* style, int* length);
// The paragraph element's opening text, the iterator's words until another
// paragraph starts (a line end before each later line, the separator where
// asked), the pending character markup closed and the closing text. 12 "No
// output map set in style" when the style has no map.
int ipTLWriteZoneWords(Runway* engine, OLKStyle* style, WordIterator* words);
