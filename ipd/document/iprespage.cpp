// Resource pages. Not loaded yet: every document reads as having none.
#include "iprespage.h"

IPPage** ipDocGetResourcePages(IPDoc* doc, int* count, int* error)
{
    (void)doc;
    if (count)
        *count = 0;
    if (error)
        *error = 0;
    return nullptr;
}
