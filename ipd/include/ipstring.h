// PDF strings: counted bytes that may hold binary data, one-byte text or
// UTF-16 text with a byte-order mark.
#pragma once
#include "global/text/istr.h"
#include "ipfobject.h"

struct IPCMap;

// The header is followed by the bytes and 3 spare bytes; the contents are
// never assumed to be terminated.
struct IPString {
    int32_t length;
    uint8_t hex; // 1: written in hexadecimal form
    uint8_t reserved[3];
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

// A NULL arena makes a heap string ("IPSTRING") that the caller frees with free().
IPString* ipStringCreate(OLKChain* arena, const char* bytes, int n);
IPString* ipStringAlloc(OLKChain* arena, int n);
IPString* ipStringCreateHex(OLKChain* arena, const char* digits, int n);
IPString* ipStringCreateFromIChar(OLKChain* arena, const IChar* text, int n);
IPString* ipStringCreatePDFText(OLKChain* arena, const IChar* text, int n);
int ipStringGetLength(const IPString* s);
const char* ipStringGetData(const IPString* s);
int ipStringIsHex(const IPString* s);
void ipStringSetHex(IPString* s, int flag);

IChar* ipString2ichar(const IPString* s);
// The text of a PDF text string as a new heap istr: UTF-16 after a byte-order
// mark (either order), UTF-8 after its mark, else PDFDocEncoding (codes it
// leaves undefined read as U+FFFD). NULL when memory runs out.
IChar* ipStringDecodeText(const IPString* s);
char* ipObjGetUTF8(const IPObj* value);
char* ipString2char(const IPString* s);
int ipStringFindNoCase(const IPString* s, const char* text);

// Character arrays for the text layers (a NULL arena means the heap).
CharString* ipCharStringAlloc(OLKChain* arena, int n);
CharString* ipCharStringCreate(OLKChain* arena, const CharRecord* records, int n);
CharString* ipCharStringFromIPString(const IPString* s);
// Codes of one or two bytes as lengthOf(user, first byte) says; the count of
// codes (records beyond the destination's capacity are counted, not written).
int ipCharStringSplitCodes(CharString* destination, const IPString* s,
                           int (*lengthOf)(const void* user, int firstByte), const void* user);
// Codes split by a CMap's code-space ranges (the font layer, ipcmap).
int ipCharStringFromCodes(CharString* destination, const IPString* s, const IPCMap* cmap);
int ipCharStringFromTwoByteCodes(CharString* destination, const IPString* s);

// Interpreter operators
int ipOpString(IPParseContext* ctx); // string
int ipOpReadString(IPParseContext* ctx); // readstring
