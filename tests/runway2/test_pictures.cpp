// Picture items on small generated pages (pictures_fixtures.py): placed size,
// flips and rectangles of turned, mirrored, degenerate and hidden images; the
// 10,000-image bound and the cancel test of the scan; render areas; the path
// measure; Roman numerals.
#include "analysis_test_support.h"

#include "global/files/olkprogress.h"
#include "ipfpath.h"
#include "ipimage.h"
#include "ippage.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/picture.h"
#include "runway2/pictures.h"
#include "runway2/runway.h"
#include "runway2/zones.h"

#include <cmath>
#include <string>
#include <vector>

using namespace filtertest;

namespace {

// Lower-case letters stand for the plain value and upper-case ones for thousands, so 3999999 is
// MMMCMXCIX (3999 thousands) followed by cmxcix (999). One to four thousands stay lower-case m,
// also after a higher digit: 14000 is X and mmmm. Zero gives an empty text, while negative numbers
// and those from 4000000 on are printed in decimal.
TEST(RomanNumeral, LettersByPositionAndDecimalFromFourMillion)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "i"},
        {4, "iv"},
        {9, "ix"},
        {14, "xiv"},
        {40, "xl"},
        {444, "cdxliv"},
        {1999, "mcmxcix"},
        {3999, "mmmcmxcix"},
        {4000, "mmmm"}, // four ones at the thousands
        {5000, "V"},
        {6000, "VI"}, // the thousands' one letter is I from 6 on
        {9000, "IX"},
        {14000, "Xmmmm"},
        {3999999, "MMMCMXCIXcmxcix"},
        {4000000, "4000000"},
        {2147483647, "2147483647"},
        {-7, "-7"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(romanNumeral(c.number), c.text) << c.number;
}

// The fixture PDFs are generated once for the suite and shared, so tests may change only the
// objects they have loaded. A test calls load() for one page, runs a scan or a single function on
// it and looks at the page's list of pictures. The two static callbacks record progress messages
// and can break off a scan.
class Pictures : public analysistest::ScriptFixtures<Pictures, analysistest::WrittenPageTest>
{
protected:
    static void SetUpTestSuite()
    {
        makeFixtures(nullptr, "pictures_fixtures.py");
    }
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        // Without the generated PDFs there is nothing to load, so the test counts as skipped, not
        // failed.
        if (!made)
            GTEST_SKIP() << "pictures_fixtures.py did not run";
    }
    // Page index (0-based) of a fixture file, wrapped in a layout document.
    void load(const char* name, int index, uint32_t features = 0)
    {
        IPDoc* doc = openPath(fixtures->file(name));
        ASSERT_NE(doc, nullptr) << name << ": " << olkGetErrorMessage();
        // Registered before the page is opened, with this as the callbacks' context, so that both
        // static functions reach the running test's own fields.
        watchProgress(onMessage, onCancelTest, this);
        openPage(doc, features, index);
    }
    // The page's pictures in page order.
    std::vector<PictureInfo*> pictures() const
    {
        // The page links its pictures newest first. Inserting each one at the front turns that
        // into the order in which they were made, so index 0 is the first picture of the scan.
        std::vector<PictureInfo*> out;
        for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
            out.insert(out.begin(), p);
        return out;
    }
    // Collects objects of one kind and leaves out guides. Only the array is freed here; the
    // objects still belong to the page, so the returned pointers are good for as long as the page
    // is.
    std::vector<IPVis*> objectsOfKind(int kind) const
    {
        std::vector<IPVis*> out;
        int32_t count = 0;
        IPVis** objects = ipPageGetVisObjects(ipPageGetFirstVisObj(page->ipPage, nullptr), &count);
        for (int32_t i = 0; i < count; i++)
            if (objects[i]->kind == kind && !ipVisIsGuide(objects[i]))
                out.push_back(objects[i]);
        std::free(objects);
        return out;
    }
    void scanMany(int index, size_t expected, bool message);
    static void onMessage(void* self, int, const char* text)
    {
        static_cast<Pictures*>(self)->messages.push_back(text);
    }
    // A negative cancelAfter never cancels, and the calls aren't counted then. With cancelAfter =
    // 3, calls 1 to 3 let the scan go on and call 4 stops it.
    static int onCancelTest(void* self)
    {
        auto* t = static_cast<Pictures*>(self);
        return t->cancelAfter >= 0 && ++t->cancelCalls > t->cancelAfter;
    }

    std::vector<std::string> messages;
    // Number of cancel tests answered with "go on"; -1 switches cancelling off.
    int cancelAfter = -1;
    int cancelCalls = 0;
};

// False as soon as one edge is NaN or infinite.
bool finite(const OLKRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.bottom) && std::isfinite(r.right) && std::isfinite(r.top);
}

// Scans the page once, checks five images against a table and the sixth only for finite values.
// After that it makes single items by hand, which use up numbers that the last check counts on.
TEST_F(Pictures, PlacedSizeFlipsAndRectanglesOfEachImage)
{
    load("placed.pdf", 0);
    ASSERT_EQ(scanPictures(page), 0) << olkGetErrorMessage();
    std::vector<PictureInfo*> items = pictures();
    // The image in optional content that is off makes none.
    ASSERT_EQ(items.size(), 6u);
    // A 4 x 3 pixel image is placed at 40 x 30 points. The quarter turn swaps the sides of the
    // rectangle, but the placed size still follows the image's own axes. The degenerate image has
    // an empty rectangle and still gets a size of 1 x 1.
    const struct {
        const char* name;
        OLKRect rect; // top left bottom right
        float width, height;
        int flipped, mirrored;
    } cases[] = {
        {"upright", {730, 100, 700, 140}, 40, 30, 0, 0},
        {"flipped", {730, 200, 700, 240}, 40, 30, 1, 0},
        {"mirrored", {730, 300, 700, 340}, 40, 30, 0, 1},
        {"quarter turn", {740, 400, 700, 430}, 40, 30, 0, 0},
        {"degenerate", {600, 100, 600, 100}, 1, 1, 0, 0},
    };
    // Runs over the table, which is one shorter than items; items[5] has its own checks below.
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        const PictureInfo* p = items[i];
        EXPECT_EQ(p->kind, DITEM_PICTURE) << c.name;
        EXPECT_EQ(p->order, static_cast<int>(i)) << c.name;
        // Only the step between numbers is fixed, so the test doesn't depend on where the
        // document's count begins.
        EXPECT_EQ(p->number, items[0]->number + static_cast<int>(i)) << c.name;
        EXPECT_EQ(p->page, page) << c.name;
        EXPECT_EQ(p->entity, runwayEntityIdByName(engine, "Photo")) << c.name;
        EXPECT_NEAR(p->pictureRect.top, c.rect.top, 0.01) << c.name;
        EXPECT_NEAR(p->pictureRect.left, c.rect.left, 0.01) << c.name;
        EXPECT_NEAR(p->pictureRect.bottom, c.rect.bottom, 0.01) << c.name;
        EXPECT_NEAR(p->pictureRect.right, c.rect.right, 0.01) << c.name;
        EXPECT_TRUE(rectEqual(&p->rect, &p->pictureRect)) << c.name;
        // The degenerate image is let off, because its rectangle has no width.
        EXPECT_TRUE(rectEqual(&p->visibleRect, &p->pictureRect) || c.rect.left == c.rect.right) << c.name;
        EXPECT_TRUE(rectEqual(&p->clipRect, &page->cropBox)) << c.name;
        EXPECT_EQ(p->placedWidth, c.width) << c.name;
        EXPECT_EQ(p->placedHeight, c.height) << c.name;
        EXPECT_EQ(p->flipped, c.flipped) << c.name;
        EXPECT_EQ(p->mirrored, c.mirrored) << c.name;
        EXPECT_EQ(p->pixelWidth, 4) << c.name;
        EXPECT_EQ(p->pixelHeight, 3) << c.name;
        EXPECT_EQ(p->itemFlags, 0u) << c.name;
    }
    // A matrix that overflows to infinity never makes a NaN rectangle.
    const PictureInfo* huge = items[5];
    EXPECT_TRUE(finite(huge->pictureRect) && finite(huge->visibleRect) && finite(huge->clipRect));
    EXPECT_GE(huge->placedWidth, 1);
    EXPECT_GE(huge->placedHeight, 1);
    EXPECT_EQ(page->pictureCounter, 6);

    // Keeping the orientation marks no flip.
    std::vector<IPVis*> images = objectsOfKind(IP_VIS_IMAGE);
    ASSERT_GE(images.size(), 3u);
    // Entries 1 and 2 are the flipped and the mirrored image, the two that the scan did mark.
    for (int i : {1, 2}) {
        PictureInfo* kept = makePictureItem(page, images[static_cast<size_t>(i)], 1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->flipped + kept->mirrored, 0) << cases[i].name;
        // Six items took orders 0 to 5, so these two get 6 and 7. Items made singly draw on the
        // same counters as the scan.
        EXPECT_EQ(kept->order, 5 + i);
        EXPECT_EQ(kept->number, items[5]->number + i);
        ditemFree(kept);
    }

    // A NaN matrix, and then a NaN box too, place the item without a NaN anywhere.
    auto* first = static_cast<IPVisImage*>(images[0]);
    // Copies of the values, because the loop below damages the page's own image object.
    const IPImageInfo savedInfo = first->info;
    const OLKRect savedBox = first->bbox;
    first->info.matrix.a = std::nanf("");
    // Round 0 has only the NaN matrix, with the bounding box still usable. Round 1 spoils the box
    // as well, so neither source gives a complete rectangle.
    for (int round = 0; round < 2; round++) {
        if (round == 1)
            first->bbox.left = std::nanf("");
        PictureInfo* odd = makePictureItem(page, first, 0);
        ASSERT_NE(odd, nullptr);
        EXPECT_TRUE(finite(odd->pictureRect) && finite(odd->visibleRect) && finite(odd->clipRect)) << round;
        EXPECT_TRUE(std::isfinite(odd->placedWidth) && std::isfinite(odd->placedHeight)) << round;
        ditemFree(odd);
    }
    // Put back before the second scan, which reads this image again.
    first->info = savedInfo;
    first->bbox = savedBox;

    // The order index starts again with each analysis; the document's number runs on.
    int last = items[5]->number;
    olkPageResetAnalysis(page);
    EXPECT_EQ(page->pictures, nullptr);
    // The reset is followed by setting the counter by hand, so that the second scan starts at
    // order 0.
    page->pictureCounter = 0;
    ASSERT_EQ(scanPictures(page), 0);
    EXPECT_EQ(pictures()[0]->order, 0);
    // Two kept and two odd items used last + 1 to last + 4, so the new scan begins at last + 5.
    EXPECT_EQ(pictures()[0]->number, last + 5);
}

// The placed size is measured along the image's axes and the rectangle along the page as shown, so
// on a turned page the two have width and height exchanged.
TEST_F(Pictures, ImageOnATurnedPage)
{
    load("placed.pdf", 1);
    ASSERT_EQ(scanPictures(page), 0) << olkGetErrorMessage();
    std::vector<PictureInfo*> items = pictures();
    ASSERT_EQ(items.size(), 1u);
    const PictureInfo* p = items[0];
    // 40 x 30 points upright on the page: 30 wide and 40 high as the page is shown.
    EXPECT_NEAR(p->pictureRect.right - p->pictureRect.left, 30, 0.01);
    EXPECT_NEAR(p->pictureRect.top - p->pictureRect.bottom, 40, 0.01);
    EXPECT_EQ(p->placedWidth, 40);
    EXPECT_EQ(p->placedHeight, 30);
    EXPECT_TRUE(rectEqual(&p->visibleRect, &p->pictureRect));
}

// Scans page index of many.pdf: its picture count and whether the
// complexity message came.
void Pictures::scanMany(int index, size_t expected, bool message)
{
    load("many.pdf", index);
    // Clears any earlier error, so that the check after the scan concerns the scan alone.
    olkClearError();
    ASSERT_EQ(scanPictures(page), 0) << olkGetErrorMessage();
    // Too many images is no error: the scan returns 0, sets no error code and only sends a
    // message.
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(pictures().size(), expected);
    bool said = false;
    for (const std::string& m : messages)
        said = said || m == "Aborting image scan due to page complexity";
    EXPECT_EQ(said, message);
}

// Exactly at the bound everything is kept and no message is sent.
TEST_F(Pictures, TenThousandImagesAreScanned)
{
    scanMany(0, 10000, false);
}

TEST_F(Pictures, TenThousandAndOneImagesGiveNone)
{
    // One image over the bound leaves no pictures at all, not the first 10,000.
    scanMany(1, 0, true);
}

TEST_F(Pictures, CancelEndsTheScanWithoutError)
{
    load("many.pdf", 0);
    // Set after load, so cancel tests made while the page is being opened are neither counted nor
    // answered with a stop.
    cancelAfter = 3;
    olkClearError();
    EXPECT_EQ(scanPictures(page), 0);
    EXPECT_EQ(olkGetError(), 0);
    // The fourth cancel test stops the scan. The pictures made up to then stay on the page, and
    // the caller sees plain success.
    EXPECT_EQ(pictures().size(), 4u);
}

// Adds areas one by one to a single page and follows the head of its picture list, where a new
// item appears. The dead zones left behind by all the calls are checked at the end.
TEST_F(Pictures, RenderAreas)
{
    load("placed.pdf", 2,
        olkDocDefaultFeatures() | OLK_FEATURE_FULL_PAGE_RENDER_ZONE | OLK_FEATURE_AUTO_CROP_RENDER
            | OLK_FEATURE_REMOVE_RENDERED_TEXT);
    const OLKRect crop = page->cropBox; // 600 x 800
    // Rectangles are given as top, left, bottom, right. The third area reaches past the crop box
    // at the top and right, so 900 is cut to 800 and 700 to 600. The image box differs from the
    // plain illustration only by the extra flag bit 0x4.
    const struct {
        const char* name;
        OLKRect area;
        int imageBox;
        uint32_t flags;
        OLKRect expected; // empty: no item
    } cases[] = {
        {"illustration", {300, 50, 100, 250}, 0, 0x2, {300, 50, 100, 250}},
        {"image box", {300, 50, 100, 250}, 1, 0x6, {300, 50, 100, 250}},
        {"across the crop box", {900, 500, 700, 700}, 0, 0x2, {800, 500, 700, 600}},
        {"outside the crop box", {1000, 700, 900, 800}, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The old head of the list. It stays the same when an area gives no item and is replaced
        // when one is added.
        PictureInfo* before = page->pictures;
        ASSERT_EQ(addRenderZone(page, &c.area, c.imageBox), 0) << c.name;
        // An area wholly outside the crop box still returns 0; it just adds nothing.
        if (rectIsEmpty(&c.expected)) {
            EXPECT_EQ(page->pictures, before) << c.name;
            continue;
        }
        PictureInfo* p = page->pictures;
        ASSERT_NE(p, before) << c.name;
        EXPECT_EQ(p->itemFlags, c.flags) << c.name;
        EXPECT_TRUE(rectEqual(&p->rect, &c.expected)) << c.name;
        EXPECT_TRUE(rectEqual(&p->visibleRect, &c.expected)) << c.name;
        EXPECT_EQ(p->placedWidth, c.expected.right - c.expected.left) << c.name;
        EXPECT_EQ(p->placedHeight, c.expected.top - c.expected.bottom) << c.name;
        // There is no image object behind a render area. The item carries image information of its
        // own, describing 8-bit RGB, and has to free it.
        EXPECT_EQ(p->image, nullptr) << c.name;
        ASSERT_NE(p->info, nullptr) << c.name;
        EXPECT_EQ(p->ownsInfo, 1) << c.name;
        EXPECT_EQ(p->info->data->bitsPerComponent, 8) << c.name;
        EXPECT_EQ(p->info->data->colourSpace.family, IP_COLOUR_DEVICE_RGB) << c.name;
        EXPECT_EQ(p->components, 3) << c.name;
    }
    // The whole page shrinks to the drawn paths (10,10 to 500,390 with their strokes).
    ASSERT_EQ(addRenderZone(page, &crop, 0), 0);
    const OLKRect& r = page->pictures->rect;
    // The tolerance leaves room for the stroke widths around the path coordinates.
    EXPECT_NEAR(r.left, 10, 1.5);
    EXPECT_NEAR(r.bottom, 10, 1.5);
    EXPECT_NEAR(r.right, 500, 1.5);
    EXPECT_NEAR(r.top, 390, 1.5);

    // Remove Rendered Text: each area made a dead zone, unclipped (when dead
    // zones are recorded at all in this build).
    OLKRect probe = {20, 0, 0, 20};
    // The probe goes to a scratch page, so that it doesn't add to the zones counted below.
    OLKPage scratch {};
    if (addDeadZone(&scratch, &probe) == 0)
        GTEST_SKIP() << "dead zones are not recorded in this build";
    freeDeadZones(&scratch);
    int dead = 0;
    bool unclipped = false;
    for (PageZone* z = page->deadZones; z; z = z->next) {
        dead++;
        // The zone keeps the area as it was passed, up to 900 and 700, although the item made from
        // it was cut to the crop box.
        unclipped = unclipped || rectEqual(&z->rect, &cases[2].area);
    }
    // Five areas were passed in and four items made, three from the table and one for the whole
    // page; the number of zones matches the items.
    EXPECT_EQ(dead, 4);
    EXPECT_TRUE(unclipped);
}

// Measures each path of the page against a table in page order.
TEST_F(Pictures, PathMeasure)
{
    load("placed.pdf", 2);
    std::vector<IPVis*> paths = objectsOfKind(IP_VIS_PATH);
    // The closing segment isn't counted, so the rectangle has 4 elements: a move and 3 lines.
    // Straight lines alone are no drawing. A diagonal counts as one at 60 x 60 points but not at 5
    // x 4, and a curve makes the path a drawing at once.
    const struct {
        const char* name;
        int elements, rectangles, curves, lines, drawing;
        OLKRect bounds;
    } cases[] = {
        // The reader stores re as a move, three lines and a close.
        {"rectangle", 4, 0, 0, 3, 0, {30, 10, 10, 60}},
        {"straight lines", 3, 0, 0, 2, 0, {140, 100, 100, 150}},
        {"diagonal line", 2, 0, 0, 1, 1, {160, 200, 100, 260}},
        {"short diagonal", 2, 0, 0, 1, 0, {104, 300, 100, 305}},
        {"curve", 2, 0, 1, 0, 1, {200, 400, 100, 500}},
        {"short curve forms", 5, 0, 2, 2, 1, {390, 100, 300, 150}},
    };
    // Checked first, because the loop uses the index of the path for the table as well.
    ASSERT_EQ(paths.size(), std::size(cases));
    for (size_t i = 0; i < paths.size(); i++) {
        const auto& c = cases[i];
        PathMeasure m;
        measurePath(paths[i], &m);
        EXPECT_EQ(m.elements, c.elements) << c.name;
        EXPECT_EQ(m.rectangles, c.rectangles) << c.name;
        EXPECT_EQ(m.curves, c.curves) << c.name;
        EXPECT_EQ(m.lines, c.lines) << c.name;
        EXPECT_EQ(m.drawing, c.drawing) << c.name;
        EXPECT_NEAR(m.bounds.top, c.bounds.top, 0.01) << c.name;
        EXPECT_NEAR(m.bounds.left, c.bounds.left, 0.01) << c.name;
        EXPECT_NEAR(m.bounds.bottom, c.bounds.bottom, 0.01) << c.name;
        EXPECT_NEAR(m.bounds.right, c.bounds.right, 0.01) << c.name;
    }
}

TEST_F(Pictures, PathMeasureOfRectangleSegments)
{
    // Rectangle segments come from paths made by the program, not from pages.
    auto* path = static_cast<IPVisPath*>(ipVisCreate(nullptr, IP_VIS_PATH, nullptr));
    ASSERT_NE(path, nullptr);
    const float rect[4] = {0, 0, 20, 10}, line[2] = {40, 40};
    IPPathSegment* first = ipPathNewSegment(nullptr, IP_SEG_RECT, rect, 4);
    IPPathSegment* second = ipPathNewSegment(nullptr, IP_SEG_LINETO, line, 2);
    ASSERT_TRUE(first && second);
    // Only the rectangle is linked at first; the line is added for the second measurement.
    path->segments = first;
    PathMeasure m;
    measurePath(path, &m);
    EXPECT_EQ(m.elements, 1);
    EXPECT_EQ(m.rectangles, 1);
    EXPECT_EQ(m.drawing, 0);
    // In the order top, left, bottom, right: the rectangle is 20 wide and 10 high from the origin.
    const OLKRect rectBounds {10, 0, 0, 20}, lineBounds {40, 0, 0, 40};
    EXPECT_TRUE(rectEqual(&m.bounds, &rectBounds));
    // A diagonal line from the rectangle's first corner after it.
    first->next = second;
    // Measures into the same m again. The count goes to 2 and not 3, so each call starts afresh.
    measurePath(path, &m);
    EXPECT_EQ(m.elements, 2);
    EXPECT_EQ(m.lines, 1);
    EXPECT_EQ(m.drawing, 1);
    // The line runs from 0, 0 to 40, 40, and the bounds grow to hold both segments.
    EXPECT_TRUE(rectEqual(&m.bounds, &lineBounds));
    // Each block was created singly by this test and belongs to no page, so each is freed singly.
    std::free(second);
    std::free(first);
    std::free(path);
}

// Runs the command-line tool as its own process and checks its text and exit status, which covers
// the same pages as the tests above from the outside.
TEST_F(Pictures, RegionsCommandListsTheInputsOfAPage)
{
    std::string tool = quarntest::buildTool("quarntool");
    std::string out;
    ASSERT_EQ(run({tool, "regions", fixtures->file("placed.pdf"), "0"}, &out), 0) << out;
    // rfind with position 0 matches only at the start of the text, so this must be the first line
    // printed.
    EXPECT_EQ(out.rfind("zone 0 kind=0x0 0 0 600 800\n", 0), 0u) << out;
    // The tool prints left, bottom, right, top, whereas OLKRect starts with top. This is the
    // upright image, {730, 100, 700, 140} in the table of the placement test.
    EXPECT_NE(out.find("\npicture 0 100 700 140 730 px=4x3 flags=0x0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\npicture 5 "), std::string::npos) << out;
    // Six pictures, numbered 0 to 5, as in the scan of the same page.
    EXPECT_EQ(out.find("picture 6 "), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    // Render areas with Illustrations: the drawn paths of the third page.
    ASSERT_EQ(run({tool, "regions", fixtures->file("placed.pdf"), "2", "--features", "0x740481"}, &out), 0)
        << out;
    EXPECT_NE(out.find(" flags=0x2\n"), std::string::npos) << out;
    // A page that can't be used ends with status 1 and an error text, a --features value that is
    // no number with status 2.
    EXPECT_EQ(run({tool, "regions", fixtures->file("placed.pdf"), "3"}, &out, "/dev/null", true), 1);
    EXPECT_EQ(out.rfind("quarntool: error 19: ", 0), 0u) << out;
    EXPECT_EQ(run({tool, "regions", fixtures->file("placed.pdf"), "0", "--features", "green"}, nullptr), 2);
}

// Covers the function the writer tests build on. It fills an item held by the caller and takes its
// number, 7, from the argument, whereas makePictureItem returns a new item and numbers it from the
// document's count.
TEST_F(Pictures, WriterItemOfAnImageIsAPictureDisplayItem)
{
    load("placed.pdf", 0);
    std::vector<IPVis*> images = objectsOfKind(IP_VIS_IMAGE);
    ASSERT_FALSE(images.empty());
    PictureInfo item {};
    ASSERT_EQ(dItemFromImage(&item, page, images[0], 7), 0) << olkGetErrorMessage();
    EXPECT_EQ(item.kind, DITEM_PICTURE);
    EXPECT_EQ(item.entity, runwayEntityIdByName(engine, "Photo"));
    EXPECT_EQ(item.number, 7);
    EXPECT_EQ(item.page, page);
    EXPECT_NEAR(item.rect.left, 100, 0.01);
    EXPECT_NEAR(item.rect.top, 730, 0.01);
    // Releases what the item holds; the item itself is a local variable.
    dItemFree(&item);
}

} // namespace
