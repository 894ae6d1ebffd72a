// The hyphenation word list (sorted words separated by white space, stored
// scrambled) and the de-hyphenation decision that uses it: is the hyphen that
// ends a line a line-break hyphen (join the parts) or a real one (keep it)?
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct FontMap;
struct Runway;

// The unscrambled text of a word list file, a new block of the file's size
// plus 10 bytes, terminated; NULL with 5 "Problem opening word list '%s'",
// 4 "Word list" or 5 "Problem reading '%s'".
char* olkLoadWordList(const char* path);
// The words in file order, pointing into one block (the first pointer starts
// it: free(dict[0]) then free(dict), or olkWordListFree). NULL for an empty
// path (count 0) or with the error.
char** olkWordListCreate(int* count, const char* path);
void olkWordListFree(char** dict, int count);
int olkWordListFind(const char* word, char* const* dict, int count);
int olkWordListFindStem(const char* text, char* const* dict, int count);
// 1 to join fragment (the end of a line ending in a hyphen) with next (the
// start of the next line), 0 to keep the hyphen. The document's engine gives
// the spelling check or the word list; map (may be null) the font's own hyphen code.
int olkDehyphenate(OLKDoc* doc, const IChar* fragment, const IChar* next, const FontMap* map);
// The same decision with an engine's spelling check or word list (none: the
// list is empty, so only the endings and the last step decide).
int olkDehyphenateWith(const Runway* engine, const IChar* fragment, const IChar* next, const FontMap* map);
