// Page analysis: the driver that runs the passes over a page in their fixed
// order, the bounded rescan loop, progress shares, and the reset that throws
// the results away again. The passes themselves live in their own modules;
// the structure passes that are not built yet are hooks answering 0.
#include "runway2/analyse.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/olkprogress.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptag.h"
#include "runway2/annot.h"
#include "runway2/autobookmarks.h"
#include "runway2/captions.h"
#include "runway2/classify.h"
#include "runway2/collect.h"
#include "runway2/ditem.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/headings.h"
#include "runway2/illustrations.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/pictures.h"
#include "runway2/rtl.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/storybits.h"
#include "runway2/tableanal.h"
#include "runway2/threads.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cstdlib>
#include <cstring>

namespace {

// One slot per AnalysisHook, shared by every page and document in the process. An empty slot means
// that runAnalysisHook falls back to the pass from builtPass, so zero-initialising the table
// selects the built passes.
AnalysisPass gHooks[HOOK_COUNT] = {};

bool featureOn(const OLKPage* page, uint32_t bit)
{
    return (olkPageFeatures(page) & bit) != 0;
}

// NULL when the page has no engine or the engine reports no progress, so callers that send
// messages or steps test it first.
OLKProgress* pageProgress(const OLKPage* page)
{
    Runway* engine = olkPageEngine(page);
    return engine ? runwayGetProgress(engine) : nullptr;
}

// A page-space rectangle of an annotation in analysis space.
OLKRect annotRectToAnalysis(const OLKPage* page, const OLKRect& pageRect)
{
    // Turning the page can swap which corner is left or top, so the rectangle is put in order
    // before the rotation and again after it.
    OLKRect r = rectNormalised(&pageRect);
    if (page->quadSpace)
        rectRotateForPage(page->quadSpace, &r);
    return rectNormalised(&r);
}

// Runs both for a page whose analysis is still current and at the end of a fresh one, so that
// whoever outputs the page next starts with unmarked galleys.
void clearGalleyOutputMarks(OLKPage* page)
{
    GalleyInfo* info = page->galleyInfo;
    if (!info || !info->galleys)
        return;
    for (int i = 0; i < info->galleyCount; i++)
        if (info->galleys[i])
            info->galleys[i]->output = 0;
}

// Lines of the open run that no ParaInfo owns yet.
void freeOpenRun(OLKPage* page)
{
    // The walk stops at the first line that has a ParaInfo, because that line and its run are
    // freed with the ParaInfos. Each line is cut from its successor before freeLines sees it, so
    // one call cannot run on into owned lines.
    for (AnalysisLine* line = page->runFirstLine; line && !line->paraInfo;) {
        AnalysisLine* next = line->next;
        line->next = nullptr;
        freeLines(line);
        line = next;
    }
}

// The whole run state, as a reset of the analysis leaves it; closing a run
// only empties the run.
void resetRunState(OLKPage* page)
{
    // Only pointers and counters are cleared here; nothing is freed. It therefore has to run after
    // freeOpenRun, which still needs runFirstLine to find the lines.
    page->prefixFirst = nullptr;
    page->prefixLast = nullptr;
    page->runFirstLine = nullptr;
    page->lineTail = nullptr;
    page->lineCount = 0;
    page->oneWordLine = 0;
    page->dropCapPending = 0;
    page->dropCapFound = 0;
    std::memset(&page->dropCapRect, 0, sizeof page->dropCapRect);
    page->structElem = nullptr;
    page->currentCell = nullptr;
    page->previousCell = nullptr;
    page->lineCell = nullptr;
    if (page->doc && page->doc->ipDoc)
        ipDocClearGalleyNode(page->doc->ipDoc);
}

// Called once removeFewLineZones has run, so that a picture is not given the number of a zone that
// is about to go.
void numberPictureZones(OLKPage* page)
{
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture)
        picture->zone = zoneOf(page, &picture->pictureRect).number;
}

void stepProgress(OLKPage* page, float amount)
{
    if (OLKProgress* progress = pageProgress(page))
        olkProgressStep(progress, amount);
}

// A step whose failure ends the pass.
#define ANALYSIS_STEP(expression)      \
    do {                               \
        if (int rc_ = (expression))    \
            return rc_;                \
    } while (0)

} // namespace

// Passing NULL empties the slot, and an unknown hook is ignored. The table is not per page, so a
// pass set here applies to every later analysis until it is changed.
void setAnalysisHook(AnalysisHook hook, AnalysisPass pass)
{
    if (hook >= 0 && hook < HOOK_COUNT)
        gHooks[hook] = pass;
}

namespace {

// The pass built for a hook, run while no other pass is set for it; NULL for
// the passes still to come.
AnalysisPass builtPass(AnalysisHook hook)
{
    // A new hook needs a case here as well as its enum entry. Without one it reaches the default,
    // and runAnalysisHook answers 0 as if the pass had succeeded.
    switch (hook) {
    case HOOK_APPLY_ORDER_BOXES: return applyOrderBoxes;
    case HOOK_PLACE_OVERLAP_WORDS: return placeOverlapWords;
    case HOOK_ASSIGN_GALLEY_ENTITIES: return assignGalleyEntitiesByFont;
    case HOOK_RANK_PAGE_HEADINGS: return rankPageHeadings;
    case HOOK_CLASSIFY_BREAK_OUTS: return classifyBreakOutsPass;
    case HOOK_MERGE_SANDWICHED_GALLEYS: return mergeSandwichedGalleys;
    case HOOK_FIND_CAPTION_CANDIDATES: return findCaptionCandidates;
    case HOOK_CLASSIFY_BYLINES: return classifyBylinesPass;
    case HOOK_FIND_HEADLINE_CANDIDATES: return findAllHeadlineCandidates;
    case HOOK_LINK_GALLEY_FLOWS: return linkPageGalleyFlows;
    case HOOK_BUILD_STORIES: return olkPageBuildStories;
    case HOOK_CLASSIFY_STORY_HEADLINES: return classifyStoryHeadlinesPass;
    case HOOK_CLASSIFY_HEADLINES_PLAIN: return classifyHeadlinesPlainPass;
    case HOOK_ASSIGN_CAPTIONS: return assignCaptions;
    case HOOK_CLASSIFY_CAPTIONS: return classifyCaptions;
    case HOOK_REASSIGN_CAPTION_ENTITIES: return reassignCaptionEntities;
    case HOOK_FILL_STORY_ITEMS: return fillStoryItems;
    case HOOK_PLACE_PICTURES_IN_STORIES: return placePicturesInStories;
    case HOOK_SPLIT_STORY_BYLINES: return splitStoryBylines;
    case HOOK_HOUSE_STRAY_PICTURES: return houseStrayPictures;
    case HOOK_CHECK_ANALYSIS_CONFIDENCE: return checkAnalysisConfidence;
    case HOOK_LINK_COLUMN_GALLEYS: return linkColumnGalleys;
    case HOOK_DROP_FALSE_INDENTS: return dropFalseIndents;
    case HOOK_JOIN_INDENTED_PARAS: return joinIndentedParas;
    case HOOK_MARK_HELD_LINE_BREAKS: return markHeldLineBreaks;
    case HOOK_MARK_LIST_PARAS: return markListParas;
    case HOOK_MARK_PARA_GAPS: return markParaGaps;
    case HOOK_JOIN_RUN_IN_HEADINGS: return joinRunInHeadings;
    case HOOK_MARK_SPEECH_PARAS: return markSpeechParas;
    case HOOK_MARK_FOOTNOTE_PARAS: return markFootnoteParas;
    case HOOK_WIDEN_BUSY_LEADING: return widenBusyLeading;
    case HOOK_REORDER_PAGE_WORDS: return reorderPageWords;
    case HOOK_RESORT_GALLEY_WORDS: return resortGalleyWords;
    case HOOK_ADJUST_LATIN_WORDS: return adjustLatinWords;
    case HOOK_SPLIT_GAPPY_LINE: return splitGappyLine;
    case HOOK_SCAN_TABLE_BOXES: return scanPageTableBoxes;
    case HOOK_ASSIGN_THREAD_BEADS: return olkPageAssignThreadBeads;
    case HOOK_ADD_SYNTHETIC_BOOKMARKS: return addPageSyntheticBookmarks;
    default:
        return nullptr;
    }
}

} // namespace

int runAnalysisHook(AnalysisHook hook, OLKPage* page)
{
    // Keeps a bad value from indexing outside gHooks. It answers 0, which callers read as success.
    if (hook < 0 || hook >= HOOK_COUNT)
        return 0;
    // The slot is looked up at each call, and a pass set there replaces the built one completely;
    // the two are not chained.
    AnalysisPass pass = gHooks[hook] ? gHooks[hook] : builtPass(hook);
    return pass ? pass(page) : 0;
}

int olkPageAnalyse(OLKPage* page)
{
    if (!page || !page->doc || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to analyse");
    OLKDoc* doc = page->doc;
    // A current page keeps its words, zones and galleys. Only the chains are worked out again and
    // the output marks cleared, which an earlier output may have left set.
    if (olkPageIsAnalysed(page)) {
        identifyGalleyChains(page);
        clearGalleyOutputMarks(page);
        return 0;
    }
    // A failing statistics pass (a cancel included) ends the analysis with
    // its code, so that callers never take an empty page for a good one.
    if (!olkDocGetPageStat(doc, page->pageIndex)) {
        if (int rc = olkDocGatherPageStats(doc, page->pageIndex))
            return rc;
    }
    olkDocComputeFontStats(doc);
    OLKProgress* progress = pageProgress(page);
    // Remembered so that a rescan can go back to it; otherwise each further round would push the
    // progress on from where the last one ended.
    float startPosition = olkProgressGetPosition(progress);
    if (progress)
        olkProgressMessage(progress, 0, ipGStr("Analysing page %d"), page->pageIndex + 1);

    bool hebrew = featureOn(page, OLK_FEATURE_HEBREW);
    // Whether the page is one flow is worked out afresh, then kept over the
    // rescans.
    page->singleFlow = 0;
    // Counts the right-to-left steps, not the rounds: 0 before the words are reordered, 1 after
    // that, 2 once the columns are dealt with. It stays 0 on pages without the Hebrew feature.
    int counter = 0;
    int result = 0;
    // A right-to-left page normally takes three rounds. Round 1 builds the word list, and the
    // counter goes from 0 to 1; round 2 keeps the words and re-sorts the columns, 1 to 2; round 3
    // adjusts the Latin words and asks for no rescan. With threadOrdered set, the second step is
    // skipped and round 2 can be the last.
    for (int round = 1;; round++) {
        result = 0;
        // Later right-to-left rounds must keep the list that was reordered. Building it again
        // would bring back the old word order and undo the step before.
        if (!(counter && hebrew))
            result = buildWordList(page, 0);
        if (!result) {
            // resetPageAnalysis frees the widget list and sets it to NULL, so this fetches it
            // again in each round but not twice within one.
            if (!page->widgetList)
                result = olkPageGetWidgetList(page);
            if (!result)
                result = analysePageLayout(page);
        }
        // Runs after the layout, since the column step works on the galleys of the round just
        // finished. It may set page->rescan, so it has to come before the test below.
        if (hebrew)
            counter = reorderRightToLeft(page, counter);
        // A pass that keeps asking for rescans is not followed for ever: the
        // last round's results stand.
        if (!page->rescan || result || round >= ANALYSIS_MAX_ROUNDS) {
            if (!result) {
                // At the round limit the flag can still be set; clearing it keeps the request from
                // leaking into the next analysis of this page.
                page->rescan = 0;
                page->analysed = 1;
                updateParaInfoBounds(page);
            }
            break;
        }
        if (progress)
            olkProgressSetPosition(progress, startPosition);
        page->rescan = 0;
        page->pictureCounter = 0;
        // Right-to-left pages keep their words and the arena that holds the texts. Other pages
        // drop both and start again from the page content.
        resetPageAnalysis(page, hebrew ? 0 : 1);
        olkDocComputeFontStats(doc);
    }
    // The mirror stands only while a right-to-left page is analysed.
    if (hebrew)
        restorePageQuadSpace(page);
    // Ties the results to the state of the page content they were made from.
    page->editStamp = page->ipPage->editCount;
    return result;
}

int reorderRightToLeft(OLKPage* page, int counter)
{
    if (!page)
        return counter;
    OLKProgress* progress = pageProgress(page);
    // The first call only prepares: it turns on the mirror and then reorders the words under it.
    // The mirror stays on for the following rounds until olkPageAnalyse restores the page space
    // after its loop.
    if (counter == 0) {
        page->rescan = 1;
        if (progress)
            olkProgressMessage(progress, 0, "%s", ipGStr("Re-ordering words"));
        mirrorPageQuadSpace(page);
        runAnalysisHook(HOOK_REORDER_PAGE_WORDS, page);
        return 1;
    }
    // A page ordered by threads keeps that order, so it goes straight to the Latin words without
    // asking for another round.
    if (counter == 1 && !page->threadOrdered) {
        if (progress)
            olkProgressMessage(progress, 0, "%s", ipGStr("Re-sorting columns"));
        runAnalysisHook(HOOK_RESORT_GALLEY_WORDS, page);
        page->rescan = 1;
        return 2;
    }
    if (progress)
        olkProgressMessage(progress, 0, "%s", ipGStr("Adjusting Latin words"));
    runAnalysisHook(HOOK_ADJUST_LATIN_WORDS, page);
    // The counter stays at 2, so if another pass asks for further rounds, this step simply repeats
    // and does not ask for a rescan itself.
    return 2;
}

int scanTableBoxes(OLKPage* page)
{
    return runAnalysisHook(HOOK_SCAN_TABLE_BOXES, page);
}

int addZoneBoxes(OLKPage* page)
{
    if (!page || !page->doc)
        return 0;
    OLKDoc* doc = page->doc;
    int pageCount = static_cast<int>(doc->pageCount);
    // olkDocAnnotsForPage may first read the items of this and earlier pages, so the list need not
    // be complete beforehand.
    OLKAnnot* first = olkAnnotFindNext(
        olkDocAnnotsForPage(doc, page->pageIndex), "Orlec Zone Box", page->pageIndex, pageCount, nullptr);
    for (OLKAnnot* box = first; box;) {
        OLKRect r = annotRectToAnalysis(page, box->rect);
        // A failure stops the loop and is handed up; the zones added before it stay on the page.
        if (int rc = addZone(page, &r, -1, ZONE_KIND_ZONE_BOX))
            return rc;
        // The search goes on from the item after the current box, since olkAnnotFindNext tests the
        // item it is given and would otherwise return the same box again.
        box = olkAnnotFindNext(olkAnnotNext(box), "Orlec Zone Box", page->pageIndex, pageCount, nullptr);
        // Ends the walk if it comes round to the first box, which would otherwise add the same
        // zones without end.
        if (box == first)
            break;
    }
    return 0;
}

int analysePageLayout(OLKPage* page)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to analyse");
    OLKDoc* doc = page->doc;
    // A share of 0.8 gives steps of 0.2: three taken here and one handed to collectPageWords. The
    // share is then halved to 0.4, so a following round would move in steps of 0.1.
    float quarter = page->progressShare / 4;
    page->progressShare /= 2;

    // A table box that fails leaves the rest of the page to be analysed.
    scanTableBoxes(page);
    // The result was ignored, so its error must not stay recorded and be taken for a failure of a
    // later step.
    olkClearError();
    stepProgress(page, quarter);

    OLKRect crop = rectNormalised(&page->cropBox);
    // The zone of the whole page goes in first, with number 0, before the user's boxes.
    ANALYSIS_STEP(addZone(page, &crop, 0, ZONE_KIND_PAGE));
    ANALYSIS_STEP(addZoneBoxes(page));
    // Illustrations that fail leave the analysis going.
    processIllustrations(page);
    olkClearError();
    pruneRules(page);
    stepProgress(page, quarter);

    if (page->threadOrdered)
        ANALYSIS_STEP(olkPageAddBeadZones(page));
    ANALYSIS_STEP(zonesFromSyntheticZones(page));
    if (doc->ruleFlags & OLK_RULES_BOX_ZONES)
        olkPageSortZoneWords(page);

    page->pictureCounter = 0;
    // Unlike the other failing steps here, this one throws away everything gathered so far, words
    // included, before it hands the code up.
    if (int rc = scanPictures(page)) {
        resetPageAnalysis(page, 1);
        return rc;
    }
    // Zones are thinned out before pictures are judged, and covered pictures are marked before the
    // deleted ones are removed. Moving a step changes what the next one sees.
    removeCuttingZones(page);
    removeBoxedZones(page);
    markCoveredPictures(page);
    removeDeletedPictures(page);
    ANALYSIS_STEP(sortPagePictures(page));
    removePictureZones(page);

    // Words are collected only now, when the zones and pictures have settled. The runs this builds
    // are what analyseStructure closes and works on.
    ANALYSIS_STEP(collectPageWords(page, quarter));
    ANALYSIS_STEP(analyseStructure(page));
    stepProgress(page, quarter);
    return 0;
}

int analyseStructure(OLKPage* page)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to analyse");
    uint32_t features = olkPageFeatures(page);
    bool articleSorting = features & OLK_FEATURE_ARTICLE_SORTING;
    bool captions = features & OLK_FEATURE_CAPTIONS;
    Runway* engine = page->doc->engine;
    bool threadOutput = engine && engine->threadOutputActive;

    // The open run becomes the newest ParaInfo and joins the last galley or
    // starts a new one, as every run before it did.
    splitDistantLines(page);
    ANALYSIS_STEP(closeGalley(page));
    // A page without any text run has no structure to find. This counts as success, so a page of
    // pictures alone is still marked as analysed.
    if (!page->paraInfos)
        return 0;
    GalleyInfo* info = page->galleyInfo;

    removeFewLineZones(page);
    numberZoneItems(page);

    runAnalysisHook(HOOK_APPLY_ORDER_BOXES, page);
    // Only passes wrapped in ANALYSIS_STEP can end the analysis. The result of a bare
    // runAnalysisHook call is dropped, so such a pass may fail without stopping the page.
    ANALYSIS_STEP(runAnalysisHook(HOOK_PLACE_OVERLAP_WORDS, page));

    runAnalysisHook(HOOK_ASSIGN_GALLEY_ENTITIES, page);
    runAnalysisHook(HOOK_RANK_PAGE_HEADINGS, page);
    runAnalysisHook(HOOK_CLASSIFY_BREAK_OUTS, page);
    runAnalysisHook(HOOK_MERGE_SANDWICHED_GALLEYS, page);

    // The chains are worked out again after each group of passes that may merge, link or reorder
    // galleys, here and further down. A pass added between them may need the same.
    identifyGalleyChains(page);
    numberPictureZones(page);
    if (captions)
        runAnalysisHook(HOOK_FIND_CAPTION_CANDIDATES, page);
    // Comes after the merging of galleys, since the bounds are taken from the galleys as they
    // stand now.
    computeTextBounds(page);

    // With article sorting, galleys are linked into flows and stories before headlines are judged.
    // Without it, headlines are judged on their own.
    if (articleSorting) {
        ANALYSIS_STEP(runAnalysisHook(HOOK_CLASSIFY_BYLINES, page));
        runAnalysisHook(HOOK_FIND_HEADLINE_CANDIDATES, page);
        linkGalleys(info);
        runAnalysisHook(HOOK_LINK_GALLEY_FLOWS, page);
        identifyGalleyChains(page);
        runAnalysisHook(HOOK_BUILD_STORIES, page);
        identifyGalleyChains(page);
        runAnalysisHook(HOOK_CLASSIFY_STORY_HEADLINES, page);
    } else {
        runAnalysisHook(HOOK_CLASSIFY_HEADLINES_PLAIN, page);
    }
    if (captions) {
        runAnalysisHook(HOOK_ASSIGN_CAPTIONS, page);
        runAnalysisHook(HOOK_CLASSIFY_CAPTIONS, page);
        runAnalysisHook(HOOK_REASSIGN_CAPTION_ENTITIES, page);
    }
    runAnalysisHook(HOOK_FILL_STORY_ITEMS, page);
    if (articleSorting) {
        runAnalysisHook(HOOK_PLACE_PICTURES_IN_STORIES, page);
        ANALYSIS_STEP(runAnalysisHook(HOOK_SPLIT_STORY_BYLINES, page));
        runAnalysisHook(HOOK_HOUSE_STRAY_PICTURES, page);
    }
    identifyGalleyChains(page);
    if (articleSorting)
        ANALYSIS_STEP(runAnalysisHook(HOOK_CHECK_ANALYSIS_CONFIDENCE, page));

    if (!(features & OLK_FEATURE_SHATTER_DOCUMENT)) {
        // Thread beads are assigned only when neither thread output, article sorting nor the
        // layout feature is on; the column links below ignore the layout feature.
        if (!threadOutput && !articleSorting && !(features & OLK_FEATURE_LAYOUT))
            runAnalysisHook(HOOK_ASSIGN_THREAD_BEADS, page);
        if (!articleSorting && !threadOutput)
            ANALYSIS_STEP(runAnalysisHook(HOOK_LINK_COLUMN_GALLEYS, page));
        linkGalleys(info);
        identifyGalleyChains(page);
        // The setting turns off only these five passes; run-in headings, speech marks, footnotes
        // and leading are still handled.
        if (!ipGetSuppressTextAnalysis()) {
            runAnalysisHook(HOOK_DROP_FALSE_INDENTS, page);
            runAnalysisHook(HOOK_JOIN_INDENTED_PARAS, page);
            runAnalysisHook(HOOK_MARK_HELD_LINE_BREAKS, page);
            runAnalysisHook(HOOK_MARK_LIST_PARAS, page);
            runAnalysisHook(HOOK_MARK_PARA_GAPS, page);
        }
        runAnalysisHook(HOOK_JOIN_RUN_IN_HEADINGS, page);
        if (features & OLK_FEATURE_SPEECHMARKS)
            runAnalysisHook(HOOK_MARK_SPEECH_PARAS, page);
        spanGalleyChains(page);
        runAnalysisHook(HOOK_MARK_FOOTNOTE_PARAS, page);
        runAnalysisHook(HOOK_WIDEN_BUSY_LEADING, page);
        // The request is only recorded here; olkPageAnalyse decides whether another round is
        // allowed.
        if (ipGetListRescan() && brokenListCheck(page) > 0)
            page->rescan = 1;
    }

    // A round that has asked for a rescan skips this, since its galleys are normally thrown away
    // before the next round.
    if (!page->rescan) {
        clearGalleyOutputMarks(page);
        if (features & OLK_FEATURE_SYNTHETIC_BOOKMARKS)
            ANALYSIS_STEP(runAnalysisHook(HOOK_ADD_SYNTHETIC_BOOKMARKS, page));
    }
    return 0;
}

void computeTextBounds(OLKPage* page)
{
    if (!page)
        return;
    GalleyInfo* info = page->galleyInfo;
    // Without galleys the whole crop box stands in, so that later passes have an area to compare
    // with.
    if (!info || info->galleyCount <= 0 || !info->galleys) {
        page->textBounds = page->cropBox;
        return;
    }
    // The first galley counts whatever its length; later ones need more than one line, so a stray
    // page number does not stretch the bounds. With galleys of 5, 1 and 8 lines, the result covers
    // the first and third.
    page->textBounds = info->galleys[0]->rect;
    for (int i = 1; i < info->galleyCount; i++) {
        GalleyItem* galley = info->galleys[i];
        if (galley && galleyLineCount(galley) > 1)
            rectUnion(&page->textBounds, &page->textBounds, &galley->rect);
    }
}

void updateParaInfoBounds(OLKPage* page)
{
    if (!page)
        return;
    for (DItem* para = page->paraInfos; para; para = para->next) {
        bool first = true;
        int steps = 0;
        // Lines of neighbouring runs hang in one chain, so a change of paraInfo marks the end of
        // this one. The step count ends the walk even if the chain loops: with a lineCount of 3,
        // at most 4 lines are visited.
        for (AnalysisLine* line = para->firstLine; line && line->paraInfo == para && steps <= page->lineCount;
             line = line->next, steps++) {
            OLKRect r;
            quadGetBounds(&r, &line->quad);
            // The first line replaces the old rectangle instead of growing it. A ParaInfo without
            // lines keeps the one it had.
            if (first)
                para->rect = r;
            else
                rectUnion(&para->rect, &para->rect, &r);
            first = false;
        }
    }
}

void freeAnalysisResults(OLKPage* page)
{
    if (!page)
        return;
    // The GalleyInfo is emptied, but the page keeps its pointer to it.
    if (page->galleyInfo)
        ginfoClear(page->galleyInfo);
    // Has to come before the ParaInfos are freed, because it reads paraInfo from the lines to tell
    // the open ones from the owned ones.
    freeOpenRun(page);
    olkPageFreeParaInfos(page);
    std::free(page->storyTable);
    page->storyTable = nullptr;
    freeCaptionLinks(page);
    freePagePictures(page);
    freeBoxItems(page);
    freeZones(page);
    freeSyntheticZones(page);
    freeDeadZones(page);
    olkPageFreeTables(page);
    freePageTableStructures(page);
    // Last of the clean-up, once nothing needs the run pointers any more.
    resetRunState(page);
    page->paraInfoCount = 0;
    page->analysed = 0;
}

void resetPageAnalysis(OLKPage* page, int freeWords)
{
    if (!page)
        return;
    // Caption links may live in the arena: they go before it does.
    freeCaptionLinks(page);
    // With 0 the words and the arena stay, which the right-to-left rounds rely on; the widgets,
    // rules and all results go in either case.
    if (freeWords) {
        freePageWords(page);
        // Everything kept in the arena (word texts, rules) goes with it.
        olkChainFree(page->chain);
        page->chain = nullptr;
    }
    std::free(page->widgetList);
    page->widgetList = nullptr;
    page->widgetCount = 0;
    freePageRules(page);
    // A fresh collector for the next round, also when the arena stays.
    page->ruleCollector = nullptr;
    freeAnalysisResults(page);
}
