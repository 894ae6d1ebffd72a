// PDF values: constructors, typed accessors, comparisons and the text form.
#include "ipfobject.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocmerge.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "ipstring.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Builds, reads, compares, prints and stores PDF values. An IPObj is a type code with a union, and
// setPayload sets the code and clears the union before a constructor fills one member. The
// accessors test the code before they touch the union, and several record a type error on a
// mismatch. Dictionaries, arrays, strings and streams are held by pointer, so copying an IPObj
// shares them; ipObjPrepareStore makes a deep copy where a document container would otherwise
// point into another arena. ipObjToText returns a new string and ipObjToStr fills a caller's
// buffer; neither prints the entries of a dictionary.
IPObj* setPayload(IPObj* out, uint8_t type)
{
    out->type = type;
    out->v.ptr = nullptr;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

IPObj* ipObjCreate()
{
    return static_cast<IPObj*>(olkcalloc(sizeof(IPObj), "ipObjCreate"));
}

IPObj* ipObjGetNull()
{
    // One per thread: callers may scribble on it, and threads never share it.
    thread_local IPObj null;
    // Set anew on each call, so what an earlier caller wrote does not show. All calls on a thread
    // return the same address: copy the value rather than keep the pointer.
    null.type = IPOBJ_NULL;
    null.v.ptr = nullptr;
    return &null;
}

// Like the other setters it returns out, so calls can be nested, and a null out comes back as
// null.
IPObj* ipObjSetNull(IPObj* out)
{
    return out ? setPayload(out, IPOBJ_NULL) : nullptr;
}

IPObj* ipObjSetInt(int value, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_INT)->v.i = value;
    return out;
}

IPObj* ipObjSetReal(float value, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_REAL)->v.r = value;
    return out;
}

IPObj* ipObjSetBool(int flag, IPObj* out)
{
    if (!out)
        return nullptr;
    // Any nonzero flag becomes 1, so that ipObjEqual, which compares the stored integers, finds
    // two true values equal.
    setPayload(out, IPOBJ_BOOL)->v.i = flag ? 1 : 0;
    return out;
}

IPObj* ipObjSetRef(uint32_t ref, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_REF)->v.ref = ref;
    return out;
}

// Stores the interned name instead of the text. ipObjEqual depends on this, as it compares names
// by pointer.
IPObj* ipObjSetName(const char* text, IPObj* out)
{
    if (!out)
        return nullptr;
    IPName* atom = ipNameIntern(text);
    // A name that cannot be interned leaves a null value in out, and out is still returned: the
    // caller sees the failure by the type, not by the pointer.
    if (!atom) {
        *out = *ipObjGetNull();
        return out;
    }
    setPayload(out, IPOBJ_NAME)->v.name = atom;
    return out;
}

// The dictionary is referred to, not copied, and must outlive the value. A null pointer is
// accepted; the array, string and stream setters work the same way.
IPObj* ipObjSetDict(IPDict* dict, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_DICT)->v.dict = dict;
    return out;
}

IPObj* ipObjSetArray(IPArray* array, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_ARRAY)->v.array = array;
    return out;
}

IPObj* ipObjSetString(IPString* string, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_STRING)->v.string = string;
    return out;
}

IPObj* ipObjSetStream(IPStream* stream, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_STREAM)->v.stream = stream;
    return out;
}

IPObj* ipObjSetOperator(IPOperator handler, IPObj* out)
{
    if (!out)
        return nullptr;
    setPayload(out, IPOBJ_OPERATOR)->v.op = handler;
    return out;
}

IPObj* ipObjSetRandomString(OLKChain* arena, IPObj* out)
{
    if (!out)
        return nullptr;
    const char* date = olkPDFDateNow();
    int n = date ? static_cast<int>(std::strlen(date)) : 0;
    uint8_t noise[64];
    // The length follows the date text, held to the size of noise. Without a date it is 0.
    if (n > static_cast<int>(sizeof noise))
        n = static_cast<int>(sizeof noise);
    IPString* s = ipStringAlloc(arena, n);
    if (!s)
        return nullptr;
    // The file identifier enters the encryption key: its bytes come from the
    // system's source.
    olkSystemRandom(noise, static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        s->data()[i] = static_cast<char>(date[i] ^ static_cast<char>(noise[i]));
    s->hex = 1;
    out->v.ptr = nullptr;
    out->v.string = s;
    return out;
}

// ---------------------------------------------------------------------------
// Typed access

int ipObjGetType(const IPObj* value)
{
    // A missing value counts as a null value, so callers need no test of their own.
    return value ? static_cast<int>(value->type) : static_cast<int>(IPOBJ_NULL);
}

// Null comes back in two cases: for a missing value or another type, with an error recorded, and
// for a dict value that holds a null pointer, without one.
IPDict* ipObjGetDict(const IPObj* value)
{
    if (!value || value->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a dict object");
        return nullptr;
    }
    return value->v.dict;
}

IPDict* ipObjGetDictResolved(IPDoc* doc, const IPObj* value)
{
    // A missing value, or a reference that resolves to nothing, gives null without a type error
    // from here. A target of another type is reported by ipObjGetDict.
    if (!value)
        return nullptr;
    if (value->type == IPOBJ_REF) {
        value = ipDocResolveRef(doc, value->v.ref);
        if (!value)
            return nullptr;
    }
    return ipObjGetDict(value);
}

IPArray* ipObjGetArray(const IPObj* value)
{
    // Procedures keep their elements in the same member as arrays. Unlike ipObjGetDict this
    // records no error, so it can serve as a test.
    if (!value || (value->type != IPOBJ_ARRAY && value->type != IPOBJ_PROC))
        return nullptr;
    return value->v.array;
}

IPName* ipObjGetName(const IPObj* value)
{
    if (!value || value->type != IPOBJ_NAME) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a name object");
        return nullptr;
    }
    return value->v.name;
}

int ipObjGetInt(const IPObj* value)
{
    if (value) {
        switch (value->type) {
        case IPOBJ_INT:
        case IPOBJ_OPERATOR: return value->v.i;
        case IPOBJ_REAL: {
            // Truncated toward zero; out-of-range reals saturate instead of being undefined.
            float r = value->v.r;
            if (std::isnan(r))
                return 0;
            // 2147483647 has no exact float and the literal rounds to 2147483648. The largest
            // float below it is 2147483520, so whatever passes both tests fits an int.
            if (r >= 2147483647.0f)
                return INT32_MAX;
            if (r <= -2147483648.0f)
                return INT32_MIN;
            return static_cast<int>(r);
        }
        default: break;
        }
    }
    OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an integer");
    return 0;
}

// Integers are converted and can lose low digits beyond 24 bits: 16777217 becomes 16777216. A null
// pointer gives 0 without an error, unlike in ipObjGetInt.
float ipObjGetReal(const IPObj* value)
{
    if (!value)
        return 0.0f;
    if (value->type == IPOBJ_REAL)
        return value->v.r;
    if (value->type == IPOBJ_INT)
        return static_cast<float>(value->v.i);
    OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a real");
    return 0.0f;
}

const char* ipObjGetString(const IPObj* value, int* length)
{
    // Cleared first, so that length is valid on the paths that return null.
    if (length)
        *length = 0;
    // A null value is a normal answer here and records no error, while any other wrong type does.
    if (!value || value->type == IPOBJ_NULL)
        return nullptr;
    if (value->type != IPOBJ_STRING || !value->v.string) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a string");
        return nullptr;
    }
    if (length)
        *length = value->v.string->length;
    // Points into the string itself, so it is good only as long as the string lives. The bytes may
    // include zeros; go by length.
    return value->v.string->data();
}

IChar* ipObjGetStringIChar(const IPObj* value, int* byteLength)
{
    if (byteLength)
        *byteLength = 0;
    if (!value || value->type != IPOBJ_STRING || !value->v.string) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a string");
        return nullptr;
    }
    IChar* text = ipString2ichar(value->v.string);
    // The length is in bytes at two for each character, so 5 characters give 10. It stays 0 when
    // the conversion fails.
    if (text && byteLength)
        *byteLength = static_cast<int>(istrlen(text) * 2);
    return text;
}

int ipObjGetBool(const IPObj* value)
{
    if (!value || value->type != IPOBJ_BOOL) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a boolean");
        return 0;
    }
    return value->v.i ? 1 : 0;
}

IPStream* ipObjGetStream(const IPObj* value)
{
    if (!value || value->type != IPOBJ_STREAM || !value->v.stream) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a stream");
        return nullptr;
    }
    // Each call rewinds the stream, so fetching it again disturbs a read still under way on the
    // same stream. If the rewind fails, the caller gets null.
    if (ipStreamRewind(value->v.stream))
        return nullptr;
    return value->v.stream;
}

int ipObjIsSimple(const IPObj* value)
{
    if (!value)
        return 1;
    switch (value->type) {
    case IPOBJ_DICT:
    case IPOBJ_ARRAY:
    case IPOBJ_REF:
    case IPOBJ_STREAM: return 0;
    default: return 1;
    }
}

// For a container this is the number of the object it is itself, for a reference that of its
// target. 0 means there is none, as for numbers, names and containers stored directly.
uint32_t ipObjGetObjRef(const IPObj* value)
{
    if (!value)
        return 0;
    switch (value->type) {
    case IPOBJ_DICT: return ipDictGetObjRef(value->v.dict);
    case IPOBJ_ARRAY:
    case IPOBJ_PROC: return value->v.array ? value->v.array->ownRef : 0;
    case IPOBJ_REF: return value->v.ref;
    case IPOBJ_STREAM: return ipStreamGetObjRef(value->v.stream);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Comparison

namespace {

bool isNullish(const IPObj* v)
{
    return !v || v->type == IPOBJ_NULL;
}

// An integer and a real are equal when they differ by less than 0.0005 for
// every decimal number that reads as that real (the real's half step is added),
// so a real written as 2.0005 is not equal to 2.
bool closeEnough(int i, float r)
{
    double a = std::fabs(static_cast<double>(r));
    // Half the distance to the next float, taken on the absolute value so that both signs behave
    // alike. For 2 and 2.0 it is about 0.00000012, far below the margin; it grows with the number
    // and narrows the margin for large ones.
    double halfStep = (static_cast<double>(std::nextafter(static_cast<float>(a), INFINITY)) - a) / 2;
    return std::fabs(static_cast<double>(i) - static_cast<double>(r)) + halfStep < 0.0005;
}

} // namespace

int ipObjEqual(const IPObj* a, const IPObj* b)
{
    // A missing value and a stored null are the same here, and equal nothing else.
    if (isNullish(a) || isNullish(b))
        return isNullish(a) && isNullish(b);
    // Mixed numbers are settled before the type test below, which would call them different.
    if (a->type == IPOBJ_INT && b->type == IPOBJ_REAL)
        return closeEnough(a->v.i, b->v.r);
    if (a->type == IPOBJ_REAL && b->type == IPOBJ_INT)
        return closeEnough(b->v.i, a->v.r);
    if (a->type != b->type)
        return 0;
    switch (a->type) {
    case IPOBJ_STRING: {
        const IPString* x = a->v.string;
        const IPString* y = b->v.string;
        if (x == y)
            return 1;
        // Lengths are compared first, so memcmp stays inside both strings and bytes after a zero
        // count too.
        if (!x || !y || x->length != y->length)
            return 0;
        return std::memcmp(x->data(), y->data(), static_cast<size_t>(x->length)) == 0;
    }
    case IPOBJ_INT:
    case IPOBJ_BOOL: return a->v.i == b->v.i;
    // Two reals must match exactly; the tolerance applies only between an integer and a real.
    case IPOBJ_REAL: return a->v.r == b->v.r;
    case IPOBJ_REF: return a->v.ref == b->v.ref;
    case IPOBJ_DICT:
    case IPOBJ_NAME:
    case IPOBJ_ARRAY:
    case IPOBJ_STREAM:
    // Identity, not content: two dictionaries with the same entries differ unless they are one
    // object. For names this is enough because they are interned.
    case IPOBJ_OPERATOR: return a->v.ptr == b->v.ptr;
    default: return 0;
    }
}

// Numbers are equal here when format prints them alike: with two decimals, 1.001 and 1.004 both
// give 1.00 and match. Apart from nulls, values that are not numbers never match, even with
// themselves.
int ipObjEqualAsText(const IPObj* a, const IPObj* b, const char* format)
{
    if (isNullish(a) || isNullish(b))
        return isNullish(a) && isNullish(b);
    auto isNumber = [](const IPObj* v) { return v->type == IPOBJ_INT || v->type == IPOBJ_REAL; };
    if (!isNumber(a) || !isNumber(b))
        return 0;
    // Compared as integers, because as floats 16777216 and 16777217 would print the same.
    if (a->type == IPOBJ_INT && b->type == IPOBJ_INT)
        return a->v.i == b->v.i;
    auto asFloat = [](const IPObj* v) { return v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : v->v.r; };
    // The formatter's results live in a ring of buffers: keep the first.
    std::string x = olkFormatFloat(format, asFloat(a));
    const char* y = olkFormatFloat(format, asFloat(b));
    return y && x == y;
}

// ---------------------------------------------------------------------------
// Text form

namespace {

// Longest text ipObjToText returns, without the terminator.
constexpr size_t kTextMax = 255;

void appendText(std::string& out, const IPObj* value, int depth);

void appendArray(std::string& out, const IPArray* array, int depth)
{
    out += '[';
    int n = array ? array->count : 0;
    for (int i = 0; i < n; i++) {
        // An element is built apart, so that it is added whole or not at all. A nested array
        // starts from this short string and applies the limit to itself.
        std::string item = " ";
        // Stops the recursion, which an array containing itself would otherwise keep going without
        // end.
        if (depth >= 100)
            item += "...";
        else
            appendText(item, &array->items[i], depth + 1);
        // Room stays for the closing " ...]" so the whole text keeps its limit.
        if (out.size() + item.size() + 5 > kTextMax) {
            // The 5 above is four characters for the dots with their space and one for the
            // bracket. With 200 characters in out, an item of 50 still fits and one of 51 ends the
            // list.
            out += " ...";
            break;
        }
        out += item;
    }
    out += ']';
}

// value must not be null: ipObjToText handles that case, and array elements are stored in place.
// depth counts the arrays around the value.
void appendText(std::string& out, const IPObj* value, int depth)
{
    char buf[64];
    switch (value->type) {
    case IPOBJ_NULL: out += "<null>"; break;
    case IPOBJ_DICT: out += "<<dict>>"; break;
    case IPOBJ_NAME:
        out += '/';
        out += ipNameGetStr(value->v.name);
        break;
    case IPOBJ_STRING: {
        const IPString* s = value->v.string;
        int n = s ? s->length : 0;
        for (int i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(s->data()[i]);
            if (c >= 32 && c <= 126) {
                // The bound counts what out already holds, so text in front of the string shortens
                // it.
                if (out.size() + 1 >= 253)
                    break;
                out += static_cast<char>(c);
            } else {
                // Four characters in octal: a line feed, code 10, becomes /012. The test comes
                // before the append, so an escape is never cut in half.
                std::snprintf(buf, sizeof buf, "/%03o", c);
                if (out.size() + 4 >= 253)
                    break;
                out += buf;
            }
        }
        break;
    }
    case IPOBJ_BOOL: out += value->v.i ? "true" : "false"; break;
    case IPOBJ_INT:
        std::snprintf(buf, sizeof buf, "%d", value->v.i);
        out += buf;
        break;
    // to_chars writes no terminator, so one byte of buf is held back for it. The largest float
    // takes 39 digits, a point, 6 decimals and a sign, 47 characters in all, and fits.
    case IPOBJ_REAL: {
        // "%2f" in the C locale.
        auto r = std::to_chars(
            buf, buf + sizeof buf - 1, static_cast<double>(value->v.r), std::chars_format::fixed, 6);
        *r.ptr = 0;
        out += buf;
        break;
    }
    case IPOBJ_ARRAY:
    case IPOBJ_PROC: appendArray(out, value->v.array, depth); break;
    case IPOBJ_REF:
        std::snprintf(buf, sizeof buf, "%d %d R", ipRefNumber(value->v.ref), ipRefGeneration(value->v.ref));
        out += buf;
        break;
    case IPOBJ_ARRAYMARK: out += "<array mark>"; break;
    case IPOBJ_DICTMARK: out += "<dict mark>"; break;
    case IPOBJ_MARK: out += "<mark>"; break;
    case IPOBJ_STREAM: out += "<stream>"; break;
    case IPOBJ_OPERATOR: {
        int count = 0;
        const IPKeyword* table = ipGetKeywordTable(&count);
        const char* name = nullptr;
        // An operator value holds only its handler, so its name is searched for in the keyword
        // table. The first match is taken if several keywords share a handler.
        for (int i = 0; i < count && !name; i++)
            if (table[i].handler == value->v.op)
                name = table[i].name;
        if (name) {
            out += '<';
            out += name;
            out += '>';
        } else {
            out += "<UNKNOWN FUNCTION>";
        }
        break;
    }
    case IPOBJ_STOP: out += "<stop>"; break;
    case IPOBJ_LOOPMARK: out += "<loop mark>"; break;
    default: out += "** Unknown **"; break;
    }
}

} // namespace

char* ipObjToText(const IPObj* value)
{
    std::string text;
    if (value)
        appendText(text, value, 0);
    else
        text = "<null>";
    // Catches what the cases above leave unbounded, such as a long name.
    if (text.size() > kTextMax)
        text.resize(kTextMax);
    return olkStrdup(text.c_str());
}

// Returns the number of characters written, without the terminator; 0 also stands for a missing or
// empty buffer.
int ipFormatReal(char* buffer, size_t size, float value)
{
    if (!buffer || size == 0)
        return 0;
    char text[64];
    size_t n;
    // PDF has no notation for infinity or NaN, so both are written as 0. The comparison with zero
    // also catches negative zero and drops its sign.
    if (!std::isfinite(value) || value == 0.0f) {
        text[0] = '0';
        n = 1;
    } else {
        // Shortest fixed-notation digits that read back as the same float.
        auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
        if (!n) {
            text[0] = '0';
            n = 1;
        }
        n = olkKeepRealForm(text, n, sizeof text);
    }
    // A small buffer cuts the text: with size 4, 12.75 keeps its first three characters and the
    // terminator.
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Names

bool ipObjIsName(const IPObj* value, const char* text)
{
    // A plain C string has no interned pointer to compare, so the texts are compared. A missing
    // value or name gives false.
    return value && value->type == IPOBJ_NAME && value->v.name && std::strcmp(value->v.name->text, text) == 0;
}

// ---------------------------------------------------------------------------
// Storing into containers

bool ipObjOutsideArena(const IPObj* value, OLKChain* arena)
{
    if (!value || !arena)
        return false;
    switch (value->type) {
    // Only the container itself is looked at, not its elements.
    case IPOBJ_DICT: return value->v.dict && value->v.dict->arena != arena;
    case IPOBJ_ARRAY: return value->v.array && value->v.array->arena != arena;
    // A string is located by its address: the chain is asked whether the pointer lies in its
    // memory.
    case IPOBJ_STRING: return value->v.string && !olkChainContains(arena, value->v.string);
    default: return false;
    }
}

// out first receives a shallow copy, which is also the result when no deep copy is needed. Returns
// 0 or an error code.
int ipObjPrepareStore(IPDoc* owner, OLKChain* arena, const IPObj* value, IPObj* out)
{
    *out = *value;
    // A container of the document never points into a page arena (or another
    // document): it holds its own copy. Page containers may point into the document.
    if (!owner || arena != owner->arena || !ipObjOutsideArena(value, arena))
        return 0;
    ipObjCopyDeep(owner, value, out);
    // Only dictionaries, arrays and strings get this far, so a null result means the copy failed
    // and not that the value was null.
    if (out->type == IPOBJ_NULL)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Cannot copy value into the document");
    return 0;
}

// ---------------------------------------------------------------------------
// The diagnostic printer of values

namespace {

// Appends formatted text to a bounded buffer.
struct Writer {
    char* buffer;
    size_t size;
    // Characters written so far, without the terminator; also the place where the next add begins.
    size_t used = 0;

    void add(const char* format, ...) OLK_PRINTF(2, 3)
    {
        // Once only the terminator's place is left, further calls do nothing, so callers need not
        // test for room.
        if (used + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer + used, size - used, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, so a cut text must be
        // clamped. With size 10, used 6 and a text of 8, min(9, 14) gives 9, the place of the
        // terminator.
        if (n > 0)
            used = std::min(size - 1, used + static_cast<size_t>(n));
    }
};

const char* keywordOf(IPOperator handler)
{
    int count = 0;
    IPKeyword* table = ipGetKeywordTable(&count);
    for (int i = 0; i < count; i++)
        if (table[i].handler == handler)
            return table[i].name;
    return nullptr;
}

} // namespace

// Returns the buffer it was given, so the call can stand directly as an argument of a print. Text
// that does not fit is cut and stays terminated.
char* ipObjToStr(const IPObj* value, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    Writer w {buffer, size};
    if (!value) {
        w.add("[NULL]");
        return buffer;
    }
    switch (value->type) {
    case IPOBJ_NULL: w.add("null"); break;
    case IPOBJ_BOOL: w.add("%s", value->v.i ? "true" : "false"); break;
    case IPOBJ_INT: w.add("%d", value->v.i); break;
    case IPOBJ_REAL: {
        // Enough for the largest float: 39 digits, a point, two decimals and a sign make 43
        // characters.
        char text[64];
        auto r = std::to_chars(
            text, text + sizeof text - 1, static_cast<double>(value->v.r), std::chars_format::fixed, 2);
        *r.ptr = 0;
        w.add("%s", text);
        break;
    }
    case IPOBJ_NAME: w.add("/%s", ipNameGetStr(value->v.name)); break;
    case IPOBJ_DICT: {
        // A dictionary with an object number is shown by it; one stored directly has none and is
        // told apart by its address.
        const IPDict* d = value->v.dict;
        if (!d)
            w.add("<<null dict!>>");
        else if (d->ownRef)
            w.add("<<dict>> %d %d R", ipRefNumber(d->ownRef), ipRefGeneration(d->ownRef));
        else
            w.add("<<dict>> 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d)));
        break;
    }
    case IPOBJ_STRING: {
        const IPString* s = value->v.string;
        w.add("(");
        int i = 0;
        int n = s ? s->length : 0;
        // The count includes the opening parenthesis. The bound leaves room for the address after
        // the text in a buffer somewhat over 100 bytes; in a smaller one, add drops what does not
        // fit.
        for (; i < n && w.used < 94; i++) {
            unsigned char c = static_cast<unsigned char>(s->data()[i]);
            if (c < 32 || c > 126)
                w.add("/%03o", c);
            else
                w.add("%c", c);
        }
        // The address is that of the first byte not printed, which is the end of the data when all
        // were. A null string gives 0.
        w.add(
            ") 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s ? s->data() + i : nullptr)));
        break;
    }
    case IPOBJ_ARRAY:
    case IPOBJ_PROC:
        w.add("array %s [%d]", value->type == IPOBJ_PROC ? "exec" : "", ipArrayGetCount(value->v.array));
        break;
    case IPOBJ_REF: w.add("%d %d R", ipRefNumber(value->v.ref), ipRefGeneration(value->v.ref)); break;
    case IPOBJ_STREAM: {
        uint32_t ref = ipStreamGetObjRef(value->v.stream);
        w.add("stream %d %d R", ipRefNumber(ref), ipRefGeneration(ref));
        break;
    }
    case IPOBJ_ARRAYMARK: w.add("array mark"); break;
    case IPOBJ_DICTMARK: w.add("dict mark"); break;
    case IPOBJ_MARK: w.add("mark"); break;
    case IPOBJ_LOOPMARK: w.add("loop mark"); break;
    case IPOBJ_STOP: w.add("stop"); break;
    case IPOBJ_OPERATOR: {
        // An unknown handler has no name to show, so its address is printed to identify it.
        const char* name = keywordOf(value->v.op);
        if (name)
            w.add("< %s >", name);
        else
            w.add("<UNKNOWN FUNCTION 0x%lx>",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value->v.ptr)));
        break;
    }
    default: w.add("** Unknown object type %d **", value->type); break;
    }
    return buffer;
}
