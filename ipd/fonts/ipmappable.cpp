// Mappable characters: per program type, the codes a font has a glyph for,
// and their union over several fonts.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipcmap.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Copies the codes into a block the caller owns and releases with free. An empty list and a failed
// allocation both give NULL with *count at 0. count is written without a test, so it must not be
// NULL.
uint16_t* heapCodes(const std::vector<uint16_t>& codes, const char* tag, int* count)
{
    *count = 0;
    if (codes.empty())
        return nullptr;
    auto* out = static_cast<uint16_t*>(olkmalloc(codes.size() * sizeof(uint16_t), tag));
    if (!out)
        return nullptr;
    std::memcpy(out, codes.data(), codes.size() * sizeof(uint16_t));
    *count = static_cast<int>(codes.size());
    return out;
}

} // namespace

// Fills two parallel lists, so codes[i] belongs with glyphs[i]. Each output is optional and is
// reset first, so an early return leaves no stale pointers. The caller frees both lists.
int ipTrueTypeListMappable(const IPTrueTypeTables* tt, uint16_t** codes, uint16_t** glyphs, int* count)
{
    if (codes)
        *codes = nullptr;
    if (glyphs)
        *glyphs = nullptr;
    if (count)
        *count = 0;
    if (!tt)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No TrueType tables");
    // The shortest of the three arrays sets the number of segments, so a table with arrays of
    // unequal length is not read past an end.
    std::vector<uint16_t> c, g;
    // Every segment, the final 0xFFFF one too.
    size_t segments = std::min({tt->startCount.size(), tt->endCount.size(), tt->idDelta.size()});
    if (segments > 0) {
        for (size_t k = 0; k < segments; k++) {
            uint32_t start = tt->startCount[k], end = tt->endCount[k];
            if (end < start)
                continue;
            uint16_t rangeOffset = k < tt->rangeWords.size() ? tt->rangeWords[k] : 0;
            // The counter is wider than 16 bits on purpose: with an end of 0xFFFF a uint16_t would
            // wrap to 0 and the loop would never finish.
            for (uint32_t code = start; code <= end; code++) {
                uint32_t glyph;
                if (rangeOffset) {
                    // The glyph id array counts from the segment's own offset word.
                    size_t at = k + rangeOffset / 2 + (code - start);
                    uint32_t value = at < tt->rangeWords.size() ? tt->rangeWords[at] : 0;
                    glyph = value ? (value + static_cast<uint32_t>(tt->idDelta[k])) & 0xFFFF : 0;
                } else {
                    // The sum is taken modulo 65536, so a negative delta works in unsigned
                    // arithmetic: code 65 with delta -29 gives glyph 36.
                    glyph = (code + static_cast<uint32_t>(tt->idDelta[k])) & 0xFFFF;
                }
                c.push_back(static_cast<uint16_t>(code));
                g.push_back(static_cast<uint16_t>(glyph));
            }
        }
    } else if (!tt->glyphCodes.empty()) {
        size_t n = std::min<size_t>(tt->glyphCodes.size(), 0x10000);
        for (size_t code = 0; code < n; code++) {
            uint16_t glyph = tt->glyphCodes[code];
            if (glyph != 0 && glyph != 0xFFFF) {
                c.push_back(static_cast<uint16_t>(code));
                g.push_back(0);
            }
        }
    } else {
        OLK_LOG("Got a font with %d glyphs and NULL char codes!!", static_cast<int>(tt->numGlyphs));
        return 0;
    }
    // Symbol fonts often place their characters at 0xF000 and up. When a short list lies wholly
    // above 0xEFFF, only the low byte is kept, so 0xF041 becomes 0x41; a single lower code leaves
    // the list unchanged.
    if (!c.empty() && c.size() < 256
        && std::all_of(c.begin(), c.end(), [](uint16_t v) { return v > 0xEFFF; }))
        for (uint16_t& v : c)
            v &= 0xFF;
    int n = 0;
    if (codes)
        *codes = heapCodes(c, "ipFontEditGetTrueTypeMappableChars", &n);
    if (glyphs)
        *glyphs = heapCodes(g, "ipFontEditGetTrueTypeMappableGlyphs", &n);
    // Taken from the list and not from n, so the count is right even when the caller asked for
    // neither array. It can therefore be above 0 when an allocation failed, which
    // ipFontEditGetTrueTypeMappableChars allows for by testing the pointer.
    if (count)
        *count = static_cast<int>(c.size());
    return 0;
}

uint16_t* ipFontEditGetTrueTypeMappableChars(IPRawFont* raw, int* count)
{
    int n = 0;
    uint16_t* codes = nullptr;
    if (raw)
        ipTrueTypeListMappable(&raw->tt, &codes, nullptr, &n);
    if (count)
        *count = codes ? n : 0;
    return codes;
}

uint16_t* ipFontFileGetMappableChars(const char* path, int collectionIndex, int* count)
{
    if (count)
        *count = 0;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    // A local font that lives only for this call; the returned codes are a separate heap block and
    // outlive it.
    IPRawFont raw;
    std::vector<uint8_t>& data = raw.programData;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && data.size() < (512u << 20))
        data.insert(data.end(), block, block + n);
    std::fclose(f);
    // A collection member: its table directory stands in for the collection
    // header (its table offsets already count from the start of the file).
    if (data.size() >= 12 && std::memcmp(data.data(), "ttcf", 4) == 0) {
        uint32_t members = readBE32(&data[8]);
        // The offsets of the members follow a 12-byte header, four bytes each, so member 2 has its
        // offset at byte 20. The member number is checked against the count and the file size
        // before it is read.
        size_t at = 12 + 4 * static_cast<size_t>(collectionIndex);
        if (collectionIndex < 0 || static_cast<uint32_t>(collectionIndex) >= members || at + 4 > data.size())
            return nullptr;
        size_t dir = readBE32(&data[at]);
        if (dir + 12 > data.size())
            return nullptr;
        size_t tables = (size_t(data[dir + 4]) << 8) | data[dir + 5];
        // A table directory is 12 bytes and 16 more for each table: 10 tables take 172 bytes.
        size_t length = 12 + 16 * tables;
        if (dir + length > data.size())
            return nullptr;
        // Copied out first because the directory may overlap the start of the data, where it is
        // about to be written.
        std::vector<uint8_t> head(
            data.begin() + static_cast<long>(dir), data.begin() + static_cast<long>(dir + length));
        if (length > data.size())
            return nullptr;
        std::copy(head.begin(), head.end(), data.begin());
    }
    raw.programLength = static_cast<uint32_t>(data.size());
    raw.type = 5;
    if (ipTrueTypeReadProgram(nullptr, nullptr, &raw) != 0) {
        // A file that cannot be read as TrueType is reported by NULL alone, with no error left
        // pending for later calls.
        olkClearError();
        return nullptr;
    }
    return ipFontEditGetTrueTypeMappableChars(&raw, count);
}

// ---------------------------------------------------------------------------
// Fonts of a document

namespace {

bool isNotdef(const char* name)
{
    return !name || !*name || std::strcmp(name, ".notdef") == 0;
}

// Whether a dictionary holds a key (a stream for Type 3 procedures).
bool dictHas(IPDict* dict, const char* key, bool stream)
{
    if (!dict || !key)
        return false;
    IPObj* value = ipDictGetQuietStr(dict, key, -1);
    if (!value)
        return false;
    // A reference is accepted without being followed, so an indirect procedure counts as present
    // whatever it points to.
    return !stream || value->type == IPOBJ_STREAM || value->type == IPOBJ_REF;
}

// The Encoding CMap a CID font's codes go through: a named, non-Identity one.
IPCMap* namedEncoding(IPFont* font)
{
    IPObj* encoding = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
    // With an Identity CMap the code already is the CID, so NULL tells the callers to use codes
    // unchanged.
    if (!encoding || !encoding->v.name || std::strstr(encoding->v.name->text, "Identity"))
        return nullptr;
    return font->encodingCMap;
}

} // namespace

// The name is a copy the caller must free. Empty and ".notdef" names are freed here and turned
// into NULL, so one test is enough for the caller.
char* ipFontGetCodeGlyphName(IPFont* font, int code)
{
    if (!font || code < 0 || code > 255)
        return nullptr;
    char* name = ipFontGetGlyphName(font, code);
    if (isNotdef(name)) {
        std::free(name);
        return nullptr;
    }
    return name;
}

int ipFontDecodeOneCode(IPFont* font, int code)
{
    CharString* codes = charStringCreate(1, nullptr);
    if (!codes)
        return -1;
    codes->count = 1;
    // Only the code is set below, so the rest of the record is zeroed to keep the decoder from
    // reading leftover memory.
    std::memset(&codes->records()[0], 0, sizeof(CharRecord));
    codes->records()[0].code = static_cast<uint16_t>(code);
    CharString* decoded = ipFontDecodeCharsRepaired(font, codes, nullptr);
    // The value is read before both strings are freed. An empty or failed decoding gives -1.
    int unicode = decoded && decoded->count > 0 ? decoded->records()[0].unicode : -1;
    std::free(decoded);
    std::free(codes);
    return unicode;
}

uint16_t* ipType3FontGetMappableChars(IPFont* font, int* count)
{
    std::vector<uint16_t> codes;
    IPObj* procs = font && font->dict ? ipDictGetQuietStr(font->dict, "CharProcs", IPOBJ_DICT) : nullptr;
    for (int code = 0; procs && code < 256; code++) {
        char* name = ipFontGetGlyphName(font, code);
        // A code counts only when its name leads to a glyph procedure; a name in the encoding
        // alone is not enough. Without a CharProcs dictionary the loop does not run and the result
        // is NULL.
        if (!isNotdef(name) && dictHas(procs->v.dict, name, true))
            codes.push_back(static_cast<uint16_t>(code));
        std::free(name);
    }
    return heapCodes(codes, "mappable chars array", count);
}

uint16_t* ipType1FontGetMappableChars(IPFont* font, IPRawFont* raw, int* count)
{
    std::vector<uint16_t> codes;
    // The font's own names are read in place; only codes without one take
    // ipFontGetGlyphName's further ways (and its copy).
    int kind = font && font->program ? ipFontGetProgramType(font) : 0;
    // A range test on the program types, so it relies on the order of their constants; a new type
    // placed between the two would take this path as well.
    bool ownNames = kind >= IP_PROGRAM_TYPE1 && kind <= IP_PROGRAM_TRUETYPE;
    for (int code = 0; raw && code < 256; code++) {
        const char* own = ownNames ? font->glyphNames[code] : nullptr;
        if (own && !isNotdef(own) && std::strlen(own) < 511) {
            if (ipRawFontHasGlyph(raw, own))
                codes.push_back(static_cast<uint16_t>(code));
            // A name the font gives itself is final: if the program lacks that glyph the code is
            // left out, and the program's own encoding is not asked.
            continue;
        }
        char* name = ipFontGetGlyphName(font, code);
        bool listed = false;
        if (!isNotdef(name)) {
            listed = ipRawFontHasGlyph(raw, name);
        } else if (const char* own = ipRawFontEncodingName(raw, code)) {
            // No name from the font: the program's own encoding may give one.
            listed = ipRawFontHasGlyph(raw, own);
        }
        std::free(name);
        // A failed lookup is an ordinary answer while probing 256 codes, so its error is cleared
        // before the next one.
        olkClearError();
        if (listed)
            codes.push_back(static_cast<uint16_t>(code));
    }
    if (raw)
        olkClearError();
    return heapCodes(codes, "mappable chars array", count);
}

int ipCIDFontHasChar(IPFont* font, int code)
{
    IPRawFont* raw = font ? font->program : nullptr;
    if (!raw || code < 0)
        return 0;
    if (raw->type == IP_PROGRAM_CIDTRUETYPE || raw->type == IP_PROGRAM_TRUETYPE) {
        int glyph = ipCIDTrueTypeCodeToGlyph(&raw->tt, font, code);
        // Glyph 0 is the missing-glyph shape, and a glyph number from numGlyphs up has no outline
        // in the program; neither counts as a character.
        return glyph != 0 && glyph < raw->tt.numGlyphs;
    }
    if (code == 0)
        return 0;
    uint32_t cid = static_cast<uint32_t>(code);
    IPCMap* cmap = namedEncoding(font);
    if (cmap) {
        IChar out[4];
        ipCMapLookup(cmap, font, out, 4, cid);
        cid = out[0];
    }
    // A name-keyed program takes the CID as a glyph index, through the
    // font's CIDToGIDMap when it has one.
    if (font->cidToGid && ipDictFindEntryStr(raw->fontDict, "NamedCharStrings")) {
        cid = cid < static_cast<uint32_t>(font->cidToGidSize) ? font->cidToGid[cid] : 0;
        if (cid == 0)
            return 0;
    } else if (!cmap && !raw->charset.empty()
        && std::find(raw->charset.begin(), raw->charset.end(), static_cast<int32_t>(cid))
            == raw->charset.end()) {
        return 0;
    }
    char key[16];
    // The glyph dictionary is keyed by decimal text, so CID 34 is looked up as "34".
    std::snprintf(key, sizeof key, "%u", cid);
    return dictHas(raw->charStrings, key, false);
}

// Collects candidate codes from the CMap's code spaces, or from the 16-bit range without one, and
// puts each to ipCIDFontHasChar. That test works on font->program and not on raw.
uint16_t* ipCIDFontGetMappableChars(IPFont* font, IPRawFont* raw, int* count)
{
    (void)raw;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (IPCMap* cmap = namedEncoding(font)) {
        int n = 0;
        const uint32_t(*spaces)[2] = ipCMapGetCodeSpaceRanges(cmap, &n);
        for (int i = 0; spaces && i < n; i++)
            if (spaces[i][0] <= 0xFFFF)
                ranges.emplace_back(spaces[i][0], std::min<uint32_t>(spaces[i][1], 0x10000));
    } else {
        ranges.emplace_back(0, 0xFFFF);
    }
    std::vector<uint16_t> codes;
    for (const auto& [start, end] : ranges)
        for (uint32_t c = start; c < end; c++)
            if (ipCIDFontHasChar(font, static_cast<int>(c)))
                codes.push_back(static_cast<uint16_t>(c));
    return heapCodes(codes, "cid mappable chars array", count);
}

uint16_t* ipFontGetMappableChars(IPFont* font, int* count)
{
    if (count)
        *count = 0;
    int dummy = 0;
    // The functions below write through count without testing it, so a caller's NULL is replaced
    // by a local variable.
    if (!count)
        count = &dummy;
    // Counting codes needs only glyph names: a shipped program answers from its digest.
    IPRawFont* raw = font ? ipFontGetListedRawFont(font, ipGetBuiltInFontsDir()) : nullptr;
    if (!raw) {
        olkClearError();
        return nullptr;
    }
    switch (raw->type) {
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C: return ipType1FontGetMappableChars(font, raw, count);
    case IP_PROGRAM_TYPE3: return ipType3FontGetMappableChars(font, count);
    case IP_PROGRAM_CIDCFF: return ipCIDFontGetMappableChars(font, raw, count);
    case IP_PROGRAM_CIDTRUETYPE:
        // When the CID route finds no codes, the TrueType program's own character map is used
        // instead.
        if (uint16_t* codes = ipCIDFontGetMappableChars(font, raw, count))
            return codes;
        return ipFontEditGetTrueTypeMappableChars(raw, count);
    case IP_PROGRAM_TRUETYPE: return ipFontEditGetTrueTypeMappableChars(raw, count);
    default: return nullptr;
    }
}

IPMappedChar* ipFontArrayGetMappedCharArray(IPFont** fonts, int n, int* count)
{
    if (count)
        *count = 0;
    std::vector<IPMappedChar> records;
    for (int i = 0; fonts && i < n; i++) {
        int k = 0;
        uint16_t* codes = ipFontGetMappableChars(fonts[i], &k);
        for (int j = 0; j < k; j++)
            records.push_back({codes[j], fonts[i]});
        std::free(codes);
    }
    if (n > 1) {
        // One record a code: the first font of the array that maps it.
        std::stable_sort(records.begin(), records.end(),
            [](const IPMappedChar& a, const IPMappedChar& b) { return a.code < b.code; });
        records.erase(std::unique(records.begin(), records.end(),
                          [](const IPMappedChar& a, const IPMappedChar& b) { return a.code == b.code; }),
            records.end());
    }
    if (records.empty())
        return nullptr;
    // The caller owns this block, but the font pointers in its records are borrowed from the
    // array, so the fonts must outlive it.
    auto* out = static_cast<IPMappedChar*>(
        olkmalloc(records.size() * sizeof(IPMappedChar), "ipFontArrayGetMappedCharArray mapChrs"));
    if (!out)
        return nullptr;
    std::memcpy(static_cast<void*>(out), records.data(), records.size() * sizeof(IPMappedChar));
    if (count)
        *count = static_cast<int>(records.size());
    return out;
}
