// Band buffers kept from band to band and from page to page: a page drawn
// into buffers that another page (or band) used before gives the pixels it
// gives alone. The pages clip in different ways (a triangle, a fractional
// rectangle, none) and stroke through the clip map, so a clip map, cover map
// or bitmap that kept what the last page left would show.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "rip_support.h"

#include <vector>

namespace {

class BandStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!riptest::havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        // Three pages of two sizes; the strokes cross the whole page.
        std::string script = "import pikepdf, sys\n"
                             "pdf = pikepdf.new()\n"
                             "pages = [((90, 70), b'q 5 5 m 85 10 l 40 65 l h W n 0.1 0.5 0.9 rg 0 0 90 70 re f "
                             "0 g 3 w 0 0 m 90 70 l S Q'),\n"
                             "         ((60, 100), b'0.8 0.2 0.1 rg 0 0 60 100 re f 0 0 1 RG 2.5 w 0 100 m 60 0 l S'),\n"
                             "         ((90, 70), b'q 10.3 12.6 40.45 30.2 re W n 0.3 0.6 0.2 rg 0 0 90 70 re f "
                             "1 0 0 RG 1.5 w 0 35 m 90 35 l S Q')]\n"
                             "for size, content in pages:\n"
                             "    pdf.add_blank_page(page_size=size)\n"
                             "    pdf.pages[-1].obj.Contents = pdf.make_stream(content)\n"
                             "pdf.save(sys.argv[1])\n";
        pdf = dir.path() + "/pages.pdf";
        ASSERT_EQ(riptest::run({"/usr/bin/python3", "-c", script, pdf}), 0);
        doc = ipDocCreate(pdf.c_str());
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        if (doc)
            ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    // A page's raw rows at twice 72 dpi, drawn through the store (or its own
    // buffers when store is NULL), in bands of bandKB.
    std::string draw(int index, uint32_t device, int bandKB, RipBandStore* store)
    {
        IPPage* page = ipDocLoadPage(doc, index);
        EXPECT_NE(page, nullptr);
        if (!page)
            return "";
        OLKRect area {};
        std::string path = dir.path() + "/raw";
        RipRequest r = riptest::rawExport(doc, page, &area, device, path, bandKB);
        r.outputWidth *= 2;
        r.outputHeight *= 2;
        r.bandStore = store;
        EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
        ipPageRelease(page);
        return quarntest::readFile(path);
    }
    riptest::TempDir dir;
    std::string pdf;
    IPDoc* doc = nullptr;
};

TEST_F(BandStore, PagesDrawnThroughOneStoreMatchPagesDrawnAlone)
{
    // Whole pages, and bands of a few rows (the last one partial).
    for (int bandKB : {20000, 4}) {
        for (uint32_t device : {RIP_DEVICE_RGB, RIP_DEVICE_GRAY}) {
            std::vector<std::string> alone;
            for (int i = 0; i < 3; i++)
                alone.push_back(draw(i, device, bandKB, nullptr));
            RipBandStore* store = ripBandStoreCreate();
            ASSERT_NE(store, nullptr);
            // Larger after smaller and smaller after larger; the clipped
            // pages after the unclipped one and after each other.
            for (int i : {0, 1, 2, 0, 2, 1}) {
                std::string pixels = draw(i, device, bandKB, store);
                ASSERT_FALSE(pixels.empty());
                EXPECT_TRUE(pixels == alone[static_cast<size_t>(i)])
                    << "page " << i << ", device " << device << ", bands of " << bandKB << " KB";
            }
            ripBandStoreFree(store);
        }
    }
    // The clip shows: the triangle page is not filled in its top left corner.
    std::string page0 = draw(0, RIP_DEVICE_GRAY, 20000, nullptr);
    ASSERT_EQ(page0.size(), 180u * 140u);
    EXPECT_EQ(static_cast<uint8_t>(page0[4 * 180 + 4]), 255);
    EXPECT_LT(static_cast<uint8_t>(page0[100 * 180 + 90]), 200);
}

} // namespace
