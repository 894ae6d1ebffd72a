// Lookup lists: reading, sorting and searching.
#include "global/lookup/lookup.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/language/hyphenate.h"
#include "global/text/ichar.h"
#include "global/text/utils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The key of an entry ends at its first ':' or at its end.
bool keyEnds(IChar u)
{
    return u == 0 || u == ':';
}

IChar lower(IChar u)
{
    return u ? icharToLower(u) : 0;
}

// A key matches a whole word only: after it the text must end, or go on with
// a blank or a unit that is no letter or digit. A '/' belongs to the word
// when some key holds one.
bool isWordEnd(IChar u, int slashInKeys)
{
    if (u == 0 || icharIsSpace(u))
        return true;
    if (icharIsAlpha(u) || icharIsDigit(u))
        return false;
    return !(u == '/' && slashInKeys);
}

// Orders two entries by key, ignoring case.
int compareKeys(const void* a, const void* b)
{
    const IChar* x = *static_cast<IChar* const*>(a);
    const IChar* y = *static_cast<IChar* const*>(b);
    for (size_t i = 0;; i++) {
        IChar u = keyEnds(x[i]) ? 0 : lower(x[i]);
        IChar v = keyEnds(y[i]) ? 0 : lower(y[i]);
        if (u != v)
            return int(u) - int(v);
        if (u == 0)
            return 0;
    }
}

// The text at a word start against a key: 0 when the key matches (matched
// receives how many units of the text it covers), otherwise the order of the
// text against the key. A plural is accepted both ways: the text may carry one
// more 's' before its word end, the key one more 's' where the word ends.
int compareText(const IChar* text, const IChar* key, int slashInKeys, size_t* matched)
{
    for (size_t i = 0;; i++) {
        IChar c = text[i];
        if (keyEnds(key[i])) {
            if (isWordEnd(c, slashInKeys) || (lower(c) == 's' && isWordEnd(text[i + 1], slashInKeys))) {
                *matched = i;
                return 0;
            }
            return int(lower(c));
        }
        IChar k = lower(key[i]);
        IChar t = lower(c);
        if (t != k) {
            if (k == 's' && keyEnds(key[i + 1]) && isWordEnd(c, slashInKeys)) {
                *matched = i;
                return 0;
            }
            return int(t) - int(k);
        }
    }
}

// The first n units of the text, followed by an 's' when extraS is set,
// against a key, exactly but for case.
int compareExact(const IChar* text, size_t n, int extraS, const IChar* key)
{
    for (size_t i = 0;; i++) {
        IChar t = i < n ? lower(text[i]) : (i == n && extraS ? IChar('s') : IChar(0));
        IChar k = keyEnds(key[i]) ? 0 : lower(key[i]);
        if (t != k)
            return int(t) - int(k);
        if (t == 0)
            return 0;
    }
}

// The entry the comparison (text against an entry, <0, 0, >0) finds in the
// sorted list by binary search, or NULL.
template <typename Compare> const IChar* searchList(const LookupList* list, Compare compare)
{
    int lo = 0;
    int hi = list->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int order = compare(list->entries[mid]);
        if (order == 0)
            return list->entries[mid];
        if (order < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

const IChar* searchText(const IChar* text, const LookupList* list, size_t* matched)
{
    return searchList(
        list, [&](const IChar* entry) { return compareText(text, entry, list->slashInKeys, matched); });
}

const IChar* searchExact(const IChar* text, size_t n, int extraS, const LookupList* list)
{
    return searchList(list, [&](const IChar* entry) { return compareExact(text, n, extraS, entry); });
}

// The entry matching the text at a word start, or NULL.
const IChar* searchAt(const IChar* text, const LookupList* list, size_t* matched)
{
    if (const IChar* hit = searchText(text, list, matched))
        return hit;
    // The plural tolerance does not keep the list's order, so a binary search
    // can step past "dog" while looking at "dogs": look for the singular and
    // the plural of the word itself too.
    size_t word = 0;
    while (!isWordEnd(text[word], list->slashInKeys))
        word++;
    if (word >= 2 && lower(text[word - 1]) == 's') {
        if (const IChar* hit = searchExact(text, word - 1, 0, list)) {
            *matched = word - 1;
            return hit;
        }
    }
    if (word >= 1) {
        if (const IChar* hit = searchExact(text, word, 1, list)) {
            *matched = word;
            return hit;
        }
    }
    return nullptr;
}

IChar* entryOf(const unsigned char* start, size_t length)
{
    IChar* entry = static_cast<IChar*>(olkmalloc((length + 1) * sizeof(IChar), "lookup list"));
    if (!entry)
        return nullptr;
    for (size_t i = 0; i < length; i++)
        entry[i] = start[i];
    entry[length] = 0;
    return entry;
}

// Units below the blank after a line end: further line ends, blank lines,
// control characters.
const unsigned char* skipControls(const unsigned char* p)
{
    while (*p && *p < ' ')
        p++;
    return p;
}

LookupList* parseFailed(LookupList* list)
{
    lookupFree(list);
    OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for lookup list");
    return nullptr;
}

} // namespace

LookupList* lookupParse(const char* text)
{
    if (!text)
        text = "";
    // Count the lines first. A text that starts with line ends gives no
    // empty first entry.
    const unsigned char* begin = skipControls(reinterpret_cast<const unsigned char*>(text));
    size_t count = 0;
    for (const unsigned char* p = begin; *p;) {
        if (count == size_t(kLookupMaxEntries)) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for lookup list");
            return nullptr;
        }
        count++;
        while (*p && *p != '\n' && *p != '\r')
            p++;
        p = skipControls(p);
    }
    auto* list = static_cast<LookupList*>(olkcalloc(sizeof(LookupList), "Lookup struct"));
    if (!list)
        return parseFailed(nullptr);
    if (count) {
        list->entries = static_cast<IChar**>(olkcallocArray(count, sizeof(IChar*), "Lookup struct"));
        if (!list->entries)
            return parseFailed(list);
    }
    for (const unsigned char* p = begin; *p;) {
        const unsigned char* start = p;
        while (*p && *p != '\n' && *p != '\r')
            p++;
        IChar* entry = entryOf(start, size_t(p - start));
        if (!entry)
            return parseFailed(list);
        list->entries[list->count++] = entry;
        for (const IChar* u = entry; !keyEnds(*u); u++) {
            if (*u == '/')
                list->slashInKeys = 1;
        }
        p = skipControls(p);
    }
    return list;
}

LookupList* lookupRead(const char* path)
{
    int fd = olkOpen(path);
    if (fd < 0) {
        int reason = errno;
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open %s - %s", path ? path : "", std::strerror(reason));
        return nullptr;
    }
    // Only a regular file has a size to read: a folder, a pipe or a device
    // would read nothing or never end.
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        int reason = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(fd);
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open %s - %s", path, std::strerror(reason));
        return nullptr;
    }
    if (status.st_size > kLookupMaxFileBytes) {
        close(fd);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for lookup list %s", path);
        return nullptr;
    }
    size_t size = size_t(status.st_size);
    char* buffer = static_cast<char*>(olkmalloc(size + 1, "lookup list"));
    if (!buffer) {
        close(fd);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for lookup list %s", path);
        return nullptr;
    }
    // The file may shrink while it is read: keep what was there.
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    buffer[got] = 0;
    LookupList* list = lookupParse(buffer);
    std::free(buffer);
    if (!list)
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for lookup list %s", path);
    return list;
}

LookupList* lookupLoad(const char* path)
{
    LookupList* list = lookupRead(path);
    if (list && list->count > 1)
        shell_sort(list->entries, size_t(list->count), sizeof(IChar*), compareKeys);
    return list;
}

void lookupFree(LookupList* list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; i++)
        std::free(list->entries[i]);
    std::free(list->entries);
    std::free(list);
}

int lookupScore(const IChar* text)
{
    if (!text || !icharIsUpper(text[0]))
        return 0;
    return icharIsUpper(text[1]) ? 2 : 1;
}

const IChar* lookupFind(
    const IChar* text, const LookupList* list, int all, const IChar** matchStart, const IChar** matchEnd)
{
    if (!text || !list || list->count <= 0 || text[0] == 0 || text[1] == 0)
        return nullptr;
    const IChar* best = nullptr;
    const IChar* bestStart = nullptr;
    size_t bestMatched = 0;
    int bestScore = -1;
    const IChar* p = text;
    while (*p) {
        const IChar* start = p;
        if (*start == '(')
            start++;
        size_t matched = 0;
        const IChar* hit = *start ? searchAt(start, list, &matched) : nullptr;
        if (hit) {
            int score = lookupScore(start);
            if (score > bestScore) {
                best = hit;
                bestStart = start;
                bestMatched = matched;
                bestScore = score;
            }
            if (!all)
                break;
        }
        while (*p && !icharIsSpace(*p))
            p++;
        while (*p && icharIsSpace(*p))
            p++;
    }
    if (!best)
        return nullptr;
    if (matchStart && matchEnd) {
        *matchStart = bestStart;
        *matchEnd = bestStart + bestMatched;
    }
    const IChar* colon = best;
    while (!keyEnds(*colon))
        colon++;
    return *colon == ':' ? colon + 1 : best;
}

const IChar* lookupFindAll(const IChar* text, const LookupList* list)
{
    return lookupFind(text, list, 1, nullptr, nullptr);
}

int wordListCompareStemmed(const char* key, const char* entry)
{
    if (!key || !entry)
        return key ? 1 : (entry ? -1 : 0);
    // The stemmer works in place and never lengthens a word; an entry too long
    // for the work buffer is stemmed from its first 199 bytes.
    char stem[200];
    size_t length = std::strlen(entry);
    if (length < sizeof stem) {
        olkStrcpy(stem, entry);
    } else {
        std::memcpy(stem, entry, sizeof stem - 1);
        stem[sizeof stem - 1] = 0;
    }
    olkStemWord(stem);
    if (std::strcmp(key, stem) == 0)
        return 0;
    const auto* a = reinterpret_cast<const unsigned char*>(key);
    const auto* b = reinterpret_cast<const unsigned char*>(entry);
    for (;; a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}
