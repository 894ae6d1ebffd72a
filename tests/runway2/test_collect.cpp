// Word collection on hand-made word lists of a small page: a drop capital
// with and without the Drop Caps feature, lines standing apart side by side,
// lone spaces where paragraphs begin, runs kept with their table cells, the
// words the pass leaves out (the editor's own font, degenerate geometry,
// empty texts, dead zones) and the cut of an overlong word, progress; the
// hyphen test of line ends; the picture scan's covering, removal and
// ordering, and the empty widget list.
//
// Every word is a text object of one character record at the word's origin
// (its baseline), laid out in a box from 0.2 size below the baseline to 0.8
// size above it, 0.5 size wide per unit.
#include "analysis_test_support.h"

#include "global/files/olkprogress.h"
#include "global/maps/olkinputmap.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/collect.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pictures.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

std::u16string lineString(const AnalysisLine* line)
{
    std::u16string out;
    for (int i = 0; i < line->textLength; i++) {
        IChar u = line->text[i];
        if (u == LINE_WORD_BREAK)
            continue;
        out += u == LINE_GAP ? u' ' : static_cast<char16_t>(u);
    }
    return out;
}

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t u : text)
        out += u < 128 ? static_cast<char>(u) : '?';
    return out;
}

class CollectTest : public opentest::OpenTest, public analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openBarePage();
        ipDoc = ipDocCreateEmpty();
        ASSERT_NE(ipDoc, nullptr);
        doc.ipDoc = ipDoc;
        doc.defaultLeading = 1.2f;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        doc.stats->bodySize = 10;
        doc.pageCount = 1;
        doc.usageMap = usage;
        records.reserve(1000);
        reset();
    }
    void TearDown() override
    {
        reset();
        for (IPVisText* t : texts) {
            std::free(t->chars);
            std::free(t);
        }
        texts.clear();
        ipDocFree(ipDoc);
        releasePage();
        OpenTest::TearDown();
    }
    // Frees what the last collection made; a fresh page.
    void reset()
    {
        freeResults();
        records.clear();
        page = OLKPage {};
        page.doc = &doc;
        page.mediaBox = page.cropBox = pageRect(0, 0, 600, 800);
        doc.features = 0;
        doc.xFeatures = 0;
        if (ipDoc)
            ipDoc->galleyNode = 0;
        usage[0] = 0;
    }
    void freeResults()
    {
        ginfoFree(page.galleyInfo);
        page.galleyInfo = nullptr;
        olkPageFreeParaInfos(&page);
        freeLines(page.runFirstLine);
        page.runFirstLine = page.lineTail = nullptr;
        freePagePictures(&page);
        freeDeadZones(&page);
        std::free(page.widgetList);
        page.widgetList = nullptr;
    }

public:
    // A word appended to the page's word list.
    WordRecord* word(const std::u16string& text, float x, float baseline, float size)
    {
        auto* t = static_cast<IPVisText*>(ipVisCreate(nullptr, IP_VIS_TEXT, nullptr));
        EXPECT_NE(t, nullptr);
        texts.push_back(t);
        t->chars = charStringCreate(1, nullptr);
        t->chars->count = 1;
        t->chars->records()[0].unicode = text.empty() ? 0 : text[0];
        float width = 0.5f * size * static_cast<float>(text.size() ? text.size() : 1);
        OLKPoint origin {x, baseline}, end {x + width, baseline};
        ipCharSetPoints(&t->chars->records()[0], &origin, &end);
        t->textMatrix = {size, 0, 0, size, x, baseline};
        OLKRect r = pageRect(x, baseline - 0.2f * size, x + width, baseline + 0.8f * size);
        quadFromRect(&t->quad, &r);
        strings.push_back(std::make_unique<std::u16string>(text));
        WordRecord w {};
        w.vis = t;
        w.fontSize = size;
        w.quad = t->quad;
        w.bounds = r;
        w.text = strings.back()->data();
        EXPECT_LT(records.size(), records.capacity());
        records.push_back(w);
        return &records.back();
    }
    // Words of one line: each piece of text with one space width between.
    void words(const std::vector<std::u16string>& pieces, float x, float baseline, float size)
    {
        for (const std::u16string& piece : pieces) {
            word(piece, x, baseline, size);
            x += 0.5f * size * static_cast<float>(piece.size() + 1);
        }
    }
    // The word scan, then the last run closed as the structure pass does.
    int collect()
    {
        page.words = records.data();
        page.wordCount = static_cast<uint32_t>(records.size());
        int rc = collectPageWords(&page, 0);
        splitDistantLines(&page);
        closeGalley(&page);
        return rc;
    }
    int galleyCount() const { return page.galleyInfo ? page.galleyInfo->galleyCount : 0; }
    GalleyItem* galley(int i) const { return page.galleyInfo->galleys[i]; }
    // The galleys' lines: galley texts joined by " | ", lines by " / ".
    std::string layout() const
    {
        std::string out;
        for (int g = 0; g < galleyCount(); g++) {
            if (g)
                out += " | ";
            bool firstLine = true;
            for (int p = 0; p < galley(g)->paraCount; p++)
                for (AnalysisLine* l = galley(g)->paras[p]; l; l = l->next) {
                    out += firstLine ? "" : " / ";
                    out += narrow(lineString(l));
                    firstLine = false;
                }
        }
        return out;
    }

    IPDoc* ipDoc = nullptr;
    uint8_t usage[1] {};
    PageRule rule {};
    std::vector<WordRecord> records;
    std::vector<IPVisText*> texts;
    std::vector<std::unique_ptr<std::u16string>> strings;
};

// An initial four times the size of the text beside it, on the page's first
// line: a galley of its own without Drop Caps, the start of its text's line
// with it.
TEST_F(CollectTest, DropCapitalWithAndWithoutTheFeature)
{
    struct Case {
        const char* name;
        uint32_t features;
        const char* layout;
        uint32_t capLineFlags; // flags of the line holding the text beside the initial
    };
    const Case cases[] = {
        {"Drop Caps off", 0, "T | he quick / brown fox", LINE_DROP_CAP | LINE_NEW_PARA},
        {"Drop Caps on", OLK_FEATURE_DROP_CAPS, "The quick / brown fox", LINE_DROP_CAP | LINE_NEW_PARA},
    };
    for (const Case& c : cases) {
        reset();
        doc.features = c.features;
        word(u"T", 72, 700, 48); // 690.4 to 738.4, ending at 96
        words({u"he", u"quick"}, 98, 726, 12);
        words({u"brown", u"fox"}, 98, 712, 12);
        ASSERT_EQ(collect(), 0) << c.name;
        EXPECT_EQ(layout(), c.layout) << c.name;
        int beside = c.features & OLK_FEATURE_DROP_CAPS ? 0 : 1;
        ASSERT_GT(galleyCount(), beside) << c.name;
        EXPECT_EQ(galley(beside)->paras[0]->flags & (LINE_DROP_CAP | LINE_NEW_PARA), c.capLineFlags) << c.name;
        EXPECT_EQ(page.dropCapFound, 1) << c.name;
        EXPECT_EQ(usage[0], 1) << c.name;
    }
}

// Lines side by side at the same height, a line set far left of the one
// above it, and words either side of a vertical rule belong to different
// galleys.
TEST_F(CollectTest, LinesStandingApartSideBySide)
{
    struct Case {
        const char* name;
        std::function<void(CollectTest&)> make;
        const char* layout;
        uint32_t secondFlags; // of the second galley's first line
    };
    const Case cases[] = {
        {"left line then right line 50 apart",
            [](CollectTest& t) {
                t.words({u"left", u"line"}, 100, 700, 8); // ends at 136
                t.words({u"right", u"line"}, 186, 700, 8);
            },
            "left line | right line", LINE_NEW_PARA},
        {"right line then left line 50 apart",
            [](CollectTest& t) {
                t.words({u"right", u"line"}, 300, 700, 10);
                t.words({u"left", u"line"}, 200, 700, 10); // ends at 250
            },
            "right line | left line", LINE_NEW_PARA},
        {"a lower line standing far left of the line above",
            [](CollectTest& t) {
                t.words({u"alpha", u"beta"}, 300, 700, 10);
                t.words({u"gamma"}, 100, 688, 10);
            },
            "alpha beta | gamma", LINE_NEW_PARA | LINE_NEW_COLUMN},
        {"a lower line 40 left stays in the run",
            [](CollectTest& t) {
                t.words({u"alpha", u"beta"}, 300, 700, 10);
                t.words({u"gamma"}, 235, 688, 10); // ends at 260
            },
            "alpha beta / gamma", 0},
        {"a vertical rule between two words of a line",
            [](CollectTest& t) {
                t.rule = PageRule {125, 720, 125, 680, 0, nullptr};
                t.page.verticalRules = &t.rule;
                t.words({u"left", u"side"}, 80, 700, 10); // ends at 120
                t.words({u"right"}, 130, 700, 10);
            },
            "left side | right", LINE_NEW_PARA},
    };
    for (const Case& c : cases) {
        reset();
        c.make(*this);
        ASSERT_EQ(collect(), 0) << c.name;
        EXPECT_EQ(layout(), c.layout) << c.name;
        if (galleyCount() > 1) {
            uint32_t mask = LINE_NEW_PARA | LINE_NEW_COLUMN | LINE_SPLIT_BREAK;
            EXPECT_EQ(galley(1)->paras[0]->flags & mask, c.secondFlags) << c.name;
        }
    }
}

// A lone space where a paragraph begins is left out; one that starts a
// line inside a paragraph stays.
TEST_F(CollectTest, LoneSpacesWherePagesBreak)
{
    struct Case {
        const char* name;
        float baseline; // of the space and the word after it
        const char* layout;
    };
    const Case cases[] = {
        {"a space starting a new paragraph", 600, "one | two"},
        {"a space starting a line of the paragraph", 688, "one /  two"},
    };
    for (const Case& c : cases) {
        reset();
        word(u"one", 100, 700, 10);
        word(u" ", 100, c.baseline, 10);
        word(u"two", 106, c.baseline, 10);
        ASSERT_EQ(collect(), 0) << c.name;
        EXPECT_EQ(layout(), c.layout) << c.name;
    }
}

// A run closed because the next word lies in another table cell belongs to
// the cell of its own words, and the next run does not join its galley.
TEST_F(CollectTest, RunsStayWithTheirTableCells)
{
    TableCell cells[2] {};
    page.previousCell = &cells[0];
    page.currentCell = &cells[1];
    createNewLine(&page, word(u"first", 100, 700, 10));
    ASSERT_EQ(closeGalley(&page), 0);
    ASSERT_EQ(galleyCount(), 1);
    EXPECT_EQ(galley(0)->cell, &cells[0]);
    EXPECT_EQ(cells[0].firstItem, galley(0));
    EXPECT_EQ(page.currentCell, &cells[1]);

    page.previousCell = &cells[1];
    createNewLine(&page, word(u"second", 100, 688, 10));
    ASSERT_EQ(closeGalley(&page), 0);
    ASSERT_EQ(galleyCount(), 2);
    EXPECT_EQ(galley(1)->cell, &cells[1]);
    EXPECT_EQ(page.runFirstLine, nullptr);
    EXPECT_EQ(page.lineTail, nullptr);
}

// The words the pass leaves out, and the cut of an overlong word.
TEST_F(CollectTest, WordsLeftOutAndOverlongWords)
{
    IPFont* editFont = ipDocCreateEditControlFont(ipDoc);
    ASSERT_NE(editFont, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(CollectTest&)> make; // words after "kept" on baseline 700
        const char* layout;
    };
    const Case cases[] = {
        {"the editor's font in one text object",
            [&](CollectTest& t) { t.word(u"typed", 130, 700, 10)->font = editFont; }, "kept"},
        {"the editor's font over two text objects",
            [&](CollectTest& t) {
                WordRecord* w = t.word(u"typed", 130, 700, 10);
                w->font = editFont;
                w->lastRun = 1;
            },
            "kept typed"},
        {"a NaN quad",
            [&](CollectTest& t) {
                WordRecord* w = t.word(u"nan", 130, 700, 10);
                w->quad.ur.x = nan;
            },
            "kept"},
        {"a NaN selected quad",
            [&](CollectTest& t) {
                WordRecord* w = t.word(u"nan", 130, 700, 10);
                w->altQuad = w->quad;
                w->altQuad.ll.y = nan;
                w->quadSelect = 1;
            },
            "kept"},
        {"a NaN size",
            [&](CollectTest& t) { t.word(u"nan", 130, 700, 10)->fontSize = nan; }, "kept"},
        {"an infinite size",
            [&](CollectTest& t) {
                t.word(u"inf", 130, 700, 10)->fontSize = std::numeric_limits<float>::infinity();
            },
            "kept"},
        {"a quad without extent",
            [&](CollectTest& t) {
                WordRecord* w = t.word(u"flat", 130, 700, 10);
                w->quad.ul = w->quad.ll;
                w->quad.ur = w->quad.lr;
            },
            "kept"},
        {"an empty text", [&](CollectTest& t) { t.word(u"", 130, 700, 10); }, "kept"},
        {"no text object", [&](CollectTest& t) { t.word(u"loose", 130, 700, 10)->vis = nullptr; }, "kept"},
        {"a dead zone",
            [&](CollectTest& t) {
                t.word(u"dead", 130, 700, 10);
                OLKRect zone = pageRect(125, 690, 200, 720);
                ASSERT_GT(addDeadZone(&t.page, &zone), 0);
            },
            "kept"},
    };
    for (const Case& c : cases) {
        reset();
        word(u"kept", 100, 700, 10);
        c.make(*this);
        ASSERT_EQ(collect(), 0) << c.name;
        EXPECT_EQ(layout(), c.layout) << c.name;
    }

    // A word of 600 units keeps its first 499 (its line holds what a line
    // takes of one word: 498).
    reset();
    std::u16string longText;
    for (int i = 0; i < 600; i++)
        longText += static_cast<char16_t>(u'a' + i % 26);
    WordRecord* longWord = word(longText, 10, 700, 1);
    ASSERT_EQ(collect(), 0);
    EXPECT_EQ(std::u16string(longWord->text), longText.substr(0, 499));
    ASSERT_EQ(galleyCount(), 1);
    EXPECT_EQ(lineString(galley(0)->paras[0]), longText.substr(0, 498));
}

// Progress advances by the span over the 100-word batches; the page's byte
// of the usage map is set even for a page without words.
TEST_F(CollectTest, ProgressAndUsage)
{
    OLKProgress* progress = olkProgressCreate(100);
    ASSERT_NE(progress, nullptr);
    runwaySetProgress(engine, progress);
    for (int i = 0; i < 250; i++)
        word(u"w", 20 + 8 * static_cast<float>(i % 60), 700 - 12 * static_cast<float>(i / 60), 10);
    page.words = records.data();
    page.wordCount = static_cast<uint32_t>(records.size());
    EXPECT_EQ(collectPageWords(&page, 3.0f), 0);
    EXPECT_FLOAT_EQ(olkProgressGetPosition(progress), 3.0f);
    EXPECT_EQ(usage[0], 1);
    EXPECT_EQ(page.lineCount, 5);

    reset();
    page.words = nullptr;
    page.wordCount = 0;
    EXPECT_EQ(collectPageWords(&page, 3.0f), 0);
    EXPECT_EQ(usage[0], 1);
    EXPECT_EQ(page.runFirstLine, nullptr);
    runwaySetProgress(engine, nullptr);
    olkProgressFree(progress);
}

TEST_F(CollectTest, LineEndsWithHyphen)
{
    InputMap* map = olkInputMapCreate();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(olkInputMapSetTable(map, "Dashed"), nullptr);
    ASSERT_EQ(olkInputMapSetHyphen(map, "Dashed", 0x2010), 0);
    void* saved = ipGetFontEncodingMap();
    ipSetFontEncodingMap(map);
    struct Case {
        const char16_t* text;
        const char* font;
        int hyphen;
    };
    const Case cases[] = {
        {u"well-", "Times", 1},
        {u"well\u00AD", "Times", 1},
        {u"well-  ", "Times", 1},
        {u"well-\uFFFB", "Times", 1},
        {u"well- \uFFFB \uFFFB", "Times", 1},
        {u"well", "Times", 0},
        {u"-well", "Times", 0},
        {u"well-\uFFFE", "Times", 0}, // a gap the page did not draw follows
        {u"well\u2010", "Dashed", 1}, // the font's own hyphen
        {u"well\u2010", "Times", 0},
        {u"well-", "Dashed", 1},
        {u" \uFFFB ", "Times", 0},
        {u"", "Times", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineEndsWithHyphen(reinterpret_cast<const IChar*>(c.text), c.font), c.hyphen)
            << narrow(c.text) << " in " << c.font;
    ipSetFontEncodingMap(nullptr);
    EXPECT_EQ(lineEndsWithHyphen(reinterpret_cast<const IChar*>(u"well-"), nullptr), 1);
    EXPECT_EQ(lineEndsWithHyphen(reinterpret_cast<const IChar*>(u"well\u2010"), "Dashed"), 0);
    ipSetFontEncodingMap(saved);
    olkInputMapFree(map);
}

class PictureScanTest : public CollectTest
{
public:
    // A picture at the head of the page's list.
    PictureInfo* picture(OLKRect rect, uint32_t flags = 0)
    {
        PictureInfo* p = HandMadePage::picture(rect, false);
        p->itemFlags = flags;
        p->pixelWidth = p->pixelHeight = 10;
        return p;
    }
    // The pictures in list order, each with its order index.
    std::vector<std::pair<PictureInfo*, int>> listed() const
    {
        std::vector<std::pair<PictureInfo*, int>> out;
        for (PictureInfo* p = page.pictures; p; p = p->nextPicture)
            out.push_back({p, p->order});
        return out;
    }
    void scan()
    {
        markCoveredPictures(&page);
        removeDeletedPictures(&page);
        ASSERT_EQ(sortPagePictures(&page), 0);
    }
};

TEST_F(PictureScanTest, RenderedAreasCoverPictures)
{
    // A rendered area as large as the crop box removes every other picture.
    PictureInfo* area = picture(pageRect(0, 0, 600, 800), PICTURE_RENDER_AREA);
    picture(pageRect(10, 10, 50, 50));
    picture(pageRect(100, 100, 500, 700));
    picture(pageRect(550, 750, 700, 900)); // partly off the page
    scan();
    EXPECT_EQ(countPagePictures(&page), 1);
    EXPECT_EQ(page.pictures, area);

    // Otherwise a picture goes when more than 90 % of it lies in an area;
    // pictures off the crop box go; rendered areas stay.
    reset();
    picture(pageRect(100, 100, 300, 300), PICTURE_RENDER_AREA);
    PictureInfo* smallArea = picture(pageRect(120, 120, 140, 140), PICTURE_RENDER_AREA);
    picture(pageRect(100, 100, 200, 300)); // wholly inside
    picture(pageRect(95, 100, 195, 300)); // 95 % inside
    PictureInfo* most = picture(pageRect(85, 100, 185, 300)); // 85 % inside
    picture(pageRect(601, 100, 700, 200)); // right of the crop box
    picture(pageRect(100, -50, 200, 0)); // touching the bottom edge only
    PictureInfo* kept = picture(pageRect(400, 400, 500, 500));
    scan();
    auto left = listed();
    ASSERT_EQ(left.size(), 4u);
    std::vector<PictureInfo*> remaining;
    for (auto& [p, order] : left)
        remaining.push_back(p);
    EXPECT_NE(std::find(remaining.begin(), remaining.end(), smallArea), remaining.end());
    EXPECT_NE(std::find(remaining.begin(), remaining.end(), most), remaining.end());
    EXPECT_NE(std::find(remaining.begin(), remaining.end(), kept), remaining.end());
}

TEST_F(PictureScanTest, PicturesOrderedLeftToRightThenTopDown)
{
    struct Case {
        const char* name;
        std::vector<OLKRect> rects; // made in this order (the list is newest first)
        std::vector<int> order; // indexes into rects, in the order expected
    };
    const std::vector<Case> cases = {
        {"side by side, the right one higher", {pageRect(300, 500, 400, 700), pageRect(100, 100, 200, 300)}, {1, 0}},
        {"side by side, the left one higher", {pageRect(300, 100, 400, 300), pageRect(100, 500, 200, 700)}, {1, 0}},
        {"stacked", {pageRect(100, 100, 400, 300), pageRect(150, 400, 300, 700)}, {1, 0}},
        {"overlapping across, higher first",
            {pageRect(100, 100, 300, 300), pageRect(250, 200, 400, 500), pageRect(50, 600, 500, 700)}, {2, 1, 0}},
        {"a grid of four",
            {pageRect(300, 100, 400, 200), pageRect(100, 100, 200, 200), pageRect(300, 300, 400, 400), pageRect(100, 300, 200, 400)},
            {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        reset();
        std::vector<PictureInfo*> made;
        for (const OLKRect& r : c.rects)
            made.push_back(picture(r));
        ASSERT_EQ(sortPagePictures(&page), 0) << c.name;
        auto got = listed();
        ASSERT_EQ(got.size(), c.order.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].first, made[static_cast<size_t>(c.order[i])]) << c.name << " position " << i;
            EXPECT_EQ(got[i].second, static_cast<int>(i)) << c.name;
        }
    }

    // Many overlapping pictures, an order that is not transitive: the sort
    // ends with every picture listed once.
    reset();
    for (int i = 0; i < 300; i++) {
        float x = static_cast<float>((i * 37) % 500), y = static_cast<float>((i * 53) % 700);
        picture(pageRect(x, y, x + 60 + static_cast<float>(i % 7) * 20, y + 40));
    }
    ASSERT_EQ(sortPagePictures(&page), 0);
    auto got = listed();
    ASSERT_EQ(got.size(), 300u);
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i].second, static_cast<int>(i));
}

TEST_F(PictureScanTest, WidgetListMadeOnceAndEmpty)
{
    ASSERT_EQ(olkPageGetWidgetList(&page), 0);
    void* list = page.widgetList;
    EXPECT_NE(list, nullptr);
    ASSERT_EQ(olkPageGetWidgetList(&page), 0);
    EXPECT_EQ(page.widgetList, list);
    EXPECT_EQ(page.widgetCount, 0);
}

} // namespace
