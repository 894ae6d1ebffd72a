// Redaction at save: the texts of the redaction records are replaced by "XXXX"
// in every string the writer writes (literal or hexadecimal, one-byte text or
// UTF-16 or UTF-8 text with its byte-order mark), before any encryption; and
// stream data, which the writer copies as they are, are searched for them as
// the strings are (whole words, wildcard patterns) so that the save can say
// that it could not redact them.
#include "ipserialise.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipserialisepriv.h"
#include "ipsettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Stands for a zero byte or unit while the text is an istr.
constexpr IChar kZero = 0xFFFF;

enum class Encoding { Bytes, Utf16BE, Utf16LE, Utf8 };

// Decodes UTF-8 bytes into units; false when they are not valid UTF-8.
bool decodeUtf8(const uint8_t* p, size_t n, std::u16string& out)
{
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || i + extra >= n + (extra ? 0 : 1))
            return false;
        if (extra)
            c &= 0x3Fu >> extra;
        for (size_t k = 1; k <= extra; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        i += extra + 1;
        if (c > 0x10FFFF)
            return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c ? c : kZero);
        }
    }
    return true;
}

void encodeUtf8(const IChar* s, std::string& out)
{
    for (; *s; s++) {
        uint32_t c = *s == kZero ? 0 : *s;
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            s++;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// The longest run of a pattern without wildcards, lower-cased: what any match
// of the pattern must contain.
std::u16string literalCore(const IChar* text, bool wildcard)
{
    std::u16string best, run;
    for (const IChar* p = text; p && *p; p++) {
        if (wildcard && (*p == '*' || *p == '?' || *p == '+')) {
            if (run.size() > best.size())
                best = run;
            run.clear();
        } else {
            run += static_cast<char16_t>(icharToLower(*p));
        }
    }
    return run.size() > best.size() ? run : best;
}

// Stream data read as units: single bytes, or big-endian pairs that start at
// byte `phase` (text in UTF-16 may begin at either parity of the data).
struct UnitView {
    const uint8_t* data;
    size_t bytes;
    int width; // 1 or 2
    size_t phase;

    size_t size() const { return bytes > phase ? (bytes - phase) / static_cast<size_t>(width) : 0; }
    IChar at(size_t i) const
    {
        const uint8_t* p = data + phase + i * static_cast<size_t>(width);
        return width == 1 ? static_cast<IChar>(p[0]) : static_cast<IChar>(p[0] << 8 | p[1]);
    }
};

// Units of context taken on each side of a literal core when a wildcard
// pattern is matched around it, and the most cores looked at that way: a
// pattern's match is sought near each place its fixed text occurs, so the
// check stays linear in the data however often that text recurs.
constexpr size_t kWildcardReach = 256;
constexpr int kMaxWildcardWindows = 4096;

bool coreAt(const UnitView& view, size_t i, const std::u16string& core)
{
    for (size_t j = 0; j < core.size(); j++)
        if (icharToLower(view.at(i + j)) != core[j])
            return false;
    return true;
}

// Whether the redaction's text, as the string redactor matches it (case
// ignored, whole words only or as a wildcard pattern when the record asks),
// occurs in the units. Each occurrence of the literal core is judged on the
// units around it, so a word inside a longer word is no residue of a
// whole-word redaction.
bool viewHoldsRedaction(const UnitView& view, const IPRedaction& redaction, const std::u16string& core)
{
    size_t n = view.size(), k = core.size();
    if (k == 0 || k > n)
        return false;
    size_t reach = redaction.wildcard ? kWildcardReach + istrlen(redaction.text) : 1;
    int windows = 0;
    std::u16string window;
    for (size_t i = 0; i + k <= n; i++) {
        if (!coreAt(view, i, core))
            continue;
        if (redaction.wildcard && ++windows > kMaxWildcardWindows)
            return true; // too many places to judge: counted as residue
        size_t from = i > reach ? i - reach : 0;
        size_t to = std::min(n, i + k + reach);
        window.clear();
        for (size_t j = from; j < to; j++) {
            IChar u = view.at(j);
            window += static_cast<char16_t>(u ? u : kZero);
        }
        const IChar* text = reinterpret_cast<const IChar*>(window.c_str());
        if (istrFindReplaceAll(text, redaction.text, nullptr, 0, redaction.wildcard, redaction.wholeWord))
            return true;
    }
    return false;
}

} // namespace

namespace szpriv {

char* redactBytes(const SerialisationInfo* job, const char* bytes, int length, int* outLength)
{
    if (!job || job->redactionCount <= 0 || !bytes || length <= 0)
        return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    size_t n = static_cast<size_t>(length);
    Encoding encoding = Encoding::Bytes;
    std::u16string text;
    size_t skip = 0;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        encoding = Encoding::Utf16BE;
        skip = 2;
    } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        encoding = Encoding::Utf16LE;
        skip = 2;
    } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF && decodeUtf8(p + 3, n - 3, text)) {
        encoding = Encoding::Utf8;
        skip = 3;
    }
    if (encoding == Encoding::Utf16BE || encoding == Encoding::Utf16LE) {
        bool big = encoding == Encoding::Utf16BE;
        for (size_t i = skip; i + 1 < n; i += 2) {
            char16_t u = static_cast<char16_t>(big ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]));
            text += u ? u : kZero;
        }
    } else if (encoding == Encoding::Bytes) {
        for (size_t i = 0; i < n; i++)
            text += static_cast<char16_t>(p[i] ? p[i] : kZero);
    }
    static const IChar kMask[] = {'X', 'X', 'X', 'X', 0};
    IChar* current = nullptr;
    const IChar* source = reinterpret_cast<const IChar*>(text.c_str());
    for (int r = 0; r < job->redactionCount; r++) {
        const IPRedaction& redaction = job->redactions[r];
        if (!redaction.text || !*redaction.text)
            continue;
        IChar* replaced = istrFindReplaceAll(current ? current : source, redaction.text, kMask, 0,
            redaction.wildcard, redaction.wholeWord);
        if (replaced) {
            std::free(current);
            current = replaced;
        }
    }
    if (!current)
        return nullptr;
    std::string out(bytes, skip);
    switch (encoding) {
    case Encoding::Bytes:
        for (const IChar* s = current; *s; s++)
            out += static_cast<char>(*s == kZero ? 0 : (*s & 0xFF));
        break;
    case Encoding::Utf16BE:
    case Encoding::Utf16LE:
        for (const IChar* s = current; *s; s++) {
            IChar u = *s == kZero ? 0 : *s;
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += encoding == Encoding::Utf16BE ? hi : lo;
            out += encoding == Encoding::Utf16BE ? lo : hi;
        }
        if ((n - skip) % 2)
            out += bytes[n - 1]; // an odd last byte stays
        break;
    case Encoding::Utf8: encodeUtf8(current, out); break;
    }
    std::free(current);
    auto* result = static_cast<char*>(olkmalloc(out.size() ? out.size() : 1, "szRedact"));
    if (!result)
        return nullptr;
    std::memcpy(result, out.data(), out.size());
    *outLength = static_cast<int>(out.size());
    return result;
}

bool dataHoldRedaction(const SerialisationInfo* job, const uint8_t* data, size_t length)
{
    if (!job || !data)
        return false;
    for (int r = 0; r < job->redactionCount; r++) {
        const IPRedaction& redaction = job->redactions[r];
        std::u16string core = literalCore(redaction.text, redaction.wildcard != 0);
        if (core.empty())
            continue;
        const UnitView views[] = {{data, length, 1, 0}, {data, length, 2, 0}, {data, length, 2, 1}};
        for (const UnitView& view : views)
            if (viewHoldsRedaction(view, redaction, core))
                return true;
    }
    return false;
}

} // namespace szpriv

// ---------------------------------------------------------------------------
// Redaction records

void szFreeRedactions(IPRedaction* redactions, int count)
{
    if (!redactions)
        return;
    for (int i = 0; i < count; i++)
        std::free(redactions[i].text);
    std::free(redactions);
}

int ipDocHasRedactions(IPDoc* doc)
{
    int count = 0;
    IPRedaction* list = doc ? ipSelectUndoGetRedactions(doc->selection, &count) : nullptr;
    szFreeRedactions(list, count);
    return count > 0 ? 1 : 0;
}
