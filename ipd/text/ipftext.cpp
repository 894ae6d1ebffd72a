// Text operators: the text state in the page's graphics state and the text
// objects shown strings become (one per string, kerned TJ pieces merged),
// with a start and end point for every character, synthetic spaces where
// spacing opens a gap, and the layout that the editing layers use again.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipcolour.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipstring.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Marker values for a record's point data. They are small whole numbers that a float holds
// exactly, so ipTextCharIsDummy can compare them with ==.
constexpr float kDummy[4] = {99, 98, 97, 96};

float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

IPFont* fontOf(const IPGState* gs)
{
    return static_cast<IPFont*>(gs->font);
}

// Trm = [size × scaling / 100, 0, 0, size, 0, rise] × Tm × CTM.
void computeTrm(IPGState* gs, IPMatrix* out)
{
    // Size 12, scaling 50 and rise 3 give [6 0 0 12 0 3]: the scaling narrows x alone, and the
    // rise lifts the origin.
    IPMatrix params {gs->fontSize * gs->horizontalScaling / 100.0f, 0, 0, gs->fontSize, 0, gs->rise};
    IPMatrix m;
    // The order matters: points are row vectors, so the size and rise apply first, then the text
    // matrix, then the page's matrix.
    ipMatrixMultiply(&m, &params, &gs->textMatrix);
    ipMatrixMultiply(out, &m, &gs->ctm);
}

// This puts the pen back at the text matrix's origin. Operators that change the state in the
// middle of a line go through recomputeKeepingPen instead.
void recomputeTrm(IPGState* gs)
{
    computeTrm(gs, &gs->textRenderMatrix);
}

// Recomputes keeping the pen (e and f), or only its x.
void recomputeKeepingPen(IPGState* gs, bool keepY)
{
    // The pen lives in e and f of the render matrix. Showing a string moves it there and leaves
    // textMatrix alone, so a plain recompute would lose the advance.
    float e = gs->textRenderMatrix.e, f = gs->textRenderMatrix.f;
    recomputeTrm(gs);
    gs->textRenderMatrix.e = e;
    // Without keepY the f of the fresh product stands, which is how a new rise takes effect.
    if (keepY)
        gs->textRenderMatrix.f = f;
}

IPPage* pageOf(IPParseContext* ctx)
{
    return ctx ? ctx->page : nullptr;
}

// Pops a number as a real; 21 on an empty stack, 35 when it is no number.
int popReal(IPParseContext* ctx, float* out)
{
    IPObj* v = ipParseContextPop(ctx);
    if (!v)
        return olkGetError();
    if (ipObjToReal(out, v) != 0)
        return OLK_ERROR_OR(OLK_E_TYPE_CHECK, "Cannot convert to real");
    // A number that is not finite is taken as 0, so that it does not spread through the matrices.
    if (!std::isfinite(*out))
        *out = 0;
    return 0;
}

// Td: Tm = translate(tx, ty) × Tlm; Tlm = Tm.
void moveLine(IPGState* gs, float tx, float ty)
{
    // The translation is multiplied from the left, so tx and ty count in the line's own units:
    // under a line matrix that scales by 2, a tx of 10 moves 20.
    IPMatrix t {1, 0, 0, 1, tx, ty};
    IPMatrix m;
    ipMatrixMultiply(&m, &t, &gs->textLineMatrix);
    // Both matrices take the result, so the next move counts from the start of this line and not
    // from where its text ended.
    gs->textMatrix = m;
    gs->textLineMatrix = m;
    recomputeTrm(gs);
}

// Glyph units of an em for a Type 3 font's own glyph space.
float ftextEmUnits(float fmd)
{
    // An em is the inverse of the matrix scale: 0.001 gives 1000 units and 0.01 gives 100. A scale
    // near 0 or not finite falls back to 1000.
    float d = std::fabs(fmd);
    return std::isfinite(d) && d > 1e-6f ? 1.0f / d : 1000.0f;
}

// A Type 3 font's extent above and below the baseline in text space (ems):
// its FontBBox's heights read along the way its FontMatrix turns glyph y
// (a matrix may turn it upside down), the part above the baseline kept to
// an em where the box says nothing sensible (its glyphs may be far smaller
// than that em, never larger by a box many ems tall), the part below a
// quarter of the part above where the box reaches no lower than the baseline.
void ftextType3Extent(const IPFont* font, float fmd, float* ascent, float* descent)
{
    // With fmd 0.01 an em is 100 units; a box from -2 to 8 then gives ascent 0.08 and descent
    // -0.02.
    float em = ftextEmUnits(fmd);
    float lo = font->bbox.bottom, hi = font->bbox.top;
    if (!std::isfinite(lo) || !std::isfinite(hi))
        lo = hi = 0;
    // A negative fmd swaps the roles of the box's edges: with a box from -8 to 2, up is 8 and down
    // is -2.
    float up = fmd >= 0 ? hi : -lo;
    float down = fmd >= 0 ? lo : -hi;
    if (!(up > 0) || up > em)
        up = em;
    // A depth of more than an em is replaced too. The value of up has been corrected by now, so
    // the quarter is taken from the corrected one.
    if (!(down < 0) || down < -em)
        down = -0.25f * up;
    // The magnitude is used because the sign of fmd was already dealt with in choosing up and
    // down; descent therefore stays negative.
    float scale = std::fabs(fmd);
    *ascent = up * scale;
    *descent = down * scale;
}

float descentOf(const IPFont* font)
{
    // The result is in glyph units and the caller multiplies it by fmd, whereas ascentOf returns a
    // value already scaled. No font, a zero or a value that is not finite gives -250.
    float bottom = font ? font->bbox.bottom : 0;
    return bottom != 0 && std::isfinite(bottom) ? bottom : -250.0f;
}

float ascentOf(const IPFont* font)
{
    const IPMatrix* fm = ipFontGetMatrix(font);
    float fmd = fm->d;
    // The box's top counts only where a glyph unit is about an em. For the usual 0.001 the ascent
    // is a full em, 0.001 × 1000 = 1, whatever the box says.
    if (std::fabs(fmd) >= 0.9f && font && std::isfinite(font->bbox.top) && font->bbox.top != 0)
        return fmd * font->bbox.top;
    return fmd * 1000.0f;
}

// Maps a point and sets each coordinate that is not finite to 0 on its own, so one bad value does
// not spoil the other.
OLKPoint mapPoint(const IPMatrix& m, float x, float y)
{
    OLKPoint p;
    ipMatrixTransformXY(&m, x, y, &p.x, &p.y);
    if (!std::isfinite(p.x))
        p.x = 0;
    if (!std::isfinite(p.y))
        p.y = 0;
    return p;
}

void quadToBox(const OLKQuad& q, OLKRect* box)
{
    ipQuadGetBBox(box, &q);
}

// What layoutRecords needs besides the records and the matrix. layoutString fills it from the
// graphics state for a string being shown, ipTextLayout from the values kept in a text object.
struct LayoutInput {
    IPFont* font;
    float size; // the divisor of spacing (never 0)
    // Spacing is in unscaled text units. The matrix already contains the font size, so
    // layoutRecords divides spacing by the size before mapping it.
    float charSpace;
    float wordSpace;
    bool storedObject; // ipTextLayout's rules
    bool forceWidth; // width 0 becomes 1000
};

// Lays records out from M; returns the end point and fills the quad.
OLKPoint layoutRecords(const LayoutInput& in, CharString* chars, const IPMatrix& M, OLKQuad* quad)
{
    const IPMatrix* fm = ipFontGetMatrix(in.font);
    // A zero or broken font matrix entry becomes 0.001, since a zero would put all the characters
    // of the string on one spot.
    float fma = finiteOr(fm->a, 0.001f), fmd = finiteOr(fm->d, 0.001f);
    if (fma == 0)
        fma = 0.001f;
    if (fmd == 0)
        fmd = 0.001f;
    float size = in.size != 0 && std::isfinite(in.size) ? in.size : 1.0f;
    bool vertical = ipFontGetWMode(in.font) != 0;
    // The fallbacks -1000 and 880 are the PDF defaults for vertical writing.
    float vAdvance = in.font && std::isfinite(in.font->verticalAdvance) && in.font->verticalAdvance != 0
        ? in.font->verticalAdvance
        : -1000.0f;
    float vOrigin = in.font && std::isfinite(in.font->verticalOrigin) ? in.font->verticalOrigin : 880.0f;
    // A sums glyph widths in glyph units and S sums spacing in text units; they stay apart because
    // they scale differently. With fma 0.001, size 10, spacing 2 and widths 500 and 250, the
    // second character runs from 0.5 + 0.2 = 0.7 to 0.95.
    double A = 0, S = 0, lastSpacing = 0, firstW = 0, lastW = 0;
    int n = chars ? chars->count : 0;
    for (int i = 0; i < n; i++) {
        CharRecord& r = chars->records()[i];
        // A dummy keeps its marker values: writing points here would turn it into an ordinary
        // character. It does not advance the pen either.
        if (ipTextCharIsDummy(&r))
            continue;
        float w = r.code == 0xFFFC ? 0 : ipFontGetCharWidthOrDefault(in.font, r.code, -1);
        if (!std::isfinite(w))
            w = 0;
        if (w == 0 && in.forceWidth)
            w = 1000;
        OLKPoint start, end;
        if (vertical) {
            // The glyph's origin lies half its width left of the pen and its
            // vertical origin (DW2's first value) below it.
            float x = -w / 2 * fma;
            // With fmd 0.001 and an origin of 880, the first glyph's origin lies 0.88 below the
            // pen.
            double down = fmd * double(vOrigin);
            // Both points share x. The advance is normally negative and the spacing is subtracted,
            // so both carry the pen down the column.
            start = mapPoint(M, x, static_cast<float>(fmd * A - down - S / size));
            end = mapPoint(M, x, static_cast<float>(fmd * (A + vAdvance) - down - S / size));
            A += vAdvance;
        } else {
            start = mapPoint(M, static_cast<float>(fma * A + S / size), 0);
            end = mapPoint(M, static_cast<float>(fma * (A + w) + S / size), 0);
            A += w;
        }
        if (i == 0)
            firstW = w;
        lastW = w;
        ipCharSetPoints(&r, &start, &end);
        double spacing = in.charSpace;
        // In a stored object a 0xFFFE record counts as a space and takes word spacing as well.
        bool space = ipFontCodeTakesWordSpacing(in.font, r.code) || (in.storedObject && r.code == 0xFFFE);
        if (space)
            spacing += in.wordSpace;
        // A synthetic space stands for a gap that the spacing of the character before it already
        // opened; spacing of its own would count that gap twice.
        if (r.code == 0xFFFC)
            spacing = 0;
        S += spacing;
        // Kept so that the quad can leave out the spacing after the last character.
        lastSpacing = spacing;
    }
    OLKPoint endPoint;
    float descent = fmd * descentOf(in.font);
    float ascent
        = in.storedObject && (ipFontGetTypeFlags(in.font) & IP_FONT_TYPE3) ? fmd * 1.0f : ascentOf(in.font);
    // For a shown Type 3 string with a small matrix, ascentOf would give a full em whatever the
    // glyphs' height, so the extent comes from the font's box instead.
    if (!in.storedObject && (ipFontGetTypeFlags(in.font) & IP_FONT_TYPE3) && std::fabs(fmd) < 0.9f)
        ftextType3Extent(in.font, fmd, &ascent, &descent);
    if (vertical) {
        endPoint = mapPoint(M, 0, static_cast<float>(fmd * A - S / size));
        float left = static_cast<float>(-lastW / 2 * fma), right = static_cast<float>(firstW / 2 * fma);
        // A negative matrix entry or width can reverse the sides; the swap keeps left below right.
        if (right < left)
            std::swap(left, right);
        float bottom = static_cast<float>(fmd * A - (S - lastSpacing) / size);
        quad->ll = mapPoint(M, left, bottom);
        quad->ul = mapPoint(M, left, 0);
        quad->ur = mapPoint(M, right, 0);
        quad->lr = mapPoint(M, right, bottom);
    } else {
        // The end point includes the spacing after the last character, because the next string
        // starts there. The quad stops at the glyph itself: with widths 500 and 250, size 10 and
        // spacing 2, the pen ends at 0.75 + 0.4 = 1.15 and the quad at 0.95.
        endPoint = mapPoint(M, static_cast<float>(fma * A + S / size), 0);
        float right = static_cast<float>(fma * A + (S - lastSpacing) / size);
        quad->ll = mapPoint(M, 0, descent);
        quad->ul = mapPoint(M, 0, ascent);
        quad->ur = mapPoint(M, right, ascent);
        quad->lr = mapPoint(M, right, descent);
    }
    return endPoint;
}

// Rendered size from M and the font's box.
float renderedSizeOf(const IPMatrix& M, const IPFont* font)
{
    // The length that one vertical unit of text space has after mapping, so a rotated matrix gives
    // the same size as an upright one.
    OLKPoint o = mapPoint(M, 0, 0), u = mapPoint(M, 0, 1);
    double d1 = pointDistance(&o, &u);
    if (!std::isfinite(d1))
        d1 = 0;
    if (d1 >= 1)
        return static_cast<float>(d1);
    // A size below 1 may belong to a font whose glyph units are large, so the diagonal of the
    // font's box is tried. A scale of 0.02 with a box of 600 by 800 maps to 12 by 16, a diagonal
    // of 20. A diagonal of 40 or more is refused and the small size stands.
    float w = font ? font->bbox.right - font->bbox.left : 0,
          h = font ? font->bbox.top - font->bbox.bottom : 0;
    OLKPoint c = mapPoint(M, finiteOr(w, 0), finiteOr(h, 0));
    double d2 = pointDistance(&o, &c);
    if (std::isfinite(d2) && d2 < 40 && d2 > 0)
        return static_cast<float>(d2);
    return static_cast<float>(d1);
}

// Replaces the run's codes by decoded Unicode values (records may split).
CharString* decodeInto(OLKChain* arena, IPFont* font, CharString* codes)
{
    CharString* decoded = ipFontDecodeChars(font, codes);
    if (!decoded)
        return codes; // values stay the codes
    CharString* out = codes;
    // With one value per code only the Unicode field is written, so the codes and the points from
    // layout stay as they are.
    if (decoded->count == codes->count) {
        for (int i = 0; i < codes->count; i++)
            codes->records()[i].unicode = decoded->records()[i].unicode;
    } else {
        // The decoded records replace the old ones whole, point data included, as layout has
        // already run and is not repeated. If the copy fails, the original codes are kept.
        CharString* copy = ipCharStringCreate(arena, decoded->records(), decoded->count);
        if (copy)
            out = copy;
    }
    // The decoded string is a heap block owned here, while what is returned lives in the arena.
    std::free(decoded);
    return out;
}

bool isSpaceValue(int u)
{
    return u == 32 || u == 0xFFFE;
}

// Synthetic spaces: a 0xFFFC record after each character whose spacing opens
// a gap wider than the font's space.
CharString* insertSyntheticSpaces(OLKChain* arena, IPFont* font, CharString* chars, IPGState* gs, float size)
{
    int n = chars ? chars->count : 0;
    // A gap needs a character on both sides, so a single record is returned as it came.
    if (n < 2 || !font)
        return chars;
    // This changes the graphics state, not just a local value: the caller stores renderedSize in
    // the text object afterwards.
    if (std::fabs(gs->renderedSize) < 0.0005f)
        gs->renderedSize = 0.1f;
    // The size divides the spacing below, so it must not be 0.
    if (std::fabs(size) < 0.0005f)
        size = 0.1f;
    float spaceWidth = 0;
    int spaceCode = ipFontMapUnicode(font, 32, 0);
    // A font without a space is no failure of the operator, so the error left by the lookup is
    // dropped.
    olkClearError();
    if (spaceCode >= 0 && spaceCode != 0xFFFE)
        spaceWidth = ipFontGetCharWidth(font, spaceCode, 32, nullptr, nullptr);
    if (!(spaceWidth > 0) || !std::isfinite(spaceWidth))
        spaceWidth = 270;
    int inserts = 0;
    for (int i = 0; i + 1 < n; i++) {
        const CharRecord& r = chars->records()[i];
        // The gap is measured in thousandths of the font size, like glyph widths. Spacing 3 at
        // size 10 gives 300, which is wider than the fallback space of 270 and earns a record.
        float gap = gs->charSpacing * 1000 / size + (r.code == 32 ? gs->wordSpacing * 1000 / size : 0);
        if (gap > spaceWidth && !isSpaceValue(r.unicode) && !isSpaceValue(chars->records()[i + 1].unicode))
            inserts++;
    }
    // Past the scratch limit the text is kept without synthetic spaces rather than cut short.
    if (inserts == 0 || n + inserts > IP_TEXT_SCRATCH_RECORDS)
        return chars;
    CharString* out = ipCharStringAlloc(arena, n + inserts);
    if (!out)
        return chars;
    int k = 0;
    for (int i = 0; i < n; i++) {
        const CharRecord& r = chars->records()[i];
        out->records()[k++] = r;
        if (i + 1 >= n)
            continue;
        float gap = gs->charSpacing * 1000 / size + (r.code == 32 ? gs->wordSpacing * 1000 / size : 0);
        // This must stay the same test as in the counting loop. The block was sized from that
        // count, so an extra insert here would write past its end.
        if (gap > spaceWidth && !isSpaceValue(r.unicode) && !isSpaceValue(chars->records()[i + 1].unicode)) {
            CharRecord s {};
            s.unicode = s.code = 0xFFFC;
            OLKPoint a, b;
            ipCharGetPoints(&r, &a, &b);
            OLKPoint c, d;
            ipCharGetPoints(&chars->records()[i + 1], &c, &d);
            // The synthetic space reaches from the end of one character to the start of the next
            // and so covers exactly the gap.
            ipCharSetPoints(&s, &b, &c);
            out->records()[k++] = s;
        }
    }
    out->count = k;
    return out;
}

// What one string makes: its records laid out from the pen, Unicode values,
// synthetic spaces; the quad and end point.
struct Shown {
    CharString* chars;
    OLKQuad quad;
    OLKPoint end;
};

// Lays a string out without moving the pen; the caller does that once its object is complete. The
// order is fixed: widths are looked up by code, so layout runs before decoding, and the synthetic
// spaces need both the points and the Unicode values.
int layoutString(IPPage* page, IPGState* gs, const IPString* s, bool spaces, Shown* out)
{
    IPFont* font = fontOf(gs);
    CharString* codes = ipFontDecodeString(page->arena, font, s);
    if (!codes || codes->count == 0)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No characters");
    LayoutInput in {font, gs->fontSize, gs->charSpacing, gs->wordSpacing, false, false};
    out->end = layoutRecords(in, codes, gs->textRenderMatrix, &out->quad);
    codes = decodeInto(page->arena, font, codes);
    gs->renderedSize = renderedSizeOf(gs->textRenderMatrix, font);
    // Mode 3 is invisible text and gets no synthetic spaces.
    if (spaces && (gs->renderMode & IP_TEXT_MODE_MASK) != 3)
        codes = insertSyntheticSpaces(page->arena, font, codes, gs, gs->fontSize);
    out->chars = codes;
    return 0;
}

// Copies a colour's family from the other when it has none.
void completeColour(IPColour* c, const IPColour* other)
{
    // Family 0 means no colour has been set. Only the family and the count are copied, not the
    // component values.
    if (c->family == 0) {
        c->family = other->family;
        c->count = other->count;
    }
}

// A new text object from the state and the context's marks.
IPVisText* newTextObject(IPParseContext* ctx, IPPage* page, int* rc)
{
    *rc = 0;
    IPGState* gs = &page->gstate;
    // The count goes into a single byte of the object below, so a larger one is refused instead of
    // wrapping round.
    if (ctx->lineBreaks > 255) {
        *rc = OLK_SET_ERROR_RAW(
            OLK_E_LIMIT, "Parse Info lineBreakCount %u > 255", static_cast<unsigned>(ctx->lineBreaks));
        return nullptr;
    }
    auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, ipParseContextGetOC(ctx)));
    if (!t) {
        *rc = OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Text object");
        return nullptr;
    }
    if ((*rc = ipVisTakeParseState(page, t, nullptr)) != 0)
        return nullptr;
    t->font = gs->font;
    t->renderMode = gs->renderMode;
    t->textId = page->textId;
    t->mode7Count = static_cast<uint8_t>(std::min(page->textClipCount, 255));
    t->fillColour = gs->fill;
    t->strokeColour = gs->stroke;
    // Each colour is completed from the state's other colour and not from the object's copy, so
    // the order of these two calls does not matter.
    completeColour(&t->fillColour, &gs->stroke);
    completeColour(&t->strokeColour, &gs->fill);
    t->strokeWidth = gs->lineWidth;
    t->lineJoin = gs->lineJoin;
    t->lineCap = gs->lineCap;
    t->charSpace = t->savedCharSpace = gs->charSpacing;
    t->wordSpace = t->savedWordSpace = gs->wordSpacing;
    t->rise = gs->rise;
    // The full render matrix, pen included, as it stands before the string. ipTextLayout starts
    // from it when it is given no matrix of its own.
    t->textMatrix = gs->textRenderMatrix;
    // The size as set by Tf, which is the divisor for spacing; fontSize receives the size measured
    // on the page.
    t->tfSize = gs->fontSize;
    t->horizScale = static_cast<int32_t>(std::lround(finiteOr(gs->horizontalScaling, 100)));
    t->galleyId = static_cast<uint32_t>(ctx->galleyNumber);
    t->paraDict = ctx->paragraph;
    t->attribs = ctx->textAttributes;
    t->runFlags = static_cast<uint16_t>(ctx->markFlags & 0x04F9);
    t->recordedFontSize = ctx->recordedFontSize;
    t->nominalSize = ctx->recordedFontSize;
    t->tabCount = ctx->tabs;
    t->lineBreaks = static_cast<uint8_t>(ctx->lineBreaks);
    // The marks belong to one object. Cleared here, they do not reach the next string as well.
    ctx->markFlags = 0;
    ctx->tabs = 0;
    ctx->lineBreaks = 0;
    return t;
}

// Shows one string as a new object; *made receives it.
int showString(IPParseContext* ctx, const IPString* s, bool spaces, IPVisText** made)
{
    // Cleared first, so a caller can tell a string that was skipped with success from one that
    // made an object.
    if (made)
        *made = nullptr;
    IPPage* page = pageOf(ctx);
    if (!page)
        return 0;
    if (!s || s->length <= 0)
        return 0;
    IPGState* gs = &page->gstate;
    if (!gs->font)
        return 0; // no font: the text is skipped
    int rc = 0;
    IPVisText* t = newTextObject(ctx, page, &rc);
    if (!t)
        return rc;
    Shown shown {};
    if ((rc = layoutString(page, gs, s, spaces, &shown)) != 0)
        return rc;
    t->chars = shown.chars;
    t->fontSize = gs->renderedSize;
    t->quad = t->layoutQuad = shown.quad;
    quadToBox(shown.quad, &t->bbox);
    // Modes 4 to 7 add the glyphs to the clip: what follows up to the state's
    // restore goes into one group the clip applies to.
    int mode = gs->renderMode & IP_TEXT_MODE_MASK;
    if (mode >= 4 && mode <= 7) {
        // Only the first clipping string opens the group. It must be open before the object is
        // appended below, so that the text itself lands inside it.
        if (!gs->clipText) {
            if ((rc = ipPageOpenGroup(page, IP_GROUP_SELECT, nullptr)) != 0)
                return rc;
            gs->clipText = t;
        }
        t->clipGroup = static_cast<uint8_t>(std::min(page->textClipCount, 255));
    }
    // The pen moves only after the append has succeeded, so a failure leaves it where it was.
    if ((rc = ipPageAppendVisObj(page, t)) != 0)
        return rc;
    // Only the position changes. textMatrix keeps the start of the string, which is why
    // recomputing the render matrix needs care.
    gs->textRenderMatrix.e = shown.end.x;
    gs->textRenderMatrix.f = shown.end.y;
    if (made)
        *made = t;
    return 0;
}

// Appends a string to an object of the same TJ.
int appendString(IPParseContext* ctx, IPVisText* t, const IPString* s)
{
    // The page is used unchecked: ipOpTJ has made sure of it before calling.
    IPPage* page = pageOf(ctx);
    IPGState* gs = &page->gstate;
    Shown shown {};
    // Layout starts at the current pen, which the number between the two strings has already
    // moved.
    if (int rc = layoutString(page, gs, s, true, &shown))
        return rc;
    int n = t->chars ? t->chars->count : 0;
    // The joined string is a new arena block; the old records are copied in front, and t->chars
    // changes only once the copy is complete.
    CharString* joined = ipCharStringAlloc(page->arena, n + shown.chars->count);
    if (!joined)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Text object");
    if (n)
        std::memcpy(joined->records(), t->chars->records(), sizeof(CharRecord) * static_cast<size_t>(n));
    std::memcpy(joined->records() + n, shown.chars->records(),
        sizeof(CharRecord) * static_cast<size_t>(shown.chars->count));
    t->chars = joined;
    OLKQuad u;
    // The union also covers the gap between the two pieces.
    quadUnion(&u, &t->quad, &shown.quad);
    t->quad = t->layoutQuad = u;
    quadToBox(u, &t->bbox);
    t->fontSize = gs->renderedSize;
    gs->textRenderMatrix.e = shown.end.x;
    gs->textRenderMatrix.f = shown.end.y;
    return 0;
}

// The first pop of a showing operator on an empty stack does nothing.
IPObj* popShowing(IPParseContext* ctx, bool* empty)
{
    *empty = ipParseContextCount(ctx) <= 0;
    // The flag separates an empty stack, which callers treat as success, from a failed pop, which
    // they report as an error.
    if (*empty)
        return nullptr;
    return ipParseContextPop(ctx);
}

int nextLine(IPParseContext* ctx)
{
    IPPage* page = pageOf(ctx);
    if (!page)
        return 0;
    // Leading is stored with the sign of a vertical move, so it is passed on as it is: after "14
    // TL" it is -14 and the line goes down by 14.
    moveLine(&page->gstate, 0, page->gstate.leading);
    return 0;
}

// The font's code for the space, for the trailing-space rule.
int spaceCodeOf(IPFont* font)
{
    int code = ipFontMapUnicode(font, 32, 0);
    olkClearError();
    return code;
}

} // namespace

// ---------------------------------------------------------------------------
// Character points

void ipCharGetPoints(const CharRecord* r, OLKPoint* start, OLKPoint* end)
{
    float p[4] = {0, 0, 0, 0};
    if (r)
        std::memcpy(p, r->data, sizeof p);
    if (start)
        *start = {p[0], p[1]};
    if (end)
        *end = {p[2], p[3]};
}

void ipCharSetPoints(CharRecord* r, const OLKPoint* start, const OLKPoint* end)
{
    if (!r)
        return;
    // A null point or a value that is not finite is stored as 0.
    float p[4] = {start ? finiteOr(start->x, 0) : 0, start ? finiteOr(start->y, 0) : 0,
        end ? finiteOr(end->x, 0) : 0, end ? finiteOr(end->y, 0) : 0};
    std::memcpy(r->data, p, sizeof p);
}

int ipTextCharIsDummy(const CharRecord* r)
{
    if (!r)
        return 0;
    float p[4];
    std::memcpy(p, r->data, sizeof p);
    return p[0] == kDummy[0] && p[1] == kDummy[1] && p[2] == kDummy[2] && p[3] == kDummy[3];
}

int ipTextCharIsPlaceholder(const CharRecord* r)
{
    // The record must not be null: the dummy test accepts null, but the code is read right after
    // it.
    return ipTextCharIsDummy(r) || r->code == 0xFFFE || r->code == 0xFFFC || r->code == 0xFFFD;
}

void ipTextCharSetDummy(CharRecord* r)
{
    // Only the points are overwritten; the code and the Unicode value remain in the record.
    if (r)
        std::memcpy(r->data, kDummy, sizeof kDummy);
}

// ---------------------------------------------------------------------------
// Operations for other layers

int ipTextRenderModeToPaint(int mode)
{
    // The clipping modes 5 and 6 share the result of 1 and 2. Modes 0, 3 and 4 reach the default,
    // and so does a mode whose extra flag bits have not been masked off.
    switch (mode) {
    case 1:
    case 5: return 15;
    case 2:
    case 6: return 1;
    case 7: return 18;
    default: return 5;
    }
}

int ipTextHasEditFlag(const IPVis* text)
{
    const auto* t = text && text->kind == IP_VIS_TEXT ? static_cast<const IPVisText*>(text) : nullptr;
    return t && (t->renderMode & IP_TEXT_MODE_KEEP) ? 1 : 0;
}

int ipTextLayout(IPVis* text, const IPMatrix* matrix, IPMatrix* out)
{
    auto* t = text && text->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(text) : nullptr;
    if (!t)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No text object");
    // A matrix passed in serves this layout only; the object's textMatrix is not replaced.
    IPMatrix M = matrix ? *matrix : t->textMatrix;
    float size = t->tfSize != 0 && std::isfinite(t->tfSize) ? t->tfSize : 1.0f;
    LayoutInput in {static_cast<IPFont*>(t->font), size, t->charSpace, t->wordSpace, true,
        (t->runFlags & IP_RUN_UNICODE) != 0};
    OLKQuad quad {};
    OLKPoint end = layoutRecords(in, t->chars, M, &quad);
    t->quad = t->layoutQuad = quad;
    quadToBox(quad, &t->bbox);
    // The caller gets the matrix moved to the end of the text, ready for laying out an object that
    // follows.
    if (out) {
        *out = M;
        out->e = end.x;
        out->f = end.y;
    }
    return 0;
}

IPVis* ipTextCreateForChar(IPFont* font, float size, int flip, const OLKRect* bbox, const CharString* chars)
{
    if (!font || !bbox || !chars)
        return nullptr;
    // The object is made without an arena, and so is its copy of the characters; if that copy
    // fails, the object is freed here.
    auto* t = static_cast<IPVisText*>(ipVisCreate(nullptr, IP_VIS_TEXT, nullptr));
    if (!t)
        return nullptr;
    t->font = font;
    t->chars = ipCharStringCreate(nullptr, chars->records(), chars->count);
    if (!t->chars) {
        std::free(t);
        return nullptr;
    }
    t->fillColour.family = IP_COLOUR_DEVICE_RGB;
    t->fillColour.count = 3;
    t->strokeColour = t->fillColour;
    // With flip the y axis is mirrored, for a target whose y grows downwards.
    t->textMatrix = IPMatrix {size, 0, 0, flip ? -size : size, 0, 0};
    t->fontSize = t->tfSize = size;
    t->horizScale = 100;
    // The box is taken as given; no layout is run for this object.
    t->bbox = *bbox;
    return t;
}

// ---------------------------------------------------------------------------
// Keywords

int ipOpBT(IPParseContext* ctx)
{
    IPPage* page = pageOf(ctx);
    if (!page)
        return 0;
    IPGState* gs = &page->gstate;
    // Font, size and spacing are left alone; only the position and direction of the text start
    // afresh.
    ipMatrixSetIdentity(&gs->textMatrix);
    ipMatrixSetIdentity(&gs->textLineMatrix);
    recomputeTrm(gs);
    return 0;
}

int ipOpET(IPParseContext* ctx)
{
    if (!pageOf(ctx))
        return OLK_SET_ERROR(OLK_E_PARSE, "ET without a page");
    return 0;
}

int ipOpTc(IPParseContext* ctx)
{
    float v = 0;
    if (int rc = popReal(ctx, &v))
        return rc;
    // The render matrix needs no update, as spacing is added while a string is laid out.
    if (IPPage* page = pageOf(ctx))
        page->gstate.charSpacing = v;
    return 0;
}

int ipOpTw(IPParseContext* ctx)
{
    float v = 0;
    if (int rc = popReal(ctx, &v))
        return rc;
    if (IPPage* page = pageOf(ctx))
        page->gstate.wordSpacing = v;
    return 0;
}

int ipOpTz(IPParseContext* ctx)
{
    float v = 0;
    if (int rc = popReal(ctx, &v))
        return rc;
    // The operands "80 -1" give a scaling of 80. The number beneath is removed even when it is not
    // positive, and then the negative value stays.
    if (v < 0) {
        // A negative value with a number beneath it: that number, when positive.
        IPObj* under = ipParseContextPeek(ctx, 0);
        float u = 0;
        if (under && (under->type == IPOBJ_INT || under->type == IPOBJ_REAL) && ipObjToReal(&u, under) == 0) {
            ipParseContextPop(ctx);
            if (u > 0 && std::isfinite(u))
                v = u;
        }
    }
    if (IPPage* page = pageOf(ctx)) {
        page->gstate.horizontalScaling = v;
        // The new scaling applies from the current pen onwards, so a change in the middle of a
        // line does not send the text back to its start.
        recomputeKeepingPen(&page->gstate, true);
    }
    return 0;
}

int ipOpTL(IPParseContext* ctx)
{
    float v = 0;
    if (int rc = popReal(ctx, &v))
        return rc;
    // Negated so that it can serve directly as the vertical move in nextLine, and so that it
    // matches what TD stores.
    if (IPPage* page = pageOf(ctx))
        page->gstate.leading = -v;
    return 0;
}

int ipOpTs(IPParseContext* ctx)
{
    float v = 0;
    if (int rc = popReal(ctx, &v))
        return rc;
    if (IPPage* page = pageOf(ctx)) {
        page->gstate.rise = v;
        // Only x is kept: y has to come from the new matrix for the rise to show.
        recomputeKeepingPen(&page->gstate, false);
    }
    return 0;
}

int ipOpTf(IPParseContext* ctx)
{
    float size = 0;
    if (int rc = popReal(ctx, &size))
        return rc;
    // A size of 0 would flatten the render matrix and leave the spacing without a divisor.
    if (size == 0)
        size = 1.0f;
    if (ipParseContextCount(ctx) <= 0)
        return 0;
    IPObj* name = ipParseContextPop(ctx);
    if (!name)
        return olkGetError();
    if (name->type != IPOBJ_NAME || !name->v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Tf requires a name");
    IPPage* page = pageOf(ctx);
    if (!page)
        return 0;
    IPGState* gs = &page->gstate;
    std::strncpy(gs->fontName, name->v.name->text, sizeof gs->fontName - 1);
    // strncpy writes no terminator when it has to cut a long name.
    gs->fontName[sizeof gs->fontName - 1] = 0;
    // In this mode the name and size are recorded, but no font is loaded and the render matrix
    // stays as it was.
    if (ctx->fontNamesOnly) {
        gs->fontSize = size;
        return 0;
    }
    IPFont* font = nullptr;
    IPDict* dict = ipPageGetFont(page, name->v.name);
    if (dict)
        font = ipDocGetFont(page->doc, dict, nullptr);
    if (!font) {
        // A missing or unreadable font keeps the text, in a standard font.
        OLKErrorState saved;
        // The error state is put back after the fallback search, so errors from trying the
        // standard fonts do not replace it.
        olkErrorSave(&saved);
        font = ipDocFindFontByName(page->doc, "Helvetica", 0, 0);
        if (!font)
            font = ipDocFindFontByName(page->doc, "Arial", 0, 0);
        olkErrorRestore(&saved);
    }
    if (!font) {
        // With no font at all, showString and ipOpTJ skip strings until a later Tf succeeds. The
        // previous size stays in force.
        gs->font = nullptr;
        return 0;
    }
    gs->font = font;
    gs->fontSize = size;
    recomputeKeepingPen(gs, true);
    return 0;
}

int ipOpTr(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) <= 0)
        return 0;
    IPObj* v = ipParseContextPop(ctx);
    if (!v)
        return olkGetError();
    if (v->type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Tr requires an integer");
    if (IPPage* page = pageOf(ctx)) {
        page->gstate.renderMode = static_cast<uint8_t>(v->v.i & 0xFF);
        // Counts the settings of mode 7, not the strings shown in it. Each new text object records
        // the count.
        if (v->v.i == 7)
            page->textClipCount++;
    }
    return 0;
}

int ipOpTd(IPParseContext* ctx)
{
    float v[2];
    if (int rc = ipPopReals(ctx, v, 2, 2))
        return rc;
    if (IPPage* page = pageOf(ctx))
        moveLine(&page->gstate, finiteOr(v[0], 0), finiteOr(v[1], 0));
    return 0;
}

int ipOpTD(IPParseContext* ctx)
{
    float v[2];
    if (int rc = ipPopReals(ctx, v, 2, 2))
        return rc;
    if (IPPage* page = pageOf(ctx)) {
        // TD also sets the leading. The vertical move is stored with its own sign, so after "0 -14
        // TD" a T* goes down by another 14.
        page->gstate.leading = finiteOr(v[1], 0);
        moveLine(&page->gstate, finiteOr(v[0], 0), finiteOr(v[1], 0));
    }
    return 0;
}

int ipOpTStar(IPParseContext* ctx)
{
    return nextLine(ctx);
}

int ipOpTm(IPParseContext* ctx)
{
    IPMatrix m;
    if (int rc = ipParseContextPopMatrix(ctx, &m))
        return rc;
    IPPage* page = pageOf(ctx);
    if (!page)
        return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "%s", "");
    for (float* f : {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f})
        *f = finiteOr(*f, 0);
    // The operands replace the matrix rather than being multiplied into it, and later line moves
    // count from here.
    page->gstate.textMatrix = m;
    page->gstate.textLineMatrix = m;
    recomputeTrm(&page->gstate);
    return 0;
}

int ipOpTj(IPParseContext* ctx)
{
    bool empty = false;
    IPObj* v = popShowing(ctx, &empty);
    if (empty)
        return 0;
    if (!v)
        return olkGetError();
    if (v->type != IPOBJ_STRING)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Tj requires a string");
    return showString(ctx, v->v.string, true, nullptr);
}

int ipOpQuote(IPParseContext* ctx)
{
    bool empty = false;
    IPObj* v = popShowing(ctx, &empty);
    if (empty)
        return 0;
    if (!v)
        return olkGetError();
    if (v->type != IPOBJ_STRING)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "' requires a string");
    // The line moves only after the operand has passed its type check, and it moves even for an
    // empty string.
    nextLine(ctx);
    return showString(ctx, v->v.string, true, nullptr);
}

int ipOpDoubleQuote(IPParseContext* ctx)
{
    bool empty = false;
    IPObj* v = popShowing(ctx, &empty);
    if (empty)
        return 0;
    if (!v)
        return olkGetError();
    if (v->type != IPOBJ_STRING)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "String required for \"");
    // The string lay on top of the stack, so the two numbers come after it: word spacing first,
    // then character spacing. Both stay set for later strings.
    float spacing[2];
    if (int rc = ipPopReals(ctx, spacing, 2, 2))
        return rc;
    if (IPPage* page = pageOf(ctx)) {
        page->gstate.wordSpacing = finiteOr(spacing[0], 0);
        page->gstate.charSpacing = finiteOr(spacing[1], 0);
    }
    nextLine(ctx);
    // Unlike the other showing operators, this one asks for no synthetic spaces.
    return showString(ctx, v->v.string, false, nullptr);
}

int ipOpTJ(IPParseContext* ctx)
{
    bool empty = false;
    IPObj* v = popShowing(ctx, &empty);
    if (empty)
        return 0;
    if (!v)
        return olkGetError();
    if (v->type != IPOBJ_ARRAY)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "TJ requires an array");
    IPPage* page = pageOf(ctx);
    if (!page || !v->v.array)
        return 0;
    IPGState* gs = &page->gstate;
    // With both entries 0 the baseline has no length, so the whole array is skipped.
    if (gs->textMatrix.a == 0 && gs->textMatrix.b == 0)
        return 0;
    IPArray* array = v->v.array;
    // Whether the next string joins the last object. A number sets it and a string uses it up, so
    // two strings with no number between them become separate objects.
    bool merge = false;
    IPVisText* last = nullptr;
    int count = ipArrayGetCount(array);
    for (int i = 0; i < count; i++) {
        IPObj* e = ipArrayGet(array, i);
        if (!e)
            continue;
        if (e->type == IPOBJ_STRING) {
            if (!e->v.string || e->v.string->length <= 0)
                continue;
            if (!gs->font)
                continue;
            if (merge && last) {
                if (int rc = appendString(ctx, last, e->v.string))
                    return rc;
                merge = false;
            } else {
                IPVisText* made = nullptr;
                if (int rc = showString(ctx, e->v.string, true, &made))
                    return rc;
                if (made)
                    last = made;
            }
        } else if (e->type == IPOBJ_INT || e->type == IPOBJ_REAL) {
            float n = 0;
            if (ipObjToReal(&n, e) != 0 || !std::isfinite(n))
                continue;
            if (i > 0 && last) {
                // After a single character, a positive number, which pulls the pen back, starts a
                // new object. Otherwise a small shift merges: -20 keeps the word together, while
                // -250 is taken as a gap and splits it.
                if (last->chars && last->chars->count == 1 && n > 0)
                    merge = false;
                else
                    merge = n > -38 && n < 195;
            }
            OLKPoint before {gs->textRenderMatrix.e, gs->textRenderMatrix.f};
            // A vertically written font moves the pen along its column.
            bool vertical = ipFontGetWMode(static_cast<IPFont*>(gs->font)) != 0;
            // Numbers are thousandths of an em and are subtracted. The render matrix already holds
            // the size, so -250 at size 12 moves the pen 0.25 × 12 = 3 forward.
            IPMatrix shift {1, 0, 0, 1, vertical ? 0.0f : -n / 1000.0f, vertical ? -n / 1000.0f : 0.0f};
            IPMatrix moved;
            ipMatrixMultiply(&moved, &shift, &gs->textRenderMatrix);
            // The pen moves whether or not the strings merge, since a new object must start at the
            // shifted place too.
            gs->textRenderMatrix = moved;
            if (merge && last) {
                OLKPoint after = mapPoint(gs->textRenderMatrix, gs->charSpacing, 0);
                double dist = pointDistance(&before, &after);
                IPFont* font = static_cast<IPFont*>(last->font);
                int lastIndex = last->chars ? last->chars->count - 1 : -1;
                // A space that the number takes back is not a real gap in the word. With a space
                // 180 wide, no extra spacing and a number of 180, the space is dropped from the
                // record count; the object's quad is left as it was.
                if (lastIndex >= 0 && last->chars->records()[lastIndex].code == 32
                    && spaceCodeOf(font) == 32) {
                    float w = ipFontGetCharWidth(font, 32, 32, nullptr, nullptr);
                    float room = w + (gs->wordSpacing + gs->charSpacing) * 1000;
                    if (room > 0 && std::fabs(room - n) <= 0.2f)
                        last->chars->count--;
                }
                // The distance travelled on the page has the last word: at a rendered size of 12,
                // a move of more than 3 starts a new object even if the number itself was small.
                if (dist > gs->renderedSize / 4)
                    merge = false;
            }
        }
    }
    return 0;
}

int ipOpD0(IPParseContext* ctx)
{
    // The operands, the glyph's width, are taken off the stack and not used.
    return ipParseContextDiscard(ctx, 2);
}

int ipOpD1(IPParseContext* ctx)
{
    // Six operands here: the width pair and the four numbers of the glyph's bounding box, all
    // dropped as well.
    return ipParseContextDiscard(ctx, 6);
}
