// The graphics state: q and Q on the page's state stack, the document's default ExtGState,
// rectangle and quad arrays, and the drawing defaults of the editing tools.
#include "ipgstate.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Value-initialising zeroes the components first, so one gray component of 0 reads as black. Both
// the initial state and ipvGStateEnsureStrokeColour rely on this.
void clearToGrayBlack(IPColour* c)
{
    *c = IPColour {};
    c->family = IP_COLOUR_DEVICE_GRAY;
    c->count = 1;
}


// Ends the groups a Q closes; installed by the visual layer, which owns groups.
std::atomic<IPGroupCloser> g_groupCloser {nullptr};

} // namespace

// The release store pairs with the acquire load in ipGStatePop, so whatever the installing thread
// wrote beforehand is visible to a thread that then calls the closer. While none is installed, a
// pop restores the state but leaves its groups open.
void ipGStateSetGroupCloser(IPGroupCloser closer)
{
    g_groupCloser.store(closer, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// State

void ipGStateInit(IPGState* state, const IPMatrix* matrix)
{
    if (!state)
        return;
    // Everything not set below starts as zero or null, including the clip and the merged
    // dictionary.
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    ipMatrixSetIdentity(&state->ctm);
    // An all-zero matrix counts as not given and keeps the identity, since it would collapse all
    // drawing to a point. One nonzero entry is enough for the matrix to be taken as it is.
    if (matrix
        && (matrix->a != 0 || matrix->b != 0 || matrix->c != 0 || matrix->d != 0 || matrix->e != 0
            || matrix->f != 0))
        state->ctm = *matrix;
    // The value is the index of the last entry, so -1 means empty; the 0 left by the memset would
    // claim one entry.
    state->extGStateTop = -1;
    state->noWrapper = 1;
    clearToGrayBlack(&state->fill);
    clearToGrayBlack(&state->stroke);
    state->lineWidth = 1.0f;
    state->lineWidthScale = 1.0f;
    state->miterLimit = 10.0f;
    state->horizontalScaling = 100.0f;
    ipMatrixSetIdentity(&state->textMatrix);
    ipMatrixSetIdentity(&state->textLineMatrix);
    ipMatrixSetIdentity(&state->textRenderMatrix);
}

// Saves a copy of the current state and leaves the page working on the original, adjusted for the
// new level. A null page counts as success, while a full stack or failed growth is an error that
// leaves the depth unchanged.
int ipGStatePush(IPPage* page)
{
    if (!page)
        return 0;
    if (page->gstateDepth >= IP_GSTATE_STACK_MAX || page->gstateDepth < 0)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "GState stack");
    if (page->gstateDepth >= page->gstateCapacity) {
        // Capacity starts at 8 and doubles up to the maximum: with 8 slots in use, the ninth push
        // grows the stack to 16. The array may move, so pointers into it don't survive a push.
        int32_t capacity = std::min<int32_t>(std::max<int32_t>(8, page->gstateCapacity * 2), IP_GSTATE_STACK_MAX);
        auto* grown = static_cast<IPGState*>(std::realloc(page->gstateStack, sizeof(IPGState) * capacity));
        if (!grown)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "GState stack");
        // Stored only after the null check, because a failed realloc leaves the old block valid
        // and still owned by the page.
        page->gstateStack = grown;
        page->gstateCapacity = capacity;
    }
    // The copy is taken before the clip is dropped below, so the matching pop brings the text clip
    // back.
    page->gstateStack[page->gstateDepth] = page->gstate;
    IPGState* state = &page->gstate;
    if (state->clip && state->clip->kind == IP_VIS_TEXT) {
        // Text clipping in force: the next clipping text starts a new group.
        state->clip = nullptr;
        page->textClipCount++;
    }
    page->gstateDepth++;
    // gs changes the merged dictionary in place: the saved state keeps its own.
    if (state->extGStateTop >= 0 && page->doc) {
        OLKChain* arena = page->parseContext ? ipParseContextGetArena(page->parseContext) : page->arena;
        if (IPDict* merged = ipGStateMergeExtGStates(page->doc, state, arena ? arena : page->arena))
            state->mergedExtGState = merged;
    }
    return 0;
}

// Steps back one level and then closes the groups that belong to it. A pop with nothing to restore
// is ignored and returns 0: with a floor of 3, a pop at depth 3 does nothing, while one at depth 4
// restores slot 3.
int ipGStatePop(IPPage* page)
{
    // A form's content restores no state its caller saved.
    if (!page || page->gstateDepth <= 0 || page->gstateDepth <= page->gstateFloor)
        return 0;
    page->gstateDepth--;
    page->gstate = page->gstateStack[page->gstateDepth];
    // Groups opened at this depth end here; a private group mark ends only at its EMC.
    while (page->groupDepth >= 0 && page->groupDepth < IP_PAGE_GROUP_STACK_MAX) {
        // groupDepth is the index of the innermost open group, negative when there is none. The
        // loop never lowers it itself, so it relies on the closer to take the entry off the stack.
        IPOpenGroup* top = &page->groupStack[page->groupDepth];
        if (top->depth != page->gstateDepth)
            break;
        if (top->privateMark)
            break;
        IPGroupCloser close = g_groupCloser.load(std::memory_order_acquire);
        if (!close)
            break;
        // An error stops the closing here, but the graphics state has already been restored.
        if (int rc = close(page, top->group))
            return rc;
    }
    return 0;
}

// Builds a new dictionary by copying the state's ExtGState entries from index 0 up to the top. If
// creation or a copy fails, it returns the state's existing merged dictionary, which may be null,
// so a partly filled one is never handed out.
IPDict* ipGStateMergeExtGStates(IPDoc* doc, const IPGState* state, OLKChain* arena)
{
    if (!doc || !state)
        return nullptr;
    IPDict* merged = ipDictCreateInArena(doc, arena);
    if (!merged)
        return state->mergedExtGState;
    for (int i = 0; i <= state->extGStateTop && i < IP_EXTGSTATE_MAX; i++) {
        if (ipDictCopyEntries(merged, state->extGStates[i]))
            return state->mergedExtGState;
    }
    return merged;
}

int ipfSaveGState(IPParseContext* ctx)
{
    return ctx ? ipGStatePush(ctx->page) : 0;
}

int ipfRestoreGState(IPParseContext* ctx)
{
    return ctx ? ipGStatePop(ctx->page) : 0;
}

// ---------------------------------------------------------------------------
// Default ExtGState

int ipDocCreateDefaultExtGState(IPDoc* doc)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document");
    if (doc->defaultExtGState)
        return 0;
    IPDict* dict = ipDictCreateIndirect(doc);
    if (!dict)
        return olkGetError();
    IPObj v;
    struct Put {
        const char* key;
        IPObj value;
    };
    // All the values go through the one scratch object. This works because each is dereferenced
    // and copied into its element before the next initialiser overwrites it; storing the returned
    // pointers instead would leave them all aimed at the last value.
    const Put puts[] = {
        {"AIS", *ipObjSetBool(0, &v)},
        {"BM", *ipObjSetName("Normal", &v)},
        {"CA", *ipObjSetReal(1.0f, &v)},
        {"OP", *ipObjSetBool(0, &v)},
        {"OPM", *ipObjSetInt(0, &v)},
        {"SA", *ipObjSetBool(1, &v)},
        {"SMask", *ipObjSetName("None", &v)},
        {"Type", *ipObjSetName("ExtGState", &v)},
        {"ca", *ipObjSetReal(1.0f, &v)},
        {"op", *ipObjSetBool(0, &v)},
    };
    for (const Put& p : puts) {
        if (int rc = ipDictPut(dict, ipNameIntern(p.key), &p.value))
            return rc;
    }
    // Published only once every key is in, so a failed attempt leaves the field null and a later
    // call starts afresh.
    doc->defaultExtGState = dict;
    return 0;
}

IPDict* ipDocGetDefaultExtGState(IPDoc* doc)
{
    return doc ? doc->defaultExtGState : nullptr;
}

// Gives the visual a one-element list, so its top index is 0. The list comes from the document's
// arena, but the dictionary in it is the document's shared default: a change made through one
// visual shows in all that use it.
int ipVisSetDefaultExtGState(IPDoc* doc, IPVis* vis)
{
    if (!doc || !vis)
        return 0;
    if (int rc = ipDocCreateDefaultExtGState(doc))
        return rc;
    auto* array = static_cast<IPDict**>(olkChainAlloc(doc->arena, sizeof(IPDict*)));
    if (!array)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ExtGState list");
    array[0] = ipDocGetDefaultExtGState(doc);
    vis->extGStates = array;
    vis->extGStateTop = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Rectangle and quad arrays

int ipRectFromArrayObj(OLKRect* out, const IPObj* object)
{
    if (!object || object->type != IPOBJ_ARRAY || !object->v.array)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Array required for ipRectFromArrayObj");
    return ipRectFromArray(out, object->v.array);
}

// Reads left, bottom, right, top, so [10 20 110 220] gives left 10 and top 220. Corners are not
// reordered if they come reversed.
int ipRectFromArray(OLKRect* out, IPArray* array)
{
    if (!out || ipArrayGetCount(array) != 4)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert array to rectangle");
    float v[4] = {};
    // The results are ORed, so a nonzero return only says that at least one element failed. The
    // output is written even then, so callers must check the return before using it.
    int rc = 0;
    for (int i = 0; i < 4; i++)
        rc |= ipObjToReal(&v[i], ipArrayGet(array, i));
    out->left = v[0];
    out->bottom = v[1];
    out->right = v[2];
    out->top = v[3];
    return rc;
}

// Overwrites the elements of an array that must already hold four. A failed put returns at once,
// leaving the earlier elements changed.
int ipRectToArray(const OLKRect* rect, IPArray* array)
{
    if (!rect || ipArrayGetCount(array) != 4)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert array to rectangle");
    const float v[4] = {rect->left, rect->bottom, rect->right, rect->top};
    IPObj o;
    for (int i = 0; i < 4; i++) {
        if (int rc = ipArrayPut(array, i, ipObjSetReal(v[i], &o)))
            return rc;
    }
    return 0;
}

// Takes x, y pairs in the order upper left, lower left, upper right, lower right. ipQuadToArray
// writes the same order, so the two must change together.
int ipQuadFromArray(OLKQuad* out, IPArray* array)
{
    if (!out || ipArrayGetCount(array) != 8)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert array to quad");
    float v[8] = {};
    int rc = 0;
    for (int i = 0; i < 8; i++)
        rc |= ipObjToReal(&v[i], ipArrayGet(array, i));
    out->ul = {v[0], v[1]};
    out->ll = {v[2], v[3]};
    out->ur = {v[4], v[5]};
    out->lr = {v[6], v[7]};
    return rc;
}

int ipQuadToArray(const OLKQuad* quad, IPArray* array)
{
    if (!quad || ipArrayGetCount(array) != 8)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Cannot convert quad to array");
    const float v[8]
        = {quad->ul.x, quad->ul.y, quad->ll.x, quad->ll.y, quad->ur.x, quad->ur.y, quad->lr.x, quad->lr.y};
    IPObj o;
    for (int i = 0; i < 8; i++) {
        if (int rc = ipArrayPut(array, i, ipObjSetReal(v[i], &o)))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing defaults

IPGState* ipvGStateCreate()
{
    return static_cast<IPGState*>(olkcalloc(sizeof(IPGState), "ipvGStateCreate"));
}

void ipvGStateInit(IPGState* state)
{
    if (!state)
        return;
    ipGStateInit(state, nullptr);
    // Unlike a page's initial state, a tool's state starts without a stroke colour;
    // ipvGStateEnsureStrokeColour supplies black where one is needed.
    state->stroke.family = IP_COLOUR_NONE;
    state->stroke.count = 1;
}

// A null colour keeps the current one, but the line width is always replaced.
void ipvGStateSet(IPGState* state, const IPColour* fill, float lineWidth, const IPColour* stroke)
{
    if (!state)
        return;
    if (fill)
        state->fill = *fill;
    state->lineWidth = lineWidth;
    // Resetting the scale keeps a factor left from an earlier width from applying to the new one.
    state->lineWidthScale = 1.0f;
    if (stroke)
        state->stroke = *stroke;
}

void ipvGStateSetFillColour(IPGState* state, const IPColour* colour)
{
    if (state && colour)
        state->fill = *colour;
}

void ipvGStateSetStrokeColour(IPGState* state, const IPColour* colour)
{
    if (state && colour)
        state->stroke = *colour;
}

void ipvGStateSetLineWidth(IPGState* state, float width)
{
    if (state) {
        state->lineWidth = width;
        state->lineWidthScale = 1.0f;
    }
}

// With a null state the output is left untouched, so callers should initialise it.
void ipvGStateGetFillColour(const IPGState* state, IPColour* out)
{
    if (state && out)
        *out = state->fill;
}

void ipvGStateGetStrokeColour(const IPGState* state, IPColour* out)
{
    if (state && out)
        *out = state->stroke;
}

float ipvGStateGetLineWidth(const IPGState* state)
{
    return state ? state->lineWidth : 0;
}

// Changes only a stroke whose family is still none; a colour already chosen is kept.
void ipvGStateEnsureStrokeColour(IPGState* state)
{
    if (state && state->stroke.family == IP_COLOUR_NONE)
        clearToGrayBlack(&state->stroke);
}
