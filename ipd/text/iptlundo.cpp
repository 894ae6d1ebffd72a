// Text undo hooks of the page-object tree; the text undo layer gives them their work.
#include "iptlundo.h"

int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley)
{
    (void)page;
    (void)galley;
    return 0;
}
