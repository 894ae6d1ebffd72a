// The fonts of tokenised text: on a page in Helvetica holding two bracketed
// tokens, the texts found with their fonts' name keys, the audit of those
// fonts against a character set, and nothing found without delimiters;
// quarntool token-fonts prints the same over the same letter.
#include "global/core/diag.h"
#include "runway2/olkdoc.h"
#include "runway2/olktokfonts.h"
#include "runway2/runway.h"
#include "test_filter_support.h"
#include "test_open_support.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kFixtureScript = R"py(
import sys
from reportlab.pdfgen import canvas
out = sys.argv[1]
c = canvas.Canvas(out + '/letter.pdf')
c.setFont('Helvetica', 12)
c.drawString(72, 720, 'Dear [name], welcome to')
c.drawString(72, 700, 'our office in [city].')
c.save()
c = canvas.Canvas(out + '/charset.pdf')
c.setFont('Helvetica', 12)
c.drawString(72, 720, 'abc')
c.save()
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
c = canvas.Canvas(out + '/greek.pdf')
c.setFont('DejaVu', 12)
c.drawString(72, 720, 'a\u03a9\u4e2d')
c.save()
)py";

class TokFontsTest : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        made = quarntest::python(kFixtureScript, {folder->path()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        OpenTest::SetUp();
        ASSERT_TRUE(made) << "fixture script failed";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc = olkDocCreate(engine, folder->file("letter.pdf").c_str(), 0);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }

    static quarntest::TempDir* folder;
    static bool made;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};
quarntest::TempDir* TokFontsTest::folder = nullptr;
bool TokFontsTest::made = false;

TEST_F(TokFontsTest, BracketedTokensAndTheirFonts)
{
    std::string charset = folder->file("charset.pdf");
    int error = -1;
    std::unique_ptr<OLKTokFieldResult, decltype(&olkTokFieldResultFree)> found(
        olkDocCheckTokFieldFonts(doc, "[", "]", 0, charset.c_str(), 0, &error), olkTokFieldResultFree);
    ASSERT_NE(found, nullptr) << olkGetErrorMessage();
    const OLKTokFieldResult* result = found.get();
    EXPECT_EQ(error, 0);
    ASSERT_EQ(result->texts.size(), 2u);
    EXPECT_EQ(result->texts[0].text, u"[name]");
    EXPECT_EQ(result->texts[1].text, u"[city]");
    for (const IPFontAuditToken& token : result->texts)
        EXPECT_EQ(token.fonts, (std::vector<std::string> {"Helvetica"}));
    // The one family of the tokens is audited.
    ASSERT_EQ(result->recordCount, 1);
    EXPECT_EQ(result->records[0].name, "Helvetica");
    found.reset();

    struct Case {
        const char* left;
        const char* right;
    } none[] = {{"", "]"}, {"[", nullptr}, {"<<", ">>"}};
    for (const Case& c : none) {
        SCOPED_TRACE(c.left);
        error = -1;
        EXPECT_EQ(olkDocCheckTokFieldFonts(doc, c.left, c.right, 0, charset.c_str(), 0, &error), nullptr);
        EXPECT_EQ(error, 0);
    }
}

// The tool: the texts with their fonts' keys, the audit records as
// font-audit prints them and the counts; no match is only the counts; a word
// short or too many is the usage.
TEST_F(TokFontsTest, ToolPrintsTokensRecordsAndCounts)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    std::string letter = folder->file("letter.pdf"), charset = folder->file("charset.pdf");
    std::string out;
    // Helvetica shows "a" but neither the Omega nor the CJK character.
    ASSERT_EQ(quarntest::run({filtertest::quarntoolPath(), "token-fonts", letter, "[", "]", folder->file("greek.pdf")},
                  &out, "/dev/null", true),
        0)
        << out;
    EXPECT_EQ(out.rfind("token \"[name]\" fonts \"Helvetica\"\ntoken \"[city]\" fonts \"Helvetica\"\n"
                        "family \"Helvetica\" fonts=1 missing=2 ",
                  0),
        0u)
        << out;
    EXPECT_NE(out.find("\nmissing U+03A9 U+4E2D\ntokens 2 records 1\n"), std::string::npos) << out;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{letter, "<<", ">>", charset}, 0, "tokens 0 records 0\n"},
        {{letter, "[", "]", charset}, 0, "token \"[city]\" fonts \"Helvetica\"\ntokens 2 records 0\n"},
        {{letter, "[", "]"}, 2, ""},
        {{letter, "[", "]", charset, "extra"}, 2, ""},
        {{letter, "[", "]", folder->file("absent.pdf")}, 1, "quarntool: error "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv {filtertest::quarntoolPath(), "token-fonts"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(quarntest::run(argv, &out, "/dev/null", true), c.status) << c.args.back() << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args.back() << ": " << out;
    }
}

} // namespace
