// The form-field pass: each widget's appearance for its current value (the
// normal appearance, or the one its state names for check boxes and radio
// buttons) drawn over the page after the annotations, fitted to the
// widget's rectangle.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkerrors.h"
#include "ipannotappearance.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "ripprivate.h"

#include <algorithm>
#include <cmath>

namespace {

// Widget flags (/F) that decide whether a field shows.
constexpr int kRipFieldsHidden = 1 << 1;
constexpr int kRipFieldsPrint = 1 << 2;
constexpr int kRipFieldsNoView = 1 << 5;
// The first block of the arena an appearance is read into.
constexpr size_t kRipFieldsArenaBlock = 16 * 1024;

IPObj* ripFieldsResolve(IPDoc* doc, IPDict* dict, const char* key)
{
    return dict ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, key, -1)) : nullptr;
}

// The appearance stream for the widget's current state: N itself when it is
// a stream; from a dictionary of states the one AS names, or the only one
// when AS is missing. NULL when there is none (an Off state that draws
// nothing has no entry either).
IPStream* ripFieldsCurrentStream(IPDoc* doc, IPDict* widget)
{
    IPObj* ap = ripFieldsResolve(doc, widget, "AP");
    if (!ap || ap->type != IPOBJ_DICT)
        return nullptr;
    IPObj* n = ripFieldsResolve(doc, ap->v.dict, "N");
    if (!n)
        return nullptr;
    if (n->type == IPOBJ_STREAM)
        return n->v.stream;
    if (n->type != IPOBJ_DICT)
        return nullptr;
    IPObj* as = ripFieldsResolve(doc, widget, "AS");
    IPObj* chosen = nullptr;
    if (as && as->type == IPOBJ_NAME && as->v.name) {
        chosen = ripFieldsResolve(doc, n->v.dict, as->v.name->text);
    } else if (ipDictGetCount(n->v.dict) == 1) {
        IPDictEntry* e = ipDictFirstEntry(n->v.dict);
        chosen = e ? ipDocResolveValueQuiet(doc, ipDictEntryGetValue(e)) : nullptr;
    }
    return chosen && chosen->type == IPOBJ_STREAM ? chosen->v.stream : nullptr;
}

// The matrix from the drawing to the page: the drawing's box mapped onto
// the widget's rectangle, as PDF places an appearance. Without a usable box
// the drawing's origin goes to the rectangle's corner.
IPMatrix ripFieldsPlacement(IPDoc* doc, IPStream* stream, const OLKRect* rect)
{
    OLKRect r = rectNormalised(rect);
    IPMatrix m {1, 0, 0, 1, r.left, r.bottom};
    OLKRect box {0, 0, 0, 0};
    if (!ripAppearanceBox(doc, stream, &box))
        return m;
    float fx = (r.right - r.left) / (box.right - box.left), fy = (r.top - r.bottom) / (box.top - box.bottom);
    if (!(fx > 0) || !(fy > 0) || !std::isfinite(fx) || !std::isfinite(fy) || fx > 1e4f || fy > 1e4f)
        fx = fy = 1;
    m.a = fx;
    m.d = fy;
    m.e = r.left - fx * box.left;
    m.f = r.bottom - fy * box.bottom;
    return m;
}

// Reads and draws one field's appearance. 0 or the status of the drawing.
int ripFieldsDrawOne(RipRenderer* job, RipRenderContext* context, IPField* field)
{
    IPPage* page = context->page;
    IPDoc* doc = ipPageGetDoc(page);
    IPStream* stream = ripFieldsCurrentStream(doc, ipFieldGetWidget(field));
    const OLKRect* rect = ipFieldGetRect(field);
    // A rectangle without width or height shows nothing of the drawing.
    if (!stream || !rect || !rectIsFinite(rect) || std::fabs(rect->right - rect->left) < 1e-3f
        || std::fabs(rect->top - rect->bottom) < 1e-3f)
        return 0;
    OLKChain* arena = olkChainCreate(kRipFieldsArenaBlock);
    if (!arena)
        return olkGetError();
    IPVis* first = ipAnnotParseAppearance(page, stream, arena);
    // An appearance that does not read leaves the field undrawn; the page
    // draws on.
    olkClearError();
    int rc = 0;
    if (first) {
        ipVisListUpdateOpacity(first);
        rc = ripPrepareVisList(job, &first, 0);
        if (!rc) {
            IPDict* resources = ipDictGetQuietDict(ipStreamGetDict(stream), "Resources");
            bool pushed = resources && ipPagePushResources(page, resources) == 0;
            olkClearError();
            IPMatrix saved = job->pageMatrix, placement = ripFieldsPlacement(doc, stream, rect);
            ipMatrixMultiply(&job->pageMatrix, &placement, &saved);
            int savedAppearance = job->inAppearance;
            job->inAppearance = 1;
            int showOutlines = ipGetShowOutlines();
            ipSetShowOutlines(0);
            OLKRect box;
            bool clipped = ripAppearanceBox(doc, stream, &box);
            olkClearError();
            rc = ripRenderAppearanceList(job, first, clipped ? &box : nullptr);
            ipSetShowOutlines(showOutlines);
            job->inAppearance = savedAppearance;
            job->pageMatrix = saved;
            job->opacity = 1.0f;
            if (pushed)
                ipPagePopResources(page);
        }
        ipVisListFreeImageData(page, first, doc);
    }
    olkChainFree(arena);
    return rc;
}

} // namespace

bool ripFieldIsDrawn(int kind, int fieldFlags, int annotFlags, uint32_t exportMode, uint32_t printing)
{
    if (annotFlags & kRipFieldsHidden)
        return false;
    if (printing ? !(annotFlags & kRipFieldsPrint) : (annotFlags & kRipFieldsNoView) != 0)
        return false;
    // In an export every field's appearance is drawn. On the screen those
    // drawn as they are (read-only text, signatures, kind 6; link buttons
    // only under a field editor, which the renderer never has), and an
    // editable text field's, which stands for the printing appearance of its
    // value; the other kinds are the view's controls.
    if (exportMode)
        return true;
    IPField record {};
    record.kind = static_cast<uint8_t>(kind);
    record.flags = fieldFlags;
    return ipFieldIsDrawnStatic(&record, 0) || ipFieldIsEditableText(&record);
}

int ripRenderFormFields(RipRenderer* job, RipRenderContext* context)
{
    if (!job || !context || !context->page)
        return 0;
    IPField* fields = ipPageGetFields(context->page);
    // Records that cannot be read leave the page without fields; it draws on.
    olkClearError();
    if (!fields)
        return 0;
    uint8_t showClipPaths = job->showClipPaths;
    job->showClipPaths = 0;
    int rc = 0;
    for (IPField* f = fields; f && !rc; f = ipFieldGetNext(f)) {
        if (!ipFieldGetWidget(f)
            || !ripFieldIsDrawn(ipFieldGetType(f), ipFieldGetFlags(f), ipFieldGetAnnotFlags(f),
                job->exportMode, job->printing))
            continue;
        rc = ripFieldsDrawOne(job, context, f);
    }
    job->showClipPaths = showClipPaths;
    return rc;
}
