// Paths filled with patterns and shadings turned into pictures for the
// selection's image array: the picture lies over the path's box and draws
// like the reference renderer's drawing of that part of the page.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "ippattern.h"
#include "ipselect.h"
#include "rip_support.h"

#include <cmath>
#include <cstdlib>

using namespace riptest;

namespace {

class PatternFillImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf() || !haveRenderOracles())
            GTEST_SKIP() << "render oracles missing";
        ASSERT_FALSE(generatedPages("pattern_fixtures").empty()) << "pattern_fixtures.py failed";
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        ripRegister();
        started = true;
    }
    void TearDown() override
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        if (started) {
            ipdTerm();
            olkGlobalTerm();
        }
    }
    // The page's first path filled with a pattern or shading, selected alone.
    IPVis* selectPatternPath(const std::string& name)
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        page = nullptr;
        doc = ipDocCreate((generatedPages("pattern_fixtures") + "/pattern-" + name + ".pdf").c_str());
        page = doc ? ipDocLoadPage(doc, 0) : nullptr;
        if (!page)
            return nullptr;
        IPVis* path = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v && !path; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_PATH && ipVisFillIsPattern(v))
                path = v;
        ipSelectClear(ipDocGetSelection(doc));
        if (path && ipSelectAddDirect(ipDocGetSelection(doc), page, path))
            return nullptr;
        return path;
    }
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
    bool started = false;
    TempDir dir;
};

// Pages of 200 x 200 units: the picture is drawn at 144 dpi, so pdftoppm's
// drawing of the page at 144 dpi cut to the picture's pixels is its reference.
TEST_F(PatternFillImages, PicturesDrawLikeTheFillsTheyReplace)
{
    struct Case {
        const char* page;
        const char* fill;
    } cases[] = {
        {"coloured", "a coloured tiling cell over a square"},
        {"uncoloured", "an uncoloured cell in the colour given with it"},
        {"shading-pattern", "an axial shading pattern over a triangle (white outside it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        IPVis* path = selectPatternPath(c.page);
        ASSERT_NE(path, nullptr) << c.fill << ": " << olkGetErrorMessage();
        int32_t count = -1;
        IPVis** images = ipSelectGetImageArray(ipDocGetSelection(doc), &count, 1);
        ASSERT_NE(images, nullptr) << c.fill << ": " << olkGetErrorMessage();
        ASSERT_EQ(count, 1);
        IPVis* image = images[0];
        std::free(images);
        ASSERT_EQ(image->kind, IP_VIS_IMAGE);
        // The picture covers the path's box, to the whole pixel.
        OLKRect want = rectNormalised(&path->bbox), got = rectNormalised(&image->bbox);
        EXPECT_LE(got.left, want.left);
        EXPECT_GE(got.right, want.right);
        EXPECT_LE(got.bottom, want.bottom);
        EXPECT_GE(got.top, want.top);
        EXPECT_LT(got.right - got.left, want.right - want.left + 1.0f);
        EXPECT_LT(got.top - got.bottom, want.top - want.bottom + 1.0f);
        IPImageInfo* info = ipImageGetInfo(image);
        ASSERT_NE(info, nullptr);
        EXPECT_NEAR(info->width, std::lround((got.right - got.left) * 2), 1);
        EXPECT_NEAR(info->height, std::lround((got.top - got.bottom) * 2), 1);
        // Its samples as a ppm beside pdftoppm's drawing of the same pixels.
        int64_t bytes = 0;
        uint8_t* samples = ipStreamReadAll(static_cast<IPVisImage*>(image)->xobject, nullptr, int64_t(1) << 28, &bytes);
        ASSERT_NE(samples, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(bytes, info->width * info->height * 3);
        std::string ours = dir.path() + "/ours-" + c.page + ".ppm";
        std::string header = "P6\n" + std::to_string(info->width) + " " + std::to_string(info->height) + "\n255\n";
        ASSERT_TRUE(quarntest::writeFile(ours, header + std::string(reinterpret_cast<char*>(samples), bytes)));
        std::free(samples);
        std::string reference = dir.path() + "/ref-" + c.page;
        ASSERT_EQ(run({"pdftoppm", "-r", "144", "-x", std::to_string(std::lround(got.left * 2)), "-y",
                          std::to_string(std::lround((200 - got.top) * 2)), "-W", std::to_string(info->width), "-H",
                          std::to_string(info->height), "-singlefile",
                          generatedPages("pattern_fixtures") + "/pattern-" + c.page + ".pdf", reference}),
            0);
        std::string similarity;
        ASSERT_EQ(run({"/usr/bin/python3", similarityScript(), "s", ours, reference + ".ppm"}, &similarity), 0);
        EXPECT_GE(std::atof(similarity.c_str()), 0.98) << c.fill << ": S = " << similarity;
    }
}

} // namespace
