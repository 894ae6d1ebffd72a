// quarntool hyphenate <lang> <word>...: the words on one line, separated by
// spaces, each with a '-' at every break its language's patterns allow
// ("hy-phen-ation"). The patterns are "hyph-<lang>.tex", found in the program's
// hyphenation folder or in TeX Live's; breaks keep TeX's usual minimum of two
// letters before and three after them.
#include "tools/commands.h"

#include "global/language/hyphenate.h"
#include "global/text/istr.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kLeftMin = 2;
const int kRightMin = 3;

} // namespace

int cmdHyphenate(int argc, char** argv)
{
    static const ToolCommand self = {"hyphenate", "<lang> <word>...", cmdHyphenate};
    if (argc < 3 || !*argv[1])
        return toolUsage(self);
    std::string fileName = std::string("hyph-") + argv[1] + ".tex";
    char path[4096];
    if (olkHyphenationFindDict(fileName.c_str(), path, sizeof path) != 0)
        return toolLibraryError();
    HyphenDict* dict = olkHyphenationDictGet(path);
    if (!dict)
        return toolLibraryError();
    std::string line;
    int rc = 0;
    for (int i = 2; i < argc && rc == 0; ++i) {
        IChar* word = utf8toistrAlloc(argv[i]);
        if (!word) {
            rc = toolLibraryError();
            break;
        }
        std::vector<IChar> marked(istrlen(word) * 2 + 1);
        char* text = nullptr;
        if (olkHyphenateWordMarked(dict, word, kLeftMin, kRightMin, marked.data(), marked.size()) >= 0)
            text = istrtoUTF8Alloc(marked.data());
        std::free(word);
        if (!text) {
            rc = toolLibraryError();
            break;
        }
        if (!line.empty())
            line += ' ';
        line += text;
        std::free(text);
    }
    olkHyphenationDictRelease(dict);
    olkHyphenationDictFree();
    if (rc == 0)
        std::printf("%s\n", line.c_str());
    return rc;
}
