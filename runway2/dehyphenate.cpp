// The hyphenation word list and the de-hyphenation decision.
#include "runway2/dehyphenate.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/prefs.h"
#include "global/language/hyphenate.h"
#include "global/maps/olkinputmap.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Word list files are a few megabytes; anything far larger is not one.
const int64_t kMaxWordListBytes = int64_t(1) << 30;
// The 8-bit texts de-hyphenation looks up are cut to this many characters.
const size_t kLookupChars = 99;
// The last word of a text whose stem is looked up is cut to this many.
const size_t kStemChars = 199;

// The line-break endings: a next line starting with one of these continues the
// word above it.
const char* const kDehyphenEndings[] = {"able", "al", "alism", "alize", "ance", "ant", "ate", "ation",
    "ational", "ative", "ator", "ators", "ble", "ed", "eds", "eed", "ement", "ements", "ence", "ent", "er",
    "fic", "ful", "fulness", "fully", "ible", "ic", "ical", "icate", "icates", "ies", "ing", "ings", "ion",
    "ions", "ism", "ive", "ised", "ity", "ities", "eration", "erations", "est", "ives", "ivity", "ivities",
    "iveness", "ization", "izations", "ize", "izer", "lence", "lences", "less", "log", "logs", "ment",
    "ments", "ness", "ous", "ousness", "sses", "ter", "ters", "tion", "tions", "tional", "tionals"};
static_assert(sizeof kDehyphenEndings / sizeof kDehyphenEndings[0] == 68, "68 endings");

bool isWordListSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isHyphenUnit(IChar c, const FontMap* map)
{
    return c == 45 || c == 173 || (map && map->hyphenCode && c == map->hyphenCode);
}

// Lower case, cut after the last letter.
std::u16string lowerToLastLetter(std::u16string text)
{
    for (char16_t& c : text)
        c = icharToLower(c);
    size_t end = text.size();
    while (end > 0 && !icharIsAlpha(text[end - 1]))
        --end;
    text.resize(end);
    return text;
}

int countLetters(const std::u16string& text)
{
    int n = 0;
    for (char16_t c : text)
        n += icharIsAlpha(c) ? 1 : 0;
    return n;
}

// The 8-bit form of a text the word list is searched for, at most 99 characters.
std::string lookupText(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < kLookupChars; ++i)
        out += text[i] < 256 ? static_cast<char>(text[i]) : '?';
    return out;
}

int spelledRight(const Runway* engine, const std::u16string& word)
{
    return engine->wordCheck(word.c_str(), engine->wordCheckData) != 0;
}

} // namespace

char* olkLoadWordList(const char* path)
{
    if (!path)
        path = "";
    struct stat status;
    if (olkStat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Problem opening word list '%s'", path);
        return nullptr;
    }
    if (status.st_size > kMaxWordListBytes) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word list");
        return nullptr;
    }
    size_t size = static_cast<size_t>(status.st_size);
    auto* block = static_cast<unsigned char*>(olkmalloc(size + 10, "Raw word list"));
    if (!block) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word list");
        return nullptr;
    }
    FILE* file = olkFopen(path, "rb");
    if (!file) {
        std::free(block);
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Problem reading '%s'", path);
        return nullptr;
    }
    size_t got = std::fread(block, 1, size, file);
    olkFclose(file);
    if (got == 0) {
        std::free(block);
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Problem reading '%s'", path);
        return nullptr;
    }
    // The text moves to the start of the block, so the block is freed through
    // the first word's pointer.
    size_t offset = olkPrefsUnscramble(block, got);
    std::memmove(block, block + offset, got - offset);
    block[got - offset] = 0;
    return reinterpret_cast<char*>(block);
}

char** olkWordListCreate(int* count, const char* path)
{
    *count = 0;
    if (!path || !*path)
        return nullptr;
    char* text = olkLoadWordList(path);
    if (!text)
        return nullptr;
    // Words end at white space. Empty words (two blanks in a row, the CR of a
    // CRLF line end) are left out: they would break the sorted order that the
    // binary search needs.
    size_t words = 0;
    bool inWord = false;
    for (const char* p = text; *p; ++p) {
        bool space = isWordListSpace(static_cast<unsigned char>(*p));
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    if (words == 0 || words > static_cast<size_t>(INT32_MAX)) {
        std::free(text);
        if (words == 0)
            return nullptr;
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word dictionary");
        return nullptr;
    }
    auto** dict = static_cast<char**>(olkmalloc(words * sizeof(char*), "Dictionary"));
    if (!dict) {
        std::free(text);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Word dictionary");
        return nullptr;
    }
    // The first word starts the block: leading blanks stay in front of it as
    // zeros, so free(dict[0]) would miss the block; keep the block's start in
    // slot 0 by moving the first word there.
    size_t n = 0;
    inWord = false;
    for (char* p = text; *p; ++p) {
        if (isWordListSpace(static_cast<unsigned char>(*p))) {
            *p = 0;
            inWord = false;
        } else if (!inWord) {
            dict[n++] = p;
            inWord = true;
        }
    }
    if (dict[0] != text) {
        size_t length = std::strlen(dict[0]);
        std::memmove(text, dict[0], length + 1);
        dict[0] = text;
    }
    *count = static_cast<int>(n);
    return dict;
}

void olkWordListFree(char** dict, int count)
{
    if (!dict)
        return;
    if (count > 0)
        std::free(dict[0]);
    std::free(dict);
}

int olkWordListFind(const char* word, char* const* dict, int count)
{
    if (!word || !dict || count <= 0)
        return 0;
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        int c = std::strcmp(word, dict[mid]);
        if (c == 0)
            return 1;
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return 0;
}

int olkWordListFindStem(const char* text, char* const* dict, int count)
{
    if (!text || !dict || count <= 0 || static_cast<unsigned char>(text[0]) < 'a')
        return 0;
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ')
        --end;
    size_t start = end;
    while (start > 0 && text[start - 1] != ' ')
        --start;
    std::string word(text + start, std::min(end - start, kStemChars));
    olkStemWord(&word[0]);
    word.resize(std::strlen(word.c_str()));
    return olkWordListFind(word.c_str(), dict, count);
}

int olkDehyphenateWith(const Runway* engine, const IChar* fragment, const IChar* next, const FontMap* map)
{
    if (!fragment || !next)
        return 0;
    // 1. A hyphen that starts the next line is stepped over.
    const IChar* nextWord = next;
    if (isHyphenUnit(*nextWord, map))
        ++nextWord;
    IChar c = *nextWord;
    // 2. A line ending in a lone hyphen keeps it.
    size_t length = istrlen(fragment);
    if (length == 1 && isHyphenUnit(fragment[0], map))
        return 0;
    // 3. The last word of the line: back from its last character over
    // letters, one hyphen allowed on the way; a hyphen just after the
    // character that stopped the walk is no part of it.
    size_t end = length;
    while (end > 0 && fragment[end - 1] == ' ')
        --end;
    if (end == 0)
        return 0;
    IChar r = fragment[end - 1];
    size_t start = end;
    bool hyphenMet = false;
    while (start > 0) {
        IChar u = fragment[start - 1];
        if (icharIsAlpha(u)) {
            --start;
        } else if (!hyphenMet && isHyphenUnit(u, map)) {
            hyphenMet = true;
            --start;
        } else {
            break;
        }
    }
    if (start < end && isHyphenUnit(fragment[start], map))
        ++start;
    if (start >= end)
        return 0;
    std::u16string w(fragment + start, fragment + end);
    // 4. Digits and a change of case keep the hyphen.
    if (icharIsDigit(w[0]) || icharIsDigit(r) || icharIsDigit(c))
        return 0;
    if (icharIsLower(r) && !icharIsLower(c))
        return 0;
    if (icharIsUpper(r) && !icharIsUpper(c))
        return 0;
    // 5. The first word of the next line.
    const IChar* bEnd = nextWord;
    while (*bEnd && *bEnd != ' ' && !isHyphenUnit(*bEnd, map))
        ++bEnd;
    std::u16string b = lowerToLastLetter(std::u16string(nextWord, bEnd));
    w = lowerToLastLetter(w);
    // 6. A line-break ending.
    std::string b8 = lookupText(b);
    for (const char* ending : kDehyphenEndings)
        if (b8 == ending)
            return 1;
    // 7. The joined word.
    std::u16string j = w + b;
    // 8. With a spelling check the hyphen stays only when both parts are
    // words and the joined word is not.
    if (engine && engine->wordCheck) {
        if (spelledRight(engine, j))
            return 1;
        if (countLetters(w) <= 2)
            return 1;
        if (!spelledRight(engine, w))
            return 1;
        if (!spelledRight(engine, b))
            return 1;
        return 0;
    }
    // 9. With the word list.
    char* const* dict = engine ? engine->wordDict : nullptr;
    int count = engine ? engine->wordDictCount : 0;
    std::string j8 = lookupText(j);
    if (olkWordListFind(j8.c_str(), dict, count) || olkWordListFindStem(j8.c_str(), dict, count))
        return 1;
    if (olkWordListFind(lookupText(w).c_str(), dict, count))
        return 0;
    if (olkWordListFind(b8.c_str(), dict, count))
        return 0;
    return 1;
}

int olkDehyphenate(OLKDoc* doc, const IChar* fragment, const IChar* next, const FontMap* map)
{
    return olkDehyphenateWith(doc ? doc->engine : nullptr, fragment, next, map);
}
