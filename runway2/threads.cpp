// Stub: replaced by the work that builds it.
#include "runway2/threads.h"
#include "global/core/diag.h"

int olkThreadOutput(OLKDoc*, OLKStyle*, int)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Thread output is not available yet");
}
PictureInfo** olkThreadGetImages(OLKDoc*, int, int* count)
{
    if (count)
        *count = 0;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Thread images are not available yet");
    return nullptr;
}
int* olkThreadListForPage(OLKDoc*, int, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
int olkThreadGetInfo(OLKDoc*, int, char* buffer, const char*)
{
    if (buffer)
        *buffer = 0;
    return 0;
}
int olkThreadGetTitle(OLKDoc*, int, char* buffer)
{
    if (buffer)
        *buffer = 0;
    return 0;
}
int olkThreadPreparePages(OLKDoc*, int)
{
    return 0;
}
int olkPageAssignThreadBeads(OLKPage*)
{
    return 0;
}
int runwayRegisterThreadMacros(Runway*)
{
    return 0;
}
