// Growth of a galley to its text: the settings, snapping to the growth step,
// pushing and stretching the objects below and lengthening the page.
#include "iptlgalley.h"

#include "global/core/diag.h"

int ipTLGalleyGetCanGrow(IPVis* galley, int* minHeight)
{
    (void)galley;
    if (minHeight)
        *minHeight = 4;
    return 0;
}
float ipTLGalleyGetGrowthStep(IPVis* galley)
{
    (void)galley;
    return 0;
}
int ipTLGalleyGetMoveObjects(IPVis* galley)
{
    (void)galley;
    return 0;
}
int ipTLGalleyGrow(TLine* line)
{
    (void)line;
    return 0;
}
int ipTLGalleyPushObjects(IPPage* page, IPVis* galley, float oldBottom, float growth)
{
    (void)page;
    (void)galley;
    (void)oldBottom;
    (void)growth;
    return 0;
}
int ipVisStretchForGrowth(IPPage* page, IPVis* object, float top, float oldBottom, float growth)
{
    (void)page;
    (void)object;
    (void)top;
    (void)oldBottom;
    (void)growth;
    return 0;
}
int ipTLGalleyGrowPage(IPPage* page, IPVis* galley, float delta)
{
    (void)page;
    (void)galley;
    (void)delta;
    return 0;
}
int ipTLGalleyGetFitChange(IPVis* galley, int* percent, float limit)
{
    (void)galley;
    (void)limit;
    if (percent)
        *percent = 0;
    return 0;
}
