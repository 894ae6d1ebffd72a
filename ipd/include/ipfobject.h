// PDF values. IPObj is the one value type of the PDF library: operands on the
// interpreter's stacks, dictionary entries, array items and indirect objects.
// It is a small tagged value copied by value; what it points to (dictionaries,
// arrays, strings, streams) lives in the chain arena of a document or a page
// and is never reference counted.
#pragma once
#include "global/core/olktypes.h"

struct IPDoc;
struct IPDict;
struct IPArray;
struct IPString;
struct IPStream;
struct IPName;
struct IPParseContext;
struct OLKChain;

// An operator handler: runs one keyword of the interpreter on a parse context
// and returns 0 or the error code it recorded.
typedef int (*IPOperator)(IPParseContext* ctx);

// Type codes. Bit 0x80 marks an executable value (run by the interpreter rather
// than pushed); a type whose low three bits are 7 is an array.
enum : uint8_t {
    IPOBJ_NULL = 0,
    IPOBJ_DICT = 1,
    IPOBJ_NAME = 2,
    IPOBJ_STRING = 3,
    IPOBJ_BOOL = 4,
    IPOBJ_INT = 5,
    IPOBJ_REAL = 6,
    IPOBJ_ARRAY = 7,
    IPOBJ_REF = 10,
    IPOBJ_ARRAYMARK = 12,
    IPOBJ_DICTMARK = 13,
    IPOBJ_MARK = 14,
    IPOBJ_PROC = 0x87, // executable array (procedure)
    IPOBJ_STREAM = 0x88,
    IPOBJ_OPERATOR = 0x8b, // a keyword's handler; also the library's private values
    IPOBJ_STOP = 0x8f,
    IPOBJ_UNKNOWN = 0x90, // a word found nowhere: copy of its text
    IPOBJ_LOOPMARK = 0x91,
};
#define IPOBJ_EXECUTABLE 0x80

// Deepest nesting of direct values that a deep copy, a printer or the writer follows.
#define IP_MAX_NESTING 512

// 16 bytes: the type byte, padding, and an 8-byte payload wide enough for a
// pointer. Constructors clear the whole payload before setting a member, so
// payloads compare as whole words.
struct IPObj {
    uint8_t type;
    union {
        void* ptr;
        IPDict* dict;
        IPName* name;
        IPString* string;
        IPArray* array; // array and executable array
        IPStream* stream;
        IPOperator op; // operator
        char* token; // unknown token text
        int32_t i; // integer, boolean (0 or 1), private operator-typed integers
        float r; // real
        uint32_t ref; // indirect reference
        int32_t level; // array and dictionary marks
    } v;
};
static_assert(sizeof(IPObj) == 16, "IPObj is a type byte and a pointer-wide payload");

// Indirect references: object number << 10 | generation (numbers up to 2^22 - 1,
// generations up to 1023).
inline uint32_t ipRefMake(int number, int generation)
{
    return (static_cast<uint32_t>(number) << 10) | (static_cast<uint32_t>(generation) & 0x3ff);
}
inline int ipRefNumber(uint32_t ref)
{
    return static_cast<int>(ref >> 10);
}
inline int ipRefGeneration(uint32_t ref)
{
    return static_cast<int>(ref & 0x3ff);
}
#define IP_REF_MAX_NUMBER ((1 << 22) - 1)

// Construction: each fills the caller's IPObj and returns it; NULL gives NULL.
IPObj* ipObjCreate();
IPObj* ipObjGetNull();
IPObj* ipObjSetNull(IPObj* out);
IPObj* ipObjSetInt(int value, IPObj* out);
IPObj* ipObjSetReal(float value, IPObj* out);
IPObj* ipObjSetBool(int flag, IPObj* out);
IPObj* ipObjSetRef(uint32_t ref, IPObj* out);
IPObj* ipObjSetName(const char* text, IPObj* out);
IPObj* ipObjSetDict(IPDict* dict, IPObj* out);
IPObj* ipObjSetArray(IPArray* array, IPObj* out);
IPObj* ipObjSetString(IPString* string, IPObj* out);
IPObj* ipObjSetStream(IPStream* stream, IPObj* out);
IPObj* ipObjSetOperator(IPOperator handler, IPObj* out);
// Sets only the payload: a new hex-flagged string in the arena holding the
// current PDF date text XORed with random bytes. The caller sets the type.
IPObj* ipObjSetRandomString(OLKChain* arena, IPObj* out);

// Typed access: on a mismatch record 35 "Type check" and return the neutral value.
int ipObjGetType(const IPObj* value);
IPDict* ipObjGetDict(const IPObj* value);
IPDict* ipObjGetDictResolved(IPDoc* doc, const IPObj* value);
IPArray* ipObjGetArray(const IPObj* value);
IPName* ipObjGetName(const IPObj* value);
int ipObjGetInt(const IPObj* value);
float ipObjGetReal(const IPObj* value);
const char* ipObjGetString(const IPObj* value, int* length);
IChar* ipObjGetStringIChar(const IPObj* value, int* byteLength);
int ipObjGetBool(const IPObj* value);
IPStream* ipObjGetStream(const IPObj* value);
int ipObjIsSimple(const IPObj* value);
uint32_t ipObjGetObjRef(const IPObj* value);

// Comparison.
int ipObjEqual(const IPObj* a, const IPObj* b);
int ipObjEqualAsText(const IPObj* a, const IPObj* b, const char* format);

// Text form (at most 255 characters, heap, freed by the caller).
char* ipObjToText(const IPObj* value);

// A real in PDF syntax: the shortest decimal form that reads back as the same
// float, never with an exponent; "-0", NaN and infinities print as "0". Writes
// at most size - 1 characters and a terminator; returns the length written.
// 64 bytes always suffice.
int ipFormatReal(char* buffer, size_t size, float value);
