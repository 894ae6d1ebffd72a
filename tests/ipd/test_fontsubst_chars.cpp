// Fonts for characters a font cannot show, over a folder of faces made in
// the test: Liberation copies named Arial, Arial Bold, Arial Light and Times
// New Roman Bold, and a small SimSun drawing "A" and U+4E2D. The name key
// keeps the style, Times and Helvetica reach their Windows stand-ins (a
// string search takes HelveticaNeue as Arial followed by Neue), East Asian
// characters end at SimSun, and the large fallback's name is chosen once.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <string>

namespace {

const char* const kFolder = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
out = sys.argv[1]
LIB = "/usr/share/fonts/truetype/liberation2/"
def renamed(source, family, style, full, ps, path):
    f = TTFont(source)
    name = f["name"]
    name.names = [n for n in name.names if n.nameID not in (1, 2, 4, 6, 16, 17)]
    for nid, text in ((1, family), (2, style), (4, full), (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
    f.save(out + "/" + path)
renamed(LIB + "LiberationSans-Regular.ttf", "Arial", "Regular", "Arial", "ArialMT", "arial.ttf")
renamed(LIB + "LiberationSans-Bold.ttf", "Arial", "Bold", "Arial Bold", "Arial-BoldMT", "arialbd.ttf")
renamed(LIB + "LiberationSans-Regular.ttf", "Arial", "Light", "Arial Light", "Arial-Light", "ariall.ttf")
renamed(LIB + "LiberationSerif-Bold.ttf", "Times New Roman", "Bold", "Times New Roman Bold",
        "TimesNewRomanPS-BoldMT", "timesbd.ttf")
fb = FontBuilder(1000, isTTF=True)
names = [".notdef", "A", "uni4E2D"]
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x41: "A", 0x4E2D: "uni4E2D"})
glyphs = {}
for g in names:
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 700)); pen.lineTo((600, 700)); pen.lineTo((600, 0)); pen.closePath()
    glyphs[g] = pen.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({g: (1000, 100) for g in names})
fb.setupHorizontalHeader(ascent=880, descent=-120)
fb.setupNameTable({"familyName": "SimSun", "styleName": "Regular", "fullName": "SimSun", "psName": "SimSun"})
fb.setupOS2()
fb.setupPost()
fb.save(out + "/simsun.ttf")
)";

class CharSubstituteTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "python3-fonttools");
        QUARN_NEED_ORACLE(olkFileExists("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
            "fonts-liberation2");
        std::string out;
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c", kFolder, fonts.path()}, &out, "/dev/null", true), 0)
            << out;
        ASSERT_EQ(ipSetFontCacheDir(cache.path().c_str()), 0);
        const char* folders[] = {fonts.path().c_str()};
        int count = 0;
        ASSERT_NE(ipCreateInstalledFontList(folders, 1, doc, &count, nullptr), nullptr);
        ASSERT_EQ(count, 5);
        olkClearError();
    }
    // A TrueType font of the document without a program.
    IPFont* named(const char* base)
    {
        IPObj o;
        IPDict* font = ipDictCreateIndirect(doc);
        ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &o));
        ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("TrueType", &o));
        ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(base, &o));
        return ipDocGetFont(doc, font, nullptr);
    }
    static std::string keyOf(IPFont* font)
    {
        if (!font)
            return "(none)";
        char name[IP_FONT_NAME_SIZE], key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
        ipFontGetName(font, name, sizeof name);
        key[0] = 0;
        ipFontNameGetFamilyName(font, key, name, family, 1);
        return key;
    }
    quarntest::TempDir fonts, cache;
};

TEST_F(CharSubstituteTest, CharactersFindFacesByKeyAndAlias)
{
    struct Case {
        const char* font;
        int c;
        const char* found; // the key of the font found; nullptr for none
    } cases[] = {
        {"ABCDEF+Arial-BoldMT", 'Z', "ArialBold"}, // the bold face, not the regular
        {"Arial", 'Z', "Arial"},
        {"TimesRoman-Bold", 'Z', "TimesNewRomanBold"},
        {"Times-Bold", 'Q', "TimesNewRomanBold"},
        {"HelveticaNeue-Light", 'Z', "ArialLight"}, // HelveticaNeue as Arial for one character
        {"Helvetica-Bold", 'Z', "ArialBold"},
        {"Arial", 0x4E2D, "SimSun"}, // no Arial shows it
        {"Arial", 0xA001, nullptr}, // beyond SimSun's range
        {"Courier", 'Z', nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.c));
        olkClearError();
        IPFont* found = ipFontFindSubstituteForChar(doc, named(c.font), c.c);
        EXPECT_EQ(keyOf(found), c.found ? c.found : "(none)");
    }
}

TEST_F(CharSubstituteTest, StringsNeedEveryCharacter)
{
    int all = -1;
    // Found whole in the bold face.
    IPFont* found = ipFontFindSubstituteForString(named("ABCDEF+Arial-BoldMT"), doc, u"Zebra", &all);
    EXPECT_EQ(keyOf(found), "ArialBold");
    EXPECT_EQ(all, 1);
    // A character no Arial shows: the face is still the answer, with all-found 0.
    found = ipFontFindSubstituteForString(named("Arial"), doc, u"A\u4E2D", &all);
    EXPECT_EQ(keyOf(found), "Arial");
    EXPECT_EQ(all, 0);
    // For a string HelveticaNeue-Light is ArialNeueLight, which is not installed.
    found = ipFontFindSubstituteForString(named("HelveticaNeue-Light"), doc, u"Z", &all);
    EXPECT_EQ(found, nullptr);
    found = ipFontFindSubstituteForString(named("Helvetica-Light"), doc, u"Z", &all);
    EXPECT_EQ(keyOf(found), "ArialLight");
    EXPECT_EQ(all, 1);
    // An empty string takes the first face of the key.
    found = ipFontListFindFontForString(doc, doc->installedFontList, doc->installedFontCount, "TimesNewRoman-Bold",
        u"", &all, 1);
    EXPECT_EQ(keyOf(found), "TimesNewRomanBold");
    EXPECT_EQ(all, 1);
    EXPECT_EQ(ipFontListFindFontForString(doc, doc->installedFontList, doc->installedFontCount, "", u"Z", &all, 1),
        nullptr);
}

TEST_F(CharSubstituteTest, TheLargeFallbackNameIsChosenOnce)
{
    EXPECT_EQ(ipDocGetLargeFallbackFontName(doc, nullptr), nullptr);
    const char* name = ipDocGetLargeFallbackFontName(doc, named("Anything"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "SimSun"); // taken by name, whatever the sizes
    EXPECT_EQ(ipDocGetLargeFallbackFontName(doc, named("Other")), name);
}

// An installed TrueType program standing in for a font whose characters are
// known by Unicode reaches its glyphs through a CID-to-glyph map made from
// the program's cmap; a font without a Unicode source gets none.
TEST_F(CharSubstituteTest, UnicodeFontsGetAGlyphMapWithTheirSubstitute)
{
    IPObj o;
    IPDict* font = ipDictCreateIndirect(doc);
    ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &o));
    ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("Type0", &o));
    ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName("Arial-BoldMT", &o));
    ipDictPut(font, ipNameIntern("Encoding"), ipObjSetName("Identity-H", &o));
    IPDict* cid = ipDictCreateIndirect(doc);
    ipDictPut(cid, ipNameIntern("Type"), ipObjSetName("Font", &o));
    ipDictPut(cid, ipNameIntern("Subtype"), ipObjSetName("CIDFontType2", &o));
    ipDictPut(cid, ipNameIntern("BaseFont"), ipObjSetName("Arial-BoldMT", &o));
    // A character collection whose CID-to-Unicode map poppler-data ships.
    IPDict* info = ipDictCreate(doc);
    IPString* registry = ipStringCreate(doc->arena, "Adobe", 5);
    IPString* ordering = ipStringCreate(doc->arena, "Japan1", 6);
    ipDictPut(info, ipNameIntern("Registry"), ipObjSetString(registry, &o));
    ipDictPut(info, ipNameIntern("Ordering"), ipObjSetString(ordering, &o));
    ipDictPut(info, ipNameIntern("Supplement"), ipObjSetInt(6, &o));
    ipDictPut(cid, ipNameIntern("CIDSystemInfo"), ipObjSetDict(info, &o));
    IPArray* kids = ipArrayCreate(doc, 1);
    ipArrayPut(kids, 0, ipObjSetDict(cid, &o));
    ipDictPut(font, ipNameIntern("DescendantFonts"), ipObjSetArray(kids, &o));
    IPFont* withUnicode = ipDocGetFont(doc, font, nullptr);
    ASSERT_NE(withUnicode, nullptr) << olkGetErrorMessage();
    olkClearError();
    if (!withUnicode->cidUnicode && !withUnicode->toUnicode)
        GTEST_SKIP() << "no Adobe-Japan1-UCS2 (poppler-data)";
    IPRawFont* raw = loadSystemFont(doc, withUnicode, "Arial-BoldMT");
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    ASSERT_NE(withUnicode->cidToGid, nullptr);
    ASSERT_GT(withUnicode->cidToGidSize, 0x4E);
    EXPECT_EQ(withUnicode->cidToGid[0x41], ipTrueTypeCmapLookup(&raw->tt, 0x41));
    EXPECT_GT(withUnicode->cidToGid[0x41], 0);

    IPFont* plain = named("Arial-BoldMT");
    ASSERT_EQ(loadSystemFont(doc, plain, "Arial-BoldMT"), raw);
    EXPECT_EQ(plain->cidToGid, nullptr);
}

} // namespace
