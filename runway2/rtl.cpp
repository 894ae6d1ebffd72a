// Right-to-left pages: word re-ordering, galley re-sorting and Latin runs.
// A right-to-left page is analysed with its QuadSpace mirrored; its words are
// then listed in reading order line by line, each word's text turned into
// its right-to-left form, and after the last round runs of Latin words are
// put back left to right.
#include "runway2/rtl.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "global/text/ichar.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/linebuild.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Lines of one paragraph or run walked before the walk is cut.
constexpr int kLineWalkLimit = 1 << 20;

constexpr IChar kMirrorPairs[][2] = {
    {0x0028, 0x0029},
    {0x003E, 0x003C},
    {0x005B, 0x005D},
    {0x007B, 0x007D},
    {0x00AB, 0x00BB},
    {0x2018, 0x2019},
    {0x201C, 0x201D},
    {0x301D, 0x301E},
    {0x2032, 0x2035},
    {0x2033, 0x2036},
    {0x2034, 0x2037},
    {0x2039, 0x203A},
    {0x2045, 0x2046},
};

size_t textLength(const IChar* text)
{
    size_t n = 0;
    while (text && text[n])
        n++;
    return n;
}

IChar mirrored(IChar unit)
{
    IChar out = unit;
    mirrorChar(unit, &out);
    return out;
}

// Letters and digits keep their order inside a right-to-left word; the two
// halves of a surrogate pair count as a letter, so a pair is never split.
bool keepsOrder(IChar unit)
{
    return (unit >= 0xD800 && unit <= 0xDFFF) || icharIsAlnum(unit);
}

// 1 once the page's words were counted into the document's font statistics:
// the document's statistics mark of the page.
bool wordProgressionSet(const OLKPage* page)
{
    return page && page->doc && olkDocGetPageStat(page->doc, page->pageIndex) == 1;
}

int galleyParaCount(const GalleyItem* galley)
{
    return galley ? std::clamp(galley->paraCount, 0, static_cast<int>(GALLEY_MAX_PARAS)) : 0;
}

// Calls fn(line, paragraph's first line) for every line of every galley of
// the page, in galley, paragraph and line order.
template <typename Fn> void forEachPageLine(OLKPage* page, Fn fn)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || !info->galleys)
        return;
    for (int g = 0; g < info->galleyCount; g++) {
        GalleyItem* galley = info->galleys[g];
        int paras = galleyParaCount(galley);
        for (int p = 0; p < paras; p++) {
            AnalysisLine* end = p + 1 < paras ? galley->paras[p + 1] : nullptr;
            int steps = 0;
            for (AnalysisLine* line = galley->paras[p]; line && line != end && steps < kLineWalkLimit;
                 line = line->next, steps++)
                fn(line, galley->paras[p]);
        }
    }
}

// Calls fn(line) for every line of every run of the page and of its open run.
template <typename Fn> void forEachRunLine(OLKPage* page, Fn fn)
{
    int runs = 0;
    for (DItem* run = page->paraInfos; run && runs < kLineWalkLimit; run = run->next, runs++) {
        int steps = 0;
        for (AnalysisLine* line = run->firstLine; line && line->paraInfo == run && steps < kLineWalkLimit;
             line = line->next, steps++)
            fn(line);
    }
    int steps = 0;
    for (AnalysisLine* line = page->runFirstLine; line && !line->paraInfo && steps < kLineWalkLimit;
         line = line->next, steps++)
        fn(line);
}

// The lines' words point into the old word array: each is pointed at its
// copy, and a word that was not copied leaves its line.
void retargetLineWords(OLKPage* page, WordRecord* oldWords, uint32_t oldCount, WordRecord* newWords,
    const std::vector<int32_t>& copyOf)
{
    forEachRunLine(page, [&](AnalysisLine* line) {
        int kept = 0;
        int count = std::clamp(line->wordCount, 0, static_cast<int>(LINE_MAX_WORDS));
        for (int i = 0; i < count; i++) {
            WordRecord* word = line->words[i];
            if (word >= oldWords && word < oldWords + oldCount) {
                int32_t at = copyOf[static_cast<size_t>(word - oldWords)];
                if (at < 0)
                    continue;
                word = newWords + at;
            }
            line->words[kept] = word;
            line->gaps[kept] = line->gaps[i];
            line->xOffsets[kept] = line->xOffsets[i];
            line->scriptMarks[kept] = line->scriptMarks[i];
            kept++;
        }
        line->wordCount = kept;
    });
}

// The line's text made again from its words: U+FFFB between words, U+FFFE
// after a word followed by a word gap.
void rebuildLineText(AnalysisLine* line)
{
    const int room = LINE_MAX_TEXT - 1;
    int k = 0;
    int count = std::clamp(line->wordCount, 0, static_cast<int>(LINE_MAX_WORDS));
    for (int i = 0; i < count && k < room; i++) {
        if (i > 0) {
            line->text[k++] = LINE_WORD_BREAK;
            const WordRecord* before = line->words[i - 1];
            if (k < room && before && before->spaceAfter)
                line->text[k++] = LINE_GAP;
        }
        const WordRecord* word = line->words[i];
        for (const IChar* t = word ? word->text : nullptr; t && *t && k < room; t++)
            line->text[k++] = *t;
    }
    line->text[k] = 0;
    line->textLength = k;
}

// Reverses the run of the line's words from first to last (inclusive); the
// word gaps inside the run turn round with it, the last position keeps the
// gap it had.
void reverseWordRun(AnalysisLine* line, int first, int last)
{
    int n = last - first + 1;
    std::vector<uint8_t> spaces(static_cast<size_t>(n));
    for (int k = 0; k < n; k++)
        spaces[static_cast<size_t>(k)] = line->words[first + k] ? line->words[first + k]->spaceAfter : 0;
    std::reverse(line->words + first, line->words + last + 1);
    std::reverse(line->scriptMarks + first, line->scriptMarks + last + 1);
    for (int k = 0; k < n; k++) {
        WordRecord* word = line->words[first + k];
        if (!word)
            continue;
        word->spaceAfter = k + 1 < n ? spaces[static_cast<size_t>(n - 2 - k)] : spaces[static_cast<size_t>(n - 1)];
    }
}

// Letters and digits of left-to-right scripts: everything alphanumeric
// outside the Hebrew and Arabic blocks.
bool leftToRightUnit(IChar unit)
{
    if ((unit >= 0x0590 && unit <= 0x08FF) || (unit >= 0xFB1D && unit <= 0xFDFF) || (unit >= 0xFE70 && unit <= 0xFEFF))
        return false;
    return keepsOrder(unit);
}

// 1 when the characters of the word's text object advance along its
// baseline: the text then holds right-to-left letters in the order they
// stand on the page (left to right), not in reading order.
bool drawnInPageOrder(const WordRecord* word)
{
    const IPVis* vis = word ? word->vis : nullptr;
    if (!vis || vis->kind != IP_VIS_TEXT)
        return false;
    const CharRecord* records = ipTextGetFirstRecord(vis);
    int count = ipTextGetNumChars(vis);
    const CharRecord* first = nullptr;
    const CharRecord* last = nullptr;
    for (int i = 0; records && i < count; i++) {
        if (ipTextCharIsDummy(&records[i]))
            continue;
        if (!first)
            first = &records[i];
        last = &records[i];
    }
    if (!first || first == last)
        return false;
    OLKPoint a, b;
    ipCharGetPoints(first, &a, nullptr);
    ipCharGetPoints(last, &b, nullptr);
    double dx = static_cast<double>(vis->quad.lr.x) - vis->quad.ll.x;
    double dy = static_cast<double>(vis->quad.lr.y) - vis->quad.ll.y;
    double along = (static_cast<double>(b.x) - a.x) * dx + (static_cast<double>(b.y) - a.y) * dy;
    return along > 0;
}

bool latinWord(const WordRecord* word)
{
    return word && word->text && isLatinDominant(word->text);
}

} // namespace

int mirrorChar(IChar unit, IChar* out)
{
    for (const auto& pair : kMirrorPairs) {
        if (unit == pair[0] || unit == pair[1]) {
            if (out)
                *out = unit == pair[0] ? pair[1] : pair[0];
            return 1;
        }
    }
    return 0;
}

void mirrorText(IChar* text)
{
    for (IChar* t = text; t && *t; t++)
        *t = mirrored(*t);
}

void reverseText(IChar* text)
{
    if (text)
        std::reverse(text, text + textLength(text));
}

int isLatinDominant(const IChar* text)
{
    long latin = 0, other = 0;
    for (const IChar* t = text; t && *t; t++) {
        if (*t >= 256)
            other++;
        else if (*t != 0x22 && *t != 0x27 && *t != 0x2D && *t != 0x2E)
            latin++;
    }
    return latin > other ? 1 : 0;
}

void reverseWordText(WordRecord* word)
{
    IChar* text = word ? word->text : nullptr;
    size_t n = textLength(text);
    if (n < 1)
        return;
    std::vector<IChar> out;
    out.reserve(n);
    bool latin = isLatinDominant(text);
    if (!latin && drawnInPageOrder(word)) {
        // Units in page order are already the characters read: turned
        // round, with left-to-right runs (Latin words, numbers) kept whole.
        for (size_t i = n; i-- > 0;) {
            if (leftToRightUnit(text[i])) {
                size_t start = i;
                while (start > 0 && leftToRightUnit(text[start - 1]))
                    start--;
                out.insert(out.end(), text + start, text + i + 1);
                i = start;
                continue;
            }
            out.push_back(text[i]);
        }
        std::copy(out.begin(), out.end(), text);
        return;
    }
    for (size_t i = n; i-- > 0;) {
        if (!latin && keepsOrder(text[i])) {
            size_t start = i;
            while (start > 0 && keepsOrder(text[start - 1]))
                start--;
            out.insert(out.end(), text + start, text + i + 1);
            i = start;
            continue;
        }
        out.push_back(mirrored(text[i]));
    }
    std::copy(out.begin(), out.end(), text);
}

int reorderPageWords(OLKPage* page)
{
    if (!page)
        return 0;
    if (!wordProgressionSet(page)) {
        OLK_LOG("WordProgression not set");
    } else if (page->words && page->wordCount > 0) {
        WordRecord* oldWords = page->words;
        uint32_t oldCount = page->wordCount;
        auto* newWords = static_cast<WordRecord*>(olkcallocArray(oldCount, sizeof(WordRecord), "New word array"));
        if (!newWords)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "New word array");
        std::vector<int32_t> copyOf(oldCount, -1);
        uint32_t copied = 0;
        bool overflow = false;
        forEachPageLine(page, [&](AnalysisLine* line, AnalysisLine* paraFirst) {
            if (overflow || (paraFirst->flags & LINE_HIDDEN))
                return;
            int count = std::clamp(line->wordCount, 0, static_cast<int>(LINE_MAX_WORDS));
            for (int i = count; i-- > 0;) {
                WordRecord* word = line->words[i];
                if (!word)
                    continue;
                if (copied >= oldCount) {
                    overflow = true;
                    return;
                }
                newWords[copied] = *word;
                if (word >= oldWords && word < oldWords + oldCount)
                    copyOf[static_cast<size_t>(word - oldWords)] = static_cast<int32_t>(copied);
                copied++;
            }
        });
        if (overflow) {
            std::free(newWords);
            return 0;
        }
        // The texts are turned only once the new list stands (the copies
        // share them with the old words); a text shared by two words is
        // turned round once.
        std::unordered_set<const IChar*> turned;
        for (uint32_t i = 0; i < copied; i++)
            if (newWords[i].text && turned.insert(newWords[i].text).second)
                reverseWordText(&newWords[i]);
        retargetLineWords(page, oldWords, oldCount, newWords, copyOf);
        std::free(oldWords);
        page->words = newWords;
        page->wordCount = copied;
    }
    const IPPageRotation* space = page->quadSpace;
    bool mirror = space && space->quadFunction == quadMirrorForPage;
    for (uint32_t i = 0; page->words && i < page->wordCount; i++) {
        WordRecord* word = &page->words[i];
        if (!word->vis)
            continue;
        refreshWordQuad(page, word);
        // The mirror leaves each corner its role, so a quad would read from
        // right to left and every word gap of line building would come out
        // negative: the corners are named again to read left to right.
        if (mirror) {
            std::swap(word->quad.ll, word->quad.lr);
            std::swap(word->quad.ul, word->quad.ur);
        }
        word->quadSelect = 0;
        quadGetBounds(&word->bounds, &word->quad);
    }
    return 0;
}

int resortGalleyWords(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || !info->galleys)
        return 0;
    for (int g = 0; g < info->galleyCount; g++) {
        if (int rc = sortWordsInBox(page, &info->galleys[g]->rect, 1))
            return rc;
    }
    return 0;
}

int adjustLatinWords(OLKPage* page)
{
    if (!page)
        return 0;
    bool reverse = wordProgressionSet(page);
    std::unordered_set<const IChar*> turned;
    forEachPageLine(page, [&](AnalysisLine* line, AnalysisLine*) {
        int count = std::clamp(line->wordCount, 0, static_cast<int>(LINE_MAX_WORDS));
        for (int i = 0; i < count;) {
            if (!latinWord(line->words[i])) {
                i++;
                continue;
            }
            int last = i;
            while (last + 1 < count && latinWord(line->words[last + 1]))
                last++;
            reverseWordRun(line, i, last);
            for (int k = i; k <= last; k++) {
                IChar* text = line->words[k]->text;
                if (!turned.insert(text).second)
                    continue;
                // The first step turned Latin words round and mirrored their
                // brackets: both are undone, so that "(Smith)" keeps its
                // brackets the right way round.
                if (reverse)
                    reverseText(text);
                mirrorText(text);
            }
            i = last + 1;
        }
        rebuildLineText(line);
    });
    return 0;
}

void mirrorPageQuadSpace(OLKPage* page)
{
    IPPageRotation* q = page ? page->quadSpace : nullptr;
    if (!q || q->quadFunction == quadMirrorForPage)
        return;
    q->innerQuadFunction = q->quadFunction;
    q->quadFunction = quadMirrorForPage;
    if (page->ipPage) {
        OLKRect crop {};
        ipPageGetCropBox(page->ipPage, &crop);
        rectRotateForPage(q, &crop);
        page->cropBox = rectNormalised(&crop);
    }
}

void restorePageQuadSpace(OLKPage* page)
{
    IPPageRotation* q = page ? page->quadSpace : nullptr;
    if (!q || q->quadFunction != quadMirrorForPage)
        return;
    q->quadFunction = q->innerQuadFunction != quadMirrorForPage ? q->innerQuadFunction : nullptr;
    q->innerQuadFunction = nullptr;
    if (page->ipPage) {
        OLKRect crop {};
        ipPageGetCropBox(page->ipPage, &crop);
        rectRotateForPage(q, &crop);
        page->cropBox = rectNormalised(&crop);
    }
}
