// quarntool flight-check <pdf> [--no-load] [--password P]: lists the text
// boxes of a document (or of every PDF member of a portfolio) whose text does
// not fit or whose autofit changed the text size by more than ten per cent.
// Each page's text lines are built as the editor builds them when it makes a
// page editable. One line per item found:
//   item <page> <category> <value> <kind> <l> <b> <r> <t> <text>
// (page 0-based; category 2 overset, 3 autofit with value the change in per
// cent; kind the object's kind byte; the bounds of its quad; the item's
// message), then "counts <c0> <c1> <c2> <c3>". --no-load checks only pages
// already loaded (none, in a document just opened). Exit 0, or 1 with the
// error printed after the items found before it.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipflightcheck.h"
#include "ippage.h"
#include "runway2/olktlines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int buildPageLines(void*, IPDoc* doc, int pageIndex)
{
    TLine* first = nullptr;
    return olkPageBuildContentGalleys(ipDocGetPage(doc, pageIndex), &first);
}

void printFlightItems(const IPFlightCheck* check)
{
    for (int i = 0; i < ipFlightCheckGetItemCount(check); i++) {
        const IPFlightCheckItem* item = ipFlightCheckGetItem(check, i);
        const OLKQuad& q = item->quad;
        float l = std::min({q.ll.x, q.ul.x, q.ur.x, q.lr.x}), r = std::max({q.ll.x, q.ul.x, q.ur.x, q.lr.x});
        float b = std::min({q.ll.y, q.ul.y, q.ur.y, q.lr.y}), t = std::max({q.ll.y, q.ul.y, q.ur.y, q.lr.y});
        std::printf("item %d %d %d %d %.2f %.2f %.2f %.2f %s\n", item->pageNum, item->category, item->value,
            item->kind, static_cast<double>(l), static_cast<double>(b), static_cast<double>(r),
            static_cast<double>(t), ipFlightCheckItemGetText(item).c_str());
    }
    std::printf("counts");
    for (int c = 0; c < IP_FLIGHT_CATEGORIES; c++)
        std::printf(" %d", check ? ipFlightCheckGetCategoryCount(check, c) : 0);
    std::printf("\n");
}

} // namespace

int cmdFlightCheck(int argc, char** argv)
{
    static const ToolCommand self = {"flight-check", "<pdf> [--no-load] [--password P]", cmdFlightCheck};
    std::vector<char*> rest;
    bool load = true;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--no-load") == 0)
            load = false;
        else
            rest.push_back(argv[i]);
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [load](IPDoc* doc) {
        IPFlightCheckPageCallbacks callbacks {};
        callbacks.preparePage = buildPageLines;
        olkClearError();
        IPFlightCheck* check = ipFlightCheckRun(doc, load ? 1 : 0, &callbacks);
        int failure = olkGetError();
        printFlightItems(check);
        std::fflush(stdout);
        ipFlightCheckFree(check);
        return failure ? toolCodedError() : 0;
    }, true);
}
