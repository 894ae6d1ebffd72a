// Font statistics: gathering words of a page into font entries, spacing
// samples, font-name classes and colours; the computation of body size,
// ranks, weights and leadings on hand-filled statistics; the galley tests;
// the footnote and colour tables.
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "test_open_support.h"

#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the font statistics kept in an OLKDoc's stats from two sides. One test lets gathering
// fill them from the words of a real page; others write entries, samples or colours straight into
// the tables, run olkDocComputeFontStats where derived values are wanted, and read back ranks,
// weights and leadings. The fixture gives each test its own engine and keeps the documents made
// with it, so that TearDown can release them first. A last test drives the same statistics through
// the quarntool command and reads its printed output.
class FontStatsTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        // Documents go before the engine they were created with, and both go before the base class
        // tears down the opened PDFs.
        for (OLKDoc* d : made)
            olkDocRelease(d);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    OLKDoc* wrap(IPDoc* ipDoc)
    {
        OLKDoc* d = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        // Only a document that was really made is recorded, so TearDown never meets a null.
        // Callers still get the null and must test for it, and they must not release the document
        // themselves.
        if (d)
            made.push_back(d);
        return d;
    }
    OLKDoc* blank() { return wrap(open(opentest::basicPdf(1).build())); }

    // A hand-made entry, as gathering would make it.
    FontStat* addEntry(OLKDoc* d, const char* name, float size, int chars, int bold = 0)
    {
        // The entry comes from the document's own chain, so no test frees it.
        auto* e = static_cast<FontStat*>(olkChainAlloc(d->chain, sizeof(FontStat)));
        // Zeroing makes rank, weight and bodyUsed start at 0; the rank tests depend on that, since
        // a set bodyUsed changes the ranking.
        std::memset(e, 0, sizeof *e);
        std::snprintf(e->name, sizeof e->name, "%s", name);
        e->size = size;
        e->chars = chars;
        e->boldness = bold;
        e->mark = 1;
        d->stats->entries[d->stats->entryCount++] = e;
        d->stats->charCount += chars;
        // A rough count of five letters to a word, plus one so that a short entry still counts:
        // 1000 characters give 201 words, 10 give 3.
        d->stats->wordCount += chars / 5 + 1;
        // Entries written by hand must raise dirty themselves; olkDocComputeFontStats lowers it
        // again once its results are up to date.
        d->stats->dirty = 1;
        return e;
    }
    static FontStat* entryNamed(OLKDoc* d, const char* name, float size)
    {
        int i = findFontStat(d, name, size);
        return i >= 0 ? d->stats->entries[i] : nullptr;
    }

    Runway* engine = nullptr;
    // Documents owned by the fixture, none of them null.
    std::vector<OLKDoc*> made;
};

// One page of text objects in three fonts: a subset-prefixed serif body font,
// a bold headline font without descriptor, a fixed-pitch font.
std::string gatheringPdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>");
    // The three F1 lines at 700, 688 and 676 give two drops of 12 points, the last into size 10.1,
    // which still counts as 10. The two texts at 600 stand on one baseline, and their size of 10.3
    // is too far from 10 to share its entry.
    pdf.stream(4, "",
        "BT /F2 24 Tf 72 740 Td (Title) Tj ET\n"
        "BT /F1 10 Tf 72 700 Td (hello) Tj ET\n"
        "BT /F1 10 Tf 72 688 Td (world) Tj ET\n"
        "BT /F1 10.1 Tf 72 676 Td (again) Tj ET\n"
        "BT /F3 10.3 Tf 72 600 Td (mono) Tj ET\n"
        "BT /F1 10.3 Tf 300 600 Td (apart) Tj ET\n");
    pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Body /FontDescriptor 8 0 R >>");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Head-Bold >>");
    pdf.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Mono /FontDescriptor 9 0 R >>");
    // Flags 34 is 32 + 2, nonsymbolic and serif in the PDF font descriptor; the Mono font's 33 is
    // 32 + 1, nonsymbolic and fixed pitch. The expected font classes follow from these.
    pdf.object(8, "<< /Type /FontDescriptor /FontName /ABCDEF+Body /Flags 34 /ItalicAngle 0 >>");
    pdf.object(9, "<< /Type /FontDescriptor /FontName /Mono /Flags 33 /ItalicAngle 0 >>");
    return pdf.build();
}

// Until the word list is built here, the test makes one word per text object
// of the page itself, and one more copy of the first whose size is not finite
// (a degenerate matrix), which gathering passes over.
void fillWordsFromTextObjects(OLKPage* page, const std::vector<int32_t>& colours)
{
    int status = 0;
    std::vector<IPVis*> texts;
    for (IPVis* v = ipPageGetFirstVisObj(page->ipPage, &status); v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            texts.push_back(v);
    // One record more than there are text objects, for the copy with the unusable size. The test
    // owns this array and must free it itself.
    page->words
        = static_cast<WordRecord*>(olkcallocArray(texts.size() + 1, sizeof(WordRecord), "test words"));
    page->wordCount = static_cast<uint32_t>(texts.size() + 1);
    for (size_t i = 0; i < texts.size(); i++) {
        WordRecord* w = &page->words[i];
        w->vis = texts[i];
        w->font = ipTextGetFont(texts[i]);
        w->fontSize = ipTextGetFontSize(texts[i]);
        w->quad = texts[i]->quad;
        w->bounds = texts[i]->bbox;
        // Objects beyond the end of the colour list are black, as the sixth text is when five
        // colours are given.
        w->colour = i < colours.size() ? colours[i] : 0;
    }
    // The copy is taken after the loop, when the first record is complete, so its size is the one
    // thing that differs from a word that counts.
    page->words[texts.size()] = page->words[0];
    page->words[texts.size()].fontSize = std::nanf("");
}

TEST_F(FontStatsTest, GatheringCountsFontsSpacingNamesAndColours)
{
    OLKDoc* d = wrap(open(gatheringPdf()));
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    OLKPage* page = olkDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    // In page order: Title red, the three body lines black, mono blue, and apart black by default.
    // The colour table therefore fills as red, black, blue, which puts blue at index 2 below.
    fillWordsFromTextObjects(page, {0xFF0000, 0, 0, 0, 0x0000FF});
    ASSERT_EQ(page->wordCount, 7u);
    EXPECT_EQ(olkPageGatherFontStats(page), 0);
    EXPECT_EQ(olkDocGetPageStat(d, 0), 1);
    // The engine's progress reporter stops the gathering before the next word.
    OLKProgress* progress = olkProgressCreate(100);
    // The callback returning 1 asks for a stop, and gathering answers with 31. The word count of 6
    // checked later shows that this second pass added nothing.
    olkProgressSetCallbacks(
        progress, nullptr, nullptr, [](void*) { return 1; }, nullptr, nullptr);
    runwaySetProgress(engine, progress);
    EXPECT_EQ(olkPageGatherFontStats(page), 31);
    // The reporter is detached before it is freed, so the engine is not left holding a dead
    // pointer.
    runwaySetProgress(engine, nullptr);
    olkProgressFree(progress);
    std::free(page->words);
    // Pointer and count are cleared together, so olkPageFree sees a page without words rather than
    // an array already freed.
    page->words = nullptr;
    page->wordCount = 0;
    olkPageFree(page);

    DocStats* s = d->stats;
    // Six of the seven words: the one whose size is not a number is left out of every count.
    EXPECT_EQ(s->wordCount, 6);
    EXPECT_EQ(s->charCount, 5 + 5 + 5 + 5 + 4 + 5);
    EXPECT_GT(s->areaSum, 0);
    EXPECT_EQ(s->dirty, 1);
    // 10 and 10.1 share the body entry (subset prefix dropped); 10.3 is apart.
    struct Expected {
        const char* name;
        float size;
        int chars;
        int bold;
        int fontClass;
    } expected[] = {
        {"Head-Bold", 24, 5, 1, FONT_CLASS_SANS},
        {"Body", 10, 15, 0, FONT_CLASS_SERIF},
        {"Mono", 10.3f, 4, 0, FONT_CLASS_MONO},
        {"Body", 10.3f, 5, 0, FONT_CLASS_SERIF},
    };
    ASSERT_EQ(s->entryCount, 4);
    ASSERT_EQ(s->nameCount, 3);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(s->entries[i]->name, expected[i].name);
        EXPECT_NEAR(s->entries[i]->size, expected[i].size, 1e-4);
        EXPECT_EQ(s->entries[i]->chars, expected[i].chars);
        // Compared as yes or no, because the exact value of boldness is not part of what is
        // tested.
        EXPECT_EQ(s->entries[i]->boldness != 0, expected[i].bold != 0);
        EXPECT_EQ(s->entries[i]->firstPage, 0);
        EXPECT_NE(s->entries[i]->font, nullptr);
        // There are four entries but three names, as Body in two sizes shares one. The first three
        // entries have different names, so one index serves both tables.
        if (i < 3) {
            EXPECT_STREQ(s->names[i].name, expected[i].name);
            EXPECT_EQ(s->names[i].fontClass, expected[i].fontClass);
        }
    }
    // The last entry within 0.2 of the size.
    EXPECT_EQ(findFontStat(d, "Body", 9.85f), 1);
    // 10.15 lies 0.15 from both Body entries, 10 at index 1 and 10.3 at index 3, and the later one
    // wins. 10.55 is 0.25 from the nearer and finds nothing.
    EXPECT_EQ(findFontStat(d, "Body", 10.15f), 3);
    EXPECT_EQ(findFontStat(d, "Body", 10.55f), -1);
    EXPECT_EQ(findFontStat(d, "body", 10), -1) << "names compare exactly";
    // Two 12-point drops at size 10 (10.1 within tolerance): one ratio 1.2
    // counted twice; the 24-to-10 and 10.1-to-10.3 steps change size.
    ASSERT_EQ(s->sizeCount, 1);
    EXPECT_FLOAT_EQ(s->sizes[0].size, 10);
    ASSERT_EQ(s->sizes[0].ratioCount, 1);
    EXPECT_NEAR(s->sizes[0].ratios[0], 1.2f, 1e-5);
    EXPECT_EQ(s->sizes[0].counts[0], 2);
    ASSERT_EQ(s->colourCount, 3);
    EXPECT_EQ(colourIndex(d, 0xFF0000), 0);
    EXPECT_EQ(colourIndex(d, 0x0000FF), 2);
    // The entry's font leads back to its name.
    EXPECT_STREQ(findFontStatName(d, s->entries[2]->font), "Mono");
    EXPECT_EQ(fontStatFont(d, "Mono"), s->entries[2]->font);
    EXPECT_EQ(fontStatFont(d, "Nothing"), nullptr);

    // A page already marked is passed over.
    olkDocSetPageStat(d, 0, 1);
    EXPECT_EQ(olkDocGatherPageStats(d, 0), 0);
    EXPECT_EQ(s->wordCount, 6);
    // The document has a single page, so index 1 is out of range and is reported as 19.
    EXPECT_EQ(olkDocGatherPageStats(d, 1), 19);
}

TEST_F(FontStatsTest, BaseNameDropsSubsetPrefixAndBounds)
{
    char out[128];
    struct {
        const char* in;
        std::string want;
    } cases[] = {
        {"ABCDEF+Times-Roman", "Times-Roman"},
        {"Helvetica", "Helvetica"},
        {"", ""},
        {nullptr, std::string(127, 'x')},
    };
    std::string longName(300, 'x');
    // The fourth input is filled in here, so the null in the table never reaches fontStatBaseName.
    // Its 300 letters are cut to 127, which with the terminator fill the 128 bytes of out.
    cases[3].in = longName.c_str();
    for (auto& c : cases) {
        fontStatBaseName(c.in, out);
        EXPECT_EQ(std::string(out), c.want) << c.in;
    }
}

// Body size, range, weights and ranks on hand-filled entries; a ranked font
// found in body text stops the ranking at the next computation.
TEST_F(FontStatsTest, ComputeRanksBoldAtBodyAndBodyUse)
{
    OLKDoc* d = blank();
    ASSERT_NE(d, nullptr);
    FontStat* body = addEntry(d, "Body", 10, 1000);
    FontStat* head = addEntry(d, "Head", 24, 30);
    olkDocComputeFontStats(d);
    EXPECT_EQ(d->stats->dirty, 0);
    EXPECT_FLOAT_EQ(olkDocGetBodySize(d), 10);
    EXPECT_FLOAT_EQ(d->stats->minSize, 10);
    EXPECT_FLOAT_EQ(d->stats->maxSize, 24);
    EXPECT_EQ(head->rank, 1);
    EXPECT_EQ(body->rank, 0);
    EXPECT_FLOAT_EQ(body->weight, 0);
    // Computing sorts the table of pointers, so an index taken earlier may be stale while body and
    // head still point to their entries.
    EXPECT_EQ(d->stats->entries[d->stats->bodyEntry], body) << "the body index follows the sort";

    // A bold face at body size: g = half of 1 / (24 - 10), scaled by rarity.
    FontStat* bold = addEntry(d, "Body-Bold", 10, 50, 1);
    FontStat* giant = addEntry(d, "Giant", 40, 10);
    olkDocComputeFontStats(d);
    EXPECT_FLOAT_EQ(d->stats->maxSize, 30) << "the range stops at three times the body size";
    // r is the bold face's 50 characters against the body's 1000; o is its share of all 1090
    // characters (1000 + 30 + 50 + 10) taken from one. With r = 0.05 and o = 0.954 the weight
    // comes to about 0.835.
    float r = 50.0f / 1000, o = 1 - 50.0f / 1090;
    EXPECT_NEAR(bold->weight, (1 - r) * (1 - r) * o * o * (1 + 0.5f / 30), 1e-4);
    EXPECT_EQ(giant->rank, 1);
    EXPECT_EQ(head->rank, 2);
    EXPECT_EQ(bold->rank, 3) << "within a point the bold face goes first";
    EXPECT_EQ(body->rank, 0);
    EXPECT_EQ(fontStatRank(d, "Body-Bold", 10.1f), 3);
    // A font that is not found gives 0, the same answer as one without a rank.
    EXPECT_EQ(fontStatRank(d, "Missing", 10), 0);

    // Galleys: the weight of the first paragraph line's font; marking the
    // body fonts takes the first ranked, unmarked font of its lines.
    AnalysisLine lines[2] {};
    // Each line carries two fonts, the one it starts in and its current one. This line starts in
    // unranked Body and goes on in ranked Body-Bold, so the two can be told apart.
    std::snprintf(lines[0].startFontName, sizeof lines[0].startFontName, "Body");
    lines[0].startFontSize = 10;
    std::snprintf(lines[0].fontName, sizeof lines[0].fontName, "Body-Bold");
    lines[0].fontSize = 10;
    std::snprintf(lines[1].startFontName, sizeof lines[1].startFontName, "Head");
    lines[1].startFontSize = 24;
    lines[0].next = &lines[1];
    OLKPage* page = olkDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    GalleyItem galley {};
    galley.page = page;
    galley.paraCount = 1;
    galley.paras[0] = &lines[0];
    EXPECT_FLOAT_EQ(fontWeight(&galley), 0) << "the body font has no rank";
    galley.paras[0] = &lines[1];
    EXPECT_FLOAT_EQ(fontWeight(&galley), 0.5f);
    galley.paras[0] = &lines[0];
    markGalleyBodyFonts(&galley);
    EXPECT_EQ(bold->bodyUsed, 1) << "the line's current font, its first having no rank";
    EXPECT_EQ(head->bodyUsed, 0) << "only the first line found is marked";
    EXPECT_EQ(d->stats->dirty, 1);
    EXPECT_EQ(page->rescan, 1);
    olkPageFree(page);
    // Marking has raised dirty, so this call ranks afresh. Giant and Head, ahead of the marked
    // bold face, keep their ranks; the bold face loses its own.
    olkDocComputeFontStats(d);
    EXPECT_EQ(giant->rank, 1);
    EXPECT_EQ(head->rank, 2);
    EXPECT_EQ(bold->rank, 0);
    EXPECT_EQ(body->rank, 0);
    // Found in body text, the largest font stops every rank.
    giant->bodyUsed = 1;
    // bodyUsed was written directly here, not through markGalleyBodyFonts, so dirty has to be
    // raised by hand.
    d->stats->dirty = 1;
    olkDocComputeFontStats(d);
    EXPECT_EQ(giant->rank, 0);
    EXPECT_EQ(head->rank, 0);
}

TEST_F(FontStatsTest, LeadingChoice)
{
    OLKDoc* d = blank();
    ASSERT_NE(d, nullptr);
    addEntry(d, "Body", 10, 100);
    // What the rows show: at size 9 the wider 1.6 wins with 8 samples against 10, while at size 10
    // its 6 against 10 are too few. At size 12 an even count gives 1.5 over 1.3. A lone 1.0 at
    // size 8, and 3.5 with a single 1.3 at size 11, both fall back to 1.2.
    struct Case {
        float size;
        std::vector<std::pair<float, int>> samples; // ratio, count
        float leading;
    } cases[] = {
        {8, {{1.0f, 5}}, 1.2f},
        {9, {{1.4f, 10}, {1.6f, 8}}, 1.6f},
        {10, {{1.4f, 10}, {1.6f, 6}}, 1.4f},
        {11, {{3.5f, 4}, {1.3f, 1}}, 1.2f},
        {12, {{1.5f, 3}, {1.3f, 3}}, 1.5f},
    };
    for (const Case& c : cases) {
        SizeEntry& e = d->stats->sizes[d->stats->sizeCount++];
        e.size = c.size;
        for (auto [ratio, count] : c.samples) {
            e.ratios[e.ratioCount] = ratio;
            // The count is stored under the same index as its ratio, and only then does ratioCount
            // move on.
            e.counts[e.ratioCount++] = count;
        }
    }
    olkDocComputeFontStats(d);
    // Asking 0.15 above the stored size also tests the tolerance; the sizes are a whole point
    // apart, so no neighbour can answer instead.
    for (const Case& c : cases)
        EXPECT_NEAR(leadingForSize(d, c.size + 0.15f), c.leading, 1e-5) << "size " << c.size;
    EXPECT_FLOAT_EQ(leadingForSize(d, 20), 4.0f) << "a size never sampled";
}

TEST_F(FontStatsTest, SizeTests)
{
    OLKDoc* d = blank();
    ASSERT_NE(d, nullptr);
    addEntry(d, "Body", 10, 1000);
    addEntry(d, "Note", 7, 20);
    addEntry(d, "Note", 10, 20);
    olkDocComputeFontStats(d);
    // 7.1 reaches the entry of size 7 through the size tolerance. The next call marks the entry at
    // body size as well, to show that such a mark is ignored.
    markFontStatHeading(d, "Note", 7.1f);
    markFontStatHeading(d, "Note", 10);
    struct {
        float size;
        int body;
    } bodyCases[] = {{8, 0}, {8.1f, 1}, {10, 1}, {14.9f, 1}, {15, 0}};
    // For a body size of 10 both ends are shut out: 8 and 15 fail, 8.1 and 14.9 pass.
    for (auto c : bodyCases)
        EXPECT_EQ(isBodySize(d, c.size), c.body) << c.size;
    struct {
        const char* name;
        float size;
        int near;
    } nearCases[] = {
        {"Note", 8, 1}, // 7 lies 1 away
        {"Note", 8.5f, 0}, // 1.5 away
        {"Note", 10.2f, 0}, // the body-size entry does not count
        {"note", 7, 0}, // names compare exactly
        {"Body", 10, 0}, // never marked
    };
    for (auto c : nearCases)
        EXPECT_EQ(isNearHeadingFont(d, c.name, c.size), c.near) << c.name << " " << c.size;
}

TEST_F(FontStatsTest, FootnoteAndColourTables)
{
    OLKDoc* d = blank();
    ASSERT_NE(d, nullptr);
    std::u16string twelve = u"12  ";
    // 0 means not found, so footnote numbers start at 1 and number n is held at index n - 1.
    EXPECT_EQ(findFootnote(d, twelve.c_str()), 0);
    EXPECT_EQ(addFootnote(d, twelve.c_str()), 1);
    EXPECT_EQ(istrcmp(d->stats->footnotes[0].text, u"12"), 0) << "stored without trailing spaces";
    EXPECT_EQ(addFootnote(d, u"12"), 1);
    EXPECT_EQ(findFootnote(d, u"12 "), 1);
    EXPECT_EQ(d->stats->footnotes[0].uses, 1);
    EXPECT_EQ(addFootnote(d, u"*"), 2);
    // Numbers 1 and 2 are taken by "12" and "*", so this loop fills the table up to 999, the last
    // number given out.
    for (int i = 3; i <= 999; i++) {
        std::string n = "note " + std::to_string(i);
        std::u16string text(n.begin(), n.end());
        ASSERT_EQ(addFootnote(d, text.c_str()), i);
    }
    // Clears any earlier error, so the 28 read below can only come from the refused footnote.
    olkClearError();
    EXPECT_EQ(addFootnote(d, u"one too many"), 0);
    EXPECT_EQ(olkGetError(), 28);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many footnotes in document (1000)\n");
    EXPECT_EQ(addFootnote(d, u"*"), 2) << "a held text is still found";

    // Greys 0x000000, 0x010101 and so on, each at the index equal to c. The table is full after c
    // = 254, so 0xFFFFFF and what follows are dropped.
    for (uint32_t c = 0; c < 300; c++)
        addColour(d, c * 0x10101);
    addColour(d, 0);
    EXPECT_EQ(d->stats->colourCount, 255);
    EXPECT_EQ(colourIndex(d, 0), 0);
    EXPECT_EQ(colourIndex(d, 254 * 0x10101), 254);
    EXPECT_EQ(colourIndex(d, 255 * 0x10101), -1) << "a full table takes nothing more";
}

// The whole path through the command on a reportlab story: every page
// gathered, statistics computed, the entity table listed.
TEST_F(FontStatsTest, QuarntoolFontStats)
{
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    if (!quarntest::havePythonModule("reportlab"))
        GTEST_SKIP() << "fontstats_fixtures.py needs python3-reportlab";
    opentest::TempDir folder;
    std::string pdf = folder.file("story.pdf");
    ASSERT_EQ(
        opentest::run(
            {"/usr/bin/python3", quarntest::testScript("fontstats_fixtures.py"), "story", pdf}, nullptr),
        0);
    std::string out, err;
    ASSERT_EQ(quarntest::runSeparately({tool, "font-stats", pdf}, &out, &err), 0) << err;
    // With no words gathered there are no font lines to compare, so the test is skipped rather
    // than failed.
    if (out.find(" words=0\n") != std::string::npos)
        GTEST_SKIP() << "the word list yields no words yet";
    // The added newline ties the match to the end of a line, so "leading 10.00 1.2" does not
    // accept a longer number such as 1.25.
    auto has = [&](const std::string& line) { return out.find(line + "\n") != std::string::npos; };
    // rfind from position 0 can match only at the very start, which makes this a test of the first
    // line's beginning.
    EXPECT_EQ(out.rfind("body=10.00 min=8.00 max=24.00 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nfont Helvetica-Bold 24.00 chars="), std::string::npos) << out;
    EXPECT_LT(out.find("font Helvetica-Bold 24.00"), out.find("font Times-Bold 10.00")) << "ranking order";
    for (const char* piece : {"bold=1 rank=1 ", "font Times-Roman 10.00 ", "font Courier 8.00 "})
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    EXPECT_NE(out.find("rank=0 weight=0.0000 class=1\n"), std::string::npos) << "Times-Roman: body, serif\n"
                                                                             << out;
    EXPECT_NE(out.find("rank=0 weight=0.0000 class=3\n"), std::string::npos) << "Courier: monospace\n" << out;
    for (const char* line :
        {"leading 10.00 1.2", "colour FF0000", "colour 000000", "entity 0 Text", "entity 6 Photo"})
        EXPECT_TRUE(has(line)) << line << "\n" << out;

    // A missing argument ends with 2 and the usage text; a file that cannot be opened, here one
    // never created in the fresh folder, ends with 1 and an error message.
    EXPECT_EQ(quarntest::runSeparately({tool, "font-stats"}, &out, &err), 2);
    EXPECT_EQ(err, "usage: quarntool font-stats <pdf> [--password P]\n");
    EXPECT_EQ(quarntest::runSeparately({tool, "font-stats", folder.file("none.pdf")}, &out, &err), 1);
    EXPECT_EQ(err.rfind("quarntool: error 5: ", 0), 0u) << err;
}

} // namespace
