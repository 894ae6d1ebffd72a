#include "platform/qt/strings.h"

#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

using Table = std::unordered_map<int, std::string>;

// A table file above this size is not a string table; refusing it keeps a
// damaged or substituted file from taking the memory.
constexpr long kMaxTableBytes = 16L << 20;

std::mutex stringsLock;
std::string tableFolder; // empty: <program data>/ui
std::string currentLanguage = "en";
// Every table loaded stays, so a text handed out by reference outlives a
// change of language (tables are small and languages change rarely).
std::deque<Table> loadedTables;
const Table* current = nullptr;
bool firstLoadTried = false;

// A language tag becomes part of a file name: letters, digits, '-' and '_'
// only, so no tag reaches outside the table folder.
bool usableTag(const std::string& language)
{
    if (language.empty() || language.size() > 16)
        return false;
    for (char c : language) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string folderLocked() { return tableFolder.empty() ? platformProgramDataFolder() + "/ui" : tableFolder; }

std::string pathLocked(const std::string& language) { return folderLocked() + "/strings-" + language + ".txt"; }

bool validUtf8(const std::string& s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        unsigned long cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// "\n", "\t" and "\\" become their characters; any other backslash stays as
// it is written.
std::string unescape(const char* p, const char* end)
{
    std::string out;
    out.reserve(static_cast<size_t>(end - p));
    while (p < end) {
        if (*p == '\\' && p + 1 < end) {
            char next = p[1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                p += 2;
                continue;
            }
        }
        out += *p++;
    }
    return out;
}

// One "<id>\t<text>" line into the table; anything else (blank lines,
// comments, a line without a tab or with an id that is not a whole
// non-negative number, text that is not UTF-8) is passed over.
void parseLine(const char* p, const char* end, Table& table)
{
    if (end > p && end[-1] == '\r')
        --end;
    const char* q = p;
    long long id = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        id = id * 10 + (*q - '0');
        if (id > INT_MAX)
            return;
        ++q;
    }
    if (q == p || q == end || *q != '\t')
        return;
    std::string text = unescape(q + 1, end);
    if (!validUtf8(text))
        return;
    table[static_cast<int>(id)] = std::move(text);
}

bool readTable(const std::string& path, Table& table)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTableBytes) {
        std::fclose(f);
        return false;
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = data.empty() ? 0 : std::fread(&data[0], 1, data.size(), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    data.resize(got);
    const char* p = data.data();
    const char* end = p + data.size();
    if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB
        && static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    while (p < end) {
        const char* nl = p;
        while (nl < end && *nl != '\n')
            ++nl;
        parseLine(p, nl, table);
        p = nl < end ? nl + 1 : end;
    }
    return true;
}

bool loadLocked(const std::string& language)
{
    if (!usableTag(language))
        return false;
    Table table;
    if (!readTable(pathLocked(language), table))
        return false;
    loadedTables.push_back(std::move(table));
    current = &loadedTables.back();
    currentLanguage = language;
    return true;
}

} // namespace

bool stringsLoad(const std::string& language)
{
    std::lock_guard<std::mutex> hold(stringsLock);
    // A failed load leaves the first use free to fall back on "en".
    return loadLocked(language);
}

std::string stringsLanguage()
{
    std::lock_guard<std::mutex> hold(stringsLock);
    return currentLanguage;
}

bool stringsAvailable(const std::string& language)
{
    if (!usableTag(language))
        return false;
    std::string path = stringsPath(language);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string stringsPath(const std::string& language)
{
    std::lock_guard<std::mutex> hold(stringsLock);
    return pathLocked(language);
}

const std::string& stringsGet(int id)
{
    static const std::string empty;
    std::lock_guard<std::mutex> hold(stringsLock);
    if (!current && !firstLoadTried) {
        firstLoadTried = true;
        loadLocked("en");
    }
    if (!current)
        return empty;
    auto it = current->find(id);
    return it == current->end() ? empty : it->second;
}

void stringsSetFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(stringsLock);
    tableFolder = folder;
    current = nullptr;
    currentLanguage = "en";
    firstLoadTried = false;
}

std::string stringsFolder()
{
    std::lock_guard<std::mutex> hold(stringsLock);
    return folderLocked();
}
