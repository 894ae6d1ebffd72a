// quarntool outline <pdf> [--password P] [--add <title> <page> |
//     --rename <n> <title> | --delete <n> | --move <n> after|under <m>]...
//     [--save <out.pdf>]
// Runs the edits in order, saves when asked, then lists the outline one item
// a line, depth-first: "<depth>\t<page>\t<fit>\t<title>" (depth 0 at the top
// level; page the 0-based index of the resolved destination, -1 for none;
// fit 1-5, 0 for none; the title as UTF-8 with \\ \t \n \r escaped). Items
// n and m count from 1 in the listing before each edit; pages from 0. The
// output may not be the input (2); it is written beside its target and
// renamed over it only when complete.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipbookmarks.h"
#include "ipdest.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ippage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ToolCommand kOutlineCommand = {"outline",
    "<pdf> [--password P] [--add <title> <page> | --rename <n> <title> | --delete <n> | --move <n> "
    "after|under <m>]... "
    "[--save <out.pdf>]",
    cmdOutline};

struct Edit {
    std::string kind;
    long n = 0, m = 0;
    std::string text;
    int after = 0;
};

// The listing's items (each once, depth-first).
std::vector<IPOutlineItem> items(IPDoc* doc)
{
    int count = 0;
    IPOutlineItem* list = ipDocListOutline(doc, &count);
    std::vector<IPOutlineItem> out(list, list + count);
    std::free(list);
    return out;
}

IPObj itemValue(IPDict* dict)
{
    IPObj v;
    ipObjSetDict(dict, &v);
    return v;
}

void listOutline(IPDoc* doc)
{
    for (const IPOutlineItem& item : items(doc)) {
        ViewDest dest;
        viewDestClear(&dest);
        int page = -1, fit = 0;
        if (viewDestFromItem(doc, item.item, &dest) == 0) {
            page = dest.page;
            fit = dest.fit;
        }
        olkClearError();
        // The whole title, however long.
        IPObj v = itemValue(item.item);
        IChar* title = ipBookmarkGetiTitle(&v);
        char* utf8 = title ? istrtoUTF8Alloc(title) : nullptr;
        std::printf("%d\t%d\t%d\t%s\n", item.depth, page, fit, toolEscapeField(utf8 ? utf8 : "").c_str());
        std::free(utf8);
        std::free(title);
        olkClearError();
    }
}

// Item n (1-based) of the current listing; 19 when there is none.
int pick(IPDoc* doc, long n, IPObj* out)
{
    std::vector<IPOutlineItem> all = items(doc);
    if (n < 1 || n > static_cast<long>(all.size()))
        return OLK_SET_ERROR(
            OLK_E_RANGE, "No bookmark %ld (the outline has %d)", n, static_cast<int>(all.size()));
    *out = itemValue(all[static_cast<size_t>(n - 1)].item);
    return 0;
}

int runEdit(IPDoc* doc, const Edit& e)
{
    IPObj item, target;
    if (e.kind == "add") {
        OLKRect box {0, 0, 0, 0};
        if (e.n >= 0 && e.n < doc->pageCount) {
            if (IPPage* page = ipDocLoadPage(doc, static_cast<int>(e.n))) {
                ipPageGetCropBox(page, &box);
                ipPageRelease(page);
            }
            olkClearError();
        }
        IChar* title = utf8toistrAlloc(e.text.c_str());
        IPObj* added = title ? ipBookmarkAdd(doc, title, static_cast<int>(e.n), &box, 0) : nullptr;
        std::free(title);
        return added ? 0 : olkErrorOr(OLK_E_CREATE_FAILED);
    }
    if (int rc = pick(doc, e.n, &item))
        return rc;
    if (e.kind == "rename") {
        IChar* title = utf8toistrAlloc(e.text.c_str());
        int rc = title ? ipBookmarkRename(doc, &item, title) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::free(title);
        return rc;
    }
    if (e.kind == "delete")
        return ipBookmarkDelete(doc, &item);
    if (int rc = pick(doc, e.m, &target))
        return rc;
    return ipBookmarkMove(doc, &item, &target, e.after);
}

bool parseLong(const char* text, long* out)
{
    return toolParseNumber(text, out) != 0;
}

} // namespace

int cmdOutline(int argc, char** argv)
{
    ToolEditJob job;
    for (int i = 1; i < argc; i++) {
        if (toolTakeEditWord(job, argc, argv, &i))
            continue;
        std::string word = argv[i];
        int left = argc - i - 1;
        Edit e;
        if (word == "--add" && left >= 2) {
            e.kind = "add";
            e.text = argv[i + 1];
            if (!parseLong(argv[i + 2], &e.n))
                return toolUsage(kOutlineCommand);
            i += 2;
        } else if (word == "--rename" && left >= 2) {
            e.kind = "rename";
            if (!parseLong(argv[i + 1], &e.n))
                return toolUsage(kOutlineCommand);
            e.text = argv[i + 2];
            i += 2;
        } else if (word == "--delete" && left >= 1) {
            e.kind = "delete";
            if (!parseLong(argv[i + 1], &e.n))
                return toolUsage(kOutlineCommand);
            i += 1;
        } else if (word == "--move" && left >= 3) {
            e.kind = "move";
            std::string where = argv[i + 2];
            if (!parseLong(argv[i + 1], &e.n) || !parseLong(argv[i + 3], &e.m)
                || (where != "after" && where != "under"))
                return toolUsage(kOutlineCommand);
            e.after = where == "after";
            i += 3;
        } else {
            return toolUsage(kOutlineCommand);
        }
        job.edits.push_back([e](IPDoc* doc) { return runEdit(doc, e); });
    }
    return toolRunEditJob(kOutlineCommand, job, [](IPDoc* doc) {
        listOutline(doc);
        return 0;
    });
}
