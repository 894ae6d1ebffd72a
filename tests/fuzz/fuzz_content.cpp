// Fuzz target: page content into the display list. The input is the content
// stream of the one page of a small document whose resources name a font,
// extended graphics states (one with a soft mask), colour spaces (Separation
// with a calculator tint, Indexed, Pattern), a shading and a shading pattern,
// a tiling pattern that draws itself, forms (one that draws itself, one that
// draws the other, one under a layer), images (gray, a stencil mask, one with a
// soft mask), layers (one a direct dictionary), and fonts of every kind the text operators meet (a
// standard font, a Type 0 font with W and ToUnicode, a Type 3 font, a
// TrueType font with Differences and Widths, a vertical CID font, a symbol
// font). The page is loaded, its content read
// (ipPageGetFirstVisObj), the display list walked (each object's box, each
// image's samples, each layer's visibility, each text object exploded and laid
// out again with its characters' quads and codes), the tiling pattern's cell
// read as a list of its own and the soft mask made as an image.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkchainbuff.h"
#include "ipcontent.h"
#include "ipd.h"
#include "ipfontunicode.h"
#include "iptext.h"
#include "iptline.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "iplayers.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

std::string stream(const std::string& dict, const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

// The document around the content: object 5 is the page's content stream.
std::string documentWith(const uint8_t* data, size_t size)
{
    std::map<int, std::string> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] /D << /BaseState /ON"
                 " /OFF [21 0 R] /Order [20 0 R [21 0 R]] >> >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources 4 0 R >>";
    objects[4] = "<< /Font << /F1 6 0 R /F2 30 0 R /F3 33 0 R /F4 35 0 R /F5 36 0 R /F6 << /Type /Font"
                 " /Subtype /TrueType /BaseFont /Wingdings >> >>"
                 " /ExtGState << /GS1 << /CA 0.5 /ca 0.5 /LW 2 /BM /Multiply >> /GS2 << /ca 0.2 >>"
                 " /SM << /SMask << /S /Luminosity /G 7 0 R >> >> >>"
                 " /ColorSpace << /CS1 /DeviceCMYK /CS2 [/Indexed /DeviceRGB 1 <FF000000FF00>]"
                 " /CS3 [/Separation /Spot /DeviceRGB 12 0 R] /CS4 [/Pattern /DeviceRGB]"
                 " /CS5 [/Lab << /WhitePoint [0.95 1 1.09] /Range [-60 60 -60 60] >>] >>"
                 " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false]"
                 " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"
                 " /Pattern << /P1 13 0 R /P2 << /PatternType 2 /Matrix [1 0 0 1 5 5] /Shading << /ShadingType 3"
                 " /ColorSpace /DeviceGray /Coords [0 0 0 10 10 50] /Function 14 0 R >> >> >>"
                 " /XObject << /Fm1 7 0 R /Im1 8 0 R /Fm2 9 0 R /Fm3 10 0 R /Mk 11 0 R /Im2 15 0 R >>"
                 " /Properties << /MC1 20 0 R /MC2 21 0 R /MD << /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AllOn >>"
                 " /MC3 << /Type /OCG /Name (direct) >> >> >>";
    objects[5] = "<< /Length " + std::to_string(size) + " >>\nstream\n"
        + std::string(reinterpret_cast<const char*>(data), size) + "\nendstream";
    objects[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objects[7] = stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources 4 0 R",
        "0 0 m 10 10 l S /Im1 Do /Fm1 Do BT /F1 5 Tf (f) Tj ET");
    objects[8] = stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray"
                        " /BitsPerComponent 8 /Decode [1 0] /SMask 11 0 R",
        "\x10\x80\xc0\xff");
    objects[9] = stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [0 1 -1 0 50 0] /Resources 4 0 R",
        "q /GS2 gs /Fm1 Do Q /Fm3 Do /MC1 BMC 1 0 0 rg 0 0 5 5 re f EMC");
    objects[10] = stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /OC 21 0 R /Resources 4 0 R",
        "/Fm2 Do 0 0 10 10 re W n /Sh1 sh");
    objects[11] = stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true /Decode [1 0]", "\xa5");
    objects[12] = stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup 0.5 mul exch dup mul 1 }");
    objects[13] = stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                         " /Resources << /Pattern << /P1 13 0 R >> /XObject << /Im1 8 0 R >> >>",
        "/Pattern cs /P1 scn 0 0 5 5 re f q 5 0 0 5 5 5 cm /Im1 Do Q");
    objects[14] = stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 4", "\x0f\x80");
    objects[15] = stream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace 16 0 R /BitsPerComponent 2",
        "\x1b");
    objects[16] = "[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]";
    objects[30] = "<< /Type /Font /Subtype /Type0 /BaseFont /CID /Encoding /Identity-H /DescendantFonts [31 0 R]"
                  " /ToUnicode 32 0 R >>";
    objects[31] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /CID /CIDSystemInfo << /Registry (Adobe)"
                  " /Ordering (Identity) /Supplement 0 >> /DW 600 /W [1 [500 600] 10 20 300 3 [NaN 1e30]] >>";
    objects[32] = stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo"
                             " << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /T def"
                             " 1 begincodespacerange <0000> <FFFF> endcodespacerange"
                             " 3 beginbfchar <0001> <00660069> <0002> <0041004200430044> <0003> <D83DDE00>"
                             " endbfchar 1 beginbfrange <0010> <0020> <0061> endbfrange endcmap"
                             " CMapName currentdict /CMap defineresource pop end end");
    objects[33] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0]"
                  " /CharProcs << /a 34 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97"
                  " /Widths [10] /Resources 4 0 R >>";
    objects[34] = stream("", "10 0 d0 0 0 5 5 re f");
    objects[35] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 30 /LastChar 40"
                  " /Widths [1 2 3 4 5 6 7 8 9 10 11] /Encoding << /BaseEncoding /WinAnsiEncoding"
                  " /Differences [32 /space /uni20AC /f_i /a20 /g3] >> >>";
    objects[36] = "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts"
                  " [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /V /CIDSystemInfo << /Registry (Adobe)"
                  " /Ordering (Identity) /Supplement 0 >> /DW2 [880 -1000] >>] >>";
    objects[20] = "<< /Type /OCG /Name (one) >>";
    objects[21] = "<< /Type /OCG /Name (two) >>";
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> at;
    for (const auto& [number, body] : objects) {
        at[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    int count = objects.rbegin()->first + 1;
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
    for (int number = 1; number < count; number++) {
        char line[24];
        auto it = at.find(number);
        if (it != at.end())
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
        else
            std::snprintf(line, sizeof line, "0000000000 00001 f \n");
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref)
        + "\n%%EOF\n";
}

void walk(IPPage* page, IPVis* first)
{
    for (IPVis* vis = first; vis; vis = ipVisGetNextInTree(vis)) {
        ipVisGetBBox(vis);
        if (vis->layer)
            ipOCIsVisibleWithParents(vis->layer);
        if (ipVisIsImage(vis))
            ipImagePreLoad(page, vis, nullptr);
        if (vis->kind == IP_VIS_PATH) {
            IPVisPath* path = static_cast<IPVisPath*>(vis);
            if (path->fillColour.family == IP_COLOUR_PATTERN && path->fillColour.patternStream) {
                // The cell of a tiling pattern, as the renderer reads it.
                OLKChain* arena = olkChainCreate(4096);
                ipPageParseContentList(page, path->fillColour.patternStream, arena, nullptr, &path->matrix, nullptr);
                olkChainFree(arena);
            }
            IPColour device;
            ipColourToDeviceColour(page, &device, &path->fillColour, nullptr);
        }
        if (vis->kind == IP_VIS_TEXT) {
            // Explode into a line, lay out again, ask for quads and codes.
            int count = 0;
            IPVisText** runs = ipTextExplode(page->arena, vis, &count);
            TLine* line = ipTLCreate(page);
            for (int i = 0; runs && line && i < count; i++)
                ipTLAppendChar(line, runs[i]);
            std::free(runs);
            ipTLComputeBBox(line);
            IChar* text = ipTLGetLineStr(line);
            std::free(text);
            IPMatrix end;
            ipTextLayout(vis, nullptr, &end);
            OLKQuad quad;
            ipTextGetCharQuad(&quad, vis, 0);
            if (const CharRecord* r = ipTextGetFirstRecord(vis)) {
                IPFont* font = ipTextGetFont(vis);
                ipFontMapUnicode(font, r->unicode, 1);
                IChar* s = ipFontGetUnicodeStr(font, r->code);
                std::free(s);
            }
        }
        OLKChain* arena = nullptr;
        IPMatrix unit {1, 0, 0, 1, 0, 0};
        if (ipVisMakeSoftMaskImage(page, vis, nullptr, &arena, &unit, nullptr))
            olkChainFree(arena);
        olkClearError();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetPageMemoryLimit(int64_t(64) << 20);
    std::string pdf = documentWith(data, size);
    std::string path = fuzzing::writeInput("content.pdf", pdf.data(), pdf.size());
    IPDoc* doc = path.empty() ? nullptr : ipDocCreate(path.c_str());
    if (IPPage* page = doc ? ipDocLoadPage(doc, 0) : nullptr) {
        // A fuzzed page may not run for long.
        ipParseContextSetBudget(page->parseContext, 200000, 0);
        int status = 0;
        walk(page, ipPageGetFirstVisObj(page, &status));
        ipPageCountContentObjs(page);
        ipPageRelease(page);
    }
    ipDocFree(doc);
    ipdTerm();
    olkClearError();
    return 0;
}
