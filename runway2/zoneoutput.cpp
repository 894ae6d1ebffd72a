// Not built yet: every entry refuses with 26.
#include "runway2/zoneoutput.h"
#include "global/core/diag.h"

int olkPageOutputZone(OLKPage* /*page*/, OLKStyle* /*style*/, float /*span*/, int /*zone*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPageOutputZone is not built yet");
}

int olkDItemOutput(DItem* /*item*/, OLKStyle* /*style*/, int /*argument*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkDItemOutput is not built yet");
}

int olkGalleyOutput(OLKStyle* /*style*/, GalleyItem* /*galley*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkGalleyOutput is not built yet");
}

int olkStoryOutput(Story* /*story*/, OLKPage* /*page*/, OLKStyle* /*style*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStoryOutput is not built yet");
}

int olkLineRecordOutput(OLKPage* /*page*/, OLKStyle* /*style*/, AnalysisLine* /*line*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkLineRecordOutput is not built yet");
}

int outputRun(OLKPage* /*page*/, OLKStyle* /*style*/, WordRecord* /*word*/, const IChar* /*text*/, int /*script*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "outputRun is not built yet");
}

int cursorNextRun(OutputCursor* /*cursor*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "cursorNextRun is not built yet");
}

int cursorNextLine(OutputCursor* /*cursor*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "cursorNextLine is not built yet");
}

DItem** zoneDisplayList(OLKPage* /*page*/, int /*zone*/, int* /*count*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "zoneDisplayList is not built yet");
    return nullptr;
}

int compareItemsContent(const DItem* /*a*/, const DItem* /*b*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "compareItemsContent is not built yet");
}

int compareItemsColumn(const DItem* /*a*/, const DItem* /*b*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "compareItemsColumn is not built yet");
}

int compareItemsPosition(const DItem* /*a*/, const DItem* /*b*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "compareItemsPosition is not built yet");
}

int sortBetweenGalleys(DItem*** /*list*/, int* /*count*/, int /*zone*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "sortBetweenGalleys is not built yet");
}

int olkTableOutput(struct TableItem* /*table*/, OLKStyle* /*style*/, int /*nested*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkTableOutput is not built yet");
}

int olkPictureOutput(struct PictureInfo* /*picture*/, OLKStyle* /*style*/, int /*nested*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPictureOutput is not built yet");
}
#include "runway2/olkpage.h"
#include "runway2/runway.h"
IChar* olkPageOutputText(OLKPage*, OLKStyle*, int* length)
{
    if (length)
        *length = 0;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPageOutputText is not built yet");
    return nullptr;
}
void runwayClearDisplayMarks(Runway*)
{
}
int runwayOutputDisplayList(Runway*, OLKStyle*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "runwayOutputDisplayList is not built yet");
}
