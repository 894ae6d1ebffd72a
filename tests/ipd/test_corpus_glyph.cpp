// quarntool glyph against fontTools and FreeType, one test per corpus file
// (with the manifest's user password): for every font whose embedded Type 1,
// CFF or TrueType program fontTools reads, each glyph line's bounds agree
// within 1.0 with fontTools' bounds of the glyph the line names (empty only
// where fontTools draws nothing), and its ink equals FreeType's coverage sum
// for the same index at 32 px. The tool of the sanitizer tree makes this the
// sanitizer run of glyph over the corpus.
#include "test_fontprogram_support.h"

#include <cmath>
#include <sstream>

using namespace fontprogramtest;

namespace {

std::string glyphOracle()
{
    std::string fixtures = QUARN_TEST_FIXTURES;
    return fixtures.substr(0, fixtures.rfind('/')) + "/glyphs.py";
}

std::map<std::string, std::string> fieldsOf(const std::string& line)
{
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

bool closeBounds(const std::string& a, const std::string& b)
{
    if (a == "empty" || b == "empty")
        return a == b;
    std::vector<std::string> x = splitText(a, ','), y = splitText(b, ',');
    if (x.size() != 4 || y.size() != 4)
        return false;
    for (int i = 0; i < 4; i++)
        if (std::fabs(std::atof(x[i].c_str()) - std::atof(y[i].c_str())) > 1.0)
            return false;
    return true;
}

class CorpusGlyphs : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusGlyphs, MatchFontToolsAndFreeType)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::vector<std::string> oracle {"/usr/bin/python3", glyphOracle(), file.path};
    if (!file.user.empty())
        oracle.push_back(file.user);
    std::string theirs;
    if (run(oracle, &theirs, "/dev/null", false) != 0)
        GTEST_SKIP() << "pikepdf cannot read the file";
    // font -> glyph key -> bounds, and ft index -> ink.
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::string font;
    for (const std::string& line : splitText(theirs, '\n')) {
        if (line.compare(0, 6, "font: ") == 0) {
            font = line.substr(6, line.find(' ', 6) - 6);
            continue;
        }
        size_t sp = line.find(' ');
        if (!font.empty() && sp != std::string::npos)
            expected[font][line.substr(0, sp)] = line.substr(sp + 1);
    }
    for (const auto& [number, glyphs] : expected) {
        std::vector<std::string> args {quarntoolPath(), "glyph", file.path, number, "all", "--size", "32"};
        if (!file.user.empty())
            args.insert(args.end(), {"--password", file.user});
        std::string ours;
        int rc = run(args, &ours, "/dev/null", false);
        ASSERT_EQ(rc, 0) << "font " << number << ": " << ours;
        for (const std::string& line : splitText(ours, '\n')) {
            auto f = fieldsOf(line);
            auto g = glyphs.find(f["glyph"]);
            if (g != glyphs.end() && !closeBounds(f["bounds"], g->second))
                ADD_FAILURE() << "font " << number << " code " << line << ": fontTools " << g->second;
            auto ink = glyphs.find("ft:" + f["ft"]);
            if (f["ft"] != "none" && ink != glyphs.end() && ink->second != f["ink"])
                ADD_FAILURE() << "font " << number << " code " << line << ": FreeType ink " << ink->second;
        }
    }
}

QUARN_CORPUS_FILES(CorpusGlyphs, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
