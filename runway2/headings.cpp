// Heading marks of analysed lines. A line is a heading when the font that
// sets most of it is one the document's font statistics rank; the mark is
// refused to lines of long galleys of running text and of galleys classed
// apart from the text (captions, bylines), so that later passes read only
// real headings from it.
#include "runway2/headings.h"

#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr int hdKDefaultMaxWordsInHeading = 30;

// The galley whose paragraphs hold the line's run, or null.
GalleyItem* hdGalleyOfRun(const OLKPage* page, const DItem* run)
{
    const GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || !info->galleys || !run)
        return nullptr;
    for (int i = 0; i < info->galleyCount; i++) {
        GalleyItem* galley = info->galleys[i];
        int paras = galleyParaCount(galley);
        for (int p = 0; p < paras; p++)
            if (galley->paras[p] && galley->paras[p]->paraInfo == run)
                return galley;
    }
    return nullptr;
}

// galleyWords: the galley's word count when already known, else -1.
int hdRankLine(AnalysisLine* line, OLKPage* page, GalleyItem* galley, int textEntity, int galleyWords)
{
    if (!line || line->textLength <= 0)
        return 0;
    const OLKDoc* doc = page ? page->doc : nullptr;
    // Of the line's first and current fonts, the one nearer its average
    // character size sets most of it.
    float average = line->charSizeSum / static_cast<float>(line->textLength);
    bool useFirst = std::fabs(line->startFontSize - average) <= std::fabs(line->fontSize - average);
    char base[128];
    fontStatBaseName(useFirst ? line->startFontName : line->fontName, base);
    int rank = fontStatRank(doc, base, useFirst ? line->startFontSize : line->fontSize);
    if (rank <= 0) {
        line->flags &= ~static_cast<uint32_t>(LINE_HEADING);
        return 0;
    }
    if (galley) {
        const Runway* engine = olkPageEngine(page);
        bool head = entityIsHead(engine, galley->entity);
        if (galley->entity == textEntity && !head) {
            int limit = olkPageLimit(page, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING, hdKDefaultMaxWordsInHeading);
            int words = galleyWords >= 0 ? galleyWords : galleyWordCount(galley);
            if (words >= limit) {
                line->flags &= ~static_cast<uint32_t>(LINE_HEADING);
                return words;
            }
        } else if (!head) {
            return 0;
        }
    }
    line->flags |= LINE_HEADING;
    line->headingLevel = static_cast<uint8_t>(std::min(rank, 255));
    return rank;
}

} // namespace

int rankHeadingLine(AnalysisLine* line, OLKPage* page, int textEntity)
{
    if (!line)
        return 0;
    return hdRankLine(line, page, hdGalleyOfRun(page, line->paraInfo), textEntity, -1);
}

int rankPageHeadings(OLKPage* page)
{
    if (!page)
        return 0;
    int text = runwayFindEntity(olkPageEngine(page), "Text");
    // Each run's galley and each galley's word count, found once.
    std::unordered_map<const DItem*, GalleyItem*> galleyOf;
    std::unordered_map<const GalleyItem*, int> wordsOf;
    if (const GalleyInfo* info = page->galleyInfo; info && info->galleys) {
        for (int i = 0; i < info->galleyCount; i++) {
            GalleyItem* galley = info->galleys[i];
            int paras = galleyParaCount(galley);
            for (int p = 0; p < paras; p++)
                if (galley->paras[p] && galley->paras[p]->paraInfo)
                    galleyOf.emplace(galley->paras[p]->paraInfo, galley);
        }
    }
    // Walks are bounded, so a damaged list never loops.
    constexpr int kWalkLimit = 1 << 20;
    int runLimit = kWalkLimit;
    int lineLimit = kWalkLimit;
    int runs = 0;
    for (DItem* run = page->paraInfos; run && runs < runLimit; run = run->next, runs++) {
        auto found = galleyOf.find(run);
        GalleyItem* galley = found == galleyOf.end() ? nullptr : found->second;
        int words = -1;
        if (galley) {
            auto known = wordsOf.find(galley);
            words = known != wordsOf.end() ? known->second : wordsOf[galley] = galleyWordCount(galley);
        }
        int steps = 0;
        for (AnalysisLine* line = run->firstLine; line && steps < lineLimit; line = line->next, steps++)
            hdRankLine(line, page, galley, text, words);
    }
    return 0;
}
