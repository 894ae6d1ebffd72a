// A user's correction of how a font's codes read, written into the document:
// the exact ToUnicode CMap (its name, groups and the space line) for simple
// TrueType and CID fonts, the new Encoding with Differences for Type 1 fonts,
// the refusals, and a user map set after a font was read changing its text.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/maps/olkinputmap.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipfontunicode.h"
#include "ipcmap.h"
#include "ipfontembed.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "tests/common/files.h"

#include <string>
#include <vector>

namespace {

// The expected one-byte CMap is checked as exact text, glued from these pieces: this head ending
// in "/CMapName /", then the name, kOneByteSpace, the bfchar groups and kTrailer. For Arial the
// join reads "/CMapName /RArial def". Any change in whitespace here changes what the tests accept.
const char* const kOneByteHead = "/CIDInit /ProcSet findresource\nbegin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
                                 "/CMapName /";
// Opens with a space because it follows the CMap name on the same line. The range covers all
// one-byte codes.
const char* const kOneByteSpace = " def\n1 begincodespacerange\n<00> <ff> endcodespacerange\n";
// Follows a group's "endbfchar" and its blank line directly, so a test that adds groups must end
// them with "\n\n".
const char* const kTrailer = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";

// Holds the user map that the tests install with ipSetFontEncodingMap. That setting is made
// without naming a document, so it has to be taken back after each test.
class FontEncodingUpdateTest : public IpdTest
{
protected:
    void TearDown() override
    {
        // The map is taken out of use before it is freed, so no font lookup can meet a freed map
        // between the two calls.
        ipSetFontEncodingMap(nullptr);
        olkInputMapFree(map);
        IpdTest::TearDown();
    }

    // A simple font dictionary: Subtype, BaseFont, FirstChar 32, LastChar
    // 255 and an Encoding {BaseEncoding WinAnsiEncoding, Differences}.
    IPDict* simpleFont(const char* subtype, const char* name, std::initializer_list<const char*> differences)
    {
        // The differences start at code 97 and run upwards: {"x", "b"} gives [97 /x /b], so 97 is
        // x and 98 is b.
        IPDict* font = ipDictCreateIndirect(doc);
        put(font, "Type", nameObj("Font"));
        put(font, "Subtype", nameObj(subtype));
        put(font, "BaseFont", nameObj(name));
        put(font, "FirstChar", intObj(32));
        put(font, "LastChar", intObj(255));
        IPDict* encoding = ipDictCreate(doc);
        put(encoding, "BaseEncoding", nameObj("WinAnsiEncoding"));
        // An empty list writes no Differences key at all, not an empty array.
        if (differences.size()) {
            IPArray* array = ipArrayCreate(doc, 0);
            // One number is enough, since in a Differences array each name after it takes the next
            // code.
            IPObj first = intObj(97);
            ipArrayAppend(array, &first);
            for (const char* glyph : differences) {
                IPObj n = nameObj(glyph);
                ipArrayAppend(array, &n);
            }
            put(encoding, "Differences", arrayObj(array));
        }
        put(font, "Encoding", dictObj(encoding));
        return font;
    }

    IPFont* load(IPDict* dict, int programKind)
    {
        // A programKind of 0 leaves font->program as the loader set it, which lets a test try a
        // font without a program. A failed load is reported here with EXPECT, as ASSERT cannot be
        // used in a function that returns a value; callers assert the pointer themselves.
        IPFont* font = ipDocGetFont(doc, dict, nullptr);
        EXPECT_NE(font, nullptr);
        if (font && programKind)
            font->program = ipRawFontCreate(doc, programKind);
        // Anything the load reported is dropped, so a message seen later belongs to the call under
        // test.
        olkClearError();
        return font;
    }

    // Sets the user map for the font name: code -> one Unicode value.
    void setMap(const char* name, const std::vector<std::pair<int, int>>& codes)
    {
        // The map is made on first use and then kept, so later calls add to it. A test that wants
        // only its new codes has to free the map and set it to null first.
        if (!map)
            map = olkInputMapCreate();
        for (auto [code, unicode] : codes) {
            // The text is zero-terminated: one unit and the end mark.
            IChar text[2] = {static_cast<IChar>(unicode), 0};
            // A failed ASSERT leaves only setMap, before the map is installed; the calling test
            // goes on.
            ASSERT_EQ(olkInputMapSetChar(map, name, static_cast<IChar>(code), text, nullptr), 0);
        }
        ipSetFontEncodingMap(map);
    }

    std::string toUnicodeText(IPDict* dict)
    {
        // A missing or unreadable stream comes back as a word in brackets, so that the caller's
        // comparison fails and shows which of the two it was.
        IPObj* stream = ipDictGetQuietStr(dict, "ToUnicode", IPOBJ_STREAM);
        if (!stream)
            return "(none)";
        int64_t n = 0;
        uint8_t* bytes = ipStreamReadAll(stream->v.stream, doc->arena, 1 << 20, &n);
        return bytes ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n)) : "(unreadable)";
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search moves on by one character, not by the length of the match, so overlapping
        // matches would count too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    // Owned by the fixture and freed in TearDown. A test that frees it earlier must set it to
    // null, or it would be freed twice.
    InputMap* map = nullptr;
};

TEST_F(FontEncodingUpdateTest, TrueTypeFontGainsToUnicodeWithSpaceLineAndLosesDifferences)
{
    // Code 97 starts out named x in the Differences, so reading it as "a" afterwards shows that
    // the correction won over the old name.
    IPDict* dict = simpleFont("TrueType", "Arial", {"x"});
    IPFont* font = load(dict, IP_PROGRAM_TRUETYPE);
    ASSERT_NE(font, nullptr);
    // Two codes are mapped, yet three lines are expected below: <20> is added, and the lines stand
    // in code order.
    setMap("Arial", {{97, 'a'}, {0xE9, 0xE9}});
    ASSERT_EQ(ipFontUpdateEncoding(doc, font), 0) << olkGetErrorMessage();
    // No code read as a space, so the font's own space code is added.
    EXPECT_EQ(toUnicodeText(dict),
        std::string(kOneByteHead) + "RArial" + kOneByteSpace
            + "3 beginbfchar\n<20> <0020>\n<61> <0061>\n<E9> <00E9>\nendbfchar\n\n" + kTrailer);
    IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", IPOBJ_DICT);
    ASSERT_NE(encoding, nullptr);
    // Only the Differences go; the Encoding dictionary and its BaseEncoding stay.
    EXPECT_EQ(ipDictGetQuietStr(encoding->v.dict, "Differences", -1), nullptr);
    EXPECT_NE(ipDictGetQuietStr(encoding->v.dict, "BaseEncoding", -1), nullptr);
    // The loaded font must hold the new CMap as well as the dictionary, since later reads in this
    // session go through the font.
    ASSERT_NE(font->toUnicode, nullptr);
    EXPECT_NE(doc->modified, 0);
    ipSetFontEncodingMap(nullptr);
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'a') << "the CMap, not the map, now reads the code";
}

TEST_F(FontEncodingUpdateTest, MappingsAreGroupedByHundredsAndCMapNamesKeepOnlyRegularCharacters)
{
    // Each case expects one CMap name and the sizes of its groups. In the third name each of ( ) /
    // < > # becomes a hyphen, so ")/" gives two in a row. The 101 codes of that case include 32,
    // so no space line is added and they split into 100 and 1.
    struct Case {
        const char* name;
        const char* cmapName;
        int codes; // codes 0 to codes - 1, code 32 reading as a space
        // The number in front of each "beginbfchar", in file order: 250 codes make 100, 100 and
        // 50.
        std::vector<int> groups;
    } cases[] = {
        {"Plain", "RPlain", 250, {100, 100, 50}},
        {"My Font", "RMy-Font", 3, {4}}, // the font's space code joins
        {"A(b)/c<d>#e", "RA-b--c-d--e", 101, {100, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDict* dict = simpleFont("TrueType", c.name, {});
        IPFont* font = load(dict, IP_PROGRAM_TRUETYPE);
        ASSERT_NE(font, nullptr);
        std::vector<std::pair<int, int>> codes;
        // Codes other than 32 read as 0x100 and up, so none of them can pass for a space and the
        // single space line checked below has one possible source.
        for (int code = 0; code < c.codes; code++)
            codes.push_back({code, code == 32 ? 32 : 0x100 + code});
        // The map is shared by all the cases, but its entries are filed under the font name, so
        // codes of an earlier case do not reach this font.
        setMap(c.name, codes);
        ASSERT_EQ(ipFontUpdateEncoding(doc, font), 0) << olkGetErrorMessage();
        std::string text = toUnicodeText(dict);
        EXPECT_NE(text.find(std::string("/CMapName /") + c.cmapName + " def\n"), std::string::npos) << text;
        std::vector<int> groups;
        // From each match the search goes back to the line break before it; the number starts
        // right after that and atoi stops at the space.
        for (size_t at = text.find(" beginbfchar\n"); at != std::string::npos; at = text.find(" beginbfchar\n", at + 1))
            groups.push_back(std::atoi(text.c_str() + text.rfind('\n', at) + 1));
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(count(text, "<20> <0020>\n"), 1) << "one space line, from the map or the font";
        EXPECT_EQ(count(text, "endbfchar\n\n"), static_cast<int>(c.groups.size()));
    }
}

TEST_F(FontEncodingUpdateTest, CIDFontGetsTwoByteCMap)
{
    // The program belongs to a Type0 font with one descendant; both carry the same BaseFont, which
    // is also the name the map is set under.
    IPDict* descendant = ipDictCreate(doc);
    put(descendant, "Type", nameObj("Font"));
    put(descendant, "Subtype", nameObj("CIDFontType2"));
    put(descendant, "BaseFont", nameObj("Noto Sans"));
    IPDict* info = ipDictCreate(doc);
    put(info, "Registry", stringObj("Adobe"));
    put(info, "Ordering", stringObj("Identity"));
    put(info, "Supplement", intObj(0));
    put(descendant, "CIDSystemInfo", dictObj(info));
    IPArray* kids = ipArrayCreate(doc, 0);
    IPObj kid = dictObj(descendant);
    ipArrayAppend(kids, &kid);
    IPDict* dict = ipDictCreateIndirect(doc);
    put(dict, "Type", nameObj("Font"));
    put(dict, "Subtype", nameObj("Type0"));
    put(dict, "BaseFont", nameObj("Noto Sans"));
    put(dict, "Encoding", nameObj("Identity-H"));
    put(dict, "DescendantFonts", arrayObj(kids));
    IPFont* font = load(dict, IP_PROGRAM_CIDTRUETYPE);
    ASSERT_NE(font, nullptr);
    // The codes are given out of order on purpose: the CMap must list 0003, 0044, 0102. Code 0003
    // already reads as a space.
    setMap("Noto Sans", {{0x0003, 32}, {0x0102, 0x4E2D}, {0x0044, 'a'}});
    ASSERT_EQ(ipFontUpdateEncoding(doc, font), 0) << olkGetErrorMessage();
    std::string text = toUnicodeText(dict);
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the head.
    EXPECT_EQ(text.rfind("/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("/CMapName /Noto-Sans-UCS def\n/CMapVersion 10.001 def\n"), std::string::npos) << text;
    // Three mappings make two groups here, far below a hundred: 0003 and 0044 share the high byte
    // 00, while 0102 has 01 and stands alone.
    EXPECT_NE(text.find("1 begincodespacerange\n  <0000> <FFFF>\nendcodespacerange\n\n"
                        "2 beginbfchar\n<0003> <0020>\n<0044> <0061>\nendbfchar\n\n"
                        "1 beginbfchar\n<0102> <4E2D>\nendbfchar\n\nendcmap\n"),
        std::string::npos)
        << text;
}

// A correction of a font that has a ToUnicode already changes the codes it
// names and keeps every other code's text, multi-unit texts included.
TEST_F(FontEncodingUpdateTest, ASecondCorrectionChangesOnlyTheCodesItNames)
{
    // Code 0x61 is first corrected to "x" and later to "a"; codes 0x20, 0x62 and 0xE9 are never
    // named again and must survive.
    IPDict* simple = simpleFont("TrueType", "Kept", {});
    IPFont* oneByte = load(simple, IP_PROGRAM_TRUETYPE);
    ASSERT_NE(oneByte, nullptr);
    setMap("Kept", {{0x20, 32}, {0x61, 'x'}, {0x62, 'B'}, {0xE9, 0xE9}});
    ASSERT_EQ(ipFontUpdateEncoding(doc, oneByte), 0) << olkGetErrorMessage();
    // The first correction's CMap gains a two-unit text by hand ("ffi" as
    // code 0x63 in a second group), as a file may hold one.
    std::string first = toUnicodeText(simple);
    ASSERT_NE(first.find("endbfchar\n\nendcmap"), std::string::npos) << first;
    // Replacing zero characters inserts the group in front of "endcmap". Its text is two units,
    // U+0066 twice, which setMap could not make because it sets a single unit.
    first.replace(first.find("endcmap"), 0, "1 beginbfchar\n<63> <00660066>\nendbfchar\n\n");
    quarntest::TempDir dir;
    std::string path = dir.file("tounicode.txt");
    ASSERT_TRUE(quarntest::writeFile(path, first));
    IPStream* stream = ipDocCreateFileStream(doc, path.c_str(), 1);
    ASSERT_NE(stream, nullptr);
    IPObj ref;
    // The dictionary now points to the edited stream in place of the one the first correction
    // wrote.
    ASSERT_EQ(ipDictPut(simple, ipNameIntern("ToUnicode"), ipObjSetRef(ipStreamGetObjRef(stream), &ref)), 0);
    // The font keeps its own parsed CMap, which the new dictionary entry does not touch. It is
    // freed and loaded again, or code 0x63 would be unknown to the font.
    ipCMapFree(oneByte->toUnicode);
    oneByte->toUnicode = ipFontLoadToUnicode(doc, simple);
    ASSERT_NE(oneByte->toUnicode, nullptr);

    // Starting from an empty map matters: with the first map's entries still in it, codes 0x20,
    // 0x62 and 0xE9 would be named again and the test could not show that they are kept.
    olkInputMapFree(map);
    map = nullptr;
    setMap("Kept", {{0x61, 'a'}});
    ASSERT_EQ(ipFontUpdateEncoding(doc, oneByte), 0) << olkGetErrorMessage();
    // The two groups come back as one of five lines in code order, with 0x63 between 0x62 and 0xE9
    // and its two units whole.
    EXPECT_EQ(toUnicodeText(simple),
        std::string(kOneByteHead) + "RKept" + kOneByteSpace
            + "5 beginbfchar\n<20> <0020>\n<61> <0061>\n<62> <0042>\n<63> <00660066>\n<E9> <00E9>\nendbfchar\n\n"
            + kTrailer);
}

TEST_F(FontEncodingUpdateTest, Type1FontGetsDifferencesInPDFDocGlyphNames)
{
    // The old Differences are [97 /x /b]. The map then replaces 97, leaves 98 alone, and adds 99
    // and 100.
    IPDict* dict = simpleFont("Type1", "Helvetica", {"x", "b"});
    IPFont* font = load(dict, IP_PROGRAM_TYPE1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'x');
    setMap("Helvetica", {{97, 'a'}, {99, 0xE9}, {100, 0x4E2D}});
    ASSERT_EQ(ipFontUpdateEncoding(doc, font), 0) << olkGetErrorMessage();
    // The raw entry shows the reference itself, while the typed lookup below follows it to the
    // dictionary.
    IPDictEntry* entry = ipDictFindEntry(dict, ipNameLookup("Encoding"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value.type, IPOBJ_REF) << "the new Encoding is an indirect object";
    IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", IPOBJ_DICT);
    ASSERT_NE(encoding, nullptr);
    // 97 and 98 from the map and the old Differences, 99 from the map; a
    // character outside PDFDocEncoding (100) is left out.
    EXPECT_EQ(text(*ipDictGetQuietStr(encoding->v.dict, "Differences", -1)), "[ 97 /a /b /eacute]");
    EXPECT_EQ(text(*ipDictGetQuietStr(encoding->v.dict, "Type", -1)), "/Encoding");
    // A Type 1 font is corrected through its Encoding alone.
    EXPECT_EQ(ipDictGetQuietStr(dict, "ToUnicode", -1), nullptr);
    // With the map gone, 97 and 99 can only be read from the new Encoding, so the loaded font must
    // have taken it up too.
    ipSetFontEncodingMap(nullptr);
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'a');
    EXPECT_EQ(ipFontGetUnicode(font, 99), 0xE9);
}

TEST_F(FontEncodingUpdateTest, RefusalsLeaveTheFontAsItWas)
{
    // Each case is refused for its own reason. "Alpha" sits at code 97, which the map does not
    // name, so the old name would have to be carried over and cannot be; a map character outside
    // the encoding is merely left out, as the Type 1 test shows. Code 20 lies below FirstChar 32,
    // so nothing is left to correct.
    struct Case {
        const char* what;
        const char* subtype;
        // The list does not own its names; their array lives as long as cases because each entry
        // is brace-initialized in place.
        std::initializer_list<const char*> differences;
        // 0 loads the font without a program.
        int program;
        bool withMap;
        std::vector<std::pair<int, int>> codes;
        int error;
        // An empty message means the refusal is told by the return value alone and the stored
        // error stays 0.
        const char* message;
    } cases[] = {
        {"no user map", "TrueType", {}, IP_PROGRAM_TRUETYPE, false, {}, OLK_E_CANCEL, ""},
        {"no program", "TrueType", {}, 0, true, {{97, 'a'}}, OLK_E_DOES_NOT_EXIST, "RawFont not loaded for font"},
        {"Type 3 program", "Type3", {}, IP_PROGRAM_TYPE3, true, {{97, 'a'}}, OLK_E_CANCEL, ""},
        {"name outside PDFDocEncoding", "Type1", {"Alpha"}, IP_PROGRAM_TYPE1, true, {{98, 'b'}}, OLK_E_CANCEL,
            "unable to map char to pdfDocEncoding"},
        {"nothing in the font's range", "Type1", {}, IP_PROGRAM_TYPE1, true, {{20, 'a'}}, OLK_E_CANCEL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPDict* dict = simpleFont(c.subtype, "Sample", c.differences);
        IPFont* font = load(dict, c.program);
        ASSERT_NE(font, nullptr);
        ipSetFontEncodingMap(nullptr);
        if (c.withMap)
            setMap("Sample", c.codes);
        // Taken after the load and the map, so a difference below can come only from the refused
        // update.
        std::string before = text(dictObj(dict));
        olkClearError();
        EXPECT_EQ(ipFontUpdateEncoding(doc, font), c.error);
        if (*c.message)
            EXPECT_STREQ(olkGetErrorMessage(), c.message);
        else
            EXPECT_EQ(olkGetError(), 0) << "refused without a message";
        EXPECT_EQ(text(dictObj(dict)), before);
        olkInputMapFree(map);
        map = nullptr;
    }
    EXPECT_EQ(ipFontUpdateEncoding(nullptr, nullptr), OLK_E_INVALID_DATA);
    EXPECT_STREQ(olkGetErrorMessage(), "Bad Arguments to ipFontUpdateEncoding");
}

TEST_F(FontEncodingUpdateTest, UserMapSetAfterTheFontWasReadChangesItsText)
{
    IPDict* dict = simpleFont("Type1", "Helvetica", {"x"});
    // No program is given: reading and mapping characters works from the dictionary's names.
    IPFont* font = load(dict, 0);
    ASSERT_NE(font, nullptr);
    // Both directions are read before the map is set, so a result kept from this first reading
    // would show up as a stale "x" below.
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'x');
    EXPECT_EQ(ipFontMapUnicode(font, 'x', 0), 97);
    setMap("Helvetica", {{97, 'q'}});
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'q');
    ipSetFontEncodingMap(nullptr);
    EXPECT_EQ(ipFontGetUnicode(font, 97), 'x') << "taking the map away reads the font's own names again";
}

} // namespace
