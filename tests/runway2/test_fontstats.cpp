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
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
        for (OLKDoc* d : made)
            olkDocRelease(d);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    OLKDoc* wrap(IPDoc* ipDoc)
    {
        OLKDoc* d = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        if (d)
            made.push_back(d);
        return d;
    }
    OLKDoc* blank() { return wrap(open(opentest::basicPdf(1).build())); }

    // A hand-made entry, as gathering would make it.
    FontStat* addEntry(OLKDoc* d, const char* name, float size, int chars, int bold = 0)
    {
        auto* e = static_cast<FontStat*>(olkChainAlloc(d->chain, sizeof(FontStat)));
        std::memset(e, 0, sizeof *e);
        std::snprintf(e->name, sizeof e->name, "%s", name);
        e->size = size;
        e->chars = chars;
        e->boldness = bold;
        e->mark = 1;
        d->stats->entries[d->stats->entryCount++] = e;
        d->stats->charCount += chars;
        d->stats->wordCount += chars / 5 + 1;
        d->stats->dirty = 1;
        return e;
    }
    static FontStat* entryNamed(OLKDoc* d, const char* name, float size)
    {
        int i = findFontStat(d, name, size);
        return i >= 0 ? d->stats->entries[i] : nullptr;
    }

    Runway* engine = nullptr;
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
    pdf.stream(4, "",
        "BT /F2 24 Tf 72 740 Td (Title) Tj ET\n"
        "BT /F1 10 Tf 72 700 Td (hello) Tj ET\n"
        "BT /F1 10 Tf 72 688 Td (world) Tj ET\n"
        "BT /F1 10.1 Tf 72 676 Td (again) Tj ET\n"
        "BT /F3 10.3 Tf 72 600 Td (mono) Tj ET\n");
    pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Body /FontDescriptor 8 0 R >>");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Head-Bold >>");
    pdf.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Mono /FontDescriptor 9 0 R >>");
    pdf.object(8, "<< /Type /FontDescriptor /FontName /ABCDEF+Body /Flags 34 /ItalicAngle 0 >>");
    pdf.object(9, "<< /Type /FontDescriptor /FontName /Mono /Flags 33 /ItalicAngle 0 >>");
    return pdf.build();
}

// Until the word list is built here, the test makes one word per text object
// of the page itself.
void fillWordsFromTextObjects(OLKPage* page, const std::vector<int32_t>& colours)
{
    int status = 0;
    std::vector<IPVis*> texts;
    for (IPVis* v = ipPageGetFirstVisObj(page->ipPage, &status); v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            texts.push_back(v);
    page->words = static_cast<WordRecord*>(olkcallocArray(texts.size(), sizeof(WordRecord), "test words"));
    page->wordCount = static_cast<uint32_t>(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        WordRecord* w = &page->words[i];
        w->vis = texts[i];
        w->font = ipTextGetFont(texts[i]);
        w->fontSize = ipTextGetFontSize(texts[i]);
        w->quad = texts[i]->quad;
        w->bounds = texts[i]->bbox;
        w->colour = i < colours.size() ? colours[i] : 0;
    }
}

TEST_F(FontStatsTest, GatheringCountsFontsSpacingNamesAndColours)
{
    OLKDoc* d = wrap(open(gatheringPdf()));
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    OLKPage* page = olkDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    fillWordsFromTextObjects(page, {0xFF0000, 0, 0, 0, 0x0000FF});
    ASSERT_EQ(page->wordCount, 5u);
    EXPECT_EQ(olkPageGatherFontStats(page), 0);
    EXPECT_EQ(olkDocGetPageStat(d, 0), 1);
    std::free(page->words);
    page->words = nullptr;
    page->wordCount = 0;
    olkPageFree(page);

    DocStats* s = d->stats;
    EXPECT_EQ(s->wordCount, 5);
    EXPECT_EQ(s->charCount, 5 + 5 + 5 + 5 + 4);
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
    };
    ASSERT_EQ(s->entryCount, 3);
    ASSERT_EQ(s->nameCount, 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(s->entries[i]->name, expected[i].name);
        EXPECT_NEAR(s->entries[i]->size, expected[i].size, 1e-4);
        EXPECT_EQ(s->entries[i]->chars, expected[i].chars);
        EXPECT_EQ(s->entries[i]->boldness != 0, expected[i].bold != 0);
        EXPECT_EQ(s->entries[i]->firstPage, 0);
        EXPECT_NE(s->entries[i]->font, nullptr);
        EXPECT_STREQ(s->names[i].name, expected[i].name);
        EXPECT_EQ(s->names[i].fontClass, expected[i].fontClass);
    }
    EXPECT_EQ(findFontStat(d, "Body", 10.2f), 1);
    EXPECT_EQ(findFontStat(d, "Body", 10.3f), -1);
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
    EXPECT_EQ(s->wordCount, 5);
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
    cases[3].in = longName.c_str();
    for (auto& c : cases) {
        fontStatBaseName(c.in, out);
        EXPECT_EQ(std::string(out), c.want) << c.in;
    }
}

} // namespace
