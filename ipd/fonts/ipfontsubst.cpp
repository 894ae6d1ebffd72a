// Substitute programs for fonts that embed none: the installed face whose
// name key matches the font's (found through the configured aliases for
// Windows names), and, for fonts that must show characters no other program
// has, one large installed face shared by the document.
//
// An installed program is read straight from its file (a collection member
// from a copy cut out into the process's temporary folder): it is attached to
// the document's font only and never becomes an object of the document.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipecnames.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfontembed.h"
#include "ipfontunicode.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "ipunifont.h"
#include "platform/fontconfig.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Below this size an installed face is no large fallback (unless taken by name).
constexpr int64_t kLargeFallbackMinSize = 8388608;

std::string keyOf(IPFont* font, const char* name)
{
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    key[0] = 0;
    ipFontNameGetFamilyNameEx(key, font, name, family, 1, nullptr);
    return key;
}

// The entry whose key holds the wanted key: an equal key at once, else the
// shortest holding it (the first of equal length); -1 for none.
int matchByKey(IPFontListEntry* list, int count, const std::string& wanted)
{
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < count; i++) {
        const char* key = ipFontListEntryKey(&list[i]);
        if (!key || !std::strstr(key, wanted.c_str()))
            continue;
        size_t length = std::strlen(key);
        if (length == wanted.size())
            return i;
        if (best < 0 || length < bestLength) {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

// Attaches an installed program to a font: the file it came from, with the
// marks that keep the file and tell the font report it is installed.
IPRawFont* attach(IPFont* font, IPRawFont* raw, const char* path)
{
    if (font && path) {
        if (!font->fileName || std::strcmp(font->fileName, path) != 0) {
            char* copy = olkStrdup(path);
            if (copy) {
                std::free(font->fileName);
                font->fileName = copy;
            }
        }
        font->keepFile = 1;
        font->installedFile = 1;
    }
    // A TrueType program standing in for a font whose characters are known
    // by their Unicode values: its codes reach glyphs through the program's
    // own cmap, written as a CID-to-glyph map of a dictionary of the document.
    if (font && raw && !font->cidToGid && (font->toUnicode || font->cidUnicode)
        && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) && raw->doc) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        IPDict* map = ipDictCreate(raw->doc);
        if (map && ipFontAddCidToGIDMap(raw->doc, map, raw) == 0)
            loadCidToGidMap(font, raw, map);
        olkErrorRestore(&saved);
    }
    return raw;
}

// Reads an installed face into a new program of the document. A working font
// record names it; CFF outlines enter as an OpenType FontFile3.
IPRawFont* loadEntryProgram(IPDoc* doc, IPFontListEntry* entry, const char* name)
{
    if (!entry->filePath)
        return nullptr;
    std::string path = entry->filePath;
    int member = entry->collectionIndex;
    bool collection = member > 0 || ipFontFileIsCollectionName(path.c_str());
    bool cff = ipFontFileIsCFF(path.c_str(), member) != 0;
    if (collection) {
        char cut[512];
        if (extractTruetypeCollectionFont(cut, path.c_str(), member))
            return nullptr;
        if (ipDocAddTempFile(doc, cut)) {
            olkUnlink(cut);
            return nullptr;
        }
        path = cut;
    }
    IPFeed* feed = ipFileFeedCreate(path.c_str(), 0, -1);
    if (!feed)
        return nullptr;
    // In the document's arena: the program keeps the stream it was read from.
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* streamDict = ipDictCreate(doc);
    IPDict* fontDict = ipDictCreate(doc);
    IPDict* descriptor = ipDictCreate(doc);
    if (!stream || !streamDict || !fontDict || !descriptor) {
        ipFeedClose(feed);
        return nullptr;
    }
    IPObj v;
    int64_t size = olkFileSize(path.c_str());
    ipDictPut(streamDict, ipNameIntern("Length"), ipObjSetInt(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), &v));
    if (cff)
        ipDictPut(streamDict, ipNameIntern("Subtype"), ipObjSetName("OpenType", &v));
    else
        ipDictPut(streamDict, ipNameIntern("Length1"), ipObjSetInt(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), &v));
    ipStreamSetDict(stream, streamDict);
    ipStreamSetFeed(stream, feed);
    ipDictPut(fontDict, ipNameIntern("Type"), ipObjSetName("Font", &v));
    ipDictPut(fontDict, ipNameIntern("Subtype"), ipObjSetName(cff ? "Type1" : "TrueType", &v));
    ipDictPut(fontDict, ipNameIntern("BaseFont"), ipObjSetName(name, &v));
    ipDictPut(descriptor, ipNameIntern("Type"), ipObjSetName("FontDescriptor", &v));
    ipDictPut(descriptor, ipNameIntern("FontName"), ipObjSetName(name, &v));
    ipDictPut(descriptor, ipNameIntern(cff ? "FontFile3" : "FontFile2"), ipObjSetStream(stream, &v));
    ipDictPut(fontDict, ipNameIntern("FontDescriptor"), ipObjSetDict(descriptor, &v));

    auto* working = static_cast<IPFont*>(std::calloc(1, sizeof(IPFont)));
    if (!working) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
        return nullptr;
    }
    working->dict = fontDict;
    IPRawFont* raw = cff ? ipType1CLoadRawFont(doc, working, descriptor) : ipTrueTypeLoadRawFont(doc, working, descriptor);
    std::free(working);
    // The program's bytes are read: the file goes.
    ipStreamCloseFeed(stream);
    return raw;
}

// The program of installed entry i for a font, loaded once per list.
IPRawFont* entryProgram(IPDoc* doc, IPFont* font, IPFontListEntry* entry, const char* name)
{
    if (!entry->rawFont)
        entry->rawFont = loadEntryProgram(doc, entry, name);
    if (!entry->rawFont)
        return nullptr;
    return attach(font, entry->rawFont, entry->filePath);
}

bool isStyleWord(const std::string& key)
{
    for (const char* word : {"Bold", "Italic", "BoldItalic", "Black"})
        if (strcasecmp(key.c_str(), word) == 0)
            return true;
    return false;
}

IPRawFont* largeFallback(IPDoc* doc, int64_t limit)
{
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (!list || count < 1)
        return nullptr;
    // Taken by name: SimSun as the configuration binds it, else the face that
    // covers every assigned character of the Basic Multilingual Plane.
    int named = ipFontListMatchAliases(list, count, "SimSun", 0, nullptr, 0);
    for (int i = 0; named < 0 && i < count; i++)
        if (std::strcmp(list[i].name, "Unifont") == 0)
            named = i;
    if (named >= 0) {
        if (IPRawFont* raw = entryProgram(doc, nullptr, &list[named], list[named].name))
            return raw;
        olkClearError();
    }
    // Else the largest installed file that has a program of at least 256 glyphs.
    for (;;) {
        int best = -1;
        int64_t bestSize = 0;
        for (int i = 0; i < count; i++) {
            if (!list[i].filePath)
                continue;
            int64_t size = olkFileSize(list[i].filePath);
            if (size > bestSize && size < limit) {
                best = i;
                bestSize = size;
            }
        }
        if (best < 0 || bestSize < kLargeFallbackMinSize)
            return nullptr;
        IPRawFont* raw = entryProgram(doc, nullptr, &list[best], list[best].name);
        if (raw && std::max(raw->glyphCount, raw->tt.numGlyphs) >= 256)
            return raw;
        olkClearError();
        limit = bestSize;
    }
}

} // namespace

IPRawFont* loadSystemFont(IPDoc* doc, IPFont* font, const char* name)
{
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (!list || count < 1 || !name)
        return nullptr;
    // A name of East Asian bytes reads as its decoded text.
    std::string wantedName = std::string(name).substr(0, 100);
    bool high = false;
    for (unsigned char c : wantedName)
        high |= c > 126;
    if (high && font && font->dict) {
        char decoded[IP_FONT_NAME_SIZE];
        if (ipFontDictGetName(font->dict, decoded, sizeof decoded) > 0) {
            // The installed list knows an East Asian face by its English name.
            const char* english = ipECNamesLookup(decoded);
            wantedName = english ? english : decoded;
        }
    }
    std::string wanted = keyOf(font, wantedName.c_str());
    if (wanted.size() < 3 || isStyleWord(wanted))
        return nullptr;
    int i = matchByKey(list, count, wanted);
    if (i < 0) {
        // Windows names reach their installed stand-ins through the aliases.
        i = ipFontListMatchAliases(list, count, wantedName.c_str(), ipFontNameGetStyle(wantedName.c_str(), font),
            nullptr, 0);
        olkClearError();
    }
    if (i < 0)
        return nullptr;
    return entryProgram(doc, font, &list[i], wantedName.c_str());
}

IPRawFont* ipFontLoadLargeFallbackProgram(IPDoc* doc, IPFont* font)
{
    if (!doc || !font)
        return nullptr;
    if (!doc->largeFallback) {
        IPRawFont* raw = largeFallback(doc, INT64_C(2147483647));
        if (!raw)
            return nullptr;
        doc->largeFallback = raw;
        int count = 0;
        IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
        for (int i = 0; i < count; i++)
            if (list[i].rawFont == raw) {
                std::free(doc->largeFallbackPath);
                std::free(doc->largeFallbackName);
                doc->largeFallbackPath = olkStrdup(list[i].filePath);
                doc->largeFallbackName = olkStrdup(list[i].name);
                break;
            }
    }
    return attach(font, static_cast<IPRawFont*>(doc->largeFallback), doc->largeFallbackPath);
}

int ipRawFontIsDiscFont(const IPRawFont* raw)
{
    return raw && raw->isBuiltIn ? 1 : 0;
}

IPFontListEntry* ipDocFontListEnsurePrograms(IPDoc* doc)
{
    int count = 0;
    IPFontListEntry* list = doc ? ipDocGetFontList(doc, &count) : nullptr;
    if (!list)
        return nullptr;
    for (int i = 0; i < count; i++) {
        IPFont* font = list[i].font;
        if (!font)
            continue;
        OLKErrorState saved;
        olkErrorSave(&saved);
        if (ipFontGetListedRawFont(font, ipGetBuiltInFontsDir()) || !ipFontHasUnicodeSource(font)) {
            olkErrorRestore(&saved);
            continue;
        }
        olkClearError();
        IPRawFont* raw = nullptr;
        if (!(font->typeFlags & IP_FONT_UNUSABLE))
            raw = ipFontLoadLargeFallbackProgram(doc, font);
        if (!raw) {
            olkClearError();
            raw = ipFontLoadUniFont(doc, font);
            if (raw)
                attach(font, raw, ipGetUnicodeMapDir());
        }
        if (raw) {
            font->program = raw;
            ipFontShareRawFont(doc, font, raw);
        }
        olkErrorRestore(&saved);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Fonts that show a character the given font cannot

namespace {

// The font of list entry i: a document entry's own, an installed face made
// into a document font.
IPFont* entryFont(IPDoc* doc, IPFontListEntry* list, int i, int installed)
{
    if (!installed) {
        if (!list[i].font && list[i].fontDict)
            list[i].font = ipDocGetFont(doc, list[i].fontDict, nullptr);
        return list[i].font;
    }
    IPFontLoadRequest request {};
    request.document = doc;
    request.list = list;
    request.index = i;
    return ipLoadFontFileFont(&request);
}

std::string wantedKey(const char* key)
{
    char wanted[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    wanted[0] = 0;
    ipFontNameGetFamilyName(nullptr, wanted, key, family, 1);
    return wanted;
}

// 1 when the font shows the character with a glyph, 0 as a positioned space
// only, -1 not at all; the check's error is not passed on.
int shows(IPFont* font, int c)
{
    int needsGlyph = 0;
    if (ipFontCheckChar(font, c, nullptr, &needsGlyph, 0) != 0)
        return -1;
    return needsGlyph ? 1 : 0;
}

// The keys a Windows family name stands for: its own key followed by the
// rest, then the key of the installed family the configuration binds
// strongly to the name (Times New Roman: Liberation Serif), likewise.
std::vector<std::string> aliasKeys(const char* windowsName, const char* windowsKey, const std::string& rest)
{
    std::vector<std::string> keys {windowsKey + rest};
    char family[IP_FONT_NAME_SIZE];
    if (ipResolveFontName(windowsName, family, sizeof family, nullptr, 0) == 0) {
        std::string key;
        for (const char* p = family; *p; p++)
            if (*p != ' ')
                key += *p;
        if (!key.empty() && key != windowsKey)
            keys.push_back(key + rest);
    }
    olkClearError();
    return keys;
}

// The Windows alias of a key: Times and TimesRoman as Times New Roman,
// Helvetica (and, for characters, HelveticaNeue) as Arial; none otherwise.
std::vector<std::string> aliasesOf(const std::string& key, bool forString)
{
    if (key.compare(0, 10, "TimesRoman") == 0)
        return aliasKeys("Times New Roman", "TimesNewRoman", key.substr(10));
    if (key.compare(0, 5, "Times") == 0)
        return aliasKeys("Times New Roman", "TimesNewRoman", key.substr(5));
    if (!forString && key.compare(0, 13, "HelveticaNeue") == 0)
        return aliasKeys("Arial", "Arial", key.substr(13));
    if (key.compare(0, 9, "Helvetica") == 0)
        return aliasKeys("Arial", "Arial", key.substr(9));
    return {};
}

// SimSun's installed keys: its own and its configured stand-in's.
std::vector<std::string> simSunKeys()
{
    return aliasKeys("SimSun", "SimSun", "");
}

// The generic family a font's name or descriptor suggests, for fontconfig
// to fall back on when it knows no face of the name: TeX's and other
// embedded-only families read as what they look like.
const char* genericFamily(IPFont* font, const char* name)
{
    std::string lower;
    for (const char* p = name ? name : ""; *p; p++)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("mono") || has("courier") || has("cmtt") || has("typewriter") || has("code"))
        return "monospace";
    if (has("sans") || has("cmss") || has("helvetica") || has("arial") || has("gothic") || has("grotesk"))
        return "sans-serif";
    if (has("serif") || has("roman") || has("times") || has("cmr") || has("cmbx") || has("cmti") || has("cmsl")
        || has("georgia") || has("garamond") || has("minion") || has("palatino") || has("book") || has("cambria"))
        return "serif";
    int flags = font ? font->descriptorFlags : 0;
    if (flags & 1)
        return "monospace";
    if (flags & 2)
        return "serif";
    return "sans-serif";
}

// The installed entry of a face fontconfig named; -1 when the list lacks it.
int entryOfFace(IPFontListEntry* list, int count, const PlatformFontFace& face)
{
    for (int i = 0; i < count; i++)
        if (list[i].filePath && face.file == list[i].filePath && list[i].collectionIndex == face.index)
            return i;
    return -1;
}

// Beyond the font's family: the installed faces fontconfig gives for the
// family in the font's style (the best that shows the character), then the
// document's large fallback face. Each is loaded into the document, as any
// installed substitute is, so that other readers draw the character too.
IPFont* fallbackForChar(IPDoc* doc, IPFont* font, const char* key, int c)
{
    int count = 0;
    IPFontListEntry* installed = ipDocInstalledFontListBuilt(doc, &count);
    olkClearError();
    if (!installed || count < 1)
        return nullptr;
    char name[IP_FONT_NAME_SIZE], keyBuffer[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    name[0] = family[0] = 0;
    if (font && ipFontGetName(font, name, sizeof name) > 0)
        ipFontNameGetFamilyName(font, keyBuffer, name, family, 1);
    else if (key)
        ipFontNameGetFamilyName(nullptr, keyBuffer, key, family, 1);
    olkClearError();
    const char* styled = name[0] ? name : key;
    int style = styled ? ipFontNameGetStyle(styled, font) : IP_STYLE_NORMAL;
    olkClearError();
    auto take = [&](int i) -> IPFont* {
        if (i < 0)
            return nullptr;
        IPFont* found = entryFont(doc, installed, i, 1);
        olkClearError();
        return found && found != font && shows(found, c) == 1 ? found : nullptr;
    };
    for (const PlatformFontFace& face : platformFontsCovering(family[0] ? family : key, ipFontStyleIsBold(style) != 0,
             ipFontStyleIsItalic(style) != 0, genericFamily(font, styled), static_cast<unsigned>(c), 4))
        if (IPFont* f = take(entryOfFace(installed, count, face)))
            return f;
    if (const char* large = ipDocGetLargeFallbackFontName(doc, font)) {
        for (int i = 0; i < count; i++)
            if (std::strcmp(installed[i].name, large) == 0)
                return take(i);
    }
    olkClearError();
    return nullptr;
}

} // namespace

IPFont* ipFontListFindFontForChar(
    IPDoc* doc, IPFontListEntry* list, int count, const char* key, int c, int* exact, int installed)
{
    if (exact)
        *exact = 0;
    if (!doc || !list || count < 1 || !key || !*key)
        return nullptr;
    std::string wanted = wantedKey(key);
    IPFont* candidate = nullptr;
    for (int i = 0; i < count; i++) {
        const char* entryKey = ipFontListEntryKey(&list[i]);
        if (!entryKey || wanted != entryKey)
            continue;
        IPFont* font = entryFont(doc, list, i, installed);
        if (!font)
            return nullptr;
        int answer = shows(font, c);
        if (answer == 1) {
            if (exact)
                *exact = 1;
            return font;
        }
        if (answer == 0)
            candidate = font;
    }
    return candidate;
}

IPFont* ipFontFindSubstituteForCharByFamily(IPDoc* doc, IPFont* font, const char* key, int c)
{
    if (!doc || !key || !*key)
        return nullptr;
    int docCount = 0, installedCount = 0;
    IPFontListEntry* docList = ipDocGetFontList(doc, &docCount);
    IPFontListEntry* installed = ipDocInstalledFontListBuilt(doc, &installedCount);
    olkClearError();
    const char* english = ipECNamesLookup(key);
    IPFont* fallback = nullptr;
    int exact = 0;
    // A result that shows the character with a glyph is the answer; another
    // is kept in case nothing better turns up.
    auto take = [&](IPFont* found) -> IPFont* {
        if (!found)
            return nullptr;
        if (exact && shows(found, c) == 1)
            return found;
        if (!fallback)
            fallback = found;
        return nullptr;
    };
    if (IPFont* f = take(ipFontListFindFontForChar(doc, installed, installedCount, english ? english : key, c, &exact, 1)))
        return f;
    if (IPFont* f = take(ipFontListFindFontForChar(doc, docList, docCount, key, c, &exact, 0)))
        return f;
    for (const std::string& alias : aliasesOf(key, false))
        if (IPFont* f = ipFontListFindFontForChar(doc, installed, installedCount, alias.c_str(), c, &exact, 1)) {
            if (exact)
                shows(f, c); // the check runs once more; its answer does not decide
            return f;
        }
    if (fallback)
        return fallback;
    if (c >= 0x3000 && c <= 0xA000) {
        for (const std::string& simSun : simSunKeys()) {
            IPFont* f = ipFontListFindFontForChar(doc, installed, installedCount, simSun.c_str(), c, &exact, 1);
            if (f && exact && shows(f, c) == 1)
                return f;
        }
        IPFont* f = ipFontListFindFontForChar(doc, docList, docCount, "SimSun", c, &exact, 0);
        if (f && exact && shows(f, c) == 1)
            return f;
    }
    // No typed character is dropped while any installed face shows it.
    return fallbackForChar(doc, font, key, c);
}

IPFont* ipFontFindSubstituteForChar(IPDoc* doc, IPFont* font, int c)
{
    if (!doc || !font)
        return nullptr;
    char name[IP_FONT_NAME_SIZE], key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    if (ipFontGetName(font, name, sizeof name) <= 0)
        return nullptr;
    key[0] = 0;
    ipFontNameGetFamilyName(font, key, name, family, 1);
    return ipFontFindSubstituteForCharByFamily(doc, font, key, c);
}

IPFont* ipFontListFindFontForString(IPDoc* doc, IPFontListEntry* list, int count, const char* key,
    const char16_t* s, int* allFound, int installed)
{
    int found = 0;
    if (allFound)
        *allFound = 0;
    if (!doc || !list || count < 1 || !key || !*key)
        return nullptr;
    std::string wanted = wantedKey(key);
    IPFont* last = nullptr;
    for (int i = 0; i < count; i++) {
        const char* entryKey = ipFontListEntryKey(&list[i]);
        if (!entryKey || wanted != entryKey)
            continue;
        IPFont* font = entryFont(doc, list, i, installed);
        if (!font)
            return nullptr;
        last = font;
        found = 1;
        if (!s || !*s)
            break;
        for (const char16_t* p = s; *p; p++) {
            int answer = shows(font, *p);
            if (answer < 0) {
                found = 0;
                break;
            }
            if (answer == 0)
                found = 0;
        }
        if (found)
            break;
    }
    if (allFound)
        *allFound = last ? found : 0;
    return last;
}

IPFont* ipFontFindSubstituteForStringByFamily(
    IPFont* font, IPDoc* doc, const char* key, const char16_t* s, int* allFound)
{
    (void)font;
    if (allFound)
        *allFound = 1;
    if (!doc || !key || !*key)
        return nullptr;
    int docCount = 0, installedCount = 0;
    IPFontListEntry* docList = ipDocGetFontList(doc, &docCount);
    IPFontListEntry* installed = ipDocInstalledFontListBuilt(doc, &installedCount);
    olkClearError();
    IPFont* fallback = nullptr;
    int fallbackAll = 0;
    int all = 0;
    for (int pass = 0; pass < 2; pass++) {
        IPFont* f = pass == 0 ? ipFontListFindFontForString(doc, installed, installedCount, key, s, &all, 1)
                              : ipFontListFindFontForString(doc, docList, docCount, key, s, &all, 0);
        if (f && all) {
            if (allFound)
                *allFound = 1;
            return f;
        }
        if (f && !fallback) {
            fallback = f;
            fallbackAll = all;
        }
    }
    for (const std::string& alias : aliasesOf(key, true))
        if (IPFont* f = ipFontListFindFontForString(doc, installed, installedCount, alias.c_str(), s, &all, 1)) {
            if (allFound)
                *allFound = all;
            return f;
        }
    if (allFound)
        *allFound = fallback ? fallbackAll : 0;
    return fallback;
}

IPFont* ipFontFindSubstituteForString(IPFont* font, IPDoc* doc, const char16_t* s, int* allFound)
{
    if (allFound)
        *allFound = 0;
    if (!doc || !font || !font->dict)
        return nullptr;
    // The key comes from BaseFont: a font without one has nothing to search by.
    if (!ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME)) {
        olkClearError();
        return nullptr;
    }
    char name[IP_FONT_NAME_SIZE], key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    if (ipFontGetName(font, name, sizeof name) <= 0)
        return nullptr;
    key[0] = 0;
    ipFontNameGetFamilyName(font, key, name, family, 1);
    return ipFontFindSubstituteForStringByFamily(font, doc, key, s, allFound);
}

const char* ipDocGetLargeFallbackFontName(IPDoc* doc, IPFont* font)
{
    if (!doc || !font)
        return nullptr;
    if (doc->largeFallbackName)
        return doc->largeFallbackName;
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (!list || count < 1)
        return nullptr;
    // The face the fallback program would come from: SimSun's stand-in, the
    // face named Unifont, else the largest file.
    int chosen = ipFontListMatchAliases(list, count, "SimSun", 0, nullptr, 0);
    olkClearError();
    for (int i = 0; chosen < 0 && i < count; i++)
        if (std::strcmp(list[i].name, "Unifont") == 0)
            chosen = i;
    int64_t bestSize = 0;
    for (int i = 0; chosen < 0 && i < count; i++) {
        if (!list[i].filePath)
            continue;
        int64_t size = olkFileSize(list[i].filePath);
        if (size > bestSize && size < INT64_C(2147483647))
            bestSize = size;
    }
    for (int i = 0; chosen < 0 && bestSize > 0 && i < count; i++)
        if (list[i].filePath && olkFileSize(list[i].filePath) == bestSize)
            chosen = i;
    if (chosen < 0)
        return nullptr;
    char* name = olkStrdup(list[chosen].name);
    if (!name)
        return nullptr;
    std::free(doc->largeFallbackName);
    doc->largeFallbackName = name;
    return name;
}
