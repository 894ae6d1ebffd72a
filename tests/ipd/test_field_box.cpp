// The field box at a click: rules, ruled cells, small squares, underscore
// runs after a label, images and clicks off the page, and text boxes already
// marked as field boxes.
#include "test_content_support.h"
#include "test_tline_support.h"
#include "tests/common/files.h"
#include "tests/common/process.h"

#include "ipfieldbox.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

class FieldBoxTest : public ContentTest
{
protected:
    struct Found {
        int result = -1;
        OLKRect box {0, 0, 0, 0};
        int text = -1;
        int check = -1;
    };
    Found find(IPPage* page, float x, float y, float size, int preferCheck = 0)
    {
        Found f;
        OLKPoint p {x, y};
        f.result = ipPageFindFieldBox(page, &p, &f.box, &f.text, &f.check, size, preferCheck);
        return f;
    }
};

// A 1 x 1 grey image as XObject 10.
const char* const kFieldBoxImageResources = "<< /XObject << /Im1 10 0 R >> >>";

std::string fieldBoxImageObject()
{
    return streamBody(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string(1, '\x80'));
}

TEST_F(FieldBoxTest, BoxesUnderTheClick)
{
    struct Row {
        const char* name;
        std::string content;
        std::string resources;
        float x, y, size;
        int preferCheck;
        int result;
        OLKRect box; // top, left, bottom, right
        int text, check;
    };
    // Two thousand rules across one box, in one path: the narrowing ends
    // soon with a sliver too narrow to hold a field.
    std::string dense = "0.1 w 100 100 400 20 re S";
    for (int i = 0; i < 2000; i++)
        dense += " " + std::to_string(100 + i / 5) + "." + std::to_string(i % 5 * 2) + " 100 m "
            + std::to_string(100 + i / 5) + "." + std::to_string(i % 5 * 2) + " 120 l";
    dense += " S";
    const std::vector<Row> rows = {
        // The rule stands for a line to write on: a line's height above it,
        // less a point all round.
        {"rule", "0 0 0 rg 100 100 100 0.5 re f", "<< >>", 150, 105, 10, 0, 1, {113, 101, 101, 199}, 1, 0},
        {"rule without size", "0 0 0 rg 100 100 100 0.5 re f", "<< >>", 150, 112, 0, 0, 1,
            {113, 101, 101, 199}, 1, 0},
        {"above the rule's reach", "0 0 0 rg 100 100 100 0.5 re f", "<< >>", 150, 115, 10, 0, 0, {}, 0, 0},
        // A table row split by vertical rules: the cell holding the click.
        {"ruled cell",
            "0.5 w 100 100 300 20 re S 200 100 m 200 120 l S 250 100 m 250 120 l S 330 95 m 330 125 l S",
            "<< >>", 225, 110, 10, 0, 1, {119, 201, 101, 249}, 1, 0},
        {"last cell", "0.5 w 100 100 300 20 re S 200 100 m 200 120 l S 250 100 m 250 120 l S", "<< >>", 300,
            110, 10, 0, 1, {119, 251, 101, 399}, 1, 0},
        {"dense rules", dense, "<< >>", 300.05f, 110, 10, 0, 0, {}, 0, 0},
        // A small square is a check box, its own rectangle unshrunk.
        {"square", "100 100 10 10 re f", "<< >>", 105, 105, 10, 0, 1, {110, 100, 100, 110}, 0, 1},
        {"wide box asked as check box", "100 100 40 20 re f", "<< >>", 120, 110, 10, 1, 1,
            {119, 101, 101, 139}, 1, 0},
        {"tall box asked as check box", "100 100 20 40 re f", "<< >>", 110, 120, 10, 1, 1,
            {140, 100, 100, 120}, 0, 1},
        {"too small a box", "100 100 5 5 re f", "<< >>", 102, 102, 10, 0, 0, {}, 0, 0},
        {"off the page", "100 100 10 10 re f", "<< >>", 700, 105, 10, 0, 0, {}, 0, 0},
        {"nothing there", "100 100 10 10 re f", "<< >>", 300, 300, 10, 0, 0, {}, 0, 0},
        // Images count when they do not cover half the page.
        {"page-sized image", "q 612 0 0 792 0 0 cm /Im1 Do Q", kFieldBoxImageResources, 300, 400, 10, 0, 0,
            {}, 0, 0},
        {"small image", "q 100 0 0 100 100 100 cm /Im1 Do Q", kFieldBoxImageResources, 150, 150, 10, 0, 1,
            {199, 101, 101, 199}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPPage* page = read(row.content, row.resources, {{10, fieldBoxImageObject()}});
        ASSERT_NE(page, nullptr);
        Found f = find(page, row.x, row.y, row.size, row.preferCheck);
        EXPECT_EQ(f.result, row.result);
        EXPECT_EQ(f.text, row.text);
        EXPECT_EQ(f.check, row.check);
        if (row.result == 1) {
            EXPECT_NEAR(f.box.left, row.box.left, 0.01);
            EXPECT_NEAR(f.box.bottom, row.box.bottom, 0.01);
            EXPECT_NEAR(f.box.right, row.box.right, 0.01);
            EXPECT_NEAR(f.box.top, row.box.top, 0.01);
        }
    }
}

TEST_F(FieldBoxTest, UnderscoresAfterALabel)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (Name: __________) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    // Helvetica: "Name: " is 32.23 wide, each underscore 5.56.
    Found f = find(page, 160, 701, 10);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.text, 1);
    EXPECT_EQ(f.check, 0);
    EXPECT_NEAR(f.box.left, 132.23, 0.05);
    EXPECT_NEAR(f.box.right, 187.83, 0.05);
    // The label and the underscores are objects of their own now; the box is
    // the underscores' raised by 4.
    std::vector<IPVis*> texts;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            texts.push_back(v);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(ipTextIsUnderscores(texts[0]));
    ASSERT_TRUE(ipTextIsUnderscores(texts[1]));
    EXPECT_NEAR(f.box.bottom, texts[1]->bbox.bottom + 4, 0.01);
    EXPECT_NEAR(f.box.top, texts[1]->bbox.top + 4, 0.01);

    // A click on the label finds no place to write.
    page = read("BT /F1 10 Tf 100 700 Td (Name: __________) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find(page, 110, 701, 10).result, 0);
}

TEST_F(FieldBoxTest, UnderscoreRunsJoinAcrossObjectsAndStopAtText)
{
    // Three adjacent underscore objects make one run; the text after them
    // ends it.
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (_____) Tj (_____) Tj (_____) Tj ( x) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    Found f = find(page, 140, 701, 10);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.text, 1);
    EXPECT_NEAR(f.box.left, 100, 0.05);
    EXPECT_NEAR(f.box.right, 100 + 15 * 5.56, 0.05);

    // Underscores far apart are separate runs.
    page = read("BT /F1 10 Tf 100 700 Td (_____) Tj 100 0 Td (_____) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    f = find(page, 110, 701, 10);
    ASSERT_EQ(f.result, 1);
    EXPECT_NEAR(f.box.right, 127.8, 0.05);
}

TEST_F(FieldBoxTest, TextBoxMarkedAsFieldBox)
{
    IPPage* page = read(quarntest::tlineChainContent({"Field text"}), kHelveticaF1);
    ASSERT_NE(page, nullptr);
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    TLine* first = quarntest::tlineChainOfTextObjects(page, options);
    ASSERT_NE(first, nullptr);
    OLKRect box {720, 90, 690, 300};
    OLKQuad q;
    quadFromRect(&q, &box);
    ipTLGalleySetQuad(first->galley, &q);
    // Not marked: the text in it is no underscore run.
    EXPECT_EQ(find(page, 110, 703, 10).result, 0);
    ASSERT_EQ(ipTLGalleySetTextPlus(first->galley, 1), 0);
    ASSERT_EQ(ipTLGalleySetCheckBox(first->galley), 0);
    Found f = find(page, 250, 715, 10);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.check, 1);
    EXPECT_NEAR(f.box.left, 90, 0.01);
    EXPECT_NEAR(f.box.right, 300, 0.01);
    EXPECT_NEAR(f.box.top, 720, 0.01);
    EXPECT_NEAR(f.box.bottom, 690, 0.01);
}

TEST_F(FieldBoxTest, HostileInput)
{
    IPPage* page = read("100 100 10 10 re f", "<< >>");
    ASSERT_NE(page, nullptr);
    OLKRect r {1, 2, 3, 4};
    int text = 5, check = 5;
    OLKPoint nan {std::nanf(""), 100};
    EXPECT_EQ(ipPageFindFieldBox(page, &nan, &r, &text, &check, 10, 0), 0);
    EXPECT_EQ(text, 0);
    EXPECT_EQ(check, 0);
    OLKPoint p {105, 105};
    EXPECT_EQ(ipPageFindFieldBox(nullptr, &p, &r, &text, &check, 10, 0), 0);
    EXPECT_EQ(ipPageFindFieldBox(page, &p, &r, nullptr, nullptr, std::nanf(""), 0), 1);
    // A rule that does not catch the point keeps the rectangle as it was.
    OLKRect rule {100.5f, 100, 100, 200};
    OLKPoint beside {50, 105};
    EXPECT_EQ(rectCatchesPoint(&rule, &beside, 14), 0);
    EXPECT_EQ(rule.top, 100.5f);
    OLKPoint above {150, 110};
    EXPECT_EQ(rectCatchesPoint(&rule, &above, 14), 1);
    EXPECT_EQ(rule.top, 114.0f);
    EXPECT_EQ(ipTextIsolateUnderscores(page, nullptr), 0);
    EXPECT_EQ(ipTextIsUnderscores(nullptr), 0);
}

TEST(FieldBoxTool, FieldBoxLines)
{
    quarntest::TempDir dir;
    std::string in = dir.file("in.pdf");
    ASSERT_TRUE(quarntest::writeFile(in,
        contentPdf("0 0 0 rg 100 100 100 0.5 re f 300 100 10 10 re f BT /F1 10 Tf 100 700 Td (Name: "
                   "__________) Tj ET",
            kHelveticaF1)
            .build()));
    std::string good = dir.file("good.txt"), bad = dir.file("bad.txt");
    ASSERT_TRUE(quarntest::writeFile(good,
        "page 0\nfield-box 150 105 10\nfield-box 305 105 check\nfield-box 160 701\nfield-box 500 500 12\n"));
    ASSERT_TRUE(quarntest::writeFile(bad, "page 0\nfield-box 150\n"));
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    ASSERT_EQ(quarntest::toolBatch(
                  {filtertest::quarntoolPath()}, {{"edit", in, good}, {"edit", in, bad}}, &runs, &errors),
        0)
        << errors;
    ASSERT_EQ(runs.size(), 2u) << errors;
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out,
        "fieldbox 101 101 199 113 text=1 check=0\n"
        "fieldbox 300 100 310 110 text=0 check=1\n"
        "fieldbox 132.23 701.84 187.83 714 text=1 check=0\n"
        "fieldbox none\n");
    EXPECT_EQ(runs[1].rc, 1);
    EXPECT_NE(runs[1].errors.find("line 2: field-box takes <x> <y> [<size>] [check]"), std::string::npos)
        << runs[1].errors;
}

} // namespace
