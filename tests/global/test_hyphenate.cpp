// Hyphenation dictionaries, break points and word stems.
#include "global/core/diag.h"
#include "global/language/hyphenate.h"
#include "global/text/istr.h"
#include "test_support.h"
#include "tests/common/oracles.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kEnUs[] = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns/tex/hyph-en-us.tex";

// The values of a word as a vector (n - 1 of them for n letters).
std::vector<int> valuesOf(const HyphenDict* dict, const std::u16string& word, int* result = nullptr)
{
    // The array is filled with -7, which is not a value the checks expect, so the first -7 left
    // marks the end of what was written. A word that is refused therefore gives an empty vector.
    int values[OLK_HYPHEN_MAX_WORD];
    for (int& v : values)
        v = -7;
    int r = olkHyphenateWord(dict, word.c_str(), values);
    if (result)
        *result = r;
    std::vector<int> out;
    for (int v : values) {
        if (v == -7)
            break;
        out.push_back(v);
    }
    return out;
}

// Returns the word with hyphens at its allowed breaks. left and right are the fewest letters that
// must stand before the first break and after the last one.
std::string marked(const HyphenDict* dict, const char* word, int left = 1, int right = 1)
{
    IChar* w = utf8toistrAlloc(word);
    // There is at most one hyphen for each letter, so twice the length and a terminator are
    // enough.
    std::vector<IChar> out(istrlen(w) * 2 + 1);
    int rc = olkHyphenateWordMarked(dict, w, left, right, out.data(), out.size());
    std::free(w);
    if (rc < 0)
        return "<overflow>";
    // Both conversions allocate with malloc, so each result is copied or used up before std::free.
    char* text = istrtoUTF8Alloc(out.data());
    std::string s = text;
    std::free(text);
    return s;
}

// Frees the shared dictionary after each test, before the base class is torn down. Dictionaries
// that a test obtained itself are released in the test.
class HyphenateTest : public GlobalTest
{
protected:
    void TearDown() override
    {
        olkHyphenationDictFree();
        GlobalTest::TearDown();
    }

    // A dictionary in the temporary folder.
    std::string write(const std::string& name, const std::string& text) { return dir.write(name, text); }

    TempDir dir;
};

TEST_F(HyphenateTest, ExceptionsGiveTheirOwnBreaks)
{
    std::string path = write("small.tex",
        "% a small dictionary\n"
        "\\patterns{ % the patterns\n"
        "1ba 2bl\n"
        "}\n"
        "\\hyphenation{\n"
        "ta-ble TA-BLE\n"
        "}\n");
    HyphenDict* dict = loadHyphenationDict(path.c_str());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->patternCount, 2);
    EXPECT_EQ(dict->exceptionCount, 2);
    int result = -1;
    // Five letters have four gaps. The exception ta-ble allows a break after the second letter, so
    // the value at index 1 is 1.
    EXPECT_EQ(valuesOf(dict, u"table", &result), (std::vector<int> {0, 1, 0, 0}));
    EXPECT_EQ(result, 1);
    // Words are lower-cased and exceptions are not, so TA-BLE never matches:
    // "Table" takes the exception ta-ble, and "tabla" the patterns.
    EXPECT_EQ(valuesOf(dict, u"Table"), (std::vector<int> {0, 1, 0, 0}));
    // In "tabla" the pattern 2bl puts 2 before the b, and 1ba does not match. An even value
    // forbids the break.
    EXPECT_EQ(valuesOf(dict, u"tabla"), (std::vector<int> {0, 2, 0, 0}));
    olkHyphenationDictRelease(dict);
}

TEST_F(HyphenateTest, PatternsFollowLiang)
{
    // Patterns of several lengths; the highest value at a gap wins and odd allows a break.
    std::string path = write("liang.tex",
        "\\patterns{\n"
        ".ab4 1c 2cd a3b\n"
        "e1f\n"
        "}\n");
    HyphenDict* dict = loadHyphenationDict(path.c_str());
    ASSERT_NE(dict, nullptr);
    // Sorted by letter count, then letters, with the length index.
    ASSERT_EQ(dict->patternCount, 5);
    // The index is by letter count less one, and a leading stop counts as a letter. One pattern
    // has one letter (c) and starts at 0, three have two (ab, cd, ef) and start at 1, and .ab has
    // three and starts at 4. -2 marks a length beyond the longest pattern.
    EXPECT_EQ(dict->patterns[0].letterCount, 1);
    EXPECT_EQ(dict->lengthIndex[0], 0);
    EXPECT_EQ(dict->lengthIndex[1], 1);
    EXPECT_EQ(dict->lengthIndex[2], 4);
    EXPECT_EQ(dict->lengthIndex[3], -2);
    // "abcd": .ab4 gives 4 after b (at the word start only), 1c and 2cd give 2 before c.
    EXPECT_EQ(valuesOf(dict, u"abcd"), (std::vector<int> {3, 4, 0}));
    // Inside a word the leading-stop pattern does not match.
    EXPECT_EQ(valuesOf(dict, u"xabcd"), (std::vector<int> {0, 3, 2, 0}));
    int result = -1;
    EXPECT_EQ(valuesOf(dict, u"ef", &result), (std::vector<int> {1}));
    EXPECT_EQ(result, 1);
    // Without a matching pattern the values are still written, as zeros, and the result 0 says
    // that there is no break.
    EXPECT_EQ(valuesOf(dict, u"xy", &result), (std::vector<int> {0}));
    EXPECT_EQ(result, 0);
    olkHyphenationDictRelease(dict);
}

TEST_F(HyphenateTest, WordsAreCutAndBounded)
{
    std::string path = write("cut.tex", "\\patterns{\n1f 1v\n}\n");
    HyphenDict* dict = loadHyphenationDict(path.c_str());
    ASSERT_NE(dict, nullptr);
    // Only the part before the hyphen is hyphenated.
    EXPECT_EQ(valuesOf(dict, u"self-evident"), (std::vector<int> {0, 0, 1}));
    // The pattern 1v would break "evident" before its v if that part were looked at. It is copied
    // unchanged instead.
    EXPECT_EQ(marked(dict, "self-evident"), "sel-f-evident");
    // Fewer than two letters: nothing written, no break.
    int result = -1;
    EXPECT_TRUE(valuesOf(dict, u"f", &result).empty());
    EXPECT_EQ(result, 0);
    // 255 units are taken, 256 are refused without output.
    std::u16string longWord(254, u'a');
    longWord += u'f';
    // 254 times a and one f make 255 letters with 254 gaps, and 1f allows the break in the last of
    // them.
    EXPECT_EQ(valuesOf(dict, longWord, &result).size(), 254u);
    EXPECT_EQ(result, 1);
    longWord += u'a';
    EXPECT_TRUE(valuesOf(dict, longWord, &result).empty());
    EXPECT_EQ(result, 0);
    olkHyphenationDictRelease(dict);
}

TEST_F(HyphenateTest, InputAccentsAndHexLetters)
{
    // TeX notation for letters is decoded: \'e is é, ^^e4 is ä and \"o is ö. That leaves the
    // patterns 1é and äö1, to which main.tex adds x1y for a total of 3.
    write("extra.tex", "\\patterns{\n1\\'e ^^e4\"o1\n}\n");
    std::string path = write("main.tex",
        "\\input extra\n"
        "\\patterns{\n"
        "x1y }\n"
        "\\hyphenation{ab-cd}\n");
    HyphenDict* dict = loadHyphenationDict(path.c_str());
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(dict->patternCount, 3);
    EXPECT_EQ(dict->exceptionCount, 1);
    // 1é allows a break before the last letter of "café", index 2. In the next word äö1 allows one
    // after the ö, also index 2.
    EXPECT_EQ(valuesOf(dict, u"caf\u00e9"), (std::vector<int> {0, 0, 1}));
    EXPECT_EQ(valuesOf(dict, u"a\u00e4\u00f6b"), (std::vector<int> {0, 0, 1}));
    EXPECT_EQ(valuesOf(dict, u"axy"), (std::vector<int> {0, 1}));
    EXPECT_EQ(valuesOf(dict, u"abcd"), (std::vector<int> {0, 1, 0}));
    olkHyphenationDictRelease(dict);
}

TEST_F(HyphenateTest, LoadingFailures)
{
    EXPECT_EQ(loadHyphenationDict(dir.file("missing.tex").c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "Hyphenation dictionary '"), nullptr);

    // An \input followed only by blanks names no file, and the whole load fails, although valid
    // patterns come after it.
    std::string path = write("noname.tex", "\\input   \n\\patterns{a1b}\n");
    EXPECT_EQ(loadHyphenationDict(path.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 14);

    // The included name gets ".tex" added, as the message shows, and a missing include makes the
    // outer load fail too.
    path = write("absent.tex", "\\input nothere\n");
    EXPECT_EQ(loadHyphenationDict(path.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "nothere.tex"), nullptr);

    // A file that inputs itself stops instead of recursing without end.
    path = write("loop.tex", "\\input loop\n");
    EXPECT_EQ(loadHyphenationDict(path.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 14);
}

// olkHyphenationDictGet hands out a counted hold on the shared dictionary, and each hold has to be
// given back with olkHyphenationDictRelease.
TEST_F(HyphenateTest, SharedDictionaryIsCountedAndReplacedSafely)
{
    std::string a = write("a.tex", "\\patterns{\n1b\n}\n");
    std::string b = write("b.tex", "\\patterns{\n1c\n}\n");
    HyphenDict* first = olkHyphenationDictGet(a.c_str());
    ASSERT_NE(first, nullptr);
    // The same path gives the same dictionary without loading it again.
    HyphenDict* again = olkHyphenationDictGet(a.c_str());
    EXPECT_EQ(again, first);
    // Both calls count, although they returned the same pointer.
    EXPECT_EQ(global->hyphenDictUses, 2);
    olkHyphenationDictRelease(again);
    EXPECT_EQ(global->hyphenDictUses, 1);

    // Another path replaces the shared dictionary, but the holder's stays valid.
    HyphenDict* second = olkHyphenationDictGet(b.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(global->hyphenDict, second);
    // The break before b comes from a.tex, which shows that the first dictionary still works after
    // b.tex took its place as the shared one.
    EXPECT_EQ(valuesOf(first, u"ab"), (std::vector<int> {1}));
    EXPECT_EQ(valuesOf(second, u"ac"), (std::vector<int> {1}));
    olkHyphenationDictRelease(first);

    // Freeing the shared one leaves the holder's alone too.
    olkHyphenationDictFree();
    EXPECT_EQ(global->hyphenDict, nullptr);
    EXPECT_EQ(valuesOf(second, u"ac"), (std::vector<int> {1}));
    olkHyphenationDictRelease(second);

    // A failed load leaves no dictionary behind.
    EXPECT_NE(olkHyphenationDictGet(a.c_str()), nullptr);
    // The pointer returned above was not kept, so the hold is given back through the shared
    // pointer. The dictionary stays shared after that, until the failed load removes it.
    olkHyphenationDictRelease(static_cast<HyphenDict*>(global->hyphenDict));
    EXPECT_EQ(olkHyphenationDictGet(dir.file("none.tex").c_str()), nullptr);
    EXPECT_EQ(global->hyphenDict, nullptr);
}

TEST_F(HyphenateTest, AmericanEnglishMatchesTeX)
{
    char path[4096];
    // The expected breaks belong to the patterns of a TeX installation, so the test depends on
    // that file being found.
    QUARN_NEED_ORACLE(olkHyphenationFindDict("hyph-en-us.tex", path, sizeof path) == 0,
        "hyph-en-us.tex (texlive-lang-english)");
    HyphenDict* dict = olkHyphenationDictGet(path);
    ASSERT_NE(dict, nullptr);
    // TeX's own breaks with \lefthyphenmin=2 and \righthyphenmin=3.
    const struct {
        const char* word;
        const char* tex;
    } cases[] = {
        {"hyphenation", "hy-phen-ation"},
        {"table", "ta-ble"},
        {"hyphenate", "hy-phen-ate"},
        {"computer", "com-puter"},
        {"algorithm", "al-go-rithm"},
        {"programming", "pro-gram-ming"},
        {"associate", "as-so-ciate"},
        {"representation", "rep-re-sen-ta-tion"},
        {"dictionary", "dic-tio-nary"},
        {"typesetting", "type-set-ting"},
        {"mathematics", "math-e-mat-ics"},
        {"university", "uni-ver-sity"},
        {"development", "de-vel-op-ment"},
        {"information", "in-for-ma-tion"},
        {"international", "in-ter-na-tional"},
        {"documentation", "doc-u-men-ta-tion"},
        {"paragraph", "para-graph"},
        {"justification", "jus-ti-fi-ca-tion"},
        {"characters", "char-ac-ters"},
        {"manuscript", "man-u-script"},
        {"present", "present"},
        {"project", "project"},
        {"reciprocity", "reci-procity"},
        {"democrat", "de-mo-c-rat"},
        {"Hyphenation", "Hy-phen-ation"},
    };
    // The minimums hide breaks too close to an end: "com-put-er" loses its last one, because "er"
    // has 2 letters and 3 are needed. Case is ignored for matching but kept in the output, as
    // "Hyphenation" shows.
    for (const auto& c : cases)
        EXPECT_EQ(marked(dict, c.word, 2, 3), c.tex) << c.word;
    // Without minimum lengths the patterns' own breaks all show (TeX with both minimums 1).
    const struct {
        const char* word;
        const char* tex;
    } unbounded[] = {
        {"hyphenation", "hy-phen-ation"},
        {"computer", "com-put-er"},
        {"university", "u-ni-ver-si-ty"},
        {"mathematics", "math-e-mat-ic-s"},
        {"development", "de-vel-op-men-t"},
    };
    // With both minimums 1 a single letter may stand alone, so "university" also breaks after its
    // u and before "ty".
    for (const auto& c : unbounded)
        EXPECT_EQ(marked(dict, c.word, 1, 1), c.tex) << c.word;
    olkHyphenationDictRelease(dict);
}

TEST(StemTest, PorterStems)
{
    // Shows suffixes being removed and the rest repaired. "hopping" loses "ing" and then one p,
    // while "falling" keeps its double l. "filing" gets an e back after "fil". "feed" stays whole,
    // because too little stands before its ending.
    const struct {
        const char* word;
        const char* stem;
    } cases[] = {
        // Porter's published examples.
        {"caresses", "caress"},
        {"ponies", "poni"},
        {"ties", "ti"},
        {"caress", "caress"},
        {"cats", "cat"},
        {"feed", "feed"},
        {"agreed", "agre"},
        {"plastered", "plaster"},
        {"bled", "bled"},
        {"motoring", "motor"},
        {"sing", "sing"},
        {"conflated", "conflat"},
        {"troubled", "troubl"},
        {"sized", "size"},
        {"hopping", "hop"},
        {"tanned", "tan"},
        {"falling", "fall"},
        {"hissing", "hiss"},
        {"fizzed", "fizz"},
        {"failing", "fail"},
        {"filing", "file"},
        {"happy", "happi"},
        {"sky", "sky"},
        {"relational", "relat"},
        {"conditional", "condit"},
        {"rational", "ration"},
        {"digitizer", "digit"},
        {"operator", "oper"},
        {"hopefulness", "hope"},
        {"goodness", "good"},
        {"generalizations", "gener"},
        {"oscillators", "oscil"},
        {"adjustable", "adjust"},
        {"adoption", "adopt"},
        {"communism", "commun"},
        {"controlling", "control"},
        {"roll", "roll"},
        {"probate", "probat"},
        {"rate", "rate"},
        {"cease", "ceas"},
        {"effective", "effect"},
        {"electrical", "electr"},
        {"replacement", "replac"},
        // This program's changes: bli, logi, short words, a leading y, one letter left.
        {"conformabli", "conform"},
        {"archaeologi", "archaeolog"},
        {"is", "is"},
        {"as", "as"},
        {"ying", "y"},
        {"ies", "i"},
        {"yelling", "yell"},
    };
    for (const auto& c : cases) {
        // olkStemWord changes the word in place, so it gets a writable copy instead of the string
        // literal. 64 bytes are ample for the words above.
        char word[64];
        std::strcpy(word, c.word);
        olkStemWord(word);
        EXPECT_STREQ(word, c.stem) << c.word;
    }
}

} // namespace
