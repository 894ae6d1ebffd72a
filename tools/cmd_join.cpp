// quarntool join <out.pdf> <in.pdf>... [--password P]
// Joins the files' pages in order into a new PDF (portfolios give their
// members' pages); the password opens every input. The output may not be an
// input (2); it is written beside its target and renamed over it only when
// complete, so a failure (1, with the library's message) leaves no output.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cstring>
#include <vector>

int cmdJoin(int argc, char** argv)
{
    static const ToolCommand self = {"join", "<out.pdf> <in.pdf>... [--password P]", cmdJoin};
    const char* output = nullptr;
    const char* password = nullptr;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--password") == 0) {
            if (i + 1 >= argc)
                return toolUsage(self);
            password = argv[++i];
        } else if (!output) {
            output = argv[i];
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (!output || inputs.empty())
        return toolUsage(self);
    if (toolOutputClashes(output, inputs))
        return 2;
    if (ipdInit())
        return toolLibraryError();
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    int rc = 0;
    IPDoc* joined = ipDocJoinFiles(inputs.data(), static_cast<int>(inputs.size()), nullptr, nullptr, 0);
    if (!joined || ipDocSerialise(output, joined, 0, 0, 0, 0, nullptr, 0))
        rc = toolLibraryError();
    ipDocFree(joined);
    ipdTerm();
    return rc;
}
