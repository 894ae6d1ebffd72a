// The keywords this layer adds to the interpreter's table at start-up.
// The graphics-state operators, Do and the marked-content operators.
#include "ipd.h"
#include "ipoperators.h"
#include "ipregister.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"BDC", ipOpBDC, CON},
    {"BMC", ipOpBMC, CON},
    {"d", ipOpSetDash, CON},
    {"Do", ipOpDo, CON},
    {"DP", ipOpDP, CON},
    {"EMC", ipOpEMC, CON},
    {"gs", ipOpSetExtGState, CON},
    {"i", ipOpSetFlat, CON},
    {"j", ipOpSetLineJoin, CON},
    {"J", ipOpSetLineCap, CON},
    {"M", ipOpSetMiterLimit, CON},
    {"MP", ipOpMP, CON},
    {"ri", ipOpSetIntent, CON},
    {"w", ipOpSetLineWidth, CON},
};

} // namespace

int ipDocumentRegister()
{
    return ipKeywordRegisterTable(kKeywords);
}
