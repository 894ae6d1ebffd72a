// quarntool font-fix <pdf> <charset.pdf> <template.pdf> --out <out.pdf>
//     [--password P]
// Audits the document's font families against the characters of the first
// page of charset.pdf and puts the installed fonts of the families that need
// it into the document's resource pages (made from the first page of
// template.pdf when the document has none), each set with every character of
// the set; prints `fixed "<name>"` per family and saves. Nothing to fix is
// error 31 "Not an error". The output may not be an input (2).
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "ipcharset.h"
#include "ipdoc.h"
#include "ipfontfix.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cstdio>
#include <string>

namespace {

const ToolCommand kFontFixCommand = {
    "font-fix", "<pdf> <charset.pdf> <template.pdf> --out <out.pdf> [--password P]", cmdFontFix};

} // namespace

int cmdFontFix(int argc, char** argv)
{
    char* rest[8];
    int restCount = 0;
    const char* out = nullptr;
    // rest[0] is the command's name, as the argument reader expects.
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--out") {
            if (i + 1 >= argc || out)
                return toolUsage(kFontFixCommand);
            out = argv[++i];
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(kFontFixCommand);
        }
    }
    const char* args[3] = {};
    const char* password = nullptr;
    if (!out || !toolParsePdfArgs(restCount, rest, 3, args, &password))
        return toolUsage(kFontFixCommand);
    if (toolOutputClashes(out, {args[0], args[1], args[2]}))
        return 2;
    return toolWithPdf(
        args[0], password,
        [&](IPDoc* doc) -> int {
            ipSetDefaultResourceFolders();
            toolUseInstalledFonts();
            int count = 0, error = 0;
            IPFontAudit* records = ipDocCheckFontsCharSets(doc, &count, args[1], nullptr, 0, 0, &error);
            if (!records && error)
                return toolCodedError();
            int done = 0;
            int rc = ipDocPerformFontFixes(doc, records, count, args[1], args[2], &done, nullptr);
            if (!rc)
                for (int i = 0; i < count; i++)
                    if (ipFontFixNeeded(&records[i]))
                        std::printf("fixed \"%s\"\n", records[i].name.c_str());
            ipFontAuditFree(records, count);
            if (rc || ipDocSerialise(out, doc, 0, 0, 0, 0, nullptr, 0))
                return toolCodedError();
            return 0;
        },
        true);
}
