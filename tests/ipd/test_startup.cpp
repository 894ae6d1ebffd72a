// Library start-up: the level count per thread, the keyword table and its
// lookup, the per-thread progress record and the FreeType check.
#include "global/files/olkprogress.h"
#include "ipd_support.h"
#include "ipfreetype.h"
#include "ipmatrix.h"
#include "ipoperators.h"
#include "ipsettings.h"

#include <set>
#include <thread>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(olkGlobalInit(), nullptr); }
    void TearDown() override
    {
        while (ipdGetLevel() > 0)
            ipdTerm();
        olkGlobalTerm();
    }
};

TEST_F(StartupTest, InitialisationIsCountedByLevel)
{
    EXPECT_EQ(ipGetGlobal(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    IPGlobal* g = ipGetGlobal();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_EQ(ipGetGlobal(), g); // no second record
    EXPECT_EQ(ipdGetLevel(), 2);
    ipdTerm();
    EXPECT_EQ(ipGetGlobal(), g);
    ipdTerm();
    EXPECT_EQ(ipGetGlobal(), nullptr);
    ipdTerm(); // a third does nothing
    EXPECT_EQ(ipdGetLevel(), 0);
}

TEST_F(StartupTest, EveryThreadHasItsOwnRecord)
{
    ASSERT_EQ(ipdInit(), 0);
    IPGlobal* mine = ipGetGlobal();
    IPName* type = ipNameIntern("Type");
    ipSetSnapDistance(8.0f);

    IPGlobal* theirs[2] = {nullptr, nullptr};
    IPName* theirType[2] = {nullptr, nullptr};
    float theirSnap[2] = {0, 0};
    int levelsAfter[2] = {-1, -1};
    auto worker = [&](int i) {
        olkGlobalAttach(olkGlobalGet());
        EXPECT_EQ(ipGetGlobal(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        ASSERT_EQ(ipdInit(), 0);
        theirs[i] = ipGetGlobal();
        theirType[i] = ipNameIntern("Type");
        theirSnap[i] = ipGetSnapDistance();
        ipdTerm();
        EXPECT_NE(ipGetGlobal(), nullptr);
        ipdTerm();
        levelsAfter[i] = ipdGetLevel();
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(theirs[i], nullptr);
        EXPECT_NE(theirs[i], mine);
        EXPECT_NE(theirType[i], type); // atoms never cross threads
        EXPECT_FLOAT_EQ(theirSnap[i], 5.0f); // workers start with the defaults
        EXPECT_EQ(levelsAfter[i], 0);
    }
    EXPECT_NE(theirs[0], theirs[1]);
    // The starting thread is untouched.
    EXPECT_EQ(ipGetGlobal(), mine);
    EXPECT_EQ(ipdGetLevel(), 1);
    EXPECT_EQ(ipNameIntern("Type"), type);
    EXPECT_FLOAT_EQ(ipGetSnapDistance(), 8.0f);
}

TEST_F(StartupTest, KeywordTableIsCompleteAndSorted)
{
    ASSERT_EQ(ipdInit(), 0);
    int count = 0;
    IPKeyword* table = ipGetKeywordTable(&count);
    ASSERT_EQ(count, 184);
    std::set<std::string> names;
    for (int i = 0; i < count; i++) {
        names.insert(table[i].name);
        EXPECT_NE(table[i].handler, nullptr) << table[i].name;
        EXPECT_NE(table[i].kinds & IP_KINDS_ALL, 0u) << table[i].name;
        if (i > 0) {
            EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0);
        }
    }
    EXPECT_EQ(names.size(), 184u);
    // The table is full: a further keyword is not added.
    ipKeywordRegister("extra", ipOpNoop);
    ipGetKeywordTable(&count);
    EXPECT_EQ(count, 184);
}

TEST_F(StartupTest, KeywordLookup)
{
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_EQ(ipKeywordLookup("Tf"), ipOpTf);
    EXPECT_EQ(ipKeywordLookup("Tf12"), ipOpTf); // a keyword run into its number
    EXPECT_EQ(ipKeywordLookup("Tfx"), nullptr);
    EXPECT_EQ(ipKeywordLookup("re"), ipOpRect);
    EXPECT_EQ(ipKeywordLookup("restore"), ipOpNoop);
    EXPECT_EQ(ipKeywordLookup("!"), nullptr);
    EXPECT_EQ(ipKeywordLookup("zzz"), nullptr);
    EXPECT_EQ(ipKeywordLookup("\""), ipOpDoubleQuote);
    EXPECT_EQ(ipKeywordLookup("F"), ipOpFill);
    EXPECT_EQ(ipKeywordLookup("f"), ipOpFill);
    EXPECT_EQ(ipKeywordLookup("cm"), ipOpConcat);

    struct Case {
        const char* word;
        int kind;
        bool runs;
    } cases[] = {
        {"obj", IP_PARSE_OBJECTS, true},
        {"obj", IP_PARSE_CONTENT, false},
        {"R", IP_PARSE_OBJECTS, true},
        {"R", IP_PARSE_FONT, false},
        {"re", IP_PARSE_CONTENT, true},
        {"re", IP_PARSE_OBJECTS, false},
        {"for", IP_PARSE_FONT, true},
        {"for", IP_PARSE_OBJECTS, false},
        {"for", IP_PARSE_CONTENT, false},
        {"for", IP_PARSE_FUNCTION, false},
        {"def", IP_PARSE_CMAP, true},
        {"def", IP_PARSE_CONTENT, false},
        {"add", IP_PARSE_FUNCTION, true},
        {"add", IP_PARSE_CONTENT, false},
        {"ifelse", IP_PARSE_FUNCTION, true},
        {"exec", IP_PARSE_FUNCTION, false},
        {"{", IP_PARSE_FUNCTION, true},
        {"{", IP_PARSE_OBJECTS, false},
        {"true", IP_PARSE_CONTENT, true},
        {"true", IP_PARSE_FUNCTION, true},
        {"null", IP_PARSE_OBJECTS, true},
        {"<<", IP_PARSE_CONTENT, true},
        {"begincmap", IP_PARSE_CMAP, true},
        {"begincmap", IP_PARSE_OBJECTS, false},
        {"Tf12", IP_PARSE_CONTENT, true},
        {"Tf12", IP_PARSE_FONT, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipKeywordLookupKind(c.word, c.kind) != nullptr, c.runs) << c.word << " kind " << c.kind;
}

TEST_F(StartupTest, ProgressReporterPerThread)
{
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_EQ(ipGetProgress(), nullptr);
    OLKProgress* p = olkProgressCreate(100);
    ipSetProgress(p);
    EXPECT_EQ(ipGetProgress(), p);
    OLKProgress* seen = p;
    std::thread t([&] {
        olkGlobalAttach(olkGlobalGet());
        ASSERT_EQ(ipdInit(), 0);
        seen = ipGetProgress();
        ipdTerm();
    });
    t.join();
    EXPECT_EQ(seen, nullptr);
    ipSetProgress(nullptr);
    EXPECT_EQ(ipGetProgress(), nullptr);
    std::free(p);
}

TEST_F(StartupTest, FreeTypeIsOpenedAndVersionChecked)
{
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_NE(ipGetFreeType(), nullptr);
    struct Case {
        int major, minor, patch;
        bool ok;
    } cases[] = {
        {2, 7, 1, false},
        {2, 8, 0, true},
        {2, 12, 1, true},
        {1, 9, 9, false},
        {3, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipFreeTypeVersionOK(c.major, c.minor, c.patch) != 0, c.ok) << c.major << "." << c.minor;
}

} // namespace
