// Lines put in display order: right-to-left runs turned round (brackets
// mirrored, surrogate pairs whole) inside a line whose direction its first
// strong character gives; each line of several on its own; the lines a
// paragraph is wrapped into each ordered in the paragraph's direction; text
// without right-to-left characters as it came. Arabic letters joined into
// the forms their neighbours give them, lam and alef into one ligature, and
// read back from those forms as the letters typed.
#include "global/text/arabicshape.h"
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

// Letters shaped in logical order: initial, medial, final and isolated
// forms, lam-alef ligatures, line ends and non-joining letters breaking the
// joins; then put in display order as the fields draw them.
TEST(BidiTest, ArabicLettersAreJoined)
{
    const struct {
        const char16_t* logical;
        const char16_t* shaped; // logical order, ligatures
        const char16_t* cells; // logical order, one character each
    } cases[] = {
        // meem initial, reh final, hah initial (reh does not join on), beh
        // medial, alef final.
        {u"\u0645\u0631\u062d\u0628\u0627", u"\ufee3\ufeae\ufea3\ufe92\ufe8e", u"\ufee3\ufeae\ufea3\ufe92\ufe8e"},
        // Seen initial, lam-alef final ligature, meem isolated after the alef;
        // in cells the lam medial and the alef final.
        {u"\u0633\u0644\u0627\u0645", u"\ufeb3\ufefc\ufee1", u"\ufeb3\ufee0\ufe8e\ufee1"},
        // A lam-alef with hamza starting a word: the isolated ligature.
        {u"\u0644\u0623", u"\ufef7", u"\ufedf\ufe84"},
        // Latin and digits between Arabic words stay; spaces break joins.
        {u"\u0639\u062f\u062f 12 ab \u0628\u0628", u"\ufecb\ufeaa\ufea9 12 ab \ufe91\ufe90",
            u"\ufecb\ufeaa\ufea9 12 ab \ufe91\ufe90"},
        // Two lines: the line end ends the word on the first.
        {u"\u0628\u0628\r\u0628\u0628", u"\ufe91\ufe90\r\ufe91\ufe90", u"\ufe91\ufe90\r\ufe91\ufe90"},
        // Other scripts as they are.
        {u"Hello", u"Hello", u"Hello"},
        {u"\u05e9\u05dc\u05d5\u05dd \u03ba\u03b1 \u4f60", u"\u05e9\u05dc\u05d5\u05dd \u03ba\u03b1 \u4f60",
            u"\u05e9\u05dc\u05d5\u05dd \u03ba\u03b1 \u4f60"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string logical = c.logical;
        EXPECT_EQ(olkArabicShape(logical), std::u16string(c.shaped)) << logical.size() << " units";
        EXPECT_EQ(olkArabicShape(logical, false), std::u16string(c.cells)) << logical.size() << " units";
        // Every form reads back as its letters.
        std::u16string back;
        for (char16_t u : olkArabicShape(logical))
            back += olkArabicLetters(u);
        EXPECT_EQ(back, logical);
    }
    // A shaped word goes into display order as one right-to-left run.
    EXPECT_EQ(olkBidiVisualOrder(olkArabicShape(u"\u0633\u0644\u0627\u0645 ab")), u"ab \ufee1\ufefc\ufeb3");
    EXPECT_EQ(olkArabicLetters(u'a'), u"a");
}

} // namespace
