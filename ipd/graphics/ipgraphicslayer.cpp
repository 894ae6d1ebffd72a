// The keywords this layer adds to the interpreter's table at start-up.
// The calculator operators that functions and PostScript programs share.
#include "ipcolour.h"
#include "ipd.h"
#include "ipfunction.h"
#include "ipoperators.h"
#include "ipregister.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"idiv", ipOpIdiv, PS | FN},
    {"cvr", ipOpCvr, PS | FN},
    {"div", ipOpDiv, PS | FN},
    {"exp", ipOpExp, PS | FN},
    {"floor", ipOpFloor, PS | FN},
    {"ln", ipOpLn, PS | FN},
    {"log", ipOpLog, PS | FN},
    {"mod", ipOpMod, PS | FN},
    {"mul", ipOpMul, PS | FN},
    {"roll", ipOpRoll, PS | FN},
    {"neg", ipOpNeg, PS | FN},
    {"or", ipOpOr, PS | FN},
    {"round", ipOpRound, PS | FN},
    {"sin", ipOpSin, PS | FN},
    {"bitshift", ipOpBitshift, PS | FN},
    {"ceiling", ipOpCeiling, PS | FN},
    {"cos", ipOpCos, PS | FN},
    {"cvi", ipOpCvi, PS | FN},
    {"sqrt", ipOpSqrt, PS | FN},
    {"sub", ipOpSub, PS | FN},
    {"truncate", ipOpTruncate, PS | FN},
    {"xor", ipOpXor, PS | FN},
    {"abs", ipOpAbs, PS | FN},
    {"add", ipOpAdd, PS | FN},
    {"and", ipOpAnd, PS | FN},
    {"atan", ipOpAtan, PS | FN},
};

} // namespace

int ipGraphicsRegister()
{
    // Tint transforms of the colour spaces load and evaluate through functions.
    ipColourSetFunctionHandlers(ipFunctionCreate, ipFunctionEval);
    return ipKeywordRegisterTable(kKeywords);
}
