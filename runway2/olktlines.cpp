// A page's text lines in content order, and its text.
#include "runway2/olktlines.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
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

// Whether the segment from a to b meets the rectangle.
bool segmentMeetsRect(OLKPoint a, OLKPoint b, const OLKRect& r)
{
    const double box[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
        std::max(r.bottom, r.top)};
    double t0 = 0, t1 = 0;
    return segmentClipToBox(a.x, a.y, b.x, b.y, box, &t0, &t1);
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

// What the walk makes of the characters: lines of one-character runs, or text.
struct Sink {
    virtual ~Sink() = default;
    // Whether characters come as exploded runs (every run is exploded).
    virtual bool wantsRuns() const = 0;
    // A character with the step before it; run is its exploded run when there is one.
    virtual int put(Step step, IPVisText* run, const CharView& c, OLKPoint aEnd, OLKPoint start) = 0;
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

// Whether an object stands in a page's object tree (has a place there).
bool inTree(const IPVis* v)
{
    return v && (v->prev || v->next || v->parent);
}

// Lines of one-character runs, spacers between words.
struct LineSink : Sink {
    IPPage* page;
    TLine* first = nullptr;
    TLine* line = nullptr;
    IPVisText* previous = nullptr;
    explicit LineSink(IPPage* p)
        : page(p)
    { }
    bool wantsRuns() const override { return true; }
    int put(Step step, IPVisText* run, const CharView&, OLKPoint aEnd, OLKPoint start) override
    {
        if (step == Step::NewLine) {
            TLine* made = ipTLCreate(page);
            if (!made)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            ipTLLink(line, made);
            if (!first)
                first = made;
            line = made;
        } else if (step == Step::Spacer) {
            IPVisText* s = makeSpacer(page, previous, aEnd, start);
            if (!s)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // The spacer stands in the object tree beside the character it
            // follows, so a galley gathers it with the line (the writer shows
            // no glyph for it).
            if (inTree(previous))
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
    char bytes[4];
    out.append(bytes, istrPutUtf8(bytes, u));
}

} // namespace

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
    auto placeChar = [&](IPVisText* run, const CharView& c, OLKPoint dir, bool hasDir, bool sameRun) {
        OLKPoint start, end;
        ipCharGetPoints(c.records, &start, nullptr);
        ipCharGetPoints(c.records + c.count - 1, nullptr, &end);
        // A blank that takes no room (no width, no spacing) parts nothing:
        // readers measure words by the gaps the glyphs leave.
        if (start.x == end.x && start.y == end.y && blankOf(c) && spacingOf(c) == 0)
            return 0;
        Step step = rule.decide(c, start, dir, hasDir, sameRun);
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
        // Glyphs shown under a replacement text read as that text, once for
        // the whole marked span.
        IPDict* actual = actualTextOf(t);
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
            } else if (sink.wantsRuns() && count > 0) {
                // The run's characters take its place in the object tree, so
                // that lines and galleys hold the page's own objects.
                for (int i = 1; i < count; i++)
                    ipVisLink(runs[i - 1], runs[i]);
                runs[count - 1]->next = nullptr;
                ipPageInsertVisChainAfter(page, t, runs[0], runs[count - 1]);
                ipPageRemoveVis(page, t);
                v = runs[count - 1];
            }
            IPVisText* previous = nullptr;
            for (int i = 0; i < count && !rc; i++) {
                IPVisText* c = runs[i];
                OLKPoint start, end;
                ipCharGetPoints(c->chars->records(), &start, &end);
                if (!segmentMeetsRect(start, end, crop))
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
            if (!segmentMeetsRect(start, end, crop))
                continue;
            rc = placeChar(nullptr, {t, one->records(), 1}, dir, hasDir, sameRun);
            placedIndex = i;
        }
    }
    std::free(one);
    return rc;
}

// The text of the lines as UTF-8: U+0020, 0xFFFC, 0xFFFE and values below 32
// (0 too: a code without text) read as spaces, runs of spaces collapse, lines
// are trimmed and empty ones dropped; a surrogate pair may lie across two
// characters.
struct TextSink : Sink {
    std::string out;
    std::string line;
    bool pendingSpace = false;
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
        if (pendingSpace)
            line += ' ';
        pendingSpace = false;
        appendUtf8(line, u);
    }
    void endLine()
    {
        if (high) {
            high = 0;
            text(0xFFFD);
        }
        if (!line.empty()) {
            out += line;
            out += '\n';
        }
        line.clear();
        pendingSpace = false;
    }
    int put(Step step, IPVisText*, const CharView& c, OLKPoint, OLKPoint) override
    {
        if (step == Step::NewLine)
            endLine();
        else if (step == Step::Spacer)
            unit(0xFFFE);
        for (int k = 0; k < c.count; k++)
            unit(c.records[k].unicode);
        return 0;
    }
};

} // namespace

int olkPageBuildTLines(IPPage* page, TLine** first)
{
    if (first)
        *first = nullptr;
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    LineSink lines(page);
    if (int rc = walk(page, lines))
        return rc;
    finishLines(lines.first);
    page->linesBuilt = 1;
    if (first)
        *first = lines.first;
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
