// Table gaps: column separators from white space, ruling lines from paths.
#include "runway2/tablegaps.h"

#include "global/core/diag.h"

int processTableGaps(int* errorCode, TableInfo*, const OLKRect*, int, float)
{
    if (errorCode)
        *errorCode = OLK_SET_ERROR(26, "Table gaps are not available yet");
    return 0;
}

int recordGaps(TableInfo*, TableGaps*, float, float, OLKProgress*)
{
    return OLK_SET_ERROR(26, "Table gaps are not available yet");
}

int findGapValleys(TableGaps*, float, OLKProgress*)
{
    return 0;
}

void tableCharWidth(const TableInfo*, TableGaps*) {}

int collectTableRules(TableInfo*, float)
{
    return 0;
}

void gridCharWidthCacheCheck(Runway*, const OLKDoc*) {}

float gridCharWidthCacheApply(Runway*, const OLKDoc*, float measured)
{
    return measured;
}
