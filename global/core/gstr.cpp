// The message table.
#include "global/core/gstr.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Loads a tab-separated file of translations into memory and looks up English texts in it.
// ipGStrInit reads the whole file, parseGStr cuts the buffer into key and value strings in place,
// and the entries are then sorted so that ipGStr can binary-search the table held by the global
// record. Entries point into the text buffer, so both must live equally long, and ipGStrFree
// releases them together. Sorting and lookup must share compareNoCase, or the search would miss
// entries.
int asciiLower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Keys compare as 8-bit strings ignoring ASCII case (whatever the locale).
int compareNoCase(const char* a, const char* b)
{
    // Ends at the first difference or at the shared terminator, so a prefix sorts before the
    // longer string: "Open" against "open file" gives 0 - 32 = -32.
    for (;; ++a, ++b) {
        int ca = asciiLower(static_cast<unsigned char>(*a));
        int cb = asciiLower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca)
            return ca - cb;
    }
}

int compareEntries(const void* a, const void* b)
{
    return compareNoCase(static_cast<const GStrEntry*>(a)->key,
                         static_cast<const GStrEntry*>(b)->key);
}

// "\n", "\r", "\t"; a backslash before anything else stands for that character.
void unescape(char* s)
{
    // Works in place: an escape turns two bytes into one, so out never overtakes in. A lone
    // backslash at the very end is kept.
    char* out = s;
    for (const char* in = s; *in; ++in) {
        if (*in == '\\' && in[1]) {
            ++in;
            switch (*in) {
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            default: *out++ = *in; break;
            }
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

// The argument signature of a printf format: for each directive its '*'s,
// length modifiers and conversion. "%%" takes no argument.
std::string directives(const char* s)
{
    // For example, "%-5.2lf of %d" gives "lf d ": flags, width and precision digits are dropped,
    // so a translation may change them.
    std::string sig;
    for (const char* p = s; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // strchr also finds the terminator of its set, so without the test of *p the scan would
        // run past the end of s.
        while (*p && std::strchr("-+ #0'", *p))
            ++p;
        while (*p && (*p == '*' || (*p >= '0' && *p <= '9') || *p == '.' || *p == '$')) {
            if (*p == '*' || *p == '$')
                sig += *p;
            ++p;
        }
        while (*p && std::strchr("hlLqjzt", *p))
            sig += *p++;
        if (!*p)
            break;
        sig += *p;
        sig += ' ';
    }
    return sig;
}

bool addEntry(GStrTable* t, const char* key, const char* value)
{
    if (t->count == t->capacity) {
        // Capacity goes 64, 128, 256 and so on. If realloc fails, t->entries still holds the old
        // array, which ipGStrFree can release.
        int capacity = t->capacity ? t->capacity * 2 : 64;
        auto* grown = static_cast<GStrEntry*>(
            std::realloc(t->entries, static_cast<size_t>(capacity) * sizeof(GStrEntry)));
        if (!grown) {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "parseGStr");
            return false;
        }
        t->entries = grown;
        t->capacity = capacity;
    }
    t->entries[t->count++] = GStrEntry{key, value};
    return true;
}

} // namespace

int parseGStr(GStrTable* table)
{
    bool loggedMissingTab = false;
    char* p = table->text;
    while (*p) {
        // Skipping whole runs of line ends means that blank lines and "\r\n" pairs make no
        // entries.
        while (*p == '\n' || *p == '\r')
            ++p;
        if (!*p)
            break;
        char* line = p;
        // A line end straight after a backslash does not end the entry; in a value, unescape later
        // reduces that pair to the bare line end.
        while (*p && !((*p == '\n' || *p == '\r') && p > line && p[-1] != '\\'))
            ++p;
        if (*p)
            *p++ = 0;
        // The search starts at the second character, so a key is never cut to nothing by a leading
        // tab. The line has at least one character, so line + 1 is within the text.
        char* tab = std::strchr(line + 1, '\t');
        if (tab) {
            *tab = 0;
            if (!addEntry(table, line, tab + 1))
                return OLK_E_OUT_OF_MEMORY;
        } else {
            if (!loggedMissingTab) {
                olkLog(__FILE__, __LINE__, "parseGStr", "Missing tab in gstr file - %s\n", line);
                loggedMissingTab = true;
            }
            if (!addEntry(table, "", line))
                return OLK_E_OUT_OF_MEMORY;
        }
    }
    return 0;
}

GStrTable* ipGStrInit(const char* path)
{
    // The core reads the table with the C library alone: the file module sits above it.
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    // Stays 0 when opening or seeking fails, so a missing, unseekable or empty file takes the same
    // error path.
    int64_t size = 0;
    if (f && fseeko(f, 0, SEEK_END) == 0)
        size = ftello(f);
    if (size <= 0 || !f || fseeko(f, 0, SEEK_SET) != 0) {
        if (f)
            std::fclose(f);
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot load '%s'", path ? path : "");
        return nullptr;
    }
    auto* table = static_cast<GStrTable*>(olkcalloc(sizeof(GStrTable), "ipGStrInit"));
    if (table)
        table->text = static_cast<char*>(olkmalloc(static_cast<size_t>(size) + 1, "ipGStrInit(2)"));
    if (!table || !table->text) {
        std::fclose(f);
        ipGStrFree(table);
        return nullptr;
    }
    size_t got = std::fread(table->text, 1, static_cast<size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<size_t>(size)) {
        OLK_SET_ERROR(OLK_E_READ_FAILED, "%s", path);
        ipGStrFree(table);
        return nullptr;
    }
    // parseGStr scans up to this terminator, for which one byte more than the file size was
    // allocated.
    table->text[size] = 0;
    if (parseGStr(table) != 0) {
        ipGStrFree(table);
        return nullptr;
    }
    std::stable_sort(table->entries, table->entries + table->count,
                     [](const GStrEntry& a, const GStrEntry& b) { return compareEntries(&a, &b) < 0; });
    for (int i = 0; i < table->count; ++i) {
        GStrEntry& e = table->entries[i];
        // The cast is allowed because values point into the table's own writable text buffer.
        unescape(const_cast<char*>(e.value));
        // The caller formats the translation with the arguments of the key: a
        // translation with other directives would read the wrong arguments.
        if (directives(e.key) != directives(e.value)) {
            olkLog(__FILE__, __LINE__, "ipGStrInit",
                   "Format directives differ in gstr entry - %s\n", e.key);
            e.value = e.key;
        }
    }
    return table;
}

const char* ipGStr(const char* english)
{
    OLKGlobal* g = olkGlobalGet();
    const GStrTable* t = g ? g->messageTable : nullptr;
    if (!t || !english)
        return english;
    int low = 0, high = t->count;
    // The range is low up to but excluding high. Because low moves to probe and not past it, the
    // break is needed: with low 3 and high 4, probe is 3 and would stay 3 for ever.
    while (low < high) {
        int probe = (low + high) / 2;
        int c = compareNoCase(english, t->entries[probe].key);
        if (c == 0)
            return t->entries[probe].value;
        if (c < 0) {
            if (high == probe)
                break;
            high = probe;
        } else {
            if (low == probe)
                break;
            low = probe;
        }
    }
    return english;
}

void ipGStrFree(GStrTable* table)
{
    if (!table)
        return;
    std::free(table->entries);
    std::free(table->text);
    std::free(table);
}
