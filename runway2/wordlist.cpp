// Placeholder bodies: the real work replaces them.
#include "runway2/wordlist.h"

int buildWordList(OLKPage*, int) { return 0; }
void freePageWords(OLKPage*) {}
int sortWordsInBox(OLKPage*, const OLKRect*, int) { return 0; }
int wordCompareXY(const WordRecord*, const WordRecord*) { return 0; }
int isAccentPair(const WordRecord*, const WordRecord*) { return 0; }
int isSpaceWord(const WordRecord*) { return 0; }
void setFindLinkSourceRectHook(FindLinkSourceRectFn) {}
