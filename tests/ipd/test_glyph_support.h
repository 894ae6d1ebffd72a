// Helpers of the glyph tests: `quarntool glyph ... all --size 32` compared
// with its fontTools and FreeType oracle (glyphs.py), and the glyph fixture
// writer (glyph_fixtures.py).
#pragma once
#include "test_fontprogram_support.h"

#include <cmath>
#include <sstream>

namespace glyphtest {

using namespace fontprogramtest;

// The key=value fields of one tool line.
inline std::map<std::string, std::string> fieldsOf(const std::string& line)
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

// Bounds agree within 1.0 each; empty only with empty.
inline bool closeBounds(const std::string& a, const std::string& b)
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

// Runs the oracle and the tool on every font the oracle lists and records a
// failure for every glyph whose bounds or ink disagree. Returns the number of
// lines compared (-1 when the oracle cannot read the file).
inline int compareGlyphs(const std::string& path, const std::string& password, std::string* toolText = nullptr)
{
    std::vector<std::string> oracle {"/usr/bin/python3", quarntest::testScript("glyphs.py"), path};
    if (!password.empty())
        oracle.push_back(password);
    std::string theirs;
    if (run(oracle, &theirs, "/dev/null", false) != 0)
        return -1;
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::string font;
    for (const std::string& line : splitText(theirs, '\n')) {
        if (line.compare(0, 6, "font: ") == 0) {
            font = line.substr(6, line.find(' ', 6) - 6);
            expected[font];
            continue;
        }
        size_t sp = line.find(' ');
        if (!font.empty() && sp != std::string::npos)
            expected[font][line.substr(0, sp)] = line.substr(sp + 1);
    }
    int compared = 0;
    for (const auto& [number, glyphs] : expected) {
        std::vector<std::string> args {quarntoolPath(), "glyph", path, number, "all", "--size", "32"};
        if (!password.empty())
            args.insert(args.end(), {"--password", password});
        std::string ours;
        int rc = run(args, &ours, "/dev/null", false);
        if (rc != 0) {
            ADD_FAILURE() << path << " font " << number << ": exit " << rc;
            continue;
        }
        if (toolText)
            *toolText += ours;
        for (const std::string& line : splitText(ours, '\n')) {
            auto f = fieldsOf(line);
            auto g = glyphs.find(f["glyph"]);
            // Codes 222 and 223 without a glyph of their own draw f and i or
            // l (GlyphLigatures checks them), not glyph 0.
            std::string code = line.substr(0, line.find(' '));
            if ((code == "222" || code == "223") && f["glyph"] == "gid:0")
                g = glyphs.end();
            if (g != glyphs.end()) {
                compared++;
                if (!closeBounds(f["bounds"], g->second))
                    ADD_FAILURE() << path << " font " << number << " code " << line << ": fontTools " << g->second;
            }
            auto ink = glyphs.find("ft:" + f["ft"]);
            if (f["ft"] != "none" && ink != glyphs.end() && ink->second != f["ink"])
                ADD_FAILURE() << path << " font " << number << " code " << line << ": FreeType ink " << ink->second;
        }
    }
    return compared;
}

} // namespace glyphtest
