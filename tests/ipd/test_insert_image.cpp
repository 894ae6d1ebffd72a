// Image files placed on pages: new images fitted into the page, the stream
// each format becomes, the files refused, replacements by fit mode, keeping
// the transform or the pixels alone, the undo step, and joining an image.
#include "test_filter_support.h"

#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipinsertimage.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipselect.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using quarntest::run;
using quarntest::TempDir;

// Tests share one folder of generated files, made once by a Python script, while doc and page
// belong to a single test. The usual path is open, then insert, which fills an IPInsertRequest and
// hands back the new image and the code. The checks then read the image's matrix, its box, its
// dictionary and the page's object list. A test that opens several documents releases the page
// before its document and sets both members to null, so that TearDown does not release them again.
class InsertImage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Returning early leaves fixtures null and made false. SetUp repeats both checks before it
        // looks at made, so a missing program or module is met there and not taken for a failed
        // script.
        if (!quarntest::haveProgram(filtertest::kConvert) || !quarntest::havePythonModule("pikepdf"))
            return;
        fixtures = new TempDir();
        // The script gets the folder as its argument, and an exit status of 0 is what lets the
        // tests run.
        made = run({"/usr/bin/python3", quarntest::testScript("insert_image_fixtures.py"), fixtures->path()})
            == 0;
    }
    static void TearDownTestSuite()
    {
        // After an early return in SetUpTestSuite the pointer is still null, which delete accepts.
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::kConvert);
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        ASSERT_TRUE(made) << "insert_image_fixtures.py failed";
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
    }
    // googletest calls this after a failed ASSERT too, so whatever a test left open is released
    // here. The order runs from the inside out: the page, its document, then the two libraries in
    // the reverse of the order SetUp started them.
    void TearDown() override
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    static std::string file(const std::string& name) { return fixtures->file(name); }
    void open(const char* pdf)
    {
        doc = ipDocCreate(file(pdf).c_str());
        ASSERT_NE(doc, nullptr) << pdf;
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        int status = 0;
        // The returned object is dropped and the status is what counts. It must be 0 before a test
        // walks the page with ipPageGetFirstVis, which has no way to report an error.
        ipPageGetFirstVisObj(page, &status);
        ASSERT_EQ(status, 0);
    }
    // Inserts the file on page 0; the new image (NULL on failure) and the code.
    IPVis* insert(const std::string& name, int* rc, IPVis* replaced = nullptr, uint8_t fit = 0, char h = 'C',
        char v = 'C', int keep = 0)
    {
        // Value initialisation zeroes the whole request, so a field that is not set below holds
        // zero and not stack garbage.
        IPInsertRequest r {};
        IPVis* image = nullptr;
        // The request holds a bare pointer into this string, so the string needs a name that lives
        // until the call is over.
        std::string path = file(name);
        r.doc = doc;
        r.path = path.c_str();
        r.replaced = replaced;
        r.fitMode = fit;
        r.horizontal = h;
        r.vertical = v;
        r.keepTransform = keep;
        r.result = &image;
        *rc = ipPageInsertFile(&r);
        return image;
    }
    // Page 1 (the second) of a two-page document holding the 40-pixel-wide
    // picture; the picture.
    IPVis* secondPageImage()
    {
        // ASSERT macros need a function returning void, so this helper uses EXPECT and returns
        // null by hand when the page does not load.
        EXPECT_EQ(doc->pageCount, 2);
        // The member is overwritten without a release, so page must be null on entry. The join
        // test has not loaded one yet, and the added-page test releases its page first. TearDown
        // then releases the one loaded here.
        page = ipDocLoadPage(doc, 1);
        if (!page)
            return nullptr;
        int status = 0;
        ipPageGetFirstVisObj(page, &status);
        IPVis* image = firstImageOnPage();
        EXPECT_NE(image, nullptr);
        if (image) {
            // The width tells alpha.png, which is 40 x 30, from some other picture.
            EXPECT_EQ(static_cast<IPVisImage*>(image)->info.width, 40);
        }
        return image;
    }
    // Takes the first image in the order ipVisGetNextInTree gives, so on a page with several
    // images the result depends on their order. Returns null when the page has none.
    IPVis* firstImageOnPage()
    {
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (ipVisIsImage(v))
                return v;
        return nullptr;
    }
    // Follows a reference to its value and gives that as text, so a direct and an indirect entry
    // compare alike. A missing key gives an empty string, which is how the tests check that an
    // entry is absent.
    std::string entry(IPDict* dict, const char* key)
    {
        IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, key, -1));
        if (!v)
            return "";
        char* t = ipObjToText(v);
        std::string s = t ? t : "";
        // The text is a C allocation owned by the caller; the copy in s is made before it is
        // freed.
        std::free(t);
        return s;
    }
    // Gives the dictionary of an entry that is a stream, such as SMask. A missing entry and one of
    // another type both give null.
    IPDict* entryDict(IPDict* dict, const char* key)
    {
        IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, key, -1));
        return v && v->type == IPOBJ_STREAM ? ipStreamGetDict(v->v.stream) : nullptr;
    }
    // Compares with a tolerance of 0.01 because the coordinates are floats. EXPECT lets all four
    // sides be reported, with the case named in what.
    static void expectBox(const OLKRect& r, float l, float b, float rt, float t, const std::string& what)
    {
        EXPECT_NEAR(r.left, l, 0.01) << what;
        EXPECT_NEAR(r.bottom, b, 0.01) << what;
        EXPECT_NEAR(r.right, rt, 0.01) << what;
        EXPECT_NEAR(r.top, t, 0.01) << what;
    }

    // Static, so that the script runs once for the suite. The tests share the folder and should
    // not change the files in it.
    static TempDir* fixtures;
    static bool made;
    // googletest builds a new fixture object for each test, so both pointers start as null.
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
};

TempDir* InsertImage::fixtures = nullptr;
bool InsertImage::made = false;

// Natural size centred on an A4 page, and a picture too wide scaled down by
// its width; JPEG bytes go into the stream unchanged.
TEST_F(InsertImage, NewImageIsCentredAndScaledDownToThePage)
{
    // The page is 595 x 842. The photo is 300 x 200 and fits, so its origin is (595 - 300) / 2 =
    // 147.5 and (842 - 200) / 2 = 321. The big picture is cut to the width 595, which makes it
    // 297.5 high at its 2:1 shape, and (842 - 297.5) / 2 = 272.25.
    struct Case {
        const char* file;
        IPMatrix matrix;
    } cases[] = {
        {"photo.jpg", {300, 0, 0, 200, 147.5f, 321}},
        {"big.jpg", {595, 0, 0, 297.5f, 0, 272.25f}},
    };
    open("a4.pdf");
    // Both pictures go onto the same open page, so on the second pass the last-object check also
    // shows that the new image comes after the earlier one.
    for (const Case& c : cases) {
        int rc = 0;
        IPVis* image = insert(c.file, &rc);
        ASSERT_EQ(rc, 0) << c.file << ": " << olkGetErrorMessage();
        ASSERT_NE(image, nullptr) << c.file;
        const IPMatrix& m = static_cast<IPVisImage*>(image)->info.matrix;
        const float got[] = {m.a, m.b, m.c, m.d, m.e, m.f};
        const float want[] = {c.matrix.a, c.matrix.b, c.matrix.c, c.matrix.d, c.matrix.e, c.matrix.f};
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(got[i], want[i], 0.01) << c.file << " matrix[" << i << "]";
        IPDict* dict = ipImageGetDict(image);
        // The filter and a length equal to the file's size show that the JPEG was not encoded
        // again. The bytes themselves are compared in the command-line test.
        EXPECT_EQ(entry(dict, "Filter"), "/DCTDecode") << c.file;
        EXPECT_EQ(entry(dict, "Length"), std::to_string(quarntest::readFile(file(c.file)).size())) << c.file;
        EXPECT_EQ(ipPageGetLastVisObj(page), image) << c.file << " is linked last";
    }
}

// What each format becomes in the image dictionary.
TEST_F(InsertImage, EachFormatGivesItsImageDictionary)
{
    // The Decode pairs of cmyk.jpg run from 1 to 0 and so invert each of the four channels: an
    // 8-bit sample of 255 reads as 0 and a sample of 0 as 1. Both gray16.png and the colour files
    // are expected at 8 bits; bilevel.tif keeps 1.
    struct Case {
        const char* file;
        const char* bits;
        const char* space; // the ColorSpace entry, references resolved
        const char* decode; // "" for none
        bool smask;
    } cases[] = {
        {"cmyk.jpg", "8", "/DeviceCMYK",
            "[ 1.000000 0.000000 1.000000 0.000000 1.000000 0.000000 1.000000 0.000000]", false},
        {"alpha.png", "8", "/DeviceRGB", "", true},
        {"gray16.png", "8", "/DeviceGray", "", false},
        {"rgb8.tif", "8", "/DeviceRGB", "", false},
        {"rgb.bmp", "8", "/DeviceRGB", "", false},
        {"bilevel.tif", "1", "/DeviceGray", "", false},
    };
    open("a4.pdf");
    for (const Case& c : cases) {
        int rc = 0;
        IPVis* image = insert(c.file, &rc);
        ASSERT_EQ(rc, 0) << c.file << ": " << olkGetErrorMessage();
        IPDict* dict = ipImageGetDict(image);
        ASSERT_NE(dict, nullptr) << c.file;
        EXPECT_EQ(entry(dict, "BitsPerComponent"), c.bits) << c.file;
        EXPECT_EQ(entry(dict, "ColorSpace"), c.space) << c.file;
        std::string decode = entry(dict, "Decode");
        // Newlines are taken out so that the comparison does not depend on where the text form
        // breaks a long array.
        decode.erase(std::remove(decode.begin(), decode.end(), '\n'), decode.end());
        if (*c.decode)
            EXPECT_EQ(decode, c.decode) << c.file;
        else
            EXPECT_EQ(decode, "") << c.file;
        IPDict* mask = entryDict(dict, "SMask");
        // Checked in both directions: alpha.png must have a soft mask and the other files must
        // have none.
        EXPECT_EQ(mask != nullptr, c.smask) << c.file;
        if (mask) {
            EXPECT_EQ(entry(mask, "Width"), "40");
            EXPECT_EQ(entry(mask, "Height"), "30");
            EXPECT_EQ(entry(mask, "BitsPerComponent"), "8");
            EXPECT_EQ(entry(mask, "ColorSpace"), "/DeviceGray");
        }
    }
}

// An RGB TIFF's profile becomes an ICCBased space, and reads back whole.
TEST_F(InsertImage, TiffProfileBecomesAnIccBasedSpace)
{
    open("a4.pdf");
    int rc = 0;
    IPVis* image = insert("icc.tif", &rc);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    IPDict* dict = ipImageGetDict(image);
    // An ICCBased space is an array of the name and the profile stream, so the profile is element
    // 1. Each type is asserted before the matching member of v is read.
    IPObj* space = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, "ColorSpace", -1));
    ASSERT_TRUE(space && space->type == IPOBJ_ARRAY);
    IPObj* profile = ipDocResolveValueQuiet(doc, ipArrayGet(space->v.array, 1));
    ASSERT_TRUE(profile && profile->type == IPOBJ_STREAM);
    IPDict* iccDict = ipStreamGetDict(profile->v.stream);
    EXPECT_EQ(entry(iccDict, "N"), "3");
    EXPECT_EQ(entry(iccDict, "Alternate"), "/DeviceRGB");
    int size = 0;
    // The stream comes back as a C allocation that the caller owns, hence std::free as the
    // deleter.
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes(
        ipImageDictGetIccStream(doc, dict, &size), &std::free);
    ASSERT_NE(bytes, nullptr);
    // The expected bytes are read from the installed Ghostscript profile, so icc.tif has to carry
    // that same file.
    std::string icc = quarntest::readFile("/usr/share/color/icc/ghostscript/srgb.icc");
    // This must stop the test on a mismatch, because memcmp below reads icc.size() bytes from both
    // buffers.
    ASSERT_EQ(static_cast<size_t>(size), icc.size());
    EXPECT_EQ(std::memcmp(bytes.get(), icc.data(), icc.size()), 0);
    // An image without a profile gives null. At this point size still holds the length of the
    // first profile, so finding 0 afterwards proves that the call resets it.
    EXPECT_EQ(ipImageDictGetIccStream(doc, ipImageGetDict(insert("rgb8.tif", &rc)), &size), nullptr);
    EXPECT_EQ(size, 0);
}

// Files refused, each with its code and message; the page keeps its objects.
TEST_F(InsertImage, RefusedFilesLeaveThePageAsItWas)
{
    struct Case {
        const char* file;
        int code;
        const char* message; // a part of the message
    } cases[] = {
        {"deep.tif", 55, "Image has an unsupported colour space"},
        {"text.txt", 14, "text.txt\" is not a valid/supported format"},
        {"missing.png", 15, "File Does Not Exist"},
        {"rle.bmp", 55, "Compressed Bitmaps are not supported"},
        {"palette.bmp", 55, "Indexed Bitmap Images are not supported"},
        {"tall.bmp", 55, ""},
        {"tall.tif", 55, ""},
    };
    open("old.pdf");
    // The page stays open over all the refusals and is measured against this one count, so an
    // object left behind by one file would fail the later cases as well.
    int before = ipVisListCount(ipPageGetFirstVis(page));
    for (const Case& c : cases) {
        // Clears the message of the previous file, so that the text checked below can come from
        // this insert alone.
        olkClearError();
        int rc = 0;
        EXPECT_EQ(insert(c.file, &rc), nullptr) << c.file;
        EXPECT_EQ(rc, c.code) << c.file << ": " << olkGetErrorMessage();
        EXPECT_NE(std::string(olkGetErrorMessage()).find(c.message), std::string::npos)
            << c.file << ": " << olkGetErrorMessage();
        EXPECT_EQ(ipVisListCount(ipPageGetFirstVis(page)), before) << c.file;
    }
}

// A 400 x 400 image in the place of a 100 x 50 one at (100, 600).
TEST_F(InsertImage, ReplacementFollowsFitModeAndAlignment)
{
    // The slot is 100 x 50. Fit takes the smaller scale, 50 / 400 = 0.125, giving 50 x 50;
    // centred, its left side is 100 + (100 - 50) / 2 = 125. Fill takes the larger, 100 / 400 =
    // 0.25, giving 100 x 100; centred, its bottom is 600 - 25 = 575, and aligned to the top it
    // runs from 550 to 650. Stretch scales each axis by itself.
    struct Case {
        uint8_t fit;
        char h, v;
        float box[4]; // l b r t
        bool clipped;
    } cases[] = {
        {IP_FIT_FIT, 'C', 'C', {125, 600, 175, 650}, false},
        {IP_FIT_FIT, 'L', 'C', {100, 600, 150, 650}, false},
        {IP_FIT_FIT, 'R', 'C', {150, 600, 200, 650}, false},
        {IP_FIT_FILL, 'C', 'C', {100, 575, 200, 675}, true},
        {IP_FIT_FILL, 'C', 'T', {100, 550, 200, 650}, true},
        {IP_FIT_STRETCH, 'C', 'C', {100, 600, 200, 650}, false},
    };
    for (const Case& c : cases) {
        std::string what = std::string("mode ") + std::to_string(c.fit) + " " + c.h + c.v;
        // Each case needs a fresh document, since the replacement takes the old image off the
        // page.
        open("old.pdf");
        IPVis* old = firstImageOnPage();
        ASSERT_NE(old, nullptr);
        int rc = 0;
        IPVis* image = insert("square.png", &rc, old, c.fit, c.h, c.v);
        ASSERT_EQ(rc, 0) << what << ": " << olkGetErrorMessage();
        expectBox(image->bbox, c.box[0], c.box[1], c.box[2], c.box[3], what);
        EXPECT_FALSE(ipPageContainsVis(page, old)) << what;
        // A filling image sticks out of the slot, for example from 575 to 675 where the slot is
        // 600 to 650. It is therefore put in a clip group whose first child has the old image's
        // box.
        IPVis* parent = ipVisGetParent(image);
        EXPECT_EQ(ipVisIsClipGroup(parent) != 0, c.clipped) << what;
        if (c.clipped)
            expectBox(ipGroupGetFirstChild(parent)->bbox, 100, 600, 200, 650, what + " clip");
        ipPageRelease(page);
        page = nullptr;
        ipDocFree(doc);
        doc = nullptr;
    }
}

// Keeping the transform covers the old quad; replacing the pixels keeps the
// old matrix and wants the same aspect.
TEST_F(InsertImage, KeepTransformAndDataOnlyKeepThePlace)
{
    open("old.pdf");
    int rc = 0;
    // The square picture comes out 100 x 50, the old image's box, so the fit mode passed along
    // does not decide the size when the transform is kept.
    IPVis* image = insert("square.png", &rc, firstImageOnPage(), IP_FIT_NATURAL, 'C', 'C', 1);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    expectBox(image->bbox, 100, 600, 200, 650, "keep transform");

    ipPageRelease(page);
    page = nullptr;
    ipDocFree(doc);
    doc = nullptr;

    // The old image is 4 x 2: a 1000 x 400 file differs by 0.5, 1000 x 500 not at all.
    open("old.pdf");
    IPVis* old = firstImageOnPage();
    IPVis* replaced = nullptr;
    EXPECT_EQ(ipImageReplaceFromFile(page, file("narrow.png").c_str(), old, &replaced), 29);
    EXPECT_STREQ(olkGetErrorMessage(), "Image dimensions are not the same");
    // A refusal leaves the output pointer null and the old image on the page, which is why the
    // same old can be used for the second try.
    EXPECT_EQ(replaced, nullptr);
    EXPECT_TRUE(ipPageContainsVis(page, old));
    olkClearError();
    ASSERT_EQ(ipImageReplaceFromFile(page, file("wide.png").c_str(), old, &replaced), 0)
        << olkGetErrorMessage();
    expectBox(replaced->bbox, 100, 600, 200, 650, "data only");
    // The new pixel width in an unchanged box shows that the samples were exchanged and the
    // placing was not.
    EXPECT_EQ(static_cast<IPVisImage*>(replaced)->info.width, 1000);
    EXPECT_TRUE(ipPageContainsVis(page, replaced));
    EXPECT_FALSE(ipPageContainsVis(page, old));
}

// A colour key names sample values: it goes with a keep-transform
// replacement whose samples have the old components and depth, else not.
TEST_F(InsertImage, KeepTransformCarriesAColourKeyOfLikeSamples)
{
    // The mask holds a lowest and a highest value for each component, here 0 to 10 for three of
    // them. gray16.png becomes a one-component image, for which three pairs have no meaning.
    const struct {
        const char* file;
        const char* mask;
    } cases[] = {
        {"square.png", "[ 0 10 0 10 0 10]"},
        {"gray16.png", ""},
    };
    for (const auto& c : cases) {
        // Names the file in failures that carry no text of their own, including those raised
        // inside open; it ends with each pass of the loop.
        SCOPED_TRACE(c.file);
        open("keyed.pdf");
        int rc = 0;
        IPVis* image = insert(c.file, &rc, firstImageOnPage(), IP_FIT_STRETCH, 'C', 'C', 1);
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        EXPECT_EQ(entry(ipImageGetDict(image), "Mask"), c.mask);
        ipPageRelease(page);
        page = nullptr;
        ipDocFree(doc);
        doc = nullptr;
    }
}

// On a page turned by 90 degrees the replacement is turned with it.
TEST_F(InsertImage, ReplacementOnTurnedPageIsTurned)
{
    open("rot90.pdf");
    int rc = 0;
    IPVis* image = insert("wide.png", &rc, firstImageOnPage(), IP_FIT_STRETCH);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    const IPMatrix& m = static_cast<IPVisImage*>(image)->info.matrix;
    // With a and d at 0 the picture's own axes lie across the page's, and b and c carry the size.
    // The box is |c| = 100 wide and |b| = 50 high, so the turned picture still fills the old
    // place.
    EXPECT_NEAR(m.a, 0, 0.01);
    EXPECT_NEAR(m.d, 0, 0.01);
    expectBox(image->bbox, 100, 600, 200, 650, "turned");
}

// Undo takes the new image away and puts back the one it replaced.
TEST_F(InsertImage, UndoRemovesTheImageAndRestoresTheReplaced)
{
    for (bool replacing : {false, true}) {
        open("old.pdf");
        IPSelect* sel = ipDocGetSelection(doc);
        ASSERT_NE(sel, nullptr);
        IPVis* old = firstImageOnPage();
        int before = ipVisListCount(ipPageGetFirstVis(page));
        int rc = 0;
        // Fill mode puts the replacement in a clip group, so undo has the group to remove as well
        // as the image. A group left behind would make the final count too high.
        IPVis* image = insert("square.png", &rc, replacing ? old : nullptr, IP_FIT_FILL);
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        // The record is examined before ipSelectUndo is called, as undoing uses up the step.
        IPUndoRecord* top = ipSelectUndoPeek(sel);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->kind, IP_UNDO_INSERT_IMAGE);
        EXPECT_STREQ(ipSelectUndoGetName(sel), "insert image");
        IPUndoInfo* info = ipSelectUndo(sel);
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        // The caller owns the info that undo returns and has to free it.
        ipSelectUndoInfoFree(info);
        EXPECT_FALSE(ipPageContainsVis(page, image)) << replacing;
        // The same pointer is looked for, so undo must put back the very object that was replaced
        // and not a copy. Without a replacement, old was on the page throughout.
        EXPECT_TRUE(ipPageContainsVis(page, old)) << replacing;
        EXPECT_EQ(ipVisListCount(ipPageGetFirstVis(page)), before) << replacing;
        ipPageRelease(page);
        page = nullptr;
        ipDocFree(doc);
        doc = nullptr;
    }
}

// Joining a PDF and a PNG gives the PDF's page and one page with the picture.
TEST_F(InsertImage, JoinPlacesAnImageOnAPage)
{
    // Both paths are kept in named strings because file returns by value; a pointer taken from a
    // temporary would dangle before the join reads it.
    std::string a4 = file("a4.pdf"), png = file("alpha.png");
    const char* paths[] = {a4.c_str(), png.c_str()};
    doc = ipDocJoinFiles(paths, 2, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    IPVis* image = secondPageImage();
    ASSERT_NE(image, nullptr);
    // The joined page has to be as large as its picture, so the crop box is compared with the
    // image's box and not with fixed numbers.
    OLKRect crop {};
    ipPageGetCropBox(page, &crop);
    expectBox(crop, image->bbox.left, image->bbox.bottom, image->bbox.right, image->bbox.top, "crop box");
}

// Adding an image file as a page (as a file dropped on the document does):
// a new last page holding the picture.
TEST_F(InsertImage, ImageFileAddedAsALastPage)
{
    open("a4.pdf");
    // Page 0 is released first because secondPageImage puts the new page into the same member.
    ipPageRelease(page);
    page = nullptr;
    ASSERT_EQ(ipDocAddFileAsPage(doc, file("alpha.png").c_str(), 0, nullptr), 0) << olkGetErrorMessage();
    EXPECT_NE(secondPageImage(), nullptr);
}

} // namespace
