// Character classes, case mapping and word breaks of single code units and of
// istr texts; ligature and HTML character-reference tables.
#pragma once
#include "global/core/olktypes.h"

int icharIsAlpha(IChar u);
int icharIsDigit(IChar u);
int icharIsAlnum(IChar u);
int icharIsUpper(IChar u);
int icharIsLower(IChar u);
int icharIsSpace(IChar u);
int icharIsHyphen(IChar u);
int icharIsApostrophe(IChar u);
int icharIsPunct(IChar u);
int icharIsLatin(IChar u);
int icharIsBullet(IChar u);
IChar icharToLower(IChar u);
IChar icharToUpper(IChar u);

void istrToLower(IChar* s);
// mode 1 upper, 2 lower, 3 title case; any other mode writes nothing and returns mode - 3.
int istrSetCase(IChar* destination, const IChar* source, int mode);
// As istrSetCase; mode 3 is title case with small words, carried across calls by *state.
void istrChangeCase(IChar* destination, const IChar* source, int mode, int* state);
int istrGetWordBreakIndex(const IChar* s);
int istrIsListLabel(const IChar* s);
int istrRomanNumeralIndex(const IChar* s);
const char* icharName(IChar u);
const char* getLigatureExpansion(IChar u);
IChar* expandLigatures(const IChar* s);
IChar htmlEntityValue(const char* name);
void decodeHtmlEntities(char* text);
int cstrIsValidUTF8(const char* text);
