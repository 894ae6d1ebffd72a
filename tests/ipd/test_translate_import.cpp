// Reading translated files back: break tags, comparisons that ignore spaces,
// the numbered codes of plain-text files and their font table, and the
// loader's refusals of files that are not translations.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "iptltransimport.h"
#include "iptltranslate.h"

#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class TranslateReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { olkGlobalInit(); }
};

struct ParsedXml {
    std::vector<char> bytes;
    ezxml* root = nullptr;
    explicit ParsedXml(const std::string& text) : bytes(text.begin(), text.end())
    {
        bytes.push_back(0);
        root = ezxml_parse_str(bytes.data(), text.size());
    }
    ~ParsedXml() { ezxml_free(root); }
    ParsedXml(const ParsedXml&) = delete;
    ParsedXml& operator=(const ParsedXml&) = delete;
};

TEST_F(TranslateReaderTest, BreakTagsBecomeControlCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a<BR/>b", "a\rb"},
        {"<TAB/>x<TAB/>", "\tx\t"},
        {"<BR/><BR/>", "\r\r"},
        {"<br/> <BR> <BR/", "<br/> <BR> <BR/"}, // only the exact tags
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        size_t length = ipTranslateDecodeBreaks(text.data(), text.size());
        EXPECT_EQ(std::string(text.data(), length), c.out) << "input " << c.in;
    }
}

TEST_F(TranslateReaderTest, TextsCompareWithoutSpaces)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Hello world", "Helloworld", true},
        {" Hello\tworld\n", "Hello world", true},
        {"Hello world", "Hello word", false},
        {nullptr, "  ", true},
        {"", "x", false},
        {"ab", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipTranslateTextCompare(c.a, c.b) == 0, c.equal)
            << "\"" << (c.a ? c.a : "(null)") << "\" vs \"" << c.b << "\"";
}

TEST_F(TranslateReaderTest, ElementsCompareByNameAttributesTextAndEveryChild)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        int withSiblings;
        bool equal;
    } cases[] = {
        {"spaces only", "<P id=\"3\"><span>Good  morning</span></P>", "<P id=\"3\"><span>Good morning </span></P>", 0,
            true},
        {"changed word", "<P id=\"3\"><span>Good morning</span></P>", "<P id=\"3\"><span>Good evening</span></P>", 0,
            false},
        {"attribute value case", "<P ID=\"a\"><span/></P>", "<P id=\"A\"><span/></P>", 0, true},
        {"attribute order", "<P id=\"1\" class=\"x\"/>", "<P class=\"x\" id=\"1\"/>", 0, false},
        {"other name", "<P id=\"1\"/>", "<LI id=\"1\"/>", 0, false},
        {"later child of another name", "<P><span>a</span><strong>b</strong></P>",
            "<P><span>a</span><strong>c</strong></P>", 0, false},
        {"extra child", "<P><span>a</span></P>", "<P><span>a</span><em/></P>", 0, false},
        {"siblings equal", "<S><P>a</P><P>b</P></S>", "<S><P>a</P><P> b</P></S>", 1, true},
        {"b has more siblings", "<S><P>a</P></S>", "<S><P>a</P><P>b</P></S>", 1, false},
    };
    for (const Case& c : cases) {
        ParsedXml a(c.a), b(c.b);
        ASSERT_TRUE(a.root && a.root->name && b.root && b.root->name) << c.name;
        ezxml* x = a.root;
        ezxml* y = b.root;
        if (c.withSiblings) {
            x = x->child;
            y = y->child;
        }
        EXPECT_EQ(ipTranslateXmlCompare(x, y, c.withSiblings, 0) == 0, c.equal) << c.name;
    }
}

// A plain-text table of three entries: PARA "{p" n "}", FONT "{f" n "}",
// BOLD "<b" n ">" (the lower entry wins a tie).
struct PlainTable {
    TransMarkup entries[TRANS_MARKUP_COUNT] = {};
    PlainTable()
    {
        set(TRANS_PARA, u"{p", u"}");
        set(TRANS_FONT, u"{f", u"}");
        set(TRANS_BOLD, u"{", u"}");
    }
    void set(int entry, const char16_t* prefix, const char16_t* suffix)
    {
        entries[entry].prefix = const_cast<IChar*>(reinterpret_cast<const IChar*>(prefix));
        entries[entry].suffix = const_cast<IChar*>(reinterpret_cast<const IChar*>(suffix));
    }
};

TEST_F(TranslateReaderTest, NextCodeIsTheEarliestOfFirstPrefixOccurrences)
{
    std::string digits100(100, '7');
    std::string digits99(99, '7');
    struct Case {
        std::string text;
        int entry;
        int number;
        int start; // byte offset of the code
        int length; // bytes of the code
    } cases[] = {
        {"Hello {p12} world", TRANS_PARA, 12, 6, 5},
        {"x{f3}y{p4}", TRANS_FONT, 3, 1, 4},
        {"{p}", TRANS_PARA, 0, 0, 3}, // no digits: number 0
        {"{12}", TRANS_BOLD, 12, 0, 4},
        {"{p" + digits100 + "}", -1, 0, 0, 0}, // more than 99 digits is no code
        {"{p" + digits99 + "}", TRANS_PARA, 2147483647, 0, 102}, // the number saturates
        {"{p12 and {p13}", -1, 0, 0, 0}, // only the first occurrence of each prefix counts
        {"{pp} {f1}", TRANS_FONT, 1, 5, 4},
        {"no codes", -1, 0, 0, 0},
    };
    PlainTable table;
    for (const Case& c : cases) {
        int number = -5;
        const char* start = nullptr;
        const char* end = nullptr;
        int entry = ipTranslateFindNextCode(table.entries, c.text.c_str(), &number, &start, &end);
        EXPECT_EQ(entry, c.entry) << c.text;
        if (entry < 0 || c.entry < 0)
            continue;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(start - c.text.c_str(), c.start) << c.text;
        EXPECT_EQ(end - start, c.length) << c.text;
        int parsed = -1;
        const char* parsedEnd = nullptr;
        EXPECT_EQ(ipTranslateParseCode(&table.entries[entry], start, &parsed, &parsedEnd), 1) << c.text;
        EXPECT_EQ(parsedEnd, end) << c.text;
    }
}

} // namespace
