// Marked-up text through quarntool edit on a reportlab paragraph of Helvetica 11:
// xml-runs lists the text and runs of a fragment; replace-xml puts the
// fragment's words in place of one word, with a bold and an italic face, an
// underline drawn under its word and a red word at size 14 (large, from the
// size 11 around it); qpdf finds no fault, and one undo gives the input's
// text back.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// Stripped of its tags this is "plain bold slant under red", 26 characters with the four spaces.
// Counted from zero, bold stands at 6 to 9 and red at 23 to 25; the expected run lines and the
// replaced count rest on these positions, so changing a word changes them too.
const char* const kXmlToolFragment = "<Text>plain <strong>bold</strong> <em>slant</em> <u>under</u> "
                              "<span style=\"color:#ff0000;font-size:large\">red</span></Text>";

// One character of mutool's structured text: its font, size, colour.
struct XmlToolChar {
    std::string font;
    double size = 0;
    std::string colour;
    char c = 0;
};

// The search includes the space before the key and the =" after it, so key "c" does not match
// inside "color". Those three characters plus the key are skipped to reach the value. A missing
// attribute or an unclosed quote gives an empty string, and entities stay undecoded.
std::string xmlToolField(const std::string& line, const std::string& key)
{
    size_t at = line.find(" " + key + "=\"");
    if (at == std::string::npos)
        return "";
    at += key.size() + 3;
    size_t end = line.find('"', at);
    return end == std::string::npos ? "" : line.substr(at, end - at);
}

// A font line sets the name and size for the char lines that follow it, until the next font line.
// Each character starts as a copy of that state and adds its own letter and colour.
std::vector<XmlToolChar> xmlToolChars(const std::string& stext)
{
    std::vector<XmlToolChar> out;
    XmlToolChar font;
    for (const std::string& line : splitText(stext, '\n')) {
        if (line.find("<font ") != std::string::npos) {
            font.font = xmlToolField(line, "name");
            font.size = std::atof(xmlToolField(line, "size").c_str());
        } else if (line.find("<char ") != std::string::npos) {
            XmlToolChar c = font;
            std::string text = xmlToolField(line, "c");
            // An entity or a character of several bytes becomes '?', so each entry still stands
            // for exactly one character.
            c.c = text.size() == 1 ? text[0] : '?';
            c.colour = xmlToolField(line, "color");
            out.push_back(c);
        }
    }
    return out;
}

// The letters are joined into one string with one byte per entry, so a position found there is
// also an index into chars. The first match wins, even inside a longer word, so the word looked
// for must not occur earlier in the text. No match gives an empty list.
std::vector<XmlToolChar> xmlToolWord(const std::vector<XmlToolChar>& chars, const std::string& word)
{
    std::string all;
    for (const XmlToolChar& c : chars)
        all += c.c;
    size_t at = all.find(word);
    if (at == std::string::npos)
        return {};
    return std::vector<XmlToolChar>(chars.begin() + long(at), chars.begin() + long(at + word.size()));
}

// Reading word by word turns line breaks and repeated spaces into single spaces, so two files
// compare equal even if their lines break in different places.
std::string xmlToolText(const std::string& pdf)
{
    std::string out;
    run({"/usr/bin/pdftotext", pdf, "-"}, &out);
    std::istringstream in(out);
    std::string words;
    for (std::string w; in >> w;)
        words += (words.empty() ? "" : " ") + w;
    return words;
}

// The fixture makes a fresh input PDF for each test. edit() only writes a script and returns the
// arguments for it; nothing runs until the test passes the commands to the batch.
class XmlToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
        QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
        QUARN_NEED_PROGRAM("/usr/bin/qpdf");
        QUARN_NEED_PROGRAM("/usr/bin/mutool");
        input = dir.file("line.pdf");
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("xml_fixtures.py"), input}), 0)
            << "xml_fixtures.py failed";
    }
    // The lines are written as given: the XML holds ';'.
    std::vector<std::string> edit(const std::string& name, const std::vector<std::string>& lines,
        const std::string& out = "")
    {
        // The scripts of a batch are all written before any of them runs, so each command needs
        // its own name or it would overwrite another's script.
        std::string path = dir.file(name + ".txt");
        std::ofstream script(path);
        for (const std::string& line : lines)
            script << line << "\n";
        std::vector<std::string> command {"edit", input, path};
        // Without an output path the command has no --out, as for xml-runs, whose printed text is
        // all the test needs.
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }
    quarntest::TempDir dir;
    std::string input;
};

TEST_F(XmlToolTest, ReplaceXmlSetsFacesColourSizeAndUnderlineAndUndoes)
{
    // "target" ends the paragraph: chain index 92.
    const std::string replace = std::string("replace-xml ") + kXmlToolFragment;
    std::string noUnderline = replace;
    // 12 is the length of "<u>under</u>": 3 for the opening tag, 5 for the word and 4 for the
    // closing tag. The words stay the same, so the two files should differ by the underline alone.
    noUnderline.replace(noUnderline.find("<u>under</u>"), 12, "under");
    const std::string edited = dir.file("edited.pdf"), plain = dir.file("plain.pdf"), undone = dir.file("undone.pdf");
    // The order matters: runs[0] and runs[1] below are the results of the first two commands.
    std::vector<std::vector<std::string>> commands {
        edit("runs", {std::string("xml-runs ") + kXmlToolFragment}),
        edit("edited", {"page 0", "editable", "select-word 1:92", replace}, edited),
        edit("plain", {"page 0", "editable", "select-word 1:92", noUnderline}, plain),
        edit("undone", {"page 0", "editable", "select-word 1:92", replace, "undo"}, undone),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size());
    for (const auto& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;

    std::vector<std::string> lines = splitText(runs[0].out, '\n');
    // The text line comes first and the strong and span runs are read at 1 and 4, so five lines
    // must exist before they are indexed.
    ASSERT_GE(lines.size(), 5u) << runs[0].out;
    EXPECT_EQ(lines[0], "text \"plain bold slant under red\"");
    // Both ends of a run are inclusive: "plain " fills 0 to 5, so the four letters of bold are 6
    // to 9.
    EXPECT_EQ(lines[1],
        "run 6 9 unset=1FE bold=1 italic=0 underline=0 size=0 factor=-1 family=\"\" colour=- colid=-1 rise=0 "
        "scale=-1 align=0 list=0 id=0 element=strong");
    // The large size is kept as a factor, not as points. 11 times 1.29 is 14.19, while the letters
    // on the page are checked further down to be 14 within 0.01.
    EXPECT_EQ(lines[4],
        "run 23 25 unset=1EB bold=0 italic=0 underline=0 size=0 factor=1.29 family=\"\" colour=FF0000 colid=-1 "
        "rise=0 scale=-1 align=0 list=0 id=0 element=span");
    EXPECT_NE(runs[1].out.find("replaced 26"), std::string::npos) << runs[1].out;

    EXPECT_EQ(xmlToolText(edited),
        "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
        "sigma plain bold slant under red");
    std::string check;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", edited}, &check), 0) << check;
    EXPECT_EQ(xmlToolText(undone), xmlToolText(input)) << "one undo takes the whole paste back";

    std::string stext;
    ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-F", "stext", "-o", "-", edited}, &stext), 0);
    std::vector<XmlToolChar> chars = xmlToolChars(stext);
    std::vector<XmlToolChar> bold = xmlToolWord(chars, "bold"), slant = xmlToolWord(chars, "slant"),
                             red = xmlToolWord(chars, "red"), plainWord = xmlToolWord(chars, "plain");
    // An empty word would let the loops below pass without checking anything, and plainWord[0]
    // would read past the end.
    ASSERT_FALSE(bold.empty() || slant.empty() || red.empty() || plainWord.empty()) << stext;
    for (const XmlToolChar& c : bold)
        EXPECT_NE(c.font.find("Bold"), std::string::npos) << c.c << " in " << c.font;
    // Slanted faces are named either way; Helvetica's own is Helvetica-Oblique.
    for (const XmlToolChar& c : slant)
        EXPECT_TRUE(c.font.find("Italic") != std::string::npos || c.font.find("Oblique") != std::string::npos)
            << c.c << " in " << c.font;
    for (const XmlToolChar& c : red) {
        EXPECT_NEAR(c.size, 14, 0.01) << c.c;
        EXPECT_EQ(c.colour, "#ff0000") << c.c;
    }
    // The word outside the span keeps the size of the paragraph, so the change of size did not
    // spread.
    EXPECT_NEAR(plainWord[0].size, 11, 0.01);

    // The underline is drawn: the page renders unlike the same paste without it.
    std::map<int, std::string> a = quarntest::pdftoppmPages({"-r", "72", "-gray"}, edited, 1, 1, dir.path(), "u");
    std::map<int, std::string> b = quarntest::pdftoppmPages({"-r", "72", "-gray"}, plain, 1, 1, dir.path(), "n");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FALSE(quarntest::readFile(a.begin()->second) == quarntest::readFile(b.begin()->second))
        << "the underline is not drawn";
}

// An edit that lays the text out again, undone, gives the box its lines back
// as they stood (the count, the boxes, a turned box's angle) and nothing stays
// overset: a marked-up word on a one-line box, and a size that oversets a
// turned box.
TEST(XmlToolUndo, UndoneEditGivesTheBoxItsLinesBack)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    // The first row replaces a word with marked-up text, the second enlarges the text until it no
    // longer fits. The oversets flag makes the test prove that state was reached, since otherwise
    // its undo would show nothing.
    struct Case {
        const char* variant;
        const char* edit;
        bool oversets;
    } cases[] = {
        {"one", "select-word 1:6;replace-xml <Text>wide <strong>bold</strong> words</Text>", false},
        {"turned", "select-text 1:0 98;size 40", true},
    };
    quarntest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string input = dir.file(std::string(c.variant) + ".pdf");
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("xml_fixtures.py"), input, c.variant}), 0);
        std::string before, after, errors;
        // The baseline: the same file opened and listed with no edit, in the same order of galleys
        // and tlines that follows the undo in the second run.
        ASSERT_EQ(filtertest::runEditScript(dir, filtertest::scriptLines("page 0;editable;galleys;tlines 1"), input,
                      &before, &errors, {}),
            0)
            << errors;
        // galleys runs twice here, once on the edited box and once after the undo, so the output
        // holds both states with the undo line between them.
        ASSERT_EQ(filtertest::runEditScript(dir,
                      filtertest::scriptLines(std::string("page 0;editable;") + c.edit + ";galleys;undo;galleys;tlines 1"),
                      input, &after, &errors, {}),
            0)
            << errors;
        // Everything before this line describes the edited box, everything after it the restored
        // one.
        size_t undo = after.find("\nundo ");
        ASSERT_NE(undo, std::string::npos) << after;
        if (c.oversets) {
            EXPECT_NE(after.substr(0, undo).find(" overset=1"), std::string::npos) << "the edit did not overset: " << after;
        }
        // The match begins with a newline, so the search starts one further on; from undo itself
        // it would find that same newline and leave the undo line in the compared text.
        size_t undone = after.find('\n', undo + 1);
        ASSERT_NE(undone, std::string::npos) << after;
        // editable's count line leads both outputs.
        EXPECT_EQ(after.substr(undone + 1), before.substr(before.find('\n') + 1)) << after;
    }
}

} // namespace
