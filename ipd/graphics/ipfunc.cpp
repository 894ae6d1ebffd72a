// Calculator operators of functions. Placeholders: each pops its operands and
// pushes the integer 0 as its result until functions are evaluated.
#include "ipoperators.h"
#include "ipparsecontext.h"

namespace {

int result(IPParseContext* ctx, int operands)
{
    if (int rc = ipParseContextDiscard(ctx, operands))
        return rc;
    IPObj zero;
    return ipParseContextPush(ctx, ipObjSetInt(0, &zero));
}

} // namespace

int ipOpIdiv(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpCvr(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpDiv(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpExp(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpFloor(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpLn(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpLog(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpMod(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpMul(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpRoll(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpNeg(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpOr(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpRound(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpSin(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpBitshift(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpCeiling(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpCos(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpCvi(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpSqrt(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpSub(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpTruncate(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpXor(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpAbs(IPParseContext* ctx)
{
    return result(ctx, 1);
}
int ipOpAdd(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpAnd(IPParseContext* ctx)
{
    return result(ctx, 2);
}
int ipOpAtan(IPParseContext* ctx)
{
    return result(ctx, 2);
}
