// Drawings of markup annotations that carry no appearance stream, and the
// free-text annotation's text written as its appearance.
#include "ipannotappearance.h"
#include "global/core/diag.h"

IPVis* ipAnnotDrawMarkup(IPPage*, IPDict*, int, OLKChain*)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s is not built yet", "ipAnnotDrawMarkup");
    return nullptr;
}

int ipAnnotItemSetFreeText(IPPage*, IPVis*, IPAnnotItem*, const char16_t*, IPFont*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s is not built yet", "ipAnnotItemSetFreeText");
}

IPVis* ipPageMakeFreeTextGroup(IPPage*, IPAnnotItem*)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s is not built yet", "ipPageMakeFreeTextGroup");
    return nullptr;
}

IPFont* ipAnnotItemGetAppearanceFont(IPPage*, IPAnnotItem*)
{
    return nullptr;
}
