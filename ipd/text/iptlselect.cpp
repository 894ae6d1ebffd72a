// Text selections: making them, their queries, geometry, text and walks.
#include "iptlselect.h"

#include "global/core/diag.h"

namespace {
IPTLFindParaHandler tlSelectParaHandler = nullptr;
} // namespace

TLSelection* ipTLCreateSelection(TLine*, IPVisText*, IPVisText*) { return nullptr; }
TLSelection* ipTLSelectFromPositions(TLine*, int, TLine*, int) { return nullptr; }
TLSelection* ipTLSelectBetween(TLine*, int, TLine*, int) { return nullptr; }
int ipTLSelectFromCount(TLine*, int, int, TLSelection*) { return 0; }
TLSelection* ipTLSelectWord(TLine*, int) { return nullptr; }
TLSelection* ipTLSelectWordAtPoint(TLine*, float, float) { return nullptr; }
TLSelection* ipTLSelectLineWords(TLine*) { return nullptr; }
TLSelection* ipTLSelectPara(TLine*) { return nullptr; }
TLSelection* ipTLSelectGalley(IPVis*) { return nullptr; }
TLSelection* ipTLSelectLineGalley(TLine*) { return nullptr; }
TLSelection* ipTLSelectAll(TLine*) { return nullptr; }
TLSelection* ipTLSelectField(TLine*, int) { return nullptr; }
TLSelection* ipTLSelectExtendToParas(TLSelection*) { return nullptr; }
TLSelection* ipTLSelectDup(const TLSelection*) { return nullptr; }
TLine* ipTLSelectGetStart(TLSelection*, int* index)
{
    if (index)
        *index = 0;
    return nullptr;
}
TLine* ipTLSelectGetEnd(TLSelection*, int* index)
{
    if (index)
        *index = 0;
    return nullptr;
}
int ipTLSelectGetLength(TLSelection*) { return 0; }
int ipTLSelectIsValid(TLSelection*) { return 0; }
int ipTLSelectEqual(const TLSelection*, const TLSelection*) { return 0; }
int ipTLSelectContainsChar(TLSelection*, const IPVis*) { return 0; }
int ipTLSelectIsWithinLine(TLSelection*) { return 0; }
int ipTLSelectIsMarker(TLSelection*) { return 0; }
int ipTLSelectHasHiddenLine(TLSelection*) { return 0; }
OLKQuad* ipTLSelectionGetQuads(TLSelection*, int, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
OLKQuad* ipTLSelectionGetPageQuads(TLSelection*, int, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
OLKRect* ipTLSelectionGetBBoxes(TLSelection*, int, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
int ipTLSelectionGetBBox(TLSelection*, int, OLKRect* out)
{
    if (out)
        *out = OLKRect {};
    return 0;
}
OLKRect* ipTLSelectGetStartBBoxes(TLSelection*, TLine*, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
IChar* ipTLSelectGetUnicharStr(TLSelection*) { return nullptr; }
int ipTLSelectTrimWord(TLSelection*) { return -1; }
int ipTLCharIsBefore(TLine*, int, TLine*, int) { return 0; }
int ipTLSelectEnumChars(TLSelection*, IPTLSelectCharFunction, void*) { return 0; }
int ipTLSelectEnumLines(TLSelection*, IPTLSelectLineFunction, void*) { return 0; }
int ipTLSelectEnumPara(TLSelection*, void*) { return 0; }
void ipTLSetFindParaHandler(IPTLFindParaHandler handler) { tlSelectParaHandler = handler; }
int ipTLSelectEnumParaAttribs(TLSelection*, IPTLSelectParaAttribsFunction, void*) { return 0; }
int ipTLSelectExplodeChars(TLSelection*, void*) { return 0; }
int ipTLLineGetCharRange(TLine*, int, int, IPVisText** firstChar, IPVisText** lastChar)
{
    if (firstChar)
        *firstChar = nullptr;
    if (lastChar)
        *lastChar = nullptr;
    return 0;
}
IPCharRangeLinks ipPageIsolateCharRange(IPPage*, IPVis*, IPVis*) { return IPCharRangeLinks {}; }
void ipPageRestoreCharRange(IPPage*, IPVis*, IPVis*, const IPCharRangeLinks*) { }
