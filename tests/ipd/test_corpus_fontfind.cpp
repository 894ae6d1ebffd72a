// quarntool font-find over every font name pdffonts lists for the corpus:
// each name, whatever its form (subset tags, PostScript names, East Asian
// names, names that are no font's), finds a face or none and exits 0.
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <set>
#include <sstream>
#include <string>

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
    for (const std::string& name : names) {
        std::string out, errors;
        int rc = quarntest::runSeparately(
            {"/usr/bin/env", "XDG_CACHE_HOME=" + cache.path(), tool, "font-find", name}, &out, &errors);
        EXPECT_EQ(rc, 0) << name << "\n" << errors;
        EXPECT_NE(out.find("\nface: "), std::string::npos) << name << "\n" << out;
    }
}

} // namespace
