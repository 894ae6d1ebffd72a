// The graphics-state operators of page content (w J j M d ri i gs) and Do, which
// places image XObjects and runs forms. Placeholders that pop their operands
// until they are built; they sit in the document layer because Do runs a form
// through the page's resources and content.
#include "ipoperators.h"
#include "ipparsecontext.h"

int ipOpSetDash(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpDo(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetExtGState(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetFlat(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetLineJoin(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetLineCap(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetMiterLimit(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetIntent(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetLineWidth(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
