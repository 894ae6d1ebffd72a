// Font statistics of a document: gathered page by page from the words of the
// statistics-mode word list, computed into the body size, ranks, weights and
// leadings when dirty, and read by page analysis and output.
#include "runway2/fontstats.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "ipfont.h"
#include "iptext.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Two sizes within this count as the same entry.
const float kStatSizeTolerance = 0.2f;
// A spacing sample needs the previous word this far above and the same size.
const float kSpacingMinDrop = 5.0f;
const float kSpacingSameSize = 0.1f;
// Ratios are rounded to tenths before they are compared, so this only absorbs float error and
// never joins two different tenths.
const float kRatioEqual = 0.0005f;
// Leading ratios outside this band fall back to its floor.
const float kLeadingFloor = 1.2f;
const float kLeadingCeiling = 3.0f;
// Ratios within this share of the most common one compete for the leading.
const float kLeadingCountShare = 0.3f;
// Weights below this become zero in entryWeight, so an entry that passes the kRankWeight test
// weighs at least 0.25.
const float kMinWeight = 0.25f;
const float kRankWeight = 0.01f;
// Ranks are stored as int16_t, and this limit keeps them well inside that range.
const int kMaxRank = 1000;
const int kFootnoteCompareUnits = 199;
// Has to match the name arrays of FontStat and FontNameEntry, because fontStatBaseName writes up
// to this many bytes into a buffer whose size it is not told.
const size_t kFontNameSize = 128;
const int kFontDisplayNameSize = 512;

// FontDescriptor Flags.
const int32_t kFontFlagFixedPitch = 1;
const int32_t kFontFlagSerif = 2;

DocStats* statsOf(const OLKDoc* doc)
{
    return doc ? doc->stats : nullptr;
}

// Substring search without regard to case. The inner loop stops at the terminator of text, so it
// never reads past the end, and the casts keep bytes above 127 valid for tolower.
bool statNameContains(const char* text, const char* word)
{
    size_t n = std::strlen(word);
    for (const char* p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i]
            && std::tolower(static_cast<unsigned char>(p[i]))
                == std::tolower(static_cast<unsigned char>(word[i])))
            i++;
        if (i == n)
            return true;
    }
    return false;
}

// The font's FontDescriptor flags; a standard font without a descriptor
// takes the flags its family is known by.
int32_t fontClassFlags(IPFont* font)
{
    int32_t flags = font ? font->descriptorFlags : 0;
    if (flags)
        return flags;
    const char* standard = ipFontStandardMetricsName(font);
    if (!standard)
        return 0;
    if (std::strncmp(standard, "Courier", 7) == 0)
        return kFontFlagFixedPitch;
    if (std::strncmp(standard, "Times", 5) == 0)
        return kFontFlagSerif;
    return 0;
}

// Fixed pitch wins over everything else. A name containing "serif" counts as serif unless it also
// contains "sans", so "Sans Serif" ends as FONT_CLASS_SANS unless the descriptor flags say serif.
// A font with no evidence either way is also sans.
int fontClassOf(IPFont* font, const char* name)
{
    int32_t flags = fontClassFlags(font);
    if (flags & kFontFlagFixedPitch)
        return FONT_CLASS_MONO;
    if ((statNameContains(name, "serif") && !statNameContains(name, "sans")) || (flags & kFontFlagSerif))
        return FONT_CLASS_SERIF;
    return FONT_CLASS_SANS;
}

// Records each base name once, with the class of the first font met under it. A full table or a
// failed allocation drops the name silently; after a failed allocation the next new name tries
// again.
void addFontName(DocStats* stats, IPFont* font, const char* name)
{
    for (int i = 0; i < stats->nameCount; i++)
        if (std::strcmp(stats->names[i].name, name) == 0)
            return;
    if (stats->nameCount >= FONTSTAT_MAX_NAMES)
        return;
    if (!stats->names) {
        // Most documents never use the table's size: it is made on first use.
        stats->names = static_cast<FontNameEntry*>(
            olkcallocArray(FONTSTAT_MAX_NAMES, sizeof(FontNameEntry), "Font name table"));
        if (!stats->names)
            return;
    }
    // The count goes up only once the table exists, so nameCount above zero implies names is not
    // null.
    FontNameEntry* entry = &stats->names[stats->nameCount++];
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->fontClass = fontClassOf(font, name);
}

// Returns the first entry within tolerance, searching from the newest, which need not be the
// nearest one. An entry keeps the size that created it: after 10.0, a size of 10.1 lands in the
// same entry.
SizeEntry* findStatSizeEntry(DocStats* stats, float size)
{
    for (int i = stats->sizeCount - 1; i >= 0; i--)
        if (std::fabs(stats->sizes[i].size - size) <= kStatSizeTolerance)
            return &stats->sizes[i];
    return nullptr;
}

// Builds a small histogram of line spacing for each size. Samples for a new size or a new ratio
// are dropped once the respective table is full, while known ratios go on counting.
void addSpacingSample(DocStats* stats, float size, float difference)
{
    if (!(size > 0))
        return;
    SizeEntry* entry = findStatSizeEntry(stats, size);
    if (!entry) {
        if (stats->sizeCount >= FONTSTAT_MAX_SIZES)
            return;
        entry = &stats->sizes[stats->sizeCount++];
        std::memset(entry, 0, sizeof *entry);
        entry->size = size;
    }
    // Rounds to the nearest tenth so that nearly equal spacings share one counter: a drop of 14.3
    // at size 12 gives 1.19, which is stored as 1.2.
    float ratio = std::floor(difference / size * 10.0f + 0.5f) / 10.0f;
    for (int i = 0; i < entry->ratioCount; i++) {
        if (std::fabs(entry->ratios[i] - ratio) <= kRatioEqual) {
            entry->counts[i]++;
            return;
        }
    }
    if (entry->ratioCount >= FONTSTAT_MAX_RATIOS)
        return;
    entry->ratios[entry->ratioCount] = ratio;
    entry->counts[entry->ratioCount] = 1;
    entry->ratioCount++;
}

// Counts one word into the entry of its font and size, making the entry when
// new; the entry or null when the table is full.
FontStat* countWord(OLKDoc* doc, const WordRecord* word, const char* name, int chars, int pageIndex)
{
    DocStats* stats = doc->stats;
    int index = findFontStat(doc, name, word->fontSize);
    if (index >= 0) {
        stats->entries[index]->chars += chars;
        return stats->entries[index];
    }
    if (stats->entryCount >= FONTSTAT_MAX_ENTRIES)
        return nullptr;
    // Entries live in the document's chain allocator, which is why docStatsFree does not free them
    // one by one.
    auto* entry = static_cast<FontStat*>(olkChainAlloc(doc->chain, sizeof(FontStat)));
    if (!entry)
        return nullptr;
    std::memset(entry, 0, sizeof *entry);
    // Font, size, boldness and first page come from the first word met. Later words that match by
    // name and size only add characters.
    entry->font = word->font;
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->size = word->fontSize;
    entry->chars = chars;
    entry->boldness = ipFontIsBold(word->font, name);
    entry->mark = 1;
    entry->firstPage = pageIndex;
    stats->entries[stats->entryCount++] = entry;
    // Reached only for a new entry, so the name table is not searched again for words whose font
    // and size are already known.
    addFontName(stats, word->font, name);
    return entry;
}

// The leading of one size: the largest ratio whose count lies within 30 % of
// the most common ratio's count, kept inside the usual band.
void chooseLeading(SizeEntry* entry)
{
    // For counts of 10 at 1.2, 8 at 1.5 and 6 at 2.0, the limit is 7, so 1.5 is chosen: 2.0 is
    // larger but too rare. Preferring the larger ratio favours wider spacing when two are about
    // equally common.
    int best = 0;
    for (int i = 1; i < entry->ratioCount; i++)
        if (entry->counts[i] > entry->counts[best])
            best = i;
    float leading = entry->ratioCount ? entry->ratios[best] : 0.0f;
    float floorCount = static_cast<float>(entry->counts[best]) * (1.0f - kLeadingCountShare);
    for (int i = 0; i < entry->ratioCount; i++)
        if (static_cast<float>(entry->counts[i]) > floorCount && entry->ratios[i] > leading)
            leading = entry->ratios[i];
    // A ratio above the ceiling also becomes the floor value, not the ceiling: 3.4 gives 1.2.
    if (leading < kLeadingFloor || leading > kLeadingCeiling)
        leading = kLeadingFloor;
    entry->leading = leading;
}

// Scores how much an entry stands out from the body text: larger and rarer means heavier. With
// body size 10 set in 8000 of 10000 characters, an entry of size 20 with 200 characters has g 0.5,
// l 1.5, o 0.98 and r 0.025, which gives about 1.37. The body entry itself has r = 1 and so weighs
// zero. Needs bodySize, bodyEntry and charCount to be set already.
float entryWeight(const FontStat* entry, const DocStats* stats, float largest)
{
    float body = stats->bodySize;
    float g = entry->size != 0 ? 1.0f - body / entry->size : 0.0f;
    // Bold text at body size has no size advantage, so it gets a small one of its own: with body
    // 10 and largest 18, g is 0.5 / 8 = 0.0625. The other branch avoids a division by zero when
    // nothing is larger than the body.
    if ((entry->size == 0 || g == 0) && entry->boldness)
        g = largest != body ? 0.5f * (1.0f / (largest - body)) : 0.5f;
    // Entries smaller than the body have a negative g, get a factor of zero here and can therefore
    // never be ranked.
    float l = g > 0 ? g + 1.0f : 0.0f;
    float o = stats->charCount > 0
        ? 1.0f - static_cast<float>(entry->chars) / static_cast<float>(stats->charCount)
        : 0.0f;
    const FontStat* bodyEntry = stats->entries[stats->bodyEntry];
    float r
        = bodyEntry->chars ? static_cast<float>(entry->chars) / static_cast<float>(bodyEntry->chars) : 0.0f;
    float weight = (1.0f - r) * (1.0f - r) * o * o * l;
    return weight < kMinWeight ? 0.0f : weight;
}

// Ranking order: entries within a point of each other by boldness, the rest
// (and equal boldness) by size, larger first.
bool rankBefore(const FontStat* a, const FontStat* b)
{
    // So bold 11.5 comes before plain 12, but plain 14 comes before bold 12.
    if (std::fabs(a->size - b->size) <= 1.0f && a->boldness != b->boldness)
        return a->boldness > b->boldness;
    return a->size > b->size;
}

// A copy of at most the first units of text with trailing spaces removed.
void footnoteTrimmedCopy(const IChar* text, IChar* out, size_t units)
{
    // The text is cut first and trimmed afterwards, so spaces left at the cut also go. The buffer
    // must hold units + 1 elements for the terminator.
    size_t n = 0;
    while (text && text[n] && n < units)
        n++;
    std::memcpy(out, text, n * sizeof(IChar));
    while (n > 0 && out[n - 1] == ' ')
        n--;
    out[n] = 0;
}

// The font and size a galley's lines start with: its first paragraph's first
// line.
const AnalysisLine* statGalleyFirstLine(const GalleyItem* galley)
{
    if (!galley || galley->paraCount <= 0)
        return nullptr;
    return galley->paras[0];
}

// The entry of a font and size when it has a rank and no body-text mark yet.
FontStat* unmarkedRanked(OLKDoc* doc, const char* name, float size)
{
    int index = findFontStat(doc, name, size);
    if (index < 0)
        return nullptr;
    FontStat* entry = doc->stats->entries[index];
    // The rank is the one from the last olkDocComputeFontStats; an entry added since then still
    // has rank 0 and is not returned.
    return entry->rank > 0 && !entry->bodyUsed ? entry : nullptr;
}

// Insertion sort in ranking order: the order is not transitive (the one-point
// rule), which a library sort may not be given; it keeps equal entries in
// place.
void sortForRanking(FontStat** entries, int count)
{
    for (int i = 1; i < count; i++) {
        FontStat* moving = entries[i];
        int j = i;
        while (j > 0 && rankBefore(moving, entries[j - 1])) {
            entries[j] = entries[j - 1];
            j--;
        }
        entries[j] = moving;
    }
}

} // namespace

DocStats* docStatsCreate()
{
    // The rest of the code relies on the zeroed memory: all counts start at 0, names starts as
    // null, and bodySize is 0 until the first computation.
    return static_cast<DocStats*>(olkcalloc(sizeof(DocStats), "Document statistics"));
}

void docStatsFree(DocStats* stats)
{
    if (!stats)
        return;
    // Footnote texts and the name table are the record's own heap blocks. The FontStat entries
    // belong to the document's chain and must not be freed here.
    for (int i = 0; i < stats->footnoteCount; i++)
        std::free(stats->footnotes[i].text);
    std::free(stats->names);
    std::free(stats);
}

void fontStatBaseName(const char* fontName, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    if (!fontName)
        return;
    const char* plus = std::strchr(fontName, '+');
    std::snprintf(out, kFontNameSize, "%s", plus ? plus + 1 : fontName);
}

// Adds one page's words to the statistics, at most once per page: statMap remembers the pages
// already counted, since a second pass would double their characters. The page is opened just for
// this and freed again whether or not gathering succeeded.
int olkDocGatherPageStats(OLKDoc* doc, int pageIndex)
{
    if (!doc || !doc->stats)
        return 0;
    if (pageIndex < 0 || static_cast<uint32_t>(pageIndex) >= doc->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", pageIndex);
    if (doc->statMap[pageIndex])
        return 0;
    OLKPage* page = olkDocGetPage(doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    int rc = buildWordList(page, 1);
    if (!rc)
        rc = olkPageGatherFontStats(page);
    olkPageFree(page);
    if (rc)
        return rc;
    doc->statMap[pageIndex] = 1;
    doc->stats->dirty = 1;
    return 0;
}

// Adds the page's words to the running totals and marks the statistics dirty; body size, ranks and
// leadings change only at the next olkDocComputeFontStats. Does not look at statMap itself, so a
// caller must not pass a page that is already counted.
int olkPageGatherFontStats(OLKPage* page)
{
    if (!page || !page->doc || !page->doc->stats)
        return 0;
    OLKDoc* doc = page->doc;
    DocStats* stats = doc->stats;
    OLKProgress* progress = doc->engine ? runwayGetProgress(doc->engine) : nullptr;
    const WordRecord* previous = nullptr;
    for (uint32_t w = 0; w < page->wordCount; w++) {
        WordRecord* word = &page->words[w];
        // A size from a degenerate matrix would make an entry of its own for
        // every word and spoil the range.
        if (!word->vis || !std::isfinite(word->fontSize))
            continue;
        if (olkProgressCheckCancel(progress))
            return olkErrorOr(OLK_E_CANCEL);
        char fullName[kFontDisplayNameSize];
        char name[kFontNameSize];
        ipFontGetName(word->font, fullName, sizeof fullName);
        fontStatBaseName(fullName, name);
        int chars = ipTextGetNumChars(word->vis);
        // A word always counts for at least one character, so no entry made here stays at zero.
        if (chars <= 0)
            chars = 1;
        const OLKRect& r = word->bounds;
        double area = static_cast<double>(r.right - r.left) * static_cast<double>(r.top - r.bottom);
        // A single infinite or NaN area would spoil the sum for good, so such words are left out
        // of it.
        if (std::isfinite(area))
            stats->areaSum += std::fabs(area);
        // The totals grow even when the entry table is full, so charCount can exceed the sum of
        // the entries' characters.
        stats->charCount += chars;
        stats->wordCount++;
        // Null when the table is full. The pointer stays good through later ranking, which
        // reorders the table's pointers but does not move the entries.
        word->fontEntry = countWord(doc, word, name, chars, page->pageIndex);
        addColour(doc, static_cast<uint32_t>(word->colour) & 0xFFFFFF);
        if (previous) {
            // Positive when this word lies below the previous one. Words on the same line, and a
            // jump up to the top of another column, give no drop above the minimum and so no
            // sample.
            float drop = wordQuadOf(previous).ll.y - wordQuadOf(word).ll.y;
            if (drop > kSpacingMinDrop && std::fabs(previous->fontSize - word->fontSize) <= kSpacingSameSize)
                addSpacingSample(stats, word->fontSize, drop);
        }
        previous = word;
    }
    olkDocSetPageStat(doc, page->pageIndex, 1);
    stats->dirty = 1;
    return 0;
}

// Derives leadings, body size, size range, weights and ranks from the gathered counts, and does
// nothing unless dirty. The order matters: weights need the body entry, sorting needs no weights
// but changes indices, and ranks are handed out in sorted order. An index from findFontStat must
// not be kept across this call.
void olkDocComputeFontStats(OLKDoc* doc)
{
    DocStats* stats = statsOf(doc);
    if (!stats || !stats->dirty)
        return;
    stats->dirty = 0;
    if (stats->entryCount <= 0 || stats->wordCount <= 0)
        return;
    for (int i = 0; i < stats->sizeCount; i++)
        chooseLeading(&stats->sizes[i]);

    int bodyIndex = 0;
    float largest = stats->entries[0]->size;
    float smallest = stats->entries[0]->size;
    for (int i = 1; i < stats->entryCount; i++) {
        const FontStat* e = stats->entries[i];
        // The comparison is strict, so on equal character counts the entry nearer the start of the
        // table becomes the body.
        if (e->chars > stats->entries[bodyIndex]->chars)
            bodyIndex = i;
        if (e->chars <= 0)
            continue;
        largest = std::max(largest, e->size);
        smallest = std::min(smallest, e->size);
    }
    stats->bodyEntry = bodyIndex;
    stats->bodySize = stats->entries[bodyIndex]->size;
    stats->minSize = smallest;
    // Caps the range against a few huge letters: with body 10 and largest 48, maxSize is 30. The
    // weights below still use the uncapped largest.
    stats->maxSize = std::min(largest, 3.0f * stats->bodySize);

    for (int i = 0; i < stats->entryCount; i++)
        stats->entries[i]->weight = entryWeight(stats->entries[i], stats, largest);

    // The body entry's index follows its entry through the sort.
    FontStat* bodyEntry = stats->entries[bodyIndex];
    // entryWeight finds the body through stats->bodyEntry, so sorting has to wait until all
    // weights are done.
    sortForRanking(stats->entries, stats->entryCount);
    for (int i = 0; i < stats->entryCount; i++)
        if (stats->entries[i] == bodyEntry)
            stats->bodyEntry = i;

    int rank = 1;
    for (int i = 0; i < stats->entryCount; i++) {
        FontStat* e = stats->entries[i];
        // A font seen in body text ends the ranking: it and everything sorted after it get rank 0,
        // even entries with enough weight. Marking a font through markGalleyBodyFonts therefore
        // also takes the rank from the less outstanding ones.
        if (e->bodyUsed) {
            for (int j = i; j < stats->entryCount; j++)
                stats->entries[j]->rank = 0;
            break;
        }
        if (rank > kMaxRank)
            break;
        // Entries of too little weight get 0 without using up a number, so the ranks given stay
        // consecutive.
        e->rank = static_cast<int16_t>(e->weight > kRankWeight ? rank++ : 0);
    }
}

// Empties the gathered counts so that pages can be counted again from scratch. The name table
// stays allocated for reuse, and colours and footnotes stay, so their indices and numbers handed
// out earlier still hold.
void olkDocResetStats(OLKDoc* doc)
{
    DocStats* stats = statsOf(doc);
    if (!stats)
        return;
    stats->entryCount = 0;
    stats->nameCount = 0;
    stats->sizeCount = 0;
    stats->wordCount = 0;
    stats->charCount = 0;
    stats->dirty = 0;
    if (doc->statMap)
        std::memset(doc->statMap, 0, doc->pageCount);
}

// Needs the name without subset prefix, compared exactly. Searches from the end of the table and
// takes the first size within tolerance; -1 when there is none.
int findFontStat(const OLKDoc* doc, const char* name, float size)
{
    const DocStats* stats = statsOf(doc);
    if (!stats || !name)
        return -1;
    for (int i = stats->entryCount - 1; i >= 0; i--) {
        const FontStat* e = stats->entries[i];
        if (std::fabs(e->size - size) <= kStatSizeTolerance && std::strcmp(e->name, name) == 0)
            return i;
    }
    return -1;
}

int fontStatRank(const OLKDoc* doc, const char* name, float size)
{
    int index = findFontStat(doc, name, size);
    if (index < 0)
        return 0;
    int rank = doc->stats->entries[index]->rank;
    return rank > 0 ? rank : 0;
}

// The reciprocal of the rank of the galley's opening font: rank 1 gives 1, rank 4 gives 0.25, and
// no rank gives 0.
float fontWeight(const GalleyItem* galley)
{
    const AnalysisLine* line = statGalleyFirstLine(galley);
    if (!line || !galley->page)
        return 0;
    int rank = fontStatRank(galley->page->doc, line->startFontName, line->startFontSize);
    return rank > 0 ? 1.0f / static_cast<float>(rank) : 0.0f;
}

// Looks among entries marked by markFontStatHeading, with the same name and a size other than the
// body's, for the one nearest in size. It then has to lie within 1.35 of the given size.
int isNearHeadingFont(const OLKDoc* doc, const char* name, float size)
{
    const DocStats* stats = statsOf(doc);
    if (!stats || !name)
        return 0;
    const FontStat* nearest = nullptr;
    for (int i = 0; i < stats->entryCount; i++) {
        const FontStat* e = stats->entries[i];
        if (!e->superscriptUsed || e->size == stats->bodySize || std::strcmp(e->name, name) != 0)
            continue;
        if (!nearest || std::fabs(e->size - size) < std::fabs(nearest->size - size))
            nearest = e;
    }
    return nearest && std::fabs(nearest->size - size) <= 1.35f ? 1 : 0;
}

int isBodySize(const OLKDoc* doc, float size)
{
    const DocStats* stats = statsOf(doc);
    if (!stats)
        return 0;
    // Both limits are exclusive: for body size 10, sizes between 8 and 15 qualify. Before the
    // first computation the body size is 0 and nothing does.
    return size > 0.8f * stats->bodySize && size < 1.5f * stats->bodySize ? 1 : 0;
}

void markFontStatHeading(OLKDoc* doc, const char* name, float size)
{
    int index = findFontStat(doc, name, size);
    if (index >= 0)
        doc->stats->entries[index]->superscriptUsed = 1;
}

// Marks one font per call: the first in the galley that still has a rank. It then asks for a page
// rescan and sets dirty, so that the next computation withdraws the ranks from that font
// downwards. Once no line has a ranked, unmarked font, a call changes nothing.
void markGalleyBodyFonts(GalleyItem* galley)
{
    if (!galley || !galley->page || !galley->page->doc || !galley->page->doc->stats)
        return;
    OLKPage* page = galley->page;
    OLKDoc* doc = page->doc;
    int paras = std::min(galley->paraCount, static_cast<int32_t>(GALLEY_MAX_PARAS));
    for (int p = 0; p < paras; p++) {
        // A paragraph runs up to the first line of the next one; the last has no such bound and
        // runs to the end of its line list.
        const AnalysisLine* end = p + 1 < paras ? galley->paras[p + 1] : nullptr;
        for (const AnalysisLine* line = galley->paras[p]; line && line != end; line = line->next) {
            FontStat* marked = unmarkedRanked(doc, line->startFontName, line->startFontSize);
            // The font a line starts with is tried first, and the line's own font only when that
            // one is unranked or already marked.
            if (!marked)
                marked = unmarkedRanked(doc, line->fontName, line->fontSize);
            if (!marked)
                continue;
            marked->bodyUsed = 1;
            page->rescan = 1;
            doc->stats->dirty = 1;
            return;
        }
    }
}

void addFontStatSample(OLKDoc* doc, const char* name, float size, float value)
{
    int index = findFontStat(doc, name, size);
    if (index < 0)
        return;
    doc->stats->entries[index]->sampleCount++;
    doc->stats->entries[index]->sampleSum += value;
}

const char* findFontStatName(const OLKDoc* doc, IPFont* font)
{
    const DocStats* stats = statsOf(doc);
    if (!stats || !font)
        return nullptr;
    // Matching the font object is tried first because it needs no name lookup. An entry keeps only
    // the font of its first word, so another font object with the same base name is found by the
    // second loop.
    for (int i = 0; i < stats->entryCount; i++)
        if (stats->entries[i]->font == font)
            return stats->entries[i]->name;
    char fullName[kFontDisplayNameSize];
    char name[kFontNameSize];
    ipFontGetName(font, fullName, sizeof fullName);
    fontStatBaseName(fullName, name);
    for (int i = 0; i < stats->entryCount; i++)
        if (std::strcmp(stats->entries[i]->name, name) == 0)
            return stats->entries[i]->name;
    return nullptr;
}

// Any size will do; the entry nearest the end of the table wins, so the result can change after
// ranking has reordered it.
IPFont* fontStatFont(const OLKDoc* doc, const char* name)
{
    const DocStats* stats = statsOf(doc);
    if (!stats || !name)
        return nullptr;
    for (int i = stats->entryCount - 1; i >= 0; i--)
        if (std::strcmp(stats->entries[i]->name, name) == 0)
            return stats->entries[i]->font;
    return nullptr;
}

float leadingForSize(const OLKDoc* doc, float size)
{
    DocStats* stats = statsOf(doc);
    if (!stats)
        return doc ? doc->defaultLeading : 0.0f;
    const SizeEntry* entry = findStatSizeEntry(stats, size);
    // An entry's leading is 0 until the statistics are computed, so until then the document's
    // default applies.
    return entry && entry->leading > 0 ? entry->leading : doc->defaultLeading;
}

// Adds a colour once and silently ignores it when the table is full. Entries are only appended, so
// an index from colourIndex stays valid.
void addColour(OLKDoc* doc, uint32_t colour)
{
    DocStats* stats = statsOf(doc);
    if (!stats || colourIndex(doc, colour) >= 0 || stats->colourCount >= FONTSTAT_MAX_COLOURS)
        return;
    stats->colours[stats->colourCount++] = colour;
}

int colourIndex(const OLKDoc* doc, uint32_t colour)
{
    const DocStats* stats = statsOf(doc);
    if (!stats)
        return -1;
    for (int i = stats->colourCount - 1; i >= 0; i--)
        if (stats->colours[i] == colour)
            return i;
    return -1;
}

// Returns the footnote's number counted from 1, so that 0 can mean not found, and counts one more
// use on a hit.
int findFootnote(OLKDoc* doc, const IChar* text)
{
    DocStats* stats = statsOf(doc);
    if (!stats || !text)
        return 0;
    IChar key[kFootnoteCompareUnits + 1];
    footnoteTrimmedCopy(text, key, kFootnoteCompareUnits);
    for (int i = 0; i < stats->footnoteCount; i++) {
        if (istrcmp(stats->footnotes[i].text, key) == 0) {
            stats->footnotes[i].uses++;
            return i + 1;
        }
    }
    return 0;
}

// Returns the number of an equal stored text or stores a new one; 0 means a null text, a full
// table or no memory. Uses start at 0 because only findFootnote counts them.
int addFootnote(OLKDoc* doc, const IChar* text)
{
    DocStats* stats = statsOf(doc);
    if (!stats || !text)
        return 0;
    for (int i = 0; i < stats->footnoteCount; i++)
        if (istrcmp(stats->footnotes[i].text, text) == 0)
            return i + 1;
    if (stats->footnoteCount >= FONTSTAT_MAX_FOOTNOTES) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many footnotes in document (%d)\n", FONTSTAT_MAX_FOOTNOTES + 1);
        return 0;
    }
    size_t n = istrlen(text);
    // Sized for the untrimmed text plus terminator, the most footnoteTrimmedCopy can write. The
    // record owns the copy until docStatsFree.
    auto* copy = static_cast<IChar*>(olkmalloc((n + 1) * sizeof(IChar), "Footnote text"));
    if (!copy)
        return 0;
    footnoteTrimmedCopy(text, copy, n);
    stats->footnotes[stats->footnoteCount].text = copy;
    stats->footnotes[stats->footnoteCount].uses = 0;
    return ++stats->footnoteCount;
}
