// Hyphenation and word stems.
//
// A hyphenation dictionary is a TeX pattern file (the hyph-xx.tex files of TeX
// Live's hyph-utf8 collection, or any file in TeX's \patterns / \hyphenation
// format); the break points of a word come from Liang's pattern algorithm. The
// process keeps one shared dictionary in its global record.
//
// Dictionaries are reference counted: olkHyphenationDictGet hands out a
// reference that the holder gives back with olkHyphenationDictRelease, and
// the global record holds one of its own. Asking for another file, or
// olkHyphenationDictFree, drops the global record's reference only, so a
// holder's dictionary stays valid until that holder releases it.
//
// The word stemmer is Porter's suffix-stripping algorithm with a few changes of
// this program's own (see olkStemWord).
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

// One pattern or exception: its letters and the value of each gap (value k
// belongs to the gap before letter k, the last one to the gap after the last letter).
struct HyphenEntry {
    int32_t letterCount;
    IChar* letters; // letterCount units and a terminator
    int* values; // letterCount + 1 values
};

struct HyphenDict {
    int patternCount;
    HyphenEntry* patterns; // sorted by letter count, then by letters
    // Entry m: index of the first pattern of m + 1 letters, -1 when there is
    // none of that length, -2 after the longest length.
    int lengthIndex[256];
    int lengthEnd[256]; // one past the last pattern of m + 1 letters
    int exceptionCount;
    HyphenEntry* exceptions; // sorted by letters
    int references; // holders, the global record included
};

enum {
    OLK_HYPHEN_MAX_WORD = 255, // longest word (in units) olkHyphenateWord takes
};

// The shared dictionary of the file (loaded when it is not the one held),
// with a reference for the caller; NULL on failure (error recorded). Loading
// another file first gives up the one held.
HyphenDict* olkHyphenationDictGet(const char* path);
// Gives back a reference from olkHyphenationDictGet or loadHyphenationDict;
// the last one frees the dictionary. NULL is ignored.
void olkHyphenationDictRelease(HyphenDict* dict);
// Gives up the global record's dictionary (freed once no holder is left).
void olkHyphenationDictFree();
// Loads a pattern file into a new dictionary with one reference (the caller's).
HyphenDict* loadHyphenationDict(const char* path);
// The path of a pattern file such as "hyph-en-us.tex": the program's
// "hyphenation" data folder first, then TeX Live's hyph-utf8 folder. 0, or 5
// when it is found in neither (or 13 when the buffer is too small).
int olkHyphenationFindDict(const char* fileName, char* path, size_t size);

// The break values of a word: the word is cut before its first blank, '.',
// ',', ';', ':' or '-'; for its n letters, n - 1 values go to values (room for
// 254 needed), value k for the gap after letter k + 1; an odd value allows a
// break. Returns 1 when a break is allowed anywhere, else 0 (also for words of
// fewer than 2 letters and of 256 units or more, which write nothing).
int olkHyphenateWord(const HyphenDict* dict, const IChar* word, int* values);
// The word with '-' at every allowed break that leaves at least leftMin
// letters before and rightMin after it (within the part olkHyphenateWord
// looks at; the rest of the word is copied as it is). Returns the number of
// breaks, or -1 when the result and its terminator need more than size units.
int olkHyphenateWordMarked(
    const HyphenDict* dict, const IChar* word, int leftMin, int rightMin, IChar* out, size_t size);

// Reduces a lower-case English word to its stem, in place.
void olkStemWord(char* word);
