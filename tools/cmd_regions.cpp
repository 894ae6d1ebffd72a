// quarntool regions <pdf> <page> [--features 0xHEX] [--password P]
// The inputs of one page (0-based) as page analysis makes them, one a line:
//   zone <number> kind=0x<hex> <l> <b> <r> <t>     (in the order they were made)
//   rule v|h <x0> <y0> <x1> <y1>                   (after pruning)
//   thin <x0> <y0> <x1> <y1>                       (thin-image rules)
//   picture <order> <l> <b> <r> <t> px=<w>x<h> flags=0x<hex>   (in page order)
// Coordinates in analysis space.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pictures.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Numbers as the other listings write them: at most three decimals.
std::string regionNumber(double v)
{
    return olkFormatFloat("%.3f", v);
}

// Joins the four values in the order given: zones and pictures pass left, bottom, right, top,
// while rules pass their two end points.
std::string regionEdges(double a, double b, double c, double d)
{
    return regionNumber(a) + " " + regionNumber(b) + " " + regionNumber(c) + " " + regionNumber(d);
}

// Reads the lists that preparePageInputs leaves on the page, so it must run after that call has
// succeeded. It only prints and changes nothing on the page.
void printRegions(OLKPage* page)
{
    std::vector<const PageZone*> zones;
    for (const PageZone* z = page->zones; z; z = z->next)
        zones.push_back(z);
    // The list is collected from its head and printed from its tail, which gives the order of
    // making; printing while walking the links would reverse it.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        const OLKRect& r = (*it)->rect;
        std::printf("zone %d kind=0x%x %s\n", (*it)->number, (*it)->kind,
            regionEdges(r.left, r.bottom, r.right, r.top).c_str());
    }
    std::vector<const PageRule*> rules;
    for (const PageRule* rule = page->verticalRules; rule; rule = rule->next)
        if (!rule->pruned)
            rules.push_back(rule);
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        const PageRule* rule = *it;
        // The direction comes from the end points, not from the list the rule hangs on. A rule
        // from (100, 50) to (100.5, 700) spans 0.5 across and 650 up, so it prints v; equal spans,
        // including a rule of no length, print h.
        bool vertical = std::fabs(rule->x1 - rule->x0) < std::fabs(rule->y1 - rule->y0);
        std::printf("rule %c %s\n", vertical ? 'v' : 'h',
            regionEdges(rule->x0, rule->y0, rule->x1, rule->y1).c_str());
    }
    int32_t thinCount = 0;
    const OLKPoint* thin = ipPageGetThinRules(page->ipPage, &thinCount);
    // The points come in pairs, start then end, so a count of 6 gives three rules. Testing i + 1
    // keeps an odd last point from being read as a pair, and a null array prints nothing.
    for (int32_t i = 0; thin && i + 1 < thinCount; i += 2) {
        // A removed rule keeps its two slots and is marked only in the x of its first point, so it
        // is skipped and the walk goes on.
        if (thin[i].x == IP_THIN_RULE_REMOVED)
            continue;
        std::printf("thin %s\n", regionEdges(thin[i].x, thin[i].y, thin[i + 1].x, thin[i + 1].y).c_str());
    }
    std::vector<const PictureInfo*> pictures;
    for (const PictureInfo* p = page->pictures; p; p = p->nextPicture)
        pictures.push_back(p);
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        const PictureInfo* p = *it;
        std::printf("picture %d %s px=%dx%d flags=0x%x\n", p->order,
            regionEdges(p->rect.left, p->rect.bottom, p->rect.right, p->rect.top).c_str(), p->pixelWidth,
            p->pixelHeight, p->itemFlags);
    }
}

} // namespace

int cmdRegions(int argc, char** argv)
{
    static const ToolCommand self = {"regions", "<pdf> <page> [--features 0xHEX] [--password P]", cmdRegions};
    uint32_t features = 0;
    std::vector<char*> rest;
    // Takes --features out before the shared parser sees the arguments. The copy starts at word 0
    // so that rest has the same layout as argv, with the command's name first.
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--features") == 0) {
            if (i + 1 >= argc)
                return toolUsage(self);
            if (!toolParseHexWord(argv[++i], &features))
                return toolUsage(self);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    long index = 0;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 2, args, &password)
        || !toolParseNumber(args[1], &index) || index < 0)
        return toolUsage(self);
    return toolWithPdf(args[0], password, [&](IPDoc* ipDoc) {
        Runway* engine = runwayCreate(nullptr);
        // A null engine or document carries down to page, so the one test of page covers a failure
        // at any of the three steps.
        OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, features) : nullptr;
        OLKPage* page = doc ? olkDocGetPage(doc, static_cast<int>(index)) : nullptr;
        int rc = page ? preparePageInputs(page) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (!rc)
            printRegions(page);
        // Released in the reverse order of creation, since the page was made from the document and
        // the document from the engine. The failure path comes through here too, with some of
        // these pointers null.
        olkPageFree(page);
        olkDocRelease(doc);
        runwayFree(engine);
        return rc ? toolAnalysisError(olkGetError()) : 0;
    });
}
