// quarntool translate --import over the translation fixture (two pages of
// text boxes, a bulleted list, a line break): the document is exported with
// its new fields saved, a stand-in translator changes the words of two
// paragraphs and breaks one of them (translate_edit.py), and the import puts
// exactly those two paragraphs back, through the XML configuration and a
// plain-text one alike. Every other word stays where it was, and qpdf finds
// no fault in the result. A target id, a paragraph moved into nested lists
// and a cancelled run are each one more run over the same files, and so is
// quarntool flight-check, the font check the import runs first. Boxes of
// paragraphs spaced apart show that the paragraphs below a changed one stay
// where they stood.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

struct BoxWord {
    int page;
    std::string text;
    double x, y; // top-left origin, as pdftotext writes it
};

std::vector<BoxWord> bboxWords(const std::string& pdf)
{
    std::string out;
    run({"/usr/bin/pdftotext", "-bbox", pdf, "-"}, &out);
    std::vector<BoxWord> words;
    static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    int page = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos)
            page++;
        std::smatch m;
        if (std::regex_search(line, m, word))
            words.push_back({page, m[3], std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str())});
    }
    return words;
}

// The two boxes whose paragraphs the translator changes (top-left origin).
bool inChangedBox(const BoxWord& w)
{
    const double top = 841.89;
    if (w.page == 1)
        return w.x < 300 && w.y > top - 700 && w.y < top - 600;
    return w.page == 2 && w.y > top - 640 && w.y < top - 560;
}

std::string collapsedText(const std::string& pdf)
{
    std::string out;
    run({"/usr/bin/pdftotext", pdf, "-"}, &out);
    std::istringstream in(out);
    std::string words;
    for (std::string w; in >> w;)
        words += (words.empty() ? "" : " ") + w;
    return words;
}

// One round trip per configuration, made once for the suite.
struct RoundTrip {
    int exportStatus = -1;
    int editStatus = -1;
    int importStatus = -1;
    std::string importOutput;
    std::string result; // the imported PDF
};

class TranslateImportToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new quarntest::TempDir();
        if (!quarntest::pathExists(quarntoolPath()) || !quarntest::havePythonModule("reportlab"))
            return;
        if (run({"/usr/bin/python3", quarntest::testScript("translate_fixtures.py"), dir_->path()}) != 0)
            return;
        source_ = dir_->file("translate.pdf");
        saved_ = dir_->file("saved.pdf");
        // The first export gives the paragraphs their fields and saves them.
        std::string first = dir_->file("first.xml");
        if (run({quarntoolPath(), "translate", source_, "--export", first, "--out", saved_}) != 0)
            return;
        xml_ = roundTrip("transXML.cfg", "xml");
        text_ = roundTrip("transText.cfg", "txt");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
        QUARN_NEED_PROGRAM("/usr/bin/qpdf");
        ASSERT_FALSE(saved_.empty()) << "translate_fixtures.py or the first export failed";
    }

    // Exports the saved document through the configuration, edits the file
    // and imports it into imported-<ext>.pdf.
    static RoundTrip roundTrip(const std::string& config, const std::string& ext)
    {
        RoundTrip r;
        std::string exported = dir_->file("exported." + ext);
        std::string edited = dir_->file("edited." + ext);
        r.result = dir_->file("imported-" + ext + ".pdf");
        r.exportStatus = run({quarntoolPath(), "translate", saved_, "--export", exported, "--config", config});
        r.editStatus = run({"/usr/bin/python3", quarntest::testScript("translate_edit.py"), exported, edited});
        r.importStatus = run({quarntoolPath(), "translate", saved_, "--import", edited, "--text-config", config,
                                 "--out", r.result},
            &r.importOutput, "/dev/null", true);
        return r;
    }

    void expectImported(const RoundTrip& r, const char* name)
    {
        ASSERT_EQ(r.exportStatus, 0) << name << ": export failed";
        ASSERT_EQ(r.editStatus, 0) << name << ": the words to change are not in the exported file";
        ASSERT_EQ(r.importStatus, 0) << name << ": " << r.importOutput;
        EXPECT_EQ(r.importOutput, "imported 2\n") << name;
        std::string text = collapsedText(r.result);
        EXPECT_NE(text.find("roses flowered early"), std::string::npos) << name << ": " << text;
        EXPECT_NE(text.find("Bring bulbs to share with"), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find("bloomed"), std::string::npos) << name;
        // The break puts "with" on a line of its own start.
        std::string lines;
        run({"/usr/bin/pdftotext", "-layout", r.result, "-"}, &lines);
        EXPECT_EQ(lines.find("share with"), std::string::npos) << name << ": no line break\n" << lines;
        // Words outside the two changed boxes keep their places.
        std::vector<BoxWord> after = bboxWords(r.result);
        for (const BoxWord& w : bboxWords(saved_)) {
            if (inChangedBox(w))
                continue;
            bool kept = false;
            for (const BoxWord& a : after)
                kept = kept
                    || (a.page == w.page && a.text == w.text && std::fabs(a.x - w.x) <= 0.01
                        && std::fabs(a.y - w.y) <= 0.01);
            EXPECT_TRUE(kept) << name << ": \"" << w.text << "\" on page " << w.page << " at " << w.x << ","
                              << w.y << " moved";
        }
        std::string check;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", r.result}, &check), 0) << name << ": " << check;
    }

    static quarntest::TempDir* dir_;
    static std::string source_, saved_;
    static RoundTrip xml_, text_;
};
quarntest::TempDir* TranslateImportToolTest::dir_ = nullptr;
std::string TranslateImportToolTest::source_;
std::string TranslateImportToolTest::saved_;
RoundTrip TranslateImportToolTest::xml_;
RoundTrip TranslateImportToolTest::text_;

TEST_F(TranslateImportToolTest, XmlTranslationReplacesTheTwoChangedParagraphs)
{
    expectImported(xml_, "transXML.cfg");
}

TEST_F(TranslateImportToolTest, PlainTextTranslationReplacesTheTwoChangedParagraphs)
{
    expectImported(text_, "plain text");
}

TEST_F(TranslateImportToolTest, RefusesOutputOverInputsAndReportsMissingFiles)
{
    std::string edited = dir_->file("edited.xml");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"output is the input", {saved_, "--import", edited, "--out", saved_}, 2, ""},
        {"output is the translated file", {saved_, "--import", edited, "--out", edited}, 2, ""},
        {"translated file missing", {saved_, "--import", dir_->file("absent.xml"), "--out", dir_->file("x.pdf")},
            1, "absent.xml"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv {quarntoolPath(), "translate"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(run(argv, &out, "/dev/null", true), c.status) << c.name << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_TRUE(quarntest::readFile(edited).size() > 0) << "the translated file is left alone";
}

// The id of the paragraph element (P or LI) whose line holds the words.
std::string paraIdOf(const std::string& xml, const std::string& words)
{
    size_t at = xml.find(words);
    size_t open = at == std::string::npos ? at : xml.rfind(" id=\"", at);
    if (open == std::string::npos)
        return "";
    size_t from = open + 5;
    return xml.substr(from, xml.find('"', from) - from);
}

// With a target id only the story holding that paragraph is read back: the
// other changed paragraph, in another story, is left as it was.
TEST_F(TranslateImportToolTest, TargetIdImportsOnlyItsStory)
{
    std::string edited = dir_->file("edited.xml"), out, result = dir_->file("target.pdf");
    std::string id = paraIdOf(quarntest::readFile(edited), "roses flowered");
    ASSERT_FALSE(id.empty()) << edited;
    ASSERT_EQ(run({quarntoolPath(), "translate", saved_, "--import", edited, "--target", id, "--out", result}, &out,
                  "/dev/null", true),
        0)
        << out;
    EXPECT_EQ(out, "imported 1\n") << "target " << id;
    std::string text = collapsedText(result);
    EXPECT_NE(text.find("roses flowered early"), std::string::npos) << text;
    EXPECT_NE(text.find("Bring seeds to share"), std::string::npos) << text;
}

// A paragraph a translator puts inside two lists comes back as a level-2
// list item (with bullet handling on), and only that one.
TEST_F(TranslateImportToolTest, ListItemInsideTwoListsGetsLevelTwo)
{
    std::string xml = quarntest::readFile(dir_->file("edited.xml"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<P id=\"([0-9]+)\"[^>]*>([^\n]*Next meeting[^\n]*)</P>")))
        << xml;
    std::string id = m[1];
    std::string nested = xml.substr(0, m.position(0)) + "<UL>\n<UL>\n<LI id=\"" + id + "\">" + m[2].str()
        + "</LI>\n</UL>\n</UL>" + xml.substr(m.position(0) + m.length(0));
    std::string listed = dir_->file("listed.xml"), result = dir_->file("listed.pdf");
    ASSERT_TRUE(quarntest::writeFile(listed, nested));
    std::string out;
    ASSERT_EQ(
        run({quarntoolPath(), "translate", saved_, "--import", listed, "--bullets", "--out", result}, &out,
            "/dev/null", true),
        0)
        << out;
    EXPECT_EQ(out.rfind("imported ", 0), 0u) << out;
    // The paragraph's attributes in the saved content hold the level.
    std::string qdf = dir_->file("listed-qdf.pdf");
    ASSERT_EQ(run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", result, qdf}), 0) << result;
    std::string content = quarntest::readFile(qdf);
    size_t level2 = content.find("/ListLevel 2");
    ASSERT_NE(level2, std::string::npos) << qdf;
    EXPECT_EQ(content.find("/ListLevel 2", level2 + 1), std::string::npos) << "one level-2 item: " << qdf;
}

// A cancel ends either direction with error 31. The import cancelled while
// its font check walks the pages' fonts (the second page), or at its first
// paragraph after the check, saves nothing; the export cancelled at its
// second page has written the first page's stories only.
TEST_F(TranslateImportToolTest, CancelEndsWithError31)
{
    std::string edited = dir_->file("edited.xml"), result = dir_->file("cancelled.pdf");
    std::string partial = dir_->file("partial.xml"), out;
    for (const char* after : {"1", "2"}) {
        EXPECT_EQ(run({quarntoolPath(), "translate", saved_, "--import", edited, "--out", result, "--cancel-after",
                          after},
                      &out, "/dev/null", true),
            1)
            << "cancel after " << after << ": " << out;
        EXPECT_NE(out.find("error 31:"), std::string::npos) << "cancel after " << after << ": " << out;
        EXPECT_FALSE(quarntest::pathExists(result)) << "a cancelled import is not saved";
    }
    EXPECT_EQ(
        run({quarntoolPath(), "translate", saved_, "--export", partial, "--cancel-after", "1"}, &out, "/dev/null", true),
        1)
        << out;
    EXPECT_NE(out.find("31"), std::string::npos) << out;
    std::string written = quarntest::readFile(partial);
    EXPECT_NE(written.find("garden club"), std::string::npos) << written;
    EXPECT_EQ(written.find("Next meeting"), std::string::npos) << written;
}

// A changed paragraph above unchanged ones, in boxes whose paragraphs are
// parted by 6 pt more than their lines (14 pt and 18 pt apart): the import
// lays the whole box out again, and the attributes read from the page must
// put every line back where it stood, so nothing below the change moves.
TEST_F(TranslateImportToolTest, ParagraphsBelowAChangedOneKeepTheirPlace)
{
    std::string source = dir_->file("spaced.pdf"), saved = dir_->file("spaced-saved.pdf");
    std::string exported = dir_->file("spaced.xml"), edited = dir_->file("spaced-edited.xml");
    std::string result = dir_->file("spaced-imported.pdf"), out;
    ASSERT_TRUE(quarntest::pathExists(source)) << "translate_fixtures.py made no spaced.pdf";
    ASSERT_EQ(run({quarntoolPath(), "translate", source, "--export", exported, "--out", saved}, &out, "/dev/null",
                  true),
        0)
        << out;
    std::string xml = quarntest::readFile(exported);
    int changed = 0;
    for (size_t at = xml.find("holds"); at != std::string::npos; at = xml.find("holds", at), changed++)
        xml.replace(at, 5, "keeps");
    ASSERT_EQ(changed, 2) << exported;
    ASSERT_TRUE(quarntest::writeFile(edited, xml));
    ASSERT_EQ(run({quarntoolPath(), "translate", saved, "--import", edited, "--out", result}, &out, "/dev/null", true),
        0)
        << out;
    EXPECT_EQ(out, "imported 2\n");
    std::vector<BoxWord> before = bboxWords(source), after = bboxWords(result);
    ASSERT_EQ(before.size(), after.size()) << collapsedText(result);
    std::ostringstream moved;
    for (size_t i = 0; i < before.size(); i++) {
        const BoxWord &w = before[i], &a = after[i];
        EXPECT_EQ(a.text, w.text == "holds" ? "keeps" : w.text) << "word " << i;
        // The changed line's words after the new word move along it.
        bool changedLine = false;
        for (const BoxWord& h : before)
            changedLine = changedLine || (h.text == "holds" && h.page == w.page && h.y == w.y);
        if (a.page != w.page || std::fabs(a.y - w.y) > 0.01 || (!changedLine && std::fabs(a.x - w.x) > 0.01))
            moved << "\"" << w.text << "\" on page " << w.page << " from " << w.x << "," << w.y << " to " << a.x
                  << "," << a.y << "\n";
    }
    EXPECT_EQ(moved.str(), "") << "words moved";
}

// flight-check with a translation prints the font check the import runs:
// the translation's own characters are all shown by the document's font (so
// the import above goes ahead), while a family that is neither in the
// document nor installed misses every character of its segment, a problem.
TEST_F(TranslateImportToolTest, FlightCheckPrintsTheTranslationsFontCheck)
{
    std::string edited = dir_->file("edited.xml");
    std::string foreign = dir_->file("foreign.xml");
    ASSERT_TRUE(quarntest::writeFile(foreign,
        "<DOC><STORY><P id=\"1\"><span style=\"font-family:NoSuchFamily\">abc</span></P></STORY></DOC>\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // the whole output when the status is 0
    } cases[] = {
        {{saved_, edited}, 0, "translation records=0 has-problems=0 all-replaced=1\n"},
        {{saved_, foreign}, 0,
            "family \"NoSuchFamily\" fonts=0 missing=3 on-disk=0 unembedded=0 no-tounicode=0 merged-cases=0 "
            "style=0\nmissing U+0061 U+0062 U+0063\ntranslation records=1 has-problems=1 all-replaced=0\n"},
        {{saved_, edited, "--no-load"}, 2, ""},
        {{saved_, dir_->file("absent.xml")}, 1, "quarntool: error "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv {quarntoolPath(), "flight-check"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(run(argv, &out, "/dev/null", true), c.status) << c.args[1] << ": " << out;
        if (c.status == 0)
            EXPECT_EQ(out, c.says) << c.args[1];
        else
            EXPECT_NE(out.find(c.says), std::string::npos) << c.args[1] << ": " << out;
    }
}

} // namespace
