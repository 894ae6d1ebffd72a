// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/flows.h"

int galleyContinues(GalleyItem* upper, GalleyItem* lower, int strict)
{
    (void)upper;
    (void)lower;
    (void)strict;
    return 0;
}

int hasCircularLink(GalleyItem* galley)
{
    (void)galley;
    return 0;
}
