// quarntool text-outlines <in.pdf> <out.pdf> [--password P]
//
// Replaces the text of every page by the outlines of its glyphs and saves the
// result as out.pdf (the input stays as it is; an output that is the input is
// refused). Prints "pages: <n>" and "kept: <k>", the number of text objects
// left as text because their fonts have no usable program. Invisible text
// and text in Type 3 fonts are left as text without being counted.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipserialise.h"
#include "iptextoutline.h"

#include <cstdio>

int cmdTextOutlines(int argc, char** argv)
{
    static const ToolCommand self = {"text-outlines", "<in.pdf> <out.pdf> [--password P]", cmdTextOutlines};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password))
        return toolUsage(self);
    if (toolOutputClashes(args[1], {args[0]}))
        return 2;
    return toolWithPdf(args[0], password, [&args](IPDoc* doc) {
        int kept = 0;
        int rc = ipDocCreateTextOutlines(doc, &kept);
        if (rc && rc != OLK_E_NOT_AVAILABLE)
            return toolLibraryError();
        olkClearError();
        if (ipDocSerialise(args[1], doc, 0, 0, 0, 0, nullptr, 0))
            return toolLibraryError();
        std::printf("pages: %d\nkept: %d\n", ipDocGetPageCount(doc), kept);
        return 0;
    });
}
