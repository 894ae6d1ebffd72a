// quarntool token-fonts <pdf> <left> <right> <charset.pdf> [--styles]
//     [--password P]
// Finds every tokenised text of the document (from the left delimiter to the
// right one, a field to be filled in such as "[name]") and audits the fonts
// the texts are set in against the characters of the first page of
// charset.pdf, as the token check does before the values go in. Printed:
//   token "<text>" fonts "<key>" ...   one line per text found, in document
//                                      order, with the sorted name keys of
//                                      its fonts (\" \\ and controls as
//                                      \u00XX inside the quotes)
//   the audit records as font-audit prints them
//   tokens <n> records <n>
// --styles also looks up the style variants. Nothing found (a delimiter
// empty or absent from the text) is "tokens 0 records 0" and exit 0.
#include "tools/cmd_font_audit.h"
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/olktokfonts.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const ToolCommand kTokenFontsCommand = {
    "token-fonts", "<pdf> <left> <right> <charset.pdf> [--styles] [--password P]", cmdTokenFonts};

// Text (UTF-8 or a name's bytes) inside the line's quotes.
std::string tokenQuoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c < 32)
            toolAppendPrintable(out, c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

void printTokens(const OLKTokFieldResult* result)
{
    for (const IPFontAuditToken& token : result->texts) {
        std::string text;
        int end = static_cast<int>(token.text.size());
        for (int i = 0; i < end; i++)
            toolAppendUtf8(text, toolCodePointIn(token.text.c_str(), end, &i));
        std::string line = "token " + tokenQuoted(text) + " fonts";
        for (const std::string& key : token.fonts)
            line += " " + tokenQuoted(key);
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int cmdTokenFonts(int argc, char** argv)
{
    char* rest[8];
    int restCount = 0;
    bool styles = false;
    // rest[0] is the command's name, as the argument reader expects.
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--styles") == 0)
            styles = true;
        else if (restCount < 8)
            rest[restCount++] = argv[i];
        else
            return toolUsage(kTokenFontsCommand);
    }
    const char* args[4] = {};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 4, args, &password))
        return toolUsage(kTokenFontsCommand);
    return toolWithAnalysisDoc(
        args[0], password, nullptr, false,
        [&](OLKDoc* doc) {
            ipSetDefaultResourceFolders();
            toolUseInstalledFonts();
            int error = 0;
            olkClearError();
            std::unique_ptr<OLKTokFieldResult, decltype(&olkTokFieldResultFree)> result(
                olkDocCheckTokFieldFonts(doc, args[1], args[2], 0, args[3], styles ? 1 : 0, &error),
                olkTokFieldResultFree);
            if (!result && error)
                return toolAnalysisError(error);
            if (result) {
                printTokens(result.get());
                fontAuditPrintRecords(result->records, result->recordCount);
            }
            std::printf("tokens %d records %d\n", result ? static_cast<int>(result->texts.size()) : 0,
                result ? result->recordCount : 0);
            return 0;
        },
        toolAnalysisError);
}
