// The EC name table: keys and values read from "ecnames.txt" of the CMap folder.
#include "ipecnames.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "ipsettings.h"

#include <cerrno>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Files beyond this size are not EC name tables.
constexpr int64_t kMaxFileSize = 4 * 1024 * 1024;

// A line end: any control character but the text's terminator.
bool isControl(char c)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
    // signed and passing as line ends.
    return c != 0 && static_cast<unsigned char>(c) < 0x20;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Splits the text in place: keys and values in the table point into the buffer, so it must be
// writable and outlive the table. The first pass counts lines to size the array, the second cuts
// them up. A text with no entries still gives a table, holding just the end mark.
int ipParseECNames(char* text, IPECName** tableOut)
{
    *tableOut = nullptr;
    // Every run of control characters ends one line.
    size_t lines = 0;
    for (char* p = text; *p;) {
        while (*p && !isControl(*p))
            p++;
        lines++;
        while (*p && isControl(*p))
            p++;
    }
    // The count is an upper bound, since blank lines are counted but fill no entry. The extra
    // zeroed entry leaves a null key at the end, which the lookups stop on.
    auto* table = static_cast<IPECName*>(olkcallocArray(lines + 1, sizeof(IPECName), "ipReadECNames"));
    if (!table)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    size_t n = 0;
    char* p = text;
    while (n < lines && *p) {
        while (isBlank(*p) || isControl(*p))
            p++;
        if (!*p)
            break;
        char* end = p;
        while (*end && !isControl(*end))
            end++;
        char* colon = static_cast<char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
        // A line without ':' ends the table.
        if (!colon)
            break;
        *colon = 0;
        char* value = colon + 1;
        while (isBlank(*value))
            value++;
        // The next start is taken before the line end is overwritten with 0. At the end of the
        // text it stays on the terminator, so the loop never steps past the buffer.
        char* next = *end ? end + 1 : end;
        *end = 0;
        table[n++] = {p, value};
        p = next;
    }
    *tableOut = table;
    return 0;
}

int ipReadECNames()
{
    std::string path = std::string(ipGetCMapDir()) + "/ecnames.txt";
    // A file that cannot be read leaves the table as it was.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Open failed on '%s'; reason '%s'", path.c_str(), std::strerror(errno));
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        bytes.append(block, n);
        // Checked after each block of up to 4096 bytes, so an oversized file is given up early
        // instead of being read whole.
        if (static_cast<int64_t>(bytes.size()) > kMaxFileSize) {
            std::fclose(f);
            return OLK_SET_ERROR(OLK_E_LIMIT, "Open failed on '%s'; reason '%s'", path.c_str(), "too large");
        }
    }
    std::fclose(f);
    auto* text = static_cast<char*>(olkmalloc(bytes.size() + 1, "ipReadECNames"));
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::memcpy(text, bytes.data(), bytes.size());
    // The parser finds its end by this zero byte; a zero byte inside the file would end the table
    // there.
    text[bytes.size()] = 0;
    IPECName* table = nullptr;
    if (int rc = ipParseECNames(text, &table)) {
        std::free(text);
        return rc;
    }
    // The text goes along with the table because the entries point into it. It is freed here only
    // when parsing fails.
    ipSetECNames(table, text);
    return 0;
}

// Goes from value to key by exact, case-sensitive comparison; with duplicate values the first line
// of the file wins.
const char* ipECNamesLookup(const char* name)
{
    IPECName* table = ipGetGlobal() ? ipGetECNames() : nullptr;
    if (!table || !name)
        return nullptr;
    for (IPECName* e = table; e->key; ++e)
        if (e->value && std::strcmp(e->value, name) == 0)
            return e->key;
    return nullptr;
}

const char* ipECNamesLookupIstr(const IChar* name)
{
    if (!name)
        return nullptr;
    char* utf8 = istrtoUTF8Alloc(name);
    if (!utf8)
        return nullptr;
    const char* key = ipECNamesLookup(utf8);
    std::free(utf8);
    return key;
}

// The opposite direction to ipECNamesLookup: takes a key and gives its value, which stays owned by
// the table.
const char* ipECNameLookup(const char* key)
{
    IPECName* table = ipGetGlobal() ? ipGetECNames() : nullptr;
    if (!table || !key)
        return nullptr;
    for (IPECName* e = table; e->key; ++e)
        if (std::strcmp(e->key, key) == 0)
            return e->value;
    return nullptr;
}

int ipECNamesHasName(const char* name)
{
    IPECName* table = ipGetGlobal() ? ipGetECNames() : nullptr;
    if (!table || !name)
        return 0;
    std::string text = name;
    size_t plus = text.find('+');
    if (plus != std::string::npos) {
        bool ascii = true;
        for (size_t i = 0; i < plus; i++)
            ascii = ascii && static_cast<unsigned char>(text[i]) <= 126;
        // An ASCII part before '+' is dropped as a prefix, so "ABCDEF+Song" is looked up as
        // "Song". If that part holds a byte above 126 it is taken as the name itself, and what
        // follows the '+' is dropped.
        text = ascii ? text.substr(plus + 1) : text.substr(0, plus);
    }
    for (IPECName* e = table; e->key; ++e)
        if (e->value && text == e->value)
            return 1;
    return 0;
}
