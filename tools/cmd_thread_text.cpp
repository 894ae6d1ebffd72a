// quarntool thread-text <pdf> <index> --style <style.cfg> [--password P]
//
// Writes the article thread of the index (0-based, as `threads` lists them)
// through an output style, UTF-8 on standard output: the THREAD section's
// start, the galleys, tables and pictures inside the thread's beads in bead
// order, the THREAD section's end. The style file is read as `convert` reads
// it. The text is written once the whole thread is; a failure goes to stderr
// as "quarntool: error <code>: <message>" (exit 1). Bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "runway2/olkdoc.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/threads.h"

#include <cstdlib>
#include <cstring>

namespace {

int writeThread(OLKDoc* doc, const char* stylePath, int index)
{
    Prefs* prefs = toolLoadPrefs(stylePath);
    if (!prefs)
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    Runway* engine = doc->engine;
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    int rc = toolMakeStyle(engine, prefs, &style, &map);
    IChar* text = nullptr;
    int length = 0;
    if (!rc) {
        olkClearError();
        text = olkOutputCapture(
            engine, "thread-text", [&] { return olkThreadOutput(doc, style, index); }, &length);
        if (!text)
            rc = olkErrorOr(OLK_E_NOT_AVAILABLE);
    }
    if (!rc)
        rc = toolWriteOutputText(text, length);
    std::free(text);
    runwaySetCurrentStyle(engine, nullptr);
    olkStyleFree(style);
    olkOutputMapFree(map);
    olkPrefsFree(prefs);
    return rc ? toolAnalysisError(rc) : 0;
}

} // namespace

int cmdThreadText(int argc, char** argv)
{
    static const ToolCommand self = {
        "thread-text", "<pdf> <index> --style <style.cfg> [--password P]", cmdThreadText};
    const char* pdf = nullptr;
    const char* indexText = nullptr;
    const char* stylePath = nullptr;
    const char* password = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        const char** value = std::strcmp(word, "--style") == 0 ? &stylePath
            : std::strcmp(word, "--password") == 0             ? &password
                                                               : nullptr;
        if (value) {
            if (*value || i + 1 >= argc || !*argv[i + 1])
                return toolUsage(self);
            *value = argv[++i];
        } else if (std::strncmp(word, "--", 2) == 0) {
            return toolUsage(self);
        } else if (!pdf) {
            pdf = word;
        } else if (!indexText) {
            indexText = word;
        } else {
            return toolUsage(self);
        }
    }
    long index = -1;
    if (!pdf || !indexText || !stylePath || !toolParseNumber(indexText, &index) || index < 0
        || index > 0x7FFFFFFFL)
        return toolUsage(self);
    return toolWithAnalysisDoc(
        pdf, password, nullptr, false, [&](OLKDoc* doc) { return writeThread(doc, stylePath, static_cast<int>(index)); },
        [](int code) { return toolAnalysisError(code); });
}
