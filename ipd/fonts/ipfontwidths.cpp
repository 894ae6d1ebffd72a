// Widths and metrics of simple fonts: Widths with FirstChar and LastChar, or
// the built-in metrics of the standard fonts (by name, or of a standard font
// like the name), the repair of Widths arrays that give every unnamed code one
// width, the font descriptor, FontBBox and Descent, and the FontMatrix.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipfonttables.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Width records read from Widths mark an element that is no number this way:
// the code has no width of its own.
constexpr int32_t kMissing = -1;

const IPStandardMetrics* metricsNamed(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kStandardMetricsCount; i++)
        if (std::strcmp(kStandardMetrics[i].name, name) == 0)
            return &kStandardMetrics[i];
    return nullptr;
}

const IPStandardMetrics* metricsOfRecords(const IPFontWidth* records)
{
    for (int i = 0; i < kStandardMetricsCount; i++)
        if (kStandardMetrics[i].records == records)
            return &kStandardMetrics[i];
    return nullptr;
}

// A number of a dictionary or an array (a reference followed); false otherwise.
bool numberOf(IPDoc* doc, IPObj* value, float* out)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL) || std::isnan(ipNumberToReal(v)))
        return false;
    *out = ipNumberToReal(v);
    return true;
}

// The name widths and likeness go by: BaseFont, else Name, else a made-up
// name stored as Name.
const char* widthsName(IPDoc* doc, IPFont* font)
{
    IPObj* name = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    if (!name)
        name = ipDictGetQuietStr(font->dict, "Name", IPOBJ_NAME);
    if (name && name->v.name)
        return name->v.name->text;
    char made[40];
    std::snprintf(made, sizeof made, "UnnamedFont_%d", doc ? doc->unnamedFontCount : 0);
    if (doc)
        doc->unnamedFontCount++;
    IPObj value;
    ipObjSetName(made, &value);
    if (value.type != IPOBJ_NAME || ipDictPut(font->dict, ipNameIntern("Name"), &value))
        return nullptr;
    return value.v.name->text;
}

// The standard font whose widths stand in for a font of that name.
const char* likeStandardFont(IPFont* font, const char* name)
{
    static const char* const kFaces[3][4] = {
        {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
        {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    };
    int family = name && std::strstr(name, "Times") ? 0 : name && std::strstr(name, "Courier") ? 1 : 2;
    int bold = ipFontIsBold(font, name ? name : "") ? 1 : 0;
    int italic = ipFontIsItalic(font, &font->italicAngle, name ? name : "") ? 2 : 0;
    return kFaces[family][bold + italic];
}

} // namespace

const IPFontWidth* ipStandardMetricsFind(const char* name, int* first, int* last, int* count, int* total)
{
    const IPStandardMetrics* m = metricsNamed(name);
    if (!m)
        return nullptr;
    if (first)
        *first = m->firstChar;
    if (last)
        *last = m->lastChar;
    if (count)
        *count = m->count;
    if (total)
        *total = m->total;
    return m->records;
}

int ipFontLoadStandardMetrics(IPFont* font, const char* name)
{
    const IPStandardMetrics* m = metricsNamed(name);
    if (!m)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Font '%s' description not found", name ? name : "");
    if (!font)
        return 0;
    // The built-in records are shared and never written through the font.
    font->widths = const_cast<IPFontWidth*>(m->records);
    font->firstChar = static_cast<uint16_t>(m->firstChar);
    font->lastChar = static_cast<uint16_t>(m->lastChar);
    font->widthCount = static_cast<uint16_t>(m->count);
    font->typeFlags |= IP_FONT_STANDARD_METRICS;
    font->defaultWidth = 250.0f;
    return 0;
}

const char* ipFontStandardMetricsName(const IPFont* font)
{
    if (!font || !font->widths || !(font->typeFlags & IP_FONT_STANDARD_METRICS))
        return nullptr;
    const IPStandardMetrics* m = metricsOfRecords(font->widths);
    return m ? m->name : nullptr;
}

const IPStandardComposite* ipFontFindStandardComposite(const char* fontName, const char* glyphName)
{
    if (!fontName || !glyphName)
        return nullptr;
    int glyph = ipGlyphIndexFromName(glyphName);
    if (glyph < 0)
        return nullptr;
    for (int i = 0; i < kStandardCompositeFontCount; i++) {
        const IPStandardCompositeFont& f = kStandardComposites[i];
        if (std::strcmp(f.name, fontName) != 0)
            continue;
        for (int k = 0; k < f.count; k++)
            if (f.records[k].composite == glyph)
                return &f.records[k];
        return nullptr;
    }
    return nullptr;
}

int ipFontReadWidths(IPDoc* doc, IPFont* font, int* usedStandard)
{
    if (usedStandard)
        *usedStandard = 0;
    if (!font || !font->dict)
        return 0;
    if (font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2))
        return ipFontReadCIDWidths(doc, font);
    const char* name = widthsName(doc, font);
    IPObj* widths = ipDictGetQuietStr(font->dict, "Widths", IPOBJ_ARRAY);
    if (!widths || !widths->v.array) {
        if (usedStandard)
            *usedStandard = 1;
        OLKErrorState saved;
        olkErrorSave(&saved);
        if (ipFontLoadStandardMetrics(font, name) != 0) {
            olkErrorRestore(&saved);
            if (ipFontLoadStandardMetrics(font, likeStandardFont(font, name)) == 0)
                font->standardSubstitute = 1;
        }
        return 0;
    }
    float first = 0, last = 0;
    if (!numberOf(doc, ipDictGetQuietStr(font->dict, "FirstChar", -1), &first)
        || !numberOf(doc, ipDictGetQuietStr(font->dict, "LastChar", -1), &last))
        return 0;
    // Codes of a simple font are bytes: a range reaching outside them is cut
    // to them, and one that runs backwards (or lies outside) gives no widths.
    // Widths counts from FirstChar as the file gives it.
    long firstValue = static_cast<long>(std::fmax(std::fmin(first, 1e6f), -1e6f));
    long lastValue = static_cast<long>(std::fmax(std::fmin(last, 1e6f), -1e6f));
    int firstCode = static_cast<int>(firstValue < 0 ? 0 : firstValue);
    int lastCode = static_cast<int>(lastValue > 255 ? 255 : lastValue);
    if (lastValue < firstValue || lastCode < firstCode)
        return 0;
    int count = lastCode - firstCode + 1;
    auto* records = static_cast<IPFontWidth*>(olkChainAllocr(doc->arena, sizeof(IPFontWidth) * static_cast<size_t>(count)));
    if (!records)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPArray* array = widths->v.array;
    long offset = firstCode - firstValue;
    for (int i = 0; i < count; i++) {
        records[i].code = firstCode + i;
        records[i].width = 0;
        records[i].glyph = kMissing;
        float w = 0;
        long index = i + offset;
        if (index < array->count && numberOf(doc, &array->items[index], &w)) {
            records[i].width = w;
            records[i].glyph = 0;
        }
    }
    font->widths = records;
    font->firstChar = static_cast<uint16_t>(firstCode);
    font->lastChar = static_cast<uint16_t>(lastCode);
    font->widthCount = static_cast<uint16_t>(count);
    ipFontPatchWidths(font);
    return 0;
}

void ipFontPatchWidths(IPFont* font)
{
    if (!font || !font->widths || (font->typeFlags & IP_FONT_STANDARD_METRICS) || font->firstChar != 0
        || font->lastChar < 255)
        return;
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    const IPStandardMetrics* m = base ? metricsNamed(base->v.name->text) : nullptr;
    if (!m)
        return;
    const char** differences = ipFontGetDifferences(font);
    if (!differences)
        return;
    bool have = false, same = true;
    float width = 0;
    for (int code = 0; code < font->widthCount && code < 256; code++) {
        if (differences[code])
            continue;
        const IPFontWidth& r = font->widths[code];
        if (r.glyph == kMissing) {
            same = false;
            break;
        }
        if (!have) {
            width = r.width;
            have = true;
        } else if (r.width != width) {
            same = false;
            break;
        }
    }
    if (have && same) {
        for (int code = 0; code < font->widthCount && code < 256; code++) {
            if (differences[code] || code < m->firstChar || code > m->lastChar)
                continue;
            float standard = m->records[code - m->firstChar].width;
            if (standard != 0)
                font->widths[code].width = standard;
        }
    }
    std::free(differences);
}

int ipFontFindWidth(const IPFont* font, int code, float* width)
{
    if (!font || !font->widths || code < 0)
        return 0;
    if (font->typeFlags & IP_FONT_STANDARD_METRICS) {
        const IPStandardMetrics* m = metricsOfRecords(font->widths);
        const char* name = code < 256 ? font->glyphNames[code] : nullptr;
        int glyph = name ? ipGlyphIndexFromName(name) : -1;
        if (!m || glyph < 0 || glyph == ipGlyphNotdefIndex())
            return 0;
        for (int i = 0; i < m->total; i++) {
            if (m->records[i].glyph == glyph) {
                if (width)
                    *width = m->records[i].width;
                return 1;
            }
        }
        return 0;
    }
    int i = code - font->firstChar;
    if (i < 0 || i >= font->widthCount || font->widths[i].code != code || font->widths[i].glyph == kMissing)
        return 0;
    if (width)
        *width = font->widths[i].width;
    return 1;
}

int ipFontReadDescriptor(IPFont* font)
{
    if (!font || !font->dict)
        return 0;
    IPObj* descriptor = ipDictGetQuietStr(font->dict, "FontDescriptor", IPOBJ_DICT);
    IPObj* flags = descriptor ? ipDictGetQuietStr(descriptor->v.dict, "Flags", IPOBJ_INT) : nullptr;
    if (!flags)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "FontDescriptor with Flags missing from font");
    IPDict* d = descriptor->v.dict;
    font->descriptorFlags = flags->v.i;
    float value = 0;
    IPDoc* doc = ipDictGetDoc(d);
    if (numberOf(doc, ipDictGetQuietStr(d, "ItalicAngle", -1), &value))
        font->italicAngle = static_cast<int16_t>(std::fmax(std::fmin(value, 32767.0f), -32768.0f));
    if (numberOf(doc, ipDictGetQuietStr(d, "MissingWidth", -1), &value))
        font->missingWidth = static_cast<uint16_t>(std::fmax(std::fmin(value, 65535.0f), 0.0f));
    return 0;
}

void ipFontReadBBox(IPFont* font)
{
    if (!font || !font->dict)
        return;
    IPDoc* doc = ipDictGetDoc(font->dict);
    float descent = -216.0f;
    IPObj* d = ipDictGetQuietStr(font->dict, "Descent", IPOBJ_INT);
    if (d)
        descent = static_cast<float>(d->v.i);
    font->descent = static_cast<int32_t>(descent);
    IPObj* box = ipDictGetQuietStr(font->dict, "FontBBox", IPOBJ_ARRAY);
    if (!box) {
        IPObj* descriptor = ipDictGetQuietStr(font->dict, "FontDescriptor", IPOBJ_DICT);
        box = descriptor ? ipDictGetQuietStr(descriptor->v.dict, "FontBBox", IPOBJ_ARRAY) : nullptr;
    }
    float v[4] = {0, 0, 0, 0};
    bool any = false;
    if (box && box->v.array) {
        for (int i = 0; i < 4 && i < box->v.array->count; i++) {
            if (!numberOf(doc, &box->v.array->items[i], &v[i]))
                v[i] = 0;
            any = any || v[i] != 0;
        }
    }
    if (any && (font->typeFlags & IP_FONT_TYPE3)) {
        // In a Type 3 font's own glyph space, which its FontMatrix may turn
        // upside down: the box's heights as they are, lower one first.
        font->bbox.left = std::fmin(v[0], v[2]);
        font->bbox.bottom = std::fmin(v[1], v[3]);
        font->bbox.right = std::fmax(v[0], v[2]);
        font->bbox.top = std::fmax(v[1], v[3]);
    } else if (any) {
        font->bbox.left = v[0];
        font->bbox.bottom = v[1] > 50 ? -250.0f : v[1];
        font->bbox.right = v[2];
        font->bbox.top = v[3];
    } else {
        // An em of 1000 units, as other fonts measure; a Type 3 font's glyph
        // space is its own (FontMatrix), so the em is taken into it.
        float sx = 1, sy = 1;
        bool upsideDown = false;
        if (font->typeFlags & IP_FONT_TYPE3) {
            float a = std::fabs(font->matrix.a), d = std::fabs(font->matrix.d);
            if (std::isfinite(a) && a > 1e-6f)
                sx = 0.001f / a;
            if (std::isfinite(d) && d > 1e-6f)
                sy = 0.001f / d;
            upsideDown = font->matrix.d < 0;
        }
        font->bbox.left = 0;
        font->bbox.right = 1000 * sx;
        font->bbox.bottom = upsideDown ? -(descent + 1000) * sy : descent * sy;
        font->bbox.top = upsideDown ? -descent * sy : (descent + 1000) * sy;
    }
}

void ipFontReadMatrix(IPFont* font)
{
    if (!font)
        return;
    ipMatrixSetIdentity(&font->matrix);
    // Only a Type 3 font's dictionary says how its glyph space maps to text
    // space; a FontMatrix written into any other font dictionary is not part
    // of it (other readers pass over it, and its glyphs keep their program's
    // scale).
    IPObj* m = font->dict && (font->typeFlags & IP_FONT_TYPE3)
        ? ipDictGetQuietStr(font->dict, "FontMatrix", IPOBJ_ARRAY)
        : nullptr;
    IPMatrix read;
    if (m && m->v.array && ipMatrixFromArray(&read, m->v.array) == 0) {
        font->matrix = read;
        return;
    }
    if (!(font->typeFlags & IP_FONT_TYPE3)) {
        font->matrix.a = 0.001f;
        font->matrix.d = 0.001f;
    }
    olkClearError();
}
