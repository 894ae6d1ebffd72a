// The keywords this layer adds to the interpreter's table at start-up.
// Content operators that build paths, clips and groups and set colours.
#include "ipd.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipfdict.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipregister.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"b", ipfCloseFillStroke, CON},
    {"B", ipfFillStroke, CON},
    {"b*", ipfCloseEOFillStroke, CON},
    {"B*", ipfEOFillStroke, CON},
    {"BI", ipOpBeginDict, CON},
    {"c", ipfCurveTo, CON},
    {"cm", ipOpConcat, CON},
    {"cs", ipfSetFillColourspace, CON},
    {"CS", ipfSetStrokeColourspace, CON},
    {"f", ipfFill, CON},
    {"F", ipfFill, CON},
    {"f*", ipfEOFill, CON},
    {"g", ipfSetGrayFill, CON},
    {"G", ipfSetGrayStroke, CON},
    {"h", ipfClosePath, CON},
    {"ID", ipOpID, CON},
    {"k", ipfSetCMYKColourFill, CON},
    {"K", ipfSetCMYKColourStroke, CON},
    {"l", ipfLineTo, CON},
    {"m", ipfMoveTo, CON},
    {"n", ipfEndPath, CON},
    {"q", ipfSaveGState, CON},
    {"Q", ipfRestoreGState, CON},
    {"re", ipfRectangle, CON},
    {"rg", ipfSetRGBColourFill, CON},
    {"RG", ipfSetRGBColourStroke, CON},
    {"s", ipfCloseStroke, CON},
    {"S", ipfStroke, CON},
    {"sc", ipfSetColourFill, CON},
    {"SC", ipfSetColourStroke, CON},
    {"scn", ipfSetColourFillPattern, CON},
    {"SCN", ipfSetColourStrokePattern, CON},
    {"sh", ipfShadeFill, CON},
    {"v", ipfCurveToV, CON},
    {"W", ipfClip, CON},
    {"W*", ipfEOClip, CON},
    {"y", ipfCurveToY, CON},
};

} // namespace

int ipVisualRegister()
{
    // Groups belong to this layer: Q ends the ones opened at the depth it restores.
    ipGStateSetGroupCloser(ipPageCloseGroup);
    // A page's objects may not take more than the page memory limit.
    ipParseContextSetWorkCheck(ipPageCheckMemory);
    return ipKeywordRegisterTable(kKeywords);
}
