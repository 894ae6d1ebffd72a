// The graphics-state operators of page content (w J j M d ri i gs) and Do,
// which places image XObjects and runs forms into the page's display list.
// They sit in the document layer because Do runs a form's content with the
// page's parse context, resources and marked-content stacks.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipcontent.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipimage.h"
#include "ipmatrix.h"
#include "ipmcc.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipresdict.h"

#include <cmath>
#include <cstring>

namespace {

// The page of a graphics-state operator; NULL (36) without one.
IPPage* statePage(IPParseContext* ctx, const char* handler)
{
    // Sets the error itself, so the operators below answer a null result by returning
    // olkGetError().
    if (!ctx || !ctx->page) {
        OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for %s", handler);
        return nullptr;
    }
    return ctx->page;
}

int popValue(IPParseContext* ctx, IPObj* out)
{
    // The operand is copied out of the stack slot, and out is nulled first so that a failed pop
    // leaves a null object behind. The copy is shallow: a name, array or dictionary is still the
    // one the stack pointed to.
    IPObj* top = ipParseContextPop(ctx);
    ipObjSetNull(out);
    if (!top)
        return olkGetError();
    *out = *top;
    return 0;
}

bool isNumber(const IPObj& v)
{
    return v.type == IPOBJ_INT || v.type == IPOBJ_REAL;
}

// Meant to follow isNumber: for a type other than integer it reads the real member of the value
// unconditionally.
float numberOf(const IPObj& v)
{
    return v.type == IPOBJ_INT ? static_cast<float>(v.v.i) : v.v.r;
}

// J and j: an integer 0 to 2.
int popSmallInt(IPParseContext* ctx, const char* typeMessage, const char* rangeMessage, uint8_t* out)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    // A real is refused even when whole, so 1.0 J fails where 1 J passes. The range check comes
    // before the cast to a byte, and out is written on success alone.
    if (v.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "%s", typeMessage);
    if (v.v.i < 0 || v.v.i > 2)
        return OLK_SET_ERROR(OLK_E_RANGE, "%s", rangeMessage);
    *out = static_cast<uint8_t>(v.v.i);
    return 0;
}

// ---------------------------------------------------------------------------
// gs

// Whether the first `count` dictionaries of the stack, merged in order, give
// the accumulated dictionary. The trial dictionaries go to the page's scratch
// arena and are given back at once.
int prefixMatching(IPPage* page, const IPGState* state)
{
    OLKChain* scratch = page->scratchArena;
    // A request for zero bytes gives the scratch arena's present position, to which
    // olkChainSetMark returns below. Without a scratch arena the trial dictionary is taken from
    // the page's arena and stays there.
    void* mark = scratch ? olkChainAllocr(scratch, 0) : nullptr;
    IPDict* trial = ipDictCreateInArena(page->doc, scratch ? scratch : page->arena);
    int found = -1;
    // The trial grows by one dictionary per round and is compared after each, so the shortest
    // matching prefix wins. With A setting CA 1 and B setting CA 0.5 on the stack, a second gs of
    // A merges to CA 1, which A alone gives: the result is 0.
    for (int i = 0; trial && i <= state->extGStateTop && i < IP_EXTGSTATE_MAX; i++) {
        if (ipDictCopyEntries(trial, state->extGStates[i]))
            break;
        if (ipDictCompare(trial, state->mergedExtGState) == 0) {
            found = i;
            break;
        }
    }
    // Must follow the last use of the trial, since its memory goes back here.
    if (scratch && mark)
        olkChainSetMark(scratch, mark);
    // Failing to build or fill the trial counts as no match. The caller then pushes the dictionary
    // as usual, so no error may linger from the attempt.
    olkClearError();
    return found;
}

} // namespace

// ---------------------------------------------------------------------------
// Line parameters

namespace {

// The state's line width for a width in user space (the CTM's scale taken in).
void setLineWidth(IPPage* page, float width)
{
    float sx = 1, sy = 1;
    ipMatrixGetSignedScale(&page->gstate.ctm, &sx, &sy);
    // A mirrored axis is passed over in favour of the other one; otherwise the larger scale
    // counts. Signed scales (2, 3) give 3, (-2, 3) give 3 and (2, -3) give 2, so a width of 1.5
    // becomes 4.5, 4.5 and 3.
    float factor = sx < 0 ? std::fabs(sy) : sy < 0 ? std::fabs(sx) : std::fmax(std::fabs(sx), std::fabs(sy));
    page->gstate.lineWidth = factor * width;
    // The scale is kept beside the width and falls back to 1 for a zero or non-finite factor, so
    // its readers get a positive finite number even under a degenerate CTM.
    page->gstate.lineWidthScale = std::isfinite(factor) && factor > 0 ? factor : 1.0f;
}

} // namespace

int ipfSetLineWidth(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    // The operand is already off the stack here, so a failure from this point on still consumes
    // it. The other operators keep the same order.
    IPPage* page = statePage(ctx, "ipfSetLineWidth");
    if (!page)
        return olkGetError();
    if (!isNumber(v))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "LineWidth should be a number");
    float width = numberOf(v);
    // Zero passes and is stored as a width of 0.
    if (width < 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "LineWidth cannot be negative");
    setLineWidth(page, width);
    return 0;
}

int ipfSetLineCap(IPParseContext* ctx)
{
    uint8_t cap = 0;
    if (int rc = popSmallInt(ctx, "LineCap should be an integer", "LineCap ranges from 0 to 2", &cap))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetLineCap");
    if (!page)
        return olkGetError();
    page->gstate.lineCap = cap;
    return 0;
}

int ipfSetLineJoin(IPParseContext* ctx)
{
    uint8_t join = 0;
    if (int rc = popSmallInt(ctx, "LineJoin should be an integer", "LineJoin ranges from 0 to 2", &join))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetLineJoin");
    if (!page)
        return olkGetError();
    page->gstate.lineJoin = join;
    return 0;
}

int ipfSetMitreLimit(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetMitreLimit");
    if (!page)
        return olkGetError();
    if (!isNumber(v))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "MiterLimit should be a number");
    float limit = numberOf(v);
    // Zero is replaced by 10, the miter limit PDF starts a page with. The ML entry in
    // ipfSetExtGState is treated the same way.
    page->gstate.miterLimit = limit == 0 ? 10.0f : limit;
    return 0;
}

int ipfSetFlatness(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetFlatness");
    if (!page)
        return olkGetError();
    if (!isNumber(v))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Flatness should be a number");
    // The range is tested on the converted integer, so what is stored fits the byte.
    int flatness = ipNumberToInt(&v);
    if (flatness < 0 || flatness > 100)
        return OLK_SET_ERROR(OLK_E_RANGE, "Flatness ranges from 0 to 100");
    page->gstate.flatness = static_cast<uint8_t>(flatness);
    return 0;
}

int ipfSetRenderingIntent(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetRenderingIntent");
    if (!page)
        return olkGetError();
    // An operand that is not a name is dropped without an error, and the earlier intent stays in
    // force.
    if (v.type == IPOBJ_NAME && v.v.name)
        page->gstate.renderingIntent = v.v.name;
    return 0;
}

namespace {

// The state's dash from a dash array and phase (the d operator's operands).
int setDash(IPParseContext* ctx, IPPage* page, IPArray* given, float phase)
{
    int n = ipArrayGetCount(given);
    // An odd array is repeated whole, as viewers draw it ([2 1 3] dashes as
    // [2 1 3 2 1 3]); repeating only its last element would shift every dash
    // after the first round.
    int count = n % 2 ? 2 * n : n;
    if (phase == 0 && count >= 2) {
        // [a 0 b 0 ...] with phase 0 draws solid: the current dash stays.
        bool anyGap = false, allZero = true;
        // Odd positions are the gaps. The index wraps at n, so for [2 1 3], with count 6,
        // positions 1, 3 and 5 read elements 1, 0 and 2: gaps of 1, 2 and 3.
        for (int i = 1; i < count; i += 2) {
            float gap = 0;
            // Elements that cannot be read as numbers are passed over here; the copying loop below
            // is what reports them.
            if (ipObjToReal(&gap, ipArrayGet(given, i % n)) == 0) {
                anyGap = true;
                if (gap != 0)
                    allZero = false;
            }
        }
        olkClearError();
        if (anyGap && allZero)
            return 0;
    }
    float sx = 1, sy = 1;
    ipMatrixGetScale(&page->gstate.ctm, &sx, &sy);
    // The smaller axis scale is applied to the dash lengths: under a CTM scaling by 2 and 3, [4 2]
    // is stored as [8 4].
    float scale = std::fmin(std::fabs(sx), std::fabs(sy));
    IPArray* dash = nullptr;
    // An empty array allocates nothing and stores a null dashArray in the state.
    if (count > 0) {
        dash = ipArrayCreateInArena(ctx->doc, 0, ipParseContextGetArena(ctx));
        if (!dash)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Dash array");
        for (int i = 0; i < count; i++) {
            float v = 0;
            // The new array is built from checked elements on the side, so an error in this loop
            // leaves the dash in force untouched.
            if (ipObjToReal(&v, ipArrayGet(given, i % n)))
                return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "dash array type invalid");
            if (v < 0 || !std::isfinite(v))
                return OLK_SET_ERROR(OLK_E_RANGE, "dash array element out of range");
            IPObj item;
            if (int rc = ipArrayAppend(dash, ipObjSetReal(v * scale, &item)))
                return rc;
        }
    }
    // Phase and array change together, after the last step that can fail.
    page->gstate.dashPhase = phase;
    page->gstate.dashArray = dash;
    return 0;
}

} // namespace

int ipfSetDash(IPParseContext* ctx)
{
    // The phase is on top of the stack and the array beneath it, so they come off in the reverse
    // of their written order.
    IPObj phaseValue, arrayValue;
    if (int rc = popValue(ctx, &phaseValue))
        return rc;
    if (int rc = popValue(ctx, &arrayValue))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetDash");
    if (!page)
        return olkGetError();
    if (!isNumber(phaseValue))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "dash phase should be a number");
    if (arrayValue.type != IPOBJ_ARRAY || !arrayValue.v.array)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "dash array type invalid");
    return setDash(ctx, page, arrayValue.v.array, numberOf(phaseValue));
}

int ipfSetExtGState(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    IPPage* page = statePage(ctx, "ipfSetExtGState");
    if (!page)
        return olkGetError();
    if (v.type != IPOBJ_NAME || !v.v.name)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Extended GState should be a name");
    IPObj* resource = ipPageFindResource(page, "ExtGState", v.v.name);
    // An unknown name or a resource that is no dictionary makes gs do nothing: the state stays as
    // it was and parsing goes on.
    if (!resource || resource->type != IPOBJ_DICT || !resource->v.dict) {
        olkClearError();
        return 0;
    }
    IPDict* dict = resource->v.dict;
    IPGState* state = &page->gstate;
    // The line parameters it sets hold for the paths that follow, as w, J, j
    // and M would set them: a path keeps them when the page is written anew
    // with its own operators after the gs.
    IPObj* lw = ipDictGetQuietStr(dict, "LW", -1);
    // Unlike the w operator, a bad value here is skipped rather than reported, so one faulty entry
    // does not keep the others from taking effect.
    if (lw && isNumber(*lw) && numberOf(*lw) >= 0 && std::isfinite(numberOf(*lw)))
        setLineWidth(page, numberOf(*lw));
    IPObj* lc = ipDictGetQuietStr(dict, "LC", IPOBJ_INT);
    if (lc && lc->v.i >= 0 && lc->v.i <= 2)
        state->lineCap = static_cast<uint8_t>(lc->v.i);
    IPObj* lj = ipDictGetQuietStr(dict, "LJ", IPOBJ_INT);
    if (lj && lj->v.i >= 0 && lj->v.i <= 2)
        state->lineJoin = static_cast<uint8_t>(lj->v.i);
    IPObj* ml = ipDictGetQuietStr(dict, "ML", -1);
    if (ml && isNumber(*ml) && std::isfinite(numberOf(*ml)))
        state->miterLimit = numberOf(*ml) == 0 ? 10.0f : numberOf(*ml);
    // D is [dash-array phase]; a malformed one leaves the dash as it was.
    IPObj* d = ipDictGetQuietStr(dict, "D", IPOBJ_ARRAY);
    if (d && d->v.array && ipArrayGetCount(d->v.array) == 2) {
        IPObj* array = ipArrayGet(d->v.array, 0);
        IPObj* phase = ipArrayGet(d->v.array, 1);
        if (array && array->type == IPOBJ_ARRAY && array->v.array && phase && isNumber(*phase))
            setDash(ctx, page, array->v.array, numberOf(*phase));
    }
    // Drops errors left by the lookups and by setDash, whose result is ignored above.
    olkClearError();
    // The same dictionary twice in a row adds nothing to the merged state. The test stands after
    // the line parameters because w, J, j, M or d may have changed them in between: in "/G gs 5 w
    // /G gs" the LW of G must take hold again.
    if (dict == state->lastExtGState)
        return 0;
    OLKChain* arena = ipParseContextGetArena(ctx);
    state->lastExtGState = dict;
    // The merged dictionary is made at the first gs of a state and then grows with later ones.
    // ipPageRunForm sets it to null, so a form's first gs starts a fresh one instead of adding to
    // its caller's.
    if (!state->mergedExtGState) {
        state->mergedExtGState = ipDictCreateInArena(page->doc, arena);
        if (!state->mergedExtGState)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (int rc = ipDictCopyEntries(state->mergedExtGState, dict))
        return rc;
    // A prefix of the stack that gives the new state replaces the stack.
    if (state->extGStateTop >= 0) {
        // Compared before the push, so a gs that changes nothing, or returns to an earlier state,
        // does not lengthen the stack. Content that alternates between two dictionaries would
        // otherwise soon fill it.
        int prefix = prefixMatching(page, state);
        if (prefix >= 0) {
            state->extGStateTop = prefix;
            return 0;
        }
    }
    // extGStateTop is the index of the last entry, -1 when empty, so the first dictionary goes to
    // slot 0.
    if (state->extGStateTop + 1 < IP_EXTGSTATE_MAX)
        state->extGStates[++state->extGStateTop] = dict;
    return 0;
}

// ---------------------------------------------------------------------------
// Do

namespace {

// The OPI version dictionary of an image: its own OPI entry, else the first
// OPI of the forms being run, innermost first.
IPObj* opiOf(IPPage* page, IPDict* imageDict)
{
    IPObj* opi = ipDictGetQuietStr(imageDict, "OPI", IPOBJ_DICT);
    // The search ends at the first OPI found. If that one has neither version entry the result is
    // null, and forms further out are not asked.
    for (int i = page->resourceTop; !opi && i >= 0 && i < IP_PAGE_RESOURCE_STACK_MAX; i--)
        opi = ipDictGetQuietStr(page->resourceStack[i], "OPI", IPOBJ_DICT);
    if (!opi)
        return nullptr;
    // Version 1.3 is preferred when both are present.
    if (IPObj* version = ipDictGetQuietStr(opi->v.dict, "1.3", IPOBJ_DICT))
        return version;
    return ipDictGetQuietStr(opi->v.dict, "2.0", IPOBJ_DICT);
}

int placeImage(IPParseContext* ctx, IPStream* stream, IPName* name)
{
    IPPage* page = ctx->page;
    IPVis* image = ipVisCreate(page->arena, IP_VIS_IMAGE, ipParseContextGetOC(ctx));
    if (!image)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Xobject: Image");
    // The image joins the page's display list last, so one that fails to initialise is not left
    // half-filled in the list.
    if (int rc = ipImageInitFromDict(ctx, image, stream, name))
        return rc;
    static_cast<IPVisImage*>(image)->opiDict = opiOf(page, ipStreamGetDict(stream));
    return ipPageAppendVisObj(page, image);
}

// The form's clip: a W* n path around its BBox in page space, not linked.
IPVis* bboxClip(IPPage* page, IPParseContext* ctx, IPDict* form)
{
    // Corners are mapped with the page's current CTM, so the caller must have put the form's own
    // matrix there first. A null result, whether from a missing BBox or a failed allocation,
    // leaves the form unclipped.
    IPObj* box = ipDictGetQuietStr(form, "BBox", IPOBJ_ARRAY);
    OLKRect r;
    if (!box || ipRectFromArray(&r, box->v.array)) {
        olkClearError();
        return nullptr;
    }
    // A BBox may name any two opposite corners: [100 50 0 0] becomes left 0, bottom 0, right 100,
    // top 50.
    float left = std::fmin(r.left, r.right), right = std::fmax(r.left, r.right);
    float bottom = std::fmin(r.bottom, r.top), top = std::fmax(r.bottom, r.top);
    // The fifth point repeats the first and so closes the outline.
    const float corners[10] = {left, bottom, right, bottom, right, top, left, top, left, bottom};
    IPPathSegment* first = nullptr;
    IPPathSegment* last = nullptr;
    for (int i = 0; i < 5; i++) {
        float xy[2];
        // Corners are mapped one by one, so under a rotation the clip is the turned box itself and
        // not an upright rectangle around it.
        ipMatrixTransformXY(&page->gstate.ctm, corners[2 * i], corners[2 * i + 1], &xy[0], &xy[1]);
        IPPathSegment* s = ipPathNewSegment(page, i == 0 ? IP_SEG_MOVETO : IP_SEG_LINETO, xy, 2);
        if (!s)
            return nullptr;
        if (last)
            last->next = s;
        else
            first = s;
        last = s;
    }
    auto* path = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, ipParseContextGetOC(ctx)));
    if (!path)
        return nullptr;
    path->segments = first;
    path->paintOp = IP_PAINT_EOCLIP;
    path->lineWidth = path->baseLineWidth = page->gstate.lineWidth;
    path->fillColour = page->gstate.fill;
    path->strokeColour = page->gstate.stroke;
    path->paintCTM = page->gstate.ctm;
    ipPathUpdateBBox(&path->quad, path);
    if (ipVisTakeParseState(page, path, nullptr))
        return nullptr;
    return path;
}

// Compares dictionary pointers over the whole stack, so a form reached again through another one
// (A runs B, B runs A) is found as well as one that names itself.
bool onFormStack(IPPage* page, IPDict* form)
{
    for (int i = 0; i <= page->resourceTop && i < IP_PAGE_RESOURCE_STACK_MAX; i++)
        if (page->resourceStack[i] == form)
            return true;
    return false;
}

} // namespace

// Parses the form's content in the page's own context, then gathers the objects it appended into
// one form group. The group is built even if parsing stopped with an error, which is returned at
// the end; out stays null when no group results.
int ipPageRunForm(IPStream* form, IPParseContext* ctx, IPName* name, int value1, int value2, int insertion,
    IPVis** out)
{
    (void)value1;
    (void)value2;
    if (out)
        *out = nullptr;
    IPPage* page = ctx ? ctx->page : nullptr;
    if (!page || !form)
        return OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for a form");
    IPDict* dict = ipStreamGetDict(form);
    if (!dict)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Form without a dictionary");
    // Leaves room for the push of the form's resources further down, and is tested before any
    // state changes, so nothing needs undoing.
    if (page->resourceTop >= IP_PAGE_RESOURCE_STACK_MAX - 1)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Too many nested forms");
    // A form that is being run already would draw itself without end.
    if (onFormStack(page, dict))
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Form /%s draws itself", name ? name->text : "");
    IPMatrix matrix;
    ipMatrixSetIdentity(&matrix);
    if (IPObj* m = ipDictGetQuietStr(dict, "Matrix", IPOBJ_ARRAY)) {
        if (int rc = ipMatrixFromArray(&matrix, m->v.array))
            return rc;
    }
    // Restoring this index later drops the form's OC entry along with whatever its content pushed
    // and left there.
    int ocTop = ctx->ocTop;
    if (IPObj* oc = ipDictGetQuietStr(dict, "OC", IPOBJ_DICT))
        ipOCStackPush(ctx, oc->v.dict);
    int depth = page->gstateDepth;
    int groupDepth = page->groupDepth;
    // A full copy besides the pushed one: it brings the caller's state back even if the pops below
    // stop early, and supplies the text settings recorded in the group.
    IPGState outer = page->gstate;
    if (int rc = ipGStatePush(page)) {
        ctx->ocTop = ocTop;
        return rc;
    }
    // The form's text is kept apart from the galley, paragraph and text
    // attributes in force where it is placed; the text after it has them again.
    const int32_t callerGalley = ctx->galleyNumber;
    IPDict* const callerParagraph = ctx->paragraph;
    IPDict* const callerAttributes = ctx->textAttributes;
    ctx->galleyNumber = 0;
    ctx->paragraph = nullptr;
    ctx->textAttributes = nullptr;
    IPMatrix ctm;
    // The form's Matrix applies first and the CTM after it. With a Matrix moving by 10 and a CTM
    // doubling, x = 1 lands at 22.
    ipMatrixMultiply(&ctm, &matrix, &page->gstate.ctm);
    page->gstate.ctm = ctm;
    ipPagePushResources(page, dict);
    // The form starts with an empty ExtGState stack.
    page->gstate.lastExtGState = nullptr;
    page->gstate.mergedExtGState = nullptr;
    page->gstate.extGStateTop = -1;
    // The form's content neither restores its caller's states nor ends its
    // caller's marked content.
    int floor = page->gstateFloor;
    page->gstateFloor = page->gstateDepth;
    int tagFloor = ctx->tagFloor;
    ctx->tagFloor = ctx->tagTop;
    int tagTop = ctx->tagTop;
    // The last object before the form, or the list head on an empty page. Once the form has run,
    // its next pointer leads to the first object the form drew.
    IPVis* before = page->lastVis ? page->lastVis : &page->head;
    uint16_t textId = page->textId;

    // From here to the end of the restoring there is no early return; errors are collected in
    // status and closed, so the caller's context comes back after a failed parse too.
    int status = ipStreamRewind(form);
    if (status == 0)
        status = ipParseStream(ctx, form, 1);
    ipStreamCloseFiles(form);

    page->textId = textId;
    ctx->galleyNumber = callerGalley;
    ctx->paragraph = callerParagraph;
    ctx->textAttributes = callerAttributes;
    ctx->tagTop = tagTop;
    ctx->tagFloor = tagFloor;
    ctx->ocTop = ocTop;
    page->gstateFloor = floor;
    // States and groups the form left open end with it.
    int closed = 0;
    // The first pop error is kept while popping goes on. A pop that does not lower the depth ends
    // the loop, which would otherwise spin.
    while (page->gstateDepth > depth) {
        int was = page->gstateDepth;
        if (int rc = ipGStatePop(page); rc && !closed)
            closed = rc;
        if (page->gstateDepth >= was)
            break;
    }
    // The depth is itself the index of the innermost open group. It may lie past the array, in
    // which case null is handed on, and it is lowered by hand if closing did not do so.
    while (page->groupDepth > groupDepth) {
        int at = page->groupDepth;
        IPVis* open = at < IP_PAGE_GROUP_STACK_MAX ? page->groupStack[at].group : nullptr;
        if (int rc = ipPageCloseGroup(page, open); rc && !closed)
            closed = rc;
        if (page->groupDepth >= at)
            page->groupDepth = at - 1;
    }
    page->gstate = outer;
    ipPagePopResources(page);
    // A parse error outranks one from closing what was left open.
    if (status == 0)
        status = closed;

    // A form that drew nothing gets no group.
    IPVis* first = before->next;
    if (!first)
        return status;
    IPVisForm* group = ipGroupCreateFormGroup(page, first, nullptr, 1);
    if (!group)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Save the state the form was run in (its matrix) and clip to its box.
    IPGState formState = page->gstate;
    // The page is back in the caller's state, whose CTM lacks the form's Matrix. The form's CTM is
    // lent to bboxClip for this one call and taken back right after.
    page->gstate.ctm = ctm;
    IPVis* clipPath = bboxClip(page, ctx, dict);
    page->gstate = formState;
    if (clipPath) {
        // The clip path is linked ahead of the form's objects so that the clip group can start
        // with it and take them in.
        IPVis* children = group->firstChild;
        clipPath->next = children;
        children->prev = clipPath;
        IPVisGroup* clipGroup = ipGroupCreate(page, IP_GROUP_CLIP, clipPath, nullptr);
        if (clipGroup) {
            // The clip group becomes the form group's one direct child, with the drawn objects
            // below it.
            group->firstChild = clipGroup;
            clipGroup->prev = group;
            clipGroup->next = nullptr;
            ipVisSetExtGStates(page, clipGroup);
        } else {
            // Without a clip group the path is unlinked again and the objects hang directly under
            // the form group, unclipped.
            group->firstChild = children;
            children->prev = group;
        }
        ipGroupComputeQuad(group, 0);
    }
    group->form = form;
    group->formName = name;
    group->formRef = ipStreamGetObjRef(form);
    // The CTM in force at Do, without the form's own Matrix.
    group->matrix = outer.ctm;
    group->formMatrix = outer.ctm;
    group->formCharSpace = outer.charSpacing;
    group->formWordSpace = outer.wordSpacing;
    group->formRise = outer.rise;
    group->formRenderMode = outer.renderMode;
    int lock = 0;
    // The form's tags were dropped above, so this finds the marked content around the Do and not
    // one opened inside the form.
    if (IPObj* tag = ipParseContextFindTag(ctx, &lock, nullptr))
        group->mcTag = *tag;
    if (lock)
        group->locked = 1;
    if (int rc = ipVisSetExtGStates(page, group))
        return rc;
    // ipfDo passes insertion as 1; a caller passing 0 leaves page->watermarkForm alone.
    if (insertion && ipDictGetQuietStr(dict, "OrlecWatermark", -1))
        page->watermarkForm = group;
    // Computed after ipVisSetExtGStates has given the group its graphics states.
    group->formOpacity = ipVisComputeOpacity(group);
    if (out)
        *out = group;
    return status;
}

int ipfDo(IPParseContext* ctx)
{
    IPObj v;
    if (int rc = popValue(ctx, &v))
        return rc;
    IPPage* page = statePage(ctx, "ipfDo");
    if (!page)
        return olkGetError();
    if (v.type != IPOBJ_NAME || !v.v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Do requires a name");
    IPStream* stream = ipPageGetXObject(page, v.v.name);
    if (!stream) {
        // A missing XObject draws nothing; one that is no stream is an error.
        if (olkGetError() == OLK_E_TYPE_CHECK)
            return OLK_E_TYPE_CHECK;
        olkClearError();
        return 0;
    }
    IPObj* subtype = ipDictGet(ipStreamGetDict(stream), "Subtype", IPOBJ_NAME);
    // A stream without a Subtype name is an error, whereas one with a name other than Image or
    // Form draws nothing and succeeds.
    if (!subtype)
        return olkErrorOr(OLK_E_MISSING_KEY);
    const char* kind = subtype->v.name->text;
    if (std::strcmp(kind, "Image") == 0)
        return placeImage(ctx, stream, v.v.name);
    if (std::strcmp(kind, "Form") == 0)
        return ipPageRunForm(stream, ctx, v.v.name, 0, 0, 1, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Images of a page

IPVis** ipPageGetImageArray(IPPage* page, int* count)
{
    // Zeroed first, so the count is right on the null returns as well. Null means either no
    // images, with the error cleared, or a failed allocation.
    if (count)
        *count = 0;
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    int n = 0;
    // Walks the tree and not just the top level, so images inside groups and forms count too.
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        n += v->kind == IP_VIS_IMAGE;
    if (n == 0) {
        olkClearError();
        return nullptr;
    }
    // Allocated with olkmalloc and handed over to the caller; the entries still point at the
    // page's own objects.
    auto** array = static_cast<IPVis**>(olkmalloc(sizeof(IPVis*) * static_cast<size_t>(n), "ipPageGetImageArray"));
    if (!array)
        return nullptr;
    int i = 0;
    // The second walk must meet the same images as the first, as the array has exactly n slots.
    // They are stored in tree order.
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_IMAGE)
            array[i++] = v;
    if (count)
        *count = n;
    return array;
}
