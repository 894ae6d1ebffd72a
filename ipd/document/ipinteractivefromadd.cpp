// New form fields and widgets (ipinteractivefromadd.h): the widget dictionary
// made from a new field's settings, its group for a radio button, the
// default appearance and resources, check-box and radio appearances, the
// record, and the merge of new widgets into Annots and Fields at save.
#include "ipinteractivefromadd.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipannotappearance.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipinteractiveform.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"
#include "ipxref.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The DA given to a newly made AcroForm, and the fallback for a text widget when the form's own DA
// names a font that DR does not have. Its font, size and black colour match what
// ipWidgetPrefsIsDefaultFont tests for.
const char kFromAddDefaultDA[] = "/Helv 12 Tf 0 g";
// Used for check boxes, radio buttons and radio groups. In PDF a size of 0 asks the viewer to
// choose the size; fromAddReadDA turns it into 12 for the record.
const char kFromAddButtonDA[] = "/ZaDb 0 Tf 0 g";
// Neither font text has an Encoding entry. ipAcroFormAddFont and ipAcroFormAddDefaultResources add
// one by reference where it is wanted; ZapfDingbats goes without, because it is a symbol font with
// its own built-in encoding.
const char kFromAddHelvText[] = "<< /BaseFont /Helvetica /Name /Helv /Subtype /Type1 /Type /Font >>";
const char kFromAddZaDbText[] = "<< /BaseFont /ZapfDingbats /Name /ZaDb /Subtype /Type1 /Type /Font >>";
// Font starts empty on purpose: the check-box builder puts ZaDb into it before it writes the
// streams that draw the check mark.
const char kFromAddResourcesText[] = "<< /Font << >> /ProcSet [/PDF /Text] >>";
// PDFDocEncoding as differences from the standard encoding.
const char kFromAddEncodingText[]
    = "<< /Differences [24 /breve /caron /circumflex /dotaccent /hungarumlaut /ogonek /ring /tilde 39 "
      "/quotesingle 96 /grave 128 /bullet /dagger /daggerdbl /ellipsis  /emdash /endash /florin /fraction "
      "/guilsinglleft /guilsinglright /minus /perthousand /quotedblbase /quotedblleft /quotedblright /quoteleft "
      "/quoteright /quotesinglbase /trademark /fi /fl /Lslash /OE /Scaron /Ydieresis /Zcaron /dotlessi /lslash "
      "/oe /scaron /zcaron 160 /Euro 164 /currency 166 /brokenbar 168 /dieresis /copyright /ordfeminine 172 "
      "/logicalnot /.notdef /registered /macron /degree /plusminus /twosuperior /threesuperior /acute /mu 183 "
      "/periodcentered /cedilla /onesuperior /ordmasculine 188 /onequarter /onehalf /threequarters 192 /Agrave "
      "/Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis "
      "/Igrave /Iacute /Icircumflex /Idieresis /Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis "
      "/multiply /Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls /agrave /aacute "
      "/acircumflex /atilde /adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis /igrave "
      "/iacute /icircumflex /idieresis /eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide "
      "/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis] /Type /Encoding >>";

// ZapfDingbats' check mark (code 52): advance width in thousandths, and the
// font's box below and above the baseline.
constexpr float kFromAddCheckWidth = 846.0f / 1000.0f;
// Ascent and descent together make a box of 0.963 times the font size, which the check-box builder
// uses to centre the mark vertically.
constexpr float kFromAddDingbatsAscent = 820.0f / 1000.0f;
constexpr float kFromAddDingbatsDescent = 143.0f / 1000.0f;
// Deepest Parent chain followed.
constexpr int kFromAddMaxDepth = 100;

// All bits set marks a uint32_t setting nobody has chosen. Zero cannot serve, since it is a real
// value for alignment (left) and for flags (none).
constexpr uint32_t kFromAddUnset = static_cast<uint32_t>(-1);

// Test this before using a setting's value or truth: an unset one is not zero, so a plain "if
// (setting)" would take it for switched on.
bool fromAddIsSet(uint32_t v)
{
    return v != kFromAddUnset;
}

// Follows a reference if there is one and returns null for a missing value or another type.
// Callers look the key up with type -1 and leave the type check to this function, so direct and
// indirect dictionaries are treated alike.
IPDict* fromAddDictOf(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValueQuiet(doc, value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The array counterpart of fromAddDictOf: what it returns is the resolved array itself, so
// appending to it changes an indirect array in place.
IPArray* fromAddArrayOf(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValueQuiet(doc, value) : nullptr;
    return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
}

// Prefers the reference held by the page's dictionary and falls back on the document's table of
// page references, with the index checked against pageCount. 0 means the page has no known
// reference, and ipWidgetIsOnPage then answers no.
uint32_t fromAddPageRef(IPPage* page)
{
    if (!page || !page->dict)
        return 0;
    if (page->dict->ownRef)
        return page->dict->ownRef;
    IPDoc* doc = page->doc;
    if (doc && doc->pageRefs && page->pageIndex >= 0 && page->pageIndex < doc->pageCount)
        return doc->pageRefs[page->pageIndex];
    return 0;
}

// A literal run through the document's interpreter: a new dictionary.
IPDict* fromAddRunDict(IPDoc* doc, const char* text)
{
    IPParseContext* ctx = ipDocGetParseContext(doc);
    if (!ctx) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "No parse context");
        return nullptr;
    }
    // Success needs both a zero return and a dictionary as the result, so a text that runs well
    // but yields another type is refused too.
    IPObj out;
    if (ipDocRunString(doc, ctx, &out, text, IPOBJ_DICT) || out.type != IPOBJ_DICT)
        return nullptr;
    return out.v.dict;
}

// The same, registered as an indirect object.
IPDict* fromAddRunIndirect(IPDoc* doc, const char* text)
{
    // Fonts, encodings and appearance resources are made this way because they are put into other
    // dictionaries by object reference, which a direct dictionary does not have.
    IPDict* d = fromAddRunDict(doc, text);
    return d ? ipDictMakeIndirect(doc, d) : nullptr;
}

// Stores a reference, not the object, so one font or encoding can be shared by several
// dictionaries. Like the other helpers here that return int, it gives 0 on success and an error
// code otherwise.
int fromAddPutRef(IPDict* dict, const char* key, uint32_t ref)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

int fromAddPutDict(IPDict* dict, const char* key, IPDict* value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetDict(value, &v));
}

// Goes from UTF-8 through a temporary wide string to a PDF text string made with the document's
// arena. Null text is written as an empty string. The wide copy belongs to this function and is
// freed before the string is checked, so no path leaks it.
int fromAddPutText(IPDoc* doc, IPDict* dict, const char* key, const char* utf8)
{
    IChar* wide = utf8toistrAlloc(utf8 ? utf8 : "");
    if (!wide)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPString* s = ipStringCreatePDFText(doc->arena, wide, static_cast<int>(istrlen(wide)));
    std::free(wide);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetString(s, &v));
}

// A number for content and DA: C locale, at most three decimals, trailing
// zeros dropped.
std::string fromAddNum(float value)
{
    // NaN and infinity become 0, because their printed forms are not PDF numbers and would spoil
    // the whole content stream.
    return olkFormatFloat("%.3f", std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

// The first component alone decides: a negative one, or a null pointer, means no colour was
// chosen. ipWidgetPrefsInit sets all three to -1.
bool fromAddColourSet(const int32_t* rgb)
{
    return rgb && rgb[0] >= 0;
}

// Holds a component to 0..255, so that an out-of-range setting cannot give a colour operand
// outside 0..1.
int32_t fromAddClamp(int32_t c)
{
    return std::min(255, std::max(0, c));
}

// "r g b rg" (or "RG") from 0..255 components scaled by factor.
std::string fromAddRGB(const int32_t* rgb, float factor, bool stroke)
{
    std::string s;
    // The clamp comes before the factor. For 255, 128, 0 a factor of 1 gives "1 0.502 0 rg", and a
    // factor of 0.5, used for the pressed look, gives "0.5 0.251 0 rg".
    for (int i = 0; i < 3; i++)
        s += fromAddNum(static_cast<float>(fromAddClamp(rgb[i])) * factor / 255.0f) + " ";
    return s + (stroke ? "RG" : "rg");
}

// Gives the path alone, without a painting operator, so callers can fill it, stroke it or clip
// with it. The arguments are a corner and a size, not two corners.
std::string fromAddRect(float l, float b, float w, float h)
{
    return fromAddNum(l) + " " + fromAddNum(b) + " " + fromAddNum(w) + " " + fromAddNum(h) + " re";
}

// An ellipse inscribed in the box, as four curves.
std::string fromAddEllipse(float l, float b, float r, float t)
{
    // The usual control-point distance for drawing a quarter circle as one Bezier curve, as a
    // fraction of the radius.
    const float k = 0.5523f;
    float cx = (l + r) / 2, cy = (b + t) / 2, rx = (r - l) / 2, ry = (t - b) / 2;
    auto pt = [](float x, float y) { return fromAddNum(x) + " " + fromAddNum(y) + " "; };
    // Starts at the rightmost point and goes counter-clockwise. For the box 0, 0, 20, 20 the radii
    // are 10, so the path begins "20 10 m" and its first curve is "20 15.523 15.523 20 10 20 c".
    // The closing "h" leaves the choice of fill or stroke to the caller.
    std::string s = pt(cx + rx, cy) + "m\n";
    s += pt(cx + rx, cy + k * ry) + pt(cx + k * rx, cy + ry) + pt(cx, cy + ry) + "c\n";
    s += pt(cx - k * rx, cy + ry) + pt(cx - rx, cy + k * ry) + pt(cx - rx, cy) + "c\n";
    s += pt(cx - rx, cy - k * ry) + pt(cx - k * rx, cy - ry) + pt(cx, cy - ry) + "c\n";
    s += pt(cx + k * rx, cy - ry) + pt(cx + rx, cy - k * ry) + pt(cx + rx, cy) + "c\nh";
    return s;
}

// The content as a new deflated appearance stream: a form of w x h with the
// given resources (an indirect dictionary) or the default ones.
IPStream* fromAddWriteStream(IPDoc* doc, const std::string& content, float w, float h, IPDict* resources)
{
    // The content travels through a temporary file, because _compressFile fills a stream from a
    // path. Failure at any step returns null with an error set, and callers then leave the state
    // out of the widget's AP.
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    if (!stream || !ipDocNewAppearanceDict(doc, stream, w, h)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New appearance stream");
        return nullptr;
    }
    // The resources go in by reference, so streams given the same dictionary share it: a font
    // added to it later is seen by all of them.
    if (resources && fromAddPutRef(ipStreamGetDict(stream), "Resources", ipDictGetObjRef(resources)))
        return nullptr;
    char path[4096];
    if (olkTempFileName(path, sizeof path)) {
        OLK_ERROR_OR(OLK_E_OPEN_FAILED, "No temporary file for an appearance");
        return nullptr;
    }
    // The document deletes the file (which comes to hold the stream's data)
    // when it goes.
    if (ipDocAddTempFile(doc, path)) {
        unlink(path);
        return nullptr;
    }
    FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose stands first in the expression so that it runs even after a short write. Its result
    // counts as well, since buffered data may fail to reach the disk only at the close.
    if (file)
        written = std::fclose(file) == 0 && written;
    if (!written) {
        OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Appearance stream not written");
        return nullptr;
    }
    // _compressFile gets a writable copy of the path and may put another name in it. Comparing it
    // with the original afterwards shows whether there is a second file to hand to the document
    // for deletion.
    char compressed[4096];
    std::snprintf(compressed, sizeof compressed, "%s", path);
    IPStream* filled = _compressFile(doc, compressed, sizeof compressed, stream, "ipWidgetBuildAppearance");
    if (std::strcmp(compressed, path) != 0)
        ipDocAddTempFile(doc, compressed);
    if (!filled) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Appearance stream");
        return nullptr;
    }
    return stream;
}

// Files a stream under a state name such as "Off" or "Yes". PDF streams are always indirect
// objects, so a reference is the one form the entry can take.
int fromAddPutStream(IPDict* states, const char* key, IPStream* stream)
{
    return fromAddPutRef(states, key, ipStreamGetObjRef(stream));
}

// The kind's word of default names.
const char* fromAddWord(int kind)
{
    // The radio word is "Group" because the name made from it goes to the radio group's
    // dictionary; the button itself gets no T. Kinds not listed count as text.
    switch (kind) {
    case IP_WIDGET_BUTTON:
        return "Button";
    case IP_WIDGET_COMBO:
        return "Combo";
    case IP_WIDGET_CHECKBOX:
        return "Check Box";
    case IP_WIDGET_RADIO:
        return "Group";
    case IP_WIDGET_LISTBOX:
        return "List Box";
    default:
        return "Text";
    }
}

// The font, size and fill colour of the widget's DA as the record keeps
// them: the last "/name size Tf", sizes below 2 read as 12, and the last
// "g" or "rg" colour.
void fromAddReadDA(IPDict* widget, IPField* f)
{
    // Without a DA the record keeps the values it was created with.
    IPObj* da = ipFieldLookup(widget, "DA", IPOBJ_STRING, nullptr);
    if (!da)
        return;
    // The DA is split at white space and then searched for operators, each taking its operands
    // from the words before it. Later operators overwrite earlier ones. "/Helv 12 Tf 0 g" gives
    // the font Helv, size 12 and the colour 0, 0, 0.
    std::string text(da->v.string->data(), static_cast<size_t>(da->v.string->length));
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            at++;
        size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            at++;
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    auto number = [](const std::string& w) { return std::strtof(w.c_str(), nullptr); };
    // A component 0..1 as 0..255 (anything out of range or not a number held at the ends).
    auto component = [&](const std::string& w) {
        float c = number(w);
        // The comparison is false for NaN as well as for negative numbers, so both become 0. A
        // value of 0.5 gives 127.5, which rounds to 128.
        c = c >= 0 ? std::min(c, 1.0f) : 0.0f;
        return static_cast<int32_t>(std::lround(c * 255));
    };
    for (size_t i = 0; i < words.size(); i++) {
        // Needs two words before Tf, the first being a slash with at least one character after it.
        // Anything else is passed over and the font stays as it was.
        if (words[i] == "Tf" && i >= 2 && words[i - 2].size() > 1 && words[i - 2][0] == '/') {
            // The name with its #xx escapes undone.
            const std::string& w = words[i - 2];
            std::string name;
            for (size_t k = 1; k < w.size(); k++) {
                // The size test makes sure both hex digits are inside the word before they are
                // read. "/My#20Font" becomes "My Font"; a # without two hex digits is kept as it
                // stands.
                if (w[k] == '#' && k + 2 < w.size() && std::isxdigit(static_cast<unsigned char>(w[k + 1]))
                    && std::isxdigit(static_cast<unsigned char>(w[k + 2]))) {
                    name += static_cast<char>(std::stoi(w.substr(k + 1, 2), nullptr, 16));
                    k += 2;
                } else {
                    name += w[k];
                }
            }
            std::snprintf(f->fontRes, sizeof f->fontRes, "%s", name.c_str());
            float size = number(words[i - 1]);
            // Written as a negated comparison so that NaN also ends up as 12. The cap keeps the
            // conversion to an integer in range, and the fraction is cut off: 9.5 becomes 9.
            f->fontSize = !(size >= 2) ? 12 : static_cast<int32_t>(std::min(size, 10000.0f));
        } else if (words[i] == "g" && i >= 1) {
            // One gray level fills all three components, so readers of the record need not know
            // which operator the DA used.
            int32_t c = component(words[i - 1]);
            f->textColour[0] = f->textColour[1] = f->textColour[2] = c;
        } else if (words[i] == "rg" && i >= 3) {
            for (int k = 0; k < 3; k++)
                f->textColour[k] = component(words[i - 3 + k]);
        }
    }
}

// The record of a new widget, read from what was just written.
IPField* fromAddRecord(IPPage* page, IPDict* widget, IPDict* parent, IPDict* acroForm, const IPWidgetPrefs* prefs)
{
    // Despite its name, this call creates an IPField record. Most of what follows is read back
    // from the widget's dictionary, so it must run after ipWidgetInitDict and
    // ipWidgetSetAppearance; colours and border width come from the settings.
    IPField* f = ipAcroFormCreate();
    if (!f)
        return nullptr;
    IPObj* ft = ipFieldLookup(widget, "FT", IPOBJ_NAME, nullptr);
    const char* type = ft ? ft->v.name->text : "Tx";
    f->kind = std::strcmp(type, "Btn") == 0 ? IP_FIELD_BUTTON
        : std::strcmp(type, "Ch") == 0      ? IP_FIELD_CHOICE
                                            : IP_FIELD_TEXT;
    IPObj* ff = ipFieldLookup(widget, "Ff", IPOBJ_INT, nullptr);
    f->flags = ff ? ff->v.i : 0;
    f->widget = widget;
    f->parent = parent;
    f->acroForm = acroForm;
    f->pageNum = page->pageIndex;
    char scratch[IP_FIELD_NAME_MAX + 1];
    // The dictionary that holds the field's name also holds its value. When none is found the
    // widget stands for itself, so valueHolder is not null.
    IPDict* holder = ipFieldGetNameInto(widget, scratch, sizeof scratch);
    f->valueHolder = holder ? holder : widget;
    // The name is filled in only when the widget has a T of its own. A new radio button has none,
    // as its group carries the name, and ipWidgetGetDefaultName finds that through the record's
    // parent.
    IPObj* own = ipDictGetQuietStr(widget, "T", IPOBJ_STRING);
    if (own) {
        char* name = ipFieldGetName(widget);
        if (name) {
            std::snprintf(f->name, sizeof f->name, "%s", name);
            std::free(name);
        }
    }
    IPArray* rect = ipDictGetQuietArray(widget, "Rect");
    // Elements may be integers or reals. The four values start at 0, so a missing or short Rect
    // still gives a defined rectangle, and the min and max below put the corners in order.
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; rect && i < 4 && i < rect->count; i++)
        v[i] = rect->items[i].type == IPOBJ_INT ? static_cast<float>(rect->items[i].v.i) : rect->items[i].v.r;
    f->rect.left = std::min(v[0], v[2]);
    f->rect.right = std::max(v[0], v[2]);
    f->rect.bottom = std::min(v[1], v[3]);
    f->rect.top = std::max(v[1], v[3]);
    fromAddReadDA(widget, f);
    for (int i = 0; i < 3; i++) {
        f->bgColour[i] = fromAddColourSet(prefs->bgColour) ? fromAddClamp(prefs->bgColour[i]) : -1;
        f->borderColour[i] = fromAddColourSet(prefs->borderColour) ? fromAddClamp(prefs->borderColour[i]) : -1;
    }
    // A new field without colours shows MK's gray and black.
    if (!fromAddColourSet(prefs->bgColour))
        f->bgColour[0] = f->bgColour[1] = f->bgColour[2] = 194;
    if (!fromAddColourSet(prefs->borderColour))
        f->borderColour[0] = f->borderColour[1] = f->borderColour[2] = 0;
    f->borderWidth = prefs->borderWidth >= 0 ? static_cast<float>(prefs->borderWidth) : 0;
    IPObj* maxLen = ipFieldLookup(widget, "MaxLen", IPOBJ_INT, nullptr);
    f->maxLen = maxLen ? maxLen->v.i : 0;
    IPObj* q = ipFieldLookup(widget, "Q", IPOBJ_INT, nullptr);
    int qv = q ? q->v.i : 0;
    // Q is 0 for left, 1 for centred and 2 for right in PDF; a missing or unknown value counts as
    // left.
    f->hAlign = qv == 1 ? 'C' : qv == 2 ? 'R' : 'L';
    f->vAlign = (f->flags & IP_FF_MULTILINE) ? 'T' : 'M';
    // This mark is how ipDocMergeNewWidgets recognises the records whose widgets still have to
    // join Annots and Fields.
    f->isNew = 1;
    ipFieldRefreshValue(f);
    // Lookups of optional keys may have left an error behind although the record is complete.
    olkClearError();
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

void ipWidgetPrefsInit(IPWidgetPrefs* prefs)
{
    if (!prefs)
        return;
    // Zero comes first and is right for text colour (black), readOnly and required (off). The
    // settings for which 0 is a real choice are then given a mark of their own: -1 for colours and
    // border width, kFromAddUnset for the unsigned ones.
    std::memset(prefs, 0, sizeof *prefs);
    for (int i = 0; i < 3; i++)
        prefs->bgColour[i] = prefs->borderColour[i] = -1;
    prefs->borderWidth = -1;
    std::snprintf(prefs->fontName, sizeof prefs->fontName, "Helv");
    prefs->fontSize = 12;
    // Goes unchanged into the annotation's F entry, where PDF defines the value 4 as the Print
    // flag: the widget appears on paper as well as on screen.
    prefs->annotFlags = 4;
    prefs->align = kFromAddUnset;
    prefs->maxLen = kFromAddUnset;
    prefs->textFlags = kFromAddUnset;
    prefs->choiceFlags = kFromAddUnset;
}

// Decides in ipWidgetSetAppearance whether the form's own DA is used. Choosing Helv, 12 and black
// by hand cannot be told apart from leaving the settings alone, so both follow the form.
int ipWidgetPrefsIsDefaultFont(const IPWidgetPrefs* prefs)
{
    return prefs && std::strcmp(prefs->fontName, "Helv") == 0 && prefs->fontSize == 12 && prefs->textColour[0] == 0
        && prefs->textColour[1] == 0 && prefs->textColour[2] == 0;
}

// ---------------------------------------------------------------------------
// The AcroForm and its resources

IPDict* ipDocGetAcroForm(IPDoc* doc)
{
    // Returns the document's form, making one when the catalogue has none. The null return is for
    // failure alone, and an existing form is handed back without marking the document modified.
    if (!doc || !doc->catalog) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Document has no catalogue");
        return nullptr;
    }
    if (IPDict* form = fromAddDictOf(doc, ipDictGetQuietStr(doc->catalog, "AcroForm", -1)))
        return form;
    olkClearError();
    IPDict* form = ipDictCreateIndirect(doc);
    IPArray* fields = form ? ipArrayCreate(doc, 0) : nullptr;
    if (!fields) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New AcroForm");
        return nullptr;
    }
    IPObj v;
    IPString* da = ipStringCreate(doc->arena, kFromAddDefaultDA, static_cast<int>(std::strlen(kFromAddDefaultDA)));
    // The catalogue is linked last, once DA and Fields are in place. If an earlier step fails, the
    // document still has no AcroForm, not a half-filled one.
    if (!da || ipDictPut(form, ipNameIntern("DA"), ipObjSetString(da, &v))
        || ipDictPut(form, ipNameIntern("Fields"), ipObjSetArray(fields, &v))
        || fromAddPutRef(doc->catalog, "AcroForm", ipDictGetObjRef(form))) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New AcroForm");
        return nullptr;
    }
    ipDocSetModified(doc);
    return form;
}

// Builds a DR holding Helv and one encoding object, which both the font and DR's Encoding entry
// refer to. It puts a whole new DR in place, so call it only when the form has none, as
// ipWidgetSetAppearance does. DR is attached at the end, after its parts have succeeded.
int ipAcroFormAddDefaultResources(IPDoc* doc, IPDict* acroForm)
{
    if (!doc || !acroForm)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAcroFormAddDefaultResources: missing argument");
    IPDict* encoding = fromAddRunIndirect(doc, kFromAddEncodingText);
    IPDict* font = encoding ? fromAddRunIndirect(doc, kFromAddHelvText) : nullptr;
    if (!font)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    uint32_t encodingRef = ipDictGetObjRef(encoding);
    IPDict* dr = ipDictCreate(doc);
    IPDict* encodings = ipDictCreate(doc);
    IPDict* fonts = ipDictCreate(doc);
    if (!dr || !encodings || !fonts)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = fromAddPutRef(font, "Encoding", encodingRef))
        return rc;
    if (int rc = fromAddPutRef(encodings, "PDFDocEncoding", encodingRef))
        return rc;
    if (int rc = fromAddPutRef(fonts, "Helv", ipDictGetObjRef(font)))
        return rc;
    if (int rc = fromAddPutDict(dr, "Encoding", encodings))
        return rc;
    if (int rc = fromAddPutDict(dr, "Font", fonts))
        return rc;
    return fromAddPutDict(acroForm, "DR", dr);
}

// Makes a new font object from fontText and enters it in DR under fontName, without looking for a
// font already there; callers who want to keep one check first, as ipWidgetSetAppearance does for
// Helv. The form must already have a DR. A null encodingText leaves the font without an Encoding.
int ipAcroFormAddFont(IPDoc* doc, IPDict* acroForm, const char* fontName, const char* fontText,
    const char* encodingText)
{
    if (!doc || !acroForm || !fontName || !*fontName || !fontText)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAcroFormAddFont: missing argument");
    IPDict* dr = fromAddDictOf(doc, ipDictGetQuietStr(acroForm, "DR", -1));
    if (!dr)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "AcroForm has no DR");
    uint32_t encodingRef = 0;
    if (encodingText) {
        IPDict* encoding = fromAddRunIndirect(doc, encodingText);
        if (!encoding)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        encodingRef = ipDictGetObjRef(encoding);
        // DR's Encoding dictionary is made only when missing. If there is one already it stays as
        // it is, and the new encoding is reached through the font alone.
        if (!fromAddDictOf(doc, ipDictGetQuietStr(dr, "Encoding", -1))) {
            IPDict* encodings = ipDictCreate(doc);
            if (!encodings)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = fromAddPutRef(encodings, "PDFDocEncoding", encodingRef))
                return rc;
            if (int rc = fromAddPutDict(dr, "Encoding", encodings))
                return rc;
        }
    }
    IPDict* fonts = fromAddDictOf(doc, ipDictGetQuietStr(dr, "Font", -1));
    if (!fonts) {
        fonts = ipDictCreate(doc);
        if (!fonts)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = fromAddPutDict(dr, "Font", fonts))
            return rc;
    }
    IPDict* font = fromAddRunIndirect(doc, fontText);
    if (!font)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (encodingRef)
        if (int rc = fromAddPutRef(font, "Encoding", encodingRef))
            return rc;
    olkClearError();
    return fromAddPutRef(fonts, fontName, ipDictGetObjRef(font));
}

// ---------------------------------------------------------------------------
// Radio groups

int ipWidgetIsOnPage(IPPage* page, IPDict* widget)
{
    uint32_t pageRef = fromAddPageRef(page);
    IPObj* p = widget ? ipFieldLookup(widget, "P", IPOBJ_REF, nullptr) : nullptr;
    olkClearError();
    return pageRef && p && p->v.ref == pageRef;
}

// Builds a fresh array from the old kids plus the new reference and then puts it under Kids. Until
// that last step the group keeps its old array, so a failure halfway does not leave it with a
// partial list. It does not check whether the reference is already there; ipPageInsertField uses
// fromAddAppendOnce for that.
int ipRadioGroupAddKid(IPDoc* doc, IPDict* group, uint32_t widgetRef)
{
    if (!doc || !group || !widgetRef)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipRadioGroupAddKid: missing argument");
    IPArray* old = fromAddArrayOf(doc, ipDictGetQuietStr(group, "Kids", -1));
    IPArray* kids = ipArrayCreate(doc, 0);
    if (!kids)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; old && i < old->count; i++)
        if (int rc = ipArrayAppend(kids, &old->items[i]))
            return rc;
    if (int rc = ipArrayAppend(kids, ipObjSetRef(widgetRef, &v)))
        return rc;
    olkClearError();
    return ipDictPut(group, ipNameIntern("Kids"), ipObjSetArray(kids, &v));
}

// Makes the field that a set of radio buttons shares: FT, flags, name and DA live here, and
// widgetRef becomes its first kid. The caller must still set the widget's Parent, and the group
// reaches the form's Fields at save through ipDocMergeNewWidgets.
IPDict* ipAcroFormCreateRadioGroup(IPPage* page, uint32_t widgetRef)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !widgetRef) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAcroFormCreateRadioGroup: missing argument");
        return nullptr;
    }
    IPDict* group = ipDictCreateIndirect(doc);
    IPArray* kids = group ? ipArrayCreate(doc, 0) : nullptr;
    // Chained on the steps before it, so one null test covers the group, the array and the name.
    // The name is a heap copy that this function must free.
    char* name = kids ? ipWidgetGetDefaultName(page, IP_WIDGET_RADIO) : nullptr;
    if (!name) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New radio group");
        return nullptr;
    }
    IPObj v;
    IPString* da = ipStringCreate(doc->arena, kFromAddButtonDA, static_cast<int>(std::strlen(kFromAddButtonDA)));
    int rc = !da ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : ipDictPut(group, ipNameIntern("DA"), ipObjSetString(da, &v));
    if (!rc)
        rc = ipDictPutNameStr(group, "FT", "Btn");
    // With NOTOGGLETOOFF, clicking the chosen button does not clear it, so once a choice is made
    // one button stays on.
    if (!rc)
        rc = ipDictPutIntStr(group, "Ff", IP_FF_RADIO | IP_FF_NOTOGGLETOOFF);
    if (!rc)
        rc = fromAddPutText(doc, group, "T", name);
    // Freed here whether or not the steps above succeeded; the steps below do not use it.
    std::free(name);
    if (!rc)
        rc = ipArrayAppend(kids, ipObjSetRef(widgetRef, &v));
    if (!rc)
        rc = ipDictPut(group, ipNameIntern("Kids"), ipObjSetArray(kids, &v));
    return rc ? nullptr : group;
}

// ---------------------------------------------------------------------------
// Default names

char* ipWidgetGetDefaultName(IPPage* page, int kind)
{
    const char* word = fromAddWord(kind);
    // The names taken on the page: each record's own name and its parent's
    // own T, gathered once so that a page of many fields stays quick.
    std::unordered_set<std::string> taken;
    std::unordered_set<IPDict*> parents;
    for (IPField* f = ipPageGetFields(page); f; f = f->next) {
        if (f->name[0])
            taken.insert(f->name);
        // The insert succeeds once per parent, so a group of many buttons has its name read a
        // single time.
        if (f->parent && parents.insert(f->parent).second && ipDictGetQuietStr(f->parent, "T", IPOBJ_STRING)) {
            if (char* own = ipFieldGetName(f->parent)) {
                taken.insert(own);
                std::free(own);
            }
        }
    }
    olkClearError();
    char buffer[IP_FIELD_NAME_MAX + 1];
    // Among one more candidate than there are taken names, at least one must be free, so the loop
    // is bounded and still finds a name.
    for (size_t n = 1; n <= taken.size() + 1; n++) {
        std::snprintf(buffer, sizeof buffer, "%s%zu", word, n);
        if (!taken.count(buffer)) {
            char* out = static_cast<char*>(olkmalloc(std::strlen(buffer) + 1, "ipWidgetGetDefaultName"));
            if (out)
                std::strcpy(out, buffer);
            return out;
        }
    }
    OLK_SET_ERROR(OLK_E_LIMIT, "No free default name");
    return nullptr;
}

// ---------------------------------------------------------------------------
// The widget dictionary

int ipWidgetSetFlags(IPDict* widget, const IPWidgetPrefs* prefs, int kind)
{
    if (!widget || !prefs)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipWidgetSetFlags: missing argument");
    uint32_t ff = 0;
    switch (kind) {
    case IP_WIDGET_BUTTON:
        ff = IP_FF_PUSHBUTTON;
        break;
    case IP_WIDGET_COMBO:
        // Combo and list boxes are both FT Ch, and the combo bit is all that tells them apart. It
        // is therefore forced on here and stripped for a list box, whatever choiceFlags says.
        ff = (fromAddIsSet(prefs->choiceFlags) ? prefs->choiceFlags : 0) | IP_FF_COMBO;
        break;
    case IP_WIDGET_LISTBOX:
        ff = fromAddIsSet(prefs->choiceFlags) ? prefs->choiceFlags & ~static_cast<uint32_t>(IP_FF_COMBO) : 0;
        break;
    case IP_WIDGET_CHECKBOX:
    case IP_WIDGET_RADIO:
        break;
    default:
        ff = fromAddIsSet(prefs->textFlags) ? prefs->textFlags : 0;
        break;
    }
    // Both tests are needed: the unset mark is itself non-zero and would otherwise make the field
    // read-only. The same goes for required below.
    if (prefs->readOnly && fromAddIsSet(prefs->readOnly))
        ff |= IP_FF_READONLY;
    if (prefs->required && fromAddIsSet(prefs->required))
        ff |= IP_FF_REQUIRED;
    if (!ff)
        return 0;
    return ipDictPutIntStr(widget, "Ff", static_cast<int>(ff));
}

// Writes everything about the widget except DA and AP, which ipWidgetSetAppearance adds. For a
// radio button it also joins or creates the group and returns it in parent. rc carries the first
// failure through the chain, so later steps are skipped; the widget may then be partly filled and
// the caller must drop it.
int ipWidgetInitDict(IPPage* page, IPDict* widget, const IPWidgetPrefs* prefs, int kind, const OLKRect* rect,
    IPField* group, IPDict** parent)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !widget || !prefs || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipWidgetInitDict: missing argument");
    IPObj v;
    int rc = ipDictPutIntStr(widget, "F", static_cast<int>(prefs->annotFlags));
    const char* ft = kind == IP_WIDGET_BUTTON || kind == IP_WIDGET_CHECKBOX || kind == IP_WIDGET_RADIO ? "Btn"
        : kind == IP_WIDGET_COMBO || kind == IP_WIDGET_LISTBOX                                       ? "Ch"
                                                                                                      : "Tx";
    if (!rc)
        rc = ipDictPutNameStr(widget, "FT", ft);
    IPDict* mk = rc ? nullptr : ipDictCreate(doc);
    if (!rc && !mk)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!rc) {
        if (fromAddColourSet(prefs->bgColour)) {
            float c[3];
            for (int i = 0; i < 3; i++)
                c[i] = static_cast<float>(fromAddClamp(prefs->bgColour[i])) / 255.0f;
            rc = ipDictPutReals(doc, mk, "BG", c, 3);
        } else {
            // One component means a gray level in MK, three mean RGB. fromAddRecord keeps the same
            // gray as 194.
            const float gray = 0.76f;
            rc = ipDictPutReals(doc, mk, "BG", &gray, 1);
        }
    }
    if (!rc) {
        if (fromAddColourSet(prefs->borderColour)) {
            float c[3];
            for (int i = 0; i < 3; i++)
                c[i] = static_cast<float>(fromAddClamp(prefs->borderColour[i])) / 255.0f;
            rc = ipDictPutReals(doc, mk, "BC", c, 3);
        } else {
            IPArray* bc = ipArrayCreate(doc, 0);
            rc = !bc ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : ipArrayAppend(bc, ipObjSetInt(0, &v));
            if (!rc)
                rc = ipDictPut(mk, ipNameIntern("BC"), ipObjSetArray(bc, &v));
        }
    }
    if (!rc)
        rc = fromAddPutDict(widget, "MK", mk);
    // BS is left out when no width was chosen. A width of 0 was chosen and is written, meaning no
    // border.
    if (!rc && prefs->borderWidth >= 0) {
        IPDict* bs = ipDictCreate(doc);
        rc = !bs ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : ipDictPutIntStr(bs, "W", prefs->borderWidth);
        if (!rc)
            rc = fromAddPutDict(widget, "BS", bs);
    }
    if (!rc)
        rc = ipWidgetSetFlags(widget, prefs, kind);
    if (rc)
        return rc;
    switch (kind) {
    case IP_WIDGET_BUTTON:
        rc = fromAddPutText(doc, mk, "CA", "Button");
        break;
    case IP_WIDGET_CHECKBOX:
        // AS picks the state shown from the AP dictionaries, so the box starts unchecked. "Off"
        // must match the key ipWidgetBuildCheckBoxAppearance uses.
        rc = ipDictPutNameStr(widget, "AS", "Off");
        break;
    case IP_WIDGET_RADIO: {
        uint32_t ref = ipDictGetObjRef(widget);
        IPDict* joined = nullptr;
        // The button joins an existing group only if the given field is a radio button whose
        // widget is on this same page. In all other cases it starts a group of its own.
        if (group && group->widget && ipFieldIsRadio(group) && ipWidgetIsOnPage(page, group->widget)) {
            IPDict* g = fromAddDictOf(doc, ipDictGetQuietStr(group->widget, "Parent", -1));
            // The AcroForm can stand as a record's parent, but it is not a radio group and must
            // not receive Kids. rc is set inside the condition: if adding the kid fails, joined
            // stays null and the non-zero rc keeps a new group from being made instead.
            if (g && g != group->acroForm && !(rc = ipRadioGroupAddKid(doc, g, ref)))
                joined = g;
        }
        if (!rc && !joined) {
            joined = ipAcroFormCreateRadioGroup(page, ref);
            if (!joined)
                rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        // Parent has to be in place before the appearance is built, because
        // ipWidgetGetRadioStateName goes through it to see which state names the other buttons
        // use.
        if (!rc)
            rc = fromAddPutRef(widget, "Parent", ipDictGetObjRef(joined));
        if (!rc)
            rc = ipDictPutNameStr(widget, "AS", "Off");
        if (parent)
            *parent = joined;
        break;
    }
    case IP_WIDGET_COMBO:
    case IP_WIDGET_LISTBOX:
        break;
    default:
        // Values above 2 are not defined for Q and are written as 2, right-aligned.
        if (fromAddIsSet(prefs->align))
            rc = ipDictPutIntStr(widget, "Q", static_cast<int>(std::min<uint32_t>(prefs->align, 2)));
        // A limit of 0 is treated like no limit and is not written. The cap keeps the unsigned
        // setting within int.
        if (!rc && fromAddIsSet(prefs->maxLen) && prefs->maxLen > 0)
            rc = ipFieldWriteMaxLen(widget, static_cast<int>(std::min<uint32_t>(prefs->maxLen, 0x7fffffff)));
        break;
    }
    // A radio button must not have a T of its own: the name belongs to the group made or joined
    // above.
    if (!rc && kind != IP_WIDGET_RADIO) {
        char* name = ipWidgetGetDefaultName(page, kind);
        rc = !name ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : fromAddPutText(doc, widget, "T", name);
        std::free(name);
    }
    if (!rc)
        rc = ipDictPutNameStr(widget, "Subtype", "Widget");
    if (!rc)
        rc = ipDictPutNameStr(widget, "Type", "Annot");
    if (!rc)
        rc = fromAddPutRef(widget, "P", fromAddPageRef(page));
    if (!rc) {
        // PDF order is the lower-left corner, then the upper-right. ipPageAddWidget has already
        // put the sides in order.
        const float box[4] = {rect->left, rect->bottom, rect->right, rect->top};
        rc = ipDictPutReals(doc, widget, "Rect", box, 4);
    }
    return rc;
}

// Gives the widget its DA, makes sure the font it names is in the form's DR, and builds AP for
// check boxes and radio buttons. Run it after ipWidgetInitDict, which sets the Parent that the
// radio states depend on.
int ipWidgetSetAppearance(IPPage* page, IPDict* acroForm, IPDict* widget, const IPWidgetPrefs* prefs, int kind,
    const OLKRect* rect)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !acroForm || !widget || !prefs || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipWidgetSetAppearance: missing argument");
    // This comes first because ipAcroFormAddFont refuses a form without DR.
    if (!fromAddDictOf(doc, ipDictGetQuietStr(acroForm, "DR", -1))) {
        olkClearError();
        if (int rc = ipAcroFormAddDefaultResources(doc, acroForm))
            return rc;
    }
    bool checkable = kind == IP_WIDGET_CHECKBOX || kind == IP_WIDGET_RADIO;
    std::string da;
    if (checkable) {
        da = kFromAddButtonDA;
    } else if (ipWidgetPrefsIsDefaultFont(prefs)) {
        IPObj* own = ipDictGetQuietStr(acroForm, "DA", IPOBJ_STRING);
        da = own ? std::string(own->v.string->data(), static_cast<size_t>(own->v.string->length))
                 : std::string(kFromAddDefaultDA);
        olkClearError();
        // The DA's font must be one of DR's: a form whose DA names a font its
        // DR lacks (or whose DR lacks Helv) gets Helv in DR and the plain DA.
        IPField probe {};
        // fromAddReadDA reads from a dictionary, so the DA text is put into a throwaway one. The
        // zeroed probe leaves fontRes empty if the text names no font, and that counts as not
        // known.
        IPDict* scratch = ipDictCreate(doc);
        IPString* text = scratch ? ipStringCreate(doc->arena, da.data(), static_cast<int>(da.size())) : nullptr;
        IPObj v;
        if (text && ipDictPut(scratch, ipNameIntern("DA"), ipObjSetString(text, &v)) == 0)
            fromAddReadDA(scratch, &probe);
        IPDict* dr = fromAddDictOf(doc, ipDictGetQuietStr(acroForm, "DR", -1));
        IPDict* fonts = dr ? fromAddDictOf(doc, ipDictGetQuietStr(dr, "Font", -1)) : nullptr;
        bool known = probe.fontRes[0] && fonts && fromAddDictOf(doc, ipDictGetQuietStr(fonts, probe.fontRes, -1));
        olkClearError();
        if (!known) {
            da = kFromAddDefaultDA;
            bool helv = fonts && fromAddDictOf(doc, ipDictGetQuietStr(fonts, "Helv", -1));
            olkClearError();
            // If DR already has Helv it is kept and changing the DA is enough; a font is added
            // only when it is missing.
            if (!helv)
                if (int rc = ipAcroFormAddFont(doc, acroForm, "Helv", kFromAddHelvText, kFromAddEncodingText))
                    return rc;
        }
    } else {
        const char* fontName = prefs->fontName[0] ? prefs->fontName : "Helv";
        char name[800];
        // Writes the font name as a PDF name, and the result is pasted straight after /BaseFont
        // and /Name below. fontName itself stays plain for the DR key and the DA.
        szFormatName(fontName, name, sizeof name);
        int size = static_cast<int>(std::min<uint32_t>(prefs->fontSize, 10000));
        float rgb[3];
        for (int i = 0; i < 3; i++)
            rgb[i] = static_cast<float>(fromAddClamp(prefs->textColour[i])) / 255.0f;
        // Writes DA into the widget directly, so da stays empty and the block that writes it
        // further down is skipped.
        if (int rc = ipFieldWriteDA(doc, widget, fontName, size, rgb))
            return rc;
        // The font joins DR under its name, a Type 1 font of that base name.
        std::string text = std::string("<< /BaseFont ") + name + " /Name " + name + " /Subtype /Type1 /Type /Font >>";
        if (int rc = ipAcroFormAddFont(doc, acroForm, fontName, text.c_str(), kFromAddEncodingText))
            return rc;
    }
    if (!da.empty()) {
        IPString* s = ipStringCreate(doc->arena, da.data(), static_cast<int>(da.size()));
        IPObj v;
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(widget, ipNameIntern("DA"), ipObjSetString(s, &v)))
            return rc;
    }
    if (kind == IP_WIDGET_CHECKBOX) {
        // ZaDb must be in DR before the builder runs: it looks the font up there and fails without
        // it.
        if (int rc = ipAcroFormAddFont(doc, acroForm, "ZaDb", kFromAddZaDbText, nullptr))
            return rc;
        return ipWidgetBuildCheckBoxAppearance(
            doc, acroForm, widget, rect, prefs->bgColour, prefs->borderColour, prefs->borderWidth);
    }
    if (kind == IP_WIDGET_RADIO)
        return ipWidgetBuildRadioAppearance(doc, widget, rect, prefs->bgColour, prefs->borderColour, prefs->borderWidth);
    return 0;
}

// ---------------------------------------------------------------------------
// Check-box and radio appearances

int ipWidgetBuildCheckBoxAppearance(IPDoc* doc, IPDict* acroForm, IPDict* widget, const OLKRect* rect,
    const int32_t* bg, const int32_t* border, int borderWidth)
{
    if (!doc || !acroForm || !widget || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipWidgetBuildCheckBoxAppearance: missing argument");
    // Appearance streams have their own space with the origin at the lower left, so only the size
    // of the rectangle matters and the order of its corners does not.
    float w = std::fabs(rect->right - rect->left), h = std::fabs(rect->top - rect->bottom);
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6f || h > 1e6f)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Check box rectangle out of range");
    // An unset width draws the usual 1-point border.
    float bw = borderWidth < 0 ? 1.0f : static_cast<float>(borderWidth);
    // A stroke lies half on each side of its path, so the frame is moved in by half the width to
    // stay inside the box. For a 20-point box and a width of 2, d is 1 and the path is "1 1 18 18
    // re". Width 0 uses an inset of 0.5.
    float d = bw == 0 ? 0.5f : bw * 0.5f;
    bool hasBg = fromAddColourSet(bg), hasBorder = fromAddColourSet(border);
    // Factor 1 paints the normal look and 0.5 the pressed one, with the colour's components
    // halved. Without a chosen background these are white and 0.76 gray.
    auto background = [&](float factor) {
        std::string fill = hasBg ? fromAddRGB(bg, factor, false) : (factor < 1 ? "0.76 g" : "1 g");
        return "q " + fill + " " + fromAddRect(0, 0, w, h) + " f Q\n";
    };
    std::string frame = "q " + fromAddNum(bw) + " w " + (hasBorder ? fromAddRGB(border, 1, true) : "0 G") + " "
        + fromAddRect(d, d, w - 2 * d, h - 2 * d) + " S Q\n";
    // The check mark, centred in the box 0.08 h higher than the widget.
    float size = std::trunc(0.87f * h);
    float boxBottom = 0.08f * h;
    float x = (w - kFromAddCheckWidth * size) / 2;
    float y = boxBottom + (h - size * (kFromAddDingbatsAscent + kFromAddDingbatsDescent)) / 2
        + size * kFromAddDingbatsDescent;
    // The clip, one point inside the box, keeps the mark off the edge. The "4" in the string is
    // character code 52, the check mark in ZapfDingbats; q and Q keep the clip and font from
    // affecting anything else.
    std::string check = "q " + fromAddRect(1, 1, w - 2, h - 2) + " W* n BT /ZaDb " + fromAddNum(size) + " Tf 0 g "
        + fromAddNum(x) + " " + fromAddNum(y) + " Td (4) Tj ET Q\n";

    IPDict* zadb = nullptr;
    if (IPDict* dr = fromAddDictOf(doc, ipDictGetQuietStr(acroForm, "DR", -1)))
        if (IPDict* fonts = fromAddDictOf(doc, ipDictGetQuietStr(dr, "Font", -1)))
            zadb = fromAddDictOf(doc, ipDictGetQuietStr(fonts, "ZaDb", -1));
    olkClearError();
    // One indirect resource dictionary serves all four streams. Each allocation below depends on
    // the one before, so testing ap covers them all.
    IPDict* resources = fromAddRunIndirect(doc, kFromAddResourcesText);
    IPDict* normal = resources ? ipDictCreate(doc) : nullptr;
    IPDict* down = normal ? ipDictCreate(doc) : nullptr;
    IPDict* ap = down ? ipDictCreate(doc) : nullptr;
    if (!ap)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The empty state dictionaries are linked into AP and the widget first and filled through the
    // same pointers afterwards. N is the normal look and D the look while the mouse button is
    // down.
    if (int rc = fromAddPutDict(ap, "N", normal))
        return rc;
    if (int rc = fromAddPutDict(ap, "D", down))
        return rc;
    if (int rc = fromAddPutDict(widget, "AP", ap))
        return rc;
    IPStream* s = fromAddWriteStream(doc, background(1) + frame, w, h, resources);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = fromAddPutStream(normal, "Off", s))
        return rc;
    s = fromAddWriteStream(doc, background(0.5f) + frame, w, h, resources);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = fromAddPutStream(down, "Off", s))
        return rc;
    // The check needs ZapfDingbats from DR.
    if (!zadb || !ipDictGetObjRef(zadb))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ZaDb font missing from the form's resources");
    IPDict* fonts = ipDictGetQuietDict(resources, "Font");
    if (!fonts)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Appearance resources without Font");
    if (int rc = fromAddPutRef(fonts, "ZaDb", ipDictGetObjRef(zadb)))
        return rc;
    s = fromAddWriteStream(doc, background(0.5f) + frame + check, w, h, resources);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = fromAddPutStream(down, "Yes", s))
        return rc;
    s = fromAddWriteStream(doc, background(1) + frame + check, w, h, resources);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return fromAddPutStream(normal, "Yes", s);
}

// Writes the first "ChoiceN" that no button of the widget's group uses into the caller's buffer
// and returns that buffer. Buttons sharing a state name would turn on together, so each new one
// needs its own. A widget without a parent gets Choice1.
const char* ipWidgetGetRadioStateName(IPDoc* doc, IPDict* widget, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return nullptr;
    IPDict* parent = widget ? fromAddDictOf(doc, ipDictGetQuietStr(widget, "Parent", -1)) : nullptr;
    IPArray* kids = parent ? fromAddArrayOf(doc, ipDictGetQuietStr(parent, "Kids", -1)) : nullptr;
    // The normal-appearance states the group's buttons use, gathered once.
    std::unordered_set<std::string> used;
    for (int i = 0; kids && i < kids->count; i++) {
        IPDict* kid = fromAddDictOf(doc, &kids->items[i]);
        IPDict* ap = kid ? fromAddDictOf(doc, ipDictGetQuietStr(kid, "AP", -1)) : nullptr;
        IPDict* normal = ap ? fromAddDictOf(doc, ipDictGetQuietStr(ap, "N", -1)) : nullptr;
        // The keys of N are the state names, "Off" among them. It takes up a place in the set but
        // matches no candidate, so it merely allows one more try. With Off and Choice1 used, the
        // answer is Choice2.
        for (IPDictEntry* e = ipDictFirstEntry(normal); e; e = ipDictNextEntry(e))
            used.insert(ipDictEntryGetKey(e));
    }
    olkClearError();
    for (size_t n = 1; n <= used.size() + 1; n++) {
        std::snprintf(buffer, size, "Choice%zu", n);
        if (!used.count(buffer))
            break;
    }
    return buffer;
}

// Draws the four states as plain curves, so unlike the check box it needs no font and passes no
// resources. The widget's Parent must be set first, for the choice of the on-state name.
int ipWidgetBuildRadioAppearance(
    IPDoc* doc, IPDict* widget, const OLKRect* rect, const int32_t* bg, const int32_t* border, int borderWidth)
{
    if (!doc || !widget || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipWidgetBuildRadioAppearance: missing argument");
    float w = std::fabs(rect->right - rect->left), h = std::fabs(rect->top - rect->bottom);
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6f || h > 1e6f)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Radio button rectangle out of range");
    // The button is a circle as wide as the shorter side, centred along the longer one. A
    // rectangle 30 by 20 gives s = 20, ox = 5 and oy = 0.
    float s = std::min(w, h);
    float ox = w > h ? (w - h) / 2 : 0, oy = h > w ? (h - w) / 2 : 0;
    float bw = borderWidth < 0 ? 1.0f : static_cast<float>(borderWidth);
    float d = bw == 0 ? 0.5f : bw * 0.5f;
    bool hasBg = fromAddColourSet(bg), hasBorder = fromAddColourSet(border);
    auto disc = [&](float factor) {
        std::string fill = hasBg ? fromAddRGB(bg, factor, false) : (factor < 1 ? "0.76 g" : "1 g");
        return "q 1 w " + fill + "\n" + fromAddEllipse(ox, oy, ox + s, oy + s) + " f Q\n";
    };
    // The ring is inset by half the line width, as with the check box, so the stroke does not
    // cross the form's edge.
    std::string ring = "q " + fromAddNum(bw) + " w " + (hasBorder ? fromAddRGB(border, 1, true) : "0 G") + "\n"
        + fromAddEllipse(ox + d, oy + d, ox + s - d, oy + s - d) + " S Q\n";
    // The dot takes the middle third: for s = 18 it runs from 6 to 12 within the circle's box.
    std::string dot = "q 1 w 0 g\n" + fromAddEllipse(ox + s / 3, oy + s / 3, ox + s - s / 3, oy + s - s / 3) + " f Q\n";

    IPDict* normal = ipDictCreate(doc);
    IPDict* down = normal ? ipDictCreate(doc) : nullptr;
    IPDict* ap = down ? ipDictCreate(doc) : nullptr;
    if (!ap)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    char on[64];
    // The same name must be used in N and D, so it is chosen once, before either is filled.
    ipWidgetGetRadioStateName(doc, widget, on, sizeof on);
    if (int rc = fromAddPutDict(ap, "N", normal))
        return rc;
    if (int rc = fromAddPutDict(ap, "D", down))
        return rc;
    if (int rc = fromAddPutDict(widget, "AP", ap))
        return rc;
    // Each row gives the dictionary, the state name and the content of one stream. Off has the
    // disc and ring; the on state adds the dot.
    const struct {
        IPDict* states;
        const char* name;
        std::string content;
    } streams[] = {
        {normal, "Off", disc(1) + ring},
        {down, "Off", disc(0.5f) + ring},
        {down, on, disc(0.5f) + ring + dot},
        {normal, on, disc(1) + ring + dot},
    };
    for (const auto& one : streams) {
        IPStream* stream = fromAddWriteStream(doc, one.content, w, h, nullptr);
        if (!stream)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = fromAddPutStream(one.states, one.name, stream))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Adding a widget

IPField* ipPageAddWidget(IPPage* page, const IPWidgetPrefs* prefs, int kind, const OLKRect* rect, IPField* group)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !page->dict || !prefs || !rect) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageAddWidget: missing argument");
        return nullptr;
    }
    // A copy, so that the sides can be put in order without changing the caller's rectangle.
    // Non-finite values are refused first, since swapping cannot repair them.
    OLKRect box = *rect;
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.bottom)
        || !std::isfinite(box.top)) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipPageAddWidget: rectangle out of range");
        return nullptr;
    }
    if (box.left > box.right)
        std::swap(box.left, box.right);
    if (box.bottom > box.top)
        std::swap(box.bottom, box.top);
    // The page's records are read before the new one joins them.
    ipPageGetFields(page);
    olkClearError();
    IPDict* widget = ipDictCreateIndirect(doc);
    IPDict* acroForm = widget ? ipDocGetAcroForm(doc) : nullptr;
    if (!acroForm) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipPageAddWidget");
        return nullptr;
    }
    IPDict* parent = nullptr;
    if (ipWidgetInitDict(page, widget, prefs, kind, &box, group, &parent))
        return nullptr;
    if (ipWidgetSetAppearance(page, acroForm, widget, prefs, kind, &box))
        return nullptr;
    // A radio button's parent is its group; for other kinds the form itself stands as the parent
    // in the record.
    IPField* f = fromAddRecord(page, widget, kind == IP_WIDGET_RADIO ? parent : acroForm, acroForm, prefs);
    if (!f) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipPageAddWidget");
        return nullptr;
    }
    // New records go to the front, so the list runs from newest to oldest; ipDocMergeNewWidgets
    // counts on this when it reverses them.
    f->next = static_cast<IPField*>(page->fields);
    page->fields = f;
    // A push button is drawn at once (background, border and its caption);
    // text and choice fields get no stream of their own. A button that cannot
    // be drawn now is drawn by the save.
    if (kind == IP_WIDGET_BUTTON && ipFieldRebuildAppearance(page, f)) {
        f->dirty = 1;
        olkClearError();
    }
    ipPageSetEdited(page);
    ipDocSetModified(doc);
    return f;
}

// ---------------------------------------------------------------------------
// Merging at save

int ipFieldDictIsRadio(IPDict* widget)
{
    IPObj* ft = widget ? ipFieldLookup(widget, "FT", IPOBJ_NAME, nullptr) : nullptr;
    IPObj* ff = ft ? ipFieldLookup(widget, "Ff", IPOBJ_INT, nullptr) : nullptr;
    olkClearError();
    return ft && std::strcmp(ft->v.name->text, "Btn") == 0 && ff && (ff->v.i & IP_FF_RADIO);
}

namespace {

// Appends references to an array unless it holds them already; the
// references present are gathered once.
class FromAddAppender
{
public:
    // Keeps a pointer to the array and does not own it. The array must outlive the appender and
    // should not be added to by other code meanwhile, or the set of known references falls behind.
    // Items that are not references are ignored.
    explicit FromAddAppender(IPArray* array) : array_(array)
    {
        for (int i = 0; i < array->count; i++)
            if (array->items[i].type == IPOBJ_REF)
                present_.insert(array->items[i].v.ref);
    }
    int append(uint32_t ref)
    {
        // A zero reference or one already present counts as success and changes nothing, which
        // lets callers add without checking.
        if (!ref || !present_.insert(ref).second)
            return 0;
        IPObj v;
        return ipArrayAppend(array_, ipObjSetRef(ref, &v));
    }

private:
    IPArray* array_;
    std::unordered_set<uint32_t> present_;
};

// For a single reference. When adding several, keep one FromAddAppender, since each call here
// reads the whole array again.
int fromAddAppendOnce(IPArray* array, uint32_t ref)
{
    return FromAddAppender(array).append(ref);
}

// The array under the key, made (directly in the dictionary) when missing.
IPArray* fromAddEnsureArray(IPDoc* doc, IPDict* dict, const char* key)
{
    // An array that is already there is returned as it is, even if the key holds a reference to
    // it, so additions reach the shared object.
    if (IPArray* a = fromAddArrayOf(doc, ipDictGetQuietStr(dict, key, -1)))
        return a;
    olkClearError();
    IPArray* a = ipArrayCreate(doc, 0);
    IPObj v;
    if (!a || ipDictPut(dict, ipNameIntern(key), ipObjSetArray(a, &v))) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New array");
        return nullptr;
    }
    return a;
}

} // namespace

int ipPageAppendAnnots(IPPage* page, const uint32_t* refs, int count)
{
    if (!page || !page->dict || !page->doc)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageAppendAnnots: missing argument");
    // Returning before the array is looked for keeps a page with nothing to add from getting an
    // empty Annots. ipDocMergeNewWidgets relies on this for pages whose records are all old.
    if (count <= 0)
        return 0;
    IPArray* annots = fromAddEnsureArray(page->doc, page->dict, "Annots");
    if (!annots)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    FromAddAppender appender(annots);
    for (int i = 0; i < count; i++)
        if (int rc = appender.append(refs[i]))
            return rc;
    return 0;
}

// Run at save: first the new widgets of the loaded pages join their page's Annots, then they or
// their groups join the form's Fields. isNew is not cleared, but a second run does no harm, as
// references already present are skipped.
int ipDocMergeNewWidgets(IPDoc* doc)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipDocMergeNewWidgets: missing argument");
    std::vector<IPDict*> added;
    // Only loaded pages can hold new records: a page is kept while edited.
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = doc->pages ? doc->pages[i] : nullptr;
        if (!page || !page->fields)
            continue;
        std::vector<uint32_t> refs;
        std::vector<IPField*> fresh;
        for (IPField* f = static_cast<IPField*>(page->fields); f; f = f->next)
            if (f->isNew && f->widget && ipDictGetObjRef(f->widget))
                fresh.push_back(f);
        // The list holds the newest first: they join in the order they were added.
        std::reverse(fresh.begin(), fresh.end());
        for (IPField* f : fresh) {
            refs.push_back(ipDictGetObjRef(f->widget));
            added.push_back(f->widget);
        }
        if (int rc = ipPageAppendAnnots(page, refs.data(), static_cast<int>(refs.size())))
            return rc;
    }
    // Without new widgets the function ends here, so the form is not touched and the document is
    // not marked modified.
    if (added.empty())
        return 0;
    // Looked up, not created: ipPageAddWidget made sure of the form before any widget was added,
    // so a missing one at this point is an error.
    IPDict* acroForm = doc->catalog ? fromAddDictOf(doc, ipDictGetQuietStr(doc->catalog, "AcroForm", -1)) : nullptr;
    if (!acroForm)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "AcroForm missing from document");
    IPArray* fields = fromAddEnsureArray(doc, acroForm, "Fields");
    if (!fields)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    FromAddAppender appender(fields);
    for (IPDict* widget : added) {
        uint32_t ref = ipDictGetObjRef(widget);
        if (ipFieldDictIsRadio(widget)) {
            // Fields lists the group and not its buttons. Several new buttons of one group lead to
            // the same reference, which the appender takes once. A radio button without a Parent
            // is a field by itself and goes in directly.
            IPObj* parent = ipDictGetQuietStr(widget, "Parent", IPOBJ_REF);
            if (!parent) {
                olkClearError();
                if (int rc = appender.append(ref))
                    return rc;
                continue;
            }
            // A group that is itself some field's kid is reached through it.
            IPDict* group = fromAddDictOf(doc, parent);
            if (group && ipDictGetQuietStr(group, "Parent", -1)) {
                olkClearError();
                continue;
            }
            olkClearError();
            if (int rc = appender.append(parent->v.ref))
                return rc;
        } else if (!ipDictGetQuietStr(widget, "Parent", -1)) {
            // Reached only by widgets without a Parent. One that has a Parent is found through it,
            // and listing it in Fields too would make it appear twice in the field tree.
            olkClearError();
            if (int rc = appender.append(ref))
                return rc;
        }
        olkClearError();
    }
    ipDocSetModified(doc);
    return 0;
}

// ---------------------------------------------------------------------------
// Putting a removed field back

int ipAcroFormAddWidget(IPDoc* doc, IPDict* widget)
{
    if (!doc || !widget || !doc->catalog)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAcroFormAddWidget: missing argument");
    IPDict* acroForm = ipDocGetAcroForm(doc);
    if (!acroForm)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPDict* parent = fromAddDictOf(doc, ipDictGetQuietStr(widget, "Parent", -1));
    olkClearError();
    if (parent && parent != acroForm)
        return 0;
    IPArray* fields = fromAddEnsureArray(doc, acroForm, "Fields");
    if (!fields)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return fromAddAppendOnce(fields, ipDictGetObjRef(widget));
}

// Puts a field's widget back into Annots, Fields or its parent's Kids at once, without waiting for
// the save. The record joins the page's list last, after the dictionaries have been updated. Its
// next pointer is overwritten, so it must not be in a list when this is called.
int ipPageInsertField(IPPage* page, IPField* field)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !field || !field->widget)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageInsertField: missing argument");
    // Annots, Fields and Kids all hold references, so the widget must be an indirect object before
    // the first of them is touched.
    if (!ipDictMakeIndirect(doc, field->widget))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    uint32_t ref = ipDictGetObjRef(field->widget);
    if (int rc = ipPageAppendAnnots(page, &ref, 1))
        return rc;
    if (int rc = ipAcroFormAddWidget(doc, field->widget))
        return rc;
    // A radio button goes back into its group's Kids.
    IPDict* parent = fromAddDictOf(doc, ipDictGetQuietStr(field->widget, "Parent", -1));
    olkClearError();
    if (parent) {
        IPArray* kids = fromAddArrayOf(doc, ipDictGetQuietStr(parent, "Kids", -1));
        olkClearError();
        // A parent without a Kids array is left alone; none is made for it.
        if (kids)
            if (int rc = fromAddAppendOnce(kids, ref))
                return rc;
    }
    // Merged now: the save need not add it again.
    field->isNew = 0;
    field->next = static_cast<IPField*>(page->fields);
    page->fields = field;
    ipPageSetEdited(page);
    ipDocSetModified(doc);
    return 0;
}

// ---------------------------------------------------------------------------
// DV and MaxLen

int ipFieldWriteDefaultValue(IPDoc* doc, const char* text, IPDict* widget)
{
    if (!doc || !widget)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldWriteDefaultValue: missing argument");
    if (!text) {
        // ipNameLookup, unlike the ipNameIntern used for writing, may return null; there is then
        // no key to delete.
        if (IPName* key = ipNameLookup("DV"))
            ipDictDelete(widget, key);
        return 0;
    }
    return fromAddPutText(doc, widget, "DV", text);
}

// Zero or a negative length removes the limit instead of writing it, so that a MaxLen of 0 does
// not end up in the dictionary.
int ipFieldWriteMaxLen(IPDict* widget, int maxLen)
{
    if (!widget)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldWriteMaxLen: missing argument");
    if (maxLen <= 0) {
        if (IPName* key = ipNameLookup("MaxLen"))
            ipDictDelete(widget, key);
        return 0;
    }
    return ipDictPutIntStr(widget, "MaxLen", maxLen);
}
