// Bookmarks and link targets in output: the macros, the page targets and the
// anchors they give, link sources of rectangles, and the outline written as
// nested levels (files built here: outlines with unresolved entries, a title
// holding brackets and markup characters, a cycle).
#include "analysis_test_support.h"
#include "test_filter_support.h"

#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/bookmarks.h"
#include "runway2/entity.h"
#include "runway2/links.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string bmUtf8(const IChar* text, int length = -1)
{
    if (!text)
        return "<null>";
    std::u16string units
        = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
    char* utf8 = istrtoUTF8Alloc(units.c_str());
    std::string out = utf8 ? utf8 : "<no memory>";
    std::free(utf8);
    return out;
}

// A page dictionary object number of basicPdf: pages are objects 4, 6, 8 ...
std::string pageRef(int index)
{
    return std::to_string(4 + 2 * index) + " 0 R";
}

// An outline item: its title (PDF string text), its destination entries and
// its links, as object text.
std::string outlineItem(const std::string& title, const std::string& dest, const std::string& links)
{
    return "<< /Title (" + title + ") " + dest + " " + links + " >>";
}

class BookmarksTest : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        map = olkOutputMapCreate();
        ASSERT_NE(map, nullptr);
        // The escapes of an HTML style.
        for (auto [unit, text] : std::vector<std::pair<char16_t, const char*>> {
                 {u'&', "&amp;"}, {u'<', "&lt;"}, {u'>', "&gt;"}, {u'"', "&quot;"}})
            ASSERT_EQ(olkOutputMapSetC(map, unit, text), 0);
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        olkStyleSetOutputMap(style, map);
    }
    void TearDown() override
    {
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        WrittenPageTest::TearDown();
    }

    void link(int index, const char* start, const char* end)
    {
        ASSERT_EQ(setMarkup(&style->linkMarkups[index], start, end, 0), 0);
    }
    // Opens the file's bytes as the document od with its first page.
    void openBytes(const std::string& bytes)
    {
        IPDoc* ipDoc = openPath(write(bytes));
        openPage(ipDoc, 0);
    }
    // What write() puts out, captured; "error <code>" on failure.
    std::string capture(const std::function<int()>& write)
    {
        int length = 0;
        IChar* text = olkOutputCapture(engine, "test", write, &length);
        if (!text)
            return "error " + std::to_string(olkGetError());
        std::string out = bmUtf8(text, length);
        std::free(text);
        return out;
    }
    // The text expanded for the document as output would, through the map.
    std::string expand(const std::string& text)
    {
        IChar* wide = utf8toistrAlloc(text.c_str());
        int length = 0;
        IChar* out = olkOutputText(od, map, wide, &length);
        std::free(wide);
        if (!out)
            return "error " + std::to_string(olkGetError());
        std::string result = bmUtf8(out, length);
        std::free(out);
        return result;
    }
    // A macro called as the macro engine calls it, with no current document.
    int callWithoutDocument(const char* name, int argc)
    {
        SrepTarget* target = nullptr;
        IChar* wide = utf8toistrAlloc(name);
        for (int i = 0; i < engine->srep->targetCount && !target; i++)
            if (engine->srep->targets[i]->matcher(wide, engine->srep->targets[i]->data))
                target = engine->srep->targets[i];
        std::free(wide);
        if (!target)
            return -1;
        engine->currentDoc = nullptr;
        IChar buffer[64];
        IChar* position = buffer;
        IChar arg[] = {'1', 0};
        IChar* argv[] = {arg};
        olkClearError();
        return argc == 0 ? target->generator(&position, buffer + 64, target->data)
                         : target->expander(&position, buffer + 64, argc, argv, target->data);
    }

    OutputMap* map = nullptr;
    OLKStyle* style = nullptr;
};

// Each macro's text for a document state, expanded as output expands it.
TEST_F(BookmarksTest, MacrosWriteTheLinkState)
{
    openBytes(opentest::basicPdf(3).build());
    static const char kBackslashes[] = "file:///C:\\docs\\a.pdf";
    struct Case {
        const char* name;
        int destPage;
        int targetId;
        int article;
        int currentDest;
        const char* address;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"page 3", 2, 0, 0, -1, nullptr, "[PAGEREF]", "03"},
        {"page 3 plus one", 2, 0, 0, -1, nullptr, "[PAGEREF 1]", "04"},
        {"page 12", 11, 0, 0, -1, nullptr, "[PAGEREF]", "12"},
        {"target", 0, 7, 0, -1, nullptr, "[TARGET]", "t7"},
        {"article target", 0, 7, 1, -1, nullptr, "[TARGET]", "article_07"},
        {"no destination", 0, 0, 0, -1, nullptr, "[HYPERDEST]|[IFHYPERDEST \"<a>\"]", "|"},
        {"destination", 0, 0, 0, 5, nullptr, "[HYPERDEST] [HYPERDEST]", "t5 t5"},
        {"web address", 0, 0, 0, -1, "https://example.org/a?b=1", "[URL]", "https://example.org/a?b=1"},
        // The address cannot leave an attribute: the map escapes it.
        {"quote in address", 0, 0, 0, -1, "http://x/\"><script>", "[URL]",
            "http://x/&quot;&gt;&lt;script&gt;"},
        {"script address", 0, 0, 0, -1, "javascript:alert(1)", "[URL]", "#"},
        {"script in capitals", 0, 0, 0, -1, "JavaScript:alert(1)", "[RTF_URL]", "#"},
        {"leading blank", 0, 0, 0, -1, " javascript:alert(1)", "[URL]", "#"},
        {"relative address", 0, 0, 0, -1, "other.pdf", "[URL]", "#"},
        {"mail", 0, 0, 0, -1, "MAILTO:a@b.c", "[URL]", "MAILTO:a@b.c"},
        {"backslashes", 0, 0, 0, -1, kBackslashes, "[RTF_URL]", "file:///C:\\\\\\\\docs\\\\\\\\a.pdf"},
        {"no address", 0, 0, 0, -1, nullptr, "[URL][RTF_URL]", ""},
    };
    for (const Case& c : cases) {
        od->destPage = c.destPage;
        od->targetId = c.targetId;
        od->articleTargets = static_cast<uint8_t>(c.article);
        od->currentDest = c.currentDest;
        od->linkAddress = c.address;
        EXPECT_EQ(expand(c.text), c.expected) << c.name;
    }
    // IFHYPERDEST writes its text once per destination.
    od->currentDest = 3;
    EXPECT_EQ(expand("[IFHYPERDEST x][IFHYPERDEST y][HYPERDEST]"), "x");
    // NESTING: the depth of bookmark output, with an offset.
    engine->bookmarkDepth = 3;
    EXPECT_EQ(expand("[NESTING] [NESTING 2]"), "03 05");
    EXPECT_EQ(expand("[NESTING 1 2]"), "error 12");
    EXPECT_EQ(expand("[PAGEREF 1 2]"), "error 7");
    EXPECT_EQ(expand("[IFHYPERDEST a b]"), "error 12");
    // Without a document every one but NESTING is out of scope.
    for (const char* name :
        {"TARGET", "HYPERDEST", "IFHYPERDEST", "BOOKMARK_TITLE", "PAGEREF", "URL", "RTF_URL"})
        EXPECT_EQ(callWithoutDocument(name, 0), OLK_E_NOT_IN_SCOPE) << name;
    EXPECT_EQ(callWithoutDocument("PAGEREF", 1), OLK_E_NOT_IN_SCOPE);
    EXPECT_EQ(callWithoutDocument("NESTING", 0), 0);
}

// Targets: a page target and a position target of the same top are shared,
// other kinds are new every time; ids count from 0 in the engine.
TEST_F(BookmarksTest, PageTargetsAreSharedByKind)
{
    openBytes(opentest::basicPdf(3).build());
    OLKRect top {700, 72, 0, 612}, other {500, 72, 0, 612};
    struct Case {
        int page;
        const OLKRect* rect;
        int kind;
        int id; // -1: no target
    };
    const Case cases[] = {
        {1, &top, TARGET_KIND_PAGE, 0},
        {1, &other, TARGET_KIND_PAGE, 0}, // the page's target again
        {1, &top, TARGET_KIND_POSITION, 1},
        {1, &top, TARGET_KIND_POSITION, 1},
        {1, &other, TARGET_KIND_POSITION, 2},
        {1, &top, 5, 3},
        {1, &top, 5, 4},
        {2, &top, TARGET_KIND_PAGE, 5}, // another page, its own
        {3, &top, TARGET_KIND_PAGE, -1}, // beyond the document
        {-1, &top, TARGET_KIND_PAGE, -1},
    };
    for (const Case& c : cases) {
        int id = 99;
        HyperDest* t = olkDocAddPageTarget(od, c.page, &id, c.rect, c.kind);
        EXPECT_EQ(id, c.id) << "page " << c.page << " kind " << c.kind;
        EXPECT_EQ(t != nullptr, c.id >= 0);
    }
    const OLKRect* found = olkDocFindTargetRect(od, 1, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->top, 500);
    EXPECT_EQ(olkDocFindTargetRect(od, 2, 2), nullptr);
    olkDocFreeTargets(od);
    EXPECT_EQ(olkDocFindTargetRect(od, 1, 2), nullptr);
}

// The anchor of a target: at the start of the page for a page target, or for
// a position above the page (in a div when the anchor is a link); at the
// first word below a position otherwise, the nearest position first.
TEST_F(BookmarksTest, AnchorsWhereTargetsAreReached)
{
    openBytes(opentest::basicPdf(1).build());
    link(LINK_DESTINATION, "<a id=\"[HYPERDEST]\">", "</a>");
    OLKRect high {700, 0, 0, 612}, low {400, 0, 0, 612}, above {900, 0, 0, 612};
    int id = 0;
    ASSERT_NE(olkDocAddPageTarget(od, 0, &id, &high, TARGET_KIND_POSITION), nullptr); // t0
    ASSERT_NE(olkDocAddPageTarget(od, 0, &id, &low, TARGET_KIND_POSITION), nullptr); // t1
    ASSERT_NE(olkDocAddPageTarget(od, 0, &id, &above, TARGET_KIND_POSITION), nullptr); // t2
    auto pageStart = [&] { return capture([&] { return olkPageOutputTargets(page, style); }); };
    EXPECT_EQ(pageStart(), "<div><a id=\"t2\"></a></div>");
    EXPECT_EQ(pageStart(), ""); // the others wait for words

    struct Word {
        float top;
        int dest; // -1: no anchor
    };
    const Word words[] = {{750, -1}, {690, 0}, {680, -1}, {390, 1}, {100, -1}};
    for (const Word& w : words) {
        OLKRect bounds {w.top, 72, w.top - 10, 100};
        const Markup* anchor = findTargetForWord(page, style, &bounds);
        EXPECT_EQ(anchor != nullptr, w.dest >= 0) << "word at " << w.top;
        EXPECT_EQ(od->currentDest, w.dest) << "word at " << w.top;
    }
    // A page target is written at the start of the page.
    ASSERT_NE(olkDocAddPageTarget(od, 0, &id, &high, TARGET_KIND_PAGE), nullptr);
    EXPECT_EQ(pageStart(), "<a id=\"t3\"></a>");
}

// A link source covers a rectangle when they meet over most of its width
// (or of the source's) and height; a source splits a word it covers in
// height but not in width.
TEST_F(BookmarksTest, LinkSourcesOfRectangles)
{
    openBytes(opentest::basicPdf(1).build());
    HyperSrc web {};
    web.kind = LINK_KIND_URI;
    web.rect = OLKRect {710, 100, 690, 200};
    web.id = 4;
    web.page = 0;
    char address[] = "http://example.org/?a=\"b\"";
    web.address = address;
    od->hyperSrc[0] = &web;
    struct Case {
        const char* name;
        OLKRect rect;
        bool source;
        bool splits;
    };
    const Case cases[] = {
        {"inside", {708, 110, 692, 190}, true, false},
        {"the same", {710, 100, 690, 200}, true, false},
        {"reaching past the right", {708, 150, 692, 260}, false, true},
        {"a word around the link", {708, 90, 692, 210}, true, true},
        {"half its height", {720, 110, 700, 190}, false, false},
        {"elsewhere", {500, 100, 480, 200}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findLinkSource(page, &c.rect) != nullptr, c.source) << c.name;
        EXPECT_EQ(findLinkSourceRect(page, &c.rect) != nullptr, c.splits) << c.name;
    }
    struct Kind {
        int kind;
        int markup;
    };
    for (Kind k : {Kind {LINK_KIND_GOTO, LINK_HYPERLINK_SOURCE}, Kind {LINK_KIND_GOTOR, LINK_FILE},
             Kind {LINK_KIND_URI, LINK_WEB}, Kind {LINK_KIND_LAUNCH, LINK_FILE},
             Kind {LINK_KIND_OTHER, LINK_HYPERLINK_SOURCE}})
        EXPECT_EQ(linkMarkupForKind(style, k.kind), &style->linkMarkups[k.markup]) << k.kind;

    // Picture output: the web markup's start with the link's address, mapped.
    link(LINK_WEB, "<a href=\"[URL]\">", "</a>");
    OLKRect picture {705, 100, 695, 200};
    const IChar* end = nullptr;
    EXPECT_EQ(capture([&] {
        end = outputLinkStart(page, style, &picture);
        return end ? 0 : -1;
    }),
        "<a href=\"http://example.org/?a=&quot;b&quot;\">");
    EXPECT_EQ(bmUtf8(end), "</a>");
    // Character markup opens the same markup around a run in the link, the
    // link's address taken as it opens.
    od->linkAddress = nullptr;
    olkStyleSetCharMarkupMode(style, 1);
    resetCharMarkupState(style);
    void* run = findLinkSource(page, &picture);
    EXPECT_EQ(run, &web);
    EXPECT_EQ(capture([&] { return openCharMarkups(od, style, 0, -1, 0, 10, run, ENTITY_NONE, 0); }),
        "<a href=\"http://example.org/?a=&quot;b&quot;\">");
    EXPECT_EQ(capture([&] { return closeAllCharMarkups(od, style); }), "</a>");
    od->hyperSrc[0] = nullptr;
}

// A three-level outline written with and without deferred entry ends: an
// entry that leads nowhere is left out but its children are written, titles
// go through the map once, and the epilogue is expanded once.
TEST_F(BookmarksTest, OutlineAsNestedLevels)
{
    opentest::PdfFile pdf = opentest::basicPdf(3);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    pdf.object(2, "<< /Title (\\[draft\\] & <x>) >>");
    pdf.object(20, "<< /Type /Outlines /First 21 0 R /Last 25 0 R /Count 6 >>");
    pdf.object(21,
        outlineItem("A", "/Dest [" + pageRef(0) + " /XYZ 0 700 0]",
            "/Parent 20 0 R /Next 24 0 R /First 22 0 R /Last 23 0 R"));
    pdf.object(22, outlineItem("A1", "/Dest [" + pageRef(2) + " /Fit]", "/Parent 21 0 R /Next 23 0 R"));
    // Leads nowhere; its child does.
    pdf.object(
        23, outlineItem("A2", "/Dest (nowhere)", "/Parent 21 0 R /Prev 22 0 R /First 26 0 R /Last 26 0 R"));
    pdf.object(26, outlineItem("A2a", "/Dest [" + pageRef(1) + " /Fit]", "/Parent 23 0 R"));
    pdf.object(
        24, outlineItem("B", "", "/Parent 20 0 R /Prev 21 0 R /Next 25 0 R /First 27 0 R /Last 27 0 R"));
    pdf.object(27,
        outlineItem("B1", "/A << /S /GoTo /D [" + pageRef(1) + " /XYZ null null null] >>", "/Parent 24 0 R"));
    pdf.object(25,
        outlineItem("\\[draft\\] & <x>", "/Dest [" + pageRef(0) + " /Fit]", "/Parent 20 0 R /Prev 24 0 R"));
    openBytes(pdf.build());
    link(LINK_BOOKMARK_LIST, "<nav>", "</nav>[TITLE]");
    link(LINK_BOOKMARK_TREE, "<ul [NESTING]>", "</ul>");
    link(LINK_BOOKMARK_ENTRY, "<li [PAGEREF]>", "</li>");
    link(LINK_BOOKMARK_SOURCE, "<a href=\"#[TARGET]\">", "</a>");
    const std::string nested = "<nav><ul 00>"
                               "<li 01><a href=\"#t0\">A</a><ul 01>"
                               "<li 03><a href=\"#t1\">A1</a></li>"
                               "<ul 02><li 02><a href=\"#t2\">A2a</a></li></ul>"
                               "</ul></li>"
                               "<ul 01><li 02><a href=\"#t3\">B1</a></li></ul>"
                               "<li 01><a href=\"#t4\">[draft] &amp; &lt;x&gt;</a></li>"
                               "</ul></nav>[draft] &amp; &lt;x&gt;";
    const std::string flat = "<nav><ul 00>"
                             "<li 01><a href=\"#t0\">A</a></li><ul 01>"
                             "<li 03><a href=\"#t1\">A1</a></li>"
                             "<ul 02><li 02><a href=\"#t2\">A2a</a></li></ul>"
                             "</ul>"
                             "<ul 01><li 02><a href=\"#t3\">B1</a></li></ul>"
                             "<li 01><a href=\"#t4\">[draft] &amp; &lt;x&gt;</a></li>"
                             "</ul></nav>[draft] &amp; &lt;x&gt;";
    for (int nest : {1, 0}) {
        style->bookmarkEntriesNest = nest;
        engine->targetCounter = -1;
        olkDocFreeTargets(od);
        int length = 0;
        IChar* text = olkDocOutputBookmarks(od, style, &length, 0);
        ASSERT_NE(text, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(bmUtf8(text, length), nest ? nested : flat) << "entries nest " << nest;
        std::free(text);
        EXPECT_EQ(engine->bookmarkDepth, 0);
        EXPECT_EQ(od->bookmarkTitle, nullptr);
    }
    // The first entry made a position target on the first page.
    const OLKRect* rect = olkDocFindTargetRect(od, 0, 0);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 700);
    EXPECT_EQ(olkDocCountBookmarks(od), 5);
}

// Outlines whose links form cycles end, each item written once; a document
// without outline writes nothing.
TEST_F(BookmarksTest, DamagedOutlinesEnd)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        const char* expected;
    };
    std::string dest = "/Dest [" + pageRef(0) + " /Fit]";
    const Case cases[] = {
        {"no outline", {}, ""},
        {"a sibling ring",
            {{20, "<< /First 21 0 R >>"}, {21, outlineItem("a", dest, "/Next 22 0 R")},
                {22, outlineItem("b", dest, "/Next 21 0 R")}},
            "<ul><li>a</li><li>b</li></ul>"},
        {"a child that is its own parent",
            {{20, "<< /First 21 0 R >>"}, {21, outlineItem("a", dest, "/First 21 0 R /Next 22 0 R")},
                {22, outlineItem("b", dest, "/First 20 0 R")}},
            // a's children end where they begin; b stays a's sibling.
            "<ul><li>a</li><li>b</li></ul>"},
        {"a child pointing back to the top",
            {{20, "<< /First 21 0 R >>"}, {21, outlineItem("a", dest, "/First 22 0 R")},
                {22, outlineItem("b", dest, "/First 21 0 R /Next 21 0 R")}},
            "<ul><li>a<ul><li>b</li></ul></li></ul>"},
    };
    for (const Case& c : cases) {
        opentest::PdfFile pdf = opentest::basicPdf(1);
        if (!c.objects.empty())
            pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
        for (const auto& [n, body] : c.objects)
            pdf.object(n, body);
        closePage();
        openBytes(pdf.build());
        link(LINK_BOOKMARK_TREE, "<ul>", "</ul>");
        link(LINK_BOOKMARK_ENTRY, "<li>", "</li>");
        style->bookmarkEntriesNest = 1;
        int length = -1;
        IChar* text = olkDocOutputBookmarks(od, style, &length, 0);
        ASSERT_NE(text, nullptr) << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(bmUtf8(text, length), c.expected) << c.name;
        std::free(text);
    }
}

// quarntool bookmarks: bad usage and an output naming the input exit 2; the
// outline of a small file through styles/bookmarks.cfg.
TEST(BookmarksTool, UsageAndOutline)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    quarntest::TempDir folder;
    opentest::PdfFile pdf = opentest::basicPdf(2);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    pdf.object(20, "<< /First 21 0 R >>");
    pdf.object(21, outlineItem("One \"&\"", "/Dest [" + pageRef(0) + " /Fit]", "/First 22 0 R /Next 23 0 R"));
    pdf.object(22, outlineItem("Two", "/Dest [" + pageRef(1) + " /Fit]", ""));
    pdf.object(23, outlineItem("Three", "/A << /S /URI /URI (javascript:x) >>", ""));
    const std::string path = folder.file("outline.pdf");
    ASSERT_TRUE(opentest::writeFile(path, pdf.build()));
    const std::string style = quarntest::testScript("styles/bookmarks.cfg");
    std::vector<std::vector<std::string>> commands = {
        {"bookmarks"},
        {"bookmarks", path},
        {"bookmarks", path, "--style"},
        {"bookmarks", path, "--style", style, "--first", "1"},
        {"bookmarks", path, "--style", style, "--auto", folder.file("out.pdf"), "--first", "x"},
        {"bookmarks", path, "--style", style, "--synthetic", "--synthetic"},
        {"bookmarks", path, "--style", style, "--auto", path},
        {"bookmarks", path, "--style", style},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    for (size_t i = 0; i + 1 < commands.size(); i++) {
        EXPECT_EQ(runs[i].rc, 2) << "command " << i;
        EXPECT_EQ(runs[i].out, "") << "command " << i;
    }
    EXPECT_EQ(runs.back().rc, 0) << runs.back().errors;
    EXPECT_EQ(runs.back().out,
        "<nav>\n<ul>\n<li><a href=\"#t0\">One &quot;&amp;&quot;</a><ul>\n"
        "<li><a href=\"#t1\">Two</a></li>\n</ul>\n</li>\n</ul>\n</nav>\n");
}

} // namespace
