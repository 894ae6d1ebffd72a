// Input maps: font map selection, flags, text runs, merging and the
// "FONT MAP:" sections.
#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "test_support.h"

#include <cstring>
#include <string>

namespace {

// Gives a test its own empty font map list and its own preferences, so a font map or section made
// in one test can't be selected in another.
class InputMapTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        map = olkInputMapCreate();
        ASSERT_NE(map, nullptr);
        prefs = olkPrefsCreate("Quarn", 1);
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, so the members start as
        // nullptr: prefs may still be unset when this line is reached.
        olkInputMapFree(map);
        olkPrefsFree(prefs);
        GlobalTest::TearDown();
    }

    InputMap* map = nullptr;
    Prefs* prefs = nullptr;
};

// "Arial Bold Italic" matches both "Arial*" and "Arial Bold*". The longer pattern wins whatever
// the order of creation, which is why the expected results are compared by pointer and not just by
// name.
TEST_F(InputMapTest, LongestMatchingPatternIsSelected)
{
    ASSERT_NE(olkInputMapSetTable(map, "Arial*"), nullptr);
    FontMap* bold = olkInputMapSetTable(map, "Arial Bold*");
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(olkInputMapSetTable(map, "Times"), nullptr);
    EXPECT_EQ(olkInputMapFind(map, "Arial Bold Italic"), bold);
    EXPECT_EQ(olkInputMapFind(map, "arial bold"), bold); // case ignored
    EXPECT_STREQ(olkInputMapFind(map, "ArialMT")->name, "Arial*");
    EXPECT_EQ(olkInputMapFind(map, "Times New Roman"), nullptr); // the whole name must match
    // Of two font maps with the same name the newest wins.
    FontMap* newer = olkInputMapSetTable(map, "Arial Bold*");
    EXPECT_EQ(olkInputMapFind(map, "Arial Bold Italic"), newer);
    // Removal takes a font name and uses the same selection as a lookup, so it takes out the
    // newest "Arial Bold*". The older map of that name is still in the list and is selected again.
    olkInputMapRemove(map, "Arial Bold Italic");
    EXPECT_EQ(olkInputMapFind(map, "Arial Bold Italic"), bold);
    EXPECT_TRUE(olkInputMapHas(map, "Times"));
    EXPECT_FALSE(olkInputMapHas(map, "Courier"));
}

TEST_F(InputMapTest, FlagsAndTheirDefaults)
{
    // No font map exists yet, so these are the built-in answers. "EditControl" is ignored by its
    // exact spelling, unlike pattern matching, which disregards case. The value -1 means
    // undecided, and 45 is the code of '-'.
    EXPECT_EQ(olkInputMapGetIgnore(map, "EditControl"), 1);
    EXPECT_EQ(olkInputMapGetIgnore(map, "editcontrol"), 0);
    EXPECT_EQ(olkInputMapGetMonospace(map, "Courier"), -1);
    EXPECT_EQ(olkInputMapGetSerif(map, "Courier"), -1);
    EXPECT_EQ(olkInputMapGetSymbol(map, "Courier"), 0);
    EXPECT_EQ(olkInputMapGetHyphen(map, "Courier"), 45);
    EXPECT_EQ(olkInputMapGetOutputMap(map, "Courier"), nullptr);

    // A setter creates the font map, which starts with every flag 0.
    ASSERT_EQ(olkInputMapSetMonospace(map, "Courier*", 1), 0);
    EXPECT_EQ(olkInputMapGetMonospace(map, "Courier New"), 1);
    // Serif was -1 before the setter ran. Creating the font map for the monospace flag turned the
    // undecided answer into a definite 0.
    EXPECT_EQ(olkInputMapGetSerif(map, "Courier New"), 0);
    ASSERT_EQ(olkInputMapSetIgnore(map, "EditControl", 0), 0);
    // The built-in rule for this name comes before the flag in its font map: the setter succeeds
    // with 0, yet the name stays ignored.
    EXPECT_EQ(olkInputMapGetIgnore(map, "EditControl"), 1);
    // "Courier New" is served by the existing "Courier*", so the flag is stored there and no
    // separate map is made. That is why plain "Courier" reports it too.
    ASSERT_EQ(olkInputMapSetSuperscript(map, "Courier New", 1), 0); // the pattern's map
    EXPECT_EQ(olkInputMapGetSuperscript(map, "Courier"), 1);
    EXPECT_EQ(olkInputMapGetSubscript(map, "Courier"), 0);

    // Unlike the flag setters, the hyphen setter doesn't create a font map. Without a match it
    // returns 3 and puts the font name in the error message.
    EXPECT_EQ(olkInputMapSetHyphen(map, "Symbol", 0x2010), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Font Map: 'Symbol'");
    ASSERT_EQ(olkInputMapSetHyphen(map, "Courier", 0x2010), 0);
    EXPECT_EQ(olkInputMapGetHyphen(map, "Courier"), 0x2010);
    // A stored hyphen of 0 stands for "not set", so the getter falls back to 45.
    ASSERT_EQ(olkInputMapSetHyphen(map, "Courier", 0), 0);
    EXPECT_EQ(olkInputMapGetHyphen(map, "Courier"), 45);
}

TEST_F(InputMapTest, GlyphDelimiters)
{
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    // Preset to a non-null value, so the nullptr expected below proves that the getter writes the
    // format even when there is none.
    const IChar* format = u"x";
    olkInputMapGetGlyphDelims(map, "Any", &start, &end, &format);
    EXPECT_EQ(istrText(start), u"[");
    EXPECT_EQ(istrText(end), u"]");
    EXPECT_EQ(format, nullptr);
    ASSERT_EQ(olkInputMapSetGlyphDelims(map, "Any", u"<", u">", nullptr), 0);
    olkInputMapGetGlyphDelims(map, "Any", &start, &end, &format);
    EXPECT_EQ(istrText(start), u"<");
    EXPECT_EQ(istrText(end), u">");
    // A format replaces the pair of delimiters: "<" and ">" are passed along with it, but the
    // getter then reports both as nullptr.
    ASSERT_EQ(olkInputMapSetGlyphDelims(map, "Any", u"<", u">", u"{%s}"), 0);
    olkInputMapGetGlyphDelims(map, "Any", &start, &end, &format);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(istrText(format), u"{%s}");
}

TEST_F(InputMapTest, RunningText)
{
    IChar out[16];
    // Without a font map the text is copied when it fits with room to spare.
    EXPECT_EQ(olkInputMapRun(map, "Plain", out, out + 6, u"hello"), -1);
    // The third argument is the end of the output. "hello" and its terminator take 6 units, and a
    // room of exactly 6 is refused; 7 is the smallest that works.
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "olkInputMapRun");
    EXPECT_EQ(olkInputMapRun(map, "Plain", out, out + 7, u"hello"), 5);
    EXPECT_EQ(istrText(out), u"hello");

    // Creates the font map "Sym*" together with its output map, which the case setting below
    // relies on. 'a' gets a replacement, while 'b' has none and is copied unchanged.
    ASSERT_EQ(olkInputMapSetChar(map, "Sym*", 'a', u"\u03b1", nullptr), 0);
    EXPECT_EQ(olkInputMapRun(map, "Symbol", out, out + 16, u"ab"), 2);
    EXPECT_EQ(istrText(out), u"\u03b1b");
    ASSERT_EQ(olkOutputMapSetCase(olkInputMapGetOutputMap(map, "Symbol"), 1), 0);
    EXPECT_EQ(olkInputMapRun(map, "Symbol", out, out + 16, u"ab"), 2);
    EXPECT_EQ(istrText(out), u"AB"); // upper case first, then the map: 'A' has no replacement

    ASSERT_EQ(olkInputMapSetIgnore(map, "Symbol", 1), 0);
    // Leaves a visible old value in the buffer, so the empty result shows that an ignored font
    // still gets its terminator written.
    out[0] = 'z';
    EXPECT_EQ(olkInputMapRun(map, "Symbol", out, out + 16, u"ab"), 0);
    EXPECT_EQ(istrText(out), u"");

    IChar buffer[30];
    ASSERT_EQ(olkInputMapSetChar(map, "Long", 0x100, std::u16string(40, u'w').c_str(), nullptr), 0);
    // The return value is the full length of the replacement, 40, although the 30-unit buffer
    // takes 29 units and the terminator. A caller can tell from this that the text was cut.
    EXPECT_EQ(olkInputMapGetString(map, "Long", 0x100, buffer), 40);
    EXPECT_EQ(istrText(buffer), std::u16string(29, u'w'));
    EXPECT_EQ(olkInputMapGetString(map, "Long", 0x101, buffer), -1);
    EXPECT_EQ(olkInputMapGetString(map, "None", 0x100, buffer), -1);
}

TEST_F(InputMapTest, SectionsAreReadWithTheirDefaults)
{
    // The blank after the colon is not part of the pattern: the section is written back further
    // down as "FONT MAP:Dingbats*".
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "Symbol", "true"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "Monospace", "2"), 0);
    // Codes can be given in several notations. The leading 0 makes this octal, 5*8+5 = 45. 'a' and
    // d97 below are the same code 97, so the later entry, "second", replaces "first".
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "055", "-"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "'a'", "first"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "d97", "second"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP: \tDingbats*", "d000", "lost"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP:Hyphens", "x2010", "-"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "FONT MAP:Hyphens", "Glyph Start", "<<"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "OTHER", "Symbol", "true"), 0);
    ASSERT_EQ(olkInputMapRead(map, prefs), 0);

    EXPECT_EQ(olkInputMapGetSymbol(map, "Dingbats Two"), 1);
    EXPECT_EQ(olkInputMapGetMonospace(map, "Dingbats Two"), 2);
    EXPECT_EQ(olkInputMapGetSerif(map, "Dingbats Two"), -1); // no key: undecided
    EXPECT_EQ(olkInputMapGetIgnore(map, "Dingbats Two"), 0);
    EXPECT_EQ(olkInputMapGetHyphen(map, "Dingbats Two"), 45);
    IChar buffer[30];
    EXPECT_EQ(olkInputMapGetString(map, "Dingbats Two", 'a', buffer), 6);
    EXPECT_EQ(istrText(buffer), u"second");
    // No key names the hyphen directly. It comes from the entry x2010, the code whose text is "-".
    EXPECT_EQ(olkInputMapGetHyphen(map, "Hyphens"), 0x2010);
    EXPECT_EQ(olkInputMapGetSerif(map, "Hyphens"), -1);
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    olkInputMapGetGlyphDelims(map, "Hyphens", &start, &end, nullptr);
    EXPECT_EQ(istrText(start), u"<<");
    // The section has a key for the start delimiter alone, so the end keeps its default.
    EXPECT_EQ(istrText(end), u"]");

    // Written back: flags as true/false, undecided ones left out, codes by
    // number; code 0 is not written.
    Prefs* out = olkPrefsCreate("Quarn", 1);
    ASSERT_EQ(olkInputMapWrite(map, out), 0);
    // The octal key 055 comes back as d045: small codes are written in decimal with three digits,
    // while 0x2010 below keeps a hexadecimal key.
    EXPECT_EQ(istrText(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "d045")), u"-");
    EXPECT_EQ(istrText(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "d097")), u"second");
    EXPECT_EQ(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "d000"), nullptr);
    EXPECT_EQ(istrText(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "Symbol")), u"true");
    EXPECT_EQ(istrText(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "Ignore")), u"false");
    EXPECT_EQ(olkPrefsGetValue(out, "FONT MAP:Dingbats*", "Serif"), nullptr);
    EXPECT_EQ(istrText(olkPrefsGetValue(out, "FONT MAP:Hyphens", "x2010")), u"-");

    // And read again into a new map, the same as before.
    InputMap* again = olkInputMapCreate();
    ASSERT_EQ(olkInputMapRead(again, out), 0);
    EXPECT_EQ(olkInputMapGetSymbol(again, "Dingbats Two"), 1);
    // The round trip loses the difference between 1 and 2, because a flag is written as plain true
    // or false.
    EXPECT_EQ(olkInputMapGetMonospace(again, "Dingbats Two"), 1); // written as "true"
    EXPECT_EQ(olkInputMapGetSerif(again, "Dingbats Two"), -1);
    EXPECT_EQ(olkInputMapGetHyphen(again, "Dingbats Two"), 45);
    EXPECT_EQ(olkInputMapGetHyphen(again, "Hyphens"), 0x2010);
    EXPECT_EQ(olkInputMapGetString(again, "Dingbats Two", 0, buffer), -1);
    EXPECT_EQ(olkInputMapGetString(again, "Dingbats Two", 'a', buffer), 6);
    EXPECT_STREQ(again->fontMaps->name, map->fontMaps->name); // the list order is kept
    olkInputMapFree(again);
    olkPrefsFree(out);
}

TEST_F(InputMapTest, MergeCopiesIntoTheSelectedFontMap)
{
    InputMap* source = olkInputMapCreate();
    ASSERT_EQ(olkInputMapSetSerif(source, "Times*", 1), 0);
    ASSERT_EQ(olkInputMapSetChar(source, "Times*", 0xB7, u"*", nullptr), 0);
    ASSERT_EQ(olkInputMapSetGlyphDelims(source, "Times*", u"(", u")", nullptr), 0);
    ASSERT_EQ(olkInputMapSetHyphen(source, "Times*", 0xAD), 0);
    ASSERT_EQ(olkInputMapSetSymbol(source, "Wingdings", 1), 0);

    // The target already has a "Times*" with an entry of its own. The merge must add the source's
    // entries to that map and leave 'x' in place.
    ASSERT_EQ(olkInputMapSetChar(map, "Times*", 'x', u"kept", nullptr), 0);
    ASSERT_EQ(olkInputMapMerge(map, source), 0);
    EXPECT_EQ(olkInputMapGetSerif(map, "Times Roman"), 1);
    EXPECT_EQ(olkInputMapGetHyphen(map, "Times Roman"), 0xAD);
    IChar buffer[30];
    EXPECT_EQ(olkInputMapGetString(map, "Times Roman", 0xB7, buffer), 1);
    EXPECT_EQ(olkInputMapGetString(map, "Times Roman", 'x', buffer), 4);
    const IChar* start = nullptr;
    olkInputMapGetGlyphDelims(map, "Times Roman", &start, nullptr, nullptr);
    EXPECT_EQ(istrText(start), u"(");
    // The target had no font map for this name, so the merge had to create one.
    EXPECT_EQ(olkInputMapGetSymbol(map, "Wingdings"), 1);
    olkInputMapFree(source);
}

} // namespace
