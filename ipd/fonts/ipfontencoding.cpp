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
#include "global/files/file.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipfontunicode.h"
#include "ipfstream.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipobjarray.h"
#include "ipstring.h"
#include "ipxref.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// Making a user's correction of a font's text permanent

namespace {

// The user character map's output map for the font, NULL without one.
OutputMap* userOutputMap(const IPFont* font)
{
    auto* input = static_cast<InputMap*>(ipGetFontEncodingMap());
    char name[IP_FONT_NAME_SIZE];
    if (!input || ipFontGetName(font, name, sizeof name) <= 0)
        return nullptr;
    return olkInputMapGetOutputMap(input, name);
}

// A CMap name made from a font name: bytes that are not regular characters
// of a PDF name (white space, delimiters, '#', anything outside 0x21-0x7E)
// become '-', so the name cannot end the token it stands in.
std::string regularName(const char* name)
{
    std::string out;
    for (const char* p = name; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        bool regular = c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%#", c);
        out += regular ? static_cast<char>(c) : '-';
    }
    return out;
}

// One code of a ToUnicode CMap and its text (UTF-16 units).
struct CodeText {
    uint32_t code;
    std::u16string text;
};

// The text of a ToUnicode CMap for the mappings (in code order): bfchar
// groups of at most 100 consecutive mappings sharing a high byte.
std::string toUnicodeText(const std::string& fontName, const std::vector<CodeText>& list, bool oneByte)
{
    std::string text;
    char unit[32];
    if (oneByte) {
        text = "/CIDInit /ProcSet findresource\nbegin\n12 dict begin\nbegincmap\n/CMapType 2 def\n/CMapName /R"
            + fontName + " def\n1 begincodespacerange\n<00> <ff> endcodespacerange\n";
    } else {
        text = "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n/CIDSystemInfo 3 dict dup "
               "begin\n  /Registry (Adobe) def\n  /Ordering (Identity) def\n  /Supplement 0 def\nend def\n\n"
               "/CMapName /"
            + fontName
            + "-UCS def\n/CMapVersion 10.001 def\n/CMapType 2 def\n/WMode 0 def\n\n1 begincodespacerange\n"
              "  <0000> <FFFF>\nendcodespacerange\n\n";
    }
    size_t count = list.size();
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && end - start < 100 && (list[end].code >> 8) == (list[start].code >> 8))
            end++;
        std::snprintf(unit, sizeof unit, "%d beginbfchar\n", static_cast<int>(end - start));
        text += unit;
        for (size_t i = start; i < end; i++) {
            std::snprintf(unit, sizeof unit, oneByte ? "<%02X> <" : "<%04X> <", static_cast<unsigned>(list[i].code));
            text += unit;
            for (char16_t u : list[i].text) {
                std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(u));
                text += unit;
            }
            text += ">\n";
        }
        text += "endbfchar\n\n";
        start = end;
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";
    return text;
}

// The mappings of the new ToUnicode CMap: the codes the map names with
// their new values, and every other code the font's present ToUnicode maps,
// with its text as it reads now (a correction changes only what it names).
std::vector<CodeText> toUnicodeMappings(IPFont* font, const IPFontCodeMapping* list, int count, bool oneByte)
{
    std::vector<CodeText> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        out.push_back(CodeText {list[i].code, std::u16string(1, static_cast<char16_t>(list[i].unicode))});
    if (!font->toUnicode)
        return out;
    std::vector<CodeText> kept;
    const uint32_t last = oneByte ? 0xFF : 0xFFFF;
    IChar units[32];
    size_t next = 0; // the list is in code order
    for (uint32_t code = 0; code <= last; code++) {
        while (next < out.size() && out[next].code < code)
            next++;
        if ((next < out.size() && out[next].code == code) || !ipCMapIsMapped(font->toUnicode, code))
            continue;
        int n = ipCMapLookup(font->toUnicode, font, units, static_cast<int>(sizeof units / sizeof units[0]), code);
        kept.push_back(CodeText {code, std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n))});
    }
    out.insert(out.end(), kept.begin(), kept.end());
    std::sort(out.begin(), out.end(), [](const CodeText& a, const CodeText& b) { return a.code < b.code; });
    return out;
}

// Writes the map as the font's new ToUnicode CMap (a stream of the file's
// bytes as they are); a simple font's Differences go only once that worked.
int writeToUnicode(IPDoc* doc, IPFont* font, const OutputMap* map, bool oneByte)
{
    int count = 0;
    IPFontCodeMapping* list = getFontRanges(font, map, oneByte, &count);
    if (!list)
        return olkErrorOr(OLK_E_CANCEL);
    char name[IP_FONT_NAME_SIZE];
    ipFontGetName(font, name, sizeof name);
    std::string text = toUnicodeText(regularName(name), toUnicodeMappings(font, list, count, oneByte), oneByte);
    std::free(list);

    IPStream* stream = ipDocCreateTextStream(doc, text);
    if (!stream)
        return olkErrorOr(OLK_E_OPEN_FAILED);

    if (oneByte) {
        IPObj* encoding = ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_DICT);
        if (encoding && encoding->v.dict)
            ipDictDelete(encoding->v.dict, ipNameIntern("Differences"));
    }
    IPObj v;
    if (int rc = ipDictPut(font->dict, ipNameIntern("ToUnicode"), ipObjSetRef(ipStreamGetObjRef(stream), &v)))
        return rc;
    // The CMap goes by one use: another font sharing it keeps it.
    ipCMapFree(font->toUnicode);
    font->toUnicode = ipFontLoadToUnicode(doc, font->dict);
    font->caseRepair = font->toUnicode ? ipCMapHasCaseDuplicates(font->toUnicode, font) : 0;
    return 0;
}

// Reads the font's Encoding again after it was replaced.
void rereadEncoding(IPDoc* doc, IPFont* font)
{
    std::memset(font->glyphNames, 0, sizeof font->glyphNames);
    font->hasDifferences = 0;
    font->differencesOnly = 0;
    font->guessedNames = 0;
    ipFontReadEncoding(doc, font, 0);
}

// A new Encoding with Differences: each code of the font's range that the map
// (or the old Differences) gives a PDFDocEncoding byte is named after it.
int writeDifferences(IPDoc* doc, IPFont* font, const OutputMap* map)
{
    int table[256];
    if (int rc = loadExistingDifferencesArray(font, table))
        return rc;
    int first = font->firstChar, last = std::min<int>(font->lastChar, 255);
    bool mapped = false;
    for (int code = first; code <= last; code++) {
        const IChar* text = olkOutputMapLookup(map, static_cast<IChar>(code));
        if (!text || !text[0] || text[1] || text[0] == 0xFFFE)
            continue;
        char byte[4];
        if (ipUnicodeToText(text[0], byte, sizeof byte) == 1) {
            table[code] = static_cast<unsigned char>(byte[0]);
            mapped = true;
        }
    }
    if (!mapped)
        return OLK_E_CANCEL;

    IPArray* differences = ipArrayCreate(doc, 0);
    if (!differences)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int code = first; code <= last; code++) {
        if (table[code] < 0)
            continue;
        if ((code == first || table[code - 1] < 0) && ipArrayAppend(differences, ipObjSetInt(code, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::string glyph;
        if (font->nameFormat) {
            char* numeric = ipFontGetGnnCharName(font, table[code]);
            if (!numeric)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            glyph = numeric;
            std::free(numeric);
        } else if (const char* named = ipPDFDocGlyphName(table[code])) {
            glyph = named;
        } else {
            return OLK_SET_ERROR(OLK_E_CANCEL, "no glyph name for character index");
        }
        if (ipArrayAppend(differences, ipObjSetName(glyph.c_str(), &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPDict* encoding = ipDictCreateIndirect(doc);
    if (!encoding)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The base encoding stays: codes the Differences leave out keep their glyphs.
    IPObj* old = ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_DICT);
    IPObj* base = old && old->v.dict ? ipDictGetQuietStr(old->v.dict, "BaseEncoding", IPOBJ_NAME) : nullptr;
    if (ipDictPutNameStr(encoding, "Type", "Encoding")
        || (base && ipDictPut(encoding, ipNameIntern("BaseEncoding"), base))
        || ipDictPut(encoding, ipNameIntern("Differences"), ipObjSetArray(differences, &v))
        || ipDictPut(font->dict, ipNameIntern("Encoding"), ipObjSetRef(encoding->ownRef, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    rereadEncoding(doc, font);
    return 0;
}

int compareMappings(const void* a, const void* b)
{
    uint32_t x = static_cast<const IPFontCodeMapping*>(a)->code, y = static_cast<const IPFontCodeMapping*>(b)->code;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

IPFontCodeMapping* getFontRanges(IPFont* font, const OutputMap* map, int oneByte, int* count)
{
    *count = 0;
    if (!font || !map)
        return nullptr;
    // 256 byte codes, the larger ones and a space.
    int room = 256 + (oneByte ? 0 : map->mappingCount) + 1;
    auto* list = static_cast<IPFontCodeMapping*>(
        olkmalloc(sizeof(IPFontCodeMapping) * static_cast<size_t>(room), "getFontRanges CodeSPaceRange array"));
    if (!list)
        return nullptr;
    int n = 0;
    bool space = false;
    for (int code = 0; code < 256; code++) {
        const IChar* text = map->byteTable[code];
        if (text && text[0]) {
            list[n++] = {static_cast<uint32_t>(code), text[0]};
            space = space || text[0] == 32;
        }
    }
    for (int i = 0; !oneByte && i < map->mappingCount; i++) {
        const IChar* entry = map->mappings[i];
        if (entry && entry[0] != 0xFFFE && entry[1]) {
            list[n++] = {entry[0], entry[1]};
            space = space || entry[1] == 32;
        }
    }
    if (n > 0 && !space) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        int code = ipFontMapUnicode(font, 32, 0);
        olkErrorRestore(&saved);
        if (code >= 0 && code != 0xFFFE && (!oneByte || code < 256))
            list[n++] = {static_cast<uint32_t>(code), 32};
    }
    if (n == 0) {
        std::free(list);
        return nullptr;
    }
    std::qsort(list, static_cast<size_t>(n), sizeof *list, compareMappings);
    *count = n;
    return list;
}

int loadExistingDifferencesArray(IPFont* font, int table[256])
{
    for (int code = 0; code < 256; code++)
        table[code] = -1;
    const char** names = ipFontGetDifferences(font);
    if (!names)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = 0;
    for (int code = 0; code < 256 && !rc; code++) {
        if (!names[code] || std::strcmp(names[code], ".notdef") == 0)
            continue;
        int byte = ipFontCodeForGlyphName(font, names[code]);
        if (byte <= 0 || byte > 255)
            rc = OLK_SET_ERROR(OLK_E_CANCEL, "unable to map char to pdfDocEncoding");
        else
            table[code] = byte;
    }
    std::free(names);
    return rc;
}

int ipFontUpdateEncoding(IPDoc* doc, IPFont* font)
{
    if (!doc || !font || !font->dict)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Bad Arguments to ipFontUpdateEncoding");
    OutputMap* map = userOutputMap(font);
    if (!map)
        return OLK_E_CANCEL;
    if (!font->program)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "RawFont not loaded for font");
    int rc;
    switch (font->program->type) {
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C:
    case IP_PROGRAM_TRUETYPE:
        if (font->guessedNames)
            return OLK_E_CANCEL;
        if (font->toUnicode || font->program->type == IP_PROGRAM_TRUETYPE)
            rc = writeToUnicode(doc, font, map, true);
        else
            rc = writeDifferences(doc, font, map);
        break;
    case IP_PROGRAM_CIDCFF:
    case IP_PROGRAM_CIDTRUETYPE:
        rc = writeToUnicode(doc, font, map, false);
        break;
    default:
        return OLK_E_CANCEL;
    }
    if (rc)
        return rc;
    ipFontResetCharMaps(font);
    ipDocSetModified(doc);
    return 0;
}
