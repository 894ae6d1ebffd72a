// Codes and Unicode values of a font: decoding codes into characters, finding
// a font's code for a character, spaces and blank glyphs, widths by code, the
// ligature table, and finding a font by its name.
#include "ipfontunicode.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipglyph.h"
#include "ipglyphlist.h"
#include "iprawfont.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxUnits = 100; // units of one code's text
constexpr int kUnicodeTableMax = 65536;

// ---------------------------------------------------------------------------
// The ligature and composite table: a value and its letters in Windows-1252.
struct Ligature {
    uint16_t unicode;
    const char* letters;
};

const Ligature kLigatures[] = {
    {0xFFFD, ""},
    {0xFB00, "ff"},
    {0xFB01, "fi"},
    {0xFB02, "fl"},
    {0xFB03, "ffi"},
    {0xFB04, "ffl"},
    {0xFB05, "ft"},
    {0xFB06, "st"},
    {0x0131, "i"},
    {0x0132, "IJ"},
    {0x0133, "ij"},
    {0x013D, "L'"},
    {0x013E, "l'"},
    {0x013F, "L\xB7"},
    {0x0140, "l\xB7"},
    {0x0141, "L"},
    {0x0142, "l"},
    {0x0149, "'n"},
    {0x0152, "\x8C"},
    {0x0153, "\x9C"},
    {0x0160, "\x8A"},
    {0x0161, "\x9A"},
    {0x0178, "\x9F"},
    {0x017D, "\x8E"},
    {0x017E, "\x9E"},
    {0x0192, "\x83"},
    {0x01A0, "O"},
    {0x01A1, "o"},
    {0x01AF, "U"},
    {0x01B0, "u"},
    {0x01C4, "D\x8E"},
    {0x01C5, "D\x9E"},
    {0x01C6, "d\x9E"},
    {0x01C7, "LJ"},
    {0x01C8, "Lj"},
    {0x01C9, "lj"},
    {0x01CA, "NJ"},
    {0x01CB, "Nj"},
    {0x01CC, "nj"},
    {0x01F1, "DZ"},
    {0x01F2, "Dz"},
    {0x01F3, "dz"},
    {0x02BB, "'"},
    {0x02BC, "'"},
    {0x02BD, "'"},
    {0x02C4, "^"},
    {0x2013, "\x96"},
    {0x2014, "\x97"},
    {0x2015, "\x97"},
    {0x2016, "||"},
    {0x2017, "_"},
    {0x2018, "\x91"},
    {0x2019, "\x92"},
    {0x201A, "\x82"},
    {0x201B, "'"},
    {0x201C, "\x93"},
    {0x201D, "\x94"},
    {0x201E, "\x84"},
    {0x201F, "\""},
    {0x2020, "\x86"},
    {0x2021, "\x87"},
    {0x2022, "\x95"},
    {0x2023, ">"},
    {0x2024, "."},
    {0x2025, ".."},
    {0x2026, "\x85"},
    {0x2027, "\xB7"},
    {0x2030, "\x89"},
    {0x2031,
        "\x89"
        "0"},
    {0x2032, "'"},
    {0x2033, "''"},
    {0x2034, "'''"},
    {0x2035, "`"},
    {0x2036, "``"},
    {0x2037, "```"},
    {0x2039, "\x8B"},
    {0x203A, "\x9B"},
    {0x203C, "!!"},
    {0x203E, "\xAF"},
    {0x2044, "/"},
    {0x2070, "0"},
    {0x2071, "i"},
    {0x2074, "4"},
    {0x2075, "5"},
    {0x2076, "6"},
    {0x2077, "7"},
    {0x2078, "8"},
    {0x2079, "9"},
    {0x2080, "0"},
    {0x2081, "1"},
    {0x2082, "2"},
    {0x2083, "3"},
    {0x2084, "4"},
    {0x2085, "5"},
    {0x2086, "6"},
    {0x2087, "7"},
    {0x2088, "8"},
    {0x2089, "9"},
    {0x20AC, "\x80"},
    {0x2100, "a/c"},
    {0x2101, "a/s"},
    {0x2103,
        "\xB0"
        "C"},
    {0x2105, "c/o"},
    {0x2106, "c/u"},
    {0x2109,
        "\xB0"
        "F"},
    {0x2116, "No"},
    {0x2120, "SM"},
    {0x2121, "TEL"},
    {0x2122, "\x99"},
    {0x2153, "1/3"},
    {0x2154, "2/3"},
    {0x2155, "1/5"},
    {0x2156, "2/5"},
    {0x2157, "3/5"},
    {0x2158, "4/5"},
    {0x2159, "1/6"},
    {0x215A, "5/6"},
    {0x215B, "1/8"},
    {0x215C, "3/8"},
    {0x215D, "5/8"},
    {0x215E, "7/8"},
    {0x215F, "1/"},
    {0x2160, "I"},
    {0x2161, "II"},
    {0x2162, "III"},
    {0x2163, "IV"},
    {0x2164, "V"},
    {0x2165, "VI"},
    {0x2166, "VII"},
    {0x2167, "VIII"},
    {0x2168, "IX"},
    {0x2169, "X"},
    {0x216A, "XI"},
    {0x216B, "XII"},
    {0x2171, "ii"},
    {0x2172, "iii"},
    {0x2173, "iv"},
    {0x2174, "v"},
    {0x2175, "vi"},
    {0x2176, "vii"},
    {0x2177, "viii"},
    {0x2178, "ix"},
    {0x2179, "x"},
    {0x217A, "xi"},
    {0x217B, "xii"},
    {0x2212, "-"},
};

// The glyph names of the Dingbats font and their characters, sorted by name.
struct DingbatName {
    const char* name;
    uint16_t unicode;
};

const DingbatName kDingbatNames[] = {
    {"a1", 0x2701},
    {"a10", 0x2721},
    {"a100", 0x275E},
    {"a101", 0x2761},
    {"a102", 0x2762},
    {"a103", 0x2763},
    {"a104", 0x2764},
    {"a105", 0x2710},
    {"a106", 0x2765},
    {"a107", 0x2766},
    {"a108", 0x2767},
    {"a109", 0x2660},
    {"a11", 0x261B},
    {"a110", 0x2665},
    {"a111", 0x2666},
    {"a112", 0x2663},
    {"a117", 0x2709},
    {"a118", 0x2708},
    {"a119", 0x2707},
    {"a12", 0x261E},
    {"a120", 0x2460},
    {"a121", 0x2461},
    {"a122", 0x2462},
    {"a123", 0x2463},
    {"a124", 0x2464},
    {"a125", 0x2465},
    {"a126", 0x2466},
    {"a127", 0x2467},
    {"a128", 0x2468},
    {"a129", 0x2469},
    {"a13", 0x270C},
    {"a130", 0x2776},
    {"a131", 0x2777},
    {"a132", 0x2778},
    {"a133", 0x2779},
    {"a134", 0x277A},
    {"a135", 0x277B},
    {"a136", 0x277C},
    {"a137", 0x277D},
    {"a138", 0x277E},
    {"a139", 0x277F},
    {"a14", 0x270D},
    {"a140", 0x2780},
    {"a141", 0x2781},
    {"a142", 0x2782},
    {"a143", 0x2783},
    {"a144", 0x2784},
    {"a145", 0x2785},
    {"a146", 0x2786},
    {"a147", 0x2787},
    {"a148", 0x2788},
    {"a149", 0x2789},
    {"a15", 0x270E},
    {"a150", 0x278A},
    {"a151", 0x278B},
    {"a152", 0x278C},
    {"a153", 0x278D},
    {"a154", 0x278E},
    {"a155", 0x278F},
    {"a156", 0x2790},
    {"a157", 0x2791},
    {"a158", 0x2792},
    {"a159", 0x2793},
    {"a16", 0x270F},
    {"a160", 0x2794},
    {"a161", 0x2192},
    {"a162", 0x27A3},
    {"a163", 0x2194},
    {"a164", 0x2195},
    {"a165", 0x2799},
    {"a166", 0x279B},
    {"a167", 0x279C},
    {"a168", 0x279D},
    {"a169", 0x279E},
    {"a17", 0x2711},
    {"a170", 0x279F},
    {"a171", 0x27A0},
    {"a172", 0x27A1},
    {"a173", 0x27A2},
    {"a174", 0x27A4},
    {"a175", 0x27A5},
    {"a176", 0x27A6},
    {"a177", 0x27A7},
    {"a178", 0x27A8},
    {"a179", 0x27A9},
    {"a18", 0x2712},
    {"a180", 0x27AB},
    {"a181", 0x27AD},
    {"a182", 0x27AF},
    {"a183", 0x27B2},
    {"a184", 0x27B3},
    {"a185", 0x27B5},
    {"a186", 0x27B8},
    {"a187", 0x27BA},
    {"a188", 0x27BB},
    {"a189", 0x27BC},
    {"a19", 0x2713},
    {"a190", 0x27BD},
    {"a191", 0x27BE},
    {"a192", 0x279A},
    {"a193", 0x27AA},
    {"a194", 0x27B6},
    {"a195", 0x27B9},
    {"a196", 0x2798},
    {"a197", 0x27B4},
    {"a198", 0x27B7},
    {"a199", 0x27AC},
    {"a2", 0x2702},
    {"a20", 0x2714},
    {"a200", 0x27AE},
    {"a201", 0x27B1},
    {"a202", 0x2703},
    {"a203", 0x2750},
    {"a204", 0x2752},
    {"a21", 0x2715},
    {"a22", 0x2716},
    {"a23", 0x2717},
    {"a24", 0x2718},
    {"a25", 0x2719},
    {"a26", 0x271A},
    {"a27", 0x271B},
    {"a28", 0x271C},
    {"a29", 0x2722},
    {"a3", 0x2704},
    {"a30", 0x2723},
    {"a31", 0x2724},
    {"a32", 0x2725},
    {"a33", 0x2726},
    {"a34", 0x2727},
    {"a35", 0x2605},
    {"a36", 0x2729},
    {"a37", 0x272A},
    {"a38", 0x272B},
    {"a39", 0x272C},
    {"a4", 0x260E},
    {"a40", 0x272D},
    {"a41", 0x272E},
    {"a42", 0x272F},
    {"a43", 0x2730},
    {"a44", 0x2731},
    {"a45", 0x2732},
    {"a46", 0x2733},
    {"a47", 0x2734},
    {"a48", 0x2735},
    {"a49", 0x2736},
    {"a5", 0x2706},
    {"a50", 0x2737},
    {"a51", 0x2738},
    {"a52", 0x2739},
    {"a53", 0x273A},
    {"a54", 0x273B},
    {"a55", 0x273C},
    {"a56", 0x273D},
    {"a57", 0x273E},
    {"a58", 0x273F},
    {"a59", 0x2740},
    {"a6", 0x271D},
    {"a60", 0x2741},
    {"a61", 0x2742},
    {"a62", 0x2743},
    {"a63", 0x2744},
    {"a64", 0x2745},
    {"a65", 0x2746},
    {"a66", 0x2747},
    {"a67", 0x2748},
    {"a68", 0x2749},
    {"a69", 0x274A},
    {"a7", 0x271E},
    {"a70", 0x274B},
    {"a71", 0x25CF},
    {"a72", 0x274D},
    {"a73", 0x25A0},
    {"a74", 0x274F},
    {"a75", 0x2751},
    {"a76", 0x25B2},
    {"a77", 0x25BC},
    {"a78", 0x25C6},
    {"a79", 0x2756},
    {"a8", 0x271F},
    {"a81", 0x25D7},
    {"a82", 0x2758},
    {"a83", 0x2759},
    {"a84", 0x275A},
    {"a9", 0x2720},
    {"a97", 0x275B},
    {"a98", 0x275C},
    {"a99", 0x275D},
};

int dingbatUnicode(const char* name)
{
    const DingbatName* end = kDingbatNames + sizeof kDingbatNames / sizeof kDingbatNames[0];
    const DingbatName* it = std::lower_bound(kDingbatNames, end, name,
        [](const DingbatName& d, const char* n) { return std::strcmp(d.name, n) < 0; });
    return it != end && std::strcmp(it->name, name) == 0 ? it->unicode : -1;
}

// ---------------------------------------------------------------------------
// Combining marks: a sorted table for the width rules.
const uint16_t kMarkRanges[][2] = {
    {0x0591, 0x05B8},
    {0x05BB, 0x05BD},
    {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},
    {0x05C7, 0x05C7},
    {0x0610, 0x0615},
    {0x064B, 0x065E},
    {0x0670, 0x0670},
    {0x06D6, 0x06DC},
    {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},
    {0x06EA, 0x06ED},
    {0x0730, 0x074A},
    {0x07A6, 0x07B0},
    // Devanagari to Malayalam: vowel signs, nuktas and the other marks.
    {0x0901, 0x0903},
    {0x093C, 0x093C},
    {0x093E, 0x094D},
    {0x0951, 0x0954},
    {0x0962, 0x0963},
    {0x0981, 0x0983},
    {0x09BC, 0x09BC},
    {0x09BE, 0x09C4},
    {0x09C7, 0x09C8},
    {0x09CB, 0x09CD},
    {0x09D7, 0x09D7},
    {0x09E2, 0x09E3},
    {0x0A01, 0x0A03},
    {0x0A3C, 0x0A3C},
    {0x0A3E, 0x0A42},
    {0x0A47, 0x0A48},
    {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71},
    {0x0A81, 0x0A83},
    {0x0ABC, 0x0ABC},
    {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9},
    {0x0ACB, 0x0ACD},
    {0x0AE2, 0x0AE3},
    {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C},
    {0x0B3E, 0x0B43},
    {0x0B47, 0x0B48},
    {0x0B4B, 0x0B4D},
    {0x0B56, 0x0B57},
    {0x0B82, 0x0B82},
    {0x0BBE, 0x0BC2},
    {0x0BC6, 0x0BC8},
    {0x0BCA, 0x0BCD},
    {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03},
    {0x0C3E, 0x0C44},
    {0x0C46, 0x0C48},
    {0x0C4A, 0x0C4D},
    {0x0C55, 0x0C56},
    {0x0C82, 0x0C83},
    {0x0CBC, 0x0CBC},
    {0x0CBE, 0x0CC4},
    {0x0CC6, 0x0CC8},
    {0x0CCA, 0x0CCD},
    {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03},
    {0x0D3E, 0x0D43},
    {0x0D46, 0x0D48},
    {0x0D4A, 0x0D4D},
    {0x0D57, 0x0D57},
    {0x0D82, 0x0DF3},
    {0x0E31, 0x0E4E},
    {0x0EB1, 0x0ECD},
    {0x0F18, 0x0FBC},
    {0x17B6, 0x17DD},
    {0x19B5, 0x19BA},
    {0x25CC, 0x25CC},
};

// ---------------------------------------------------------------------------

bool isCID(const IPFont* font)
{
    return font && (font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2));
}

// A CharString of n records on the heap, count n.
CharString* newChars(int n)
{
    CharString* cs = ipCharStringAlloc(nullptr, std::max(n, 1));
    if (cs)
        cs->count = n;
    return cs;
}

// Records grow by doubling.
bool ensureRoom(CharString** cs, int need)
{
    if ((*cs)->capacity >= need)
        return true;
    int capacity = std::max(need, (*cs)->capacity * 2);
    CharString* bigger = ipCharStringAlloc(nullptr, capacity);
    if (!bigger)
        return false;
    std::memcpy(bigger->records(), (*cs)->records(), sizeof(CharRecord) * static_cast<size_t>((*cs)->count));
    bigger->count = (*cs)->count;
    std::free(*cs);
    *cs = bigger;
    return true;
}

void getPoints(const CharRecord& r, float p[4])
{
    std::memcpy(p, r.data, 4 * sizeof(float));
}

void setPoints(CharRecord& r, const float p[4])
{
    std::memcpy(r.data, p, 4 * sizeof(float));
}

// The units of a text, one record each, or one record of a ligature's value;
// a record made of several shares the source's extent in equal parts.
bool appendText(CharString** out, const CharRecord& source, const IChar* units, int n)
{
    if (n > 1) {
        char letters[kMaxUnits + 1];
        for (int i = 0; i < n; i++)
            letters[i] = static_cast<char>(units[i] & 0xFF);
        letters[n] = 0;
        bool plain = true;
        for (int i = 0; i < n; i++)
            plain = plain && units[i] < 0x100;
        int ligature = plain ? ipLigatureToUnicode(letters) : -1;
        if (ligature > 0) {
            IChar one = static_cast<IChar>(ligature);
            return appendText(out, source, &one, 1);
        }
    }
    if (!ensureRoom(out, (*out)->count + n))
        return false;
    float p[4];
    getPoints(source, p);
    for (int i = 0; i < n; i++) {
        CharRecord r = source;
        r.unicode = units[i];
        if (n > 1) {
            float q[4] = {p[0] + (p[2] - p[0]) * i / n, p[1] + (p[3] - p[1]) * i / n,
                p[0] + (p[2] - p[0]) * (i + 1) / n, p[1] + (p[3] - p[1]) * (i + 1) / n};
            setPoints(r, q);
        }
        (*out)->records()[(*out)->count++] = r;
    }
    return true;
}

// Every code through a CMap (code to text).
CharString* mapThrough(IPFont* font, IPCMap* cmap, const CharString* codes)
{
    if (!codes || codes->count == 0)
        return nullptr;
    CharString* out = newChars(0);
    if (!out)
        return nullptr;
    if (!ensureRoom(&out, codes->count)) {
        std::free(out);
        return nullptr;
    }
    IChar units[kMaxUnits];
    for (int i = 0; i < codes->count; i++) {
        const CharRecord& r = codes->records()[i];
        int n = ipCMapLookup(cmap, font, units, kMaxUnits, r.code);
        if (n < 1) {
            units[0] = r.code;
            n = 1;
        }
        if (!appendText(&out, r, units, n)) {
            std::free(out);
            return nullptr;
        }
    }
    return out;
}

// Code to CID by the Encoding CMap (the code itself for Identity encodings).
uint32_t cidOf(IPFont* font, int code)
{
    if (!font->encodingCMap)
        return static_cast<uint32_t>(code);
    IChar unit = 0;
    if (!ipCMapIsMapped(font->encodingCMap, static_cast<uint32_t>(code)))
        return static_cast<uint32_t>(code);
    ipCMapLookup(font->encodingCMap, font, &unit, 1, static_cast<uint32_t>(code));
    return unit;
}

// Each code's units through one CMap, looked up by the code itself or by its
// CID; a key the map lacks (or maps to nothing) reads as 0.
CharString* mapEachCode(IPFont* font, IPCMap* cmap, const CharString* codes, bool byCid)
{
    CharString* out = newChars(0);
    if (!out || !ensureRoom(&out, codes->count)) {
        std::free(out);
        return nullptr;
    }
    IChar units[kMaxUnits];
    for (int i = 0; i < codes->count; i++) {
        const CharRecord& r = codes->records()[i];
        uint32_t key = byCid ? cidOf(font, r.code) : r.code;
        int n = 0;
        if (ipCMapIsMapped(cmap, key))
            n = ipCMapLookup(cmap, font, units, kMaxUnits, key);
        if (n < 1) {
            units[0] = 0;
            n = 1;
        }
        if (!appendText(&out, r, units, n)) {
            std::free(out);
            return nullptr;
        }
    }
    return out;
}

// Code to CID to text by the character collection's CMap.
CharString* mapThroughCollection(IPFont* font, const CharString* codes)
{
    return mapEachCode(font, font->cidUnicode, codes, true);
}

// A composite font's codes through its ToUnicode map. A code the map lacks
// reads as 0, even where the character collection has a value for its CID:
// the file gives no text for it, and the code is a glyph number, not a
// character.
CharString* mapCompositeThrough(IPFont* font, const CharString* codes)
{
    bool all = true;
    for (int i = 0; i < codes->count && all; i++)
        all = ipCMapIsMapped(font->toUnicode, codes->records()[i].code) != 0;
    if (all)
        return mapThrough(font, font->toUnicode, codes);
    return mapEachCode(font, font->toUnicode, codes, false);
}

// The symbol state, settled on first use.
bool isSymbolFont(IPFont* font)
{
    if (font->symbolState == 0) {
        char name[IP_FONT_NAME_SIZE];
        ipFontGetName(font, name, sizeof name);
        bool symbol = font->symbolMark != 0;
        if (!symbol) {
            std::string lower(name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const char* word : {"wingdings", "webdings", "symbol", "dingbats"})
                symbol = symbol || lower.find(word) != std::string::npos;
        }
        font->symbolState = symbol ? 1 : 2;
    }
    return font->symbolState == 1;
}

// Whether the font's Encoding names a base encoding (a name, or a dictionary
// with BaseEncoding): its codes then have that encoding's glyph names.
bool namesItsEncoding(IPFont* font)
{
    if (!font->dict)
        return false;
    IPObj* encoding = ipDictGetQuietStr(font->dict, "Encoding", -1);
    IPObj* base = nullptr;
    if (encoding && encoding->type == IPOBJ_REF)
        encoding = ipDocResolveValueQuiet(ipDictGetDoc(font->dict), encoding);
    if (encoding && encoding->type == IPOBJ_DICT && encoding->v.dict)
        base = ipDictGetQuietStr(encoding->v.dict, "BaseEncoding", IPOBJ_NAME);
    else if (encoding && encoding->type == IPOBJ_NAME)
        base = encoding;
    olkClearError();
    return base && base->v.name && ipFontEncodingCodeFromName(base->v.name->text) != IP_FONT_ENC_CUSTOM;
}

// A glyph name outside the list read by its form: uniXXXX, uXXXX[XX], a
// name with a suffix after '.', the first part of a ligature name with '_'.
int unicodeOfName(const char* name)
{
    if (!name || !*name)
        return -1;
    int u = ipGlyphToUnicode(ipGlyphIndexFromName(name));
    if (u >= 0)
        return u;
    u = dingbatUnicode(name);
    if (u >= 0)
        return u;
    auto hexValue = [](const char* s, int digits) -> long {
        char* end = nullptr;
        for (int i = 0; i < digits; i++)
            if (!std::isxdigit(static_cast<unsigned char>(s[i])))
                return -1;
        std::string text(s, static_cast<size_t>(digits));
        long v = std::strtol(text.c_str(), &end, 16);
        return v;
    };
    size_t len = std::strlen(name);
    if (len >= 7 && std::strncmp(name, "uni", 3) == 0) {
        long v = hexValue(name + 3, 4);
        if (v >= 0 && v < 0xD800)
            return static_cast<int>(v);
        if (v >= 0xE000 && v <= 0xFFFF)
            return static_cast<int>(v);
    }
    if (len >= 5 && len <= 7 && name[0] == 'u') {
        long v = hexValue(name + 1, static_cast<int>(len - 1));
        if (v >= 0 && v <= 0xFFFF && (v < 0xD800 || v >= 0xE000))
            return static_cast<int>(v);
    }
    if (const char* dot = std::strchr(name, '.'); dot && dot != name) {
        std::string base(name, static_cast<size_t>(dot - name));
        return unicodeOfName(base.c_str());
    }
    return -1;
}

// A Dingbats font shown from the built-in metrics without an encoding of the
// file's own reads its codes through the font's built-in encoding.
int builtInDingbat(const IPFont* font, int code)
{
    if (!(font->typeFlags & IP_FONT_STANDARD_METRICS) || font->hasDifferences || !font->dict
        || ipDictGetQuietStr(font->dict, "Encoding", -1))
        return -1;
    char name[IP_FONT_NAME_SIZE];
    ipFontGetName(font, name, sizeof name);
    if (std::strcmp(name, "ZapfDingbats") != 0 && std::strcmp(name, "Dingbats") != 0)
        return -1;
    int first = 0, last = 0, count = 0, total = 0;
    const IPFontWidth* records = ipStandardMetricsFind(name, &first, &last, &count, &total);
    for (int i = 0; records && i < total; i++)
        if (records[i].code == code)
            return unicodeOfName(ipGlyphNameFromIndex(records[i].glyph));
    return -1;
}

// Decoding by glyph names, then the PDFDocEncoding table on what stayed a code.
CharString* decodeByNames(IPFont* font, const CharString* codes)
{
    CharString* out = ipCharStringCreate(nullptr, codes->records(), codes->count);
    if (!out)
        return nullptr;
    IChar** table = ipGetPdfDocTables();
    for (int i = 0; i < out->count; i++) {
        CharRecord& r = out->records()[i];
        int code = r.code;
        if (ipFontIsSpaceCode(font, code)) {
            r.unicode = code == 32 ? 32 : 0xFFFE;
            continue;
        }
        if (code < 256 && code > 32 && !font->toUnicode && font->unicodeCache[code]) {
            r.unicode = font->unicodeCache[code];
            continue;
        }
        if (code < 256) {
            int u = builtInDingbat(font, code);
            if (u < 0)
                u = ipFontGlyphUnicode(font, code);
            if (u < 0 && font->glyphNames[code])
                u = unicodeOfName(font->glyphNames[code]);
            if (u < 0 && !font->glyphNames[code] && font->differencesOnly && font->program) {
                // Differences over no base encoding leave the other codes to
                // the program's own encoding, which draws them.
                const char* own = ipRawFontEncodingName(font->program, code);
                olkClearError();
                if (own)
                    u = unicodeOfName(own);
            }
            if (u >= 0) {
                r.unicode = static_cast<uint16_t>(u);
                // What a glyph name gives is the code's value for good.
                if (code > 32 && u >= 32 && !font->toUnicode)
                    font->unicodeCache[code] = static_cast<uint16_t>(u);
                continue;
            }
            if (table && table[code] && table[code][0])
                r.unicode = table[code][0];
            else
                r.unicode = static_cast<uint16_t>(code);
        }
    }
    return out;
}

// Drops the font's cached Unicode values when a user character map was set
// since they were filled: a map set on fonts already read changes their text.
void followUserMap(IPFont* font)
{
    int generation = ipGetFontEncodingMapGeneration();
    if (font->userMapGeneration != generation) {
        ipFontResetCharMaps(font);
        font->userMapGeneration = generation;
    }
}

// The thread's user character map for the font: NULL when there is none.
OutputMap* userMapOf(const IPFont* font)
{
    auto* input = static_cast<InputMap*>(ipGetFontEncodingMap());
    if (!input || !font)
        return nullptr;
    char name[256];
    name[0] = 0;
    ipFontGetName(font, name, sizeof name);
    if (!name[0])
        return nullptr;
    return olkInputMapGetOutputMap(input, name);
}

// Codes through the user character map: a code the map has reads as its
// text, others through ToUnicode or their glyph names. NULL when the output
// would pass twice the count plus 10 records.
CharString* decodeByUserMap(IPFont* font, OutputMap* map, const CharString* codes)
{
    int limit = codes->count * 2 + 10;
    CharString* named = decodeByNames(font, codes);
    CharString* out = newChars(0);
    if (!named || !out || !ensureRoom(&out, limit)) {
        std::free(named);
        std::free(out);
        return nullptr;
    }
    IChar units[kMaxUnits];
    bool fits = true;
    for (int i = 0; i < codes->count && fits; i++) {
        const CharRecord& r = codes->records()[i];
        const IChar* text = olkOutputMapLookup(map, static_cast<IChar>(r.code));
        int n = 0;
        if (text) {
            while (text[n] && n < kMaxUnits)
                n++;
            std::memcpy(units, text, sizeof(IChar) * static_cast<size_t>(n));
        } else if (font->toUnicode && ipCMapIsMapped(font->toUnicode, r.code)) {
            n = std::max(ipCMapLookup(font->toUnicode, font, units, kMaxUnits, r.code), 1);
        } else {
            units[0] = named->records()[i].unicode;
            n = 1;
        }
        if (n == 0)
            continue;
        fits = out->count + n <= limit;
        // Units as they are: a map's text is what the user asked for.
        for (int k = 0; fits && k < n; k++) {
            CharRecord c = r;
            float p[4];
            getPoints(r, p);
            if (n > 1) {
                float q[4] = {p[0] + (p[2] - p[0]) * k / n, p[1] + (p[3] - p[1]) * k / n,
                    p[0] + (p[2] - p[0]) * (k + 1) / n, p[1] + (p[3] - p[1]) * (k + 1) / n};
                setPoints(c, q);
            }
            c.unicode = units[k];
            out->records()[out->count++] = c;
        }
    }
    std::free(named);
    if (!fits) {
        std::free(out);
        return nullptr;
    }
    return out;
}

int uppercase(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The Unicode-to-code table, grown by doubling to hold the value.
int32_t* tableSlot(IPFont* font, int u)
{
    if (u < 0 || u >= kUnicodeTableMax)
        return nullptr;
    if (u >= font->unicodeToCodeSize) {
        int size = std::max(256, font->unicodeToCodeSize);
        while (size <= u)
            size *= 2;
        size = std::min(size, kUnicodeTableMax);
        auto* grown = static_cast<int32_t*>(
            std::realloc(font->unicodeToCode, sizeof(int32_t) * static_cast<size_t>(size)));
        if (!grown)
            return nullptr;
        std::memset(grown + font->unicodeToCodeSize, 0,
            sizeof(int32_t) * static_cast<size_t>(size - font->unicodeToCodeSize));
        font->unicodeToCode = grown;
        font->unicodeToCodeSize = size;
    }
    return &font->unicodeToCode[u];
}

void addCandidate(int32_t* list, int* n, int code)
{
    if (code < 0 || *n >= 20)
        return;
    for (int i = 0; i < *n; i++)
        if (list[i] == code)
            return;
    list[(*n)++] = code;
    list[*n] = -1;
}

// The candidates for a value (ended by -1).
void gatherCandidates(IPFont* font, int u, int check, int32_t list[21])
{
    int n = 0;
    list[0] = -1;
    OutputMap* map = userMapOf(font);
    if (map) {
        IChar text[2] = {static_cast<IChar>(u), 0};
        int code = olkOutputMapFindCode(map, text);
        if (code >= 0 && code != 0xFFFE) {
            addCandidate(list, &n, code);
            return;
        }
    }
    if (font->toUnicode) {
        int code = ipCMapReverseMap(font->toUnicode, font, u);
        if (code < 0 && font->caseRepair && isLetter(u)) {
            int other = uppercase(u) == u ? u + 32 : uppercase(u);
            code = ipCMapReverseMap(font->toUnicode, font, other);
        }
        // The user's map has the last word on what a code reads as.
        if (code >= 0 && map) {
            const IChar* mapped = olkOutputMapLookup(map, static_cast<IChar>(code));
            if (mapped && !(mapped[0] == u && mapped[1] == 0))
                code = -1;
        }
        if (code >= 0) {
            addCandidate(list, &n, code);
            return;
        }
        (void)check;
    }
    if (isCID(font)) {
        if (font->cidUnicode) {
            if (u < 0x2E80) {
                int cid = ipCMapReverseMap(font->cidUnicode, font, u);
                int code
                    = cid >= 0 && font->encodingCMap ? ipCMapReverseMap(font->encodingCMap, font, cid) : cid;
                addCandidate(list, &n, code);
            } else {
                int32_t all[21];
                for (int32_t& v : all)
                    v = -1;
                ipCMapReverseMapAll(font->cidUnicode, font, u, all);
                if (font->encodingCMap)
                    ipCMapReverseMapArray(font->encodingCMap, font, all);
                for (int i = 0; i < 20 && all[i] >= 0; i++)
                    addCandidate(list, &n, all[i]);
            }
        } else if (font->encodingCMap && !ipFontEncodingIsIdentity(font)) {
            addCandidate(list, &n, ipCMapReverseMap(font->encodingCMap, font, u));
        }
        return;
    }
    // Simple fonts: through the glyph names. A code must also read as u: a
    // ToUnicode map that gives the code another character says what the
    // glyph is (subset fonts reuse the standard codes for other letters).
    auto readsAs = [&](int code) {
        if (!font->toUnicode || !ipCMapIsMapped(font->toUnicode, static_cast<uint32_t>(code)))
            return true;
        return ipFontGetUnicode(font, code) == u;
    };
    int glyph = u > 255 ? ipUnicodeToGlyph(u) : -1;
    for (int code = 0; code < 256; code++) {
        const char* name = font->glyphNames[code];
        if (!name || std::strcmp(name, ".notdef") == 0)
            continue;
        if ((glyph >= 0 ? ipGlyphIndexFromName(name) == glyph : ipFontGlyphUnicode(font, code) == u) && readsAs(code))
            addCandidate(list, &n, code);
    }
    if (n == 0 && !font->hasDifferences && u < 256 && font->encoding == IP_FONT_ENC_CUSTOM && readsAs(u))
        addCandidate(list, &n, u);
}

} // namespace

int ipGlyphNameUnicode(const char* name)
{
    return unicodeOfName(name);
}

// ---------------------------------------------------------------------------
// Ligatures

int ipLigatureToUnicode(const char* letters)
{
    if (!letters)
        return -1;
    for (const Ligature& l : kLigatures)
        if (std::strcmp(l.letters, letters) == 0)
            return l.unicode;
    return -1;
}

const char* ipUnicodeToLigature(int unicode)
{
    for (const Ligature& l : kLigatures)
        if (l.unicode == unicode)
            return l.letters;
    return nullptr;
}

int ipIsCombiningMark(int unicode)
{
    int lo = 0, hi = static_cast<int>(sizeof kMarkRanges / sizeof kMarkRanges[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (unicode < kMarkRanges[mid][0])
            hi = mid - 1;
        else if (unicode > kMarkRanges[mid][1])
            lo = mid + 1;
        else
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Decoding

CharString* ipFontDecodeChars(IPFont* font, const CharString* codes)
{
    if (!font || !codes || codes->count <= 0)
        return nullptr;
    followUserMap(font);
    if (font->typeFlags & IP_FONT_UNUSABLE) {
        CharString* copy = ipCharStringCreate(nullptr, codes->records(), codes->count);
        if (copy)
            for (int i = 0; i < copy->count; i++)
                copy->records()[i].unicode = copy->records()[i].code;
        return copy;
    }
    if (OutputMap* map = userMapOf(font))
        if (CharString* mapped = decodeByUserMap(font, map, codes))
            return mapped;
    if (isCID(font)) {
        if (font->toUnicode)
            return mapCompositeThrough(font, codes);
        if (font->cidUnicode)
            return mapThroughCollection(font, codes);
        // A CIDFontType2 program's own table is read with the program.
        return nullptr;
    }
    if (font->toUnicode && (font->descriptorFlags & 4) && font->encoding == IP_FONT_ENC_CUSTOM)
        return mapThrough(font, font->toUnicode, codes);
    if (font->toUnicode && ipCMapAnyCharMapped(font->toUnicode, codes)) {
        // Codes the ToUnicode map lacks read by their glyph names.
        CharString* mapped = mapThrough(font, font->toUnicode, codes);
        if (!mapped)
            return nullptr;
        bool all = true;
        for (int i = 0; i < codes->count && all; i++)
            all = ipCMapIsMapped(font->toUnicode, codes->records()[i].code) != 0;
        if (all)
            return mapped;
        std::free(mapped);
        CharString* named = decodeByNames(font, codes);
        if (!named)
            return nullptr;
        CharString* out = newChars(0);
        if (!out || !ensureRoom(&out, codes->count)) {
            std::free(named);
            std::free(out);
            return nullptr;
        }
        IChar units[kMaxUnits];
        for (int i = 0; i < codes->count; i++) {
            const CharRecord& r = codes->records()[i];
            bool ok;
            if (ipCMapIsMapped(font->toUnicode, r.code)) {
                int n = ipCMapLookup(font->toUnicode, font, units, kMaxUnits, r.code);
                ok = appendText(&out, r, units, std::max(n, 1));
            } else {
                IChar unit = named->records()[i].unicode;
                ok = appendText(&out, r, &unit, 1);
            }
            if (!ok) {
                std::free(named);
                std::free(out);
                return nullptr;
            }
        }
        std::free(named);
        return out;
    }
    if (isSymbolFont(font)) {
        // Glyph names that all read as characters (Dingbats names, names a
        // Differences array gives, or an encoding the file names) say more
        // than the codes.
        bool named = !namesItsEncoding(font);
        for (int i = 0; i < codes->count && named; i++) {
            int code = codes->records()[i].code;
            const char* name = code < 256 ? font->glyphNames[code] : nullptr;
            named = builtInDingbat(font, code) >= 0 || (name && dingbatUnicode(name) >= 0)
                || (font->hasDifferences && name
                    && (ipFontGlyphUnicode(font, code) >= 0 || unicodeOfName(name) >= 0));
        }
        if (named || namesItsEncoding(font))
            return decodeByNames(font, codes);
        CharString* copy = ipCharStringCreate(nullptr, codes->records(), codes->count);
        if (copy)
            for (int i = 0; i < copy->count; i++)
                copy->records()[i].unicode = copy->records()[i].code;
        return copy;
    }
    return decodeByNames(font, codes);
}

void ipFontRepairCase(IPFont* font, CharString* decoded, const CharString* requested)
{
    if (!font || !decoded || !requested || !font->caseRepair || !font->dict
        || font->encoding != IP_FONT_ENC_WINANSI || font->differencesOnly
        || decoded->count != requested->count || decoded->count == 0)
        return;
    for (int i = 0; i < decoded->count; i++) {
        CharRecord& d = decoded->records()[i];
        int want = requested->records()[i].unicode;
        if (isLetter(d.unicode) && isLetter(want) && d.unicode != want
            && uppercase(d.unicode) == uppercase(want)) {
            d.unicode = static_cast<uint16_t>(want);
            ipCMapSetCodeValue(font->toUnicode, d.code, want);
            if (d.code < 256)
                font->unicodeCache[d.code] = 0;
        }
    }
}

CharString* ipFontDecodeCharsRepaired(IPFont* font, const CharString* codes, const CharString* requested)
{
    CharString* out = ipFontDecodeChars(font, codes);
    if (out)
        ipFontRepairCase(font, out, requested);
    return out;
}

int ipFontGetUnicode(IPFont* font, int code)
{
    if (!font)
        return code;
    if (code == 0xFFFE)
        return 32;
    if (font->typeFlags & IP_FONT_UNUSABLE)
        return code;
    followUserMap(font);
    if (code >= 0 && code < 256 && font->unicodeCache[code])
        return font->unicodeCache[code];
    CharString* one = newChars(1);
    if (!one)
        return 0;
    std::memset(one->records(), 0, sizeof(CharRecord));
    one->records()[0].unicode = static_cast<uint16_t>(code);
    one->records()[0].code = static_cast<uint16_t>(code);
    CharString* decoded = ipFontDecodeCharsRepaired(font, one, one);
    std::free(one);
    if (!decoded)
        return 0;
    int u = decoded->count > 0 ? decoded->records()[0].unicode : 0;
    int count = decoded->count;
    std::free(decoded);
    if (u < 32)
        return 32;
    if (code >= 33 && code < 256 && count == 1)
        font->unicodeCache[code] = static_cast<uint16_t>(u);
    return u;
}

IChar* ipFontGetUnicodeStr(IPFont* font, int code)
{
    auto single = [](int unit) {
        auto* s = static_cast<IChar*>(olkmalloc(2 * sizeof(IChar), "ipFontGetUnicodeStr"));
        if (s) {
            s[0] = static_cast<IChar>(unit);
            s[1] = 0;
        }
        return s;
    };
    if (code == 0xFFFE)
        return single(32);
    if (!font || (font->typeFlags & IP_FONT_UNUSABLE))
        return single(code);
    followUserMap(font);
    if (code >= 32 && code < 256 && font->unicodeCache[code])
        return single(font->unicodeCache[code]);
    CharString* one = newChars(1);
    if (!one)
        return nullptr;
    std::memset(one->records(), 0, sizeof(CharRecord));
    one->records()[0].unicode = static_cast<uint16_t>(code);
    one->records()[0].code = static_cast<uint16_t>(code);
    CharString* decoded = ipFontDecodeCharsRepaired(font, one, one);
    std::free(one);
    if (!decoded || decoded->count == 0) {
        std::free(decoded);
        return single(0);
    }
    IChar* out;
    if (decoded->count == 1) {
        ipFontMarkSpaceChars(font, decoded);
        int u = decoded->records()[0].unicode;
        if (code >= 33 && code < 256 && u >= 32)
            font->unicodeCache[code] = static_cast<uint16_t>(u);
        out = single(u == 0xFFFE ? 32 : u);
    } else {
        out = static_cast<IChar*>(
            olkmalloc(sizeof(IChar) * static_cast<size_t>(decoded->count + 1), "ipFontGetUnicodeStr"));
        if (out) {
            for (int i = 0; i < decoded->count; i++)
                out[i] = decoded->records()[i].unicode;
            out[decoded->count] = 0;
        }
    }
    std::free(decoded);
    return out;
}

CharString* ipFontCharStringToUnicode(IPFont* font, const CharString* codes)
{
    if (!codes)
        return nullptr;
    CharString* out = ipFontDecodeChars(font, codes);
    if (!out) {
        out = ipCharStringCreate(nullptr, codes->records(), codes->count);
        if (!out)
            return nullptr;
    }
    for (int i = 0; i < out->count; i++)
        if (out->records()[i].unicode < 32)
            out->records()[i].unicode = 32;
    return out;
}

CharString* ipFontDecodeString(OLKChain* arena, IPFont* font, const IPString* s)
{
    if (!font || !s || s->length <= 0)
        return nullptr;
    auto finish = [](CharString* cs) {
        if (cs)
            for (int i = 0; i < cs->count; i++)
                std::memset(cs->records()[i].data, 0, sizeof cs->records()[i].data);
        return cs;
    };
    if (isCID(font)) {
        IPCMap* cmap = font->encodingCMap ? font->encodingCMap : font->toUnicode;
        int n;
        if (cmap) {
            n = ipCharStringFromCodes(nullptr, s, cmap);
            CharString* cs = ipCharStringAlloc(arena, std::max(n, 1));
            if (!cs)
                return nullptr;
            cs->count = ipCharStringFromCodes(cs, s, cmap);
            cs->count = std::min(cs->count, cs->capacity);
            return finish(cs);
        }
        int kind = ipFontDictGetProgramType(font->dict);
        if ((kind == IP_PROGRAM_CIDCFF || kind == IP_PROGRAM_CIDTRUETYPE || ipFontIsIdentity(font))
            && s->length % 2 == 0) {
            CharString* cs = ipCharStringAlloc(arena, s->length / 2);
            if (!cs)
                return nullptr;
            cs->count = std::min(ipCharStringFromTwoByteCodes(cs, s), cs->capacity);
            return finish(cs);
        }
    }
    CharString* cs = ipCharStringAlloc(arena, s->length);
    if (!cs)
        return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(s->data());
    for (int i = 0; i < s->length; i++) {
        cs->records()[i].unicode = b[i];
        cs->records()[i].code = b[i];
    }
    cs->count = s->length;
    return finish(cs);
}

// ---------------------------------------------------------------------------
// Unicode to codes

namespace {

// Characters a font may show without a glyph of their own: spaces of every
// width, which read as spaces by their code and need only room.
bool isSpaceLike(int u)
{
    return u == 32 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x202F || u == 0x205F
        || u == 0x3000 || u == 0xFEFF;
}

// Whether the font's program holds a glyph for the code that draws
// something: the glyph the renderer (and any viewer) reaches for the code,
// found and not empty. An encoding entry or a width alone does not count:
// a subset program keeps only the glyphs its text needed, and the codes of
// the others lead to nothing, to .notdef or to an empty outline.
bool programDraws(IPFont* font, IPRawFont* raw, int code)
{
    if (raw->type == IP_PROGRAM_UNIFONT)
        return true;
    if (raw->type == IP_PROGRAM_TYPE3) {
        // A glyph procedure named by the code's glyph name.
        const char* name = code >= 0 && code < 256 ? font->glyphNames[code] : nullptr;
        IPDict* procs = ipType3GetCharProcs(raw);
        if (!name || !procs || std::strcmp(name, ".notdef") == 0)
            return false;
        IPObj* proc = ipDictGetQuietStr(procs, name, -1);
        olkClearError();
        return proc && (proc->type == IPOBJ_STREAM || proc->type == IPOBJ_REF);
    }
    int index = ipFTGlyphForCode(font, code);
    if (index <= 0)
        return false;
    return ipCharHasPath(font, code) == IP_HASPATH_YES;
}

} // namespace

int ipFontPickCode(IPFont* font, const int32_t* candidates, int unicode)
{
    if (!font || !candidates)
        return -1;
    // A font no program can be found for is drawn by whatever a viewer puts
    // in its place: its widths alone decide.
    OLKErrorState before;
    olkErrorSave(&before);
    IPRawFont* raw = ipFontGetRawFont(font);
    olkErrorRestore(&before);
    for (int i = 0; i < 20 && candidates[i] >= 0; i++) {
        int code = candidates[i];
        if (code == 0xFFFE)
            return code;
        int missing = 0, noGlyph = 0;
        float w = ipFontGetCharWidth(font, code, unicode, &missing, &noGlyph);
        bool type3 = (ipFontGetTypeFlags(font) & IP_FONT_TYPE3) != 0;
        if (!((w != 0 && !missing) || type3))
            continue;
        // A space needs room, not ink; any other character a glyph that draws.
        OLKErrorState saved;
        olkErrorSave(&saved);
        bool draws = !raw || isSpaceLike(unicode) || programDraws(font, raw, code);
        olkErrorRestore(&saved);
        if (draws)
            return code;
    }
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "No such character in font");
    return -1;
}

int ipFontMapUnicode(IPFont* font, int unicode, int check)
{
    if (!font || unicode < 0 || unicode >= kUnicodeTableMax)
        return -1;
    followUserMap(font);
    int32_t* slot = tableSlot(font, unicode);
    if (slot && *slot != 0) {
        // The table is filled with and without the check: a space asked
        // for with it still needs room of its own.
        if (unicode == 32 && check && *slot >= 0 && *slot != 0xFFFE) {
            int missing = 0, noGlyph = 0;
            float w = ipFontGetCharWidth(font, *slot, 32, &missing, &noGlyph);
            if (w == 0 || noGlyph)
                return 0xFFFE;
        }
        return *slot;
    }
    int32_t candidates[21];
    gatherCandidates(font, unicode, check, candidates);
    int code = -1;
    if (candidates[0] < 0) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "No such character in font");
    } else {
        code = ipFontPickCode(font, candidates, unicode);
    }
    if (code >= 0 && unicode == 32 && check) {
        int missing = 0, noGlyph = 0;
        float w = ipFontGetCharWidth(font, code, 32, &missing, &noGlyph);
        if (w == 0 || noGlyph)
            code = 0xFFFE;
    }
    if (slot)
        *slot = code;
    return code;
}

int ipFontCheckChar(IPFont* font, int unicode, IPRawFont* program, int* needsGlyph, int flag)
{
    (void)flag;
    if (needsGlyph)
        *needsGlyph = 1;
    if (!font || unicode == 0xFFFE || !font->dict || unicode == 9 || unicode == 10 || unicode == 13
        || (unicode != 32 && unicode != 0x2008
            && (unicode == 0xA0 || (unicode >= 0x2000 && unicode <= 0x200A))))
        return 0;
    if (!program && !ipFontGetRawFont(font))
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font has no raw Font");
    int code = ipFontMapUnicode(font, unicode, 1);
    if (code < 0)
        return OLK_ERROR_OR(OLK_E_NOT_AVAILABLE, "No such character in font");
    if (code == 0xFFFE && needsGlyph)
        *needsGlyph = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Spaces and blank glyphs

int ipFontIsSpaceChar(IPFont* font, int code)
{
    if (!font || code < 0)
        return 0;
    if (font->toUnicode) {
        if (!ipCMapIsMapped(font->toUnicode, static_cast<uint32_t>(code)))
            return 0;
        IChar units[4];
        int n = ipCMapLookup(font->toUnicode, font, units, 4, static_cast<uint32_t>(code));
        return n == 1 && units[0] == 32 ? 1 : 0;
    }
    const char* name = code < 256 ? font->glyphNames[code] : nullptr;
    return name && std::strcmp(name, "space") == 0 ? 1 : 0;
}

int ipFontIsSpaceCode(IPFont* font, int code)
{
    if (!font)
        return 0;
    if (code >= 0 && code < 256 && font->spaceStates[code] == 0xC7)
        font->spaceStates[code] = static_cast<uint8_t>(ipFontIsSpaceChar(font, code));
    return ipFontGetSpaceCode(font, code) == 1 ? 1 : 0;
}

void ipFontMarkSpaceChars(IPFont* font, CharString* chars)
{
    if (!font || !chars)
        return;
    for (int i = 0; i < chars->count; i++) {
        CharRecord& r = chars->records()[i];
        if (r.code != 32 && ipFontIsSpaceCode(font, r.code))
            r.unicode = 0xFFFE;
    }
}

namespace {

// The font's remembered answer for a code of its current program: a slot
// (0 not known, 1 ink, 2 blank), or NULL when the code is not remembered.
// Loading a glyph to see whether it has contours costs far more than text
// asks can afford once per character.
uint8_t* glyphBlankSlot(IPFont* font, int code)
{
    if (code < 0 || code > 0xFFFF)
        return nullptr;
    if (font->glyphBlankProgram != font->program) {
        std::memset(font->glyphBlank, 0, sizeof font->glyphBlank);
        if (font->glyphBlankPages)
            std::memset(font->glyphBlankPages, 0, 256 * sizeof(uint8_t*));
        font->glyphBlankProgram = font->program;
    }
    if (code < 256)
        return &font->glyphBlank[code];
    IPDoc* doc = font->dict ? ipDictGetDoc(font->dict) : nullptr;
    if (!doc || !doc->arena)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    if (!font->glyphBlankPages) {
        font->glyphBlankPages = static_cast<uint8_t**>(olkChainAlloc(doc->arena, 256 * sizeof(uint8_t*)));
        if (font->glyphBlankPages)
            std::memset(font->glyphBlankPages, 0, 256 * sizeof(uint8_t*));
    }
    uint8_t** page = font->glyphBlankPages ? &font->glyphBlankPages[code >> 8] : nullptr;
    if (page && !*page) {
        *page = static_cast<uint8_t*>(olkChainAlloc(doc->arena, 256));
        if (*page)
            std::memset(*page, 0, 256);
    }
    olkErrorRestore(&saved);
    return page && *page ? &(*page)[code & 0xFF] : nullptr;
}

} // namespace

int ipFontGlyphIsBlank(IPFont* font, int code)
{
    if (code == 0xFFFE)
        return 1;
    if (ipFontIsSpaceCode(font, code))
        return 1;
    // With its program read, a glyph without contours is blank; without one
    // only the space test answers.
    if (!font || !font->program || font->program->type == IP_PROGRAM_TYPE3)
        return 0;
    uint8_t* slot = glyphBlankSlot(font, code);
    if (slot && *slot)
        return *slot == 2 ? 1 : 0;
    OLKErrorState saved;
    olkErrorSave(&saved);
    olkClearError();
    int answer = ipCharHasPath(font, code);
    // An answer of the program is kept; one that memory cut short is not.
    bool settled = answer == IP_HASPATH_YES || answer == IP_HASPATH_BLANK || answer == IP_HASPATH_NONE
        || answer == IP_HASPATH_LOAD;
    if (slot && settled && olkGetError() != OLK_E_OUT_OF_MEMORY)
        *slot = answer == IP_HASPATH_BLANK ? 2 : 1;
    olkErrorRestore(&saved);
    return answer == IP_HASPATH_BLANK ? 1 : 0;
}

namespace {

bool isWhiteSpace(int u)
{
    return u <= 32 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x2028
        || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// Whether the font's ToUnicode map gives the code a text that is not white space.
bool mapsToVisibleText(IPFont* font, int code)
{
    if (!font->toUnicode || code < 0 || !ipCMapIsMapped(font->toUnicode, static_cast<uint32_t>(code)))
        return false;
    IChar units[kMaxUnits];
    int n = ipCMapLookup(font->toUnicode, font, units, kMaxUnits, static_cast<uint32_t>(code));
    for (int i = 0; i < n; i++)
        if (!isWhiteSpace(units[i]))
            return true;
    return false;
}

} // namespace

void ipFontMarkBlankGlyphs(IPFont* font, CharString* chars)
{
    if (!font || !chars)
        return;
    for (int i = 0; i < chars->count; i++) {
        CharRecord& r = chars->records()[i];
        // A code the font's ToUnicode map gives a visible character reads as
        // that character even when its glyph draws nothing: the file says
        // what the code means. One it maps to a kind of space stays a space.
        if (mapsToVisibleText(font, r.code))
            continue;
        if (r.unicode != 32 && r.unicode != 0xFFFE && ipFontGlyphIsBlank(font, r.code))
            r.unicode = 0xFFFE;
    }
}

void ipFontCodeNameOrNotdef(IPFont* font, int code, char* out, int size)
{
    if (!out || size <= 0)
        return;
    const char* name = "notdef";
    if (code == 0xFFFE)
        name = "space";
    else {
        if (code == 0xFFFD)
            code = 0;
        if (font && code >= 0 && code < 256 && font->glyphNames[code])
            name = font->glyphNames[code];
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", name);
}

// ---------------------------------------------------------------------------
// Widths

float ipFontGetCharWidth(IPFont* font, int code, int unicode, int* missing, int* noGlyph)
{
    if (missing)
        *missing = 0;
    if (noGlyph)
        *noGlyph = 0;
    if (!font || code < 0)
        return 0;
    if (noGlyph && (font->typeFlags & IP_FONT_TYPE3))
        *noGlyph = 1;
    if (code < 256 && font->widthCache[code] > 0)
        return font->widthCache[code];
    float width = 0;
    int isMissing = 0;
    if (isCID(font)) {
        int glyphless = 0;
        width = static_cast<float>(ipFontGetCIDWidth(font, code, &isMissing, &glyphless));
        if (glyphless && noGlyph)
            *noGlyph = 1;
    } else if (code == 0xFFFE) {
        int space = ipFontMapUnicode(font, 32, 0);
        olkClearError();
        float w = 0;
        // Asked for every positioned space laid out: the space's width is
        // kept with the others once known.
        if (space >= 0 && space < 256 && font->widthCache[space] > 0)
            w = font->widthCache[space];
        else if (space < 0 || space > 255 || !ipFontFindWidth(font, space, &w))
            w = ipFontFindWidth(font, 32, &w) ? w : 0;
        else if (w > 0 && std::isfinite(w))
            font->widthCache[space] = w;
        // A font without a space of its own (word gaps made by positioning,
        // as TeX sets them) still gives a positioning space room, or words
        // laid out again would run together: the width synthetic spaces are
        // measured by.
        // A Type 3 font measures in its own glyph space: the same share of
        // an em there.
        float em = 1;
        if (font->typeFlags & IP_FONT_TYPE3) {
            float a = std::fabs(font->matrix.a);
            em = std::isfinite(a) && a > 1e-6f ? 0.001f / a : 1;
        }
        width = w > 0 && std::isfinite(w) ? w : 270 * em;
    } else if (!ipFontFindWidth(font, code, &width)) {
        width = 0;
        isMissing = 1;
        if (noGlyph && ipFontDictGetProgramType(font->dict) == IP_PROGRAM_TRUETYPE
            && ipIsCombiningMark(unicode))
            *noGlyph = 1;
    }
    if (!std::isfinite(width))
        width = 0;
    if ((width == 0 || isMissing) && unicode != 32) {
        int u = unicode > 0 ? unicode : (code < 256 ? ipFontGetUnicode(font, code) : 0);
        if (u == 0xA0 && code != 32) {
            float w = 0;
            if (ipFontFindWidth(font, 32, &w) && std::isfinite(w) && w > 0) {
                width = w;
                isMissing = 0;
            }
        }
    }
    if (code < 256 && !isMissing && width > 0)
        font->widthCache[code] = width;
    if (missing)
        *missing = isMissing;
    return width;
}

float ipFontGetCharWidthOrDefault(IPFont* font, int code, int unicode)
{
    int missing = 0;
    float w = ipFontGetCharWidth(font, code, unicode, &missing, nullptr);
    if (w == 0 && missing && font && !isCID(font)) {
        // Only a width the descriptor gives stands in; the record's default
        // (250) is for writing fonts, and placed text reads a code the font
        // has no width for as 0 wide, as readers do.
        IPObj* descriptor = font->dict ? ipDictGetQuietStr(font->dict, "FontDescriptor", IPOBJ_DICT) : nullptr;
        IPObj* given = descriptor ? ipDictGetQuietStr(descriptor->v.dict, "MissingWidth", -1) : nullptr;
        olkClearError();
        w = given ? font->missingWidth : 0;
        if (!std::isfinite(w))
            w = 0;
    }
    return w;
}

float ipFontGetShownWidth(IPFont* font, int code)
{
    if (font && isCID(font) && code != 0xFFFE) {
        int noGlyph = 0;
        float w = ipFontGetCIDWidthUnrounded(font, code, nullptr, &noGlyph);
        olkClearError();
        // A combining mark without a width of its own is laid out 0 wide,
        // but a viewer advances it by DW.
        if (noGlyph)
            w = font->defaultWidth;
        return std::isfinite(w) ? w : 0;
    }
    return ipFontGetCharWidthOrDefault(font, code, -1);
}

int ipFontCodeTakesWordSpacing(const IPFont* font, int code)
{
    if (code != 32 || !font)
        return code == 32;
    if (!isCID(font))
        return 1;
    // A composite font's code 32 is a word space only when it was one byte.
    return font->encodingCMap && ipCMapCodeLength(font->encodingCMap, 32) == 1;
}

