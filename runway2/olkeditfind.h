// Find over the editable text of a document: text, text with a format, a
// format alone or text fields, over a page range, from a start position with
// wrap-around, or inside a text selection. Every match is a new TLSelection
// over the page's text lines (pages are made editable before they are
// searched), so it can be replaced, restyled or shown at once.
//
// A find runs its search in legs: the pages from the start page to the last,
// then pages 0 to the start page, then the start position's own chain up to
// the start position. A page is walked chain by chain, each chain searched
// once (its galleys' searched flags); the text of a chain is matched
// paragraph by paragraph.
#pragma once
#include "global/text/istr.h"

#include <cstdint>

struct OLKDoc;
struct OLKPage;
struct IPDoc;
struct IPPage;
struct IPVis;
struct IPVisText;
struct IPColour;
struct TLine;
struct TLSelection;
struct OutputMap;

// Format criteria: a character passes when it has every format given.
struct OLKFindCriteria {
    const char* fontName; // not owned; null or empty: any font
    float size; // 0: any
    IPColour* fillColour; // not owned; null: any
    int32_t fillRed, fillGreen, fillBlue; // 0-255
    IPColour* strokeColour; // not owned; null: any
    int32_t strokeRed, strokeGreen, strokeBlue;
    int32_t noStroke; // with a stroke colour: the text must not be stroked
    int32_t noFill; // with a fill colour: the text must not be filled
};

// Progress and cancel: message, page number from 1, user value; non-zero cancels.
typedef int (*OLKFindCallback)(const char* message, int pageNumber, void* data);

enum { OLK_FIND_RANGE = 1, OLK_FIND_FROM_START = 2, OLK_FIND_SELECTION = 3 };

struct OLKFind {
    IChar* pattern; // owned; null: by format alone; "+" expanded to "?*" with wildcards
    int32_t patternPos;
    OLKFindCriteria criteria;
    int32_t matchCase;
    int32_t wholeWord;
    int32_t wildcards;
    int32_t fieldMode;
    char* calloutName; // owned
    int32_t startPage; // -1 none
    int32_t rangeFirst, rangeLast;
    IPVisText* startChar;
    IPVisText* wrapChar;
    TLine* startChain;
    int32_t mode; // OLK_FIND_*
    OLKDoc* doc; // not owned
    OLKPage* page; // one use held while it is searched
    IPDoc* owner;
    int32_t currentPage, lastPage;
    IPVisText* resumeChar;
    TLSelection* selection; // owned copy (mode 3)
    TLine* matchLine;
    IPVisText* matchChar;
    int32_t evenPagesOnly, oddPagesOnly; // page numbers from 1
    TLSelection* result; // the caller's once returned
    OLKFindCallback callback;
    int32_t cancelled;
    void* callbackData;
    IPVis* galley; // the galley whose chain the sub-find searches
    int32_t done;
    int32_t spinnerIndex;
    int32_t matchCount;
    OutputMap* outputMap; // owned: ligatures spelled out, quotes made plain
    IChar leadText[16]; // the part of the match's first character before it
    IChar trailText[16]; // the part of its last character after it
    int64_t lastTick; // steady clock, milliseconds; 0 never
    OLKFind* subFind; // owned
    // Whether the page being searched was edited before the find made it
    // editable (the walk's own change is then not counted).
    int32_t pageWasEdited;
    // The start position's page, one use held so that its lines (and the
    // searched flags of its galleys) stay while the find lives.
    IPPage* startHeld;
};

// New find over all pages from page 0 (mode 2); null for a null document or
// out of memory (4 "Could not allocate memory for Find").
OLKFind* olkFindCreate(OLKDoc* doc, const IChar* pattern, int matchCase, int wholeWord);
void olkFindFree(OLKFind* find);
void olkFindSetWildcards(OLKFind* find, int on);
OLKFindCriteria* olkFindGetCriteria(OLKFind* find);
// Stores the criteria; the font name (a buffer of at least 512 bytes when
// given) is reduced in place to its family name; with a page the colours are
// also kept as 0-255 red, green and blue.
void olkFindSetCriteria(OLKFind* find, IPPage* page, OLKFindCriteria* criteria, char* fontName,
    IPColour* fill, int noFill, IPColour* stroke, int noStroke, float size);
void olkFindSetPageRange(OLKFind* find, int first, int last);
void olkFindSetStart(OLKFind* find, int page, TLine* line, int index);
void olkFindSetSelection(OLKFind* find, const TLSelection* selection);
void olkFindSetSelectionToEnd(OLKFind* find, TLine* line, int index);
void olkFindSetStartInChain(OLKFind* find, TLine* line, int index);
void olkFindSetDoc(OLKFind* find, OLKDoc* doc);
OLKDoc* olkFindGetDoc(OLKFind* find);
void olkFindSetEvenPagesOnly(OLKFind* find);
void olkFindSetOddPagesOnly(OLKFind* find);
void olkFindSetOwner(OLKFind* find, IPDoc* owner);
IPDoc* olkFindGetOwner(OLKFind* find);
void olkFindSetCallback(OLKFind* find, OLKFindCallback callback, void* data);
void olkFindSetFieldMode(OLKFind* find, int on);
// The next match (the caller frees it with std::free), or null: no more,
// cancelled (cancelled set) or an error.
TLSelection* olkFindNext(OLKFind* find);
// The paragraph matcher the text layer's paragraph walk calls: 31 when it
// stored a match in result, else 0.
int olkFindMatchPara(IPVisText** chars, int count, OLKFind* find);
// Whether one character passes the format criteria.
int formatMatch(OLKFind* find, IPVisText* character);
// The page filter: the index moved on past a page the filter leaves out.
int olkFindFilterPage(const OLKFind* find, int index);
// Progress for a page number from 1 with the message format (two %d and a
// %c); non-zero when the search is to stop (cancelled set).
int olkFindProgress(OLKFind* find, const char* format, int pageNumber, int pageTotal);
// The next unvisited text field from the page on (0-based), or null.
TLSelection* olkFindFirstField(OLKDoc* doc, int page, TLine* current, int wrap);
// Makes an OLKPage's text editable; *first gets its first chain's line. 0 or the error.
int olkFindMakeEditable(OLKPage* page, TLine** first);
