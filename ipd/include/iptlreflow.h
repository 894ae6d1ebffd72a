// Laying out a chain of text lines again after an edit: the dispatch of one
// paragraph to its pass by alignment, the chain walk that re-breaks the
// changed paragraphs, and the steps that walk calls by themselves.
#pragma once
#include "iptljustify.h"

struct TLine;

// Lays out the paragraph that starts at line by its "TextAlign" ('C', 'F',
// 'R', else left); a line whose first character's font writes vertically is
// only respaced. The paragraph's last line, or NULL with the error set.
TLine* ipTLReflowPara(TLine* line, IPTLHyphenFontHook hook, void* hookData);

// Re-breaks the changed paragraphs of the chain from its first line (and the
// paragraphs below them whose position is off), updates Overset, grows the
// last galley when it may grow, applies the chain's vertical alignment and
// re-homes characters; the chain is unrotated meanwhile, and turned back on
// every exit. 0 or the error.
int ipTLReflowLines(TLine* line, IPTLHyphenFontHook hook, void* hookData);

// Lays out what follows a paragraph that ipTLReflowPara has just broken
// (last: the line it returned) as the chain walk of ipTLReflowLines goes on
// after it: the paragraphs below whose position is now off are re-broken, so
// that lines pushed down take their places below or in the next galley, and
// the chain is finished as ipTLReflowLines finishes it (Overset, growth,
// vertical alignment, re-homing). 0 or the error.
int ipTLReflowBelowPara(TLine* last, IPTLHyphenFontHook hook, void* hookData);

// Moves the lines from line while they stay in its galley by (0, dy) and
// marks them for layout.
void ipTLShiftGalleyLines(TLine* line, float dy);

// Each page that holds a line of the chain counts as laid out at its present
// edit.
void ipTLChainMarkPagesLaidOut(TLine* line);

// Reflows the chain that holds line: empty lines closed up, lines split at
// inner breaks, the changed paragraphs re-broken (ipTLReflowLines) with undo
// recording suspended and the document's reflowing flag raised; in the
// OCR-correction mode only the line is laid out in place. The hook data goes
// to the hyphen-font hook of the paragraph passes (none is supplied). 0 or the
// error; the flag, the suspension and the layout settings are restored on
// every exit.
int ipTLReflowChain(TLine* line, void* hookData);

// Lays the lines first..last out as one paragraph in the galley's present box
// by align (0: the paragraph's own, or 'L', 'C', 'R', 'F'). The number of
// non-empty lines that now follow last's old end, or minus the error.
int ipTLReflowInPlace(TLine* first, TLine* last, int align);

// Fits a replaced range first..last into the lines it held, laid out in place
// by align as ipTLReflowInPlace does: 0 when it fits; 1 when it does not (it
// needed lines after last, or a line runs past its measure, as a one-line
// range, laid out without wrapping, does when too long); or the layout's
// error. The range stays as laid out either way.
int ipTLFitLine(TLine* first, TLine* last, int align);

// Recomputes the Overset key of every galley of the chain: only the chain's
// last galley can hold lines that hang below it; such lines are hidden.
void ipTLChainUpdateOverset(TLine* line);

// Sets the font size of every line from r on and marks the first line below
// whose gap to the line above is off by 0.1 or more changed.
void ipTLMarkMisplacedPara(TLine* r);

// The actual minus the expected baseline gap between two lines of a galley
// (0 when either starts with a break marker); out takes the expected gap.
float ipTLLineGapError(TLine* upper, TLine* lower, float* out);

// Moves the characters after the line's first inner break (a marker 10 or 13
// before its last character) to the start of the next line, appending a line
// at the chain's end; the tracked character stays. 0 or the error.
int ipTLSplitAtInnerBreak(TLine* line);
// Splits every line of the chain at inner breaks and gives each paragraph
// mark that shares the previous one's attributes a copy. 0 or the error.
int ipTLSplitChainBreaks(TLine* line);

// Character objects of a chain that runs over several pages are copied into
// the arena of the page that holds their line.
void ipTLRehomeChars(TLine* line);

// Each galley of the chain keeps its present quad as its base quad.
void ipTLChainSaveBaseQuads(TLine* line);

// 1 when the paragraph's "Tabs" hold a stop whose "TabInheritsFID" is false.
int ipTLParaHasOwnFieldTab(TLine* line);

// Lays out after a text undo: the line alone in place, or its whole chain.
int ipTLUndoLayout(TLine* line, int wholeChain);

// Testing seam: called before each paragraph pass (where 1) and before the
// last galley grows (where 2); a non-zero return (the hook sets the thread's
// error) fails that step. NULL clears.
enum { IP_TL_REFLOW_FAULT_PARA = 1, IP_TL_REFLOW_FAULT_GROW = 2 };
typedef int (*IPTLReflowFaultHook)(TLine* line, int where);
void ipTLSetReflowFaultHook(IPTLReflowFaultHook hook);
