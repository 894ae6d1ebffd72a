// Opacity and blend mode of visual objects: each new object takes a snapshot
// of the ExtGState stack, from which its opacity and blend mode are worked out.
#include "ipgstate.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipvisual.h"

#include <cstring>

namespace {

// A real, or an integer as a float.
bool readNumber(IPDict* dict, const char* key, float* out)
{
    // The type argument is -1 instead of one type, because a number may be stored as a real or as
    // an integer; the two tests below sort that out.
    const IPObj* v = ipDictGetQuietStr(dict, key, -1);
    if (v && v->type == IPOBJ_REAL) {
        *out = v->v.r;
        return true;
    }
    if (v && v->type == IPOBJ_INT) {
        *out = static_cast<float>(v->v.i);
        return true;
    }
    return false;
}

int blendCode(const char* name)
{
    // In the order of the codes.
    static const char* const kNames[] = {"Normal", "Multiply", "Darken", "Screen", "Lighten", "Overlay", "SoftLight",
        "HardLight", "ColorDodge", "ColorBurn", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"};
    for (int i = 0; i < static_cast<int>(sizeof kNames / sizeof kNames[0]); i++) {
        if (std::strcmp(name, kNames[i]) == 0)
            return i;
    }
    return IP_BLEND_NORMAL; // Compatible and every other name
}

} // namespace

// Objects made while the stack stays the same share one arena array, cached on the page. The
// comparison is of dictionary pointers, not of their contents.
int ipVisSetExtGStates(IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return 0;
    const IPGState* state = &page->gstate;
    vis->renderingIntent = state->renderingIntent;
    int top = state->extGStateTop;
    // An empty stack leaves the page's cache alone, so the cached array can still serve if the
    // same stack comes back.
    if (top < 0) {
        vis->extGStates = nullptr;
        vis->extGStateTop = -1;
        return 0;
    }
    if (top + 1 > IP_EXTGSTATE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "ExtGStack Overflow");
    size_t bytes = sizeof(IPDict*) * static_cast<size_t>(top + 1);
    // The tops are compared first: memcmp may read top + 1 entries from the cached array only if
    // it was made for that same top.
    if (!page->extGStateCache || page->extGStateCacheTop != top
        || std::memcmp(page->extGStateCache, state->extGStates, bytes) != 0) {
        // A changed stack gets a new array; overwriting the cached one would change the snapshots
        // of objects that already point to it.
        auto* array = static_cast<IPDict**>(olkChainAlloc(page->arena, bytes));
        if (!array)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ExtGState list");
        std::memcpy(array, state->extGStates, bytes);
        page->extGStateCache = array;
        page->extGStateCacheTop = top;
    }
    vis->extGStates = page->extGStateCache;
    vis->extGStateTop = static_cast<int16_t>(top);
    return 0;
}

// Forgets the cached array without freeing it, since objects may still refer to it. The next
// object with a non-empty stack gets a new one.
void ipPageResetExtGStateCache(IPPage* page)
{
    if (!page)
        return;
    page->extGStateCache = nullptr;
    page->extGStateCacheTop = -1;
}

IPDict** ipPageSaveParseState(IPPage* page, int32_t* top)
{
    if (top)
        *top = page ? page->extGStateCacheTop : -1;
    return page ? page->extGStateCache : nullptr;
}

// The pointer and top must come from the same ipPageSaveParseState call, as top tells how many
// entries may be compared.
void ipPageRestoreParseState(IPPage* page, IPDict** snapshot, int32_t top)
{
    if (!page)
        return;
    page->extGStateCache = snapshot;
    page->extGStateCacheTop = top;
}

// Walks the snapshot from the newest dictionary down and stops at the first one with an opacity
// that applies to this object. Without one the opacity is 1. The result is stored in the object as
// well as returned.
float ipVisComputeOpacity(IPVis* vis)
{
    if (!vis)
        return 1.0f;
    // An explicitly set opacity wins, and the stored blend mode is then left as it is.
    if (vis->opacitySet)
        return vis->opacity;
    float result = 1.0f;
    int blend = IP_BLEND_NORMAL;
    bool blendFound = false;
    if (vis->extGStates && vis->extGStateTop >= 0) {
        bool clipGroup = ipVisIsClipGroup(vis) != 0;
        // Images and form groups take the fill opacity even when they report no fill of their own.
        bool readFill = (ipVisHasFill(vis) && !clipGroup) || ipVisIsImage(vis) || ipVisIsFormGroup(vis);
        bool readStroke = ipVisHasStroke(vis) && !clipGroup;
        int top = vis->extGStateTop < IP_EXTGSTATE_MAX ? vis->extGStateTop : IP_EXTGSTATE_MAX - 1;
        for (int i = top; i >= 0; i--) {
            IPDict* dict = vis->extGStates[i];
            if (!dict)
                continue;
            float fill = -1, stroke = -1, value;
            bool found = false;
            if (readFill && readNumber(dict, "ca", &value)) {
                fill = value;
                found = true;
            }
            if (readStroke && readNumber(dict, "CA", &value)) {
                stroke = value;
                found = true;
            }
            // -1 marks a value not read. With both present the larger wins: ca 0.3 and CA 0.8 give
            // 0.8.
            if (found)
                result = stroke == -1 ? fill : fill == -1 ? stroke : (fill > stroke ? fill : stroke);
            if (!blendFound) {
                const IPObj* bm = ipDictGetQuietStr(dict, "BM", -1);
                if (bm && bm->type == IPOBJ_NAME && bm->v.name) {
                    blend = blendCode(bm->v.name->text);
                    blendFound = true;
                }
            }
            if (found)
                break;
        }
    }
    vis->opacity = result;
    vis->blendMode = static_cast<uint8_t>(blend);
    olkClearError();
    return result;
}

int ipVisGetBlendMode(IPVis* vis)
{
    return vis ? static_cast<int>(vis->blendMode) : static_cast<int>(IP_BLEND_NORMAL);
}

// Covers this list without going down into groups. With a zero flag the value lasts only until the
// next ipVisComputeOpacity.
void ipVisListSetOpacity(IPVis* first, float opacity, int explicitFlag)
{
    for (IPVis* v = first; v; v = v->next) {
        v->opacity = opacity;
        v->opacitySet = static_cast<uint8_t>(explicitFlag);
    }
}

void ipVisListUpdateOpacity(IPVis* first)
{
    for (IPVis* v = first; v; v = v->next) {
        ipVisComputeOpacity(v);
        if (IPVis* child = ipGroupGetFirstChild(v))
            ipVisListUpdateOpacity(child);
    }
}

void ipPageUpdateOpacity(IPPage* page)
{
    if (page)
        ipVisListUpdateOpacity(page->head.next);
}

