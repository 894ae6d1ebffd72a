// What a page view draws with text besides its glyphs: the box of marked
// text, the highlight of form-field text, changed text in the change colour,
// a locked view's gray, and the dot of invisible-character markers. The page
// (tcase-marks) holds a red "HH" at 60 points from (20, 30) and a lone space
// at (140, 30); at 72 dpi a device pixel is a unit of the page.
#include "rip_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "rip/rip.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace riptest;

namespace {

struct View : ViewPage {
    View()
    {
        width = 200;
        height = 100;
        bgra.assign(200 * 100 * 4, 255);
    }
    // R, G, B of a pixel, rows from the top.
    std::vector<int> at(int x, int y) const
    {
        const uint8_t* p = &bgra[static_cast<size_t>((y * width + x) * 4)];
        return {p[2], p[1], p[0]};
    }
    bool near(int x, int y, std::vector<int> rgb, int tolerance = 4) const
    {
        std::vector<int> p = at(x, y);
        for (int k = 0; k < 3; k++)
            if (std::abs(p[static_cast<size_t>(k)] - rgb[static_cast<size_t>(k)]) > tolerance)
                return false;
        return true;
    }
};

const std::vector<int> kRed {255, 0, 0}, kWhite {255, 255, 255};

class TextMarks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(generatedPages("text_fixtures").empty());
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        started = true;
    }
    void TearDown() override
    {
        close();
        if (started) {
            ipdTerm();
            olkGlobalTerm();
        }
    }
    void open()
    {
        close();
        // Helvetica is not in the file: the built-in folder and the
        // installed fonts give it, as the application sets them up.
        ipSetDefaultResourceFolders();
        ipSetSystemFontPathFromFontconfig();
        ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
        ipSetSystemFontEnumerator();
        olkClearError();
        doc = ipDocCreate((generatedPages("text_fixtures") + "/tcase-marks.pdf").c_str());
        ASSERT_NE(doc, nullptr);
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        texts.clear();
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (ipVisGetType(v) == IP_VIS_TEXT)
                texts.push_back(static_cast<IPVisText*>(v));
        ASSERT_EQ(texts.size(), 2u);
    }
    void close()
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        page = nullptr;
        doc = nullptr;
    }
    View draw(uint32_t lockView)
    {
        View view;
        OLKRect area {};
        RipRequest r = riptest::memoryRender(doc, page, &area, 200, 100, 1024, copyViewBand, &view);
        r.lockView = lockView;
        EXPECT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
        return view;
    }

public: // read and set by the table's cases
    bool started = false;
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
    std::vector<IPVisText*> texts;
};

// Pixels of a colour within a device row band of a text's shrunk box edge.
int countNear(const View& v, int y0, int y1, int x0, int x1, const std::vector<int>& rgb)
{
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(v.height - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(v.width - 1, x1); x++)
            n += v.near(x, y, rgb, 6);
    return n;
}

} // namespace

TEST_F(TextMarks, GlyphColourByTextAndView)
{
    // The stem of the first H (27, 60) and the counter above the crossbar
    // (40, 40), which lies in the text's box and off its glyphs.
    const std::vector<int> kChange {0, 0, 255};
    const std::vector<int> kField {238, 242, 255}; // (221, 228, 255) at half over white
    const struct {
        const char* name;
        std::function<void(TextMarks&)> set;
        uint32_t lockView;
        std::vector<int> stem, counter;
    } cases[] = {
        {"plain", [](TextMarks&) {}, 0, kRed, kWhite},
        {"changed", [](TextMarks& f) {
             ipSetChangeCol(0, 0, 1);
             ipDocSetChangeHighlight(f.doc, 5);
             f.texts[0]->stamp = 3;
         }, 0, kChange, kWhite},
        {"changed, range ends included", [](TextMarks& f) {
             ipSetChangeCol(0, 0, 1);
             ipDocSetChangeHighlight(f.doc, 5);
             f.texts[0]->stamp = 5;
         }, 0, kChange, kWhite},
        {"stamp beyond the range", [](TextMarks& f) {
             ipSetChangeCol(0, 0, 1);
             ipDocSetChangeHighlight(f.doc, 5);
             f.texts[0]->stamp = 6;
         }, 0, kRed, kWhite},
        {"never stamped", [](TextMarks& f) {
             ipSetChangeCol(0, 0, 1);
             ipDocSetChangeHighlight(f.doc, 5);
         }, 0, kRed, kWhite},
        {"highlight off", [](TextMarks& f) {
             ipSetChangeCol(0, 0, 1);
             f.texts[0]->stamp = 3;
         }, 0, kRed, kWhite},
        {"locked view, text not locked", [](TextMarks&) {}, 1, {51, 51, 51}, kWhite},
        {"locked view, locked text faded", [](TextMarks& f) { f.texts[0]->locked = 1; }, 1, {255, 204, 204}, kWhite},
        {"marked text is black", [](TextMarks& f) { f.texts[0]->runFlags |= IP_RUN_UNICODE; }, 0, {0, 0, 0}, kWhite},
        {"field, highlighting on", [](TextMarks& f) {
             ipSetShowFields(1);
             f.texts[0]->attribs = ipDictCreateInArena(f.doc, f.page->arena);
             IPObj id {};
             id.type = IPOBJ_INT;
             id.v.i = 7;
             ipDictPut(f.texts[0]->attribs, ipNameIntern("FID"), &id);
         }, 0, kRed, kField},
        {"field, highlighting off", [](TextMarks& f) {
             f.texts[0]->attribs = ipDictCreateInArena(f.doc, f.page->arena);
             IPObj id {};
             id.type = IPOBJ_INT;
             id.v.i = 7;
             ipDictPut(f.texts[0]->attribs, ipNameIntern("FID"), &id);
         }, 0, kRed, kWhite},
    };
    for (const auto& c : cases) {
        ipdTerm(); // settings back to their defaults
        ASSERT_EQ(ipdInit(), 0);
        open();
        c.set(*this);
        View v = draw(c.lockView);
        EXPECT_TRUE(v.near(27, 60, c.stem)) << c.name << ": stem " << ::testing::PrintToString(v.at(27, 60));
        EXPECT_TRUE(v.near(40, 40, c.counter)) << c.name << ": counter " << ::testing::PrintToString(v.at(40, 40));
        close();
    }
}

TEST_F(TextMarks, MarkedTextIsOutlinedInItsMiddleSixtyPercent)
{
    // Colour 1 of the library's table (60, 180, 75) at half over white.
    const std::vector<int> kOutline {158, 218, 165};
    for (bool marked : {false, true}) {
        open();
        IPVisText* t = texts[0];
        if (marked)
            t->runFlags |= IP_RUN_UNICODE;
        OLKRect b = t->bbox;
        double cx = (b.left + b.right) / 2, cy = (b.bottom + b.top) / 2;
        double w = std::fabs(b.right - b.left), h = std::fabs(b.top - b.bottom);
        View v = draw(0);
        // The top and bottom edges of the shrunk box, between the glyphs
        // (x 60 to 68), and its left and right edges above the crossbar.
        int top = 100 - static_cast<int>(std::lround(cy + 0.3 * h));
        int bottom = 100 - static_cast<int>(std::lround(cy - 0.3 * h));
        int left = static_cast<int>(std::lround(cx - 0.3 * w));
        int right = static_cast<int>(std::lround(cx + 0.3 * w));
        int onEdges = countNear(v, top - 1, top + 1, 60, 68, kOutline) + countNear(v, bottom - 1, bottom + 1, 60, 68, kOutline)
            + countNear(v, 30, 44, left - 1, left + 1, kOutline) + countNear(v, 30, 44, right - 1, right + 1, kOutline);
        int elsewhere = countNear(v, 0, 100, 0, left - 3, kOutline) + countNear(v, 0, 100, right + 3, 199, kOutline);
        if (marked) {
            EXPECT_GE(onEdges, 20) << "the outline";
        } else {
            EXPECT_EQ(onEdges, 0) << "unmarked text has no outline";
        }
        EXPECT_EQ(elsewhere, 0) << "nothing outside the shrunk box";
        close();
    }
}

TEST_F(TextMarks, InvisibleCharacterMarkersShowADot)
{
    // The lone space has no glyph: as a marker shown for editing it gets a
    // dot of 3 x 3 pixels in the invisible colour at the middle of its box,
    // 40 % up; not shown, or not a marker, nothing.
    const std::vector<int> kInvisible {255, 163, 225};
    const struct {
        const char* name;
        uint8_t flags, keep;
        int dots;
    } cases[] = {
        {"marker shown", IP_TEXT_MARKER, IP_TEXT_MODE_KEEP, 9},
        {"marker not shown", IP_TEXT_MARKER, 0, 0},
        {"plain space", 0, IP_TEXT_MODE_KEEP, 0},
    };
    for (const auto& c : cases) {
        open();
        IPVisText* t = texts[1];
        t->textFlags |= c.flags;
        t->renderMode |= c.keep;
        OLKRect b = t->bbox;
        double cx = (b.left + b.right) / 2;
        double cy = std::min(b.bottom, b.top) + 0.4 * std::fabs(b.top - b.bottom);
        int x = static_cast<int>(std::lround(cx)), y = 100 - static_cast<int>(std::lround(cy));
        View v = draw(0);
        EXPECT_EQ(countNear(v, y - 3, y + 3, x - 3, x + 3, kInvisible), c.dots) << c.name;
        EXPECT_EQ(countNear(v, 0, 99, 120, 199, kInvisible), c.dots) << c.name << ": nothing else";
        close();
    }
}
