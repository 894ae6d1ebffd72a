// The font character-set audit over one generated document (charset_fixtures.py):
// the needed characters read from a PDF's first page, each family's missing
// characters, embedding, ToUnicode and case-merging findings, what an
// installed font covers, ligatures through their expansion, symbol and Type 3
// fonts passed over; the HTML report's sections and escaping; the tool.
#include "ipd_support.h"
#include "test_font_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipcharset.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipsettings.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace fonttest;

namespace {

// The fixture files are made once for the whole suite, while each test opens the document afresh
// and builds its own installed font list and font cache.
class CharsetAuditTest : public IpdTest
{
protected:
    static void SetUpTestSuite()
    {
        // Returns with `fixtures` still null and `made` false, which SetUp has to catch before any
        // test touches them.
        if (!quarntest::havePythonModule("reportlab") || !quarntest::havePythonModule("pikepdf")
            || !olkFileExists("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf")
            || !olkFileExists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
            return;
        fixtures = new quarntest::TempDir;
        std::string out;
        made = quarntest::run({"/usr/bin/python3", quarntest::testScript("charset_fixtures.py"), fixtures->path()},
                   &out, "/dev/null", true)
            == 0;
        if (!made)
            std::fprintf(stderr, "charset_fixtures.py failed: %s\n", out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }
    // The fixture opened, with Liberation Sans regular and bold as the only installed fonts.
    void SetUp() override
    {
        // The needs come first because fixture() goes through the `fixtures` pointer, which is
        // null when the Python modules or Liberation fonts are lacking.
        IpdTest::SetUp();
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        QUARN_NEED_ORACLE(olkFileExists("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
            "fonts-liberation2");
        ASSERT_TRUE(made) << "charset_fixtures.py";
        ipSetDefaultResourceFolders();
        opened = ipDocCreate(fixture("doc.pdf").c_str());
        ASSERT_NE(opened, nullptr) << olkGetErrorMessage();
        // Set before the font list is built, so that the list uses this test's own empty folder
        // and no cache left by another run.
        ASSERT_EQ(ipSetFontCacheDir(cache.path().c_str()), 0);
        std::string folder = fixture("fonts");
        const char* folders[] = {folder.c_str()};
        int count = 0;
        ASSERT_NE(ipCreateInstalledFontList(folders, 1, opened, &count, nullptr), nullptr);
        // Regular and bold; the tests on styles and on fonts on disk rest on exactly these two
        // faces.
        ASSERT_EQ(count, 2);
        // Setting up may leave an error behind, and some tests read the error state.
        olkClearError();
    }
    void TearDown() override
    {
        ipDocFree(opened);
        IpdTest::TearDown();
    }
    static std::string fixture(const char* name) { return fixtures->file(name); }
    // The records of an audit by name.
    std::map<std::string, IPFontAudit> audit(int checkStyles)
    {
        // Starting at -1 makes an error value that was never set fail the check below, and an
        // unset count gives an empty loop.
        int count = -1, error = -1;
        IPFontAudit* records = ipDocCheckFontsCharSets(
            opened, &count, fixture("charset.pdf").c_str(), nullptr, 0, checkStyles, &error);
        EXPECT_EQ(error, 0) << olkGetErrorMessage();
        std::map<std::string, IPFontAudit> byName;
        // The records are copied, strings and lists included, so the map outlives the array freed
        // below. Two records of one name would fall into one entry.
        for (int i = 0; i < count; i++)
            byName[records[i].name] = records[i];
        ipFontAuditFree(records, count);
        return byName;
    }
    // Gives the first match or null. Only the array of matches is freed here; the font itself is
    // still used by the callers.
    IPFont* fontNamed(const char* name)
    {
        int n = 0;
        IPFont** fonts = ipDocGetMatchingFontsArray(opened, &n, name, 1, -1, 0);
        IPFont* font = n > 0 ? fonts[0] : nullptr;
        std::free(fonts);
        return font;
    }

    IPDoc* opened = nullptr;
    quarntest::TempDir cache;
    static inline quarntest::TempDir* fixtures = nullptr;
    static inline bool made = false;
};

TEST_F(CharsetAuditTest, CharacterSetIsTheFirstPagesCharactersOnceEach)
{
    int count = 0;
    IChar* chars = loadCharacterSetFromPDF(fixture("charset.pdf").c_str(), &count);
    ASSERT_NE(chars, nullptr) << olkGetErrorMessage();
    // Repeats go; U+2011 reads as a hyphen.
    std::u16string expected = u"Helo\u00e9\u03a9\ufb01\u2602 -";
    // The order is compared too, not just the set: the doubled l of "Hello" shows once, at its
    // first place.
    EXPECT_EQ(std::u16string(chars, static_cast<size_t>(count)), expected);
    // A closing zero follows the characters and is not part of the count.
    EXPECT_EQ(chars[count], 0);
    std::free(chars);

    // The same characters as a table indexed by code unit, with 1 for each one needed; the count
    // is again ten.
    uint8_t* set = loadCharacterSetForFlightCheck(fixture("charset.pdf").c_str(), &count);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(set[static_cast<unsigned char>('-')], 1);
    // The non-breaking hyphen was turned into a plain one, so it has no mark of its own.
    EXPECT_EQ(set[0x2011], 0);
    EXPECT_EQ(set[0xFB01], 1);
    std::free(set);

    olkClearError();
    // A file that cannot be opened gives null, a count of 0 and an error, so it cannot be taken
    // for an empty character set.
    EXPECT_EQ(loadCharacterSetForFlightCheck(fixture("none.pdf").c_str(), &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(olkGetError(), 0);
    // Begins at 0 so that a non-zero value afterwards must have been set by the call.
    int error = 0;
    EXPECT_EQ(ipDocCheckFontsCharSets(opened, &count, fixture("none.pdf").c_str(), nullptr, 0, 0, &error), nullptr);
    EXPECT_NE(error, 0);
}

TEST_F(CharsetAuditTest, FamiliesReportWhatTheirFontsLack)
{
    std::map<std::string, IPFontAudit> records = audit(0);
    // One expected record per family. No row lists U+FB01, since f and i stand in for it, and
    // every row lists the umbrella. The last three columns are numbers of fonts, compared with the
    // lengths of the record's name lists.
    struct Row {
        const char* name;
        std::vector<uint16_t> missing;
        int onDisk, unembedded, noToUnicode, mergedCases;
    };
    // DejaVu Sans shows every character (U+FB01 through f and i) and is
    // embedded with a ToUnicode map: no record. Liberation Sans's subset
    // lacks all but "Hello"; the installed face shows all but the umbrella.
    const Row rows[] = {
        {"LiberationSans", {0x2602}, 1, 0, 0, 0},
        {"Helvetica", {0x3A9, 0x2602}, 0, 0, 0, 0},
        // No program, widths for 32-126 only: U+00E9 has no code either.
        {"QuarnPlain", {0xE9, 0x3A9, 0x2602}, 0, 1, 1, 0},
        {"QuarnMerged", {0xE9, 0x3A9, 0x2602}, 0, 1, 0, 1},
        {"<script>x", {0xE9, 0x3A9, 0x2602}, 0, 1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto it = records.find(row.name);
        ASSERT_NE(it, records.end());
        const IPFontAudit& r = it->second;
        EXPECT_EQ(r.fontCount, 1);
        EXPECT_EQ(r.report, 1);
        // Whole vectors are compared, so the missing characters must also come in this order.
        EXPECT_EQ(r.missing, row.missing);
        EXPECT_EQ(r.onDisk, row.onDisk);
        EXPECT_EQ(static_cast<int>(r.unembedded.size()), row.unembedded);
        EXPECT_EQ(static_cast<int>(r.noToUnicode.size()), row.noToUnicode);
        EXPECT_EQ(static_cast<int>(r.mergedCases.size()), row.mergedCases);
        // The record keeps all ten needed characters, not only the missing ones.
        EXPECT_EQ(r.characters.size(), 10u);
    }
    // Covered, symbol and Type 3 families are never reported.
    EXPECT_EQ(records.size(), std::size(rows));
}

TEST_F(CharsetAuditTest, StylesAndChosenFonts)
{
    std::map<std::string, IPFontAudit> records = audit(1);
    ASSERT_TRUE(records.count("LiberationSans"));
    // The assertion above matters here: indexing the map with an absent name would quietly make an
    // empty record.
    const IPFontAudit& r = records["LiberationSans"];
    EXPECT_EQ(r.style, IP_STYLE_NORMAL);
    EXPECT_EQ(r.hasBold, 1); // installed
    // The fonts folder holds regular and bold only, so neither italic style can be found.
    EXPECT_EQ(r.hasItalic, 0);
    EXPECT_EQ(r.hasBoldItalic, 0);
    // With the style check a covered family is still reported (its variants).
    EXPECT_TRUE(records.count("DejaVuSans"));

    // The fonts are asked for by their full names, subset tag included, whereas the records below
    // carry the family name without it.
    IPFont* fonts[] = {fontNamed("AAAAAA+LiberationSans"), fontNamed("QuarnPlain")};
    ASSERT_NE(fonts[0], nullptr);
    ASSERT_NE(fonts[1], nullptr);
    int count = 0, error = 0;
    // Passing an array limits the audit to its fonts; audit() passes null and 0 to cover the whole
    // document.
    IPFontAudit* chosen =
        ipDocCheckFontsCharSets(opened, &count, fixture("charset.pdf").c_str(), fonts, 2, 0, &error);
    ASSERT_NE(chosen, nullptr) << olkGetErrorMessage();
    // Asserted because the two records are indexed next.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(chosen[0].name, "LiberationSans");
    EXPECT_EQ(chosen[1].name, "QuarnPlain");
    ipFontAuditFree(chosen, count);
}

TEST_F(CharsetAuditTest, EmbeddingAndFamilyNames)
{
    const struct {
        const char* font;
        int embedded;
    } fonts[] = {{"AAAAAA+DejaVuSans", 1}, {"Helvetica", 0}, {"QuarnPlain", 0}, {"type3Font0", 1}};
    // A Type 3 font counts as embedded, its glyphs being drawn by the document itself.
    for (const auto& f : fonts) {
        IPFont* font = fontNamed(f.font);
        ASSERT_NE(font, nullptr) << f.font;
        EXPECT_EQ(ipFontIsEmbedded(opened, font), f.embedded) << f.font;
    }
    // Subset tags and style suffixes are left out of the comparison, and a comma separates a style
    // as well as a hyphen does. Two empty names do not count as the same family.
    const struct {
        const char *a, *b;
        int same;
    } names[] = {
        {"ABCDEF+Arial-BoldMT", "Arial-BoldMT", 1},
        {"Arial,Bold", "Arial-Bold", 1},
        {"ArialMT", "Arial", 0}, // no PS/MT step
        {"Times-Roman", "Helvetica", 0},
        {"", "", 0},
    };
    for (const auto& n : names)
        EXPECT_EQ(ipFontSameFamilyName(n.a, n.b), n.same) << n.a << " / " << n.b;
    EXPECT_EQ(ipFontSameFamilyNameW(u"XYZABC+Helvetica", u"Helvetica"), 1);
    // The tag is ignored here as well. DejaVu Sans is embedded in the document but is not in the
    // installed list, so the answer is 0.
    EXPECT_EQ(ipFontFamilyIsInstalled(opened, "ABCDEF+LiberationSans"), 1);
    EXPECT_EQ(ipFontFamilyIsInstalled(opened, "DejaVuSans"), 0);
}

TEST(CharsetRecords, NextMissingWalksRecordsWithMissingCharacters)
{
    IPFontAudit* records = ipFontAuditCreate(4);
    ASSERT_NE(records, nullptr);
    // Records 0 and 2 stay empty, so the walk has to step over one at the start and one in the
    // middle.
    records[1].missing = {0x41};
    records[3].missing = {0x42, 0x43};
    EXPECT_EQ(ipFontAuditHasMissing(records, 4), 1);
    // With a count of 1 only the empty record 0 is looked at, although later ones have missing
    // characters.
    EXPECT_EQ(ipFontAuditHasMissing(records, 1), 0);
    // The position is both input and output: each call goes on from it, and the call that returns
    // null sets it back to 0, ready for another walk.
    int position = 0;
    std::vector<IPFontAudit*> walked;
    while (IPFontAudit* r = ipFontAuditNextMissing(records, 4, &position))
        walked.push_back(r);
    // The walk hands out pointers into the array itself, not copies, so they must be compared
    // before the array is freed.
    EXPECT_EQ(walked, (std::vector<IPFontAudit*> {&records[1], &records[3]}));
    EXPECT_EQ(position, 0);
    ipFontAuditFree(records, 4);
}

// The report written into a temporary file and read back.
std::string writeReport(const IPFontAudit* records, int count, const IPFontAuditToken* tokens, int tokenCount,
    int showStyles, const char* const* spaces, int spaceCount, bool second)
{
    // The folder lives only as long as this call, which is why the text is returned and not the
    // path.
    quarntest::TempDir dir;
    std::string path = dir.file("report.html");
    IPReport* report = ipReportOpen(path.c_str(), "a<b>.pdf");
    // Failures come back as marker text because the fatal gtest assertions work only in functions
    // returning void; the marker then fails the caller's comparison.
    if (!report)
        return "(not opened)";
    // The sections go straight into the open report's file, between the heading written on opening
    // and the end tags written on closing. With `second` set, the same records also feed the
    // section on unembedded fonts without a ToUnicode map.
    ipFontAuditWriteReport(
        records, count, report->file, tokens, tokenCount, second ? records : nullptr, count, showStyles, spaces,
        spaceCount);
    if (ipReportClose(report))
        return "(not closed)";
    // Read only after closing, when the buffered text and the end tags are in the file.
    return quarntest::readFile(path);
}

TEST(CharsetReport, SectionsAsWritten)
{
    IPFontAudit records[2];
    records[0].name = "<script>x";
    records[0].fontCount = 2;
    // Eleven letters from U+0041 and then U+007F make twelve cells, enough for two full rows of
    // five and a started third.
    for (uint16_t u = 0x41; u < 0x41 + 11; u++)
        records[0].missing.push_back(u);
    records[0].missing.push_back(0x7F);
    // Both of this family's two fonts are unembedded, which reads "not embedded"; the second
    // record has one of two and reads "partially unembedded".
    records[0].unembedded = {"<script>x", "<script>x"};
    records[0].noToUnicode = {"<script>x"};
    records[0].onDisk = 1;
    records[0].style = IP_STYLE_BOLD;
    // Bold is present but is also the record's own style, so the expected text offers only the
    // standard and bold italic versions.
    records[0].hasRegular = records[0].hasBold = records[0].hasBoldItalic = 1;
    records[1].name = "Plain";
    records[1].fontCount = 2;
    records[1].unembedded = {"Plain"};
    // The ampersand in a font name checks that token text is escaped like the rest.
    IPFontAuditToken token {u"[name]", {"Arial", "Times&Co"}};
    const char* spaces[] = {"DeviceRGB"};
    std::string html = writeReport(records, 2, &token, 1, 1, spaces, 1, true);

    std::string cells;
    for (int u = 0x41; u < 0x41 + 11; u++) {
        // The row changes before cells 0, 5 and 10. The change before cell 0 closes the row the
        // table opened with, which leaves that one empty.
        if ((u - 0x41) % 5 == 0)
            cells += "</TR><TR ALIGN=CENTER>";
        char cell[80];
        std::snprintf(cell, sizeof cell, "<TD>&lt;%04X&gt;<BR>\"&#%d;\"</TD>\n", u, u);
        cells += cell;
    }
    // U+007F is a control character, so a bullet (8226) is shown in its place while the code above
    // it stays 007F. As the twelfth cell it joins the last row.
    cells += "<TD>&lt;007F&gt;<BR>\"&#8226;\"</TD>\n";
    std::string expected = "<HTML>\n<HEAD>\n<TITLE>Report For a&lt;b&gt;.pdf</TITLE>\n</HEAD>\n\n<BODY>\n"
                           "<H2>Flight Check Report for a&lt;b&gt;.pdf<BR>\n"
        + std::string(32, '-') + "</H2>\n\n"
        + "<H3>Font Report<BR>-----------</H3>\n"
          "<H4>Found Fielded/Tokenised Text:</H4>\n[name]<BR>fonts: (Arial, Times&amp;Co)<BR><BR><BR>"
          "<H4>Font:\t&lt;script&gt;x</H4>\nMissing Chars:<TABLE BORDER=1>\n<TR ALIGN=CENTER>"
        + cells
        + "</TR><BR></TABLE><BR>\n"
          "This font is not embedded in the pdf<BR><BR>\n"
          "This font is available on disk<BR><BR>\n"
          "Fonts Missing To-Unicode Maps:<BR><BR>\n-&lt;script&gt;x<BR>\n"
          "<BR>\nThere is an Standard version of this font available<BR>\n"
          "There is an Bold Italic version of this font available<BR>\n"
          "<H4>Font:\tPlain</H4>\nThis font is partially unembedded in the pdf<BR><BR>\n<BR>\n"
          "<H4>Unembedded Fonts Missing a To-Unicode map:</H4>\n&lt;script&gt;x<BR><BR>"
          "<H4>Colour Spaces in the Document:</H4>\nDeviceRGB<BR>\n"
          "</BODY>\n\n</HTML>";
    // The whole file is compared, so a changed line break or tag fails here. "Plain" is absent
    // from the section on missing maps because it is unembedded but has no entry in noToUnicode.
    EXPECT_EQ(html, expected);
    // Twelve characters: an empty first row, then rows of 5, 5 and 2 cells.
    std::vector<int> rows;
    for (size_t at = html.find("<TR ALIGN=CENTER>"); at != std::string::npos;
         at = html.find("<TR ALIGN=CENTER>", at + 1)) {
        size_t end = html.find("</TR>", at);
        int n = 0;
        // Counts the cells that begin before this row's end tag. When no further cell is found,
        // find gives npos, which is larger than any position and ends the loop.
        for (size_t td = html.find("<TD>", at); td < end; td = html.find("<TD>", td + 1))
            n++;
        rows.push_back(n);
    }
    EXPECT_EQ(rows, (std::vector<int> {0, 5, 5, 2}));
}

TEST_F(CharsetAuditTest, ToolPrintsRecordsAndWritesASafeReport)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    quarntest::TempDir dir;
    std::string report = dir.file("report.html");
    std::string out;
    ASSERT_EQ(tool({"font-audit", fixture("doc.pdf"), fixture("charset.pdf"), "--report", report}, &out), 0) << out;
    // The missing character must follow directly on its family's line, so the two are matched as
    // one piece of text.
    EXPECT_NE(out.find("family \"LiberationSans\" fonts=1 missing=1 on-disk=1 unembedded=0 no-tounicode=0 "
                       "merged-cases=0 style=0\nmissing U+2602\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("family \"<script>x\" fonts=1 missing=3 on-disk=0 unembedded=1 no-tounicode=1"),
        std::string::npos)
        << out;
    // The symbol and Type 3 fonts of the document must not appear anywhere in the output, not even
    // with nothing missing.
    for (const char* never : {"ZapfDingbats", "Symbol", "type3"})
        EXPECT_EQ(out.find(never), std::string::npos) << never;
    std::string html = quarntest::readFile(report);
    // One family is named "<script>x", so a raw tag in the page would mean that a name was written
    // without escaping; the next check makes sure that the name is there at all.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;x"), std::string::npos);
    // An extra check where the program is installed: the HTML has to parse without a single
    // message.
    if (quarntest::haveProgram("xmllint")) {
        EXPECT_EQ(quarntest::run({"xmllint", "--html", "--noout", report}, &out, "/dev/null", true), 0) << out;
        EXPECT_EQ(out, "");
    }
    // The report may not overwrite an input.
    EXPECT_EQ(tool({"font-audit", fixture("doc.pdf"), fixture("charset.pdf"), "--report", fixture("charset.pdf")},
                  &out),
        2);
}

} // namespace
