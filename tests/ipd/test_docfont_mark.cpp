// Showing where one font is used: on a page with Helvetica and Times text
// (one Times run inside a form), a rectangle, a clipping path and an image,
// only text inside the rectangle stays; Times text (the chosen font, subset
// tag aside) keeps its look, Helvetica text there fades to 0.2, everything
// else but the clip is hidden.
#include "ipdocfontlist.h"
#include "ippage.h"
#include "ipvisual.h"
#include "test_docops_support.h"

#include <map>

using namespace docops;

namespace {

PdfFile markedPdf()
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /H 6 0 R "
        "/T 7 0 R >> /XObject << /Fm 8 0 R >> >> >>");
    pdf.stream(5, "",
        "q 0 0 612 792 re W n "
        "BT /H 12 Tf 72 700 Td (Helvetica in) Tj ET "
        "BT /T 12 Tf 72 650 Td (Times in) Tj ET "
        "BT /T 12 Tf 72 100 Td (Times out) Tj ET "
        "0 0 1 rg 300 600 50 50 re f "
        "/Fm Do Q");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman >>");
    pdf.stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /T 7 0 R >> >>",
        "BT /T 10 Tf 72 620 Td (Times in form) Tj ET");
    return pdf;
}

class MarkFontTextTest : public DocOpsTest
{
};

// Every object in tree order.
void collect(IPVis* first, std::vector<IPVis*>* out)
{
    for (IPVis* v = first; v; v = v->next) {
        out->push_back(v);
        if (v->kind == IP_VIS_GROUP)
            collect(ipGroupGetFirstChild(v), out);
    }
}

TEST_F(MarkFontTextTest, OnlyTheFontsTextInTheRectangleShows)
{
    IPDoc* d = open(markedPdf().build());
    ASSERT_NE(d, nullptr);
    IPPage* page = ipDocLoadPage(d, 0);
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    OLKRect rect {};
    rect.left = 0;
    rect.right = 612;
    rect.bottom = 500;
    rect.top = 792;
    ipVisMarkFontText(page, "Times-Roman", first, &rect);

    std::vector<IPVis*> all;
    collect(first, &all);
    int times = 0, faded = 0, hiddenText = 0, clips = 0;
    for (IPVis* v : all) {
        if (v->kind == IP_VIS_GROUP) {
            EXPECT_EQ(v->hidden, 0); // groups are entered, not hidden
            continue;
        }
        if (v->kind == IP_VIS_TEXT) {
            bool inside = v->bbox.bottom > 500;
            if (!inside) {
                EXPECT_EQ(v->hidden, 1);
                hiddenText++;
            } else if (v->opacitySet) {
                EXPECT_FLOAT_EQ(v->opacity, 0.2f);
                EXPECT_EQ(v->hidden, 0);
                faded++;
            } else {
                EXPECT_EQ(v->hidden, 0);
                EXPECT_FLOAT_EQ(v->opacity, 1.0f);
                times++;
            }
            continue;
        }
        if (ipVisIsClipPath(v)) {
            EXPECT_EQ(v->hidden, 0);
            clips++;
        } else {
            EXPECT_EQ(v->hidden, 1) << "kind " << int(v->kind);
        }
    }
    // "Times in" and "Times in form" (runs may be split per word).
    EXPECT_GE(times, 2);
    EXPECT_GE(faded, 1);
    EXPECT_GE(hiddenText, 1);
    EXPECT_GE(clips, 1);
    ipPageRelease(page);
}

} // namespace
