// The paragraph passes by alignment and what follows the search: lines given
// their TLines, characters committed with their positions, spacing per line,
// the changed test, and the advances layout measures with.
#include "iptljustify.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const IPTLTabHooks* gJustifyLineTabHooks = nullptr;

// One character of a line's snapshot: the object, where it stood and the
// spacing it had, so that a failed pass can put the line back exactly.
struct JustifyLineSnapChar {
    IPVisText* object;
    OLKPoint position;
    float charSpace;
    float wordSpace;
};

// What savedPositions points at (in the pass's position arena).
struct JustifyLineSnapshot {
    int32_t count;
    JustifyLineSnapChar* chars;
    OLKPoint origin;
    float baseline;
    uint8_t needsLayout;
    uint8_t changed;
};

// Two positions closer than this are the same place.
constexpr float kJustifyLineSamePlace = 0.01f;

bool justifyLineIsMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// The pen on the baseline that placed a character at origin: the origin
// less the character's rise (a fraction of its size along the matrix's
// vertical axis), which placing adds again.
OLKPoint justifyLinePenFor(const IPVisText* t, OLKPoint origin)
{
    float rise = std::isfinite(t->rise) ? t->rise : 0;
    return {origin.x - t->textMatrix.c * rise, origin.y - t->textMatrix.d * rise};
}

OLKPoint justifyLinePenOf(const IPVisText* t)
{
    return justifyLinePenFor(t, {t->textMatrix.e, t->textMatrix.f});
}

float justifyLineSize(const IPVisText* t)
{
    return ipTextGetSpacingSize(t);
}

// Length of the text matrix's unit step along the baseline: the matrix holds
// the size, so one unit is one em of the character.
double justifyLineMatrixScale(const IPVisText* t)
{
    double s = std::hypot(double(t->textMatrix.a), double(t->textMatrix.b));
    return std::isfinite(s) ? s : 0;
}

int justifyLineFirstCode(const IPVisText* t)
{
    return t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
}

// Glyph width of the code in text space units of the font matrix.
double justifyLineGlyphUnits(IPFont* font, int code)
{
    const IPMatrix* fm = ipFontGetMatrix(font);
    double fma = fm && std::isfinite(fm->a) && fm->a != 0 ? fm->a : 0.001;
    float w = code == 0xFFFC ? 0 : ipFontGetCharWidthOrDefault(font, code, -1);
    if (!std::isfinite(w))
        w = 0;
    return fma * w;
}

// A space takes word spacing: the positioning space, or a code its font
// reads as U+0020.
bool justifyLineTakesWordSpace(IPFont* font, int code)
{
    if (code == 0xFFFE)
        return true;
    return code >= 32 && ipFontGetUnicode(font, code) == 32;
}

JustifyLineSnapshot* justifyLineSnapshotOf(TLine* line)
{
    return line ? static_cast<JustifyLineSnapshot*>(line->savedPositions) : nullptr;
}
} // namespace

void ipTLSetTabHooks(const IPTLTabHooks* hooks)
{
    gJustifyLineTabHooks = hooks;
}
const IPTLTabHooks* ipTLGetTabHooks()
{
    return gJustifyLineTabHooks;
}

namespace {

bool justifyLineIsSpaceLike(const IPVisText* t)
{
    if (!t || justifyLineIsMarker(t))
        return true;
    int code = justifyLineFirstCode(t);
    if (code == 0 || code == 32 || code == 0xFFFE)
        return true;
    return code < 32 && ipFontGlyphIsBlank(static_cast<IPFont*>(t->font), code);
}

// The left edge lines of the galley start from (page space, upright: the
// chain is unrotated while it is laid out).
float justifyLineGalleyLeft(TLine* line)
{
    if (line->galley)
        return line->galley->bbox.left;
    return line->startX;
}

// A JLine's characters in order: every word's copied records that stand for
// an object (the record of a hyphen to come has none).
template <typename F> void justifyLineEachChar(const JLine* line, F f)
{
    for (const JWord* w = line->head; w; w = w->next) {
        if (!w->chars)
            continue;
        for (int i = 0; i < w->count && w->chars[i].code; i++)
            if (w->chars[i].object)
                f(w->chars[i]);
        if (w == line->tail)
            break;
    }
}

bool justifyLineIsFirstSegment(const JLine* line)
{
    return !line->first || line->first == line;
}

JLine* justifyLineFirstOf(JLine* line)
{
    return line->first ? line->first : line;
}

// Index of the line's first character object in its TLine, or -1.
int justifyLineStartIndex(const JLine* line)
{
    TLine* tl = line->line;
    IPVisText* first = nullptr;
    justifyLineEachChar(line, [&](const JChar& c) {
        if (!first)
            first = c.object;
    });
    if (!tl || !first)
        return -1;
    for (int i = 0; i < tl->numChars; i++)
        if (tl->chars[i] == first)
            return i;
    return -1;
}

// The index of the segment's last character in its TLine: up to the next
// segment's first character, else the line's last.
int justifyLineEndIndex(const JLine* line, int start)
{
    TLine* tl = line->line;
    const JLine* next = line->next;
    if (next && next->line == tl && !justifyLineIsFirstSegment(next)) {
        int nextStart = justifyLineStartIndex(next);
        if (nextStart > start)
            return nextStart - 1;
    }
    return tl->numChars - 1;
}

int justifyLineUnicode(IPVisText* t)
{
    int code = justifyLineFirstCode(t);
    if (code == 0xFFFE)
        return 32;
    int u = ipFontGetUnicode(static_cast<IPFont*>(t->font), code);
    return u;
}

// The text-space form of a page distance as spacing of the character.
float justifyLineSpacing(IPVisText* t, float distance)
{
    return ipTLPageToTextDistance(t, distance) * justifyLineSize(t);
}

void justifyLineResetSpacing(IPVisText* t, int align)
{
    t->charSpace = t->savedCharSpace;
    if (align == 'F') {
        t->wordSpace = 0;
        return;
    }
    int code = justifyLineFirstCode(t);
    bool space = code == 0xFFFE || (code >= 32 && justifyLineUnicode(t) == 32);
    t->wordSpace = space ? t->savedWordSpace : 0;
}

// Right edge of the last visible character from index back to start, or
// the pen's start when there is none.
float justifyLineVisibleEnd(TLine* tl, int start, int end)
{
    for (int i = end; i >= start; i--) {
        IPVisText* t = tl->chars[i];
        if (justifyLineIsSpaceLike(t))
            continue;
        return std::max(std::max(t->quad.lr.x, t->quad.ur.x), std::max(t->quad.ll.x, t->quad.ul.x));
    }
    return tl->chars[start]->textMatrix.e;
}

// A hyphen the typing font cannot show: the layout's hook is asked whether
// the font can show one now, and the append is tried once more.
struct JustifyLineHyphenAsk {
    IPTLHyphenFontHook hook;
    void* data;
};

int justifyLineAskForHyphen(TLine* line, void* data)
{
    auto* ask = static_cast<JustifyLineHyphenAsk*>(data);
    IPVisText* last = line->numChars > 0 ? line->chars[line->numChars - 1] : nullptr;
    IPFont* font = last ? static_cast<IPFont*>(last->font) : nullptr;
    if (!ask || !ask->hook || !font || !ask->hook(font, 0, ask->data))
        return 1;
    return ipTLAppendHyphen(line, nullptr, nullptr);
}

} // namespace

int ipTLJustifyCommitLine(JustifyState* state, JLine* line)
{
    if (!state || !line || !line->line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line to commit");
    TLine* tl = line->line;
    bool firstSegment = justifyLineIsFirstSegment(line);
    float y = line->baseline;
    float x = justifyLineGalleyLeft(tl) + line->left;
    float runStart = 0, runEnd = 0;
    if (firstSegment && ipTLLineGetRunaroundLimits(tl, y, &runStart, &runEnd))
        x = runStart;
    if (!firstSegment && (line->tabKind == 'C' || line->tabKind == 'R')) {
        // The text (without its trailing spaces) centres on or ends at the stop.
        float text = 0, spaces = 0;
        justifyLineEachChar(line, [&](const JChar& c) {
            if (justifyLineIsSpaceLike(c.object)) {
                spaces += c.advance;
            } else {
                text += c.advance + spaces;
                spaces = 0;
            }
        });
        float trailing = line->prev ? line->prev->trailingSpace : 0;
        float stop = justifyLineGalleyLeft(tl) + line->tabPos;
        x = line->tabKind == 'C' ? stop - (text - trailing) / 2 : stop - text;
    }
    int start = tl->numChars;
    const IPTLTabHooks* hooks = ipTLGetTabHooks();
    int rc = 0;
    justifyLineEachChar(line, [&](const JChar& c) {
        if (rc || (rc = ipTLReserveChar(tl)))
            return;
        IPVisText* t = c.object;
        t->textMatrix.f = y;
        if (c.code == 9 && hooks && hooks->inheritsFieldId && ipTextHasField(t) && !hooks->inheritsFieldId(tl, state->paraAttrs, line->tabPos)
            && t->attribs)
            ipDictDelete(t->attribs, ipNameIntern("FID"));
        tl->chars[tl->numChars++] = t;
    });
    if (rc)
        return rc;
    if (tl->numChars > start) {
        OLKPoint pen = {x, y};
        ipTLRepositionRange(tl, start, tl->numChars - 1, &pen);
    }
    if (firstSegment) {
        tl->origin = {x, y};
        tl->baseline = y;
    }
    tl->tabOverflow = static_cast<uint8_t>(line->tabOverflow ? 1 : 0);
    if (line->hyphenated) {
        JustifyLineHyphenAsk ask = {state->hook, state->hookData};
        if (int hr = ipTLAppendHyphen(tl, state->hook ? justifyLineAskForHyphen : nullptr, &ask))
            return hr;
    }
    return 0;
}

void ipTLJustifySpaceLine(JustifyState* state, JLine* line)
{
    if (!state || !line || !line->line || !line->head)
        return;
    TLine* tl = line->line;
    int start = justifyLineStartIndex(line);
    if (start < 0)
        return;
    int end = justifyLineEndIndex(line, start);
    bool segmented = !justifyLineIsFirstSegment(line)
        || (line->next && line->next->line == tl && !justifyLineIsFirstSegment(line->next));
    bool lineBreak = ipTLEndsWithLineBreak(tl) != 0 && end == tl->numChars - 1;
    bool squeezed = (line->letterRatio < 1 || line->wordRatio < 1) && !(line->letterRatio > 1 || line->wordRatio > 1);
    bool followed = line->next && line->next->head;
    OLKPoint pen = {tl->chars[start]->textMatrix.e, tl->chars[start]->textMatrix.f};
    float letterAdd = 0, wordAdd = 0, letterRatio = 1, wordRatio = 1;
    bool fill = !lineBreak && !segmented
        && ((squeezed && !state->overflowAccepted) || (state->align == 'F' && (followed || tl->noWrap)));
    if (fill && ipTLJustifyFill(state, line, &letterAdd, &wordAdd, &letterRatio, &wordRatio)) {
        line->letterRatio = letterRatio;
        line->wordRatio = wordRatio;
        tl->tight = static_cast<uint8_t>((letterRatio < 0.9f || wordRatio < 0.6f) && !tl->noWrap);
        // The walk stops before the markers that end the line; the character
        // it stops at was measured without its spacing.
        int stop = end;
        while (stop > start && justifyLineIsMarker(tl->chars[stop]))
            stop--;
        for (int i = start; i <= stop; i++) {
            IPVisText* t = tl->chars[i];
            if (justifyLineIsMarker(t))
                continue;
            if (i == stop) {
                t->charSpace = 0;
                t->wordSpace = 0;
                break;
            }
            int code = justifyLineFirstCode(t);
            if (justifyLineUnicode(t) != 32) {
                t->charSpace = t->savedCharSpace + justifyLineSpacing(t, letterAdd);
                t->wordSpace = 0;
            } else if (code == 32 || code == 0xFFFE) {
                t->wordSpace = t->savedWordSpace + justifyLineSpacing(t, wordAdd);
                t->charSpace = t->savedCharSpace;
            } else {
                t->charSpace = t->savedCharSpace + t->savedWordSpace + justifyLineSpacing(t, wordAdd);
                t->wordSpace = 0;
            }
        }
        ipTLRepositionRange(tl, start, end, &pen);
        return;
    }
    // Natural spacing (what the words were measured with), then the shift
    // of the alignment.
    if (!segmented)
        tl->tight = 0;
    for (int i = start; i <= end; i++)
        if (!justifyLineIsMarker(tl->chars[i]))
            justifyLineResetSpacing(tl->chars[i], state->align);
    OLKPoint at = pen;
    ipTLRepositionRange(tl, start, end, &at);
    if (segmented || (state->align != 'C' && state->align != 'R'))
        return;
    float right = justifyLineGalleyLeft(tl) + line->right;
    float shift = right - justifyLineVisibleEnd(tl, start, end);
    if (state->align == 'C')
        shift /= 2;
    if (shift < 0 && !tl->noWrap)
        shift = 0;
    if (shift == 0)
        return;
    pen.x += shift;
    ipTLRepositionRange(tl, start, end, &pen);
    if (start == 0)
        tl->origin.x = tl->chars[0]->textMatrix.e;
}

int ipTLJustifyAssignLines(JustifyState* state)
{
    if (!state)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No layout state");
    JLine* head = state->sentinel.next;
    TLine* firstLine = state->firstLine;
    if (!head || !firstLine)
        return 0;
    if (head->line != firstLine || !head->head) {
        // The paragraph starts in a later galley: what follows it in this one
        // moves on, and the lines it leaves go to the spares.
        ipTLGalleyPushOverflow(firstLine);
        ipTLGalleyDropLines(firstLine);
        if (!head->head && head->next)
            head = head->next;
    }
    // Consecutive lines that change galley take consecutive TLines.
    for (JLine* l = head; l && l->next; l = l->next) {
        JLine* n = l->next;
        if (!justifyLineIsFirstSegment(n) || !l->line || !n->line)
            continue;
        if (l->line->galley != n->line->galley && n->line != l->line->next && l->line->next) {
            ipTLGalleyPushOverflow(l->line->next);
            ipTLGalleyDropLines(l->line->next);
        }
    }
    int visual = 0;
    for (JLine* l = head; l; l = l->next)
        if (justifyLineIsFirstSegment(l))
            visual++;
    TLine* startLine = head->line ? head->line : firstLine;
    int empty = 0;
    TLine* lastEmpty = nullptr;
    for (TLine* t = startLine; t && t->numChars == 0; t = t->next) {
        empty++;
        lastEmpty = t;
    }
    if (empty > visual) {
        TLine* surplus = startLine;
        for (int i = 0; i < visual && surplus; i++)
            surplus = surplus->next;
        // One close-up pulls the following text up over the whole gap.
        if (surplus && lastEmpty && lastEmpty->next) {
            if (int rc = ipTLCloseUpEmptyLine(surplus))
                return rc;
        }
    } else if (empty < visual && lastEmpty && lastEmpty->next) {
        // The text after the paragraph moves down by the lines it lacks.
        if (int rc = ipTLMakeRoomAfter(lastEmpty->next, visual - empty))
            return rc;
    }
    // The visual lines take consecutive TLines; segments share their line's.
    TLine* tl = nullptr;
    for (JLine* l = head; l; l = l->next) {
        if (justifyLineIsFirstSegment(l)) {
            if (!tl) {
                tl = startLine;
            } else {
                if (!tl->next) {
                    if (int rc = ipTLAppendLineAfter(tl))
                        return rc;
                }
                tl = tl->next;
            }
        }
        l->line = tl;
    }
    // Every segment sits on the lowest baseline of its line.
    for (JLine* l = head; l;) {
        JLine* first = justifyLineFirstOf(l);
        float lowest = l->baseline;
        JLine* e = l;
        for (; e && justifyLineFirstOf(e) == first; e = e->next)
            lowest = std::min(lowest, e->baseline);
        for (JLine* s = l; s != e; s = s->next)
            s->baseline = lowest;
        l = e;
    }
    state->sentinel.next = head;
    return 0;
}

// ---------------------------------------------------------------------------
// Passes

namespace {

bool justifyLineEndsPara(TLine* line)
{
    return ipTLEndsWithParaMark(line) != 0;
}

bool justifyLineEndsBreak(TLine* line)
{
    return ipTLEndsWithParaMark(line) || ipTLEndsWithLineBreak(line);
}

// Step 2: the paragraph's characters get the spacing the layout starts from.
void justifyLineResetParaSpacing(TLine* from, int align)
{
    for (TLine* l = from; l; l = l->next) {
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (!t)
                continue;
            if (align == 'F') {
                t->wordSpace = 0;
                if (justifyLineFirstCode(t) == 0xFFFE)
                    t->charSpace = 0;
            } else {
                t->wordSpace = t->savedWordSpace;
            }
        }
        if (justifyLineEndsPara(l))
            break;
    }
}

// The line the paragraph starts at: after the nearest earlier line with
// characters (empty lines before the paragraph take its text again).
TLine* justifyLineParaStart(TLine* line)
{
    TLine* text = line;
    while (text->prev && text->prev->numChars > 0 && !justifyLineEndsPara(text->prev))
        text = text->prev;
    TLine* start = text;
    while (start->prev && start->prev->numChars == 0)
        start = start->prev;
    TLine* before = start->prev;
    if (!before || !before->galley || before->galley == start->galley
        || ipTLGalleyGetLastLine(before->galley) != before)
        return start;
    // Text flows back into the earlier galley when it has room: a line is
    // added at its end to start from.
    if (ipTLGalleyAddLine(before->galley) == 0 && before->next && before->next != start
        && before->next->galley == before->galley) {
        // The new line stands one line below the last (the search starts at
        // its baseline and moves on when it lies below the box).
        TLine* added = before->next;
        float step = ipTLLineGetLineHeight(before);
        if (!(step > 0) || !std::isfinite(step))
            step = 1.2f * (before->fontSize > 0 ? before->fontSize : 12);
        added->baseline = before->baseline - step;
        added->origin.y = added->baseline;
        if (added->fontSize <= 0)
            added->fontSize = before->fontSize;
        return added;
    }
    olkClearError();
    return start;
}

float justifyLineLargestSize(TLine* line)
{
    float largest = 0;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        if (!t || justifyLineIsMarker(t) || ipTLCharIsListMarker(line, i))
            continue;
        largest = std::max(largest, ipTextGetSizeOf(t));
    }
    return largest;
}

// Step 6: each line ending a paragraph or with a line break gets its marker
// sized to the line's largest text; the line ending the paragraph.
TLine* justifyLineSizeMarkers(TLine* start)
{
    TLine* last = start;
    for (TLine* l = start; l; l = l->next) {
        last = l;
        if (!justifyLineEndsBreak(l))
            continue;
        IPVisText* marker = l->chars[l->numChars - 1];
        float size = justifyLineLargestSize(l);
        if (size > 0 && std::fabs(marker->fontSize - size) >= 0.01f) {
            IPDoc* doc = l->page ? l->page->doc : nullptr;
            TLUndoSize before = {marker->fontSize};
            if (doc && ipDocTLUndoOn(doc)
                && ipTLUndoSave(ipDocGetSelection(doc), marker, &before, sizeof before, IP_TL_UNDO_SIZE,
                    ipTLGetPageNum(l)))
                olkClearError();
            ipTextSetFontSize(marker, size);
        }
        OLKPoint pen = justifyLinePenOf(marker);
        if (l->numChars > 1) {
            IPVisText* before = l->chars[l->numChars - 2];
            pen = justifyLinePenOf(before);
            OLKPoint at = pen;
            ipTLRepositionRange(l, l->numChars - 2, l->numChars - 2, &at);
            pen = at;
        }
        ipTLRepositionRange(l, l->numChars - 1, l->numChars - 1, &pen);
        if (justifyLineEndsPara(l))
            break;
    }
    return last;
}

int justifyLinePass(TLine** line, int align, IPTLHyphenFontHook hook, void* hookData)
{
    if (!line || !*line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line to lay out");
    JustifyState state;
    std::memset(&state, 0, sizeof state);
    ipTLJustifyInitParams(&state, align);
    state.align = static_cast<uint8_t>(align);
    state.bestCost = IP_TL_COST_IMPOSSIBLE;
    state.hook = hook;
    state.hookData = hookData;

    TLine* from = *line;
    while (from->prev && from->prev->numChars > 0 && !justifyLineEndsBreak(from->prev))
        from = from->prev;
    justifyLineResetParaSpacing(from, align);

    state.paraAttrs = ipTLGetParaAttribs(*line);
    TLine* start = justifyLineParaStart(*line);
    JustifyState before = state;
    TLine* anchor = start->prev;
    TLine* head = start;
    while (head && head->numChars == 0 && head->next && !justifyLineEndsPara(head))
        head = head->next;
    // The search may clear it while it looks for any layout at all.
    int noWrap = head ? head->noWrap : 0;
    const IPTLTabHooks* hooks = ipTLGetTabHooks();
    // Undo puts back the chain as it was before the paragraph's first layout;
    // the steps of layout itself are not recorded.
    IPDoc* doc = start->page ? start->page->doc : nullptr;
    IPSelect* sel = doc ? ipDocGetSelection(doc) : nullptr;
    if (sel && ipDocTLUndoOn(doc) && ipTLGetParaReal(head ? head : start, "EditCount") == 0
        && ipTLRecordChainSnapShots(start))
        olkClearError();
    ipSelectUndoSuspend(1, sel);
    if (hooks && hooks->collapseLeaders)
        hooks->collapseLeaders(start);
    int rc = ipTLJustify(&state, start);
    if (hooks && hooks->applyLeaders)
        hooks->applyLeaders(start);
    ipSelectUndoSuspend(0, sel);
    if (rc)
        return rc;

    // A one-line box that was only fitted or cropped to the page now wraps:
    // lay it out once more with wrapping on.
    if (align != 'F' && head && noWrap && head->galley && ipTLGalleyIsOnPage(head->galley)
        && (ipTLGalleyFitColumnWidth(head->galley, 15) == 1 || ipTLGalleyCropToPage(head->galley, head->page) == 1)) {
        state = before;
        head->noWrap = 0;
        ipSelectUndoSuspend(1, sel);
        if (hooks && hooks->collapseLeaders)
            hooks->collapseLeaders(start);
        rc = ipTLJustify(&state, start);
        if (hooks && hooks->applyLeaders)
            hooks->applyLeaders(start);
        ipSelectUndoSuspend(0, sel);
        head->noWrap = noWrap;
        // The repaint area takes in the whole box (both in display space).
        OLKRect box;
        if (ipTLGalleyGetBBox(head->galley, &box)) {
            OLKRect joined = head->dirtyRect;
            rectUnion(&joined, &head->dirtyRect, &box);
            head->dirtyRect = joined;
        }
        if (rc)
            return rc;
    }
    // Layout may have dropped the line it started at (the paragraph went on
    // to a later galley): the walk starts after the line before it.
    *line = justifyLineSizeMarkers(anchor ? anchor->next : start);
    return 0;
}

} // namespace

int ipTLLayoutJustified(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    return justifyLinePass(line, 'F', hook, hookData);
}

int ipTLLayoutLeft(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    return justifyLinePass(line, 'L', hook, hookData);
}

int ipTLLayoutRight(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    return justifyLinePass(line, 'R', hook, hookData);
}

int ipTLLayoutCentred(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    return justifyLinePass(line, 'C', hook, hookData);
}

int ipTLJustifySavePositions(OLKChain* arena, TLine* line)
{
    if (!arena || !line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No arena or line");
    auto* snap = olkChainNew<JustifyLineSnapshot>(arena);
    int count = line->numChars > 0 ? line->numChars : 0;
    auto* chars = count && snap ? static_cast<JustifyLineSnapChar*>(
                      olkChainAlloc(arena, sizeof(JustifyLineSnapChar) * static_cast<size_t>(count)))
                                : nullptr;
    if (!snap || (count && !chars))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int i = 0; i < count; i++) {
        IPVisText* t = line->chars[i];
        chars[i] = {t, {t ? t->textMatrix.e : 0, t ? t->textMatrix.f : 0}, t ? t->charSpace : 0,
            t ? t->wordSpace : 0};
    }
    snap->count = count;
    snap->chars = chars;
    snap->origin = line->origin;
    snap->baseline = line->baseline;
    snap->needsLayout = line->needsLayout;
    snap->changed = line->changed;
    line->savedPositions = snap;
    return 0;
}

void ipTLJustifyRestoreLine(TLine* line)
{
    JustifyLineSnapshot* snap = justifyLineSnapshotOf(line);
    if (!snap)
        return;
    line->numChars = 0;
    for (int i = 0; i < snap->count; i++) {
        JustifyLineSnapChar& c = snap->chars[i];
        if (!c.object || ipTLAppendChar(line, c.object)) {
            olkClearError();
            continue;
        }
        c.object->charSpace = c.charSpace;
        c.object->wordSpace = c.wordSpace;
        OLKPoint pen = justifyLinePenFor(c.object, c.position);
        ipTLRepositionRange(line, line->numChars - 1, line->numChars - 1, &pen);
    }
    line->origin = snap->origin;
    line->baseline = snap->baseline;
    line->needsLayout = snap->needsLayout;
    line->changed = snap->changed;
    ipTLComputeBBox(line);
}

int ipTLJustifyLineChanged(TLine* line)
{
    if (!line)
        return 0;
    JustifyLineSnapshot* snap = justifyLineSnapshotOf(line);
    if (!snap || line->numChars <= 0 || snap->count != line->numChars)
        return 1;
    if (!line->chars || (snap->count && !snap->chars))
        return 0;
    for (int i = 0; i < snap->count; i++) {
        IPVisText* now = line->chars[i];
        const JustifyLineSnapChar& was = snap->chars[i];
        if (!now || !was.object)
            return 0;
        if (now != was.object && !(ipTextIsSoftHyphen(now) && ipTextIsSoftHyphen(was.object)))
            return 1;
        if (std::fabs(now->textMatrix.e - was.position.x) > kJustifyLineSamePlace
            || std::fabs(now->textMatrix.f - was.position.y) > kJustifyLineSamePlace)
            return 1;
    }
    return 0;
}

// The character's own glyph is measured (its record's font code, which is
// also what decides word spacing, as the text layer lays it out); code, the
// font code, stands in only for a character without a record. A marker
// character takes no room on its line.
float ipTLCharAdvance(IPVisText* character, IPFont* font, float cs, int code)
{
    if (!character || !font || justifyLineIsMarker(character))
        return 0;
    if (character->chars && character->chars->count > 0)
        code = justifyLineFirstCode(character);
    else if (code < 0)
        return 0;
    float size = justifyLineSize(character);
    double advance = justifyLineGlyphUnits(font, code) * size + cs;
    if (justifyLineTakesWordSpace(font, code))
        advance += character->savedWordSpace;
    double page = advance / size * justifyLineMatrixScale(character);
    return std::isfinite(page) ? static_cast<float>(page) : 0;
}

float ipTLGlyphAdvance(IPVisText* character, int code)
{
    auto* font = character ? static_cast<IPFont*>(character->font) : nullptr;
    if (!font || justifyLineIsMarker(character))
        return 0;
    if (code < 0)
        code = justifyLineFirstCode(character);
    double page = justifyLineGlyphUnits(font, code) * justifyLineMatrixScale(character);
    return std::isfinite(page) ? static_cast<float>(page) : 0;
}

// In units of the character's text matrix (one em): times the Tf size this
// is what character and word spacing are written in.
float ipTLPageToTextDistance(IPVisText* character, float distance)
{
    double scale = character ? justifyLineMatrixScale(character) : 0;
    if (!(scale > 0))
        return 0;
    double d = distance / scale;
    return std::isfinite(d) ? static_cast<float>(d) : 0;
}
