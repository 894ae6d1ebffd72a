// Article threads on small written files: three pages, each with a block of
// three lines at the top and one lower down (words "pNtop" and "pNlow"),
// and threads whose beads cover blocks.
// - Gathering follows the beads across pages (1, 3, 2), each page analysed
//   once per visit; a ring stops after one round; a chain whose loop leaves
//   out the first bead ends; a galley inside two beads comes once, in the
//   first; a thread whose first bead is no bead writes nothing; an index
//   beyond the threads fails with 19.
// - A thread's pictures, its information and the threads starting on a page.
// - The analysis step links a page's items along the thread, and leaves
//   them alone with "No Sorting".
// - THREAD_ID and the THREAD family through the macro engine.
// - LibreOffice text (threads_fixtures.py): the tool writes thread 0 in bead
//   order, and thread 1, whose last bead points back to its second, ends.
#include "analysis_test_support.h"

#include "global/files/olknozzle.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "runway2/output.h"
#include "runway2/style.h"
#include "runway2/threads.h"

#include <regex>
#include <sstream>

namespace {

struct Bead {
    int page;
    float l, b, r, t;
};
struct ThreadSpec {
    std::string title; // PDF string body, escapes allowed
    std::vector<Bead> beads;
    int lastPointsTo = 0; // the bead after the last one
    bool firstIsNoBead = false;
};

const Bead kTop[] = {{0, 60, 600, 560, 720}, {1, 60, 600, 560, 720}, {2, 60, 600, 560, 720}};
const Bead kLow[] = {{0, 60, 300, 560, 420}, {1, 60, 300, 560, 420}, {2, 60, 300, 560, 420}};

// Three pages of Helvetica text, a 2 x 2 picture in the low bead of page 3,
// and the threads.
std::string threadedPdf(const std::vector<ThreadSpec>& threads)
{
    opentest::PdfFile pdf;
    const int pages = 3, font = 20, image = 21;
    std::string kids;
    std::vector<std::string> pageBeads(pages);
    int next = 100;
    std::string threadRefs;
    for (const ThreadSpec& t : threads) {
        int threadObj = next++;
        int first = next;
        int n = static_cast<int>(t.beads.size());
        for (int i = 0; i < n; i++) {
            const Bead& b = t.beads[i];
            int after = i + 1 < n ? first + i + 1 : first + t.lastPointsTo;
            int before = i > 0 ? first + i - 1 : first + n - 1;
            char rect[96];
            std::snprintf(rect, sizeof rect, "[%g %g %g %g]", b.l, b.b, b.r, b.t);
            pdf.object(first + i,
                "<< /Type /Bead /T " + std::to_string(threadObj) + " 0 R /P " + std::to_string(3 + b.page * 2)
                    + " 0 R /R " + rect + " /N " + std::to_string(after) + " 0 R /V " + std::to_string(before)
                    + " 0 R >>");
            pageBeads[b.page] += std::to_string(first + i) + " 0 R ";
        }
        next += n;
        std::string firstRef = std::to_string(first) + " 0 R";
        if (t.firstIsNoBead) {
            pdf.object(next, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
            firstRef = std::to_string(next++) + " 0 R";
        }
        pdf.object(threadObj, "<< /Type /Thread /F " + firstRef + " /I << /Title (" + t.title + ") >> >>");
        threadRefs += std::to_string(threadObj) + " 0 R ";
    }
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Threads [" + threadRefs + "] >>");
    for (int p = 0; p < pages; p++) {
        int obj = 3 + p * 2;
        kids += std::to_string(obj) + " 0 R ";
        std::string tag = "p" + std::to_string(p + 1);
        std::string content;
        const char* ordinals[] = {"one", "two", "three"};
        for (int l = 0; l < 3; l++) {
            content += "BT /F1 12 Tf 72 " + std::to_string(700 - 14 * l) + " Td (" + tag + "top line " + ordinals[l]
                + " of the block) Tj ET\n";
            content += "BT /F1 12 Tf 72 " + std::to_string(400 - 14 * l) + " Td (" + tag + "low line " + ordinals[l]
                + " of the block) Tj ET\n";
        }
        std::string resources = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
        if (p == 2) {
            content += "q 100 0 0 100 400 310 cm /Im1 Do Q\n";
            resources += " /XObject << /Im1 " + std::to_string(image) + " 0 R >>";
        }
        std::string beads = pageBeads[p].empty() ? "" : " /B [" + pageBeads[p] + "]";
        pdf.object(obj,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(obj + 1)
                + " 0 R /Resources << " + resources + " >>" + beads + " >>");
        pdf.stream(obj + 1, "", content);
    }
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.stream(image, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string("\x00\xff\xff\x00", 4));
    return pdf.build();
}

// The block words of a text in order, each run of one block once ("p1top
// p3low ..."), and whether any block came twice.
std::string blocksOf(const std::string& text, bool* repeated = nullptr)
{
    std::regex word("p[0-9](top|low)");
    std::vector<std::string> seen;
    std::string out;
    bool twice = false;
    std::map<std::string, int> lines;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        std::string w = it->str();
        if (++lines[w] > 3)
            twice = true;
        if (!seen.empty() && seen.back() == w)
            continue;
        if (std::find(seen.begin(), seen.end(), w) != seen.end())
            twice = true;
        seen.push_back(w);
        out += (out.empty() ? "" : " ") + w;
    }
    if (repeated)
        *repeated = twice;
    return out;
}

// Pages of the analysis passes, in the order they ran.
std::vector<int> analysedPages;
int recordAnalysis(OLKPage* page)
{
    analysedPages.push_back(page->pageIndex);
    return 0;
}

class ThreadTest : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        map = olkOutputMapCreatePlain();
        ASSERT_NE(map, nullptr);
        olkStyleSetOutputMap(style, map);
        ASSERT_EQ(olkStyleSetSectionMarkup(engine, style, SECTION_THREAD, "<thread [THREAD_ID]>", "</thread>"), 0);
        ASSERT_EQ(olkStyleSetSectionMarkup(engine, style, SECTION_PARA, "", "\n"), 0);
    }
    void TearDown() override
    {
        setAnalysisHook(HOOK_APPLY_ORDER_BOXES, nullptr);
        analysedPages.clear();
        olkDocFree(doc);
        doc = nullptr;
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        WrittenPageTest::TearDown();
    }
    void openThreads(const std::vector<ThreadSpec>& threads, uint32_t features = 0)
    {
        IPDoc* ipDoc = open(threadedPdf(threads));
        ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
        doc = olkDocCreateFromIPDoc(engine, ipDoc, features);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    // The thread written through the style: its code and text.
    int output(int index, std::string* text)
    {
        olkClearError();
        int length = 0;
        int rc = 0;
        IChar* out = olkOutputCapture(
            engine, "thread", [&] { return rc = olkThreadOutput(doc, style, index); }, &length);
        if (out) {
            char* utf8 = istrtoUTF8Alloc(out);
            *text = utf8 ? utf8 : "";
            std::free(utf8);
        }
        std::free(out);
        return rc;
    }
    std::string expand(const char* text, int* code)
    {
        olkClearError();
        int length = 0;
        char* out = runwayExpandMacros(engine, text, &length);
        *code = out ? 0 : olkGetError();
        std::string result = out ? out : "";
        std::free(out);
        return result;
    }

    OLKDoc* doc = nullptr;
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
};

TEST_F(ThreadTest, OutputFollowsTheBeads)
{
    const std::vector<ThreadSpec> threads = {
        // Pages 1, 3, 2; the last bead points back to the first.
        {"Main", {kTop[0], kLow[2], kTop[1]}},
        // The last bead points to the second: the loop leaves out the first.
        {"Looped", {kLow[0], kLow[1], kTop[2]}, 1},
        // The low block of page 1 lies in both beads: it comes in the first.
        {"Overlap", {kLow[0], {0, 60, 300, 560, 720}}},
        {"Nothing", {kTop[0]}, 0, true},
    };
    openThreads(threads);
    setAnalysisHook(HOOK_APPLY_ORDER_BOXES, recordAnalysis);
    struct Case {
        int index;
        const char* blocks;
        std::vector<int> analysed;
    } cases[] = {
        {0, "p1top p3low p2top", {0, 2, 1}},
        {1, "p1low p2low p3top", {0, 1, 2}},
        {2, "p1low p1top", {0}},
        {3, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        analysedPages.clear();
        std::string text;
        ASSERT_EQ(output(c.index, &text), 0) << olkGetErrorMessage();
        bool repeated = false;
        EXPECT_EQ(blocksOf(text, &repeated), c.blocks) << text;
        EXPECT_FALSE(repeated) << text;
        EXPECT_EQ(analysedPages, c.analysed);
        char id[32];
        std::snprintf(id, sizeof id, "<thread %02d>", c.index + 1);
        EXPECT_EQ(text.rfind(id, 0), 0u) << text;
        EXPECT_NE(text.find("</thread>"), std::string::npos) << text;
        // The pages are freed and the engine is back to normal output.
        EXPECT_FALSE(olkDocIsPageLoaded(doc, 0));
        EXPECT_EQ(engine->threadOutputActive, 0);
        EXPECT_EQ(engine->displayCount, 0);
    }
    std::string text;
    EXPECT_EQ(output(4, &text), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "Doc has only 4 threads");
}

TEST_F(ThreadTest, ImagesInformationAndThreadsOfAPage)
{
    std::string longTitle(300, 'x');
    for (size_t i = 0; i < longTitle.size(); i++)
        if (i % 2)
            longTitle.replace(i, 1, "\351"); // e acute in PDFDocEncoding
    openThreads({{"A & <b>", {kTop[0], kLow[2]}}, {"", {kLow[2]}}, {longTitle, {kLow[0]}}});
    int count = -1;
    PictureInfo** pictures = olkThreadGetImages(doc, 0, &count);
    ASSERT_EQ(count, 1) << olkGetErrorMessage();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures[0]->page->pageIndex, 2);
    std::free(pictures);
    EXPECT_EQ(engine->threadOutputActive, 0);
    EXPECT_EQ(olkThreadGetImages(doc, 2, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(olkThreadGetImages(doc, 3, &count), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);

    char buffer[400];
    EXPECT_EQ(olkThreadGetTitle(doc, 0, buffer), 7);
    EXPECT_STREQ(buffer, "A & <b>");
    EXPECT_EQ(olkThreadGetInfo(doc, 0, buffer, "Author"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(olkThreadGetTitle(doc, 1, buffer), 0);
    // 398 bytes at most, never half a character.
    EXPECT_EQ(olkThreadGetTitle(doc, 2, buffer), 397);
    EXPECT_EQ(std::string(buffer).substr(393), "x\xc3\xa9x");
    EXPECT_EQ(olkThreadGetTitle(doc, 3, buffer), -1);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);

    struct Case {
        int page;
        std::vector<int> threads;
    } cases[] = {{0, {0, 2}}, {1, {}}, {2, {1}}};
    for (const Case& c : cases) {
        count = -1;
        int* list = olkThreadListForPage(doc, c.page, &count);
        EXPECT_EQ(std::vector<int>(list, list + count), c.threads) << c.page;
        std::free(list);
    }
}

TEST_F(ThreadTest, AnalysisLinksAPageAlongItsThreads)
{
    // The low block before the top one.
    const std::vector<ThreadSpec> threads = {{"Reversed", {kLow[0], kTop[0]}}};
    for (bool noSorting : {false, true}) {
        SCOPED_TRACE(noSorting);
        openThreads(threads, olkDocDefaultFeatures() | (noSorting ? uint32_t(OLK_FEATURE_NO_SORTING) : 0u));
        OLKPage* p = olkDocGetPage(doc, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(olkPageAnalyse(p), 0) << olkGetErrorMessage();
        ASSERT_NE(p->galleyInfo, nullptr);
        // The article chain from its head, as the blocks its galleys lie in
        // ("t" top, "l" low).
        std::string chain;
        int inArticle = 0;
        for (int i = 0; i < p->galleyInfo->galleyCount; i++) {
            GalleyItem* g = p->galleyInfo->galleys[i];
            EXPECT_EQ(g->output, 0);
            if (!(g->flags & DITEM_IN_ARTICLE))
                continue;
            inArticle++;
            for (GalleyItem* c = g->chainPrev ? nullptr : g; c && chain.size() < 20; c = c->chainNext)
                chain += c->rect.top > 600 ? "t" : "l";
        }
        EXPECT_EQ(inArticle, noSorting ? 0 : p->galleyInfo->galleyCount);
        EXPECT_EQ(chain, noSorting ? "" : "lllttt");
        olkPageFree(p);
        olkDocFree(doc);
        doc = nullptr;
    }
}

TEST_F(ThreadTest, ThreadMacros)
{
    openThreads({{"Main", {kTop[0]}}, {"Second \\(2\\)", {kTop[1]}}});
    struct Case {
        int thread; // currentThread; -2: no current document
        const char* text;
        const char* result;
        int code;
    } cases[] = {
        {1, "[THREAD_ID]", "02", 0},
        {1, "[THREAD_ID -5]", "01", 0},
        {1, "[THREAD_ID 8]", "10", 0},
        {1, "[THREAD_ID 1 2]", "", OLK_E_TOO_MANY_ARGUMENTS},
        {-1, "[THREAD_ID]", "", OLK_E_NOT_IN_SCOPE},
        {-2, "[THREAD_ID]", "", OLK_E_NOT_IN_SCOPE},
        {1, "[THREAD] [THREAD_TITLE]", "Second (2) Second (2)", 0},
        {0, "<[THREAD_SUBJECT][THREAD_AUTHOR][THREAD_KEY]>", "<>", 0},
        {-1, "<[THREAD]>", "<>", 0},
        {-2, "[THREAD_KEY]", "", OLK_E_NOT_IN_SCOPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runwaySetCurrentDoc(engine, c.thread == -2 ? nullptr : doc);
        doc->currentThread = c.thread == -2 ? 0 : c.thread;
        int code = -1;
        EXPECT_EQ(expand(c.text, &code), c.result);
        EXPECT_EQ(code, c.code) << olkGetErrorMessage();
    }
    runwaySetCurrentDoc(engine, nullptr);
}

// LibreOffice pages with threads over them, and the tool's output of each.
class ThreadFixtureTest : public analysistest::ScriptFixtures<ThreadFixtureTest, ::testing::Test>
{
protected:
    static void SetUpTestSuite()
    {
        office = quarntest::haveProgram("soffice") && quarntest::havePythonModule("pikepdf");
        if (office)
            makeFixtures(nullptr, "threads_fixtures.py");
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!quarntest::oracleAvailable(office, "soffice (libreoffice-writer-nogui) and python3-pikepdf"))
            GTEST_SKIP() << "the thread fixtures need LibreOffice and pikepdf";
        ASSERT_TRUE(made) << "threads_fixtures.py failed";
    }
    static inline bool office = false;
};

TEST_F(ThreadFixtureTest, ToolWritesTheBeadsInOrder)
{
    const std::string style = quarntest::testScript("styles/text.cfg");
    const std::string pdf = fixtures->file("threads.pdf");
    struct Case {
        const char* index;
        const char* expected;
    } cases[] = {{"0", "thread0.txt"}, {"1", "thread1.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::string out;
        ASSERT_EQ(quarntest::run({filtertest::quarntoolPath(), "thread-text", pdf, c.index, "--style", style}, &out), 0);
        std::string written = fixtures->file(std::string("out") + c.index + ".txt");
        ASSERT_TRUE(quarntest::writeFile(written, out));
        std::string report;
        EXPECT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("threads_fixtures.py"), "check",
                                     fixtures->file(c.expected), written},
                      &report, "/dev/null", true),
            0)
            << report;
    }
}

} // namespace
