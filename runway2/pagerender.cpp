// Stub: replaced by the work that builds it.
#include "runway2/pagerender.h"
#include "global/core/diag.h"

int olkPageRenderToFile(Runway*, OLKRenderRequest*, float, OLKProgress*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Page rendering to a file is not available yet");
}
char* createRedactedImage(Runway*, OLKPage*, IPVis*, const char*)
{
    return nullptr;
}
int olkPageFitResolution(OLKPage*, int dpi, int)
{
    return dpi;
}
