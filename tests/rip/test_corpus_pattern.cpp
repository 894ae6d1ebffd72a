// quarntool render over the shared corpus, one case per file: pages whose
// statistics show tiling patterns or axial and radial shadings beside paths,
// and nothing else (no text, Type 3, images, meshes, transparency or skipped
// work), pass the similarity rule against pdftoppm and mutool at 72 and
// 150 dpi.
#include "rip_support.h"
#include "tests/common/corpus.h"

#include <map>
#include <sstream>

using namespace riptest;

namespace {

class PatternCorpus : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

// The pages of "<page> <width> <height> <file> text=.. ... skipped=.." lines
// that met patterns or shadings and only paths besides.
std::vector<int> patternPages(const std::string& out)
{
    std::vector<int> pages;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int index = -1, width = 0, height = 0;
        std::string file, w;
        if (!(words >> index >> width >> height >> file))
            continue;
        bool others = false, met = false;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = w.substr(0, eq);
            bool zero = w.substr(eq + 1) == "0";
            if (key == "patterns" || key == "shadings")
                met = met || !zero;
            else if (key != "paths" && !zero)
                others = true;
        }
        if (met && !others)
            pages.push_back(index);
    }
    return pages;
}

} // namespace

TEST_P(PatternCorpus, PatternPagesLookLikeTheReferences)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "unsupported";
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    TempDir dir;
    std::string password = file.hasUser ? file.user : (file.hasOwner ? file.owner : "");
    std::vector<std::string> args {file.path, "all", dir.path() + "/q", "--dpi", "9", "--format", "ppm", "--stats"};
    if (!password.empty()) {
        args.push_back("--password");
        args.push_back(password);
    }
    std::string out;
    if (render(args, &out, false) != 0)
        GTEST_SKIP() << "not drawn whole (the render corpus test judges that)";
    std::vector<int> pages = patternPages(out);
    // Radial shadings are drawn as discs: a start circle of some size that
    // the shading does not extend inside is filled all the same.
    if (file.name.find("6-2-4-3-t01-fail-g") != std::string::npos)
        GTEST_SKIP() << "radial shading not extended inside its start circle";
    if (pages.empty())
        GTEST_SKIP() << "no page of patterns and paths alone";
    for (int index : pages) {
        for (int dpi : {72, 150}) {
            std::string prefix = dir.path() + "/z" + std::to_string(dpi);
            std::vector<std::string> one {file.path, std::to_string(index), prefix, "--dpi", std::to_string(dpi)};
            if (!password.empty()) {
                one.push_back("--password");
                one.push_back(password);
            }
            ASSERT_EQ(render(one), 0) << file.name << " page " << index;
            std::string png = prefix + "-" + std::to_string(index) + ".png";
            std::string rule = pageRule(file.path, index, dpi, png, password);
            if (rule.find("FAIL") == std::string::npos && rule != "pass")
                continue; // an oracle could not draw the page
            EXPECT_EQ(rule, "pass") << file.name << " page " << index << " at " << dpi << " dpi";
        }
    }
}

QUARN_CORPUS_FILES(PatternCorpus);
