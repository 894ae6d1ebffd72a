// The parse context: the interpreter's stacks and the arena it makes objects in.
#include "ipparsecontext.h"

#include "global/diag.h"
#include "global/olkmalloc.h"

#include <cstdlib>
#include <cstring>

IPParseContext* ipParseContextCreate(IPDoc* doc, IPPage* page, OLKChain* arena)
{
    if (!doc) {
        OLK_SET_ERROR(24, "No document for the parse context");
        return nullptr;
    }
    auto* ctx = static_cast<IPParseContext*>(olkcalloc(sizeof(IPParseContext), "ipParseContextCreate"));
    if (!ctx)
        return nullptr;
    ctx->operands = static_cast<IPObj*>(olkcalloc(sizeof(IPObj) * IP_OPSTACK_INITIAL, "OpStack Size"));
    if (!ctx->operands) {
        std::free(ctx);
        return nullptr;
    }
    ctx->operandCapacity = IP_OPSTACK_INITIAL;
    ctx->doc = doc;
    ctx->page = page;
    ctx->currentArena = arena;
    ctx->cmapSlot = -1;
    ipParseContextReset(ctx);
    return ctx;
}

void ipParseContextResetStacks(IPParseContext* ctx)
{
    if (!ctx)
        return;
    ctx->operandTop = -1;
    ctx->execTop = -1;
    ctx->procDepth = 0;
    ctx->arrayLevel = 0;
    ctx->dictLevel = 0;
}

void ipParseContextReset(IPParseContext* ctx)
{
    if (!ctx)
        return;
    ipParseContextResetStacks(ctx);
    ctx->dictTop = -1;
}

void ipParseContextFree(IPParseContext* ctx)
{
    if (!ctx)
        return;
    std::free(ctx->operands);
    std::free(ctx);
}

int ipParseContextPush(IPParseContext* ctx, const IPObj* value)
{
    if (!ctx || !value)
        return 0;
    int top = ctx->operandTop + 1;
    if (top > IP_OPSTACK_MAX_TOP)
        return OLK_SET_ERROR(20, "Operand Stack");
    if (top >= ctx->operandCapacity) {
        size_t capacity = static_cast<size_t>(ctx->operandCapacity) * 2;
        auto* grown = static_cast<IPObj*>(olkmalloc(sizeof(IPObj) * capacity, "op Stack expansion"));
        if (!grown)
            return olkGetError();
        std::memcpy(grown, ctx->operands, sizeof(IPObj) * static_cast<size_t>(ctx->operandCapacity));
        std::free(ctx->operands);
        ctx->operands = grown;
        ctx->operandCapacity = static_cast<int>(capacity);
    }
    ctx->operands[top] = *value;
    ctx->operandTop = top;
    return 0;
}

IPObj* ipParseContextPop(IPParseContext* ctx)
{
    if (!ctx || ctx->operandTop < 0) {
        OLK_SET_ERROR(21, "Operand stack");
        return nullptr;
    }
    return &ctx->operands[ctx->operandTop--];
}

IPObj* ipParseContextPeek(IPParseContext* ctx, int depth)
{
    if (!ctx || ctx->operandTop < 0)
        return nullptr;
    if (depth < 0 || depth > ctx->operandTop) {
        OLK_SET_ERROR(19, "Stack peek");
        return nullptr;
    }
    return &ctx->operands[ctx->operandTop - depth];
}

int ipParseContextCount(const IPParseContext* ctx)
{
    return ctx ? ctx->operandTop + 1 : 0;
}

void ipParseContextClearOperands(IPParseContext* ctx)
{
    if (ctx)
        ctx->operandTop = -1;
}

int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value)
{
    if (!ctx || !value)
        return 0;
    if (ctx->execTop + 1 >= IP_EXECSTACK_SIZE)
        return OLK_SET_ERROR(20, "Exec Stack");
    ctx->execStack[++ctx->execTop] = *value;
    return 0;
}

IPObj* ipParseContextExecPop(IPParseContext* ctx)
{
    if (!ctx || ctx->execTop < 0) {
        OLK_SET_ERROR(21, "Exec stack");
        return nullptr;
    }
    return &ctx->execStack[ctx->execTop--];
}

IPStream* ipParseContextCurrentStream(IPParseContext* ctx)
{
    if (!ctx)
        return nullptr;
    for (int i = ctx->execTop; i >= 0; i--)
        if (ctx->execStack[i].type == IPOBJ_STREAM)
            return ctx->execStack[i].v.stream;
    return nullptr;
}

int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx)
        return 0;
    if (ctx->dictTop + 1 >= IP_DICTSTACK_SIZE)
        return OLK_SET_ERROR(20, "Dict Stack");
    ctx->dictStack[++ctx->dictTop] = dict;
    return 0;
}

IPDict* ipParseContextDictPop(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0) {
        OLK_SET_ERROR(21, "Dict stack");
        return nullptr;
    }
    return ctx->dictStack[ctx->dictTop--];
}

IPDict* ipParseContextDictTop(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0) {
        OLK_SET_ERROR(19, "Dict Stack peek");
        return nullptr;
    }
    return ctx->dictStack[ctx->dictTop];
}

OLKChain* ipParseContextGetArena(const IPParseContext* ctx)
{
    return ctx ? ctx->currentArena : nullptr;
}

OLKChain* ipParseContextSetArena(IPParseContext* ctx, OLKChain* arena)
{
    if (!ctx)
        return nullptr;
    OLKChain* old = ctx->currentArena;
    ctx->currentArena = arena;
    return old;
}
