// Stack and control operators of PostScript programs and calculator functions,
// and the compatibility section BX ... EX.
#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipstring.h"

#include <cstdint>
#include <cstring>

namespace {

int pushValue(IPParseContext* ctx, const IPObj& v)
{
    return ipParseContextPush(ctx, &v);
}

int pushNull(IPParseContext* ctx)
{
    IPObj v;
    return pushValue(ctx, *ipObjSetNull(&v));
}

int pushBool(IPParseContext* ctx, int flag)
{
    IPObj v;
    return pushValue(ctx, *ipObjSetBool(flag, &v));
}

// Fails with the pending error when no name object could be made, so that a name value without a
// name never reaches the stack.
int pushName(IPParseContext* ctx, const char* text)
{
    IPObj v;
    if (!ipObjSetName(text, &v) || !v.v.name)
        return olkGetError();
    return pushValue(ctx, v);
}

// Copies the value out, because the slot behind the popped pointer can be reused by the next push.
// On underflow out is a null object, never left uninitialised.
int popInto(IPParseContext* ctx, IPObj* out)
{
    IPObj* top = ipParseContextPop(ctx);
    ipObjSetNull(out);
    if (!top)
        return olkGetError();
    *out = *top;
    return 0;
}

// Pops b, then a.
int popPair(IPParseContext* ctx, IPObj* a, IPObj* b)
{
    if (int rc = popInto(ctx, b))
        return rc;
    return popInto(ctx, a);
}

bool isNumber(const IPObj& v)
{
    return v.type == IPOBJ_INT || v.type == IPOBJ_REAL;
}

// Only meaningful after isNumber: any type other than an integer is read as a real.
double realOf(const IPObj& v)
{
    return v.type == IPOBJ_INT ? static_cast<double>(v.v.i) : static_cast<double>(v.v.r);
}

// Types that carry no value to compare, so equal() treats two of the same type as equal.
bool isMarkType(int type)
{
    return type == IPOBJ_NULL || type == IPOBJ_ARRAYMARK || type == IPOBJ_DICTMARK || type == IPOBJ_MARK || type == 17
        || type == IPOBJ_STOP || type == IPOBJ_UNKNOWN;
}

const IPString* stringOf(const IPObj& v)
{
    return v.type == IPOBJ_STRING ? v.v.string : nullptr;
}

bool sameBytes(const char* a, int na, const char* b, int nb)
{
    return na == nb && (na == 0 || std::memcmp(a, b, static_cast<size_t>(na)) == 0);
}

// eq: identity for composite values, bytes for strings (and a name against a
// string), value for numbers of either kind.
bool equal(const IPObj& a, const IPObj& b)
{
    if (isNumber(a) && isNumber(b)) {
        // Two integers are compared directly; a mixed pair goes through double, so 1 and 1.0 are
        // equal.
        if (a.type == IPOBJ_INT && b.type == IPOBJ_INT)
            return a.v.i == b.v.i;
        return realOf(a) == realOf(b);
    }
    if (a.type == IPOBJ_NAME && b.type == IPOBJ_STRING)
        return a.v.name && b.v.string
            && sameBytes(a.v.name->text, static_cast<int>(std::strlen(a.v.name->text)), b.v.string->data(),
                b.v.string->length);
    if (a.type == IPOBJ_STRING && b.type == IPOBJ_NAME)
        return equal(b, a);
    if (a.type != b.type)
        return false;
    if (isMarkType(a.type))
        return true;
    switch (a.type) {
    case IPOBJ_STRING: {
        const IPString* x = a.v.string;
        const IPString* y = b.v.string;
        if (x == y)
            return true;
        return x && y && sameBytes(x->data(), x->length, y->data(), y->length);
    }
    // Any nonzero value counts as true, so flags stored as 1 and 2 are equal.
    case IPOBJ_BOOL: return (a.v.i != 0) == (b.v.i != 0);
    case IPOBJ_REF: return a.v.ref == b.v.ref;
    // Identity, not content: two separately built arrays with the same elements are unequal.
    default: return a.v.ptr == b.v.ptr;
    }
}

enum class Order { Gt, Ge, Lt, Le };

bool holds(Order order, double a, double b)
{
    switch (order) {
    case Order::Gt: return a > b;
    case Order::Ge: return a >= b;
    case Order::Lt: return a < b;
    default: return a <= b;
    }
}

// Numbers by value. Strings byte by byte over the shorter length: the relation
// must hold for every compared pair; with an empty string the lengths decide.
int ordering(IPParseContext* ctx, Order order, const char* message)
{
    IPObj a, b;
    if (int rc = popPair(ctx, &a, &b))
        return rc;
    if (isNumber(a) && isNumber(b))
        return pushBool(ctx, holds(order, realOf(a), realOf(b)));
    const IPString* x = stringOf(a);
    const IPString* y = stringOf(b);
    if (!x || !y)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "%s", message);
    int n = x->length < y->length ? x->length : y->length;
    // Without a common byte the loop would leave the result true for any relation, so lengths are
    // compared: an empty string against (a) gives 0 < 1, true for lt and false for ge.
    if (n == 0)
        return pushBool(ctx, holds(order, x->length, y->length));
    bool result = true;
    for (int i = 0; i < n && result; i++) {
        // Bytes are compared as 0 to 255. As plain char, those above 127 could be negative and
        // sort before the letters.
        auto p = static_cast<unsigned char>(x->data()[i]);
        auto q = static_cast<unsigned char>(y->data()[i]);
        result = holds(order, p, q);
    }
    return pushBool(ctx, result);
}

const char* postScriptTypeName(int type)
{
    switch (type) {
    case IPOBJ_NULL: return "nulltype";
    case IPOBJ_DICT: return "dicttype";
    case IPOBJ_NAME: return "nametype";
    case IPOBJ_STRING: return "stringtype";
    case IPOBJ_BOOL: return "booleantype";
    case IPOBJ_INT: return "integertype";
    case IPOBJ_REAL: return "realtype";
    case IPOBJ_ARRAY: return "arraytype";
    case 12:
    case 13:
    case 14:
    case 17: return "marktype";
    case IPOBJ_STREAM: return "filetype";
    case IPOBJ_OPERATOR: return "operatortype";
    default: return "unknowntype";
    }
}

} // namespace

int ipOpCIDSystemInfo(IPParseContext* ctx)
{
    return pushName(ctx, "CIDSystemInfo");
}

// Changes the top operand in place. Arrays stay arrays here, since ipOpExec turns them into
// procedures itself.
int ipOpCvx(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    // A name becomes its keyword's operator; a name no keyword knows stays a
    // name (an operator without a handler would do nothing when run).
    if (top->type == IPOBJ_NAME && top->v.name) {
        if (IPOperator handler = ipKeywordLookup(top->v.name->text))
            ipObjSetOperator(handler, top);
    }
    return 0;
}

int ipOpType(IPParseContext* ctx)
{
    IPObj* v = ipParseContextPop(ctx);
    if (!v)
        return olkGetError();
    // The type is read before the push, which may reuse the slot that v still points to.
    return pushName(ctx, postScriptTypeName(v->type));
}

// Only queues the value on the execution stack; it runs once control is back in the interpreter
// loop.
int ipOpExec(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    IPObj v = *top;
    if (v.type == IPOBJ_ARRAY) {
        // The type changes only in the local copy, but runIndex lies in the array itself, which
        // every reference to it shares. It is set back so that the procedure starts at its first
        // element.
        v.type = IPOBJ_PROC;
        if (v.v.array)
            v.v.array->runIndex = 0;
    }
    return ipParseContextExecPush(ctx, &v);
}

int ipOpEq(IPParseContext* ctx)
{
    IPObj a, b;
    if (int rc = popPair(ctx, &a, &b))
        return rc;
    return pushBool(ctx, equal(a, b));
}

int ipOpNe(IPParseContext* ctx)
{
    IPObj a, b;
    if (int rc = popPair(ctx, &a, &b))
        return rc;
    return pushBool(ctx, !equal(a, b));
}

int ipOpGt(IPParseContext* ctx)
{
    return ordering(ctx, Order::Gt, "wrong types for gt operation");
}

int ipOpGe(IPParseContext* ctx)
{
    return ordering(ctx, Order::Ge, "wrong types for ge operation");
}

int ipOpLt(IPParseContext* ctx)
{
    return ordering(ctx, Order::Lt, "wrong types for lt operation");
}

int ipOpLe(IPParseContext* ctx)
{
    return ordering(ctx, Order::Le, "wrong types for le operation");
}

// Works in place, so the stack depth does not change. An integer 5 becomes -6, while a boolean
// flips between 0 and 1.
int ipOpNot(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    // Calculator programs take the bitwise complement of an integer.
    if (top->type == IPOBJ_INT) {
        top->v.i = ~top->v.i;
        return 0;
    }
    if (top->type != IPOBJ_BOOL)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Boolean expected");
    top->v.i = top->v.i ? 0 : 1;
    return 0;
}

int ipOpCount(IPParseContext* ctx)
{
    IPObj v;
    // The count is taken before the push and leaves out the result itself: with three operands it
    // pushes 3.
    return pushValue(ctx, *ipObjSetInt(ipParseContextCount(ctx), &v));
}

// Runs the loop to its end inside this call through nested ipInterpret calls, unlike if and
// ifelse, which only queue a procedure. For "0 1 3 {...} for" the procedure sees 0, 1, 2 and 3; at
// 4 the test fails.
int ipOpFor(IPParseContext* ctx)
{
    // Checked up front so that none of the four pops below can underflow, which is why their
    // results are not tested.
    if (ipParseContextCount(ctx) < 4)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "'for' require 4 parameters");
    IPObj proc, limit, increment, initial;
    popInto(ctx, &proc);
    popInto(ctx, &limit);
    popInto(ctx, &increment);
    popInto(ctx, &initial);
    if (proc.type != IPOBJ_PROC || !proc.v.array)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Procedure expected");
    if (!isNumber(initial) || !isNumber(increment) || !isNumber(limit))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Integer or Real expected for 'for'");
    // One real operand makes the whole loop run in reals. Otherwise 64-bit integers are used, so
    // adding a 32-bit step to a 32-bit value cannot overflow.
    bool real = initial.type == IPOBJ_REAL || increment.type == IPOBJ_REAL || limit.type == IPOBJ_REAL;
    double value = realOf(initial), step = realOf(increment), end = realOf(limit);
    int64_t intValue = initial.type == IPOBJ_INT ? initial.v.i : 0;
    int64_t intStep = increment.type == IPOBJ_INT ? increment.v.i : 0;
    int64_t intEnd = limit.type == IPOBJ_INT ? limit.v.i : 0;
    // The sign of the step picks the direction: "3 -1 1" gives 3, 2, 1. A start already past the
    // limit means no run at all.
    auto goesOn = [&]() {
        if (real)
            return step > 0 ? value <= end : value >= end;
        return intStep > 0 ? intValue <= intEnd : intValue >= intEnd;
    };
    // An increment of 0 never reaches the limit: refused rather than run forever.
    if ((real ? step == 0 : intStep == 0) && goesOn())
        return OLK_SET_ERROR(OLK_E_RANGE, "'for' with an increment of 0");
    // The mark stays on the execution stack for the whole loop. Its position in loopAt lets the
    // code below see whether the procedure left the loop.
    IPObj loopMark;
    loopMark.type = IPOBJ_LOOPMARK;
    loopMark.v.ptr = nullptr;
    if (int rc = ipParseContextExecPush(ctx, &loopMark))
        return rc;
    int loopAt = ctx->execTop;
    int rc = 0;
    while (goesOn()) {
        IPObj stop;
        stop.type = IPOBJ_STOP;
        stop.v.ptr = nullptr;
        // Each pass has to start at the first element again, because running the procedure moves
        // this shared index.
        proc.v.array->runIndex = 0;
        // The stop mark goes below the procedure, so the nested interpreter ends there and does
        // not run on into what the outer program has queued.
        rc = ipParseContextExecPush(ctx, &stop);
        if (rc == 0)
            rc = ipParseContextExecPush(ctx, &proc);
        IPObj control;
        if (rc == 0) {
            if (real)
                ipObjSetReal(static_cast<float>(value), &control);
            else
                ipObjSetInt(static_cast<int32_t>(intValue), &control);
            rc = ipParseContextPush(ctx, &control);
        }
        // The procedure runs up to its stop mark, whatever the outer run does with errors.
        if (rc == 0)
            rc = ipInterpret(ctx, 0);
        if (rc)
            break;
        // If the loop mark is no longer on top, the procedure has unwound the loop, and continuing
        // would push onto a stack that is not this loop's any more.
        if (ctx->execTop != loopAt || ctx->execStack[loopAt].type != IPOBJ_LOOPMARK)
            break;
        if (real) {
            value += step;
        } else {
            intValue += intStep;
            // The control value is pushed as a 32-bit integer, so the loop ends before a value
            // that would not fit: with a limit of 2147483647 and step 1, that limit is the last
            // value used.
            if (intValue > INT32_MAX || intValue < INT32_MIN)
                break;
        }
    }
    // After a normal end only the mark is left to remove. After an error, leftovers of the failed
    // pass may lie above it, and the stack is cut back to below the mark. If the procedure already
    // removed the mark, nothing is popped.
    if (ctx->execTop >= loopAt && ctx->execTop >= 0 && ctx->execStack[ctx->execTop].type == IPOBJ_LOOPMARK)
        ctx->execTop--;
    else if (rc && ctx->execTop >= loopAt)
        ctx->execTop = loopAt - 1;
    return rc;
}

// Replaces the name with the font dictionary found for it in the context. The name is consumed
// even when the lookup fails.
int ipOpFindFont(IPParseContext* ctx)
{
    IPObj name;
    if (int rc = popInto(ctx, &name))
        return rc;
    if (name.type != IPOBJ_NAME || !name.v.name)
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Name required for findfont");
    IPObj* found = ipParseContextLookup(ctx, name.v.name);
    if (!found || found->type != IPOBJ_DICT)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "Font /%s not found (findfont)", name.v.name->text);
    return pushValue(ctx, *found);
}

// Both operands are checked before the condition is looked at, so a wrong procedure is an error
// even when the condition is false.
int ipOpIf(IPParseContext* ctx)
{
    IPObj proc, condition;
    if (int rc = popPair(ctx, &condition, &proc))
        return rc;
    if (condition.type != IPOBJ_BOOL)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Boolean value required");
    if (proc.type != IPOBJ_PROC || !proc.v.array)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Procedure value required");
    if (!condition.v.i)
        return 0;
    // The array may have been run before, so it is set back to its first element. The interpreter
    // runs it after this operator returns.
    proc.v.array->runIndex = 0;
    return ipParseContextExecPush(ctx, &proc);
}

// Operands are the condition, the true branch and then the false branch on top. Both branches must
// be procedures, though only one is queued.
int ipOpIfElse(IPParseContext* ctx)
{
    IPObj condition, whenTrue, whenFalse;
    if (int rc = popPair(ctx, &whenTrue, &whenFalse))
        return rc;
    if (int rc = popInto(ctx, &condition))
        return rc;
    if (condition.type != IPOBJ_BOOL)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Boolean value required");
    if (whenTrue.type != IPOBJ_PROC || whenFalse.type != IPOBJ_PROC || !whenTrue.v.array || !whenFalse.v.array)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Procedure values required");
    IPObj chosen = condition.v.i ? whenTrue : whenFalse;
    chosen.v.array->runIndex = 0;
    return ipParseContextExecPush(ctx, &chosen);
}

// Removes everything down to and including the nearest IPOBJ_MARK; other kinds of mark above it go
// as ordinary operands. Without such a mark the stack is emptied and the call fails.
int ipOpClearToMark(IPParseContext* ctx)
{
    for (int i = ctx->operandTop; i >= 0; i--) {
        if (ctx->operands[i].type == IPOBJ_MARK) {
            ctx->operandTop = i - 1;
            return 0;
        }
    }
    ctx->operandTop = -1;
    return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Unmatched mark");
}

int ipOpMark(IPParseContext* ctx)
{
    IPObj v;
    v.type = IPOBJ_MARK;
    v.v.ptr = nullptr;
    return pushValue(ctx, v);
}

int ipOpIndex(IPParseContext* ctx)
{
    IPObj n;
    if (int rc = popInto(ctx, &n))
        return rc;
    if (n.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'index'");
    // The index itself is already popped, so valid values run from 0, the top operand, to
    // operandTop, the lowest one.
    if (n.v.i < 0 || n.v.i > ctx->operandTop)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "index");
    // With a b c on the stack and n = 2, operandTop is 2 and operands[0], which is a, is pushed on
    // top.
    IPObj copy = ctx->operands[ctx->operandTop - n.v.i];
    return pushValue(ctx, copy);
}

int ipOpExch(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) < 2)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Op Stack");
    IPObj* o = ctx->operands;
    int t = ctx->operandTop;
    IPObj swap = o[t];
    o[t] = o[t - 1];
    o[t - 1] = swap;
    return 0;
}

int ipOpCurrentFile(IPParseContext* ctx)
{
    IPObj v;
    v.type = IPOBJ_STREAM;
    v.v.ptr = nullptr;
    v.v.stream = ipParseContextCurrentStream(ctx);
    return pushValue(ctx, v);
}

// For "a b c 2 copy" the count is popped first, then b and c are pushed again, giving a b c b c. A
// count of 0 changes nothing further.
int ipOpCopy(IPParseContext* ctx)
{
    IPObj countValue;
    if (int rc = popInto(ctx, &countValue))
        return rc;
    float real = 0;
    // Serves as the type check for the count; the converted value itself is not used.
    if (int rc = ipObjToReal(&real, &countValue))
        return rc;
    int n = ipNumberToInt(&countValue);
    if (n < 0)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "copy: negative count");
    if (n > ipParseContextCount(ctx)) {
        ipParseContextClearOperands(ctx);
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "copy: op stack underflow");
    }
    // Fixed before the loop, because each push raises operandTop. With operandTop 2 and n 2, first
    // is 1.
    int first = ctx->operandTop - n + 1;
    for (int i = 0; i < n; i++) {
        IPObj item = ctx->operands[first + i];
        if (int rc = pushValue(ctx, item))
            return rc;
    }
    return 0;
}

int ipOpCMapName(IPParseContext* ctx)
{
    return pushNull(ctx);
}

// Sections can nest, so a depth is counted rather than a flag set. The mark lets the matching EX
// drop whatever operands the section left behind.
int ipOpBX(IPParseContext* ctx)
{
    ctx->compatLevel++;
    return ipOpMark(ctx);
}

int ipOpEX(IPParseContext* ctx)
{
    // The depth never goes below 0. An EX without its BX still clears to a mark, and fails if
    // there is none.
    if (ctx->compatLevel > 0)
        ctx->compatLevel--;
    return ipOpClearToMark(ctx);
}
