// Tab stops of paragraphs. A paragraph's "Tabs" array keeps its stops in the
// order they were added; every lookup scans the whole array.
#include "iptltab.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlstyle.h"

#include "global/text/ichar.h"
#include "ipdocfontlist.h"
#include "ipfontunicode.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlinsert.h"
#include "iptljustify.h"
#include "iptlreflow.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a paragraph's tab stops as small dictionaries in its "Tabs" array and turns tab characters
// into drawn leaders and back. Lookups resolve a position to a stop, with the document's default
// stops standing in when a paragraph has no array. Selection operations find the matching stop of
// each paragraph by position, because paragraphs hold separate dictionaries. A leader is written
// into the tab's own character string when it is applied and reduced to a single tab character
// when it is collapsed. Recognition works the other way: it reads runs of dots and aligned gaps in
// plain text, adds stops for them and converts the characters. The line breaker reaches all this
// through the hook table registered at the end.
const char* tabKindName(int kind)
{
    switch (kind) {
    case 'C': return "Center";
    case 'D': return "Decimal";
    case 'R': return "Right";
    case 'S': return "Special";
    default: return "Left";
    }
}

// A null stop gives 0, the same answer as success; callers read nonzero as failure.
int tabPutInt(IPDict* stop, const char* key, int value)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern(key), ipObjSetInt(value, &v));
}

// The fallback covers a null stop, a missing key and a value that is not an integer, so callers
// need no check of their own.
int tabGetInt(IPDict* stop, const char* key, int absent)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, key, IPOBJ_INT) : nullptr;
    return v ? ipObjGetInt(v) : absent;
}

// The array's item as a stop, null for anything else.
IPDict* tabAt(IPDict* para, IPArray* tabs, int i)
{
    return ipObjGetDictResolved(para->owner, ipArrayGet(tabs, i));
}

} // namespace

// Left has no entry in the table: a missing, unknown or differently spelled type falls through to
// 'L'.
int ipTLTabGetType(IPDict* stop)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Type", IPOBJ_NAME) : nullptr;
    const char* name = v ? ipNameGetStr(v->v.name) : "";
    static const struct {
        const char* name;
        int kind;
    } kKinds[] = {{"Right", 'R'}, {"Center", 'C'}, {"Decimal", 'D'}, {"Special", 'S'}};
    for (const auto& k : kKinds) {
        if (!std::strcmp(name, k.name))
            return k.kind;
    }
    return 'L';
}

// A kind outside C, D, R and S is stored as "Left", which matches how ipTLTabGetType reads unknown
// names.
int ipTLTabSetType(IPDict* stop, int kind)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern("Type"), ipObjSetName(tabKindName(kind), &v));
}

float ipTLTabGetPos(IPDict* stop)
{
    // The type is left open here and checked below, because a position may be stored as an integer
    // or as a real.
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Pos", -1) : nullptr;
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return 0;
    float pos = ipObjGetReal(v);
    // An infinite or NaN position would spoil every comparison made with it, so it reads as 0.
    return std::isfinite(pos) ? pos : 0;
}

int ipTLTabSetPos(IPDict* stop, float pos)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern("Pos"), ipObjSetReal(pos, &v));
}

// 0 means no leader. The stored integer is cut to 16 bits: 65582, which is 65536 + 46, would read
// as 46, a dot.
uint16_t ipTLTabGetLeader(IPDict* stop)
{
    return static_cast<uint16_t>(tabGetInt(stop, "TabLeader", 0));
}

int ipTLTabSetLeader(IPDict* stop, uint16_t leader)
{
    return tabPutInt(stop, "TabLeader", leader);
}

// Nonzero lets ipPageAddTrailingLeaders carry the stop's leader on to the end of a line whose tab
// wrapped to the next one.
int ipTLTabGetTrailers(IPDict* stop)
{
    return tabGetInt(stop, "TabTrailers", 0);
}

int ipTLTabSetTrailers(IPDict* stop, int trailers)
{
    return tabPutInt(stop, "TabTrailers", trailers);
}

// A stop without the key counts as inheriting, the same answer tabHookInherits gives where there
// is no stop at all.
int ipTLTabGetInheritsFID(IPDict* stop)
{
    return tabGetInt(stop, "TabInheritsFID", 1);
}

int ipTLTabSetInheritsFID(IPDict* stop, int inherits)
{
    return tabPutInt(stop, "TabInheritsFID", inherits);
}

IPName* ipTLTabGetName(IPDict* stop)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Name", IPOBJ_NAME) : nullptr;
    return v ? v->v.name : nullptr;
}

// Null means the paragraph has no array of its own, and ipTLTabNext then turns to the document's
// defaults. An array that is present but empty is not null and so blocks them.
IPArray* ipTLTabsGet(IPDict* para)
{
    return para ? ipDictGetQuietArray(para, "Tabs") : nullptr;
}

// Returns the first match in array order, not the closest. With stops added as 74 then 72, a
// search for 72 with tolerance 3 gives the one at 74. Default stops are not searched.
IPDict* ipTLTabFindNear(IPDict* para, float pos, float tolerance)
{
    IPArray* tabs = ipTLTabsGet(para);
    // A stop at 0 is never found by position: 0 asks for no stop.
    if (!tabs || pos == 0)
        return nullptr;
    for (int i = 0; i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        if (stop && std::fabs(ipTLTabGetPos(stop) - pos) < tolerance)
            return stop;
    }
    return nullptr;
}

IPDict* ipTLTabFindAt(IPDict* para, float pos)
{
    // The small tolerance absorbs float rounding: 72.005 still finds the stop at 72, while 72.02
    // does not.
    return ipTLTabFindNear(para, pos, 0.01f);
}

// The array is unsorted, so the whole of it is scanned for the smallest position beyond x. Passing
// a stop's own position gives the one after it: from 72 the search starts at 72.05 and finds 144
// among the defaults.
IPDict* ipTLTabNext(IPDict* para, float x)
{
    IPDict* set = para;
    IPArray* tabs = ipTLTabsGet(para);
    if (!tabs && para && para->owner) {
        // The owner used to resolve the items must go with the array, so the dictionary is
        // switched along with it.
        set = para->owner->defaultTabs;
        tabs = ipTLTabsGet(set);
    }
    if (!tabs)
        return nullptr;
    // The margin keeps a character that already sits on a stop, give or take rounding, from being
    // sent to that same stop again.
    const double from = static_cast<double>(x) + 0.05;
    IPDict* best = nullptr;
    double bestPos = 0;
    for (int i = 0; i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(set, tabs, i);
        if (!stop)
            continue;
        double pos = ipTLTabGetPos(stop);
        // Stops a million units or more away are ignored. Of two stops at the same position the
        // one added first wins, as the comparison is strict.
        if (pos > from && pos - from < 1000000.0 && (!best || pos < bestPos)) {
            best = stop;
            bestPos = pos;
        }
    }
    return best;
}

// The bullet's stop is told from the others by its "Name" entry alone; the first one so named is
// returned.
IPDict* ipTLTabFindBullet(IPDict* para)
{
    IPArray* tabs = ipTLTabsGet(para);
    for (int i = 0; tabs && i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        // An item that is not a dictionary gives a null stop, which the name lookup accepts.
        IPName* name = ipTLTabGetName(stop);
        if (name && !std::strcmp(ipNameGetStr(name), "Bullet"))
            return stop;
    }
    return nullptr;
}

// Adding where a stop already stands changes its type and returns it, with its leader, trailers
// and name kept. Otherwise a new stop goes to the end of the array. Null means failure or a
// paragraph without an owner.
IPDict* ipTLTabAdd(IPDict* para, int kind, float pos)
{
    if (!para || !para->owner)
        return nullptr;
    if (IPDict* stop = ipTLTabFindAt(para, pos)) {
        // Nonzero from a setter is a failure, hence the null.
        if (ipTLTabSetType(stop, kind))
            return nullptr;
        return stop;
    }
    IPDoc* doc = para->owner;
    IPObj v;
    IPArray* tabs = ipTLTabsGet(para);
    if (!tabs) {
        // Room for four stops, none held yet.
        tabs = ipArrayCreateInArena(doc, 4, para->arena);
        if (!tabs)
            return nullptr;
        tabs->count = 0;
        if (ipDictPut(para, ipNameIntern("Tabs"), ipObjSetArray(tabs, &v)))
            return nullptr;
    }
    // Made in the paragraph's arena, as the array is, so that the stop and the dictionary that
    // refers to it share one lifetime.
    IPDict* stop = ipDictCreateInArena(doc, para->arena);
    // The append comes last, so a stop whose type or position could not be written is not put in
    // the array.
    if (!stop || ipTLTabSetType(stop, kind) || ipTLTabSetPos(stop, pos)
        || ipArrayAppend(tabs, ipObjSetDict(stop, &v)))
        return nullptr;
    return stop;
}

// A stop already at pos is reused: it becomes Left and takes the bullet name.
IPDict* ipTLTabAddBullet(IPDict* para, float pos)
{
    IPDict* stop = ipTLTabAdd(para, 'L', pos);
    IPObj v;
    if (!stop || ipDictPut(stop, ipNameIntern("Name"), ipObjSetName("Bullet", &v)))
        return nullptr;
    return stop;
}

// Compares dictionaries by address, so the stop must come from this paragraph's array; another
// paragraph's stop at the same position is not matched. Finding nothing counts as success.
int ipTLTabRemove(IPDict* para, IPDict* stop)
{
    IPArray* tabs = ipTLTabsGet(para);
    for (int i = 0; tabs && stop && i < ipArrayGetCount(tabs); i++) {
        // Returning at once matters: the deletion shifts the later items, and the loop index would
        // no longer fit them.
        if (tabAt(para, tabs, i) == stop)
            return ipArrayDelete(tabs, i);
    }
    return 0;
}

// Moves the paragraph's stops by dx but leaves the bullet's stop in place. The first failure ends
// the loop, with the earlier stops already moved.
int ipTLTabsShift(TLine* line, float dx)
{
    IPDict* para = ipTLGetParaAttribs(line);
    IPArray* tabs = ipTLTabsGet(para);
    IPDict* bullet = ipTLTabFindBullet(para);
    for (int i = 0; tabs && i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        if (stop && stop != bullet) {
            if (int rc = ipTLTabSetPos(stop, ipTLTabGetPos(stop) + dx))
                return rc;
        }
    }
    return 0;
}

// Builds the dictionary whose "Tabs" array serves paragraphs without one. It returns 0 on success
// and also for a null document.
int ipDocCreateDefaultTabs(IPDoc* doc)
{
    if (!doc)
        return 0;
    // Cleared first and set only once the whole set is built, so a failure leaves the document
    // with no defaults rather than a partial set.
    doc->defaultTabs = nullptr;
    IPDict* set = ipDictCreate(doc);
    if (!set)
        return olkGetError();
    for (int i = 0; i < 50; i++) {
        // Counting from i + 1 puts the first stop at 72 and the fiftieth at 3600; beyond that
        // ipTLTabNext finds no default stop.
        if (!ipTLTabAdd(set, 'L', 72.0f * static_cast<float>(i + 1)))
            return olkGetError();
    }
    doc->defaultTabs = set;
    return 0;
}

// ---------------------------------------------------------------------------
// Selection operations

namespace {

// One request, handed unchanged to every paragraph the selection enumerates. The operation decides
// which of the fields are read.
struct TabSelWork {
    int kind;
    // For an add this is where the stop goes; for the other operations it is the key by which each
    // paragraph's own stop is found.
    float pos;
    float newPos;
    uint16_t leader;
    int op;
    IPDict* first; // the first paragraph's stop (add)
};

enum { kTabAdd, kTabRemove, kTabMove, kTabKind, kTabLeader };

// Nonzero reports failure to the enumeration. A paragraph without a stop at the wanted position is
// passed over as a success and is not marked changed.
int tabSelParagraph(TLine* line, IPDict* attribs, void* context)
{
    auto* w = static_cast<TabSelWork*>(context);
    if (!attribs)
        return 0;
    if (w->op == kTabAdd) {
        IPDict* stop = ipTLTabAdd(attribs, w->kind, w->pos);
        if (!stop)
            return 1;
        // Later paragraphs get stops of their own, but the caller receives the first.
        if (!w->first)
            w->first = stop;
        ipTLSetParaChanged(line);
        return 0;
    }
    IPDict* stop = ipTLTabFindAt(attribs, w->pos);
    if (!stop)
        return 0;
    int rc = 0;
    switch (w->op) {
    case kTabRemove: rc = ipTLTabRemove(attribs, stop); break;
    case kTabMove:
        // Recorded before the move, while the stop still holds its old values. If recording fails
        // the error is dropped and the move goes ahead without an undo step.
        if (ipTLRecordTabStop(ipTLGetParaStart(line), stop, ipTLTabGetPos(stop), ipTLTabGetLeader(stop),
                ipTLTabGetType(stop)))
            olkClearError();
        rc = ipTLTabSetPos(stop, w->newPos);
        break;
    case kTabKind: rc = ipTLTabSetType(stop, w->kind); break;
    // Only the leader operation arrives here, since adding returned earlier.
    default: rc = ipTLTabSetLeader(stop, w->leader); break;
    }
    if (rc)
        return 1;
    // Marked after the change succeeded, so a failed paragraph is not marked here.
    ipTLSetParaChanged(line);
    return 0;
}

int tabSelWalk(TLSelection* sel, TabSelWork& work)
{
    if (!sel)
        return 0;
    return ipTLSelectEnumParaAttribs(sel, tabSelParagraph, &work);
}

// State carried from paragraph to paragraph while the stops common to all of them are worked out.
struct CommonTabs {
    // Becomes null when the first paragraph has no stops array, which settles the result at once.
    IPArray* out;
    bool firstDone;
};

// The first paragraph supplies the candidates and the later ones strike out what they lack. With
// 72, 144 and 216 in the first and 72 and 216 in the second, 72 and 216 remain.
int tabCommonParagraph(TLine*, IPDict* attribs, void* context)
{
    auto* c = static_cast<CommonTabs*>(context);
    if (!c->firstDone) {
        c->firstDone = true;
        IPArray* tabs = ipTLTabsGet(attribs);
        if (!tabs) {
            // With no list the loop for later paragraphs starts at -1 and does nothing.
            c->out = nullptr;
            return 0;
        }
        for (int i = 0; i < ipArrayGetCount(tabs); i++) {
            if (IPDict* stop = tabAt(attribs, tabs, i)) {
                IPObj v;
                if (ipArrayAppend(c->out, ipObjSetDict(stop, &v)))
                    return 1;
            }
        }
        return 0;
    }
    // Thinned by each later paragraph.
    for (int i = c->out ? ipArrayGetCount(c->out) - 1 : -1; i >= 0; i--) {
        // The walk runs backwards because a deletion shifts the items behind it, which have
        // already been checked.
        IPDict* stop = ipObjGetDictResolved(attribs ? attribs->owner : nullptr, ipArrayGet(c->out, i));
        // Compared by position, since the stop held is the first paragraph's dictionary. A
        // paragraph without attributes strikes out everything.
        if (!attribs || !ipTLTabFindAt(attribs, ipTLTabGetPos(stop)))
            ipArrayDelete(c->out, i);
    }
    return 0;
}

} // namespace

// Returns the stop of the first paragraph reached, or null when the walk failed or reached no
// paragraph with attributes.
IPDict* ipTLSelectAddTab(TLSelection* sel, int kind, float pos)
{
    TabSelWork w {kind, pos, 0, 0, kTabAdd, nullptr};
    if (tabSelWalk(sel, w))
        return nullptr;
    return w.first;
}

// The given stop only supplies the position; every selected paragraph with a stop there loses its
// own. A null stop reads as position 0 and is turned away before the walk.
int ipTLSelectRemoveTab(TLSelection* sel, IPDict* stop)
{
    TabSelWork w {0, ipTLTabGetPos(stop), 0, 0, kTabRemove, nullptr};
    return stop ? tabSelWalk(sel, w) : 0;
}

int ipTLSelectMoveTab(TLSelection* sel, IPDict* stop, float newPos)
{
    // The position is read before the walk: the given stop may be one of
    // those moved.
    TabSelWork w {0, ipTLTabGetPos(stop), newPos, 0, kTabMove, nullptr};
    return stop ? tabSelWalk(sel, w) : 0;
}

int ipTLSelectSetTabType(TLSelection* sel, IPDict* stop, int kind)
{
    TabSelWork w {kind, ipTLTabGetPos(stop), 0, 0, kTabKind, nullptr};
    return stop ? tabSelWalk(sel, w) : 0;
}

// A leader of 0 takes the leader away: ipTLChainApplyLeaders treats it as none.
int ipTLSelectSetTabLeader(TLSelection* sel, IPDict* stop, uint16_t leader)
{
    TabSelWork w {0, ipTLTabGetPos(stop), 0, leader, kTabLeader, nullptr};
    return stop ? tabSelWalk(sel, w) : 0;
}

// The array returned belongs to the document and is emptied and refilled by the next call, so its
// contents must not be relied on after that. Null stands for no common stop as well as for
// failure.
IPArray* ipTLSelectGetCommonTabs(TLSelection* sel)
{
    int index = 0;
    TLine* start = ipTLSelectGetStart(sel, &index);
    IPDoc* doc = start && start->page ? start->page->doc : nullptr;
    if (!doc || !ipTLGetParaAttribs(start))
        return nullptr;
    if (!doc->commonTabs) {
        doc->commonTabs = ipArrayCreate(doc, 128);
        if (!doc->commonTabs)
            return nullptr;
        doc->commonTabs->count = 0;
    }
    ipArrayClear(doc->commonTabs);
    CommonTabs c {doc->commonTabs, false};
    // The enumeration has to run before c.out is tested, because the callback may set it to null.
    if (ipTLSelectEnumParaAttribs(sel, tabCommonParagraph, &c) || !c.out)
        return nullptr;
    return ipArrayGetCount(c.out) ? c.out : nullptr;
}

// Puts back the position, leader and type that tabSelParagraph recorded before a move. It writes
// into the recorded dictionary itself, not into whichever stop now stands at that position.
int ipTLUndoTabStop(IPSelect*, const TLUndoStep* step, IPUndoRecord*, IPUndoInfo* info)
{
    auto* s = static_cast<const TLStepTabStop*>(step);
    auto* stop = static_cast<IPDict*>(s ? s->tabStop : nullptr);
    if (!stop)
        return 0;
    if (ipTLTabSetPos(stop, s->position) || ipTLTabSetLeader(stop, static_cast<uint16_t>(s->leader))
        || ipTLTabSetType(stop, s->kind))
        return olkGetError();
    ipTLSetChanged(s->line);
    // The caller may pass no info; the area to redraw is known only when the step names a line.
    if (info) {
        info->textChanged = 1;
        if (s->line)
            info->area = s->line->bbox;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tab and leader characters

namespace {

IPVisText* tabChar(TLine* line, int i)
{
    return line && i >= 0 && i < line->numChars ? line->chars[i] : nullptr;
}

// Reads the first record alone, so a filled leader answers 0xFFFE, its head, and not the leader
// character. 0 stands for no character.
int tabUnicode(TLine* line, int i)
{
    IPVisText* t = tabChar(line, i);
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].unicode : 0;
}

// -1 marks a missing character, as 0 could be a real code.
int tabCode(IPVisText* t)
{
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : -1;
}

// 0xFFFE counts as a space here: it is the value that heads a filled leader and that positioning
// spaces carry.
bool tabIsSpace(int u)
{
    return u == 32 || u == 0xFFFE;
}

// The galley's left edge: stop positions are measured from it.
float tabGalleyLeft(TLine* line)
{
    return line->galley ? line->galley->bbox.left : line->startX;
}

// Detection's position of a character: its box's left edge in the galley.
float tabPosOf(TLine* line, int i)
{
    IPVisText* t = tabChar(line, i);
    return t ? t->bbox.left - tabGalleyLeft(line) : 0;
}

// A character's own text attributes (a shared dictionary is copied first):
// what is written there must not reach the characters it was shared with.
IPDict* tabOwnAttribs(TLine* line, IPVisText* t)
{
    IPDoc* doc = line->page ? line->page->doc : nullptr;
    IPDict* d = t->attribs ? ipDictCopy(t->attribs) : ipDictCreate(doc);
    // If the copy fails the character keeps the dictionary it had, and the caller sees null.
    if (d)
        t->attribs = d;
    return d;
}

int tabAttribInt(IPVisText* t, const char* key)
{
    IPObj* v = t && t->attribs ? ipDictGetQuietStr(t->attribs, key, IPOBJ_INT) : nullptr;
    return v ? ipObjGetInt(v) : 0;
}

// Collapses every tab or leader of one line: the count.
int tabCollapseLine(TLine* line)
{
    int n = 0;
    // numChars is read anew each time because collapsing can remove characters after i; those
    // before i stay where they are.
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        if (!ipTextIsTabLeader(t))
            continue;
        ipTLCollapseLeader(line, t, i);
        n++;
    }
    return n;
}

// The lines from line to the first that ends a paragraph.
template <typename F> void tabParaLines(TLine* line, F f)
{
    for (TLine* l = line; l; l = l->next) {
        // Called before the test, so the line that ends the paragraph is included. If none ends
        // it, the walk runs to the end of the chain.
        f(l);
        if (ipTLEndsPara(l))
            break;
    }
}

// The text font in use at a position: the nearest character before it (or
// at it) that is not a marker.
IPFont* tabFontAt(TLine* line, int index)
{
    // An index past the end starts from the last character instead.
    for (int i = std::min(index, line->numChars - 1); i >= 0; i--) {
        IPVisText* t = line->chars[i];
        if (!(t->textFlags & IP_TEXT_MARKER) && t->font && !ipTLCharIsMarker(line, i))
            return static_cast<IPFont*>(t->font);
    }
    // With no text before the position, the line's template character supplies the font, unless it
    // is a marker too.
    IPVisText* t = ipTLGetTemplateChar(line);
    return t && !(t->textFlags & IP_TEXT_MARKER) ? static_cast<IPFont*>(t->font) : nullptr;
}

// The font and code that show c at the position: the font there, else a
// substitute that can; false when none can.
bool tabLeaderFont(TLine* line, int index, int c, IPFont** font, int* code)
{
    IPFont* f = tabFontAt(line, index);
    int k = f ? ipFontUnicodeToCode(f, c) : -1;
    // The substitute is tried only after the font in use has no code for c, so the leader matches
    // the text when it can.
    if (k < 0 && f) {
        olkClearError();
        f = ipFontFindSubstituteForChar(line->page->doc, f, c);
        k = f ? ipFontUnicodeToCode(f, c) : -1;
    }
    // A failed lookup is an expected outcome here and must not be left behind as an error. With a
    // font but no code, c itself is passed on as the code.
    olkClearError();
    if (!f)
        return false;
    *font = f;
    *code = k < 0 ? c : k;
    return true;
}

// Distance from a to b along a's baseline.
float tabAlong(IPVisText* a, float ax, float ay, float bx, float by)
{
    float da = a->textMatrix.a, db = a->textMatrix.b;
    float len = std::sqrt(da * da + db * db);
    // A matrix without a direction has no baseline to project on, so the plain horizontal distance
    // is used.
    if (len <= 0)
        return bx - ax;
    // The offset projected on the baseline's direction, negative when b lies behind a. For
    // vertical text with a = 0 and b = 12, going from (100, 100) to (100, 148) gives 48 * 12 / 12
    // = 48.
    return ((bx - ax) * da + (by - ay) * db) / len;
}

// May return the string the character already holds, so anything needed from its records must be
// copied out before they are overwritten.
CharString* tabStringFor(IPPage* page, IPVisText* t, int n)
{
    if (t->chars && t->chars->capacity > n)
        return t->chars;
    return ipCharStringAlloc(page->arena, n);
}

} // namespace

// Reduces t to one tab marker, whatever it held before. Shortening the count is enough to drop the
// leader characters of a filled string, because they live inside this one object.
void ipTLMakeTabChar(TLine* line, IPVisText* t)
{
    if (!line || !t || !line->page)
        return;
    if (!t->chars || t->chars->capacity < 1) {
        CharString* s = ipCharStringAlloc(line->page->arena, 1);
        if (!s)
            return;
        // The record starts zeroed, since just two of its fields are set below.
        std::memset(s->records(), 0, sizeof(CharRecord));
        t->chars = s;
    }
    t->chars->count = 1;
    t->chars->records()[0].unicode = 9;
    t->chars->records()[0].code = 9;
    t->font = ipDocGetMarkerFont(line->page->doc);
    t->textFlags |= IP_TEXT_MARKER;
    t->markerChar = 9;
    t->runFlags |= IP_RUN_TAB;
    if (t->attribs) {
        IPObj v;
        // With "Len" at 0 a later collapse deletes none of the characters that follow. "TabLeader"
        // stays, so ipTLChainApplyLeaders can still clear it if the stop has lost its leader.
        ipDictPut(t->attribs, ipNameIntern("Len"), ipObjSetInt(0, &v));
    }
}

void ipTLSpaceToTab(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars)
        return;
    IPVisText* t = line->chars[index];
    ipTLMakeTabChar(line, t);
    if (IPColour* invisible = ipGetInvisibleCol())
        t->fillColour = *invisible;
    // The spacing belonged to the space and would otherwise add to the tab's width.
    t->charSpace = t->wordSpace = t->savedCharSpace = t->savedWordSpace = 0;
    // Mode 3 paints nothing, as in PDF text rendering; the bits under the keep mask are carried
    // over.
    t->renderMode = static_cast<uint8_t>((t->renderMode & IP_TEXT_MODE_KEEP) | 3);
}

// Handles both shapes of a leader. A string filled by ipTLFillLeader sits in one object and just
// shrinks. A recognised run is separate characters with "Len" on the first, so the rest are
// removed: at index 5 with Len 10, characters 14 down to 6 go. Returns 1 when a character was
// removed.
int ipTLCollapseLeader(TLine* line, IPVisText* t, int index)
{
    if (!line || !t || tabChar(line, index) != t)
        return 0;
    int deleted = 0;
    int n = tabAttribInt(t, "Len");
    // More than one record means the filled form, where "Len" counts records in the string and not
    // characters of the line.
    if (t->chars && t->chars->count == 1 && n > 0) {
        // A count beyond the line (a hostile file) is clipped there; the
        // line's marks are never part of a run.
        int last = index + std::min(n, 500) - 1;
        // On a line of 20 characters, Len 10 at index 15 passes the 5 left there, so the run is
        // cut to end at 19.
        if (n > line->numChars - index) {
            OLK_LOG("Gt a tab leader with %d chars!", n);
            last = line->numChars - 1;
        }
        // Removal goes from the back so that the indexes still to be visited stay valid.
        for (int k = last; k > index; k--) {
            if (ipTLCharIsMarker(line, k))
                continue;
            if (ipTLRemoveChar(line, k))
                olkClearError();
            else
                deleted = 1;
        }
    }
    ipTLMakeTabChar(line, t);
    return deleted;
}

// Works from the given line to the end of its paragraph and returns how many tabs and leaders were
// reset.
int ipTLChainCollapseLeaders(TLine* line)
{
    int n = 0;
    tabParaLines(line, [&](TLine* l) { n += tabCollapseLine(l); });
    return n;
}

// Puts as many leader characters as fit between the tab and the next character into the tab's own
// string. A gap of 100 with a leader 3 wide gives 33 characters and leaves 1 over. Returns 1 when
// filled, 0 when nothing was to be done, and an error code when memory or attributes fail.
int ipTLFillLeader(TLine* line, int index, int leader)
{
    IPVisText* tab = tabChar(line, index);
    // The gap is measured to the next character's origin, so a tab that ends the line cannot be
    // filled here.
    if (!tab || index >= line->numChars - 1 || !line->page)
        return 0;
    IPVisText* next = line->chars[index + 1];
    float x0 = tab->textMatrix.e, y0 = tab->textMatrix.f;
    float gap = tabAlong(tab, x0, y0, next->textMatrix.e, next->textMatrix.f);
    // Written as a negation so that NaN is refused as well.
    if (!(gap > 0))
        return 0;
    IPFont* font = nullptr;
    int code = 0;
    if (!tabLeaderFont(line, index, leader, &font, &code))
        return 0;
    // Measured as the leader will be drawn: the tab's size and matrix.
    void* oldFont = tab->font;
    uint8_t oldFlags = tab->textFlags;
    tab->font = font;
    tab->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
    float w = ipTLGlyphAdvance(tab, code);
    // Both values go back before any of the returns below, so a tab that cannot be filled stays as
    // it was.
    tab->font = oldFont;
    tab->textFlags = oldFlags;
    if (!(w > 0))
        return 0;
    double count = std::floor(static_cast<double>(gap) / w);
    // A gap too narrow for one character, or one needing more than 500, leaves the plain tab.
    if (count < 1 || count > 500)
        return 0;
    int n = static_cast<int>(count);
    float rest = gap - static_cast<float>(n) * w;
    if (rest < -0.01f)
        OLK_LOG("Bang!");
    // One record more than the leader needs, for the head that stands for the tab itself.
    CharString* s = tabStringFor(line->page, tab, n + 1);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    CharRecord proto {};
    // Copied by value before the records are written, because s may be the tab's current string.
    if (tab->chars && tab->chars->count > 0)
        proto = tab->chars->records()[0];
    s->count = n + 1;
    CharRecord* r = s->records();
    r[0] = proto;
    r[0].unicode = r[0].code = 0xFFFE;
    for (int k = 1; k <= n; k++) {
        r[k] = proto;
        r[k].unicode = r[k].code = static_cast<uint16_t>(code);
    }
    tab->chars = s;
    tab->font = font;
    // While the marker flag is set the tab counts as a mark and not as text, so it goes along with
    // markerChar.
    tab->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
    tab->markerChar = 0;
    tab->runFlags |= IP_RUN_TAB;
    // Coloured as the text before it.
    IPVisText* visible = nullptr;
    for (int k = index - 1; k >= 0 && !visible; k--) {
        IPVisText* t = line->chars[k];
        // Markers and unpainted text (mode 3) are passed over, as their colours would not show
        // what the reader sees.
        if (!(t->textFlags & IP_TEXT_MARKER) && (t->renderMode & IP_TEXT_MODE_MASK) != 3)
            visible = t;
    }
    if (visible) {
        tab->fillColour = visible->fillColour;
        tab->strokeColour = visible->strokeColour;
        tab->renderMode = visible->renderMode;
    } else {
        // Mode 3 set by ipTLSpaceToTab would hide the leader; clearing the mode bits leaves 0,
        // plain filling.
        tab->renderMode &= IP_TEXT_MODE_KEEP;
    }
    IPDict* d = tabOwnAttribs(line, tab);
    IPObj v;
    // "Len" counts the leader characters without the head, so 33 here goes with a string of 34
    // records.
    if (!d || ipDictPut(d, ipNameIntern("TabLeader"), ipObjSetInt(1, &v))
        || ipDictPut(d, ipNameIntern("Len"), ipObjSetInt(n, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The characters after it keep their places: the leader fills the gap
    // and its tab width the part of it the leader does not.
    tab->tabCount = ipTLPageToTextDistance(tab, rest);
    IPMatrix endMatrix;
    // The leader is already in place, so a failed layout is not treated as a failure to fill.
    if (ipTextLayout(tab, nullptr, &endMatrix))
        olkClearError();
    ipTLSetChanged(line);
    return 1;
}

int ipTLChainApplyLeaders(TLine* line)
{
    tabParaLines(line, [&](TLine* l) {
        // A tab that went on to the next line of its paragraph: its leader
        // may be drawn on to this line's end.
        TLine* n = l->next;
        l->trailingLeader = n && l->numChars > 0 && n->numChars > 0 && !ipTLEndsWithBreak(l)
                && (ipTextIsTab(n->chars[0]) || ipTextIsTabLeader(n->chars[0]))
            ? 1
            : 0;
        IPDict* para = ipTLGetParaAttribs(l);
        if (!para)
            return;
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (!ipTextIsTab(t))
                continue;
            // Stops are measured from the galley's left edge, so the tab's page position is
            // reduced by it first.
            IPDict* stop = ipTLTabNext(para, t->textMatrix.e - tabGalleyLeft(l));
            uint16_t leader = ipTLTabGetLeader(stop);
            if (leader) {
                // An error at one tab is dropped so that the other tabs of the paragraph still get
                // their leaders.
                if (ipTLFillLeader(l, i, leader) < 0)
                    olkClearError();
            } else if (t->attribs && ipDictFindEntryStr(t->attribs, "TabLeader")) {
                // The stop has no leader any more, or there is no stop: the leftover keys would
                // let ipTLLineHasLeader and a later collapse take the tab for a leader.
                ipDictDelete(t->attribs, ipNameIntern("TabLeader"));
                ipDictDelete(t->attribs, ipNameIntern("Len"));
                ipTLSetChanged(l);
            }
        }
    });
    olkClearError();
    return 0;
}

int ipTLParaRemoveTabs(TLine* line)
{
    int n = 0;
    tabParaLines(line, [&](TLine* l) {
        // Runs from the end because each removal closes up the characters behind it. Those that
        // could not be removed are left out of the count.
        for (int i = l->numChars - 1; i >= 0; i--) {
            if (ipTextIsTabLeader(l->chars[i]) && !ipTLRemoveChar(l, i))
                n++;
        }
    });
    olkClearError();
    return n;
}

int ipTLLineHasTab(TLine* line)
{
    for (int i = 0; line && i < line->numChars; i++)
        if (ipTextIsTabLeader(line->chars[i]))
            return 1;
    return 0;
}

// Finds filled leaders only: a collapsed tab may keep its "TabLeader" key, but its string holds a
// single record.
int ipTLLineHasLeader(TLine* line)
{
    for (int i = 0; line && i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        if (t->chars && t->chars->count > 1 && t->attribs && ipDictFindEntryStr(t->attribs, "TabLeader"))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Trailing leaders

namespace {

template <typename F> void tabPageLines(IPPage* page, F f)
{
    for (Galley* e = page ? page->galleys : nullptr; e; e = e->next) {
        // The next pointers can lead on into another galley, so the inner loop ends when the
        // line's galley changes and no line is visited twice through it.
        IPVis* galley = ipTLGalleyOfEntry(e);
        for (TLine* l = galley ? ipTLGalleyGetFirstLine(galley) : nullptr; l && l->galley == galley; l = l->next)
            f(l);
    }
}

// The paragraph's last stop, stepping on from x.
IPDict* tabLastStop(IPDict* para, float x)
{
    // Each step asks for the stop after the one just found, so positions grow until none is left:
    // 72, 144 and on to 3600 with the defaults. The guard bounds the work for very long lists.
    IPDict* stop = ipTLTabNext(para, x);
    for (int guard = 0; stop && guard < 10000; guard++) {
        IPDict* next = ipTLTabNext(para, ipTLTabGetPos(stop));
        if (!next)
            break;
        stop = next;
    }
    return stop;
}

} // namespace

// Fills the space between the line's last character and the right edge, less the end indent. The
// leader becomes a page object of its own, kept in leaderRun and not among the line's characters.
// A leaderRun already present stops a second one from being added.
int ipTLLineAddTrailingLeader(TLine* line, int leader)
{
    if (!line || !line->page || line->numChars < 1 || line->leaderRun)
        return 0;
    OLKQuad box {};
    if (!ipTLGetGalleyQuad(line, &box))
        return 0;
    IPVisText* last = line->chars[line->numChars - 1];
    double angle = quadGetAngle(&box);
    OLKPoint end = {last->bbox.right, last->textMatrix.f};
    OLKPoint corner = box.ur;
    // Turning both points back by the galley's angle makes the difference of their x values the
    // distance along the line, even for rotated text.
    ipPointRotateAbout(&end, 0, 0, -angle);
    ipPointRotateAbout(&corner, 0, 0, -angle);
    float width = corner.x - end.x - ipTLGetParaReal(line, "EndIndent");
    if (!(width > 0))
        return 0;
    IPFont* font = nullptr;
    int code = 0;
    if (!tabLeaderFont(line, line->numChars - 1, leader, &font, &code))
        return 0;
    IPVisText* t = ipTextCopyToPage(line->page, last);
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    t->font = font;
    t->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
    t->markerChar = 0;
    // Measured after the font is changed, since the width depends on it.
    float w = ipTLGlyphAdvance(t, code);
    double n = w > 0 ? std::floor(width / w) : 0;
    if (n < 1 || n > 500)
        return 0;
    CharString* s = ipCharStringAlloc(line->page->arena, static_cast<int>(n));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // There is no head record as in ipTLFillLeader, because no tab is replaced: a width of 50 with
    // a leader 3 wide gives 16 records, all leaders.
    s->count = static_cast<int>(n);
    for (int k = 0; k < s->count; k++) {
        std::memset(&s->records()[k], 0, sizeof(CharRecord));
        s->records()[k].unicode = s->records()[k].code = static_cast<uint16_t>(code);
    }
    t->chars = s;
    // Drawn from where the last character ends.
    float dx = last->bbox.right - last->textMatrix.e;
    t->textMatrix.e += dx;
    ipPageInsertVisAfter(line->page, last, t);
    // Remembered so that ipPageRemoveTrailingLeaders can take the object off the page again.
    line->leaderRun = t;
    IPMatrix endMatrix;
    if (ipTextLayout(t, nullptr, &endMatrix))
        olkClearError();
    return 0;
}

int ipPageAddTrailingLeaders(IPPage* page)
{
    tabPageLines(page, [](TLine* l) {
        // The flag is set by ipTLChainApplyLeaders, so that has to run before this pass.
        if (!l->trailingLeader || !l->next)
            return;
        IPDict* para = ipTLGetParaAttribs(l);
        if (!para)
            return;
        IPDict* stop = tabLastStop(para, 0);
        uint16_t c = ipTLTabGetLeader(stop);
        // A space is skipped because nothing of it would show. An error on one line does not keep
        // the others from getting theirs.
        if (stop && ipTLTabGetTrailers(stop) && c && c != ' ' && ipTLLineAddTrailingLeader(l, c))
            olkClearError();
    });
    return 0;
}

int ipPageRemoveTrailingLeaders(IPPage* page)
{
    tabPageLines(page, [page](TLine* l) {
        if (!l->leaderRun)
            return;
        ipPageRemoveVis(page, l->leaderRun);
        // Cleared after the removal, which also allows ipTLLineAddTrailingLeader to add a new one.
        l->leaderRun = nullptr;
    });
    return 0;
}

// Takes off a trailing leader that came as ordinary characters of the line. For "Name", four dots
// and a space, the last dot is at 7 and the run starts at 4, so four characters remain.
int ipPageStripTrailingLeaders(IPPage* page)
{
    tabPageLines(page, [page](TLine* l) {
        // With a leaderRun the leader is a separate object, and the line's own characters are not
        // part of it.
        if (!l->trailingLeader || l->leaderRun || l->numChars < 1)
            return;
        IPDict* stop = ipTLTabNext(ipTLGetParaAttribs(l), l->bbox.left);
        if (!ipTLTabGetTrailers(stop))
            return;
        int i = l->numChars - 1;
        int u = tabUnicode(l, i);
        if (u == 0)
            return;
        // One space after the leader is allowed for.
        if (tabIsSpace(u))
            i--;
        IPVisText* c = tabChar(l, i);
        if (!c || tabUnicode(l, i) != ipTLTabGetLeader(stop))
            return;
        int from = i;
        // Goes back over equal characters in the same font. The lower bound keeps the walk from
        // reaching the line's first character.
        while (from > 1 && tabUnicode(l, from - 1) == tabUnicode(l, i) && l->chars[from - 1]->font == c->font)
            from--;
        for (int k = i; k >= from; k--)
            ipPageRemoveVis(page, l->chars[k]);
        // What followed the run (a space) goes with it: the line ends at the text.
        l->numChars = from;
        l->trailingLeader = 0;
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Recognition

namespace {

// A length of 0 means no run, and start then has no meaning.
struct DotRun {
    int start = 0;
    int length = 0;
};

// The line's longest run of dots; once a run holds two, a single space
// followed by a dot of the same code and font counts as one.
DotRun tabLongestDots(TLine* line)
{
    DotRun best, run;
    IPVisText* dot = nullptr;
    for (int i = 0; i < line->numChars; i++) {
        int u = tabUnicode(line, i);
        if (u == '.') {
            // The first dot fixes the code and font that a dot after a space must share to
            // continue the run.
            if (!run.length) {
                run.start = i;
                dot = line->chars[i];
            }
            // Two dots, a space, a dot, a space and a dot make one run of 6. A space is taken only
            // when a dot follows, so the longest run starts and ends with a dot.
            run.length++;
        } else if (u == ' ' && run.length >= 2 && i + 1 < line->numChars && tabUnicode(line, i + 1) == '.'
            && tabCode(line->chars[i + 1]) == tabCode(dot) && line->chars[i + 1]->font == dot->font) {
            run.length++;
        } else {
            run.length = 0;
        }
        // The strict comparison keeps the earliest of equally long runs.
        if (run.length > best.length)
            best = run;
    }
    return best;
}

float tabLineRight(TLine* line)
{
    float right = line->bbox.left;
    bool any = false;
    for (int i = 0; i < line->numChars; i++) {
        if (ipTLCharIsMarker(line, i) || tabIsSpace(tabUnicode(line, i)))
            continue;
        // The first visible character sets the edge outright; the line's left is the answer only
        // when there is none.
        right = any ? std::max(right, line->chars[i]->bbox.right) : line->chars[i]->bbox.right;
        any = true;
    }
    return right;
}

// The index of the line's last character that is neither a marker nor a space; -1 when none.
int tabLastText(TLine* line)
{
    for (int i = line->numChars - 1; i >= 0; i--)
        if (!ipTLCharIsMarker(line, i) && !tabIsSpace(tabUnicode(line, i)))
            return i;
    return -1;
}

// A run's kind: 'L' when the runs of the chain end together and the lines do not.
int tabLeaderKind(TLine* line, const DotRun& run)
{
    // The line's last dot is the reference that the runs of the other lines are compared with.
    IPVisText* lastDot = line->chars[run.start + run.length - 1];
    double a = 0, b = 0;
    int n = 0;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        DotRun r = tabLongestDots(l);
        if (r.length < 4)
            continue;
        IPVisText* d = l->chars[r.start + r.length - 1];
        // Only runs in the same font and size belong to the same list of entries; others would
        // blur the averages.
        if (d->font != lastDot->font || std::fabs(d->fontSize - lastDot->fontSize) >= 0.0005f)
            continue;
        a += std::fabs(lastDot->bbox.right - d->bbox.right);
        b += std::fabs(tabLineRight(line) - tabLineRight(l));
        n++;
    }
    // Averages over the matching runs. Dots that all end at 400 before text ending at 410, 415 and
    // 415 give 0 and, for the first line, 10 / 3 = 3.3, so 'L'. Were the texts all to end at 420,
    // the second average would be 0 and the kind 'R'.
    return n && a / n < 1 && b / n > 1 ? 'L' : 'R';
}

bool tabStartsPara(TLine* line)
{
    return !line->prev || ipTLEndsPara(line->prev);
}

// The paragraph's indents and spacing inferred again after its end moved.
void tabReinferPara(TLine* line)
{
    // The start is looked up again here because the new mark may have changed which lines form the
    // paragraph.
    TLine* start = ipTLGetParaStart(line);
    if (ipTLComputeIndents(start) || ipTLComputeSpaceAfterChain(ipTLGetFirst(line)))
        olkClearError();
    if (line->next) {
        const char* mode = nullptr;
        float value = ipTLDeriveLeading(line, line->next, &mode);
        // No mode means no leading was derived, and the next line keeps its own.
        if (mode) {
            ipTLSetLeadingMode(line->next, mode);
            ipTLSetParaReal(line->next, "Leading", value);
        }
    }
    olkClearError();
}

// The line's break at its end becomes a paragraph mark carrying the attributes.
void tabBreakToParaMark(TLine* line)
{
    int i = line->numChars - 1;
    IPVisText* brk = tabChar(line, i);
    if (!brk || !ipTLCharIsBreak(line, i))
        return;
    // Made from the break while that is still in the line, so the mark can take over its
    // attributes. Code 10 is the paragraph mark, where 13 elsewhere makes a break.
    IPVisText* mark = ipTLMakeChar(line, brk, 10, nullptr, nullptr, nullptr);
    if (!mark || ipTLRemoveChar(line, i) || ipTLInsertCharObj(line, line->numChars, mark)) {
        olkClearError();
        return;
    }
    // A positioning space just before the marks goes.
    int before = line->numChars - 2;
    if (before >= 0 && tabUnicode(line, before) == 0xFFFE && !ipTLCharIsMarker(line, before) && ipTLRemoveChar(line, before))
        olkClearError();
    tabReinferPara(line);
}

// The character whose detection position lies within 0.4 of x: -2 when x lies
// before the first character, -1 when none does.
int tabIndexAtX(TLine* line, float x)
{
    if (line->numChars < 1)
        return -1;
    // Kept apart from -1 because a line that begins to the right of x does not contradict a column
    // there, while one with text running across x does.
    if (x < tabPosOf(line, 0) - 0.4f)
        return -2;
    for (int i = 0; i < line->numChars; i++)
        if (std::fabs(tabPosOf(line, i) - x) < 0.4f)
            return i;
    return -1;
}

// How many lines after line have a character boundary at x (0 when the
// count stops inside a paragraph).
int tabColumnCount(TLine* line, float x)
{
    int h = 0;
    for (TLine* l = line->next; l; l = l->next) {
        int k = tabIndexAtX(l, x);
        // A line agrees with the column when it begins at x, begins beyond it, or has a space just
        // before the character at x.
        bool counts = k == 0 || k == -2 || (k > 0 && tabIsSpace(tabUnicode(l, k - 1)));
        if (counts) {
            h++;
            continue;
        }
        // A paragraph's first line without a boundary at x is passed over, neither counted nor
        // ending the search.
        if (k == -1 && tabStartsPara(l))
            continue;
        // Stopping at a continuation line would convert part of a paragraph and leave the rest, so
        // the whole column is given up.
        return l->prev && !ipTLEndsPara(l->prev) ? 0 : h;
    }
    return h;
}

// Converts the space before x on each of count lines from line into a tab,
// and gives their paragraphs a Left stop at x.
void tabConvertColumn(TLine* line, int count, float x)
{
    TLine* l = line;
    TLine* last = line;
    for (int n = 0; l && n < count; n++, l = l->next) {
        last = l;
        int k = tabIndexAtX(l, x);
        // Lines that begin at or beyond x have no space to convert, and one that already has a tab
        // there is left alone.
        if (k > 0 && tabIsSpace(tabUnicode(l, k - 1)) && !ipTextIsTab(l->chars[k - 1])) {
            ipTLSpaceToTab(l, k - 1);
            if (k - 1 >= 2 && tabIsSpace(tabUnicode(l, k - 2))) {
                char* text = ipTLDebugStr(l);
                OLK_LOG("Deleteing space prior to tab: '%s'", text ? text : "");
                std::free(text);
                // One more space before the new tab goes, as it would push the text further. This
                // follows the conversion because removing it shifts the tab's index.
                if (ipTLRemoveChar(l, k - 2))
                    olkClearError();
            }
        }
        if (n + 1 < count)
            ipTLComputeSpacing(l);
    }
    if (last->numChars < 1)
        return;
    // Reaches from the first line to the last one converted, so the selection's add gives each
    // paragraph in between its stop at x.
    TLSelection* sel = ipTLCreateSelection(line, line->chars[0], last->chars[last->numChars - 1]);
    if (sel && !ipTLSelectAddTab(sel, 'L', x))
        olkClearError();
    std::free(sel);
}

// One paragraph-starting line's gaps: the columns found converted.
void tabDetectLine(TLine* line)
{
    // Looks for a gap on this line that the following lines share. The first column that qualifies
    // is converted and ends the scan.
    int last = tabLastText(line);
    if (last < 2)
        return;
    bool afterTab = false;
    int prev = 0;
    for (int i = 0; i < last - 1; i++) {
        IPVisText* t = line->chars[i];
        // A gap right after a tab already belongs to that tab and is not measured again.
        if (ipTextIsTabLeader(t) || ipTextIsTab(t)) {
            afterTab = true;
            continue;
        }
        if (t->chars && t->chars->count > 1)
            continue;
        int d = tabUnicode(line, i);
        int code = tabCode(t);
        auto* font = static_cast<IPFont*>(t->font);
        // The character must be a space by its Unicode value and by its code; a glyph that is just
        // mapped to a space does not open a gap.
        if (!(tabIsSpace(d) && (code == 32 || code == 0xFFFE || (font && ipFontIsSpaceCode(font, code))))) {
            afterTab = false;
            // Remembers the last visible character, so a gap after a bullet can be judged more
            // leniently.
            prev = d;
            continue;
        }
        if (afterTab)
            continue;
        int j = i + 1;
        while (j < last - 1 && !ipTextIsTab(line->chars[j]) && tabUnicode(line, j) == d && line->chars[j]->font == t->font)
            j++;
        float x = 0, weight = 0;
        // Two or more equal spaces: the column is at the character after them, and the weight is
        // the gap in space widths. A gap of 30 with spaces 5 wide weighs 6.
        if (j - i >= 2) {
            x = tabPosOf(line, j);
            float gap = x - tabPosOf(line, i);
            float w = ipTLGlyphAdvance(t, code);
            // A run no wider than one space is ordinary spacing; the scan goes on after it.
            if (!(w > 0) || gap <= w) {
                i = j - 1;
                continue;
            }
            weight = gap / w;
        } else {
            x = tabPosOf(line, i + 1);
            IPVisText* next = line->chars[i + 1];
            float end = t->textMatrix.e + ipTLGlyphAdvance(t, code);
            // For a single space what counts is the extra distance between its end and the next
            // character, as positioned text leaves it.
            weight = ipTLPageToTextDistance(t, tabAlong(t, end, t->textMatrix.f, next->textMatrix.e, next->textMatrix.f));
            if (std::lround(weight * 1000) == 0)
                weight = 0;
            // Too little extra distance is normal word spacing, except after a bullet, where the
            // weight is raised to the minimum.
            if (weight <= 0.2f) {
                if (!icharIsBullet(static_cast<IChar>(prev)))
                    continue;
                weight = 0.2f;
            }
        }
        int h = tabColumnCount(line, x);
        // At least three lines must share the column, this one included. At the lowest weight of
        // 0.2 three lines give 0.6, above the limit.
        if (h + 1 > 2 && (h + 1) * weight > 0.4f) {
            tabConvertColumn(line, h + 1, x);
            return;
        }
        i = j - 1;
    }
}

} // namespace

// Turns runs of dots into tabs with a dot leader and a matching stop. Returns the number of lines
// changed, or an error code, which the caller tells by its being negative.
int ipTLDetectLeaders(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    int changed = 0;
    for (TLine* l = first; l; l = l->next) {
        DotRun run = tabLongestDots(l);
        // Three dots are common in running text as an ellipsis, so shorter runs stay as they are.
        if (run.length < 4)
            continue;
        // A leader holds at most 500 characters; dots beyond stay text.
        run.length = std::min(run.length, 500);
        int kind = tabLeaderKind(l, run);
        IPDict* para = ipTLGetParaAttribs(l);
        if (!para)
            continue;
        // A Left stop goes where the dots end and the text after them begins; a Right stop goes at
        // the right edge of the line's last text.
        int anchor = kind == 'L' ? run.start + run.length - 1 : tabLastText(l);
        if (anchor < 0)
            continue;
        float pos = l->chars[anchor]->bbox.right - tabGalleyLeft(l);
        IPDict* near = ipTLTabFindNear(para, pos, 3.0f);
        // A stop within 3 units that has another kind or leader is respected, and the line's dots
        // remain text.
        if (near && !(ipTLTabGetLeader(near) == '.' && ipTLTabGetType(near) == kind))
            continue;
        // Dots that open a line would otherwise run on from the line above, so that one is closed
        // with a break first.
        if (run.start == 0 && l->prev && !ipTLEndsWithBreak(l->prev) && l->prev->numChars > 0) {
            TLine* p = l->prev;
            IPVisText* brk = ipTLMakeChar(p, p->chars[p->numChars - 1], 13, nullptr, nullptr, nullptr);
            if (!brk || ipTLInsertCharObj(p, p->numChars, brk))
                olkClearError();
        }
        if (!near) {
            IPDict* stop = ipTLTabAdd(para, kind, pos);
            if (!stop || ipTLTabSetLeader(stop, '.'))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // Dots that end the line's text (a line to fill in) run on to
            // the line's end wherever the text wraps.
            if (run.start + run.length - 1 == tabLastText(l) && ipTLTabSetTrailers(stop, 1))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        IPVisText* dot = l->chars[run.start];
        IPDict* d = tabOwnAttribs(l, dot);
        IPObj v;
        // The first dot now stands for the whole run. With Len 20 the collapse below removes the
        // 19 dots after it and makes this one the tab.
        if (!d || ipDictPut(d, ipNameIntern("TabLeader"), ipObjSetInt(1, &v))
            || ipDictPut(d, ipNameIntern("Len"), ipObjSetInt(run.length, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        dot->charSpace = dot->wordSpace = dot->savedCharSpace = dot->savedWordSpace = 0;
        // "Start": the alignment's own name for text set from the left.
        if (ipTLSetAlign(l, 'L'))
            olkClearError();
        // A leader line is a line of its own (a contents entry): text read
        // as running on into the next line ends here.
        if (!ipTLEndsWithBreak(l) && l->next && l->numChars > 0) {
            IPVisText* brk = ipTLMakeChar(l, l->chars[l->numChars - 1], 13, nullptr, nullptr, nullptr);
            if (!brk || ipTLInsertCharObj(l, l->numChars, brk))
                olkClearError();
        }
        if (ipTLEndsWithLineBreak(l))
            tabBreakToParaMark(l);
        // Tells ipTLDetectTabs to leave this line's gaps alone.
        l->hasLeaders = 1;
        changed++;
    }
    // Collapsing waits until every line has been looked at, because tabLeaderKind compares the dot
    // runs of the whole chain and these would be gone.
    if (changed)
        for (TLine* l = first; l; l = l->next)
            tabCollapseLine(l);
    return changed;
}

// Leaders are found first, since the search for columns skips lines marked with them. Failure
// there is returned; errors in the later steps are dropped.
int ipTLDetectTabs(TLine* line)
{
    if (!line || !ipGetDetectTabs())
        return 0;
    TLine* first = ipTLGetFirst(line);
    int leaders = ipTLDetectLeaders(first);
    if (leaders < 0)
        return olkGetError();
    for (TLine* l = first; l; l = l->next) {
        // A column is looked for from a paragraph's first line; tabColumnCount takes in the lines
        // after it.
        if (!tabStartsPara(l))
            continue;
        if (l->hasLeaders) {
            char* text = ipTLDebugStr(l);
            OLK_LOG("Skipping tab creation due to leaders - '%s'", text ? text : "");
            std::free(text);
            continue;
        }
        tabDetectLine(l);
    }
    olkClearError();
    // Replacing dots by tabs changes widths, so the chain is laid out again, but only if a leader
    // was found.
    if (leaders > 0 && ipTLReflowChain(first, nullptr))
        olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// The line breaker's questions

namespace {

// The paragraph given comes first, then the line's own. The defaults dictionary can stand in for a
// paragraph because it keeps its stops under the same key.
IPDict* tabParaOf(TLine* line, IPDict* para)
{
    if (!para)
        para = ipTLGetParaAttribs(line);
    if (!para && line && line->page && line->page->doc)
        para = line->page->doc->defaultTabs;
    return para;
}

// Counts the paragraph's own stops; the document's defaults do not make the answer 1.
int tabHookHasStops(TLine* line, IPDict* para)
{
    IPArray* tabs = ipTLTabsGet(para ? para : ipTLGetParaAttribs(line));
    return tabs && ipArrayGetCount(tabs) > 0 ? 1 : 0;
}

int tabHookNextStop(TLine* line, IPDict* para, float x, float* position, int* kind, int* leader)
{
    IPDict* stop = ipTLTabNext(tabParaOf(line, para), x);
    // The three outputs are left unwritten when there is no stop, so the caller must test the
    // result before reading them.
    if (!stop)
        return 0;
    *position = ipTLTabGetPos(stop);
    *kind = ipTLTabGetType(stop);
    *leader = ipTLTabGetLeader(stop);
    return 1;
}

int tabHookInherits(TLine* line, IPDict* para, float position)
{
    IPDict* stop = ipTLTabFindAt(para ? para : ipTLGetParaAttribs(line), position);
    return stop ? ipTLTabGetInheritsFID(stop) : 1;
}

void tabHookCollapse(TLine* line)
{
    ipTLChainCollapseLeaders(line);
}

void tabHookApply(TLine* line)
{
    ipTLChainApplyLeaders(line);
}

// Filled by position, so the order must follow the members of IPTLTabHooks.
const IPTLTabHooks kTabHooks = {tabHookHasStops, tabHookNextStop, tabHookInherits, tabHookCollapse, tabHookApply};

} // namespace

void ipTLRegisterTabHooks()
{
    // The table is a constant of static lifetime, so the pointer handed over stays valid while the
    // program runs.
    ipTLSetTabHooks(&kTabHooks);
}
