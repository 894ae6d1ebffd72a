// quarntool spell <lang> <word>...: one line per word, "<word>: ok" when the
// spelling checker accepts it, else "<word>:" followed by up to ten of its
// suggestions separated by ", ". The checker uses the program's dictionaries
// when it ships some, else the system's, and the user's personal word lists.
#include "tools/commands.h"

#include "global/language/spellcheck.h"
#include "global/text/istr.h"
#include "platform/folders.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int kMaxSuggestions = 10;

} // namespace

int cmdSpell(int argc, char** argv)
{
    static const ToolCommand self = {"spell", "<lang> <word>...", cmdSpell};
    if (argc < 3 || !*argv[1])
        return toolUsage(self);
    SpellChecker* checker = olkSpellCheckerCreate(
        platformProgramDataFolder().c_str(), platformUserDataFolder().c_str(), argv[1], -1);
    if (!checker)
        return toolLibraryError();
    int rc = 0;
    for (int i = 2; i < argc && rc == 0; ++i) {
        IChar* word = utf8toistrAlloc(argv[i]);
        if (!word) {
            rc = toolLibraryError();
            break;
        }
        OLKSpellSuggestions* suggestions = nullptr;
        int correct = olkSpellCheckWord(checker, word, &suggestions, nullptr, 0, 0, 0);
        std::free(word);
        std::string line = std::string(argv[i]) + ":";
        if (correct) {
            line += " ok";
        } else {
            int n = 0;
            while (n < kMaxSuggestions) {
                IChar* s = olkSpellNextSuggestion(suggestions);
                if (!s)
                    break;
                char* text = istrtoUTF8Alloc(s);
                std::free(s);
                if (!text)
                    continue;
                line += n ? ", " : " ";
                line += text;
                std::free(text);
                ++n;
            }
            olkSpellFreeSuggestions(suggestions);
        }
        std::printf("%s\n", line.c_str());
    }
    olkSpellCheckerRelease(checker);
    if (olkSpellCheckerFree() != 0 && rc == 0)
        rc = toolLibraryError();
    return rc;
}
