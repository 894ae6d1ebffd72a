// quarntool font-replacements <pdf> [--add <font> <replacement>]...
//     [--read <file>] [--write <file>] [--out <out.pdf>] [--password P]
// Edits the document's font replacement table in the order the options are
// given (--add stores an entry as the replacement dialog does, --read loads a
// replacement file, --write writes the table as one), saves to --out when
// asked, then prints "<font> -> <replacement>" per entry in key order. No
// file written may be an input (2).
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfontreplace.h"
#include "ipnametree.h"
#include "ipreplacedict.h"

#include <cstdio>
#include <string>

namespace {

const ToolCommand kFontReplacementsCommand = {"font-replacements",
    "<pdf> [--add <font> <replacement>]... [--read <file>] [--write <file>] [--out <out.pdf>] [--password P]",
    cmdFontReplacements};

} // namespace

int cmdFontReplacements(int argc, char** argv)
{
    ToolEditJob job;
    job.codedErrors = true;
    std::vector<const char*> written;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        int left = argc - i - 1;
        if (word == "--out" && left >= 1 && !job.save) {
            job.save = argv[++i];
        } else if (word == "--add" && left >= 2) {
            const char* font = argv[++i];
            const char* replacement = argv[++i];
            job.edits.push_back(
                [font, replacement](IPDoc* doc) { return ipDocAddFontReplacement(doc, font, replacement); });
        } else if (word == "--read" && left >= 1) {
            const char* path = argv[++i];
            job.otherInputs.push_back(path);
            job.edits.push_back([path](IPDoc* doc) { return ipDocReadFontReplacements(doc, path); });
        } else if (word == "--write" && left >= 1) {
            const char* path = argv[++i];
            written.push_back(path);
            job.edits.push_back([path](IPDoc* doc) {
                olkClearError();
                int rc = ipDocWriteFontReplacements(doc, path);
                if (!rc && !ipDocHasReplaceFonts(doc))
                    rc = OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "The document has no font replacements");
                return rc;
            });
        } else if (word == "--save" || !toolTakeEditWord(job, argc, argv, &i)) {
            return toolUsage(kFontReplacementsCommand);
        }
    }
    if (!job.input)
        return toolUsage(kFontReplacementsCommand);
    std::vector<const char*> inputs {job.input};
    inputs.insert(inputs.end(), job.otherInputs.begin(), job.otherInputs.end());
    for (const char* path : written)
        if (toolOutputClashes(path, inputs) || (job.save && toolSameFile(path, job.save)))
            return 2;
    return toolRunEditJob(kFontReplacementsCommand, job, [](IPDoc* doc) {
        IPDict* table = ipReplaceFontsTable(doc);
        for (IPDictEntry* e = table ? ipDictFirstEntry(table) : nullptr; e; e = ipDictNextEntry(e))
            if (const char* replacement = ipReplaceFontsValueName(ipDictEntryGetValue(e)))
                std::printf("%s -> %s\n", ipNameGetStr(e->key), replacement);
        return 0;
    });
}
