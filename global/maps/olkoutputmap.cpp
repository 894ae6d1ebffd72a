// Character output maps: replacement strings per code and a case change for
// text leaving the program.
#include "global/maps/olkoutputmap.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kSection[] = "CHAR MAP";
const IChar kReplacementChar = 0xFFFD;
const IChar kPositionSpace = 0xFFFE; // a space the font layer made by positioning

// Counting stops at the 254-unit limit, which is how olkOutputMapSet cuts long replacements: a
// 300-unit string gives 254, and the units after that are neither read nor stored.
size_t boundedLength(const IChar* s)
{
    size_t n = 0;
    while (s[n] && n < OLK_OUTPUT_MAP_MAX_REPLACEMENT)
        ++n;
    return n;
}

// The mapping-list slot of a code above 255, or -1.
int findMapping(const OutputMap* map, IChar code)
{
    for (int i = 0; i < map->mappingCount; ++i)
        if (map->mappings[i][0] == code)
            return i;
    return -1;
}

// The replacement of a code without the U+FFFD rule.
const IChar* rawLookup(const OutputMap* map, IChar code)
{
    if (!map)
        return nullptr;
    if (code < 256)
        return map->byteTable[code];
    int i = findMapping(map, code);
    return i >= 0 ? map->mappings[i] + 1 : nullptr;
}

// A copy of the text in the map's case, or NULL when the map changes no case
// (the caller then uses the text itself). *failed is set when memory ran out.
IChar* caseCopy(OutputMap* map, const IChar* text, bool* failed)
{
    *failed = false;
    if (!map || map->caseMode == 0)
        return nullptr;
    size_t n = istrlen(text);
    auto* copy = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "chcase map buff"));
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    // The word state goes in and comes back through caseState, so a title-cased text may be passed
    // in several calls: a word split between two calls is not capitalised again in its middle.
    istrChangeCase(copy, text, map->caseMode, &map->caseState);
    return copy;
}

// The destination is always terminated, so size must be at least 1, as size - 1 would wrap around
// for 0. A NULL source gives an empty string; with size 20 at most 19 bytes are kept.
void copyCut(char* destination, size_t size, const char* source)
{
    size_t n = source ? std::strlen(source) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(destination, source, n);
    destination[n] = 0;
}

bool parseNumber(const char* digits, int base, unsigned long* value)
{
    if (!*digits)
        return false;
    char* end = nullptr;
    // strtoul stops at the first character that is no digit of the base, so trailing characters
    // are ignored. When there was no digit at all, end stays at the start and the key is refused.
    // A number too large for unsigned long comes back as its maximum and falls to the 0xFFFF
    // limit.
    unsigned long v = std::strtoul(digits, &end, base);
    if (end == digits || v > 0xFFFF)
        return false;
    *value = v;
    return true;
}

// The code a "CHAR MAP" key names; false for a key that names none (a setting).
bool charMapKeyCode(const char* key, IChar* code)
{
    unsigned long v = 0;
    unsigned char first = static_cast<unsigned char>(key[0]);
    if (first == 'd') {
        // The digit is checked here because strtoul would also accept blanks or a sign after the
        // 'd'.
        if (key[1] < '0' || key[1] > '9' || !parseNumber(key + 1, 10, &v))
            return false;
    } else if (first >= '0' && first <= '9') {
        if (!parseNumber(key, 8, &v))
            return false;
    } else if (first == 'x') {
        if (!parseNumber(key + 1, 16, &v))
            return false;
    } else if (first == '\'') {
        // The character after the quote; the writer only makes ASCII ones,
        // but a hand-written key may hold any UTF-8 character.
        const unsigned char* s = reinterpret_cast<const unsigned char*>(key + 1);
        if (!s[0])
            return false;
        if (s[0] < 0x80) {
            v = s[0];
        } else {
            IChar units[4] = {0, 0, 0, 0};
            char one[5] = {0, 0, 0, 0, 0};
            // The lead byte tells the length of the sequence: for C3 A9 it is 2 bytes, giving code
            // 0xE9, and for E2 82 AC it is 3, giving 0x20AC. The copy below also stops at the end
            // of the key, so a sequence cut short is not read past its terminator.
            size_t n = (s[0] >= 0xF0) ? 4 : (s[0] >= 0xE0) ? 3 : 2;
            for (size_t i = 0; i < n && s[i]; ++i)
                one[i] = static_cast<char>(s[i]);
            utf8toistr(units, 4, one);
            if (!units[0])
                return false;
            v = units[0];
        }
    } else {
        return false;
    }
    *code = static_cast<IChar>(v);
    return true;
}

bool isAsciiAlnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

OutputMap* olkOutputMapCreate()
{
    auto* map = static_cast<OutputMap*>(olkcalloc(sizeof(OutputMap), "OutputMap"));
    if (!map)
        return nullptr;
    // The zeroed block already means no replacements, no case change and no encoding; only the
    // word state needs a value other than 0, so that the first letter of a title-cased text counts
    // as a word start.
    map->caseState = 1;
    if (olkOutputMapSet(map, kPositionSpace, u" ") != 0) {
        olkOutputMapFree(map);
        return nullptr;
    }
    return map;
}

OutputMap* olkOutputMapCreatePlain()
{
    static const struct {
        IChar code;
        const IChar* text;
    } kPlain[] = {
        {0xFB00, u"ff"},
        {0xFB01, u"fi"},
        {0xFB02, u"fl"},
        {0xFB03, u"ffi"},
        {0xFB04, u"ffl"},
        {0xFB05, u"ft"},
        {0xFB06, u"st"},
        {0x0152, u"OE"},
        {0x0153, u"oe"},
        {0x01E2, u"AE"},
        {0x01E3, u"ae"},
        {0x2019, u"'"},
        {0x02BC, u"'"},
        {0x2018, u"'"},
        {0x02BB, u"'"},
        {0x201C, u"\""},
        {0x275D, u"\""},
        {0x301D, u"\""},
        {0x201D, u"\""},
        {0x275E, u"\""},
        {0x301E, u"\""},
        {0x2033, u"\""},
    };
    // Starting from olkOutputMapCreate brings the U+FFFE entry along. Every code in the table is
    // above 255, so the finished map uses 23 of its 255 mapping slots.
    OutputMap* map = olkOutputMapCreate();
    if (!map)
        return nullptr;
    for (const auto& entry : kPlain) {
        if (olkOutputMapSet(map, entry.code, entry.text) != 0) {
            olkOutputMapFree(map);
            return nullptr;
        }
    }
    return map;
}

void olkOutputMapFree(OutputMap* map)
{
    // The thread's output converter is deliberately left open: it carries the
    // encoding the thread chose for its output and is not opened again by itself.
    if (!map)
        return;
    for (IChar*& s : map->byteTable)
        std::free(s);
    // Code and replacement share one block, so one free per slot releases both.
    for (int i = 0; i < map->mappingCount; ++i)
        std::free(map->mappings[i]);
    std::free(map);
}

// The case-changing writers and olkOutputMapCharString look up through here, so a replacement set
// for code 0 also serves U+FFFD in their text. olkOutputMapGetString and olkOutputMapApply use the
// code as given.
const IChar* olkOutputMapLookup(const OutputMap* map, IChar code)
{
    return rawLookup(map, code == kReplacementChar ? 0 : code);
}

// In both branches the new string is built before the old one is freed. A failed allocation
// therefore leaves the old replacement in place, and the replacement passed in may be the very
// string the map holds for that code, as when a map is copied onto itself.
int olkOutputMapSet(OutputMap* map, IChar code, const IChar* replacement)
{
    if (!map)
        return 0;
    size_t n = replacement ? boundedLength(replacement) : 0;
    if (code < 256) {
        IChar* copy = nullptr;
        if (replacement) {
            copy = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "OutputMap string"));
            if (!copy)
                return olkGetError();
            std::memcpy(copy, replacement, n * sizeof(IChar));
            copy[n] = 0;
        }
        // With a NULL replacement copy is still NULL here, so the same two lines also clear the
        // code.
        std::free(map->byteTable[code]);
        map->byteTable[code] = copy;
        return 0;
    }
    int slot = findMapping(map, code);
    if (!replacement) {
        // Clearing a code above 255 removes its mapping; the order of the others stays.
        if (slot >= 0) {
            std::free(map->mappings[slot]);
            // Only the pointers behind the slot move up: with 5 mappings, removing slot 1 moves 3.
            // The slots below mappingCount must stay without gaps, since the searches and the
            // writer read each of them without a NULL check.
            std::memmove(map->mappings + slot, map->mappings + slot + 1,
                static_cast<size_t>(map->mappingCount - slot - 1) * sizeof(IChar*));
            map->mappings[--map->mappingCount] = nullptr;
        }
        return 0;
    }
    // The limit applies to new codes only; a code that already has a slot can still be changed
    // when the map is full.
    if (slot < 0 && map->mappingCount >= OLK_OUTPUT_MAP_MAX_MAPPINGS)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Max number of Unicode mapping exceeded");
    auto* entry = static_cast<IChar*>(olkcallocArray(n + 2, sizeof(IChar), "OutputMap mapping"));
    if (!entry)
        return olkGetError();
    // Layout of the block for U+FB01 written as "fi": 0xFB01, 'f', 'i', 0. That is n + 2 units for
    // a replacement of n.
    entry[0] = code;
    std::memcpy(entry + 1, replacement, n * sizeof(IChar));
    entry[n + 1] = 0;
    if (slot >= 0) {
        std::free(map->mappings[slot]);
        map->mappings[slot] = entry;
    } else {
        map->mappings[map->mappingCount++] = entry;
    }
    return 0;
}

int olkOutputMapSetC(OutputMap* map, IChar code, const char* replacement)
{
    if (!replacement)
        return olkOutputMapSet(map, code, nullptr);
    size_t n = std::strlen(replacement);
    // At most 99 units get through, which leaves room for a terminator in the 100-unit buffer.
    // Longer strings are refused here, not cut as in olkOutputMapSet.
    if (n >= 100)
        return OLK_SET_ERROR(OLK_E_LIMIT, "CHAR MAP entry too long");
    IChar wide[100];
    istrncpyc(wide, replacement, n);
    return olkOutputMapSet(map, code, wide);
}

// Codes the source does not define keep their replacement in the destination, and codes in both
// take the source's. An error, such as the mapping limit being reached, stops the copy and leaves
// what was already set.
int olkOutputMapCopy(OutputMap* destination, const OutputMap* source)
{
    if (!destination || !source)
        return 0;
    for (int code = 0; code < 256; ++code)
        if (source->byteTable[code])
            if (int rc = olkOutputMapSet(destination, static_cast<IChar>(code), source->byteTable[code]))
                return rc;
    for (int i = 0; i < source->mappingCount; ++i)
        if (int rc = olkOutputMapSet(destination, source->mappings[i][0], source->mappings[i] + 1))
            return rc;
    return 0;
}

int olkOutputMapGetString(const OutputMap* map, IChar code, IChar* buffer, int size)
{
    const IChar* r = rawLookup(map, code);
    if (!r)
        return -1;
    int n = static_cast<int>(istrlen(r));
    // The full length is returned even when the copy is cut, so the caller can tell: "ffi" into a
    // buffer of size 3 stores "ff" and returns 3. With a NULL buffer or size 0 only the length is
    // found.
    if (buffer && size > 0) {
        int k = n < size - 1 ? n : size - 1;
        std::memcpy(buffer, r, static_cast<size_t>(k) * sizeof(IChar));
        buffer[k] = 0;
    }
    return n;
}

// Compares whole replacements, so an empty text finds a code that is replaced by nothing. Among
// equal replacements the lowest code up to 255 wins, then the mapping set first.
int olkOutputMapFindCode(const OutputMap* map, const IChar* text)
{
    if (!map || !text)
        return -1;
    for (int code = 0; code < 256; ++code)
        if (map->byteTable[code] && istrcmp(map->byteTable[code], text) == 0)
            return code;
    for (int i = 0; i < map->mappingCount; ++i)
        if (istrcmp(map->mappings[i] + 1, text) == 0)
            return map->mappings[i][0];
    return -1;
}

int olkOutputMapFindHyphen(const OutputMap* map)
{
    if (!map)
        return 0;
    for (int code = 0; code < 256; ++code)
        if (map->byteTable[code] && map->byteTable[code][0] == '-')
            return code;
    // Unit 1 is the first unit of the replacement; for an empty replacement it is the terminator
    // and does not match.
    for (int i = 0; i < map->mappingCount; ++i)
        if (map->mappings[i][1] == '-')
            return map->mappings[i][0];
    return 0;
}

// This is the map's own table, not a copy. The map releases its strings with free(), so anything
// stored here directly must be a terminated block from the malloc family, and the string it
// displaces must be freed by whoever replaces it.
IChar** olkOutputMapGetCharTable(OutputMap* map)
{
    return map ? map->byteTable : nullptr;
}

// The live list of blocks, each holding its code in unit 0 and the replacement from unit 1 on.
// Setting or clearing codes can replace blocks or shift them, so the pointer and count should be
// fetched again afterwards.
IChar** olkOutputMapGetUnicodeTable(OutputMap* map, int* count)
{
    if (count)
        *count = map ? map->mappingCount : 0;
    return map ? map->mappings : nullptr;
}

int olkOutputMapSetCase(OutputMap* map, int mode)
{
    // The mode is checked before the map, so an invalid one is an error even with a NULL map.
    if (mode < 0 || mode > 3)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Case mode invalid");
    if (map) {
        map->caseMode = mode;
        map->caseState = 1;
    }
    return 0;
}

void olkOutputMapResetCase(OutputMap* map)
{
    if (map)
        map->caseState = 1;
}

int olkOutputMapStr(OutputMap* map, IChar* start, IChar* end, const IChar* text)
{
    if (!start || !end || end <= start)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Output mapping ran out of space"), -1;
    if (!text)
        text = u"";
    bool failed = false;
    // The whole text is case-changed before the first unit is written, so caseState has already
    // moved past the text even when the output then turns out not to fit.
    IChar* cased = caseCopy(map, text, &failed);
    if (failed)
        return -1;
    // The map is applied to the case-changed units: in upper case an 'a' is looked up as 'A', and
    // a replacement set for 'a' is not used. Replacement strings themselves are written without a
    // case change.
    const IChar* s = cased ? cased : text;
    IChar* out = start;
    bool full = false;
    for (; *s && !full; ++s) {
        const IChar* r = olkOutputMapLookup(map, *s);
        if (r) {
            for (; *r; ++r) {
                if (out >= end) {
                    full = true;
                    break;
                }
                *out++ = *r;
            }
        } else if (out < end) {
            *out++ = *s;
        } else {
            full = true;
        }
    }
    std::free(cased);
    // A text that exactly fills the range fails too, because the terminator needs a unit of its
    // own: "abc" without replacements needs end - start to be at least 4.
    if (full || out >= end) {
        OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Output mapping ran out of space");
        return -1;
    }
    *out = 0;
    return static_cast<int>(out - start);
}

int olkOutputMapToBuffer(OutputMap* map, OLKBuffer* buffer, const IChar* text)
{
    if (!buffer || !text)
        return 0;
    bool failed = false;
    IChar* cased = caseCopy(map, text, &failed);
    if (failed)
        return olkGetError();
    int rc = 0;
    // The loop ends at the first append that fails, and the units appended before it stay in the
    // buffer. The case copy is freed on either way out.
    for (const IChar* s = cased ? cased : text; *s && rc == 0; ++s) {
        const IChar* r = olkOutputMapLookup(map, *s);
        rc = r ? olkBufferAppendIstr(buffer, r) : olkBufferAppendUnit(buffer, *s);
    }
    std::free(cased);
    return rc;
}

int olkOutputMapToNozzle(OutputMap* map, OLKNozzle* nozzle, const IChar* text)
{
    if (!nozzle || !text)
        return 0;
    // Without a map there is no case change and nothing to look up, so the text goes out in a
    // single write instead of unit by unit.
    if (!map)
        return olkNozzleWrite(nozzle, text) < 0 ? OLK_SET_ERROR_RAW(OLK_E_WRITE_FAILED, "olkOutputMapToNozzle") : 0;
    bool failed = false;
    IChar* cased = caseCopy(map, text, &failed);
    if (failed)
        return olkGetError();
    int rc = 0;
    for (const IChar* s = cased ? cased : text; *s && rc == 0; ++s) {
        const IChar* r = olkOutputMapLookup(map, *s);
        // A nozzle without a writeUnit function can take replacement strings but no single units,
        // so the first unmapped unit then counts as a failed write.
        int written
            = r ? olkNozzleWrite(nozzle, r) : (nozzle->writeUnit ? nozzle->writeUnit(nozzle, *s) : -1);
        if (written < 0)
            rc = OLK_SET_ERROR_RAW(OLK_E_WRITE_FAILED, "olkOutputMapToNozzle");
    }
    std::free(cased);
    return rc;
}

IChar* olkOutputMapApply(const OutputMap* map, const IChar* text)
{
    if (!text)
        return nullptr;
    // A replacement contributes at most 11 units, so 11 per input unit suffice.
    size_t n = istrlen(text);
    auto* out = static_cast<IChar*>(olkcallocArray(n * 11 + 1, sizeof(IChar), "olkOutputMapApply"));
    if (!out)
        return nullptr;
    IChar* o = out;
    for (const IChar* s = text; *s; ++s) {
        IChar piece[12];
        // A piece of 12 units holds 11 and the terminator, so longer replacements are cut to the
        // 11 units the allocation counts on. Two input units make at most 22, and 23 are
        // allocated.
        if (olkOutputMapGetString(map, *s, piece, 12) >= 0) {
            for (const IChar* p = piece; *p; ++p)
                *o++ = *p;
        } else {
            *o++ = *s;
        }
    }
    *o = 0;
    return out;
}

// With a NULL map every record counts as having no replacement and goes to the fallback, or is
// dropped when there is none. Output and input should be separate strings: a record that grows
// into several would overwrite input records not yet read.
int olkOutputMapCharString(const OutputMap* map, CharString* output, const CharString* input,
    OutputMapFallback fallback, void* userData)
{
    if (!output)
        return 0;
    int written = 0;
    const int capacity = output->capacity;
    CharRecord* out = output->records();
    int count = input ? input->count : 0;
    for (int i = 0; i < count; ++i) {
        const CharRecord& record = input->records()[i];
        const IChar* r = olkOutputMapLookup(map, record.unicode);
        // This test comes before the fallback is called, so the early return has no fallback text
        // left to free.
        if (written >= capacity) {
            output->count = written;
            OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Output mapping ran out of space");
            return OLK_E_BUFFER_TOO_SMALL;
        }
        IChar* fallbackText = nullptr;
        if (!r) {
            if (!fallback)
                continue;
            fallbackText = fallback(record.unicode, userData);
            if (!fallbackText) {
                out[written++] = record;
                continue;
            }
            r = fallbackText;
        }
        for (; *r && written < capacity; ++r) {
            // The whole record is copied first and only its character changed, so each unit of
            // "ffi" keeps the font code and data of the one ligature it came from.
            out[written] = record;
            out[written].unicode = *r;
            ++written;
        }
        // fallbackText is still NULL when the replacement came from the map, so the map's own
        // string is not freed here.
        std::free(fallbackText);
    }
    output->count = written;
    return 0;
}

int olkOutputMapRead(OutputMap* map, const Prefs* prefs)
{
    if (!map || !prefs)
        return 0;
    // A record without "CHAR MAP" entries leaves the map untouched. Once there is an entry, the
    // settings and codes 0-255 are replaced as a whole, a missing setting becoming empty or off,
    // while mappings above 255 stay unless the section sets them anew. That keeps the U+FFFE entry
    // of a new map.
    PrefsSectionEntry* entry = olkPrefsFirstEntry(prefs, kSection);
    if (!entry)
        return 0;

    char* text = olkPrefsGetC(prefs, kSection, "Dbl Byte Esc Start");
    copyCut(map->dblByteEscStart, sizeof map->dblByteEscStart, text);
    std::free(text);
    text = olkPrefsGetC(prefs, kSection, "Dbl Byte Esc End");
    copyCut(map->dblByteEscEnd, sizeof map->dblByteEscEnd, text);
    std::free(text);
    text = olkPrefsGetC(prefs, kSection, "Dbl Byte Format");
    if (text && std::strcmp(text, "dec") == 0)
        map->formatFlags |= OLK_OUTPUT_MAP_DECIMAL;
    else
        map->formatFlags &= static_cast<uint8_t>(~OLK_OUTPUT_MAP_DECIMAL);
    std::free(text);
    if (olkPrefsGetFlag(prefs, kSection, "UTF-8 Output"))
        map->formatFlags |= OLK_OUTPUT_MAP_UTF8;
    else
        map->formatFlags &= static_cast<uint8_t>(~OLK_OUTPUT_MAP_UTF8);
    text = olkPrefsGetC(prefs, kSection, "Encoding");
    copyCut(map->encoding, sizeof map->encoding, text);
    std::free(text);

    for (IChar*& s : map->byteTable) {
        std::free(s);
        s = nullptr;
    }
    // Tracks the codes rather than the keys, because one code can be spelled in several ways:
    // "101" and "d65" both mean 65, and the second of them is reported as a duplicate. Above 255 a
    // later entry replaces an earlier one.
    bool defined[256] = {};
    char key[32];
    IChar* value = nullptr;
    while (olkPrefsNextEntry(&entry, key, &value)) {
        IChar code = 0;
        int rc = 0;
        if (value && charMapKeyCode(key, &code)) {
            if (code < 256 && defined[code]) {
                char* utf8 = istrtoUTF8Alloc(value);
                rc = OLK_SET_ERROR(OLK_E_PARSE, "Duplicate definition in [CHAR MAP] of char %o (octal) - \"%s\"",
                    static_cast<unsigned>(code), utf8 ? utf8 : "");
                std::free(utf8);
            } else {
                if (code < 256)
                    defined[code] = true;
                rc = olkOutputMapSet(map, code, value);
            }
        }
        // Each value belongs to this loop and is freed before the error is looked at, so the early
        // return does not leak it. The entries set before the error remain in the map.
        std::free(value);
        value = nullptr;
        if (rc)
            return rc;
    }
    return 0;
}

int olkOutputMapWrite(const OutputMap* map, Prefs* prefs)
{
    if (!map || !prefs)
        return 0;
    char key[32];
    for (int code = 0; code < 256; ++code) {
        if (!map->byteTable[code])
            continue;
        // Keys ignore case in a preferences record, so a letter whose other case
        // also has a replacement is written by number to keep both.
        bool letterClash = false;
        // Only the capital of a pair gives way: with replacements for both 'A' (65) and 'a' (97 =
        // 65 + 32), 'a' is written as "'a'" and 'A' as "101".
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
            letterClash = code <= 'Z' && map->byteTable[code + 32];
        if (isAsciiAlnum(code) && !letterClash)
            std::snprintf(key, sizeof key, "'%c'", code);
        else
            std::snprintf(key, sizeof key, "%03o", static_cast<unsigned>(code));
        if (int rc = olkPrefsSetIstr(prefs, kSection, key, map->byteTable[code]))
            return rc;
    }
    for (int i = 0; i < map->mappingCount; ++i) {
        // Codes above 255 are written in hexadecimal, U+FB01 as "xfb01", and the leading 'x' makes
        // the reader take them back as such.
        std::snprintf(key, sizeof key, "x%04x", static_cast<unsigned>(map->mappings[i][0]));
        if (int rc = olkPrefsSetIstr(prefs, kSection, key, map->mappings[i] + 1))
            return rc;
    }
    int rc = olkPrefsSetC(prefs, kSection, "Dbl Byte Esc Start", map->dblByteEscStart);
    if (!rc)
        rc = olkPrefsSetC(prefs, kSection, "Dbl Byte Esc End", map->dblByteEscEnd);
    if (!rc)
        rc = olkPrefsSetC(
            prefs, kSection, "Dbl Byte Format", (map->formatFlags & OLK_OUTPUT_MAP_DECIMAL) ? "dec" : "hex");
    if (!rc)
        rc = olkPrefsSetC(
            prefs, kSection, "UTF-8 Output", (map->formatFlags & OLK_OUTPUT_MAP_UTF8) ? "true" : "false");
    if (!rc)
        rc = olkPrefsSetC(prefs, kSection, "Encoding", map->encoding);
    return rc;
}
