// A page's text lines in content order, and its text.
#include "runway2/olktlines.h"

#include "runway2/olkeditbridge.h"
#include "runway2/olkedittl.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "global/text/olkicuapi.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptljustify.h"
#include "iptldecorate.h"
#include "iptlselect.h"
#include "ipvisual.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlprepare.h"
#include "iptlrunaround.h"
#include "iptltab.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Whether the segment from a to b meets the rectangle.
bool segmentMeetsRect(OLKPoint a, OLKPoint b, const OLKRect& r)
{
    const double box[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
        std::max(r.bottom, r.top)};
    double t0 = 0, t1 = 0;
    return segmentClipToBox(a.x, a.y, b.x, b.y, box, &t0, &t1);
}

bool olktlinesPointInRect(OLKPoint p, const OLKRect& r)
{
    return p.x >= std::min(r.left, r.right) && p.x <= std::max(r.left, r.right) && p.y >= std::min(r.bottom, r.top)
        && p.y <= std::max(r.bottom, r.top);
}

// Whether the quad (a parallelogram) and the rectangle meet.
bool olktlinesQuadMeetsRect(const OLKQuad& q, const OLKRect& r)
{
    const OLKPoint corners[4] = {q.ll, q.ul, q.ur, q.lr};
    for (int i = 0; i < 4; i++)
        if (segmentMeetsRect(corners[i], corners[(i + 1) % 4], r))
            return true;
    // The rectangle wholly inside the quad: its centre is inside.
    OLKPoint c {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    double sign = 0;
    for (int i = 0; i < 4; i++) {
        OLKPoint a = corners[i], b = corners[(i + 1) % 4];
        double cross = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
        if (cross == 0)
            continue;
        if (sign == 0)
            sign = cross;
        else if ((cross > 0) != (sign > 0))
            return false;
    }
    return sign != 0;
}

// The box on the page of a character's glyph box (the box of its outline in
// glyph space, turned and slanted as the text is); false when the font gives
// no outline (a Type 3 glyph, a font without a program, a blank glyph).
bool olktlinesGlyphBox(IPPage* page, IPVisText* run, const CharRecord& record, OLKPoint origin, OLKRect* box)
{
    auto* font = static_cast<IPFont*>(run->font);
    if (!font)
        return false;
    IPRawFont* raw = ipFontGetRawFontIn(font, ipGetBuiltInFontsDir());
    if (!raw || raw->type == IP_PROGRAM_TYPE3) {
        olkClearError();
        return false;
    }
    OLKChain* arena = olkChainCreate(4096);
    IPFontPath* glyph = arena ? ipFontPathCreate(page, arena) : nullptr;
    bool found = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // glyph space
    IPMatrix m;
    if (glyph) {
        IPVisPath* outline = ipFontGetCharPath(ipPageGetDoc(page), run, font, raw, glyph, record.code, font->encoding,
            IP_CHARPATH_NO_HINTS);
        if (outline) {
            IPMatrix fm;
            ipFontGetOutlineMatrix(font, raw, &fm);
            IPMatrix tm = run->textMatrix;
            tm.e = tm.f = 0;
            ipMatrixMultiply(&m, &fm, &tm);
            // The outline's segments are offsets from the point before them
            // (after a closepath from the start of the closed subpath).
            double cx = 0, cy = 0, sx = 0, sy = 0;
            auto take = [&](double x, double y) {
                if (!std::isfinite(x) || !std::isfinite(y))
                    return;
                if (!found) {
                    x0 = x1 = x;
                    y0 = y1 = y;
                    found = true;
                }
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            };
            int walked = 0;
            for (auto* seg = static_cast<const IPPathSegment*>(glyph->firstSegment);
                 seg && walked < IP_PATH_WALK_LIMIT; seg = seg->next, walked++) {
                int kind = IP_SEG_KIND(seg->header), words = IP_SEG_WORDS(seg->header);
                const float* d = seg->data;
                if (kind == IP_SEG_CLOSEPATH) {
                    cx = sx;
                    cy = sy;
                    continue;
                }
                if ((kind != IP_SEG_MOVETO && kind != IP_SEG_LINETO && kind != IP_SEG_CURVETO
                        && kind != IP_SEG_QUAD)
                    || words < 2)
                    continue;
                int points = kind == IP_SEG_CURVETO ? 3 : kind == IP_SEG_QUAD ? 2 : 1;
                if (words < points * 2)
                    continue;
                for (int k = 0; k < points; k++) {
                    cx += d[k * 2];
                    cy += d[k * 2 + 1];
                    take(cx, cy);
                }
                if (kind == IP_SEG_MOVETO) {
                    sx = cx;
                    sy = cy;
                }
            }
        }
        ipFontPathFree(glyph);
    }
    if (arena)
        olkChainFree(arena);
    olkClearError();
    if (!found)
        return false;
    const double corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (int i = 0; i < 4; i++) {
        float x = static_cast<float>(origin.x + corners[i][0] * m.a + corners[i][1] * m.c);
        float y = static_cast<float>(origin.y + corners[i][0] * m.b + corners[i][1] * m.d);
        if (i == 0) {
            box->left = box->right = x;
            box->bottom = box->top = y;
        }
        box->left = std::min(box->left, x);
        box->right = std::max(box->right, x);
        box->bottom = std::min(box->bottom, y);
        box->top = std::max(box->top, y);
    }
    return std::isfinite(box->left) && std::isfinite(box->right) && std::isfinite(box->bottom)
        && std::isfinite(box->top);
}

// Whether a character shows on the page: readers keep a glyph whose glyph box
// reaches into the CropBox, though its baseline may run outside it, and leave
// out one whose glyph box lies wholly outside, though its cell reaches in.
bool olktlinesCharOnPage(IPPage* page, IPVisText* run, int index, OLKPoint start, OLKPoint end, const OLKRect& crop)
{
    if (olktlinesPointInRect(start, crop) && olktlinesPointInRect(end, crop))
        return true;
    OLKQuad q;
    if (run->chars->count == 1 && index == 0)
        q = run->quad;
    else if (!ipTextGetCharQuad(&q, run, index))
        return segmentMeetsRect(start, end, crop);
    if (!olktlinesQuadMeetsRect(q, crop))
        return false;
    const OLKPoint corners[4] = {q.ll, q.ul, q.ur, q.lr};
    bool inside = true;
    for (const OLKPoint& p : corners)
        inside = inside && olktlinesPointInRect(p, crop);
    if (inside)
        return true;
    // A cell across the edge: the glyph's own box decides.
    OLKRect box;
    if (!olktlinesGlyphBox(page, run, run->chars->records()[index], start, &box))
        return segmentMeetsRect(start, end, crop);
    return box.left <= std::max(crop.left, crop.right) && box.right >= std::min(crop.left, crop.right)
        && box.bottom <= std::max(crop.bottom, crop.top) && box.top >= std::min(crop.bottom, crop.top);
}

// One character as the rule sees it: the run it came from (its size,
// spacing and direction) and its records.
struct CharView {
    const IPVisText* run;
    const CharRecord* records;
    int count;
};

enum class Step { Same, Spacer, NewLine };

// The character and word spacing the run puts after the character, in page space.
float spacingOf(const CharView& c)
{
    const IPVisText* t = c.run;
    float tf = t->tfSize;
    if (tf == 0 || !std::isfinite(tf))
        return 0;
    int code = c.records[0].code;
    auto* font = static_cast<IPFont*>(t->font);
    float value = (t->charSpace + (ipFontCodeTakesWordSpacing(font, code) ? t->wordSpace : 0)) / tf
        * std::sqrt(t->textMatrix.a * t->textMatrix.a + t->textMatrix.b * t->textMatrix.b);
    return std::isfinite(value) ? value : 0;
}

// Whether all the character's text is a space (U+0020 or a spacer mark).
bool blankOf(const CharView& c)
{
    for (int k = 0; k < c.count; k++) {
        uint32_t u = c.records[k].unicode;
        if (u != 32 && u != 0xFFFE)
            return false;
    }
    return c.count > 0;
}

// The line rule between consecutive characters a and b: u the advance
// direction of a's run, v = u turned 90 degrees, s = max(1, a's rendered
// size), d = start(b) - end(a).
struct Rule {
    bool have = false;
    OLKPoint end {0, 0}; // of the last character placed
    OLKPoint dir {1, 0};
    bool hasDir = false;
    float size = 1;
    float spacing = 0; // its character and word spacing, page space, for the next of its run
    bool vertical = false; // its font writes vertically

    Step decide(const CharView& c, OLKPoint start, OLKPoint cDir, bool cHasDir, bool sameRun) const
    {
        if (!have)
            return Step::NewLine;
        OLKPoint u = hasDir ? dir : OLKPoint {1, 0};
        OLKPoint v {-u.y, u.x};
        double dx = double(start.x) - end.x, dy = double(start.y) - end.y;
        double du = dx * u.x + dy * u.y, dv = dx * v.x + dy * v.y;
        // Spacing the run asks for between its own characters is part of the
        // character before it, as a reader measures words.
        if (sameRun)
            du -= spacing;
        double cosine = double(u.x) * cDir.x + double(u.y) * cDir.y;
        bool turned = hasDir != cHasDir || (cHasDir && cosine < std::cos(M_PI / 180.0));
        // Readers give each glyph of vertical writing a line of its own.
        if (vertical || ipFontGetWMode(static_cast<const IPFont*>(c.run->font)) != 0)
            return Step::NewLine;
        if (turned || std::fabs(dv) > 0.5 * size || du < -size || !std::isfinite(du) || !std::isfinite(dv))
            return Step::NewLine;
        return du > 0.09 * size ? Step::Spacer : Step::Same;
    }
    void placed(const CharView& c, OLKPoint cEnd, OLKPoint cDir, bool cHasDir)
    {
        have = true;
        end = cEnd;
        dir = cDir;
        hasDir = cHasDir;
        const IPVisText* t = c.run;
        vertical = ipFontGetWMode(static_cast<const IPFont*>(t->font)) != 0;
        size = std::max(1.0f, std::isfinite(t->fontSize) ? t->fontSize : 1.0f);
        spacing = spacingOf(c);
    }
};

// The bounds of the clip a character is drawn under (the intersection of the
// bounds of the clip groups that hold its run); none: not clipped.
struct ClipBounds {
    bool has = false;
    OLKRect box {0, 0, 0, 0};
    // Whether text from under the clip other, from a to b, shows as much
    // under this one: the same bounds, or none here, or a and b inside
    // these (within a point).
    bool takes(const ClipBounds& other, OLKPoint a, OLKPoint b) const
    {
        if (!has)
            return true;
        if (other.has && std::fabs(other.box.left - box.left) < 0.01f && std::fabs(other.box.right - box.right) < 0.01f
            && std::fabs(other.box.bottom - box.bottom) < 0.01f && std::fabs(other.box.top - box.top) < 0.01f)
            return true;
        auto in = [&](OLKPoint p) {
            return p.x >= box.left - 1 && p.x <= box.right + 1 && p.y >= box.bottom - 1 && p.y <= box.top + 1;
        };
        return in(a) && in(b);
    }
};

// The clip bounds of v from the tree's parent index.
ClipBounds clipBoundsOf(const IPVisParents* parents, const IPVis* v)
{
    ClipBounds clip;
    int depth = 0;
    for (IPVis* p = ipVisParentsGet(parents, v); p && depth < 256; p = ipVisParentsGet(parents, p), depth++) {
        if (!ipVisIsClipGroup(p))
            continue;
        const OLKRect* b = ipVisGetBBox(p);
        if (!b)
            continue;
        OLKRect r = rectNormalised(b);
        if (!clip.has) {
            clip.box = r;
            clip.has = true;
        } else {
            clip.box.left = std::max(clip.box.left, r.left);
            clip.box.bottom = std::max(clip.box.bottom, r.bottom);
            clip.box.right = std::min(clip.box.right, r.right);
            clip.box.top = std::min(clip.box.top, r.top);
        }
    }
    return clip;
}

// What the walk makes of the characters: lines of one-character runs, or text.
struct Sink {
    virtual ~Sink() = default;
    // Whether characters come as exploded runs (every run is exploded).
    virtual bool wantsRuns() const = 0;
    // Whether the exploded characters replace their runs in the object tree.
    virtual bool putsIntoTree() const { return false; }
    // A character with the step before it; run is its exploded run when there is one.
    virtual int put(Step step, IPVisText* run, const CharView& c, OLKPoint aEnd, OLKPoint start) = 0;
    // The clip the characters put next are drawn under (sinks that put into the tree).
    virtual void setClip(const ClipBounds&) { }
};

// The properties of the marked content a run was shown in, when they carry
// a replacement text (ActualText) for its glyphs.
IPDict* actualTextOf(const IPVisText* t)
{
    if (t->mcTag.type != IPOBJ_DICT || !t->mcTag.v.dict)
        return nullptr;
    IPObj* text = ipDictGetQuietStr(t->mcTag.v.dict, "ActualText", IPOBJ_STRING);
    return text ? t->mcTag.v.dict : nullptr;
}

} // namespace

IPVisText* olkTLMakeSpacer(IPPage* page, const IPVisText* a, OLKPoint from, OLKPoint to)
{
    auto* s = static_cast<IPVisText*>(olkChainMemdup(page->arena, a, sizeof(IPVisText)));
    if (!s)
        return nullptr;
    s->next = s->prev = s->parent = nullptr;
    s->nextPart = nullptr;
    s->lineLink = nullptr;
    s->decoration = nullptr;
    s->propsOwned = 0;
    // A gap after a leader is no part of it: a spacer that kept the leader's
    // attributes (its TabLeader and Len) would collapse as a second leader,
    // deleting as many characters again, the page number after it first.
    if (s->attribs && ipDictGetQuietStr(s->attribs, "TabLeader", -1))
        s->attribs = nullptr;
    CharRecord r {};
    r.unicode = r.code = 0xFFFE;
    ipCharSetPoints(&r, &from, &to);
    s->chars = ipCharStringCreate(page->arena, &r, 1);
    if (!s->chars)
        return nullptr;
    s->textMatrix.e = from.x;
    s->textMatrix.f = from.y;
    // The spacer takes its own width; the rest of the gap is its word
    // spacing (measured with the line's spacing), so that laying the line
    // out again puts every character back where the page had it.
    s->charSpace = s->wordSpace = s->savedCharSpace = s->savedWordSpace = 0;
    IPMatrix end;
    if (ipTextLayout(s, nullptr, &end) == 0)
        return s;
    olkClearError();
    OLKPoint d {to.x - from.x, to.y - from.y};
    s->quad.ll = {a->quad.lr.x, a->quad.lr.y};
    s->quad.ul = {a->quad.ur.x, a->quad.ur.y};
    s->quad.lr = {s->quad.ll.x + d.x, s->quad.ll.y + d.y};
    s->quad.ur = {s->quad.ul.x + d.x, s->quad.ul.y + d.y};
    s->layoutQuad = s->quad;
    ipQuadGetBBox(&s->bbox, &s->quad);
    return s;
}

namespace {

// Whether an object stands in a page's object tree (has a place there).
bool inTree(const IPVis* v)
{
    return v && (v->prev || v->next || v->parent);
}

} // namespace

int olkTLineEndWithSpacer(TLine* line)
{
    if (!line || line->numChars == 0 || !line->page)
        return 0;
    IPVisText* last = line->chars[line->numChars - 1];
    if (!last->chars || last->chars->count == 0)
        return 0;
    OLKPoint start, end;
    ipCharGetPoints(&last->chars->records()[last->chars->count - 1], &start, &end);
    double dx = double(end.x) - start.x, dy = double(end.y) - start.y;
    double length = std::hypot(dx, dy);
    double width = 0.25 * std::max(1.0f, std::fabs(last->fontSize));
    OLKPoint to = end;
    if (length > 0) {
        to.x = static_cast<float>(end.x + dx / length * width);
        to.y = static_cast<float>(end.y + dy / length * width);
    } else {
        to.x = static_cast<float>(end.x + width);
    }
    IPVisText* s = olkTLMakeSpacer(line->page, last, end, to);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (inTree(last))
        ipPageInsertVisAfter(line->page, last, s);
    return ipTLAppendChar(line, s);
}

namespace {

// Lines of one-character runs, spacers between words.
struct LineSink : Sink {
    IPPage* page;
    bool intoTree; // the characters take the place of their runs in the object tree
    TLine* first = nullptr;
    TLine* line = nullptr;
    IPVisText* previous = nullptr;
    bool previousBlank = false; // the last character placed is a space
    // The clip each line's first character is drawn under: its galley will
    // stand there in the tree.
    std::unordered_map<const TLine*, ClipBounds> clips;
    ClipBounds clip; // of the run the next characters come from
    LineSink(IPPage* p, bool tree)
        : page(p)
        , intoTree(tree)
    { }
    bool wantsRuns() const override { return true; }
    bool putsIntoTree() const override { return intoTree; }
    void setClip(const ClipBounds& runClip) override { clip = runClip; }
    int put(Step step, IPVisText* run, const CharView& c, OLKPoint aEnd, OLKPoint start) override
    {
        // A space character already parts the words: a gap beside it needs
        // no spacer (a saved line shows its word spacing as such gaps). A
        // glyph under a replacement text is that text, however it draws.
        bool blank = blankOf(c) && !(run && actualTextOf(run));
        if (step == Step::Spacer && (blank || previousBlank))
            step = Step::Same;
        previousBlank = blank;
        if (step == Step::NewLine) {
            TLine* made = ipTLCreate(page);
            if (!made)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            ipTLLink(line, made);
            if (!first)
                first = made;
            line = made;
            if (intoTree && clip.has)
                clips[made] = clip;
        } else if (step == Step::Spacer) {
            IPVisText* s = olkTLMakeSpacer(page, previous, aEnd, start);
            if (!s)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // The spacer stands in the object tree beside the character it
            // follows, so a galley gathers it with the line (the writer shows
            // no glyph for it).
            if (intoTree && inTree(previous))
                ipPageInsertVisAfter(page, previous, s);
            if (int rc = ipTLAppendChar(line, s))
                return rc;
        }
        if (int rc = ipTLAppendChar(line, run))
            return rc;
        previous = run;
        return 0;
    }
};

// A glyph whose text is several characters (a ligature, a glyph mapped to a
// word) is read as several records of its code, each a share of its
// advance. The page's own text keeps such a glyph one character of one
// record, whose text its font gives: laid out again, each share would take
// the whole advance and the glyph be drawn once per share.
void joinGlyphShares(OLKChain* arena, IPVisText** runs, int* count)
{
    auto extentOf = [](const CharRecord& r) {
        OLKPoint a, b;
        ipCharGetPoints(&r, &a, &b);
        return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    };
    int out = 0;
    for (int i = 0; i < *count;) {
        IPVisText* first = runs[i];
        const CharRecord& r = first->chars->records()[0];
        auto* font = static_cast<IPFont*>(first->font);
        double full = font && first->chars->count == 1
            ? std::fabs(double(ipFontGetCharWidthOrDefault(font, r.code, -1)) / 1000.0 * first->fontSize)
            : 0;
        olkClearError();
        int j = i + 1;
        double sum = extentOf(r);
        if (full > 0 && sum < 0.99 * full) {
            OLKPoint end;
            ipCharGetPoints(&r, nullptr, &end);
            while (j < *count && runs[j]->font == first->font && runs[j]->chars->count == 1) {
                const CharRecord& q = runs[j]->chars->records()[0];
                OLKPoint start, next;
                ipCharGetPoints(&q, &start, &next);
                double e = extentOf(q);
                if (q.code != r.code || std::fabs(start.x - end.x) > 0.01f || std::fabs(start.y - end.y) > 0.01f
                    || sum + e > 1.01 * full)
                    break;
                sum += e;
                end = next;
                j++;
            }
        }
        if (j - i > 1) {
            // One record over the whole advance: the font gives its text.
            CharRecord whole = r;
            OLKPoint start, end;
            ipCharGetPoints(&r, &start, nullptr);
            ipCharGetPoints(&runs[j - 1]->chars->records()[0], nullptr, &end);
            ipCharSetPoints(&whole, &start, &end);
            CharString* joined = ipCharStringCreate(arena, &whole, 1);
            if (joined) {
                first->chars = joined;
                first->quad.lr = runs[j - 1]->quad.lr;
                first->quad.ur = runs[j - 1]->quad.ur;
                first->layoutQuad = first->quad;
                ipQuadGetBBox(&first->bbox, &first->quad);
            } else {
                olkClearError();
                j = i + 1;
            }
        }
        runs[out++] = first;
        i = j;
    }
    *count = out;
}

// Replaces the exploded characters of a run by one character per unit of the
// replacement text, spread evenly over the run's extent. The array keeps its
// size: the text's units beyond the run's characters are not shown.
int replaceByActualText(IPPage* page, IPDict* span, IPVisText** runs, int* count)
{
    IPObj* value = ipDictGetQuietStr(span, "ActualText", IPOBJ_STRING);
    IChar* text = value ? ipStringDecodeText(value->v.string) : nullptr;
    if (!text) {
        olkClearError();
        *count = 0;
        return 0;
    }
    int n = static_cast<int>(istrlen(text));
    if (*count == 0 || n == 0) {
        std::free(text);
        *count = 0;
        return 0;
    }
    OLKPoint from, to;
    ipCharGetPoints(runs[0]->chars->records(), &from, nullptr);
    ipCharGetPoints(runs[*count - 1]->chars->records(), nullptr, &to);
    IPVisText* model = runs[0];
    // Whole code points: a surrogate pair stays on one character.
    std::vector<int> starts;
    for (int k = 0; k < n; k++)
        if (!(k > 0 && text[k] >= 0xDC00 && text[k] < 0xE000 && text[k - 1] >= 0xD800
                && text[k - 1] < 0xDC00))
            starts.push_back(k);
    int points = static_cast<int>(starts.size());
    int made = std::min(points, *count);
    // More code points than characters: the last character takes the rest.
    for (int i = 0; i < made; i++) {
        int first = starts[i], last = i == made - 1 ? n - 1 : starts[i + 1] - 1;
        auto* c = static_cast<IPVisText*>(olkChainMemdup(page->arena, model, sizeof(IPVisText)));
        if (!c) {
            std::free(text);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        c->chars = ipCharStringAlloc(page->arena, last - first + 1);
        if (!c->chars) {
            std::free(text);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        c->chars->count = 0;
        for (int k = first; k <= last; k++) {
            CharRecord r {};
            r.unicode = r.code = text[k];
            float t0 = float(k) / n, t1 = float(k + 1) / n;
            OLKPoint s {from.x + (to.x - from.x) * t0, from.y + (to.y - from.y) * t0};
            OLKPoint e {from.x + (to.x - from.x) * t1, from.y + (to.y - from.y) * t1};
            ipCharSetPoints(&r, &s, &e);
            c->chars->records()[c->chars->count++] = r;
        }
        c->runFlags |= IP_RUN_UNICODE;
        OLKPoint s;
        ipCharGetPoints(c->chars->records(), &s, nullptr);
        c->textMatrix.e = s.x;
        c->textMatrix.f = s.y;
        runs[i] = c;
    }
    std::free(text);
    *count = made;
    return 0;
}

} // namespace

void olkTLPutCharsInTree(IPPage* page, IPVisText* run, IPVisText** chars, int* count)
{
    if (*count <= 0)
        return;
    joinGlyphShares(page->arena, chars, count);
    for (int i = 1; i < *count; i++)
        ipVisLink(chars[i - 1], chars[i]);
    chars[*count - 1]->next = nullptr;
    // (The chain insert walks the rest of the tree after the chain: per run
    // that made large pages quadratic.)
    ipPageInsertVisAfter(page, run, chars[0]);
    ipPageRemoveVis(page, run);
}

void olkTLinesFinish(TLine* first)
{
    for (TLine* line = first; line; line = line->next) {
        if (line->numChars == 0)
            continue;
        IPVisText* c = line->chars[0];
        line->origin = {c->textMatrix.e, c->textMatrix.f};
        OLKQuad q {line->origin, line->origin, line->origin, line->origin};
        if (line->page && line->page->rotation && line->page->rotation->quadFunction)
            line->page->rotation->quadFunction(line->page->rotation, &q);
        line->baseline = q.ll.y;
        float size = 0;
        for (int i = 0; i < line->numChars; i++) {
            int u = ipTLGetUnichar(line, i);
            if (u != 32 && u != 0xFFFE && u != 0xFFFC && std::isfinite(line->chars[i]->fontSize))
                size = std::max(size, line->chars[i]->fontSize);
        }
        line->fontSize = size;
        ipTLComputeBBox(line);
    }
}

namespace {

void appendUtf8(std::string& out, uint32_t u)
{
    char bytes[4];
    out.append(bytes, istrPutUtf8(bytes, u));
}

// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their presentation forms and supplements).
bool olktlinesIsRtl(uint32_t u)
{
    return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFE)
        || (u >= 0x10800 && u <= 0x10FFF) || (u >= 0x1E800 && u <= 0x1EFFF);
}

bool olktlinesIsDigit(uint32_t u)
{
    return (u >= '0' && u <= '9') || (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9);
}

// Letters that set a line's direction left to right: Latin, Greek, Cyrillic
// and the other scripts outside the right-to-left blocks; marks, digits,
// punctuation and symbols take the direction of the letters around them.
bool olktlinesIsLtr(uint32_t u)
{
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return true;
    if (u < 0xC0 || u == 0xD7 || u == 0xF7 || olktlinesIsRtl(u) || olktlinesIsDigit(u))
        return false;
    if ((u >= 0x0300 && u <= 0x036F) || (u >= 0x2000 && u <= 0x2BFF) || (u >= 0x3000 && u <= 0x303F)
        || (u >= 0xFE00 && u <= 0xFE6F) || (u >= 0xFF00 && u <= 0xFF20))
        return false;
    if ((u >= 0xFFF0 && u <= 0xFFFF) || (u >= 0x1F000 && u <= 0x1FAFF) || (u >= 0xE000 && u <= 0xF8FF))
        return false;
    return true;
}

// A line read in the order its glyphs stand on the page, left to right, put
// into reading order: each stretch of right-to-left letters (with the marks,
// spaces, digits and punctuation between them) is turned round, and the
// numbers inside it turned back, as their digits read left to right. The
// units are turned round glyph by glyph: starts marks each glyph's first
// unit, and the text a glyph stands for (a ligature) is in reading order.
void olktlinesVisualToLogical(std::vector<uint32_t>& text, const std::vector<uint8_t>& starts)
{
    struct Glyph {
        size_t from, to;
        bool rtl, ltr, digit;
    };
    std::vector<Glyph> glyphs;
    bool anyRtl = false;
    for (size_t i = 0; i < text.size(); i++) {
        if (glyphs.empty() || (i < starts.size() && starts[i]))
            glyphs.push_back({i, i, false, false, true});
        Glyph& g = glyphs.back();
        g.to = i + 1;
        g.rtl = g.rtl || olktlinesIsRtl(text[i]);
        g.ltr = g.ltr || olktlinesIsLtr(text[i]);
        g.digit = g.digit && olktlinesIsDigit(text[i]);
        anyRtl = anyRtl || g.rtl;
    }
    if (!anyRtl)
        return;
    auto separator = [&](const Glyph& g) {
        if (g.to - g.from != 1)
            return false;
        uint32_t u = text[g.from];
        return u == '.' || u == ',' || u == ':';
    };
    size_t n = glyphs.size();
    for (size_t i = 0; i < n;) {
        if (!glyphs[i].rtl) {
            i++;
            continue;
        }
        size_t last = i;
        for (size_t j = i + 1; j < n && (glyphs[j].rtl || !glyphs[j].ltr); j++)
            if (glyphs[j].rtl)
                last = j;
        std::reverse(glyphs.begin() + i, glyphs.begin() + last + 1);
        for (size_t k = i; k <= last;) {
            if (!glyphs[k].digit) {
                k++;
                continue;
            }
            size_t end = k;
            while (end + 1 <= last
                && (glyphs[end + 1].digit
                    || (end + 2 <= last && separator(glyphs[end + 1]) && glyphs[end + 2].digit)))
                end++;
            std::reverse(glyphs.begin() + k, glyphs.begin() + end + 1);
            k = end + 1;
        }
        i = last + 1;
    }
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (const Glyph& g : glyphs)
        out.insert(out.end(), text.begin() + g.from, text.begin() + g.to);
    text.swap(out);
}

} // namespace

bool olkCharShowsOnPage(IPPage* page, IPVisText* run, int index)
{
    if (!page || !run || !run->chars || index < 0 || index >= run->chars->count)
        return false;
    OLKPoint start, end;
    ipCharGetPoints(run->chars->records() + index, &start, &end);
    return olktlinesCharOnPage(page, run, index, start, end, page->cropBox);
}

bool olkCharKeptForEditing(IPPage* page, IPVisText* run, int index)
{
    // A saved text box's overset lines lie below it, off the page when the
    // box sits low: they are the chain's text all the same.
    if (run && ipTextHasGalleyId(run))
        return true;
    return olkCharShowsOnPage(page, run, index);
}

namespace {

// The characters of the page's text runs in tree order (placeholders, hidden
// runs and characters outside the CropBox left out), each with the rule's step.
int walk(IPPage* page, Sink& sink)
{
    int status = 0;
    IPVis* v = ipPageGetFirstVisObj(page, &status);
    Rule rule;
    IPDict* actualSpan = nullptr; // the marked content whose ActualText was taken last
    OLKRect crop = page->cropBox;
    CharString* one = sink.wantsRuns() ? nullptr : ipCharStringAlloc(nullptr, 1);
    if (!sink.wantsRuns() && !one)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Lines that become galleys stay under one clip: a galley stands in one
    // place of the tree, under the clip of its first character, and a
    // character gathered into it from under another clip whose bounds it
    // lies outside would be clipped away once the page is written anew (a
    // table row whose cells clip their own text). Text read alone is not
    // parted so.
    IPVisParents* parents = sink.putsIntoTree() ? ipVisParentsCreate(ipPageGetFirstVis(page)) : nullptr;
    ClipBounds runClip, lineClip;
    auto placeChar = [&](IPVisText* run, const CharView& c, OLKPoint dir, bool hasDir, bool sameRun) {
        OLKPoint start, end;
        ipCharGetPoints(c.records, &start, nullptr);
        ipCharGetPoints(c.records + c.count - 1, nullptr, &end);
        // A blank that takes no room (no width, no spacing) parts nothing:
        // readers measure words by the gaps the glyphs leave.
        if (start.x == end.x && start.y == end.y && blankOf(c) && spacingOf(c) == 0)
            return 0;
        Step step = rule.decide(c, start, dir, hasDir, sameRun);
        if (sink.putsIntoTree()) {
            if (step != Step::NewLine && !lineClip.takes(runClip, start, end))
                step = Step::NewLine;
            if (step == Step::NewLine)
                lineClip = runClip;
        }
        OLKPoint aEnd = rule.end;
        if (int rc = sink.put(step, run, c, aEnd, start))
            return rc;
        rule.placed(c, end, dir, hasDir);
        return 0;
    };
    int rc = 0;
    for (; v && !rc; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (!t->chars || t->chars->count == 0)
            continue;
        // What the page does not show (a layer that is off, as its group or
        // membership decides) is not read either.
        if (ipVisIsHidden(page, v))
            continue;
        if (sink.putsIntoTree()) {
            runClip = clipBoundsOf(parents, v);
            sink.setClip(runClip);
        }
        // Glyphs shown under a replacement text read as that text, once for
        // the whole marked span. Lines that become the page's own text keep
        // the glyphs the page draws; the writer puts the span back around
        // them.
        IPDict* actual = sink.putsIntoTree() ? nullptr : actualTextOf(t);
        if (actual && actual == actualSpan)
            continue;
        actualSpan = actual;
        if (sink.wantsRuns() || actual) {
            int count = 0;
            IPVisText** runs = ipTextExplode(page->arena, t, &count);
            if (!runs) {
                rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                break;
            }
            if (actual) {
                rc = replaceByActualText(page, actual, runs, &count);
            } else if (sink.putsIntoTree() && count > 0) {
                olkTLPutCharsInTree(page, t, runs, &count);
                v = runs[count - 1];
            }
            IPVisText* previous = nullptr;
            for (int i = 0; i < count && !rc; i++) {
                IPVisText* c = runs[i];
                OLKPoint start, end;
                ipCharGetPoints(c->chars->records(), &start, &end);
                if (!(sink.putsIntoTree() && ipTextHasGalleyId(c)) && !olktlinesCharOnPage(page, c, 0, start, end, crop))
                    continue;
                OLKPoint dir {1, 0};
                bool hasDir = ipTextGetDirection(c, &dir) != 0;
                rc = placeChar(c, {c, c->chars->records(), c->chars->count}, dir, hasDir,
                    i > 0 && previous == runs[i - 1]);
                previous = c;
            }
            std::free(runs);
            continue;
        }
        // Text alone: the run's own records, as explode would give them.
        OLKPoint dir {1, 0};
        bool hasDir = ipTextGetDirection(t, &dir) != 0;
        auto* font = static_cast<IPFont*>(t->font);
        int previousIndex = -1, placedIndex = -2;
        for (int i = 0; i < t->chars->count && !rc; i++) {
            const CharRecord& r = t->chars->records()[i];
            if (ipTextCharIsDummy(&r))
                continue;
            one->records()[0] = r;
            one->count = 1;
            ipFontMarkBlankGlyphs(font, one);
            OLKPoint start, end;
            ipCharGetPoints(one->records(), &start, &end);
            bool sameRun = previousIndex >= 0 && placedIndex == previousIndex;
            previousIndex = i;
            if (!olktlinesCharOnPage(page, t, i, start, end, crop))
                continue;
            rc = placeChar(nullptr, {t, one->records(), 1}, dir, hasDir, sameRun);
            placedIndex = i;
        }
    }
    std::free(one);
    ipVisParentsFree(parents);
    return rc;
}

// The text of the lines as UTF-8: U+0020, 0xFFFC, 0xFFFE and values below 32
// (0 too: a code without text) read as spaces, runs of spaces collapse, lines
// are trimmed and empty ones dropped; a surrogate pair may lie across two
// characters.
struct TextSink : Sink {
    std::string out;
    std::vector<uint32_t> line;
    std::vector<uint8_t> starts; // 1 where a glyph's units start in line
    bool glyphStart = true; // whether the next unit starts a glyph
    bool pendingSpace = false;
    // Glyphs of the line that start before or after the one drawn ahead of
    // them: a line mostly drawn backwards was drawn in reading order, whatever
    // its script (a calligraphic face steps back within its words too).
    int backwardSteps = 0, forwardSteps = 0;
    bool hasLast = false;
    OLKPoint lastStart {0, 0};
    const IPVisText* lastRun = nullptr;
    int lastCode = -1, lastUnicode = -1;
    uint32_t high = 0; // a high surrogate waiting for its low half

    bool wantsRuns() const override { return false; }
    void unit(uint32_t u)
    {
        if (high) {
            uint32_t h = high;
            high = 0;
            if (u >= 0xDC00 && u < 0xE000) {
                text(0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            text(0xFFFD);
        }
        if (u >= 0xD800 && u < 0xDC00) {
            high = u;
            return;
        }
        if (u >= 0xDC00 && u < 0xE000)
            u = 0xFFFD;
        // 0 is a code the font gives no text for: no character, but its
        // glyph's room parts the words around it, as a space does.
        if (u <= 32 || u == 0xFFFC || u == 0xFFFE) {
            pendingSpace = !line.empty();
            return;
        }
        text(u);
    }
    void text(uint32_t u)
    {
        if (pendingSpace) {
            line.push_back(' ');
            starts.push_back(1);
            glyphStart = true;
        }
        pendingSpace = false;
        line.push_back(u);
        starts.push_back(glyphStart ? 1 : 0);
        glyphStart = false;
    }
    void endLine()
    {
        if (high) {
            high = 0;
            text(0xFFFD);
        }
        if (!line.empty()) {
            // Glyphs set left to right in right-to-left script read back to front.
            if (backwardSteps <= forwardSteps)
                olktlinesVisualToLogical(line, starts);
            for (uint32_t u : line)
                appendUtf8(out, u);
            out += '\n';
        }
        line.clear();
        starts.clear();
        pendingSpace = false;
        backwardSteps = forwardSteps = 0;
        hasLast = false;
    }
    int put(Step step, IPVisText*, const CharView& c, OLKPoint, OLKPoint) override
    {
        if (step == Step::NewLine)
            endLine();
        OLKPoint s, e;
        ipCharGetPoints(c.records, &s, nullptr);
        ipCharGetPoints(c.records + c.count - 1, nullptr, &e);
        double ux = double(e.x) - s.x, uy = double(e.y) - s.y;
        double length = std::hypot(ux, uy);
        if (hasLast && length > 0 && std::isfinite(length)) {
            double step = ((double(s.x) - lastStart.x) * ux + (double(s.y) - lastStart.y) * uy) / length;
            if (step < -0.01)
                backwardSteps++;
            else if (step > 0.01)
                forwardSteps++;
        }
        // The units of one code (a ligature's letters, split over its extent)
        // follow each other with the code and differ in their text; the same
        // glyph twice repeats its text.
        glyphStart = !(hasLast && step == Step::Same && c.run == lastRun && c.count == 1
            && c.records[0].code == lastCode && c.records[0].unicode != lastUnicode);
        lastStart = s;
        lastRun = c.run;
        lastCode = c.records[0].code;
        lastUnicode = c.records[0].unicode;
        hasLast = true;
        if (step == Step::Spacer)
            unit(0xFFFE);
        for (int k = 0; k < c.count; k++)
            unit(c.records[k].unicode);
        return 0;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Galleys of the page's lines: saved-galley runs, blocks, paragraph ends and
// the chaining of blocks, worked out over the lines' geometry alone.

namespace {

// A line seen in its own frame: u its advance direction, v = u turned 90
// degrees; along-u extent of its glyphs, across-u place of its baseline.
struct LineGeometry {
    TLine* line = nullptr;
    OLKPoint u {1, 0};
    double left = 0, right = 0; // along u
    double base = 0; // across u (grows upwards for horizontal text)
    double size = 1;
    double firstWord = 0; // along-u width of its first word
    double minSpace = -1; // narrowest space or spacer, -1 when none
    uint32_t savedId = 0; // the saved galley id its characters carry, 0 for none
    ClipBounds clip; // the clip its first character is drawn under
    OLKPoint from {0, 0}, to {0, 0}; // its first character's start, its last one's end (page space)
};

bool validGalleyId(uint32_t id)
{
    return id >= 1 && id <= 0x7FFFFFFEu;
}

bool isSpaceValue(int u)
{
    return u == 32 || u == 0xFFFE || u == 0xFFFC || (u >= 0 && u < 32);
}

LineGeometry measureLine(TLine* line)
{
    LineGeometry g;
    g.line = line;
    g.size = line->fontSize > 0 && std::isfinite(line->fontSize) ? line->fontSize : 1;
    if (line->numChars == 0)
        return g;
    OLKPoint dir {1, 0};
    if (ipTextGetDirection(line->chars[0], &dir) && std::isfinite(dir.x) && std::isfinite(dir.y))
        g.u = dir;
    OLKPoint v {-g.u.y, g.u.x};
    auto along = [&](OLKPoint p) { return double(p.x) * g.u.x + double(p.y) * g.u.y; };
    bool have = false;
    bool inFirstWord = true, seenWord = false;
    double wordStart = 0;
    // The line's text for the line breaker, and each character's extent.
    std::vector<uint16_t> text(static_cast<size_t>(line->numChars), 32);
    std::vector<double> starts(text.size(), NAN), ends(text.size(), NAN);
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* c = line->chars[i];
        if (!c->chars || c->chars->count == 0)
            continue;
        OLKPoint s, e;
        ipCharGetPoints(c->chars->records(), &s, nullptr);
        ipCharGetPoints(c->chars->records() + c->chars->count - 1, nullptr, &e);
        double a = along(s), b = along(e);
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        int value = ipTLGetUnichar(line, i);
        bool space = isSpaceValue(value);
        if (!space && value > 0 && value <= 0xFFFF)
            text[i] = static_cast<uint16_t>(value);
        starts[i] = a;
        ends[i] = b;
        if ((value == 32 || value == 0xFFFE) && b > a)
            g.minSpace = g.minSpace < 0 ? b - a : std::min(g.minSpace, b - a);
        if (!have) {
            g.left = std::min(a, b);
            g.right = std::max(a, b);
            have = true;
        } else {
            g.left = std::min({g.left, a, b});
            g.right = std::max({g.right, a, b});
        }
        if (inFirstWord) {
            if (space && seenWord) {
                inFirstWord = false;
            } else if (!space) {
                if (!seenWord)
                    wordStart = a;
                seenWord = true;
                g.firstWord = std::max(g.firstWord, b - wordStart);
            }
        }
        if (!g.savedId && validGalleyId(c->galleyId) && !space)
            g.savedId = c->galleyId;
    }
    // The layout breaks lines where the line breaker allows, not at spaces
    // alone ("}" before "@", between ideographs): the first word is what
    // comes before the first such break.
    int first = 0;
    while (first < line->numChars && (text[first] == 32 || !std::isfinite(starts[first])))
        first++;
    if (first < line->numChars) {
        UBreakIterator* breaker = ipTLOpenLineBreaker(text.data(), line->numChars, nullptr);
        if (breaker) {
            int end = ubrk_following(breaker, first);
            if (end == UBRK_DONE || end > line->numChars)
                end = line->numChars;
            double right = NAN;
            for (int i = first; i < end; i++)
                if (text[i] != 32 && std::isfinite(ends[i]))
                    right = std::isfinite(right) ? std::max(right, ends[i]) : ends[i];
            double width = right - starts[first];
            if (std::isfinite(width) && width > 0 && width < g.firstWord)
                g.firstWord = width;
        }
        if (breaker)
            ubrk_close(breaker);
    }
    g.base = double(line->origin.x) * v.x + double(line->origin.y) * v.y;
    if (!std::isfinite(g.base))
        g.base = 0;
    return g;
}

bool sameDirection(const LineGeometry& a, const LineGeometry& b)
{
    return double(a.u.x) * b.u.x + double(a.u.y) * b.u.y >= std::cos(M_PI / 180.0);
}

// One run of lines that becomes one galley: consecutive lines of the
// content order.
struct GalleyRun {
    int first = 0, last = 0; // indexes into the measured lines
    uint32_t id = 0; // the saved id, 0 for a block of new text
    bool chainedToNext = false; // its last line runs on into the next run
    double left = 0, right = 0; // along u, over its lines
};

// The plan of the page's galleys: runs and which lines end a paragraph.
struct GalleyPlan {
    std::vector<LineGeometry> lines;
    std::vector<GalleyRun> runs;
    std::vector<char> endsPara; // per line: a paragraph mark goes at its end
};

// Lines whose characters carry a saved galley id form that galley's run (an
// id met again after another run starts new text); the others form blocks:
// a line joins the block above it when it runs the same way, overlaps the
// block's extent and its baseline lies below the last line's by no more
// than twice that line's font size.
void planRuns(GalleyPlan& plan)
{
    std::vector<uint32_t> used;
    int n = static_cast<int>(plan.lines.size());
    for (int i = 0; i < n; i++) {
        const LineGeometry& g = plan.lines[i];
        uint32_t id = g.savedId;
        if (id && std::find(used.begin(), used.end(), id) != used.end()
            && !(!plan.runs.empty() && plan.runs.back().id == id))
            id = 0;
        if (!plan.runs.empty()) {
            GalleyRun& run = plan.runs.back();
            const LineGeometry& last = plan.lines[run.last];
            bool joins = false;
            if (run.id || id) {
                joins = run.id == id;
            } else {
                double gap = last.base - g.base;
                joins = sameDirection(last, g) && g.left < run.right && g.right > run.left && gap > 0
                    && gap <= 2 * last.size && plan.lines[run.first].clip.takes(g.clip, g.from, g.to);
            }
            if (joins) {
                run.last = i;
                run.left = std::min(run.left, g.left);
                run.right = std::max(run.right, g.right);
                continue;
            }
        }
        if (id)
            used.push_back(id);
        GalleyRun run;
        run.first = run.last = i;
        run.id = id;
        run.left = g.left;
        run.right = g.right;
        plan.runs.push_back(run);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whether a line stands centred in its block: short of both edges by the
// same amount, within a point or 2 % of the block's width.
bool centredInRun(const LineGeometry& g, const GalleyRun& run)
{
    double left = g.left - run.left, right = run.right - g.right;
    double tolerance = std::max(1.0, 0.02 * (run.right - run.left));
    return left > tolerance && std::fabs(left - right) <= tolerance;
}

// Paragraph ends of a block: a line ends its paragraph when the next line's
// first word and a space would have fitted before the block's right edge
// (in a centred block, where two lines at least stand centred, within the
// block's width: a centred line grows on both sides), when the gap to the
// next line exceeds 1.5 times the block's usual spacing, or when the next
// line is indented by more than one font size. The block's last line ends
// one too (unless the block runs on into the next).
void planParagraphs(GalleyPlan& plan, const GalleyRun& run)
{
    std::vector<double> gaps;
    double space = -1;
    for (int i = run.first; i <= run.last; i++) {
        const LineGeometry& g = plan.lines[i];
        if (i > run.first)
            gaps.push_back(plan.lines[i - 1].base - g.base);
        if (g.minSpace > 0)
            space = space < 0 ? g.minSpace : std::min(space, g.minSpace);
    }
    double usual = median(gaps);
    int centred = 0;
    for (int i = run.first; i <= run.last; i++)
        centred += centredInRun(plan.lines[i], run) ? 1 : 0;
    for (int i = run.first; i < run.last; i++) {
        const LineGeometry& a = plan.lines[i];
        const LineGeometry& b = plan.lines[i + 1];
        double wordSpace = space > 0 ? std::max(space, 0.15 * a.size) : 0.25 * a.size;
        double room = run.right - a.right;
        if (centred >= 2 && centredInRun(a, run))
            room += a.left - run.left;
        bool fits = wordSpace + b.firstWord <= room;
        bool gapped = usual > 0 && a.base - b.base > 1.5 * usual + 1e-3;
        bool indented = b.left - a.left > a.size;
        plan.endsPara[i] = fits || gapped || indented;
    }
    plan.endsPara[run.last] = !run.chainedToNext;
}

// Blocks run on into the next block (no mark between) when the block's last
// line is full (its right edge within twice its font size of the block's
// right) and the next block in content order starts a column (its top
// within twice the font size of the chain's first block's top) with the
// same font size.
void planChains(GalleyPlan& plan)
{
    int head = -1; // the first run of the chain being built
    for (size_t r = 0; r < plan.runs.size(); r++) {
        GalleyRun& run = plan.runs[r];
        if (run.id) {
            head = -1;
            continue;
        }
        if (head < 0)
            head = static_cast<int>(r);
        if (r + 1 >= plan.runs.size() || plan.runs[r + 1].id)
            continue;
        const LineGeometry& last = plan.lines[run.last];
        const LineGeometry& next = plan.lines[plan.runs[r + 1].first];
        const LineGeometry& top = plan.lines[plan.runs[head].first];
        bool full = run.right - last.right <= 2 * last.size;
        bool column = std::fabs((top.base + top.size) - (next.base + next.size)) <= 2 * top.size;
        bool sameSize = std::fabs(last.size - next.size) <= 0.05 * std::max(last.size, next.size);
        run.chainedToNext = full && column && sameSize && sameDirection(last, next);
        if (!run.chainedToNext)
            head = -1;
    }
}

GalleyPlan planGalleys(IPDoc* doc, TLine* first, const std::unordered_map<const TLine*, ClipBounds>& clips)
{
    GalleyPlan plan;
    std::vector<std::pair<uint32_t, bool>> known; // saved ids and whether the document has their dictionary
    for (TLine* line = first; line; line = line->next) {
        LineGeometry g = measureLine(line);
        if (auto it = clips.find(line); it != clips.end())
            g.clip = it->second;
        if (line->numChars > 0) {
            IPVisText* head = line->chars[0];
            if (head->chars && head->chars->count > 0)
                ipCharGetPoints(head->chars->records(), &g.from, nullptr);
            IPVisText* last = line->chars[line->numChars - 1];
            if (last->chars && last->chars->count > 0)
                ipCharGetPoints(last->chars->records() + last->chars->count - 1, nullptr, &g.to);
        }
        // An id without a saved dictionary is no saved galley (and may be
        // one the document's counter gives to a new galley).
        if (g.savedId) {
            auto it = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == g.savedId; });
            if (it == known.end()) {
                known.emplace_back(g.savedId, ipStyleFindGalley(doc, static_cast<int>(g.savedId)) != nullptr);
                it = known.end() - 1;
            }
            if (!it->second)
                g.savedId = 0;
        }
        plan.lines.push_back(g);
    }
    olkClearError();
    plan.endsPara.assign(plan.lines.size(), 0);
    planRuns(plan);
    planChains(plan);
    for (const GalleyRun& run : plan.runs)
        if (!run.id)
            planParagraphs(plan, run);
    return plan;
}

} // namespace

// ---------------------------------------------------------------------------
// Making the planned galleys

namespace {

// The most common (font, size) pair of the characters of lines [from, to]
// that are neither spaces nor markers; the first pair wins ties. Size 0 when
// there is none.
void paragraphFont(TLine* from, TLine* to, IPFont** font, float* size)
{
    struct Count {
        IPFont* font;
        float size;
        int n;
    };
    std::vector<Count> counts;
    for (TLine* line = from; line; line = line->next) {
        for (int i = 0; i < line->numChars; i++) {
            IPVisText* c = line->chars[i];
            if (isSpaceValue(ipTLGetUnichar(line, i)) || ipTLCharIsMarker(line, i) || !std::isfinite(c->fontSize))
                continue;
            auto* f = static_cast<IPFont*>(c->font);
            auto it = std::find_if(counts.begin(), counts.end(),
                [&](const Count& k) { return k.font == f && std::fabs(k.size - c->fontSize) < 0.0005f; });
            if (it != counts.end())
                it->n++;
            else if (counts.size() < 500)
                counts.push_back({f, c->fontSize, 1});
        }
        if (line == to)
            break;
    }
    *font = nullptr;
    *size = 0;
    int best = 0;
    for (const Count& k : counts) {
        if (k.n > best) {
            best = k.n;
            *font = k.font;
            *size = k.size;
        }
    }
}

// Ends the paragraph of lines [from, to] with a paragraph mark at the end of
// its last line, holding the Para dictionary its text was read with, else one
// derived from the named style of its most common font and size. 0 or the
// error.
} // namespace

int olkTLineEndParagraph(IPPage* page, TLine* from, TLine* to)
{
    if (to->numChars == 0 || ipTLEndsWithBreak(to))
        return 0;
    IPFont* font = nullptr;
    float size = 0;
    paragraphFont(from, to, &font, &size);
    if (size <= 0)
        size = to->fontSize > 0 ? to->fontSize : 12;
    // Text read from a saved paragraph gets that paragraph's own attributes
    // (tabs, alignment, space after) back; other text a style's derivation.
    IPDict* dict = ipTLFindReadParaDict(from, to);
    if (!dict) {
        IPDict* style = ipStyleFindOrCreatePara(page->doc, size, font);
        dict = style ? ipStyleDerive(style) : nullptr;
    }
    if (!dict)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPVisText* last = to->chars[to->numChars - 1];
    OLKPoint end {0, 0};
    if (last->chars && last->chars->count)
        ipCharGetPoints(last->chars->records() + last->chars->count - 1, nullptr, &end);
    IPVisText* mark = ipTextMakeParaMark(page, dict, font, size, end.x, end.y);
    if (!mark)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipTLInsertCharObj(to, to->numChars, mark);
}

OLKRect olkTLinesBounds(TLine* from, TLine* to)
{
    OLKRect r {0, 0, 0, 0};
    bool have = false;
    for (TLine* line = from; line; line = line->next) {
        OLKRect b;
        ipQuadGetBBox(&b, &line->quad);
        rectNormalise(&b);
        if (line->numChars && std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top)
            && std::isfinite(b.bottom)) {
            if (!have) {
                r = b;
                have = true;
            } else {
                r.left = std::min(r.left, b.left);
                r.right = std::max(r.right, b.right);
                r.bottom = std::min(r.bottom, b.bottom);
                r.top = std::max(r.top, b.top);
            }
        }
        if (line == to)
            break;
    }
    return r;
}

namespace {

// Paragraph marks where the plan ends paragraphs, the chain cut between runs
// that do not run on into one another, and one galley per run in chain
// order. 0 or the error.
int makeGalleys(IPPage* page, GalleyPlan& plan)
{
    for (const GalleyRun& run : plan.runs) {
        TLine* start = plan.lines[run.first].line;
        for (int i = run.first; i <= run.last; i++) {
            TLine* line = plan.lines[i].line;
            // A saved galley brings its own paragraph ends; its text ends with
            // one unless the link pass finds it runs on.
            bool ends = run.id ? i == run.last : plan.endsPara[i] != 0;
            if (ends) {
                if (int rc = olkTLineEndParagraph(page, start, line))
                    return rc;
            }
            if (ends || ipTLEndsWithBreak(line))
                start = line->next;
        }
    }
    // Each run becomes a galley on its own (a galley's box is made from the
    // lines it finds to the chain's end); runs that run on are linked after.
    for (size_t r = 0; r + 1 < plan.runs.size(); r++) {
        TLine* last = plan.lines[plan.runs[r].last].line;
        TLine* next = plan.lines[plan.runs[r + 1].first].line;
        last->next = nullptr;
        next->prev = nullptr;
    }
    for (const GalleyRun& run : plan.runs) {
        TLine* first = plan.lines[run.first].line;
        OLKRect box = olkTLinesBounds(first, plan.lines[run.last].line);
        if (!ipTLGalleyCreate(first, &box, static_cast<int32_t>(run.id)))
            return olkErrorOr(OLK_E_INTERNAL);
    }
    for (size_t r = 0; r + 1 < plan.runs.size(); r++)
        if (plan.runs[r].chainedToNext)
            ipTLLink(plan.lines[plan.runs[r].last].line, plan.lines[plan.runs[r + 1].first].line);
    return 0;
}

} // namespace

OLKTLBuildScope::OLKTLBuildScope(IPDoc* doc)
    : doc_(doc)
{
    if (!doc_)
        return;
    suspended_ = doc_->modificationSuspended;
    doc_->modificationSuspended = 1;
    building_ = ipDocSetTLBuilding(doc_, 1);
    sel_ = ipDocGetSelection(doc_);
    if (sel_)
        ipSelectUndoBegin(sel_, "Begin Edit");
}

OLKTLBuildScope::~OLKTLBuildScope()
{
    if (!doc_)
        return;
    if (sel_)
        ipSelectUndoEnd(sel_);
    ipDocSetTLBuilding(doc_, building_);
    doc_->modificationSuspended = suspended_;
}

namespace {

// The first line of the page's oldest galley's chain; NULL without galleys.
TLine* firstLineOfPage(IPPage* page)
{
    Galley* oldest = nullptr;
    for (Galley* e = page->galleys; e; e = e->next)
        oldest = e;
    return oldest ? ipTLGetFirst(ipTLGalleyGetFirstLine(ipTLGalleyOfEntry(oldest))) : nullptr;
}

} // namespace

int olkPageBuildContentLines(IPPage* page, TLine** first)
{
    if (first)
        *first = nullptr;
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    LineSink lines(page, false);
    if (int rc = walk(page, lines))
        return rc;
    olkTLinesFinish(lines.first);
    if (first)
        *first = lines.first;
    return 0;
}

namespace {

// The paragraph attributes and spacing of the chains the page's own lines
// made (galleys read from a saved file keep theirs): each line's box and
// spacing, then leading, space after, indents and breaks at indents,
// alignment per paragraph, and last the closing two-line justified
// paragraphs.
void inferPageParagraphs(IPPage* page, bool analysed)
{
    std::vector<TLine*> heads;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVis* galley = ipTLGalleyOfEntry(e);
        IPVisGalley* g = galley ? ipTLGalleyOf(galley) : nullptr;
        TLine* first = galley ? ipTLGalleyGetFirstLine(galley) : nullptr;
        // Every line spans its box: text pulled up into a line of another
        // box starts at that box's left edge.
        if (first)
            ipTLGalleyResetLineLimits(first);
        // Saved galleys keep their attributes; their raised and lowered
        // characters are known again by size and rise.
        if (g && g->fromSaved && first && !first->prev && first->page == page)
            for (TLine* l = first; l; l = l->next)
                ipTLMarkRaisedChars(l);
        if (!g || g->fromSaved || !first || first->prev || first->page != page)
            continue;
        heads.push_back(first);
    }
    for (TLine* first : heads) {
        // Measured upright: a page shown turned is read as it is stored.
        ipTLChainUnrotate(first);
        for (TLine* l = first; l; l = l->next) {
            ipTLComputeBBox(l);
            ipTLComputeSpacing(l);
            ipTLMarkSuperScripts(l);
        }
        // Leading comes before space after: the space after a paragraph is
        // what its gap holds beyond the leading of the line below it, and
        // layout adds the two back up. Measured against a leading not yet
        // set (the default 1.2 em), the gap would be split otherwise than
        // layout rebuilds it, and the paragraphs below would move the first
        // time the chain is laid out again.
        if (analysed) {
            // Paragraphs the page analysis found take their leading line by
            // line, a jump in it parting the paragraph.
            if (olkInferLeading(first))
                olkClearError();
        } else {
            for (TLine* p = first; p; p = ipTLGetNextPara(p)) {
                if (!p->next || ipTLEndsPara(p))
                    continue;
                const char* mode = nullptr;
                float value = ipTLDeriveLeading(p, p->next, &mode);
                if (mode) {
                    ipTLSetLeadingMode(p, mode);
                    ipTLSetParaReal(p, "Leading", value);
                }
            }
        }
        olkClearError();
        int paragraphs = 0;
        for (TLine* l = first; l; l = l->next)
            paragraphs += ipTLEndsPara(l) ? 1 : 0;
        if (paragraphs > 1 && ipTLComputeSpaceAfterChain(first))
            olkClearError();
        if (!page->doc->structureValid) {
            if (ipTLComputeIndents(first) || ipTLComputeIndentParaBreaks(first))
                olkClearError();
        }
        for (TLine* p = first; p; p = ipTLGetNextPara(p))
            ipTLComputeParaAlign(p);
        olkClearError();
        ipTLChainRerotate(first);
    }
    ipTLDetectJustified(page);
    olkClearError();
}

// A tab of the line at index, in place: the spacer there becomes it, or a
// tab of no width goes in before the character there. The line is not laid
// out again and keeps its marks (the page is not edited by it). 0 or the
// error.
int restoreTab(TLine* line, int index, bool spacer)
{
    if (!spacer) {
        IPVisText* c = line->chars[index];
        OLKPoint at {c->textMatrix.e, c->textMatrix.f};
        if (c->chars && c->chars->count)
            ipCharGetPoints(c->chars->records(), &at, nullptr);
        IPVisText* tab = olkTLMakeSpacer(line->page, c, at, at);
        if (!tab)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        tab->attribs = nullptr;
        tab->runFlags = 0;
        tab->lineBreaks = 0;
        uint8_t layout = line->needsLayout, changed = line->changed;
        if (int rc = ipTLInsertCharObj(line, index, tab))
            return rc;
        line->needsLayout = layout;
        line->changed = changed;
    }
    IPVisText* tab = line->chars[index];
    OLKPoint from {0, 0}, to {0, 0};
    if (tab->chars && tab->chars->count)
        ipCharGetPoints(tab->chars->records(), &from, &to);
    ipTLSpaceToTab(line, index);
    // The width the page gave it.
    tab->tabCount = ipTLPageToTextDistance(tab, std::hypot(to.x - from.x, to.y - from.y));
    return 0;
}

// Characters still read under tab points (recognition took none of their
// gaps) give their typed tabs back where the page has them: the spacer
// before such a character becomes its tab, and the character is text again.
// Nothing is laid out again, so nothing on the page moves.
void restoreTabRuns(IPPage* page)
{
    for (Galley* e = page->galleys; e; e = e->next) {
        TLine* head = ipTLGalleyGetFirstLine(ipTLGalleyOfEntry(e));
        if (!head || head->prev || head->page != page)
            continue;
        long steps = 0;
        for (TLine* l = head; l && steps < 10000000; l = l->next, steps++) {
            if (l->page != page)
                continue;
            for (int i = 0; i < l->numChars; i++) {
                IPVisText* c = l->chars[i];
                int n = olkTextTabRunCount(c);
                if (n == 0)
                    continue;
                c->runFlags = static_cast<uint16_t>(c->runFlags & ~IP_RUN_TAB);
                c->tabCount = 0;
                // Recognition made the gap a tab already.
                if (i > 0 && ipTLCharIsMarker(l, i - 1) && ipTextIsTab(l->chars[i - 1]))
                    continue;
                IPVisText* before = i > 0 ? l->chars[i - 1] : nullptr;
                bool spacer = before && before->chars && before->chars->count
                    && before->chars->records()[0].unicode == 0xFFFE;
                int at = spacer ? i - 1 : i;
                for (int k = 0; k < n; k++) {
                    if (restoreTab(l, at, spacer && k == 0)) {
                        olkClearError();
                        break;
                    }
                    i++;
                }
                if (spacer)
                    i--;
            }
        }
    }
}

// Builds one page's lines and galleys (the caller holds the build scope),
// then the pages its saved chains run into, which stay loaded: their lines
// are linked with this page's. 0 or the error.
int buildPage(IPPage* page, int depth)
{
    // Once the walk starts, the page's runs give way to their characters:
    // the page is never built twice.
    page->linesBuilt = 1;
    // Decorations written by this program come back to their text.
    if (ipPageComputeDecorations(page))
        olkClearError();
    // Text drawn twice to look bold becomes one character before the
    // characters are walked into lines, so that a line holds it once.
    if (ipPageDetectFakeBold(page) < 0)
        olkClearError();
    LineSink lines(page, true);
    if (int rc = walk(page, lines))
        return rc;
    olkTLinesFinish(lines.first);
    GalleyPlan plan = planGalleys(page->doc, lines.first, lines.clips);
    if (int rc = makeGalleys(page, plan))
        return rc;
    return olkPageFinishGalleys(page, depth, false);
}

} // namespace

int olkPageFinishGalleys(IPPage* page, int depth, bool analysed)
{
    inferPageParagraphs(page, analysed);
    // Each character gets its own record of its run's decoration; drawn
    // underlines become decorations when the thread asks for it.
    if (ipPageFinishDecorations(page))
        olkClearError();
    IPDoc* doc = page->doc;
    // A chain may run over many pages: each page brings in its neighbours,
    // up to a depth that keeps the stack small.
    std::vector<int> linked;
    for (Galley* e = page->galleys; e && doc && depth < 64; e = e->next) {
        int index = ipTLChainGetLinkedPage(ipTLGalleyGetFirstLine(ipTLGalleyOfEntry(e)));
        if (index >= 0 && index < doc->pageCount && index != page->pageIndex
            && std::find(linked.begin(), linked.end(), index) == linked.end())
            linked.push_back(index);
    }
    olkClearError();
    for (int index : linked) {
        IPPage* other = ipDocLoadPage(doc, index);
        if (!other) {
            olkClearError();
            continue;
        }
        if (other->linesBuilt) {
            ipPageRelease(other);
            continue;
        }
        int status = 0;
        ipPageGetFirstVisObj(other, &status);
        if (buildPage(other, depth + 1))
            olkClearError();
    }
    ipDocLinkGalleys(doc);
    ipPageMarkSingleLineGalleys(page);
    // A leader drawn on to a line's end is layout, not text.
    ipPageStripTrailingLeaders(page);
    if (ipGetGalleyColumns()) {
        if (ipPageMarkRunaroundImages(page) < 0 || ipPageComputeRunaround(page, 15) < 0)
            olkClearError();
    }
    // Tabs, leaders and lists of the page's own chains, found upright, and
    // breaks inside lines laid out.
    if (ipPagePrepareForEdit(page))
        olkClearError();
    restoreTabRuns(page);
    ipPageCentreColumns(page);
    olkClearError();
    return 0;
}

int olkPageBuildContentGalleys(IPPage* page, TLine** first)
{
    if (first)
        *first = nullptr;
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    if (!page->linesBuilt) {
        OLKTLBuildScope scope(page->doc);
        if (int rc = buildPage(page, 0))
            return rc;
    }
    if (first)
        *first = firstLineOfPage(page);
    return 0;
}

char* olkPageGetContentText(IPPage* page)
{
    if (!page) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
        return nullptr;
    }
    TextSink text;
    if (walk(page, text))
        return nullptr;
    text.endLine();
    char* result = static_cast<char*>(olkmalloc(text.out.size() + 1, "olkPageGetContentText"));
    if (!result)
        return nullptr;
    std::memcpy(result, text.out.c_str(), text.out.size() + 1);
    return result;
}
