// Paragraph and line operations over a text selection: paragraph attributes
// over every touched paragraph, indents, line limits, change stamps, the
// galleys a selection runs through, and marking lines for the next reflow.
//
// The walks find the selection's ends once and then follow the chain; a
// paragraph is handled at the line that holds its mark (code 10, or 1 for a
// mark without attributes of its own).
#include "iptlselect.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlfield.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptllist.h"
#include "iptlreplace.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the line's last character is a paragraph mark.
bool tlparaEndsPara(TLine* line)
{
    // A null line and an empty line both give -1 here, so neither counts as ending a paragraph.
    int last = line ? line->numChars - 1 : -1;
    if (last < 0 || !ipTLCharIsMarker(line, last))
        return false;
    int code = ipTLGetUnichar(line, last);
    return code == 10 || code == 1;
}

// The selection's first line (its start) and the last line of the paragraph
// that holds its last character; false when either end is gone.
bool tlparaRange(TLSelection* selection, TLine** first, int* firstIndex, TLine** lastLine, TLine** paraEnd)
{
    // The start is resolved first, and the end is looked up only if that worked. On success first
    // and paraEnd are set and non-null; on failure the output pointers are left as the caller had
    // them. firstIndex and lastLine may be passed as null.
    int index = 0, lastIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &index);
    TLine* end = start && selection->last
        ? ipTLGetLineOfChar(selection->line, reinterpret_cast<IPVis*>(selection->last), &lastIndex)
        : nullptr;
    if (!start || !end)
        return false;
    // The last character may sit in the middle of a paragraph, so the walk goes on to the line
    // holding its mark. If no mark follows, it stops at the chain's final line, which then serves
    // as the paragraph's end.
    TLine* stop = end;
    while (stop->next && !tlparaEndsPara(stop))
        stop = stop->next;
    *first = start;
    if (firstIndex)
        *firstIndex = index;
    if (lastLine)
        *lastLine = end;
    *paraEnd = stop;
    return true;
}

// The selection from its first character to the end of the paragraph that
// holds its last one (the caller's selection unchanged).
TLSelection tlparaWidened(TLSelection* selection, TLine* paraEnd)
{
    TLSelection widened = *selection;
    // Empty lines have no character to end on, so the walk goes back until it finds one. With
    // nothing but empty lines down to the selection's own line, the old last character stays.
    for (TLine* l = paraEnd; l; l = l->prev) {
        if (l->numChars > 0) {
            widened.last = l->chars[l->numChars - 1];
            break;
        }
        if (l == selection->line)
            break;
    }
    // The copied length belonged to the old end, so it is cleared rather than carried over to the
    // new one.
    widened.length = 0;
    return widened;
}

// True also guarantees that the line has a page and the page a document; ipTLSelectIndent relies
// on this when it reads first->page->doc without testing again.
bool tlparaUndoOn(TLine* line)
{
    IPDoc* doc = line && line->page ? line->page->doc : nullptr;
    IPSelect* sel = doc && ipDocTLUndoOn(doc) ? ipDocGetSelection(doc) : nullptr;
    return sel && !ipSelectUndoIsSuspended(sel);
}

// Two missing values are equal, a missing and a present one are not. With a format the values are
// compared as text in that format; without one the types must match too, so integer 12 and real
// 12.0 differ.
bool tlparaSameValue(const IPObj* a, const IPObj* b, const char* format)
{
    if (!a || !b)
        return a == b;
    if (format)
        return ipObjEqualAsText(a, b, format) != 0;
    return a->type == b->type && ipObjEqual(a, b);
}

// Moves the paragraph's own tab stops, except the one named Bullet.
void tlparaShiftTabs(TLine* line, float dx)
{
    // The stops are edited in place in the dictionary that the paragraph's mark holds, so this has
    // to run after a put that may have given the paragraph a private dictionary.
    IPDict* attrs = ipTLGetParaAttribs(line);
    if (!attrs || dx == 0)
        return;
    IPDoc* doc = line->page ? line->page->doc : nullptr;
    IPObj* tabs = ipDictGetQuietStr(attrs, "Tabs", -1);
    int n = tabs ? ipArrayGetCountOf(tabs) : 0;
    for (int i = 0; i < n; i++) {
        IPDict* stop = ipObjGetDictResolved(doc, ipObjGetArrayItem(tabs, i));
        if (!stop)
            continue;
        const char* name = ipStyleGetNameValue(stop, "Name");
        if (name && std::strcmp(name, "Bullet") == 0)
            continue;
        IPObj* pos = ipDictGetQuietStr(stop, "Pos", -1);
        if (!pos || (pos->type != IPOBJ_INT && pos->type != IPOBJ_REAL))
            continue;
        // An integer position is widened and written back as a real: 36 moved by 4.5 is stored as
        // 40.5.
        float v = (pos->type == IPOBJ_INT ? static_cast<float>(pos->v.i) : pos->v.r) + dx;
        IPObj moved;
        ipStyleSetObj(stop, "Pos", ipObjSetReal(v, &moved));
    }
    // Errors left by the lookups and puts are dropped, so shifting the stops does not turn a
    // successful indent into a failed one.
    olkClearError();
}

// The selection's line when it comes before (or is) the line of its first
// character, else that line.
TLine* tlparaFromLine(TLSelection* selection, TLine* first)
{
    // Order in the chain is found by walking: reaching first from selection->line shows that the
    // selection's line is not after it.
    for (TLine* l = selection->line; l; l = l->next)
        if (l == first)
            return selection->line;
    return first;
}

// Shared body of the two limit setters; left chooses startX, otherwise endX is written. A value
// that is not finite changes nothing and still returns 0.
int tlparaSetLimit(TLSelection* selection, float value, bool left)
{
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    if (!std::isfinite(value) || !tlparaRange(selection, &first, nullptr, &lastLine, &paraEnd))
        return 0;
    // The walk ends at the line of the last character, not at the paragraph's end, so the rest of
    // a partly selected paragraph keeps its limits.
    for (TLine* l = tlparaFromLine(selection, first); l; l = l->next) {
        (left ? l->startX : l->endX) = value;
        if (l == lastLine)
            break;
    }
    ipTLSelectMarkLinesChanged(selection);
    return 0;
}

// Left edge of the line's galley, taken as the smaller side because left and right may be swapped
// in the box. Without a box the edge counts as 0 and the error is cleared.
float tlparaGalleyLeft(TLine* line)
{
    OLKRect box {};
    if (!line || !ipTLGalleyGetBBox(line->galley, &box)) {
        olkClearError();
        return 0;
    }
    return std::min(box.left, box.right);
}

} // namespace

// Recomputes font size and box for the lines from the selection's start to the line of its last
// character and flags them for layout. The setters here call it after their change, so the lines
// are measured with the new values.
void ipTLSelectMarkLinesChanged(TLSelection* selection)
{
    if (!selection)
        return;
    int startIndex = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &startIndex);
    TLine* lastLine = line && selection->last
        ? ipTLGetLineOfChar(selection->line, reinterpret_cast<IPVis*>(selection->last), &lastIndex)
        : nullptr;
    if (!line || !lastLine)
        return;
    // A failure here is not passed on: the error is cleared and the lines are marked all the same.
    if (ipTLSelectRelayout(selection, nullptr))
        olkClearError();
    // The start index counts for the first line alone and is 0 from then on. A first line of 5
    // characters with start index 5 has nothing selected and is passed over, as are empty lines.
    for (; line; line = line->next, startIndex = 0) {
        if (line->numChars > startIndex) {
            line->fontSize = ipTLComputeFontSize(line);
            ipTLComputeBBox(line);
            line->needsLayout = 1;
            line->changed = 1;
        }
        if (line == lastLine)
            break;
    }
}

// Puts one value on the paragraphs whose marks lie between the selection's start and the end of
// its last paragraph. Marks without a dictionary are passed over. The first failure ends the walk,
// and paragraphs handled before it keep the new value.
int ipTLSelectSetParaAttr(TLSelection* selection, const char* key, const IPObj* value, int relayout)
{
    TLine *first = nullptr, *paraEnd = nullptr;
    if (!key || !value || !tlparaRange(selection, &first, nullptr, nullptr, &paraEnd))
        return 0;
    IPName* name = ipNameIntern(key);
    if (!name)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    bool changed = false;
    IPDict* done = nullptr; // the dictionary the last paragraph ended with
    for (TLine* l = first; l; l = l->next) {
        if (tlparaEndsPara(l)) {
            IPVisText* mark = nullptr;
            IPDict* dict = ipTLGetParaAttribs(l, &mark);
            if (dict && dict != done) {
                // Paragraphs that already have the value are left alone, so they get no undo step,
                // no reflow record and no layout pass.
                IPObj* current = ipStyleLookup(dict, name, nullptr);
                if (!tlparaSameValue(current, value, nullptr)) {
                    // The snapshot has to come before the put, while the chain is still as undo
                    // should restore it.
                    if (tlparaUndoOn(l))
                        if (int rc = ipTLRecordChainSnapShots(l))
                            return rc;
                    if (int rc = ipTLParaDictPut(l, dict, mark, key, value))
                        return rc;
                    if (int rc = ipTLRecordReflowLine(l))
                        return rc;
                    changed = true;
                }
                // Read again because the put may have hung a private copy on the mark. If
                // paragraphs A and B share style S, A ends with copy P and done is P; B still
                // holds S and is handled. If both hold the same private dictionary, B is skipped
                // because the value is already in it.
                done = ipTLGetParaAttribs(l);
            }
        }
        if (l == paraEnd)
            break;
    }
    // The attribute acts on whole paragraphs, so the lines are marked up to the last paragraph's
    // end even when the selection stops earlier.
    if (changed && relayout) {
        TLSelection widened = tlparaWidened(selection, paraEnd);
        ipTLSelectMarkLinesChanged(&widened);
    }
    return 0;
}

// Returns the first paragraph's value when the others agree with it. Null means either that they
// differ or that none has the attribute; the caller cannot tell which.
IPObj* ipTLSelectGetCommonParaAttr(TLSelection* selection, const char* key, const char* format)
{
    TLine *first = nullptr, *paraEnd = nullptr;
    if (!key || !tlparaRange(selection, &first, nullptr, nullptr, &paraEnd))
        return nullptr;
    // The lookup walks forward to the paragraph's mark, so it works when the selection starts
    // several lines before it.
    IPObj* value = ipTLGetParaAttrib(first, key);
    for (TLine* l = first; l; l = l->next) {
        if (tlparaEndsPara(l) && !tlparaSameValue(value, ipTLGetParaAttrib(l, key), format))
            return nullptr;
        if (l == paraEnd)
            break;
    }
    return value;
}

// Paragraphs agree when they hold the same dictionary or, failing that, when ipStyleSameName
// accepts the pair. What comes back is the first paragraph's dictionary, so values read from it
// are that paragraph's own.
IPDict* ipTLSelectGetCommonParaAttribs(TLSelection* selection)
{
    TLine *first = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, nullptr, &paraEnd))
        return nullptr;
    IPDict* common = ipTLGetParaAttribs(first);
    if (!common)
        return nullptr;
    for (TLine* l = first; l; l = l->next) {
        if (tlparaEndsPara(l)) {
            IPDict* dict = ipTLGetParaAttribs(l);
            if (dict != common && !ipStyleSameName(common, dict))
                return nullptr;
        }
        if (l == paraEnd)
            break;
    }
    return common;
}

int ipTLSelectSetParaReal(TLSelection* selection, const char* key, float value)
{
    if (!std::isfinite(value))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not a number for %s", key ? key : "");
    // Rounded to a thousandth in double precision before narrowing: 12.34567 becomes 12345.67,
    // then 12346, then 12.346. Values that differ by less than this step tend to compare equal in
    // the setter and cause no change.
    double rounded = std::round(static_cast<double>(value) * 1000.0) / 1000.0;
    IPObj v;
    return ipTLSelectSetParaAttr(selection, key, ipObjSetReal(static_cast<float>(rounded), &v), 1);
}

int ipTLSelectSetLeadingMode(TLSelection* selection, const char* name)
{
    if (!name)
        return 0;
    IPObj v;
    return ipTLSelectSetParaAttr(selection, "LeadingMode", ipObjSetName(name, &v), 1);
}

// The selection passed in is changed: it grows to whole paragraphs and stays so for the caller.
int ipTLSelectSetListType(TLSelection* selection, int type)
{
    TLSelection* whole = ipTLSelectExtendToParas(selection);
    if (!whole)
        return olkGetError();
    *selection = *whole;
    // The struct was copied by value, so just the temporary shell is freed here.
    std::free(whole);
    TLine *first = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, nullptr, &paraEnd))
        return 0;
    // Counts the characters of the current paragraph over its lines, mark included. A lone mark
    // gives 1 and is skipped; one letter and its mark give 2 and are listed.
    int chars = 0;
    for (TLine* l = first; l; l = l->next) {
        chars += l->numChars;
        if (tlparaEndsPara(l) || l == paraEnd) {
            // A paragraph of its mark alone has no characters to list.
            if (chars > 1) {
                ipTLSetParaChanged(l);
                if (IPDict* attrs = ipTLGetParaAttribs(l)) {
                    ipTLParaSetList(l, attrs, type, -1);
                    // ipTLParaSetList is called without looking at a result, so its failure is
                    // read from the error state.
                    if (int rc = olkGetError())
                        return rc;
                }
            }
            chars = 0;
        }
        if (l == paraEnd)
            break;
    }
    ipTLSelectMarkLinesChanged(selection);
    return 0;
}

// Indents one paragraph, given a line that has characters and the dictionary of its mark. A list
// item moves by a level and takes the indent that goes with it; other paragraphs get the amount
// added to StartIndent. Afterwards amount holds the movement that really took place, and the tab
// stops follow by that.
int ipTLParaIndent(TLine* line, IPDict* attribs, float amount)
{
    if (!line || line->numChars == 0 || !std::isfinite(amount))
        return 0;
    ipTLSetParaChanged(line);
    if (!attribs)
        return 0;
    if (ipStyleGetInt(attribs, "ListType") != 0) {
        int level = ipStyleGetInt(attribs, "ListLevel");
        float before = ipTLGetParaReal(line, "StartIndent");
        // For a list the sign of amount decides and its size does not: 2 and 18 both go one level
        // deeper, anything else goes one level back, with level 0 as the floor.
        ipTLParaSetList(line, attribs, ipStyleGetInt(attribs, "ListType"), std::max(0, amount > 0 ? level + 1 : level - 1));
        if (int rc = olkGetError())
            return rc;
        // The list code sets the new indent itself, so the distance for the tab stops is measured
        // from before and after.
        amount = ipTLGetParaReal(line, "StartIndent") - before;
    } else {
        float old = ipStyleGetReal(attribs, "StartIndent");
        // An indent of 10 moved by -18 stops at 0, and amount then becomes -10.
        float now = std::max(0.0f, old + amount);
        // What is recorded is the change made: undoing a clamped indent puts
        // back the old indent, not the amount asked for.
        amount = now - old;
        // Moving back from 0 ends here, without an undo step or a put.
        if (amount == 0)
            return 0;
        // Recorded before the put, so a failed record leaves the indent and the tab stops as they
        // were.
        if (int rc = ipTLRecordIndent(line, amount))
            return rc;
        IPVisText* mark = nullptr;
        IPDict* dict = ipTLGetParaAttribs(line, &mark);
        IPObj v;
        ipObjSetReal(now, &v);
        IPDoc* doc = line->page ? line->page->doc : nullptr;
        IPSelect* sel = doc ? ipDocGetSelection(doc) : nullptr;
        // The indent step undoes this change: no attribute record of its own.
        ipSelectUndoSuspend(1, sel);
        int rc = ipTLParaDictPut(line, dict ? dict : attribs, mark, "StartIndent", &v);
        // Undo is resumed before rc is looked at, so a failed put cannot leave recording
        // suspended.
        ipSelectUndoSuspend(0, sel);
        if (rc)
            return rc;
    }
    tlparaShiftTabs(line, amount);
    return 0;
}

int ipTLLineIndent(TLine* line, float amount)
{
    return ipTLParaIndent(line, ipTLGetParaAttribs(line), amount);
}

// Indents the paragraphs one by one, using the dictionary found at the mark's line but passing the
// paragraph's first line with characters as the place.
int ipTLSelectIndent(TLSelection* selection, float amount)
{
    TLine *first = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, nullptr, &paraEnd))
        return 0;
    // Each paragraph is indented at its first line (an empty mark-only line
    // is indented as its paragraph too).
    IPSelect* sel = tlparaUndoOn(first) ? ipDocGetSelection(first->page->doc) : nullptr;
    // Comparing the undo height before and after shows whether an indent was really recorded;
    // without one no snapshot is forced.
    int recordsBefore = sel ? sel->undoTop : 0;
    TLine* paraFirst = first;
    for (TLine* l = first; l; l = l->next) {
        if (tlparaEndsPara(l) || l == paraEnd) {
            TLine* at = paraFirst;
            // ipTLParaIndent does nothing for a line without characters, so leading empty lines
            // are stepped over, at most as far as the mark's line.
            while (at != l && at->numChars == 0)
                at = at->next;
            if (int rc = ipTLParaIndent(at, ipTLGetParaAttribs(l), amount))
                return rc;
            paraFirst = l->next;
        }
        if (l == paraEnd)
            break;
    }
    // Taken after the indent steps, so that undo first puts the lines back as
    // they are now and then finds each paragraph at the line recorded.
    return sel && sel->undoTop != recordsBefore ? ipTLRecordChainSnapShotsForce(first) : 0;
}

int ipTLSelectSetStartX(TLSelection* selection, float value)
{
    return tlparaSetLimit(selection, value, true);
}

int ipTLSelectSetEndX(TLSelection* selection, float value)
{
    return tlparaSetLimit(selection, value, false);
}

// Turns the lines' present boxes into their limits. With adjust, two corrections follow: a
// paragraph's last line may take over the column's right edge, and a first-line indent is taken
// out of startX.
int ipTLSelectLimitsFromBoxes(TLSelection* selection, int adjust)
{
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, &lastLine, &paraEnd))
        return 0;
    auto right = [](TLine* l) { return std::max(l->bbox.left, l->bbox.right) - tlparaGalleyLeft(l); };
    for (TLine* l = first; l; l = l->next) {
        l->startX = std::min(l->bbox.left, l->bbox.right);
        l->endX = std::max(l->bbox.left, l->bbox.right);
        uint8_t flag = adjust ? 1 : 0;
        // A line is flagged as changed when its flag flips; new limits alone do not flag it.
        if (l->runaroundLimits != flag) {
            l->runaroundLimits = flag;
            l->changed = 1;
        }
        TLine* prev = l->prev;
        bool stop = false;
        // A paragraph's last line is often short, so its own box says little about the column. The
        // line before it is compared with the next line or, at the chain's end, with the one two
        // before. If they agree, that edge is used: relative edges 200 and 200.1 with a galley
        // left of 50 give endX 250.
        if (adjust && tlparaEndsPara(l) && prev) {
            // Right edges compared relative to their galleys' left edges.
            float c = right(prev);
            float other = 0;
            bool have = false;
            if (l->next) {
                other = right(l->next);
                have = true;
            } else if (prev->prev) {
                other = right(prev->prev);
                have = true;
            }
            if (have && std::fabs(c - other) < 0.25f)
                l->endX = c + tlparaGalleyLeft(l);
            // Despite its name this does not end the loop; it skips the indent correction below
            // for this line.
            stop = !ipTLEndsWithBreak(prev);
        }
        if (!stop && l->next && l->next->numChars > 0) {
            float nextLeft = std::min(l->next->bbox.left, l->next->bbox.right);
            // A line starting right of its successor is taken as indented: startX 72 over a next
            // line at 54 with TextIndent 18 becomes 54.
            if (l->startX > nextLeft)
                l->startX -= ipTLGetParaReal(l, "TextIndent");
        }
        if (l == lastLine)
            break;
    }
    return 0;
}

// The answer also shows in the error state: a hit leaves code 31 set, while a walk without a hit
// clears it.
int ipTLSelectHasTextPlus(TLSelection* selection)
{
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, &lastLine, &paraEnd))
        return 0;
    for (TLine* l = tlparaFromLine(selection, first); l; l = l->next) {
        if (l->galley && ipTLGalleyGetTextPlus(l->galley)) {
            OLK_SET_ERROR_RAW(31, "%s", "");
            return 1;
        }
        if (l == lastLine)
            break;
    }
    olkClearError();
    return 0;
}

// Stamps the touched paragraphs and the selected characters with the document's change number. The
// paragraph attribute goes first, and if that fails no character is stamped.
int ipTLSelectMarkChange(TLSelection* selection, int relayout)
{
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    int index = 0;
    if (!tlparaRange(selection, &first, &index, &lastLine, &paraEnd))
        return 0;
    IPDoc* doc = first->page ? first->page->doc : nullptr;
    if (!doc)
        return 0;
    IPObj stamp;
    if (int rc = ipTLSelectSetParaAttr(selection, "CI", ipObjSetInt(doc->changeNumber, &stamp), relayout))
        return rc;
    IPSelect* sel = tlparaUndoOn(first) ? ipDocGetSelection(doc) : nullptr;
    for (TLine* l = first; l; l = l->next, index = 0) {
        for (int i = index; i < l->numChars; i++) {
            IPVisText* c = l->chars[i];
            // The undo step is saved before the stamp changes, so it holds the old state. Markers
            // are stamped as well but get no step.
            if (sel && !ipTLCharIsMarker(l, i))
                if (int rc = ipTLUndoSave(sel, c, nullptr, 0, IP_TL_UNDO_STAMP, ipTLGetPageNum(l)))
                    return rc;
            ipTLStampChange(l, i);
            l->changed = 1;
            // This leaves the character loop alone; the page is still marked as edited, and the
            // line test below then ends the walk.
            if (c == selection->last)
                break;
        }
        ipPageSetEdited(l->page);
        if (l == lastLine)
            break;
    }
    return 0;
}

int ipTLSelectMakeTranslationSegments(TLSelection* selection)
{
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    if (!tlparaRange(selection, &first, nullptr, &lastLine, &paraEnd))
        return 0;
    // Each paragraph that belongs to no field becomes one named TRANSEG,
    // whose description is its text.
    TLine* from = first;
    for (TLine* l = first; l; l = l->next) {
        // Code 10 alone closes a segment here. A paragraph ending in code 1 does not move from, so
        // its text joins the segment closed by the next code 10.
        if (l->numChars > 0 && ipTLCharIsMarker(l, l->numChars - 1) && ipTLGetUnichar(l, l->numChars - 1) == 10) {
            // The end position is passed first, then the start. The start is character 0 of its
            // line, so a selection beginning mid-line still yields the whole line.
            TLSelection* run = ipTLSelectFromPositions(l, l->numChars - 1, from, 0);
            int rc = 0;
            if (run && !ipTLSelectGetField(run)) {
                IChar* text = ipTLSelectGetUnicharStr(run);
                if (text)
                    istrBlankControls(text);
                char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
                IPDict* field = utf8 ? ipTLFieldCreate(l->page, "TRANSEG") : nullptr;
                // The tests run in order and stop at the first failure. Missing text or a failed
                // conversion leaves field null, so those cases end here too, and the buffers are
                // freed before rc is returned.
                if (!field || ipStyleSetStr(field, "Description", utf8) || ipTLSelectSetField(field, run))
                    rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                std::free(utf8);
                std::free(text);
            }
            std::free(run);
            if (rc)
                return rc;
            from = l->next;
        }
        if (l == lastLine)
            break;
    }
    return 0;
}

// Lists the galley ids in reading order, folding just neighbouring repeats: 3, 3, 5, 3 gives 3, 5,
// 3. The caller owns the array and frees it; with a null result count is 0.
int32_t* ipTLSelectGetGalleyIds(TLSelection* selection, int* count)
{
    if (count)
        *count = 0;
    TLine *first = nullptr, *lastLine = nullptr, *paraEnd = nullptr;
    int index = 0;
    if (!tlparaRange(selection, &first, &index, &lastLine, &paraEnd))
        return nullptr;
    std::vector<int32_t> ids;
    bool done = false;
    for (TLine* l = first; l && !done; l = l->next, index = 0) {
        // Ids are taken per character, so an empty line adds none, and the walk can end exactly at
        // the selection's last character.
        for (int i = index; i < l->numChars; i++) {
            int32_t id = ipTLGalleyGetId(l->galley);
            if (ids.empty() || ids.back() != id)
                ids.push_back(id);
            if (l->chars[i] == selection->last) {
                done = true;
                break;
            }
        }
        if (l == lastLine)
            break;
    }
    olkClearError();
    if (ids.empty())
        return nullptr;
    auto* out = static_cast<int32_t*>(olkcallocArray(ids.size(), sizeof(int32_t), "ipTLSelectGetGalleyIds"));
    if (!out)
        return nullptr;
    std::copy(ids.begin(), ids.end(), out);
    if (count)
        *count = static_cast<int>(ids.size());
    return out;
}

// Joins the ids with commas, so 3 and 5 give "3,5". The result is a new block that belongs to the
// caller, or null when there are no ids or no memory.
char* ipTLSelectGalleyIdsString(TLSelection* selection)
{
    int count = 0;
    int32_t* ids = ipTLSelectGetGalleyIds(selection, &count);
    if (!ids)
        return nullptr;
    std::string text = std::to_string(ids[0]);
    for (int i = 1; i < count; i++)
        text += "," + std::to_string(ids[i]);
    std::free(ids);
    auto* out = static_cast<char*>(olkmalloc(text.size() + 1, count == 1 ? "galleyIdGen 1" : "outputGalleyIds"));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
