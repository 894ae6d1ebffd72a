// quarntool insert-image <pdf> <page> <image> --out <out.pdf> [--replace <n>]
//     [--fit natural|fill|fit|stretch] [--halign L|C|R] [--valign B|C|T]
//     [--keep-transform] [--data-only] [--password P]
// Places an image file (JPEG, PNG, TIFF, BMP) on the 0-based page: a new
// image fitted into the page, or with --replace in the place of object <n>
// (numbered as edit's list numbers the page's objects), fitted by --fit,
// keeping its transform, or replacing its pixels alone (--data-only).
// Prints "matrix=<a> <b> <c> <d> <e> <f>" of the new image and saves.
//
// quarntool image-to-pdf <image> <template.pdf> <out.pdf>
// A one-page PDF showing the image at natural size, its crop box the image.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipinsertimage.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const ToolCommand kInsertImage = {"insert-image",
    "<pdf> <page> <image> --out <out.pdf> [--replace <n>] [--fit natural|fill|fit|stretch] [--halign L|C|R] "
    "[--valign B|C|T] [--keep-transform] [--data-only] [--password P]",
    cmdInsertImage};
const ToolCommand kImageToPdf = {"image-to-pdf", "<image> <template.pdf> <out.pdf>", cmdImageToPdf};

struct InsertOptions {
    const char* positional[3] {};
    int count = 0;
    const char* out = nullptr;
    const char* password = nullptr;
    long replace = -1;
    long page = 0;
    IPInsertRequest request {};
    bool dataOnly = false;
};

bool parseInsert(int argc, char** argv, InsertOptions& o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto one
            = [&](const char* letters) { return v && std::strlen(v) == 1 && std::strchr(letters, v[0]); };
        if (std::strcmp(a, "--out") == 0 && v) {
            o.out = v;
        } else if (std::strcmp(a, "--password") == 0 && v) {
            o.password = v;
        } else if (std::strcmp(a, "--replace") == 0 && v) {
            if (!toolParseNumber(v, &o.replace) || o.replace < 0)
                return false;
        } else if (std::strcmp(a, "--fit") == 0 && v) {
            static const char* const kModes[] = {"natural", "fill", "fit", "stretch"};
            int found = -1;
            for (int m = 0; m < 4; m++)
                if (std::strcmp(v, kModes[m]) == 0)
                    found = m;
            if (found < 0)
                return false;
            o.request.fitMode = static_cast<uint8_t>(found);
        } else if (std::strcmp(a, "--halign") == 0 && one("LCR")) {
            o.request.horizontal = v[0];
        } else if (std::strcmp(a, "--valign") == 0 && one("BCT")) {
            o.request.vertical = v[0];
        } else if (std::strcmp(a, "--keep-transform") == 0) {
            o.request.keepTransform = 1;
            continue;
        } else if (std::strcmp(a, "--data-only") == 0) {
            o.dataOnly = true;
            continue;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else {
            if (o.count == 3)
                return false;
            o.positional[o.count++] = a;
            continue;
        }
        i++;
    }
    if (o.count != 3 || !o.out || !toolParseNumber(o.positional[1], &o.page) || o.page < 0
        || o.page > INT32_MAX)
        return false;
    return !(o.dataOnly || o.request.keepTransform) || o.replace >= 0;
}

// The page's object of a number, in the order edit's list numbers them.
IPVis* listedObject(IPPage* page, long n)
{
    long at = 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (ipVisIsGuide(v))
            continue;
        if (at++ == n)
            return v;
    }
    return nullptr;
}

} // namespace

int cmdInsertImage(int argc, char** argv)
{
    InsertOptions o;
    if (!parseInsert(argc, argv, o))
        return toolUsage(kInsertImage);
    if (toolOutputClashes(o.out, {o.positional[0], o.positional[2]}))
        return 2;
    if (ipdInit())
        return toolCodedError();
    if (o.password)
        ipSetUserPassword(o.password, static_cast<int>(std::strlen(o.password)));
    IPDoc* doc = ipDocCreate(o.positional[0]);
    int rc = doc ? 0 : toolCodedError();
    if (!rc && o.page >= doc->pageCount) {
        std::fprintf(
            stderr, "quarntool: error 19: no page %ld (the document has %d)\n", o.page, doc->pageCount);
        rc = 1;
    }
    IPPage* page = rc ? nullptr : ipDocLoadPage(doc, static_cast<int>(o.page));
    if (!rc && !page)
        rc = toolCodedError();
    IPVis* target = nullptr;
    if (!rc) {
        int status = 0;
        ipPageGetFirstVisObj(page, &status);
        olkClearError();
        if (o.replace >= 0) {
            target = listedObject(page, o.replace);
            if (!ipVisIsImage(target)) {
                std::fprintf(stderr, "quarntool: error 19: object %ld is no image\n", o.replace);
                rc = 1;
            }
        }
    }
    IPVis* image = nullptr;
    if (!rc) {
        int failed = 0;
        if (o.dataOnly) {
            failed = ipImageReplaceFromFile(page, o.positional[2], target, &image);
        } else {
            o.request.doc = doc;
            o.request.page = static_cast<int>(o.page);
            o.request.path = o.positional[2];
            o.request.replaced = target;
            o.request.result = &image;
            failed = ipPageInsertFile(&o.request);
        }
        if (failed || !image)
            rc = toolCodedError();
    }
    if (!rc) {
        const IPMatrix& m = static_cast<IPVisImage*>(image)->info.matrix;
        std::printf("matrix=%g %g %g %g %g %g\n", m.a, m.b, m.c, m.d, m.e, m.f);
        if (ipDocSerialise(o.out, doc, 0, 0, 0, 0, nullptr, 0))
            rc = toolCodedError();
    }
    if (page)
        ipPageRelease(page);
    ipDocFree(doc);
    ipdTerm();
    return rc;
}

int cmdImageToPdf(int argc, char** argv)
{
    if (argc != 4)
        return toolUsage(kImageToPdf);
    if (toolOutputClashes(argv[3], {argv[1], argv[2]}))
        return 2;
    if (ipdInit())
        return toolCodedError();
    int rc = ipImageFileToPDF(argv[1], argv[2], argv[3]) ? toolCodedError() : 0;
    ipdTerm();
    return rc;
}
