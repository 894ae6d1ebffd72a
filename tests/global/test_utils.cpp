/*
 * Checks the helpers for numbers, sorting, dates, strings, paths, patterns and encodings, largely
 * through tables whose rows pair an input with its expected result. The loops add the input to the
 * failure text, so a broken row can be found without a debugger. The tests run with a fresh global
 * record, which the number helpers take their format from. The locale is shared by the whole
 * process, so the test that changes it puts it back at its end. Results come back in three ways,
 * and the tests treat them accordingly: in a buffer of the caller, in one owned by the library, or
 * on the heap for the test to free.
 */
#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "platform/program.h"
#include "test_support.h"
#include "tests/common/oracles.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes ownership of a heap string and returns its text. A null pointer becomes "<NULL>", because
// a std::string cannot be built from null; freeing null does nothing.
std::string take(char* s)
{
    std::string out = s ? s : "<NULL>";
    free(s);
    return out;
}

} // namespace

// Adds nothing to GlobalTest but a suite name of its own.
class Utils : public GlobalTest {};

TEST_F(Utils, FloatToStrDropsTrailingZeros)
{
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {100, "100"},
        {0.5, "0.5"},
        {-1.25, "-1.25"},
        {12.5, "12.5"},
        {12.0, "12"},
        {-0.0004, "0"},
        {0.0004, "0"},
        {0.0005, "0.001"},
        {-0.0, "0"},
        {1234567.125, "1234567.125"},
        // Beyond the 32-bit integer range a whole number keeps a point, so a
        // reader takes it for a real and does not overflow an integer.
        {1e60, "999999999999999949387135297074018866963645011013410073083904.0"},
        {-3.4e38, "-339999999999999996123846586046231871488.0"},
        {2147483647.0, "2147483647"},
        {-2147483647.0, "-2147483647"},
        {2147483648.0, "2147483648.0"},
        {9999999999.0, "9999999999.0"},
        {2147483648.5, "2147483648.5"},
    };
    // The record starts with the format "%.3f", so 0.0005 rounds up to 0.001 while -0.0004 rounds
    // to zero and loses its sign as well. 2147483647 is the last whole number written without a
    // point; 2147483648 becomes 2147483648.0.
    for (const Case& c : cases)
        EXPECT_STREQ(olkFloatToStr(c.x), c.text) << c.x;
    // The precise form keeps the 0.0004 that the three decimals above turn into 0.
    EXPECT_STREQ(olkFloatToStrPrecise(0.0004), "0.0004");
    EXPECT_STREQ(olkFloatToStrPrecise(0), "0");
    EXPECT_STREQ(olkFormatFloat("%.7f", 1.0 / 3), "0.3333333");
    olkGlobalSetNumberFormat("%.1f");
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3; the tie goes to the even digit.
    EXPECT_STREQ(olkFloatToStr(2.25), "2.2");
    olkGlobalSetNumberFormat("%.3f");
}

TEST_F(Utils, FloatToStrRingHoldsOneHundredResultsPerThread)
{
    const char* first = olkFloatToStr(1.5);
    // The text is copied, because the pointer would follow whatever a later call writes into the
    // same buffer.
    std::string firstText = first;
    // With the call above these make one hundred results, and none of the 99 may land in the first
    // buffer.
    for (int i = 0; i < 99; ++i)
        EXPECT_NE(olkFloatToStr(i + 0.25), first);
    EXPECT_STREQ(first, firstText.c_str());
    // Another thread's calls leave this thread's results alone.
    std::thread other([this] {
        olkGlobalAttach(global);
        // 500 calls would go round a shared ring of one hundred five times and overwrite the first
        // result.
        for (int i = 0; i < 500; ++i)
            olkFloatToStr(i * 3.5);
    });
    other.join();
    EXPECT_STREQ(first, "1.5");
    EXPECT_EQ(olkFloatToStr(7.75), first); // the 101st call reuses the first buffer
    EXPECT_STREQ(first, "7.75");
}

TEST_F(Utils, NumbersIgnoreAGermanLocale)
{
    // A null locale name asks for the current setting without changing it. The answer is copied,
    // since a later setlocale call may overwrite the string it points to.
    std::string previous = setlocale(LC_ALL, nullptr);
    QUARN_NEED_ORACLE(setlocale(LC_ALL, "de_DE.UTF-8"), "the de_DE.UTF-8 locale (scripts/install-deps generates it)");
    char probe[32];
    // snprintf follows the locale, so its comma proves the switch took effect. Without that proof
    // the checks below could pass under a locale that uses a point anyway.
    snprintf(probe, sizeof probe, "%.1f", 12.5);
    EXPECT_STREQ(probe, "12,5"); // the locale is really in force
    EXPECT_STREQ(olkFloatToStr(12.5), "12.5");
    EXPECT_STREQ(olkFloatToStrPrecise(0.0004), "0.0004");
    EXPECT_STREQ(olkFormatFloat("%f", -3.75), "-3.75");

    TempDir dir;
    // The same numbers go through a preferences file and back. Neither a decimal comma in 1.25 nor
    // group separators in 1234567 may reach the file.
    Prefs* prefs = olkPrefsCreate("T", 12);
    olkPrefsSetC(prefs, "S", "Zoom", olkFloatToStr(1.25));
    olkPrefsSetInt(prefs, "S", "Count", 1234567);
    ASSERT_EQ(olkPrefsWrite(prefs, dir.file("de.cfg").c_str()), 0);
    olkPrefsFree(prefs);
    std::string text = readFile(dir.file("de.cfg"));
    EXPECT_NE(text.find("Zoom =1.25;"), std::string::npos);
    EXPECT_NE(text.find("Count =1234567;"), std::string::npos);
    // The old object is freed, so the pointer is cleared before olkPrefsLoad receives its address
    // and fills it in.
    prefs = nullptr;
    ASSERT_EQ(olkPrefsLoad(&prefs, dir.file("de.cfg").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "Count"), 1234567);
    olkPrefsFree(prefs);
    setlocale(LC_ALL, previous.c_str());
}

namespace {
// The comparator of shell_sort takes no context argument, so the gaps are collected in a global
// that must be cleared before each sort.
std::vector<long> g_gaps;
// Orders integers upwards and records how far apart the compared elements are. The test stores
// each index as its own value, so the difference of two values is their distance. A gap is added
// when it differs from the last one, so a whole pass at one distance leaves a single entry.
int recordGap(const void* a, const void* b)
{
    long gap = *static_cast<const int*>(b) - *static_cast<const int*>(a);
    if (g_gaps.empty() || g_gaps.back() != gap)
        g_gaps.push_back(gap);
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}
// Compares by subtraction, multiplied by the direction from the context: 1 sorts upwards, -1
// downwards. The test values lie below 1009, so the difference cannot overflow.
int compareInts(const void* a, const void* b, void* direction)
{
    int d = *static_cast<int*>(direction);
    return d * (*static_cast<const int*>(a) - *static_cast<const int*>(b));
}
} // namespace

TEST_F(Utils, ShellSortGapSequence)
{
    // On sorted input nothing moves, so each comparison pairs elements one gap apart.
    for (auto [count, gaps] :
        {std::pair<int, std::vector<long>> {5, {2, 1}}, {12, {5, 2, 1}}, {100, {45, 20, 9, 4, 1}}}) {
        std::vector<int> values(count);
        for (int i = 0; i < count; ++i)
            values[i] = i;
        g_gaps.clear();
        shell_sort(values.data(), values.size(), sizeof(int), recordGap);
        EXPECT_EQ(g_gaps, gaps) << count;
    }
}

TEST_F(Utils, ShellSortSortsSmallAndLargeElements)
{
    std::vector<int> values;
    // 1009 is prime and does not divide 7919, so the 1000 values are distinct and well scattered.
    for (int i = 0; i < 1000; ++i)
        values.push_back((i * 7919) % 1009);
    int descending = -1;
    shell_sort_r(values.data(), values.size(), sizeof(int), compareInts, &descending);
    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_GE(values[i - 1], values[i]);

    // An element far larger than an int. The payload repeats the key as text, so a move that
    // copied part of an element would leave the two out of step. The key has to stay the first
    // member, because the comparator goes by the first byte.
    struct Big {
        unsigned char key;
        char payload[300];
    };
    std::vector<Big> bigs(50);
    for (size_t i = 0; i < bigs.size(); ++i) {
        bigs[i].key = static_cast<unsigned char>((i * 37) % 251);
        snprintf(bigs[i].payload, sizeof bigs[i].payload, "%u", bigs[i].key);
    }
    shell_sort(bigs.data(), bigs.size(), sizeof(Big), compareFirstByteDescending);
    for (size_t i = 0; i < bigs.size(); ++i) {
        if (i) {
            ASSERT_GE(bigs[i - 1].key, bigs[i].key);
        }
        EXPECT_EQ(std::to_string(bigs[i].key), bigs[i].payload);
    }
}

TEST_F(Utils, RomanNumerals)
{
    struct Case {
        int n;
        const char* text;
    } cases[] = {
        {49, "xlix"},
        {3999, "mmmcmxcix"},
        {1994, "mcmxciv"},
        {4000, "mV"},
        {0, ""},
        {8, "viii"},
        {3999999, "MMMCMXCmXcmxcix"},
    };
    // Small letters keep their usual value and capitals stand for a thousand times as much. So mV
    // is 5000 less 1000, and 3999999 reads MMM, CM, XC, mX and cmxcix: 3000000 + 900000 + 90000 +
    // 9000 + 999. Zero gives an empty text, not null.
    for (const Case& c : cases) {
        char buffer[32];
        const char* text = olkRomanNumeral(c.n, buffer);
        ASSERT_NE(text, nullptr) << c.n;
        EXPECT_STREQ(text, c.text) << c.n;
    }
    char buffer[32];
    // 3999999 is the largest number accepted; the next one and negative numbers return null.
    EXPECT_EQ(olkRomanNumeral(4000000, buffer), nullptr);
    EXPECT_EQ(olkRomanNumeral(-1, buffer), nullptr);
}

TEST_F(Utils, PdfDates)
{
    char out[200];
    // The "D:" prefix may be missing, as the second call shows, and a date that stops after the
    // year still serves a format that asks for the year alone.
    olkPDFDateFormat(out, "%d.%m.%Y", "D:20201231235959+01'00'");
    EXPECT_STREQ(out, "31.12.2020");
    olkPDFDateFormat(out, "%H:%M:%S", "20200102030405");
    EXPECT_STREQ(out, "03:04:05");
    olkPDFDateFormat(out, "%Y", "D:2020");
    EXPECT_STREQ(out, "2020");
    // Destination and source may be one buffer.
    strcpy(out, "D:19991231000000Z");
    olkPDFDateFormat(out, "%Y-%m-%d", out);
    EXPECT_STREQ(out, "1999-12-31");

    std::string now = olkPDFDateNow();
    // Two characters of prefix and fourteen digits from year to second make 16; no time zone
    // follows.
    ASSERT_EQ(now.size(), 16u);
    EXPECT_EQ(now.substr(0, 2), "D:");
    EXPECT_EQ(now.find_first_not_of("0123456789", 2), std::string::npos);
}

TEST_F(Utils, StringHelpers)
{
    // The index form takes the text sought first, while olkStrcasestr below takes it second. An
    // empty text is found at 0, a missing one gives -1.
    EXPECT_EQ(olkStrcasestrIndex("ab", "AAB"), 1);
    EXPECT_EQ(olkStrcasestrIndex("", "AAB"), 0);
    EXPECT_EQ(olkStrcasestrIndex("x", "AAB"), -1);
    EXPECT_STREQ(olkStrcasestr("Hello World", "WORLD"), "World");
    EXPECT_EQ(olkStrcasestr("Hello", "xyz"), nullptr);
    EXPECT_EQ(olkStricmp("ABC", "abc"), 0);
    EXPECT_LT(olkStricmp("abc", "abd"), 0);
    EXPECT_EQ(olkStrnicmp("ABCx", "abcy", 3), 0);
    // The result is the difference of the first unequal letters after case folding, here -1.
    EXPECT_EQ(olkStrnicmp("aBc", "abd", 3), 'c' - 'd');

    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // next letter, e, is one.
    char text[64] = "Gr\xc3\x9c\xc3\x9f"
                    "e Und";
    olkStrLower(text);
    EXPECT_STREQ(text,
        "gr\xc3\x9c\xc3\x9f"
        "e und"); // UTF-8 bytes are left whole
    olkStrUpper(text);
    EXPECT_STREQ(text,
        "GR\xc3\x9c\xc3\x9f"
        "E UND");
    olkStrSpacesToUnderscores(text);
    EXPECT_STREQ(text,
        "GR\xc3\x9c\xc3\x9f"
        "E_UND");
    strcpy(text, " a b  c ");
    olkStrRemoveSpaces(text);
    EXPECT_STREQ(text, "abc");
    // The result points at the space itself, not at the word behind it.
    EXPECT_STREQ(olkStrFindSpace("ab cd"), " cd");

    char buffer[32];
    EXPECT_STREQ(olkFormatThousands(buffer, 1234567), "1,234,567");
    EXPECT_STREQ(olkFormatThousands(buffer, 999), "999");
    EXPECT_STREQ(olkFormatThousands(buffer, 0), "0");
    EXPECT_STREQ(olkFormatThousands(buffer, 1000), "1,000");

    // Unlike strncpy, this ends the text after the three copied characters, so the target needs
    // room for four, and it returns the length copied.
    EXPECT_EQ(olkStrncpy(buffer, "abcdef", 3), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(olkStrcpy(buffer, nullptr), 0u);
    EXPECT_EQ(take(olkStrdup("dup")), "dup");

    char dirty[] = "\x01\x02 \tabc\x7f"
                   "d\n";
    // The blank and the tab go along with the control characters and the 0x7f byte. The returned
    // length is what the check uses to build its string.
    int n = olkStrCleanPrintable(dirty, static_cast<int>(strlen(dirty)));
    EXPECT_EQ(std::string(dirty, n), "abcd");
    EXPECT_EQ(olkStrIsAscii("abc~"), 1);
    EXPECT_EQ(olkStrIsAscii("abc\x7f"), 0);
    // Reading stops at the first character that is no hex digit, so the z is left out.
    EXPECT_EQ(olkHexValue("1aFz"), 0x1afu);
    EXPECT_EQ(olkHexDigitValue('g'), -1);
    EXPECT_EQ(olkIsHexDigit(u'\uff10'), 0);
}

// The one hexadecimal digit reader of the libraries (scanner, strings, filters,
// preferences, colours, XML): every byte value against strtol, and values that
// are no byte at all (end of data, UTF-16 units).
TEST_F(Utils, HexDigitValueOfEveryByte)
{
    for (int c = 0; c < 256; c++) {
        char text[2] = {static_cast<char>(c), 0};
        char* end = nullptr;
        // strtol leaves end at the start when it reads no digit, which stands for the expected -1.
        // Byte 0 makes an empty string and takes the same path.
        long value = std::strtol(text, &end, 16);
        EXPECT_EQ(olkHexDigitValue(c), end == text ? -1 : value) << c;
    }
    // 0x130 and 'A' + 256 have the low bytes of '0' and 'A', so a reader that cut its argument
    // down to a byte would wrongly take them for digits.
    for (int c : {-1, 0x130, 0xff10, 'A' + 256})
        EXPECT_EQ(olkHexDigitValue(c), -1) << c;
}

TEST_F(Utils, NumberClassification)
{
    struct Case {
        const char* text;
        int integer, real;
    } cases[] = {
        {"12", 1, 0},
        {"-12", 1, 0},
        {"+0", 1, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"1.5", 0, 1},
        {"-.5", 0, 1},
        {"1.", 0, 1},
        {"1.2.3", 0, 0},
        {"12E5", 0, 1},
        {"12E-5", 0, 1},
        {"1.2E5", 0, 0},
        {"E5", 0, 0},
        {"1a", 0, 0},
    };
    // No row is both integer and real. A point may stand at either end of the digits, and an
    // exponent makes a real of 12E5, but a point together with an exponent, as in 1.2E5, is
    // rejected.
    for (const Case& c : cases) {
        EXPECT_EQ(olkStrIsInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(olkStrIsFloat(c.text), c.real) << c.text;
        EXPECT_EQ(olkStrIsNumber(c.text), c.integer || c.real) << c.text;
    }
}

TEST_F(Utils, PathHelpers)
{
    struct Split {
        const char* path;
        const char* folder;
        const char* name;
    } splits[] = {
        {"/a/b/c.pdf", "/a/b", "c.pdf"},
        {"c.pdf", "", "c.pdf"},
        {"/c.pdf", "", "/c.pdf"},
        {"a\\b/c", "a\\b", "c"},
        {"C:\\x\\y", "C:\\x", "y"},
        {"dir/", "dir", ""},
    };
    for (const Split& s : splits) {
        // Both buffers start as "?", so an output that was not written differs from one that was
        // set to empty.
        char folder[64] = "?", name[64] = "?";
        // The last slash or backslash divides the path and belongs to neither part. A separator at
        // the very start does not divide: /c.pdf keeps its slash in the name and has no folder.
        olkPathSplit(folder, name, s.path);
        EXPECT_STREQ(folder, s.folder) << s.path;
        EXPECT_STREQ(name, s.name) << s.path;
    }
    EXPECT_STREQ(olkPathFileName("/a/b.pdf"), "b.pdf");
    EXPECT_STREQ(olkPathFileName("a\\b/c"), "c");
    // Without a separator the result is null, not the name itself, so a caller has to handle that
    // case.
    EXPECT_EQ(olkPathFileName("plain"), nullptr);

    char base[64], extension[64];
    olkSplitExtension(base, extension, "archive.tar.gz");
    EXPECT_STREQ(base, "archive.tar");
    EXPECT_STREQ(extension, "gz");
    // A leading dot belongs to the name and starts no extension.
    olkSplitExtension(base, extension, ".profile");
    EXPECT_STREQ(base, ".profile");
    EXPECT_STREQ(extension, "");
    // The dots in the folder play no part, and the last extension alone is removed from the name.
    olkPathStem(base, "/docs/v1.2/report.final.pdf");
    EXPECT_STREQ(base, "report.final");

    IChar ifolder[64], iname[64];
    istrPathSplit(ifolder, iname, u"/a/\u00e9t\u00e9.pdf");
    EXPECT_EQ(std::u16string(ifolder), u"/a");
    EXPECT_EQ(std::u16string(iname), u"\u00e9t\u00e9.pdf");
    istrSplitExtension(ifolder, iname, u"\u00e9t\u00e9.pdf");
    EXPECT_EQ(std::u16string(ifolder), u"\u00e9t\u00e9");
    EXPECT_EQ(std::u16string(iname), u"pdf");

    // A file name beyond the file system's 255 bytes loses whole characters at its middle.
    std::string name;
    // 200 letters of two bytes and ".pdf" make 404 bytes, well beyond the limit of 255.
    for (int i = 0; i < 200; ++i)
        name += "\xc3\xa9";
    std::string path = "/folder/" + name + ".pdf";
    // The name is shortened in place, so the path is copied into a writable buffer with its own
    // terminator.
    std::vector<char> limited(path.begin(), path.end());
    limited.push_back(0);
    olkPathLimitName(limited.data());
    std::string result = limited.data();
    ASSERT_EQ(result.rfind("/folder/", 0), 0u);
    // "/folder/" is eight bytes long; the limit applies to the name behind it.
    std::string shortened = result.substr(8);
    EXPECT_LE(shortened.size(), 255u);
    // Dropping whole two-byte letters can leave the name one byte short of the limit, hence 254 is
    // accepted too.
    EXPECT_GE(shortened.size(), 254u);
    EXPECT_EQ(cstrIsValidUTF8(shortened.c_str()), 1);
    EXPECT_EQ(shortened.substr(shortened.size() - 4), ".pdf");
}

TEST_F(Utils, FontNames)
{
    EXPECT_STREQ(olkStripSubsetTag("ABCDEF+Helvetica"), "Helvetica");
    EXPECT_STREQ(olkStripSubsetTag("Helvetica"), "Helvetica");
    // This text keeps its prefix although it has the same six capitals and plus sign as the first
    // one.
    EXPECT_STREQ(olkStripSubsetTag("ABCDEF+FPEF"), "ABCDEF+FPEF");
    // A style after a comma is dropped, but one after a hyphen stays, as the next line shows.
    EXPECT_STREQ(olkFontNamePrettify("TimesNewRoman,Bold"), "Times New Roman");
    EXPECT_STREQ(olkFontNamePrettify("Arial-BoldMT"), "Arial-Bold MT");
    EXPECT_STREQ(olkFontNamePrettify("Times New Roman"), "Times New Roman");
}

TEST_F(Utils, PatternMatching)
{
    struct Case {
        const char* text;
        const char* pattern;
        int ignoreCase;
        int match;
    } cases[] = {
        {"font.ttf", "*.ttf", 0, 1},
        {"FONT.TTF", "*.ttf", 1, 1},
        {"FONT.TTF", "*.ttf", 0, 0},
        {"abc", "a?c", 0, 1},
        {"ac", "a?c", 0, 0},
        {"a*c", "a\\*c", 0, 1},
        {"abc", "a\\*c", 0, 0},
        {"one\ntwo", "one^two", 0, 1},
        {"one\rtwo", "one$two", 0, 1},
        {"one\ntwo", "onetwo", 0, 1},
        {"abc\n\r", "abc", 0, 1},
        {"abc\nx", "abc", 0, 0},
        {"", "*", 0, 1},
        {"", "", 0, 1},
        {"x", "", 0, 0},
        {"abcabd", "*abd", 0, 1},
        {"\xc3\xa9t\xc3\xa9", "?t?", 0, 1},
    };
    // A question mark stands for one character, not one byte, so the two-byte letters in the last
    // row match. A backslash makes the star literal, ^ matches a line feed and $ a carriage
    // return. A break may also be passed over by a pattern that does not mention it.
    for (const Case& c : cases)
        EXPECT_EQ(cstrMatchPattern(c.text, c.pattern, c.ignoreCase), c.match) << c.text << " ~ " << c.pattern;
    // Many runs against a long text that does not match: no exponential search.
    std::string text(255, 'a');
    // The text holds no b, so a matcher that tried each way of sharing the letters among the stars
    // would practically not finish.
    EXPECT_EQ(cstrMatchPattern(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", 0), 0);
}

TEST_F(Utils, UrlsAndRandomLetters)
{
    struct Case {
        const char* text;
        int url;
    } cases[] = {
        {"www.example.com", 1},
        {"WWW.Example.COM/path", 1},
        {"http://www.example.com", 1},
        {"www.example", 0},
        {"see www.example.com", 0},
        {"www.ex ample.com", 0},
        {"www.a.b", 0},
        {"mailto:someone@www.x.y", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(olkLooksLikeURL(c.text), c.url) << c.text;

    char letters[33];
    // The size includes the terminator, so 33 bytes hold 32 letters.
    olkRandomLetters(letters, sizeof letters);
    EXPECT_EQ(strlen(letters), 32u);
    EXPECT_EQ(olkIsRandomLetters(letters), 1);
    EXPECT_EQ(olkIsRandomLetters("abc!"), 0);
    char other[33];
    olkRandomLetters(other, sizeof other);
    EXPECT_STRNE(letters, other);
}

TEST_F(Utils, Base64)
{
    // The zero and the 0xff byte make sure that the data is handled by length and not as a C
    // string.
    const unsigned char bytes[] = {'M', 'a', 'n', 0, 0xff, 'x'};
    for (size_t n = 0; n <= sizeof bytes; ++n) {
        char* text = nullptr;
        ASSERT_EQ(base64_encode(bytes, n, &text), 0);
        // Three bytes, or what is left of them, become four characters: n = 4 gives 6 / 3 * 4 = 8,
        // and n = 0 an empty text.
        EXPECT_EQ(strlen(text), (n + 2) / 3 * 4);
        unsigned char* back = nullptr;
        size_t count = 0;
        ASSERT_EQ(base64_decode(text, strlen(text), &back, &count), 0) << text;
        EXPECT_EQ(count, n);
        EXPECT_EQ(memcmp(back, bytes, n), 0);
        free(text);
        free(back);
    }
    unsigned char* out = nullptr;
    size_t count = 0;
    // Line breaks are skipped: TWFu gives M, a, n and AP94 gives 0, 0xff, x, the six bytes above.
    const char wrapped[] = "TWFu\r\nAP94\n";
    ASSERT_EQ(base64_decode(wrapped, strlen(wrapped), &out, &count), 0);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(memcmp(out, bytes, 6), 0);
    free(out);
    // These fail for too much padding, data after padding, missing padding, or too few characters
    // before it.
    for (const char* bad : {"TQ===", "TQ==TQ==", "TWF", "T===", "=="}) {
        EXPECT_EQ(base64_decode(bad, strlen(bad), &out, &count), 42) << bad;
        // The pointer still held the address of the freed buffer before the first round, so this
        // shows that a failure sets it to null.
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(olkGetErrorMessage(), "unable to decode string");
    }
}

TEST_F(Utils, SmallHelpers)
{
    const unsigned char be[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(readBE32(be), 0x12345678u);
    // The third word is a guard: the size is given in bytes, and 5 bytes reach into the second
    // word but not beyond it.
    uint32_t words[3] = {0, 0, 0xdeadbeef};
    olkFillWhite32(words, 5); // rounded up to two words
    EXPECT_EQ(words[0], 0x00ffffffu);
    EXPECT_EQ(words[1], 0x00ffffffu);
    EXPECT_EQ(words[2], 0xdeadbeefu);
    EXPECT_FLOAT_EQ(olkHypot(3, 4), 5);

    const char block[] = "one\0two\0\0three"; // the unterminated tail is left out
    int count = 0;
    // The length leaves out the terminator the compiler adds, which is why the last text is
    // unterminated. The empty text between two zeros counts as an entry, and a null pointer ends
    // the array.
    char** array = makeStringArray(block, sizeof block - 1, &count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(array[0], "one");
    EXPECT_STREQ(array[1], "two");
    EXPECT_STREQ(array[2], "");
    EXPECT_EQ(array[3], nullptr);
    // One free is enough; the strings are not released separately.
    free(array);
    EXPECT_EQ(makeStringArray(block, 0, &count), nullptr);

    char version[32];
    // The numbers start at -1, so a part that is not filled in would show up in the text compared
    // below.
    int major = -1, minor = -1, third = -1;
    getProgramVersion(&major, &minor, &third);
    EXPECT_EQ(std::string(olkVersionText(version)),
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(third));
    char folder[4096];
    EXPECT_GT(strlen(getProgramFolderUTF8(folder, sizeof folder)), 0u);
}

TEST_F(Utils, TextEditsInPlace)
{
    char text[] = "  \xc3\xa9 t\xc3\xa9-1 ";
    utf8RemoveSpaces(text);
    EXPECT_STREQ(text, "\xc3\xa9t\xc3\xa9-1");
    utf8KeepAlnum(text);
    EXPECT_STREQ(text,
        "\xc3\xa9t\xc3\xa9"
        "1");
    char lead[] = "--(\xc3\xa9t\xc3\xa9)";
    // Removal stops at the first letter or digit, so the closing bracket stays.
    utf8SkipToAlnum(lead);
    EXPECT_STREQ(lead, "\xc3\xa9t\xc3\xa9)");
    // A stray continuation byte would grow when re-encoded: the text is not overrun.
    char stray[] = "a \x80";
    utf8RemoveSpaces(stray);
    // The array has room for three characters and the terminator.
    EXPECT_LE(strlen(stray), 3u);
    EXPECT_EQ(take(utf8TrimControls("abc\r\n\t")), "abc");

    IChar units[] = u"a\r\nb\nc\rd";
    // A carriage return followed by a line feed counts as one break, so the text gets shorter.
    istrNormaliseCR(units);
    EXPECT_EQ(std::u16string(units), u"a\rb\rc\rd");
    IChar spaced[] = u" a\tb\nc ";
    istrRemoveSpaces(spaced);
    EXPECT_EQ(std::u16string(spaced), u"abc");
    // The skip passes the word, the blanks behind it and the opening bracket.
    EXPECT_EQ(std::u16string(istrSkipWord(u"word  (rest")), u"rest");
}
