// Find over editable pages and replace, on the ten-page fixture of
// find_fixtures.py (one file for the suite): the matcher's cases as a table
// (wildcards, space forms, the fi ligature's remainders, whole words with a
// trailing star, runs by size alone, unfilled text, case), the order of a
// search that wraps around from a start position, the page filter, cancel,
// the missing-character format check, a box chained over two pages, a
// replacement over the start position, fields and
// a glyph its font lacks; then quarntool replace and find on
// the same file, checked with pdftotext and qpdf.
#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipvisual.h"
#include "iptlchain.h"
#include "iptlfield.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "runway2/olkdoc.h"
#include "runway2/olkedittl.h"
#include "runway2/olkeditfind.h"
#include "runway2/olkpage.h"
#include "runway2/olkreplace.h"
#include "runway2/runway.h"
#include "test_filter_support.h"
#include "test_open_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Found {
    int page;
    std::u16string text, lead, trail;
};

class FindTest : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        std::string out;
        made = quarntest::havePythonModule("reportlab") && quarntest::havePythonModule("fontTools")
            && quarntest::run({"/usr/bin/python3", quarntest::testScript("find_fixtures.py"), folder->path()}, &out,
                   "/dev/null", true)
                == 0;
        if (!made)
            std::fprintf(stderr, "find_fixtures.py: %s\n", out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "find_fixtures.py needs python3-reportlab and python3-fonttools";
        pdf = folder->file("find.pdf");
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc = olkDocCreate(engine, pdf.c_str(), 0);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // Every match of a prepared find, in order.
    static std::vector<Found> all(OLKFind* find, int limit = 50)
    {
        std::vector<Found> out;
        while (TLSelection* match = olkFindNext(find)) {
            IChar* text = ipTLSelectGetUnicharStr(match);
            out.push_back({match->line ? ipTLGetPageNum(match->line) : -1, text ? text : u"", find->leadText,
                find->trailText});
            std::free(text);
            std::free(match);
            if (static_cast<int>(out.size()) >= limit)
                break;
        }
        return out;
    }

    static quarntest::TempDir* folder;
    static bool made;
    std::string pdf;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};
quarntest::TempDir* FindTest::folder = nullptr;
bool FindTest::made = false;

std::string utf8(const std::u16string& s)
{
    char* bytes = istrtoUTF8Alloc(s.c_str());
    std::string out = bytes ? bytes : "";
    std::free(bytes);
    return out;
}

TEST_F(FindTest, MatcherCases)
{
    struct Case {
        const char* name;
        std::u16string pattern; // empty: by format alone
        bool matchCase, whole, wild;
        int first, last; // page range
        float size;
        bool noFill;
        std::vector<std::u16string> texts; // expected match texts in order
        std::u16string lead, trail; // of the first match
    };
    const std::vector<Case> cases = {
        {"plus is one or more", u"colo+r", false, false, true, 0, 0, 0, false, {u"colour", u"colouur"}, u"", u""},
        {"plus is plain without wildcards", u"colo+r", false, false, false, 0, 0, 0, false, {}, u"", u""},
        {"space pattern", u"a b", false, false, false, 2, 2, 0, false, {u"a b"}, u"", u""},
        {"no-break space finds a space", u"c\u00a0d", false, false, false, 2, 2, 0, false, {u"c d"}, u"", u""},
        {"fi finds the ligature whole", u"fi", false, false, false, 1, 1, 0, false, {u"\ufb01"}, u"", u""},
        {"f leaves i as trailing remainder", u"f", true, false, false, 1, 1, 0, false, {u"\ufb01", u"f"}, u"", u"i"},
        {"i leaves f as leading remainder", u"i", true, false, false, 1, 1, 0, false, {u"\ufb01", u"i"}, u"f", u""},
        {"whole word cat is not in concatenate", u"cat", false, true, true, 2, 2, 0, false, {u"cat"}, u"", u""},
        {"cat star stops before the comma", u"cat*", false, true, true, 2, 2, 0, false, {u"catalogue", u"cat"}, u"",
            u""},
        {"case matched", u"APPLE", true, false, false, 0, 0, 0, false, {u"APPLE"}, u"", u""},
        {"case ignored", u"apple", false, false, false, 0, 0, 0, false,
            {u"apple", u"Apple", u"APPLE", u"aPPLE", u"apple"}, u"", u""},
        {"size alone gives one run", u"", false, false, false, 3, 3, 20, false, {u"BIG"}, u"", u""},
        {"no fill finds outlined text", u"", false, false, false, 3, 3, 0, true, {u"hollow"}, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OLKFind* find = olkFindCreate(doc, c.pattern.empty() ? nullptr : c.pattern.c_str(), c.matchCase, c.whole);
        ASSERT_NE(find, nullptr);
        olkFindSetWildcards(find, c.wild);
        IPColour fill {};
        ipColourReset(&fill);
        olkFindSetCriteria(find, nullptr, nullptr, nullptr, c.noFill ? &fill : nullptr, c.noFill, nullptr, 0, c.size);
        olkFindSetPageRange(find, c.first, c.last);
        std::vector<Found> found = all(find);
        std::vector<std::string> texts, expected;
        for (const Found& f : found)
            texts.push_back(utf8(f.text));
        for (const std::u16string& t : c.texts)
            expected.push_back(utf8(t));
        EXPECT_EQ(texts, expected);
        if (!found.empty()) {
            EXPECT_EQ(utf8(found[0].lead), utf8(c.lead));
            EXPECT_EQ(utf8(found[0].trail), utf8(c.trail));
        }
        EXPECT_EQ(find->matchCount, static_cast<int>(found.size()));
        olkFindFree(find);
    }
}

// Starting inside "mark5" on page 5: the rest of that chain, pages 6 to 9,
// pages 0 to 5 (page 5's chains already searched), then the start chain up
// to the start character; "mark5" itself comes last and nothing after it.
TEST_F(FindTest, WrapAroundEndsAtTheStartPosition)
{
    OLKPage* page = olkDocGetPage(doc, 5);
    ASSERT_NE(page, nullptr);
    TLine* first = nullptr;
    ASSERT_EQ(olkFindMakeEditable(page, &first), 0) << olkGetErrorMessage();
    ASSERT_NE(first, nullptr);
    OLKFind* find = olkFindCreate(doc, u"mark", 0, 0);
    olkFindSetStart(find, 5, first, 2);
    olkPageFree(page); // the find holds the start position's page
    std::vector<Found> found = all(find);
    std::vector<int> pages;
    std::vector<std::string> texts;
    for (const Found& f : found) {
        pages.push_back(f.page);
        texts.push_back(utf8(f.text));
    }
    EXPECT_EQ(pages, (std::vector<int> {5, 6, 7, 8, 9, 5}));
    EXPECT_EQ(texts, (std::vector<std::string>(6, "mark")));
    EXPECT_EQ(olkFindNext(find), nullptr);
    olkFindFree(find);
}

// Even page numbers (2, 4, 6 ...) are odd indexes; a cancel from the
// progress callback stops at once with the flag set.
TEST_F(FindTest, PageFilterAndCancel)
{
    OLKFind* find = olkFindCreate(doc, u"mark", 0, 0);
    olkFindSetPageRange(find, 0, 9);
    olkFindSetEvenPagesOnly(find);
    std::vector<int> pages;
    for (const Found& f : all(find))
        pages.push_back(f.page);
    EXPECT_EQ(pages, (std::vector<int> {5, 5, 7, 9}));
    olkFindFree(find);

    find = olkFindCreate(doc, u"mark", 0, 0);
    int calls = 0;
    olkFindSetCallback(
        find,
        [](const char* message, int pageNumber, void* data) {
            ++*static_cast<int*>(data);
            EXPECT_EQ(pageNumber, 1);
            EXPECT_NE(std::strstr(message, "Searching page 1 of 10"), nullptr) << message;
            return 1;
        },
        &calls);
    EXPECT_EQ(olkFindNext(find), nullptr);
    EXPECT_EQ(find->cancelled, 1);
    EXPECT_EQ(calls, 1);
    olkFindFree(find);
}

// The link search filters pages as the text search does: the link on page
// index 0 (page number 1) is left out with even pages only.
TEST_F(FindTest, LinkSearchPageFilter)
{
    IPReplaceInfo* request = ipReplaceInfoCreate();
    ASSERT_NE(request, nullptr);
    for (bool even : {false, true}) {
        SCOPED_TRACE(even ? "even pages" : "all pages");
        OLKFind* find = olkFindCreate(doc, u"www", 0, 0);
        if (even)
            olkFindSetEvenPagesOnly(find);
        const ReplaceLogEntry* entry = olkFindNextLink(find, request);
        if (even) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->startIndex, 0); // the page index
            EXPECT_EQ(olkFindNextLink(find, request), nullptr); // one address, found once
        }
        olkFindFree(find);
    }
    ipReplaceInfoFree(request);
}

// The galley of the page (made editable) whose first line holds the text.
IPVis* galleyWith(OLKPage* page, const std::u16string& text)
{
    TLine* first = nullptr;
    if (olkFindMakeEditable(page, &first))
        return nullptr;
    for (Galley* e = page->ipPage->galleys; e; e = e->next) {
        IPVis* g = ipTLGalleyOfEntry(e);
        IChar* line = g ? ipTLGetLineStr(ipTLGalleyGetFirstLine(g)) : nullptr;
        bool found = line && std::u16string(line).find(text) != std::u16string::npos;
        std::free(line);
        if (found)
            return g;
    }
    return nullptr;
}

// The line holding text, in whichever box the page build put it.
TLine* lineWith(OLKPage* page, const std::u16string& text)
{
    TLine* first = nullptr;
    if (olkFindMakeEditable(page, &first))
        return nullptr;
    for (Galley* e = page->ipPage->galleys; e; e = e->next) {
        IPVis* g = ipTLGalleyOfEntry(e);
        TLine* start = g ? ipTLGalleyGetFirstLine(g) : nullptr;
        for (TLine* l = start; l && l->galley == g; l = ipTLGetNext(l)) {
            IChar* str = ipTLGetLineStr(l);
            bool found = str && std::u16string(str).find(text) != std::u16string::npos;
            std::free(str);
            if (found)
                return l;
        }
    }
    return nullptr;
}

std::vector<std::string> textsOf(const std::vector<Found>& found)
{
    std::vector<std::string> texts;
    for (const Found& f : found)
        texts.push_back(utf8(f.text) + "@" + std::to_string(f.page));
    return texts;
}

// A box of page 3 chained on to the "secret two" box of page 4: that box is
// searched with the chain, when page 3 is walked, and not again on page 4,
// whose other boxes are still searched; replace-all changes each match once.
TEST_F(FindTest, ChainOverTwoPagesIsSearchedOnce)
{
    auto search = [&](const char16_t* pattern) {
        OLKFind* find = olkFindCreate(doc, pattern, 1, 0);
        olkFindSetPageRange(find, 3, 4);
        std::vector<Found> found = all(find);
        olkFindFree(find);
        return found;
    };
    std::vector<Found> apart = search(u"t");
    // "secret two", "plain text" and the two alphabet lines of page 4.
    ASSERT_EQ(apart.size(), 6u) << ::testing::PrintToString(textsOf(apart));

    OLKPage* three = olkDocGetPage(doc, 3);
    OLKPage* four = olkDocGetPage(doc, 4);
    ASSERT_TRUE(three && four);
    IPVis* from = galleyWith(three, u"small");
    IPVis* to = galleyWith(four, u"secret");
    ASSERT_TRUE(from && to) << olkGetErrorMessage();
    ASSERT_NE(ipTLGalleyJoinChain(from, to), nullptr) << olkGetErrorMessage();
    olkPageFree(three);
    olkPageFree(four);

    std::vector<Found> joined = search(u"t");
    EXPECT_EQ(joined.size(), apart.size()) << ::testing::PrintToString(textsOf(joined));
    std::vector<Found> secret = search(u"secret");
    EXPECT_EQ(secret.size(), 1u) << ::testing::PrintToString(textsOf(secret));

    OLKFind* find = olkFindCreate(doc, u"t", 1, 0);
    olkFindSetPageRange(find, 3, 4);
    IPReplaceInfo* request = ipReplaceInfoCreate();
    ASSERT_NE(request, nullptr);
    request->text = u"T";
    EXPECT_EQ(olkReplaceAll(find, request), 0) << olkGetErrorMessage();
    EXPECT_EQ(find->matchCount, 6);
    request->text = nullptr;
    ipReplaceInfoFree(request);
    olkFindFree(find);
    EXPECT_TRUE(search(u"t").empty());
    EXPECT_EQ(search(u"secreT").size(), 1u);
}

// A search that starts at the first letter of "mark5" replaces that match
// first: the start position moves to the new text, so the wrap ends there
// and "remark" is not taken for a further "mark".
TEST_F(FindTest, ReplacementHoldingTheStartPositionEndsTheWrap)
{
    OLKPage* page = olkDocGetPage(doc, 5);
    ASSERT_NE(page, nullptr);
    TLine* first = nullptr;
    ASSERT_EQ(olkFindMakeEditable(page, &first), 0) << olkGetErrorMessage();
    OLKFind* find = olkFindCreate(doc, u"mark", 1, 0);
    olkFindSetStart(find, 5, first, 0);
    olkPageFree(page);
    IPReplaceInfo* request = ipReplaceInfoCreate();
    ASSERT_NE(request, nullptr);
    request->text = u"remark";
    EXPECT_EQ(olkReplaceAll(find, request), 0) << olkGetErrorMessage();
    EXPECT_EQ(find->matchCount, 6);
    request->text = nullptr;
    ipReplaceInfoFree(request);
    olkFindFree(find);

    find = olkFindCreate(doc, u"mark", 1, 0);
    olkFindSetPageRange(find, 0, 9);
    std::vector<std::string> texts;
    for (const Found& f : all(find))
        texts.push_back(utf8(f.lead) + utf8(f.text) + "@" + std::to_string(f.page));
    olkFindFree(find);
    EXPECT_EQ(texts.size(), 6u) << ::testing::PrintToString(texts);
    find = olkFindCreate(doc, u"reremark", 1, 0);
    olkFindSetPageRange(find, 0, 9);
    EXPECT_TRUE(all(find).empty());
    olkFindFree(find);
}

// Replacing with the line refit: a replacement that outgrows its one-line
// box goes to the problem callback (kind 3), whose answer stops the run
// with 19 or lets it go on; a shorter one fits; a box that allows the
// overrun ("postreplacefit") is not reported.
TEST_F(FindTest, LineRefitReportsAnOverrunningReplacement)
{
    const struct {
        int page;
        const char16_t* replacement;
        int allowOverrun; // the box's "postreplacefit"
        int answer; // the problem callback's
        int rc;
        int reported; // kind-3 calls
        int fit; // 0 fits
    } rows[] = {
        {6, u"mk", 0, 1, 0, 0, 0},
        {7, u"remarkable", 0, 1, OLK_E_RANGE, 1, 1},
        {8, u"remarkable", 0, 0, 0, 1, 1},
        {9, u"remarkable", 1, 1, 0, 0, 1},
    };
    for (const auto& r : rows) {
        std::string name = "page " + std::to_string(r.page);
        // Held through the replacement, so its boxes are the ones replaced in.
        OLKPage* page = olkDocGetPage(doc, r.page);
        ASSERT_NE(page, nullptr) << name;
        if (r.allowOverrun) {
            IPVis* galley = galleyWith(page, u"mark");
            ASSERT_NE(galley, nullptr) << name;
            ipVisSetIntProp(page->ipPage->doc, galley, "postreplacefit", 1);
        }
        struct Calls {
            int answer = 0, reported = 0;
        } calls;
        calls.answer = r.answer;
        OLKReplaceProblem problem = [](int kind, TLSelection*, IPFont*, void* data) {
            auto* c = static_cast<Calls*>(data);
            c->reported += kind == 3 ? 1 : 0;
            return kind == 3 ? c->answer : 0;
        };
        OLKFind* find = olkFindCreate(doc, u"mark", 1, 0);
        ASSERT_NE(find, nullptr);
        olkFindSetPageRange(find, r.page, r.page);
        IPReplaceInfo* request = ipReplaceInfoCreate();
        ASSERT_NE(request, nullptr);
        request->text = r.replacement;
        request->reflowMode = IP_REPLACE_LINE;
        olkReplaceSetRequestedMode(request, IP_REPLACE_LINE);
        request->problemCallback = reinterpret_cast<void*>(problem);
        request->userData = &calls;
        olkClearError();
        EXPECT_EQ(olkReplaceAll(find, request), r.rc) << name << ": " << olkGetErrorMessage();
        if (r.rc) {
            EXPECT_STREQ(olkGetErrorMessage(), "Replacement of single line failed") << name;
        }
        EXPECT_EQ(calls.reported, r.reported) << name;
        EXPECT_EQ(olkReplaceGetFitResult(request) != 0, r.fit != 0) << name;
        request->text = nullptr;
        ipReplaceInfoFree(request);
        olkFindFree(find);
        olkPageFree(page);
    }
}

// Fields on pages 6 and 8: from page 7 the next is page 8's; from there,
// its own visited, the wrap reaches page 6's; a page whose fields are all
// visited starts the round again; without the wrap nothing lies after 8.
TEST_F(FindTest, FirstFieldWalksPagesWithFields)
{
    for (int p : {6, 8}) {
        OLKPage* page = olkDocGetPage(doc, p);
        ASSERT_NE(page, nullptr);
        TLine* first = nullptr;
        ASSERT_EQ(olkFindMakeEditable(page, &first), 0) << olkGetErrorMessage();
        IPDict* field = ipTLFieldCreate(page->ipPage, p == 6 ? "six" : "eight");
        ASSERT_NE(field, nullptr);
        TLSelection selection {};
        ASSERT_TRUE(ipTLSelectFromCount(first, 0, 5, &selection));
        ASSERT_EQ(ipTLSelectSetField(field, &selection), 0) << olkGetErrorMessage();
        olkPageFree(page);
    }
    auto next = [&](int page, TLine* current, int wrap, TLine** line) {
        TLSelection* found = olkFindFirstField(doc, page, current, wrap);
        if (!found)
            return std::string("none");
        IChar* text = ipTLSelectGetUnicharStr(found);
        std::string out = utf8(text ? text : u"") + "@" + std::to_string(ipTLGetPageNum(found->line));
        if (line)
            *line = found->line;
        std::free(text);
        std::free(found);
        return out;
    };
    TLine* at = nullptr;
    EXPECT_EQ(next(7, nullptr, 1, &at), "mark8@8");
    EXPECT_EQ(next(8, at, 1, &at), "mark6@6");
    EXPECT_EQ(next(6, at, 1, &at), "mark8@8");
    EXPECT_EQ(next(9, nullptr, 0, nullptr), "none");
}

// On the fixture's page 4 ("secret two" in DejaVu Sans, "plain text" in the
// font without "q"): a character given a font that has no glyph for its code
// takes the font and size of the character before it, with its letter's
// code in that font; the line's first character and characters their font
// shows keep their own.
TEST_F(FindTest, MissingGlyphTakesThePreviousCharactersFont)
{
    OLKPage* page = olkDocGetPage(doc, 4);
    ASSERT_NE(page, nullptr);
    TLine* line = lineWith(page, u"secret");
    TLine* other = lineWith(page, u"plain");
    ASSERT_TRUE(line && other && line->numChars >= 4 && other->numChars >= 1);
    void* dejavu = line->chars[0]->font;
    void* noQ = other->chars[0]->font;
    ASSERT_NE(dejavu, noQ);
    // The second letter of "secret" given the other font and a code it has
    // no glyph for; the first letter of "plain" a code its font lacks.
    IPVisText* e = line->chars[1];
    uint16_t code = e->chars->records()[0].code;
    e->font = noQ;
    e->chars->records()[0].code = 250;
    other->chars[0]->chars->records()[0].code = 250;
    EXPECT_EQ(olkTLineFixMissingGlyphs(line), 1);
    EXPECT_EQ(e->font, dejavu);
    EXPECT_EQ(e->chars->records()[0].code, code);
    EXPECT_EQ(line->chars[2]->font, dejavu);
    EXPECT_EQ(olkTLineFixMissingGlyphs(other), 0);
    EXPECT_EQ(other->chars[0]->font, noQ);
    olkPageFree(page);
}

TEST(FindFormatTest, MissingCharacterFormats)
{
    struct {
        const char* format;
        int safe;
    } cases[] = {{"<%04X>", 1}, {"%d", 1}, {"%%%-3c%%", 1}, {"[%o]", 1}, {"%s", 0}, {"%s%n", 0}, {"%d%d", 0},
        {"none", 0}, {"%", 0}, {"%.2f", 0}, {"%ld", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(olkReplaceFormatIsSafe(c.format), c.safe) << c.format;
    IChar* out = expandMissingChar(u"aqb", u'q', "<%04X>");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), u"a<0071>b");
    std::free(out);
    EXPECT_EQ(expandMissingChar(u"aqb", u'q', "%s"), nullptr);
}

// quarntool replace and find on the fixture in one batch; each saved file is
// read with pdftotext.
TEST_F(FindTest, ReplaceTool)
{
    // A private-use character no installed face maps (Unifont's private-use
    // companion stops short of it): the one kind of character a replacement
    // cannot put in with a glyph.
    const std::string kNoFont = "\xEF\x84\x80"; // U+F100
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_PROGRAM("pdftotext");
    QUARN_NEED_PROGRAM("qpdf");
    auto out = [&](const std::string& name) { return folder->file(name); };
    std::vector<std::vector<std::string>> commands = {
        {"replace", pdf, "apple", "pear", "--whole", "--out", out("pear.pdf")},
        {"replace", pdf, "i", "x", "--range", "1-1", "--out", out("fx.pdf")},
        {"replace", pdf, "plain", "qlain", "--out", out("noq.pdf")},
        {"replace", pdf, "plain", kNoFont + "lain", "--missing-format", "<%04X>", "--out", out("hex.pdf")},
        {"replace", pdf, "plain", kNoFont + "lain", "--missing-format", "%s%n", "--out", out("bad.pdf")},
        {"replace", folder->file("redact.pdf"), "secret", "X", "--redact", "--out", out("redacted.pdf")},
        {"replace", pdf, "www", "web", "--links", "--out", out("www.pdf")},
        {"replace", pdf, "mailto:", "", "--links", "--out", out("mail.pdf")},
        {"replace", pdf, "apple", "pear", "--out", pdf},
        {"find", pdf, "apple", "--case", "--whole"},
        {"replace", pdf, "mark", "remarkable", "--range", "8-8", "--reflow", "line", "--missing-format", "%x",
            "--out", out("line.pdf")},
        {"replace", pdf, "plain", kNoFont + "lain", "--out", out("nofont.pdf")},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    auto text = [&](const std::string& path) {
        std::string t;
        quarntest::run({"pdftotext", "-raw", path, "-"}, &t);
        return t;
    };
    // The file as qpdf --qdf writes it (streams uncompressed).
    auto qdf = [&](const std::string& path) {
        std::string expanded = path + ".qdf";
        quarntest::run({"qpdf", "--qdf", "--object-streams=disable", path, expanded});
        std::ifstream in(expanded, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out, "replaced=4 overflow=0\n");
    std::string pear = text(out("pear.pdf"));
    EXPECT_NE(pear.find("pear Pear PEAR pear pineapple"), std::string::npos) << pear;

    EXPECT_EQ(runs[1].rc, 0) << runs[1].errors;
    EXPECT_NE(text(out("fx.pdf")).find("the fxsh"), std::string::npos) << text(out("fx.pdf"));

    // The font lacks "q": an installed face shows it, and nothing is lost.
    EXPECT_EQ(runs[2].rc, 0) << runs[2].errors;
    EXPECT_NE(text(out("noq.pdf")).find("qlain"), std::string::npos) << text(out("noq.pdf"));

    EXPECT_EQ(runs[3].rc, 0) << runs[3].errors;
    EXPECT_NE(text(out("hex.pdf")).find("<F100>lain"), std::string::npos) << text(out("hex.pdf"));
    EXPECT_EQ(runs[11].rc, 1);
    EXPECT_NE(runs[11].errors.find("quarntool: error 50:"), std::string::npos) << runs[11].errors;
    EXPECT_FALSE(std::filesystem::exists(out("nofont.pdf")));

    EXPECT_EQ(runs[4].rc, 1);
    EXPECT_NE(runs[4].errors.find("quarntool: error 19:"), std::string::npos) << runs[4].errors;
    EXPECT_FALSE(std::filesystem::exists(out("bad.pdf")));

    // Redacted text leaves the page and every content stream.
    EXPECT_EQ(runs[5].rc, 0) << runs[5].errors;
    EXPECT_EQ(runs[5].out, "replaced=2 overflow=0\n");
    EXPECT_EQ(text(out("redacted.pdf")).find("secret"), std::string::npos);
    EXPECT_EQ(qdf(out("redacted.pdf")).find("secret"), std::string::npos);
    std::string check;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", out("pear.pdf")}, &check), 0) << check;

    // Each address changes once however often the pattern occurs in it.
    EXPECT_EQ(runs[6].rc, 0) << runs[6].errors;
    EXPECT_EQ(runs[6].out, "replaced=1 overflow=0\n");
    // An address left without "://" or "mailto:" is stored as a web address.
    EXPECT_EQ(runs[7].rc, 0) << runs[7].errors;
    EXPECT_EQ(runs[7].out, "replaced=1 overflow=0\n");
    EXPECT_NE(qdf(out("www.pdf")).find("(http://web.example.com/web/index)"), std::string::npos);
    EXPECT_NE(qdf(out("mail.pdf")).find("(http://x@y.z)"), std::string::npos);

    EXPECT_EQ(runs[8].rc, 2);
    EXPECT_EQ(runs[9].rc, 0) << runs[9].errors;
    EXPECT_EQ(runs[9].out,
        "match 0 \"apple\" lead=\"\" trail=\"\"\n"
        "matches=1 cancelled=0\n");
    // A replacement outgrowing its line is kept by the tool.
    EXPECT_EQ(runs[10].rc, 0) << runs[10].errors;
    EXPECT_EQ(runs[10].out, "replaced=1 overflow=0\n");
    EXPECT_NE(text(out("line.pdf")).find("remarkable8"), std::string::npos) << text(out("line.pdf"));
}

} // namespace
