// Text galleys: the record and its accessors, making galleys for runs of
// lines, empty galleys from saved data, new text boxes, copies, the link pass
// over saved chains and the page-build steps.
#include "iptlgalley.h"
#include "iptlgalleysplit.h"
#include "iptlfield.h"

#include "ipstyle.h"
#include "iptlgalleydict.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Keeps text galleys, which are group objects on a page that each own a run of lines in a linked
// chain. The group and its entry in the page's list point at each other, the entry names the first
// line, and each line points back at its group, so a galley ends where the next line names another
// group. New galleys are attached to the list, given their box and number, have their characters
// moved under the group and then get their line-end marks back. Once pages are parsed, the link
// pass makes the saved empty galleys and joins chains by pending ids. Attaching must come first,
// since the line walks start from the entry.
IPVisGalley* galRec(IPVis* v)
{
    return ipTLGalleyOf(v);
}

// Both tests must hold: a font flagged unusable alone, or the marker flag alone, leaves the
// character an ordinary one for ipTLGalleyCountVisibleChars.
bool galIsMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// Walks the run of lines of a galley.
template <typename Fn> void galForLines(IPVis* galley, Fn fn)
{
    // The run stops at the first line that names another galley. In a chain A A B B the walk for A
    // calls fn twice. The next pointer is read after fn returns, so a callback must not unlink the
    // line it is given.
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next)
        fn(l);
}

} // namespace

// ---------------------------------------------------------------------------
// The record

IPVisGalley* ipTLGalleyOf(IPVis* galley)
{
    // The casts are sound because the kind is tested before the group cast and the record code
    // before the galley cast. Null and other groups give null, which lets the accessors below take
    // any object.
    if (!galley || galley->kind != IP_VIS_GROUP)
        return nullptr;
    auto* g = static_cast<IPVisGroup*>(galley);
    return g->recordCode == IP_VIS_TEXT_GALLEY ? static_cast<IPVisGalley*>(g) : nullptr;
}

Galley* ipTLGalleyGetEntry(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? static_cast<Galley*>(g->galley) : nullptr;
}

IPVis* ipTLGalleyOfEntry(const Galley* entry)
{
    // The link is checked both ways. An entry whose group has since been given another entry
    // yields null, so a stale entry does not lead to a galley that no longer uses it.
    if (!entry || !entry->group)
        return nullptr;
    IPVisGalley* g = galRec(entry->group);
    return g && g->galley == entry ? g : nullptr;
}

// ---------------------------------------------------------------------------
// Accessors

IPVis* ipTLGetGalley(TLine* line)
{
    return line ? line->galley : nullptr;
}

TLine* ipTLGalleyGetFirstLine(IPVis* galley)
{
    Galley* e = ipTLGalleyGetEntry(galley);
    return e ? static_cast<TLine*>(e->firstLine) : nullptr;
}

// No tail is stored, so the whole run is walked on each call. The result may be a line without
// characters; ipTLGalleyGetLastTextLine skips those.
TLine* ipTLGalleyGetLastLine(IPVis* galley)
{
    TLine* last = nullptr;
    galForLines(galley, [&](TLine* l) { last = l; });
    return last;
}

TLine* ipTLGalleyGetLastTextLine(IPVis* galley)
{
    TLine* last = nullptr;
    galForLines(galley, [&](TLine* l) {
        if (l->numChars > 0)
            last = l;
    });
    // With no characters in the run the first line stands in, so the result is null only for a
    // galley without lines. Callers must still test numChars before they index the line.
    return last ? last : ipTLGalleyGetFirstLine(galley);
}

IPVisText* ipTLGalleyGetFirstChar(IPVis* galley)
{
    IPVisText* first = nullptr;
    // Leading empty lines are passed over, so the result need not come from the first line. Null
    // means that no line of the run has characters, which is the test ipTLGalleyIsEmpty rests on.
    galForLines(galley, [&](TLine* l) {
        if (!first && l->numChars > 0)
            first = l->chars[0];
    });
    return first;
}

int32_t ipTLGalleyGetId(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? g->id : 0;
}

// The page is read from the first line, so a galley whose entry has no line has no page here, even
// if its group stands in a page's tree.
IPPage* ipTLGalleyGetPage(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first ? first->page : nullptr;
}

int ipTLGalleyIsEmpty(IPVis* galley)
{
    return ipTLGalleyGetFirstChar(galley) ? 0 : 1;
}

int ipTLGalleyIsDeleted(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    // Anything that is not a galley counts as deleted, so callers that skip deleted galleys skip
    // null too.
    return g ? g->deleted : 1;
}

int ipTLGalleyIsLocked(IPVis* galley)
{
    // The group's lock is asked for only when the first line itself has characters; with an empty
    // first line the answer is 0, whatever the later lines hold.
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first && first->numChars > 0 ? ipVisIsLocked(galley) : 0;
}

int ipTLGalleyIsLive(IPVis* galley)
{
    IPVisText* first = ipTLGalleyGetFirstChar(galley);
    IPPage* page = ipTLGalleyGetPage(galley);
    // A live galley needs a character, a page and that character still being found on the page, so
    // an empty galley is reported as not live.
    return first && page && ipPageContainsVis(page, first) ? 1 : 0;
}

int ipTLGalleyGetSearched(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? g->searched : 0;
}

void ipTLGalleySetSearched(IPVis* galley, int value)
{
    if (IPVisGalley* g = galRec(galley))
        g->searched = value;
}

// Counts up to the last line with text, so blank lines in the middle count and blank lines at the
// end do not. With five lines and text on the first and third the result is 3. A galley with no
// text gives 1, and an object that is no galley gives 0.
int ipTLGalleyCountLines(IPVis* galley)
{
    if (!galRec(galley))
        return 0;
    int n = 0, upToText = 0;
    galForLines(galley, [&](TLine* l) {
        n++;
        if (l->numChars > 0)
            upToText = n;
    });
    return upToText ? upToText : 1;
}

int ipTLGalleyCountAllLines(IPVis* galley)
{
    int n = 0;
    galForLines(galley, [&](TLine*) { n++; });
    return n;
}

int ipTLChainCountTextLines(IPVis* galley)
{
    int n = 0;
    // The walk follows next without looking at the galley, so it takes in the galleys linked after
    // this one, but not those before it in the chain.
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l; l = l->next)
        if (l->numChars > 0)
            n++;
    return n;
}

int ipTLGalleyCountVisibleChars(IPVis* galley)
{
    int n = 0;
    galForLines(galley, [&](TLine* l) {
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (!galIsMarker(t) && !ipTextIsTab(t))
                n++;
        }
    });
    return n;
}

void ipTLGalleySetChanged(IPVis* galley)
{
    galForLines(galley, [](TLine* l) { l->changed = 1; });
}

// Previous means previous in the page's list, which is not reading order: galAttach pushes at the
// front, so there the neighbour before a galley was attached after it. Null stands both for the
// head of the list and for a galley that is not listed.
IPVis* ipPageGetPrevGalley(IPVis* galley, IPPage* page)
{
    if (!galley || !page)
        return nullptr;
    Galley* prev = nullptr;
    for (Galley* e = page->galleys; e; e = e->next) {
        if (e->group == galley)
            return prev ? prev->group : nullptr;
        prev = e;
    }
    return nullptr;
}

IPVis* ipTLGetGalleyOfVis(IPPage* page, IPVis* object)
{
    if (!page || !page->galleys)
        return nullptr;
    // The search begins at the parent, so a text group passed in is not its own answer. The
    // nearest enclosing text group wins.
    for (IPVis* v = object ? ipVisGetParent(object) : nullptr; v; v = ipVisGetParent(v))
        if (ipVisIsGroup(v) && ipGroupGetType(v) == IP_GROUP_TEXT)
            return v;
    return nullptr;
}

int ipTLChainHasChar(TLine* line, IPVis* object)
{
    if (!line || !object)
        return 0;
    // The first pass finds the last line with text so that the second can stop there instead of
    // walking trailing empty lines. The search covers the whole chain from its head, whichever
    // line is passed in.
    TLine* first = ipTLGetFirst(line);
    TLine* lastText = nullptr;
    for (TLine* l = first; l; l = l->next)
        if (l->numChars > 0)
            lastText = l;
    for (TLine* l = first; l; l = l->next) {
        for (int i = 0; i < l->numChars; i++)
            if (l->chars[i] == object)
                return 1;
        if (l == lastText)
            break;
    }
    return 0;
}

IPVis* ipTLChainGetVisAfter(TLine* line)
{
    // One pass over the chain: its characters up to the last line with any.
    std::unordered_set<const IPVis*> chars;
    IPVisText* last = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        for (int i = 0; i < l->numChars; i++)
            chars.insert(l->chars[i]);
        if (l->numChars > 0)
            last = l->chars[l->numChars - 1];
    }
    // Starts from the chain's last character and steps on in tree order past objects that are
    // characters of the chain themselves. This matters when drawing order differs from line order:
    // if the last character is followed by an earlier one and then an image, the image is
    // returned.
    for (IPVis* v = last ? ipVisGetNextInTree(last) : nullptr; v; v = ipVisGetNextInTree(v))
        if (!chars.count(v))
            return v;
    return nullptr;
}

// Searches depth first through the object, its later siblings and the groups among them. The
// object itself can be the answer, unlike in ipTLGetGalleyOfVis, and a text group is returned
// without a look inside it.
IPVis* ipVisFindTextGroup(IPVis* object)
{
    for (IPVis* v = object; v; v = v->next) {
        if (!ipVisIsGroup(v))
            continue;
        if (ipGroupGetType(v) == IP_GROUP_TEXT)
            return v;
        if (IPVis* inner = ipVisFindTextGroup(ipGroupGetFirstChild(v)))
            return inner;
    }
    return nullptr;
}

int ipTLLineGetRunaround(TLine* line)
{
    return line ? line->runaroundLimits : 0;
}

void ipTLLineSetRunaround(TLine* line, int value)
{
    if (!line)
        return;
    // The comparison is made on the stored byte, so the line is marked changed just when the kept
    // value differs. A value of 256 is stored as 0 and does not mark a line that already holds 0.
    if (line->runaroundLimits != static_cast<uint8_t>(value))
        line->changed = 1;
    line->runaroundLimits = static_cast<uint8_t>(value);
}

// Lists the galleys of the whole chain in chain order, from its head whichever line is given. A
// page number of -1 takes every page. The array belongs to the caller, who releases it with
// std::free; null with a count of 0 means no match or no memory.
IPVis** ipTLGetGalleys(TLine* line, int pageNumber, int* count, int textPlusOnly)
{
    if (count)
        *count = 0;
    std::vector<IPVis*> list;
    IPVis* current = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        // A galley's lines stand together in the chain, so comparing with the last galley handled
        // is enough to list it once.
        if (!l->galley || l->galley == current)
            continue;
        if (pageNumber != -1 && (!l->page || l->page->pageIndex != pageNumber))
            continue;
        // Remembered before the TextPlus test, so a galley that fails it is asked once and not
        // again for each of its lines.
        current = l->galley;
        if (textPlusOnly && !ipTLGalleyGetTextPlus(current))
            continue;
        list.push_back(current);
    }
    if (list.empty())
        return nullptr;
    auto** array = static_cast<IPVis**>(olkcallocArray(list.size(), sizeof(IPVis*), "ipTLGetGalleys"));
    if (!array)
        return nullptr;
    std::copy(list.begin(), list.end(), array);
    if (count)
        *count = static_cast<int>(list.size());
    return array;
}

IPVis** ipTLGetGalleysOnPage(TLine* line, int pageNumber, int* count)
{
    return ipTLGetGalleys(line, pageNumber, count, 0);
}

// Tests the point against the unlocked galleys of the chain on the given page. Without a page the
// result is 0, since a listed galley has lines that carry one or fails the page comparison.
int ipTLChainGalleyAtPoint(TLine* line, IPPage* page, float x, float y, float margin)
{
    int n = 0;
    IPVis** list = ipTLGetGalleys(line, page ? page->pageIndex : -1, &n, 0);
    int found = 0;
    for (int i = 0; i < n && !found; i++) {
        if (ipVisIsLocked(list[i]) || ipTLGalleyGetPage(list[i]) != page)
            continue;
        OLKQuad q = list[i]->quad;
        double angle = quadGetAngle(&q);
        OLKPoint p = {x, y};
        // The box and the point are turned back by the same angle about the same origin, which
        // keeps their relative position and makes the box upright, so a plain bounds test works.
        // With a box from 100 to 200 and a margin of 3, an x of 98 hits and 96 misses.
        ipQuadRotateAbout(&q, -angle, 0, 0);
        ipPointRotateAbout(&p, 0, 0, -angle);
        OLKRect r;
        quadGetBounds(&r, &q);
        found = p.x >= r.left - margin && p.x <= r.right + margin && p.y >= r.bottom - margin
            && p.y <= r.top + margin;
    }
    std::free(list);
    return found;
}

// ---------------------------------------------------------------------------
// Making and removing galleys

namespace {

void galFromDisplay(const IPPage* page, OLKQuad* q)
{
    if (!page || !page->rotation || !page->rotation->quadFunction)
        return;
    // If one call of the function is a quarter turn, three more complete the circle (90 + 270 =
    // 360) and so undo it. A page without a rotation leaves the quad as it is.
    for (int i = 0; i < 3; i++)
        page->rotation->quadFunction(page->rotation, q);
}

// The next galley id of the document: MaxGID, raised by one.
int32_t galNextId(IPDoc* doc)
{
    // A result of 0 means that no id could be given. ipTLGalleyTakeNewId reports that as an error,
    // while ipTLGalleySetUp stores the 0.
    if (!doc)
        return 0;
    const IPStyleDocHooks* hooks = ipStyleGetDocHooks();
    if (hooks && hooks->nextGalleyId)
        return hooks->nextGalleyId(doc);
    // Without the document layer's counter (never after ipdInit), the same
    // rule: no wrapped ids.
    if (doc->nextGlyphRunId < 0 || doc->nextGlyphRunId >= IP_GALLEY_ID_MAX)
        return 0;
    // The counter is raised first and then returned, so it holds the last id handed out: from 7
    // the next galley gets 8. The test above stops at the maximum, which is therefore the highest
    // id this path can give.
    return ++doc->nextGlyphRunId;
}

// Makes the galley group's list entry and pushes it on the page's list.
bool galAttach(IPPage* page, IPVisGalley* g, TLine* first)
{
    // Both directions of the link are set here, and the walks over the page's list accept an entry
    // only if its group points back at it. The push at the front leaves the newest galley first,
    // an order ipDocLinkGalleys relies on when two galleys share an id.
    auto* entry = olkChainNew<Galley>(page->arena);
    if (!entry)
        return false;
    entry->group = g;
    entry->firstLine = first;
    entry->next = page->galleys;
    page->galleys = entry;
    g->galley = entry;
    return true;
}

// The Text galley group that holds an object, if any.
IPVisGalley* galEnclosing(IPVis* object)
{
    for (IPVis* v = object ? ipVisGetParent(object) : nullptr; v; v = ipVisGetParent(v))
        if (IPVisGalley* g = ipTLGalleyOf(v))
            return g;
    return nullptr;
}

// Moves the characters of the galley's lines under its group, in line order.
int galGather(IPPage* page, IPVisGalley* g)
{
    IPVisText* firstChar = ipTLGalleyGetFirstChar(g);
    if (!firstChar)
        return 0;
    // The group goes into the tree before any character is taken out, because the first character
    // is the anchor for its place. A group with a prev pointer already has its place and keeps it.
    if (!g->prev) {
        // Not in the tree yet: beside the first character, outside any other galley.
        if (IPVisGalley* other = galEnclosing(firstChar); other && other != g)
            ipPageInsertVisAfter(page, other, g);
        else
            ipPageInsertVisBefore(page, g, firstChar);
    }
    // Every character leaves its old place before the first one is linked again, so the next and
    // prev pointers written below are not followed by a later removal.
    for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            ipPageRemoveVis(page, l->chars[i]);
    // What is still under the group now are children that none of its lines lists. They stay in
    // front, and the characters are appended after them.
    IPVis* last = nullptr;
    for (IPVis* c = g->firstChild; c; c = c->next)
        last = c;
    std::unordered_set<IPVis*> placed; // a character listed twice is placed once
    for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next) {
        for (int i = 0; i < l->numChars; i++) {
            IPVis* c = l->chars[i];
            if (c == g || !placed.insert(c).second)
                continue;
            c->next = nullptr;
            c->parent = g;
            if (!last) {
                g->firstChild = c;
                // A first child's prev holds the group itself, not null. The copy and placeholder
                // code keep the same rule, and code that links children by hand must do so too.
                c->prev = g;
            } else {
                last->next = c;
                c->prev = last;
            }
            last = c;
        }
    }
    g->parent = ipVisGetParent(g);
    // The group takes the matrix of its first character, read from the pointer fetched at the
    // start, which stays valid while the character changes its place in the tree.
    g->matrix = firstChar->textMatrix;
    return 0;
}

// The paragraph attributes of a new paragraph in a font and size: a private
// copy of the Para style of that font and size. NULL when none can be made.
IPDict* galParaAttribs(IPDoc* doc, IPFont* font, float size)
{
    IPDict* style = ipStyleFindOrCreatePara(doc, size, font);
    IPDict* derived = style ? ipStyleDerive(style) : nullptr;
    // Missing attributes are no failure for the callers, which go on to make the mark with null,
    // so the error is dropped here.
    if (!derived)
        olkClearError();
    return derived;
}

// "Times New Roman" among the document's fonts, else the installed face of
// that name (through the machine's font aliases); NULL when there is none.
IPFont* galFindTimes(IPDoc* doc)
{
    const char* name = "Times New Roman";
    if (IPFont* f = ipDocFindFontByExactName(doc, name))
        return f;
    // Not finding the font in the document is an expected outcome, so its error must not linger
    // while the installed fonts are tried.
    olkClearError();
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    int via = IP_FONT_VIA_NONE;
    int i = ipFontFindInstalled(list, count, name, -1, &via, nullptr, 0);
    // A face of that name or one the machine's aliases give for it; not the
    // last-resort Times of a lookup that found nothing.
    if (i >= 0 && via != IP_FONT_VIA_NONE && via != IP_FONT_VIA_TIMES)
        if (IPFont* f = ipFontListLoadEntryFont(list, i, doc, 0, 0))
            return f;
    olkClearError();
    return nullptr;
}

// Display-space rectangle to a page-space quad.
OLKQuad galDisplayRectToQuad(const IPPage* page, const OLKRect& rect)
{
    OLKQuad q;
    quadFromRect(&q, &rect);
    galFromDisplay(page, &q);
    return q;
}

} // namespace

// Makes a galley for the run that starts at a line, and returns the object that follows the
// chain's characters or, if there is none, the galley itself. A caller that wants the galley must
// therefore read it from line->galley, as ipTLCreateTextBox does. An id of 0 means a new galley to
// be measured and numbered; another id means saved data to be read.
IPVis* ipTLGalleyCreate(TLine* line, const OLKRect* rect, int32_t id)
{
    if (!line || !line->chars || line->numChars <= 0 || !line->page || !rect) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No characters for the galley");
        return nullptr;
    }
    IPPage* page = line->page;
    IPVisText* firstChar = line->chars[0];
    IPVis* parent = ipVisGetParent(firstChar);
    IPVisGalley* g = ipTLGalleyOf(parent);
    // The characters' parent group is reused when it is a text galley with no list entry. A parent
    // that still has an entry belongs to another galley, so a new group is made instead.
    if (!g || g->galley || ipGroupGetType(g) != IP_GROUP_TEXT) {
        g = ipTLGalleyOf(ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, firstChar->layer));
    } else {
        // An adopted group (its galley was freed with the page's lines)
        // starts its galley state afresh.
        std::free(g->profile);
        g->profile = nullptr;
        g->profileCount = 0;
        g->unrotatedAngle = 0;
        g->unrotateDepth = 0;
        g->snapshotCount = 0;
        g->vAlign = 0;
        g->deleted = 0;
        g->dict = nullptr;
        g->fromSaved = 0;
        g->pendingNextId = g->pendingPrevId = 0;
        g->spareLines = nullptr;
        g->spareCount = 0;
        g->searched = 0;
        g->textScale = g->leadingScale = 0;
    }
    // The entry must exist before the set-up, which finds the first line through it.
    if (!g || !galAttach(page, g, line)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Galley");
        return nullptr;
    }
    g->id = id;
    if (int rc = ipTLGalleySetUp(g, rect)) {
        (void)rc;
        return nullptr;
    }
    // Asked for before the characters are gathered, because gathering moves them in the tree and
    // the object after the last one would then be a different one.
    IPVis* after = ipTLChainGetVisAfter(line);
    if (galGather(page, g))
        return nullptr;
    // Runs after the set-up because it needs the entry and the lines in place. It may add
    // characters to lines, and olkClearError below drops errors left by these optional steps.
    ipTLGalleyRestoreBreaks(g);
    if (ipVisIsLocked(firstChar))
        g->locked = 1;
    olkClearError();
    return after ? after : g;
}

int ipTLGalleySetUp(IPVis* galley, const OLKRect* rect)
{
    IPVisGalley* g = galRec(galley);
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!g || !first || !rect)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley to set up");
    // The group claims every line to the end of the chain, not just those inside the box. Galleys
    // made later for the following lines overwrite the pointer from their own first line on.
    for (TLine* l = first; l; l = l->next)
        l->galley = g;
    g->bbox = *rect;
    IPVisText* firstChar = ipTLGalleyGetFirstChar(g);
    double angle = firstChar ? radToDeg(ipMatrixGetAngle(&firstChar->textMatrix)) : 0;
    // An angle under 0.0005 degrees, or one that is not a finite number, is taken as upright, so
    // rounding in a text matrix does not produce a slightly turned box.
    if (std::fabs(angle) < 0.0005 || !std::isfinite(angle)) {
        quadFromRect(&g->quad, rect);
    } else {
        OLKQuad q;
        quadFromRect(&q, rect);
        // Turned text gets a box along its own direction: the rectangle is turned upright,
        // enclosed by its bounds and turned back. For text at 45 degrees a square of side 10 gives
        // an upright square of about 14.1, and back at 45 degrees its bounds are 20 by 20, so bbox
        // can grow beyond the rectangle passed in.
        ipQuadRotateAbout(&q, -angle, 0, 0);
        OLKRect upright;
        quadGetBounds(&upright, &q);
        rectNormalise(&upright);
        quadFromRect(&q, &upright);
        ipQuadRotateAbout(&q, angle, 0, 0);
        g->quad = q;
        quadGetBounds(&g->bbox, &q);
    }
    IPDoc* doc = first->page ? first->page->doc : nullptr;
    if (g->id != 0)
        ipTLGalleyReadDict(doc, g);
    if (g->id == 0) {
        // The run handed over ends where its lines leave its box: lines
        // after it belong to galleys of the chain made later.
        TLine* stop = first->next;
        OLKRect within = rectNormalised(rect);
        for (int n = 0; stop && n < 10000000; stop = stop->next, n++) {
            OLKPoint centre;
            quadGetCentre(&centre, &stop->quad);
            // A line counts as inside while its centre is within one font size of the box, or
            // within 1 when it has no size. With a right edge of 300 and size 12, a centre at 310
            // stays and one at 315 ends the run.
            float slack = stop->fontSize > 0 ? stop->fontSize : 1;
            if (centre.x < within.left - slack || centre.x > within.right + slack
                || centre.y < within.bottom - slack || centre.y > within.top + slack)
                break;
        }
        ipTLGalleyComputeQuadTo(g, stop);
        g->vAlign = 'T';
    }
    for (TLine* l = first; l; l = l->next)
        ipTLHideLineMarkers(l);
    // An id passed in marks the galley as saved, which keeps ipPageCentreColumns from guessing its
    // alignment. A new galley gets its number here, after the dictionary step that depends on the
    // id being non-zero.
    if (g->id != 0)
        g->fromSaved = 1;
    else
        g->id = galNextId(doc);
    g->baseQuad = g->quad;
    return 0;
}

int ipTLGalleyTakeNewId(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    TLine* first = ipTLGalleyGetFirstLine(galley);
    IPDoc* doc = first && first->page ? first->page->doc : nullptr;
    if (!g || !doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley to number");
    int32_t id = galNextId(doc);
    if (id <= 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "No galley id left");
    // The number is written into a copy of the dictionary, and the galley takes the copy only once
    // the entry and the registration have succeeded. After a failure it still has its old id and
    // dictionary, which may be the ones the document saved.
    if (g->dict) {
        IPDict* copy = ipDictCopy(g->dict);
        IPObj value;
        if (!copy || ipDictPut(copy, ipNameIntern("ID"), ipObjSetInt(id, &value))
            || ipStyleAddToKind("Galley", copy))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        g->dict = copy;
    }
    g->id = id;
    return 0;
}

// Builds a galley with no characters from its saved dictionary. The sign of the id is ignored, and
// INT32_MIN is refused because its absolute value does not fit the type. The group is put on the
// page's galley list but not in its object tree; ipPageCreateEmptyGalleys does that.
IPVis* ipTLGalleyCreateEmpty(IPPage* page, int32_t id)
{
    if (!page || !page->doc || !page->doc->structureValid || id == INT32_MIN || id == 0) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No saved galley");
        return nullptr;
    }
    int32_t absId = std::abs(id);
    // The number must be valid and a saved galley must exist for it, as the box comes from the
    // dictionary alone.
    if (!ipTLGalleyIdIsValid(absId) || !ipStyleFindGalley(page->doc, absId)) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No saved galley");
        return nullptr;
    }
    IPDict* layer = nullptr;
    IPVisGalley* g = ipTLGalleyOf(ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, layer));
    TLine* line = g ? ipTLCreate(page) : nullptr;
    if (!line) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Galley");
        return nullptr;
    }
    ipMatrixSetIdentity(&g->matrix);
    g->id = absId;
    line->galley = g;
    if (!galAttach(page, g, line)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Galley");
        return nullptr;
    }
    ipTLGalleyReadDict(page->doc, g);
    g->fromSaved = 1;
    g->baseQuad = g->quad;
    OLKRect box;
    ipTLGalleyGetBBox(g, &box);
    line->startX = line->origin.x = box.left;
    line->endX = box.right;
    // The single line hangs from the top of the box with its baseline 12 below: a top of 700 gives
    // a baseline of 688.
    line->baseline = line->origin.y = box.top - 12;
    line->fontSize = 12;
    ipTLComputeBBox(line);
    // With no characters to measure, the computed box is replaced by the full width of the galley,
    // from its top down to the baseline.
    line->bbox = box;
    line->bbox.bottom = line->baseline;
    ipTLGalleyFillWithLines(g);
    return g;
}

void ipPageCreateEmptyGalleys(IPPage* page)
{
    if (!page || !page->parsed || !page->doc || !page->doc->structureValid || !page->galleyIds)
        return;
    int n = ipArrayGetCount(page->galleyIds);
    for (int i = 0; i < n; i++) {
        IPObj* v = ipArrayGet(page->galleyIds, i);
        // Empty galleys are listed with negative ids, so an entry of -5 asks for galley 5 and a
        // positive entry is passed over. The check for an id already on the page makes repeated
        // calls add nothing twice, which ipDocLinkGalleys needs because it calls this on every
        // pass over the document.
        if (!v || v->type != IPOBJ_INT || v->v.i >= 0 || !ipTLGalleyIdIsValid(v->v.i)
            || ipPageHasGalleyId(page, v->v.i))
            continue;
        if (IPVis* g = ipTLGalleyCreateEmpty(page, -v->v.i))
            ipPageAppendVisObj(page, g);
        else
            olkClearError();
    }
}

// Signs are ignored, so 5 and -5 are the same galley. Deleted galleys still count while they are
// listed, so one that was deleted is not made again from the page's saved ids.
int ipPageHasGalleyId(IPPage* page, int32_t id)
{
    if (!page || id == INT32_MIN)
        return 0;
    int32_t want = std::abs(id);
    for (Galley* e = page->galleys; e; e = e->next)
        if (IPVisGalley* g = galRec(e->group);
            g && g->galley == e && g->id != INT32_MIN && std::abs(g->id) == want)
            return 1;
    return 0;
}

namespace {

// Whether galley target may follow galley g: not itself, not already in g's
// chain, and the target's first line is the head of its own chain.
bool galMayLink(IPVisGalley* g, IPVisGalley* target)
{
    if (g == target)
        return false;
    TLine* targetFirst = ipTLGalleyGetFirstLine(target);
    TLine* last = ipTLGalleyGetLastLine(g);
    if (!targetFirst || !last || targetFirst->prev || last->next)
        return false;
    // The whole chain of g is searched, not just its own lines. After A has been linked to B, a
    // request to link B to A passes the head and tail tests, and this walk is what refuses the
    // loop.
    for (TLine* l = ipTLGetFirst(last); l; l = l->next)
        if (l->galley == target)
            return false;
    return true;
}

} // namespace

void ipDocLinkGalleys(IPDoc* doc)
{
    if (!doc)
        return;
    std::vector<IPVisGalley*> all;
    for (int p = 0; p < doc->pageCount; p++) {
        IPPage* page = doc->pages ? doc->pages[p] : nullptr;
        if (!page || !page->parsed)
            continue;
        ipPageCreateEmptyGalleys(page);
        for (Galley* e = page->galleys; e; e = e->next)
            if (IPVisGalley* g = galRec(e->group); g && g->galley == e)
                all.push_back(g);
    }
    std::unordered_map<int32_t, IPVisGalley*> byId; // the newest galley of an id
    // Going backwards lets earlier items of the list overwrite later ones. Pages are collected in
    // order and each page's list is newest first, so the lowest page wins and, on it, the galley
    // attached last.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!(*it)->deleted && ipTLGalleyIdIsValid((*it)->id))
            byId[std::abs((*it)->id)] = *it;
    bool linked = true;
    // Passes repeat until one makes no link. Each link sets its pending id to 0, so a galley is
    // linked at most once per request and the loop ends.
    while (linked) {
        linked = false;
        for (IPVisGalley* g : all) {
            if (g->pendingNextId == 0)
                continue;
            if (!ipTLGalleyIdIsValid(g->pendingNextId)) {
                g->pendingNextId = 0;
                continue;
            }
            auto found = byId.find(std::abs(g->pendingNextId));
            IPVisGalley* target = found != byId.end() ? found->second : nullptr;
            // A target that is not there keeps its id pending, because its page may not be parsed
            // yet; a later call can then make the link.
            if (!target)
                continue;
            if (!galMayLink(g, target)) {
                // A self link, a loop or a galley that already has a
                // predecessor: not linked, and not asked again.
                g->pendingNextId = 0;
                continue;
            }
            ipTLGalleyTrimToBox(g);
            // The last line is asked for after the trim, so the link starts from whatever line the
            // trim leaves at the end of the run.
            TLine* last = ipTLGalleyGetLastLine(g);
            TLine* first = ipTLGalleyGetFirstLine(target);
            ipTLLink(last, first);
            ipTLGalleyApplyLastLine(g, ipTLGalleyGetLastTextLine(g));
            g->pendingNextId = 0;
            linked = true;
        }
    }
    for (IPVisGalley* g : all) {
        TLine* first = ipTLGalleyGetFirstLine(g);
        // A mark is given just to the head of a chain whose galley is empty and whose next line,
        // if there is one, is empty too. Where text follows directly in the next line, the chain
        // already has characters.
        if (first && !first->prev && ipTLGalleyIsEmpty(g) && (!first->next || first->next->numChars == 0))
            ipTLGalleyAddPlaceholder(first);
    }
    for (IPVisGalley* g : all) {
        TLine* last = ipTLGalleyGetLastLine(g);
        // Only a galley whose last line ends the chain goes on to the field step; a galley with a
        // successor is left as it is.
        if (!last || last->next)
            continue;
        ipTLLineDropFieldAtEnd(ipTLGalleyGetLastTextLine(g));
    }
}

void ipTLGalleyApplyLastLine(IPVis* galley, TLine* line)
{
    IPVisGalley* g = galRec(galley);
    if (!g || !line || line->numChars <= 0)
        return;
    IPDict* dict = ipTLGalleyGetDict(g);
    IPObj* v = dict ? ipDictGetQuietStr(dict, "LastLine", IPOBJ_NAME) : nullptr;
    const char* name = v ? ipNameGetStr(v->v.name) : nullptr;
    if (!name)
        return;
    IPVisText* last = line->chars[line->numChars - 1];
    // The saved name tells how the text ran on into the next galley. After a wrap the last
    // character of the line is taken off both the line and the page, so the text continues
    // unbroken. For a line break the character stays and its code becomes 13 instead of a
    // paragraph end. Another name changes nothing.
    if (std::strcmp(name, "LineWrap") == 0) {
        line->numChars--;
        ipPageRemoveVis(line->page, last);
        ipTLComputeBBox(line);
        line->needsLayout = line->changed = 1;
    } else if (std::strcmp(name, "LineBreak") == 0) {
        if (last->chars && last->chars->count > 0) {
            last->chars->records()[0].code = 13;
            last->chars->records()[0].unicode = 13;
        }
        last->markerChar = 13;
        line->changed = 1;
    }
}

// Gives an empty line a paragraph mark at its origin, so that it has a character with a font, a
// size and paragraph attributes. Without the font the line stays empty and the error is cleared,
// as the link pass must go on.
void ipTLGalleyAddPlaceholder(TLine* line)
{
    if (!line || line->numChars > 0 || !line->page || !line->page->doc)
        return;
    IPPage* page = line->page;
    IPFont* font = galFindTimes(page->doc);
    if (!font) {
        olkClearError();
        return;
    }
    IPDict* attributes = galParaAttribs(page->doc, font, 12);
    IPVisText* mark = ipTextMakeParaMark(page, attributes, font, 12, line->origin.x, line->origin.y);
    if (!mark) {
        olkClearError();
        return;
    }
    if (ipTLAppendChar(line, mark))
        return;
    IPVisGalley* g = galRec(line->galley);
    if (g) {
        // The mark must be a child of the group as well as a character of the line. In a group
        // with no children it is linked by hand, with prev set to the group.
        mark->parent = g;
        if (g->firstChild) {
            ipPageInsertVisBefore(page, mark, g->firstChild);
        } else {
            g->firstChild = mark;
            mark->prev = g;
        }
    }
    if (line->fontSize == 0)
        line->fontSize = 12;
    ipTLComputeBBox(line);
    line->needsLayout = line->changed = 1;
}

// Makes an empty box ready for typing and returns its first line, or null on failure. The line's
// positions use the rectangle as given, in display space, while the mark and the galley's quad are
// turned into page space, so on a rotated page the two differ.
TLine* ipTLCreateTextBox(IPPage* page, const OLKRect* rect, float size, IPFont* font, void* layoutPage)
{
    if (!page || !page->doc || !rect) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page for the text box");
        return nullptr;
    }
    // Written as a negated test so that a size that is not a number also falls back to 12, along
    // with zero and negative sizes.
    if (!(size > 0) || !std::isfinite(size))
        size = 12;
    // The page's content is read first: a page is read once, into its arena,
    // and a read that came later (a walk over the document's pages during
    // the box's first layout, say) would empty the arena and free the box's
    // lines under the caller. A content error leaves what was read.
    ipTLPageEnsureRead(page);
    OLKRect box = rectNormalised(rect);
    TLine* line = ipTLCreate(page);
    if (!line)
        return nullptr;
    OLKQuad pageQuad = galDisplayRectToQuad(page, box);
    line->startX = line->origin.x = box.left;
    line->endX = box.right;
    line->layoutPage = layoutPage;
    line->baseline = line->origin.y = box.top - size;
    line->fontSize = size;
    // The mark stands at the origin in page space.
    OLKQuad at = {{box.left, box.top - size}, {box.left, box.top - size}, {box.left, box.top - size},
        {box.left, box.top - size}};
    galFromDisplay(page, &at);
    IPDict* attributes = galParaAttribs(page->doc, font, size);
    IPVisText* mark = ipTextMakeParaMark(page, attributes, font, size, at.ll.x, at.ll.y);
    if (!mark || ipTLAppendChar(line, mark))
        return nullptr;
    // The mark has to be in the page's tree before the galley is made, because the new group is
    // placed beside its first character. The list head is not a real object and so cannot serve as
    // the anchor.
    IPVis* last = page->lastVis && page->lastVis != &page->head ? page->lastVis : nullptr;
    if (last)
        ipPageInsertVisAfter(page, last, mark);
    else
        ipPageAppendVisObj(page, mark);
    ipTLComputeBBox(line);
    line->needsLayout = line->changed = 1;
    OLKRect pageRect;
    quadGetBounds(&pageRect, &pageQuad);
    // A non-zero id makes the set-up treat the box as saved data, so the quad, the saved flag and
    // the vertical alignment are set again below.
    if (!ipTLGalleyCreate(line, &pageRect, galNextId(page->doc)))
        return nullptr;
    IPVisGalley* g = galRec(line->galley);
    if (!g)
        return nullptr;
    // The new box is as drawn, not as its text would make it.
    g->quad = pageQuad;
    g->bbox = pageRect;
    g->baseQuad = pageQuad;
    g->fromSaved = 0;
    g->vAlign = 'T';
    TLine* tail = line;
    for (int guard = 0; guard < 10000; guard++) {
        if (!(tail->baseline - 1.2f * size > box.bottom))
            break;
        if (ipTLGalleyAddLine(g))
            break;
        TLine* added = ipTLGalleyGetLastLine(g);
        // If no new line has appeared at the end, the loop stops rather than move the same line
        // down again.
        if (!added || added == tail)
            break;
        added->baseline = added->origin.y = tail->baseline - 1.2f * size;
        added->fontSize = size;
        ipTLComputeBBox(added);
        tail = added;
    }
    ipTLSetAlign(line, 'L');
    ipPageSetEdited(page);
    ipTLGalleySetCanGrow(g, 0);
    // One step takes the whole box away again on undo; the steps of the
    // text and layout that follow are undone before it.
    if (ipDocTLUndoOn(page->doc) && line->numChars > 0 && ipTLRecordEdit(TL_STEP_NEW_GALLEY, line, 0, line->chars[0]))
        return nullptr;
    return line;
}

TLine* ipDocCreateTextBoxAt(IPPage* page, const OLKRect* rect, float size, IPFont* font)
{
    return ipTLCreateTextBox(page, rect, size, font, nullptr);
}

// Copies a galley with its own lines and characters as a chain of its own, without the links to
// neighbouring galleys. With a page the copy is listed there and numbered; without one it has a
// private entry and id 0. It is not put in the page's object tree here.
IPVis* ipTLGalleyCopy(IPPage* page, OLKChain* arena, IPVis* galley, int link)
{
    (void)link;
    IPVisGalley* src = galRec(galley);
    if (!src || !arena)
        return nullptr;
    if (page && ipTLGalleyIsEmpty(src)) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot copy empty galley");
        return nullptr;
    }
    auto* copy = static_cast<IPVisGalley*>(ipVisCreate(arena, IP_VIS_TEXT_GALLEY, src->layer));
    if (!copy)
        return nullptr;
    uint32_t serial = copy->serial;
    // Copies the group part alone, which brings over the box and the matrix; the galley's own
    // fields are set one by one below. The serial is put back because the copy would otherwise
    // carry the source's.
    std::memcpy(static_cast<IPVisGroup*>(copy), static_cast<IPVisGroup*>(src), sizeof(IPVisGroup));
    copy->serial = serial;
    copy->next = copy->prev = copy->parent = nullptr;
    copy->firstChild = nullptr;
    copy->vAlign = src->vAlign;
    copy->baseQuad = src->quad;
    // Lines and characters: the characters become the copy's children.
    TLine* prevCopy = nullptr;
    TLine* firstCopy = nullptr;
    IPVis* lastChild = nullptr;
    for (TLine* l = ipTLGalleyGetFirstLine(src); l && l->galley == src; l = l->next) {
        auto* nl = static_cast<TLine*>(olkChainAllocr(arena, sizeof(TLine)));
        if (!nl)
            return nullptr;
        *nl = *l;
        nl->page = page ? page : l->page;
        nl->galley = copy;
        nl->prev = prevCopy;
        nl->next = nullptr;
        // These pointers and counts came over with the line and still refer to the source's
        // arrays. They are reset before anything is added, so that the copy does not write into
        // the original's characters.
        nl->chars = nullptr;
        nl->numChars = nl->capacity = 0;
        nl->leaderRun = nullptr;
        nl->savedPositions = nullptr;
        if (l->numChars > 0) {
            nl->chars = static_cast<IPVisText**>(
                olkChainAllocr(arena, sizeof(IPVisText*) * static_cast<size_t>(l->numChars)));
            if (!nl->chars)
                return nullptr;
            // The array has room for exactly the characters of the source line, so the first
            // insertion afterwards finds it full.
            nl->capacity = l->numChars;
        }
        for (int i = 0; i < l->numChars; i++) {
            auto* c = static_cast<IPVisText*>(ipVisCopy(page, arena, l->chars[i], 0, 0));
            if (!c)
                return nullptr;
            c->next = nullptr;
            if (!lastChild) {
                copy->firstChild = c;
                c->prev = copy;
            } else {
                lastChild->next = c;
                c->prev = lastChild;
            }
            lastChild = c;
            nl->chars[nl->numChars++] = c;
        }
        if (prevCopy)
            prevCopy->next = nl;
        else
            firstCopy = nl;
        prevCopy = nl;
    }
    // A copy with no lines would have nothing for its entry to point at, so the call gives null
    // instead.
    if (!firstCopy)
        return nullptr;
    copy->pendingNextId = copy->pendingPrevId = 0;
    copy->id = 0;
    copy->dict = nullptr;
    copy->deleted = 0;
    copy->unrotatedAngle = 0;
    copy->unrotateDepth = 0;
    copy->spareLines = nullptr;
    copy->spareCount = 0;
    copy->profile = nullptr;
    copy->profileCount = 0;
    copy->snapshotCount = 0;
    if (page) {
        if (!galAttach(page, copy, firstCopy))
            return nullptr;
        copy->id = galNextId(page->doc);
    } else {
        auto* entry = static_cast<Galley*>(olkChainAllocr(arena, sizeof(Galley)));
        if (!entry)
            return nullptr;
        entry->group = copy;
        entry->firstLine = firstCopy;
        copy->galley = entry;
    }
    if (src->dict) {
        if (IPDict* d = ipDictCopy(src->dict)) {
            // The dictionary is copied so that the new number does not change the source's. A copy
            // without a page keeps the ID entry as it was, although its own id is 0.
            if (copy->id != 0) {
                IPObj v;
                ipDictPut(d, ipNameIntern("ID"), ipObjSetInt(copy->id, &v));
            }
            copy->dict = d;
        }
    }
    return copy;
}

// Removing a galley group from the page: its lines are cut from the chain
// around them and the galley is marked deleted.
int ipTLGalleyRelease(IPPage* page, IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    if (!g || g->deleted)
        return 0;
    TLine* first = ipTLGalleyGetFirstLine(g);
    TLine* last = ipTLGalleyGetLastLine(g);
    if (first && last) {
        TLine* before = first->prev;
        TLine* after = last->next;
        if (before)
            before->next = after;
        if (after)
            after->prev = before;
        first->prev = nullptr;
        last->next = nullptr;
    }
    (void)page;
    // The flag also guards the cut: a second call returns at once. The entry stays on the page's
    // list, so walks over the list must test for deleted galleys.
    g->deleted = 1;
    return 0;
}

void ipTLGalleyFree(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    if (!g)
        return;
    // The profile comes from the general heap, unlike the record, which lives in an arena. The
    // pointer is cleared so that a second call frees nothing.
    std::free(g->profile);
    g->profile = nullptr;
}

void ipTLGalleyDelete(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    TLine* first = ipTLGalleyGetFirstLine(g);
    IPPage* page = first ? first->page : nullptr;
    if (!g || !first || g->deleted || !page)
        return;
    bool listed = false;
    // Deletes just galleys on their page's list, so a copy with a private entry is left alone.
    for (Galley* e = page->galleys; e && !listed; e = e->next)
        listed = e->group == g;
    if (!listed)
        return;
    // The undo step is recorded while the galley is still marked as present. Unlike
    // ipTLGalleyRelease, this function does not cut the lines from the chain itself.
    ipTLUndoRecordGalleyDelete(page, g);
    olkClearError();
    g->deleted = 1;
}

// ---------------------------------------------------------------------------
// Page build steps

namespace {

// Marks a character of the previous line as the line-end mark code (10 or
// 13), or appends one, as many times as breaks were recorded.
void galRestoreMark(TLine* line, IPVisText* first, int code)
{
    TLine* prev = line->prev;
    if (!prev || !prev->page)
        return;
    // A line that already ends in the right kind of break gets no second mark, and the recorded
    // count is then left as it is.
    if (code == 13 ? ipTLEndsWithBreak(prev) : ipTLEndsPara(prev))
        return;
    IPDoc* doc = prev->page->doc;
    for (int guard = 0; guard < 256; guard++) {
        IPVisText* last = prev->numChars > 0 ? prev->chars[prev->numChars - 1] : nullptr;
        // A last character with code 0xFFFE is turned into the mark where it stands, instead of a
        // new one being added after it. It gets the marker font and the invisible colour where
        // these are available, and the loop ends.
        if (last && last->chars && last->chars->count > 0 && last->chars->records()[0].code == 0xFFFE) {
            last->chars->records()[0].code = static_cast<uint16_t>(code);
            last->chars->records()[0].unicode = static_cast<uint16_t>(code);
            last->markerChar = static_cast<uint16_t>(code);
            last->textFlags |= IP_TEXT_MARKER;
            if (IPFont* marker = ipDocGetMarkerFont(doc))
                last->font = marker;
            if (IPColour* invisible = ipGetInvisibleCol())
                last->fillColour = *invisible;
            break;
        }
        IPVisText* mark = nullptr;
        if (code == 10) {
            // The paragraph that ends here keeps the dictionary it was saved with.
            IPDict* attributes = ipTLFindReadParaDict(prev, prev);
            if (!attributes)
                attributes = galParaAttribs(doc, static_cast<IPFont*>(first->font), first->fontSize);
            // The new mark stands at the position of the line's last character, or at the line's
            // origin when the line is empty.
            mark = ipTextMakeParaMark(prev->page, attributes, static_cast<IPFont*>(first->font),
                first->fontSize,
                prev->numChars > 0 ? prev->chars[prev->numChars - 1]->textMatrix.e : prev->origin.x,
                prev->numChars > 0 ? prev->chars[prev->numChars - 1]->textMatrix.f : prev->origin.y);
        } else {
            mark = ipTextMakeParaMark(prev->page, nullptr, static_cast<IPFont*>(first->font), first->fontSize,
                prev->origin.x, prev->origin.y);
            if (mark) {
                // A line break is made as a paragraph mark without attributes, and its code is
                // then changed to 13 in all three places that hold it.
                mark->chars->records()[0].code = 13;
                mark->chars->records()[0].unicode = 13;
                mark->markerChar = 13;
            }
        }
        if (!mark || ipTLInsertCharObj(prev, prev->numChars, mark)) {
            olkClearError();
            break;
        }
        // Each mark added uses up one recorded break, so a count of 3 appends three marks to the
        // previous line. The guard limits this to 256 marks if the count is larger.
        if (first->lineBreaks > 0)
            first->lineBreaks--;
        if (first->lineBreaks == 0)
            break;
    }
}

} // namespace

void ipTLGalleyRestoreBreaks(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return;
    long n = 0;
    // The flags sit on a line's first character but describe how the line before it ended, so this
    // pass begins at the second line. It follows the chain to its end, past the galley itself.
    for (TLine* l = first->next; l && n < 10000000; l = l->next, n++) {
        if (l->numChars <= 0)
            continue;
        IPVisText* c = l->chars[0];
        if ((c->runFlags & IP_RUN_TAB_TRAILERS) && l->prev)
            l->prev->tabOverflow = 1;
        if ((c->runFlags & IP_RUN_HYPHEN) && l->prev) {
            TLine* p = l->prev;
            // Searches back from the end of the previous line for a hyphen (45) or soft hyphen
            // (173) and marks the nearest one, so trailing characters after the hyphen do not hide
            // it.
            for (int i = p->numChars - 1; i >= 0; i--) {
                int u = ipTLGetUnichar(p, i);
                if (u == 45 || u == 173) {
                    ipVisSetIntProp(p->page ? p->page->doc : nullptr, p->chars[i], "SoftHyphen", 1);
                    break;
                }
            }
        }
        // The flags are cleared once used, so a later call for another galley of the same chain
        // does not apply them again.
        c->runFlags = static_cast<uint16_t>(c->runFlags & ~(IP_RUN_TAB_TRAILERS | IP_RUN_HYPHEN));
    }
    n = 0;
    for (TLine* l = first; l && n < 10000000; l = l->next, n++) {
        if (l->numChars <= 0)
            continue;
        IPVisText* c = l->chars[0];
        if (c->lineBreaks == 0 && !(c->runFlags & (IP_RUN_LINE_BREAK | IP_RUN_PARA_BREAK)))
            continue;
        // A line break wins when both flags are set. A mark is restored only if there is a line
        // before this one and a break count above zero, but the flags are cleared in either case.
        int code = (c->runFlags & IP_RUN_LINE_BREAK) ? 13 : (c->runFlags & IP_RUN_PARA_BREAK) ? 10 : 0;
        if (code && l->prev && c->lineBreaks > 0)
            galRestoreMark(l, c, code);
        c->runFlags = static_cast<uint16_t>(c->runFlags & ~(IP_RUN_LINE_BREAK | IP_RUN_PARA_BREAK));
    }
}

namespace {

template <typename Fn> void galForPageGalleys(IPVis* first, Fn fn, int depth)
{
    if (depth > 64)
        return;
    for (IPVis* v = first; v; v = v->next) {
        if (!ipVisIsGroup(v))
            continue;
        // A text galley is handed over and not searched further, so a galley nested in another one
        // is not visited.
        if (IPVisGalley* g = ipTLGalleyOf(v); g && ipGroupGetType(v) == IP_GROUP_TEXT) {
            fn(g);
            continue;
        }
        int k = ipGroupGetType(v);
        // Just these three kinds of group are entered; galleys inside other groups are not
        // reached. The depth limit bounds the recursion on deeply nested pages.
        if (k == IP_GROUP_SELECT || k == IP_GROUP_CLIP || k == IP_GROUP_FORM)
            galForPageGalleys(ipGroupGetFirstChild(v), fn, depth + 1);
    }
}

} // namespace

void ipPageMarkSingleLineGalleys(IPPage* page)
{
    if (!page)
        return;
    galForPageGalleys(
        ipPageGetFirstVis(page),
        [&](IPVisGalley* g) {
            TLine* first = ipTLGalleyGetFirstLine(g);
            if (!first)
                return;
            // Alone refers to the chain, not the galley: a one-line galley linked to another still
            // wraps.
            bool alone = !first->prev && !first->next;
            // The thread's "Word-wrap Single-Line Paras" is off until the
            // settings carry it, and fit modes come with autofit.
            first->noWrap = alone ? 1 : 0;
        },
        0);
}

void ipTLGalleySetNoWrap(IPVis* galley, int value)
{
    galForLines(galley, [&](TLine* l) { l->noWrap = value; });
}

// Guesses from line edges whether a column is flush on both sides ('F'), centred ('C') or neither
// ('L'). Later lines are compared with the first, and one that does not fit settles the answer as
// 'L'.
int ipTLGalleyGuessAlign(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || !first->next || first->next->galley != galley)
        return 'L';
    auto upright = [](TLine* l, float* left, float* right) {
        OLKQuad q = l->quad;
        // Each line is turned upright first, so left and right edges can be compared for slanted
        // text as well.
        ipQuadRotateAbout(&q, -quadGetAngle(&q), 0, 0);
        OLKRect r;
        quadGetBounds(&r, &q);
        *left = r.left;
        *right = r.right;
    };
    float fl, fr;
    upright(first, &fl, &fr);
    double sum = 0;
    int count = 0;
    for (TLine* l = first->next; l && l->galley == galley; l = l->next) {
        if (l->numChars == 0 || (l->numChars == 1 && ipTLEndsPara(l)))
            continue;
        float ll, lr;
        upright(l, &ll, &lr);
        double dl = fl - ll, dr = fr - lr;
        double width = std::max(fr - fl, lr - ll);
        // In a centred column both edges move by the same amount in opposite directions, so the
        // sum is near zero. Against a first line from 100 to 300, one from 120 to 280 gives -20
        // and 20, which fits; one from 100 to 250 gives 0 and 50, or 25 per cent of the width, far
        // over the limit of 2.
        if (width <= 0 || std::fabs(dl + dr) * 100 / width > 2)
            return 'L';
        sum += std::fabs(dl);
        count++;
    }
    // Nothing to compare (every later line a lone mark): not a centred column.
    if (count == 0)
        return 'L';
    // Lines that fit but hardly move on average share both edges, which is the flush case; an
    // average shift of 1 or more means centred.
    return sum / count < 1 ? 'F' : 'C';
}

void ipTLGalleySetCentred(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    if (!g)
        return;
    ipTLGalleySetStamp(g, "GalleyColumn", 1);
    IPDict* done = nullptr;
    galForLines(g, [&](TLine* l) {
        IPDict* para = ipTLGetParaAttribs(l);
        // Acts once per paragraph, at the line that ends it. The comparison with the last
        // dictionary handled skips following paragraphs that share the same one.
        if (!para || para == done || !ipTLEndsPara(l))
            return;
        done = para;
        TLine* start = ipTLGetParaStart(l);
        ipTLSetAlign(start, 'C');
        ipTLSetParaReal(start, "TextIndent", 0);
        ipTLSetParaReal(start, "StartIndent", 0);
        // The indents are set to zero because they would shift the centred lines away from the
        // middle of the box.
        ipTLSetParaReal(start, "EndIndent", 0);
    });
    olkClearError();
}

void ipPageCentreColumns(IPPage* page)
{
    if (!page)
        return;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVisGalley* g = galRec(e->group);
        // Saved galleys keep the alignment they were stored with, and a single line gives nothing
        // to judge its centring by.
        if (!g || g->galley != e || g->fromSaved || g->deleted || ipTLGalleyCountAllLines(g) < 2)
            continue;
        OLKRect box;
        ipTLGalleyGetBBox(g, &box);
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next) {
            if (l->numChars == 0)
                continue;
            TLine* start = ipTLGetParaStart(l);
            if (start != l || !ipTLEndsPara(l))
                continue; // within a paragraph of several lines
            float size = 0;
            ipTLGetMostCommonFontOfLine(l, &size);
            // A quarter of the font size is allowed. At size 12 that is 3: margins of 40 and 42
            // count as centred, while margins of 2 and 2 do not, because the line practically
            // fills the box.
            float tolerance = size / 4;
            float left = l->bbox.left - box.left, right = box.right - l->bbox.right;
            bool centred = left > tolerance && std::fabs(left - right) <= tolerance;
            if (!centred || ipTLCharIsListMarker(l, 0))
                continue;
            TLine* next = l->next;
            // If the next line starts at the same left edge, to within 0.1, the two look like a
            // left-aligned block that happens to be about as wide as its margins, so the line is
            // not centred.
            if (next && next->galley == g && next->numChars > 0
                && std::fabs(next->chars[0]->bbox.left - l->chars[0]->bbox.left) <= 0.1f)
                continue;
            ipTLSetAlign(l, 'C');
        }
    }
    // The second pass judges each column as a whole, which also covers centred paragraphs of
    // several lines that the first pass skips.
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVisGalley* g = galRec(e->group);
        if (g && g->galley == e && !g->fromSaved && !g->deleted && ipTLGalleyGuessAlign(g) == 'C')
            ipTLGalleySetCentred(g);
    }
    olkClearError();
}

// ---------------------------------------------------------------------------
// Walks and editor operations

int ipTLGalleyEnumChars(IPVis* galley, IPTLCharFunction function, void* data)
{
    if (!function)
        return 0;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (function(l->chars[i], data))
                return olkGetError();
    return 0;
}

int ipTLLineIndexAtPoint(TLine* line, float x, float y)
{
    if (!line)
        return 0;
    int index = ipTLIndexAtX(line, x, y);
    // A point past the end gives the last character instead of the position after it, so the
    // result can be used to index a line that has characters.
    if (index >= line->numChars && line->numChars > 0)
        index = line->numChars - 1;
    return index;
}

// Returns 1 when the rectangle was filled in and 0 otherwise, the reverse of the error codes used
// elsewhere here. A failure leaves no error behind.
int ipTLLineGetCaretRect(TLine* line, int index, OLKRect* out)
{
    if (!line || !out)
        return 0;
    if (ipTLGetCharRect(line, index, out)) {
        olkClearError();
        return 0;
    }
    return 1;
}

void ipTLGalleyMoveInStack(IPPage* page, TLine* line, IPVis* before)
{
    IPVis* galley = line ? line->galley : nullptr;
    if (!page || !galley || galley == before)
        return;
    uint8_t release = page->galleyRelease;
    page->galleyRelease = 0; // moving is no removal
    if (before) {
        IPVis* prev = ipVisGetPrevSibling(before);
        // If the galley already stands just before the target, nothing is moved. Otherwise it is
        // taken out and put after the target's previous sibling, or directly before the target
        // when that is the first.
        if (prev && prev != galley) {
            ipPageRemoveVis(page, galley);
            galley->next = nullptr;
            ipPageInsertVisAfter(page, prev, galley);
        } else if (!prev) {
            ipPageRemoveVis(page, galley);
            galley->next = nullptr;
            ipPageInsertVisBefore(page, galley, before);
        }
    } else {
        // Without a target the galley goes behind its last sibling, and one that is already last
        // stays put.
        IPVis* last = ipVisGetLastSibling(galley);
        if (last && last != galley) {
            ipPageRemoveVis(page, galley);
            galley->next = nullptr;
            ipPageInsertVisAfter(page, last, galley);
        }
    }
    // The value from before the move is put back, so later removals on the page behave as they
    // did.
    page->galleyRelease = release;
}

void ipPageSaveRenderModes(IPPage* page, int restore)
{
    if (!page)
        return;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        // Text directly inside a shade group keeps its mode in both directions.
        IPVis* parent = ipVisGetParent(v);
        if (parent && ipGroupGetType(parent) == IP_GROUP_SHADE)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (!restore) {
            // Saving keeps the full mode and then leaves just the kept bits in force. Restoring
            // brings back mode 3 alone, joined with the current kept bits; text saved with another
            // mode stays as it is now.
            t->savedRenderMode = t->renderMode;
            t->renderMode = static_cast<uint8_t>(t->renderMode & IP_TEXT_MODE_KEEP);
        } else if ((t->savedRenderMode & IP_TEXT_MODE_MASK) == 3) {
            t->renderMode = static_cast<uint8_t>(3 | (t->renderMode & IP_TEXT_MODE_KEEP));
        }
    }
}

// Runs the gathering step again for an existing galley, so that the group's children follow the
// order of its lines. A galley without lines or a page is left alone.
void ipTLGalleyGatherChars(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (g && first && first->page && galGather(first->page, g))
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Galley");
}

