// Text decorations: the records and their accessors, the record text written
// into content (labels escaped), decorations set over a selection, the paths
// drawn for them (runs cut at a baseline change, at a colour change but for
// a positioning space, coloured from their first character), lines drawn
// under text taken as underlines (not on pages of 10001 painted paths), and
// redaction of selected text.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipcolour.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptldecorate.h"
#include "iptline.h"
#include "iptlselect.h"
#include "ipvisual.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

class TLDecorateTest : public ContentTest
{
protected:
    // The content's text objects as lines of one galley, their characters in
    // the page's list.
    TLine* chain(const std::string& content, const std::string& resources = kHelveticaF1)
    {
        page = read(content, resources);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    // Every character of the chain from index from of line, count of them.
    TLSelection* select(TLine* line, int from, int count)
    {
        auto* s = static_cast<TLSelection*>(std::calloc(1, sizeof(TLSelection)));
        EXPECT_EQ(ipTLSelectFromCount(line, from, count, s), 1);
        return s;
    }
    int setPart(TLSelection* s, int part, int on)
    {
        TextDecoration d;
        ipTDInit(&d);
        d.part[part].on = uint8_t(on);
        d.part[part].mixed = uint8_t(~IP_TD_MIXED_ON);
        return ipTLSelectSetDecoration(s, &d, part);
    }
    // The stroked paths of the page's list while decorations exist.
    std::vector<IPVisPath*> madePaths()
    {
        std::vector<IPVisPath*> out;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (ipPageIsDecorationObject(page, v) && v->kind == IP_VIS_PATH)
                out.push_back(static_cast<IPVisPath*>(v));
        return out;
    }
    int listCount()
    {
        int n = 0;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            n++;
        return n;
    }

    IPPage* page = nullptr;
};

TEST_F(TLDecorateTest, RecordsReadAutomaticValuesAndCompare)
{
    TextDecoration a;
    ipTDInit(&a);
    int automatic = 0;
    EXPECT_NEAR(ipTDGetOffset(&a, IP_TD_UNDERLINE, 10, &automatic), -0.757f, 1e-4);
    EXPECT_EQ(automatic, 1);
    EXPECT_NEAR(ipTDGetOffset(&a, IP_TD_STRIKE, 12, nullptr), 4.0f, 1e-4);
    EXPECT_NEAR(ipTDGetWidth(&a, IP_TD_STRIKE, 10, nullptr), 0.493f, 1e-4);
    // A bad part reads as off and takes nothing.
    ipTDSetOn(&a, 2, 1);
    EXPECT_EQ(ipTDIsOn(&a, 2), 0);
    EXPECT_EQ(ipTDIsOn(&a, -1), 0);
    EXPECT_EQ(ipTDGetSize(), int(sizeof(TextDecoration)));
    // Setters clear their mixed bits; stored values are read when not automatic.
    a.part[0].mixed = 0xFF;
    ipTDSetWidth(&a, IP_TD_UNDERLINE, 2);
    ipTDSetAutoWidth(&a, IP_TD_UNDERLINE, 0);
    EXPECT_EQ(a.part[0].mixed, 0xFF & ~(IP_TD_MIXED_WIDTH | IP_TD_MIXED_AUTO_WIDTH));
    EXPECT_EQ(ipTDGetWidth(&a, IP_TD_UNDERLINE, 10, &automatic), 2.0f);
    EXPECT_EQ(automatic, 0);
    // Equality looks at parts that are on.
    TextDecoration b;
    ipTDInit(&b);
    EXPECT_EQ(ipTDEqual(&a, &b), 1);
    ipTDSetOn(&a, IP_TD_UNDERLINE, 1);
    ipTDSetOn(&b, IP_TD_UNDERLINE, 1);
    EXPECT_EQ(ipTDEqual(&a, &b), 0);
    ipTDSetAutoWidth(&b, IP_TD_UNDERLINE, 0);
    ipTDSetWidth(&b, IP_TD_UNDERLINE, 2.0004f);
    EXPECT_EQ(ipTDEqual(&a, &b), 1);
    // Scaling: the stored width by y, the overhangs by x.
    a.part[0].startOverhang = 1;
    IPMatrix m {2, 0, 0, 3, 0, 0};
    ipTDScale(&a, &m);
    EXPECT_EQ(a.part[0].width, 6.0f);
    EXPECT_EQ(a.part[0].startOverhang, 2.0f);
}

TEST_F(TLDecorateTest, RecordTextEscapesItsLabelAndNamesExplicitColours)
{
    TextDecoration d;
    ipTDInit(&d);
    ipTDSetOn(&d, IP_TD_STRIKE, 1);
    EXPECT_EQ(ipTDToStr(&d, 2), nullptr);
    char* s = ipTDToStr(&d, IP_TD_STRIKE);
    EXPECT_STREQ(s, "");
    std::free(s);
    // A label that closes the string or escapes stays one string.
    ipTDSetOffset(&d, IP_TD_STRIKE, 2.5f);
    ipTDSetAutoOffset(&d, IP_TD_STRIKE, 0);
    ipTDSetAutoColour(&d, IP_TD_STRIKE, 0);
    ipTDSetLabel(&d, u"a)b\\c( \u00e9");
    s = ipTDToStr(&d, IP_TD_STRIKE);
    ASSERT_NE(s, nullptr);
    const std::string text = s;
    std::free(s);
    EXPECT_EQ(std::strlen(d.part[1].uid), 9u);
    EXPECT_EQ(text, "/o 2.5 /uid /" + std::string(d.part[1].uid) + " /l (a\\)b\\\\c\\( \\303\\251) ");
    // A label is cut at 39 units.
    std::u16string longer(60, u'x');
    ipTDSetLabel(&d, longer.c_str());
    EXPECT_EQ(std::u16string(d.part[1].label).size(), 39u);
}

TEST_F(TLDecorateTest, SelectionSetsAndReadsCommonDecoration)
{
    TLine* line = chain("BT /F1 10 Tf 100 700 Td (plain and more) Tj ET");
    ASSERT_NE(line, nullptr);
    TLSelection* word = select(line, 6, 3);
    ASSERT_EQ(setPart(word, IP_TD_UNDERLINE, 1), 0) << olkGetErrorMessage();
    for (int i = 0; i < line->numChars; i++)
        EXPECT_EQ(ipTextHasUnderline(line->chars[i]), i >= 6 && i < 9 ? 1 : 0) << i;
    // Characters of a run get records of their own.
    EXPECT_NE(line->chars[6]->decoration, line->chars[7]->decoration);
    TextDecoration* common = ipTLSelectGetCommonDecoration(word, IP_TD_UNDERLINE);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->part[0].on, 1);
    EXPECT_EQ(common->part[0].mixed, 0);
    std::free(common);
    TLSelection* wider = select(line, 4, 6);
    common = ipTLSelectGetCommonDecoration(wider, IP_TD_UNDERLINE);
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->part[0].mixed & IP_TD_MIXED_ON);
    EXPECT_TRUE(common->part[0].mixed & IP_TD_MIXED_LABEL);
    std::free(common);
    // The line's redraw area takes in the underline's reach below the boxes.
    for (int i = 6; i < 9; i++) {
        auto* d = static_cast<TextDecoration*>(line->chars[i]->decoration);
        ipTDSetOffset(d, IP_TD_UNDERLINE, -6);
        ipTDSetAutoOffset(d, IP_TD_UNDERLINE, 0);
    }
    OLKRect plain {}, under {};
    line->dirtyRect = line->inkRect;
    ipTLGetRedrawRect(line, &under);
    TextDecoration off;
    ipTDInit(&off);
    void* kept = line->chars[7]->decoration;
    std::vector<void*> records;
    for (int i = 6; i < 9; i++) {
        records.push_back(line->chars[i]->decoration);
        line->chars[i]->decoration = nullptr;
    }
    line->dirtyRect = line->inkRect;
    ipTLGetRedrawRect(line, &plain);
    for (int i = 6; i < 9; i++)
        line->chars[i]->decoration = records[size_t(i - 6)];
    EXPECT_EQ(line->chars[7]->decoration, kept);
    EXPECT_NEAR(under.bottom, 700 - 6 - 0.25f, 0.01);
    EXPECT_EQ(under.top, plain.top);
    // Switching off a character without a record makes none.
    ASSERT_EQ(setPart(wider, IP_TD_UNDERLINE, 0), 0);
    EXPECT_EQ(line->chars[4]->decoration, nullptr);
    EXPECT_EQ(ipTextHasUnderline(line->chars[7]), 0);
    std::free(word);
    std::free(wider);
}

// One case per page: the paths drawn for an underline of every character.
struct TLDecorateRunCase {
    const char* name;
    const char* content;
    size_t paths;
    float red; // the first path's red component
};

TEST_F(TLDecorateTest, RunsDrawOnePathPerBaselineAndColour)
{
    const TLDecorateRunCase cases[] = {
        {"one run", "BT /F1 10 Tf 100 700 Td (abcd) Tj ET", 1, 0},
        // A superscript's baseline cuts the run.
        {"superscript", "BT /F1 10 Tf 100 700 Td (ab) Tj 4 Ts (cd) Tj 0 Ts (ef) Tj ET", 3, 0},
        // A colour change starts a run, a positioning space does not.
        {"colour", "BT /F1 10 Tf 100 700 Td (ab) Tj 1 0 0 rg (x) Tj 0 g (cd) Tj ET", 3, 0},
        {"positioning space", "BT /F1 10 Tf 100 700 Td (ab) Tj 1 0 0 rg (~) Tj 0 g (cd) Tj ET", 1, 0},
        // The automatic colour is the run's first character's.
        {"first colour", "BT /F1 10 Tf 100 700 Td 1 0 0 rg (abcd) Tj ET", 1, 1},
    };
    for (const TLDecorateRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* line = chain(c.content);
        ASSERT_NE(line, nullptr);
        // The chain's characters are on one line only for the first object.
        TLSelection* all = ipTLSelectAll(line);
        ASSERT_NE(all, nullptr);
        ASSERT_EQ(setPart(all, IP_TD_UNDERLINE, 1), 0) << olkGetErrorMessage();
        std::free(all);
        const int before = listCount();
        ASSERT_EQ(ipPageBuildDecorations(page, nullptr, nullptr), 0) << olkGetErrorMessage();
        std::vector<IPVisPath*> paths = madePaths();
        ASSERT_EQ(paths.size(), c.paths);
        EXPECT_EQ(paths[0]->paintOp, IP_PAINT_STROKE);
        EXPECT_NEAR(paths[0]->lineWidth, 0.493f, 1e-3);
        EXPECT_NEAR(paths[0]->strokeColour.components[0], c.red, 1e-3);
        // Under the baseline by the automatic offset.
        EXPECT_NEAR(paths[0]->segments->data[1], 700 - 0.757f, 0.01);
        // Built once; removed without a trace.
        ASSERT_EQ(ipPageBuildDecorations(page, nullptr, nullptr), 0);
        EXPECT_EQ(madePaths().size(), c.paths);
        ipPageRemoveDecorations(page);
        EXPECT_EQ(listCount(), before);
    }
}

TEST_F(TLDecorateTest, DrawnLinesBecomeUnderlinesUnlessThePageIsTooBusy)
{
    ipSetDetectUnderlines(1);
    for (int busy : {0, 10001}) {
        SCOPED_TRACE(busy);
        std::string content = "BT /F1 10 Tf 100 700 Td (say hello now) Tj ET 0.5 w 119.5 699 m 140 699 l S";
        for (int i = 0; i < busy; i++)
            content += " 1 1 m 2 1 l S";
        TLine* line = chain(content);
        ASSERT_NE(line, nullptr);
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ipPageDetectDecorations(page), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        const int expect = busy ? 0 : 1;
        for (int i = 0; i < line->numChars; i++)
            EXPECT_EQ(ipTextHasUnderline(line->chars[i]), i >= 4 && i < 9 ? expect : 0) << i;
        if (!busy) {
            auto* d = static_cast<TextDecoration*>(line->chars[4]->decoration);
            EXPECT_NEAR(d->part[0].offset, -1.0f, 1e-3);
            EXPECT_EQ(d->part[0].autoWidth, 1);
            EXPECT_EQ(d->part[0].autoColour, 1);
            int paths = 0; // the drawn line left the page
            for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
                paths += v->kind == IP_VIS_PATH && v->bbox.top < 701;
            EXPECT_EQ(paths, 0);
        }
    }
    ipSetDetectUnderlines(0);
}

TEST_F(TLDecorateTest, LabelsNeedArialAndShowOnDarkLinesInWhite)
{
    // Without installed fonts there is no "Arial": 26, the line drawn so far
    // listed. With fontconfig's faces the label is white on a dark line and
    // black on a light one.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ipSetSystemFontPathFromFontconfig();
            ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
            olkClearError();
        }
        TLine* line = chain("BT /F1 10 Tf 100 700 Td (abcdefghijkl) Tj ET");
        ASSERT_NE(line, nullptr);
        TLSelection* all = ipTLSelectAll(line);
        TextDecoration d;
        ipTDInit(&d);
        ipTDSetOn(&d, IP_TD_STRIKE, 1);
        ipTDSetWidth(&d, IP_TD_STRIKE, 9);
        ipTDSetAutoWidth(&d, IP_TD_STRIKE, 0);
        ipTDSetAutoColour(&d, IP_TD_STRIKE, 0);
        IPColour c;
        ipColourReset(&c);
        c.components[0] = round == 2 ? 0.8f : 0.1f;
        ipTDSetColour(&d, IP_TD_STRIKE, &c);
        ipTDSetLabel(&d, u"NO");
        ASSERT_EQ(ipTLSelectSetDecoration(all, &d, IP_TD_STRIKE), 0);
        std::free(all);
        int rc = ipPageBuildDecorations(page, nullptr, nullptr);
        std::vector<IPVisText*> labels;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (ipPageIsDecorationObject(page, v) && v->kind == IP_VIS_TEXT)
                labels.push_back(static_cast<IPVisText*>(v));
        EXPECT_EQ(madePaths().size(), 1u);
        if (round == 0) {
            EXPECT_EQ(rc, 26);
            EXPECT_NE(std::string(olkGetErrorMessage()).find("Font Arial not available"), std::string::npos);
            EXPECT_TRUE(labels.empty());
        } else {
            ASSERT_EQ(rc, 0) << olkGetErrorMessage();
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0]->fillColour.components[0], round == 1 ? 1.0f : 0.0f);
            // Repeated while another copy fits the line, inside its height.
            EXPECT_GT(labels[0]->chars->count, 2);
            EXPECT_LE(labels[0]->fontSize, 0.8f * 8 + 0.01f);
        }
        ipPageRemoveDecorations(page);
        olkClearError();
    }
    ipRegisterSystemFontEnumerator(nullptr);
}

TEST_F(TLDecorateTest, FormFieldsAreHighlightedWhileShown)
{
    const std::map<int, std::string> objects = {
        {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 600 200 620] /P 4 0 R >>"}};
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown);
        page = read(contentPdf("0 g 10 10 m 20 10 l S", "<< >> /Annots [6 0 R]", objects,
            "/AcroForm << /Fields [6 0 R] >>"));
        ASSERT_NE(page, nullptr);
        ipSetShowFormFields(shown);
        const int before = listCount();
        ASSERT_EQ(ipPageBuildDecorations(page, nullptr, nullptr), 0) << olkGetErrorMessage();
        ipSetShowFormFields(0);
        std::vector<IPVisPath*> boxes;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (ipPageIsDecorationObject(page, v))
                boxes.push_back(static_cast<IPVisPath*>(v));
        ASSERT_EQ(boxes.size(), size_t(shown));
        if (shown) {
            EXPECT_EQ(boxes[0]->paintOp, IP_PAINT_FILL);
            EXPECT_NEAR(boxes[0]->bbox.left, 100, 0.01);
            EXPECT_NEAR(boxes[0]->bbox.top, 620, 0.01);
            EXPECT_NEAR(boxes[0]->fillColour.components[0], 0.8667f, 1e-3);
            // Drawn last, over the page's own objects.
            EXPECT_EQ(boxes[0]->next, nullptr);
        }
        ipPageRemoveDecorations(page);
        EXPECT_EQ(listCount(), before);
    }
}

TEST_F(TLDecorateTest, MarksGiveTheirDecorationsToTheTextAfterThem)
{
    // A width beyond reach is not taken; the written path's colour goes to the
    // part named by its uid, and path and marks leave the page.
    page = read("/OlkTDD << /TDUnder << /w 100000000 /o -2 /uid /abcdefghi >> /TDStrike << /l (a\\)b) >> >> DP "
                "BT /F1 10 Tf 100 700 Td (ab) Tj ET /OlkTDD << >> DP BT /F1 10 Tf 100 680 Td (cd) Tj ET "
                "/OlkTDA << /uid /abcdefghi >> DP 1 0 0 RG 100 698 m 110 698 l S",
        kHelveticaF1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageComputeDecorations(page), 0) << olkGetErrorMessage();
    std::vector<IPVisText*> texts;
    int others = 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_TEXT)
            texts.push_back(static_cast<IPVisText*>(v));
        else if (v->kind == IP_VIS_DP || (v->kind == IP_VIS_PATH && v->bbox.top < 701))
            others++;
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(others, 0);
    auto* d = static_cast<TextDecoration*>(texts[0]->decoration);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->part[0].on, 1);
    EXPECT_EQ(d->part[0].autoWidth, 1);
    EXPECT_EQ(d->part[0].autoOffset, 0);
    EXPECT_EQ(d->part[0].offset, -2.0f);
    EXPECT_EQ(d->part[0].autoColour, 0);
    EXPECT_NEAR(d->part[0].colour.components[0], 1.0f, 1e-3);
    EXPECT_EQ(d->part[1].on, 1);
    EXPECT_EQ(std::u16string(d->part[1].label), u"a)b");
    EXPECT_EQ(ipTextHasUnderline(texts[1]), 0);
}

// A path drawn near "hello" (characters 4 to 8 of "say hello now", size 10
// at baseline 700) and the underline it becomes.
struct TLDecorateDrawnCase {
    const char* name;
    const char* path;
    bool taken;
    float offset;
    float width;
};

TEST_F(TLDecorateTest, DrawnPathsAboveOrAroundTheTextByThickness)
{
    const TLDecorateDrawnCase cases[] = {
        // Above the baseline: an underline at a positive offset.
        {"upper band", "0.5 w 119.5 703 m 140 703 l S", true, 3, 0.5f},
        // A block thicker than the size around the word: the wider search.
        {"thick block", "119.5 695 20.5 14 re f", true, 2, 14},
        // Far under the text, or thin inside the wider box only: left alone.
        {"far below", "0.5 w 119.5 690 m 140 690 l S", false, 0, 0},
        {"thin high", "0.5 w 119.5 708 m 140 708 l S", false, 0, 0},
    };
    ipSetDetectUnderlines(1);
    for (const TLDecorateDrawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* line = chain(std::string("BT /F1 10 Tf 100 700 Td (say hello now) Tj ET ") + c.path);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(ipPageDetectDecorations(page), 0);
        for (int i = 0; i < line->numChars; i++)
            EXPECT_EQ(ipTextHasUnderline(line->chars[i]), c.taken && i >= 4 && i < 9 ? 1 : 0) << i;
        if (!c.taken)
            continue;
        auto* d = static_cast<TextDecoration*>(line->chars[5]->decoration);
        EXPECT_NEAR(d->part[0].offset, c.offset, 1e-3);
        EXPECT_NEAR(d->part[0].width, c.width, 1e-3);
    }
    ipSetDetectUnderlines(0);
}

TEST_F(TLDecorateTest, RedactionBlanksAndStrikesThroughWithTheRedactionText)
{
    static IChar text[] = u"GONE";
    ipSetRedactText(text);
    ipSetRedactCol(0, 0, 255);
    TLine* line = chain("BT /F1 10 Tf 100 700 Td (top secret) Tj ET");
    ASSERT_NE(line, nullptr);
    TLSelection* word = select(line, 4, 6);
    ASSERT_EQ(ipTLRedactSelection(word), 0) << olkGetErrorMessage();
    for (int i = 0; i < line->numChars; i++) {
        const CharRecord& r = line->chars[i]->chars->records()[0];
        bool redacted = i >= 4;
        EXPECT_EQ(r.unicode == 0xFFFE && r.code == 0xFFFE, redacted) << i;
        EXPECT_EQ(ipTextHasStrike(line->chars[i]), redacted ? 1 : 0) << i;
    }
    auto* d = static_cast<TextDecoration*>(line->chars[5]->decoration);
    EXPECT_NEAR(d->part[1].width, 11.0f, 1e-3);
    EXPECT_EQ(d->part[1].autoWidth, 0);
    EXPECT_EQ(std::u16string(d->part[1].label), u"GONE");
    EXPECT_EQ(d->part[1].autoColour, 0);
    EXPECT_NEAR(d->part[1].colour.components[2], 1.0f, 1e-3);
    std::free(word);
    ipSetRedactText(nullptr);
}

} // namespace
