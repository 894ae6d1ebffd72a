// quarntool annot-drawing <pdf> <page> <annotation index> [--password P]: the
// drawing a markup annotation (Square, StrikeOut, Underline, Caret, Squiggly)
// gets when it has no usable appearance, built from its entries. Page and
// index are 0-based (the index into the page's Annots). Lines, in the
// annotation's own space (its Rect's lower-left corner at the origin):
//   path <paint code> <l> <b> <r> <t> width=<w> points=<n>    per object
//   bounds <l> <b> <r> <t>                                     page space
// An annotation that gets no drawing prints "none". A page or index out of
// range exits 1; usage errors exit 2.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/text/utils.h"
#include "ipannot.h"
#include "ipannotdraw.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipvisual.h"

#include <cstdio>
#include <string>

namespace {

std::string annotDrawingBox(const OLKRect& raw)
{
    OLKRect r = raw;
    rectNormalise(&r);
    return std::string(olkFloatToStr(r.left)) + " " + olkFloatToStr(r.bottom) + " " + olkFloatToStr(r.right) + " "
        + olkFloatToStr(r.top);
}

} // namespace

int cmdAnnotDrawing(int argc, char** argv)
{
    static const ToolCommand self
        = {"annot-drawing", "<pdf> <page> <annotation index> [--password P]", cmdAnnotDrawing};
    const char* args[3] = {nullptr, nullptr, nullptr};
    const char* password = nullptr;
    long pageIndex = -1, annotIndex = -1;
    if (!toolParsePdfArgs(argc, argv, 3, args, &password) || !toolParseNumber(args[1], &pageIndex)
        || !toolParseNumber(args[2], &annotIndex) || pageIndex < 0 || annotIndex < 0)
        return toolUsage(self);
    return toolWithPdf(args[0], password, [&](IPDoc* doc) {
        if (pageIndex >= doc->pageCount) {
            std::fprintf(stderr, "quarntool: no page %ld (the document has %d)\n", pageIndex, doc->pageCount);
            return 1;
        }
        IPPage* page = ipDocLoadPage(doc, static_cast<int>(pageIndex));
        if (!page)
            return toolLibraryError();
        IPDict* annot = annotIndex < 0x7fffffff ? ipPageGetAnnot(page, static_cast<int>(annotIndex)) : nullptr;
        if (!annot) {
            std::fprintf(stderr, "quarntool: no annotation %ld on page %ld\n", annotIndex, pageIndex);
            ipPageRelease(page);
            return 1;
        }
        olkClearError();
        OLKRect rect {};
        IPAnnotItem* item = ipPageFindAnnotItem(page, annot);
        olkClearError();
        if (item)
            rect = item->rect;
        else if (ipAnnotGetRect(annot, &rect))
            olkClearError();
        OLKChain* arena = olkChainCreate(16 * 1024);
        OLKRect bounds {};
        IPVis* first = arena ? ipAnnotCreateVisList(page, item, annot, &rect, &bounds, arena) : nullptr;
        if (!first)
            std::printf("none\n");
        for (IPVis* v = first; v; v = v->next) {
            if (v->kind != IP_VIS_PATH)
                continue;
            auto* p = static_cast<IPVisPath*>(v);
            std::printf("path %d %s width=%s points=%d\n", p->paintOp, annotDrawingBox(v->bbox).c_str(),
                olkFloatToStr(p->lineWidth), ipPathCountPoints(p));
        }
        if (first)
            std::printf("bounds %s\n", annotDrawingBox(bounds).c_str());
        olkChainFree(arena);
        ipPageRelease(page);
        return 0;
    });
}
