// quarntool labels <pdf> [--password P] [--set <start> <style|-> <prefix|-> <St>]...
//     [--delete <start>]... [--save <out.pdf>]
// Runs the changes in order, saves when asked, then prints each page's label:
// "<index>\t<label>" (index 0-based; a page no range covers shows its 1-based
// number; the label as UTF-8 with \\ \t \n \r escaped). A range starts at a
// page index; style is D, R, r, A or a, "-" for none; "-" for no prefix.
// The output may not be the input (2); it is written beside its target and
// renamed over it only when complete.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ippagelabel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ToolCommand kLabelsCommand = {"labels",
    "<pdf> [--password P] [--set <start> <style|-> <prefix|-> <St>]... [--delete <start>]... [--save "
    "<out.pdf>]",
    cmdLabels};

struct LabelChange {
    bool remove = false;
    long start = 0, st = 1;
    std::string style, prefix;
    bool hasPrefix = false;
};

int applyLabelChange(IPDoc* doc, const LabelChange& c)
{
    if (c.remove)
        return ipDocDeletePageLabel(doc, static_cast<int>(c.start));
    IChar* prefix = c.hasPrefix ? utf8toistrAlloc(c.prefix.c_str()) : nullptr;
    if (c.hasPrefix && !prefix)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = ipDocSetPageLabel(doc, static_cast<int>(c.start), static_cast<int>(c.st), prefix,
        c.style.empty() ? nullptr : c.style.c_str());
    std::free(prefix);
    return rc;
}

} // namespace

int cmdLabels(int argc, char** argv)
{
    ToolEditJob job;
    for (int i = 1; i < argc; i++) {
        if (toolTakeEditWord(job, argc, argv, &i))
            continue;
        std::string word = argv[i];
        int left = argc - i - 1;
        LabelChange c;
        if (word == "--set" && left >= 4) {
            std::string style = argv[i + 2];
            if (!toolParseNumber(argv[i + 1], &c.start) || c.start < 0 || !toolParseNumber(argv[i + 4], &c.st)
                || (style != "-" && style != "D" && style != "R" && style != "r" && style != "A"
                    && style != "a"))
                return toolUsage(kLabelsCommand);
            c.style = style == "-" ? "" : style;
            c.hasPrefix = std::strcmp(argv[i + 3], "-") != 0;
            c.prefix = c.hasPrefix ? argv[i + 3] : "";
            i += 4;
        } else if (word == "--delete" && left >= 1) {
            c.remove = true;
            if (!toolParseNumber(argv[i + 1], &c.start))
                return toolUsage(kLabelsCommand);
            i++;
        } else {
            return toolUsage(kLabelsCommand);
        }
        job.edits.push_back([c](IPDoc* doc) { return applyLabelChange(doc, c); });
    }
    return toolRunEditJob(kLabelsCommand, job, [](IPDoc* doc) {
        for (int i = 0; i < doc->pageCount; i++) {
            IChar* label = ipDocGetPageLabelText(doc, i);
            char* utf8 = label ? istrtoUTF8Alloc(label) : nullptr;
            std::printf("%d\t%s\n", i, toolEscapeField(utf8 ? utf8 : "").c_str());
            std::free(utf8);
            std::free(label);
        }
        return 0;
    });
}
