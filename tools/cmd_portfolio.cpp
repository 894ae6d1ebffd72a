// quarntool portfolio <pdf> [--password P] [--add <file>]... [--delete <i>]
//     [--move <i> before|after <j>] [--save <out.pdf>]
// quarntool portfolio-create <out.pdf> <cover.pdf> <file>...
// Lists a portfolio's members after the changes asked for, one line each in
// sort order: "<i>\t<kind>\t<bytes>\t<name>" (kind 0 no extension, 1 PDF, 2
// image, 3 audio or video, 4 other; bytes the member's decoded size). Members
// are added, then deleted, then moved; --save writes the portfolio.
// portfolio-create makes a new portfolio from the cover document and the
// files and writes it. No output may be an input (2); outputs are written
// beside their targets and renamed over them only when complete.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void listMembers(IPDoc* doc)
{
    int count = 0;
    IPCollectionEntry* entries = ipDocGetCollectionEntries(doc, &count);
    for (int i = 0; i < count; i++)
        std::printf("%d\t%d\t%lld\t%s\n", i, entries[i].kind, static_cast<long long>(ipDocGetEntrySize(doc, i)),
            entries[i].name);
}

bool parseIndex(const char* text, long* out)
{
    return toolParseNumber(text, out) != 0;
}

} // namespace

int cmdPortfolio(int argc, char** argv)
{
    static const ToolCommand self = {"portfolio",
        "<pdf> [--password P] [--add <file>]... [--delete <i>] [--move <i> before|after <j>] [--save <out.pdf>]",
        cmdPortfolio};
    const char* input = nullptr;
    const char* password = nullptr;
    const char* save = nullptr;
    std::vector<const char*> adds;
    long deleteIndex = -1, moveFrom = -1, moveTo = -1;
    bool hasDelete = false, hasMove = false;
    int moveBefore = 0;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        bool more = i + 1 < argc;
        if (word == "--password" && more) {
            password = argv[++i];
        } else if (word == "--add" && more) {
            adds.push_back(argv[++i]);
        } else if (word == "--save" && more) {
            save = argv[++i];
        } else if (word == "--delete" && more && !hasDelete) {
            if (!parseIndex(argv[++i], &deleteIndex))
                return toolUsage(self);
            hasDelete = true;
        } else if (word == "--move" && i + 3 < argc && !hasMove) {
            std::string where = argv[i + 2];
            if (!parseIndex(argv[i + 1], &moveFrom) || !parseIndex(argv[i + 3], &moveTo)
                || (where != "before" && where != "after"))
                return toolUsage(self);
            moveBefore = where == "before";
            hasMove = true;
            i += 3;
        } else if (!input && word.compare(0, 2, "--") != 0) {
            input = argv[i];
        } else {
            return toolUsage(self);
        }
    }
    if (!input)
        return toolUsage(self);
    if (save) {
        std::vector<const char*> inputs {input};
        inputs.insert(inputs.end(), adds.begin(), adds.end());
        if (toolOutputClashes(save, inputs))
            return 2;
    }
    return toolWithPdf(input, password, [&](IPDoc* doc) {
        if (!adds.empty() && ipDocAddToCollection(doc, adds.data(), static_cast<int>(adds.size())))
            return toolLibraryError();
        if (hasDelete && ipDocDeletePortfolio(doc, static_cast<int>(deleteIndex)))
            return toolLibraryError();
        if (hasMove
            && ipDocMoveCollectionEntry(doc, static_cast<int>(moveFrom), static_cast<int>(moveTo), moveBefore))
            return toolLibraryError();
        if (save && ipDocSerialise(save, doc, 0, 0, 0, 0, nullptr, 0))
            return toolLibraryError();
        listMembers(doc);
        return 0;
    });
}

int cmdPortfolioCreate(int argc, char** argv)
{
    static const ToolCommand self = {"portfolio-create", "<out.pdf> <cover.pdf> <file>...", cmdPortfolioCreate};
    if (argc < 4)
        return toolUsage(self);
    const char* output = argv[1];
    std::vector<const char*> inputs(argv + 2, argv + argc);
    if (toolOutputClashes(output, inputs))
        return 2;
    if (ipdInit())
        return toolLibraryError();
    int rc = 0;
    IPDoc* doc = ipDocCreateCollection(inputs.data() + 1, static_cast<int>(inputs.size()) - 1, inputs[0]);
    if (!doc || ipDocSerialise(output, doc, 0, 0, 0, 0, nullptr, 0))
        rc = toolLibraryError();
    else
        listMembers(doc);
    ipDocFree(doc);
    ipdTerm();
    return rc;
}
