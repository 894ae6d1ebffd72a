// Text undo: the group replay that undoes one named group of the document's
// undo store, text records here and object steps through the object undo.
#include "iptlundo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipfdict.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleysplit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlreflow.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "ipvisual.h"

namespace {

constexpr int kTluStepTypes = 256;
std::atomic<IPTLUndoStepHook> g_tluStepHooks[kTluStepTypes];
std::atomic<IPTLUndoDecorationHook> g_tluDecorationHook {nullptr};
std::atomic<IPTLUndoLayoutHook> g_tluLayoutHook {nullptr};

bool tluIsNoBox(const OLKRect& r)
{
    return r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0;
}

// A box of no width (a line of markers) still marks where to repaint.
void tluUnite(OLKRect* area, const OLKRect& box)
{
    OLKRect n = box;
    rectNormalise(&n);
    if (tluIsNoBox(n))
        return;
    if (tluIsNoBox(*area))
        *area = n;
    else
        rectUnion(area, area, &n);
}

void tluRequestReflow(IPUndoInfo* info)
{
    info->textChanged = 1;
}

// Lays a line out again (the line alone, in place) or its whole chain, when
// layout is installed; the request stays in the information either way.
int tluLayout(TLine* line, int wholeChain, IPUndoInfo* info)
{
    tluRequestReflow(info);
    IPTLUndoLayoutHook hook = g_tluLayoutHook.load();
    return hook && line ? hook(line, wholeChain) : 0;
}

void tluSetSelection(IPUndoInfo* info, TLine* line, IPVis* first, IPVis* last, int32_t length)
{
    auto* s = static_cast<TLSelection*>(olkcalloc(sizeof(TLSelection), "ipTLUndo:selection"));
    if (!s)
        return;
    s->line = line;
    s->first = first && first->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(first) : nullptr;
    s->last = last && last->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(last) : nullptr;
    s->length = length;
    std::free(info->selection);
    info->selection = s;
    info->hasSelection = 1;
    info->galleyRemoved = 0;
}

bool tluNextIsStep(IPUndoRecord* next, int type)
{
    if (!next || next->kind != IP_TL_UNDO_STEP || !next->payload)
        return false;
    return static_cast<const TLUndoStep*>(next->payload)->type == type;
}

// The index of a character in a line, or -1.
int tluIndexIn(TLine* line, const IPVis* c)
{
    for (int i = 0; line && i < line->numChars; i++)
        if (line->chars[i] == c)
            return i;
    return -1;
}

// The line holding a character, found from a line of its chain.
TLine* tluFindChar(TLine* line, const IPVis* c, int* index)
{
    int i = -1;
    TLine* found = c ? ipTLGetLineOfChar(line, c, &i) : nullptr;
    if (found) {
        int exact = tluIndexIn(found, c);
        if (exact >= 0) {
            *index = exact;
            return found;
        }
    }
    return nullptr;
}

// Takes a character out of its line and the page's object list; the object
// stays in the page's arena (the store may still name it).
void tluUnlinkChar(TLine* line, int index)
{
    IPVisText* c = line->chars[index];
    std::memmove(line->chars + index, line->chars + index + 1,
        sizeof(IPVisText*) * static_cast<size_t>(line->numChars - index - 1));
    line->numChars--;
    ipPageRemoveVis(line->page, c);
    c->prev = c->next = c->parent = nullptr;
    ipTLSetChanged(line);
}

// Whether an insertion undone later in the same run of records (no group
// mark between) takes a character out of this line's chain: that undo lays the
// whole chain out once both halves of an edit are back. Laying it out now
// would lay out a state the text never had (a replacement's old and new
// words together), and a one-line box that state overflows keeps the width
// it grew to.
bool tluChainLaidOutLater(IPSelect* sel, TLine* line)
{
    constexpr int kScanLimit = 100000;
    TLine* chain = ipTLGetFirst(line);
    for (int n = 0; sel && chain && n < kScanLimit; n++) {
        IPUndoRecord* r = ipSelectUndoPeekAt(sel, n);
        if (!r || r->kind == IP_UNDO_BEGIN || r->kind == IP_UNDO_END)
            return false;
        if (r->kind != IP_TL_UNDO_STEP || !r->payload)
            continue;
        auto* step = static_cast<const TLUndoStep*>(r->payload);
        if (step->type != TL_STEP_INSERT)
            continue;
        auto* edit = static_cast<const TLStepEdit*>(step);
        int index = -1;
        TLine* at = tluFindChar(edit->line, edit->object, &index);
        if (at && ipTLGetFirst(at) == chain)
            return true;
    }
    return false;
}

int tluUndoDelete(IPSelect* sel, const TLStepEdit* s, IPUndoInfo* info, IPUndoRecord* next)
{
    auto* c = static_cast<IPVisText*>(s->object);
    if (!c || !s->line || c->kind != IP_VIS_TEXT)
        return 0;
    int index = -1;
    if (tluFindChar(s->line, c, &index))
        return 0; // already back in a line
    TLine* line = nullptr;
    if (s->after && (line = tluFindChar(s->line, s->after, &index))) {
        // before the neighbour after
    } else if (s->before && (line = tluFindChar(s->line, s->before, &index))) {
        index++;
    } else {
        line = s->line;
        index = 0;
    }
    c->textMatrix.f = line->origin.y;
    if (index == 0)
        c->textMatrix.e = line->origin.x;
    c->prev = c->next = c->parent = nullptr;
    c->textAttr = static_cast<uint8_t>(c->textAttr & ~IP_TEXT_ATTR_DELETED);
    if (int rc = ipTLInsertCharObj(line, index, c))
        return rc;
    ipTLSetChanged(line);
    tluUnite(&info->area, c->bbox);
    tluUnite(&info->area, line->bbox);
    if (tluNextIsStep(next, TL_STEP_DELETE))
        return 0;
    if (tluChainLaidOutLater(sel, line)) {
        tluRequestReflow(info);
        return 0;
    }
    return tluLayout(line, info->reflowMode == 1 ? 0 : 1, info);
}

int tluUndoInsert(const TLStepEdit* s, IPUndoInfo* info, IPUndoRecord* next)
{
    int index = -1;
    TLine* line = tluFindChar(s->line, s->object, &index);
    if (!line)
        return 0; // no longer in a line
    tluUnite(&info->area, s->object->bbox);
    tluUnite(&info->area, line->bbox);
    tluUnlinkChar(line, index);
    if (index > 0 && index < line->numChars && ipTLCharIsSoftHyphen(line, index))
        index--;
    IPVis* at = index < line->numChars ? line->chars[index] : nullptr;
    tluSetSelection(info, line, at, at, 0);
    if (tluNextIsStep(next, TL_STEP_INSERT))
        return 0;
    return tluLayout(line, 1, info);
}

// Whether no galley of the line's chain keeps a snapshot of an earlier edit.
bool tluChainBackToFirstEdit(TLine* line)
{
    int count = 0;
    IPVis** galleys = ipTLGetGalleys(line, -1, &count, 0);
    if (!galleys) {
        olkClearError();
        return false;
    }
    bool back = true;
    for (int i = 0; i < count && back; i++) {
        IPVisGalley* g = ipTLGalleyOf(galleys[i]);
        back = g && g->snapshotCount == 0;
    }
    std::free(galleys);
    return back;
}

// Puts a galley's recorded line structure back.
int tluUndoSnapShot(const TLStepSnapShot* s, IPUndoInfo* info)
{
    IPVisGalley* g = ipTLGalleyOf(s->galley);
    if (!g || s->lineCount <= 0 || !s->lines)
        return 0;
    g->snapshotCount = s->snapshotCount;
    auto recorded = [s](const TLine* l) {
        for (int i = 0; i < s->lineCount; i++)
            if (s->lines[i] == l)
                return true;
        return false;
    };
    // Lines of the galley now that the snapshot does not name become spares.
    TLine* first = ipTLGalleyGetFirstLine(s->galley);
    std::vector<TLine*> extra;
    TLine* walk = first;
    for (; walk && walk->galley == s->galley && walk != s->lineAfter; walk = walk->next)
        if (!recorded(walk))
            extra.push_back(walk);
    // The line after the galley (recorded only on the galley's page).
    TLine* lineAfter = s->lineAfter ? s->lineAfter : walk;
    if (recorded(lineAfter))
        lineAfter = nullptr;
    // Recorded lines layout made spare come out of the spare list.
    TLine** link = &g->spareLines;
    while (*link) {
        if (recorded(*link))
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
    for (TLine* spare : extra) {
        tluUnite(&info->area, spare->bbox);
        spare->numChars = 0;
        spare->prev = nullptr;
        spare->next = g->spareLines;
        g->spareLines = spare;
    }
    // The galley's objects go back into its group in recorded order.
    g->firstChild = nullptr;
    IPVis* prev = nullptr;
    int c = 0;
    for (int i = 0; i < s->lineCount; i++) {
        TLine* l = s->lines[i];
        tluUnite(&info->area, l->bbox);
        l->numChars = 0;
        for (int k = 0; k < s->lineChars[i]; k++) {
            if (int rc = ipTLReserveChar(l))
                return rc;
            IPVisText* ch = s->chars[c++];
            l->chars[l->numChars++] = ch;
            ch->prev = prev ? prev : s->galley;
            ch->next = nullptr;
            ch->parent = s->galley;
            if (prev)
                prev->next = ch;
            else
                g->firstChild = ch;
            prev = ch;
        }
        l->baseline = s->baselines[i];
        l->origin = s->origins[i];
        l->galley = s->galley;
        l->prev = i > 0 ? s->lines[i - 1] : l->prev;
        l->next = i + 1 < s->lineCount ? s->lines[i + 1] : lineAfter;
        ipTLSetChanged(l);
    }
    if (TLine* before = s->lines[0]->prev;
        before && before->next != s->lines[0] && before->galley != s->galley)
        before->next = s->lines[0];
    if (lineAfter)
        lineAfter->prev = s->lines[s->lineCount - 1];
    if (Galley* entry = ipTLGalleyGetEntry(s->galley))
        entry->firstLine = s->lines[0];
    for (int i = 0; i < s->lineCount; i++) {
        ipTLComputeBBox(s->lines[i]);
        tluUnite(&info->area, s->lines[i]->bbox);
    }
    // Overset follows the lines put back: lines that overflowed the edited
    // text may fit again (and show), or the other way round.
    ipTLChainUpdateOverset(s->lines[0]);
    tluRequestReflow(info);
    // Once every galley of the chain has its lines from before its first
    // edit back, the chain stands as it was laid out: laying it out again
    // would not give it back (layout fills a box with lines, and measures a
    // turned box upright), so no reflow is asked for.
    if (tluChainBackToFirstEdit(s->lines[0]))
        info->reflowMode = 0;
    return 0;
}

// A galley cut out of its chain when it was removed goes back between the
// lines it stood between, while the cut still stands there.
void tluRelinkGalley(const TLStepGalleyDelete* s, IPUndoInfo* info)
{
    TLine* first = s->line;
    TLine* last = first ? ipTLGalleyGetLastLine(first->galley) : nullptr;
    TLine* before = s->chainBefore;
    TLine* after = s->chainAfter;
    if (!first || !last || (!before && !after) || first->prev || last->next)
        return;
    if (before == first || after == first || before == last || after == last)
        return;
    if (before && before->next != after)
        return;
    if (after && after->prev != before)
        return;
    if (before)
        before->next = first;
    first->prev = before;
    last->next = after;
    if (after)
        after->prev = last;
    OLKRect box {};
    ipTLGalleyGetRect(first->galley, &box);
    tluUnite(&info->area, box);
}

// Lines layout made spare go back after the galley's last line.
int tluUndoMakeSpares(const TLStepMakeSpares* s, IPUndoInfo* info)
{
    IPVisGalley* g = s->first ? ipTLGalleyOf(s->first->galley) : nullptr;
    if (!g || !s->last)
        return 0;
    TLine** link = &g->spareLines;
    while (*link && *link != s->first)
        link = &(*link)->next;
    if (!*link)
        return 0; // taken for reuse since: nothing to put back
    // The run must still be whole in the spare list.
    TLine* l = s->first;
    while (l && l != s->last && l->galley == s->first->galley)
        l = l->next;
    if (l != s->last)
        return 0;
    *link = s->last->next;
    TLine* last = ipTLGalleyGetLastLine(s->first->galley);
    TLine* after = last ? last->next : nullptr;
    if (last)
        last->next = s->first;
    s->first->prev = last;
    s->last->next = after;
    if (after)
        after->prev = s->last;
    for (TLine* r = s->first;; r = r->next) {
        if (g->spareCount > 0)
            g->spareCount--;
        ipTLComputeBBox(r);
        tluUnite(&info->area, r->bbox);
        if (r == s->last)
            break;
    }
    tluRequestReflow(info);
    return 0;
}

} // namespace

int ipTLUndoStep(IPSelect* sel, IPUndoRecord* record, IPUndoInfo* info, IPUndoRecord* next)
{
    if (!record || !info)
        return 0;
    auto* step = static_cast<const TLUndoStep*>(record->payload);
    if (!step)
        return 0;
    olkProgressMessage(ipGetProgress(), 1, "Undoing %s", ipTLUndoStepName(step));
    info->pageNum = record->pageNum;
    if (record->page)
        info->page = record->page;
    switch (step->type) {
    case TL_STEP_REFLOW: {
        auto* s = static_cast<const TLStepReflow*>(step);
        ipTLSetChanged(s->line);
        tluRequestReflow(info);
        info->reflowMode = static_cast<uint8_t>(s->mode);
        return 0;
    }
    case TL_STEP_DELETE: return tluUndoDelete(sel, static_cast<const TLStepEdit*>(step), info, next);
    case TL_STEP_INSERT: return tluUndoInsert(static_cast<const TLStepEdit*>(step), info, next);
    case TL_STEP_SNAPSHOT: return tluUndoSnapShot(static_cast<const TLStepSnapShot*>(step), info);
    case TL_STEP_SELECTION: {
        auto* s = static_cast<const TLStepSelection*>(step);
        tluSetSelection(info, s->selection.line, s->selection.first, s->selection.last, s->selection.length);
        if (tluIsNoBox(info->area) && s->line)
            tluUnite(&info->area, s->line->bbox);
        return 0;
    }
    case TL_STEP_GALLEY_BBOX: {
        auto* s = static_cast<const TLStepGalleyBBox*>(step);
        OLKRect now {};
        ipTLGalleyGetRect(s->galley, &now);
        tluUnite(&info->area, now);
        ipTLGalleySetQuad(s->galley, &s->quad);
        tluUnite(&info->area, s->box);
        // The lines' limits followed the dragged edges: they follow the box
        // back, and the chain is laid out in it again.
        ipTLGalleyResetLineLimits(ipTLGalleyGetFirstLine(s->galley));
        tluRequestReflow(info);
        return 0;
    }
    case TL_STEP_VALIGN: {
        auto* s = static_cast<const TLStepVAlign*>(step);
        IPVisGalley* g = s->firstLine ? ipTLGalleyOf(s->firstLine->galley) : nullptr;
        if (!g)
            return 0;
        g->vAlign = static_cast<uint8_t>(s->vAlign);
        OLKRect box {};
        ipTLGalleyGetRect(s->firstLine->galley, &box);
        tluUnite(&info->area, box);
        tluRequestReflow(info);
        return 0;
    }
    case TL_STEP_MAKE_SPARES: return tluUndoMakeSpares(static_cast<const TLStepMakeSpares*>(step), info);
    case TL_STEP_SPLIT_GALLEYS:
    case TL_STEP_JOIN_GALLEYS: {
        // The galleys' lines are handed back; the caller reflows the chain.
        TLine* line = step->type == TL_STEP_SPLIT_GALLEYS ? static_cast<const TLStepSplitGalleys*>(step)->line
                                                         : static_cast<const TLStepJoinGalleys*>(step)->line;
        int rc = step->type == TL_STEP_SPLIT_GALLEYS
            ? ipTLUndoSplitGalleys(static_cast<const TLStepSplitGalleys*>(step), info)
            : ipTLUndoJoinGalleys(static_cast<const TLStepJoinGalleys*>(step), info);
        if (!rc && line) {
            tluSetSelection(info, line, nullptr, nullptr, 0);
            info->reflowMode = 2;
        }
        return rc;
    }
    case TL_STEP_INDENT: {
        // The change recorded is the one applied: indenting back by it
        // restores the paragraph (recording is suspended during undo).
        auto* s = static_cast<const TLStepIndent*>(step);
        if (!s->line)
            return 0;
        tluUnite(&info->area, s->line->bbox);
        tluRequestReflow(info);
        return ipTLLineIndent(s->line, -s->amount);
    }
    case TL_STEP_GALLEY_LINK: {
        // The line is linked to the line it was linked to when recorded; what
        // followed it since starts a chain of its own again.
        auto* s = static_cast<const TLStepGalleyLink*>(step);
        TLine* line = s->line;
        if (!line)
            return 0;
        // Layout may have added lines to the galley or made the line spare
        // since: a link across a galley boundary is put back at the end of
        // the galley's present run of lines.
        TLine* end = line;
        if (!s->next || s->next->galley != line->galley) {
            if (TLine* head = ipTLGalleyGetFirstLine(line->galley))
                end = head;
            long guard = 0;
            while (end->next && end->next->galley == line->galley && ++guard < 10000000)
                end = end->next;
        }
        TLine* now = end->next;
        if (now && now != s->next && now->prev == end)
            now->prev = nullptr;
        if (s->next && s->next->prev && s->next->prev != end && s->next->prev->next == s->next)
            s->next->prev->next = nullptr;
        end->next = s->next;
        if (s->next)
            s->next->prev = end;
        ipTLComputeBBox(line);
        tluUnite(&info->area, line->bbox);
        tluSetSelection(info, line, nullptr, nullptr, 0);
        return tluLayout(line, 1, info);
    }
    case TL_STEP_GALLEY_DELETE: {
        auto* s = static_cast<const TLStepGalleyDelete*>(step);
        IPVisGalley* g = ipTLGalleyOf(s->object);
        if (g)
            g->deleted = 0;
        tluRelinkGalley(s, info);
        tluSetSelection(info, s->line, nullptr, nullptr, 0);
        return 0;
    }
    default: break;
    }
    // Steps whose operations belong to other layers undo through them.
    IPTLUndoStepHook hook = g_tluStepHooks[step->type].load();
    if (hook)
        return hook(sel, step, record, info);
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Undoing %s (step %d) is not available", ipTLUndoStepName(step),
        int(step->type));
}

const char* ipTLUndoStepName(const TLUndoStep* step)
{
    if (!step)
        return "<NULL>";
    switch (step->type) {
    case TL_STEP_REFLOW: return "reflow";
    case TL_STEP_DELETE: return "delete";
    case TL_STEP_INSERT: return "insert";
    case TL_STEP_SNAPSHOT: return "snap-shot";
    case TL_STEP_SELECTION: return "selection";
    case TL_STEP_GALLEY_BBOX: return "galley-bbox";
    case TL_STEP_GALLEY_LINK: return "galley-link";
    case TL_STEP_NEW_GALLEY: return "new-galley";
    case TL_STEP_MAKE_SPARES: return "make spares";
    case TL_STEP_SPLIT_GALLEYS: return "split-galleys";
    case TL_STEP_JOIN_GALLEYS: return "join-galleys";
    case TL_STEP_REBUILD_GALLEY: return "rebuild-galley";
    case TL_STEP_INDENT: return "indent";
    case TL_STEP_VALIGN:
    case TL_STEP_GALLEY_DELETE:
    case TL_STEP_TAB_STOP:
    case TL_STEP_LIST_LEVEL: return "";
    default: return "<unknown>";
    }
}

void ipTLSetUndoStepHook(int type, IPTLUndoStepHook hook)
{
    if (type >= 0 && type < kTluStepTypes)
        g_tluStepHooks[type].store(hook);
}

void ipTLSetUndoDecorationHook(IPTLUndoDecorationHook hook)
{
    g_tluDecorationHook.store(hook);
}

void ipTLSetUndoLayoutHook(IPTLUndoLayoutHook hook)
{
    g_tluLayoutHook.store(hook);
}

namespace {

// The paragraph mark on the page whose attributes are the dictionary.
IPVisText* tluFindMarkOf(IPPage* page, const IPDict* dict)
{
    for (IPVis* v = page ? ipPageGetFirstVis(page) : nullptr; v; v = ipVisGetNextInTree(v)) {
        auto* t = v->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(v) : nullptr;
        if (t && t->props.type == IPOBJ_DICT && t->props.v.dict == dict)
            return t;
    }
    return nullptr;
}

// A paragraph attribute: the old value goes back into the dictionary while
// the mark still holds it; else the key leaves the mark's own dictionary.
// A private dictionary left with nothing but its Parent gives way to the
// parent style again.
int tluUndoParaAttrib(IPUndoRecord* r)
{
    auto* step = static_cast<IPTLParaUndo*>(r->payload);
    if (!step || !step->dict || !step->key)
        return 0;
    auto* mark = r->object && r->object->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(r->object)
                                                             : tluFindMarkOf(r->page, step->dict);
    IPDict* held = mark && mark->props.type == IPOBJ_DICT ? mark->props.v.dict : nullptr;
    IPDict* dict = step->dict;
    if (held && held != step->dict) {
        dict = held;
        if (ipDictDelete(held, step->key))
            olkClearError();
    } else if (int rc = ipTLUndoParaAttrib(r)) {
        return rc;
    }
    if (mark && held && ipDictGetCount(dict) == 1 && ipStyleIsDerived(dict)) {
        if (IPDict* parent = ipStyleGetParent(dict))
            ipObjSetDict(parent, &mark->props);
    }
    return 0;
}

// Undoes one text record (popped; the caller releases it).
int tluUndoText(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    if (r->kind == IP_TL_UNDO_STEP)
        return ipTLUndoStep(sel, r, info, ipSelectUndoPeek(sel));
    info->pageNum = r->pageNum;
    if (r->page)
        info->page = r->page;
    auto* text = r->object && r->object->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(r->object) : nullptr;
    switch (r->kind) {
    case IP_TL_UNDO_CHAR_SPACES: {
        auto* e = static_cast<const TLUndoCharSpace*>(r->payload);
        for (int i = 0; e && i < r->count; i++) {
            if (IPVisText* c = e[i].character) {
                c->charSpace = e[i].effective;
                c->savedCharSpace = e[i].stored;
                tluUnite(&info->area, c->bbox);
            }
        }
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_HORIZ_SCALES: {
        auto* e = static_cast<const TLUndoHorizScale*>(r->payload);
        for (int i = 0; e && i < r->count; i++) {
            if (IPVisText* c = e[i].character) {
                tluUnite(&info->area, c->bbox);
                ipTextSetHorizScale(c, float(e[i].scale));
                c->horizScale = e[i].scale;
                ipTextLayout(c, nullptr, nullptr);
            }
        }
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_CHAR_ATTRIBS: {
        // The attributes change no layout: the characters take their old
        // dictionaries back and their page is written again at the save.
        auto* e = static_cast<const TLUndoCharAttribs*>(r->payload);
        for (int i = 0; e && i < r->count; i++) {
            if (IPVisText* c = e[i].character) {
                c->attribs = e[i].attribs;
                ipVisMarkEnclosingFormsModified(c);
                tluUnite(&info->area, c->bbox);
            }
        }
        if (r->page)
            ipPageSetEdited(r->page);
        return 0;
    }
    case IP_TL_UNDO_SNAPSHOT: {
        auto* e = static_cast<const TLUndoSnapChar*>(r->payload);
        for (int i = 0; e && i < r->count; i++) {
            if (IPVisText* c = e[i].character) {
                tluUnite(&info->area, c->bbox);
                c->textMatrix = e[i].textMatrix;
                ipTextLayout(c, nullptr, nullptr);
                c->bbox = e[i].bbox;
                c->quad = e[i].quad;
                c->layoutQuad = e[i].layoutQuad;
                tluUnite(&info->area, c->bbox);
            }
        }
        return 0;
    }
    case IP_TL_UNDO_PARA_ATTRIB: {
        int rc = tluUndoParaAttrib(r);
        tluRequestReflow(info);
        return rc;
    }
    default: break;
    }
    if (!r->object)
        return 0;
    tluUnite(&info->area, r->rect);
    switch (r->kind) {
    case IP_TL_UNDO_WORD_SPACE: {
        auto* p = static_cast<const TLUndoWordSpace*>(r->payload);
        if (text && p) {
            text->savedWordSpace = p->stored;
            text->wordSpace = p->effective;
        }
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_SIZE: {
        auto* p = static_cast<const TLUndoSize*>(r->payload);
        if (!text || !p || p->size <= 0)
            return 0;
        // Values that scale with the size go back by the same ratio, including
        // those set after the size changed.
        float ratio = text->fontSize > 0 ? text->fontSize / p->size : 1;
        if (ratio > 0) {
            text->tfSize /= ratio;
            text->charSpace /= ratio;
            text->wordSpace /= ratio;
            text->savedCharSpace /= ratio;
            text->savedWordSpace /= ratio;
            text->nominalSize /= ratio;
        }
        text->fontSize = p->size;
        text->textMatrix = r->matrix;
        ipTextLayout(text, nullptr, nullptr);
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_FONT: {
        auto* p = static_cast<const TLUndoFont*>(r->payload);
        if (!text || !p)
            return 0;
        if (text->chars && text->chars->count > 0)
            text->chars->records()[0].code = p->code;
        text->font = p->font;
        text->fontName = p->fontName;
        text->textFlags = p->textFlags;
        ipTextLayout(text, nullptr, nullptr);
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_RISE: {
        auto* p = static_cast<const TLUndoRise*>(r->payload);
        if (!text || !p)
            return 0;
        text->rise = p->rise;
        text->textMatrix = r->matrix;
        ipTextLayout(text, nullptr, nullptr);
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_COLOUR:
        if (!r->fill || !r->stroke)
            return 0;
        if (text) {
            text->fillColour = *r->fill;
            text->strokeColour = *r->stroke;
            text->renderMode = static_cast<uint8_t>(
                (r->savedPaint & ~IP_TEXT_MODE_KEEP) | (text->renderMode & IP_TEXT_MODE_KEEP));
        } else if (r->object->kind == IP_VIS_PATH) {
            auto* p = static_cast<IPVisPath*>(r->object);
            p->fillColour = *r->fill;
            p->strokeColour = *r->stroke;
            p->paintOp = r->savedPaint;
        }
        info->colourRestored = 1;
        return 0;
    case IP_TL_UNDO_STAMP: {
        auto* p = static_cast<const TLUndoStamp*>(r->payload);
        if (text && p)
            text->stamp = p->stamp;
        return 0;
    }
    case IP_TL_UNDO_PARA_DICT: {
        auto* p = static_cast<const TLUndoParaDict*>(r->payload);
        if (text && p) {
            if (p->paraDict)
                ipObjSetDict(p->paraDict, &text->props);
            else
                ipObjSetNull(&text->props);
            text->propsOwned = static_cast<uint8_t>(r->value);
        }
        tluRequestReflow(info);
        return 0;
    }
    case IP_TL_UNDO_DECORATION: {
        auto* p = static_cast<const TLUndoDecoration*>(r->payload);
        if (!text || !p)
            return 0;
        if (IPTLUndoDecorationHook hook = g_tluDecorationHook.load())
            return hook(text, p->record, p->size);
        if (p->size > 0 && text->decoration)
            std::memcpy(text->decoration, p->record, size_t(p->size));
        else if (p->size == 0)
            text->decoration = nullptr;
        return 0;
    }
    case IP_TL_UNDO_TEXT_RUN: {
        auto* p = static_cast<const TLUndoTextRun*>(r->payload);
        if (!text || !p)
            return 0;
        text->font = p->font;
        text->fontName = p->fontName;
        if (p->hadFirst && text->chars && text->chars->count > 0)
            text->chars->records()[0] = p->first;
        text->quad = p->quad;
        text->layoutQuad = p->layoutQuad;
        return 0;
    }
    default:
        return OLK_SET_ERROR(
            OLK_E_NOT_AVAILABLE, "Undoing text record kind %d is not available", int(r->kind));
    }
}

} // namespace

int ipTLUndo(IPSelect* sel, IPUndoInfo* info)
{
    if (!sel || !info)
        return 0;
    IPUndoRecord* top = ipSelectUndoPeek(sel);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "No undos left");
    // Undo records nothing: a popped record stays readable only until the
    // store's next allocation.
    ipSelectUndoSuspend(1, sel);
    // With an end mark on top, the group ends at the begin mark of its level;
    // otherwise at the first begin mark met.
    int awaited = -1;
    int rc = 0;
    if (top->kind == IP_UNDO_END) {
        rc = ipSelectUndoGetMark(top, nullptr, &awaited);
        if (!rc)
            ipSelectUndoRelease(sel, ipSelectUndoPop(sel));
    }
    info->hasSelection = 0;
    bool pageSet = false;
    while (!rc) {
        IPUndoRecord* r = ipSelectUndoPop(sel);
        if (!r) {
            rc = olkErrorOr(OLK_E_STACK_UNDERFLOW);
            break;
        }
        if (r->kind == IP_UNDO_BEGIN || r->kind == IP_UNDO_END) {
            int level = -1;
            ipSelectUndoGetMark(r, nullptr, &level);
            if (r->kind == IP_UNDO_BEGIN && (awaited < 0 || level == awaited)) {
                auto* mark = static_cast<IPUndoMark*>(r->payload);
                info->groupValue = mark ? mark->value : 0;
                ipSelectUndoRelease(sel, r);
                break;
            }
            // A nested group's marks: its steps are undone with this one.
            ipSelectUndoRelease(sel, r);
            continue;
        }
        if (r->kind & IP_UNDO_TEXT_KIND) {
            rc = tluUndoText(sel, r, info);
            if (rc) {
                // A failing record stays on the stack with those below it.
                ipSelectUndoPush(sel, r);
                break;
            }
            pageSet = true;
            ipSelectUndoRelease(sel, r);
            continue;
        }
        // An object step goes back on the stack for the object undo, whose
        // result joins this one.
        int kind = r->kind;
        ipSelectUndoPush(sel, r);
        IPUndoInfo* one = ipSelectUndo(sel);
        if (!one) {
            rc = olkErrorOr(OLK_E_INTERNAL);
            break;
        }
        ipSelectUndoInfoMerge(info, one, pageSet ? kind : IP_UNDO_RESIZE_PAGE);
        pageSet = true;
        ipSelectUndoInfoFree(one);
    }
    ipSelectUndoSuspend(0, sel);
    return rc;
}
