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
#include "iptltab.h"

#include <vector>

namespace {

int prepareChain(TLine* first, int lists)
{
    ipTLChainUnrotate(first);
    int rc = ipTLChainDetectTabsAndLists(first, lists);
    ipTLChainRerotate(first);
    if (rc)
        return rc;
    return ipTLChainReflowInnerBreaks(first);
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
    return first ? prepareChain(first, 1) : 0;
}

int ipPagePrepareForEdit(IPPage* page)
{
    if (!page)
        return 0;
    // The list is read first: preparing may reflow the chains.
    std::vector<TLine*> heads;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVis* galley = ipTLGalleyOfEntry(e);
        TLine* first = galley ? ipTLGalleyGetFirstLine(galley) : nullptr;
        if (first && !first->prev && !ipTLGalleyIsDeleted(galley))
            heads.push_back(first);
    }
    IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr;
    ipSelectUndoSuspend(1, sel);
    int result = 0;
    for (TLine* first : heads) {
        if (int rc = prepareChain(first, ipGetPrepareReplace() ? 0 : 1)) {
            if (!result)
                result = rc;
            olkClearError();
        }
    }
    ipSelectUndoSuspend(0, sel);
    return result;
}
