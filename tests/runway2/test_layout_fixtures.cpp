// Page analysis on pages of known structure (layout_fixtures.py): the lines
// `quarntool layout --text` gives equal the lines the fixture's source sets,
// in reading order (superscripts ^{…}, subscripts _{…}); a LibreOffice
// section of two columns gives two galleys, the left chained to the right; a
// newsletter's three columns come in order. `quarntool convert` with the
// text style writes each fixture's words in the order the layout gives them
// (a timetable's ruled columns one after the other, not row by row).
// The fixtures are made once for the suite (one LibreOffice start) and the
// tool runs once over all of them.
#include "test_filter_support.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LayoutFixture {
    const char* name;
    bool office; // made by LibreOffice
    const char* storyFeatures = nullptr; // also laid out with these features
};

const LayoutFixture kLayoutFixtures[] = {
    {"columns", true},
    {"footnote", true},
    {"newsletter", false},
    {"scripts", false},
    {"rules", false},
    {"accents", false},
    {"dropcap", false},
    {"curve", false},
    {"backspaced", false},
    {"overedge", false},
    {"timetable", false},
    {"newspaper", false, "+Article Sorting,+Captions"},
};

// Blocks of lines separated by empty lines, a line's trailing spaces dropped
// (a space at a line's end is not seen); a form feed line ends the text.
std::vector<std::vector<std::string>> layoutBlocks(const std::string& text)
{
    std::vector<std::vector<std::string>> blocks(1);
    for (std::string line : quarntest::splitText(text, '\n')) {
        if (line == "\f")
            break;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (line.empty()) {
            if (!blocks.back().empty())
                blocks.emplace_back();
        } else {
            blocks.back().push_back(line);
        }
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

std::vector<std::string> layoutAllLines(const std::vector<std::vector<std::string>>& blocks)
{
    std::vector<std::string> lines;
    for (const auto& block : blocks)
        lines.insert(lines.end(), block.begin(), block.end());
    return lines;
}

std::string layoutShow(const std::vector<std::vector<std::string>>& blocks)
{
    std::string text;
    for (const auto& block : blocks) {
        text += "--\n";
        for (const std::string& line : block)
            text += line + "\n";
    }
    return text;
}

// The words of a text, the layout's script wrappers ^{…} and _{…} taken off
// (the text style writes a raised word as plain text).
std::vector<std::string> plainWords(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if ((text[i] == '^' || text[i] == '_') && i + 1 < text.size() && text[i + 1] == '{')
            i++;
        else if (text[i] != '}')
            plain += text[i];
    }
    std::vector<std::string> words;
    std::string word;
    for (char c : plain + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

class LayoutFixtureTest : public ::testing::Test
{
protected:
    struct Result {
        bool made = false;
        quarntest::ToolBatchRun text; // layout --text
        quarntest::ToolBatchRun full; // layout
        quarntest::ToolBatchRun converted; // convert --style text.cfg
        quarntest::ToolBatchRun stories; // layout --features <storyFeatures>
        std::vector<std::vector<std::string>> expected;
    };

    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        results = new std::map<std::string, Result>;
        office = quarntest::haveProgram("soffice");
        if (!quarntest::havePythonModule("reportlab") || !quarntest::haveProgram(filtertest::quarntoolPath()))
            return;
        std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("layout_fixtures.py"), folder->path()};
        for (const LayoutFixture& f : kLayoutFixtures)
            if (!f.office || office)
                argv.push_back(f.name);
        generated = quarntest::run(argv, &generatorOutput, "/dev/null", true) == 0;
        if (!generated)
            return;
        std::vector<std::vector<std::string>> commands;
        std::vector<std::pair<std::string, size_t>> made; // name, its first command
        for (const LayoutFixture& f : kLayoutFixtures) {
            std::string pdf = folder->file(std::string(f.name) + ".pdf");
            if (!quarntest::readFile(pdf).empty()) {
                made.emplace_back(f.name, commands.size());
                commands.push_back({"layout", pdf, "0", "--text"});
                commands.push_back({"layout", pdf, "0"});
                commands.push_back({"convert", pdf, "--style", quarntest::testScript("styles/text.cfg")});
                if (f.storyFeatures)
                    commands.push_back({"layout", pdf, "0", "--features", f.storyFeatures});
            }
        }
        std::vector<quarntest::ToolBatchRun> runs;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &batchErrors);
        for (size_t i = 0; i < made.size(); i++) {
            Result& r = (*results)[made[i].first];
            size_t at = made[i].second;
            size_t end = i + 1 < made.size() ? made[i + 1].second : commands.size();
            r.made = true;
            if (at + 2 < runs.size()) {
                r.text = runs[at];
                r.full = runs[at + 1];
                r.converted = runs[at + 2];
            }
            if (at + 3 < end && at + 3 < runs.size())
                r.stories = runs[at + 3];
            r.expected = layoutBlocks(quarntest::readFile(folder->file(made[i].first + ".txt")));
        }
    }
    static void TearDownTestSuite()
    {
        delete results;
        results = nullptr;
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!quarntest::havePythonModule("reportlab"))
            GTEST_SKIP() << "layout_fixtures.py needs python3-reportlab";
        ASSERT_TRUE(generated) << "layout_fixtures.py: " << generatorOutput;
    }
    // The fixture's results; null (the test skipped) when it could not be made.
    const Result* fixture(const std::string& name)
    {
        auto it = results->find(name);
        if (it == results->end() || !it->second.made)
            return nullptr;
        EXPECT_EQ(it->second.text.rc, 0) << name << ": " << it->second.text.errors << batchErrors;
        EXPECT_EQ(it->second.full.rc, 0) << name << ": " << it->second.full.errors << batchErrors;
        EXPECT_EQ(it->second.converted.rc, 0) << name << ": " << it->second.converted.errors << batchErrors;
        return &it->second;
    }

    static quarntest::TempDir* folder;
    static std::map<std::string, Result>* results;
    static bool office;
    static bool generated;
    static std::string generatorOutput;
    static std::string batchErrors;
};
quarntest::TempDir* LayoutFixtureTest::folder = nullptr;
std::map<std::string, LayoutFixtureTest::Result>* LayoutFixtureTest::results = nullptr;
bool LayoutFixtureTest::office = false;
bool LayoutFixtureTest::generated = false;
std::string LayoutFixtureTest::generatorOutput;
std::string LayoutFixtureTest::batchErrors;

TEST_F(LayoutFixtureTest, TwoColumnSectionGivesTwoGalleysLeftChainedToRight)
{
    if (!quarntest::oracleAvailable(office, "soffice (libreoffice-writer-nogui)"))
        GTEST_SKIP() << "the two-column page needs LibreOffice";
    const Result* r = fixture("columns");
    ASSERT_NE(r, nullptr);
    std::vector<std::string> full = quarntest::splitText(r->full.out, '\n');
    std::vector<std::string> galleys;
    for (const std::string& line : full)
        if (line.rfind("galley ", 0) == 0)
            galleys.push_back(line);
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full[0], "page 0 galleys=2 chains=1") << r->full.out;
    ASSERT_EQ(galleys.size(), 2u) << r->full.out;
    EXPECT_NE(galleys[0].find(" next=1 prev=-"), std::string::npos) << galleys[0];
    EXPECT_NE(galleys[1].find(" next=- prev=0"), std::string::npos) << galleys[1];
    std::vector<std::vector<std::string>> blocks = layoutBlocks(r->text.out);
    EXPECT_EQ(blocks, r->expected) << "got\n" << layoutShow(blocks) << "expected\n" << layoutShow(r->expected);
}

TEST_F(LayoutFixtureTest, NewsletterGivesItsColumnsInOrder)
{
    const Result* r = fixture("newsletter");
    ASSERT_NE(r, nullptr);
    std::vector<std::vector<std::string>> blocks = layoutBlocks(r->text.out);
    EXPECT_EQ(blocks, r->expected) << "got\n" << layoutShow(blocks) << "expected\n" << layoutShow(r->expected);
}

// Of a full layout listing: the galley of each first line's text, the line
// texts in the order listed, "story" lines as {headlines, byline, chain}
// and "caption" lines as their galley.
struct StoryListing {
    std::map<std::string, int> galleyOfFirstLine;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> stories;
    std::vector<std::string> captionGalleys;
};

StoryListing readStoryListing(const std::string& out)
{
    StoryListing listing;
    int galley = -1;
    bool firstLine = false;
    for (const std::string& line : quarntest::splitText(out, '\n')) {
        std::vector<std::string> fields = quarntest::splitText(line, ' ');
        if (fields.size() > 1 && fields[0] == "galley") {
            galley = std::stoi(fields[1]);
            firstLine = true;
        } else if (line.rfind("line ", 0) == 0) {
            size_t quote = line.find('"');
            if (quote == std::string::npos || line.size() < quote + 2)
                continue;
            std::string text = line.substr(quote + 1, line.size() - quote - 2);
            listing.lines.push_back(text);
            if (firstLine)
                listing.galleyOfFirstLine[text] = galley;
            firstLine = false;
        } else if (fields.size() > 4 && fields[0] == "story") {
            listing.stories.push_back({fields[2], fields[3], fields[4]});
        } else if (fields.size() > 2 && fields[0] == "caption") {
            listing.captionGalleys.push_back(fields[2]);
        }
    }
    return listing;
}

// With stories, each headline and byline lead the columns under them, also
// when they were drawn after a column beside them (the byline and headline
// must not be chained into those columns) and when the headline stands right
// above its first column (which must not take it for its own text); the
// second story is a story of its own; the caption under the picture at a
// column's top is that picture's caption; and the page reads in the same
// order as without stories.
TEST_F(LayoutFixtureTest, NewspaperGivesEachStoryItsHeadlineBylineAndColumns)
{
    const Result* r = fixture("newspaper");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->stories.rc, 0) << r->stories.errors << batchErrors;
    const std::vector<std::vector<std::string>>& blocks = r->expected;
    ASSERT_EQ(blocks.size(), 10u);
    StoryListing listing = readStoryListing(r->stories.out);
    auto galleyOf = [&](size_t block) {
        auto it = listing.galleyOfFirstLine.find(blocks[block][0]);
        return it == listing.galleyOfFirstLine.end() ? std::string("?") : std::to_string(it->second);
    };
    // Blocks: caption, column 1, headline, byline, columns 2 and 3, the
    // second headline and its three columns.
    const std::vector<std::vector<std::string>> expected = {
        {"headlines=" + galleyOf(2), "byline=" + galleyOf(3), "chain=" + galleyOf(4) + "," + galleyOf(5)},
        {"headlines=" + galleyOf(6), "byline=-", "chain=" + galleyOf(7) + "," + galleyOf(8) + "," + galleyOf(9)}};
    EXPECT_EQ(listing.stories, expected) << r->stories.out;
    EXPECT_EQ(listing.captionGalleys, std::vector<std::string> {galleyOf(0)}) << r->stories.out;
    EXPECT_EQ(listing.lines, layoutAllLines(blocks)) << r->stories.out;
}

TEST_F(LayoutFixtureTest, EachFixtureGivesTheLinesOfItsSource)
{
    for (const LayoutFixture& f : kLayoutFixtures) {
        if (f.office && !office)
            continue;
        const Result* r = fixture(f.name);
        if (!r) {
            ADD_FAILURE() << f.name << ": not made";
            continue;
        }
        std::vector<std::string> got = layoutAllLines(layoutBlocks(r->text.out));
        std::vector<std::string> expected = layoutAllLines(r->expected);
        EXPECT_EQ(got, expected) << f.name << ": got\n"
                                 << layoutShow({got}) << "expected\n"
                                 << layoutShow({expected});
    }
}

} // namespace

TEST_F(LayoutFixtureTest, ConversionWritesTheWordsInTheLayoutsOrder)
{
    for (const LayoutFixture& f : kLayoutFixtures) {
        if (f.office && !office)
            continue;
        const Result* r = fixture(f.name);
        if (!r) {
            ADD_FAILURE() << f.name << ": not made";
            continue;
        }
        EXPECT_EQ(plainWords(r->converted.out), plainWords(r->text.out))
            << f.name << ": convert wrote\n" << r->converted.out << "layout gives\n" << r->text.out;
    }
}
