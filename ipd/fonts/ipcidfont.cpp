// CID fonts: the usecmap keyword (a placeholder that pops its operand until
// CMaps are built) and the literals true and false.
#include "ipoperators.h"
#include "ipparsecontext.h"

int ipOpUseCMap(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}

int ipOpTrue(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetBool(1, &v));
}

int ipOpFalse(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetBool(0, &v));
}
