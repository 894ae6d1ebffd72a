// Changing which galleys form a chain, with every link change recorded for
// undo before it is made.
#include "iptlchain.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptlautofit.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "iptlundo.h"
#include "ipvisual.h"

namespace {

// The text before a break in the chain ends its paragraph.
void chainEndParagraph(TLine* line)
{
    if (!line || line->numChars == 0 || ipTLEndsWithParaMark(line))
        return;
    if (ipTLInsertChar(line, line->numChars, 10, nullptr, 0, nullptr, nullptr))
        olkClearError();
}

} // namespace

TLine* ipTLGalleyUnlink(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || g->deleted)
        return nullptr;
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return nullptr;
    // A box left without text keeps a paragraph mark to type at.
    if (first->numChars == 0)
        ipTLGalleyAddPlaceholder(first);
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!last)
        return nullptr;
    TLine* before = first->prev;
    TLine* after = last->next;
    TLine* result = nullptr;
    // The reflows after the change move characters without undo steps of
    // their own: the chain's line structure is kept whole for undo.
    if ((before || after) && ipTLRecordChainSnapShots(first))
        olkClearError();
    if (before) {
        if (ipTLRecordGalleyLink(before, first) || ipTLRecordGalleyLink(last, after))
            olkClearError();
        chainEndParagraph(before);
        before->next = after;
        if (after)
            after->prev = before;
        result = ipTLGetFirst(before);
    } else if (after) {
        if (ipTLRecordGalleyLink(last, after))
            olkClearError();
        chainEndParagraph(last);
        after->prev = nullptr;
        result = after;
    }
    first->prev = nullptr;
    last->next = nullptr;
    // The boxes of what remains change their text: the view repaints them.
    IPVis* shown = nullptr;
    for (TLine* l = result; l; l = l->next) {
        if (l->galley && l->galley != shown) {
            shown = l->galley;
            ipAddPendingRepaintRect(&shown->bbox);
        }
    }
    ipTLHideInvisibles(first);
    return result;
}

int ipTLMoveLinesToSpares(TLine* first, TLine* last)
{
    if (!first || !last || !first->galley)
        return 0;
    IPVisGalley* g = ipTLGalleyOf(first->galley);
    if (!g)
        return 0;
    if (ipTLGalleyGetFirstLine(first->galley) == first) {
        if (first == last || !first->next || first->next->galley != first->galley)
            return 0;
        first = first->next;
    }
    int n = 1;
    for (TLine* l = first; l != last; l = l->next) {
        if (!l || l->galley != first->galley)
            return 0; // last is not in first's galley after it: nothing to move
        n++;
    }
    if (int rc = ipTLRecordMakeSpares(first, last))
        return rc;
    g->spareCount += n;
    TLine* before = first->prev;
    TLine* after = last->next;
    if (before)
        before->next = after;
    if (after)
        after->prev = before;
    first->prev = nullptr;
    last->next = g->spareLines;
    g->spareLines = first;
    return 0;
}

void ipTLChainAppendGalley(TLine* line, IPVis* galley)
{
    TLine* head = ipTLGetFirst(line);
    TLine* otherFirst = ipTLGalleyGetFirstLine(galley);
    if (!head || !otherFirst || ipTLChainHasGalley(head, galley))
        return;
    // Fitted text is first laid out plainly in both chains, so that the link
    // moves unscaled text; the joined chain is fitted again by its reflow
    // with the settings it kept: the chain's own when it fits, else the
    // appended box's.
    IPVis* headGalley = head->galley;
    bool headFits = ipTLGalleyGetFitMode(headGalley) != IP_TL_FIT_NONE;
    bool otherFits = ipTLGalleyGetFitMode(galley) != IP_TL_FIT_NONE;
    TLAutoFitSettings kept;
    ipTLGalleyGetAutoFit(&kept, headFits ? headGalley : galley);
    bool fitted = headFits || otherFits;
    if (fitted) {
        TLAutoFitSettings off;
        ipTLAutoFitInit(&off);
        if (ipTLGalleyApplyAutoFit(&off, headGalley) || ipTLGalleyApplyAutoFit(&off, galley))
            olkClearError();
        int remedy = ipGetOversetRemedy();
        ipSetOversetRemedy(0);
        if (ipTLReflowChain(head, nullptr) || ipTLReflowChain(otherFirst, nullptr))
            olkClearError();
        ipSetOversetRemedy(remedy);
        head = ipTLGetFirst(line);
        otherFirst = ipTLGalleyGetFirstLine(galley);
        if (!head || !otherFirst)
            return;
    }
    // The reflow after the link moves characters without undo steps of its
    // own: the line structure of both chains is kept whole for undo.
    if (ipTLRecordChainSnapShots(head) || ipTLRecordChainSnapShots(otherFirst))
        olkClearError();
    // The chain's last galley, even when it holds no text: the box goes
    // after every box of the chain.
    TLine* tail = head;
    while (tail->next)
        tail = tail->next;
    IPVis* lastGalley = tail->galley;
    TLine* lastText = ipTLGalleyGetLastTextLine(lastGalley);
    if (!lastText)
        lastText = ipTLGalleyGetFirstLine(lastGalley);
    if (!lastText)
        return;
    if (ipTLRecordGalleyLink(lastText, lastText->next))
        olkClearError();
    if (TLine* galleyEnd = ipTLGalleyGetLastLine(lastGalley); galleyEnd && galleyEnd != lastText) {
        if (ipTLMoveLinesToSpares(lastText->next, galleyEnd))
            olkClearError();
    }
    if (ipTLRecordGalleyLink(lastText, lastText->next))
        olkClearError();
    TLine* rest = lastText->next; // lines of later galleys, if any
    lastText->next = otherFirst;
    otherFirst->prev = lastText;
    if (rest && rest != otherFirst) {
        TLine* otherLast = ipTLGetLast(otherFirst);
        rest->prev = otherLast;
        otherLast->next = rest;
    }
    for (TLine* l = otherFirst; l && l->galley == galley; l = l->next)
        l->changed = 1;
    lastText->changed = 1;
    if (fitted) {
        if (ipTLGalleyApplyAutoFit(&kept, head->galley))
            olkClearError();
        if (IPDict* dict = ipTLGalleyGetDict(galley))
            ipTLAutoFitWrite(&kept, dict);
    }
    if (ipTLReflowChain(head, nullptr))
        olkClearError();
}

TLine* ipTLGalleyJoinChain(IPVis* galley, IPVis* other)
{
    TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
    TLine* otherFirst = ipTLGalleyGetFirstLine(other);
    if (!first || !otherFirst)
        return nullptr;
    if (ipTLChainHasGalley(first, other))
        return first;
    if (first->page == otherFirst->page && ipVisGetLayer(galley) != ipVisGetLayer(other))
        return nullptr;
    ipTLGalleyUnlink(other);
    first = ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
    ipTLChainAppendGalley(first, other);
    return ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
}
