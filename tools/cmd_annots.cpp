// quarntool annots <pdf> [--password P]
// One JSON line per annotation item, page by page in the page's list order:
//   {"page":0,"obj":12,"kind":1,"subtype":"Text","rect":[l,b,r,t],"colour":[r,g,b],
//    "opacity":1,"icon":"Note","popup":false,"author":"...","contents":"...","objects":3}
// obj is the annotation's object number (0 when direct), subtype its Subtype,
// rect its rectangle normalised,
// icon the note icon or stamp name ("" for other kinds), objects the count of objects at the top
// of the normal drawing. Texts are UTF-8 with " and \ escaped and control
// characters written \u00XX (a CR of the contents as \u000d).
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipannot.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void annotsJsonText(std::string& out, const char16_t* text)
{
    char* utf8 = text ? wchartoUTF8Alloc(text) : nullptr;
    toolAppendJsonString(out, utf8);
    std::free(utf8);
}

void annotsJsonNumber(std::string& out, double v)
{
    char buffer[40];
    // Seven digits keep a hundredth on the largest page a PDF may have.
    std::snprintf(buffer, sizeof buffer, "%.7g", v == 0 ? 0.0 : v);
    out += buffer;
}

int annotsListDocument(IPDoc* doc)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return toolLibraryError();
        std::string lines;
        toolAnnotLines(page, i, lines);
        std::fputs(lines.c_str(), stdout);
        ipPageRelease(page);
    }
    return 0;
}

} // namespace

void toolAnnotLines(IPPage* page, int pageIndex, std::string& out)
{
    for (IPAnnotItem* item = ipPageGetAnnotItems(page); item; item = ipAnnotItemGetNext(item)) {
        IPDict* dict = ipAnnotItemGetDict(item);
        IPName* subtype = dict ? ipAnnotGetSubtype(dict) : nullptr;
        const char* name = subtype ? ipNameGetStr(subtype) : nullptr;
        out += "{\"page\":" + std::to_string(pageIndex) + ",\"obj\":"
            + std::to_string(dict ? ipRefNumber(dict->ownRef) : 0) + ",\"kind\":" + std::to_string(item->kind)
            + ",\"subtype\":";
        toolAppendJsonString(out, name ? name : ipAnnotKindName(item->kind));
        // Corners in either order in the file: listed left-bottom, right-top.
        const OLKRect& r = item->rect;
        const float rect[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
            std::max(r.bottom, r.top)};
        out += ",\"rect\":[";
        for (int k = 0; k < 4; k++) {
            if (k)
                out += ',';
            annotsJsonNumber(out, rect[k]);
        }
        out += "],\"colour\":[";
        for (int k = 0; k < 3; k++) {
            if (k)
                out += ',';
            annotsJsonNumber(out, item->colour[k]);
        }
        out += "],\"opacity\":";
        annotsJsonNumber(out, item->opacity);
        out += ",\"icon\":";
        // Only notes and stamps have an icon; other kinds list "".
        bool iconed = item->kind == IP_ANNOT_KIND_TEXT || item->kind == IP_ANNOT_KIND_STAMP;
        toolAppendJsonString(out, iconed ? ipAnnotItemGetIconNamePtr(item) : "");
        out += std::string(",\"popup\":") + (ipAnnotItemHasPopup(item) ? "true" : "false") + ",\"author\":";
        annotsJsonText(out, item->author);
        out += ",\"contents\":";
        annotsJsonText(out, item->contents);
        int objects = 0;
        for (IPVis* v = item->display.list; v; v = ipVisGetNextSibling(v))
            objects++;
        out += ",\"objects\":" + std::to_string(objects) + "}\n";
    }
}

int cmdAnnots(int argc, char** argv)
{
    static const ToolCommand self = {"annots", "<pdf> [--password P]", cmdAnnots};
    const char* path = nullptr;
    const char* password = nullptr;
    if (toolParsePdfArgs(argc, argv, 1, &path, &password) != 1)
        return toolUsage(self);
    return toolWithPdf(path, password, annotsListDocument);
}
