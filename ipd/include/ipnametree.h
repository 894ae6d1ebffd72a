// Name atoms. Each distinct name text has exactly one IPName per thread, so
// names compare by identity and dictionaries key their entries by the atom's
// text without copying it. Atoms live in the thread's library arena and are
// never freed before it.
#pragma once
#include "ipnumtree.h"

struct IPFontEncoding;

#define IP_NAME_MAX 255

struct IPName {
    OLKTreeNode node; // link in the thread's name tree
    char text[IP_NAME_MAX + 1]; // without the slash, escapes decoded
};

// The atom of a zero-terminated text, created on first use. A text of 256
// characters or more records 28 "Name too long" and gives NULL.
IPName* ipNameIntern(const char* text);
// The atom of a text when it exists already; never creates one.
IPName* ipNameLookup(const char* text);
// The atom's text; "<NULL>" for NULL.
const char* ipNameGetStr(const IPName* atom);
// Creates the calling thread's empty name tree (library start-up).
OLKTree* ipNameTreeCreate();
// The first code 0-255 whose glyph name in the encoding is the atom; 0 when none.
int ipEncodingGetCode(const IPFontEncoding* encoding, const IPName* atom);

// "/" and the name, every byte outside 0x21-0x7E and each of # % ( ) / < > [ ] { }
// written as "#" and two lower-case hex digits. Writes at most size - 1
// characters and a terminator (770 bytes hold any name); returns the buffer.
char* szFormatName(const char* name, char* buffer, size_t size);
