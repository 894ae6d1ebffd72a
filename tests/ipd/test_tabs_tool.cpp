// Tabs and dot leaders recognised when a page is made editable, through
// quarntool edit: a reportlab table of contents (dots, page numbers flush
// right), three lines of words aligned after runs of spaces, and a
// LibreOffice table of contents. The leaders show as tabs with a '.' stop,
// the aligned words as tabs with a Left stop at their column; the saved page
// reads as the input did and, reopened, reports the same stops.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;

// The script's output; the run must succeed.
std::string tabEdit(const quarntest::TempDir& dir, const std::string& in, const std::string& script,
    const std::string& saved = "")
{
    std::string out, errors;
    std::vector<std::string> options;
    if (!saved.empty())
        options = {"--out", saved};
    int rc = filtertest::runEditScript(dir, filtertest::scriptLines(script), in, &out, &errors, options);
    EXPECT_EQ(rc, 0) << in << ": " << script << ": " << errors;
    return out;
}

// pdftotext -layout with every run of spaces made one, blank lines dropped.
std::vector<std::string> tabLayoutText(const std::string& pdf)
{
    std::string text;
    EXPECT_EQ(quarntest::run({"pdftotext", "-layout", pdf, "-"}, &text), 0) << pdf;
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string collapsed;
        for (char c : line) {
            if (c == '\f')
                continue;
            if (c == ' ' && (collapsed.empty() || collapsed.back() == ' '))
                continue;
            collapsed += c;
        }
        while (!collapsed.empty() && collapsed.back() == ' ')
            collapsed.pop_back();
        // A leader starts with a blank placeholder: a space before a dot run
        // is not compared.
        for (size_t at; (at = collapsed.find(" ..")) != std::string::npos;)
            collapsed.erase(at, 1);
        if (!collapsed.empty())
            lines.push_back(collapsed);
    }
    return lines;
}

struct TabGalley {
    int id = 0;
    float left = 0;
};

std::vector<TabGalley> tabGalleys(const std::string& out)
{
    std::vector<TabGalley> galleys;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word != "galley")
            continue;
        TabGalley g;
        in >> g.id >> g.left;
        galleys.push_back(g);
    }
    return galleys;
}

// The lines of the output starting with prefix.
std::vector<std::string> tabLinesOf(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// The same stops: kinds and keys equal, positions within 0.01 (a saved
// position is written rounded).
void tabExpectSameStops(const std::vector<std::string>& got, const std::vector<std::string>& want, const std::string& name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); i++) {
        char kindA = 0, kindB = 0;
        float posA = 0, posB = 0;
        char restA[200] = "", restB[200] = "";
        ASSERT_EQ(std::sscanf(got[i].c_str(), "tab %c %f %199[^\n]", &kindA, &posA, restA), 3) << got[i];
        ASSERT_EQ(std::sscanf(want[i].c_str(), "tab %c %f %199[^\n]", &kindB, &posB, restB), 3) << want[i];
        EXPECT_EQ(kindA, kindB) << name << ": " << got[i];
        EXPECT_NEAR(posA, posB, 0.01) << name << ": " << got[i];
        EXPECT_STREQ(restA, restB) << name << ": " << got[i];
    }
}

// Made editable with recognition on: every TOC line of some galley shows a
// tab and no dots, its paragraph has a '.' stop; saved, the page reads the
// same, and reopened it reports the same stops.
void tabCheckToc(const quarntest::TempDir& dir, const std::string& input, const std::string& name)
{
    const std::string open = "detect-tabs on;page 0;editable;galleys";
    std::vector<TabGalley> galleys = tabGalleys(tabEdit(dir, input, open));
    ASSERT_FALSE(galleys.empty()) << name;
    std::string script = open;
    for (const TabGalley& g : galleys)
        script += ";tlines " + std::to_string(g.id) + ";tabs " + std::to_string(g.id) + ":0";
    const std::string saved = dir.file(name + "-saved.pdf");
    std::string out = tabEdit(dir, input, script + ";touch", saved);
    int withTab = 0;
    for (const std::string& line : tabLinesOf(out, "")) {
        if (line.find("Introduction") != std::string::npos || line.find("Getting started") != std::string::npos) {
            EXPECT_NE(line.find("\\t"), std::string::npos) << name << ": " << line;
            EXPECT_EQ(line.find("...."), std::string::npos) << name << ": " << line;
            withTab++;
        }
    }
    EXPECT_EQ(withTab, 2) << name << ":\n" << out;
    std::vector<std::string> stops = tabLinesOf(out, "tab ");
    bool leader = false;
    for (const std::string& s : stops)
        leader = leader || s.find("leader=U+002E") != std::string::npos;
    EXPECT_TRUE(leader) << name << ":\n" << out;

    // Every contents line, the chain's last one too, keeps its page number
    // at the stop.
    std::vector<std::string> before = tabLayoutText(input), after = tabLayoutText(saved);
    EXPECT_EQ(after, before) << name;
    std::string again = tabEdit(dir, saved, script);
    tabExpectSameStops(tabLinesOf(again, "tab "), stops, name);
}

TEST(TabToolTest, TocLeadersAndAlignedWordsBecomeTabs)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    tabCheckToc(dir, dir.file("toc.pdf"), "toc");

    // Aligned words: the column's x less the galley's left, a Left stop, on
    // each of the three paragraphs.
    const std::string aligned = dir.file("aligned.pdf");
    const std::string open = "detect-tabs on;page 0;editable;galleys";
    std::vector<TabGalley> galleys = tabGalleys(tabEdit(dir, aligned, open));
    ASSERT_FALSE(galleys.empty());
    const TabGalley& g = galleys.front();
    const float column = 72 + 12 * 7.2f - g.left;
    std::string script = open + ";tlines " + std::to_string(g.id) + ";tabs " + std::to_string(g.id) + ":0";
    const std::string saved = dir.file("aligned-saved.pdf");
    std::string out = tabEdit(dir, aligned, script + ";touch", saved);
    std::vector<std::string> stops = tabLinesOf(out, "tab ");
    ASSERT_FALSE(stops.empty()) << out;
    char kind = 0;
    float pos = 0;
    ASSERT_EQ(std::sscanf(stops.front().c_str(), "tab %c %f", &kind, &pos), 2) << stops.front();
    EXPECT_EQ(kind, 'L');
    EXPECT_NEAR(pos, column, 0.5) << out;
    EXPECT_EQ(tabLayoutText(saved), tabLayoutText(aligned));
    tabExpectSameStops(tabLinesOf(tabEdit(dir, saved, script), "tab "), stops, "aligned");
}

TEST(TabToolTest, LibreOfficeTocLeadersBecomeTabs)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("soffice");
    QUARN_NEED_PROGRAM("pdftotext");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    // One conversion, with a profile of its own in the test's folder.
    std::string converted;
    int rc = quarntest::run({"soffice", "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                                "--convert-to", "pdf", "--outdir", dir.path(), dir.file("lotoc.fodt")},
        &converted);
    if (rc != 0 || !std::filesystem::exists(dir.file("lotoc.pdf")))
        GTEST_SKIP() << "soffice could not convert: " << converted;
    tabCheckToc(dir, dir.file("lotoc.pdf"), "lotoc");
}

// A title typed long enough to wrap: the leader moves with its tab to the
// wrapped line and still fills it up to the page number at its stop.
TEST(TabToolTest, LeaderFollowsItsTabOntoAWrappedLine)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    const std::string saved = dir.file("toc-wrapped.pdf");
    tabEdit(dir, dir.file("toc.pdf"),
        "detect-tabs on;page 0;editable;insert 1:12  and a much longer title that surely wraps to the next line of "
        "the galley and then goes on;reflow 1;touch",
        saved);
    std::vector<std::string> lines = tabLayoutText(saved);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("...."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("then goes on", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("...."), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].back(), '1') << lines[1];
    // The page number still ends at the right stop (x 540, as drawn).
    std::string words;
    ASSERT_EQ(quarntest::run({"pdftotext", "-bbox", saved, "-"}, &words), 0);
    size_t at = words.find(">1</word>");
    ASSERT_NE(at, std::string::npos) << words;
    size_t x = words.rfind("xMax=\"", at);
    ASSERT_NE(x, std::string::npos);
    EXPECT_NEAR(std::atof(words.c_str() + x + 6), 540, 0.5) << words.substr(x, at - x);
}

} // namespace

namespace {

// Words of pdftotext -bbox: text and top-left corner.
std::vector<std::string> tabWordBoxes(const std::string& pdf)
{
    std::string out;
    EXPECT_EQ(quarntest::run({"pdftotext", "-bbox", pdf, "-"}, &out), 0) << pdf;
    return tabLinesOf(out, "    <word ");
}

// The text lines of tlines output as box and text. The space a wrapped line
// ends in is not written with the page: it is left out, and with it the
// character index.
std::vector<std::string> tabTextLines(const std::string& out)
{
    std::vector<std::string> rows;
    for (const std::string& row : tabLinesOf(out, "")) {
        if (std::count(row.begin(), row.end(), '\t') != 3)
            continue;
        std::string kept = row.substr(row.find('\t', row.find('\t') + 1) + 1);
        while (!kept.empty() && kept.back() == ' ')
            kept.pop_back();
        rows.push_back(kept);
    }
    return rows;
}

// Tabs typed into a line are saved as tab points before the text after them.
// Reopened, each comes back as a tab where it was, not as a word space nor as
// the letter after it: the lines read as typed, a second save puts every word
// where the first did, and the translation export writes the tab before the
// word that followed it.
TEST(TabToolTest, TypedTabsSurviveSaveAndReopen)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    struct Case {
        const char* name;
        const char* typing; // edit lines after the page is made editable
        const char* line; // the typed line as tlines shows it
        const char* exported; // in the translation export
    };
    const Case cases[] = {
        {"typed", "type 1:6 \\t", "Tulips\\t in", "Tulips<TAB/> in"},
        {"bullet", "type 1:0 \xE2\x80\xA2\\t", "\xE2\x80\xA2\\tTulips in", "<TAB/>Tulips"},
    };
    const std::string open = "page 0;editable";
    for (const Case& c : cases) {
        const std::string typed = dir.file(std::string(c.name) + ".pdf");
        const std::string again = dir.file(std::string(c.name) + "-again.pdf");
        std::vector<std::string> want
            = tabTextLines(tabEdit(dir, dir.file("words.pdf"), open + ";" + c.typing + ";tlines 1", typed));
        ASSERT_FALSE(want.empty()) << c.name;
        EXPECT_NE(want.front().find(c.line), std::string::npos) << c.name << ": " << want.front();
        std::string out = tabEdit(dir, typed, open + ";tlines 1;touch", again);
        EXPECT_EQ(tabTextLines(out), want) << c.name << ":\n" << out;
        EXPECT_EQ(tabWordBoxes(again), tabWordBoxes(typed)) << c.name;
        const std::string xml = dir.file(std::string(c.name) + ".xml");
        ASSERT_EQ(quarntest::run({quarntoolPath(), "translate", typed, "--export", xml}), 0) << c.name;
        std::string exported = quarntest::readFile(xml);
        EXPECT_NE(exported.find(c.exported), std::string::npos) << c.name << ":\n" << exported;
    }
}

} // namespace
