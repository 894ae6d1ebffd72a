/*
 * Feeds short XML texts, generated bulk input and pseudo-random bytes to the ezxml parser, then
 * checks the resulting tree, the error text and the process-wide olk error state. Most cases go
 * through Doc, which copies the text into a block with no terminator, parses it there and frees
 * the tree at the end of its scope. Element pointers taken from a Doc are borrowed and die with
 * it. Tests that read parser tables such as attribute defaults or processing instructions cast the
 * root element to ezxml_root. Where the olk error matters, it is cleared before the parse so that
 * a value left by an earlier one cannot satisfy the check.
 */
#include "global/core/diag.h"
#include "global/text/olkxml.h"
#include "test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A parsed document with its bytes in a block of exactly their size, so that
// AddressSanitizer reports any read past the end.
class Doc
{
public:
    // The copy carries no terminating zero, so the parser has to work from the size alone. An
    // empty text gives a zero-length block, which is still a valid pointer to pass.
    explicit Doc(const std::string& text)
        : bytes_(new char[text.size()])
        , size_(text.size())
    {
        std::memcpy(bytes_.get(), text.data(), text.size());
        root = ezxml_parse_str(bytes_.get(), size_);
    }
    // The body runs before the members are destroyed, so the tree is released while the bytes it
    // was parsed from still exist.
    ~Doc() { ezxml_free(root); }
    // Two objects holding the same root would both call ezxml_free on it.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    std::string error() const { return ezxml_error_text(root); }
    // Owned by this object. Tests may walk it freely but must not free it or keep it past the Doc.
    ezxml_t root;

private:
    // Must live as long as root, because ezxml parses in place and leaves names and text pointing
    // into this block.
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// Follows the ordered links, so repeated names stay in the list: <p/><q/><p/> gives p, q, p. The
// element must not be null.
std::vector<std::string> childNames(ezxml_t e)
{
    std::vector<std::string> names;
    for (ezxml_t c = e->child; c; c = c->ordered)
        names.push_back(c->name);
    return names;
}

// Encodes unit by unit after a byte order mark, without checking surrogate pairs, so a lone
// surrogate reaches the parser unchanged. For example U+20AC becomes 20 AC in big-endian order and
// AC 20 in little-endian order.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// n nested entities, each referring ten times to the one before: 10^n copies of "lol".
std::string laughs(int levels)
{
    std::string dtd = "<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= levels; ++i) {
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&lol" + std::to_string(i - 1) + ";";
        dtd += "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n" + dtd + "]>\n<lolz>&lol" + std::to_string(levels)
        + ";</lolz>";
}

// Adds nothing to GlobalTest and serves as the suite name for the tests below.
class Xml : public GlobalTest
{
};

} // namespace

// Checks the four links between elements: child is the first child, next the following one of the
// same name, sibling the first one of the next name, and ordered the following one in the
// document.
TEST_F(Xml, TreeKeepsNameGroupsDocumentOrderAndOffsets)
{
    Doc doc("<r><p/><q/><p/></r>");
    ASSERT_EQ(doc.error(), "");
    ezxml_t r = doc.root;
    EXPECT_STREQ(r->name, "r");
    ezxml_t p = ezxml_child(r, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, r->child);
    ASSERT_NE(p->next, nullptr);
    // Document order is p, q, p, so two ordered steps from the first p reach the element that its
    // next link gives in one.
    EXPECT_EQ(p->next, r->child->ordered->ordered);
    EXPECT_EQ(p->next->next, nullptr);
    ASSERT_NE(p->sibling, nullptr);
    EXPECT_STREQ(p->sibling->name, "q");
    EXPECT_EQ(p->sibling->sibling, nullptr);
    EXPECT_EQ(childNames(r), (std::vector<std::string> {"p", "q", "p"}));
    EXPECT_EQ(ezxml_child(r, "z"), nullptr);
    EXPECT_EQ(ezxml_child(nullptr, "p"), nullptr);

    // Text around a child joins; the child records where it sat.
    Doc mixed("<a>x<b/>y</a>");
    ASSERT_EQ(mixed.error(), "");
    EXPECT_STREQ(mixed.root->text, "xy");
    // One byte of text, "x", comes before the child.
    EXPECT_EQ(ezxml_child(mixed.root, "b")->offset, 1u);
    EXPECT_TRUE(mixed.root->flags & EZXML_OWN_TEXT);
}

TEST_F(Xml, TranslationFileWithInlineMarkup)
{
    Doc doc(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
        " <file original=\"a.pdf\" source-language=\"en\" target-language=\"de\" datatype=\"plaintext\">\n"
        "  <body>\n"
        "   <trans-unit id=\"1\"><source>Hello <g id=\"b\">bold</g> &amp; plain</source>"
        "<target>Hallo <g id=\"b\">fett</g> &amp; schlicht</target></trans-unit>\n"
        "   <trans-unit id=\"2\"><source>Two</source></trans-unit>\n"
        "  </body>\n"
        " </file>\n"
        "</xliff>\n");
    ASSERT_EQ(doc.error(), "");
    ezxml_t body = ezxml_child(ezxml_child(doc.root, "file"), "body");
    ASSERT_NE(body, nullptr);
    ezxml_t unit = ezxml_child(body, "trans-unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(ezxml_attribute(unit, "id"), "1");
    ezxml_t source = ezxml_child(unit, "source");
    // Both spaces around the g element stay, so the joined text has two in a row. The child's
    // offset of 6 is the length of "Hello " and tells where to put it back.
    EXPECT_STREQ(source->text, "Hello  & plain");
    ezxml_t g = ezxml_child(source, "g");
    EXPECT_STREQ(g->text, "bold");
    EXPECT_EQ(g->offset, 6u);
    ASSERT_NE(unit->next, nullptr);
    EXPECT_STREQ(ezxml_attribute(unit->next, "id"), "2");
    // The second unit has no target, and the lookup gives null rather than an empty element.
    EXPECT_EQ(ezxml_child(unit->next, "target"), nullptr);
}

// The buffer has no spare byte for a terminator, so these inputs end in the closing bracket of an
// empty tag, an end tag, a comment or an instruction, and each must still parse as complete.
TEST_F(Xml, FinalByteIsOverwrittenButItsClosingBracketCounts)
{
    for (const char* text :
        {"<a/>", "<a></a>", "<a><!-- c --></a>", "<a x='1'>t</a>", "<a/><!-- end -->", "<a/><?pi end?>"}) {
        Doc doc(text);
        EXPECT_EQ(doc.error(), "") << text;
        EXPECT_STREQ(doc.root->name, "a") << text;
    }
    // Here the last byte is a newline after the root, so the closing bracket is not the one at
    // stake.
    Doc t("<a>t</a>\n");
    EXPECT_STREQ(t.root->text, "t");
}

// References that cannot be resolved stay as written: a zero or oversized code point, one without
// digits, and an undeclared name. &twice; shows nested expansion, as it goes through &co; twice.
// &amp;lt; ends as &lt; and is not decoded again, while &amp;eacute; ends as the accented letter.
TEST_F(Xml, CharacterAndEntityReferences)
{
    Doc doc("<!DOCTYPE d [<!ENTITY co \"Orlec &amp; Co\"><!ENTITY twice \"&co;/&co;\">]>"
            "<d>&#x20AC;|&#8364;|&#0;|&undeclared;|&lt;&gt;&quot;&apos;&amp;|&twice;|&amp;lt;"
            "|caf&eacute;|&amp;eacute;|&#x1F600;|&#99999999999;|&#;|&#x;</d>");
    ASSERT_EQ(doc.error(), "");
    EXPECT_STREQ(doc.root->text,
        "\xE2\x82\xAC|\xE2\x82\xAC|&#0;|&undeclared;|<>\"'&|Orlec & Co/Orlec & Co|&lt;"
        "|caf\xC3\xA9|\xC3\xA9|\xF0\x9F\x98\x80|&#99999999999;|&#;|&#x;");
}

// In text and CDATA a CR LF pair becomes one LF, but a lone CR stays. In an attribute value the
// pair, a lone CR and a tab each become one space.
TEST_F(Xml, LineEndsAreNormalised)
{
    Doc doc("<a v=\"1\r\n2\r3\tx\">a\r\nb\r\n\r\nc\rd<![CDATA[e\r\nf]]></a>");
    ASSERT_EQ(doc.error(), "");
    EXPECT_STREQ(doc.root->text, "a\nb\n\nc\rde\nf");
    EXPECT_STREQ(ezxml_attribute(doc.root, "v"), "1 2 3 x");
}

// The second section holds just "]]", because the last two of its four brackets belong to the
// terminator. Markup inside a section must not create child elements, hence the null child.
TEST_F(Xml, CdataIsTakenAsWritten)
{
    Doc doc("<a>1<![CDATA[<b>&amp;&#65;</b>]]>2<![CDATA[]]]]>3</a>");
    ASSERT_EQ(doc.error(), "");
    EXPECT_STREQ(doc.root->text, "1<b>&amp;&#65;</b>2]]3");
    EXPECT_EQ(doc.root->child, nullptr);
}

TEST_F(Xml, AttributeDefaultsAndNormalisation)
{
    Doc doc("<!DOCTYPE r [\n"
            "<!ATTLIST r\n"
            "  kind (a|b) \"a\"\n"
            "  id ID #IMPLIED\n"
            "  note CDATA #IMPLIED\n"
            "  fixed CDATA #FIXED 'F &amp; G'\n"
            "  list NMTOKENS \"  x   y  \"\n"
            "  n NOTATION (gif | png) #REQUIRED>\n"
            "<!ATTLIST r kind CDATA \"ignored\">\n"
            "]>\n"
            "<r id=\"  one   two \" free=\"  one \t two \" kind=\"b\"><s/></r>");
    ASSERT_EQ(doc.error(), "");
    ezxml_t r = doc.root;
    // Own values win; a declared non-CDATA value is trimmed and collapsed.
    EXPECT_STREQ(ezxml_attribute(r, "kind"), "b");
    // Declared as ID, so outer spaces go and inner runs shrink to one. The undeclared "free"
    // attribute keeps its spacing, with its tab turned into a space.
    EXPECT_STREQ(ezxml_attribute(r, "id"), "one two");
    EXPECT_STREQ(ezxml_attribute(r, "free"), "  one   two ");
    // Defaults of the DTD, decoded in their attribute's mode.
    EXPECT_STREQ(ezxml_attribute(r, "fixed"), "F & G");
    EXPECT_STREQ(ezxml_attribute(r, "list"), "x y");
    // #IMPLIED and #REQUIRED supply no value, so a missing attribute reads as null, and a missing
    // required one is not an error.
    EXPECT_EQ(ezxml_attribute(r, "note"), nullptr);
    EXPECT_EQ(ezxml_attribute(r, "n"), nullptr);
    // This lookup sees just what the tag itself carries, while ezxml_attribute falls back to the
    // DTD defaults.
    EXPECT_EQ(ezxml_own_attribute(r, "fixed"), nullptr);
    EXPECT_EQ(ezxml_attribute(ezxml_child(r, "s"), "fixed"), nullptr);

    // The cast relies on the element being the first part of ezxml_root, and holds for a
    // document's root element but not for its children.
    auto* root = reinterpret_cast<ezxml_root*>(r);
    ASSERT_NE(root->attributeDefaults[0], nullptr);
    char** list = root->attributeDefaults[0];
    EXPECT_STREQ(list[0], "r");
    std::vector<std::string> declared;
    // After the element name the list holds groups of three and ends at a null name. The third
    // entry is "*" for a type other than CDATA and a space for CDATA. The second ATTLIST for r
    // extends the same list, so kind appears again at its end.
    for (char** d = list + 1; *d; d += 3)
        declared.push_back(std::string(d[0]) + d[2]);
    // A CDATA attribute with a keyword default is not recorded.
    EXPECT_EQ(declared, (std::vector<std::string> {"kind*", "id*", "fixed ", "list*", "n*", "kind "}));
    EXPECT_EQ(root->attributeDefaults[1], nullptr);
}

TEST_F(Xml, AttributeLookupsAndComparison)
{
    Doc doc("<r><a X=\"1\" y='Two' z/><b x=\"1\" Y='two' z=''/><c x=\"1\"/><d x=\"1\" y=\"3\" z=\"\"/></r>");
    ASSERT_EQ(doc.error(), "");
    ezxml_t a = ezxml_child(doc.root, "a");
    EXPECT_STREQ(ezxml_attribute(a, "z"), "");
    EXPECT_EQ(ezxml_attribute(a, "x"), nullptr);
    EXPECT_STREQ(ezxml_attribute_nocase(a, "x"), "1");
    EXPECT_STREQ(ezxml_attribute_nocase(a, "Y"), "Two");
    // The comparison ignores case in both names and values: X matches x and Two matches two. An
    // attribute without a value equals an empty one. Element c fails for its missing attributes
    // and d for the differing y.
    EXPECT_EQ(ezxml_same_attributes(a, ezxml_child(doc.root, "b")), 1);
    EXPECT_EQ(ezxml_same_attributes(a, ezxml_child(doc.root, "c")), 0);
    EXPECT_EQ(ezxml_same_attributes(a, ezxml_child(doc.root, "d")), 0);
    EXPECT_EQ(ezxml_same_attributes(a, nullptr), 0);
    EXPECT_EQ(ezxml_attribute(nullptr, "x"), nullptr);
    EXPECT_STREQ(ezxml_error_text(nullptr), "");
}

TEST_F(Xml, Utf16WithByteOrderMark)
{
    std::u16string text = u"<a n=\"\u00e9\">\u20ac \U0001F600 \xD800x</a>";
    for (bool bigEndian : {true, false}) {
        Doc doc(utf16(text, bigEndian));
        ASSERT_EQ(doc.error(), "") << bigEndian;
        EXPECT_STREQ(doc.root->name, "a");
        EXPECT_STREQ(ezxml_attribute(doc.root, "n"), "\xC3\xA9");
        // A lone surrogate cannot be UTF-8: it becomes U+FFFD.
        EXPECT_STREQ(doc.root->text, "\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBDx");
    }
    // The extra byte makes half a code unit at the end, which must not cause an error.
    Doc odd(utf16(u"<a/>", true) + std::string(1, '\0'));
    EXPECT_EQ(odd.error(), "");
    Doc bomOnly("\xFF\xFE");
    EXPECT_EQ(bomOnly.error(), "[error near line 1]: root tag missing");
}

TEST_F(Xml, MalformedDocumentsGiveTheirMessage)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "[error near line 1]: root tag missing"},
        {"no markup", "[error near line 1]: root tag missing"},
        {"<!-- only -->", "[error near line 1]: root tag missing"},
        {"<a/><b/>", "[error near line 1]: markup outside of root element"},
        {"<a x=\"1/>", "[error near line 1]: missing \""},
        {"<a x='1/>", "[error near line 1]: missing '"},
        {"<a x", "[error near line 1]: missing >"},
        {"<a/ >", "[error near line 1]: missing >"},
        {"<a></a x>", "[error near line 1]: missing >"},
        {"<a>\n<b>\n</c></b></a>", "[error near line 3]: unexpected closing tag </c>"},
        {"</a>", "[error near line 1]: unexpected closing tag </a>"},
        {"<a><!-- x -- y --></a>", "[error near line 1]: unclosed <!--"},
        {"<a><!-- x </a>", "[error near line 1]: unclosed <!--"},
        {"<a><![CDATA[x</a>", "[error near line 1]: unclosed <![CDATA["},
        {"<!DOCTYPE a [<!ENTITY x 'y'>", "[error near line 1]: unclosed <!DOCTYPE"},
        {"<!DOCTYPE a", "[error near line 1]: unclosed <!DOCTYPE"},
        {"<a>< b/></a>", "[error near line 1]: unexpected <"},
        {"<a><!x></a>", "[error near line 1]: unexpected <"},
        {"<a><?pi x</a>", "[error near line 1]: unclosed <?"},
        {"<a>\n<b>\ntext", "[error near line 3]: unclosed tag <b>"},
        {"<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a/>", "[error near line 1]: circular entity declaration &a"},
        {"<!DOCTYPE a [<!ENTITY b \"&c;\"><!ENTITY c \"&d;\">\n<!ENTITY d \"&b;\">]><a/>",
            "[error near line 2]: circular entity declaration &d"},
        {"<!DOCTYPE a [<!ATTLIST>]><a/>", "[error near line 1]: unclosed <!ATTLIST"},
        {"<!DOCTYPE a [<!ATTLIST a x>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
        {"<!DOCTYPE a [<!ATTLIST a x (p|q \"p\">]><a/>", "[error near line 1]: malformed <!ATTLIST"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA \"v>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
    };
    for (const Case& c : cases) {
        Doc doc(c.text);
        EXPECT_EQ(doc.error(), c.error) << c.text;
    }
}

// The closing </a> arrives while c is open, which stops the parse. The finished b and the
// unfinished c both remain reachable from the root, so callers can use a partial tree and must
// free it.
TEST_F(Xml, ErrorsKeepTheTreeBuiltSoFar)
{
    Doc doc("<a><b>kept</b><c></a>");
    EXPECT_EQ(doc.error(), "[error near line 1]: unexpected closing tag </a>");
    ASSERT_NE(ezxml_child(doc.root, "b"), nullptr);
    EXPECT_STREQ(ezxml_child(doc.root, "b")->text, "kept");
    ASSERT_NE(ezxml_child(doc.root, "c"), nullptr);
}

TEST_F(Xml, LongNamesInMessagesAreCutOnACharacterBoundary)
{
    std::string name = "n";
    // With the leading n the name is 801 bytes long, more than the message may hold, so it has to
    // be cut.
    for (int i = 0; i < 400; ++i)
        name += "\xC3\xA9"; // two bytes each
    Doc doc("<" + name + ">");
    std::string error = doc.error();
    EXPECT_LT(error.size(), 512u);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(error.rfind("[error near line 1]: unclosed tag <n\xC3\xA9", 0), 0u);
    // The text ends with a whole character.
    EXPECT_EQ(error.substr(error.size() - 2), "\xC3\xA9");
}

// Every case is small as input, but grows too large or nests too deeply once its entities are
// expanded.
TEST_F(Xml, ExpansionBombsFail)
{
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {laughs(9), "[error near line 14]: entity expansion too large"},
        // One large entity used many times.
        {"<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a>" +
                [] {
                    // 50000 references to a 50000-byte entity would give 2.5 billion bytes from
                    // about 300 KB of input, without any nesting.
                    std::string refs;
                    for (int i = 0; i < 50000; ++i)
                        refs += "&big;";
                    return refs;
                }()
                + "</a>",
            "[error near line 1]: entity expansion too large"},
        // The same in an attribute value.
        {"<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a v=\"" +
                [] {
                    std::string refs;
                    for (int i = 0; i < 50000; ++i)
                        refs += "&big;";
                    return refs;
                }()
                + "\"/>",
            "[error near line 1]: entity expansion too large"},
        // Parameter entities growing inside the DTD.
        {"<!DOCTYPE a [<!ENTITY % p0 \"xxxxxxxxxxxxxxxxxxxx\">" +
                [] {
                    std::string dtd;
                    // The last entity would hold 20 times 10^12 characters. The content never
                    // refers to it, so the growth has to be caught while the declarations are
                    // read.
                    for (int i = 1; i <= 12; ++i) {
                        dtd += "<!ENTITY % p" + std::to_string(i) + " \"";
                        for (int k = 0; k < 10; ++k)
                            dtd += "%p" + std::to_string(i - 1) + ";";
                        dtd += "\">";
                    }
                    return dtd;
                }()
                + "]><a/>",
            "[error near line 1]: entity expansion too large"},
        // Empty entities cost something too.
        {"<!DOCTYPE a [<!ENTITY e0 \"\">" +
                [] {
                    std::string dtd;
                    // The output stays empty however often these expand, so a limit on bytes
                    // produced would not trip. e12 stands for 10^12 expansions of e0, which have
                    // to be counted themselves.
                    for (int i = 1; i <= 12; ++i) {
                        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
                        for (int k = 0; k < 10; ++k)
                            dtd += "&e" + std::to_string(i - 1) + ";";
                        dtd += "\">";
                    }
                    return dtd;
                }()
                + "]><a>&e12;</a>",
            "[error near line 1]: entity expansion too large"},
        // A chain of entities deeper than expansion may nest.
        {"<!DOCTYPE a [<!ENTITY c0 \"x\">" +
                [] {
                    std::string dtd;
                    // Each entity refers once to the one before, so the result is a single x and
                    // the size limit is never near. The depth of 40 is what fails.
                    for (int i = 1; i <= 40; ++i)
                        dtd += "<!ENTITY c" + std::to_string(i) + " \"&c" + std::to_string(i - 1) + ";\">";
                    return dtd;
                }()
                + "]><a>&c40;</a>",
            "[error near line 1]: entities nested too deeply"},
    };
    for (const Case& c : cases) {
        // Without the reset, the error code and message of one case would satisfy the checks of
        // the next.
        olkClearError();
        Doc doc(c.text);
        EXPECT_EQ(doc.error(), c.error) << c.text.substr(0, 80);
        EXPECT_EQ(olkGetError(), 45);
        EXPECT_STREQ(olkGetErrorMessage(), "Incorrect XML file");
    }
}

// Guards against limits that are too strict: 1000 copies from three levels, then 200000 predefined
// references that yield one byte each.
TEST_F(Xml, ModestEntityUseStaysWithinTheLimits)
{
    Doc doc(laughs(3));
    ASSERT_EQ(doc.error(), "");
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "lol";
    EXPECT_EQ(doc.root->text, expected);

    std::string text = "<a>";
    for (int i = 0; i < 100000; ++i)
        text += "&lt;&amp;";
    Doc escaped(text + "</a>");
    ASSERT_EQ(escaped.error(), "");
    EXPECT_EQ(std::strlen(escaped.root->text), 200000u);
}

// The root counts as a level, so EZXML_MAX_DEPTH nested elements parse and one more fails.
TEST_F(Xml, NestingIsBounded)
{
    auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i)
            text += "<e>";
        for (size_t i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    Doc deepest(nested(EZXML_MAX_DEPTH));
    EXPECT_EQ(deepest.error(), "");
    olkClearError();
    Doc tooDeep(nested(EZXML_MAX_DEPTH + 1));
    EXPECT_EQ(tooDeep.error(), "[error near line 1]: elements nested too deeply");
    EXPECT_EQ(olkGetError(), 45);
    olkClearError();
    std::string hostile;
    // The tags are never closed either, but the depth error must come first, long before the end
    // of the input.
    for (int i = 0; i < 200000; ++i)
        hostile += "<a>";
    Doc unclosed(hostile);
    EXPECT_EQ(unclosed.error(), "[error near line 1]: elements nested too deeply");
}

// A flattening parse builds the elements within the limit; deeper ones add
// only their text, to the deepest built one, and close whatever their name.
TEST_F(Xml, FlatteningParseKeepsTheTextOfDeepElements)
{
    std::string text = "<r>";
    // The root and these elements make EZXML_MAX_DEPTH + 50 levels, so the innermost 50 are beyond
    // the limit.
    for (size_t i = 1; i < EZXML_MAX_DEPTH + 50; ++i)
        text += "<e a='1'>";
    text += "deep";
    for (size_t i = 1; i < EZXML_MAX_DEPTH + 50; ++i)
        text += i <= 50 ? "</x>" : "</e>"; // the 50 unbuilt ones close by any name
    // A child after the closing tags shows that unbuilt levels were counted on the way out as
    // well; a miscount would put tail elsewhere or fail on </r>.
    text += "<tail/></r>";
    std::vector<char> bytes(text.begin(), text.end());
    // The zero lies past the size given to the parser and is not part of the document.
    bytes.push_back(0);
    ezxml_t root = ezxml_parse_str_flat(bytes.data(), text.size());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(ezxml_error_text(root), "");
    // Starts at 1 for the root, so the final count compares directly with the limit.
    size_t depth = 1;
    ezxml_t e = root;
    while (ezxml_child(e, "e")) {
        e = ezxml_child(e, "e");
        ++depth;
    }
    EXPECT_EQ(depth, EZXML_MAX_DEPTH);
    EXPECT_STREQ(e->text, "deep");
    EXPECT_NE(ezxml_child(root, "tail"), nullptr);
    ezxml_free(root);
    // Unclosed deep elements still fail.
    std::string open = "<r>";
    for (size_t i = 0; i < EZXML_MAX_DEPTH + 5; ++i)
        open += "<e>";
    std::vector<char> more(open.begin(), open.end());
    more.push_back(0);
    root = ezxml_parse_str_flat(more.data(), open.size());
    ASSERT_NE(root, nullptr);
    EXPECT_STRNE(ezxml_error_text(root), "");
    ezxml_free(root);
}

// 200000 children share 1000 names, so the ordered chain holds all of them, the sibling chain one
// for each name, and the next chain of one name 200000 / 1000 = 200.
TEST_F(Xml, ManySiblingsAreLinkedAndFreed)
{
    // Freeing walks the tree without recursion, and linking stays linear.
    std::string text = "<r>";
    for (int i = 0; i < 200000; ++i)
        text += "<c" + std::to_string(i % 1000) + "/>";
    Doc doc(text + "</r>");
    ASSERT_EQ(doc.error(), "");
    size_t count = 0, groups = 0;
    for (ezxml_t c = doc.root->child; c; c = c->ordered)
        ++count;
    for (ezxml_t g = doc.root->child; g; g = g->sibling)
        ++groups;
    EXPECT_EQ(count, 200000u);
    EXPECT_EQ(groups, 1000u);
    size_t named = 0;
    for (ezxml_t c = ezxml_child(doc.root, "c7"); c; c = c->next)
        ++named;
    EXPECT_EQ(named, 200u);
}

// Each list holds the target, its texts, a null, and then a string with one mark for each text: <
// before the root element's start tag, > after it. The four app texts give <<>>. Space before a
// text is dropped but space after it is kept, and the xml declaration sets standalone instead of
// getting a list.
TEST_F(Xml, ProcessingInstructions)
{
    Doc doc("<?xml version='1.0' standalone='yes'?><?app one?>\n"
            "<!DOCTYPE r [<?app two?>]><r><?app three ?><?other?></r><?app  four?>");
    ASSERT_EQ(doc.error(), "");
    auto* root = reinterpret_cast<ezxml_root*>(doc.root);
    EXPECT_EQ(root->standalone, 1);
    char** app = root->instructions[0];
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app[0], "app");
    std::vector<std::string> texts;
    size_t i = 1;
    for (; app[i]; ++i)
        texts.push_back(app[i]);
    EXPECT_EQ(texts, (std::vector<std::string> {"one", "two", "three ", "four"}));
    EXPECT_STREQ(app[i + 1], "<<>>");
    char** other = root->instructions[1];
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other[0], "other");
    EXPECT_STREQ(other[1], "");
    EXPECT_STREQ(other[3], ">");
    EXPECT_EQ(root->instructions[2], nullptr);
}

TEST_F(Xml, ParameterEntitiesAndStandalone)
{
    // The undefined reference stands between g and late on purpose. Without standalone="yes"
    // reading the subset stops there, so late stays unknown; with it, late is declared and gives
    // L. g expands to pre-A in both.
    const char* dtd = "<!ENTITY % p \"pre\"><!ENTITY g \"%p;-&#x41;\">%undefined;<!ENTITY late \"L\">";
    Doc notStandalone(std::string("<!DOCTYPE a [") + dtd + "]><a>&g;|&late;|&p;</a>");
    ASSERT_EQ(notStandalone.error(), "");
    // The reference outside a declaration ends the subset; parameter entities
    // are not general ones.
    EXPECT_STREQ(notStandalone.root->text, "pre-A|&late;|&p;");
    Doc standalone(
        std::string("<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a [") + dtd + "]><a>&g;|&late;</a>");
    ASSERT_EQ(standalone.error(), "");
    EXPECT_STREQ(standalone.root->text, "pre-A|L");
    // An external entity is skipped; the first declaration of a name counts.
    Doc external("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"1\"><!ENTITY y \"2\">]>"
                 "<a>&x;&y;</a>");
    ASSERT_EQ(external.error(), "");
    EXPECT_STREQ(external.root->text, "&x;1");
}

// Children are added out of order, with offsets 5, 3, 1, 5, 9. Adding b at 1 after b at 5 makes
// the new one head of its name group, so b5 leaves the sibling chain and is reached through b1's
// next link.
TEST_F(Xml, AddedChildrenAreLinkedByOffset)
{
    ezxml_t root = ezxml_new();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, nullptr);
    EXPECT_EQ(reinterpret_cast<ezxml_root*>(root)->current, root);
    root->name = const_cast<char*>("r");
    ezxml_t b5 = ezxml_add_child(root, "b", 5);
    ezxml_t a3 = ezxml_add_child(root, "a", 3);
    ezxml_t b1 = ezxml_add_child(root, "b", 1);
    ezxml_t c5 = ezxml_add_child(root, "c", 5);
    ezxml_t a9 = ezxml_add_child(root, "a", 9);
    EXPECT_EQ(ezxml_add_child(nullptr, "x", 0), nullptr);
    // Document order by offset, later additions after equal offsets.
    std::vector<ezxml_t> order;
    for (ezxml_t c = root->child; c; c = c->ordered)
        order.push_back(c);
    EXPECT_EQ(order, (std::vector<ezxml_t> {b1, a3, b5, c5, a9}));
    // First-of-name chain ordered by offset; each name chain by offset.
    std::vector<ezxml_t> groups;
    for (ezxml_t g = root->child; g; g = g->sibling)
        groups.push_back(g);
    EXPECT_EQ(groups, (std::vector<ezxml_t> {b1, a3, c5}));
    EXPECT_EQ(ezxml_child(root, "b"), b1);
    EXPECT_EQ(b1->next, b5);
    EXPECT_EQ(a3->next, a9);

    // Marking the text as owned hands the block to the tree, so it comes from malloc and the test
    // does not free it. Four bytes hold the three letters and the terminator.
    char* owned = static_cast<char*>(std::malloc(4));
    std::strcpy(owned, "own");
    a9->text = owned;
    ezxml_mark_text_owned(a9);
    ezxml_free(root); // LeakSanitizer checks that everything went
}

TEST_F(Xml, TruncatedDocumentsStayInBounds)
{
    const std::string full
        = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
          "<!DOCTYPE x [<!ENTITY e \"&#x20AC;&amp;\"><!ENTITY % p \"v\"><!ENTITY f \"%p;&e;\">"
          "<!ATTLIST x k (a|b) \" a \" n NOTATION (q) #IMPLIED c CDATA #FIXED 'z'><!-- c --><?t i?>]>\n"
          "<x k=\" b \" m='&e;'>t&e;&f;&#65;&lt;caf&eacute;<y/><![CDATA[raw]]><!-- note --><?pi data?>"
          "<z a=\"1\" b='2'>u</z></x>\n";
    {
        // The whole text must parse cleanly first; otherwise the prefixes might stop at an early
        // error and never reach the later constructs.
        Doc doc(full);
        ASSERT_EQ(doc.error(), "");
    }
    // Runs from the empty document to the full one. The outcome of a prefix does not matter, just
    // that parsing, reading the message and freeing stay within the block.
    for (size_t n = 0; n <= full.size(); ++n) {
        Doc doc(full.substr(0, n));
        (void)doc.error();
    }
    // Widening char by char is correct because the text is pure ASCII.
    std::u16string wide(full.begin(), full.end());
    std::string encoded = utf16(wide, false);
    // Steps by bytes, not code units, so odd lengths split a unit and the shortest ones cut into
    // the byte order mark.
    for (size_t n = 0; n <= encoded.size(); ++n) {
        Doc doc(encoded.substr(0, n));
        (void)doc.error();
    }
}

TEST_F(Xml, ArbitraryBytesNeverCrash)
{
    // Embedded zero bytes and stray markup characters in every position.
    const char raw[] = "<>/=!?[]-&#;%'\" \n\rax\0\xC3\xFF";
    // The length comes from sizeof because the embedded zero would end a C string early. The
    // subtraction drops just the terminator.
    const std::string alphabet(raw, sizeof raw - 1);
    // A fixed seed gives the same 3000 inputs on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds put the bytes into element content, even ones into a DTD subset that is still
        // open.
        std::string text = round % 2 ? "<a>" : "<!DOCTYPE a [<!ENTITY e 'x'><!ATTLIST a b CDATA 'c'>";
        // Gives 0 to 59 bytes; the seed 12345 makes the first round 45 long.
        size_t length = state % 60;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1103515245 + 12345;
            // Uses the upper bits, since the low bits of such a generator repeat after short
            // periods.
            text += alphabet[(state >> 16) % alphabet.size()];
        }
        // Moves the state even after a round of length zero; otherwise it would stay the same and
        // all later rounds would be empty too.
        state = state * 1103515245 + 12345;
        Doc doc(text);
        (void)doc.error();
    }
}
