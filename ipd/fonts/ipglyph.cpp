// The charstring interpreter: Type 1 charstrings (programs of kind 2) and
// Type 2 charstrings (CFF, kinds 3 and 8) run into the segments of an
// IPFontPath.
//
// Hostile programs stay bounded: an operator short of operands does nothing,
// subroutine numbers are checked against their arrays after the bias, calls
// nest at most 10 deep, a glyph gives up after 100,000 operators, index, roll
// and hint masks stay inside what they address, and a non-finite number
// empties the glyph.
#include "ipglyph.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipstring.h"
#include "iprawfont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Capacity in floats. A push onto a full stack is dropped without failing the glyph, so the values
// already there stay as they are.
constexpr int kStackSize = 201;
// The glyph's own charstring runs at depth 0, so ten nested subroutine calls are accepted and the
// eleventh makes run() fail the glyph.
constexpr int kMaxDepth = 10;
// Counted over the whole glyph, subroutines included. Numbers pushed on the stack are not counted.
constexpr long kMaxOperators = 100000;
// The unit is floats, not stems. A stem takes two, so 100 entries hold 50 stems in each direction.
constexpr int kHintEntries = 100;

// State of one glyph, shared by its charstring and every subroutine it calls. ipCharStringRun
// allocates it zeroed, and that zeroing is the start state: pen at the origin, empty stack, no
// width read, no flags set. A new field must therefore mean "not yet" when it is zero.
struct Run {
    IPDoc* doc;
    IPRawFont* raw;
    IPDict* priv;
    IPFontPath* path;
    int type1; // Type 1 table, else Type 2
    float stack[kStackSize];
    int count;
    // The pen, absolute in glyph units, and the point the next segment's
    // offsets start from (the last point, or after a closepath the start of
    // the closed subpath).
    float cx, cy;
    // Kept apart from cx, cy because closepath, flex and setcurrentpoint change one pair without
    // the other.
    float lx, ly;
    float sx, sy; // start of the open subpath
    // Set by any stored move, line or curve, so a glyph made only of moves still counts as drawn.
    bool anySegment;
    // Type 1 flex: the points the moves inside it reached.
    bool flex;
    // Recording stops at 8 points; the end of a flex needs at least 7.
    int flexCount;
    float flexX[8], flexY[8];
    float flexStartX, flexStartY;
    // Stem pairs seen by Type 2 hint operators. This sets the length of hint masks, so it keeps
    // counting when the hint lists are full.
    int stems;
    float h[kHintEntries];
    int hCount;
    float v[kHintEntries];
    int vCount;
    // Vertical extent of the line and curve points, control points included, so it can reach
    // beyond the curve itself. Points reached only by a move do not widen it. Meaningful only once
    // extentSet is true.
    float lowY, highY;
    bool extentSet;
    float sideBearingX;
    int depth;
    long operators;
    // Type 2 only: the optional width operand has been looked for, which happens once per glyph.
    bool widthDone;
    // failed gives the whole glyph up, while ended is a normal finish. Both stop every nested
    // run(), since each loop tests them.
    bool failed;
    bool ended;
    // The glyph is composed of two others. Nothing is drawn for that here; the five values in
    // accent go to the caller through the result.
    bool accented;
    float accent[5];
};

bool finite(float f)
{
    return std::isfinite(f);
}

// The stack only receives finite numbers, because an infinity or NaN fails the glyph here instead
// of reaching a coordinate.
void push(Run& r, float value)
{
    if (!finite(value)) {
        r.failed = true;
        return;
    }
    if (r.count < kStackSize)
        r.stack[r.count++] = value;
}

void track(Run& r, float y)
{
    if (!r.extentSet) {
        r.lowY = r.highY = y;
        r.extentSet = true;
        return;
    }
    r.lowY = std::min(r.lowY, y);
    r.highY = std::max(r.highY, y);
}

// Takes absolute points and stores each as an offset from the one before it, the first from lx,
// ly. With the last point at (100, 0), a line to (100, 700) is stored as 0, 700. lx, ly advance
// only when the segment was stored; a non-finite point or a failed allocation fails the glyph.
bool addSegment(Run& r, int kind, const float* points, int pairs)
{
    float numbers[6];
    float px = r.lx, py = r.ly;
    for (int i = 0; i < pairs; i++) {
        if (!finite(points[i * 2]) || !finite(points[i * 2 + 1])) {
            r.failed = true;
            return false;
        }
        numbers[i * 2] = points[i * 2] - px;
        numbers[i * 2 + 1] = points[i * 2 + 1] - py;
        px = points[i * 2];
        py = points[i * 2 + 1];
        if (kind != IP_SEG_MOVETO)
            track(r, py);
    }
    if (!ipFontPathAddSegment(r.path, kind, numbers, pairs * 2)) {
        r.failed = true;
        return false;
    }
    r.anySegment = true;
    r.lx = px;
    r.ly = py;
    return true;
}

void moveTo(Run& r, float dx, float dy)
{
    r.cx += dx;
    r.cy += dy;
    float p[2] = {r.cx, r.cy};
    // The subpath start changes only if the move was stored, since closePath returns the offset
    // base to it.
    if (addSegment(r, IP_SEG_MOVETO, p, 1)) {
        r.sx = r.cx;
        r.sy = r.cy;
    }
}

void lineTo(Run& r, float dx, float dy)
{
    r.cx += dx;
    r.cy += dy;
    float p[2] = {r.cx, r.cy};
    addSegment(r, IP_SEG_LINETO, p, 1);
}

// Each pair is relative to the pair before it, not to the pen: the first control point is the pen
// plus d1, the second adds d2 to that, and the end point adds d3. The pen ends on the end point.
void curveTo(Run& r, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3)
{
    float p[6];
    p[0] = r.cx + dx1;
    p[1] = r.cy + dy1;
    p[2] = p[0] + dx2;
    p[3] = p[1] + dy2;
    p[4] = p[2] + dx3;
    p[5] = p[3] + dy3;
    r.cx = p[4];
    r.cy = p[5];
    addSegment(r, IP_SEG_CURVETO, p, 3);
}

void closePath(Run& r)
{
    if (!r.anySegment)
        return;
    if (!ipFontPathAddSegment(r.path, IP_SEG_CLOSEPATH, nullptr, 0)) {
        r.failed = true;
        return;
    }
    // Only the offset base returns to the subpath start; the pen stays put. The charstring's next
    // move is relative to the pen, while the stored segment is relative to the closed subpath's
    // start, and addSegment makes up the difference.
    r.lx = r.sx;
    r.ly = r.sy;
}

void addHints(float* list, int* listCount, const float* values, int n)
{
    // Entries beyond kHintEntries are dropped silently. Losing hints does not fail the glyph.
    for (int i = 0; i < n && *listCount < kHintEntries; i++)
        list[(*listCount)++] = values[i];
}

IPObj* privateValue(Run& r, const char* key)
{
    return r.priv ? ipDictGetQuietStr(r.priv, key, -1) : nullptr;
}

// Accepts integer and real objects alike. A missing object or one of another type gives the
// fallback.
float numberOr(IPObj* o, float fallback)
{
    if (!o)
        return fallback;
    if (o->type == IPOBJ_INT)
        return static_cast<float>(o->v.i);
    if (o->type == IPOBJ_REAL)
        return o->v.r;
    return fallback;
}

void run(Run& r, const uint8_t* data, int length);

// Type 1 callsubr: the Private dictionary's Subrs entry, decrypted.
void callType1Subr(Run& r, int index)
{
    IPArray* subrs = r.priv ? ipDictGetQuietArray(r.priv, "Subrs") : nullptr;
    if (!subrs || index < 0 || index >= ipArrayGetCount(subrs))
        return;
    IPObj* entry = ipArrayGet(subrs, index);
    if (!entry || entry->type != IPOBJ_STRING || !entry->v.string)
        return;
    // lenIV is the number of leading bytes to discard after decryption, 4 when the Private
    // dictionary has no such entry.
    IPObj* lenIVObj = privateValue(r, "lenIV");
    int lenIV = lenIVObj ? static_cast<int>(numberOr(lenIVObj, 4)) : 4;
    int n = 0;
    uint8_t* plain = ipType1DecryptCharString(
        reinterpret_cast<const uint8_t*>(entry->v.string->data()), entry->v.string->length, lenIV, &n);
    if (!plain)
        return;
    r.depth++;
    // The decrypted copy must outlive the nested run, which reads from it directly, so it is freed
    // only after run() returns. The operand stack is shared, so the subroutine sees its caller's
    // operands and can leave results.
    run(r, plain, n);
    r.depth--;
    std::free(plain);
}

// Type 2 subroutines: local ones from the Private dictionary (read on first
// call), global ones from the top dictionary.
void callType2Subr(Run& r, int number, bool global)
{
    // Local and global subroutines each use the Bias stored in their own dictionary; without that
    // entry the call does nothing.
    IPDict* owner = global ? (r.raw ? r.raw->fontDict : nullptr) : r.priv;
    if (!owner)
        return;
    IPObj* biasObj = ipDictGetQuietStr(owner, "Bias", IPOBJ_INT);
    if (!biasObj)
        return;
    IPArray* subrs = ipDictGetQuietArray(owner, global ? "GSubrs" : "Subrs");
    // The operand is offset by the bias: with a Bias of 107, operand -107 selects entry 0 and
    // operand 0 selects entry 107. The sum is made in 64 bits so that a large operand cannot wrap
    // round into the valid range.
    int64_t index = static_cast<int64_t>(number) + biasObj->v.i;
    if (!subrs || index < 0 || index >= ipArrayGetCount(subrs))
        return;
    IPObj* entry = ipArrayGet(subrs, static_cast<int>(index));
    if (!entry)
        return;
    IPString* code = entry->type == IPOBJ_STRING ? entry->v.string : nullptr;
    if (!code && !global) {
        // A local entry that is not yet a string is loaded and put into the array, so later calls
        // find it there. Global entries have no such path: one that is not a string is skipped.
        code = ipType1CLoadSubr(r.doc, r.raw, static_cast<int>(index));
        if (!code)
            return;
        IPObj v;
        v.type = IPOBJ_STRING;
        v.v.string = code;
        ipArrayPut(subrs, static_cast<int>(index), &v);
    }
    if (!code)
        return;
    r.depth++;
    run(r, reinterpret_cast<const uint8_t*>(code->data()), code->length);
    r.depth--;
}

// The stack is cleared after every operator unless it returns true.
bool type1Operator(Run& r, int op)
{
    // Type 1 operands are taken from the top of the stack, so surplus values below them are
    // ignored and then cleared with the rest.
    float* s = r.stack;
    int n = r.count;
    switch (op) {
    // The limit counts floats: at 28 entries, that is 14 stems, further hstem operands are
    // dropped.
    case 1: // hstem
        if (n >= 2 && r.hCount < 28)
            addHints(r.h, &r.hCount, s + n - 2, 2);
        return false;
    case 3: // vstem
        if (n >= 2 && r.vCount < 28)
            addHints(r.v, &r.vCount, s + n - 2, 2);
        return false;
    case 4: case 21: case 22: { // vmoveto rmoveto hmoveto
        int need = op == 21 ? 2 : 1;
        if (n < need)
            return false;
        float dx = op == 4 ? 0 : s[n - need];
        float dy = op == 4 ? s[n - 1] : op == 21 ? s[n - 1] : 0;
        // Inside a flex a move only records where the pen got to. Storing it as a segment would
        // break the subpath in two; the recorded points become curves when the flex ends.
        if (r.flex) {
            r.cx += dx;
            r.cy += dy;
            if (r.flexCount < 8) {
                r.flexX[r.flexCount] = r.cx;
                r.flexY[r.flexCount] = r.cy;
                r.flexCount++;
            }
            return false;
        }
        moveTo(r, dx, dy);
        return false;
    }
    case 5:
        if (n >= 2)
            lineTo(r, s[n - 2], s[n - 1]);
        return false;
    case 6:
        if (n >= 1)
            lineTo(r, s[n - 1], 0);
        return false;
    case 7:
        if (n >= 1)
            lineTo(r, 0, s[n - 1]);
        return false;
    case 8:
        if (n >= 6)
            curveTo(r, s[n - 6], s[n - 5], s[n - 4], s[n - 3], s[n - 2], s[n - 1]);
        return false;
    case 9:
        closePath(r);
        return false;
    case 10: { // callsubr
        if (n < 1)
            return true;
        // Only the subroutine number is removed. What lies below it stays for the subroutine, so
        // the stack must not be cleared here.
        int index = static_cast<int>(s[--r.count]);
        callType1Subr(r, index);
        return true;
    }
    case 11: // return
        return true;
    case 13: // hsbw
        if (n >= 2) {
            r.path->advanceX = s[n - 1];
            r.path->advanceY = 0;
            r.path->totalX += s[n - 1];
            r.path->sideBearing = {s[n - 2], 0};
            r.sideBearingX = s[n - 2];
            // The pen starts at the side bearing, so the first move is relative to it and the
            // outline needs no later shift.
            r.cx += s[n - 2];
        }
        return false;
    case 14: // endchar
        r.ended = true;
        return true;
    case 30:
        if (n >= 4)
            curveTo(r, 0, s[n - 4], s[n - 3], s[n - 2], s[n - 1], 0);
        return false;
    case 31:
        if (n >= 4)
            curveTo(r, s[n - 4], 0, s[n - 3], s[n - 2], 0, s[n - 1]);
        return false;
    case 120: // dotsection
        return false;
    case 121: // vstem3
        if (n >= 6 && r.vCount < 25)
            addHints(r.v, &r.vCount, s + n - 6, 6);
        return false;
    case 122: // hstem3
        if (n >= 6 && r.hCount < 24)
            addHints(r.h, &r.hCount, s + n - 6, 6);
        return false;
    case 126: // seac
        if (n >= 5) {
            // The five operands are kept in charstring order for the caller, and ended stops the
            // run because the glyph has no outline of its own after this.
            r.accented = true;
            std::memcpy(r.accent, s + n - 5, sizeof r.accent);
            r.ended = true;
        }
        return false;
    case 127: // sbw
        if (n >= 4) {
            r.path->advanceX = s[n - 2];
            r.path->advanceY = s[n - 1];
            r.path->totalX += s[n - 2];
            r.path->totalY += s[n - 1];
            r.path->sideBearing = {s[n - 4], s[n - 3]};
            r.sideBearingX = s[n - 4];
            r.cx += s[n - 4];
            r.cy += s[n - 3];
        }
        return false;
    case 132: // div
        if (n >= 2) {
            float b = s[n - 1];
            // A divisor closer to zero than 0.0005 gives 0, so a bad division does not fail the
            // glyph. Otherwise 300 2 div leaves 150 for the next operator.
            float value = std::fabs(b) < 0.0005f ? 0 : s[n - 2] / b;
            r.count -= 2;
            push(r, value);
        }
        return true;
    case 136: { // callothersubr
        if (n < 2)
            return true;
        int which = static_cast<int>(s[n - 1]);
        int args = static_cast<int>(s[n - 2]);
        // Only the subroutine number and the argument count come off; the arguments stay where pop
        // would put them. For "5 1 3 callothersubr pop callsubr" the 5 remains, pop changes
        // nothing, and callsubr calls subroutine 5.
        r.count -= 2;
        if (args < 0 || args > r.count)
            args = r.count;
        if (which == 1) {
            r.flex = true;
            r.flexCount = 0;
            r.flexStartX = r.cx;
            r.flexStartY = r.cy;
        } else if (which == 0 && r.flex) {
            // The end of a flex: its reference point and the six points of
            // its two curves were reached by the moves inside it.
            r.flex = false;
            // Point 0 is the reference point and is not drawn. The first curve goes from the flex
            // start through points 1 and 2 to point 3, the second through 4 and 5 to 6.
            if (r.flexCount >= 7) {
                float x0 = r.flexStartX, y0 = r.flexStartY;
                float x[7], y[7];
                for (int i = 0; i < 7; i++) {
                    x[i] = r.flexX[i];
                    y[i] = r.flexY[i];
                }
                // The recorded moves have carried the pen to the end of the flex, so it goes back
                // to the start before the relative curves are drawn.
                r.cx = x0;
                r.cy = y0;
                curveTo(r, x[1] - x0, y[1] - y0, x[2] - x[1], y[2] - y[1], x[3] - x[2], y[3] - y[2]);
                curveTo(r, x[4] - x[3], y[4] - y[3], x[5] - x[4], y[5] - y[4], x[6] - x[5], y[6] - y[5]);
            } else if (r.count >= 2) {
                float ex = r.stack[r.count - 2], ey = r.stack[r.count - 1];
                r.cx = r.flexStartX;
                r.cy = r.flexStartY;
                lineTo(r, ex - r.cx, ey - r.cy);
            }
        }
        return true;
    }
    case 137: // pop: the value is the argument callothersubr left
        return true;
    case 153: // setcurrentpoint
        if (n >= 2) {
            // Moves the pen to an absolute point without storing a segment. The next segment still
            // joins up, because its offsets are measured from lx, ly.
            r.cx = s[n - 2];
            r.cy = s[n - 1];
        }
        return false;
    default:
        return true;
    }
}

// Type 2 operands are taken from the bottom of the stack.
void type2Hints(Run& r, bool horizontal)
{
    float* list = horizontal ? r.h : r.v;
    int* count = horizontal ? &r.hCount : &r.vCount;
    int pairs = r.count / 2;
    addHints(list, count, r.stack, pairs * 2);
    // Counted even when addHints had no room left. A lower count would shorten the mask skipped by
    // hintmask, and the remaining mask bytes would run as operators.
    r.stems += pairs;
}

void alternatingLines(Run& r, bool horizontal)
{
    for (int i = 0; i < r.count; i++) {
        if (horizontal)
            lineTo(r, r.stack[i], 0);
        else
            lineTo(r, 0, r.stack[i]);
        horizontal = !horizontal;
    }
}

// Each curve starts along one axis and ends along the other, and the next starts on the axis where
// this one ended. Only the last curve may take a fifth operand, for the end tangent's other axis:
// with 9 operands the first curve uses 4 and the second 5.
void alternatingCurves(Run& r, bool horizontal)
{
    const float* s = r.stack;
    int n = r.count;
    int i = 0;
    while (n - i >= 4) {
        bool last = n - i < 8;
        float extra = last && n - i == 5 ? s[i + 4] : 0;
        if (horizontal)
            curveTo(r, s[i], 0, s[i + 1], s[i + 2], extra, s[i + 3]);
        else
            curveTo(r, 0, s[i], s[i + 1], s[i + 2], s[i + 3], extra);
        horizontal = !horizontal;
        i += 4;
        if (last)
            break;
    }
}

bool type2Operator(Run& r, int op, int length, int* position)
{
    float* s = r.stack;
    int n = r.count;
    // The width comes before the first operator that clears the stack.
    if (!r.widthDone && op != 10 && op != 11 && op != 29 && (op < 120 || op > 153)) {
        r.widthDone = true;
        // An operand beyond what the operator needs is the width. For "100 0 50 rmoveto" three
        // values are present where two are needed, so 100 is the width. Operators taking pairs
        // show it by an odd count; endchar is checked separately because it takes either none or
        // four.
        bool present = (op == 4 || op == 22) ? n != 1 : (op == 21 ? n != 2 : (n % 2) == 1);
        if (op == 14)
            present = n == 1 || n == 5;
        float defaultWidth = numberOr(privateValue(r, "defaultWidthX"), 0);
        float nominal = numberOr(privateValue(r, "nominalWidthX"), 0);
        float advance = defaultWidth;
        if (present && n > 0) {
            float w = s[0];
            advance = w == defaultWidth ? defaultWidth : w + nominal;
            // The width is shifted out and n lowered with r.count, so the operators below find
            // their own operands starting at s[0].
            std::memmove(s, s + 1, sizeof(float) * static_cast<size_t>(n - 1));
            r.count = --n;
        }
        r.path->advanceX = advance;
        r.path->totalX += advance;
    }
    switch (op) {
    case 1: case 18:
        type2Hints(r, true);
        return false;
    case 3: case 23:
        type2Hints(r, false);
        return false;
    case 19: case 20: { // hintmask cntrmask
        // Values still on the stack are vertical stems given without an operator of their own.
        // They must be added before the mask is measured.
        type2Hints(r, false);
        // One bit per stem, rounded up to whole bytes and at least one: 8 stems take 1 byte, 9
        // take 2. The position is capped at the length, so a cut-off mask ends the charstring.
        int bytes = std::max(1, (r.stems + 7) / 8);
        *position = std::min(length, *position + bytes);
        return false;
    }
    case 21:
        if (n >= 2)
            moveTo(r, s[n - 2], s[n - 1]);
        return false;
    case 22:
        if (n >= 1)
            moveTo(r, s[n - 1], 0);
        return false;
    case 4:
        if (n >= 1)
            moveTo(r, 0, s[n - 1]);
        return false;
    case 5:
        for (int i = 0; i + 1 < n; i += 2)
            lineTo(r, s[i], s[i + 1]);
        return false;
    case 6: case 7:
        alternatingLines(r, op == 6);
        return false;
    case 8:
        for (int i = 0; i + 5 < n; i += 6)
            curveTo(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        return false;
    case 24: { // rcurveline
        int i = 0;
        // The final pair is held back for the line: 14 operands give two curves and one line.
        for (; n - i > 2 && i + 5 < n; i += 6)
            curveTo(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        if (n - i >= 2)
            lineTo(r, s[i], s[i + 1]);
        return false;
    }
    case 25: { // rlinecurve
        int i = 0;
        // The final six are held back for the curve: 10 operands give two lines and one curve.
        for (; n - i > 6; i += 2)
            lineTo(r, s[i], s[i + 1]);
        if (n - i >= 6)
            curveTo(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
        return false;
    }
    case 26: { // vvcurveto
        int i = 0;
        float dx1 = 0;
        // An odd count means a leading dx1, which applies to the first curve only. The later
        // curves start vertically, and all of them end vertically.
        if (n % 2) {
            dx1 = s[0];
            i = 1;
        }
        for (; i + 3 < n; i += 4) {
            curveTo(r, dx1, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
            dx1 = 0;
        }
        return false;
    }
    case 27: { // hhcurveto
        int i = 0;
        float dy1 = 0;
        // The mirror case of vvcurveto: an odd count means a leading dy1 for the first curve, and
        // the curves end horizontally.
        if (n % 2) {
            dy1 = s[0];
            i = 1;
        }
        for (; i + 3 < n; i += 4) {
            curveTo(r, s[i], dy1, s[i + 1], s[i + 2], s[i + 3], 0);
            dy1 = 0;
        }
        return false;
    }
    case 30: case 31:
        alternatingCurves(r, op == 31);
        return false;
    case 10: case 29: { // callsubr callgsubr
        if (n < 1)
            return true;
        int number = static_cast<int>(s[--r.count]);
        callType2Subr(r, number, op == 29);
        return true;
    }
    case 11:
        return true;
    case 14: // endchar
        if (n >= 4) {
            r.accented = true;
            // Filled to the same layout as seac, whose first value has no counterpart here, so the
            // caller can treat both kinds alike.
            r.accent[0] = 0;
            std::memcpy(r.accent + 1, s + n - 4, sizeof(float) * 4);
        }
        r.ended = true;
        return true;
    case 16:
        return false;
    case 155: // flex
        // The thirteenth operand, the flex depth, is not used: the two curves are drawn whatever
        // the size.
        if (n >= 13) {
            curveTo(r, s[0], s[1], s[2], s[3], s[4], s[5]);
            curveTo(r, s[6], s[7], s[8], s[9], s[10], s[11]);
        }
        return false;
    case 154: // hflex
        if (n >= 7) {
            // The starting height is saved because the second curve has to come back to it, and by
            // then r.cy has moved.
            float y = r.cy;
            curveTo(r, s[0], 0, s[1], s[2], s[3], 0);
            curveTo(r, s[4], 0, s[5], y - r.cy, s[6], 0);
        }
        return false;
    case 156: // hflex1
        if (n >= 9) {
            float y = r.cy;
            curveTo(r, s[0], s[1], s[2], s[3], s[4], 0);
            float dy5 = s[7];
            // The last offset cancels all vertical movement so far, so the flex ends at the height
            // where it began.
            curveTo(r, s[5], 0, s[6], dy5, s[8], y - (r.cy + dy5));
        }
        return false;
    case 157: // flex1
        if (n >= 11) {
            // The first five offsets are summed to find the main direction. The last operand
            // continues along it, and the other axis returns to its starting value: sums of 100
            // and -5 make s[10] the final dx and 5 the final dy. Equal sums count as vertical.
            float dx = 0, dy = 0;
            for (int i = 0; i < 10; i += 2) {
                dx += s[i];
                dy += s[i + 1];
            }
            float dx6, dy6;
            if (std::fabs(dx) > std::fabs(dy)) {
                dx6 = s[10];
                dy6 = -dy;
            } else {
                dx6 = -dx;
                dy6 = s[10];
            }
            curveTo(r, s[0], s[1], s[2], s[3], s[4], s[5]);
            curveTo(r, s[6], s[7], s[8], s[9], dx6, dy6);
        }
        return false;
    // Arithmetic and storage: results stay on the stack.
    case 123: case 124: case 130: case 131: case 132: case 135: case 144: {
        if (n < 2)
            return true;
        float a = s[n - 2], b = s[n - 1];
        float v = 0;
        switch (op) {
        case 123: v = (a != 0 && b != 0) ? 1 : 0; break;
        case 124: v = (a != 0 || b != 0) ? 1 : 0; break;
        case 130: v = a + b; break;
        case 131: v = a - b; break;
        case 132: v = std::fabs(b) < 0.0005f ? 0 : a / b; break;
        case 135: v = a == b ? 1 : 0; break;
        default: v = a * b; break;
        }
        r.count -= 2;
        push(r, v);
        return true;
    }
    case 125: case 129: case 134: case 146: {
        if (n < 1)
            return true;
        float a = s[n - 1];
        float v = op == 125 ? (a == 0 ? 1 : 0) : op == 129 ? std::fabs(a) : op == 134 ? -a : std::sqrt(a);
        r.count--;
        // The square root of a negative number is not finite, so push fails the glyph.
        push(r, v);
        return true;
    }
    case 138: // drop
        if (n >= 1)
            r.count--;
        return true;
    case 140: r.count = std::max(0, n - 2); return true; // put
    case 141: r.count = std::max(0, n - 1); return true; // get
    case 128: r.count = std::max(0, n - 4); return true; // store
    case 133: r.count = std::max(0, n - 3); return true; // load
    case 142: // ifelse
        if (n >= 4) {
            // With 10 20 1 2 on the stack the result is 10, since 1 <= 2; with 10 20 2 1 it is 20.
            float v = s[n - 2] <= s[n - 1] ? s[n - 4] : s[n - 3];
            r.count -= 4;
            push(r, v);
        }
        return true;
    case 143: // random
        // The value is fixed, so a glyph comes out the same on each run.
        if (n < 49)
            push(r, 1);
        return true;
    case 147: // dup
        if (n >= 1 && n < 49)
            push(r, s[n - 1]);
        return true;
    case 148: // exch
        if (n >= 2)
            std::swap(s[n - 1], s[n - 2]);
        return true;
    case 149: { // index
        if (n < 2)
            return true;
        // A negative operand counts as 0 and copies the top value. For 5 6 7 1 the result replaces
        // the 1 with 6.
        int i = std::max(0, static_cast<int>(s[n - 1]));
        // The element i places below the index operand.
        if (i > n - 2)
            return true;
        s[n - 1] = s[n - 2 - i];
        return true;
    }
    case 150: { // roll
        if (n < 2)
            return true;
        int count = static_cast<int>(s[n - 2]);
        int shift = static_cast<int>(s[n - 1]);
        r.count -= 2;
        // A count reaching below the bottom of the stack moves nothing, though both operands are
        // already gone.
        if (count <= 0 || count > r.count)
            return true;
        float* base = s + r.count - count;
        // The double modulo brings a negative shift into range: for a count of 3, a shift of -1
        // becomes 2. Positive shifts move towards the top, so a b c rolled by 1 gives c a b.
        int k = ((shift % count) + count) % count;
        std::rotate(base, base + (count - k), base + count);
        return true;
    }
    default:
        return true;
    }
}

// Reads one charstring or subroutine: bytes from 32 up, and 28 in Type 2, push numbers, and the
// rest are operators. A number cut off by the end of the data ends only this level; the caller
// carries on after its call.
void run(Run& r, const uint8_t* data, int length)
{
    if (r.depth > kMaxDepth) {
        r.failed = true;
        return;
    }
    int i = 0;
    while (i < length && !r.ended && !r.failed) {
        int b = data[i++];
        if (b >= 32) {
            float value;
            if (b <= 246) {
                // One byte covers -107 to 107. The two-byte forms continue from there: 247 0 is
                // 108 and 251 0 is -108.
                value = static_cast<float>(b - 139);
            } else if (b <= 250) {
                if (i >= length)
                    break;
                value = static_cast<float>((b - 247) * 256 + data[i++] + 108);
            } else if (b <= 254) {
                if (i >= length)
                    break;
                value = static_cast<float>(-(b - 251) * 256 - data[i++] - 108);
            } else {
                if (i + 4 > length)
                    break;
                int32_t v = static_cast<int32_t>((static_cast<uint32_t>(data[i]) << 24)
                    | (static_cast<uint32_t>(data[i + 1]) << 16) | (static_cast<uint32_t>(data[i + 2]) << 8)
                    | data[i + 3]);
                i += 4;
                // The same four bytes are a whole number in Type 1 but 16.16 fixed point in Type
                // 2, where 0 1 128 0 is 1.5.
                value = r.type1 ? static_cast<float>(v) : static_cast<float>(v / 65536.0);
            }
            push(r, value);
            continue;
        }
        if (b == 28 && !r.type1) {
            if (i + 2 > length)
                break;
            // The cast restores the sign: 255 156 is 0xFF9C, which is -100.
            int16_t v = static_cast<int16_t>((data[i] << 8) | data[i + 1]);
            i += 2;
            push(r, v);
            continue;
        }
        int op = b;
        if (b == 12) {
            if (i >= length)
                break;
            // Two-byte operators are numbered from 120, clear of the one-byte ones, which stay
            // below 32. 12 followed by 12 is therefore case 132.
            op = 120 + data[i++];
        }
        if (++r.operators > kMaxOperators) {
            r.failed = true;
            return;
        }
        // The read position is passed along because hintmask and cntrmask have to move it past
        // their mask bytes.
        bool keep = r.type1 ? type1Operator(r, op) : type2Operator(r, op, length, &i);
        if (!keep)
            r.count = 0;
    }
}

} // namespace

// Returns a new buffer that the caller frees, or null on failure. A negative lenIV marks data that
// is not encrypted and is copied as it stands. Otherwise the first lenIV bytes are dropped: 10
// bytes with lenIV 4 give 6.
uint8_t* ipType1DecryptCharString(const uint8_t* data, int length, int lenIV, int* outLength)
{
    if (outLength)
        *outLength = 0;
    if (!data || length < 0)
        return nullptr;
    // Data no longer than the discarded prefix holds no charstring and is refused.
    if (lenIV >= 0 && lenIV >= length)
        return nullptr;
    int skip = lenIV < 0 ? 0 : lenIV;
    // The extra byte keeps the request above zero when the data is empty.
    auto* out = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(length - skip) + 1, "decrypted charstring proc"));
    if (!out)
        return nullptr;
    if (lenIV < 0) {
        std::memcpy(out, data, static_cast<size_t>(length));
    } else {
        uint16_t key = 4330;
        for (int i = 0; i < length; i++) {
            uint8_t c = data[i];
            uint8_t p = static_cast<uint8_t>(c ^ (key >> 8));
            // The next key depends on the encrypted byte, not the plain one, so the discarded
            // bytes still have to go through the loop. Starting from 4330, the first byte is
            // combined with 16.
            key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
            if (i >= skip)
                out[i - skip] = p;
        }
    }
    if (outLength)
        *outLength = length - skip;
    return out;
}

// Appends the glyph's segments to path and returns 1 if any were stored. A composed glyph can
// return 0 with nothing wrong, so the caller must also look at result->accented. Any type other
// than IP_PROGRAM_TYPE1 is read as Type 2.
int ipCharStringRun(IPDoc* doc, IPRawFont* raw, IPDict* privateDict, IPFontPath* path, const uint8_t* data,
    int length, int type, IPCharStringResult* result)
{
    if (!path || !data || length <= 0)
        return 0;
    ipRawFontEnsure(raw);
    auto* r = static_cast<Run*>(olkcalloc(sizeof(Run), "charstring run"));
    if (!r)
        return 0;
    r->doc = doc;
    r->raw = raw;
    r->priv = privateDict;
    r->path = path;
    r->type1 = type == IP_PROGRAM_TYPE1;
    // Saved because the width operators add to the totals before it is known whether the glyph
    // will fail.
    float totalX = path->totalX, totalY = path->totalY;
    run(*r, data, length);
    int drew = 0;
    if (r->failed) {
        // Nothing of a glyph given up is kept.
        path->firstSegment = path->lastSegment = nullptr;
        path->totalX = totalX;
        path->totalY = totalY;
        r->accented = false;
    } else {
        drew = r->anySegment ? 1 : 0;
    }
    if (result) {
        std::memset(result, 0, sizeof *result);
        result->accented = r->accented ? 1 : 0;
        std::memcpy(result->accent, r->accent, sizeof r->accent);
        result->lowY = r->extentSet ? r->lowY : 0;
        result->highY = r->extentSet ? r->highY : 0;
        result->sideBearingX = r->sideBearingX;
        if (!r->failed && path->arena) {
            if (r->hCount) {
                // Hint arrays come from the path's arena, unlike the Run freed below, and are not
                // to be freed one by one. If an allocation fails, the count stays 0 from the
                // memset, so pointer and count agree.
                result->hStems = static_cast<float*>(olkChainAlloc(path->arena, sizeof(float) * r->hCount));
                if (result->hStems) {
                    std::memcpy(result->hStems, r->h, sizeof(float) * r->hCount);
                    result->hCount = r->hCount;
                }
            }
            if (r->vCount) {
                result->vStems = static_cast<float*>(olkChainAlloc(path->arena, sizeof(float) * r->vCount));
                if (result->vStems) {
                    std::memcpy(result->vStems, r->v, sizeof(float) * r->vCount);
                    result->vCount = r->vCount;
                }
            }
        }
    }
    std::free(r);
    return drew;
}

// ---------------------------------------------------------------------------
// Segments and the outline object

void* ipFontPathAddSegment(IPFontPath* path, int kind, const float* numbers, int count)
{
    if (!path || count < 0 || count > 6)
        return nullptr;
    // Only the numbers in use get space, with room for at least one, so a segment can be smaller
    // than its type. Never copy one as a whole structure or read past its count.
    size_t bytes = offsetof(IPPathSegment, data) + sizeof(float) * static_cast<size_t>(count > 0 ? count : 1);
    auto* s = static_cast<IPPathSegment*>(path->arena ? olkChainAlloc(path->arena, bytes) : nullptr);
    if (!s)
        return nullptr;
    std::memset(s, 0, bytes);
    // The kind sits in the top byte and the count in the low bits: kind 2 with six numbers is
    // 0x02000006.
    s->header = (static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(count);
    if (numbers && count > 0)
        std::memcpy(s->data, numbers, sizeof(float) * static_cast<size_t>(count));
    if (path->lastSegment)
        static_cast<IPPathSegment*>(path->lastSegment)->next = s;
    else
        path->firstSegment = s;
    path->lastSegment = s;
    return s;
}

// Wraps the path's segments as a paintable object with identity matrices, allocated in the same
// arena and also recorded in path->outline. An empty path gives null. Without a text object the
// outline is filled and its colours stay zero.
IPVisPath* ipFontPathMakeOutline(IPVisText* text, IPFontPath* path)
{
    if (!path || !path->firstSegment || !path->arena)
        return nullptr;
    auto* outline = static_cast<IPVisPath*>(olkChainAlloc(path->arena, sizeof(IPVisPath)));
    if (!outline)
        return nullptr;
    std::memset(static_cast<void*>(outline), 0, sizeof(IPVisPath));
    outline->kind = IP_VIS_PATH;
    // The segment list is shared, not copied, so segments appended to the path later also show up
    // in the outline.
    outline->segments = static_cast<IPPathSegment*>(path->firstSegment);
    outline->matrix = {1, 0, 0, 1, 0, 0};
    outline->paintCTM = {1, 0, 0, 1, 0, 0};
    outline->lineWidth = outline->baseLineWidth = 1;
    outline->opacity = 1;
    // Only the low four bits select the mode, so 0x12 counts as mode 2.
    int mode = text ? (text->renderMode & 0x0F) : 0;
    outline->paintOp = (mode == 1 || mode == 5) ? IP_PAINT_STROKE
        : (mode == 2 || mode == 6)              ? IP_PAINT_FILL_STROKE
        : mode == 7                             ? IP_PAINT_CLIP
                                                : IP_PAINT_FILL;
    if (text) {
        outline->fillColour = text->fillColour;
        outline->strokeColour = text->strokeColour;
        outline->lineJoin = text->lineJoin;
        outline->lineCap = text->lineCap;
    }
    path->outline = outline;
    return outline;
}

// Each output pointer may be null. The zones handed back point at the path's own data, and a null
// path gives null zones and a value of 0.
void ipFontPathGetAlignment(const IPFontPath* path, int32_t** bottom, int32_t** top, float* value)
{
    if (bottom)
        *bottom = path ? path->bottomZone : nullptr;
    if (top)
        *top = path ? path->topZone : nullptr;
    if (value)
        *value = path && (path->topZone || path->hStemCount || path->vStemCount) ? 1.0f : 0.0f;
}
