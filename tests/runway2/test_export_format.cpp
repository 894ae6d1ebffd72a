// The renderer's export format and colour device for a picture's format bits
// and colour kind, and the pairs a format cannot hold.
#include "global/core/diag.h"
#include "runway2/picture.h"

#include <gtest/gtest.h>

TEST(ExportFormat, BitsAndColourKinds)
{
    struct Case {
        uint32_t bits;
        int kind;
        int use32;
        int rc;
        uint32_t format, device;
    };
    const Case cases[] = {
        {0x1, 4, 0, 0, 102, 5},
        {0x1, 3, 0, 0, 102, 100},
        {0x1, 1, 0, 24, 0, 0}, // no bitmaps in JPEG
        {0x1, 2, 0, 24, 0, 0},
        {0x1, 5, 0, 24, 0, 0}, // CMYK only in TIFF
        {0x4, 5, 0, 0, 69, 211},
        {0x400004, 5, 0, 0, 77, 211},
        {0x4, 1, 0, 0, 69, 99},
        {0x10, 2, 0, 0, 47, 101}, // 0x10 is PNG, as the image streams have it
        {0x20, 4, 1, 0, 32, 39}, // 0x20 is BMP
        {0x20, 5, 0, 24, 0, 0},
        {0x11, 4, 0, 0, 102, 5}, // JPEG is tested first
        {0x40, 4, 0, 14, 0, 0},
        {0x4, 9, 0, 14, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t format = 0, device = 0;
        olkClearError();
        EXPECT_EQ(chooseExportFormat(c.bits, c.kind, c.use32, &format, &device), c.rc)
            << "bits " << c.bits << " kind " << c.kind;
        if (c.rc == 0) {
            EXPECT_EQ(format, c.format) << "bits " << c.bits << " kind " << c.kind;
            EXPECT_EQ(device, c.device) << "bits " << c.bits << " kind " << c.kind;
        } else {
            EXPECT_EQ(olkGetError(), c.rc);
        }
    }
}
