// Paragraph attributes inferred from where a page put its lines: alignment,
// leading, space after, word-spacing uniformity, breaks at indents, and the
// per-line measures reflow relies on. Lines are Courier 10 (every character
// 6 wide), so every edge is exact.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfobject.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlstyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace contenttest;

const char* const kTlinferCourier = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

// One line of the page: its left x, baseline y, shown text, size and the
// operators before the text. '#' ends a paragraph.
struct TlinferLine {
    float x;
    float y;
    std::string text;
    float size = 10;
    std::string ops = "";
};

class TLInferTest : public ContentTest
{
protected:
    TLine* chain(const std::vector<TlinferLine>& lines, bool inGalley = false)
    {
        std::string content;
        for (const TlinferLine& l : lines) {
            content += "BT /F1 " + num(l.size) + " Tf 1 0 0 1 " + num(l.x) + " " + num(l.y) + " Tm ";
            content += l.ops + " (" + l.text + ") Tj";
            content += " ET\n";
        }
        page = read(content, kTlinferCourier);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = inGalley;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        for (TLine* l = first; l; l = l->next)
            l->fontSize = lines.front().size;
        if (inGalley && first) {
            // The galley spans x 100 to 500 whatever its text.
            OLKQuad box = {{100, 500}, {100, 720}, {500, 720}, {500, 500}};
            ipTLGalleySetQuad(ipTLGetGalley(first), &box);
        }
        return first;
    }
    static TLine* nth(TLine* line, int n)
    {
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    static std::string alignName(TLine* line)
    {
        IPObj* v = ipTLGetParaAttrib(line, "TextAlign");
        return v && v->type == IPOBJ_NAME ? ipNameGetStr(v->v.name) : "(none)";
    }

    IPPage* page = nullptr;
};

TEST_F(TLInferTest, AlignmentOfParagraphsFromTheirEdges)
{
    struct Row {
        const char* name;
        std::vector<TlinferLine> lines;
        bool ocr;
        bool listLevel;
        int expected; // the first paragraph's code
    };
    const std::vector<Row> rows = {
        {"ragged right is left", {{100, 700, "aaaa bbbb cc"}, {100, 686, "aaaa bb"}, {100, 672, "aaa#"}}, false, false,
            'L'},
        {"equal edges, short last line, even spaces: justified",
            {{100, 700, "aaaa bbbb cc"}, {100, 686, "aaaa bbbb dd"}, {100, 672, "aaa#"}}, false, false, 'F'},
        {"justified in OCR-correction mode is left",
            {{100, 700, "aaaa bbbb cc"}, {100, 686, "aaaa bbbb dd"}, {100, 672, "aaa#"}}, true, false, 'L'},
        {"one line centred in the galley", {{291, 700, "abc#"}, {100, 686, "defg#"}}, false, false, 'C'},
        {"a list paragraph is never centred", {{291, 700, "abc#"}, {100, 686, "defg#"}}, false, true, 'L'},
        {"centred lines of two widths", {{282, 700, "abcdef"}, {291, 686, "abc#"}, {100, 672, "x#"}}, false, false,
            'C'},
        {"right edges equal, left ragged", {{100, 700, "abcdefgh"}, {124, 686, "abcd#"}, {100, 672, "x#"}}, false,
            false, 'R'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TLine* first = chain(row.lines, true);
        ASSERT_NE(first, nullptr);
        if (row.ocr)
            ipDocSetOcrCorrection(page->doc, reinterpret_cast<void*>(1));
        if (row.listLevel) {
            IPObj v;
            ASSERT_EQ(ipTLSetParaAttrib(first, "ListLevel", ipObjSetInt(1, &v)), 0) << olkGetErrorMessage();
        }
        EXPECT_EQ(ipTLComputeParaAlign(first), row.expected);
        EXPECT_EQ(alignName(first), ipStyleAlignToName(row.expected));
        if (row.ocr)
            ipDocSetOcrCorrection(page->doc, nullptr);
    }
}

TEST_F(TLInferTest, OneLineCentredTestUsesTheGalleyMargins)
{
    struct Row {
        float x;
        bool centred;
    };
    // "abc" is 18 wide in a galley from 100 to 500: centred at x 291; the
    // tolerance is a quarter of the size.
    for (const Row& row : std::vector<Row> {{291, true}, {292.2f, true}, {293, false}, {100, false}}) {
        SCOPED_TRACE(row.x);
        TLine* first = chain({{row.x, 700, "abc#"}}, true);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ipTLIsCentred(first, ipTLAlignTolerance(first)), row.centred ? 1 : 0);
    }
}

TEST_F(TLInferTest, LeadingFromTheDistanceOfBaselines)
{
    struct Row {
        float distance;
        const char* mode;
        float value;
    };
    // Size 12 lines: the stored sizes are replaced by the characters'.
    for (const Row& row : std::vector<Row> {{14.4f, "Auto", 1.2f}, {21.6f, "Auto", 1.8f}, {28.8f, "Auto", 2.4f},
             {15, "Exactly", 15}, {12, "Exactly", 12}, {1, "Auto", 1.2f}}) {
        SCOPED_TRACE(row.distance);
        TLine* first = chain({{100, 700, "abc", 12}, {100, 700 - row.distance, "def#", 12}}, false);
        ASSERT_NE(first, nullptr);
        for (TLine* l = first; l; l = l->next)
            l->fontSize = 0;
        const char* mode = nullptr;
        TLine* second = first->next;
        float value = ipTLDeriveLeading(first, second, &mode);
        EXPECT_STREQ(mode, row.mode);
        EXPECT_NEAR(value, row.value, 0.001);
        EXPECT_EQ(second->fontSize, 12);
    }
    TLine* first = nullptr;
    const char* mode = nullptr;
    // After a paragraph end there is nothing to derive.
    first = chain({{100, 700, "abc#"}, {100, 685.6f, "def#"}}, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ipTLDeriveLeading(first, first->next, &mode), 0);
    EXPECT_EQ(mode, nullptr);
}

TEST_F(TLInferTest, SpaceAfterTakesOnlyGapErrorsOfATenthOrMore)
{
    struct Row {
        float error;
        float expected;
    };
    for (const Row& row : std::vector<Row> {{0.09f, 0}, {0.25f, 0.25f}, {-0.05f, 0}, {3, 3}}) {
        SCOPED_TRACE(row.error);
        TLine* first = chain({{100, 700, "abc#"}, {100, 680, "def#"}}, false);
        ASSERT_NE(first, nullptr);
        TLine* second = first->next;
        float expectedGap = ipTLGetLineSpacing(second, nullptr) + ipTLGetSpaceAfter(first);
        first->origin = {100, 700};
        second->origin = {100, 700 - expectedGap - row.error};
        ipTLComputeSpaceAfter(first);
        EXPECT_NEAR(ipTLGetSpaceAfter(first), row.expected, 0.0011);
    }
}

TEST_F(TLInferTest, WordSpacingIsUniformWhenSpaceGapsAgreeWithinFive)
{
    struct Row {
        std::vector<float> gaps; // from the end of each word to the start of the next
        int uniform;
    };
    const std::vector<Row> rows = {{{3, 3.5f, 9}, 0}, {{3, 3.5f, 8}, 1}, {{9, 3, 3}, 0}, {{}, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.gaps));
        std::string text = "a";
        for (size_t k = 0; k < row.gaps.size(); k++)
            text += std::string(" ") + static_cast<char>('b' + k);
        TLine* first = chain({{100, 700, text + "#"}}, false);
        ASSERT_NE(first, nullptr);
        // Words stand where the gaps put them.
        for (size_t k = 0; k < row.gaps.size(); k++) {
            CharRecord* before = &first->chars[2 * k]->chars->records()[0];
            CharRecord* after = &first->chars[2 * k + 2]->chars->records()[0];
            OLKPoint s, e, end;
            ipCharGetPoints(before, nullptr, &end);
            ipCharGetPoints(after, &s, &e);
            OLKPoint ns = {end.x + row.gaps[k], s.y};
            OLKPoint ne = {ns.x + (e.x - s.x), e.y};
            ipCharSetPoints(after, &ns, &ne);
        }
        EXPECT_EQ(ipTLWordSpacingUniform(first), row.uniform);
    }
    // Two spaces in a row are no word gap.
    TLine* first = chain({{100, 700, "a  b c#"}}, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ipTLWordSpacingUniform(first), 1);
}

TEST_F(TLInferTest, LeftAlignedParagraphSplitsWhereItsLeftEdgeJumps)
{
    TLine* first = chain({{100, 700, "aaaa bbbb"}, {100, 686, "aaaa"}, {120, 672, "cccc dd"}, {120, 658, "ee#"}}, true);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ipTLComputeParaAlign(first), 'L');
    ASSERT_EQ(ipTLComputeIndentParaBreaks(first), 0) << olkGetErrorMessage();
    TLine* second = nth(first, 1);
    EXPECT_TRUE(ipTLEndsPara(second));
    EXPECT_FALSE(ipTLEndsPara(first));
    // The new paragraph has attributes of its own, and its indents.
    IPDict* a = ipTLGetParaAttribs(first);
    IPDict* b = ipTLGetParaAttribs(nth(first, 2));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(alignName(nth(first, 2)), ipStyleAlignToName('L'));
    EXPECT_NEAR(ipTLGetParaReal(nth(first, 2), "StartIndent"), 20, 0.01);
}

TEST_F(TLInferTest, IndentsOfIndentedAndHangingFirstLines)
{
    struct Row {
        const char* name;
        std::vector<TlinferLine> lines;
        float textIndent;
        float startIndent;
    };
    const std::vector<Row> rows = {
        {"first line indented", {{120, 700, "aaaa bbbb"}, {100, 686, "aaaa bbbb cc"}, {100, 672, "dd#"}}, 20, 0},
        {"hanging first line", {{100, 700, "1. aaaa"}, {120, 686, "bbbb"}, {120, 672, "cc#"}}, -20, 20},
        {"flush paragraph inset in its galley", {{130, 700, "aaaa bbbb"}, {130, 686, "cc#"}}, 0, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TLine* first = chain(row.lines, true);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(ipTLSetAlign(first, 'L'), 0) << olkGetErrorMessage();
        ASSERT_EQ(ipTLComputeIndents(first), 0) << olkGetErrorMessage();
        EXPECT_NEAR(ipTLGetParaReal(first, "TextIndent"), row.textIndent, 0.01);
        EXPECT_NEAR(ipTLGetParaReal(first, "StartIndent"), row.startIndent, 0.01);
    }
}

TEST_F(TLInferTest, LineMeasures)
{
    // The largest text size, spaces and markers aside; an empty line takes the
    // previous line's.
    TLine* first = chain({{100, 700, "a b"}, {100, 686, "#"}}, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ipTLComputeFontSize(first), 10);
    EXPECT_EQ(ipTLComputeFontSize(first->next), 10);

    // The last hyphen of a line is marked soft.
    first = chain({{100, 700, "a-b-c"}}, false);
    ASSERT_NE(first, nullptr);
    ipTLMarkSoftHyphen(first);
    EXPECT_EQ(ipVisGetIntProp(first->chars[1], "SoftHyphen"), 0);
    EXPECT_EQ(ipVisGetIntProp(first->chars[3], "SoftHyphen"), 1);

    // The most common baseline: a raised first character loses to the rest.
    first = chain({{100, 700, "abcd"}}, false);
    ASSERT_NE(first, nullptr);
    int index = -1;
    mostCommonBaseline(first, &index);
    EXPECT_EQ(index, 0);
    CharRecord* a = &first->chars[0]->chars->records()[0];
    OLKPoint s, e;
    ipCharGetPoints(a, &s, &e);
    s.y += 4;
    e.y += 4;
    ipCharSetPoints(a, &s, &e);
    EXPECT_EQ(ipTLMostCommonBaselineIndex(first->chars, first->numChars, 0), 1);
    EXPECT_EQ(ipTLMostCommonBaselineIndex(first->chars, 2, 0), 0); // a tie: the first group
    mostCommonBaseline(first, &index);
    EXPECT_EQ(index, 1);

    // Character spacing of 2 between letters, none at the space: the gaps go
    // to the characters and the ratios to the line.
    first = chain({{100, 700, "ab cd", 10, "2 Tc"}}, false);
    ASSERT_NE(first, nullptr);
    ipTLComputeSpacing(first);
    EXPECT_NEAR(first->chars[0]->charSpace, 2, 0.01);
    EXPECT_NEAR(first->chars[3]->charSpace, 2, 0.01);
    EXPECT_NEAR(first->chars[2]->charSpace + first->chars[2]->wordSpace, 2, 0.01); // the space
    EXPECT_NEAR(first->charSpaceRatio, (18 + 8) / 18.0, 0.01);
}

} // namespace
