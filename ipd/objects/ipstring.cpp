// PDF strings: construction from bytes, hexadecimal digits and 16-bit text,
// conversion back to text, character arrays, and the operators string and
// readstring.
#include "ipstring.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipcmap.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipobjpriv.h"
#include "ipparsecontext.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Strings longer than this are refused by the operator string (the largest
// string a PostScript program may make).
constexpr int kOperatorStringMax = 65535;

// Room for n bytes and the 3 spare bytes; on the heap when there is no arena.
IPString* allocString(OLKChain* arena, int n, bool zero)
{
    // Tested while n is still an int: cast to size_t, a negative length would become a huge size.
    if (n < 0 || n > INT_MAX - 64) {
        OLK_SET_ERROR(OLK_E_RANGE, "String length %d", n);
        return nullptr;
    }
    size_t size = sizeof(IPString) + static_cast<size_t>(n) + 3;
    void* p = arena ? olkChainAllocr(arena, size) : olkmalloc(size, "IPSTRING");
    if (!p)
        return nullptr;
    auto* s = static_cast<IPString*>(p);
    // Without zero, neither the n bytes nor the spare ones are set here, so the caller has to fill
    // them.
    if (zero)
        std::memset(s, 0, size);
    s->length = n;
    s->hex = 0;
    s->reserved[0] = s->reserved[1] = s->reserved[2] = 0;
    return s;
}

CharString* allocCharString(OLKChain* arena, int n)
{
    // Dividing the limit instead of multiplying n keeps the size computed below from wrapping
    // around.
    if (n < 0 || static_cast<size_t>(n) > (SIZE_MAX - sizeof(CharString)) / sizeof(CharRecord)) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipCharStringAlloc");
        return nullptr;
    }
    size_t size = sizeof(CharString) + sizeof(CharRecord) * static_cast<size_t>(n);
    void* p = arena ? olkChainAllocr(arena, size) : olkmalloc(size, "ipCharStringAlloc");
    if (!p)
        return nullptr;
    std::memset(p, 0, size);
    auto* cs = static_cast<CharString*>(p);
    cs->count = n;
    cs->capacity = n;
    return cs;
}

} // namespace

// Null bytes with a positive n is no error: the string then holds n zero bytes.
IPString* ipStringCreate(OLKChain* arena, const char* bytes, int n)
{
    IPString* s = allocString(arena, n, false);
    if (s && n > 0) {
        if (bytes)
            std::memcpy(s->data(), bytes, static_cast<size_t>(n));
        else
            std::memset(s->data(), 0, static_cast<size_t>(n));
    }
    return s;
}

// The content is left unset; write all n bytes before anything reads the string.
IPString* ipStringAlloc(OLKChain* arena, int n)
{
    return allocString(arena, n, false);
}

// Packs two digits into a byte, the first one high. An odd last digit gets a low half of 0: "ABC"
// has n = 3 and gives the two bytes AB C0.
IPString* ipStringCreateHex(OLKChain* arena, const char* digits, int n)
{
    if (n < 0 || (!digits && n > 0)) {
        OLK_SET_ERROR(OLK_E_RANGE, "String length %d", n);
        return nullptr;
    }
    // Zeroed because the loop below ORs each digit into its byte.
    IPString* s = allocString(arena, n / 2 + (n & 1), true);
    if (!s)
        return nullptr;
    s->hex = 1;
    for (int i = 0; i < n; i++) {
        // Anything but a digit reads as the digit 0.
        int v = std::max(olkHexDigitValue(static_cast<unsigned char>(digits[i])), 0);
        unsigned char& byte = reinterpret_cast<unsigned char&>(s->data()[i / 2]);
        byte = static_cast<unsigned char>(byte | (i % 2 == 0 ? v << 4 : v));
    }
    return s;
}

// Writes the mark FE FF and then each unit high byte first, the form ipStringDecodeText
// recognises: "A" becomes FE FF 00 41.
IPString* ipStringCreateFromIChar(OLKChain* arena, const IChar* text, int n)
{
    // The upper bound keeps 2 + 2 * n within an int.
    if (n < 0 || n > (INT_MAX - 64) / 2 || (!text && n > 0)) {
        OLK_SET_ERROR(OLK_E_RANGE, "String length %d", n);
        return nullptr;
    }
    IPString* s = allocString(arena, 2 + 2 * n, false);
    if (!s)
        return nullptr;
    auto* b = reinterpret_cast<unsigned char*>(s->data());
    b[0] = 0xFE;
    b[1] = 0xFF;
    for (int i = 0; i < n; i++) {
        b[2 + 2 * i] = static_cast<unsigned char>(text[i] >> 8);
        b[3 + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    }
    return s;
}

// Uses one byte a character as long as all are below 128; a single higher one switches the whole
// string to 16-bit form. "e" takes 1 byte, "é" takes 4 with its mark. A negative n passes both
// loops and is refused by allocString.
IPString* ipStringCreatePDFText(OLKChain* arena, const IChar* text, int n)
{
    if (!text && n > 0) {
        OLK_SET_ERROR(OLK_E_RANGE, "String length %d", n);
        return nullptr;
    }
    for (int i = 0; i < n; i++)
        if (text[i] >= 128)
            return ipStringCreateFromIChar(arena, text, n);
    IPString* s = allocString(arena, n, false);
    if (!s)
        return nullptr;
    for (int i = 0; i < n; i++)
        s->data()[i] = static_cast<char>(text[i] & 0xFF);
    return s;
}

int ipStringGetLength(const IPString* s)
{
    return s ? s->length : 0;
}

// The pointer leads into the string's own block, so it is good only as long as the string. Take
// the length from ipStringGetLength: the bytes may include zeros, and no terminator is promised.
const char* ipStringGetData(const IPString* s)
{
    return s ? s->data() : nullptr;
}

int ipStringIsHex(const IPString* s)
{
    return s ? s->hex : 0;
}

void ipStringSetHex(IPString* s, int flag)
{
    if (s)
        s->hex = flag ? 1 : 0;
}

// The result is a separate allocation that the caller releases with free, as ipObjGetUTF8 does. A
// null string gives empty text, not null.
IChar* ipString2ichar(const IPString* s)
{
    int n = s ? s->length : 0;
    // The extra zeroed unit is the terminator.
    auto* text = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(n) + 1, sizeof(IChar), "istrdupc"));
    if (!text) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipString2ichar");
        return nullptr;
    }
    istrncpyc(text, s ? s->data() : "", static_cast<size_t>(n));
    return text;
}

namespace {

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F and 0x80-0xA0
// (0 marks an undefined code).
const char16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Index k stands for code 0x80 + k: k = 31 is the undefined 0x9F, and k = 32 is 0xA0, the euro
// sign.
const char16_t kPdfDocHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A,
    0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0, 0x20AC};

} // namespace

// The leading bytes choose the reading: FE FF or FF FE means 16-bit units, EF BB BF means UTF-8,
// and anything else is PDFDocEncoding. The marks are not part of the result, which the caller
// owns; a null string gives empty text.
IChar* ipStringDecodeText(const IPString* s)
{
    int n = s ? s->length : 0;
    const auto* b = reinterpret_cast<const uint8_t*>(s ? s->data() : "");
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        bool little = b[0] == 0xFF;
        // Rounds down, so an odd last byte is dropped: n = 7 gives 2 units and ignores the byte at
        // index 6.
        int units = (n - 2) / 2;
        auto* text = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(units) + 1, sizeof(IChar), "PDF text"));
        if (!text)
            return nullptr;
        for (int i = 0; i < units; i++) {
            int at = 2 + 2 * i;
            text[i] = static_cast<IChar>(little ? (b[at + 1] << 8 | b[at]) : (b[at] << 8 | b[at + 1]));
        }
        return text;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // The copy supplies the terminator that the string itself may lack. As it is passed on as
        // a C string, text after a zero byte is lost.
        std::string utf8(reinterpret_cast<const char*>(b) + 3, static_cast<size_t>(n - 3));
        return utf8toistrAlloc(utf8.c_str());
    }
    auto* text = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(n) + 1, sizeof(IChar), "PDF text"));
    if (!text)
        return nullptr;
    for (int i = 0; i < n; i++) {
        uint8_t c = b[i];
        char16_t u = c;
        if (c >= 0x18 && c <= 0x1F)
            u = kPdfDocLow[c - 0x18];
        else if (c >= 0x80 && c <= 0xA0)
            u = kPdfDocHigh[c - 0x80];
        else if (c == 0xAD)
            u = 0;
        // A zero byte also ends up as U+FFFD here, so it cannot cut the text short.
        text[i] = u ? u : 0xFFFD;
    }
    return text;
}

namespace {

// The next code point of UTF-8 text at *at (advanced past it); -1 for a byte
// sequence that is not UTF-8 (stray or missing continuation bytes, overlong
// forms, surrogates, values beyond U+10FFFF).
int32_t nextUtf8(const uint8_t* text, int length, int* at)
{
    // Works on a copy, so *at stays put when the sequence is refused. The caller must ensure *at <
    // length.
    int i = *at;
    uint8_t lead = text[i];
    // Continuation bytes, C0, C1 and F5 upwards cannot start a sequence and give -1.
    int extra = lead < 0x80 ? 0 : (lead >= 0xC2 && lead <= 0xDF ? 1 : (lead >= 0xE0 && lead <= 0xEF ? 2
        : (lead >= 0xF0 && lead <= 0xF4 ? 3 : -1)));
    if (extra < 0 || i + extra >= length)
        return -1;
    // The shifted mask keeps just the lead's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    int32_t c = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (int k = 1; k <= extra; k++) {
        uint8_t b = text[i + k];
        if ((b & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (b & 0x3F);
    }
    static const int32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // The least value for each length catches overlong forms the lead test lets through, such as
    // E0 80 80, which decodes to 0.
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    *at = i + 1 + extra;
    return c;
}

// The PDFDocEncoding byte of a code point; -1 when the encoding lacks it.
int pdfDocByte(int32_t c)
{
    if (c < 0x80)
        return c;
    // These codes equal their Latin-1 bytes; 0xAD is left out because the encoding does not define
    // it.
    if (c >= 0xA1 && c <= 0xFF && c != 0xAD)
        return c;
    for (int k = 0; k < 8; k++)
        if (kPdfDocLow[k] == c)
            return 0x18 + k;
    for (int k = 0; k < 33; k++)
        if (kPdfDocHigh[k] && kPdfDocHigh[k] == c)
            return 0x80 + k;
    return -1;
}

} // namespace

// All or nothing: returns the bytes written, or -1 at the first character that is malformed, has
// no byte in the encoding or finds out full. By then out may hold the characters before it. No
// terminator is added, and empty input gives 0.
int ipPDFDocFromUTF8(const char* utf8, int length, char* out, int capacity)
{
    if (!utf8 || length < 0 || !out)
        return -1;
    const auto* text = reinterpret_cast<const uint8_t*>(utf8);
    int written = 0;
    for (int at = 0; at < length;) {
        int32_t c = nextUtf8(text, length, &at);
        int b = c < 0 ? -1 : pdfDocByte(c);
        if (b < 0 || written >= capacity)
            return -1;
        out[written++] = static_cast<char>(b);
    }
    return written;
}

// Returns null for anything but a string object; otherwise the text goes through a temporary
// 16-bit copy, freed here.
char* ipObjGetUTF8(const IPObj* value)
{
    if (!value || value->type != IPOBJ_STRING || !value->v.string)
        return nullptr;
    IChar* text = ipString2ichar(value->v.string);
    if (!text)
        return nullptr;
    char* utf8 = istrtoUTF8Alloc(text);
    std::free(text);
    return utf8;
}

// Zero bytes inside the string are copied too, so strlen of the result can be less than the
// string's length.
char* ipString2char(const IPString* s)
{
    int n = s ? s->length : 0;
    auto* out = static_cast<char*>(olkmalloc(static_cast<size_t>(n) + 1, "ipString2char"));
    if (!out)
        return nullptr;
    if (n)
        std::memcpy(out, s->data(), static_cast<size_t>(n));
    out[n] = 0;
    return out;
}

// Returns the index just after the first match, not its start: "abc" in "xABCy" gives 4. An empty
// text matches at once and gives 0.
int ipStringFindNoCase(const IPString* s, const char* text)
{
    if (!s || !text)
        return -1;
    // Folds ASCII letters only, whatever the locale.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    size_t m = std::strlen(text);
    size_t n = static_cast<size_t>(s->length);
    if (m > n)
        return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(s->data());
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i + m <= n; i++) {
        size_t j = 0;
        while (j < m && lower(b[i + j]) == lower(t[j]))
            j++;
        if (j == m)
            return static_cast<int>(i + m);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Character arrays

CharString* ipCharStringAlloc(OLKChain* arena, int n)
{
    return allocCharString(arena, n);
}

// With null records the array still has n entries, all zero.
CharString* ipCharStringCreate(OLKChain* arena, const CharRecord* records, int n)
{
    CharString* cs = allocCharString(arena, n);
    if (cs && records && n > 0)
        std::memcpy(cs->records(), records, sizeof(CharRecord) * static_cast<size_t>(n));
    return cs;
}

// With no arena passed, the array lives on the heap. Every byte becomes one record holding the
// same value as unicode and code.
CharString* ipCharStringFromIPString(const IPString* s)
{
    int n = s ? s->length : 0;
    CharString* cs = allocCharString(nullptr, n);
    if (!cs)
        return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(n ? s->data() : "");
    for (int i = 0; i < n; i++) {
        cs->records()[i].unicode = b[i];
        cs->records()[i].code = b[i];
    }
    return cs;
}

// Splits the bytes into codes of one or two bytes, high byte first; a first
// byte of a two-byte code at the very end is a code alone.
int ipCharStringSplitCodes(CharString* destination, const IPString* s,
                           int (*lengthOf)(const void* user, int firstByte), const void* user)
{
    if (!s || !lengthOf)
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s->data());
    int n = s->length;
    int count = 0;
    // Without a destination the codes are only counted, so a caller can size an array first and
    // then call again to fill it.
    CharRecord* out = destination ? destination->records() : nullptr;
    int room = destination ? destination->capacity : 0;
    for (int i = 0; i < n;) {
        unsigned code = b[i];
        // If 81 starts a two-byte code and 41 does not, the bytes 81 40 41 give 0x8140 and 0x41.
        if (lengthOf(user, b[i]) == 2 && i + 1 < n) {
            code = (code << 8) | b[i + 1];
            i += 2;
        } else {
            i += 1;
        }
        if (out && count < room) {
            out[count].unicode = static_cast<uint16_t>(code);
            out[count].code = static_cast<uint16_t>(code);
        }
        count++;
    }
    // When the codes do not fit, the first room records are filled but count keeps its old value;
    // a return above capacity tells the caller.
    if (destination && count <= room)
        destination->count = count;
    return count;
}

// Five bytes give three codes, the last made of a single byte.
int ipCharStringFromTwoByteCodes(CharString* destination, const IPString* s)
{
    return ipCharStringSplitCodes(destination, s, [](const void*, int) { return 2; }, nullptr);
}

// ---------------------------------------------------------------------------
// Operators

int ipOpString(IPParseContext* ctx)
{
    // The length is popped before it is checked, so a refused call leaves it off the stack.
    IPObj* n = ipParseContextPop(ctx);
    if (!n)
        return olkGetError();
    if (n->type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'string'");
    int length = n->v.i;
    if (length < 0 || length > kOperatorStringMax)
        return OLK_SET_ERROR(OLK_E_LIMIT, "String length %d out of range", length);
    IPString* s = allocString(ctx->currentArena, length, true);
    if (!s)
        return olkGetError();
    IPObj value;
    ipObjSetString(s, &value);
    return ipParseContextPush(ctx, &value);
}

int ipOpReadString(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    // Both operands are copied out, so later pops and pushes cannot change them. The string was on
    // top, with the file below it.
    IPObj string = *top;
    IPObj* below = ipParseContextPop(ctx);
    if (!below)
        return olkGetError();
    IPObj file = *below;
    if (string.type != IPOBJ_STRING || !string.v.string)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "String required for readstring");
    if (file.type != IPOBJ_STREAM || !file.v.stream)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "File required for readstring");
    IPString* s = string.v.string;
    IPFeed* feed = ipStreamGetFeed(file.v.stream);
    int wanted = s->length;
    ipFeedGetc(feed); // the blank after the operator
    int got = 0;
    // One read may deliver less than asked, so reading goes on until the string is full or a read
    // gives nothing.
    while (got < wanted) {
        int n = ipFeedRead(feed, s->data() + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    // Shortens the string object itself, so anything else holding it sees the new length. With 10
    // wanted and 7 left in the file, the length becomes 7 and the flag is false.
    s->length = got;
    IPObj flag;
    ipObjSetBool(got == wanted, &flag);
    if (int rc = ipParseContextPush(ctx, &string))
        return rc;
    return ipParseContextPush(ctx, &flag);
}
