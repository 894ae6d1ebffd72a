// Making text ready for editing: a chain's tabs, leaders and lists are
// recognised with its galleys upright, and breaks inside lines laid out.
#pragma once

struct IPPage;
struct TLine;

// Between turning the chain's galleys upright and back: lines measured,
// tabs and leaders found, then lists (when lists is non-zero). 0 or the error.
int ipTLChainDetectTabsAndLists(TLine* first, int lists);
// The chain of the line, made ready: galleys upright, recognition, galleys
// turned back, a chain with breaks inside lines reflowed. 0 or the error.
int ipTLPrepareChainForEdit(TLine* line);
// Every galley chain that starts on the page, with undo recording suspended
// and boxes kept at their size, then the page's breaks inside lines laid
// out; while the prepare-replace setting is on, lists and breaks are left
// to the replacement's own preparation. 0 or the first error.
int ipPagePrepareForEdit(IPPage* page);
