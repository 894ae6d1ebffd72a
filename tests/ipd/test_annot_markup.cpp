// Markup annotations drawn from their entries when they carry no appearance
// stream, and the free-text appearance written from text.
#include "test_page_support.h"

#include "ipannotappearance.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipvisual.h"
#include "global/core/olkchainbuff.h"

#include <cmath>
#include <string>

using namespace pagetest;

namespace {

using AnnotMarkupTest = PageDocTest;

// The colour a markup path shows: its stroke when stroked, else its fill.
const IPColour& markupShownColour(const IPVisPath* p)
{
    return ipPathIsStroked(p, 0) ? p->strokeColour : p->fillColour;
}

TEST_F(AnnotMarkupTest, MarkupKindsDrawInTheirColourInsideTheRectangle)
{
    struct Case {
        const char* entries;
        float colour[3];
        int minObjects;
    } cases[] = {
        {"/Subtype /Square /C [0 0 1] /IC [1 1 0] /BS << /W 3 >>", {0, 0, 1}, 1},
        {"/Subtype /Square /C [1 0 0] /Border [0 0 0] /IC [0 1 0]", {0, 1, 0}, 1},
        {"/Subtype /StrikeOut /C [1 0 0] /QuadPoints [110 140 190 140 110 120 190 120 110 130 150 130 110 112 150 "
         "112]",
            {1, 0, 0}, 2},
        {"/Subtype /Underline /C [0 0.5 0] /QuadPoints [110 140 190 140 110 120 190 120]", {0, 0.5f, 0}, 1},
        {"/Subtype /Squiggly /C [0.2 0.4 0.6]", {0.2f, 0.4f, 0.6f}, 1},
        {"/Subtype /Caret /C [0 1 1] /RD [2 2 2 2]", {0, 1, 1}, 1},
        {"/Subtype /Underline /C [0.5]", {0.5f, 0.5f, 0.5f}, 1},
        {"/Subtype /StrikeOut /C [0 0 0 1] /QuadPoints [110 140 190 140 110 120 190 120 1 2 3]", {0, 0, 0}, 1},
        {"/Subtype /Squiggly /C [1 0 1] /QuadPoints [110 140 30000000000 140 110 120 30000000000 120]", {1, 0, 1}, 1},
    };
    OLKRect rect {};
    rect.left = 100, rect.bottom = 100, rect.right = 200, rect.top = 150;
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "0 0 10 10 re f");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        pdf.object(10 + static_cast<int>(i),
            std::string("<< /Type /Annot /Rect [100 100 200 150] ") + cases[i].entries + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    IPVis* last = page->lastVis;
    int edits = page->editCount;
    OLKChain* arena = olkChainCreate(16384);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case& c = cases[i];
        IPObj* v = resolve(d, 10 + static_cast<int>(i));
        ASSERT_TRUE(v && v->type == IPOBJ_DICT) << c.entries;
        OLKRect box {};
        IPVis* drawing = ipAnnotDrawMarkup(page, nullptr, v->v.dict, &rect, &box, arena);
        ASSERT_NE(drawing, nullptr) << c.entries;
        EXPECT_EQ(drawing->prev, nullptr) << c.entries;
        int count = 0;
        for (IPVis* o = drawing; o; o = o->next, count++) {
            ASSERT_EQ(o->kind, IP_VIS_PATH) << c.entries;
            EXPECT_TRUE(olkChainContains(arena, o)) << c.entries;
            const IPColour& shown = markupShownColour(static_cast<IPVisPath*>(o));
            EXPECT_EQ(shown.family, IP_COLOUR_DEVICE_RGB) << c.entries;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(shown.components[k], c.colour[k], 0.001) << c.entries << " component " << k;
            EXPECT_GE(o->bbox.left, rect.left - 0.01) << c.entries;
            EXPECT_GE(o->bbox.bottom, rect.bottom - 0.01) << c.entries;
            EXPECT_LE(o->bbox.right, rect.right + 0.01) << c.entries;
            EXPECT_LE(o->bbox.top, rect.top + 0.01) << c.entries;
        }
        EXPECT_GE(count, c.minObjects) << c.entries;
        EXPECT_GT(box.right - box.left, 0) << c.entries;
    }
    // The page's own list and edit state are as they were.
    EXPECT_EQ(ipPageGetFirstVisObj(page, nullptr), first);
    EXPECT_EQ(page->lastVis, last);
    EXPECT_EQ(page->editCount, edits);
    olkChainFree(arena);
}

TEST_F(AnnotMarkupTest, OtherKindsAndBadInputsGiveNoDrawing)
{
    PdfFile pdf = onePage("/MediaBox [0 0 300 300]");
    pdf.object(10, "<< /Type /Annot /Subtype /Circle /Rect [0 0 50 50] /C [1 0 0] >>");
    pdf.object(11, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /BS << /W 0 >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    OLKChain* arena = olkChainCreate(16384);
    OLKRect rect {};
    rect.right = 50, rect.top = 50;
    EXPECT_EQ(ipAnnotDrawMarkup(page, nullptr, resolve(d, 10)->v.dict, &rect, nullptr, arena), nullptr);
    // No border and no inside colour: nothing to draw.
    EXPECT_EQ(ipAnnotDrawMarkup(page, nullptr, resolve(d, 11)->v.dict, &rect, nullptr, arena), nullptr);
    EXPECT_EQ(ipAnnotDrawMarkup(page, nullptr, nullptr, &rect, nullptr, arena), nullptr);
    olkChainFree(arena);
}

} // namespace
