// Keywords of font programs and CMaps. dup and pop are complete; the others are
// placeholders until fonts and CMaps are built: each pops its operands and
// pushes a neutral result where the operator gives one, and the begin…range
// keywords push a mark that their end… keyword clears, so the stack stays in
// step over a whole program.
#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

namespace {

int pushNull(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetNull(&v));
}

int pushMark(IPParseContext* ctx)
{
    IPObj v;
    v.type = IPOBJ_MARK;
    v.v.ptr = nullptr;
    return ipParseContextPush(ctx, &v);
}

// Pops count operands and pushes a mark in their place.
int beginSection(IPParseContext* ctx)
{
    if (int rc = ipParseContextDiscard(ctx, 1))
        return rc;
    return pushMark(ctx);
}

// Pops the value below the top and keeps the top (key value → value).
int keepTop(IPParseContext* ctx, int below)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    IPObj keep = *top;
    if (int rc = ipParseContextDiscard(ctx, below))
        return rc;
    return ipParseContextPush(ctx, &keep);
}

} // namespace

int ipOpCloseFile(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}

int ipOpDefineFont(IPParseContext* ctx)
{
    return keepTop(ctx, 1); // key font → font
}

int ipOpEexec(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpStandardEncoding(IPParseContext* ctx)
{
    return pushNull(ctx);
}
int ipOpWMode(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpBeginNotDefRange(IPParseContext* ctx)
{
    return beginSection(ctx);
}

int ipOpDup(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    IPObj copy = *top;
    return ipParseContextPush(ctx, &copy);
}

int ipOpBeginCMap(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpEndCMap(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
int ipOpBeginCodeSpaceRange(IPParseContext* ctx)
{
    return beginSection(ctx);
}
int ipOpEndCodeSpaceRange(IPParseContext* ctx)
{
    return ipOpClearToMark(ctx);
}
int ipOpBeginRange(IPParseContext* ctx)
{
    return beginSection(ctx);
}
int ipOpEndCIDRange(IPParseContext* ctx)
{
    return ipOpClearToMark(ctx);
}
int ipOpEndCIDChar(IPParseContext* ctx)
{
    return ipOpClearToMark(ctx);
}
int ipOpEndBFChar(IPParseContext* ctx)
{
    return ipOpClearToMark(ctx);
}

int ipOpFindResource(IPParseContext* ctx)
{
    if (int rc = ipParseContextDiscard(ctx, 2))
        return rc;
    return pushNull(ctx);
}

int ipOpDefineResource(IPParseContext* ctx)
{
    // key instance category → instance
    if (int rc = ipParseContextDiscard(ctx, 1))
        return rc;
    return keepTop(ctx, 1);
}

int ipOpPop(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}

int ipOpDict(IPParseContext* ctx)
{
    if (int rc = ipParseContextDiscard(ctx, 1))
        return rc;
    IPDict* dict = ipDictCreateInArena(ctx->doc, ctx->currentArena);
    if (!dict)
        return olkGetError();
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetDict(dict, &v));
}

int ipOpDef(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpBegin(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpEnd(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}
