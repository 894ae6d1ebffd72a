// TrueType tables: the cmap subtable choice, each readable format alone with
// its lookups, the table edge cases (loca, maxp, hmtx, post), and every
// truncation of a small font, on sfnt programs built here byte by byte.
#include "ipd_support.h"
#include "ipfont.h"
#include "iprawfont.h"
#include "test_sfnt_support.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace sfnttest;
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
        // Codes outside every segment (before the first, between two, after
        // the last) have no glyph: none is made up from a segment's start.
        for (int code : {0x20, 64, 71, 0x4DFF, 0x5000})
            EXPECT_EQ(ipTrueTypeCmapLookup(&raw.tt, code), 0) << code;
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
