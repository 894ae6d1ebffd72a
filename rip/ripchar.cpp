// One character of a font drawn alone, for the font dialogs and for OCR to
// read which character a glyph shows: its grey bitmap, a PNG of it with a
// wide white border, and the scale at which a font's characters fit a box.
#include "rip.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "global/image/olkimage.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipglyph.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipselectcopy.h"
#include "ipstring.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sizes beyond this would make bitmaps of hundreds of megabytes.
constexpr float kMaxCharSize = 2000.0f;
// The white border around a character image, in pixels on each side.
constexpr int kCharImageBorder = 200;

// The text size at which a Type 3 font's glyphs are drawn for a character
// of the given size. Its glyph space is its own: a font made at one unit a
// device pixel (FontMatrix 1) used at a text size near 1 would, at the given
// size, draw glyphs many times the square they are drawn in. When the
// font's box through its FontMatrix spans more than that square, its larger
// side is brought to the size (in the same proportion for every code, so
// measures of several codes agree).
float type3TextSize(const IPFont* font, float size)
{
    const IPMatrix& m = font->matrix;
    const OLKRect& box = font->bbox;
    float xs[4], ys[4];
    for (int i = 0; i < 4; i++) {
        float x = (i & 1) ? box.right : box.left, y = (i & 2) ? box.top : box.bottom;
        xs[i] = m.a * x + m.c * y;
        ys[i] = m.b * x + m.d * y;
    }
    float extent = std::max(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4),
        *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4));
    constexpr float kSquareEms = 3.0f;
    if (!std::isfinite(extent) || extent <= kSquareEms)
        return size;
    return size / extent;
}

// The character drawn at the origin, one pixel a unit, in a square from
// -size to 2 x size on both axes (glyphs reach below the baseline and past
// their advance); white RGBA. side receives the square's side in pixels.
uint8_t* drawCharacter(IPPage* page, IPFont* font, int code, float size, int* side)
{
    CharRecord record {};
    record.code = static_cast<uint16_t>(code);
    record.unicode = static_cast<uint16_t>(code);
    CharString* chars = ipCharStringCreate(nullptr, &record, 1);
    if (!chars)
        return nullptr;
    float s = std::ceil(size);
    OLKRect area {2 * s, -s, -s, 2 * s};
    bool type3 = (font->typeFlags & IP_FONT_TYPE3) != 0;
    IPVis* text = ipTextCreateForChar(font, type3 ? type3TextSize(font, size) : size, 0, &area, chars);
    std::free(chars);
    if (!text)
        return nullptr;
    auto* t = static_cast<IPVisText*>(text);
    t->renderMode = 0;
    t->textFlags |= IP_TEXT_FILLED;
    ipTextLayout(text, nullptr, nullptr);
    text->bbox = area;

    // The program is loaded first; the document's store of drawn glyphs is
    // set aside, so this size and transform leave no entries behind.
    ipFontGetRawFont(font);
    // A Type 3 glyph is content read in the page's context, which needs the
    // page's own content read first (content that cannot be read still
    // leaves the page read as far as it went).
    if (type3)
        ipPageGetFirstVisObj(page, nullptr);
    olkClearError();
    IPDoc* doc = ipPageGetDoc(page);
    void* stored = doc ? doc->fontLookup : nullptr;
    if (doc)
        doc->fontLookup = nullptr;
    uint8_t* rgba = ripDisplayListToMem(page, text, &area, 1.0f, &area);
    if (doc) {
        ipDocFreeFontCache(doc);
        doc->fontLookup = stored;
    }
    ipVisCopyFree(text, 0);
    *side = static_cast<int>(3 * s);
    return rgba;
}

} // namespace

uint8_t* ripGetCharacterBitmap(
    IPPage* page, IPFont* font, int code, int* width, int* height, float size, float secondSize, int* stride)
{
    (void)secondSize; // the character is drawn square at size
    *width = *height = 0;
    if (stride)
        *stride = 0;
    if (!page || !font || code < 0 || code > 0xFFFF || !(size >= 1.0f) || size > kMaxCharSize) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No character to draw");
        return nullptr;
    }
    int side = 0;
    uint8_t* rgba = drawCharacter(page, font, code, size, &side);
    if (!rgba) {
        OLK_ERROR_OR(OLK_E_RENDER, "The character could not be drawn");
        return nullptr;
    }
    // The ink's box (rows from the top).
    int left = side, right = -1, top = side, bottom = -1;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const uint8_t* p = rgba + (static_cast<size_t>(y) * side + x) * 4;
            if (std::min({p[0], p[1], p[2]}) < 255) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0) {
        std::free(rgba);
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The character shows no ink");
        return nullptr;
    }
    int w = right - left + 1, h = bottom - top + 1;
    auto* grey = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(w) * h, "ripGetCharacterBitmap"));
    if (grey) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* p = rgba + (static_cast<size_t>(top + y) * side + left + x) * 4;
                grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
            }
        *width = w;
        *height = h;
        if (stride)
            *stride = w;
    }
    std::free(rgba);
    return grey;
}

uint8_t* padBytemap(const uint8_t* bitmap, int width, int height, int border, int* outWidth, int* outHeight)
{
    *outWidth = *outHeight = 0;
    if (!bitmap || width <= 0 || height <= 0 || border < 0 || width > INT32_MAX / 2 - border
        || height > INT32_MAX / 2 - border)
        return nullptr;
    int w = width + 2 * border, h = height + 2 * border;
    if (olkImageCheckSize(w, h, 1, 8))
        return nullptr;
    auto* out = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(w) * h, "padBytemap"));
    if (!out)
        return nullptr;
    std::memset(out, 255, static_cast<size_t>(w) * h);
    for (int y = 0; y < height; y++)
        std::memcpy(out + static_cast<size_t>(y + border) * w + border, bitmap + static_cast<size_t>(y) * width,
            static_cast<size_t>(width));
    *outWidth = w;
    *outHeight = h;
    return out;
}

char* ripGetCharacterImage(IPPage* page, IPFont* font, float size, int code, float secondSize)
{
    IPDoc* doc = page ? ipPageGetDoc(page) : nullptr;
    char base[PATH_MAX];
    if (!doc || olkTempFileName(base, sizeof base))
        return nullptr;
    std::string path = std::string(base) + ".png";
    if (ipDocAddTempFile(doc, path.c_str()))
        return nullptr;
    int w = 0, h = 0;
    uint8_t* bitmap = ripGetCharacterBitmap(page, font, code, &w, &h, size, secondSize, nullptr);
    int pw = 0, ph = 0;
    uint8_t* padded = padBytemap(bitmap, w, h, kCharImageBorder, &pw, &ph);
    std::free(bitmap);
    if (!padded)
        return nullptr;
    OLKImageStream* png = olkImageStreamCreate(OLK_IMAGE_PNG, path.c_str());
    int rc = png ? png->beginImage(png, pw, ph, 72, nullptr, nullptr, OLK_COLOUR_GRAY) : olkErrorOr(OLK_E_CREATE_FAILED);
    for (int y = 0; y < ph && !rc; y++)
        rc = png->writeRow(png, padded + static_cast<size_t>(y) * pw);
    if (png) {
        if (rc)
            png->failed = 1;
        else
            png->endImage(png);
        olkImageStreamClose(png);
    }
    std::free(padded);
    if (rc)
        return nullptr;
    return olkStrdup(path.c_str());
}

namespace {

// The numbers of an array entry of a program's font dictionary; false when
// the entry is missing or holds fewer.
bool programNumbers(IPRawFont* program, const char* key, float* out, int count)
{
    IPObj* value = program && program->fontDict ? ipDictGetQuietStr(program->fontDict, key, IPOBJ_ARRAY) : nullptr;
    IPArray* array = value ? value->v.array : nullptr;
    if (!array || array->count < count)
        return false;
    for (int i = 0; i < count; i++) {
        const IPObj& item = array->items[i];
        if (item.type != IPOBJ_INT && item.type != IPOBJ_REAL)
            return false;
        float v = item.type == IPOBJ_INT ? static_cast<float>(ipObjGetInt(&item)) : ipObjGetReal(&item);
        if (!std::isfinite(v))
            return false;
        out[i] = v;
    }
    return true;
}

} // namespace

float ripGetCharacterScale(
    IPPage* page, IPFont* font, float boxWidth, float boxHeight, int* baseline, const int* chars, int count)
{
    if (baseline)
        *baseline = 0;
    IPRawFont* program = font ? ipFontGetRawFont(font) : nullptr;
    olkClearError();
    if (!program)
        return 0;
    float factor = 0.8f, width = 1, height = 1, bottom = 0;
    switch (program->type) {
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C:
    case IP_PROGRAM_CIDCFF: {
        float box[4], m[6] = {0.001f, 0, 0, 0.001f, 0, 0};
        if (!programNumbers(program, "FontBBox", box, 4))
            return 0;
        programNumbers(program, "FontMatrix", m, 6);
        // The box's corners through the matrix, in units of the text size.
        float xs[4], ys[4];
        for (int i = 0; i < 4; i++) {
            float x = box[(i & 1) ? 2 : 0], y = box[(i & 2) ? 3 : 1];
            xs[i] = m[0] * x + m[2] * y + m[4];
            ys[i] = m[1] * x + m[3] * y + m[5];
        }
        width = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
        height = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
        bottom = *std::min_element(ys, ys + 4);
        break;
    }
    case IP_PROGRAM_TYPE3: {
        // Measured: the largest bitmap of the listed characters at a known size.
        constexpr float kMeasureSize = 100.0f;
        int maxW = 0, maxH = 0;
        for (int i = 0; chars && i < count; i++) {
            int w = 0, h = 0;
            std::free(ripGetCharacterBitmap(page, font, chars[i], &w, &h, kMeasureSize, 0, nullptr));
            maxW = std::max(maxW, w);
            maxH = std::max(maxH, h);
        }
        olkClearError();
        if (maxW == 0 || maxH == 0)
            return 1;
        factor = 0.7f;
        width = (maxW < 2 ? 1 : maxW) / kMeasureSize;
        height = (maxH < 2 ? 1 : maxH) / kMeasureSize;
        break;
    }
    case IP_PROGRAM_TRUETYPE:
    case IP_PROGRAM_CIDTRUETYPE: {
        // The scale stays fixed; the box only places the baseline.
        constexpr float kTrueTypeScale = 45.0f;
        float low = std::min(font->bbox.bottom, font->bbox.top) / 1000.0f;
        if (baseline)
            *baseline = static_cast<int>(std::lround(-kTrueTypeScale * low));
        return kTrueTypeScale;
    }
    default:
        return 0;
    }
    if (!(width > 0) || !(height > 0))
        return 0;
    float scale = std::min(boxWidth * factor / width, boxHeight * factor / height);
    if (baseline)
        *baseline = static_cast<int>(std::lround(-scale * bottom));
    return scale;
}
