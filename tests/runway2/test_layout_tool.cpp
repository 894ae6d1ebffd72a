// quarntool layout: usage errors, a page the document lacks, and the full,
// --text and --raw forms on a small page of two lines (layout_fixtures.py
// "tool"): "Quarn reads the layout", then "of this" and "small page" drawn
// apart with no space between them, so that the line holds a word separator
// and a gap mark; a second page holds "A second page".
#include "test_filter_support.h"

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
            && quarntest::run({"/usr/bin/python3", quarntest::testScript("layout_fixtures.py"), folder->path(), "tool"},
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
        = "usage: quarntool layout <pdf> [<page>] [--features 0xHEX] [--text] [--raw] [--password P]\n";
    std::vector<std::vector<std::string>> commands = {
        {"layout"},
        {"layout", "--text"},
        {"layout", pdf, "first"},
        {"layout", pdf, "-1"},
        {"layout", pdf, "0", "1"},
        {"layout", pdf, "0", "--features"},
        {"layout", pdf, "0", "--features", "0xZZ"},
        {"layout", pdf, "0", "--features", "1FFFFFFFF"},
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
    EXPECT_EQ(lines[2], "para lines=2");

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

} // namespace
