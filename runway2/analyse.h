// Page analysis: the single entry that turns a page's content into words,
// zones, tables, pictures, lines, runs, galleys and chains, in one fixed
// order of passes with a bounded rescan loop. A page whose analysis is
// current is not analysed again. The structure passes that later work
// builds plug in through the hooks below, which answer 0 until then.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;

// 0, or the code of the failing pass (also recorded as the error).
int olkPageAnalyse(OLKPage* page);
// Throws away every analysis result; freeWords also frees the word list and
// the page arena.
void resetPageAnalysis(OLKPage* page, int freeWords);
void freeAnalysisResults(OLKPage* page);
// The driver's parts, run in order by olkPageAnalyse.
int analysePageLayout(OLKPage* page);
int analyseStructure(OLKPage* page);
int addZoneBoxes(OLKPage* page);
int scanTableBoxes(OLKPage* page);
void computeTextBounds(OLKPage* page);
void updateParaInfoBounds(OLKPage* page);
// Right-to-left step for the counter; returns the next counter value.
int reorderRightToLeft(OLKPage* page, int counter);

// Rounds of the rescan loop before the last round's results stand: the
// passes that ask for rescans stop on their own well before this.
enum { ANALYSIS_MAX_ROUNDS = 8 };


// Passes of the structure analysis, one hook each. A hook runs the pass set
// for it, else the pass built for it (none answers 0 and does nothing);
// setting NULL restores the built one. Tests set passes of their own.
enum AnalysisHook {
    HOOK_APPLY_ORDER_BOXES,
    HOOK_PLACE_OVERLAP_WORDS,
    HOOK_ASSIGN_GALLEY_ENTITIES,
    HOOK_RANK_PAGE_HEADINGS,
    HOOK_CLASSIFY_BREAK_OUTS,
    HOOK_MERGE_SANDWICHED_GALLEYS,
    HOOK_FIND_CAPTION_CANDIDATES,
    HOOK_CLASSIFY_BYLINES,
    HOOK_FIND_HEADLINE_CANDIDATES,
    HOOK_LINK_GALLEY_FLOWS,
    HOOK_BUILD_STORIES,
    HOOK_CLASSIFY_STORY_HEADLINES,
    HOOK_CLASSIFY_HEADLINES_PLAIN,
    HOOK_ASSIGN_CAPTIONS,
    HOOK_CLASSIFY_CAPTIONS,
    HOOK_REASSIGN_CAPTION_ENTITIES,
    HOOK_FILL_STORY_ITEMS,
    HOOK_PLACE_PICTURES_IN_STORIES,
    HOOK_SPLIT_STORY_BYLINES,
    HOOK_HOUSE_STRAY_PICTURES,
    HOOK_CHECK_ANALYSIS_CONFIDENCE,
    HOOK_ASSIGN_THREAD_BEADS,
    HOOK_LINK_COLUMN_GALLEYS,
    HOOK_DROP_FALSE_INDENTS,
    HOOK_JOIN_INDENTED_PARAS,
    HOOK_MARK_HELD_LINE_BREAKS,
    HOOK_MARK_LIST_PARAS,
    HOOK_MARK_PARA_GAPS,
    HOOK_JOIN_RUN_IN_HEADINGS,
    HOOK_MARK_SPEECH_PARAS,
    HOOK_MARK_FOOTNOTE_PARAS,
    HOOK_WIDEN_BUSY_LEADING,
    HOOK_ADD_SYNTHETIC_BOOKMARKS,
    HOOK_REORDER_PAGE_WORDS,
    HOOK_RESORT_GALLEY_WORDS,
    HOOK_ADJUST_LATIN_WORDS,
    HOOK_SPLIT_GAPPY_LINE,
    HOOK_SCAN_TABLE_BOXES, // "Orlec Table Box" areas analysed as tables
    HOOK_COUNT
};
typedef int (*AnalysisPass)(OLKPage* page);
void setAnalysisHook(AnalysisHook hook, AnalysisPass pass);
// Runs the hook's pass: its result, 0 when none is set.
int runAnalysisHook(AnalysisHook hook, OLKPage* page);
