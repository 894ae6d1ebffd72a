// Pages made editable (editbridge_fixtures.py): the first build and the
// calls that find the lines current, edited and unedited pages, pages with
// nothing to build, a change of the TextPlus choice, a box that lost its
// lines on a page claiming a valid structure, line ends between words and
// after a hyphen, a raised character, the colour class, and a temporary
// object taken out before the page is made editable again; boxes built
// from the analysis with their alignment and leading, and a cancelled build;
// characters raised so high that the analysis set them apart;
// a gap at one column of three lines read as a tab, as in content order.
#include "analysis_test_support.h"

#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"
#include "iptlstyle.h"
#include "iptext.h"
#include "iptltab.h"
#include "global/files/olkprogress.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olktlines.h"

#include <string>

namespace {

class EditBridge : public analysistest::ScriptFixtures<EditBridge>
{
protected:
    static void SetUpTestSuite() { makeFixtures("reportlab", "editbridge_fixtures.py"); }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "editbridge_fixtures.py needs python3-reportlab";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        IPDoc* ipDoc = openPath(fixtures->file(fixtureFile()));
        ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
        doc = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        ipSetMakeTextLines(1);
        for (OLKPage* p : pages)
            olkPageFree(p);
        olkDocRelease(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    virtual const char* fixtureFile() const { return "edit.pdf"; }
    OLKPage* page(int index)
    {
        OLKPage* p = olkDocGetPage(doc, index);
        EXPECT_NE(p, nullptr) << "page " << index << ": " << olkGetErrorMessage();
        if (p)
            pages.push_back(p);
        return p;
    }
    static int galleyCount(const IPPage* ip)
    {
        int n = 0;
        for (const Galley* g = ip->galleys; g; g = g->next)
            n++;
        return n;
    }
    // A line's characters as UTF-8, a spacer (0xFFFE) written '~', a tab '|'.
    static std::string lineChars(TLine* line)
    {
        std::string out;
        for (int i = 0; i < line->numChars; i++) {
            const CharString* chars = line->chars[i]->chars;
            uint32_t u = chars && chars->count ? chars->records()[0].unicode : 0;
            if (u == 0xFFFE)
                out += '~';
            else if (u == 9)
                out += '|';
            else if (u >= 32 && u < 127)
                out += static_cast<char>(u);
            else
                out += '?';
        }
        return out;
    }
    template <class Visit> static void eachLine(IPPage* ip, Visit visit)
    {
        for (Galley* g = ip->galleys; g; g = g->next)
            for (TLine* line = static_cast<TLine*>(g->firstLine); line; line = line->next)
                visit(line);
    }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    std::vector<OLKPage*> pages;
};

TEST_F(EditBridge, FirstBuildThenCurrentLines)
{
    doc->features = 0x00440001;
    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    // The heading, the columns and the list become boxes; building them is
    // no edit, and the document stays in the editing features.
    EXPECT_GE(boxes, 3);
    EXPECT_EQ(boxes, galleyCount(p->ipPage));
    EXPECT_EQ(p->ipPage->editCount, 0);
    EXPECT_EQ(doc->features, 0x00000201u);
    EXPECT_EQ(doc->ruleFlags, 7);
    // Lines that are current come back at once: nothing built, no edit.
    Galley* head = p->ipPage->galleys;
    boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(p->ipPage->galleys, head);
    EXPECT_EQ(p->ipPage->editCount, 0);
    EXPECT_EQ(olkPageBeginEdit(p, nullptr), 0);
}

TEST_F(EditBridge, EditedPageKeepsItsEditCounter)
{
    OLKPage* p = page(2);
    ASSERT_NE(p, nullptr);
    int status = 0;
    ASSERT_NE(ipPageGetFirstVisObj(p->ipPage, &status), nullptr);
    ipPageSetEdited(p->ipPage);
    int edits = p->ipPage->editCount;
    ASSERT_GT(edits, 0);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    EXPECT_EQ(boxes, 1);
    EXPECT_GE(p->ipPage->editCount, edits);
}

TEST_F(EditBridge, PagesWithNothingToBuild)
{
    const struct {
        const char* name;
        int page;
        int makeTextLines;
    } rows[] = {
        {"page without words", 1, 1},
        {"make-text-lines switch off", 2, 0},
    };
    for (const auto& r : rows) {
        ipSetMakeTextLines(r.makeTextLines);
        OLKPage* p = page(r.page);
        ASSERT_NE(p, nullptr) << r.name;
        int boxes = -1;
        EXPECT_EQ(olkPageBeginEdit(p, &boxes), 0) << r.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(boxes, 0) << r.name;
        EXPECT_EQ(p->ipPage->galleys, nullptr) << r.name;
        EXPECT_EQ(p->ipPage->editCount, 0) << r.name;
    }
}

TEST_F(EditBridge, TextPlusChangeRebuildsWithoutAnEdit)
{
    OLKPage* p = page(2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    engine->textPlusOnly = 1;
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(engine->textPlusOnlyUsed, 1);
    EXPECT_EQ(p->analysed, 1);
    EXPECT_EQ(p->ipPage->editCount, 0);
}

TEST_F(EditBridge, BoxWithoutLinesOnAValidStructureIsRebuiltOnce)
{
    OLKPage* p = page(2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    ASSERT_NE(p->ipPage->galleys, nullptr);
    // The box loses its lines and the page claims a valid structure: the
    // page is read again with the structure no longer trusted.
    p->ipPage->galleys->firstLine = nullptr;
    p->ipPage->doc->structureValid = 1;
    ipPageSetValidStructure(p->ipPage, 1);
    ASSERT_EQ(ipPageHasValidStructure(p->ipPage), 1);
    ipPageSetEdited(p->ipPage);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(ipPageHasValidStructure(p->ipPage), 0);
    ASSERT_NE(p->ipPage->galleys, nullptr);
    TLine* first = static_cast<TLine*>(p->ipPage->galleys->firstLine);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lineChars(first).rfind("A lone line", 0), 0u) << lineChars(first);
}

TEST_F(EditBridge, LineEndsAndRaisedCharacters)
{
    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    // A line ending in a letter before a line of words ends in a spacer;
    // a line ending in a hyphen does not.
    const struct {
        const char* start;
        const char* end;
    } rows[] = {
        {"The first column", "holds~"},
        {"a short paragraph", "of~"},
        {"with a broken", "hyph-"},
    };
    for (const auto& r : rows) {
        std::string found;
        eachLine(p->ipPage, [&](TLine* line) {
            std::string text = lineChars(line);
            if (text.rfind(r.start, 0) == 0)
                found = text;
        });
        ASSERT_FALSE(found.empty()) << r.start;
        std::string tail(r.end);
        ASSERT_GE(found.size(), tail.size()) << found;
        EXPECT_EQ(found.substr(found.size() - tail.size()), tail) << r.start << ": " << found;
    }
    // The raised "2" after "mc" is a superscript character.
    int raised = 0;
    eachLine(p->ipPage, [&](TLine* line) {
        for (int i = 0; i < line->numChars; i++) {
            const CharString* chars = line->chars[i]->chars;
            if (chars && chars->count && chars->records()[0].unicode == '2') {
                EXPECT_EQ(ipVisGetIntProp(line->chars[i], "SuperScript"), 1) << lineChars(line);
                raised++;
            }
        }
    });
    EXPECT_EQ(raised, 1);
}

TEST_F(EditBridge, SpacesDrawnOverAreDropped)
{
    OLKPage* p = page(2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    ASSERT_NE(p->ipPage->galleys, nullptr);
    TLine* line = static_cast<TLine*>(p->ipPage->galleys->firstLine);
    ASSERT_NE(line, nullptr);
    std::string text = lineChars(line);
    ASSERT_EQ(text.rfind("A lone line", 0), 0u) << text;
    // Nothing is drawn over: the line stays.
    ASSERT_EQ(olkTLineDropCoveredSpaces(line), 0);
    EXPECT_EQ(lineChars(line), text);
    // The space after "lone" drawn inside the "e" before it goes; the one
    // after "A" does not, being only half inside.
    const OLKRect& e = line->chars[5]->bbox;
    line->chars[6]->bbox = e;
    OLKRect half = line->chars[0]->bbox;
    half.right += (half.right - half.left);
    line->chars[1]->bbox = half;
    ASSERT_EQ(olkTLineDropCoveredSpaces(line), 0) << olkGetErrorMessage();
    EXPECT_EQ(lineChars(line).rfind("A loneline", 0), 0u) << lineChars(line);
}

TEST_F(EditBridge, ColourClass)
{
    const struct {
        int page;
        int colourClass;
        int textless;
    } rows[] = {
        {0, 4, 0}, // text only: nothing classified
        {1, 3, 1}, // a black square and no text
    };
    for (const auto& r : rows) {
        OLKPage* p = page(r.page);
        ASSERT_NE(p, nullptr);
        int colourClass = -1, resolution = -1;
        EXPECT_EQ(olkPageGetColourClass(&colourClass, p, &resolution), r.textless) << "page " << r.page;
        EXPECT_EQ(colourClass, r.colourClass) << "page " << r.page;
        EXPECT_EQ(resolution, 0) << "page " << r.page;
    }
}

TEST_F(EditBridge, TemporaryObjectRemovedAndPageRebuilt)
{
    OLKPage* p = page(1);
    ASSERT_NE(p, nullptr);
    auto firstPath = [&] {
        int status = 0;
        IPVis* vis = ipPageGetFirstVisObj(p->ipPage, &status);
        while (vis && vis->kind != IP_VIS_PATH)
            vis = ipVisGetNextInTree(vis);
        return vis;
    };
    IPVis* square = firstPath();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(olkPageRemoveTempAndRebuild(p, p->ipPage, nullptr), OLK_E_INVALID_ARGUMENT);
    ASSERT_EQ(olkPageRemoveTempAndRebuild(p, p->ipPage, square), 0) << olkGetErrorMessage();
    EXPECT_NE(firstPath(), square);
}

// styles.pdf: boxes built from the page analysis, each with the style its
// text shows, and a build cancelled part way.
class EditBridgeStyles : public EditBridge
{
protected:
    const char* fixtureFile() const override { return "styles.pdf"; }
    // The line of the page's boxes that starts with the text, or NULL.
    static TLine* lineStarting(IPPage* ip, const std::string& start)
    {
        TLine* found = nullptr;
        eachLine(ip, [&](TLine* line) {
            if (!found && lineChars(line).rfind(start, 0) == 0)
                found = line;
        });
        return found;
    }
};

TEST_F(EditBridgeStyles, BoxesCarryAlignmentAndLeading)
{
    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    // The heading and each column are boxes of their own.
    EXPECT_GE(boxes, 3);
    EXPECT_EQ(p->ipPage->editCount, 0);
    const struct {
        const char* start;
        int align;
        const char* mode; // NULL: the leading is not checked
        float leading;
    } rows[] = {
        {"Annual Summary", 'C', nullptr, 0},
        {"Justified text", 'F', "Exactly", 16},
        {"The room on", 'L', "Exactly", 14},
    };
    Galley* boxOf[3] = {};
    int n = 0;
    for (const auto& r : rows) {
        TLine* line = lineStarting(p->ipPage, r.start);
        ASSERT_NE(line, nullptr) << r.start;
        EXPECT_EQ(ipTLGetAlign(line), r.align) << r.start;
        if (r.mode) {
            const char* mode = nullptr;
            float value = 0;
            ipTLGetLeading(line, &mode, &value);
            ASSERT_NE(mode, nullptr) << r.start;
            EXPECT_STREQ(mode, r.mode) << r.start;
            EXPECT_NEAR(value, r.leading, 0.05) << r.start;
        }
        for (Galley* g = p->ipPage->galleys; g; g = g->next)
            for (TLine* l = static_cast<TLine*>(g->firstLine); l; l = l->next)
                if (l == line)
                    boxOf[n] = g;
        n++;
    }
    EXPECT_NE(boxOf[0], boxOf[1]);
    EXPECT_NE(boxOf[1], boxOf[2]);
    // The two halves of the spaced line stay one line of the box, a word
    // gap (spacer) between them.
    TLine* apples = lineStarting(p->ipPage, "Apples");
    ASSERT_NE(apples, nullptr);
    EXPECT_EQ(lineChars(apples).rfind("Apples~12.50", 0), 0u) << lineChars(apples);
    Galley* applesBox = nullptr;
    for (Galley* g = p->ipPage->galleys; g; g = g->next)
        for (TLine* l = static_cast<TLine*>(g->firstLine); l; l = l->next)
            if (l == apples)
                applesBox = g;
    EXPECT_EQ(applesBox, boxOf[2]);
}

TEST_F(EditBridgeStyles, CancelAtTheTwentiethBoxKeepsTheBoxesBuilt)
{
    OLKPage* p = page(1);
    ASSERT_NE(p, nullptr);
    // The user cancels while box 21 of 30 is announced.
    struct Watch {
        bool cancel = false;
        int messages = 0;
    } watch;
    OLKProgress* progress = olkProgressCreate(100);
    ASSERT_NE(progress, nullptr);
    olkProgressSetCallbacks(
        progress,
        [](void* data, int, const char* text) {
            auto* w = static_cast<Watch*>(data);
            std::string said(text);
            if (said.rfind("Building text box ", 0) == 0)
                w->messages++;
            w->cancel = w->cancel || said == "Building text box 21 of 30";
        },
        nullptr, [](void* data) { return static_cast<Watch*>(data)->cancel ? 1 : 0; }, nullptr, &watch);
    runwaySetProgress(engine, progress);
    int boxes = -1;
    int rc = olkPageBeginEdit(p, &boxes);
    runwaySetProgress(engine, nullptr);
    olkProgressFree(progress);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    EXPECT_TRUE(watch.cancel);
    EXPECT_EQ(watch.messages, 2);
    EXPECT_EQ(boxes, 20);
    EXPECT_EQ(galleyCount(p->ipPage), 20);
    EXPECT_EQ(p->ipPage->editCount, 0);
}

// raised.pdf: a raised "2" and "3" the page analysis takes for lines of
// their own go back into the lines they follow, as raised characters.
class EditBridgeRaised : public EditBridge
{
protected:
    const char* fixtureFile() const override { return "raised.pdf"; }
};

TEST_F(EditBridgeRaised, RaisedCharactersJoinTheirLines)
{
    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(olkPageBeginEdit(p, nullptr), 0) << olkGetErrorMessage();
    // No box is made of a raised character alone.
    for (Galley* g = p->ipPage->galleys; g; g = g->next) {
        std::string text;
        auto* first = static_cast<TLine*>(g->firstLine);
        for (TLine* l = first; l && l->galley == first->galley; l = l->next)
            text += lineChars(l);
        size_t drawn = 0;
        for (char c : text)
            drawn += c != ' ' && c != '~' && c != '?' ? 1 : 0;
        EXPECT_GT(drawn, 2u) << "a box of its own: \"" << text << "\"";
    }
    const struct {
        const char* before;
        char raised;
    } rows[] = {{"120 m", '2'}, {"480 m", '3'}};
    for (const auto& r : rows) {
        std::string wanted = std::string(r.before) + r.raised;
        int found = 0;
        eachLine(p->ipPage, [&](TLine* line) {
            size_t at = lineChars(line).find(wanted);
            if (at == std::string::npos)
                return;
            found++;
            EXPECT_EQ(ipVisGetIntProp(line->chars[at + wanted.size() - 1], "SuperScript"), 1)
                << lineChars(line);
        });
        EXPECT_EQ(found, 1) << wanted;
    }
}

// tabs.pdf: three lines whose second halves stand apart at one x. The boxes
// built from the analysis read each gap as a tab with a Left stop, as the
// content-order build does, and nothing on the lines moves.
class EditBridgeTabs : public EditBridge
{
protected:
    const char* fixtureFile() const override { return "tabs.pdf"; }
    // Each line's text, and the line's first tab with the x of the
    // character after it and whether its paragraph has a Left stop.
    struct TabLine {
        std::string text;
        float after = 0;
        bool leftStop = false;
    };
    static std::vector<TabLine> tabLines(IPPage* ip)
    {
        std::vector<TabLine> rows;
        eachLine(ip, [&](TLine* line) {
            TabLine row {lineChars(line)};
            for (int i = 0; i + 1 < line->numChars; i++) {
                const CharString* chars = line->chars[i]->chars;
                if (!chars || chars->count == 0 || chars->records()[0].unicode != 9)
                    continue;
                row.after = line->chars[i + 1]->textMatrix.e;
                IPDict* stop = ipTLTabNext(ipTLGetParaAttribs(line), 0);
                row.leftStop = stop && ipTLTabGetType(stop) == 'L';
                olkClearError();
                break;
            }
            rows.push_back(row);
        });
        return rows;
    }
};

TEST_F(EditBridgeTabs, GapAtOneColumnIsATabAsInContentOrder)
{
    IPDoc* other = openPath(fixtures->file("tabs.pdf"));
    ASSERT_NE(other, nullptr) << olkGetErrorMessage();
    IPPage* plain = ipDocLoadPage(other, 0);
    ASSERT_NE(plain, nullptr) << olkGetErrorMessage();
    int status = 0;
    ipPageGetFirstVisObj(plain, &status);
    TLine* first = nullptr;
    ASSERT_EQ(olkPageBuildContentGalleys(plain, &first), 0) << olkGetErrorMessage();
    std::vector<TabLine> want = tabLines(plain);

    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    std::vector<TabLine> got = tabLines(p->ipPage);
    const char* starts[] = {"Name|Alice Smith", "Town|Paris", "Country|France"};
    auto joined = [](const std::vector<TabLine>& rows) {
        std::string out;
        for (const TabLine& r : rows)
            out += "[" + r.text + "]";
        return out;
    };
    ASSERT_EQ(got.size(), want.size()) << joined(got) << " against " << joined(want);
    // A run-on line of a box from the analysis ends in a spacer.
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == '~')
            text.pop_back();
        return text;
    };
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(trimmed(got[i].text), trimmed(want[i].text)) << i;
        if (i < 3) {
            EXPECT_EQ(got[i].text.rfind(starts[i], 0), 0u) << got[i].text;
            EXPECT_NEAR(got[i].after, 80, 0.01) << got[i].text;
            EXPECT_TRUE(got[i].leftStop) << got[i].text;
        }
    }
    ipPageRelease(plain);
}

// The same lines as a saved page reads them: the second halves come after
// tab points. Each gap comes back as one tab where it was, and the letter
// after it stays a letter (not a tab run a translation would write as a tab).
TEST_F(EditBridgeTabs, TabPointsComeBackAsOneTabEach)
{
    OLKPage* p = page(0);
    ASSERT_NE(p, nullptr);
    IPPage* ip = p->ipPage;
    int status = 0, marked = 0;
    for (IPVis* v = ipPageGetFirstVisObj(ip, &status); v; v = ipVisGetNextInTree(v)) {
        auto* t = v->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(v) : nullptr;
        if (t && t->textMatrix.e > 70) {
            t->runFlags |= IP_RUN_TAB;
            t->tabCount = 1;
            marked++;
        }
    }
    ASSERT_EQ(marked, 3);
    int boxes = -1;
    ASSERT_EQ(olkPageBeginEdit(p, &boxes), 0) << olkGetErrorMessage();
    const char* starts[] = {"Name|Alice Smith", "Town|Paris", "Country|France"};
    std::vector<TabLine> got = tabLines(ip);
    ASSERT_GE(got.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(got[i].text.rfind(starts[i], 0), 0u) << got[i].text;
        EXPECT_NEAR(got[i].after, 80, 0.01) << got[i].text;
    }
    eachLine(ip, [&](TLine* line) {
        for (int i = 0; i < line->numChars; i++)
            EXPECT_FALSE(!ipTLCharIsMarker(line, i) && ipTextIsTab(line->chars[i])) << lineChars(line) << " at " << i;
    });
}

} // namespace
