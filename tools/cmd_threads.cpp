// quarntool threads <pdf> [--password P] [--new <page> <l> <b> <r> <t> <title>]
//     [--extend <i> <last-page>] [--delete-beads <i> <first> <last>]
//     [--delete <i>] [--save <out.pdf>]
// Runs the changes in order, saves when asked, then lists the article
// threads: "thread\t<i>\t<beads>\t<title>", then for each bead
// "bead\t<j>\t<page>\t<l> <b> <r> <t>". Threads, beads and pages count from
// 0; --delete-beads takes page indexes. The output may not be the input
// (2); it is written beside its target and renamed over it only when
// complete.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipgstate.h"
#include "ippage.h"
#include "ipthread.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each option on the command line becomes a ThreadChange, wrapped in a closure and queued on a
// ToolEditJob. No change runs during parsing, so a bad argument ends in the usage text before the
// queue is started. toolRunEditJob then gets the job with a callback that prints the thread list.
// The changes share only the document, so an index is looked up when its change runs, against the
// list as earlier changes left it.
const ToolCommand kThreadsCommand = {"threads",
    "<pdf> [--password P] [--new <page> <l> <b> <r> <t> <title>] [--extend <i> <last-page>] "
    "[--delete-beads <i> <first> <last>] [--delete <i>] [--save <out.pdf>]",
    cmdThreads};

// The numbers depend on kind. For "new", a is the page, and rect and title are used too; for the
// others a is the thread. "extend" puts the last page in b, and "delete-beads" puts the first and
// last page in b and c.
struct ThreadChange {
    std::string kind;
    long a = 0, b = 0, c = 0;
    OLKRect rect {0, 0, 0, 0};
    std::string title;
};

// Succeeds only if the whole argument is consumed: "12.5" leaves end on the terminator, "12x"
// leaves it on the x, and the *text test rejects an empty argument. *out is written even on
// failure.
bool parseFloatArg(const char* text, float* out)
{
    char* end = nullptr;
    *out = std::strtof(text, &end);
    return *text && !*end;
}

// The range is tested on the long before it is narrowed to int. With 2 threads, index 2 gives null
// and "No thread 2 (the document has 2)". An error already set by the lookup is kept, as it says
// more.
IPDict* thread(IPDoc* doc, long i)
{
    IPDict* t = i >= 0 && i < ipDocGetThreadCount(doc) ? ipDocGetThread(doc, static_cast<int>(i)) : nullptr;
    if (!t && !olkGetError())
        OLK_SET_ERROR(OLK_E_RANGE, "No thread %ld (the document has %d)", i, ipDocGetThreadCount(doc));
    return t;
}

// Returns 0 or an error code. A null result from a library call goes through olkErrorOr, whose
// argument is the fallback code.
int applyThreadChange(IPDoc* doc, const ThreadChange& c)
{
    if (c.kind == "new") {
        // Tested before the thread is added, so a bad page number does not leave an empty thread
        // behind.
        if (c.a < 0 || c.a >= doc->pageCount)
            return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
        IPDict* t = ipDocAddThread(doc);
        if (!t || ipThreadInitInfo(t))
            return olkErrorOr(OLK_E_CREATE_FAILED);
        IChar* title = utf8toistrAlloc(c.title.c_str());
        int rc = title ? ipThreadSetiInfo(t, "Title", title) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Freed before rc is looked at, so both outcomes release it; free accepts the null of a
        // failed conversion.
        std::free(title);
        if (rc)
            return rc;
        IPPage* page = ipDocLoadPage(doc, static_cast<int>(c.a));
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        IPDict* bead = ipThreadAddBead(t, page, &c.rect);
        ipPageRelease(page);
        return bead ? 0 : olkErrorOr(OLK_E_CREATE_FAILED);
    }
    IPDict* t = thread(doc, c.a);
    if (!t)
        return olkErrorOr(OLK_E_RANGE);
    if (c.kind == "extend") {
        int count = ipThreadGetBeadCount(t);
        if (count == 0)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Only %d beads in thread", 0);
        // The last bead, at count - 1, is the starting point, which is why a thread without beads
        // is refused above.
        return ipThreadAddBeadsToPages(doc, t, ipThreadGetBead(t, count - 1), static_cast<int>(c.b));
    }
    if (c.kind == "delete-beads")
        return ipThreadDeleteBeadsOnPages(doc, t, static_cast<int>(c.b), static_cast<int>(c.c));
    // Only "delete" gets here, because cmdThreads queues no other kind. thread() has already
    // proved that the index fits an int.
    return ipDocDeleteThread(doc, static_cast<int>(c.a));
}

void listThreads(IPDoc* doc)
{
    for (int i = 0; i < ipDocGetThreadCount(doc); i++) {
        IPDict* t = ipDocGetThread(doc, i);
        IChar title[1024];
        if (ipThreadGetiInfo(t, "Title", title, 1024) < 0)
            title[0] = 0;
        char* utf8 = istrtoUTF8Alloc(title);
        int count = ipThreadGetBeadCount(t);
        std::printf("thread\t%d\t%d\t%s\n", i, count, toolEscapeField(utf8 ? utf8 : "").c_str());
        std::free(utf8);
        for (int j = 0; j < count; j++) {
            IPDict* bead = ipThreadGetBead(t, j);
            OLKRect r {0, 0, 0, 0};
            IPArray* ra = ipDictGetQuietArray(bead, "R");
            // A missing or unreadable rectangle is listed as four zeros; the reset also drops
            // values filled in before a failure.
            if (!ra || ipRectFromArray(&r, ra))
                r = OLKRect {0, 0, 0, 0};
            std::string box = std::string(olkFloatToStr(r.left)) + " " + olkFloatToStr(r.bottom) + " "
                + olkFloatToStr(r.right) + " " + olkFloatToStr(r.top);
            std::printf("bead\t%d\t%d\t%s\n", j, ipBeadGetPageIndex(bead), box.c_str());
        }
        // Errors left by lookups that fell back to an empty title or rectangle must not carry over
        // to the next thread.
        olkClearError();
    }
}

} // namespace

int cmdThreads(int argc, char** argv)
{
    ToolEditJob job;
    for (int i = 1; i < argc; i++) {
        // The words shared by the editing commands are tried first, and i moves past what they
        // use. Only words declined there are read as thread options.
        if (toolTakeEditWord(job, argc, argv, &i))
            continue;
        std::string word = argv[i];
        // Counts the arguments after this word. With argc 9 and "--new" at 2, left is 6, just
        // enough for argv[3] to argv[8].
        int left = argc - i - 1;
        ThreadChange c;
        // Drops the two dashes, so "--delete-beads" gives "delete-beads". The size test keeps
        // substr from throwing on a one-character word.
        c.kind = word.size() > 2 ? word.substr(2) : "";
        if (word == "--new" && left >= 6) {
            if (!toolParseNumber(argv[i + 1], &c.a) || !parseFloatArg(argv[i + 2], &c.rect.left)
                || !parseFloatArg(argv[i + 3], &c.rect.bottom) || !parseFloatArg(argv[i + 4], &c.rect.right)
                || !parseFloatArg(argv[i + 5], &c.rect.top))
                return toolUsage(kThreadsCommand);
            c.title = argv[i + 6];
            // Stops on the last operand; the loop's own increment then moves to the next word.
            i += 6;
        } else if (word == "--extend" && left >= 2) {
            if (!toolParseNumber(argv[i + 1], &c.a) || !toolParseNumber(argv[i + 2], &c.b))
                return toolUsage(kThreadsCommand);
            i += 2;
        } else if (word == "--delete-beads" && left >= 3) {
            if (!toolParseNumber(argv[i + 1], &c.a) || !toolParseNumber(argv[i + 2], &c.b)
                || !toolParseNumber(argv[i + 3], &c.c))
                return toolUsage(kThreadsCommand);
            i += 3;
        } else if (word == "--delete" && left >= 1) {
            if (!toolParseNumber(argv[i + 1], &c.a))
                return toolUsage(kThreadsCommand);
            i += 1;
        } else {
            return toolUsage(kThreadsCommand);
        }
        // Captures c by value, since the closure runs after this iteration's c is gone.
        job.edits.push_back([c](IPDoc* doc) { return applyThreadChange(doc, c); });
    }
    return toolRunEditJob(kThreadsCommand, job, [](IPDoc* doc) {
        listThreads(doc);
        return 0;
    });
}
