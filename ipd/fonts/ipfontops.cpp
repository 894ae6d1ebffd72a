// The PostScript words that font programs and CMaps share: dictionaries and
// their stack (dict, begin, end, def), resources (findresource,
// defineresource), dup and pop, and WMode. The Type 1 program operators
// (eexec, closefile, StandardEncoding) live with the Type 1 loader.
#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

namespace {

int pushNull(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetNull(&v));
}

int pushNewDict(IPParseContext* ctx)
{
    IPDict* dict = ipDictCreate(ctx->doc);
    if (!dict)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetDict(dict, &v));
}

} // namespace

int ipOpWMode(IPParseContext* ctx)
{
    // So that a CMap or a font program may write WMode without the slash
    // before def.
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetName("WMode", &v));
}

int ipOpDup(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "dup: op stack underflow");
    IPObj copy = *top;
    return ipParseContextPush(ctx, &copy);
}

int ipOpFindResource(IPParseContext* ctx)
{
    // The resource (the CIDInit ProcSet of a CMap file) is a new empty
    // dictionary; a short stack leaves its error but the run goes on with it.
    ipParseContextDiscard(ctx, 2);
    return pushNewDict(ctx);
}

int ipOpDefineResource(IPParseContext* ctx)
{
    // key instance category → null
    if (int rc = ipParseContextDiscard(ctx, 3))
        return rc;
    return pushNull(ctx);
}

int ipOpPop(IPParseContext* ctx)
{
    return ipParseContextDiscard(ctx, 1);
}

int ipOpDict(IPParseContext* ctx)
{
    IPObj* size = ipParseContextPop(ctx);
    if (!size)
        return olkGetError();
    if (size->type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Number required for <dict>");
    return pushNewDict(ctx);
}

int ipOpBegin(IPParseContext* ctx)
{
    IPObj* dict = ipParseContextPop(ctx);
    if (!dict)
        return olkGetError();
    if (dict->type != IPOBJ_DICT || !dict->v.dict)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dictionary required for <begin>");
    return ipParseContextDictPush(ctx, dict->v.dict);
}

int ipOpEnd(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Dict stack");
    ctx->dictTop--;
    if (ctx->dictTop == 0 && ctx->stopAtBase) {
        // A ToUnicode CMap has closed its last dictionary: what follows in the
        // stream is not read.
        IPObj stop;
        stop.type = IPOBJ_STOP;
        stop.v.ptr = nullptr;
        return ipParseContextExecPush(ctx, &stop);
    }
    return 0;
}

int ipOpDef(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) < 2) {
        // Nothing is stored and the run goes on; the pop's error stays.
        ipParseContextDiscard(ctx, 2);
        return 0;
    }
    IPObj value = *ipParseContextPop(ctx);
    IPObj key = *ipParseContextPop(ctx);
    if (key.type != IPOBJ_NAME || !key.v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name required for <def>");
    if (ctx->dictTop < 0 || !ctx->dictStack[ctx->dictTop])
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No current dictionary");
    return ipDictPut(ctx->dictStack[ctx->dictTop], key.v.name, &value);
}
