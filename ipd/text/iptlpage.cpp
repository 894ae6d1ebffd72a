// Page hooks of the text layer; the galley and text-line layers give them their work.
#include "iptlpage.h"

#include "ippage.h"

int ipPagePrepareText(IPPage* page)
{
    (void)page;
    return 0;
}

int ipPageLinkTextRuns(IPPage* page)
{
    (void)page;
    return 0;
}

int ipTextPrepare(IPPage* page, IPVis* text)
{
    (void)page;
    (void)text;
    return 0;
}

// Until galleys are linked, each galley heads a chain of its own.
void ipTLGalleyNumberChains(IPPage* page)
{
    for (Galley* g = page ? page->galleys : nullptr; g; g = g->next)
        g->chainMark = -1;
}

int ipTLChainFinish(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainCheck(void* chain)
{
    (void)chain;
    return 0;
}

void ipTLChainFree(void* chain)
{
    (void)chain;
}

int ipTLChainPrepare(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainBegin(IPPage* page, void* chain)
{
    (void)page;
    (void)chain;
    return 0;
}

int ipTLChainRebreak(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainReflow(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainEnd(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainCheckText(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLChainFixText(void* chain)
{
    (void)chain;
    return 0;
}

int ipTLLineDeleteClips(void* chain)
{
    (void)chain;
    return 0;
}

void ipTLGalleySetTextNoDraw(Galley* galley, int mark)
{
    (void)galley;
    (void)mark;
}

int ipTLGalleyHasChars(const Galley* galley)
{
    (void)galley;
    return 0;
}

int ipTLGalleyGetLinkedPages(const Galley* galley, int32_t pages[3])
{
    (void)galley;
    (void)pages;
    return 0;
}

void ipPageTrimGalleyLinks(IPPage* page, int deletedIndex)
{
    (void)page;
    (void)deletedIndex;
}

void ipTLGalleySetLinesChanged(Galley* galley)
{
    (void)galley; // galleys have no lines yet
}

int ipTLGalleyClearMarkForExport(Galley* galley)
{
    (void)galley; // galleys carry no keys yet
    return 0;
}

void ipTextMarkForRewrite(IPVis* text)
{
    (void)text; // content is not regenerated yet: nothing to mark
}
