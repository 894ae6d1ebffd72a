// The parse context: the interpreter's stacks, the arena it makes objects in,
// its parse kind and work budget, and the interpreter loop.
#include "ipparsecontext.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipscan.h"

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Raises the flag that ipInterpret tests on each turn, so a limit ends the run even with keepGoing
// set. The flag stays up until the next outermost run clears it.
int limitCheck(IPParseContext* ctx, const char* what)
{
    ctx->budgetExceeded = 1;
    return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: %s", what);
}

// One callback serves all contexts. It is stored with release and loaded with acquire, so whatever
// the installing thread wrote beforehand is visible to the thread that calls it.
std::atomic<IPWorkCheck> g_workCheck {nullptr};

// One unit of work; false once the run's budget is spent.
bool spend(IPParseContext* ctx)
{
    if (ctx->budgetExceeded)
        return false;
    // The unit is counted before the comparison: with a budget of 3, units 1 to 3 pass and the
    // fourth is refused.
    if (++ctx->work > ctx->opBudget) {
        limitCheck(ctx, "too many operators in one run");
        return false;
    }
    // The callback is consulted only for contexts with a page, and only once per interval to keep
    // the cost of a unit low. A nonzero answer stops the run just as a spent budget does.
    if (ctx->page && (ctx->work % IP_WORK_CHECK_INTERVAL) == 0) {
        IPWorkCheck check = g_workCheck.load(std::memory_order_acquire);
        if (check && check(ctx)) {
            ctx->budgetExceeded = 1;
            return false;
        }
    }
    return true;
}

bool isProcBrace(const IPObj& v)
{
    return v.type == IPOBJ_OPERATOR && (v.v.op == ipOpBeginProc || v.v.op == ipOpEndProc);
}

// The shared empty value that ipParseContextFindTag returns for "no tag".
IPObj g_emptyTag = {IPOBJ_NULL, {nullptr}};

} // namespace

void ipParseContextSetWorkCheck(IPWorkCheck check)
{
    g_workCheck.store(check, std::memory_order_release);
}

// The context owns only its operand array and scratch buffer. The document, page and arena are
// borrowed: ipParseContextFree leaves them alone, so they must outlive their use here.
IPParseContext* ipParseContextCreate(IPDoc* doc, IPPage* page, OLKChain* arena)
{
    if (!doc) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document for the parse context");
        return nullptr;
    }
    auto* ctx = static_cast<IPParseContext*>(olkcalloc(sizeof(IPParseContext), "ipParseContextCreate"));
    if (!ctx)
        return nullptr;
    ctx->operands = static_cast<IPObj*>(olkcallocArray(IP_OPSTACK_INITIAL, sizeof(IPObj), "OpStack Size"));
    ctx->scratch = static_cast<char*>(olkmalloc(IP_SCRATCH_SIZE, "Scratch Memory"));
    // Either allocation may have failed. ipParseContextFree copes with a half-built context
    // because free accepts null.
    if (!ctx->operands || !ctx->scratch) {
        ipParseContextFree(ctx);
        return nullptr;
    }
    ctx->scratch[0] = 0;
    // The current token is the scratch buffer itself, not a copy, so the next scan overwrites its
    // text.
    ctx->currentToken = ctx->scratch;
    ctx->operandCapacity = IP_OPSTACK_INITIAL;
    ctx->doc = doc;
    ctx->page = page;
    ctx->currentArena = arena;
    ctx->cmapSlot = -1;
    ctx->kind = page ? IP_PARSE_CONTENT : IP_PARSE_OBJECTS;
    ctx->opBudget = IP_DEFAULT_OP_BUDGET;
    ctx->procDepthMax = IP_DEFAULT_PROC_DEPTH;
    // The stack tops must become -1, since a top of 0 would mean one entry is present.
    ipParseContextReset(ctx);
    return ctx;
}

// Empties the stacks by moving their tops; the entries are neither cleared nor freed. The
// dictionary stack is deliberately left out, so definitions survive this call, and only
// ipParseContextReset drops them too.
void ipParseContextResetStacks(IPParseContext* ctx)
{
    if (!ctx)
        return;
    ctx->operandTop = -1;
    ctx->execTop = -1;
    ctx->tagTop = -1;
    ctx->tagFloor = -1;
    ctx->ocTop = -1;
    ctx->form = nullptr;
    ctx->formIndex = -1;
    ctx->procDepth = 0;
    ctx->arrayLevel = 0;
    ctx->dictLevel = 0;
    ctx->galleyNumber = 0;
    ctx->paragraph = nullptr;
    ctx->textAttributes = nullptr;
    ctx->markFlags = 0;
    ctx->lineBreaks = 0;
    ctx->tabs = 0;
    ctx->recordedFontSize = 0;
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
    std::free(ctx->scratch);
    std::free(ctx->operands);
    std::free(ctx);
}

// Returns the previous kind so a caller can put it back later. A kind out of range changes
// nothing, and the return value does not tell that case apart.
int ipParseContextSetKind(IPParseContext* ctx, int kind)
{
    if (!ctx)
        return IP_PARSE_OBJECTS;
    int old = ctx->kind;
    if (kind >= 0 && kind < IP_PARSE_KIND_COUNT)
        ctx->kind = static_cast<uint8_t>(kind);
    return old;
}

int ipParseContextGetKind(const IPParseContext* ctx)
{
    return ctx ? static_cast<int>(ctx->kind) : static_cast<int>(IP_PARSE_OBJECTS);
}

// Zero or a negative value selects the default, so neither limit can be switched off here.
void ipParseContextSetBudget(IPParseContext* ctx, int64_t operators, int procDepth)
{
    if (!ctx)
        return;
    ctx->opBudget = operators > 0 ? operators : IP_DEFAULT_OP_BUDGET;
    ctx->procDepthMax = procDepth > 0 ? procDepth : IP_DEFAULT_PROC_DEPTH;
}

void ipParseContextSetCMapMode(IPParseContext* ctx, int on)
{
    if (ctx)
        ctx->cmapMode = on ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Operand stack

int ipParseContextPush(IPParseContext* ctx, const IPObj* value)
{
    // A null context or value counts as success with nothing pushed.
    if (!ctx || !value)
        return 0;
    int top = ctx->operandTop + 1;
    // The constant is the highest index allowed, not a count, so a push landing exactly on it
    // still succeeds.
    if (top > IP_OPSTACK_MAX_TOP)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Operand Stack");
    if (top >= ctx->operandCapacity) {
        // The array doubles, and the old block is released only after its contents are copied. If
        // the allocation fails, the old stack is still intact.
        size_t capacity = static_cast<size_t>(ctx->operandCapacity) * 2;
        auto* grown = static_cast<IPObj*>(olkcallocArray(capacity, sizeof(IPObj), "op Stack expansion"));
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

// Returns a pointer to the slot just vacated, not a copy. The next push may overwrite that slot or
// move the whole array, so use or copy the value before pushing.
IPObj* ipParseContextPop(IPParseContext* ctx)
{
    if (!ctx || ctx->operandTop < 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
        return nullptr;
    }
    return &ctx->operands[ctx->operandTop--];
}

IPObj* ipParseContextPeek(IPParseContext* ctx, int depth)
{
    // An empty stack gives null without setting an error, while a bad depth on a filled stack sets
    // OLK_E_RANGE. Depth 0 is the top.
    if (!ctx || ctx->operandTop < 0)
        return nullptr;
    if (depth < 0 || depth > ctx->operandTop) {
        OLK_SET_ERROR(OLK_E_RANGE, "Stack peek");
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

int ipParseContextDiscard(IPParseContext* ctx, int n)
{
    if (!ctx || n <= 0)
        return 0;
    // Asking for more than is there empties the stack and reports underflow: with two operands and
    // n of 3, both are gone afterwards.
    if (ctx->operandTop + 1 < n) {
        ctx->operandTop = -1;
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    }
    ctx->operandTop -= n;
    return 0;
}

// Operands popped before an underflow are not put back.
int ipParseContextPopN(IPParseContext* ctx, int n)
{
    for (int i = 0; i < n; i++) {
        if (!ipParseContextPop(ctx))
            return olkGetError();
    }
    return 0;
}

int ipPopReals(IPParseContext* ctx, float* out, int max, int n)
{
    int count = n < max ? n : max;
    // Filling from the end restores the order of pushing: after 1 2 3, a call for three yields
    // out[0] = 1 and out[2] = 3. If a value is no number, the operands popped so far are lost and
    // the lower slots of out stay unwritten.
    for (int i = count - 1; i >= 0; i--) {
        IPObj* v = ipParseContextPop(ctx);
        if (!v)
            return olkGetError();
        if (int rc = ipObjToReal(&out[i], v))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Execution stack

int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value)
{
    if (!ctx || !value)
        return 0;
    // This stack does not grow, so the check is what keeps deeply nested procedures inside the
    // array.
    if (ctx->execTop + 1 >= IP_EXECSTACK_SIZE)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Exec Stack");
    ctx->execStack[++ctx->execTop] = *value;
    return 0;
}

IPObj* ipParseContextExecPop(IPParseContext* ctx)
{
    if (!ctx || ctx->execTop < 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Exec stack");
        return nullptr;
    }
    return &ctx->execStack[ctx->execTop--];
}

IPStream* ipParseContextCurrentStream(IPParseContext* ctx)
{
    if (!ctx)
        return nullptr;
    // Procedures and operators can lie above the stream they came from, so the search goes down to
    // the nearest stream.
    for (int i = ctx->execTop; i >= 0; i--)
        if (ctx->execStack[i].type == IPOBJ_STREAM)
            return ctx->execStack[i].v.stream;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Dictionary stack

int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx)
        return 0;
    if (ctx->dictTop + 1 >= IP_DICTSTACK_SIZE)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Dict Stack");
    ctx->dictStack[++ctx->dictTop] = dict;
    return 0;
}

IPDict* ipParseContextDictPop(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Dict stack");
        return nullptr;
    }
    return ctx->dictStack[ctx->dictTop--];
}

IPDict* ipParseContextDictTop(IPParseContext* ctx)
{
    if (!ctx || ctx->dictTop < 0) {
        OLK_SET_ERROR(OLK_E_RANGE, "Dict Stack peek");
        return nullptr;
    }
    return ctx->dictStack[ctx->dictTop];
}

IPObj* ipParseContextLookup(IPParseContext* ctx, const IPName* atom)
{
    if (!ctx || !atom)
        return nullptr;
    // The search runs from the top down, so a dictionary pushed later hides the same name in those
    // below. Null dictionaries may have been pushed and are passed over. The result points into
    // the dictionary entry itself, so writing to it changes the definition.
    for (int i = ctx->dictTop; i >= 0; i--) {
        if (!ctx->dictStack[i])
            continue;
        if (IPDictEntry* e = ipDictFindEntry(ctx->dictStack[i], atom))
            return &e->value;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tag and optional-content stacks

int ipParseContextTagPush(IPParseContext* ctx, const IPObj* tag)
{
    if (!ctx || !tag)
        return 0;
    if (ctx->tagTop + 1 >= IP_TAGSTACK_SIZE)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Tag Stack");
    ctx->tagStack[++ctx->tagTop] = *tag;
    return 0;
}

IPObj* ipParseContextTagPop(IPParseContext* ctx)
{
    if (!ctx || ctx->tagTop < 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Tag stack");
        return nullptr;
    }
    return &ctx->tagStack[ctx->tagTop--];
}

// Gives the topmost name or dictionary that is not a marker name. An empty stack gives the shared
// empty value, but a stack without such a tag gives null, so callers must handle both. The lock
// and redact flags are only ever set to 1 here; the caller must clear them first.
IPObj* ipParseContextFindTag(IPParseContext* ctx, int* lock, int* redact)
{
    if (!ctx || ctx->tagTop < 0)
        return &g_emptyTag;
    IPName* lockName = ipNameLookup("OrlecLock");
    IPName* redactName = ipNameLookup("Redact");
    IPObj* candidate = nullptr;
    for (int i = ctx->tagTop; i >= 0; i--) {
        IPObj* tag = &ctx->tagStack[i];
        // Names are matched by pointer, through the name table. The test for a null name keeps a
        // tag without a name from matching when the lookup itself found nothing.
        if (tag->type == IPOBJ_NAME && tag->v.name && tag->v.name == lockName) {
            if (lock)
                *lock = 1;
            continue;
        }
        if (tag->type == IPOBJ_NAME && tag->v.name && tag->v.name == redactName) {
            if (redact)
                *redact = 1;
            continue;
        }
        // The first candidate is kept but the loop goes on to the bottom, because marker names
        // further down must still set their flags.
        if (!candidate && (tag->type == IPOBJ_NAME || tag->type == IPOBJ_DICT))
            candidate = tag;
    }
    if (!candidate)
        return nullptr;
    if (candidate->type == IPOBJ_DICT && candidate->v.dict) {
        IPName* key = ipNameLookup("Is_OCG");
        IPDictEntry* e = key ? ipDictFindEntry(candidate->v.dict, key) : nullptr;
        // A dictionary whose Is_OCG entry holds an operator is treated as no tag at all.
        if (e && e->value.type == IPOBJ_OPERATOR)
            return &g_emptyTag;
    }
    return candidate;
}

int ipParseContextOCPush(IPParseContext* ctx, IPDict* group)
{
    if (!ctx)
        return 0;
    if (ctx->ocTop + 1 >= IP_OCSTACK_SIZE)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "OC Stack");
    // A null group is stored like any other and keeps pushes and pops paired. ipParseContextGetOC
    // then returns null, the same as for an empty stack.
    ctx->ocStack[++ctx->ocTop] = group;
    return 0;
}

IPDict* ipParseContextOCPop(IPParseContext* ctx)
{
    if (!ctx || ctx->ocTop < 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "OC stack");
        return nullptr;
    }
    return ctx->ocStack[ctx->ocTop--];
}

IPDict* ipParseContextGetOC(IPParseContext* ctx)
{
    return ctx && ctx->ocTop >= 0 ? ctx->ocStack[ctx->ocTop] : nullptr;
}

// ---------------------------------------------------------------------------
// Other fields

OLKChain* ipParseContextGetArena(const IPParseContext* ctx)
{
    return ctx ? ctx->currentArena : nullptr;
}

// Hands back the old arena so the caller can restore it. Neither arena is freed.
OLKChain* ipParseContextSetArena(IPParseContext* ctx, OLKChain* arena)
{
    if (!ctx)
        return nullptr;
    OLKChain* old = ctx->currentArena;
    ctx->currentArena = arena;
    return old;
}

void ipParseContextSetAppearanceMode(IPParseContext* ctx, int mode)
{
    if (ctx)
        ctx->appearanceMode = mode;
}

int ipParseContextGetAppearanceMode(const IPParseContext* ctx)
{
    return ctx ? ctx->appearanceMode : 0;
}

void* ipParseContextGetForm(const IPParseContext* ctx, int* index)
{
    // The index is written even without a context, so the caller always reads a defined value, -1
    // meaning no form.
    if (index)
        *index = ctx ? ctx->formIndex : -1;
    return ctx ? ctx->form : nullptr;
}

void ipParseContextSetForm(IPParseContext* ctx, void* form, int index)
{
    if (!ctx)
        return;
    ctx->form = form;
    ctx->formIndex = index;
}

void ipParseContextClearForm(IPParseContext* ctx)
{
    ipParseContextSetForm(ctx, nullptr, -1);
}

void ipParseContextClearVisFlag(IPParseContext* ctx)
{
    if (ctx)
        ctx->visFlag = 0;
}

// ---------------------------------------------------------------------------
// The interpreter

int ipParseStream(IPParseContext* ctx, IPStream* stream, int keepGoing)
{
    if (!ctx || !stream)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No stream to parse");
    // Remembers the height below the new stream. If execTop is 2, the stream goes to 3, and
    // whatever a stopped run leaves above 2 is dropped afterwards.
    int depth = ctx->execTop;
    IPObj value;
    ipObjSetStream(stream, &value);
    if (int rc = ipParseContextExecPush(ctx, &value))
        return rc;
    OLKChain* arena = ctx->currentArena;
    int rc = ipInterpret(ctx, keepGoing);
    // Operators may switch the arena during the run, so the caller's is put back whether or not
    // the run succeeded.
    ctx->currentArena = arena;
    if (ctx->execTop > depth)
        ctx->execTop = depth;
    return rc;
}

namespace {

// One turn of the loop for the stream on top of the execution stack: its next
// token becomes a value, run at once ({ and }), collected into the procedure
// being built, queued to run, or pushed as an operand. 1 to go on, 0 to end
// the run with *rc.
int stepStream(IPParseContext* ctx, IPStream* stream, int* rc)
{
    IPObj value;
    // The finished stream stays on the execution stack. Ending the run here keeps ipInterpret from
    // going on to the entries of an outer run below it, and ipParseStream then removes the stream.
    if (!ipScanObject(ctx, stream, &value)) {
        *rc = 0; // end of data, or a scanner error left in the thread's slot
        return 0;
    }
    // Plain data goes straight to the operands and costs no work.
    if (!(value.type & IPOBJ_EXECUTABLE)) {
        *rc = ipParseContextPush(ctx, &value);
        return *rc == 0;
    }
    // Braces run even while a procedure is being collected; otherwise the closing brace would be
    // stored as one more item and the collection would never end.
    if (isProcBrace(value)) {
        if (!spend(ctx)) {
            *rc = OLK_E_LIMIT;
            return 0;
        }
        // The scanner has already counted a nested opening brace: with a limit of 2, a brace met
        // at depth 2 arrives here as 3 and is refused.
        if (value.v.op == ipOpBeginProc && ctx->procDepth > ctx->procDepthMax) {
            *rc = limitCheck(ctx, "procedures nested too deep");
            return 0;
        }
        *rc = value.v.op(ctx);
        return *rc == 0;
    }
    if (ctx->procDepth > 0)
        *rc = ipParseContextPush(ctx, &value);
    else
        *rc = ipParseContextExecPush(ctx, &value);
    return *rc == 0;
}

} // namespace

// Each turn handles one step of the top entry, so whatever that step pushes is finished before the
// entry below continues. Handlers can start further runs on the same context, which share its
// stacks and budget.
int ipInterpret(IPParseContext* ctx, int keepGoing)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    // Nested runs recurse on the native stack, so their number is bounded separately from the
    // work.
    if (ctx->runDepth >= IP_RUN_DEPTH_MAX)
        return limitCheck(ctx, "runs nested too deep");
    // Only the outermost run starts a fresh budget. If nested runs did so too, content could renew
    // it endlessly.
    if (ctx->runDepth == 0) {
        ctx->work = 0;
        ctx->budgetExceeded = 0;
    }
    ctx->runDepth++;
    int rc = 0;
    while (ctx->execTop >= 0) {
        if (ctx->budgetExceeded) {
            rc = OLK_E_LIMIT;
            break;
        }
        IPObj* top = &ctx->execStack[ctx->execTop];
        bool goOn = true;
        switch (top->type) {
        case IPOBJ_STREAM: goOn = stepStream(ctx, top->v.stream, &rc) != 0; break;
        case IPOBJ_PROC: {
            IPArray* proc = top->v.array;
            // A procedure of three items runs indexes 0, 1 and 2 and is dropped when the index
            // reaches 3. An empty one is dropped at once.
            if (!proc || proc->runIndex < 0 || proc->runIndex >= proc->count) {
                ctx->execTop--;
                break;
            }
            if (!spend(ctx)) {
                rc = OLK_E_LIMIT;
                goOn = false;
                break;
            }
            // The position lives in the array, so all references to one procedure share it;
            // ipScanTokenToObj sets it to 0 when it fetches a procedure by name. The index moves
            // on before the item is pushed, ready for the next turn.
            IPObj item = proc->items[proc->runIndex++];
            // Executable items are queued to run, except those whose low three type bits are all
            // set, which become operands like data.
            if ((item.type & IPOBJ_EXECUTABLE) && (item.type & 7) != 7)
                rc = ipParseContextExecPush(ctx, &item);
            else
                rc = ipParseContextPush(ctx, &item);
            goOn = rc == 0;
            break;
        }
        case IPOBJ_OPERATOR: {
            IPOperator handler = top->v.op;
            // The entry is removed before its handler runs. Popping afterwards would take away
            // something the handler had pushed.
            ctx->execTop--;
            if (!handler)
                break;
            if (!spend(ctx)) {
                rc = OLK_E_LIMIT;
                goOn = false;
                break;
            }
            int result = handler(ctx);
            // With keepGoing, a handler's own error is dropped and the loop continues, but a limit
            // still ends the run and takes precedence as the result.
            if (result && (!keepGoing || ctx->budgetExceeded)) {
                rc = ctx->budgetExceeded ? OLK_E_LIMIT : result;
                goOn = false;
            }
            break;
        }
        case IPOBJ_STOP:
            ctx->execTop--;
            // With keepGoing, the stop entry is merely discarded and the run continues with what
            // lies below.
            if (!keepGoing) {
                rc = 0;
                goOn = false;
            }
            break;
        case IPOBJ_UNKNOWN: {
            const char* token = top->v.token ? top->v.token : "";
            ctx->execTop--;
            // An unknown word met outside a procedure points at the current token itself, so it
            // compares equal and is ignored. One stored inside a procedure has its own copy, which
            // is reported unless the latest token has the same text.
            if (ctx->currentToken && std::strcmp(token, ctx->currentToken) == 0)
                break;
            rc = OLK_SET_ERROR(
                OLK_E_NO_SUCH_OBJECT, "proc '%.200s', token '%.200s'", ctx->currentToken ? ctx->currentToken : "", token);
            goOn = false;
            break;
        }
        default: ctx->execTop--; break;
        }
        if (!goOn)
            break;
    }
    // Loop exits use break rather than return so that this decrement always runs. A missed one
    // would keep the next run from counting as outermost.
    ctx->runDepth--;
    return rc;
}

// ---------------------------------------------------------------------------
// Numbers

int ipObjToReal(float* out, const IPObj* value)
{
    if (!value)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad real object");
    // The output pointer may be null, which makes the call a pure type check. Large integers lose
    // precision: 16777217 becomes 16777216.
    if (value->type == IPOBJ_INT) {
        if (out)
            *out = static_cast<float>(value->v.i);
        return 0;
    }
    if (value->type == IPOBJ_REAL) {
        if (out)
            *out = value->v.r;
        return 0;
    }
    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
}

int ipNumberToInt(const IPObj* value)
{
    if (!value)
        return 0;
    if (value->type == IPOBJ_INT)
        return value->v.i;
    if (value->type == IPOBJ_REAL) {
        float r = value->v.r;
        // NaN fails both range comparisons below, and converting it to int is undefined, so it is
        // caught first.
        if (std::isnan(r))
            return 0;
        // As a float this constant rounds up to 2147483648, so every value too large for an int is
        // caught; the next lower float, 2147483520, fits. Values in range are cut toward zero, so
        // -2.7 gives -2.
        if (r >= 2147483647.0f)
            return INT_MAX;
        if (r <= -2147483648.0f)
            return INT_MIN;
        return static_cast<int>(r);
    }
    return 0;
}

// Anything that is not a number reads as 0 with no error set; use ipObjToReal where a wrong type
// must be noticed.
float ipNumberToReal(const IPObj* value)
{
    if (!value)
        return 0.0f;
    if (value->type == IPOBJ_INT)
        return static_cast<float>(value->v.i);
    if (value->type == IPOBJ_REAL)
        return value->v.r;
    return 0.0f;
}
