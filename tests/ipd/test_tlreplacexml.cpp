// Marked-up text into text lines: the XML walk's plain text and runs (offsets
// in characters, the first value of a property winning, nesting, lists,
// colours), hostile trees (deep nesting, long names, many runs), applying
// runs to selected characters (a run past the text, sizes, underline) and
// resolving characters that still hold Unicode values.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "global/text/olkxml.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlstyle.h"
#include "ipsettings.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlreplacexml.h"
#include "iptlselect.h"
#include "ipvisual.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// A run as a short text: its span, element and what it sets.
std::string xmlRunDescribe(const TLFormatRun& r)
{
    // A value is printed just when it differs from its unset value, so a run that sets nothing
    // comes out bare, as "3-3 span". The expected strings below rely on this and on the fixed
    // order of the parts.
    std::ostringstream out;
    out << r.start << "-" << r.end << " " << r.elementName;
    if (r.bold)
        out << " bold";
    if (r.italic)
        out << " italic";
    if (r.underline)
        out << " underline=" << r.underline;
    if (r.size != 0)
        out << " size=" << r.size;
    // Unset is -1 here but 0 for the size in points: a style of 9pt prints size=9, one of large
    // prints factor=1.29.
    if (r.sizeFactor != -1)
        out << " factor=" << r.sizeFactor;
    if (!r.family.empty())
        out << " family=" << r.family;
    if (r.hasColour) {
        // Six digits and the closing zero take seven bytes, so a 24-bit colour fits; snprintf
        // would cut a wider value rather than write past the array.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(r.colour));
        out << " colour=" << hex;
    }
    // With -1 as the unset value, an id of 0 would still be printed.
    if (r.colourId != -1)
        out << " colid=" << r.colourId;
    if (r.align)
        out << " align=" << static_cast<char>(r.align);
    if (r.listLevel)
        out << " list=" << r.listLevel;
    if (r.id)
        out << " id=" << r.id;
    return out.str();
}

// What is kept of a parse once its tree is gone: copies of the text and the message, and runs
// whose element pointers have been cleared.
struct XmlParsed {
    std::string text;
    std::vector<TLFormatRun> runs;
    std::string error;
};

XmlParsed xmlParse(const std::string& xml)
{
    XmlParsed out;
    // The parser takes a writable buffer, so the markup is copied and closed with a zero that the
    // length passed on does not count. The buffer has to outlive the tree, which is freed before
    // this function returns.
    std::vector<char> bytes(xml.begin(), xml.end());
    bytes.push_back(0);
    ezxml_t root = ezxml_parse_str_flat(bytes.data(), xml.size());
    EXPECT_NE(root, nullptr);
    // Copied into a string while the tree still exists, since the message is asked of the tree.
    out.error = ezxml_error_text(root);
    // The string returned is freed here with std::free. Should it be null, the test fails but goes
    // on with an empty text, as a std::string cannot be built from a null pointer.
    char* text = ipTLXmlToText(root, &out.runs);
    EXPECT_NE(text, nullptr);
    out.text = text ? text : "";
    std::free(text);
    for (TLFormatRun& r : out.runs)
        r.element = nullptr; // the tree is freed next
    ezxml_free(root);
    return out;
}

// The runs are written in the form xmlRunDescribe gives, in the order the walk is expected to add
// them.
struct XmlRunCase {
    const char* name;
    const char* xml;
    const char* text;
    std::vector<std::string> runs;
};

// Both ends of a run are inclusive character offsets into the text that comes out: after "abcdef"
// (0 to 5) the bold "ghi" is 6-8. In the case with accents, the two letters of two bytes each
// count once, so they are 0 and 1, the ampersand is 2 and the underlined x is 3.
TEST(TLXmlToText, TextAndRunsOfMarkedUpText)
{
    // Some expected values need working out. A list level is one more than the ul elements around
    // the item, so two give 3 and one gives 2. Hex digits are read up to the first bad one, so
    // #12zz34 gives 000012. A background colour does not count as a text colour, which leaves a
    // bare "3-3 span". When style and class both name a colour id, the one in style is taken, 7
    // and not 9.
    const XmlRunCase cases[] = {
        {"bold middle", "<Text>abcdef<strong>ghi</strong>jklmno</Text>", "abcdefghijklmno", {"6-8 strong bold"}},
        {"first size wins", "<Text><span style=\"font-size:large;font-size:9pt\">ab</span></Text>", "ab",
            {"0-1 span factor=1.29"}},
        {"point size", "<Text><span style=\"font-size: 9pt\">ab</span></Text>", "ab", {"0-1 span size=9"}},
        {"nested strong and spans",
            "<Text><strong><strong>x</strong></strong><span style=\"font-family:Outer\">"
            "<span style=\"font-family: Inner;\">y</span></span></Text>",
            "xy", {"0-0 strong bold", "1-1 span family=Inner"}},
        {"list levels", "<Text><ul><ul><li>a</li></ul></ul><ul><li>b</li></ul></Text>", "ab",
            {"0-0 li list=3", "1-1 li list=2"}},
        {"colours",
            "<Text><span style=\"color:black\">a</span><span style=\"color: #ff8000\">b</span>"
            "<span style=\"color:#12zz34\">c</span><span style=\"background-color:#00ff00\">d</span></Text>",
            "abcd", {"0-0 span colour=000000", "1-1 span colour=FF8000", "2-2 span colour=000012", "3-3 span"}},
        {"colour ids", "<Text><span style=\"colid:7\" class=\"colid:9\">a</span><span class=\"colid:3\">b</span></Text>",
            "ab", {"0-0 span colour=000000 colid=7", "1-1 span colour=000000 colid=3"}},
        {"characters not bytes", "<Text>\xC3\xA9<em>\xC3\xBC</em>&amp;<u>x</u></Text>", "\xC3\xA9\xC3\xBC&x",
            {"1-1 em italic", "3-3 u underline=1"}},
        {"upper-case P drops its own text", "<Text><P>gone<span>kept</span></P></Text>", "kept", {"0-3 span"}},
        {"font shorthand", "<Text><span style=\"font: italic bold 12pt Times New Roman, serif\">a</span></Text>",
            "a", {"0-0 span bold italic size=12 family=Times New Roman"}},
        {"paragraph", "<Text><p style=\"text-align:center\" id=\"7\">a</p><p>b</p></Text>", "ab",
            {"0-0 p align=C id=7", "1-1 p"}},
        {"underline value", "<Text><span style=\"underline:2\">a</span></Text>", "a", {"0-0 span underline=2"}},
        {"no runs inside Text", "<Text>plain</Text>", "plain", {}},
    };
    // Comparing whole vectors checks the number and order of the runs as well as their contents;
    // an extra run without any property would fail too.
    for (const XmlRunCase& c : cases) {
        XmlParsed p = xmlParse(c.xml);
        EXPECT_EQ(p.error, "") << c.name;
        EXPECT_EQ(p.text, c.text) << c.name;
        std::vector<std::string> got;
        for (const TLFormatRun& r : p.runs)
            got.push_back(xmlRunDescribe(r));
        EXPECT_EQ(got, c.runs) << c.name;
    }
}

TEST(TLXmlToText, HostileTreesStayBounded)
{
    // A family of 600 characters is kept whole.
    std::string family(600, 'F');
    XmlParsed longName = xmlParse("<Text><span style=\"font-family:" + family + "\">a</span></Text>");
    ASSERT_EQ(longName.runs.size(), 1u);
    EXPECT_EQ(longName.runs[0].family, family);

    // 300 styled stretches: one run each, offsets in order.
    std::string many = "<Text>";
    // The loop index is the colour, so 255 is written as #0000ff and must be read back as 255.
    // Each span holds one letter, which makes the start offset equal to the index as well.
    for (int i = 0; i < 300; i++) {
        char span[64];
        std::snprintf(span, sizeof span, "<span style=\"color:#%06x\">z</span>", i);
        many += span;
    }
    XmlParsed styled = xmlParse(many + "</Text>");
    ASSERT_EQ(styled.runs.size(), 300u);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(styled.runs[size_t(i)].start, i);
        EXPECT_EQ(styled.runs[size_t(i)].colour, i);
    }

    // 10,000 nested spans: the elements past the reader's depth are not
    // built, their text read as plain text of the deepest one that is; the
    // spans within the formatting depth make runs.
    std::string deep = "<Text>a";
    for (int i = 0; i < 10000; i++)
        deep += "<span style=\"font-weight:bold\">";
    // The x sits inside the innermost span and the b after the last closing tag. Getting "axb"
    // without an error shows that the closing tags of elements that were not built are still
    // matched.
    deep += "x";
    for (int i = 0; i < 10000; i++)
        deep += "</span>";
    XmlParsed flat = xmlParse(deep + "b</Text>");
    EXPECT_EQ(flat.error, "");
    EXPECT_EQ(flat.text, "axb");
    EXPECT_FALSE(flat.runs.empty());
    // Just an upper bound, because the reader's own depth limit also decides how many spans exist
    // here. The tree built by hand below gives an exact count.
    EXPECT_LE(flat.runs.size(), size_t(TL_XML_MAX_FORMAT_DEPTH));

    // The same nesting built by hand: all text comes out, and only the
    // elements within the formatting depth make runs.
    ezxml_t root = ezxml_new();
    // Adding the elements directly goes round the reader and its depth limit, so the walk itself
    // meets all 10,000 levels.
    ASSERT_NE(root, nullptr);
    root->name = const_cast<char*>("Text");
    // All spans point at this one letter, so the text must not be changed through any of them.
    static char letter[] = "x";
    ezxml_t parent = root;
    for (int i = 0; i < 10000; i++) {
        // The last argument is the child's offset in the parent's text: 0 in the root, which has
        // none, and 1 elsewhere, so that a child comes after its parent's x.
        ezxml_t span = ezxml_add_child(parent, "span", parent == root ? 0 : 1);
        ASSERT_NE(span, nullptr);
        span->text = letter;
        parent = span;
    }
    std::vector<TLFormatRun> runs;
    char* text = ipTLXmlToText(root, &runs);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(10000, 'x'));
    std::free(text);
    // One below the limit, since the Text root takes up a level but makes no run. Deeper spans
    // still give their letter, as the text above shows.
    EXPECT_EQ(runs.size(), size_t(TL_XML_MAX_FORMAT_DEPTH - 1));
    ezxml_free(root);
}

// Selection records are released with free, not delete. Holding them in a unique_ptr with this
// deleter also frees them when an ASSERT leaves a test early.
struct XmlRunSelectionFree {
    void operator()(void* p) const { std::free(p); }
};
using XmlRunSelection = std::unique_ptr<TLSelection, XmlRunSelectionFree>;

// A test builds a line with chain(), covers part of it with select(), describes the formatting
// with run() and then reads the result from the line's characters. The page is kept for its
// document, which the calls under test need.
class TLApplyFormatRunsTest : public ContentTest
{
protected:
    void TearDown() override
    {
        // This setting belongs to no document, so it is put back to 0 here and cannot carry over
        // into the next test. The selection's undo state is cleared before the base class takes
        // down its part; page is null when chain() was not called or could not read the content.
        ipSetRawCharCodes(0);
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }
    // One line of Helvetica 10 in a galley; '#' a paragraph mark.
    TLine* chain(const std::string& text)
    {
        page = read(quarntest::tlineChainContent({text}), kHelveticaF1);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    XmlRunSelection select(TLine* line, int from, int to)
    {
        // Both indexes are inclusive and are not checked, so they must be below the line's
        // character count.
        return XmlRunSelection(ipTLCreateSelection(line, line->chars[from], line->chars[to]));
    }
    static TLFormatRun run(int start, int end)
    {
        // Everything else keeps its default, so a test sets just the property it is about.
        TLFormatRun r;
        r.start = start;
        r.end = end;
        r.elementName = "span";
        return r;
    }
    IPPage* page = nullptr;
};

TEST_F(TLApplyFormatRunsTest, RunsApplyInOrderAndARunPastTheTextIsSkipped)
{
    // The selection covers the ten letters, 0 to 9, and leaves out the paragraph mark at 10.
    TLine* line = chain("abcdefghij#");
    ASSERT_NE(line, nullptr);
    XmlRunSelection all = select(line, 0, 9);
    std::vector<TLFormatRun> runs;
    runs.push_back(run(0, 1));
    runs.back().sizeFactor = 1.29f; // of the common size 10: 13
    runs.push_back(run(2, 3));
    runs.back().underline = 1;
    runs.push_back(run(8, 40)); // past the text
    runs.push_back(run(4, 5));
    runs.back().hasColour = 1;
    runs.back().colour = 0xFF0000;
    runs.push_back(run(6, 7));
    runs.back().size = 9;
    runs.push_back(run(8, 9));
    runs.back().family = std::string(600, 'F'); // matches no font
    // Cleared first, so that the 32 read back below must come from this call. The call reports the
    // failed run through its result and the error state, although the other runs are applied.
    olkClearError();
    EXPECT_EQ(ipTLApplyFormatRuns(page->doc, &runs, all.get(), nullptr, nullptr, 0, nullptr), 32);
    EXPECT_EQ(olkGetError(), 32);
    EXPECT_STREQ(olkGetErrorMessage(), "Applying format to tokenised replace failed");

    // 1.29 times 10 is 12.9, which is applied as a whole 13. Character 2 lies in a run without a
    // size and stays at 10.
    EXPECT_FLOAT_EQ(line->chars[0]->fontSize, 13);
    EXPECT_FLOAT_EQ(line->chars[2]->fontSize, 10);
    XmlRunSelection underlined = select(line, 2, 3);
    EXPECT_EQ(ipTLSelectHasDecoration(underlined.get(), 0), 1);
    // The neighbouring run sets a colour and no underline, so this shows that the decoration did
    // not spread.
    XmlRunSelection plain = select(line, 4, 5);
    EXPECT_EQ(ipTLSelectHasDecoration(plain.get(), 0), 0);
    const IPColour& red = line->chars[4]->fillColour;
    ASSERT_EQ(red.count, 3);
    EXPECT_FLOAT_EQ(red.components[0], 1);
    EXPECT_FLOAT_EQ(red.components[1], 0);
    EXPECT_FLOAT_EQ(line->chars[6]->fontSize, 9) << "runs after the skipped one still apply";
    // The family of the last run is unknown, so its characters keep the font they share with the
    // first letter.
    EXPECT_EQ(line->chars[8]->font, line->chars[0]->font);
}

TEST_F(TLApplyFormatRunsTest, ListItemsTakeTheirLevelAndLaterParagraphsAMark)
{
    TLine* line = chain("abcdef#");
    ASSERT_NE(line, nullptr);
    // Saved and put back right after the call, before the ASSERT that could end the test, so the
    // setting does not leak into other tests.
    int bullets = ipGetDoBullets();
    ipSetDoBullets(1);
    XmlRunSelection all = select(line, 0, 5);
    // Elements are only told apart: any two distinct addresses do.
    ezxml items[2] {};
    std::vector<TLFormatRun> runs;
    runs.push_back(run(0, 2));
    runs.back().elementName = "li";
    runs.back().element = &items[0];
    runs.back().listLevel = 3; // inside two ul elements
    runs.push_back(run(3, 5));
    runs.back().elementName = "p";
    runs.back().element = &items[1];
    int rc = ipTLApplyFormatRuns(page->doc, &runs, all.get(), nullptr, nullptr, 0, nullptr);
    ipSetDoBullets(bullets);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    IPDict* first = ipTLGetParaAttribs(line);
    ASSERT_NE(first, nullptr);
    // The run counts one more than the ul elements around it, the stored level does not: 3 becomes
    // 2.
    EXPECT_EQ(ipStyleGetInt(first, "ListLevel"), 2);
    EXPECT_EQ(ipStyleGetInt(first, "ListType"), 2);
    // The inserted mark may split the line, so the text is gathered from the first line of the
    // chain onwards. It is searched rather than compared whole, since only the mark between c and
    // d and the one at the end matter.
    std::string text;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            text += ipTextIsParaMark(l->chars[i]) ? '#' : char(l->chars[i]->chars->records()[0].unicode);
    EXPECT_NE(text.find("abc#def#"), std::string::npos) << text;
}

TEST_F(TLApplyFormatRunsTest, UnicodeValuesResolveToCodesPlaceholdersAndDrops)
{
    TLine* line = chain("ab cd#");
    ASSERT_NE(line, nullptr);
    IPDoc* doc = page->doc;
    // Every character of Helvetica counts as one to replace: the table maps
    // its family and asks for all characters.
    IPDict* table = ipDictCreate(doc);
    ASSERT_NE(table, nullptr);
    ipDictPutNameStr(table, "Helvetica", "NoSuchFamilyAnywhere");
    IPObj yes;
    ipObjSetBool(1, &yes);
    IPObj value;
    ASSERT_EQ(ipDictPut(table, ipNameIntern("SubstituteAllChars"), &yes), 0);
    // The table has to be in the document's private dictionary before any character is resolved,
    // as that is where this test makes the replacement known.
    ASSERT_EQ(ipDictPut(ipDocGetPrivateDict(doc), ipNameIntern("ReplaceFonts"), ipObjSetDict(table, &value)), 0);

    // The letter a and the space are flagged as still holding Unicode values; the other characters
    // are left as they are.
    for (int i : {0, 2})
        line->chars[i]->runFlags |= IP_RUN_UNICODE;
    IPColour before = line->chars[2]->fillColour;
    XmlRunSelection space = select(line, 2, 2);
    std::vector<int32_t> pages;
    // With 0 as the fourth argument the space is not taken as a code of the font but becomes a
    // placeholder, 0xFFFE in the document's marker font. The same call with 1 follows for the
    // letter.
    EXPECT_EQ(ipTLResolveRawChars(space.get(), 1, nullptr, 0, &pages), 0) << olkGetErrorMessage();
    IPVisText* placeholder = line->chars[2];
    EXPECT_EQ(placeholder->chars->records()[0].unicode, 0xFFFE);
    EXPECT_EQ(placeholder->font, ipDocGetMarkerFont(doc));
    EXPECT_EQ(ipColourCompare(&placeholder->fillColour, &before), 0) << "a placeholder is not painted";
    EXPECT_TRUE(pages.empty());

    // Exact: the stored value is the font's code already.
    XmlRunSelection letter = select(line, 0, 0);
    EXPECT_EQ(ipTLResolveRawChars(letter.get(), 1, nullptr, 1, nullptr), 0);
    EXPECT_EQ(line->chars[0]->runFlags & IP_RUN_UNICODE, 0);
    EXPECT_EQ(line->chars[0]->chars->records()[0].code, 'a');

    // Codes in the font: control values other than tab and return go.
    struct Block {
        // The records of a character string lie straight behind its head, so the block keeps them
        // in that order and sets count and capacity to the four that are there.
        CharString head;
        CharRecord records[4];
    } block {};
    block.head.count = block.head.capacity = 4;
    const uint16_t values[] = {'A', 7, 0xFFFE, 9};
    for (int i = 0; i < 4; i++)
        block.records[i].unicode = block.records[i].code = values[i];
    // The string is changed in place: 7 is dropped and the rest close up, so the count falls from
    // 4 to 3 and the tab moves from index 3 to 2.
    ipTLCharStringToCodes(&block.head, static_cast<IPFont*>(line->chars[1]->font));
    ASSERT_EQ(block.head.count, 3);
    EXPECT_EQ(block.records[0].code, 'A');
    EXPECT_EQ(block.records[1].code, 0xFFFE);
    EXPECT_EQ(block.records[2].code, 9);
}

} // namespace
