// Display items and entities: the item kinds with their sizes and entities,
// the default entity ids and the table's limit, entities from a document's
// structure types (hundreds of them, and a hostile name), the entity of a
// font (size-0 and 12-pt patterns, longer patterns and captions first), a
// styled entity taking its galley out of its chain, article chains and
// output marks, and the items a rectangle collects.
#include "analysis_test_support.h"

#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/zones.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

std::string itemUtf8(const IChar* text)
{
    if (!text)
        return "<null>";
    char* s = istrtoUTF8Alloc(text);
    std::string out = s ? s : "<no memory>";
    std::free(s);
    return out;
}

class DItemTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openBarePage();
    }
    void TearDown() override
    {
        freeZones(&page);
        releasePage();
        OpenTest::TearDown();
    }
    void addFont(int id, const char* pattern, float size)
    {
        auto* font = static_cast<EntityFont*>(std::calloc(1, sizeof(EntityFont)));
        font->pattern = strdup(pattern);
        font->size = size;
        font->next = engine->entities[id]->fonts;
        engine->entities[id]->fonts = font;
    }
};

TEST_F(DItemTest, KindsSizesAndEntities)
{
    const char* names[] = {"Text", "Headline", "BreakOut", "SubHead", "Byline", "Caption", "Photo"};
    for (int id = 0; id < 7; id++)
        EXPECT_EQ(runwayFindEntity(engine, names[id]), id) << names[id];

    struct Case {
        int kind;
        size_t size;
        int entity;
    } cases[] = {
        {DITEM_GALLEY, sizeof(GalleyItem), 0},
        {DITEM_TABLE, sizeof(TableItem), 0},
        {DITEM_PICTURE, sizeof(PictureInfo), 6},
        {DITEM_PARA_INFO, sizeof(DItem), ENTITY_NONE},
        {DITEM_WIDGET, 0, 0},
        {0, 0, 0},
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        DItem* item = ditemCreate(c.kind, &page);
        if (!c.size) {
            EXPECT_EQ(item, nullptr) << "kind " << c.kind;
            continue;
        }
        ASSERT_NE(item, nullptr) << "kind " << c.kind;
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_EQ(item->page, &page);
        EXPECT_EQ(item->entity, c.entity) << "kind " << c.kind;
        // Zero-filled to the end of the kind's record.
        const auto* bytes = reinterpret_cast<const unsigned char*>(item);
        size_t nonZero = 0;
        for (size_t i = sizeof(DItem); i < c.size; i++)
            nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u) << "kind " << c.kind;
        if (c.kind == DITEM_PICTURE) {
            auto* picture = static_cast<PictureInfo*>(item);
            picture->name = strdup("pic");
            picture->data = std::malloc(16);
        }
        ditemFree(item);
    }
    EXPECT_EQ(olkGetError(), 0);

    // Ids past 255 are kept whole (255 itself, "none", is never given); the
    // 1000th name fails and the table keeps 999.
    int id = 0;
    for (int n = 7; n < 999 && id >= 0; n++)
        id = runwayAddEntity(engine, ("E" + std::to_string(n)).c_str());
    EXPECT_EQ(id, 999);
    EXPECT_EQ(runwayAddEntity(engine, "E300"), 301);
    EXPECT_EQ(runwayAddEntity(engine, "One too many"), -1);
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    EXPECT_EQ(runwayGetEntityCount(engine), 999);
    DItem* galley = ditemCreate(DITEM_GALLEY, &page);
    galley->entity = 999;
    EXPECT_STREQ(runwayGetEntityName(engine, galley->entity), "E998");
    ditemFree(galley);
}

// A tagged file whose role map (its tag catalogue) names 300 types, one of
// them a name with a space and markup characters, and Sect and Caption; a
// Figure element whose type needs no mapping, so only the tree names it.
std::string manyTypesPdf()
{
    opentest::PdfFile pdf = opentest::basicPdf(1);
    std::string roles
        = "/Sect /Div /Caption /P /a#20b#3Cscript#3E /Span "; // keys Sect, Caption, "a b<script>"
    for (int i = 0; i < 297; i++)
        roles += "/T" + std::to_string(i) + " /P ";
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>");
    pdf.object(10, "<< /Type /StructTreeRoot /K 11 0 R /RoleMap << " + roles + ">> >>");
    pdf.object(11, "<< /Type /StructElem /S /Sect /P 10 0 R /K [12 0 R] >>");
    pdf.object(12, "<< /Type /StructElem /S /Figure /P 11 0 R /K [] >>");
    return pdf.build();
}

TEST_F(DItemTest, EntitiesOfStructureTypes)
{
    std::string path = write(manyTypesPdf(), "types.pdf");
    OLKDoc* tagged = olkDocCreate(engine, path.c_str(), 0);
    ASSERT_NE(tagged, nullptr);
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    ASSERT_EQ(runwaySetEntityMarkup(engine, 5, "[cap]", "[/cap]"), 0);
    EXPECT_EQ(olkDocAddStructEntities(tagged), 0);
    EXPECT_EQ(runwayGetEntityCount(engine), 7 + 300);
    struct Case {
        const char* name;
        const char* start;
        const char* end;
    } cases[] = {
        {"Sect", "<Sect>\n", "</Sect>\n"}, {"a b<script>", "<a-b-script->\n", "</a-b-script->\n"},
        {"T0", "<T0>\n", "</T0>\n"}, {"T296", "<T296>\n", "</T296>\n"},
        {"Figure", "<Figure>\n", "</Figure>\n"},
        {"Caption", "[cap]", "[/cap]"}, // an entity of that name keeps its markup
    };
    for (const Case& c : cases) {
        int id = runwayFindEntity(engine, c.name);
        ASSERT_GE(id, 0) << c.name;
        ASSERT_EQ(runwayGetEntityMarkup(engine, id, &start, &end), 0) << c.name;
        EXPECT_EQ(itemUtf8(start), c.start) << c.name;
        EXPECT_EQ(itemUtf8(end), c.end) << c.name;
    }
    // Every type has an entity of its own, past 255 too.
    for (int i = 0; i < 297; i++)
        EXPECT_GE(runwayFindEntity(engine, ("T" + std::to_string(i)).c_str()), 0) << i;
    // A second pass finds them all again.
    EXPECT_EQ(olkDocAddStructEntities(tagged), 0);
    EXPECT_EQ(runwayGetEntityCount(engine), 7 + 300);
    olkDocFree(tagged);
}

TEST_F(DItemTest, EntityOfAFont)
{
    // Headline and Caption share "Arial*"; Byline has the longer "Arial-Bold*";
    // SubHead takes Times at any size; BreakOut Helvetica at 12 pt.
    addFont(1, "Arial*", 0);
    addFont(5, "Arial*", 0);
    addFont(4, "Arial-Bold*", 0);
    addFont(3, "Times*", 0);
    addFont(2, "Helvetica", 12);
    struct Case {
        const char* font;
        float size;
        int index;
        int entity;
    } cases[] = {
        {"Times-Roman", 6, 0, 3},
        {"times-italic", 72, 0, 3},
        {"Helvetica", 12, 0, 2},
        {"Helvetica", 11.85f, 0, 2},
        {"Helvetica", 12.15f, 0, 2},
        {"Helvetica", 11.8f, 0, -1},
        {"Helvetica", 12.2f, 0, -1},
        {"Helvetica-Bold", 12, 0, -1},
        {"ArialMT", 10, 0, 5}, // a caption first on a tie
        {"ArialMT", 10, 1, 1},
        {"ArialMT", 10, 2, 0}, // past the matches: Text
        {"Arial-BoldMT", 10, 0, 4}, // the longer pattern first
        {"Arial-BoldMT", 10, 1, 5},
        {"Courier", 10, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findEntityForFont(engine, c.font, c.size, c.index), c.entity)
            << c.font << " " << c.size << " #" << c.index;
}

TEST_F(DItemTest, StyledEntityTakesTheGalleyOutOfItsChain)
{
    addFont(1, "Heads*", 0);
    addFont(4, "ByFont", 0);
    auto lines = std::make_unique<AnalysisLine[]>(3);
    GalleyItem* g[4];
    for (int i = 0; i < 4; i++)
        g[i] = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
    for (int i = 0; i < 3; i++) {
        g[i]->chainNext = g[i + 1];
        g[i + 1]->chainPrev = g[i];
    }
    // g1's paragraph: two lines in HeadsBold 20, then one of another run.
    DItem para {};
    lines[0].paraInfo = lines[1].paraInfo = &para;
    lines[0].next = &lines[1];
    lines[1].next = &lines[2];
    for (int i = 0; i < 3; i++) {
        std::strcpy(lines[i].fontName, i < 2 ? "HeadsBold" : "ByFont");
        lines[i].fontSize = i < 2 ? 20 : 9;
        lines[i].textLength = i < 2 ? 10 : 500;
    }
    g[1]->paraCount = 1;
    g[1]->paras[0] = &lines[0];
    // Not styled: the entity changes, the chain stays.
    assignEntityByFont(g[1], 0);
    EXPECT_EQ(g[1]->entity, 1);
    EXPECT_EQ(g[1]->entityByFont, 1);
    EXPECT_EQ(g[0]->chainNext, g[1]);
    EXPECT_EQ(g[1]->chainNext, g[2]);
    // Styled: the galley stands alone, and neither neighbour leads to it.
    ASSERT_EQ(runwaySetEntityStyled(engine, 1, 1), 0);
    assignEntityByFont(g[1], 0);
    EXPECT_EQ(g[1]->chainPrev, nullptr);
    EXPECT_EQ(g[1]->chainNext, nullptr);
    EXPECT_EQ(g[0]->chainNext, nullptr);
    EXPECT_EQ(g[2]->chainPrev, nullptr);
    EXPECT_EQ(g[2]->chainNext, g[3]);
    // A galley without a font pattern keeps its entity.
    assignEntityByFont(g[3], 0);
    EXPECT_EQ(g[3]->entity, 0);
    EXPECT_EQ(g[3]->entityByFont, 0);
    for (GalleyItem* item : g)
        ditemFree(item);
}

TEST_F(DItemTest, ArticleChainsAndOutputMarks)
{
    GalleyItem* previous = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
    GalleyItem* g1 = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
    GalleyItem* g2 = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
    GalleyItem* g3 = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
    DItem* picture = ditemCreate(DITEM_PICTURE, &page);
    DItem* items[] = {g1, g2, picture, g3};
    EXPECT_EQ(linkItemChain(items, 4, previous), g3);
    EXPECT_EQ(previous->chainNext, g1);
    EXPECT_EQ(g1->chainPrev, previous);
    EXPECT_EQ(g1->chainNext, g2);
    EXPECT_EQ(g1->next, nullptr); // a galley after a galley is chained, not linked
    EXPECT_EQ(g2->next, picture);
    EXPECT_EQ(picture->next, g3);
    EXPECT_EQ(g3->chainPrev, nullptr);
    for (DItem* item : items) {
        EXPECT_EQ(item->output, 1);
        EXPECT_EQ(item->flags & DITEM_IN_ARTICLE, DITEM_IN_ARTICLE);
    }
    EXPECT_EQ(previous->output, 0);
    EXPECT_EQ(linkItemChain(nullptr, 0, previous), previous);

    // Clearing from g2 reaches the items behind it through next; from the
    // previous galley, its chain.
    DItem* fromG2[] = {g2};
    clearOutputMarks(fromG2, 1);
    EXPECT_EQ(g2->output, 0);
    EXPECT_EQ(picture->output, 0);
    EXPECT_EQ(g3->output, 0);
    EXPECT_EQ(g1->output, 1);
    DItem* fromPrevious[] = {previous};
    clearOutputMarks(fromPrevious, 1);
    EXPECT_EQ(g1->output, 0);
    for (DItem* item : {static_cast<DItem*>(previous), static_cast<DItem*>(g1), static_cast<DItem*>(g2),
             picture, static_cast<DItem*>(g3)})
        ditemFree(item);
}

TEST_F(DItemTest, ItemsInARectangle)
{
    OLKRect area = pageRect(100, 100, 400, 400);
    OLKBuffer* buffer = olkBufferCreate();
    ASSERT_NE(buffer, nullptr);
    // No galleys yet: none found.
    EXPECT_EQ(collectGalleysInRect(buffer, &page, &area), 0);

    auto lines = std::make_unique<AnalysisLine[]>(2);
    lines[1].flags = 0x40000; // a caption line
    PictureInfo* captioned = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    captioned->pictureRect = pageRect(150, 300, 250, 380);
    PictureInfo* written = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    written->pictureRect = pageRect(150, 150, 250, 200);
    written->output = 1;
    captioned->nextPicture = written;
    page.pictures = captioned;

    std::vector<GalleyItem*> galleys;
    auto galley = [&](OLKRect r, AnalysisLine* first) {
        GalleyItem* g = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
        g->rect = r;
        g->paraCount = first ? 1 : 0;
        g->paras[0] = first;
        galleys.push_back(g);
        return g;
    };
    galley(pageRect(300, 100, 500, 200), nullptr); // half inside
    galley(pageRect(120, 120, 200, 140), &lines[0])->entity = 5; // a caption entity
    galley(pageRect(150, 280, 250, 295), &lines[1])->captionOf = captioned; // comes with its picture
    galley(pageRect(200, 200, 380, 250), &lines[0]); // inside
    GalleyInfo info {galleys.data(), static_cast<int32_t>(galleys.size()), nullptr, 0, nullptr};
    page.galleyInfo = &info;

    EXPECT_EQ(collectGalleysInRect(buffer, &page, &area), 1);
    ASSERT_EQ(olkBufferGetLength(buffer), sizeof(void*));
    EXPECT_EQ(static_cast<GalleyItem**>(olkBufferGetData(buffer))[0], galleys[3]);
    EXPECT_EQ(collectPicturesInRect(buffer, &page, &area), 1);
    EXPECT_EQ(static_cast<DItem**>(olkBufferGetData(buffer))[1], captioned);

    // Nothing wholly inside: the galley with the largest share. The caption
    // found with its picture counts as found, so then nothing is added.
    olkBufferReset(buffer);
    galleys[3]->rect = pageRect(0, 700, 50, 750);
    galleys[2]->captionOf = nullptr;
    galleys[2]->rect = pageRect(0, 0, 20, 20);
    EXPECT_EQ(collectGalleysInRect(buffer, &page, &area), 1);
    EXPECT_EQ(static_cast<GalleyItem**>(olkBufferGetData(buffer))[0], galleys[0]);
    olkBufferReset(buffer);
    galleys[2]->captionOf = captioned;
    galleys[2]->rect = pageRect(150, 280, 250, 295);
    EXPECT_EQ(collectGalleysInRect(buffer, &page, &area), 0);

    // Tables: inside and not written.
    TableItem* t1 = createTable(&page, 1);
    TableItem* t2 = createTable(&page, 2);
    t1->rect = pageRect(110, 110, 390, 390);
    t2->rect = pageRect(110, 110, 390, 390);
    t2->output = 1;
    olkBufferReset(buffer);
    EXPECT_EQ(collectTablesInRect(buffer, &page, &area), 1);
    EXPECT_EQ(static_cast<TableItem**>(olkBufferGetData(buffer))[0], t1);

    page.galleyInfo = nullptr;
    page.pictures = nullptr;
    olkPageFreeTables(&page);
    for (GalleyItem* g : galleys)
        ditemFree(g);
    ditemFree(captioned);
    ditemFree(written);
    olkBufferFree(buffer);
}

} // namespace
