// The value printer: PDF text of values for the file writer, the dictionary
// dump and the developer tool.
#include "ipobjprint.h"

#include "global/core/diag.h"
#include "global/files/olksink.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipstring.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Elements go through ipPrintValue with top 0, so an indirect dictionary or a stream among them
// comes out as a reference. After an error the loop ends, but the closing bracket is still written
// before the code is returned.
int printArray(IPPrinter* printer, IPArray* array, int depth)
{
    if (!array) {
        ipPrintText(printer, "[]", 2);
        return 0;
    }
    ipPrintText(printer, "[", 1);
    int rc = 0;
    for (int i = 0; i < ipArrayGetCount(array) && !rc; i++) {
        if (i)
            ipPrintText(printer, " ", 1);
        rc = ipPrintValue(printer, &array->items[i], depth + 1, 0);
    }
    ipPrintText(printer, "]", 1);
    return rc;
}

} // namespace

// The printer's own put callback takes precedence over the sink. Nothing is returned, so the codes
// of the value functions say nothing about the writing itself.
void ipPrintText(IPPrinter* printer, const char* text, size_t n)
{
    if (!printer || !n)
        return;
    if (printer->put)
        printer->put(printer, text, n);
    else
        olkSinkWrite(printer->sink, text, n);
}

void ipPrintInt(IPPrinter* printer, int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    ipPrintText(printer, text, static_cast<size_t>(result.ptr - text));
}

void ipPrintName(IPPrinter* printer, const char* name)
{
    // Room for a name of IP_NAME_MAX bytes with each one escaped to three characters, as in #20,
    // plus the slash and the terminator that strlen needs.
    char text[3 * IP_NAME_MAX + 2];
    szFormatName(name, text, sizeof text);
    ipPrintText(printer, text, std::strlen(text));
}

void ipPrintRef(IPPrinter* printer, uint32_t ref)
{
    // Without printf: a large file's save writes millions of references.
    char text[32];
    // Each number may take up to 12 characters, so the longest text is 12 + 1 + 12 + 2 = 27 of the
    // 32 bytes.
    char* end = std::to_chars(text, text + 12, ipRefNumber(ref)).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 12, ipRefGeneration(ref)).ptr;
    *end++ = ' ';
    *end++ = 'R';
    ipPrintText(printer, text, static_cast<size_t>(end - text));
}

// The caller must provide 4 * n + 2 bytes: nothing here checks the room, and no terminator is
// added.
size_t ipFormatLiteralString(const uint8_t* bytes, size_t n, char* out)
{
    size_t used = 0;
    out[used++] = '(';
    for (size_t i = 0; i < n; i++) {
        uint8_t c = bytes[i];
        // Three octal digits are written even for small values, so a digit that follows in the
        // data is not taken into the escape. Byte 0xE9 gives 3, 5 and 1, hence \351.
        if (c < 0x20 || c > 0x7E) {
            out[used++] = '\\';
            out[used++] = static_cast<char>('0' + (c >> 6));
            out[used++] = static_cast<char>('0' + ((c >> 3) & 7));
            out[used++] = static_cast<char>('0' + (c & 7));
        } else {
            if (c == '(' || c == ')' || c == '\\')
                out[used++] = '\\';
            out[used++] = static_cast<char>(c);
        }
    }
    out[used++] = ')';
    return used;
}

void ipPrintString(IPPrinter* printer, const uint8_t* bytes, size_t n, int hex)
{
    if (hex) {
        static const char kHex[] = "0123456789abcdef";
        ipPrintText(printer, "<", 1);
        for (size_t i = 0; i < n; i++) {
            char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
            ipPrintText(printer, pair, 2);
        }
        ipPrintText(printer, ">", 1);
        return;
    }
    // Sized for the worst case, four characters a byte and two parentheses, then cut to what was
    // used: three plain letters reserve 14 and keep 5.
    std::string text(4 * n + 2, '\0');
    text.resize(ipFormatLiteralString(bytes, n, text.data()));
    ipPrintText(printer, text.data(), text.size());
}

int ipPrintDict(IPPrinter* printer, IPDict* dict, int depth)
{
    bool spaced = printer->flags & IP_PRINT_SPACED;
    ipPrintText(printer, "<<", 2);
    int rc = 0;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e && !rc; e = ipDictNextEntry(e)) {
        const char* key = ipDictEntryGetKey(e);
        // A skipped entry vanishes with its key, unlike other unprintable values, which become
        // null.
        if (e->value.type == IPOBJ_OPERATOR
            || ((printer->flags & IP_PRINT_HIDE_UID) && std::strcmp(key, "OLUID") == 0))
            continue;
        // Without spacing the entries run together, as in /A 1/B 2, since the slash already starts
        // a new token; the space after the key is needed in both forms.
        if (spaced)
            ipPrintText(printer, " ", 1);
        ipPrintName(printer, key);
        ipPrintText(printer, " ", 1);
        rc = ipPrintValue(printer, &e->value, depth + 1, 0);
    }
    ipPrintText(printer, spaced ? " >>" : ">>", spaced ? 3 : 2);
    return rc;
}

// A nonzero top asks for the value itself; containers pass 0 for what they hold, so a dictionary
// with a reference of its own is not expanded there. That also ends cycles that run through such
// dictionaries.
int ipPrintValue(IPPrinter* printer, const IPObj* v, int depth, int top)
{
    if (!printer || !v)
        return 0;
    int rc = 0;
    // The hook sees each value first, even one beyond the depth limit. A nonzero return means it
    // has dealt with the value, and rc is then the result; if it declines, whatever it put in rc
    // is ignored.
    if (printer->value && printer->value(printer, v, depth, top, &rc))
        return rc;
    // Bounds the recursion through direct arrays and dictionaries; a value at exactly
    // IP_MAX_NESTING still prints.
    if (depth > IP_MAX_NESTING)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Value nested too deeply to print");
    char text[64];
    switch (v->type) {
    case IPOBJ_DICT:
        if (!v->v.dict)
            break;
        if (!top && v->v.dict->ownRef)
            ipPrintRef(printer, v->v.dict->ownRef);
        else
            return ipPrintDict(printer, v->v.dict, depth);
        return 0;
    case IPOBJ_NAME: ipPrintName(printer, ipNameGetStr(v->v.name)); return 0;
    case IPOBJ_STRING:
        // A negative length is raised to 0, because the cast to size_t would turn it into a huge
        // count.
        if (v->v.string)
            ipPrintString(printer, reinterpret_cast<const uint8_t*>(ipStringGetData(v->v.string)),
                static_cast<size_t>(std::max(ipStringGetLength(v->v.string), 0)), ipStringIsHex(v->v.string));
        else
            ipPrintText(printer, "()", 2);
        return 0;
    case IPOBJ_BOOL: ipPrintText(printer, v->v.i ? "true" : "false", v->v.i ? 4 : 5); return 0;
    case IPOBJ_INT: ipPrintInt(printer, v->v.i); return 0;
    case IPOBJ_REAL: ipPrintText(printer, text, static_cast<size_t>(ipFormatReal(text, sizeof text, v->v.r))); return 0;
    case IPOBJ_ARRAY:
    case IPOBJ_PROC: return printArray(printer, v->v.array, depth);
    case IPOBJ_REF: ipPrintRef(printer, v->v.ref); return 0;
    case IPOBJ_STREAM:
        // At the top only the stream's dictionary is printed, not its data.
        if (top)
            return ipPrintDict(printer, ipStreamGetDict(v->v.stream), depth);
        // A stream cannot stand inside another value: only its reference can.
        if (uint32_t ref = ipStreamGetObjRef(v->v.stream)) {
            ipPrintRef(printer, ref);
            return 0;
        }
        break;
    default: break;
    }
    // Null, a missing container, private values and anything else that is no
    // PDF syntax (a dictionary entry must still have a value).
    ipPrintText(printer, "null", 4);
    return 0;
}
