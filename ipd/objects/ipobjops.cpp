// Operators of the file syntax: obj, endobj, R, stream, endstream and stop
// (with startxref, startref and xref). obj and endobj serve unencrypted files
// only so far, and stream keeps the stream's dictionary as the object's value;
// the object table, the security handler and the stream chains complete them.
#include "global/diag.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

int ipOpObj(IPParseContext* ctx)
{
    if (ctx->openObject) {
        // A header follows a value without endobj: that object ends here.
        if (int rc = ipParseContextDiscard(ctx, 2))
            return rc;
        return ipOpEndObj(ctx);
    }
    ctx->openObject = 1;
    return 0;
}

int ipOpEndObj(IPParseContext* ctx)
{
    ctx->openObject = 0;
    if (ipParseContextCount(ctx) < 3)
        return OLK_SET_ERROR(21, "endobj");
    IPObj value = *ipParseContextPop(ctx);
    IPObj generation = *ipParseContextPop(ctx);
    IPObj number = *ipParseContextPop(ctx);
    if (number.type != IPOBJ_INT || generation.type != IPOBJ_INT)
        return OLK_SET_ERROR(12, "Invalid parameter for 'endobj'");
    if (number.v.i < 0 || number.v.i > IP_REF_MAX_NUMBER || generation.v.i < 0 || generation.v.i > 1023)
        return OLK_SET_ERROR(19, "Object number out of range [%d %d]", number.v.i, generation.v.i);
    if (int rc = ipObjArrayStore(ctx->doc, number.v.i, generation.v.i, &value))
        return rc;
    ctx->lastStored = ipRefMake(number.v.i, generation.v.i);
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    return ipParseContextExecPush(ctx, &stop);
}

int ipOpR(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) < 2) {
        ipParseContextClearOperands(ctx);
        return OLK_SET_ERROR(21, "'R' keyword");
    }
    IPObj generation = *ipParseContextPop(ctx);
    IPObj number = *ipParseContextPop(ctx);
    if (number.type != IPOBJ_INT || generation.type != IPOBJ_INT)
        return OLK_SET_ERROR(12, "'R' expects integer arguments");
    IPObj ref;
    ipObjSetRef(ipRefMake(number.v.i, generation.v.i), &ref);
    return ipParseContextPush(ctx, &ref);
}

int ipOpStream(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top || top->type != IPOBJ_DICT)
        return OLK_SET_ERROR(12, "Stream requires a dictionary object");
    return ipOpEndObj(ctx);
}

int ipOpEndStream(IPParseContext* ctx)
{
    ipFeedRelease(ipStreamGetFeed(ipParseContextCurrentStream(ctx)));
    return 0;
}

int ipOpStop(IPParseContext* ctx)
{
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    return ipParseContextExecPush(ctx, &stop);
}
