// Font programs in documents: Type 1 programs run through the interpreter
// (URW programs with Length1/2/3, without trailer, as segments, in
// hexadecimal; a program shared by two fonts; numeric glyph names; hostile
// programs), the eexec feed against fontTools, raw-font sharing between a
// TrueType font and a CIDFontType2, CIDToGIDMap reading and writing, W arrays,
// Type 3 fonts and the names of an installed font file.
#include "ipd_support.h"
#include "ipeexec.h"
#include "ipfont.h"
#include "ipmemfeed.h"
#include "iprawfont.h"
#include "test_filter_support.h"
#include "test_sfnt_support.h"


#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace filtertest;

namespace {

// Checks how font dictionaries in a document lead to parsed font programs, with fontTools as the
// yardstick for several results. The fixture assembles program streams, descriptors and font
// dictionaries as objects of a document; ipDocGetFont turns such a dictionary into an IPFont, and
// ipFontGetRawFont then yields the IPRawFont whose fields the tests inspect. Type 1 programs come
// from installed fonts or are written and encrypted here, which lets a test slip its own
// PostScript into the encrypted part. Raw fonts are shared through the program's stream, so the
// object number given to a program matters. Tests that need an installed font skip themselves when
// its file is absent.
const char* const kUrwProgram = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kUrwSegments = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty string and no error, which is why the callers test
// for the path first.
std::string fileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The eexec encryption of plain text (the inverse of ipEExecDecrypt).
std::string encrypt(const std::string& plain, uint16_t r)
{
    std::string out;
    for (unsigned char p : plain) {
        // The key moves on by the cipher byte, not the plain one, so that decryption, which sees
        // the cipher byte, can follow the same keys. From key 55665 (0xD971), 'a' is 0x61 ^ 0xD9 =
        // 0xB8, and the next key is (184 + 55665) * 52845 + 22719 modulo 65536 = 14900.
        auto c = static_cast<uint8_t>(p ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        out += static_cast<char>(c);
    }
    return out;
}

// A small Type 1 program whose CharStrings hold the given names; body is
// run in the encrypted part before the font is defined.
std::string type1Program(const std::vector<std::string>& names, const std::string& body = "")
{
    // The clear part leaves the font dictionary on the operand stack through "currentdict end".
    // The encrypted part relies on that: its "dup /Private" and "dup /CharStrings" put their
    // dictionaries into it.
    std::string clear = "%!FontType1-1.0: Test\n10 dict begin\n/FontName /Test def\n/FontType 1 def\n"
                        "/PaintType 0 def\n/UniqueID 4711 def\n/FontMatrix [0.001 0 0 0.001 0 0] def\n"
                        "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n";
    // RD and ND are defined in the bottom dictionary, where the run leaves
    // nothing, so that no operator beyond the dictionary words is needed.
    std::string plain = "/RD {string currentfile exch readstring pop} executeonly def\n"
                        "/ND {noaccess def} executeonly def\n"
                        "dup /Private 8 dict dup begin\n/lenIV 4 def\nend put\n"
        + body + "dup /CharStrings " + std::to_string(names.size()) + " dict dup begin\n";
    // RD reads exactly as many bytes as the number before it, starting after one space, so the 5
    // must match the length of xxxxx. The bytes are filler: the tests look at the names and the
    // count, not at outlines.
    for (const std::string& n : names)
        plain += "/" + n + " 5 RD xxxxx ND\n";
    // The font is registered under its own FontName, and closefile then ends the encrypted part.
    // The mark stays on the stack for the cleartomark of the trailer.
    plain += "end put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    // Four lead bytes go in front because a reader of eexec discards the first four after
    // decrypting them. With "abcd" the first cipher byte is 0xB8, which is neither white space nor
    // a hexadecimal digit, so the part reads as binary.
    std::string cipher = encrypt("abcd" + plain, IP_EEXEC_KEY);
    return clear + cipher + "\n" + std::string(512, '0') + "\ncleartomark\n";
}

// Fixture that builds fonts out of plain values. Each helper creates its objects in the document
// of the base class, so a test can nest the calls and has nothing of theirs to release.
class FontPrograms : public IpdTest
{
protected:
    void TearDown() override
    {
        // The fonts are released while the document still exists, because the call takes it. The
        // chain head is cleared next so that the base class does not meet pointers to freed fonts.
        ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
        doc->fontChain = nullptr;
        IpdTest::TearDown();
    }

    IPDict* dict(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreate(doc);
        for (auto& e : entries)
            put(d, e.first, e.second);
        return d;
    }

    // A program stream stored as object n (its feed goes with the document).
    IPObj program(int n, const std::string& bytes, IPDict* streamDict)
    {
        // A null streamDict stands for an empty dictionary. The number n becomes part of the
        // program's identity: object 20 is later found as "20 0 R" in the font directory, so
        // programs meant to run separately need different numbers.
        IPStream* s = ipStreamCreate(doc, doc->arena);
        ipStreamSetDict(s, streamDict ? streamDict : ipDictCreate(doc));
        ipStreamSetFeed(s, ipMemFeedCreateBytes(bytes.data(), bytes.size()));
        IPObj o;
        return store(n, *ipObjSetStream(s, &o));
    }

    // A Type 1 program with its lengths: clear text up to the line after
    // eexec, the encrypted part, and the zeros of the trailer.
    IPObj type1Stream(int n, const std::string& bytes, int length3 = -1)
    {
        // The clear text ends after the white space that follows eexec.
        size_t clear = bytes.find("eexec") + 5;
        // The program must contain eexec: a failed find plus 5 would wrap round to offset 4 and
        // give a meaningless Length1.
        while (clear < bytes.size() && (bytes[clear] == '\r' || bytes[clear] == '\n' || bytes[clear] == ' '))
            clear++;
        // A length3 of 0 or more is taken as given, counted from the end. Otherwise rfind lands on
        // the last ten zeros and the loop walks back over the remaining zeros and line ends. For
        // type1Program that gives 1 + 512 + 13 = 526 bytes, provided the cipher text does not
        // itself end in such a character.
        size_t trailer = length3 >= 0 ? bytes.size() - static_cast<size_t>(length3) : bytes.rfind("0000000000");
        while (length3 < 0 && trailer > 0 && (bytes[trailer - 1] == '0' || bytes[trailer - 1] == '\n' || bytes[trailer - 1] == '\r'))
            trailer--;
        // The three lengths add up to the size of the stream, whichever way the trailer was found.
        IPDict* d = dict({{"Length1", intObj(static_cast<int>(clear))}, {"Length2", intObj(static_cast<int>(trailer - clear))},
            {"Length3", intObj(static_cast<int>(bytes.size() - trailer))}});
        return program(n, bytes, d);
    }

    // Each call makes a new descriptor and font dictionary, so passing the same fontFile twice
    // gives two fonts over one program. The raw font is asked for separately with
    // ipFontGetRawFont.
    IPFont* type1Font(const IPObj& fontFile, const char* base = "NimbusSans-Regular")
    {
        IPDict* descriptor = dict({{"Type", nameObj("FontDescriptor")}, {"FontFile", fontFile}, {"Flags", intObj(32)}});
        IPDict* font = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("Type1")}, {"BaseFont", nameObj(base)},
            {"FontDescriptor", dictObj(descriptor)}});
        // Clearing here ties the message that a failing assertion prints to this font and not to
        // an earlier one.
        olkClearError();
        return ipDocGetFont(doc, font, nullptr);
    }

    IPArray* array(std::initializer_list<IPObj> items)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& item : items)
            ipArrayAppend(a, &item);
        return a;
    }
    IPObj nullObj()
    {
        IPObj o;
        return *ipObjSetNull(&o);
    }

    // Returns -1 when there is no raw font or no CharStrings, so a failed run shows up as a wrong
    // count and not as a null dereference.
    int charStringCount(IPRawFont* raw) { return raw && raw->charStrings ? ipDictGetCount(raw->charStrings) : -1; }
};

// Feeds one typeface in four forms: the whole program, the program cut before its trailer, an
// encrypted part that still has its segment header, and an encrypted part in hexadecimal. The
// glyph count must equal the one from fontTools in all four.
TEST_F(FontPrograms, UrwType1InItsForms)
{
    if (!quarntest::pathExists(kUrwProgram) || !quarntest::pathExists(kUrwSegments))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::string t1 = fileBytes(kUrwProgram);
    std::string expected;
    // The script prints -1 when the program has no UniqueID, and raw->uniqueID is held to the same
    // convention below.
    ASSERT_EQ(python("import sys\nfrom fontTools.t1Lib import T1Font\nf = T1Font(sys.argv[1])\nf.parse()\n"
                     "print(len(f['CharStrings']), f['UniqueID'] if 'UniqueID' in f.font else -1)",
                  {kUrwProgram}, &expected),
        0)
        << expected;
    int glyphs = 0, uniqueID = 0;
    std::sscanf(expected.c_str(), "%d %d", &glyphs, &uniqueID);
    // If the output could not be scanned, glyphs would still be 0 and the later comparisons would
    // mean nothing, so the test stops here.
    ASSERT_GT(glyphs, 100);

    // Clear text, binary encrypted part and the zeros' trailer.
    IPFont* font = type1Font(type1Stream(10, t1));
    ASSERT_NE(font, nullptr);
    IPRawFont* raw = ipFontGetRawFont(font);
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(raw->type, IP_PROGRAM_TYPE1);
    EXPECT_EQ(charStringCount(raw), glyphs);
    EXPECT_EQ(raw->uniqueID, uniqueID);
    EXPECT_NE(raw->privateDict, nullptr);
    EXPECT_NE(font->face, nullptr);
    // The face is made from the bytes the interpreter ran over: the whole program.
    EXPECT_EQ(raw->programData.size(), t1.size());
    ASSERT_NE(raw->encoding, nullptr);
    EXPECT_STREQ(ipArrayGet(raw->encoding, 65)->v.name->text, "A");

    // Without its trailer.
    std::string cut = t1.substr(0, t1.rfind("0000000000"));
    // rfind finds just the last ten zeros; the loop removes the lines of zeros before them. With a
    // length3 of 0, everything after the clear text then counts as encrypted.
    while (!cut.empty() && (cut.back() == '0' || cut.back() == '\n'))
        cut.pop_back();
    IPRawFont* noTrailer = ipFontGetRawFont(type1Font(type1Stream(11, cut, 0)));
    EXPECT_EQ(charStringCount(noTrailer), glyphs);

    // The encrypted part as a segment of the segmented format: its header
    // is read past.
    std::string pfb = fileBytes(kUrwSegments);
    // Returns the data of the segment at a given offset and sets next to the segment after it. The
    // header is six bytes, the last four being the length with the low byte first: 10 27 00 00
    // means 0x2710 = 10000, so next is at + 10006. The casts to uint8_t keep bytes from 0x80 up
    // from being sign-extended.
    auto segment = [&](size_t at, size_t* next) {
        uint32_t n = static_cast<uint8_t>(pfb[at + 2]) | static_cast<uint8_t>(pfb[at + 3]) << 8
            | static_cast<uint8_t>(pfb[at + 4]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(pfb[at + 5])) << 24;
        *next = at + 6 + n;
        return pfb.substr(at + 6, n);
    };
    size_t second = 0, third = 0;
    std::string clearText = segment(0, &second);
    // The data is not needed here, just the offset where the encrypted segment ends.
    segment(second, &third);
    // The substring starts at the header, not after it, so six header bytes stand between the
    // clear text and the cipher text.
    std::string withHeader = clearText + pfb.substr(second, third - second);
    // Length2 counts the cipher text without the six header bytes, although the stream holds them
    // too.
    IPDict* d = dict({{"Length1", intObj(static_cast<int>(clearText.size()))},
        {"Length2", intObj(static_cast<int>(third - second - 6))}, {"Length3", intObj(0)}});
    // FreeType takes no segment header inside a program: the font keeps its
    // raw font without a face.
    IPFont* withSegment = type1Font(program(12, withHeader, d));
    ipFontGetRawFont(withSegment);
    EXPECT_EQ(charStringCount(withSegment->program), glyphs);

    // The encrypted part in hexadecimal.
    std::string binary = pfb.substr(second + 6, third - second - 6);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    // Writes the high digit first and ends the line after every 32 bytes. Length2 has to count the
    // line ends as well: 100 bytes would become 200 digits and 3 line ends, 203 in all.
    for (size_t i = 0; i < binary.size(); i++) {
        hex += digits[static_cast<uint8_t>(binary[i]) >> 4];
        hex += digits[static_cast<uint8_t>(binary[i]) & 15];
        if (i % 32 == 31)
            hex += '\n';
    }
    IPDict* h = dict({{"Length1", intObj(static_cast<int>(clearText.size()))}, {"Length2", intObj(static_cast<int>(hex.size()))},
        {"Length3", intObj(0)}});
    IPFont* hexadecimal = type1Font(program(13, clearText + hex, h));
    // As with the segment form, the call's result is not used; the count is read from the program
    // kept in the font record.
    ipFontGetRawFont(hexadecimal);
    EXPECT_EQ(charStringCount(hexadecimal->program), glyphs);
}

// Two different font records over one stream must end up with the very same raw font pointer,
// which shows that the second font did not run the program again.
TEST_F(FontPrograms, OneProgramTwoFontsRunsOnce)
{
    IPObj file = type1Stream(20, type1Program({".notdef", "A"}));
    IPFont* first = type1Font(file, "Test");
    IPRawFont* raw = ipFontGetRawFont(first);
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(raw->uniqueID, 4711);
    IPFont* second = type1Font(file, "Test");
    ASSERT_NE(second, first);
    EXPECT_EQ(ipFontGetRawFont(second), raw);
    // The program's dictionary is found under its stream's reference.
    IPDict* directory = nullptr;
    ipDocFontContext(doc, &directory);
    IPObj* defined = ipDictGetQuietStr(directory, "20 0 R", IPOBJ_DICT);
    ASSERT_NE(defined, nullptr);
    EXPECT_EQ(defined->v.dict, raw->fontDict);
}

// The style is derived from the whole set of names. G41 occurs in both of the first two rows; what
// differs is G4A, with a hexadecimal letter, against G100, with three digits. A program with
// nothing but .notdef yields 2, not 0.
TEST_F(FontPrograms, NumericGlyphNamesAndStyles)
{
    struct Case {
        std::vector<std::string> names;
        int style;
    };
    std::vector<Case> cases = {
        {{".notdef", "G41", "G4A", "G5B"}, 1},
        {{".notdef", "G41", "G42", "G100"}, 2},
        {{".notdef", "g0A", "g41"}, 4},
        {{".notdef", "C300", "C65"}, 8},
        {{".notdef", "A", "B"}, 0},
        {{".notdef"}, 2},
    };
    // A fresh object number per case keeps a case from being answered with the raw font of the one
    // before.
    int n = 30;
    for (const Case& c : cases) {
        IPRawFont* raw = ipFontGetRawFont(type1Font(type1Stream(n++, type1Program(c.names)), "Test"));
        ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
        // The message shows the second name, or the first when there is just one, since 1 % 1 is
        // 0.
        EXPECT_EQ(raw->glyphNameStyle, c.style) << c.names[1 % c.names.size()];
    }
}

// Covers three dangers of running a program from a document: definitions left in the shared font
// directory, runs that do not end, and lengths that make no sense.
TEST_F(FontPrograms, HostileProgramsEndAndLeaveNothingBehind)
{
    IPDict* directory = nullptr;
    ipDocFontContext(doc, &directory);
    // A program that fills the bottom dictionary: its font stays, the rest goes.
    IPRawFont* raw = ipFontGetRawFont(
        type1Font(type1Stream(40, type1Program({".notdef", "A"}, "/junk1 1 def /junk2 (x) def\n")), "Test"));
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    // The whole key list is compared, so junk1 and junk2 must be gone and so must RD and ND. The
    // font itself is filed under its stream's reference, not under its name Test.
    std::vector<std::string> keys;
    for (IPDictEntry* e = ipDictFirstEntry(directory); e; e = ipDictNextEntry(e))
        keys.push_back(ipDictEntryGetKey(e));
    EXPECT_EQ(keys, std::vector<std::string> {"40 0 R"});

    // Loops that run for ever and allocations without end stop at the
    // run's budget or its allocation cap.
    auto start = std::chrono::steady_clock::now();
    // The loop body would run 2,000,000,001 times. The next two programs add an allocation per
    // round, strings and then arrays, to reach the memory limit too. The results are ignored,
    // since the test asks just that the calls return.
    ipFontGetRawFont(type1Font(type1Stream(41, type1Program({".notdef"}, "0 1 2000000000 { pop } for\n")), "Test"));
    ipFontGetRawFont(
        type1Font(type1Stream(42, type1Program({".notdef"}, "0 1 2000000000 { pop 60000 string } for\n")), "Test"));
    ipFontGetRawFont(
        type1Font(type1Stream(43, type1Program({".notdef"}, "0 1 2000000000 { pop 60000 array } for\n")), "Test"));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One generous bound covers the three runs together; it tells stopped loops from endless ones
    // and does not measure speed.
    EXPECT_LT(seconds, 60.0);

    // A negative Length2 reads nothing encrypted: no font, no substitute.
    std::string bytes = type1Program({".notdef"});
    // The 6 covers the five letters of eexec and the line end after them, so Length1 is right and
    // the negative Length2 is the one fault.
    IPDict* d = dict({{"Length1", intObj(static_cast<int>(bytes.find("eexec") + 6))}, {"Length2", intObj(-5)},
        {"Length3", intObj(0)}});
    IPFont* negative = type1Font(program(44, bytes, d), "Test");
    EXPECT_EQ(ipFontGetRawFont(negative), nullptr);
}

// Checks the decryption twice: ipEExecDecrypt byte by byte against fontTools, then the feed built
// on it, with its limit, its reset and its ownership of the source.
TEST_F(FontPrograms, EExecAgainstFontTools)
{
    std::string cipher;
    // 73 is odd, so the low byte runs through all 256 values before it repeats, and 300 bytes
    // include every possible cipher byte.
    for (int i = 0; i < 300; i++)
        cipher += static_cast<char>((i * 73 + 11) & 0xFF);
    std::string hex;
    char pair[3];
    for (unsigned char c : cipher) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    std::string expected;
    ASSERT_EQ(python("import sys\nfrom fontTools.misc import eexec\n"
                     "print(eexec.decrypt(bytes.fromhex(sys.argv[1]), 55665)[0].hex())",
                  {hex}, &expected),
        0)
        << expected;
    // The key is updated through the pointer at each call, so the bytes must be passed once each
    // and in order.
    uint16_t r = IP_EEXEC_KEY;
    std::string ours;
    for (unsigned char c : cipher) {
        std::snprintf(pair, sizeof pair, "%02x", ipEExecDecrypt(c, &r));
        ours += pair;
    }
    EXPECT_EQ(ours + "\n", expected);

    // The feed: its first byte is the fifth of the part; a limit of 0 gives
    // nothing; a reset starts the key again but not the source.
    IPFeed* source = ipMemFeedCreateBytes(cipher.data() + 4, cipher.size() - 4);
    IPFeed* feed = ipEExecFeedCreate(source, reinterpret_cast<const uint8_t*>(cipher.data()), 10, 0);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(ipFeedGetc(feed), std::stoi(expected.substr(8, 2), nullptr, 16));
    uint8_t rest[20];
    // Twenty bytes are asked for and nine arrive: the limit of 10 less the one already taken.
    EXPECT_EQ(ipFeedRead(feed, rest, 20), 9);
    EXPECT_EQ(ipFeedGetc(feed), -1);
    // The reset also renews the limit: the feed gave -1 just before and gives a byte after it. The
    // source has moved past its first ten bytes, indexes 4 to 13 of cipher, so index 14 comes
    // next.
    feed->opReset(feed);
    int again = ipFeedGetc(feed); // the 15th cipher byte, decrypted as if it were the 5th
    uint16_t k = IP_EEXEC_KEY;
    for (int i = 0; i < 4; i++)
        ipEExecDecrypt(static_cast<uint8_t>(cipher[static_cast<size_t>(i)]), &k);
    EXPECT_EQ(again, ipEExecDecrypt(static_cast<uint8_t>(cipher[14]), &k));
    ipFeedClose(feed);
    // The source is used again after the first feed was closed. Closing an eexec feed thus leaves
    // its source open, and the test closes the source itself.
    IPFeed* none = ipEExecFeedCreate(source, reinterpret_cast<const uint8_t*>(cipher.data()), 0, 0);
    EXPECT_EQ(ipFeedGetc(none), -1);
    ipFeedClose(none);
    ipFeedClose(source);

    // Cipher text longer than the feed reads ahead, taken by bytes and by
    // reads of odd sizes, deciphers as one run up to the limit; the source
    // keeps what lies past the limit.
    std::string longer;
    for (int i = 0; i < 10000; i++)
        longer += static_cast<char>((i * 151 + 7) & 0xFF);
    const uint8_t first[4] = {1, 2, 3, 4};
    uint16_t key = IP_EEXEC_KEY;
    for (uint8_t b : first)
        ipEExecDecrypt(b, &key);
    std::string want;
    // Only 9000 of the 10000 bytes are expected, which leaves 1000 in the source beyond the limit.
    for (int i = 0; i < 9000; i++)
        want += static_cast<char>(ipEExecDecrypt(static_cast<uint8_t>(longer[static_cast<size_t>(i)]), &key));
    IPFeed* longSource = ipMemFeedCreateBytes(longer.data(), longer.size());
    IPFeed* longFeed = ipEExecFeedCreate(longSource, first, 9000, 0);
    std::string got;
    uint8_t piece[777];
    // A full round takes 1 + 777 = 778 bytes. Eleven rounds give 8558, and the twelfth takes the
    // last 442, so the limit falls in the middle of a read. The test on n matters because a read
    // may find nothing left after the single byte.
    for (int c; (c = ipFeedGetc(longFeed)) >= 0;) {
        got += static_cast<char>(c);
        int n = ipFeedRead(longFeed, piece, sizeof piece);
        if (n > 0)
            got.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, want);
    // Checked while longFeed is still open, so the bytes past the limit must be available without
    // waiting for a close.
    EXPECT_EQ(ipFeedGetc(longSource), static_cast<uint8_t>(longer[9000]));
    ipFeedClose(longFeed);
    ipFeedClose(longSource);
}

// One TrueType stream is used by a simple font and by a CIDFontType2. Each kind needs its own raw
// font, as the types differ, but further fonts of a kind must get the existing one.
TEST_F(FontPrograms, TrueTypeAndCidFontShareOneStream)
{
    using namespace sfnttest;
    std::string bytes = sfnt(basicTables(5, cmap({{3, 1, format4({{65, 69, -64}})}})));
    IPObj file = program(50, bytes, nullptr);
    // Each call makes a new descriptor around the same file object, so sharing can come from the
    // stream alone and not from a common descriptor.
    auto descriptor = [&]() { return dictObj(dict({{"Type", nameObj("FontDescriptor")}, {"FontFile2", file}})); };
    IPDict* simple = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("TrueType")}, {"BaseFont", nameObj("Tiny")},
        {"FontDescriptor", descriptor()}});
    IPRawFont* first = ipFontGetRawFont(ipDocGetFont(doc, simple, nullptr));
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(first->type, IP_PROGRAM_TRUETYPE);

    // Wraps a new CIDFontType2 in a Type0 font. Just the CIDToGIDMap varies, either the name
    // Identity or a stream.
    auto type0 = [&](IPObj cidToGid) {
        IPDict* info = dict({{"Registry", stringObj("Adobe")}, {"Ordering", stringObj("Identity")}, {"Supplement", intObj(0)}});
        IPDict* cid = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("CIDFontType2")}, {"BaseFont", nameObj("Tiny")},
            {"CIDSystemInfo", dictObj(info)}, {"FontDescriptor", descriptor()}, {"CIDToGIDMap", cidToGid}});
        IPObj kid = dictObj(cid);
        return dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("Tiny-Identity-H")},
            {"Encoding", nameObj("Identity-H")}, {"DescendantFonts", arrayObj(array({kid}))}});
    };
    IPFont* identity = ipDocGetFont(doc, type0(nameObj("Identity")), nullptr);
    ASSERT_NE(identity, nullptr);
    IPRawFont* second = ipFontGetRawFont(identity);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->type, IP_PROGRAM_CIDTRUETYPE);
    EXPECT_NE(second, first);
    EXPECT_STREQ(second->ordering, "Identity");
    EXPECT_EQ(identity->cidToGid, nullptr);
    // The value in file is resolved first, because the cached raw fonts are entries of the
    // stream's own dictionary. The two kinds occupy separate keys there and do not overwrite each
    // other.
    IPDict* streamDict = ipStreamGetDict(ipObjGetStream(ipDocResolveValue(doc, &file)));
    EXPECT_NE(ipDictFindEntryStr(streamDict, "RawFont"), nullptr);
    EXPECT_NE(ipDictFindEntryStr(streamDict, "RawFont2"), nullptr);

    // A third font of either kind reuses one of them; an odd CIDToGIDMap
    // drops its last byte.
    IPDict* mapDict = ipDictCreate(doc);
    // The length is given because the literal contains zero bytes. The pairs 00 01 and 00 02 map
    // CID 0 to glyph 1 and CID 1 to glyph 2, and the fifth byte has no partner. CID 2 lies past
    // the table and gets glyph 0.
    IPObj map = program(51, std::string("\0\1\0\2\0", 5), mapDict);
    IPFont* mapped = ipDocGetFont(doc, type0(map), nullptr);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(ipFontGetRawFont(mapped), second);
    ASSERT_EQ(mapped->cidToGidSize, 2);
    EXPECT_EQ(mapped->cidToGid[1], 2);
    EXPECT_EQ(ipCIDTrueTypeCodeToGlyph(&second->tt, mapped, 1), 2);
    EXPECT_EQ(ipCIDTrueTypeCodeToGlyph(&second->tt, mapped, 2), 0);
    IPDict* again = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("TrueType")}, {"BaseFont", nameObj("Tiny")},
        {"FontDescriptor", descriptor()}});
    EXPECT_EQ(ipFontGetRawFont(ipDocGetFont(doc, again, nullptr)), first);
}

// Widths are written either as a start CID with a list or as first, last and one width. In the
// first case CIDs 0 and 1 are listed, the five sevens become "2 6 7", and CID 7 starts a new list.
// Three equal widths stay in a list, while five become a range. Zero widths are left out, so the
// last case starts at CID 1 and resumes at 4.
TEST_F(FontPrograms, WArrays)
{
    struct Case {
        std::vector<int> widths;
        const char* w;
    };
    std::vector<Case> cases = {
        {{1, 2, 7, 7, 7, 7, 7, 3}, "[0 [1 2] 2 6 7 7 [3]]"},
        {{5, 5, 5}, "[0 [5 5 5]]"},
        {{7, 7, 7, 7, 7}, "[0 4 7]"},
        {{0, 4, 0, 0, 6, 6}, "[1 [4] 4 [6 6]]"},
    };
    for (const Case& c : cases) {
        IPDict* d = ipDictCreate(doc);
        ASSERT_EQ(ipCIDFontPutWArray(doc, d, c.widths.data(), static_cast<int>(c.widths.size())), 0);
        std::string w = text(*ipDictGetQuietStr(d, "W", -1));
        // Removes the space after an opening bracket so the expected strings stay readable. Each
        // pass deletes one space, so the loop ends.
        for (size_t at; (at = w.find("[ ")) != std::string::npos;)
            w.erase(at + 1, 1);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(ipNumberToInt(ipDictGetQuietStr(d, "DW", -1)), 1000);
    }
    // With nothing but zero widths the call still succeeds, but it writes no W entry.
    IPDict* none = ipDictCreate(doc);
    int zeros[3] = {0, 0, 0};
    EXPECT_EQ(ipCIDFontPutWArray(doc, none, zeros, 3), 0);
    EXPECT_EQ(ipDictFindEntryStr(none, "W"), nullptr);
}

TEST_F(FontPrograms, CidToGidMapOfDejaVuAgainstFontTools)
{
    if (!quarntest::pathExists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    IPObj file = program(60, fileBytes(kDejaVu), nullptr);
    IPDict* descriptor = dict({{"Type", nameObj("FontDescriptor")}, {"FontFile2", file}});
    IPDict* font = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("TrueType")}, {"BaseFont", nameObj("DejaVuSans")},
        {"FontDescriptor", dictObj(descriptor)}});
    IPRawFont* raw = ipFontGetRawFont(ipDocGetFont(doc, font, nullptr));
    ASSERT_NE(raw, nullptr) << olkGetErrorMessage();
    IPDict* cid = ipDictCreate(doc);
    ASSERT_EQ(ipFontAddCidToGIDMap(doc, cid, raw), 0) << olkGetErrorMessage();
    IPObj* map = ipDictGetQuietStr(cid, "CIDToGIDMap", IPOBJ_STREAM);
    ASSERT_NE(map, nullptr);
    std::string table;
    ASSERT_EQ(ipStreamRewind(map->v.stream), 0);
    char block[4096];
    for (int n; (n = ipStreamRead(map->v.stream, block, sizeof block)) > 0;)
        table.append(block, static_cast<size_t>(n));
    // Codes of 256 and above map through the cmap as fontTools reads it.
    std::string expected;
    // The script stops below 0x10000 because the codes compared here are those that two bytes can
    // express.
    ASSERT_EQ(python("import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                     "m = f['cmap'].getcmap(3, 1).cmap\n"
                     "print(' '.join('%d:%d' % (c, f.getGlyphID(m[c])) for c in sorted(m) if 256 <= c < 0x10000))",
                  {kDejaVu}, &expected),
        0);
    int checked = 0;
    for (const std::string& item : splitText(expected.substr(0, expected.find('\n')), ' ')) {
        int code = 0, glyph = 0;
        std::sscanf(item.c_str(), "%d:%d", &code, &glyph);
        // A code's glyph takes two bytes at twice the code, high byte first: 0x1234 is read from
        // offsets 0x2468 and 0x2469. The assertion keeps a short table from being read past its
        // end.
        ASSERT_LT(static_cast<size_t>(code) * 2 + 1, table.size()) << code;
        int ours = static_cast<uint8_t>(table[static_cast<size_t>(code) * 2]) << 8 | static_cast<uint8_t>(table[static_cast<size_t>(code) * 2 + 1]);
        EXPECT_EQ(ours, glyph) << "code " << code;
        checked++;
    }
    // Empty output from the script would skip the comparisons and pass unnoticed; this count
    // prevents that.
    EXPECT_GT(checked, 1000);
    // Below 256 the codes of the segments take the glyph of their WinAnsi
    // name: 0xE9 is eacute.
    std::string eacute;
    ASSERT_EQ(python("import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                     "print(f.getGlyphID('eacute'))",
                  {kDejaVu}, &eacute),
        0);
    // Offset 0x1D2 is 2 * 0xE9.
    EXPECT_EQ(static_cast<uint8_t>(table[0x1D2]) << 8 | static_cast<uint8_t>(table[0x1D3]), std::atoi(eacute.c_str()));

    // The W array from the advances.
    IPFont record {};
    // A zeroed record with just its program set is enough here, since the widths come from the raw
    // font.
    record.program = raw;
    IPDict* widths = ipDictCreate(doc);
    ASSERT_EQ(ipCIDType2FontAddWidthsArray(doc, widths, &record), 0);
    EXPECT_NE(ipDictGetQuietStr(widths, "W", IPOBJ_ARRAY), nullptr);

    // Not TrueType: error 14.
    IPRawFont type3;
    type3.type = IP_PROGRAM_TYPE3;
    EXPECT_EQ(ipFontAddCidToGIDMap(doc, cid, &type3), OLK_E_UNEXPECTED_FORMAT);
}

TEST_F(FontPrograms, InstalledFontNamesAgainstFontTools)
{
    if (!quarntest::pathExists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::string bytes = fileBytes(kDejaVu);
    // This stream is created without an arena, unlike those of program(), so the test closes the
    // feed and frees the stream itself.
    IPStream* s = ipStreamCreate(doc, nullptr);
    IPFeed* feed = ipMemFeedCreateBytes(bytes.data(), bytes.size());
    ipStreamSetFeed(s, feed);
    // The three strings come back as the caller's property and are released with std::free. The
    // symbol flag starts at -1 so that the 0 checked below must have been written by the call.
    char *full = nullptr, *family = nullptr, *style = nullptr;
    int symbol = -1;
    ASSERT_EQ(ipGetTTFontNameFromFile(s, &full, &family, &style, kDejaVu, &symbol, nullptr, 0), 0);
    std::string expected;
    // Names 4, 1 and 2 are the full name, the family and the style, here in their Windows Unicode,
    // US English records. They are printed in the order in which the results are joined below.
    ASSERT_EQ(python("import sys\nfrom fontTools.ttLib import TTFont\nn = TTFont(sys.argv[1])['name']\n"
                     "print(n.getName(4, 3, 1, 0x409).toUnicode())\nprint(n.getName(1, 3, 1, 0x409).toUnicode())\n"
                     "print(n.getName(2, 3, 1, 0x409).toUnicode())",
                  {kDejaVu}, &expected),
        0);
    EXPECT_EQ(std::string(full ? full : "") + "\n" + (family ? family : "") + "\n" + (style ? style : "") + "\n", expected);
    EXPECT_EQ(symbol, 0);
    std::free(full);
    std::free(family);
    std::free(style);
    ipFeedClose(feed);
    ipStreamFree(s);
    EXPECT_EQ(ipGetTTFontNameFromFile(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), OLK_E_PARSE);
}

// A Type 3 font has no program stream; its raw font is made from the font dictionary. CharProcs
// must come back as the same dictionary, no face is made, and Name serves as the FontName.
TEST_F(FontPrograms, Type3Fonts)
{
    // The procedure for "a" can be null because the test never draws the glyph.
    IPDict* procs = dict({{"a", nullObj()}});
    IPDict* named = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("Type3")}, {"Name", nameObj("T3")},
        {"FontMatrix", arrayObj(array({realObj(0.001f), intObj(0), intObj(0), realObj(0.001f), intObj(0), intObj(0)}))},
        {"CharProcs", dictObj(procs)}, {"FontBBox", arrayObj(array({intObj(0), intObj(0), intObj(1), intObj(1)}))}});
    IPFont* font = ipDocGetFont(doc, named, nullptr);
    ASSERT_NE(font, nullptr);
    IPRawFont* raw = ipFontGetRawFont(font);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->type, IP_PROGRAM_TYPE3);
    EXPECT_EQ(ipType3GetCharProcs(raw), procs);
    EXPECT_EQ(font->face, nullptr);
    EXPECT_STREQ(ipDictGetQuietStr(raw->fontDict, "FontName", IPOBJ_NAME)->v.name->text, "T3");
    // Without FontMatrix there is no raw font.
    IPFont record {};
    record.dict = dict({{"Name", nameObj("T")}});
    EXPECT_EQ(ipType3CreateRawFont(doc, &record, procs), nullptr);
}

} // namespace
