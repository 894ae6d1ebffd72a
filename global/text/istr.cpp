// 16-bit strings.
#include "global/text/istr.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/olkicuapi.h"
#include "global/text/utils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A lone terminator. Loops that run to the end of a string can use it in place of a NULL argument
// without a test of their own.
const IChar kEmpty[1] = {0};

// Most operations take NULL as the empty string.
const IChar* orEmpty(const IChar* s)
{
    return s ? s : kEmpty;
}

// The 8-bit counterpart of orEmpty, so that strlen and the comparison loops can take a NULL
// argument.
const char* orEmptyC(const char* s)
{
    return s ? s : "";
}

// Room of the thread's conversion buffer, in units.
const size_t kConversionUnits = 65536;

// Longest escape: 19 prefix bytes, "-32768" or "ffff", 19 suffix bytes.
const size_t kEscapeRoom = 64;

// Settings of a thread that has no global record (or whose block could not be
// allocated): it starts like any new thread and keeps its own settings.
thread_local OLKLocal tlsLocal = {OLK_ESCAPE_HEX, "", 0, "", 0, nullptr, nullptr};

// The settings in force for the calling thread; the result is not NULL, so callers use it without
// a test. Changes made through it affect this thread's later conversions.
OLKLocal* localSettings()
{
    OLKLocal* local = olkGlobalGetLocal();
    return local ? local : &tlsLocal;
}

// Holds a stored prefix or suffix length to 0..19, the range istrSetEscapes accepts. With both at
// 19 and a number of at most 6 characters an escape is 44 bytes, which fits kEscapeRoom.
int clampedLength(int length)
{
    if (length < 0)
        return 0;
    return length > 19 ? 19 : length;
}

// The escape of a unit: prefix, number, suffix. The number is "%d" of the value
// (signed 16-bit when signedDecimal) with the decimal flag, else "%04x".
size_t formatEscape(char* out, const OLKLocal* local, IChar u, bool signedDecimal)
{
    // n counts the bytes written so far. The suffix overwrites the terminator snprintf leaves, so
    // the result is not a C string and callers must use the returned length.
    size_t n = 0;
    int prefixLength = clampedLength(local->prefixLength);
    memcpy(out, local->prefix, static_cast<size_t>(prefixLength));
    n += static_cast<size_t>(prefixLength);
    int written;
    if (local->flags & OLK_ESCAPE_DECIMAL)
    {
        // Units from 0x8000 up differ between the two forms: 0xFFFD is written as -3 when signed
        // and as 65533 otherwise.
        int value = signedDecimal ? static_cast<int>(static_cast<int16_t>(u)) : static_cast<int>(u);
        written = snprintf(out + n, kEscapeRoom - n, "%d", value);
    }
    else
    {
        written = snprintf(out + n, kEscapeRoom - n, "%04x", static_cast<unsigned>(u));
    }
    n += static_cast<size_t>(written);
    int suffixLength = clampedLength(local->suffixLength);
    memcpy(out + n, local->suffix, static_cast<size_t>(suffixLength));
    n += static_cast<size_t>(suffixLength);
    return n;
}

// Must agree with istrPutUtf8 for every value: utf8Alloc sizes its block and istrtoUTF8 checks its
// room with these lengths before that function writes.
size_t utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The character at s[i] and the units it takes: a high surrogate followed by a
// low one is one character beyond the BMP (so UTF-16 text round-trips through
// UTF-8); every other unit, a lone surrogate included, stands for itself.
template <typename Unit> char32_t characterAt(const Unit* s, size_t i, size_t n, size_t* units)
{
    // The cast to IChar lets one template serve both unit types. The test of i + 1 < n keeps the
    // look-ahead inside the n units given.
    char32_t u = static_cast<IChar>(s[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
        char32_t low = static_cast<IChar>(s[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *units = 2;
            // Each surrogate carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    *units = 1;
    return u;
}

} // namespace

// Writes one character as one to four bytes and returns how many; no terminator is added, and out
// must have room for the whole sequence. A surrogate value is encoded like any other value below
// 0x10000, in three bytes.
size_t istrPutUtf8(char* out, char32_t c)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        // Four bits go into the lead byte and six into each of the two that follow: 0x20AC becomes
        // E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

namespace {

// Length of a zero-terminated string of either unit type. Unlike istrlen it does not accept NULL,
// so callers test first.
template <typename Unit> size_t unitCount(const Unit* s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Bytes needed for n units as UTF-8, terminator included; hence the start at 1. An empty string
// needs one byte.
template <typename Unit> size_t utf8SizeOf(const Unit* s, size_t n)
{
    size_t size = 1;
    // units has no initial value: characterAt sets it in the loop body before the step i += units
    // reads it.
    for (size_t i = 0, units; i < n; i += units)
        size += utf8Length(characterAt(s, i, n, &units));
    return size;
}

// Measures first and encodes second, with the same characterAt steps in both passes, so the block
// fits exactly. NULL gives NULL, while an empty string gives an allocated empty one. The caller
// owns the block.
template <typename Unit> char* utf8Alloc(const Unit* s)
{
    if (!s)
        return nullptr;
    size_t n = unitCount(s);
    char* out = static_cast<char*>(olkmalloc(utf8SizeOf(s, n), "istrtoUTF8Alloc"));
    if (!out)
        return nullptr;
    char* d = out;
    for (size_t i = 0, units; i < n; i += units)
        d += istrPutUtf8(d, characterAt(s, i, n, &units));
    *d = 0;
    return out;
}

// Decodes UTF-8 without validation. Each element of the input contributes its
// low byte, so a wide string carrying UTF-8 bytes decodes the same way. A
// four-byte sequence becomes a surrogate pair (U+FFFD beyond U+10FFFF). A
// sequence cut short by the terminator is dropped: nothing beyond the
// terminator is ever read. With out NULL only counts; otherwise writes at most
// room units. Returns the units decoded.
template <typename Unit> size_t decodeUtf8(const Unit* in, IChar* out, size_t room)
{
    // Masking to the low byte also undoes the sign extension of a plain char of 0x80 or more.
    auto byteAt = [in](size_t i) { return static_cast<unsigned>(in[i]) & 0xFF; };
    size_t i = 0;
    size_t n = 0;
    for (;;) {
        unsigned b = byteAt(i);
        if (!b)
            break;
        // The lead byte alone decides the length. A continuation byte (80 to BF) in lead position
        // counts as a sequence of one and stands for its own value.
        size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        unsigned bytes[4] = {b, 0, 0, 0};
        bool cut = false;
        // Stops at the first zero byte, so i + k never passes the terminator even when the lead
        // byte promises more.
        for (size_t k = 1; k < length && !cut; k++) {
            bytes[k] = byteAt(i + k);
            cut = bytes[k] == 0;
        }
        if (cut)
            break;
        // Continuation bytes are masked, not checked. In the two-byte case the lead is C0 to DF,
        // where bit 0x20 is clear, so the mask 0x3F yields the same five bits as 0x1F would.
        char32_t c;
        if (length == 1)
            c = b;
        else if (length == 2)
            c = ((b & 0x3F) << 6) | (bytes[1] & 0x3F);
        else if (length == 3)
            c = ((b & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
        else
            c = ((b & 0x07) << 18) | ((bytes[1] & 0x3F) << 12) | ((bytes[2] & 0x3F) << 6) |
                (bytes[3] & 0x3F);
        // Four-byte sequences whose value is below 0x10000 get U+FFFD too. Everything that passes
        // as four bytes therefore needs a surrogate pair.
        if (length == 4 && (c < 0x10000 || c > 0x10FFFF))
            c = 0xFFFD;
        size_t units = c >= 0x10000 ? 2 : 1;
        if (out) {
            // Stops before a pair that would fit only by half, so the output does not end in a
            // split character.
            if (n + units > room)
                break;
            if (units == 2) {
                // The inverse of characterAt: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits
                // give D83D and lower ten DE00.
                out[n] = static_cast<IChar>(0xD800 + ((c - 0x10000) >> 10));
                out[n + 1] = static_cast<IChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out[n] = static_cast<IChar>(c);
            }
        }
        // Advances in the counting pass as well, which is what lets utf8DecodeAlloc size its block
        // with the same code.
        n += units;
        i += length;
    }
    return n;
}

// Runs decodeUtf8 twice, once to count and once to write into exactly n units, with one more for
// the terminator. NULL gives NULL; input without a complete character gives an allocated empty
// string.
template <typename Unit> IChar* utf8DecodeAlloc(const Unit* in, const char* tag)
{
    if (!in)
        return nullptr;
    size_t n = decodeUtf8(in, nullptr, 0);
    IChar* out = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), tag));
    if (!out)
        return nullptr;
    decodeUtf8(in, out, n);
    out[n] = 0;
    return out;
}

const char* systemErrorText(int error, char* buffer, size_t size)
{
    // The GNU strerror_r returns the text, in the buffer or a static string.
    return strerror_r(error, buffer, size);
}

// Records the system's text for an errno value as the write error. The code comes in as an
// argument, so callers can pass one of their own when errno says nothing.
void recordWriteError(int error)
{
    char text[256];
    OLK_SET_ERROR_RAW(OLK_E_WRITE_FAILED, "%s", systemErrorText(error, text, sizeof(text)));
}

// The bytes n units become on output: UTF-8 with a converter or the UTF-8
// flag, else units below 256 as bytes and the others as escapes. Appended to
// out; the count appended.
size_t encodeUnits(const IChar* s, size_t n, const OLKLocal* local, std::string& out)
{
    size_t before = out.size();
    // Either condition selects UTF-8 for the whole call, and in that mode no escapes are produced.
    bool utf8 = local->converter || (local->flags & OLK_ESCAPE_UTF8);
    char bytes[kEscapeRoom];
    for (size_t i = 0, units = 1; i < n; i += units)
    {
        IChar u = s[i];
        size_t length;
        // Reset on every round because only the UTF-8 branch lets characterAt change it. A
        // surrogate pair then advances i by 2, whereas the other branches take pairs as two
        // separate units.
        units = 1;
        if (utf8)
            length = istrPutUtf8(bytes, characterAt(s, i, n, &units));
        else if (u < 256)
        {
            bytes[0] = static_cast<char>(u);
            length = 1;
        }
        else
            length = formatEscape(bytes, local, u, false);
        // Appends by length, not as a C string: formatEscape leaves no terminator and a unit of 0
        // is a valid byte here.
        out.append(bytes, length);
    }
    return out.size() - before;
}

// Writes the bytes of n units in one write. The count written; on a failure
// the write error is recorded and the result is 0 with a converter, else -1.
long writeEncoded(const IChar* s, size_t n, FILE* file)
{
    const OLKLocal* local = localSettings();
    std::string bytes;
    encodeUnits(s, n, local, bytes);
    // Cleared so that a short write which sets no errno is reported as EIO and not with a stale
    // code from an earlier call.
    errno = 0;
    // Nothing to write is a success with a count of 0 and does not touch the file.
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        recordWriteError(errno ? errno : EIO);
        return local->converter ? 0 : -1;
    }
    // The count is in bytes, not units: one unit can become several bytes as UTF-8 or as an
    // escape.
    return static_cast<long>(bytes.size());
}

// Printable form of count units into the thread's debug-text buffer.
thread_local char t_debugText[2001];

// unitAt(i) supplies the units, so plain strings and character records share this code. The result
// is the thread's one buffer: the next debug call on the same thread overwrites it, so two results
// cannot be used in one message. Long input is cut.
template <typename Get> const char* debugString(size_t count, Get unitAt)
{
    char* out = t_debugText;
    size_t used = 0;
    for (size_t i = 0; i < count && used < 2000; i++)
    {
        IChar u = unitAt(i);
        if (u >= 32 && u <= 126)
        {
            out[used++] = static_cast<char>(u);
        }
        else if (u < 256)
        {
            // An octal escape takes 4 characters. Starting at 1994 at the latest it ends at 1998,
            // which leaves room for the terminator in the 2001 bytes.
            if (used >= 1995)
                break;
            // Three octal digits, so a line feed shows as \012. A backslash in the text is printed
            // unchanged and can look like the start of an escape.
            used += static_cast<size_t>(snprintf(out + used, 2001 - used, "\\%03o", static_cast<unsigned>(u)));
        }
        else if (u == 0xFFFB)
        {
            // This unit leaves no trace in the output.
            continue;
        }
        else
        {
            // The form <%04x> takes 6 characters, so it needs an earlier stop than the octal form:
            // from 1992 it ends at 1998.
            if (used >= 1993)
                break;
            used += static_cast<size_t>(snprintf(out + used, 2001 - used, "<%04x>", static_cast<unsigned>(u)));
        }
    }
    out[used] = 0;
    return out;
}

// ---- wildcard matching ----

bool sameUnit(IChar a, IChar b, int caseSensitive)
{
    // Both sides are mapped to lower case, so neither the pattern nor the text has to be folded
    // beforehand.
    return caseSensitive ? a == b : icharToLower(a) == icharToLower(b);
}

// Matches the pattern at t; returns the end of the match or NULL. Sets hopeless
// when a '*' or '+' found no position for the rest of the pattern up to the end
// of the text: starting the rest later cannot succeed either, so every caller
// may give up at once (this keeps the search from going exponential).
const IChar* matchAt(const IChar* t, const IChar* p, int caseSensitive, bool* hopeless)
{
    // Ordinary units and '?' are consumed in this loop; '*' and '+' recurse for the rest of the
    // pattern, so the depth grows with the number of wildcards and not with the text.
    for (;;)
    {
        // Tested before the end of the text, so a pattern that ends together with the text still
        // matches.
        if (!*p)
            return t;
        // Comes before the test for the end of the text because '*' may match nothing there.
        if (*p == '*' || *p == '+')
        {
            const IChar* q = t;
            if (*p == '+')
            {
                // '+' needs at least one unit. With none left no later start can supply one, hence
                // hopeless.
                if (!*q)
                {
                    *hopeless = true;
                    return nullptr;
                }
                q++;
            }
            // A final '*' takes the rest of the text. A final '+' goes through the loop below
            // instead: the pattern left after it is empty, so it matches at once and takes a
            // single unit.
            if (!p[1] && *p == '*')
            {
                while (*q)
                    q++;
                return q;
            }
            // Tries the shortest stretch first and lengthens it by one unit per round. On "abcbc"
            // the pattern "a*c" therefore ends after the first 'c'.
            for (;;)
            {
                const IChar* end = matchAt(q, p + 1, caseSensitive, hopeless);
                if (end)
                    return end;
                // The inner call may already have set the flag; passing it up ends the outer
                // wildcards too, instead of retrying them at each position.
                if (*hopeless || !*q)
                {
                    *hopeless = true;
                    return nullptr;
                }
                q++;
            }
        }
        if (!*t)
            return nullptr;
        // '?' accepts any one unit, but not the terminator, which was ruled out just above.
        if (*p != '?' && !sameUnit(*p, *t, caseSensitive))
            return nullptr;
        t++;
        p++;
    }
}

// ---- find and replace ----

enum FindResult { kFindNone, kFindMatch, kFindNotWholeWord };

// Decides what may stand next to a whole word. The start and end of the text also count as
// boundaries, but findOne handles those itself.
bool isWordBoundary(IChar u)
{
    return u == ' ' || icharIsPunct(u);
}

// Looks for the first match at or after start. matchStart and matchEnd are set for a match and
// also for one rejected by the whole-word test, so that the caller can continue behind it; with
// kFindNone they stay unset and must not be read.
FindResult findOne(const IChar* text, size_t start, const IChar* find, int caseSensitive,
                   int wildcards, int wholeWord, const IChar** matchStart, const IChar** matchEnd)
{
    // A start beyond the terminator would point outside the string. A start equal to the length is
    // allowed and searches the empty remainder.
    if (start > istrlen(text))
        return kFindNone;
    const IChar* from = text + start;
    const IChar* begin;
    const IChar* end;
    if (wildcards)
    {
        IChar* e = nullptr;
        begin = istrWildcardMatch(from, find, &e, caseSensitive);
        end = e;
    }
    else
    {
        begin = caseSensitive ? istrstr(from, find) : istrcasestr(from, find);
        // Without wildcards a match is as long as the search text, since case folding compares
        // unit by unit.
        end = begin ? begin + istrlen(find) : nullptr;
    }
    if (!begin)
        return kFindNone;
    *matchStart = begin;
    *matchEnd = end;
    if (wholeWord)
    {
        // Compares with text, not with from: the unit before a resumed search position still
        // counts as the left neighbour.
        if (begin > text && !isWordBoundary(begin[-1]))
            return kFindNotWholeWord;
        if (*end && !isWordBoundary(*end))
            return kFindNotWholeWord;
    }
    return kFindMatch;
}

// The text with [matchStart, matchEnd) replaced; position receives the offset
// just past the replacement.
IChar* replaceRange(const IChar* text, const IChar* matchStart, const IChar* matchEnd,
                    const IChar* replacement, size_t* position)
{
    // Builds a new string from three pieces and leaves text untouched, so matchStart and matchEnd
    // must point into it. Replacing "b" in "abc" by "xy" gives "axyc" and position 3.
    size_t before = static_cast<size_t>(matchStart - text);
    size_t middle = istrlen(replacement);
    size_t after = istrlen(matchEnd);
    IChar* out = static_cast<IChar*>(
        olkcallocArray(before + middle + after + 1, sizeof(IChar), "istrFindReplace"));
    if (!out)
        return nullptr;
    memcpy(out, text, before * sizeof(IChar));
    memcpy(out + before, replacement, middle * sizeof(IChar));
    // The extra unit copies the terminator along with the tail.
    memcpy(out + before + middle, matchEnd, (after + 1) * sizeof(IChar));
    *position = before + middle;
    return out;
}

// Digits of a "\x" escape: 0-9 and A-F only, so that lower-case letters after
// an escape stay text ("\x41b" is "Ab").
bool isEscapeHexDigit(IChar u, unsigned* value)
{
    int digit = u < 'a' ? olkHexDigitValue(u) : -1;
    if (digit < 0)
        return false;
    *value = static_cast<unsigned>(digit);
    return true;
}

// The step through unsigned char keeps bytes from 0x80 up at 0x80..0xFF; a signed char would widen
// to values such as 0xFFE9.
IChar latin1Lower(char c)
{
    return icharToLower(static_cast<unsigned char>(c));
}

// Header and records share one block, so a single release frees both. With a chain the block comes
// from the chain; without one it comes from olkmalloc and the caller owns it.
CharString* allocCharString(int capacity, OLKChain* chain, const char* tag)
{
    if (capacity < 0)
        capacity = 0;
    size_t size = sizeof(CharString) + static_cast<size_t>(capacity) * sizeof(CharRecord);
    CharString* cs = static_cast<CharString*>(chain ? olkChainAlloc(chain, size) : olkmalloc(size, tag));
    if (!cs)
        return nullptr;
    // Clears the records as well as the header, so count starts at 0 and unused records read as
    // zero.
    memset(cs, 0, size);
    cs->capacity = capacity;
    return cs;
}

} // namespace

// ---- length, copy and editing ----

size_t istrlen(const IChar* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Copies up to and including the terminator and returns the length without it. The destination
// needs istrlen(source) + 1 units; NULL as the source writes an empty string.
size_t istrcpy(IChar* destination, const IChar* source)
{
    if (!destination)
        return 0;
    source = orEmpty(source);
    size_t n = 0;
    while ((destination[n] = source[n]) != 0)
        n++;
    return n;
}

// n is the room in units, terminator included. When the text does not fit, all n units are filled
// and no terminator is written. "abc" with n = 2 writes "ab" and returns 'c'; with n = 3 it writes
// "abc" and returns -1; with n = 4 it returns 0.
int istrncpy(IChar* destination, const IChar* source, size_t n)
{
    if (n == 0 || !destination)
        return 0;
    source = orEmpty(source);
    for (size_t i = 0; i < n; i++)
    {
        destination[i] = source[i];
        if (!source[i])
            return 0;
    }
    // The first unit left out; -1 when only the terminator did not fit.
    return source[n] ? static_cast<int>(source[n]) : -1;
}

// The destination must already be terminated and have room for both texts. The result is the
// length of the appended part, not of the whole.
size_t istrcat(IChar* destination, const IChar* source)
{
    if (!destination)
        return 0;
    return istrcpy(destination + istrlen(destination), source);
}

IChar* istrchr(const IChar* s, int byteValue)
{
    if (!s)
        return nullptr;
    // Just the low byte of the argument is used, so units above 255 cannot be searched for.
    IChar value = static_cast<IChar>(byteValue & 0xFF);
    for (;; s++)
    {
        // Tested before the end of the string, so a search for 0 finds the terminator.
        if (*s == value)
            return const_cast<IChar*>(s);
        if (!*s)
            return nullptr;
    }
}

// Finds the last '.' that is not the first unit: "a.b.c" gives ".c" and ".abc" gives NULL.
IChar* istrLastDot(const IChar* s)
{
    if (!s)
        return nullptr;
    const IChar* dot = nullptr;
    // Starts at 1 to leave a leading dot out. The test of s[0] is needed because on an empty
    // string s[1] lies past the terminator.
    for (size_t i = 1; s[0] && s[i]; i++)
    {
        if (s[i] == '.')
            dot = s + i;
    }
    return const_cast<IChar*>(dot);
}

IChar* istrdup(const IChar* s)
{
    if (!s)
        return nullptr;
    size_t n = istrlen(s);
    IChar* copy = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "istrdup"));
    if (copy)
        memcpy(copy, s, (n + 1) * sizeof(IChar));
    return copy;
}

// A copy in which a backslash is removed and the unit after it kept, with \r and \n becoming 13
// and 10. It knows no octal or \x forms; istrUnescape handles those. The text can only shrink, so
// a block of the source's length is enough.
IChar* istrdupUnescape(const IChar* s)
{
    if (!s)
        return nullptr;
    IChar* copy = static_cast<IChar*>(olkcallocArray(istrlen(s) + 1, sizeof(IChar), "istrdup"));
    if (!copy)
        return nullptr;
    IChar* d = copy;
    while (*s)
    {
        if (*s != '\\')
        {
            *d++ = *s++;
            continue;
        }
        s++;
        // A backslash at the very end has nothing to escape and is dropped.
        if (!*s)
            break;
        IChar u = *s++;
        if (u == 'r')
            u = 13;
        else if (u == 'n')
            u = 10;
        *d++ = u;
    }
    *d = 0;
    return copy;
}

// A copy with a 10 inserted after each 13. "a", 13, "b" has three units and one return, so five
// are allocated with the terminator. An empty string gives NULL, the same result as a failed
// allocation.
IChar* istrEscapeCR(const IChar* s)
{
    if (!s || !*s)
        return nullptr;
    size_t n = 0;
    size_t returns = 0;
    for (; s[n]; n++)
    {
        if (s[n] == 13)
            returns++;
    }
    IChar* out = static_cast<IChar*>(olkcallocArray(n + returns + 1, sizeof(IChar), "escape015"));
    if (!out)
        return nullptr;
    IChar* d = out;
    for (; *s; s++)
    {
        *d++ = *s;
        if (*s == 13)
            *d++ = 10;
    }
    *d = 0;
    return out;
}

// Works in place and keeps the length. Tabs become spaces too; only line feeds and carriage
// returns survive among the units below 32.
void istrBlankControls(IChar* s)
{
    for (; s && *s; s++)
        if (*s < 32 && *s != 10 && *s != 13)
            *s = u' ';
}

// Reduces each run of spaces to its last unit, in place. A run of two or more at the start keeps
// its first unit as well, so three leading spaces become two while three in the middle become one.
void istrCollapseSpaces(IChar* s)
{
    if (!s)
        return;
    IChar* r = s;
    IChar* w = s;
    while (*r)
    {
        if (!icharIsSpace(*r))
        {
            *w++ = *r++;
            continue;
        }
        IChar* runStart = r;
        while (*r && icharIsSpace(*r))
            r++;
        // Two units are written only for a run of at least two, so w cannot overtake r.
        if (runStart == s && r - runStart >= 2)
            *w++ = *runStart;
        *w++ = r[-1];
    }
    *w = 0;
}

int istrNewlinesToSpaces(IChar* s)
{
    if (!s)
        return 0;
    int changed = 0;
    for (; *s; s++)
    {
        if (*s == 10)
        {
            *s = ' ';
            changed++;
        }
    }
    return changed;
}

// Works on count units and not up to a terminator; zero units inside are dropped with the other
// controls. Tab and carriage return stay, line feed goes, and 0x2011 becomes '-'. Returns the
// units kept; when none were dropped, no terminator is written.
int istrStripControls(IChar* s, int count)
{
    if (!s || count <= 0)
        return 0;
    int w = 0;
    for (int r = 0; r < count; r++)
    {
        IChar u = s[r];
        if (u < 32 && u != 9 && u != 13)
            continue;
        s[w++] = u == 0x2011 ? static_cast<IChar>('-') : u;
    }
    // Terminate inside the units given, so a text that shrank reads correctly.
    if (w < count)
        s[w] = 0;
    return w;
}

int cstrStripControls(char* s, int count)
{
    if (!s || count <= 0)
        return 0;
    int w = 0;
    for (int r = 0; r < count; r++)
    {
        // As a signed char, bytes from 0x80 up would be negative and would fall under the test
        // below.
        unsigned char c = static_cast<unsigned char>(s[r]);
        // Stricter than the 16-bit version: only the tab survives, carriage returns are removed.
        if (c < 32 && c != 9)
            continue;
        s[w++] = static_cast<char>(c);
    }
    if (w < count)
        s[w] = 0;
    return w;
}

// Depends on nothing but the units, and NULL hashes like the empty string, to 12345.
int32_t istrHash(const IChar* s)
{
    int32_t h = 12345;
    if (!s)
        return h;
    for (; *s; s++)
    {
        // Shifted as unsigned because a left shift may push bits out of the sign position. From
        // 12345, the unit 'a' gives 98760 | 6172 = 104924, and XOR with 97 yields 104893.
        uint32_t left = static_cast<uint32_t>(h) << 3;
        uint32_t right = static_cast<uint32_t>(h >> 1); // arithmetic shift keeps the sign
        h = static_cast<int32_t>(static_cast<uint32_t>(*s) ^ (left | right));
    }
    return h;
}

// Works in place: each escape yields at most one unit from at least two, so w stays at or behind
// r. An escape with the value 0 ends the string there.
void istrUnescape(IChar* s)
{
    if (!s)
        return;
    IChar* r = s;
    IChar* w = s;
    while (*r)
    {
        if (*r != '\\')
        {
            *w++ = *r++;
            continue;
        }
        IChar next = r[1];
        // Requires both further units to exist, so that stepping over four units cannot skip the
        // terminator. A digit with fewer than two units after it falls to the last branch and
        // stands for itself.
        if (next >= '0' && next <= '9' && r[2] && r[3])
        {
            // "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the letter 'A'. The mask below keeps the low
            // byte, so "\777" (511) becomes 255.
            int value = (r[1] - '0') * 64 + (r[2] - '0') * 8 + (r[3] - '0');
            r += 4;
            IChar u = static_cast<IChar>(value & 0xFF);
            *w++ = u;
            // The zero just stored already terminates the string.
            if (!u)
                return;
        }
        else if (next == 'x')
        {
            r += 2;
            unsigned value = 0;
            unsigned digit;
            // Takes up to four digits and stops at the first unit that is not one, the terminator
            // included. With no digit at all the value stays 0 and the string ends here.
            for (int i = 0; i < 4 && isEscapeHexDigit(*r, &digit); i++, r++)
                value = value * 16 + digit;
            *w++ = static_cast<IChar>(value);
            if (!value)
                return;
        }
        else if (next == 10 || next == 13)
        {
            // A backslash before a line break joins the lines: it disappears together with all the
            // 10s and 13s that follow directly.
            r++;
            while (*r == 10 || *r == 13)
                r++;
        }
        else if (!next)
        {
            // Steps over a final backslash to the terminator, which ends the loop.
            r++;
        }
        else
        {
            IChar u = next;
            if (next == 'n')
                u = 10;
            else if (next == 'r')
                u = 13;
            else if (next == 't')
                u = 9;
            *w++ = u;
            r += 2;
        }
    }
    *w = 0;
}

// Turns "%20" into a space, in place. Any other '%' is removed while the text after it stays:
// "a%20b%41" becomes "a b41".
void istrDecodePercent20(IChar* s)
{
    if (!s)
        return;
    IChar* r = s;
    IChar* w = s;
    while (*r)
    {
        if (*r != '%')
        {
            *w++ = *r++;
            continue;
        }
        // r[2] is read only after r[1] proved to be '2', so the look-ahead stops at the
        // terminator.
        if (r[1] == '2' && r[2] == '0')
        {
            *w++ = ' ';
            r += 3;
        }
        else
        {
            r++;
        }
    }
    *w = 0;
}

char* escapeHtmlSpaces(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = 0;
    size_t spaces = 0;
    for (; s[n]; n++)
    {
        if (s[n] == ' ')
            spaces++;
    }
    // Each space grows from one byte to three, hence two extra: "a b" needs 3 + 2 + 1 = 6 bytes.
    char* out = static_cast<char*>(olkmalloc(n + 2 * spaces + 1, "escapeHtmlSpaces"));
    if (!out)
        return nullptr;
    char* d = out;
    for (; *s; s++)
    {
        if (*s == ' ')
        {
            memcpy(d, "%20", 3);
            d += 3;
        }
        else
        {
            *d++ = *s;
        }
    }
    *d = 0;
    return out;
}

// ---- comparison ----

int istrcmp(const IChar* a, const IChar* b)
{
    // NULL and the empty string compare equal. The result is the difference of the first unequal
    // units, so its sign gives the order by unit value.
    a = orEmpty(a);
    b = orEmpty(b);
    while (*a && *a == *b)
    {
        a++;
        b++;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int istrncmp(const IChar* a, const IChar* b, size_t n)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (size_t i = 0; i < n; i++)
    {
        if (a[i] != b[i])
            return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        // Both strings end here, since the units were just found equal; going on would read past
        // the terminators.
        if (!a[i])
            break;
    }
    return 0;
}

int istrcasecmp(const IChar* a, const IChar* b)
{
    // SIZE_MAX serves as no limit: the comparison ends at a difference or at the common end.
    return istrncasecmp(a, b, SIZE_MAX);
}

int istrncasecmp(const IChar* a, const IChar* b, size_t n)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (size_t i = 0; i < n; i++)
    {
        // The result is the difference of the lower-case forms, so the order also ignores case.
        IChar x = icharToLower(a[i]);
        IChar y = icharToLower(b[i]);
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (!x)
            break;
    }
    return 0;
}

// The first unit must agree exactly, the rest without regard to case: "Ab" equals "AB" but not
// "ab".
int istrcasecmpAfterFirst(const IChar* a, const IChar* b)
{
    a = orEmpty(a);
    b = orEmpty(b);
    if (*a != *b)
        return static_cast<int>(*a) - static_cast<int>(*b);
    // Two empty strings end here; a + 1 and b + 1 would lie behind their terminators.
    if (!*a)
        return 0;
    return istrcasecmp(a + 1, b + 1);
}

int istrcmpc(const IChar* a, const char* b)
{
    a = orEmpty(a);
    b = orEmptyC(b);
    for (;; a++, b++)
    {
        int x = *a;
        // Each byte of b counts as the unit with the same number, 0 to 255. A signed char would
        // make bytes from 0x80 up negative and never equal.
        int y = static_cast<unsigned char>(*b);
        if (x != y || !x)
            return x - y;
    }
}

int istrcasecmpc(const IChar* a, const char* b)
{
    return istrncasecmpc(a, b, SIZE_MAX);
}

int istrncasecmpc(const IChar* a, const char* b, size_t n)
{
    a = orEmpty(a);
    b = orEmptyC(b);
    for (size_t i = 0; i < n; i++)
    {
        int x = icharToLower(a[i]);
        int y = latin1Lower(b[i]);
        if (x != y)
            return x - y;
        if (!x)
            break;
    }
    return 0;
}

// Returns 1 or 0, not a difference as the comparisons do. An empty or NULL prefix fits any text.
int cstrStartsWithNoCase(const char* s, const char* prefix)
{
    s = orEmptyC(s);
    prefix = orEmptyC(prefix);
    for (; *prefix; s++, prefix++)
    {
        if (!*s || latin1Lower(*s) != latin1Lower(*prefix))
            return 0;
    }
    return 1;
}

// Compares as if all digits had been taken out: "a12b" equals "ab3", and "123" equals the empty
// string.
int istrcmpIgnoreDigits(const IChar* a, const IChar* b)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (;;)
    {
        while (*a && icharIsDigit(*a))
            a++;
        while (*b && icharIsDigit(*b))
            b++;
        // Digits were skipped on both sides first, so the units compared are non-digits or
        // terminators.
        if (*a != *b || !*a)
            return static_cast<int>(*a) - static_cast<int>(*b);
        a++;
        b++;
    }
}

// Returns 0 when the text begins with "&amp;", as strcmp does for equality, and a nonzero
// difference otherwise. Text after the entity is not examined.
int istrIsAmpEntity(const IChar* s)
{
    s = orEmpty(s);
    const char* entity = "&amp;";
    for (int i = 0; i < 5; i++)
    {
        // A text that ends early differs at its terminator and returns, so nothing behind it is
        // read.
        int diff = static_cast<int>(s[i]) - static_cast<unsigned char>(entity[i]);
        if (diff)
            return diff;
    }
    return 0;
}

// ---- search ----

IChar* istrstr(const IChar* text, const IChar* find)
{
    // An empty search text finds nothing, unlike with strstr. The loops of the find and replace
    // functions rely on a plain match having a length.
    if (!text || !find || !*find)
        return nullptr;
    for (; *text; text++)
    {
        size_t i = 0;
        // find[i] is nonzero here, so the terminator of the text counts as a difference and stops
        // the scan.
        while (find[i] && text[i] == find[i])
            i++;
        if (!find[i])
            return const_cast<IChar*>(text);
    }
    return nullptr;
}

IChar* istrcasestr(const IChar* text, const IChar* find)
{
    if (!text || !find || !*text || !*find)
        return nullptr;
    IChar first = icharToLower(*find);
    for (; *text; text++)
    {
        // A quick test on the first unit, folded once outside the loop; the inner scan can then
        // begin at 1.
        if (icharToLower(*text) != first)
            continue;
        size_t i = 1;
        while (find[i] && icharToLower(text[i]) == icharToLower(find[i]))
            i++;
        if (!find[i])
            return const_cast<IChar*>(text);
    }
    return nullptr;
}

// The byte version: bytes are folded as Latin-1, without regard to multi-byte sequences.
char* cstrcasestr(const char* text, const char* find)
{
    if (!text || !find || !*text || !*find)
        return nullptr;
    for (; *text; text++)
    {
        size_t i = 0;
        while (find[i] && latin1Lower(text[i]) == latin1Lower(find[i]))
            i++;
        if (!find[i])
            return const_cast<char*>(text);
    }
    return nullptr;
}

// Returns the leftmost start at which the pattern matches and, if end is given, the position
// behind the match. Within that match wildcards take as little as they can, apart from a final
// '*'. On failure *end is not written.
IChar* istrWildcardMatch(const IChar* text, const IChar* pattern, IChar** end, int caseSensitive)
{
    if (!text || !pattern || !*pattern)
        return nullptr;
    bool hopeless = false;
    for (const IChar* start = text;; start++)
    {
        // Tried at the terminator too, so "*" matches an empty text with an empty match.
        const IChar* matchEnd = matchAt(start, pattern, caseSensitive, &hopeless);
        if (matchEnd)
        {
            if (end)
                *end = const_cast<IChar*>(matchEnd);
            return const_cast<IChar*>(start);
        }
        if (hopeless || !*start)
            return nullptr;
    }
}

// Handles one match. With a replacement the result is a new string the caller owns; without one it
// points into text and must not be freed. NULL means no match, a rejected match or no memory. For
// a rejected match *position is moved behind it so that the caller can resume there; for no match
// at all it is left alone.
IChar* istrFindReplace(const IChar* text, size_t start, const IChar* find, const IChar* replacement,
                       int caseSensitive, int wildcards, int wholeWord, size_t* position)
{
    if (!text || !find || !*find)
        return nullptr;
    const IChar* matchStart;
    const IChar* matchEnd;
    FindResult found =
        findOne(text, start, find, caseSensitive, wildcards, wholeWord, &matchStart, &matchEnd);
    if (found == kFindNone)
        return nullptr;
    if (found == kFindNotWholeWord)
    {
        if (position)
            *position = static_cast<size_t>(matchEnd - text);
        return nullptr;
    }
    if (!replacement)
    {
        // In this mode the value is not an offset: it is the number of units from the match to the
        // end of the text.
        if (position)
            *position = istrlen(matchStart);
        return const_cast<IChar*>(matchStart);
    }
    size_t after = 0;
    IChar* out = replaceRange(text, matchStart, matchEnd, replacement, &after);
    if (out && position)
        *position = after;
    return out;
}

// Replaces every match in one pass from left to right and returns a new string the caller owns, or
// NULL if nothing was replaced. Without a replacement it returns a pointer to the first accepted
// match inside text.
IChar* istrFindReplaceAll(const IChar* text, const IChar* find, const IChar* replacement,
                          int caseSensitive, int wildcards, int wholeWord)
{
    if (!text || !find || !*find)
        return nullptr;
    const IChar* current = text;
    IChar* result = nullptr; // the newest string made here; never the caller's text
    size_t position = 0;
    for (;;)
    {
        const IChar* matchStart;
        const IChar* matchEnd;
        FindResult found = findOne(current, position, find, caseSensitive, wildcards, wholeWord,
                                   &matchStart, &matchEnd);
        if (found == kFindNone)
            break;
        if (found == kFindNotWholeWord)
        {
            size_t next = static_cast<size_t>(matchEnd - current);
            if (next <= position)
                break; // an empty match at the end of the text: nothing further
            position = next;
            // Resumes behind the rejected match, not one unit further on.
            continue;
        }
        // result is still NULL at this point, as strings are made only when there is a
        // replacement; nothing has to be freed.
        if (!replacement)
            return const_cast<IChar*>(matchStart);
        size_t after = 0;
        IChar* fresh = replaceRange(current, matchStart, matchEnd, replacement, &after);
        if (!fresh)
        {
            // Without memory for the next step the replacements made so far are given up as well;
            // the caller's text is unchanged.
            free(result);
            return nullptr;
        }
        // Only now can the previous string go: current and both match pointers referred to it
        // while replaceRange was copying.
        free(result);
        result = fresh;
        current = fresh;
        // Continues behind the inserted text, so replacing "a" by "aa" does not find its own
        // output.
        position = after;
        // At the end of the text a '*' would match the empty rest and add the replacement again in
        // each round.
        if (!fresh[position])
            break;
    }
    return result;
}

// Takes the text between the first occurrence of key and the next '<', skipping the one unit after
// the key whatever it is. In "<id>42</id>" the key "id" gives "42". NULL when the key or the '<'
// is missing; otherwise a new string the caller owns.
IChar* getXMLKeyVal(const IChar* text, const IChar* key)
{
    const IChar* at = istrstr(text, key);
    if (!at)
        return nullptr;
    const IChar* keyEnd = at + istrlen(key);
    // With the key at the very end, keyEnd + 1 would lie behind the terminator.
    if (!*keyEnd)
        return nullptr;
    const IChar* value = keyEnd + 1;
    const IChar* close = value;
    while (*close && *close != '<')
        close++;
    if (!*close)
        return nullptr;
    size_t n = static_cast<size_t>(close - value);
    IChar* out = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "getXMLKeyVal"));
    if (!out)
        return nullptr;
    IChar* d = out;
    for (const IChar* p = value; p < close;)
    {
        // The entity must lie wholly before close. Only "&amp;" is decoded, and since that shrinks
        // the text, n + 1 units suffice.
        if (close - p >= 5 && istrncmp(p, u"&amp;", 5) == 0)
        {
            *d++ = '&';
            p += 5;
        }
        else
        {
            *d++ = *p++;
        }
    }
    *d = 0;
    return out;
}

// ---- conversions to and from 8-bit text ----

size_t istrcpyc(IChar* destination, const char* source)
{
    source = orEmptyC(source);
    return istrncpyc(destination, source, strlen(source));
}

// Reads the bytes as UTF-16 if they begin with a byte order mark, which is not copied, and
// otherwise as one unit per byte. The destination needs n + 1 units. Returns the units written
// without the terminator.
size_t istrncpyc(IChar* destination, const char* bytes, size_t n)
{
    if (!destination)
        return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (!b)
        n = 0;
    size_t w = 0;
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))
    {
        // FE FF puts the high byte first: FE FF 00 41 gives the single unit 0x0041, as does FF FE
        // 41 00.
        bool bigEndian = b[0] == 0xFE;
        // A last byte without a partner is left out.
        for (size_t i = 2; i + 1 < n; i += 2)
        {
            unsigned hi = bigEndian ? b[i] : b[i + 1];
            unsigned lo = bigEndian ? b[i + 1] : b[i];
            destination[w++] = static_cast<IChar>((hi << 8) | lo);
        }
    }
    else
    {
        for (size_t i = 0; i < n; i++)
            destination[w++] = b[i];
    }
    destination[w] = 0;
    return w;
}

IChar* istrdupc(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    IChar* out = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "istrdupc"));
    if (!out)
    {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "istrFromC");
        return nullptr;
    }
    // Text with a byte order mark takes fewer units than n, so the block is large enough in both
    // cases.
    istrncpyc(out, s, n);
    return out;
}

// Units below 256 become bytes and the others escapes in the thread's settings, with decimal
// numbers signed. Returns 0 or an error code, not a length.
int istrtoc(char* buffer, size_t size, const IChar* s)
{
    if (!buffer || size == 0)
    {
        OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "istrtoc");
        return OLK_E_BUFFER_TOO_SMALL;
    }
    s = orEmpty(s);
    const OLKLocal* local = localSettings();
    const size_t limit = size - 1; // the last byte is the terminator's
    size_t used = 0;
    for (; *s; s++)
    {
        IChar u = *s;
        if (u < 256)
        {
            // Lack of room for a plain byte cuts the text and still returns 0: "abc" in 3 bytes
            // becomes "ab".
            if (used >= limit)
                break;
            buffer[used++] = static_cast<char>(u);
            continue;
        }
        char escape[kEscapeRoom];
        size_t n = formatEscape(escape, local, u, true);
        // An escape is written whole or not at all. Here the lack of room is an error, and the
        // buffer keeps the terminated text before it.
        if (used + n > limit)
        {
            buffer[used] = 0;
            OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "istrtoc");
            return OLK_E_BUFFER_TOO_SMALL;
        }
        memcpy(buffer + used, escape, n);
        used += n;
    }
    buffer[used] = 0;
    return 0;
}

// Bytes istrtoc would write without the terminator. It must format escapes with the same arguments
// as that function, or istrtocAlloc would size its block wrongly.
size_t istrtocLength(const IChar* s)
{
    s = orEmpty(s);
    const OLKLocal* local = localSettings();
    size_t length = 0;
    for (; *s; s++)
    {
        if (*s < 256)
        {
            length++;
            continue;
        }
        char escape[kEscapeRoom];
        length += formatEscape(escape, local, *s, true);
    }
    return length;
}

char* istrtocAlloc(const IChar* s)
{
    if (!s)
        return nullptr;
    // One byte for the terminator and one to spare, so istrtoc neither cuts the text nor reports a
    // lack of room.
    size_t size = istrtocLength(s) + 2;
    char* out = static_cast<char*>(olkmalloc(size, "istrtocAlloc"));
    if (!out)
        return nullptr;
    if (istrtoc(out, size, s) != 0)
    {
        free(out);
        return nullptr;
    }
    return out;
}

// Copies the unicode fields of the records into a plain string. With a chain the memory belongs to
// the chain, otherwise to the caller.
IChar* istrdupcs(const CharString* cs, OLKChain* chain)
{
    if (!cs)
        return nullptr;
    int count = cs->count > 0 ? cs->count : 0;
    size_t size = (static_cast<size_t>(count) + 1) * sizeof(IChar);
    IChar* out = static_cast<IChar*>(chain ? olkChainAlloc(chain, size) : olkmalloc(size, "istrdupcs"));
    if (!out)
    {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "istrdupcs");
        return nullptr;
    }
    const CharRecord* records = cs->records();
    // A record without a character becomes a space; a zero would end the string early and shift
    // nothing into its place.
    for (int i = 0; i < count; i++)
        out[i] = records[i].unicode ? static_cast<IChar>(records[i].unicode) : static_cast<IChar>(' ');
    out[count] = 0;
    return out;
}

int istrSetEscapes(int flags, const char* prefix, const char* suffix)
{
    prefix = orEmptyC(prefix);
    suffix = orEmptyC(suffix);
    size_t prefixLength = strlen(prefix);
    size_t suffixLength = strlen(suffix);
    // Both lengths are checked before anything is stored, so a refused call leaves the thread's
    // old settings whole. 19 bytes is the longest text accepted.
    if (prefixLength >= 20 || suffixLength >= 20)
    {
        OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Escape start sequence too long");
        return OLK_E_BUFFER_TOO_SMALL;
    }
    OLKLocal* local = localSettings();
    local->flags = flags;
    memcpy(local->prefix, prefix, prefixLength + 1);
    local->prefixLength = static_cast<int>(prefixLength);
    memcpy(local->suffix, suffix, suffixLength + 1);
    local->suffixLength = static_cast<int>(suffixLength);
    return 0;
}

// Each pointer may be NULL if that value is not wanted. The buffers need 20 bytes: up to 19 of
// text and the terminator.
void istrGetEscapes(int* flags, char* prefix, char* suffix)
{
    const OLKLocal* local = localSettings();
    if (flags)
        *flags = local->flags;
    if (prefix)
    {
        size_t n = static_cast<size_t>(clampedLength(local->prefixLength));
        memcpy(prefix, local->prefix, n);
        prefix[n] = 0;
    }
    if (suffix)
    {
        size_t n = static_cast<size_t>(clampedLength(local->suffixLength));
        memcpy(suffix, local->suffix, n);
        suffix[n] = 0;
    }
}

// ---- UTF-8 and wide strings ----

char* istrtoUTF8(char* buffer, size_t size, const IChar* s)
{
    if (!buffer || !s || size == 0)
        return nullptr;
    size_t used = 0;
    size_t count = unitCount(s);
    for (size_t i = 0, units; i < count; i += units)
    {
        char32_t c = characterAt(s, i, count, &units);
        // Checks the whole character plus the terminator, so a cut falls between characters. A
        // buffer of 4 bytes holds one three-byte character. The cut is not reported.
        if (used + utf8Length(c) + 1 > size)
            break;
        used += istrPutUtf8(buffer + used, c);
    }
    buffer[used] = 0;
    return buffer;
}

char* istrtoUTF8Alloc(const IChar* s)
{
    return utf8Alloc(s);
}

char* wchartoUTF8Alloc(const char16_t* s)
{
    return utf8Alloc(s);
}

char* ctoUTF8Alloc(const char* latin1)
{
    if (!latin1)
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1);
    size_t size = 1;
    // Bytes from 0x80 up stand for the characters 0x80 to 0xFF, which take two bytes: E9 becomes
    // C3 A9.
    for (size_t i = 0; p[i]; i++)
        size += p[i] >= 0x80 ? 2 : 1;
    char* out = static_cast<char*>(olkmalloc(size, "istrtoUTF8Alloc"));
    if (!out)
        return nullptr;
    char* d = out;
    for (; *p; p++)
        d += istrPutUtf8(d, *p);
    *d = 0;
    return out;
}

// The buffer must have at least 99 bytes, as no size is passed; longer text is cut at 98 bytes or
// fewer. Returns the length in bytes, or -1 for a NULL argument.
int istrtoUTF8Short(const IChar* s, char* buffer)
{
    if (!istrtoUTF8(buffer, 99, s))
        return -1;
    return static_cast<int>(strlen(buffer));
}

// capacity counts units with the terminator, so at most capacity - 1 are decoded and longer text
// is cut. NULL as the source gives an empty string.
IChar* utf8toistr(IChar* destination, size_t capacity, const char* utf8)
{
    if (!destination || capacity == 0)
        return nullptr;
    size_t n = utf8 ? decodeUtf8(utf8, destination, capacity - 1) : 0;
    destination[n] = 0;
    return destination;
}

IChar* utf8toistrAlloc(const char* utf8)
{
    return utf8DecodeAlloc(utf8, "utf8toistrAlloc");
}

char16_t* utf8towcharAlloc(const char* utf8)
{
    return utf8DecodeAlloc(utf8, "utf8towcharAlloc");
}

// For strings whose units each hold one UTF-8 byte: the units C3 and A9 together become the single
// unit E9.
IChar* utf8inWideToistrAlloc(const char16_t* s)
{
    return utf8DecodeAlloc(s, "utf8inWideToistrAlloc");
}

// ---- output streams and encodings ----

int istrWrite(const IChar* s, FILE* file)
{
    if (!file)
    {
        recordWriteError(EBADF);
        return -1;
    }
    s = orEmpty(s);
    // The result counts bytes. With a converter a failed write gives 0, which is also the result
    // for an empty string.
    return static_cast<int>(writeEncoded(s, istrlen(s), file));
}

int istrWriteUnit(IChar unit, FILE* file)
{
    // Callers read 0 as a failure: a unit always takes at least one byte.
    if (!file)
    {
        recordWriteError(EBADF);
        return 0;
    }
    // The address of a single unit serves as a string of length 1; no terminator is needed because
    // the length is passed.
    long written = writeEncoded(&unit, 1, file);
    return written < 0 ? 0 : static_cast<int>(written);
}

// Gives the bytes istrWrite would output, in a block the caller owns. n counts units, so zeros
// inside the text are kept; *length is then the reliable size, without the added terminator. On
// failure it is 0.
char* istrEncodeAlloc(const IChar* s, size_t n, size_t* length)
{
    std::string bytes;
    encodeUnits(s ? s : u"", s ? n : 0, localSettings(), bytes);
    char* out = static_cast<char*>(olkmalloc(bytes.size() + 1, "istrEncodeAlloc"));
    if (out)
    {
        memcpy(out, bytes.data(), bytes.size());
        out[bytes.size()] = 0;
    }
    if (length)
        *length = out ? bytes.size() : 0;
    return out;
}

int istrSetEncoding(const char* name)
{
    OLKLocal* local = localSettings();
    // The old converter goes first, whatever follows, so after a failed call the thread has none.
    if (local->converter)
    {
        ucnv_close(local->converter);
        local->converter = nullptr;
    }
    // An empty or NULL name just switches the converter off; escape flags, prefix and suffix stay
    // as they were.
    if (!name || !*name)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status) || !converter)
    {
        if (converter)
            ucnv_close(converter);
        // Reached when ICU cannot open the name. UTF-8 output needs no converter, as encodeUnits
        // produces it from the flag alone, so this counts as success.
        if (strcmp(name, "UTF8") == 0)
        {
            local->flags = OLK_ESCAPE_UTF8;
            local->prefix[0] = 0;
            local->prefixLength = 0;
            local->suffix[0] = 0;
            local->suffixLength = 0;
            return 0;
        }
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Encoding converter '%s' ICU_ERRCODE %d", name, static_cast<int>(status));
        return OLK_E_NO_SUCH_OBJECT;
    }
    // The buffer outlives a change of encoding and is allocated once until istrEncodingClose frees
    // it.
    if (!local->conversionBuffer)
    {
        local->conversionBuffer =
            static_cast<IChar*>(olkcallocArray(kConversionUnits, sizeof(IChar), "ICU Conv buffer"));
        if (!local->conversionBuffer)
        {
            ucnv_close(converter);
            return OLK_E_OUT_OF_MEMORY;
        }
    }
    // Stored only once the buffer exists, so an allocation failure leaves no converter behind.
    local->converter = converter;
    olkGlobalAddCleanup(OLK_CLEANUP_THREAD, istrEncodingClose);
    return 0;
}

// Releases the calling thread's converter and buffer. Both pointers are cleared, so a second call
// does nothing and a later istrSetEncoding starts afresh.
void istrEncodingClose()
{
    OLKLocal* local = localSettings();
    if (local->converter)
        ucnv_close(local->converter);
    local->converter = nullptr;
    free(local->conversionBuffer);
    local->conversionBuffer = nullptr;
}

// Decodes bytes with the thread's converter. The result is the thread's own buffer: the caller
// must not free it, and the next call overwrites it. NULL without a converter, for empty input, on
// failure or when nothing was decoded.
IChar* istrDecodeBytes(const char* bytes, size_t count)
{
    OLKLocal* local = localSettings();
    if (!local->converter || !local->conversionBuffer || !bytes || count == 0)
        return nullptr;
    UConverter* converter = local->converter;
    // Drops any state left by an earlier call, so each call decodes its bytes on their own.
    ucnv_resetToUnicode(converter);
    UChar* target = local->conversionBuffer;
    // One unit stays free for the terminator; what does not fit is dropped.
    UChar* targetLimit = target + kConversionUnits - 1;
    const char* source = bytes;
    UErrorCode status = U_ZERO_ERROR;
    // ICU advances target behind the last unit written, which gives the length below. The true
    // argument marks the end of the input, so an incomplete last sequence is not held back for
    // another call.
    ucnv_toUnicode(converter, &target, targetLimit, &source, bytes + count, nullptr, true, &status);
    ucnv_resetToUnicode(converter);
    // A full buffer is accepted: the units that did fit are returned.
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        return nullptr;
    size_t n = static_cast<size_t>(target - local->conversionBuffer);
    if (n == 0)
        return nullptr;
    local->conversionBuffer[n] = 0;
    return local->conversionBuffer;
}

// ---- character strings ----

CharString* charStringCreate(int capacity, OLKChain* chain)
{
    return allocCharString(capacity, chain, "charStringCreate");
}

CharString* charStringFromIstr(const IChar* s, OLKChain* chain)
{
    if (!s)
        return nullptr;
    size_t n = istrlen(s);
    // Keeps the length within an int, the type of capacity and count, and the size of the records
    // within INT32_MAX bytes.
    if (n > static_cast<size_t>(INT32_MAX / sizeof(CharRecord)))
    {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "charStringFromIstr");
        return nullptr;
    }
    CharString* cs = allocCharString(static_cast<int>(n), chain, "charStringFromIstr");
    if (!cs)
        return nullptr;
    CharRecord* records = cs->records();
    for (size_t i = 0; i < n; i++)
    {
        // Both fields start with the same value, the unit itself. The other fields stay zero from
        // the allocation.
        records[i].unicode = s[i];
        records[i].code = s[i];
    }
    cs->count = static_cast<int>(n);
    return cs;
}

CharString* charStringDup(const CharString* cs, OLKChain* chain)
{
    if (!cs)
        return nullptr;
    int count = cs->count > 0 ? cs->count : 0;
    // Keeps the spare room of the original but never goes below count. Only the count records in
    // use are copied; those behind them are zero.
    int capacity = cs->capacity > count ? cs->capacity : count;
    CharString* copy = allocCharString(capacity, chain, "charStringDup");
    if (!copy)
        return nullptr;
    copy->count = count;
    memcpy(copy->records(), cs->records(), static_cast<size_t>(count) * sizeof(CharRecord));
    return copy;
}

// Allocates nothing: the destination must already have room for the records of the source, whose
// capacity it also takes over.
void charStringCopy(CharString* destination, const CharString* source)
{
    if (!destination || !source)
        return;
    int count = source->count > 0 ? source->count : 0;
    destination->count = source->count;
    destination->capacity = source->capacity;
    // memmove allows the two strings to overlap.
    memmove(destination->records(), source->records(), static_cast<size_t>(count) * sizeof(CharRecord));
}

void charStringCopyRecords(CharRecord* destination, const CharRecord* source, int n)
{
    if (!destination || !source || n <= 0)
        return;
    memmove(destination, source, static_cast<size_t>(n) * sizeof(CharRecord));
}

// ---- debug text ----

const char* istrDebugStr(const IChar* s)
{
    s = orEmpty(s);
    return debugString(istrlen(s), [s](size_t i) { return s[i]; });
}

// Takes a length, so zeros inside the text are shown as \000 and do not end it. NULL gives an
// empty text.
const char* istrDebugStrN(const IChar* units, size_t count)
{
    if (!units)
        count = 0;
    return debugString(count, [units](size_t i) { return units[i]; });
}

const char* charStringDebugStr(const CharString* cs)
{
    // A NULL string is shown as empty; the function passed is not called for a count of 0.
    if (!cs)
        return debugString(0, [](size_t) { return IChar(0); });
    const CharRecord* records = cs->records();
    size_t count = cs->count > 0 ? static_cast<size_t>(cs->count) : 0;
    return debugString(count, [records](size_t i) { return static_cast<IChar>(records[i].unicode); });
}
