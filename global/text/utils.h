// General utilities: C strings, paths, numbers, dates, identifiers, sorting.
#pragma once
#include "global/core/olktypes.h"

// Single bytes in ASCII's classes, whatever the process locale is: 8-bit
// texts are UTF-8 here, and bytes from 0x80 on belong to no class.
inline bool olkIsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool olkIsAsciiDigit(int c)
{
    return c >= '0' && c <= '9';
}
inline bool olkIsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char olkAsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// C strings (8-bit). Case operations change ASCII letters only: 8-bit texts
// are UTF-8 here, and mapping bytes from 0x80 on would break their sequences.
size_t olkStrcpy(char* destination, const char* source);
size_t olkStrncpy(char* destination, const char* source, size_t n);
char* olkStrdup(const char* s);
int olkStricmp(const char* a, const char* b);
int olkStrnicmp(const char* a, const char* b, size_t n);
char* olkStrcasestr(const char* text, const char* find);
int olkStrcasestrIndex(const char* find, const char* text);
void olkStrLower(char* s);
void olkStrUpper(char* s);
void olkStrLowerCopy(char* destination, const char* source);
void olkStrSpacesToUnderscores(char* s);
void olkStrRemoveSpaces(char* s);
char* olkStrFindSpace(const char* s);
int olkStrIsAscii(const char* s);
int olkStrCleanPrintable(char* bytes, int length);
int olkStrIsInteger(const char* s);
int olkStrIsFloat(const char* s);
int olkStrIsNumber(const char* s);
int olkHexDigitValue(int c);
int olkIsHexDigit(IChar u);
unsigned long olkHexValue(const char* s);
// n with ',' every three digits; the buffer holds 27 bytes.
char* olkFormatThousands(char* buffer, unsigned long n);
// 10 to 511 characters beginning with "www" (after "http://" or "https://"),
// then only letters, digits, '-', '_', '.', '/' with at least two '.'.
int olkLooksLikeURL(const char* text);

// UTF-8 texts edited in place
void utf8RemoveSpaces(char* s);
void utf8KeepAlnum(char* s);
void utf8SkipToAlnum(char* s);
char* utf8TrimControls(const char* s);

// istr routines
void istrRemoveSpaces(IChar* s);
IChar* istrSkipWord(const IChar* s);
void istrNormaliseCR(IChar* s);
void istrPathSplit(IChar* folder, IChar* name, const IChar* path);
void istrSplitExtension(IChar* base, IChar* extension, const IChar* name);

// Paths ('\\' and '/' both separate folders). Outputs hold strlen(path) + 1 bytes.
// Splits at the last separator after the first character; either output may be NULL.
void olkPathSplit(char* folder, char* name, const char* path);
// The text after the last separator; NULL without one.
const char* olkPathFileName(const char* path);
// In place: shortens a file name longer than 255 bytes (the Linux limit) by
// removing whole characters at its middle; the folder is kept.
void olkPathLimitName(char* path);
// Splits at the last '.' after the first character; the extension is without the '.'.
void olkSplitExtension(char* base, char* extension, const char* name);
void olkPathStem(char* destination, const char* path);
const char* olkStripSubsetTag(const char* fontName);
// The name up to its first ',' with a space before each capital that does not
// follow a capital, '-' or a space ("TimesNewRoman,Bold" gives "Times New
// Roman"), in a buffer the next call overwrites.
const char* olkFontNamePrettify(const char* fontName);

// Numbers. Text results of olkFloatToStr/olkFormatFloat live in a per-thread
// ring of 100 buffers: copy a result before 100 further calls on the thread.
// They are written in the C locale whatever the process locale is: trailing
// zeros and a trailing '.' removed, "-0" written as "0".
const char* olkFloatToStr(double x);
const char* olkFloatToStrPrecise(double x);
const char* olkFormatFloat(const char* format, double x);
// A number's text for a file that tells integers from reals (PDF): a text
// with no point or exponent whose value lies beyond the 32-bit integer range
// gets ".0", so that it reads as the real it is; a reader would take the bare
// digits for an integer and overflow. text holds length characters and a
// terminator in size bytes; returns the new length (unchanged when there is
// no room).
size_t olkKeepRealForm(char* text, size_t length, size_t size);
float olkHypot(float x, float y);
// Lower-case roman numeral, capitals for thousands ("mV" is 4000); the result
// points into the buffer; NULL for n < 0 or n > 3,999,999; "" for 0.
char* olkRomanNumeral(int n, char* buffer /* 32 bytes */);
uint32_t readBE32(const unsigned char* bytes);
// Fills n bytes rounded up to whole 32-bit words with white pixels (0x00FFFFFF):
// the buffer must hold the rounded-up size.
void olkFillWhite32(void* buffer, size_t n);

// Dates, identifiers, version, lists
const char* olkPDFDateNow();
// Formats a PDF date ("D:YYYYMMDDHHmmSS...") with a strftime format into a
// destination of 200 bytes (it may be the date's own buffer): the first 14
// digits after "D:" as local time, the zone left out. Fewer digits leave the
// text after "D:" as it is; a time on no calendar (month 13, 30 February) is
// kept whole, "D:" included.
void olkPDFDateFormat(char* destination, const char* format, const char* pdfDate);
// 32 random bits for identifiers: unique, not secret. Each thread draws them
// from a generator seeded once from the system's source, so no call costs a
// system call.
uint32_t olkRandom32();
// length - 1 letters of the identifier alphabet (olkRandom32) and a terminator.
void olkRandomLetters(char* buffer, int length);
// n bytes straight from the system's cryptographic source (getrandom), for
// what must not be guessed: keys, salts and initialisation vectors.
void olkSystemRandom(void* buffer, size_t n);
int olkIsRandomLetters(const char* text);
char* olkVersionText(char* buffer /* 32 bytes */);
// Pointers to the consecutive zero-terminated strings of a block, then NULL, in
// one allocation (free it with free()); NULL for an empty block.
char** makeStringArray(const char* block, size_t size, int* count);
// Whether the whole text matches the pattern: '?' one character, '*' any run,
// '^' a line feed, '$' a carriage return, '\\' takes the next character
// literally. Line breaks of the text that do not match are skipped. The C form
// reads both as UTF-8, at most 255 units each.
int cstrMatchPattern(const char* text, const char* pattern, int ignoreCase);
int istrMatchPatternWhole(const IChar* text, const IChar* pattern, int ignoreCase);
int base64_encode(const unsigned char* bytes, size_t count, char** text);
int base64_decode(const char* text, size_t length, unsigned char** bytes, size_t* count);

// Shell sort with the gap sequence gap = (5 * gap - 1) / 11 while gap > 4, then 1.
// Not stable. Elements larger than 128 bytes need a heap temporary; when that
// cannot be had, the array is left unsorted.
void shell_sort(void* array, size_t count, size_t elementSize, int (*compare)(const void*, const void*));
void shell_sort_r(void* array, size_t count, size_t elementSize,
    int (*compare)(const void*, const void*, void*), void* userData);
int compareFirstByteDescending(const void* a, const void* b);
