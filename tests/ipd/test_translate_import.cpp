// Reading translated files back: break tags, comparisons that ignore spaces,
// the numbered codes of plain-text files and their font table, and the
// loader's refusals of files that are not translations.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "ipdoc.h"
#include "iptlreplacexml.h"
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
    // Runs once, before the first test of the suite, so the global state is set up before any
    // reader function is called.
    static void SetUpTestSuite() { olkGlobalInit(); }
};

// Keeps a parsed tree together with the bytes it was parsed from. The parser works inside the
// buffer and the nodes may point into it, so the buffer has to live as long as the tree.
struct ParsedXml {
    std::vector<char> bytes;
    ezxml* root = nullptr;
    explicit ParsedXml(const std::string& text) : bytes(text.begin(), text.end())
    {
        // The closing zero is added to the buffer but not counted in the length given to the
        // parser.
        bytes.push_back(0);
        root = ezxml_parse_str(bytes.data(), text.size());
    }
    // The tree is freed in the destructor's body, before the member bytes goes away. Copying is
    // deleted because two copies would free the same root.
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
        // The text is rewritten in its own buffer and the new length is returned, as a tag is
        // longer than the character replacing it: "a<BR/>b" shrinks from 7 bytes to 3. Bytes past
        // that length are no longer part of the result.
        size_t length = ipTranslateDecodeBreaks(text.data(), text.size());
        EXPECT_EQ(std::string(text.data(), length), c.out) << "input " << c.in;
    }
}

TEST_F(TranslateReaderTest, TextsCompareWithoutSpaces)
{
    // A null text counts as empty, so it equals one made only of spaces. A text that is merely the
    // beginning of the other, as "ab" of "abc", is not equal.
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
    // Names and values of attributes are compared without regard to case, but their order counts.
    // Spaces in the text are ignored, as in the plain text comparison.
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
        // With siblings, the comparison starts at the first child and goes on along the list. It
        // has to notice when one list ends earlier, as with one P against two.
        if (c.withSiblings) {
            x = x->child;
            y = y->child;
        }
        EXPECT_EQ(ipTranslateXmlCompare(x, y, c.withSiblings, 0) == 0, c.equal) << c.name;
    }
}

// A plain-text table of three entries: PARA "{p" n "}", FONT "{f" n "}",
// BOLD "{" n "}" (the lower entry wins a tie), FONT SIZE "1S" n "2" (a
// suffix that is a digit).
struct PlainTable {
    // The entries start out zeroed, so those not set by the constructor have neither prefix nor
    // suffix, and the search has to pass over them.
    TransMarkup entries[TRANS_MARKUP_COUNT] = {};
    PlainTable()
    {
        set(TRANS_PARA, u"{p", u"}");
        set(TRANS_FONT, u"{f", u"}");
        set(TRANS_BOLD, u"{", u"}");
        set(TRANS_FONT_SIZE, u"1S", u"2");
    }
    void set(int entry, const char16_t* prefix, const char16_t* suffix)
    {
        // The table only points to string literals; the cast drops their const to fit the field.
        // They must be neither written to nor freed.
        entries[entry].prefix = const_cast<IChar*>(reinterpret_cast<const IChar*>(prefix));
        entries[entry].suffix = const_cast<IChar*>(reinterpret_cast<const IChar*>(suffix));
    }
};

TEST_F(TranslateReaderTest, NextCodeIsTheEarliestOfFirstPrefixOccurrences)
{
    // The two strings sit on either side of the limit of 99 digits. The accepted code is 2 + 99 +
    // 1 = 102 bytes long, and its number is far beyond an int, so it stops at 2147483647.
    std::string digits100(100, '7');
    std::string digits99(99, '7');
    // When the suffix is a digit itself, the last one in the run closes the code: "1S5222" is 1S,
    // 522 and 2, so the number is 522 and not 5. In "{pp} {f1}" the first "{p" fails to form a
    // code and the font code at byte 5 is found instead.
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
        {"a1S02b", TRANS_FONT_SIZE, 0, 1, 4}, // the suffix ends the digits
        {"1S5222 x", TRANS_FONT_SIZE, 522, 0, 6},
        {"1S5 x", -1, 0, 0, 0},
    };
    PlainTable table;
    for (const Case& c : cases) {
        // No case expects -5, so a number the search failed to set shows up in the comparison.
        int number = -5;
        const char* start = nullptr;
        const char* end = nullptr;
        int entry = ipTranslateFindNextCode(table.entries, c.text.c_str(), &number, &start, &end);
        EXPECT_EQ(entry, c.entry) << c.text;
        // Without a code there is no number or position to compare.
        if (entry < 0 || c.entry < 0)
            continue;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(start - c.text.c_str(), c.start) << c.text;
        EXPECT_EQ(end - start, c.length) << c.text;
        int parsed = -1;
        const char* parsedEnd = nullptr;
        // Parsing directly at the place found has to end at the same byte, so the search and the
        // parser agree on where a code stops.
        EXPECT_EQ(ipTranslateParseCode(&table.entries[entry], start, &parsed, &parsedEnd), 1) << c.text;
        EXPECT_EQ(parsedEnd, end) << c.text;
    }
}

// A context that only imports, over an empty document, with the shipped
// configurations; shared by the loader's cases.
class TranslateLoaderTest : public IpdTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because it provides the document the context is opened on.
        // TearDown goes the other way round and ends the context while that document still exists.
        IpdTest::SetUp();
        ASSERT_NE(doc, nullptr);
        // The null output path makes this a context without an export file. The XML configuration
        // is given here and the one for plain text is added afterwards, as the loader takes both
        // kinds of file.
        context_ = ipTranslateBegin(doc, nullptr, quarntest::sourceResources("transXML.cfg").c_str());
        ASSERT_NE(context_, nullptr) << olkGetErrorMessage();
        ipTranslateSetTextConfig(context_, quarntest::sourceResources("transText.cfg").c_str());
    }
    void TearDown() override
    {
        ipTranslateEnd(context_);
        IpdTest::TearDown();
    }

    // Loads the bytes as a translated file: the root (freed by the caller
    // with text_) or NULL with the error.
    ezxml* load(const std::string& bytes)
    {
        std::string path = dir_.write("translated.txt", bytes);
        // Clearing the error first makes sure that a code read after the call belongs to this
        // load.
        olkClearError();
        return loadTranslationXMLFile(path.c_str(), context_, &text_);
    }
    void release(ezxml* root)
    {
        // The tree goes before the text, since its nodes may point into that buffer. Setting the
        // pointer to null afterwards lets the next case load and release again without freeing the
        // same memory twice. A refused load passes a null root, which ezxml_free accepts.
        ezxml_free(root);
        std::free(text_);
        text_ = nullptr;
    }

    IPTranslate* context_ = nullptr;
    char* text_ = nullptr;
    quarntest::TempDir dir_;
};

TEST_F(TranslateLoaderTest, FilesThatAreNoTranslationsAreRefused)
{
    // DOC, STORY and P with 300 spans inside make 303 levels. The markup is otherwise well formed,
    // so the depth alone is the reason for the refusal.
    std::string deep = "<DOC><STORY><P id=\"1\">";
    for (int i = 0; i < 300; i++)
        deep += "<span>";
    deep += "x";
    for (int i = 0; i < 300; i++)
        deep += "</span>";
    deep += "</P></STORY></DOC>";
    // The last case has the marker 1D00D1 inside a font's name, after 1FONTS2. It must not count
    // there as the start of a plain-text file, and it gives a different code from a missing font
    // table.
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"nesting deeper than 256", deep, 12},
        {"no element", "just words", 12},
        {"unclosed element", "<DOC><STORY>", 12},
        {"plain text without font table", "1D00D1 1DOC2 1P52 text", 15},
        {"marker only inside the font table", "1FONTS2 0000A1D00D19F ", 42},
    };
    for (const Case& c : cases) {
        ezxml* root = load(c.bytes);
        EXPECT_EQ(root, nullptr) << c.name;
        EXPECT_EQ(olkGetError(), c.code) << c.name << ": " << olkGetErrorMessage();
        release(root);
    }
    olkClearError();
    char* text = nullptr;
    EXPECT_EQ(loadTranslationXMLFile(dir_.file("absent.xml").c_str(), context_, &text), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    // The message has to name the file, so that a user can tell which path could not be read.
    EXPECT_NE(std::string(olkGetErrorMessage()).find("absent.xml"), std::string::npos) << olkGetErrorMessage();
}

TEST_F(TranslateLoaderTest, LineEndsVanishAndBreakTagsBecomeLineBreaks)
{
    // Words before the first element are skipped. The line end between "Good" and "morning" goes
    // without leaving a space, while the break tag turns into a carriage return that stays.
    // Removing line ends after decoding the tags would lose that break too.
    ezxml* root = load("junk before <DOC>\n<STORY>\n<P id=\"3\"><span>Good\r\nmorning<BR/>all<TAB/>x</span></P>"
                       "</STORY></DOC>\n");
    ASSERT_NE(root, nullptr) << olkGetErrorMessage();
    ezxml* span = ezxml_child(ezxml_child(ezxml_child(root, "STORY"), "P"), "span");
    ASSERT_NE(span, nullptr);
    EXPECT_STREQ(span->text, "Goodmorning\rall\tx");
    release(root);
}

// The story of the paragraphs of a plain-text file, as (id, words) pairs.
std::vector<std::pair<std::string, std::string>> storyParagraphs(ezxml* story)
{
    std::vector<std::pair<std::string, std::string>> out;
    // In ezxml, next leads to the following element of the same name, so this visits the P
    // elements and no others.
    for (ezxml* p = ezxml_child(story, "P"); p; p = p->next) {
        std::vector<TLFormatRun> runs;
        // The text comes from malloc, so the pointer carries std::free as its deleter. A paragraph
        // without text or id gives an empty string in the pair.
        std::unique_ptr<char, decltype(&std::free)> text(ipTLXmlToText(p, &runs), std::free);
        const char* id = ezxml_attribute_nocase(p, "id");
        out.emplace_back(id ? id : "", text ? text.get() : "");
    }
    return out;
}

TEST_F(TranslateLoaderTest, PlainTextCodesBecomeStoriesParagraphsAndFonts)
{
    std::string longCode = "1P" + std::string(120, '9') + "2";
    // A code is a prefix, a number and the closing 2: "1P52" is paragraph 5, "1F02" is font 0 and
    // "1F72" is font 7, which the table lacks. In the font table each entry is a four-character
    // code, a name and "9F". The entry "zzzz" has no valid code, and the one after it still has to
    // be read.
    ezxml* root = load("\xEF\xBB\xBF" "1D00D1\n1DOC2\n1STORY2\n1P52 1F02Hello world & <more>\n"
                       "1P62 1F02Second<BR/>line " + longCode + " 1F72gone\n1STORY2\n1P82 1F02bold\n\n"
                       "1FONTS2\n0000Helvetica9F zzzzBroken9F 0002" + std::string(150, 'N') + "9F ");
    ASSERT_NE(root, nullptr) << olkGetErrorMessage();
    ezxml* story = ezxml_child(root, "STORY");
    ASSERT_NE(story, nullptr);
    ASSERT_NE(story->next, nullptr) << "two stories";
    auto first = storyParagraphs(story);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, "5");
    EXPECT_NE(first[0].second.find("Hello"), std::string::npos) << first[0].second;
    EXPECT_NE(first[0].second.find("world"), std::string::npos) << first[0].second;
    // The ampersand and the angle brackets are ordinary words in a plain-text file. They have to
    // survive the way through the XML tree and come out as they were written.
    EXPECT_NE(first[0].second.find("& <more>"), std::string::npos) << "text is escaped on the way: " << first[0].second;
    EXPECT_EQ(first[1].first, "6");
    EXPECT_NE(first[1].second.find("Second\rline"), std::string::npos) << first[1].second;
    // The run of 120 digits is over the limit for a code, so it opens no new paragraph and stays
    // in the words of paragraph 6.
    EXPECT_NE(first[1].second.find(std::string(120, '9')), std::string::npos) << "a code of 120 digits is text";
    // A code of a missing font is dropped (the open font still closes): its
    // text stays, directly inside the paragraph.
    ezxml* secondPara = ezxml_child(story, "P")->next;
    // The check reads the paragraph's own text and not that of a span, because no span may be
    // opened for font 7.
    EXPECT_NE(std::string(secondPara->text).find("gone"), std::string::npos) << secondPara->text;
    auto second = storyParagraphs(story->next);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].first, "8");
    // The font of code 0 names the span; the 150-character name is kept to 99.
    const char* font = ipTranslateFontLutFind(context_, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font, "Helvetica");
    const char* longName = ipTranslateFontLutFind(context_, 2);
    ASSERT_NE(longName, nullptr);
    // Finding the name under code 2 also shows that the broken entry before it did not stop the
    // reading of the table.
    EXPECT_EQ(std::strlen(longName), 99u);
    bool named = false;
    // A span may have no style attribute, so the null is replaced by an empty string before the
    // search.
    for (ezxml* span = ezxml_child(ezxml_child(story, "P"), "span"); span; span = span->next)
        named = named || std::string(ezxml_attribute(span, "style") ? ezxml_attribute(span, "style") : "")
                .find("Helvetica") != std::string::npos;
    EXPECT_TRUE(named) << "the font code opens a span naming the font";
    release(root);
}

} // namespace
