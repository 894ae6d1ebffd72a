// The editing road through quarntool edit on reportlab pages with a header
// (galley_fixtures.py typing): typing, a paragraph mark and erasing at the
// start of a one-box page and of a paragraph running from a left box into a
// right one. Each scenario's saved page is read back by typing_check.py: the
// words are the input's with exactly the edit, inside the boxes, broken
// greedily, overset only when text is left out; outside the boxes the page
// renders as before. One undo per group gives the unedited save back, and
// the saved page reopens with the same chain.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

class TypingToolTest : public filtertest::GalleyFixtureSuite<TypingToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        if (!quarntest::havePythonModule("reportlab"))
            return;
        fixtures = new quarntest::TempDir;
        std::string out;
        if (run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "typing", fixtures->path()},
                &out)
            != 0)
            return;
        for (const std::string& line : splitText(out, '\n')) {
            std::istringstream in(line);
            std::string head, file;
            in >> head >> file;
            if (head == "first") {
                std::string word;
                while (in >> word)
                    firstWords[file].push_back(word);
            }
        }
        made = firstWords.size() == 2;
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        if (stopped())
            return;
        ASSERT_TRUE(made) << "galley_fixtures.py typing failed";
    }
    std::vector<std::string> editCommand(
        const std::string& input, const std::string& name, const std::string& script, const std::string& out)
    {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", input, path};
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }
    // The commands run in one batch of the tool, a run each (the test stops
    // when the batch does not answer every command).
    std::vector<quarntest::ToolBatchRun> batch(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string batchErrors;
        EXPECT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
        EXPECT_EQ(runs.size(), commands.size()) << batchErrors;
        if (runs.size() != commands.size())
            runs.clear();
        return runs;
    }
    // The characters of the file's first m words and the space after them
    // (words of the first line: the page's lines hold no space at their ends).
    static int erasedChars(const std::string& file, size_t m)
    {
        int n = 0;
        for (size_t i = 0; i < m && i < firstWords[file].size(); i++)
            n += static_cast<int>(firstWords[file][i].size()) + 1;
        return n;
    }

    static inline bool made = false;
    static inline std::map<std::string, std::vector<std::string>> firstWords;
};

// The body's galley boxes of a `galleys` output ("l b r t;..."), the header's
// galley 1 left out, and whether the last of them is overset.
std::string typingBodyBoxes(const std::string& out, bool* overset)
{
    std::string boxes;
    *overset = false;
    for (const std::string& line : splitText(out, '\n')) {
        int id = 0, over = 0;
        double b[4];
        if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf", &id, &b[0], &b[1], &b[2], &b[3]) != 5
            || id == 1)
            continue;
        size_t at = line.find("overset=");
        if (at != std::string::npos)
            over = std::atoi(line.c_str() + at + 8);
        std::ostringstream box;
        box << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
        boxes += (boxes.empty() ? "" : ";") + box.str();
        *overset = over != 0;
    }
    return boxes;
}

// The chain as `galleys` and `tlines` show it, for comparing a page with the
// same page saved and reopened: each galley's id, box and links, and each
// text line's galley, box and text. A reopened page's lines hold no space
// at their ends, nor does it keep empty lines, so neither is compared; the
// counts and chain indexes that follow from them are left out too.
std::vector<std::string> typingChain(const std::string& out)
{
    std::vector<std::string> rows;
    for (const std::string& line : splitText(out, '\n')) {
        if (line.rfind("galley ", 0) == 0) {
            std::string kept;
            for (const std::string& word : splitText(line, ' '))
                if (word.rfind("lines=", 0) != 0 && word.rfind("chars=", 0) != 0)
                    kept += word + " ";
            rows.push_back(kept);
            continue;
        }
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() < 4)
            continue;
        std::string text = cols[3];
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (!text.empty())
            rows.push_back(cols[0] + "\t" + cols[2] + "\t" + text);
    }
    return rows;
}

// Writes a letter-size page of the content given, Helvetica as F1.
bool typingLetterPage(const std::string& path, const std::string& content)
{
    return quarntest::writeFile(path,
        quarntest::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            " /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
}

// "" when the two chains (typingChain rows) agree, boxes within 0.01; else
// the first row that differs.
std::string typingChainDiffers(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
        if (i >= a.size() || i >= b.size())
            return "row " + std::to_string(i) + ": " + (i < a.size() ? a[i] : b[i]) + " on one side only";
        std::vector<std::string> x = splitText(a[i], '\t'), y = splitText(b[i], '\t');
        bool same = x.size() == y.size() && (x.size() != 3 || (x[0] == y[0] && x[2] == y[2]));
        if (same && x.size() == 3) {
            double p[4], q[4];
            same = std::sscanf(x[1].c_str(), "%lf %lf %lf %lf", &p[0], &p[1], &p[2], &p[3]) == 4
                && std::sscanf(y[1].c_str(), "%lf %lf %lf %lf", &q[0], &q[1], &q[2], &q[3]) == 4;
            for (int e = 0; same && e < 4; e++)
                same = std::fabs(p[e] - q[e]) <= 0.01;
        } else if (same) {
            same = a[i] == b[i];
        }
        if (!same)
            return "row " + std::to_string(i) + ": " + a[i] + " | " + b[i];
    }
    return "";
}

TEST_F(TypingToolTest, TypedAndErasedTextFlowsThroughTheBoxes)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("numpy"), "python3-numpy");
    const std::string one = "typing-one.pdf", two = "typing-two.pdf";
    const std::string longText
        = "Several freshly typed words arrive here and keep arriving until lines move on ";
    struct Scenario {
        const char* name;
        std::string file;
        std::string edit; // the edit line, after editable (and the link of the two boxes)
        std::string expect; // the checker's edit
    };
    const Scenario scenarios[] = {
        {"one-type", one, "type 2:0 Tens of typed characters ", "type Tens of typed characters "},
        {"one-mark", one, "type 2:0 A heading\\p", "type A heading\\p"},
        {"one-erase", one, "erase 2:0 " + std::to_string(erasedChars(one, 5)), "erase 5"},
        {"two-push", two, "type 2:0 " + longText, "type " + longText},
        {"two-mark", two, "type 2:0 Opening words\\pThen more ", "type Opening words\\pThen more "},
        {"two-replace", two,
            "select-text 2:0 " + std::to_string(erasedChars(two, 2) - 1) + ";replace-text mode=Para Red fox",
            "replace 2 Red fox"},
        {"two-pull", two, "erase 2:0 " + std::to_string(erasedChars(two, 6)), "erase 6"},
    };
    auto linkOf = [&](const Scenario& s) { return s.file == two ? std::string("link 2 3;") : std::string(); };

    // One batch: each file saved unedited; per scenario the edit saved, the
    // edit undone saved, and the saved edit reopened.
    std::vector<std::vector<std::string>> commands;
    for (const std::string& f : {one, two})
        commands.push_back(
            editCommand(fixture(f), f + "-regen", "page 0;editable;touch", dir.file(f + "-regen.pdf")));
    for (const Scenario& s : scenarios) {
        std::string base = "page 0;editable;" + linkOf(s) + s.edit;
        std::string undos = s.file == two ? ";undo;undo" : ";undo";
        commands.push_back(editCommand(fixture(s.file), s.name, base + ";galleys;tlines 2;touch",
            dir.file(std::string(s.name) + ".pdf")));
        commands.push_back(editCommand(fixture(s.file), std::string(s.name) + "-undone",
            base + undos + ";touch", dir.file(std::string(s.name) + "-undone.pdf")));
        commands.push_back(editCommand(dir.file(std::string(s.name) + ".pdf"),
            std::string(s.name) + "-reopened", "page 0;page-overset;editable;galleys;tlines 2", ""));
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    ASSERT_EQ(runs[1].rc, 0) << "the two boxes: " << runs[1].errors;

    std::string jobs;
    std::vector<const Scenario*> checked;
    for (size_t i = 0; i < std::size(scenarios); i++) {
        const Scenario& s = scenarios[i];
        SCOPED_TRACE(s.name);
        const quarntest::ToolBatchRun& edited = runs[2 + 3 * i];
        const quarntest::ToolBatchRun& undone = runs[3 + 3 * i];
        const quarntest::ToolBatchRun& reopened = runs[4 + 3 * i];
        // A library piece still missing names itself here.
        EXPECT_EQ(edited.rc, 0) << s.name << ": " << edited.errors;
        EXPECT_EQ(undone.rc, 0) << s.name << " undone: " << undone.errors;
        if (edited.rc != 0 || undone.rc != 0)
            continue;
        EXPECT_EQ(reopened.rc, 0) << s.name << " reopened: " << reopened.errors;
        EXPECT_EQ(typingChainDiffers(typingChain(reopened.out), typingChain(edited.out)), "")
            << s.name << ": the saved chain reopens otherwise";
        bool overset = false;
        std::string boxes = typingBodyBoxes(edited.out, &overset);
        // The saved page's flag agrees with the chain's last box.
        EXPECT_NE(reopened.out.find(overset ? "page-overset 1\n" : "page-overset 0\n"), std::string::npos)
            << s.name << ": the page's Overset key is not the last box's overset";
        std::string input = fixture(s.file), regen = dir.file(s.file + "-regen.pdf");
        std::string out = dir.file(std::string(s.name) + ".pdf");
        std::string back = dir.file(std::string(s.name) + "-undone.pdf");
        jobs += "words\t" + out + "\t" + input + "\t" + boxes + "\t" + s.expect + "\t" + (overset ? "1" : "0")
            + "\n";
        jobs += "outside\t" + out + "\t" + regen + "\t" + boxes + "\t0\n";
        jobs += "outside\t" + out + "\t" + input + "\t" + boxes + "\t0.0005\n";
        jobs += "outside\t" + back + "\t" + regen + "\t\t0\n";
        checked.push_back(&s);
        // Undone, the page's text is that of the unedited save, byte for byte.
        std::string undoneText, regenText;
        ASSERT_EQ(run({"/usr/bin/pdftotext", back, "-"}, &undoneText), 0);
        ASSERT_EQ(run({"/usr/bin/pdftotext", regen, "-"}, &regenText), 0);
        EXPECT_EQ(undoneText, regenText) << s.name << ": the undone text differs from the unedited save";
    }
    if (checked.empty())
        return;
    std::string jobsFile = dir.file("jobs.txt"), results;
    std::ofstream(jobsFile) << jobs;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("typing_check.py"), jobsFile}, &results), 0)
        << results;
    std::vector<std::string> rows = splitText(results, '\n');
    if (!rows.empty() && rows.back().empty())
        rows.pop_back();
    ASSERT_EQ(rows.size(), 4 * checked.size()) << results;
    const char* what[]
        = {"words", "outside against the unedited save", "outside against the input", "undone render"};
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(rows[i].rfind("ok", 0), 0u)
            << checked[i / 4]->name << " " << what[i % 4] << ": " << rows[i];
}

// The text clipboard: a copy shows its text and HTML; the words cut and
// pasted back where they were, or cut and pasted and both undone, leave the
// chain's lines as they were.
TEST_F(TypingToolTest, CutAndPasteBackLeavesTheLines)
{
    const std::string base = "page 0;editable;select-text 2:0 14;text-copy;copy-text;copy-html;text-cut;";
    const char* variants[] = {"tlines 2", "text-paste 2:0;tlines 2", "text-paste 2:30;undo;undo;tlines 2"};
    std::vector<std::vector<std::string>> commands {
        editCommand(fixture("typing-one.pdf"), "clip-before", "page 0;editable;tlines 2", "")};
    for (const char* v : variants)
        commands.push_back(
            editCommand(fixture("typing-one.pdf"), "clip" + std::to_string(commands.size()), base + v, ""));
    std::vector<quarntest::ToolBatchRun> runs = batch(commands);
    ASSERT_EQ(runs.size(), commands.size());
    for (const quarntest::ToolBatchRun& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;
    const std::string& cut = runs[1].out;
    EXPECT_NE(cut.find("copied 14\ntext \"brown quietly \"\nhtml <p><span style = \"font-family: Helvetica;"
                       "font-size: 11px;color: #000000;\">brown quietly </span></p>\ncopied 14\n"),
        std::string::npos)
        << cut;
    std::vector<std::string> before = typingChain(runs[0].out), cutRows = typingChain(cut);
    ASSERT_FALSE(cutRows.empty());
    EXPECT_EQ(cutRows[2].find("brown quietly"), std::string::npos) << "the cut words are still there";
    EXPECT_EQ(typingChainDiffers(typingChain(runs[2].out), before), "") << "pasted back";
    EXPECT_NE(runs[2].out.find("pasted 14\n"), std::string::npos) << runs[2].out;
    EXPECT_EQ(typingChainDiffers(typingChain(runs[3].out), before), "") << "pasted elsewhere and undone";
}

// Characters no font of the document or the machine shows go in as their
// codes and are named after the line that put them in, each once; lines
// whose characters all have a font print no such line. (U+F100 is a
// private-use character no installed face maps; U+03BB comes from one.)
TEST_F(TypingToolTest, CharactersNoFaceShowsAreReported)
{
    const char* scripts[] = {
        "page 0;editable;type 2:0 a\\uF100b\\uF100",
        "page 0;editable;type 2:0 \\u03BB;select-text 2:0 1;replace-text \\uF100\\uF101",
        "page 0;editable;select-text 2:0 3;text-copy;text-paste 2:5",
    };
    std::vector<std::vector<std::string>> commands;
    for (const char* script : scripts)
        commands.push_back(editCommand(fixture("typing-one.pdf"), "missing" + std::to_string(commands.size()),
            script, dir.file("missing" + std::to_string(commands.size()) + ".pdf")));
    std::vector<quarntest::ToolBatchRun> runs = batch(commands);
    ASSERT_EQ(runs.size(), commands.size());
    for (const quarntest::ToolBatchRun& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;
    EXPECT_NE(runs[0].out.find("typed 4\nmissing 1 U+F100\n"), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[1].out.find("typed 1\n"), std::string::npos) << runs[1].out;
    EXPECT_NE(runs[1].out.find("missing 2 U+F100 U+F101\n"), std::string::npos) << runs[1].out;
    EXPECT_EQ(runs[1].out.find("missing 1"), std::string::npos) << "the typed lambda has a font: " << runs[1].out;
    EXPECT_EQ(runs[2].out.find("missing"), std::string::npos) << runs[2].out;
}

// The road's lines refuse what they cannot do, naming it.
TEST_F(TypingToolTest, BadTypingLinesAreReported)
{
    struct Bad {
        const char* line;
        const char* message;
    };
    const Bad bad[] = {
        {"type 2:0", "type takes"},
        {"type 9:0 x", "no galley 9"},
        {"erase 2:0 0", "positive count"},
        {"erase 2:99999 1", "no character"},
        {"reflow-in-place 2:0 2:1 X", "one of L, C, R, F"},
        {"text-paste 2:0", "no text copy"},
        {"copy-text", "no text copy"},
        {"text-copy", "no text selection"},
        {"link 2 9", "no galley 9"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const Bad& b : bad)
        commands.push_back(editCommand(fixture("typing-one.pdf"), "bad" + std::to_string(commands.size()),
            std::string("page 0;editable;") + b.line, ""));
    std::vector<quarntest::ToolBatchRun> runs = batch(commands);
    ASSERT_EQ(runs.size(), commands.size());
    for (size_t i = 0; i < std::size(bad); i++) {
        EXPECT_NE(runs[i].rc, 0) << bad[i].line;
        EXPECT_NE(runs[i].errors.find(bad[i].message), std::string::npos)
            << bad[i].line << ": " << runs[i].errors;
    }
}

} // namespace

// A character typed and erased again leaves every word of the page where
// it was (pdftotext -bbox, within 0.01): words parted by kerning alone, a
// form's text that inherits the page's character spacing, a page shown
// turned.
TEST_F(TypingToolTest, TypedAndErasedCharacterLeavesEveryWordInPlace)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "keeps", dir.path()}, &made), 0);
    std::vector<std::string> files = splitText(made, '\n');
    files.erase(std::remove(files.begin(), files.end(), std::string()), files.end());
    files.erase(std::remove(files.begin(), files.end(), std::string("keeps-raised-marks.pdf")), files.end());
    ASSERT_EQ(files.size(), 4u) << made;
    std::vector<std::vector<std::string>> commands;
    for (const std::string& f : files)
        commands.push_back(editCommand(dir.file(f), f + "-edit", "page 0;editable;type 1:0 x;erase 1:0 1;touch",
            dir.file("out-" + f)));
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), files.size()) << batchErrors;
    // "<word> <xMin> <yMin>" per word.
    auto words = [](const std::string& pdf) {
        std::string xml;
        run({"/usr/bin/pdftotext", "-bbox", pdf, "-"}, &xml);
        std::vector<std::string> out;
        for (const std::string& line : splitText(xml, '\n')) {
            double x = 0, y = 0;
            size_t close = line.find('>'), end = line.find("</word>");
            if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\"", &x, &y) == 2 && close < end)
                out.push_back(line.substr(close + 1, end - close - 1) + " " + std::to_string(std::lround(x * 50))
                    + " " + std::to_string(std::lround(y * 50)));
        }
        return out;
    };
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(runs[i].rc, 0) << runs[i].errors;
        std::vector<std::string> before = words(dir.file(files[i]));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(words(dir.file("out-" + files[i])), before);
    }
}

// Centred lines of a title block, each ending in a footnote mark raised by a
// move of its origin: a character typed and erased keeps every line's words
// on it (the centred lines stay paragraphs of their own) and each mark as
// high above its word as before (it was raised a second time when the
// paragraph's end was laid out).
TEST_F(TypingToolTest, CentredLinesKeepTheirWordsAndRaisedMarks)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string made;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "keeps", dir.path()}, &made), 0);
    std::string input = dir.file("keeps-raised-marks.pdf"), output = dir.file("out-raised-marks.pdf");
    std::vector<quarntest::ToolBatchRun> runs
        = batch({editCommand(input, "raised-edit", "page 0;editable;type 1:0 x;erase 1:0 1", output)});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    struct Word {
        std::string text;
        double x, y;
    };
    auto words = [](const std::string& pdf) {
        std::string xml;
        run({"/usr/bin/pdftotext", "-bbox", pdf, "-"}, &xml);
        std::vector<Word> out;
        for (const std::string& line : splitText(xml, '\n')) {
            double x = 0, y = 0;
            size_t close = line.find('>'), end = line.find("</word>");
            if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\"", &x, &y) == 2 && close < end)
                out.push_back({line.substr(close + 1, end - close - 1), x, y});
        }
        return out;
    };
    std::vector<Word> before = words(input), after = words(output);
    ASSERT_EQ(before.size(), 19u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        SCOPED_TRACE(before[i].text);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_NEAR(after[i].x, before[i].x, 0.01);
        EXPECT_NEAR(after[i].y, before[i].y, 0.1);
        if (i && (before[i].text == "+" || before[i].text == "#" || before[i].text == "*"))
            EXPECT_NEAR(after[i].y - after[i - 1].y, before[i].y - before[i - 1].y, 0.01);
    }
}

// An attribute change that pushes text past the last box, undone: the undo
// asks for the chain's reflow, after which nothing is overset and the page
// reads as the unedited save.
TEST_F(TypingToolTest, UndoneOversettingChangeShowsAllTheTextAgain)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    const std::string one = fixture("typing-one.pdf");
    std::vector<std::vector<std::string>> commands {
        editCommand(one, "size-regen", "page 0;editable;touch", dir.file("size-regen.pdf")),
        editCommand(one, "size-undone", "page 0;editable;select-text 2:0 30;size 30;galleys;undo;galleys;touch",
            dir.file("size-undone.pdf"))};
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), 2u) << batchErrors;
    ASSERT_EQ(runs[1].rc, 0) << runs[1].errors;
    const std::string& out = runs[1].out;
    size_t undo = out.find("\nundo ");
    ASSERT_NE(undo, std::string::npos) << out;
    EXPECT_NE(out.substr(0, undo).find(" overset=1"), std::string::npos) << "the change did not overset: " << out;
    EXPECT_EQ(out.find(" overset=1\n", undo), std::string::npos) << out;
    std::string undone, regen;
    ASSERT_EQ(run({"/usr/bin/pdftotext", dir.file("size-undone.pdf"), "-"}, &undone), 0);
    ASSERT_EQ(run({"/usr/bin/pdftotext", dir.file("size-regen.pdf"), "-"}, &regen), 0);
    EXPECT_EQ(undone, regen);
}

// Text typed into a one-line box runs on to the page's edge and wraps; the
// box then grows down to the lines it wrapped into, as far as the page
// reaches, so nothing typed is hidden while the page has room. A box near the
// page's foot stops at the page and keeps the rest below it, overset. Undo
// gives both boxes back.
TEST_F(TypingToolTest, OneLineBoxGrowsToTheTextTypedIntoItWithinThePage)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    const std::string content = "BT /F1 14 Tf 72 700 Td (Quarterly heading) Tj ET\n"
                                "BT /F1 14 Tf 72 30 Td (Footer line) Tj ET\n";
    const std::string page = dir.file("one-line-boxes.pdf");
    ASSERT_TRUE(typingLetterPage(page, content));
    const std::string typed
        = "Several freshly typed words arrive here and keep arriving until the line meets the page edge ";
    const std::string edit = "page 0;editable;galleys;type 1:0 " + typed + ";type 2:0 " + typed + typed + ";galleys";
    std::vector<quarntest::ToolBatchRun> runs = batch({editCommand(page, "grow", edit, dir.file("grown.pdf")),
        editCommand(page, "grow-undone", edit + ";undo;undo;galleys", "")});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    ASSERT_EQ(runs[1].rc, 0) << runs[1].errors;
    struct Box {
        double l, b, r, t;
        int lines, overset;
    };
    // The boxes of each galleys listing, in order.
    auto listings = [](const std::string& out) {
        std::vector<std::vector<Box>> all;
        for (const std::string& line : splitText(out, '\n')) {
            if (line.rfind("galleys ", 0) == 0 || line.rfind("typed ", 0) == 0 || line.rfind("undo ", 0) == 0) {
                if (all.empty() || !all.back().empty())
                    all.emplace_back();
                continue;
            }
            Box box {};
            int id = 0;
            if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf lines=%d", &id, &box.l, &box.b, &box.r,
                    &box.t, &box.lines)
                != 6)
                continue;
            size_t at = line.find("overset=");
            box.overset = at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
            if (all.empty())
                all.emplace_back();
            all.back().push_back(box);
        }
        all.erase(std::remove_if(all.begin(), all.end(), [](const std::vector<Box>& v) { return v.empty(); }),
            all.end());
        return all;
    };
    std::vector<std::vector<Box>> edited = listings(runs[0].out), undone = listings(runs[1].out);
    ASSERT_EQ(edited.size(), 2u) << runs[0].out;
    ASSERT_EQ(undone.size(), 3u) << runs[1].out;
    ASSERT_EQ(edited[0].size(), 2u) << runs[0].out;
    ASSERT_EQ(edited[1].size(), 2u) << runs[0].out;
    const Box &head = edited[1][0], &foot = edited[1][1];
    EXPECT_GE(head.lines, 2) << "the heading did not wrap: " << runs[0].out;
    EXPECT_EQ(head.overset, 0) << "the heading's box did not grow to its text: " << runs[0].out;
    EXPECT_LT(head.b, edited[0][0].b - 10) << runs[0].out;
    EXPECT_EQ(foot.overset, 1) << "the footer's lines cannot all fit the page: " << runs[0].out;
    EXPECT_GE(foot.b, 5 - 0.01) << "the footer's box grew off the page: " << runs[0].out;
    EXPECT_LT(foot.b, edited[0][1].b - 10) << "the footer's box did not grow to the page: " << runs[0].out;
    for (size_t i = 0; i < 2; i++) {
        const Box &before = edited[0][i], &after = undone[2][i];
        EXPECT_NEAR(after.b, before.b, 0.01) << "box " << i << " after undo: " << runs[1].out;
        EXPECT_NEAR(after.r, before.r, 0.01) << "box " << i << " after undo: " << runs[1].out;
        EXPECT_EQ(after.lines, 1) << "box " << i << " after undo: " << runs[1].out;
    }
    // Every word typed into the heading reads in the saved page.
    std::string text;
    ASSERT_EQ(run({"/usr/bin/pdftotext", dir.file("grown.pdf"), "-"}, &text), 0);
    std::istringstream saved(text);
    std::map<std::string, int> words;
    for (std::string w; saved >> w;)
        words[w]++;
    std::istringstream wanted(typed);
    for (std::string w; wanted >> w;)
        EXPECT_GE(words[w], 1) << "\"" << w << "\" is not on the saved page:\n" << text;
}

// A table row whose cells clip their own text: the cells' text becomes boxes
// of their own, each under its cell's clip, so that a page written anew after
// an edit elsewhere still shows every cell (a row read as one line went under
// the first cell's clip, and the other cells' text vanished).
TEST_F(TypingToolTest, TableCellsThatClipTheirTextStayVisibleAfterAnEdit)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    const std::string content = "BT /F1 14 Tf 72 740 Td (A heading to type into) Tj ET\n"
                                "q 56 600 246 40 re W n BT /F1 11 Tf 70 615 Td (Left cell) Tj ET Q\n"
                                "q 309 600 246 40 re W n BT /F1 11 Tf 320 615 Td (Right cell words) Tj ET Q\n"
                                "q 56 550 246 40 re W n BT /F1 11 Tf 70 565 Td (Second left) Tj ET Q\n"
                                "q 309 550 246 40 re W n BT /F1 11 Tf 320 565 Td (Second right words) Tj ET Q\n";
    const std::string page = dir.file("clipped-cells.pdf"), saved = dir.file("clipped-cells-edited.pdf");
    ASSERT_TRUE(typingLetterPage(page, content));
    std::vector<quarntest::ToolBatchRun> runs
        = batch({editCommand(page, "cells", "page 0;editable;galleys;type 1:0 x;erase 1:0 1", saved)});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    for (const std::string& line : splitText(runs[0].out, '\n')) {
        double l = 0, b = 0, r = 0, t = 0;
        int id = 0;
        if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf", &id, &l, &b, &r, &t) == 5)
            EXPECT_FALSE(l < 302 && r > 309) << "a box reaches over both cells: " << line;
    }
    // Dark pixels (72 dpi, gray) inside the right-hand cells, in the source
    // and in the edited page.
    auto rightCellInk = [&](const std::string& pdf, const std::string& stem) {
        std::map<int, std::string> drawn = quarntest::pdftoppmPages({"-gray", "-r", "72"}, pdf, 1, 1, dir.path(), stem);
        std::ifstream in(drawn.count(1) ? drawn[1] : std::string(), std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        std::vector<unsigned char> pixels(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)));
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        if (magic != "P5" || !in || w != 612 || h != 792)
            return -1;
        int dark = 0;
        for (int y = 792 - 640; y < 792 - 550; y++)
            for (int x = 309; x < 555; x++)
                dark += pixels[static_cast<size_t>(y) * 612 + static_cast<size_t>(x)] < 128 ? 1 : 0;
        return dark;
    };
    int before = rightCellInk(page, "cells-source"), after = rightCellInk(saved, "cells-edited");
    ASSERT_GT(before, 50) << "the source's right cells were not drawn";
    EXPECT_NEAR(after, before, before / 20) << "the right cells' text is not shown after the edit";
}
