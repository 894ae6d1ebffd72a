// Arrays (growth, insertion, deletion, resolving items) and strings
// (hexadecimal form, text conversions, character codes).
#include "ipd_support.h"

#include "ipcmap.h"

#include <vector>

using ArrayTest = IpdTest;
using StringTest = IpdTest;

namespace {

// Reads the integer member of each item without looking at its type, so it suits only arrays
// filled with integers. It stops at the count, so spare capacity stays out of the comparison.
std::vector<int> values(const IPArray* a)
{
    std::vector<int> v;
    for (int i = 0; i < a->count; i++)
        v.push_back(a->items[i].v.i);
    return v;
}

} // namespace

TEST_F(ArrayTest, AppendDoublesTheCapacity)
{
    IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
    std::vector<int> capacities;
    for (int i = 0; i < 40; i++) {
        IPObj v = intObj(i);
        ASSERT_EQ(ipArrayAppend(a, &v), 0);
        // A capacity is noted only when it differs from the last one, which leaves one entry per
        // growth. The 33rd append finds 32 slots full and brings the 64.
        if (capacities.empty() || capacities.back() != a->capacity)
            capacities.push_back(a->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int> {4, 8, 16, 32, 64}));
    EXPECT_EQ(a->count, 40);
    EXPECT_EQ(a->items[39].v.i, 39);

    // Heap arrays free their old blocks as they grow.
    IPArray* heap = ipArrayCreateInArena(doc, 0, nullptr);
    for (int i = 0; i < 100; i++) {
        IPObj v = intObj(i);
        ASSERT_EQ(ipArrayAppend(heap, &v), 0);
    }
    EXPECT_EQ(heap->items[99].v.i, 99);
    ipArrayFree(heap);
}

TEST_F(ArrayTest, InsertDeleteAndPutKeepTheirBounds)
{
    IPArray* a = ints({1, 2});
    IPObj zero = intObj(0), three = intObj(3), nine = intObj(9);
    ASSERT_EQ(ipArrayInsert(a, 0, &zero), 0);
    // An index equal to the count is still a valid insert and appends. With four items in place, 5
    // is the first index refused.
    ASSERT_EQ(ipArrayInsert(a, a->count, &three), 0);
    EXPECT_EQ(values(a), (std::vector<int> {0, 1, 2, 3}));
    EXPECT_EQ(ipArrayInsert(a, 5, &nine), 19);

    // The two indices just outside 0 to 3. Clearing the error first means the message checked
    // comes from this delete and not from the failed insert above.
    for (int bad : {-1, 4}) {
        olkClearError();
        EXPECT_EQ(ipArrayDelete(a, bad), 19);
        EXPECT_STREQ(olkGetErrorMessage(), "array delete");
    }
    EXPECT_EQ(values(a), (std::vector<int> {0, 1, 2, 3}));
    ASSERT_EQ(ipArrayDelete(a, 1), 0);
    EXPECT_EQ(values(a), (std::vector<int> {0, 2, 3}));

    // Put reaches the capacity, not just the count, and never moves the count.
    IPArray* b = ipArrayCreateInArena(doc, 2, doc->arena);
    // From here the slots run from 0 to 3 while the count is 2, so a put at 3 succeeds and one at
    // 4 fails.
    ASSERT_EQ(ipArrayGrow(b, 2), 0);
    EXPECT_EQ(ipArrayPut(b, 3, &nine), 0);
    EXPECT_EQ(b->count, 2);
    EXPECT_EQ(ipArrayPut(b, 4, &nine), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Array index '4'");
    EXPECT_EQ(b->items[0].type, IPOBJ_NULL);
    EXPECT_EQ(ipArrayPut(b, 0, nullptr), 0);
}

TEST_F(ArrayTest, GetResolvesReferencesAndRangeErrors)
{
    store(7, intObj(77));
    IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
    IPObj r = refObj(7);
    ipArrayAppend(a, &r);
    EXPECT_EQ(ipArrayGet(a, 0)->v.i, 77);
    EXPECT_EQ(ipArrayGet(a, 1), nullptr);
    // The array getter reports a bad index with a null pointer and error 19. The object getter
    // below answers with an object of null type instead, so its result can be dereferenced at
    // once.
    EXPECT_EQ(olkGetError(), 19);
    IPObj av = arrayObj(a);
    EXPECT_EQ(ipObjGetArrayItem(&av, 5)->type, IPOBJ_NULL);
    EXPECT_EQ(ipArrayGetCountOf(&av), 1);
    EXPECT_EQ(olkGetError(), 0);
    IPObj i = intObj(1);
    // A value that is not an array also counts as 0. Only error 35 tells it from an empty array.
    EXPECT_EQ(ipArrayGetCountOf(&i), 0);
    EXPECT_EQ(olkGetError(), 35);
}

TEST_F(StringTest, HexadecimalDigitsDecodeWithTheHexFlag)
{
    // An odd last digit is taken as the high half of a byte: 901FA gives 90 1F A0, and a lone 4
    // gives 0x40, which is "@".
    struct Case {
        const char* digits;
        std::string bytes;
    } cases[] = {
        {"4142", "AB"},
        {"901FA", std::string("\x90\x1F\xA0", 3)},
        {"", ""},
        {"4", "@"},
    };
    for (const Case& c : cases) {
        IPString* s = ipStringCreateHex(doc->arena, c.digits, static_cast<int>(std::strlen(c.digits)));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(ipStringIsHex(s));
        EXPECT_EQ(std::string(s->data(), static_cast<size_t>(s->length)), c.bytes) << c.digits;
    }
    EXPECT_FALSE(ipStringIsHex(ipStringCreate(doc->arena, "AB", 2)));
}

TEST_F(StringTest, TextRoundTripsThroughPdfStrings)
{
    // Plain ASCII stays one byte per character. Other text becomes FE FF and two bytes per unit,
    // high byte first: three units give 2 + 3 * 2 = 8 bytes. Lengths are spelled out because a
    // zero byte would end the literal early.
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"ABC", "ABC"},
        {u"\u00e9t\u00e9", std::string("\xFE\xFF\x00\xE9\x00t\x00\xE9", 8)},
        {u"\u20ac", std::string("\xFE\xFF\x20\xAC", 4)},
        {u"", ""},
    };
    for (const Case& c : cases) {
        IPString* s = ipStringCreatePDFText(doc->arena, c.text.data(), static_cast<int>(c.text.size()));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s->data(), static_cast<size_t>(s->length)), c.bytes);
        IChar* back = ipString2ichar(s);
        EXPECT_EQ(std::u16string(back), c.text);
        std::free(back);
    }
    // Byte-order marks in both orders; other bytes are one unit each.
    struct Decode {
        std::string bytes;
        std::u16string text;
    } decodes[] = {
        {std::string("\xFE\xFF\x00\x41", 4), u"A"},
        {std::string("\xFF\xFE\x41\x00", 4), u"A"},
        {"\xE9", u"\u00e9"},
    };
    for (const Decode& d : decodes) {
        IPObj v = stringObj(d.bytes);
        int size = 0;
        IChar* t = ipObjGetStringIChar(&v, &size);
        EXPECT_EQ(std::u16string(t), d.text);
        // The size counts bytes, not units, and leaves out the terminator: "A" gives 2.
        EXPECT_EQ(size, static_cast<int>(2 * d.text.size()));
        std::free(t);
    }
    IPObj v = stringObj(std::string("\xFE\xFF\x20\xAC", 4));
    char* utf8 = ipObjGetUTF8(&v);
    EXPECT_STREQ(utf8, "\xE2\x82\xAC");
    std::free(utf8);
    IPObj n = nameObj("x");
    EXPECT_EQ(ipObjGetUTF8(&n), nullptr);
}

TEST_F(StringTest, SearchAndCopies)
{
    IPString* s = ipStringCreate(doc->arena, "xxABCyy", 7);
    // The result is the offset just past the match, not its start: "abc" matches at 2 and ends at
    // 5. An empty search text gives 0, and a miss gives -1.
    EXPECT_EQ(ipStringFindNoCase(s, "abc"), 5);
    EXPECT_EQ(ipStringFindNoCase(s, "yyy"), -1);
    EXPECT_EQ(ipStringFindNoCase(s, ""), 0);
    char* c = ipString2char(s);
    EXPECT_STREQ(c, "xxABCyy");
    std::free(c);
    IPString* heap = ipStringCreate(nullptr, "abc", 3);
    EXPECT_EQ(heap->length, 3);
    std::free(heap);
}

TEST_F(StringTest, CodesSplitByTheCodeSpaceOfACMap)
{
    auto* cmap = static_cast<IPCMap*>(std::calloc(1, sizeof(IPCMap)));
    // The first range holds the one-byte codes 0x00 to 0x80, the second the two-byte codes 0x8140
    // to 0x9FFC.
    cmap->codeSpace[0][0] = 0x00;
    cmap->codeSpace[0][1] = 0x80;
    cmap->codeSpace[1][0] = 0x8140;
    cmap->codeSpace[1][1] = 0x9FFC;
    cmap->rangeCount = 2;
    EXPECT_EQ(ipCMapCodeLength(cmap, 0x20), 1);
    EXPECT_EQ(ipCMapCodeLength(cmap, 0x81), 2); // no range holds 0x81 itself

    // The literal is split because a B straight after \x40 would be read as another hexadecimal
    // digit.
    IPString* s = ipStringCreate(doc->arena,
        "A\x81\x40"
        "B\x82",
        5);
    // A null target only counts the codes, so the string can be allocated to fit before the second
    // call fills it. The final 0x82 would start a two-byte code but has no partner, and comes out
    // as a code of its own.
    int n = ipCharStringFromCodes(nullptr, s, cmap);
    EXPECT_EQ(n, 4);
    CharString* cs = ipCharStringAlloc(nullptr, n);
    ASSERT_EQ(ipCharStringFromCodes(cs, s, cmap), 4);
    std::vector<int> codes;
    for (int i = 0; i < n; i++) {
        codes.push_back(cs->records()[i].code);
        EXPECT_EQ(cs->records()[i].unicode, cs->records()[i].code);
    }
    EXPECT_EQ(codes, (std::vector<int> {0x41, 0x8140, 0x42, 0x82}));
    std::free(cs);

    IPString* odd = ipStringCreate(doc->arena, "\x01\x02\x03", 3);
    CharString* two = ipCharStringAlloc(nullptr, 2);
    // Bytes pair up high byte first, 01 02 giving 0x0102. The leftover 03 becomes 0x03, not
    // 0x0300.
    ASSERT_EQ(ipCharStringFromTwoByteCodes(two, odd), 2);
    EXPECT_EQ(two->records()[0].code, 0x0102);
    EXPECT_EQ(two->records()[1].code, 0x03);
    std::free(two);

    CharString* bytes = ipCharStringFromIPString(odd);
    ASSERT_EQ(bytes->count, 3);
    EXPECT_EQ(bytes->records()[2].unicode, 3);
    std::free(bytes);
    std::free(cmap);
}
