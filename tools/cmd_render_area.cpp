// quarntool render-area <pdf> <page> <out> [--area <l> <b> <r> <t>] [--dpi <n>]
//     [--colour 1..5] [--format jpeg|png|tiff|mtiff|bmp] [--quality <q>]
//     [--smooth <threshold>] [--render-text] [--password P]
//
// Renders a rectangle of a page (page space; the crop box by default) into an
// image file through one smoothed zone render of the layout layer, without
// annotations (as `render` draws pages): 200 dpi,
// colour 4 (RGB) and PNG by default; colour 1 bitmap, 2 dithered, 3 gray, 5
// CMYK (TIFF only). Text is left out unless --render-text. With --smooth, a
// render whose larger side is at most the threshold is drawn at twice the size
// and halved. Pages are 0-based, as `pages` prints them; with mtiff the page
// may be a range "<first>-<last>" or "all", each page one directory of the one
// file. Prints "size=<w>x<h> rect=<l> <b> <r> <t>" (the output rectangle) for
// every page rendered. A refused format and colour pair exits 1 and writes no
// file.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipsettings.h"
#include "rip/rip.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/renderarea.h"
#include "runway2/style.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct AreaOptions {
    const char* pdf = nullptr;
    const char* pages = nullptr;
    const char* out = nullptr;
    bool hasArea = false;
    OLKRect area {};
    double dpi = 200;
    long colour = 4;
    std::string format = "png";
    long quality = 85;
    long smooth = 0;
    bool renderText = false;
    const char* password = nullptr;
};

bool parseDouble(const char* text, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!end || end == text || *end)
        return false;
    *out = v;
    return true;
}

bool parseAreaOptions(int argc, char** argv, AreaOptions* o)
{
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--area") {
            if (i + 4 >= argc)
                return false;
            double v[4];
            for (double& x : v)
                if (!parseDouble(argv[++i], &x) || !(x > -1e7 && x < 1e7))
                    return false;
            o->area = OLKRect {static_cast<float>(v[3]), static_cast<float>(v[0]), static_cast<float>(v[1]),
                static_cast<float>(v[2])};
            o->hasArea = true;
        } else if (a == "--dpi" && more) {
            if (!parseDouble(argv[++i], &o->dpi) || !(o->dpi > 0) || o->dpi > 10000)
                return false;
        } else if (a == "--colour" && more) {
            if (!toolParseNumber(argv[++i], &o->colour) || o->colour < 1 || o->colour > 5)
                return false;
        } else if (a == "--format" && more) {
            o->format = argv[++i];
        } else if (a == "--quality" && more) {
            if (!toolParseNumber(argv[++i], &o->quality) || o->quality < 5 || o->quality > 100)
                return false;
        } else if (a == "--smooth" && more) {
            if (!toolParseNumber(argv[++i], &o->smooth) || o->smooth < 0 || o->smooth > 0x7FFFFFFFL)
                return false;
        } else if (a == "--render-text") {
            o->renderText = true;
        } else if (a == "--password" && more) {
            o->password = argv[++i];
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return false;
        } else if (positional == 0) {
            o->pdf = argv[i];
            positional++;
        } else if (positional == 1) {
            o->pages = argv[i];
            positional++;
        } else if (positional == 2) {
            o->out = argv[i];
            positional++;
        } else {
            return false;
        }
    }
    return positional == 3;
}

// The format bits of a format name; 0 for an unknown one.
uint32_t formatBits(const std::string& name)
{
    if (name == "jpeg")
        return 0x1;
    if (name == "png")
        return 0x10;
    if (name == "tiff")
        return 0x4;
    if (name == "mtiff")
        return 0x400004;
    if (name == "bmp")
        return 0x20;
    return 0;
}

// "<n>", or with a multi-page file "<first>-<last>" or "all": the 0-based
// range; false when malformed.
bool parsePages(const char* text, bool multi, long* first, long* last)
{
    if (multi && std::strcmp(text, "all") == 0) {
        *first = 0;
        *last = -1;
        return true;
    }
    std::string s = text;
    size_t dash = multi ? s.find('-', 1) : std::string::npos;
    if (dash == std::string::npos)
        return toolParseNumber(text, first) && *first >= 0 && (*last = *first, true);
    std::string a = s.substr(0, dash), b = s.substr(dash + 1);
    return toolParseNumber(a.c_str(), first) && toolParseNumber(b.c_str(), last) && *first >= 0
        && *last >= *first;
}

} // namespace

int cmdRenderArea(int argc, char** argv)
{
    static const ToolCommand self = {"render-area",
        "<pdf> <page> <out> [--area <l> <b> <r> <t>] [--dpi <n>] [--colour 1..5] "
        "[--format jpeg|png|tiff|mtiff|bmp] [--quality <q>] [--smooth <threshold>] [--render-text] "
        "[--password P]",
        cmdRenderArea};
    AreaOptions o;
    if (!parseAreaOptions(argc, argv, &o))
        return toolUsage(self);
    uint32_t bits = formatBits(o.format);
    if (!bits)
        return toolUsage(self);
    long first = 0, last = 0;
    if (!parsePages(o.pages, bits == 0x400004, &first, &last))
        return toolUsage(self);
    ripRegister();
    auto fail = [](int code) { return toolAnalysisError(code); };
    return toolWithAnalysisDoc(
        o.pdf, o.password, nullptr, false,
        [&](OLKDoc* doc) -> int {
            // Fonts a page names but does not hold come from the built-in
            // folder and the installed fonts, as for `render`.
            ipSetDefaultResourceFolders();
            ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
            ipSetSystemFontEnumerator();
            olkClearError();
            uint32_t features = 0, xFeatures = 0;
            olkDocGetFeatures(doc, &features, &xFeatures);
            if (o.renderText)
                features |= OLK_FEATURE_RENDER_TEXT;
            else
                features &= ~uint32_t {OLK_FEATURE_RENDER_TEXT};
            olkDocSetFeatures(doc, features, xFeatures);
            long end = last < 0 ? static_cast<long>(doc->pageCount) - 1 : last;
            if (first >= static_cast<long>(doc->pageCount) || end >= static_cast<long>(doc->pageCount))
                return fail(OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number specified"));
            OLKStyle* style = olkStyleCreate(doc->engine);
            PicStyle* picStyle = style ? olkPicStyleCreate() : nullptr;
            if (!picStyle) {
                olkStyleFree(style);
                return fail(olkErrorOr(OLK_E_OUT_OF_MEMORY));
            }
            olkPicStyleSetFlags(picStyle, bits);
            olkPicStyleSetQuality(picStyle, static_cast<int>(o.quality));
            picStyle->colourFormat = static_cast<int32_t>(o.colour);
            olkStyleSetPicStyle(style, picStyle);
            int rc = 0;
            for (long index = first; index <= end && !rc; index++) {
                OLKPage* page = olkDocGetPage(doc, static_cast<int>(index));
                if (!page) {
                    rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                    break;
                }
                OLKZoneRender render;
                std::memset(&render, 0, sizeof render);
                render.page = page;
                render.zone = o.hasArea ? &o.area : nullptr;
                render.style = style;
                render.path = o.out;
                render.resolution = o.dpi;
                render.exportFlag = 1;
                render.noAnnotations = 1;
                render.smoothThreshold = static_cast<int32_t>(o.smooth);
                rc = olkPageRenderZoneSmooth(&render);
                olkPageFree(page);
                if (!rc) {
                    const OLKRect& r = render.outputRect;
                    std::printf("size=%.0fx%.0f rect=%g %g %g %g\n", static_cast<double>(r.right - r.left),
                        static_cast<double>(r.top - r.bottom), static_cast<double>(r.left),
                        static_cast<double>(r.bottom), static_cast<double>(r.right),
                        static_cast<double>(r.top));
                }
            }
            // The multi-page file is finished when its stream is closed (a
            // failed page has marked it to be left out).
            olkPicStyleReleaseHook(picStyle);
            olkStyleFree(style);
            olkPicStyleFree(picStyle);
            return rc ? fail(rc) : 0;
        },
        fail);
}
