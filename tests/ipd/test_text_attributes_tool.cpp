// Character attributes through quarntool edit on a reportlab page (a
// Helvetica paragraph, a word underlined by a drawn line, a word in red):
// bold, a larger size and superscript on three words of its last line. The
// saved page lists a bold face, mutool reads those words in the bold font, at
// size 14 and on a raised baseline, qpdf finds no fault and the words are
// the input's; reopened, `attrs` reports the three attributes; one undo per
// group gives the page saved unedited back, text and render. The red word's
// colour is read and its fill removed, its spacing, scale and stroke set.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// One character of mutool's structured text.
struct TextAttrToolChar {
    std::string font;
    double size = 0;
    double x = 0;
    double y = 0;
    char c = 0;
};

std::string textAttrToolField(const std::string& line, const std::string& key)
{
    size_t at = line.find(" " + key + "=\"");
    if (at == std::string::npos)
        return "";
    at += key.size() + 3;
    size_t end = line.find('"', at);
    return end == std::string::npos ? "" : line.substr(at, end - at);
}

std::vector<TextAttrToolChar> textAttrToolChars(const std::string& stext)
{
    std::vector<TextAttrToolChar> out;
    std::string font;
    double size = 0;
    for (const std::string& line : splitText(stext, '\n')) {
        if (line.find("<font ") != std::string::npos) {
            font = textAttrToolField(line, "name");
            size = std::atof(textAttrToolField(line, "size").c_str());
        } else if (line.find("<char ") != std::string::npos) {
            std::string c = textAttrToolField(line, "c");
            out.push_back({font, size, std::atof(textAttrToolField(line, "x").c_str()),
                std::atof(textAttrToolField(line, "y").c_str()), c.size() == 1 ? c[0] : '?'});
        }
    }
    return out;
}

// The characters of the first occurrence of word (empty when absent).
std::vector<TextAttrToolChar> textAttrToolWord(const std::vector<TextAttrToolChar>& chars, const std::string& word)
{
    std::string all;
    for (const TextAttrToolChar& c : chars)
        all += c.c;
    size_t at = all.find(word);
    if (at == std::string::npos)
        return {};
    return std::vector<TextAttrToolChar>(chars.begin() + long(at), chars.begin() + long(at + word.size()));
}

// The chain position of a word from `tlines 1` rows (markers and escapes one
// character each), or "" when absent.
std::string textAttrToolPosition(const std::string& tlines, const std::string& word)
{
    for (const std::string& row : splitText(tlines, '\n')) {
        std::vector<std::string> cols = splitText(row, '\t');
        if (cols.size() < 4)
            continue;
        std::string text;
        for (size_t i = 0; i < cols[3].size(); i++) {
            text += cols[3][i] == '\\' && i + 1 < cols[3].size() ? '#' : cols[3][i];
            if (cols[3][i] == '\\')
                i++;
        }
        size_t at = (" " + text + " ").find(" " + word + " ");
        if (at != std::string::npos)
            return "1:" + std::to_string(std::atoi(cols[1].c_str()) + int(at));
    }
    return "";
}

std::vector<std::string> textAttrToolWords(const std::string& pdf)
{
    std::string out;
    run({"/usr/bin/pdftotext", pdf, "-"}, &out);
    std::vector<std::string> words;
    std::istringstream in(out);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

class TextAttributesToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
        QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
        QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
        QUARN_NEED_PROGRAM("/usr/bin/qpdf");
        QUARN_NEED_PROGRAM("/usr/bin/mutool");
        input = dir.file("attrs.pdf");
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("attr_fixtures.py"), input}), 0)
            << "attr_fixtures.py failed";
    }
    std::vector<std::string> edit(const std::string& in, const std::string& name, const std::string& script,
        const std::string& out = "")
    {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", in, path};
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }
    quarntest::TempDir dir;
    std::string input;
};

TEST_F(TextAttributesToolTest, BoldSizeAndSuperscriptAreSavedReadBackAndUndone)
{
    // "with crimson letters at end" starts the last line at 60; the first
    // reflow ends each line above it with a space (62 from then on).
    const std::string changes
        = "select-word 1:60;style bold;select-word 1:75;size 14;select-word 1:83;position super";
    const std::string edited = dir.file("edited.pdf"), undone = dir.file("undone.pdf"), plain = dir.file("plain.pdf");
    std::vector<std::vector<std::string>> commands {
        edit(input, "edited", "page 0;editable;" + changes, edited),
        edit(input, "undone", "page 0;editable;" + changes + ";undo;undo;undo", undone),
        edit(input, "plain", "page 0;editable;touch", plain),
        // The red word: its colour, then no fill, spacing and scale.
        edit(input, "colours",
            "page 0;editable;select-word 1:65;attrs;text-fill none;char-space 100;hscale 80;"
            "text-stroke rgb:0,0,1;attrs"),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size());
    for (const auto& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;

    std::vector<std::string> colours;
    for (const std::string& line : splitText(runs[3].out, '\n'))
        if (line.rfind("attrs ", 0) == 0)
            colours.push_back(line);
    ASSERT_EQ(colours.size(), 2u) << runs[3].out;
    EXPECT_NE(colours[0].find(" fill=rgb:1,0,0 stroke=none"), std::string::npos) << colours[0];
    EXPECT_NE(colours[1].find(" char-space=100 word-space=0 hscale=80 fill=none stroke=rgb:0,0,1"), std::string::npos)
        << colours[1];

    std::string fonts;
    ASSERT_EQ(run({"/usr/bin/pdffonts", edited}, &fonts), 0);
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    std::string check;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", edited}, &check), 0) << check;
    EXPECT_EQ(textAttrToolWords(edited), textAttrToolWords(input));

    std::string stext;
    ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-F", "stext", "-o", "-", edited}, &stext), 0);
    std::vector<TextAttrToolChar> chars = textAttrToolChars(stext);
    std::vector<TextAttrToolChar> bold = textAttrToolWord(chars, "with"), big = textAttrToolWord(chars, "letters"),
                                  raised = textAttrToolWord(chars, "at"), after = textAttrToolWord(chars, "end");
    ASSERT_FALSE(bold.empty() || big.empty() || raised.empty() || after.empty()) << stext;
    for (const TextAttrToolChar& c : bold)
        EXPECT_NE(c.font.find("Bold"), std::string::npos) << c.c << " in " << c.font;
    for (const TextAttrToolChar& c : big)
        EXPECT_NEAR(c.size, 14, 0.01) << c.c;
    for (const TextAttrToolChar& c : raised)
        EXPECT_GT(after[0].y - c.y, 0.5) << c.c << " is not raised"; // mutool's y grows downwards

    // Reopened and made editable, the words report what was set.
    std::vector<quarntest::ToolBatchRun> lines;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, {edit(edited, "lines", "page 0;editable;tlines 1")}, &lines,
                  &batchErrors),
        0)
        << batchErrors;
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].rc, 0) << lines[0].errors;
    std::string script = "page 0;editable";
    for (const char* word : {"with", "letters", "at"}) {
        std::string at = textAttrToolPosition(lines[0].out, word);
        ASSERT_FALSE(at.empty()) << word << " not in " << lines[0].out;
        script += ";select-word " + at + ";attrs";
    }
    std::vector<quarntest::ToolBatchRun> attrs;
    ASSERT_EQ(
        quarntest::toolBatch({quarntoolPath()}, {edit(edited, "attrs", script)}, &attrs, &batchErrors), 0)
        << batchErrors;
    ASSERT_EQ(attrs.size(), 1u);
    ASSERT_EQ(attrs[0].rc, 0) << attrs[0].errors;
    std::vector<std::string> reported;
    for (const std::string& line : splitText(attrs[0].out, '\n'))
        if (line.rfind("attrs ", 0) == 0)
            reported.push_back(line);
    ASSERT_EQ(reported.size(), 3u) << attrs[0].out;
    EXPECT_NE(reported[0].find(" bold=1 "), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find(" size=14 "), std::string::npos) << reported[1];
    EXPECT_NE(reported[2].find(" position=1 "), std::string::npos) << reported[2];

    // Undone group by group, the page is the unedited save.
    std::string undoneText, plainText;
    run({"/usr/bin/pdftotext", undone, "-"}, &undoneText);
    run({"/usr/bin/pdftotext", plain, "-"}, &plainText);
    EXPECT_EQ(undoneText, plainText);
    std::map<int, std::string> a = quarntest::pdftoppmPages({"-r", "72", "-gray"}, undone, 1, 1, dir.path(), "undone");
    std::map<int, std::string> b = quarntest::pdftoppmPages({"-r", "72", "-gray"}, plain, 1, 1, dir.path(), "plain");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(quarntest::readFile(a.begin()->second) == quarntest::readFile(b.begin()->second))
        << "the undone page renders unlike the unedited one";
}

// Letter and word spacing set on "Hello big world" at 12 and 14 points move
// the letters by the size times the value / 1000 (mutool's origins against
// those of the same line saved unspaced): char-space 100 puts a tenth of
// the size after every letter, word-space 200 a fifth after every space.
// Both on the reportlab line (Tf at the size) and on the line as this
// program saved it (Tf 1, the size in the matrix), where the spacing was
// once scaled by the size a second time.
TEST_F(TextAttributesToolTest, SpacingMovesLettersByThousandthsOfTheSize)
{
    struct Case {
        const char* op;
        double perLetter; // thousandths of the size after each character
        double perSpace; // and after each space
        const char* reported;
    };
    const Case cases[] = {
        {"char-space 100", 100, 0, " char-space=100 word-space=0 "},
        {"word-space 200", 0, 200, " char-space=0 word-space=200 "},
    };
    for (int size : {12, 14}) {
        const std::string tag = std::to_string(size);
        const std::string line = dir.file("line" + tag + ".pdf"), saved = dir.file("saved" + tag + ".pdf");
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("attr_fixtures.py"), "--line", tag, line}), 0);
        std::vector<quarntest::ToolBatchRun> runs;
        std::string batchErrors;
        ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, {edit(line, "save" + tag, "page 0;editable;touch", saved)},
                      &runs, &batchErrors),
            0)
            << batchErrors;
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
        std::string plainText;
        ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-F", "stext", "-o", "-", saved}, &plainText), 0);
        std::vector<TextAttrToolChar> plain = textAttrToolChars(plainText);
        ASSERT_EQ(plain.size(), 15u) << plainText;

        std::vector<std::vector<std::string>> commands;
        std::vector<std::string> outputs, names;
        for (const std::string& input : {line, saved})
            for (const Case& c : cases) {
                std::string name = tag + "-" + std::to_string(outputs.size());
                outputs.push_back(dir.file(name + ".pdf"));
                names.push_back((input == line ? "reportlab " : "saved ") + tag + " pt, " + c.op);
                commands.push_back(
                    edit(input, name, std::string("page 0;editable;select-text 1:0 15;") + c.op + ";attrs",
                        outputs.back()));
            }
        ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
        ASSERT_EQ(runs.size(), commands.size());
        for (size_t k = 0; k < runs.size(); k++) {
            const Case& c = cases[k % 2];
            ASSERT_EQ(runs[k].rc, 0) << names[k] << ": " << runs[k].errors;
            EXPECT_NE(runs[k].out.find(c.reported), std::string::npos) << names[k] << ": " << runs[k].out;
            std::string stext;
            ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-F", "stext", "-o", "-", outputs[k]}, &stext), 0);
            std::vector<TextAttrToolChar> spaced = textAttrToolChars(stext);
            ASSERT_EQ(spaced.size(), plain.size()) << names[k] << ":\n" << stext;
            double shift = 0;
            for (size_t i = 0; i < spaced.size(); i++) {
                EXPECT_NEAR(spaced[i].x - plain[i].x, shift, 0.02)
                    << names[k] << ": character " << i << " '" << spaced[i].c << "'";
                EXPECT_NEAR(spaced[i].y, plain[i].y, 0.01) << names[k];
                shift += size * (c.perLetter + (plain[i].c == ' ' ? c.perSpace : 0)) / 1000.0;
            }
        }
    }
}

} // namespace
