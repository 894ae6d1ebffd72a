// quarntool render over the shared corpus, one case per file: pages whose
// statistics show images and nothing the renderer leaves out or draws
// elsewhere (no patterns, shadings, meshes, transparency or skipped work)
// pass the similarity rule against pdftoppm and mutool at 72 and 150 dpi.
#include "rip_support.h"
#include "tests/common/corpus.h"

#include <map>
#include <sstream>

using namespace riptest;

namespace {

class RenderCorpusImages : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

std::string passwordOf(const quarntest::CorpusFile& f)
{
    return f.hasUser ? f.user : (f.hasOwner ? f.owner : "");
}

// Pages of "<page> <width> <height> <file> key=value ..." lines with images
// and every count but text, Type 3 and paths at 0.
std::vector<int> imagePages(const std::string& out)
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
        std::map<std::string, std::string> counts;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq != std::string::npos)
                counts[w.substr(0, eq)] = w.substr(eq + 1);
        }
        bool clean = counts.count("images") && counts["images"] != "0";
        for (const char* key : {"patterns", "shadings", "meshes", "transparency", "skipped"})
            clean = clean && counts[key] == "0";
        if (clean)
            pages.push_back(index);
    }
    return pages;
}

} // namespace

TEST_P(RenderCorpusImages, ImagePagesLookLikeTheReferences)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "unsupported";
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    TempDir dir;
    std::string password = passwordOf(file);
    std::vector<std::string> args {file.path, "all", dir.path() + "/q", "--format", "ppm", "--dpi", "36", "--stats"};
    if (!password.empty()) {
        args.push_back("--password");
        args.push_back(password);
    }
    std::string out;
    if (render(args, &out, false) != 0)
        GTEST_SKIP() << file.name << " is not drawn whole (the page test reports it)";
    std::vector<int> pages = imagePages(out);
    if (pages.empty())
        GTEST_SKIP() << "no page of images alone in " << file.name;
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
            // An oracle that cannot draw the page leaves nothing to compare.
            if (rule.find("FAIL") == std::string::npos && rule != "pass")
                continue;
            EXPECT_EQ(rule, "pass") << file.name << " page " << index << " at " << dpi << " dpi";
        }
    }
}

QUARN_CORPUS_FILES(RenderCorpusImages);
