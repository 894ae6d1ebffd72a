// Text runs taken apart and put together: split points, spaces and leading
// spaces, deleting a character, the split views of page analysis, the
// page-wide join, and the colour, scale and hidden-text helpers.
#include "test_content_support.h"

#include "ipfont.h"
#include "ipsettings.h"
#include "iptext.h"

#include <cstdlib>

namespace {

using namespace contenttest;

// Setting the fields by name keeps the argument order independent of the order in which OLKRect
// declares them.
OLKRect box(float left, float bottom, float right, float top)
{
    OLKRect r;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
    r.top = top;
    return r;
}

class TextSplitTest : public ContentTest
{
protected:
    // Each case reads a file of its own.
    IPPage* readCase(const std::string& content)
    {
        PdfFile pdf = contentPdf(content, kHelveticaF1);
        IPDoc* d = openPath(write(pdf.build(), "case" + std::to_string(++cases) + ".pdf"));
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        IPPage* page = d ? load(d, 0) : nullptr;
        if (page)
            ipPageGetFirstVisObj(page, &status);
        return page;
    }
    int cases = 0;

    // Splits and joins change the tree, so tests call this again after an operation and do not
    // keep an older list.
    static std::vector<IPVisText*> runs(IPPage* page)
    {
        std::vector<IPVisText*> out;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                out.push_back(static_cast<IPVisText*>(v));
        return out;
    }
    // A split point reads '|', a neutralised one '~', a space '_'.
    static std::string text(const CharRecord* r, int n)
    {
        std::string s;
        for (int i = 0; i < n; i++) {
            int u = r[i].unicode;
            s += u == 0xFFFC ? '|' : u == 0xFFFD ? '~' : u == 32 ? '_' : static_cast<char>(u);
        }
        return s;
    }
    static std::string text(const IPVisText* t)
    {
        // A run without a character string reads as "", the same as one whose string is empty.
        return t->chars ? text(t->chars->records(), t->chars->count) : "";
    }
    // The page's runs, separated by '/'.
    static std::string texts(IPPage* page)
    {
        std::string s;
        for (IPVisText* t : runs(page))
            s += (s.empty() ? "" : "/") + text(t);
        return s;
    }
};

TEST_F(TextSplitTest, SplitPointsSpacesAndLeadingSpaces)
{
    // 5 Tc at size 10 spaces the letters 500 units apart: past the space
    // width, so a split point comes between each two.
    struct Case {
        const char* name;
        const char* content;
        // The splitting functions share this signature, so one loop can run them all, each on the
        // first run of its page.
        int (*op)(IPPage*, IPVis*);
        const char* before;
        const char* after;
    };
    // Splitting at a mark handles only the first one and consumes it: "A|B|C" becomes "A/B|C".
    // Splitting at spaces puts the space at the head of the following word, and leading or
    // trailing spaces make no split. A run of nothing but spaces stays whole, so no empty run
    // appears.
    const Case cases[] = {
        {"mark", "BT /F1 10 Tf 100 700 Td 5 Tc (ABC) Tj ET", ipTextSplitAtMark, "A|B|C", "A/B|C"},
        {"no mark", "BT /F1 10 Tf 100 700 Td (ABC) Tj ET", ipTextSplitAtMark, "ABC", "ABC"},
        {"leading", "BT /F1 10 Tf 100 700 Td (  AB) Tj ET", ipTextSplitLeadingSpaces, "__AB", "__/AB"},
        {"only spaces", "BT /F1 10 Tf 100 700 Td (   ) Tj ET", ipTextSplitLeadingSpaces, "___", "___"},
        {"no leading", "BT /F1 10 Tf 100 700 Td (A B) Tj ET", ipTextSplitLeadingSpaces, "A_B", "A_B"},
        {"spaces", "BT /F1 10 Tf 100 700 Td (ab cd e) Tj ET", ipTextSplitAtSpaces, "ab_cd_e", "ab/_cd/_e"},
        {"outer spaces", "BT /F1 10 Tf 100 700 Td ( ab ) Tj ET", ipTextSplitAtSpaces, "_ab_", "_ab_"},
    };
    for (const Case& c : cases) {
        IPPage* page = readCase(c.content);
        ASSERT_NE(page, nullptr) << c.name;
        // The starting text is asserted first, because the marks come from reading the content and
        // the expected result means nothing without them.
        ASSERT_EQ(texts(page), c.before) << c.name;
        EXPECT_EQ(c.op(page, runs(page)[0]), 0) << c.name;
        EXPECT_EQ(texts(page), c.after) << c.name;
    }
}

TEST_F(TextSplitTest, SplitPointsAtTheEndsAreNeutralised)
{
    IPPage* page = readCase("BT /F1 10 Tf 100 700 Td (ABC) Tj ET");
    ASSERT_NE(page, nullptr);
    IPVisText* t = runs(page)[0];
    // The C is overwritten with a mark, which leaves no character after it. Splitting there would
    // give an empty run, so the mark becomes 0xFFFD and the run stays in one piece.
    t->chars->records()[2].unicode = 0xFFFC;
    EXPECT_EQ(ipTextSplitAtMark(page, t), 0);
    EXPECT_EQ(texts(page), "AB~");
    // Page-wide: every run split at every point, in tree order.
    page = readCase("BT /F1 10 Tf 100 700 Td 5 Tc (ABC) Tj 0 -20 Td (DE) Tj ET");
    ASSERT_NE(page, nullptr);
    // Unlike a single ipTextSplitAtMark, this goes on until no mark is left, so A|B|C gives three
    // runs and D|E two.
    EXPECT_EQ(ipPageSplitTextAtMarks(page), 0);
    EXPECT_EQ(texts(page), "A/B/C/D/E");
    // The split runs keep their places on the line.
    std::vector<IPVisText*> all = runs(page);
    // B starts after the 6.67 of A and the 5 of character spacing, at 111.67. Dropping the mark
    // must not move it.
    EXPECT_NEAR(all[1]->textMatrix.e, 100 + 6.67 + 5, 0.01);
    EXPECT_NEAR(all[1]->bbox.left, all[1]->textMatrix.e, 0.01);
}

TEST_F(TextSplitTest, DeletingACharacter)
{
    // Helvetica at 10: A 6.67, B 6.67, C 7.22, D 7.22 wide, from x 100.
    struct Case {
        int index;
        const char* after;
        float left; // of the first run
        float right;
    };
    // The remaining letters stay where they were. Without the A the run starts at 106.67 and still
    // ends at 127.78; without the D it ends at 120.56. Taking out the B leaves a hole that one run
    // cannot hold, so CD becomes a run of its own.
    const Case cases[] = {
        {0, "BCD", 106.67f, 127.78f}, {3, "ABC", 100, 120.56f}, {1, "A/CD", 100, 106.67f},
        {4, "ABCD", 100, 127.78f}, // beyond the run: nothing changes
    };
    for (const Case& c : cases) {
        IPPage* page = readCase("BT /F1 10 Tf 100 700 Td (ABCD) Tj ET");
        ASSERT_NE(page, nullptr);
        IPVisText* t = runs(page)[0];
        // The selection is passed in and may be changed by the call. It starts on D, index 3 of
        // the full run.
        IPVis* selRun = t;
        int selIndex = 3;
        EXPECT_EQ(ipTextDeleteChar(page, t, c.index, &selRun, &selIndex), 0) << c.index;
        EXPECT_EQ(texts(page), c.after) << c.index;
        EXPECT_NEAR(t->bbox.left, c.left, 0.01) << c.index;
        EXPECT_NEAR(t->bbox.right, c.right, 0.01) << c.index;
        EXPECT_NEAR(t->textMatrix.e, c.left, 0.01) << c.index;
        if (c.index == 1) {
            // The selection after the deleted character follows into the new run.
            EXPECT_EQ(selRun, runs(page)[1]);
            // D was index 3 of ABCD and is index 1 of the new run CD.
            EXPECT_EQ(selIndex, 1);
            // C keeps its old place, after the 13.34 of A and B, although B is gone.
            EXPECT_NEAR(runs(page)[1]->bbox.left, 113.34, 0.01);
        }
    }
    IPPage* page = readCase("BT /F1 10 Tf 100 700 Td (A) Tj ET");
    ASSERT_NE(page, nullptr);
    // Deleting the only character leaves an empty run in the tree and does not remove the run.
    // Null is accepted for the selection when there is none to follow.
    EXPECT_EQ(ipTextDeleteChar(page, runs(page)[0], 0, nullptr, nullptr), 0);
    EXPECT_EQ(ipTextGetNumChars(runs(page)[0]), 0);
}

TEST_F(TextSplitTest, SplitViewsRecordPartsWithoutShorteningTheRun)
{
    // A 100-106.67, B -113.34, C -120.56, D -127.78, E -134.45, F -140.56.
    struct Case {
        const char* name;
        OLKRect rect;
        std::vector<int> starts;
        const char* part1;
    };
    // The first rectangle goes from 114 to 127, while C starts at 113.34 and D ends at 127.78.
    // Both count as inside although each sticks out a little. A rectangle that misses the text
    // sideways or in height leaves a single part starting at 0.
    const Case cases[] = {
        {"middle", box(114, 695, 127, 710), {0, 2, 4}, "CD"},
        {"to the end", box(114, 695, 200, 710), {0, 2}, "CDEF"},
        {"right of the text", box(150, 695, 160, 710), {0}, nullptr},
        {"above the line", box(114, 720, 127, 730), {0}, nullptr},
    };
    for (const Case& c : cases) {
        IPPage* page = readCase("BT /F1 10 Tf 100 700 Td (ABCDEF) Tj ET");
        ASSERT_NE(page, nullptr);
        IPVisText* t = runs(page)[0];
        OLKRect before = t->bbox;
        EXPECT_EQ(ipTextSplitAtRect(page, t, &c.rect), 0) << c.name;
        // The parts are only recorded next to the run: it keeps its six characters and exactly the
        // same left and right edges.
        EXPECT_EQ(ipTextGetNumChars(t), 6) << c.name;
        EXPECT_EQ(t->bbox.left, before.left) << c.name;
        EXPECT_EQ(t->bbox.right, before.right) << c.name;
        int32_t starts[300];
        // The result is the number of starts written, so only the first n entries of the array
        // hold anything.
        int n = ipTextGetPartStarts(t, starts, 300);
        EXPECT_EQ(std::vector<int>(starts, starts + n), c.starts) << c.name;
        EXPECT_EQ(ipTextGetNumParts(t), static_cast<int>(c.starts.size())) << c.name;
        OLKQuad q;
        // Part 0 exists even when nothing was split, and is then the whole run, as the else branch
        // below checks.
        ASSERT_EQ(ipTextGetPartQuad(t, 0, &q), 0);
        if (c.part1) {
            // The caller gets a string of its own for the part and frees it; the run's characters
            // are not affected.
            CharString* cs = ipTextGetPartChars(t, 1);
            ASSERT_NE(cs, nullptr) << c.name;
            EXPECT_EQ(text(cs->records(), cs->count), c.part1) << c.name;
            std::free(cs);
            // Part 0's quad ends where part 1 starts.
            EXPECT_NEAR(q.lr.x, 113.34, 0.01) << c.name;
            OLKQuad q1;
            ASSERT_EQ(ipTextGetPartQuad(t, 1, &q1), 0);
            EXPECT_NEAR(q1.ll.x, 113.34, 0.01) << c.name;
        } else {
            EXPECT_NEAR(q.lr.x, before.right, 0.01) << c.name;
        }
        // Parts are numbered from 0, so an index equal to their number is already out of range.
        EXPECT_EQ(ipTextGetPartQuad(t, static_cast<int>(c.starts.size()), &q), OLK_E_RANGE) << c.name;
    }
}

TEST_F(TextSplitTest, NeighbouringRunsJoinOnThePage)
{
    // Runs of two letters each; AB ends at 113.34, CD at 127.78, EF at 140.56.
    struct Case {
        const char* name;
        const char* content;
        const char* after;
    };
    // Apart from the first, each case differs in one respect from a pair that would join. The gap
    // case starts at 116, which is 2.66 past the end of AB. The single C does not join although it
    // touches AB.
    const Case cases[] = {
        {"three in a row",
            "BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F1 10 Tf 113.34 700 Td (CD) Tj ET "
            "BT /F1 10 Tf 127.78 700 Td (EF) Tj ET",
            "ABCDEF"},
        {"a path between",
            "BT /F1 10 Tf 100 700 Td (AB) Tj ET 0 0 5 5 re f BT /F1 10 Tf 113.34 700 Td (CD) Tj ET", "AB/CD"},
        {"another colour",
            "BT /F1 10 Tf 100 700 Td (AB) Tj ET 1 0 0 rg BT /F1 10 Tf 113.34 700 Td (CD) Tj ET", "AB/CD"},
        {"another size", "BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F1 11 Tf 113.34 700 Td (CD) Tj ET", "AB/CD"},
        {"a gap", "BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F1 10 Tf 116 700 Td (CD) Tj ET", "AB/CD"},
        {"another line", "BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F1 10 Tf 113.34 680 Td (CD) Tj ET", "AB/CD"},
        {"one letter", "BT /F1 10 Tf 100 700 Td (AB) Tj ET BT /F1 10 Tf 113.34 700 Td (C) Tj ET", "AB/C"},
    };
    for (const Case& c : cases) {
        IPPage* page = readCase(c.content);
        ASSERT_NE(page, nullptr) << c.name;
        EXPECT_EQ(ipPageJoinText(page), 0) << c.name;
        EXPECT_EQ(texts(page), c.after) << c.name;
    }
    // The three-run case is read again to look inside the joined run. It must reach to 140.56, the
    // end of EF, so the third run was taken in as well as the second.
    IPPage* page = readCase(cases[0].content);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageJoinText(page), 0);
    IPVisText* t = runs(page)[0];
    EXPECT_NEAR(t->bbox.left, 100, 0.01);
    EXPECT_NEAR(t->bbox.right, 140.56, 0.01);
    EXPECT_EQ(t->nextPart, nullptr);
    // The layout quad keeps the first run's own extent.
    EXPECT_NEAR(t->layoutQuad.lr.x, 113.34, 0.01);
    EXPECT_EQ(t->firstIndex, 0u);
}

TEST_F(TextSplitTest, PaintColoursByRenderMode)
{
    // The fill is red and the stroke blue, so the first component alone tells them apart in the
    // checks below: 1 for the fill and 0 for the stroke.
    IPPage* page = readCase("1 0 0 rg 0 0 1 RG BT /F1 10 Tf 100 700 Td (AB) Tj ET");
    ASSERT_NE(page, nullptr);
    IPVisText* t = runs(page)[0];
    // Mode: which colour shows the glyphs, and which colours paint.
    struct Case {
        int mode;
        bool strokeShows;
        int fillUse;
        int strokeUse;
    };
    // In this table -3 stands where the colour paints in that mode and -1 where it does not. Modes
    // 3 and 7 paint with neither, yet the colour that shows the glyphs is still the fill.
    const Case cases[] = {
        {0, false, -3, -1},
        {1, true, -1, -3},
        {2, false, -3, -3},
        {3, false, -1, -1},
        {5, true, -1, -3},
        {7, false, -1, -1},
    };
    for (const Case& c : cases) {
        ipTextSetRenderMode(t, c.mode);
        IPColour paint;
        ipTextGetPaintColour(t, &paint);
        EXPECT_EQ(paint.family, c.strokeShows ? t->strokeColour.family : t->fillColour.family) << c.mode;
        EXPECT_FLOAT_EQ(paint.components[0], c.strokeShows ? 0 : 1) << c.mode;
        IPColour fill, stroke;
        ipTextGetColours(t, &fill, &stroke, 0);
        EXPECT_EQ(fill.spaceId, c.fillUse) << c.mode;
        EXPECT_EQ(stroke.spaceId, c.strokeUse) << c.mode;
    }
    // The outline preview shows every run in black unless real colours are asked for.
    ipSetShowOutlines(1);
    IPColour fill;
    ipTextGetColours(t, &fill, nullptr, 0);
    EXPECT_EQ(fill.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_FLOAT_EQ(fill.components[0], 0);
    // The last argument of 1 asks for the real colours, so the red comes back while the preview is
    // still on. Null is accepted for the stroke that is not wanted.
    ipTextGetColours(t, &fill, nullptr, 1);
    EXPECT_FLOAT_EQ(fill.components[0], 1);
    // The setting belongs to no page or run, so leaving it on would turn the colours black in
    // tests that run later in the same process.
    ipSetShowOutlines(0);
    EXPECT_FALSE(ipTextUsesPattern(t));
}

TEST_F(TextSplitTest, ColoursDifferOnlyWhereTheyPaint)
{
    // The stroke changes between the first two strings and the fill between the last two, so each
    // neighbouring pair differs in one colour only.
    IPPage* page = readCase("BT /F1 10 Tf 100 700 Td (AB) Tj 0 0 1 RG (CD) Tj 1 0 0 rg (EF) Tj ET");
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> all = runs(page);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(ipTextColoursDiffer(all[0], all[1])); // only the unused stroke differs
    EXPECT_TRUE(ipTextColoursDiffer(all[1], all[2]));
    // Only the first run is changed to stroke, and that is enough for the stroke colours to count
    // in the comparison.
    ipTextSetRenderMode(all[0], 1);
    EXPECT_TRUE(ipTextColoursDiffer(all[0], all[1]));
}

TEST_F(TextSplitTest, HorizontalScaleAndHiddenText)
{
    IPPage* page = readCase("BT /F1 10 Tf 50 Tz 100 700 Td (AB) Tj ET");
    ASSERT_NE(page, nullptr);
    IPVisText* t = runs(page)[0];
    EXPECT_NEAR(ipTextGetHorizScale(t), 50, 0.01);
    // The scale goes into the matrix: at size 10 the horizontal entry becomes 10 * 200 / 100 = 20,
    // while the vertical one stays 10, so the letters get wider and not taller.
    ipTextSetHorizScale(t, 200);
    EXPECT_NEAR(ipTextGetHorizScale(t), 200, 0.01);
    EXPECT_NEAR(t->textMatrix.a, 20, 0.001);
    EXPECT_NEAR(t->textMatrix.d, 10, 0.001);
    EXPECT_EQ(t->horizScale, 200);
    EXPECT_FALSE(ipTextIsSkewed(t));

    // The count is set to zero so that it shows whether a call edited the page. A call that finds
    // the state already as asked returns 0 and must not count as an edit.
    page->editCount = 0;
    ipTextSetRenderMode(t, 3);
    t->renderMode |= IP_TEXT_MODE_KEEP;
    EXPECT_EQ(ipTextSetHidden(page, t, 0), 0); // already clear
    EXPECT_EQ(page->editCount, 0);
    EXPECT_EQ(ipTextSetHidden(page, t, 1), 1);
    EXPECT_TRUE(ipTextIsHidden(t));
    // Hiding sets a bit next to the mode and leaves mode 3 readable; only unhiding changes the
    // mode.
    EXPECT_EQ(ipTextGetRenderMode(t), 3);
    EXPECT_EQ(ipTextSetHidden(page, t, 1), 0);
    EXPECT_EQ(ipTextSetHidden(page, t, 0), 1);
    EXPECT_EQ(ipTextGetRenderMode(t), 0); // mode 3 goes with the hidden bit
    EXPECT_TRUE(ipTextHasEditFlag(t));
    EXPECT_GT(page->editCount, 0);
}

TEST_F(TextSplitTest, GroupRenderModeAndCopies)
{
    IPPage* page = readCase("1 0 0 rg BT /F1 10 Tf 100 700 Td (AB) Tj (CD) Tj ET");
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> all = runs(page);
    // Just the first run is passed, but the second one changes too. Both also lose their red fill
    // for black.
    ipGroupSetTextRenderMode(all[0], 1);
    for (IPVisText* t : all) {
        EXPECT_EQ(ipTextGetRenderMode(t), 1);
        EXPECT_EQ(t->fillColour.family, IP_COLOUR_DEVICE_GRAY);
        EXPECT_FLOAT_EQ(t->fillColour.components[0], 0);
    }
    // This page belongs to another document, so the copy has to stand on its own: it gets a
    // separate character string and is not yet linked to any neighbour.
    IPPage* other = readCase("");
    ASSERT_NE(other, nullptr);
    IPVisText* copy = ipTextCopyToPage(other, all[1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(copy), "CD");
    EXPECT_NE(copy->chars, all[1]->chars);
    EXPECT_EQ(copy->next, nullptr);
}

} // namespace
