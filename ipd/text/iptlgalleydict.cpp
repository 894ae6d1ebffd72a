// The Galley dictionary and its saved form.
#include "iptlgalleydict.h"

int ipTLGalleyIdIsValid(int64_t id)
{
    return (id >= 1 && id <= IP_GALLEY_ID_MAX) || (id <= -1 && id >= -IP_GALLEY_ID_MAX);
}

IPDict* ipTLGalleyGetDict(IPVis*) { return nullptr; }
void ipTLGalleyReadDict(IPDoc*, IPVis*) {}
uint32_t ipTLGalleySetStamp(IPVis*, const char*, int) { return 0; }
int ipTLGalleyGetIntKey(IPVis*, const char*) { return 0; }
int ipTLGalleySetTextPlus(IPVis*, int) { return 0; }
int ipTLGalleyGetTextPlus(IPVis*) { return 0; }
int ipTLGalleySetCheckBox(IPVis*) { return 0; }
int ipTLGalleyGetCheckBox(IPVis*) { return 0; }
int ipDocGalleyIsTextPlus(IPDoc*, int) { return 0; }
int ipTLGalleySetOverset(IPVis*, int) { return 0; }
int ipTLGalleyIsOverset(IPVis*) { return 0; }
int ipTLVAlignFromName(const char*) { return 'T'; }
const char* ipTLVAlignToName(int) { return "Top"; }
int ipTLGalleyWrite(std::string*, IPPage*, IPVis*) { return 0; }
int ipTLGalleyWriteForVis(std::string*, IPPage*, IPVis*) { return 0; }
int ipPageWriteGalleys(std::string*, IPPage*) { return 0; }
void ipPageAddGalleyId(IPPage*, int) {}
int ipArrayFindId(const IPArray*, int) { return -1; }
int ipPageGalleyWriterBegin(IPPage*) { return 0; }
int ipPageGalleyWriterEnd(std::string*, IPPage*) { return 0; }
int ipTLVisHasGalleyText(IPPage*, IPVis*) { return 0; }
int ipTLLineGetLinkedPage(TLine*, const char*) { return -1; }
int ipTLChainGetLinkedPage(TLine*) { return -1; }
int ipTLGalleyCheckSavedDict(IPDoc*, IPDict*) { return 0; }
