// The keywords this layer adds to the interpreter's table at start-up.
// Content operators that build paths, clips and groups and set colours.
#include "ipd.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipoperators.h"
#include "ipregister.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"b", ipOpCloseFillStroke, CON},
    {"B", ipOpFillStroke, CON},
    {"b*", ipOpCloseEOFillStroke, CON},
    {"B*", ipOpEOFillStroke, CON},
    {"BI", ipOpBI, CON},
    {"c", ipOpCurveTo, CON},
    {"cm", ipOpConcat, CON},
    {"cs", ipOpSetFillSpace, CON},
    {"CS", ipOpSetStrokeSpace, CON},
    {"f", ipOpFill, CON},
    {"F", ipOpFill, CON},
    {"f*", ipOpEOFill, CON},
    {"g", ipOpSetFillGray, CON},
    {"G", ipOpSetStrokeGray, CON},
    {"h", ipOpClosePath, CON},
    {"ID", ipOpID, CON},
    {"k", ipOpSetFillCMYK, CON},
    {"K", ipOpSetStrokeCMYK, CON},
    {"l", ipOpLineTo, CON},
    {"m", ipOpMoveTo, CON},
    {"n", ipOpEndPath, CON},
    {"q", ipOpGSave, CON},
    {"Q", ipOpGRestore, CON},
    {"re", ipOpRect, CON},
    {"rg", ipOpSetFillRGB, CON},
    {"RG", ipOpSetStrokeRGB, CON},
    {"s", ipOpCloseStroke, CON},
    {"S", ipOpStroke, CON},
    {"sc", ipOpSetFillColour, CON},
    {"SC", ipOpSetStrokeColour, CON},
    {"scn", ipOpSetFillColourN, CON},
    {"SCN", ipOpSetStrokeColourN, CON},
    {"sh", ipOpShade, CON},
    {"v", ipOpCurveToV, CON},
    {"W", ipOpClip, CON},
    {"W*", ipOpEOClip, CON},
    {"y", ipOpCurveToY, CON},
};

} // namespace

int ipVisualRegister()
{
    // Groups belong to this layer: Q ends the ones opened at the depth it restores.
    ipGStateSetGroupCloser(ipPageCloseGroup);
    return ipKeywordRegisterTable(kKeywords);
}
