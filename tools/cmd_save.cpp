// quarntool save <in> <out> [--password P] [--xref table|stream]
//     [--encrypt none|rc4-40|rc4-128|aes-128|aes-256 --user U --owner O]
//     [--no-print] [--no-copy] [--no-modify] [--regenerate] [--again <out2>]
// Opens a PDF and saves it as a new file. --xref table asks for a classic
// cross-reference table (a stream is the default for a document read from a
// file). Without --encrypt an encrypted input keeps its encryption; --encrypt
// none writes no encryption; any other method encrypts with the user and owner
// passwords given (empty when absent), every permission granted except those
// the --no-* options take away. Prints nothing on success; a failure prints the
// library's message and exits 1. --regenerate has the save read every page
// and write its content anew (one page at a time); it prints "regenerated: <n>"
// and, when a page's content could be read only up to an error,
// "incomplete: <i> <i>..." (0-based). --again saves the same document in
// memory once more into out2, as Save a Copy would.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct SaveOptions {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* password = nullptr;
    const char* xref = nullptr;
    const char* encrypt = nullptr;
    const char* user = nullptr;
    const char* owner = nullptr;
    bool noPrint = false;
    bool noCopy = false;
    bool noModify = false;
    bool regenerate = false;
    const char* again = nullptr;
};

bool parseSaveOptions(int argc, char** argv, SaveOptions& o)
{
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char** slot = nullptr;
        if (std::strcmp(a, "--password") == 0)
            slot = &o.password;
        else if (std::strcmp(a, "--xref") == 0)
            slot = &o.xref;
        else if (std::strcmp(a, "--encrypt") == 0)
            slot = &o.encrypt;
        else if (std::strcmp(a, "--user") == 0)
            slot = &o.user;
        else if (std::strcmp(a, "--owner") == 0)
            slot = &o.owner;
        else if (std::strcmp(a, "--again") == 0)
            slot = &o.again;
        if (slot) {
            if (i + 1 >= argc)
                return false;
            *slot = argv[++i];
        } else if (std::strcmp(a, "--no-print") == 0) {
            o.noPrint = true;
        } else if (std::strcmp(a, "--no-copy") == 0) {
            o.noCopy = true;
        } else if (std::strcmp(a, "--no-modify") == 0) {
            o.noModify = true;
        } else if (std::strcmp(a, "--regenerate") == 0) {
            o.regenerate = true;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (positional == 0) {
            o.input = a;
            positional++;
        } else if (positional == 1) {
            o.output = a;
            positional++;
        } else {
            return false;
        }
    }
    if (positional != 2)
        return false;
    if (o.xref && std::strcmp(o.xref, "table") != 0 && std::strcmp(o.xref, "stream") != 0)
        return false;
    if (o.encrypt) {
        static const char* const kMethods[] = {"none", "rc4-40", "rc4-128", "aes-128", "aes-256"};
        bool known = false;
        for (const char* m : kMethods)
            known = known || std::strcmp(o.encrypt, m) == 0;
        if (!known)
            return false;
    }
    // Passwords only make sense with a method that encrypts.
    if ((o.user || o.owner) && (!o.encrypt || std::strcmp(o.encrypt, "none") == 0))
        return false;
    return true;
}

void applyEncryption(IPDoc* doc, const SaveOptions& o)
{
    if (o.encrypt) {
        if (std::strcmp(o.encrypt, "none") == 0) {
            ipDocSetEncryptMethod(doc, 0);
            return;
        }
        int V = std::strcmp(o.encrypt, "rc4-40") == 0 ? 1 : (std::strcmp(o.encrypt, "rc4-128") == 0 ? 2 : 4);
        if (std::strcmp(o.encrypt, "aes-256") == 0)
            V = 5;
        ipDocSetEncryptMethod(doc, V);
        if (V >= 4)
            ipDocSetAES(doc, 1);
        ipDocSetEncryptMetadata(doc, 1);
        const char* user = o.user ? o.user : "";
        const char* owner = o.owner ? o.owner : "";
        ipDocSetUserPassword(doc, user, static_cast<int>(std::strlen(user)), 1);
        ipDocSetOwnerPassword(doc, owner, static_cast<int>(std::strlen(owner)), 1);
        // A new method starts with every permission.
        doc->saveSecurity.P = static_cast<int32_t>(0xFFFFFFFCu);
    }
    if (o.noPrint)
        ipDocSetPrint(doc, 0, 0);
    if (o.noCopy)
        ipDocSetCopyPermission(doc, 0);
    if (o.noModify)
        ipDocSetChangeLevel(doc, 0);
}

// Asks the save to write every page anew: each page dictionary gets the
// EditedPage mark a batch save leaves, so the save reads, writes and
// releases the pages one at a time.
int markEveryPageForRegeneration(IPDoc* doc)
{
    int pages = ipDocGetPageCount(doc);
    for (int i = 0; i < pages; i++) {
        IPObj* v = ipDocResolveRef(doc, ipDocGetPageRef(doc, i));
        if (!v || v->type != IPOBJ_DICT) {
            olkClearError();
            continue;
        }
        IPObj one;
        if (int rc = ipDictPut(v->v.dict, ipNameIntern("EditedPage"), ipObjSetInt(1, &one)))
            return rc;
    }
    return 0;
}

} // namespace

int cmdSave(int argc, char** argv)
{
    static const ToolCommand self = {"save",
        "<in> <out> [--password P] [--xref table|stream] [--encrypt none|rc4-40|rc4-128|aes-128|aes-256 "
        "--user U "
        "--owner O] [--no-print] [--no-copy] [--no-modify] [--regenerate] [--again <out2>]",
        cmdSave};
    SaveOptions o;
    if (!parseSaveOptions(argc, argv, o))
        return toolUsage(self);
    return toolWithPdf(o.input, o.password, [&o](IPDoc* doc) {
        ipSetWritePDF14(o.xref && std::strcmp(o.xref, "table") == 0 ? 1 : 0);
        applyEncryption(doc, o);
        if (o.regenerate && markEveryPageForRegeneration(doc))
            return toolLibraryError();
        if (ipDocSerialise(o.output, doc, 0, 0, 0, 0, nullptr, 0))
            return toolLibraryError();
        if (o.regenerate) {
            std::printf("regenerated: %d\n", doc->regeneratedPages);
            if (doc->incompleteCount > 0) {
                std::printf("incomplete:");
                for (int i = 0; i < doc->incompleteCount; i++)
                    std::printf(" %d", doc->incompletePages[i]);
                std::printf("\n");
            }
        }
        if (o.again && ipDocSerialise(o.again, doc, 0, 0, 0, 0, nullptr, 0))
            return toolLibraryError();
        return 0;
    });
}
