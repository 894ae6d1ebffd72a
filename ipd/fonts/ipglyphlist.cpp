// The glyph-name list and the tables built on it: the standard encodings, the
// glyph/Unicode pairs, the folding of Unicode values into PDFDocEncoding text,
// numeric glyph names and the appliers of a Differences array.
#include "ipglyphlist.h"
#include "ipfdict.h"
#include "iprawfont.h"

#include "ipfarray.h"
#include "ipfont.h"
#include "ipfonttables.h"
#include "ipnametree.h"

#include <cstdlib>
#include <cstring>

namespace {

// The bsearch callback. The key is the searched text itself, while an element is a pointer into an
// array of text pointers, so only the second argument is dereferenced once more.
int compareName(const void* key, const void* element)
{
    return std::strcmp(static_cast<const char*>(key), *static_cast<const char* const*>(element));
}

// Binary search of the sorted list (strcmp compares bytes as unsigned char).
int findIndex(const char* name)
{
    if (!name)
        return -1;
    const void* found = std::bsearch(name, kGlyphNames, static_cast<size_t>(kGlyphNameCount), sizeof(const char*),
                                     compareName);
    // bsearch returns the address of the matching slot, so subtracting the start of the list turns
    // it into an index. The other tables store glyphs as these indices, so a name is compared as
    // text once and as an integer afterwards.
    return found ? static_cast<int>(static_cast<const char* const*>(found) - kGlyphNames) : -1;
}

// Encodings 4 and 5 take their codes from the metrics records of a standard font instead of a
// column of kStandardEncodings. NULL, for any other encoding or when the table has no such font,
// sends the callers on to the column encodings.
const IPStandardMetrics* symbolMetrics(int encoding)
{
    const char* name = encoding == 4 ? "Symbol" : encoding == 5 ? "ZapfDingbats" : nullptr;
    if (!name)
        return nullptr;
    for (int i = 0; i < kStandardMetricsCount; i++)
        if (std::strcmp(kStandardMetrics[i].name, name) == 0)
            return &kStandardMetrics[i];
    return nullptr;
}

// Reads digits of a base; false when the text is empty or holds anything else.
bool readNumber(const char* text, int base, long* out)
{
    // A false return, here or at a bad character below, leaves *out as it was, so callers set
    // their variable beforehand. A sign or a space also makes the text fail.
    if (!text || !*text)
        return false;
    long value = 0;
    for (const char* p = text; *p; p++) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return false;
        // In base 16 the text "41" goes 4, then 4 * 16 + 1 = 65; in base 10 it gives 41.
        value = value * base + digit;
        if (value > 0xFFFFFF)
            value = 0xFFFFFF; // far above any code; keeps the sum bounded
    }
    *out = value;
    return true;
}

// The text a name is stored as: the list's copy, else the name atom's text
// (both outlive the Differences array). NULL when no atom can be made.
const char* keptName(const char* name)
{
    // The Differences appliers pass a local buffer that changes with each item, so the pointer
    // they store in names[] must come from here and never be the buffer itself.
    int index = findIndex(name);
    if (index >= 0)
        return kGlyphNames[index];
    IPName* atom = ipNameIntern(name);
    return atom ? atom->text : nullptr;
}

// Whether a Type 1 or CFF program holds a glyph of that name.
bool programHasGlyph(const IPRawFont* program, const char* name)
{
    return ipRawFontHasGlyph(program, name);
}

// ---------------------------------------------------------------------------
// Folding Unicode values into PDFDocEncoding text

struct FoldRange {
    // Both ends belong to the range, and the byte rises with the value: 0x2075 in the range
    // 0x2070-0x2079 gives 0x30 + 5 = 0x35, the digit 5.
    uint16_t first, last;
    uint8_t byte;
};
const FoldRange kFoldRanges[] = {
    {0x0020, 0x007E, 0x20}, {0x00A1, 0x00FF, 0xA1}, {0x2039, 0x203A, 0x88}, {0x2018, 0x201A, 0x8F},
    {0x2020, 0x2021, 0x81}, {0x2070, 0x2079, 0x30}, {0x2080, 0x2089, 0x30},
};

struct FoldChar {
    uint16_t value;
    uint8_t byte;
};
const FoldChar kFoldChars[] = {
    {0x2160, 0x49}, {0x2115, 0x4E}, {0x2102, 0x43}, {0x2044, 0x87}, {0x0192, 0x86}, {0x201C, 0x8D},
    {0x2013, 0x85}, {0x2014, 0x84}, {0x2022, 0x80}, {0x2024, 0x2E}, {0x201D, 0x8E}, {0x201E, 0x8C},
    {0x2026, 0x83}, {0x2027, 0xB7}, {0x2030, 0x8B}, {0x2038, 0x5E}, {0x0141, 0x95}, {0x0152, 0x96},
    {0x0131, 0x9A}, {0x0142, 0x9B}, {0x0153, 0x9C}, {0x2212, 0x8A}, {0x0178, 0xFF}, {0x2122, 0x92},
    {0x0160, 0x97}, {0x017E, 0x9E}, {0x017D, 0x99}, {0x0161, 0x9D},
};

// PDFDocEncoding bytes of the folded texts: fraction 0x87, right quote 0x90,
// left quote 0x8F, middle dot 0xB7, degree 0xB0, Z caron 0x99, z caron 0x9E.
struct FoldString {
    uint16_t value;
    const char* text;
};
// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\x87" "3" is two bytes, whereas "\x873" would be read as one oversized escape. The
// same holds before the C and F of the degree entries.
const FoldString kFoldStrings[] = {
    {0x2153, "1\x87" "3"}, {0x2154, "2\x87" "3"}, {0x2155, "1\x87" "5"}, {0x2156, "2\x87" "5"},
    {0x2157, "3\x87" "5"}, {0x2158, "4\x87" "5"}, {0x2159, "1\x87" "6"}, {0x215A, "5\x87" "6"},
    {0x215B, "1\x87" "8"}, {0x215C, "3\x87" "8"}, {0x215D, "5\x87" "8"}, {0x215E, "7\x87" "8"},
    {0x215F, "1\x87"},
    {0x2120, "SM"}, {0x2121, "TEL"}, {0x2114, "lb"}, {0x2116, "No"}, {0x2117, "(p)"},
    {0x0132, "IJ"}, {0x0133, "ij"}, {0x013D, "L\x90"}, {0x013E, "l\x90"}, {0x013F, "L\xB7"},
    {0x0140, "l\xB7"}, {0x0149, "\x90n"},
    {0x01A0, "O'"}, {0x01A1, "o'"}, {0x01AF, "U'"}, {0x01B0, "u'"},
    {0x01C4, "D\x99"}, {0x01C5, "D\x9E"}, {0x01C6, "d\x9E"}, {0x01C7, "LJ"}, {0x01C8, "Lj"},
    {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"},
    {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x2025, ".."}, {0x2034, "\x90\x90\x90"}, {0x2037, "\x8F\x8F\x8F"}, {0x203C, "!!"}, {0x203D, "?!"},
    {0x203E, "-"},
    {0x2100, "a/c"}, {0x2101, "a/s"}, {0x2103, "\xB0" "C"}, {0x2105, "c/o"}, {0x2106, "c/u"},
    {0x2109, "\xB0" "F"},
    {0x2161, "II"}, {0x2162, "III"}, {0x2163, "IV"}, {0x2164, "V"}, {0x2165, "VI"}, {0x2166, "VII"},
    {0x2167, "VIII"}, {0x2168, "IX"}, {0x2169, "X"}, {0x216A, "XI"}, {0x216B, "XII"},
    {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"}, {0x2174, "v"}, {0x2175, "vi"}, {0x2176, "vii"},
    {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"}, {0x217A, "xi"}, {0x217B, "xii"},
};

// Runs of consecutive values, one byte each (C cedilla 0xC7, c cedilla 0xE7,
// AE 0xC6, ae 0xE6).
struct FoldRun {
    uint16_t first;
    const char* text;
};
// The position in the text stands for the value, so one added or dropped letter shifts all that
// follow it in the run. In the run at 0x0134, 0x0136 is at position 2 and gives K. Runs may
// overlap entries of the earlier tables, which are searched first.
const FoldRun kFoldRuns[] = {
    {0x0100, "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi"},
    {0x0134, "JjKkkLlLl"},
    {0x0142, "lNnNnNn"},
    {0x014A, "NnOoOoOo"},
    {0x0154, "RrRrRrSsSsSsSsTtT"},
    {0x0166, "TtUuUuUuUuUuUuWwYy"},
    {0x0179, "ZzZzZzf"},
    {0x0180, "bBbbbbCCcDDddeEeEFfGVhlIKklLmNnO"},
    {0x01A4, "PpRSs"},
    {0x01AC, "TtT"},
    {0x01B1, "VVYyZz"},
    {0x01CD, "AaIiOoUuUuUuUuUueAaAa\xC6\xE6GgGgKkOoOo33j"},
    {0x01F4, "GgH"},
    {0x01FA, "NnAa\xC6\xE6OoAaAaEeEeIiIiOoOoRrRrUuUuSsTt33Hh"},
    {0x0222, "88ZzAaEeOoOoOoOoYy"},
    {0x1E00, "AaBbBbBb\xC7\xE7"
             "DdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTt"
             "UuUuUuUuUuVvVv"},
    {0x207A, "+-=()n"},
    {0x208A, "+-=()"},
    {0x210A, "gHhHhhjJLl"},
    {0x2118, "pPQRRRRR"},
    {0x2123, "VZ3"},
    {0x212A, "KABCeeEFFMo"},
    {0x2139, "iQ"},
    {0x216C, "LCDMi"},
    {0x217C, "lcdm"},
};

} // namespace

// ---------------------------------------------------------------------------
// The list

int ipGlyphNameCount()
{
    return kGlyphNameCount;
}

const char* ipGlyphNameFromIndex(int index)
{
    return index >= 0 && index < kGlyphNameCount ? kGlyphNames[index] : nullptr;
}

// Compares from the start and returns the first match, so unlike findIndex it does not depend on
// the list being sorted, at the cost of a walk over the whole list for an unknown name.
int ipGlyphIndexFromName(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kGlyphNameCount; i++)
        if (std::strcmp(kGlyphNames[i], name) == 0)
            return i;
    return -1;
}

// An unlisted name comes back as the caller's own pointer, so the result lives only as long as the
// argument in that case. NULL gives NULL.
const char* ipGlyphFindName(const char* name)
{
    int index = findIndex(name);
    return index >= 0 ? kGlyphNames[index] : name;
}

int ipGlyphNameKnown(const char* name)
{
    return findIndex(name) >= 0;
}

int ipGlyphNotdefIndex()
{
    return kGlyphNotdef;
}

// ---------------------------------------------------------------------------
// Standard encodings

int ipEncodingGlyphIndex(int code, int column)
{
    if (code < 0 || code > 255 || column < 0 || column > 3)
        return -1;
    // The entry can be kGlyphNotdef for a code without a glyph, so callers have to test for that
    // as well as for -1.
    return kStandardEncodings[code][column];
}

const char* ipEncodingGlyphName(int code, int column)
{
    // Codes 0-23 never take a name from a base encoding.
    int index = code >= 24 ? ipEncodingGlyphIndex(code, column) : -1;
    // An unused code gives NULL and not the text ".notdef", so a caller can tell that the encoding
    // says nothing about it.
    return index >= 0 && index != kGlyphNotdef ? kGlyphNames[index] : nullptr;
}

const char* ipPDFDocGlyphName(int code)
{
    return ipEncodingGlyphName(code, IP_ENC_PDFDOC);
}

// Goes from the code to its glyph and then back through the MacRoman column, so two encodings are
// matched by glyph and not by code value. The lowest matching code wins, and 0 means there is
// none.
int ipEncodingToMacRoman(int code, int column)
{
    int index = ipEncodingGlyphIndex(code, column);
    if (index < 0 || index == kGlyphNotdef)
        return 0;
    for (int mac = 24; mac < 255; mac++)
        if (kStandardEncodings[mac][IP_ENC_MACROMAN] == index)
            return mac;
    return 0;
}

int ipEncodingCodeForName(const char* name, int column)
{
    int index = findIndex(name);
    // Without the .notdef test the search below would return the first unused code of the column
    // as if it held a glyph.
    if (index < 0 || index == kGlyphNotdef || column < 0 || column > 3)
        return 0;
    for (int code = 24; code < 256; code++)
        if (kStandardEncodings[code][column] == index)
            return code;
    return 0;
}

// Tries the listed names first, then names that carry their code as a number. Failure is -1 here,
// while ipEncodingCodeForName reports it as 0.
int ipFontCodeForGlyphName(const IPFont* font, const char* name)
{
    if (!name || std::strcmp(name, ".notdef") == 0)
        return -1;
    int index = findIndex(name);
    if (index >= 0) {
        int encoding = font ? font->encoding : 0;
        if (const IPStandardMetrics* m = symbolMetrics(encoding)) {
            // A record with a negative code is a glyph outside the font's built-in encoding, so it
            // is passed over. A glyph without a code ends in -1 and is not looked up in the
            // PDFDocEncoding column.
            for (int i = 0; i < m->total; i++)
                if (m->records[i].glyph == index && m->records[i].code >= 0)
                    return m->records[i].code;
            return -1;
        }
        int code = ipEncodingCodeForName(name, IP_ENC_PDFDOC);
        return code > 0 ? code : -1;
    }
    int hexadecimal = font && font->nameFormat == 1;
    // The first letter is skipped and the rest is the code: "G41" gives 65 when nameFormat is 1
    // and 41 otherwise. ipIsOddGlyphName has already checked the same digits in the same base, so
    // the result of readNumber need not be tested.
    if (ipIsOddGlyphName(name, hexadecimal)) {
        long value = 0;
        readNumber(name + 1, hexadecimal ? 16 : 10, &value);
        return static_cast<int>(value);
    }
    if (ipIsNumericName(name))
        return std::atoi(name);
    return -1;
}

void ipFontBaseEncodingNames(const char* names[256], int encoding)
{
    if (!names)
        return;
    // All 256 slots are cleared first, so codes the encoding leaves out, and an encoding number
    // outside 0-5, end as NULL. The pointers set below belong to the glyph list and must not be
    // freed.
    for (int code = 0; code < 256; code++)
        names[code] = nullptr;
    if (const IPStandardMetrics* m = symbolMetrics(encoding)) {
        for (int i = 0; i < m->total; i++) {
            const IPFontWidth& r = m->records[i];
            if (r.code >= 0 && r.code < 256 && r.glyph != kGlyphNotdef)
                names[r.code] = kGlyphNames[r.glyph];
        }
        return;
    }
    if (encoding < 0 || encoding > 3)
        return;
    for (int code = 24; code < 256; code++)
        names[code] = ipEncodingGlyphName(code, encoding);
}

// ---------------------------------------------------------------------------
// Unicode

int ipGlyphToUnicode(int index)
{
    if (index < 0)
        return -1;
    // Several pairs may share a glyph or a Unicode value; the first in table order decides, here
    // and in ipUnicodeToGlyph, so the order of kGlyphUnicode matters and the two lookups need not
    // undo each other.
    for (int i = 0; i < kGlyphUnicodeCount; i++)
        if (kGlyphUnicode[i].glyph == index)
            return kGlyphUnicode[i].unicode;
    return -1;
}

int ipUnicodeToGlyph(int unicode)
{
    if (unicode < 0)
        return -1;
    for (int i = 0; i < kGlyphUnicodeCount; i++)
        if (kGlyphUnicode[i].unicode == unicode)
            return kGlyphUnicode[i].glyph;
    return -1;
}

// Returns the number of bytes written, 0 when the value has no folding, and adds no terminator.
// The tables are tried in a fixed order, and the first hit wins: 0x0160 lies in the run from
// 0x0154, which would give a plain S, but kFoldChars answers first with 0x97.
int ipUnicodeToText(int unicode, char* out, int capacity)
{
    if (!out || capacity < 1)
        return 0;
    for (const FoldRange& r : kFoldRanges)
        if (unicode >= r.first && unicode <= r.last) {
            out[0] = static_cast<char>(r.byte + (unicode - r.first));
            return 1;
        }
    for (const FoldChar& c : kFoldChars)
        if (unicode == c.value) {
            out[0] = static_cast<char>(c.byte);
            return 1;
        }
    for (const FoldString& s : kFoldStrings)
        if (unicode == s.value) {
            int n = static_cast<int>(std::strlen(s.text));
            // A text must be shorter than the capacity, so "VIII" needs a capacity of 5. A text
            // that does not fit is dropped whole, never cut.
            if (n >= capacity)
                return 0;
            std::memcpy(out, s.text, static_cast<size_t>(n));
            return n;
        }
    for (const FoldRun& r : kFoldRuns) {
        int n = static_cast<int>(std::strlen(r.text));
        if (unicode >= r.first && unicode < r.first + n) {
            out[0] = r.text[unicode - r.first];
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Numeric names

int ipIsNumericName(const char* name)
{
    long value = 0;
    // Leading zeros are accepted, so "065" counts as 65, while "256" is refused.
    return name && readNumber(name, 10, &value) && value <= 255;
}

int ipIsOddGlyphName(const char* name, int hexadecimal)
{
    if (!name)
        return 0;
    size_t n = std::strlen(name);
    // The length test has to come first: strchr also finds the terminating zero, so an empty name
    // would otherwise pass as starting with a listed letter.
    if (n < 2 || n > 5 || !std::strchr("CGcg", name[0]))
        return 0;
    long value = 0;
    // The base decides the answer for the same text: "G100" is 100 in decimal and passes, but 256
    // in hexadecimal and fails.
    return readNumber(name + 1, hexadecimal ? 16 : 10, &value) && value < 256;
}

int ipIsWordChar(int c)
{
    return c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ---------------------------------------------------------------------------
// Differences

namespace {

// The guessed-name applier, with the names cut first when asked.
int applyGuessed(IPFont* font, const char* names[256], IPArray* differences, bool cut)
{
    if (!names || !differences)
        return 0;
    bool cff = ipFontGetProgramType(font) == IP_PROGRAM_TYPE1C;
    // Becomes 1 once a stored name is neither in the glyph list nor a plain number up to 255,
    // which tells the caller that the names need guessing.
    int result = 0;
    long code = 0;
    int count = ipArrayGetCount(differences);
    for (int i = 0; i < count; i++) {
        const IPObj& item = differences->items[i];
        if (item.type == IPOBJ_INT) {
            // A number sets the code for the next name, and each name then moves it on by one: [65
            // /A /B 97 /a] fills 65, 66 and 97.
            code = item.v.i;
            continue;
        }
        if (item.type != IPOBJ_NAME || !item.v.name)
            continue;
        char name[IP_NAME_MAX + 1];
        std::strcpy(name, item.v.name->text);
        if (cut && std::strcmp(name, ".notdef") != 0) {
            size_t k = 0;
            while (name[k] && ipIsWordChar(static_cast<unsigned char>(name[k])))
                k++;
            name[k] = 0;
        }
        // Tested after the cut, so a name that was shortened to ".notdef" is skipped too. With [65
        // /.notdef /B], B lands on 65.
        if (cff && std::strcmp(name, ".notdef") == 0)
            continue; // a CFF program's encoding lists no .notdef: the code stays
        if (code >= 0 && code <= 255) {
            if (!ipGlyphNameKnown(name) && !ipIsNumericName(name))
                result = 1;
            names[code] = keptName(name);
        }
        // Also counts names whose code lies outside 0-255, so later names keep their place: after
        // -1, the first name is dropped and the second goes to 0.
        code++;
    }
    return result;
}

} // namespace

int ipApplyDifferencesGuessed(IPFont* font, const char* names[256], IPArray* differences)
{
    return applyGuessed(font, names, differences, false);
}

int ipApplyDifferences(const char* names[256], IPFont* font, IPRawFont* program, IPArray* differences, int style,
                       int column)
{
    if (!names || !differences)
        return 0;
    // These two styles take the names as they are and never ask the program. Only this path can
    // return 1; the loop below ends in 0.
    if (style == 4 || style == 8)
        return applyGuessed(font, names, differences, true);
    long code = 0;
    long number = 0; // the number read last
    int count = ipArrayGetCount(differences);
    for (int i = 0; i < count; i++) {
        const IPObj& item = differences->items[i];
        if (item.type == IPOBJ_INT) {
            code = item.v.i;
            continue;
        }
        if (item.type != IPOBJ_NAME || !item.v.name)
            continue;
        char name[IP_NAME_MAX + 1];
        std::strcpy(name, item.v.name->text);
        bool notdef = std::strcmp(name, ".notdef") == 0;
        if (!notdef) {
            size_t k = 0;
            while (name[k] && ipIsWordChar(static_cast<unsigned char>(name[k])))
                k++;
            name[k] = 0;
        }
        if (code >= 0 && code <= 255) {
            if (notdef) {
                // Stores the text ".notdef" and not NULL, so a code explicitly emptied by the
                // array differs from one without a name.
                names[code] = kGlyphNames[kGlyphNotdef];
            } else if (programHasGlyph(program, name)) {
                names[code] = keptName(name);
            } else {
                long value = 0;
                // A name the program lacks is read as one letter and a code, and replaced by the
                // base encoding's name for that code: with style 1, "g41" gives 0x41 = 65 and so
                // the name at 65 in the column. When the digits cannot be read, number keeps its
                // value from an earlier item.
                if (name[0] && readNumber(name + 1, style == 1 ? 16 : 10, &value))
                    number = value;
                names[code] = number <= 255 ? ipEncodingGlyphName(static_cast<int>(number), column) : nullptr;
            }
        }
        code++;
    }
    return 0;
}
