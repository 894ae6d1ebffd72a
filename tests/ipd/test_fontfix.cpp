// Font fixes and the translation flight check over one-page documents with
// DejaVu's faces installed. A fix sets every needed character in the
// installed font on a resource page (lines of 70), so the saved document
// embeds it; nothing to fix is 31. The translation check audits the fonts the
// translated segments will use after the replacement table, and the import's
// readiness test sees what was found.
#include "ipd_support.h"

#include "ipcharset.h"
#include "ipfontfix.h"
#include "ipfontlist.h"
#include "ipreplacedict.h"
#include "ippage.h"
#include "iprespage.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "iptltranslate.h"
#include "iptranslateflightcheck.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quarntest::TempDir;

const char* const kFixtureScript = R"py(
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
out = sys.argv[1]
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
c = canvas.Canvas(out + '/charset.pdf')
c.setFont('DejaVu', 10)
letters = ''.join(chr(0x100 + i) for i in range(150))
for k in range(0, 150, 30):
    c.drawString(20, 800 - k, letters[k:k + 30])
c.save()
# One character no installed face of DejaVu shows: the audit keeps a record
# for the family, with the installed face on disk.
c = canvas.Canvas(out + '/cjkset.pdf')
c.setFont('DejaVu', 10)
c.drawString(20, 800, letters[:149] + '\u4e2d')
c.save()
c = canvas.Canvas(out + '/dejavu.pdf')
c.setFont('DejaVu', 12)
c.drawString(72, 720, 'Hello world')
c.save()
c = canvas.Canvas(out + '/template.pdf')
c.rect(0, 0, 1, 1, stroke=0)
c.save()
c = canvas.Canvas(out + '/doc.pdf')
c.setFont('Helvetica', 12)
c.drawString(72, 720, 'Hello world')
c.save()
)py";

class FontFixTest : public IpdTest
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        made_ = quarntest::python(kFixtureScript, {dir_->path()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        IpdTest::SetUp();
        ASSERT_TRUE(made_) << "fixture script failed";
        document_ = ipDocCreate(file("doc.pdf").c_str());
        ASSERT_NE(document_, nullptr) << olkGetErrorMessage();
        // The installed faces are DejaVu's, kept with the document.
        const char* folders[] = {"/usr/share/fonts/truetype/dejavu"};
        int count = 0;
        ASSERT_NE(ipCreateInstalledFontList(folders, 1, document_, &count, nullptr), nullptr);
    }
    void TearDown() override
    {
        ipDocFree(document_);
        IpdTest::TearDown();
    }
    static std::string file(const char* name) { return dir_->file(name); }

    IPDoc* document_ = nullptr;
    static TempDir* dir_;
    static bool made_;
};

TempDir* FontFixTest::dir_ = nullptr;
bool FontFixTest::made_ = false;

class TranslateCheckTest : public FontFixTest
{
protected:
    void SetUp() override
    {
        FontFixTest::SetUp();
        context_ = ipTranslateBegin(document_, nullptr, quarntest::sourceResources("transXML.cfg").c_str());
        ASSERT_NE(context_, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        ipTranslateEnd(context_);
        FontFixTest::TearDown();
    }
    void translation(const std::string& paras)
    {
        ipTranslateSetInputFile(context_, dir_->write("translated.xml", "<DOC><STORY>" + paras + "</STORY></DOC>").c_str());
    }

    IPTranslate* context_ = nullptr;
};

// Every segment's font replaced by an installed family: one record for it,
// named after the first text font, with only its missing characters and the
// segments that use it; the import may go ahead (the family is installed).
TEST_F(TranslateCheckTest, EveryFontReplaced)
{
    ASSERT_EQ(ipDocAddFontReplacement(document_, "Helvetica", "DejaVu Sans"), 0);
    ASSERT_EQ(ipDocAddFontReplacement(document_, "Georgia", "DejaVu Sans"), 0);
    translation("<P id=\"4\"><span style=\"font-family:Helvetica\">Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD</span></P>"
                "<P id=\"7\"><span style=\"font-family:Georgia\">\xC4\x80\xE6\x96\x87</span></P>");
    olkClearError();
    IPTransFontCheck* check = ipTranslateFlightCheck(context_);
    ASSERT_NE(check, nullptr) << olkGetErrorMessage();
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(context_, &count);
    std::string names;
    for (int i = 0; i < count; i++)
        names += records[i].name + "/" + records[i].secondName + " ";
    ASSERT_EQ(count, 1) << names;
    const IPFontAudit* r = ipTransFlightCheckGetRecord(records, count, 0);
    EXPECT_EQ(r->name, "Helvetica");
    EXPECT_EQ(r->secondName, "DejaVu Sans");
    int n = 0;
    const uint16_t* missing = ipTransFlightCheckGetMissing(r, &n);
    EXPECT_EQ(std::vector<uint16_t>(missing, missing + n), (std::vector<uint16_t> {0x4E2D, 0x6587}));
    const int32_t* segments = ipTransFlightCheckGetSegments(r, &n);
    EXPECT_EQ(std::vector<int32_t>(segments, segments + n), (std::vector<int32_t> {4, 7}));
    EXPECT_EQ(ipTransFlightCheckIsOnDisk(r), 1);
    EXPECT_EQ(ipTransFlightCheckHasProblems(records, count), 0);
    EXPECT_EQ(ipTransFlightCheckAllReplaced(document_, context_), 1);
    EXPECT_EQ(ipTransFlightCheckApplyReplacements(document_, context_), 0);
    EXPECT_EQ(ipTranslateCheckReady(context_), 0) << olkGetErrorMessage();
}

// A font neither in the document nor installed misses every character: the
// import is refused, and no replacement covers it.
TEST_F(TranslateCheckTest, UninstalledFontStopsTheImport)
{
    translation("<P id=\"2\"><span style=\"font-family:NoSuchFamily\">abc</span></P>"
                "<P id=\"3\"><span style=\"font-family:(ignore)\">xyz</span></P><P id=\"5\"></P>");
    olkClearError();
    EXPECT_EQ(ipTranslateCheckReady(context_), 46);
    EXPECT_STREQ(olkGetErrorMessage(), "Font problems detected");
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(context_, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].name, "NoSuchFamily");
    EXPECT_EQ(records[0].missing, (std::vector<uint16_t> {'a', 'b', 'c'}));
    EXPECT_EQ(ipTransFlightCheckAllReplaced(document_, context_), 0);
    EXPECT_NE(ipTransFlightCheckApplyReplacements(document_, context_), 0);
}

// The lines of pdftotext's reading of a file, without empty ones, as UTF-16
// (one unit a character here).
std::vector<std::u16string> textLines(const std::string& pdf)
{
    std::string text;
    EXPECT_EQ(quarntest::run({"pdftotext", "-enc", "UTF-8", pdf, "-"}, &text), 0) << pdf;
    std::vector<std::u16string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::u16string units;
        for (size_t i = 0; i < line.size();) {
            auto b = static_cast<unsigned char>(line[i]);
            int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t u = n == 1 ? b : b & (0xFF >> (n + 1));
            for (int k = 1; k < n && i + k < line.size(); k++)
                u = (u << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
            units += static_cast<char16_t>(u);
            i += n;
        }
        while (!units.empty() && (units.back() == ' ' || units.back() == '\f'))
            units.pop_back();
        while (!units.empty() && units.front() == '\f')
            units.erase(0, 1);
        if (!units.empty())
            lines.push_back(units);
    }
    return lines;
}

// Whether pdffonts lists an embedded font whose name holds name.
bool embedsFont(const std::string& pdf, const std::string& name)
{
    std::string out;
    EXPECT_EQ(quarntest::run({"pdffonts", pdf}, &out), 0) << pdf;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // name type encoding emb sub uni object ID (a name may hold spaces)
        if (w.size() >= 7 && line.find(name) != std::string::npos && w[w.size() - 5] == "yes")
            return true;
    }
    return false;
}

std::u16string latinLetters(int from, int to)
{
    std::u16string s;
    for (int i = from; i < to; i++)
        s += static_cast<char16_t>(0x100 + i);
    return s;
}

// An installed family that lacks a character: its face is set with all 150
// characters of the set, 70 to a line, on a resource page made from the
// template; the page embeds the face and reads the characters back.
TEST_F(FontFixTest, SetsTheCharactersOnAResourcePage)
{
    QUARN_NEED_PROGRAM("pdffonts");
    QUARN_NEED_PROGRAM("pdftotext");
    IPFontAudit* records = ipFontAuditCreate(1);
    ASSERT_NE(records, nullptr);
    records[0].name = "DejaVuSans";
    records[0].fontCount = 1;
    records[0].missing = {0x4E2D};
    records[0].onDisk = 1;
    int done = 0;
    ASSERT_EQ(ipDocPerformFontFixes(document_, records, 1, file("charset.pdf").c_str(), file("template.pdf").c_str(),
                  &done, nullptr),
        0)
        << olkGetErrorMessage();
    EXPECT_EQ(done, 1);
    int count = 0, error = 0;
    ASSERT_NE(ipDocGetResourcePages(document_, &count, &error), nullptr);
    EXPECT_EQ(count, 1);

    TempDir out;
    std::string pages = out.file("pages.pdf");
    ASSERT_EQ(ipDocExtractResourcePages(document_, pages.c_str(), nullptr), 0) << olkGetErrorMessage();
    EXPECT_TRUE(embedsFont(pages, "DejaVu Sans"));
    EXPECT_EQ(textLines(pages), (std::vector<std::u16string> {latinLetters(0, 70), latinLetters(70, 140),
                                    latinLetters(140, 150)}));

    // A second fix, of another family, goes onto the resource page the first
    // made (no template needed), which keeps the first font. Each working
    // document loads its own fonts: one freed after the first fix is never
    // reached again.
    records[0].name = "DejaVuSerif";
    ASSERT_EQ(ipDocPerformFontFixes(document_, records, 1, file("charset.pdf").c_str(), nullptr, &done, nullptr), 0)
        << olkGetErrorMessage();
    ASSERT_NE(ipDocGetResourcePages(document_, &count, &error), nullptr);
    EXPECT_EQ(count, 1);
    std::string again = out.file("again.pdf");
    ASSERT_EQ(ipDocExtractResourcePages(document_, again.c_str(), nullptr), 0) << olkGetErrorMessage();
    EXPECT_TRUE(embedsFont(again, "DejaVu Sans"));
    EXPECT_TRUE(embedsFont(again, "DejaVu Serif"));
    ipFontAuditFree(records, 1);
}

// A text box made on a page whose content was not read yet: the box's first
// layout walks the document's pages (for its colours), which reads that page;
// the lines the box was given stay the ones laid out.
TEST_F(FontFixTest, TextBoxOnAnUnreadPageKeepsItsLines)
{
    IPPage* page = ipDocLoadPage(document_, 0);
    ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    ASSERT_FALSE(page->parsed);
    IPFont* font = ipLoadSystemFontByName(nullptr, 0, document_, "DejaVuSans", 1);
    ASSERT_NE(font, nullptr) << olkGetErrorMessage();
    OLKRect box = {700, 72, 400, 500};
    TLine* first = ipTLCreateTextBox(page, &box, 12, font, nullptr);
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    for (int c : {int('b'), 13, int('a')})
        ASSERT_EQ(ipTLInsertChar(first, 0, c, font, 12, nullptr, nullptr), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(first->numChars, 2); // a, line break
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->numChars, 2); // b, paragraph mark
    EXPECT_EQ(first->page, page);
    ipPageRelease(page);
}

// Only installed families with missing characters or with every font
// unembedded are fixed; with none of them nothing is done: 31.
TEST_F(FontFixTest, NothingToFixIsNotAnError)
{
    struct Case {
        const char* what;
        int onDisk;
        std::vector<uint16_t> missing;
        int fontCount;
        int unembedded;
    };
    const Case cases[] = {
        {"not installed", 0, {0x4E2D}, 1, 1},
        {"installed, nothing missing, embedded", 1, {}, 2, 1},
        {"no records", -1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        IPFontAudit* records = ipFontAuditCreate(1);
        ASSERT_NE(records, nullptr);
        records[0].name = "DejaVuSans";
        records[0].onDisk = c.onDisk;
        records[0].missing = c.missing;
        records[0].fontCount = c.fontCount;
        records[0].unembedded.assign(static_cast<size_t>(c.unembedded), "DejaVuSans");
        int done = -1;
        olkClearError();
        EXPECT_EQ(ipDocPerformFontFixes(document_, c.onDisk < 0 ? nullptr : records, c.onDisk < 0 ? 0 : 1,
                      file("charset.pdf").c_str(), file("template.pdf").c_str(), &done, nullptr),
            31)
            << c.what;
        EXPECT_STREQ(olkGetErrorMessage(), "Not an error") << c.what;
        EXPECT_EQ(done, 0) << c.what;
        EXPECT_EQ(ipDocHasResourcePages(document_), 0) << c.what;
        ipFontAuditFree(records, 1);
    }
    // Every font of an installed family unembedded asks for a fix.
    IPFontAudit r;
    r.onDisk = 1;
    r.fontCount = 2;
    r.unembedded = {"DejaVuSans", "DejaVuSans"};
    EXPECT_EQ(ipFontFixNeeded(&r), 1);
}

// The tool audits, fixes and saves: the saved document's resource pages
// embed the installed face and read the characters in lines of 70; a
// document whose fonts need nothing is 31, and an output naming an input 2.
TEST_F(FontFixTest, Tool)
{
    QUARN_NEED_PROGRAM(quarntest::buildTool("quarntool"));
    QUARN_NEED_PROGRAM("pdffonts");
    QUARN_NEED_PROGRAM("pdftotext");
    TempDir out;
    std::string saved = out.file("fixed.pdf"), pages = out.file("pages.pdf"), text;
    auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), quarntest::buildTool("quarntool"));
        return quarntest::run(args, &text, "/dev/null", true);
    };
    ASSERT_EQ(tool({"font-fix", file("dejavu.pdf"), file("cjkset.pdf"), file("template.pdf"), "--out", saved}), 0)
        << text;
    EXPECT_NE(text.find("fixed \""), std::string::npos) << text;
    ASSERT_EQ(tool({"respages", saved, "--extract", pages}), 0) << text;
    EXPECT_NE(text.find("resource-pages: 1"), std::string::npos) << text;
    EXPECT_TRUE(embedsFont(pages, "DejaVu Sans"));
    std::vector<std::u16string> lines = textLines(pages);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], latinLetters(0, 70));
    EXPECT_EQ(lines[1], latinLetters(70, 140));
    EXPECT_EQ(lines[2].substr(0, 9), latinLetters(140, 149));

    EXPECT_EQ(tool({"font-fix", file("dejavu.pdf"), file("charset.pdf"), file("template.pdf"), "--out", saved}), 1);
    EXPECT_NE(text.find("quarntool: error 31: Not an error"), std::string::npos) << text;
    EXPECT_EQ(tool({"font-fix", file("dejavu.pdf"), file("charset.pdf"), file("template.pdf"), "--out",
                  file("dejavu.pdf")}),
        2);
    EXPECT_EQ(tool({"font-fix", file("dejavu.pdf"), file("charset.pdf"), file("template.pdf")}), 2);
}

} // namespace
