// Translation export: the markup a configuration's templates give a story
// (character markup nesting, list levels, line breaks, sentence segments and
// their hashes, lone paragraph marks), position values and sentence cuts,
// and quarntool translate over a reportlab document (translate_fixtures.py):
// the export parses as XML, names only fields the saved file lists and holds
// the document's words; --count agrees with a count of the page text.
#include "test_content_support.h"
#include "test_filter_support.h"
#include "test_tline_support.h"

#include "global/text/istr.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptltranslate.h"
#include "iptltransmacros.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

const char* const kConfig = R"(ORLEC PREFS
OWNER:Quarn
VERSION:1

[STORY MARKUP]
Start =<story>;
End =</story>;
[-- END --]

[PARA MARKUP]
Start =<p>[SEGMENTS]|;
End =</p>;
[-- END --]

[LIST ITEM]
Start =<li>;
End =</li>;
[-- END --]

[BULLET LIST]
Start =<ul>;
End =</ul>;
[-- END --]

[BOLD MARKUP]
Start =<b>;
End =</b>;
[-- END --]

[FONT MARKUP]
Start =<f>;
End =</f>;
[-- END --]

[FONT SIZE MARKUP]
Start =<s [FONTSIZE]>;
End =</s>;
[-- END --]

[COLOUR]
Start =<c [COLOUR]>;
End =</c>;
[-- END --]

[SEGMENTS MARKUP]
Start =<g [HASH] [HAS_ALPHA]>;
End =</g>;
[-- END --]

[CHAR MAP]
d9 =<TAB/>;
x26 =&amp\;;
[-- END --]
)";

const char* const kTwoFonts = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                              "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>";

class TranslateExportTest : public ContentTest
{
protected:
    // Exports the story of the chain of the content's text objects (one line
    // each; '#' a paragraph mark, '^' a line break) and returns the file.
    // With selectionAlone the story goes through ipTranslateExportSelection
    // (the document's header and trailer around it) instead.
    std::string exportStory(const std::string& content, int listLevelOfSecondPara = 0,
        const char* resources = kTwoFonts, const char* config = kConfig, bool selectionAlone = false)
    {
        IPPage* page = read(content, resources);
        if (!page)
            return "no page";
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        if (!first)
            return "no lines";
        if (listLevelOfSecondPara) {
            TLine* second = ipTLGetNextPara(first);
            IPObj level;
            EXPECT_EQ(ipTLSetParaAttrib(second, "ListLevel", ipObjSetInt(listLevelOfSecondPara, &level)), 0);
        }
        std::string cfg = dir.file("test.cfg"), out = dir.file("out.txt");
        std::ofstream(cfg) << config;
        IPTranslate* context = ipTranslateBegin(document, out.c_str(), cfg.c_str());
        EXPECT_NE(context, nullptr) << olkGetErrorMessage();
        if (!context)
            return "no context";
        TLSelection* all = ipTLSelectAll(first);
        if (selectionAlone) {
            ipTranslateSetSelection(context, all);
            EXPECT_EQ(ipTranslateExportSelection(context), 0) << olkGetErrorMessage();
        } else {
            EXPECT_EQ(ipTranslateExportStory(context, all), 0) << olkGetErrorMessage();
        }
        std::free(all);
        ipTranslateEnd(context);
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : "no byte-order mark: " + text;
    }
};

// Hashes are checked by the sentence test; here only their place.
std::string maskHashes(const std::string& text)
{
    return std::regex_replace(text, std::regex("<g -?[0-9]+ "), "<g # ");
}

// BOLD opens once over two bold characters; a plain one closes it with the
// size opened inside it, which opens again. The wrap between the lines reads
// as a space.
TEST_F(TranslateExportTest, BoldThenPlainClosesTheSizeOpenedInsideBold)
{
    std::string got = exportStory("BT /F2 10 Tf 100 700 Td (AB) Tj /F1 10 Tf 0 -20 Td (cd#) Tj ET");
    EXPECT_EQ(maskHashes(got), maskHashes("<story><p><g 0 1>ABcd</g>|<f><b><s 10.0>AB </s></b><s 10.0>cd</s></f></p></story>"));
}

// A line break is written as <BR/> and a line feed.
TEST_F(TranslateExportTest, LineBreakIsWrittenAsBR)
{
    std::string got = exportStory("BT /F1 10 Tf 100 700 Td (ab^) Tj 0 -20 Td (cd#) Tj ET");
    EXPECT_EQ(maskHashes(got), maskHashes("<story><p><g 0 1>ab\rcd</g>|<f><s 10.0>ab<BR/>\ncd</s></f></p></story>"));
}

// A paragraph that is only its mark writes nothing.
TEST_F(TranslateExportTest, LoneParagraphMarkWritesNothing)
{
    std::string got = exportStory("BT /F1 10 Tf 100 700 Td (#) Tj 0 -20 Td (abc#) Tj ET");
    EXPECT_EQ(got, "<story><p><g 6712973 1>abc</g>|<f><s 10.0>abc</s></f></p></story>");
}

// A level-2 item after a plain paragraph opens two lists; the plain
// paragraph after it closes both.
TEST_F(TranslateExportTest, ListLevelsOpenAndCloseBulletLists)
{
    std::string got = exportStory("BT /F1 10 Tf 100 700 Td (a#) Tj 0 -20 Td (b#) Tj 0 -20 Td (c#) Tj ET", 2);
    EXPECT_EQ(maskHashes(got),
        maskHashes("<story><p><g 0 1>a</g>|<f><s 10.0>a</s></f></p><ul><ul><li><f><s 10.0>b</s></f></li></ul></ul>"
                   "<p><g 0 1>c</g>|<f><s 10.0>c</s></f></p></story>"));
}

// The definition lists: GALLEY_DEFS once per galley of the selection (in the
// document header, as the selection alone is exported with header and
// trailer), CHARSTYLE_DEFS once per character style of the paragraph. Only
// the fonts a macro names get the export mark, and exporting a selection
// leaves the pass counter alone.
const char* const kDefsConfig = R"(ORLEC PREFS
OWNER:Quarn
VERSION:1

[DOC MARKUP]
Start =<doc>[GALLEY_DEFS];
End =</doc>;
[-- END --]

[GALLEY_DEFS MARKUP]
Start =<gd [GALLEY_ID] [WIDTH] [PAGE]/>;
[-- END --]

[STORY MARKUP]
Start =<story>;
End =</story>;
[-- END --]

[PARA MARKUP]
Start =<p>[CHARSTYLE_DEFS]|;
End =</p>;
[-- END --]

[CHARSTYLE_DEFS MARKUP]
Start =<cs [STYLENUM] [FONTNAME] [WEIGHT] [FONTSIZE] [STYLENAME]/>;
[-- END --]
)";

TEST_F(TranslateExportTest, DefinitionListsAndTheFontsTheyName)
{
    const std::string content = "BT /F2 10 Tf 100 700 Td (AB) Tj /F1 12 Tf 0 -20 Td (cd#) Tj ET";
    std::string got = exportStory(content, 0, kTwoFonts, kDefsConfig, true);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, std::regex(R"(<doc><gd [0-9]+ [0-9]+\.[0-9]{2} 1/><story><p>(.*)\|AB cd</p></story></doc>)")))
        << got;
    EXPECT_EQ(m[1].str(), "<cs 0 Helvetica bold 10.0 AB/><cs 1 Helvetica normal 12.0 cd/>") << got;
    int marked = 0;
    for (IPFont* f = ipDocGetFirstFont(document); f; f = f->next)
        marked += f->translationFlag && f != ipDocGetMarkerFont(document) ? 1 : 0;
    EXPECT_EQ(marked, 2) << "both text fonts are named by FONTNAME";
    EXPECT_EQ(ipDocNextTranslatePass(document), 1) << "the selection's export raised the pass counter";
}

// A symbol font's character is written by its code: a control code becomes a
// space, as no translation file (XML 1.0 least of all) may hold it.
TEST_F(TranslateExportTest, SymbolCodesBelowASpaceAreWrittenAsSpaces)
{
    std::string got = exportStory("BT /F3 10 Tf 100 700 Td (a\\001b#) Tj ET", 0,
        "<< /Font << /F3 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> >> >>");
    EXPECT_EQ(got.find('\x01'), std::string::npos) << got;
    EXPECT_NE(got.find("a b"), std::string::npos) << got;
}

TEST(TranslateMacroTest, PositionValuesConvertAndCap)
{
    struct Case {
        double points;
        std::vector<const char*> args;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {72, {"mm"}, "25.40"},
        {72, {"cm"}, "2.54"},
        {36, {"in"}, "0.50"},
        {2000, {"tw"}, "31600"},
        {10, {"tw"}, "200"},
        {10, {"2", "tw"}, "400"},
        {12.345, {}, "12.35"},
    };
    for (const Case& c : cases) {
        char out[64] = {};
        EXPECT_EQ(ipTransFormatMeasure(c.points, static_cast<int>(c.args.size()), c.args.data(), out, sizeof out), 0);
        EXPECT_STREQ(out, c.expected) << c.points << " " << (c.args.empty() ? "" : c.args.back());
    }
    char out[64] = {};
    const char* zero[] = {"0"};
    EXPECT_EQ(ipTransFormatMeasure(10, 1, zero, out, sizeof out), 12);
}

TEST(TranslateMacroTest, ParagraphsAreCutIntoSentences)
{
    struct Case {
        const char* text;
        std::vector<std::string> sentences;
    };
    const std::vector<Case> cases = {
        {"Ten units.", {"Ten units."}},
        {"One. Two. Six.", {"One.", "Two.", "Six."}},
        {"Hi J. R. Smith went home. Yes", {"Hi J. R. Smith went home.", "Yes"}},
        {"Wait... what?! Fine", {"Wait...", "what?!", "Fine"}},
        {"No end here at all", {"No end here at all"}},
    };
    for (const Case& c : cases) {
        IChar* text = utf8toistrAlloc(c.text);
        int n = static_cast<int>(istrlen(text));
        std::vector<TransSentence> found(8);
        int count = ipTransSplitSentences(text, n, found.data(), 8);
        std::vector<std::string> got;
        for (int i = 0; i < count && i < 8; i++)
            got.push_back(std::string(c.text).substr(found[i].start, found[i].length));
        EXPECT_EQ(got, c.sentences) << c.text;
        std::free(text);
    }
    EXPECT_EQ(istrHash(u"abc"), 6712973);
}

// quarntool translate over the fixture: one fixture, few runs.
class TranslateToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new quarntest::TempDir();
        made = quarntest::run(
            {"/usr/bin/python3", quarntest::testScript("translate_fixtures.py"), dir->path()}, &output);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static quarntest::TempDir* dir;
    static int made;
    static std::string output;
};
quarntest::TempDir* TranslateToolTest::dir = nullptr;
int TranslateToolTest::made = -1;
std::string TranslateToolTest::output;

TEST_F(TranslateToolTest, ExportNamesTheSavedFieldsAndHoldsThePageWords)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_PROGRAM("/usr/bin/xmllint");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    ASSERT_EQ(made, 0) << output;
    // A file name with every character XML escapes: the FNAME attribute
    // must stay well-formed.
    std::string odd = dir->file("a<&>\"'b.pdf");
    std::filesystem::copy_file(dir->file("translate.pdf"), odd);
    std::string xml = dir->file("export.xml"), saved = dir->file("saved.pdf"), out;
    ASSERT_EQ(quarntest::run({filtertest::quarntoolPath(), "translate", odd, "--export", xml, "--out", saved}, &out), 0)
        << out;
    EXPECT_NE(out.find("stories "), std::string::npos) << out;
    std::string check;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("translate_check.py"), xml, saved}, &check), 0)
        << check;
    EXPECT_EQ(check, "ok\n") << "translate_check.py on " << xml;
    std::ifstream in(xml);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("file=\"a&lt;&amp;&gt;&quot;&apos;b.pdf\""), std::string::npos) << s.str();
}

TEST_F(TranslateToolTest, CountGivesTheWordsOfThePageText)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    ASSERT_EQ(made, 0) << output;
    std::string pdf = dir->file("translate.pdf"), text, out;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", pdf, "-"}, &text), 0);
    int words = 0, letters = 0;
    bool inWord = false;
    for (unsigned char ch : text) {
        bool alnum = std::isalnum(ch) != 0;
        words += alnum && !inWord ? 1 : 0;
        letters += alnum ? 1 : 0;
        inWord = alnum;
    }
    ASSERT_EQ(quarntest::run({filtertest::quarntoolPath(), "translate", pdf, "--count"}, &out), 0) << out;
    EXPECT_EQ(out, "words " + std::to_string(words) + " letters " + std::to_string(letters) + "\n") << pdf;
    // The output that is the input is refused.
    EXPECT_EQ(quarntest::run({filtertest::quarntoolPath(), "translate", pdf, "--export", pdf}, &out), 2) << out;
}

} // namespace
