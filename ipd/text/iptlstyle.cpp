// Paragraph attributes of text lines.
#include "iptlstyle.h"

#include "ipcolour.h"
#include "ipfdict.h"
#include "iptline.h"
#include "ipvisual.h"

namespace {

// A paragraph mark: a marker character of code 10 or 1.
bool isParaMarkAt(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return false;
    IPVisText* t = line->chars[index];
    int code = t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
    return code == 10 || code == 1;
}

} // namespace

IPDict* ipTLGetParaAttribs(TLine* line, IPVisText** outMark, int* outBeforeMarks, TLine** outLine)
{
    if (outMark)
        *outMark = nullptr;
    if (outBeforeMarks)
        *outBeforeMarks = -1;
    if (outLine)
        *outLine = nullptr;
    for (; line; line = line->next) {
        int last = line->numChars - 1;
        if (last < 0 || !isParaMarkAt(line, last))
            continue;
        int first = last;
        while (first > 0 && isParaMarkAt(line, first - 1))
            first--;
        IPVisText* mark = line->chars[first];
        if (outMark)
            *outMark = mark;
        if (outBeforeMarks)
            *outBeforeMarks = first - 1;
        if (outLine)
            *outLine = line;
        return mark->props.type == IPOBJ_DICT ? mark->props.v.dict : nullptr;
    }
    return nullptr;
}

IPObj* ipTLGetParaAttrib(TLine*, const char*) { return nullptr; }
float ipTLGetParaReal(TLine*, const char*) { return 0; }
int ipTLGetParaAlignCode(TLine*) { return 'L'; }
const char* ipTLGetLeadingMode(TLine*) { return nullptr; }
int ipTLGetNoHyphenate(TLine*) { return 0; }
void ipTLGetSqueezeLimits(TLine*, float*, float*, float*, float*) {}
int ipTLGetParaColours(TLine*, IPColour*, IPColour*) { return 0; }
int ipTLParaDictPut(TLine*, IPDict*, IPVisText*, const char*, const IPObj*) { return 0; }
int ipTLSetParaAttrib(TLine*, const char*, const IPObj*) { return 0; }
int ipTLSetParaReal(TLine*, const char*, float) { return 0; }
int ipTLSetLeadingMode(TLine*, const char*) { return 0; }
int ipTLSetParaDict(TLine*, IPDict*) { return 0; }
int ipTLSetParaFontFromText(TLine*) { return 0; }
int ipTLCharSetSuperScript(TLine*, IPVisText*, const IPObj*) { return 0; }
int ipTLWidenSqueezeLimits(TLine*, float, float, float, float) { return 0; }
int ipTLStepLeading(TLine*, void*, int) { return 0; }
int ipTLLeadingToAuto(TLine*) { return 0; }
int ipTLLeadingToExactly(TLine*) { return 0; }
void ipTLGetLeading(TLine*, const char** mode, float* value)
{
    if (mode)
        *mode = "Auto";
    if (value)
        *value = 1.2f;
}
float ipTLGetLineSpacing(TLine*, int* exact)
{
    if (exact)
        *exact = 0;
    return 0;
}
float ipTLApplyLeading(const char*, float naturalHeight, float) { return naturalHeight; }
float ipTLGetSpaceAfter(TLine*) { return 0; }
int ipTLCollectSpaceAfter(TLine*) { return 0; }
int ipStyleAddSpaceAfterStat(IPDict*, float) { return 0; }
int ipStyleSpaceAfterFromStats(IPDict*) { return 0; }
void ipStyleDropStatRecord(IPDict*) {}
int ipTLWriteParaMarks(std::string*, IPPage*, IPDict*, IPVisText*) { return 0; }
