// The hyphenation word list and de-hyphenation: scrambled lists written by
// wordlist_fixtures.py (with and without the marker, CRLF line ends), the
// decision's cases with the word list and with a spelling check, the hyphen
// codes (soft hyphen, a font map's own code), and the acceptance table of
// dehyphenate_table.py: 200 line ends made of Aspell's English words, checked
// in-process and a few through quarntool dehyphenate.
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/language/hyphenate.h"
#include "global/maps/olkinputmap.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "runway2/runway.h"
#include "runway2/dehyphenate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using quarntest::run;
using quarntest::TempDir;

namespace {

std::u16string dehyphenText(const std::string& utf8)
{
    IChar* text = utf8toistrAlloc(utf8.c_str());
    std::u16string out = text ? std::u16string(text) : std::u16string();
    std::free(text);
    return out;
}

int dehyphenDecide(
    const Runway* engine, const std::string& fragment, const std::string& next, const FontMap* map = nullptr)
{
    return olkDehyphenateWith(engine, dehyphenText(fragment).c_str(), dehyphenText(next).c_str(), map);
}

class WordList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        if (!quarntest::haveOracle("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is missing";
    }
    void TearDown() override
    {
        runwayFree(engine);
        ipdTerm();
        olkGlobalTerm();
    }
    // A scrambled list of the words (wordlist_fixtures.py); its path.
    std::string writeList(const std::string& name, const std::vector<std::string>& words,
        const std::vector<std::string>& options = {})
    {
        std::vector<std::string> argv {
            "/usr/bin/python3", quarntest::testScript("wordlist_fixtures.py"), dir.file(name)};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), words.begin(), words.end());
        EXPECT_EQ(run(argv), 0) << name;
        return dir.file(name);
    }
    TempDir dir;
    Runway* engine = nullptr;
};

const std::vector<std::string> kListWords {"data", "inter", "international", "known", "nation", "national",
    "well", "mail", "base", "ball", "baseball"};

TEST_F(WordList, ScrambledListsLoadInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {{"marked.lst", {}}, {"plain.lst", {"--no-marker"}}, {"crlf.lst", {"--crlf"}}};
    for (const Case& c : cases) {
        std::string path = writeList(c.name, kListWords, c.options);
        int count = 0;
        char** dict = olkWordListCreate(&count, path.c_str());
        ASSERT_NE(dict, nullptr) << c.name << ": " << olkGetErrorMessage();
        std::set<std::string> sorted(kListWords.begin(), kListWords.end());
        ASSERT_EQ(count, (int)sorted.size()) << c.name;
        int i = 0;
        for (const std::string& w : sorted)
            EXPECT_EQ(dict[i++], w) << c.name;
        for (const std::string& w : kListWords)
            EXPECT_TRUE(olkWordListFind(w.c_str(), dict, count)) << c.name << " " << w;
        EXPECT_FALSE(olkWordListFind("basket", dict, count)) << c.name;
        EXPECT_FALSE(olkWordListFind("", dict, count)) << c.name;
        olkWordListFree(dict, count);
    }
}

TEST_F(WordList, UnreadableListsFail)
{
    int count = 5;
    EXPECT_EQ(olkWordListCreate(&count, ""), nullptr);
    EXPECT_EQ(count, 0);
    std::string empty = dir.write("empty.lst", "");
    EXPECT_EQ(olkWordListCreate(&count, empty.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_OPEN_FAILED);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "Problem opening word list '"), nullptr)
        << olkGetErrorMessage();
    EXPECT_EQ(olkLoadWordList(dir.file("missing.lst").c_str()), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_OPEN_FAILED);
    EXPECT_EQ(olkLoadWordList(dir.path().c_str()), nullptr);
    // The engine refuses a list it found but cannot read.
    EXPECT_EQ(runwayCreate(empty.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_OPEN_FAILED);
}

TEST_F(WordList, StemLookup)
{
    std::string path = writeList("stems.lst", {"connect", "nation"});
    int count = 0;
    char** dict = olkWordListCreate(&count, path.c_str());
    ASSERT_NE(dict, nullptr);
    EXPECT_TRUE(olkWordListFindStem("connecting", dict, count));
    EXPECT_TRUE(olkWordListFindStem("the connections  ", dict, count));
    EXPECT_FALSE(olkWordListFindStem("Connecting", dict, count)); // below 'a'
    EXPECT_FALSE(olkWordListFindStem("connecting", nullptr, 0));
    olkWordListFree(dict, count);
}

TEST_F(WordList, DecisionWithTheWordList)
{
    std::string path = writeList("words.lst", kListWords);
    engine = runwayCreate(path.c_str());
    ASSERT_NE(engine, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(engine->wordListPath, path);
    ASSERT_EQ(engine->wordDictCount, (int)kListWords.size());
    FontMap map {};
    map.hyphenCode = 0x2010;
    struct Case {
        const char* fragment;
        const char* next;
        const FontMap* map;
        int join;
    } cases[] = {
        {"inter-", "national", nullptr, 1}, // the joined word is listed
        {"an inter-", "national team", nullptr, 1},
        {"well-", "known", nullptr, 0}, // both parts listed, the join is not
        {"well- ", "known.", nullptr, 0},
        {"base-", "ball", nullptr, 1},
        {"well-", "2nd", nullptr, 0}, // a digit starts the next line
        {"B2-", "b", nullptr, 0},
        {"na-", "tion", nullptr, 1}, // a line-break ending
        {"well-", "tion.", nullptr, 1},
        {"qzx-", "vbn", nullptr, 1}, // no part is a word
        {"-", "known", nullptr, 0}, // a lone hyphen
        {"well-", "-known", nullptr, 0}, // a hyphen starting the next line is stepped over
        {"inter\u00ad", "national", nullptr, 1}, // soft hyphen
        {"inter\u2010", "national", &map, 1}, // the font's own hyphen code
        {"inter\u2010", "national", nullptr, 0}, // ... which is no hyphen without the map
        {"the word.", "next", nullptr, 0}, // no word before the line end
        {"inter", "National", nullptr, 0}, // lower case then upper case
        {"INTER", "national", nullptr, 0},
        {"", "national", nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dehyphenDecide(engine, c.fragment, c.next, c.map), c.join)
            << "'" << c.fragment << "' + '" << c.next << "'";
    // Without an engine the list is empty: only the endings and the last step decide.
    EXPECT_EQ(dehyphenDecide(nullptr, "well-", "known"), 1);
    EXPECT_EQ(olkDehyphenate(nullptr, u"well-", u"known", nullptr), 1);
}

std::set<std::u16string> gSpelledWords;

int fakeSpelling(const IChar* word, void* data)
{
    ++*static_cast<int*>(data);
    return gSpelledWords.count(word) ? 1 : 0;
}

TEST_F(WordList, DecisionWithASpellingCheck)
{
    engine = runwayCreate(nullptr);
    ASSERT_NE(engine, nullptr);
    int calls = 0;
    engine->wordCheck = fakeSpelling;
    engine->wordCheckData = &calls;
    gSpelledWords = {u"well", u"known", u"international", u"inter", u"national", u"mail", u"base"};
    struct Case {
        const char* fragment;
        const char* next;
        int join;
    } cases[] = {
        {"inter-", "national", 1}, // the joined word is spelled right
        {"well-", "known", 0}, // both parts are words, the join is not
        {"e-", "mail", 1}, // two letters or fewer before the hyphen
        {"qzx-", "known", 1}, // the first part is no word
        {"base-", "qzx", 1}, // the second part is no word
        {"well-", "2nd", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dehyphenDecide(engine, c.fragment, c.next), c.join)
            << "'" << c.fragment << "' + '" << c.next << "'";
    EXPECT_GT(calls, 0);
}

TEST_F(WordList, AspellAsTheSpellingCheck)
{
    engine = runwayCreate(nullptr);
    ASSERT_NE(engine, nullptr);
    if (runwayUseSpellChecker(engine) != 0) {
        EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
        if (!std::getenv("QUARN_REQUIRE_ORACLES"))
            GTEST_SKIP() << olkGetErrorMessage();
        FAIL() << olkGetErrorMessage();
    }
    ASSERT_NE(engine->wordCheck, nullptr);
    EXPECT_EQ(dehyphenDecide(engine, "inter-", "national"), 1);
    EXPECT_EQ(dehyphenDecide(engine, "self-", "contained"), 0);
    EXPECT_EQ(dehyphenDecide(engine, "infor-", "mation"), 1);
}

// The acceptance table: each case's expected answer by the Python
// transcription of the steps, the stem of the joined word looked up here.
TEST_F(WordList, AcceptanceTableFromAspellWords)
{
    if (!quarntest::haveOracle("/usr/bin/aspell"))
        GTEST_SKIP() << "aspell is missing";
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("dehyphenate_table.py"), dir.path()}), 0);
    std::set<std::string> words;
    {
        std::ifstream in(dir.file("words.txt"));
        for (std::string w; std::getline(in, w);)
            words.insert(w);
    }
    ASSERT_GT(words.size(), 1000u);
    engine = runwayCreate(dir.file("words.lst").c_str());
    ASSERT_NE(engine, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(engine->wordDictCount, (int)words.size());

    struct Row {
        std::string kind, fragment, next;
        int expected;
    };
    std::vector<Row> rows;
    std::ifstream in(dir.file("cases.tsv"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');)
            f.push_back(field);
        f.resize(6);
        std::string stem = f[5];
        bool stemListed = false;
        if (!stem.empty()) {
            olkStemWord(&stem[0]);
            stemListed = words.count(stem.c_str()) > 0;
        }
        rows.push_back({f[0], f[1], f[2], std::atoi((stemListed ? f[3] : f[4]).c_str())});
    }
    ASSERT_EQ(rows.size(), 200u);
    for (const Row& r : rows)
        EXPECT_EQ(dehyphenDecide(engine, r.fragment, r.next), r.expected)
            << r.kind << ": '" << r.fragment << "' + '" << r.next << "'";

    // A few through the command: the first of each answer and a digit case.
    std::string tool = quarntest::buildTool("quarntool");
    std::vector<const Row*> picked;
    for (int answer : {0, 1})
        for (const Row& r : rows)
            if (r.expected == answer && r.kind != "digit") {
                picked.push_back(&r);
                break;
            }
    for (const Row& r : rows)
        if (r.kind == "digit") {
            picked.push_back(&r);
            break;
        }
    for (const Row* r : picked) {
        std::string out;
        ASSERT_EQ(run({tool, "dehyphenate", dir.file("words.lst"), r->fragment, r->next}, &out), 0)
            << r->fragment;
        EXPECT_EQ(out, r->expected ? "join\n" : "keep\n")
            << r->kind << ": '" << r->fragment << "' + '" << r->next << "'";
    }
    std::string out;
    EXPECT_EQ(run({tool, "dehyphenate", dir.file("absent.lst"), "a-", "b"}, &out, "/dev/null", true), 1);
    EXPECT_NE(out.find("quarntool: error 5: Wordlist '"), std::string::npos) << out;
    EXPECT_EQ(run({tool, "dehyphenate", dir.file("words.lst"), "a-"}, nullptr), 2);
}

} // namespace
