// Text turned into the outlines of its glyphs, in the library: which text
// becomes paths and which stays, what each path takes from its text (paint
// by render mode, colours, line settings, closed subpaths, order), clipping
// text as one clipping path, text galleys dissolved, forms holding converted
// text marked to be written anew, text whose font has no
// program kept and counted, the glyph list of a text object, and the errors.
#include "test_open_support.h"

#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "iptext.h"
#include "ipstring.h"
#include "iptextoutline.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using opentest::run;

class TextOutlineTest : public opentest::OpenTest
{
protected:
    // A fixture of outline_fixtures.py; "" when it cannot be made.
    std::string fixture(const std::string& kind)
    {
        std::string script = quarntest::testScript("outline_fixtures.py");
        std::string path = dir.file(kind + ".pdf");
        std::string out;
        if (run({"/usr/bin/python3", script, kind, path}, &out) != 0) {
            ADD_FAILURE() << "outline_fixtures.py " << kind << ": " << out;
            return "";
        }
        return path;
    }
    bool haveGenerators()
    {
        return quarntest::havePythonModule("pikepdf") && quarntest::havePythonModule("reportlab")
            && quarntest::havePythonModule("fontTools");
    }
};

#define NEED_GENERATORS()                                                                                   \
    QUARN_NEED_ORACLE(haveGenerators(), "python3-pikepdf, python3-reportlab, python3-fonttools")

// The top-level objects of a page in order, guides left out.
std::vector<IPVis*> topLevel(IPPage* page)
{
    std::vector<IPVis*> out;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
        if (!ipVisIsGuide(v))
            out.push_back(v);
    return out;
}

std::vector<IPVis*> withKind(const std::vector<IPVis*>& list, int kind)
{
    std::vector<IPVis*> out;
    for (IPVis* v : list)
        if (v->kind == kind)
            out.push_back(v);
    return out;
}

// Whether every subpath ends in a closepath.
bool subpathsClosed(const IPVisPath* path)
{
    for (IPPathSegment* s = path->segments; s; s = s->next) {
        bool ends = !s->next || IP_SEG_KIND(s->next->header) == IP_SEG_MOVETO;
        if (ends && IP_SEG_KIND(s->header) != IP_SEG_CLOSEPATH)
            return false;
    }
    return path->segments != nullptr;
}

int subpaths(const IPVisPath* path)
{
    int n = 0;
    for (IPPathSegment* s = path->segments; s; s = s->next)
        n += IP_SEG_KIND(s->header) == IP_SEG_MOVETO;
    return n;
}

bool rgbIs(const IPColour& c, float r, float g, float b)
{
    return c.count == 3 && std::fabs(c.components[0] - r) < 0.01f && std::fabs(c.components[1] - g) < 0.01f
        && std::fabs(c.components[2] - b) < 0.01f;
}

// The shapes fixture: one text object "AB A" per render mode 0-7, on lines
// 70 points apart from y 560 down (A two overlapping squares, B a closed
// quadratic shape, the space blank), red fill, blue stroke, line width 3.
TEST_F(TextOutlineTest, EachRenderModeGivesItsPathsInReverseGlyphOrder)
{
    NEED_GENERATORS();
    std::string path = fixture("shapes");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    int kept = -1;
    ASSERT_EQ(ipDocCreateTextOutlines(doc, &kept), 0) << olkGetErrorMessage();
    EXPECT_EQ(kept, 0);
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(ipPageIsEdited(page));
    std::vector<IPVis*> objects = topLevel(page);
    // Only the invisible text stays.
    std::vector<IPVis*> texts = withKind(objects, IP_VIS_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(static_cast<IPVisText*>(texts[0])->renderMode & IP_TEXT_MODE_MASK, 3);

    struct Case {
        int mode;
        int paint; // of the glyph paths
        int clip; // subpaths of the clipping path that follows them (0: none)
    };
    const Case cases[] = {
        {0, IP_PAINT_FILL, 0},
        {1, IP_PAINT_STROKE, 0},
        {2, IP_PAINT_FILL_STROKE, 0},
        // Clipping text shown in a row clips together, once all of it is
        // painted: one path of its 4 x 5 glyph contours, after the mode 7
        // text that ends the row.
        {4, IP_PAINT_FILL, 0},
        {5, IP_PAINT_STROKE, 0},
        {6, IP_PAINT_FILL_STROKE, 0},
        {7, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("render mode " + std::to_string(c.mode));
        float baseline = 560.0f - 70.0f * c.mode;
        std::vector<IPVisPath*> line;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_PATH && !ipVisIsGuide(v) && v->bbox.bottom >= baseline - 10 && v->bbox.bottom < baseline + 30)
                line.push_back(static_cast<IPVisPath*>(v));
        size_t glyphPaths = c.paint ? 3 : 0; // A, B, A; the space has no outline
        ASSERT_EQ(line.size(), glyphPaths + (c.clip ? 1 : 0));
        for (size_t i = 0; i < glyphPaths; i++) {
            IPVisPath* p = line[i];
            EXPECT_EQ(p->paintOp, c.paint);
            EXPECT_TRUE(rgbIs(p->fillColour, 1, 0, 0));
            EXPECT_TRUE(rgbIs(p->strokeColour, 0, 0, 1));
            EXPECT_FLOAT_EQ(p->lineWidth, 3.0f);
            EXPECT_FLOAT_EQ(p->miterLimit, 6.0f);
            EXPECT_TRUE(subpathsClosed(p));
            EXPECT_TRUE(ipMatrixIsIdentity(&p->matrix));
            // The quad is the box.
            EXPECT_FLOAT_EQ(p->quad.ll.x, p->bbox.left);
            EXPECT_FLOAT_EQ(p->quad.ur.y, p->bbox.top);
        }
        if (glyphPaths) {
            // Reverse glyph order: the last A (from x 138) first, then B (66), then A (30).
            EXPECT_NEAR(line[0]->bbox.left, 138 + 4, 2);
            EXPECT_NEAR(line[1]->bbox.left, 66 + 4, 2);
            EXPECT_NEAR(line[2]->bbox.left, 30 + 4, 2);
            EXPECT_EQ(subpaths(line[0]), 2); // the two squares
            EXPECT_EQ(subpaths(line[1]), 1);
        }
        if (c.clip) {
            IPVisPath* clip = line.back();
            EXPECT_EQ(clip->paintOp, IP_PAINT_CLIP);
            EXPECT_EQ(subpaths(clip), c.clip);
            EXPECT_TRUE(subpathsClosed(clip));
        }
    }
}

TEST_F(TextOutlineTest, GlyphOutlinesLandWhereTheTextDrewThem)
{
    NEED_GENERATORS();
    std::string path = fixture("shapes");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ipDocCreateTextOutlines(doc), 0) << olkGetErrorMessage();
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    // The first A of the fill line: squares (100,0)-(600,500) and
    // (300,200)-(800,700) in 1/1000 em, at size 40 from (30, 560).
    IPVisPath* a = nullptr;
    for (IPVis* v : withKind(topLevel(page), IP_VIS_PATH))
        if (std::fabs(v->bbox.bottom - 560) < 0.5f && v->bbox.left < 40)
            a = static_cast<IPVisPath*>(v);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->bbox.left, 34, 0.01);
    EXPECT_NEAR(a->bbox.right, 62, 0.01);
    EXPECT_NEAR(a->bbox.bottom, 560, 0.01);
    EXPECT_NEAR(a->bbox.top, 588, 0.01);
    std::vector<float> points;
    for (IPPathSegment* s = a->segments; s; s = s->next)
        if (IP_SEG_KIND(s->header) == IP_SEG_MOVETO)
            points.insert(points.end(), {s->data[0], s->data[1]});
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[0], 34, 0.01);
    EXPECT_NEAR(points[1], 560, 0.01);
    EXPECT_NEAR(points[2], 42, 0.01);
    EXPECT_NEAR(points[3], 568, 0.01);
}

TEST_F(TextOutlineTest, ClippingStringsOfOneTextObjectClipAsOnePath)
{
    NEED_GENERATORS();
    std::string path = fixture("clip");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ipDocCreateTextOutlines(doc), 0) << olkGetErrorMessage();
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    int clips = 0, texts = 0, glyphSubpaths = 0;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        texts += v->kind == IP_VIS_TEXT;
        if (v->kind == IP_VIS_PATH && static_cast<IPVisPath*>(v)->paintOp == IP_PAINT_CLIP) {
            clips++;
            glyphSubpaths = subpaths(static_cast<IPVisPath*>(v));
        }
    }
    EXPECT_EQ(texts, 0);
    EXPECT_EQ(clips, 1); // a path per string would clip to their intersection: nothing
    EXPECT_EQ(glyphSubpaths, 5); // A, B of the first string, A of the second
}

TEST_F(TextOutlineTest, ATextGalleyGivesWayToItsPaths)
{
    NEED_GENERATORS();
    std::string path = fixture("shapes");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> before = topLevel(page);
    ASSERT_GE(before.size(), 3u);
    // The first text object moves into a galley at its place.
    IPVis* text = nullptr;
    for (IPVis* v : before)
        if (!text && v->kind == IP_VIS_TEXT)
            text = v;
    ASSERT_NE(text, nullptr);
    IPVis* previous = text->prev;
    IPVis* following = text->next;
    ASSERT_NE(following, nullptr);
    IPVis* galley = ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr);
    ASSERT_NE(galley, nullptr);
    ipPageInsertVisBefore(page, galley, text);
    ipPageRemoveVis(page, text);
    text->next = nullptr;
    ipGroupPrependChild(galley, text);
    ASSERT_TRUE(ipVisIsTextGroup(galley));
    ASSERT_EQ(galley->next, following);

    ASSERT_EQ(ipPageConvertTextToOutlines(page, ipPageGetFirstVisObj(page, nullptr)), 0) << olkGetErrorMessage();
    std::vector<IPVis*> after = topLevel(page);
    EXPECT_EQ(std::count(after.begin(), after.end(), galley), 0);
    // Three paths of the first line at the galley's place, at the top level.
    size_t start = 0;
    if (previous->kind != 0)
        start = static_cast<size_t>(std::find(after.begin(), after.end(), previous) - after.begin()) + 1;
    auto onFirstLine = [](IPVis* v) { return v->kind == IP_VIS_PATH && std::fabs(v->bbox.bottom - 560) < 3; };
    ASSERT_GE(after.size(), start + 4);
    for (size_t i = start; i < start + 3; i++) {
        EXPECT_TRUE(onFirstLine(after[i])) << i;
        EXPECT_EQ(ipVisGetParent(after[i]), nullptr) << i;
    }
    EXPECT_FALSE(onFirstLine(after[start + 3]));
    ipPageRelease(page);
}

// The form fixture: a line in a placed form and a line on the page. A form
// whose text became paths is marked to be written anew, whether the page's
// list is converted or only the form's own.
TEST_F(TextOutlineTest, AFormWhoseTextBecomesPathsIsMarkedModified)
{
    NEED_GENERATORS();
    std::string path = fixture("form");
    ASSERT_FALSE(path.empty());
    for (bool wholePage : {true, false}) {
        SCOPED_TRACE(wholePage ? "the page's list" : "the form's list");
        IPDoc* doc = openPath(path);
        ASSERT_NE(doc, nullptr);
        IPPage* page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        IPVisForm* form = nullptr;
        for (IPVis* v : topLevel(page))
            if (ipVisIsGroup(v) && static_cast<IPVisGroup*>(v)->recordCode == IP_VIS_FORM_START)
                form = static_cast<IPVisForm*>(v);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(form->firstChild, nullptr);
        EXPECT_EQ(form->formModified, 0);
        IPVis* first = wholePage ? ipPageGetFirstVisObj(page, nullptr) : form->firstChild;
        ASSERT_EQ(ipPageConvertTextToOutlines(page, first), 0) << olkGetErrorMessage();
        EXPECT_EQ(form->formModified, 1);
        std::vector<IPVis*> inForm;
        std::vector<IPVis*> lists {form->firstChild};
        while (!lists.empty()) {
            IPVis* v = lists.back();
            lists.pop_back();
            for (; v; v = v->next) {
                inForm.push_back(v);
                if (ipVisIsGroup(v))
                    lists.push_back(ipGroupGetFirstChild(v));
            }
        }
        EXPECT_TRUE(withKind(inForm, IP_VIS_TEXT).empty());
        EXPECT_FALSE(withKind(inForm, IP_VIS_PATH).empty());
        EXPECT_EQ(withKind(topLevel(page), IP_VIS_TEXT).empty(), wholePage);
        ipPageRelease(page);
    }
}

TEST_F(TextOutlineTest, TextWhoseFontHasNoProgramIsKeptAndCounted)
{
    NEED_GENERATORS();
    std::string path = fixture("mixed");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    // Whatever substitutes the machine has: Helvetica's program cannot be had.
    IPVisText* standard = nullptr;
    for (IPVis* v : topLevel(page)) {
        char name[256] = {};
        if (v->kind == IP_VIS_TEXT
            && ipFontGetName(static_cast<IPFont*>(static_cast<IPVisText*>(v)->font), name, sizeof name) > 0
            && std::strstr(name, "Helvetica"))
            standard = static_cast<IPVisText*>(v);
    }
    ASSERT_NE(standard, nullptr);
    auto* standardFont = static_cast<IPFont*>(standard->font);
    standardFont->typeFlags |= IP_FONT_UNUSABLE;
    ipPageRelease(page); // the page goes; the document keeps its fonts

    int kept = -1;
    EXPECT_EQ(ipDocCreateTextOutlines(doc, &kept), OLK_E_NOT_AVAILABLE);
    EXPECT_EQ(kept, 1);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("1 text objects were kept"), std::string::npos)
        << olkGetErrorMessage();
    page = ipDocGetPage(doc, 0);
    std::vector<IPVis*> objects = topLevel(page);
    std::vector<IPVis*> texts = withKind(objects, IP_VIS_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(static_cast<IPVisText*>(texts[0])->font, standardFont);
    EXPECT_GE(withKind(objects, IP_VIS_PATH).size(), 10u); // "Embedded line" converted
    EXPECT_TRUE(ipPageIsEdited(page));
}

TEST_F(TextOutlineTest, InvisibleAndType3TextStayUncounted)
{
    NEED_GENERATORS();
    for (const char* kind : {"mode3", "type3"}) {
        SCOPED_TRACE(kind);
        std::string path = fixture(kind);
        ASSERT_FALSE(path.empty());
        IPDoc* doc = openPath(path);
        ASSERT_NE(doc, nullptr);
        int kept = -1;
        EXPECT_EQ(ipDocCreateTextOutlines(doc, &kept), 0) << olkGetErrorMessage();
        EXPECT_EQ(kept, 0);
        std::vector<IPVis*> objects = topLevel(ipDocGetPage(doc, 0));
        EXPECT_EQ(withKind(objects, IP_VIS_TEXT).size(), 1u);
        // "Visible line" became paths; the Type 3 text makes none.
        EXPECT_EQ(withKind(objects, IP_VIS_PATH).empty(), std::string(kind) == "type3");
    }
}

// The glyph list leaves out records that are no glyph and counts a code
// split into several records by its Unicode text once.
TEST_F(TextOutlineTest, GlyphListTakesOneEntryPerGlyph)
{
    NEED_GENERATORS();
    std::string path = fixture("shapes");
    ASSERT_FALSE(path.empty());
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    IPVisText* text = nullptr;
    for (IPVis* v : topLevel(page))
        if (!text && v->kind == IP_VIS_TEXT)
            text = static_cast<IPVisText*>(v);
    ASSERT_NE(text, nullptr);
    // Size 40: an advance of 900/1000 em is 36 points.
    struct Record {
        int unicode, code;
        float x0, x1;
    };
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::vector<std::pair<int, float>> expected; // code, x
    };
    const Case cases[] = {
        {"plain", {{'A', 65, 0, 36}, {'B', 66, 36, 72}}, {{65, 0}, {66, 36}}},
        {"repeated glyph", {{'A', 65, 0, 36}, {'A', 65, 36, 72}}, {{65, 0}, {65, 36}}},
        {"code split in three", {{'f', 65, 0, 12}, {'f', 65, 12, 24}, {'i', 65, 24, 36}, {'B', 66, 36, 72}},
            {{65, 0}, {66, 36}}},
        {"spaces made by positioning and synthetic ones",
            {{'A', 65, 0, 36}, {0xFFFE, 0xFFFE, 36, 50}, {0xFFFC, 0xFFFC, 50, 60}, {'B', 66, 60, 96}},
            {{65, 0}, {66, 60}}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharString* chars = ipCharStringAlloc(page->arena, static_cast<int>(c.records.size()) + 1);
        ASSERT_NE(chars, nullptr);
        chars->count = static_cast<int>(c.records.size());
        for (size_t i = 0; i < c.records.size(); i++) {
            CharRecord& r = chars->records()[i];
            r = {};
            r.unicode = static_cast<uint16_t>(c.records[i].unicode);
            r.code = static_cast<uint16_t>(c.records[i].code);
            OLKPoint a {c.records[i].x0, 100}, b {c.records[i].x1, 100};
            ipCharSetPoints(&r, &a, &b);
        }
        text->chars = chars;
        text->textMatrix = {40, 0, 0, 40, 0, 100};
        int count = -1;
        IPGlyphListEntry* list = ipTextGetGlyphList(nullptr, nullptr, text, nullptr, &count);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(count, static_cast<int>(c.expected.size()));
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(list[i].code, c.expected[i].first) << i;
            EXPECT_FLOAT_EQ(list[i].position.x, c.expected[i].second) << i;
            EXPECT_FLOAT_EQ(list[i].position.y, 100) << i;
        }
        std::free(list);
    }
    ipPageRelease(page);
}

TEST_F(TextOutlineTest, RefusesNoDocumentAndADocumentWithoutPages)
{
    int kept = -1;
    EXPECT_EQ(ipDocCreateTextOutlines(nullptr, &kept), OLK_E_TYPE_CHECK);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid arguments to function ipDocCreateTextOutlines");
    EXPECT_EQ(kept, 0);

    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    IPDoc* doc = open(pdf.build());
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(ipDocGetPageCount(doc), 0);
    EXPECT_EQ(ipDocCreateTextOutlines(doc, &kept), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "StartPage or endPage invalid for ipDocConvertTextToOutlines");
}

} // namespace
