// The EC name table: keys and values read from "ecnames.txt" of the CMap folder.
#include "ipecnames.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Files beyond this size are not EC name tables.
constexpr long kMaxFileSize = 4 * 1024 * 1024;

} // namespace

int ipReadECNames()
{
    std::string path = std::string(ipGetCMapDir()) + "/ecnames.txt";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        ipSetECNames(nullptr, nullptr);
        return 0;
    }
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && bytes.size() < kMaxFileSize)
        bytes.append(block, n);
    std::fclose(f);
    auto* text = static_cast<char*>(olkmalloc(bytes.size() + 1, "EC names"));
    if (!text)
        return olkGetError();
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = 0;
    // Split in place into key and value texts.
    std::vector<IPECName> entries;
    char* line = text;
    while (line && *line) {
        char* next = std::strpbrk(line, "\r\n");
        if (next) {
            *next++ = 0;
            while (*next == '\r' || *next == '\n')
                ++next;
        }
        if (char* colon = std::strchr(line, ':')) {
            *colon = 0;
            entries.push_back({line, colon + 1});
        }
        line = next;
    }
    auto* table = static_cast<IPECName*>(olkcallocArray(entries.size() + 1, sizeof(IPECName), "EC name table"));
    if (!table) {
        std::free(text);
        return olkGetError();
    }
    for (size_t i = 0; i < entries.size(); i++)
        table[i] = entries[i];
    ipSetECNames(table, text);
    return 0;
}

const char* ipECNameLookup(const char* key)
{
    IPECName* table = ipGetECNames();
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
        text = ascii ? text.substr(plus + 1) : text.substr(0, plus);
    }
    for (IPECName* e = table; e->key; ++e)
        if (e->value && text == e->value)
            return 1;
    return 0;
}
