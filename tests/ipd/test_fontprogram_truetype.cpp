// TrueType tables: the cmap subtable choice, each readable format alone with
// its lookups, the table edge cases (loca, maxp, hmtx, post), and every
// truncation of a small font, on sfnt programs built here byte by byte.
#include "ipd_support.h"
#include "ipfont.h"
#include "iprawfont.h"

#include <map>
#include <string>
#include <vector>

namespace {

void be16(std::string& s, uint32_t v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

void be32(std::string& s, uint32_t v)
{
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
}

// An sfnt program from its tables (tag to bytes), in tag order.
std::string sfnt(const std::map<std::string, std::string>& tables)
{
    std::string out;
    be32(out, 0x00010000);
    be16(out, static_cast<uint32_t>(tables.size()));
    be16(out, 0);
    be16(out, 0);
    be16(out, 0);
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        be32(out, 0);
        be32(out, offset + static_cast<uint32_t>(data.size()));
        be32(out, static_cast<uint32_t>(bytes.size()));
        data += bytes;
        while (data.size() % 4)
            data += '\0';
    }
    return out + data;
}

std::string head(int unitsPerEm, int locFormat)
{
    std::string s;
    be32(s, 0x00010000);
    be32(s, 0x00018000);
    be32(s, 0);
    be32(s, 0x5F0F3CF5);
    be16(s, 0);
    be16(s, static_cast<uint32_t>(unitsPerEm));
    s += std::string(16, '\0');
    be16(s, static_cast<uint32_t>(-50) & 0xFFFF);
    be16(s, static_cast<uint32_t>(-200) & 0xFFFF);
    be16(s, 900);
    be16(s, 800);
    be16(s, 0);
    be16(s, 8);
    be16(s, 2);
    be16(s, static_cast<uint32_t>(locFormat));
    be16(s, 0);
    return s;
}

std::string maxp(int glyphs)
{
    std::string s;
    be32(s, 0x00005000);
    be16(s, static_cast<uint32_t>(glyphs));
    return s;
}

std::string hhea(int metrics)
{
    std::string s(34, '\0');
    be16(s, static_cast<uint32_t>(metrics));
    return s;
}

std::string hmtx(const std::vector<std::pair<int, int>>& pairs, int extraLsb = 0)
{
    std::string s;
    for (auto [a, l] : pairs) {
        be16(s, static_cast<uint32_t>(a));
        be16(s, static_cast<uint32_t>(l) & 0xFFFF);
    }
    for (int i = 0; i < extraLsb; i++)
        be16(s, 0);
    return s;
}

// Short loca of offsets in bytes (even), and a glyf of the last offset's size.
std::string loca(const std::vector<int>& offsets)
{
    std::string s;
    for (int o : offsets)
        be16(s, static_cast<uint32_t>(o / 2));
    return s;
}

// A cmap table of subtables (platform, encoding, subtable bytes).
struct Sub {
    int platform;
    int encoding;
    std::string bytes;
};

std::string cmap(const std::vector<Sub>& subs)
{
    std::string s;
    be16(s, 0);
    be16(s, static_cast<uint32_t>(subs.size()));
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(subs.size());
    std::string data;
    for (const Sub& sub : subs) {
        be16(s, static_cast<uint32_t>(sub.platform));
        be16(s, static_cast<uint32_t>(sub.encoding));
        be32(s, offset + static_cast<uint32_t>(data.size()));
        data += sub.bytes;
    }
    return s + data;
}

std::string format0(const std::map<int, int>& map)
{
    std::string s;
    be16(s, 0);
    be16(s, 262);
    be16(s, 0);
    for (int c = 0; c < 256; c++)
        s += static_cast<char>(map.count(c) ? map.at(c) : 0);
    return s;
}

// Format 4 from segments (start, end, delta); the 0xFFFF segment is added.
std::string format4(std::vector<std::tuple<int, int, int>> segs)
{
    segs.emplace_back(0xFFFF, 0xFFFF, 1);
    std::string s;
    uint32_t n = static_cast<uint32_t>(segs.size());
    be16(s, 4);
    be16(s, 16 + 8 * n);
    be16(s, 0);
    be16(s, n * 2);
    be16(s, 0);
    be16(s, 0);
    be16(s, 0);
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(b));
    be16(s, 0);
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(a));
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(d) & 0xFFFF);
    for (uint32_t i = 0; i < n; i++)
        be16(s, 0);
    return s;
}

std::string format6(int first, const std::vector<int>& glyphs)
{
    std::string s;
    be16(s, 6);
    be16(s, 10 + 2 * static_cast<uint32_t>(glyphs.size()));
    be16(s, 0);
    be16(s, static_cast<uint32_t>(first));
    be16(s, static_cast<uint32_t>(glyphs.size()));
    for (int g : glyphs)
        be16(s, static_cast<uint32_t>(g));
    return s;
}

std::string format12(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& groups)
{
    std::string s;
    be16(s, 12);
    be16(s, 0);
    be32(s, 16 + 12 * static_cast<uint32_t>(groups.size()));
    be32(s, 0);
    be32(s, static_cast<uint32_t>(groups.size()));
    for (auto& [a, b, g] : groups) {
        be32(s, a);
        be32(s, b);
        be32(s, g);
    }
    return s;
}

std::string format13()
{
    std::string s;
    be16(s, 13);
    be16(s, 0);
    be32(s, 28);
    be32(s, 0);
    be32(s, 1);
    be32(s, 32);
    be32(s, 126);
    be32(s, 1);
    return s;
}

// Format 2: one-byte codes 0x20-0x7F through subHeader 0, two-byte codes
// 0x81 0x40-0x41 through subHeader 1.
std::string format2()
{
    std::string s;
    be16(s, 2);
    uint32_t length = 6 + 512 + 2 * 8 + 2 * (96 + 2);
    be16(s, length);
    be16(s, 0);
    for (int h = 0; h < 256; h++)
        be16(s, h == 0x81 ? 8 : 0);
    // subHeader 0: firstCode 0x20, 96 entries, delta 0, range offset to the
    // array's first word: (2 subHeaders left after it) 8 * 2 - 6 = 10 bytes.
    be16(s, 0x20);
    be16(s, 96);
    be16(s, 0);
    be16(s, 2 * 8 - 6);
    // subHeader 1: firstCode 0x40, 2 entries, delta 100, entries after the 96.
    be16(s, 0x40);
    be16(s, 2);
    be16(s, 100);
    be16(s, 8 - 6 + 96 * 2);
    for (int i = 0; i < 96; i++)
        be16(s, static_cast<uint32_t>(i + 1));
    be16(s, 5);
    be16(s, 6);
    return s;
}

std::string postFormat(uint32_t format, const std::vector<int>& indices = {}, const std::vector<std::string>& names = {})
{
    std::string s;
    be32(s, format);
    s += std::string(28, '\0');
    if (format == 0x00020000) {
        be16(s, static_cast<uint32_t>(indices.size()));
        for (int i : indices)
            be16(s, static_cast<uint32_t>(i));
        for (const std::string& n : names) {
            s += static_cast<char>(n.size());
            s += n;
        }
    }
    return s;
}

// A font of n glyphs, each with an outline of 8 bytes, and the given cmap.
std::map<std::string, std::string> basicTables(int n, const std::string& cmapTable)
{
    std::vector<int> offsets;
    for (int g = 0; g <= n; g++)
        offsets.push_back(g * 8);
    std::vector<std::pair<int, int>> metrics;
    for (int g = 0; g < n; g++)
        metrics.emplace_back(500 + g, g);
    return {{"head", head(2048, 0)}, {"maxp", maxp(n)}, {"hhea", hhea(n)}, {"hmtx", hmtx(metrics)},
        {"loca", loca(offsets)}, {"glyf", std::string(static_cast<size_t>(n) * 8, '\0')}, {"cmap", cmapTable},
        {"post", postFormat(0x00030000)}};
}

class TrueTypeTables : public IpdTest
{
protected:
    // Reads the program; 0 or the error code.
    int read(const std::string& bytes, IPRawFont* raw)
    {
        raw->programData.assign(bytes.begin(), bytes.end());
        olkClearError();
        return ipTrueTypeReadProgram(doc, nullptr, raw);
    }
};

TEST_F(TrueTypeTables, CmapChoice)
{
    std::string f0 = format0({{65, 1}});
    std::string f4 = format4({{65, 66, -64}});
    struct Case {
        const char* name;
        std::vector<Sub> subs;
        int platform, encoding, format; // -1: the read fails
    };
    std::vector<Case> cases = {
        {"(1,0) then (3,0) takes (3,0)", {{1, 0, f0}, {3, 0, f4}}, 3, 0, 4},
        {"(3,0) then (0,3) takes (0,3)", {{3, 0, f4}, {0, 3, f4}}, 0, 3, 4},
        {"(3,1) wins at once", {{0, 3, f4}, {3, 1, f4}, {1, 0, f0}}, 3, 1, 4},
        {"(1,0) only when nothing else", {{1, 0, f0}}, 1, 0, 0},
        {"no rule: the last one", {{2, 0, f0}, {4, 2, f4}}, 4, 2, 4},
        {"an unreadable choice falls back", {{3, 10, format13()}, {1, 0, f0}}, 1, 0, 0},
        {"only unreadable formats fail", {{3, 10, format13()}, {0, 5, format13()}}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        IPRawFont raw;
        int rc = read(sfnt(basicTables(3, cmap(c.subs))), &raw);
        if (c.platform < 0) {
            EXPECT_EQ(rc, OLK_E_PARSE) << c.name;
            EXPECT_STREQ(olkGetErrorMessage(), "Cannot parse font file") << c.name;
            continue;
        }
        ASSERT_EQ(rc, 0) << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(raw.tt.cmapPlatform, c.platform) << c.name;
        EXPECT_EQ(raw.tt.cmapEncoding, c.encoding) << c.name;
        EXPECT_EQ(raw.tt.cmapFormat, c.format) << c.name;
    }
}

TEST_F(TrueTypeTables, FormatsAlone)
{
    {
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(basicTables(4, cmap({{1, 0, format0({{65, 1}, {66, 3}})}}))), &raw), 0);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 65), 1);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 66), 3);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 67), 0);
        EXPECT_EQ(raw.tt.glyphCodesSize, 256);
    }
    {
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(basicTables(300, cmap({{3, 1, format4({{65, 70, -60}, {0x4E00, 0x4E01, -0x4E00 + 20}})}}))), &raw), 0);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 65), 5);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 70), 10);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 0x4E01), 21);
        // A code below the next segment's start reads by the start's low byte.
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 71), 72);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 0x5000), 0);
        // The 0xFFFF segment is dropped; the codes of the others are listed.
        EXPECT_EQ(raw.tt.segCount, 2);
        EXPECT_EQ(raw.tt.format4Codes.size(), 8u);
    }
    {
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(basicTables(120, cmap({{3, 1, format2()}}))), &raw), 0);
        EXPECT_EQ(raw.tt.cmapFormat, 2);
        EXPECT_EQ(ipCmapFormat2Lookup(&raw.tt, 0x20), 1);
        EXPECT_EQ(ipCmapFormat2Lookup(&raw.tt, 0x7F), 96);
        EXPECT_EQ(ipCmapFormat2Lookup(&raw.tt, 0x8140), 105);
        EXPECT_EQ(ipCmapFormat2Lookup(&raw.tt, 0x8141), 106);
        EXPECT_EQ(ipCmapFormat2Lookup(&raw.tt, 0x8150), 0);
    }
    {
        // A single format 6 subtable reaching past the glyphs raises their count.
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(basicTables(3, cmap({{1, 0, format6(2, {1, 2, 1, 2})}}))), &raw), 0);
        EXPECT_EQ(raw.tt.numGlyphs, 6);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 2), 1);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 5), 2);
        EXPECT_EQ(raw.tt.glyphRecordCount, 4); // glyphs 3-5 have no loca entries
    }
    {
        // Format 12: codes beyond 16 bits never reach the table, which stops
        // at 65,536 codes however far a group claims to run.
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(basicTables(10, cmap({{3, 10, format12({{65, 67, 1}, {0xFFF0, 0xFFFFFFF0u, 7}})}}))), &raw), 0);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 66), 2);
        EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, 0xFFF1), 8);
        EXPECT_EQ(raw.tt.glyphCodes.size(), 65536u);
        EXPECT_EQ(raw.tt.glyphCodesSize, 65535);
    }
}

TEST_F(TrueTypeTables, LocaMaxpHmtxPostEdges)
{
    std::string f0 = cmap({{1, 0, format0({{65, 1}})}});
    {
        // Equal last entries: the glyph before has no outline.
        auto t = basicTables(4, f0);
        t["loca"] = loca({0, 8, 16, 24, 24});
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        EXPECT_EQ(raw.tt.glyphRecordCount - 1, 3);
        EXPECT_EQ(raw.tt.glyphIndex[3], -1);
        EXPECT_EQ(raw.tt.glyphIndex[2], 2);
    }
    {
        // Decreasing entries and entries past glyf give no outline.
        auto t = basicTables(4, f0);
        t["loca"] = loca({0, 8, 4, 24, 64});
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        EXPECT_EQ(raw.tt.glyphIndex[1], -1);
        EXPECT_EQ(raw.tt.glyphIndex[3], -1);
        EXPECT_EQ(raw.tt.glyphRecordCount - 1, 2);
    }
    {
        // Without maxp the glyph count comes from the loca length.
        auto t = basicTables(5, f0);
        t.erase("maxp");
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        EXPECT_EQ(raw.tt.numGlyphs, 5);
    }
    {
        // numberOfHMetrics 1 of 300 glyphs: the others take the first advance
        // cut to a whole number; with 0 they take it unchanged.
        auto t = basicTables(300, f0);
        t["hhea"] = hhea(1);
        t["hmtx"] = hmtx({{1001, 7}}, 299);
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        ASSERT_EQ(raw.tt.hMetrics.size(), 600u);
        EXPECT_FLOAT_EQ(raw.tt.hMetrics[0], 1001 / 2.048f);
        EXPECT_FLOAT_EQ(raw.tt.hMetrics[2 * 299], 488.0f);
        EXPECT_FLOAT_EQ(raw.tt.hMetrics[2 * 299 + 1], 0.0f);
        t["hhea"] = hhea(0);
        IPRawFont zero;
        ASSERT_EQ(read(sfnt(t), &zero), 0);
        EXPECT_FLOAT_EQ(zero.tt.hMetrics[2 * 299], 1001 / 2.048f);
    }
    {
        // unitsPerEm outside 16-16384 reads as 1000.
        auto t = basicTables(2, f0);
        t["head"] = head(8, 0);
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        EXPECT_FLOAT_EQ(raw.tt.unitsScale, 1.0f);
        EXPECT_FLOAT_EQ(raw.tt.hMetrics[0], 500.0f);
    }
    {
        // post 2.0 names: standard ones by index, others from the strings; a
        // string the table does not hold gives no name; post 3.0 gives none.
        auto t = basicTables(4, f0);
        t["post"] = postFormat(0x00020000, {0, 36, 258, 259}, {"alpha.alt"});
        IPRawFont raw;
        ASSERT_EQ(read(sfnt(t), &raw), 0);
        ASSERT_EQ(raw.tt.glyphNames.size(), 4u);
        EXPECT_EQ(raw.tt.glyphNames[0], ".notdef");
        EXPECT_EQ(raw.tt.glyphNames[1], "A");
        EXPECT_EQ(raw.tt.glyphNames[2], "alpha.alt");
        EXPECT_EQ(raw.tt.glyphNames[3], "");
        IPRawFont none;
        ASSERT_EQ(read(sfnt(basicTables(4, f0)), &none), 0);
        EXPECT_FALSE(none.tt.hasPostNames);
    }
}

TEST_F(TrueTypeTables, EveryTruncationReadsOrFails)
{
    std::string full = sfnt(basicTables(6, cmap({{3, 1, format4({{65, 70, -64}})}, {1, 0, format0({{65, 1}})}})));
    for (size_t n = 0; n < full.size(); n++) {
        IPRawFont raw;
        int rc = read(full.substr(0, n), &raw);
        if (rc == 0)
            EXPECT_LE(raw.tt.numGlyphs, 6) << "cut at " << n;
        else
            EXPECT_EQ(rc, OLK_E_PARSE) << "cut at " << n;
    }
    IPRawFont raw;
    EXPECT_EQ(read(full, &raw), 0);
}

TEST_F(TrueTypeTables, CodeToGlyphThroughEncodingNames)
{
    // A WinAnsi font with a (3,1) subtable finds a code's glyph through its
    // glyph name's Unicode value.
    IPRawFont raw;
    ASSERT_EQ(read(sfnt(basicTables(300, cmap({{3, 1, format4({{65, 65, -60}, {0x20AC, 0x20AC, -0x20AC + 9}})}}))), &raw), 0);
    IPFont font {};
    font.encoding = IP_FONT_ENC_WINANSI;
    EXPECT_EQ(ipTrueTypeCodeToGlyph(&font, &raw, 0x80, "Test"), 9); // Euro
    EXPECT_EQ(ipTrueTypeCodeToGlyph(&font, &raw, 65, "Test"), 5);
    EXPECT_EQ(ipTrueTypeKeyToUnicode(&raw.tt, 0x80), 0x20AC);
    EXPECT_EQ(ipTrueTypeKeyToUnicode(&raw.tt, 0x300), 0x300);
}

} // namespace
