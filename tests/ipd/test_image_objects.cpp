// Image objects: image XObjects painted by Do (their description, the PicInfo
// sharing and its removal, samples loaded through the filters from pixels
// ImageMagick makes) and inline images (the end of the ID line, abbreviations,
// the EI scan, short data, refused sizes).
#include "test_content_support.h"

namespace {

using namespace contenttest;

// Turns an image into one short string, so that the table-driven tests can compare size, depth,
// colour space and mask flag in a single check. By convention the image is object 10 of the
// document each test builds.
class ImageObjectsTest : public ContentTest
{
protected:
    // The default data are four bytes, just enough for a 2x2 image of one 8-bit component. A C
    // literal ends at its first zero byte, so data that contain one must come as a std::string
    // with a length.
    static std::string image(const std::string& dictExtra, const std::string& data = "\x01\x02\x03\x04")
    {
        return streamBody("/Type /XObject /Subtype /Image " + dictExtra, data);
    }
    // w, h, bpc, family and components of the first object when it is an image.
    static std::string describeImage(IPVis* v)
    {
        while (v && ipVisIsGuide(v))
            v = v->next;
        // An object that is not an image comes back as its own description rather than "none", so
        // a failed comparison shows what was made instead.
        if (!v || !ipVisIsImage(v))
            return v ? describe(v) : "none";
        IPImageInfo* info = ipImageGetInfo(v);
        IPImageData* data = info->data;
        return std::to_string(info->width) + "x" + std::to_string(info->height) + " bpc "
            + std::to_string(data->bitsPerComponent) + " " + ipColourSpaceGetShortName(data->colourSpace.family)
            + " " + std::to_string(data->colourSpace.count) + (data->imageMask ? " mask" : "");
    }
};

TEST_F(ImageObjectsTest, XObjectImagesReadTheirDictionary)
{
    // The cases pin the defaults and the precedence: 100.5 rounds up to 101, a missing depth and
    // space give 1-bit gray, and ImageMask overrides the stated RGB and 8 bits. Abbreviated keys
    // work in an XObject too. 2147483648.0 is one more than a 32-bit int holds, and 3 is not a
    // depth PDF allows.
    struct Case {
        const char* dict;
        const char* expected; // "none" when no object is made
    } cases[] = {
        {"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "2x2 bpc 8 Gray 1"},
        {"/Width 100.5 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", "101x2 bpc 8 RGB 3"},
        {"/W 3 /H 4 /CS /CMYK /BPC 4", "3x4 bpc 4 CMYK 4"},
        {"/Width 2 /Height 2", "2x2 bpc 1 Gray 1"},
        {"/Width 2 /Height 2 /ImageMask true /ColorSpace /DeviceRGB /BitsPerComponent 8", "2x2 bpc 1 Gray 1 mask"},
        {"/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 1",
            "2x2 bpc 1 Indexed 1"},
        {"/Width 2 /Height 2 /ColorSpace [/ICCBased 11 0 R] /BitsPerComponent 16", "2x2 bpc 16 ICCBased 4"},
        {"/Width 2 /Height 2 /ColorSpace /CS0 /BitsPerComponent 8", "2x2 bpc 8 Lab 3"},
        // Sizes and depths that make no image.
        {"/Width 0 /Height 2", "none"},
        {"/Width 2147483648.0 /Height 2", "none"},
        {"/Width 2 /Height -1", "none"},
        {"/Height 2", "none"},
        {"/Width 2 /Height 2 /BitsPerComponent 3", "none"},
        {"/Width 2 /Height 2 /ColorSpace /Pattern", "none"},
    };
    for (const Case& c : cases) {
        // Object 11 stands in the ICCBased case with an empty profile, so its four components can
        // only come from /N.
        std::map<int, std::string> objects {{10, image(c.dict)}, {11, streamBody("/N 4 ", "")}};
        IPPage* page = read("/Im Do",
            "<< /XObject << /Im 10 0 R >> /ColorSpace << /CS0 [/Lab << /WhitePoint [1 1 1] >>] >> >>", objects);
        ASSERT_NE(page, nullptr);
        // A refused image must still leave a readable page. The null first object then becomes
        // "none" in describeImage.
        EXPECT_EQ(describeImage(ipPageGetFirstVisObj(page, nullptr)), c.expected) << c.dict;
    }
}

TEST_F(ImageObjectsTest, PaintingAnXObjectAgainSharesItsSamples)
{
    // The form has no Resources of its own, so its /Im is found through the page's resources and
    // leads to the same object 10.
    std::map<int, std::string> objects {
        {10, image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]")},
        {11, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1] ", "/Im Do")},
    };
    std::string resources = "<< /XObject << /Im 10 0 R /Fm 11 0 R >> >>";
    // Three paintings: directly under a matrix, inside the form, and directly again.
    IPPage* page = read("q 10 0 0 20 5 5 cm /Im Do Q /Fm Do /Im Do", resources, objects);
    ASSERT_NE(page, nullptr);
    IPVis** images = nullptr;
    int count = 0;
    images = ipPageGetImageArray(page, &count);
    ASSERT_EQ(count, 3);
    IPImageInfo* first = ipImageGetInfo(images[0]);
    // The unit square under 10 0 0 20 5 5 runs from 5,5 to 5+10,5+20.
    EXPECT_EQ(bboxText(images[0]->bbox), "5,5,15,25");
    // The record pointers themselves are compared, because loading through one object must show in
    // the others.
    for (int i = 1; i < 3; i++)
        EXPECT_EQ(ipImageGetInfo(images[i])->data, first->data) << i;
    // The samples load once, through the stream, with the Decode inversion.
    ASSERT_EQ(ipImagePreLoad(page, images[2], nullptr), 0);
    // Loading went through images[2] but is checked through the first object, which proves that
    // the record is shared.
    ASSERT_EQ(first->data->byteCount, 4);
    // Decode [1 0] inverts the bytes: 0x01 becomes 0xfe and 0x04 becomes 0xfb.
    EXPECT_EQ(first->data->samples[0], 0xfe);
    EXPECT_EQ(first->data->samples[3], 0xfb);
    // Three objects use the samples, yet the document counts their four bytes once.
    EXPECT_EQ(document->imageBytes, 4);
    // The entry lives in the dictionary of the image stream, which belongs to the document. That
    // is why dict can still be queried after the page is gone.
    IPStream* stream = ipDocResolveRef(document, ipRefMake(10, 0))->v.stream;
    IPDict* dict = ipStreamGetDict(stream);
    EXPECT_NE(ipDictGetQuietStr(dict, "PicInfo", -1), nullptr);
    // A copy shares the sample record but owns no entry: releasing its
    // samples leaves the entry to the first object.
    IPVis* copy = ipVisCopy(page, page->arena, images[0], 0, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ipImageGetInfo(copy)->data, first->data);
    ipImageVisFreeData(document, copy);
    EXPECT_NE(ipDictGetQuietStr(dict, "PicInfo", -1), nullptr);
    EXPECT_EQ(document->imageBytes, 0);
    // Releasing the first object's samples takes the entry away.
    ipImageVisFreeData(document, images[0]);
    EXPECT_EQ(ipDictGetQuietStr(dict, "PicInfo", -1), nullptr);
    // The samples were already released through the copy, so this second release must not subtract
    // their bytes again.
    EXPECT_EQ(document->imageBytes, 0);
    // The caller frees the array only; the image objects in it belong to the page.
    std::free(images);
    // Reading the page again makes a new entry; freeing the page removes it.
    ipPageUnparse(page);
    // Asking for the first object is what reads the page again. Pointers taken before the unparse,
    // such as first and copy, must not be used from here on.
    ASSERT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr);
    EXPECT_NE(ipDictGetQuietStr(dict, "PicInfo", -1), nullptr);
    ipPageRelease(page);
    loaded.clear();
    EXPECT_EQ(ipDictGetQuietStr(dict, "PicInfo", -1), nullptr);
    // A page of the same document paints the image afresh from its dictionary.
    page = load(document, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(describeImage(ipPageGetFirstVisObj(page, nullptr)), "2x2 bpc 8 Gray 1");
}

TEST_F(ImageObjectsTest, SamplesLoadThroughTheFiltersAsImageMagickMadeThem)
{
    QUARN_NEED_PROGRAM("/usr/bin/convert");
    std::string png = dir.file("source.png");
    std::string ignored;
    // All three colour spaces start from this one file, so the expected bytes and the PDF data
    // come from the same picture.
    ASSERT_EQ(run({"/usr/bin/convert", "-size", "7x5", "gradient:orange-navy", "-depth", "8", png}, &ignored), 0);
    struct Case {
        const char* space;
        const char* raw;
        const char* pdfSpace;
        int components;
    } cases[] = {
        {"sRGB", "rgb:-", "/DeviceRGB", 3},
        {"gray", "gray:-", "/DeviceGray", 1},
        {"cmyk", "cmyk:-", "/DeviceCMYK", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        std::string pixels;
        ASSERT_EQ(run({"/usr/bin/convert", png, "-colorspace", c.space, "-depth", "8", c.raw}, &pixels), 0);
        // Checks the reference before it is used: 105 bytes for RGB, 35 for gray and 140 for CMYK.
        ASSERT_EQ(pixels.size(), static_cast<size_t>(7 * 5 * c.components));
        // The same pixels, Flate-compressed by zlib, in an image XObject.
        std::string hexPixels = filtertest::hex(pixels), compressed;
        // The pixels travel as hex because a program argument cannot carry zero bytes.
        ASSERT_EQ(filtertest::python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes.fromhex(sys.argv[1])))",
                      {hexPixels}, &compressed),
            0);
        std::map<int, std::string> objects {{10,
            image(std::string("/Width 7 /Height 5 /BitsPerComponent 8 /Filter /FlateDecode /ColorSpace ") + c.pdfSpace
                    + " ",
                compressed)}};
        IPPage* page = read("/Im Do", "<< /XObject << /Im 10 0 R >> >>", objects);
        ASSERT_NE(page, nullptr);
        IPVis* img = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_TRUE(ipVisIsImage(img));
        ASSERT_EQ(ipImagePreLoad(page, img, nullptr), 0) << olkGetErrorMessage();
        IPImageData* data = ipImageGetInfo(img)->data;
        // This has to hold before the next line, which reads pixels.size() bytes from the sample
        // buffer.
        ASSERT_EQ(data->byteCount, static_cast<int64_t>(pixels.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data->samples), pixels.size()), pixels);
    }
}

TEST_F(ImageObjectsTest, AccessorsOfImageObjects)
{
    // A and B differ on purpose: 1 bit against 8 bits, OPI 1.3 with a nested /F against OPI 2.0
    // with /ID, and only B has a soft mask and a name.
    std::map<int, std::string> objects {
        {10, image("/Width 2 /Height 2 /BitsPerComponent 1 /Mask [0 1] /OPI << /1.3 << /F << /F (C:\\\\pics\\\\photo.tif.lay) >> >> >>")},
        {11, image("/Width 2 /Height 2 /BitsPerComponent 8 /Mask [0 1] /SMask 12 0 R /OrlecName /Logo"
                   " /OPI << /2.0 << /ID (/x/a.lay.tif) >> >>")},
        {12, image("/Width 2 /Height 2 /BitsPerComponent 8")},
    };
    PdfFile pdf = contentPdf("", "<< /XObject << /A 10 0 R /B 11 0 R >> >>", objects);
    // Replaces the page tree so that two pages follow the usual one. load counts from 0: index 1
    // has just an inline image, index 2 an inline image followed by A and B.
    pdf.objects[3] = "<< /Type /Pages /Kids [4 0 R 20 0 R 21 0 R] /Count 3 >>";
    pdf.objects[20] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 22 0 R >>";
    pdf.objects[21] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 144 72] /Resources << /XObject << /A 10 0 R"
                      " /B 11 0 R >> >> /Contents 23 0 R >>";
    pdf.objects[22] = streamBody("", "BI /W 1 /H 1 /BPC 8 ID \x01 EI");
    pdf.objects[23] = streamBody("", "BI /W 1 /H 1 /BPC 8 ID \x01 EI q 144 0 0 72 0 0 cm /A Do Q /B Do");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    // Inline images are not among a page's images.
    IPPage* inlineOnly = load(document, 1);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(ipPageGetImageArray(inlineOnly, &count), nullptr);
    EXPECT_EQ(count, 0);
    IPPage* page = load(document, 2);
    IPVis** images = ipPageGetImageArray(page, &count);
    ASSERT_EQ(count, 2);
    IPVis* a = images[0];
    IPVis* b = images[1];
    std::free(images);
    char name[32];
    // The name holds the page number from 1 and the position on the page. Inline images count in
    // that position although ipPageGetImageArray leaves them out.
    ipImageMakeDefaultName(page, b, name);
    EXPECT_STREQ(name, "image3-3"); // after the inline image and A
    ipImageMakeDefaultName(page, ipPageGetFirstVisObj(page, nullptr)->next, name);
    EXPECT_STREQ(name, "image3-2");
    // The folder and a final .lay are dropped, while the .lay inside a.lay.tif stays. The caller
    // frees the returned string.
    char* opi = ipImageGetOPIName(a);
    EXPECT_STREQ(opi, "photo.tif");
    std::free(opi);
    opi = ipImageGetOPIName(b);
    EXPECT_STREQ(opi, "a.lay.tif");
    std::free(opi);
    // Mask arrays count for 1-bit images, or when asked for.
    EXPECT_NE(ipImageGetMask(a, 0), nullptr);
    EXPECT_EQ(ipImageGetMask(b, 0), nullptr);
    EXPECT_NE(ipImageGetMask(b, 1), nullptr);
    EXPECT_NE(ipImageGetSMask(b), nullptr);
    EXPECT_EQ(ipImageGetSMask(a), nullptr);
    EXPECT_TRUE(ipPageHasImageNamed(page, "Logo"));
    EXPECT_FALSE(ipPageHasImageNamed(page, "Other"));
    ASSERT_EQ(ipImageSetName(a, "Other"), 0);
    ASSERT_EQ(ipImageSetScale(a, 2), 0);
    EXPECT_TRUE(ipPageHasImageNamed(page, "Other"));
    EXPECT_EQ(ipImageGetScale(a), 2);
    EXPECT_EQ(ipImageGetAlignV(a), 'M');
    EXPECT_EQ(ipImageSetName(ipPageGetFirstVisObj(page, nullptr), "x"), 17); // an inline image
    // Two inches wide and one high, 2 samples each way.
    float xdpi = 0, ydpi = 0, wi = 0, hi = 0;
    // A covers 144 by 72 points, which at 72 points an inch is 2 by 1 inches. Its 2 samples each
    // way give 2/2 = 1 and 2/1 = 2 dpi; the scale of 2 set above does not enter.
    ipImageGetResolution(a, &xdpi, &ydpi, &wi, &hi);
    EXPECT_FLOAT_EQ(wi, 2);
    EXPECT_FLOAT_EQ(hi, 1);
    EXPECT_FLOAT_EQ(xdpi, 1);
    EXPECT_FLOAT_EQ(ydpi, 2);
}

TEST_F(ImageObjectsTest, InlineImages)
{
    // After ID one line end is skipped, CR LF counting as one, and a lone CR leaves the following
    // 0x0b as data. EI ends the data only when white space follows, so "EIx" is passed over. In
    // the mask case [1 0] turns 0x0f into 0xf0. Literals such as "\x7f" "EEI" are split because E
    // would otherwise extend the hex escape.
    struct Case {
        std::string content;
        const char* image; // describeImage of the inline image, or "none"
        std::string samples; // bytes read
        // Shows that the parser resumed at the right byte after EI. It is false just for the short
        // data, where nothing follows.
        bool followerRead; // the 1 1 re f after EI became a path
    } cases[] = {
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 EI 1 1 1 1 re f", "2x1 bpc 8 Gray 1", "\x10\x20", true},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID\r\n\x10\x20\nEI\r1 1 1 1 re f", "2x1 bpc 8 Gray 1", "\x10\x20", true},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID\r\x0b\x20 EI 1 1 1 1 re f", "2x1 bpc 8 Gray 1", "\x0b\x20", true},
        {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID\r\n\r\n10 2\n0> EI 1 1 1 1 re f", "2x1 bpc 8 Gray 1", "\x10\x20",
            true},
        {"BI /W 1 /H 1 /BPC 8 /CS /RGB /F [/A85] ID\n!\"gC~> EI 1 1 1 1 re f", "1x1 bpc 8 RGB 3",
            std::string("\x00\x11\x22", 3), true},
        {"BI /W 3 /H 1 /BPC 8 /CS [/I /RGB 1 <FF000000FF00>] ID \x02\x01\x01 EI 1 1 1 1 re f",
            "3x1 bpc 8 Indexed 1", "\x02\x01\x01", true},
        {"BI /W 8 /H 1 /IM true /D [1 0] ID \x0f EI 1 1 1 1 re f", "8x1 bpc 1 Gray 1 mask", "\xf0", true},
        // EI found after a failed E, and before a tab.
        {"BI /W 1 /H 1 /BPC 8 ID \x7f" "EEI 1 1 1 1 re f", "1x1 bpc 8 Gray 1", "\x7f", true},
        {"BI /W 1 /H 1 /BPC 8 ID \x7f" "EI\t1 1 1 1 re f", "1x1 bpc 8 Gray 1", "\x7f", true},
        {"BI /W 1 /H 1 /BPC 8 ID \x7f" "EIx 5 EI 1 1 1 1 re f", "1x1 bpc 8 Gray 1", "\x7f", true},
        // Data that end early keep the declared height.
        {"BI /W 4 /H 4 /BPC 8 ID \x01\x02", "4x4 bpc 8 Gray 1", "\x01\x02", false},
        // Refused sizes make no object; the content after the data still reads.
        {"BI /W 0 /H 1 /BPC 8 ID \x01 EI 1 1 1 1 re f", "none", "", true},
        {"BI /W 2 /H 1 /BPC 3 ID \x01 EI 1 1 1 1 re f", "none", "", true},
        {"BI /H 1 /BPC 8 ID \x01 EI 1 1 1 1 re f", "none", "", true},
        {"BI /W 100000 /H 100000 /BPC 16 /CS /CMYK ID \x01 EI 1 1 1 1 re f", "none", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(filtertest::hex(c.content));
        IPPage* page = read(c.content);
        ASSERT_NE(page, nullptr);
        IPVis* first = ipPageGetFirstVisObj(page, nullptr);
        // When the image was refused, the path is the first object, so the kind decides which of
        // the two was found.
        IPVis* image = first && first->kind == IP_VIS_INLINE_IMAGE ? first : nullptr;
        EXPECT_EQ(image ? describeImage(image) : "none", c.image);
        if (image) {
            // No ipImagePreLoad is needed here: inline samples are already there once the page has
            // been read.
            IPImageData* data = ipImageGetInfo(image)->data;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data->samples), static_cast<size_t>(data->byteCount)),
                c.samples);
        }
        IPVis* path = image ? image->next : first;
        while (path && ipVisIsGuide(path))
            path = path->next;
        EXPECT_EQ(path && path->kind == IP_VIS_PATH, c.followerRead) << list(page);
    }
}

TEST_F(ImageObjectsTest, InlineImagesInCompressedContent)
{
    // Flate data sit inside a content stream that is itself Flate, so the image must be decoded
    // from the already decoded content, and reading must go on after it.
    std::string content = "q 10 0 0 10 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /Fl ID\n";
    std::string data, hexData;
    ASSERT_EQ(filtertest::python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes([1, 2, 3, 4])))", {},
                  &data),
        0);
    content += data + "\nEI Q 5 5 1 1 re f";
    std::string stream;
    ASSERT_EQ(filtertest::python(
                  "import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes.fromhex(sys.argv[1])))",
                  {filtertest::hex(content)}, &stream),
        0);
    PdfFile pdf = contentPdf("");
    // Object 5 is the page's content stream; the empty one from contentPdf is replaced by the
    // compressed one.
    pdf.objects[5] = streamBody("/Filter /FlateDecode ", stream);
    IPPage* page = read(pdf);
    ASSERT_NE(page, nullptr);
    // The path's box of 5,5,6,6 shows that Q after EI was read. Under the image's matrix the
    // square would be ten times larger.
    EXPECT_EQ(list(page), "inline 2x2\npath 5 5,5,6,6\n");
    IPImageData* samples = ipImageGetInfo(ipPageGetFirstVisObj(page, nullptr))->data;
    ASSERT_EQ(samples->byteCount, 4);
    // The last byte proves that the inner data were decoded to their end.
    EXPECT_EQ(samples->samples[3], 4);
}

} // namespace
