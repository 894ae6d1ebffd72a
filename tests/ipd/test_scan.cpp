// The token scanner: token boundaries, literal and hexadecimal strings, names,
// numbers, comments, CMap mode, and the values tokens become.
#include "ipd_support.h"
#include "ipmemfeed.h"
#include "ipscan.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

// Runs byte strings through the token scanner by way of an in-memory feed and checks what comes
// out. One helper loops over the feed and lists the class and raw text of its tokens; another
// converts the first token into an object, so escapes and number limits are checked on the decoded
// value. Both read the token from the scratch buffer of the shared parse context, which the next
// scan reuses. Modes and counters set on that context outlast a single feed, so the order of calls
// within a test matters.
class ScanTest : public IpdTest
{
protected:
    // The tokens of the bytes, each as "<class>:<text>", and the code of a
    // scanner error ("!<code>") when one ends the scan.
    std::vector<std::string> tokens(const std::string& bytes)
    {
        IPFeed* feed = ipMemFeedCreateBytes(bytes.data(), bytes.size());
        EXPECT_NE(feed, nullptr);
        std::vector<std::string> out;
        // Indexed by the result of ipScanClassify, so the order of these labels has to follow the
        // numeric values of the token classes.
        static const char* kClass[] = {"name", "string", "hex", "real", "int", "word"};
        // The bound keeps a scanner that stops making progress from hanging the test.
        for (int guard = 0; guard < 10000; guard++) {
            // A result of -1 ends the data and -2 reports an error; otherwise n is the length of
            // the token in ctx->scratch, copied below by that length before the next call.
            int n = ipScanToken(ctx, feed);
            if (n == -1)
                break;
            if (n == -2) {
                out.push_back("!" + std::to_string(olkGetError()));
                break;
            }
            out.push_back(std::string(kClass[ipScanClassify(ctx->scratch, n)]) + ":"
                + std::string(ctx->scratch, static_cast<size_t>(n)));
        }
        ipFeedClose(feed);
        return out;
    }

    // The value of the first token of the bytes.
    IPObj value(const std::string& bytes)
    {
        IPFeed* feed = ipMemFeedCreateBytes(bytes.data(), bytes.size());
        int n = ipScanToken(ctx, feed);
        IPObj v;
        ipObjSetNull(&v);
        // A type that no expected value uses: input that yields no token then fails the caller's
        // type check instead of passing as null.
        v.type = 0xff;
        if (n > 0) {
            EXPECT_EQ(ipScanTokenToObj(ctx, ctx->scratch, n, &v), 0) << bytes;
        }
        ipFeedClose(feed);
        return v;
    }

    // EXPECT_EQ does not leave the function, so the type is tested again before the string member
    // is read. Copying by length keeps zero bytes inside the string.
    std::string bytesOf(const IPObj& v)
    {
        EXPECT_EQ(v.type, IPOBJ_STRING);
        if (v.type != IPOBJ_STRING)
            return "";
        return std::string(v.v.string->data(), static_cast<size_t>(v.v.string->length));
    }
};

using Tokens = std::vector<std::string>;

TEST_F(ScanTest, TokenBoundaries)
{
    // A minus sign starts a new token after a number but not inside a word: "5-3" gives 5 and -3,
    // while "a-b" stays whole. In the binary header case the six bytes before "/A" yield no token.
    struct Case {
        std::string input;
        Tokens expected;
    } cases[] = {
        {"[1 2]", {"word:[", "int:1", "int:2", "word:]"}}, {"/A/B", {"name:/A", "name:/B"}},
        {"5-3 -5", {"int:5", "int:-3", "int:-5"}}, {"1.5-2", {"real:1.5", "int:-2"}}, {"a-b", {"word:a-b"}},
        {"<</Type/Page>>", {"word:<<", "name:/Type", "name:/Page", "word:>>"}}, {"<>", {"hex:<>"}},
        {"{dup}", {"word:{", "word:dup", "word:}"}},
        {"0 0 1 rg/F1 12 Tf", {"int:0", "int:0", "int:1", "word:rg", "name:/F1", "int:12", "word:Tf"}},
        {"%comment\n42", {"int:42"}}, {"12%comment\r13", {"int:12", "int:13"}},
        {"abc%x\ndef", {"word:abc", "word:def"}}, {"a(b)", {"word:a", "string:(b)"}},
        {"x>y", {"word:x", "word:>y"}}, {"  \t\r\n  ", {}},
        {"A\fB", {"word:A", "word:B"}}, // a form feed is white space
        {std::string("\x80\x01\x06\x00\x00\x00/A", 8), {"name:/A"}}, // binary font segment header
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.input), c.expected) << c.input;
    // Zero bytes are white space; in CMap mode one before any token ends the data.
    EXPECT_EQ(tokens(std::string("1\0002", 3)), (Tokens {"int:1", "int:2"}));
    // The mode stays on for the rest of the test, so the checks for normal scanning have to come
    // first.
    ipParseContextSetCMapMode(ctx, 1);
    // Here the zero byte directly follows the 1 and merely ends that token, so the 2 is still
    // read.
    EXPECT_EQ(tokens(std::string("1\0002", 3)), (Tokens {"int:1", "int:2"}));
    // The space already ended the 1, so the next scan meets the zero byte before any token and
    // reports the end; the 2 is never reached.
    EXPECT_EQ(tokens(std::string("1 \0002", 4)), (Tokens {"int:1"}));
}

TEST_F(ScanTest, LiteralStrings)
{
    // An octal escape takes at most three digits: "\0053" is byte 5 followed by the character 3. A
    // backslash before a line end joins the lines, with CR LF counting as one, while an unescaped
    // line end is kept. An unterminated string gives the text "bad string", not a scanner error.
    struct Case {
        std::string input;
        std::string bytes;
    } cases[] = {
        {"(abc)", "abc"},
        {"(a\\)b)", "a)b"},
        {"(a(b)c)", "a(b)c"},
        {"(\\101)", "A"},
        {"(\\8)", "8"},
        {"(\\0053)",
            std::string("\005"
                        "3")},
        {"(\\12x)", "\nx"},
        {"(\\777)", "\xff"},
        {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\"},
        {"(a\\\nb)", "ab"},
        {"(a\\\r\nb)", "ab"},
        {"(a\\\rb)", "ab"},
        {"(line\r\nbreak)", "line\r\nbreak"},
        {"(\\q)", "q"},
        {"()", ""},
        {std::string("(a\0b)", 5), std::string("a\0b", 3)},
        {"(abc", "bad string"},
        {"(a\\", "bad string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(value(c.input)), c.bytes) << c.input;
}

TEST_F(ScanTest, HexStrings)
{
    IPObj v = value("<41 42>");
    EXPECT_EQ(bytesOf(v), "AB");
    // The object remembers that it was written in hexadecimal.
    EXPECT_EQ(v.v.string->hex, 1);
    EXPECT_EQ(bytesOf(value("<>")), "");
    EXPECT_EQ(bytesOf(value("< 4\n1\t4 >")), "A@"); // odd digit count: the last one is the high nibble
    EXPECT_EQ(bytesOf(value("<6a6B>")), "jk");
    // Unlike an unterminated literal string, this ends the scan with error 12 and yields no token.
    EXPECT_EQ(tokens("<4142"), (Tokens {"!12"}));
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Unterminated hex string"), std::string::npos);
}

TEST_F(ScanTest, Names)
{
    // The type check tells a failed conversion from the valid empty name "/", since both return an
    // empty string.
    auto name = [&](const std::string& input) {
        IPObj v = value(input);
        EXPECT_EQ(v.type, IPOBJ_NAME) << input;
        return v.type == IPOBJ_NAME ? std::string(ipNameGetStr(v.v.name)) : std::string();
    };
    EXPECT_EQ(name("/A#20B"), "A B");
    EXPECT_EQ(name("/#41#42"), "AB");
    EXPECT_EQ(name("/Lime#20Green"), "Lime Green");
    EXPECT_EQ(name("/A#zz"), "A#zz"); // not an escape: kept as written
    EXPECT_EQ(name("/A#4"), "A#4");
    EXPECT_EQ(name("/"), "");
    EXPECT_EQ(name(std::string("/") + std::string(255, 'n')), std::string(255, 'n'));

    // The limit of 255 excludes the slash and applies on conversion: the scanner still delivers
    // all 257 characters. The value helper expects conversion to succeed, so the steps are written
    // out here.
    std::string tooLong = std::string("/") + std::string(256, 'n');
    IPFeed* feed = ipMemFeedCreateBytes(tooLong.data(), tooLong.size());
    int n = ipScanToken(ctx, feed);
    ASSERT_EQ(n, 257);
    IPObj v;
    EXPECT_EQ(ipScanTokenToObj(ctx, ctx->scratch, n, &v), 12);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Name too long"), std::string::npos);
    ipFeedClose(feed);
}

TEST_F(ScanTest, Numbers)
{
    struct Case {
        const char* input;
        int type;
        // A double holds every 32-bit integer exactly, which a float would not, so one field
        // serves both types.
        double value;
    } cases[] = {
        {"1.5", IPOBJ_REAL, 1.5},
        {".5", IPOBJ_REAL, 0.5},
        {"-.5", IPOBJ_REAL, -0.5},
        {"4.", IPOBJ_REAL, 4.0},
        {"5.", IPOBJ_REAL, 5.0},
        {"+1.25", IPOBJ_REAL, 1.25},
        {"1E3", IPOBJ_REAL, 1000.0},
        {"2.5E-1", IPOBJ_REAL, 0.25},
        {"E5", IPOBJ_REAL, 0.0},
        {"1E999", IPOBJ_REAL, FLT_MAX}, // beyond the float range: the largest float, never infinity
        {"1E-999", IPOBJ_REAL, 0.0},
        {"12", IPOBJ_INT, 12},
        {"-7", IPOBJ_INT, -7},
        {"+", IPOBJ_INT, 0},
        {"-", IPOBJ_INT, 0},
        // Beyond 32 bits: the nearest integer there is, never a wrapped one.
        {"2147483647", IPOBJ_INT, 2147483647.0},
        {"+2147483647", IPOBJ_INT, 2147483647.0},
        {"2147483648", IPOBJ_INT, 2147483647.0},
        {"4294967297", IPOBJ_INT, 2147483647.0},
        {"9999999999", IPOBJ_INT, 2147483647.0},
        {"123456789012345678901234567890", IPOBJ_INT, 2147483647.0},
        {"-2147483648", IPOBJ_INT, -2147483648.0},
        {"-2147483649", IPOBJ_INT, -2147483648.0},
        {"-9999999999", IPOBJ_INT, -2147483648.0},
        {"00000000000000000000012", IPOBJ_INT, 12},
    };
    for (const Case& c : cases) {
        // Clamping goes by value, not by digit count: 4294967297 is 2^32 + 1 and would wrap to 1,
        // yet gives 2147483647, while 12 behind many zeros stays 12.
        IPObj v = value(c.input);
        ASSERT_EQ(v.type, c.type) << c.input;
        if (c.type == IPOBJ_REAL)
            EXPECT_FLOAT_EQ(v.v.r, static_cast<float>(c.value)) << c.input;
        else
            EXPECT_EQ(v.v.i, static_cast<int>(c.value)) << c.input;
    }
    // Not numbers: a lower-case e, two points, trailing letters.
    for (const char* word : {"1e3", "1.2.3", "12a", "--1"})
        EXPECT_EQ(ipScanClassify(word, static_cast<int>(std::strlen(word))), IP_TOKEN_WORD) << word;
}

TEST_F(ScanTest, RealsIgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // The condition itself switches the locale. German uses a decimal comma, so a locale-dependent
    // parser would stop at the point and read 1.5 as 1.
    QUARN_NEED_ORACLE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), "the de_DE.UTF-8 locale");
    IPObj v = value("1.5");
    // Restored before the assertion, which may leave the test early; the locale is process-wide
    // and would carry over into later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(v.type, IPOBJ_REAL);
    EXPECT_FLOAT_EQ(v.v.r, 1.5f);
}

TEST_F(ScanTest, LongTokensStopAtTheLimit)
{
    // Ten characters over the limit: the scanner cuts the word there, and the remainder comes back
    // as a second token.
    std::string word(IP_TOKEN_MAX + 10, 'a');
    Tokens t = tokens(word);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].size(), std::string("word:").size() + IP_TOKEN_MAX);
    EXPECT_EQ(t[1], "word:" + std::string(10, 'a'));
    // A string that fills the buffer is bad; a hexadecimal one is an error.
    EXPECT_EQ(bytesOf(value("(" + std::string(IP_TOKEN_MAX, 'x') + ")")), "bad string");
    EXPECT_EQ(tokens("<" + std::string(IP_TOKEN_MAX + 5, '4') + ">"), (Tokens {"!12"}));
}

TEST_F(ScanTest, BracesTrackProcedureDepth)
{
    ctx->procDepth = 1; // as after the { handler ran
    // Called for its effect on the context: from 1, two opening braces and one closing brace leave
    // 2.
    tokens("{ { } ");
    EXPECT_EQ(ctx->procDepth, 2);
    // The depth carries over to this new feed; four closing braces take it from 2 to 0, where it
    // stays.
    tokens("} } } }");
    EXPECT_EQ(ctx->procDepth, 0); // never below 0
}

// quarntool tokens: one token per line as "<type> <text>".
TEST(TokensTool, PrintsOneTokenPerLine)
{
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    quarntest::TempDir dir;
    std::string path = dir.file("tokens.txt");
    auto tokensOf = [&](const std::string& bytes, int* status) {
        quarntest::writeFile(path, bytes);
        std::string out;
        *status = quarntest::run({tool, "tokens", path}, &out, "/dev/null", true);
        return out;
    };
    int status = -1;
    // The line break inside the string is printed as an escape, which keeps one token to a line,
    // and the hexadecimal string loses its space.
    EXPECT_EQ(
        tokensOf("1 0 obj << /Type /A#20B /S (a\\(\n) /H <41 42> /R -.5 >> [4.] {x} endobj foo", &status),
        "integer 1\ninteger 0\nkeyword obj\ndictbegin <<\nname /Type\nname /A#20B\nname /S\n"
        "string (a\\(\\n)\nname /H\nhexstring <4142>\nname /R\nreal -.5\ndictend >>\narraybegin [\n"
        "real 4.\narrayend ]\nprocbegin {\nword x\nprocend }\nkeyword endobj\nword foo\n");
    EXPECT_EQ(status, 0);
    std::string out = tokensOf("1 <41", &status);
    EXPECT_EQ(status, 1);
    // Tokens read before the error are still printed, ahead of the message.
    EXPECT_EQ(out.substr(0, 10), "integer 1\n");
    EXPECT_NE(out.find("Unterminated hex string"), std::string::npos);
}

} // namespace
