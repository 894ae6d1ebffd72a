// Lookup lists: sorted lists of words, each optionally with a replacement
// ("key" or "key:value", one a line of a text file), and the search of a text
// for the best entry. Word maps of the output text are lookup lists.
//
// Also the comparison that searches the hyphenation word lists (sorted arrays
// of 8-bit words) for a stemmed word.
#pragma once
#include "global/core/olktypes.h"

// The most bytes a list file may hold and the most entries a list may have:
// a larger file or list is refused as memory that runs out (error 4), so a
// hostile file cannot make the program take gigabytes.
constexpr int64_t kLookupMaxFileBytes = 32 * 1024 * 1024;
constexpr int kLookupMaxEntries = 1 << 20;

struct LookupList {
    int count;
    // Set when some key holds a '/': a '/' in a searched text then belongs to
    // the word (so that "km/h" can be found) instead of ending it.
    int slashInKeys;
    // count entries, each an olkmalloc'ed istr holding one line of the file.
    IChar** entries;
};

// Reads the file and sorts its entries by key, ignoring case (a key ends at
// its first ':'). NULL with the error recorded on failure.
LookupList* lookupLoad(const char* path);
// Reads and parses the file, unsorted. Error 5 "Failed to open %s - %s" when
// it cannot be opened or is no regular file; 4 when memory runs out or the
// file or list passes the bounds above.
LookupList* lookupRead(const char* path);
// One entry for every line of the text; blank lines and control characters
// after a line end give nothing. Each byte becomes one 16-bit unit. Error 4
// "Not enough memory for lookup list" when memory runs out or the list
// passes kLookupMaxEntries.
LookupList* lookupParse(const char* text);
void lookupFree(LookupList* list);

// Searches the text, word start by word start, for an entry of the (sorted)
// list whose key matches a whole word, ignoring case, a plural 's' accepted
// on either side. Returns the entry's value (after its ':', or the whole entry
// when it has none), pointing into the list, or NULL. Without all, the first
// word that matches wins; with all, every word start is tried and a hit at a
// word with a higher lookupScore replaces the one found before.
// When both out pointers are given they receive the start of the matching
// word and the position after the part of the text the key matched.
const IChar* lookupFind(
    const IChar* text, const LookupList* list, int all, const IChar** matchStart, const IChar** matchEnd);
const IChar* lookupFindAll(const IChar* text, const LookupList* list);
// 2 when the text starts with two capitals, 1 when with one, else 0.
int lookupScore(const IChar* text);

// Orders a stemmed key against one entry of a word list sorted by its
// unstemmed entries: 0 when the entry's stem is the key, otherwise the key
// against the entry byte by byte (unsigned): -1, 1, or 0 when equal.
int wordListCompareStemmed(const char* key, const char* entry);
