// quarntool font-audit <pdf> <charset.pdf> [--styles] [--report <out.html>]
//     [--password P]
// Audits the document's font families against the characters of the first
// page of charset.pdf, as the font report does before new text goes in. Per
// record: family "<name>" fonts=<n> missing=<n> on-disk=<0|1> unembedded=<n>
// no-tounicode=<n> merged-cases=<n> style=<0-3>, then "missing U+XXXX ..."
// when characters are missing. --styles also looks up the style variants;
// --report writes the HTML report (it may not name an input: 2).
#include "tools/cmd_font_audit.h"
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipcharset.h"
#include "ipdoc.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const ToolCommand kFontAuditCommand = {
    "font-audit", "<pdf> <charset.pdf> [--styles] [--report <out.html>] [--password P]", cmdFontAudit};

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

void fontAuditPrintRecords(const IPFontAudit* records, int count)
{
    for (int i = 0; records && i < count; i++) {
        const IPFontAudit& r = records[i];
        std::printf("family \"%s\" fonts=%d missing=%d on-disk=%d unembedded=%d no-tounicode=%d "
                    "merged-cases=%d style=%d\n",
            r.name.c_str(), r.fontCount, static_cast<int>(r.missing.size()), r.onDisk,
            static_cast<int>(r.unembedded.size()), static_cast<int>(r.noToUnicode.size()),
            static_cast<int>(r.mergedCases.size()), r.style);
        if (!r.missing.empty()) {
            std::string line = "missing";
            for (uint16_t u : r.missing) {
                char code[12];
                std::snprintf(code, sizeof code, " U+%04X", u);
                line += code;
            }
            std::printf("%s\n", line.c_str());
        }
    }
}

int cmdFontAudit(int argc, char** argv)
{
    char* rest[8];
    int restCount = 0;
    bool styles = false;
    const char* reportPath = nullptr;
    // rest[0] is the command's name, as the argument reader expects.
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--styles") {
            styles = true;
        } else if (a == "--report") {
            if (i + 1 >= argc || reportPath)
                return toolUsage(kFontAuditCommand);
            reportPath = argv[++i];
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(kFontAuditCommand);
        }
    }
    const char* args[2] = {};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 2, args, &password))
        return toolUsage(kFontAuditCommand);
    if (reportPath && toolOutputClashes(reportPath, {args[0], args[1]}))
        return 2;
    return toolWithPdf(
        args[0], password,
        [&](IPDoc* doc) -> int {
            ipSetDefaultResourceFolders();
            toolUseInstalledFonts();
            int count = 0, error = 0;
            IPFontAudit* records = ipDocCheckFontsCharSets(doc, &count, args[1], nullptr, 0, styles, &error);
            if (!records && error)
                return toolCodedError();
            fontAuditPrintRecords(records, count);
            int rc = 0;
            if (reportPath) {
                IPReport* report = ipReportOpen(reportPath, baseName(args[0]));
                if (report) {
                    ipFontAuditWriteReport(
                        records, count, report->file, nullptr, 0, records, count, styles, nullptr, 0);
                    rc = ipReportClose(report) ? toolCodedError() : 0;
                } else {
                    rc = toolCodedError();
                }
            }
            ipFontAuditFree(records, count);
            return rc;
        },
        true);
}
