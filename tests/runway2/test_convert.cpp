// quarntool convert: pages written through the test styles (styles/text.cfg,
// styles/html.cfg).
// - The tool: usage errors exit 2; a style, word list, range or PDF that
//   cannot be read exits 1 with "quarntool: error <code>: "; the page range
//   picks the pages written, each ended by the text style's form feed, and
//   the HTML style wraps the document (layout_fixtures.py "tool": two pages);
//   a page whose output fails leaves the pages before it and nothing of it;
//   the word map replaces words and the limits file is read.
// - LibreOffice pages (output_fixtures.py, one LibreOffice run for the
//   suite, the tool once over every command):
//   formatting: with html.cfg the tags nest, every word comes once and lies
//   in exactly the tags of its formatting (bold, italic, super and
//   subscript, red, the font family, the size band), and text that looks
//   like a tag is escaped;
//   dehyphen: with the word list a line end is joined where the joined word
//   is listed and keeps its hyphen where the compound's halves are; without
//   De-hyphenation every hyphen stays;
//   blocks, indents: with text.cfg one empty line between paragraphs, the
//   paragraphs in source order, each with the source's words;
//   article: with Article Sorting the story comes out headline, byline,
//   body columns in order, caption;
//   --css-dir with a document titled "../x" writes nothing outside the
//   folder; titled "Report" it writes Report.css there.
#include "test_filter_support.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

std::string stylePath(const char* name)
{
    return quarntest::testScript(std::string("styles/") + name);
}

// The text before the first form feed.
std::string firstPage(const std::string& text)
{
    return text.substr(0, text.find('\f'));
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// Words with the punctuation at their ends left out.
std::vector<std::string> bareWords(const std::string& text)
{
    std::vector<std::string> out;
    for (std::string w : words(text)) {
        while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back())))
            w.pop_back();
        while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.front())))
            w.erase(0, 1);
        if (!w.empty())
            out.push_back(w);
    }
    return out;
}

class ConvertToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        std::string out;
        made = quarntest::havePythonModule("reportlab")
            && quarntest::run(
                   {"/usr/bin/python3", quarntest::testScript("layout_fixtures.py"), folder->path(), "tool"},
                   &out, "/dev/null", true)
                == 0;
        if (!made)
            std::fprintf(stderr, "layout_fixtures.py: %s\n", out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!made)
            GTEST_SKIP() << "layout_fixtures.py needs python3-reportlab";
        pdf = folder->file("tool.pdf");
    }
    std::vector<quarntest::ToolBatchRun> tool(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        runs.resize(commands.size());
        return runs;
    }

    static quarntest::TempDir* folder;
    static bool made;
    std::string pdf;
};
quarntest::TempDir* ConvertToolTest::folder = nullptr;
bool ConvertToolTest::made = false;

TEST_F(ConvertToolTest, BadUsageExitsTwo)
{
    const std::string text = stylePath("text.cfg");
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", pdf},
        {"convert", "--style", text},
        {"convert", pdf, "--style"},
        {"convert", pdf, "--style", text, "--style", text},
        {"convert", pdf, pdf, "--style", text},
        {"convert", pdf, "--style", text, "--pages"},
        {"convert", pdf, "--style", text, "--bogus", "1"},
        {"convert", pdf, "--style", text, "--features", "+No Such Feature"},
        {"convert", pdf, "--style", text, "--features", "0x740401", "--features", "0"},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(cases);
    for (size_t i = 0; i < cases.size(); i++) {
        std::string shown;
        for (const std::string& a : cases[i])
            shown += a + " ";
        EXPECT_EQ(runs[i].rc, 2) << shown << runs[i].errors;
        EXPECT_EQ(runs[i].out, "") << shown;
        EXPECT_NE(runs[i].errors.find("usage: quarntool convert"), std::string::npos)
            << shown << runs[i].errors;
    }
}

TEST_F(ConvertToolTest, WhatCannotBeReadExitsOneWithItsCode)
{
    const std::string text = stylePath("text.cfg");
    const std::string missing = folder->file("missing");
    const std::vector<std::vector<std::string>> cases = {
        {"convert", pdf, "--style", missing},
        {"convert", missing, "--style", text},
        {"convert", pdf, "--style", text, "--limits", missing},
        {"convert", pdf, "--style", text, "--wordlist", missing},
        {"convert", pdf, "--style", text, "--wordmap", missing},
        {"convert", pdf, "--style", text, "--pages", "x-"},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(cases);
    for (size_t i = 0; i < cases.size(); i++) {
        std::string shown;
        for (const std::string& a : cases[i])
            shown += a + " ";
        EXPECT_EQ(runs[i].rc, 1) << shown << runs[i].errors;
        EXPECT_EQ(runs[i].out, "") << shown;
        EXPECT_EQ(runs[i].errors.rfind("quarntool: error ", 0), 0u) << shown << runs[i].errors;
    }
}

TEST_F(ConvertToolTest, PagesOfTheRangeAreWrittenInOrder)
{
    const std::string text = stylePath("text.cfg"), html = stylePath("html.cfg");
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"convert", pdf, "--style", text},
        {"convert", pdf, "--style", text, "--pages", "2"},
        {"convert", pdf, "--style", text, "--pages", "3-9"},
        {"convert", pdf, "--style", html, "--pages", "1"},
    });
    for (const quarntest::ToolBatchRun& run : runs)
        ASSERT_EQ(run.rc, 0) << run.errors;
    const std::string& all = runs[0].out;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 2) << all;
    std::vector<std::string> first = bareWords(firstPage(all));
    EXPECT_EQ(std::count(first.begin(), first.end(), "Quarn"), 1) << all;
    EXPECT_EQ(std::count(first.begin(), first.end(), "second"), 0) << all;
    EXPECT_EQ(bareWords(all.substr(all.find('\f') + 1)), bareWords("A second page")) << all;

    EXPECT_EQ(runs[1].out, all.substr(all.find('\f') + 1)) << "page 2 alone";
    EXPECT_EQ(runs[2].out, "") << "a range past the last page";

    const std::string& page = runs[3].out;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html>", 0), 0u) << page;
    EXPECT_GE(page.size(), 15u);
    EXPECT_EQ(page.substr(page.size() - std::min<size_t>(page.size(), 15)), "</body></html>\n") << page;
    EXPECT_NE(page.find("Quarn"), std::string::npos) << page;
    EXPECT_EQ(page.find("second"), std::string::npos) << page;
}

TEST_F(ConvertToolTest, WordMapAndLimitsReachTheOutput)
{
    const std::string map = folder->file("words.map"), limits = folder->file("limits.cfg");
    ASSERT_TRUE(quarntest::writeFile(map, "quarn:Gecko\n"));
    ASSERT_TRUE(quarntest::writeFile(
        limits, "ORLEC PREFS\nOWNER:Quarn\nVERSION:1\n\n[LIMITS]\nMinBuffSize =16;\n[-- END --]\n"));
    const std::string text = stylePath("text.cfg");
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"convert", pdf, "--style", text, "--wordmap", map},
        {"convert", pdf, "--style", text, "--limits", limits},
        {"convert", pdf, "--style", text},
    });
    for (const quarntest::ToolBatchRun& run : runs)
        ASSERT_EQ(run.rc, 0) << run.errors;
    std::vector<std::string> mapped = bareWords(runs[0].out);
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), "Gecko"), 1) << runs[0].out;
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), "Quarn"), 0) << runs[0].out;
    // A small expansion buffer only costs retries.
    EXPECT_EQ(runs[1].out, runs[2].out);
}

TEST_F(ConvertToolTest, AFailingPageEndsTheOutputAfterThePagesBefore)
{
    // The first page has no text, so only the second writes a galley, whose
    // markup names a macro there is none of.
    const std::string pages = folder->file("blank-first.pdf");
    std::string out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c",
                                 "import sys\n"
                                 "from reportlab.pdfgen import canvas\n"
                                 "c = canvas.Canvas(sys.argv[1])\n"
                                 "c.showPage()\n"
                                 "c.drawString(72, 700, 'Second page words')\n"
                                 "c.showPage()\n"
                                 "c.save()\n",
                                 pages},
                  &out, "/dev/null", true),
        0)
        << out;
    const std::string style = folder->file("failing.cfg");
    ASSERT_TRUE(quarntest::writeFile(style,
        "ORLEC PREFS\nOWNER:Quarn\nVERSION:1\n\n"
        "[DOCUMENT]\nStart =<doc>;\nEnd =</doc>;\n[-- END --]\n\n"
        "[PAGE]\nStart =;\nEnd =<end-of-page>;\n[-- END --]\n\n"
        "[GALLEY]\nStart =[NO SUCH MACRO];\nEnd =;\n[-- END --]\n"));
    std::vector<quarntest::ToolBatchRun> runs = tool({{"convert", pages, "--style", style}});
    EXPECT_EQ(runs[0].rc, 1) << runs[0].out;
    EXPECT_EQ(runs[0].errors.rfind("quarntool: error ", 0), 0u) << runs[0].errors;
    EXPECT_EQ(runs[0].out.rfind("<doc>", 0), 0u) << runs[0].out;
    EXPECT_NE(runs[0].out.find("<end-of-page>"), std::string::npos) << "the first page is written\n"
                                                                    << runs[0].out;
    EXPECT_EQ(runs[0].out.find("Second"), std::string::npos) << runs[0].out;
    EXPECT_EQ(runs[0].out.find("<end-of-page><end-of-page>"), std::string::npos) << runs[0].out;
    EXPECT_EQ(runs[0].out.find("</doc>"), std::string::npos) << runs[0].out;
}

// The LibreOffice fixtures and every conversion of them, made once.
class ConvertFixtureTest : public ::testing::Test
{
protected:
    enum Run { FORMATTING, JOINED, KEPT, BLOCKS, INDENTS, ARTICLE, TITLED, REPORT, RUN_COUNT };

    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        office = quarntest::haveProgram("soffice") && quarntest::haveProgram("pdftotext");
        if (!office || !quarntest::haveProgram(filtertest::quarntoolPath()))
            return;
        generated = quarntest::run(
                        {"/usr/bin/python3", quarntest::testScript("output_fixtures.py"), folder->path()},
                        &generatorOutput, "/dev/null", true)
            == 0;
        if (!generated)
            return;
        const std::string text = stylePath("text.cfg"), html = stylePath("html.cfg");
        std::filesystem::create_directories(cssFolder("titled"));
        std::filesystem::create_directories(cssFolder("report"));
        auto pdf = [](const char* name) { return folder->file(std::string(name) + ".pdf"); };
        const std::string css = folder->file("css.cfg");
        std::vector<std::vector<std::string>> commands(RUN_COUNT);
        commands[FORMATTING] = {"convert", pdf("formatting"), "--style", html};
        commands[JOINED]
            = {"convert", pdf("dehyphen"), "--style", text, "--wordlist", folder->file("dehyphen.lst")};
        commands[KEPT] = {"convert", pdf("dehyphen"), "--style", text, "--wordlist",
            folder->file("dehyphen.lst"), "--features", "-De-hyphenation"};
        commands[BLOCKS] = {"convert", pdf("blocks"), "--style", text, "--features", "+Para Gaps"};
        commands[INDENTS] = {"convert", pdf("indents"), "--style", text, "--features", "+Para Gaps"};
        commands[ARTICLE]
            = {"convert", pdf("article"), "--style", text, "--features", "+Article Sorting,+Captions"};
        commands[TITLED] = {"convert", pdf("titled"), "--style", css, "--css-dir", cssFolder("titled")};
        commands[REPORT] = {"convert", pdf("report"), "--style", css, "--css-dir", cssFolder("report")};
        runs = new std::vector<quarntest::ToolBatchRun>;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, runs, &batchErrors);
        runs->resize(commands.size());
    }
    static void TearDownTestSuite()
    {
        delete runs;
        runs = nullptr;
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!quarntest::oracleAvailable(
                office, "soffice (libreoffice-writer-nogui) and pdftotext (poppler-utils)"))
            GTEST_SKIP() << "the output fixtures need LibreOffice and pdftotext";
        ASSERT_TRUE(generated) << "output_fixtures.py: " << generatorOutput;
        ASSERT_NE(runs, nullptr);
    }
    // The css folder of a run: <folder>/css-<name>/inner.
    static std::string cssFolder(const std::string& name) { return folder->file("css-" + name + "/inner"); }
    const quarntest::ToolBatchRun& run(Run which) const { return (*runs)[which]; }
    // A check of output_fixtures.py over a run's output: its report, empty when all holds.
    std::string check(Run which, const std::vector<std::string>& args)
    {
        std::string path = folder->file("out" + std::to_string(which));
        EXPECT_TRUE(quarntest::writeFile(path, run(which).out));
        std::vector<std::string> argv
            = {"/usr/bin/python3", quarntest::testScript("output_fixtures.py"), args[0], path};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        std::string out;
        int rc = quarntest::run(argv, &out, "/dev/null", true);
        return rc == 0 ? std::string() : out.empty() ? "check failed" : out;
    }
    static std::vector<std::string> sourceLines(const std::string& name)
    {
        std::vector<std::string> lines
            = quarntest::splitText(quarntest::readFile(folder->file(name + ".txt")), '\n');
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    static quarntest::TempDir* folder;
    static std::vector<quarntest::ToolBatchRun>* runs;
    static bool office;
    static bool generated;
    static std::string generatorOutput;
    static std::string batchErrors;
};
quarntest::TempDir* ConvertFixtureTest::folder = nullptr;
std::vector<quarntest::ToolBatchRun>* ConvertFixtureTest::runs = nullptr;
bool ConvertFixtureTest::office = false;
bool ConvertFixtureTest::generated = false;
std::string ConvertFixtureTest::generatorOutput;
std::string ConvertFixtureTest::batchErrors;

TEST_F(ConvertFixtureTest, FormattedWordsLieInExactlyTheirTags)
{
    ASSERT_EQ(run(FORMATTING).rc, 0) << run(FORMATTING).errors << batchErrors;
    EXPECT_EQ(check(FORMATTING, {"check-html", folder->file("formatting.json")}), "") << run(FORMATTING).out;
}

TEST_F(ConvertFixtureTest, LineEndHyphensJoinOrStayByTheWordList)
{
    for (Run which : {JOINED, KEPT}) {
        const char* mode = which == JOINED ? "joined" : "kept";
        ASSERT_EQ(run(which).rc, 0) << mode << ": " << run(which).errors << batchErrors;
        EXPECT_EQ(check(which, {"check-breaks", folder->file("dehyphen.json"), mode}), "") << mode << ":\n"
                                                                                           << run(which).out;
    }
}

TEST_F(ConvertFixtureTest, ParagraphsAreSeparatedByOneEmptyLineInSourceOrder)
{
    for (Run which : {BLOCKS, INDENTS}) {
        const char* name = which == BLOCKS ? "blocks" : "indents";
        ASSERT_EQ(run(which).rc, 0) << name << ": " << run(which).errors << batchErrors;
        std::string page = firstPage(run(which).out);
        EXPECT_EQ(page.find("\n\n\n"), std::string::npos) << name << ": more than one empty line\n" << page;
        std::vector<std::string> paras;
        for (size_t at = 0; at < page.size();) {
            size_t end = page.find("\n\n", at);
            if (end == std::string::npos)
                end = page.size();
            if (!words(page.substr(at, end - at)).empty())
                paras.push_back(page.substr(at, end - at));
            at = end + 2;
        }
        std::vector<std::string> source = sourceLines(name);
        ASSERT_EQ(paras.size(), source.size()) << name << ":\n" << page;
        for (size_t i = 0; i < source.size(); i++)
            EXPECT_EQ(words(paras[i]), words(source[i])) << name << ": paragraph " << i << "\n" << page;
    }
}

TEST_F(ConvertFixtureTest, ArticleIsWrittenInStoryOrder)
{
    ASSERT_EQ(run(ARTICLE).rc, 0) << run(ARTICLE).errors << batchErrors;
    std::vector<std::string> out = bareWords(firstPage(run(ARTICLE).out));
    std::map<std::string, std::string> parts;
    for (const std::string& line : sourceLines("article")) {
        size_t space = line.find(' ');
        parts[line.substr(0, space)] = line.substr(space + 1);
    }
    // Where the first words of each part come in the output.
    size_t last = 0;
    std::string lastPart = "the start";
    for (const char* part : {"headline", "byline", "column1", "column2", "column3", "caption"}) {
        std::vector<std::string> want = bareWords(parts[part]);
        want.resize(std::min<size_t>(want.size(), 4));
        auto found = std::search(out.begin(), out.end(), want.begin(), want.end());
        ASSERT_NE(found, out.end()) << "no " << part << " \"" << parts[part] << "\"\n" << run(ARTICLE).out;
        size_t at = static_cast<size_t>(found - out.begin());
        EXPECT_GE(at, last) << part << " comes before " << lastPart << "\n" << run(ARTICLE).out;
        last = at;
        lastPart = part;
    }
}

TEST_F(ConvertFixtureTest, CssFileIsWrittenOnlyInsideTheFolder)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(run(REPORT).rc, 0) << run(REPORT).errors << batchErrors;
    EXPECT_EQ(quarntest::readFile(cssFolder("report") + "/Report.css"), "p { margin: 0 }\n");
    // "../x" may be refused (1) or written under a harmless name, but only
    // inside the folder.
    EXPECT_TRUE(run(TITLED).rc == 0 || run(TITLED).rc == 1) << run(TITLED).errors;
    std::vector<std::string> outside;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder->file("css-titled"))) {
        std::string path = entry.path().string();
        if (path != cssFolder("titled") && path.rfind(cssFolder("titled") + "/", 0) != 0)
            outside.push_back(path);
    }
    EXPECT_EQ(outside, std::vector<std::string>()) << run(TITLED).errors;
    EXPECT_FALSE(fs::exists(folder->file("x.css")));
    EXPECT_FALSE(fs::exists(folder->file("css-titled/x.css")));
}

// A ruled table of 4 rows and 3 columns under a heading line, its first row
// one cell spanning every column and one body cell empty, with a paragraph
// below; given a table box with `boxes --add`, its cells go out through the
// style's TABLE, ROW and CELL markups, and the table macros in them read the
// table being written: its size and border, the row and column, the cell's
// span (a text repeated per column), right edge (points from the table's
// left edge), width (in half body sizes: 120 points of 12-point text, its
// first column for a spanning cell) and emptiness, and a counter the markups
// step. Paragraphs outside the table see no table. A table macro outside a
// table fails the conversion with 25 (not in scope).
TEST(ConvertTables, TableBoxGoesOutThroughTheTableMarkupsAndMacros)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    if (!quarntest::havePythonModule("reportlab"))
        GTEST_SKIP() << "the fixture needs python3-reportlab";
    quarntest::TempDir dir;
    const std::string pdf = dir.file("table.pdf"), boxed = dir.file("boxed.pdf");
    std::string out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c", R"(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))
c.setFont("Helvetica", 12)
c.drawString(72, 720, "Harbour report")
L, T, W, H = 72, 680, 120, 24
for r in range(5):
    c.line(L, T - r * H, L + 3 * W, T - r * H)
for k in range(4):
    c.line(L + k * W, T if k in (0, 3) else T - H, L + k * W, T - 4 * H)
rows = [["Harbour Figures"], ["Port", "Boats", "Crates"], ["Northgate", "14", "230"],
        ["Saltmarsh", "", "118"]]
for r, row in enumerate(rows):
    for k, text in enumerate(row):
        c.drawString(L + k * W + 6, T - r * H - 17, text)
c.drawString(72, 540, "Counted at dawn.")
c.save()
)",
                                 pdf},
                  &out, "/dev/null", true),
        0)
        << out;
    const std::string head = "ORLEC PREFS\nOWNER:Quarn\nVERSION:1\n\n"
                             "[PAGE]\nStart =;\nEnd =;\n[-- END --]\n\n"
                             "[PARA]\nStart =[ISINTABLE * 'P:'];\nEnd =\\n;\n[-- END --]\n\n";
    const std::string style = dir.file("table.cfg"), outside = dir.file("outside.cfg");
    ASSERT_TRUE(quarntest::writeFile(style,
        head
            + "[TABLE]\nStart =<T [NUMROWS]x[NUMCOLS][ISTABBORDER ' ruled' ' open'][COUNTER set 0]>\\n;\n"
              "End =</T cells=[COUNTER]>\\n;\nColumn Span =true;\n[-- END --]\n\n"
              "[ROW]\nStart =<R[ROWINDEX]>;\nEnd =</R>\\n;\n[-- END --]\n\n"
              "[CELL]\nStart =<C[COLINDEX] span=[COLSPAN] right=[COLRIGHT 1][ISEMPTYCELL ' empty']"
              "[COUNTER 1] [COLSPANCHAR |]w[CELLWIDTH]>;\n"
              "End =</C>;\n[-- END --]\n"));
    ASSERT_TRUE(quarntest::writeFile(outside, head + "[GALLEY]\nStart =[NUMCOLS];\nEnd =;\n[-- END --]\n"));
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()},
        {{"boxes", pdf, "--add", "Orlec Table Box", "1", "66", "580", "440", "690", "--out", boxed},
            {"convert", boxed, "--style", style}, {"convert", boxed, "--style", outside}},
        &runs, &errors);
    ASSERT_EQ(runs.size(), 3u) << errors;
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    ASSERT_EQ(runs[1].rc, 0) << runs[1].errors;
    EXPECT_EQ(runs[1].out,
        "P:Harbour report\n"
        "<T 4x3 ruled>\n"
        "<R1><C1 span=3 right=360 |||w20>Harbour Figures\n</C></R>\n"
        "<R2><C1 span=1 right=120 |w20>Port\n</C><C2 span=1 right=240 |w20>Boats\n</C>"
        "<C3 span=1 right=360 |w20>Crates\n</C></R>\n"
        "<R3><C1 span=1 right=120 |w20>Northgate\n</C><C2 span=1 right=240 |w20>14\n</C>"
        "<C3 span=1 right=360 |w20>230\n</C></R>\n"
        "<R4><C1 span=1 right=120 |w20>Saltmarsh\n</C><C2 span=1 right=240 empty |w20></C>"
        "<C3 span=1 right=360 |w20>118\n</C></R>\n"
        "</T cells=10>\n"
        "P:Counted at dawn.\n");
    EXPECT_EQ(runs[2].rc, 1) << runs[2].out;
    EXPECT_EQ(runs[2].errors.rfind("quarntool: error 25: ", 0), 0u) << runs[2].errors;
}

} // namespace
