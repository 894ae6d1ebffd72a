// Encodings of simple fonts: the Encoding entry read into the font's 256
// glyph names and its encoding code, Differences, the detection of numeric
// glyph names, the ToUnicode loader, and the Unicode value of a glyph name.
//
// Where the reading depends on the program (its glyph-name style, for
// Differences without BaseEncoding) the program is loaded first; the
// program's own built-in encoding is not read into the names yet.
#include "ipfontencoding.h"
#include "iprawfont.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "ipobjarray.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The glyph-name style of a font's program (how its glyph names are made);
// 0 for a font without a loaded program.
int programStyle(const IPFont* font)
{
    return font && font->program ? font->program->glyphNameStyle : 0;
}

// Loads the font's program when it has none yet; a font without one goes on
// as it is, with the thread's error as it was.
void loadProgram(IPFont* font)
{
    if (font->program)
        return;
    OLKErrorState saved;
    olkErrorSave(&saved);
    // Reading the encoding needs no glyphs: a shipped program is not run yet.
    font->program = ipFontGetListedRawFont(font, nullptr);
    olkErrorRestore(&saved);
}

IPDict* infoDict(IPDoc* doc)
{
    if (!doc || !doc->xref)
        return nullptr;
    if (doc->xref->info) {
        IPObj* info = ipDocResolveRef(doc, doc->xref->info);
        return info && info->type == IPOBJ_DICT ? info->v.dict : nullptr;
    }
    return doc->xref->directInfo.type == IPOBJ_DICT ? doc->xref->directInfo.v.dict : nullptr;
}

const char* fontName(const IPFont* font)
{
    IPObj* name = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    if (!name)
        name = ipDictGetQuietStr(font->dict, "Name", IPOBJ_NAME);
    return name && name->v.name ? name->v.name->text : nullptr;
}

bool allDigits(const char* text, int base)
{
    if (!*text)
        return false;
    for (const char* p = text; *p; p++)
        if (base == 10 ? !std::isdigit(static_cast<unsigned char>(*p)) : !std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Clears the names outside the Widths range for fonts with their own widths.
void trimNames(IPFont* font, IPDict* encoding)
{
    if ((font->typeFlags & IP_FONT_STANDARD_METRICS) || !font->widths)
        return;
    if (encoding && ipDictGetQuietStr(encoding, "BaseEncoding", IPOBJ_NAME))
        return;
    if (ipFontGetProgramType(font) == IP_PROGRAM_TYPE1C) {
        IPObj* widths = ipDictGetQuietStr(font->dict, "Widths", IPOBJ_ARRAY);
        if (widths && widths->v.array && widths->v.array->count == 1) {
            IPObj* only = &widths->v.array->items[0];
            if ((only->type == IPOBJ_INT || only->type == IPOBJ_REAL) && ipNumberToReal(only) == font->missingWidth)
                return;
        }
    }
    for (int code = 32; code < font->firstChar && code < 256; code++)
        font->glyphNames[code] = nullptr;
    for (int code = font->lastChar + 1; code < 256; code++)
        font->glyphNames[code] = nullptr;
}

} // namespace

int ipFontEncodingCodeFromName(const char* name)
{
    if (!name || !*name)
        return IP_FONT_ENC_STANDARD;
    if (std::strcmp(name, "MacRomanEncoding") == 0)
        return IP_FONT_ENC_MACROMAN;
    if (std::strcmp(name, "WinAnsiEncoding") == 0)
        return IP_FONT_ENC_WINANSI;
    if (std::strcmp(name, "StandardEncoding") == 0 || std::strcmp(name, "AdobeStandardEncoding") == 0
        || std::strcmp(name, "PDFDocEncoding") == 0)
        return IP_FONT_ENC_STANDARD;
    return IP_FONT_ENC_CUSTOM;
}

const char** ipFontGetDifferences(IPFont* font)
{
    auto** names = static_cast<const char**>(olkcallocArray(256, sizeof(const char*), "ipFontGetDifferences"));
    if (!names)
        return nullptr;
    IPObj* encoding = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_DICT) : nullptr;
    IPObj* differences = encoding ? ipDictGetQuietStr(encoding->v.dict, "Differences", IPOBJ_ARRAY) : nullptr;
    if (differences && differences->v.array)
        ipApplyDifferencesGuessed(nullptr, names, differences->v.array);
    return names;
}

IPCMap* ipFontLoadToUnicode(IPDoc* doc, IPDict* dict)
{
    IPObj* stream = dict ? ipDictGetQuietStr(dict, "ToUnicode", IPOBJ_STREAM) : nullptr;
    if (!stream || !stream->v.stream)
        return nullptr;
    return ipDocReadCMapStream(doc, stream->v.stream, 1);
}

int ipFontDefaultEncoding(IPDoc* doc, const IPFont* font)
{
    if (!font)
        return IP_FONT_ENC_STANDARD;
    if (font->descriptorFlags & 4) {
        const char* name = fontName(font);
        if (name && (std::strcmp(name, "Symbol") == 0 || std::strstr(name, "+Symbol")))
            return IP_FONT_ENC_SYMBOL;
        if (name && (std::strncmp(name, "Zapf", 4) == 0 || std::strstr(name, "+Zapf")))
            return IP_FONT_ENC_ZAPFDINGBATS;
    }
    if (font->typeFlags & IP_FONT_STANDARD_METRICS) {
        // The two symbol fonts encode their own glyphs; the Standard encoding
        // would name Latin glyphs they do not have (and find no widths).
        const char* metrics = font->standardSubstitute ? nullptr : ipFontStandardMetricsName(font);
        if (metrics && std::strcmp(metrics, "Symbol") == 0)
            return IP_FONT_ENC_SYMBOL;
        if (metrics && std::strcmp(metrics, "ZapfDingbats") == 0)
            return IP_FONT_ENC_ZAPFDINGBATS;
        return IP_FONT_ENC_STANDARD;
    }
    // Fonts without an encoding follow the platform that made the file;
    // failing that a TrueType font reads as WinAnsi, as readers take it.
    IPObj* subtype = ipDictGetQuietStr(font->dict, "Subtype", IPOBJ_NAME);
    int fallback = subtype && subtype->v.name && std::strcmp(subtype->v.name->text, "TrueType") == 0
        ? IP_FONT_ENC_WINANSI
        : IP_FONT_ENC_STANDARD;
    IPObj* producer = ipDictGetQuietStr(infoDict(doc), "Producer", IPOBJ_STRING);
    if (!producer || !producer->v.string)
        return fallback;
    int n = ipStringGetLength(producer->v.string);
    std::string text(ipStringGetData(producer->v.string), static_cast<size_t>(n < 200 ? (n > 0 ? n : 0) : 200));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.find("mac") != std::string::npos || text.find("solaris") != std::string::npos)
        return IP_FONT_ENC_MACROMAN;
    if (text.find("windows") != std::string::npos)
        return IP_FONT_ENC_WINANSI;
    return fallback;
}

int ipFontDetectNameFormat(const char* const names[256])
{
    if (!names)
        return 0;
    bool decimal = false;
    for (int code = 0; code < 256; code++) {
        const char* name = names[code];
        if (!name)
            continue;
        size_t n = std::strlen(name);
        if (n < 2 || n > 5 || !std::strchr("CGXcgx", name[0]))
            continue;
        const char* rest = name + 1;
        bool digits = allDigits(rest, 10);
        if (digits && std::strtol(rest, nullptr, 10) < 256)
            decimal = true;
        if (!allDigits(rest, 16))
            continue;
        long hex = std::strtol(rest, nullptr, 16);
        bool letters = std::strpbrk(rest, "abcdefABCDEF") != nullptr;
        if (letters && hex < 256)
            return 1;
        if (digits && hex == code)
            return 1;
    }
    return decimal ? 2 : 0;
}

int ipFontReadEncoding(IPDoc* doc, IPFont* font, int usedStandard)
{
    (void)usedStandard; // the built-in metrics decide through the font's type flags
    if (!font || !font->dict)
        return 0;
    IPDictEntry* entry = ipDictFindEntry(font->dict, ipNameLookup("Encoding"));
    IPObj* encoding = entry ? &entry->value : nullptr;
    if (encoding && encoding->type == IPOBJ_REF) {
        encoding = ipDocResolveValue(doc, encoding);
        if (!encoding) {
            olkClearError(); // an encoding that cannot be read: the names stay empty
            return 0;
        }
    }

    if (!encoding || (encoding->type == IPOBJ_NAME && (!encoding->v.name || !encoding->v.name->text[0]))) {
        font->encoding = static_cast<uint8_t>(ipFontDefaultEncoding(doc, font));
        ipFontBaseEncodingNames(font->glyphNames, font->encoding);
        loadProgram(font);
        return 0;
    }
    if (encoding->type == IPOBJ_NAME) {
        font->encoding = static_cast<uint8_t>(ipFontEncodingCodeFromName(encoding->v.name->text));
        ipFontBaseEncodingNames(font->glyphNames, font->encoding);
        return 0;
    }
    if (encoding->type == IPOBJ_DICT && encoding->v.dict) {
        IPDict* dict = encoding->v.dict;
        font->encoding = IP_FONT_ENC_CUSTOM;
        IPObj* base = ipDictGetQuietStr(dict, "BaseEncoding", IPOBJ_NAME);
        if (base && base->v.name) {
            ipFontBaseEncodingNames(font->glyphNames, ipFontEncodingCodeFromName(base->v.name->text));
        } else {
            font->encoding = static_cast<uint8_t>(ipFontDefaultEncoding(doc, font));
            ipFontBaseEncodingNames(font->glyphNames, font->encoding);
        }
        IPObj* differences = ipDictGetQuietStr(dict, "Differences", IPOBJ_ARRAY);
        if (!differences || !differences->v.array)
            return 0;
        font->hasDifferences = 1;
        if (!base) {
            font->differencesOnly = 1;
            loadProgram(font);
        }
        int style = programStyle(font);
        if (!base && style != 0) {
            // Programs whose glyph names are numbers: the names the program
            // has stay, the others read as numbers.
            ipApplyDifferences(font->glyphNames, font, font->program, differences->v.array, style, font->encoding);
            font->guessedNames = 0;
            font->nameFormat = static_cast<uint8_t>(ipFontDetectNameFormat(font->glyphNames));
            trimNames(font, dict);
            return 0;
        }
        font->guessedNames = static_cast<uint8_t>(ipApplyDifferencesGuessed(font, font->glyphNames, differences->v.array));
        font->nameFormat = static_cast<uint8_t>(ipFontDetectNameFormat(font->glyphNames));
        return 0;
    }
    if (encoding->type == IPOBJ_ARRAY && encoding->v.array && encoding->v.array->count == 255) {
        IPArray* array = encoding->v.array;
        for (int code = 0; code < 255; code++) {
            const IPObj& item = array->items[code];
            if (item.type == IPOBJ_NAME && item.v.name)
                font->glyphNames[code] = ipGlyphFindName(item.v.name->text); // the list's or the atom's text
        }
    }
    return 0;
}

int ipFontGlyphUnicode(const IPFont* font, int code)
{
    if (!font || code < 0 || code > 255)
        return -1;
    const char* name = font->glyphNames[code];
    if (!name || std::strcmp(name, ".notdef") == 0)
        return -1;
    int pdfCode = ipFontCodeForGlyphName(font, name);
    if (pdfCode > 0) {
        // A PDFDocEncoding code: the codes where that encoding differs from
        // Latin-1 read as their glyph's character.
        if (pdfCode == 31)
            return 0x7E;
        if ((pdfCode >= 24 && pdfCode <= 31) || (pdfCode >= 128 && pdfCode <= 158) || pdfCode == 160) {
            int unicode = ipGlyphToUnicode(ipEncodingGlyphIndex(pdfCode, IP_ENC_PDFDOC));
            return unicode >= 0 ? unicode : pdfCode;
        }
        return pdfCode;
    }
    return ipGlyphToUnicode(ipGlyphIndexFromName(name));
}
