// The paragraph passes by alignment and what follows the search: lines given
// their TLines, characters committed with their positions, spacing per line,
// the changed test, and the advances layout measures with.
#include "iptljustify.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "ipvisual.h"

#include <cmath>
#include <cstring>

namespace {
int justifyLineStub()
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Paragraph layout is not available yet");
}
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

float justifyLineSize(const IPVisText* t)
{
    return t->tfSize != 0 && std::isfinite(t->tfSize) ? t->tfSize : 1.0f;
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
int ipTLLineGetRunaroundLimits(TLine* line, float baseline, float* start, float* end)
{
    (void)line;
    (void)baseline;
    (void)start;
    (void)end;
    return 0;
}
int ipTLGalleyFitColumnWidth(IPVis* galley, float standoff)
{
    (void)galley;
    (void)standoff;
    return 0;
}

int ipTLLayoutJustified(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutLeft(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutRight(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutCentred(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLJustifyAssignLines(JustifyState* state)
{
    (void)state;
    return justifyLineStub();
}
int ipTLJustifyCommitLine(JustifyState* state, JLine* line)
{
    (void)state;
    (void)line;
    return justifyLineStub();
}
void ipTLJustifySpaceLine(JustifyState* state, JLine* line)
{
    (void)state;
    (void)line;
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
        OLKPoint pen = c.position;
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

// code is the character's font code; a negative code reads its first
// record's. A marker character takes no room on its line.
float ipTLCharAdvance(IPVisText* character, IPFont* font, float cs, int code)
{
    if (!character || !font || justifyLineIsMarker(character))
        return 0;
    if (code < 0)
        code = justifyLineFirstCode(character);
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
