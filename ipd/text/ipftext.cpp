// Text operators. Placeholders: each pops its operands until text objects exist.
#include "ipoperators.h"
#include "ipparsecontext.h"

int ipOpBT(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpET(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpTc(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTd(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpTD(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpTf(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpTj(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTJ(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTL(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTm(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 6);
}
int ipOpTr(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTs(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTw(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTz(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpTStar(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpD0(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpD1(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 6);
}
int ipOpQuote(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpDoubleQuote(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 3);
}
