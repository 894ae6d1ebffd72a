// The renderer's export format and colour device chosen for a picture.
#include "global/core/diag.h"
#include "runway2/picture.h"

// Turns the format bits and colour kind of a request into the two renderer codes. The format bits
// are tested in a fixed order, so 0x1 wins over the rest, and 0x400000 matters only with 0x4. Bits
// 0x400004 with kind 5 give format 77 and device 211. A combination the format cannot take returns
// an error before either output is written.
int chooseExportFormat(uint32_t formatBits, int colourKind, int use32Bit, uint32_t* format, uint32_t* device)
{
    // The renderer's format codes: 102 JPEG, 69 TIFF, 77 multi-page TIFF, 47 PNG, 32 BMP.
    uint32_t f;
    if (formatBits & 0x1)
        f = 102;
    else if (formatBits & 0x4)
        f = (formatBits & 0x400000) ? 77 : 69;
    else if (formatBits & 0x10)
        f = 47;
    else if (formatBits & 0x20)
        f = 32;
    else
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown image output format specified");
    uint32_t d;
    switch (colourKind) {
    case 1:
        if (f == 102)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Bitmap output not available for JPEG");
        d = 99;
        break;
    case 2:
        if (f == 102)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Dithered output not available for JPEG");
        d = 101;
        break;
    case 3: d = 100; break;
    case 4: d = use32Bit ? 39 : 5; break;
    case 5:
        if (f != 69 && f != 77)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "CMYK images supported for Tiff output only");
        d = 211;
        break;
    default: return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Output format does not support colour depth requested");
    }
    // Either pointer may be null when the caller does not want that code.
    if (format)
        *format = f;
    if (device)
        *device = d;
    return 0;
}
