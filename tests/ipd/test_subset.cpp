// TrueType subsetting: subset files of installed and generated fonts read
// back with fontTools (table checksums and checkSumAdjustment, search fields,
// glyph counts, every code's drawing and advance against the source) and
// passed through ots-sanitize; composites at any code, shared and empty
// glyphs, code 0, symbol keys, missing tables and the switch to long loca
// offsets; hostile composites fail with an error instead of a broken font.
#include "ipd_support.h"

#include "iprawfont.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipsubsetfont.h"
#include "test_subset_support.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace subsettest;

class SubsetTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        if (!fixturesReady())
            GTEST_SKIP() << "fontTools is not available";
    }

    IPFont* load(const std::string& path, int keepSimple = 0)
    {
        IPFontLoadRequest r {};
        r.document = doc;
        r.filePath = path.c_str();
        r.keepSimple = keepSimple;
        r.markOffDisc = 1;
        IPFont* font = ipLoadFontFileFont(&r);
        EXPECT_NE(font, nullptr) << path << ": " << olkGetErrorMessage();
        return font;
    }

    int subset(IPFont* font, const std::vector<uint16_t>& codes, const std::string& path, int usesCodeZero,
        uint16_t* maxKey = nullptr, int* wide = nullptr)
    {
        uint16_t key = 0;
        int w = 0;
        int rc = ipTrueTypeFontLoadSubSetRf(font, font->program, codes.data(), static_cast<int>(codes.size()),
            path.c_str(), maxKey ? maxKey : &key, 0, usesCodeZero, wide ? wide : &w);
        return rc;
    }

    // subset_check.py's faults (empty when the subset is right).
    std::string check(const std::string& source, const std::string& subsetPath, const std::vector<uint16_t>& keys,
        const std::vector<std::string>& options)
    {
        std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("subset_check.py"), source, subsetPath,
            joinCodes(keys), "auto"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string out;
        int rc = quarntest::run(argv, &out, "/dev/null", true);
        return rc == 0 ? "" : (out.empty() ? "exit " + std::to_string(rc) : out);
    }

    // ots-sanitize's complaints (empty when it accepts the file silently).
    std::string ots(const std::string& path)
    {
        if (!quarntest::oracleAvailable(quarntest::haveProgram("ots-sanitize"), "ots-sanitize"))
            return "";
        std::string out;
        int rc = quarntest::run({"ots-sanitize", path}, &out, "/dev/null", true);
        return rc == 0 && out.find("WARNING") == std::string::npos ? "" : out + " (exit " + std::to_string(rc) + ")";
    }
};

struct SubsetCase {
    const char* name;
    std::string font; // a path, or a generated font's name
    std::vector<uint16_t> codes;
    int usesCodeZero;
    std::vector<std::string> options;
    bool sanitize = true; // a complete font, which ots-sanitize must accept
};

TEST_F(SubsetTest, SubsetFilesDrawEveryCodeAsTheSourceDoes)
{
    const std::vector<uint16_t> mixed = unicodeOf("Quarn ÀéĀ€Ωфﬁ");
    const std::vector<SubsetCase> cases = {
        {"DejaVu Sans", kDejaVu + "DejaVuSans.ttf", mixed, 0, {}},
        {"DejaVu Serif Bold", kDejaVu + "DejaVuSerif-Bold.ttf", mixed, 0, {}},
        {"Liberation Sans", kLiberation + "LiberationSans-Regular.ttf", mixed, 0, {}},
        {"Liberation Mono Italic", kLiberation + "LiberationMono-Italic.ttf", mixed, 0, {}},
        // a composite at code 0x20 (its components still renumbered), two
        // codes on one glyph, an empty glyph, a composite of a composite
        {"composites", "composite.ttf", {0x20, 0x41, 0x42, 0x2E, 0xC1}, 0, {}},
        {"code 0", "composite.ttf", {0, 0x41}, 1, {}},
        {"missing tables", "bare.ttf", {0x41, 0xC1},
            0, {"--tables=cmap,glyf,head,hhea,hmtx,loca,maxp"}, false},
        {"long loca", "big.ttf", {}, 0, {"--long-loca"}},
    };
    for (const SubsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = c.font[0] == '/' ? c.font : fixture(c.font);
        std::vector<uint16_t> codes = c.codes;
        if (codes.empty())
            for (uint16_t k = 0; k < 100; k++) {
                codes.push_back(static_cast<uint16_t>(0x100 + k));
                codes.push_back(static_cast<uint16_t>(0x200 + k));
            }
        IPFont* font = load(source);
        ASSERT_NE(font, nullptr);
        TempDir out;
        std::string path = out.file("subset.ttf");
        uint16_t maxKey = 0;
        int wide = 0;
        ASSERT_EQ(subset(font, codes, path, c.usesCodeZero, &maxKey, &wide), 0) << olkGetErrorMessage();
        EXPECT_EQ(maxKey, *std::max_element(codes.begin(), codes.end()));
        EXPECT_EQ(wide, maxKey > 255 ? 1 : 0);
        EXPECT_EQ(check(source, path, codes, c.options), "");
        if (c.sanitize) {
            EXPECT_EQ(ots(path), "");
        }
    }
}

TEST_F(SubsetTest, SymbolFontKeysStayInTheSymbolArea)
{
    IPFont* font = load(fixture("symbol.ttf"));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->program, nullptr);
    EXPECT_EQ(font->program->type, IP_PROGRAM_TRUETYPE) << "a symbol font stays simple";
    TempDir out;
    std::string path = out.file("subset.ttf");
    ASSERT_EQ(subset(font, {0x41, 0x43}, path, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(check(fixture("symbol.ttf"), path, {0x41, 0x43}, {"--symbol"}), "");
    EXPECT_EQ(ots(path), "");
}

TEST_F(SubsetTest, HostileCompositesFailWithoutAFont)
{
    for (const char* name : {"bad-offset.ttf", "bad-index.ttf", "self.ttf"}) {
        SCOPED_TRACE(name);
        IPFont* font = load(fixture(name));
        ASSERT_NE(font, nullptr);
        TempDir out;
        olkClearError();
        EXPECT_EQ(subset(font, {0xC1}, out.file("subset.ttf"), 0), OLK_E_RANGE);
        EXPECT_NE(std::string(olkGetErrorMessage()), "");
    }
}

} // namespace
