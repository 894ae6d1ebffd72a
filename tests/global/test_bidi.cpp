// Lines put in display order: right-to-left runs turned round (brackets
// mirrored, surrogate pairs whole) inside a line whose direction its first
// strong character gives; each line of several on its own; the lines a
// paragraph is wrapped into each ordered in the paragraph's direction; text
// without right-to-left characters as it came.
#include "global/text/bidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BidiTest, LinesAreReorderedForDisplay)
{
    const struct {
        const char16_t* logical;
        const char16_t* visual;
    } cases[] = {
        {u"", u""},
        {u"Hello, world", u"Hello, world"},
        {u"\u03ba\u03b1\u03bb\u03ae", u"\u03ba\u03b1\u03bb\u03ae"},
        // Hebrew and Arabic words turn round; a space between two stays.
        {u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", u"\u05dd\u05dc\u05d5\u05e2 \u05dd\u05d5\u05dc\u05e9"},
        {u"\u0645\u0631\u062d\u0628\u0627", u"\u0627\u0628\u062d\u0631\u0645"},
        // A left-to-right line keeps its Latin in place; the number after
        // the Hebrew word goes with it.
        {u"abc \u05d0\u05d1 12", u"abc 12 \u05d1\u05d0"},
        // A right-to-left line: a Latin run inside it keeps its own order.
        {u"\u05d0\u05d1 abc", u"abc \u05d1\u05d0"},
        // Brackets of a right-to-left run are mirrored.
        {u"(\u05d0\u05d1)", u"(\u05d1\u05d0)"},
        // A character beyond the basic plane stays one pair.
        {u"\u05d0\U0001F600\u05d1", u"\u05d1\U0001F600\u05d0"},
        // Lines in order, each turned on its own, line ends kept.
        {u"\u05d0\u05d1\r\u05d2\u05d3\nxy\r\n\u05d4\u05d5", u"\u05d1\u05d0\r\u05d3\u05d2\nxy\r\n\u05d5\u05d4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(olkBidiVisualOrder(c.logical), std::u16string(c.visual))
            << std::u16string(c.logical).size() << " units starting " << static_cast<int>(c.logical[0]);
}

TEST(BidiTest, WrappedLinesAreOrderedInTheirParagraphsDirection)
{
    const struct {
        const char16_t* logical;
        std::vector<size_t> breaks;
        const char16_t* visual;
    } cases[] = {
        // A right-to-left paragraph over two lines: its first words on the
        // first line, the space at the break left out.
        {u"\u05d0\u05d1 \u05d2\u05d3 \u05d4\u05d5", {6}, u"\u05d3\u05d2 \u05d1\u05d0\r\u05d5\u05d4"},
        // A left-to-right paragraph whose second line starts in Hebrew: the
        // Hebrew stays at the left, as the paragraph runs.
        {u"ab \u05d0\u05d1 \u05d2\u05d3 cd", {6}, u"ab \u05d1\u05d0\r\u05d3\u05d2 cd"},
        // Breaks count in the whole text; a paragraph's own end is no break.
        {u"ab\r\u05d0\u05d1 \u05d2\u05d3", {3, 6}, u"ab\r\u05d1\u05d0\r\u05d3\u05d2"},
        // Latin lines are only broken.
        {u"one two three", {4, 8}, u"one\rtwo\rthree"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(olkBidiVisualOrder(c.logical, c.breaks), std::u16string(c.visual))
            << std::u16string(c.logical).size() << " units starting " << static_cast<int>(c.logical[0]);
}

} // namespace
