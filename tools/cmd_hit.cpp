// quarntool hit <pdf> <page> (<x> <y> | --points <file|-> | --grid <n> |
//   --rect <l> <b> <r> <t>) [--scale S] [--password P]: which objects of a
// page a click or a selection rectangle touches. page is 0-based; points are
// in the page's unrotated user space. --points reads "x y" lines, --grid n
// takes the centres of an n x n grid over the CropBox (rows from the top).
// The display list is walked depth-first and numbered as `content` lists it
// (groups and marks counted, guides left out, 0 first); text, path and image
// objects are tested with the visual layer's point test at the tolerance of
// the view scale (default 1) or its rectangle test. Lines:
//   <x> <y> <n> <kind> paint=<code> bbox=<l>,<b>,<r>,<t>     per hit of a point
//   <x> <y> none                                             a point without one
//   <n> <kind> paint=<code> bbox=<l>,<b>,<r>,<t>             per hit of --rect
// kind is text, path, image or inline-image; paint is 0 for all but paths.
// A page out of range, an unreadable points line or a rectangle with fewer
// than four numbers exits 1 before any output; usage errors exit 2.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipvisual.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Leaf {
    IPVis* vis;
    int number;
    OLKRect reach; // no point outside it can hit the object
};

// The box a point must lie in for the visual layer's point test to look
// further: the object's box, for a path grown by its tolerance; everything
// for a path drawn through a matrix of its own.
OLKRect reachOf(IPVis* v, float tolerance)
{
    OLKRect r = v->bbox;
    rectNormalise(&r);
    if (v->kind != IP_VIS_PATH)
        return r;
    auto* p = static_cast<IPVisPath*>(v);
    const IPMatrix& m = p->matrix;
    if (!ipMatrixIsIdentity(&m) && !(m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0))
        return OLKRect {HUGE_VALF, -HUGE_VALF, -HUGE_VALF, HUGE_VALF};
    float t = tolerance;
    if (ipPathIsStroked(p, 1))
        t = std::fmax(t, ipPathGetDrawLineWidth(p));
    rectInflate(&r, t, t);
    return r;
}

bool parseDouble(const char* text, double* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (*end || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

void collect(IPVis* first, int* number, std::vector<Leaf>* leaves)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsGuide(v))
            continue;
        int n = (*number)++;
        if (v->kind == IP_VIS_TEXT || v->kind == IP_VIS_PATH || v->kind == IP_VIS_IMAGE
            || v->kind == IP_VIS_INLINE_IMAGE)
            leaves->push_back(Leaf {v, n, OLKRect {}});
        if (IPVis* child = ipGroupGetFirstChild(v))
            collect(child, number, leaves);
    }
}

const char* kindName(const IPVis* v)
{
    switch (v->kind) {
    case IP_VIS_TEXT: return "text";
    case IP_VIS_PATH: return "path";
    case IP_VIS_IMAGE: return "image";
    default: return "inline-image";
    }
}

std::string describeLeaf(const Leaf& leaf)
{
    const IPVis* v = leaf.vis;
    int paint = v->kind == IP_VIS_PATH ? static_cast<const IPVisPath*>(v)->paintOp : 0;
    std::string box = std::string(olkFloatToStr(v->bbox.left)) + "," + olkFloatToStr(v->bbox.bottom) + ","
        + olkFloatToStr(v->bbox.right) + "," + olkFloatToStr(v->bbox.top);
    return std::to_string(leaf.number) + " " + kindName(v) + " paint=" + std::to_string(paint)
        + " bbox=" + box;
}

// The "x y" lines of a file or of stdin; false with a message naming the line.
bool readPoints(const char* path, std::vector<OLKPoint>* points)
{
    FILE* f = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "quarntool: cannot read points from %s: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = true;
    std::string line;
    int number = 0;
    for (int c = 0; ok;) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            line += static_cast<char>(c);
        if (c == EOF && line.empty())
            break;
        number++;
        const char* s = line.c_str();
        char* end = nullptr;
        double x = std::strtod(s, &end);
        bool good = end != s;
        const char* rest = end;
        double y = good ? std::strtod(rest, &end) : 0;
        good = good && end != rest;
        while (good && (*end == ' ' || *end == '\t' || *end == '\r'))
            end++;
        if (!good || *end || !std::isfinite(x) || !std::isfinite(y)) {
            // A blank line is passed over.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            std::fprintf(stderr, "quarntool: points line %d is not \"x y\": %s\n", number, line.c_str());
            ok = false;
            break;
        }
        points->push_back(OLKPoint {static_cast<float>(x), static_cast<float>(y)});
    }
    if (f != stdin)
        std::fclose(f);
    return ok;
}

} // namespace

int cmdHit(int argc, char** argv)
{
    static const ToolCommand self = {"hit",
        "<pdf> <page> (<x> <y> | --points <file|-> | --grid <n> | --rect <l> <b> <r> <t>) [--scale S] "
        "[--password P]",
        cmdHit};
    std::vector<const char*> positional;
    const char* password = nullptr;
    const char* pointsFile = nullptr;
    long grid = 0;
    bool rectMode = false;
    std::vector<double> rectNumbers;
    double scale = 1;
    int modes = 0;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strcmp(a, "--password") == 0) {
            if (++i >= argc)
                return toolUsage(self);
            password = argv[i];
        } else if (std::strcmp(a, "--scale") == 0) {
            if (++i >= argc || !parseDouble(argv[i], &scale))
                return toolUsage(self);
        } else if (std::strcmp(a, "--points") == 0) {
            if (++i >= argc)
                return toolUsage(self);
            pointsFile = argv[i];
            modes++;
        } else if (std::strcmp(a, "--grid") == 0) {
            if (++i >= argc || !toolParseNumber(argv[i], &grid) || grid < 1 || grid > 4096)
                return toolUsage(self);
            modes++;
        } else if (std::strcmp(a, "--rect") == 0) {
            rectMode = true;
            modes++;
            double v;
            while (rectNumbers.size() < 4 && i + 1 < argc && parseDouble(argv[i + 1], &v)) {
                rectNumbers.push_back(v);
                i++;
            }
        } else if (a[0] == '-' && a[1] == '-') {
            return toolUsage(self);
        } else {
            positional.push_back(a);
        }
    }
    bool pointMode = positional.size() == 4;
    if (pointMode)
        modes++;
    long pageIndex = -1;
    if ((positional.size() != 2 && positional.size() != 4) || modes != 1
        || !toolParseNumber(positional[1], &pageIndex))
        return toolUsage(self);
    std::vector<OLKPoint> points;
    if (pointMode) {
        double x, y;
        if (!parseDouble(positional[2], &x) || !parseDouble(positional[3], &y))
            return toolUsage(self);
        points.push_back(OLKPoint {static_cast<float>(x), static_cast<float>(y)});
    }
    if (rectMode && rectNumbers.size() < 4) {
        std::fprintf(
            stderr, "quarntool: --rect needs four numbers (l b r t), %zu given\n", rectNumbers.size());
        return 1;
    }
    if (pointsFile && !readPoints(pointsFile, &points))
        return 1;
    float tolerance = ipPathHitTolerance(static_cast<float>(scale));
    return toolWithPdf(positional[0], password, [&](IPDoc* doc) {
        if (pageIndex < 0 || pageIndex >= doc->pageCount) {
            std::fprintf(stderr, "quarntool: no page %ld (the document has %d)\n", pageIndex, doc->pageCount);
            return 1;
        }
        IPPage* page = ipDocLoadPage(doc, static_cast<int>(pageIndex));
        if (!page)
            return toolLibraryError();
        int status = 0;
        IPVis* first = ipPageGetFirstVisObj(page, &status);
        olkClearError();
        std::vector<Leaf> leaves;
        int number = 0;
        collect(first, &number, &leaves);
        for (Leaf& leaf : leaves)
            leaf.reach = reachOf(leaf.vis, tolerance);
        if (grid > 0) {
            OLKRect crop = page->cropBox;
            rectNormalise(&crop);
            double w = static_cast<double>(crop.right) - crop.left,
                   h = static_cast<double>(crop.top) - crop.bottom;
            for (long r = 0; r < grid; r++) {
                for (long c = 0; c < grid; c++) {
                    points.push_back(OLKPoint {static_cast<float>(crop.left + (c + 0.5) * w / grid),
                        static_cast<float>(crop.top - (r + 0.5) * h / grid)});
                }
            }
        }
        if (rectMode) {
            OLKRect r {static_cast<float>(rectNumbers[3]), static_cast<float>(rectNumbers[0]),
                static_cast<float>(rectNumbers[1]), static_cast<float>(rectNumbers[2])};
            rectNormalise(&r);
            for (const Leaf& leaf : leaves) {
                if (ipVisMeetsRect(leaf.vis, &r))
                    std::printf("%s\n", describeLeaf(leaf).c_str());
                olkClearError();
            }
        } else {
            for (const OLKPoint& p : points) {
                std::string at = std::string(olkFloatToStr(p.x)) + " " + olkFloatToStr(p.y);
                bool any = false;
                for (const Leaf& leaf : leaves) {
                    if (!rectContainsPoint(&leaf.reach, &p))
                        continue;
                    if (ipVisHitTest(leaf.vis, &p, tolerance)) {
                        std::printf("%s %s\n", at.c_str(), describeLeaf(leaf).c_str());
                        any = true;
                    }
                    olkClearError();
                }
                if (!any)
                    std::printf("%s none\n", at.c_str());
            }
        }
        std::fflush(stdout);
        ipPageRelease(page);
        return 0;
    });
}
