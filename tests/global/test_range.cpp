/*
 * Turns page range texts into lists of parts and checks parsing, membership, formatting and direct
 * part insertion. Texts count pages from 1 while stored parts count from 0, and 1000000 stands for
 * the last page until a real page count is known. Parsing an empty text also serves as the way to
 * reset a range before parts are added by hand. Failures are checked through the return code and,
 * in the parsing tests, the recorded error too.
 */
#include "global/core/diag.h"
#include "global/files/range.h"
#include "test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Parts = std::vector<std::pair<int, int>>;

// Copies only the first count entries, so a comparison sees the order of parts as written and
// ignores unused slots.
Parts partsOf(const OLKRange& r)
{
    Parts out;
    for (int i = 0; i < r.count; ++i)
        out.emplace_back(r.parts[i].first, r.parts[i].last);
    return out;
}

// Asks about each page from 0 to pageCount - 1, so the result is sorted and free of duplicates
// whatever the order of the parts.
std::vector<int> pagesOf(const OLKRange& r, int pageCount)
{
    std::vector<int> pages;
    for (int p = 0; p < pageCount; ++p)
        if (olkRangeContains(p, pageCount, &r))
            pages.push_back(p);
    return pages;
}

} // namespace

class Ranges : public GlobalTest {};

TEST_F(Ranges, ParsesPartsWithBlanksAndTheLastPageMark)
{
    // Blanks around numbers and one trailing comma are accepted. Parts keep their text order, so
    // "3-#,1" stays {2, 1000000}, {0, 0} unsorted. "-1" gives all pages.
    struct Case {
        const char* text;
        Parts parts;
    } cases[] = {
        {"1-3, 7 ,10-#", {{0, 2}, {6, 6}, {9, 1000000}}},
        {"#", {{1000000, 1000000}}},
        {"-1", {{0, 1000000}}},
        {" 2 - 4", {{1, 3}}},
        {"5-5", {{4, 4}}},
        {"3-#,1", {{2, 1000000}, {0, 0}}},
        {"1-3,", {{0, 2}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        OLKRange r;
        ASSERT_EQ(olkRangeParse(&r, c.text), 0) << c.text << ": " << olkGetErrorMessage();
        EXPECT_EQ(partsOf(r), c.parts) << c.text;
    }
    OLKRange r;
    olkRangeParse(&r, "1-3, 7 ,10-#");
    EXPECT_EQ(r.lowest, 0);
    EXPECT_EQ(r.highest, 1000000);
    // Parsing again replaces the old bounds. The empty range has them inverted, lowest 1000000 and
    // highest 0, so the first part added can narrow both.
    olkRangeParse(&r, "");
    EXPECT_EQ(r.lowest, 1000000);
    EXPECT_EQ(r.highest, 0);
}

TEST_F(Ranges, RefusesTextsThatNameNoPages)
{
    // Page 0, a descending part, an open end without '#' and an empty part between commas all give
    // code 12.
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"2x", 12},
        {"0", 12},
        {"0-3", 12},
        {"-3", 12},
        {"5-2", 12},
        {"3-", 12},
        {"1,,2", 12},
        {"1-x", 12},
    };
    for (const Case& c : cases) {
        OLKRange r;
        EXPECT_EQ(olkRangeParse(&r, c.text), c.code) << c.text;
        EXPECT_EQ(olkGetError(), c.code) << c.text;
    }
    OLKRange r;
    olkRangeParse(&r, "1,2x");
    EXPECT_EQ(std::string(olkGetErrorMessage()), "Invalid range component '2x'\n");
    EXPECT_EQ(partsOf(r), (Parts {{0, 0}})); // the parts before the failing one stay
}

TEST_F(Ranges, RefusesTooComplexTexts)
{
    // The text ends in a comma after 24, which adds no part, so it stays at the limit of 24;
    // appending "25" goes over it.
    std::string parts24;
    for (int i = 1; i <= 24; ++i)
        parts24 += std::to_string(i) + ",";
    std::string parts25 = parts24 + "25";
    OLKRange r;
    EXPECT_EQ(olkRangeParse(&r, parts24.c_str()), 0);
    EXPECT_EQ(r.count, 24);
    EXPECT_EQ(olkRangeParse(&r, parts25.c_str()), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "Range too complex");
    // This holds one part only, but 2 + 97 + 1 = 100 characters, so the length of a single part is
    // limited as well.
    std::string longPart = "1-" + std::string(97, ' ') + "2";
    EXPECT_EQ(olkRangeParse(&r, longPart.c_str()), 1);
}

TEST_F(Ranges, ContainsResolvesTheLastPage)
{
    // With 10 pages the last index is 9, so both texts reduce to that one page.
    for (const char* text : {"#", "10-#"}) {
        OLKRange r;
        ASSERT_EQ(olkRangeParse(&r, text), 0);
        EXPECT_EQ(olkRangeContains(9, 10, &r), 1) << text;
        EXPECT_EQ(olkRangeContains(8, 10, &r), 0) << text;
    }
    OLKRange r;
    olkRangeParse(&r, "1-2,5-#");
    EXPECT_EQ(pagesOf(r, 7), (std::vector<int> {0, 1, 4, 5, 6}));
    olkRangeParse(&r, "-1");
    EXPECT_EQ(pagesOf(r, 3), (std::vector<int> {0, 1, 2}));
    olkRangeParse(&r, "");
    EXPECT_EQ(olkRangeContains(0, 3, &r), 0);
}

TEST_F(Ranges, FormatsWithinTwelveBytes)
{
    struct Case {
        Parts parts;
        const char* text;
    } cases[] = {
        {{{0, 2}, {6, 6}}, "1-3,7"},
        {{{4, 1000000}}, "5-#"},
        {{{1000000, 1000000}}, "#"},
        {{{0, 1000000}}, "1-#"},
        {{{9, 19}, {29, 39}}, "10-20,30-40"},
    };
    for (const Case& c : cases) {
        OLKRange r;
        olkRangeParse(&r, "");
        for (auto [first, last] : c.parts)
            olkRangeAddPart(&r, first, last);
        // Room for 11 characters and the terminator, which "10-20,30-40" fills exactly.
        char text[12];
        ASSERT_EQ(olkRangeFormat(text, &r), 0) << c.text;
        EXPECT_STREQ(text, c.text);
    }
    OLKRange r;
    olkRangeParse(&r, "");
    for (int page : {9, 19, 29, 39, 49})
        olkRangeAddPart(&r, page, page);
    // Adding ",50" would need 15 bytes with the terminator. The call returns 1 and leaves the
    // whole parts that fit, still terminated.
    char text[12];
    EXPECT_EQ(olkRangeFormat(text, &r), 1);
    EXPECT_STREQ(text, "10,20,30,40");
}

TEST_F(Ranges, AddPartAndPartQueries)
{
    OLKRange r;
    olkRangeParse(&r, "");
    ASSERT_EQ(olkRangeAddPart(&r, 2, 5), 0);
    // A reversed part is accepted: its length is 7 - 9 + 1 = -1, which the page count below adds
    // to the 4 of the first part.
    ASSERT_EQ(olkRangeAddPart(&r, 9, 7), 0);
    EXPECT_EQ(r.span, 5);
    EXPECT_EQ(r.lowest, 2);
    EXPECT_EQ(r.highest, 7);
    EXPECT_EQ(olkRangePartLength(&r, 0), 4);
    EXPECT_EQ(olkRangePartFirst(&r, 1), 9);
    EXPECT_EQ(olkRangePartLast(&r, 1), 7);
    EXPECT_EQ(olkRangePartLength(&r, 2), -1);
    EXPECT_EQ(olkRangePartFirst(&r, -1), -1);
    EXPECT_EQ(olkRangePartLast(&r, 2000000), -1);
    EXPECT_EQ(olkRangePageCount(&r), 4 + (-1));

    // Two parts exist already and this adds 47, reaching 49. The next call returns 28 and leaves
    // the count alone; this limit is separate from the parser's 24.
    for (int i = 2; i < 49; ++i)
        ASSERT_EQ(olkRangeAddPart(&r, i, i), 0);
    EXPECT_EQ(olkRangeAddPart(&r, 60, 60), 28);
    EXPECT_EQ(r.count, 49);
}
