// Page analysis driver and the page services built on it: pages written
// object by object here, with the structure passes that later work fills in
// stood in for by recording hooks. A hook in the table-box step (the first
// step of every round) turns the page's words into runs, so that the
// structure pass has ParaInfos to work on whatever word collection does.
#include "global/files/olkprogress.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipthread.h"
#include "iptag.h"
#include "runway2/analyse.h"
#include "runway2/annot.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/picture.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"
#include "test_open_support.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every hook the recorder watches, in one list; the gappy-line split belongs
// to word collection and is left alone.
std::vector<int> gCalls;
// What each recorder returns, indexed by hook. 0 is success; a test puts an error code here to
// make one step fail.
int gResult[HOOK_COUNT];
int gRescanEvery = 0; // hook that asks for a rescan on every call, -1 none
// Hook that asks for a rescan on its next call; recordHook then sets this back to -1.
int gRescanOnce = -1;
std::vector<WordRecord*> gWordArrays; // the word array seen by each round

// What makeRuns does with the page's words: None leaves them to word collection, One makes them
// lines of a single run, and EachWordAGalley places each in a galley itself.
enum class Runs { None, One, EachWordAGalley };
Runs gRuns = Runs::One;

// A line's text up to its first word break.
std::string lineFirstWord(const AnalysisLine* line)
{
    // A null line or null text gives "". Characters are cut down to char, which suits the plain
    // ASCII words used here.
    std::string out;
    for (const IChar* t = line ? line->text : nullptr; t && *t && *t != LINE_WORD_BREAK; t++)
        out += static_cast<char>(*t);
    return out;
}

// The page's words as runs of lines: one run of one line per word, or one
// galley per word made in reverse word order (so creation order is not
// reading order). The words placed are emptied, so that word collection
// passes over them.
void makeRuns(OLKPage* page)
{
    // Lines that are already in the run are left alone, so no word is placed on top of them.
    if (gRuns == Runs::None || page->runFirstLine)
        return;
    if (gRuns == Runs::One) {
        for (uint32_t w = 0; w < page->wordCount; w++)
            if (page->words[w].text && page->words[w].text[0]) {
                // Lines are just added to the page's run here. Turning them into paragraphs and
                // galleys is left to the analysis under test.
                createNewLine(page, &page->words[w]);
                page->words[w].text[0] = 0;
            }
        return;
    }
    // The index is unsigned, so it is tested before it is lowered: three words are visited as 2,
    // 1, 0, and an empty list not at all.
    for (uint32_t w = page->wordCount; w-- > 0;) {
        if (!page->words[w].text || !page->words[w].text[0])
            continue;
        AnalysisLine* line = createNewLine(page, &page->words[w]);
        // A failed ASSERT returns from makeRuns alone. The hook still returns its own result and
        // the analysis goes on, with the failure recorded.
        ASSERT_NE(line, nullptr);
        page->words[w].text[0] = 0;
        line->flags |= LINE_NEW_PARA;
        DItem* para = olkPageAddParaInfo(page, line);
        ASSERT_NE(para, nullptr);
        // Empties the run now that its line belongs to a paragraph, so that the next word starts a
        // run of its own.
        page->runFirstLine = nullptr;
        page->lineTail = nullptr;
        // Called for every word, yet the galleys add up in page->galleyInfo:
        // GalleysComeInTheOrderTheyWereMade finds all four of its words there.
        ASSERT_EQ(ginfoCreate(page), 0);
        ASSERT_EQ(newGalley(page, page->galleyInfo, para), 0);
    }
}

// A hook is given just the page and can't tell which step it stands for, so the step's number is a
// template argument and each hook gets a function of its own.
template <int H> int recordHook(OLKPage* page)
{
    gCalls.push_back(H);
    // This step opens every round, so one entry in gWordArrays stands for one round, and the runs
    // are there before the structure steps need them.
    if (H == HOOK_SCAN_TABLE_BOXES) {
        gWordArrays.push_back(page->words);
        makeRuns(page);
    }
    // Sets the page's rescan mark as a real step would. The one-time request is switched off at
    // once; otherwise the next round would ask again.
    if (H == gRescanEvery || H == gRescanOnce) {
        page->rescan = 1;
        if (H == gRescanOnce)
            gRescanOnce = -1;
    }
    // Read at call time, so a test may change gResult after the recorders are installed.
    return gResult[H];
}

// Expands to one setAnalysisHook call for each index from 0 to HOOK_COUNT - 1, passing over
// HOOK_SPLIT_GAPPY_LINE.
template <size_t... I> void installRecorders(std::index_sequence<I...>)
{
    ((I == HOOK_SPLIT_GAPPY_LINE ? (void)0 : setAnalysisHook(static_cast<AnalysisHook>(I), recordHook<I>)), ...);
}

// Indexed by hook number, so the names must stand in the order of the AnalysisHook values. A hook
// added in the middle needs its name at the same place.
const char* kHookNames[HOOK_COUNT] = {"APPLY_ORDER_BOXES", "PLACE_OVERLAP_WORDS", "ASSIGN_GALLEY_ENTITIES",
    "RANK_PAGE_HEADINGS", "CLASSIFY_BREAK_OUTS", "MERGE_SANDWICHED_GALLEYS", "FIND_CAPTION_CANDIDATES",
    "CLASSIFY_BYLINES", "FIND_HEADLINE_CANDIDATES", "LINK_GALLEY_FLOWS", "BUILD_STORIES",
    "CLASSIFY_STORY_HEADLINES", "CLASSIFY_HEADLINES_PLAIN", "ASSIGN_CAPTIONS", "CLASSIFY_CAPTIONS",
    "REASSIGN_CAPTION_ENTITIES", "FILL_STORY_ITEMS", "PLACE_PICTURES_IN_STORIES", "SPLIT_STORY_BYLINES",
    "HOUSE_STRAY_PICTURES", "CHECK_ANALYSIS_CONFIDENCE", "ASSIGN_THREAD_BEADS", "LINK_COLUMN_GALLEYS",
    "DROP_FALSE_INDENTS", "JOIN_INDENTED_PARAS", "MARK_HELD_LINE_BREAKS", "MARK_LIST_PARAS", "MARK_PARA_GAPS",
    "JOIN_RUN_IN_HEADINGS", "MARK_SPEECH_PARAS", "MARK_FOOTNOTE_PARAS", "WIDEN_BUSY_LEADING",
    "ADD_SYNTHETIC_BOOKMARKS", "REORDER_PAGE_WORDS", "RESORT_GALLEY_WORDS", "ADJUST_LATIN_WORDS",
    "SPLIT_GAPPY_LINE", "SCAN_TABLE_BOXES"};

// Joins the names with single spaces, so a whole sequence of steps can be compared as one string
// that reads well when a test fails.
std::string names(const std::vector<int>& calls)
{
    std::string out;
    for (int c : calls)
        out += std::string(out.empty() ? "" : " ") + kHookNames[c];
    return out;
}

// Helvetica with codes A and B drawn as the fi and fl ligatures.
const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                    "/BaseEncoding /WinAnsiEncoding /Differences [65 /fi /fl] >> >>";

// A content stream piece that shows one word at x, y. std::to_string writes six decimals, as in
// 72.000000. The word goes in unescaped, so it must hold no parentheses or backslashes.
std::string text(float x, float y, const std::string& word, float size = 12)
{
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td ("
        + word + ") Tj ET\n";
}

// Runs the analysis on small PDFs built in memory, with a recorder in nearly every hook. A test
// sets the globals above, calls load, analyses the page, and then compares the recorded calls and
// the page's results.
class Analyse : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        progress = olkProgressCreate(100);
        // The fixture passes itself as the callbacks' argument: messages are collected in
        // messages, and the cancel test answers with cancel.
        olkProgressSetCallbacks(progress, onMessage, nullptr, onCancelTest, nullptr, this);
        runwaySetProgress(engine, progress);
        // The recorders' globals outlive a test, so they are put back here before each one.
        gCalls.clear();
        gWordArrays.clear();
        for (int& r : gResult)
            r = 0;
        gRescanEvery = -1;
        gRescanOnce = -1;
        gRuns = Runs::One;
        installRecorders(std::make_index_sequence<HOOK_COUNT>());
    }
    void TearDown() override
    {
        // Hooks are set without naming an engine or page and so outlast this test. Clearing them
        // keeps the recorders out of tests that run later in the same program.
        for (int h = 0; h < HOOK_COUNT; h++)
            setAnalysisHook(static_cast<AnalysisHook>(h), nullptr);
        ipSetListRescan(0);
        // Taken down in the reverse order of making: page, document, engine. The progress object
        // is detached from the engine before either is freed.
        olkPageFree(page);
        olkDocRelease(od);
        runwaySetProgress(engine, nullptr);
        runwayFree(engine);
        olkProgressFree(progress);
        OpenTest::TearDown();
    }
    // A document of the pages' content streams (612 x 792), with the font
    // F1, a 4 x 3 image Im1 and a 1 x 5 image Im2; page index 0 loaded.
    void load(const std::vector<std::string>& contents, uint32_t features = 0)
    {
        opentest::PdfFile pdf;
        int n = static_cast<int>(contents.size());
        // Objects 1 to 3 are the catalog, the title and the page tree. Page p takes 4 + 2p and its
        // content the number after it. With two pages that is 4 to 7, so the font is 8 and the
        // images are 9 and 10.
        int font = 4 + 2 * n, im1 = font + 1, im2 = font + 2;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        pdf.object(2, "<< /Title (Analysis) >>");
        std::string kids;
        for (int p = 0; p < n; p++) {
            int obj = 4 + 2 * p;
            kids += std::to_string(obj) + " 0 R ";
            pdf.object(obj,
                "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(obj + 1)
                    + " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 "
                    + std::to_string(im1) + " 0 R /Im2 " + std::to_string(im2) + " 0 R >> >> >>");
            pdf.stream(obj + 1, "", contents[static_cast<size_t>(p)]);
        }
        // Written after the loop because the list of kids is complete only then. The numbers in it
        // were fixed beforehand, so the order of writing doesn't matter.
        pdf.object(3, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
        pdf.object(font, kFont);
        // 4 x 3 pixels of three bytes each make the 36 bytes of data.
        pdf.stream(im1, "/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
            std::string(36, '\x80'));
        // One gray byte per pixel: 1 x 5 makes five bytes.
        pdf.stream(im2, "/Type /XObject /Subtype /Image /Width 1 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
            std::string(5, '\x40'));
        IPDoc* doc = open(pdf.build());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        // Built on the open IPDoc, so tests can reach both levels: od for layout and od->ipDoc for
        // threads and pages.
        od = olkDocCreateFromIPDoc(engine, doc, features);
        ASSERT_NE(od, nullptr) << olkGetErrorMessage();
        page = olkDocGetPage(od, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    int callsOf(int hook) const
    {
        int n = 0;
        // The comparison adds 1 or 0.
        for (int c : gCalls)
            n += c == hook;
        return n;
    }
    // Copies of the page's own pointers, in its order, and empty when there is no galley
    // information. They are good until the analysis is thrown away or made anew.
    std::vector<GalleyItem*> galleys() const
    {
        std::vector<GalleyItem*> out;
        if (page->galleyInfo)
            for (int i = 0; i < page->galleyInfo->galleyCount; i++)
                out.push_back(page->galleyInfo->galleys[i]);
        return out;
    }
    static void onMessage(void* self, int, const char* message)
    {
        static_cast<Analyse*>(self)->messages.push_back(message);
    }
    // Any value other than 0 asks the running work to stop.
    static int onCancelTest(void* self) { return static_cast<Analyse*>(self)->cancel; }

    Runway* engine = nullptr;
    OLKProgress* progress = nullptr;
    OLKDoc* od = nullptr;
    OLKPage* page = nullptr;
    std::vector<std::string> messages;
    int cancel = 0;
};

// Three words below one another at the same left edge, 20 pt apart: enough text for the structure
// pass to run.
const std::string kWords = text(72, 700, "Some") + text(72, 680, "words") + text(72, 660, "here");

// The page has a filled rectangle and no words. Its analysis still counts as done and still has
// zones, but no paragraphs or galleys.
TEST_F(Analyse, PageWithoutTextSucceedsAndKeepsItsTextBounds)
{
    load({"0 0 1 rg 100 100 50 50 re f\n"});
    // Values that no text on the page could give (top 4, left 1, bottom 2, right 3), so any
    // recomputing would show.
    const OLKRect earlier {4, 1, 2, 3};
    page->textBounds = earlier;
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(page->analysed, 1);
    EXPECT_EQ(page->paraInfos, nullptr);
    EXPECT_EQ(page->paraInfoCount, 0);
    EXPECT_TRUE(galleys().empty());
    EXPECT_EQ(std::memcmp(&page->textBounds, &earlier, sizeof earlier), 0) << "text bounds were recomputed";
    ASSERT_NE(page->zones, nullptr);
    EXPECT_EQ(findZone(page, 0) != nullptr, true) << "the page zone";
    // The stamp matches the page's edit count, which ties the analysis to this state of the page.
    EXPECT_EQ(page->editStamp, page->ipPage->editCount);
    // The structure pass stopped at its first step: no structure hook ran.
    EXPECT_EQ(names(gCalls), "SCAN_TABLE_BOXES");
    // Starts at a value no count can have, to show that the call writes 0 even when it returns
    // null.
    int count = -5;
    EXPECT_EQ(olkPageGetGalleys(page, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    // A page without words gives an empty string and not null. The caller owns the text and frees
    // it with std::free.
    IChar* all = olkPageGetText(page);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[0], 0);
    std::free(all);
    // The saved text box the line builder left on the document goes with
    // the analysis.
    od->ipDoc->galleyNode = 7;
    // Any value other than 0 would do; the reset has to bring it back to 0.
    olkPageResetAnalysis(page);
    EXPECT_EQ(od->ipDoc->galleyNode, 0u);
    EXPECT_EQ(page->analysed, 0);
}

// A second request on an unchanged page must reuse the analysis, and an edit must cause a new one.
// The number of table-box calls tells the two apart, since that step runs once per round.
TEST_F(Analyse, CurrentPageIsKeptUntilItsPageIsEdited)
{
    load({kWords});
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    std::vector<GalleyItem*> first = galleys();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), 1);
    ASSERT_NE(page->paraInfos, nullptr);
    // The link goes both ways: the paragraph knows its first line and the line its paragraph.
    EXPECT_EQ(page->paraInfos->firstLine->paraInfo, page->paraInfos);
    // Text bounds: the first galley's rectangle.
    EXPECT_EQ(page->textBounds.top, first[0]->rect.top);
    EXPECT_EQ(page->textBounds.left, first[0]->rect.left);

    // Set by hand so that the next call has something to clear. That call keeps the galleys
    // themselves, which the comparison of pointers below shows.
    first[0]->output = 1;
    ASSERT_EQ(olkPageAnalyse(page), 0);
    ASSERT_EQ(olkPageEnsureAnalysed(page), 0);
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), 1) << "a current page was analysed again";
    EXPECT_EQ(galleys(), first);
    EXPECT_EQ(first[0]->output, 0) << "output marks are cleared";

    // From here on the pointers in first may no longer be good, so they aren't used again.
    ipPageSetEdited(page->ipPage);
    EXPECT_EQ(olkPageIsStale(page), 1);
    ASSERT_EQ(olkPageEnsureAnalysed(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), 2);
    EXPECT_EQ(olkPageIsStale(page), 0);
    EXPECT_EQ(page->analysed, 1);
    EXPECT_FALSE(galleys().empty());
}

// Compares the whole sequence of hooks for several feature sets. A step that is added, dropped or
// moved breaks the rows it belongs to.
TEST_F(Analyse, StructureStepsRunInOrderForTheFeatures)
{
    // The steps that open the round in all of the rows, whatever the features.
    const std::string head = "SCAN_TABLE_BOXES APPLY_ORDER_BOXES PLACE_OVERLAP_WORDS ASSIGN_GALLEY_ENTITIES "
                             "RANK_PAGE_HEADINGS CLASSIFY_BREAK_OUTS MERGE_SANDWICHED_GALLEYS ";
    // The paragraph steps, which come in this order in every row but Shatter Document.
    const std::string paras = "DROP_FALSE_INDENTS JOIN_INDENTED_PARAS MARK_HELD_LINE_BREAKS MARK_LIST_PARAS "
                              "MARK_PARA_GAPS JOIN_RUN_IN_HEADINGS ";
    // The first two rows differ in threadOutput alone: with it on, ASSIGN_THREAD_BEADS and
    // LINK_COLUMN_GALLEYS drop out. Article Sorting puts the story steps in place of
    // CLASSIFY_HEADLINES_PLAIN.
    const struct {
        const char* name;
        uint32_t features;
        bool threadOutput;
        std::string expected;
    } rows[] = {
        {"default features", 0x740401, false,
            head + "CLASSIFY_HEADLINES_PLAIN FILL_STORY_ITEMS ASSIGN_THREAD_BEADS LINK_COLUMN_GALLEYS " + paras
                + "MARK_SPEECH_PARAS MARK_FOOTNOTE_PARAS WIDEN_BUSY_LEADING"},
        {"thread output under way", 0x740401, true,
            head + "CLASSIFY_HEADLINES_PLAIN FILL_STORY_ITEMS " + paras
                + "MARK_SPEECH_PARAS MARK_FOOTNOTE_PARAS WIDEN_BUSY_LEADING"},
        {"Layout", OLK_FEATURE_LAYOUT, false,
            head + "CLASSIFY_HEADLINES_PLAIN FILL_STORY_ITEMS LINK_COLUMN_GALLEYS " + paras
                + "MARK_FOOTNOTE_PARAS WIDEN_BUSY_LEADING"},
        {"Article Sorting, Captions, bookmarks",
            OLK_FEATURE_ARTICLE_SORTING | OLK_FEATURE_CAPTIONS | OLK_FEATURE_SYNTHETIC_BOOKMARKS, false,
            head
                + "FIND_CAPTION_CANDIDATES CLASSIFY_BYLINES FIND_HEADLINE_CANDIDATES LINK_GALLEY_FLOWS "
                  "BUILD_STORIES CLASSIFY_STORY_HEADLINES ASSIGN_CAPTIONS CLASSIFY_CAPTIONS "
                  "REASSIGN_CAPTION_ENTITIES FILL_STORY_ITEMS PLACE_PICTURES_IN_STORIES SPLIT_STORY_BYLINES "
                  "HOUSE_STRAY_PICTURES CHECK_ANALYSIS_CONFIDENCE "
                + paras + "MARK_FOOTNOTE_PARAS WIDEN_BUSY_LEADING ADD_SYNTHETIC_BOOKMARKS"},
        {"Shatter Document", OLK_FEATURE_SHATTER_DOCUMENT, false,
            head + "CLASSIFY_HEADLINES_PLAIN FILL_STORY_ITEMS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gCalls.clear();
        // Features are fixed when the document is made, so each row needs a document of its own.
        load({kWords}, row.features);
        // The engine is shared by the rows, so the flag is written for both values and doesn't
        // carry over.
        engine->threadOutputActive = row.threadOutput ? 1 : 0;
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        EXPECT_EQ(names(gCalls), row.expected);
        olkPageFree(page);
        // Set to null so that TearDown doesn't free the last row's page and document a second
        // time.
        page = nullptr;
        olkDocRelease(od);
        od = nullptr;
    }
}

// Each row makes one hook fail and gives the code the whole analysis should return. An expected 0
// means that the failure is passed over or that the step doesn't run.
TEST_F(Analyse, FailingStepsEndTheAnalysisOnlyWhereTheyCount)
{
    const struct {
        int hook;
        uint32_t features;
        int code;
        int expected;
    } rows[] = {
        {HOOK_PLACE_OVERLAP_WORDS, 0, 4, 4},
        {HOOK_APPLY_ORDER_BOXES, 0, 4, 0}, // its failure is ignored
        {HOOK_SCAN_TABLE_BOXES, 0, 19, 0}, // a failing table box leaves the page analysed
        {HOOK_LINK_COLUMN_GALLEYS, 0, 4, 4},
        {HOOK_CHECK_ANALYSIS_CONFIDENCE, OLK_FEATURE_ARTICLE_SORTING, OLK_E_POOR_ACCURACY, OLK_E_POOR_ACCURACY},
        {HOOK_CHECK_ANALYSIS_CONFIDENCE, 0, OLK_E_POOR_ACCURACY, 0}, // not run without Article Sorting
        {HOOK_ADD_SYNTHETIC_BOOKMARKS, OLK_FEATURE_SYNTHETIC_BOOKMARKS, 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(kHookNames[row.hook]);
        load({kWords}, row.features);
        gResult[row.hook] = row.code;
        EXPECT_EQ(olkPageAnalyse(page), row.expected);
        // The page is marked as analysed exactly when the call returned 0.
        EXPECT_EQ(page->analysed, row.expected ? 0 : 1);
        // Put back so that the next row has one failing hook and not two.
        gResult[row.hook] = 0;
        olkPageFree(page);
        page = nullptr;
        olkDocRelease(od);
        od = nullptr;
    }
}

// Covers a single request, which must give one more round, and a request in every round, which
// must come to an end by itself.
TEST_F(Analyse, RescansRepeatTheAnalysisAndStopAfterEightRounds)
{
    // Once: two rounds, each from a fresh word list.
    load({kWords});
    gRescanOnce = HOOK_WIDEN_BUSY_LEADING;
    ASSERT_EQ(olkPageAnalyse(page), 0);
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), 2);
    EXPECT_EQ(page->analysed, 1);
    EXPECT_EQ(page->rescan, 0);
    // Each round makes one galley from the single run, so two here would mean that the first
    // round's result was still there.
    EXPECT_EQ(galleys().size(), 1u) << "the first round's galleys were not thrown away";

    // Always: the eighth round's results stand.
    olkPageResetAnalysis(page);
    // The count below has to cover the second analysis alone.
    gCalls.clear();
    gRescanEvery = HOOK_MARK_FOOTNOTE_PARAS;
    ASSERT_EQ(olkPageAnalyse(page), 0);
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), ANALYSIS_MAX_ROUNDS);
    EXPECT_EQ(page->analysed, 1);
    // The last round asked for a rescan as well; the mark must not stay behind for the next
    // analysis.
    EXPECT_EQ(page->rescan, 0);
    EXPECT_EQ(galleys().size(), 1u);
}

// Right-to-left pages need extra rounds that reorder the words in place. Rebuilding the list
// between the rounds would lose that order, so the array must stay the same.
TEST_F(Analyse, RightToLeftPagesRunThreeRoundsOnOneWordList)
{
    // A thread-ordered page leaves out RESORT_GALLEY_WORDS and needs one round less.
    const struct {
        const char* name;
        bool threadOrdered;
        int rounds;
        const char* steps;
    } rows[] = {
        {"page", false, 3, "REORDER_PAGE_WORDS RESORT_GALLEY_WORDS ADJUST_LATIN_WORDS"},
        {"thread-ordered page", true, 2, "REORDER_PAGE_WORDS ADJUST_LATIN_WORDS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gCalls.clear();
        gWordArrays.clear();
        load({kWords}, 0x740401 | OLK_FEATURE_HEBREW);
        // Set on the loaded page before it is analysed, because it decides which rounds are run.
        page->threadOrdered = row.threadOrdered ? 1 : 0;
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), row.rounds);
        std::vector<int> steps;
        // Keeps just the three right-to-left steps, so this test doesn't depend on the rest of the
        // sequence.
        for (int c : gCalls)
            if (c == HOOK_REORDER_PAGE_WORDS || c == HOOK_RESORT_GALLEY_WORDS || c == HOOK_ADJUST_LATIN_WORDS)
                steps.push_back(c);
        EXPECT_EQ(names(steps), row.steps);
        ASSERT_FALSE(gWordArrays.empty());
        // Only the addresses are compared; the arrays aren't read, so it doesn't matter whether
        // they still exist.
        for (WordRecord* words : gWordArrays)
            EXPECT_EQ(words, gWordArrays[0]) << "the word list was rebuilt";
        EXPECT_NE(page->quadSpace->quadFunction, quadMirrorForPage) << "the mirror is put back after the analysis";
        EXPECT_EQ(page->analysed, 1);
        olkPageFree(page);
        page = nullptr;
        olkDocRelease(od);
        od = nullptr;
    }
}

// A cancel during the statistics must come back as OLK_E_CANCEL before any round starts, and must
// not spoil the page for a later request.
TEST_F(Analyse, FailingStatisticsEndTheAnalysisWithTheirCode)
{
    load({kWords});
    cancel = 1;
    olkClearError();
    EXPECT_EQ(olkPageAnalyse(page), OLK_E_CANCEL);
    EXPECT_EQ(page->analysed, 0);
    // No table-box call means that no round was begun.
    EXPECT_EQ(callsOf(HOOK_SCAN_TABLE_BOXES), 0);
    for (const std::string& m : messages)
        EXPECT_EQ(m.find("Analysing page"), std::string::npos) << m;
    // The next request tries again.
    cancel = 0;
    // Both the test's own flag and the progress object are put back before the second try.
    olkProgressReset(progress);
    messages.clear();
    EXPECT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(page->analysed, 1);
    ASSERT_FALSE(messages.empty());
    // Pages are counted from 1 in messages: index 0 is page 1.
    EXPECT_EQ(messages[0], "Analysing page 1");
}

// Two boxes on page 1 and one on page 2. The loaded page must get zones for its own two and none
// for the third.
TEST_F(Analyse, ZoneBoxesGiveOneZoneEach)
{
    // The second page is there so that the box with range "2" has a page to belong to.
    load({kWords, kWords});
    const struct {
        const char* range;
        OLKRect rect;
    } boxes[] = {
        // Rectangles top, left, bottom, right.
        {"1", {750, 50, 600, 300}},
        {"1", {300, 320, 100, 500}},
        {"2", {100, 50, 50, 100}}, // another page's box
    };
    for (const auto& box : boxes) {
        OLKZoneRect zone;
        olkRectToZoneRect(&zone, &box.rect);
        OLKAnnot* item = olkAnnotCreate("Orlec Zone Box", box.range, &zone);
        ASSERT_NE(item, nullptr) << olkGetErrorMessage();
        // The item is handed to the document; the test doesn't free it.
        olkDocAddAnnotItem(od, item);
    }
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    std::vector<OLKRect> found;
    for (PageZone* z = page->zones; z; z = z->next)
        if (z->kind == ZONE_KIND_ZONE_BOX)
            found.push_back(z->rect);
    ASSERT_EQ(found.size(), 2u);
    for (const OLKRect& r : found) {
        // Accepts the zones in either order, telling them apart by left and top.
        bool known = (r.left == 50 && r.top == 750) || (r.left == 320 && r.top == 300);
        EXPECT_TRUE(known) << r.left << " " << r.bottom << " " << r.right << " " << r.top;
    }
}

// One thread has a bead on each of two pages. The loaded page may take up its own bead only, and
// only while it is thread-ordered.
TEST_F(Analyse, BeadsOfAThreadOrderedPageBecomeZones)
{
    load({kWords, kWords});
    IPDict* thread = ipDocAddThread(od->ipDoc);
    ASSERT_NE(thread, nullptr) << olkGetErrorMessage();
    const OLKRect here {720, 60, 640, 200}, there {500, 60, 400, 200};
    ASSERT_NE(ipThreadAddBead(thread, page->ipPage, &here), nullptr) << olkGetErrorMessage();
    // Loaded just to carry the second bead, then released.
    IPPage* second = ipDocLoadPage(od->ipDoc, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(ipThreadAddBead(thread, second, &there), nullptr);
    ipPageRelease(second);
    const struct {
        bool threadOrdered;
        size_t beads;
    } rows[] = {{false, 0}, {true, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.threadOrdered);
        // Without the reset the second row would get the first row's analysis, since changing
        // threadOrdered isn't an edit of the page.
        olkPageResetAnalysis(page);
        page->threadOrdered = row.threadOrdered ? 1 : 0;
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        std::vector<OLKRect> found;
        for (PageZone* z = page->zones; z; z = z->next)
            if (z->kind == ZONE_KIND_BEAD)
                found.push_back(z->rect);
        ASSERT_EQ(found.size(), row.beads);
        if (!found.empty()) {
            EXPECT_EQ(found[0].top, 720);
            EXPECT_EQ(found[0].left, 60);
        }
    }
}

// Codes A and B draw the fi and fl ligatures, so "Ane" must read as "fine", "Bow" as "flow" and
// "xAB" as "xfifl".
TEST_F(Analyse, TextOfTheWordListWithLigaturesExpanded)
{
    gRuns = Runs::None;
    load({text(72, 700, "Ane") + text(72, 650, "Bow") + text(300, 650, "xAB")});
    IChar* all = olkPageGetText(page);
    ASSERT_NE(all, nullptr) << olkGetErrorMessage();
    std::string out;
    // A ligature left as one character would show up as a question mark and fail the comparison.
    for (const IChar* t = all; *t; t++)
        out += *t < 128 ? static_cast<char>(*t) : '?';
    std::free(all);
    EXPECT_EQ(out, "fineflowxfifl");
    // The test never asked for the analysis; olkPageGetText ran it.
    EXPECT_EQ(page->analysed, 1) << "the text is read from the analysis";
}

// Galleys are listed in the order they were made (as the chain list is), not
// re-sorted by position: the word scan makes them in reading order.
TEST_F(Analyse, GalleysComeInTheOrderTheyWereMade)
{
    // makeRuns goes backwards through the word list, so the making order is the reverse of Head,
    // Left, Lower, Right. Sorting by position would put Head first.
    gRuns = Runs::EachWordAGalley;
    load({text(72, 750, "Head") + text(72, 700, "Left") + text(72, 650, "Lower") + text(350, 700, "Right")});
    int count = 0;
    GalleyItem** list = olkPageGetGalleys(page, 0, &count);
    ASSERT_NE(list, nullptr) << olkGetErrorMessage();
    std::string order;
    for (int i = 0; i < count; i++)
        order += (i ? " " : "") + lineFirstWord(list[i]->paras[0]);
    // The list is the caller's to free; the galleys in it still belong to the page.
    std::free(list);
    EXPECT_EQ(order, "Right Lower Left Head");
    // The kind works as a filter. No galley here is a table, so the list is null and the count 0.
    EXPECT_EQ(olkPageGetGalleys(page, DITEM_TABLE, &count), nullptr);
    EXPECT_EQ(count, 0);
}

// Both images are drawn 40 x 30 pt, so size on the page can't tell them apart. The pixel sizes do:
// Im1 with 4 x 3 stays, Im2 with 1 x 5 is left out.
TEST_F(Analyse, ImagesUnderTheMinimumSizeAreLeftOut)
{
    load({"q 40 0 0 30 100 500 cm /Im1 Do Q q 40 0 0 30 200 500 cm /Im2 Do Q\n"});
    int count = 0;
    PictureInfo** list = olkPageGetImages(page, 0, &count, nullptr);
    ASSERT_NE(list, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0]->pixelWidth, 4);
    EXPECT_EQ(list[0]->pixelHeight, 3);
    std::free(list);
    list = olkPageGetImages(page, DITEM_PICTURE, &count, nullptr);
    EXPECT_EQ(count, 1);
    std::free(list);
    EXPECT_EQ(olkPageGetImages(page, DITEM_GALLEY, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0);
    // A picture style's minimum replaces the default one.
    PicStyle style;
    picStyleDefaults(&style);
    // At 4 x 4 both fall away: Im1 is only 3 pixels high and Im2 only 1 wide.
    style.minWidth = 4;
    style.minHeight = 4;
    EXPECT_EQ(olkPageGetImages(page, 0, &count, &style), nullptr);
    EXPECT_EQ(count, 0);
    // Im1 is now exactly at the minimum in both directions, which is enough.
    style.minHeight = 3;
    list = olkPageGetImages(page, 0, &count, &style);
    EXPECT_EQ(count, 1);
    std::free(list);
}

// Real word collection: two columns of lines become galleys read left column
// first.
TEST_F(Analyse, CollectedColumnsComeInReadingOrder)
{
    // The hook adds no runs here, so the galleys come from the program's own word collection.
    gRuns = Runs::None;
    std::string content;
    // Left and right lines alternate in the content, 14 pt apart from 700 down to 630. Taking the
    // words in drawing order would mix the two columns.
    for (int i = 0; i < 6; i++) {
        content += text(72, 700 - 14 * i, "left column line " + std::to_string(i + 1), 11);
        content += text(330, 700 - 14 * i, "right column line " + std::to_string(i + 1), 11);
    }
    load({content});
    // Made-up bounds again, this time to show that a page with text replaces them.
    page->textBounds = {4, 1, 2, 3};
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    ASSERT_GT(page->paraInfoCount, 0);
    int count = 0;
    GalleyItem** list = olkPageGetGalleys(page, 0, &count);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(count, 2);
    // The left column starts at 72 and the right one at 330, so these limits tell the columns
    // apart without fixing the exact edges.
    EXPECT_LT(list[0]->rect.left, 200);
    EXPECT_GT(list[count - 1]->rect.left, 300);
    std::free(list);
    EXPECT_NE(page->textBounds.left, 1) << "text bounds were computed";
    for (DItem* para = page->paraInfos; para; para = para->next)
        for (AnalysisLine* line = para->firstLine; line && line->paraInfo == para; line = line->next) {
            // A paragraph's rectangle must reach at least as far left and as high as each of its
            // lines; the 0.01 allows for rounding.
            EXPECT_LE(para->rect.left, line->quad.ll.x + 0.01f);
            EXPECT_GE(para->rect.top, line->quad.ul.y - 0.01f);
        }
}

} // namespace
