// Hyphenation by Liang's pattern algorithm over TeX pattern files, the shared
// dictionary of the global record, and the Porter word stemmer.
#include "global/language/hyphenate.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"
#include "global/core/olkthreads.h"
#include "global/files/file.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "platform/folders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Where Debian's TeX Live (texlive-lang-*) keeps the hyph-utf8 pattern files.
const char kTexLivePatterns[] = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns/tex";
// A pattern file is text of a few hundred kilobytes; anything far larger is no pattern file.
const long kMaxFileSize = 64L << 20;
// \input files inside one another; a file that inputs itself stops here.
const int kMaxInputDepth = 16;
// Longer patterns are dropped in buildDict. A pattern of n letters uses slot n - 1 of the 256-slot
// length tables, so 255 letters fill slot 254 at most and slot 255 keeps its -2 end mark.
const size_t kMaxPatternLetters = 255;
// Counts the letters of the word alone, without the two full stops that parseException adds.
const size_t kMaxExceptionLetters = 254;

typedef std::u16string Text;

// Raw block text collected from the outermost file and the files it inputs, as words separated by
// blanks. Nothing is interpreted until buildDict splits it.
struct Sections {
    Text patterns;
    Text exceptions;
};

bool isBlank(IChar u)
{
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\f' || u == '\v';
}

// Reads a whole file as 16-bit text. 0, or 4 or 5 (error recorded).
int readText(const char* path, const char* nameForError, Text& out)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", nameForError);
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Checked before the append, so memory use stays bounded however long the file turns out
        // to be.
        if (bytes.size() + n > static_cast<size_t>(kMaxFileSize)) {
            std::fclose(file);
            return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", nameForError);
        }
        bytes.append(chunk, n);
    }
    // The error flag has to be read before fclose, which ends the life of the stream. Without it a
    // read error would look like a normal end of file and give a cut-off dictionary.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", nameForError);
    // The conversion gets a plain C string, so a zero byte in the file ends the text there.
    IChar* units = utf8toistrAlloc(bytes.c_str());
    if (!units)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "convert2iCharBuff");
    out.assign(units);
    std::free(units);
    return 0;
}

bool startsWith(const Text& line, size_t pos, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (pos + i >= line.size() || line[pos + i] != static_cast<unsigned char>(word[i]))
            return false;
    return true;
}

size_t findWord(const Text& line, const char* word)
{
    Text w;
    for (const char* p = word; *p; ++p)
        w.push_back(static_cast<unsigned char>(*p));
    return line.find(w);
}

// Declared ahead because parseLines and readSections call each other for nested \input files.
int readSections(
    const char* path, const char* nameForError, const std::string& folder, Sections& out, int depth);

enum Block { kNone, kPatterns, kExceptions };

// Appends block text up to a closing brace (in a text without an opening
// brace), which ends the block.
void appendToBlock(Text text, Block& block, Sections& out)
{
    // A line that holds an opening brace is appended whole, even if it also closes one, as in
    // "\n{\'e}1". Its braces belong to an accent command and must not end the block.
    if (text.find(u'{') == Text::npos) {
        size_t close = text.find(u'}');
        if (close != Text::npos) {
            text.resize(close);
            Text& target = block == kPatterns ? out.patterns : out.exceptions;
            target += text;
            // The line break was cut off by parseLines. Without this blank the last word of one
            // line would merge with the first word of the next.
            target += u' ';
            block = kNone;
            return;
        }
    }
    Text& target = block == kPatterns ? out.patterns : out.exceptions;
    target += text;
    target += u' ';
}

int parseLines(const Text& all, const std::string& folder, Sections& out, int depth)
{
    // The block state is local to one file: an input file starts outside a block, and a block left
    // open at its end does not carry over into the file that included it.
    Block block = kNone;
    size_t pos = 0;
    // A last line without a line break still gets parsed: eol becomes the text size, and pos then
    // moves one past it, which ends the loop.
    while (pos <= all.size()) {
        size_t eol = all.find(u'\n', pos);
        if (eol == Text::npos)
            eol = all.size();
        Text line = all.substr(pos, eol - pos);
        pos = eol + 1;
        size_t comment = line.find(u'%');
        if (comment != Text::npos)
            line.resize(comment);
        if (line.empty())
            continue;
        // Inside a block the whole line is data, so commands such as \input are recognised only
        // between blocks.
        if (block != kNone) {
            appendToBlock(line, block, out);
            continue;
        }
        size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        if (startsWith(line, start, "\\input")) {
            size_t p = start + 6;
            while (p < line.size() && isBlank(line[p]))
                ++p;
            size_t e = p;
            while (e < line.size() && !isBlank(line[e]))
                ++e;
            if (e == p)
                return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "/input - parse error");
            char* name = istrtoUTF8Alloc(line.substr(p, e - p).c_str());
            if (!name)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            std::string file = name;
            std::free(name);
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".tex") != 0)
                file += ".tex";
            // The outermost file has depth 0 and the deepest one accepted has depth 15, so a chain
            // holds at most 16 files.
            if (depth + 1 >= kMaxInputDepth)
                return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "/input - parse error");
            // The folder is passed on unchanged through the recursion, so nested files are looked
            // up beside the outermost file.
            std::string included = folder.empty() ? file : folder + "/" + file;
            if (int rc = readSections(included.c_str(), file.c_str(), folder, out, depth + 1))
                return rc;
            continue;
        }
        size_t at = findWord(line, "\\patterns{");
        if (at != Text::npos) {
            block = kPatterns;
            // The 10 skips "\patterns{" itself with its brace, so that appendToBlock doesn't take
            // it for the brace of an accent command. Text after it on the same line already
            // counts, and "\patterns{a1b}" opens and closes the block at once.
            appendToBlock(line.substr(at + 10), block, out);
            continue;
        }
        at = findWord(line, "\\hyphenation{");
        if (at != Text::npos) {
            block = kExceptions;
            appendToBlock(line.substr(at + 13), block, out);
        }
    }
    return 0;
}

int readSections(
    const char* path, const char* nameForError, const std::string& folder, Sections& out, int depth)
{
    Text text;
    if (int rc = readText(path, nameForError, text))
        return rc;
    try {
        return parseLines(text, folder, out, depth);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Hyphen file sections");
    }
}

std::vector<Text> splitWords(const Text& text)
{
    std::vector<Text> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// TeX accent commands of older pattern files, replaced in this order.
void replaceAccents(Text& word)
{
    // The order matters. The wrapper goes first, so "\n{\'e}1" becomes "\'e1" and then "é1". The
    // forms with a backslash come before the bare quote forms; otherwise the rule for "u would
    // match inside \"u and leave a stray backslash.
    static const struct {
        const char* from;
        IChar to; // 0: deleted
    } kAccents[] = {
        {"\\n{", 0},
        {"}", 0},
        {"\\`a", 0x00E0},
        {"\\^a", 0x00E2},
        {"\\`e", 0x00E8},
        {"\\'e", 0x00E9},
        {"\\^e", 0x00EA},
        {"\\\"e", 0x00EB},
        {"\\^i", 0x00EE},
        {"\\\"i", 0x00EF},
        {"\\^o", 0x00F4},
        {"\\oe", 0x0153},
        {"\\`u", 0x00F9},
        {"\\^u", 0x00FB},
        {"\\\"u", 0x00FC},
        {"\\\"y", 0x00FF},
        {"\"a", 0x00E4},
        {"\"o", 0x00F6},
        {"\"u", 0x00FC},
    };
    for (const auto& accent : kAccents) {
        Text from;
        for (const char* p = accent.from; *p; ++p)
            from.push_back(static_cast<unsigned char>(*p));
        Text to;
        if (accent.to)
            to.push_back(accent.to);
        size_t at = 0;
        while ((at = word.find(from, at)) != Text::npos) {
            word.replace(at, from.size(), to);
            // Steps past the replacement. After a deletion the position stays put, since the text
            // that followed has moved up to it and may match again.
            at += to.size();
        }
    }
}

// There is one value more than there are letters: values[i] belongs to the gap before letters[i],
// and the last value to the gap after the last letter. fillEntries copies n + 1 values on the
// strength of this.
struct Parsed {
    Text letters;
    std::vector<int> values;
};

// A digit is held back until the next letter, or the end, gives it a gap. "a1bc3" yields the
// letters "abc" and the values 0, 1, 0, 3. Gaps without a digit get 0, and of several digits in a
// row the last one counts.
Parsed parsePattern(const Text& word)
{
    Parsed p;
    int pending = 0;
    for (size_t i = 0; i < word.size(); ++i) {
        IChar u = word[i];
        if (u >= '0' && u <= '9') {
            pending = u - '0';
            continue;
        }
        // TeX writes a character by its code as ^^ and two hex digits, so "^^e9" is read as the
        // single letter 0xE9. If the digits are not hex, the caret stays an ordinary letter.
        if (u == '^' && i + 3 < word.size() && word[i + 1] == '^') {
            // The range test comes before the cast, because narrowing to char would turn 0x0161
            // into 0x61, the hex digit 'a'.
            int hi = word[i + 2] < 128 ? olkHexDigitValue(static_cast<char>(word[i + 2])) : -1;
            int lo = word[i + 3] < 128 ? olkHexDigitValue(static_cast<char>(word[i + 3])) : -1;
            if (hi >= 0 && lo >= 0) {
                u = static_cast<IChar>(hi * 16 + lo);
                i += 3;
            }
        }
        p.values.push_back(pending);
        p.letters.push_back(u);
        pending = 0;
    }
    p.values.push_back(pending);
    return p;
}

bool isWordChar(IChar u)
{
    return icharIsAlpha(u) || icharIsDigit(u) || u == '-';
}

// Gives an exception the same shape as a padded word with its computed values, so
// hyphenComputeValues can copy the values straight over. "ta-ble" yields the letters ".table." and
// the values 0, 0, 0, 1, 0, 0, 0, 0. Reading stops at the first character that is not a letter,
// digit or hyphen.
Parsed parseException(const Text& word)
{
    Parsed p;
    size_t i = 0;
    while (i < word.size() && !isWordChar(word[i]))
        ++i;
    p.letters.push_back(u'.');
    p.values.push_back(0);
    bool afterHyphen = false;
    for (; i < word.size() && isWordChar(word[i]); ++i) {
        if (word[i] == '-') {
            afterHyphen = true;
            continue;
        }
        p.values.push_back(afterHyphen ? 1 : 0);
        p.letters.push_back(word[i]);
        afterHyphen = false;
    }
    // The closing stop gets 0 whatever came before, so a hyphen at the end of the word has no
    // effect.
    p.letters.push_back(u'.');
    p.values.push_back(0);
    p.values.push_back(0);
    return p;
}

// Compares code units, and a prefix sorts before the longer text. This must agree with the string
// comparison used for sorting in buildDict, or the binary search would miss entries.
int compareLetters(const IChar* a, int na, const IChar* b, int nb)
{
    int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// The count must cover completed entries only, since both arrays of each are freed.
void freeEntries(HyphenEntry* entries, int count)
{
    if (!entries)
        return;
    for (int i = 0; i < count; ++i) {
        std::free(entries[i].letters);
        std::free(entries[i].values);
    }
    std::free(entries);
}

// Frees without looking at the reference count. Callers use it once the count has dropped to zero,
// or on a dictionary still under construction that nobody else has seen.
void freeDict(HyphenDict* dict)
{
    if (!dict)
        return;
    freeEntries(dict->patterns, dict->patternCount);
    freeEntries(dict->exceptions, dict->exceptionCount);
    std::free(dict);
}

// Fills entries from parsed words; false when memory ran out.
bool fillEntries(HyphenEntry* entries, int* count, const std::vector<Parsed>& parsed)
{
    for (const Parsed& p : parsed) {
        // The count goes up only when an entry is complete. After a failure the half-made entry is
        // cleaned up here, and freeDict releases exactly the ones before it.
        HyphenEntry& e = entries[*count];
        size_t n = p.letters.size();
        e.letters = static_cast<IChar*>(olkcallocArray(n + 1, sizeof(IChar), "Hypenation Patts"));
        e.values = static_cast<int*>(olkcallocArray(n + 1, sizeof(int), "Hypenation Vals"));
        if (!e.letters || !e.values) {
            std::free(e.letters);
            std::free(e.values);
            e.letters = nullptr;
            e.values = nullptr;
            return false;
        }
        std::memcpy(e.letters, p.letters.data(), n * sizeof(IChar));
        e.letters[n] = 0;
        std::memcpy(e.values, p.values.data(), (n + 1) * sizeof(int));
        e.letterCount = static_cast<int32_t>(n);
        ++*count;
    }
    return true;
}

// Turns the collected text into the sorted arrays that the lookup needs. The result carries one
// reference, which belongs to the caller; on failure everything built so far is freed and NULL is
// returned.
HyphenDict* buildDict(const Sections& sections)
{
    std::vector<Parsed> patterns;
    std::vector<Parsed> exceptions;
    for (Text& word : splitWords(sections.patterns)) {
        replaceAccents(word);
        Parsed p = parsePattern(word);
        // A word made only of digits has no letters and is dropped, as a zero length would have no
        // slot in the length tables.
        if (!p.letters.empty() && p.letters.size() <= kMaxPatternLetters)
            patterns.push_back(std::move(p));
    }
    for (const Text& word : splitWords(sections.exceptions)) {
        Parsed p = parseException(word);
        // Takes off the two full stops, which parseException adds even to an empty word, so this
        // cannot go below zero.
        size_t letters = p.letters.size() - 2;
        if (letters > 0 && letters <= kMaxExceptionLetters)
            exceptions.push_back(std::move(p));
    }
    // Sorting by length first puts patterns of equal length in one run, and sorting by letters
    // within the run allows a binary search there. The exceptions below are searched as one range
    // and so need letter order alone.
    std::sort(patterns.begin(), patterns.end(), [](const Parsed& a, const Parsed& b) {
        if (a.letters.size() != b.letters.size())
            return a.letters.size() < b.letters.size();
        return a.letters < b.letters;
    });
    std::sort(exceptions.begin(), exceptions.end(),
        [](const Parsed& a, const Parsed& b) { return a.letters < b.letters; });

    auto* dict = static_cast<HyphenDict*>(olkcalloc(sizeof(HyphenDict), "loadHyphenationDict"));
    if (!dict) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for hyphens");
        return nullptr;
    }
    dict->references = 1;
    if (!patterns.empty()) {
        dict->patterns = static_cast<HyphenEntry*>(
            olkcallocArray(patterns.size(), sizeof(HyphenEntry), "allocateHyphenEntry"));
        if (!dict->patterns || !fillEntries(dict->patterns, &dict->patternCount, patterns)) {
            freeDict(dict);
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for hyphens");
            return nullptr;
        }
    }
    if (!exceptions.empty()) {
        dict->exceptions = static_cast<HyphenEntry*>(
            olkcallocArray(exceptions.size(), sizeof(HyphenEntry), "allocateHyphenEntry"));
        if (!dict->exceptions || !fillEntries(dict->exceptions, &dict->exceptionCount, exceptions)) {
            freeDict(dict);
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for hyphens");
            return nullptr;
        }
    }
    // The last pattern is the longest because of the sort. Slot m describes patterns of m + 1
    // letters: lengthIndex holds the first one, -1 if there are none of this length but longer
    // ones exist, or -2 if none is this long or longer. lengthEnd is one past the last. Pattern
    // lengths 2, 2, 4 give lengthIndex -1, 0, -1, 2, -2 and lengthEnd -1, 2, -1, 3, -1 in the
    // first five slots.
    int longest = dict->patternCount ? dict->patterns[dict->patternCount - 1].letterCount : 0;
    for (int m = 0; m < 256; ++m) {
        dict->lengthIndex[m] = m + 1 > longest ? -2 : -1;
        dict->lengthEnd[m] = -1;
    }
    for (int i = 0; i < dict->patternCount; ++i) {
        int m = dict->patterns[i].letterCount - 1;
        if (dict->lengthIndex[m] < 0)
            dict->lengthIndex[m] = i;
        dict->lengthEnd[m] = i + 1;
    }
    return dict;
}

// The pattern of exactly these letters among patterns [first, end), or NULL.
const HyphenEntry* hyphenFindPattern(
    const HyphenEntry* entries, int first, int end, const IChar* letters, int count)
{
    // The upper bound is inclusive from here on. An empty range returns NULL without touching the
    // entries, so a dictionary without exceptions may pass a null array.
    int lo = first;
    int hi = end - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compareLetters(entries[mid].letters, entries[mid].letterCount, letters, count);
        if (c == 0)
            return &entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// These characters end the part of a word that gets hyphenated: of "well-known" only "well" is
// looked at. Stopping at a full stop also keeps it out of the letters, where it would pass for the
// word boundary of the patterns.
bool endsWordPart(IChar u)
{
    return u == ' ' || u == '.' || u == ',' || u == ';' || u == ':' || u == '-';
}

// Liang's algorithm over the padded word (a full stop at each end).
void hyphenComputeValues(const HyphenDict* dict, const IChar* padded, int length, int* values)
{
    // There is a gap before each character and one after the last, so the caller must provide
    // length + 1 values.
    for (int i = 0; i <= length; ++i)
        values[i] = 0;
    const HyphenEntry* exception
        = hyphenFindPattern(dict->exceptions, 0, dict->exceptionCount, padded, length);
    // An exception must match the whole padded word, and it then replaces the pattern result
    // completely instead of being merged with it.
    if (exception) {
        for (int i = 0; i <= length; ++i)
            values[i] = exception->values[i];
        return;
    }
    // Looks up each stretch of the word, from each start and in growing length. Both breaks rely
    // on that growth: once no pattern is this long, or the stretch runs past the word, longer ones
    // can't match either.
    for (int start = 0; start < length; ++start) {
        for (int m = 0; m < 256; ++m) {
            int first = dict->lengthIndex[m];
            if (first == -2)
                break;
            if (first < 0)
                continue;
            int count = m + 1;
            if (start + count > length)
                break;
            const HyphenEntry* p
                = hyphenFindPattern(dict->patterns, first, dict->lengthEnd[m], padded + start, count);
            if (!p)
                continue;
            for (int i = 0; i <= count; ++i) {
                // The highest value wins in each gap, and an odd result allows a break there. For
                // ".abc." the pattern "a1b" sets gap 2 to 1, then "a2bc" raises it to 2, which is
                // even and forbids the break again.
                int v = p->values[i];
                if (i == count && v == 0)
                    continue;
                if (v > values[start + i])
                    values[start + i] = v;
            }
        }
    }
}

// ---- Porter stemmer ----

struct Stemmer {
    // Edited in place and belongs to the caller. It is not terminated while the steps run;
    // olkStemWord writes the final zero.
    char* b; // the word
    int k; // index of its last letter
    int j; // end of the stem while a suffix is tested

    // Expects lower-case ASCII letters; other characters count as consonants.
    bool cons(int i) const
    {
        switch (b[i]) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u': return false;
        case 'y': {
            // At the start a y is a vowel; elsewhere a consonant exactly after
            // a vowel. Along a run of y's the answer alternates from the run's start.
            int p = i;
            while (p > 0 && b[p - 1] == 'y')
                --p;
            bool first = p > 0 && isVowelLetter(b[p - 1]);
            // In "ayy" the first y follows a vowel and is a consonant, so the second is a vowel.
            // Scanning the run once avoids recursion over a long row of y's.
            return ((i - p) & 1) ? !first : first;
        }
        default: return true;
        }
    }

    static bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

    // The number of vowel-consonant sequences in b[0..j].
    int m() const
    {
        // Skips leading consonants, then adds one each time a vowel run is followed by a
        // consonant. A closing vowel run adds nothing: "tree" gives 0, "trouble" 1 and "oaten" 2.
        // With j at -1 the stem is empty and the result is 0.
        int n = 0;
        int i = 0;
        for (;;) {
            if (i > j)
                return n;
            if (!cons(i))
                break;
            ++i;
        }
        ++i;
        for (;;) {
            for (;;) {
                if (i > j)
                    return n;
                if (cons(i))
                    break;
                ++i;
            }
            ++i;
            ++n;
            for (;;) {
                if (i > j)
                    return n;
                if (!cons(i))
                    break;
                ++i;
            }
            ++i;
        }
    }

    bool vowelInStem() const
    {
        for (int i = 0; i <= j; ++i)
            if (!cons(i))
                return true;
        return false;
    }

    bool doubleConsonant(int i) const { return i >= 1 && b[i] == b[i - 1] && cons(i); }

    // Consonant-vowel-consonant ending at i, the last consonant not w, x or y.
    bool cvc(int i) const
    {
        // True for "hop", false for "snow" because of the w. Such short stems are the ones that
        // keep or regain a final e.
        if (i < 2 || !cons(i) || cons(i - 1) || !cons(i - 2))
            return false;
        return b[i] != 'w' && b[i] != 'x' && b[i] != 'y';
    }

    // Sets j to the end of the stem, but only on a match; after a failed test j keeps its earlier
    // value. m, vowelInStem and setTo depend on it. If the suffix is the whole word, j becomes -1.
    bool ends(const char* s)
    {
        int n = static_cast<int>(std::strlen(s));
        if (n > k + 1 || std::memcmp(b + k - n + 1, s, static_cast<size_t>(n)) != 0)
            return false;
        j = k - n;
        return true;
    }

    // Replaces b[j+1..k] by s.
    void setTo(const char* s)
    {
        // Writes no terminator and checks no room. This works because the steps replace a suffix
        // by something no longer, or add a single e after removing at least "ed", so the word
        // never outgrows its buffer.
        int n = static_cast<int>(std::strlen(s));
        std::memcpy(b + j + 1, s, static_cast<size_t>(n));
        k = j + n;
    }

    void replaceIfMeasured(const char* s)
    {
        if (m() > 0)
            setTo(s);
    }

    void step1ab()
    {
        // Plurals: "caresses" becomes "caress", "ponies" becomes "poni", "cats" becomes "cat",
        // while "caress" keeps its double s.
        if (b[k] == 's') {
            if (ends("sses"))
                k -= 2;
            else if (ends("ies"))
                setTo("i");
            else if (k >= 1 && b[k - 1] != 's')
                --k;
        }
        // A match on "eed" also keeps the "ed" rule away when the measure fails: "feed" stays as
        // it is, while "agreed" becomes "agree".
        if (ends("eed")) {
            if (m() > 0)
                --k;
        } else if ((ends("ed") || ends("ing")) && vowelInStem()) {
            // The vowel test has passed, so the stem is not empty and b[k] stays valid. The tests
            // below then repair the shortened word: "hopping" goes through "hopp" to "hop",
            // "falling" keeps its "fall", and "filing" becomes "fil" and then "file".
            k = j;
            if (ends("at"))
                setTo("ate");
            else if (ends("bl"))
                setTo("ble");
            else if (ends("iz"))
                setTo("ize");
            else if (doubleConsonant(k)) {
                char c = b[k];
                if (c != 'l' && c != 's' && c != 'z')
                    --k;
            } else {
                // Makes m measure the whole remaining word, and makes setTo append the e behind
                // it.
                j = k;
                if (m() == 1 && cvc(k))
                    setTo("e");
            }
        }
    }

    void step1c()
    {
        // "happy" becomes "happi", but "sky" stays, having no vowel before the y.
        if (ends("y") && vowelInStem())
            b[k] = 'i';
    }

    // The first rule whose suffix ends the word is the only one considered
    // (the suffixes of a step share no endings that would make the order matter
    // across letters, so one list stands for Porter's switch on a letter).
    struct Rule {
        const char* suffix;
        const char* replacement;
    };

    void applyFirst(const Rule* rules, size_t count)
    {
        // A suffix that ends another one must stand after it: "ational" before "tional", or
        // "relational" would become "relation" instead of "relate". The search ends at the first
        // match even if the measure then forbids the replacement.
        for (size_t i = 0; i < count; ++i) {
            if (ends(rules[i].suffix)) {
                replaceIfMeasured(rules[i].replacement);
                return;
            }
        }
    }

    void step2()
    {
        // "bli" stands where Porter has "abli"; "logi" is an addition.
        static const Rule kRules[] = {
            {"ational", "ate"},
            {"tional", "tion"},
            {"enci", "ence"},
            {"anci", "ance"},
            {"izer", "ize"},
            {"bli", "ble"},
            {"alli", "al"},
            {"entli", "ent"},
            {"eli", "e"},
            {"ousli", "ous"},
            {"ization", "ize"},
            {"ation", "ate"},
            {"ator", "ate"},
            {"alism", "al"},
            {"iveness", "ive"},
            {"fulness", "ful"},
            {"ousness", "ous"},
            {"aliti", "al"},
            {"iviti", "ive"},
            {"biliti", "ble"},
            {"logi", "log"},
        };
        applyFirst(kRules, sizeof kRules / sizeof kRules[0]);
    }

    void step3()
    {
        static const Rule kRules[] = {
            {"icate", "ic"},
            {"ative", ""},
            {"alize", "al"},
            {"iciti", "ic"},
            {"ical", "ic"},
            {"ful", ""},
            {"ness", ""},
        };
        applyFirst(kRules, sizeof kRules / sizeof kRules[0]);
    }

    void step4()
    {
        // The first match decides, so "ement" must come before "ment" and "ment" before "ent".
        // "replacement" thus loses "ement" and leaves "replac", whose measure is 2.
        static const char* const kSuffixes[] = {
            "al",
            "ance",
            "ence",
            "er",
            "ic",
            "able",
            "ible",
            "ant",
            "ement",
            "ment",
            "ent",
            "ou",
            "ism",
            "ate",
            "iti",
            "ous",
            "ive",
            "ize",
        };
        bool found = false;
        for (const char* suffix : kSuffixes) {
            if (ends(suffix)) {
                found = true;
                break;
            }
        }
        // "ion" goes only after s or t, in a word of at least five letters.
        if (!found && k + 1 >= 5 && ends("ion") && (b[j] == 's' || b[j] == 't'))
            found = true;
        // Whole suffixes go only from stems with a measure above 1: "adoption" becomes "adopt".
        if (found && m() > 1)
            k = j;
    }

    void step5()
    {
        // Measures the word including its last letter. With a measure of 1 the final e stays after
        // a short stem, so "rate" is kept while "cease" becomes "ceas".
        j = k;
        if (b[k] == 'e') {
            int a = m();
            if (a > 1 || (a == 1 && !cvc(k - 1)))
                --k;
        }
        // If an e was just dropped, j still points at it. That does no harm, since a vowel at the
        // end doesn't change the measure. "controll" becomes "control".
        if (b[k] == 'l' && doubleConsonant(k) && m() > 1)
            --k;
    }
};

} // namespace

// Reads and builds without consulting the global record. The caller owns the one reference of the
// result. A null path returns NULL without recording an error.
HyphenDict* loadHyphenationDict(const char* path)
{
    if (!path)
        return nullptr;
    std::string folder;
    const char* slash = std::strrchr(path, '/');
    if (slash)
        folder.assign(path, static_cast<size_t>(slash - path));
    Sections sections;
    try {
        if (readSections(path, path, folder, sections, 0) != 0)
            return nullptr;
        return buildDict(sections);
    } catch (const std::bad_alloc&) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Hyphen file sections");
        return nullptr;
    }
}

HyphenDict* olkHyphenationDictGet(const char* path)
{
    if (!path)
        return nullptr;
    OLKGlobal* g = olkGlobalGet();
    // Without a global record or lock nothing is shared, and the caller gets a dictionary of its
    // own, released in the same way.
    if (!g || !g->lock)
        return loadHyphenationDict(path);
    // Held through the load as well, so two threads asking for the same file don't both parse it.
    // olkHyphenationDictFree and olkHyphenationDictRelease take this lock again further down, so
    // it must allow re-entry by its holder.
    OLK_LOCK_WAIT(g->lock);
    auto* held = static_cast<HyphenDict*>(g->hyphenDict);
    if (held && g->hyphenDictFile && std::strcmp(g->hyphenDictFile, path) == 0) {
        // Counted while the lock is held; otherwise another thread could drop the record's
        // reference and free the dictionary before the caller has its own.
        __atomic_add_fetch(&held->references, 1, __ATOMIC_ACQ_REL);
        g->hyphenDictUses++;
        olkLockRelease(g->lock);
        return held;
    }
    // The record holds one dictionary, so another path pushes the old one out before the new one
    // is loaded. If that load fails, the record stays empty.
    olkHyphenationDictFree();
    HyphenDict* dict = loadHyphenationDict(path);
    char* copy = dict ? olkStrdup(path) : nullptr;
    if (dict && !copy) {
        olkHyphenationDictRelease(dict);
        dict = nullptr;
    }
    if (dict) {
        // One reference for the global record, one for the caller.
        __atomic_add_fetch(&dict->references, 1, __ATOMIC_ACQ_REL);
        g->hyphenDict = dict;
        g->hyphenDictFile = copy;
        g->hyphenDictUses = 1;
        olkGlobalAddCleanup(OLK_CLEANUP_TERM, olkHyphenationDictFree);
    }
    olkLockRelease(g->lock);
    return dict;
}

void olkHyphenationDictRelease(HyphenDict* dict)
{
    if (!dict)
        return;
    OLKGlobal* g = olkGlobalGet();
    if (g && g->lock) {
        OLK_LOCK_WAIT(g->lock);
        // The use count covers only the dictionary now in the record. One that has been replaced
        // since it was handed out is tracked by its references alone.
        if (g->hyphenDict == dict && g->hyphenDictUses > 0)
            g->hyphenDictUses--;
        olkLockRelease(g->lock);
    }
    if (__atomic_sub_fetch(&dict->references, 1, __ATOMIC_ACQ_REL) == 0)
        freeDict(dict);
}

void olkHyphenationDictFree()
{
    OLKGlobal* g = olkGlobalGet();
    if (!g || !g->lock)
        return;
    OLK_LOCK_WAIT(g->lock);
    // Gives up the record's own reference only. Callers that still hold the dictionary can go on
    // using it, and the last release frees it.
    auto* held = static_cast<HyphenDict*>(g->hyphenDict);
    g->hyphenDict = nullptr;
    std::free(g->hyphenDictFile);
    g->hyphenDictFile = nullptr;
    g->hyphenDictUses = 0;
    olkLockRelease(g->lock);
    if (held && __atomic_sub_fetch(&held->references, 1, __ATOMIC_ACQ_REL) == 0)
        freeDict(held);
}

int olkHyphenationFindDict(const char* fileName, char* path, size_t size)
{
    if (!fileName || !*fileName || !path || size == 0)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", fileName ? fileName : "");
    // Tried in order, so a file in the program data folder takes precedence over the TeX Live one
    // of the same name.
    const std::string candidates[] = {
        platformProgramDataFolder() + "/hyphenation/" + fileName,
        std::string(kTexLivePatterns) + "/" + fileName,
    };
    for (const std::string& c : candidates) {
        if (olkFileExists(c.c_str()) && !olkIsDirectory(c.c_str())) {
            // The buffer must also hold the terminator. A path that doesn't fit is an error at
            // once; the next candidate isn't tried.
            if (c.size() + 1 > size)
                return OLK_SET_ERROR_RAW(OLK_E_NAME_TOO_LONG, "Hyphenation dictionary '%s'", fileName);
            std::memcpy(path, c.c_str(), c.size() + 1);
            return 0;
        }
    }
    return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", fileName);
}

int olkHyphenateWord(const HyphenDict* dict, const IChar* word, int* values)
{
    if (!dict || !word)
        return 0;
    // The limit applies to the whole text, not just the part before the first separator. Too long
    // a word returns 0, like a word without breaks, and leaves values untouched.
    size_t length = istrlen(word);
    if (length > OLK_HYPHEN_MAX_WORD)
        return 0;
    // The padded word holds a full stop at each end besides the letters.
    const size_t room = OLK_HYPHEN_MAX_WORD + 3;
    // A word of the maximum length needs two more places for the full stops, and its gaps one more
    // than that, hence the 3 extra.
    auto* padded = static_cast<IChar*>(olkcallocArray(room, sizeof(IChar), "olkHyphenateWord patt"));
    auto* gaps = static_cast<int*>(olkcallocArray(room, sizeof(int), "olkHyphenateWord val"));
    if (!padded || !gaps) {
        std::free(padded);
        std::free(gaps);
        return 0;
    }
    int n = 0;
    padded[0] = '.';
    for (const IChar* s = word; *s && !endsWordPart(*s); ++s)
        padded[1 + n++] = icharToLower(*s);
    padded[n + 1] = '.';
    int result = 0;
    if (n >= 2) {
        hyphenComputeValues(dict, padded, n + 2, gaps);
        // Letter k stands at padded[k + 1], so the gap after it is gaps[k + 2]. For "table" with
        // the exception "ta-ble", gaps[3] is 1 and values[1] becomes 1: a break after two letters.
        // Only n - 1 values are written, as there is no break after the last letter.
        for (int k = 0; k < n - 1; ++k) {
            if (values)
                values[k] = gaps[k + 2];
            if (gaps[k + 2] & 1)
                result = 1;
        }
    }
    std::free(padded);
    std::free(gaps);
    return result;
}

int olkHyphenateWordMarked(
    const HyphenDict* dict, const IChar* word, int leftMin, int rightMin, IChar* out, size_t size)
{
    if (!word || !out || size == 0)
        return -1;
    size_t length = istrlen(word);
    // Not initialised: only the first n - 1 entries are filled, and only when olkHyphenateWord
    // reports a break. The tests of any and letters < n below keep the other entries from being
    // read.
    int values[OLK_HYPHEN_MAX_WORD];
    int n = 0;
    while (word[n] && !endsWordPart(word[n]))
        ++n;
    bool any = length <= OLK_HYPHEN_MAX_WORD && olkHyphenateWord(dict, word, values);
    size_t o = 0;
    int breaks = 0;
    for (size_t i = 0; i < length; ++i) {
        // Keeps one place free for the terminator. When the function returns -1 here, the output
        // is partly written and not terminated.
        if (o + 1 >= size)
            return -1;
        out[o++] = word[i];
        int letters = static_cast<int>(i) + 1;
        // Both sides must keep their minimum number of letters: "table" with a break after 2
        // letters becomes "ta-ble" for minimums of 2 and 3, but stays whole if rightMin is 4. Text
        // after the first separator is copied without marks.
        if (any && letters < n && (values[i] & 1) && letters >= leftMin && n - letters >= rightMin) {
            if (o + 1 >= size)
                return -1;
            out[o++] = '-';
            ++breaks;
        }
    }
    out[o] = 0;
    return breaks;
}

// Works in place on lower-case letters, and words under three letters stay unchanged. "relational"
// becomes "relate" in step2, keeps its "ate" in step4 because "rel" measures only 1, and loses the
// e in step5, giving "relat".
void olkStemWord(char* word)
{
    if (!word)
        return;
    int length = static_cast<int>(std::strlen(word));
    if (length < 3)
        return;
    Stemmer s {word, length - 1, 0};
    s.step1ab();
    // The first step can leave a single letter, as "ies" becomes "i"; the later steps are then
    // skipped.
    if (s.k > 0) {
        s.step1c();
        s.step2();
        s.step3();
        s.step4();
        s.step5();
    }
    word[s.k + 1] = 0;
}
