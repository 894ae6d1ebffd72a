// Text selections: making them, their queries, geometry, text and walks.
//
// A selection names its ends by character object; every call finds their
// current positions again along the chain (ipTLGetLineOfChar), finds them
// once, and then walks lines and indexes directly.
#include "iptlselect.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ippage.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Unset until ipTLSetFindParaHandler stores one, and shared by the whole program. While it is
// null, ipTLSelectEnumPara returns 0 without looking at the selection.
IPTLFindParaHandler tlselParaHandler = nullptr;

// A position of a chain: a line and an index in it.
struct TLSelPos {
    // A null line means "no position"; the index then has no meaning. An index may also lie
    // outside its line while a position is being worked out, so tlselCharAt decides whether it
    // names a character.
    TLine* line = nullptr;
    int index = 0;
};

bool tlselIsMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// An index outside the line simply answers false, so callers can probe the neighbours of a
// position without checking the range first.
bool tlselSoft(TLine* line, int index)
{
    return line && index >= 0 && index < line->numChars && ipTextIsSoftHyphen(line->chars[index]);
}

bool tlselApostrophe(int u)
{
    return u == 39 || u == 180 || u == 8217 || u == 8242;
}

// The bounds are tested before the narrowing cast, so negative results, zero and the special codes
// from 0xFFFC up (the position space 0xFFFE among them) never reach icharIsAlnum.
bool tlselAlnum(int u)
{
    return u > 0 && u < 0xFFFC && icharIsAlnum(static_cast<IChar>(u));
}

// Letters, digits, apostrophes and soft-hyphen characters.
bool tlselWordChar(TLine* line, int index)
{
    int u = ipTLGetUnichar(line, index);
    return tlselAlnum(u) || tlselApostrophe(u) || tlselSoft(line, index);
}

IPVisText* tlselCharAt(const TLSelPos& p)
{
    return p.line && p.index >= 0 && p.index < p.line->numChars ? p.line->chars[p.index] : nullptr;
}

// The given line is just where the lookup begins; the result carries the line the character sits
// in now. Callers test the returned line against null to learn whether the character is still in
// the chain.
TLSelPos tlselFind(TLine* line, const IPVis* character)
{
    TLSelPos p;
    if (line && character)
        p.line = ipTLGetLineOfChar(line, character, &p.index);
    // The lookup normalises positions; a character's own index is always in range.
    if (p.line && (p.index < 0 || p.index >= p.line->numChars || p.line->chars[p.index] != character))
        p.line = nullptr;
    return p;
}

// Whether line a comes at or before line b in their chain.
bool tlselLineAtOrBefore(TLine* a, TLine* b)
{
    // The walk goes forward only. When b lies before a it runs to the end of the chain before
    // answering false, so the cost grows with the length of the text.
    for (TLine* l = a; l; l = l->next)
        if (l == b)
            return true;
    return false;
}

bool tlselBefore(const TLSelPos& a, const TLSelPos& b, bool orSame)
{
    // orSame matters only within one line. On different lines tlselLineAtOrBefore can succeed only
    // if a's line comes strictly earlier, so the indexes need not be compared.
    if (a.line == b.line)
        return orSame ? a.index <= b.index : a.index < b.index;
    return tlselLineAtOrBefore(a.line, b.line);
}

// Characters from s to e inclusive plus one per passage between non-empty
// lines; a soft hyphen ending a line before the last is not counted. 0 when
// e is not reached from s.
int tlselCount(const TLSelPos& s, const TLSelPos& e)
{
    if (!s.line || !e.line)
        return 0;
    if (s.line == e.line)
        return std::max(0, e.index - s.index + 1);
    // Summed in 64 bits and cut to INT32_MAX on return. Example: from index 3 of a ten-character
    // line to index 4 of the next gives 7 characters, 1 passage and 5 characters, 13 in all. If
    // the first line ends in a soft hyphen the result is 12.
    int64_t n = 0;
    for (TLine* l = s.line; l; l = l->next) {
        if (l == e.line)
            return static_cast<int>(std::min<int64_t>(n + 1 + e.index + 1, INT32_MAX));
        // An empty line adds neither characters nor a passage, so two lines of text with blank
        // lines between them count the same as two adjacent ones.
        if (l->numChars == 0)
            continue;
        int end = l->numChars - 1;
        if (tlselSoft(l, end))
            end--;
        int from = l == s.line ? s.index : 0;
        if (l != s.line)
            n++; // the passage into this line
        n += std::max(0, end - from + 1);
    }
    return 0;
}

TLSelection* tlselMake(TLine* line, IPVisText* first, IPVisText* last, int32_t length, const char* tag)
{
    // The caller owns the result and releases it with std::free, as ipTLSelectLineWords does with
    // its two helpers. The characters are only pointed to and stay with their lines.
    auto* s = static_cast<TLSelection*>(olkcalloc(sizeof(TLSelection), tag));
    if (!s)
        return nullptr;
    s->line = line;
    s->first = first;
    s->last = last;
    s->length = length;
    return s;
}

// The selection between two positions already in chain order.
TLSelection* tlselFromPos(const TLSelPos& a, const TLSelPos& b)
{
    IPVisText* first = tlselCharAt(a);
    IPVisText* last = tlselCharAt(b);
    if (!first || !last)
        return nullptr;
    // Going through ipTLCreateSelection, not tlselMake, gives every selection built here the same
    // treatment of soft hyphens at its ends and a freshly counted length.
    return ipTLCreateSelection(a.line, first, last);
}

// Both ends of a selection: false when first is gone. A lost last is rebuilt
// from first and length (ipTLSelectGetEnd).
bool tlselEnds(TLSelection* sel, TLSelPos* start, TLSelPos* last)
{
    if (!sel || !sel->line || !sel->first)
        return false;
    *start = tlselFind(sel->line, sel->first);
    if (!start->line)
        return false;
    *last = tlselFind(sel->line, sel->last);
    // ipTLSelectGetEnd is called for its side effect: it stores a newly counted character in
    // sel->last, which the second lookup then finds. Its index is ignored because it names the
    // position after the end. A mere query can therefore change the selection's last.
    if (!last->line) {
        int index = 0;
        ipTLSelectGetEnd(sel, &index);
        *last = tlselFind(sel->line, sel->last);
        if (!last->line)
            return false;
    }
    return tlselBefore(*start, *last, true);
}

// The paragraph around a line: back while the previous line has characters
// and does not end with a paragraph mark, forward while this one does not and
// the next has characters.
TLine* tlselParaFirst(TLine* line)
{
    while (line && line->prev && line->prev->numChars > 0 && !ipTLEndsPara(line->prev))
        line = line->prev;
    return line;
}

TLine* tlselParaLast(TLine* line)
{
    while (line && !ipTLEndsPara(line) && line->next && line->next->numChars > 0)
        line = line->next;
    return line;
}

// Index 0 of a line, or the next position with a character.
TLSelPos tlselLineStart(TLine* line)
{
    // If the line is empty and no later line has characters, the line becomes null, and
    // tlselCharAt on the result tells the caller so.
    TLSelPos p {line, 0};
    if (line && line->numChars == 0) {
        p.line = ipTLGetNextNonEmpty(line);
    }
    return p;
}

// The last index of a line, or the previous position with a character.
TLSelPos tlselLineEnd(TLine* line)
{
    TLSelPos p {line, line ? line->numChars - 1 : 0};
    if (line && line->numChars == 0) {
        p.line = ipTLGetPrevNonEmpty(line);
        p.index = p.line ? p.line->numChars - 1 : 0;
    }
    return p;
}

// A line ends in a hyphen or soft hyphen code that carries SoftHyphen, after
// trailing spaces and position spaces: its index, else -1.
int tlselSoftBreakIndex(TLine* line)
{
    if (!line)
        return -1;
    for (int i = line->numChars - 1; i >= 0; i--) {
        int u = ipTLGetUnichar(line, i);
        // Spaces and position spaces after the hyphen are skipped. A line holding c, o, a soft
        // hyphen and a space gives 2. A plain typed hyphen that does not carry SoftHyphen gives
        // -1, because it does not join the word to the next line.
        if (u == 32 || u == 0xFFFE)
            continue;
        return (u == 45 || u == 173) && tlselSoft(line, i) ? i : -1;
    }
    return -1;
}

// The selected positions in order, the line of each included.
template <typename F> int tlselWalk(const TLSelPos& s, const TLSelPos& e, F&& visit)
{
    // A true result from visit ends the walk with 1; reaching e gives 0. Callers take s and e from
    // tlselEnds, which guarantees their order; with e before s the walk would run on to the end of
    // the chain.
    for (TLine* l = s.line; l; l = l->next) {
        int from = l == s.line ? s.index : 0;
        int to = l == e.line ? e.index : l->numChars - 1;
        for (int i = std::max(0, from); i <= to && i < l->numChars; i++)
            if (visit(l, i))
                return 1;
        if (l == e.line)
            break;
    }
    return 0;
}

// The first two go with OLKQuad, the last with OLKRect. In tlselGeometry the result type picks the
// branch at compile time, and kind only decides between one joined quad for a line and one quad
// for each character.
enum class TLSelGeometry { LineQuads, CharQuads, LineBoxes };

// One entry per line (or character) of the selection on the page, in display
// space; see ipTLSelectionGetQuads and its neighbours.
template <typename T>
T* tlselGeometry(TLSelection* sel, int pageNumber, int* count, TLSelGeometry kind, const char* tag)
{
    // Cleared before anything can fail, so each null return leaves the caller with a count of 0.
    if (count)
        *count = 0;
    TLSelPos s, e;
    if (!tlselEnds(sel, &s, &e))
        return nullptr;
    std::vector<T> out;
    IPVis* previousGalley = nullptr;
    for (TLine* l = s.line; l; l = l->next) {
        bool lastLine = l == e.line;
        // Empty lines, lines without a page, lines on other pages and wholly hidden lines give no
        // entry. The number of results can therefore be smaller than the number of lines selected.
        if (l->numChars > 0 && l->page && l->page->pageIndex == pageNumber && !ipTLAllHidden(l)) {
            const IPPageRotation* rotation = l->page->rotation;
            int from = l == s.line ? s.index : 0;
            int to = lastLine ? e.index : l->numChars - 1;
            from = std::max(0, from);
            to = std::min(to, l->numChars - 1);
            if (from <= to) {
                if constexpr (std::is_same_v<T, OLKQuad>) {
                    OLKQuad joined {};
                    for (int i = from; i <= to; i++) {
                        // A copy is rotated into display space; the character keeps its own
                        // unrotated quad.
                        OLKQuad q = l->chars[i]->quad;
                        quadRotateForPage(rotation, &q);
                        if (kind == TLSelGeometry::CharQuads) {
                            out.push_back(q);
                        } else if (i == from) {
                            joined = q;
                        } else {
                            OLKQuad u;
                            quadUnion(&u, &joined, &q);
                            joined = u;
                        }
                    }
                    if (kind == TLSelGeometry::LineQuads)
                        out.push_back(joined);
                } else {
                    OLKRect box {};
                    for (int i = from; i <= to; i++) {
                        OLKRect r = l->chars[i]->bbox;
                        rectRotateForPage(rotation, &r);
                        rectNormalise(&r);
                        if (i == from) {
                            box = r;
                        } else {
                            // Top is the larger coordinate, so the union takes the greatest top
                            // and the least bottom. This relies on rectNormalise having put each
                            // rectangle the right way round first.
                            box.top = std::max(box.top, r.top);
                            box.bottom = std::min(box.bottom, r.bottom);
                            box.left = std::min(box.left, r.left);
                            box.right = std::max(box.right, r.right);
                        }
                    }
                    // Boxes of one galley never overlap: the line below gives way.
                    if (!out.empty() && l->galley && l->galley == previousGalley
                        && box.top > out.back().bottom)
                        box.top = std::max(out.back().bottom, box.bottom);
                    // Example of the trimming above: the previous box ends at bottom 700 and this
                    // one has top 704 and bottom 690, so its top becomes 700. With a bottom of 702
                    // the top stops at 702, leaving a box of no height instead of an inverted one.
                    out.push_back(box);
                    previousGalley = l->galley;
                }
            }
        }
        if (lastLine)
            break;
    }
    if (out.empty())
        return nullptr;
    // The vector's contents move to an array the caller owns and frees. If that allocation fails
    // the result is null and count stays 0.
    auto* array = static_cast<T*>(olkcallocArray(out.size(), sizeof(T), tag));
    if (!array)
        return nullptr;
    std::copy(out.begin(), out.end(), array);
    if (count)
        *count = static_cast<int>(out.size());
    return array;
}

IPObj* tlselFieldId(IPVisText* t)
{
    if (!t || !t->attribs)
        return nullptr;
    // Two characters belong to one field when these values are equal by ipObjEqual, so their
    // attribute dictionaries need not be the same object.
    IPDictEntry* entry = ipDictFindEntryStr(t->attribs, "FID");
    return entry ? ipDictEntryGetValue(entry) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Making selections

TLSelection* ipTLCreateSelection(TLine* line, IPVisText* charA, IPVisText* charB)
{
    if (!line || !charA || !charB)
        return nullptr;
    // The two characters may come in either order, and line may be any line from which both can be
    // found. Missing arguments return null quietly; a character that cannot be reached also sets
    // OLK_E_RANGE.
    TLSelPos a = tlselFind(line, charA);
    TLSelPos b = tlselFind(line, charB);
    if (!a.line || !b.line) {
        OLK_SET_ERROR(OLK_E_RANGE, "Cannot reach start/end of selection");
        return nullptr;
    }
    if (!tlselBefore(a, b, true))
        std::swap(a, b);
    // A soft hyphen never ends a selection: widen past it.
    if (tlselSoft(a.line, a.index)) {
        // The widening takes a single step, and only if it lands on a character. A soft hyphen
        // with nothing beyond it stays as the end.
        TLSelPos p = a;
        if (ipTLStepBack(&p.line, &p.index) && tlselCharAt(p))
            a = p;
    }
    if (tlselSoft(b.line, b.index)) {
        TLSelPos p = b;
        if (ipTLStepForward(&p.line, &p.index) && tlselCharAt(p))
            b = p;
    }
    // The length is counted after the swap and the widening, so it matches the stored ends.
    // ipTLSelectGetEnd depends on it when the last character has gone.
    return tlselMake(a.line, tlselCharAt(a), tlselCharAt(b), tlselCount(a, b), "ipTLCreateSelection");
}

namespace {

// A start position moved onto a character: before its line to the previous
// line's last character, beyond it to the next line's first (else its last).
bool tlselNormaliseStart(TLSelPos& p)
{
    // The line must not be null here. The index is set to 0 first so that the step back leaves
    // this line instead of moving within it; if no earlier position exists the function fails.
    if (p.index < 0) {
        p.index = 0;
        return ipTLStepBack(&p.line, &p.index) && tlselCharAt(p);
    }
    if (p.index >= p.line->numChars) {
        if (TLine* next = ipTLGetNextNonEmpty(p.line))
            p = {next, 0};
        else
            p.index = p.line->numChars - 1;
    }
    return tlselCharAt(p) != nullptr;
}

} // namespace

// The end comes first in the arguments and names a character that is itself selected: start 2 and
// end 4 on one line select three characters, where ipTLSelectBetween would select two.
TLSelection* ipTLSelectFromPositions(TLine* endLine, int endIndex, TLine* startLine, int startIndex)
{
    if (!endLine || !startLine)
        return nullptr;
    TLSelPos s {startLine, startIndex};
    TLSelPos e {endLine, endIndex};
    if (!tlselNormaliseStart(s))
        return nullptr;
    // An end beyond its line is treated like a start there: it moves to the next non-empty line's
    // first character, which then becomes part of the selection.
    if (e.index >= e.line->numChars) {
        if (!tlselNormaliseStart(e))
            return nullptr;
    } else if (e.index < 0) {
        TLSelPos p {e.line, 0};
        if (ipTLStepBack(&p.line, &p.index)) {
            e = p;
        } else {
            // Nothing before the end: the request turns around, from the end
            // line's start to just before the start.
            if (endLine == startLine && startIndex == 0)
                return nullptr;
            // Example on the first line of the chain: end -1 and start 3 become start 0 and end 2,
            // so the characters before the original start are selected. The raw startIndex is used
            // and cut to the line's length first.
            s = {endLine, 0};
            e = {startLine, std::min(startIndex, startLine->numChars) - 1};
            // The start stood at the beginning of its line, so the character before it is the last
            // one of an earlier line.
            if (e.index < 0) {
                e.index = 0;
                if (!ipTLStepBack(&e.line, &e.index))
                    return nullptr;
            }
            if (!tlselNormaliseStart(s))
                return nullptr;
        }
    }
    if (!tlselCharAt(e))
        return nullptr;
    return ipTLCreateSelection(s.line, tlselCharAt(s), tlselCharAt(e));
}

// The indexes are positions between characters: the later one is not selected. On one line, 2 and
// 4 select the characters at 2 and 3, whichever pair is passed first.
TLSelection* ipTLSelectBetween(TLine* lineA, int indexA, TLine* lineB, int indexB)
{
    if (!lineA || !lineB)
        return nullptr;
    TLSelPos s {lineA, indexA};
    TLSelPos after {lineB, indexB};
    // ipTLCharIsBefore is also true for equal positions, so these are not swapped. With both at
    // index 3 the end becomes 2, falls before the start, and the order test below returns null.
    if (!ipTLCharIsBefore(lineA, indexA, lineB, indexB))
        std::swap(s, after);
    // The start moves on to a character; the end is the one before the other position.
    if (s.index < 0)
        s.index = 0;
    if (s.index >= s.line->numChars) {
        TLine* next = ipTLGetNextNonEmpty(s.line);
        if (!next)
            return nullptr;
        s = {next, 0};
    }
    // An index past the line is first cut to its length: 7 on a line of five characters gives 4.
    // Index 0 gives -1, and the end then moves to the line before.
    TLSelPos e {after.line, std::min(after.index, after.line->numChars) - 1};
    if (e.index < 0) {
        e.index = 0;
        if (!ipTLStepBack(&e.line, &e.index))
            return nullptr;
    }
    // Equal positions select nothing.
    if (!tlselCharAt(s) || !tlselCharAt(e) || !tlselBefore(s, e, true))
        return nullptr;
    return ipTLCreateSelection(s.line, tlselCharAt(s), tlselCharAt(e));
}

// This fills the caller's own structure and allocates nothing. A positive count runs forward from
// index, a negative one backward, and index itself is included both ways: 3 from index 2 and -3
// from index 4 both cover 2 to 4 on one line.
int ipTLSelectFromCount(TLine* line, int index, int count, TLSelection* selection)
{
    if (!selection || !line || line->numChars == 0)
        return 0;
    // A count of 0 still stores a first and a last, both the line's first character, and marks the
    // selection as empty only by its length of 0.
    if (count == 0)
        index = 0;
    TLSelPos p {line, std::clamp(index, 0, line->numChars - 1)};
    TLSelPos q = p;
    // The 64-bit type lets INT32_MIN be negated: it gives 2147483647 steps, which the break ends
    // as soon as the chain runs out.
    int64_t steps = count > 0 ? int64_t(count) - 1 : count < 0 ? -int64_t(count) - 1 : 0;
    for (int64_t k = 0; k < steps; k++)
        if (!(count > 0 ? ipTLStepForward(&q.line, &q.index) : ipTLStepBack(&q.line, &q.index)))
            break;
    if (count < 0)
        std::swap(p, q);
    selection->line = p.line;
    selection->first = tlselCharAt(p);
    selection->last = tlselCharAt(q);
    // This is the requested count, even if the chain ended sooner. INT32_MIN is handled apart
    // because its absolute value does not fit in an int.
    selection->length = count == INT32_MIN ? INT32_MAX : std::abs(count);
    return 1;
}

// The word is found by a scan back to its start and one forward to its end, both crossing soft
// line breaks. With "exam" and a soft hyphen on one line and "ple." on the next, index 1 of the
// second line selects all of "example" without the full stop, with a length of 4 + 1 + 3 = 8.
TLSelection* ipTLSelectWord(TLine* line, int index)
{
    if (!line || line->numChars == 0 || index < 0)
        return nullptr;
    // An index past the end counts as the last character, and blanks are passed over backward, so
    // a position in trailing spaces selects the word before them.
    int n = std::min(index, line->numChars - 1);
    while (n > 0 && ipTLGetUnichar(line, n) <= 32)
        n--;
    // Back to the word's start.
    TLSelPos start {line, n};
    bool intoPrevious = false;
    {
        TLine* l = line;
        int i = n;
        bool lastWasApostrophe = false;
        for (;;) {
            int u = ipTLGetUnichar(l, i);
            bool apostrophe = tlselApostrophe(u);
            // Two apostrophes in a row are a boundary, not part of a word. In a''b, scanning back
            // from b at index 3 stops at index 1 and starts the word at 2, keeping the apostrophe
            // next to b.
            if (apostrophe && lastWasApostrophe) {
                start = {l, i + 1};
                break;
            }
            if (!tlselWordChar(l, i)) {
                // If the character at n is itself no word character, i still equals n, and the
                // minimum keeps the start on it instead of one past it. A comma is thus selected
                // on its own.
                start = l == line ? TLSelPos {l, std::min(i + 1, n)} : TLSelPos {l, i + 1};
                if (start.index >= start.line->numChars)
                    start = {line, 0};
                break;
            }
            lastWasApostrophe = apostrophe;
            if (i > 0) {
                i--;
                continue;
            }
            // At the line's start: on into the previous line only over a soft break.
            TLine* prev = ipTLGetPrevNonEmpty(l);
            int k = tlselSoftBreakIndex(prev);
            if (k >= 0) {
                l = prev;
                i = k;
                // The forward scan must then begin at n on the original line. Begun at the word's
                // start, it could stop on the previous line, because it accepts a soft hyphen only
                // as the very last character, while the backward scan also allows spaces after it.
                intoPrevious = true;
                lastWasApostrophe = false;
                continue;
            }
            start = {l, 0};
            // A quote opening the line stays out (unless no word follows it,
            // which would leave the selection on the character after it).
            if (tlselApostrophe(ipTLGetUnichar(l, 0)) && l->numChars > 1 && tlselWordChar(l, 1))
                start.index = 1;
            break;
        }
    }
    // Forward to its end.
    TLSelPos end = intoPrevious ? TLSelPos {line, n} : start;
    if (tlselWordChar(end.line, end.index)) {
        TLine* l = end.line;
        int i = end.index;
        for (;;) {
            if (i + 1 < l->numChars) {
                if (!tlselWordChar(l, i + 1))
                    break;
                i++;
                continue;
            }
            int last = l->numChars - 1;
            int u = ipTLGetUnichar(l, last);
            TLine* next = ipTLGetNextNonEmpty(l);
            // The word goes on only if the line's very last character is a soft hyphen and the
            // next non-empty line opens with a word character; otherwise it ends at the line's
            // end.
            if ((u == 45 || u == 173) && tlselSoft(l, last) && next && tlselWordChar(next, 0)) {
                l = next;
                i = 0;
                continue;
            }
            break;
        }
        end = {l, i};
    }
    if (!tlselBefore(start, end, true))
        end = start;
    return tlselFromPos(start, end);
}

TLSelection* ipTLSelectWordAtPoint(TLine* line, float x, float y)
{
    if (!line || line->numChars == 0)
        return nullptr;
    return ipTLSelectWord(line, ipTLIndexAtX(line, x, y));
}

TLSelection* ipTLSelectLineWords(TLine* line)
{
    if (!line || line->numChars == 0)
        return nullptr;
    if (line->numChars == 1)
        return tlselFromPos({line, 0}, {line, 0});
    // The words at both ends of the line are looked up so that one broken over a soft hyphen is
    // taken in whole, even where it reaches into a neighbouring line.
    TLSelection* a = ipTLSelectWord(line, 0);
    TLSelection* b = ipTLSelectWord(line, line->numChars - 1);
    TLSelPos s {line, 0};
    TLSelPos e {line, line->numChars - 1};
    if (a)
        if (TLSelPos p = tlselFind(line, a->first); p.line)
            s = p;
    if (b) {
        TLSelPos p = tlselFind(line, b->last);
        // The word's end replaces the line's end only if the word runs on to another line or this
        // line ends a paragraph. In "one two " the selection keeps the final space at index 7; on
        // a paragraph's last line it ends at 6 instead.
        if (p.line && (p.line != line || ipTLEndsPara(line)))
            e = p;
    }
    std::free(a);
    std::free(b);
    if (!tlselBefore(s, e, true))
        return tlselFromPos({line, 0}, {line, line->numChars - 1});
    return tlselFromPos(s, e);
}

TLSelection* ipTLSelectPara(TLine* line)
{
    if (!line)
        return nullptr;
    TLSelPos s = tlselLineStart(tlselParaFirst(line));
    TLSelPos e = tlselLineEnd(tlselParaLast(line));
    // If the paragraph is a single empty line, the start has moved forward and the end backward,
    // so they cross or are missing, and the result is null.
    if (!tlselCharAt(s) || !tlselCharAt(e) || !tlselBefore(s, e, true))
        return nullptr;
    return tlselFromPos(s, e);
}

TLSelection* ipTLSelectGalley(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return nullptr;
    TLine* last = ipTLGalleyGetLastTextLine(galley);
    // An empty first line sends the start on along the chain, which does not stop at the galley's
    // border; the galley comparison below catches that.
    TLSelPos s = tlselLineStart(first);
    TLSelPos e = tlselLineEnd(last ? last : first);
    // Only the galley's own characters.
    if (!tlselCharAt(s) || !tlselCharAt(e) || s.line->galley != galley || e.line->galley != galley
        || !tlselBefore(s, e, true))
        return nullptr;
    return tlselFromPos(s, e);
}

TLSelection* ipTLSelectLineGalley(TLine* line)
{
    return line ? ipTLSelectGalley(line->galley) : nullptr;
}

TLSelection* ipTLSelectAll(TLine* line)
{
    if (!line)
        return nullptr;
    TLSelPos s = tlselLineStart(ipTLGetFirst(line));
    TLSelPos e = tlselLineEnd(ipTLGetLast(line));
    if (!tlselCharAt(s) || !tlselCharAt(e) || !tlselBefore(s, e, true))
        return nullptr;
    return tlselFromPos(s, e);
}

TLSelection* ipTLSelectField(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars)
        return nullptr;
    IPObj* id = tlselFieldId(line->chars[index]);
    if (!id)
        return nullptr;
    TLSelPos s {line, index};
    TLSelPos e = s;
    // The scan stops at the first character with no field or another one, so only the unbroken run
    // around index is taken. A further run with an equal FID elsewhere in the text is not joined
    // to it.
    for (TLSelPos p = s; ipTLStepBack(&p.line, &p.index);) {
        IPObj* other = tlselFieldId(tlselCharAt(p));
        if (!other || !ipObjEqual(other, id))
            break;
        s = p;
    }
    for (TLSelPos p = e; ipTLStepForward(&p.line, &p.index);) {
        IPObj* other = tlselFieldId(tlselCharAt(p));
        if (!other || !ipObjEqual(other, id))
            break;
        e = p;
    }
    return tlselFromPos(s, e);
}

TLSelection* ipTLSelectExtendToParas(TLSelection* selection)
{
    TLSelPos s, e;
    if (!tlselEnds(selection, &s, &e))
        return nullptr;
    // Both paragraph ends are found from the selection's own lines, and a new selection is
    // returned beside the old one, which the caller still owns.
    TLSelPos from = tlselLineStart(tlselParaFirst(s.line));
    TLSelPos to = tlselLineEnd(tlselParaLast(e.line));
    if (!tlselCharAt(from) || !tlselCharAt(to))
        return nullptr;
    return tlselFromPos(from, to);
}

TLSelection* ipTLSelectDup(const TLSelection* selection)
{
    if (!selection)
        return nullptr;
    // The ends and the stored length are copied as they stand, with no lookup, so a selection
    // whose characters have gone can be duplicated too. Each copy is freed on its own.
    return tlselMake(selection->line, selection->first, selection->last, selection->length, "ipTLSelectDup");
}

// ---------------------------------------------------------------------------
// Queries

TLine* ipTLSelectGetStart(TLSelection* selection, int* index)
{
    if (index)
        *index = 0;
    if (!selection)
        return nullptr;
    TLSelPos p = tlselFind(selection->line, selection->first);
    if (p.line && index)
        *index = p.index;
    return p.line;
}

// The result is the position after the last character, not the last character itself.
TLine* ipTLSelectGetEnd(TLSelection* selection, int* index)
{
    if (index)
        *index = 0;
    if (!selection || !selection->line)
        return nullptr;
    TLSelPos p = tlselFind(selection->line, selection->last);
    if (!p.line) {
        // The last character is gone: count the length again from the first.
        TLSelPos s = tlselFind(selection->line, selection->first);
        if (!s.line)
            return nullptr;
        p = s;
        // Stepping can go too far, because tlselCount also counts passages between lines. The loop
        // below steps back until the count fits the stored length or the first character is
        // reached again.
        for (int32_t k = 1; k < selection->length; k++)
            if (!ipTLStepForward(&p.line, &p.index))
                break;
        if (selection->length != 0) {
            for (;;) {
                if (tlselCount(s, p) <= selection->length || (p.line == s.line && p.index <= s.index))
                    break;
                if (!ipTLStepBack(&p.line, &p.index))
                    break;
            }
        }
        // The rebuilt end is kept, so later calls find it directly and do not have to count again.
        selection->last = tlselCharAt(p);
    }
    TLSelPos after = p;
    // At the end of the chain there is no next position, so the index goes one past the last
    // character: 5 on a final line of five.
    if (!ipTLStepForward(&after.line, &after.index))
        after = {p.line, p.index + 1};
    if (index)
        *index = after.index;
    return after.line;
}

int ipTLSelectGetLength(TLSelection* selection)
{
    if (!selection)
        return 0;
    // The length is counted afresh from the current positions and the stored one is ignored. A
    // lost last character gives 0 here; it is not rebuilt as in ipTLSelectGetEnd.
    TLSelPos s = tlselFind(selection->line, selection->first);
    TLSelPos e = tlselFind(selection->line, selection->last);
    if (!s.line || !e.line)
        return 0;
    return tlselCount(s, e);
}

int ipTLSelectIsValid(TLSelection* selection)
{
    // Only the first character matters: a lost last can be rebuilt from it, but nothing can
    // replace a lost first.
    return selection && tlselFind(selection->line, selection->first).line ? 1 : 0;
}

int ipTLSelectEqual(const TLSelection* a, const TLSelection* b)
{
    if (!a || !b)
        return 0;
    // Equality means the same objects, not the same text. The stored length is not compared.
    return a == b || (a->line == b->line && a->first == b->first && a->last == b->last) ? 1 : 0;
}

int ipTLSelectContainsChar(TLSelection* selection, const IPVis* character)
{
    TLSelPos s, e;
    if (!character || !tlselEnds(selection, &s, &e))
        return 0;
    return tlselWalk(s, e, [&](TLine* l, int i) { return l->chars[i] == character; });
}

int ipTLSelectIsWithinLine(TLSelection* selection)
{
    TLine* start = ipTLSelectGetStart(selection, nullptr);
    if (!start)
        return 0;
    // The end compared is the position after the last character. Where that position already lies
    // on another line the answer is 0, although the last character is still on this one.
    return ipTLSelectGetEnd(selection, nullptr) == start ? 1 : 0;
}

int ipTLSelectIsMarker(TLSelection* selection)
{
    if (!selection || !selection->first || selection->first != selection->last)
        return 0;
    return tlselIsMarker(selection->first) && !ipTextIsPositionSpace(selection->first) ? 1 : 0;
}

int ipTLSelectHasHiddenLine(TLSelection* selection)
{
    TLSelPos s, e;
    if (!tlselEnds(selection, &s, &e))
        return 0;
    // The walk starts at the stored line if that still lies at or before the end, otherwise at the
    // line the first character is in now. ipTLSelectEnumLines chooses its first line in the same
    // way.
    for (TLine* l = tlselLineAtOrBefore(selection->line, e.line) ? selection->line : s.line; l; l = l->next) {
        if (ipTLAllHidden(l))
            return 1;
        if (l == e.line)
            break;
    }
    return 0;
}

OLKQuad* ipTLSelectionGetQuads(TLSelection* selection, int pageNumber, int* count)
{
    return tlselGeometry<OLKQuad>(
        selection, pageNumber, count, TLSelGeometry::LineQuads, "ipTLSelectionGetQuads");
}

// Unlike ipTLSelectionGetQuads this gives one quad for each character, not one for each line.
OLKQuad* ipTLSelectionGetPageQuads(TLSelection* selection, int pageNumber, int* count)
{
    return tlselGeometry<OLKQuad>(
        selection, pageNumber, count, TLSelGeometry::CharQuads, "ipTLSelectionGetQuads");
}

OLKRect* ipTLSelectionGetBBoxes(TLSelection* selection, int pageNumber, int* count)
{
    return tlselGeometry<OLKRect>(
        selection, pageNumber, count, TLSelGeometry::LineBoxes, "ipTLSelectionGetBBoxes");
}

int ipTLSelectionGetBBox(TLSelection* selection, int pageNumber, OLKRect* out)
{
    // Cleared first, so a selection with nothing on the page returns 0 and an empty rectangle.
    if (out)
        *out = OLKRect {};
    int n = 0;
    OLKRect* boxes = ipTLSelectionGetBBoxes(selection, pageNumber, &n);
    if (!boxes)
        return 0;
    OLKRect all = boxes[0];
    for (int i = 1; i < n; i++) {
        all.top = std::max(all.top, boxes[i].top);
        all.bottom = std::min(all.bottom, boxes[i].bottom);
        all.left = std::min(all.left, boxes[i].left);
        all.right = std::max(all.right, boxes[i].right);
    }
    std::free(boxes);
    if (out)
        *out = all;
    return 1;
}

OLKRect* ipTLSelectGetStartBBoxes(TLSelection* selection, TLine* line, int* count)
{
    if (count)
        *count = 0;
    TLine* start = ipTLSelectGetStart(selection, nullptr);
    if (!start)
        return nullptr;
    // The page is taken from the given line, or from the selection's start if there is none. The
    // boxes are those of the whole selection on that page, not of the first line alone.
    return ipTLSelectionGetBBoxes(selection, ipTLGetPageNum(line ? line : start), count);
}

IChar* ipTLSelectGetUnicharStr(TLSelection* selection)
{
    TLSelPos s, e;
    if (!tlselEnds(selection, &s, &e))
        return nullptr;
    std::vector<IChar> text;
    // Soft hyphens are left out and nothing is put between lines, so a word broken over two lines
    // comes out joined. One character may give several codes, and the visitor returns 0 throughout
    // so that the walk reaches the end.
    tlselWalk(s, e, [&](TLine* l, int i) {
        if (ipTextIsSoftHyphen(l->chars[i]))
            return 0;
        IChar* unit = ipTLGetUnicharStr(l, i);
        for (IChar* p = unit; p && *p; p++)
            text.push_back(*p);
        std::free(unit);
        return 0;
    });
    // There is always room for the closing zero. A selection of nothing but soft hyphens gives an
    // empty string; null means that the ends or the memory could not be had.
    auto* out = static_cast<IChar*>(olkmalloc(sizeof(IChar) * (text.size() + 1), "ipTLSelectGetUnicharStr"));
    if (!out)
        return nullptr;
    if (!text.empty())
        std::memcpy(out, text.data(), sizeof(IChar) * text.size());
    out[text.size()] = 0;
    return out;
}

// The selection is narrowed in place, and the result is the index on the end line where the next
// word begins. Selecting 0 to 5 of "'cat', dog" leaves "cat" at 1 to 3 and returns 7, the index of
// the d. A result of -1 means nothing usable was left.
int ipTLSelectTrimWord(TLSelection* selection)
{
    TLSelPos s, e;
    if (!tlselEnds(selection, &s, &e))
        return -1;
    // Leading apostrophes and hyphens of the first line's part.
    int firstEnd = s.line == e.line ? e.index : s.line->numChars - 1;
    TLSelPos from = s;
    while (from.index <= firstEnd) {
        int u = ipTLGetUnichar(from.line, from.index);
        // Only these three codes are dropped at the front, while at the back everything that is
        // not a letter or digit goes. A leading bracket or curly quote therefore stays.
        if (u != 39 && u != 45 && u != 173)
            break;
        from.index++;
    }
    IPVisText* first = nullptr;
    if (from.index <= firstEnd)
        first = tlselCharAt(from);
    else if (s.line != e.line)
        from = {e.line, 0};
    else
        from = {e.line, e.index + 1}; // nothing left on a single line
    // Trailing characters that are neither letters nor digits.
    int lower = from.line == e.line ? from.index : 0;
    int to = e.index;
    while (to >= lower && !tlselAlnum(ipTLGetUnichar(e.line, to)))
        to--;
    IPVisText* last = to >= lower ? e.line->chars[to] : nullptr;
    if (!first && from.line == e.line && from.index < e.line->numChars && from.index <= e.index)
        first = e.line->chars[from.index];
    if (!first && s.line != e.line && e.line->numChars > 0)
        first = e.line->chars[0];
    // No letter or digit was found on the end line, so the word ends with the start line's last
    // character.
    if (!last && s.line != e.line)
        last = s.line->chars[s.line->numChars - 1];
    if (!first || !last)
        return -1;
    // The new ends are looked up and their order checked before the selection is written, so a
    // failure here leaves its first character and length as they were.
    TLSelPos fp = tlselFind(selection->line, first);
    TLSelPos lp = tlselFind(selection->line, last);
    if (!fp.line || !lp.line || !tlselBefore(fp, lp, true))
        return -1;
    selection->line = fp.line;
    selection->first = first;
    selection->last = last;
    selection->length = tlselCount(fp, lp);
    int after = to + 1;
    while (after < e.line->numChars && !tlselAlnum(ipTLGetUnichar(e.line, after)))
        after++;
    return std::min(after, e.line->numChars);
}

int ipTLCharIsBefore(TLine* lineA, int indexA, TLine* lineB, int indexB)
{
    if (!lineA || !lineB)
        return 0;
    // Equal positions also count as before; ipTLSelectBetween relies on this. The indexes are
    // compared as given, without a check against the lines.
    return tlselBefore({lineA, indexA}, {lineB, indexB}, true) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Walks

int ipTLSelectEnumChars(TLSelection* selection, IPTLSelectCharFunction callback, void* context)
{
    TLSelPos s, e;
    if (!callback || !tlselEnds(selection, &s, &e))
        return 0;
    IPVisText* last = tlselCharAt(e);
    // The callback may change the lines: the walk ends at the last character
    // and re-reads each line's count.
    for (TLine* l = s.line; l; l = l->next) {
        for (int i = l == s.line ? s.index : 0; i < l->numChars; i++) {
            IPVisText* c = l->chars[i];
            // Any non-zero answer ends the walk. The caller gets the pending error, not the
            // callback's value, so stopping without an error set also returns 0.
            if (callback(c, l, i, context))
                return olkGetError();
            // The pointer was read before the callback ran, so the walk still ends here if the
            // callback has moved or replaced that character in the line.
            if (c == last)
                return 0;
        }
    }
    return 0;
}

int ipTLSelectEnumLines(TLSelection* selection, IPTLSelectLineFunction callback, void* context)
{
    TLSelPos s, e;
    if (!callback || !tlselEnds(selection, &s, &e))
        return 0;
    TLine* from = tlselLineAtOrBefore(selection->line, e.line) ? selection->line : s.line;
    for (TLine* l = from; l; l = l->next) {
        // Decided before the callback, which may change the line; the next pointer, by contrast,
        // is read only afterwards.
        bool lastLine = l == e.line;
        if (callback(l, context))
            return olkGetError();
        if (lastLine)
            break;
    }
    return 0;
}

int ipTLSelectEnumPara(TLSelection* selection, void* context)
{
    TLSelPos s, e;
    if (!tlselParaHandler || !tlselEnds(selection, &s, &e))
        return 0;
    std::vector<IPVisText*> chars;
    auto flush = [&]() -> int {
        if (chars.empty())
            return 0;
        auto** array = static_cast<IPVisText**>(
            olkcallocArray(chars.size(), sizeof(IPVisText*), "ipTLSelectEnumPara Text Array"));
        if (!array)
            return 1;
        std::copy(chars.begin(), chars.end(), array);
        int n = static_cast<int>(chars.size());
        chars.clear();
        // The handler gets the index of the last element, not the number of them: five characters
        // are passed as 4. The array is freed as soon as it returns, so the handler must copy
        // whatever it wants to keep.
        int stop = tlselParaHandler(array, n - 1, context);
        std::free(array);
        return stop;
    };
    for (TLine* l = s.line; l; l = l->next) {
        int from = l == s.line ? s.index : 0;
        int to = l == e.line ? e.index : l->numChars - 1;
        for (int i = std::max(0, from); i <= to && i < l->numChars; i++)
            if (!ipTextIsSoftHyphen(l->chars[i]))
                chars.push_back(l->chars[i]);
        if (l == e.line)
            break;
        // The selection's last line has left the loop before this test, so its characters are
        // handed over exactly once, by the final flush, whether or not it ends a paragraph.
        if (ipTLEndsPara(l) && flush())
            return olkGetError();
    }
    return flush() ? olkGetError() : 0;
}

void ipTLSetFindParaHandler(IPTLFindParaHandler handler)
{
    tlselParaHandler = handler;
}

int ipTLSelectEnumParaAttribs(TLSelection* selection, IPTLSelectParaAttribsFunction callback, void* context)
{
    TLSelPos s, e;
    if (!callback || !tlselEnds(selection, &s, &e))
        return 0;
    // The walk goes on past the selection to the end of the paragraph it finishes in, so that
    // paragraph is reported even if its mark is not selected.
    TLine* stop = tlselParaLast(e.line);
    for (TLine* l = s.line; l; l = l->next) {
        if (ipTLEndsPara(l) && callback(l, ipTLGetParaAttribs(l), context))
            return olkGetError();
        if (l == stop)
            break;
    }
    return 0;
}

// Characters carrying several codes are split into one object per code. One with three codes at
// index 4 keeps the first, copies with the others go in at 5 and 6, and i moves on by 2 so that
// they are not visited again.
int ipTLSelectExplodeChars(TLSelection* selection, void* context)
{
    (void)context;
    TLSelPos s, e;
    if (!tlselEnds(selection, &s, &e))
        return 0;
    IPVisText* last = tlselCharAt(e);
    for (TLine* l = s.line; l; l = l->next) {
        for (int i = l == s.line ? s.index : 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            int n = t && t->chars ? t->chars->count : 0;
            if (n > 1 && !tlselIsMarker(t) && l->page) {
                // Copies of the character, one per further code, right after it.
                std::vector<CharRecord> rest(t->chars->records() + 1, t->chars->records() + n);
                // The further records were copied out just above, so the original can be cut down
                // to its first code here.
                t->chars->count = 1;
                auto* font = static_cast<IPFont*>(t->font);
                for (size_t k = 0; k < rest.size(); k++) {
                    auto* c = static_cast<IPVisText*>(olkChainMemdup(l->page->arena, t, sizeof(IPVisText)));
                    CharRecord r = rest[k];
                    // The letter's own code in the font; a letter the font lacks
                    // keeps the code it had (and no error is left behind).
                    int pending = olkGetError();
                    int code
                        = font && !(t->runFlags & IP_RUN_UNICODE) ? ipFontMapUnicode(font, r.unicode, 0) : 0;
                    if (code > 0 && code <= 0xFFFF)
                        r.code = static_cast<uint16_t>(code);
                    else if (!pending)
                        olkClearError();
                    if (c) {
                        // The copy is byte for byte, so it still holds the original's list links,
                        // line link and next part. They are cleared before insertion, propsOwned
                        // is dropped because the properties are shared, and the copy gets a code
                        // string of its own.
                        c->next = c->prev = c->parent = nullptr;
                        c->lineLink = nullptr;
                        c->nextPart = nullptr;
                        c->propsOwned = 0;
                        c->chars = ipCharStringCreate(l->page->arena, &r, 1);
                    }
                    if (!c || !c->chars)
                        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipTLSelectExplodeChars");
                    if (int rc = ipTLInsertCharObj(l, i + 1 + static_cast<int>(k), c))
                        return rc;
                }
                i += static_cast<int>(rest.size());
            }
            if (t == last)
                return 0;
        }
    }
    return 0;
}

int ipTLLineGetCharRange(TLine* line, int from, int to, IPVisText** firstChar, IPVisText** lastChar)
{
    if (firstChar)
        *firstChar = nullptr;
    if (lastChar)
        *lastChar = nullptr;
    if (!line || line->numChars == 0)
        return 0;
    int n = line->numChars;
    // Indexes are limited, not refused: a negative from means the first character, a negative to
    // means the last, and anything too large means the last. So 0 and -1 give the whole line.
    if (firstChar)
        *firstChar = line->chars[from < 0 ? 0 : std::min(from, n - 1)];
    if (lastChar)
        *lastChar = line->chars[to < 0 ? n - 1 : std::min(to, n - 1)];
    return 1;
}

IPCharRangeLinks ipPageIsolateCharRange(IPPage* page, IPVis* firstChar, IPVis* lastChar)
{
    IPCharRangeLinks saved {};
    if (!page || !firstChar || !lastChar)
        return saved;
    // Only a run of one object list can stand alone; anything else is left as it is.
    bool reached = false;
    for (IPVis* v = firstChar; v; v = v->next)
        if (v == lastChar) {
            reached = true;
            break;
        }
    if (!reached)
        return saved;
    // All four links are saved before any is overwritten. The neighbours outside the range are not
    // touched and still point into it, so putting these four back is enough to restore the list.
    saved.headNext = page->head.next;
    saved.lastVis = page->lastVis;
    saved.firstPrev = firstChar->prev;
    saved.lastNext = lastChar->next;
    saved.isolated = 1;
    page->head.next = firstChar;
    firstChar->prev = &page->head;
    lastChar->next = nullptr;
    page->lastVis = lastChar;
    return saved;
}

void ipPageRestoreCharRange(IPPage* page, IPVis* firstChar, IPVis* lastChar, const IPCharRangeLinks* saved)
{
    // The characters must be the same two that were passed to ipPageIsolateCharRange. A range that
    // was not isolated is recognised by its zero flag and left alone, so the pair of calls needs
    // no check between them.
    if (!page || !firstChar || !lastChar || !saved || !saved->isolated)
        return;
    page->head.next = saved->headNext;
    page->lastVis = saved->lastVis;
    firstChar->prev = saved->firstPrev;
    lastChar->next = saved->lastNext;
}
