// PDF arrays and procedures, and the array operators of the interpreter.
#include "ipfarray.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "ipparsecontext.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The largest array the operator array makes (that of a PostScript program).
constexpr int kOperatorArrayMax = 65535;

// Gives n zeroed items from the arena, or from the heap when arena is null. A null result means
// either n <= 0 or a failed allocation, so callers that need to tell them apart test n first.
IPObj* allocItems(OLKChain* arena, int n)
{
    if (n <= 0)
        return nullptr;
    size_t size = sizeof(IPObj) * static_cast<size_t>(n);
    void* p = arena ? olkChainAllocr(arena, size) : olkmalloc(size, "ipArrayItems");
    if (p)
        std::memset(p, 0, size);
    return static_cast<IPObj*>(p);
}

} // namespace

// Builds an array whose n items all count from the start, so count and capacity both begin at n.
// The arena is recorded in the array because growing and freeing later depend on where the memory
// came from; a null arena means the heap.
IPArray* ipArrayCreateInArena(IPDoc* doc, int n, OLKChain* arena)
{
    // Bounding n by INT_MAX / sizeof(IPObj) keeps the size in bytes within an int. A size of 0 is
    // valid and leaves items null.
    if (n < 0 || n > INT_MAX / static_cast<int>(sizeof(IPObj))) {
        OLK_SET_ERROR(OLK_E_RANGE, "Array size %d", n);
        return nullptr;
    }
    IPArray* a = arena ? olkChainNew<IPArray>(arena)
                       : static_cast<IPArray*>(olkcalloc(sizeof(IPArray), "ipArrayCreate"));
    if (!a)
        return nullptr;
    a->owner = doc;
    a->arena = arena;
    if (n > 0) {
        a->items = allocItems(arena, n);
        if (!a->items) {
            // Only a heap header is freed here; one taken from an arena stays with that arena.
            if (!arena)
                std::free(a);
            return nullptr;
        }
    }
    a->count = n;
    a->capacity = n;
    return a;
}

IPArray* ipArrayCreate(IPDoc* doc, int n)
{
    if (!doc) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document for array");
        return nullptr;
    }
    // While a parse context has a current arena the array goes there; otherwise it goes into the
    // document's own arena.
    OLKChain* arena
        = doc->parseContext && doc->parseContext->currentArena ? doc->parseContext->currentArena : doc->arena;
    return ipArrayCreateInArena(doc, n, arena);
}

void ipArrayFree(IPArray* array)
{
    // Arena arrays are left alone, as their memory goes with the arena. For heap arrays just the
    // item block and the header are freed, not what the items point to.
    if (!array || array->arena)
        return;
    std::free(array->items);
    std::free(array);
}

int ipArrayGetCount(const IPArray* array)
{
    return array ? array->count : 0;
}

// Follows an indirect reference to its object, so the result may lie outside the array. A direct
// item comes back as a pointer into items, which ipArrayGrow, ipArrayInsert or ipArrayDelete can
// make stale.
IPObj* ipArrayGet(IPArray* array, int index)
{
    if (!array || index < 0 || index >= array->count) {
        OLK_SET_ERROR(OLK_E_RANGE, "Array index '%d'", index);
        return nullptr;
    }
    IPObj* item = &array->items[index];
    if (item->type == IPOBJ_REF)
        return ipDocResolveRef(array->owner, item->v.ref);
    return item;
}

// Turns a value that is no array, a bad index or a failed resolve into the null object, so callers
// can read the result's type without a check.
IPObj* ipObjGetArrayItem(const IPObj* value, int index)
{
    IPArray* array = ipObjGetArray(value);
    IPObj* item = array ? ipArrayGet(array, index) : nullptr;
    return item ? item : ipObjGetNull();
}

int ipArrayGetCountOf(const IPObj* value)
{
    // Clearing the error first lets a caller tell an empty array (0, no error) from a value that
    // is not an array (0, type check error).
    olkClearError();
    if (!value || value->type != IPOBJ_ARRAY || !value->v.array) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an array");
        return 0;
    }
    return value->v.array->count;
}

int ipArrayPut(IPArray* array, int index, const IPObj* value)
{
    // The bound is capacity, not count, because ipArrayAppend stores into the slot at count before
    // counting it. This method itself does not change count.
    if (!array || index < 0 || index >= array->capacity)
        return OLK_SET_ERROR(OLK_E_RANGE, "Array index '%d'", index);
    if (!value)
        return 0;
    // Preparing into a local first means a failure leaves the old item in place.
    IPObj stored;
    if (int rc = ipObjPrepareStore(array->owner, array->arena, value, &stored))
        return rc;
    array->items[index] = stored;
    return 0;
}

// Adds n slots to the capacity rather than setting it to n; count stays the same. The items move
// to a new block, so pointers into the old one must not be kept.
int ipArrayGrow(IPArray* array, int n)
{
    if (!array || n < 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "Array grow %d", n);
    if (n == 0)
        return 0;
    // Subtracting n from the limit, instead of adding it to capacity, keeps the test itself from
    // overflowing.
    if (array->capacity > INT_MAX / static_cast<int>(sizeof(IPObj)) - n)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Array too large");
    int capacity = array->capacity + n;
    IPObj* items = allocItems(array->arena, capacity);
    if (!items)
        return olkGetError();
    if (array->count > 0)
        std::memcpy(items, array->items, sizeof(IPObj) * static_cast<size_t>(array->count));
    // An arena block cannot be freed singly, so the old one simply stays in the arena.
    if (!array->arena)
        std::free(array->items);
    array->items = items;
    array->capacity = capacity;
    return 0;
}

int ipArrayAppend(IPArray* array, const IPObj* value)
{
    if (!array)
        return OLK_SET_ERROR(OLK_E_RANGE, "Array index '%d'", 0);
    if (array->count >= array->capacity) {
        // Doubling keeps repeated appends cheap: an empty array goes to 4, 8, then 16 slots, and
        // one created with 3 items goes to 6.
        if (int rc = ipArrayGrow(array, array->capacity > 0 ? array->capacity : 4))
            return rc;
    }
    // The item is stored before the count counts it, so a failed copy leaves
    // the array as it was.
    if (int rc = ipArrayPut(array, array->count, value ? value : ipObjGetNull()))
        return rc;
    array->count++;
    return 0;
}

// An index equal to count is allowed and adds at the end. A null value is stored as the null
// object, whereas ipArrayPut ignores it.
int ipArrayInsert(IPArray* array, int index, const IPObj* value)
{
    if (!array || index < 0 || index > array->count)
        return OLK_SET_ERROR(OLK_E_RANGE, "Array index '%d'", index);
    IPObj stored;
    // The value is prepared before the array grows or shifts, so it may point into this same
    // array, and a failure here changes nothing.
    if (int rc = ipObjPrepareStore(array->owner, array->arena, value ? value : ipObjGetNull(), &stored))
        return rc;
    if (array->count >= array->capacity) {
        if (int rc = ipArrayGrow(array, 1))
            return rc;
    }
    // With count 4 and index 1, the three items at 1 to 3 move to 2 to 4, which frees slot 1. The
    // ranges overlap, hence memmove.
    std::memmove(array->items + index + 1, array->items + index,
        sizeof(IPObj) * static_cast<size_t>(array->count - index));
    array->items[index] = stored;
    array->count++;
    return 0;
}

int ipArrayDelete(IPArray* array, int index)
{
    if (!array || index < 0 || index >= array->count)
        return OLK_SET_ERROR(OLK_E_RANGE, "array delete");
    // With count 5 and index 1, the three items at 2 to 4 move down to 1 to 3. Deleting the last
    // item moves nothing.
    std::memmove(array->items + index, array->items + index + 1,
        sizeof(IPObj) * static_cast<size_t>(array->count - index - 1));
    array->count--;
    return 0;
}

void ipArrayClear(IPArray* array)
{
    // Items and capacity are kept, so later appends reuse the block.
    if (array)
        array->count = 0;
}

void ipArrayDump(IPArray* array)
{
    (void)array;
}

// ---------------------------------------------------------------------------
// Operators

namespace {

// Pushes an array mark one level deeper.
int pushArrayMark(IPParseContext* ctx)
{
    IPObj mark;
    mark.type = IPOBJ_ARRAYMARK;
    mark.v.ptr = nullptr;
    mark.v.level = ctx->arrayLevel + 1;
    if (int rc = ipParseContextPush(ctx, &mark))
        return rc;
    // The level rises only after the push succeeds, so it keeps agreeing with the level stored in
    // the newest mark, which ipOpEndArray compares.
    ctx->arrayLevel++;
    return 0;
}

// The array text after /OtherSubrs is PostScript for the font's hint
// replacement: it is skipped up to its matching ] and stands as [null].
int skipOtherSubrs(IPParseContext* ctx)
{
    IPStream* stream = ipParseContextCurrentStream(ctx);
    IPFeed* feed = ipStreamGetFeed(stream);
    // Depth starts at 1 for the bracket that led here. In "[ 1 ] ]" it goes to 2, back to 1, then
    // to 0, and reading stops just after the last bracket. The end of the data also stops it.
    int depth = 1;
    while (feed && depth > 0) {
        int c = ipFeedGetc(feed);
        if (c < 0)
            break;
        if (c == '[')
            depth++;
        else if (c == ']')
            depth--;
    }
    // Going through the usual mark, push and end steps yields [null] and brings arrayLevel back to
    // where it was.
    if (int rc = pushArrayMark(ctx))
        return rc;
    if (int rc = ipParseContextPush(ctx, ipObjGetNull()))
        return rc;
    return ipOpEndArray(ctx);
}

// Copies the popped operand by value and leaves checking its type to the caller.
int popTyped(IPParseContext* ctx, IPObj* out)
{
    IPObj* v = ipParseContextPop(ctx);
    if (!v) {
        // The caller stops on the code; *out is never left unset.
        ipObjSetNull(out);
        return olkErrorOr(OLK_E_STACK_UNDERFLOW);
    }
    *out = *v;
    return 0;
}

} // namespace

int ipOpBeginArray(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    if (ctx->procDepth == 0) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        // The name is only peeked at, so it stays on the stack beneath the array as its key. Names
        // are compared by pointer.
        if (top && top->type == IPOBJ_NAME && top->v.name && top->v.name == ipNameLookup("OtherSubrs"))
            return skipOtherSubrs(ctx);
    }
    return pushArrayMark(ctx);
}

int ipOpEndArray(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    int mark = -1;
    // Searching down from the top finds the innermost open mark. An empty stack has operandTop -1
    // and skips the loop.
    for (int i = ctx->operandTop; i >= 0; i--) {
        const IPObj& o = ctx->operands[i];
        if (o.type != IPOBJ_ARRAYMARK)
            continue;
        if (o.v.level != ctx->arrayLevel)
            return OLK_SET_ERROR(OLK_E_UNMATCHED_MARK, "Expected array mark not on stack");
        mark = i;
        break;
    }
    if (mark < 0)
        return OLK_SET_ERROR(OLK_E_UNMATCHED_MARK, "Expected array mark not on stack");
    // With the mark at 3 and operandTop 6, the operands at 4 to 6 give n = 3; operandTop then
    // drops to 2, removing the mark too.
    int n = ctx->operandTop - mark;
    IPArray* array = ipArrayCreateInArena(ctx->doc, n, ctx->currentArena);
    if (!array)
        return olkGetError();
    if (n > 0)
        std::memcpy(array->items, ctx->operands + mark + 1, sizeof(IPObj) * static_cast<size_t>(n));
    // The stack and level change only once the array exists, so a failed allocation leaves the
    // operands and mark as they were.
    ctx->operandTop = mark - 1;
    ctx->arrayLevel--;
    IPObj value;
    ipObjSetArray(array, &value);
    return ipParseContextPush(ctx, &value);
}

int ipOpBeginProc(IPParseContext* ctx)
{
    if (!ctx)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No parse context");
    // This must be set before ipOpBeginArray runs, since a nonzero procDepth turns off its
    // OtherSubrs check.
    if (ctx->procDepth == 0)
        ctx->procDepth = 1;
    return ipOpBeginArray(ctx);
}

int ipOpEndProc(IPParseContext* ctx)
{
    if (int rc = ipOpEndArray(ctx))
        return rc;
    // ipOpEndArray has just pushed the array, so top is there. A procedure is that same array with
    // its type changed in place.
    IPObj* top = ipParseContextPeek(ctx, 0);
    top->type = IPOBJ_PROC;
    top->v.array->runIndex = 0;
    return 0;
}

int ipOpArray(IPParseContext* ctx)
{
    IPObj n;
    if (int rc = popTyped(ctx, &n))
        return rc;
    if (n.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'array'");
    if (n.v.i < 0 || n.v.i > kOperatorArrayMax)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Array size %d out of range", n.v.i);
    // All n items count at once, so 'put' can fill any index from 0 to n - 1 straight away.
    IPArray* array = ipArrayCreate(ctx->doc, n.v.i);
    if (!array)
        return olkGetError();
    IPObj value;
    ipObjSetArray(array, &value);
    return ipParseContextPush(ctx, &value);
}

int ipOpGet(IPParseContext* ctx)
{
    // Operands come off in reverse order, key before container, and are not pushed back when a
    // later check fails.
    IPObj key, container;
    if (int rc = popTyped(ctx, &key))
        return rc;
    if (int rc = popTyped(ctx, &container))
        return rc;
    if ((container.type == IPOBJ_ARRAY || container.type == IPOBJ_PROC) && container.v.array) {
        if (key.type != IPOBJ_INT)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'get'");
        IPArray* array = container.v.array;
        if (key.v.i < 0 || key.v.i >= array->count)
            return OLK_SET_ERROR(OLK_E_RANGE, "Invalid index");
        // The item is pushed as it stands: unlike ipArrayGet, this does not resolve a reference.
        return ipParseContextPush(ctx, &array->items[key.v.i]);
    }
    if (container.type == IPOBJ_DICT && container.v.dict) {
        if (key.type != IPOBJ_NAME)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name required for dict 'get'");
        IPDictEntry* entry = ipDictFindEntry(container.v.dict, key.v.name);
        if (!entry) {
            char text[300];
            ipObjToStr(&key, text, sizeof text);
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "%s undefined", text);
        }
        return ipParseContextPush(ctx, &entry->value);
    }
    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Array or dictionary required for 'get'");
}

int ipOpPut(IPParseContext* ctx)
{
    IPObj value, key, container;
    if (int rc = popTyped(ctx, &value))
        return rc;
    if (int rc = popTyped(ctx, &key))
        return rc;
    if (int rc = popTyped(ctx, &container))
        return rc;
    if ((container.type == IPOBJ_ARRAY || container.type == IPOBJ_PROC) && container.v.array) {
        if (key.type != IPOBJ_INT)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'put'");
        IPArray* array = container.v.array;
        // The bound is count, so 'put' replaces existing items and never lengthens the array.
        if (key.v.i < 0 || key.v.i >= array->count)
            return OLK_SET_ERROR(OLK_E_RANGE, "Invalid index");
        array->items[key.v.i] = value;
        return 0;
    }
    if (container.type == IPOBJ_DICT && container.v.dict) {
        if (key.type != IPOBJ_NAME)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name required for dict 'put'");
        return ipDictPut(container.v.dict, key.v.name, &value);
    }
    // Every other container type ends here, as does an array or dictionary value with a null
    // pointer.
    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "string 'put' not implemented");
}
