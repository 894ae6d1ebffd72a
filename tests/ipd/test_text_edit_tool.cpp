// quarntool edit's text-editing lines on the reportlab pages of the galley
// tests (galley_fixtures.py): text selections and their text and boxes,
// insertions and deletions checked against the chain's characters before the
// edit and, saved, against pdftotext -raw and qpdf --check; one undo per group
// gives the lines back (text equal, boxes within 0.01) and a saved file that
// reads as an unedited one; the undo store's text records; the errors.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::runSeparately;
using quarntest::splitText;

// One row of `tlines`: the galley, the chain index of its first character,
// its box and its characters (an escape such as \p is one character).
struct TeRow {
    int galley = 0;
    long k = 0;
    double box[4] = {0, 0, 0, 0};
    std::vector<std::string> chars;
};

std::vector<std::string> teCharsOf(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\\' && i + 1 < text.size())
            n = 2;
        else if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<TeRow> teRows(const std::string& out)
{
    std::vector<TeRow> rows;
    for (const std::string& line : splitText(out, '\n')) {
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() != 4)
            continue;
        TeRow r;
        r.galley = std::atoi(cols[0].c_str());
        r.k = std::atol(cols[1].c_str());
        std::sscanf(cols[2].c_str(), "%lf %lf %lf %lf", &r.box[0], &r.box[1], &r.box[2], &r.box[3]);
        r.chars = teCharsOf(cols[3]);
        rows.push_back(r);
    }
    return rows;
}

// The text of rows as the page shows it: a line per row, markers as spaces,
// white space collapsed.
std::string teShown(const std::vector<TeRow>& rows)
{
    std::string text;
    for (const TeRow& r : rows) {
        for (const std::string& c : r.chars)
            text += c == "\\\\" ? "\\" : c == "\\-" ? "-" : c[0] == '\\' ? " " : c;
        text += "\n";
    }
    return text;
}

std::string teCollapsed(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string w; in >> w;)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// An edit of the chain's characters as the tool line makes it: lines keep
// their characters (nothing is broken again).
struct TeEdit {
    bool insert;
    long k;
    std::vector<std::string> text; // inserted characters
    long n; // deleted characters
    // A ligature character a font shows as it is: the one character
    // inserted instead of text's letters.
    std::string whole = "";
};

void teApply(std::vector<TeRow>& rows, const TeEdit& e)
{
    // The chain's characters with their rows.
    std::vector<std::pair<size_t, std::string>> flat;
    for (size_t i = 0; i < rows.size(); i++)
        for (const std::string& c : rows[i].chars)
            flat.emplace_back(i, c);
    if (e.k < 0 || e.k > static_cast<long>(flat.size()))
        return;
    if (e.insert) {
        size_t row = e.k < static_cast<long>(flat.size()) ? flat[e.k].first : rows.size() - 1;
        std::vector<std::pair<size_t, std::string>> text;
        for (const std::string& c : e.text)
            text.emplace_back(row, c);
        flat.insert(flat.begin() + e.k, text.begin(), text.end());
    } else {
        flat.erase(flat.begin() + e.k, flat.begin() + std::min(e.k + e.n, static_cast<long>(flat.size())));
    }
    for (TeRow& r : rows)
        r.chars.clear();
    for (const auto& [row, c] : flat)
        rows[row].chars.push_back(c);
}

class TextEditToolTest : public filtertest::GalleyFixtureSuite<TextEditToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        std::string out;
        made = makeGalleyFixtures(&out);
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        if (stopped())
            return;
        ASSERT_TRUE(made) << "galley_fixtures.py make failed";
    }
    // Runs a script, lines joined by '\n'; exit code, output, errors.
    int edit(const std::string& script, const std::string& in, std::string* out,
        std::string* errors = nullptr, std::vector<std::string> options = {})
    {
        return filtertest::runEditScript(dir, script, in, out, errors, options);
    }
    // The first galley's id and its chain's rows.
    int chain(const std::string& file, std::vector<TeRow>* rows)
    {
        std::string out, errors;
        EXPECT_EQ(edit("page 0\neditable\ntlines 1", file, &out, &errors), 0) << errors;
        *rows = teRows(out);
        return rows->empty() ? 0 : rows->front().galley;
    }

    static bool made;
};

bool TextEditToolTest::made = false;

// The chain index of the n-th character of the chain's text that starts the
// word (letters only) word, and the word's length.
long teFind(const std::vector<TeRow>& rows, const std::string& word)
{
    std::string flat;
    for (const TeRow& r : rows)
        for (const std::string& c : r.chars)
            flat += c.size() == 1 ? c : "#";
    for (size_t at = flat.find(word); at != std::string::npos; at = flat.find(word, at + 1)) {
        bool before = at == 0 || !std::isalpha(static_cast<unsigned char>(flat[at - 1]));
        bool after = at + word.size() >= flat.size()
            || !std::isalpha(static_cast<unsigned char>(flat[at + word.size()]));
        if (before && after)
            return static_cast<long>(at);
    }
    return -1;
}

TEST_F(TextEditToolTest, SelectionsNameTheirRunTextAndBoxes)
{
    std::string file = fixture("one-box.pdf");
    std::vector<TeRow> rows;
    int g = chain(file, &rows);
    ASSERT_GE(rows.size(), 4u);
    std::string id = std::to_string(g);
    // The first paragraph's mark: the end of its last line.
    long mark = -1, chars = 0;
    for (const TeRow& r : rows) {
        if (mark < 0 && !r.chars.empty() && r.chars.back() == "\\p")
            mark = r.k + static_cast<long>(r.chars.size()) - 1;
        chars += static_cast<long>(r.chars.size());
    }
    ASSERT_GT(mark, 0);
    long bold = teFind(rows, "bold");
    ASSERT_GE(bold, 0);
    std::string firstLine;
    for (const std::string& c : rows[0].chars)
        firstLine += c;
    // Lengths count line joins: a paragraph of L lines is its characters
    // plus L - 1.
    long paraLines = 0;
    for (const TeRow& r : rows)
        if (r.k <= mark)
            paraLines++;
    struct Case {
        std::string line;
        std::string selection;
        std::string text; // "" not checked
    } cases[] = {
        {"select-word " + id + ":" + std::to_string(bold + 2), id + ":" + std::to_string(bold) + " 4",
            "bold"},
        {"select-text " + id + ":0 5", id + ":0 5", firstLine.substr(0, 5)},
        {"select-para " + id + ":3", id + ":0 " + std::to_string(mark + 1 + paraLines - 1), ""},
        {"select-chain " + id, id + ":0 " + std::to_string(chars + static_cast<long>(rows.size()) - 1), ""},
        {"select-galley " + id, id + ":0 " + std::to_string(chars + static_cast<long>(rows.size()) - 1), ""},
        {"select-field " + id + ":0", "none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out, errors;
        ASSERT_EQ(edit("page 0\neditable\n" + c.line + (c.text.empty() ? "" : "\nselection-text"), file, &out,
                      &errors),
            0)
            << errors;
        EXPECT_NE(out.find("text-selection " + c.selection + "\n"), std::string::npos) << out;
        if (!c.text.empty()) {
            EXPECT_NE(out.find("text \"" + c.text + "\"\n"), std::string::npos) << out;
        }
    }

    // The paragraph's boxes: one per line, in the galley, never overlapping.
    std::string out, errors;
    ASSERT_EQ(edit("page 0\neditable\nselect-para " + id + ":0\nselection-boxes", file, &out, &errors), 0)
        << errors;
    std::vector<std::array<double, 4>> boxes;
    for (const std::string& line : splitText(out, '\n')) {
        std::array<double, 4> b {};
        int page = -1;
        if (std::sscanf(line.c_str(), "box %d %lf %lf %lf %lf", &page, &b[0], &b[1], &b[2], &b[3]) == 5) {
            EXPECT_EQ(page, 0);
            boxes.push_back(b);
        }
    }
    ASSERT_EQ(static_cast<long>(boxes.size()), paraLines) << out;
    for (size_t i = 1; i < boxes.size(); i++)
        EXPECT_LE(boxes[i][3], boxes[i - 1][1] + 0.01) << "box " << i << " overlaps the one above";
}

// The edit scripts of the saving tests: inside a line, at a word's end,
// across a paragraph mark, a ligature character, two groups.
struct TeCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<TeEdit> edits;
};

std::vector<TeCase> teCases(const std::vector<TeRow>& rows)
{
    std::string id = std::to_string(rows.empty() ? 0 : rows.front().galley);
    long mark = -1;
    for (const TeRow& r : rows)
        if (mark < 0 && !r.chars.empty() && r.chars.back() == "\\p")
            mark = r.k + static_cast<long>(r.chars.size()) - 1;
    long bold = teFind(rows, "bold"), dog = teFind(rows, "dog");
    if (mark <= 0 || bold < 0 || dog < 0)
        return {};
    auto at = [&](long k) { return id + ":" + std::to_string(k); };
    auto ins = [](long k, std::vector<std::string> text) { return TeEdit {true, k, std::move(text), 0}; };
    auto del = [](long k, long n) { return TeEdit {false, k, {}, n}; };
    return {
        {"inside a line", {"insert " + at(bold + 2) + " XYZ"}, {ins(bold + 2, {"X", "Y", "Z"})}},
        {"at a word's end", {"insert " + at(dog + 3) + " es"}, {ins(dog + 3, {"e", "s"})}},
        {"across a paragraph mark", {"delete-chars " + at(mark - 2) + " 4"}, {del(mark - 2, 4)}},
        {"a ligature character", {"insert " + at(bold) + " \\uFB01"},
            {TeEdit {true, bold, {"f", "i"}, 0, "\uFB01"}}},
        {"two groups", {"delete-chars " + at(dog) + " 3", "insert " + at(bold) + " a\\\\b"},
            {del(dog, 3), ins(bold, {"a", "\\\\", "b"})}},
    };
}

// Edits saved: tlines and pdftotext -raw read the edited text, qpdf --check
// passes.
TEST_F(TextEditToolTest, EditsSaveAsTheEditedText)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string file = fixture("one-box.pdf");
    std::vector<TeRow> rows;
    std::string id = std::to_string(chain(file, &rows));
    std::vector<TeCase> cases = teCases(rows);
    ASSERT_EQ(cases.size(), 5u);
    for (const TeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "page 0\neditable";
        for (const std::string& line : c.lines)
            script += "\n" + line;
        script += "\ntlines " + id + "\ntouch";
        std::string saved = dir.file("edited.pdf"), out, errors;
        ASSERT_EQ(edit(script, file, &out, &errors, {"--out", saved}), 0) << errors;
        // The counts the insert lines report, in order.
        std::vector<size_t> inserted;
        for (const std::string& line : splitText(out, '\n'))
            if (line.rfind("inserted ", 0) == 0)
                inserted.push_back(std::strtoul(line.c_str() + 9, nullptr, 10));
        std::vector<TeRow> expected = rows;
        size_t nth = 0;
        for (TeEdit e : c.edits) {
            if (e.insert && nth < inserted.size() && inserted[nth++] == 1 && !e.whole.empty())
                e.text = {e.whole};
            teApply(expected, e);
        }
        std::vector<TeRow> after = teRows(out);
        ASSERT_EQ(after.size(), rows.size()) << out;
        EXPECT_EQ(teShown(after), teShown(expected));
        std::string text;
        ASSERT_EQ(run({"/usr/bin/pdftotext", "-raw", saved, "-"}, &text), 0);
        EXPECT_EQ(teCollapsed(text), teCollapsed(teShown(expected)));
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &out, "/dev/null", true), 0) << out;
    }
}

// The same edits with one undo per group: the lines as before (boxes within
// 0.01), an empty store, and a saved file that reads as the unedited one,
// byte for byte.
TEST_F(TextEditToolTest, UndoPerGroupGivesTheLinesAndTheTextBack)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string file = fixture("one-box.pdf");
    std::vector<TeRow> rows;
    std::string id = std::to_string(chain(file, &rows));
    std::vector<TeCase> cases = teCases(rows);
    ASSERT_EQ(cases.size(), 5u);
    std::string plain = dir.file("plain.pdf"), plainText, out, errors;
    ASSERT_EQ(edit("page 0\neditable\ntouch", file, &out, &errors, {"--out", plain}), 0) << errors;
    ASSERT_EQ(run({"/usr/bin/pdftotext", "-raw", plain, "-"}, &plainText), 0);
    for (const TeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string undone = dir.file("undone.pdf");
        std::string script = "page 0\neditable";
        for (const std::string& line : c.lines)
            script += "\n" + line;
        for (size_t i = 0; i < c.lines.size(); i++)
            script += "\nundo";
        script += "\ntlines " + id + "\nstack\ntouch";
        ASSERT_EQ(edit(script, file, &out, &errors, {"--out", undone}), 0) << errors;
        std::vector<TeRow> back = teRows(out);
        ASSERT_EQ(back.size(), rows.size()) << out;
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_EQ(back[i].chars, rows[i].chars) << "line " << i;
            EXPECT_EQ(back[i].k, rows[i].k) << "line " << i;
            for (int e = 0; e < 4; e++)
                EXPECT_NEAR(back[i].box[e], rows[i].box[e], 0.01) << "line " << i << " edge " << e;
        }
        EXPECT_NE(out.find("\nstack 0\n"), std::string::npos) << out;
        std::string undoneText;
        ASSERT_EQ(run({"/usr/bin/pdftotext", "-raw", undone, "-"}, &undoneText), 0);
        EXPECT_EQ(undoneText, plainText);
    }
}

TEST_F(TextEditToolTest, TextGroupsLeaveTextRecordsAndAskForReflow)
{
    std::string file = fixture("one-box.pdf");
    std::vector<TeRow> rows;
    int g = chain(file, &rows);
    ASSERT_FALSE(rows.empty());
    std::string id = std::to_string(g), out, errors;
    ASSERT_EQ(edit("page 0\neditable\ninsert " + id + ":3 ab\nstack\nundo\nstack", file, &out, &errors), 0)
        << errors;
    EXPECT_NE(out.find("inserted 2\n"), std::string::npos) << out;
    // The group's marks, its snapshot and its two insert steps.
    std::string stack = out.substr(out.find("stack "), out.find("undo ") - out.find("stack "));
    EXPECT_NE(stack.find("\tInsert\n"), std::string::npos) << stack;
    EXPECT_NE(stack.find(std::to_string(0xC001) + "\t"), std::string::npos) << stack;
    size_t inserts = 0;
    for (const std::string& line : splitText(stack, '\n'))
        inserts += line == std::to_string(0x802B) + "\tinsert";
    EXPECT_EQ(inserts, 2u) << stack;
    std::string undo = out.substr(out.find("undo "));
    EXPECT_NE(undo.find(" reflow="), std::string::npos) << undo;
    EXPECT_NE(out.find("\nstack 0\n"), std::string::npos) << out;
}

TEST_F(TextEditToolTest, SmartQuotesFollowTheCharacterBefore)
{
    std::string file = fixture("one-box.pdf");
    std::vector<TeRow> rows;
    int g = chain(file, &rows);
    long bold = teFind(rows, "bold");
    ASSERT_GE(bold, 1);
    std::string id = std::to_string(g);
    // Before a word (after a space) an opening quote, after a letter a
    // closing one; with the setting off the typed quote stays.
    struct Case {
        const char* setting;
        long k;
        const char* quote;
    } cases[] = {
        {"on", bold, "\u2018"},
        {"on", bold + 4, "\u2019"},
        {"off", bold, "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " at " + std::to_string(c.k));
        std::string out, errors;
        ASSERT_EQ(edit(std::string("page 0\neditable\nsmart-quotes ") + c.setting + "\ninsert " + id + ":"
                          + std::to_string(c.k) + " '\nselect-text " + id + ":" + std::to_string(c.k)
                          + " 1\nselection-text",
                      file, &out, &errors),
            0)
            << errors;
        EXPECT_NE(out.find(std::string("text \"") + c.quote + "\"\n"), std::string::npos) << out;
    }
}

TEST_F(TextEditToolTest, BadTextLinesFailNamingTheLine)
{
    std::string file = fixture("one-box.pdf");
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"page 0\neditable\ninsert 1:0 a\\qb", "line 3: unknown escape \\q\n"},
        {"page 0\neditable\ninsert 1:0 \\u12G4", "line 3: \\u takes four hex digits\n"},
        {"page 0\neditable\ninsert 1:0 \xC3(", "line 3: the text is not UTF-8\n"},
        {"page 0\neditable\ninsert 1:99999 a", "line 3: no character 1:99999\n"},
        {"page 0\neditable\ndelete-chars 1:0 0", "line 3: delete-chars takes a positive count\n"},
        {"page 0\neditable\nselection-text", "line 3: no text selection\n"},
        {"page 0\neditable\nselect-galley 7", "line 3: no galley 7\n"},
        {"page 0\nsmart-quotes maybe", "line 2: smart-quotes takes on or off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string out, errors;
        EXPECT_EQ(edit(c.script, file, &out, &errors), 1);
        EXPECT_EQ(errors, c.error);
    }
}

} // namespace
