// Stub: replaced by the work that builds it.
#include "runway2/renderarea.h"
#include "global/core/diag.h"

void setRipExportHandler(RipExportFn) { }
int renderArea(OLKPage*, const OLKRect*, float, float, float, OLKStyle*, const char*, int, OLKProgress*,
    float, int, int, int, int)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Area rendering is not available yet");
}
int olkPageRenderZoneSmooth(OLKZoneRender*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Area rendering is not available yet");
}
int olkPageRenderSmooth(OLKZoneRender*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Area rendering is not available yet");
}
