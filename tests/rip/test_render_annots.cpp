// Which annotations the renderer's annotation pass draws, by kind and flags,
// on the screen, into image files and on paper.
#include "rip/ripprivate.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderAnnotsChoice, KindsAndFlagsDecideWhatIsDrawn)
{
    const uint32_t hidden = 2, print = 4, noView = 32;
    const struct {
        int kind;
        uint32_t flags, exportMode, printing;
        bool drawn;
        const char* what;
    } cases[] = {
        {RIP_ANNOT_STAMP, 0, 0, 0, true, "a stamp on the screen"},
        {RIP_ANNOT_HIGHLIGHT, 0, 1, 0, true, "a highlight in an image file"},
        {RIP_ANNOT_NOTE, 0, 0, 0, false, "a note on the screen is the view's note object"},
        {RIP_ANNOT_NOTE, 0, 1, 0, true, "a note in an image file"},
        {RIP_ANNOT_LINK, print, 1, 0, false, "a link"},
        {RIP_ANNOT_POPUP, print, 1, 0, false, "a popup"},
        {RIP_ANNOT_WIDGET, print, 1, 0, false, "a widget"},
        {0, print, 1, 0, false, "an unknown kind"},
        {RIP_ANNOT_STAMP, hidden | print, 1, 1, false, "hidden, even with the print flag"},
        {RIP_ANNOT_STAMP, noView, 1, 0, false, "no-view in an image file"},
        {RIP_ANNOT_STAMP, noView | print, 1, 1, true, "no-view on paper with the print flag"},
        {RIP_ANNOT_STAMP, 0, 1, 1, false, "on paper without the print flag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ripAnnotIsDrawn(c.kind, c.flags, c.exportMode, c.printing), c.drawn) << c.what;
}

} // namespace
