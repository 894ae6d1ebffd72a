// Hyperlink gathering over a generated 10-page file (links_fixtures.py says
// what each link is): the record each link gives or why it gives none (web
// addresses with and without a scheme, a GoTo beyond the document, missing
// destinations, files, stamps), gathering once with its progress messages, a
// cancelled gathering, adding, replacing and removing single records, a link
// item written by the GUI's path, and `quarntool links`.
#include "global/files/olkprogress.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "ippage.h"
#include "runway2/annot.h"
#include "runway2/bookmarks.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "test_filter_support.h"
#include "test_open_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Interpreter that runs the fixture script. If it isn't there, the fixture stays unmade and SetUp
// skips each test instead of failing it.
const char* kPython = "/usr/bin/python3";

// One generated file shared by the tests of a suite. The flag turns true only when the script ran
// and returned 0, so a failed script leads to skipped tests as well.
struct LinkFixture {
    quarntest::TempDir dir;
    bool made = false;
    std::string path() const { return dir.file("links.pdf"); }
};
// Lives from SetUpTestSuite to TearDownTestSuite. SetUp reads it without a null check, so it must
// be allocated even when the file can't be made.
LinkFixture* fixture = nullptr;

// A record of the page by the left edge of its rectangle; null when none.
HyperSrc* recordAt(OLKDoc* doc, int page, float left)
{
    // The edges are compared exactly, which works because the tests look up small whole numbers
    // such as 10 or 60 that a float holds without rounding.
    for (HyperSrc* s = doc->hyperSrc[page]; s; s = s->next)
        if (s->rect.left == left)
            return s;
    return nullptr;
}

// Walks the lists themselves instead of reading doc->linkCount, so that a test can hold the two
// against each other.
int recordCount(OLKDoc* doc)
{
    int n = 0;
    for (uint32_t p = 0; p < doc->pageCount; p++)
        for (HyperSrc* s = doc->hyperSrc[p]; s; s = s->next)
            n++;
    return n;
}

// Every link of the fixture but the 120 filler links of page 9.
const int kFixtureRecords = 10;
// Enough to carry the total past one hundred: 10 + 120 = 130 records, which gives progress
// messages at 0 and 100 but none at 200. Changing either count may change the messages expected
// below.
const int kFillerRecords = 120;

class LinkGathering : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        fixture = new LinkFixture;
        if (quarntest::haveOracle(kPython))
            fixture->made = quarntest::run({kPython, quarntest::testScript("links_fixtures.py"), "make",
                                fixture->path()})
                == 0;
    }
    static void TearDownTestSuite()
    {
        delete fixture;
        fixture = nullptr;
    }
    void SetUp() override
    {
        // A skip or a failed assertion here still runs TearDown, with whatever was created up to
        // that point.
        OpenTest::SetUp();
        if (!fixture->made)
            GTEST_SKIP() << "links_fixtures.py needs python3-pikepdf";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc = olkDocCreate(engine, fixture->path().c_str(), 0);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        // The document goes before the engine it was created with, and the engine lets go of the
        // reporter before the reporter is freed. After a skipped SetUp the document and reporter
        // passed here are null.
        olkDocFree(doc);
        if (engine) {
            runwaySetProgress(engine, nullptr);
            runwayFree(engine);
        }
        olkProgressFree(progress);
        OpenTest::TearDown();
    }
    // The progress reporter of the engine, its messages kept in order and a
    // cancel answered from the given call of the cancel test on.
    void watchProgress(int cancelAt = 0)
    {
        // Call this at most once in a test: a second call would overwrite the pointer that
        // TearDown frees.
        progress = olkProgressCreate(0);
        cancelCalls = 0;
        this->cancelAt = cancelAt;
        // The lambdas capture nothing, so they can serve as plain callbacks; the fixture object
        // travels as the last argument and comes back as self.
        olkProgressSetCallbacks(
            progress,
            [](void* self, int, const char* text) {
                static_cast<LinkGathering*>(self)->messages.push_back(text);
            },
            nullptr,
            [](void* self) {
                auto* t = static_cast<LinkGathering*>(self);
                // The counter rises on every poll, even when cancelling is off. With cancelAt 20,
                // polls 1 to 19 answer 0 and each one from the 20th answers 1; with cancelAt 0 the
                // answer stays 0.
                return ++t->cancelCalls >= t->cancelAt && t->cancelAt > 0 ? 1 : 0;
            },
            nullptr, this);
        runwaySetProgress(engine, progress);
    }
    // Finds the item itself, independently of the link records, so that a record's annot pointer
    // can be checked against it. If several items share a left edge the last one wins. Callers use
    // the dictionary after the page is released, so it has to outlive this page handle.
    IPDict* annotAt(int page, float left)
    {
        IPPage* p = ipDocLoadPage(doc->ipDoc, page);
        IPDict* found = nullptr;
        for (int i = 0; p && i < ipPageGetAnnotCount(p); i++) {
            IPDict* a = ipPageGetAnnot(p, i);
            // The smaller horizontal edge is compared, so an item whose rectangle is stored with
            // its edges swapped is still found by its left edge.
            OLKRect r;
            if (a && ipAnnotGetRect(a, &r) == 0 && std::min(r.left, r.right) == left)
                found = a;
        }
        ipPageRelease(p);
        return found;
    }

    // These start null because TearDown runs even when SetUp stops before filling them.
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKProgress* progress = nullptr;
    std::vector<std::string> messages;
    int cancelCalls = 0;
    int cancelAt = 0;
};

TEST_F(LinkGathering, EachLinkGivesTheRecordOfItsKind)
{
    struct Case {
        const char* what;
        int page;
        float left;
        int kind; // 0: no record
        // For a GoTo with a valid destination this is the destination page, not the page holding
        // the link: the link on page 1 to page 3 is listed under hyperSrc[1] but its record says
        // 3. Without a valid destination it falls back to the link's own page.
        int recordPage;
        const char* address;
        bool target;
    };
    // Ten of these rows have a kind other than 0, and that is the value of kFixtureRecords; a link
    // added to the fixture has to change both.
    const Case cases[] = {
        {"URI without a scheme", 0, 10, LINK_KIND_URI, 0, "http://www.example.com", false},
        {"mailto: address", 0, 20, LINK_KIND_URI, 0, "mailto:a@example.com", false},
        {"URI with ://", 0, 30, LINK_KIND_URI, 0, "ftp://files.example.com", false},
        {"MAILTO: in capitals", 0, 40, LINK_KIND_URI, 0, "MAILTO:b@example.com", false},
        {"URI action without URI", 0, 50, 0, 0, nullptr, false},
        {"rectangle stored upside down", 0, 60, LINK_KIND_URI, 0, "http://example.org/x", false},
        {"the program's stamp", 0, 70, 0, 0, nullptr, false},
        {"Named action", 0, 80, 0, 0, nullptr, false},
        {"Square with a URI action", 0, 90, 0, 0, nullptr, false},
        {"GoTo page 3", 1, 10, LINK_KIND_GOTO, 3, nullptr, true},
        {"GoTo a page outside the document", 1, 20, LINK_KIND_GOTO, 1, nullptr, false},
        {"Dest naming page 5", 1, 30, LINK_KIND_GOTO, 5, nullptr, true},
        {"Dest naming no destination", 1, 40, 0, 0, nullptr, false},
        {"GoTo without D", 1, 50, 0, 0, nullptr, false},
        {"Launch a file", 2, 10, LINK_KIND_LAUNCH, 2, "notes.txt", false},
        {"Launch without F", 2, 20, 0, 0, nullptr, false},
        {"GoToR with a file specification", 2, 30, LINK_KIND_GOTOR, 2, "other.pdf", false},
    };
    // Returns 0 although some items are incomplete, such as the Launch without F. Gathering passes
    // over them, while adding such an item directly reports an error.
    ASSERT_EQ(olkDocGatherLinks(doc), 0) << olkGetErrorMessage();
    std::vector<int> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HyperSrc* s = recordAt(doc, c.page, c.left);
        if (!c.kind) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->page, c.recordPage);
        EXPECT_EQ(s->annot, annotAt(c.page, c.left));
        EXPECT_STREQ(s->address, c.address);
        EXPECT_EQ(s->target != nullptr, c.target);
        // The record holds the rectangle with its edges in order, whatever order the file stores
        // them in.
        EXPECT_TRUE(s->rect.left < s->rect.right && s->rect.bottom < s->rect.top);
        // A GoTo record borrows the id of its target, or has 0 without one, so it is kept out of
        // the uniqueness check. That leaves seven ids, compared in 21 pairs.
        if (c.kind != LINK_KIND_GOTO)
            ids.push_back(s->id);
        else if (s->target)
            EXPECT_EQ(s->id, s->target->id);
        else
            EXPECT_EQ(s->id, 0);
    }
    for (size_t i = 0; i < ids.size(); i++)
        for (size_t j = i + 1; j < ids.size(); j++)
            EXPECT_NE(ids[i], ids[j]) << "web and file links name distinct anchors";
    EXPECT_EQ(recordCount(doc), kFixtureRecords + kFillerRecords);

    // The target sits on the destination page with the destination's view.
    HyperSrc* toPage3 = recordAt(doc, 1, 10);
    ASSERT_TRUE(toPage3 && toPage3->target);
    // Compares pointers: the target must be the very object in page 3's list, not an equal copy.
    bool listed = false;
    for (HyperDest* t = doc->hyperDest[3]; t; t = t->next)
        listed |= t == toPage3->target;
    EXPECT_TRUE(listed);
    EXPECT_EQ(toPage3->target->kind, TARGET_KIND_POSITION); // XYZ
    EXPECT_EQ(toPage3->target->destPage, 3);
    EXPECT_EQ(toPage3->target->destTop, 500.0f);
    // Its anchor goes where the destination points, not where the link sits.
    EXPECT_EQ(toPage3->target->rect.top, 500.0f);
}

TEST_F(LinkGathering, GathersOnceReportingEveryHundredRecords)
{
    watchProgress();
    ASSERT_EQ(olkDocGatherLinks(doc), 0);
    // The pages' items are read when the first walk over all of them asks.
    std::vector<std::string> reported;
    // One message per page is expected first, from "Reading page 1 / 10..." to "Reading page 10 /
    // 10...", and only then the two gathering messages.
    std::string pages = std::to_string(doc->pageCount);
    for (uint32_t page = 1; page <= doc->pageCount; page++)
        reported.push_back("Reading page " + std::to_string(page) + " / " + pages + "...");
    reported.insert(reported.end(), {"Gathering hypertext links...0", "Gathering hypertext links...100"});
    EXPECT_EQ(messages, reported);
    HyperSrc* first = doc->hyperSrc[0];
    // The second call must do no work: the first record keeps its address, the counts stay the
    // same and no message is added.
    EXPECT_EQ(olkDocGatherLinks(doc), 0);
    EXPECT_EQ(doc->hyperSrc[0], first);
    EXPECT_EQ(recordCount(doc), kFixtureRecords + kFillerRecords);
    EXPECT_EQ(doc->linkCount, kFixtureRecords + kFillerRecords);
    EXPECT_EQ(messages, reported);
}

TEST_F(LinkGathering, CancelReturns31KeepingTheRecordsMade)
{
    watchProgress(20);
    EXPECT_EQ(olkDocGatherLinks(doc), OLK_E_CANCEL);
    // Only bounds are checked, because the number of records made by the 20th poll depends on how
    // often the gathering polls.
    int partial = recordCount(doc);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, kFixtureRecords + kFillerRecords);
    for (uint32_t p = 0; p < doc->pageCount; p++)
        for (HyperSrc* s = doc->hyperSrc[p]; s; s = s->next)
            EXPECT_TRUE(s->annot && s->kind >= LINK_KIND_GOTO && s->kind <= LINK_KIND_LAUNCH);
    // A later call completes the lists without doubling what was made.
    olkProgressReset(progress);
    // cancelCalls is already at 20 or more, so with the old limit the very next poll would cancel
    // again.
    cancelAt = 0;
    olkClearError();
    EXPECT_EQ(olkDocGatherLinks(doc), 0);
    EXPECT_EQ(recordCount(doc), kFixtureRecords + kFillerRecords);
}

TEST_F(LinkGathering, AddReplacesRemoveAndFreeEmptyAndAPageIsRegathered)
{
    IPDict* web = annotAt(0, 10);
    ASSERT_NE(web, nullptr);
    // Nothing has been gathered yet, so the counts below show only what these calls add. The
    // second call for the same item replaces its record, leaving one.
    EXPECT_EQ(olkDocAddLinkSource(doc, 0, web), 0);
    EXPECT_EQ(olkDocAddLinkSource(doc, 0, web), 0);
    EXPECT_EQ(recordCount(doc), 1);
    // A null item, a stamp and a Square are accepted with 0 but give no record, unlike the
    // incomplete Launch below, which returns an error.
    EXPECT_EQ(olkDocAddLinkSource(doc, 0, nullptr), 0);
    EXPECT_EQ(olkDocAddLinkSource(doc, 0, annotAt(0, 70)), 0); // stamp
    EXPECT_EQ(olkDocAddLinkSource(doc, 0, annotAt(0, 90)), 0); // Square
    EXPECT_EQ(recordCount(doc), 1);
    EXPECT_EQ(olkDocAddLinkSource(doc, 2, annotAt(2, 20)), 10);
    EXPECT_STREQ(olkGetErrorMessage(), "Missing key in launch dictionary");
    // Pages count from 0, so 10 is the first index past the end of this file.
    EXPECT_NE(olkDocAddLinkSource(doc, 10, web), 0) << "a page outside the document";

    olkDocRemoveLinkSource(doc, 0, web);
    EXPECT_EQ(doc->hyperSrc[0], nullptr);

    ASSERT_EQ(olkDocGatherLinks(doc), 0);
    // Empties one page after a full gathering, then fills that page alone; the total returning to
    // 130 shows the other pages were neither lost nor doubled.
    olkDocFreePageLinks(doc, 0);
    EXPECT_EQ(doc->hyperSrc[0], nullptr);
    EXPECT_EQ(olkDocGatherPageLinks(doc, 0), 0);
    EXPECT_EQ(recordCount(doc), kFixtureRecords + kFillerRecords);
    EXPECT_NE(recordAt(doc, 0, 10), nullptr);
    olkDocFreeLinks(doc);
    EXPECT_EQ(recordCount(doc), 0);
}

TEST_F(LinkGathering, AWrittenLinkItemBecomesASourceAndABoxDoesNot)
{
    OLKZoneRect zone;
    // The second value is the left edge, 100, by which recordAt finds the record below.
    OLKRect rect {300, 100, 280, 200};
    olkRectToZoneRect(&zone, &rect);
    OLKAnnot* link = olkAnnotCreate("URI", "5", &zone);
    ASSERT_NE(link, nullptr);
    olkAnnotSetTarget(link, "written.example");
    olkAnnotSetSourcePage(link, 4);
    ASSERT_EQ(olkAnnotWrite(doc, link), 0) << olkGetErrorMessage();
    HyperSrc* s = recordAt(doc, 4, 100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, LINK_KIND_URI);
    EXPECT_STREQ(s->address, "http://written.example");

    OLKAnnot* box = olkAnnotCreate("Orlec Table Box", "5", &zone);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(olkAnnotWrite(doc, box), 0);
    // Still only the link's record: writing the box adds none and leaves no error behind.
    EXPECT_EQ(recordCount(doc), 1);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(LinkGathering, AnItemFindsTheSourceCoveringItAndItsTargetKind)
{
    ASSERT_EQ(olkDocGatherLinks(doc), 0);
    OLKPage* page = olkDocGetPage(doc, 1);
    ASSERT_NE(page, nullptr);
    // Starts from the page's dictionary to get the program's own item, which the lookups below
    // must lead back to the gathered record.
    OLKAnnot* toPage3 = olkDocFindAnnotItem(doc, annotAt(1, 10));
    OLKAnnot* outside = olkDocFindAnnotItem(doc, annotAt(1, 20));
    ASSERT_TRUE(toPage3 && outside);
    EXPECT_EQ(olkAnnotFindLinkSource(page, toPage3), recordAt(doc, 1, 10));
    EXPECT_EQ(olkAnnotGetTargetKind(page, toPage3), TARGET_KIND_POSITION);
    EXPECT_EQ(olkAnnotFindLinkSource(page, outside), recordAt(doc, 1, 20));
    EXPECT_EQ(olkAnnotGetTargetKind(page, outside), 0) << "no target outside the document";
    EXPECT_EQ(olkAnnotFindLinkSource(page, nullptr), nullptr);
    olkPageFree(page);
}

// Inherits the suite functions too, so googletest runs them again for this suite and it gets a
// generated file of its own.
class LinksTool : public LinkGathering
{
};

TEST_F(LinksTool, ListsPagesInOrderAndRefusesBadUsage)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    std::string out;
    ASSERT_EQ(quarntest::run({filtertest::quarntoolPath(), "links", fixture->path()}, &out), 0) << out;
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line; a last line without one would be dropped and
    // the count below would fall short.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFixtureRecords + kFillerRecords));
    EXPECT_EQ(lines[0].substr(0, 2), "0 ");
    // The leading newline ties the match to the start of a line, where the page index stands. The
    // text stops at id= because the test does not fix that number.
    EXPECT_NE(out.find("\n1 2 10 700 18 720 id="), std::string::npos);
    EXPECT_NE(out.find(" dest=3 \"\"\n"), std::string::npos);
    // The GoTo beyond the document: id 0 and a dash for the destination, matching the record
    // without a target in the first test.
    EXPECT_NE(out.find("\n1 2 20 700 28 720 id=0 dest=- \"\"\n"), std::string::npos);
    EXPECT_NE(out.find(" dest=- \"http://example.org/x\"\n"), std::string::npos);
    EXPECT_NE(out.find("\n2 3 30 700 38 720 id="), std::string::npos);
    EXPECT_EQ(lines.back().substr(0, 2), "9 ");

    // Exit code 2 stands for a wrong number of arguments, one too few or one too many; a file that
    // can't be opened gives 1 instead.
    EXPECT_EQ(quarntest::run({filtertest::quarntoolPath(), "links"}), 2);
    EXPECT_EQ(quarntest::run({filtertest::quarntoolPath(), "links", fixture->path(), "extra"}), 2);
    std::string err;
    EXPECT_EQ(quarntest::run({filtertest::quarntoolPath(), "links", fixture->dir.file("none.pdf")}, &err,
                  "/dev/null", true),
        1);
    // rfind with position 0 can match only at the beginning, so this checks that the output starts
    // with the prefix.
    EXPECT_EQ(err.rfind("quarntool: error ", 0), 0u) << err;
}

} // namespace
