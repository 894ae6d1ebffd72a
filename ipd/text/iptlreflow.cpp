// Laying a chain of text lines out again: one paragraph by its alignment, and
// the walk over the chain's changed paragraphs.
#include "iptlreflow.h"

#include "global/core/diag.h"
#include "ipfont.h"
#include "ippage.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlstyle.h"
#include "ipvisual.h"

TLine* ipTLReflowPara(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    if (!line)
        return nullptr;
    if (line->numChars > 0) {
        IPVisText* first = ipTLGetChar(line, 0);
        if (first && first->font && ipFontGetWMode(static_cast<const IPFont*>(first->font)) == 1) {
            ipTLRespaceLine(line);
            return line;
        }
    }
    TLine* at = line;
    int rc;
    switch (ipTLGetParaAlignCode(line)) {
    case 'C':
        rc = ipTLLayoutCentred(&at, hook, hookData);
        break;
    case 'F':
        rc = ipTLLayoutJustified(&at, hook, hookData);
        break;
    case 'R':
        rc = ipTLLayoutRight(&at, hook, hookData);
        break;
    default:
        rc = ipTLLayoutLeft(&at, hook, hookData);
        break;
    }
    if (rc)
        return nullptr;
    olkClearError();
    return at;
}

int ipTLReflowLines(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return 0;
    ipTLChainUnrotate(first);
    for (TLine* q = first; q;) {
        if (!q->changed || q->numChars == 0) {
            q = q->next;
            continue;
        }
        ipPageSetEdited(q->page);
        TLine* r = ipTLReflowPara(q, hook, hookData);
        if (!r) {
            int rc = olkGetError();
            ipTLChainRerotate(first);
            return rc;
        }
        q = r->next;
    }
    // The chain's last line with characters decides whether its galley grows.
    TLine* lastText = nullptr;
    for (TLine* l = first; l; l = l->next)
        if (l->numChars > 0)
            lastText = l;
    int minHeight = 0;
    if (lastText && ipTLGalleyGetCanGrow(lastText->galley, &minHeight)) {
        if (int rc = ipTLGalleyGrow(lastText)) {
            ipTLChainRerotate(first);
            return rc;
        }
    }
    ipTLGalleyApplyVAlign(first->galley);
    ipTLChainRerotate(first);
    return 0;
}

void ipTLShiftGalleyLines(TLine* line, float dy)
{
    IPVis* galley = line ? line->galley : nullptr;
    for (TLine* l = line; l && l->galley == galley; l = l->next) {
        ipTLMoveLine(l, 0, dy);
        l->needsLayout = 1;
        l->changed = 1;
    }
}

void ipTLChainMarkPagesLaidOut(TLine* line)
{
    IPPage* last = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->page && l->page != last) {
            l->page->editCountAtLineBuild = l->page->editCount;
            last = l->page;
        }
    }
}
