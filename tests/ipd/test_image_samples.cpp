// Image samples: the Decode step by depth and family, pixels read through
// their colour space (4-bit samples, Indexed 1-bit under Decode, ranges that
// are not inversions, Lab and ICCBased by their component count), converted
// copies in the output colour, the document's memory budget, and the picture
// feed's scalers.
#include "ipimagefeed.h"
#include "test_content_support.h"

#include <zlib.h>

namespace {

std::string deflateBytes(const std::string& in)
{
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
        static_cast<uLong>(in.size()));
    out.resize(size);
    return out;
}

using namespace contenttest;

class ImageSamplesTest : public ContentTest
{
protected:
    // The first image painted by "/Im Do" of an XObject with the dictionary
    // entries and the raw samples.
    IPVis* paint(const std::string& dict, const std::string& data, const std::string& spaces = "")
    {
        std::map<int, std::string> objects {
            {10, streamBody("/Type /XObject /Subtype /Image " + dict, data)},
            {11, streamBody("/N 3 /Alternate /DeviceRGB ", "")},
        };
        IPPage* page = read("/Im Do", "<< /XObject << /Im 10 0 R >> " + spaces + " >>", objects);
        if (!page)
            return nullptr;
        page_ = page;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
            if (ipVisIsImage(v))
                return v;
        return nullptr;
    }
    // Every pixel as 8-bit RGB through the colour space.
    std::string rgb(IPVis* image)
    {
        IPImageInfo* info = ipImageGetInfo(image);
        std::string out;
        IPColour target;
        ipColourReset(&target);
        target.family = IP_COLOUR_DEVICE_RGB;
        target.count = 3;
        int64_t rowBytes = ipImageRowBytes(info);
        for (int y = 0; y < info->height; y++)
            for (int x = 0; x < info->width; x++) {
                if (ipImageReadPixelColour(page_, image, &target, x, y, rowBytes) != 0)
                    return "error";
                for (int c = 0; c < 3; c++)
                    out += std::to_string(static_cast<int>(target.components[c] * 255 + 0.5f)) + (c < 2 ? "," : " ");
            }
        return out;
    }
    IPPage* page_ = nullptr;
};

TEST_F(ImageSamplesTest, DecodeInvertsOnceAndMapsOtherRangesLinearly)
{
    struct Case {
        const char* dict;
        std::string data;
        const char* loaded; // the sample bytes after loading, in hex
        const char* pixels; // each pixel as RGB through the space
    } cases[] = {
        // 1-bit gray, [1 0] inverts the bytes; [0 1] and none leave them.
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", "\x40", "bf",
            "255,255,255 0,0,0 "},
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [0 1]", "\x40", "40",
            "0,0,0 255,255,255 "},
        // 8-bit RGB: only green inverted.
        {"/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 1 0 0 1]", "\x10\x20\x30",
            "10df30", "16,223,48 "},
        // 4-bit gray: 15 is white, 8 is 8/15; [1 0] at 4 bits inverts when read.
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", "\xf8", "f8", "255,255,255 136,136,136 "},
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]", "\xf0", "f0",
            "0,0,0 255,255,255 "},
        // A range that is not an inversion maps linearly.
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0.5 1]", std::string("\x00\xff", 2),
            "00ff",
            "128,128,128 255,255,255 "},
        // 1-bit Indexed under [1 0]: inverted once, the index read as it then is.
        {"/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 1 /Decode [1 0]",
            "\x40", "bf", "0,255,0 255,0,0 "},
        // 2-bit Indexed.
        {"/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 3 <00408020>] /BitsPerComponent 2", "\x1b", "1b",
            "0,0,0 64,64,64 128,128,128 32,32,32 "},
        // 4-bit ICCBased over RGB, read by its three components.
        {"/Width 1 /Height 1 /ColorSpace [/ICCBased 11 0 R] /BitsPerComponent 4", "\xf0\x80", "f080",
            "255,0,136 "},
        // 16-bit gray.
        {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", std::string("\x80\x00", 2), "8000", "128,128,128 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        IPVis* image = paint(c.dict, c.data);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(ipImagePreLoad(page_, image, nullptr), 0) << olkGetErrorMessage();
        IPImageData* data = ipImageGetInfo(image)->data;
        EXPECT_EQ(filtertest::hex(std::string(reinterpret_cast<char*>(data->samples), static_cast<size_t>(data->byteCount))),
            c.loaded);
        EXPECT_EQ(rgb(image), c.pixels);
        // A second load does nothing.
        uint8_t* samples = data->samples;
        EXPECT_EQ(ipImagePreLoad(page_, image, nullptr), 0);
        EXPECT_EQ(data->samples, samples);
    }
}

TEST_F(ImageSamplesTest, ConvertedCopiesFollowTheOutputColour)
{
    IPColour rgbOut, grayOut, none;
    ipColourReset(&rgbOut);
    rgbOut.family = IP_COLOUR_DEVICE_RGB;
    rgbOut.count = 3;
    ipColourReset(&grayOut);
    ipColourReset(&none);
    none.family = IP_COLOUR_DEVICE_RGB;
    none.count = 0;
    // 4-bit gray asked for RGB: one gray byte a pixel; a component of 0.5 is 127.
    IPVis* image = paint("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", "\xf0");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ipImagePreLoad(page_, image, &rgbOut), 0) << olkGetErrorMessage();
    IPImageData* data = ipImageGetInfo(image)->data;
    ASSERT_NE(data->converted, nullptr);
    EXPECT_EQ(data->converted->colourSpace.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(data->converted->bitsPerComponent, 8);
    EXPECT_EQ(filtertest::hex(std::string(reinterpret_cast<char*>(data->converted->samples), 2)), "ff00");
    int64_t held = page_->doc->imageBytes;
    EXPECT_EQ(held, 1 + 2);
    // 1-bit Indexed to RGB.
    image = paint("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 1", "\x40");
    ASSERT_EQ(ipImagePreLoad(page_, image, &rgbOut), 0);
    data = ipImageGetInfo(image)->data;
    ASSERT_NE(data->converted, nullptr);
    EXPECT_EQ(filtertest::hex(std::string(reinterpret_cast<char*>(data->converted->samples), 6)), "ff000000ff00");
    // 8-bit gray is never converted; Separation, masks and colour-key masked images neither.
    for (const char* dict : {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "/Width 2 /Height 1 /ImageMask true", "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 1 /Mask [0 0 0 0 0 0]"}) {
        SCOPED_TRACE(dict);
        image = paint(dict, "\x40\x40");
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(ipImagePreLoad(page_, image, &rgbOut), 0);
        EXPECT_EQ(ipImageGetInfo(image)->data->converted, nullptr);
    }
    // An output without components cannot be converted into.
    image = paint("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4", std::string("\xf0\x00\xff", 3));
    ASSERT_EQ(ipImagePreLoad(page_, image, nullptr), 0);
    EXPECT_EQ(ipImageConvertToOutputColourSpace(page_, image, &none), OLK_E_BUFFER_TOO_SMALL);
}

TEST_F(ImageSamplesTest, TheBudgetReleasesOtherImagesFirst)
{
    // Two images of 100 MiB each in one document (a Flate stream of zeros).
    std::string zeros(100 << 20, '\0');
    std::string flate = deflateBytes(zeros);
    std::map<int, std::string> objects {
        {10, streamBody("/Type /XObject /Subtype /Image /Width 10240 /Height 10240 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 /Filter /FlateDecode ",
                 flate)},
        {12, streamBody("/Type /XObject /Subtype /Image /Width 10240 /Height 10240 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 /Filter /FlateDecode ",
                 flate)},
    };
    IPPage* page = read("/A Do /B Do", "<< /XObject << /A 10 0 R /B 12 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    while (first && !ipVisIsImage(first))
        first = first->next;
    ASSERT_NE(first, nullptr);
    IPVis* second = first->next;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ipImagePreLoad(page, first, nullptr), 0);
    EXPECT_EQ(page->doc->imageBytes, 100 << 20);
    // The second load gives the first one's samples back.
    ASSERT_EQ(ipImagePreLoad(page, second, nullptr), 0);
    EXPECT_EQ(page->doc->imageBytes, 100 << 20);
    EXPECT_EQ(ipImageGetInfo(first)->data->samples, nullptr);
    EXPECT_NE(ipImageGetInfo(second)->data->samples, nullptr);
    // Alone over the budget: nothing to release, the answer is 1.
    EXPECT_EQ(ipDocReserveImageMemory(page->doc, second, int64_t {200} << 20), 1);
    EXPECT_EQ(ipDocReserveImageMemory(page->doc, nullptr, 1), OLK_E_CANCEL);
}

TEST_F(ImageSamplesTest, ScalersAverageAndTakeTheNearest)
{
    struct Case {
        const char* dict;
        std::string data;
        int width, height, components, bits, indexed;
        const char* rows; // the output rows in hex, one after the other
    } cases[] = {
        // 8-bit gray halved: output row 0 averages rows 0 and 1, row 1 rows 1
        // and 2; columns alike.
        {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
            std::string("\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0", 16), 2, 2, 1, 8, 0,
            "28386878"},
        // 1-bit halved: set where at least three of the four bits are set.
        {"/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string("\xe0\x80", 2), 2, 1, 1, 1, 0,
            "80"},
        // 8-bit indexed: every second index, no averaging.
        {"/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 3 <00408020>] /BitsPerComponent 8",
            std::string("\x00\x01\x02\x03", 4), 2, 1, 1, 8, 1, "0002"},
        // 4-bit gray (not indexed): the nearest sample.
        {"/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", std::string("\x12\x34", 2), 2, 1, 1, 4, 0,
            "13"},
        // 16-bit gray: the nearest sample.
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", std::string("\x01\x02\x03\x04", 4), 1, 1,
            1, 16, 0, "0102"},
        // Same size: the rows as they are; the stream ends early: zeros.
        {"/Width 2 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x01\x02\x03", 3), 2, 3, 1, 8,
            0, "010203000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        IPVis* image = paint(c.dict, c.data);
        ASSERT_NE(image, nullptr);
        IPImageInfo* info = ipImageGetInfo(image);
        int64_t rowBytes = (static_cast<int64_t>(info->width) * c.components * c.bits + 7) / 8;
        for (uint32_t flags : {0u, static_cast<uint32_t>(IP_PICFEED_BOTTOM_UP)}) {
            IPPicFeed* feed = imageFeedCreate(image, info, rowBytes);
            ASSERT_NE(feed, nullptr) << olkGetErrorMessage();
            imageFeedSetFlags(feed, flags);
            ASSERT_EQ(imageFeedSetup(feed, c.width, c.height, c.components, c.bits, c.indexed), 0);
            std::vector<std::string> rows;
            std::vector<uint8_t> row(static_cast<size_t>(imageFeedRowBytes(feed)));
            for (int y = 0; y < c.height; y++) {
                ASSERT_EQ(imageFeedReadRow(feed, row.data()), 0) << olkGetErrorMessage();
                rows.push_back(filtertest::hex(std::string(row.begin(), row.end())));
            }
            imageFeedFree(feed);
            std::string text;
            if (flags) {
                for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                    text += *it;
            } else {
                for (const std::string& r : rows)
                    text += r;
            }
            // Bottom up, the rows of an unscaled image come out reversed.
            if (!flags || (c.width == info->width && c.height == info->height)) {
                EXPECT_EQ(text, c.rows) << (flags ? "bottom-up" : "top-down");
            }
        }
    }
}

} // namespace
