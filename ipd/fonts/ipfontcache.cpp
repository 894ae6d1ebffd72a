// The font cache file: the installed font list as text, one field a line,
// under a hash of the font file paths it was built from. The file may be
// hostile or half-written: the reader checks every line and gives none for
// anything it does not fully accept, and the list is then rebuilt.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipsettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest line the reader takes, without its line end.
constexpr size_t kMaxLine = 511;
// Largest file the reader takes: far beyond any real list of faces.
constexpr int64_t kMaxCacheBytes = 256LL * 1024 * 1024;

// A whole decimal number: leading blanks and a sign allowed, nothing after.
bool parseNumber(const std::string& line, int64_t low, int64_t high, int64_t* out)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    if (i >= line.size())
        return false;
    int64_t value = 0;
    for (; i < line.size(); i++) {
        char c = line[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > (int64_t(1) << 40))
            return false;
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool validUtf8Text(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c < 0x80) {
            i++;
            continue;
        }
        int extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; k++) {
            if (i + static_cast<size_t>(k) >= n || (p[i + static_cast<size_t>(k)] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + static_cast<size_t>(k)] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The lines of the file, each without its line end; false for a file that
// is not a regular file, too large, not ended by a line end, or with a line
// longer than the limit.
bool readLines(const char* path, std::vector<std::string>* lines)
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCacheBytes)
        return false;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    struct stat opened;
    if (fstat(fileno(f), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        std::fclose(f);
        return false;
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = data.empty() ? 0 : std::fread(&data[0], 1, data.size(), f);
    bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != data.size() || more || data.empty() || data.back() != '\n')
        return false;
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        std::string line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLine)
            return false;
        lines->push_back(std::move(line));
        at = end + 1;
    }
    return true;
}

} // namespace

const char* ipGetFontCachePath(char* out, size_t size)
{
    if (!out || size == 0)
        return out;
    out[0] = 0;
    const char* dir = ipGetFontCacheDir();
    if (!dir || !dir[0])
        return out;
    if (!olkPathJoin(out, size, dir, "fontcache"))
        out[0] = 0;
    return out;
}

int32_t createFontCacheHash(const char* const* paths, int count)
{
    size_t total = 0;
    for (int i = 0; paths && i < count; i++)
        total += paths[i] ? std::strlen(paths[i]) : 0;
    // The path bytes, then the units 'u' and 0, read as little-endian units.
    std::vector<uint8_t> bytes;
    std::vector<IChar> units;
    try {
        bytes.reserve(total + 6);
        for (int i = 0; paths && i < count; i++)
            if (paths[i])
                bytes.insert(bytes.end(), paths[i], paths[i] + std::strlen(paths[i]));
        bytes.push_back('u');
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        units.reserve(bytes.size() / 2 + 1);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            IChar u = static_cast<IChar>(bytes[i] | (bytes[i + 1] << 8));
            units.push_back(u);
            if (u == 0)
                break;
        }
        units.push_back(0);
    } catch (const std::bad_alloc&) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "createFontCacheHash");
        return -1;
    }
    return istrHash(units.data());
}

int ipFontListWriteToCache(
    const char* cachePath, const IPFontListEntry* list, int count, const char* const* paths, int pathCount)
{
    if (!cachePath || !cachePath[0])
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No font cache file");
    int32_t hash = createFontCacheHash(paths, pathCount);
    if (hash == -1)
        return 0;
    // The cache is written in its own folder only: a symbolic link or other
    // non-regular file in its place is removed, never written through.
    struct stat st;
    if (lstat(cachePath, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode) || unlink(cachePath) != 0)
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s'", cachePath);
    }
    char tempPath[1024];
    FILE* f = olkFopenReplace(cachePath, tempPath, sizeof tempPath);
    if (!f)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    std::fprintf(f, "%" PRId32 "\n%d\n%d\n", hash, pathCount, std::max(count, 0));
    for (int i = 0; list && i < count; i++) {
        const IPFontListEntry& e = list[i];
        // An absent family or sub-family is an empty line.
        std::fprintf(f, "%s\n%s\n%s\n%s\n%d\n%d\n", e.filePath ? e.filePath : "", e.name,
            e.family ? e.family : "", e.subFamily ? e.subFamily : "", static_cast<int>(e.collectionIndex),
            static_cast<int>(e.flags));
    }
    return olkFcloseReplace(f, tempPath, 1);
}

IPFontListEntry* ipFontListLoadFromCache(
    IPDoc* doc, const char* cachePath, const char* const* paths, int pathCount, int* count)
{
    if (count)
        *count = 0;
    if (!cachePath || !cachePath[0])
        return nullptr;
    std::vector<std::string> lines;
    if (!readLines(cachePath, &lines))
        return nullptr;
    int32_t hash = createFontCacheHash(paths, pathCount);
    if (hash == -1)
        return nullptr;
    int64_t value = 0;
    if (lines.size() < 3 || !parseNumber(lines[0], INT32_MIN, INT32_MAX, &value) || value != hash
        || !parseNumber(lines[1], 0, INT32_MAX, &value) || value != pathCount)
        return nullptr;
    // The entry count must be what the lines hold, exactly.
    if (!parseNumber(lines[2], 0, INT32_MAX, &value) || value == 0 || (lines.size() - 3) % 6 != 0
        || static_cast<uint64_t>(value) != (lines.size() - 3) / 6)
        return nullptr;
    int n = static_cast<int>(value);
    // Paths are those found now: sorted, so each entry is looked up.
    std::vector<std::string> known;
    for (int i = 0; paths && i < pathCount; i++)
        if (paths[i])
            known.emplace_back(paths[i]);
    std::sort(known.begin(), known.end());
    IPFontListEntry* list = ipFontListCreate(n);
    if (!list)
        return nullptr;
    auto reject = [&](const char* why, const std::string& text) -> IPFontListEntry* {
        OLK_LOG("font cache rejected: %s '%s'", why, text.c_str());
        ipFontListFree(list, n);
        return nullptr;
    };
    for (int i = 0; i < n; i++) {
        const std::string* f = &lines[3 + static_cast<size_t>(i) * 6];
        const std::string &path = f[0], &name = f[1], &family = f[2], &sub = f[3];
        if (!std::binary_search(known.begin(), known.end(), path))
            return reject("entry not among the font files", path);
        if (name.empty() || name.size() >= IP_FONT_LIST_NAME_SIZE || !validUtf8Text(name)
            || !validUtf8Text(family) || !validUtf8Text(sub))
            return reject("bad name", name);
        int64_t index = 0, flags = 0;
        bool collection = ipFontFileIsCollectionName(path.c_str());
        if (!parseNumber(f[4], 0, collection ? IP_FONT_COLLECTION_MAX - 1 : 0, &index))
            return reject("bad collection index", f[4]);
        if (!parseNumber(f[5], 0, 1, &flags))
            return reject("bad flags", f[5]);
        auto own = [](const std::string& text) -> char* {
            if (text.empty())
                return nullptr;
            auto* out = static_cast<char*>(olkmalloc(text.size() + 1, "ipFontListLoadFromCache"));
            if (out)
                std::memcpy(out, text.c_str(), text.size() + 1);
            return out;
        };
        char* fam = own(family);
        char* subFamily = own(sub);
        if ((!family.empty() && !fam) || (!sub.empty() && !subFamily)) {
            std::free(fam);
            std::free(subFamily);
            return reject("out of memory", path);
        }
        if (ipFontListAddEntry(list, name.c_str(), path.c_str(), fam, subFamily, i, static_cast<int>(index),
                static_cast<int>(flags))
            != 0)
            return reject("out of memory", path);
        OLK_LOG("FONT[%d]:%s, NAME:%s, FAMILY:%s, SUB-FAMILY:%s, INDEX:%d", i, path.c_str(), name.c_str(),
            family.c_str(), sub.c_str(), static_cast<int>(index));
    }
    // The names' keys, made now as the build makes them.
    for (int i = 0; i < n; i++)
        ipFontListEntryKey(&list[i]);
    if (count)
        *count = n;
    if (doc)
        ipDocSetInstalledFontList(doc, list, n);
    return list;
}
