// General utilities.
#include "global/text/utils.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "platform/program.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

// Collects the small helpers the rest of the program leans on: sorting, C string and UTF-16
// editing, path splitting, number and date formatting, random identifiers, wildcard matching and
// Base64. Many string helpers edit in place and accept NULL, while others return a new block the
// caller frees or a buffer that belongs to the calling thread and is reused by later calls. The
// char and IChar versions of path and extension splitting share one template each. The state kept
// between calls is per thread, apart from the C locale object and the fork counter that makes a
// child process reseed its random generator.
template <typename Compare> void shellSort(void* array, size_t count, size_t size, Compare compare)
{
    if (count < 2 || size == 0)
        return;
    // Elements of up to 128 bytes are held on the stack while they move; only larger ones need a
    // heap block.
    unsigned char stackTemp[128];
    unsigned char* temp = stackTemp;
    if (size > sizeof stackTemp) {
        temp = static_cast<unsigned char*>(olkmalloc(size, "shell_sort"));
        if (!temp)
            return;
    }
    auto* base = static_cast<unsigned char*>(array);
    size_t gap = count;
    while (gap > 1) {
        // Each pass shrinks the gap to about 5/11: 20 elements give gaps 9, 4 and 1. From 4 or
        // less it goes straight to 1, and that last pass is a plain insertion sort, which is what
        // leaves the array ordered.
        gap = gap > 4 ? (5 * gap - 1) / 11 : 1;
        for (size_t i = gap; i < count; ++i) {
            std::memcpy(temp, base + i * size, size);
            size_t j = i;
            // The strict comparison keeps equal elements from passing each other within one chain,
            // but passes with a larger gap can still swap them, so the sort is not stable.
            while (j >= gap && compare(base + (j - gap) * size, temp) > 0) {
                std::memcpy(base + j * size, base + (j - gap) * size, size);
                j -= gap;
            }
            if (j != i)
                std::memcpy(base + j * size, temp, size);
        }
    }
    if (temp != stackTemp)
        std::free(temp);
}

} // namespace

void shell_sort(void* array, size_t count, size_t elementSize, int (*compare)(const void*, const void*))
{
    shellSort(array, count, elementSize, compare);
}

void shell_sort_r(void* array, size_t count, size_t elementSize,
    int (*compare)(const void*, const void*, void*), void* userData)
{
    // The lambda carries userData into the shared template, so both entry points run the same
    // algorithm.
    shellSort(
        array, count, elementSize, [&](const void* a, const void* b) { return compare(a, b, userData); });
}

int compareFirstByteDescending(const void* a, const void* b)
{
    // Second minus first gives the descending order; the bytes are widened to int, so the
    // difference cannot overflow.
    return static_cast<int>(*static_cast<const unsigned char*>(b))
        - static_cast<int>(*static_cast<const unsigned char*>(a));
}

// ---- C strings ----

namespace {

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

size_t olkStrcpy(char* destination, const char* source)
{
    if (!destination || !source)
        return 0;
    size_t n = std::strlen(source);
    // The count includes the terminator, and memmove lets the two ranges overlap, as when a string
    // is shifted within its own buffer.
    std::memmove(destination, source, n + 1);
    return n;
}

// Unlike strncpy this terminates the result every time and does not pad with zeros, so the
// destination needs room for n + 1 bytes when the source is that long. Copying 3 bytes of "abcdef"
// writes "abc" and a zero and returns 3.
size_t olkStrncpy(char* destination, const char* source, size_t n)
{
    if (!destination || !source)
        return 0;
    size_t length = strnlen(source, n);
    std::memmove(destination, source, length);
    destination[length] = 0;
    return length;
}

char* olkStrdup(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(olkmalloc(n, "olkStrdup"));
    if (!copy) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for string dup");
        return nullptr;
    }
    std::memcpy(copy, s, n);
    return copy;
}

int olkStricmp(const char* a, const char* b)
{
    // NULL sorts before any string and equals only another NULL.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        // Going through unsigned char makes bytes from 128 up sort after ASCII, whatever the
        // signedness of char.
        int ca = static_cast<unsigned char>(olkAsciiLower(*a));
        int cb = static_cast<unsigned char>(olkAsciiLower(*b));
        if (ca != cb || !ca)
            return ca - cb;
    }
}

int olkStrnicmp(const char* a, const char* b, size_t n)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < n; ++i) {
        if (olkAsciiLower(a[i]) != olkAsciiLower(b[i]))
            return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        // Both strings end here, since the folded bytes were equal; going on would read past the
        // terminators.
        if (!a[i])
            return 0;
    }
    return 0;
}

char* olkStrcasestr(const char* text, const char* find)
{
    if (!text || !find)
        return nullptr;
    size_t n = std::strlen(find);
    // The comparison stops at the text's terminator, so trying a long search string near the end
    // of the text reads nothing beyond it.
    for (const char* p = text; *p; ++p)
        if (olkStrnicmp(p, find, n) == 0)
            return const_cast<char*>(p);
    // Reached with an empty search string only when the text is empty too; an empty string is
    // found at the start of any text.
    return n == 0 ? const_cast<char*>(text) : nullptr;
}

// The arguments come in the opposite order to olkStrcasestr. A missing or empty search string
// counts as found at 0, even when the text is NULL; -1 means not found.
int olkStrcasestrIndex(const char* find, const char* text)
{
    if (!find || !*find)
        return 0;
    const char* at = olkStrcasestr(text, find);
    return at ? static_cast<int>(at - text) : -1;
}

void olkStrLower(char* s)
{
    for (; s && *s; ++s)
        *s = olkAsciiLower(*s);
}

void olkStrUpper(char* s)
{
    for (; s && *s; ++s)
        *s = asciiUpper(*s);
}

void olkStrLowerCopy(char* destination, const char* source)
{
    if (!destination)
        return;
    if (!source) {
        destination[0] = 0;
        return;
    }
    // The terminator is copied by the same assignment that ends the loop. Reading never falls
    // behind writing, so both pointers may name the same buffer.
    while ((*destination++ = olkAsciiLower(*source++)))
        ;
}

void olkStrSpacesToUnderscores(char* s)
{
    for (; s && *s; ++s)
        if (*s == ' ')
            *s = '_';
}

void olkStrRemoveSpaces(char* s)
{
    if (!s)
        return;
    char* out = s;
    // The write position never overtakes the read position, so the string can be compacted within
    // its own buffer.
    for (; *s; ++s)
        if (*s != ' ')
            *out++ = *s;
    *out = 0;
}

char* olkStrFindSpace(const char* s)
{
    if (!s)
        return nullptr;
    // Without a space the result points at the terminator, not NULL, so the caller can take the
    // difference as the length of the first word.
    while (*s && *s != ' ')
        ++s;
    return const_cast<char*>(s);
}

int olkStrIsAscii(const char* s)
{
    if (!s)
        return 0;
    // The limit is 126, so the control character DEL (127) is refused as well as the bytes above
    // ASCII.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) > 126)
            return 0;
    return 1;
}

int olkStrCleanPrintable(char* bytes, int length)
{
    if (!bytes || length <= 0)
        return 0;
    int start = 0;
    // Leading spaces go along with the unprintable bytes, as the lower bound is 33 here; later
    // spaces are kept by the bound of 32 below. The bytes " \tA b\n" become "A b".
    while (start < length
        && (static_cast<unsigned char>(bytes[start]) < 33 || static_cast<unsigned char>(bytes[start]) > 126))
        ++start;
    int out = 0;
    for (int i = start; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 32 && c <= 126)
            bytes[out++] = static_cast<char>(c);
    }
    // The terminator is written only when at least one byte was dropped. If all length bytes stay,
    // the buffer may have no room for one, so callers have to use the returned count.
    if (out < length)
        bytes[out] = 0;
    return out;
}

int olkStrIsInteger(const char* s)
{
    if (!s)
        return 0;
    if (*s == '+' || *s == '-')
        ++s;
    // A sign alone, or an empty string, is no integer.
    if (!*s)
        return 0;
    for (; *s; ++s)
        if (!olkIsAsciiDigit(*s))
            return 0;
    return 1;
}

int olkStrIsFloat(const char* s)
{
    if (!s)
        return 0;
    if (*s == '+' || *s == '-')
        ++s;
    // Digits followed by 'E' and an integer.
    const char* p = s;
    while (olkIsAsciiDigit(*p))
        ++p;
    // Only a capital E directly after whole digits is taken: "12E-3" passes, while "1.5E3" and
    // "12e3" fall through to the loop below and fail on the letter.
    if (p > s && *p == 'E')
        return olkStrIsInteger(p + 1);
    // Digits with exactly one '.'.
    int dots = 0;
    int digits = 0;
    for (p = s; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (olkIsAsciiDigit(*p))
            ++digits;
        else
            return 0;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass, whereas "." and a
    // plain "5" do not.
    return dots == 1 && digits > 0 ? 1 : 0;
}

int olkStrIsNumber(const char* s)
{
    return olkStrIsFloat(s) || olkStrIsInteger(s) ? 1 : 0;
}

int olkHexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int olkIsHexDigit(IChar u)
{
    // The range test comes first so that only ASCII units reach the digit lookup.
    return u < 128 && olkHexDigitValue(u) >= 0 ? 1 : 0;
}

// Reads up to the first character that is no hex digit, so "1Fz" gives 31 and "0x1F" gives 0, as
// the x ends it. NULL and a text without leading digits also give 0.
unsigned long olkHexValue(const char* s)
{
    unsigned long value = 0;
    for (int d; s && (d = olkHexDigitValue(static_cast<unsigned char>(*s))) >= 0; ++s)
        value = value * 16 + static_cast<unsigned long>(d);
    return value;
}

// The buffer carries no size: a 64-bit number needs up to 20 digits, 6 commas and the terminator,
// 27 bytes.
char* olkFormatThousands(char* buffer, unsigned long n)
{
    if (!buffer)
        return nullptr;
    char digits[32];
    int length = std::snprintf(digits, sizeof digits, "%lu", n);
    char* out = buffer;
    for (int i = 0; i < length; ++i) {
        // A comma goes wherever a multiple of three digits remains. For 1234567 that is before
        // index 1 (6 left) and index 4 (3 left), giving "1,234,567".
        if (i > 0 && (length - i) % 3 == 0)
            *out++ = ',';
        *out++ = digits[i];
    }
    *out = 0;
    return buffer;
}

int olkLooksLikeURL(const char* text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (n < 10 || n >= 512)
        return 0;
    std::string lower(text);
    for (char& c : lower)
        c = olkAsciiLower(c);
    // A cheap early exit; the position of "www" is checked after the scheme has been skipped.
    if (lower.find("www") == std::string::npos)
        return 0;
    size_t start = 0;
    if (lower.compare(0, 7, "http://") == 0)
        start = 7;
    else if (lower.compare(0, 8, "https://") == 0)
        start = 8;
    if (lower.compare(start, 3, "www") != 0)
        return 0;
    int dots = 0;
    for (size_t i = start + 3; i < n; ++i) {
        char c = lower[i];
        if (c == '.')
            ++dots;
        else if (!olkIsAsciiAlnum(c) && c != '-' && c != '_' && c != '/')
            return 0;
    }
    return dots >= 2 ? 1 : 0;
}

// ---- UTF-8 texts edited in place ----

namespace {

// Decodes, lets the edit change the units, encodes back over the text. The
// result is written only as far as the text's own size, so it can never grow.
template <typename Edit> void editUtf8(char* s, Edit edit)
{
    if (!s)
        return;
    IChar* units = utf8toistrAlloc(s);
    if (!units)
        return;
    edit(units);
    // Measured before encoding, because the text is still the original here and its length is the
    // room the result may use.
    size_t size = std::strlen(s) + 1;
    istrtoUTF8(s, size, units);
    std::free(units);
}

} // namespace

void utf8RemoveSpaces(char* s)
{
    editUtf8(s, [](IChar* u) {
        IChar* out = u;
        for (IChar* p = u; *p; ++p)
            if (*p != ' ')
                *out++ = *p;
        *out = 0;
    });
}

void utf8KeepAlnum(char* s)
{
    editUtf8(s, [](IChar* u) {
        IChar* out = u;
        for (IChar* p = u; *p; ++p)
            if (icharIsAlnum(*p))
                *out++ = *p;
        *out = 0;
    });
}

void utf8SkipToAlnum(char* s)
{
    editUtf8(s, [](IChar* u) {
        IChar* p = u;
        while (*p && !icharIsAlnum(*p))
            ++p;
        // The moved count includes the terminator, and the ranges overlap whenever the skipped
        // part is shorter than the rest, hence memmove.
        if (p != u)
            std::memmove(u, p, (istrlen(p) + 1) * sizeof(IChar));
    });
}

// Removes control units from the end only; those at the start or in the middle stay. The input is
// left alone, and the result is a new block or NULL.
char* utf8TrimControls(const char* s)
{
    if (!s)
        return nullptr;
    IChar* units = utf8toistrAlloc(s);
    if (!units)
        return nullptr;
    size_t n = istrlen(units);
    while (n > 0 && units[n - 1] < 32)
        units[--n] = 0;
    char* result = istrtoUTF8Alloc(units);
    std::free(units);
    return result;
}

// ---- istr routines ----

void istrRemoveSpaces(IChar* s)
{
    if (!s)
        return;
    IChar* out = s;
    for (; *s; ++s)
        if (!icharIsSpace(*s))
            *out++ = *s;
    *out = 0;
}

// Steps over the current word, the white space after it and then at most one opening parenthesis.
// At the end of the text it returns the terminator.
IChar* istrSkipWord(const IChar* s)
{
    if (!s)
        return nullptr;
    while (*s && !icharIsSpace(*s))
        ++s;
    while (*s && icharIsSpace(*s))
        ++s;
    if (*s == '(')
        ++s;
    return const_cast<IChar*>(s);
}

void istrNormaliseCR(IChar* s)
{
    if (!s)
        return;
    IChar* out = s;
    for (; *s; ++s) {
        // The pair CR LF becomes one CR, and the extra step skips the LF so it is not converted a
        // second time. "a\r\nb\nc" ends as "a\rb\rc". Looking at s[1] is within bounds because *s
        // is not the terminator.
        if (*s == '\r' && s[1] == '\n') {
            *out++ = '\r';
            ++s;
        } else {
            *out++ = *s == '\n' ? u'\r' : *s;
        }
    }
    *out = 0;
}

namespace {

template <typename Char> bool isSeparator(Char c)
{
    return c == '/' || c == '\\';
}

template <typename Char> size_t textLength(const Char* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

template <typename Char> void copyUnits(Char* destination, const Char* source, size_t n)
{
    if (!destination)
        return;
    std::memmove(destination, source, n * sizeof(Char));
    destination[n] = 0;
}

// Splits at the last separator, but one at index 0 does not count: "/a/b" gives "/a" and "b",
// while "/file" gives an empty folder and the name "/file". A trailing separator gives an empty
// name. Either output may be NULL. The name must not share the path's buffer when the folder is
// wanted, since it is written first.
template <typename Char> void pathSplit(Char* folder, Char* name, const Char* path)
{
    if (!path) {
        if (folder)
            folder[0] = 0;
        if (name)
            name[0] = 0;
        return;
    }
    size_t n = textLength(path);
    size_t at = 0;
    for (size_t i = 1; i < n; ++i)
        if (isSeparator(path[i]))
            at = i;
    if (at == 0) {
        // Copy the name first: the folder may share the path's buffer.
        copyUnits(name, path, n);
        // If both outputs are the same buffer, clearing the folder would wipe out the name just
        // copied.
        if (folder && folder != reinterpret_cast<Char*>(name))
            folder[0] = 0;
        return;
    }
    copyUnits(name, path + at + 1, n - at - 1);
    copyUnits(folder, path, at);
}

// Splits at the last dot, which is dropped: "a.tar.gz" gives "a.tar" and "gz". A dot at index 0
// does not count, so ".profile" is all base. Separators are not looked at, so a full path has to
// lose its folder first, as olkPathStem arranges.
template <typename Char> void splitExtension(Char* base, Char* extension, const Char* name)
{
    if (!name) {
        if (base)
            base[0] = 0;
        if (extension)
            extension[0] = 0;
        return;
    }
    size_t n = textLength(name);
    size_t at = 0;
    for (size_t i = 1; i < n; ++i)
        if (name[i] == '.')
            at = i;
    if (at == 0) {
        copyUnits(base, name, n);
        if (extension)
            extension[0] = 0;
        return;
    }
    // The extension is written first, so it must not share the name's buffer when the base is
    // wanted; the base may.
    copyUnits(extension, name + at + 1, n - at - 1);
    copyUnits(base, name, at);
}

} // namespace

void istrPathSplit(IChar* folder, IChar* name, const IChar* path)
{
    pathSplit(folder, name, path);
}

void istrSplitExtension(IChar* base, IChar* extension, const IChar* name)
{
    splitExtension(base, extension, name);
}

// ---- paths ----

void olkPathSplit(char* folder, char* name, const char* path)
{
    pathSplit(folder, name, path);
}

// Returns a pointer into the path itself, or NULL when there is no separator at all; a bare "file"
// is not returned as its own name. A separator at index 0 counts here, unlike in olkPathSplit.
const char* olkPathFileName(const char* path)
{
    if (!path)
        return nullptr;
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            last = p;
    return last ? last + 1 : nullptr;
}

// Shortens the last path component to at most 255 bytes by taking characters out of its middle,
// which keeps its beginning and its extension in place. Shorter names leave the path untouched.
void olkPathLimitName(char* path)
{
    const size_t kNameMax = 255;
    if (!path)
        return;
    std::string text(path);
    std::vector<char> folder(text.size() + 1), nameBuffer(text.size() + 1);
    olkPathSplit(folder.data(), nameBuffer.data(), text.c_str());
    std::string name = nameBuffer.data();
    if (name.size() <= kNameMax)
        return;
    while (name.size() > kNameMax) {
        // Remove the whole UTF-8 character at the middle.
        size_t at = name.size() / 2 - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Walking back to the lead byte and
        // then forward over the continuation bytes makes the erased range one whole character, so
        // no broken sequence is left.
        while (at > 0 && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80)
            --at;
        size_t end = at + 1;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            ++end;
        name.erase(at, end - at);
    }
    std::string result = folder[0] ? std::string(folder.data()) : std::string();
    if (!result.empty() && !isSeparator(result.back()))
        result += '/';
    result += name;
    // Fits in the caller's buffer: at least one byte was erased from the name, and the slash put
    // back replaces the separator that the split took out.
    std::memcpy(path, result.c_str(), result.size() + 1);
}

void olkSplitExtension(char* base, char* extension, const char* name)
{
    splitExtension(base, extension, name);
}

void olkPathStem(char* destination, const char* path)
{
    if (!destination)
        return;
    if (!path) {
        destination[0] = 0;
        return;
    }
    std::vector<char> name(std::strlen(path) + 1);
    // The folder is dropped before the extension is looked for; otherwise a dot in a folder name,
    // as in "v1.2/readme", would be taken for the start of an extension.
    olkPathSplit(nullptr, name.data(), path);
    olkSplitExtension(destination, nullptr, name.data());
}

const char* olkStripSubsetTag(const char* fontName)
{
    if (!fontName)
        return nullptr;
    // Only the plus sign at index 6 is tested, not the six characters before it: "ABCDEF+Name"
    // gives "Name". Names whose remainder is exactly "+FPEF" are kept whole. The result points
    // into the argument.
    if (std::strlen(fontName) > 6 && fontName[6] == '+' && std::strcmp(fontName + 6, "+FPEF") != 0)
        return fontName + 7;
    return fontName;
}

const char* olkFontNamePrettify(const char* fontName)
{
    // The thread's own result buffer: threads at work at once keep theirs.
    static thread_local char out[256];
    const size_t size = sizeof out;
    size_t used = 0;
    // Stops at a comma, so a style suffix is left out: "TimesNewRoman,Bold" becomes "Times New
    // Roman". The test on used keeps one byte for the terminator.
    for (size_t i = 0; fontName && fontName[i] && fontName[i] != ',' && used + 1 < size; ++i) {
        char c = fontName[i];
        if (i > 0 && c >= 'A' && c <= 'Z') {
            char before = fontName[i - 1];
            bool afterCapital = before >= 'A' && before <= 'Z';
            // Only the first capital of a run gets a space, so "ArialMT" becomes "Arial MT". After
            // a hyphen or a space none is needed.
            if (!afterCapital && before != '-' && before != ' ') {
                // The space and the letter after it must both fit, or the result would end in a
                // space.
                if (used + 2 >= size)
                    break;
                out[used++] = ' ';
            }
        }
        out[used++] = c;
    }
    out[used] = 0;
    return out;
}

// ---- numbers ----

namespace {

const size_t kRingSize = 100;
// Room for any double in fixed notation with the precisions used.
const size_t kRingSlot = 400;

locale_t cLocale()
{
    // Created once on first use, under the language's guarantee for static locals, and kept for
    // the life of the process.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

// Returns a slot of a ring of 100 per thread, so a result stays valid until the same thread has
// made 100 more calls; several can be used in one expression. Longer-lived texts have to be
// copied.
const char* olkFormatFloat(const char* format, double x)
{
    static thread_local char ring[kRingSize][kRingSlot];
    static thread_local size_t next = 0;
    char* slot = ring[next];
    next = (next + 1) % kRingSize;
    locale_t c = cLocale();
    // The point must be '.' whatever locale the user runs. uselocale changes the calling thread
    // only, and the previous locale is put back right after formatting.
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(slot, kRingSlot, format ? format : "%.3f", x);
#pragma GCC diagnostic pop
    if (c)
        uselocale(previous);
    // Trailing zeros go only from a plain decimal: "1.500" becomes "1.5" and "2.000" becomes "2".
    // Texts with an exponent are left alone, as "1.5e+10" would otherwise lose the last zero of
    // its exponent.
    if (std::strchr(slot, '.') && !std::strpbrk(slot, "eEnN")) {
        size_t n = std::strlen(slot);
        while (n > 0 && slot[n - 1] == '0')
            slot[--n] = 0;
        if (n > 0 && slot[n - 1] == '.')
            slot[--n] = 0;
        // A small negative number such as -0.0001 under "%.3f" arrives as "-0" after trimming and
        // is given out without its sign.
        if (std::strcmp(slot, "0") == 0 || std::strcmp(slot, "-0") == 0 || n == 0)
            return "0";
    }
    olkKeepRealForm(slot, std::strlen(slot), kRingSlot);
    return slot;
}

// Appends ".0" to a whole number whose magnitude exceeds 2147483647, so that it still reads as a
// real and not as an integer too large for 32 bits. 3000000000 becomes "3000000000.0". Returns the
// new length. Texts with other characters, or without room for three more bytes, stay as they are.
size_t olkKeepRealForm(char* text, size_t length, size_t size)
{
    if (!text || length == 0)
        return length;
    size_t digits = 0, start = text[0] == '-' || text[0] == '+' ? 1 : 0;
    for (size_t i = start; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return length; // a point, an exponent or no number at all
        digits++;
    }
    // Leading zeros aside, ten digits reach 2^31 and more than ten always do.
    while (start < length - 1 && text[start] == '0') {
        start++;
        digits--;
    }
    // With equal digit counts, comparing the characters orders the numbers as their values do. The
    // comparison reads to the terminator, so text has to end at length. The sign is not
    // considered, so -2147483648 also gets the suffix.
    if (digits < 10 || (digits == 10 && std::strcmp(text + start, "2147483647") <= 0))
        return length;
    if (length + 3 > size)
        return length;
    std::memcpy(text + length, ".0", 3);
    return length + 2;
}

const char* olkFloatToStr(double x)
{
    const char* format = olkGlobalGetNumberFormat();
    return olkFormatFloat(format && *format ? format : "%.3f", x);
}

const char* olkFloatToStrPrecise(double x)
{
    const char* text = olkFloatToStr(x);
    // A nonzero number the usual format rounds away gets a second try with six decimals: with
    // "%.3f", 0.0004 first gives "0" and then "0.0004". Below half a millionth the result is still
    // "0".
    if (x != 0 && std::strcmp(text, "0") == 0)
        return olkFormatFloat("%f", x);
    return text;
}

float olkHypot(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// Writes from the end of a 32-byte buffer towards its front and returns the start of the numeral,
// which is usually not the start of the buffer. Zero gives an empty string; values outside 0 to
// 3999999 give NULL.
char* olkRomanNumeral(int n, char* buffer)
{
    static const char kLetters[] = "ivxlcdmVXLCDM_";
    const size_t kSize = 32;
    if (!buffer || n < 0 || n > 3999999)
        return nullptr;
    size_t pos = kSize - 1;
    buffer[pos] = 0;
    // Each decimal digit uses its unit letter, its five letter and the next unit. 1994 yields
    // "iv", "xc", "cm" and "m" from the right, so "mcmxciv". Capitals stand for thousands: 4000 is
    // "mV".
    for (int k = 0; n > 0; ++k, n /= 10) {
        int digit = n % 10;
        char unit = kLetters[2 * k];
        char five = kLetters[2 * k + 1];
        // At the millions digit there is no next letter, but the limit on n keeps that digit at 3
        // or less, so neither this mark nor the '_' above gets used.
        char next = 2 * k + 2 < static_cast<int>(sizeof kLetters - 1) ? kLetters[2 * k + 2] : '?';
        char piece[5];
        size_t length = 0;
        if (digit == 9) {
            piece[length++] = unit;
            piece[length++] = next;
        } else if (digit == 4) {
            piece[length++] = unit;
            piece[length++] = five;
        } else {
            if (digit >= 5)
                piece[length++] = five;
            for (int i = 0; i < digit % 5; ++i)
                piece[length++] = unit;
        }
        if (length > pos)
            return nullptr;
        pos -= length;
        std::memcpy(buffer + pos, piece, length);
    }
    return buffer + pos;
}

uint32_t readBE32(const unsigned char* bytes)
{
    // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
    // and a value from 128 up shifted by 24 would not fit in it.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void olkFillWhite32(void* buffer, size_t n)
{
    if (!buffer)
        return;
    const uint32_t white = 0x00FFFFFF;
    auto* out = static_cast<unsigned char*>(buffer);
    // The byte count is rounded up to whole 32-bit words: n = 5 writes 8 bytes, so the buffer must
    // have room for them. Copying with memcpy sets no demand on its alignment.
    for (size_t words = (n + 3) / 4; words > 0; --words, out += 4)
        std::memcpy(out, &white, 4);
}

// ---- dates, identifiers, version, lists ----

const char* olkPDFDateNow()
{
    // The thread's own result buffer: two threads saving at once keep theirs.
    static thread_local char out[100];
    time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || !std::strftime(out, 100, "D:%Y%m%d%H%M%S", &local))
        out[0] = 0;
    return out;
}

// Formats the 14 digits of a PDF date through strftime; whatever follows them, such as a time
// zone, is ignored. The destination needs 200 bytes in every case, because the fallbacks copy up
// to 199 characters of the input.
void olkPDFDateFormat(char* destination, const char* format, const char* pdfDate)
{
    const size_t kLimit = 200;
    if (!destination || !format || !pdfDate)
        return;
    std::string date(pdfDate, strnlen(pdfDate, kLimit - 1));
    std::string text = date.compare(0, 2, "D:") == 0 ? date.substr(2) : date;
    bool digits = text.size() >= 14;
    for (size_t i = 0; digits && i < 14; ++i)
        digits = olkIsAsciiDigit(text[i]);
    // A date without 14 leading digits is handed on as text, without its "D:".
    if (!digits) {
        std::memcpy(destination, text.c_str(), text.size() + 1);
        return;
    }
    auto field = [&](size_t at, size_t width) {
        int value = 0;
        for (size_t i = at; i < at + width; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    int year = field(0, 4), month = field(4, 2), day = field(6, 2);
    int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
    // mktime carries fields over rather than refusing them ("D:00000000000000"
    // would become the 30th of November of the year -1): a time that is on no
    // calendar is refused here, and kept as stored like one mktime refuses.
    static const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February is listed with 29 days, and the leap rule then refuses the 29th in other years:
    // 2000 has one, 1900 does not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    bool real = month >= 1 && month <= 12 && day >= 1 && day <= kMonthDays[month - 1]
        && (month != 2 || day <= 28 || leap) && hour <= 23 && minute <= 59 && second <= 59;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applied on that day.
    t.tm_isdst = -1;
    errno = 0;
    // Since -1 is also the proper result for the second before the epoch, errno, cleared just
    // before, tells a failure apart from that time. A successful call also fills in the weekday
    // that the format may ask for.
    if (!real || (std::mktime(&t) == static_cast<time_t>(-1) && errno != 0)) {
        std::memcpy(destination, date.c_str(), date.size() + 1);
        return;
    }
    if (std::strftime(destination, kLimit, format, &t) == 0)
        destination[0] = 0;
}

void olkSystemRandom(void* buffer, size_t n)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    while (got < n) {
        // The call may deliver fewer bytes than asked for, so the loop goes on from where the last
        // one stopped.
        ssize_t r = getrandom(bytes + got, n - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A kernel without getrandom: the same source through its device.
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        ssize_t k = fd >= 0 ? read(fd, bytes + got, n - got) : -1;
        if (fd >= 0)
            close(fd);
        // Without random bytes the process ends, because callers get no return value that could
        // tell them the buffer was not filled.
        if (k <= 0) {
            std::fprintf(stderr, "quarn: no system random source\n");
            std::abort();
        }
        got += static_cast<size_t>(k);
    }
}

namespace {

// Identifiers need to differ, not to be secret: each thread draws them from a
// xoshiro256** generator seeded once from the system's source. A forked child
// seeds its own, so parent and child never draw the same sequence.
std::atomic<unsigned> g_forkEpoch {0};

// One thread's generator: s holds the 256 bits of state, and epoch is the fork count at which they
// were seeded. A different current count means that the state was inherited through a fork.
struct RandomState {
    uint64_t s[4];
    unsigned epoch;
    bool seeded;
};

// Zero-initialised for each thread, so seeded starts false and the first draw fetches a seed.
thread_local RandomState t_random {};

void countFork()
{
    g_forkEpoch.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

uint64_t nextRandom()
{
    static std::once_flag forkHandler;
    // Registered once per process and only as the child handler, so a fork raises the count in the
    // child while the parent keeps its sequence.
    std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, countFork); });
    RandomState& r = t_random;
    unsigned epoch = g_forkEpoch.load(std::memory_order_relaxed);
    if (!r.seeded || r.epoch != epoch) {
        // An all-zero state would produce nothing but zeros for ever, so such a seed is drawn
        // again.
        do
            olkSystemRandom(r.s, sizeof r.s);
        while ((r.s[0] | r.s[1] | r.s[2] | r.s[3]) == 0);
        r.epoch = epoch;
        r.seeded = true;
    }
    uint64_t* s = r.s;
    // The result and t are taken from s[1] before the state is mixed. The order of the updates
    // below is part of the generator, since each line uses words already changed by the ones
    // before it.
    uint64_t result = rotl(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

} // namespace

uint32_t olkRandom32()
{
    return static_cast<uint32_t>(nextRandom() >> 32);
}

namespace {
const char kRandomAlphabet[] = "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ";
} // namespace

// The length counts the terminator: 8 gives seven letters and a zero, and 1 gives an empty string.
void olkRandomLetters(char* buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    const uint32_t letters = sizeof kRandomAlphabet - 1;
    for (int i = 0; i < length - 1; ++i)
        buffer[i] = kRandomAlphabet[olkRandom32() % letters];
    buffer[length - 1] = 0;
}

int olkIsRandomLetters(const char* text)
{
    if (!text)
        return 0;
    // The loop ends at the terminator before strchr could find the alphabet's own one. An empty
    // text passes.
    for (; *text; ++text)
        if (!std::strchr(kRandomAlphabet, *text))
            return 0;
    return 1;
}

char* olkVersionText(char* buffer)
{
    if (!buffer)
        return nullptr;
    int major = 0, minor = 0, third = 0;
    getProgramVersion(&major, &minor, &third);
    // The caller's buffer has to hold 32 bytes; no size is passed in.
    std::snprintf(buffer, 32, "%d.%d.%d", major, minor, third);
    return buffer;
}

// Builds a NULL-terminated array of pointers into a block of consecutive zero-terminated strings.
// The strings are not copied, so the block must outlive the array, and only the array itself is a
// new block. Without a single complete string the result is NULL and the count 0.
char** makeStringArray(const char* block, size_t size, int* count)
{
    if (count)
        *count = 0;
    if (!block || size == 0)
        return nullptr;
    // Only strings terminated inside the block count.
    size_t n = 0;
    // The five bytes "a", 0, "b", 0, "c" count as two strings, since the last has no terminator.
    // Empty strings count as well.
    for (size_t at = 0; at < size;) {
        const void* zero = std::memchr(block + at, 0, size - at);
        if (!zero)
            break;
        ++n;
        at = static_cast<size_t>(static_cast<const char*>(zero) - block) + 1;
    }
    if (n == 0)
        return nullptr;
    auto** array = static_cast<char**>(olkcallocArray(n + 1, sizeof(char*), "makeStringArray"));
    if (!array)
        return nullptr;
    size_t at = 0;
    // Going only as far as n keeps strlen inside the block, as these are the strings whose
    // terminators were found above.
    for (size_t i = 0; i < n; ++i) {
        array[i] = const_cast<char*>(block + at);
        at += std::strlen(block + at) + 1;
    }
    array[n] = nullptr;
    if (count)
        *count = static_cast<int>(n);
    return array;
}

// ---- patterns ----

int istrMatchPatternWhole(const IChar* text, const IChar* pattern, int ignoreCase)
{
    if (!text || !pattern)
        return 0;
    // The pattern as tokens: a literal unit, any one unit, or any run.
    enum Kind { Literal, Any, Run };
    struct Token {
        Kind kind;
        IChar unit;
    };
    std::vector<Token> tokens;
    for (const IChar* p = pattern; *p; ++p) {
        // A backslash makes the next unit literal, so "\*" matches a star. At the very end of the
        // pattern it stands for itself.
        if (*p == '\\' && p[1])
            tokens.push_back({Literal, *++p});
        else if (*p == '^')
            tokens.push_back({Literal, u'\n'});
        else if (*p == '$')
            tokens.push_back({Literal, u'\r'});
        else if (*p == '?')
            tokens.push_back({Any, 0});
        else if (*p == '*')
            tokens.push_back({Run, 0});
        else
            tokens.push_back({Literal, *p});
    }
    const size_t m = tokens.size();
    auto same
        = [&](IChar a, IChar b) { return a == b || (ignoreCase && icharToLower(a) == icharToLower(b)); };
    // The set of pattern positions reached after each text unit; a run also
    // stands for nothing, so it reaches the position after it at once.
    std::vector<char> states(m + 1, 0), nextStates(m + 1, 0);
    auto close = [&](std::vector<char>& set) {
        // Ascending order lets one pass carry a position across several runs in a row, as in
        // "a**b".
        for (size_t i = 0; i < m; ++i)
            if (set[i] && tokens[i].kind == Run)
                set[i + 1] = 1;
    };
    states[0] = 1;
    close(states);
    // All possible positions advance together, so there is no backtracking and the work is at most
    // text length times pattern length. For "a*b" and "axb" the set goes from {0} to {1, 2}, stays
    // {1, 2} on x, and reaches 3, the end, on b.
    for (const IChar* t = text; *t; ++t) {
        std::fill(nextStates.begin(), nextStates.end(), 0);
        bool lineBreak = *t == '\n' || *t == '\r';
        bool any = false;
        for (size_t i = 0; i <= m; ++i) {
            if (!states[i])
                continue;
            if (i == m) {
                // Past the pattern only line breaks may follow.
                if (lineBreak)
                    nextStates[m] = any = 1;
                continue;
            }
            const Token& tok = tokens[i];
            if (tok.kind == Run) {
                // A run takes the unit and stays where it is; leaving the run is the job of close.
                nextStates[i] = any = 1;
            } else if (tok.kind == Any || same(*t, tok.unit)) {
                nextStates[i + 1] = any = 1;
            } else if (lineBreak) {
                // A line break that does not match is skipped.
                nextStates[i] = any = 1;
            }
        }
        // With no position left, no later unit could bring a match, so the search ends early.
        if (!any)
            return 0;
        close(nextStates);
        states.swap(nextStates);
    }
    // The whole text has to be used up with the end of the pattern among the positions reached; a
    // match of just a part is not enough.
    return states[m] ? 1 : 0;
}

int cstrMatchPattern(const char* text, const char* pattern, int ignoreCase)
{
    if (!text || !pattern)
        return 0;
    IChar t[256];
    IChar p[256];
    utf8toistr(t, 256, text);
    utf8toistr(p, 256, pattern);
    return istrMatchPatternWhole(t, p, ignoreCase);
}

// ---- Base64 ----

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

int base64_encode(const unsigned char* bytes, size_t count, char** text)
{
    if (!text)
        return 0;
    *text = nullptr;
    // Four characters for every three bytes begun, plus the terminator: 4 bytes need 2 * 4 + 1 =
    // 9.
    size_t size = (count + 2) / 3 * 4 + 1;
    auto* out = static_cast<char*>(olkmalloc(size, "base64_encode"));
    if (!out)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "unable to decode string");
    size_t o = 0;
    for (size_t i = 0; i < count; i += 3) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < count)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < count)
            group |= bytes[i + 2];
        // Three bytes form 24 bits, cut into four groups of six. For "Ma" the values are 19, 22
        // and 4, which gives "TWE" and one '=' for the missing byte.
        out[o++] = kBase64[(group >> 18) & 63];
        out[o++] = kBase64[(group >> 12) & 63];
        out[o++] = i + 1 < count ? kBase64[(group >> 6) & 63] : '=';
        out[o++] = i + 2 < count ? kBase64[group & 63] : '=';
    }
    out[o] = 0;
    *text = out;
    return 0;
}

// Decodes into a new block with a zero after the data. Characters outside the alphabet, such as
// line breaks, are skipped. On failure both outputs stay NULL and 0; an empty text succeeds with a
// block of no data.
int base64_decode(const char* text, size_t length, unsigned char** bytes, size_t* count)
{
    if (bytes)
        *bytes = nullptr;
    if (count)
        *count = 0;
    if (!text || !bytes)
        return 0;
    auto* out = static_cast<unsigned char*>(olkcallocArray(length + 1, 2, "base64_decode"));
    if (!out)
        return OLK_E_OUT_OF_MEMORY;
    size_t o = 0;
    uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    bool failed = false;
    for (size_t i = 0; i < length && !failed; ++i) {
        char c = text[i];
        if (c == '=') {
            // Each '=' shortens the last group by one byte; a third is wrong.
            if (++padding > 2)
                failed = true;
            continue;
        }
        int v = base64Value(c);
        if (v < 0)
            continue;
        // Once padding has begun, another data character makes the text malformed; only further
        // skipped characters may follow.
        if (padding) {
            failed = true;
            break;
        }
        group = group << 6 | static_cast<uint32_t>(v);
        if (++inGroup == 4) {
            out[o++] = static_cast<unsigned char>(group >> 16);
            out[o++] = static_cast<unsigned char>(group >> 8);
            out[o++] = static_cast<unsigned char>(group);
            group = 0;
            inGroup = 0;
        }
    }
    if (!failed) {
        // The text ended on a full group without padding, so nothing is left to write.
        if (inGroup == 0 && padding == 0) {
        } else if (padding == 0 || inGroup < 2 || inGroup + padding > 4) {
            // A last group without its padding, or one too short to hold a byte.
            failed = true;
        } else {
            // Moves the leftover bits to where a full group would have them. "TWE=" leaves three
            // values, 18 bits; shifted by 6 they give "M" from the top byte and "a" from the next.
            group <<= 6 * (4 - inGroup);
            out[o++] = static_cast<unsigned char>(group >> 16);
            if (inGroup == 3)
                out[o++] = static_cast<unsigned char>(group >> 8);
        }
    }
    if (failed) {
        std::free(out);
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "unable to decode string");
    }
    out[o] = 0;
    *bytes = out;
    if (count)
        *count = o;
    return 0;
}
