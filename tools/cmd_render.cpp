// quarntool render <pdf> <page|all> <out-prefix> [--dpi N] [--format png|ppm|tif|jpg|bmp]
//     [--device rgb|rgba|gray|mono|dither|cmyk] [--band-kb N] [--stats] [--password P]
//     [--annotations|--no-annotations] [--cmyk-profile default|<file.icc>]
//
// Draws pages (0-based, as `pages` prints them) into image files: the CropBox
// turned by /Rotate, each side ceil(side x dpi / 72) pixels (72 dpi, png and
// rgb by default; bands of at most 20000 KB). Files are <out-prefix>-<page>.<ext>;
// a tif of `all` is one multi-page <out-prefix>.tif. ppm is the raw rows
// behind a P6 (rgb, rgba with its filler dropped), P5 (gray) or P4 (mono,
// dither; bits inverted) header; cmyk is written only as tif. Annotations are
// drawn over the page unless --no-annotations is given. CMYK colours become
// RGB by the fixed formula unless --cmyk-profile sets up colour management
// with that ICC profile ("default": the one the application sets up), so a
// page can be drawn as the application's view draws it.
//
// One line per page: "<page> <width> <height> <file>", with --stats followed
// by what the page needed: text= type3= paths= images= patterns= shadings=
// meshes= transparency= skipped=. Exit 0 when every page was drawn (a content
// problem is a warning on stderr), 1 otherwise; a refused device and format or
// a page out of range exits 1 before any file exists. What the renderer tells
// (a shading kind drawn in grey) goes to stderr, each text once.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"
#include "global/image/olkimage.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "rip/rip.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

struct RenderOptions {
    const char* pdf = nullptr;
    const char* pages = nullptr;
    const char* prefix = nullptr;
    double dpi = 72;
    std::string format = "png";
    std::string device = "rgb";
    long bandKB = 20000;
    bool stats = false;
    bool annotations = true;
    const char* password = nullptr;
    const char* cmykProfile = nullptr;
};

int refuse(int code, const char* message)
{
    OLK_SET_ERROR(code, "%s", message);
    std::fprintf(stderr, "quarntool: error %d: %s\n", code, olkGetErrorMessage());
    return 1;
}

// The renderer's notices: each text once a run.
void printNotice(void* user, const char* text)
{
    (void)user;
    static std::set<std::string> told;
    if (text && told.insert(text).second)
        std::fprintf(stderr, "quarntool: %s\n", text);
}

int libraryFailure()
{
    int code = olkGetError();
    const char* message = olkGetErrorMessage();
    std::fprintf(stderr, "quarntool: error %d: %s\n", code,
        message && *message ? message : olkErrorCodeText(code));
    return 1;
}

bool parseRenderOptions(int argc, char** argv, RenderOptions* o)
{
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--dpi") {
            if (!value(&v))
                return false;
            char* end = nullptr;
            o->dpi = std::strtod(v, &end);
            if (!end || *end || !(o->dpi > 0) || o->dpi > 100000)
                return false;
        } else if (a == "--format") {
            if (!value(&v))
                return false;
            o->format = v;
        } else if (a == "--device") {
            if (!value(&v))
                return false;
            o->device = v;
        } else if (a == "--band-kb") {
            if (!value(&v))
                return false;
            long n = 0;
            if (!toolParseNumber(v, &n) || n <= 0 || n > (1L << 30))
                return false;
            o->bandKB = n;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--annotations" || a == "--no-annotations") {
            o->annotations = a == "--annotations";
        } else if (a == "--password") {
            if (!value(&o->password))
                return false;
        } else if (a == "--cmyk-profile") {
            if (!value(&o->cmykProfile) || !*o->cmykProfile)
                return false;
        } else if (positional == 0) {
            o->pdf = argv[i];
            positional++;
        } else if (positional == 1) {
            o->pages = argv[i];
            positional++;
        } else if (positional == 2) {
            o->prefix = argv[i];
            positional++;
        } else {
            return false;
        }
    }
    return positional == 3;
}

} // namespace

int cmdRender(int argc, char** argv)
{
    static const ToolCommand self = {"render",
        "<pdf> <page|all> <out-prefix> [--dpi N] [--format png|ppm|tif|jpg|bmp] "
        "[--device rgb|rgba|gray|mono|dither|cmyk] [--band-kb N] [--stats] [--password P] "
        "[--annotations|--no-annotations] [--cmyk-profile default|<file.icc>]",
        cmdRender};
    RenderOptions o;
    if (!parseRenderOptions(argc, argv, &o))
        return toolUsage(self);
    struct Device {
        const char* name;
        uint32_t code;
    } devices[] = {{"rgb", RIP_DEVICE_RGB}, {"rgba", RIP_DEVICE_RGBA}, {"gray", RIP_DEVICE_GRAY},
        {"mono", RIP_DEVICE_MONO}, {"dither", RIP_DEVICE_DITHER}, {"cmyk", RIP_DEVICE_CMYK}};
    struct Format {
        const char* name;
        uint32_t code;
    } formats[] = {{"png", RIP_FORMAT_PNG}, {"ppm", RIP_FORMAT_RAW}, {"tif", RIP_FORMAT_TIFF}, {"jpg", RIP_FORMAT_JPEG},
        {"bmp", RIP_FORMAT_BMP}};
    uint32_t device = 0, format = 0;
    for (const Device& d : devices)
        if (o.device == d.name)
            device = d.code;
    for (const Format& f : formats)
        if (o.format == f.name)
            format = f.code;
    if (!device || !format)
        return toolUsage(self);
    bool all = std::strcmp(o.pages, "all") == 0;
    long only = -1;
    if (!all && (!toolParseNumber(o.pages, &only) || only < 0))
        return toolUsage(self);
    // Pairs no writer takes are refused before anything is opened.
    if (device == RIP_DEVICE_CMYK && format != RIP_FORMAT_TIFF)
        return refuse(OLK_E_UNEXPECTED_FORMAT, "CMYK images supported for Tiff output only");
    if (format == RIP_FORMAT_JPEG && (device == RIP_DEVICE_MONO || device == RIP_DEVICE_DITHER))
        return refuse(OLK_E_UNEXPECTED_FORMAT, "Unable to write CMYK or bitmaps in JPEG format");
    if (o.cmykProfile
        && olkColourInit(std::strcmp(o.cmykProfile, "default") == 0 ? nullptr : o.cmykProfile) != 0)
        return libraryFailure();
    ripRegister();
    return toolWithPdf(o.pdf, o.password, [&](IPDoc* doc) -> int {
        // Fonts a page names but does not hold come from the built-in folder
        // and the installed fonts, as the application sets them up. The
        // enumerator asks the font configuration only when a font needs an
        // installed face: starting it for every page cost more than drawing
        // a page of plain text.
        ipSetDefaultResourceFolders();
        ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
        ipSetSystemFontEnumerator();
        olkClearError();
        int count = doc->pageCount;
        if (!all && only >= count)
            return refuse(OLK_E_RANGE, ("Page " + std::to_string(only) + " out of range (the document has "
                                           + std::to_string(count) + " pages)").c_str());
        bool multi = all && format == RIP_FORMAT_TIFF;
        OLKImageStream* stream = nullptr;
        std::string multiPath = std::string(o.prefix) + ".tif";
        if (multi) {
            stream = olkImageStreamCreate(OLK_IMAGE_TIFF, multiPath.c_str());
            if (!stream)
                return libraryFailure();
        }
        int exitCode = 0;
        // The pages draw into one set of band buffers.
        RipBandStore* bands = ripBandStoreCreate();
        for (int i = all ? 0 : static_cast<int>(only); i < (all ? count : only + 1); i++) {
            IPPage* page = ipDocLoadPage(doc, i);
            if (!page) {
                libraryFailure();
                exitCode = 1;
                break;
            }
            OLKRect area {};
            ripPageArea(page, &area);
            int64_t width = 0, height = 0;
            ripOutputSize(&area, o.dpi, &width, &height);
            std::string ext = o.format;
            std::string file = multi ? multiPath : std::string(o.prefix) + "-" + std::to_string(i) + "." + ext;
            std::string target = file;
            RipRequest request {};
            RipStats stats {};
            request.doc = doc;
            request.page = page;
            request.area = &area;
            request.outputWidth = static_cast<float>(width);
            request.outputHeight = static_cast<float>(height);
            request.resolution = static_cast<uint32_t>(o.dpi + 0.5);
            request.deviceCode = device;
            request.formatCode = multi ? RIP_FORMAT_TIFF_MULTI : format;
            request.imageStream = stream;
            request.jpegQuality = 90;
            request.bandMemoryKB = static_cast<int32_t>(o.bandKB);
            request.exportMode = 1;
            request.noAnnotations = o.annotations ? 0 : 1;
            request.stats = &stats;
            request.messageCallback = printNotice;
            request.bandStore = bands;
            // ppm: the raw rows behind their header; rgba's filler is left
            // out by drawing on the rgb device, whose pixels are the same.
            std::string header;
            if (format == RIP_FORMAT_RAW) {
                bool bits = device == RIP_DEVICE_MONO || device == RIP_DEVICE_DITHER;
                header = std::string(bits ? "P4" : device == RIP_DEVICE_GRAY ? "P5" : "P6") + "\n"
                    + std::to_string(width) + " " + std::to_string(height) + "\n" + (bits ? "" : "255\n");
                request.rawHeader = header.c_str();
                request.rawInvertBilevel = 1;
                if (device == RIP_DEVICE_RGBA)
                    request.deviceCode = RIP_DEVICE_RGB;
            }
            int rc = 0;
            std::snprintf(request.outputPath, sizeof request.outputPath, "%s", target.c_str());
            if (target.size() >= sizeof request.outputPath)
                rc = OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "%s", target.c_str());
            if (!rc)
                rc = ripExportPage(&request);
            bool drawn = rc == 0 || (stats.parseStatus && rc == stats.parseStatus);
            if (rc && drawn)
                std::fprintf(stderr, "quarntool: warning: page %d: %s\n", i, olkGetErrorMessage());
            if (!drawn) {
                libraryFailure();
                exitCode = 1;
                ipPageRelease(page);
                if (stream)
                    stream->failed = 1;
                break;
            }
            std::printf("%d %" PRId64 " %" PRId64 " %s", i, width, height, target.c_str());
            if (o.stats)
                std::printf(" text=%" PRId64 " type3=%" PRId64 " paths=%" PRId64 " images=%" PRId64
                            " patterns=%" PRId64 " shadings=%" PRId64 " meshes=%" PRId64 " transparency=%" PRId64
                            " skipped=%" PRId64,
                    stats.text, stats.type3, stats.paths, stats.images, stats.patterns, stats.shadings, stats.meshes,
                    stats.transparency, stats.skipped);
            std::printf("\n");
            std::fflush(stdout);
            ipPageRelease(page);
        }
        ripBandStoreFree(bands);
        if (stream)
            olkImageStreamClose(stream);
        return exitCode;
    });
}
