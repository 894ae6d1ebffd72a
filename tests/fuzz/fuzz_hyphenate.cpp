// Fuzz target: the hyphenation pattern reader. The input is a TeX pattern file
// (\patterns, \hyphenation, \input of other files, accents and ^^ escapes),
// read from a private temporary folder; a dictionary that loads hyphenates a
// few words, one of them as long as a word may be.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/language/hyphenate.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started)
        return 0;
    std::string path = fuzzing::writeInput("input.tex", data, size);
    if (HyphenDict* dict = path.empty() ? nullptr : loadHyphenationDict(path.c_str())) {
        static const std::u16string words[] = {u"hyphenation", u"Table", u"a", u"\u00e9t\u00e9s-ci",
            u"co-operation", std::u16string(OLK_HYPHEN_MAX_WORD - 1, u'e'), std::u16string(300, u'x')};
        for (const std::u16string& word : words) {
            int values[OLK_HYPHEN_MAX_WORD];
            IChar marked[2 * OLK_HYPHEN_MAX_WORD + 64];
            olkHyphenateWord(dict, word.c_str(), values);
            olkHyphenateWordMarked(dict, word.c_str(), 2, 3, marked, 8);
            olkHyphenateWordMarked(
                dict, word.c_str(), 1, 1, marked, sizeof marked / sizeof *marked);
        }
        olkHyphenationDictRelease(dict);
    }
    olkClearError();
    return 0;
}
