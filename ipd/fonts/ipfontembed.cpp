// Loading installed font files into documents.
#include "ipfontlist.h"

#include "global/core/diag.h"

IPFont* ipLoadFontFileFont(
    IPDoc* doc, const char* filePath, int collectionIndex, int keepSimple, int subset, int markOffDisc)
{
    (void)doc;
    (void)collectionIndex;
    (void)keepSimple;
    (void)subset;
    (void)markOffDisc;
    OLK_SET_ERROR(
        OLK_E_NOT_AVAILABLE, "Loading installed font '%s' is not available yet", filePath ? filePath : "");
    return nullptr;
}
