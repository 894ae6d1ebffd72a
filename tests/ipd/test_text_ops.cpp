// Text operators into text objects: where each character starts and ends,
// synthetic spaces, TJ merging and splitting, the trailing-space rule, text
// state through the quote operators, clip text, the line-break limit, a
// missing font resource, and degenerate sizes and matrices.
#include "test_content_support.h"

#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipselect.h"
#include "iptext.h"

namespace {

using namespace contenttest;

// F1 is Helvetica from the built-in metrics; F2 has a space 180 units wide
// and a and b 500 wide.
std::string fontResources()
{
    // The array starts at FirstChar 32, so the leading 180 is the space. The loop adds codes 33 to
    // 98: zeros up to 96, then 500 for a (97) and b (98). That makes 67 entries, which must match
    // LastChar 98 - FirstChar 32 + 1.
    std::string widths = "180";
    for (int c = 33; c <= 98; c++)
        widths += c >= 97 ? " 500" : " 0";
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
           " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 98 /Widths ["
        + widths + "] >> >> >>";
}
// Both fonts sit in this one string, so a test chooses its widths by naming /F1 or /F2 in its
// content.
const std::string kHelvetica = fontResources();

// The helpers reduce a page to values that are easy to compare: one string showing which
// characters fell into which text object, and the start and end point of a single character.
class TextOpsTest : public ContentTest
{
protected:
    // Each case of a table reads a file of its own.
    IPPage* readCase(const std::string& content, const std::string& resources)
    {
        // The counter goes up before the name is built, so the first file is case1.pdf and no case
        // writes over a file that an earlier case still has open.
        PdfFile pdf = contentPdf(content, resources);
        IPDoc* d = openPath(write(pdf.build(), "case" + std::to_string(++cases) + ".pdf"));
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        IPPage* page = d ? load(d, 0) : nullptr;
        // Only the status of this call is kept here. A document or page that did not open comes
        // back as null, so callers assert on the page before they use it.
        if (page)
            ipPageGetFirstVisObj(page, &status);
        return page;
    }
    int cases = 0;
    // The text objects of the page in tree order.
    std::vector<IPVisText*> texts(IPPage* page)
    {
        std::vector<IPVisText*> out;
        // The walk goes through the whole tree and not just the top level, so text nested in a
        // clip group is found too.
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                out.push_back(static_cast<IPVisText*>(v));
        return out;
    }
    static std::string text(const IPVisText* t)
    {
        std::string s;
        // A text object without a character string reads as "". A synthetic space is the value
        // 0xFFFC and becomes '_', while a real space stays ' ', which lets a test tell "A_B" from
        // "A B".
        for (int i = 0; t->chars && i < t->chars->count; i++) {
            int u = t->chars->records()[i].unicode;
            s += u == 0xFFFC ? '_' : static_cast<char>(u);
        }
        return s;
    }
    static std::string texts(const std::vector<IPVisText*>& list)
    {
        std::string s;
        // The bar marks the border between two objects: "AB" is one object and "A|B" is two. It is
        // added only once s holds something, so an empty object at the front leaves no bar.
        for (const IPVisText* t : list)
            s += (s.empty() ? "" : "|") + text(t);
        return s;
    }
    static OLKPoint start(const IPVisText* t, int i)
    {
        OLKPoint p;
        // Null is passed for the point that is not wanted. The index is not checked, so i must be
        // below the object's character count.
        ipCharGetPoints(&t->chars->records()[i], &p, nullptr);
        return p;
    }
    static OLKPoint end(const IPVisText* t, int i)
    {
        OLKPoint p;
        ipCharGetPoints(&t->chars->records()[i], nullptr, &p);
        return p;
    }
};

// A and B are both 667 units wide in Helvetica, so at size 10 each advances 6.67: A runs from 100
// to 106.67 and B from there to 113.34.
TEST_F(TextOpsTest, CharactersStartWhereTheOnesBeforeThemEnd)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (AB) Tj ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    auto list = texts(page);
    ASSERT_EQ(list.size(), 1u);
    IPVisText* t = list[0];
    EXPECT_EQ(text(t), "AB");
    EXPECT_FLOAT_EQ(start(t, 0).x, 100);
    EXPECT_FLOAT_EQ(start(t, 0).y, 700);
    EXPECT_NEAR(end(t, 0).x, 106.67, 0.001); // A is 667 units wide
    EXPECT_FLOAT_EQ(start(t, 1).x, end(t, 0).x);
    EXPECT_NEAR(end(t, 1).x, 113.34, 0.001);
    EXPECT_FLOAT_EQ(t->fontSize, 10);
    EXPECT_FLOAT_EQ(t->tfSize, 10);
    // The quad runs from the descent to the top of the em, over the glyphs.
    EXPECT_NEAR(t->bbox.left, 100, 0.001);
    EXPECT_NEAR(t->bbox.right, 113.34, 0.001);
    EXPECT_NEAR(t->bbox.top, 710, 0.001);
    // The pen moved on: the next string starts at the end.
    exec(page, "BT /F1 10 Tf 100 700 Td (A) Tj (B) Tj ET");
    // exec adds to the page and does not replace it. The AB of the first content is still list[0],
    // the new A is list[1] and the new B is list[2].
    list = texts(page);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NEAR(start(list[2], 0).x, 106.67, 0.001);
}

TEST_F(TextOpsTest, SpacingBeyondTheSpaceWidthMakesASyntheticSpace)
{
    // Tc 5 at size 10 opens 500 units; Helvetica's space is 278.
    struct Case {
        const char* content;
        const char* expected;
    };
    // A Tc of 2 opens 200 units, less than the 278 of the space, so that pair stays "AB". The
    // double quote takes its character spacing from its second operand, here the same 5 that gives
    // "A_B" with Tj.
    const Case cases[] = {
        {"BT /F1 10 Tf 0 Tc (AB) Tj ET", "AB"}, {"BT /F1 10 Tf 5 Tc (AB) Tj ET", "A_B"},
        {"BT /F1 10 Tf 2 Tc (AB) Tj ET", "AB"},
        {"BT /F1 10 Tf 5 Tc (A B) Tj ET", "A B"}, // next to a space: none
        {"BT /F1 10 Tf 3 Tr 5 Tc (AB) Tj ET", "AB"}, // invisible text: none
        {"BT /F1 10 Tf 0 5 (AB) \" ET", "AB"}, // the double quote: none
    };
    for (const Case& c : cases) {
        IPPage* page = readCase(c.content, kHelvetica);
        ASSERT_NE(page, nullptr);
        // The inner call collects the page's text objects and the outer overload joins them into
        // one string.
        EXPECT_EQ(texts(texts(page)), c.expected) << c.content;
    }
}

// TJ numbers are thousandths of the font size and are subtracted from the pen position. At size
// 10, -30 opens 0.3 points and -300 opens 3, while 200 pulls the pen back by 2.
TEST_F(TextOpsTest, KernedPiecesOfTJMergeOrSplit)
{
    struct Case {
        const char* array;
        const char* expected;
    };
    // A backward move of 100 splits after the single A but not after AB. Empty strings neither
    // count as characters nor cause a split themselves, and a name inside the array is passed
    // over.
    const Case cases[] = {
        {"[(A) -30 (B)]", "AB"},
        {"[(A) -300 (B)]", "A|B"},
        {"[(A) 200 (B)]", "A|B"},
        {"[(A) 100 (B)]", "A|B"}, // one character and a positive number
        {"[(AB) 100 (C)]", "ABC"},
        {"[() (AB) 5 () (C)]", "ABC"},
        {"[(A) 5 () (B)]", "A|B"},
        {"[(AB) /Name 12 (C)]", "ABC"},
    };
    for (const Case& c : cases) {
        IPPage* page = readCase(std::string("BT /F1 10 Tf ") + c.array + " TJ ET", kHelvetica);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(texts(texts(page)), c.expected) << c.array;
    }
}

// There is no Td, so the text starts at x 0. The a ends at 5.0, the space takes the pen to 6.8,
// and the kern of 180 units takes it back 1.8 to 5.0.
TEST_F(TextOpsTest, AKernAsWideAsTheTrailingSpaceDropsIt)
{
    // F2's space is 180 units wide.
    IPPage* page = read("BT /F2 10 Tf [(a ) 180 (b)] TJ ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    auto list = texts(page);
    // One object is expected: the kern neither splits the text nor leaves the space in its
    // characters.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text(list[0]), "ab");
    // (b) starts where the pen stood after the kern: a, the space, minus 180.
    EXPECT_NEAR(start(list[0], 1).x, 5.0, 0.001);
}

// The streams of a Contents array are one content: an operator whose operands
// end the stream before it still shows its text, where it would be.
TEST_F(TextOpsTest, OperandsCarryAcrossTheStreamsOfAContentsArray)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* expected;
        float y; // where the last string starts
    };
    // Each case cuts the content at another place: before the operator, inside an open array,
    // between number operands, before a quote operator, and inside a dictionary. The -250 is
    // enough to make "line" an object of its own. The y of 686 is 700 less 14, from Td or from the
    // TL that the quote operator uses.
    const Case cases[] = {
        {"TJ array", "BT /F1 10 Tf 72 700 Td [(One)-250(line)]", "TJ 0 -14 Td (Two) Tj ET", "One|line|Two", 686},
        {"array open", "BT /F1 10 Tf 72 700 Td [(One)-250", "(line)] TJ 0 -14 Td (Two) Tj ET", "One|line|Two", 686},
        {"Td operands", "BT /F1 10 Tf 72 700 Td (One) Tj 0 -14", "Td (Two) Tj ET", "One|Two", 686},
        {"quote", "BT /F1 10 Tf 14 TL 72 700 Td (One) Tj (Two)", "' ET", "One|Two", 686},
        {"marked content", "BT /F1 10 Tf 72 700 Td /Span << /ActualText (x)", ">> BDC (One) Tj EMC ET", "One", 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // contentPdf gives the frame of the file. Object 4 is then given as a page with two
        // content streams, 5 and 6, so these numbers and the parent 3 have to agree with the
        // frame.
        PdfFile pdf = contentPdf("", kHelvetica);
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents [5 0 R 6 0 R] /Resources "
                + kHelvetica + " >>");
        pdf.stream(5, "", c.first);
        pdf.stream(6, "", c.second);
        IPPage* page = read(pdf);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(status, 0) << olkGetErrorMessage();
        auto list = texts(page);
        EXPECT_EQ(texts(list), c.expected);
        // The EXPECT above lets the test go on after a mismatch, and back() on an empty vector is
        // undefined, hence the check. The x stays 72 for the later lines because Td counts from
        // the start of the line and not from the pen.
        if (!list.empty()) {
            EXPECT_FLOAT_EQ(start(list.back(), 0).x, 72);
            EXPECT_FLOAT_EQ(start(list.back(), 0).y, c.y);
        }
    }
}

// The first row of this matrix is zero, so horizontal advances collapse to nothing and the matrix
// has no inverse. The array then leaves no text object at all, not even an empty one.
TEST_F(TextOpsTest, TJUnderADegenerateMatrixMakesNothing)
{
    IPPage* page = read("BT /F1 10 Tf 0 0 0 1 0 0 Tm [(A) -30 (B)] TJ ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(texts(page).empty());
}

// Two strings shown under one graphics state in mode 7 go into a single clip group, and the page
// counts one text clip, not two.
TEST_F(TextOpsTest, ClipTextOfOneStateSharesOneGroup)
{
    IPPage* page = read("BT /F1 10 Tf 7 Tr (A) Tj (B) Tj ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(list(page), "group select\n  Text\n  Text\n");
    EXPECT_EQ(page->textClipCount, 1);
    EXPECT_EQ(ipTextGetRenderMode(texts(page)[0]), 7);
}

TEST_F(TextOpsTest, TextThatAddsToTheClipOpensTheClipGroup)
{
    // Modes 4 to 7 add their glyphs to the clip; 0 to 3 do not.
    const struct {
        int mode;
        const char* list;
    } cases[] = {
        {0, "Text\npath 5 0,0,5,5\n"},
        {3, "Text\npath 5 0,0,5,5\n"},
        {4, "group select\n  Text\n  path 5 0,0,5,5\n"},
        {5, "group select\n  Text\n  path 5 0,0,5,5\n"},
        {6, "group select\n  Text\n  path 5 0,0,5,5\n"},
    };
    for (const auto& c : cases) {
        // The rectangle is painted after ET but before Q, while a clip made by the text still
        // applies. It therefore lands inside the group for modes 4 to 6 and beside the text for 0
        // and 3.
        std::string content = "q BT /F1 10 Tf " + std::to_string(c.mode) + " Tr (A) Tj ET 0 0 5 5 re f Q";
        IPPage* page = readCase(content, kHelvetica);
        ASSERT_NE(page, nullptr) << c.mode;
        EXPECT_EQ(list(page), c.list) << "mode " << c.mode;
    }
}

TEST_F(TextOpsTest, PendingLineBreaksBeyond255FailTheString)
{
    IPPage* page = read("BT /F1 10 Tf ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    // The count is set directly in the parse context, as pending breaks left for the next string.
    // The failed string must leave no object behind: the size of 1 checked below counts only the
    // second attempt.
    page->parseContext->lineBreaks = 300;
    EXPECT_EQ(exec(page, "BT /F1 10 Tf (A) Tj ET"), OLK_E_LIMIT);
    EXPECT_STREQ(olkGetErrorMessage(), "Parse Info lineBreakCount 300 > 255");
    page->parseContext->lineBreaks = 3;
    EXPECT_EQ(exec(page, "BT /F1 10 Tf (A) Tj ET"), 0);
    auto list = texts(page);
    ASSERT_EQ(list.size(), 1u);
    // The string takes over the pending count and the context goes back to zero, so the same
    // breaks are not given to the next string as well.
    EXPECT_EQ(list[0]->lineBreaks, 3);
    EXPECT_EQ(page->parseContext->lineBreaks, 0);
}

TEST_F(TextOpsTest, TextStateOperators)
{
    // The double quote takes word spacing 2, character spacing 1 and the string. It first moves
    // down by the leading of 10, from y 500 to 490.
    IPPage* page = read("BT /F1 0 Tf 10 TL 1 0 0 1 50 500 Tm 2 1 (A) \" ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    // This is a reference to the page's own state, so the checks further down see what each later
    // exec changed.
    IPGState& g = page->gstate;
    EXPECT_FLOAT_EQ(g.wordSpacing, 2);
    EXPECT_FLOAT_EQ(g.charSpacing, 1);
    EXPECT_FLOAT_EQ(g.fontSize, 1); // Tf 0 selects size 1
    auto list = texts(page);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(start(list[0], 0).y, 490); // the double quote starts a new line
    EXPECT_FLOAT_EQ(start(list[0], 0).x, 50);
    // Errors of the operators.
    struct Case {
        const char* content;
        int rc;
    };
    // A missing operand is not treated alike everywhere: Tj and TJ without one do nothing and
    // return 0, while Tc and Tm report an underflow.
    const Case cases[] = {
        {"1.5 Tr", OLK_E_TYPE_CHECK},
        {"5 Tj", OLK_E_TYPE_CHECK},
        {"(x) TJ", OLK_E_TYPE_CHECK},
        {"/F1 /F1 Tf", OLK_E_TYPE_CHECK},
        {"5 10 Tf", OLK_E_TYPE_CHECK},
        {"Tj", 0},
        {"TJ", 0},
        {"Tc", OLK_E_STACK_UNDERFLOW},
        {"1 2 3 Tm", OLK_E_STACK_UNDERFLOW},
        {"1 2 d0 1 2 3 4 5 6 d1", 0},
    };
    for (const Case& c : cases) {
        // Operands left behind by a failed operator would be picked up by the next case; the empty
        // Tj, for one, would find a value. The stack is therefore cleared before each.
        ipParseContextClearOperands(page->parseContext);
        EXPECT_EQ(exec(page, c.content), c.rc) << c.content;
    }
    exec(page, "-50 Tz");
    EXPECT_FLOAT_EQ(g.horizontalScaling, -50);
    // A lone -50 is accepted as it is, as the check above shows, but with 80 below it on the stack
    // the 80 becomes the scale.
    exec(page, "80 -50 Tz");
    EXPECT_FLOAT_EQ(g.horizontalScaling, 80);
    exec(page, "3 Ts");
    EXPECT_FLOAT_EQ(g.rise, 3);
}

// The page has no font resources at all. The text must still be made, with widths to match: H is
// 722 units, so at size 12 it ends at 10 + 8.664 = 18.664.
TEST_F(TextOpsTest, AMissingFontResourceFallsBackToHelvetica)
{
    IPPage* page = read("BT /Nope 12 Tf 10 10 Td (Hi) Tj ET");
    ASSERT_NE(page, nullptr);
    auto list = texts(page);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text(list[0]), "Hi");
    char name[64];
    ipFontGetName(static_cast<IPFont*>(list[0]->font), name, sizeof name);
    EXPECT_STREQ(name, "Helvetica");
    EXPECT_NEAR(end(list[0], 0).x, 10 + 12 * 0.722, 0.001); // H from the built-in metrics
}

TEST_F(TextOpsTest, DegenerateSizesAndMatricesStoreFiniteNumbers)
{
    // The large cases are chosen to overflow: a float ends near 3.4e38, so the product of two such
    // numbers no longer fits.
    const char* cases[] = {
        "BT /F1 10 Tf 0 0 0 0 0 0 Tm (AB) Tj ET",
        "BT /F1 10 Tf 0 Tz (AB) Tj ET",
        "BT /F1 1e30 Tf 1e30 Tc (AB) Tj ET",
        "BT /F1 10 Tf 1e38 1e38 1e38 1e38 1e38 1e38 Tm (AB) Tj [(A) 1e38 (B)] TJ ET",
        "1e38 0 0 1e38 0 0 cm BT /F1 1e38 Tf (AB) Tj ET",
    };
    for (const char* c : cases) {
        IPPage* page = readCase(c, kHelvetica);
        ASSERT_NE(page, nullptr);
        // A case that makes no text object passes. The rule is only that whatever is stored is
        // finite, and isfinite rejects NaN as well as infinity.
        for (IPVisText* t : texts(page)) {
            for (int i = 0; i < t->chars->count; i++) {
                OLKPoint a = start(t, i), b = end(t, i);
                EXPECT_TRUE(
                    std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
                    << c;
            }
            for (const OLKPoint& p : {t->quad.ll, t->quad.ul, t->quad.ur, t->quad.lr})
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c;
            EXPECT_TRUE(std::isfinite(t->fontSize)) << c;
        }
    }
}

TEST_F(TextOpsTest, RenderModesToPaintCodes)
{
    // Modes 4 to 6 give the same codes as 0 to 2, since adding to the clip does not change how the
    // glyphs are painted. Modes 3 and 7 do not pair up that way: 3 shares 5 with plain fill and 7
    // has 18 to itself.
    const int expected[8] = {5, 15, 1, 5, 5, 15, 1, 18};
    for (int mode = 0; mode < 8; mode++)
        EXPECT_EQ(ipTextRenderModeToPaint(mode), expected[mode]) << mode;
}

TEST_F(TextOpsTest, LayoutAgainFromAnotherMatrix)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (AB) Tj ET", kHelvetica);
    ASSERT_NE(page, nullptr);
    IPVisText* t = texts(page)[0];
    // A copy of the matrix is shifted, so the layout starts at 110. The end matrix then lies the
    // 13.34 of AB further on, at 123.34.
    IPMatrix moved = t->textMatrix;
    moved.e += 10;
    IPMatrix endMatrix;
    ASSERT_EQ(ipTextLayout(t, &moved, &endMatrix), 0);
    EXPECT_NEAR(start(t, 0).x, 110, 0.001);
    EXPECT_NEAR(endMatrix.e, 123.34, 0.001);
    EXPECT_NEAR(t->bbox.left, 110, 0.001);
    EXPECT_NE(ipTextLayout(nullptr, &moved, nullptr), 0);
}


TEST_F(TextOpsTest, RemovingATextClipPaintsTheTextUntilUndone)
{
    IPPage* page = read("q BT /F1 10 Tf 7 Tr (A) Tj ET 0 0 5 5 re f Q", kHelvetica);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(list(page), "group select\n  Text\n  path 5 0,0,5,5\n");
    // The first object in the tree is the group itself; the text and the path are its children.
    IPVis* group = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_TRUE(ipVisIsTextClipGroup(group));
    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_EQ(ipSelectAdd(sel, page, group), 0) << olkGetErrorMessage();
    OLKRect area {};
    // The begin and end calls bracket the change, so that the single undo below brings back both
    // the group and the text's mode 7.
    ASSERT_EQ(ipSelectUndoBegin(sel, "remove from clipping mask"), 0);
    ASSERT_EQ(ipSelectRemoveFromClip(sel, page, group, &area, 0), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(list(page), "Text\npath 5 0,0,5,5\n");
    EXPECT_EQ(ipTextGetRenderMode(texts(page)[0]), 0) << "the text is painted";
    EXPECT_GT(area.right, area.left) << "the group's box is to be repainted";
    // The caller owns the returned record and gives it back with ipSelectUndoInfoFree.
    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(list(page), "group select\n  Text\n  path 5 0,0,5,5\n");
    EXPECT_EQ(ipTextGetRenderMode(texts(page)[0]), 7);
    ipSelectUndoClear(sel);
}

} // namespace
