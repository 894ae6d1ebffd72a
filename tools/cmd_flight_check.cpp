// quarntool flight-check <pdf> [<translation>] [--no-load] [--password P]
//
// Without a translation: lists the text boxes of a document (or of every PDF
// member of a portfolio) whose text does not fit or whose autofit changed the
// text size by more than ten per cent.
// Each page's text lines are built as the editor builds them when it makes a
// page editable. One line per item found:
//   item <page> <category> <value> <kind> <l> <b> <r> <t> <text>
// (page 0-based; category 2 overset, 3 autofit with value the change in per
// cent; kind the object's kind byte; the bounds of its quad; the item's
// message), then "counts <c0> <c1> <c2> <c3>". --no-load checks only pages
// already loaded (none, in a document just opened). Exit 0, or 1 with the
// error printed after the items found before it.
//
// With a translation (the file translate --import reads; plain text through
// the default text configuration): the translation's font check, the one the
// import runs before it changes anything. The fonts each translated segment
// will be set in, after the document's font replacement table, are audited
// against the characters the segment needs; printed are the audit records as
// font-audit prints them (family "<name>" fonts=<n> missing=<n> ..., then
// "missing U+XXXX ..."), then one line
//   translation records=<n> has-problems=<0|1> all-replaced=<0|1>
// (has-problems: a record misses characters and no installed font of its
// name shows them, so the import would refuse with "Font problems detected";
// all-replaced: every record's font has an entry in the replacement table).
// --no-load does not apply to it (2). Exit 0, or 1 with the error (a file
// that is no translation, a font named twice in the results: 35).
#include "tools/cmd_font_audit.h"
#include "tools/cmd_translate.h"
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipflightcheck.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptltranslate.h"
#include "iptranslateflightcheck.h"
#include "runway2/olktlines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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

// The translation's font check over the document (see the header).
int checkTranslation(IPDoc* doc, const char* translation)
{
    ipSetDefaultResourceFolders();
    toolUseInstalledFonts();
    std::string config = translateConfigPath(nullptr, "transXML.cfg");
    std::string textConfig = translateConfigPath(nullptr, "transText.cfg");
    IPTranslate* context = ipTranslateBegin(doc, nullptr, config.c_str());
    if (!context)
        return toolCodedError();
    ipTranslateSetInputFile(context, translation);
    ipTranslateSetTextConfig(context, textConfig.c_str());
    olkClearError();
    // The context owns the check and its records from here on.
    context->fontAudit = ipTranslateFlightCheck(context);
    int rc = 0;
    if (!context->fontAudit) {
        rc = toolCodedError();
    } else {
        int count = 0;
        IPFontAudit* records = ipTransFlightCheckGetResults(context, &count);
        fontAuditPrintRecords(records, count);
        std::printf("translation records=%d has-problems=%d all-replaced=%d\n", count,
            ipTransFlightCheckHasProblems(records, count), ipTransFlightCheckAllReplaced(doc, context));
    }
    ipTranslateEnd(context);
    return rc;
}

} // namespace

int cmdFlightCheck(int argc, char** argv)
{
    static const ToolCommand self = {
        "flight-check", "<pdf> [<translation>] [--no-load] [--password P]", cmdFlightCheck};
    std::vector<char*> rest;
    bool load = true;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--no-load") == 0)
            load = false;
        else
            rest.push_back(argv[i]);
    }
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    int count = static_cast<int>(rest.size());
    if (!toolParsePdfArgs(count, rest.data(), 1, args, &password)
        && (!load || !toolParsePdfArgs(count, rest.data(), 2, args, &password)))
        return toolUsage(self);
    if (args[1])
        return toolWithPdf(args[0], password, [&](IPDoc* doc) { return checkTranslation(doc, args[1]); }, true);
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
