// quarntool font-list [--rebuild] [--folders]
//
// The installed font list, built without a document as the application
// builds it at start-up (the system's font list as enumerator, the font
// cache file in $XDG_CACHE_HOME/quarn). --rebuild removes the cache file
// first; --folders walks the font folders instead of asking the enumerator.
// One line per face in list order:
//   <family>\t<style>\t<file>\t<index>\t<format>\t<flags>\t<name>
// (family and style as read from the file, empty when none; format TrueType
// or CFF; name the full name). The last line on standard error:
//   font-list: faces=<n> source=cache|enumerator|folders cache=<path>|none written=yes|no
//
// quarntool font-find <name> [--bold] [--italic] [--chars]
//
// The installed face the lookups choose for a name (not loaded):
//   key: <exact key>\t<loose key>\t<family>
//   via: exact|loose|family|alias <family>|times|none
//   face: <the face's font-list line> (face: - when none)
//   chars: <count> <first>-<last>,...      (--chars: the runs of characters the
//                                           face maps, 4 hex digits)
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipfontlist.h"
#include "ipsettings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Starts the library as the application does; the enumerator to use.
IPSystemFontEnumerator startUp(bool folders)
{
    ipSetDefaultResourceFolders();
    ipSetSystemFontPathFromFontconfig();
    olkClearError();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
    return folders ? nullptr : ipGetSystemFontEnumerator();
}

void printFace(std::FILE* out, const IPFontListEntry& e)
{
    std::fprintf(out, "%s\t%s\t%s\t%d\t%s\t%d\t%s\n", e.family ? e.family : "",
        e.subFamily ? e.subFamily : "", e.filePath ? e.filePath : "", static_cast<int>(e.collectionIndex),
        ipFontFileIsCFF(e.filePath, e.collectionIndex) ? "CFF" : "TrueType", static_cast<int>(e.flags),
        e.name);
}

const char* sourceName(int source)
{
    switch (source) {
    case IP_FONT_LIST_FROM_CACHE: return "cache";
    case IP_FONT_LIST_FROM_ENUMERATOR: return "enumerator";
    case IP_FONT_LIST_FROM_FOLDERS: return "folders";
    default: return "none";
    }
}

} // namespace

int cmdFontList(int argc, char** argv)
{
    static const ToolCommand self = {"font-list", "[--rebuild] [--folders]", cmdFontList};
    bool rebuild = false, folders = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--rebuild") == 0)
            rebuild = true;
        else if (std::strcmp(argv[i], "--folders") == 0)
            folders = true;
        else
            return toolUsage(self);
    }
    if (ipdInit())
        return toolLibraryError();
    IPSystemFontEnumerator enumerator = startUp(folders);
    char cache[1024];
    ipGetFontCachePath(cache, sizeof cache);
    if (rebuild && cache[0])
        unlink(cache);
    int count = 0, source = 0, written = 0;
    IPFontListEntry* list
        = ipCreateInstalledFontListEx(nullptr, 0, nullptr, &count, enumerator, &source, &written);
    for (int i = 0; i < count; i++)
        printFace(stdout, list[i]);
    std::fflush(stdout);
    std::fprintf(stderr, "font-list: faces=%d source=%s cache=%s written=%s\n", count, sourceName(source),
        cache[0] ? cache : "none", written ? "yes" : "no");
    ipFontListFree(list, count);
    ipdTerm();
    return 0;
}

int cmdFontFind(int argc, char** argv)
{
    static const ToolCommand self = {"font-find", "<name> [--bold] [--italic] [--chars]", cmdFontFind};
    const char* name = nullptr;
    bool bold = false, italic = false, chars = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--bold") == 0)
            bold = true;
        else if (std::strcmp(argv[i], "--italic") == 0)
            italic = true;
        else if (std::strcmp(argv[i], "--chars") == 0)
            chars = true;
        else if (!name)
            name = argv[i];
        else
            return toolUsage(self);
    }
    if (!name)
        return toolUsage(self);
    if (ipdInit())
        return toolLibraryError();
    IPSystemFontEnumerator enumerator = startUp(false);
    int count = 0;
    IPFontListEntry* list = ipCreateInstalledFontList(nullptr, 0, nullptr, &count, enumerator);

    char exact[IP_FONT_NAME_SIZE], loose[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyNameEx(exact, nullptr, name, nullptr, 0, nullptr);
    ipFontNameGetFamilyName(nullptr, loose, name, family, 1);
    std::printf("key: %s\t%s\t%s\n", exact, loose, family);

    int style = bold || italic ? (bold ? IP_STYLE_BOLD : 0) | (italic ? IP_STYLE_ITALIC : 0) : -1;
    int via = IP_FONT_VIA_NONE;
    char alias[512];
    int found = ipFontFindInstalled(list, count, name, style, &via, alias, sizeof alias);
    static const char* const kVia[] = {"none", "exact", "loose", "family", "alias", "times"};
    if (via == IP_FONT_VIA_ALIAS)
        std::printf("via: alias %s\n", alias);
    else
        std::printf("via: %s\n", kVia[via]);
    if (found < 0) {
        std::printf("face: -\n");
    } else {
        std::printf("face: ");
        printFace(stdout, list[found]);
    }
    if (chars && found >= 0) {
        int n = 0;
        uint16_t* codes = ipFontFileGetMappableChars(list[found].filePath, list[found].collectionIndex, &n);
        std::printf("chars: %d", n);
        for (int i = 0; i < n;) {
            int j = i;
            while (j + 1 < n && codes[j + 1] == codes[j] + 1)
                j++;
            std::printf("%s%04X-%04X", i == 0 ? " " : ",", codes[i], codes[j]);
            i = j + 1;
        }
        std::printf("\n");
        std::free(codes);
    }
    ipFontListFree(list, count);
    ipdTerm();
    return 0;
}
