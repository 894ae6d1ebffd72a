// Runaround and bold copies: not built yet, each step leaves the page as it is.
#include "iptlrunaround.h"

int ipPageMarkRunaroundImages(IPPage*)
{
    return 0;
}

int ipPageComputeRunaround(IPPage*, double)
{
    return 0;
}

int ipPageDetectFakeBold(IPPage*)
{
    return 0;
}

int ipPageAddFakeBoldCopies(IPPage*)
{
    return 0;
}
