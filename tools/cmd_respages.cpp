// quarntool respages <pdf> [--password P] [--set <file.pdf> | --remove]
//     [--save <out.pdf>] [--extract <out.pdf>]
// Sets or removes the document's resource pages when asked, saves and
// extracts them when asked, then lists them: "resource-pages: N", then per
// page "<i>\tmedia=<l b r t>\tfonts=<n>" (n the fonts of its Resources).
// No output may be an input (2); outputs are written beside their targets
// and renamed over them only when complete.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ippage.h"
#include "iprespage.h"

#include <cstdio>
#include <string>

namespace {

const ToolCommand kResPagesCommand = {"respages",
    "<pdf> [--password P] [--set <file.pdf> | --remove] [--save <out.pdf>] [--extract <out.pdf>]",
    cmdResPages};

} // namespace

int cmdResPages(int argc, char** argv)
{
    ToolEditJob job;
    const char* extract = nullptr;
    const char* set = nullptr;
    bool remove = false;
    for (int i = 1; i < argc; i++) {
        if (toolTakeEditWord(job, argc, argv, &i))
            continue;
        std::string word = argv[i];
        bool more = i + 1 < argc;
        if (word == "--extract" && more && !extract) {
            extract = argv[++i];
        } else if (word == "--set" && more && !set && !remove) {
            set = argv[++i];
            job.otherInputs.push_back(set);
            job.edits.push_back([set](IPDoc* doc) { return ipDocSetResourcePages(doc, set); });
        } else if (word == "--remove" && !set && !remove) {
            remove = true;
            job.edits.push_back([](IPDoc* doc) { return ipDocRemoveResourcePages(doc); });
        } else {
            return toolUsage(kResPagesCommand);
        }
    }
    if (!job.input)
        return toolUsage(kResPagesCommand);
    std::vector<const char*> inputs {job.input};
    inputs.insert(inputs.end(), job.otherInputs.begin(), job.otherInputs.end());
    if ((job.save && toolOutputClashes(job.save, inputs)) || (extract && toolOutputClashes(extract, inputs)))
        return 2;
    if (job.save && extract && toolSameFile(job.save, extract)) {
        std::fprintf(stderr, "quarntool: --save and --extract name one file\n");
        return 2;
    }
    return toolRunEditJob(kResPagesCommand, job, [&](IPDoc* doc) {
        if (extract && ipDocExtractResourcePages(doc, extract, nullptr))
            return toolLibraryError();
        int count = 0, error = 0;
        IPPage** pages = ipDocGetResourcePages(doc, &count, &error);
        if (error)
            return toolLibraryError();
        std::printf("resource-pages: %d\n", count);
        for (int i = 0; i < count; i++) {
            OLKRect media {0, 0, 0, 0};
            ipPageGetMediaBox(pages[i], &media);
            IPDict* resources = ipPageGetResources(pages[i]);
            IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
            std::string box = std::string(olkFloatToStr(media.left)) + " " + olkFloatToStr(media.bottom) + " "
                + olkFloatToStr(media.right) + " " + olkFloatToStr(media.top);
            std::printf("%d\tmedia=%s\tfonts=%d\n", i, box.c_str(), fonts ? ipDictGetCount(fonts) : 0);
        }
        return 0;
    });
}
