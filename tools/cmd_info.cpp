// quarntool info <pdf> [--password P]: opens a PDF and prints, one per line,
// "version: <header version>", "pages: <count>", "encrypted: none|rc4-40|
// rc4-128|aes-128|aes-256", "repaired: yes|no" (whether the cross-reference had to be
// rebuilt from the file) and "objects: <in-use objects of the cross-reference>".
// A file that cannot be opened prints the library's message and exits 1 (a
// wrong password gives code 29, an unsupported encryption 24).
//
// Also the shared opening of the info, object and stream commands.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "ipxref.h"

#include <cstdio>
#include <cstring>

int toolParsePdfArgs(int argc, char** argv, int positional, const char** args, const char** password)
{
    *password = nullptr;
    int count = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--password") == 0) {
            if (i + 1 >= argc)
                return 0;
            *password = argv[++i];
        } else if (count < positional) {
            args[count++] = argv[i];
        } else {
            return 0;
        }
    }
    return count == positional;
}

int toolWithPdf(const char* path, const char* password, const std::function<int(IPDoc*)>& job, bool codedErrors)
{
    if (ipdInit())
        return codedErrors ? toolCodedError() : toolLibraryError();
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    IPDoc* doc = ipDocCreate(path);
    int rc = doc ? job(doc) : codedErrors ? toolCodedError() : toolLibraryError();
    ipDocFree(doc);
    ipdTerm();
    return rc;
}

int cmdInfo(int argc, char** argv)
{
    static const ToolCommand self = {"info", "<pdf> [--password P]", cmdInfo};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(argc, argv, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [](IPDoc* doc) {
        int objects = 0;
        IPXRef* xref = doc->xref;
        for (int i = 1; xref && i < xref->count; i++)
            objects += xref->entries[i].inUse ? 1 : 0;
        std::printf("version: %.1f\n", static_cast<double>(ipDocGetVersion(doc)));
        std::printf("pages: %d\n", doc->pageCount);
        std::printf("encrypted: %s\n", ipDocGetEncryptionKind(doc));
        std::printf("repaired: %s\n", ipDocIsRepaired(doc) ? "yes" : "no");
        std::printf("objects: %d\n", objects);
        return 0;
    });
}
