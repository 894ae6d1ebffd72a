// The characters fonts can map: the codes of a TrueType cmap (with the fold
// of symbol fonts), the (glyph, code) pairs, the default range of CID fonts,
// and the union over several fonts.
#include "ipd_support.h"

#include "ipfontlist.h"
#include "iprawfont.h"

#include <cstdlib>
#include <vector>

namespace {

struct MappableSegment {
    uint16_t start, end;
    int16_t delta;
    uint16_t rangeOffset;
};

// A format 4 cmap of the segments, with glyph id array words after the offsets.
void setSegments(
    IPTrueTypeTables* tt, const std::vector<MappableSegment>& segments, const std::vector<uint16_t>& glyphIds = {})
{
    for (const MappableSegment& s : segments) {
        tt->startCount.push_back(s.start);
        tt->endCount.push_back(s.end);
        tt->idDelta.push_back(s.delta);
        tt->rangeWords.push_back(s.rangeOffset);
    }
    tt->rangeWords.insert(tt->rangeWords.end(), glyphIds.begin(), glyphIds.end());
    tt->segCount = static_cast<int32_t>(segments.size());
    tt->numGlyphs = 1000;
}

std::vector<uint16_t> codesOf(IPRawFont* raw)
{
    int n = 0;
    uint16_t* codes = ipFontEditGetTrueTypeMappableChars(raw, &n);
    std::vector<uint16_t> out(codes, codes + n);
    std::free(codes);
    return out;
}

TEST(MappableChars, TrueTypeCodesAndTheSymbolFold)
{
    struct Case {
        const char* what;
        std::vector<MappableSegment> segments;
        size_t count;
        uint16_t first, last;
    } cases[] = {
        {"symbol font F020-F0FF", {{0xF020, 0xF0FF, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}}, 225, 0x20, 0xFF},
        {"300 codes above EFFF stay", {{0xF000, 0xF12B, 0, 0}}, 300, 0xF000, 0xF12B},
        {"the final segment's FFFF", {{0x41, 0x43, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}}, 4, 0x41, 0xFFFF},
        {"a reversed segment lists nothing", {{0x50, 0x40, 0, 0}, {0x41, 0x41, 0, 0}}, 1, 0x41, 0x41},
    };
    for (const Case& c : cases) {
        IPRawFont raw;
        setSegments(&raw.tt, c.segments);
        std::vector<uint16_t> codes = codesOf(&raw);
        ASSERT_EQ(codes.size(), c.count) << c.what;
        EXPECT_EQ(codes.front(), c.first) << c.what;
        EXPECT_EQ(codes.back(), c.last) << c.what;
    }
    // Without segments: the code-to-glyph array, glyphs 0 and FFFF left out.
    IPRawFont raw;
    raw.tt.glyphCodes = {0, 3, 0, 0xFFFF, 7};
    EXPECT_EQ(codesOf(&raw), (std::vector<uint16_t> {1, 4}));
    IPRawFont none;
    EXPECT_TRUE(codesOf(&none).empty());
}

TEST(MappableChars, GlyphCodePairsSortedByGlyph)
{
    IPRawFont raw;
    // Segment 0 by delta; segment 1 through the glyph id array, one address
    // of it beyond the subtable.
    setSegments(&raw.tt, {{0x41, 0x42, 10, 0}, {0x61, 0x63, 0, 2}}, {5, 0});
    ASSERT_EQ(ipFontEditGetTrueTypeMappableGlyphs(&raw), 0);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < raw.tt.mappableCount; i++)
        pairs.emplace_back(raw.tt.mappableCodes[2 * i], raw.tt.mappableCodes[2 * i + 1]);
    std::vector<std::pair<int, int>> want {{0, 0x62}, {0, 0x63}, {5, 0x61}, {0x4B, 0x41}, {0x4C, 0x42}};
    EXPECT_EQ(pairs, want);
    std::free(raw.tt.mappableCodes);
}

TEST(MappableChars, CidFontsListTheDefaultRangeWithoutFFFF)
{
    IPRawFont raw;
    raw.type = IP_PROGRAM_CIDTRUETYPE;
    raw.tt.numGlyphs = 0x10001;
    IPFont font {};
    font.program = &raw;
    int n = 0;
    uint16_t* codes = ipCIDFontGetMappableChars(&font, &raw, &n);
    ASSERT_EQ(n, 0xFFFE);
    EXPECT_EQ(codes[0], 1); // glyph 0 is no character
    EXPECT_EQ(codes[n - 1], 0xFFFE);
    std::free(codes);
    EXPECT_EQ(ipCIDFontHasChar(&font, 0x41), 1);
    EXPECT_EQ(ipCIDFontHasChar(nullptr, 0x41), 0);
}

TEST(MappableChars, FontsMappingTheSameCodeGiveOneRecord)
{
    IPRawFont a, b;
    a.type = b.type = IP_PROGRAM_TRUETYPE;
    setSegments(&a.tt, {{0x41, 0x42, 0, 0}});
    setSegments(&b.tt, {{0x41, 0x41, 0, 0}, {0x5A, 0x5A, 0, 0}});
    IPFont fa {}, fb {};
    fa.program = &a;
    fb.program = &b;
    IPFont* fonts[] = {&fa, &fb};
    int n = 0;
    IPMappedChar* records = ipFontArrayGetMappedCharArray(fonts, 2, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(records[0].code, 0x41);
    EXPECT_EQ(records[1].code, 0x42);
    EXPECT_EQ(records[2].code, 0x5A);
    EXPECT_EQ(records[2].font, &fb);
    std::free(records);
    // One font: its codes in its own order, each with the font.
    records = ipFontArrayGetMappedCharArray(fonts + 1, 1, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(records[1].font, &fb);
    std::free(records);
}

} // namespace
