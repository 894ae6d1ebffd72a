// Mappable characters: per program type, the codes a font has a glyph for,
// and their union over several fonts.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipcmap.h"
#include "ipfdict.h"
#include "ipfontunicode.h"
#include "iprawfont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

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

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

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
    std::vector<uint16_t> c, g;
    // Every segment, the final 0xFFFF one too.
    size_t segments = std::min({tt->startCount.size(), tt->endCount.size(), tt->idDelta.size()});
    if (segments > 0) {
        for (size_t k = 0; k < segments; k++) {
            uint32_t start = tt->startCount[k], end = tt->endCount[k];
            if (end < start)
                continue;
            uint16_t rangeOffset = k < tt->rangeWords.size() ? tt->rangeWords[k] : 0;
            for (uint32_t code = start; code <= end; code++) {
                uint32_t glyph;
                if (rangeOffset) {
                    // The glyph id array counts from the segment's own offset word.
                    size_t at = k + rangeOffset / 2 + (code - start);
                    uint32_t value = at < tt->rangeWords.size() ? tt->rangeWords[at] : 0;
                    glyph = value ? (value + static_cast<uint32_t>(tt->idDelta[k])) & 0xFFFF : 0;
                } else {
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
    if (!c.empty() && c.size() < 256 && std::all_of(c.begin(), c.end(), [](uint16_t v) { return v > 0xEFFF; }))
        for (uint16_t& v : c)
            v &= 0xFF;
    int n = 0;
    if (codes)
        *codes = heapCodes(c, "ipFontEditGetTrueTypeMappableChars", &n);
    if (glyphs)
        *glyphs = heapCodes(g, "ipFontEditGetTrueTypeMappableGlyphs", &n);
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
        uint32_t members = be32(&data[8]);
        size_t at = 12 + 4 * static_cast<size_t>(collectionIndex);
        if (collectionIndex < 0 || static_cast<uint32_t>(collectionIndex) >= members || at + 4 > data.size())
            return nullptr;
        size_t dir = be32(&data[at]);
        if (dir + 12 > data.size())
            return nullptr;
        size_t tables = (size_t(data[dir + 4]) << 8) | data[dir + 5];
        size_t length = 12 + 16 * tables;
        if (dir + length > data.size())
            return nullptr;
        std::vector<uint8_t> head(data.begin() + static_cast<long>(dir), data.begin() + static_cast<long>(dir + length));
        if (length > data.size())
            return nullptr;
        std::copy(head.begin(), head.end(), data.begin());
    }
    raw.programLength = static_cast<uint32_t>(data.size());
    raw.type = 5;
    if (ipTrueTypeReadProgram(nullptr, nullptr, &raw) != 0) {
        olkClearError();
        return nullptr;
    }
    return ipFontEditGetTrueTypeMappableChars(&raw, count);
}
