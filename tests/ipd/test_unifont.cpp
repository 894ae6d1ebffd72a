// The UniFont: small files written here show the reader's checks (the
// first line, the index offset at the end, the index lines, the dictionary)
// and the glyph answers (a record, the missing-glyph square, the space, a
// record drawing text); the file the build makes from unifont.hex is read
// whole, each glyph's outline against its bitmap's ink box.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "ipunifont.h"
#include "tests/common/files.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Glyph {
    unsigned code;
    std::string stream;
};

const char* const kDict = "<< /FontMatrix [0.001 0 0 0.001 0 0] >>\n";

// A UniFont file: header, dictionary, records, index, and the index offset
// in the last 8 bytes. indexAt pads the records so the index starts there.
std::string makeFile(const std::vector<Glyph>& glyphs, const std::string& dict = kDict, long indexAt = -1)
{
    std::string out = "UniFont Format File 1\n" + dict;
    std::vector<std::pair<unsigned, size_t>> index;
    for (const Glyph& g : glyphs) {
        index.emplace_back(g.code, out.size());
        char head[64];
        std::snprintf(head, sizeof head, "%04X %zX\n", g.code, g.stream.size());
        out += head;
        out += g.stream;
    }
    if (indexAt >= 0 && static_cast<size_t>(indexAt) > out.size())
        out += "%" + std::string(static_cast<size_t>(indexAt) - out.size() - 2, ' ') + "\n";
    size_t at = out.size();
    char line[64];
    std::snprintf(line, sizeof line, "UniXRef:%zX\n", index.size());
    out += line;
    for (auto& [code, offset] : index) {
        std::snprintf(line, sizeof line, "%X %zX\n", code, offset);
        out += line;
    }
    std::snprintf(line, sizeof line, "%8zX", at);
    return out + line;
}

// Absolute bounds of an outline's segments (offsets from the point before,
// after a closepath from the subpath's start).
bool outlineBounds(const IPFontPath* path, float box[4])
{
    float x = 0, y = 0, sx = 0, sy = 0;
    bool any = false;
    for (auto* s = static_cast<const IPPathSegment*>(path->firstSegment); s; s = s->next) {
        int kind = static_cast<int>(s->header >> 24);
        int n = static_cast<int>(s->header & 0xFFFFFF);
        if (kind == IP_SEG_CLOSEPATH) {
            x = sx;
            y = sy;
            continue;
        }
        for (int i = 0; i + 1 < n; i += 2) {
            x += s->data[i];
            y += s->data[i + 1];
            if (!any) {
                box[0] = box[2] = x;
                box[1] = box[3] = y;
                any = true;
            }
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
        if (kind == IP_SEG_MOVETO) {
            sx = x;
            sy = y;
        }
    }
    return any;
}

class UniFontTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        arena = olkChainCreate(4096);
        path = ipFontPathCreate(doc, arena);
        ASSERT_NE(path, nullptr);
    }
    void TearDown() override
    {
        ipFontPathFree(path);
        olkChainFree(arena);
        IpdTest::TearDown();
    }
    // Points the library at a file holding text and loads it.
    IPRawFont* load(const std::string& text)
    {
        std::string file = dir.file("unifont");
        std::ofstream(file, std::ios::binary) << text;
        EXPECT_EQ(ipSetUnicodeMapDir(file.c_str()), 0);
        olkClearError();
        return ipFontLoadUniFont(doc, nullptr);
    }
    IPVisPath* glyph(int code)
    {
        ipFontPathReset(path);
        olkClearError();
        return ipUniFontGetCharPath(doc, path, code);
    }
    quarntest::TempDir dir;
    OLKChain* arena = nullptr;
    IPFontPath* path = nullptr;
};

TEST_F(UniFontTest, MalformedFilesLeaveTheDocumentWithout)
{
    const std::vector<Glyph> one = {{0x41, "0 0 500 700 re f\n"}};
    std::string good = makeFile(one);
    struct Case {
        const char* what;
        std::string text;
        int error;
    } cases[] = {
        {"first line", "Not A " + good.substr(6), OLK_E_UNEXPECTED_FORMAT},
        {"no index offset", good.substr(0, good.size() - 8) + "  zzzzzz", OLK_E_UNEXPECTED_FORMAT},
        {"index offset past the end", good.substr(0, good.size() - 8) + "FFFFFFFF", OLK_E_UNEXPECTED_FORMAT},
        {"index line without ':'", [&] {
             std::string t = good;
             t.replace(t.find("UniXRef:"), 8, "UniXRef;");
             return t;
         }(), OLK_E_UNEXPECTED_FORMAT},
        {"entry without a space", [&] {
             std::string t = good;
             size_t at = t.find("UniXRef:1\n") + 10;
             t[t.find(' ', at)] = '_';
             return t;
         }(), OLK_E_UNEXPECTED_FORMAT},
        {"count beyond the file", [&] {
             std::string t = good;
             t.replace(t.find("UniXRef:1"), 9, "UniXRef:FFFFFF");
             size_t at = t.find("UniXRef:");
             char tail[16];
             std::snprintf(tail, sizeof tail, "%8zX", at);
             return t.substr(0, t.size() - 8) + tail;
         }(), OLK_E_UNEXPECTED_FORMAT},
        {"no dictionary", makeFile(one, "42\n"), OLK_E_TYPE_CHECK},
        {"no FontMatrix", makeFile(one, "<< /FontBBox [0 0 1 1] >>\n"), OLK_E_MISSING_KEY},
        {"short FontMatrix", makeFile(one, "<< /FontMatrix [1 0 0 1] >>\n"), OLK_E_MISSING_KEY},
        {"empty", "", OLK_E_UNEXPECTED_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.text), nullptr);
        EXPECT_EQ(olkGetError(), c.error) << olkGetErrorMessage();
        EXPECT_EQ(doc->uniFont, nullptr);
    }
    // The next font that needs it tries again.
    IPRawFont* raw = load(good);
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(raw->type, IP_PROGRAM_UNIFONT);
    EXPECT_EQ(ipFontLoadUniFont(doc, nullptr), raw);
    // A file that cannot be opened gives none without an error.
    ipFreeUniFont(doc);
    std::remove(dir.file("unifont").c_str());
    EXPECT_EQ(ipFontLoadUniFont(doc, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(UniFontTest, GlyphAnswers)
{
    EXPECT_EQ(glyph(0x41), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_DOES_NOT_EXIST); // not loaded
    std::vector<Glyph> glyphs = {
        {0x42, "BT /F1 12 Tf (a) Tj ET\n"},
        {0x41, "10 20 m 110 20 l 110 220 l h f\n"},
        {0x43, ""},
        {0x44, "0 0 1 1 re\n"}, // never painted
        {0x45, "0 0 1 1 re f 5 5 m BT"}, // what follows the first path is not read
    };
    // The index lies at byte 0x1A0, named by the file's last 8 bytes.
    std::string text = makeFile(glyphs, "<< /FontMatrix [0.002 0 0 0.002 0 0] >>\n", 0x1A0);
    ASSERT_EQ(text.substr(text.size() - 8), "     1A0");
    ASSERT_NE(load(text), nullptr) << olkGetErrorMessage();
    auto* uni = static_cast<IPUniFont*>(doc->uniFont);
    ASSERT_EQ(uni->count, 5);
    EXPECT_EQ(uni->xrefs[0].code, 0x41u); // sorted
    EXPECT_FLOAT_EQ(uni->fontMatrix.a, 0.002f);

    struct Case {
        int code;
        bool outline;
        int error;
        float box[4]; // thousandths of an em
    } cases[] = {
        {0x41, true, 0, {20, 40, 220, 440}}, // through the FontMatrix
        {0x2603, true, 0, {100, 100, 400, 400}}, // missing: the square
        {32, false, 0, {}},
        {0x43, false, 0, {}}, // an empty drawing
        {0x42, false, OLK_E_UNEXPECTED_FORMAT, {}},
        {0x44, false, OLK_E_UNEXPECTED_FORMAT, {}},
        {0x45, true, 0, {0, 0, 2, 2}},
        {-1, true, 0, {100, 100, 400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        IPVisPath* outline = glyph(c.code);
        EXPECT_EQ(olkGetError(), c.error) << olkGetErrorMessage();
        ASSERT_EQ(outline != nullptr, c.outline);
        if (!outline)
            continue;
        EXPECT_EQ(ipFontPathGetOutline(path), outline);
        EXPECT_EQ(outline->paintOp, IP_PAINT_FILL);
        float box[4];
        ASSERT_TRUE(outlineBounds(path, box));
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(box[i], c.box[i], 1e-3) << i;
    }
}

// Every glyph of the shipped file is one path of rectangles whose bounds are
// its bitmap's ink box (pixels of 1/16 em, the baseline two pixels up).
TEST_F(UniFontTest, TheShippedFileDrawsEveryBitmap)
{
    ASSERT_EQ(ipSetDefaultResourceFolders(), 0);
    ASSERT_NE(ipFontLoadUniFont(doc, nullptr), nullptr)
        << "no UniFont at '" << ipGetUnicodeMapDir() << "': " << olkGetErrorMessage();
    std::ifstream hex("/usr/share/unifont/unifont.hex");
    ASSERT_TRUE(hex.good());
    auto* uni = static_cast<IPUniFont*>(doc->uniFont);
    int glyphs = 0, inked = 0;
    std::string line;
    while (std::getline(hex, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        unsigned code = static_cast<unsigned>(std::stoul(line.substr(0, colon), nullptr, 16));
        std::string bits = line.substr(colon + 1);
        int width = static_cast<int>(bits.size()) / 4;
        if (code == 32)
            continue;
        glyphs++;
        int box[4] = {99, 99, -1, -1}; // left, bottom, right, top in pixels, y up
        for (int row = 0; row < 16; row++)
            for (int x = 0; x < width; x++) {
                int digit = std::stoi(bits.substr(static_cast<size_t>((row * width + x) / 4), 1), nullptr, 16);
                if (!(digit >> (3 - (row * width + x) % 4) & 1))
                    continue;
                int y = 15 - row;
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
        IPVisPath* outline = glyph(static_cast<int>(code));
        ASSERT_EQ(olkGetError(), 0) << std::hex << code << ": " << olkGetErrorMessage();
        if (box[2] < 0) {
            ASSERT_EQ(outline, nullptr) << std::hex << code;
            continue;
        }
        inked++;
        ASSERT_NE(outline, nullptr) << std::hex << code;
        float got[4];
        ASSERT_TRUE(outlineBounds(path, got));
        const float px = 62.5f;
        float want[4] = {box[0] * px, box[1] * px - 125, box[2] * px, box[3] * px - 125};
        for (int i = 0; i < 4; i++)
            ASSERT_NEAR(got[i], want[i], 0.01) << std::hex << code << " side " << i;
    }
    EXPECT_EQ(glyphs + 1, uni->count);
    EXPECT_GT(inked, 50000);
}

} // namespace
