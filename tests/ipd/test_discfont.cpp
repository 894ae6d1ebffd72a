// Built-in fonts on disc: fonts.dir reading, the matcher, the fall-back
// choice, and the shipped folder serving every standard font with its face.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/file.h"
#include "ipdiscfont.h"
#include "ipdocfontlist.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipglyph.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "tests/common/files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads a fonts.dir text; the code, and the list through out.
int readText(const std::string& text, IPBuiltInFontList* out)
{
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int rc = ipReadBuiltInFonts(f, out);
    std::fclose(f);
    return rc;
}

const char* const kStandardFonts[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique",
    "Courier-BoldOblique", "Symbol", "ZapfDingbats"};

// A Type 1 font dictionary without a program of its own, made a font of d;
// encoding names its Encoding (none for NULL).
IPFont* simpleFont(IPDoc* d, const char* base, const char* encoding)
{
    IPObj o;
    IPDict* font = ipDictCreateIndirect(d);
    ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &o));
    ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("Type1", &o));
    ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(base, &o));
    if (encoding)
        ipDictPut(font, ipNameIntern("Encoding"), ipObjSetName(encoding, &o));
    return ipDocGetFont(d, font, nullptr);
}

struct ListHolder {
    IPBuiltInFontList list{};
    ~ListHolder() { ipBuiltInFontListClear(&list); }
};

class DiscFontTest : public IpdTest
{
protected:
    IPFont* type1(const char* base) { return simpleFont(doc, base, nullptr); }
    static std::string fontName(IPRawFont* raw)
    {
        IPObj* v = raw && raw->fontDict ? ipDictGetQuietStr(raw->fontDict, "FontName", IPOBJ_NAME) : nullptr;
        return v ? ipNameGetStr(ipObjGetName(v)) : "";
    }
};

TEST_F(DiscFontTest, FontsDirLines)
{
    ListHolder h;
    std::string longLine = "long.t1 -urw-" + std::string(90, 'x') + "-medium-r-normal-\n";
    std::string text = "3\n"
                       "plain.t1 -urw-Zapf Dingbats-Medium-R-Normal-\n"
                       "spaced.t1   -urw-times-bold-i-normal--0-0\n"
        + longLine
        + "../up.t1 -urw-times-medium-r-normal-\n"
          "sub/x.t1 -urw-times-medium-r-normal-\n"
          "short.t1 -urw-times-medium-r\n"
          "\n"
          "oblique.t1 -urw-helvetica-bold-o-condensed-\r\n"
          "wide.t1 -urw-helvetica-bold-rr-normal-\n"
          "beyond.t1 -urw-helvetica-medium-r-normal-\n";
    ASSERT_EQ(readText(text, &h.list), 0);
    // The count is of entries: lines that are none are passed over, and
    // reading stops after the third entry.
    ASSERT_EQ(h.list.count, 3);
    struct Want {
        const char *file, *family, *weight;
        int upright;
        const char* width;
    } want[] = {
        {"plain.t1", "zapfdingbats", "medium", 1, "normal"},
        {"spaced.t1", "times", "bold", 0, "normal"},
        {"oblique.t1", "helvetica", "bold", 0, "condensed"},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i].file);
        EXPECT_STREQ(h.list.entries[i].fileName, want[i].file);
        EXPECT_STREQ(h.list.entries[i].family, want[i].family);
        EXPECT_STREQ(h.list.entries[i].weight, want[i].weight);
        EXPECT_EQ(h.list.entries[i].upright, want[i].upright);
        EXPECT_STREQ(h.list.entries[i].setWidth, want[i].width);
    }
}

TEST_F(DiscFontTest, FontsDirFailures)
{
    for (const char* text : {"0\nx.t1 -urw-times-medium-r-normal-\n", "-3\n", "", "many\n"}) {
        SCOPED_TRACE(text);
        ListHolder h;
        olkClearError();
        EXPECT_EQ(readText(text, &h.list), OLK_E_UNEXPECTED_FORMAT);
        EXPECT_STREQ(olkGetErrorMessage(), "Font directory scanning not implemented");
        EXPECT_EQ(h.list.count, 0);
    }
    quarntest::TempDir folder;
    ListHolder h;
    olkClearError();
    EXPECT_EQ(ipReadFontsDir(&h.list, folder.path().c_str()), OLK_E_OPEN_FAILED);
    EXPECT_NE(std::string(olkGetErrorMessage()).find(folder.file("fonts.dir")), std::string::npos);
}

TEST_F(DiscFontTest, MatcherChoices)
{
    ListHolder h;
    ASSERT_EQ(readText("7\n"
                       "h.t1 -urw-helvetica-medium-r-normal-\n"
                       "hb.t1 -urw-helvetica-bold-r-normal-\n"
                       "hbo.t1 -urw-helvetica-bold-o-normal-\n"
                       "c.t1 -urw-courier-medium-r-normal-\n"
                       "co.t1 -urw-courier-medium-o-normal-\n"
                       "p.t1 -urw-palatino-medium-r-normal-\n"
                       "pi.t1 -urw-palatino-medium-i-normal-\n",
                  &h.list),
        0);
    struct Case {
        const char* name;
        int typeFlags;
        int best; // ipBuiltInFontMatch
        int fallback; // ipBuiltInFontMatchFallback
    } cases[] = {
        {"helvetica-boldoblique", 0, 2, 2}, // family, then weight, then oblique
        {"helvetica", 0, 0, 0},
        {"helvetica-oblique", 0, 2, 2}, // no weight met: the first slanted candidate
        {"helvexyz", 0, 0, 0}, // five leading letters shared
        {"helvxyz", 0, -1, 0}, // four are not enough; the fall-back takes helvetica
        {"palatxyz-italic", 0, 6, 6},
        {"courier-oblique", 0, 4, 4},
        {"couriernew", 0, 3, 3},
        {"cour1", IP_FONT_STANDARD_METRICS | IP_FONT_TYPE1, -1, 3}, // no family met: the fall-back word courier
        {"xcourierx", 0, 3, 3},
        {"monospace", 0, -1, 0},
        {"monospace", IP_FONT_STANDARD_METRICS | IP_FONT_TYPE1, -1, 3},
        {"arial,bolditalic", 0, -1, 2},
        {"unknown-roman", 0, -1, 0}, // times is not in this list: the first entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ipBuiltInFontMatch(&h.list, c.name, c.typeFlags), c.best);
        EXPECT_EQ(ipBuiltInFontMatchFallback(&h.list, c.name, c.typeFlags), c.fallback);
    }
    // A courier family is no candidate by likeness alone without the standard-metrics bit.
    ListHolder onlyCourier;
    ASSERT_EQ(readText("1\nc.t1 -urw-courier-medium-r-normal-\n", &onlyCourier.list), 0);
    EXPECT_EQ(ipBuiltInFontMatch(&onlyCourier.list, "couri", 0), -1);
    EXPECT_EQ(ipBuiltInFontMatch(&onlyCourier.list, "couri", IP_FONT_STANDARD_METRICS), 0);
}

// A font its descriptor calls nonsymbolic takes a symbol family's glyphs only
// when its name starts with that family: a text face whose name merely holds
// "symbol" or "dingbats" gets a text face.
TEST_F(DiscFontTest, MatcherKeepsTextFontsOffSymbolFamilies)
{
    ListHolder h;
    ASSERT_EQ(readText("3\n"
                       "h.t1 -urw-helvetica-medium-r-normal-\n"
                       "s.t1 -urw-symbol-medium-r-normal-\n"
                       "d.t1 -urw-zapf dingbats-medium-r-normal-\n",
                  &h.list),
        0);
    struct Case {
        const char* name;
        int typeFlags;
        int best;
        int fallback;
    } cases[] = {
        {"segoeuisymbol", 0, 1, 1},
        {"segoeuisymbol", IP_FONT_MATCH_TEXT, -1, 0},
        {"symbolmt", IP_FONT_MATCH_TEXT, 1, 1},
        {"symbol,bold", IP_FONT_MATCH_TEXT, 1, 1},
        {"myzapfdingbats", 0, 2, 2},
        {"myzapfdingbats", IP_FONT_MATCH_TEXT, -1, 0},
        {"wingdings", 0, -1, 2},
        {"wingdings", IP_FONT_MATCH_TEXT, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.typeFlags ? " (text)" : ""));
        EXPECT_EQ(ipBuiltInFontMatch(&h.list, c.name, c.typeFlags), c.best);
        EXPECT_EQ(ipBuiltInFontMatchFallback(&h.list, c.name, c.typeFlags), c.fallback);
    }
}

// Every standard font gets its face from the shipped folder, with its own
// standard name; fonts served by one entry share its program, and freeing the
// document leaves the shipped files.
TEST_F(DiscFontTest, ShippedFolderServesTheStandardFonts)
{
    std::string dir = quarntest::sourceResources("fonts");
    if (!olkFileExists((dir + "/helvetica.t1").c_str()))
        GTEST_SKIP() << "the build has not linked the built-in fonts (scripts/make-font-links)";
    struct Case {
        const char *name, *face, *std;
    } cases[] = {
        {"Helvetica", "NimbusSans-Regular", "Helvetica"},
        {"Helvetica-Bold", "NimbusSans-Bold", "Helvetica-Bold"},
        {"Helvetica-Oblique", "NimbusSans-Italic", "Helvetica-Oblique"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic", "Helvetica-BoldOblique"},
        {"Times-Roman", "NimbusRoman-Regular", "Times-Roman"},
        {"Times-Bold", "NimbusRoman-Bold", "Times-Bold"},
        {"Times-Italic", "NimbusRoman-Italic", "Times-Italic"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic", "Times-BoldItalic"},
        {"Courier", "NimbusMonoPS-Regular", "Courier"},
        {"Courier-Bold", "NimbusMonoPS-Bold", "Courier-Bold"},
        {"Courier-Oblique", "NimbusMonoPS-Italic", "Courier-Oblique"},
        {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic", "Courier-BoldOblique"},
        {"Symbol", "StandardSymbolsPS", "Symbol"},
        {"ZapfDingbats", "D050000L", "ZapfDingbats"},
        {"ABCDEF+Palatino-Bold", "P052-Bold", "Times-Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPFont* font = type1(c.name);
        ASSERT_NE(font, nullptr);
        IPRawFont* raw = ipFontGetRawFontIn(font, dir.c_str());
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(fontName(raw), c.face);
        EXPECT_STREQ(raw->stdName, c.std);
        EXPECT_EQ(raw->isBuiltIn, 1);
        EXPECT_EQ(font->keepFile, 1);
        ASSERT_NE(font->fileName, nullptr);
        EXPECT_EQ(std::string(font->fileName).rfind(dir + "/", 0), 0u);
        // The face is made when asked for, from the shipped file's bytes.
        FT_Face face = ipFTGetFontFace(doc, font);
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(FT_Get_Postscript_Name(face), c.face);
    }
    // A second font of the same entry shares the program.
    IPRawFont* first = ipFontGetRawFontIn(type1("Helvetica-Bold"), dir.c_str());
    IPRawFont* second = ipFontGetRawFontIn(type1("Helvetica,Bold"), dir.c_str());
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    ipDocFree(doc);
    doc = ipDocCreateEmpty();
    EXPECT_TRUE(olkFileExists((dir + "/helvetica_bold.t1").c_str()));
}

TEST_F(DiscFontTest, BadFilesGiveNoProgram)
{
    quarntest::TempDir folder;
    folder.write("fonts.dir", "3\nnopercent.t1 -urw-times-medium-r-normal-\n"
                              "nofont.t1 -urw-helvetica-medium-r-normal-\n"
                              "missing.t1 -urw-courier-medium-r-normal-\n");
    folder.write("nopercent.t1", "no program here");
    folder.write("nofont.t1", "%!PS\n/x 1 def\n");
    for (const char* name : {"Times-Roman", "Helvetica", "Courier"}) {
        SCOPED_TRACE(name);
        olkClearError();
        EXPECT_EQ(loadBestGuessFont(doc, type1(name), name, folder.path().c_str()), nullptr);
        EXPECT_NE(olkGetError(), 0);
    }
    // No folder, or a folder without fonts.dir: none, without an error.
    olkClearError();
    EXPECT_EQ(loadBestGuessFont(doc, type1("Times-Roman"), "Times-Roman", ""), nullptr);
    quarntest::TempDir empty;
    IPDoc* other = ipDocCreateEmpty();
    EXPECT_EQ(loadBestGuessFont(other, nullptr, "Times-Roman", empty.path().c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    ipDocFree(other);
}

} // namespace

// The build's digest says what loading each standard font's program finds:
// its FontName, its glyph names (as many as the program defines), and for
// the two with encodings of their own, that encoding code by code.
TEST_F(DiscFontTest, ShippedDigestAgreesWithTheLoadedPrograms)
{
    std::string dir = quarntest::sourceResources("fonts");
    if (!olkFileExists((dir + "/fonts.digest").c_str()))
        GTEST_SKIP() << "the build has not written the built-in fonts' digest (scripts/make-font-links)";
    IPBuiltInFontList* list = ipDocGetBuiltInFonts(doc, dir.c_str());
    ASSERT_NE(list, nullptr) << olkGetErrorMessage();
    EXPECT_GE(ipReadBuiltInFontDigest(list, dir.c_str()), 14);
    for (const char* name : kStandardFonts) {
        SCOPED_TRACE(name);
        IPRawFont* raw = ipFontGetRawFontIn(type1(name), dir.c_str());
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        const IPBuiltInFont* entry = nullptr;
        for (int i = 0; i < list->count; i++)
            if (list->entries[i].raw == raw)
                entry = &list->entries[i];
        ASSERT_NE(entry, nullptr);
        const IPBuiltInFontDigest* digest = entry->digest;
        ASSERT_NE(digest, nullptr) << entry->fileName;
        EXPECT_EQ(digest->fontName, fontName(raw));
        EXPECT_EQ(static_cast<int>(digest->glyphNames.size()), ipDictGetCount(raw->charStrings));
        for (const char* glyph : digest->glyphNames)
            ASSERT_NE(ipDictGetQuietStr(raw->charStrings, glyph, -1), nullptr) << glyph;
        bool own = std::string(name) == "Symbol" || std::string(name) == "ZapfDingbats";
        EXPECT_EQ(digest->encoding.empty(), !own);
        for (int code = 0; own && code < 256; code++) {
            IPObj* value = raw->encoding ? ipArrayGet(raw->encoding, code) : nullptr;
            std::string loaded = value && value->type == IPOBJ_NAME && value->v.name ? value->v.name->text : "";
            if (loaded == ".notdef")
                loaded.clear();
            EXPECT_EQ(digest->encoding[static_cast<size_t>(code)], loaded) << "code " << code;
        }
    }
}

// A digest line counts only while it still describes its file: a changed
// size or mtime, a foreign header or a line that does not read leaves the
// entry without a digest, so its program is loaded to answer.
TEST_F(DiscFontTest, DigestLinesThatNoLongerFitAreDropped)
{
    struct Case {
        const char* what;
        std::string header;
        std::string line; // for a.t1, with @SIZE and @MTIME standing for the file's
        bool kept;
    } cases[] = {
        {"matching", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\tAaa-Regular\t2\tstandard\t.notdef A", true},
        {"own encoding", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\tAaa\t1\t32=space 65=A\tA", true},
        {"size changed", "# quarn built-in font digest 1", "a.t1\t1\t@MTIME\tAaa-Regular\t2\tstandard\t.notdef A", false},
        {"mtime changed", "# quarn built-in font digest 1", "a.t1\t@SIZE\t1\tAaa-Regular\t2\tstandard\t.notdef A", false},
        {"foreign header", "# another digest 2", "a.t1\t@SIZE\t@MTIME\tAaa-Regular\t2\tstandard\t.notdef A", false},
        {"count disagrees", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\tAaa-Regular\t3\tstandard\t.notdef A", false},
        {"code out of range", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\tAaa\t1\t256=A\tA", false},
        {"no FontName", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\t\t1\tstandard\tA", false},
        {"fields missing", "# quarn built-in font digest 1", "a.t1\t@SIZE\t@MTIME\tAaa-Regular\t2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarntest::TempDir folder;
        folder.write("fonts.dir", "2\na.t1 -urw-times-medium-r-normal-\nb.t1 -urw-helvetica-medium-r-normal-\n");
        folder.write("a.t1", "%!PS-AdobeFont-1.0: Aaa-Regular\n");
        folder.write("b.t1", "%!PS-AdobeFont-1.0: Bbb-Regular\n");
        struct stat st {};
        ASSERT_EQ(stat((folder.path() + "/a.t1").c_str(), &st), 0);
        std::string line = c.line;
        auto replace = [&line](const std::string& key, const std::string& value) {
            size_t at = line.find(key);
            if (at != std::string::npos)
                line.replace(at, key.size(), value);
        };
        replace("@SIZE", std::to_string(static_cast<int64_t>(st.st_size)));
        replace("@MTIME", std::to_string(static_cast<int64_t>(st.st_mtime)));
        // b.t1's line never fits: its file is longer than it says.
        folder.write("fonts.digest", c.header + "\n" + line + "\nb.t1\t1\t1\tBbb\t1\tstandard\tA\n");
        ListHolder held;
        ASSERT_EQ(ipReadFontsDir(&held.list, folder.path().c_str()), 0);
        ASSERT_EQ(held.list.count, 2);
        EXPECT_EQ(ipReadBuiltInFontDigest(&held.list, folder.path().c_str()), c.kept ? 1 : 0);
        EXPECT_EQ(held.list.entries[0].digest != nullptr, c.kept);
        EXPECT_EQ(held.list.entries[1].digest, nullptr);
        if (c.kept && held.list.entries[0].digest) {
            EXPECT_STREQ(held.list.entries[0].digest->glyphNames.back(), "A");
        }
    }
    // No digest at all: the list reads as before.
    quarntest::TempDir bare;
    bare.write("fonts.dir", "1\na.t1 -urw-times-medium-r-normal-\n");
    ListHolder held;
    ASSERT_EQ(ipReadFontsDir(&held.list, bare.path().c_str()), 0);
    ASSERT_EQ(held.list.count, 1);
    EXPECT_EQ(ipReadBuiltInFontDigest(&held.list, bare.path().c_str()), 0);
    EXPECT_EQ(held.list.entries[0].digest, nullptr);
}

namespace {

// What listing asks of a font's program, gathered the same way whether the
// record answers from the digest or from the program run.
struct ListAnswers {
    std::string fontName;
    int nameStyle = 0;
    int numGlyphs = 0;
    std::vector<uint16_t> mappable;
    std::vector<std::string> encoding; // per code, "" for none
    std::vector<int> has; // per probe name
    std::vector<std::string> odd; // per code
    bool operator==(const ListAnswers& o) const
    {
        return fontName == o.fontName && nameStyle == o.nameStyle && numGlyphs == o.numGlyphs
            && mappable == o.mappable && encoding == o.encoding && has == o.has && odd == o.odd;
    }
};

ListAnswers listAnswers(IPFont* font, IPRawFont* raw, const std::vector<std::string>& probes)
{
    ListAnswers a;
    const char* name = ipRawFontGetFontName(raw);
    a.fontName = name ? name : "";
    a.nameStyle = raw->glyphNameStyle;
    a.numGlyphs = ipFontGetNumGlyphs(font);
    int count = 0;
    uint16_t* codes = ipFontGetMappableChars(font, &count);
    a.mappable.assign(codes, codes + count);
    std::free(codes);
    for (int code = 0; code < 256; code++) {
        const char* own = ipRawFontEncodingName(raw, code);
        a.encoding.push_back(own ? own : "");
        char* odd = ipFontFindOddCharName(font, raw, code);
        a.odd.push_back(odd ? odd : "");
        std::free(odd);
    }
    for (const std::string& probe : probes)
        a.has.push_back(ipRawFontHasGlyph(raw, probe.c_str()) ? 1 : 0);
    return a;
}

} // namespace

// Listing a standard font leaves its shipped program unrun: every answer the
// list gives comes from the digest, and equals the answer once the program
// has run. The fonts vary in encoding (none, a named one, Differences alone
// with names the programs lack and numeric ones), which changes the codes
// counted and the names sought.
TEST_F(DiscFontTest, DigestAnswersEqualTheProgramsOnes)
{
    std::string dir = quarntest::sourceResources("fonts");
    if (!olkFileExists((dir + "/fonts.digest").c_str()))
        GTEST_SKIP() << "the build has not written the built-in fonts' digest (scripts/make-font-links)";
    auto makeFont = [](IPDoc* d, const char* base, int variant) {
        if (variant != 2)
            return simpleFont(d, base, variant == 1 ? "WinAnsiEncoding" : nullptr);
        // Differences alone, the font made after they are in place.
        IPObj o;
        IPDict* font = ipDictCreateIndirect(d);
        ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &o));
        ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("Type1", &o));
        ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(base, &o));
        IPDict* enc = ipDictCreate(d);
        IPArray* diffs = ipArrayCreate(d, 0);
        ipArrayAppend(diffs, ipObjSetInt(65, &o));
        for (const char* glyph : {"Alpha", "G42", "notaglyph", "a20", "bullet", "Euro"})
            ipArrayAppend(diffs, ipObjSetName(glyph, &o));
        ipDictPut(enc, ipNameIntern("Differences"), ipObjSetArray(diffs, &o));
        ipDictPut(font, ipNameIntern("Encoding"), ipObjSetDict(enc, &o));
        return ipDocGetFont(d, font, nullptr);
    };
    std::vector<std::string> probes = {".notdef", "A", "Alpha", "a20", "bullet", "Euro", "G42", "notaglyph", "space",
        "zcaron", "uni20AC", ""};
    for (const char* name : kStandardFonts) {
        for (int variant = 0; variant < 3; variant++) {
            SCOPED_TRACE(std::string(name) + " encoding " + std::to_string(variant));
            IPDoc* d = ipDocCreateEmpty();
            ASSERT_NE(d, nullptr);
            IPFont* font = makeFont(d, name, variant);
            ASSERT_NE(font, nullptr);
            IPRawFont* raw = ipFontGetListedRawFont(font, dir.c_str());
            ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
            ASSERT_TRUE(ipRawFontIsPending(raw));
            ListAnswers fromDigest = listAnswers(font, raw, probes);
            // Listing ran nothing.
            EXPECT_TRUE(ipRawFontIsPending(raw));
            EXPECT_EQ(raw->charStrings, nullptr);
            EXPECT_GT(fromDigest.numGlyphs, 0);
            ipRawFontEnsure(raw);
            ASSERT_FALSE(ipRawFontIsPending(raw));
            ASSERT_NE(raw->charStrings, nullptr);
            ListAnswers fromProgram = listAnswers(font, raw, probes);
            EXPECT_EQ(fromDigest.fontName, fromProgram.fontName);
            EXPECT_EQ(fromDigest.numGlyphs, fromProgram.numGlyphs);
            EXPECT_EQ(fromDigest.mappable, fromProgram.mappable);
            EXPECT_EQ(fromDigest.encoding, fromProgram.encoding);
            EXPECT_EQ(fromDigest.has, fromProgram.has);
            EXPECT_TRUE(fromDigest == fromProgram);
            ipDocFree(d);
        }
    }
}

// The digest is used only while it fits the program's file: after the file's
// mtime or size changed, or with the digest gone or foreign, the program runs
// when the font is matched, and the list's answers stay the same.
TEST_F(DiscFontTest, StaleDigestRunsTheProgram)
{
    std::string shipped = quarntest::sourceResources("fonts") + "/helvetica.t1";
    std::string script = quarntest::sourceResources("fonts") + "/../../scripts/make-font-digest";
    if (!olkFileExists(shipped.c_str()))
        GTEST_SKIP() << "the build has not linked the built-in fonts (scripts/make-font-links)";
    std::string program = quarntest::readFile(shipped);
    ASSERT_FALSE(program.empty());
    struct Case {
        const char* what;
        bool pending;
    } cases[] = {{"fits", true}, {"mtime changed", false}, {"size changed", false}, {"no digest", false},
        {"foreign digest", false}};
    int glyphs = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarntest::TempDir folder;
        folder.write("fonts.dir", "1\nhelvetica.t1 -urw-helvetica-medium-r-normal-\n");
        std::string file = folder.write("helvetica.t1", program);
        ASSERT_EQ(std::system((script + " " + folder.path()).c_str()), 0);
        std::string digest = folder.file("fonts.digest");
        ASSERT_TRUE(olkFileExists(digest.c_str()));
        std::string what = c.what;
        if (what == "mtime changed") {
            struct utimbuf times = {1000000000, 1000000000};
            ASSERT_EQ(utime(file.c_str(), &times), 0);
        } else if (what == "size changed") {
            folder.write("helvetica.t1", program + "%\n");
        } else if (what == "no digest") {
            ASSERT_EQ(std::remove(digest.c_str()), 0);
        } else if (what == "foreign digest") {
            std::string text = quarntest::readFile(digest);
            folder.write("fonts.digest", "# another digest 2" + text.substr(text.find('\n')));
        }
        IPDoc* d = ipDocCreateEmpty();
        IPFont* font = simpleFont(d, "Helvetica", "WinAnsiEncoding");
        ASSERT_NE(font, nullptr);
        IPRawFont* raw = ipFontGetListedRawFont(font, folder.path().c_str());
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(ipRawFontIsPending(raw), c.pending);
        EXPECT_EQ(raw->charStrings != nullptr, !c.pending);
        EXPECT_STREQ(ipRawFontGetFontName(raw), "NimbusSans-Regular");
        // WinAnsi's codes the program holds, counted alike either way.
        int count = ipFontGetNumGlyphs(font);
        EXPECT_GT(count, 200);
        if (glyphs >= 0) {
            EXPECT_EQ(count, glyphs);
        }
        glyphs = count;
        ipDocFree(d);
    }
}

// Whatever needs glyphs after a listing runs the program first: an outline,
// the glyph a code chooses, the FreeType face, and the program as
// ipFontGetRawFontIn gives it (the renderer's way in).
TEST_F(DiscFontTest, GlyphsAfterListingRunTheProgram)
{
    std::string dir = quarntest::sourceResources("fonts");
    if (!olkFileExists((dir + "/fonts.digest").c_str()))
        GTEST_SKIP() << "the build has not written the built-in fonts' digest (scripts/make-font-links)";
    for (int reader = 0; reader < 4; reader++) {
        SCOPED_TRACE("reader " + std::to_string(reader));
        IPDoc* d = ipDocCreateEmpty();
        IPFont* font = simpleFont(d, "Times-Bold", nullptr);
        ASSERT_NE(font, nullptr);
        IPRawFont* raw = ipFontGetListedRawFont(font, dir.c_str());
        ASSERT_NE(raw, nullptr);
        ipFontGetNumGlyphs(font);
        ASSERT_TRUE(ipRawFontIsPending(raw));
        if (reader == 0) {
            OLKChain* arena = olkChainCreate(4096);
            IPFontPath* path = ipFontPathCreate(d, arena);
            ASSERT_NE(path, nullptr);
            ipFontGetCharPath(d, nullptr, font, raw, path, 'A', 'A');
            EXPECT_NE(path->firstSegment, nullptr);
            EXPECT_GT(path->advanceX, 0.5f);
            ipFontPathFree(path);
            olkChainFree(arena);
        } else if (reader == 1) {
            char name[64];
            int id = 0;
            EXPECT_EQ(ipFontGetCharGlyph(d, font, raw, 'A', 'A', name, sizeof name, &id), 1);
            EXPECT_STREQ(name, "A");
        } else if (reader == 2) {
            FT_Face face = ipFTGetFontFace(d, font);
            ASSERT_NE(face, nullptr);
            EXPECT_STREQ(FT_Get_Postscript_Name(face), "NimbusRoman-Bold");
        } else {
            EXPECT_EQ(ipFontGetRawFontIn(font, dir.c_str()), raw);
        }
        EXPECT_FALSE(ipRawFontIsPending(raw));
        EXPECT_NE(raw->charStrings, nullptr);
        EXPECT_NE(raw->privateDict, nullptr);
        EXPECT_FALSE(raw->programData.empty());
        EXPECT_EQ(fontName(raw), "NimbusRoman-Bold");
        ipDocFree(d);
    }
}
