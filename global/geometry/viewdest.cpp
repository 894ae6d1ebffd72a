// View destinations.
#include "global/geometry/viewdest.h"

#include <cstring>

void viewDestClear(ViewDest* dest)
{
    if (dest)
        std::memset(dest, 0, sizeof *dest);
}

void viewDestCopy(ViewDest* to, const ViewDest* from)
{
    if (!to || !from)
        return;
    // The assignments below rely on this: pageValue and name are not assigned, so whatever to held
    // before becomes zero.
    viewDestClear(to);
    to->kind = from->kind;
    to->fit = from->fit;
    to->page = from->page;
    to->rect = from->rect;
    to->zoom = from->zoom;
}
