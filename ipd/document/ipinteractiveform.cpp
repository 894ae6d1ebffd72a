// Interactive-form appearances: writing a widget's (or a free-text
// annotation's) normal appearance from a drawing.
#include "ipinteractiveform.h"
#include "global/core/diag.h"

int ipFieldWriteAppearance(IPDoc*, IPPage*, IPDict*, const OLKRect*, IPFont*, const char16_t*, float, const float*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s is not built yet", "ipFieldWriteAppearance");
}
