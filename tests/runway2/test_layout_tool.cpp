// quarntool layout: usage errors, a page the document lacks, and the full,
// --text, --paras and --raw forms on a small page of two lines
// (layout_fixtures.py "tool"): "Quarn reads the layout", then "of this" and
// "small page" drawn apart with no space between them, so that the line
// holds a word separator and a gap mark; a second page holds "A second
// page". The paragraph form also runs on "paras" (a line ending in a broken
// word's hyphen, two paragraphs and a block apart); feature names on both.
#include "test_filter_support.h"

#include <fstream>
#include <regex>

namespace {

class LayoutToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        std::string out;
        made = quarntest::havePythonModule("reportlab")
            && quarntest::run({"/usr/bin/python3", quarntest::testScript("layout_fixtures.py"), folder->path(), "tool",
                                  "paras"},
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
    // Every command in one run of the tool.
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
quarntest::TempDir* LayoutToolTest::folder = nullptr;
bool LayoutToolTest::made = false;

TEST_F(LayoutToolTest, BadUsageExitsTwoAndAMissingPageOne)
{
    const std::string usage
        = "usage: quarntool layout <pdf> [<page>] [--features WORD|NAMES] [--text] [--paras] [--raw] [--password "
          "P]\n";
    std::vector<std::vector<std::string>> commands = {
        {"layout"},
        {"layout", "--text"},
        {"layout", pdf, "first"},
        {"layout", pdf, "-1"},
        {"layout", pdf, "0", "1"},
        {"layout", pdf, "0", "--features"},
        {"layout", pdf, "0", "--features", "0xZZ"},
        {"layout", pdf, "0", "--features", "1FFFFFFFF"},
        {"layout", pdf, "0", "--features", "+Article Sorting,+No Such Feature"},
        {"layout", pdf, "0", "--features", "Captions,"},
        {"layout", pdf, "0", "--features", "+"},
        {"layout", pdf, "0", "--features", ""},
        {"layout", pdf, "0", "--features", "+0x10"},
        {"layout", pdf, "0", "--password"},
        {"layout", pdf, "5"},
        {"layout", folder->file("missing.pdf")},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(commands);
    for (size_t i = 0; i + 2 < commands.size(); i++) {
        EXPECT_EQ(runs[i].rc, 2) << "command " << i;
        EXPECT_EQ(runs[i].errors, usage) << "command " << i;
        EXPECT_EQ(runs[i].out, "") << "command " << i;
    }
    EXPECT_EQ(runs[commands.size() - 2].rc, 1);
    EXPECT_EQ(runs[commands.size() - 2].errors, "quarntool: error 19: Invalid page number - 5\n");
    EXPECT_EQ(runs[commands.size() - 1].rc, 1);
    EXPECT_TRUE(std::regex_match(runs[commands.size() - 1].errors, std::regex("quarntool: error [0-9]+: .+\n")))
        << runs[commands.size() - 1].errors;

    // A document without pages has no layout to print, and that is no error.
    const std::string empty = folder->file("empty.pdf");
    std::ofstream(empty) << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                            "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    runs = tool({{"layout", empty}, {"layout", empty, "--text"}});
    for (const quarntest::ToolBatchRun& run : runs) {
        EXPECT_EQ(run.rc, 0) << run.errors;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(LayoutToolTest, FullFormListsTheGalleyItsParagraphAndLines)
{
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"layout", pdf, "0"},
        {"layout", pdf},
        {"layout", pdf, "--features", "0x740401", "0"},
        {"words", pdf, "0"},
        {"layout", pdf, "1"},
    });
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[1].out, runs[0].out + runs[4].out) << "every page";
    EXPECT_EQ(runs[2].out, runs[0].out) << "the default features given";
    EXPECT_EQ(runs[4].out.rfind("page 1 galleys=1 chains=1\n", 0), 0u) << runs[4].out;
    std::vector<std::string> lines = quarntest::splitText(runs[0].out, '\n');
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    ASSERT_EQ(lines.size(), 5u) << runs[0].out;
    EXPECT_EQ(lines[0], "page 0 galleys=1 chains=1");
    const std::string number = "-?[0-9]+(\\.[0-9]+)?";
    const std::string edges = number + " " + number + " " + number + " " + number;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("galley 0 zone=[0-9]+ " + edges + " entity=Text next=- prev=-")))
        << lines[1];
    // A paragraph's flags are those of its first line; the run it came from
    // has no entity of its own.
    std::smatch para;
    ASSERT_TRUE(std::regex_match(lines[2], para, std::regex("para (0x[0-9a-f]+) lines=2 entity=-"))) << lines[2];
    EXPECT_EQ(lines[3].rfind("line " + para[1].str() + " ", 0), 0u) << lines[3];

    // A line's box holds its words' boxes (as `words` gives them), its size
    // and font are its first word's.
    std::vector<std::string> words = quarntest::splitText(runs[3].out, '\n');
    ASSERT_GE(words.size(), 3u) << runs[3].out;
    auto box = [](const std::string& text) {
        std::istringstream in(text);
        double l = 0, b = 0, r = 0, t = 0;
        in >> l >> b >> r >> t;
        return std::vector<double> {l, b, r, t};
    };
    std::vector<double> first = box(words[0]);
    std::vector<double> second = box(words[1]);
    std::vector<double> third = box(words[2]);
    struct Expected {
        const char* text;
        std::vector<double> box;
    } expected[] = {
        {"Quarn reads the layout", first},
        {"of this small page", {second[0], std::min(second[1], third[1]), third[2], std::max(second[3], third[3])}},
    };
    std::regex lineForm("line 0x[0-9a-f]+ (" + edges + ") size=12 font=Helvetica \"(.*)\"");
    for (int i = 0; i < 2; i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[3 + i], m, lineForm)) << lines[3 + i];
        EXPECT_EQ(m[6].str(), expected[i].text);
        std::vector<double> got = box(m[1].str());
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], expected[i].box[k], 0.01) << lines[3 + i] << " edge " << k;
    }
}

TEST_F(LayoutToolTest, TextAndRawForms)
{
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"layout", pdf, "0", "--text"},
        {"layout", pdf, "--raw", "0", "--text"},
        {"layout", pdf, "0", "--raw"},
        {"layout", pdf, "--text"},
    });
    for (const auto& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;
    EXPECT_EQ(runs[0].out, "Quarn reads the layout\nof this small page\n\f\n");
    EXPECT_EQ(runs[1].out, "Quarn reads the layout\nof this\\uFFFB\\uFFFEsmall page\n\f\n");
    EXPECT_NE(runs[2].out.find(" \"of this\\uFFFB\\uFFFEsmall page\"\n"), std::string::npos) << runs[2].out;
    EXPECT_EQ(runs[3].out, runs[0].out + "A second page\n\f\n") << "a form feed after each page";
}

// The paragraph form from the full form: each paragraph's line texts with
// their ends' blanks dropped, joined by one space, a paragraph starting with
// its galley and at each line flagged 0x200 (paragraph start) or 0x1000
// (list item); an empty line between galleys; a form feed line after the
// page.
std::string parasFromFullForm(const std::string& full)
{
    std::string out, para;
    bool anyGalley = false, inPara = false;
    auto closePara = [&]() {
        if (inPara && !para.empty())
            out += para + "\n";
        para.clear();
        inPara = false;
    };
    for (const std::string& line : quarntest::splitText(full, '\n')) {
        if (line.rfind("galley ", 0) == 0) {
            closePara();
            if (anyGalley)
                out += "\n";
            anyGalley = true;
        } else if (line.rfind("line ", 0) == 0) {
            unsigned long flags = std::strtoul(line.c_str() + 5, nullptr, 16);
            if (!inPara || (flags & 0x1200))
                closePara();
            inPara = true;
            size_t open = line.find(" \"");
            std::string text;
            for (size_t i = open + 2; i + 1 < line.size(); i++) {
                if (line[i] == '\\' && (line[i + 1] == '"' || line[i + 1] == '\\'))
                    i++;
                text += line[i];
            }
            size_t a = text.find_first_not_of(' ');
            if (a == std::string::npos)
                continue;
            text = text.substr(a, text.find_last_not_of(' ') - a + 1);
            para += (para.empty() ? "" : " ") + text;
        } else if (line.rfind("page ", 0) == 0 && anyGalley) {
            closePara();
            out += "\f\n";
            anyGalley = false;
        }
    }
    closePara();
    if (anyGalley)
        out += "\f\n";
    return out;
}

TEST_F(LayoutToolTest, ParagraphFormJoinsEachParagraphsLines)
{
    const std::string paras = folder->file("paras.pdf");
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"layout", pdf, "0", "--paras"},
        {"layout", pdf, "--paras", "--text"},
        {"layout", paras, "--paras"},
        {"layout", paras},
        {"layout", pdf},
    });
    for (const auto& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;
    EXPECT_EQ(runs[0].out, "Quarn reads the layout of this small page\n\f\n");
    EXPECT_EQ(runs[1].out, runs[0].out + "A second page\n\f\n") << "a form feed after each page";
    // The hyphen that ends a line stays, and the next line's text follows a
    // space.
    EXPECT_NE(runs[2].out.find("The paragraph form joins the hy- phenated word of this line and the next one with a "
                               "space."),
        std::string::npos)
        << runs[2].out;
    EXPECT_EQ(runs[2].out, parasFromFullForm(runs[3].out)) << runs[3].out;
    EXPECT_EQ(runs[1].out, parasFromFullForm(runs[4].out)) << runs[4].out;
}

TEST_F(LayoutToolTest, FeaturesByName)
{
    const std::string paras = folder->file("paras.pdf");
    // Names set (with '+' or none) or clear ('-') their bits in turn,
    // starting from the default word; any case, blanks around items; a word
    // in the list replaces the word so far.
    struct Case {
        const char* names;
        const char* word;
    } cases[] = {
        {"+Article Sorting,+Captions", "0x740431"},
        {" article sorting , CAPTIONS", "0x740431"},
        {"-Speechmark Recognition,+Hebrew", "0x8640401"},
        {"+Captions,-Captions", "0x740401"},
        {"0x10,+Article Sorting", "0x30"},
        {"+Ignore Text", "0x80740501"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const Case& c : cases) {
        commands.push_back({"layout", paras, "0", "--features", c.names});
        commands.push_back({"layout", paras, "0", "--features", c.word});
    }
    std::vector<quarntest::ToolBatchRun> runs = tool(commands);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(runs[2 * i].rc, runs[2 * i + 1].rc) << cases[i].names;
        EXPECT_EQ(runs[2 * i].out, runs[2 * i + 1].out) << cases[i].names;
        EXPECT_EQ(runs[2 * i].errors, runs[2 * i + 1].errors) << cases[i].names;
    }
    // Article Sorting adds the confidence line; without it there is none.
    EXPECT_NE(runs[0].out.find("\nconfidence="), std::string::npos) << runs[0].out;
    EXPECT_EQ(runs[6].out.find("confidence="), std::string::npos) << runs[6].out;
}

} // namespace
