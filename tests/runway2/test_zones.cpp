// Zones and tables on hand-made page records and one small tagged PDF: zones
// too small to make (still numbered), the overlap test and zoneOf's choice,
// the removal passes (a word across a drawn box, boxes, pictures, few lines),
// dead zones, row-span placeholders and padding, column widths (also with no
// columns), and the cells of a tagged table found from its words.
#include "test_open_support.h"

#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// top, left, bottom, right
OLKRect zoneBox(float left, float bottom, float right, float top)
{
    return {top, left, bottom, right};
}

std::vector<int> zoneNumbers(const OLKPage& page)
{
    std::vector<int> out;
    for (const PageZone* z = page.zones; z; z = z->next)
        out.push_back(z->number);
    return out;
}

class ZonesTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        page.cropBox = zoneBox(0, 0, 600, 800);
        page.mediaBox = page.cropBox;
    }
    void TearDown() override
    {
        olkPageFreeTables(&page);
        freeZones(&page);
        freeSyntheticZones(&page);
        freeDeadZones(&page);
        OpenTest::TearDown();
    }
    // Zone 0, the page, then the given zones numbered from the counter.
    void zones(std::initializer_list<std::pair<OLKRect, int>> list)
    {
        ASSERT_EQ(addZone(&page, &page.cropBox, 0, ZONE_KIND_PAGE), 0);
        for (const auto& [r, kind] : list)
            ASSERT_EQ(addZone(&page, &r, -1, kind), 0);
    }

    OLKPage page {};
};

TEST_F(ZonesTest, SmallZonesAreRefusedButNumbered)
{
    struct Case {
        const char* name;
        OLKRect rect;
        bool made;
    } cases[] = {
        {"3x3", zoneBox(10, 10, 13, 13), false},
        {"3.9x3.9", zoneBox(10, 10, 13.9f, 13.9f), false},
        {"0.5 wide", zoneBox(10, 10, 10.5f, 200), false},
        {"1 wide, tall", zoneBox(10, 10, 11, 200), true},
        {"3 wide, 4 high", zoneBox(10, 10, 13, 14), true},
        {"4x4", zoneBox(10, 10, 14, 14), true},
        {"upside down", zoneBox(10, 200, 100, 10), false},
    };
    for (const Case& c : cases) {
        int before = page.zoneCounter;
        ASSERT_EQ(addZone(&page, &c.rect, -1, ZONE_KIND_DRAWN_BOX), 0) << c.name;
        EXPECT_EQ(page.zoneCounter, before + 1) << c.name;
        EXPECT_EQ(findZone(&page, before) != nullptr, c.made) << c.name;
    }
    // Given numbers are used as given; the counter still grows. A zone is
    // clipped to the crop box.
    OLKRect wide = zoneBox(-50, 100, 900, 200);
    ASSERT_EQ(addZone(&page, &wide, 40, ZONE_KIND_ZONE_BOX), 0);
    EXPECT_EQ(page.zoneCounter, 8);
    PageZone* z = findZone(&page, 40);
    ASSERT_NE(z, nullptr);
    EXPECT_FLOAT_EQ(z->rect.left, 0);
    EXPECT_FLOAT_EQ(z->rect.right, 600);
    freeZones(&page);
    EXPECT_EQ(page.zoneCounter, 0);
    EXPECT_EQ(page.zones, nullptr);
}

TEST_F(ZonesTest, OverlapTestAndZoneOf)
{
    PageZone ordinary {};
    ordinary.rect = zoneBox(100, 100, 200, 200);
    PageZone user = ordinary;
    user.kind = ZONE_KIND_ZONE_BOX;
    struct Case {
        const char* name;
        OLKRect rect;
        int ordinary;
        int user;
    } cases[] = {
        {"inside", zoneBox(120, 120, 180, 180), 1, 1},
        {"within horizontally, 60 % of height", zoneBox(120, 140, 180, 240), 1, 1},
        {"within horizontally, 40 % of height", zoneBox(120, 160, 180, 260), 0, 0},
        {"95 % of area", zoneBox(105, 100, 205, 200), 1, 1},
        {"70 % of area", zoneBox(130, 100, 230, 200), 0, 1},
        {"40 % of area", zoneBox(160, 100, 260, 200), 0, 0},
        {"touching only", zoneBox(200, 100, 300, 200), 0, 0},
        {"a line with no area across the edge", zoneBox(150, 150, 250, 150), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoneOverlaps(&c.rect, &ordinary), c.ordinary) << c.name;
        EXPECT_EQ(zoneOverlaps(&c.rect, &user), c.user) << c.name;
    }

    // Nothing on the page yet: all zero.
    OLKRect word = zoneBox(120, 120, 130, 130);
    EXPECT_EQ(zoneOf(&page, &word).rect.right, 0);
    // The smallest zone holding the word wins; a preferred zone beats a
    // smaller one; outside every zone the word is in zone 0.
    zones({{zoneBox(50, 50, 500, 500), ZONE_KIND_DRAWN_BOX},
        {zoneBox(100, 100, 200, 200), ZONE_KIND_DRAWN_BOX}});
    EXPECT_EQ(zoneOf(&page, &word).number, 2);
    OLKRect far = zoneBox(550, 700, 560, 710);
    EXPECT_EQ(zoneOf(&page, &far).number, 0);
    OLKRect preferred = zoneBox(60, 60, 480, 480);
    ASSERT_EQ(addZone(&page, &preferred, -1, ZONE_PREFERRED), 0);
    EXPECT_EQ(zoneOf(&page, &word).number, 3);
    EXPECT_EQ(zoneOf(&page, &word).next, nullptr);
}

TEST_F(ZonesTest, WordAcrossADrawnBoxRemovesItsZone)
{
    zones({
        {zoneBox(100, 100, 300, 300), ZONE_KIND_DRAWN_BOX}, // 1: cut by a word across its left edge
        {zoneBox(100, 400, 300, 600), ZONE_KIND_DRAWN_BOX}, // 2: the word lies inside
        {zoneBox(320, 100, 500, 300), ZONE_KIND_ZONE_BOX}, // 3: a user zone is never cut
        {zoneBox(320, 400, 500, 600), ZONE_KIND_DRAWN_BOX}, // 4: cut across its right edge
    });
    std::vector<WordRecord> words(4);
    words[0].bounds = zoneBox(80, 200, 140, 210);
    words[1].bounds = zoneBox(150, 500, 200, 510);
    words[2].bounds = zoneBox(300, 200, 340, 210);
    words[3].bounds = zoneBox(480, 500, 530, 510);
    page.words = words.data();
    page.wordCount = 4;
    removeCuttingZones(&page);
    page.words = nullptr;
    EXPECT_EQ(zoneNumbers(page), (std::vector<int> {3, 2, 0}));

    // An article bead stops the search: a box behind it survives.
    freeZones(&page);
    zones({{zoneBox(100, 100, 300, 300), ZONE_KIND_DRAWN_BOX}, {zoneBox(0, 0, 600, 800), ZONE_KIND_BEAD}});
    page.words = words.data();
    page.wordCount = 1;
    removeCuttingZones(&page);
    page.words = nullptr;
    EXPECT_EQ(zoneNumbers(page), (std::vector<int> {2, 1, 0}));
}

TEST_F(ZonesTest, BoxesAndPicturesRemoveOrdinaryZones)
{
    zones({
        {zoneBox(100, 100, 300, 300), ZONE_KIND_DRAWN_BOX}, // 1: overlaps the box zone
        {zoneBox(50, 50, 550, 750), ZONE_KIND_DRAWN_BOX}, // 2: holds the box zone
        {zoneBox(200, 200, 400, 400), ZONE_KIND_ZONE_BOX}, // 3: the user's box
        {zoneBox(100, 500, 200, 600), ZONE_KIND_DRAWN_BOX}, // 4: within 1/25 of the picture
        {zoneBox(100, 620, 200, 700), ZONE_KIND_DRAWN_BOX}, // 5: apart
    });
    removeBoxedZones(&page);
    EXPECT_EQ(zoneNumbers(page), (std::vector<int> {5, 4, 3, 2, 0}));

    PictureInfo picture {};
    picture.kind = DITEM_PICTURE;
    picture.pictureRect = zoneBox(98, 503, 203, 598);
    page.pictures = &picture;
    removePictureZones(&page);
    page.pictures = nullptr;
    EXPECT_EQ(zoneNumbers(page), (std::vector<int> {5, 3, 2, 0}));
}

TEST_F(ZonesTest, FewLineZonesGoAndItemsAreNumbered)
{
    zones({
        {zoneBox(100, 100, 300, 300), ZONE_PREFERRED}, // 1: one line
        {zoneBox(100, 400, 300, 600), ZONE_PREFERRED}, // 2: two lines
        {zoneBox(320, 100, 500, 300), ZONE_KIND_DRAWN_BOX}, // 3: a drawn box stays without lines
    });
    auto lines = std::make_unique<AnalysisLine[]>(3);
    DItem paras[2] {};
    auto line = [&](int i, DItem* para, OLKRect r, AnalysisLine* next) {
        lines[i].paraInfo = para;
        quadFromRect(&lines[i].quad, &r);
        lines[i].next = next;
    };
    // The first paragraph has one line: its successor belongs to the next run.
    line(0, &paras[0], zoneBox(120, 200, 250, 210), &lines[1]);
    line(1, &paras[1], zoneBox(120, 500, 250, 510), &lines[2]);
    line(2, &paras[1], zoneBox(120, 480, 250, 490), nullptr);
    paras[0].kind = paras[1].kind = DITEM_PARA_INFO;
    paras[0].firstLine = &lines[0];
    paras[1].firstLine = &lines[1];
    paras[1].next = &paras[0];
    page.paraInfos = &paras[1];
    removeFewLineZones(&page);
    EXPECT_EQ(zoneNumbers(page), (std::vector<int> {3, 2, 0}));

    PictureInfo picture {};
    picture.kind = DITEM_PICTURE;
    picture.pictureRect = zoneBox(330, 120, 400, 200);
    page.pictures = &picture;
    numberZoneItems(&page);
    page.pictures = nullptr;
    page.paraInfos = nullptr;
    EXPECT_EQ(paras[0].zone, 0);
    EXPECT_EQ(paras[1].zone, 2);
    EXPECT_EQ(picture.zone, 3);
}

TEST_F(ZonesTest, SyntheticAndDeadZones)
{
    ASSERT_EQ(addZone(&page, &page.cropBox, 0, ZONE_KIND_PAGE), 0);
    OLKRect block = zoneBox(10, 10, 200, 200);
    int number = addSyntheticZone(&page, &block, ZONE_KIND_SYNTHETIC_BLOCK);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(zonesFromSyntheticZones(&page), 0);
    PageZone* z = findZone(&page, number);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->kind, ZONE_KIND_SYNTHETIC_BLOCK | ZONE_KEEP);

    OLKRect tiny = zoneBox(0, 0, 3, 3);
    OLKRect area = zoneBox(100, 100, 300, 300);
    OLKRect offPage = zoneBox(700, 100, 900, 300);
    EXPECT_EQ(addDeadZone(&page, &tiny), 0);
    EXPECT_EQ(addDeadZone(&page, &area), 1);
    EXPECT_EQ(addDeadZone(&page, &offPage), 2);
    EXPECT_FLOAT_EQ(page.deadZones->rect.right, 900); // not clipped
    struct Case {
        const char* name;
        OLKRect word;
        int in;
    } cases[] = {
        {"inside", zoneBox(150, 150, 200, 160), 1},
        {"mostly outside", zoneBox(280, 150, 380, 160), 0},
        {"in the off-page zone", zoneBox(750, 150, 800, 160), 1},
        {"apart", zoneBox(400, 400, 450, 410), 0},
    };
    for (const Case& c : cases) {
        OLKQuad q;
        quadFromRect(&q, &c.word);
        EXPECT_EQ(inDeadZone(&page, &q), c.in) << c.name;
    }
}

// Rows of cells as colSpan values; negative values are placeholders.
std::vector<std::vector<int>> tableShape(const TableItem* table)
{
    std::vector<std::vector<int>> out;
    for (const TableRow* row = table->firstRow; row; row = row->next) {
        out.emplace_back();
        for (const TableCell* cell = row->firstCell; cell; cell = cell->next)
            out.back().push_back(cell->spannedByRow ? -cell->colSpan : cell->colSpan);
    }
    return out;
}

TEST_F(ZonesTest, RowSpanPlaceholdersPaddingAndWidths)
{
    TableItem* table = createTable(&page, 7);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(page.tables, table);
    EXPECT_EQ(table->tableNumber, 7);
    // Row 0: three cells. Row 1: a RowSpan 2 cell first, then two. Row 2: one
    // cell, which comes after a placeholder for the span from above. Row 3:
    // one cell spanning two columns.
    TableRow* rows[4];
    for (TableRow*& r : rows)
        ASSERT_NE(r = addTableRow(table), nullptr);
    for (int i = 0; i < 3; i++)
        addSpannedCell(table, rows[0], 1, 1);
    addSpannedCell(table, rows[1], 1, 2);
    addSpannedCell(table, rows[1], 1, 1);
    addSpannedCell(table, rows[1], 1, 1);
    addSpannedCell(table, rows[2], 1, 1);
    addSpannedCell(table, rows[3], 2, 1);
    EXPECT_EQ(tableShape(table), (std::vector<std::vector<int>> {{1, 1, 1}, {1, 1, 1}, {-1, 1}, {2}}));
    EXPECT_EQ(tableColumnCount(table), 3);
    EXPECT_EQ(tableRowCount(table), 4);
    padTableRows(table);
    EXPECT_EQ(
        tableShape(table), (std::vector<std::vector<int>> {{1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {2, -1}}));

    // Widths: the widest cell of each column, the rest shared out; cells then
    // sit side by side from the table's left edge to its right edge.
    table->rect = zoneBox(100, 0, 400, 100);
    auto cellOf = [&](int r, int c) {
        TableCell* cell = rows[r]->firstCell;
        while (c-- > 0)
            cell = cell->next;
        return cell;
    };
    cellOf(0, 0)->rect = zoneBox(100, 0, 150, 10); // 50
    cellOf(1, 1)->rect = zoneBox(0, 0, 120, 10); // 120
    cellOf(3, 0)->rect = zoneBox(0, 0, 100, 10); // 50 for each of two columns
    standardiseColWidths(table);
    // widths 50, 120, 0; leftover 130 / 3 = 43 each: 93, 163, 43
    EXPECT_FLOAT_EQ(cellOf(0, 0)->rect.left, 100);
    EXPECT_FLOAT_EQ(cellOf(0, 0)->rect.right, 193);
    EXPECT_FLOAT_EQ(cellOf(0, 1)->rect.left, 193);
    EXPECT_FLOAT_EQ(cellOf(0, 1)->rect.right, 356);
    EXPECT_FLOAT_EQ(cellOf(0, 2)->rect.right, 400);
    EXPECT_FLOAT_EQ(cellOf(3, 0)->rect.right, 356);
    EXPECT_FLOAT_EQ(cellOf(3, 1)->rect.right, 400);
}

TEST_F(ZonesTest, TablesWithoutColumnsAndItemBounds)
{
    // No columns: nothing to divide, nothing changes.
    TableItem* empty = createTable(&page, 1);
    ASSERT_NE(empty, nullptr);
    empty->rect = zoneBox(0, 0, 100, 100);
    standardiseColWidths(empty);
    TableRow* row = addTableRow(empty);
    TableCell* placeholder = addTableCell(row, 1, 1, nullptr, 0, 1);
    standardiseColWidths(empty);
    padTableRows(empty);
    EXPECT_EQ(tableColumnCount(empty), 0);
    EXPECT_EQ(row->cellCount, 1);
    EXPECT_FLOAT_EQ(placeholder->rect.right, 0);

    // A table without a rectangle takes the union of its cells' items.
    ASSERT_EQ(addZone(&page, &page.cropBox, 0, ZONE_KIND_PAGE), 0);
    OLKRect area = zoneBox(40, 40, 400, 400);
    ASSERT_EQ(addZone(&page, &area, -1, ZONE_KIND_DRAWN_BOX), 0);
    TableItem* table = createTable(&page, 2);
    TableRow* r = addTableRow(table);
    TableCell* a = addTableCell(r, 1, 1, nullptr, 0, 0);
    TableCell* b = addTableCell(r, 1, 1, nullptr, 0, 0);
    DItem items[3] {};
    items[0].rect = zoneBox(50, 50, 100, 60);
    items[1].rect = zoneBox(50, 70, 120, 80);
    items[2].rect = zoneBox(200, 50, 300, 90);
    addItemToCell(a, &items[0]);
    addItemToCell(a, &items[1]);
    addItemToCell(b, &items[2]);
    EXPECT_EQ(items[0].flags & DITEM_IN_CELL, DITEM_IN_CELL);
    EXPECT_EQ(items[0].next, &items[1]);
    computeTableBounds(table);
    EXPECT_FLOAT_EQ(a->rect.right, 120);
    EXPECT_FLOAT_EQ(a->rect.top, 80);
    EXPECT_FLOAT_EQ(table->rect.left, 50);
    EXPECT_FLOAT_EQ(table->rect.right, 300);
    EXPECT_FLOAT_EQ(table->rect.top, 90);
    EXPECT_EQ(table->zone, 1);
    EXPECT_EQ(tableFirstGalley(table), table);
    removeItemFromCell(a, &items[0]);
    EXPECT_EQ(a->firstItem, &items[1]);
    EXPECT_EQ(items[0].cell, nullptr);
    EXPECT_EQ(items[0].flags & DITEM_IN_CELL, 0u);
    EXPECT_EQ(tableCount(&page), 2);
}

// A 3-column tagged table with a BBox: row 1 starts with a RowSpan 2 cell,
// row 2 has one cell of its own; the first row's middle cell holds a P element
// with two words in marked content of their own (MCIDs 1 and 7); a word
// outside the table.
std::string taggedTablePdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>");
    pdf.object(2, "<< /Title (Table) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /StructParents 0 "
        "/Resources << /Font << /F1 6 0 R >> >> >>");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int rowsOf[] = {0, 0, 0, 1, 1, 1, 2};
    std::string content;
    std::string parents;
    for (int mcid = 0; mcid < 7; mcid++) {
        int x = 110 + 100 * (mcid - (mcid >= 6 ? 5 : mcid >= 3 ? 3 : 0));
        int y = 630 - 50 * rowsOf[mcid];
        content += "/TD << /MCID " + std::to_string(mcid) + " >> BDC BT /F1 10 Tf " + std::to_string(x) + " "
            + std::to_string(y) + " Td (Cell" + std::to_string(mcid) + ") Tj ET EMC\n";
        parents += mcid == 1 ? "30 0 R " : std::to_string(20 + mcid) + " 0 R ";
        std::string attrs = mcid == 3 ? "/A << /O /Table /RowSpan 2 >> " : "";
        std::string kids = mcid == 1 ? "30 0 R" : std::to_string(mcid);
        pdf.object(20 + mcid,
            "<< /Type /StructElem /S /TD /P " + std::to_string(13 + rowsOf[mcid]) + " 0 R /Pg 4 0 R " + attrs
                + "/K " + kids + " >>");
    }
    parents += "30 0 R";
    pdf.object(30, "<< /Type /StructElem /S /P /P 21 0 R /Pg 4 0 R /K [1 7] >>");
    content += "/P << /MCID 7 >> BDC BT /F1 10 Tf 240 615 Td (More) Tj ET EMC\n";
    content += "BT /F1 10 Tf 100 100 Td (Outside) Tj ET\n";
    pdf.stream(5, "", content);
    pdf.object(10, "<< /Type /StructTreeRoot /K 11 0 R /ParentTree 12 0 R >>");
    pdf.object(11,
        "<< /Type /StructElem /S /Table /P 10 0 R /K [13 0 R 14 0 R 15 0 R] "
        "/A << /O /Layout /BBox [100 500 400 650] >> >>");
    pdf.object(12, "<< /Nums [0 [" + parents + "]] >>");
    pdf.object(13, "<< /Type /StructElem /S /TR /P 11 0 R /K [20 0 R 21 0 R 22 0 R] >>");
    pdf.object(14, "<< /Type /StructElem /S /TR /P 11 0 R /K [23 0 R 24 0 R 25 0 R] >>");
    pdf.object(15, "<< /Type /StructElem /S /TR /P 11 0 R /K [26 0 R] >>");
    return pdf.build();
}

TEST_F(ZonesTest, TaggedTableCellsFromWords)
{
    Runway* engine = runwayCreate(nullptr);
    ASSERT_NE(engine, nullptr);
    std::string path = write(taggedTablePdf(), "table.pdf");
    for (uint32_t features : {0x740401u, 0x740401u | 0x800000u}) {
        OLKDoc* doc = olkDocCreate(engine, path.c_str(), features);
        ASSERT_NE(doc, nullptr) << features;
        OLKPage* p = olkDocGetPage(doc, 0);
        ASSERT_NE(p, nullptr);
        int status = 0;
        IPVis* first = ipPageGetFirstVisObj(p->ipPage, &status);
        int32_t count = 0;
        IPVis** objects = ipPageGetVisObjects(first, &count);
        std::vector<TableCell*> cells;
        for (int32_t i = 0; i < count; i++)
            if (objects[i]->kind == 1)
                cells.push_back(tableCellForWord(p, objects[i]));
        std::free(objects);
        ASSERT_EQ(cells.size(), 9u);
        EXPECT_EQ(cells[8], nullptr) << "the word outside the table";
        if (!(features & 0x800000)) {
            EXPECT_EQ(cells[0], nullptr);
            EXPECT_EQ(p->tables, nullptr);
        } else {
            ASSERT_EQ(tableCount(p), 1);
            TableItem* table = p->tables;
            EXPECT_EQ(tableShape(table), (std::vector<std::vector<int>> {{1, 1, 1}, {1, 1, 1}, {-1, 1}}));
            EXPECT_EQ(cells[3]->rowSpan, 2);
            EXPECT_NE(cells[1], nullptr);
            EXPECT_EQ(cells[7], cells[1]) << "two words of one cell";
            EXPECT_EQ(cells[6], table->firstRow->next->next->firstCell->next);
            EXPECT_FLOAT_EQ(table->rect.left, 100);
            EXPECT_FLOAT_EQ(table->rect.top, 650);
            computeTableBounds(table);
            EXPECT_EQ(tableShape(table), (std::vector<std::vector<int>> {{1, 1, 1}, {1, 1, 1}, {-1, 1, -1}}));
            const TableCell* last = table->firstRow->next->next->firstCell->next->next;
            EXPECT_FLOAT_EQ(last->rect.left, 300);
            EXPECT_FLOAT_EQ(last->rect.right, 400);
        }
        olkPageFree(p);
        olkDocFree(doc);
    }
    runwayFree(engine);
}

} // namespace
