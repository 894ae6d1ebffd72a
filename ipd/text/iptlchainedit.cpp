// Chain membership tests, toggling a box in and out of a chain, pushing
// overset text on, and finding and removing the clips that hide editable text.
#include "iptlchain.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipselectappearance.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptlclip.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The clipping path of the nearest Clip group around the object, or NULL.
IPVis* enclosingClipPath(IPVis* vis)
{
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (!ipVisIsClipGroup(p))
            continue;
        IPVis* clip = ipGroupGetFirstChild(p);
        // An object that is itself the group's first child is that group's path, so this group
        // does not hide it and the search goes on outwards.
        if (clip && clip != vis)
            return clip;
    }
    return nullptr;
}

// A character that counts for clipping: not a marker, code above 32.
bool clipCountsChar(TLine* line, int i)
{
    return !ipTLCharIsMarker(line, i) && ipTLGetUnichar(line, i) > 32;
}

// The part of the character's box that lies inside the area (0..1).
float insideShare(const IPVis* c, const OLKRect* area)
{
    OLKRect box = rectNormalised(&c->bbox);
    float all = rectArea(&box);
    OLKRect both;
    if (!rectIntersection(&both, &box, area))
        return 0;
    // A box without area would divide by zero, so it counts as wholly inside once the intersection
    // accepts it. A box of area 50 with 20 inside gives 0.4.
    return all > 0 ? rectArea(&both) / all : 1;
}

} // namespace

int ipTLChainHasLine(TLine* line, TLine* other)
{
    if (!line || !other)
        return 0;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (l == other)
            return 1;
    return 0;
}

int ipTLChainHasGalley(TLine* line, IPVis* galley)
{
    if (!line || !galley)
        return 0;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (l->galley == galley)
            return 1;
    return 0;
}

// A galley without lines counts as an end too, since no text can follow it.
int ipTLGalleyIsChainEnd(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    return !last || !last->next ? 1 : 0;
}

// Without a line, the galley hit starts a new chain and its first line is returned. A galley
// already in the chain is taken out, and the result is the head of what remains, or null if it
// stood alone. Otherwise it is joined on, and the head of line's chain is returned even when the
// join was refused.
TLine* ipTLChainToggleGalleyAt(TLine* line, IPPage* page, float x, float y, float* out)
{
    if (out)
        *out = 0;
    if (!page)
        return nullptr;
    OLKPoint point = {x, y};
    IPVis* hit = nullptr;
    // The first match in the page's list wins. The test uses the galley's quad, not its bounding
    // box, so a point beside a rotated box does not hit it.
    for (Galley* entry = page->galleys; entry && !hit; entry = entry->next) {
        IPVis* g = entry->group;
        if (g && entry->firstLine && !ipTLGalleyIsDeleted(g) && !ipTLGalleyIsLocked(g)
            && quadContainsPoint(&g->quad, &point))
            hit = g;
    }
    if (!hit)
        return nullptr;
    ipPageSetEdited(page);
    if (!line)
        return ipTLGalleyGetFirstLine(hit);
    if (ipTLChainHasGalley(line, hit))
        return ipTLGalleyUnlink(hit);
    ipTLGalleyJoinChain(line->galley, hit);
    return ipTLGetFirst(line);
}

// The galleys are listed before the first unlink, because each unlink changes the links that tie
// them together. For A-B-C, taking out B leaves A-C, then taking out C leaves all three alone.
void ipTLChainUnlinkAll(TLine* line)
{
    int count = 0;
    IPVis** galleys = ipTLGetGalleys(line, -1, &count, 0);
    // The first galley is left alone once every later one has gone.
    for (int i = 1; i < count; i++)
        ipTLGalleyUnlink(galleys[i]);
    std::free(galleys);
}

// Moves the text from the first wholly hidden line to the galley's end into the start of the next
// galley. Every line after that first one goes along, so the reading order is kept. With no next
// galley or no hidden line it returns 0 and changes nothing.
int ipTLGalleyPushHiddenLines(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!first || !last || !last->next)
        return 0;
    TLine* hidden = nullptr;
    // The walk must stop at last, because next runs on into the lines of the following galley.
    for (TLine* l = first; l && !hidden; l = l == last ? nullptr : l->next)
        if (ipTLAllHidden(l))
            hidden = l;
    if (!hidden)
        return 0;
    TLine* target = last->next;
    if (int rc = ipTLRecordGalleyLink(last, target))
        return rc;
    // The moved text shows in its new box; a reflow hides what still hangs
    // below the chain's last box.
    for (TLine* l = hidden; l; l = l == last ? nullptr : l->next)
        ipTLSetHidden(l, 0);
    TLSelection* sel = ipTLSelectBetween(hidden, 0, last, last->numChars);
    if (!sel)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPDoc* doc = first->page ? first->page->doc : nullptr;
    // The flag is held across the cut and the paste, and its old value is put back before any
    // error is returned.
    int old = doc ? ipDocSetTLBuilding(doc, 1) : 0;
    int rc = 0;
    TLCopy* copy = ipTLCut(sel);
    std::free(sel);
    if (!copy) {
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else {
        ipTLCopySetMove(copy);
        // Index 0 puts the moved text ahead of what the next galley already holds.
        rc = ipTLPasteChars(target, 0, copy);
        std::free(copy);
    }
    if (doc)
        ipDocSetTLBuilding(doc, old);
    if (rc)
        return rc;
    // The end line is asked for again, since the cut may have changed the galley's lines. If
    // hidden is the galley's first line, ipTLMoveLinesToSpares keeps it, so the galley is not left
    // without lines.
    if (TLine* end = ipTLGalleyGetLastLine(galley))
        if ((rc = ipTLMoveLinesToSpares(hidden, end)))
            return rc;
    ipTLShowInvisibles(ipTLGalleyGetFirstLine(galley));
    return 0;
}

// Works from front to back and tests each galley only when its turn comes, after text pushed out
// of the one before has arrived. The first error stops the loop, and count then still tells how
// many pushes succeeded.
int ipTLChainPushOverset(TLine* line, int* count)
{
    if (count)
        *count = 0;
    int count0 = 0;
    int rc = 0;
    int n = 0;
    IPVis** galleys = ipTLGetGalleys(line, -1, &n, 0);
    int from = 0;
    // The first overset galley is looked for before anything is recorded, so a chain with nothing
    // to push gets no snapshots.
    while (from < n - 1 && !ipTLGalleyIsOverset(galleys[from]))
        from++;
    // The chain's last galley keeps what it cannot show: nothing follows it.
    if (from < n - 1) {
        rc = ipTLRecordChainSnapShotsForce(line);
        for (int i = from; i < n - 1 && !rc; i++) {
            if (!ipTLGalleyIsOverset(galleys[i]))
                continue;
            rc = ipTLGalleyPushHiddenLines(galleys[i]);
            if (!rc)
                count0++;
        }
    }
    std::free(galleys);
    if (count)
        *count = count0;
    return rc;
}

// Only the integer 1 allows clipped text; a missing dictionary, key or any other value means no.
// The error state is cleared, so a failed lookup does not surface later as someone else's error.
int ipTLGalleyAllowsClippedText(TLine* line)
{
    IPDict* dict = line && line->galley ? ipTLGalleyGetDict(line->galley) : nullptr;
    IPObj* v = dict ? ipDictGetQuietStr(dict, "AllowClippedText", IPOBJ_INT) : nullptr;
    olkClearError();
    return v && v->v.i == 1 ? 1 : 0;
}

// Sets the entry that makes ipTLChainHasClippedText pass over the galley's lines. A failed write
// is dropped, and the caller is not told.
void ipTLGalleySetAllowClippedText(TLine* line)
{
    IPDict* dict = line && line->galley ? ipTLGalleyGetDict(line->galley) : nullptr;
    if (dict && ipDictPutIntStr(dict, "AllowClippedText", 1))
        olkClearError();
}

IPVis* ipTLLineGetClip(TLine* line)
{
    if (!line || !line->galley || !line->page)
        return nullptr;
    OLKRect area;
    // With no visible area there is nothing to measure characters against, so the clip around the
    // galley itself is the answer.
    if (!ipVisGetVisibleRect(line->page, line->galley, &area))
        return enclosingClipPath(line->galley);
    for (int i = 0; i < line->numChars; i++) {
        if (ipTLCharIsMarker(line, i))
            continue;
        IPVis* c = line->chars[i];
        float share = insideShare(c, &area);
        // A printing character passes with at least half its box visible, a space with any
        // overlap. At a share of 0.4 a letter leads to its clip being returned, while a space does
        // not; at 0 neither passes.
        if (share > 0 && (share >= 0.5f || ipTLGetUnichar(line, i) <= 32))
            continue;
        // A character only the crop box hides has no clip to take away.
        if (IPVis* clip = enclosingClipPath(c))
            return clip;
    }
    return nullptr;
}

// Wholly hidden lines are skipped, because their text is overset and not cut off by a clip.
int ipTLChainHasClippedText(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->numChars == 0 || ipTLAllHidden(l) || ipTLGalleyAllowsClippedText(l))
            continue;
        if (ipTLLineGetClip(l))
            return 1;
    }
    return 0;
}

// A single counted character with any overlap makes the answer 0. Galleys without a visible area
// are passed over, so a chain with nothing to measure answers 1.
int ipTLChainAllOutsideClip(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        OLKRect area;
        if (!l->galley || !ipVisGetVisibleRect(l->page, l->galley, &area))
            continue;
        for (int i = 0; i < l->numChars; i++)
            if (clipCountsChar(l, i) && insideShare(l->chars[i], &area) > 0)
                return 0;
    }
    return 1;
}

int ipTLChainRemoveClips(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        IPPage* page = l->page;
        IPSelect* sel = page ? ipDocGetSelection(page->doc) : nullptr;
        if (!sel)
            continue;
        IPVis* last = nullptr;
        // Clips can be nested, so the line is asked again after each removal until none is found.
        // An error leaves the earlier removals in place.
        while (IPVis* clip = ipTLLineGetClip(l)) {
            // A path that stays after its removal would be found for ever.
            if (clip == last)
                break;
            last = clip;
            if (int rc = ipSelectDeleteObject(sel, page, clip, "Delete", nullptr))
                return rc;
            ipPageUpdateLastVisObj(page);
            ipPageSetEdited(page);
        }
    }
    return 0;
}

int ipTLRemoveTextClip(IPSelect* sel, IPPage* page, IPVis* group, OLKRect* area)
{
    if (!sel || !page || !group)
        return 0;
    // The clipping runs, gathered before the group dissolves: the group's
    // clip-only texts, or the runs of its clip-only text groups.
    std::vector<IPVis*> runs;
    for (IPVis* c = ipGroupGetFirstChild(group); c; c = c->next) {
        if (!ipVisIsClipText(c))
            continue;
        if (c->kind == IP_VIS_TEXT)
            runs.push_back(c);
        for (IPVis* t = ipGroupGetFirstChild(c); t; t = t->next)
            if (t->kind == IP_VIS_TEXT && ipVisIsClipText(t))
                runs.push_back(t);
    }
    if (area) {
        // The group's box is read here because the ungrouping below dissolves the group.
        OLKRect box = rectNormalised(&group->bbox);
        rectUnion(area, area, &box);
    }
    if (int rc = ipSelectUngroup(sel, page->pageIndex, area))
        return rc;
    for (IPVis* t : runs) {
        // The old state must be saved before the render mode is set, or undo would restore the new
        // one.
        if (int rc = ipSelectUndoSaveTextClip(sel, page, t))
            return rc;
        ipTextSetRenderMode(t, 0);
    }
    ipPageSetEdited(page);
    return 0;
}

// Only the first character of the chain's first line is examined. With reportOnce, a hit marks
// that line, and later calls with reportOnce return 0; without it the mark is neither read nor
// set.
int ipTLChainInSoftMaskedForm(TLine* line, int reportOnce)
{
    TLine* first = ipTLGetFirst(line);
    if (!first || first->numChars == 0 || (reportOnce && first->fieldGalleyDone))
        return 0;
    for (IPVis* p = ipVisGetParent(first->chars[0]); p; p = ipVisGetParent(p)) {
        if (ipVisIsFormGroup(p) && ipVisGetSoftMask(p)) {
            if (reportOnce)
                first->fieldGalleyDone = 1;
            return 1;
        }
    }
    return 0;
}

void ipTLChainMarkSingleLineGalleys(TLine* line)
{
    std::vector<IPPage*> pages;
    // A chain can span pages and have many lines on each, so the pages are gathered first and each
    // is marked once.
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->page && std::find(pages.begin(), pages.end(), l->page) == pages.end())
            pages.push_back(l->page);
    }
    for (IPPage* p : pages)
        ipPageMarkSingleLineGalleys(p);
}

int ipTLMarkWordChanged(TLine* line, int index)
{
    if (!line || line->numChars == 0)
        return 0;
    // The index is clamped into the line: in a line of 5 characters, 12 becomes 4 and -3 becomes
    // 0.
    if (index >= line->numChars)
        index = line->numChars - 1;
    TLSelection* word = ipTLSelectWord(line, index < 0 ? 0 : index);
    if (!word)
        return olkGetError();
    int rc = ipTLSelectMarkChange(word, 0);
    std::free(word);
    return rc;
}

// Marks the words at the two ends, not those between them. If the first fails, the second is not
// tried.
int ipTLSelectMarkEndWordsChanged(TLSelection* selection)
{
    if (!selection)
        return 0;
    int startIndex = 0, endIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    TLine* end = ipTLSelectGetEnd(selection, &endIndex);
    if (int rc = ipTLMarkWordChanged(start, startIndex))
        return rc;
    return ipTLMarkWordChanged(end, endIndex);
}
