// Changing how a chain's text is divided into galleys: splitting a box at
// its paragraph boundaries, joining a galley with the next, merging boxes
// stacked one under another, and tidying the paragraph marks that stand at
// the ends of boxes whose sentence runs on into the next box.
#include "iptlgalleysplit.h"

#include "global/core/diag.h"
#include "global/text/ichar.h"
#include "global/text/olkicuapi.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipmatrix.h"
#include "ipfdict.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "global/geometry/quad.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The box that holds both galleys.
OLKRect galleysUnionRect(IPVis* first, IPVis* second)
{
    OLKRect box {}, other {};
    ipTLGalleyGetRect(first, &box);
    ipTLGalleyGetRect(second, &other);
    rectNormalise(&box);
    rectNormalise(&other);
    rectUnion(&box, &box, &other);
    return box;
}

// Takes a galley's entry out of its page's galley list.
void splitUnlistGalley(IPPage* page, IPVis* galley)
{
    // The walk holds the address of each link, not the entry before it, so the list's head and a
    // middle entry are cut out by the same assignment. With no page, or an entry that is not
    // listed, nothing changes.
    Galley* entry = ipTLGalleyGetEntry(galley);
    for (Galley** link = page ? &page->galleys : nullptr; link && *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            return;
        }
    }
}

// Puts a galley's entry at the front of its page's list, for a join that is undone. The scan first
// is what keeps the list sound: linking the head entry a second time would point it at itself, and
// later walks would never end.
void splitListGalley(IPPage* page, IPVis* galley)
{
    Galley* entry = ipTLGalleyGetEntry(galley);
    if (!page || !entry)
        return;
    for (Galley* e = page->galleys; e; e = e->next)
        if (e == entry)
            return;
    entry->next = page->galleys;
    page->galleys = entry;
}

// The galley's objects that are no line's characters follow the line
// characters to the end of the other galley's group.
void splitMoveChildren(IPPage* page, IPVis* from, IPVis* to)
{
    auto* g = static_cast<IPVisGroup*>(from);
    // The first child is fetched anew each time because taking it off the page moves the group on
    // to the next one. Appending in that order keeps the objects' sequence behind what the other
    // group already holds.
    while (IPVis* child = g->firstChild) {
        ipPageRemoveVis(page, child);
        ipGroupAppendChild(to, child);
    }
}

// True for a character that can stand as the last real one of a line: no marker, no space and no
// 0xFFFE. ipTLGalleyTidyParaBreaks uses it to look back past the paragraph mark.
bool splitIsOrdinary(TLine* line, int index)
{
    int c = ipTLGetUnichar(line, index);
    return !ipTLCharIsMarker(line, index) && c != 32 && c != 0xFFFE;
}

// The box of a galley as a quad with the y of its top and bottom replaced.
OLKQuad splitQuadWithEdges(const OLKQuad& q, float top, float bottom)
{
    OLKQuad out = q;
    out.ul.y = out.ur.y = top;
    out.ll.y = out.lr.y = bottom;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Splitting

int ipTLGalleySplitAfter(TLine* line)
{
    IPVis* old = line ? line->galley : nullptr;
    TLine* next = line ? line->next : nullptr;
    TLine* last = old ? ipTLGalleyGetLastLine(old) : nullptr;
    // The line after the split must belong to the same galley and hold characters, so both halves
    // have text to take their edges from. Splitting after a galley's last line is therefore an
    // error, not a quiet success.
    if (!ipTLGalleyOf(old) || !next || next->galley != old || !last || next->numChars <= 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line to split the galley after");
    IPPage* page = line->page;
    // Recorded while both lines are still in one galley; ipTLUndoSplitGalleys later works from
    // this pair of lines.
    if (int rc = ipTLRecordSplitGalleys(line, next))
        return rc;
    IPVisGalley* og = ipTLGalleyOf(old);
    // A copy, because both new boxes are cut from the original one, and the old galley's own quad
    // is already replaced when the second is worked out.
    OLKQuad quad = og->quad;
    // The new galley is made over the lines after the split alone: the chain
    // is cut after the old galley's last line for the moment.
    TLine* after = last->next;
    last->next = nullptr;
    OLKRect box {};
    ipTLGalleyGetRect(old, &box);
    IPVis* made = ipTLGalleyCreate(next, &box, 0);
    // The link is put back before the result is looked at, so a failed create does not leave the
    // rest of the chain cut off.
    last->next = after;
    IPVis* ng = made ? next->galley : nullptr;
    if (!ipTLGalleyOf(ng) || ng == old)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPVisGalley* n = ipTLGalleyOf(ng);
    // The new galley starts with the old one's rotation state. ipTLChainSplitParagraphs splits
    // while the chain is unrotated and turns it back afterwards, so both halves must agree on how
    // far they have been turned.
    n->unrotateDepth = og->unrotateDepth;
    n->unrotatedAngle = og->unrotatedAngle;
    n->vAlign = og->vAlign;
    // Both line boxes are brought up to date here, as the edges of the two galleys are read from
    // them next.
    ipTLComputeBBox(line);
    ipTLComputeBBox(next);
    // The old box keeps its top and ends at the split line's bottom; the new
    // one keeps the old bottom and starts at its first line's top.
    OLKQuad oq = splitQuadWithEdges(quad, quad.ul.y, line->bbox.bottom);
    // For a box from 700 down to 500, a line ending at 620 and a next line starting at 612, the
    // old galley becomes 700 to 620 and the new one 612 to 500. The gap of 8 between the lines
    // belongs to neither.
    ipTLGalleySetQuad(old, &oq);
    OLKQuad nq = splitQuadWithEdges(quad, next->bbox.top, quad.ll.y);
    ipTLGalleySetQuad(ng, &nq);
    n->baseQuad = nq;
    // A trailing run of invisible lines (lone marks passed over) stays
    // hidden in the new galley unless it is all of it.
    TLine* runStart = nullptr;
    for (TLine* l = next; l && l->galley == ng; l = l->next) {
        if (l->numChars == 1)
            continue;
        bool invisible = l->numChars > 0;
        for (int i = 0; i < l->numChars && invisible; i++)
            invisible = l->chars[i]->renderMode == 3;
        // The run begins at the first invisible line and is dropped again by a later line that is
        // empty or has a visible character, so what is left at the end reaches to the galley's
        // last line. Single-character lines neither start nor break it.
        runStart = invisible ? (runStart ? runStart : l) : nullptr;
    }
    if (runStart && runStart != next)
        for (TLine* l = runStart; l && l->galley == ng; l = l->next)
            for (int i = 0; i < l->numChars; i++)
                ipVisSetHidden(l->chars[i], 1);
    ipPageSetEdited(page);
    return 0;
}

// Splits a galley after each paragraph that is followed by more text in the same galley. A box
// with three paragraphs is cut after the first, then the walk goes on in the new box and cuts that
// after the second. On an error the splits already made remain.
int ipTLGalleySplitParagraphs(IPVis* galley)
{
    TLine* from = ipTLGalleyGetFirstLine(galley);
    bool firstExamined = true;
    long guard = 0;
    while (from && from->galley == galley && ++guard < 10000000) {
        TLine* end = from;
        while (end && end->galley == galley && !ipTLEndsPara(end))
            end = end->next;
        // No further paragraph mark in this galley: the remaining lines are one unfinished
        // paragraph and stay together.
        if (!end || end->galley != galley)
            return 0;
        TLine* next = end->next;
        // When the paragraph just found is the galley's last, or only an empty line follows, there
        // is nothing to put into a new box.
        if (!next || next->galley != galley || next->numChars == 0 || end->numChars == 0)
            return 0;
        // The exception holds once per box: after one pair is passed over, firstExamined is off
        // and another pair of lone marks is split like any paragraphs.
        if (firstExamined && end == from && end->numChars == 1 && next->numChars == 1 && ipTLEndsPara(next)) {
            // Two lone marks at the top stay with the paragraph after them.
            from = next->next;
            firstExamined = false;
            continue;
        }
        if (int rc = ipTLGalleySplitAfter(end))
            return rc;
        // The split has moved next into the new galley. Without following it, the loop's test on
        // the line's galley would fail and later paragraphs would stay unsplit.
        galley = next->galley;
        from = next;
        firstExamined = true;
    }
    return 0;
}

// Splits every galley the chain has at the start. The list is taken beforehand since each split
// adds a galley to the chain; those new ones are dealt with inside ipTLGalleySplitParagraphs.
int ipTLChainSplitParagraphs(TLine* line)
{
    if (!line)
        return 0;
    int count = 0;
    IPVis** galleys = ipTLGetGalleys(line, -1, &count, 0);
    // A count without an array means the list could not be allocated; no array and no count is
    // simply nothing to do.
    if (!galleys && count > 0)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Splitting sets a box's top and bottom from line edges by y alone, which needs level lines.
    // The chain is turned back below even when a split has failed.
    ipTLChainUnrotate(line);
    int rc = 0;
    for (int i = 0; i < count && !rc; i++)
        rc = ipTLGalleySplitParagraphs(galleys[i]);
    ipTLChainRerotate(line);
    std::free(galleys);
    return rc;
}

// ---------------------------------------------------------------------------
// Joining and merging

int ipTLGalleyJoinNext(TLine* line)
{
    IPVis* first = line ? line->galley : nullptr;
    TLine* last = first ? ipTLGalleyGetLastLine(first) : nullptr;
    TLine* next = last ? last->next : nullptr;
    IPVis* second = next ? next->galley : nullptr;
    if (!ipTLGalleyOf(first) || !ipTLGalleyOf(second) || second == first)
        return OLK_SET_ERROR(OLK_E_GALLEY_JOIN, "No galley follows to join");
    if (next->page != last->page)
        return OLK_SET_ERROR(OLK_E_GALLEY_JOIN, "Galleys on different pages cannot be joined");
    IPPage* page = last->page;
    IPDoc* doc = page ? page->doc : nullptr;
    // The step must be saved before the lines change galley, since undo needs the first box and
    // the place where the second began.
    if (int rc = ipTLRecordJoinGalleys(last))
        return rc;
    ipTLChainUnrotate(last);
    // Measured after unrotating and before the set up, while each galley still has its own box.
    OLKRect box = galleysUnionRect(first, second);
    TLine* secondLast = ipTLGalleyGetLastLine(second);
    // The second galley's entry lets go of its lines, as from here on they belong to the first.
    if (Galley* entry = ipTLGalleyGetEntry(second))
        entry->firstLine = nullptr;
    // Set up again over the union, the first galley takes every line up to
    // the second's last: the chain is cut there for the moment.
    TLine* after = secondLast->next;
    secondLast->next = nullptr;
    // Set up reads a galley with an id as one read from the file: what the
    // galley was stays as it was.
    IPVisGalley* fg = ipTLGalleyOf(first);
    int32_t fromSaved = fg->fromSaved;
    // The earlier value is kept and given back, not just cleared, so a caller that is itself
    // building keeps its state.
    int old = doc ? ipDocSetTLBuilding(doc, 1) : 0;
    int rc = ipTLGalleySetUp(first, &box);
    if (doc)
        ipDocSetTLBuilding(doc, old);
    fg->fromSaved = fromSaved;
    // The chain is made whole, and below turned back, before rc is tested, so a failed set up
    // leaves neither a cut chain nor an unrotated one.
    secondLast->next = after;
    OLKQuad quad;
    quadFromRect(&quad, &box);
    ipTLGalleySetQuad(first, &quad);
    ipTLChainRerotate(last);
    // The second galley no longer has lines in the chain, so it is turned back by a call of its
    // own.
    ipTLGalleyRerotate(page, second);
    if (rc)
        return rc;
    // The second galley's objects join the first's group; the emptied
    // galley leaves the page.
    splitMoveChildren(page, second, first);
    ipTLGalleyGatherChars(first);
    splitUnlistGalley(page, second);
    ipPageRemoveVis(page, second);
    // The galley is only marked deleted, not freed: undoing the join clears this mark and puts the
    // same object back on the page.
    ipTLGalleyOf(second)->deleted = 1;
    ipPageSetEdited(page);
    // Of the errors that may be left over from gathering and moving, only lack of memory counts as
    // a failure of the join.
    return olkGetError() == OLK_E_OUT_OF_MEMORY ? OLK_E_OUT_OF_MEMORY : 0;
}

// Tells whether b's lines all lie below a's last text line, each lower than the one before. After
// a bottom of 400, lines at 380 and 360 are stacked, while two lines both at 380 are not. Left and
// right edges play no part, so boxes set off sideways can also count as stacked.
int ipTLGalleysAreStacked(IPVis* a, IPVis* b)
{
    TLine* above = ipTLGalleyGetLastTextLine(a);
    TLine* first = ipTLGalleyGetFirstLine(b);
    TLine* aFirst = ipTLGalleyGetFirstLine(a);
    if (!above || !first || !aFirst || aFirst->page != first->page)
        return 0;
    float bottom = above->bbox.bottom;
    for (TLine* l = first; l && l->galley == b && l->numChars > 0; l = l->next) {
        if (!(l->bbox.bottom < bottom))
            return 0;
        bottom = l->bbox.bottom;
    }
    return 1;
}

// Joins each galley with the next as long as they are stacked. After a join the grown galley is
// tried against its new follower; a pair that does not fit is counted and the walk moves on. With
// B under A and C beside them, A and B are joined and the result is still an error, for one failed
// pair.
int ipTLChainMergeVertically(TLine* line)
{
    TLine* head = line ? ipTLGetFirst(line) : nullptr;
    IPVis* current = head ? head->galley : nullptr;
    IPDoc* doc = head && head->page ? head->page->doc : nullptr;
    int failed = 0;
    long guard = 0;
    while (current && ++guard < 10000000) {
        TLine* last = ipTLGalleyGetLastLine(current);
        TLine* next = last ? last->next : nullptr;
        if (!next)
            break;
        IPVis* following = next->galley;
        if (!ipTLGalleysAreStacked(current, following)) {
            failed++;
            current = following;
            continue;
        }
        if (int rc = ipTLGalleyJoinNext(last))
            return rc;
        // last stays valid over the join and now marks the seam inside the merged galley; its
        // paragraph is the one whose space is worked out again below.
        if (int rc = ipTLComputeIndents(ipTLGalleyGetFirstLine(current)))
            return rc;
        // The space after the joined paragraph is inferred again with the
        // others of the chain.
        int valid = doc ? doc->structureValid : 0;
        // The flag is off only while the spacing is collected, and its old value returns before rc
        // is tested, so an error does not change it for good.
        if (doc)
            doc->structureValid = 0;
        // The old value was found when the paragraph ended its box; it is removed so that it
        // cannot stand in place of a newly inferred one. Failure to delete it is no reason to
        // stop.
        if (IPDict* attribs = ipTLGetParaAttribs(last))
            if (ipDictDelete(attribs, ipNameIntern("SpaceAfter")))
                olkClearError();
        int rc = ipTLCollectSpaceAfter(head);
        // Marks' own dictionaries are on none of the document's style lists:
        // their counts are settled here.
        for (TLine* l = head; l && !rc; l = l->next)
            if (ipTLEndsPara(l))
                rc = ipStyleSpaceAfterFromStats(ipTLGetParaAttribs(l));
        if (doc)
            doc->structureValid = valid;
        if (rc)
            return rc;
    }
    if (failed)
        return OLK_SET_ERROR(OLK_E_GALLEY_JOIN, "Failed to join %d Galley/s", failed);
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Tidying paragraph marks at galley ends

int ipTLCouldBeSentenceBreak(const IChar* text, int offset)
{
    if (!text)
        return 1;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = static_cast<int32_t>(istrlen(text));
    UBreakIterator* it = ubrk_open(UBRK_SENTENCE, "zh_CN", reinterpret_cast<const UChar*>(text), n, &status);
    if (U_FAILURE(status) || !it) {
        if (it)
            ubrk_close(it);
        return 1; // an error counts as a boundary: no mark is removed
    }
    // The offset counts UTF-16 units, and a boundary there means that a sentence may begin with
    // the character at that offset.
    int boundary = ubrk_isBoundary(it, offset) ? 1 : 0;
    ubrk_close(it);
    return boundary;
}

// Removes the paragraph mark at the end of a box when the sentence runs on into the next, and
// returns how many went. It covers the whole chain from its head, whichever galley is given. An
// error ends it early with the count so far.
int ipTLGalleyTidyParaBreaks(IPVis* galley)
{
    TLine* chainFirst = ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
    IPVis* head = chainFirst ? chainFirst->galley : nullptr;
    IPVisGalley* hg = ipTLGalleyOf(head);
    TLine* headLast = hg ? ipTLGalleyGetLastTextLine(head) : nullptr;
    // Chains of a single box are left alone, and snapshotCount on the head makes this a one-time
    // pass: a second call on the same chain returns 0.
    if (!headLast || !headLast->next || headLast->next->galley == head || hg->snapshotCount > 0)
        return 0;
    hg->snapshotCount++;
    IPSelect* sel = chainFirst->page && chainFirst->page->doc ? ipDocGetSelection(chainFirst->page->doc) : nullptr;
    std::vector<IPPage*> recorded;
    int count = 0;
    long guard = 0;
    for (IPVis* g = head; g && ++guard < 10000000;) {
        TLine* r = ipTLGalleyGetLastTextLine(g);
        if (!r)
            break;
        if (ipTLEndsPara(r)) {
            TLine* next = r->next;
            if (!next || next->numChars <= 0)
                return count;
            int n = 0;
            // Finds the last ordinary character before the mark. In a line of "word", a comma, a
            // space and the mark, indexes 6 and 5 are passed over and n is 4, the comma. If none
            // is found, n stays 0 and the first character is used.
            for (int i = r->numChars - 1; i >= 1; i--) {
                if (splitIsOrdinary(r, i)) {
                    n = i;
                    break;
                }
            }
            int a = ipTLGetUnichar(r, n), b = ipTLGetUnichar(next, 0);
            // When letters stand on both sides of the break, the mark is kept without asking for
            // sentence boundaries.
            if (!(icharIsAlpha(IChar(a)) && icharIsAlpha(IChar(b)))) {
                IChar* head16 = ipTLGetStr(r, n + 1);
                IChar* tail16 = ipTLGetLineStr(next);
                std::vector<IChar> joined;
                for (IChar* p = head16; p && *p; p++)
                    joined.push_back(*p);
                // The break between the boxes stands for a word gap: without
                // it a full stop running straight into a capital reads as
                // an abbreviation, never as a sentence end.
                joined.push_back(32);
                for (IChar* p = tail16; p && *p; p++)
                    joined.push_back(*p);
                // The terminating zero is needed because ipTLCouldBeSentenceBreak measures the
                // text by its length.
                joined.push_back(0);
                std::free(head16);
                std::free(tail16);
                // The line fills indexes 0 to n and the added space is n + 1, so n + 2 is where
                // the next box's text begins. With n = 4 that is offset 6.
                if (!ipTLCouldBeSentenceBreak(joined.data(), n + 2)) {
                    // Undone last, the page's step drops a mark left with no line.
                    IPPage* page = r->page;
                    bool seen = false;
                    for (IPPage* p : recorded)
                        seen = seen || p == page;
                    // One undo step per page is enough, but it must be saved before the page's
                    // first mark is deleted.
                    if (!seen) {
                        recorded.push_back(page);
                        if (ipSelectUndoSaveTidyParas(sel, page))
                            return count;
                    }
                    if (ipTLDeleteChar(r, r->numChars - 1))
                        return count;
                    count++;
                }
            }
        }
        // The last text line can be followed by empty lines of the same galley; these are passed
        // over to reach the next box.
        TLine* l = r->next;
        while (l && l->galley == g)
            l = l->next;
        g = l ? l->galley : nullptr;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Undo

int ipTLUndoSplitGalleys(const TLStepSplitGalleys* s, IPUndoInfo* info)
{
    TLine* line = s ? s->line : nullptr;
    TLine* next = s ? s->next : nullptr;
    IPVis* first = line ? line->galley : nullptr;
    IPVis* second = next ? next->galley : nullptr;
    // If the two lines no longer lie in two live galleys, the step does not apply and is passed
    // over without an error.
    if (!ipTLGalleyOf(first) || !ipTLGalleyOf(second) || first == second)
        return 0;
    IPPage* page = line->page;
    // Taken before the lines change hands. The union also takes in the gap that the split left
    // between the two boxes.
    OLKRect box = galleysUnionRect(first, second);
    line->next = next;
    next->prev = line;
    // Only the second galley's lines change owner; the walk stops where the chain enters another
    // galley.
    for (TLine* l = next; l && l->galley == second; l = l->next)
        l->galley = first;
    if (Galley* entry = ipTLGalleyGetEntry(second))
        entry->firstLine = nullptr;
    splitUnlistGalley(page, second);
    splitMoveChildren(page, second, first);
    ipPageRemoveVis(page, second);
    ipTLGalleyOf(second)->deleted = 1;
    ipTLGalleyGatherChars(first);
    OLKQuad quad;
    quadFromRect(&quad, &box);
    ipTLGalleySetQuad(first, &quad);
    ipTLGalleyOf(first)->baseQuad = quad;
    rectUniteNormalised(&info->area, &box);
    info->textChanged = 1;
    ipPageSetEdited(page);
    return 0;
}

// Gives the lines from s->next onwards back to the second galley, which the join had kept as a
// deleted object, and restores the first one's saved box. It applies only while s->next is still
// in the first galley.
int ipTLUndoJoinGalleys(const TLStepJoinGalleys* s, IPUndoInfo* info)
{
    TLine* line = s ? s->line : nullptr;
    IPVis* first = line ? line->galley : nullptr;
    IPVis* second = s ? s->nextGalley : nullptr;
    IPVisGalley* g = ipTLGalleyOf(second);
    if (!ipTLGalleyOf(first) || !g || !s->next || s->next->galley != first)
        return 0;
    IPPage* page = line->page;
    // The joined box is added to the changed area before it shrinks, so the part that the first
    // galley gives up is covered too.
    OLKRect now {};
    ipTLGalleyGetRect(first, &now);
    rectUniteNormalised(&info->area, &now);
    ipTLGalleySetQuad(first, &s->quad);
    ipTLGalleyOf(first)->baseQuad = s->quad;
    // Everything to the end of the first galley moves, which is right only if later joins have
    // been undone before: with A joined to B and then to C, C's lines must be gone before B's are
    // handed back.
    for (TLine* l = s->next; l && l->galley == first; l = l->next)
        l->galley = second;
    g->deleted = 0;
    if (Galley* entry = ipTLGalleyGetEntry(second))
        entry->firstLine = s->next;
    splitListGalley(page, second);
    // The second galley returns behind the object it used to follow. Without a usable one, which
    // includes the galley itself, it goes right after the first.
    if (s->before && s->before != second)
        ipPageInsertVisAfter(page, s->before, second);
    else
        ipPageInsertVisAfter(page, first, second);
    // The join put all characters into the first galley's group, so both galleys gather again now
    // that the lines name their owners.
    ipTLGalleyGatherChars(second);
    ipTLGalleyGatherChars(first);
    // The chain is laid out by the caller, after the whole group: a merge's
    // earlier joins, undone next, name the lines as they were then.
    ipTLSetChanged(line);
    info->textChanged = 1;
    ipPageSetEdited(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Rebuilding the text under a covering box

IPVis** ipPageGetGalleysInRect(IPPage* page, const OLKRect* rect, int* count)
{
    *count = 0;
    IPSelect* sel = page && page->doc ? ipDocGetSelection(page->doc) : nullptr;
    if (!sel || !rect)
        return nullptr;
    // The document's selection is borrowed and given back as it was.
    int32_t savedCount = 0;
    IPVis** saved = ipSelectGetEntries(sel, &savedCount);
    ipSelectClear(sel);
    ipSelectObjectsInRect(sel, page, rect);
    int32_t n = 0;
    IPVis** picked = ipSelectGetEntries(sel, &n);
    std::vector<IPVis*> found;
    for (int32_t i = 0; i < n; i++) {
        // A picked object counts for the galley it belongs to, or for itself if it is a galley.
        // Many characters of one box lead to the same galley, which is listed once.
        IPVis* g = ipTLGetGalleyOfVis(page, picked[i]);
        if (!g && ipTLGalleyOf(picked[i]))
            g = picked[i];
        bool seen = false;
        for (IPVis* f : found)
            seen = seen || f == g;
        if (g && !seen)
            found.push_back(g);
    }
    std::free(picked);
    ipSelectClear(sel);
    for (int32_t i = 0; i < savedCount; i++)
        ipSelectAddDirect(sel, page, saved[i]);
    std::free(saved);
    // Errors from borrowing the selection are dropped here, so that after a null result only a
    // failed allocation below leaves one set. The caller frees the returned array.
    olkClearError();
    if (found.empty())
        return nullptr;
    auto* out = static_cast<IPVis**>(std::malloc(sizeof(IPVis*) * found.size()));
    if (!out) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipPageGetGalleysInRect");
        return nullptr;
    }
    for (size_t i = 0; i < found.size(); i++)
        out[i] = found[i];
    *count = static_cast<int>(found.size());
    return out;
}

// Reading order for two text objects: negative if a comes first, 0 if neither does. Both are
// turned back by the angle, so rows are compared as if they were level.
int ipTLTextObjCompare(const IPVis* a, const IPVis* b, double angle)
{
    OLKQuad qa = a->quad, qb = b->quad;
    if (std::fabs(angle) >= 0.0005) {
        ipQuadRotateAbout(&qa, -angle, 0, 0);
        ipQuadRotateAbout(&qb, -angle, 0, 0);
    }
    OLKRect ra, rb;
    quadGetBounds(&ra, &qa);
    quadGetBounds(&rb, &qb);
    rectNormalise(&ra);
    rectNormalise(&rb);
    float overlap = std::min(ra.top, rb.top) - std::max(ra.bottom, rb.bottom);
    float shorter = std::min(ra.top - ra.bottom, rb.top - rb.bottom);
    // Objects share a row when they overlap by more than half the shorter height, and then go left
    // to right. With 100 to 88 and 97 to 87 the overlap is 9, more than half of 10, so they are
    // one row despite their different tops. Otherwise the higher top goes first.
    if (shorter > 0 && overlap > 0.5f * shorter) {
        if (std::fabs(ra.left - rb.left) <= 0.0005f)
            return 0;
        return ra.left < rb.left ? -1 : 1;
    }
    if (ra.top == rb.top)
        return 0;
    return ra.top > rb.top ? -1 : 1;
}

// Empties the lines at a galley's top that hold nothing but markers and lowers its top edge to the
// first line with text. A space counts as text here. A galley that is blank throughout, or has
// text in its first line, is left unchanged.
int ipTLGalleyDropLeadingBlank(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    IPPage* page = first ? first->page : nullptr;
    auto blank = [](TLine* l) {
        for (int i = 0; i < l->numChars; i++) {
            int c = ipTLGetUnichar(l, i);
            if (!ipTLCharIsMarker(l, i) && c != 0xFFFE)
                return false;
        }
        return true;
    };
    TLine* text = first;
    while (text && text->galley == galley && blank(text))
        text = text->next;
    if (!text || text->galley != galley || text == first)
        return 0;
    if (int rc = ipTLRecordGalleyBBox(ipDocGetSelection(page->doc), galley))
        return rc;
    // The lines stay in the chain with no characters; only their objects leave the page.
    for (TLine* l = first; l != text; l = l->next) {
        for (int i = 0; i < l->numChars; i++)
            ipPageRemoveVis(page, l->chars[i]);
        l->numChars = 0;
        ipTLSetChanged(l);
    }
    ipTLComputeBBox(text);
    OLKQuad q = galley->quad;
    // The bottom edge keeps its place: a box from 700 to 500 whose first text line starts at 676
    // becomes 676 to 500.
    q.ul.y = q.ur.y = text->bbox.top;
    ipTLGalleySetQuad(galley, &q);
    ipPageSetEdited(page);
    return 0;
}

// Takes text objects out of their lines and puts them at the end of the page in reading order,
// then tidies or removes the galleys they came from. All the objects must be text, as they are
// cast without a check. firstOut is the first one moved, lastOut the page's last object.
int ipPageRegroupText(IPPage* page, IPVis** objects, int count, IPVis** firstOut, IPVis** lastOut)
{
    if (firstOut)
        *firstOut = nullptr;
    if (lastOut)
        *lastOut = nullptr;
    if (!page || !objects || count <= 0)
        return 0;
    std::vector<IPVis*> order(objects, objects + count);
    // The first object given sets the angle for all, and must be read before sorting changes which
    // one is first. The stable sort keeps objects that compare equal in the order they came.
    double angle = radToDeg(ipMatrixGetAngle(&static_cast<IPVisText*>(order[0])->textMatrix));
    std::stable_sort(order.begin(), order.end(),
        [angle](const IPVis* a, const IPVis* b) { return ipTLTextObjCompare(a, b, angle) < 0; });
    std::vector<IPVis*> touched;
    for (IPVis* v : order) {
        auto* t = static_cast<IPVisText*>(v);
        IPVis* g = ipTLGetGalleyOfVis(page, v);
        TLine* line = nullptr;
        int index = -1;
        if (g)
            line = ipTLGetLineOfChar(ipTLGalleyGetFirstLine(g), v, &index);
        bool marker = false;
        if (line && index >= 0 && index < line->numChars && line->chars[index] == t) {
            int c = ipTLGetUnichar(line, index);
            // Line and paragraph marks (10 and 13) stay in their line and are not moved; a tab or
            // another marker goes along with the text.
            marker = ipTLCharIsMarker(line, index) && (c == 10 || c == 13);
        }
        if (marker)
            continue;
        if (line && index >= 0 && index < line->numChars && line->chars[index] == t) {
            // Closes the gap in the line: of five characters with index 1 taken out, the three
            // behind it move down one place.
            std::memmove(line->chars + index, line->chars + index + 1,
                sizeof(IPVisText*) * static_cast<size_t>(line->numChars - index - 1));
            line->numChars--;
            ipTLSetChanged(line);
            bool seen = false;
            for (IPVis* f : touched)
                seen = seen || f == g;
            if (!seen)
                touched.push_back(g);
        }
        // Removing and appending one by one in sorted order is what makes the order of the page's
        // objects the reading order.
        ipPageRemoveVis(page, v);
        ipPageAppendVisObj(page, v);
        t->galleyId = 0;
        ipObjSetNull(&t->props);
        if (t->chars && t->chars->count > 0 && t->chars->records()[0].unicode == 9) {
            t->attribs = nullptr;
        }
        if (t->chars && t->chars->count > 1 && t->chars->records()[0].unicode == 0xFFFE) {
            // A tab's leading positioning space goes with the box it left.
            auto* r = t->chars->records();
            // The remaining records move down one place: 0xFFFE, A, B becomes A, B and the count
            // goes from 3 to 2.
            for (int i = 1; i < t->chars->count; i++)
                r[i - 1] = r[i];
            t->chars->count--;
        }
        if (firstOut && !*firstOut)
            *firstOut = v;
    }
    ipPageSetEdited(page);
    if (lastOut) {
        // Found by walking the page, so it is set even when all the objects were marks and
        // firstOut stayed null.
        IPVis* tail = ipPageGetFirstVis(page);
        while (tail && tail->next)
            tail = tail->next;
        *lastOut = tail;
    }
    IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr;
    for (IPVis* g : touched) {
        if (ipTLGalleyIsDeleted(g))
            continue;
        // A galley that still shows characters only loses its blank top lines. One with none left
        // is removed, and its undo step has to be saved while it is still whole and on the page.
        if (ipTLGalleyCountVisibleChars(g) > 0) {
            if (int rc = ipTLGalleyDropLeadingBlank(g))
                return rc;
        } else {
            if (int rc = ipSelectUndoSaveRemove(sel, g, page, "delete", 0))
                return rc;
            ipTLGalleyRelease(page, g);
            splitUnlistGalley(page, g);
            ipPageRemoveVis(page, g);
        }
    }
    return 0;
}

// Regroups the text lying in the rectangle. The objects are collected first, because regrouping
// takes them out of the very tree that is walked here.
int ipPageRebuildTextInRect(IPPage* page, const OLKRect* rect, IPVis** firstOut, IPVis** lastOut)
{
    if (firstOut)
        *firstOut = nullptr;
    if (lastOut)
        *lastOut = nullptr;
    if (!page || !rect)
        return 0;
    OLKRect box = rectNormalised(rect);
    std::vector<IPVis*> found;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        OLKRect b = rectNormalised(&v->bbox);
        float w = b.right - b.left, h = b.top - b.bottom;
        float ow = std::min(b.right, box.right) - std::max(b.left, box.left);
        float oh = std::min(b.top, box.top) - std::max(b.bottom, box.bottom);
        // Takes an object with more than half its area inside the box. For one of 10 by 12, an
        // overlap of 5 by 12 is exactly half and not enough, while 6 by 12 is. An object without
        // width or height can qualify only by nearly matching the box.
        bool most = w > 0 && h > 0 && ow > 0 && oh > 0 && ow * oh > 0.5f * w * h;
        if (rectsAlmostSame(&b, &box) || most)
            found.push_back(v);
    }
    if (found.empty())
        return 0;
    return ipPageRegroupText(page, found.data(), static_cast<int>(found.size()), firstOut, lastOut);
}

// Regroups the text objects of the selection and ignores its other entries. The list of entries is
// a copy to be freed here, and the selected objects themselves are not freed with it.
int ipTLSelectRegroup(IPSelect* sel, IPPage* page, IPVis** firstOut, IPVis** lastOut)
{
    int32_t n = 0;
    IPVis** entries = ipSelectGetEntries(sel, &n);
    std::vector<IPVis*> texts;
    for (int32_t i = 0; i < n; i++)
        if (entries[i]->kind == IP_VIS_TEXT)
            texts.push_back(entries[i]);
    std::free(entries);
    if (texts.empty()) {
        if (firstOut)
            *firstOut = nullptr;
        if (lastOut)
            *lastOut = nullptr;
        return 0;
    }
    return ipPageRegroupText(page, texts.data(), static_cast<int>(texts.size()), firstOut, lastOut);
}

int ipTLGalleyRebuild(IPVis* galley, IPVis** firstOut, IPVis** lastOut)
{
    IPPage* page = ipTLGalleyGetPage(galley);
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley to rebuild");
    OLKRect box {};
    ipTLGalleyGetRect(galley, &box);
    int count = 0;
    // The rebuild takes any text lying in the box, also that of other galleys, so the chains of
    // all galleys found there are recorded first. If one cannot be recorded, the function returns
    // before any text has been moved.
    IPVis** under = ipPageGetGalleysInRect(page, &box, &count);
    for (int i = 0; i < count; i++) {
        if (int rc = ipTLRecordChainSnapShotsForce(ipTLGalleyGetFirstLine(under[i]))) {
            std::free(under);
            return rc;
        }
    }
    std::free(under);
    return ipPageRebuildTextInRect(page, &box, firstOut, lastOut);
}
