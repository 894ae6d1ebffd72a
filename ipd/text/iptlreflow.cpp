// Laying a chain of text lines out again after an edit: one paragraph by its
// alignment, the walk over the chain's changed paragraphs, the chain-level
// steps around it (closing up, inner breaks, overset, re-homing) and the
// in-place layout of a range of lines.
#include "iptlreflow.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlautofit.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptllist.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<IPTLReflowFaultHook> g_reflowFaultHook {nullptr};

// A test seam: non-zero makes the step fail with the code the hook set.
int reflowFault(TLine* line, int where)
{
    IPTLReflowFaultHook hook = g_reflowFaultHook.load();
    return hook ? hook(line, where) : 0;
}

IPDoc* reflowDocOf(TLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

// Layout is not recorded (undo puts a chain back from its snapshot), but a
// box that layout changed is, while an edit's undo group is open: a one-line
// box widened for a line let run past its edge keeps that width when shorter
// text comes back, so undoing the edit must give the box its old size.
class ReflowBoxRecord
{
public:
    explicit ReflowBoxRecord(TLine* first)
    {
        IPDoc* doc = reflowDocOf(first);
        IPSelect* sel = doc ? ipDocGetSelection(doc) : nullptr;
        if (!sel || sel->undoMarkLevel <= 0 || ipSelectUndoIsSuspended(sel) || !ipDocTLUndoOn(doc))
            return;
        int count = 0;
        IPVis** galleys = ipTLGetGalleys(first, -1, &count, 0);
        if (!galleys) {
            olkClearError();
            return;
        }
        for (int i = 0; i < count; i++)
            if (const OLKQuad* quad = ipTLGalleyGetQuad(galleys[i]))
                boxes_.push_back({galleys[i], *quad});
        std::free(galleys);
    }
    // One box step per box whose quad the layout changed, holding the old one.
    int record()
    {
        for (const Box& b : boxes_) {
            const OLKQuad* now = ipTLGalleyGetQuad(b.galley);
            if (!now || std::memcmp(now, &b.quad, sizeof b.quad) == 0)
                continue;
            OLKQuad after = *now;
            ipTLGalleySetQuad(b.galley, &b.quad);
            int rc = ipTLRecordGalleyBBox(nullptr, b.galley);
            ipTLGalleySetQuad(b.galley, &after);
            if (rc)
                return rc;
        }
        return 0;
    }

private:
    struct Box {
        IPVis* galley;
        OLKQuad quad;
    };
    std::vector<Box> boxes_;
};

// Undo recording of the document's store held off for a scope (one level).
struct ReflowUndoSuspension {
    explicit ReflowUndoSuspension(IPDoc* doc)
        : sel(doc ? ipDocGetSelection(doc) : nullptr)
    {
        if (sel)
            ipSelectUndoSuspend(1, sel);
    }
    ~ReflowUndoSuspension()
    {
        if (sel)
            ipSelectUndoSuspend(0, sel);
    }
    ReflowUndoSuspension(const ReflowUndoSuspension&) = delete;
    ReflowUndoSuspension& operator=(const ReflowUndoSuspension&) = delete;
    IPSelect* sel;
};

// The document's reflowing flag raised for a scope, its old value restored.
struct ReflowingFlag {
    explicit ReflowingFlag(IPDoc* d)
        : doc(d)
        , old(d ? ipDocSetTLBuilding(d, 1) : 0)
    { }
    ~ReflowingFlag()
    {
        if (doc)
            ipDocSetTLBuilding(doc, old);
    }
    ReflowingFlag(const ReflowingFlag&) = delete;
    ReflowingFlag& operator=(const ReflowingFlag&) = delete;
    IPDoc* doc;
    int old;
};

// The per-thread layout settings as they were on entry, put back on exit.
struct ReflowSettingsKeep {
    ReflowSettingsKeep()
        : remedy(ipGetOversetRemedy())
        , singleLine(ipGetWordWrapSingleLineParas())
        , squeeze(ipGetJustifySqueeze())
    { }
    ~ReflowSettingsKeep()
    {
        ipSetOversetRemedy(remedy);
        ipSetWordWrapSingleLineParas(singleLine);
        ipSetJustifySqueeze(squeeze);
    }
    ReflowSettingsKeep(const ReflowSettingsKeep&) = delete;
    ReflowSettingsKeep& operator=(const ReflowSettingsKeep&) = delete;
    int remedy, singleLine, squeeze;
};

// The largest size among the line's characters other than spaces and
// markers; the line's own size when it has none.
float reflowLineFontSize(TLine* line)
{
    float size = 0;
    for (int i = 0; i < line->numChars; i++) {
        if (ipTLCharIsMarker(line, i) || ipTLGetUnichar(line, i) <= 32)
            continue;
        IPVisText* c = ipTLGetChar(line, i);
        if (c)
            size = std::max(size, ipTextGetFontSize(c));
    }
    return size > 0 ? size : line->fontSize;
}

bool reflowEndsWith(TLine* line, int code)
{
    return line && line->numChars > 0 && ipTLCharIsMarker(line, line->numChars - 1)
        && ipTLGetUnichar(line, line->numChars - 1) == code;
}

// The line ends a paragraph: its last character is a paragraph mark (10 or 1).
bool reflowEndsPara(TLine* line)
{
    return reflowEndsWith(line, 10) || reflowEndsWith(line, 1);
}

bool reflowSameGalley(TLine* a, TLine* b)
{
    return a && b && a->galley == b->galley;
}

void reflowPutName(IPDict* dict, const char* key, const char* name)
{
    if (!dict)
        return;
    IPObj v;
    if (name)
        ipDictPut(dict, ipNameIntern(key), ipObjSetName(name, &v));
    else
        ipDictDelete(dict, ipNameIntern(key));
}

} // namespace

void ipTLSetReflowFaultHook(IPTLReflowFaultHook hook)
{
    g_reflowFaultHook.store(hook);
}

TLine* ipTLReflowPara(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    if (!line)
        return nullptr;
    if (line->numChars > 0) {
        IPVisText* first = ipTLGetChar(line, 0);
        if (first && first->font && ipFontGetWMode(static_cast<const IPFont*>(first->font)) == 1) {
            ipTLRespaceLine(line);
            return line;
        }
    }
    if (reflowFault(line, IP_TL_REFLOW_FAULT_PARA))
        return nullptr;
    TLine* at = line;
    int rc;
    switch (ipTLGetParaAlignCode(line)) {
    case 'C': rc = ipTLLayoutCentred(&at, hook, hookData); break;
    case 'F': rc = ipTLLayoutJustified(&at, hook, hookData); break;
    case 'R': rc = ipTLLayoutRight(&at, hook, hookData); break;
    default: rc = ipTLLayoutLeft(&at, hook, hookData); break;
    }
    if (rc)
        return nullptr;
    olkClearError();
    return at;
}

int ipTLReflowChain(TLine* line, void* hookData)
{
    TLine* first = ipTLGetFirst(line);
    if (!line || !first || !first->galley)
        return 0;
    IPDoc* doc = reflowDocOf(first);
    int rc = 0;
    ReflowBoxRecord boxes(first);
    {
        ReflowUndoSuspension suspension(doc);
        ReflowingFlag reflowing(doc);
        ipTLChainSaveBaseQuads(first);
        if (doc && doc->ocrCorrection) {
            int n = ipTLReflowInPlace(line, line, 0);
            rc = n < 0 ? -n : 0;
        } else {
            // Empty lines are closed up before anything is re-broken; the
            // run of empty lines left at the chain's end stays.
            for (TLine* l = first; l && l->next;) {
                if (l->numChars > 0) {
                    l = l->next;
                    continue;
                }
                if ((rc = ipTLCloseUpEmptyLine(l)) != 0)
                    break;
                while (l && l->numChars == 0)
                    l = l->next;
            }
            if (!rc) {
                first = ipTLGetFirst(line);
                IPVis* current = nullptr;
                for (TLine* l = first; l; l = l->next) {
                    if (l->galley != current) {
                        current = l->galley;
                        ipTLGalleyFillWithLines(current);
                    }
                    if ((rc = ipTLSplitAtInnerBreak(l)) != 0)
                        break;
                }
            }
            if (!rc) {
                // Changed list items get their markers again before the breaks.
                ipTLChainRefreshLists(first);
                ReflowSettingsKeep keep;
                if (ipTLGalleyGetFitMode(first->galley)) {
                    // The fit takes the text as it is: no growth while fitting.
                    IPVisGalley* head = ipTLGalleyOf(first->galley);
                    uint8_t vAlign = head ? head->vAlign : 0;
                    ipSetOversetRemedy(0);
                    rc = ipTLGalleyFit(line, nullptr, hookData);
                    if (head)
                        head->vAlign = vAlign;
                } else {
                    if (ipTLGalleyRestoreFitSizes(line->galley, nullptr, hookData, 1))
                        olkClearError();
                    rc = ipTLReflowLines(line, nullptr, hookData);
                }
            }
        }
    }
    if (!rc)
        rc = boxes.record();
    ipTLChainMarkPagesLaidOut(line);
    return rc;
}

namespace {

// The walk of ipTLReflowLines from the line q on (the chain's first line or
// the line after a paragraph just re-broken), then the chain's finish.
int reflowLinesFrom(TLine* first, TLine* q, IPTLHyphenFontHook hook, void* hookData)
{
    // The document keeps no field-appearance building state yet: overset is
    // always kept up to date.
    const bool fieldAppearance = false;
    ipTLChainUnrotate(first);
    long guard = 0;
    for (; q && guard < 10000000; guard++) {
        if (!q->changed || q->numChars == 0) {
            q = q->next;
            continue;
        }
        TLine* before = q->prev;
        ipPageSetEdited(q->page);
        TLine* r = ipTLReflowPara(q, hook, hookData);
        if (!r && olkGetError()) {
            int rc = olkGetError();
            ipTLChainRerotate(first);
            return rc;
        }
        if (r && reflowSameGalley(before, q) && ipTLGetSpaceAfter(before) < 0) {
            // A negative space after overlaps the paragraph above, whose
            // layout moved this one: a second pass settles it.
            r = ipTLReflowPara(q, hook, hookData);
            if (!r && olkGetError()) {
                int rc = olkGetError();
                ipTLChainRerotate(first);
                return rc;
            }
        }
        if (!r)
            break;
        for (TLine* l = r; l; l = l->next) {
            if (int rc = ipTLSplitAtInnerBreak(l)) {
                ipTLChainRerotate(first);
                return rc;
            }
        }
        ipTLMarkMisplacedPara(r);
        q = r->next;
    }
    if (!fieldAppearance)
        ipTLChainUpdateOverset(first);
    TLine* lastText = nullptr;
    for (TLine* l = first; l; l = l->next)
        if (l->numChars > 0)
            lastText = l;
    int minHeight = 0;
    if (lastText && ipTLGalleyGetCanGrow(lastText->galley, &minHeight)) {
        int rc = reflowFault(lastText, IP_TL_REFLOW_FAULT_GROW);
        if (!rc)
            rc = ipTLGalleyGrow(lastText);
        if (rc) {
            ipTLChainRerotate(first);
            return rc;
        }
        if (!fieldAppearance)
            ipTLChainUpdateOverset(first);
    }
    ipTLGalleyApplyVAlign(first->galley);
    int vAlign = ipTLGalleyGetVAlign(first->galley);
    if (vAlign && vAlign != 'T' && vAlign != 'F' && !fieldAppearance)
        ipTLChainUpdateOverset(first);
    ipTLChainRerotate(first);
    ipTLRehomeChars(first);
    return 0;
}

} // namespace

int ipTLReflowLines(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return 0;
    return reflowLinesFrom(first, first, hook, hookData);
}

int ipTLReflowBelowPara(TLine* last, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGetFirst(last);
    if (!first)
        return 0;
    // As the chain walk goes on after a paragraph: its lines split at inner
    // breaks, then what the paragraph's new height pushed out of place is
    // found and laid out again in its turn.
    for (TLine* l = last; l; l = l->next)
        if (int rc = ipTLSplitAtInnerBreak(l))
            return rc;
    ipTLMarkMisplacedPara(last);
    return reflowLinesFrom(first, last->next, hook, hookData);
}

namespace {

// Removes the line's final character when it is the marker code. 1 when one
// was removed.
bool reflowDropFinalMarker(TLine* line, int code)
{
    if (!reflowEndsWith(line, code))
        return false;
    if (ipTLDeleteChar(line, line->numChars - 1)) {
        olkClearError();
        return false;
    }
    return true;
}

bool reflowAppendMarker(TLine* line, int code)
{
    if (ipTLInsertChar(line, line->numChars, code, nullptr, 0, nullptr, nullptr)) {
        olkClearError();
        return false;
    }
    return true;
}

} // namespace

int ipTLReflowInPlace(TLine* first, TLine* last, int align)
{
    if (!first || !last || !first->galley)
        return 0;
    IPVis* galley = first->galley;
    IPDoc* doc = reflowDocOf(first);
    TLine* prev = first->prev;
    const bool startsPara = !prev || reflowEndsPara(prev);
    ReflowUndoSuspension suspension(doc);
    const OLKQuad keptQuad = galley->quad;

    // A soft hyphen at the range's end would be dropped by the layout.
    const bool hadSoftHyphen = ipTLEndsWithSoftHyphen(last) != 0;
    if (hadSoftHyphen)
        ipVisSetIntProp(doc, ipTLGetChar(last, last->numChars - 1), "SoftHyphen", 0);

    IPDict* para = ipTLGetParaAttribs(last);
    const char* ownAlignName = para ? ipStyleGetNameValue(para, "TextAlign") : nullptr;
    const int ownAlign = ipTLGetParaAlignCode(last);
    int used = align ? align : ownAlign;
    const bool lastEndsPara = reflowEndsPara(last);
    bool hadBreak = false, tempMark = false;
    if (lastEndsPara) {
        if (used == 'F')
            used = 'L';
    } else {
        hadBreak = reflowDropFinalMarker(last, 13);
        tempMark = reflowAppendMarker(last, 10);
        para = ipTLGetParaAttribs(last);
    }
    bool tempPrevBreak = false;
    IPObj keptIndent {};
    bool hadIndent = false;
    if (!startsPara) {
        tempPrevBreak = !reflowEndsWith(prev, 13) && reflowAppendMarker(prev, 13);
        if (IPObj* v = para ? ipDictGetQuietStr(para, "TextIndent", -1) : nullptr) {
            keptIndent = *v;
            hadIndent = true;
        }
        IPObj zero;
        if (para)
            ipDictPut(para, ipNameIntern("TextIndent"), ipObjSetInt(0, &zero));
    }
    // The range's paragraph is laid out by the alignment used.
    reflowPutName(para, "TextAlign", ipStyleAlignToName(used));

    // The range is a chain of its own while it is laid out.
    TLine* after = last->next;
    if (after) {
        after->prev = nullptr;
        last->next = nullptr;
    }
    int rc = 0;
    {
        ReflowSettingsKeep keep;
        ipSetWordWrapSingleLineParas(0);
        ipSetJustifySqueeze(1);
        const int keptFirstNoWrap = first->noWrap, keptLastNoWrap = last->noWrap;
        if (first == last) {
            first->noWrap = 1;
        } else {
            first->noWrap = 0;
            if (!lastEndsPara && !hadBreak)
                last->noWrap = 1;
        }
        ipTLChainUnrotate(first);
        const OLKQuad upright = galley->quad;
        OLKQuad q = upright;
        q.ll.y = q.lr.y = last->bbox.bottom;
        ipTLGalleySetQuad(galley, &q);
        first->changed = 1;
        TLine* r = ipTLReflowPara(first, nullptr, nullptr);
        const bool wantedJustified = align == 'F' || (align == 0 && ownAlign == 'F');
        if (r && wantedJustified && used != 'F' && first->bbox.right > first->endX + 0.01f) {
            reflowPutName(para, "TextAlign", ipStyleAlignToName(used));
            ipTLGalleySetQuad(galley, &upright);
            r = ipTLReflowPara(first, nullptr, nullptr);
        }
        if (!r)
            rc = olkGetError() ? olkGetError() : 0;
        ipTLChainRerotate(first);
        first->noWrap = keptFirstNoWrap;
        if (last->prev || last == first)
            last->noWrap = keptLastNoWrap;
    }

    // Lines the layout added after the range stay while they hold text; the
    // empty ones go, and the range joins the rest of the chain again.
    int count = 0;
    TLine* tail = last;
    for (TLine* l = last->next; l; l = l->next) {
        if (l->numChars > 0) {
            count++;
            tail = l;
        }
    }
    if (TLine* spare = tail->next) {
        spare->prev = nullptr;
        tail->next = nullptr;
        ipTLChainFreeChars(spare);
    }
    if (after)
        ipTLLink(tail, after);

    reflowPutName(para, "TextAlign", ownAlignName);
    if (!startsPara && para) {
        if (hadIndent)
            ipDictPut(para, ipNameIntern("TextIndent"), &keptIndent);
        else
            ipDictDelete(para, ipNameIntern("TextIndent"));
    }
    TLine* end = tail;
    while (end != first && end->numChars == 0 && end->prev)
        end = end->prev;
    if (tempMark)
        reflowDropFinalMarker(end, 10);
    if (hadBreak) {
        reflowAppendMarker(end, 13);
    } else if (!lastEndsPara && !hadSoftHyphen && end->numChars > 0
        && !ipTLCharIsMarker(end, end->numChars - 1) && ipTLGetUnichar(end, end->numChars - 1) > 32) {
        if (ipTLAppendSpacer(end, nullptr))
            olkClearError();
    }
    if (tempPrevBreak)
        reflowDropFinalMarker(prev, 13);
    if (hadSoftHyphen) {
        for (int i = end->numChars - 1; i >= 0 && i >= end->numChars - 3; i--) {
            int u = ipTLGetUnichar(end, i);
            if (u == 0x2D || u == 0xAD) {
                ipVisSetIntProp(doc, ipTLGetChar(end, i), "SoftHyphen", 1);
                break;
            }
        }
    }
    ipTLGalleySetQuad(galley, &keptQuad);
    return rc ? -rc : count;
}

namespace {

// A drawn character of the line that stands past either end of the line's
// measure (half a point of slack): a line kept whole overran its box.
bool reflowLineOverruns(TLine* line)
{
    for (int i = 0; i < line->numChars; i++) {
        if (ipTLCharIsMarker(line, i) || ipTLGetUnichar(line, i) <= 32)
            continue;
        const OLKRect& box = line->chars[i]->bbox;
        if (std::max(box.left, box.right) > line->endX + 0.5f
            || std::min(box.left, box.right) < line->startX - 0.5f)
            return true;
    }
    return false;
}

} // namespace

int ipTLFitLine(TLine* first, TLine* last, int align)
{
    if (!first || !last || !first->galley)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line to fit");
    int added = ipTLReflowInPlace(first, last, align);
    if (added < 0)
        return -added;
    // The range took more lines than it held.
    if (added > 0)
        return 1;
    // A range of one line is laid out without wrapping, however long.
    ipTLChainUnrotate(first);
    bool over = false;
    for (TLine* l = first; l && !over; l = l == last ? nullptr : l->next)
        over = reflowLineOverruns(l);
    ipTLChainRerotate(first);
    return over ? 1 : 0;
}

int ipTLUndoLayout(TLine* line, int wholeChain)
{
    if (!line)
        return 0;
    if (wholeChain)
        return ipTLReflowChain(line, nullptr);
    int n = ipTLReflowInPlace(line, line, 0);
    return n < 0 ? -n : 0;
}

void ipTLChainUpdateOverset(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return;
    TLine* last = ipTLGetLast(first);
    IPVis* lastGalley = last ? last->galley : nullptr;
    IPVis* current = nullptr;
    bool overset = false;
    auto finish = [&](IPVis* g) {
        if (g)
            ipTLGalleySetOverset(g, overset ? 1 : 0);
    };
    for (TLine* l = first; l; l = l->next) {
        if (l->galley != current) {
            finish(current);
            current = l->galley;
            overset = false;
        }
        if (l->galley != lastGalley || !l->galley)
            continue;
        bool text = false;
        for (int i = 0; i < l->numChars && !text; i++)
            text = ipTLGetUnichar(l, i) > 32;
        int state = 0;
        bool over = false;
        if (text) {
            // ipTLGetFitState measures with the galley's angle taken off
            // and a tolerance of 0.2 of the line's ascent.
            ipTLGetFitState(l, &state, nullptr);
            over = state == 1;
        }
        overset = overset || over;
        if (l->numChars > 0 && (ipTLAllHidden(l) != 0) != over) {
            ipTLSetHidden(l, over ? 1 : 0);
            l->changed = 1;
        }
    }
    finish(current);
}

void ipTLMarkMisplacedPara(TLine* r)
{
    if (!r)
        return;
    for (TLine* l = r; l; l = l->next) {
        l->fontSize = reflowLineFontSize(l);
        // Lines keep no misplaced mark of their own: the gap test below decides.
    }
    TLine* upper = r->prev ? r->prev : r;
    for (; upper && upper->next; upper = upper->next) {
        TLine* lower = upper->next;
        if (!reflowSameGalley(upper, lower) || lower->numChars == 0)
            continue;
        if (std::fabs(ipTLLineGapError(upper, lower, nullptr)) >= 0.1f) {
            lower->changed = 1;
            return;
        }
    }
}

float ipTLLineGapError(TLine* upper, TLine* lower, float* out)
{
    if (!upper || !lower)
        return 0;
    for (TLine* l : {upper, lower}) {
        if (l->numChars > 1 && ipTLCharIsMarker(l, 0)) {
            int c = ipTLGetUnichar(l, 0);
            if (c == 10 || c == 13)
                return 0;
        }
    }
    double angle = quadGetAngle(&upper->quad);
    OLKPoint origin = lower->origin;
    ipPointRotateAbout(&origin, upper->origin.x, upper->origin.y, -angle);
    float actual = upper->origin.y - origin.y;
    float expected = ipTLGetLineSpacing(lower, nullptr);
    if (reflowEndsPara(upper))
        expected += ipTLGetSpaceAfter(upper);
    if (out)
        *out = expected;
    return actual - expected;
}

void ipTLShiftGalleyLines(TLine* line, float dy)
{
    IPVis* galley = line ? line->galley : nullptr;
    for (TLine* l = line; l && l->galley == galley; l = l->next) {
        ipTLMoveLine(l, 0, dy);
        l->needsLayout = 1;
        l->changed = 1;
    }
}

int ipTLSplitAtInnerBreak(TLine* line)
{
    if (!line || line->numChars < 2)
        return 0;
    int at = -1;
    for (int i = 0; i < line->numChars - 1 && at < 0; i++)
        if (ipTLCharIsBreak(line, i))
            at = i;
    if (at < 0)
        return 0;
    IPDoc* doc = reflowDocOf(line);
    void* tracked = doc ? doc->trackedChar : nullptr;
    uint8_t trackedAfter = doc ? doc->trackedAfter : 0;
    // The moved words go in front of the next line's: when the two meet
    // letter to letter (lines read from a page end without a space), a
    // positioning space keeps them apart.
    if (ipTLJoinsNextWord(line))
        if (int rc = ipTLAppendSpacer(line, line->chars[line->numChars - 1]))
            return rc;
    TLSelection* sel = ipTLSelectBetween(line, at + 1, line, line->numChars);
    if (!sel)
        return olkGetError() ? olkGetError() : OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipTLSplitAtInnerBreak");
    TLCopy* copy = ipTLCopy(sel);
    int rc = copy ? ipTLSelectDelete(sel) : (olkGetError() ? olkGetError() : OLK_E_OUT_OF_MEMORY);
    std::free(sel);
    if (!rc) {
        ipTLCopySetMove(copy);
        if (!line->next)
            rc = ipTLChainAppendLine(line);
        if (!rc)
            rc = ipTLPasteChars(line->next, 0, copy);
    }
    std::free(copy);
    if (doc) {
        doc->trackedChar = tracked;
        doc->trackedAfter = trackedAfter;
    }
    if (line->next)
        line->next->changed = 1;
    line->changed = 1;
    return rc;
}

int ipTLSplitChainBreaks(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    for (TLine* l = first; l; l = l->next)
        if (int rc = ipTLSplitAtInnerBreak(l))
            return rc;
    IPDict* previous = nullptr;
    for (TLine* l = first; l; l = l->next) {
        if (!reflowEndsPara(l))
            continue;
        IPVisText* mark = nullptr;
        IPDict* dict = ipTLGetParaAttribs(l, &mark);
        if (dict && dict == previous && mark) {
            IPDict* copy = ipDictCopy(dict);
            if (!copy)
                return olkGetError() ? olkGetError() : OLK_E_OUT_OF_MEMORY;
            ipObjSetDict(copy, &mark->props);
            dict = copy;
        }
        previous = dict;
    }
    return 0;
}

void ipTLRehomeChars(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return;
    bool onePage = true;
    for (TLine* l = first; l && onePage; l = l->next)
        onePage = l->page == first->page;
    if (onePage)
        return;
    IPDoc* doc = reflowDocOf(first);
    for (TLine* l = first; l; l = l->next) {
        IPPage* page = l->page;
        OLKChain* arena = page ? page->arena : nullptr;
        if (!arena)
            continue;
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* old = l->chars[i];
            if (!old || olkChainContains(arena, old))
                continue;
            IPVisText* copy = ipTextCopyToPage(page, old);
            if (!copy) {
                olkClearError();
                continue;
            }
            ipPageInsertVisAfter(page, old, copy);
            ipPageRemoveVis(page, old);
            l->chars[i] = copy;
            if (doc && doc->trackedChar == old)
                doc->trackedChar = copy;
        }
    }
}

void ipTLChainSaveBaseQuads(TLine* line)
{
    IPVis* current = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->galley == current)
            continue;
        current = l->galley;
        if (IPVisGalley* g = ipTLGalleyOf(current))
            g->baseQuad = current->quad;
    }
}

int ipTLParaHasOwnFieldTab(TLine* line)
{
    IPObj* tabs = ipTLGetParaAttrib(line, "Tabs");
    int n = tabs ? ipArrayGetCountOf(tabs) : 0;
    IPDoc* doc = reflowDocOf(line);
    for (int i = 0; i < n; i++) {
        IPDict* stop = ipObjGetDictResolved(doc, ipObjGetArrayItem(tabs, i));
        IPObj* inherits = stop ? ipDictGetQuietStr(stop, "TabInheritsFID", -1) : nullptr;
        if (inherits && inherits->type == IPOBJ_BOOL && !ipObjGetBool(inherits))
            return 1;
    }
    return 0;
}

void ipTLChainMarkPagesLaidOut(TLine* line)
{
    IPPage* last = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->page && l->page != last) {
            l->page->editCountAtLineBuild = l->page->editCount;
            last = l->page;
        }
    }
}
