// CMaps: code lengths from code-space ranges, code to text, the errors and
// limits of the CMap keywords, names that reach files only through the index,
// usecmap parents, reverse lookups, case duplicates, ToUnicode streams ending
// at their base dictionary, and every predefined CMap of poppler-data read
// and checked against a small reader of its sections.
#include "ipcmap.h"
#include "ipd_support.h"
#include "ipfont.h"
#include "ipmemfeed.h"
#include "ipsettings.h"
#include "test_filter_support.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

// A CMap file text around sections.
std::string cmapText(const std::string& sections, const std::string& ordering = "UCS")
{
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering ("
        + ordering + ") /Supplement 0 >> def\n/CMapName /Test def\n" + sections
        + "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

class CMapTest : public IpdTest
{
protected:
    void TearDown() override
    {
        for (IPCMap* c : made)
            ipCMapFree(c);
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        IpdTest::TearDown();
    }

    // Runs the text on the document's CMap context; the CMap it closed (freed
    // with the test) and the error the run left in *error.
    IPCMap* parse(const std::string& text, int* error = nullptr, int toUnicode = 0)
    {
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        ipStreamSetFeed(stream, feed);
        IPParseContext* c = ipDocGetCMapContext(doc);
        ipParseContextReset(c);
        c->currentArena = doc->arena;
        ipParseContextDictPush(c, ipDictCreate(doc));
        c->stopAtBase = static_cast<uint8_t>(toUnicode);
        olkClearError();
        IPCMap* cmap = ipDocParseCMapStream(c, stream);
        c->stopAtBase = 0;
        if (error)
            *error = olkGetError();
        if (cmap)
            made.push_back(cmap);
        return cmap;
    }

    std::u16string lookup(IPCMap* cmap, uint32_t code, int capacity = 99, const IPFont* font = nullptr)
    {
        IChar out[100];
        int n = ipCMapLookup(cmap, font, out, capacity, code);
        return std::u16string(out, out + n);
    }

    std::vector<IPCMap*> made;
    std::vector<IPFeed*> feeds;
};

TEST_F(CMapTest, CodeLengthFromCodeSpaceRanges)
{
    struct Case {
        std::string ranges;
        int firstByte;
        int length;
    } cases[] = {
        {"", 0x20, 2}, // no ranges: every code two bytes
        {"2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", 0x20, 1},
        {"2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", 0x81, 2}, // the range's numbers start at 0x8140
        {"1 begincodespacerange <0000> <00FF> endcodespacerange", 0xC8, 1},
        {"1 begincodespacerange <0000> <FFFF> endcodespacerange", 0x01, 2},
        // One- and two-byte ranges side by side: a two-byte range holds only
        // its ends' first bytes, whichever order the ranges come in.
        {"2 begincodespacerange <20> <20> <0000> <19FF> endcodespacerange", 0x20, 1},
        {"2 begincodespacerange <20> <20> <0000> <19FF> endcodespacerange", 0x05, 2},
        {"2 begincodespacerange <0000> <19FF> <20> <20> endcodespacerange", 0x20, 1},
        {"2 begincodespacerange <0000> <19FF> <20> <20> endcodespacerange", 0x00, 2},
        {"2 begincodespacerange <0000> <19FF> <20> <20> endcodespacerange", 0x19, 2},
    };
    for (const Case& c : cases) {
        IPCMap* cmap = parse(cmapText(c.ranges));
        ASSERT_NE(cmap, nullptr) << c.ranges;
        EXPECT_EQ(ipCMapCodeLength(cmap, c.firstByte), c.length) << c.ranges << " byte " << c.firstByte;
    }
    // Through a parent: the child's ranges first, then the parent's.
    IPCMap* parent = parse(cmapText("1 begincodespacerange <00> <7F> endcodespacerange"));
    IPCMap* child = parse(cmapText("1 begincodespacerange <8000> <FFFF> endcodespacerange"));
    ASSERT_EQ(ipCMapSetParent(child, parent), 0);
    EXPECT_EQ(ipCMapCodeLength(child, 0x41), 1);
}

TEST_F(CMapTest, CodesReadAsTheirText)
{
    IPCMap* cmap = parse(cmapText("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                  "4 beginbfchar <0001> <0041> <0002> <FFFD> <0003> /space\n"
                                  "<0004> <0048 0065 006C 006C 0001 006F 0020 0057 0057 0057 0057 0057 0057 0057 0057 0057>\n"
                                  "endbfchar\n"
                                  "3 beginbfrange <0041> <0043> <00660066> <0100> <0102> <4E00> <0200> <0205> [<0061> <00620063>]\n"
                                  "endbfrange\n"
                                  "1 beginbfchar <0005> <0048 0001 0065> endbfchar\n"
                                  "1 begincidrange <1000> <10FF> 500 endcidrange\n"
                                  "1 begincidchar <2000> 7 endcidchar\n"));
    ASSERT_NE(cmap, nullptr);
    struct Case {
        uint32_t code;
        std::u16string text;
    } cases[] = {
        {0x0001, u"A"}, {0x0002, std::u16string(1, u'\x0002')}, // FFFD reads as the code itself
        {0x0003, u" "}, {0x0004, u"Hell"}, // a unit below 0x20 ends a text of more than three units
        {0x0005, std::u16string(u"H\x0001" "e", 3)}, // three units are kept whole
        {0x0041, u"ff"}, {0x0042, u"fg"}, {0x0043, u"fh"}, // the last byte rises per code
        {0x0101, u"\x4E01"}, {0x0200, u"a"}, {0x0201, u"bc"},
        {0x0202, std::u16string(1, u'\x0202')}, // beyond the array: unmapped
        {0x10FF, std::u16string(1, static_cast<char16_t>(755))}, {0x2000, std::u16string(1, u'\x0007')},
        {0x9999, std::u16string(1, u'\x9999')}, // no entry of the chain: the code itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup(cmap, c.code), c.text) << std::hex << c.code;
    EXPECT_TRUE(ipCMapIsMapped(cmap, 0x0041));
    EXPECT_FALSE(ipCMapIsMapped(cmap, 0x0202));
    EXPECT_TRUE(ipCMapIsUCS(cmap));
    EXPECT_EQ(lookup(cmap, 0x0004, 2), u"He"); // at most the capacity
    // The first single-unit entry holding the code takes a new value.
    ipCMapSetCodeValue(cmap, 0x0001, 0x42);
    EXPECT_EQ(lookup(cmap, 0x0001), u"B");
}

// A code mapped again answers with the later mapping, in one section or across
// bfchar and bfrange sections, by search and through the code index alike, in
// a ToUnicode map and in an encoding CMap.
TEST_F(CMapTest, ACodeMappedAgainTakesTheLaterMapping)
{
    std::string filler = "70 beginbfchar";
    for (int i = 0; i < 70; i++) {
        char pair[20];
        std::snprintf(pair, sizeof pair, " <%04X> <0030>", 0x1000 + i);
        filler += pair;
    }
    std::string text = cmapText("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                "3 beginbfchar <0001> <0061> <0001> <0062> <0002> <0063> endbfchar\n"
                                "2 beginbfrange <0002> <0003> <0064> <0004> <0004> <0000> endbfrange\n"
                                "2 beginbfchar <0003> <0066> <0004> <00660066> endbfchar\n"
                                "3 begincidchar <0010> 34 <0010> 36 <0011> 37 endcidchar\n"
                                "1 begincidrange <0011> <0012> 38 endcidrange\n"
                                "1 begincidchar <0011> 40 endcidchar\n"
        + filler + " endbfchar\n");
    struct Case {
        uint32_t code;
        std::u16string later;
    } cases[] = {
        {0x0001, u"b"}, // twice in one section
        {0x0002, u"d"}, // bfchar, then bfrange
        {0x0003, u"f"}, // bfrange, then bfchar
        {0x0004, u"ff"}, // a blank, then a ligature
        {0x0010, u"\x0024"}, {0x0011, u"\x0028"}, {0x0012, u"\x0027"}, // CIDs alike
    };
    for (int toUnicode : {1, 0}) {
        IPCMap* cmap = parse(text, nullptr, toUnicode);
        ASSERT_NE(cmap, nullptr) << toUnicode;
        for (int pass = 0; pass < 2; pass++) {
            for (const Case& c : cases)
                EXPECT_EQ(lookup(cmap, c.code), c.later)
                    << "toUnicode " << toUnicode << " pass " << pass << " code " << c.code;
            // Enough searches for the map to make its code index.
            for (uint32_t code = 0x2000; pass == 0 && code < 0x2A00; code++)
                ipCMapIsMapped(cmap, code);
            ASSERT_NE(cmap->codeIndex, nullptr);
        }
    }
    // A new value goes to the entry that answers.
    IPCMap* cmap = made.front();
    ipCMapSetCodeValue(cmap, 0x0003, 0x47);
    EXPECT_EQ(lookup(cmap, 0x0003), u"G");
}

TEST_F(CMapTest, KeywordErrors)
{
    std::string ranges513 = "513 begincodespacerange\n";
    for (int i = 0; i < 513; i++)
        ranges513 += "<00> <01>\n";
    ranges513 += "endcodespacerange\n";
    struct Case {
        std::string text;
        int error;
        const char* message;
    } cases[] = {
        {"begincmap begincmap begincmap begincmap begincmap begincmap", 20, "usecmap - too many nested cmaps"},
        {"/Identity-H usecmap", 12, "usecmap"},
        {cmapText("1 usecmap"), 35, "Name expected for 'usecmap'"},
        {cmapText(ranges513), 28, "Max code space ranges exceeded [512]"},
        {"endcmap", 21, "endcmap"},
        {cmapText("1 begincidchar <01> /x endcidchar"), 35, "CIDChar dst must be integer"},
        {cmapText("1 begincidchar 5 7 endcidchar"), 35, "<Src> must be hex string"},
        {cmapText("1 begincodespacerange <00> 5 endcodespacerange"), 35, "Code space range arguments must be strings"},
        {cmapText("1 beginbfrange <00> 5 <0041> endbfrange"), 35, "srcCodeLow & srcCodeHight must be strings"},
        {cmapText("1 beginbfrange <00> <01> 1.5 endbfrange"), 35, "Invalid/Unsupported type for CMAP dst"},
        {cmapText("1 beginbfrange <00> <01> [1 2] endbfrange"), 35, "beginbfrange needs array of names or strings"},
        {cmapText("1 beginbfrange <00> <01> [<0041> 2] endbfrange"), 35, "Object not a string for ipCMapAddRangeToArray"},
        {cmapText("1 beginnotdefrange <00> <1F> 1 endcidrange"), 35, nullptr}, // the notdef mark is not a section's
        {"5 dict begin (x) 7 def", 35, "Name required for <def>"},
        {"(x) dict", 35, "Number required for <dict>"},
        {"5 begin", 35, "Dictionary required for <begin>"},
        {"end end end", 21, "Dict stack"},
        {"dup", 21, "dup: op stack underflow"},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(parse(c.text, &error), nullptr) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
        if (c.message) {
            EXPECT_STREQ(olkGetErrorMessage(), c.message) << c.text.substr(0, 80);
        }
    }
    // Notdef ranges are read and dropped; a bfchar destination of no usable
    // type ends its section without an error, the pairs below it unmapped.
    IPCMap* cmap = parse(cmapText("1 beginnotdefrange <00> <1F> 1 endnotdefrange\n"
                                  "2 beginbfchar <41> <0061> <42> 5 endbfchar 1 beginbfchar <43> <0063> endbfchar"));
    ASSERT_NE(cmap, nullptr);
    EXPECT_FALSE(ipCMapIsMapped(cmap, 0x41));
    EXPECT_TRUE(ipCMapIsMapped(cmap, 0x43));
}

TEST_F(CMapTest, AFaultAfterEndcmapKeepsTheCMap)
{
    // A ToUnicode stream with a misspelt name among defineresource's
    // operands: the CMap was finished, its entries read as they are.
    std::string text = cmapText("1 beginbfchar <41> <0061> endbfchar");
    text.replace(text.find("currentdict"), 11, "currendict");
    int error = 0;
    IPCMap* cmap = parse(text, &error, 1);
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(lookup(cmap, 0x41), u"a");
    // A fault before endcmap still refuses the CMap.
    EXPECT_EQ(parse(cmapText("1 beginbfchar <41> <0061> endbfchar 5 begin"), &error, 1), nullptr);
    EXPECT_EQ(error, 35);
}

TEST_F(CMapTest, RangesAreBoundedAndCheckedBeforeExpansion)
{
    // A range running backwards or with codes longer than four bytes maps nothing.
    IPCMap* cmap = parse(cmapText("2 begincidrange <0050> <0040> 1 <0000000001> <0000000009> 1 endcidrange"));
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(cmap->entryCount, 0);
    // Ranges as wide as the 32-bit code space stay single entries.
    cmap = parse(cmapText("1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange"));
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(cmap->entryCount, 1);
    EXPECT_EQ(lookup(cmap, 0xFFFFFFFFu), std::u16string(1, u'\xFFFF'));
    // Expanded ranges (one entry per code) stop at 65,536 codes.
    cmap = parse(cmapText("1 beginbfrange <0000> <FFFF> <004100410041> endbfrange"));
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(cmap->entryCount, 65536);
    int error = 0;
    EXPECT_EQ(parse(cmapText("1 beginbfrange <00000000> <00010000> <004100410041> endbfrange"), &error), nullptr);
    EXPECT_EQ(error, 28);
    // At most 1,000,000 entries per CMap.
    std::string many;
    for (int i = 0; i < 16; i++) {
        char line[80];
        std::snprintf(line, sizeof line, "1 beginbfrange <%02X0000> <%02XFFFF> <00410041> endbfrange\n", i, i);
        many += line;
    }
    EXPECT_EQ(parse(cmapText(many), &error), nullptr);
    EXPECT_EQ(error, 28);
}

TEST_F(CMapTest, CMapRunsStayWithinTheirWorkBudget)
{
    std::string sections = "1 begincodespacerange <00> <FF> endcodespacerange\n";
    for (int i = 0; i < 200; i++)
        sections += "1 begincidchar <41> 1 endcidchar\n";
    ASSERT_NE(parse(cmapText(sections)), nullptr);
    ipParseContextSetBudget(ipDocGetCMapContext(doc), 100, 0);
    int error = 0;
    EXPECT_EQ(parse(cmapText(sections), &error), nullptr);
    EXPECT_EQ(error, 28);
}

TEST_F(CMapTest, NamesReachFilesOnlyThroughTheIndex)
{
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"Identity-H", true}, {"UniJIS-UCS2-H", true}, {"Adobe-Japan1-UCS2", true}, {"a+b_c.d", true},
        {"../Identity-H", false}, {"..", false}, {"a..b", false}, {"x/y", false}, {"x\\y", false},
        {"", false}, {std::string(127, 'a'), true}, {std::string(128, 'a'), false}, {"a b", false},
        {"\xe5\xae\x8b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipCMapNameIsSafe(c.name.c_str()), c.safe ? 1 : 0) << c.name;
    EXPECT_EQ(ipCMapFindFile("../Identity-H"), "");
    EXPECT_EQ(ipDocLoadNamedCMap(doc, "../../etc/passwd"), nullptr);
    EXPECT_EQ(ipDocLoadNamedCMap(doc, "NoSuchCMapAnywhere"), nullptr);
    EXPECT_EQ(olkGetError(), 0);

    // The program's own folder comes before the system's CMaps.
    filtertest::TempDir dir;
    std::string folder = dir.path();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(filtertest::writeFile(folder + "/Identity-H",
        cmapText("1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 1000 endcidrange")));
    ASSERT_EQ(ipSetCMapDir(folder.c_str()), 0);
    IPCMap* own = ipDocLoadNamedCMap(doc, "Identity-H");
    ASSERT_NE(own, nullptr);
    made.push_back(own);
    EXPECT_EQ(lookup(own, 0x01), std::u16string(1, static_cast<char16_t>(1001)));
    // A second request is the cached CMap, one more use.
    IPCMap* again = ipDocLoadNamedCMap(doc, "Identity-H");
    EXPECT_EQ(again, own);
    made.push_back(again);
    std::string path = ipCMapFindFile("Identity-H");
    EXPECT_EQ(path, folder + "/Identity-H");
}

TEST_F(CMapTest, ParentsAnswerWhatTheChildLacksAndCyclesAreRefused)
{
    QUARN_NEED_ORACLE(!ipCMapFindFile("Identity-H").empty(), "poppler-data");
    IPCMap* child = parse(cmapText("/Identity-H usecmap 1 begincidchar <0041> 9 endcidchar", "Identity"));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->parent, nullptr);
    EXPECT_EQ(lookup(child, 0x0041), std::u16string(1, u'\x0009'));
    EXPECT_EQ(lookup(child, 0x1234), std::u16string(1, u'\x1234')); // Identity-H: the code is the CID
    EXPECT_EQ(ipCMapCodeLength(child, 0x41), 2);

    // A parent whose chain leads back to the CMap is refused.
    IPCMap* a = parse(cmapText(""));
    IPCMap* b = parse(cmapText(""));
    ASSERT_EQ(ipCMapSetParent(a, b), 0);
    EXPECT_EQ(ipCMapSetParent(b, a), 12);
    EXPECT_EQ(ipCMapSetParent(a, a), 12);
    EXPECT_EQ(b->parent, nullptr);

    // A CMap file that names itself is read at most five deep, then refused.
    filtertest::TempDir dir;
    std::string folder = dir.path();
    ASSERT_TRUE(filtertest::writeFile(folder + "/Loop-H", cmapText("/Loop-H usecmap")));
    ASSERT_EQ(ipSetCMapDir(folder.c_str()), 0);
    int error = 0;
    EXPECT_EQ(parse(cmapText("/Loop-H usecmap"), &error), nullptr);
    EXPECT_EQ(error, 20);
}

TEST_F(CMapTest, CharacterCollectionUnicodeMaps)
{
    auto info = [&](const char* registry, const char* ordering) {
        IPDict* system = ipDictCreate(doc);
        if (registry)
            put(system, "Registry", stringObj(registry));
        if (ordering)
            put(system, "Ordering", stringObj(ordering));
        IPDict* d = ipDictCreate(doc);
        put(d, "CIDSystemInfo", dictObj(system));
        return d;
    };
    EXPECT_EQ(ipCMapGetUCS2(doc, ipDictCreate(doc)), nullptr);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_EQ(ipCMapGetUCS2(doc, info(nullptr, "Japan1")), nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "Registry missing from CIDSystemInfo");
    EXPECT_EQ(ipCMapGetUCS2(doc, info("Adobe", nullptr)), nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "Ordering missing from CIDSystemInfo");
    olkClearError();
    EXPECT_EQ(ipCMapGetUCS2(doc, info("Adobe", std::string(100, 'x').c_str())), nullptr);
    EXPECT_EQ(ipCMapGetUCS2(doc, info("Adobe", "Identity")), nullptr); // no such file
    QUARN_NEED_ORACLE(!ipCMapFindFile("Adobe-Japan1-UCS2").empty(), "poppler-data");
    IPCMap* japan = ipCMapGetUCS2(doc, info("Adobe", "Japan1"));
    ASSERT_NE(japan, nullptr);
    made.push_back(japan);
    EXPECT_EQ(lookup(japan, 0x003d), u"\u00a5"); // CID 61: the yen sign
}

TEST_F(CMapTest, ReverseLookups)
{
    IPCMap* cmap = parse(cmapText("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                  "4 beginbfchar <41> <0041> <61> <0041> <62> <00660069> <20> <0020> endbfchar"));
    ASSERT_NE(cmap, nullptr);
    IPFont font {};
    EXPECT_EQ(ipCMapReverseMap(cmap, &font, 0x20), 0x20);
    EXPECT_EQ(ipCMapReverseMap(cmap, &font, 0xFB01), 0x62); // "fi" through the ligature table
    EXPECT_EQ(ipCMapReverseMap(cmap, &font, 0x5000), -1);
    EXPECT_EQ(ipCMapReverseMap(cmap, &font, 0x5000), -1); // recorded: the second ask is a tree search
    int32_t codes[21];
    for (int32_t& c : codes)
        c = -1;
    EXPECT_EQ(ipCMapReverseMapAll(cmap, &font, 0x41, codes), 2); // both codes were met by the scans above
    EXPECT_EQ(std::vector<int32_t>(codes, codes + 2), (std::vector<int32_t> {0x41, 0x61}));
    int32_t list[21] = {0x20, 0x41, 0x20, -1};
    for (int i = 4; i < 21; i++)
        list[i] = -1;
    ipCMapReverseMapArray(cmap, &font, list);
    EXPECT_EQ(std::vector<int32_t>(list, list + 4), (std::vector<int32_t> {0x20, 0x41, 0x61, -1}));
    // A node keeps at most 20 codes.
    for (int i = 0; i < 30; i++)
        ipCMapReverseMapSet(cmap, 0x7000, 100 + i);
    ipCMapReverseMapAll(cmap, &font, 0x7000, codes);
    EXPECT_EQ(codes[19], 119);
    EXPECT_EQ(codes[20], -1);

    // Scans stop at code 0xFFFF whatever the code space says.
    IPCMap* wide = parse(cmapText("1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
                                  "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange"));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(ipCMapReverseMap(wide, &font, 0x12345), -1);
}

TEST_F(CMapTest, CaseDuplicatesAndWideValues)
{
    IPFont font {};
    IPCMap* folded = parse(cmapText("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                    "2 beginbfchar <41> <0061> <61> <0061> endbfchar"));
    ASSERT_NE(folded, nullptr);
    EXPECT_TRUE(ipCMapHasCaseDuplicates(folded, &font));
    EXPECT_EQ(font.wideToUnicode, 0);
    IPCMap* plain = parse(cmapText("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "3 beginbfchar <41> <0041> <61> <0061> <62> <0436> endbfchar"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(ipCMapHasCaseDuplicates(plain, &font));
    EXPECT_EQ(font.wideToUnicode, 1);
}

TEST_F(CMapTest, ToUnicodeRunEndsAtItsBaseDictionary)
{
    // What follows the last end of a ToUnicode CMap is not read: here an
    // operator that would fail the run.
    std::string text = cmapText("1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0042> endbfchar")
        + "endcmap garbage";
    int error = 0;
    IPCMap* cmap = parse(text, &error, 1);
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(lookup(cmap, 0x41), u"B");
    EXPECT_EQ(parse(text, &error, 0), nullptr); // as an Encoding CMap the whole stream runs
    EXPECT_EQ(error, 21);
}

TEST_F(CMapTest, CompressedCMapWithoutItsFilterIsInflated)
{
    // Some writers compress a ToUnicode stream and leave out /Filter: data
    // that open with a zlib header are inflated once; a damaged body gives
    // no CMap, and deflate inside deflate is not unwrapped again.
    std::string text = cmapText("1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0042> endbfchar");
    auto deflate = [](const std::string& in) {
        uLongf size = compressBound(static_cast<uLong>(in.size()));
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()));
        out.resize(size);
        return out;
    };
    std::string packed = deflate(text);
    IPCMap* cmap = parse(packed, nullptr, 1);
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(lookup(cmap, 0x41), u"B");
    std::string damaged = packed.substr(0, 2) + std::string(40, '\x7f');
    EXPECT_EQ(parse(damaged, nullptr, 1), nullptr);
    EXPECT_EQ(parse(deflate(packed), nullptr, 1), nullptr);
}

TEST_F(CMapTest, SecondCMapOfAStreamTakesTheSlot)
{
    IPCMap* cmap = parse("begincmap 1 begincodespacerange <00> <FF> endcodespacerange endcmap "
                         "begincmap 1 beginbfchar <41> <0043> endbfchar endcmap");
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(lookup(cmap, 0x41), u"C");
    EXPECT_EQ(cmap->rangeCount, 0);
}

// Every predefined CMap of poppler-data is read, and sampled codes of each of
// its sections (first, middle and last code of a range) give the CID or the
// first Unicode unit that a small reader of the file's text gives.
TEST_F(CMapTest, EveryPredefinedCMapAgreesWithItsText)
{
    const char* folder = "/usr/share/poppler/cMap";
    struct stat info;
    QUARN_NEED_ORACLE(stat(folder, &info) == 0, "poppler-data");
    static const char* const kReader = R"PY(
import os, re, sys
token = re.compile(rb'<[0-9A-Fa-f\s]*>|\[|\]|/[^\s/<>\[\]]*|\d+|[A-Za-z]+')
for folder, dirs, files in os.walk(sys.argv[1]):
    for name in sorted(files):
        data = re.sub(rb'%[^\r\n]*', b'', open(os.path.join(folder, name), 'rb').read())
        entries, section, items = [], None, []
        for t in token.findall(data):
            if t in (b'begincidrange', b'begincidchar', b'beginbfrange', b'beginbfchar'):
                section, items = t[5:], []
            elif section and t == b'end' + section:
                width = 3 if section.endswith(b'range') else 2
                groups = [items[i:i + width] for i in range(0, len(items) - width + 1, width)]
                for g in groups:
                    low = int(g[0][1:-1].replace(b' ', b''), 16)
                    high = int(g[1][1:-1].replace(b' ', b''), 16) if width == 3 else low
                    dst = g[-1]
                    if dst.startswith(b'<'):
                        digits = dst[1:-1].replace(b' ', b'')
                        value = int(digits[:4], 16) if len(digits) > 4 else int(digits, 16)
                        kind = 'string' if len(digits) > 4 else 'unit'
                    elif dst.isdigit():
                        value, kind = int(dst), 'unit'
                    else:
                        continue
                    entries.append((low, high, value, kind))
                section = None
            elif section:
                items.append(t)
        step = max(1, len(entries) // 40)
        for low, high, value, kind in entries[::step]:
            for code in sorted({low, (low + high) // 2, high}):
                # A code mapped again takes the later mapping.
                last = next(e for e in reversed(entries) if e[0] <= code <= e[1])
                if last[3] == 'string' and last[0] != last[1]:
                    continue  # expanded strings: only the last byte rises
                expect = (last[2] + code - last[0]) & 0xFFFF if last[3] == 'unit' else last[2]
                print(name, code, expect)
)PY";
    std::string out;
    ASSERT_EQ(filtertest::python(kReader, {folder}, &out), 0) << out;
    std::map<std::string, std::vector<std::pair<uint32_t, int>>> samples;
    for (const std::string& line : filtertest::splitText(out, '\n')) {
        std::vector<std::string> f = filtertest::splitText(line, ' ');
        if (f.size() == 3)
            samples[f[0]].push_back({static_cast<uint32_t>(std::stoul(f[1])), std::atoi(f[2].c_str())});
    }
    ASSERT_GT(samples.size(), 200u);
    int files = 0;
    for (const auto& [name, codes] : samples) {
        IPCMap* cmap = ipDocLoadNamedCMap(doc, name.c_str());
        ASSERT_NE(cmap, nullptr) << name << ": " << olkGetErrorMessage();
        made.push_back(cmap);
        for (const auto& [code, value] : codes) {
            std::u16string text = lookup(cmap, code);
            ASSERT_FALSE(text.empty());
            if (value == 0xFFFD)
                continue; // reads as the code itself
            EXPECT_EQ(static_cast<int>(text[0]), value) << name << " code " << std::hex << code;
        }
        files++;
    }
    RecordProperty("files", files);
}

} // namespace
