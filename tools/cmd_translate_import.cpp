// quarntool translate --import: a translated file (XML, or plain text with
// numbered codes) read back into the document's paragraphs, which are found
// by the field ids the export gave them; the document is saved to --out.
#include "cmd_translate.h"

#include "commands.h"
#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "ippage.h"
#include "iptltranslate.h"
#include "runway2/olktlines.h"
#include "toolsupport.h"

#include <cstdio>

namespace {

const ToolCommand kImportSelf = {"translate",
    "<pdf> --import <file> [--text-config <cfg>] [--target <id>] [--reset-spacing] [--fallback-font <name>] [--bullets] "
    "--out <out.pdf> [--password P] [--cancel-after <n>]",
    cmdTranslate};

int importInto(IPDoc* doc, const TranslateArgs& args, int* imported)
{
    // Translated text may need faces the document lacks: installed fonts are
    // found through fontconfig, as the application finds them.
    ipSetSystemFontPathFromFontconfig();
    olkClearError();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
    std::string config = translateConfigPath(nullptr, "transXML.cfg");
    std::string textConfig = translateConfigPath(args.textConfig, "transText.cfg");
    IPTranslate* context = ipTranslateBegin(doc, nullptr, config.c_str());
    if (!context)
        return olkErrorOr(OLK_E_INVALID_DATA);
    ipTranslateSetInputFile(context, args.importFile);
    ipTranslateSetTextConfig(context, textConfig.c_str());
    ipTranslateSetTargetId(context, args.targetId);
    if (args.fallbackFont)
        ipTranslateSetFallbackFont(context, args.fallbackFont);
    context->resetSpacing = args.resetSpacing ? 1 : 0;
    IPTranslatePageCallbacks callbacks {translateMakeEditable, nullptr, doc};
    ipTranslateSetPageCallbacks(context, &callbacks);
    IPPage* page = ipDocLoadPage(doc, 0);
    ipTranslateSetPage(context, page);
    int rc = page ? 0 : olkErrorOr(OLK_E_INVALID_ARGUMENT);
    if (!rc) {
        // Bullet handling, the application's "Detect bullet list items":
        // only with it do imported list items take their levels.
        int bullets = ipGetDoBullets();
        ipSetDoBullets(args.bullets ? 1 : bullets);
        olkClearError();
        rc = ipTranslateImport(context);
        ipSetDoBullets(bullets);
    }
    *imported = ipTranslateGetImportedCount(context);
    ipTranslateEnd(context);
    return rc;
}

} // namespace

int translateImportMode(const TranslateArgs& args)
{
    ToolEditJob job;
    job.input = args.input;
    job.password = args.password;
    job.save = args.out;
    job.otherInputs = {args.importFile};
    job.codedErrors = true;
    int imported = 0;
    job.edits.push_back([&](IPDoc* doc) {
        TranslateCancelReporter cancel(args.cancelAfter);
        return importInto(doc, args, &imported);
    });
    return toolRunEditJob(kImportSelf, job, [&](IPDoc*) {
        std::printf("imported %d\n", imported);
        return 0;
    });
}
