// quarntool pages <pdf> [--password P]: loads every page of a PDF, reads its
// content, and prints one line per page:
//   <index> media=<l b r t> crop=<l b r t> rotate=<deg> objects=<n>
// index is 0-based; the boxes are the page's MediaBox and CropBox with
// inheritance applied (edges in order, the CropBox cut to the MediaBox);
// rotate is the displayed rotation (the inherited /Rotate taken modulo 360);
// objects counts the objects of the display list, guides and the margin
// frame not included. Numbers are written as olkFloatToStr writes them. A page
// that cannot be loaded ends the listing with the library's message (exit 1).
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"

#include <cstdio>

namespace {

void printBox(const char* label, const OLKRect& r)
{
    std::printf(" %s=%s %s %s %s", label, olkFloatToStr(r.left), olkFloatToStr(r.bottom), olkFloatToStr(r.right),
        olkFloatToStr(r.top));
}

} // namespace

int cmdPages(int argc, char** argv)
{
    static const ToolCommand self = {"pages", "<pdf> [--password P]", cmdPages};
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [](IPDoc* doc) {
        for (int i = 0; i < doc->pageCount; i++) {
            IPPage* page = ipDocLoadPage(doc, i);
            if (!page) {
                std::fflush(stdout);
                return toolLibraryError();
            }
            // A content error leaves what was read before it: the listing goes on.
            ipPageGetFirstVisObj(page, nullptr);
            OLKRect media, crop;
            std::printf("%d", i);
            printBox("media", *ipPageGetMediaBox(page, &media));
            printBox("crop", *ipPageGetCropBox(page, &crop));
            std::printf(" rotate=%d objects=%d\n", ipPageGetRotation(page) * 90, ipPageCountContentObjs(page));
            ipPageRelease(page);
        }
        return 0;
    });
}
