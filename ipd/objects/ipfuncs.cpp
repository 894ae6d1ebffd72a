// Stack and control operators of PostScript programs and calculator functions,
// and the compatibility section BX ... EX. The stack operators whose whole
// effect is a push or a pop are complete here; the comparisons, conditionals,
// loops, copy, index and findfont are placeholders that pop their operands (and
// push a neutral result where the operator gives one) until they are built.
#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

namespace {

int pushValue(IPParseContext* ctx, const IPObj& v)
{
    return ipParseContextPush(ctx, &v);
}

int pushNull(IPParseContext* ctx)
{
    IPObj v;
    return pushValue(ctx, *ipObjSetNull(&v));
}

int pushBool(IPParseContext* ctx, int flag)
{
    IPObj v;
    return pushValue(ctx, *ipObjSetBool(flag, &v));
}

int pushName(IPParseContext* ctx, const char* text)
{
    IPObj v;
    if (!ipObjSetName(text, &v) || !v.v.name)
        return olkGetError();
    return pushValue(ctx, v);
}

int popThenBool(IPParseContext* ctx, int operands)
{
    if (int rc = ipParseContextDiscard(ctx, operands))
        return rc;
    return pushBool(ctx, 0);
}

const char* typeName(int type)
{
    switch (type) {
    case IPOBJ_NULL: return "nulltype";
    case IPOBJ_DICT: return "dicttype";
    case IPOBJ_NAME: return "nametype";
    case IPOBJ_STRING: return "stringtype";
    case IPOBJ_BOOL: return "booleantype";
    case IPOBJ_INT: return "integertype";
    case IPOBJ_REAL: return "realtype";
    case IPOBJ_ARRAY: return "arraytype";
    case 12:
    case 13:
    case 14:
    case 17: return "marktype";
    case IPOBJ_STREAM: return "filetype";
    case IPOBJ_OPERATOR: return "operatortype";
    default: return "unknowntype";
    }
}

} // namespace

int ipOpCIDSystemInfo(IPParseContext* ctx)
{
    return pushName(ctx, "CIDSystemInfo");
}

int ipOpCvx(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}

int ipOpType(IPParseContext* ctx)
{
    IPObj* v = ipParseContextPop(ctx);
    if (!v)
        return olkGetError();
    return pushName(ctx, typeName(v->type));
}

int ipOpExec(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    IPObj v = *top;
    if (v.type == IPOBJ_ARRAY) {
        v.type = IPOBJ_PROC;
        if (v.v.array)
            v.v.array->runIndex = 0;
    }
    return ipParseContextExecPush(ctx, &v);
}

int ipOpEq(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpNe(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpGt(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpGe(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpLt(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpLe(IPParseContext* ctx)
{
    return popThenBool(ctx, 2);
}
int ipOpNot(IPParseContext* ctx)
{
    return popThenBool(ctx, 1);
}

int ipOpCount(IPParseContext* ctx)
{
    IPObj v;
    return pushValue(ctx, *ipObjSetInt(ipParseContextCount(ctx), &v));
}

int ipOpFor(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}

int ipOpFindFont(IPParseContext* ctx)
{
    if (int rc = ipParseContextDiscard(ctx, 1))
        return rc;
    return pushNull(ctx);
}

int ipOpIf(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpIfElse(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 3);
}

int ipOpClearToMark(IPParseContext* ctx)
{
    for (int i = ctx->operandTop; i >= 0; i--) {
        if (ctx->operands[i].type == IPOBJ_MARK) {
            ctx->operandTop = i - 1;
            return 0;
        }
    }
    ctx->operandTop = -1;
    return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Unmatched mark");
}

int ipOpMark(IPParseContext* ctx)
{
    IPObj v;
    v.type = IPOBJ_MARK;
    v.v.ptr = nullptr;
    return pushValue(ctx, v);
}

int ipOpIndex(IPParseContext* ctx)
{
    if (int rc = ipParseContextDiscard(ctx, 1))
        return rc;
    return pushNull(ctx);
}

int ipOpExch(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) < 2)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Op Stack");
    IPObj* o = ctx->operands;
    int t = ctx->operandTop;
    IPObj swap = o[t];
    o[t] = o[t - 1];
    o[t - 1] = swap;
    return 0;
}

int ipOpCurrentFile(IPParseContext* ctx)
{
    IPObj v;
    v.type = IPOBJ_STREAM;
    v.v.ptr = nullptr;
    v.v.stream = ipParseContextCurrentStream(ctx);
    return pushValue(ctx, v);
}

int ipOpCopy(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}

int ipOpCMapName(IPParseContext* ctx)
{
    return pushNull(ctx);
}

int ipOpBX(IPParseContext* ctx)
{
    ctx->compatLevel++;
    return ipOpMark(ctx);
}

int ipOpEX(IPParseContext* ctx)
{
    if (ctx->compatLevel > 0)
        ctx->compatLevel--;
    return ipOpClearToMark(ctx);
}
