// quarntool expand <pdf> "<template>" [--password P]
//
// Expands a template of layout macros ("[TITLE] by [AUTHOR], [CREATED %Y]")
// with the document as the layout engine's current document, and prints the
// text as UTF-8 followed by a line end, as every command ends its lines.
// A document that cannot be opened or a template the macros refuse exits 1
// with "quarntool: error <code>: <message>".
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int expandFailure(int fallback)
{
    int code = olkErrorOr(fallback);
    const char* message = olkGetErrorMessage();
    std::fprintf(
        stderr, "quarntool: error %d: %s\n", code, message && *message ? message : olkErrorCodeText(code));
    return 1;
}

} // namespace

int cmdExpand(int argc, char** argv)
{
    static const ToolCommand self = {"expand", "<pdf> \"<template>\" [--password P]", cmdExpand};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password))
        return toolUsage(self);
    if (ipdInit())
        return expandFailure(OLK_E_NOT_READY);
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    int rc = 0;
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreate(engine, args[0], 0) : nullptr;
    if (!doc) {
        rc = expandFailure(OLK_E_OPEN_FAILED);
    } else {
        runwaySetCurrentDoc(engine, doc);
        int length = 0;
        char* text = runwayExpandMacros(engine, args[1], &length);
        if (!text) {
            rc = expandFailure(OLK_E_INTERNAL);
        } else {
            std::fwrite(text, 1, std::strlen(text), stdout);
            std::fputc('\n', stdout);
            std::free(text);
        }
        runwaySetCurrentDoc(engine, nullptr);
    }
    olkDocFree(doc);
    runwayFree(engine);
    ipdTerm();
    return rc;
}
