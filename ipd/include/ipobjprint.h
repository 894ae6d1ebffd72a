// Values as PDF text: names, strings, numbers, arrays, dictionaries and
// references in the forms a saved file holds them. The file writer prints
// through it and adds what only a save does (encryption and redaction of
// strings, 80-column lines, references to objects it leaves out, stream
// data) through the printer's hooks; the developer tool and the dictionary
// dump print through it as it stands.
#pragma once
#include "ipfobject.h"

#include <cstddef>

struct IPDict;
struct OLKSink;

enum {
    IP_PRINT_SPACED = 1, // "<< /A 1 /B 2 >>" rather than "<</A 1/B 2>>"
    IP_PRINT_HIDE_UID = 2, // dictionaries leave the library's unique id (OLUID) out
};

struct IPPrinter;
// Takes every piece of text; a literal string comes as one piece, a
// hexadecimal string as one piece per byte.
typedef void (*IPPrintPutFn)(IPPrinter* printer, const char* text, size_t n);
// A value its owner prints itself: 1 with the result in *rc when it did, 0
// for the plain form. Asked first for every value, nested ones included.
typedef int (*IPPrintValueFn)(IPPrinter* printer, const IPObj* value, int depth, int top, int* rc);

struct IPPrinter {
    OLKSink* sink; // where the text goes when there is no put
    IPPrintPutFn put;
    IPPrintValueFn value; // may be NULL
    int flags; // IP_PRINT_...
    void* data; // the owner's
};

// Prints a value at a nesting depth. top: the value of an indirect object
// itself, printed whole; nested, an indirect dictionary is printed as its
// reference. A stream prints its dictionary at the top and its reference (or
// null) when nested; private values print as null. Deeper nesting than
// IP_MAX_NESTING fails with 20 "Stack overflow". 0 or the error.
int ipPrintValue(IPPrinter* printer, const IPObj* value, int depth, int top);
// A dictionary whole, its entries in key order, private (operator) values
// left out. 0 or the error of a value.
int ipPrintDict(IPPrinter* printer, IPDict* dict, int depth);

// The pieces.
void ipPrintText(IPPrinter* printer, const char* text, size_t n);
void ipPrintInt(IPPrinter* printer, int64_t value);
void ipPrintName(IPPrinter* printer, const char* name);
void ipPrintRef(IPPrinter* printer, uint32_t ref);
void ipPrintString(IPPrinter* printer, const uint8_t* bytes, size_t n, int hex);
// A literal string with its parentheses: bytes outside printable ASCII as
// three octal digits, parentheses and backslashes escaped. out has room for
// 4 * n + 2 bytes; returns the length written (no terminator).
size_t ipFormatLiteralString(const uint8_t* bytes, size_t n, char* out);
