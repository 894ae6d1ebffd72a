// Paragraphs of analysed lines: list lines and a line's dominant font.
#include "runway2/paras.h"

#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "runway2/fontstats.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/wordlist.h"

namespace {

const OLKDoc* parasDocOf(const AnalysisLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

// The statistics entry of a word: its own, else the one of its font and size.
FontStat* parasWordEntry(const OLKDoc* doc, const WordRecord* word)
{
    if (word->fontEntry)
        return word->fontEntry;
    if (!doc || !doc->stats || !word->font)
        return nullptr;
    const char* name = findFontStatName(doc, word->font);
    int index = name ? findFontStat(doc, name, word->fontSize) : -1;
    return index >= 0 && index < doc->stats->entryCount ? doc->stats->entries[index] : nullptr;
}

int parasUnits(const WordRecord* word)
{
    int n = 0;
    if (word->text)
        for (const IChar* p = word->text; *p; p++)
            if (*p != 0xFFFB)
                n++;
    return n;
}

} // namespace

FontStat* getLineDominantFont(const AnalysisLine* line, float* size)
{
    if (!line)
        return nullptr;
    const OLKDoc* doc = parasDocOf(line);
    FontStat* entries[LINE_MAX_WORDS];
    int counts[LINE_MAX_WORDS];
    int n = 0;
    for (int i = 0; i < line->wordCount && i < LINE_MAX_WORDS; i++) {
        const WordRecord* w = line->words[i];
        FontStat* e = w ? parasWordEntry(doc, w) : nullptr;
        if (!e)
            continue;
        int k = 0;
        while (k < n && entries[k] != e)
            k++;
        if (k == n) {
            entries[n] = e;
            counts[n++] = 0;
        }
        counts[k] += parasUnits(w);
    }
    FontStat* best = nullptr;
    int bestCount = -1;
    for (int k = 0; k < n; k++)
        if (counts[k] > bestCount) {
            best = entries[k];
            bestCount = counts[k];
        }
    if (best && size)
        *size = best->size;
    return best;
}

int isListLine(const AnalysisLine* line, int* index)
{
    if (!line || line->wordCount < 2)
        return 0;
    const OLKDoc* doc = parasDocOf(line);
    if (!doc || !(doc->xFeatures & OLK_XFEATURE_LIST_BREAKS))
        return 0;
    int widest = 1;
    for (int i = 2; i < line->wordCount && i < LINE_MAX_WORDS; i++)
        if (line->gaps[i] > line->gaps[widest])
            widest = i;
    if (index)
        *index = widest;
    IChar u = line->text[0];
    if (icharIsDigit(u) || u == '*')
        return 0;
    const WordRecord* first = line->words[0];
    const WordRecord* second = line->words[1];
    if (!first || !second)
        return 0;
    if (!icharIsBullet(u)) {
        FontStat* a = parasWordEntry(doc, first);
        FontStat* b = parasWordEntry(doc, second);
        bool differs = a || b ? a != b : first->font != second->font;
        if (!differs)
            return 0;
        FontStat* dominant = getLineDominantFont(line, nullptr);
        if (a && a == dominant)
            return 0;
    }
    return parasUnits(first) <= 3 && widest <= 2 ? 1 : 0;
}

// Placeholders until the passes are built.
int splitGappyLine(OLKPage*) { return 0; }
int dropFalseIndents(OLKPage*) { return 0; }
int joinIndentedParas(OLKPage*) { return 0; }
int markHeldLineBreaks(OLKPage*) { return 0; }
int markListParas(OLKPage*) { return 0; }
int markParaGaps(OLKPage*) { return 0; }
int splitParasAtStarts(OLKPage*) { return 0; }
int joinRunInHeadings(OLKPage*) { return 0; }
int markSpeechParas(OLKPage*) { return 0; }
int markFootnoteParas(OLKPage*) { return 0; }
int widenBusyLeading(OLKPage*) { return 0; }
int getParaAlignment(const AnalysisLine*) { return PARA_ALIGN_OTHER; }
float getLineSpacing(const AnalysisLine*, int*) { return 0; }
GalleyItem* findLineGalley(const AnalysisLine*, int*) { return nullptr; }
AnalysisLine* findLineRun(OLKPage*, const AnalysisLine*) { return nullptr; }
int deleteLineUnit(AnalysisLine*, int, int) { return 0; }
OLKNozzle* createNullNozzle() { return nullptr; }
