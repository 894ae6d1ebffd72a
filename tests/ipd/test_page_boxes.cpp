// Page records: boxes inherited through the page tree and rotation, checked
// against poppler's pdfinfo on a hand-built tree and on qpdf --rotate variants
// of it; the box fallbacks, clipping and failures; Rotate values and setting
// the rotation; inherited resources; the page identifier.
#include "ipcontentwriter.h"
#include "ipresdict.h"
#include "test_page_support.h"

using namespace pagetest;

namespace {

// Seven pages in a two-level tree: boxes and Rotate given on Pages nodes and
// on pages, an indirect MediaBox, a CropBox wider than its MediaBox, a
// MediaBox with its corners swapped, and Rotate values beyond 0..359.
PdfFile inheritanceTree()
{
    // Kids order, not object number, decides the page index: indexes 0 to 6 are objects 4, 5, 11,
    // 12, 13, 6 and 7, since node 10 opens up in third place. Tests that load by index depend on
    // this order.
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R 10 0 R 6 0 R 7 0 R] /Count 7 /MediaBox [0 0 600 800] "
                  "/Rotate 90 /Resources << /Font << /F1 20 0 R >> >> >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] /CropBox [10 20 290 390] /Rotate -270 >>");
    // This node gives a CropBox and a Rotate but no MediaBox, so page 11 must gather its values
    // from two levels: these two from here and the MediaBox from node 3.
    pdf.object(10, "<< /Type /Pages /Parent 3 0 R /Kids [11 0 R 12 0 R 13 0 R] /Count 3 /CropBox [50 50 550 750] "
                   "/Rotate 450 >>");
    pdf.object(11, "<< /Type /Page /Parent 10 0 R >>");
    pdf.object(12, "<< /Type /Page /Parent 10 0 R /CropBox [-10 -10 700 900] >>");
    // Rotate 0 is a value of its own and must stop the 450 of node 10 from coming through.
    pdf.object(13, "<< /Type /Page /Parent 10 0 R /MediaBox [612 792 0 0] /Rotate 0 >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /Rotate 540 /MediaBox [0 0 200.5 100.25] >>");
    pdf.object(7, "<< /Type /Page /Parent 3 0 R /Rotate -90 /CropBox [100 100 300 300] /MediaBox 8 0 R >>");
    pdf.object(8, "[0 0 400 400]");
    pdf.object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf;
}

// Adds to the shared fixture one check that can be run on the tree and again on each file qpdf
// makes from it.
class PageBoxTest : public PageDocTest
{
protected:
    // Every page's MediaBox, CropBox and rotation equal what pdfinfo prints.
    void expectPdfinfo(const std::string& path)
    {
        int count = 0;
        std::map<int, PopplerPage> expected = pdfinfoBoxes(path, "", &count);
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // file.
        ASSERT_GT(count, 0) << "pdfinfo cannot read " << path;
        IPDoc* d = openPath(path);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(d->pageCount, count);
        for (int i = 0; i < count; i++) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            IPPage* page = load(d, i);
            ASSERT_NE(page, nullptr) << olkGetErrorMessage();
            // The map is keyed by page numbers from 1, the loader by indexes from 0. A page absent
            // from the map would be compared with a default record, because operator[] inserts
            // one.
            const PopplerPage& p = expected[i + 1];
            EXPECT_TRUE(sameBox(page->mediaBox, p.media)) << boxText(page->mediaBox) << " vs " << boxText(p.media);
            EXPECT_TRUE(sameBox(page->cropBox, p.crop)) << boxText(page->cropBox) << " vs " << boxText(p.crop);
            // The rotation is a count of quarter turns, 0 to 3, so a Rotate of 450 gives 1 here
            // and matches the 90 degrees pdfinfo prints.
            EXPECT_EQ(ipPageGetRotation(page) * 90, p.rotate);
        }
    }
};

TEST_F(PageBoxTest, InheritedBoxesAndRotationMatchPdfinfo)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdfinfo");
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string path = write(inheritanceTree().build(), "tree.pdf");
    expectPdfinfo(path);
    // The same pages turned by qpdf, which stores /Rotate on each page.
    for (const std::vector<std::string>& args :
        {std::vector<std::string> {"--rotate=+90"}, {"--rotate=-90:2-4"}, {"--rotate=180:1,5,7"}}) {
        // For qpdf a signed angle is added to the rotation a page already has, while a plain 180
        // replaces it. The list after the colon selects pages counted from 1.
        SCOPED_TRACE(args[0]);
        // Each variant is made from the first file, not from the one turned before it, so the
        // turns do not add up.
        std::string turned = qpdf(path, args, "turned" + std::to_string(docs.size()) + ".pdf");
        ASSERT_FALSE(turned.empty()) << "qpdf failed";
        expectPdfinfo(turned);
    }
}

TEST_F(PageBoxTest, InheritanceFillsTheRecord)
{
    IPDoc* d = open(inheritanceTree().build());
    ASSERT_NE(d, nullptr);
    // Index 2 is object 11, which has no boxes or Rotate of its own, so each value checked below
    // is inherited.
    IPPage* inner = load(d, 2); // under the second Pages node
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(boxText(inner->mediaBox), "0 0 600 800");
    EXPECT_EQ(boxText(inner->cropBox), "50 50 550 750");
    // ipPageGetRotate hands back the number as written, and ipPageGetRotation reduces it: 450 less
    // 360 is 90, one quarter turn.
    EXPECT_EQ(ipPageGetRotate(inner), 450);
    EXPECT_EQ(ipPageGetRotation(inner), 1);
    // The rotation record shows the page turned a quarter: width and height exchanged.
    IPPageRotation r;
    EXPECT_EQ(ipPageGetRotationInfo(inner, &r), 1);
    // The size comes from the MediaBox, 600 by 800, and not from the CropBox, which is 500 by 700.
    EXPECT_FLOAT_EQ(r.width, 800);
    EXPECT_FLOAT_EQ(r.height, 600);
    EXPECT_EQ(r.quadFunction, quadRotate90ForPage);
    // Without boxes of their own, BleedBox and TrimBox are the CropBox.
    EXPECT_EQ(inner->hasBleedBox, 0);
    EXPECT_EQ(boxText(inner->trimBox), "50 50 550 750");
}

TEST_F(PageBoxTest, BoxFallbacksAndClipping)
{
    // The first two fields are entries for the page and for its Pages node, the last two the boxes
    // expected. A MediaBox that is absent, empty or of the wrong length gives way to the CropBox,
    // and with neither the page is 612 by 792. A CropBox is cut to the MediaBox, so -50 to 600
    // becomes 0 to 500; one wholly outside is replaced by the whole MediaBox.
    struct Case {
        const char* page;
        const char* pages;
        const char* media;
        const char* crop;
    } cases[] = {
        {"/CropBox [0 0 300 400]", "", "0 0 300 400", "0 0 300 400"},
        {"", "", "0 0 612 792", "0 0 612 792"},
        {"/MediaBox [0 0 500 500] /CropBox [-50 100 600 400]", "", "0 0 500 500", "0 100 500 400"},
        {"/MediaBox [0 0 500 500] /CropBox [600 600 700 700]", "", "0 0 500 500", "0 0 500 500"},
        {"/MediaBox [0 0 0 0] /CropBox [10 10 200 300]", "", "10 10 200 300", "10 10 200 300"},
        {"/MediaBox [0 0 1 2 3] /CropBox [0 0 100 200]", "", "0 0 100 200", "0 0 100 200"},
        {"/MediaBox [0 0 500 500]", "/CropBox [100 100 200 200]", "0 0 500 500", "100 100 200 200"},
        // A page's null entry lets the ancestor's value through.
        {"/MediaBox null", "/MediaBox [0 0 144 144]", "0 0 144 144", "0 0 144 144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        IPDoc* d = open(onePage(c.page, c.pages).build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(boxText(page->mediaBox), c.media);
        EXPECT_EQ(boxText(page->cropBox), c.crop);
        // These fallbacks are silent: even a MediaBox of five numbers leaves no error behind,
        // whereas a CropBox of five numbers makes the load fail.
        EXPECT_EQ(olkGetError(), 0);
    }
}

TEST_F(PageBoxTest, BleedAndTrimBoxesAreCutToTheCropBox)
{
    // The TrimBox starts at 510, inside the MediaBox but past the CropBox edge at 500, so the
    // result shows which of the two boxes does the cutting.
    IPDoc* d = open(onePage("/MediaBox [0 0 600 800] /CropBox [0 0 500 500] /BleedBox [400 400 700 700] "
                            "/TrimBox [510 510 520 520]")
                        .build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The flag tells that the page names such a box, not that any of it is left: it is also 1 for
    // the TrimBox below, which is cut away entirely.
    EXPECT_EQ(page->hasBleedBox, 1);
    EXPECT_EQ(boxText(page->bleedBox), "400 400 500 500");
    // A TrimBox that does not meet the CropBox becomes all zero.
    EXPECT_EQ(page->hasTrimBox, 1);
    EXPECT_EQ(boxText(page->trimBox), "0 0 0 0");
}

TEST_F(PageBoxTest, UnusableBoxesFailTheBuild)
{
    // The code tells the kinds of damage apart: 12 for an array of the wrong length, 35 for a
    // wrong type, be it the entry itself or one element of the array.
    struct Case {
        const char* page;
        int code;
    } cases[] = {
        {"/CropBox [0 0 1 2 3]", 12},
        {"/CropBox << /A 1 >>", 35},
        {"/TrimBox (box)", 35},
        {"/BleedBox [0 0 (a) 4]", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The MediaBox is good in each case, so the failure can come only from the box under test.
        IPDoc* d = open(onePage(std::string("/MediaBox [0 0 100 100] ") + c.page).build());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ipDocLoadPage(d, 0), nullptr);
        EXPECT_EQ(olkGetError(), c.code);
        // A failed build must not leave a half-made record with the document, where a later lookup
        // would find it.
        EXPECT_EQ(ipDocGetPage(d, 0), nullptr);
    }
}

TEST_F(PageBoxTest, RotateValuesTakenModulo360)
{
    // The code is the number of quarter turns after reduction to 0..359: -90 becomes 270 and so 3,
    // 540 becomes 180 and so 2. An angle between quarters, such as 45, counts as no rotation
    // without an error; a real number such as 90.0 also gives 0, but reading it reports a wrong
    // type.
    struct Case {
        const char* rotate;
        int code;
        int error;
    } cases[] = {
        {"90", 1, 0}, {"-270", 1, 0}, {"450", 1, 0}, {"180", 2, 0}, {"-180", 2, 0}, {"540", 2, 0},
        {"270", 3, 0}, {"-90", 3, 0}, {"360", 0, 0}, {"45", 0, 0}, {"90.0", 0, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        IPDoc* d = open(onePage(std::string("/Rotate ") + c.rotate).build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ipPageGetRotation(page), c.code);
        // Loading and ipPageGetRotation may have set an error by now; clearing it ties the code
        // checked next to ipPageGetRotate alone.
        olkClearError();
        ipPageGetRotate(page);
        EXPECT_EQ(olkGetError(), c.error);
    }
}

TEST_F(PageBoxTest, SettingTheRotation)
{
    IPDoc* d = open(onePage("/MediaBox [0 0 200 100]").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The angle is brought into 0..359 before it is stored, so -90 is written as 270 and, further
    // down, 450 as 90.
    EXPECT_EQ(ipPageSetRotate(page, -90), 0);
    IPObj* stored = ipDictGet(page->dict, "Rotate", IPOBJ_INT);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->v.i, 270);
    EXPECT_EQ(ipPageGetRotation(page), 3);
    // A turn of 270 degrees exchanges the sides of the 200 by 100 page, so its width is now 100.
    EXPECT_FLOAT_EQ(page->rotation->width, 100);
    EXPECT_EQ(page->rotation->quadFunction, quadRotate270ForPage);
    EXPECT_TRUE(ipDocIsModified(d));

    EXPECT_EQ(ipPageSetRotate(page, 45), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Angle must be multiple of 90 degrees");
    // The refused angle must leave the earlier value in place.
    EXPECT_EQ(ipDictGet(page->dict, "Rotate", IPOBJ_INT)->v.i, 270);
    EXPECT_EQ(ipPageSetRotate(page, 450), 0);
    EXPECT_EQ(ipDictGet(page->dict, "Rotate", IPOBJ_INT)->v.i, 90);

    // The rotation matrix turns the MediaBox about its centre.
    IPMatrix m;
    // Rotate is 90 now, so the page turns clockwise into one 100 wide and 200 high. Its lower left
    // corner (0, 0) lands at the upper left (0, 200), and its upper right (200, 100) at the lower
    // right (100, 0).
    ipPageGetRotationMatrix(page, &m);
    float x, y;
    ipMatrixTransformXY(&m, 0, 0, &x, &y);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 200, 1e-4);
    ipMatrixTransformXY(&m, 200, 100, &x, &y);
    EXPECT_NEAR(x, 100, 1e-4);
    EXPECT_NEAR(y, 0, 1e-4);
}

TEST_F(PageBoxTest, RotationAnglesForARange)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Rotate 270 >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    const int pages[] = {0, 1};
    // The pages start at 0 and 270 degrees. Mode 0 takes 90 away, mode 1 adds 90 and mode 2 adds
    // 180, each modulo 360: in mode 1, 270 plus 90 gives 0.
    const int expected[3][2] = {{270, 180}, {90, 0}, {180, 90}};
    for (int mode = 0; mode < 3; mode++) {
        int* angles = ipPageRangeGetRotationAngles(d, pages, 2, mode);
        ASSERT_NE(angles, nullptr);
        EXPECT_EQ(angles[0], expected[mode][0]);
        EXPECT_EQ(angles[1], expected[mode][1]);
        // The caller owns the array and releases it with free.
        std::free(angles);
    }
    // One index out of range refuses the whole request, although page 0 exists.
    const int missing[] = {0, 5};
    EXPECT_EQ(ipPageRangeGetRotationAngles(d, missing, 2, 1), nullptr);
    // The pages went again.
    EXPECT_EQ(ipDocGetPage(d, 0), nullptr);
}

TEST_F(PageBoxTest, StoringAndResizingBoxes)
{
    IPDoc* d = open(onePage("/MediaBox [0 0 200 100] /CropBox [10 10 190 90] /TrimBox [20 20 180 80]").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The struct starts with the top edge and ends with the right one, unlike a PDF array: 80 is
    // the top and 180 the right, which is stored as 20 20 180 80.
    OLKRect crop = {80, 20, 20, 180};
    EXPECT_EQ(ipPageStoreCropBox(page, &crop), 0);
    IPObj* array = ipDictGet(page->dict, "CropBox", IPOBJ_ARRAY);
    ASSERT_NE(array, nullptr);
    OLKRect back;
    EXPECT_EQ(ipRectFromArray(&back, array->v.array), 0);
    EXPECT_EQ(boxText(back), "20 20 180 80");

    // Mode 1: about the centres, the other boxes cut to the new MediaBox.
    EXPECT_EQ(ipPageResize(page, nullptr, 0.5f, 2.0f, 1, nullptr, nullptr), 0);
    // The centre (100, 50) stays put while 200 by 100 becomes 100 by 200, so x runs from 50 to 150
    // and y from -50 to 150.
    EXPECT_EQ(boxText(page->mediaBox), "50 -50 150 150");
    // Scaling starts from the CropBox stored above, 160 by 60, which becomes 80 by 120. The box
    // from the file would have given 55 -30 145 130.
    EXPECT_EQ(boxText(page->cropBox), "60 -10 140 110");
    // The TrimBox is not scaled: its 20 to 180 is only cut to 50 to 150, and its height already
    // fits.
    EXPECT_EQ(boxText(page->trimBox), "50 20 150 80");
    ipRectFromArray(&back, ipDictGet(page->dict, "MediaBox", IPOBJ_ARRAY)->v.array);
    EXPECT_EQ(boxText(back), "50 -50 150 150");
    ipRectFromArray(&back, ipDictGet(page->dict, "TrimBox", IPOBJ_ARRAY)->v.array);
    EXPECT_EQ(boxText(back), "50 20 150 80");
}

TEST_F(PageBoxTest, ResizingLeavesBoxesSharedWithOtherPagesAlone)
{
    // Both pages name one CropBox array.
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 100] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /CropBox 9 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /CropBox 9 0 R >>");
    pdf.object(9, "[10 10 190 90]");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageResize(page, nullptr, 0.5f, 0.5f, 1, nullptr, nullptr), 0);
    EXPECT_EQ(boxText(page->cropBox), "55 30 145 70");
    OLKRect back;
    ipRectFromArray(&back, ipDictGet(page->dict, "CropBox", IPOBJ_ARRAY)->v.array);
    EXPECT_EQ(boxText(back), "55 30 145 70");
    // The MediaBox the page inherited is its own now; the Pages node keeps its own.
    ipRectFromArray(&back, ipDictGet(page->dict, "MediaBox", IPOBJ_ARRAY)->v.array);
    EXPECT_EQ(boxText(back), "50 25 150 75");
    ipRectFromArray(&back, ipDictGet(resolve(d, 3)->v.dict, "MediaBox", IPOBJ_ARRAY)->v.array);
    EXPECT_EQ(boxText(back), "0 0 200 100");
    // The second page is loaded only after the resize, so its record is built from array 9 as it
    // stands now. Had the resize written into that shared array, 55 30 145 70 would show here.
    IPPage* other = load(d, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(boxText(other->cropBox), "10 10 190 90");
}

TEST_F(PageBoxTest, PagesWithoutResourcesGetACopyOfTheInheritedOnes)
{
    IPDoc* d = open(inheritanceTree().build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPObj* own = ipDictGet(page->dict, "Resources", IPOBJ_DICT);
    ASSERT_NE(own, nullptr);
    // The record and the page dictionary must name the same copy, or a resource added through one
    // would be missing from the other.
    EXPECT_EQ(own->v.dict, page->resources);
    IPObj* parent = resolve(d, 3);
    IPObj* inherited = ipDictGet(parent->v.dict, "Resources", IPOBJ_DICT);
    ASSERT_NE(inherited, nullptr);
    // A dictionary apart from the parent's keeps additions to this page from reaching other pages
    // that inherit from the node.
    EXPECT_NE(own->v.dict, inherited->v.dict);
    EXPECT_NE(ipDictGet(own->v.dict, "Font", IPOBJ_DICT), nullptr);
    // Resource lookup finds the font through the copy.
    IPDict* font = ipPageGetFont(page, ipNameIntern("F1"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ipPageGetFont(page, ipNameIntern("F9")), nullptr);
    EXPECT_EQ(olkGetError(), 15);
}

TEST_F(PageBoxTest, ColourResourcesAreNamedOnThePage)
{
    PdfFile pdf = onePage("/Resources << /ColorSpace << /CS0 20 0 R >> >>");
    // Object 12 serves as the Resources of a form. Its Own refers to object 20, which the page
    // already holds as CS0; its Cs1 refers to object 21, which the page lacks.
    pdf.object(12, "<< /ColorSpace << /Own 20 0 R /Cs1 21 0 R >> /Pattern << /P1 30 0 R >> "
                   "/Shading << /Sh1 31 0 R >> >>");
    // The Resources sit one level down because ipPagePushResources is given the dictionary that
    // holds the Resources entry, not the Resources themselves.
    pdf.object(13, "<< /Resources << >> >>");
    pdf.object(20, "[/CalRGB << /WhitePoint [1 1 1] >>]");
    pdf.object(21, "[/CalGray << /WhitePoint [1 1 1] >>]");
    pdf.object(30, "<< /PatternType 2 /Shading 31 0 R >>");
    pdf.object(31, "<< /ShadingType 2 >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPDict* form = resolve(d, 12)->v.dict;
    auto colour = [&](int family, const char* space, IPDict* resources) {
        IPColour c {};
        c.family = static_cast<uint8_t>(family);
        c.spaceName = space ? ipNameIntern(space) : nullptr;
        c.resources = resources;
        return c;
    };
    struct Case {
        const char* what;
        IPColour c;
        const char* name; // NULL: refused
    } cases[] = {
        {"device space by name", colour(IP_COLOUR_DEVICE_RGB, "DeviceRGB", form), "DeviceRGB"},
        {"device space set by an operator", colour(IP_COLOUR_DEVICE_CMYK, nullptr, nullptr), "DeviceCMYK"},
        {"the page's own", colour(IP_COLOUR_CAL_RGB, "CS0", page->resources), "CS0"},
        {"held by the page under another name", colour(IP_COLOUR_CAL_RGB, "Own", form), "CS0"},
        // a temporary name, the same for the same value until the flush
        {"new to the page", colour(IP_COLOUR_CAL_GRAY, "Cs1", form), "ColorSpace1-0"},
        {"the same again", colour(IP_COLOUR_CAL_GRAY, "Cs1", form), "ColorSpace1-0"},
        {"missing", colour(IP_COLOUR_CAL_GRAY, "Nope", form), nullptr},
    };
    // The order of the cases matters: they share one page, and the repeated Cs1 can only get the
    // same name because the case before it made that name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        olkClearError();
        // A colour space is matched by what it refers to, not by its name: Own and CS0 both lead
        // to object 20, so the page's name CS0 is returned and nothing is added.
        IPName* name = ipPageImportColourSpaceRes(page, &c.c);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(olkGetError(), 3);
            EXPECT_STREQ(olkGetErrorMessage(), "Missing colourSpace resource 'Nope'");
            continue;
        }
        ASSERT_NE(name, nullptr) << olkGetErrorMessage();
        EXPECT_STREQ(ipNameGetStr(name), c.name);
    }
    // Nothing is stored before the flush; then the new name holds a
    // reference to the form's colour space.
    IPObj* spaces = ipDictGet(page->resources, "ColorSpace", IPOBJ_DICT);
    ASSERT_NE(spaces, nullptr);
    EXPECT_EQ(ipDictFindEntry(spaces->v.dict, ipNameIntern("ColorSpace1-0")), nullptr);
    ASSERT_EQ(ipPageFlushResources(page), 0) << olkGetErrorMessage();
    spaces = ipDictGet(page->resources, "ColorSpace", IPOBJ_DICT);
    ASSERT_NE(spaces, nullptr);
    IPDictEntry* added = ipDictFindEntry(spaces->v.dict, ipNameIntern("ColorSpace1-0"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->value.type, IPOBJ_REF);
    EXPECT_EQ(added->value.v.ref, ipRefMake(21, 0));

    // A shading colour names its shading; a pattern new to the page goes into
    // the Resources of the form on top of the resource stack.
    IPColour shading = colour(IP_COLOUR_SHADING, nullptr, form);
    // For a shading colour the name to look up travels in patternName, and spaceName stays null.
    shading.patternName = ipNameIntern("Sh1");
    IPName* sh = ipPageImportColourSpaceRes(page, &shading);
    ASSERT_NE(sh, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(ipPageFlushResources(page), 0) << olkGetErrorMessage();
    IPObj* shadings = ipDictGet(page->resources, "Shading", IPOBJ_DICT);
    ASSERT_NE(shadings, nullptr);
    EXPECT_NE(ipDictFindEntry(shadings->v.dict, sh), nullptr);
    IPColour pattern = colour(IP_COLOUR_PATTERN, "Pattern", form);
    pattern.patternName = ipNameIntern("P1");
    IPDict* drawn = resolve(d, 13)->v.dict;
    // The push has to come before the import, since the top of the stack decides where the pattern
    // goes; the page's own Resources get no Pattern entry, as checked below.
    ASSERT_EQ(ipPagePushResources(page, drawn), 0);
    IPName* p = ipPageImportPatternRes(page, &pattern);
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    // Named again before the flush: the same name.
    EXPECT_EQ(ipPageImportPatternRes(page, &pattern), p);
    // The pending pattern belongs to the pushed form's Resources, so that dictionary is flushed
    // itself.
    ASSERT_EQ(ipResDictFlushTmpRes(ipDictGet(drawn, "Resources", IPOBJ_DICT)->v.dict), 0) << olkGetErrorMessage();
    IPObj* patterns = ipDictGet(ipDictGet(drawn, "Resources", IPOBJ_DICT)->v.dict, "Pattern", IPOBJ_DICT);
    ASSERT_NE(patterns, nullptr);
    EXPECT_NE(ipDictFindEntry(patterns->v.dict, p), nullptr);
    EXPECT_EQ(ipDictGet(page->resources, "Pattern", IPOBJ_DICT), nullptr);
    // Once there, the stacked Resources give its name.
    EXPECT_EQ(ipPageImportPatternRes(page, &pattern), p);
    ipPagePopResources(page);
}

TEST_F(PageBoxTest, PageIdentifierIsMadeOnceAndKept)
{
    IPDoc* d = open(onePage("").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // Room for 19 letters and the terminating zero.
    char first[20], second[20];
    ipPageGetUID(page, first);
    EXPECT_EQ(std::strlen(first), 19u);
    EXPECT_TRUE(olkIsRandomLetters(first));
    ipPageGetUID(page, second);
    EXPECT_STREQ(first, second);
}

} // namespace
