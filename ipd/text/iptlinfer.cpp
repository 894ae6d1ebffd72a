// Paragraph attributes inferred from the geometry of lines built from a page
// that this program did not write: alignment, indents, leading, space after,
// and the per-character spacing reflow reproduces.
#include "global/core/diag.h"
#include "global/text/ichar.h"
#include "ipdoc.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlreflow.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Counts one value among those tallied so far (equal under same), in a new
// slot while there is room for one; values beyond the room go uncounted.
template <class T, class Same>
void inferTally(std::vector<T>& values, std::vector<int>& counts, T value, size_t room, Same same)
{
    // The first slot that matches wins and keeps its first value, so under a tolerance later
    // values are held against that one and not against a running mean.
    for (size_t k = 0; k < values.size(); k++) {
        if (same(values[k], value)) {
            counts[k]++;
            return;
        }
    }
    // Callers pass SIZE_MAX as room when they want no limit; with a limit, a value already in a
    // slot is still counted after the slots run out.
    if (values.size() < room) {
        values.push_back(value);
        counts.push_back(1);
    }
}

// The slot with the largest count, the earliest among equals (0 for none).
size_t inferMostCommon(const std::vector<int>& counts)
{
    // An empty list also gives 0, which is no valid slot, so callers check for an empty tally
    // before they index with the result.
    size_t best = 0;
    for (size_t k = 1; k < counts.size(); k++)
        if (counts[k] > counts[best])
            best = k;
    return best;
}

// 0xFFFE stands beside 32 because ipTLNormalisePara writes it over old line ends to turn them into
// spaces.
bool inferIsSpace(int u)
{
    return u == 32 || u == 0xFFFE;
}

// Word spacing moves only a character whose code takes it (the one-byte code
// 32, or a positioned space), as layout places it; a space drawn with another
// code (a subset font's space at 20) is spaced like a letter.
bool inferTakesWordSpace(IPVisText* c)
{
    if (!c->chars || c->chars->count == 0)
        return false;
    // An object may hold several records; the last one decides, since the gap being measured
    // follows it.
    int code = c->chars->records()[c->chars->count - 1].code;
    return code == 0xFFFE || ipFontCodeTakesWordSpacing(static_cast<IPFont*>(c->font), code);
}

// Gives null for a missing line, a missing array or an index out of range, so callers can pass
// numChars - 1 of an empty line.
IPVisText* inferChar(TLine* line, int i)
{
    return line && line->chars && i >= 0 && i < line->numChars ? line->chars[i] : nullptr;
}

// The font code of the first record, not its Unicode value; the two differ in subset fonts. 0
// stands for no record.
int inferCode(TLine* line, int i)
{
    IPVisText* t = inferChar(line, i);
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
}

// Angle (radians) of a quad's base.
double inferQuadAngle(const OLKQuad& q)
{
    // The direction from lower left to lower right; 0 for level text, and 0 as well when both
    // corners coincide.
    return std::atan2(q.lr.y - q.ll.y, q.lr.x - q.ll.x);
}

// x of a point turned about the origin by minus the angle.
double inferTurnedX(const OLKPoint& p, double angle)
{
    // This is the distance along the text. With a quarter turn, the point (0, 5) gives 1 * 5 = 5.
    return std::cos(angle) * p.x + std::sin(angle) * p.y;
}

// The distance across the text, used to compare baselines of turned lines. With a quarter turn,
// the point (3, 0) gives -3.
double inferTurnedY(const OLKPoint& p, double angle)
{
    return -std::sin(angle) * p.x + std::cos(angle) * p.y;
}

double inferLineAngle(TLine* line)
{
    IPVisText* t = inferChar(line, 0);
    return t ? inferQuadAngle(t->layoutQuad) : 0;
}

// The left edge of the next line's galley minus that of the line's.
double inferGalleyOffset(TLine* line, TLine* next)
{
    // Callers add this to a difference of line edges, so that lines in two columns compare as if
    // in one. A line at 50 in a galley at 50 and the next at 300 in a galley at 300 give 50 - 300
    // + 250 = 0.
    IPVis* a = ipTLGetGalley(line);
    IPVis* b = ipTLGetGalley(next);
    if (!a || !b || a == b)
        return 0;
    OLKRect ra, rb;
    if (!ipTLGalleyGetBBox(a, &ra) || !ipTLGalleyGetBBox(b, &rb))
        return 0;
    return rb.left - ra.left;
}

bool inferEndsPara(TLine* line)
{
    return ipTLEndsPara(line) != 0;
}

// Lines of the paragraph from this one (this one included).
int inferParaLinesFrom(TLine* line)
{
    // 0 for a null line. A chain that runs out with no paragraph end counts up to its last line.
    int n = 0;
    for (TLine* l = line; l; l = l->next) {
        n++;
        if (inferEndsPara(l))
            break;
    }
    return n;
}

float inferFontSizeOfLine(TLine* line)
{
    float size = 0;
    ipTLGetMostCommonFontOfLine(line, &size);
    return size;
}

// The start point of a character's first record.
OLKPoint inferStart(IPVisText* t)
{
    // (0, 0) is also the answer for an object without records, so callers that need to tell the
    // two apart test the character first.
    OLKPoint s = {0, 0};
    if (t && t->chars && t->chars->count > 0)
        ipCharGetPoints(&t->chars->records()[0], &s, nullptr);
    return s;
}

OLKPoint inferEnd(IPVisText* t)
{
    OLKPoint e = {0, 0};
    if (t && t->chars && t->chars->count > 0)
        ipCharGetPoints(&t->chars->records()[t->chars->count - 1], nullptr, &e);
    return e;
}

bool inferInvert(const IPMatrix& m, IPMatrix* out)
{
    // Worked in double, because small font matrices give tiny determinants. On a singular matrix
    // the result is false and out is left untouched, so callers must not read it.
    double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    if (std::fabs(det) < 1e-12 || !std::isfinite(det))
        return false;
    out->a = static_cast<float>(m.d / det);
    out->b = static_cast<float>(-m.b / det);
    out->c = static_cast<float>(-m.c / det);
    out->d = static_cast<float>(m.a / det);
    // The translation is carried back through the inverse: a = d = 2 and e = 10 give det = 4, a
    // new a of 0.5 and a new e of -20 / 4 = -5, so x = 10 returns to 0.
    out->e = static_cast<float>((m.c * m.f - m.d * m.e) / det);
    out->f = static_cast<float>((m.b * m.e - m.a * m.f) / det);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Edges

int ipTLLastVisibleIndex(TLine* line)
{
    // Index 0 is not tested, so a result of 0 means either that the first character is the last
    // visible one or that nothing is visible.
    for (int i = ipTLGetNumChars(line) - 1; i > 0; i--) {
        if (ipTLCharIsMarker(line, i))
            continue;
        if (!inferIsSpace(ipTLGetUnichar(line, i)))
            return i;
    }
    return 0;
}

float ipTLGalleyLeftOffset(TLine* line, TLine* next)
{
    return static_cast<float>(inferGalleyOffset(line, next));
}

// How far this line starts to the right of the next one, along the text. A first line at 84 over a
// line at 72 gives 12; a hanging first line gives a negative value. With no next line, or with an
// empty one, it is 0.
float ipTLLeftDiff(TLine* line)
{
    if (!line || !line->chars)
        return 1;
    TLine* next = line->next;
    if (!next || ipTLGetNumChars(next) == 0 || ipTLGetNumChars(line) == 0)
        return 0;
    // Both corners are turned by this line's angle, so the difference is taken along one direction
    // even if the next line is tilted slightly differently.
    double angle = inferLineAngle(line);
    double a = inferTurnedX(line->chars[0]->layoutQuad.ul, angle);
    double b = inferTurnedX(next->chars[0]->layoutQuad.ul, angle);
    return static_cast<float>(a - b + inferGalleyOffset(line, next));
}

// How far this line's visible end lies to the right of the next one's: ends at 500 and 300 give
// 200. Trailing spaces and markers are left out through ipTLLastVisibleIndex.
float ipTLRightDiff(TLine* line)
{
    if (!line || !line->next)
        return 0;
    TLine* next = line->next;
    int i = ipTLLastVisibleIndex(line);
    int j = ipTLLastVisibleIndex(next);
    // An index of 0 may mean a blank line, so there is nothing to measure. The 0 returned reads as
    // aligned in tests of the form fabs(r) < t.
    if (i <= 0 || j <= 0)
        return 0;
    double angle = inferLineAngle(line);
    double a = inferTurnedX(line->chars[i]->layoutQuad.ur, angle);
    double b = inferTurnedX(next->chars[j]->layoutQuad.ur, angle);
    return static_cast<float>(a - b + inferGalleyOffset(line, next));
}

// A quarter of the commonest font size: 12 gives 3. The alignment tests here take this as their t.
float ipTLAlignTolerance(TLine* line)
{
    float size = 0;
    ipTLGetMostCommonFont(line, &size);
    return 0.25f * size;
}

// ---------------------------------------------------------------------------
// Per-line measures

float ipTLComputeFontSize(TLine* line)
{
    // The size of a line is that of its largest visible character. A line with none borrows from
    // the nearest line above that has one, so blank lines keep the size of the text they follow.
    for (TLine* l = line; l; l = l->prev) {
        float size = 0;
        for (int i = 0; i < l->numChars; i++) {
            if (ipTLCharIsMarker(l, i) || inferIsSpace(ipTLGetUnichar(l, i)))
                continue;
            size = std::fmax(size, l->chars[i]->fontSize);
        }
        if (size != 0)
            return size;
        // At the head of the chain there is nothing left to borrow from, so the first character
        // counts even if it is a space or a marker.
        if (!l->prev) {
            IPVisText* t = inferChar(l, 0);
            return t ? t->fontSize : 0;
        }
    }
    return 0;
}

// Searches backwards and marks one object, the last in the line to hold a hyphen (45) or a soft
// hyphen (173), then stops. That object need not be the last character of the line.
void ipTLMarkSoftHyphen(TLine* line)
{
    for (int i = ipTLGetNumChars(line) - 1; i >= 0; i--) {
        IPVisText* t = line->chars[i];
        if (!t || !t->chars)
            continue;
        for (int k = 0; k < t->chars->count; k++) {
            int u = t->chars->records()[k].unicode;
            if (u == 45 || u == 173) {
                ipVisSetIntProp(line->page ? line->page->doc : nullptr, t, "SoftHyphen", 1);
                return;
            }
        }
    }
}

void ipTLSpreadWordSpace(TLine* line)
{
    // The first word space of note in the chain is found beforehand, so that characters ahead of
    // it have a value to take as well. Finding it makes c nonzero, which also ends the outer loop.
    float c = 0;
    for (TLine* l = line; l && c == 0; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (std::fabs(l->chars[i]->wordSpace) >= 0.0005f) {
                c = l->chars[i]->wordSpace;
                break;
            }
    for (TLine* l = line; l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            // A letter with a word spacing of its own keeps it; one with 0 takes the value carried
            // from the latest space.
            if (!inferIsSpace(ipTLGetUnichar(l, i))) {
                if (t->wordSpace == 0)
                    t->wordSpace = c;
            } else if (i == l->numChars - 1) {
                if (t->wordSpace != 0)
                    c = t->wordSpace;
                else
                    t->wordSpace = c;
            } else {
                // A space within the line sets the carried value even when its own is 0, so the
                // letters after it then get 0 too. A space at the line's end that has 0 takes the
                // carried value instead, since its own was not telling.
                c = t->wordSpace;
            }
        }
}

// The slots hold indexes of characters, not heights, so the winner is directly the first character
// of the largest group. Start heights of 104, 100 and 100.4 form the groups {0} and {1, 2}, and
// the result is 1.
int ipTLMostCommonBaselineIndex(IPVisText** chars, int count, float angle)
{
    if (!chars || count <= 0)
        return 0;
    std::vector<int> reps;
    std::vector<int> counts;
    for (int i = 0; i < count; i++) {
        // Heights are compared across the text within 1 unit of the group's first character, so
        // small offsets do not split a baseline.
        inferTally(reps, counts, i, SIZE_MAX, [&](int rep, int at) {
            OLKPoint p = inferStart(chars[at]);
            OLKPoint r = inferStart(chars[rep]);
            OLKPoint d = {p.x - r.x, p.y - r.y};
            return std::fabs(inferTurnedY(d, angle)) <= 1;
        });
    }
    if (reps.size() <= 1)
        return 0;
    return reps[inferMostCommon(counts)];
}

// The height shared by the largest number of characters, in the text space of the line's first
// character and not in page units. The index of the first character at that height goes to
// outIndex; both are 0 if the line is empty or the matrix cannot be inverted.
float mostCommonBaseline(TLine* line, int* outIndex)
{
    if (outIndex)
        *outIndex = 0;
    IPVisText* first = inferChar(line, 0);
    IPMatrix inv;
    if (!first || !inferInvert(first->textMatrix, &inv))
        return 0;
    std::vector<float> values;
    std::vector<int> counts;
    // The heights are kept so that the second pass can find a member of the winning group without
    // transforming the points again.
    std::vector<float> ys(static_cast<size_t>(line->numChars));
    for (int i = 0; i < line->numChars; i++) {
        OLKPoint e = inferEnd(line->chars[i]);
        float x, y;
        ipMatrixTransformXY(&inv, e.x, e.y, &x, &y);
        ys[static_cast<size_t>(i)] = y;
        // The limit of 500 slots bounds the search on a long line; heights beyond the first 500
        // distinct ones are not counted.
        inferTally(values, counts, y, 500, [](float a, float b) { return std::fabs(a - b) < 0.0005f; });
    }
    if (values.empty())
        return 0;
    size_t best = inferMostCommon(counts);
    for (int i = 0; i < line->numChars; i++)
        if (std::fabs(ys[static_cast<size_t>(i)] - values[best]) < 0.0005f) {
            if (outIndex)
                *outIndex = i;
            break;
        }
    return values[best];
}

// ---------------------------------------------------------------------------
// Alignment tests

int ipTLHasInnerBreak(TLine* line)
{
    // Starts at the second line, so a break that closes the first line does not count. A line that
    // ends the paragraph does not count either, as its break is no inner one.
    for (TLine* l = line ? line->next : nullptr; l; l = l->next) {
        if (ipTLEndsWithBreak(l) && !inferEndsPara(l))
            return 1;
        if (inferEndsPara(l))
            break;
    }
    return 0;
}

// Counts pairs of neighbouring lines whose left edges agree and asks for more than 60 percent.
// With a first-line indent of 12 and t = 3, three lines have 1 good pair of 2 (50, gives 0), while
// four lines have 2 of 3 (66.7, gives 1).
int ipTLIsLeftAligned(TLine* line, float t)
{
    if (!line || inferEndsPara(line))
        return 0;
    // n is the number of pairs, one less than the number of lines.
    int n = inferParaLinesFrom(line) - 1;
    if (n <= 0)
        return 0;
    int count = 0;
    for (TLine* l = line; l && l->next; l = l->next) {
        if (std::fabs(ipTLLeftDiff(l)) < t)
            count++;
        else if (inferEndsPara(l->next))
            break;
        if (inferEndsPara(l->next))
            break;
    }
    return 100.0 / n * count > 60 ? 1 : 0;
}

// Asks for right edges that agree in more than 60 percent of the pairs. Paragraphs that open with
// a bullet are ruled out. shortCount tells the caller how many pairs failed, and can be above 0
// even when the result is 1.
int ipTLIsRightAligned(TLine* line, int* shortCount, float t)
{
    if (shortCount)
        *shortCount = 0;
    int n = line ? inferParaLinesFrom(line) : 0;
    if (n < 2 || icharIsBullet(static_cast<IChar>(ipTLGetUnichar(line, 0))))
        return 0;
    int count = 0;
    int lines = 0;
    for (TLine* l = line; l && l->next && lines < n - 1; l = l->next, lines++) {
        float r = ipTLRightDiff(l);
        if (std::fabs(r) < t) {
            count++;
            continue;
        }
        float left = ipTLLeftDiff(l);
        // A pair whose right edges differ still counts as aligned if the left edges differ over
        // ten times as much: left 45 and right 4 give 11.25. Left 0 and right 200, a short last
        // line, give 0 and go to shortCount.
        if (r != 0 && std::fabs(left / r) <= 10) {
            if (shortCount)
                (*shortCount)++;
        } else {
            count++;
        }
    }
    return 100.0 / (n - 1) * count > 60 ? 1 : 0;
}

// Stricter than the two tests above: one pair of lines out of place is enough for 0. A single line
// shows nothing and gives 0.
int ipTLIsJustified(TLine* line, float t)
{
    if (!line)
        return 0;
    int n = inferParaLinesFrom(line);
    if (n == 1)
        return 0;
    if (n == 2) {
        TLine* second = line->next;
        // Two lines alone prove little, so the pair has to end the chain, stay in one galley and
        // agree on the right.
        if (!second || second->next || second->galley != line->galley || !ipTLIsRightAligned(line, nullptr, t))
            return 0;
        // A closing pair is judged by the paragraph before it in the galley.
        TLine* prev = line->prev ? ipTLGetParaStart(line->prev) : nullptr;
        if (!prev || prev->galley != line->galley || line->prev->galley != line->galley)
            return 0;
        // The paragraph that stands in for the pair needs three lines, so that it has a full pair
        // to measure besides its short last line.
        if (inferParaLinesFrom(prev) < 3)
            return 0;
        line = prev;
        n = inferParaLinesFrom(line);
    }
    // The first pair is tested on the right edge alone, because an indent may move the left edge
    // of the first line.
    if (std::fabs(ipTLRightDiff(line)) > t)
        return 0;
    TLine* l = line;
    for (int k = 0; k < n - 1 && l; k++, l = l->next) {
        // n is at least 3 here, so the last-but-one line is not the first. Its right edge may lie
        // beyond the last line's, which is how a justified paragraph closes.
        bool lastButOne = k == n - 2;
        if (lastButOne) {
            if (std::fabs(ipTLLeftDiff(l)) > t)
                return 0;
            // The last line may not stick out beyond the last-but-one.
            if (-ipTLRightDiff(l) > t)
                return 0;
        } else if (k > 0 && (std::fabs(ipTLLeftDiff(l)) > t || std::fabs(ipTLRightDiff(l)) > t)) {
            return 0;
        }
    }
    return 1;
}

// Two ways of judging: several lines are compared with each other, a single line with its galley.
// List items are not considered centred.
int ipTLIsCentred(TLine* line, float t)
{
    if (!line || ipTLGetParaReal(line, "ListLevel") > 0)
        return 0;
    int n = inferParaLinesFrom(line);
    if (n >= 2) {
        double moves = 0, widths = 0;
        TLine* l = line;
        for (int k = 0; k < n - 1 && l && l->next; k++, l = l->next) {
            float left = ipTLLeftDiff(l);
            float right = ipTLRightDiff(l);
            // In centred text the two edges move by like amounts in opposite directions. Lines at
            // 100 to 500 and 150 to 450 give left -50 and right 50 and pass. Moves up to 0.6 on
            // both sides are noise and are not tested.
            if ((std::fabs(left) > 0.6f || std::fabs(right) > 0.6f)
                && ((left > 0) == (right > 0) || std::fabs(std::fabs(right) - std::fabs(left)) > t))
                return 0;
            moves += std::fabs(left) + std::fabs(right);
            widths += l->bbox.right - l->bbox.left;
        }
        if (widths <= 0)
            return 0;
        // Lines of equal length would pass the pair test without showing anything, so the edges
        // must also move by a share of the total width: over 0.5 percent for two lines, over 1 for
        // more. In the example above it is 100 / 400, or 25 percent.
        double share = 100.0 / widths * moves;
        return share > (n == 2 ? 0.5 : 1) ? 1 : 0;
    }
    int last = ipTLLastVisibleIndex(line);
    IPVis* galley = ipTLGetGalley(line);
    OLKQuad* box = galley ? ipTLGalleyGetQuad(galley) : nullptr;
    if (!box || ipTLGetNumChars(line) == 0)
        return 0;
    OLKQuad q = *box;
    double angle = inferQuadAngle(q);
    double galleyLeft = inferTurnedX(q.ul, angle);
    double galleyRight = inferTurnedX(q.ur, angle);
    double lineLeft = inferTurnedX(line->chars[0]->layoutQuad.ul, angle);
    double lineRight = inferTurnedX(line->chars[last]->layoutQuad.ur, angle);
    // The two margins must be equal within t. In a galley from 0 to 600, a line from 200 to 398
    // gives -202 + 200 = -2 and passes for t = 3. A line that fills the galley passes too, which
    // ipTLFixCentredParas deals with later.
    return std::fabs((lineRight - galleyRight) + (lineLeft - galleyLeft)) < t ? 1 : 0;
}

// Reads on to the end of the chain or to the first empty line, not just to the end of the
// paragraph.
int ipTLWordSpacingUniform(TLine* line)
{
    for (TLine* l = line; l && ipTLGetNumChars(l) > 0; l = l->next) {
        int last = ipTLLastVisibleIndex(l);
        bool have = false;
        float first = 0;
        for (int i = 1; i < last; i++) {
            // Runs of spaces are passed over, since their gap is a multiple of the usual one. With
            // i below last, the index i + 1 stays within the line.
            if (!inferIsSpace(ipTLGetUnichar(l, i)) || inferIsSpace(ipTLGetUnichar(l, i - 1))
                || inferIsSpace(ipTLGetUnichar(l, i + 1)))
                continue;
            float gap = inferStart(l->chars[i + 1]).x - inferEnd(l->chars[i - 1]).x;
            if (!have) {
                first = gap;
                // Gaps are compared with the first gap of the same line, because justified lines
                // each stretch by their own amount.
                have = true;
            } else if (std::fabs(gap - first) > 5) {
                return 0;
            }
        }
    }
    return 1;
}

// In thousandths of the font size, so that lines of different sizes compare: 0.25 at size 12 gives
// 20.8, rounded to 21. A line with nothing to count gives 0, the same as one without extra
// spacing.
int ipTLMostCommonSpaceWidth(TLine* line)
{
    std::vector<long> values;
    std::vector<int> counts;
    int last = ipTLLastVisibleIndex(line);
    for (int i = 0; i <= last && i < ipTLGetNumChars(line); i++) {
        IPVisText* t = line->chars[i];
        int u = ipTLGetUnichar(line, i);
        float v;
        if (inferIsSpace(u))
            v = t->wordSpace;
        else if (inferCode(line, i) == 32 && !ipTLCharIsMarker(line, i))
            v = t->charSpace;
        else
            continue;
        if (t->tfSize == 0)
            continue;
        inferTally(values, counts, std::lround(v * 1000.0 / t->tfSize), 100, std::equal_to<long>());
    }
    if (values.empty())
        return 0;
    return static_cast<int>(values[inferMostCommon(counts)]);
}

// Each line is compared with the one before it, within 5 thousandths of the font size; an empty
// line ends the comparison.
int ipTLSpaceWidthsAgree(TLine* line)
{
    TLine* prev = nullptr;
    for (TLine* l = line; l && ipTLGetNumChars(l) > 0; l = l->next) {
        if (prev && std::abs(ipTLMostCommonSpaceWidth(prev) - ipTLMostCommonSpaceWidth(l)) > 5)
            return 0;
        prev = l;
    }
    return 1;
}

// Copies the current spacing into the saved fields, not the other way round. The first pass clears
// them down the whole chain, and the second skips justified paragraphs, so those keep 0.
void ipTLRestoreSavedSpacing(TLine* line)
{
    for (TLine* l = line; l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            l->chars[i]->savedCharSpace = l->chars[i]->savedWordSpace = 0;
    for (TLine* l = line; l; l = l->next) {
        if (ipTLGetParaAlignCode(l) == 'F')
            continue;
        for (int i = 0; i < l->numChars; i++) {
            l->chars[i]->savedCharSpace = l->chars[i]->charSpace;
            l->chars[i]->savedWordSpace = l->chars[i]->wordSpace;
        }
    }
}

// Hands the extremes of the ratios set by ipTLComputeSpacing to the squeeze limits, up to the
// first line that ends with a break. The range starts at 1, so natural spacing stays within it:
// word ratios of 1.2 and 1.4 give 1 to 1.4.
int olkTLChainSetScaleRange(TLine* first)
{
    float minChar = 1, maxChar = 1, minWord = 1, maxWord = 1;
    for (TLine* l = first; l; l = l->next) {
        minChar = std::fmin(minChar, l->charSpaceRatio);
        maxChar = std::fmax(maxChar, l->charSpaceRatio);
        minWord = std::fmin(minWord, l->wordSpaceRatio);
        maxWord = std::fmax(maxWord, l->wordSpaceRatio);
        if (ipTLEndsWithBreak(l))
            break;
    }
    return first ? ipTLWidenSqueezeLimits(first, minChar, maxChar, minWord, maxWord) : 0;
}

// Runs the four tests with one tolerance, weighs them in a fixed order, writes TextAlign and
// returns its code. The last line of a chain has nothing to be compared with and becomes 'L'.
int ipTLComputeParaAlign(TLine* line)
{
    if (!line)
        return 'L';
    int result = 'L';
    if (line->next) {
        float t = ipTLAlignTolerance(line);
        int shortCount = 0;
        int left = ipTLIsLeftAligned(line, t);
        int right = ipTLIsRightAligned(line, &shortCount, t);
        int justified = ipTLIsJustified(line, t);
        int centred = ipTLIsCentred(line, t);
        IPDoc* doc = line->page ? line->page->doc : nullptr;
        bool decided = false;
        // Justified is weighed first, since such a paragraph commonly passes the left test as well
        // and would otherwise be settled there. Uneven word gaps within a line turn it into 'L'.
        if (justified) {
            bool ocr = doc && doc->ocrCorrection; // the document layer's OCR-correction mode
            result = ocr || !ipTLWordSpacingUniform(line) ? 'L' : 'F';
            decided = true;
        } else if (left) {
            // Both edges agree and the lines do not move about a centre, so the text is a block.
            if (right && !centred) {
                result = 'F';
                decided = true;
            } else if ((right && centred) || shortCount > 0) {
                // The signs conflict here, or a line falls short on the right. 'C' is chosen just
                // for a chain that has exactly one more line, which is not blank; otherwise it is
                // 'L'. An inner break leaves the question open for the tests below.
                if (!ipTLHasInnerBreak(line)) {
                    TLine* next = line->next;
                    result = !next->next && !ipTLIsBlank(next) && centred ? 'C' : 'L';
                    decided = true;
                }
            }
            if (!decided && centred && inferEndsPara(line->next)) {
                result = 'C';
                decided = true;
            }
        }
        // A single positive test decides. When several agree with nothing settled above, the
        // result stays 'L'.
        if (!decided && left + right + centred == 1)
            result = right ? 'R' : centred ? 'C' : 'L';
    }
    // Justified text gets its spacing from layout, so the measured values are reset and their
    // ratios go into the limits. For other alignments the measured spacing is the look of the page
    // and is kept in the saved fields.
    if (result == 'F') {
        ipTLChainResetSpacing(line);
        (void)olkTLChainSetScaleRange(line);
    } else {
        ipTLRestoreSavedSpacing(line);
    }
    IPObj v;
    ipTLSetParaAttrib(line, "TextAlign", ipObjSetName(ipStyleAlignToName(result), &v));
    return result;
}

// ---------------------------------------------------------------------------
// Leading and space after

float ipTLDeriveLeadingFromBaselines(TLine* prev, TLine* line, const char** outMode)
{
    // Distances are taken across the direction of prev, so turned text gives its true line
    // distance and not a page height.
    double angle = inferQuadAngle(prev->quad);
    int ip = 0, il = 0;
    mostCommonBaseline(prev, &ip);
    mostCommonBaseline(line, &il);
    OLKPoint a = inferStart(inferChar(prev, ip));
    OLKPoint b = inferStart(inferChar(line, il));
    // A line without characters has no start point, and the (0, 0) from inferStart would give a
    // false distance; the line's origin takes its place.
    if (!inferChar(prev, ip))
        a = prev->origin;
    if (!inferChar(line, il))
        b = line->origin;
    OLKPoint d = {b.x - a.x, b.y - a.y};
    double dist = std::fabs(inferTurnedY(d, angle));
    // A side effect to keep in mind: both lines have their fontSize refreshed here, and line's is
    // used just below.
    prev->fontSize = ipTLComputeFontSize(prev);
    line->fontSize = ipTLComputeFontSize(line);
    // The distance as a multiple of 1.2 font sizes. At size 12, 14.4 gives 1 and 21.6 gives 1.5,
    // while 16 gives 1.11 and stays exact. A distance under 2, or a missing size, counts as 1,
    // which avoids a division by 0.
    double ratio = dist < 2 || line->fontSize <= 0 ? 1 : dist / line->fontSize / 1.2;
    for (double r : {1.0, 1.5, 2.0})
        if (std::fabs(ratio - r) < 0.0005) {
            *outMode = "Auto";
            // The unit of the result depends on the mode: a multiple of the font size for "Auto",
            // the distance itself for "Exactly". Callers must read the two together.
            return static_cast<float>(r * 1.2);
        }
    *outMode = "Exactly";
    return static_cast<float>(dist);
}

float ipTLDeriveLeading(TLine* prev, TLine* line, const char** outMode)
{
    *outMode = nullptr;
    // Across a paragraph end the distance also contains the space after, so no leading is derived
    // there; the mode stays null and the result is 0.
    if (!prev || !line || inferEndsPara(prev))
        return 0;
    // Autofit chains (none yet) lead by the default.
    return ipTLDeriveLeadingFromBaselines(prev, line, outMode);
}

// Called when the space after would be negative. If the next line's recorded size is off from its
// commonest one, as with a large initial, the excess lies in its leading, so that is lowered
// before the gap is measured again.
float ipTLAdjustFirstLineLeading(TLine* line, float space)
{
    TLine* next = line ? line->next : nullptr;
    if (!next)
        return space;
    float size = inferFontSizeOfLine(next);
    if (std::fabs(size - next->fontSize) <= 0.5f)
        return space;
    ipTLSetLeadingMode(next, "Exactly");
    ipTLSetParaReal(next, "Leading", size * 1.2f);
    float g = ipTLLineGapError(line, next, nullptr);
    // The gap shrank but is still negative, so the leading is set to the actual distance of the
    // baselines. y grows upwards, which makes line minus next positive.
    if (g < 0 && g > space) {
        ipTLSetParaReal(next, "Leading", line->baseline - next->baseline);
        g = ipTLLineGapError(line, next, nullptr);
    }
    return g;
}

float ipTLComputeSpaceAfter(TLine* line)
{
    if (!line || !line->next)
        return 0;
    float current = ipTLGetSpaceAfter(line);
    // Cut to hundredths so that noise in the coordinates does not reach the attribute. A space of
    // 6 with an error of 4.237 becomes 6 + 4.23 = 10.23.
    float e = std::trunc(ipTLLineGapError(line, line->next, nullptr) * 100.0f) / 100.0f;
    if (std::fabs(e) < 0.1f)
        return current; // kept as it is, not written
    float result = current + e;
    if (result < 0)
        result = ipTLAdjustFirstLineLeading(line, result);
    ipTLSetParaReal(line, "SpaceAfter", result);
    return result;
}

// Gives each paragraph of the chain a space after, from the first line on, whichever line is
// passed in. The last paragraph has no gap below it and is left alone.
int ipTLComputeSpaceAfterChain(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    if (!first)
        return 0;
    // The collecting pass runs just when undo is not recording. Its error is held back until the
    // records are dropped, so that they go on failure too.
    if (first->page && first->page->doc && !ipDocTLUndoOn(first->page->doc)) {
        int rc = ipTLCollectSpaceAfter(first);
        // A paragraph dictionary the document does not list keeps its
        // histogram: drop it so none outlives the pass.
        for (TLine* l = first; l; l = l->next)
            if (ipTLEndsPara(l))
                ipStyleDropStatRecord(ipTLGetParaAttribs(l));
        if (rc)
            return rc;
    }
    float previous = 0;
    for (TLine* l = first; l; l = l->next) {
        if (!inferEndsPara(l))
            continue;
        if (!l->next || ipTLGetNumChars(l->next) == 0)
            break;
        // The distance to a paragraph in another galley is no space after, so the last one
        // measured within a galley is used, or 0 before there is one.
        if (l->next->galley == l->galley)
            previous = ipTLComputeSpaceAfter(l);
        else
            ipTLSetParaReal(l, "SpaceAfter", previous);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Indents and breaks

TLine* ipTLLargestPortion(OLKRect* outRect, TLine* line)
{
    TLine* best = nullptr;
    // Starts below 0 so that even a portion with a count of 0 is taken, and best is set whenever
    // line is not null. Among equal counts the earliest portion stays.
    int bestCount = -1;
    OLKRect bestRect = {};
    TLine* l = line;
    while (l) {
        TLine* portion = l;
        int count = 0;
        OLKRect rect = {};
        bool any = false;
        for (; l; l = l->next) {
            bool last = inferEndsPara(l);
            bool galleyChange = !last && l->next && l->next->galley != l->galley;
            if (!galleyChange) {
                // The first box is taken whole; growing from the zero rectangle would pull its
                // left edge to 0.
                ipTLComputeBBox(l);
                if (!any)
                    rect = l->bbox;
                else
                    rect = {std::fmax(rect.top, l->bbox.top), std::fmin(rect.left, l->bbox.left),
                        std::fmin(rect.bottom, l->bbox.bottom), std::fmax(rect.right, l->bbox.right)};
                any = true;
                count++;
            }
            if (last || galleyChange) {
                TLine* after = l->next;
                if (count > bestCount) {
                    bestCount = count;
                    best = portion;
                    bestRect = rect;
                }
                l = last ? nullptr : after;
                break;
            }
        }
        // Reached with effect when the chain ends without a paragraph end: the portion in hand has
        // not been weighed inside the loop yet.
        if (!l && count > bestCount && portion) {
            bestCount = count;
            best = portion;
            bestRect = rect;
        }
    }
    if (outRect)
        *outRect = bestRect;
    return best;
}

void ipTLIndentBox(TLine* line, OLKRect* outRect, int code)
{
    OLKRect r = line->bbox;
    // For left and justified text the first line's left edge is set aside, so the following lines
    // alone give the body edge. A first line at 84 over lines at 72 gives 72, and the caller gets
    // an indent of 12.
    if ((code == 'L' || code == 'F') && line->next && line->next->galley == line->galley && !inferEndsPara(line))
        r.left = r.right;
    if (!inferEndsPara(line))
        for (TLine* l = line->next; l; l = l->next) {
            ipTLComputeBBox(l);
            // Lines in later galleys are shifted back into the column of the first line before
            // they widen the box.
            float off = static_cast<float>(inferGalleyOffset(line, l));
            r.left = std::fmin(r.left, l->bbox.left - off);
            r.right = std::fmax(r.right, l->bbox.right - off);
            if (inferEndsPara(l))
                break;
        }
    *outRect = r;
}

// Writes TextIndent and StartIndent for the paragraphs from this line on. The boxes must be read
// unrotated, so the chain is turned level first and back at the end; an error is therefore carried
// out of the loop in rc instead of being returned at once.
int ipTLComputeIndents(TLine* line)
{
    if (!line)
        return 0;
    ipTLChainUnrotate(line);
    int rc = 0;
    for (TLine* p = line; p && !rc; p = ipTLGetNextPara(p)) {
        ipTLComputeBBox(p);
        // Without a TextAlign the left test decides. Code 0 and 'R' get a StartIndent but no
        // TextIndent.
        int code = ipTLGetParaAttrib(p, "TextAlign") ? ipTLGetParaAlignCode(p)
                                                     : (ipTLIsLeftAligned(p, ipTLAlignTolerance(p)) ? 'L' : 0);
        OLKRect rect = p->bbox;
        TLine* q = p;
        // A paragraph split over galleys is measured on its largest portion, which gives the
        // steadiest left edge.
        if (!inferEndsPara(p))
            q = ipTLLargestPortion(&rect, p);
        if (!q)
            q = p;
        OLKRect galleyBox;
        IPVis* galley = ipTLGetGalley(p);
        bool hasGalley = galley && ipTLGalleyGetBBox(galley, &galleyBox);
        // Relative to the galley where there is one; without its box the position on the page is
        // used.
        float a = hasGalley ? rect.left - galleyBox.left : rect.left;
        if (code == 'C' || code == 'F' || code == 'L') {
            TLine* next = p->next;
            // A hanging first line: 72 over a second line at 90 gives a TextIndent of -18. The
            // StartIndent then comes from the second line of the portion, 30 in a galley at 60,
            // since the first line does not show the body edge.
            if (next && !inferEndsPara(p) && next->galley == p->galley && next->bbox.left > p->bbox.left) {
                rc = ipTLSetParaReal(p, "TextIndent", p->bbox.left - next->bbox.left);
                if (q->next)
                    a = hasGalley ? q->next->bbox.left - galleyBox.left : q->next->bbox.left;
            } else {
                OLKRect box;
                ipTLIndentBox(p, &box, code);
                rc = ipTLSetParaReal(p, "TextIndent", p->bbox.left - box.left);
            }
        }
        if (!rc)
            rc = ipTLSetParaReal(p, "StartIndent", a);
        if (rc && !ipTLGetParaAttribs(p))
            rc = 0; // a paragraph without attributes keeps none
    }
    ipTLChainRerotate(line);
    return rc;
}

namespace {

// A marker character at the end of a line: a paragraph mark (10) with a copy
// of the attributes, or a line break (13).
IPVisText* inferMakeMark(TLine* line, IPDict* attrs, int code)
{
    // The mark takes size, font and place from the last character. An empty line falls back on its
    // own size, then on 12, and on its origin.
    IPVisText* last = inferChar(line, line->numChars - 1);
    float size = last ? last->fontSize : (line->fontSize > 0 ? line->fontSize : 12);
    OLKPoint at = last ? inferEnd(last) : line->origin;
    IPVisText* mark = ipTextMakeParaMark(line->page, attrs, last ? static_cast<IPFont*>(last->font) : nullptr,
        size, at.x, at.y);
    // The mark is made as a paragraph mark; for a break, both the record and markerChar must
    // change, or the two would disagree about what it is.
    if (mark && code != 10 && mark->chars && mark->chars->count > 0) {
        CharRecord& r = mark->chars->records()[0];
        r.code = r.unicode = static_cast<uint16_t>(code);
        mark->markerChar = static_cast<uint16_t>(code);
    }
    return mark;
}

} // namespace

// Splits left-aligned paragraphs where the left edge moves by more than 1 from one line to the
// next. With edges at 84, 72, 72, 90 and 90, a mark goes to the end of the third line and the
// fourth starts a paragraph of its own.
int ipTLComputeIndentParaBreaks(TLine* line)
{
    if (ipGetSuppressTextAnalysis())
        return 0;
    for (TLine* start = ipTLGetFirst(line); start;) {
        // Lines inside a paragraph, paragraphs of one line and other alignments are stepped over
        // one line at a time.
        bool isStart = !start->prev || inferEndsPara(start->prev);
        if (!isStart || inferEndsPara(start) || ipTLGetParaAlignCode(start) != 'L') {
            start = start->next;
            continue;
        }
        IPDict* attrs = ipTLGetParaAttribs(start);
        if (!attrs)
            return 0;
        // Comparison starts at the second line, so an ordinary first-line indent does not cause a
        // split.
        TLine* next = start->next;
        TLine* resume = next;
        while (next && !inferEndsPara(next) && next->next) {
            TLine* after = next->next;
            // Measured within each line's galley: a paragraph running on
            // into the next column is no indent.
            if (std::fabs(next->bbox.left - (after->bbox.left - inferGalleyOffset(next, after))) > 1) {
                IPVisText* mark = inferMakeMark(next, attrs, 10);
                if (!mark)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                // The mark goes in before the attributes are set: until then after still belongs
                // to the same paragraph, and the new indents would be measured over both halves.
                if (int rc = ipTLInsertCharObj(next, next->numChars, mark))
                    return rc;
                // A copy is needed because the two halves get different indents from here on.
                IPDict* dict = ipStyleCopy(attrs);
                if (dict)
                    ipTLSetParaDict(after, dict);
                ipTLComputeIndents(after);
                // The search goes on from the new paragraph, which may itself be split again.
                resume = after;
                break;
            }
            next = next->next;
            resume = next;
        }
        start = resume;
    }
    return 0;
}

// Ends a line with a break when a blank line follows, so that reflow does not join the text across
// it. Of two blank lines in a row the first gets a break too, as it has a blank one below it.
void ipTLAddBlankLineBreaks(TLine* line)
{
    for (TLine* l = line; l && l->next; l = l->next) {
        if (ipTLEndsWithBreak(l) || !ipTLIsBlank(l->next))
            continue;
        IPVisText* mark = inferMakeMark(l, nullptr, 13);
        if (mark)
            ipTLInsertCharObj(l, l->numChars, mark);
    }
}

void ipTLGetParaRect(TLine* line, OLKRect* outRect)
{
    *outRect = {};
    TLine* first = ipTLGetParaStart(line);
    bool any = false;
    // Stops where the galley changes or at an empty line, so the rectangle covers just the part of
    // the paragraph in its first galley. With nothing to cover it stays zero.
    for (TLine* l = first; l && l->galley == first->galley && ipTLGetNumChars(l) > 0; l = l->next) {
        ipTLComputeBBox(l);
        const OLKRect& b = l->bbox;
        if (!any)
            *outRect = b;
        else
            *outRect = {std::fmax(outRect->top, b.top), std::fmin(outRect->left, b.left),
                std::fmin(outRect->bottom, b.bottom), std::fmax(outRect->right, b.right)};
        any = true;
        if (inferEndsPara(l))
            break;
    }
}

void ipTLGetParaRectDisplay(TLine* line, OLKRect* outRect)
{
    ipTLGetParaRect(line, outRect);
    // Without a page rotation the plain rectangle is already right. A zero rectangle is kept as it
    // is, so callers can still recognise it as empty.
    IPPage* page = ipTLGetPage(line);
    if (!page || !page->rotation || !page->rotation->quadFunction || ipRectIsZero(outRect))
        return;
    OLKQuad q = {{outRect->left, outRect->bottom}, {outRect->left, outRect->top}, {outRect->right, outRect->top},
        {outRect->right, outRect->bottom}};
    // The corners are turned one by one and boxed again, since a turned rectangle need not have
    // its corners in the same order.
    page->rotation->quadFunction(page->rotation, &q);
    ipQuadGetBBox(outRect, &q);
}

// ---------------------------------------------------------------------------
// Spacing measured from the page

void ipTLComputeSpacing(TLine* line)
{
    int count = ipTLGetNumChars(line);
    if (count < 2)
        return;
    // Undo data is gathered just while undo is recording and goes to the document's selection.
    IPDoc* doc = line->page ? line->page->doc : nullptr;
    bool undo = doc && ipDocTLUndoOn(doc);
    IPSelect* sel = undo ? ipDocGetSelection(doc) : nullptr;
    std::vector<TLUndoCharSpace> saved;
    float charGap = 0, wordGap = 0;
    double charSum = 0, wordSum = 0, charAdvance = 0, spaceAdvance = 0;
    // Each character is measured against the next, so the last one is handled after the loop.
    for (int i = 0; i + 1 < count; i++) {
        IPVisText* c = line->chars[i];
        IPVisText* n = line->chars[i + 1];
        IPMatrix inv;
        if (!inferInvert(c->textMatrix, &inv))
            continue;
        OLKPoint cs = inferStart(c), ce = inferEnd(c), ns = inferStart(n);
        float x0, y0, x1, y1, xs, ys;
        ipMatrixTransformXY(&inv, ce.x, ce.y, &x0, &y0);
        ipMatrixTransformXY(&inv, ns.x, ns.y, &x1, &y1);
        ipMatrixTransformXY(&inv, cs.x, cs.y, &xs, &ys);
        // The distance from the end of this character to the start of the next, along the
        // character's own text direction and scaled by its size. It is what the page adds beyond
        // the glyph's advance.
        float gap = (x1 - x0) * c->tfSize;
        int u = ipTLGetUnichar(line, i);
        bool space = inferIsSpace(u) && inferTakesWordSpace(c);
        if (gap == 0) {
            charGap = wordGap = 0;
        } else {
            // The old values are noted before they are overwritten below; noted later, undo would
            // bring back the new ones.
            saved.push_back({c->charSpace, c->savedCharSpace, c});
            if (space) {
                if (sel) {
                    TLUndoWordSpace w = {c->savedWordSpace, c->wordSpace};
                    ipTLUndoSave(sel, c, &w, sizeof w, IP_TL_UNDO_WORD_SPACE, ipTLGetPageNum(line));
                }
                // The gap at a space is split: the spacing of the letters before it is character
                // spacing, the rest word spacing. After letters at 0.1, a gap of 0.6 gives 0.1 and
                // 0.5. At the line's start, or for a gap over 1, it goes wholly to character
                // spacing.
                if (i == 0 || std::fabs(gap) > 1)
                    charGap = gap;
                c->charSpace = charGap;
                wordGap = gap - charGap;
                charSum += charGap;
                wordSum += wordGap;
            } else if (ipTLCharIsMarker(line, i) && inferCode(line, i) == 9) {
                c->tabCount = gap;
            } else if (ipTLCharIsMarker(line, i + 1) && inferCode(line, i + 1) == 9) {
                c->charSpace = 0;
                c->wordSpace = 0;
            } else {
                c->charSpace = gap;
                charGap = gap;
                charSum += gap;
            }
        }
        // Letters carry the word gap of the latest space as well, so spacing values stay constant
        // along a run.
        c->wordSpace = wordGap;
        double advance = std::fabs(x0 - xs) * c->tfSize;
        (space ? spaceAdvance : charAdvance) += advance;
    }
    // Nothing follows the last character, so it takes over the gaps in force.
    IPVisText* last = line->chars[count - 1];
    last->wordSpace = wordGap;
    last->charSpace = charGap;
    if (sel && !saved.empty())
        ipTLUndoSaveCharSpaces(sel, saved.data(), static_cast<int>(saved.size()));
    // The ratio of spaced to natural width: an advance of 100 with gaps of 2 gives 1.02, and
    // spaces of 10 with 5 added give 1.5. With next to no advance the old ratios stay, which
    // avoids dividing by 0.
    if (std::fabs(charAdvance) >= 0.0005) {
        line->charSpaceRatio = static_cast<float>((charAdvance + charSum) / charAdvance);
        line->wordSpaceRatio = spaceAdvance != 0 ? static_cast<float>((spaceAdvance + wordSum) / spaceAdvance) : 1;
    }
}

void ipTLMarkSuperScripts(TLine* line)
{
    if (ipTLGetNumChars(line) == 0)
        return;
    // Vertical writing has no baseline to rise from.
    float commonSize = 0;
    if (IPFont* font = ipTLGetMostCommonFontOfLine(line, &commonSize); font && ipFontGetWMode(font) == 1)
        return;
    // The first character on the commonest baseline is the yardstick: heights are read in its text
    // space, so raised characters show as a y other than their rise.
    int base = 0;
    mostCommonBaseline(line, &base);
    IPVisText* b = line->chars[base];
    IPMatrix inv;
    if (!inferInvert(b->textMatrix, &inv))
        return;
    float reference = 0;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        OLKPoint e = inferEnd(t);
        float x, y;
        ipMatrixTransformXY(&inv, e.x, e.y, &x, &y);
        // The offset is rescaled from the base size to the character's own: 0.333 at base 12 and
        // size 8 gives 0.5. Being more than 1 smaller than the last character on the baseline,
        // such a character is marked 1 if raised and -1 if lowered.
        if (std::fabs(y - t->rise) >= 0.0005f && t->fontSize > 0) {
            t->rise = y * b->fontSize / t->fontSize;
            if (t->fontSize < reference - 1 && !ipVisGetIntProp(t, "SuperScript") && std::fabs(t->rise) > 0.15f) {
                IPObj v;
                ipTLCharSetSuperScript(line, t, ipObjSetInt(t->rise >= 0 ? 1 : -1, &v));
            }
        } else {
            // A character whose rise already fits sets the size for those after it. Before the
            // first of them the reference is 0, so raised characters at the very start are not
            // marked.
            reference = t->fontSize;
        }
    }
    // Done last, when the rises are final: layout starts at the first character's x but on the
    // base character's height, in case the first one is itself raised.
    OLKPoint pen = {inferStart(line->chars[0]).x, inferStart(b).y};
    ipTLRepositionFrom(line, 0, &pen);
}

// ---------------------------------------------------------------------------
// Fix-ups over galleys

int ipTLLinesAlike(TLine* a, TLine* b, float t)
{
    if (ipTLGetNumChars(a) == 0 || ipTLGetNumChars(b) == 0)
        return 1;
    if (std::fabs(a->chars[0]->layoutQuad.ul.x - b->chars[0]->layoutQuad.ul.x) > 0.1f)
        return 1;
    double angle = inferLineAngle(a);
    OLKPoint origin = a->chars[0]->layoutQuad.ul;
    // Both right ends are measured from the start of a, so the values compare directly.
    auto rightEnd = [&](TLine* l) {
        const OLKPoint& p = l->chars[l->numChars - 1]->layoutQuad.ur;
        OLKPoint d = {p.x - origin.x, p.y - origin.y};
        return inferTurnedX(d, angle);
    };
    if (std::fabs(rightEnd(a) - rightEnd(b)) <= t)
        return 1;
    return std::fabs(inferFontSizeOfLine(a) - inferFontSizeOfLine(b)) <= 0.1f ? 0 : 1;
}

// 0 needs a line before and a paragraph after in the same galley, both giving 0 in ipTLLinesAlike.
// A paragraph at the edge of its galley gives 1.
int ipTLLikeNeighbours(TLine* line, float t)
{
    TLine* prev = line->prev;
    if (!prev || prev->galley != line->galley || ipTLLinesAlike(prev, line, t))
        return 1;
    TLine* next = ipTLGetNextPara(line);
    if (!next || next->galley != line->galley || ipTLLinesAlike(line, next, t))
        return 1;
    return 0;
}

// Looks again at centred paragraphs whose first line nearly fills the galley, because such a line
// passes the centring test whatever its real alignment. Galleys with fromSaved set are left alone.
void ipTLFixCentredParas(TLine* line)
{
    IPVis* galley = ipTLGetGalley(line);
    IPVisGalley* g = galley ? ipTLGalleyOf(galley) : nullptr;
    if (!g || g->fromSaved)
        return;
    float t = ipTLAlignTolerance(line);
    float width = ipTLGalleyGetWidth(galley);
    for (TLine* p = ipTLGalleyGetFirstLine(galley); p && p->galley == galley; p = ipTLGetNextPara(p)) {
        if (ipTLGetParaAlignCode(p) != 'C')
            continue;
        // In a galley of 400 with t = 3, a line of 398 is looked at again and one of 390 stays
        // centred.
        if (width - (p->bbox.right - p->bbox.left) >= t)
            continue;
        int code = 'L';
        bool neighbour = (p->prev && p->prev->galley == galley) || (p->next && p->next->galley == galley);
        // With company in the galley, the paragraph takes the alignment of the line before it, or
        // 'L' at the head of the chain. As the walk goes downwards, that line has been dealt with
        // already.
        if (neighbour) {
            code = p->prev ? ipTLGetParaAlignCode(p->prev) : 'L';
        } else if (icharIsBullet(static_cast<IChar>(ipTLGetUnichar(p, 0)))) {
            code = 'L';
        } else if (ipTLLikeNeighbours(p, t)) {
            // Alone in its galley, the paragraph stays centred, and its indents are cleared.
            ipTLSetParaReal(p, "TextIndent", 0);
            ipTLSetParaReal(p, "StartIndent", 0);
            ipTLSetParaReal(p, "EndIndent", 0);
            continue;
        }
        ipTLSetAlign(p, code);
    }
}

// Settles a closing paragraph of two lines, too short to show justification by itself, by the
// paragraph above it in the same galley.
void ipTLDetectJustified(IPPage* page)
{
    if (!page)
        return;
    for (Galley* entry = page->galleys; entry; entry = entry->next) {
        IPVis* galley = ipTLGalleyOfEntry(entry);
        IPVisGalley* g = galley ? ipTLGalleyOf(galley) : nullptr;
        TLine* last = galley ? ipTLGalleyGetLastLine(galley) : nullptr;
        // The galley must hold the end of its chain; text that runs on elsewhere has no closing
        // pair here.
        if (!g || g->fromSaved || !last || last->next)
            continue;
        TLine* second = last;
        TLine* first = second->prev;
        if (!first || first->galley != galley || ipTLGetParaStart(second) != first || ipTLCountParaLines(first) != 2)
            continue;
        float t = ipTLAlignTolerance(first);
        TLine* before = first->prev;
        if (!before || before->galley != galley || !ipTLIsRightAligned(first, nullptr, t))
            continue;
        before = ipTLGetParaStart(before);
        // As ipTLIsJustified takes a pair just at the end of a chain, the paragraph before must
        // have three lines or more to pass.
        if (!before || before->galley != galley || !ipTLIsJustified(before, t))
            continue;
        if (ipTLGetNumChars(first) == 0 || ipTLGetNumChars(second) == 0)
            continue;
        IPObj v;
        ipTLSetParaAttrib(first, "TextAlign", ipObjSetName("Justify", &v));
        double angle = inferLineAngle(first);
        const OLKPoint& a = first->chars[0]->layoutQuad.ul;
        const OLKPoint& b = second->chars[0]->layoutQuad.ul;
        OLKPoint d = {b.x - a.x, b.y - a.y};
        // The first line's start minus the second's, along the text: 84 over 72 gives d = -12 and
        // an indent of 12.
        ipTLSetParaReal(first, "TextIndent", static_cast<float>(-inferTurnedX(d, angle)));
    }
}

// Reverses a chain whose lines run up the page, so that reading order goes downwards again.
void ipTLNormalisePara(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    if (!first || !first->next)
        return;
    // Each line must lie more than 2 above the one before it, or nothing is changed: bottoms at
    // 100, 114 and 128 are reversed, 100 and 101.5 are not.
    for (TLine* l = first->next; l; l = l->next)
        if (!(l->bbox.bottom > l->prev->bbox.bottom + 2))
            return;
    std::vector<TLine*> lines;
    for (TLine* l = first; l; l = l->next)
        lines.push_back(l);
    IPVisText* oldMark = nullptr;
    // Fetched while the old paragraph end is still there, since toSpacer overwrites that
    // character.
    IPDict* attrs = ipTLGetParaAttribs(lines.back(), &oldMark);
    auto toSpacer = [](TLine* l) {
        IPVisText* t = l->chars[l->numChars - 1];
        if (t && t->chars && t->chars->count > 0) {
            CharRecord& r = t->chars->records()[0];
            r.code = r.unicode = 0xFFFE;
            t->markerChar = 0;
        }
    };
    for (TLine* l : lines)
        if (ipTLEndsWithBreak(l)) {
            // An old line end now falls inside the text, so its break becomes a space. The spacing
            // is measured after that, when the character already counts as one.
            toSpacer(l);
            ipTLComputeSpacing(l);
        }
    // Turn the links round.
    for (size_t k = 0; k < lines.size(); k++) {
        // The order is walked through the vector, because the links themselves change under the
        // loop.
        TLine* l = lines[k];
        std::swap(l->prev, l->next);
    }
    // The old first line now closes the paragraph, so the attributes move to it.
    TLine* newLast = lines.front();
    if (attrs)
        ipTLSetParaDict(newLast, attrs);
    IPVis* galley = ipTLGetGalley(lines.back());
    if (galley)
        if (Galley* entry = ipTLGalleyGetEntry(galley))
            entry->firstLine = lines.back();
}
