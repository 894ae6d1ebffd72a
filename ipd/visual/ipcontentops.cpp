// Content operators of the graphics layer: paths and painting, colour,
// graphics-state save and restore, shading and inline images. Placeholders
// until the page objects exist: each pops its operands; BI and ID keep the
// stack in step around an inline image and ID passes over the image data up
// to its EI, so that the content after an inline image still reads.
#include "global/core/diag.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipmatrix.h"
#include "ipoperators.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipscan.h"

#include <algorithm>
#include <cmath>

namespace {

int none(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}

// Pops the numbers on top of the stack (at most 32).
int popNumbers(IPParseContext* ctx)
{
    for (int i = 0; i < 32; i++) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top || (top->type != IPOBJ_INT && top->type != IPOBJ_REAL))
            break;
        ipParseContextPop(ctx);
    }
    return 0;
}

} // namespace

int ipPageConcatMatrix(IPPage* page, const IPMatrix* m)
{
    // Content outside a page (a form or pattern read on its own) has no
    // graphics state to change.
    if (!page || !m)
        return 0;
    float sx = 1, sy = 1;
    ipMatrixGetScale(m, &sx, &sy);
    IPGState* state = &page->gstate;
    state->lineWidth *= std::min(std::fabs(sx), std::fabs(sy));
    IPMatrix ctm;
    ipMatrixMultiply(&ctm, m, &state->ctm);
    state->ctm = ctm;
    return 0;
}

int ipOpCloseFillStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpFillStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpCloseEOFillStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpEOFillStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpCurveTo(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 6);
}
int ipOpSetFillSpace(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetStrokeSpace(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpFill(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpEOFill(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpSetFillGray(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpSetStrokeGray(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpClosePath(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpSetFillCMYK(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}
int ipOpSetStrokeCMYK(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}
int ipOpLineTo(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpMoveTo(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 2);
}
int ipOpEndPath(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpGSave(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpGRestore(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpRect(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}
int ipOpSetFillRGB(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 3);
}
int ipOpSetStrokeRGB(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 3);
}
int ipOpCloseStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpStroke(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpSetFillColour(IPParseContext* ctx)
{
    return popNumbers(ctx);
}
int ipOpSetStrokeColour(IPParseContext* ctx)
{
    return popNumbers(ctx);
}

int ipOpSetFillColourN(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (top && top->type == IPOBJ_NAME)
        ipParseContextPop(ctx);
    return popNumbers(ctx);
}

int ipOpSetStrokeColourN(IPParseContext* ctx)
{
    return ipOpSetFillColourN(ctx);
}
int ipOpShade(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}
int ipOpCurveToV(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}
int ipOpClip(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpEOClip(IPParseContext* ctx)
{
    return none(ctx);
}
int ipOpCurveToY(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 4);
}

int ipOpBI(IPParseContext* ctx)
{
    IPObj mark;
    mark.type = IPOBJ_MARK;
    mark.v.ptr = nullptr;
    return ipParseContextPush(ctx, &mark);
}

int ipOpID(IPParseContext* ctx)
{
    // The image's entries, back to BI's mark.
    for (int i = ctx->operandTop; i >= 0; i--) {
        if (ctx->operands[i].type == IPOBJ_MARK) {
            ctx->operandTop = i - 1;
            break;
        }
    }
    // The data: everything up to "EI" between white space (or the end).
    IPFeed* feed = ipStreamGetFeed(ipParseContextCurrentStream(ctx));
    if (!feed)
        return 0;
    int before = ' ';
    int previous = ipFeedGetc(feed); // the white space after ID
    if (previous < 0)
        return 0;
    previous = -2;
    for (;;) {
        int c = ipFeedGetc(feed);
        if (c < 0)
            return 0;
        if (previous == 'E' && c == 'I' && ipIsWhiteSpace(before)) {
            int after = ipFeedGetc(feed);
            if (after < 0 || ipIsWhiteSpace(after))
                return 0;
            ipFeedUnget(feed, after);
        }
        before = previous;
        previous = c;
    }
}

int ipOpConcat(IPParseContext* ctx)
{
    IPMatrix m;
    if (int rc = ipParseContextPopMatrix(ctx, &m))
        return rc;
    if (!ctx->page)
        return 0;
    return ipPageConcatMatrix(ctx->page, &m);
}
