// The selection tool tests' set-up: a fixture script writes the input page,
// the expected pages and its scenario lines into a folder, and quarntool edit
// runs scripts of lines on that input.
#pragma once
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/run_cache.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace selecttest {

class SelectToolTest : public ::testing::Test
{
protected:
    // The fixture script (a file of tests/ipd) and its first argument.
    SelectToolTest(const char* script, const char* mode)
        : fixtureScript(script)
        , fixtureMode(mode)
    {
    }
    // Skips without quarntool or pikepdf; fixtureLines gets what the script printed.
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        std::string out;
        ASSERT_TRUE(quarntest::fixtureScriptInto(
            {"/usr/bin/python3", quarntest::testScript(fixtureScript), fixtureMode}, dir.path(), &out))
            << fixtureScript;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            fixtureLines.push_back(line);
        input = dir.file("input.pdf");
    }
    // A line's tab-separated fields, at most n: the last takes the rest.
    static std::vector<std::string> fields(const std::string& line, size_t n)
    {
        std::vector<std::string> out;
        size_t start = 0;
        while (out.size() + 1 < n) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos)
                break;
            out.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        out.push_back(line.substr(start));
        return out;
    }
    // quarntool edit on the input with the script (lines joined by ';'),
    // saving to out when given; its exit code, errors and output.
    int edit(const std::string& script, const std::string& out, std::string* errors, std::string* output = nullptr)
    {
        std::string ignored;
        std::vector<std::string> options;
        if (!out.empty())
            options = {"--out", out};
        return filtertest::runEditScript(
            dir, filtertest::scriptLines(script), input, output ? output : &ignored, errors, options);
    }

    const char* fixtureScript;
    const char* fixtureMode;
    quarntest::TempDir dir;
    std::vector<std::string> fixtureLines;
    std::string input;
};

} // namespace selecttest
