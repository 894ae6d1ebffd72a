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
#include "ipfontembed.h"
#include "ipform.h"
#include "ipfpath.h"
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
#include "ipdocfontlist.h"
#include "ipresdict.h"
#include "ipcontentwriter.h"
#include "ipcontentwritepriv.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipstring.h"
#include "ipvisual.h"
#include "ipcompressfile.h"
#include "ipfield.h"
#include "ipfobject.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipsubsetfont.h"
#include "global/files/olkbuffer.h"
#include "global/files/file.h"
#include "global/text/arabicshape.h"
#include "global/text/bidi.h"
#include "global/text/utils.h"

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

namespace {
void formNoteFonts(IPDoc* doc, IPVis* first, IPDict* streamDict);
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

    // The installed fonts it draws in are cut down at the save, as those of
    // the rebuilt field appearances are (joined Arabic forms then read back
    // as their letters).
    formNoteFonts(doc, list, ipStreamGetDict(stream));
    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(0);
    int rc = ipFormCreateContentStream(page, stream, list, nullptr);
    ipSetAddQuarnInfo(addInfo);
    // The names the writer gave the fonts and images it met become entries
    // of the stream's own resources.
    if (!rc)
        rc = ipResDictFlushTmpRes(resources);
    if (rc)
        return rc;

    if (pageSpace) {
        const float box[4] = {left, bottom, std::fmax(rect->left, rect->right), std::fmax(rect->bottom, rect->top)};
        const float matrix[6] = {1, 0, 0, 1, -left, -bottom};
        IPDict* streamDict = ipStreamGetDict(stream);
        if ((rc = ipDictPutReals(doc, streamDict, "BBox", box, 4)) || (rc = ipDictPutReals(doc, streamDict, "Matrix", matrix, 6)))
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
    return olkFormatFloat("%.3f", std::isfinite(v) ? v : 0.0);
}

std::string formRgb(const int32_t* c)
{
    return formNum(c[0] / 255.0) + " " + formNum(c[1] / 255.0) + " " + formNum(c[2] / 255.0);
}

bool formColourSet(const int32_t* c)
{
    return c && c[0] >= 0 && c[1] >= 0 && c[2] >= 0;
}

// The font the field's value is drawn in first: the DA font of DR
// (through Parent, else the AcroForm's). NULL when there is none.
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

IPFont* formDAFont(IPDoc* doc, IPField* field)
{
    if (!field->fontRes[0])
        return nullptr;
    IPDict* dr = formFieldDR(doc, field);
    IPDict* fonts = dr ? ipDictGetQuietDict(dr, "Font") : nullptr;
    IPDict* fontDict = fonts ? ipDictGetQuietDict(fonts, field->fontRes) : nullptr;
    olkClearError();
    IPFont* font = fontDict ? ipDocGetFont(doc, fontDict, nullptr) : nullptr;
    olkClearError();
    return font;
}

OLKChain* formFieldArena(IPField* field)
{
    if (!field->arena)
        field->arena = olkChainCreate(16 * 1024);
    return field->arena;
}

// While a value is laid out as a text box: the page's arena is the record's,
// the page counts as upright (the box is in form space), and neither undo nor
// the page's edit count hears of the box. All taken back at the end.
class FormLayoutScope
{
public:
    FormLayoutScope(IPPage* page, OLKChain* arena)
        : page_(page), arena_(page->arena), rotation_(page->rotation), building_(page->doc->buildingTextLines),
          suspended_(page->doc->modificationSuspended), release_(page->galleyRelease), galleys_(page->galleys)
    {
        page->arena = arena;
        page->rotation = nullptr;
        page->doc->buildingTextLines = 1;
        page->doc->modificationSuspended = 1;
        page->galleyRelease = 0;
    }
    ~FormLayoutScope()
    {
        page_->arena = arena_;
        page_->rotation = rotation_;
        page_->doc->buildingTextLines = building_;
        page_->doc->modificationSuspended = suspended_;
        page_->galleyRelease = release_;
        page_->galleys = galleys_; // boxes made here are no galleys of the page
    }
    FormLayoutScope(const FormLayoutScope&) = delete;
    FormLayoutScope& operator=(const FormLayoutScope&) = delete;

private:
    IPPage* page_;
    OLKChain* arena_;
    IPPageRotation* rotation_;
    uint8_t building_;
    int suspended_;
    uint8_t release_;
    Galley* galleys_;
};

// The offsets into the text at which the galley laid out of it goes on to a
// new line of a paragraph; none when the galley's characters do not account
// for the text, one by one.
std::vector<size_t> formLineBreaks(IPVis* galley, const std::u16string& text)
{
    std::vector<size_t> breaks;
    size_t at = 0;
    TLine* line = ipTLGalleyGetFirstLine(galley);
    for (int guard = 0; line && ipTLGetGalley(line) == galley && guard < 100000; line = line->next, guard++) {
        bool ended = false;
        for (int i = 0; i < line->numChars; i++) {
            if (ipTLCharIsMarker(line, i)) {
                if (!ipTLCharIsBreak(line, i))
                    continue;
                // The galley's closing mark stands for no character of the text.
                if (at < text.size() && text[at] != u'\r')
                    return {};
                at += at < text.size() ? 1 : 0;
                ended = true;
                continue;
            }
            // A character beyond the basic plane is a pair of the text's units.
            size_t units = at + 1 < text.size() && text[at] >= 0xD800 && text[at] < 0xDC00 ? 2 : 1;
            int u = ipTLGetUnichar(line, i);
            bool same = units == 2 ? u == 0x10000 + ((text[at] - 0xD800) << 10) + (text[at + 1] - 0xDC00)
                                   : at < text.size() && u == text[at];
            if (!same && !(u == 0xFFFE && at < text.size() && text[at] != u'\r'))
                return {};
            at += units;
        }
        if (!ended && at < text.size() && line->next && ipTLGetGalley(line->next) == galley)
            breaks.push_back(at);
    }
    return at == text.size() ? breaks : std::vector<size_t> {};
}

// The text laid into the box (form space) as a text galley taken off the
// page: the font given, else the family named, else "Arial", then "Courier",
// and last the fallback (a form font that lacks some characters draws the
// rest rather than nothing). A character a font cannot show takes a
// substitute font (the text layer's insertion finds it). NULL when no font
// could lay the text out.
IPVis* formLayText(IPPage* page, OLKChain* arena, const std::u16string& text, const OLKRect& box, int hAlign,
    int vAlign, IPFont* font, const char* family, IPFont* fallback, float size, const IPColour* fill)
{
    IPDoc* doc = page->doc;
    if (page->pageIndex < 0 || page->pageIndex >= doc->pageCount || !doc->pages || doc->pages[page->pageIndex] != page)
        return nullptr;
    if (!page->parsed)
        ipPageParse(page);
    olkClearError();
    FormLayoutScope scope(page, arena);
    IPTextBoxDesc desc {};
    desc.pageNumber = page->pageIndex;
    desc.box = box;
    desc.fontSize = size;
    desc.text = reinterpret_cast<const IChar*>(text.c_str());
    desc.align = hAlign == 'C' || hAlign == 'R' ? hAlign : 'L';
    desc.vAlign = vAlign == 'M' || vAlign == 'B' ? vAlign : 'T';
    desc.fill = fill;
    const struct {
        IPFont* font;
        const char* name;
    } tries[] = {{font, nullptr}, {nullptr, family && *family ? family : nullptr}, {nullptr, "Arial"},
        {nullptr, "Courier"}, {fallback != font ? fallback : nullptr, nullptr}};
    for (const auto& one : tries) {
        if (!one.font && !one.name)
            continue;
        desc.font = one.font;
        desc.fontName = one.name;
        IPVis* anchor = page->lastVis && page->lastVis != &page->head ? page->lastVis : &page->head;
        IPVis* after = anchor->next;
        IPVis* galley = ipDocCreateTextBox(doc, &desc);
        // Whatever the attempt put on the page leaves it again.
        for (int guard = 0; anchor->next && anchor->next != after && guard < 1000; guard++)
            ipPageRemoveVis(page, anchor->next);
        if (galley) {
            galley->prev = galley->next = nullptr;
            return galley;
        }
        olkClearError();
    }
    return nullptr;
}

// The last resort for a field without a usable DA font: a standard
// Helvetica in WinAnsi codes, as viewers draw such fields.
IPFont* formStandardFont(IPDoc* doc)
{
    IPDict* helv = ipDictCreate(doc);
    IPObj v;
    if (!helv || ipDictPut(helv, ipNameIntern("Type"), ipObjSetName("Font", &v))
        || ipDictPut(helv, ipNameIntern("Subtype"), ipObjSetName("Type1", &v))
        || ipDictPut(helv, ipNameIntern("BaseFont"), ipObjSetName("Helvetica", &v))
        || ipDictPut(helv, ipNameIntern("Encoding"), ipObjSetName("WinAnsiEncoding", &v)))
        return nullptr;
    IPFont* font = ipDocGetFont(doc, helv, nullptr);
    olkClearError();
    return font;
}

// A font that has codes for the text: the font itself when its encoding
// holds every character; else, at the first character it has no code for, a
// substitute that has one (an installed face of the same family, written
// with two-byte codes where needed); NULL when there is none, so that the
// fonts tried by name come next. Characters the font used lacks are left to
// the text layer's own substitutes.
IPFont* formFontForText(IPDoc* doc, IPFont* font, const std::u16string& text)
{
    if (!font)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPFont* use = font;
    for (char16_t c : text) {
        if (c < 32 || c == 0xFFFE || (c >= 0xD800 && c < 0xE000) || ipFontMapUnicode(font, c, 1) >= 0)
            continue;
        IPFont* sub = ipFontFindSubstituteForChar(doc, font, c);
        use = sub && sub != font && ipFontMapUnicode(sub, c, 1) >= 0 ? sub : nullptr;
        break;
    }
    olkErrorRestore(&saved);
    return use;
}

// The text with its Arabic letters joined, in the forms the font draws: a
// form the font has no glyph for goes back to its letters, drawn isolated.
// Without a font to ask the letters stay as they are.
std::u16string formShapeForFont(IPFont* font, const std::u16string& logical, bool ligatures)
{
    std::u16string shaped = font ? olkArabicShape(logical, ligatures) : logical;
    if (shaped == logical)
        return logical;
    OLKErrorState saved;
    olkErrorSave(&saved);
    std::u16string out;
    out.reserve(shaped.size());
    for (char16_t c : shaped)
        out += olkIsArabicPresentationForm(c) && ipFontMapUnicode(font, c, 1) < 0 ? olkArabicLetters(c)
                                                                                  : std::u16string(1, c);
    olkErrorRestore(&saved);
    return out;
}

// The value as the box takes it: line ends as breaks (a single-line field
// keeps its first line), and no more characters than the box could show.
std::u16string formValueText(const IChar* text, bool multiline, float width, float height, float size)
{
    std::u16string out;
    if (!text)
        return out;
    size_t perLine = static_cast<size_t>(std::fmin(4000.0f, std::fmax(width, 0.0f) / (0.1f * size))) + 2;
    size_t lines = multiline ? static_cast<size_t>(std::fmin(2000.0f, std::fmax(height, 0.0f) / size)) + 1 : 1;
    size_t inLine = 0, line = 0;
    for (const IChar* p = text; *p; p++) {
        char16_t c = static_cast<char16_t>(*p);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && p[1] == '\n')
                p++;
            if (++line >= lines)
                break;
            out += u'\r';
            inLine = 0;
            continue;
        }
        if (inLine < perLine * (multiline ? 4 : 1))
            out += c;
        inLine++;
    }
    // A high surrogate cut from its pair would be no character.
    if (!out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00)
        out.pop_back();
    return out;
}

float formFontSize(const IPField* field, float height, bool multiline)
{
    if (field->fontSize >= 2)
        return static_cast<float>(field->fontSize);
    // Automatic size: one line fits the box.
    return multiline ? 12.0f : std::fmax(2.0f, std::fmin(12.0f, (height - 2) * 0.75f));
}

IPColour formTextColour(const IPField* field)
{
    float rgb[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++)
        rgb[k] = field->textColour[k] >= 0 ? static_cast<float>(std::min(field->textColour[k], 255)) / 255.0f : 0.0f;
    return ipColourRGB(rgb);
}

// The value text of the field laid into the box with its padding (2 points
// and the border on the left and right, the border above and below). A
// single-line value wider than the box runs on past its edges (the caller
// clips): the box grows on the side(s) the alignment leaves free.
IPVis* formValueGalley(IPPage* page, IPField* field, const IChar* text, const OLKRect& box, int hAlign, int vAlign,
    IPFont* font)
{
    OLKChain* arena = formFieldArena(field);
    if (!arena || !text || !text[0])
        return nullptr;
    bool multiline = (field->flags & IP_FF_MULTILINE) != 0;
    float border = std::fmax(field->borderWidth, 0.0f);
    float pad = 2 + border;
    OLKRect inner = formMakeRect(box.left + pad, box.bottom + border, box.right - pad, box.top - border);
    if (inner.right - inner.left < 1)
        inner.right = inner.left + 1;
    if (inner.top - inner.bottom < 1)
        inner.top = inner.bottom + 1;
    float size = formFontSize(field, box.top - box.bottom, multiline);
    // Drawn in display order: a right-to-left run goes down the line from
    // its right end, and each glyph keeps its own character for extraction.
    std::u16string typed = formValueText(text, multiline, inner.right - inner.left, inner.top - inner.bottom, size);
    std::u16string value = olkBidiVisualOrder(typed);
    if (value.empty())
        return nullptr;
    IPFont* given = font ? font : formDAFont(page->doc, field);
    if (!given)
        given = formStandardFont(page->doc);
    IPFont* use = formFontForText(page->doc, given, value);
    // Arabic letters joined as that font draws them, then put in display
    // order.
    std::u16string logical = formShapeForFont(use, typed, true);
    if (logical != typed)
        value = olkBidiVisualOrder(logical);
    if (!multiline) {
        float need = static_cast<float>(value.size()) * size * 1.2f - (inner.right - inner.left);
        if (need > 0) {
            if (hAlign == 'C') {
                inner.left -= need / 2;
                inner.right += need / 2;
            } else if (hAlign == 'R') {
                inner.left -= need;
            } else {
                inner.right += need;
            }
        }
        // One line: the box is as high as the line needs, centred where asked.
        float line = size * 1.25f;
        if (inner.top - inner.bottom < line) {
            float middle = (inner.top + inner.bottom) / 2;
            inner.bottom = middle - line / 2;
            inner.top = middle + line / 2;
        }
    }
    IPColour fill = formTextColour(field);
    char family[IP_FIELD_NAME_MAX + 1];
    ipFieldGetFontFamily(field, family, sizeof family);
    int h = hAlign ? hAlign : 'L', v = vAlign ? vAlign : (multiline ? 'T' : 'M');
    if (multiline && value != logical) {
        // A paragraph wrapped over several lines is reordered line by line:
        // the box breaks the text as typed, and each of its lines is then
        // put in display order, so that the lines read from the top down.
        IPVis* laid = formLayText(page, arena, logical, inner, h, v, use, family, given, size, &fill);
        std::vector<size_t> breaks = laid ? formLineBreaks(laid, logical) : std::vector<size_t> {};
        if (!breaks.empty())
            value = olkBidiVisualOrder(logical, breaks);
    }
    return formLayText(page, arena, value, inner, h, v, use, family, given, size, &fill);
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
// round trip per field. The value drawings are written through one scratch
// file of the rebuild too.
struct FormPack {
    std::string path;
    int64_t size = 0;
    std::string scratch;
    IPDoc* doc = nullptr;
    FormPack() = default;
    FormPack(const FormPack&) = delete;
    FormPack& operator=(const FormPack&) = delete;
    ~FormPack()
    {
        if (!scratch.empty())
            unlink(scratch.c_str());
    }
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

// The installed TrueType fonts the rebuilt appearances draw in, with the
// codes drawn, and the resources of the streams that name them: the fonts
// are cut down once all appearances are written.
struct FormFontUses {
    std::vector<IPSubsetRequest> fonts; // skip 1: a font that is not cut down
    std::vector<IPDict*> resources;
};

FormFontUses* formFontUses(IPDoc* doc)
{
    if (!doc->appearanceFonts)
        doc->appearanceFonts = new (std::nothrow) FormFontUses;
    return static_cast<FormFontUses*>(doc->appearanceFonts);
}

IPSubsetRequest* formFontUse(FormFontUses* uses, IPFont* font)
{
    for (IPSubsetRequest& r : uses->fonts)
        if (r.font == font)
            return &r;
    IPSubsetRequest r {};
    r.font = font;
    // Only fonts the save embeds from an installed TrueType file are cut
    // down; the document's own fonts stay as they came.
    IPRawFont* raw = font->dict && ipDictFindEntryStr(font->dict, "OffDisc")
        ? ipFontGetRawFontIn(font, ipGetBuiltInFontsDir())
        : nullptr;
    olkClearError();
    r.skip = raw && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) ? 0 : 1;
    uses->fonts.push_back(r);
    return &uses->fonts.back();
}

void formNoteFonts(IPDoc* doc, IPVis* first, IPDict* streamDict)
{
    FormFontUses* uses = formFontUses(doc);
    if (!uses)
        return;
    bool noted = false;
    IPFont* last = nullptr;
    IPSubsetRequest* use = nullptr;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        auto* font = v->kind == IP_VIS_TEXT ? static_cast<IPFont*>(static_cast<IPVisText*>(v)->font) : nullptr;
        if (!font)
            continue;
        if (font != last) {
            use = formFontUse(uses, font);
            last = font;
        }
        if (use->skip)
            continue;
        char name[IP_FONT_NAME_SIZE] = {};
        ipFontGetName(font, name, sizeof name);
        if (!ipSubsetAddTextCodes(use, v, 0, ipFontIsSymbolName(name, font->symbolMark)))
            use->skip = 1; // no memory for its codes: embedded whole
        noted = true;
    }
    olkClearError();
    IPDict* resources = noted ? ipDictGetQuietDict(streamDict, "Resources") : nullptr;
    olkClearError();
    if (resources && (uses->resources.empty() || uses->resources.back() != resources))
        uses->resources.push_back(resources);
}

// The content of the drawings (galleys and paths in form space), written
// with the stream's resources: the fonts they use join its Font dictionary.
// Empty when there is nothing to write; the error when the writer fails.
int formDrawingContent(IPPage* page, IPDict* streamDict, const std::vector<IPVis*>& drawings, FormPack* pack,
    std::string* out)
{
    out->clear();
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    for (IPVis* d : drawings) {
        if (!d)
            continue;
        if (last) {
            last->next = d;
            d->prev = last;
        } else {
            first = d;
        }
        last = d;
        while (last->next)
            last = last->next;
    }
    if (!first)
        return 0;
    formNoteFonts(page->doc, first, streamDict);
    if (pack->scratch.empty()) {
        char path[512];
        if (olkTempFileName(path, sizeof path))
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "field appearance: %s", std::strerror(errno));
        pack->scratch = path;
    }
    IPWriterShared shared;
    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(0);
    ipPageResetGStateList(page);
    int rc = ipwWriteContentFile(page, &shared, first, nullptr, pack->scratch.c_str(), streamDict, nullptr, nullptr, nullptr);
    ipSetAddQuarnInfo(addInfo);
    // The names the writer gave the fonts become entries of the stream's own
    // resources.
    if (IPDict* resources = rc ? nullptr : ipDictGetQuietDict(streamDict, "Resources"))
        rc = ipResDictFlushTmpRes(resources);
    if (rc)
        return rc;
    olkClearError();
    FILE* file = std::fopen(pack->scratch.c_str(), "rb");
    if (!file)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "field appearance: cannot read %s", pack->scratch.c_str());
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out->append(buffer, n);
    std::fclose(file);
    return 0;
}

// The widget's rotation (MK R), 0, 90, 180 or 270.
int formRotation(IPField* field)
{
    IPDict* mk = ipDictGetQuietDict(field->widget, "MK");
    IPObj* r = mk ? ipDictGetQuietStr(mk, "R", IPOBJ_INT) : nullptr;
    olkClearError();
    int degrees = r ? static_cast<int>(((r->v.i % 360) + 360) % 360) : 0;
    return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

// The box the appearance is drawn in. A rotated widget draws upright in a
// box of its turned size and the stream's BBox and Matrix turn it into the
// rectangle; otherwise the BBox of the N stream the rebuild writes into,
// else (0, 0, w, h) of the widget's rectangle.
OLKRect formBox(IPDoc* doc, IPField* field, IPStream* stream, int* rc)
{
    *rc = 0;
    float w = std::fabs(std::trunc(field->rect.right - field->rect.left));
    float h = std::fabs(std::trunc(field->rect.top - field->rect.bottom));
    IPDict* streamDict = ipStreamGetDict(stream);
    if (int degrees = formRotation(field)) {
        bool turned = degrees != 180;
        OLKRect box = formMakeRect(0, 0, turned ? h : w, turned ? w : h);
        const float bbox[4] = {0, 0, box.right, box.top};
        float matrix[6] = {-1, 0, 0, -1, w, h};
        if (degrees == 90) {
            const float m[6] = {0, 1, -1, 0, w, 0};
            std::copy(m, m + 6, matrix);
        } else if (degrees == 270) {
            const float m[6] = {0, -1, 1, 0, 0, h};
            std::copy(m, m + 6, matrix);
        }
        if ((*rc = ipDictPutReals(doc, streamDict, "BBox", bbox, 4)) == 0)
            *rc = ipDictPutReals(doc, streamDict, "Matrix", matrix, 6);
        return box;
    }
    OLKRect box = formMakeRect(0, 0, w, h);
    IPArray* bbox = streamDict ? ipDictGetQuietArray(streamDict, "BBox") : nullptr;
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

// Comb fields: MaxLen cells across the box, one character centred in each.
bool formIsComb(const IPField* field)
{
    const int32_t comb = 1 << 24, password = 1 << 13, fileSelect = 1 << 20;
    return field->kind == IP_FIELD_TEXT && (field->flags & comb) && field->maxLen > 0
        && !(field->flags & (IP_FF_MULTILINE | password | fileSelect));
}

std::vector<IPVis*> formCombGalleys(IPPage* page, IPField* field, const OLKRect& box)
{
    std::vector<IPVis*> out;
    OLKChain* arena = formFieldArena(field);
    if (!arena)
        return out;
    int cells = std::min(field->maxLen, 1000);
    float cell = (box.right - box.left) / static_cast<float>(cells);
    float size = formFontSize(field, box.top - box.bottom, false);
    IPFont* given = formDAFont(page->doc, field);
    if (!given)
        given = formStandardFont(page->doc);
    IPFont* font = formFontForText(page->doc, given, std::u16string(reinterpret_cast<const char16_t*>(field->text)));
    IPColour fill = formTextColour(field);
    float line = size * 1.25f, middle = (box.top + box.bottom) / 2;
    char family[IP_FIELD_NAME_MAX + 1];
    ipFieldGetFontFamily(field, family, sizeof family);
    // The cells take as many characters of the first line as they hold, in
    // display order.
    std::u16string shown;
    int taken = 0;
    for (const IChar* q = field->text; q && *q && *q != '\r' && *q != '\n' && taken < cells; q++, taken++) {
        shown += static_cast<char16_t>(*q);
        if (*q >= 0xD800 && *q < 0xDC00 && q[1] >= 0xDC00 && q[1] < 0xE000)
            shown += static_cast<char16_t>(*++q);
    }
    // Joined forms, one character a cell.
    shown = olkBidiVisualOrder(formShapeForFont(font, shown, false));
    const char16_t* p = shown.c_str();
    for (int k = 0; k < cells && *p; k++) {
        std::u16string one(1, *p++);
        if (one[0] >= 0xD800 && one[0] < 0xDC00 && *p >= 0xDC00 && *p < 0xE000)
            one += *p++;
        if (one[0] == ' ')
            continue;
        // A cell narrower than its character still centres it.
        float left = box.left + cell * static_cast<float>(k), grow = std::fmax(0.0f, size * 1.2f - cell) / 2;
        OLKRect at = formMakeRect(left - grow, middle - std::fmax(line, box.top - box.bottom) / 2, left + cell + grow,
            middle + std::fmax(line, box.top - box.bottom) / 2);
        if (IPVis* g = formLayText(page, arena, one, at, 'C', 'M', font, family, given, size, &fill))
            out.push_back(g);
    }
    return out;
}

// Arenas of objects read from small content strings: reading content into
// an arena starts it afresh, so each string gets one of its own, released
// with the scratch once the appearance is written.
struct FormScratch {
    std::vector<OLKChain*> arenas;
    FormScratch() = default;
    FormScratch(const FormScratch&) = delete;
    FormScratch& operator=(const FormScratch&) = delete;
    ~FormScratch()
    {
        for (OLKChain* a : arenas)
            olkChainFree(a);
    }
};

// Content drawn in form space read back as objects of the arena, which it
// starts afresh; NULL when nothing comes of it.
IPVis* formParseContent(IPPage* page, OLKChain* arena, const std::string& content)
{
    IPDict* dict = arena ? ipDictCreate(page->doc) : nullptr;
    IPFeed* feed = dict ? ipMemFeedCreateBytes(content.data(), content.size()) : nullptr;
    if (!feed)
        return nullptr;
    IPStream stream {};
    stream.owner = page->doc;
    ipStreamSetDict(&stream, dict);
    ipStreamSetFeed(&stream, feed);
    const IPMatrix identity = {1, 0, 0, 1, 0, 0};
    IPVis* list = ipFeedReset(feed) ? nullptr : ipPageParseContentList(page, &stream, arena, nullptr, &identity, nullptr);
    ipStreamCloseFeed(&stream);
    olkClearError();
    if (list)
        list->prev = nullptr;
    return list;
}

// The same, into a new arena of the scratch.
IPVis* formParseScratch(IPPage* page, FormScratch* scratch, const std::string& content)
{
    OLKChain* arena = olkChainCreate(1024);
    if (!arena)
        return nullptr;
    scratch->arenas.push_back(arena);
    return formParseContent(page, arena, content);
}

// The old appearance is edited in place only when it holds what the writer
// writes back from this stream alone: paths, text, marks and their groups.
// Images, forms and shadings name resources of the old stream, so such an
// appearance is drawn anew.
bool formMergeable(IPVis* list)
{
    int count = 0;
    for (IPVis* v = list; v; v = ipVisGetNextInTree(v)) {
        if (++count > 10000)
            return false;
        switch (v->kind) {
        case IP_VIS_TEXT:
        case IP_VIS_BDC:
        case IP_VIS_BMC:
        case IP_VIS_MP:
        case IP_VIS_DP:
        case IP_VIS_EMC:
            continue;
        case IP_VIS_PATH:
            if (static_cast<IPVisPath*>(v)->patternPaint || ipPathGetPaintOp(static_cast<IPVisPath*>(v)) == IP_PAINT_SHADING)
                return false;
            continue;
        default:
            if (ipVisIsClipGroup(v) || ipVisIsTextGroup(v))
                continue;
            return false;
        }
    }
    return true;
}

// The objects of a list in tree order.
std::vector<IPVis*> formTree(IPVis* list)
{
    std::vector<IPVis*> out;
    for (IPVis* v = list; v; v = ipVisGetNextInTree(v))
        out.push_back(v);
    return out;
}

// The value merged into the old list (held after head): its first text
// object, or the galley that holds it, gives its place to the value drawings
// (a chain); every later text goes. Without text the value goes after the
// list's first object. The first drawing, or NULL when there is none.
IPVis* ipFieldMergeValueText(IPVis* head, IPVis* drawings)
{
    IPVis* kept = nullptr;
    std::vector<IPVis*> gone;
    for (IPVis* v : formTree(head->next)) {
        if (v->kind != IP_VIS_TEXT && !ipVisIsTextGroup(v))
            continue;
        IPVis* parent = ipVisGetParent(v);
        if (parent && ipVisIsTextGroup(parent))
            continue; // goes with its galley
        if (!kept)
            kept = v;
        else
            gone.push_back(v);
    }
    for (IPVis* v : gone)
        ipPageRemoveVis(nullptr, v);
    if (!drawings) {
        if (kept)
            ipPageRemoveVis(nullptr, kept);
        return nullptr;
    }
    IPVis* last = drawings;
    while (last->next)
        last = last->next;
    if (kept) {
        IPVis* rest = drawings->next;
        drawings->next = nullptr;
        ipPageInsertVisBefore(nullptr, drawings, kept);
        if (rest)
            ipPageInsertVisChainAfter(nullptr, drawings, rest, last);
        ipPageRemoveVis(nullptr, kept);
        return drawings;
    }
    IPVis* after = head->next ? head->next : head;
    ipPageInsertVisChainAfter(nullptr, after, drawings, last);
    return drawings;
}

// The value (first to last, a chain) inside a marked-content pair tagged Tx,
// unless the list starts with a BMC mark or one comes before the value.
void formEncloseInTx(IPPage* page, FormScratch* scratch, IPVis* head, IPVis* first, IPVis* last)
{
    for (IPVis* v = head->next; v && v != first; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_BMC)
            return;
    IPVis* pair = formParseScratch(page, scratch, "/Tx BMC\nEMC\n");
    IPVis* emc = pair ? pair->next : nullptr;
    if (!pair || pair->kind != IP_VIS_BMC || !emc || emc->kind != IP_VIS_EMC)
        return;
    pair->next = nullptr;
    emc->prev = nullptr;
    emc->next = nullptr;
    ipPageInsertVisBefore(nullptr, pair, first);
    ipPageInsertVisAfter(nullptr, last, emc);
}

// A rectangle over the box, filled or stroked as paint says, read back as
// one path and put before the value.
void formAddRect(IPPage* page, FormScratch* scratch, IPVis* value, const std::string& paint, bool stroke, const OLKRect& box)
{
    IPVis* path = formParseScratch(page, scratch,
        paint + "\n" + formRect(box.left, box.bottom, box.right - box.left, box.top - box.bottom) + (stroke ? " S\n" : " f\n"));
    if (path && path->kind == IP_VIS_PATH) {
        path->next = nullptr;
        ipPageInsertVisBefore(nullptr, path, value);
    }
}

// One background: the first filled path takes the field's background
// colour, or loses its fill (goes, when it is not stroked as well) when the
// field has none; every further filled path goes.
void ipFieldUpdateBackground(IPPage* page, IPField* field, FormScratch* scratch, IPVis* head, IPVis* value, const OLKRect& box)
{
    IPVis* background = nullptr;
    std::vector<IPVis*> gone;
    for (IPVis* v : formTree(head->next)) {
        if (v->kind != IP_VIS_PATH || !ipVisHasFill(v))
            continue;
        if (background)
            gone.push_back(v);
        else
            background = v;
    }
    bool set = formColourSet(field->bgColour);
    if (background && set) {
        const float rgb[3] = {field->bgColour[0] / 255.0f, field->bgColour[1] / 255.0f, field->bgColour[2] / 255.0f};
        IPColour colour = ipColourRGB(rgb);
        ipVisSetFillColour(background, page, &colour, 0, 0);
    } else if (background && ipVisHasStroke(background)) {
        ipVisRemoveFill(background);
    } else if (background) {
        gone.push_back(background);
    } else if (set && value) {
        formAddRect(page, scratch, value, formRgb(field->bgColour) + " rg", false, box);
    }
    for (IPVis* v : gone)
        ipPageRemoveVis(nullptr, v);
}

// One border: the last stroked path takes the field's border colour, or
// loses its stroke (goes, when it is not filled as well) when the field has
// none; every other stroked path goes.
void ipFieldUpdateBorder(IPPage* page, IPField* field, FormScratch* scratch, IPVis* head, IPVis* value, const OLKRect& box)
{
    std::vector<IPVis*> stroked;
    for (IPVis* v : formTree(head->next))
        if (v->kind == IP_VIS_PATH && ipVisHasStroke(v))
            stroked.push_back(v);
    IPVis* border = stroked.empty() ? nullptr : stroked.back();
    if (border)
        stroked.pop_back();
    bool set = formColourSet(field->borderColour);
    if (border && set) {
        const float rgb[3] = {
            field->borderColour[0] / 255.0f, field->borderColour[1] / 255.0f, field->borderColour[2] / 255.0f};
        IPColour colour = ipColourRGB(rgb);
        ipVisSetStrokeColour(border, page, &colour, 0);
    } else if (border && ipVisHasFill(border)) {
        ipVisRemoveStroke(border);
    } else if (border) {
        stroked.push_back(border);
    } else if (set && value) {
        formAddRect(page, scratch, value,
            formRgb(field->borderColour) + " RG\n" + formNum(field->borderWidth > 0 ? field->borderWidth : 1) + " w",
            true, box);
    }
    for (IPVis* v : stroked)
        ipPageRemoveVis(nullptr, v);
}

// The text field's appearance from its old one: the value merged in, the
// background and border brought to the field's colours; NULL when there is
// no old appearance to edit.
IPVis* formMergedTextList(
    IPPage* page, IPField* field, const std::vector<IPVis*>& drawings, const OLKRect& box, FormScratch* scratch)
{
    IPVis* list = field->displayList; // read before the drawings were made
    OLKChain* arena = field->arena;
    if (!list || !arena || !formMergeable(list))
        return nullptr;
    IPVis* chain = nullptr;
    IPVis* tail = nullptr;
    for (IPVis* d : drawings) {
        if (!d)
            continue;
        d->prev = tail;
        if (tail)
            tail->next = d;
        else
            chain = d;
        tail = d;
        while (tail->next)
            tail = tail->next;
    }
    IPVis head {};
    head.next = list;
    list->prev = &head;
    OLKChain* pageArena = page->arena;
    page->arena = arena;
    IPVis* value = ipFieldMergeValueText(&head, chain);
    // A background or border made anew goes before the value, or first when
    // there is none; the value's Tx pair is put around the value alone, so
    // a viewer that redraws what the pair holds leaves them be.
    ipFieldUpdateBackground(page, field, scratch, &head, value ? value : head.next, box);
    ipFieldUpdateBorder(page, field, scratch, &head, value ? value : head.next, box);
    if (value)
        formEncloseInTx(page, scratch, &head, value, tail);
    page->arena = pageArena;
    list = head.next;
    if (list)
        list->prev = nullptr;
    field->displayList = list;
    return list;
}

int formTextFieldContent(IPPage* page, IPField* field, IPDict* streamDict, const OLKRect& box, FormPack* pack,
    std::string* out)
{
    out->clear();
    // The old appearance is read first: reading it may read the page again,
    // which must not happen under the value's drawings.
    ipFieldGetAppearanceList(page, field);
    bool empty = !field->text || !field->text[0];
    std::vector<IPVis*> drawings;
    if (!empty)
        drawings = formIsComb(field)
            ? formCombGalleys(page, field, box)
            : std::vector<IPVis*> {formValueGalley(page, field, field->text, box, field->hAlign, field->vAlign, nullptr)};
    // The old appearance keeps what it drew around the value.
    FormScratch scratch;
    if (IPVis* merged = formMergedTextList(page, field, drawings, box, &scratch))
        return formDrawingContent(page, streamDict, {merged}, pack, out);
    if (empty)
        return 0; // no value, no drawing
    std::string text;
    if (int rc = formDrawingContent(page, streamDict, drawings, pack, &text))
        return rc;
    float inset = 1 + std::fmax(field->borderWidth, 0.0f);
    *out = formFrame(field, box, false) + "/Tx BMC\nq\n"
        + formRect(box.left + inset, box.bottom + inset, box.right - box.left - 2 * inset, box.top - box.bottom - 2 * inset)
        + " W n\n" + text + "Q\nEMC\n";
    return 0;
}

int formPushButtonContent(IPPage* page, IPField* field, IPDict* streamDict, const OLKRect& box, FormPack* pack,
    std::string* out)
{
    std::string text;
    if (field->text && field->text[0])
        if (int rc = formDrawingContent(
                page, streamDict, {formValueGalley(page, field, field->text, box, 'C', 'M', nullptr)}, pack, &text))
            return rc;
    *out = formFrame(field, box, true) + (text.empty() ? std::string() : "q\n" + text + "Q\n");
    return 0;
}

int formListContent(IPPage* page, IPField* field, IPDict* streamDict, const OLKRect& box, FormPack* pack,
    std::string* out)
{
    IPDoc* doc = page->doc;
    float size = formFontSize(field, box.top - box.bottom, true);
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
    std::string bands;
    std::vector<IPVis*> drawings;
    // Rows are laid out with the list's own size: no automatic size per row.
    int32_t fontSize = field->fontSize;
    field->fontSize = static_cast<int32_t>(size);
    for (int r = 0; r < rows && first + r < count; r++) {
        float top = box.top - 1 - row * static_cast<float>(r);
        if (selected(first + r))
            bands += "0.6 0.75 0.86 rg\n" + formRect(box.left + 1, top - row, box.right - box.left - 2, row) + " f\n";
        const IChar* option = field->optDisplay ? field->optDisplay[first + r] : nullptr;
        if (option && option[0])
            drawings.push_back(
                formValueGalley(page, field, option, formMakeRect(box.left, top - row, box.right, top), 'L', 'M', nullptr));
    }
    field->fontSize = fontSize;
    std::string text;
    if (int rc = formDrawingContent(page, streamDict, drawings, pack, &text))
        return rc;
    *out = formFrame(field, box, false) + "/Tx BMC\nq\n"
        + formRect(box.left + 1, box.bottom + 1, box.right - box.left - 2, box.top - box.bottom - 2) + " W n\n" + bands
        + text + "Q\nEMC\n";
    return 0;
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

// Once the appearance is written, what its layout made (galleys, lines, the
// old appearance read for it) goes with the record's arena: a form of many
// fields would otherwise hold every field's layout until the page goes. The
// next request for the drawing reads the new appearance.
void formReleaseLayout(IPField* field)
{
    field->displayList = nullptr;
    field->signatureList = nullptr;
    if (field->arena)
        olkChainFree(field->arena);
    field->arena = nullptr;
}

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
    IPObj v;
    IPDict* ap = ipDictGetQuietDict(field->widget, "AP");
    olkClearError();
    int rc = 0;
    if (!ap) {
        ap = ipDictCreate(doc);
        if (!ap || ipDictPut(field->widget, ipNameIntern("AP"), ipObjSetDict(ap, &v)))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPStream* stream = nullptr;
    IPDict* resources = nullptr;
    if (!rc)
        rc = formNormalStream(doc, ap, w, h, &stream, &resources);
    OLKRect box {};
    if (!rc)
        box = formBox(doc, field, stream, &rc);
    std::string content;
    if (!rc) {
        IPDict* streamDict = ipStreamGetDict(stream);
        rc = field->kind == IP_FIELD_TEXT ? formTextFieldContent(page, field, streamDict, box, pack, &content)
            : pushButton                  ? formPushButtonContent(page, field, streamDict, box, pack, &content)
                                          : formListContent(page, field, streamDict, box, pack, &content);
    }
    if (!rc)
        rc = formPackAppend(doc, pack, content, stream);
    ipDocSetBuildingAppearance(doc, before);
    formReleaseLayout(field);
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

void ipDocFreeAppearanceFonts(IPDoc* doc)
{
    auto* uses = doc ? static_cast<FormFontUses*>(doc->appearanceFonts) : nullptr;
    if (!uses)
        return;
    for (IPSubsetRequest& r : uses->fonts)
        olkBufferFree(r.codes);
    delete uses;
    doc->appearanceFonts = nullptr;
}

int ipDocSubsetAppearanceFonts(IPDoc* doc)
{
    auto* uses = doc ? static_cast<FormFontUses*>(doc->appearanceFonts) : nullptr;
    if (!uses)
        return 0;
    int rc = 0;
    IPObj v;
    for (IPSubsetRequest& r : uses->fonts) {
        if (r.skip || r.numCodes <= 0)
            continue;
        // A font that cannot be cut down is embedded whole, as before.
        if (ipSubsetFontKeepingCodes(doc, &r) || !r.result) {
            olkClearError();
            continue;
        }
        uint32_t from = ipDictGetObjRef(r.font->dict), to = ipDictGetObjRef(r.result->dict);
        if (!from || !to)
            continue;
        // Joined Arabic forms read back as the letters typed.
        if (ipType0FontReadFormsAsLetters(doc, r.result, static_cast<const uint16_t*>(olkBufferGetData(r.codes)),
                r.numCodes))
            olkClearError();
        // Every Font entry of the rebuilt appearances that names the whole
        // font names its subset.
        for (IPDict* resources : uses->resources) {
            IPDict* fonts = ipDictGetQuietDict(resources, "Font");
            std::vector<IPName*> names;
            for (IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
                IPObj* value = ipDictEntryGetValue(e);
                if (value && value->type == IPOBJ_REF && value->v.ref == from)
                    names.push_back(ipDictEntryGetName(e));
            }
            for (IPName* name : names)
                if ((rc = ipDictPut(fonts, name, ipObjSetRef(to, &v))))
                    break;
            if (rc)
                break;
        }
        if (rc)
            break;
    }
    olkClearError();
    ipDocFreeAppearanceFonts(doc);
    return rc;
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
    field->font = formDAFont(page->doc, field);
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
    OLKChain* arena = formFieldArena(field);
    if (!arena)
        return nullptr;
    OLKRect box = rect ? *rect : formMakeRect(0, 0, field->rect.right - field->rect.left, field->rect.top - field->rect.bottom);
    IPVis* galley = formValueGalley(page, field, text, box, hAlign, vAlign, font);
    if (!galley)
        return nullptr;
    if (!border)
        return galley;
    // The background and border read back as objects, put first.
    std::string frame = formFrame(field, box, false);
    IPVis* list = frame.empty() ? nullptr : formParseContent(page, arena, frame);
    if (!list)
        return galley;
    list->prev = nullptr;
    IPVis* last = list;
    while (last->next)
        last = last->next;
    last->next = galley;
    galley->prev = last;
    return list;
}
