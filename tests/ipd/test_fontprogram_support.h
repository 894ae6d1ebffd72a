// Helpers of the font-program tests: the blocks of `quarntool font-program`
// and of its fontTools oracle (font_programs.py) read into records and
// compared, and font fixtures written by Debian's python3 with fontTools and
// pikepdf.
#pragma once
#include "test_font_support.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace fontprogramtest {

using namespace fonttest;

// Blocks by their "font: <num> <gen>" line, each its fields by key.
using Blocks = std::map<std::string, std::map<std::string, std::string>>;

inline Blocks parseBlocks(const std::string& text)
{
    Blocks blocks;
    std::map<std::string, std::string>* current = nullptr;
    for (const std::string& line : splitText(text, '\n')) {
        if (line.compare(0, 6, "font: ") == 0) {
            current = &blocks[line.substr(6)];
            continue;
        }
        size_t colon = line.find(": ");
        if (current && colon != std::string::npos)
            (*current)[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return blocks;
}

// Standard output of the tool (its messages apart) and its exit code.
inline int fontProgram(const std::vector<std::string>& args, std::string* out)
{
    std::vector<std::string> argv {quarntoolPath(), "font-program"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, out, "/dev/null", false);
}

// Advances agree within 0.01 each.
inline bool sameAdvances(const std::string& a, const std::string& b)
{
    std::vector<std::string> x = splitText(a, ' '), y = splitText(b, ' ');
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); i++)
        if (x[i] != y[i] && std::fabs(std::atof(x[i].c_str()) - std::atof(y[i].c_str())) > 0.0101)
            return false;
    return true;
}

// Every block of the oracle has the tool's block with the same fields, a
// face and no substitute. Failures are recorded in the running test.
inline void compareWithOracle(const std::string& path, const std::string& password)
{
    std::vector<std::string> args {path, "all"};
    if (!password.empty())
        args.insert(args.end(), {"--password", password});
    std::string ours;
    int rc = fontProgram(args, &ours);
    // With "all" the tool fails only when the document does not open (the
    // open test covers those files).
    if (rc == 1 && ours.empty())
        GTEST_SKIP() << "the document does not open";
    ASSERT_EQ(rc, 0) << ours;
    std::vector<std::string> oracle {"/usr/bin/python3", quarntest::testScript("font_programs.py"), path};
    if (!password.empty())
        oracle.push_back(password);
    std::string theirs;
    int oracleRc = run(oracle, &theirs, "/dev/null", false);
    if (oracleRc != 0)
        GTEST_SKIP() << "pikepdf cannot read the file";
    Blocks mine = parseBlocks(ours), expected = parseBlocks(theirs);
    for (const auto& [font, fields] : expected) {
        auto it = mine.find(font);
        if (it == mine.end()) {
            ADD_FAILURE() << "font " << font << " missing";
            continue;
        }
        const auto& have = it->second;
        for (const auto& [key, value] : fields) {
            auto got = have.find(key);
            std::string text = got == have.end() ? "(none)" : got->second;
            if (key == "advances" ? !sameAdvances(text, value) : text != value)
                ADD_FAILURE() << "font " << font << " " << key << ": " << text << ", fontTools: " << value;
        }
        auto face = have.find("face");
        EXPECT_TRUE(face != have.end() && face->second != "none") << "font " << font << " has no face";
        auto sub = have.find("substitute");
        EXPECT_TRUE(sub != have.end() && sub->second == "no") << "font " << font;
    }
}

} // namespace fontprogramtest
