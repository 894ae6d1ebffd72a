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
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Below this size an installed face is no large fallback (unless taken by name).
constexpr int64_t kLargeFallbackMinSize = 8388608;

IPFontListEntry* installedList(IPDoc* doc, int* count)
{
    *count = 0;
    if (!doc)
        return nullptr;
    int n = 0;
    IPFontListEntry* list = ipDocGetInstalledFontList(doc, &n);
    if (!list)
        list = ipCreateInstalledFontList(nullptr, 0, doc, &n, ipGetSystemFontEnumerator());
    *count = list ? n : 0;
    return list;
}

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
    IPFontListEntry* list = installedList(doc, &count);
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
    IPFontListEntry* list = installedList(doc, &count);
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
        IPFontListEntry* list = installedList(doc, &count);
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
        if (ipFontGetRawFontIn(font, ipGetBuiltInFontsDir()) || !ipFontHasUnicodeSource(font)) {
            olkErrorRestore(&saved);
            continue;
        }
        olkClearError();
        IPRawFont* raw = nullptr;
        if (!(font->typeFlags & IP_FONT_UNUSABLE))
            raw = ipFontLoadLargeFallbackProgram(doc, font);
        if (raw) {
            font->program = raw;
            ipFontShareRawFont(doc, font, raw);
        }
        olkErrorRestore(&saved);
    }
    return list;
}
