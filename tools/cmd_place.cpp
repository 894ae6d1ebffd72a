// quarntool place <pdf> <page> <src.pdf> <srcpage> --out <out.pdf> [--objects]
//     [--fit none|cover|fit|stretch|tile] [--halign C|L|R] [--valign C|B|T]
//     [--rotate <deg>] [--box crop|media|bleed|trim|contents] [--area <l> <b> <r> <t>]
//     [--crop <l> <b> <r> <t>] [--opacity <o>] [--border <w>] [--no-enlarge]
//     [--name <form>] [--stamp] [--tile-origin <x> <y>] [--password P]
// Places page srcpage (0-based) of src.pdf onto page (0-based) of pdf, as a
// form drawn over the page's content or, with --objects, as editable objects;
// prints "placed=<l> <b> <r> <t>" (the source box where it landed) and saves
// to --out. The area defaults to the target's CropBox (unrotated); with
// --objects and --fit tile and no --area, it is the tile of the grid through
// the tile origin (default 0 0) at the CropBox's lower-left corner. With
// --objects, --box contents also drops the objects outside the CropBox, and
// --stamp places the objects as a locked watermark form.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ippage.h"
#include "ippageplace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const ToolCommand kPlaceCommand = {"place",
    "<pdf> <page> <src.pdf> <srcpage> --out <out.pdf> [--objects] [--fit none|cover|fit|stretch|tile] "
    "[--halign C|L|R] [--valign C|B|T] [--rotate <deg>] [--box crop|media|bleed|trim|contents] "
    "[--area <l> <b> <r> <t>] [--crop <l> <b> <r> <t>] [--opacity <o>] [--border <w>] [--no-enlarge] "
    "[--name <form>] [--stamp] [--tile-origin <x> <y>] [--password P]",
    cmdPlace};

bool number(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || *end)
        return false;
    *out = static_cast<float>(v);
    return true;
}

bool whole(const char* text, long* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end)
        return false;
    *out = v;
    return true;
}

// Four numbers l b r t from argv[*i + 1]; *i moves past them.
bool rect(int argc, char** argv, int* i, OLKRect* out)
{
    float v[4];
    if (*i + 4 >= argc)
        return false;
    for (int k = 0; k < 4; k++)
        if (!number(argv[*i + 1 + k], &v[k]))
            return false;
    *i += 4;
    *out = OLKRect {v[3], v[0], v[1], v[2]};
    return true;
}

int index(const char* word, const char* const* names)
{
    for (int k = 0; names[k]; k++)
        if (std::strcmp(word, names[k]) == 0)
            return k;
    return -1;
}

} // namespace

int cmdPlace(int argc, char** argv)
{
    static const char* const kFits[] = {"none", "cover", "fit", "stretch", "tile", nullptr};
    static const char* const kBoxes[] = {"crop", "media", "bleed", "trim", "contents", nullptr};
    ToolEditJob job;
    IPPlaceSettings settings;
    OLKRect area {};
    bool haveArea = false;
    bool objects = false;
    const char* positional[4] = {};
    int positionals = 0;
    for (int i = 1; i < argc; i++) {
        const char* w = argv[i];
        bool hasValue = i + 1 < argc;
        float f = 0;
        long n = 0;
        if (std::strcmp(w, "--out") == 0 && hasValue && !job.save) {
            job.save = argv[++i];
        } else if (std::strcmp(w, "--password") == 0 && hasValue) {
            job.password = argv[++i];
        } else if (std::strcmp(w, "--objects") == 0) {
            objects = true;
        } else if (std::strcmp(w, "--no-enlarge") == 0) {
            settings.dontEnlarge = 1;
        } else if (std::strcmp(w, "--fit") == 0 && hasValue && index(argv[i + 1], kFits) >= 0) {
            settings.fit = static_cast<uint8_t>(index(argv[++i], kFits));
        } else if (std::strcmp(w, "--box") == 0 && hasValue && index(argv[i + 1], kBoxes) >= 0) {
            settings.sourceBox = index(argv[++i], kBoxes);
        } else if (std::strcmp(w, "--halign") == 0 && hasValue && std::strlen(argv[i + 1]) == 1 &&
            std::strchr("CLR", argv[i + 1][0])) {
            settings.alignH = argv[++i][0];
        } else if (std::strcmp(w, "--valign") == 0 && hasValue && std::strlen(argv[i + 1]) == 1 &&
            std::strchr("CBT", argv[i + 1][0])) {
            settings.alignV = argv[++i][0];
        } else if (std::strcmp(w, "--rotate") == 0 && hasValue && whole(argv[i + 1], &n) && n % 90 == 0 &&
            n >= -270 && n <= 270) {
            settings.rotation = static_cast<int>(n);
            i++;
        } else if (std::strcmp(w, "--area") == 0) {
            if (!rect(argc, argv, &i, &area))
                return toolUsage(kPlaceCommand);
            haveArea = true;
        } else if (std::strcmp(w, "--crop") == 0) {
            if (!rect(argc, argv, &i, &settings.crop))
                return toolUsage(kPlaceCommand);
        } else if (std::strcmp(w, "--opacity") == 0 && hasValue && number(argv[i + 1], &f) && f >= 0 && f <= 1) {
            settings.opacity = f;
            i++;
        } else if (std::strcmp(w, "--border") == 0 && hasValue && number(argv[i + 1], &f) && f >= 0) {
            settings.border = 1;
            settings.borderWidth = f;
            i++;
        } else if (std::strcmp(w, "--stamp") == 0) {
            settings.stampMode = 1;
        } else if (std::strcmp(w, "--tile-origin") == 0 && i + 2 < argc && number(argv[i + 1], &settings.tileX) &&
            number(argv[i + 2], &settings.tileY)) {
            i += 2;
        } else if (std::strcmp(w, "--name") == 0 && hasValue && argv[i + 1][0]) {
            settings.formName = argv[++i];
        } else if (std::strncmp(w, "--", 2) != 0 && positionals < 4) {
            positional[positionals++] = w;
        } else {
            return toolUsage(kPlaceCommand);
        }
    }
    long page = 0, sourcePage = 0;
    if (positionals != 4 || !job.save || !whole(positional[1], &page) || !whole(positional[3], &sourcePage) ||
        page < 0 || sourcePage < 0 || (settings.stampMode && !objects))
        return toolUsage(kPlaceCommand);
    if (objects && settings.sourceBox == IP_PLACE_BOX_CONTENTS)
        settings.contentsBBox = 1;
    // A tile without an area lies on the grid through the tile origin.
    bool gridTile = objects && settings.fit == IP_PLACE_FIT_TILE && !haveArea;
    job.input = positional[0];
    job.codedErrors = true;
    job.otherInputs.push_back(positional[2]);
    settings.pageIndex = static_cast<int32_t>(page);
    settings.sourcePath = positional[2];
    settings.sourcePage = static_cast<int32_t>(sourcePage);
    job.edits.push_back([&](IPDoc* doc) {
        if (!haveArea && !gridTile) {
            IPPage* page = ipDocLoadPage(doc, settings.pageIndex);
            if (!page)
                return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            ipPageGetCropBox(page, &area);
            ipPageRelease(page);
        }
        settings.targetArea = gridTile ? nullptr : &area;
        return ipDocPlacePage(doc, &settings, objects ? 1 : 0);
    });
    return toolRunEditJob(kPlaceCommand, job, [&](IPDoc*) {
        const OLKRect& b = settings.placedBox;
        std::string line = "placed=";
        line += olkFloatToStr(b.left);
        line += std::string(" ") + olkFloatToStr(b.bottom) + " " + olkFloatToStr(b.right) + " " + olkFloatToStr(b.top);
        std::printf("%s\n", line.c_str());
        return 0;
    });
}
