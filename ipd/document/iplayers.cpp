// Optional content. Group states are not kept yet: every group reads as
// visible, so opening applies nothing.
#include "iplayers.h"

void ipDocApplyOCDefaults(IPDoc* doc)
{
    (void)doc;
}
