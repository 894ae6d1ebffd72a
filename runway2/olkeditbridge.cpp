// Making a page editable: the page's text lines and their galleys, built
// once per change of the page.
#include "runway2/olkeditbridge.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptlpage.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olktlines.h"
#include "runway2/runway.h"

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

} // namespace

int olkPageBuildTLines(OLKPage* page, int* boxCount)
{
    if (boxCount)
        *boxCount = 0;
    if (!page || !page->ipPage)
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
    if (rc == 0 && page->wordCount > 0 && !ip->linesBuilt) {
        TLine* first = nullptr;
        rc = olkPageBuildContentGalleys(ip, &first);
        if (rc == 0) {
            for (const Galley* g = ip->galleys; g; g = g->next) {
                if (!g->firstLine && ipPageHasValidStructure(ip)) {
                    rc = OLK_SET_ERROR(OLK_E_POOR_ACCURACY, "Corrupt structure");
                    break;
                }
            }
        }
        if (rc == 0 && boxCount)
            *boxCount = countGalleys(ip);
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
    ipPageFreeGalleys(ip);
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
