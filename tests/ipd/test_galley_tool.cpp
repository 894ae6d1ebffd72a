// quarntool edit's text-line lines on reportlab pages of one text box and of
// two chained frames (galley_fixtures.py): galleys, chains and paragraphs as
// built, the saved form (qpdf --check, the Galley points, GIDArray, the
// catalogue's private dictionary, the text as pdftotext reads it), reopening,
// final saves, paragraph attributes, new text boxes, a box toggled out of its
// chain, and the errors.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::runSeparately;
using quarntest::splitText;

// One line of `galleys`.
struct GalleyRow {
    int id = 0;
    double box[4] = {0, 0, 0, 0}; // l b r t
    int lines = 0, chars = 0, prev = 0, next = 0, overset = 0;
    char valign = 0;
};

std::vector<GalleyRow> galleyRows(const std::string& out)
{
    std::vector<GalleyRow> rows;
    for (const std::string& line : splitText(out, '\n')) {
        GalleyRow g;
        if (std::sscanf(line.c_str(),
                "galley %d %lf %lf %lf %lf lines=%d chars=%d prev=%d next=%d valign=%c overset=%d", &g.id, &g.box[0], &g.box[1], &g.box[2], &g.box[3], &g.lines, &g.chars, &g.prev, &g.next, &g.valign,
                &g.overset)
            == 11)
            rows.push_back(g);
    }
    return rows;
}

// The words of a text, counted; tlines rows are read for their text, with
// markers as spaces.
std::map<std::string, int> wordsOf(const std::string& text)
{
    std::map<std::string, int> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words[w]++;
    return words;
}

std::string tlinesText(const std::string& out)
{
    std::string text;
    for (const std::string& row : splitText(out, '\n')) {
        std::vector<std::string> cols = splitText(row, '\t');
        if (cols.size() != 4)
            continue;
        std::string t = cols[3];
        for (const char* m : {"\\p", "\\q", "\\n", "\\t"})
            for (size_t at; (at = t.find(m)) != std::string::npos;)
                t.replace(at, 2, " ");
        text += t + "\n";
    }
    return text;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// What a saved file holds of the private editing data, page 1 and catalogue:
// "dp <ID> quad=<0|1> next=<id|-> prev=<id|->" per Galley point in content
// order, "gid <array>", "maxgid <n|->", "para <count|->", "moddate <same|differs|->".
const char* const kSavedForm = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    page = pdf.pages[0]
    for operands, op in pikepdf.parse_content_stream(page):
        if str(op) == 'DP' and len(operands) == 2 and operands[0] == pikepdf.Name('/OrlecObject'):
            d = operands[1]
            if d.get('/Type') == pikepdf.Name('/Galley'):
                print('dp %d quad=%d next=%s prev=%s' % (int(d.ID), int('/Quad' in d and len(d.Quad) == 8),
                      int(d.NextID) if '/NextID' in d else '-', int(d.PrevID) if '/PrevID' in d else '-'))
    gid = page.obj.get('/GIDArray')
    print('gid', ' '.join(str(int(x)) for x in gid) if gid is not None else '-')
    q = pdf.Root.get('/Quarn')
    print('maxgid', int(q.MaxGID) if q is not None and '/MaxGID' in q else '-')
    styles = q.get('/NamedStyles') if q is not None else None
    print('para', len(styles.Para) if styles is not None and '/Para' in styles else '-')
    info = pdf.trailer.get('/Info')
    if q is None or '/ModDate' not in q or info is None or '/ModDate' not in info:
        print('moddate -')
    else:
        print('moddate', 'same' if str(q.ModDate) == str(info.ModDate) else 'differs')
)";

class GalleyToolTest : public filtertest::GalleyFixtureSuite<GalleyToolTest>
{
protected:
    // The fixtures are made once for the suite.
    static void SetUpTestSuite()
    {
        std::string out;
        if (!makeGalleyFixtures(&out)
            || run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "rules", fixtures->path()},
                   &rulesList)
                != 0)
            return;
        for (const std::string& line : splitText(out, '\n')) {
            std::istringstream in(line);
            std::string name;
            std::vector<double> box(4);
            if (in >> name >> box[0] >> box[1] >> box[2] >> box[3])
                frames[name].push_back(box);
        }
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        if (stopped())
            return;
        ASSERT_EQ(frames.size(), 2u) << "galley_fixtures.py make failed";
    }
    // Runs a script (lines joined by ';'); exit code, output, errors.
    int edit(const std::string& script, const std::string& in, std::string* out, std::string* errors = nullptr,
        std::vector<std::string> options = {})
    {
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), in, out, errors, options);
    }
    std::vector<GalleyRow> galleys(const std::string& file)
    {
        std::string out, errors;
        EXPECT_EQ(edit("page 0;editable;galleys", file, &out, &errors), 0) << errors;
        return galleyRows(out);
    }

    static std::map<std::string, std::vector<std::vector<double>>> frames;
    static std::string rulesList; // galley_fixtures.py rules: "<file>\t<expected>" per page
};

std::map<std::string, std::vector<std::vector<double>>> GalleyToolTest::frames;
std::string GalleyToolTest::rulesList;

TEST_F(GalleyToolTest, FramesBecomeChainedGalleysWithParagraphs)
{
    // file, paragraph marks in the page's chains
    const std::pair<const char*, size_t> cases[] = {{"one-box.pdf", 2}, {"two-frame.pdf", 1}};
    for (const auto& [name, marks] : cases) {
        SCOPED_TRACE(name);
        std::string file = fixture(name);
        std::vector<GalleyRow> rows = galleys(file);
        const auto& boxes = frames[name];
        ASSERT_EQ(rows.size(), boxes.size());
        for (size_t i = 0; i < rows.size(); i++) {
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(rows[i].box[k], boxes[i][k], 2.0) << "galley " << i << " edge " << k;
            EXPECT_EQ(rows[i].prev, i ? rows[i - 1].id : 0);
            EXPECT_EQ(rows[i].next, i + 1 < rows.size() ? rows[i + 1].id : 0);
            EXPECT_EQ(rows[i].valign, 'T');
        }
        std::string out, errors;
        ASSERT_EQ(edit("page 0;editable;tlines " + std::to_string(rows[0].id), file, &out, &errors), 0) << errors;
        EXPECT_EQ(count(out, "\\p"), marks) << out;
        std::string text;
        run({"/usr/bin/pdftotext", file, "-"}, &text);
        EXPECT_EQ(wordsOf(tlinesText(out)), wordsOf(text));
        // Building again answers the same galleys; building is no edit and
        // leaves no undo step.
        ASSERT_EQ(edit("page 0;editable;editable;galleys;stack", file, &out, &errors), 0) << errors;
        EXPECT_EQ(galleyRows(out).size(), rows.size());
        EXPECT_NE(out.find("\nstack 0\n"), std::string::npos) << out;
    }
}

// The builder's rules on hand-written pages (galley_fixtures.py rules):
// paragraph ends by gap and indent, blocks parted by distance, columns
// chained only at the top and in the same size.
TEST_F(GalleyToolTest, BlocksParagraphsAndChainsFollowTheLines)
{
    std::vector<std::string> cases = splitText(rulesList, '\n');
    cases.pop_back();
    ASSERT_GE(cases.size(), 6u) << rulesList;
    for (const std::string& c : cases) {
        std::vector<std::string> cols = splitText(c, '\t');
        ASSERT_EQ(cols.size(), 2u) << c;
        SCOPED_TRACE(cols[0]);
        std::string file = fixture(cols[0]);
        // A new document's galleys take the ids 1, 2 ... in content order.
        size_t expected
            = 1 + std::count_if(cols[1].begin(), cols[1].end(), [](char c) { return c == '|' || c == '='; });
        std::string script = "page 0;editable;galleys";
        for (size_t id = 1; id <= expected; id++)
            script += ";tlines " + std::to_string(id);
        std::string out, errors;
        ASSERT_EQ(edit(script, file, &out, &errors), 0) << errors;
        std::vector<GalleyRow> rows = galleyRows(out);
        ASSERT_EQ(rows.size(), expected) << out;
        // Each galley's own rows, from the listing of its chain.
        std::vector<std::string> lines = splitText(out, '\n');
        std::string seen;
        for (size_t i = 0; i < rows.size(); i++) {
            if (i)
                seen += rows[i - 1].next == rows[i].id ? "=" : "|";
            std::set<std::string> firsts;
            for (const std::string& line : lines) {
                std::vector<std::string> t = splitText(line, '\t');
                if (t.size() == 4 && t[0] == std::to_string(rows[i].id) && firsts.insert(t[1]).second)
                    seen += t[3].size() >= 2 && t[3].compare(t[3].size() - 2, 2, "\\p") == 0 ? "p" : "-";
            }
        }
        EXPECT_EQ(seen, cols[1]);
    }
}

TEST_F(GalleyToolTest, SavedGalleysComeBackAndFinalSavesLeaveThemOut)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    std::string input = fixture("two-frame.pdf"), saved = dir.file("saved.pdf"), again = dir.file("again.pdf"),
                final = dir.file("final.pdf");
    std::vector<GalleyRow> before = galleys(input);
    ASSERT_EQ(before.size(), 2u);
    std::string out, errors;
    ASSERT_EQ(edit("page 0;editable;touch", input, &out, &errors, {"--out", saved}), 0) << errors;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &out, "/dev/null", true), 0) << out;

    std::string form;
    ASSERT_EQ(filtertest::python(kSavedForm, {saved}, &form), 0) << form;
    std::string a = std::to_string(before[0].id), b = std::to_string(before[1].id);
    std::string maxgid = std::to_string(std::max(before[0].id, before[1].id));
    EXPECT_EQ(form.substr(0, form.find("para ")),
        "dp " + a + " quad=1 next=" + b + " prev=-\ndp " + b + " quad=1 next=- prev=" + a + "\ngid " + a + " " + b
            + "\nmaxgid " + maxgid + "\n");
    EXPECT_EQ(form.find("para -"), std::string::npos) << form;
    EXPECT_NE(form.find("moddate same"), std::string::npos) << form;
    std::string theirs, ours;
    run({"/usr/bin/pdftotext", input, "-"}, &theirs);
    run({"/usr/bin/pdftotext", saved, "-"}, &ours);
    EXPECT_EQ(wordsOf(ours), wordsOf(theirs));

    // Reopened: the same ids, boxes, links and characters (word spacing
    // saved as gaps beside spaces adds no spacers); saving again keeps MaxGID.
    std::vector<GalleyRow> after = galleys(saved);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].chars, before[i].chars);
        EXPECT_EQ(after[i].prev, before[i].prev);
        EXPECT_EQ(after[i].next, before[i].next);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(after[i].box[k], before[i].box[k], 0.01) << "galley " << i << " edge " << k;
    }
    ASSERT_EQ(edit("page 0;editable;touch", saved, &out, &errors, {"--out", again}), 0) << errors;
    std::string formAgain;
    ASSERT_EQ(filtertest::python(kSavedForm, {again}, &formAgain), 0);
    EXPECT_EQ(formAgain.substr(0, formAgain.find("para ")), form.substr(0, form.find("para ")));

    // A final save writes none of it.
    ASSERT_EQ(edit("page 0;editable;touch", input, &out, &errors, {"--out", final, "--final"}), 0) << errors;
    std::string finalForm;
    ASSERT_EQ(filtertest::python(kSavedForm, {final}, &finalForm), 0);
    EXPECT_EQ(finalForm, "gid -\nmaxgid -\npara -\nmoddate -\n");
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", final}, &out, "/dev/null", true), 0) << out;
}

TEST_F(GalleyToolTest, ParagraphAttributesInheritAndChangeInAGroup)
{
    std::string file = fixture("one-box.pdf");
    std::vector<GalleyRow> rows = galleys(file);
    ASSERT_EQ(rows.size(), 1u);
    std::string g = std::to_string(rows[0].id);
    std::string out, errors;
    ASSERT_EQ(edit("page 0;editable;para " + g + ":0;para-set " + g + ":0 SpaceAfter 6;para " + g
                      + ":0;para " + g + ":300;stack",
                  file, &out, &errors),
        0)
        << errors;
    std::vector<std::string> lines = splitText(out, '\n');
    lines.erase(lines.begin()); // editable's count
    ASSERT_GE(lines.size(), 4u) << out;
    // The paragraph's style is a named Para style of its font and size.
    EXPECT_NE(lines[0].find(" FontSize=10"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" style=PStyle"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("SpaceAfter"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" SpaceAfter=6"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].find(" style=")), lines[0].substr(lines[0].find(" style=")));
    // The second paragraph keeps its own attributes.
    EXPECT_EQ(lines[2].find("SpaceAfter"), std::string::npos) << lines[2];
    EXPECT_NE(out.find("\tParagraph\n"), std::string::npos) << out;
}

TEST_F(GalleyToolTest, NewBoxIsAnEmptyGalleyThatSurvivesSaving)
{
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    std::string file = fixture("one-box.pdf"), saved = dir.file("boxed.pdf");
    std::vector<GalleyRow> rows = galleys(file);
    ASSERT_EQ(rows.size(), 1u);
    std::string out, errors;
    ASSERT_EQ(edit("page 0;editable;new-box 100 100 300 200 14", file, &out, &errors, {"--out", saved}), 0)
        << errors;
    int id = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "galleys 1\ngalley %d", &id), 1) << out;
    EXPECT_EQ(id, rows[0].id + 1);
    ASSERT_EQ(edit("page 0;editable;new-box 100 100 300 200 14 Times New Roman;galleys;tlines " + std::to_string(id),
                  file, &out, &errors),
        0)
        << errors;
    std::vector<GalleyRow> now = galleyRows(out);
    ASSERT_EQ(now.size(), 2u) << out;
    EXPECT_EQ(now[1].id, id);
    const double box[4] = {100, 100, 300, 200};
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(now[1].box[k], box[k], 0.01) << "edge " << k;
    EXPECT_EQ(now[1].chars, 0);
    EXPECT_NE(out.find("\t\\p\n"), std::string::npos) << out;

    // Saved without text: listed with a negative id, made again on reopening.
    std::string form;
    ASSERT_EQ(filtertest::python(kSavedForm, {saved}, &form), 0);
    EXPECT_NE(form.find("gid " + std::to_string(rows[0].id) + " -" + std::to_string(id) + "\n"), std::string::npos)
        << form;
    std::vector<GalleyRow> reopened = galleys(saved);
    ASSERT_EQ(reopened.size(), 2u);
    bool found = false;
    for (const GalleyRow& r : reopened)
        if (r.id == id) {
            found = true;
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(r.box[k], box[k], 0.01) << "edge " << k;
        }
    EXPECT_TRUE(found);
}

TEST_F(GalleyToolTest, BadLinesFailNamingTheLine)
{
    std::string file = fixture("one-box.pdf");
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"editable", "line 1: no page loaded (use: page <n>)\n"},
        {"page 0;editable;tlines 999", "line 3: no galley 999\n"},
        {"page 0;editable;para 1:99999", "line 3: no character 1:99999\n"},
        {"page 0;editable;para 1", "line 3: not a position <galley>:<index>: 1\n"},
        {"page 0;para-set 1:0 SpaceAfter", "line 2: para-set takes 3 arguments\n"},
        {"page 0;new-box 1 2 3", "line 2: new-box takes <l> <b> <r> <t> [<size> [<font>]]\n"},
        {"page 0;editable;para-set 1:0 SpaceAfter six", "line 3: not a number: six\n"},
        {"page 0;new-box 100 100 300 200 12 Nonesuch Font", "line 2: no font Nonesuch Font\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string out, errors;
        EXPECT_EQ(edit(c.script, file, &out, &errors), 1);
        EXPECT_EQ(errors, c.error);
    }
    std::string out;
    EXPECT_EQ(edit("page 0", file, &out, nullptr, {"--final"}), 2);
}

// The frames a fixture script printed, one "left bottom right top" a line.
std::vector<std::vector<double>> frameBoxes(const std::string& made)
{
    std::vector<std::vector<double>> boxes;
    for (const std::string& line : splitText(made, '\n')) {
        std::istringstream in(line);
        std::vector<double> b(4);
        if (in >> b[0] >> b[1] >> b[2] >> b[3])
            boxes.push_back(b);
    }
    return boxes;
}

// Three frames side by side chained (chain_fixtures.py three): toggling the
// middle box out saves a page whose reopened chain runs from the first box
// to the last with the middle one alone, and one undo gives the lines back.
TEST_F(GalleyToolTest, MiddleBoxToggledOutLeavesTheOuterBoxesLinked)
{
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("chain_fixtures.py"), "three", dir.path()}, &made), 0);
    std::vector<std::vector<double>> boxes = frameBoxes(made);
    ASSERT_EQ(boxes.size(), 3u) << made;
    // The galley whose box starts at a frame's left edge.
    auto at = [&](const std::vector<GalleyRow>& rows, int frame) -> const GalleyRow* {
        for (const GalleyRow& r : rows)
            if (std::fabs(r.box[0] - boxes[frame][0]) < 2)
                return &r;
        return nullptr;
    };
    auto lineRows = [](const std::string& out) {
        std::string rows;
        for (const std::string& line : splitText(out, '\n'))
            if (line.find('\t') != std::string::npos)
                rows += line + "\n";
        return rows;
    };
    const std::string input = dir.file("chain-three.pdf");
    std::vector<GalleyRow> rows = galleys(input);
    const GalleyRow *a = at(rows, 0), *b = at(rows, 1), *c = at(rows, 2);
    ASSERT_TRUE(a && b && c);
    const std::string ga = std::to_string(a->id);
    const std::string linked =
        "page 0;editable;link " + ga + " " + std::to_string(b->id) + ";link " + ga + " " + std::to_string(c->id) + ";";
    std::ostringstream toggle;
    toggle << "toggle " << ga << " " << (boxes[1][0] + boxes[1][2]) / 2 << " " << (boxes[1][1] + boxes[1][3]) / 2;
    const std::string saved = dir.file("toggled.pdf");
    std::string before, toggled, undone, checks, errors;
    ASSERT_EQ(edit(linked + "tlines " + ga, input, &before, &errors), 0) << errors;
    ASSERT_EQ(edit(linked + toggle.str(), input, &toggled, &errors, {"--out", saved}), 0) << errors;
    EXPECT_NE(toggled.find("chain " + ga + "\n"), std::string::npos) << toggled;
    ASSERT_EQ(edit(linked + toggle.str() + ";undo;tlines " + ga, input, &undone, &errors), 0) << errors;
    EXPECT_FALSE(lineRows(before).empty()) << before;
    EXPECT_EQ(lineRows(undone), lineRows(before)) << "undo gives the lines back";
    // Nothing is clipped and nothing hangs over: nothing to push.
    ASSERT_EQ(edit(linked + "clipped " + ga + ";push-overset " + ga, input, &checks, &errors), 0) << errors;
    EXPECT_NE(checks.find("clipped 0 all-outside=0\npushed 0\n"), std::string::npos) << checks;

    rows = galleys(saved);
    a = at(rows, 0);
    b = at(rows, 1);
    c = at(rows, 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->next, c->id);
    EXPECT_EQ(c->prev, a->id);
    EXPECT_EQ(b->prev, 0);
    EXPECT_EQ(b->next, 0);
}

// The same chain with its middle box removed as an object: the remaining
// boxes link up, and one undo puts the box back between them with the lines
// the chain had.
TEST_F(GalleyToolTest, RemovedMiddleBoxGoesBackIntoItsChainOnUndo)
{
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("chain_fixtures.py"), "three", dir.path()}, &made), 0);
    const std::string input = dir.file("chain-three.pdf");
    std::string listed, errors;
    ASSERT_EQ(edit("page 0;editable;galleys;list", input, &listed, &errors), 0) << errors;
    std::vector<GalleyRow> rows = galleyRows(listed);
    ASSERT_EQ(rows.size(), 3u) << listed;
    std::sort(rows.begin(), rows.end(), [](const GalleyRow& x, const GalleyRow& y) { return x.box[0] < y.box[0]; });
    ASSERT_EQ(rows[0].next, rows[1].id) << listed;
    ASSERT_EQ(rows[1].next, rows[2].id) << listed;
    // The list number of the middle box's group.
    std::string middle;
    for (const std::string& line : splitText(listed, '\n')) {
        std::istringstream in(line);
        std::string number, depth, kind;
        double left = 0;
        if (in >> number >> depth >> kind >> left && kind == "group/text" && std::fabs(left - rows[1].box[0]) < 0.01)
            middle = number;
    }
    ASSERT_FALSE(middle.empty()) << listed;
    const std::string ga = std::to_string(rows[0].id);
    std::string before, after;
    ASSERT_EQ(edit("page 0;editable;tlines " + ga, input, &before, &errors), 0) << errors;
    ASSERT_EQ(edit("page 0;editable;select " + middle + ";delete;galleys;undo;galleys;tlines " + ga, input, &after,
                  &errors),
        0)
        << errors;
    size_t undo = after.find("\nundo ");
    ASSERT_NE(undo, std::string::npos) << after;
    std::vector<GalleyRow> removed = galleyRows(after.substr(0, undo)), back = galleyRows(after.substr(undo));
    ASSERT_EQ(removed.size(), 2u) << after;
    std::sort(removed.begin(), removed.end(), [](const GalleyRow& x, const GalleyRow& y) { return x.box[0] < y.box[0]; });
    EXPECT_EQ(removed[0].next, rows[2].id) << after;
    ASSERT_EQ(back.size(), 3u) << after;
    std::sort(back.begin(), back.end(), [](const GalleyRow& x, const GalleyRow& y) { return x.box[0] < y.box[0]; });
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(back[i].prev, rows[i].prev) << "box " << i << ": " << after;
        EXPECT_EQ(back[i].next, rows[i].next) << "box " << i << ": " << after;
        EXPECT_EQ(back[i].lines, rows[i].lines) << "box " << i << ": " << after;
    }
    auto lineRows = [](const std::string& out) {
        std::string text;
        for (const std::string& line : splitText(out, '\n'))
            if (line.find('\t') != std::string::npos)
                text += line + "\n";
        return text;
    };
    EXPECT_FALSE(lineRows(before).empty()) << before;
    EXPECT_EQ(lineRows(after), lineRows(before)) << "the chain runs through all three boxes again";
}

} // namespace

namespace {

// One tlines row: galley id, character index, box and text.
struct LineRow {
    int galley = 0;
    double box[4] = {0, 0, 0, 0}; // l b r t
    std::string text;
};

std::vector<LineRow> lineRowsOf(const std::string& out)
{
    std::vector<LineRow> rows;
    for (const std::string& row : splitText(out, '\n')) {
        std::vector<std::string> cols = splitText(row, '\t');
        LineRow r;
        if (cols.size() != 4
            || std::sscanf(cols[2].c_str(), "%lf %lf %lf %lf", &r.box[0], &r.box[1], &r.box[2], &r.box[3]) != 4)
            continue;
        r.galley = std::atoi(cols[0].c_str());
        r.text = cols[3];
        rows.push_back(r);
    }
    return rows;
}

} // namespace

// A paragraph laid out narrower needs more lines: the text below it moves
// down line by line, on into the chain's next boxes, and what no box can take
// is overset; laid out wide again, the text comes back up and nothing is
// overset. The lines come out as a reflow of the whole chain sets them.
TEST_F(GalleyToolTest, ParagraphThatGrowsPushesTheTextBelowDown)
{
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("chain_fixtures.py"), "three", dir.path()}, &made), 0);
    struct Case {
        std::string file;
        std::string indent; // para-set's EndIndent
        bool back;          // narrowed and laid out first, then set back to 0
    };
    const Case cases[] = {{fixture("one-box.pdf"), "100", false}, {dir.file("chain-three.pdf"), "40", false},
        {fixture("one-box.pdf"), "100", true}, {dir.file("chain-three.pdf"), "40", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.back ? " set back" : ""));
        std::vector<GalleyRow> built = galleys(c.file);
        ASSERT_FALSE(built.empty());
        const std::string g = std::to_string(built[0].id);
        std::string change = "page 0;editable;para-set " + g + ":0 EndIndent " + c.indent + ";";
        if (c.back)
            change += "layout " + g + ":0;para-set " + g + ":0 EndIndent 0;";
        std::string laid, reflowed, errors;
        ASSERT_EQ(edit(change + "layout " + g + ":0;tlines " + g + ";galleys", c.file, &laid, &errors), 0) << errors;
        ASSERT_EQ(edit(change + "reflow " + g + ";tlines " + g + ";galleys", c.file, &reflowed, &errors), 0)
            << errors;
        std::vector<LineRow> lines = lineRowsOf(laid);
        ASSERT_FALSE(lines.empty()) << laid;
        // No two lines of a box stand on one baseline, and each stands in
        // its box's width.
        std::map<int, std::set<long>> baselines;
        std::map<int, GalleyRow> boxOf;
        for (const GalleyRow& row : galleyRows(laid))
            boxOf[row.id] = row;
        for (const LineRow& line : lines) {
            if (line.text.empty())
                continue;
            EXPECT_TRUE(baselines[line.galley].insert(std::lround(line.box[1] * 100)).second)
                << "two lines on one baseline in galley " << line.galley << ": " << laid;
            ASSERT_TRUE(boxOf.count(line.galley)) << laid;
            EXPECT_GE(line.box[0], boxOf[line.galley].box[0] - 0.5) << line.text;
            EXPECT_LE(line.box[2], boxOf[line.galley].box[2] + 0.5) << line.text;
        }
        // The paragraph's new lines push text out of the chain's last box.
        std::vector<GalleyRow> rows = galleyRows(laid);
        ASSERT_EQ(rows.size(), built.size());
        for (const GalleyRow& row : rows) {
            if (row.next == 0) {
                EXPECT_EQ(row.overset, c.back ? 0 : 1) << "galley " << row.id << ": " << laid;
            }
        }
        std::string rest, reflowedRest;
        for (const std::string& line : splitText(laid, '\n'))
            if (!line.empty() && line.rfind("layout ", 0) != 0)
                rest += line + "\n";
        for (const std::string& line : splitText(reflowed, '\n'))
            if (!line.empty() && line.rfind("layout ", 0) != 0)
                reflowedRest += line + "\n";
        EXPECT_EQ(rest, reflowedRest);
    }
}

// Toggling a box in or out of a chain of three changes which boxes the text
// runs through, never where a box's lines stand: every line of every galley
// stays inside its own box, and no box of the chain's head is left empty.
TEST_F(GalleyToolTest, ToggledBoxesKeepTheirLinesInsideThem)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("chain_fixtures.py"), "three", dir.path()}, &made), 0);
    std::vector<std::vector<double>> boxes = frameBoxes(made);
    ASSERT_EQ(boxes.size(), 3u) << made;
    const std::string input = dir.file("chain-three.pdf");
    std::vector<GalleyRow> built = galleys(input);
    ASSERT_EQ(built.size(), 3u);
    const std::string head = std::to_string(built[0].id);
    auto toggle = [&](int frame) {
        std::ostringstream line;
        line << "toggle " << head << " " << (boxes[frame][0] + boxes[frame][2]) / 2 << " "
             << (boxes[frame][1] + boxes[frame][3]) / 2 << ";";
        return line.str();
    };
    const std::string cases[] = {toggle(1), toggle(2), toggle(1) + toggle(1), toggle(2) + toggle(1)};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string saved = dir.file("toggled.pdf");
        std::string out, errors;
        std::string script = "page 0;editable;" + c + "galleys";
        for (const GalleyRow& g : built)
            script += ";tlines " + std::to_string(g.id);
        ASSERT_EQ(edit(script, input, &out, &errors, {"--out", saved}), 0) << errors;
        std::map<int, GalleyRow> boxOf;
        for (const GalleyRow& row : galleyRows(out))
            boxOf[row.id] = row;
        ASSERT_EQ(boxOf.size(), 3u) << out;
        std::map<int, int> textLines;
        for (const LineRow& line : lineRowsOf(out)) {
            if (line.text.empty())
                continue;
            const GalleyRow& g = boxOf[line.galley];
            EXPECT_GE(line.box[0], g.box[0] - 0.5) << "galley " << line.galley << ": " << line.text;
            EXPECT_LE(line.box[2], g.box[2] + 0.5) << "galley " << line.galley << ": " << line.text;
            textLines[line.galley]++;
        }
        EXPECT_GT(textLines[built[0].id], 0) << out;
        // The saved page agrees: every word pdftotext finds lies on the page
        // and inside one of the three boxes.
        std::string bbox;
        ASSERT_EQ(run({"/usr/bin/pdftotext", "-bbox", saved, "-"}, &bbox), 0);
        int words = 0;
        for (const std::string& line : splitText(bbox, '\n')) {
            double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
            size_t at = line.find("<word xMin=");
            if (at == std::string::npos
                || std::sscanf(line.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin,
                       &yMin, &xMax, &yMax)
                    != 4)
                continue;
            words++;
            bool inside = false;
            for (const auto& b : boxes)
                inside = inside || (xMin >= b[0] - 1 && xMax <= b[2] + 1);
            EXPECT_TRUE(inside) << line;
        }
        EXPECT_GT(words, 0) << bbox;
    }
}
