// Raised characters the page analysis set apart, given back to their lines.
#include "runway2/olkraised.h"

#include "global/geometry/quad.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkpage.h"
#include "runway2/wordlist.h"

#include <cmath>

namespace {

bool upright(const WordRecord* word)
{
    // The absolute value lets a slight slope to either side pass; raisedCandidate and hostDistance
    // both rely on this test, so raised words and the host's last word meet the same limit.
    return std::fabs(quadGetAngle(&wordQuadOf(word))) < 0.01;
}

// The one line of an item of one paragraph that may be a raised mark: a few
// characters of upright words. NULL otherwise.
AnalysisLine* raisedCandidate(GalleyItem* item)
{
    if (galleyParaCount(item) != 1)
        return nullptr;
    AnalysisLine* line = item->paras[0];
    // The paragraph must end right after this line, so a longer paragraph is refused even when its
    // first line is short.
    if (!line || (line->flags & LINE_HIDDEN) || line->wordCount < 1 || line->wordCount > 2
        || line->next != galleyParaEnd(item, 0) || lineCharCount(line) > 4)
        return nullptr;
    for (int w = 0; w < line->wordCount; w++)
        if (!line->words[w] || !line->words[w]->text || !upright(line->words[w]))
            return nullptr;
    return line;
}

OLKRect lineWordsBounds(const AnalysisLine* line)
{
    // words[0] is read unchecked: raisedCandidate has already made sure that the line holds one or
    // two words and that none is null.
    OLKRect r = wordQuadBounds(line->words[0]);
    for (int w = 1; w < line->wordCount; w++) {
        OLKRect b = wordQuadBounds(line->words[w]);
        r.left = std::fmin(r.left, b.left);
        r.right = std::fmax(r.right, b.right);
        r.bottom = std::fmin(r.bottom, b.bottom);
        r.top = std::fmax(r.top, b.top);
    }
    return r;
}

// How far the raised words start after the end of the host line; a negative
// value when host cannot carry them.
float hostDistance(const AnalysisLine* host, const AnalysisLine* raised, const OLKRect& box)
{
    // Room for the words, their separators and a gap each.
    if (!host || host == raised || (host->flags & LINE_HIDDEN) || host->wordCount < 1
        || host->wordCount + raised->wordCount > LINE_MAX_WORDS
        || host->textLength + lineCharCount(raised) + 2 * raised->wordCount >= LINE_MAX_TEXT - 1)
        return -1;
    const WordRecord* last = host->words[host->wordCount - 1];
    if (!last || !upright(last) || !(last->fontSize > 0))
        return -1;
    const float size = last->fontSize;
    // One word too large refuses the whole line: beside a host word of size 10, a raised word must
    // be smaller than 9.
    for (int w = 0; w < raised->wordCount; w++)
        if (!(raised->words[w]->fontSize < 0.9f * size))
            return -1;
    OLKRect end = wordQuadBounds(last);
    // With size 10 and the last word's foot at 100, the raised foot must lie above 102.5 and still
    // below that word's top.
    if (!(box.bottom > end.bottom + 0.25f * size && box.bottom < end.top))
        return -1;
    float gap = box.left - end.right;
    // At size 10 the raised words may overlap the last word by up to 1 or start up to 5 after it.
    if (gap < -0.1f * size || gap > 0.5f * size)
        return -1;
    // A small overlap becomes a positive distance, so it can't be taken for the -1 that means
    // refusal: a gap of -0.5 gives 0.5.
    return std::fabs(gap);
}

} // namespace

int olkGalleysJoinRaised(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    if (!info || !info->galleys)
        return 0;
    int joined = 0;
    for (int r = 0; r < info->galleyCount; r++) {
        GalleyItem* item = info->galleys[r];
        AnalysisLine* raised = item ? raisedCandidate(item) : nullptr;
        if (!raised)
            continue;
        const OLKRect box = lineWordsBounds(raised);
        AnalysisLine* host = nullptr;
        float best = 0;
        for (int h = 0; h < info->galleyCount; h++) {
            GalleyItem* other = info->galleys[h];
            if (h == r || !other)
                continue;
            forEachGalleyLine(other, [&](AnalysisLine* line) {
                float d = hostDistance(line, raised, box);
                // The strict comparison keeps the line met first when two hosts are equally near.
                if (d >= 0 && (!host || d < best)) {
                    host = line;
                    best = d;
                }
            });
        }
        if (!host)
            continue;
        for (int w = 0; w < raised->wordCount; w++) {
            raised->words[w]->scriptMark = WORD_SCRIPT_SUPER;
            addWordToLine(host, raised->words[w]);
        }
        // Hiding the line keeps hostDistance from choosing it as host for a later mark, and the
        // zero paragraph count makes raisedCandidate refuse the galley.
        raised->flags |= LINE_HIDDEN;
        item->paraCount = 0;
        joined++;
    }
    return joined;
}
