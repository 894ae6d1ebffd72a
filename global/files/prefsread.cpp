// Preferences files: the record, reading and the typed accessors.
#include "global/files/prefs.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/istr.h"
#include "global/text/utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Name or key lookups of a record, so that large files load in linear time.
struct PrefsIndex {
    // One struct serves both levels: in a record the pointers are PrefsSection, in a section
    // PrefsSectionEntry. The map owns none of them; olkPrefsFree releases them through the lists.
    std::unordered_map<std::string, void*> map;
};

namespace {

const char kMarker[] = "<:ORLEC ENCRYPTED:>";
// sizeof counts the terminating zero, so one is taken off, leaving 19 bytes to compare and skip.
const size_t kMarkerLength = sizeof kMarker - 1;
// The main file has depth 0, so includes at depths 1 to 16 are read and one at depth 17 is
// refused.
const int kMaxIncludeDepth = 16;
// Settings files are small; a bigger "file" (a device, say) is not read to the end.
const size_t kMaxFileSize = size_t(256) << 20;

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Copies at most size - 1 bytes and adds the terminator. The source needs no terminator of its
// own, since n gives its length. size must be at least 1, or size - 1 would wrap around.
void copyCut(char* destination, size_t size, const char* text, size_t n)
{
    if (n >= size)
        n = size - 1;
    std::memcpy(destination, text, n);
    destination[n] = 0;
}

// The index key of an entry key: cut as stored, lower-cased (ASCII).
std::string entryKey(const char* key)
{
    // Cutting at 31 bytes, as the entry's key field does, lets a longer key find the entry stored
    // under its shortened form. Keys that differ only after byte 31 are therefore the same key.
    std::string k(key, strnlen(key, 31));
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}

std::string sectionKey(const char* name)
{
    // Cut to the 59 bytes a section can store, as for entry keys, but with the case kept.
    return std::string(name, strnlen(name, 59));
}

// Such a section may hold several entries with one key, which a map of single pointers cannot
// express. Its entries are therefore kept out of the index and found by walking the list.
bool isFilterSection(const PrefsSection* s)
{
    return std::strcmp(s->name, "FILTER:") == 0;
}

// Creates the map on first use, which is why the pointer comes by reference, and overwrites the
// pointer of a key already present. Lack of memory becomes false, so the caller can free what it
// holds and return an error code.
bool indexPut(PrefsIndex*& index, const std::string& key, void* value)
{
    try {
        if (!index)
            index = new PrefsIndex();
        index->map[key] = value;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void* indexGet(const PrefsIndex* index, const std::string& key)
{
    // No index yet means that nothing was added, which reads the same as a missing key.
    if (!index)
        return nullptr;
    auto it = index->map.find(key);
    return it == index->map.end() ? nullptr : it->second;
}

PrefsSectionEntry* findEntry(const PrefsSection* s, const char* key)
{
    if (!s || !key)
        return nullptr;
    if (!isFilterSection(s))
        return static_cast<PrefsSectionEntry*>(indexGet(s->index, entryKey(key)));
    // The list is in order of adding, so of several entries with the same key the earliest is
    // returned.
    std::string wanted = entryKey(key);
    for (PrefsSectionEntry* e = s->entries; e; e = e->next)
        if (entryKey(e->key) == wanted)
            return e;
    return nullptr;
}

// Does not touch the list or the index: an entry still in use must be unlinked first.
void freeEntry(PrefsSectionEntry* e)
{
    std::free(e->value);
    std::free(e);
}

// Mends the list, its two ends and the count, but not the index. The caller must already have
// pointed the key at another entry, as olkPrefsAddEntry does.
void unlinkEntry(PrefsSection* s, PrefsSectionEntry* e)
{
    if (e->previous)
        e->previous->next = e->next;
    else
        s->entries = e->next;
    if (e->next)
        e->next->previous = e->previous;
    else
        s->lastEntry = e->previous;
    s->entryCount--;
}

// ---- reading ----

struct Loader {
    // Shared by the main file and its includes, so their entries all land in one record. Not owned
    // here: olkPrefsLoad decides who frees it after a failure.
    Prefs* prefs;
    std::vector<std::string> chain; // the files being read, outermost first
};

int readWholeFile(const char* path, std::string& text)
{
    int fd = olkOpen(path);
    if (fd < 0)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot read prefs file '%s': %s", path, std::strerror(errno));
    // Errors after the open are kept in rc instead of returned at once, so that the descriptor is
    // closed on the way out.
    int rc = 0;
    try {
        struct stat st;
        // The size is just a hint that saves reallocations. The loop below reads until the end of
        // the file, whatever size was reported.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            text.reserve(static_cast<size_t>(st.st_size));
        char block[65536];
        for (;;) {
            ssize_t n = read(fd, block, sizeof block);
            // A signal interrupted the call before any data arrived; the read is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                rc = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot read prefs file '%s': %s", path, std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            // Tested before appending, so the text does not grow past the limit. A file that is
            // too big is reported as lack of memory.
            if (text.size() + static_cast<size_t>(n) > kMaxFileSize) {
                rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "load prefs buffer");
                break;
            }
            text.append(block, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "load prefs buffer");
    }
    close(fd);
    return rc;
}

void decipher(std::string& text)
{
    // The test is needed here because olkPrefsUnscramble also deciphers bytes without a marker,
    // starting at offset 0, and would garble a plain file.
    if (text.compare(0, kMarkerLength, kMarker) != 0)
        return;
    size_t offset = olkPrefsUnscramble(reinterpret_cast<unsigned char*>(&text[0]), text.size());
    // With the marker gone, the text starts at its first real line, where readHeader expects the
    // "ORLEC PREFS" of a main file.
    text.erase(0, offset);
}

std::string folderOf(const std::string& path)
{
    // olkPathSplit is given no buffer size, so the buffer is as long as the whole path and its
    // terminator.
    std::vector<char> folder(path.size() + 1);
    olkPathSplit(folder.data(), nullptr, path.c_str());
    return folder.data();
}

std::string fileNameOf(const std::string& path)
{
    std::vector<char> name(path.size() + 1);
    olkPathSplit(nullptr, name.data(), path.c_str());
    return name.data();
}

} // namespace

// For "sub/a.cfg" named in "/etc/main.cfg" the order is "sub/a.cfg", "/etc/sub/a.cfg", "a.cfg",
// "/etc/a.cfg". The first that exists and is not a directory wins; found stays unchanged when none
// does.
bool olkPrefsFindInclude(const std::string& name, const std::string& including, std::string& found)
{
    std::string folder = folderOf(including);
    std::string file = fileNameOf(name);
    std::vector<std::string> candidates {name};
    // A name starting with '/' is complete already, so it is not joined to the folder; its file
    // part is still tried there below.
    if (!folder.empty() && !name.empty() && name[0] != '/')
        candidates.push_back(folder + "/" + name);
    candidates.push_back(file);
    if (!folder.empty())
        candidates.push_back(folder + "/" + file);
    for (const std::string& c : candidates) {
        // A name ending in '/' can have an empty file part, which is passed over.
        if (!c.empty() && olkFileExists(c.c_str()) && !olkIsDirectory(c.c_str())) {
            found = c;
            return true;
        }
    }
    return false;
}

namespace {

int parseFile(Loader& loader, const std::string& path, const std::string& text, int depth);

// Reads the included files of one text, line by line and without regard to sections. It runs
// before parseSections on the same text, so the file's own entries come later and replace included
// ones with the same key, wherever the "#include" line stands.
int processIncludes(Loader& loader, const std::string& path, const std::string& text, int depth)
{
    size_t pos = 0;
    bool firstLine = true;
    while (pos < text.size()) {
        size_t eol = pos;
        while (eol < text.size() && !isLineEnd(text[eol]))
            ++eol;
        // The first line is passed over in included files as well as in the main one, so an
        // "#include" there has no effect.
        if (!firstLine && text.compare(pos, 8, "#include") == 0) {
            // The name starts one character after the keyword.
            size_t start = pos + 9 < eol ? pos + 9 : eol;
            // For "#include  a.cfg " the start moves from 9 to 10 and the end from 16 back to 15,
            // which leaves "a.cfg". With nothing after the keyword the name is empty and the
            // search below fails.
            while (start < eol && (text[start] == ' ' || text[start] == '\t'))
                ++start;
            size_t end = eol;
            while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
                --end;
            std::string name = text.substr(start, end - start);
            // Cuts the name at an embedded zero byte, so that its length agrees with what the C
            // file functions see.
            name.resize(std::strlen(name.c_str()));
            for (char& c : name)
                if (c == '\\')
                    c = '/';
            std::string found;
            if (!olkPrefsFindInclude(name, path, found))
                return OLK_SET_ERROR(
                    OLK_E_OPEN_FAILED, "Cannot open include file '%s':%s", name.c_str(), std::strerror(ENOENT));
            std::string included;
            if (int rc = readWholeFile(found.c_str(), included))
                return rc;
            decipher(included);
            // Passing the found path makes the included file's own includes resolve against its
            // folder, not the main file's. Included files need no header, since readHeader is
            // called for the main file alone.
            if (int rc = parseFile(loader, found, included, depth + 1))
                return rc;
        }
        firstLine = false;
        // One line break: "\r\n", or a single '\r' or '\n'.
        pos = eol;
        // "\r\n" must count as one break. Stepping over the '\r' alone would show an empty extra
        // line after it.
        if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n')
            pos += 2;
        else if (pos < text.size())
            ++pos;
    }
    return 0;
}

// Cuts key and value at an embedded zero byte, converts the value and hands it over to the record.
int addParsedEntry(Prefs* prefs, const std::string& section, const std::string& key, std::string value)
{
    value.resize(std::strlen(value.c_str()));
    IChar* text = utf8toistrAlloc(value.c_str());
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Escapes are resolved only now, because the search for the closing ';' had to see the
    // backslashes.
    istrUnescape(text);
    std::string keyText(key.c_str());
    // The record takes over the text even when adding fails, so it must not be freed here.
    return olkPrefsAddEntry(prefs, section.c_str(), keyText.c_str(), text);
}

// The outer loop looks for a section header and the inner one reads entries until the end marker,
// then control returns to the outer loop. A section is created by its first entry, so one without
// entries leaves no trace in the record.
int parseSections(Prefs* prefs, const std::string& text)
{
    size_t pos = 0;
    const size_t end = text.size();
    while (pos < end) {
        // Outside sections: a line "[name]" opens a section; others are ignored.
        size_t eol = pos;
        while (eol < end && !isLineEnd(text[eol]))
            ++eol;
        size_t lineLength = eol - pos;
        // Only within the line, so that long files without sections stay linear.
        const void* bracket = lineLength > 0 && lineLength <= 151 && text[pos] == '['
            ? std::memchr(text.data() + pos, ']', lineLength)
            : nullptr;
        size_t close = bracket ? static_cast<size_t>(static_cast<const char*>(bracket) - text.data()) : eol;
        std::string name;
        // close - pos is the name's length plus one, so names of up to 59 bytes pass, as many as a
        // section can store. A line with a longer name opens nothing and is ignored.
        bool opens = bracket && close - pos <= 60;
        if (opens)
            name = text.substr(pos + 1, close - pos - 1);
        pos = eol;
        while (pos < end && isLineEnd(text[pos]))
            ++pos;
        // A stray end marker has the form of a header and would otherwise open a section called
        // "-- END --".
        if (!opens || name == "-- END --")
            continue;
        name.resize(std::strlen(name.c_str()));

        // Inside: entries until a line "[-- END --]".
        for (;;) {
            // Skips line breaks as well as blanks, so empty lines and indentation between entries
            // do not matter.
            while (pos < end && olkIsAsciiSpace(text[pos]))
                ++pos;
            // A text that ends without the end marker is accepted; the entries read so far stay.
            if (pos >= end)
                return 0;
            // Tested only where an entry would begin, so the same characters inside a value are
            // ordinary text.
            if (text.compare(pos, 11, "[-- END --]") == 0) {
                while (pos < end && !isLineEnd(text[pos]))
                    ++pos;
                break;
            }
            // The search is not held to the current line: whatever stands before the next '='
            // becomes the key.
            size_t eq = text.find('=', pos);
            if (eq == std::string::npos)
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Missing '=' in config");
            size_t keyEnd = eq;
            // Drops the blank that the writer puts before '='. "Size =12;" gives the key "Size"
            // and the value "12"; blanks after the '=' are left in the value.
            while (keyEnd > pos && olkIsAsciiSpace(text[keyEnd - 1]))
                --keyEnd;
            std::string key = text.substr(pos, keyEnd - pos);
            // The value runs to the first ';' that no backslash escapes.
            size_t i = eq + 1;
            // A backslash takes the next byte with it: in "a\;b;" the first ';' is stepped over
            // and the value ends at the second.
            while (i < end && text[i] != ';')
                i += text[i] == '\\' ? 2 : 1;
            // A backslash as the very last byte moves i to end + 1, so it is brought back.
            if (i > end)
                i = end;
            if (int rc = addParsedEntry(prefs, name, key, text.substr(eq + 1, i - eq - 1)))
                return rc;
            pos = i < end ? i + 1 : end;
            // Whatever follows the ';' on its line is dropped, so a second entry on the same line
            // would not be read.
            while (pos < end && !isLineEnd(text[pos]))
                ++pos;
        }
    }
    return 0;
}

// Reads one file into the shared record: its includes first, then its own sections. Both the main
// file and each include come through here, which makes the recursion.
int parseFile(Loader& loader, const std::string& path, const std::string& text, int depth)
{
    std::string real = path;
    // Resolving links and relative parts makes one file compare equal however it was reached. If
    // that fails, the path is compared as given.
    if (char* r = realpath(path.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    // The chain holds just the files still being read, so including a file twice in a row is
    // allowed and only a cycle is refused.
    for (const std::string& open : loader.chain)
        if (open == real)
            return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Prefs file '%s' includes itself", path.c_str());
    if (depth > kMaxIncludeDepth)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Prefs include files nest too deeply at '%s'", path.c_str());
    try {
        loader.chain.push_back(real);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "load prefs buffer");
    }
    int rc = processIncludes(loader, path, text, depth);
    // A failed include stops the file before its own sections are read.
    if (rc == 0)
        rc = parseSections(loader.prefs, text);
    // Must match the push above; a file left in the chain would look like a cycle when included
    // again.
    loader.chain.pop_back();
    return rc;
}

// The header of a main file: "ORLEC PREFS" first, "VERSION:" and "OWNER:" somewhere.
bool readHeader(const std::string& text, char* owner, int* version)
{
    if (text.compare(0, 11, "ORLEC PREFS") != 0)
        return false;
    size_t v = text.find("VERSION:");
    size_t o = text.find("OWNER:");
    if (v == std::string::npos || o == std::string::npos)
        return false;
    // 8 is the length of "VERSION:". The scan may run on without a bounds check because c_str()
    // ends in a zero byte, which is neither a blank nor a digit.
    const char* s = text.c_str() + v + 8;
    while (olkIsAsciiSpace(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    long long value = 0;
    // Digits stop counting once the value reaches INT_MAX, which keeps the sum far within long
    // long. 9999999999 is then cut to 2147483647, and with a minus sign to -2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (value < INT_MAX)
            value = value * 10 + (*s - '0');
    if (value > INT_MAX)
        value = INT_MAX;
    *version = static_cast<int>(negative ? -value : value);
    // The owner ends at a line break or a '^', and is cut to 49 characters.
    size_t start = o + 6;
    // 6 is the length of "OWNER:". Blanks after the colon are kept as part of the owner.
    size_t stop = start;
    while (stop < text.size() && text[stop] && text[stop] != '\n' && text[stop] != '\r' && text[stop] != '^')
        ++stop;
    copyCut(owner, 50, text.c_str() + start, stop - start);
    return true;
}

} // namespace

size_t olkPrefsUnscramble(unsigned char* bytes, size_t length)
{
    if (!bytes)
        return 0;
    size_t offset
        = length >= kMarkerLength && std::memcmp(bytes, kMarker, kMarkerLength) == 0 ? kMarkerLength : 0;
    // The addition stands on the left so that a length of 0 ends the loop at once, where length -
    // 1 would wrap around.
    for (size_t i = 0; offset + i + 1 < length; ++i) {
        unsigned char& b = bytes[offset + i];
        // The cast keeps the low 8 bits, so the index counts modulo 256. The byte 0x41 at index 2
        // becomes 0x43, and inverted 0xBC.
        b = static_cast<unsigned char>(~(b + i));
    }
    return offset;
}

// Sets only version and owner; the empty list, index and path rest on the memory coming zeroed.
Prefs* olkPrefsCreate(const char* owner, int version)
{
    auto* prefs = static_cast<Prefs*>(olkcalloc(sizeof(Prefs), "Prefs structure"));
    if (!prefs)
        return nullptr;
    prefs->version = version;
    if (owner)
        copyCut(prefs->owner, sizeof prefs->owner, owner, std::strlen(owner));
    return prefs;
}

int olkPrefsLoad(Prefs** prefs, const char* path, char* owner, int* version)
{
    if (!prefs || !path)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot read prefs file '%s': %s", path ? path : "", std::strerror(EINVAL));
    // The caller's record is put aside and *prefs cleared first, so each error return below leaves
    // NULL there.
    Prefs* given = *prefs;
    *prefs = nullptr;
    std::string text;
    if (int rc = readWholeFile(path, text))
        return rc;
    decipher(text);
    char headerOwner[50] = "";
    int headerVersion = 0;
    // The header goes to local variables first, so owner and version stay untouched when the file
    // is not a preferences file.
    if (!readHeader(text, headerOwner, &headerVersion))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "'%s'", path);
    if (owner)
        std::memcpy(owner, headerOwner, sizeof headerOwner);
    if (version)
        *version = headerVersion;
    // A record passed in keeps its own owner and version, and the file's entries are merged into
    // it.
    Prefs* record = given ? given : olkPrefsCreate(headerOwner, headerVersion);
    if (!record)
        return OLK_E_OUT_OF_MEMORY;
    Loader loader {record, {}};
    int rc = parseFile(loader, path, text, 0);
    if (rc != 0) {
        // Only a record made here is freed. One passed in keeps the entries added before the
        // failure.
        if (!given)
            olkPrefsFree(record);
        return rc;
    }
    // Set once everything was read, and to the main file's path, not an include's. Longer paths
    // are cut to 4095 bytes.
    copyCut(record->path, sizeof record->path, path, std::strlen(path));
    *prefs = record;
    return 0;
}

void olkPrefsFree(Prefs* prefs)
{
    if (!prefs)
        return;
    PrefsSection* s = prefs->sections;
    while (s) {
        // The next pointers are fetched before the memory holding them is released.
        PrefsSection* nextSection = s->next;
        PrefsSectionEntry* e = s->entries;
        while (e) {
            PrefsSectionEntry* nextEntry = e->next;
            freeEntry(e);
            e = nextEntry;
        }
        // The index was made with new and holds a C++ map, so it needs delete, while the section
        // around it goes back through free.
        delete s->index;
        std::free(s);
        s = nextSection;
    }
    delete prefs->index;
    std::free(prefs);
}

PrefsSection* olkPrefsFindSection(const Prefs* prefs, const char* name)
{
    if (!prefs || !name)
        return nullptr;
    return static_cast<PrefsSection*>(indexGet(prefs->index, sectionKey(name)));
}

PrefsSection* olkPrefsGetSection(Prefs* prefs, const char* name)
{
    if (!prefs || !name)
        return nullptr;
    if (PrefsSection* s = olkPrefsFindSection(prefs, name))
        return s;
    auto* s = static_cast<PrefsSection*>(olkcalloc(sizeof(PrefsSection), "Prefs Section"));
    if (!s)
        return nullptr;
    copyCut(s->name, sizeof s->name, name, std::strlen(name));
    // Indexed before it is linked: if that fails, the section is in no list yet and can simply be
    // freed.
    if (!indexPut(prefs->index, sectionKey(s->name), s)) {
        std::free(s);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "Prefs Section");
        return nullptr;
    }
    // The head insertion gives the newest-first order. The writer follows this list, so writing a
    // record and loading it into a new one reverses its sections.
    s->next = prefs->sections;
    prefs->sections = s;
    return s;
}

// The value is either stored or freed on each path, so the caller must not use or free it
// afterwards, whatever is returned.
int olkPrefsAddEntry(Prefs* prefs, const char* section, const char* key, IChar* value)
{
    // A missing record or section name counts as nothing to do, not as an error.
    if (!prefs || !section) {
        std::free(value);
        return 0;
    }
    if (key && !value)
        return 0;
    PrefsSection* s = olkPrefsGetSection(prefs, section);
    if (!s) {
        std::free(value);
        return OLK_E_OUT_OF_MEMORY;
    }
    if (!key) {
        std::free(value);
        return 0;
    }
    auto* e = static_cast<PrefsSectionEntry*>(olkcalloc(sizeof(PrefsSectionEntry), "Prefs Section Entry"));
    if (!e) {
        std::free(value);
        return OLK_E_OUT_OF_MEMORY;
    }
    copyCut(e->key, sizeof e->key, key, std::strlen(key));
    e->value = value;
    if (!isFilterSection(s)) {
        // The new entry replaces an earlier one with the same key, at the end.
        std::string k = entryKey(e->key);
        // Fetched before indexPut, which overwrites the pointer and would leave no quick way to
        // the old entry.
        auto* old = static_cast<PrefsSectionEntry*>(indexGet(s->index, k));
        // On failure the old entry is still listed and indexed, so the section stays as it was.
        if (!indexPut(s->index, k, e)) {
            freeEntry(e);
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "Prefs Section Entry");
        }
        if (old) {
            // The index already points to the new entry, so the old one can leave the list and be
            // freed. The key's spelling also changes to the new one.
            unlinkEntry(s, old);
            freeEntry(old);
        }
    }
    e->previous = s->lastEntry;
    if (s->lastEntry)
        s->lastEntry->next = e;
    else
        s->entries = e;
    s->lastEntry = e;
    s->entryCount++;
    return 0;
}

// The text belongs to the entry: it is valid until the key is replaced or the record freed.
const IChar* olkPrefsGetValue(const Prefs* prefs, const char* section, const char* key)
{
    PrefsSectionEntry* e = findEntry(olkPrefsFindSection(prefs, section), key);
    return e ? e->value : nullptr;
}

IChar* olkPrefsGetIstr(const Prefs* prefs, const char* section, const char* key)
{
    const IChar* v = olkPrefsGetValue(prefs, section, key);
    return v ? istrdup(v) : nullptr;
}

char* olkPrefsGetC(const Prefs* prefs, const char* section, const char* key)
{
    const IChar* v = olkPrefsGetValue(prefs, section, key);
    return v ? istrtoUTF8Alloc(v) : nullptr;
}

namespace {

// The first 99 bytes of a value read as an integer: blanks, sign, then (with
// prefixes) 0x hexadecimal, 0 octal or decimal, else decimal only; stops at
// the first other character and holds values beyond int at its ends.
int prefsIntValue(const IChar* v, bool prefixes)
{
    char text[100];
    size_t n = 0;
    // Characters beyond ASCII become '?', which is neither blank, sign nor digit and so ends the
    // number.
    for (; n < 99 && v[n]; ++n)
        text[n] = v[n] < 128 ? static_cast<char>(v[n]) : '?';
    text[n] = 0;
    const char* s = text;
    while (olkIsAsciiSpace(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    int base = 10;
    // The prefix counts only with a hexadecimal digit behind it. "0x" alone is taken as octal and
    // gives 0, stopping at the 'x'.
    if (prefixes && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && olkHexDigitValue(s[2]) >= 0) {
        base = 16;
        s += 2;
    } else if (prefixes && s[0] == '0') {
        base = 8;
    }
    long long value = 0;
    for (;; ++s) {
        int d = olkHexDigitValue(*s);
        // The helper also knows a to f, so the base decides which digits count. With prefixes
        // "010" gives 8 and "089" gives 0; without them they give 10 and 89.
        if (d < 0 || d >= base)
            break;
        // Growth stops after passing INT_MAX, not on reaching it, so 2147483648 can still be
        // formed and negated to INT_MIN.
        if (value <= INT_MAX)
            value = value * base + d;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}

} // namespace

int olkPrefsGetInt(const Prefs* prefs, const char* section, const char* key)
{
    const IChar* v = olkPrefsGetValue(prefs, section, key);
    return v ? prefsIntValue(v, true) : 0;
}

int olkPrefsGetDecimal(const Prefs* prefs, const char* section, const char* key)
{
    const IChar* v = olkPrefsGetValue(prefs, section, key);
    return v ? prefsIntValue(v, false) : 0;
}

int olkPrefsGetFlagDefault(const Prefs* prefs, const char* section, const char* key, int defaultValue)
{
    const IChar* v = olkPrefsGetValue(prefs, section, key);
    // The default stands for a missing key alone; an empty value gives 0.
    if (!v)
        return defaultValue;
    while (*v == ' ' || *v == '\t')
        ++v;
    // No sign is accepted, so "-1" gives 0, as "yes" does, while "12abc" gives 12.
    if (*v >= '0' && *v <= '9') {
        long long value = 0;
        for (; *v >= '0' && *v <= '9'; ++v)
            if (value <= INT_MAX)
                value = value * 10 + (*v - '0');
        return value > INT_MAX ? INT_MAX : static_cast<int>(value);
    }
    return istrcasecmpc(v, "true") == 0 ? 1 : 0;
}

int olkPrefsGetFlag(const Prefs* prefs, const char* section, const char* key)
{
    return olkPrefsGetFlagDefault(prefs, section, key, 0);
}

char* olkPrefsGetPath(const Prefs* prefs, const char* section)
{
    const IChar* v = olkPrefsGetValue(prefs, section, "Path");
    if (!v)
        return nullptr;
    while (*v == ' ')
        ++v;
    char* path = istrtoUTF8Alloc(v);
    // Replacing single bytes is correct in UTF-8, where a backslash byte cannot be part of a
    // longer character. The test of p covers a failed conversion.
    for (char* p = path; p && *p; ++p)
        if (*p == '\\')
            *p = '/';
    return path;
}

int olkPrefsGetEntryCount(const Prefs* prefs, const char* section)
{
    PrefsSection* s = olkPrefsFindSection(prefs, section);
    return s ? s->entryCount : 0;
}

int olkPrefsHasLimits(const Prefs* prefs)
{
    // The section's presence is enough, whatever it holds.
    return olkPrefsFindSection(prefs, "LIMITS") ? 1 : 0;
}

PrefsSection* olkPrefsFirstSection(const Prefs* prefs)
{
    return prefs ? prefs->sections : nullptr;
}

// The caller's pointer is the position, first taken from olkPrefsFirstSection. name may be NULL to
// step without copying.
int olkPrefsNextSectionName(PrefsSection** section, char* name)
{
    if (!section || !*section)
        return 0;
    if (name)
        std::memcpy(name, (*section)->name, sizeof(*section)->name);
    *section = (*section)->next;
    return 1;
}

// Start for olkPrefsNextEntry. Replacing a key while walking frees its old entry, so the position
// must not be resting on that one.
PrefsSectionEntry* olkPrefsFirstEntry(const Prefs* prefs, const char* section)
{
    PrefsSection* s = olkPrefsFindSection(prefs, section);
    return s ? s->entries : nullptr;
}

int olkPrefsNextEntry(PrefsSectionEntry** entry, char* key, IChar** value)
{
    if (!entry || !*entry)
        return 0;
    if (key)
        std::memcpy(key, (*entry)->key, sizeof(*entry)->key);
    if (value)
        *value = istrdup((*entry)->value);
    *entry = (*entry)->next;
    return 1;
}
