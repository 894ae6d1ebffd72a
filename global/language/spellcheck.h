// The spelling checker: a small layer over GNU Aspell.
//
// The process keeps one shared checker, made for a program folder, a personal
// folder and a language. Words cross the layer as istr and go to Aspell as
// UTF-8; the layer adds its own skip rules, an ignore-all list (owned by the
// document or job it was built for, named by an owner stamp) and a
// replace-all list. The personal word lists live in "<personal folder>/personal".
//
// Checkers are reference counted: every olkSpellCheckerCreate hands out a
// reference that its holder gives back with olkSpellCheckerRelease, and the
// process slot holds one of its own. A create for other folders or another
// language, or olkSpellCheckerFree, gives up the slot's reference only, so a
// holder's checker stays valid until that holder releases it.
#pragma once
#include "global/core/olktypes.h"

struct AspellSpeller;
struct AspellStringEnumeration;
struct OLKBuffer;

enum {
    OLK_SPELL_MAX_REPLACEMENTS = 256,
};

struct SpellChecker {
    AspellSpeller* speller;
    int replaceCount;
    IChar* replaceWords[OLK_SPELL_MAX_REPLACEMENTS]; // misspellings
    IChar* replaceWith[OLK_SPELL_MAX_REPLACEMENTS]; // their replacements
    OLKBuffer* ignoreAll; // istr words one after another, each terminated
    int references; // holders, the process slot included
    int unsaved; // personal changes since the word lists were last saved
};

typedef AspellStringEnumeration OLKSpellSuggestions;

// The shared checker for these folders and language, with a reference for the
// caller. An owner stamp other than -1 and other than the stored one empties
// the ignore-all list. Aspell is tried with the program's dictionaries
// ("<program>/Data", "<program>/Dictionaries"), then with the user's
// ("<personal>/Dictionaries"), then with the system's. NULL on failure (16 or 4).
SpellChecker* olkSpellCheckerCreate(
    const char* programFolder, const char* personalFolder, const char* language, int ownerStamp);
// Gives back a reference from olkSpellCheckerCreate; the last one deletes the
// checker (saving unsaved personal changes first). NULL is ignored.
void olkSpellCheckerRelease(SpellChecker* checker);
// Saves the shared checker's word lists and gives up the process slot's
// reference. 0, or 22 when the lists could not be saved.
int olkSpellCheckerFree();

// 1 when the word counts as correct, 0 when it is misspelled. A word in the
// replace-all list gives 0 and its replacement (the list's own string) when
// replacement is asked for; a misspelled word gives Aspell's suggestions when
// they are asked for (free them with olkSpellFreeSuggestions).
int olkSpellCheckWord(SpellChecker* checker, const IChar* word, OLKSpellSuggestions** suggestions,
    const IChar** replacement, int skipUpperCase, int skipDigits, int skipNonLatin);
// The next suggestion as a new istr, NULL at the end.
IChar* olkSpellNextSuggestion(OLKSpellSuggestions* suggestions);
void olkSpellFreeSuggestions(OLKSpellSuggestions* suggestions);

int olkSpellIgnoreAll(SpellChecker* checker, const IChar* word);
// Adds the word to the personal word list (saved by olkSpellCheckerFree). 0 or 16.
int olkSpellAddToPersonal(SpellChecker* checker, const IChar* word);
// Tells Aspell that the misspelling was corrected so, for later suggestions. 0 or 16.
int olkSpellStoreReplacement(SpellChecker* checker, const IChar* misspelling, const IChar* correction);
// Remembers a replacement for every later occurrence; pairs beyond 256 are ignored.
int olkSpellReplaceAll(SpellChecker* checker, const IChar* misspelling, const IChar* replacement);
