// Markup annotations drawn from their entries when they carry no appearance
// stream, and the free-text appearance written from text.
#include "test_page_support.h"

#include "ipannotappearance.h"
#include "ipannotdraw.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipfont.h"
#include "ipgroup.h"
#include "ipinteractiveform.h"
#include "ipserialise.h"
#include "ipstring.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipvisual.h"
#include "global/core/olkchainbuff.h"

#include <cmath>
#include <string>
#include <cstdlib>

using namespace pagetest;

namespace {

using AnnotMarkupTest = PageDocTest;

// The points of a path's move and line segments, "x,y x,y ...".
std::string markupPoints(const IPVis* v)
{
    // Coordinates print with %g, six significant digits, so a float close to 11.2 compares equal
    // to the literal "11.2". Segments of other kinds are left out, and a path without moves or
    // lines gives "".
    std::string out;
    // The cast is unchecked, so the caller must have made sure that the object is a path.
    for (IPPathSegment* s = static_cast<const IPVisPath*>(v)->segments; s; s = s->next) {
        int kind = IP_SEG_KIND(s->header);
        if (kind != IP_SEG_MOVETO && kind != IP_SEG_LINETO)
            continue;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%g,%g", out.empty() ? "" : " ", s->data[0], s->data[1]);
        out += buffer;
    }
    return out;
}

// The entries of each case go into an annotation dictionary, the drawing is built from that
// dictionary in a separate arena, and its paths are compared with the row. The same page serves
// all cases, so the end of the test can show that it was left alone.
TEST_F(AnnotMarkupTest, MarkupKindsAreDrawnFromTheirEntriesInAnnotationSpace)
{
    // Rect [100 100 200 150]: the drawings come moved by (-100, -100).
    struct Case {
        const char* entries;
        // Each full set of eight QuadPoints numbers gives one path: sixteen numbers give 2, while
        // eleven give 1 because the last three do not complete a quad.
        int objects;
        // The line width in the three situations covered: W 3 gives 3, a BS without W gives 0, and
        // no BS at all gives 1.
        float width;
        // For the StrikeOut quad from x 110 to 190 and y 120 to 140, the middle is y = 130, so
        // after the move the line is "10,30 90,30". Underline uses the lower edge, y = 120, hence
        // "10,20 90,20".
        const char* firstPoints; // of the first object ("" to skip)
        int pointCount; // of the first object
    } cases[] = {
        {"/Subtype /Square /C [0 0 1] /BS << /W 3 >>", 1, 3, "", 5},
        {"/Subtype /Square /C [0 0 1] /BS << /S /D >>", 1, 0, "", 5},
        {"/Subtype /StrikeOut /C [0 0 1] /QuadPoints [110 140 190 140 110 120 190 120 1 2 3]", 1, 1, "10,30 90,30", 2},
        // Text turned 90 degrees: the line runs up through the quad's middle.
        {"/Subtype /StrikeOut /C [0 0 1] /QuadPoints [120 110 120 140 130 110 130 140]", 1, 1, "25,10 25,40", 2},
        {"/Subtype /StrikeOut /C [0 0 1] /QuadPoints [110 140 190 140 110 120 190 120 110 130 150 130 110 112 150 "
         "112]",
            2, 1, "10,30 90,30", 2},
        {"/Subtype /Underline /C [0 0 1] /QuadPoints [110 140 190 140 110 120 190 120]", 1, 1, "10,20 90,20", 2},
        {"/Subtype /Caret /C [0 0 1]", 1, 1, "0,0 50,50 100,0", 3},
        // 30 wide: 15 points 2 apart; 12 wide: 10 points 1.2 apart.
        {"/Subtype /Squiggly /C [0 0 1] /QuadPoints [110 140 140 140 110 120 140 120]", 1, 1,
            "10,20 12,25 14,20 16,25 18,20 20,25 22,20 24,25 26,20 28,25 30,20 32,25 34,20 36,25 38,20", 15},
        {"/Subtype /Squiggly /C [0 0 1] /QuadPoints [110 140 122 140 110 120 122 120]", 1, 1,
            "10,20 11.2,25 12.4,20 13.6,25 14.8,20 16,25 17.2,20 18.4,25 19.6,20 20.8,25", 10},
        // A hostile width gets no more than 4096 points.
        {"/Subtype /Squiggly /C [0 0 1] /QuadPoints [110 140 30000000000 140 110 120 30000000000 120]", 1, 1, "",
            4096},
    };
    // Passed to the drawing call separately from the dictionary, so it has to agree with the /Rect
    // written into every case below.
    OLKRect rect {};
    rect.left = 100, rect.bottom = 100, rect.right = 200, rect.top = 150;
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "0 0 10 10 re f");
    // Case i becomes object 10 + i, and the loop further down resolves it by the same sum. Object
    // 5 is the page's content stream, so the numbers must stay clear of it.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        pdf.object(10 + static_cast<int>(i),
            std::string("<< /Type /Annot /Rect [100 100 200 150] ") + cases[i].entries + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The first object, last object and edit count are noted before any drawing is made and
    // compared after the last one.
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    IPVis* last = page->lastVis;
    int edits = page->editCount;
    // One arena takes the drawings of all cases and is freed once, after the loop, so no drawing
    // may be used past that point.
    OLKChain* arena = olkChainCreate(16384);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case& c = cases[i];
        IPObj* v = resolve(d, 10 + static_cast<int>(i));
        ASSERT_TRUE(v && v->type == IPOBJ_DICT) << c.entries;
        OLKRect box {};
        IPVis* drawing = ipAnnotCreateVisList(page, nullptr, v->v.dict, &rect, &box, arena);
        ASSERT_NE(drawing, nullptr) << c.entries;
        // The head has no predecessor: the drawing is a list of its own and is not linked behind
        // the page's objects.
        EXPECT_EQ(drawing->prev, nullptr) << c.entries;
        int count = 0;
        for (IPVis* o = drawing; o; o = o->next, count++) {
            ASSERT_EQ(o->kind, IP_VIS_PATH) << c.entries;
            auto* p = static_cast<IPVisPath*>(o);
            EXPECT_TRUE(olkChainContains(arena, o)) << c.entries;
            EXPECT_TRUE(ipPathIsStroked(p, 0)) << c.entries;
            EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_RGB) << c.entries;
            // Component 2 is blue, which every case sets to 1 through /C [0 0 1].
            EXPECT_EQ(p->strokeColour.components[2], 1.0f) << c.entries;
            EXPECT_EQ(p->lineWidth, c.width) << c.entries;
        }
        EXPECT_EQ(count, c.objects) << c.entries;
        // Rows with "" skip only the comparison of coordinates; the point count below is still
        // checked for them.
        if (*c.firstPoints) {
            EXPECT_EQ(markupPoints(drawing), c.firstPoints) << c.entries;
        }
        EXPECT_EQ(ipPathCountPoints(static_cast<IPVisPath*>(drawing)), c.pointCount) << c.entries;
        // The bounds are the page-space boxes' union.
        EXPECT_GT(box.right - box.left, 0) << c.entries;
        // Bounds left in annotation space would start near 0 and fail here. The limit is 98 rather
        // than 100 to leave room for the stroke: a width of 3 centred on the edge at 100 reaches
        // 98.5.
        EXPECT_GE(box.left, 98) << c.entries;
    }
    // The page's own list and edit state are as they were.
    EXPECT_EQ(ipPageGetFirstVisObj(page, nullptr), first);
    EXPECT_EQ(page->lastVis, last);
    EXPECT_EQ(page->editCount, edits);
    olkChainFree(arena);
}

TEST_F(AnnotMarkupTest, OtherKindsAndUnusableEntriesGiveNoDrawing)
{
    // In order: a subtype this function does not draw, an empty QuadPoints, seven numbers where a
    // quad needs eight, a rectangle of zero height, and a Highlight whose quad is complete but
    // which still gets no drawing.
    const char* cases[] = {
        "/Subtype /Circle /Rect [0 0 50 50] /C [1 0 0]",
        "/Subtype /Squiggly /Rect [0 0 50 50] /QuadPoints []",
        "/Subtype /Underline /Rect [0 0 50 50] /QuadPoints [1 2 3 4 5 6 7]",
        "/Subtype /Square /Rect [0 0 50 0]",
        "/Subtype /Highlight /Rect [0 0 50 50] /QuadPoints [0 50 50 50 0 0 50 0]",
    };
    PdfFile pdf = onePage("/MediaBox [0 0 300 300]");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        pdf.object(10 + static_cast<int>(i), std::string("<< /Type /Annot ") + cases[i] + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    OLKChain* arena = olkChainCreate(16384);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        IPDict* annot = resolve(d, 10 + static_cast<int>(i))->v.dict;
        OLKRect rect {};
        // Reading the rectangle must succeed even for the one of zero height, so it is the drawing
        // call that turns that case down.
        ASSERT_EQ(ipAnnotGetRect(annot, &rect), 0) << cases[i];
        // Cleared right before the call, so that a code left by the steps above is not taken for
        // one set by the drawing. Having nothing to draw returns null without setting an error.
        olkClearError();
        EXPECT_EQ(ipAnnotCreateVisList(page, nullptr, annot, &rect, nullptr, arena), nullptr) << cases[i];
        EXPECT_EQ(olkGetError(), 0) << cases[i];
    }
    // The rectangle is a usable 50 by 50, so the null result below comes from the missing
    // dictionary and not from an empty area.
    OLKRect rect {};
    rect.right = 50, rect.top = 50;
    EXPECT_EQ(ipAnnotCreateVisList(page, nullptr, nullptr, &rect, nullptr, arena), nullptr);
    olkChainFree(arena);
}

std::string markupStringOf(IPObj* v)
{
    if (!v || v->type != IPOBJ_STRING)
        return "<none>";
    // The length is passed explicitly because UTF-16 text contains zero bytes, at which a plain C
    // string would end.
    return std::string(ipStringGetData(v->v.string), static_cast<size_t>(ipStringGetLength(v->v.string)));
}

std::string markupNumbersOf(IPDict* dict, const char* key)
{
    IPArray* a = ipDictGetQuietArray(dict, key);
    std::string out;
    // A missing array skips the loop and gives "", which the widget test uses to expect a form
    // without a Matrix.
    for (int i = 0; a && i < ipArrayGetCount(a); i++) {
        float f = 0;
        ipObjToReal(&f, ipArrayGet(a, i));
        // Rounds to the nearest whole number, so 40.9 would show as 41 and not as 40.
        out += (i ? " " : "") + std::to_string(static_cast<int>(std::lround(f)));
    }
    return out;
}

// The page: a text line in a font whose name holds a space, and a free-text
// annotation with rich text and no DS.
PdfFile markupFreeTextFile()
{
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> "
                          "/Annots [10 0 R]",
        "", "BT /F1 12 Tf 4 30 Td (Hello) Tj ET");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+My#20Font /Encoding /WinAnsiEncoding >>");
    // Contents, RC, IT and DA hold old values on purpose: the test expects the first and last to
    // be replaced and the other two to be removed. The 9 point Helv in DA differs from the page's
    // 12 point font, so the new DA shows which one was used.
    pdf.object(10, "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 150] /C [0 0 1] /Contents (old) "
                   "/RC (<body>old</body>) /IT /FreeTextTypeWriter /DA (/Helv 9 Tf 0 g) >>");
    return pdf;
}

TEST_F(AnnotMarkupTest, FreeTextWrittenAndReadBack)
{
    IPDoc* d = open(markupFreeTextFile().build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr);
    IPObj* annot = resolve(d, 10);
    ASSERT_TRUE(annot && annot->type == IPOBJ_DICT);
    IPObj* content = resolve(d, 5);
    ASSERT_TRUE(content && content->type == IPOBJ_STREAM);

    IPAnnotItem* item = new IPAnnotItem();
    item->kind = IP_ANNOT_KIND_FREETEXT;
    item->dict = annot->v.dict;
    item->rect.left = 100, item->rect.bottom = 100, item->rect.right = 200, item->rect.top = 150;
    // Blue, expected back as "0 0 1 rg" in DA and as "#0000FF" in DS.
    item->colour[2] = 1;
    // Without a drawing there is nothing to edit.
    olkClearError();
    EXPECT_EQ(ipPageMakeFreeTextGroup(page, item), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_DOES_NOT_EXIST);
    EXPECT_STREQ(olkGetErrorMessage(), "No Existing contents stream for Free Text Annot");
    olkClearError();

    item->display.arena = olkChainCreate(16384);
    // The annotation has no appearance stream, so the page's own content stream is parsed a second
    // time to serve as its drawing. This is where "Hello" and the 12 point font come from.
    item->display.list = ipPageParseStream(page, content->v.stream, item->display.arena, nullptr, nullptr);
    ASSERT_NE(item->display.list, nullptr);
    IPVis* group = ipPageMakeFreeTextGroup(page, item);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind, IP_VIS_GROUP);
    EXPECT_EQ(static_cast<IPVisGroup*>(group)->groupKind, IP_GROUP_SELECT);
    // The new group is appended to the page's own list, which is why it has to be taken out again
    // before the document is saved.
    EXPECT_EQ(page->lastVis, group);

    // The new string goes into Contents, while the appearance keeps the text of the drawing: the
    // saved stream is still expected to hold "Hello".
    ASSERT_EQ(ipAnnotItemSetFreeText(page, group, item, u"Gr\u00fc\u00dfe", nullptr), 0) << olkGetErrorMessage();
    ipPageRemoveVis(page, group);
    IPDict* dict = annot->v.dict;
    // UTF-16 big-endian with a byte order mark: 2 bytes plus 5 characters of 2 bytes make 12. The
    // final "e" is a separate literal because a hex escape would otherwise take it in as another
    // digit.
    EXPECT_EQ(markupStringOf(ipDictGetQuietStr(dict, "Contents", -1)),
        std::string("\xFE\xFF\x00G\x00r\x00\xFC\x00\xDF\x00" "e", 12));
    EXPECT_EQ(ipDictGetQuietStr(dict, "RC", -1), nullptr);
    EXPECT_EQ(ipDictGetQuietStr(dict, "IT", -1), nullptr);
    // The font name loses its subset prefix "ABCDEF+", and its space is written as #20 again so
    // that the name remains one token.
    EXPECT_EQ(markupStringOf(ipDictGetQuietStr(dict, "DA", -1)), "/My#20Font 12 Tf 0 0 1 rg ");
    EXPECT_NE(markupStringOf(ipDictGetQuietStr(dict, "DS", -1)).find("color:#0000FF"), std::string::npos);
    IPDict* ap = ipDictGetQuietDict(dict, "AP");
    ASSERT_NE(ap, nullptr);
    IPObj* normal = ipDictGetQuietStr(ap, "N", IPOBJ_STREAM);
    ASSERT_NE(normal, nullptr);
    IPDict* form = ipStreamGetDict(normal->v.stream);
    EXPECT_EQ(markupNumbersOf(form, "BBox"), "100 100 200 150");
    // BBox stays in page coordinates, and the Matrix moves its lower left corner (100, 100) to the
    // origin.
    EXPECT_EQ(markupNumbersOf(form, "Matrix"), "1 0 0 1 -100 -100");
    IPFont* font = ipAnnotItemGetAppearanceFont(page, item);
    ASSERT_NE(font, nullptr);
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    ASSERT_NE(base, nullptr);
    // The font dictionary keeps the prefixed name; only the name in DA is shortened.
    EXPECT_STREQ(base->v.name->text, "ABCDEF+My Font");

    // Saved and opened again, the entries and the appearance's text stand.
    std::string saved = dir.file("freetext.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    ipAnnotItemFree(item);
    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr);
    IPPage* reread = load(again, 0);
    ASSERT_NE(reread, nullptr);
    IPDict* back = ipPageGetAnnot(reread, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(markupStringOf(ipDictGetQuietStr(back, "DA", -1)), "/My#20Font 12 Tf 0 0 1 rg ");
    EXPECT_EQ(ipDictGetQuietStr(back, "RC", -1), nullptr);
    // Only the dictionary is set, so the font has to be found through the saved annotation itself
    // and not through a drawing held by the item.
    IPAnnotItem probe;
    probe.dict = back;
    IPFont* backFont = ipAnnotItemGetAppearanceFont(reread, &probe);
    EXPECT_NE(backFont, nullptr);
    IPDict* backAp = ipDictGetQuietDict(back, "AP");
    IPObj* backN = backAp ? ipDictGetQuietStr(backAp, "N", IPOBJ_STREAM) : nullptr;
    ASSERT_NE(backN, nullptr);
    OLKChain* scratch = olkChainCreate(16384);
    int64_t bytes = 0;
    uint8_t* data = ipStreamReadAll(backN->v.stream, scratch, 1 << 20, &bytes);
    ASSERT_NE(data, nullptr);
    // Copied before the scratch arena is freed, since the bytes were read into that arena.
    std::string written(reinterpret_cast<char*>(data), static_cast<size_t>(bytes));
    olkChainFree(scratch);
    // The text sits in page space inside the form, and no private editing marks.
    EXPECT_NE(written.find("Hello"), std::string::npos) << written;
    // The text was placed at 4 30 in the drawing; adding the rectangle's corner (100, 100) gives
    // 104 130.
    EXPECT_NE(written.find("104 130"), std::string::npos) << written;
    EXPECT_EQ(written.find("Orlec"), std::string::npos) << written;
    std::string check;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", saved}, &check), 0) << check;
}

TEST_F(AnnotMarkupTest, WidgetAppearanceWriterReusesTheStreamAndPlacesTheList)
{
    struct Case {
        const char* entries; // of object 10; object 11 is an existing N stream
        // The list's rectangle starts at 10 10 and the annotation's corner is (10, 20). With both
        // flags 0 it is written as it is, move subtracts the corner to give 0 -10, and pageSpace
        // adds it to give 20 30.
        int move, pageSpace;
        // A Rect of 40.9 by 25.5 is expected as 40 by 25. The helper would round these to 41 and
        // 26, so the fraction must already be gone in the written form. With an existing N stream
        // the old box 0 0 7 7 stays.
        const char* bbox;
        const char* matrix;
        const char* content; // found in the written stream
    } cases[] = {
        {"/Subtype /Widget /Rect [10 20 50.9 45.5]", 0, 0, "0 0 40 25", "1 0 0 1 0 0", "10 10"},
        {"/Subtype /Widget /Rect [10 20 50.9 45.5]", 1, 0, "0 0 40 25", "1 0 0 1 0 0", "0 -10"},
        {"/Subtype /FreeText /Rect [10 20 50 45]", 0, 1, "10 20 50 45", "1 0 0 1 -10 -20", "20 30"},
        {"/Subtype /Widget /Rect [10 20 50 45] /AP << /N 11 0 R >>", 0, 0, "0 0 7 7", "", "10 10"},
    };
    // Every case builds and opens its own document, so an appearance written by one cannot be
    // found by the next.
    for (const Case& c : cases) {
        PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "0 0 1 rg 10 10 5 5 re f");
        pdf.object(10, std::string("<< /Type /Annot ") + c.entries + " >>");
        // Present in every file, but only the last case refers to it from AP.
        pdf.stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 7 7] /Resources << >>", "0 g 0 0 7 7 re f");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr) << c.entries;
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr) << c.entries;
        ASSERT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr) << c.entries;
        OLKChain* arena = olkChainCreate(16384);
        IPVis* list = ipPageParseStream(page, resolve(d, 5)->v.stream, arena, nullptr, nullptr);
        ASSERT_NE(list, nullptr) << c.entries;
        IPDict* widget = resolve(d, 10)->v.dict;
        OLKRect rect {};
        ASSERT_EQ(ipAnnotGetRect(widget, &rect), 0) << c.entries;
        ASSERT_EQ(ipFieldWriteAppearance(d, page, widget, &rect, list, nullptr, nullptr, c.move, c.pageSpace), 0)
            << c.entries << ": " << olkGetErrorMessage();
        IPDict* ap = ipDictGetQuietDict(widget, "AP");
        ASSERT_NE(ap, nullptr) << c.entries;
        // N must be an indirect reference; the second lookup of the same key asks for the stream
        // behind it.
        IPObj* ref = ipDictGetQuietStr(ap, "N", IPOBJ_REF);
        ASSERT_NE(ref, nullptr) << c.entries;
        IPObj* n = ipDictGetQuietStr(ap, "N", IPOBJ_STREAM);
        ASSERT_NE(n, nullptr) << c.entries;
        // An existing stream is rewritten in place and keeps its object number, so other
        // references to object 11 still hold.
        if (std::string(c.entries).find("/AP") != std::string::npos) {
            EXPECT_EQ(ipRefNumber(ref->v.ref), 11) << c.entries;
        }
        IPDict* form = ipStreamGetDict(n->v.stream);
        EXPECT_EQ(markupNumbersOf(form, "BBox"), c.bbox) << c.entries;
        EXPECT_EQ(markupNumbersOf(form, "Matrix"), c.matrix) << c.entries;
        EXPECT_NE(ipDictGetQuietDict(form, "Resources"), nullptr) << c.entries;
        OLKChain* scratch = olkChainCreate(16384);
        int64_t bytes = 0;
        uint8_t* data = ipStreamReadAll(n->v.stream, scratch, 1 << 20, &bytes);
        ASSERT_NE(data, nullptr) << c.entries;
        std::string written(reinterpret_cast<char*>(data), static_cast<size_t>(bytes));
        // The old stream of object 11 does not contain "10 10", so finding it in the last case
        // shows that the content was replaced.
        EXPECT_NE(written.find(c.content), std::string::npos) << c.entries << ": " << written;
        olkChainFree(scratch);
        olkChainFree(arena);
    }
}

} // namespace
