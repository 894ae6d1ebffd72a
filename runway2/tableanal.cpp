// Table analysis of the user's table boxes.
#include "runway2/tableanal.h"

#include "global/core/diag.h"

int scanTableBoxes(OLKPage*, float)
{
    return OLK_SET_ERROR(26, "Table analysis is not available yet");
}

int scanPageTableBoxes(OLKPage*)
{
    return 0;
}

int analyseTableBox(OLKPage*, const OLKRect*, float, uint32_t, const OLKRange*, int32_t)
{
    return OLK_SET_ERROR(26, "Table analysis is not available yet");
}

void addLineToTabInfo(std::vector<TableLine>&, float, float, float) {}

void mergeTabLines(std::vector<TableLine>&) {}

int tablesFromStructures(OLKPage*)
{
    return OLK_SET_ERROR(26, "Table analysis is not available yet");
}

int addRecordedCell(TableInfo*, const OLKRect*)
{
    return OLK_SET_ERROR(26, "Table analysis is not available yet");
}

void freePageTableStructures(OLKPage*) {}
