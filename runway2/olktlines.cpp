// A page's text lines in content order, and its text.
#include "runway2/olktlines.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptline.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the segment from a to b meets the rectangle (Liang-Barsky clipping).
bool segmentMeetsRect(OLKPoint a, OLKPoint b, const OLKRect& r)
{
    float left = std::min(r.left, r.right), right = std::max(r.left, r.right);
    float bottom = std::min(r.bottom, r.top), top = std::max(r.bottom, r.top);
    double t0 = 0, t1 = 1;
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.x) - left, double(right) - a.x, double(a.y) - bottom, double(top) - a.y};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

struct Builder {
    IPPage* page;
    TLine* first = nullptr;
    TLine* line = nullptr;
    IPVisText* previous = nullptr; // the last character placed
    float previousSpacing = 0; // its character and word spacing, page space, when the next comes from its run
    OLKPoint previousDir {1, 0};
    bool previousHasDir = false;
    IPDict* actualSpan = nullptr; // the marked content whose ActualText was taken last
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

int newLine(Builder& b)
{
    TLine* line = ipTLCreate(b.page);
    if (!line)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipTLLink(b.line, line);
    if (!b.first)
        b.first = line;
    b.line = line;
    return 0;
}

// A spacer character between a and the character that follows it.
IPVisText* makeSpacer(IPPage* page, const IPVisText* a, OLKPoint from, OLKPoint to)
{
    auto* s = static_cast<IPVisText*>(olkChainMemdup(page->arena, a, sizeof(IPVisText)));
    if (!s)
        return nullptr;
    s->next = s->prev = s->parent = nullptr;
    s->nextPart = nullptr;
    s->lineLink = nullptr;
    s->decoration = nullptr;
    s->propsOwned = 0;
    CharRecord r {};
    r.unicode = r.code = 0xFFFE;
    ipCharSetPoints(&r, &from, &to);
    s->chars = ipCharStringCreate(page->arena, &r, 1);
    if (!s->chars)
        return nullptr;
    s->textMatrix.e = from.x;
    s->textMatrix.f = from.y;
    OLKPoint d {to.x - from.x, to.y - from.y};
    s->quad.ll = {a->quad.lr.x, a->quad.lr.y};
    s->quad.ul = {a->quad.ur.x, a->quad.ur.y};
    s->quad.lr = {s->quad.ll.x + d.x, s->quad.ll.y + d.y};
    s->quad.ur = {s->quad.ul.x + d.x, s->quad.ul.y + d.y};
    s->layoutQuad = s->quad;
    ipQuadGetBBox(&s->bbox, &s->quad);
    return s;
}

int place(Builder& b, IPVisText* c, bool sameRun)
{
    OLKPoint dir {1, 0};
    bool hasDir = ipTextGetDirection(c, &dir) != 0;
    OLKPoint start, end;
    ipCharGetPoints(c->chars->records(), &start, nullptr);
    ipCharGetPoints(c->chars->records() + c->chars->count - 1, nullptr, &end);
    IPVisText* a = b.previous;
    bool fresh = !a;
    bool spacer = false;
    OLKPoint aEnd {0, 0};
    if (a) {
        ipCharGetPoints(a->chars->records() + a->chars->count - 1, nullptr, &aEnd);
        OLKPoint u = b.previousHasDir ? b.previousDir : OLKPoint {1, 0};
        OLKPoint v {-u.y, u.x};
        float s = std::max(1.0f, std::isfinite(a->fontSize) ? a->fontSize : 1.0f);
        double dx = double(start.x) - aEnd.x, dy = double(start.y) - aEnd.y;
        double du = dx * u.x + dy * u.y, dv = dx * v.x + dy * v.y;
        // Spacing the run asks for between its own characters is part of the
        // character before it, as a reader measures words.
        if (sameRun)
            du -= b.previousSpacing;
        double cosine = double(u.x) * dir.x + double(u.y) * dir.y;
        bool turned = b.previousHasDir != hasDir || (hasDir && cosine < std::cos(M_PI / 180.0));
        if (turned || std::fabs(dv) > 0.5 * s || du < -s || !std::isfinite(du) || !std::isfinite(dv))
            fresh = true;
        else if (du > 0.09 * s)
            spacer = true;
    }
    if (fresh) {
        if (int rc = newLine(b))
            return rc;
    } else if (spacer) {
        IPVisText* s = makeSpacer(b.page, a, aEnd, start);
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipTLAppendChar(b.line, s))
            return rc;
    }
    if (int rc = ipTLAppendChar(b.line, c))
        return rc;
    b.previous = c;
    b.previousSpacing = 0;
    float size = c->tfSize;
    if (size != 0 && std::isfinite(size)) {
        int code = c->chars->records()[0].code;
        float spacing = c->charSpace + (code == 32 ? c->wordSpace : 0);
        float scale = std::sqrt(c->textMatrix.a * c->textMatrix.a + c->textMatrix.b * c->textMatrix.b);
        float value = spacing / size * scale;
        if (std::isfinite(value))
            b.previousSpacing = value;
    }
    b.previousDir = dir;
    b.previousHasDir = hasDir;
    return 0;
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
        if (!(k > 0 && text[k] >= 0xDC00 && text[k] < 0xE000 && text[k - 1] >= 0xD800 && text[k - 1] < 0xDC00))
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

void finishLines(TLine* first)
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

void appendUtf8(std::string& out, uint32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

} // namespace

int olkPageBuildTLines(IPPage* page, TLine** first)
{
    if (first)
        *first = nullptr;
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    int status = 0;
    IPVis* v = ipPageGetFirstVisObj(page, &status);
    Builder b {page};
    OLKRect crop = page->cropBox;
    for (; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (!t->chars || t->chars->count == 0)
            continue;
        // Glyphs shown under a replacement text read as that text, once for
        // the whole marked span.
        IPDict* actual = actualTextOf(t);
        if (actual && actual == b.actualSpan)
            continue;
        b.actualSpan = actual;
        int count = 0;
        IPVisText** runs = ipTextExplode(page->arena, t, &count);
        if (!runs)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (actual) {
            int rc = replaceByActualText(page, actual, runs, &count);
            if (rc) {
                std::free(runs);
                return rc;
            }
        }
        for (int i = 0; i < count; i++) {
            IPVisText* c = runs[i];
            OLKPoint start, end;
            ipCharGetPoints(c->chars->records(), &start, &end);
            if (!segmentMeetsRect(start, end, crop))
                continue;
            if (int rc = place(b, c, i > 0 && b.previous == runs[i - 1])) {
                std::free(runs);
                return rc;
            }
        }
        std::free(runs);
    }
    finishLines(b.first);
    page->linesBuilt = 1;
    if (first)
        *first = b.first;
    return 0;
}

char* olkPageGetText(IPPage* page)
{
    TLine* first = nullptr;
    if (olkPageBuildTLines(page, &first))
        return nullptr;
    std::string out;
    for (TLine* line = first; line; line = line->next) {
        std::string text;
        bool pendingSpace = false;
        for (int i = 0; i < line->numChars; i++) {
            const CharString* cs = line->chars[i]->chars;
            for (int k = 0; cs && k < cs->count; k++) {
                uint32_t u = cs->records()[k].unicode;
                if (u >= 0xD800 && u < 0xDC00) {
                    // A surrogate pair may lie across two characters.
                    const CharRecord* low = nullptr;
                    if (k + 1 < cs->count)
                        low = &cs->records()[k + 1];
                    else if (i + 1 < line->numChars && line->chars[i + 1]->chars
                        && line->chars[i + 1]->chars->count)
                        low = line->chars[i + 1]->chars->records();
                    if (low && low->unicode >= 0xDC00 && low->unicode < 0xE000) {
                        u = 0x10000 + ((u - 0xD800) << 10) + (low->unicode - 0xDC00u);
                        if (k + 1 < cs->count)
                            k++;
                        else
                            i++;
                    } else {
                        u = 0xFFFD;
                    }
                } else if (u >= 0xDC00 && u < 0xE000) {
                    u = 0xFFFD;
                }
                if (u == 0)
                    u = 0xFFFD;
                if (u <= 32 || u == 0xFFFC || u == 0xFFFE) {
                    pendingSpace = !text.empty();
                    continue;
                }
                if (pendingSpace)
                    text += ' ';
                pendingSpace = false;
                appendUtf8(text, u);
            }
        }
        if (!text.empty()) {
            out += text;
            out += '\n';
        }
    }
    char* result = static_cast<char*>(olkmalloc(out.size() + 1, "olkPageGetText"));
    if (!result)
        return nullptr;
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}
