// quarntool font-encoding and font-replacements on one generated page: a
// TrueType font whose ToUnicode reads "a" as "x" and a Type 1 font whose
// Differences name the wrong glyph are corrected (pdftotext reads the named
// code as given and every other code as before, pdffonts sees a ToUnicode,
// qpdf --check passes); a replacement table
// is written as its file, a hand-edited file read back, and both survive a
// save and reopen.
#include "test_font_support.h"

#include "tests/common/files.h"

namespace {

using namespace fonttest;
using quarntest::haveProgram;
using quarntest::oracleAvailable;

// Page 1: "abc" in a non-embedded TrueType Arial (F1) with a ToUnicode
// mapping <61> to "x", <62> to "B" and <63> to "CC", then "abc" in Helvetica (F2) whose Differences give
// code 97 the glyph "x".
const char* const kFixture = R"(
tu = pdf.make_stream(b'''/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CMapName /Wrong def
/CMapType 2 def
1 begincodespacerange
<00> <FF>
endcodespacerange
3 beginbfchar
<61> <0078>
<62> <0042>
<63> <00430043>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
''')
tt = Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.Arial, FirstChar=32, LastChar=126,
                Widths=Array([556] * 95), Encoding=Name.WinAnsiEncoding, ToUnicode=tu,
                FontDescriptor=pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.Arial,
                    Flags=32, FontBBox=Array([-665, -325, 2000, 1040]), ItalicAngle=0, Ascent=905,
                    Descent=-212, CapHeight=716, StemV=80)))
t1 = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                Encoding=Dictionary(BaseEncoding=Name.WinAnsiEncoding, Differences=Array([97, Name.x])))
page.Resources = Dictionary(Font=Dictionary(F1=pdf.make_indirect(tt), F2=pdf.make_indirect(t1)))
page.Contents = pdf.make_stream(b'BT /F1 24 Tf 72 700 Td (abc) Tj ET BT /F2 24 Tf 72 600 Td (abc) Tj ET')
)";

// The fixture PDF is made once and shared by the tests, which write their results under other
// names in the same folder. in.pdf must stay as it was made, since each test starts from it.
class FontEditToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new quarntest::TempDir();
        // A missing module or a failed build only leaves ready false, so the tests skip instead of
        // failing.
        if (!quarntest::havePythonModule("pikepdf") || !makePdf(dir->file("in.pdf"), kFixture))
            return;
        // The saved file's object numbers of the two fonts.
        std::string numbers;
        // The numbers are read back from the saved file because the tool picks a font by its
        // object number, and those are settled only on saving. Both must parse, or ready stays
        // false.
        ready = quarntest::python("import sys, pikepdf\n"
                                  "p = pikepdf.open(sys.argv[1])\n"
                                  "f = p.pages[0].Resources.Font\n"
                                  "print(f.F1.objgen[0], f.F2.objgen[0])\n",
                    {dir->file("in.pdf")}, &numbers)
                == 0
            && std::sscanf(numbers.c_str(), "%d %d", &trueType, &type1) == 2;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can count on a
        // valid file and on the programs.
        if (!ready)
            GTEST_SKIP() << "pikepdf is missing or the fixture failed";
        for (const char* p : {"qpdf", "pdffonts", "pdftotext"})
            if (!oracleAvailable(haveProgram(p), p))
                GTEST_SKIP() << p << " is missing";
    }

    static std::string words(const std::string& text)
    {
        // Makes pdftotext output comparable whatever its line breaks and spacing:
        // "xBCC\n\nxbc\n\f" becomes "xBCC xbc". The form feed is what pdftotext puts after a page.
        std::string out;
        for (const std::string& w : splitText(text, '\n'))
            for (const std::string& x : splitText(w, ' '))
                if (!x.empty() && x != "\f")
                    out += (out.empty() ? "" : " ") + x;
        return out;
    }

    static quarntest::TempDir* dir;
    // Stays false until the file exists and both object numbers are known.
    static bool ready;
    static int trueType, type1; // object numbers
};

quarntest::TempDir* FontEditToolTest::dir = nullptr;
bool FontEditToolTest::ready = false;
int FontEditToolTest::trueType = 0;
int FontEditToolTest::type1 = 0;

TEST_F(FontEditToolTest, CorrectedFontsReadAsTheSourceText)
{
    std::string in = dir->file("in.pdf"), mid = dir->file("mid.pdf"), out = dir->file("out.pdf"), text;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", in, "-"}, &text), 0);
    // F1 reads through its ToUnicode, a to "x", b to "B" and c to "CC"; F2 has only code 97
    // renamed, so it reads "xbc".
    ASSERT_EQ(words(text), "xBCC xbc") << "the fixture reads wrongly before";

    std::string log;
    std::string tt = std::to_string(trueType), t1 = std::to_string(type1);
    // The second run takes the first one's output, so out.pdf holds both corrections. The Type 1
    // font is still addressed by its number from in.pdf, so saving must keep object numbers. The
    // code is given once as 97 and once as 0x61, the same value in two notations.
    ASSERT_EQ(tool({"font-encoding", in, tt, "97=U+0061", "--out", mid}, &log), 0) << log;
    // The last word names the way taken: a ToUnicode for the TrueType font, new Differences for
    // the Type 1 font.
    EXPECT_EQ(log, "font " + tt + ": tounicode\n");
    ASSERT_EQ(tool({"font-encoding", mid, t1, "0x61=U+0061", "--out", out}, &log), 0) << log;
    EXPECT_EQ(log, "font " + t1 + ": differences\n");

    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", out, "-"}, &text), 0);
    // "B" and "CC" come from the old ToUnicode and must outlive the correction of code 97, the
    // two-character text included.
    EXPECT_EQ(words(text), "aBCC abc") << "only the named code changes";
    std::string check;
    EXPECT_EQ(quarntest::run({"/usr/bin/qpdf", "--check", out}, &check), 0) << check;
    std::string fonts;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdffonts", out}, &fonts), 0);
    // Starts false, so a listing without an Arial row fails as well.
    bool arialUni = false;
    for (const FontRow& r : parsePdffonts(fonts))
        if (r.name == "Arial")
            arialUni = r.uni == "yes";
    EXPECT_TRUE(arialUni) << fonts;
    // The tool reads the saved file as the viewers do.
    ASSERT_EQ(tool({"text", out}, &text), 0) << text;
    EXPECT_EQ(text.find("xBCC"), std::string::npos) << text;
    EXPECT_NE(text.find("aBCC"), std::string::npos) << text;
}

TEST_F(FontEditToolTest, FontEncodingRefusals)
{
    std::string in = dir->file("in.pdf"), out = dir->file("refused.pdf"), log, tt = std::to_string(trueType);
    // Writing over the input ends with exit code 2, while a refusal by the library ends with 1 and
    // a printed error. Code 300 is beyond 255, the highest a one-byte font can have.
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message; // in the output, or ""
    } cases[] = {
        {{"font-encoding", in, tt, "97=U+0061", "--out", in}, 2, ""},
        {{"font-encoding", in, "1", "97=U+0061", "--out", out}, 1, "quarntool: error "},
        {{"font-encoding", in, tt, "300=U+0061", "--out", out}, 1, "quarntool: error 31: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3]);
        EXPECT_EQ(tool(c.args, &log), c.exit) << log;
        // An empty message is found in any output, so such a case checks the exit code alone.
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

TEST_F(FontEditToolTest, ReplacementTableWrittenReadAndSaved)
{
    std::string in = dir->file("in.pdf"), saved = dir->file("table.pdf"), again = dir->file("table2.pdf");
    std::string file = dir->file("fonts.txt"), log;
    // One run adds two pairs, writes the text file and saves the PDF. Times is given first but
    // listed second, as the table comes out in name order.
    ASSERT_EQ(tool({"font-replacements", in, "--add", "Times", "Georgia", "--add", "Helvetica", "Arial", "--write",
                  file, "--out", saved},
                  &log),
        0)
        << log;
    EXPECT_EQ(log, "Helvetica -> Arial\nTimes -> Georgia\n");
    EXPECT_EQ(quarntest::readFile(file),
        "% Font Replacements for PDF \"" + in
            + "\"\n% Generated by Quarn PDF Editor\n% This file may be edited by hand and re-used in Quarn\n"
              "% -----------------------------------------------------\n\nHelvetica -> Arial\nTimes -> Georgia\n");

    // The hand edits try the reader: a comment line that itself holds an arrow, a blank line,
    // extra spaces, a trailing tab and an arrow without spaces.
    ASSERT_TRUE(quarntest::writeFile(file, "% Courier -> Ignored\n\n   Courier   ->   Mono\t\nTimes->Palatino\n"));
    // The file is read into the table already saved, not in place of it: Courier is added, Times
    // changes from Georgia to Palatino, and Helvetica, absent from the file, stays.
    ASSERT_EQ(tool({"font-replacements", saved, "--read", file, "--out", again}, &log), 0) << log;
    // A separate run without options lists what the saved file holds, so the pairs must have gone
    // through the save.
    ASSERT_EQ(tool({"font-replacements", again}, &log), 0) << log;
    EXPECT_EQ(log, "Courier -> Mono\nHelvetica -> Arial\nTimes -> Palatino\n");
    std::string check;
    EXPECT_EQ(quarntest::run({"/usr/bin/qpdf", "--check", again}, &check), 0) << check;

    // The earlier runs saved elsewhere, so in.pdf still has no replacements, and writing a table
    // from it is an error.
    EXPECT_EQ(tool({"font-replacements", in, "--write", file}, &log), 1) << log;
    EXPECT_NE(log.find("quarntool: error "), std::string::npos) << log;
}

} // namespace
