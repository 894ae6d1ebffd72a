// The walk over a page's visual objects: the render context, one band's
// drawing, the dispatch of each object by kind to the document callbacks, the
// clip save stack, text clip runs, the preparation pass, guides, progress and
// cancel.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipdocinfo.h"
#include "ipdocprivate.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ipimage.h"
#include "ippage.h"
#include "iptext.h"
#include "ipsettings.h"
#include "iptldecorate.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Both boxes must be normalised first. The comparisons are strict, so boxes that share only an
// edge do not overlap, while a zero-width box strictly inside the other does: a rule at x = 5
// overlaps a box from 0 to 10.
bool boxesOverlap(const OLKRect& a, const OLKRect& b)
{
    return a.left < b.right && a.right > b.left && a.bottom < b.top && a.top > b.bottom;
}

// Casts without looking, so the caller must know that the object is a text.
int textMode(const IPVis* vis)
{
    return static_cast<const IPVisText*>(vis)->renderMode & IP_TEXT_MODE_MASK;
}

// Render modes 4 to 7 add the glyphs to the clip (4 to 6 paint them too).
bool clipsByMode(int mode)
{
    return mode >= 4 && mode <= 7;
}

// Lets the walk keep a text that lies outside the drawn area: its clip still governs what follows,
// and passing it over would leave later objects unclipped. A text group is judged by its first
// child alone.
bool isClipText(const IPVis* vis)
{
    if (!vis)
        return false;
    if (ipVisGetType(vis) == IP_VIS_TEXT)
        return clipsByMode(textMode(vis));
    if (ipVisIsTextGroup(vis)) {
        IPVis* child = ipGroupGetFirstChild(vis);
        return child && ipVisGetType(child) == IP_VIS_TEXT && clipsByMode(textMode(child));
    }
    return false;
}

// Called once for each text: renderVis counts the text it is given, textClipRun the later ones of
// its run. A text with a pattern or shading for both fill and stroke adds one to that count, not
// two.
void countText(RipRenderer* job, IPVis* text)
{
    job->stats.text++;
    IPFont* font = ipTextGetFont(text);
    if (font && (font->typeFlags & IP_FONT_TYPE3))
        job->stats.type3++;
    const IPVisText* t = static_cast<const IPVisText*>(text);
    if (t->fillColour.family == IP_COLOUR_PATTERN || t->strokeColour.family == IP_COLOUR_PATTERN)
        job->stats.patterns++;
    if (t->fillColour.family == IP_COLOUR_SHADING || t->strokeColour.family == IP_COLOUR_SHADING)
        job->stats.shadings++;
}

// The opacity a later text of a clip run paints at, as the walk would set it
// for an object of its own.
float runTextOpacity(const RipRenderer* job, IPVis* v, float inherited)
{
    if (job->ignoreOpacity && !ripOwnsOpacity(job, v))
        return job->groupOwner ? 1.0f : inherited;
    float o = ipGetShowOutlines() ? 1.0f : ipVisComputeOpacity(v);
    // Written as a negated comparison so that a NaN opacity also gives 0. textClipRun then leaves
    // out the painting of that text but still adds its glyphs to the clip.
    if (!(o >= 0.0005f))
        return 0;
    o = std::min(o, 1.0f);
    return ripTextFamilyOverride(job, v) == RIP_TEXT_FADED ? 0.2f : o;
}

// Returns 1 only when the user has cancelled. The walk then ends with 0, so a cancel is told by
// progressState.cancelled and not by an error code.
int progressStep(RipRenderer* job)
{
    RipProgress& p = job->progressState;
    if (!p.progress)
        return 0;
    if (p.cancelled || olkProgressCheckCancel(p.progress)) {
        p.cancelled = 1;
        return 1;
    }
    // Progress is passed on only when the running sum crosses a whole number. With 40 objects
    // perObject is 0.25, so every fourth call gets past this test.
    float before = std::floor(p.objectSum);
    p.objectSum += p.perObject;
    if (std::floor(p.objectSum) == before)
        return 0;
    olkProgressStep(p.progress, p.step);
    p.stepSum += p.step;
    int percent = p.imageProgress ? static_cast<int>(p.stepSum * (p.total > 0 ? 100 / p.total : 100))
                                  : static_cast<int>(olkProgressGetPosition(p.progress));
    if (percent == p.lastPercent)
        return 0;
    p.lastPercent = percent;
    olkProgressSetPercent(p.progress, percent, 100);
    return 0;
}

// Runs after the first band's preparation, because preparation can change the list that is counted
// here.
void progressStart(RipRenderer* job, RipRenderContext* context)
{
    RipProgress& p = job->progressState;
    if (!p.progress)
        return;
    int64_t n = ipVisListCountDrawable(context->firstVis);
    // A band yields at most ten steps. With 3 bands and 40 objects there are 30 steps, and each
    // object adds 10 / 40 = 0.25; with 4 objects there are 12 steps, and each object adds 2.5 but
    // still makes one step.
    int64_t steps = job->bandCount * std::min<int64_t>(n, 10);
    p.step = steps ? p.total / static_cast<float>(steps) : p.total;
    p.perObject = n > 0 ? 10.0f / static_cast<float>(n) : 0;
    p.stepSum = 0;
    p.objectSum = 0;
    // No real percentage equals -1, so the first one worked out is reported.
    p.lastPercent = -1;
    if (p.imageProgress)
        olkProgressMessage(p.progress, 0, "%s", ipGStr("Rendering image ... "));
    else
        olkProgressMessage(p.progress, 0, ipGStr("Rendering page %d..."), ipPageGetPageNum(job->page) + 1);
}

// A run of clipping texts of one clip group: the union of their glyphs
// clips (the box of a text without a font program). Texts that paint as well
// (modes 4 to 6) paint first, under the clip in force before theirs, unless
// the job leaves text out: their clip stays all the same.
int textClipRun(RipRenderer* job, IPVis* text, IPVis** last)
{
    IPVisText* t = static_cast<IPVisText*>(text);
    int group = t->clipGroup;
    OLKRect box = rectNormalised(&text->bbox);
    IPVis* consumed = text;
    // The run goes on in tree order while the texts share the clip group and have a clipping mode;
    // the first object of another kind ends it. The last text accepted is handed back through
    // last, and the walk resumes after it, so no text of the run is drawn twice.
    for (IPVis* v = ipVisGetNextInTree(text); v; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) != IP_VIS_TEXT || static_cast<IPVisText*>(v)->clipGroup != group
            || !clipsByMode(textMode(v)))
            break;
        OLKRect b = rectNormalised(&v->bbox);
        box.left = std::min(box.left, b.left);
        box.right = std::max(box.right, b.right);
        box.bottom = std::min(box.bottom, b.bottom);
        box.top = std::max(box.top, b.top);
        countText(job, v);
        consumed = v;
    }
    const float opacity = job->opacity;
    for (IPVis* v = text;; v = ipVisGetNextInTree(v)) {
        // Mode 7 only clips. Hidden or left-out texts are not painted either, but the second loop
        // below still covers their glyphs.
        if (textMode(v) != 7 && !job->skipText && !ipVisGetNoDraw(v) && !ipVisIsHidden(job->page, v)) {
            job->curVis = v;
            job->opacity = v == text ? opacity : runTextOpacity(job, v, opacity);
            if (job->opacity >= 0.0005f)
                if (int rc = job->context->callbacks.drawText(job, static_cast<IPVisText*>(v)))
                    return rc;
        }
        // The end is tested after the work, so a run of a single text is handled once, and the
        // step to the next object never goes past the run.
        if (v == consumed)
            break;
    }
    // The painting loop changed both the opacity and the current object; they go back to those of
    // the first text before the clip is built.
    job->opacity = opacity;
    job->curVis = text;
    if (int rc = ripClipMakeFresh(job))
        return rc;
    // clipActive is part of what ripClipSave stores, so the restore of the enclosing group brings
    // back its earlier value.
    job->clipActive = 1;
    // The box is narrowed to the union of all the texts' boxes, not to each in turn: two words
    // side by side would otherwise intersect to nothing.
    ripClipNarrow(job, &box);
    clipMapCombine(job, 1);
    for (IPVis* v = text;; v = ipVisGetNextInTree(v)) {
        if (int rc = ripTextClipCover(job, static_cast<IPVisText*>(v)))
            return rc;
        if (v == consumed)
            break;
    }
    clipMapCombine(job, 0);
    *last = consumed;
    return 0;
}

int drawGroup(RipRenderer* job, IPVis* group, int glyphContext)
{
    // A text group gets no save and restore of its own, so a clip set by the texts in it stays in
    // force for the objects after the group. For other groups the restore ends whatever clip their
    // contents set.
    bool textGroup = ipVisIsTextGroup(group);
    if (!textGroup)
        if (int rc = job->context->callbacks.clipSave(job))
            return rc;
    if (ipVisIsShadeGroup(group) || ipVisIsFormGroup(group)) {
        bool masked = ipVisGetSoftMask(group) != nullptr;
        bool translucent = !job->ignoreOpacity && std::fabs(group->opacity - 1.0f) >= 0.0005f;
        bool blended = ipVisGetBlendMode(group) != IP_BLEND_NORMAL;
        if (masked || translucent || blended)
            job->stats.transparency++;
    }
    int rc = 0;
    // Counted while the group's contents are walked, however the walk ends.
    struct ShadeDepth {
        // Null for a group that is not a shade group, which makes the destructor do nothing. The
        // destructor also runs when an exception leaves this function for the handler in
        // ripRenderVisList.
        int32_t* depth;
        ~ShadeDepth()
        {
            if (depth)
                --*depth;
        }
    } shade {ipVisIsShadeGroup(group) ? &job->shadeDepth : nullptr};
    if (shade.depth)
        ++*shade.depth;
    IPVis* child = ipGroupGetFirstChild(group);
    // When clip paths are shown, the path is drawn before the contents and once more after them,
    // so the last drawing lies on top. inClipPath is raised around the callback alone, not around
    // the walk of the contents.
    if (job->showClipPaths && ipVisIsClipGroup(group) && child && ipVisIsClipPath(child)) {
        job->inClipPath = 1;
        rc = job->context->callbacks.drawPath(job, nullptr, nullptr, static_cast<IPVisPath*>(child), glyphContext, 0);
        job->inClipPath = 0;
    }
    if (!rc)
        rc = ripRenderVisList(job, child, glyphContext);
    if (!rc && job->showClipPaths && ipVisIsClipGroup(group) && child && ipVisIsClipPath(child)) {
        job->inClipPath = 1;
        rc = job->context->callbacks.drawPath(job, nullptr, nullptr, static_cast<IPVisPath*>(child), glyphContext, 0);
        job->inClipPath = 0;
    }
    if (!textGroup) {
        // The restore runs even when the contents failed, to keep saves and restores paired. The
        // first error is the one returned.
        int restore = job->context->callbacks.clipRestore(job);
        if (!rc)
            rc = restore;
    }
    return rc;
}

// While a document shows its OCR text for correction, the page's paths and
// images are drawn faint beneath it.
bool ocrCorrection(const RipRenderer* job)
{
    return job->page && ipDocGetOcrCorrection(ipPageGetDoc(job->page)) != nullptr;
}

// Draws one object whose opacity and visibility the caller has already settled. last is the object
// itself except after a clip run, where textClipRun moves it to the run's last text.
int renderVis(RipRenderer* job, IPVis* r, int glyphContext, IPVis** last)
{
    *last = r;
    RipCallbacks& cb = job->context->callbacks;
    // Objects whose transparency the writers cannot apply pixel by pixel go
    // through a group; the group draws them back through here.
    // A group is composited through the clip map byte by byte.
    switch (ripTransparencyKind(job, r, glyphContext)) {
    case RIP_DRAW_SOFT_MASK: ripClipMapFill(job); return softMaskDraw(job, r);
    case RIP_DRAW_OPACITY_GROUP: ripClipMapFill(job); return opacityGroupDraw(job, r);
    default: break;
    }
    switch (ipVisGetType(r)) {
    case IP_VIS_TEXT:
        countText(job, r);
        // Tested after the counting, so a text is counted even where nothing can show. A clipping
        // text may be passed over too: an empty clip stays empty however it is narrowed.
        if (ripClipBoxIsEmpty(job))
            return 0;
        // Text left out of the drawing still clips what follows it.
        if (clipsByMode(textMode(r)))
            return textClipRun(job, r, last);
        if (job->skipText)
            return 0;
        return cb.drawText(job, static_cast<IPVisText*>(r));
    case IP_VIS_PATH: {
        auto* path = static_cast<IPVisPath*>(r);
        job->stats.paths++;
        // Guides met in an ordinary walk are counted but not drawn; drawGuides hands them straight
        // to the path callback.
        if (ipPathGetGuideFlags(path) && !job->inGuides)
            return 0;
        // Objects of a glyph go on to the callback even when the clip box is empty.
        if (!glyphContext && ripClipBoxIsEmpty(job))
            return 0;
        // The factor multiplies the opacity already set for the object: 0.8 becomes 0.2.
        if (ocrCorrection(job))
            job->opacity *= 0.25f;
        if (ipPathGetPaintOp(path) == IP_PAINT_NONE)
            return 0;
        if (ipVisGetSoftMask(r))
            job->stats.transparency++;
        return cb.drawPath(job, nullptr, nullptr, path, glyphContext, 0);
    }
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
        job->stats.images++;
        if (ipImageGetSMask(r))
            job->stats.transparency++;
        if (!glyphContext && ripClipBoxIsEmpty(job))
            return 0;
        if (ocrCorrection(job))
            job->opacity *= 0.25f;
        {
            // Image rows blend through the row writers in the image's mode
            // (one its group applies already is not applied again).
            int saved = job->blendMode;
            // The mode is set for this one callback and put back right after it, whatever the
            // callback returns.
            int mode = ipVisGetBlendMode(r);
            if (!job->inOpacityMask && mode != job->groupBlendMode)
                job->blendMode = mode;
            int rc = cb.drawImage(job, &r->quad, r);
            job->blendMode = saved;
            return rc;
        }
    case IP_VIS_GROUP: return drawGroup(job, r, glyphContext);
    default: return 0;
    }
}

// The area of the job in the page's own (unturned) space.
OLKRect areaOnPage(const RipRenderer* job)
{
    // Worked out afresh for each list, because pageMatrix changes between calls: ripDrawType3Text
    // moves it to each glyph's origin. If the matrix has no inverse the area is used as it stands,
    // and the error is cleared so that it is not taken for a failure of the drawing.
    IPMatrix inverse;
    OLKRect a = job->area;
    if (calcInverseMatrix(&inverse, &job->pageMatrix) == 0)
        ipRectTransform(&a, &inverse, &a);
    olkClearError();
    return rectNormalised(&a);
}

// Walks siblings only, without entering groups. The guides are drawn at full opacity, and the
// job's opacity and inGuides flag are put back before the page's own objects are walked.
int drawGuides(RipRenderer* job, IPVis* first)
{
    if (job->exportMode || !job->page || !ipDocGetShowGuides(ipPageGetDoc(job->page)))
        return 0;
    job->inGuides = 1;
    float opacity = job->opacity;
    job->opacity = 1.0f;
    int rc = 0;
    for (IPVis* v = first; v && !rc && !ripClipBoxIsEmpty(job); v = ipVisGetNextSibling(v))
        if (ipVisGetType(v) == IP_VIS_PATH && ipPathGetGuideFlags(static_cast<IPVisPath*>(v))
            && !ipVisIsHidden(job->page, v)) {
            job->curVis = v;
            rc = job->context->callbacks.drawPath(job, nullptr, nullptr, static_cast<IPVisPath*>(v), 0, 0);
        }
    job->opacity = opacity;
    job->inGuides = 0;
    return rc;
}

} // namespace

// The callback table is copied, so the caller's need not outlive this call, but it must not be
// null. The document and page are held by pointer only and must outlive the context.
RipRenderContext* ripRenderContextCreate(IPDoc* doc, IPPage* page, const RipCallbacks* callbacks)
{
    if (!doc || !page)
        return nullptr;
    auto* context = static_cast<RipRenderContext*>(olkcalloc(sizeof(RipRenderContext), "Render"));
    if (!context)
        return nullptr;
    context->doc = doc;
    context->page = page;
    context->callbacks = *callbacks;
    return context;
}

// Takes off the decorations ripBeginPage put on the page, so it has to run while the page still
// exists. A null context is accepted.
void ripRenderContextFree(RipRenderContext* context)
{
    if (context)
        ipPageRemoveDecorations(context->page);
    std::free(context);
}

// Must run before the first ripRenderBand, which relies on the object list and the boxes set here.
// It returns 0 even for unreadable content; the trouble is told through parseError.
int ripBeginPage(RipRenderer* job, RipRenderContext* context)
{
    job->parseError = 0;
    int status = 0;
    context->firstVis = ipPageGetFirstVisObj(context->page, &status);
    // Content that cannot be read at all draws a blank page, reported with
    // its status as content read only in part is. A page read before (by a
    // render that was stopped, or by a tool) reports what its read met: the
    // report does not depend on who read the page first.
    job->parseError = status ? status : context->page->contentReadError;
    olkClearError();
    ipPageGetMediaBox(context->page, &context->mediaBox);
    ipPageGetCropBox(context->page, &context->cropBox);
    // Decorating may change which object comes first, so the head of the list is fetched again
    // once it succeeds.
    if (ipTLDecoratePage(context->page, context->firstVis, nullptr) == 0)
        context->firstVis = ipPageGetFirstVisObj(context->page, nullptr);
    return 0;
}

// Band 1 has to be drawn first: it alone prepares the list and starts the progress, and later
// bands use the list head that preparation left in the context. An error returns without
// finishBand, while a cancel still goes through it.
int ripRenderBand(RipRenderer* job, RipRenderContext* context)
{
    ipPageStampRenderTime(context->page);
    job->clipRebuild = 0;
    if (int rc = context->callbacks.beginBand(job, &context->mediaBox, &context->cropBox))
        return rc;
    job->context = context;
    // Outline display is off during preparation and put back before the result is looked at, so a
    // failure cannot leave it off.
    int saved = ipGetShowOutlines();
    ipSetShowOutlines(0);
    int rc = job->bandIndex == 1 ? ripPrepareVisList(job, &context->firstVis, 1) : 0;
    ipSetShowOutlines(saved);
    job->firstVis = context->firstVis;
    if (rc)
        return rc;
    if (job->bandIndex == 1)
        progressStart(job, context);
    if (!job->progressState.cancelled) {
        if (job->bandOutput) {
            job->lastFlush = std::chrono::steady_clock::now();
            job->dirtyRect = OLKRect {0, 0, 0, 0};
            job->flushMargin = 0;
        }
        job->opacity = 1.0f;
        if (job->progressState.progress && olkProgressCheckCancel(job->progressState.progress)) {
            job->progressState.cancelled = 1;
        } else {
            // The order is the stacking order: guides lie under the page's objects, annotations
            // above them, and form fields on top.
            IPVis* guides = job->exportMode ? nullptr : ipPageGetFirstGuideObj(context->page);
            if (guides)
                rc = drawGuides(job, guides);
            if (!rc)
                rc = ripRenderVisList(job, context->firstVis, 0);
            if (!rc && !job->noAnnotations)
                rc = ripRenderAnnotations(job, context);
            if (!rc)
                rc = ripRenderFormFields(job, context);
            if (!rc && job->bandOutput)
                rc = refreshNoteObject(job, nullptr, 1);
            if (rc)
                return rc;
        }
    }
    olkClearError();
    return context->callbacks.finishBand(job);
}

// Walks one level of siblings; drawGroup calls back here for a group's children. The return value
// is 0 both at the end of the list and after a cancel.
int ripRenderVisList(RipRenderer* job, IPVis* first, int glyphContext)
{
    OLKRect area = areaOnPage(job);
    for (IPVis* r = first; r;) {
        OLKRect box = rectNormalised(&r->bbox);
        job->curVis = r;
        // Clip paths, clipping texts and clip groups are kept even outside the area, because they
        // affect objects that may lie inside it. Glyph objects, drawn while typeThreeMask is set,
        // are not tested against the area at all.
        bool drawable = !ipVisGetNoDraw(r) && !(job->skipSet && job->skipSet->count(r))
            && !ipVisIsHidden(job->page, r)
            && (boxesOverlap(box, area) || job->typeThreeMask || ipVisIsClipPath(r) || isClipText(r)
                || ipVisIsClipGroup(r) || ipGroupGetType(r) == IP_GROUP_INTERACTIVE || ipTextIsChartwell(r));
        if (!drawable) {
            job->prevVis = r;
            r = ipVisGetNextSibling(r);
            // Objects passed over still move the progress on, and a cancel is noticed among them
            // too.
            if (r && !ipVisGetNoDraw(r) && !glyphContext && progressStep(job))
                return 0;
            continue;
        }
        if (!job->ignoreOpacity || ripOwnsOpacity(job, r)) {
            job->opacity = ipGetShowOutlines() ? 1.0f : ipVisComputeOpacity(r);
            // The negated test also catches NaN. Such an object is passed over with everything in
            // it.
            if (!(job->opacity >= 0.0005f)) {
                job->prevVis = r;
                r = ipVisGetNextSibling(r);
                continue;
            }
            if (job->opacity > 1.0f)
                job->opacity = 1.0f;
            if (ripTextFamilyOverride(job, r) == RIP_TEXT_FADED)
                job->opacity = 0.2f;
            // Groups are left out because drawGroup does its own counting for shade and form
            // groups.
            if (job->opacity < 0.9995f && ipVisGetType(r) != IP_VIS_GROUP)
                job->stats.transparency++;
        } else if (job->groupOwner) {
            // Inside a group's contents what sets no opacity of its own is
            // drawn whole: the group applies the group's.
            job->opacity = 1.0f;
        }
        if (ipVisGetType(r) != IP_VIS_GROUP && ipVisGetBlendMode(r) != IP_BLEND_NORMAL)
            job->stats.transparency++;
        IPVis* last = r;
        int rc = 0;
        // An exception costs only this object, while an error code returned by renderVis ends the
        // whole walk.
        try {
            rc = renderVis(job, r, glyphContext, &last);
        } catch (const std::exception&) {
            // The object is abandoned; the page goes on.
            olkClearError();
            rc = 0;
        }
        if (rc)
            return rc;
        if (int refresh = refreshNoteObject(job, r, 0))
            return refresh;
        if (!glyphContext && !job->memoryMode && progressStep(job))
            return 0;
        // Going on from last instead of r steps over the texts a clip run has already used.
        job->prevVis = last;
        r = ipVisGetNextSibling(last);
    }
    return 0;
}

// Draws one object outside the walk, so none of the walk's tests are made and no opacity is set:
// the caller must have set job->opacity. groupObject names the object meanwhile, and its former
// value comes back afterwards because these calls can nest.
int ripRenderVisOne(RipRenderer* job, IPVis* vis)
{
    IPVis* saved = job->groupObject;
    job->groupObject = vis;
    IPVis* last = vis;
    int rc = renderVis(job, vis, 0, &last);
    job->groupObject = saved;
    return rc;
}

// ---- clip stack ------------------------------------------------------------------

int ripClipSave(RipRenderer* job)
{
    // Depths 0 to RIP_CLIP_DEPTH_MAX are all stored, so the stack needs one entry more than that
    // constant.
    if (job->clipDepth > RIP_CLIP_DEPTH_MAX) {
        // Deeper saves are ignored; counting them keeps each restore with its save.
        job->clipIgnoredSaves++;
        return 0;
    }
    RipClipEntry& e = job->clipStack[job->clipDepth];
    // The entry takes the map's pointer, not a copy of its bytes, so several entries and the job
    // can hold the same map. Code that frees a map has to check for that, as the restore does.
    e.map = job->clipMap;
    e.box = job->clipBox;
    for (int i = 0; i < 4; i++)
        e.boxI[i] = job->clipBoxI[i];
    e.active = job->clipActive;
    job->clipRebuild = 1;
    job->clipDepth++;
    return 0;
}

int ripClipRestore(RipRenderer* job)
{
    job->clipMapFresh = 1;
    // Ignored saves were the innermost ones, so they are undone first: after two of them, two
    // restores only count down and the third takes an entry off the stack.
    if (job->clipIgnoredSaves > 0) {
        job->clipIgnoredSaves--;
        return 0;
    }
    if (job->clipDepth == 0)
        return 0;
    RipClipEntry& e = job->clipStack[job->clipDepth - 1];
    // An entry saved before there was a map leaves the present map, box and active flag as they
    // are; only the depth goes down.
    if (e.map) {
        if (job->clipMap != e.map) {
            bool held = false;
            // The present map is freed only if no outer entry still holds it; otherwise a later
            // restore would bring back freed memory. The top entry is left out of the search
            // because it was compared just above.
            for (int i = 0; i < job->clipDepth - 1 && !held; i++)
                held = job->clipStack[i].map == job->clipMap;
            if (!held)
                ripClipMapFree(job, job->clipMap);
        }
        job->clipMap = e.map;
        job->clipBox = e.box;
        for (int i = 0; i < 4; i++)
            job->clipBoxI[i] = e.boxI[i];
        job->clipActive = e.active;
    }
    e.map = nullptr;
    job->clipDepth--;
    job->bandLocalCoords = 0;
    return 0;
}

void ripClipStackFree(RipRenderer* job)
{
    // The job's current map goes into the set first, so it is kept and stays with the job. A map
    // held by several entries is freed once, at its first appearance.
    std::set<uint8_t*> freed;
    if (job->clipMap)
        freed.insert(job->clipMap);
    for (int i = 0; i < job->clipDepth; i++) {
        uint8_t* map = job->clipStack[i].map;
        if (map && freed.insert(map).second)
            ripClipMapFree(job, map);
        job->clipStack[i].map = nullptr;
    }
    job->clipDepth = 0;
    job->clipIgnoredSaves = 0;
}

// Takes a rectangle in page space and only ever makes the clip smaller. An empty box is left
// alone, since its zeros are a marker and not an edge to intersect with.
void ripClipNarrow(RipRenderer* job, const OLKRect* rect)
{
    if (ripClipBoxIsEmpty(job))
        return;
    OLKRect r = *rect;
    ipRectTransform(&r, &job->pageMatrix, &r);
    r = rectNormalised(&r);
    OLKRect d {static_cast<float>(r.top * job->scaleY), static_cast<float>(r.left * job->scaleX),
        static_cast<float>(r.bottom * job->scaleY), static_cast<float>(r.right * job->scaleX)};
    OLKRect& c = job->clipBox;
    // In numbers: a left and right of 10 and 50 at a scaleX of 2 become 20 and 100, and a clip
    // from 0 to 60 is narrowed to 20 to 60.
    OLKRect n {std::min(c.top, d.top), std::max(c.left, d.left), std::max(c.bottom, d.bottom), std::min(c.right, d.right)};
    // No overlap, or a mere shared edge, is stored as all zeros, the one form ripClipBoxIsEmpty
    // recognises.
    if (!(n.left < n.right && n.bottom < n.top)) {
        c = OLKRect {0, 0, 0, 0};
        for (int i = 0; i < 4; i++)
            job->clipBoxI[i] = 0;
        return;
    }
    c = n;
    // The order here is top, bottom, left, right, unlike that of OLKRect's own fields.
    job->clipBoxI[0] = ripRound(n.top);
    job->clipBoxI[1] = ripRound(n.bottom);
    job->clipBoxI[2] = ripRound(n.left);
    job->clipBoxI[3] = ripRound(n.right);
}

bool ripClipBoxIsEmpty(const RipRenderer* job)
{
    const OLKRect& c = job->clipBox;
    return c.top == 0 && c.left == 0 && c.bottom == 0 && c.right == 0;
}

// ---- preparation -----------------------------------------------------------------

namespace {

// The family a font is compared by, as the name keys reduce it.
std::string familyOf(const char* name)
{
    // A null name is treated as an empty one, and the whole key is used when no family comes out
    // of it.
    char key[512], family[512];
    ipFontNameGetFamilyName(nullptr, key, name ? name : "", family, 1);
    return family[0] ? family : key;
}

// Both sides are reduced by familyOf and compared without regard to case. A text without a font
// counts as not listed, so the filter shows it faded.
bool familyListed(const RipFamilyList* list, IPFont* font)
{
    if (!font)
        return false;
    char name[256];
    ipFontGetName(font, name, sizeof name);
    std::string family = familyOf(name);
    for (int32_t i = 0; i < list->count; i++)
        if (list->names && list->names[i] && strcasecmp(familyOf(list->names[i]).c_str(), family.c_str()) == 0)
            return true;
    return false;
}

// The font family filter: its choices go into the job, never onto the page.
int applyFamilyFilter(RipRenderer* job, IPVis* first)
{
    // Made on first use and kept in the job. Allocation does not throw here, so that running out
    // of memory comes back as an error code.
    if (!job->skipSet)
        job->skipSet = new (std::nothrow) std::set<const IPVis*>();
    if (!job->textOverrides)
        job->textOverrides = new (std::nothrow) std::map<const IPVis*, uint8_t>();
    if (!job->skipSet || !job->textOverrides)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "font family filter");
    OLKRect area = areaOnPage(job);
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        int type = ipVisGetType(v);
        // Groups are not put in skipSet, since skipping one would also drop the texts in it. Clip
        // paths stay so that those texts are clipped as before.
        if (type == IP_VIS_GROUP || ipVisIsClipPath(v))
            continue;
        if (type == IP_VIS_TEXT) {
            // A text outside the area gets no entry, and ripTextFamilyOverride then answers 0,
            // meaning no override.
            if (boxesOverlap(rectNormalised(&v->bbox), area))
                (*job->textOverrides)[v] = familyListed(job->familyFilter, ipTextGetFont(v)) ? RIP_TEXT_BLACK
                                                                                              : RIP_TEXT_FADED;
            continue;
        }
        // What is left, such as paths and images, is skipped by the walk, so only text is painted
        // under the filter.
        job->skipSet->insert(v);
    }
    return 0;
}

} // namespace

int ripTextFamilyOverride(const RipRenderer* job, const IPVis* text)
{
    if (!job->textOverrides || !text)
        return 0;
    auto it = job->textOverrides->find(text);
    return it == job->textOverrides->end() ? 0 : it->second;
}

// Call it before the walk: it fills the job's choices and may replace the head of the list. With a
// family filter, band suppression and shading preparation are both passed over.
int ripPrepareVisList(RipRenderer* job, IPVis** list, int pageRender)
{
    (void)pageRender;
    IPVis* first = list ? *list : nullptr;
    if (job->familyFilter) {
        if (int rc = applyFamilyFilter(job, first))
            return rc;
        ripResetWriters(job);
        ipPageSetRenderMark(job->page, 1);
        return 0;
    }
    // Monochrome band suppression: its choices belong to this job alone.
    if (job->device.code == RIP_DEVICE_MONO || job->device.bitsPerPixel == 1) {
        for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
            if (ipVisGetNoDraw(v) || ipVisGetType(v) != IP_VIS_PATH)
                continue;
            auto* path = static_cast<IPVisPath*>(v);
            int op = ipPathGetPaintOp(path);
            if ((op == IP_PAINT_FILL || op == IP_PAINT_EOFILL) && !ipPathIsStroked(path, 1)) {
                IPVis* next = bandSuppressRun(job, v);
                // The loop's own step then moves on past next, so next itself is not examined as
                // the start of another run.
                if (next)
                    v = next;
            }
        }
    }
    // Remembered so that the loop below climbs only through groups added during shading
    // preparation, and stops at what already stood before the list.
    IPVis* before = first ? first->prev : nullptr;
    if (int rc = ripShadingPrepare(job, first))
        return rc;
    // A shading expanded in place puts its path under new groups; when that
    // path led the list, the list now starts at the outermost of them (walked
    // from the path, the draw would end with the path's group).
    while (first && first->prev && first->prev != before && ipVisIsGroup(first->prev)
        && static_cast<IPVisGroup*>(first->prev)->firstChild == first)
        first = first->prev;
    if (list)
        *list = first;
    ripResetWriters(job);
    ipPageSetRenderMark(job->page, 1);
    return 0;
}
