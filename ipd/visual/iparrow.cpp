// Arrowheads of line paths. The arrow shapes come later; the object tree
// already asks here whether a path has arrowheads and lets them follow its
// changes.
#include "iparrow.h"

#include "ipvisual.h"

IPVis* ipPathGetArrowGroup(IPVis* path)
{
    if (!path || path->kind != IP_VIS_PATH)
        return nullptr;
    IPVis* parent = ipVisGetParent(path);
    if (parent && parent->kind == IP_VIS_GROUP
        && static_cast<IPVisGroup*>(parent)->groupKind == IP_GROUP_ARROWS)
        return parent;
    return nullptr;
}

int ipArrowsTakeOff(IPPage* page, IPVis* path)
{
    (void)page;
    (void)path;
    return 0;
}

int ipArrowsPutOn(IPPage* page, IPVis* path)
{
    (void)page;
    (void)path;
    return 0;
}

int ipArrowsRefresh(IPPage* page, IPVis* path)
{
    (void)page;
    (void)path;
    return 0;
}
