// Interactive-form appearances: writing a widget's (or a free-text
// annotation's) normal appearance from a drawing.
#include "ipinteractiveform.h"

#include "global/core/diag.h"
#include "ipannotappearance.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipform.h"
#include "ipfstream.h"
#include "ipmatrix.h"
#include "ipobjarray.h"
#include "ipselect.h"
#include "ipgstate.h"
#include "ipcolour.h"
#include "global/core/olkchainbuff.h"
#include "ipsettings.h"
#include "ipmemfeed.h"
#include "ipfilefeed.h"
#include "ipcontent.h"
#include "ipstring.h"
#include "ipvisual.h"
#include "ipcompressfile.h"
#include "ipfield.h"
#include "ipfobject.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ippage.h"
#include "global/files/file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

int formPutReals(IPDoc* doc, IPDict* dict, const char* key, const float* values, int count)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < count; i++)
        if (int rc = ipArrayAppend(array, ipObjSetReal(values[i], &v)))
            return rc;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

// The stream's own Resources, made when missing: the content writer would
// otherwise put the names it needs into the page's resources.
IPDict* formOwnResources(IPDoc* doc, IPDict* streamDict)
{
    if (IPDict* res = ipDictGetQuietDict(streamDict, "Resources"))
        return res;
    IPDict* res = ipDictCreateIndirect(doc);
    IPObj v;
    if (!res || ipDictPut(streamDict, ipNameIntern("Resources"), ipObjSetRef(ipDictGetObjRef(res), &v)))
        return nullptr;
    return res;
}

// The widget's normal appearance stream and its own resources: an existing
// N stream is written in place (it keeps its dictionary and object number
// and takes the new data), else a new one is made. 0 or the error.
int formNormalStream(IPDoc* doc, IPDict* ap, float width, float height, IPStream** stream, IPDict** resources)
{
    IPObj* old = ipDictGetQuietStr(ap, "N", IPOBJ_STREAM);
    olkClearError();
    *stream = old ? old->v.stream : nullptr;
    if (!*stream) {
        *stream = ipStreamCreate(doc, doc->arena);
        if (!*stream || !ipDocNewAppearanceDict(doc, *stream, width, height))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj v;
        if (int rc = ipDictPut(ap, ipNameIntern("N"), ipObjSetRef(ipStreamGetObjRef(*stream), &v)))
            return rc;
    }
    IPDict* streamDict = ipStreamGetDict(*stream);
    *resources = streamDict ? formOwnResources(doc, streamDict) : nullptr;
    return *resources ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

int formPutFont(IPDoc* doc, IPDict* resources, IPFont* font, const char* fontName)
{
    IPObj v;
    IPDict* fonts = ipDictGetQuietDict(resources, "Font");
    if (!fonts) {
        fonts = ipDictCreate(doc);
        if (!fonts)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(resources, ipNameIntern("Font"), ipObjSetDict(fonts, &v)))
            return rc;
    }
    uint32_t ref = ipDictGetObjRef(font->dict);
    return ipDictPut(fonts, ipNameIntern(fontName), ref ? ipObjSetRef(ref, &v) : ipObjSetDict(font->dict, &v));
}

} // namespace

int ipFieldWriteAppearance(IPDoc* doc, IPPage* page, IPDict* widget, const OLKRect* rect, IPVis* list,
    IPFont* font, const char* fontName, int moveIntoForm, int pageSpace)
{
    if (!doc || !page || !widget || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldWriteAppearance: missing argument");
    float left = std::fmin(rect->left, rect->right), bottom = std::fmin(rect->bottom, rect->top);
    float width = std::fabs(std::trunc(rect->right - rect->left));
    float height = std::fabs(std::trunc(rect->top - rect->bottom));
    if (!std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(width) || !std::isfinite(height))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "ipFieldWriteAppearance: rectangle out of range");

    IPObj v;
    IPDict* ap = ipDictGetQuietDict(widget, "AP");
    if (!ap) {
        ap = ipDictCreateIndirect(doc);
        if (!ap)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(widget, ipNameIntern("AP"), ipObjSetRef(ipDictGetObjRef(ap), &v)))
            return rc;
    }
    IPStream* stream = nullptr;
    IPDict* resources = nullptr;
    if (int rc = formNormalStream(doc, ap, width, height, &stream, &resources))
        return rc;
    if (font && font->dict && fontName && *fontName)
        if (int rc = formPutFont(doc, resources, font, fontName))
            return rc;

    if (list && (moveIntoForm || pageSpace)) {
        float dx = pageSpace ? left : -left, dy = pageSpace ? bottom : -bottom;
        if (moveIntoForm && pageSpace)
            dx = dy = 0;
        if (dx != 0 || dy != 0) {
            const IPMatrix shift = {1, 0, 0, 1, dx, dy};
            if (int rc = ipVisListTransform(page, list, nullptr, &shift, 1.0f))
                return rc;
        }
    }

    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(0);
    int rc = ipFormCreateContentStream(page, stream, list, nullptr);
    ipSetAddQuarnInfo(addInfo);
    if (rc)
        return rc;

    if (pageSpace) {
        const float box[4] = {left, bottom, std::fmax(rect->left, rect->right), std::fmax(rect->bottom, rect->top)};
        const float matrix[6] = {1, 0, 0, 1, -left, -bottom};
        IPDict* streamDict = ipStreamGetDict(stream);
        if ((rc = formPutReals(doc, streamDict, "BBox", box, 4)) || (rc = formPutReals(doc, streamDict, "Matrix", matrix, 6)))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Field appearances rebuilt from the records

namespace {

// Documents that are building appearances now (a save runs on one thread).
thread_local std::vector<const IPDoc*> tlsFormBuilding;

OLKRect formMakeRect(float left, float bottom, float right, float top)
{
    OLKRect r;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
    r.top = top;
    return r;
}

std::string formNum(double v)
{
    if (!std::isfinite(v))
        v = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0" || s.empty())
        s = "0";
    return s;
}

std::string formRgb(const int32_t* c)
{
    return formNum(c[0] / 255.0) + " " + formNum(c[1] / 255.0) + " " + formNum(c[2] / 255.0);
}

bool formColourSet(const int32_t* c)
{
    return c && c[0] >= 0 && c[1] >= 0 && c[2] >= 0;
}

// Single-byte codes of WinAnsiEncoding for the characters 0x80..0x9F holds;
// the Latin-1 range above 0xA0 maps to itself.
int formWinAnsiCode(uint32_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<int>(u);
    static const struct {
        uint16_t unicode;
        uint8_t code;
    } kHigh[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
        {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
        {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
        {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
    for (const auto& e : kHigh)
        if (e.unicode == u)
            return e.code;
    return '?';
}

// The font the value is drawn with: the DA font of DR when it is a simple
// font, else a Helvetica of the stream's own.
struct FormFont {
    std::string name; // resource name
    IPDict* dict = nullptr;
    IPFont* font = nullptr; // for widths; NULL: an estimate
};

IPDict* formFieldDR(IPDoc* doc, IPField* field)
{
    IPObj* dr = ipFieldLookup(field->widget, "DR", IPOBJ_DICT, nullptr);
    if (!dr && field->acroForm)
        dr = ipDictGetQuietStr(field->acroForm, "DR", IPOBJ_DICT);
    if (!dr && doc) {
        IPDict* form = ipDictGetQuietDict(ipDocGetCatalog(doc), "AcroForm");
        dr = form ? ipDictGetQuietStr(form, "DR", IPOBJ_DICT) : nullptr;
    }
    olkClearError();
    return dr ? dr->v.dict : nullptr;
}

bool formIsSimpleFont(IPDict* fontDict)
{
    IPObj* subtype = fontDict ? ipDictGetQuietStr(fontDict, "Subtype", IPOBJ_NAME) : nullptr;
    olkClearError();
    if (!subtype)
        return false;
    const char* s = ipNameGetStr(subtype->v.name);
    return s && (!std::strcmp(s, "Type1") || !std::strcmp(s, "TrueType") || !std::strcmp(s, "MMType1"));
}

// Whether the texts the field draws hold characters beyond ASCII.
bool formFieldTextIsWide(const IPField* field)
{
    auto wide = [](const IChar* t) {
        for (; t && *t; t++)
            if (static_cast<uint16_t>(*t) >= 0x80)
                return true;
        return false;
    };
    if (wide(field->text))
        return true;
    for (int i = 0; field->optDisplay && i < field->optCount; i++)
        if (wide(field->optDisplay[i]))
            return true;
    return false;
}

FormFont formResolveFont(IPDoc* doc, IPField* field)
{
    FormFont out;
    if (field->fontRes[0]) {
        IPDict* dr = formFieldDR(doc, field);
        IPDict* fonts = dr ? ipDictGetQuietDict(dr, "Font") : nullptr;
        IPDict* fontDict = fonts ? ipDictGetQuietDict(fonts, field->fontRes) : nullptr;
        olkClearError();
        // Characters beyond ASCII are written in WinAnsi codes: a font of
        // another encoding shows ASCII only.
        IPObj* encoding = fontDict ? ipDictGetQuietStr(fontDict, "Encoding", IPOBJ_NAME) : nullptr;
        olkClearError();
        bool winAnsi = encoding && !std::strcmp(ipNameGetStr(encoding->v.name), "WinAnsiEncoding");
        if (formIsSimpleFont(fontDict) && (winAnsi || !formFieldTextIsWide(field))) {
            out.name = field->fontRes;
            out.dict = fontDict;
        }
    }
    if (!out.dict) {
        IPDict* helv = ipDictCreate(doc);
        IPObj v;
        if (!helv || ipDictPut(helv, ipNameIntern("Type"), ipObjSetName("Font", &v))
            || ipDictPut(helv, ipNameIntern("Subtype"), ipObjSetName("Type1", &v))
            || ipDictPut(helv, ipNameIntern("BaseFont"), ipObjSetName("Helvetica", &v))
            || ipDictPut(helv, ipNameIntern("Encoding"), ipObjSetName("WinAnsiEncoding", &v)))
            return out;
        out.name = "QHelv";
        out.dict = helv;
    }
    out.font = ipDocGetFont(doc, out.dict, nullptr);
    olkClearError();
    return out;
}

// The text's characters (UTF-16 pairs joined) as codes of the font.
std::vector<int> formCodes(const IChar* text)
{
    std::vector<int> out;
    for (const IChar* p = text; p && *p; p++) {
        uint32_t u = static_cast<uint16_t>(*p);
        if (u >= 0xD800 && u < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
            p++;
        }
        out.push_back(u == '\r' || u == '\n' ? static_cast<int>(u) : formWinAnsiCode(u));
    }
    return out;
}

float formWidth(const FormFont& font, const std::vector<int>& codes, size_t from, size_t to, float size)
{
    float w = 0;
    for (size_t i = from; i < to; i++) {
        float g = font.font ? ipFontGetCharWidthOrDefault(font.font, codes[i], codes[i]) : 500.0f;
        if (!std::isfinite(g) || g < 0 || g > 10000)
            g = 500;
        w += g;
    }
    olkClearError();
    return w * size / 1000.0f;
}

std::string formPdfString(const std::vector<int>& codes, size_t from, size_t to)
{
    std::string s = "(";
    for (size_t i = from; i < to; i++) {
        int c = codes[i];
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", c & 0xFF);
            s += oct;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + ")";
}

// The text's lines: hard breaks, and with wrap, words moved down when the
// line would pass the width (a word longer than the width stands alone).
// Widths add up as the line grows, so a long text costs its length once.
std::vector<std::pair<size_t, size_t>> formLines(const FormFont& font, const std::vector<int>& codes, float size,
    float width, bool wrap)
{
    const size_t kMaxLines = 10000;
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    for (size_t i = 0; i <= codes.size() && lines.size() < kMaxLines; i++) {
        if (i < codes.size() && codes[i] != '\r' && codes[i] != '\n')
            continue;
        size_t end = i;
        if (!wrap) {
            lines.emplace_back(start, end);
            break; // a single-line field shows its first line
        }
        size_t lineStart = start, lastBreak = start;
        float lineWidth = 0, widthAtBreak = 0;
        for (size_t k = start; k < end && lines.size() < kMaxLines; k++) {
            float w = formWidth(font, codes, k, k + 1, size);
            if (codes[k] == ' ') {
                lastBreak = k;
                widthAtBreak = lineWidth + w;
            }
            lineWidth += w;
            if (k > lineStart && lineWidth > width && lastBreak > lineStart) {
                lines.emplace_back(lineStart, lastBreak);
                lineStart = lastBreak + 1;
                lineWidth -= widthAtBreak;
                lastBreak = lineStart;
                widthAtBreak = 0;
            }
        }
        lines.emplace_back(lineStart, end);
        if (i < codes.size() && codes[i] == '\r' && i + 1 < codes.size() && codes[i + 1] == '\n')
            i++;
        start = i + 1;
    }
    return lines;
}

// The drawing of text laid into the box (form space): one BT..ET block with
// the field's font, size, colour and alignment.
std::string formTextBlock(const FormFont& font, IPField* field, const IChar* text, const OLKRect& box, int hAlign,
    int vAlign, bool wrap)
{
    std::vector<int> codes = formCodes(text);
    float size = field->fontSize >= 2 ? static_cast<float>(field->fontSize) : 12.0f;
    float pad = 2 + std::fmax(field->borderWidth, 0.0f);
    float width = box.right - box.left - 2 * pad, height = box.top - box.bottom;
    if (field->fontSize < 2 && !wrap)
        size = std::fmax(2.0f, std::fmin(12.0f, (height - 2) * 0.75f)); // automatic size fits one line
    auto lines = formLines(font, codes, size, width, wrap);
    if (lines.empty())
        return std::string();
    const int32_t black[3] = {0, 0, 0};
    std::string out = "BT\n" + font.name.substr(0, 0);
    char name[IP_FIELD_NAME_MAX * 3 + 8];
    szFormatName(font.name.c_str(), name, sizeof name);
    out += std::string(name) + " " + formNum(size) + " Tf\n" + formRgb(formColourSet(field->textColour) ? field->textColour : black) + " rg\n";
    float leading = size * 1.15f;
    float y = vAlign == 'T' ? box.top - pad - size * 0.9f : box.bottom + (height - size * 0.72f) / 2;
    float lastX = 0, lastY = 0;
    for (size_t n = 0; n < lines.size(); n++) {
        // A line is drawn up to a few thousand characters: the box shows no more.
        lines[n].second = std::min(lines[n].second, lines[n].first + 4000);
        float w = formWidth(font, codes, lines[n].first, lines[n].second, size);
        float x = box.left + pad;
        if (hAlign == 'C')
            x = box.left + (box.right - box.left - w) / 2;
        else if (hAlign == 'R')
            x = box.right - pad - w;
        float ly = y - leading * static_cast<float>(n);
        if (ly + size < box.bottom)
            break;
        out += formNum(x - lastX) + " " + formNum(ly - lastY) + " Td\n" + formPdfString(codes, lines[n].first, lines[n].second) + " Tj\n";
        lastX = x;
        lastY = ly;
    }
    return out + "ET\n";
}

std::string formRect(float l, float b, float w, float h)
{
    return formNum(l) + " " + formNum(b) + " " + formNum(w) + " " + formNum(h) + " re";
}

// Background and border of the box from the record's colours.
std::string formFrame(IPField* field, const OLKRect& box, bool button)
{
    std::string out;
    float w = box.right - box.left, h = box.top - box.bottom;
    if (formColourSet(field->bgColour))
        out += formRgb(field->bgColour) + " rg\n" + formRect(box.left, box.bottom, w, h) + " f\n";
    else if (button)
        out += "1 g\n" + formRect(box.left, box.bottom, w, h) + " f\n";
    bool border = formColourSet(field->borderColour);
    if (border || button) {
        float bw = field->borderWidth > 0 ? field->borderWidth : (button ? 0 : 1);
        float d = bw > 0 ? bw * 0.5f : 0.5f;
        out += (border ? formRgb(field->borderColour) + " RG\n" : std::string("0 G\n")) + formNum(bw) + " w\n"
            + formRect(box.left + d, box.bottom + d, w - 2 * d, h - 2 * d) + " S\n";
    }
    return out;
}

// Deflated appearance data of one rebuild, one stretch each, in one file the
// document deletes: a file of its own for each stream costs a file system
// round trip per field.
struct FormPack {
    std::string path;
    int64_t size = 0;
};

int formPackAppend(IPDoc* doc, FormPack* pack, const std::string& content, IPStream* stream)
{
    if (pack->path.empty()) {
        char path[512];
        if (olkTempFileName(path, sizeof path))
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "field appearance: %s", std::strerror(errno));
        if (int rc = ipDocAddTempFile(doc, path)) {
            unlink(path);
            return rc;
        }
        pack->path = path;
    }
    uLongf bytes = compressBound(static_cast<uLong>(content.size()));
    std::vector<Bytef> data(bytes);
    if (compress2(data.data(), &bytes, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "field appearance: deflate failed");
    FILE* file = std::fopen(pack->path.c_str(), "ab");
    bool written = file && std::fwrite(data.data(), 1, bytes, file) == bytes;
    if (file)
        written = std::fclose(file) == 0 && written;
    if (!written)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "field appearance: cannot write %s", pack->path.c_str());
    int64_t at = pack->size;
    pack->size += static_cast<int64_t>(bytes);
    if (!ipStreamFromCompressedStretch(stream, doc, pack->path.c_str(), at, static_cast<int64_t>(bytes)))
        return olkErrorOr(OLK_E_WRITE_FAILED);
    return 0;
}

// Writes the content into the widget's normal appearance stream: the N
// stream in place when there is one (its BBox and Matrix kept), else a new
// form XObject with BBox [0 0 w h]. The font goes into the stream's
// resources under its name.
int formWriteContent(IPDoc* doc, IPField* field, const std::string& content, const FormFont* font, float width,
    float height, FormPack* pack)
{
    IPObj v;
    IPDict* widget = field->widget;
    IPDict* ap = ipDictGetQuietDict(widget, "AP");
    olkClearError();
    if (!ap) {
        ap = ipDictCreate(doc);
        if (!ap || ipDictPut(widget, ipNameIntern("AP"), ipObjSetDict(ap, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPStream* stream = nullptr;
    IPDict* resources = nullptr;
    if (int rc = formNormalStream(doc, ap, width, height, &stream, &resources))
        return rc;
    if (font && font->dict && !font->name.empty()) {
        IPDict* fonts = ipDictGetQuietDict(resources, "Font");
        olkClearError();
        if (!fonts) {
            fonts = ipDictCreate(doc);
            if (!fonts || ipDictPut(resources, ipNameIntern("Font"), ipObjSetDict(fonts, &v)))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        uint32_t ref = ipDictGetObjRef(font->dict);
        if (int rc = ipDictPut(fonts, ipNameIntern(font->name.c_str()), ref ? ipObjSetRef(ref, &v) : ipObjSetDict(font->dict, &v)))
            return rc;
    }
    return formPackAppend(doc, pack, content, stream);
}

// The box the appearance is drawn in: the BBox of the N stream the rebuild
// writes into, else (0, 0, w, h) of the widget's rectangle.
OLKRect formBox(IPField* field, float* width, float* height)
{
    *width = std::fabs(std::trunc(field->rect.right - field->rect.left));
    *height = std::fabs(std::trunc(field->rect.top - field->rect.bottom));
    OLKRect box = formMakeRect(0, 0, *width, *height);
    IPDict* ap = ipDictGetQuietDict(field->widget, "AP");
    IPObj* n = ap ? ipDictGetQuietStr(ap, "N", IPOBJ_STREAM) : nullptr;
    IPArray* bbox = n ? ipDictGetQuietArray(ipStreamGetDict(n->v.stream), "BBox") : nullptr;
    olkClearError();
    float b[4];
    int got = 0;
    for (int i = 0; bbox && bbox->count == 4 && i < 4; i++) {
        IPObj* e = ipArrayGet(bbox, i);
        if (e && (e->type == IPOBJ_INT || e->type == IPOBJ_REAL)) {
            b[i] = e->type == IPOBJ_INT ? static_cast<float>(e->v.i) : e->v.r;
            got += std::isfinite(b[i]) && std::fabs(b[i]) < 1e6f ? 1 : 0;
        }
    }
    if (got == 4 && b[2] != b[0] && b[3] != b[1])
        box = formMakeRect(std::fmin(b[0], b[2]), std::fmin(b[1], b[3]), std::fmax(b[0], b[2]), std::fmax(b[1], b[3]));
    return box;
}

std::string formTextFieldContent(IPDoc* doc, IPField* field, const FormFont& font)
{
    float w, h;
    OLKRect box = formBox(field, &w, &h);
    if (!field->text || !field->text[0])
        return std::string(); // no value, no drawing
    bool multiline = (field->flags & IP_FF_MULTILINE) != 0;
    std::string text = formTextBlock(font, field, field->text, box, field->hAlign ? field->hAlign : 'L',
        field->vAlign ? field->vAlign : (multiline ? 'T' : 'M'), multiline);
    (void)doc;
    float inset = 1 + std::fmax(field->borderWidth, 0.0f);
    return formFrame(field, box, false) + "/Tx BMC\nq\n"
        + formRect(box.left + inset, box.bottom + inset, box.right - box.left - 2 * inset, box.top - box.bottom - 2 * inset)
        + " W n\n" + text + "Q\nEMC\n";
}

std::string formPushButtonContent(IPField* field, const FormFont& font)
{
    float w, h;
    OLKRect box = formBox(field, &w, &h);
    std::string out = formFrame(field, box, true);
    if (field->text && field->text[0])
        out += "q\n" + formTextBlock(font, field, field->text, box, 'C', 'M', false) + "Q\n";
    return out;
}

std::string formListContent(IPDoc* doc, IPField* field, const FormFont& font)
{
    float w, h;
    OLKRect box = formBox(field, &w, &h);
    float size = field->fontSize >= 2 ? static_cast<float>(field->fontSize) : 12.0f;
    float row = size * 1.15f;
    int rows = static_cast<int>((box.top - box.bottom - 2) / row);
    if (rows < 1)
        rows = 1;
    int count = field->optCount;
    auto selected = [&](int index) {
        if (field->selIndex >= 0)
            return index == field->selIndex;
        for (int k = 0; k < field->selCount; k++)
            if (field->selIndexes && field->selIndexes[k] == index)
                return true;
        return false;
    };
    int first = field->selIndex;
    if (first < 0) {
        first = field->topIndex;
        for (int k = 0; k < field->selCount; k++)
            if (field->selIndexes && (k == 0 || field->selIndexes[k] < first))
                first = field->selIndexes[k];
    }
    // The rows shown stay within the options.
    if (first + rows > count)
        first = count - rows;
    if (first < 0)
        first = 0;
    if (first != field->topIndex)
        ipFieldSetTopIndex(doc, field, first);
    olkClearError();
    std::string out = formFrame(field, box, false) + "/Tx BMC\nq\n"
        + formRect(box.left + 1, box.bottom + 1, box.right - box.left - 2, box.top - box.bottom - 2) + " W n\n";
    for (int r = 0; r < rows && first + r < count; r++) {
        float top = box.top - 1 - row * static_cast<float>(r);
        if (selected(first + r))
            out += "0.6 0.75 0.86 rg\n" + formRect(box.left + 1, top - row, box.right - box.left - 2, row) + " f\n";
    }
    for (int r = 0; r < rows && first + r < count; r++) {
        float top = box.top - 1 - row * static_cast<float>(r);
        const IChar* option = field->optDisplay ? field->optDisplay[first + r] : nullptr;
        if (!option || !option[0])
            continue;
        OLKRect line = formMakeRect(box.left, top - row, box.right, top);
        out += formTextBlock(font, field, option, line, 'L', 'M', false);
    }
    return out + "Q\nEMC\n";
}

} // namespace

int ipDocRunString(IPDoc* doc, IPParseContext* ctx, IPObj* out, const char* text, int type)
{
    if (!doc || !ctx || !out || !text)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipDocRunString: missing argument");
    return ipDocEvaluate(ctx, out, text, type);
}

int ipDocSetBuildingAppearance(IPDoc* doc, int on)
{
    int before = ipDocIsBuildingAppearance(doc);
    auto at = std::find(tlsFormBuilding.begin(), tlsFormBuilding.end(), doc);
    if (on && at == tlsFormBuilding.end())
        tlsFormBuilding.push_back(doc);
    else if (!on && at != tlsFormBuilding.end())
        tlsFormBuilding.erase(at);
    return before;
}

int ipDocIsBuildingAppearance(const IPDoc* doc)
{
    return std::find(tlsFormBuilding.begin(), tlsFormBuilding.end(), doc) != tlsFormBuilding.end() ? 1 : 0;
}

int ipFieldWriteDA(IPDoc* doc, IPDict* widget, const char* fontName, int size, const float rgb[3])
{
    if (!doc || !widget || !rgb)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldWriteDA: missing argument");
    char name[IP_FIELD_NAME_MAX * 3 + 8];
    szFormatName(fontName && *fontName ? fontName : "Helv", name, sizeof name);
    std::string da = std::string(name) + " " + std::to_string(size) + " Tf " + formNum(rgb[0]) + " " + formNum(rgb[1])
        + " " + formNum(rgb[2]) + " rg ";
    IPString* s = ipStringCreate(doc->arena, da.data(), static_cast<int>(da.size()));
    IPObj v;
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipDictPut(widget, ipNameIntern("DA"), ipObjSetString(s, &v));
}

int ipFieldSetFont(IPDoc* doc, IPField* field, int size, const int32_t* rgb, const char* fontName,
    const char* baseFont, int pageIndex)
{
    (void)pageIndex;
    if (!doc || !field || !rgb)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldSetFont: missing argument");
    if (size < 0 || size > 10000)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFieldSetFont: size %d out of range", size);
    field->fontSize = size;
    for (int k = 0; k < 3; k++)
        field->textColour[k] = std::clamp(rgb[k], 0, 255);
    bool named = fontName && *fontName;
    if (named)
        std::snprintf(field->fontRes, sizeof field->fontRes, "%s", fontName);
    const float components[3] = {field->textColour[0] / 255.0f, field->textColour[1] / 255.0f, field->textColour[2] / 255.0f};
    if (int rc = ipFieldWriteDA(doc, field->widget, field->fontRes, size, components))
        return rc;
    if (named && baseFont && *baseFont) {
        // The AcroForm's DR gets the font when it has none of that name.
        IPObj v;
        IPDict* catalog = ipDocGetCatalog(doc);
        IPDict* form = field->acroForm ? field->acroForm : ipDictGetQuietDict(catalog, "AcroForm");
        olkClearError();
        if (form) {
            IPDict* dr = ipDictGetQuietDict(form, "DR");
            olkClearError();
            if (!dr) {
                dr = ipDictCreate(doc);
                if (!dr || ipDictPut(form, ipNameIntern("DR"), ipObjSetDict(dr, &v)))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            IPDict* fonts = ipDictGetQuietDict(dr, "Font");
            olkClearError();
            if (!fonts) {
                fonts = ipDictCreate(doc);
                if (!fonts || ipDictPut(dr, ipNameIntern("Font"), ipObjSetDict(fonts, &v)))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            if (!ipDictGetQuietDict(fonts, fontName)) {
                olkClearError();
                IPDict* font = ipDictCreateIndirect(doc);
                if (!font || ipDictPut(font, ipNameIntern("Type"), ipObjSetName("Font", &v))
                    || ipDictPut(font, ipNameIntern("Subtype"), ipObjSetName("Type1", &v))
                    || ipDictPut(font, ipNameIntern("BaseFont"), ipObjSetName(baseFont, &v))
                    || ipDictPut(font, ipNameIntern("Name"), ipObjSetName(fontName, &v))
                    || ipDictPut(font, ipNameIntern("Encoding"), ipObjSetName("WinAnsiEncoding", &v))
                    || ipDictPut(fonts, ipNameIntern(fontName), ipObjSetRef(ipDictGetObjRef(font), &v)))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            olkClearError();
        }
    }
    field->dirty = 1;
    ipDocSetModified(doc);
    return 0;
}

int ipFieldDeleteAppearance(IPDoc* doc, IPField* field)
{
    if (!doc || !field || !field->widget)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldDeleteAppearance: missing argument");
    if (ipDictFindEntryStr(field->widget, "AP"))
        ipDictDelete(field->widget, ipNameIntern("AP"));
    olkClearError();
    return 0;
}

namespace {

int formRebuild(IPPage* page, IPField* field, FormPack* pack)
{
    if (!page || !page->doc || !field || !field->widget)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldRebuildAppearance: missing argument");
    IPDoc* doc = page->doc;
    float w = std::fabs(std::trunc(field->rect.right - field->rect.left));
    float h = std::fabs(std::trunc(field->rect.top - field->rect.bottom));
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6f || h > 1e6f)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "ipFieldRebuildAppearance: rectangle out of range");
    bool pushButton = field->kind == IP_FIELD_BUTTON && (field->flags & IP_FF_PUSHBUTTON);
    bool combo = field->kind == IP_FIELD_CHOICE && (field->flags & IP_FF_COMBO);
    if (combo)
        return ipFieldDeleteAppearance(doc, field);
    // Check boxes and radio buttons hold both states already; signatures,
    // read-only text without text and link areas are drawn as they are.
    if (!(field->kind == IP_FIELD_TEXT || field->kind == IP_FIELD_CHOICE || pushButton))
        return 0;
    int before = ipDocSetBuildingAppearance(doc, 1);
    FormFont font = formResolveFont(doc, field);
    std::string content = field->kind == IP_FIELD_TEXT ? formTextFieldContent(doc, field, font)
        : pushButton                                   ? formPushButtonContent(field, font)
                                                       : formListContent(doc, field, font);
    int rc = formWriteContent(doc, field, content, &font, w, h, pack);
    ipDocSetBuildingAppearance(doc, before);
    return rc;
}

} // namespace

int ipFieldRebuildAppearance(IPPage* page, IPField* field)
{
    FormPack pack;
    return formRebuild(page, field, &pack);
}

int ipPageRebuildFieldAppearances(IPPage* page)
{
    if (!page || !page->fields)
        return 0;
    int rebuilt = 0;
    FormPack pack;
    for (IPField* f = static_cast<IPField*>(page->fields); f; f = f->next) {
        if (!f->dirty)
            continue;
        // One field that cannot be drawn does not stop the save.
        if (formRebuild(page, f, &pack))
            olkClearError();
        else
            rebuilt++;
    }
    if (rebuilt)
        ipDocRemoveXFA(page->doc);
    olkClearError();
    return rebuilt;
}

// ---------------------------------------------------------------------------
// The drawing a record keeps

namespace {

// The font of the first text object in tree order (groups looked into, a
// few levels deep).
IPFont* formFirstTextFont(IPVis* first, int depth)
{
    for (IPVis* v = first; v && depth < 16; v = v->next) {
        if (v->kind == IP_VIS_TEXT && static_cast<IPVisText*>(v)->font)
            return static_cast<IPFont*>(static_cast<IPVisText*>(v)->font);
        if (ipVisIsGroup(v))
            if (IPFont* f = formFirstTextFont(static_cast<IPVisGroup*>(v)->firstChild, depth + 1))
                return f;
    }
    return nullptr;
}

OLKChain* formFieldArena(IPField* field)
{
    if (!field->arena)
        field->arena = olkChainCreate(16 * 1024);
    return field->arena;
}

} // namespace

IPVis* ipFieldGetAppearanceList(IPPage* page, IPField* field)
{
    if (!page || !field || !field->widget)
        return nullptr;
    if (field->displayList)
        return field->displayList;
    IPDict* ap = ipDictGetQuietDict(field->widget, "AP");
    IPObj* n = ap ? ipDictGetQuietStr(ap, "N", IPOBJ_STREAM) : nullptr;
    IPDict* streamDict = n ? ipStreamGetDict(n->v.stream) : nullptr;
    IPArray* bbox = streamDict ? ipDictGetQuietArray(streamDict, "BBox") : nullptr;
    olkClearError();
    if (!bbox || bbox->count != 4)
        return nullptr;
    float b[4];
    for (int i = 0; i < 4; i++) {
        IPObj* e = ipArrayGet(bbox, i);
        if (!e || (e->type != IPOBJ_INT && e->type != IPOBJ_REAL))
            return nullptr;
        b[i] = e->type == IPOBJ_INT ? static_cast<float>(e->v.i) : e->v.r;
    }
    OLKChain* arena = formFieldArena(field);
    if (!arena)
        return nullptr;
    field->apBBox = formMakeRect(std::fmin(b[0], b[2]), std::fmin(b[1], b[3]), std::fmax(b[0], b[2]), std::fmax(b[1], b[3]));
    // Appearances are read in the state of the page's own reading.
    if (!page->parsed)
        ipPageParse(page);
    olkClearError();
    field->displayList = ipAnnotParseAppearance(page, n->v.stream, arena);
    olkClearError();
    if (field->displayList)
        ipVisListUpdateOpacity(field->displayList);
    return field->displayList;
}

IPVis* ipFieldGetDisplayList(IPField* field, OLKRect* bbox, OLKChain** arena)
{
    if (!field)
        return nullptr;
    if (bbox)
        *bbox = field->apBBox;
    if (arena)
        *arena = field->arena;
    return field->displayList;
}

void ipFieldClearDisplayList(IPField* field)
{
    if (field)
        field->displayList = nullptr;
}

IPFont* ipFieldResolveFont(IPPage* page, IPField* field)
{
    if (!page || !page->doc || !field)
        return nullptr;
    if (IPFont* f = formFirstTextFont(field->displayList, 0)) {
        field->font = f;
        return f;
    }
    if (!field->fontRes[0])
        return nullptr;
    IPDict* dr = formFieldDR(page->doc, field);
    IPDict* fonts = dr ? ipDictGetQuietDict(dr, "Font") : nullptr;
    IPDict* fontDict = fonts ? ipDictGetQuietDict(fonts, field->fontRes) : nullptr;
    olkClearError();
    field->font = fontDict ? ipDocGetFont(page->doc, fontDict, nullptr) : nullptr;
    olkClearError();
    return field->font;
}

IPVis* ipFieldMakeHighlight(IPPage* page, IPField* field)
{
    if (!page || !field)
        return nullptr;
    OLKChain* arena = formFieldArena(field);
    if (!arena)
        return nullptr;
    const float rgb[3] = {221 / 255.0f, 228 / 255.0f, 1.0f};
    IPColour fill = ipColourRGB(rgb);
    // The rectangle is made in the record's arena, not the page's.
    OLKChain* pageArena = page->arena;
    page->arena = arena;
    IPVisPath* path = ipPageAddRectangle(page, &field->rect, nullptr, nullptr, 0, nullptr, &fill, 0);
    page->arena = pageArena;
    if (!path)
        return nullptr;
    ipVisListSetOpacity(path, 0.7f, 1);
    return path;
}

IPVis* ipFieldGetSignatureHighlight(IPPage* page, IPField* field, OLKRect* rect, OLKChain** arena)
{
    if (!field)
        return nullptr;
    if (!field->signatureList
        && (field->kind == IP_FIELD_SIGNATURE || field->kind == IP_FIELD_STATIC_TEXT || field->kind == IP_FIELD_LINK))
        field->signatureList = ipFieldMakeHighlight(page, field);
    if (rect)
        *rect = field->rect;
    if (arena)
        *arena = field->arena;
    return field->signatureList;
}

IPVis* ipFieldBuildTextList(IPPage* page, IPField* field, const IChar* text, int hAlign, int vAlign, IPFont* font,
    const OLKRect* rect, int border)
{
    if (!page || !page->doc || !field)
        return nullptr;
    IPDoc* doc = page->doc;
    OLKChain* arena = formFieldArena(field);
    if (!arena)
        return nullptr;
    FormFont use;
    if (font && font->dict) {
        use.name = "QF";
        use.dict = font->dict;
        use.font = font;
    } else {
        use = formResolveFont(doc, field);
    }
    if (!use.dict)
        return nullptr;
    OLKRect box = rect ? *rect : formMakeRect(0, 0, field->rect.right - field->rect.left, field->rect.top - field->rect.bottom);
    bool multiline = (field->flags & IP_FF_MULTILINE) != 0;
    std::string content = (border ? formFrame(field, box, false) : std::string())
        + formTextBlock(use, field, text, box, hAlign ? hAlign : 'L', vAlign ? vAlign : (multiline ? 'T' : 'M'), multiline);
    if (content.empty())
        return nullptr;
    // The drawing read back as objects, with the font as the stream's resource.
    IPObj v;
    IPDict* dict = ipDictCreate(doc);
    IPDict* resources = ipDictCreate(doc);
    IPDict* fonts = ipDictCreate(doc);
    uint32_t ref = ipDictGetObjRef(use.dict);
    if (!dict || !resources || !fonts
        || ipDictPut(fonts, ipNameIntern(use.name.c_str()), ref ? ipObjSetRef(ref, &v) : ipObjSetDict(use.dict, &v))
        || ipDictPut(resources, ipNameIntern("Font"), ipObjSetDict(fonts, &v))
        || ipDictPut(dict, ipNameIntern("Resources"), ipObjSetDict(resources, &v)))
        return nullptr;
    IPFeed* feed = ipMemFeedCreateBytes(content.data(), content.size());
    if (!feed)
        return nullptr;
    IPStream stream {};
    stream.owner = doc;
    ipStreamSetDict(&stream, dict);
    ipStreamSetFeed(&stream, feed);
    if (!page->parsed)
        ipPageParse(page);
    olkClearError();
    const IPMatrix identity = {1, 0, 0, 1, 0, 0};
    IPVis* list = ipFeedReset(feed) ? nullptr : ipPageParseContentList(page, &stream, arena, nullptr, &identity, nullptr);
    ipStreamCloseFeed(&stream);
    if (list)
        list->prev = nullptr;
    return list;
}
