// quarntool open-action <pdf> [--password P] [--set <page> <kind> <zoom> <mode> --save <out.pdf>]
// Prints the document's open action and page mode after the change asked
// for: "page=<i> kind=<k> zoom=<z> mode=<m>" (page 0-based, -1 when the
// destination's page is not a page of the document; kind 1 Fit, 2 XYZ,
// 4 FitBH, 5 FitH, 0 none; mode 0 none, 1 UseOutlines, 2 UseThumbs,
// 3 UseAttachments, 4 UseOC). Setting the values already there changes
// nothing. The output may not be the input (2); it is written beside its
// target and renamed over it only when complete.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipopenaction.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const ToolCommand kOpenActionCommand = {"open-action",
    "<pdf> [--password P] [--set <page> <kind> <zoom> <mode> --save <out.pdf>]", cmdOpenAction};

} // namespace

int cmdOpenAction(int argc, char** argv)
{
    ToolEditJob job;
    bool set = false;
    long page = 0, kind = 0, mode = 0;
    float zoom = 0;
    for (int i = 1; i < argc; i++) {
        if (toolTakeEditWord(job, argc, argv, &i))
            continue;
        std::string word = argv[i];
        int left = argc - i - 1;
        if (word == "--set" && left >= 4 && !set) {
            char* end = nullptr;
            zoom = std::strtof(argv[i + 3], &end);
            if (!toolParseNumber(argv[i + 1], &page) || !toolParseNumber(argv[i + 2], &kind) || !*argv[i + 3]
                || *end || !toolParseNumber(argv[i + 4], &mode) || mode < 0 || mode > 4 || kind < 0
                || kind > 5)
                return toolUsage(kOpenActionCommand);
            set = true;
            i += 4;
        } else {
            return toolUsage(kOpenActionCommand);
        }
    }
    if (set) {
        job.edits.push_back([&](IPDoc* doc) {
            int rc = ipDocSetOpenAction(
                doc, static_cast<int>(page), zoom, static_cast<int>(kind), static_cast<int>(mode));
            return rc == OLK_E_CANCEL ? 0 : rc; // the values were there already
        });
    }
    return toolRunEditJob(kOpenActionCommand, job, [](IPDoc* doc) {
        int p = 0, k = 0, m = 0;
        float z = 0;
        ipDocGetOpenActionInfo(doc, &p, &k, &z, &m);
        std::printf("page=%d kind=%d zoom=%s mode=%d\n", p, k, olkFloatToStr(z), m);
        return 0;
    });
}
