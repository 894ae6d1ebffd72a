// Annotation items: kinds, moving point arrays with the rectangle, free-text
// DS colours, link private data, border widths and freeing with the page.
#include "ipd_support.h"
#include "ipannot.h"
#include "ipdocpages.h"
#include "ipcolour.h"
#include "ipfannot.h"
#include "ipfpath.h"
#include "ipselect.h"
#include "ipvisual.h"
#include "ippage.h"

#include <vector>

namespace {

class AnnotItemsTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        ASSERT_EQ(ipDocInsertBlankPage(doc, 0, 1, -1, 300, 300), 0);
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        ipPageRelease(page);
        IpdTest::TearDown();
    }

    // An annotation dictionary of a subtype with a number array under key.
    IPDict* annotWith(const char* subtype, const char* key, const std::vector<float>& numbers)
    {
        IPDict* d = ipDictCreate(doc);
        ipDictPutNameStr(d, "Subtype", subtype);
        IPArray* a = ipArrayCreate(doc, 0);
        for (float v : numbers) {
            IPObj o = realObj(v);
            ipArrayAppend(a, &o);
        }
        IPObj ao = arrayObj(a);
        ipDictPut(d, ipNameIntern(key), &ao);
        return d;
    }
    std::vector<float> numbersOf(IPDict* d, const char* key)
    {
        std::vector<float> out;
        IPArray* a = ipDictGetQuietArray(d, key);
        for (int i = 0; a && i < ipArrayGetCount(a); i++) {
            float v = 0;
            ipObjToReal(&v, ipArrayGet(a, i));
            out.push_back(v);
        }
        return out;
    }
    std::string stringOf(IPDict* d, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_STRING);
        return v ? std::string(ipStringGetData(v->v.string), static_cast<size_t>(ipStringGetLength(v->v.string))) : "";
    }
    IPAnnotItem* itemFor(IPDict* d, int kind, OLKRect rect)
    {
        IPAnnotItem* item = new IPAnnotItem;
        item->kind = static_cast<uint8_t>(kind);
        item->dict = d;
        item->rect = item->rectAtLoad = rect;
        ipPageAddAnnotItem(page, item);
        return item;
    }

    IPPage* page = nullptr;
};

TEST_F(AnnotItemsTest, KindsAndNamesRoundTrip)
{
    const struct {
        int kind;
        const char* name;
    } cases[] = {{1, "Text"}, {2, "Link"}, {3, "FreeText"}, {4, "Square"}, {5, "Ink"}, {6, "Circle"}, {7, "Line"},
        {8, "Polygon"}, {10, "Popup"}, {11, "Widget"}, {12, "Highlight"}, {13, "Stamp"}, {14, "StrikeOut"},
        {15, "Underline"}, {16, "Caret"}, {17, "Squiggly"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ipAnnotKindName(c.kind), c.name) << c.kind;
        EXPECT_EQ(ipAnnotKindFromName(c.name), c.kind) << c.name;
    }
    EXPECT_EQ(ipAnnotKindFromName("Sound"), 0);
    EXPECT_EQ(ipAnnotKindFromName(nullptr), 0);
    EXPECT_STREQ(ipAnnotKindName(9), "Text");
    EXPECT_STREQ(ipAnnotKindName(0), "Text");
}

TEST_F(AnnotItemsTest, IconBoxesByCode)
{
    float w = 0, h = 0;
    ASSERT_EQ(ipAnnotIconBoxSize(4, &w, &h), 1);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 13);
    ASSERT_EQ(ipAnnotIconBoxSize(6, &w, &h), 1);
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(ipAnnotIconBoxSize(0, &w, &h), 0);
    EXPECT_EQ(ipAnnotIconBoxSize(8, &w, &h), 0);
}

// A clean item's point arrays follow its rectangle at once; a changed one
// keeps them until the save writes them from the drawing.
TEST_F(AnnotItemsTest, MovingMovesPointsOfCleanItemsOnly)
{
    const std::vector<float> quads = {10, 30, 50, 30, 10, 20, 50, 20};
    const struct {
        const char* subtype;
        int kind;
        const char* key;
        bool dirty;
    } cases[] = {{"Highlight", 12, "QuadPoints", false}, {"Highlight", 12, "QuadPoints", true},
        {"Line", 7, "L", false}, {"Polygon", 8, "Vertices", false}, {"Square", 4, "QuadPoints", false}};
    for (const auto& c : cases) {
        IPDict* d = annotWith(c.subtype, c.key, quads);
        IPAnnotItem* item = itemFor(d, c.kind, OLKRect{30, 10, 20, 50});
        item->display.dirty = c.dirty ? 1 : 0;
        OLKRect moved{35, 20, 25, 60};
        ASSERT_EQ(ipAnnotItemUpdate(page, item, &moved, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<float> want = quads;
        if (!c.dirty && c.kind != 4)
            for (size_t i = 0; i < want.size(); i++)
                want[i] += i % 2 ? 5 : 10;
        EXPECT_EQ(numbersOf(d, c.key), want) << c.subtype << (c.dirty ? " dirty" : " clean");
        std::vector<float> rect = numbersOf(d, "Rect");
        EXPECT_EQ(rect, (std::vector<float>{20, 25, 60, 35})) << c.subtype;
    }

    // Each inner array of an ink list moves.
    IPDict* ink = ipDictCreate(doc);
    IPArray* outer = ipArrayCreate(doc, 0);
    for (int s = 0; s < 2; s++) {
        IPArray* inner = ipArrayCreate(doc, 0);
        for (int v : {1, 2, 3, 4}) {
            IPObj o = intObj(v * (s + 1));
            ipArrayAppend(inner, &o);
        }
        IPObj io = arrayObj(inner);
        ipArrayAppend(outer, &io);
    }
    IPObj oo = arrayObj(outer);
    ipDictPut(ink, ipNameIntern("InkList"), &oo);
    ASSERT_EQ(ipAnnotMovePoints(ink, 10, 5), 0);
    float x = 0, y = 0;
    ipObjToReal(&x, ipArrayGet(ipArrayGet(outer, 1)->v.array, 2));
    ipObjToReal(&y, ipArrayGet(ipArrayGet(outer, 1)->v.array, 3));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 13);
}

// Texts go into the file as PDF text strings (UTF-16BE with a mark when not
// ASCII); the author is cut to 511 units, never inside a surrogate pair.
TEST_F(AnnotItemsTest, TextsAreWrittenAsPdfTextStrings)
{
    IPDict* d = annotWith("Text", "Rect", {0, 0, 10, 10});
    IPAnnotItem* item = itemFor(d, 1, OLKRect{10, 0, 0, 10});
    std::u16string accented(600, u'\u00e9');
    std::u16string pairAtCut = std::u16string(510, u'a') + u"\U0001F600" + u"b";
    const struct {
        const char* name;
        std::u16string author;
        size_t units; // UTF-16 units written
        bool utf16;
    } cases[] = {
        {"ascii", u"Ann", 3, false},
        {"long accented", accented, 511, true},
        {"surrogate pair at the cut", pairAtCut, 510, true},
        {"pair before the cut", std::u16string(509, u'a') + u"\U0001F600" + u"bc", 511, true},
    };
    for (const auto& c : cases) {
        OLKRect r = item->rect;
        ASSERT_EQ(ipAnnotItemUpdate(page, item, &r, nullptr, 0, c.author.c_str(), u"line", u"subject", "D:20260101"), 0)
            << c.name;
        std::string t = stringOf(d, "T");
        EXPECT_EQ(std::u16string(item->author), c.author) << c.name;
        if (!c.utf16) {
            EXPECT_EQ(t, "Ann") << c.name;
            continue;
        }
        ASSERT_EQ(t.size(), 2 + 2 * c.units) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(t[0]), 0xFE) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(t[1]), 0xFF) << c.name;
        for (size_t i = 0; i < c.units; i++) {
            char16_t unit = static_cast<char16_t>((static_cast<unsigned char>(t[2 + 2 * i]) << 8)
                | static_cast<unsigned char>(t[3 + 2 * i]));
            ASSERT_EQ(unit, c.author[i]) << c.name << " unit " << i;
        }
    }
    EXPECT_EQ(stringOf(d, "Contents"), "line");
    EXPECT_EQ(stringOf(d, "Subj"), "subject");
    EXPECT_EQ(stringOf(d, "M"), "D:20260101");

    // Contents are not cut.
    std::u16string longContents(2000, u'\u4e2d');
    ASSERT_EQ(ipAnnotItemSetContents(page, item, longContents.c_str()), 0);
    EXPECT_EQ(stringOf(d, "Contents").size(), 2 + 2 * longContents.size());
    ASSERT_EQ(ipAnnotItemSetContents(page, item, u"new"), 0);
    EXPECT_EQ(stringOf(d, "Contents"), "new");
    EXPECT_EQ(std::u16string(item->contents), u"new");
}

TEST_F(AnnotItemsTest, FreeTextDsColourIsRebuilt)
{
    const float blue[3] = {0, 0, 1};
    const struct {
        const char* ds;
        const char* want;
    } cases[] = {
        {"font: Helvetica 12pt;color:#12", "font: Helvetica 12pt;color:#0000FF"},
        {"font: Helvetica 12pt;color:#123;text-align:left", "font: Helvetica 12pt;color:#0000FF;text-align:left"},
        {"font: Helvetica 12pt;color:#FF0000", "font: Helvetica 12pt;color:#0000FF"},
        {"font: Helvetica 12pt", "font: Helvetica 12pt;color:#0000FF"},
    };
    for (const auto& c : cases) {
        IPDict* d = ipDictCreate(doc);
        ipDictPutNameStr(d, "Subtype", "FreeText");
        IPObj s = stringObj(c.ds);
        ipDictPut(d, ipNameIntern("DS"), &s);
        ASSERT_EQ(ipFreeTextAnnotUpdateStrokeColour(d, blue), 0) << c.ds;
        EXPECT_EQ(stringOf(d, "DS"), c.want) << c.ds;
    }
    // Without DS nothing is written.
    IPDict* none = ipDictCreate(doc);
    ASSERT_EQ(ipFreeTextAnnotUpdateStrokeColour(none, blue), 0);
    EXPECT_EQ(ipDictGetQuietStr(none, "DS", -1), nullptr);
}

TEST_F(AnnotItemsTest, LinkPrivateDataAndBorderWidth)
{
    IPDict* square = annotWith("Square", "Rect", {0, 0, 1, 1});
    int flags = -1;
    EXPECT_EQ(ipLinkGetFlags(square, &flags), OLK_E_TYPE_CHECK);
    EXPECT_EQ(ipLinkSetFlags(square, 3), OLK_E_TYPE_CHECK);
    olkClearError();

    IPDict* link = annotWith("Link", "Rect", {0, 0, 1, 1});
    ASSERT_EQ(ipLinkGetFlags(link, &flags), 0);
    EXPECT_EQ(flags, 0);
    IPDict* action = ipDictCreate(doc);
    IPObj ao = dictObj(action);
    ipDictPut(link, ipNameIntern("A"), &ao);
    ASSERT_EQ(ipLinkSetFlags(link, 6), 0);
    ASSERT_EQ(ipLinkGetFlags(link, &flags), 0);
    EXPECT_EQ(flags, 6);

    ASSERT_EQ(ipDictPutBorderWidth(doc, square, 2.75f, 1), 0);
    IPObj* w = ipDictGetQuietStr(ipDictGetQuietDict(square, "BS"), "W", -1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, IPOBJ_INT);
    EXPECT_EQ(w->v.i, 2);
    ASSERT_EQ(ipDictPutBorderWidth(doc, square, 2.75f, 0), 0);
    w = ipDictGetQuietStr(ipDictGetQuietDict(square, "BS"), "W", -1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, IPOBJ_REAL);
    EXPECT_FLOAT_EQ(w->v.r, 2.75f);
}

// A new item is written into the page at once; deleted and put back, it
// returns under new object numbers with its popup.
TEST_F(AnnotItemsTest, CreatedItemsAreWrittenAndComeBackAfterDelete)
{
    OLKRect rect{150, 100, 120, 180};
    OLKRect popupRect{250, 200, 150, 280};
    const float red[3] = {1, 0, 0};
    std::u16string author = u"Ann";
    char16_t* a = static_cast<char16_t*>(std::malloc((author.size() + 1) * sizeof(char16_t)));
    std::memcpy(a, author.c_str(), (author.size() + 1) * sizeof(char16_t));
    IPAnnotItem* item = ipAnnotItemCreate(doc, 0, &rect, nullptr, a, nullptr, nullptr, &popupRect, red, IP_ANNOT_KIND_SQUARE);
    ASSERT_NE(item, nullptr) << olkGetErrorMessage();
    ipPageAddAnnotItem(page, item);
    ASSERT_NE(item->dict, nullptr);
    ASSERT_NE(item->popup, nullptr);
    EXPECT_EQ(stringOf(item->dict, "T"), "Ann");
    EXPECT_EQ(numbersOf(item->dict, "Rect"), (std::vector<float>{100, 120, 180, 150}));
    int count = ipPageGetAnnotCount(page);
    ASSERT_EQ(count, 2); // the popup and the square
    EXPECT_EQ(ipPageFindAnnot(page, item->dict), 1);
    EXPECT_EQ(ipDocFindAnnotPage(doc, item->dict), 0);

    // Delete both entries (as the tools do), then put the item back.
    uint32_t oldRef = ipDictGetObjRef(item->dict);
    ipPageRemoveAnnotItem(page, item, 0);
    ASSERT_EQ(ipPageDeleteAllAnnots(page), 0);
    ASSERT_EQ(ipPageGetAnnotCount(page), 0);
    ASSERT_EQ(ipPageInsertAnnotItem(page, item), 0);
    EXPECT_NE(ipDictGetObjRef(item->dict), oldRef);
    ASSERT_EQ(ipPageGetAnnotCount(page), 2);
    EXPECT_EQ(ipPageGetAnnot(page, 1), item->dict);
    IPObj* parent = ipDictGetQuietStr(item->popup, "Parent", IPOBJ_REF);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->v.ref, ipDictGetObjRef(item->dict));
    EXPECT_EQ(ipPageGetAnnotItems(page), item);
}

// A line's L holds its two end points; the stroke colour and width come
// from the drawing's stroked path.
TEST_F(AnnotItemsTest, LineEndPointsAndStrokeFromTheDrawing)
{
    IPColour green{};
    green.family = IP_COLOUR_DEVICE_RGB;
    green.count = 3;
    green.components[1] = 1;
    OLKPoint a{10, 20}, b{110, 70};
    IPVisPath* line = ipPageAddLine(page, &a, &b, nullptr, 0, &green, nullptr, 2);
    ASSERT_NE(line, nullptr);
    IPDict* d = annotWith("Line", "L", {0, 0, 1, 1, 2, 2, 3, 3});
    ASSERT_EQ(ipAnnotWriteLine(page, d, line), 0);
    EXPECT_EQ(numbersOf(d, "L"), (std::vector<float>{10, 20, 110, 70}));

    IPAnnotItem* item = itemFor(d, IP_ANNOT_KIND_LINE, OLKRect{70, 10, 20, 110});
    item->display.list = line;
    float rgb[3] = {9, 9, 9}, width = 0;
    int found = 0;
    ipAnnotItemGetStrokeColour(item, rgb, &found, &width);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 1);
    EXPECT_EQ(width, 2);
    // A note reports nothing and leaves the outputs alone.
    item->kind = IP_ANNOT_KIND_TEXT;
    rgb[0] = 9;
    ipAnnotItemGetFillColour(item, rgb, &found);
    EXPECT_EQ(rgb[0], 9);

    // Recolouring replaces the colour the drawing shares with C.
    item->kind = IP_ANNOT_KIND_LINE;
    item->colour[0] = 0, item->colour[1] = 1, item->colour[2] = 0;
    ASSERT_EQ(ipAnnotItemReplaceColour(page, item, 0, 0, 1), 0);
    ipAnnotItemGetStrokeColour(item, rgb, &found, &width);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 1);
    EXPECT_EQ(numbersOf(d, "C"), (std::vector<float>{0, 0, 1}));
    item->display.list = item->down.list = nullptr;
}

// Fill on makes stroked paths filled too and writes IC; off takes both back.
TEST_F(AnnotItemsTest, FillOnAndOff)
{
    IPColour black{};
    black.family = IP_COLOUR_DEVICE_RGB;
    black.count = 3;
    OLKRect r{60, 10, 20, 50};
    IPVisPath* square = ipPageAddRectangle(page, &r, nullptr, "r", 0, &black, nullptr, 1);
    ASSERT_NE(square, nullptr);
    square->paintOp = IP_PAINT_STROKE;
    IPDict* d = annotWith("Square", "Rect", {10, 20, 50, 60});
    IPAnnotItem* item = itemFor(d, IP_ANNOT_KIND_SQUARE, r);
    item->display.list = square;
    const float yellow[3] = {1, 1, 0};
    ASSERT_EQ(ipAnnotItemSetFill(item, 1, yellow), 0);
    EXPECT_EQ(square->paintOp, IP_PAINT_EOFILL_STROKE);
    EXPECT_EQ(numbersOf(d, "IC"), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(item->display.dirty, 1);
    float rgb[3];
    int found = 0;
    ipAnnotItemGetFillColour(item, rgb, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(rgb[2], 0);
    ASSERT_EQ(ipAnnotItemSetFill(item, 0, nullptr), 0);
    EXPECT_EQ(square->paintOp, IP_PAINT_STROKE);
    EXPECT_EQ(ipDictGetQuietStr(d, "IC", -1), nullptr);
    item->display.list = nullptr;
}

// Items own texts and arenas: deleting their page frees them (ASan's leak
// check sees any left).
TEST_F(AnnotItemsTest, DeletedPageFreesItsItems)
{
    ASSERT_EQ(ipDocInsertBlankPage(doc, 0, 0, -1, 200, 200), 0);
    IPPage* second = ipDocLoadPage(doc, 1);
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 3; i++) {
        IPAnnotItem* item = new IPAnnotItem;
        item->kind = IP_ANNOT_KIND_SQUARE;
        item->author = static_cast<char16_t*>(std::calloc(4, sizeof(char16_t)));
        item->display.arena = olkChainCreate(16 * 1024);
        item->down.arena = olkChainCreate(16 * 1024);
        ipPageAddAnnotItem(second, item);
    }
    ASSERT_EQ(ipDocDeletePage(doc, 1), 0);
    // The deleted page's record stays with the document until it is freed.
    EXPECT_EQ(second->annotItems, nullptr);
}

} // namespace
