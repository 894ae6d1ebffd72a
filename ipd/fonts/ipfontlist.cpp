// The installed font list: every TrueType and OpenType face of the machine's
// font folders (collection members too), read from the cache file when it
// still matches the font files, else from the files themselves.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdocfontlist.h"
#include "ipdoc.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Folds only A to Z in s, and suffix not at all, so suffix must be given in lower case: "X.TTF"
// matches ".ttf", but no name matches ".TTF".
bool endsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    // Without this test s.size() - n would wrap around, as both are unsigned.
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char a = s[s.size() - n + i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != suffix[i])
            return false;
    }
    return true;
}

// The whole file, at most limit bytes; false when it cannot be read.
bool readPrefix(const char* path, std::vector<uint8_t>* out, size_t limit, int64_t* fileSize)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    struct stat st;
    // Asks the open stream, not the path, so size and type belong to the very file that is read;
    // folders and devices are refused.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    *fileSize = st.st_size;
    // The smaller value is taken in 64 bits before narrowing, so a huge file cannot be cut to a
    // wrong size_t.
    size_t want = static_cast<size_t>(std::min<int64_t>(st.st_size, static_cast<int64_t>(limit)));
    out->resize(want);
    // An empty file is not read and still counts as success, so callers test the size of the
    // buffer themselves.
    size_t got = want ? std::fread(out->data(), 1, want, f) : 0;
    std::fclose(f);
    // After a short read the buffer shrinks to the bytes that arrived; the result stays true.
    out->resize(got);
    return true;
}

// Makes a name fit for the list and the cache file: well-formed UTF-8 (a
// surrogate pair written as two 3-byte sequences is joined, any other bad
// byte becomes '?'), control characters as spaces.
std::string cleanName(const char* text)
{
    std::string out;
    if (!text)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t n = std::strlen(text);
    // Tests the index before the byte, so a sequence cut off by the end of the text is seen as bad
    // instead of being read past.
    auto cont = [&](size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            // The range starts at C2 because C0 and C1 could only begin overlong forms of ASCII
            // characters; those fall through to the last branch.
            out.append(text + i, 2);
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            uint32_t u = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            // A value below 0x800 in three bytes is an overlong form: the whole sequence gives one
            // '?'.
            if (u < 0x800) {
                out += '?';
                i += 3;
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 5 < n && s[i + 3] == 0xED && cont(i + 4)
                && cont(i + 5)) {
                // Joins the two halves. ED A0 BD ED B8 80 gives u = D83D and low = DE00, so cp =
                // 10000 + (3D << 10) + 200 = 1F600 (hex), written as F0 9F 98 80.
                uint32_t low = ((s[i + 3] & 0x0Fu) << 12) | ((s[i + 4] & 0x3Fu) << 6) | (s[i + 5] & 0x3Fu);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    out += static_cast<char>(0xF0 | (cp >> 18));
                    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                    i += 6;
                } else {
                    out += '?';
                    // Skips only the first half: the next three bytes are judged on their own and
                    // may begin a valid pair.
                    i += 3;
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                // A surrogate without its partner has no UTF-8 form.
                out += '?';
                i += 3;
            } else {
                out.append(text + i, 3);
                i += 3;
            }
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            uint32_t cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6)
                | (s[i + 3] & 0x3Fu);
            // Lead bytes F0 and F4 can still give overlong values or values past the end of
            // Unicode, so the decoded number is tested too.
            if (cp < 0x10000 || cp > 0x10FFFF)
                out += '?';
            else
                out.append(text + i, 4);
            i += 4;
        } else {
            // Stray continuation bytes, impossible lead bytes and broken sequences land here.
            // Stepping by one byte keeps a good character that follows directly.
            out += '?';
            i++;
        }
    }
    return out;
}

// A heap copy of a cleaned name; NULL for none or an empty name.
char* ownedClean(char* text)
{
    // Takes over text: it is freed here whatever the result, so the caller must replace its own
    // pointer with the returned one.
    if (!text)
        return nullptr;
    std::string clean = cleanName(text);
    std::free(text);
    if (clean.empty())
        return nullptr;
    auto* out = static_cast<char*>(olkmalloc(clean.size() + 1, "System FontList name"));
    if (out)
        std::memcpy(out, clean.c_str(), clean.size() + 1);
    return out;
}

// NULL comes back both for a NULL text and for a failed allocation. Where the two differ, the
// caller tests the source first, as ipFontListCopy does.
char* dupText(const char* text, const char* tag)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    auto* out = static_cast<char*>(olkmalloc(n + 1, tag));
    if (out)
        std::memcpy(out, text, n + 1);
    return out;
}

// Grows a list to hold at least need entries (new entries zeroed).
bool reserveEntries(IPFontListEntry** list, int* capacity, int need)
{
    // The list may move when it grows, so pointers to entries taken before this call must not be
    // used after it.
    if (need <= *capacity)
        return true;
    // Starts at 16 and then doubles, unless need is larger still: needing 1 entry gives 16,
    // needing the 17th gives 32.
    int grown = std::max(need, *capacity < 16 ? 16 : *capacity * 2);
    auto* more = static_cast<IPFontListEntry*>(
        std::realloc(*list, static_cast<size_t>(grown) * sizeof(IPFontListEntry)));
    // A failed realloc leaves the old block valid, and *list and *capacity are still unchanged, so
    // the entries made so far are kept.
    if (!more) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipFontListCreate");
        return false;
    }
    // ipFontListFreeContents relies on these zeros: an entry filled only in part has NULL pointers
    // and an empty temporary path for the rest.
    std::memset(static_cast<void*>(more + *capacity), 0,
        static_cast<size_t>(grown - *capacity) * sizeof(IPFontListEntry));
    *list = more;
    *capacity = grown;
    return true;
}

// The folder walk: font files, following links once per (device, inode).
struct Walk {
    // Holds folders, not files. It ends loops made by links and walks a folder once even when it
    // is reached by two paths.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> files;
    // Counts names of every kind, not just fonts, over all start folders of one scan.
    size_t visited = 0;
    bool full = false;
};

void walkFolder(Walk* w, const std::string& folder, int depth)
{
    // Start folders have depth 0, so a folder at exactly IP_FONT_WALK_MAX_DEPTH is still read.
    if (depth > IP_FONT_WALK_MAX_DEPTH || w->full)
        return;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if (!w->seen.insert({st.st_dev, st.st_ino}).second)
        return;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered and the folder closed before going deeper, so the recursion holds no
    // more than one folder open at a time.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        // Leaves out "." and ".." along with hidden files and folders.
        if (e->d_name[0] == '.')
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir has no fixed order. Sorting makes the walk repeatable: which files come before the
    // limit, and which path wins for a folder reachable twice.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Exactly IP_FONT_WALK_MAX_FILES names are handled; the next one stops the walk. The files
        // found so far stay in the list.
        if (++w->visited > IP_FONT_WALK_MAX_FILES) {
            w->full = true;
            OLK_LOG("font folder walk stopped at %d entries", IP_FONT_WALK_MAX_FILES);
            return;
        }
        std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        // stat follows links, so a linked font or folder counts as its target and a dangling link
        // is skipped.
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walkFolder(w, path, depth + 1);
        else if (S_ISREG(st.st_mode) && ipFontFileHasFontExtension(path.c_str()))
            w->files.push_back(path);
    }
}

// The paths of a buffer of zero-terminated strings.
std::vector<std::string> bufferPaths(const OLKBuffer* buffer, int count)
{
    std::vector<std::string> out;
    const char* p = static_cast<const char*>(olkBufferGetData(buffer));
    size_t length = olkBufferGetLength(buffer);
    size_t at = 0;
    // Stops at whichever ends first, the count or the bytes, so a count that is too large yields
    // only the strings present.
    for (int i = 0; i < count && at < length; i++) {
        // The bounded length keeps a last string without its zero from being read past the buffer.
        size_t n = strnlen(p + at, length - at);
        out.emplace_back(p + at, n);
        at += n + 1;
    }
    return out;
}

// Sorted by bytes, each once.
void sortPaths(std::vector<std::string>* paths)
{
    std::sort(paths->begin(), paths->end());
    paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
}

// Whether a single-font file's table directory names outlines (glyf, CFF
// or CFF2): a face of bitmaps only can stand in for no program, and the
// system's font configuration leaves such faces out too.
bool fileHasOutlines(const char* path)
{
    std::vector<uint8_t> head;
    int64_t size = 0;
    // Reads the 12-byte header and up to 4096 table records of 16 bytes; the tables themselves are
    // not needed, only their lengths.
    if (!readPrefix(path, &head, 12 + 16 * 4096, &size) || head.size() < 12)
        return false;
    // A bitmap face may carry a glyf table of empty glyphs: its outlines
    // count when they take at least a sixteenth of the loca table's bytes
    // (a real glyph takes ten bytes or more, a loca entry two or four).
    size_t tables = (size_t(head[4]) << 8) | head[5];
    uint64_t glyf = 0, loca = 0;
    bool hasGlyf = false;
    // The table count comes from the file, so the loop is also bounded by whole records actually
    // read.
    for (size_t i = 0; i < tables && 12 + 16 * i + 16 <= head.size(); i++) {
        const uint8_t* record = head.data() + 12 + 16 * i;
        // CFF outlines decide at once; the size test below is for glyf only.
        if (std::memcmp(record, "CFF ", 4) == 0 || std::memcmp(record, "CFF2", 4) == 0)
            return true;
        if (std::memcmp(record, "glyf", 4) == 0) {
            hasGlyf = true;
            glyf = readBE32(record + 12);
        } else if (std::memcmp(record, "loca", 4) == 0) {
            loca = readBE32(record + 12);
        }
    }
    // With a loca of 1000 bytes, a glyf of 62 bytes fails (992) and one of 63 passes (1008). The
    // 64-bit values keep the product from overflowing.
    return hasGlyf && glyf * 16 >= loca;
}

// Adds the face of a single-font file as entry n; true when added.
bool addFile(IPFontListEntry** list, int* capacity, int* n, const char* path, const char* fallbackName)
{
    char *full = nullptr, *family = nullptr, *sub = nullptr;
    int flags = 0;
    // Comes before the names are read, so a face without outlines costs one short read and leaves
    // nothing to free.
    if (!fileHasOutlines(path))
        return false;
    if (ipFontFileReadNames(path, &full, &family, &sub, &flags, nullptr, -1) != 0) {
        // A file that cannot be read is just left out of the list, so its error must not remain
        // for the caller to find.
        olkClearError();
        return false;
    }
    // The fallback is NULL when folders are scanned, so a face without a full name is dropped
    // there; with an enumerator it is the record's face name.
    const char* name = full && *full ? full : fallbackName;
    bool added = false;
    if (name && *name && reserveEntries(list, capacity, *n + 1)) {
        if (ipFontListAddEntry(*list, name, path, family, sub, *n, 0, flags) == 0) {
            ++*n;
            added = true;
            // The entry owns both names now; clearing the locals turns the frees below into
            // no-ops. full was only copied, so it is freed in every case.
            family = sub = nullptr;
        } else {
            // The failed entry already took family and sub, so they are freed through it. The slot
            // is then zeroed because *n did not move and the next face will use it.
            ipFontListFreeContents(*list + *n, 1);
            std::memset(static_cast<void*>(*list + *n), 0, sizeof(IPFontListEntry));
            family = sub = nullptr;
        }
    }
    std::free(full);
    std::free(family);
    std::free(sub);
    return added;
}

// Turns the raw entries into the final list: sorted, trimmed, and handed to doc when there is one.
// From then on doc owns the list and the returned pointer is only borrowed.
IPFontListEntry* finish(IPFontListEntry* list, int n, IPDoc* doc, int* count)
{
    if (n > 1)
        ipFontListSort(list, n);
    // The sort puts names starting with '.' and then empty names last, so cutting from the end
    // removes them all without moving other entries.
    while (n > 0 && (list[n - 1].name[0] == 0 || list[n - 1].name[0] == '.')) {
        ipFontListFreeContents(list + n - 1, 1);
        n--;
    }
    // An empty list is shown as NULL with count 0; the array has to be freed here because nobody
    // else would hold it.
    if (n == 0) {
        std::free(list);
        list = nullptr;
    }
    *count = n;
    if (doc)
        ipDocSetInstalledFontList(doc, list, n);
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Names of files

int ipFontFileHasFontExtension(const char* path)
{
    if (!path)
        return 0;
    std::string s(path);
    return endsWithNoCase(s, ".ttf") || endsWithNoCase(s, ".otf") || endsWithNoCase(s, ".ttc")
        || endsWithNoCase(s, ".otc");
}

// Judges by the name alone; ipFontFileGetCollectionCount also checks the tag in the file.
int ipFontFileIsCollectionName(const char* path)
{
    if (!path)
        return 0;
    std::string s(path);
    return endsWithNoCase(s, ".ttc") || endsWithNoCase(s, ".otc");
}

// Returns where the member's table directory starts, or -1 when the header is no collection, is
// too short or gives an offset outside the file.
int64_t ipFontCollectionSeekFont(const uint8_t* header, size_t headerSize, int64_t fileSize, int index)
{
    if (!header || headerSize < 12 || index < 0 || std::memcmp(header, "ttcf", 4) != 0)
        return -1;
    uint32_t members = readBE32(header + 8);
    if (static_cast<uint32_t>(index) >= members)
        return -1;
    // Offsets of 4 bytes follow the 12-byte header, so member 2 has its offset at 20 and needs a
    // header of at least 24 bytes.
    size_t at = 12 + 4 * static_cast<size_t>(index);
    if (at + 4 > headerSize)
        return -1;
    int64_t offset = readBE32(header + at);
    // A member's table directory needs its 12 bytes inside the file.
    if (offset < 12 || offset + 12 > fileSize)
        return -1;
    return offset;
}

int ipFontFileGetCollectionCount(const char* path)
{
    if (!ipFontFileIsCollectionName(path))
        return 0;
    std::vector<uint8_t> head;
    int64_t size = 0;
    if (!readPrefix(path, &head, 12, &size) || head.size() < 12 || std::memcmp(head.data(), "ttcf", 4) != 0)
        return 0;
    // Held in 64 bits so that the size sum below cannot wrap. Two members need at least 12 + 8 +
    // 12 = 32 bytes.
    uint64_t members = readBE32(head.data() + 8);
    // Each member needs its offset in the header and a table directory.
    if (members == 0 || members > IP_FONT_COLLECTION_MAX
        || 12 + 4 * members + 12 > static_cast<uint64_t>(size))
        return 0;
    return static_cast<int>(members);
}

int ipFontFileIsCFF(const char* path, int memberIndex)
{
    if (!path)
        return 0;
    std::vector<uint8_t> head;
    int64_t size = 0;
    size_t want = 12;
    // The name decides only how much is read: for member 2 that is 24 bytes, enough to reach its
    // offset. A negative index counts as member 0.
    if (ipFontFileIsCollectionName(path))
        want = 12 + 4 * static_cast<size_t>(std::max(memberIndex, 0) + 1);
    if (!readPrefix(path, &head, want, &size) || head.size() < 4)
        return 0;
    int64_t at = 0;
    // Whether it is a collection is settled by the tag. The type of a member stands at its own
    // directory, so the file is opened again to read four bytes there.
    if (std::memcmp(head.data(), "ttcf", 4) == 0) {
        at = ipFontCollectionSeekFont(head.data(), head.size(), size, std::max(memberIndex, 0));
        if (at < 0)
            return 0;
        FILE* f = std::fopen(path, "rb");
        if (!f)
            return 0;
        uint8_t tag[4];
        bool ok = std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(tag, 1, 4, f) == 4;
        std::fclose(f);
        return ok && std::memcmp(tag, "OTTO", 4) == 0;
    }
    return std::memcmp(head.data(), "OTTO", 4) == 0;
}

int ipFontFileReadNames(const char* path, char** fullName, char** family, char** subFamily, int* flags,
    const char* collectionPath, int memberIndex)
{
    // The outputs are cleared before anything can fail, so callers may free them after any return.
    if (fullName)
        *fullName = nullptr;
    if (family)
        *family = nullptr;
    if (subFamily)
        *subFamily = nullptr;
    if (flags)
        *flags = 0;
    // fullName is required; the other outputs may be NULL when the caller has no use for them.
    if (!path || !fullName)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font file");
    IPFeed* feed = ipFileFeedCreate(path, 0, -1);
    if (!feed)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    IPStream* stream = ipStreamCreate(nullptr, nullptr);
    if (!stream) {
        // The stream does not have the feed yet, so it must be closed here directly; after
        // ipStreamSetFeed it is closed through the stream.
        ipFeedClose(feed);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    ipStreamSetFeed(stream, feed);
    int rc = ipGetTTFontNameFromFile(stream, fullName, family, subFamily, path, flags,
        collectionPath ? collectionPath : path, memberIndex);
    ipStreamCloseFeed(stream);
    ipStreamFree(stream);
    // Names may have been set before the failure, so they are freed and cleared: an error returns
    // no names.
    if (rc) {
        std::free(*fullName);
        *fullName = nullptr;
        if (family) {
            std::free(*family);
            *family = nullptr;
        }
        if (subFamily) {
            std::free(*subFamily);
            *subFamily = nullptr;
        }
        return rc;
    }
    *fullName = ownedClean(*fullName);
    if (family)
        *family = ownedClean(*family);
    if (subFamily)
        *subFamily = ownedClean(*subFamily);
    // Success does not promise names: one that is missing or empty after cleaning is NULL, so
    // callers test full before using it.
    return 0;
}

// Appends the members from position n on and returns how many were added; n is passed by value, so
// the caller has to add the result to its own count.
int ipFontListAddCollection(const char* path, IPFontListEntry** list, int* capacity, int n)
{
    int members = ipFontFileGetCollectionCount(path);
    int added = 0;
    for (int i = 0; i < members; i++) {
        char *full = nullptr, *family = nullptr, *sub = nullptr;
        int flags = 0;
        if (ipFontFileReadNames(path, &full, &family, &sub, &flags, path, i) != 0) {
            // A member that cannot be read ends the collection: none of it is kept.
            olkClearError();
            std::free(full);
            ipFontListFreeContents(*list + n, added);
            std::memset(
                static_cast<void*>(*list + n), 0, static_cast<size_t>(added) * sizeof(IPFontListEntry));
            return 0;
        }
        // A member without a full name is passed over without ending the collection. Later entries
        // keep their true member index i, which can then differ from their place among the added
        // entries.
        if (full && *full) {
            if (!reserveEntries(list, capacity, n + added + 1)
                || ipFontListAddEntry(*list, full, path, family, sub, n + added, i, flags) != 0) {
                std::free(full);
                ipFontListFreeContents(*list + n, added + 1);
                std::memset(static_cast<void*>(*list + n), 0,
                    static_cast<size_t>(added + 1) * sizeof(IPFontListEntry));
                return 0;
            }
            added++;
        } else {
            std::free(family);
            std::free(sub);
        }
        // The entry holds its own copy of the full name, unlike family and sub, which it took
        // over.
        std::free(full);
    }
    return added;
}

// ---------------------------------------------------------------------------
// Entries

IPFontListEntry* ipFontListCreate(int count)
{
    if (count <= 0)
        return nullptr;
    return static_cast<IPFontListEntry*>(
        olkcallocArray(static_cast<size_t>(count), sizeof(IPFontListEntry), "ipFontListCreate"));
}

// Frees what the entries own but not the array, and leaves their font pointers alone. The pointers
// are reset, so a second call on the same entries does nothing.
void ipFontListFreeContents(IPFontListEntry* list, int count)
{
    if (!list)
        return;
    for (int i = 0; i < count; i++) {
        IPFontListEntry& e = list[i];
        std::free(e.chars);
        std::free(e.filePath);
        std::free(e.family);
        std::free(e.subFamily);
        std::free(e.familyKey);
        e.chars = nullptr;
        e.numChars = 0;
        e.filePath = e.family = e.subFamily = e.familyKey = nullptr;
        // The entry that names a temporary file deletes it, so the path may stand in one entry
        // only; ipFontListCopy clears it in the copy for this reason.
        if (e.tempFilePath[0]) {
            // lstat looks at the name itself, so a link whose target is gone is still found and
            // removed.
            struct stat st;
            if (lstat(e.tempFilePath, &st) == 0)
                unlink(e.tempFilePath);
            e.tempFilePath[0] = 0;
        }
    }
}

void ipFontListFree(IPFontListEntry* list, int count)
{
    if (!list)
        return;
    ipFontListFreeContents(list, count);
    std::free(list);
}

// Takes over family and subFamily even on failure: with bad arguments they are freed here, later
// they belong to the entry, whose contents the caller must free. The slot must exist and own
// nothing, as its pointers are overwritten.
int ipFontListAddEntry(IPFontListEntry* list, const char* name, const char* filePath, char* family,
    char* subFamily, int n, int collectionIndex, int flags)
{
    if (!list || n < 0) {
        std::free(family);
        std::free(subFamily);
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontListAddEntry");
    }
    IPFontListEntry& e = list[n];
    std::string clean = cleanName(name);
    size_t cut = std::min(clean.size(), sizeof e.name - 1);
    // Moves a cut that falls inside a character back to its start. With room for 5 bytes, "abcd"
    // plus a two-byte letter would be cut at 5, on a continuation byte, and goes back to 4. A name
    // that fits skips the loop.
    while (cut > 0 && cut < clean.size() && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
        cut--;
    std::memcpy(e.name, clean.data(), cut);
    e.name[cut] = 0;
    e.collectionIndex = collectionIndex;
    e.flags = flags;
    e.family = family;
    e.subFamily = subFamily;
    // A missing path is stored as an empty string, so a finished entry has a filePath.
    e.filePath = dupText(filePath ? filePath : "", "System FontList file name");
    if (!e.filePath)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    char key[IP_FONT_NAME_SIZE], familyName[IP_FONT_NAME_SIZE];
    // Works from the cleaned and shortened name in the entry, not from the family argument, so the
    // key matches the name that is kept.
    ipFontNameGetFamilyName(nullptr, key, e.name, familyName, 1);
    e.familyKey = dupText(familyName, "System FontList internal family name");
    if (!e.familyKey)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

// Ordinary names come first, then those starting with '.', then empty ones; finish depends on this
// to trim the end of the list.
int ipFontListCompareEntries(const void* pa, const void* pb)
{
    const auto* a = static_cast<const IPFontListEntry*>(pa);
    const auto* b = static_cast<const IPFontListEntry*>(pb);
    auto rank = [](const IPFontListEntry* e) { return e->name[0] == 0 ? 2 : e->name[0] == '.' ? 1 : 0; };
    int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0) {
        // Reads nameKey without making it, so the keys must be filled in before sorting, as
        // ipFontListSort does.
        if (int c = olkStricmp(a->nameKey, b->nameKey))
            return c < 0 ? -1 : 1;
    }
    // Equal keys keep one order whatever the sort: by file, then by member.
    int c = std::strcmp(a->filePath ? a->filePath : "", b->filePath ? b->filePath : "");
    if (c)
        return c < 0 ? -1 : 1;
    if (a->collectionIndex != b->collectionIndex)
        return a->collectionIndex < b->collectionIndex ? -1 : 1;
    c = std::strcmp(a->name, b->name);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ipFontListSort(IPFontListEntry* list, int count)
{
    if (!list || count < 2)
        return;
    // The keys are made once: the comparison reads them from the entries.
    for (int i = 0; i < count; i++)
        ipFontListEntryKey(&list[i]);
    shell_sort(list, static_cast<size_t>(count), sizeof(IPFontListEntry), ipFontListCompareEntries);
}

// Makes a deep copy of all that the entries own, while font still points to the same object. The
// destination must own nothing beforehand, as it is overwritten without being freed.
int ipFontListCopy(IPFontListEntry* destination, const IPFontListEntry* source, int count)
{
    if (!destination || !source)
        return 0;
    for (int i = 0; i < count; i++) {
        IPFontListEntry& d = destination[i];
        const IPFontListEntry& s = source[i];
        // Copies the plain fields together with the source's pointers. Those are cleared before
        // the first allocation, or a failure would free the source's memory.
        d = s;
        d.filePath = d.family = d.subFamily = d.familyKey = nullptr;
        d.chars = nullptr;
        d.numChars = 0;
        d.tempFilePath[0] = 0; // the source keeps the file it deletes
        // A NULL in the source stays NULL and is no error; the first failed allocation stops the
        // chain.
        bool ok = (!s.filePath || (d.filePath = dupText(s.filePath, "ipFontListCopy")))
            && (!s.family || (d.family = dupText(s.family, "ipFontListCopy")))
            && (!s.subFamily || (d.subFamily = dupText(s.subFamily, "ipFontListCopy")))
            && (!s.familyKey || (d.familyKey = dupText(s.familyKey, "ipFontListCopy")));
        if (ok && s.chars && s.numChars > 0) {
            d.chars = static_cast<IPMappedChar*>(
                olkmalloc(static_cast<size_t>(s.numChars) * sizeof(IPMappedChar), "ipFontListCopy"));
            ok = d.chars != nullptr;
            if (ok) {
                std::memcpy(d.chars, s.chars, static_cast<size_t>(s.numChars) * sizeof(IPMappedChar));
                // Set only once the characters are there, so the count and the array agree.
                d.numChars = s.numChars;
            }
        }
        if (!ok) {
            // Empties only the entry that failed. The copies before it remain complete, and the
            // caller has to free them.
            ipFontListFreeContents(&d, 1);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Accessors

IPFontListEntry* ipFontListGetEntry(IPFontListEntry* list, int n)
{
    // The length of the list is not known here, so keeping n below it is up to the caller.
    return list && n >= 0 ? &list[n] : nullptr;
}

// Unlike ipFontListGetEntry it does not test n at all, so a negative one gives a pointer before
// the list.
IPFontListEntry* ipFontListEntryAt(IPFontListEntry* list, int n)
{
    return list ? &list[n] : nullptr;
}

const char* ipFontListGetFileName(const IPFontListEntry* list, int n)
{
    return list && n >= 0 ? list[n].filePath : nullptr;
}

IPFont* ipFontListGetEntryFont(const IPFontListEntry* list, int n)
{
    return list && n >= 0 ? list[n].font : nullptr;
}

// Like ipFontListGetEntryFont but without the test for a negative n.
IPFont* ipFontListGetFontAt(const IPFontListEntry* list, int n)
{
    return list ? list[n].font : nullptr;
}

// The caller owns the returned copy and must free it. *count stays 0 whenever the result is NULL,
// also when the allocation fails.
IPMappedChar* ipFontListLoadICharArray(const IPFontListEntry* list, int n, int* count)
{
    if (count)
        *count = 0;
    if (!list || n < 0 || !list[n].chars || list[n].numChars <= 0)
        return nullptr;
    size_t bytes = static_cast<size_t>(list[n].numChars) * sizeof(IPMappedChar);
    auto* copy = static_cast<IPMappedChar*>(olkmalloc(bytes, "ipFontListLoadICharArray"));
    if (!copy)
        return nullptr;
    std::memcpy(copy, list[n].chars, bytes);
    if (count)
        *count = list[n].numChars;
    return copy;
}

// A NULL font is a valid search here: it finds the first entry that has no font yet.
int ipFontListIndexOfFont(const IPFontListEntry* list, int count, const IPFont* font)
{
    for (int i = 0; list && i < count; i++)
        if (list[i].font == font)
            return i;
    return -1;
}

// Refuses NULL, so entries without a font are not taken for a match.
int ipFontListFindIndex(const IPFontListEntry* list, int count, const IPFont* font)
{
    return font ? ipFontListIndexOfFont(list, count, font) : -1;
}

// Passes NULL on to the search, so it can return the first entry without a font.
IPFontListEntry* ipFontListFindEntry(IPFontListEntry* list, int count, const IPFont* font)
{
    int i = ipFontListIndexOfFont(list, count, font);
    return i >= 0 ? &list[i] : nullptr;
}

// Hands out the document's own list, not a copy, and builds nothing.
IPFontListEntry* ipDocGetInstalledFontList(const IPDoc* doc, int* count)
{
    if (count)
        *count = doc ? doc->installedFontCount : 0;
    return doc ? doc->installedFontList : nullptr;
}

IPFontListEntry* ipDocInstalledFontListBuilt(IPDoc* doc, int* count)
{
    *count = 0;
    if (!doc)
        return nullptr;
    int n = 0;
    IPFontListEntry* list = ipDocGetInstalledFontList(doc, &n);
    // A list built from the font files is stored in doc by finish, so the next call finds it. An
    // empty result is NULL and not remembered: the next call tries again.
    if (!list)
        list = ipCreateInstalledFontList(nullptr, 0, doc, &n, ipGetSystemFontEnumerator());
    *count = list ? n : 0;
    return list;
}

// The document becomes the owner of the list and frees the one it had.
void ipDocSetInstalledFontList(IPDoc* doc, IPFontListEntry* list, int count)
{
    if (!doc)
        return;
    // Setting the same list again only updates the count; freeing it here would leave the document
    // with a dead pointer.
    if (doc->installedFontList && doc->installedFontList != list)
        ipFontListFree(doc->installedFontList, doc->installedFontCount);
    doc->installedFontList = list;
    doc->installedFontCount = list ? count : 0;
}

IPFontListEntry* ipDocGetFontList(IPDoc* doc, int* count)
{
    return ipDocGetFontListInternal(doc, count);
}

// ---------------------------------------------------------------------------
// Building

int ipFontListScanFolders(const char* const* folders, int count, OLKBuffer* out)
{
    // One Walk serves all folders, so overlapping ones are walked once and the limit on entries
    // holds for the whole scan.
    Walk w;
    for (int i = 0; folders && i < count; i++) {
        if (!folders[i])
            continue;
        OLK_LOG("font Path[%d]: %s", i, folders[i]);
        if (!olkIsDirectory(folders[i])) {
            OLK_LOG("Dir does not exist: %s", folders[i]);
            continue;
        }
        std::string folder = folders[i];
        // Without trailing slashes the joined paths have no double slash; "/" itself is kept,
        // which walkFolder handles separately.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        walkFolder(&w, folder, 0);
    }
    // Sorted again across all folders, since the walk orders names only within each folder.
    sortPaths(&w.files);
    int n = 0;
    for (const std::string& p : w.files) {
        // Stops at the first failed append, so n counts only whole strings, which is what
        // bufferPaths expects.
        if (olkBufferAppend(out, p.c_str(), p.size() + 1) != 0)
            break;
        n++;
    }
    return n;
}

IPFontListEntry* ipCreateInstalledFontList(
    const char* const* folders, int folderCount, IPDoc* doc, int* count, IPSystemFontEnumerator enumerator)
{
    return ipCreateInstalledFontListEx(folders, folderCount, doc, count, enumerator, nullptr, nullptr);
}

IPFontListEntry* ipCreateInstalledFontListEx(const char* const* folders, int folderCount, IPDoc* doc,
    int* count, IPSystemFontEnumerator enumerator, int* source, int* written)
{
    int dummyCount = 0;
    if (!count)
        count = &dummyCount;
    *count = 0;
    if (source)
        *source = IP_FONT_LIST_FROM_NONE;
    if (written)
        *written = 0;
    // Comes before the look at doc, so with system fonts switched off even a list already built is
    // not returned.
    if (ipGetNoSystemFonts())
        return nullptr;
    // The existing list is returned as it is, with *source left at IP_FONT_LIST_FROM_NONE because
    // nothing was loaded.
    if (doc && doc->installedFontList) {
        *count = doc->installedFontCount;
        return doc->installedFontList;
    }
    OLK_LOG("Started Loading systerm fonts");
    int libraryCount = 0;
    char** library = ipGetSystemFontPath(&libraryCount);
    if (!folders || folderCount < 1) {
        folders = library;
        folderCount = libraryCount;
    } else if (!library || libraryCount < 1) {
        // The caller's folders become the system font path only when none is set. A failure here
        // does not stop the build, so its error is cleared.
        ipSetSystemFontPath(folders, folderCount);
        olkClearError();
    }
    // Folders are not needed when an enumerator supplies the files.
    if (!enumerator && (!folders || folderCount < 1)) {
        OLK_LOG("No Font Paths");
        return nullptr;
    }

    // The font files, in byte order: the cache's hash is of this list.
    OLKBuffer* buffer = olkBufferCreate();
    if (!buffer)
        return nullptr;
    std::vector<std::string> paths;
    if (enumerator) {
        int n = 0;
        // The enumerator is called twice: with 1 it fills the buffer with zero-terminated paths,
        // with 0, further down, with IPSystemFontRecord entries.
        if (enumerator(buffer, &n, 1) != 0) {
            olkBufferFree(buffer);
            return nullptr;
        }
        for (std::string& p : bufferPaths(buffer, n))
            if (ipFontFileHasFontExtension(p.c_str()))
                paths.push_back(std::move(p));
        // The enumerator's order is unknown, while the cache and the binary search below need the
        // paths sorted. The folder scan sorts them itself.
        sortPaths(&paths);
    } else {
        int n = ipFontListScanFolders(folders, folderCount, buffer);
        paths = bufferPaths(buffer, n);
    }
    // The paths have been copied out, so the buffer can be used again for the records.
    olkBufferReset(buffer);
    OLK_LOG("%d font files", static_cast<int>(paths.size()));
    std::vector<const char*> array;
    // These pointers lead into the strings of paths, so paths must stay unchanged until the cache
    // has been written at the end.
    for (const std::string& p : paths)
        array.push_back(p.c_str());
    const char* const* pathArray = array.empty() ? nullptr : array.data();
    int pathCount = static_cast<int>(array.size());

    char cachePath[600];
    ipGetFontCachePath(cachePath, sizeof cachePath);
    if (cachePath[0]) {
        OLK_LOG("fontCachePath = %s", cachePath);
        int n = 0;
        OLKErrorState saved;
        // A missing or outdated cache is normal, so the error state is put back to what it was
        // before the attempt.
        olkErrorSave(&saved);
        IPFontListEntry* cached = ipFontListLoadFromCache(doc, cachePath, pathArray, pathCount, &n);
        olkErrorRestore(&saved);
        if (cached) {
            OLK_LOG("loaded %d fonts from cache file: %s", n, cachePath);
            *count = n;
            if (source)
                *source = IP_FONT_LIST_FROM_CACHE;
            olkBufferFree(buffer);
            return cached;
        }
        OLK_LOG("failed to load fonts from cache file: %s", cachePath);
    } else {
        OLK_LOG("No font Cache");
    }
    // Tested only after the cache was tried; doc is left as it was.
    if (paths.empty()) {
        OLK_LOG("Quitting due to numFontFiles == 0");
        olkBufferFree(buffer);
        return nullptr;
    }

    IPFontListEntry* list = nullptr;
    int capacity = 0, n = 0;
    if (!enumerator) {
        OLK_LOG("func == NULL");
        for (const std::string& p : paths) {
            OLK_LOG("Adding font: %s", p.c_str());
            // The two helpers count differently: ipFontListAddCollection returns the number added,
            // addFile raises n itself.
            if (ipFontFileIsCollectionName(p.c_str()))
                n += ipFontListAddCollection(p.c_str(), &list, &capacity, n);
            else
                addFile(&list, &capacity, &n, p.c_str(), nullptr);
        }
        if (source)
            *source = IP_FONT_LIST_FROM_FOLDERS;
    } else {
        int records = 0;
        if (enumerator(buffer, &records, 0) != 0) {
            olkBufferFree(buffer);
            return nullptr;
        }
        OLK_LOG("Read %d font names", records);
        size_t available = olkBufferGetLength(buffer) / sizeof(IPSystemFontRecord);
        // Limits the claimed count to whole records in the buffer: 10 claimed with bytes for 7
        // gives 7, and a negative count gives 0.
        records = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(records, 0)), available));
        std::vector<IPSystemFontRecord> recs(static_cast<size_t>(records));
        if (records > 0)
            std::memcpy(recs.data(), olkBufferGetData(buffer), recs.size() * sizeof(IPSystemFontRecord));
        for (IPSystemFontRecord& r : recs) {
            // The comparisons below read these arrays as strings, so a full one must be given its
            // final zero first.
            r.filePath[sizeof r.filePath - 1] = 0;
            r.faceName[sizeof r.faceName - 1] = 0;
        }
        // Brings the records of one file together, so remembering the last path is enough to spot
        // repeats. Being stable, it keeps the enumerator's order among equal records, which
        // settles the face name tried first.
        std::stable_sort(
            recs.begin(), recs.end(), [](const IPSystemFontRecord& a, const IPSystemFontRecord& b) {
                int c = std::strcmp(a.filePath, b.filePath);
                return c != 0 ? c < 0 : a.collectionIndex < b.collectionIndex;
            });
        std::string last;
        for (const IPSystemFontRecord& r : recs) {
            if (r.faceName[0] == '@')
                continue;
            // Only files from the first call are used, as the cache is checked against and written
            // with that list.
            if (!std::binary_search(paths.begin(), paths.end(), std::string(r.filePath)))
                continue;
            // last is set only when a file gave an entry, so after a failure the next record of
            // the same file is tried, perhaps with another face name.
            if (last == r.filePath)
                continue;
            if (ipFontFileIsCollectionName(r.filePath)) {
                // The first record brings in the whole collection, whatever member it names; the
                // file's other records are then skipped.
                int added = ipFontListAddCollection(r.filePath, &list, &capacity, n);
                n += added;
                if (added)
                    last = r.filePath;
            } else if (addFile(&list, &capacity, &n, r.filePath, r.faceName)) {
                last = r.filePath;
            }
        }
        if (source)
            *source = IP_FONT_LIST_FROM_ENUMERATOR;
    }
    olkBufferFree(buffer);
    list = finish(list, n, doc, count);
    // Written after finish, so the cache holds the sorted and trimmed list. An empty list is not
    // written.
    if (cachePath[0] && list) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        int rc = ipFontListWriteToCache(cachePath, list, *count, pathArray, pathCount);
        if (rc)
            OLK_LOG("ipFontListWriteToCache failed: %s", cachePath);
        else if (written)
            *written = 1;
        // A cache that cannot be written does not spoil the list, so its error is dropped and only
        // *written tells of it.
        olkErrorRestore(&saved);
    }
    // Without a doc the list belongs to the caller, who frees it with ipFontListFree and *count;
    // with one it belongs to doc.
    return list;
}
