// quarntool render over the shared corpus, one case per file: pages whose
// statistics show transparency and otherwise nothing but paths (no text,
// Type 3, images, patterns, shadings or meshes, nothing skipped) pass the
// similarity rule against pdftoppm and mutool at 72 and 150 dpi.
#include "rip_support.h"
#include "tests/common/corpus.h"

#include <map>
#include <sstream>

using namespace riptest;

namespace {

class TransparencyCorpus : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

// Pages of "<page> <width> <height> <file> name=count ..." lines whose
// counts are zero but for paths and transparency, with transparency above 0.
std::vector<int> transparentPathPages(const std::string& out)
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
        bool others = false, transparent = false, seen = false;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq == std::string::npos)
                continue;
            seen = true;
            std::string name = w.substr(0, eq);
            bool zero = w.substr(eq + 1) == "0";
            if (name == "transparency")
                transparent = !zero;
            else if (name != "paths" && !zero)
                others = true;
        }
        if (seen && transparent && !others)
            pages.push_back(index);
    }
    return pages;
}

} // namespace

TEST_P(TransparencyCorpus, TransparentPathPagesMatchTheReferences)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "unsupported";
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    TempDir dir;
    std::string password = file.hasUser ? file.user : (file.hasOwner ? file.owner : "");
    std::vector<std::string> args {file.path, "all", dir.path() + "/q", "--dpi", "18", "--format", "ppm", "--stats"};
    if (!password.empty()) {
        args.push_back("--password");
        args.push_back(password);
    }
    std::string out;
    if (render(args, &out, false) != 0)
        GTEST_SKIP() << file.name << " does not render (the page test reports it)";
    std::vector<int> pages = transparentPathPages(out);
    if (pages.empty())
        GTEST_SKIP() << "no page of transparent paths alone";
    for (int index : pages) {
        for (int dpi : {72, 150}) {
            std::string prefix = dir.path() + "/t" + std::to_string(dpi);
            std::vector<std::string> one {file.path, std::to_string(index), prefix, "--dpi", std::to_string(dpi)};
            if (!password.empty()) {
                one.push_back("--password");
                one.push_back(password);
            }
            ASSERT_EQ(render(one), 0) << file.name << " page " << index;
            std::string png = prefix + "-" + std::to_string(index) + ".png";
            EXPECT_EQ(pageRule(file.path, index, dpi, png, password), "pass")
                << file.name << " page " << index << " at " << dpi << " dpi";
        }
    }
}

QUARN_CORPUS_FILES(TransparencyCorpus);
