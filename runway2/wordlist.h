// The word list of a page: one WordRecord per visible text object (with the
// runs chained to it) in analysis space, with its font, size, colour and
// text. Every later pass of page analysis reads words from it.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct FontStat;
struct IPVis;
struct IPFont;

enum : IChar {
    WORD_BREAK = 0xFFFE, // a word break inside one text object
    WORD_SEPARATOR = 0xFFFB, // between words of a line
};

enum {
    WORD_SCRIPT_SUPER = 0x20,
    WORD_SCRIPT_SUB = 0x40,
};

struct WordRecord {
    FontStat* fontEntry; // null when the statistics do not know the font
    uint16_t lastRun; // text objects in the run chain minus 1
    uint8_t scriptMark; // 0, WORD_SCRIPT_SUPER or WORD_SCRIPT_SUB
    uint8_t inBox; // work mark of sortWordsInBox
    // Entity of the word's structure element, ENTITY_NONE for none; 16 bits so
    // that documents with many structure types never alias entities.
    uint16_t entityClass;
    uint8_t spaceAfter; // a word gap follows in its line
    uint8_t joined; // output joined it with the next line and dropped its hyphen
    int16_t footnote; // index of a footnote mark's text, 0 otherwise
    IPVis* vis; // the text object (first of its run chain)
    IPFont* font; // of the first run
    uint32_t quadSelect; // 0: quad describes the word; otherwise altQuad
    float fontSize;
    OLKQuad quad; // in analysis space
    OLKQuad altQuad;
    OLKRect bounds; // of quad
    int32_t colour; // 0xRRGGBB
    IChar* text; // zero-terminated, in the page arena
};

// The quad that describes the word (altQuad when quadSelect is set), and its
// bounds.
inline const OLKQuad& wordQuadOf(const WordRecord* word)
{
    return word->quadSelect ? word->altQuad : word->quad;
}
inline OLKRect wordQuadBounds(const WordRecord* word)
{
    OLKRect r;
    quadGetBounds(&r, &wordQuadOf(word));
    return r;
}

// Builds (or refilters) the page's word list; statsOnly keeps fonts and sizes
// but builds no texts. 0, or the failure code (4 "Word list").
int buildWordList(OLKPage* page, int statsOnly);
// Frees the word array (not the page arena).
void freePageWords(OLKPage* page);
// Re-sorts the words inside box in x-y order, in place or as one block. 0 or 4.
int sortWordsInBox(OLKPage* page, const OLKRect* box, int inPlace);
// The x-y order: -1, 0 or 1.
int wordCompareXY(const WordRecord* a, const WordRecord* b);
// b is an accent drawn over the end of a, or a letter drawn under an accent
// that ends a.
int isAccentPair(const WordRecord* a, const WordRecord* b);
// The word's text object starts with a space that the font map keeps a space.
int isSpaceWord(const WordRecord* word);

// The hyperlink source area that splits a word: the first area of the page
// covering more than 75 % of the word's height while the word extends beyond
// it, from the page's gathered link sources. Tests put their own in; null
// restores it.
typedef int (*FindLinkSourceRectFn)(OLKPage* page, const OLKRect* word, OLKRect* area);
void setFindLinkSourceRectHook(FindLinkSourceRectFn hook);
