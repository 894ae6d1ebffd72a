// quarntool fonts <pdf> [--password P] [--codes <obj>]
//
// Without --codes: one line per font dictionary in first-reached order, walking
// page by page the page's resources (inherited), then the Resources of the
// XObjects and patterns below them (each object once per document), then each
// annotation's normal appearance (/AP /N; of a state dictionary the /AS state;
// for free text without one, the font its /DA draws it in):
//   <obj> <gen> type=<type> emb=<yes|no> sub=<yes|no> uni=<yes|no> enc=<enc>
//   kind=<n> flags=0x<hex> first=<n> last=<n> name=<BaseFont>
// "[none] -" stands for the number of a direct dictionary, "[none]" for a
// missing BaseFont; name bytes outside 0x21-0x7E are written #xx. type is the
// program type the dictionary declares (Type_1, Type_1C, TrueType, Type_3,
// CID_TrueType, CID_Type_0, CID_Type_0C, unknown); emb whether the
// (descendant's) descriptor holds a font file, or the font is Type 3; sub
// whether BaseFont carries a subset tag; uni whether the font object has a
// ToUnicode stream (never for a direct dictionary, which is no object); enc
// the Encoding name of a Type 0 font (Custom for a stream), the encoding of a
// simple font (Standard, MacRoman, WinAnsi, PDFDoc, Symbol, ZapfDingbats,
// Custom with Differences, Builtin without); kind the program kind; flags the
// font record's type flags; first and last its FirstChar and LastChar ("-"
// for Type 0 fonts). A Type 0 font whose descendant names no character
// collection is left out.
//
// With --codes <obj>: the font of that object. A simple font prints
// "<code> name=<glyph name|-> width=<width|-> uni=U+XXXX[,U+XXXX...]" (the
// code's text; "-" when it has none) for each code 0-255 that has
// either; a Type 0 font "dw=<DW> dw2=<a>,<b>" and then one line
// "cids=<first>-<last> widths=<w>,..." per W group.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Direct Resources may nest without references; deeper than this is no PDF.
constexpr int kMaxDepth = 64;

IPDict* dictOf(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

IPStream* streamOf(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    return v && v->type == IPOBJ_STREAM ? v->v.stream : nullptr;
}

bool hasStream(IPDict* dict, const char* key)
{
    return dict && ipDictGetQuietStr(dict, key, IPOBJ_STREAM) != nullptr;
}

std::string formattedReal(float value)
{
    char text[64];
    ipFormatReal(text, sizeof text, value);
    return text;
}

IPDict* firstDescendant(IPDoc* doc, IPDict* dict)
{
    IPObj* list = ipDictGetQuietStr(dict, "DescendantFonts", IPOBJ_ARRAY);
    return list && list->v.array && list->v.array->count > 0 ? dictOf(doc, &list->v.array->items[0]) : nullptr;
}

bool hasFontFile(IPDict* font)
{
    IPObj* d = ipDictGetQuietStr(font, "FontDescriptor", IPOBJ_DICT);
    IPDict* descriptor = d ? d->v.dict : nullptr;
    return hasStream(descriptor, "FontFile") || hasStream(descriptor, "FontFile2") || hasStream(descriptor, "FontFile3");
}

bool hasFontFile3(IPDict* font)
{
    IPObj* d = ipDictGetQuietStr(font, "FontDescriptor", IPOBJ_DICT);
    return d && hasStream(d->v.dict, "FontFile3");
}

std::string typeText(IPDoc* doc, IPDict* dict)
{
    const char* subtype = toolNameEntry(dict, "Subtype");
    std::string st = subtype ? subtype : "";
    if (st == "Type1" || st == "MMType1")
        return hasFontFile3(dict) ? "Type_1C" : "Type_1";
    if (st == "TrueType")
        return "TrueType";
    if (st == "Type3")
        return "Type_3";
    if (st == "Type0") {
        IPDict* descendant = firstDescendant(doc, dict);
        const char* ds = toolNameEntry(descendant, "Subtype");
        std::string d = ds ? ds : "";
        if (d == "CIDFontType2")
            return "CID_TrueType";
        if (d == "CIDFontType0")
            return hasFontFile3(descendant) ? "CID_Type_0C" : "CID_Type_0";
    }
    return "unknown";
}

std::string encodingText(IPDoc* doc, IPDict* dict, const IPFont* font)
{
    if (toolIsType0(dict)) {
        IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", -1);
        if (encoding && encoding->type == IPOBJ_NAME && encoding->v.name)
            return toolEscapeName(encoding->v.name->text);
        return "Custom";
    }
    (void)doc;
    if (!font)
        return "-";
    switch (font->encoding) {
    case IP_FONT_ENC_STANDARD: return "Standard";
    case IP_FONT_ENC_MACROMAN: return "MacRoman";
    case IP_FONT_ENC_WINANSI: return "WinAnsi";
    case IP_FONT_ENC_PDFDOC: return "PDFDoc";
    case IP_FONT_ENC_SYMBOL: return "Symbol";
    case IP_FONT_ENC_ZAPFDINGBATS: return "ZapfDingbats";
    default: return font->hasDifferences ? "Custom" : "Builtin";
    }
}

bool subsetTag(const char* name)
{
    if (!name || std::strlen(name) < 8 || name[6] != '+')
        return false;
    for (int i = 0; i < 6; i++)
        if (name[i] < 'A' || name[i] > 'Z')
            return false;
    return true;
}

// A Type 0 font names its character collection in its descendant's
// CIDSystemInfo (Registry and Ordering strings); one without it is no CID font
// the readers take, and it is left out of the list as they leave it out.
bool cidSystemKnown(IPDoc* doc, IPDict* dict)
{
    if (!toolIsType0(dict))
        return true;
    IPDict* info = dictOf(doc, ipDictGetQuietStr(firstDescendant(doc, dict), "CIDSystemInfo", -1));
    bool known = info && ipDictGetQuietStr(info, "Registry", IPOBJ_STRING) && ipDictGetQuietStr(info, "Ordering", IPOBJ_STRING);
    olkClearError();
    return known;
}

// The font name of a default-appearance string: the name operand of its last
// Tf; "" when it sets none.
std::string appearanceFontName(IPObj* da)
{
    if (!da || !da->v.string)
        return "";
    const char* data = ipStringGetData(da->v.string);
    int length = ipStringGetLength(da->v.string);
    std::string text = data && length > 0 ? std::string(data, static_cast<size_t>(length)) : "";
    std::vector<std::string> words;
    std::string word, name;
    for (size_t i = 0; i <= text.size(); i++) {
        char c = i < text.size() ? text[i] : ' ';
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
        if (!space && !(c == '/' && !word.empty())) {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(word);
        word = space ? "" : std::string(1, c);
    }
    for (size_t i = 2; i < words.size(); i++)
        if (words[i] == "Tf" && words[i - 2].size() > 1 && words[i - 2][0] == '/')
            name = words[i - 2].substr(1);
    return name;
}

// The walk over a document's fonts.
struct FontWalk {
    IPDoc* doc;
    std::set<int> listed; // font objects printed
    std::set<const IPDict*> listedDirect; // direct font dictionaries printed
    std::set<int> visited; // XObjects, patterns and Resources looked into
    bool drawnTextListed = false; // the Helvetica of free text without an appearance printed

    void printFont(IPDict* dict, uint32_t ref)
    {
        IPFont* font = ipDocGetFont(doc, dict, nullptr);
        if (!font) {
            const char* message = olkGetErrorMessage();
            std::fprintf(stderr, "quarntool: font %d: %s\n", ipRefNumber(ref),
                         message && *message ? message : olkErrorCodeText(olkGetError()));
        }
        olkClearError();
        IPDict* descendant = toolIsType0(dict) ? firstDescendant(doc, dict) : nullptr;
        const char* subtype = toolNameEntry(dict, "Subtype");
        bool type3 = subtype && std::strcmp(subtype, "Type3") == 0;
        bool embedded = type3 || hasFontFile(descendant ? descendant : dict);
        const char* baseFont = toolNameEntry(dict, "BaseFont");
        if (ref)
            std::printf("%d %d", ipRefNumber(ref), ipRefGeneration(ref));
        else
            std::printf("[none] -");
        std::printf(" type=%s emb=%s sub=%s uni=%s enc=%s kind=%d flags=0x%02x", typeText(doc, dict).c_str(),
                    embedded ? "yes" : "no", subsetTag(baseFont) ? "yes" : "no",
                    ref && hasStream(dict, "ToUnicode") ? "yes" : "no", encodingText(doc, dict, font).c_str(),
                    font ? ipFontGetProgramType(font) : ipFontDictGetProgramType(dict), font ? font->typeFlags : 0);
        if (font && !toolIsType0(dict))
            std::printf(" first=%d last=%d", font->firstChar, font->lastChar);
        else
            std::printf(" first=- last=-");
        std::printf(" name=%s\n", toolEscapeName(baseFont).c_str());
    }

    void scanFonts(IPDict* resources)
    {
        IPObj* fonts = ipDictGetQuietStr(resources, "Font", IPOBJ_DICT);
        if (!fonts)
            return;
        for (IPDictEntry* e = ipDictFirstEntry(fonts->v.dict); e; e = ipDictNextEntry(e)) {
            IPObj* value = &e->value;
            uint32_t ref = value->type == IPOBJ_REF ? value->v.ref : 0;
            IPDict* dict = dictOf(doc, value);
            if (!dict) {
                olkClearError();
                continue;
            }
            if (ref ? !listed.insert(ipRefNumber(ref)).second : !listedDirect.insert(dict).second)
                continue;
            if (!cidSystemKnown(doc, dict))
                continue;
            printFont(dict, ref);
        }
    }

    // Marks an object as looked into; false when it was already.
    bool firstVisit(IPObj* value)
    {
        return value->type != IPOBJ_REF || visited.insert(ipRefNumber(value->v.ref)).second;
    }

    void scanResources(IPDict* resources, int depth)
    {
        if (!resources || depth > kMaxDepth)
            return;
        scanFonts(resources);
        for (const char* category : {"XObject", "Pattern"}) {
            IPObj* group = ipDictGetQuietStr(resources, category, IPOBJ_DICT);
            if (!group)
                continue;
            for (IPDictEntry* e = ipDictFirstEntry(group->v.dict); e; e = ipDictNextEntry(e)) {
                if (!firstVisit(&e->value))
                    continue;
                IPStream* stream = streamOf(doc, &e->value);
                if (!stream) {
                    olkClearError();
                    continue;
                }
                IPDictEntry* inner = ipDictFindEntry(ipStreamGetDict(stream), ipNameLookup("Resources"));
                if (!inner || !firstVisit(&inner->value))
                    continue;
                IPDict* innerResources = dictOf(doc, &inner->value);
                if (innerResources && innerResources != resources)
                    scanResources(innerResources, depth + 1);
                olkClearError();
            }
        }
    }

    // The page's Resources, inherited through its Parent nodes.
    IPDict* pageResources(IPDict* page)
    {
        std::set<const IPDict*> seen;
        for (IPDict* node = page; node && seen.insert(node).second && seen.size() < 256;) {
            if (IPDict* resources = dictOf(doc, ipDictGetQuietStr(node, "Resources", -1)))
                return resources;
            node = dictOf(doc, ipDictGetQuietStr(node, "Parent", -1));
        }
        return nullptr;
    }

    // A free-text annotation without an appearance is drawn by the readers
    // from its /DA: in the form's default resources when they hold the font
    // it names (those resources then stand for the appearance's), otherwise
    // in Helvetica through a direct WinAnsi dictionary of its own.
    void scanDrawnTextFont(IPDict* annot)
    {
        IPObj* form = ipDictGetQuietStr(ipDocGetCatalog(doc), "AcroForm", IPOBJ_DICT);
        IPDict* defaults = form ? dictOf(doc, ipDictGetQuietStr(form->v.dict, "DR", -1)) : nullptr;
        IPObj* fonts = ipDictGetQuietStr(defaults, "Font", IPOBJ_DICT);
        std::string name = appearanceFontName(ipDictGetQuietStr(annot, "DA", IPOBJ_STRING));
        if (fonts && !name.empty() && dictOf(doc, ipDictGetQuietStr(fonts->v.dict, name.c_str(), -1))) {
            scanResources(defaults, 0);
            return;
        }
        olkClearError();
        if (drawnTextListed)
            return;
        IPDict* helvetica = ipDictCreate(doc);
        if (!helvetica)
            return;
        drawnTextListed = true;
        const char* const entries[][2] = {
            {"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}};
        for (const auto& entry : entries) {
            IPObj value;
            ipDictPut(helvetica, ipNameIntern(entry[0]), ipObjSetName(entry[1], &value));
        }
        printFont(helvetica, 0);
    }

    void scanAnnotations(IPDict* page)
    {
        IPObj* annots = ipDocResolveValue(doc, ipDictGetQuietStr(page, "Annots", -1));
        if (!annots || annots->type != IPOBJ_ARRAY || !annots->v.array)
            return;
        IPArray* list = annots->v.array;
        for (int i = 0; i < list->count; i++) {
            IPDict* annot = dictOf(doc, &list->items[i]);
            IPDict* ap = annot ? dictOf(doc, ipDictGetQuietStr(annot, "AP", -1)) : nullptr;
            IPObj* normal = ap ? ipDictGetQuietStr(ap, "N", -1) : nullptr;
            IPStream* stream = normal && normal->type == IPOBJ_STREAM ? normal->v.stream : nullptr;
            if (normal && normal->type == IPOBJ_DICT) {
                const char* state = toolNameEntry(annot, "AS");
                stream = state ? streamOf(doc, ipDictGetQuietStr(normal->v.dict, state, -1)) : nullptr;
            }
            IPDict* resources = stream ? dictOf(doc, ipDictGetQuietStr(ipStreamGetDict(stream), "Resources", -1))
                                       : nullptr;
            if (resources)
                scanResources(resources, 0);
            else if (!stream && annot && toolNameEntry(annot, "Subtype")
                     && std::strcmp(toolNameEntry(annot, "Subtype"), "FreeText") == 0)
                scanDrawnTextFont(annot);
            olkClearError();
        }
    }

    void run()
    {
        for (int i = 0; i < doc->pageCount; i++) {
            uint32_t ref = ipDocGetPageRef(doc, i);
            IPObj* page = ref ? ipDocResolveRef(doc, ref) : nullptr;
            if (!page || page->type != IPOBJ_DICT) {
                olkClearError();
                continue;
            }
            scanResources(pageResources(page->v.dict), 0);
            scanAnnotations(page->v.dict);
            olkClearError();
        }
    }
};

int printCodes(IPDoc* doc, long objectNumber)
{
    IPObj* value = toolResolveNumber(doc, objectNumber);
    if (!value)
        return toolLibraryError();
    if (value->type != IPOBJ_DICT) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Object %ld is not a font dictionary", objectNumber);
        return toolLibraryError();
    }
    IPFont* font = ipDocGetFont(doc, value->v.dict, nullptr);
    if (!font)
        return toolLibraryError();
    if (toolIsType0(value->v.dict)) {
        std::printf("dw=%s dw2=%s,%s\n", formattedReal(font->defaultWidth).c_str(),
            formattedReal(font->verticalOrigin).c_str(), formattedReal(font->verticalAdvance).c_str());
        for (int i = 0; i < font->cidWidthCount; i++) {
            const IPCIDWidthRange* r = font->cidWidths[i];
            std::printf("cids=%u-%u widths=", r->first, r->last);
            for (int k = 0; k < r->count; k++)
                std::printf("%s%s", k ? "," : "", formattedReal(r->widths[k]).c_str());
            std::printf("\n");
        }
        return 0;
    }
    for (int code = 0; code < 256; code++) {
        const char* name = font->glyphNames[code];
        float width = 0;
        bool hasWidth = ipFontFindWidth(font, code, &width) != 0;
        if (!name && !hasWidth)
            continue;
        std::string uni;
        IChar* text = ipFontGetUnicodeStr(font, code);
        for (const IChar* u = text; u && *u; u++) {
            char unit[16];
            std::snprintf(unit, sizeof unit, "%sU+%04X", uni.empty() ? "" : ",", static_cast<unsigned>(*u));
            uni += unit;
        }
        std::free(text);
        std::printf("%d name=%s width=%s uni=%s\n", code, name ? toolEscapeName(name).c_str() : "-",
            hasWidth ? formattedReal(width).c_str() : "-", uni.empty() ? "-" : uni.c_str());
    }
    return 0;
}

} // namespace

int cmdFonts(int argc, char** argv)
{
    static const ToolCommand self = {"fonts", "<pdf> [--password P] [--codes <obj>]", cmdFonts};
    // --codes comes out first; the rest are the usual PDF arguments.
    char* rest[8];
    int restCount = 0;
    long codes = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--codes") == 0) {
            if (i + 1 >= argc || !toolParseNumber(argv[i + 1], &codes) || codes <= 0)
                return toolUsage(self);
            i++;
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(self);
        }
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [codes](IPDoc* doc) {
        if (codes > 0)
            return printCodes(doc, codes);
        FontWalk walk {doc, {}, {}, {}};
        walk.run();
        return 0;
    });
}
