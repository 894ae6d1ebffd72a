// The user's boxes and links: the items read from a generated 5-page file
// (kinds, pages from End, swapped rectangles, list order, what is passed
// over), Full Page Render Zone image boxes, the items read as far as the page
// analysed and the list they end in, making items, writing them (the
// page an item goes on, a second write, End that reaches the last page), the
// list operations around the join node and the engine's items, and a saved
// round trip that qpdf and pikepdf read.
#include "global/files/olkprogress.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipserialise.h"
#include "runway2/annot.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "test_open_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kPython = "/usr/bin/python3";

std::string fixtureScript()
{
    return std::string(QUARN_IPD_TESTS) + "/../runway2/annot_fixtures.py";
}

// The two fixture files, made once for the suite.
struct AnnotFiles {
    quarntest::TempDir dir;
    bool made = false;
    std::string annotated() const { return dir.file("annotated.pdf"); }
    std::string plain() const { return dir.file("plain.pdf"); }
};
AnnotFiles* files = nullptr;

class AnnotItems : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        files = new AnnotFiles;
        if (!quarntest::haveOracle(kPython))
            return;
        files->made = quarntest::run({kPython, fixtureScript(), "make", files->annotated()}) == 0
            && quarntest::run({kPython, fixtureScript(), "plain", files->plain()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!files->made)
            GTEST_SKIP() << "no pikepdf fixtures (" << kPython << ")";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        if (doc.annots)
            olkAnnotFreeList(doc.annots);
        if (engine) {
            for (OLKAnnot* a = engine->annots; a;)
                a = olkAnnotFreeOne(a);
            engine->annots = nullptr;
            runwayFree(engine);
        }
        OpenTest::TearDown();
    }
    // A document record around an opened file, as the document layer makes it.
    void openDoc(const std::string& path)
    {
        IPDoc* ipDoc = openPath(path);
        ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
        doc.ipDoc = ipDoc;
        doc.engine = engine;
        doc.pageCount = static_cast<uint32_t>(ipDoc->pageCount);
    }
    OLKAnnot* item(const char* subtype, const char* range, float l, float b, float r, float t)
    {
        OLKRect rect {t, l, b, r};
        OLKZoneRect zone;
        olkRectToZoneRect(&zone, &rect);
        return olkAnnotCreate(subtype, range, &zone);
    }
    int annotCount(int page)
    {
        IPPage* p = ipDocLoadPage(doc.ipDoc, page);
        int n = ipPageGetAnnotCount(p);
        ipPageRelease(p);
        return n;
    }
    int actionInt(IPDict* annotation, const char* key)
    {
        IPDict* action = ipDictGetQuietDict(annotation, "A");
        IPObj* v = ipDictGetQuietStr(action, key, IPOBJ_INT);
        return v ? v->v.i : -1;
    }
    // The items of an array after its first, as PDF text.
    static std::string tail(IPArray* array)
    {
        std::string out = "[";
        for (int i = 1; i < array->count; i++) {
            const IPObj& v = array->items[i];
            char number[64];
            if (v.type == IPOBJ_REAL)
                std::snprintf(number, sizeof number, "%g", static_cast<double>(v.v.r));
            char* t = v.type == IPOBJ_REAL ? nullptr : ipObjToText(&v);
            out += (i > 1 ? " " : "") + std::string(v.type == IPOBJ_REAL ? number : (t ? t : ""));
            std::free(t);
        }
        return out + "]";
    }
    static std::string describe(const OLKAnnot* a)
    {
        std::string s = a->subtype ? a->subtype->text : "<join>";
        if (a->action)
            s += std::string("/") + a->action->text;
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, " %d-%d [%g %g %g %g] src=%d iid=%s", a->pages.parts[0].first,
            a->pages.parts[0].last, static_cast<double>(a->rect.left), static_cast<double>(a->rect.bottom),
            static_cast<double>(a->rect.right), static_cast<double>(a->rect.top), a->sourcePage, a->iid);
        return s + buffer;
    }
    static std::vector<std::string> describeAll(const OLKAnnot* list)
    {
        std::vector<std::string> out;
        for (const OLKAnnot* a = list; a; a = olkAnnotNext(a))
            if (a->subtype)
                out.push_back(describe(a));
        return out;
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
};

TEST_F(AnnotItems, ReadsTheBoxesAndLinksOfEveryPageInListOrder)
{
    openDoc(files->annotated());
    doc.annots = olkDocGetAnnots(&doc);
    // Last page first, each page's Annots backwards; the named action, the
    // Square and the stamped zone box are passed over.
    std::vector<std::string> expected {
        "Orlec Crop Box 3-3 [1 2 3 4] src=3 iid=a\"b\\c", // no End: its own page
        "Orlec Image Box 1-4 [0 0 612 792] src=1 iid=", // End 2147483647: to the last page
        "Link/URI 1-1 [50 300 150 400] src=1 iid=", // stored bottom above top
        "Link/GoTo 0-0 [10 20 30 40] src=0 iid=", // a Dest and no action
        "Orlec Table Box 0-2 [100 200 300 400] src=0 iid=tbl", // End 3
    };
    EXPECT_EQ(describeAll(doc.annots), expected);
    int flags = -1;
    OLKAnnot* table = olkAnnotFindNext(doc.annots, "Orlec Table Box", 2, 5, nullptr);
    ASSERT_NE(table, nullptr);
    olkAnnotGetInfo(table, nullptr, nullptr, nullptr, &flags);
    EXPECT_EQ(flags, 5);
    EXPECT_EQ(olkAnnotFindNext(doc.annots, "Orlec Table Box", 3, 5, nullptr), nullptr);
    EXPECT_EQ(olkDocFindAnnotItem(&doc, table->annotation), table);
    EXPECT_EQ(olkAnnotIsEditable(table), 1);
    EXPECT_STREQ(olkAnnotGetActionName(olkAnnotFindNext(doc.annots, nullptr, 0, 5, nullptr)), "GoTo");
}

TEST_F(AnnotItems, FullPageRenderZoneAddsAnImageBoxPerPage)
{
    openDoc(files->annotated());
    // The document layer builds the list when it makes the document.
    OLKDoc* made = olkDocCreateFromIPDoc(engine, doc.ipDoc, OLK_FEATURE_FULL_PAGE_RENDER_ZONE);
    ASSERT_NE(made, nullptr) << olkGetErrorMessage();
    std::vector<std::string> all = describeAll(made->annots);
    olkDocRelease(made);
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0], "Orlec Image Box 4-4 [10 20 400 500] src=0 iid=");
    EXPECT_EQ(all[4], "Orlec Image Box 0-0 [0 0 612 792] src=0 iid=");
    EXPECT_EQ(all[5], "Orlec Crop Box 3-3 [1 2 3 4] src=3 iid=a\"b\\c");
}

// A page's analysis reads the items of the pages up to it and no further (a
// box reaches from its own page onwards); whatever was read when an item is
// written, the list ends as it would read whole at the opening: the written
// box first, once.
TEST_F(AnnotItems, ReadsThePagesUpToTheAnalysedOneAndEndsAsIfReadWhole)
{
    openDoc(files->annotated());
    std::vector<std::string> reads;
    OLKProgress* progress = olkProgressCreate(0);
    olkProgressSetCallbacks(
        progress,
        [](void* list, int, const char* text) {
            if (std::strncmp(text, "Reading page", 12) == 0)
                static_cast<std::vector<std::string>*>(list)->push_back(text);
        },
        nullptr, nullptr, nullptr, &reads);
    runwaySetProgress(engine, progress);
    OLKDoc* made = olkDocCreateFromIPDoc(engine, doc.ipDoc, 0);
    ASSERT_NE(made, nullptr) << olkGetErrorMessage();
    EXPECT_TRUE(reads.empty());

    OLKAnnot* list = olkDocAnnotsForPage(made, 2);
    std::vector<std::string> firstThree {
        "Reading page 1 / 5...", "Reading page 2 / 5...", "Reading page 3 / 5..."};
    EXPECT_EQ(reads, firstThree);
    OLKAnnot* table = olkAnnotFindNext(list, "Orlec Table Box", 2, 5, nullptr); // End 3 from page 0
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->iid, "tbl");

    OLKAnnot* box = item("Orlec Table Box", "2", 5, 6, 7, 8);
    olkAnnotSetSourcePage(box, 1);
    ASSERT_EQ(olkAnnotWrite(made, box), 0) << olkGetErrorMessage();
    EXPECT_EQ(olkDocLoadAnnots(made), 0) << olkGetErrorMessage();
    EXPECT_EQ(reads.size(), 5u);
    std::vector<std::string> whole {
        "Orlec Table Box 1-1 [5 6 7 8] src=1 iid=",
        "Orlec Crop Box 3-3 [1 2 3 4] src=3 iid=a\"b\\c",
        "Orlec Image Box 1-4 [0 0 612 792] src=1 iid=",
        "Link/URI 1-1 [50 300 150 400] src=1 iid=",
        "Link/GoTo 0-0 [10 20 30 40] src=0 iid=",
        "Orlec Table Box 0-2 [100 200 300 400] src=0 iid=tbl",
    };
    EXPECT_EQ(describeAll(made->annots), whole);
    EXPECT_EQ(olkDocFindAnnotItem(made, box->annotation), box);
    olkDocRelease(made);
    runwaySetProgress(engine, nullptr);
    olkProgressFree(progress);
}

TEST_F(AnnotItems, MakingItemsFromText)
{
    struct Case {
        const char* subtype;
        const char* range;
        const char* made; // NULL: refused
        int code;
    } cases[] = {
        {"URI", "2", "Link/URI 1-1 [10 20 30 40] src=0 iid=", 0},
        {"Orlec Zone Box", "2-3", "Orlec Zone Box 1-2 [10 20 30 40] src=0 iid=", 0},
        {"Link", "1", nullptr, 14},
        {"Square", "1", nullptr, 14},
        {"Orlec Table Box", "0", nullptr, 12},
    };
    for (const Case& c : cases) {
        olkClearError();
        std::unique_ptr<OLKAnnot, decltype(&olkAnnotFreeOne)> a(
            item(c.subtype, c.range, 10, 20, 30, 40), olkAnnotFreeOne);
        if (c.made) {
            ASSERT_NE(a, nullptr) << c.subtype << ": " << olkGetErrorMessage();
            EXPECT_EQ(describe(a.get()), c.made);
        } else {
            EXPECT_EQ(a, nullptr) << c.subtype;
            EXPECT_EQ(olkGetError(), c.code) << c.subtype;
        }
    }
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Invalid range component '0'", 0), 0u);
    item("Square", "1", 0, 0, 1, 1);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Unknown annotation type 'Square'", 0), 0u);
    EXPECT_EQ(olkAnnotAlter(nullptr, "1", nullptr), 15);
}

TEST_F(AnnotItems, WritingPutsEachItemOnItsPage)
{
    openDoc(files->plain());
    OLKAnnot* go = item("GoTo", "1", 10, 20, 30, 40);
    olkAnnotSetDest(go, 2, 4, 0);
    OLKAnnot* remote = item("GoToR", "2-3", 50, 60, 70, 80);
    OLKAnnot* fitr = item("GoTo", "1", 1, 2, 3, 4);
    OLKRect view {700, 5, 6, 500};
    olkAnnotSetDestRect(fitr, 1, 3, &view);
    ASSERT_EQ(olkAnnotWrite(&doc, go), 0) << olkGetErrorMessage();
    ASSERT_EQ(olkAnnotWrite(&doc, remote), 0) << olkGetErrorMessage();
    ASSERT_EQ(olkAnnotWrite(&doc, fitr), 0) << olkGetErrorMessage();
    EXPECT_EQ(annotCount(0), 0);
    EXPECT_EQ(annotCount(1), 2); // GoToR on the first page of its range; FitR from page 1
    EXPECT_EQ(annotCount(2), 1); // GoTo on its source page
    EXPECT_EQ(remote->sourcePage, 1);
    EXPECT_EQ(doc.annots, fitr);
    EXPECT_EQ(olkAnnotNext(fitr), remote);
    IPDict* action = ipDictGetQuietDict(go->annotation, "A");
    IPArray* d = ipDictGetQuietArray(action, "D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->items[0].v.ref, ipDocGetPageRef(doc.ipDoc, 4));
    EXPECT_STREQ(d->items[1].v.name->text, "Fit");
    IPArray* r = ipDictGetQuietArray(ipDictGetQuietDict(fitr->annotation, "A"), "D");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tail(r), "[/FitR 5 6 500 700]");
    EXPECT_EQ(actionInt(remote->annotation, "End"), -1); // links carry no End
    EXPECT_EQ(actionInt(remote->annotation, "Flags"), 0);
    EXPECT_TRUE(ipDocIsModified(doc.ipDoc));
}

TEST_F(AnnotItems, WritingTwiceUpdatesTheSameAnnotation)
{
    openDoc(files->plain());
    OLKAnnot* box = item("Orlec Table Box", "2-4", 10, 20, 30, 40);
    olkAnnotSetIID(box, "first");
    ASSERT_EQ(olkAnnotWrite(&doc, box), 0) << olkGetErrorMessage();
    IPDict* annotation = box->annotation;
    ASSERT_NE(annotation, nullptr);
    EXPECT_EQ(actionInt(annotation, "End"), 3);
    ASSERT_EQ(ipAnnotSetActionFlags(annotation, 9), 0);
    OLKRect moved {400, 100, 300, 200};
    OLKZoneRect zone;
    olkRectToZoneRect(&zone, &moved);
    ASSERT_EQ(olkAnnotAlter(box, "2-3", &zone), 0);
    olkAnnotSetIID(box, "");
    ASSERT_EQ(olkAnnotWrite(&doc, box), 0) << olkGetErrorMessage();
    EXPECT_EQ(box->annotation, annotation);
    EXPECT_EQ(annotCount(1), 1);
    EXPECT_EQ(doc.annots, box);
    EXPECT_EQ(box->next, nullptr);
    OLKRect r {};
    ASSERT_EQ(ipAnnotGetRect(annotation, &r), 0);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 400);
    EXPECT_EQ(actionInt(annotation, "End"), 2);
    EXPECT_EQ(actionInt(annotation, "Flags"), 9);
    EXPECT_EQ(ipDictFindEntryStr(annotation, "IID"), nullptr);
}

TEST_F(AnnotItems, EndToTheLastPageSurvivesARewrite)
{
    openDoc(files->annotated());
    doc.annots = olkDocGetAnnots(&doc);
    OLKAnnot* image = olkAnnotFindNext(doc.annots, "Orlec Image Box", 1, 5, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(olkAnnotWrite(&doc, image), 0) << olkGetErrorMessage();
    EXPECT_EQ(actionInt(image->annotation, "End"), 2147483647);
    ASSERT_EQ(olkAnnotAlter(image, "2-3", nullptr), 0);
    ASSERT_EQ(olkAnnotWrite(&doc, image), 0);
    EXPECT_EQ(actionInt(image->annotation, "End"), 2);
    // A range written to "#" reaches the last page however long the file grows.
    OLKAnnot* open = item("Orlec Zone Box", "3-#", 1, 1, 2, 2);
    ASSERT_EQ(olkAnnotWrite(&doc, open), 0);
    EXPECT_EQ(actionInt(open->annotation, "End"), 2147483647);
}

TEST_F(AnnotItems, ListsAroundTheJoinNodeAndTheEnginesItems)
{
    openDoc(files->annotated());
    OLKZoneRect crop {100, 0, 0, 100};
    ASSERT_EQ(runwayAddCropBox(engine, "1-#", &crop), 0);
    if (!engine->annots) {
        // Until the engine makes its own crop boxes, one made here stands in.
        OLKRect r {100, 0, 0, 100};
        engine->annots = olkAnnotCreateForPages(ipNameIntern("Orlec Crop Box"), &r, 0, OLK_RANGE_LAST_PAGE);
    }
    OLKAnnot* engineItem = engine->annots;
    ASSERT_NE(engineItem, nullptr);
    doc.annots = olkAnnotJoinLists(olkDocGetAnnots(&doc), engine->annots);
    EXPECT_EQ(olkAnnotJoinLists(doc.annots, engine->annots), doc.annots);
    // Walking reaches the engine's item and never the join node.
    int seen = 0;
    OLKAnnot* last = nullptr;
    for (OLKAnnot* a = doc.annots; a; a = olkAnnotNext(a)) {
        ASSERT_NE(a->subtype, nullptr);
        last = a;
        seen++;
    }
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(last, engineItem);
    int found = 0;
    for (OLKAnnot* a = olkAnnotFindNext(doc.annots, nullptr, 4, 5, nullptr); a;
         a = olkAnnotFindNext(olkAnnotNext(a), nullptr, 4, 5, nullptr)) {
        ASSERT_NE(a->subtype, nullptr);
        found++;
    }
    EXPECT_EQ(found, 2); // the image box to the last page and the engine's crop box

    // Adding what is there already changes nothing; removing an engine item
    // leaves it with the engine.
    OLKAnnot* head = doc.annots;
    olkDocAddAnnotItem(&doc, head->next);
    olkDocAddAnnotItem(&doc, engineItem);
    EXPECT_EQ(doc.annots, head);
    olkDocRemoveAnnotItem(&doc, engineItem);
    EXPECT_EQ(engine->annots, engineItem);
    EXPECT_STREQ(engineItem->subtype->text, "Orlec Crop Box");
    // An item of the document's own goes; one in no list is freed.
    OLKAnnot* second = head->next;
    olkDocRemoveAnnotItem(&doc, head);
    EXPECT_EQ(doc.annots, second);
    olkDocRemoveAnnotItem(&doc, item("URI", "1", 0, 0, 1, 1));
    OLKAnnot* fresh = item("URI", "1", 0, 0, 1, 1);
    olkDocAddAnnotItem(&doc, fresh);
    EXPECT_EQ(doc.annots, fresh);
    // Freeing the document's list stops at the join node (the sanitizers see
    // a use after free otherwise, when the engine's items are freed).
    olkAnnotFreeList(doc.annots);
    doc.annots = nullptr;
    EXPECT_STREQ(engineItem->subtype->text, "Orlec Crop Box");
}

TEST_F(AnnotItems, SavedItemsReadBackAndPassTheOracles)
{
    if (!quarntest::haveOracle("/usr/bin/qpdf"))
        GTEST_SKIP() << "qpdf is missing";
    openDoc(files->plain());
    OLKAnnot* uri = item("URI", "2", 10, 20, 30, 40);
    olkAnnotSetSourcePage(uri, 1);
    olkAnnotSetTarget(uri, "example.org/x");
    olkAnnotSetIID(uri, "link 1");
    OLKAnnot* table = item("Orlec Table Box", "3-5", 100, 110, 200, 210);
    olkAnnotSetIID(table, "t\"1");
    ASSERT_EQ(olkAnnotWrite(&doc, uri), 0) << olkGetErrorMessage();
    ASSERT_EQ(olkAnnotWrite(&doc, table), 0) << olkGetErrorMessage();
    std::vector<std::string> written = describeAll(doc.annots);
    std::string out = dir.file("written.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), doc.ipDoc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();

    IPDoc* again = openPath(out);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    OLKAnnot* read = olkDocReadAnnotItems(engine, again);
    std::vector<std::string> back = describeAll(read);
    olkAnnotFreeList(read);
    EXPECT_EQ(back, written);

    std::string check;
    EXPECT_EQ(quarntest::run({"/usr/bin/qpdf", "--check", out}, &check), 0) << check;
    std::string inspected;
    ASSERT_EQ(quarntest::run({kPython, fixtureScript(), "inspect", out}, &inspected), 0);
    EXPECT_EQ(inspected,
        "1 S=URI End=- Flags=0 IID=link 1 URI=http://example.org/x D=-\n"
        "2 S=Orlec Table Box End=3 Flags=0 IID=t\"1 URI=- D=-\n");
}

} // namespace

namespace {

TEST_F(AnnotItems, BoxesCommandListsAddsAndRefuses)
{
    std::string tool = quarntest::buildTool("quarntool");
    if (!quarntest::haveOracle(tool))
        GTEST_SKIP() << tool << " is not built";
    std::string listed;
    ASSERT_EQ(quarntest::run({tool, "boxes", files->annotated()}, &listed), 0);
    EXPECT_EQ(listed,
        "Orlec Crop Box pages=3-3 rect=1 2 3 4 source=3 flags=0 iid=\"a\\\"b\\\\c\"\n"
        "Orlec Image Box pages=1-4 rect=0 0 612 792 source=1 flags=0 iid=\"\"\n"
        "Link/URI pages=1-1 rect=50 300 150 400 source=1 flags=0 iid=\"\"\n"
        "Link/GoTo pages=0-0 rect=10 20 30 40 source=0 flags=0 iid=\"\"\n"
        "Orlec Table Box pages=0-2 rect=100 200 300 400 source=0 flags=5 iid=\"tbl\"\n");

    std::string out = dir.file("added.pdf");
    std::string said;
    EXPECT_EQ(quarntest::run(
                  {tool, "boxes", files->plain(), "--add", "Square", "1", "1", "2", "3", "4", "--out", out},
                  &said, "/dev/null", true),
        1);
    EXPECT_EQ(said, "quarntool: error 14: Unknown annotation type 'Square'\n");
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(quarntest::run({tool, "boxes", files->plain(), "--add", "URI", "1", "1", "2", "3", "4", "--out",
                  files->plain()}),
        2);

    ASSERT_EQ(quarntest::run({tool, "boxes", files->plain(), "--add", "Orlec Table Box", "2-4", "10", "20",
                                 "30", "40", "--iid", "t", "--out", out},
                  &listed),
        0);
    EXPECT_EQ(listed, "Orlec Table Box pages=1-3 rect=10 20 30 40 source=1 flags=0 iid=\"t\"\n");
}

} // namespace
