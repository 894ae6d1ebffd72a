// Character output maps: replacements, case changes, character records and
// the "CHAR MAP" section.
#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstring>
#include <string>

namespace {

// Each test gets a new map and a new, empty prefs record, so no case mode, replacement or mapping
// count carries over from one test to the next.
class OutputMapTest : public GlobalTest
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, which may
    // then be handed a null pointer for whatever was not created.
    void SetUp() override
    {
        GlobalTest::SetUp();
        map = olkOutputMapCreate();
        ASSERT_NE(map, nullptr);
        prefs = olkPrefsCreate("Quarn", 1);
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override
    {
        olkOutputMapFree(map);
        olkPrefsFree(prefs);
        GlobalTest::TearDown();
    }

    // Maps the text into a buffer of the given capacity and returns the units written, or "<fail>"
    // for a negative result. The second pointer is one past the end of the buffer, so the capacity
    // has to cover the terminator as well. The '#' filling would show up in the result if the
    // returned count were larger than what was really written.
    std::u16string run(const std::u16string& text, size_t capacity = 200)
    {
        std::u16string out(capacity, u'#');
        int n = olkOutputMapStr(map, &out[0], &out[0] + capacity, text.c_str());
        if (n < 0)
            return u"<fail>";
        return out.substr(0, static_cast<size_t>(n));
    }

    OutputMap* map = nullptr;
    Prefs* prefs = nullptr;
};

TEST_F(OutputMapTest, NewMapsHoldTheirDefaults)
{
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0xFFFE)), u" ");
    // The built-in U+FFFE entry counts as a mapping, so the counts in the tests below start at 1
    // and not at 0.
    EXPECT_EQ(map->mappingCount, 1);
    OutputMap* plain = olkOutputMapCreatePlain();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(istrText(olkOutputMapLookup(plain, 0xFB03)), u"ffi");
    EXPECT_EQ(istrText(olkOutputMapLookup(plain, 0x0153)), u"oe");
    EXPECT_EQ(istrText(olkOutputMapLookup(plain, 0x2019)), u"'");
    EXPECT_EQ(istrText(olkOutputMapLookup(plain, 0x301E)), u"\"");
    EXPECT_EQ(plain->mappingCount, 23);
    olkOutputMapFree(plain);
    olkOutputMapFree(nullptr);
}

TEST_F(OutputMapTest, SettingAndFindingEntries)
{
    ASSERT_EQ(olkOutputMapSet(map, 'A', u"alpha"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 0x2010, u"-"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 0x2010, u"--"), 0); // replaced in place
    // The count covers only the list of codes above 255: the built-in U+FFFE and 0x2010 make 2.
    // 'A' goes into the byte table and is not counted.
    EXPECT_EQ(map->mappingCount, 2);
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0x2010)), u"--");
    EXPECT_EQ(olkOutputMapFindCode(map, u"alpha"), 'A');
    EXPECT_EQ(olkOutputMapFindCode(map, u"--"), 0x2010);
    EXPECT_EQ(olkOutputMapFindCode(map, u"none"), -1);
    EXPECT_EQ(olkOutputMapFindHyphen(map), 0x2010);
    ASSERT_EQ(olkOutputMapSet(map, 0xAD, u"-"), 0);
    EXPECT_EQ(olkOutputMapFindHyphen(map), 0xAD); // codes 0-255 first

    IChar buffer[4];
    // The result is the full length of the replacement, not the number of units stored. "alpha"
    // gives 5 while a buffer of 4 receives "alp" and a terminator, so a result that is not below
    // the buffer size means the text was cut.
    EXPECT_EQ(olkOutputMapGetString(map, 'A', buffer, 4), 5);
    EXPECT_EQ(istrText(buffer), u"alp");
    EXPECT_EQ(olkOutputMapGetString(map, 'B', buffer, 4), -1);

    // U+FFFD is written as code 0, but only where text is mapped.
    ASSERT_EQ(olkOutputMapSet(map, 0, u"?"), 0);
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0xFFFD)), u"?");
    EXPECT_EQ(olkOutputMapGetString(map, 0xFFFD, buffer, 4), -1);

    // A NULL replacement removes the entry, from the byte table as well as from the list. After
    // 0x2010 is gone the count is back to 1 and the built-in entry must still be found.
    ASSERT_EQ(olkOutputMapSet(map, 'A', nullptr), 0);
    EXPECT_EQ(olkOutputMapLookup(map, 'A'), nullptr);
    ASSERT_EQ(olkOutputMapSet(map, 0x2010, nullptr), 0);
    EXPECT_EQ(map->mappingCount, 1);
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0xFFFE)), u" ");

    // 8-bit replacements are bounded.
    EXPECT_EQ(olkOutputMapSetC(map, 'x', std::string(99, 'y').c_str()), 0);
    // The limit is 99 characters. Code 28 is also what a full mapping list returns, so the message
    // is needed to tell the two apart.
    EXPECT_EQ(olkOutputMapSetC(map, 'x', std::string(100, 'y').c_str()), 28);
    EXPECT_STREQ(olkGetErrorMessage(), "CHAR MAP entry too long");
}

TEST_F(OutputMapTest, MappingListHoldsAtMost255Codes)
{
    for (int i = 1; i < OLK_OUTPUT_MAP_MAX_MAPPINGS; ++i) // U+FFFE is already there
        ASSERT_EQ(olkOutputMapSet(map, static_cast<IChar>(0x3000 + i), u"x"), 0) << i;
    // The loop adds 254 codes, 0x3001 to 0x30FE, which together with U+FFFE fill the list.
    EXPECT_EQ(map->mappingCount, 255);
    EXPECT_EQ(olkOutputMapSet(map, 0x3001, u"again"), 0); // an existing code is still replaced
    EXPECT_EQ(olkOutputMapSet(map, 0x4000, u"x"), 28);
    EXPECT_STREQ(olkGetErrorMessage(), "Max number of Unicode mapping exceeded");
    EXPECT_EQ(map->mappingCount, 255);
}

TEST_F(OutputMapTest, TextThroughTheMap)
{
    ASSERT_EQ(olkOutputMapSet(map, 0xFB01, u"fi"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 'x', u""), 0);
    // An empty replacement deletes its character, which differs from having no entry: U+FB01
    // becomes "fi", 'n' and 'e' pass unchanged, 'x' vanishes and U+FFFE becomes a space.
    EXPECT_EQ(run(u"\uFB01nex\uFFFE!"), u"fine !");
    // The output needs room for its terminator: exactly the text's length fails.
    EXPECT_EQ(run(u"abc", 3), u"<fail>");
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "Output mapping ran out of space");
    EXPECT_EQ(run(u"abc", 4), u"abc");
    // Room is judged by what is written, not by what is read: the single input unit becomes "fi"
    // plus a terminator and needs 3 units.
    EXPECT_EQ(run(u"\uFB01", 2), u"<fail>");
    // A NULL map copies.
    IChar out[8];
    EXPECT_EQ(olkOutputMapStr(nullptr, out, out + 8, u"plain"), 5);
    EXPECT_EQ(istrText(out), u"plain");

    OLKBuffer* buffer = olkBufferCreate();
    ASSERT_EQ(olkOutputMapToBuffer(map, buffer, u"\uFB01x!"), 0);
    // The buffer length is in bytes, hence the division. It counts no terminator, so the string is
    // built from pointer and length: "fi!" is 3 units.
    EXPECT_EQ(std::u16string(static_cast<const IChar*>(olkBufferGetData(buffer)),
                  olkBufferGetLength(buffer) / sizeof(IChar)),
        u"fi!");
    olkBufferFree(buffer);

    OLKNozzle* nozzle = olkMemNozzleCreate();
    // Both calls write to the same nozzle and the second appends to the first. The mapped call
    // gives "afib", and the NULL map then lets U+FB01 through as it is.
    ASSERT_EQ(olkOutputMapToNozzle(map, nozzle, u"a\uFB01b"), 0);
    ASSERT_EQ(olkOutputMapToNozzle(nullptr, nozzle, u"\uFB01"), 0);
    size_t count = 0;
    IChar* text = olkMemNozzleGetText(nozzle, &count);
    EXPECT_EQ(istrText(text), u"afib\uFB01");
    std::free(text);
    olkNozzleClose(nozzle);

    // Apply: at most 11 units per replacement, no U+FFFD rule.
    ASSERT_EQ(olkOutputMapSet(map, 'L', u"0123456789abcdef"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 0, u"zero"), 0);
    IChar* applied = olkOutputMapApply(map, u"L\uFFFD");
    EXPECT_EQ(istrText(applied), u"0123456789a\uFFFD");
    std::free(applied);
}

TEST_F(OutputMapTest, CaseModes)
{
    EXPECT_EQ(olkOutputMapSetCase(map, 4), 24);
    EXPECT_STREQ(olkGetErrorMessage(), "Case mode invalid");
    ASSERT_EQ(olkOutputMapSetCase(map, 1), 0);
    ASSERT_EQ(olkOutputMapSet(map, 'A', u"4"), 0);
    // 'a' has no entry of its own, so the "4" can only come from raising 'a' to 'A' before the
    // lookup.
    EXPECT_EQ(run(u"abc"), u"4BC"); // the case change comes first
    ASSERT_EQ(olkOutputMapSetCase(map, 3), 0);
    // The title-case state runs on from call to call until it is reset.
    EXPECT_EQ(run(u"the qu"), u"The Qu");
    // The call before ended inside a word, so "ICK" continues "Qu" and is lowered, while "fox"
    // after the space starts a new word.
    EXPECT_EQ(run(u"ICK fox"), u"ick Fox");
    olkOutputMapResetCase(map);
    EXPECT_EQ(run(u"ick"), u"Ick");
}

TEST_F(OutputMapTest, CharacterRecords)
{
    ASSERT_EQ(olkOutputMapSet(map, 0xFB00, u"ff"), 0);
    CharString* in = charStringCreate(3, nullptr);
    CharString* out = charStringCreate(8, nullptr);
    ASSERT_TRUE(in && out);
    const IChar units[] = {'a', 0xFB00, 'b'};
    for (int i = 0; i < 3; ++i) {
        in->records()[i] = CharRecord();
        // Each record gets its own code and data byte, so the output shows which input record it
        // was copied from: 101 and 2 belong to the U+FB00 in the middle.
        in->records()[i].unicode = units[i];
        in->records()[i].code = static_cast<uint16_t>(100 + i);
        in->records()[i].data[0] = static_cast<uint8_t>(i + 1);
    }
    // The records were filled in place, so the count is set by hand before the mapper reads it.
    in->count = 3;

    // Without a fallback unmapped records are dropped; replacements copy their record.
    ASSERT_EQ(olkOutputMapCharString(map, out, in, nullptr, nullptr), 0);
    ASSERT_EQ(out->count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out->records()[i].unicode, 'f');
        EXPECT_EQ(out->records()[i].code, 101);
        EXPECT_EQ(out->records()[i].data[0], 2);
    }

    // The fallback keeps a record (NULL) or replaces it (a new string).
    auto fallback = [](IChar u, void*) -> IChar* { return u == 'a' ? nullptr : istrdup(u"XYZ"); };
    ASSERT_EQ(olkOutputMapCharString(map, out, in, fallback, nullptr), 0);
    // The sum is 1 for the kept 'a', 2 for "ff" and 3 for "XYZ" in place of 'b'. The fallback is
    // asked only about unmapped units, and the call starts the output afresh instead of adding to
    // the 2 records already there.
    ASSERT_EQ(out->count, 6);
    EXPECT_EQ(out->records()[0].unicode, 'a');
    EXPECT_EQ(out->records()[5].unicode, 'Z');
    EXPECT_EQ(out->records()[5].code, 102);

    // A full output stops with 1; units beyond the room of a replacement are dropped.
    out->capacity = 2;
    // With room for two, 'a' takes the first place and one 'f' the second. The other 'f' is
    // dropped, and 'b' then finds the output full.
    EXPECT_EQ(olkOutputMapCharString(map, out, in, fallback, nullptr), 1);
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_EQ(out->count, 2);
    std::free(in);
    std::free(out);
}

TEST_F(OutputMapTest, CharMapSectionRoundTrips)
{
    TempDir dir;
    ASSERT_EQ(olkOutputMapSet(map, 'a', u"\u03b1"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 'A', u"\u0391"), 0); // differs from 'a' only by case
    ASSERT_EQ(olkOutputMapSet(map, '7', u"seven"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 0, u"[?]"), 0);
    // The value holds both characters that have a meaning in the prefs file, so it survives only
    // if they are escaped on writing and restored on reading.
    ASSERT_EQ(olkOutputMapSet(map, ';', u"semi;colon\\"), 0);
    ASSERT_EQ(olkOutputMapSet(map, 0x2019, u"'"), 0);
    std::strcpy(map->dblByteEscStart, "<");
    std::strcpy(map->dblByteEscEnd, ">");
    map->formatFlags = OLK_OUTPUT_MAP_DECIMAL | OLK_OUTPUT_MAP_UTF8;
    std::strcpy(map->encoding, "windows-1252");
    ASSERT_EQ(olkOutputMapWrite(map, prefs), 0);
    EXPECT_NE(olkPrefsGetValue(prefs, "CHAR MAP", "'a'"), nullptr);
    // 101 is octal for 'A'. Prefs keys ignore case, so 'A' written in quotes would be the same key
    // as 'a' and one entry would replace the other.
    EXPECT_NE(olkPrefsGetValue(prefs, "CHAR MAP", "101"), nullptr);
    EXPECT_NE(olkPrefsGetValue(prefs, "CHAR MAP", "'7'"), nullptr);
    EXPECT_NE(olkPrefsGetValue(prefs, "CHAR MAP", "000"), nullptr);
    EXPECT_NE(olkPrefsGetValue(prefs, "CHAR MAP", "x2019"), nullptr);
    EXPECT_EQ(istrText(olkPrefsGetValue(prefs, "CHAR MAP", "Dbl Byte Format")), u"dec");

    // Through a file and back into a new map.
    std::string path = dir.file("map.cfg");
    ASSERT_EQ(olkPrefsWrite(prefs, path.c_str()), 0);
    Prefs* loaded = nullptr;
    ASSERT_EQ(olkPrefsLoad(&loaded, path.c_str(), nullptr, nullptr), 0);
    OutputMap* copy = olkOutputMapCreate();
    ASSERT_EQ(olkOutputMapRead(copy, loaded), 0);
    // Codes without a replacement are compared too, so an entry that the reader adds by mistake
    // fails just like one it loses.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(istrText(copy->byteTable[code]), istrText(map->byteTable[code])) << code;
    EXPECT_EQ(istrText(olkOutputMapLookup(copy, 0x2019)), u"'");
    EXPECT_EQ(istrText(olkOutputMapLookup(copy, 0xFFFD)), u"[?]");
    EXPECT_STREQ(copy->dblByteEscStart, "<");
    EXPECT_STREQ(copy->dblByteEscEnd, ">");
    EXPECT_EQ(copy->formatFlags, OLK_OUTPUT_MAP_DECIMAL | OLK_OUTPUT_MAP_UTF8);
    EXPECT_STREQ(copy->encoding, "windows-1252");
    olkOutputMapFree(copy);
    olkPrefsFree(loaded);
}

TEST_F(OutputMapTest, CharMapKeysAndDuplicates)
{
    // Without a section nothing changes.
    ASSERT_EQ(olkOutputMapSet(map, 'q', u"kept"), 0);
    ASSERT_EQ(olkOutputMapRead(map, prefs), 0);
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 'q')), u"kept");

    // The key forms: d decimal, a digit octal, 'c, x hexadecimal; settings are skipped.
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "d65", "dec A"), 0);
    // Octal 142 is 64 + 32 + 2 = 98, the code of 'b'.
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "142", "oct b"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "'c'", "quoted c"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "x2019", "first"), 0);
    // As text this is a different key from "x2019", so the prefs record keeps both entries. Both
    // name the same code, and above 255 the later one simply wins.
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "x02019", "second"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "Dbl Byte Esc Start", "a very long escape text"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "Dbl Byte Format", "hex"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "UTF-8 Output", "TRUE"), 0);
    ASSERT_EQ(olkOutputMapRead(map, prefs), 0);
    EXPECT_EQ(olkOutputMapLookup(map, 'q'), nullptr); // the byte table was cleared
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 'A')), u"dec A");
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 'b')), u"oct b");
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 'c')), u"quoted c");
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0x2019)), u"second");
    EXPECT_EQ(istrText(olkOutputMapLookup(map, 0xFFFE)), u" "); // mappings stay
    // The escape text is cut to 19 characters without an error.
    EXPECT_STREQ(map->dblByteEscStart, "a very long escape ");
    // "hex" leaves the decimal flag unset, so only the UTF-8 flag remains.
    EXPECT_EQ(map->formatFlags, OLK_OUTPUT_MAP_UTF8);

    // A code 0-255 defined twice in one section fails.
    ASSERT_EQ(olkPrefsSetC(prefs, "CHAR MAP", "101", "again A"), 0);
    // Octal 101 is 65, the code that "d65" already defines. The clash is between two keys of one
    // section; reading the same section again is no clash in itself, because the byte table is
    // cleared first.
    EXPECT_EQ(olkOutputMapRead(map, prefs), 36);
    EXPECT_STREQ(
        olkGetErrorMessage(), "Duplicate definition in [CHAR MAP] of char 101 (octal) - \"again A\"");
}

} // namespace
