// Font files made into document fonts: the simple-font dictionary (symbol
// fonts keep their own codes, the character range when nothing maps, zero
// widths), the program stream plain while fonts are subset and deflated
// otherwise, the user's file only ever copied, the Type 0 conversion's
// ToUnicode file, and a BaseFont that PDF names must escape.
#include "ipd_support.h"

#include "global/files/file.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipfontlist.h"
#include "iprawfont.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "test_subset_support.h"

#include <fstream>
#include <sstream>

namespace {

using namespace subsettest;

// Each test loads a font into the fixture's document through ipLoadFontFileFont and then reads the
// resulting dictionaries directly, so most of what is checked is the state right after loading,
// before any save. Two tests go further: one frees the document and its font list to see what
// remains on disk, and one serialises the document and lets qpdf read it back. The ToUnicode test
// loads no font and reads the generated file instead. The small lookup helpers turn a missing or
// wrongly typed entry into a value that fails an ordinary comparison, so tests need not check each
// entry for null first.
class FontEmbedTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        if (!fixturesReady())
            GTEST_SKIP() << "fontTools is not available";
    }

    // Failure is recorded with EXPECT, which doesn't stop the test, and null is still returned;
    // callers therefore assert on the pointer before using it. The request borrows the characters
    // of path, which live until the call ends.
    IPFont* load(const std::string& path, int keepSimple)
    {
        IPFontLoadRequest r {};
        r.document = doc;
        r.filePath = path.c_str();
        r.keepSimple = keepSimple;
        IPFont* font = ipLoadFontFileFont(&r);
        EXPECT_NE(font, nullptr) << path << ": " << olkGetErrorMessage();
        return font;
    }

    // Gives -999 when the key is absent or holds something other than an integer, so an
    // expectation such as Length1 > 0 also fails for a missing entry.
    static int intOf(IPDict* dict, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_INT);
        return v ? v->v.i : -999;
    }

    // A missing name reads as an empty string; the subset test relies on this to express "no
    // Filter".
    static std::string nameOf(IPDict* dict, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_NAME);
        return v && v->v.name ? ipNameGetStr(v->v.name) : "";
    }
};

TEST_F(FontEmbedTest, SimpleFontDictionaries)
{
    // A symbol name keeps the font simple, without Encoding, Flags 4.
    IPFont* symbol = load(fixture("symbol.ttf"), 0);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(nameOf(symbol->dict, "Subtype"), "TrueType");
    EXPECT_EQ(ipDictFindEntryStr(symbol->dict, "Encoding"), nullptr);
    IPDict* descriptor = ipDictGetQuietDict(symbol->dict, "FontDescriptor");
    EXPECT_EQ(intOf(descriptor, "Flags"), 4);

    // Nothing in 0-255 maps: FirstChar 32, LastChar 255, WinAnsi, Flags 32.
    IPFont* nomap = load(fixture("nomap.ttf"), 1);
    ASSERT_NE(nomap, nullptr);
    EXPECT_EQ(intOf(nomap->dict, "FirstChar"), 32);
    EXPECT_EQ(intOf(nomap->dict, "LastChar"), 255);
    EXPECT_EQ(nameOf(nomap->dict, "Encoding"), "WinAnsiEncoding");
    EXPECT_EQ(intOf(ipDictGetQuietDict(nomap->dict, "FontDescriptor"), "Flags"), 32);
    IPArray* widths = ipDictGetQuietArray(nomap->dict, "Widths");
    ASSERT_NE(widths, nullptr);
    // One width per code from FirstChar to LastChar inclusive: 255 - 32 + 1 = 224.
    EXPECT_EQ(widths->count, 224);

    // A glyph of width 0 is written as 250; others keep their advance.
    IPFont* composite = load(fixture("composite.ttf"), 1);
    ASSERT_NE(composite, nullptr);
    int first = intOf(composite->dict, "FirstChar");
    IPArray* w = ipDictGetQuietArray(composite->dict, "Widths");
    ASSERT_NE(w, nullptr);
    // Widths is indexed from FirstChar, not from code 0: with a FirstChar of 32, 'Z' (90) would be
    // entry 58.
    EXPECT_EQ(ipArrayGet(w, 'Z' - first)->v.i, 250);
    EXPECT_EQ(ipArrayGet(w, 'A' - first)->v.i, 600);
}

TEST_F(FontEmbedTest, TrueTypeFontsBecomeType0FontsKeyedByUnicode)
{
    IPFont* font = load(kDejaVu + "DejaVuSans.ttf", 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(nameOf(font->dict, "Subtype"), "Type0");
    EXPECT_EQ(nameOf(font->dict, "Encoding"), "Identity-H");
    IPArray* kids = ipDictGetQuietArray(font->dict, "DescendantFonts");
    ASSERT_NE(kids, nullptr);
    // The array element may be a reference, so it is resolved through the document before its
    // entries are read.
    IPDict* descendant = ipObjGetDictResolved(doc, ipArrayGet(kids, 0));
    ASSERT_NE(descendant, nullptr);
    EXPECT_EQ(nameOf(descendant, "Subtype"), "CIDFontType2");
    EXPECT_NE(ipDictGetQuietStr(descendant, "CIDToGIDMap", IPOBJ_STREAM), nullptr);
    EXPECT_NE(ipDictGetQuietArray(descendant, "W"), nullptr);
    // The ToUnicode stream is the shipped identity CMap.
    IPObj* toUnicode = ipDictGetQuietStr(font->dict, "ToUnicode", IPOBJ_STREAM);
    ASSERT_NE(toUnicode, nullptr);
    std::ifstream shipped(std::string(ipGetResourceDir()) + "/orlec-winansii", std::ios::binary);
    std::stringstream expected;
    expected << shipped.rdbuf();
    // The range maps each two-byte code to itself, for example 00E9 to U+00E9. An unreadable file
    // leaves the text empty and fails here, before the sizes are compared.
    EXPECT_NE(expected.str().find("<0000> <FFFF> <0000>"), std::string::npos);
    EXPECT_EQ(intOf(ipStreamGetDict(toUnicode->v.stream), "Length"), static_cast<int>(expected.str().size()));
    // A code is its character: the glyph of U+00E9 is the program's eacute.
    ASSERT_NE(font->program, nullptr);
    EXPECT_EQ(ipCIDTrueTypeCodeToGlyph(&font->program->tt, font, 0xE9),
        ipCmapFormat4Lookup(&font->program->tt, 0xE9));
}

TEST_F(FontEmbedTest, ProgramStreamFollowsTheSubsetSetting)
{
    struct Case {
        int subset;
        const char* filter;
    } cases[] = {{1, ""}, {0, "FlateDecode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subset);
        // Set before loading, because the stream is inspected straight after the load with no save
        // in between.
        ipSetSubsetFonts(c.subset);
        IPFont* font = load(fixture("composite.ttf"), 1);
        ASSERT_NE(font, nullptr);
        IPDict* descriptor = ipDictGetQuietDict(font->dict, "FontDescriptor");
        IPObj* file2 = ipDictGetQuietStr(descriptor, "FontFile2", IPOBJ_STREAM);
        ASSERT_NE(file2, nullptr);
        EXPECT_EQ(nameOf(ipStreamGetDict(file2->v.stream), "Filter"), c.filter);
        EXPECT_GT(intOf(ipStreamGetDict(file2->v.stream), "Length1"), 0);
    }
    // The setter takes no document, so the last case's 0 could otherwise carry over to fonts
    // loaded later in the process.
    ipSetSubsetFonts(1);
}

TEST_F(FontEmbedTest, TheUsersFontFileIsOnlyCopied)
{
    TempDir dir;
    std::string mine = dir.file("mine.ttf");
    // Works on a private copy, so a wrong deletion would not take the shared fixture away from
    // other tests.
    ASSERT_EQ(olkCopyFile(fixture("composite.ttf").c_str(), mine.c_str(), nullptr), 0);
    IPFontListEntry* list = ipFontListCreate(1);
    ASSERT_EQ(ipFontListAddEntry(list, "Mine", mine.c_str(), nullptr, nullptr, 0, 0, 0), 0);
    IPFontLoadRequest r {};
    r.document = doc;
    r.list = list;
    IPFont* font = ipLoadFontFileFont(&r);
    ASSERT_NE(font, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(list[0].font, font) << "the entry keeps its font";
    EXPECT_EQ(ipLoadFontFileFont(&r), font) << "a loaded entry gives its font again";
    EXPECT_EQ(intOf(font->dict, "OffDisc"), 1);
    EXPECT_FALSE(ipDocIsTempFile(doc, mine.c_str()));
    // Both owners are torn down before the file is looked for, since cleanup is when a wrongly
    // registered file would vanish. The fixture's doc gets a new document at once so that it never
    // dangles.
    ipDocFree(doc);
    doc = ipDocCreateEmpty();
    ipFontListFree(list, 1);
    EXPECT_EQ(access(mine.c_str(), R_OK), 0) << "the user's font file is still there";
}

TEST_F(FontEmbedTest, ToUnicodeFileNamesItsCMapSafely)
{
    // Delimiters, spaces and '#' itself become '#' plus two lowercase hex digits, so '(' gives #28
    // and '/' gives #2f. The -UCS suffix follows the escaped name.
    struct Case {
        const char* font;
        const char* cmapName;
    } cases[] = {
        {"NimbusSans-Regular", "/CMapName /NimbusSans-Regular-UCS def"},
        {"Nimbus Sans (Bold)/X", "/CMapName /Nimbus#20Sans#20#28Bold#29#2fX-UCS def"},
        {"A<B>[C]{D}%E#F", "/CMapName /A#3cB#3e#5bC#5d#7bD#7d#25E#23F-UCS def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        char path[512] = {};
        ASSERT_EQ(ipType0FontCreateToUnicodeFile(doc, c.font, path, sizeof path), 0);
        EXPECT_TRUE(ipDocIsTempFile(doc, path));
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        // Stops the test on any other count, which keeps the fixed indices below in range; they
        // are zero-based, so 31 is the last line.
        ASSERT_EQ(lines.size(), 32u);
        EXPECT_EQ(lines[12], c.cmapName);
        EXPECT_EQ(lines[18], "  <0000> <FFFF>");
        EXPECT_EQ(lines[22], "<0000> <FFFF> <0000>");
        EXPECT_EQ(lines[31], "%%EOF");
    }
}

TEST_F(FontEmbedTest, BaseFontWithSpacesAndParenthesesSavesAsAValidName)
{
    IPFont* font = load(fixture("odd.ttf"), 0);
    ASSERT_NE(font, nullptr);
    // In memory the name keeps its raw characters; the #20, #28 and #29 forms belong to the
    // written file.
    EXPECT_EQ(nameOf(font->dict, "BaseFont"), "Odd (Name) Sans");
    // The font hangs off the catalogue so the save keeps it.
    IPObj v;
    ASSERT_EQ(ipDictPut(doc->catalog, ipNameIntern("TestFont"), ipObjSetRef(ipDictGetObjRef(font->dict), &v)), 0);
    TempDir dir;
    std::string out = dir.file("odd.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), doc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    if (!quarntest::oracleAvailable(quarntest::haveProgram("qpdf"), "qpdf"))
        return;
    std::string check;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, &check, "/dev/null", true), 0) << check;
    std::string qdf;
    // QDF mode without object streams leaves dictionaries as plain text that can be searched. A
    // name broken at its first space would show up as /Odd alone.
    quarntest::run({"qpdf", "--qdf", "--object-streams=disable", out, "-"}, &qdf);
    EXPECT_NE(qdf.find("/BaseFont /Odd#20#28Name#29#20Sans"), std::string::npos);
}

} // namespace
