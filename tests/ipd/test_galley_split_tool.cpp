// quarntool edit's merge-vertically on a reportlab page of two boxes one
// under the other (split_fixtures.py): linked, they merge into one galley
// holding all the text in order; a box linked to one on the next page is not
// stacked, and the line fails with the count of pairs left apart.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// The ids of the galleys a `galleys` listing shows, top box first.
std::vector<int> galleyIds(const std::string& out)
{
    std::vector<std::pair<double, int>> rows;
    for (const std::string& line : splitText(out, '\n')) {
        int id = 0;
        double l = 0, b = 0, r = 0, t = 0;
        if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf", &id, &l, &b, &r, &t) == 5)
            rows.push_back({-t, id});
    }
    std::sort(rows.begin(), rows.end());
    std::vector<int> ids;
    for (const auto& row : rows)
        ids.push_back(row.second);
    return ids;
}

// The words of `tlines` rows in order, markers as spaces.
std::vector<std::string> tlinesWords(const std::string& out)
{
    std::vector<std::string> words;
    for (const std::string& row : splitText(out, '\n')) {
        std::vector<std::string> cols = splitText(row, '\t');
        if (cols.size() != 4)
            continue;
        std::string t = cols[3];
        for (const char* m : {"\\p", "\\q", "\\n", "\\t"})
            for (size_t at; (at = t.find(m)) != std::string::npos;)
                t.replace(at, 2, " ");
        std::istringstream in(t);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    return words;
}

TEST(GalleySplitTool, MergeVerticallyJoinsStackedBoxesOnly)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    quarntest::TempDir dir;
    std::string printed;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("split_fixtures.py"), "make", dir.path()}, &printed), 0);
    std::vector<std::string> paragraphs = splitText(printed, '\n');
    ASSERT_GE(paragraphs.size(), 3u);
    std::string in = dir.file("stacked.pdf"), out, errors;
    auto edit = [&](const std::string& script) {
        out.clear();
        errors.clear();
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), in, &out, &errors);
    };
    ASSERT_EQ(edit("page 1;editable;galleys;page 0;editable;galleys"), 0) << errors;
    size_t split = out.find("galleys", out.find("galleys") + 1);
    std::vector<int> second = galleyIds(out.substr(0, split)), first = galleyIds(out.substr(split));
    ASSERT_EQ(first.size(), 2u) << out;
    ASSERT_EQ(second.size(), 1u) << out;
    const std::string a = std::to_string(first[0]), b = std::to_string(first[1]), c = std::to_string(second[0]);

    // Ids are given as pages are built: each script builds them in one order.
    const std::string build = "page 1;editable;page 0;editable;";
    ASSERT_EQ(edit(build + "link " + a + " " + b + ";merge-vertically " + a + ";galleys;tlines " + a), 0) << errors;
    EXPECT_EQ(galleyIds(out).size(), 1u) << out;
    std::vector<std::string> expected;
    for (size_t k = 0; k < 2; k++) {
        std::istringstream words(paragraphs[k]);
        for (std::string w; words >> w;)
            expected.push_back(w);
    }
    EXPECT_EQ(tlinesWords(out), expected) << out;

    // Across two pages the pair stays apart and the line fails.
    EXPECT_EQ(edit(build + "link " + a + " " + c + ";merge-vertically " + a), 1);
    EXPECT_NE(errors.find("line 6: Failed to join 1 Galley/s"), std::string::npos) << errors;
}

} // namespace
