// Making text ready for editing. Recognition measures boxes in the galley's
// own upright frame, so a turned galley is turned upright first.
#include "iptlprepare.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptllist.h"
#include "iptlpage.h"
#include "iptltab.h"

#include <vector>

namespace {

int detectUpright(TLine* first, int lists)
{
    ipTLChainUnrotate(first);
    int rc = ipTLChainDetectTabsAndLists(first, lists);
    ipTLChainRerotate(first);
    return rc;
}

} // namespace

int ipTLChainDetectTabsAndLists(TLine* first, int lists)
{
    first = ipTLGetFirst(first);
    if (!first)
        return 0;
    for (TLine* l = first; l; l = l->next)
        ipTLComputeBBox(l);
    if (int rc = ipTLDetectTabs(first))
        return rc;
    if (lists && ipTLDetectLists(first) < 0)
        return olkGetError();
    return 0;
}

int ipTLPrepareChainForEdit(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return 0;
    if (int rc = detectUpright(first, 1))
        return rc;
    return ipTLChainReflowInnerBreaks(first);
}

int ipPagePrepareForEdit(IPPage* page)
{
    if (!page)
        return 0;
    // The list is read first: preparing may reflow the chains. A chain
    // that starts on another page is prepared with that page.
    std::vector<TLine*> heads;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVis* galley = ipTLGalleyOfEntry(e);
        TLine* first = galley ? ipTLGalleyGetFirstLine(galley) : nullptr;
        if (first && !first->prev && first->page == page && !ipTLGalleyIsDeleted(galley))
            heads.push_back(first);
    }
    IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr;
    ipSelectUndoSuspend(1, sel);
    // Boxes keep their size while the page is prepared.
    int remedy = ipGetOversetRemedy();
    ipSetOversetRemedy(0);
    // A replacement prepares its own chain when it runs: lists and breaks
    // inside lines are left to it.
    const bool replacing = ipGetPrepareReplace() != 0;
    int result = 0;
    for (TLine* first : heads) {
        if (int rc = detectUpright(first, replacing ? 0 : 1); rc && !result)
            result = rc;
        olkClearError();
    }
    if (!replacing) {
        if (int rc = ipPageReflowInnerBreaks(page); rc && !result)
            result = rc;
        olkClearError();
    }
    ipSetOversetRemedy(remedy);
    ipSelectUndoSuspend(0, sel);
    return result;
}
