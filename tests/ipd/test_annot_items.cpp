// Annotation items: kinds, moving point arrays with the rectangle, free-text
// DS colours, link private data, border widths and freeing with the page.
#include "ipd_support.h"
#include "global/files/range.h"
#include "global/core/olkchainbuff.h"
#include "ipannot.h"
#include "ipannotappearance.h"
#include "ipdocpages.h"
#include "ipcolour.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "ipvisual.h"
#include "ippage.h"
#include "test_page_support.h"

#include <vector>

namespace {

// Fixture for items built through the API: each test starts with one blank page of 300 x 300 in
// doc, already loaded in page. The helpers make annotation dictionaries, read them back as plain
// vectors and strings, and hang items on the page. Tests that lend an item a drawing made with the
// ipPageAdd calls set its list pointers back to null before they end, because that drawing was
// added to the page and is not the item's own.
class AnnotItemsTest : public IpdTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first, since the page is inserted into its doc.
        IpdTest::SetUp();
        ASSERT_EQ(ipDocInsertBlankPage(doc, 0, 1, -1, 300, 300), 0);
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        // The page goes before the base class tears down, while its document still exists.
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
    // Reads a number array into a vector, so that a whole array can be compared at once. A missing
    // array gives an empty vector. v is set to 0 for each element, so an entry that isn't a number
    // can't repeat the value before it.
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
    // The length is passed on with the data because UTF-16 text contains zero bytes, at which a
    // plain C string would end. A missing key and an empty string both give "", so tests for
    // absence look the key up directly.
    std::string stringOf(IPDict* d, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_STRING);
        return v ? std::string(ipStringGetData(v->v.string), static_cast<size_t>(ipStringGetLength(v->v.string))) : "";
    }
    // Makes an item without a drawing and hands it to the page, which frees it later. OLKRect is
    // filled in the order top, left, bottom, right, unlike Rect in the file. rect and rectAtLoad
    // start out equal, so the item counts as not moved yet.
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
    // The codes leave out 9, which has no name of its own.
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
    // An unknown name and a null name both give 0. In the other direction 9 and 0 fall back to
    // "Text", so such codes don't survive a round trip: 9 becomes "Text", and "Text" becomes 1.
    EXPECT_EQ(ipAnnotKindFromName("Sound"), 0);
    EXPECT_EQ(ipAnnotKindFromName(nullptr), 0);
    EXPECT_STREQ(ipAnnotKindName(9), "Text");
    EXPECT_STREQ(ipAnnotKindName(0), "Text");
}

TEST_F(AnnotItemsTest, IconBoxesByCode)
{
    float w = 0, h = 0;
    // The function returns 1 and fills both sizes for a known code. Code 4, 12 wide and 13 high,
    // is the box that the tests of the "Insert" note further down rely on.
    ASSERT_EQ(ipAnnotIconBoxSize(4, &w, &h), 1);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 13);
    ASSERT_EQ(ipAnnotIconBoxSize(6, &w, &h), 1);
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 24);
    // 0 and 8 lie outside the known codes and are refused with 0.
    EXPECT_EQ(ipAnnotIconBoxSize(0, &w, &h), 0);
    EXPECT_EQ(ipAnnotIconBoxSize(8, &w, &h), 0);
}

// A clean item's point arrays follow its rectangle at once; a changed one
// keeps them until the save writes them from the drawing.
TEST_F(AnnotItemsTest, MovingMovesPointsOfCleanItemsOnly)
{
    // Pairs of x and y: the corners of a box from (10, 20) to (50, 30), which is also the
    // rectangle each item starts with. The same eight numbers serve as quad, line or vertices,
    // since a move only cares about even and odd positions.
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
        // The size stays 40 x 10 and only the place changes: left goes from 10 to 20 and bottom
        // from 20 to 25, a shift of 10 and 5.
        OLKRect moved{35, 20, 25, 60};
        ASSERT_EQ(ipAnnotItemUpdate(page, item, &moved, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
        // Expected points: x values stand at even positions and gain 10, y values at odd ones and
        // gain 5, so 10, 30 becomes 20, 35. A changed item keeps its old numbers, and so does the
        // square (kind 4), whose QuadPoints are not among the arrays that move.
        std::vector<float> want = quads;
        if (!c.dirty && c.kind != 4)
            for (size_t i = 0; i < want.size(); i++)
                want[i] += i % 2 ? 5 : 10;
        EXPECT_EQ(numbersOf(d, c.key), want) << c.subtype << (c.dirty ? " dirty" : " clean");
        // Rect is written in every case, changed item or not, and in the file's order of left,
        // bottom, right, top.
        std::vector<float> rect = numbersOf(d, "Rect");
        EXPECT_EQ(rect, (std::vector<float>{20, 25, 60, 35})) << c.subtype;
    }

    // Each inner array of an ink list moves.
    IPDict* ink = ipDictCreate(doc);
    IPArray* outer = ipArrayCreate(doc, 0);
    // The two strokes are 1 2 3 4 and 2 4 6 8, so the second can't be mistaken for the first.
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
    // The second point of the second stroke was (6, 8) and ends at (16, 13). Reading it from the
    // last inner array shows that the move doesn't stop after the first stroke.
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
    // 600 units, well past the limit of 511, and none of them ASCII, so the text has to be written
    // as UTF-16.
    std::u16string accented(600, u'\u00e9');
    // One accented letter and 509 times a make 510 units, so the emoji's two halves are units 511
    // and 512. A cut at 511 would leave half a character, therefore only 510 units are written. In
    // the last case below the pair ends exactly at unit 511 and stays whole, while "bc" is
    // dropped.
    std::u16string pairAtCut = u"\u00e9" + std::u16string(509, u'a') + u"\U0001F600" + u"b";
    const struct {
        const char* name;
        std::u16string author;
        size_t units; // UTF-16 units written
        bool utf16;
    } cases[] = {
        {"ascii", u"Ann", 3, false},
        {"long accented", accented, 511, true},
        {"surrogate pair at the cut", pairAtCut, 510, true},
        {"pair before the cut", u"\u00e9" + std::u16string(508, u'a') + u"\U0001F600" + u"bc", 511, true},
    };
    for (const auto& c : cases) {
        // The rectangle is passed unchanged, so this call moves nothing and only the texts differ
        // from round to round.
        OLKRect r = item->rect;
        ASSERT_EQ(ipAnnotItemUpdate(page, item, &r, nullptr, 0, c.author.c_str(), u"line", u"subject", "D:20260101"), 0)
            << c.name;
        std::string t = stringOf(d, "T");
        // Only the text in the file is cut; the item keeps the full author.
        EXPECT_EQ(std::u16string(item->author), c.author) << c.name;
        if (!c.utf16) {
            EXPECT_EQ(t, "Ann") << c.name;
            continue;
        }
        // Two bytes of mark and two for each unit: 511 units give 1024 bytes, 510 give 1022.
        ASSERT_EQ(t.size(), 2 + 2 * c.units) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(t[0]), 0xFE) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(t[1]), 0xFF) << c.name;
        // Puts each unit together again from its high and low byte and compares it with the
        // source, so the written text must be an unaltered beginning of it. The casts to unsigned
        // char matter where char is signed: a byte such as 0xE9 would otherwise be extended with
        // ones and spoil the upper half.
        for (size_t i = 0; i < c.units; i++) {
            char16_t unit = static_cast<char16_t>((static_cast<unsigned char>(t[2 + 2 * i]) << 8)
                | static_cast<unsigned char>(t[3 + 2 * i]));
            ASSERT_EQ(unit, c.author[i]) << c.name << " unit " << i;
        }
    }
    EXPECT_EQ(stringOf(d, "Contents"), "line");
    EXPECT_EQ(stringOf(d, "Subj"), "subject");
    EXPECT_EQ(stringOf(d, "M"), "D:20260101");
    // Without a rectangle only the texts change.
    ASSERT_EQ(ipAnnotItemUpdate(page, item, nullptr, nullptr, 0, nullptr, nullptr, u"other", nullptr), 0);
    EXPECT_EQ(stringOf(d, "Subj"), "other");
    // The call without a rectangle leaves the item's own rectangle as it was.
    EXPECT_EQ(item->rect.left, 0);
    EXPECT_EQ(item->rect.right, 10);

    // Contents are not cut.
    std::u16string longContents(2000, u'\u4e2d');
    // All 2000 units arrive, 4002 bytes with the mark, so the author's limit doesn't apply here.
    // The short text after it must replace the long one completely and go back to plain ASCII.
    ASSERT_EQ(ipAnnotItemSetContents(page, item, longContents.c_str()), 0);
    EXPECT_EQ(stringOf(d, "Contents").size(), 2 + 2 * longContents.size());
    ASSERT_EQ(ipAnnotItemSetContents(page, item, u"new"), 0);
    EXPECT_EQ(stringOf(d, "Contents"), "new");
    EXPECT_EQ(std::u16string(item->contents), u"new");
}

TEST_F(AnnotItemsTest, FreeTextDsColourIsRebuilt)
{
    const float blue[3] = {0, 0, 1};
    // The old colour value is replaced whatever its length: two, three or six digits all become
    // six. What follows the next semicolon is kept, as the text-align case shows, and a DS without
    // a colour gets one added at its end after a semicolon.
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
    // Success is still reported when there is no DS, and the call must not create one.
    ASSERT_EQ(ipFreeTextAnnotUpdateStrokeColour(none, blue), 0);
    EXPECT_EQ(ipDictGetQuietStr(none, "DS", -1), nullptr);
}

TEST_F(AnnotItemsTest, LinkPrivateDataAndBorderWidth)
{
    IPDict* square = annotWith("Square", "Rect", {0, 0, 1, 1});
    // Starts at -1, a value the link test below can't take for the expected 0.
    int flags = -1;
    EXPECT_EQ(ipLinkGetFlags(square, &flags), OLK_E_TYPE_CHECK);
    EXPECT_EQ(ipLinkSetFlags(square, 3), OLK_E_TYPE_CHECK);
    // The two refused calls left an error behind; it is cleared so that later checks start without
    // one.
    olkClearError();

    IPDict* link = annotWith("Link", "Rect", {0, 0, 1, 1});
    // A link that has had no flags set, and has no action yet, reads as 0 and not as an error.
    ASSERT_EQ(ipLinkGetFlags(link, &flags), 0);
    EXPECT_EQ(flags, 0);
    // The flags and the End value are set once the link has an action under A. The pointer to the
    // action is kept, so End can be looked up in it directly.
    IPDict* action = ipDictCreate(doc);
    IPObj ao = dictObj(action);
    ipDictPut(link, ipNameIntern("A"), &ao);
    ASSERT_EQ(ipLinkSetFlags(link, 6), 0);
    ASSERT_EQ(ipLinkGetFlags(link, &flags), 0);
    EXPECT_EQ(flags, 6);

    // End: the length of the range's first part, in the action.
    OLKRange range{};
    // The first part, 3 to 7, covers 7 - 3 + 1 = 5 pages; the 9 after the comma doesn't count
    // towards End.
    ASSERT_EQ(olkRangeParse(&range, "3-7,9"), 0);
    ASSERT_EQ(ipLinkSetEnd(link, &range), 0);
    IPObj* end = ipDictGetQuietStr(action, "End", IPOBJ_INT);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->v.i, 5);
    // Two different refusals: a link without an action lacks the key that End would go into, while
    // a square fails the type check before that and leaves the message compared below.
    IPDict* bare = annotWith("Link", "Rect", {0, 0, 1, 1});
    EXPECT_EQ(ipLinkSetEnd(bare, &range), OLK_E_MISSING_KEY);
    EXPECT_EQ(ipLinkSetEnd(square, &range), OLK_E_TYPE_CHECK);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid annotation type, not a link");
    olkClearError();

    // The last argument chooses the type of W. With 1 it is an integer and 2.75 loses its fraction
    // to become 2; with 0 it is a real and keeps 2.75. The square has no BS at first, so the first
    // call has to make one, and the second replaces the W in it.
    ASSERT_EQ(ipDictPutBorderWidth(doc, square, 2.75f, 1), 0);
    // The lookup with -1 accepts a value of either type, which lets the next lines check the type
    // themselves.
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
    // The item takes over its texts and they are freed with it, so the author is handed over in a
    // malloc block of its own, with room for the closing zero. The test must not free it.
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
    // The popup was entered first, so the square stands at index 1, on page 0 of the document.
    EXPECT_EQ(ipPageFindAnnot(page, item->dict), 1);
    EXPECT_EQ(ipDocFindAnnotPage(doc, item->dict), 0);

    // Delete both entries (as the tools do), then put the item back.
    uint32_t oldRef = ipDictGetObjRef(item->dict);
    // The 0 takes the item off the page but leaves it alive, as the test goes on to insert the
    // same item again. Deleting the annotations then empties Annots of the square and the popup.
    ipPageRemoveAnnotItem(page, item, 0);
    ASSERT_EQ(ipPageDeleteAllAnnots(page), 0);
    ASSERT_EQ(ipPageGetAnnotCount(page), 0);
    ASSERT_EQ(ipPageInsertAnnotItem(page, item), 0);
    EXPECT_NE(ipDictGetObjRef(item->dict), oldRef);
    ASSERT_EQ(ipPageGetAnnotCount(page), 2);
    EXPECT_EQ(ipPageGetAnnot(page, 1), item->dict);
    // The popup points back to its annotation by object number. It must carry the new number, or
    // it would refer to the object from before the deletion.
    IPObj* parent = ipDictGetQuietStr(item->popup, "Parent", IPOBJ_REF);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->v.ref, ipDictGetObjRef(item->dict));
    EXPECT_EQ(ipPageGetAnnotItems(page), item);
}

// A line's L holds its two end points; the stroke colour and width come
// from the drawing's stroked path.
TEST_F(AnnotItemsTest, LineEndPointsAndStrokeFromTheDrawing)
{
    // The braces set all fields to zero, so naming the green component alone gives pure green.
    IPColour green{};
    green.family = IP_COLOUR_DEVICE_RGB;
    green.count = 3;
    green.components[1] = 1;
    OLKPoint a{10, 20}, b{110, 70};
    IPVisPath* line = ipPageAddLine(page, &a, &b, nullptr, 0, &green, nullptr, 2);
    ASSERT_NE(line, nullptr);
    // L starts with eight numbers where a line has four. Writing the line must replace the whole
    // array and not only its first entries.
    IPDict* d = annotWith("Line", "L", {0, 0, 1, 1, 2, 2, 3, 3});
    ASSERT_EQ(ipAnnotWriteLine(page, d, line), 0);
    EXPECT_EQ(numbersOf(d, "L"), (std::vector<float>{10, 20, 110, 70}));

    IPAnnotItem* item = itemFor(d, IP_ANNOT_KIND_LINE, OLKRect{70, 10, 20, 110});
    // The item borrows the path that was added to the page; the test takes it back at the end.
    item->display.list = line;
    // The 9s are values no colour component can have, so a result that was not written shows up at
    // once.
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
    // The item's colour is set to the green of the drawing first, because recolouring looks for
    // the item's old colour in the drawing and replaces it where the two agree.
    item->colour[0] = 0, item->colour[1] = 1, item->colour[2] = 0;
    ASSERT_EQ(ipAnnotItemReplaceColour(page, item, 0, 0, 1), 0);
    ipAnnotItemGetStrokeColour(item, rgb, &found, &width);
    // Green has gone from the drawing and blue has come, and C in the dictionary follows in the
    // same call.
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 1);
    EXPECT_EQ(numbersOf(d, "C"), (std::vector<float>{0, 0, 1}));
    // The path was made in the page, so the item must let go of it before the page and its items
    // are torn down.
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
    // Sets a known starting point, stroke only, so that the change to fill and stroke and the way
    // back can both be seen.
    square->paintOp = IP_PAINT_STROKE;
    IPDict* d = annotWith("Square", "Rect", {10, 20, 50, 60});
    IPAnnotItem* item = itemFor(d, IP_ANNOT_KIND_SQUARE, r);
    item->display.list = square;
    const float yellow[3] = {1, 1, 0};
    // Three things change together: the path is filled as well as stroked, IC gets the colour, and
    // the item is marked as changed so that a save writes its appearance again.
    ASSERT_EQ(ipAnnotItemSetFill(item, 1, yellow), 0);
    EXPECT_EQ(square->paintOp, IP_PAINT_EOFILL_STROKE);
    EXPECT_EQ(numbersOf(d, "IC"), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(item->display.dirty, 1);
    float rgb[3];
    int found = 0;
    ipAnnotItemGetFillColour(item, rgb, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(rgb[2], 0);
    // Switching the fill off needs no colour, so null is passed. The path returns to stroke only,
    // and IC is removed, not set to some neutral colour.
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
    // Each item gets a text and two separate arenas, one per drawing, so that forgetting any one
    // of them would leave a leak. calloc gives four zero units, an empty text that still takes
    // memory.
    for (int i = 0; i < 3; i++) {
        IPAnnotItem* item = new IPAnnotItem;
        item->kind = IP_ANNOT_KIND_SQUARE;
        item->author = static_cast<char16_t*>(std::calloc(4, sizeof(char16_t)));
        item->display.arena = olkChainCreate(16 * 1024);
        item->down.arena = olkChainCreate(16 * 1024);
        ipPageAddAnnotItem(second, item);
    }
    // The page is deleted while this test still holds its pointer, which is why annotItems can be
    // read afterwards.
    ASSERT_EQ(ipDocDeletePage(doc, 1), 0);
    // The deleted page's record stays with the document until it is freed.
    EXPECT_EQ(second->annotItems, nullptr);
}

// Creating a note: a standard icon sizes the rectangle from its top-left
// corner and leaves the drawing to viewers (no AP); a custom icon gets both
// appearance streams, as large as its drawing's box.
TEST_F(AnnotItemsTest, NewNotesTakeTheirIconBoxes)
{
    const float red[3] = {1, 0, 0};
    // Top 213, left 100, bottom 150, right 190: much larger than the icon, so the shrinking to the
    // icon's box is visible.
    OLKRect rect{213, 100, 150, 190};
    OLKRect popupRect{300, 200, 250, 280};
    // The rectangle is passed by address and changed by the call. "Insert" has a box of 12 x 13;
    // with the top left corner held, right becomes 100 + 12 = 112 and bottom 213 - 13 = 200.
    IPAnnotItem* note = ipAnnotItemCreate(doc, 0, &rect, "Insert", nullptr, nullptr, nullptr, &popupRect, red, 1);
    ASSERT_NE(note, nullptr) << olkGetErrorMessage();
    ipPageAddAnnotItem(page, note);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.right, 112);
    EXPECT_EQ(rect.top, 213);
    EXPECT_EQ(rect.bottom, 200);
    // Both drawings, the normal and the pressed one, get the same box as the rectangle.
    EXPECT_EQ(note->display.box.right, 112);
    EXPECT_EQ(note->down.box.bottom, 200);
    EXPECT_EQ(numbersOf(note->dict, "Rect"), (std::vector<float>{100, 200, 112, 213}));
    IPObj* name = ipDictGetQuietStr(note->dict, "Name", IPOBJ_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->v.name->text, "Insert");
    EXPECT_EQ(ipDictGetQuietStr(note->dict, "AP", -1), nullptr);
    // Its popup goes from Annots and from the note; a second time it is not found.
    ASSERT_NE(note->popup, nullptr);
    // Counted before the popup is deleted, so that the test doesn't depend on how many entries a
    // new note makes, only on one of them going away.
    int annots = ipPageGetAnnotCount(page);
    ASSERT_EQ(ipAnnotItemDeletePopup(doc, note), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipPageGetAnnotCount(page), annots - 1);
    EXPECT_EQ(note->popup, nullptr);
    EXPECT_EQ(ipDictGetQuietStr(note->dict, "Popup", -1), nullptr);
    // The first call cleared the note's popup, so there is nothing left to find. The second call
    // must report that and not remove some other entry.
    EXPECT_EQ(ipAnnotItemDeletePopup(doc, note), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Cannot find a corresponding annotation in the PDF");
    olkClearError();

    // A custom icon with its own drawing (30 x 40), written as a new item.
    IPColour black{};
    black.family = IP_COLOUR_DEVICE_RGB;
    black.count = 3;
    // Top 40, left 0, bottom 0, right 30: the drawing sits at the origin, while the item's
    // rectangle of the same size sits at (50, 200) on the page.
    OLKRect shape{40, 0, 0, 30};
    IPVisPath* drawing = ipPageAddRectangle(page, &shape, nullptr, "r", 0, nullptr, &black, 1);
    ASSERT_NE(drawing, nullptr);
    // This item is put together by hand and has no dictionary yet; ipAnnotItemWriteNew has to make
    // it. One drawing serves both states.
    IPAnnotItem* custom = new IPAnnotItem;
    custom->kind = IP_ANNOT_KIND_TEXT;
    custom->iconName = "Pin";
    custom->rect = OLKRect{240, 50, 200, 80};
    custom->display.list = custom->down.list = drawing;
    custom->display.box = custom->down.box = shape;
    custom->colour[2] = 1;
    custom->forceAppearance = 1;
    ipPageAddAnnotItem(page, custom);
    ASSERT_EQ(ipAnnotItemWriteNew(doc, custom, IP_ANNOT_KIND_TEXT), 0) << olkGetErrorMessage();
    name = ipDictGetQuietStr(custom->dict, "Name", IPOBJ_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->v.name->text, "Pin");
    // AP may be a reference or a dictionary in place, so it is resolved before its type is
    // checked; the same goes for the streams in it.
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(custom->dict, "AP", -1));
    ASSERT_TRUE(ap && ap->type == IPOBJ_DICT);
    for (const char* key : {"N", "D"}) {
        IPObj* s = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, key, -1));
        ASSERT_TRUE(s && s->type == IPOBJ_STREAM) << key;
        // BBox starts at the origin and has the drawing's size, not the place of the rectangle on
        // the page.
        EXPECT_EQ(numbersOf(ipStreamGetDict(s->v.stream), "BBox"), (std::vector<float>{0, 0, 30, 40})) << key;
    }
    // Both pointers lead to the one drawing in the page, so both are taken back.
    custom->display.list = custom->down.list = nullptr;
}

// Writing an appearance keeps an existing C in the item's colour; without
// C the normal appearance gives [1 1 0] and the down one [0 0 0].
TEST_F(AnnotItemsTest, AppearanceWritesC)
{
    IPColour blue{};
    blue.family = IP_COLOUR_DEVICE_RGB;
    blue.count = 3;
    blue.components[2] = 1;
    OLKRect shape{20, 0, 0, 20};
    IPVisPath* drawing = ipPageAddRectangle(page, &shape, nullptr, "r", 0, &blue, nullptr, 1);
    ASSERT_NE(drawing, nullptr);
    // The four cases cross an existing C with the two appearances. The expected colours without C
    // are fixed values and don't come from the item, which is blue in all four.
    const struct {
        const char* name;
        bool withC;
        int down;
        std::vector<float> want;
    } cases[] = {
        {"normal without C", false, 0, {1, 1, 0}},
        {"down without C", false, 1, {0, 0, 0}},
        {"normal with C", true, 0, {0, 0, 1}},
        {"down with C", true, 1, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        IPDict* d = ipDictCreateIndirect(doc);
        ipDictPutNameStr(d, "Subtype", "Square");
        if (c.withC) {
            // This colour differs from the item's blue on purpose: if C stayed as it was, the
            // expected 0 0 1 would not appear.
            ASSERT_EQ(ipAnnotSetColour(d, 1, 0.2f, 0.3f, 0.4f), 0);
        }
        IPAnnotItem* item = itemFor(d, IP_ANNOT_KIND_SQUARE, OLKRect{120, 100, 100, 120});
        item->display.list = item->down.list = drawing;
        item->colour[2] = 1;
        // With this set, the appearance is written although nothing marked the drawing as changed.
        item->forceAppearance = 1;
        ASSERT_EQ(ipAnnotItemWriteAppearance(page, item, c.down ? &item->down : &item->display, c.down), 0)
            << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(numbersOf(d, "C"), c.want) << c.name;
        IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(d, "AP", -1));
        ASSERT_TRUE(ap && ap->type == IPOBJ_DICT) << c.name;
        // Each call writes one appearance: N for the normal drawing, D for the pressed one.
        EXPECT_NE(ipDictGetQuietStr(ap->v.dict, c.down ? "D" : "N", -1), nullptr) << c.name;
        // All the items share one drawing, so each lets go of it before the next takes it, and
        // none holds it when the page is freed.
        item->display.list = item->down.list = nullptr;
    }
}

// A freshly drawn shape becomes the item's drawing: the rectangle is the
// drawn box grown by the line width, the point arrays and colours come from
// the drawing, and after a move the save writes the arrays from the drawing
// where the item now is.
TEST_F(AnnotItemsTest, DrawnShapesGivePointArraysAtOnceAndAtSave)
{
    IPColour green{};
    green.family = IP_COLOUR_DEVICE_RGB;
    green.count = 3;
    green.components[1] = 1;
    // Green with the red component added gives yellow, the fill of the highlight.
    IPColour yellow = green;
    yellow.components[0] = 1;
    const OLKPoint a{50, 60}, b{150, 110};
    const OLKPoint triangle[3] = {{50, 60}, {150, 60}, {100, 110}};
    // The shapes share the box from (50, 60) to (150, 110), so the rectangle checks below hold for
    // each of them. The highlight's quad lists the upper corners first and then the lower ones,
    // left before right.
    const struct {
        const char* subtype;
        int kind;
        const char* key;
        std::vector<float> want; // as drawn
        std::vector<float> colour;
    } cases[] = {
        {"Line", IP_ANNOT_KIND_LINE, "L", {50, 60, 150, 110}, {0, 1, 0}},
        {"Polygon", IP_ANNOT_KIND_POLYGON, "Vertices", {50, 60, 150, 60, 100, 110}, {0, 1, 0}},
        {"Ink", IP_ANNOT_KIND_INK, "InkList", {50, 60, 150, 60, 100, 110}, {0, 1, 0}},
        {"Highlight", IP_ANNOT_KIND_HIGHLIGHT, "QuadPoints", {50, 110, 150, 110, 50, 60, 150, 60}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        IPVis* drawn = nullptr;
        // The width is 2 for the stroked shapes. The highlight is a filled rectangle without a
        // stroke and sets it to 0, which must then also be what BS gets.
        float width = 2;
        if (c.kind == IP_ANNOT_KIND_LINE)
            drawn = ipPageAddLine(page, &a, &b, nullptr, 0, &green, nullptr, width);
        else if (c.kind == IP_ANNOT_KIND_HIGHLIGHT) {
            OLKRect r{110, 50, 60, 150};
            drawn = ipPageAddRectangle(page, &r, nullptr, "r", 0, nullptr, &yellow, 0);
            width = 0;
        } else
            drawn = ipPageAddPolygon(page, triangle, 3, nullptr, nullptr, nullptr, 0, &green, nullptr, width,
                c.kind == IP_ANNOT_KIND_POLYGON);
        ASSERT_NE(drawn, nullptr) << c.subtype;
        IPDict* d = ipDictCreateIndirect(doc);
        ipDictPutNameStr(d, "Subtype", c.subtype);
        // The item starts with an empty rectangle; ipAnnotItemSetDrawing must fill it in from the
        // drawing.
        IPAnnotItem* item = itemFor(d, c.kind, OLKRect{});
        ASSERT_EQ(ipAnnotItemSetDrawing(item, page, drawn, width), 0) << c.subtype << ": " << olkGetErrorMessage();
        // Gives the points as one flat list for all four kinds. InkList has an extra level: only a
        // list with exactly one inner array is accepted, since one stroke was drawn, and anything
        // else gives an empty result that fails the comparison.
        auto points = [&](IPDict* dict) {
            if (std::strcmp(c.key, "InkList") != 0)
                return numbersOf(dict, c.key);
            IPArray* outer = ipDictGetQuietArray(dict, "InkList");
            std::vector<float> out;
            if (outer && ipArrayGetCount(outer) == 1 && ipArrayGet(outer, 0)->type == IPOBJ_ARRAY) {
                IPArray* inner = ipArrayGet(outer, 0)->v.array;
                for (int i = 0; i < ipArrayGetCount(inner); i++) {
                    float v = 0;
                    ipObjToReal(&v, ipArrayGet(inner, i));
                    out.push_back(v);
                }
            }
            return out;
        };
        std::vector<float> got = points(d);
        // A closed polygon may repeat its first point; compare what was drawn.
        if (got.size() > c.want.size())
            got.resize(c.want.size());
        EXPECT_EQ(got, c.want) << c.subtype;
        EXPECT_EQ(numbersOf(d, "C"), c.colour) << c.subtype;
        IPObj* w = ipDictGetQuietStr(ipDictGetQuietDict(d, "BS"), "W", -1);
        ASSERT_NE(w, nullptr) << c.subtype;
        float bw = 0;
        ipObjToReal(&bw, w);
        EXPECT_EQ(bw, c.kind == IP_ANNOT_KIND_HIGHLIGHT ? 0 : width) << c.subtype;
        EXPECT_EQ(item->display.dirty, 1);
        // The rectangle holds the drawing with its line width.
        EXPECT_LE(item->rect.left, 50 - width / 2) << c.subtype;
        EXPECT_LE(item->rect.bottom, 60 - width / 2) << c.subtype;
        EXPECT_GE(item->rect.right, 150 + width / 2) << c.subtype;
        EXPECT_GE(item->rect.top, 110 + width / 2) << c.subtype;

        // Moved while changed: the arrays wait for the save.
        OLKRect moved = item->rect;
        // Moves the rectangle by 10 and 5 without changing its size. Because the drawing is marked
        // as changed, the update leaves the point arrays alone, and they must still hold the
        // numbers as drawn.
        moved.left += 10, moved.right += 10, moved.bottom += 5, moved.top += 5;
        ASSERT_EQ(ipAnnotItemUpdate(page, item, &moved, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
        got = points(d);
        // Only cuts the list and does not lengthen it, so missing points aren't filled up with
        // zeros.
        got.resize(std::min(got.size(), c.want.size()));
        EXPECT_EQ(got, c.want) << c.subtype << " before the save";
        // This is the step that brings the arrays up to date: it writes the appearance, clears the
        // mark and derives the points from the drawing at its new place.
        ASSERT_EQ(ipPageUpdateAppearances(page), 0);
        EXPECT_EQ(item->display.dirty, 0) << c.subtype;
        IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(d, "AP", -1));
        ASSERT_TRUE(ap && ap->type == IPOBJ_DICT) << c.subtype;
        EXPECT_NE(ipDictGetQuietStr(ap->v.dict, "N", -1), nullptr) << c.subtype;
        got = points(d);
        // The length is checked first, as the loop reads that many numbers. The first point of the
        // line, (50, 60), must now be (60, 65); the small tolerance allows for rounding on the way
        // through the drawing.
        ASSERT_GE(got.size(), c.want.size()) << c.subtype;
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_NEAR(got[i], c.want[i] + (i % 2 ? 5 : 10), 0.01) << c.subtype << " after the save, number " << i;
        // Takes the finished item off the page, so that the next shape's ipPageUpdateAppearances
        // doesn't meet it again.
        ipPageRemoveAnnotItem(page, item, 1);
    }
}

// A placed stamp keeps its top-left corner and takes its drawing's size, in
// the item and in Rect at once; the save writes its appearance that size.
TEST_F(AnnotItemsTest, PlacedStampTakesItsDrawingsSize)
{
    const float red[3] = {1, 0, 0};
    // Top 250, left 50, bottom 240, right 60: only 10 x 10, smaller than the stamp's drawing in
    // both directions.
    OLKRect rect{250, 50, 240, 60};
    IPAnnotItem* stamp =
        ipAnnotItemCreate(doc, 0, &rect, "Approved", nullptr, nullptr, nullptr, nullptr, red, IP_ANNOT_KIND_STAMP);
    ASSERT_NE(stamp, nullptr) << olkGetErrorMessage();
    ipPageAddAnnotItem(page, stamp);
    // The rectangle is changed through its address: left and top stay, while right and bottom move
    // to fit the drawing.
    ASSERT_EQ(ipAnnotItemPlaceStamp(doc, page, stamp, &rect, -1), 0) << olkGetErrorMessage();
    ASSERT_NE(stamp->display.list, nullptr);
    const float w = stamp->display.box.right - stamp->display.box.left;
    const float h = stamp->display.box.top - stamp->display.box.bottom;
    // Both sizes must exceed the 10 x 10 that was passed in, or the checks that follow could pass
    // with a rectangle that was not touched.
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 10);
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.top, 250);
    EXPECT_NEAR(rect.right, 50 + w, 0.01);
    EXPECT_NEAR(rect.bottom, 250 - h, 0.01);
    // The dictionary must already agree with the item here, before anything is saved. The order is
    // left, bottom, right, top, so the fixed corner is made of numbers 0 and 3.
    std::vector<float> r = numbersOf(stamp->dict, "Rect");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0], 50, 0.01);
    EXPECT_NEAR(r[1], 250 - h, 0.01);
    EXPECT_NEAR(r[2], 50 + w, 0.01);
    EXPECT_NEAR(r[3], 250, 0.01);
    IPObj* name = ipDictGetQuietStr(stamp->dict, "Name", IPOBJ_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->v.name->text, "Approved");

    ASSERT_EQ(ipPageUpdateAppearances(page), 0);
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(stamp->dict, "AP", -1));
    ASSERT_TRUE(ap && ap->type == IPOBJ_DICT);
    IPObj* s = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, "N", -1));
    ASSERT_TRUE(s && s->type == IPOBJ_STREAM);
    std::vector<float> bbox = numbersOf(ipStreamGetDict(s->v.stream), "BBox");
    ASSERT_EQ(bbox.size(), 4u);
    // The box in the stream has whole numbers: its width and height are those of the drawing with
    // the fraction cut off, so 100.7 would give 100.
    EXPECT_NEAR(bbox[2] - bbox[0], static_cast<int>(w), 0.01);
    EXPECT_NEAR(bbox[3] - bbox[1], static_cast<int>(h), 0.01);
}

// Fixture for items read from a PDF. The tests build the file as text, open it and let
// ipPageGetAnnotItems make the items, where the other fixture makes them by hand. The array helper
// is repeated because this class has another base.
class AnnotItemsReadTest : public pagetest::PageDocTest
{
protected:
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
};

// Lists the kinds of the items, not their number, each followed by a space: a note and a square
// give "1 4 ". It serves as the message when the list is longer than expected.
std::string fannotTestCounts(IPAnnotItem* list)
{
    std::string kinds;
    for (IPAnnotItem* i = list; i; i = i->next)
        kinds += std::to_string(i->kind) + " ";
    return kinds;
}

// Only markup annotations become items: links, widgets, popups and unknown
// subtypes are skipped; a note takes its popup's Open and rectangle and the
// box of its standard icon.
TEST_F(AnnotItemsReadTest, OnlyMarkupAnnotationsBecomeItems)
{
    // Five annotations, of which only the note, object 13, may become an item. The popup stands
    // before it in Annots and points back to it, so the note has to find it through its own Popup
    // entry.
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]");
    pdf.object(10, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    pdf.object(11, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [20 0 30 10] >>");
    pdf.object(12, "<< /Type /Annot /Subtype /Popup /Rect [200 300 350 380] /Open true /Parent 13 0 R >>");
    pdf.object(13, "<< /Type /Annot /Subtype /Text /Name /Insert /Rect [100 200 140 260] /Popup 12 0 R >>");
    pdf.object(14, "<< /Type /Annot /Subtype /Sound /Rect [0 20 10 30] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    // Asking for the items is what reads them; the checks below look at the result of this call.
    IPAnnotItem* items = ipPageGetAnnotItems(p);
    ASSERT_NE(items, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(items->next, nullptr) << fannotTestCounts(items);
    EXPECT_EQ(items->kind, IP_ANNOT_KIND_TEXT);
    // The item refers to the document's own dictionary and not to a copy, so changes made through
    // the item end up in the file.
    EXPECT_EQ(items->dict, resolve(d, 13)->v.dict);
    EXPECT_EQ(ipPageFindAnnotItem(p, items->dict), items);
    EXPECT_EQ(items->popup, resolve(d, 12)->v.dict);
    // Open and the popup's rectangle come from object 12, not from the note.
    EXPECT_EQ(items->open, 1);
    EXPECT_EQ(items->popupRect.right, 350);
    EXPECT_EQ(items->popupRect.bottom, 300);
    EXPECT_EQ(items->popupRect.top, 380);
    // The note has no AP, so its drawing has to come from the standard icon.
    EXPECT_NE(items->display.list, nullptr);
    EXPECT_EQ(items->iconName, "Insert");
    // Icon code 4: 12 x 13 from the rectangle's left and bottom.
    for (const OLKRect& box : {items->display.box, items->down.box}) {
        EXPECT_EQ(box.left, 100);
        EXPECT_EQ(box.right, 112);
        EXPECT_EQ(box.bottom, 200);
        EXPECT_EQ(box.top, 213);
    }
    // Only the drawings take the icon's size. The item's rectangle stays as the file has it, 40 x
    // 60.
    EXPECT_EQ(items->rect.top, 260);
    EXPECT_EQ(items->rectAtLoad.right, 140);
}

// What an item reads from its dictionary: C by its first three numbers
// (fewer, or other values, read as 0), CA integer or real, texts with CR
// line ends, the date.
TEST_F(AnnotItemsReadTest, EntriesAreRead)
{
    // A value that is not a number counts as 0 but keeps its position, so [1 /Red 1] gives 1, 0,
    // 1. A fourth number is ignored. Without CA the opacity is 1, and a CA of 0 must not be taken
    // for a missing one.
    const struct {
        const char* entries;
        float colour[3];
        float opacity;
    } cases[] = {
        {"/C [0.5]", {0.5f, 0, 0}, 1},
        {"", {0, 0, 0}, 1},
        {"/C [0.2 0.4 0.6 0.8]", {0.2f, 0.4f, 0.6f}, 1},
        {"/C [1 /Red 1]", {1, 0, 1}, 1},
        {"/CA 0", {0, 0, 0}, 0},
        {"/CA 1", {0, 0, 0}, 1},
        {"/CA 0.25 /C [0 0 1]", {0, 0, 1}, 0.25f},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::string annots;
    for (int i = 0; i < n; i++)
        annots += std::to_string(20 + i) + " 0 R ";
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [" + annots + "]");
    // All the squares share this appearance, since only the entries around it differ.
    pdf.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
    // Objects are numbered 20 + i, in the order of Annots. The doubled backslashes put the PDF
    // escapes \r and \n into the string, one text with all three kinds of line end: CR LF, LF
    // alone and CR alone.
    for (int i = 0; i < n; i++)
        pdf.object(20 + i, std::string("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /AP << /N 10 0 R >> ")
                + "/T (Ann) /Contents (a\\r\\nb\\nc\\rd) /M (D:20260102) " + cases[i].entries + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    // The list must follow the order of Annots, so item and case advance together.
    for (int i = 0; i < n; i++, item = item->next) {
        ASSERT_NE(item, nullptr) << cases[i].entries << ": " << olkGetErrorMessage();
        EXPECT_EQ(item->dict, resolve(d, 20 + i)->v.dict) << cases[i].entries;
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(item->colour[k], cases[i].colour[k]) << cases[i].entries;
            // The values at load are kept apart from the current ones and must start out equal to
            // them.
            EXPECT_FLOAT_EQ(item->colourAtLoad[k], cases[i].colour[k]) << cases[i].entries;
        }
        EXPECT_FLOAT_EQ(item->opacity, cases[i].opacity) << cases[i].entries;
        EXPECT_FLOAT_EQ(item->opacityAtLoad, cases[i].opacity) << cases[i].entries;
        EXPECT_EQ(std::u16string(item->author), u"Ann");
        // Each of the three line ends becomes a single CR; CR LF must not turn into two.
        EXPECT_EQ(std::u16string(item->contents), u"a\rb\rc\rd");
        EXPECT_EQ(item->modDate, "D:20260102");
        EXPECT_NE(item->display.list, nullptr);
        EXPECT_EQ(item->down.list, item->display.list); // no down appearance
    }
    // After the last case the list has to end, so no annotation gave more than one item.
    EXPECT_EQ(item, nullptr);
}

// Recolouring free text: its drawing's text and strokes take the colour, DA
// names the font as an escaped PDF name, DS is rebuilt or written anew, RC
// and IT go; a drawing without text cannot be recoloured.
TEST_F(AnnotItemsReadTest, FreeTextRecolouring)
{
    // Holds both text and a stroked line, in the default black, so the recolouring finds some of
    // each.
    const char* text = "BT /F1 12 Tf 5 5 Td (Hi) Tj ET 1 w 0 0 m 40 0 l S";
    // The first case has a DS whose colour is replaced. The second has none, so one is made from
    // the font and size of the drawing. The third has a line but no text and must fail, with the
    // entries left as they were.
    const struct {
        const char* entries;
        const char* content;
        int error;
        const char* ds;
    } cases[] = {
        {"/DS (font: 12pt Helvetica; color:#12) /RC (<body/>) /IT /FreeTextTypeWriter", text, 0,
            "font: 12pt Helvetica; color:#0000FF"},
        {"", text, 0, "font: Times New Roman 12.0pt;font - stretch:Normal; text - align:left; color:#0000FF"},
        {"/DA (/Helv 9 Tf 1 0 0 rg)", "1 w 0 0 m 40 0 l S", OLK_E_DOES_NOT_EXIST, nullptr},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::string annots;
    for (int i = 0; i < n; i++)
        annots += std::to_string(20 + i) + " 0 R ";
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [" + annots + "]");
    // The name carries a subset prefix and has its spaces escaped as #20. The prefix must be
    // dropped in DA and DS, and the spaces must be plain in DS but escaped again in DA, where a
    // bare space would end the name.
    pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times#20New#20Roman >>");
    for (int i = 0; i < n; i++) {
        pdf.stream(30 + i, "/Type /XObject /Subtype /Form /BBox [0 0 50 20] /Resources << /Font << /F1 9 0 R >> >>",
            cases[i].content);
        pdf.object(20 + i, "<< /Type /Annot /Subtype /FreeText /Rect [10 10 60 30] /AP << /N " + std::to_string(30 + i)
                + " 0 R >> " + cases[i].entries + " >>");
    }
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    const float blue[3] = {0, 0, 1};
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    for (int i = 0; i < n; i++, item = item->next) {
        ASSERT_NE(item, nullptr) << cases[i].entries;
        int rc = ipAnnotItemSetStrokeColour(p, item, blue);
        EXPECT_EQ(rc, cases[i].error) << cases[i].entries;
        // The failing case leaves an error behind; it must not be carried into the next round.
        olkClearError();
        IPDict* annot = item->dict;
        // Returns "(none)" for a missing string, so that a missing entry and an empty one look
        // different in the comparison.
        auto str = [&](const char* key) {
            IPObj* v = ipDictGetQuietStr(annot, key, IPOBJ_STRING);
            return v ? std::string(ipStringGetData(v->v.string), static_cast<size_t>(ipStringGetLength(v->v.string)))
                     : std::string("(none)");
        };
        // A refused recolouring must not have touched DA on the way; the old red is still in it.
        if (cases[i].error) {
            EXPECT_EQ(str("DA"), "/Helv 9 Tf 1 0 0 rg") << cases[i].entries;
            continue;
        }
        // Font and size come from the Tf in the drawing, and 0 0 1 rg is the new blue. The space
        // at the end belongs to the expected text.
        EXPECT_EQ(str("DA"), "/Times#20New#20Roman 12 Tf 0 0 1 rg ") << cases[i].entries;
        EXPECT_EQ(str("DS"), cases[i].ds) << cases[i].entries;
        // RC and IT are checked in the second case too, where they were absent from the start and
        // must not be added.
        EXPECT_EQ(ipDictGetQuietStr(annot, "RC", -1), nullptr);
        EXPECT_EQ(ipDictGetQuietStr(annot, "IT", -1), nullptr);
        EXPECT_EQ(item->colour[2], 1);
        EXPECT_EQ(item->display.dirty, 1);
    }
}

// Deleting a page frees the items read from it, drawings and all (ASan's
// leak check sees any left), stamps drawn from the shipped files included.
TEST_F(AnnotItemsReadTest, DeletedPageFreesReadItems)
{
    pagetest::PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>");
    // The three annotations get their drawings in different ways: the square from its own
    // appearance stream, the stamp and the note without one.
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 400 400] /Annots [20 0 R 21 0 R 22 0 R] >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 400 400] >>");
    pdf.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
    pdf.object(20, "<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /AP << /N 10 0 R >> /T (a) /Contents (b) >>");
    pdf.object(21, "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [50 50 200 100] >>");
    pdf.object(22, "<< /Type /Annot /Subtype /Text /Name /Key /Rect [100 100 120 120] /Subj (s) >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = ipDocLoadPage(d, 0);
    ASSERT_NE(p, nullptr);
    int count = 0;
    // Walking the list makes the page read its items; without this there would be nothing to free.
    for (IPAnnotItem* i = ipPageGetAnnotItems(p); i; i = i->next)
        count++;
    EXPECT_EQ(count, 3);
    // The reference is given back before the page is deleted, so p must not be used after this
    // line.
    ipPageRelease(p);
    ASSERT_EQ(ipDocDeletePage(d, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipDocGetPageCount(d), 1);
}

// A rewritten appearance is placed over the rectangle by its own Matrix: the
// Matrix it was read with is in the drawing already and goes; the item's
// scale goes into it.
TEST_F(AnnotItemsReadTest, RewrittenAppearanceTakesANewMatrix)
{
    // Rect is 20 x 10 in each case. The new box times the scale must cover it: with scale 2, a box
    // of 10 x 5 gives 20 x 10. In the second case the old Matrix turns the drawing by 90 degrees,
    // and none of that may remain in the new one.
    const struct {
        const char* matrix;
        float scale;
        std::vector<float> wantMatrix;
        std::vector<float> wantBox;
    } cases[] = {
        {"", 1, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 10}},
        {"/Matrix [0 1 -1 0 10 0]", 1, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 10}},
        {"/Matrix [1 0 0 1 -10 -10]", 2, {2, 0, 0, 2, 0, 0}, {0, 0, 10, 5}},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::string annots;
    for (int i = 0; i < n; i++)
        annots += std::to_string(20 + i) + " 0 R ";
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [" + annots + "]");
    for (int i = 0; i < n; i++) {
        pdf.stream(30 + i, std::string("/Type /XObject /Subtype /Form /BBox [0 0 20 10] ") + cases[i].matrix,
            "1 0 0 RG 2 w 1 1 18 8 re S");
        pdf.object(20 + i, "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /C [1 0 0] /AP << /N "
                + std::to_string(30 + i) + " 0 R >> >>");
    }
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    for (int i = 0; i < n; i++, item = item->next) {
        ASSERT_NE(item, nullptr) << cases[i].matrix;
        // The scale is set on the item before the recolouring, because that call writes the stream
        // with its Matrix and BBox straight away.
        item->scaleX = item->scaleY = cases[i].scale;
        ASSERT_EQ(ipAnnotItemReplaceColour(p, item, 0, 0, 1), 0) << cases[i].matrix << ": " << olkGetErrorMessage();
        EXPECT_EQ(numbersOf(item->dict, "C"), (std::vector<float>{0, 0, 1})) << cases[i].matrix;
        IPObj* ap = ipDocResolveValueQuiet(d, ipDictGetQuietStr(item->dict, "AP", -1));
        ASSERT_TRUE(ap && ap->type == IPOBJ_DICT) << cases[i].matrix;
        IPObj* s = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ap->v.dict, "N", -1));
        ASSERT_TRUE(s && s->type == IPOBJ_STREAM) << cases[i].matrix;
        IPDict* form = ipStreamGetDict(s->v.stream);
        EXPECT_EQ(numbersOf(form, "Matrix"), cases[i].wantMatrix) << cases[i].matrix;
        EXPECT_EQ(numbersOf(form, "BBox"), cases[i].wantBox) << cases[i].matrix;
    }

    // Back to the colour it was read with: the stream is written again.
    item = ipPageGetAnnotItems(p);
    // The first item is blue by now, so this is a real change back to red. Comparing only with the
    // colour at load would suggest that nothing had to be written and leave the blue stream in
    // place.
    ASSERT_EQ(ipAnnotItemReplaceColour(p, item, 1, 0, 0), 0) << olkGetErrorMessage();
    IPObj* ap = ipDocResolveValueQuiet(d, ipDictGetQuietStr(item->dict, "AP", -1));
    ASSERT_TRUE(ap && ap->type == IPOBJ_DICT);
    IPObj* s = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ap->v.dict, "N", -1));
    ASSERT_TRUE(s && s->type == IPOBJ_STREAM);
    // The parsed drawing lives in this arena, so the arena may only be freed after the last look
    // at stroked.
    OLKChain* arena = olkChainCreate(16 * 1024);
    const IPVisPath* stroked = nullptr;
    // Walks the tree in order and stops at the first path; the stream holds just the one
    // rectangle.
    for (IPVis* v = ipAnnotParseAppearance(p, s->v.stream, arena); v && !stroked; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_PATH)
            stroked = static_cast<const IPVisPath*>(v);
    ASSERT_NE(stroked, nullptr);
    EXPECT_FLOAT_EQ(stroked->strokeColour.components[0], 1);
    EXPECT_FLOAT_EQ(stroked->strokeColour.components[2], 0);
    olkChainFree(arena);
}

// The save writes the appearance of a changed item: filled on, saved and
// reopened, the square's drawing is filled in the new colour.
TEST_F(AnnotItemsReadTest, SaveWritesChangedAppearances)
{
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [20 0 R]");
    pdf.stream(30, "/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "1 0 0 RG 2 w 1 1 18 8 re S");
    pdf.object(20, "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /C [1 0 0] /AP << /N 30 0 R >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    ASSERT_NE(item, nullptr);
    const float yellow[3] = {1, 1, 0};
    // Only changes the drawing, IC and the mark; the stream in the document is still the old one
    // until the save.
    ASSERT_EQ(ipAnnotItemSetFill(item, 1, yellow), 0);
    ASSERT_EQ(item->display.dirty, 1);
    // ipAnnotItemSetFill is not given the page, so the page is marked as edited here by hand
    // before saving.
    ipPageSetEdited(p);
    // Only supplies a path for the result; the content is written by ipDocSerialise.
    std::string saved = write("", "saved.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();

    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr);
    IPPage* q = load(again, 0);
    ASSERT_NE(q, nullptr);
    IPAnnotItem* read = ipPageGetAnnotItems(q);
    ASSERT_NE(read, nullptr);
    float rgb[3] = {0, 0, 0};
    int found = 0;
    // The colour is read from the drawing of the reopened file, so it must have been written into
    // the appearance stream, not just into IC.
    ipAnnotItemGetFillColour(read, rgb, &found);
    EXPECT_EQ(found, 1);
    EXPECT_FLOAT_EQ(rgb[0], 1);
    EXPECT_FLOAT_EQ(rgb[1], 1);
    EXPECT_FLOAT_EQ(rgb[2], 0);
    EXPECT_EQ(numbersOf(read->dict, "IC"), (std::vector<float>{1, 1, 0}));
}

// A drawing read from an appearance stream is kept from the corner of the
// form's box: a BBox in page coordinates, or a Matrix that moves the box,
// gives the same drawing as a box at the origin, and hit tests find it.
TEST_F(AnnotItemsReadTest, AppearanceDrawingsStartAtTheirBoxCorner)
{
    // Three ways to describe the same blue box of 20 x 10: at the origin, in page coordinates, and
    // at the origin but moved by 10 and 10 through Matrix. All of them must give a box from (0, 0)
    // to (20, 10).
    const struct {
        const char* form;
        const char* content;
    } cases[] = {
        {"/BBox [0 0 20 10]", "0 0 1 rg 0 0 20 10 re f"},
        {"/BBox [10 10 30 20]", "0 0 1 rg 10 10 20 10 re f"},
        {"/BBox [0 0 20 10] /Matrix [1 0 0 1 10 10]", "0 0 1 rg 0 0 20 10 re f"},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::string annots;
    for (int i = 0; i < n; i++)
        annots += std::to_string(20 + i) + " 0 R ";
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [" + annots + "]");
    for (int i = 0; i < n; i++) {
        // The same stream is used as N and as D, so both drawings of the item go through the same
        // check.
        pdf.stream(30 + i, std::string("/Type /XObject /Subtype /Form ") + cases[i].form, cases[i].content);
        pdf.object(20 + i, "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /AP << /N " + std::to_string(30 + i)
                + " 0 R /D " + std::to_string(30 + i) + " 0 R >> >>");
    }
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    for (int i = 0; i < n; i++, item = item->next) {
        ASSERT_NE(item, nullptr) << cases[i].form;
        for (const IPAnnotDrawing* drawing : {&item->display, &item->down}) {
            EXPECT_NEAR(drawing->box.left, 0, 0.01) << cases[i].form;
            EXPECT_NEAR(drawing->box.bottom, 0, 0.01) << cases[i].form;
            EXPECT_NEAR(drawing->box.right, 20, 0.01) << cases[i].form;
            EXPECT_NEAR(drawing->box.top, 10, 0.01) << cases[i].form;
        }
        // The points are in page coordinates, and Rect runs from (10, 10) to (30, 20). The point
        // (5, 5) would lie inside the drawing's own box, so it is only missed if the test first
        // takes the place of the rectangle into account.
        OLKPoint inside{15, 15}, outside{5, 5};
        EXPECT_EQ(ipAnnotItemHitTest(item, &inside), 1) << cases[i].form;
        EXPECT_EQ(ipAnnotItemHitTest(item, &outside), 0) << cases[i].form;
    }
}

// Recolouring reaches paths inside a form the appearance draws: the form is
// written anew with the new colour.
TEST_F(AnnotItemsReadTest, RecolouringReachesNestedForms)
{
    pagetest::PdfFile pdf = pagetest::onePage("/MediaBox [0 0 400 400] /Annots [20 0 R]");
    // The red line is in the inner form; the outer one contains nothing but the call that draws
    // it. A recolouring that looked only at the top level would find no path to change.
    pdf.stream(31, "/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "1 0 0 RG 2 w 1 1 m 19 9 l S");
    pdf.stream(30, "/Type /XObject /Subtype /Form /BBox [0 0 20 10] /Resources << /XObject << /Fm 31 0 R >> >>",
        "q /Fm Do Q");
    pdf.object(20, "<< /Type /Annot /Subtype /Line /Rect [10 10 30 20] /C [1 0 0] /L [11 11 29 19] /AP << /N 30 0 R >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* p = load(d, 0);
    ASSERT_NE(p, nullptr);
    IPAnnotItem* item = ipPageGetAnnotItems(p);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(ipAnnotItemReplaceColour(p, item, 0, 0, 1), 0) << olkGetErrorMessage();
    IPObj* ap = ipDocResolveValueQuiet(d, ipDictGetQuietStr(item->dict, "AP", -1));
    ASSERT_TRUE(ap && ap->type == IPOBJ_DICT);
    IPObj* s = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ap->v.dict, "N", -1));
    ASSERT_TRUE(s && s->type == IPOBJ_STREAM);
    // The new stream is parsed again and not the item's drawing, so the check is about what was
    // written.
    OLKChain* arena = olkChainCreate(16 * 1024);
    // Counts the stroked paths, because the checks inside the loop would pass unnoticed if no path
    // were found. Exactly one is expected: the line must be neither lost nor drawn twice.
    int stroked = 0;
    for (IPVis* v = ipAnnotParseAppearance(p, s->v.stream, arena); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_PATH && static_cast<const IPVisPath*>(v)->paintOp == IP_PAINT_STROKE) {
            const IPVisPath* path = static_cast<const IPVisPath*>(v);
            EXPECT_EQ(path->strokeColour.family, IP_COLOUR_DEVICE_RGB);
            EXPECT_FLOAT_EQ(path->strokeColour.components[0], 0);
            EXPECT_FLOAT_EQ(path->strokeColour.components[2], 1);
            stroked++;
        }
    EXPECT_EQ(stroked, 1);
    olkChainFree(arena);
    // Recolouring must leave the geometry alone, so the end points are still those from the file.
    EXPECT_EQ(numbersOf(item->dict, "L"), (std::vector<float>{11, 11, 29, 19}));
}

} // namespace
