// Text: the glyphs of a text object from their outlines, rasterised once per
// font, size and transformation into the document's store of drawn glyphs
// and stamped in the text's colours; glyphs too big for the store drawn
// directly; stroked glyphs through the line drawers; the glyphs of clipping
// text into the cover map; boxes for fonts without a program.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ipglyphlist.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptextoutline.h"
#include "ipvisual.h"
#include "platform/fontconfig.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Glyph bitmaps are stored up to this many device pixels a side of the em
// (page renders), and in memory renders up to the larger value.
constexpr double kCacheLimit = 60;
constexpr double kMemoryCacheLimit = 250;
// Stored glyphs of a document above which one idle stored font is flushed.
constexpr uint32_t kStoreGlyphLimit = 4999;
// The code of a marker character that has no glyph.
constexpr int kMarkerCode = 0xFFFE;

// What one text object's glyphs are drawn with.
struct TextDraw {
    RipRenderer* job;
    IPDoc* doc;
    IPVisText* text;
    IPFont* font;
    IPRawFont* raw;
    IPMatrix textDevice; // text space to device pixels, no translation
    IPFontPath* path;
    OLKChain* arena;
};

int encodingCodeOf(const IPFont* font, const char* name)
{
    for (int c = 0; c < 256 && name; c++)
        if (font->glyphNames[c] && std::strcmp(font->glyphNames[c], name) == 0)
            return c;
    return -1;
}

// Glyph units of the glyph last asked for to device pixels.
void glyphToDevice(TextDraw& t, IPMatrix* out)
{
    IPMatrix fm;
    ipFontGetOutlineMatrix(t.font, t.raw, &fm);
    ipMatrixMultiply(out, &fm, &t.textDevice);
}

// One part of an accented glyph, found by name; its own parts are never
// looked at (a part is never composite itself).
void addComponent(TextDraw& t, int glyphIndex, float dx, float dy, double ox, double oy, RipGlyphShape* shape)
{
    const char* name = ipGlyphNameFromIndex(glyphIndex);
    if (!name)
        return;
    ipFontPathReset(t.path);
    IPVisPath* outline = nullptr;
    int code = encodingCodeOf(t.font, name);
    if (code >= 0)
        outline = ipFontGetCharPath(t.doc, t.text, t.font, t.raw, t.path, code, t.font->encoding, IP_CHARPATH_NO_HINTS);
    else if (t.raw->type == IP_PROGRAM_TYPE1 || t.raw->type == IP_PROGRAM_TYPE1C)
        outline = ipFontGetCharPathByName(t.doc, t.text, t.font, t.raw, t.path, name, IP_CHARPATH_NO_HINTS);
    if (!outline)
        return;
    IPMatrix m;
    glyphToDevice(t, &m);
    double x = ox + dx * m.a + dy * m.c, y = oy + dx * m.b + dy * m.d;
    glyphShapeFromOutline(t.path, &m, x, y, shape);
}

// The device outline of a code at (ox, oy): its own outline, or the base
// and then the accent of an accented glyph. A glyph without one leaves the
// shape empty.
void glyphShapeOf(TextDraw& t, int code, double ox, double oy, RipGlyphShape* shape)
{
    shape->xy.clear();
    shape->starts.clear();
    ipFontPathReset(t.path);
    IPVisPath* outline =
        ipFontGetCharPath(t.doc, t.text, t.font, t.raw, t.path, code, t.font->encoding, IP_CHARPATH_NO_HINTS);
    if (outline) {
        IPMatrix m;
        glyphToDevice(t, &m);
        glyphShapeFromOutline(t.path, &m, ox, oy, shape);
    } else if (int32_t* composite = ipFontPathGetComposite(t.path)) {
        int32_t record[7];
        std::memcpy(record, composite, sizeof record);
        addComponent(t, record[IP_COMPOSITE_BASE], 0, 0, ox, oy, shape);
        addComponent(t, record[IP_COMPOSITE_ACCENT], static_cast<float>(record[IP_COMPOSITE_DX]),
            static_cast<float>(record[IP_COMPOSITE_DY]), ox, oy, shape);
    }
    olkClearError(); // a glyph without an outline is skipped
}

// A glyph origin in device pixels; false for one that is not a number or
// lies so far off that no glyph from it could reach the page.
bool deviceOrigin(const RipRenderer* job, const OLKPoint& p, double* x, double* y)
{
    float px = p.x, py = p.y;
    ipMatrixTransformXY(&job->pageMatrix, px, py, &px, &py);
    *x = px * job->scaleX;
    *y = py * job->scaleY;
    return std::isfinite(*x) && std::isfinite(*y) && std::fabs(*x) < 1e9 && std::fabs(*y) < 1e9;
}

bool bilevelDevice(const RipRenderer* job)
{
    return job->device.code == 99 || (job->device.code == 100 && job->device.bitsPerPixel == 1);
}

// The shape drawn directly: rasterised only where the clip box is.
void stampDirect(RipRenderer* job, const RipGlyphShape& shape, const RipColour* colour, int intoClip)
{
    double x0, y0, x1, y1;
    if (!glyphShapeBounds(shape, &x0, &y0, &x1, &y1))
        return;
    int64_t left = std::max<int64_t>(ripFloor(x0), job->clipBoxI[2]);
    int64_t right = std::min<int64_t>(ripFloor(x1) + 1, job->clipBoxI[3]);
    int64_t bottom = std::max<int64_t>(ripFloor(y0), job->clipBoxI[1]);
    int64_t top = std::min<int64_t>(ripFloor(y1) + 1, job->clipBoxI[0]);
    if (right <= left || top <= bottom)
        return;
    int64_t w = right - left, h = top - bottom;
    // A glyph bigger than the band is drawn a strip at a time.
    int64_t strip = std::max<int64_t>(1, (int64_t(1) << 22) / w);
    uint8_t* bits = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(w * std::min(h, strip)), "glyph direct"));
    if (!bits)
        return;
    for (int64_t b = bottom; b < top; b += strip) {
        int64_t rows = std::min(strip, top - b);
        glyphRasterise(shape, left, b, w, rows, bits);
        IPGlyphBitmap bm {};
        bm.bits = bits;
        bm.width = static_cast<int32_t>(w);
        bm.height = static_cast<int32_t>(rows);
        bm.stride = static_cast<int32_t>(w);
        glyphStamp(job, &bm, RIP_GLYPH_GREY, left, b, colour, intoClip);
    }
    std::free(bits);
}

// Strokes a glyph's outline: one-pixel lines, or the wide-line stroker.
void strokeShape(RipRenderer* job, const RipGlyphShape& shape, const IPVisText* text, const RipColour* colour)
{
    double width = std::max(0.0f, text->strokeWidth) * job->scaleY;
    size_t points = shape.xy.size() / 2;
    for (size_t s = 0; s < shape.starts.size(); s++) {
        size_t first = static_cast<size_t>(shape.starts[s]);
        size_t end = s + 1 < shape.starts.size() ? static_cast<size_t>(shape.starts[s + 1]) : points;
        if (end <= first + 1)
            continue;
        int64_t n = static_cast<int64_t>(end - first);
        if (width <= 1.49) {
            std::vector<RipPathPoint> line(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; i++)
                line[static_cast<size_t>(i)] =
                    RipPathPoint {shape.xy[(first + i) * 2], shape.xy[(first + i) * 2 + 1], 0, 0};
            drawPolyline(job, n, line.data(), colour);
        } else {
            RipLineStyle style {};
            style.join = text->lineJoin <= 1 ? text->lineJoin : 2;
            style.cap = text->lineCap == 1 || text->lineCap == 2 ? text->lineCap : 0;
            style.width = static_cast<uint32_t>(std::min(width + 0.5, 1e6));
            wideLine(job, n, shape.xy.data() + first * 2, colour, 0.1f, style);
        }
    }
}

// The stored font of this text's font at its size, transformation and
// device, made when there is none (one use taken: give it back).
IPStoredFont* storedFontFor(TextDraw& t, IPFontLookup* lookup)
{
    IPStoredFontRequest request {};
    request.fontName = t.text->fontName ? t.text->fontName : "";
    request.fontKey = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t.font) >> 3);
    request.size = t.text->fontSize;
    request.transform1[0] = t.textDevice.a;
    request.transform1[1] = t.textDevice.b;
    request.transform1[2] = t.textDevice.c;
    request.transform1[3] = t.textDevice.d;
    request.value1 = t.job->device.code;
    request.value2 = bilevelDevice(t.job) ? 1 : ripTextSmoothing(t.job) ? 2 : 0;
    int32_t number = 0;
    if (IPStoredFont* found = ipStoredFontFind(lookup, &request, 0, nullptr, nullptr, &number))
        return found;
    return ipStoredFontAdd(lookup, &request, 0, number);
}

// Glyphs are stored at this many horizontal positions within a pixel, so
// that a line of small text keeps its spacing.
constexpr int kPositions = 4;

// What the glyphs of a job are stored as: grey coverage, sub-pixel coverage
// on the screen devices when text smoothing asks for it; one-bit devices
// keep char maps (grey bytes too), stamped whole.
int storedKind(const RipRenderer* job)
{
    return !bilevelDevice(job) && ripTextSmoothing(job) ? RIP_GLYPH_RGB : RIP_GLYPH_GREY;
}

// A one-bit glyph: its outline with stem hints and alignment zone into a
// char map; glyphs without an outline of their own (accented ones made of
// parts) by their coverage.
bool charMapOf(TextDraw& t, int code, double position, RipGlyphShape* shape, IPGlyphBitmap* out)
{
    ipFontPathReset(t.path);
    float hinted = 0;
    IPVisPath* outline = ipFontGetCharPath(t.doc, t.text, t.font, t.raw, t.path, code, t.font->encoding, 0, &hinted);
    olkClearError();
    if (!outline) {
        glyphShapeOf(t, code, position, 0, shape);
        return glyphBitmapFromShape(*shape, out);
    }
    IPMatrix m;
    glyphToDevice(t, &m);
    m.e = static_cast<float>(position);
    m.f = 0;
    // Heights are snapped for small text only: an em of at most 20 pixels.
    double em = std::hypot(t.textDevice.c, t.textDevice.d);
    bool ok = glyphCharMapFromOutline(t.job, t.path, &m, hinted != 0 && em <= 20, out);
    olkClearError();
    return ok;
}

// The stored bitmap of a code at a horizontal position (0 to kPositions - 1
// of a pixel), rasterised when not yet stored; NULL when it cannot be stored.
const IPGlyphBitmap* storedGlyph(TextDraw& t, IPFontLookup* lookup, IPStoredFont* stored, int code, int position,
    RipGlyphShape* shape)
{
    int key = code * kPositions + position;
    IPCacheTreeNode** link = ipStoredFontFindGlyph(stored, key);
    if (link && *link) {
        stored->lastUse = lookup->glyphCounter;
        return &stored->glyphs[(*link)->slot];
    }
    IPGlyphBitmap made {};
    int kind = storedKind(t.job);
    bool ok;
    if (bilevelDevice(t.job)) {
        ok = charMapOf(t, code, static_cast<double>(position) / kPositions, shape, &made);
    } else {
        glyphShapeOf(t, code, static_cast<double>(position) / kPositions, 0, shape);
        ok = kind == RIP_GLYPH_RGB ? glyphRgbBitmapFromShape(*shape, &made) : glyphBitmapFromShape(*shape, &made);
    }
    if (!ok)
        return nullptr; // too big to store: drawn directly
    int slot = ipStoredFontStoreGlyph(lookup, stored, key);
    if (slot < 0 || slot >= IP_STORED_GLYPHS) {
        std::free(made.bits);
        return nullptr;
    }
    IPGlyphBitmap& g = stored->glyphs[slot];
    std::free(g.bits);
    std::free(g.halved);
    g = made;
    stored->metrics[slot][0] = static_cast<float>(kind);
    stored->metrics[slot][1] = made.bits ? 0 : 1; // empty
    return &g;
}

bool prepare(TextDraw& t, RipRenderer* job, IPVisText* text)
{
    t.job = job;
    t.text = text;
    t.doc = ipPageGetDoc(job->page);
    t.font = static_cast<IPFont*>(text->font);
    t.raw = nullptr;
    t.path = nullptr;
    t.arena = nullptr;
    IPMatrix tm = text->textMatrix;
    tm.e = tm.f = 0;
    IPMatrix pm = job->pageMatrix;
    pm.e = pm.f = 0;
    IPMatrix scale {static_cast<float>(job->scaleX), 0, 0, static_cast<float>(job->scaleY), 0, 0};
    IPMatrix both;
    ipMatrixMultiply(&both, &tm, &pm);
    ipMatrixMultiply(&t.textDevice, &both, &scale);
    return t.font != nullptr;
}

bool openProgram(TextDraw& t)
{
    t.raw = ipFontGetRawFontIn(t.font, t.job->fontsDir ? t.job->fontsDir : ipGetBuiltInFontsDir());
    if (!t.raw) {
        olkClearError();
        return false;
    }
    t.arena = olkChainCreate(4096);
    t.path = t.arena ? ipFontPathCreate(t.doc, t.arena) : nullptr;
    return t.path != nullptr;
}

void closeProgram(TextDraw& t)
{
    if (t.path)
        ipFontPathFree(t.path);
    if (t.arena)
        olkChainFree(t.arena);
    t.path = nullptr;
    t.arena = nullptr;
}

// The boxes of a font without a program, one per glyph.
int drawMissingBoxes(TextDraw& t, const IPGlyphListEntry* glyphs, int count)
{
    IPMatrix fm = t.font->matrix, m;
    fm.e = fm.f = 0;
    if (!(std::fabs(fm.a) > 1e-9 || std::fabs(fm.d) > 1e-9))
        fm = IPMatrix {0.001f, 0, 0, 0.001f, 0, 0};
    ipMatrixMultiply(&m, &fm, &t.textDevice);
    for (int i = 0; i < count; i++) {
        double x, y;
        if (!deviceOrigin(t.job, glyphs[i].position, &x, &y))
            continue;
        if (int rc = glyphMissingFontBox(t.job, &m, x, y))
            return rc;
    }
    return 0;
}

// Text whose characters are Unicode values rather than codes of its font
// (runs the layout layer made): drawn black, with a box that marks it.
bool markedText(const IPVisText* text)
{
    return (ipTextGetFlags(text) & IP_RUN_UNICODE) != 0;
}

// An invisible-character marker shown for editing: a glyph it cannot draw
// becomes a dot.
bool showsInvisibles(const IPVisText* text)
{
    return (text->textFlags & IP_TEXT_MARKER) && ipTextHasEditFlag(text);
}

bool plainColour(const IPColour& c)
{
    return c.family != IP_COLOUR_PATTERN && c.family != IP_COLOUR_SHADING;
}

// The colour a text's plain colour gives way to: the change colour for text
// of the document's highlighted changes; in a locked view, gray 0.2 for text
// that is not locked. False when the text keeps its own.
bool replacedColour(const RipRenderer* job, const IPVisText* text, IPColour* out)
{
    IPDoc* doc = job->page ? ipPageGetDoc(job->page) : nullptr;
    if (doc && ipDocIsChangeHighlight(doc) && ipTextIsInCharIdRange(job->page, text)) {
        IPColour change {};
        ipColourReset(&change);
        change.family = IP_COLOUR_PATTERN; // stays so when no change colour is set
        ipGetChangeCol(&change);
        if (change.family == IP_COLOUR_PATTERN)
            return false;
        *out = change;
        return true;
    }
    if (job->lockView && !ipVisIsLocked(text)) {
        ipColourReset(out);
        out->family = IP_COLOUR_DEVICE_GRAY;
        out->count = 1;
        out->components[0] = 0.2f;
        return true;
    }
    return false;
}

// Prepares one of a text's colours; *paints 0 for one that paints nothing.
int textInk(RipRenderer* job, const IPVisText* text, const IPColour* own, RipColour* ink, int* paints)
{
    IPColour replaced;
    const IPColour* use = own;
    if (plainColour(*own) && replacedColour(job, text, &replaced))
        use = &replaced;
    *paints = 1;
    job->textOutlines = 1;
    int rc = ripSetPaint(job, ink, use, paints);
    job->textOutlines = 0;
    return rc;
}

// The text's box in device pixels, upright.
OLKRect textDeviceBox(const RipRenderer* job, const IPVisText* text)
{
    OLKRect box = text->bbox;
    ipRectTransform(&box, &job->pageMatrix, &box);
    float l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    float b = std::min(box.bottom, box.top), t = std::max(box.bottom, box.top);
    return OLKRect {static_cast<float>(t * job->scaleY), static_cast<float>(l * job->scaleX),
        static_cast<float>(b * job->scaleY), static_cast<float>(r * job->scaleX)};
}

void markerDot(RipRenderer* job, const IPVisText* text)
{
    RipColour ink {};
    int paints = 1;
    if (ripSetPaint(job, &ink, &job->invisibleColour[0], &paints) || !paints) {
        olkClearError();
        return;
    }
    OLKRect box = textDeviceBox(job, text);
    glyphMarkerDot(job, &box, &ink);
}

// What is drawn under a text: the box of marked text, or the highlight of
// form-field text while fields are highlighted.
int drawTextMarks(RipRenderer* job, IPVisText* text)
{
    if (markedText(text)) {
        IPColour colour {};
        ipColourFromTable(&colour, 1);
        return ripDrawTextBox(job, text, &colour, 1);
    }
    if (ipTextHasField(text) && ipGetShowFields()) {
        float opacity = 0;
        const IPColour* colour = ipGetFormFieldCol(&opacity);
        if (colour)
            return ripDrawTextBox(job, text, colour, 0);
    }
    return 0;
}

} // namespace

bool ripUseGlyphBitmaps(const RipRenderer* job, float fontSize)
{
    double limit = job->memoryMode ? kMemoryCacheLimit : kCacheLimit;
    double px = std::fabs(std::round(fontSize)) * std::max(job->scaleX, job->scaleY);
    return std::isfinite(px) && px <= limit;
}

void ripEvictGlyphCache(RipRenderer*, IPDoc* doc)
{
    IPFontLookup* lookup = ipDocGetFontLookup(doc);
    if (!lookup || lookup->glyphTotal <= kStoreGlyphLimit)
        return;
    // The idle stored font used longest ago gives its glyphs back.
    IPStoredFont* candidate = nullptr;
    for (IPStoredFont* f = lookup->first; f; f = f->next)
        if (f->useCount <= 0 && f->glyphCount > 0 && (!candidate || f->lastUse < candidate->lastUse))
            candidate = f;
    if (candidate)
        ipStoredFontFlush(lookup, candidate);
}

int ripDrawTextBox(RipRenderer* job, IPVisText* text, const IPColour* colour, int outline)
{
    const OLKQuad& q = text->quad;
    const OLKPoint* corners[4] = {&q.ll, &q.lr, &q.ur, &q.ul};
    double x[4], y[4], cx = 0, cy = 0;
    for (int i = 0; i < 4; i++) {
        float px = corners[i]->x, py = corners[i]->y;
        ipMatrixTransformXY(&job->pageMatrix, px, py, &px, &py);
        x[i] = px * job->scaleX;
        y[i] = py * job->scaleY;
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || std::fabs(x[i]) > 1e9 || std::fabs(y[i]) > 1e9)
            return 0;
        cx += x[i] / 4;
        cy += y[i] / 4;
    }
    RipPathPoint p[5];
    for (int i = 0; i < 4; i++) {
        // An outline keeps the middle 60 % of the box's width and height:
        // taken in the box's own directions, that is each corner drawn to
        // the middle by 40 %.
        double px = outline ? cx + 0.6 * (x[i] - cx) : x[i];
        double py = outline ? cy + 0.6 * (y[i] - cy) : y[i];
        p[i] = RipPathPoint {static_cast<float>(px), static_cast<float>(py), 0, 0};
    }
    p[4] = p[0];
    RipColour ink {};
    int paints = 1;
    if (int rc = ripSetPaint(job, &ink, colour, &paints))
        return rc;
    if (!paints)
        return 0;
    const float opacity = job->opacity;
    job->opacity = 0.5f;
    int rc = outline ? job->callbacks.drawPoly(job, p, 5, &ink, 1.0f) : job->callbacks.fillPoly(job, p, 5, &ink, 0);
    job->opacity = opacity;
    return rc;
}

int ripTextSmoothing(const RipRenderer* job)
{
    // Asked only for the screen's RGB devices, never while exporting.
    int code = job->device.code;
    if (job->exportMode || (code != 5 && code != 15 && code != 39))
        return 0;
    if (job->subpixelText)
        return 1;
    if (!job->useSystemSmoothing)
        return 0;
    static std::atomic<int> cached {-1};
    int value = cached.load();
    if (value >= 0)
        return value;
    // The request's switch is the user's preference; fontconfig tells
    // whether the screen's text is drawn per sub-pixel.
    value = platformSubpixelText() ? 1 : 0;
    cached.store(value);
    return value;
}

int ripDrawText(RipRenderer* job, IPVisText* text)
{
    if (!job->bandBitmap)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "render offscreen is NULL");
    int mode = text->renderMode & IP_TEXT_MODE_MASK;
    if (mode == 3 || mode >= 7)
        return 0;
    TextDraw t {};
    if (!prepare(t, job, text))
        return 0;
    // Type 3 text inside a Type 3 glyph is not drawn.
    bool type3 = (t.font->typeFlags & IP_FONT_TYPE3) != 0;
    if (type3 && job->typeThreeMask)
        return 0;
    float reach = std::max(std::fabs(text->strokeWidth), std::fabs(text->fontSize));
    if (!job->memoryMode && !ripBoxVisibleOnPage(job, &text->bbox, std::isfinite(reach) ? reach : 0))
        return 0;
    // A font the program cannot use shows only with the non-printing
    // characters.
    if ((t.font->typeFlags & IP_FONT_UNUSABLE) && !ipGetShowInvisibles())
        return 0;
    if (int rc = drawTextMarks(job, text))
        return rc;
    bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    RipColour fillInk {}, strokeInk {};
    int fillPaints = 0, strokePaints = 0;
    IPColour black {};
    ipColourFromRGBPacked(&black, 0);
    bool forceBlack = ripTextFamilyOverride(job, text) == RIP_TEXT_BLACK;
    // A colour that cannot be prepared draws nothing.
    if (fill && textInk(job, text, forceBlack || markedText(text) ? &black : &text->fillColour, &fillInk, &fillPaints))
        return 0;
    if (stroke && textInk(job, text, forceBlack ? &black : &text->strokeColour, &strokeInk, &strokePaints))
        return 0;
    const bool marker = showsInvisibles(text);
    if (!fillPaints && !strokePaints && !type3)
        return 0;
    int count = 0;
    IPGlyphListEntry* glyphs = ipTextGetGlyphList(nullptr, t.font, text, nullptr, &count);
    if (!glyphs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = 0;
    if (type3) {
        // Glyphs are content, drawn in every mode that paints: their own
        // operators paint, starting in the text's fill colour.
        rc = ripDrawType3Text(job, text, &fillInk, glyphs, count);
        std::free(glyphs);
        return rc;
    }
    if (!openProgram(t)) {
        // No program to draw from: a box per glyph.
        if (!t.raw)
            rc = drawMissingBoxes(t, glyphs, count);
        std::free(glyphs);
        closeProgram(t);
        return rc;
    }
    IPFontLookup* lookup = nullptr;
    IPStoredFont* stored = nullptr;
    if (fillPaints && !job->memoryMode && ripUseGlyphBitmaps(job, text->fontSize)) {
        if (!ipDocGetFontLookup(t.doc))
            ipDocCreateFontLookup(t.doc);
        lookup = ipDocGetFontLookup(t.doc);
        stored = lookup ? storedFontFor(t, lookup) : nullptr;
        olkClearError();
    }
    RipGlyphShape shape;
    for (int i = 0; i < count && !rc; i++) {
        double x, y;
        if (!deviceOrigin(job, glyphs[i].position, &x, &y))
            continue;
        if (glyphs[i].code == kMarkerCode) {
            // A marker character without a glyph.
            if (marker)
                markerDot(job, text);
            continue;
        }
        if (fillPaints) {
            int64_t cell = ripFloor(x);
            int position = std::min(kPositions - 1, static_cast<int>((x - static_cast<double>(cell)) * kPositions));
            const IPGlyphBitmap* bitmap =
                stored ? storedGlyph(t, lookup, stored, glyphs[i].code, position, &shape) : nullptr;
            bool empty;
            if (bitmap) {
                empty = !bitmap->bits;
                glyphStamp(job, bitmap, storedKind(job), cell, ripRound(y), &fillInk, 0);
            } else {
                glyphShapeOf(t, glyphs[i].code, x, y, &shape);
                empty = shape.xy.empty();
                stampDirect(job, shape, &fillInk, 0);
            }
            if (empty && marker)
                markerDot(job, text);
        }
        if (strokePaints) {
            glyphShapeOf(t, glyphs[i].code, x, y, &shape);
            strokeShape(job, shape, text, &strokeInk);
        }
    }
    if (stored)
        stored->useCount--;
    std::free(glyphs);
    closeProgram(t);
    ripEvictGlyphCache(job, t.doc);
    return rc;
}

int ripTextClipCover(RipRenderer* job, IPVisText* text)
{
    TextDraw t {};
    if (!prepare(t, job, text))
        return 0;
    int count = 0;
    IPGlyphListEntry* glyphs = ipTextGetGlyphList(nullptr, t.font, text, nullptr, &count);
    if (!glyphs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    RipColour ink {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};
    if (!openProgram(t) || t.raw->type == IP_PROGRAM_TYPE3) {
        // Nothing to take the glyphs' shapes from: the text's box clips.
        OLKRect box = text->bbox;
        ipRectTransform(&box, &job->pageMatrix, &box);
        RipGlyphShape shape;
        double xs[2] = {std::min(box.left, box.right) * job->scaleX, std::max(box.left, box.right) * job->scaleX};
        double ys[2] = {std::min(box.bottom, box.top) * job->scaleY, std::max(box.bottom, box.top) * job->scaleY};
        shape.starts.push_back(0);
        const int order[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        for (const auto& o : order) {
            shape.xy.push_back(static_cast<float>(xs[o[0]]));
            shape.xy.push_back(static_cast<float>(ys[o[1]]));
        }
        stampDirect(job, shape, &ink, 1);
    } else {
        RipGlyphShape shape;
        for (int i = 0; i < count; i++) {
            double x, y;
            if (!deviceOrigin(job, glyphs[i].position, &x, &y))
                continue;
            glyphShapeOf(t, glyphs[i].code, x, y, &shape);
            stampDirect(job, shape, &ink, 1);
        }
    }
    std::free(glyphs);
    closeProgram(t);
    return 0;
}
