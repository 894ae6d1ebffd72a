// Page hooks of the text layer; the galley and text-line layers give them their work.
#include "iptlpage.h"

#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ippage.h"
#include "iptlchain.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "ipvisual.h"

#include <cstdlib>

namespace {

// The first line of a list entry whose group is a galley that owns it; NULL
// for entries the galley layer did not make.
TLine* pageEntryFirstLine(const Galley* entry)
{
    return ipTLGalleyOfEntry(entry) ? static_cast<TLine*>(entry->firstLine) : nullptr;
}

} // namespace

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

// A galley heads its chain on the page when the line before its first line
// is on another page or there is none; the others count their place in the
// chain from the head (1, 2, ...).
void ipTLGalleyNumberChains(IPPage* page)
{
    for (Galley* g = page ? page->galleys : nullptr; g; g = g->next) {
        TLine* first = pageEntryFirstLine(g);
        if (!first || !first->prev || first->prev->page != page) {
            g->chainMark = -1;
            continue;
        }
        int n = 0;
        IPVis* current = first->galley;
        for (TLine* l = first->prev; l && l->page == page && n < (1 << 30); l = l->prev) {
            if (l->galley != current) {
                current = l->galley;
                n++;
            }
        }
        g->chainMark = n;
    }
}

// Turns the galley of the chain's first line back when it was left unrotated.
int ipTLChainFinish(void* chain)
{
    auto* line = static_cast<TLine*>(chain);
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    if (!g)
        return 0;
    for (int guard = 0; g->unrotateDepth > 0 && guard < 1000; guard++)
        ipTLGalleyRerotate(line->page, g);
    return 0;
}

// The chain's links agree: each line's next has it as prev. 1 and error 3
// when they do not.
int ipTLChainCheck(void* chain)
{
    auto* line = static_cast<TLine*>(chain);
    if (!line || !ipTLGalleyOf(line->galley))
        return 0;
    long steps = 0;
    for (TLine* l = line; l && l->next; l = l->next) {
        if (l->next->prev != l || ++steps > 10000000) {
            OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Broken galley chain");
            return 1;
        }
    }
    return 0;
}

// Lines and characters live in the page's arena; what goes is the galley's
// owned profile and its link to the list entry being freed.
void ipTLChainFree(void* chain)
{
    auto* line = static_cast<TLine*>(chain);
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    if (!g)
        return;
    std::free(g->profile);
    g->profile = nullptr;
    g->profileCount = 0;
    if (auto* entry = static_cast<Galley*>(g->galley); entry && entry->firstLine == line)
        g->galley = nullptr;
}

// A chain is laid out only when its links hold together.
int ipTLChainPrepare(void* chain)
{
    return ipTLChainCheck(chain) ? olkGetError() : 0;
}

// The chain's galleys keep their present quads as the base of this layout.
int ipTLChainBegin(IPPage* page, void* chain)
{
    (void)page;
    ipTLChainSaveBaseQuads(static_cast<TLine*>(chain));
    return 0;
}

// Lines that hold an inner break are split before the paragraphs are
// re-broken.
int ipTLChainRebreak(void* chain)
{
    auto* first = static_cast<TLine*>(chain);
    if (!first || !first->galley)
        return 0;
    for (TLine* l = first; l; l = l->next)
        if (int rc = ipTLSplitAtInnerBreak(l))
            return rc;
    return 0;
}

int ipTLChainReflow(void* chain)
{
    return ipTLReflowChain(static_cast<TLine*>(chain), nullptr);
}

// Every page the chain runs through counts as laid out.
int ipTLChainEnd(void* chain)
{
    ipTLChainMarkPagesLaidOut(static_cast<TLine*>(chain));
    return 0;
}

// A chain whose text a clip hides needs fixing.
int ipTLChainCheckText(void* chain)
{
    return ipTLChainHasClippedText(static_cast<TLine*>(chain));
}

int ipTLChainFixText(void* chain)
{
    return ipTLChainRemoveClips(static_cast<TLine*>(chain));
}

int ipTLLineDeleteClips(void* chain)
{
    return ipTLChainRemoveClips(static_cast<TLine*>(chain));
}

void ipTLGalleySetTextNoDraw(Galley* galley, int mark)
{
    IPVis* group = ipTLGalleyOfEntry(galley);
    for (TLine* l = pageEntryFirstLine(galley); l && l->galley == group; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            l->chars[i]->noDraw = static_cast<uint8_t>(mark ? 1 : 0);
}

int ipTLGalleyHasChars(const Galley* galley)
{
    IPVis* group = ipTLGalleyOfEntry(galley);
    return group && !ipTLGalleyIsEmpty(group) ? 1 : 0;
}

// The page of the line after the galley's last line, of the line before its
// first, and of the chain's far end, each when it is another page.
int ipTLGalleyGetLinkedPages(const Galley* galley, int32_t pages[3])
{
    IPVis* group = ipTLGalleyOfEntry(galley);
    TLine* first = pageEntryFirstLine(galley);
    if (!group || !first || !pages)
        return 0;
    IPPage* own = first->page;
    int n = 0;
    auto add = [&](TLine* l) {
        if (!l || !l->page || l->page == own || n >= 3)
            return;
        for (int i = 0; i < n; i++)
            if (pages[i] == l->page->pageIndex)
                return;
        pages[n++] = l->page->pageIndex;
    };
    TLine* last = ipTLGalleyGetLastLine(group);
    add(last ? last->next : nullptr);
    add(first->prev);
    TLine* end = first->prev ? ipTLGetFirst(first) : ipTLGetLast(first);
    add(end);
    return n;
}

// Cuts the chain wherever a line of this page's galleys meets a line of the
// page being deleted.
void ipPageTrimGalleyLinks(IPPage* page, int deletedIndex)
{
    for (Galley* e = page ? page->galleys : nullptr; e; e = e->next) {
        IPVis* group = ipTLGalleyOfEntry(e);
        TLine* first = pageEntryFirstLine(e);
        if (!first)
            continue;
        if (first->prev && first->prev->page && first->prev->page->pageIndex == deletedIndex) {
            first->prev->next = nullptr;
            first->prev = nullptr;
        }
        TLine* last = ipTLGalleyGetLastLine(group);
        if (last && last->next && last->next->page && last->next->page->pageIndex == deletedIndex) {
            last->next->prev = nullptr;
            last->next = nullptr;
        }
    }
}

void ipTLGalleySetLinesChanged(Galley* galley)
{
    ipTLGalleySetChanged(ipTLGalleyOfEntry(galley));
}

int ipTLGalleyClearMarkForExport(Galley* galley)
{
    IPVisGalley* g = ipTLGalleyOf(ipTLGalleyOfEntry(galley));
    IPObj* v = g && g->dict ? ipDictGetQuietStr(g->dict, "MarkForExport", -1) : nullptr;
    if (!v)
        return 0;
    int was = (v->type == IPOBJ_BOOL || v->type == IPOBJ_INT) && v->v.i ? 1 : 0;
    ipDictDelete(g->dict, ipNameIntern("MarkForExport"));
    return was;
}

void ipTextMarkForRewrite(IPVis* text)
{
    (void)text; // content is not regenerated yet: nothing to mark
}
