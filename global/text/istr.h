// 16-bit strings (istr): length, copy, compare, search, find and replace, and
// conversions to and from 8-bit text, UTF-8 and wide (UTF-16) strings.
//
// Allocating operations return olkmalloc memory that the caller frees with free().
// Operations that write into a caller's buffer never allocate.
#pragma once
#include "global/core/olktypes.h"

#include <cstdio>

struct OLKChain;

// One character record of the text layers: Unicode value, character code in
// the font, and data owned by the text layers.
struct CharRecord {
    uint16_t unicode;
    uint16_t code;
    uint8_t data[20];
};
static_assert(sizeof(CharRecord) == 24, "character records are 24 bytes");

// A counted array of character records, in a chain or on the heap.
struct CharString {
    int count;
    int capacity;
    CharRecord* records() { return reinterpret_cast<CharRecord*>(this + 1); }
    const CharRecord* records() const { return reinterpret_cast<const CharRecord*>(this + 1); }
};

// Length, copy and editing
size_t istrlen(const IChar* s);
size_t istrcpy(IChar* destination, const IChar* source);
int istrncpy(IChar* destination, const IChar* source, size_t n);
size_t istrcat(IChar* destination, const IChar* source);
IChar* istrchr(const IChar* s, int byteValue);
IChar* istrLastDot(const IChar* s);
IChar* istrdup(const IChar* s);
IChar* istrdupUnescape(const IChar* s);
IChar* istrEscapeCR(const IChar* s);
void istrCollapseSpaces(IChar* s);
// In place: every code unit below 32 other than 10 and 13 becomes a space.
void istrBlankControls(IChar* s);
int istrNewlinesToSpaces(IChar* s);
int istrStripControls(IChar* s, int count);
int cstrStripControls(char* s, int count);
int32_t istrHash(const IChar* s);
void istrUnescape(IChar* s);
void istrDecodePercent20(IChar* s);
char* escapeHtmlSpaces(const char* s);

// Comparison
int istrcmp(const IChar* a, const IChar* b);
int istrncmp(const IChar* a, const IChar* b, size_t n);
int istrcasecmp(const IChar* a, const IChar* b);
int istrncasecmp(const IChar* a, const IChar* b, size_t n);
int istrcasecmpAfterFirst(const IChar* a, const IChar* b);
int istrcmpc(const IChar* a, const char* b);
int istrcasecmpc(const IChar* a, const char* b);
int istrncasecmpc(const IChar* a, const char* b, size_t n);
int cstrStartsWithNoCase(const char* s, const char* prefix);
int istrcmpIgnoreDigits(const IChar* a, const IChar* b);
int istrIsAmpEntity(const IChar* s);

// Search
IChar* istrstr(const IChar* text, const IChar* find);
IChar* istrcasestr(const IChar* text, const IChar* find);
char* cstrcasestr(const char* text, const char* find);
IChar* istrWildcardMatch(const IChar* text, const IChar* pattern, IChar** end, int caseSensitive);
IChar* istrFindReplace(const IChar* text, size_t start, const IChar* find, const IChar* replacement,
                       int caseSensitive, int wildcards, int wholeWord, size_t* position);
IChar* istrFindReplaceAll(const IChar* text, const IChar* find, const IChar* replacement,
                          int caseSensitive, int wildcards, int wholeWord);
IChar* getXMLKeyVal(const IChar* text, const IChar* key);

// Conversions to and from 8-bit text
size_t istrcpyc(IChar* destination, const char* source);
size_t istrncpyc(IChar* destination, const char* bytes, size_t n);
IChar* istrdupc(const char* s);
int istrtoc(char* buffer, size_t size, const IChar* s);
size_t istrtocLength(const IChar* s);
char* istrtocAlloc(const IChar* s);
IChar* istrdupcs(const CharString* cs, OLKChain* chain);
int istrSetEscapes(int flags, const char* prefix, const char* suffix);
// prefix and suffix, when not NULL, receive at most 19 characters and a terminator.
void istrGetEscapes(int* flags, char* prefix, char* suffix);

// UTF-8 and wide strings ("wide" is UTF-16 here)
// The UTF-8 bytes of one code point into out (room for 4); the count written.
size_t istrPutUtf8(char* out, char32_t c);
char* istrtoUTF8(char* buffer, size_t size, const IChar* s);
char* istrtoUTF8Alloc(const IChar* s);
char* wchartoUTF8Alloc(const char16_t* s);
char* ctoUTF8Alloc(const char* latin1);
int istrtoUTF8Short(const IChar* s, char* buffer /* 99 bytes */);
// Decodes into a caller's buffer of capacity units (terminator included).
IChar* utf8toistr(IChar* destination, size_t capacity, const char* utf8);
IChar* utf8toistrAlloc(const char* utf8);
char16_t* utf8towcharAlloc(const char* utf8);
IChar* utf8inWideToistrAlloc(const char16_t* s);

// Output streams and encodings
int istrWrite(const IChar* s, FILE* file);
int istrWriteUnit(IChar unit, FILE* file);
// The bytes istrWrite writes for n units, with the thread's escape, UTF-8 and
// encoding settings: a new heap block (free()) with a terminator after the
// *length bytes; NULL with error 4.
char* istrEncodeAlloc(const IChar* s, size_t n, size_t* length);
int istrSetEncoding(const char* name);
void istrEncodingClose();
IChar* istrDecodeBytes(const char* bytes, size_t count);

// Character strings (a NULL chain means the heap)
CharString* charStringCreate(int capacity, OLKChain* chain);
CharString* charStringFromIstr(const IChar* s, OLKChain* chain);
CharString* charStringDup(const CharString* cs, OLKChain* chain);
void charStringCopy(CharString* destination, const CharString* source);
void charStringCopyRecords(CharRecord* destination, const CharRecord* source, int n);

// Printable forms for messages and logs (a shared buffer the next call overwrites)
const char* istrDebugStr(const IChar* s);
const char* istrDebugStrN(const IChar* units, size_t count);
const char* charStringDebugStr(const CharString* cs);

// Literal helper for tests and callers: u"text" is already const IChar*.
