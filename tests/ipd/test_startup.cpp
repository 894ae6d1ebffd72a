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

// Checks the state a thread sets up for itself: a counted level with one record per thread, the
// keyword table and its lookups by parse kind, and the progress pointer, then the FreeType version
// rule and the UTF-16 formatter. The fixture starts just the shared library record; each test
// opens its own level with ipdInit and may leave it open, since TearDown closes the levels left
// before it ends the shared record. Worker threads attach to that shared record before their own
// ipdInit. The formatter's test uses no fixture.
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
    // Level 2 falls to 1 and the record stays; the fall to 0 is what removes it.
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
    // 8 differs from the default of 5, so a worker that saw this thread's setting would be
    // noticed.
    ipSetSnapDistance(8.0f);

    IPGlobal* theirs[2] = {nullptr, nullptr};
    IPName* theirType[2] = {nullptr, nullptr};
    float theirSnap[2] = {0, 0};
    int levelsAfter[2] = {-1, -1};
    // Each worker writes to its own index, so no lock is needed, and the arrays are read after
    // both joins. An ASSERT that fails in here leaves the lambda, not the test.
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
    ASSERT_EQ(count, 185);
    std::set<std::string> names;
    for (int i = 0; i < count; i++) {
        names.insert(table[i].name);
        EXPECT_NE(table[i].handler, nullptr) << table[i].name;
        EXPECT_NE(table[i].kinds & IP_KINDS_ALL, 0u) << table[i].name;
        if (i > 0) {
            EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0);
        }
    }
    EXPECT_EQ(names.size(), 185u);
    // The table is full: a further keyword is not added.
    ipKeywordRegister("extra", ipOpNoop);
    ipGetKeywordTable(&count);
    EXPECT_EQ(count, 185);
}

TEST_F(StartupTest, KeywordLookup)
{
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_EQ(ipKeywordLookup("Tf"), ipOpTf);
    EXPECT_EQ(ipKeywordLookup("Tf12"), ipOpTf); // a keyword run into its number
    // Digits after a keyword are passed over, as in Tf12, but a letter makes it another word.
    EXPECT_EQ(ipKeywordLookup("Tfx"), nullptr);
    EXPECT_EQ(ipKeywordLookup("re"), ipfRectangle);
    EXPECT_EQ(ipKeywordLookup("restore"), ipOpNoop);
    EXPECT_EQ(ipKeywordLookup("!"), nullptr);
    EXPECT_EQ(ipKeywordLookup("zzz"), nullptr);
    EXPECT_EQ(ipKeywordLookup("\""), ipOpDoubleQuote);
    EXPECT_EQ(ipKeywordLookup("F"), ipfFill);
    EXPECT_EQ(ipKeywordLookup("f"), ipfFill);
    EXPECT_EQ(ipKeywordLookup("cm"), ipOpConcat);

    // A handler comes back only when the word runs in the kind asked for: re does in content but
    // not among objects, and for does in fonts alone of the four kinds tried. Tf12 shows that a
    // run-on number is accepted here too, while the kind still counts.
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
    // Starts as the main thread's pointer, so the null seen later must have been written by the
    // worker.
    OLKProgress* seen = p;
    std::thread t([&] {
        olkGlobalAttach(olkGlobalGet());
        ASSERT_EQ(ipdInit(), 0);
        seen = ipGetProgress();
        ipdTerm();
    });
    t.join();
    EXPECT_EQ(seen, nullptr);
    // The pointer is cleared before the block is freed, so the thread keeps none to freed memory;
    // setting it did not hand over ownership.
    ipSetProgress(nullptr);
    EXPECT_EQ(ipGetProgress(), nullptr);
    std::free(p);
}

TEST_F(StartupTest, FreeTypeIsOpenedAndVersionChecked)
{
    ASSERT_EQ(ipdInit(), 0);
    EXPECT_NE(ipGetFreeType(), nullptr);
    // Among these 2.8.0 is the lowest accepted. The parts count as numbers from the left: 2.12 is
    // above 2.8, 1.9.9 fails on its major number, and 3.0.0 passes in spite of its minor 0.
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

namespace {

std::u16string wide(const IChar* buffer)
{
    return std::u16string(buffer);
}

// Status texts formatted in UTF-16: printf's directives, istr and UTF-8
// strings, and a text that does not fit, or a directive that would write to
// memory, gives -1.
TEST(FormatWide, DirectivesStringsAndLimits)
{
    IChar buffer[IP_FORMAT_WIDE_MAX];
    EXPECT_EQ(ipFormatWideF(buffer, u"Page %d of %d", 3, 10), 12);
    EXPECT_EQ(wide(buffer), u"Page 3 of 10");
    // %s takes UTF-16, while %hs and %S take UTF-8, whose two bytes for the accented e become one
    // unit.
    EXPECT_EQ(ipFormatWideF(buffer, u"%s, %hs and %S", u"wide \u00fc", "narrow \u00e9", "also"), 25);
    EXPECT_EQ(wide(buffer), u"wide \u00fc, narrow \u00e9 and also");
    // Precision cuts before width pads: %4.2s takes xy from xyz and puts two blanks in front.
    ipFormatWideF(buffer, u"[%-5s|%4.2s|%c|%3c]", u"ab", u"xyz", u'\u20ac', u'z');
    EXPECT_EQ(wide(buffer), u"[ab   |  xy|\u20ac|  z]");
    ipFormatWideF(buffer, u"%5.2f|%03d|%x|%lld|%zu|%%|%+i", 3.14159, 7, 255, -9000000000LL, size_t(12), 4);
    EXPECT_EQ(wide(buffer), u" 3.14|007|ff|-9000000000|12|%|+4");
    // Each star takes an int ahead of the value: 4 and 1 give three blanks and a 1.
    ipFormatWideF(buffer, u"%*d|%-*d|%.*s", 4, 1, 3, 2, 1, u"cut");
    EXPECT_EQ(wide(buffer), u"   1|2  |c");
    ipFormatWideF(buffer, u"%s", static_cast<const IChar*>(nullptr));
    EXPECT_EQ(wide(buffer), u"(null)");

    // 399 units fit; one more is cut and reported.
    std::u16string fits(IP_FORMAT_WIDE_MAX - 1, u'a');
    EXPECT_EQ(ipFormatWideF(buffer, u"%s", fits.c_str()), IP_FORMAT_WIDE_MAX - 1);
    std::u16string longer = fits + u"b";
    // The cut text is kept: its 399 units and the terminator fill the buffer.
    EXPECT_EQ(ipFormatWideF(buffer, u"%s", longer.c_str()), -1);
    EXPECT_EQ(wide(buffer), fits);

    // The text before %n is 2 units long, so a stored count would show as 2 instead of 0.
    int count = 0;
    EXPECT_EQ(ipFormatWideF(buffer, u"ab%n", &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ipFormatWideF(buffer, u"%q", 1), -1);
    // A null format also empties the buffer, so no text of an earlier call is left in it.
    EXPECT_EQ(ipFormatWideF(buffer, nullptr), -1);
    EXPECT_EQ(buffer[0], 0);
}

} // namespace
