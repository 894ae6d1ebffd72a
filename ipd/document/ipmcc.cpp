// Marked-content operators. Placeholders: each pops its operands until page
// objects exist to record the marks.
#include "ipoperators.h"
#include "ipparsecontext.h"

int ipOpBDC(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpBMC(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpDP(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpEMC(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpMP(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
