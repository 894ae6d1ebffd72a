// Text writer: runs of text objects into BT … ET with one absolute Tm per
// object, the font selected at size 1 (the text matrix carries the size),
// the most common gap between characters folded into Tc and every other gap
// written as a TJ adjustment, so characters land where they were read.
#include "ipcontentwritepriv.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipcmap.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "iptldecorate.h"
#include "ipnametree.h"
#include "ipobjprint.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptlfield.h"
#include "iptlgalleydict.h"
#include "iptlstyle.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One glyph to show: its code, its byte length, where it starts and ends.
struct Glyph {
    int code;
    int bytes;
    OLKPoint start;
    OLKPoint end;
};

bool fontDictSaysIdentity(IPFont* font)
{
    IPObj* enc = font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
    olkClearError();
    if (!enc || !enc->v.name || !std::strstr(ipNameGetStr(enc->v.name), "Identity"))
        return false;
    return ipFontDictGetProgramType(font->dict) != 5;
}

int codeBytes(IPFont* font, int code, bool identity)
{
    if (code >= 256)
        return 2;
    if (font->encodingCMap)
        return ipCMapCodeLength(font->encodingCMap, code) == 1 ? 1 : 2;
    return identity ? 2 : 1;
}

// A vector in text space: the inverse of the text matrix without its translation.
void toText(const IPMatrix& inv, double dx, double dy, double* tx, double* ty)
{
    *tx = dx * inv.a + dy * inv.c;
    *ty = dx * inv.b + dy * inv.d;
}

// The glyphs of a text object; records a multi-unit code was split into
// (same code, each a fraction of its advance) become one glyph again.
std::vector<Glyph> glyphsOf(IPContentWriter* w, IPVisText* t, IPFont* font, const IPMatrix& inv, bool vertical)
{
    std::vector<Glyph> out;
    CharString* chars = t->chars;
    auto known = w->shared->twoByteFonts.find(font);
    bool identity = known != w->shared->twoByteFonts.end() ? known->second
                                                            : (w->shared->twoByteFonts[font] = fontDictSaysIdentity(font));
    int n = chars ? chars->count : 0;
    for (int i = 0; i < n; i++) {
        const CharRecord& r = chars->records()[i];
        if (ipTextCharIsPlaceholder(&r))
            continue;
        Glyph g {r.code, codeBytes(font, r.code, identity), {}, {}};
        ipCharGetPoints(&r, &g.start, &g.end);
        if (!out.empty()) {
            Glyph& prev = out.back();
            if (prev.code == g.code && prev.end.x == g.start.x && prev.end.y == g.start.y) {
                double ex, ey;
                toText(inv, double(prev.end.x) - prev.start.x, double(prev.end.y) - prev.start.y, &ex, &ey);
                double extent = std::fabs(vertical ? ey : ex);
                float width = ipFontGetCharWidthOrDefault(font, g.code, -1);
                double full = std::fabs(double(width) / 1000.0 * (vertical ? 1.0 : font->matrix.a * 1000.0));
                if (!vertical && !(font->typeFlags & IP_FONT_TYPE3))
                    full = std::fabs(width / 1000.0);
                if (full > 0 && extent < full * 0.99) {
                    prev.end = g.end;
                    continue;
                }
            }
        }
        out.push_back(g);
    }
    // A viewer advances each glyph by the font's width as the file gives it,
    // which layout may have rounded: the end is put where that advance leads,
    // so the gaps, and with them the TJ adjustments, bring every glyph back
    // to where it was read.
    if (!vertical && !(font->typeFlags & IP_FONT_TYPE3)) {
        const IPMatrix& m = t->textMatrix;
        for (Glyph& g : out) {
            double advance = double(ipFontGetShownWidth(font, g.code)) / 1000.0;
            double ex = g.start.x + advance * m.a, ey = g.start.y + advance * m.b;
            if (std::isfinite(ex) && std::isfinite(ey))
                g.end = OLKPoint {static_cast<float>(ex), static_cast<float>(ey)};
        }
    }
    olkClearError();
    return out;
}

// The gap between glyph i's end and glyph i+1's start, in thousandths of
// text space along the writing direction.
double gapOf(const std::vector<Glyph>& glyphs, size_t i, const IPMatrix& inv, bool vertical)
{
    double gx, gy;
    toText(inv, double(glyphs[i + 1].start.x) - glyphs[i].end.x, double(glyphs[i + 1].start.y) - glyphs[i].end.y,
        &gx, &gy);
    double g = (vertical ? gy : gx) * 1000.0;
    return std::isfinite(g) ? g : 0;
}

// The most common gap (within 0.01 thousandths), when at least two pairs
// share it; 31 when there is none. Linear in the number of pairs.
int computeCommonTc(const std::vector<double>& gaps, double* common, int64_t* comparisons)
{
    if (gaps.size() < 2)
        return 31;
    // A few gaps: compared with one another directly.
    if (gaps.size() <= 16) {
        int bestCount = 0;
        double bestValue = 0;
        for (size_t i = 0; i < gaps.size(); i++) {
            int count = 0;
            auto key = std::llround(gaps[i] * 100.0);
            for (size_t j = 0; j < gaps.size(); j++) {
                (*comparisons)++;
                count += std::llround(gaps[j] * 100.0) == key ? 1 : 0;
            }
            if (count > bestCount) {
                bestCount = count;
                bestValue = gaps[i];
            }
        }
        if (bestCount < 2 || bestValue == -1000.0)
            return 31;
        *common = bestValue;
        return 0;
    }
    struct Bucket {
        int count;
        size_t first;
        double value;
    };
    std::unordered_map<int64_t, Bucket> buckets;
    for (size_t i = 0; i < gaps.size(); i++) {
        (*comparisons)++;
        if (!(std::fabs(gaps[i]) < 1e12))
            continue;
        auto key = static_cast<int64_t>(std::llround(gaps[i] * 100.0));
        auto it = buckets.find(key);
        if (it == buckets.end())
            buckets.emplace(key, Bucket {1, i, gaps[i]});
        else
            it->second.count++;
    }
    const Bucket* best = nullptr;
    for (const auto& kv : buckets) {
        const Bucket& b = kv.second;
        if (b.count >= 2 && (!best || b.count > best->count || (b.count == best->count && b.first < best->first)))
            best = &b;
    }
    if (!best || best->value == -1000.0)
        return 31;
    *common = best->value;
    return 0;
}

void appendBytes(std::string* s, const std::vector<Glyph>& glyphs, size_t from, size_t to, bool hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < to; i++) {
        if (glyphs[i].bytes == 2)
            bytes.push_back(static_cast<uint8_t>(glyphs[i].code >> 8));
        bytes.push_back(static_cast<uint8_t>(glyphs[i].code & 0xFF));
    }
    if (hex) {
        static const char kHex[] = "0123456789ABCDEF";
        s->push_back('<');
        for (uint8_t b : bytes) {
            s->push_back(kHex[b >> 4]);
            s->push_back(kHex[b & 15]);
        }
        s->push_back('>');
        return;
    }
    std::string lit(4 * bytes.size() + 2, '\0');
    size_t n = ipFormatLiteralString(bytes.data(), bytes.size(), &lit[0]);
    s->append(lit.data(), n);
}

bool usable(IPVisText* t)
{
    auto* font = static_cast<IPFont*>(t->font);
    if (!font || (font->typeFlags & IP_FONT_UNUSABLE) || (t->textFlags & IP_TEXT_MARKER)
        || (t->textAttr & IP_TEXT_ATTR_DELETED) || !t->chars || t->chars->count == 0)
        return false;
    for (int i = 0; i < t->chars->count; i++)
        if (!ipTextCharIsPlaceholder(&t->chars->records()[i]))
            return true;
    return false;
}

bool sameWrapper(IPVis* a, IPVis* b)
{
    if (a->extGStateTop != b->extGStateTop)
        return false;
    for (int i = 0; i <= a->extGStateTop; i++)
        if (a->extGStates[i] != b->extGStates[i])
            return false;
    return std::fabs(a->opacity - b->opacity) < 0.0005f;
}

int coloursToFile(IPContentWriter* w, IPVisText* t, int mode)
{
    if (mode == 0 || mode == 2 || mode == 4 || mode == 6) {
        if (ipwColourDiffers(&t->fillColour, &w->st.fill)) {
            w->st.fill = t->fillColour;
            if (int rc = ipFillColourToFile(w, t, &t->fillColour, nullptr))
                return rc;
        }
    }
    if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
        if (ipwColourDiffers(&t->strokeColour, &w->st.stroke)) {
            w->st.stroke = t->strokeColour;
            if (int rc = ipStrokeColourToFile(w, t, &t->strokeColour))
                return rc;
        }
        if (t->lineJoin != w->st.join) {
            w->st.join = t->lineJoin;
            ipwPrintf(w, "\n%d j", t->lineJoin);
        }
        if (t->lineCap != w->st.cap) {
            w->st.cap = t->lineCap;
            ipwPrintf(w, "\n%d J", t->lineCap);
        }
        float width = std::isfinite(t->strokeWidth) ? t->strokeWidth : 0;
        if (width != w->st.width) {
            w->st.width = width;
            ipwPrintf(w, "\n%s w", width > 0 ? ipwNum(width) : "0");
        }
    }
    return 0;
}

bool parentLocked(IPVis* v)
{
    IPVis* p = v->parent; // filled before the page is written
    return p && p->locked;
}

// A run of text objects (merged: same font, matrix, state and baseline)
// inside the open BT as one string operation. 0 or the error.
int objectToFile(IPContentWriter* w, const std::vector<IPVisText*>& run)
{
    IPVisText* t = run.front();
    auto* font = static_cast<IPFont*>(t->font);
    int mode = t->renderMode & IP_TEXT_MODE_MASK;
    if (int rc = coloursToFile(w, t, mode))
        return rc;
    // Nominal size and character id marks of the program.
    if (t->nominalSize != w->shared->lastNominal) {
        if (t->nominalSize != 0 && std::fabs(t->nominalSize - t->fontSize) >= 0.0005f)
            ipwPrintf(w, "\n%s <</v %s>> DP\n", ipwNameText("OrlecFontSize").c_str(), ipwSmall(t->nominalSize));
        w->shared->lastNominal = t->nominalSize;
    }
    if (t->textId != w->shared->lastCharId && !ipGetSaveAsFinal()) {
        ipwPrintf(w, "\n%s <</%s %d>> DP\n", ipwNameText("OrlecCID").c_str(), "CI", t->textId);
        w->shared->lastCharId = t->textId;
    }
    // The font is selected at size 1: the rendering matrix, written as Tm,
    // carries the size.
    const float size = 1.0f;
    if (w->st.font != font || w->st.fontSize != size) {
        IPDict* dict = font->dict;
        IPName* name = dict ? ipwNameForDict(w, ipwResourcesFor(w, t), "Font", dict) : nullptr;
        if (!name)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        w->st.font = font;
        w->st.fontSize = size;
        ipwCat(w, "\n", ipwName(name).c_str(), " ", ipwNum(size), " Tf\n");
    }
    bool vertical = ipFontGetWMode(font) == 1;
    IPMatrix inv;
    const IPMatrix& m = t->textMatrix;
    if (calcInverseMatrix(&inv, &m) != 0 || !std::isfinite(inv.a) || !std::isfinite(inv.d))
        inv = IPMatrix {1, 0, 0, 1, 0, 0};
    std::vector<Glyph> glyphs;
    for (IPVisText* part : run) {
        std::vector<Glyph> more = glyphsOf(w, part, font, inv, vertical);
        glyphs.insert(glyphs.end(), more.begin(), more.end());
    }
    if (glyphs.empty())
        return 0;
    bool hasSpace = false;
    bool hex = false;
    for (size_t i = 0; i < glyphs.size(); i++) {
        hasSpace = hasSpace || (i + 1 < glyphs.size() && glyphs[i].code == 32 && glyphs[i].bytes == 1);
        hex = hex || glyphs[i].bytes == 2;
    }
    if (hasSpace && std::fabs(t->wordSpace - w->st.wordSpace) >= 0.0005f) {
        w->st.wordSpace = t->wordSpace;
        ipwPut(w, "\n0 Tw");
    }
    // Invisible text and text hidden as overset are written in mode 3.
    int invisible = (t->textFlags & IP_TEXT_INVISIBLE) || ipTextIsHidden(t) ? 1 : 0;
    int wanted = invisible ? 3 : mode;
    if (wanted != w->st.renderMode || invisible != w->st.invisible) {
        ipwPrintf(w, "\n%d Tr", wanted);
        w->st.renderMode = wanted;
        w->st.invisible = invisible;
    }
    // A raised or lowered run is written on its baseline with its rise as
    // Ts (in text space, which the font size scales), so that a reader sees
    // the rise and not a second line.
    float rise = std::isfinite(t->rise) && std::fabs(t->rise) >= 0.0005f ? t->rise : 0;
    if (std::fabs(rise * size - w->st.rise) >= 1e-4f) {
        w->st.rise = rise * size;
        ipwCat(w, "\n", ipwFixed(w->st.rise, 4), " Ts");
    }
    // A vertical glyph's start is its origin, half its width left of the pen
    // and its vertical origin below it: the text matrix goes to the pen.
    double penX = 0, penY = 0;
    if (vertical) {
        const IPMatrix* fm = ipFontGetMatrix(font);
        float w0 = ipFontGetCharWidthOrDefault(font, glyphs[0].code, -1);
        float vOrigin = std::isfinite(font->verticalOrigin) ? font->verticalOrigin : 880.0f;
        penX = std::isfinite(w0) ? w0 / 2.0 * fm->a : 0;
        penY = double(vOrigin) * fm->d;
        if (!std::isfinite(penX) || !std::isfinite(penY))
            penX = penY = 0;
    }
    IPMatrix tm {m.a / size, m.b / size, m.c / size, m.d / size,
        static_cast<float>(glyphs[0].start.x + penX * m.a + penY * m.c - m.c * rise),
        static_cast<float>(glyphs[0].start.y + penX * m.b + penY * m.d - m.d * rise)};
    ipwMatrix(w, &tm, "Tm");
    std::vector<double> gaps;
    gaps.reserve(glyphs.size());
    for (size_t i = 0; i + 1 < glyphs.size(); i++)
        gaps.push_back(gapOf(glyphs, i, inv, vertical));
    // Gaps are in thousandths of the rendering matrix's unit; Tc is in text
    // space, which the font size scales.
    double common = 0;
    if (computeCommonTc(gaps, &common, &w->shared->comparisons) != 0)
        common = double(w->st.charSpace) / size * 1000.0;
    // Tc is written with four decimals: the adjustments are measured against
    // the value written, or its rounding would add up along the line.
    float tc = static_cast<float>(std::round(common / 1000.0 * size * 1e4) / 1e4);
    if (std::fabs(tc) < 1e-6f)
        tc = 0;
    if (std::fabs(tc - w->st.charSpace) >= 1e-6f) {
        w->st.charSpace = tc;
        ipwCat(w, "\n", ipwFixed(tc, 4), " Tc");
    }
    double tcUsed = double(w->st.charSpace) / size * 1000.0;
    std::string tj = "[";
    size_t from = 0;
    // How far the pen a viewer moves runs ahead of the read positions, in
    // thousandths: the adjustments are written to a tenth, and an error
    // left by one is taken up by the next, never added along the line.
    double drift = 0;
    for (size_t i = 0; i + 1 < glyphs.size(); i++) {
        w->shared->comparisons++;
        double exact = tcUsed - gaps[i] + drift;
        double adjust = std::round(exact * 10.0) / 10.0;
        if (std::fabs(exact) < 0.05 || !std::isfinite(adjust))
            adjust = 0;
        drift = std::isfinite(exact) ? exact - adjust : 0;
        if (adjust == 0)
            continue;
        appendBytes(&tj, glyphs, from, i + 1, hex);
        tj += ' ';
        tj += ipwFixed(adjust, 1);
        tj += ' ';
        from = i + 1;
    }
    appendBytes(&tj, glyphs, from, glyphs.size(), hex);
    tj += "] TJ";
    ipwPut(w, "\n");
    ipwPutN(w, tj.data(), tj.size());
    return 0;
}

void textEnd(IPContentWriter* w, IPVisText* t)
{
    ipwPut(w, "\nET\n");
    if (parentLocked(t)) {
        ipwPut(w, "\nEMC\n");
        w->st.renderMode = 255;
    }
}

bool sameColour(const IPColour& a, const IPColour& b)
{
    return !ipwColourDiffers(&a, &b);
}

// Whether the next text object can continue the run's string operation: the
// same font, matrix, state, colours and marks, its first character on the
// run's baseline (so that one Tm places both).
bool mergeable(IPContentWriter* w, IPVisText* a, IPVisText* b)
{
    if (b->kind != IP_VIS_TEXT || b->noDraw || !usable(b) || b->font != a->font || b->layer != a->layer
        || !sameWrapper(a, b) || b->renderMode != a->renderMode || b->textFlags != a->textFlags
        || ipTextIsHidden(a) != ipTextIsHidden(b)
        || b->textId != a->textId || b->nominalSize != a->nominalSize || b->rise != a->rise || b->locked != a->locked
        || b->renderingIntent != a->renderingIntent)
        return false;
    const IPMatrix& m = a->textMatrix;
    const IPMatrix& n = b->textMatrix;
    if (std::fabs(m.a - n.a) >= 0.0005f || std::fabs(m.b - n.b) >= 0.0005f || std::fabs(m.c - n.c) >= 0.0005f
        || std::fabs(m.d - n.d) >= 0.0005f)
        return false;
    int mode = a->renderMode & IP_TEXT_MODE_MASK;
    if ((mode == 0 || mode == 2 || mode == 4 || mode == 6) && !sameColour(a->fillColour, b->fillColour))
        return false;
    if ((mode == 1 || mode == 2 || mode == 5 || mode == 6)
        && (!sameColour(a->strokeColour, b->strokeColour) || a->strokeWidth != b->strokeWidth
            || a->lineJoin != b->lineJoin || a->lineCap != b->lineCap))
        return false;
    // The next object's first character, seen from the run's origin, lies on
    // the baseline (across the writing direction less than a thousandth).
    const CharRecord* first = nullptr;
    for (int i = 0; i < b->chars->count && !first; i++)
        if (!ipTextCharIsPlaceholder(&b->chars->records()[i]))
            first = &b->chars->records()[i];
    if (!first)
        return false;
    IPMatrix inv;
    if (calcInverseMatrix(&inv, &m) != 0)
        return false;
    OLKPoint start, end;
    ipCharGetPoints(first, &start, &end);
    double tx, ty;
    toText(inv, double(start.x) - m.e, double(start.y) - m.f, &tx, &ty);
    bool vertical = ipFontGetWMode(static_cast<IPFont*>(a->font)) == 1;
    (void)w;
    return std::fabs(vertical ? tx : ty) < 0.001;
}

} // namespace

namespace {

// Whether the text layer's editing marks go into this content: private
// editing data is on. A form's own stream carries only the characters'
// attribute runs; galleys and their paragraphs are the page's.
bool twMarksOn()
{
    return ipGetAddQuarnInfo() != 0 && !ipGetSaveAsFinal();
}

// The text layer's points before a text object: its attribute run, its galley's dictionary
// when another galley was written last, then its paragraph's point.
void twTextMarks(IPContentWriter* w, IPVisText* t, std::string* s)
{
    // The character's attribute run comes first: a galley point never
    // stands between a run's point and its text.
    if (ipPageWriteTextAttribs(s, w->page, t))
        olkClearError();
    if (w->formDict)
        return;
    ipTLGalleyWriteForVis(s, w->page, t);
    size_t para = s->size();
    ipTLWriteParaMarks(s, w->page, ipwResourcesFor(w, t), t);
    ipPageDecorationMark(s, w->page, t);
    olkClearError();
    // The break a marker already stands for is not told twice.
    static const char kLineBreak[] = "/LineBreak MP\n";
    while (w->shared->markerLineBreaks > 0) {
        size_t at = s->find(kLineBreak, para);
        if (at == std::string::npos)
            break;
        s->erase(at, sizeof kLineBreak - 1);
        w->shared->markerLineBreaks--;
    }
    if (!(t->textFlags & IP_TEXT_MARKER))
        w->shared->markerLineBreaks = 0;
}

void twPutMarks(IPContentWriter* w, const std::string& s)
{
    if (s.empty())
        return;
    ipwPut(w, "\n");
    ipwPutN(w, s.data(), s.size());
}

bool twSameMarker(IPVis* v, IPVisText* marker)
{
    if (!v || v->kind != IP_VIS_TEXT || v->noDraw || v->layer != marker->layer)
        return false;
    auto* t = static_cast<IPVisText*>(v);
    return (t->textFlags & IP_TEXT_MARKER) && t->markerChar == marker->markerChar && !usable(t);
}

// A marker character is not drawn; it leaves its point in the content. A
// paragraph mark or line break of a galley with text writes the galley and
// paragraph points when they change and then one point for it and each
// marker of the same code right after it. The last object consumed.
IPVisText* twMarkerToFile(IPContentWriter* w, IPVisText* t)
{
    // Content syntax, never a translatable text. A list's own tab is built
    // again with the list when the page is read; its point would mark the
    // item's first letters as the tab's run, and the list would drop them
    // with the gap after the bullet.
    if (t->markerChar == 9) {
        if (!(t->runFlags & IP_RUN_LIST_MARKER))
            ipwPut(w, "\n/Tab MP\n");
        return t;
    }
    if (t->markerChar != 10 && t->markerChar != 13)
        return t;
    if (!ipTLVisHasGalleyText(w->page, t))
        return t;
    std::string s;
    twTextMarks(w, t, &s);
    twPutMarks(w, s);
    const char* point = t->markerChar == 10 ? "\n/ParaBreak MP\n" : "\n/LineBreak MP\n";
    IPVisText* last = t;
    for (;;) {
        ipwPut(w, point);
        if (t->markerChar == 13)
            w->shared->markerLineBreaks++;
        if (!twSameMarker(last->next, t))
            break;
        last = static_cast<IPVisText*>(last->next);
    }
    return last;
}

// The replacement-text span a character of a text box was read in: its
// box's characters left the span's marks in the tree, so the writer puts
// the span around them again.
IPDict* twActualSpan(IPContentWriter* w, IPVisText* t)
{
    if (t->mcTag.type != IPOBJ_DICT || !t->mcTag.v.dict)
        return nullptr;
    IPObj* text = ipDictGetQuietStr(t->mcTag.v.dict, "ActualText", IPOBJ_STRING);
    olkClearError();
    if (!text || !ipTLVisHasGalleyText(w->page, t))
        return nullptr;
    return t->mcTag.v.dict;
}

void twSpanTo(IPContentWriter* w, IPDict** open, IPDict* wanted)
{
    if (*open == wanted)
        return;
    if (*open)
        ipwPut(w, "\nEMC");
    *open = nullptr;
    if (!wanted)
        return;
    IPObj value;
    ipObjSetDict(wanted, &value);
    ipwPut(w, "\n/Span ");
    if (ipwValue(w, &value) == 0) {
        ipwPut(w, " BDC");
        *open = wanted;
    } else {
        olkClearError();
        ipwPut(w, " BDC\nEMC");
    }
}

} // namespace

IPVis* ipTextToFile(IPContentWriter* w, IPVisText* first, int* rc)
{
    *rc = 0;
    IPVisText* last = first;
    IPVisText* open = nullptr; // the object whose BT is open
    const bool marks = twMarksOn();
    // Marks made for an object while deciding whether it joins a run: they
    // are written before it.
    std::string pending;
    IPVis* pendingFor = nullptr;
    IPDict* span = nullptr; // the replacement-text span open in the output
    for (IPVis* v = first; v; v = v->next) {
        if (v != first) {
            if (v->kind != IP_VIS_TEXT || v->noDraw || v->layer != first->layer)
                break;
        }
        auto* t = static_cast<IPVisText*>(v);
        last = t;
        if (!usable(t)) {
            if (marks && !w->formDict && (t->textFlags & IP_TEXT_MARKER)) {
                last = twMarkerToFile(w, t);
                v = last;
            }
            continue;
        }
        int mode = t->renderMode & IP_TEXT_MODE_MASK;
        if (open && mode != 7 && !sameWrapper(open, t)) {
            twSpanTo(w, &span, nullptr);
            textEnd(w, open);
            open = nullptr;
        }
        if (!open) {
            if (mode == 7) {
                w->st.textClip = 1;
            } else {
                ipwWriteIntent(w, t->renderingIntent);
                IPMatrix identity {1, 0, 0, 1, 0, 0};
                if ((*rc = ipwExtGState(w, t, !w->st.textClip, false, &identity)) != 0)
                    return nullptr;
            }
            if (parentLocked(t))
                ipwPrintf(w, "\n%s BMC\n", ipwNameText("OrlecLock").c_str());
            ipwPut(w, "\nBT");
            open = t;
            if (mode == 7 && (*rc = ipwExtGState(w, t, false, true, nullptr)) != 0)
                return nullptr;
        } else if (mode == 7) {
            w->st.textClip = 1;
        }
        if (marks) {
            if (pendingFor == t) {
                twPutMarks(w, pending);
            } else {
                std::string s;
                twTextMarks(w, t, &s);
                twPutMarks(w, s);
            }
            pending.clear();
            pendingFor = nullptr;
        }
        IPDict* actual = twActualSpan(w, t);
        twSpanTo(w, &span, actual);
        std::vector<IPVisText*> run {t};
        while (t->next && mergeable(w, t, static_cast<IPVisText*>(t->next))
            && twActualSpan(w, static_cast<IPVisText*>(t->next)) == actual) {
            if (marks) {
                // An object that needs a point of its own starts a new run.
                twTextMarks(w, static_cast<IPVisText*>(t->next), &pending);
                if (!pending.empty()) {
                    pendingFor = t->next;
                    break;
                }
            }
            t = static_cast<IPVisText*>(t->next);
            run.push_back(t);
        }
        last = t;
        v = t;
        if ((*rc = objectToFile(w, run)) != 0)
            return nullptr;
    }
    twSpanTo(w, &span, nullptr);
    if (open)
        textEnd(w, open);
    return last;
}
