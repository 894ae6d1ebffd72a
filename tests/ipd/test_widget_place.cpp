// A form field's objects moved into its widget's space around the writing of
// its appearance: the appearance stream looked up, the Rect following the
// objects, the move noted and undone, and the appearance written back.
#include "test_content_support.h"

#include "ipcontentwriter.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ippageplace.h"
#include "ipwidgetplace.h"
#include "tests/common/files.h"

#include <cstdlib>

namespace {

using namespace contenttest;

// Each test gets a page whose only drawing is one filled rectangle, wrapped in a form-control
// group that points at the fixture's own field. Objects 10 to 15 are widget dictionaries; a test
// picks one with dict() and usually hangs it on field.widget before calling the code under test.
// The helpers turn boxes, Rects and numbers into text, with "none" for what is missing, so that
// the tables can hold plain strings.
class WidgetPlaceTest : public ContentTest
{
public:
    IPPage* page = nullptr;
    IPField field {};
    IPVis* group = nullptr;
    void SetUp() override
    {
        ContentTest::SetUp();
        // The path "100 200 200 20 re" gives the box 100 200 300 220 that the tests expect. The
        // widgets differ only in their Rect, AP and AS entries; streams 20 to 22 each carry a Tag
        // that tells which one was found.
        page = read("0 0 1 rg 100 200 200 20 re f", "<< >>",
            {{10, "<< /Rect [0 0 1 1] /AP << /N 20 0 R >> >>"},
                {11, "<< /Rect [0 0 1 1] /AP << /N << /Off 21 0 R /Yes 22 0 R >> >> /AS /Yes >>"},
                {12, "<< /Rect [0 0 1 1] /AP 5 >>"}, {13, "<< /AP << /N << /Off 21 0 R >> >> /AS /Yes >>"},
                {14, "<< /Rect [1 2 3] >>"}, {15, "<< >>"}, {20, streamBody("/Tag /N /Resources << >> ", "")},
                {21, streamBody("/Tag /Off ", "")}, {22, streamBody("/Tag /Yes ", "")}});
        ASSERT_NE(page, nullptr);
        // The page's rectangle becomes the one object of a form-control group.
        IPVis* rect = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_NE(rect, nullptr);
        // The rectangle must leave the page's list before it joins the group, since the same prev
        // and next links serve both places.
        ipPageRemoveVis(page, rect);
        group = ipVisCreate(page->arena, IP_VIS_INTERACTIVE_FORM, nullptr);
        ASSERT_NE(group, nullptr);
        static_cast<IPVisFieldGroup*>(group)->field = &field;
        ipGroupSetFirstChild(group, rect);
        // The first child's prev leads to the group and a null next ends the chain, so the group
        // holds exactly this one object.
        rect->prev = group;
        rect->next = nullptr;
        ipPageInsertVisAfter(page, &page->head, group);
    }
    IPDict* dict(int number) { return ipObjGetDict(ipDocResolveRef(document, ipRefMake(number, 0))); }
    IPVis* child() { return ipGroupGetFirstChild(group); }
    static std::string box(const OLKRect& r)
    {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%g %g %g %g", r.left, r.bottom, r.right, r.top);
        return buffer;
    }
    // A missing Rect, one without four entries and one that fails to convert all give "none".
    // Widget 14, with its three numbers, therefore reads the same as widget 15, which has no Rect.
    std::string rectOf(IPDict* widget)
    {
        OLKRect r {};
        IPArray* a = ipDictGetQuietArray(widget, "Rect");
        if (!a || ipArrayGetCount(a) != 4 || ipRectFromArray(&r, a))
            return "none";
        return box(r);
    }
    // The value may be stored as an integer or a real, and both print alike, such as "-100".
    // Whatever is not an integer is read as a real, so ask only for numeric entries.
    static std::string number(IPDict* d, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(d, key, -1);
        if (!v)
            return "none";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v->type == IPOBJ_INT ? double(v->v.i) : double(v->v.r));
        return buffer;
    }
};

TEST_F(WidgetPlaceTest, TheNormalAppearanceIsFoundByItsState)
{
    struct Case {
        const char* name;
        int widget;
        const char* tag; // the stream's Tag; "" for none
        int error;
    };
    const Case cases[] = {
        {"N a stream", 10, "N", 0},
        {"check box in state Yes", 11, "Yes", 0},
        {"AP not a dictionary", 12, "", 14},
        {"the state is missing from N", 13, "", 0},
        {"no AP", 15, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with the broken AP leaves error 14 behind; without this the next row, which
        // expects 0, would see it.
        olkClearError();
        IPDict* found = ipWidgetGetAppearanceStream(dict(c.widget), page);
        EXPECT_EQ(olkGetError(), c.error);
        if (!*c.tag) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        // Only rows that name a Tag get here. For widget 11 the Tag must be Yes, from stream 22,
        // and not Off from stream 21, listed first in N.
        ASSERT_NE(found, nullptr);
        IPObj* tag = ipDictGetQuietStr(found, "Tag", IPOBJ_NAME);
        ASSERT_NE(tag, nullptr);
        EXPECT_STREQ(ipNameGetStr(tag->v.name), c.tag);
    }
    olkClearError();
}

// The two shifts are a pair and every row shares one child, so each row must put it back before
// the next begins. For widget 10 the box 100 200 300 220 moves by Tx -100 and Ty -200 to 0 0 200
// 20.
TEST_F(WidgetPlaceTest, TheObjectsMoveIntoTheWidgetsSpaceAndBack)
{
    struct Case {
        const char* name;
        int widget;
        const char* rect; // while moved
        const char* moved; // the object's box while moved
        const char* tx;
        const char* ty;
        const char* rectAfter;
    };
    const Case cases[] = {
        {"Rect follows the objects", 10, "100 200 300 220", "0 0 200 20", "-100", "-200", "100 200 300 220"},
        {"no Rect: nothing moves", 15, "none", "100 200 300 220", "none", "none", "none"},
        {"a Rect of three numbers keeps them", 14, "none", "0 0 200 20", "-100", "-200", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.widget = dict(c.widget);
        ASSERT_EQ(ipWidgetShiftToOrigin(page, group, child()), 0) << olkGetErrorMessage();
        EXPECT_EQ(rectOf(field.widget), c.rect);
        EXPECT_EQ(box(child()->bbox), c.moved);
        EXPECT_EQ(number(field.widget, "Tx"), c.tx);
        EXPECT_EQ(number(field.widget, "Ty"), c.ty);
        ASSERT_EQ(ipWidgetShiftBack(page, group, child()), 0) << olkGetErrorMessage();
        EXPECT_EQ(box(child()->bbox), "100 200 300 220");
        // Tx stands in the widget only while the objects are moved; its absence shows that the
        // move was undone.
        EXPECT_EQ(number(field.widget, "Tx"), "none");
        EXPECT_EQ(rectOf(field.widget), c.rectAfter);
        olkClearError();
    }
    // The test is on the object itself: the group counts as a form control, the rectangle inside
    // it does not.
    EXPECT_TRUE(ipVisIsFormControl(group));
    EXPECT_FALSE(ipVisIsFormControl(child()));
}

TEST_F(WidgetPlaceTest, TheContentWriterWritesTheFieldIntoItsAppearance)
{
    field.widget = dict(10);
    quarntest::TempDir dir;
    std::string path = dir.file("content");
    ASSERT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
    // The page's own content does not draw the field.
    EXPECT_EQ(quarntest::readFile(path).find(" re"), std::string::npos) << quarntest::readFile(path);
    // Rect started as 0 0 1 1 and now has the object's box, while Tx is gone and the child is back
    // in page space: the writer both moved and restored.
    EXPECT_EQ(rectOf(field.widget), "100 200 300 220");
    EXPECT_EQ(number(field.widget, "Tx"), "none");
    EXPECT_EQ(box(child()->bbox), "100 200 300 220");
    IPDict* ap = ipDictGetQuietDict(field.widget, "AP");
    ASSERT_NE(ap, nullptr);
    IPObj* n = ipDictGetQuietStr(ap, "N", IPOBJ_STREAM);
    ASSERT_NE(n, nullptr);
    IPDict* written = ipStreamGetDict(n->v.stream);
    // N now leads to a dictionary other than that of stream 20, so the appearance was written as a
    // new stream.
    ASSERT_NE(written, dict(20));
    // The old dictionary's entries stay; BBox is the Rect's size.
    EXPECT_NE(ipDictGetQuietStr(written, "Tag", IPOBJ_NAME), nullptr);
    OLKRect bbox {};
    ASSERT_EQ(ipRectFromArray(&bbox, ipDictGetQuietArray(written, "BBox")), 0);
    // Width 300 - 100 = 200 and height 220 - 200 = 20, with the corner at the origin.
    EXPECT_EQ(box(bbox), "0 0 200 20");
    int64_t size = 0;
    uint8_t* data = loadStreamToBuffer(n->v.stream, &size);
    ASSERT_NE(data, nullptr) << olkGetErrorMessage();
    std::string content(reinterpret_cast<char*>(data), static_cast<size_t>(size));
    // The buffer belongs to the caller and is released with free, after the string has taken its
    // copy.
    std::free(data);
    // The path is in the widget's space: it starts at 0 0, not at the page's 100 200.
    EXPECT_NE(content.find("0 0 m\n200 0 l\n200 20 l"), std::string::npos) << content;
}

} // namespace
