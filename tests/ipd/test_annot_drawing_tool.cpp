// quarntool annot-drawing on markup annotations without an appearance
// stream: the lines, polylines and rectangles drawn from QuadPoints, Rect and
// BS, in the annotation's own space, with their widths and point counts.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using filtertest::quarntoolPath;

// One page of annotations without AP, in the order of the cases below.
const char* kMarkupPage
    = "import pikepdf, sys\n"
      "pdf = pikepdf.new()\n"
      "pdf.add_blank_page(page_size=(300, 300))\n"
      "def annot(subtype, rect, **extra):\n"
      "    d = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name('/' + subtype), Rect=rect,\n"
      "                           C=[1, 0, 0], **extra)\n"
      "    return pdf.make_indirect(d)\n"
      "level = [110, 140, 190, 140, 110, 120, 190, 120]\n"
      "pdf.pages[0].Annots = pdf.make_indirect([\n"
      "    annot('StrikeOut', [100, 100, 200, 150], QuadPoints=level),\n"
      "    annot('StrikeOut', [100, 100, 200, 150], QuadPoints=[120, 110, 120, 140, 130, 110, 130, 140]),\n"
      "    annot('Underline', [100, 100, 200, 150], QuadPoints=level),\n"
      "    annot('Caret', [100, 100, 120, 120]),\n"
      "    annot('Squiggly', [100, 100, 200, 150], QuadPoints=[110, 140, 140, 140, 110, 120, 140, 120]),\n"
      "    annot('Squiggly', [100, 100, 200, 150], QuadPoints=[110, 140, 122, 140, 110, 120, 122, 120]),\n"
      "    annot('Square', [50, 50, 150, 100], BS=pikepdf.Dictionary(W=2)),\n"
      "    annot('Square', [50, 50, 150, 100], BS=pikepdf.Dictionary(S=pikepdf.Name.D)),\n"
      "    annot('Text', [10, 10, 30, 30]),\n"
      "])\n"
      "pdf.save(sys.argv[1])\n";

// The script in kMarkupPage writes one page of annotations into a temporary folder, then quarntool
// runs once per annotation in a process of its own and its whole output is compared as text. The
// index passed to the tool is the position in Annots, so the cases must stay in the order of the
// annot() calls; adding one in the middle of either list shifts all later pairs.
TEST(AnnotDrawingToolTest, MarkupDrawingsFollowTheirEntries)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    quarntest::TempDir dir;
    std::string input = dir.file("markup.pdf");
    ASSERT_EQ(quarntest::python(kMarkupPage, {input}), 0);
    // The path line gives the box in the annotation's own space and the bounds line the same box
    // on the page, moved by the lower left corner of Rect. For the strike-out, the quad runs from
    // y 120 to 140, so its middle is 130, or 30 above Rect's bottom of 100; half the width on each
    // side gives 29.5 to 30.5, and 129.5 to 130.5 on the page.
    const struct Case {
        const char* name;
        const char* output;
    } cases[] = {
        // Lines of width 1: boxes widened across the line only.
        {"strike-out", "path 15 10 29.5 90 30.5 width=1 points=2\nbounds 110 129.5 190 130.5\n"},
        {"strike-out turned 90 degrees", "path 15 24.5 10 25.5 40 width=1 points=2\nbounds 124.5 110 125.5 140\n"},
        {"underline", "path 15 10 19.5 90 20.5 width=1 points=2\nbounds 110 119.5 190 120.5\n"},
        {"caret", "path 15 -0.447 -0.224 20.447 20.224 width=1 points=3\nbounds 99.553 99.776 120.447 120.224\n"},
        // From x 10 to 38 in steps of 2, and to 20.8 in steps of 1.2.
        {"squiggly 30 wide",
            "path 15 9.536 19.814 38.464 25.186 width=1 points=15\nbounds 109.536 119.814 138.464 125.186\n"},
        {"squiggly 12 wide",
            "path 15 9.514 19.883 21.286 25.117 width=1 points=10\nbounds 109.514 119.883 121.286 125.117\n"},
        {"square with a width", "path 15 -1 -1 101 51 width=2 points=5\nbounds 49 49 151 101\n"},
        {"square without a width", "path 15 -0.5 -0.5 100.5 50.5 width=0 points=5\nbounds 49.5 49.5 150.5 100.5\n"},
        {"other kind", "none\n"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        std::string output, errors;
        EXPECT_EQ(quarntest::runSeparately({quarntoolPath(), "annot-drawing", input, "0", std::to_string(i)}, &output, &errors),
            0)
            << cases[i].name << ": " << errors;
        EXPECT_EQ(output, cases[i].output) << cases[i].name;
    }
    // The page holds nine annotations, 0 to 8, so 9 is the first index past the end. The tool has
    // to end with 1 and name the index in its error output.
    std::string output, errors;
    EXPECT_EQ(quarntest::runSeparately({quarntoolPath(), "annot-drawing", input, "0", "9"}, &output, &errors), 1);
    EXPECT_NE(errors.find("no annotation 9"), std::string::npos) << errors;
}

} // namespace
