// quarntool stream <pdf> <num> [--password P]: writes the decoded data of
// stream object <num> to stdout. An object that is not a stream, or data that
// cannot be decoded, prints the library's message and exits 1.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfstream.h"

#include <cstdio>

int cmdStream(int argc, char** argv)
{
    static const ToolCommand self = {"stream", "<pdf> <num> [--password P]", cmdStream};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    long number = 0;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password) || !toolParseNumber(args[1], &number))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [number](IPDoc* doc) {
        IPObj* value = toolResolveNumber(doc, number);
        if (value && value->type != IPOBJ_STREAM) {
            OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Object %ld is not a stream", number);
            value = nullptr;
        }
        if (!value || toolDecodeStream(value->v.stream, 1) < 0 || std::fflush(stdout) != 0)
            return toolLibraryError();
        return 0;
    });
}
