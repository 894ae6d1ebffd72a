// The TIFF picture writer: gray, RGB, CMYK, Lab or palette rows at the
// picture's depth, PackBits (or CCITT Group 3 or 4 for 1-bit rows when the
// style asks), the ICC profile of an ICCBased picture, and the descriptive tags.
#include "runway2/exportcommon.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipcolour.h"
#include "ipfarray.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipimage.h"
#include "ipimagefeed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
// The TIFF library is loaded when a picture is first written as TIFF.
#include "global/image/olktiffapi.h"

namespace {

// The ICC profile bytes of an ICCBased picture's stream, empty when none.
std::vector<uint8_t> iccProfile(PictureInfo* item)
{
    std::vector<uint8_t> bytes;
    IPArray* array = item->info->data->colourSpace.spaceArray;
    if (item->info->data->colourSpace.family != IP_COLOUR_ICC || !array || ipArrayGetCount(array) < 2)
        return bytes;
    // An ICCBased space is an array of its name and the profile stream, so the stream is element
    // 1, possibly behind a reference.
    IPObj* value = ipArrayGet(array, 1);
    if (value && value->type == IPOBJ_REF)
        value = ipDocResolveRef(item->page && item->page->doc ? item->page->doc->ipDoc : nullptr, value->v.ref);
    // The profile is an extra: if its stream cannot be opened, the error is cleared and the
    // picture goes out without it.
    if (!value || value->type != IPOBJ_STREAM || ipStreamRewind(value->v.stream) != 0) {
        olkClearError();
        return bytes;
    }
    uint8_t buffer[65536];
    // The size is checked before each append, so reading ends once 64 MiB (67108864 bytes) is
    // held, though the last chunk can pass that by almost 64 KiB.
    for (int n; (n = ipStreamRead(value->v.stream, buffer, sizeof buffer)) > 0 && bytes.size() < (64u << 20);)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ipStreamCloseFiles(value->v.stream);
    olkClearError();
    return bytes;
}

} // namespace

int generateTIFF(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share, int, int noSoftMask)
{
    if (width < 1 || height < 1 || width > 0x7fffffff || height > 0x7fffffff)
        return OLK_SET_ERROR(OLK_E_RANGE, "generateTIFF");
    // The merge must come before exportPlan, which reads the changed component count; CMYK is kept
    // here, giving rows of 5 components with the alpha.
    ExportSoftMask merged(item, true, noSoftMask);
    RowPlan plan;
    if (int rc = exportPlan(item, style, kExportTIFF, &plan))
        return rc;
    if (plan.palette && item->baseComponents != 3)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output non-rgb paletted TIFF image");
    if (plan.photometric < 0)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown photometric for TIFF image");
    // The temporary file is made beside the target, so the closing rename stays within one
    // directory and replaces the target in one step.
    std::string temporary = std::string(path) + ".XXXXXX";
    // mkstemp writes the chosen characters over the X's in place, so temporary afterwards names
    // the real file.
    int fd = mkstemp(temporary.data());
    // When this succeeds the TIFF handle takes over fd and TIFFClose closes it; when it fails, fd
    // must still be closed here.
    TIFF* tiff = fd >= 0 ? TIFFFdOpen(fd, temporary.c_str(), "w") : nullptr;
    if (!tiff) {
        if (fd >= 0) {
            close(fd);
            unlink(temporary.c_str());
        }
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create TIFF file '%s'", path);
    }
    IPPicFeed* feed = exportOpenFeed(item, plan, width, height, item->flipped ? static_cast<uint32_t>(IP_PICFEED_BOTTOM_UP) : 0u);
    if (!feed) {
        int rc = olkErrorOr(OLK_E_INVALID_IMAGE);
        TIFFClose(tiff);
        unlink(temporary.c_str());
        return rc;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    // Depth and component count come before the extra samples and the colour map, because libtiff
    // measures those two against them.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(plan.outBits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(plan.outComponents));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(resolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(resolution));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The plan's numbers are TIFF's own: 0 white-is-zero, 1 black-is-zero, 2 RGB, 3 palette, 5
    // CMYK, 8 Lab.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(plan.photometric));
    if (plan.cmyk)
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (plan.alpha) {
        // The colour samples are not premultiplied: unassociated alpha.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> profile = iccProfile(item);
    if (!profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    std::string description = exportText(item, style->caption) + ". " + exportText(item, style->credit);
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &local);
    TIFFSetField(tiff, TIFFTAG_DATETIME, stamp);
    TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, doc && doc->path ? doc->path : "");
    // TIFF counts pages from 0, unlike the PNG text, and a total of 0 means it is not known.
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(item->page ? item->page->pageIndex : 0), static_cast<uint16_t>(0));
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Written using Orlec Technology");
    uint16_t compression = COMPRESSION_PACKBITS;
    // The fax codings take only single-component 1-bit rows. Elsewhere the style's flags are
    // ignored and PackBits stays; when both flags are set, Group 3 wins.
    if (plan.outBits == 1 && plan.outComponents == 1 && !plan.palette) {
        if (style->flags & PIC_TIFF_G3)
            compression = COMPRESSION_CCITTFAX3;
        else if (style->flags & PIC_TIFF_G4)
            compression = COMPRESSION_CCITTFAX4;
    }
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // The whole picture is one strip, so its rows are written in order from the first to the last.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    if (plan.palette) {
        // The map needs an entry for each possible index, 16 at 4 bits and 256 at 8; those past
        // the table stay black.
        int n = plan.outBits == 8 ? 256 : 1 << plan.outBits;
        std::vector<uint16_t> r(static_cast<size_t>(n), 0), g(static_cast<size_t>(n), 0), b(static_cast<size_t>(n), 0);
        for (int i = 0; i < item->entries && i < n; i++) {
            // Multiplying by 257 spreads a byte over 16 bits exactly: 255 becomes 65535 and 128
            // becomes 32896.
            r[static_cast<size_t>(i)] = static_cast<uint16_t>(item->table[3 * i] * 257);
            g[static_cast<size_t>(i)] = static_cast<uint16_t>(item->table[3 * i + 1] * 257);
            b[static_cast<size_t>(i)] = static_cast<uint16_t>(item->table[3 * i + 2] * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    ExportRows rows(item, plan, width);
    int rc = 0;
    for (int64_t y = 0; y < height && !rc; y++) {
        uint8_t* row = nullptr;
        if ((rc = rows.next(feed, &row)) != 0)
            break;
        if (plan.outBits == 16) {
            // The feed's samples are big-endian; libtiff takes them in host order.
            int64_t samples = width * plan.outComponents;
            // Each sample is read whole into v before it is written back over the same two bytes,
            // so the change can be made in place. Bytes 0x12 0x34 become the value 0x1234 in
            // either host order.
            uint16_t* wide = reinterpret_cast<uint16_t*>(row);
            for (int64_t i = 0; i < samples; i++) {
                const uint8_t* b = row + 2 * i;
                uint16_t v = static_cast<uint16_t>(b[0] << 8 | b[1]);
                std::memcpy(wide + i, &v, 2);
            }
        }
        if (TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0) < 0)
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Failed to write TIFF file '%s'", path);
        if (progress) {
            olkProgressStep(progress, share / static_cast<float>(height));
            olkProgressMessagePercent(progress, 1, "Writing image...", static_cast<uint64_t>(height), static_cast<uint64_t>(y));
        }
    }
    imageFeedFree(feed);
    // Closing writes out the TIFF directory, so it must come before the rename.
    TIFFClose(tiff);
    if (!rc && std::rename(temporary.c_str(), path) != 0)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Failed to create TIFF file '%s'", path);
    // After a successful rename the temporary name is gone; only a failure leaves something to
    // remove.
    if (rc)
        unlink(temporary.c_str());
    return rc;
}
