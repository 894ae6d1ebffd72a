// Fuzz target: a page drawn by the renderer. The input's first byte chooses
// the colour device, the output size (a few to a few hundred pixels a side)
// and a band memory small enough for several bands; the rest is the content
// stream of the one page of a small document whose resources hold
// extended graphics states with opacities, blend modes (separable and not)
// and soft masks, shading and tiling patterns, shadings of three kinds (one
// radial between nested circles, extended at one end), a transparency group,
// images of several depths, families and masks (one with a soft mask), and
// fonts of three kinds.
// The page is exported as raw rows to a file of the work folder, and for
// some inputs drawn into memory as well.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "rip/rip.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string documentWith(const uint8_t* data, size_t size)
{
    std::string content(reinterpret_cast<const char*>(data), size);
    std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [10 5 190.5 180.25] /Rotate 90"
        " /Contents 5 0 R /Resources 4 0 R >>",
        "<< /ExtGState << /GS1 << /ca 0.5 /CA 0.25 /BM /Multiply >>"
        " /SM1 << /SMask << /S /Luminosity /G 10 0 R /BC [0.5] >> >>"
        " /SM2 << /SMask << /S /Alpha /G 10 0 R >> /ca 0.7 /BM /Screen >> /BM2 << /BM /Overlay /CA 0.5 >>"
        " /BM3 << /BM /Luminosity /ca 0.6 >> /BM4 << /BM /Hue >> /BM5 << /BM /ColorDodge /CA 0.4 >> >>"
        " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"
        " /Sh2 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 60 40]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 1 0] /N 1 >> /Extend [true true] >>"
        " /Sh3 << /ShadingType 4 /ColorSpace /DeviceRGB >>"
        " /Sh4 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 90 110 100 30]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [false true] >> >>"
        " /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray"
        " /Coords [0 0 1 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"
        " /P2 7 0 R /P3 8 0 R >>"
        " /ColorSpace << /Cs2 [/Pattern /DeviceRGB] >>"
        " /XObject << /Im1 6 0 R /Fx1 9 0 R /Im6 11 0 R /Im2 13 0 R /Im3 14 0 R /Im4 15 0 R /Im5 16 0 R >>"
        " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 18 0 R"
        " /F3 << /Type /Font /Subtype /Type1 /FirstChar 32 /LastChar 126 >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"
        " /Length 4 >>\nstream\n\x10\x80\xc0\xff\nendstream",
        // A coloured tiling pattern whose cell fills with itself and the other
        // one, and an uncoloured one with a rotated matrix.
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12"
        " /Resources << /Pattern << /P2 7 0 R /P3 8 0 R >> >> /Length 62 >>\nstream\n"
        "1 0 0 rg 0 0 5 5 re f /Pattern cs /P2 scn 5 5 5 5 re f /P3 scn\nendstream",
        "<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [-2 -2 6 6] /XStep 0.001 /YStep 7"
        " /Matrix [0 1 -1 0 20 0] /Length 12 >>\nstream\n0 0 4 4 re f\nendstream",
        // A transparency group in Multiply, a soft mask's group, and an
        // image with a soft mask.
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>"
        " /Resources << /ExtGState << /G1 << /ca 0.5 /BM /Multiply /SMask << /S /Alpha /G 10 0 R >> >> >> >>"
        " /Length 67 >>\nstream\nq /G1 gs 1 0 0 rg 10 10 80 80 re f 0 0 1 RG 5 w 0 0 m 100 100 l S Q\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>"
        " /Length 60 >>\nstream\n0.8 g 20 20 100 100 re f 0.3 g 50 50 m 150 60 l 90 150 l h f\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8"
        " /SMask 12 0 R /Length 12 >>\nstream\n\xff\x01\x01\x01\xff\x01\x01\x01\xff\x80\x80\x80\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"
        " /Length 4 >>\nstream\n\x01\x55\xaa\xff\nendstream",
        // Images of other depths and families: 4-bit RGB with a colour key,
        // an image mask, 2-bit Indexed with a Decode range, 16-bit CMYK with
        // an explicit mask (object 17).
        "<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 4"
        " /Mask [0 3 0 15 2 9] /Length 10 >>\nstream\n\x12\x34\x56\x78\x9a\xbc\xde\xf0\x0f\x1e\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 9 /Height 2 /ImageMask true /Decode [1 0]"
        " /Length 4 >>\nstream\n\xa5\x80\x5a\x00\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 5 /Height 2 /ColorSpace [/Indexed /DeviceRGB 2 <ff000000ff000000ff>]"
        " /BitsPerComponent 2 /Decode [3 0] /Length 4 >>\nstream\n\x1b\xe4\x6c\x93\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 16"
        " /Mask 17 0 R /Length 16 >>\nstream\n\x00\x01\x80\x00\xff\xff\x12\x34\x40\x00\x00\x00\xc0\x00\x00\xff\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true"
        " /Length 4 >>\nstream\n\x90\x60\x60\x90\nendstream",
        // Fonts: the standard Helvetica (F1), a Type 3 font of a filled
        // square (a) and a wide-stroked ring (b) (F2), and a font without a
        // program (F3).
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
        " /CharProcs << /a 19 0 R /b 20 0 R >> /Encoding << /Differences [97 /a /b] >>"
        " /FirstChar 97 /LastChar 98 /Widths [1000 900] >>",
        "<< /Length 40 >>\nstream\n1000 0 0 0 800 800 d1 100 0 600 600 re f\nendstream",
        "<< /Length 43 >>\nstream\n900 0 d0 0 0 1 RG 80 w 150 150 600 600 re S\nendstream",
    };
    const size_t count = sizeof objects / sizeof objects[0];
    std::string out = "%PDF-1.7\n";
    size_t at[count];
    for (size_t i = 0; i < count; i++) {
        at[i] = out.size();
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
    for (size_t a : at) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || size < 1 || ipdInit() != 0)
        return 0;
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetPageMemoryLimit(int64_t(64) << 20);
    ipSetDefaultResourceFolders(); // the standard fonts' programs
    static const uint32_t devices[] = {RIP_DEVICE_RGB, RIP_DEVICE_RGBA, RIP_DEVICE_GRAY, RIP_DEVICE_MONO,
        RIP_DEVICE_DITHER, RIP_DEVICE_CMYK};
    uint8_t choice = data[0];
    std::string pdf = documentWith(data + 1, size - 1);
    std::string path = fuzzing::writeInput("render.pdf", pdf.data(), pdf.size());
    IPDoc* doc = path.empty() ? nullptr : ipDocCreate(path.c_str());
    if (IPPage* page = doc ? ipDocLoadPage(doc, 0) : nullptr) {
        ipParseContextSetBudget(page->parseContext, 200000, 0);
        OLKRect area {};
        ripPageArea(page, &area);
        RipStats stats {};
        RipRequest r {};
        r.doc = doc;
        r.page = page;
        r.area = &area;
        r.outputWidth = static_cast<float>(8 + (choice >> 3) * 12);
        r.outputHeight = static_cast<float>(5 + (choice & 0x38) * 3);
        r.deviceCode = devices[choice % 6];
        r.formatCode = RIP_FORMAT_RAW;
        r.bandMemoryKB = 1 + (choice & 3);
        r.exportMode = 1;
        r.stats = &stats;
        std::snprintf(r.outputPath, sizeof r.outputPath, "%s/render.raw", fuzzing::workFolder().c_str());
        ripExportPage(&r);
        // The same objects into memory, through the memory-piece writers.
        if (choice & 0x40) {
            OLKRect pixels {r.outputHeight, 0, 0, r.outputWidth};
            std::free(ripDisplayListToMem(page, ipPageGetFirstVisObj(page, nullptr), &pixels, 0.5f, &area));
        }
        ipPageRelease(page);
    }
    ipDocFree(doc);
    ipdTerm();
    olkClearError();
    return 0;
}
