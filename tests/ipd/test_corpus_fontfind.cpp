// quarntool font-find over every font name pdffonts lists for the corpus:
// each name, whatever its form (subset tags, PostScript names, East Asian
// names, names that are no font's), finds a face or none and exits 0.
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(CorpusFontFind, EveryListedFontNameIsLookedUp)
{
    const std::vector<quarntest::CorpusFile>& files = quarntest::corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    quarntest::TempDir cache;
    std::set<std::string> names;
    for (const quarntest::CorpusFile& f : files) {
        if (f.unsupported())
            continue;
        std::string out;
        quarntest::run({"/usr/bin/pdffonts", "-upw", f.user, f.path}, &out);
        std::istringstream in(out);
        bool rows = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("----", 0) == 0) {
                rows = true;
                continue;
            }
            std::string name = line.substr(0, line.find(' '));
            if (rows && !name.empty() && name != "[none]")
                names.insert(name);
        }
    }
    ASSERT_FALSE(names.empty());
    // One process of the tool looks them all up, each as its own process would.
    std::vector<std::vector<std::string>> finds;
    for (const std::string& name : names)
        finds.push_back({"font-find", name});
    std::vector<quarntest::ToolBatchRun> found;
    std::string errors;
    ASSERT_EQ(quarntest::toolBatch(
                  {"/usr/bin/env", "XDG_CACHE_HOME=" + cache.path(), tool}, finds, &found, &errors),
        0)
        << errors;
    ASSERT_EQ(found.size(), finds.size()) << errors;
    for (size_t i = 0; i < finds.size(); ++i) {
        const std::string& name = finds[i][1];
        EXPECT_EQ(found[i].rc, 0) << name << "\n" << errors;
        EXPECT_NE(found[i].out.find("\nface: "), std::string::npos) << name << "\n" << found[i].out;
    }
}

} // namespace
