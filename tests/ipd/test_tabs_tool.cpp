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
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Reopened, each line keeps its page number after the leader's tab, and
    // a second save still reads as the input did.
    const std::string savedAgain = dir.file(name + "-saved-again.pdf");
    std::string again = tabEdit(dir, saved, script + ";touch", savedAgain);
    tabExpectSameStops(tabLinesOf(again, "tab "), stops, name);
    for (const std::string& line : tabLinesOf(again, "")) {
        if (line.find("Introduction") != std::string::npos) {
            EXPECT_NE(line.find("\\t 1\\p"), std::string::npos) << name << ": " << line;
        }
    }
    // Leaders are filled again at each layout, so only the words are held to
    // the input: every run of dots reads as one.
    auto words = [](std::vector<std::string> lines) {
        for (std::string& line : lines)
            for (size_t at; (at = line.find("....")) != std::string::npos;)
                line.erase(at, 1);
        return lines;
    };
    EXPECT_EQ(words(tabLayoutText(savedAgain)), words(before)) << name << ", saved twice";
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

namespace {

// The characters of mutool's structured text: letter, x and y of its origin.
struct TabOrigin {
    char c = 0;
    double x = 0, y = 0;
};

std::vector<TabOrigin> tabOrigins(const std::string& pdf)
{
    std::string stext;
    EXPECT_EQ(quarntest::run({"mutool", "draw", "-F", "stext", "-o", "-", pdf}, &stext), 0) << pdf;
    std::vector<TabOrigin> chars;
    for (const std::string& line : tabLinesOf(stext, "")) {
        size_t at = line.find("<char ");
        if (at == std::string::npos)
            continue;
        auto field = [&](const char* key) {
            size_t k = line.find(std::string(" ") + key + "=\"", at);
            return k == std::string::npos ? std::string() : line.substr(k + std::strlen(key) + 3);
        };
        std::string c = field("c");
        chars.push_back({c.empty() ? '?' : c[0], std::atof(field("x").c_str()), std::atof(field("y").c_str())});
    }
    return chars;
}

// The origin of the first c at or after from.
const TabOrigin* tabFind(const std::vector<TabOrigin>& chars, char c, size_t from = 0)
{
    for (size_t i = from; i < chars.size(); i++)
        if (chars[i].c == c)
            return &chars[i];
    return nullptr;
}

// A paragraph's own attributes are saved with it and read back: a Left stop
// at 200 and space after 7 on "Name<tab>Price", centring on the paragraph
// after it. Reopened, each paragraph reports its own (the second has no
// stops of the first) and typing lays the box out as before: Price at its
// stop, the second paragraph centred and 7 points further down.
TEST(TabToolTest, ParagraphAttributesSurviveSaveAndReopen)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("mutool");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    const std::string saved = dir.file("box.pdf"), typed = dir.file("box-typed.pdf");
    std::string out = tabEdit(dir, dir.file("words.pdf"),
        "page 0;new-text-box 72 300 540 400 12 Helvetica L T Name\\tPrice\\pCentred words", "");
    int id = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "galley %d", &id), 1) << out;
    const std::string g = std::to_string(id);
    const std::string first = g + ":0", second = g + ":11"; // after "Name\tPrice\p"
    tabEdit(dir, dir.file("words.pdf"),
        "page 0;new-text-box 72 300 540 400 12 Helvetica L T Name\\tPrice\\pCentred words;select-text " + first
            + " 1;tab-add L 200;para-attr SpaceAfter 7;select-text " + second + " 1;para-attr TextAlign /Center",
        saved);
    std::vector<TabOrigin> was = tabOrigins(saved);

    out = tabEdit(dir, saved,
        "page 0;editable;tabs " + first + ";para " + first + ";tabs " + second + ";para " + second + ";type " + first
            + " X",
        typed);
    std::vector<std::string> stops = tabLinesOf(out, "tab ");
    ASSERT_EQ(stops.size(), 1u) << out;
    EXPECT_EQ(stops[0].rfind("tab L 200 ", 0), 0u) << stops[0];
    EXPECT_NE(out.find("\ndefault\n"), std::string::npos) << "the second paragraph took stops:\n" << out;
    std::vector<std::string> paras = tabLinesOf(out, "para ");
    ASSERT_EQ(paras.size(), 2u) << out;
    EXPECT_NE(paras[0].find(" SpaceAfter=7 "), std::string::npos) << paras[0];
    EXPECT_EQ(paras[0].find("TextAlign=/Center"), std::string::npos) << paras[0];
    EXPECT_NE(paras[1].find("TextAlign=/Center"), std::string::npos) << paras[1];
    EXPECT_EQ(paras[1].find("SpaceAfter=7"), std::string::npos) << paras[1];

    std::vector<TabOrigin> now = tabOrigins(typed);
    const TabOrigin *price = tabFind(now, 'P'), *centred = tabFind(now, 'C');
    const TabOrigin *priceWas = tabFind(was, 'P'), *centredWas = tabFind(was, 'C');
    ASSERT_TRUE(price && centred && priceWas && centredWas);
    EXPECT_NEAR(price->x, 72 + 200, 0.05);
    EXPECT_NEAR(priceWas->x, 72 + 200, 0.05);
    EXPECT_NEAR(centred->x, centredWas->x, 0.05) << "the second paragraph is no longer centred";
    EXPECT_GT(centred->x, 200) << "the second paragraph is no longer centred";
    EXPECT_NEAR(centred->y - price->y, 14.4 + 7, 0.05) << "the space after the first paragraph";
}

// Saving again and again: the page's paragraph records are named afresh at
// each save, not added to those of the last, so the resources hold as many
// as the first save wrote and the file grows by no more than the change
// record of each opening.
TEST(TabToolTest, RepeatedSavesKeepOneSetOfParagraphRecords)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("tab_fixtures.py"), dir.path()}, &made), 0)
        << made;
    // Resource keys of the paragraph records (the content names them as
    // "/Name /Para1-0", never at a line's start).
    auto records = [&](const std::string& pdf) {
        std::string qdf;
        EXPECT_EQ(quarntest::run({"qpdf", "--qdf", "--object-streams=disable", pdf, "-"}, &qdf), 0) << pdf;
        int n = 0;
        for (const std::string& line : tabLinesOf(qdf, "")) {
            size_t at = line.find_first_not_of(' ');
            n += at != std::string::npos && line.compare(at, 5, "/Para") == 0 && at + 5 < line.size()
                && std::isdigit(static_cast<unsigned char>(line[at + 5]));
        }
        return n;
    };
    std::string in = dir.file("toc.pdf");
    std::vector<std::string> saves;
    for (int i = 0; i < 6; i++) {
        saves.push_back(dir.file("save" + std::to_string(i) + ".pdf"));
        tabEdit(dir, in, "page 0;editable;touch", saves.back());
        in = saves.back();
    }
    const int first = records(saves.front());
    EXPECT_EQ(first, 5) << "one record a contents line";
    // Each opening adds its one record to the document's change list, and
    // nothing else grows.
    for (size_t i = 1; i < saves.size(); i++) {
        EXPECT_EQ(records(saves[i]), first) << "save " << i + 1;
        auto grown = double(std::filesystem::file_size(saves[i])) - double(std::filesystem::file_size(saves[i - 1]));
        EXPECT_LT(grown, 150) << "save " << i + 1;
    }
    EXPECT_EQ(tabLayoutText(saves.back()), tabLayoutText(dir.file("toc.pdf")));
}

} // namespace
