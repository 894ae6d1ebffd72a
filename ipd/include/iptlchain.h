// Changing which galleys form a chain: appending a galley after a chain,
// joining two galleys' chains, and moving lines a galley no longer needs to
// its spare list. Every link change and move is recorded for undo first.
#pragma once

struct TLine;
struct IPVis;

// Takes the other galley out of its chain and appends it after the chain of
// galley, which is then reflowed; galleys whose first lines share a page must
// share a layer. The first line of the joined chain, or NULL.
TLine* ipTLGalleyJoinChain(IPVis* galley, IPVis* other);

// Links the galley's lines after the last line with characters of the chain
// of line (the empty lines after it go to that galley's spare list) and
// reflows the chain.
void ipTLChainAppendGalley(TLine* line, IPVis* galley);

// Unlinks first..last (first stepping on when it is its galley's first line)
// and puts them at the head of the galley's spare list. 0 or the error.
int ipTLMoveLinesToSpares(TLine* first, TLine* last);

// Takes the galley out of its chain (the text before the gap ends with a
// paragraph mark; the galley's lines become a chain of their own). The first
// line of what remains of the old chain, or NULL.
TLine* ipTLGalleyUnlink(IPVis* galley);
