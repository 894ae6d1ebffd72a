// quarntool dehyphenate <wordlist> <fragment> <next> [--spell]: whether a line
// ending in <fragment> (its hyphen included) joins the next line starting with
// <next>: "join" when the hyphen only broke the line, "keep" when it is a real
// one. The word list decides; with --spell the English spelling checker does.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/language/spellcheck.h"
#include "global/text/istr.h"
#include "runway2/runway.h"
#include "runway2/dehyphenate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int dehyphenateFailure()
{
    int code = olkGetError();
    const char* message = olkGetErrorMessage();
    std::fprintf(
        stderr, "quarntool: error %d: %s\n", code, message && *message ? message : olkErrorCodeText(code));
    return 1;
}

} // namespace

int cmdDehyphenate(int argc, char** argv)
{
    static const ToolCommand self = {"dehyphenate", "<wordlist> <fragment> <next> [--spell]", cmdDehyphenate};
    std::vector<const char*> args;
    bool spell = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--spell") == 0)
            spell = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return toolUsage(self);
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3 || !*args[0])
        return toolUsage(self);
    Runway* engine = runwayCreate(args[0]);
    if (!engine)
        return dehyphenateFailure();
    int rc = 0;
    if (spell && runwayUseSpellChecker(engine) != 0)
        rc = dehyphenateFailure();
    IChar* fragment = rc == 0 ? utf8toistrAlloc(args[1]) : nullptr;
    IChar* next = rc == 0 ? utf8toistrAlloc(args[2]) : nullptr;
    if (rc == 0 && (!fragment || !next))
        rc = dehyphenateFailure();
    if (rc == 0)
        std::printf("%s\n", olkDehyphenateWith(engine, fragment, next, nullptr) ? "join" : "keep");
    std::free(fragment);
    std::free(next);
    runwayFree(engine);
    if (spell && olkSpellCheckerFree() != 0 && rc == 0)
        rc = dehyphenateFailure();
    return rc;
}
