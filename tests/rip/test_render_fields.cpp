// The renderer's form-field pass: a filled form shows its values in
// quarntool render's output; check boxes by their state, hidden widgets
// not at all, and appearances fitted to the widgets' rectangles.
#include "ipfield.h"
#include "rip/ripprivate.h"
#include "rip_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace riptest;

TEST(RenderFieldsChoice, KindsAndFlagsDecideWhatIsDrawn)
{
    const int hidden = 2, print = 4, noView = 32;
    const struct {
        int kind, ff, f;
        uint32_t exportMode, printing;
        bool drawn;
        const char* what;
    } cases[] = {
        {IP_FIELD_BUTTON, 0, print, 1, 0, true, "a check box in an image file"},
        {IP_FIELD_BUTTON, 0, print, 0, 0, false, "a check box on the screen is the view's control"},
        {IP_FIELD_TEXT, 0, print, 0, 0, true, "an editable text field on the screen shows its value"},
        {IP_FIELD_TEXT, IP_FF_READONLY, 0, 0, 0, true, "a read-only text field on the screen"},
        {IP_FIELD_CHOICE, 0, 0, 0, 0, false, "a list on the screen is the view's control"},
        {IP_FIELD_SIGNATURE, 0, 0, 0, 0, true, "a signature on the screen"},
        {IP_FIELD_STATIC_TEXT, 0, 0, 0, 0, true, "a field drawn as it is"},
        {IP_FIELD_LINK, 0, 0, 0, 0, false, "a link button without a field editor"},
        {IP_FIELD_TEXT, 0, hidden | print, 1, 1, false, "hidden, even with the print flag"},
        {IP_FIELD_TEXT, 0, noView, 1, 0, false, "no-view in an image file"},
        {IP_FIELD_TEXT, 0, noView | print, 1, 1, true, "no-view on paper with the print flag"},
        {IP_FIELD_TEXT, 0, 0, 1, 1, false, "on paper without the print flag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ripFieldIsDrawn(c.kind, c.ff, c.f, c.exportMode, c.printing), c.drawn) << c.what;
}

// A 300 x 300 page with an AcroForm of:
//   a text field at 20..200 x 200..230 whose value "HELLO" is drawn in its
//     appearance (Helvetica 14, black);
//   a check box at 20..40 x 100..120, on (AS /Yes: a black square);
//   a check box at 60..80 x 100..120, off (AS /Off: nothing);
//   a hidden text field (F 2) at 100..140 x 100..120 filled black;
//   a text field at 200..250 x 20..50 whose appearance's BBox [10 10 60 40]
//     is filled red (fitted to the rectangle, no white border);
//   a widget without AcroForm entry listed only in Annots, at 160..190 x
//     100..120, filled blue;
//   a list box at 100..160 x 150..180 whose appearance (green) runs 20 units
//     past its BBox [0 0 60 30] on every side: the box clips it;
//   damaged widgets drawing nothing: a rectangle without width at x 260, a
//     state AS names that its appearances lack, an appearance that is a
//     number.
const char* const kFieldsPage = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
def form(body, bbox, fonts=False):
    res = Dictionary(Font=Dictionary(Helv=helv)) if fonts else Dictionary()
    return pikepdf.Stream(pdf, body, Type=Name.XObject, Subtype=Name.Form, BBox=bbox, Resources=res)
fields = []
annots = []
def add(d, in_fields=True):
    d.Type = Name.Annot
    d.Subtype = Name.Widget
    d.P = page.obj
    w = pdf.make_indirect(d)
    annots.append(w)
    if in_fields:
        fields.append(w)
add(Dictionary(FT=Name.Tx, T=String('name'), V=String('HELLO'), Rect=[20, 200, 200, 230], F=4,
               DA=String('/Helv 14 Tf 0 g'),
               AP=Dictionary(N=form(b'/Tx BMC q BT /Helv 14 Tf 0 g 4 9 Td (HELLO) Tj ET Q EMC', [0, 0, 180, 30],
                                    True))))
on = form(b'0 g 0 0 20 20 re f', [0, 0, 20, 20])
off = form(b'', [0, 0, 20, 20])
add(Dictionary(FT=Name.Btn, T=String('yes'), V=Name.Yes, AS=Name.Yes, Rect=[20, 100, 40, 120], F=4,
               AP=Dictionary(N=Dictionary(Yes=on, Off=off))))
add(Dictionary(FT=Name.Btn, T=String('no'), V=Name.Off, AS=Name.Off, Rect=[60, 100, 80, 120], F=4,
               AP=Dictionary(N=Dictionary(Yes=form(b'0 g 0 0 20 20 re f', [0, 0, 20, 20]), Off=off))))
add(Dictionary(FT=Name.Tx, T=String('hidden'), Rect=[100, 100, 140, 120], F=2,
               AP=Dictionary(N=form(b'0 g 0 0 40 20 re f', [0, 0, 40, 20]))))
add(Dictionary(FT=Name.Tx, T=String('offset'), Rect=[200, 20, 250, 50], F=4,
               AP=Dictionary(N=form(b'1 0 0 rg 10 10 50 30 re f', [10, 10, 60, 40]))))
add(Dictionary(FT=Name.Tx, T=String('orphan'), Rect=[160, 100, 190, 120], F=4,
               AP=Dictionary(N=form(b'0 0 1 rg 0 0 30 20 re f', [0, 0, 30, 20]))), in_fields=False)
add(Dictionary(FT=Name.Ch, Ff=0, T=String('list'), Rect=[100, 150, 160, 180], F=4,
               AP=Dictionary(N=form(b'0 1 0 rg -20 -20 100 70 re f', [0, 0, 60, 30]))))
black = form(b'0 g 0 0 40 30 re f', [0, 0, 40, 30])
add(Dictionary(FT=Name.Tx, T=String('flat'), Rect=[260, 100, 260, 130], F=4, AP=Dictionary(N=black)))
add(Dictionary(FT=Name.Btn, T=String('maybe'), AS=Name.Maybe, Rect=[220, 100, 240, 120], F=4,
               AP=Dictionary(N=Dictionary(Yes=black))))
add(Dictionary(FT=Name.Tx, T=String('number'), Rect=[220, 150, 240, 170], F=4, AP=Dictionary(N=7)))
page.obj.Annots = Array(annots)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields), DA=String('/Helv 0 Tf 0 g'),
                               DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[1])
)";

TEST(RenderFieldsPass, FilledFormShowsItsValues)
{
    if (!havePikepdf())
        GTEST_SKIP() << "pikepdf missing";
    TempDir dir;
    std::string pdf = dir.file("fields.pdf");
    ASSERT_EQ(quarntest::python(kFieldsPage, {pdf}), 0);
    std::string drawn = dir.path() + "/fields";
    ASSERT_EQ(render({pdf, "0", drawn, "--format", "ppm"}), 0);
    Ppm image;
    ASSERT_TRUE(readPpm(drawn + "-0.ppm", &image));
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 300);
    auto rgb = [&](int x, int y) {
        int row = image.height - 1 - y;
        return std::vector<int> {image.at(x, row, 0), image.at(x, row, 1), image.at(x, row, 2)};
    };
    auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (int k = 0; k < 3; k++)
            if (std::abs(got[k] - want[k]) > 24)
                return false;
        return true;
    };
    // The value's glyphs: dark pixels inside the text field, none beside it.
    auto darkIn = [&](int l, int b, int r, int t) {
        int dark = 0;
        for (int y = b; y < t; y++)
            for (int x = l; x < r; x++) {
                std::vector<int> p = rgb(x, y);
                dark += p[0] < 100 && p[1] < 100 && p[2] < 100 ? 1 : 0;
            }
        return dark;
    };
    EXPECT_GT(darkIn(20, 200, 80, 230), 60) << "the text value is drawn";
    EXPECT_EQ(darkIn(120, 200, 200, 230), 0) << "nothing beyond the value's text";
    using V = std::vector<int>;
    const struct {
        int x, y;
        V want;
        const char* what;
    } cases[] = {
        {30, 110, V {0, 0, 0}, "a check box that is on shows its on appearance"},
        {70, 110, V {255, 255, 255}, "a check box that is off shows its off appearance"},
        {120, 110, V {255, 255, 255}, "a hidden widget is not drawn"},
        {202, 22, V {255, 0, 0}, "an appearance box away from the origin fills the rectangle (corner)"},
        {248, 48, V {255, 0, 0}, "an appearance box away from the origin fills the rectangle (far corner)"},
        {175, 110, V {0, 0, 255}, "a widget found only through Annots"},
        {130, 165, V {0, 255, 0}, "a list's drawing beyond its box shows inside it"},
        {130, 140, V {255, 255, 255}, "nothing of the list's drawing below its box"},
        {130, 190, V {255, 255, 255}, "nothing of the list's drawing above its box"},
        {90, 165, V {255, 255, 255}, "nothing of the list's drawing left of its box"},
        {170, 165, V {255, 255, 255}, "nothing of the list's drawing right of its box"},
        {261, 110, V {255, 255, 255}, "a rectangle without width"},
        {230, 110, V {255, 255, 255}, "a state without an appearance"},
        {230, 160, V {255, 255, 255}, "an appearance that is no stream"},
    };
    for (const auto& c : cases) {
        V got = rgb(c.x, c.y);
        EXPECT_TRUE(near(got, c.want)) << c.what << ": " << got[0] << "," << got[1] << "," << got[2];
    }
}

} // namespace
