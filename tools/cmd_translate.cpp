// quarntool translate: exporting a document's stories for translation,
// counting their words, and (in its own file) importing a translation.
#include "cmd_translate.h"

#include "commands.h"
#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "iptltranslate.h"
#include "platform/folders.h"
#include "runway2/olktlines.h"
#include "toolsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the arguments into a TranslateArgs, insists on exactly one mode and hands over to export,
// count or translateImportMode. Export and count each queue one edit on a ToolEditJob and leave
// the printing to the closure given to toolRunEditJob. The two closures share the mode function's
// local counters by reference. Both modes give the library translateMakeEditable, so pages are
// loaded and made editable when it asks for them.
const ToolCommand kSelf = {"translate",
    "<pdf> --export <file> [--config <cfg>] [--pages <a>-<b>] [--marked-only] [--no-header] [--out <saved.pdf>] "
    "[--password P] | <pdf> --import <file> [--text-config <cfg>] [--target <id>] [--reset-spacing] "
    "[--fallback-font <name>] [--bullets] --out <out.pdf> [--password P] | <pdf> --count [--pages <a>-<b>] "
    "[--textplus-only] [--password P]; each mode takes [--cancel-after <n>]",
    cmdTranslate};

// "a-b", 1-based, a <= b.
bool parsePages(const char* text, int* first, int* last)
{
    // For "3-7" the first strtol stops at the '-' and the second must consume the rest. "5-" fails
    // because no digits follow, and "7-3" because b < a. The cap on b also bounds a, so both casts
    // to int fit, and the outputs are untouched on failure.
    char* end = nullptr;
    long a = std::strtol(text, &end, 10);
    if (end == text || *end != '-')
        return false;
    const char* rest = end + 1;
    long b = std::strtol(rest, &end, 10);
    if (end == rest || *end || a < 1 || b < a || b > 1000000)
        return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

// Page range of the arguments as 0-based indexes of the document.
void pageRange(const TranslateArgs& args, IPDoc* doc, int* first, int* last)
{
    // A stored 0 means --pages was not given. "--pages 3-7" becomes 2 to 6, and on a five-page
    // document the end is cut to 4.
    int count = ipDocGetPageCount(doc);
    *first = args.firstPage ? args.firstPage - 1 : 0;
    *last = args.lastPage ? args.lastPage - 1 : count - 1;
    if (*last > count - 1)
        *last = count - 1;
}

int exportMode(const TranslateArgs& args)
{
    std::string config = translateConfigPath(args.config, "transXML.cfg");
    ToolEditJob job;
    job.input = args.input;
    job.password = args.password;
    job.save = args.out;
    job.codedErrors = true;
    // Checked before the job runs, so a refused export file exits with 2 without the document
    // being opened here.
    if (toolOutputClashes(args.exportFile, {args.input}))
        return 2;
    int stories = 0, paras = 0;
    job.edits.push_back([&](IPDoc* doc) {
        // Lives for the whole edit, so every return below, the early one included, also uninstalls
        // the progress reporter.
        TranslateCancelReporter cancel(args.cancelAfter);
        IPTranslate* context = ipTranslateBegin(doc, args.exportFile, config.c_str());
        if (!context)
            return olkErrorOr(OLK_E_INVALID_DATA);
        int first = 0, last = 0;
        pageRange(args, doc, &first, &last);
        ipTranslateSetPageRange(context, first, last);
        ipTranslateSetMarkedOnly(context, args.markedOnly ? 1 : 0);
        IPTranslatePageCallbacks callbacks {translateMakeEditable, nullptr, doc};
        ipTranslateSetPageCallbacks(context, &callbacks);
        int rc = ipTranslateExport(context, args.noHeader ? 1 : 0, args.noHeader ? 0 : 1);
        // The totals are copied out before ipTranslateEnd, the last use of the context, because
        // the closure that prints them has no access to it.
        stories = context->storiesWritten;
        paras = context->parasWritten;
        ipTranslateEnd(context);
        return rc;
    });
    return toolRunEditJob(kSelf, job, [&](IPDoc*) {
        std::printf("stories %d paragraphs %d\n", stories, paras);
        return 0;
    });
}

int countMode(const TranslateArgs& args)
{
    ToolEditJob job;
    job.input = args.input;
    job.password = args.password;
    job.codedErrors = true;
    int words = 0, letters = 0;
    job.edits.push_back([&](IPDoc* doc) {
        TranslateCancelReporter cancel(args.cancelAfter);
        int first = 0, last = 0;
        pageRange(args, doc, &first, &last);
        IPTranslatePageCallbacks callbacks {translateMakeEditable, nullptr, doc};
        olkClearError();
        words = ipTranslateCountWords(doc, first, last, &callbacks, args.textPlusOnly ? 1 : 0, &letters);
        // A negative count carries an error code with its sign turned: -5 is returned as error 5,
        // while a count of zero or more means success.
        return words < 0 ? -words : 0;
    });
    return toolRunEditJob(kSelf, job, [&](IPDoc*) {
        std::printf("words %d letters %d\n", words, letters);
        return 0;
    });
}

} // namespace

TranslateCancelReporter::TranslateCancelReporter(int cancelAfter)
{
    // A negative count leaves progress_ null, which is also how the destructor knows there is
    // nothing to undo.
    if (cancelAfter < 0)
        return;
    checksLeft_ = cancelAfter;
    progress_ = olkProgressCreate(100);
    if (!progress_)
        return;
    // The callback gets the address of checksLeft_, so the object must stay where it is while
    // installed; its copy operations are deleted.
    olkProgressSetCallbacks(progress_, nullptr, nullptr,
        [](void* data) {
            int* left = static_cast<int*>(data);
            // Tests the old value, then decrements. With 2 the first two checks see 2 and 1 and go
            // on, and the third sees 0 and cancels; with 0 the very first check cancels.
            return (*left)-- <= 0 ? 1 : 0;
        },
        nullptr, &checksLeft_);
    ipSetProgress(progress_);
}

TranslateCancelReporter::~TranslateCancelReporter()
{
    if (!progress_)
        return;
    // Uninstalled before it is freed, so the library is not left holding a dead pointer.
    ipSetProgress(nullptr);
    olkProgressFree(progress_);
}

// Loads the page (its use is kept until the document is freed) and makes
// its text editable.
int translateMakeEditable(void* userData, int pageIndex)
{
    IPDoc* doc = static_cast<IPDoc*>(userData);
    IPPage* page = ipDocGetPage(doc, pageIndex);
    if (!page)
        page = ipDocLoadPage(doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_INVALID_DATA);
    TLine* first = nullptr;
    return olkPageBuildContentGalleys(page, &first);
}

std::string translateConfigPath(const char* name, const char* fallback)
{
    const char* file = name ? name : fallback;
    // Only a slash makes the name a path: "my.cfg" is looked up in the program data folder,
    // "./my.cfg" in the current one.
    if (std::strchr(file, '/'))
        return file;
    return platformProgramDataFolder() + "/" + file;
}

int cmdTranslate(int argc, char** argv)
{
    TranslateArgs args;
    for (int i = 1; i < argc; i++) {
        const char* w = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Consumes the value only on a match. An option that comes last without its value matches
        // nothing further down the chain and ends in the usage message, as its '-' keeps it from
        // being the input.
        auto takes = [&](const char* name) { return std::strcmp(w, name) == 0 && value && (++i, true); };
        if (takes("--export"))
            args.exportFile = value;
        else if (takes("--import"))
            args.importFile = value;
        else if (std::strcmp(w, "--count") == 0)
            args.count = true;
        else if (takes("--config"))
            args.config = value;
        else if (takes("--text-config"))
            args.textConfig = value;
        else if (takes("--out"))
            args.out = value;
        else if (takes("--password"))
            args.password = value;
        else if (takes("--fallback-font"))
            args.fallbackFont = value;
        else if (takes("--pages")) {
            if (!parsePages(value, &args.firstPage, &args.lastPage))
                return toolUsage(kSelf);
        } else if (takes("--target")) {
            char* end = nullptr;
            long id = std::strtol(value, &end, 10);
            // The bounds make the cast to int lossless and keep negatives out, so a targetId of -1
            // still means that no --target was given.
            if (end == value || *end || id < 0 || id > 0x7fffffff)
                return toolUsage(kSelf);
            args.targetId = static_cast<int>(id);
        } else if (takes("--cancel-after")) {
            char* end = nullptr;
            long n = std::strtol(value, &end, 10);
            if (end == value || *end || n < 0 || n > 0x7fffffff)
                return toolUsage(kSelf);
            args.cancelAfter = static_cast<int>(n);
        } else if (std::strcmp(w, "--marked-only") == 0)
            args.markedOnly = true;
        else if (std::strcmp(w, "--no-header") == 0)
            args.noHeader = true;
        else if (std::strcmp(w, "--textplus-only") == 0)
            args.textPlusOnly = true;
        else if (std::strcmp(w, "--reset-spacing") == 0)
            args.resetSpacing = true;
        else if (std::strcmp(w, "--bullets") == 0)
            args.bullets = true;
        else if (w[0] != '-' && !args.input)
            args.input = w;
        else
            return toolUsage(kSelf);
    }
    // Counts the modes, so "--export x --count" gives 2 and is refused, just like a call that
    // names none.
    int modes = (args.exportFile ? 1 : 0) + (args.importFile ? 1 : 0) + (args.count ? 1 : 0);
    if (!args.input || modes != 1)
        return toolUsage(kSelf);
    if (args.exportFile)
        return exportMode(args);
    if (args.count)
        return countMode(args);
    // Import alone requires --out; export passes it on as an optional save, and count does not use
    // it.
    if (!args.out)
        return toolUsage(kSelf);
    return translateImportMode(args);
}
