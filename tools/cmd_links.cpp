// quarntool links <pdf> [--password P]
//
// Gathers the document's hyperlinks as the layout layer keeps them and lists
// them, pages in order and each page's records in list order, one a line:
//
//   <page> <kind> <l> <b> <r> <t> id=<id> dest=<page|-> "<address>"
//
// <page> is the 0-based index of the page the link sits on; <kind> 2 GoTo, 3
// GoToR, 4 URI, 5 Launch; the rectangle's edges (bottom below top, left of
// right) with two decimals; <id> the link's target id; dest the 0-based index
// of the page a GoTo link leads to, "-" for one that leads outside the
// document and for the other kinds; <address> the web address as stored
// ("http://" put in front of one without a scheme) or the file name, empty for
// GoTo, with '"' and '\' escaped with '\' and other bytes below 0x20 (and
// 0x7F) written \xHH. A PDF without pages lists nothing. A document that
// cannot be opened, or a gathering that fails, exits 1 with "quarntool:
// error <code>: <message>".
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"

#include <cstdio>
#include <string>

namespace {

std::string linksQuoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += *p;
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += *p;
        }
    }
    return out + "\"";
}

void linksListPage(const OLKDoc* doc, int pageIndex)
{
    for (const HyperSrc* src = doc->hyperSrc[pageIndex]; src; src = src->next) {
        std::string line = std::to_string(pageIndex) + " " + std::to_string(src->kind);
        for (float edge : {src->rect.left, src->rect.bottom, src->rect.right, src->rect.top})
            line += std::string(" ") + olkFormatFloat("%.2f", edge);
        line += " id=" + std::to_string(src->id) + " dest=";
        line += src->kind == LINK_KIND_GOTO && src->target ? std::to_string(src->page) : std::string("-");
        line += " " + linksQuoted(src->address);
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int cmdLinks(int argc, char** argv)
{
    static const ToolCommand self = {"links", "<pdf> [--password P]", cmdLinks};
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 1, args, &password))
        return toolUsage(self);
    return toolWithAnalysisDoc(
        args[0], password, nullptr, true,
        [](OLKDoc* doc) {
            if (int rc = olkDocGatherLinks(doc))
                return toolAnalysisError(rc);
            for (int i = 0; i < olkDocGetNumPages(doc); i++)
                linksListPage(doc, i);
            return 0;
        },
        [](int code) { return toolAnalysisError(code); });
}
