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
// Every galley chain of the page, with undo recording suspended; lists are
// left alone while the prepare-replace setting is on. 0 or the first error.
int ipPagePrepareForEdit(IPPage* page);
