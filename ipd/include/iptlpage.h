// Text galleys and text objects as the page layer sees them: the galley
// record a page keeps in its list, and the text layer's steps the page layer
// runs after reading content, when freeing, reflowing or checking galleys and
// when drawing a page with or without its galley text. The text layer gives
// the steps their work; until then they do nothing and succeed.
#pragma once
#include "global/core/olktypes.h"

struct IPPage;
struct IPVis;
struct IPDict;

struct TLine;

// One text box of a page: its entry in the page's galley list (newest
// first). The galley's own state is on its group (IPVisGalley, ipvisual.h).
struct Galley {
    Galley* next; // next galley of the page
    void* firstLine; // the galley's first line (TLine)
    void* lastLine; // unused (NULL): the last line is found from the first
    uint8_t flags; // non-zero: not offered for editing
    void* heapBlock; // freed with the galley
    int32_t chainMark; // -1 on the head of a chain after ipTLGalleyNumberChains
    IPVis* group; // the galley's Text group in the display list
};

// Passes over a page's text objects after its content was read: each text
// object is prepared, then text objects that continue one another on a line
// are linked. 0 or the error.
int ipPagePrepareText(IPPage* page);
int ipPageLinkTextRuns(IPPage* page);
int ipTextPrepare(IPPage* page, IPVis* text);

// Marks the galleys that head a chain with chainMark -1 (every galley until
// the text layer links them).
void ipTLGalleyNumberChains(IPPage* page);

// Release of a galley's text: final step, its check (non-zero: failure, the
// thread's code stands), free of a line chain.
int ipTLChainFinish(void* chain);
int ipTLChainCheck(void* chain);
void ipTLChainFree(void* chain);

// Reflow steps of a galley chain.
int ipTLChainPrepare(void* chain);
int ipTLChainBegin(IPPage* page, void* chain);
int ipTLChainRebreak(void* chain);
int ipTLChainReflow(void* chain);
int ipTLChainEnd(void* chain);

// Galley text check (1 when the chain holds a line the check reports), its
// repair (0 or the error) and the removal of clips from a galley's text.
int ipTLChainCheckText(void* chain);
int ipTLChainFixText(void* chain);
int ipTLLineDeleteClips(void* chain);

// Sets (mark 1) or clears (0) the no-draw mark of every character of the
// galley's lines.
void ipTLGalleySetTextNoDraw(Galley* galley, int mark);

// Whether a galley's lines hold characters, and the indexes of the pages its
// links lead to (next page, previous page, the page of the chain's other end;
// up to three into pages, their count returned).
int ipTLGalleyHasChars(const Galley* galley);
int ipTLGalleyGetLinkedPages(const Galley* galley, int32_t pages[3]);

// Cuts the links of the page's galleys to a page that is being deleted (the
// chains are not linked across pages yet: nothing to cut).
void ipPageTrimGalleyLinks(IPPage* page, int deletedIndex);

// Sets the changed flag of every line of the galley, so that it reflows.
void ipTLGalleySetLinesChanged(Galley* galley);
// Clears the galley's MarkForExport key; 1 when it was set.
int ipTLGalleyClearMarkForExport(Galley* galley);
// Marks a text object for rewriting when its page is written.
void ipTextMarkForRewrite(IPVis* text);
// The SpaceAfter pass on one anonymous paragraph-style dictionary; 0 or the error.
int ipTLApplyAnonStyleSpaceAfter(IPDict* style);
