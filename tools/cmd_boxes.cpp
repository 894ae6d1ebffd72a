// quarntool boxes <pdf> [--password P] [--add <subtype> <range> <l> <b> <r> <t>
//     [--iid <text>] [--dest <page> xyz|fitr|fit] [--target <uri-or-file>] --out <out.pdf>]
// Lists the user's boxes and links of the document in list order, one a line:
//   <subtype>[/<action>] pages=<first>-<last> rect=<l> <b> <r> <t> source=<p> flags=<n> iid="<text>"
// with 0-based pages as the items keep them ('"' and '\' escaped with '\').
// --add makes an item from the subtype and the range text (1-based, as the
// range reader takes it), gives it the label, the destination (the page
// 1-based; xyz at the box's top-left corner, fitr the box) or the target,
// writes it into the document and saves to --out; the list then shows it in
// front. A bad subtype or range exits 1 with the message and writes nothing.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/range.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipnametree.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "runway2/annot.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const ToolCommand kBoxesCommand = {"boxes",
    "<pdf> [--password P] [--add <subtype> <range> <l> <b> <r> <t> [--iid <text>] "
    "[--dest <page> xyz|fitr|fit] [--target <uri-or-file>] --out <out.pdf>]",
    cmdBoxes};

struct BoxesOptions {
    const char* input = nullptr;
    const char* password = nullptr;
    bool add = false;
    const char* subtype = nullptr;
    const char* range = nullptr;
    float box[4] {}; // l b r t
    const char* iid = nullptr;
    long destPage = 0; // 1-based, 0 for none
    const char* destKind = nullptr;
    const char* target = nullptr;
    const char* out = nullptr;
};

bool parseFloat(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || *end)
        return false;
    *out = static_cast<float>(v);
    return true;
}

bool parseBoxesOptions(int argc, char** argv, BoxesOptions& o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto value = [&](const char** slot) {
            if (i + 1 >= argc)
                return false;
            *slot = argv[++i];
            return true;
        };
        if (std::strcmp(a, "--password") == 0) {
            if (!value(&o.password))
                return false;
        } else if (std::strcmp(a, "--add") == 0) {
            if (o.add || i + 6 >= argc)
                return false;
            o.add = true;
            o.subtype = argv[++i];
            o.range = argv[++i];
            for (float& edge : o.box)
                if (!parseFloat(argv[++i], &edge))
                    return false;
        } else if (std::strcmp(a, "--iid") == 0) {
            if (!value(&o.iid))
                return false;
        } else if (std::strcmp(a, "--target") == 0) {
            if (!value(&o.target))
                return false;
        } else if (std::strcmp(a, "--out") == 0) {
            if (!value(&o.out))
                return false;
        } else if (std::strcmp(a, "--dest") == 0) {
            const char* page = nullptr;
            if (!value(&page) || !toolParseNumber(page, &o.destPage) || o.destPage < 1 || !value(&o.destKind))
                return false;
            if (std::strcmp(o.destKind, "xyz") && std::strcmp(o.destKind, "fitr")
                && std::strcmp(o.destKind, "fit"))
                return false;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (!o.input) {
            o.input = a;
        } else {
            return false;
        }
    }
    if (!o.input)
        return false;
    // The item's own words need --add, and --add needs --out.
    bool extras = o.iid || o.destKind || o.target || o.out;
    return o.add ? o.out != nullptr : !extras;
}

int failure()
{
    int code = olkGetError();
    const char* message = olkGetErrorMessage();
    std::fprintf(
        stderr, "quarntool: error %d: %s\n", code, message && *message ? message : olkErrorCodeText(code));
    return 1;
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; p++) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

void listItems(OLKAnnot* list, int pageCount)
{
    OLKAnnot* item = list && !list->subtype ? olkAnnotNext(list) : list;
    for (; item; item = olkAnnotNext(item)) {
        IPName* subtype = nullptr;
        int flags = 0;
        olkAnnotGetInfo(item, &subtype, nullptr, nullptr, &flags);
        const char* action = olkAnnotGetActionName(item);
        const OLKRange* pages = olkAnnotGetRange(item);
        int first = pages->count > 0 ? pages->parts[0].first : 0;
        int last = pages->count > 0 ? pages->parts[0].last : 0;
        if (last >= OLK_RANGE_LAST_PAGE)
            last = pageCount - 1;
        const OLKRect* r = olkAnnotGetRect(item);
        std::string line = subtype ? subtype->text : "";
        if (action)
            line += std::string("/") + action;
        line += " pages=" + std::to_string(first) + "-" + std::to_string(last);
        line += std::string(" rect=") + olkFloatToStr(r->left) + " " + olkFloatToStr(r->bottom) + " "
            + olkFloatToStr(r->right) + " " + olkFloatToStr(r->top);
        line += " source=" + std::to_string(olkAnnotGetSourcePage(item)) + " flags=" + std::to_string(flags);
        line += " iid=" + quoted(item->iid);
        std::printf("%s\n", line.c_str());
    }
}

// Makes, writes and saves the item of --add; 0 or the error.
int addItem(OLKDoc* doc, const BoxesOptions& o)
{
    OLKRect rect {o.box[3], o.box[0], o.box[1], o.box[2]};
    OLKZoneRect zone;
    olkRectToZoneRect(&zone, &rect);
    OLKAnnot* item = olkAnnotCreate(o.subtype, o.range, &zone);
    if (!item)
        return olkErrorOr(OLK_E_UNEXPECTED_FORMAT);
    int source = olkAnnotGetRange(item)->lowest;
    olkAnnotSetSourcePage(item, source);
    if (o.iid)
        olkAnnotSetIID(item, o.iid);
    if (o.target)
        olkAnnotSetTarget(item, o.target);
    if (o.destKind) {
        int dest = static_cast<int>(o.destPage - 1);
        if (std::strcmp(o.destKind, "xyz") == 0) {
            OLKPoint point {rect.left, rect.top};
            olkAnnotSetDestPoint(source, dest, item, &point, 0, OLK_DEST_XYZ);
        } else if (std::strcmp(o.destKind, "fitr") == 0) {
            olkAnnotSetDestRect(item, source, dest, &rect);
        } else {
            olkAnnotSetDest(item, source, dest, 0);
        }
    }
    if (int rc = olkAnnotWrite(doc, item)) {
        // A failed write leaves the item outside the list.
        if (!olkDocFindAnnotItem(doc, olkAnnotGetDict(item)))
            olkAnnotFreeOne(item);
        return rc;
    }
    return ipDocSerialise(o.out, doc->ipDoc, 0, 0, 0, 0, nullptr, 0);
}

} // namespace

int cmdBoxes(int argc, char** argv)
{
    BoxesOptions o;
    if (!parseBoxesOptions(argc, argv, o))
        return toolUsage(kBoxesCommand);
    if (o.out && toolOutputClashes(o.out, {o.input}))
        return 2;
    if (ipdInit())
        return failure();
    if (o.password)
        ipSetUserPassword(o.password, static_cast<int>(std::strlen(o.password)));
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreate(engine, o.input, 0) : nullptr;
    // Until the document layer can make its record (it answers nothing and
    // records nothing), a record made here around the opened file stands in.
    OLKDoc standIn {};
    IPDoc* ipDoc = nullptr;
    if (engine && !doc && !olkGetError() && (ipDoc = ipDocCreate(o.input)) != nullptr) {
        standIn.ipDoc = ipDoc;
        standIn.engine = engine;
        standIn.pageCount = static_cast<uint32_t>(ipDoc->pageCount > 0 ? ipDoc->pageCount : 0);
        standIn.features = olkDocDefaultFeatures();
        standIn.annots = olkAnnotJoinLists(olkDocGetAnnots(&standIn), engine->annots);
        doc = &standIn;
    }
    int rc = doc ? 0 : failure();
    if (!rc && o.add && addItem(doc, o))
        rc = failure();
    if (!rc)
        listItems(
            olkDocAnnotsForPage(doc, static_cast<int>(doc->pageCount) - 1), static_cast<int>(doc->pageCount));
    if (doc == &standIn)
        olkAnnotFreeList(standIn.annots);
    else if (doc)
        olkDocFree(doc);
    ipDocFree(ipDoc);
    runwayFree(engine);
    ipdTerm();
    return rc;
}
