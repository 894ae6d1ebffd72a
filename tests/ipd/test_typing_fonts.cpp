// Characters typed into subset fonts of every kind through quarntool edit:
// a TrueType subset at codes 1 to 4 with a ToUnicode and one under
// WinAnsiEncoding, a Type1C subset, a Type 1 subset, a Type 3 font of three
// glyphs and a CIDFontType2 subset under Identity-H, each holding only the
// glyphs of its one line (typing_font_fixtures.py). Each typed character
// either draws with its own glyph in the saved file or is reported missing,
// and only when no installed face shows it; never an empty glyph, never
// another glyph. typing_font_check.py judges the saved pages with mutool,
// pdftoppm, pdftotext, qpdf, fontTools and fontconfig, none of them ours; its
// own verdicts are tried on pages made wrong on purpose.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// What typing_font_check.py needs, and the fonts the fixtures are cut from
// (t1utils for the Type 1 subset only); "" when all are there.
std::string typingFontsOracleMissing(bool type1)
{
    std::vector<const char*> programs {
        "/usr/bin/mutool", "/usr/bin/pdftoppm", "/usr/bin/pdftotext", "/usr/bin/qpdf", "/usr/bin/fc-list"};
    if (type1)
        programs.insert(programs.end(), {"/usr/bin/t1asm", "/usr/bin/t1disasm"});
    for (const char* program : programs)
        if (!quarntest::haveProgram(program))
            return program;
    if (!quarntest::havePythonModule("pikepdf"))
        return "python3-pikepdf";
    if (!quarntest::havePythonModule("fontTools"))
        return "python3-fonttools";
    for (const char* font : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
             "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
             "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
             "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"})
        if (access(font, R_OK) != 0)
            return font;
    return "";
}

// Makes the named fixtures in the folder: {name: the text of its line}.
std::map<std::string, std::string> makeTypingFontFixtures(
    const std::string& folder, const std::vector<std::string>& names, std::string* out)
{
    std::vector<std::string> argv {
        "/usr/bin/python3", quarntest::testScript("typing_font_fixtures.py"), folder};
    argv.insert(argv.end(), names.begin(), names.end());
    std::map<std::string, std::string> lines;
    if (run(argv, out, "/dev/null", true) != 0)
        return lines;
    for (const std::string& line : splitText(*out, '\n')) {
        size_t space = line.find(' ');
        if (space != std::string::npos)
            lines[line.substr(0, space)] = line.substr(space + 1);
    }
    return lines;
}

// One job of typing_font_check.py.
struct TypingFontJob {
    std::string label, pdf, line, typed, missing;
};

// The checker's lines for the jobs; fails the test when it does not run.
std::vector<std::string> checkTypedPages(
    const quarntest::TempDir& dir, const std::vector<TypingFontJob>& jobs)
{
    std::string path = dir.file("jobs.txt"), out;
    {
        std::ofstream file(path);
        for (const TypingFontJob& j : jobs)
            file << j.label << "\t" << j.pdf << "\t" << j.line << "\t" << j.typed << "\t" << j.missing
                 << "\t24\n";
    }
    int rc = run(
        {"/usr/bin/python3", quarntest::testScript("typing_font_check.py"), path}, &out, "/dev/null", true);
    EXPECT_EQ(rc, 0) << out;
    std::vector<std::string> rows;
    for (const std::string& row : splitText(out, '\n'))
        if (!row.empty())
            rows.push_back(row);
    return rows;
}

// The rows of the checker about one job ("ok <label> ..." or "fail <label> ...").
std::vector<std::string> rowsOfJob(const std::vector<std::string>& rows, const std::string& label)
{
    std::vector<std::string> mine;
    for (const std::string& row : rows)
        if (row.rfind("ok " + label + " ", 0) == 0 || row.rfind("fail " + label + " ", 0) == 0)
            mine.push_back(row);
    return mine;
}

// What is typed before each fixture's line, as a person would type it.
struct TypedText {
    const char* what;
    const char* text;
};
const TypedText kTypedTexts[] = {
    {"held-letters", "leH"}, // glyphs the subset has
    {"lacking-letters", "Zq"}, // letters it lacks
    {"digits", "42"}, // none of the subsets has a digit
    {"space", "l e"}, // between held letters: the subsets have no space glyph
    {"accented", "é"}, // a letter with its own code in WinAnsiEncoding
    {"greek", "λ"}, // beyond the standard encodings of simple fonts
    {"cjk", "中"}, // missing only where no installed face shows it
    {"mixed", "eZλ中l"}, // into other fonts and back to the subset
};

// Skips (or fails) without the tool, the oracles or the source fonts.
class TypingFontsTest : public ::testing::Test
{
protected:
    void needOracles(bool type1)
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        std::string missing = typingFontsOracleMissing(type1);
        QUARN_NEED_ORACLE(missing.empty(), missing);
    }
    quarntest::TempDir dir;
};

class TypedCharacterTest : public TypingFontsTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override { needOracles(std::string(GetParam()) == "type1"); }
};

TEST_P(TypedCharacterTest, DrawsEachCharacterWithItsGlyphOrReportsItMissing)
{
    const std::string kind = GetParam();
    std::string made;
    std::map<std::string, std::string> lines = makeTypingFontFixtures(dir.path(), {kind}, &made);
    ASSERT_EQ(lines.count(kind), 1u) << made;
    const std::string input = dir.file(kind + ".pdf");

    // One batch: the page made editable and each text typed at the start of
    // its one galley, saved.
    std::vector<std::vector<std::string>> commands;
    for (const TypedText& t : kTypedTexts) {
        std::string script = dir.file(std::string(t.what) + ".txt");
        std::ofstream(script) << "page 0\neditable\ngalleys\ntype 1:0 " << t.text << "\n";
        commands.push_back({"edit", input, script, "--out", dir.file(std::string(t.what) + ".pdf")});
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;

    std::vector<TypingFontJob> jobs;
    for (size_t i = 0; i < std::size(kTypedTexts); i++) {
        const TypedText& t = kTypedTexts[i];
        const std::string label = kind + "/" + t.what;
        const quarntest::ToolBatchRun& r = runs[i];
        EXPECT_EQ(r.rc, 0) << label << ": " << r.errors;
        if (r.rc != 0)
            continue;
        EXPECT_NE(r.out.find("\ngalley 1 "), std::string::npos)
            << label << ": the line is not galley 1: " << r.out;
        // Every character went in, drawn or raw.
        size_t characters = 0;
        for (const char* p = t.text; *p; p++)
            characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        EXPECT_NE(r.out.find("typed " + std::to_string(characters) + "\n"), std::string::npos)
            << label << ": " << r.out;
        std::string missing;
        for (const std::string& row : splitText(r.out, '\n'))
            if (row.rfind("missing ", 0) == 0)
                missing = row.substr(row.find(' ', 8) + 1);
        jobs.push_back({label, dir.file(std::string(t.what) + ".pdf"), lines[kind], t.text, missing});
    }
    if (jobs.empty())
        return;
    std::vector<std::string> rows = checkTypedPages(dir, jobs);
    for (const TypingFontJob& j : jobs) {
        std::vector<std::string> mine = rowsOfJob(rows, j.label);
        // qpdf, each character that is not a space, the text.
        EXPECT_GE(mine.size(), 2u) << j.label << ": the checker said nothing";
        for (const std::string& row : mine)
            if (row.rfind("ok ", 0) != 0)
                ADD_FAILURE() << row << (j.missing.empty() ? "" : " (reported missing: " + j.missing + ")");
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, TypedCharacterTest,
    ::testing::Values("truetype-codes", "truetype-winansi", "cff", "type1", "type3", "cid"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// The checker itself: the unedited fixtures, read as the line's first two
// letters typed before the rest, pass whole; pages that draw a typed
// character wrongly fail at that character.
class TypingFontCheckTest : public TypingFontsTest
{
protected:
    void SetUp() override { needOracles(true); }
};

TEST_F(TypingFontCheckTest, PassesTheFixturesAndFailsWrongDrawings)
{
    const std::vector<std::string> fixtures {
        "truetype-codes", "truetype-winansi", "cff", "type1", "type3", "cid"};
    struct Fault {
        const char* name;
        const char* line;
        const char* typed;
        const char* missing;
        const char* failing; // the start of the row that must fail, after the label
    };
    const Fault faults[] = {
        {"fault-notdef", "Hello", "Z", "", "U+005A 'Z': drawn with .notdef"},
        {"fault-wrong", "Hello", "q", "", "U+0071 'q': drawn with glyph /o"},
        {"fault-empty", "Hell", "o", "", "U+006F 'o': no ink"},
        {"fault-nospace", "Hello", "l e", "", "space after U+006C 'l': a gap of 0.00"},
        {"fault-speck", "Hello", "H", "", "U+0048 'H': "},
        // e is reported missing, though DejaVu Sans shows it.
        {"truetype-winansi", "llo", "He", "U+0065", "U+0065 'e': reported missing, yet the installed"},
    };
    std::vector<std::string> names = fixtures;
    for (const Fault& f : faults)
        names.push_back(f.name);
    std::string made;
    std::map<std::string, std::string> lines = makeTypingFontFixtures(dir.path(), names, &made);
    ASSERT_EQ(lines.size(), names.size() - 1) << made; // truetype-winansi twice

    std::vector<TypingFontJob> jobs;
    for (const std::string& f : fixtures) {
        const std::string& line = lines[f];
        jobs.push_back({"good-" + f, dir.file(f + ".pdf"), line.substr(2), line.substr(0, 2), ""});
    }
    for (const Fault& f : faults)
        jobs.push_back({std::string("bad-") + f.name, dir.file(std::string(f.name) + ".pdf"), f.line, f.typed,
            f.missing});
    std::vector<std::string> rows = checkTypedPages(dir, jobs);
    for (const std::string& f : fixtures) {
        std::vector<std::string> mine = rowsOfJob(rows, "good-" + f);
        EXPECT_EQ(mine.size(), 4u) << f << ": qpdf, two letters and the text";
        for (const std::string& row : mine)
            if (row.rfind("ok ", 0) != 0)
                ADD_FAILURE() << row;
    }
    for (const Fault& f : faults) {
        std::vector<std::string> mine = rowsOfJob(rows, std::string("bad-") + f.name);
        std::string wanted = std::string("fail bad-") + f.name + " " + f.failing;
        bool found = false;
        for (const std::string& row : mine)
            found = found || row.rfind(wanted, 0) == 0;
        std::string all;
        for (const std::string& row : mine)
            all += row + "\n";
        EXPECT_TRUE(found) << "no row starting \"" << wanted << "\" in\n" << all;
        // The page's other checks hold: the fault is the one character's.
        for (const std::string& row : mine)
            if (row.rfind(wanted, 0) != 0 && row.rfind("ok ", 0) != 0)
                ADD_FAILURE() << row;
    }
}

} // namespace
