// Story bits: see storybits.h.
#include "runway2/storybits.h"

int placeOverlapWords(OLKPage*)
{
    return 0;
}
