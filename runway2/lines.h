// Lines of words made by the word scan of page analysis. Page analysis fills
// them; the passes that read the page's paragraphs (zones) read them.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct WordRecord;
struct DItem;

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
