// Making a page editable: the page's text lines and their galleys, built
// once per change of the page.
#include "runway2/olkeditbridge.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptledit.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olktlines.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The document's features while pages are edited: lines split where the
// page breaks them, no drop caps, spaces as the page has them.
constexpr uint32_t kEditFeaturesSet = 0x200;
constexpr uint32_t kEditFeaturesMask = 0xFFBBFFFF;

Runway* engineOf(const OLKPage* page)
{
    return page && page->doc ? page->doc->engine : nullptr;
}

// The lines were built for the page as it is now: not edited since, the
// document's galleys unchanged.
bool linesCurrent(const OLKPage* page)
{
    const IPPage* ip = page->ipPage;
    int docChange = ip->doc ? ip->doc->changeNumber : 0;
    return page->analysed && ip->linesBuilt && ip->editCountAtLineBuild == ip->editCount
        && ip->docChangeAtLineBuild == docChange;
}

int countGalleys(const IPPage* ip)
{
    int n = 0;
    for (const Galley* g = ip->galleys; g; g = g->next)
        n++;
    return n;
}

// A box whose chain lost its lines: the page's saved structure did not hold.
bool hasEmptyBox(const IPPage* ip)
{
    for (const Galley* g = ip->galleys; g; g = g->next)
        if (!g->firstLine)
            return true;
    return false;
}

// Whether box b lies wholly inside box a, whichever way their edges run.
bool rectInside(const OLKRect& b, const OLKRect& a)
{
    auto within = [](float lo, float hi, float x, float y) {
        return std::min(x, y) >= std::min(lo, hi) && std::max(x, y) <= std::max(lo, hi);
    };
    return within(a.left, a.right, b.left, b.right) && within(a.bottom, a.top, b.bottom, b.top);
}

uint32_t charValue(const IPVisText* c)
{
    return c && c->chars && c->chars->count ? c->chars->records()[c->chars->count - 1].unicode : 0;
}

// A line that runs on into the next line of its paragraph ends in a
// spacer, unless its last character already parts the words (a space, a
// hyphen, a soft hyphen, a spacer) or the next line starts in a tab.
int endRunOnLines(IPPage* ip)
{
    for (Galley* g = ip->galleys; g; g = g->next) {
        auto* first = static_cast<TLine*>(g->firstLine);
        IPVisGalley* record = first && first->galley ? ipTLGalleyOf(first->galley) : nullptr;
        if (!record || record->fromSaved)
            continue;
        for (TLine* line = first; line && line->galley == first->galley; line = line->next) {
            TLine* next = line->next;
            if (!next || line->numChars == 0 || next->numChars == 0 || ipTLEndsPara(line)
                || ipTLCharIsMarker(line, line->numChars - 1) || ipTextIsTab(next->chars[0]))
                continue;
            uint32_t c = charValue(line->chars[line->numChars - 1]);
            if (c == 32 || c == 45 || c == 173 || c == 0xFFFE)
                continue;
            if (int rc = olkTLineEndWithSpacer(line))
                return rc;
        }
    }
    return 0;
}

} // namespace

int olkPageBuildTLines(OLKPage* page, int* boxCount)
{
    if (boxCount)
        *boxCount = 0;
    if (!page || !page->ipPage || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    if (!ipGetMakeTextLines())
        return 0;
    Runway* engine = engineOf(page);
    OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
    if (progress) {
        float position = olkProgressGetPosition(progress);
        olkProgressReset(progress);
        olkProgressSetPosition(progress, position);
    }
    IPPage* ip = page->ipPage;
    if (engine && engine->textPlusOnly != engine->textPlusOnlyUsed) {
        page->analysed = 0;
        ipPageSetEdited(ip);
        engine->textPlusOnlyUsed = engine->textPlusOnly;
    }
    if (linesCurrent(page))
        return 0;
    if (engine)
        engine->includeCroppedText = ipGetIncludeCroppedText();
    if (olkPageIsStale(page))
        olkPageResetAnalysis(page);
    page->doc->ruleFlags = 7;
    int rc = olkPageEnsureAnalysed(page);
    if (rc == 0 && page->wordCount > 0) {
        int before = countGalleys(ip);
        if (!ip->linesBuilt) {
            TLine* first = nullptr;
            rc = olkPageBuildContentGalleys(ip, &first);
            if (rc == 0)
                rc = endRunOnLines(ip);
        }
        if (rc == 0 && hasEmptyBox(ip) && ipPageHasValidStructure(ip))
            rc = OLK_SET_ERROR(OLK_E_POOR_ACCURACY, "Corrupt structure");
        if (rc == 0 && boxCount)
            *boxCount = countGalleys(ip) - before;
    }
    if (engine)
        engine->includeCroppedText = 0;
    if (rc)
        return rc;
    ipPagesMarkLinesBuilt(ip);
    page->editStamp = ip->editCount;
    return 0;
}

int olkPageMakeTLines(OLKPage* page, int* boxCount)
{
    int rc = olkPageBuildTLines(page, boxCount);
    if (rc != OLK_E_POOR_ACCURACY)
        return rc;
    // Read the page afresh, with its structure no longer trusted, and build
    // once more; a second failure is the answer.
    IPPage* ip = page->ipPage;
    olkClearError();
    // A box without lines has no chain to finish: it goes by itself.
    for (Galley** at = &ip->galleys; *at;) {
        Galley* g = *at;
        if (g->firstLine) {
            at = &g->next;
            continue;
        }
        *at = g->next;
        std::free(g->heapBlock);
    }
    if (int rc = ipPageFreeGalleys(ip))
        return rc;
    ipPageUnparse(ip);
    ip->linesBuilt = 0;
    ip->editCount = 0;
    olkPageResetAnalysis(page);
    ipPageSetValidStructure(ip, 0);
    return olkPageBuildTLines(page, boxCount);
}

int olkPageBeginEdit(OLKPage* page, int* boxCount)
{
    if (boxCount)
        *boxCount = 0;
    if (!page || !page->ipPage || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    page->doc->features = (page->doc->features | kEditFeaturesSet) & kEditFeaturesMask;
    IPPage* ip = page->ipPage;
    bool wasEdited = ip->editCount != 0;
    int rc = olkPageMakeTLines(page, boxCount);
    if (rc == 0 && !wasEdited) {
        // Text lines made from the page are no change of it.
        ip->editCount = 0;
        ip->editCountAtLineBuild = 0;
        page->editStamp = 0;
    }
    return rc;
}

int olkTLineDropCoveredSpaces(TLine* line)
{
    if (!line)
        return 0;
    bool removed = false;
    for (int i = 1; i + 1 < line->numChars; i++) {
        const CharString* chars = line->chars[i]->chars;
        uint32_t u = chars && chars->count ? chars->records()[0].unicode : 0;
        if (u != 32 && u != 0xFFFE)
            continue;
        if (!rectInside(line->chars[i]->bbox, line->chars[i - 1]->bbox))
            continue;
        if (int rc = ipTLRemoveChar(line, i))
            return rc;
        removed = true;
        i--;
    }
    if (removed) {
        line->needsLayout = line->changed = 1;
        ipTLComputeBBox(line);
    }
    return 0;
}

int olkPageRemoveTempAndRebuild(OLKPage* page, IPPage* ipPage, IPVis* object)
{
    if (!page || !ipPage || !object)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page or object");
    ipPageDeleteVisObj(ipPage, object);
    olkPageResetAnalysis(page);
    return olkPageBeginEdit(page, nullptr);
}

namespace {
OLKResetMissCharPromptHook resetMissCharPromptHook = nullptr;
}

void olkSetResetMissCharPromptHook(OLKResetMissCharPromptHook hook)
{
    resetMissCharPromptHook = hook;
}

void olkResetMissCharPrompt()
{
    if (resetMissCharPromptHook)
        resetMissCharPromptHook();
}
