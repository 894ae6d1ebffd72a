// Installed faces standing in for missing programs, over a folder made in
// the test: Liberation copies named Arial, Arial Bold and Times New Roman
// Bold, a DejaVu face padded past 8 MiB, and a collection. The name key
// chooses the face (a style word alone chooses none), fonts of one face
// share its program, a collection member is read from a copy the document
// deletes, and the document's large fallback is the padded face.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <string>

namespace {

const char* const kFolder = R"(
import sys
from fontTools.ttLib import TTCollection, TTFont, newTable
out = sys.argv[1]
LIB = "/usr/share/fonts/truetype/liberation2/"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
def renamed(source, family, style, full, ps, path):
    f = TTFont(source)
    name = f["name"]
    name.names = [n for n in name.names if n.nameID not in (1, 2, 4, 6, 16, 17)]
    for nid, text in ((1, family), (2, style), (4, full), (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
    f.save(out + "/" + path)
renamed(LIB + "LiberationSans-Regular.ttf", "Arial", "Regular", "Arial", "ArialMT", "arial.ttf")
renamed(LIB + "LiberationSans-Bold.ttf", "Arial", "Bold", "Arial Bold", "Arial-BoldMT", "arialbd.ttf")
renamed(LIB + "LiberationSerif-Bold.ttf", "Times New Roman", "Bold", "Times New Roman Bold",
        "TimesNewRomanPS-BoldMT", "timesbd.ttf")
big = TTFont(DEJAVU + "DejaVuSans.ttf")
pad = newTable("zpad")
pad.data = b"\0" * (8 * 1024 * 1024 + 4096)
big["zpad"] = pad
for nid, text in ((1, "Padded Face"), (2, "Regular"), (4, "Padded Face"), (6, "PaddedFace")):
    big["name"].setName(text, nid, 3, 1, 0x409)
big.save(out + "/padded.ttf")
pair = TTCollection()
pair.fonts = [TTFont(DEJAVU + "DejaVuSerif.ttf"), TTFont(DEJAVU + "DejaVuSerif-Bold.ttf")]
pair.save(out + "/pair.ttc")
)";

// A TrueType font of the document, named and without a program.
IPFont* namedTrueType(IPDoc* doc, const char* base)
{
    IPObj o;
    IPDict* font = ipDictCreateIndirect(doc);
    ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &o));
    ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("TrueType", &o));
    ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(base, &o));
    return ipDocGetFont(doc, font, nullptr);
}

class InstalledSubstituteTest : public IpdTest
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
        ASSERT_EQ(count, 6);
        olkClearError();
    }
    IPFont* trueType(const char* base)
    {
        return namedTrueType(doc, base);
    }
    quarntest::TempDir fonts, cache;
};

TEST_F(InstalledSubstituteTest, NameKeysChooseTheFace)
{
    struct Case {
        const char* name;
        const char* file; // nullptr: no face
    } cases[] = {
        {"Arial,Bold", "arialbd.ttf"},
        {"ABCDEF+Arial-BoldMT", "arialbd.ttf"},
        {"ArialMT", "arial.ttf"},
        {"TimesNewRomanPS-BoldMT", "timesbd.ttf"},
        {"DejaVuSerif-Bold", "pair.ttc"},
        {"Bold", nullptr}, // a style word alone
        {"Ar", nullptr}, // shorter than three
        {"Nonexistent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPFont* font = trueType(c.name);
        olkClearError();
        IPRawFont* raw = loadSystemFont(doc, font, c.name);
        if (!c.file) {
            EXPECT_EQ(raw, nullptr);
            EXPECT_EQ(olkGetError(), 0);
            continue;
        }
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(font->fileName, fonts.file(c.file));
        EXPECT_EQ(font->installedFile, 1);
        EXPECT_EQ(font->keepFile, 1);
        EXPECT_GT(raw->tt.numGlyphs, 100);
    }
    // Two fonts of one face share its program.
    IPRawFont* a = loadSystemFont(doc, trueType("Arial,Bold"), "Arial,Bold");
    IPRawFont* b = loadSystemFont(doc, trueType("Arial-Bold"), "Arial-Bold");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(InstalledSubstituteTest, TheLargeFallbackAndTheFilesLeftBehind)
{
    IPFont* font = trueType("Unknown");
    IPRawFont* raw = ipFontLoadLargeFallbackProgram(doc, font);
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(raw, doc->largeFallback);
    EXPECT_EQ(std::string(doc->largeFallbackPath), fonts.file("padded.ttf"));
    EXPECT_STREQ(doc->largeFallbackName, "Padded Face");
    EXPECT_EQ(font->fileName, fonts.file("padded.ttf"));
    // The second font takes the same program.
    EXPECT_EQ(ipFontLoadLargeFallbackProgram(doc, trueType("Other")), raw);
    // A collection member is read from a copy of the document's own.
    ASSERT_NE(loadSystemFont(doc, trueType("DejaVuSerif"), "DejaVuSerif"), nullptr);
    ipDocFree(doc);
    doc = ipDocCreateEmpty();
    for (const char* file : {"padded.ttf", "pair.ttc", "arial.ttf"})
        EXPECT_TRUE(olkFileExists(fonts.file(file).c_str())) << file;
}

} // namespace

// Office documents name Calibri and Cambria without embedding them: the faces
// installed beside Liberation that keep their widths (Carlito, Caladea) stand
// in, reached through the families the configuration binds to the names,
// however the name writes its style.
class OfficeSubstituteTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        QUARN_NEED_ORACLE(olkFileExists((std::string(kCrosextra) + "Carlito-Regular.ttf").c_str()),
            "fonts-crosextra-carlito");
        QUARN_NEED_ORACLE(olkFileExists((std::string(kCrosextra) + "Caladea-Regular.ttf").c_str()),
            "fonts-crosextra-caladea");
        QUARN_NEED_ORACLE(olkFileExists("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf"),
            "fonts-liberation2");
        ASSERT_EQ(ipSetFontCacheDir(cache.path().c_str()), 0);
        const char* folders[] = {kCrosextra, "/usr/share/fonts/truetype/liberation2"};
        int count = 0;
        ASSERT_NE(ipCreateInstalledFontList(folders, 2, doc, &count, nullptr), nullptr);
        olkClearError();
    }
    IPFont* trueType(const char* base)
    {
        return namedTrueType(doc, base);
    }
    static constexpr const char* kCrosextra = "/usr/share/fonts/truetype/crosextra/";
    quarntest::TempDir cache;
};

TEST_F(OfficeSubstituteTest, CalibriAndCambriaFindTheirMetricTwins)
{
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Calibri", "crosextra/Carlito-Regular.ttf"},
        {"ABCDEF+Calibri-Bold", "crosextra/Carlito-Bold.ttf"},
        {"Calibri,BoldItalic", "crosextra/Carlito-BoldItalic.ttf"},
        {"Calibri Italic", "crosextra/Carlito-Italic.ttf"},
        {"Calibri Bold Italic", "crosextra/Carlito-BoldItalic.ttf"},
        // No light weight is installed: the regular face keeps the widths
        // closer than any other family.
        {"CalibriLight", "crosextra/Carlito-Regular.ttf"},
        {"Calibri Light", "crosextra/Carlito-Regular.ttf"},
        {"Cambria", "crosextra/Caladea-Regular.ttf"},
        {"Cambria-BoldItalic", "crosextra/Caladea-BoldItalic.ttf"},
        // Spaced Windows names with their style at the end.
        {"Times New Roman Bold", "liberation2/LiberationSerif-Bold.ttf"},
        {"Arial Bold", "liberation2/LiberationSans-Bold.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPFont* font = trueType(c.name);
        olkClearError();
        IPRawFont* raw = loadSystemFont(doc, font, c.name);
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(std::string(font->fileName), std::string("/usr/share/fonts/truetype/") + c.file);
        EXPECT_EQ(font->installedFile, 1);
    }
}
