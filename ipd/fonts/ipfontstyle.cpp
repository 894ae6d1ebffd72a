// Font name keys, families and styles: a font name reduced to the letters
// and digits that identify it (subset tags and encoding suffixes gone, the
// vendor's PS/MT marks dropped after the family), so that names from PDF
// files and from installed font files compare.
#include "ipfontlist.h"

#include "global/core/olkmalloc.h"
#include "global/text/utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kKeySize = IP_FONT_NAME_SIZE;

// Copies text into a buffer of size bytes, cutting it when too long and ending it with a zero.
void copyOut(char* out, size_t size, const std::string& text)
{
    if (!out || size == 0)
        return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // A cut moves back to the start of a UTF-8 character. With size 3, the bytes 61 C3 A9 would be
    // cut before A9, a continuation byte, so only 61 is kept.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Every "PS" and every "MT" pair removed.
std::string dropMarks(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // One pass from left to right, matching capitals only: a pair formed by a removal stays,
        // so PPSS becomes PS.
        if (i + 1 < s.size() && ((s[i] == 'P' && s[i + 1] == 'S') || (s[i] == 'M' && s[i + 1] == 'T'))) {
            i++;
            continue;
        }
        out += s[i];
    }
    return out;
}

char* heapCopy(const char* text, size_t size, const char* tag)
{
    auto* out = static_cast<char*>(olkcalloc(size, tag));
    if (out && text)
        copyOut(out, size, text);
    return out;
}

} // namespace

// Removes the first match in place, whatever its case. The word has no hyphen, so the name must
// already be reduced to letters and digits: ArialIdentityH becomes Arial.
void ipFontNameRemoveIdentityH(char* name)
{
    if (!name)
        return;
    static const char kWord[] = "identityh";
    size_t n = std::strlen(name), w = sizeof kWord - 1;
    for (size_t i = 0; i + w <= n; i++) {
        bool match = true;
        for (size_t k = 0; k < w && match; k++) {
            char c = name[i + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            match = c == kWord[k];
        }
        if (match) {
            std::memmove(name + i, name + i + w, n - i - w + 1);
            return;
        }
    }
}

// Drops leading digits only when a plus follows them: 123+Arial becomes Arial, while 123Arial is
// unchanged.
void ipFontNameStripNumericTag(char* name)
{
    if (!name)
        return;
    size_t i = 0;
    while (name[i] >= '0' && name[i] <= '9')
        i++;
    if (name[i] == '+')
        std::memmove(name, name + i + 1, std::strlen(name + i + 1) + 1);
}

// Builds the comparison key and the family from one name. Either output may be null; otherwise it
// must hold kKeySize bytes. A non-empty givenFamily replaces the computed family, and psmt asks
// for the PS and MT marks to be dropped.
void ipFontNameGetFamilyNameEx(
    char* key, IPFont* font, const char* name, char* family, int psmt, const char* givenFamily)
{
    if (key)
        key[0] = 0;
    if (family)
        family[0] = 0;
    const char* untagged = olkStripSubsetTag(name ? name : "");
    std::string rest = untagged;
    // This ending goes first so that the plus test below counts from the right place: Arial+ABCD*2
    // loses both endings and becomes Arial.
    if (rest.size() > 2 && rest.compare(rest.size() - 2, 2, "*2") == 0)
        rest.erase(rest.size() - 2);
    if (rest.size() > 6 && rest[rest.size() - 5] == '+')
        rest.erase(rest.size() - 5);
    std::string k;
    {
        std::string buffer = rest;
        utf8KeepAlnum(&buffer[0]);
        // The helpers shorten the text in place, so the string's length must be brought back to
        // the new terminator.
        buffer.resize(std::strlen(buffer.c_str()));
        ipFontNameRemoveIdentityH(&buffer[0]);
        k = buffer.c_str();
    }
    // A name such as Identity-H reduces to nothing; it keeps its untagged text so that the key is
    // not empty.
    if (k.empty())
        k = untagged;
    std::string fam;
    if (givenFamily && givenFamily[0]) {
        fam = givenFamily;
    } else {
        char clean[IP_FONT_NAME_SIZE];
        ipFontGetCleanName(font, clean, untagged);
        fam = clean;
    }
    if (fam.empty())
        fam = untagged;
    if (psmt) {
        // With the family TimesNewRoman, TimesNewRomanPSBoldMT becomes TimesNewRomanBold. When the
        // family is not in the key, only a final PSMT or MT goes, and the length tests keep short
        // names from vanishing: AMT stays, and PSMT becomes PS.
        size_t at = fam.empty() ? std::string::npos : k.find(fam);
        if (at != std::string::npos) {
            // The bytes before the family stay; after it the marks go.
            k = k.substr(0, at) + fam + dropMarks(k.substr(at + fam.size()));
        } else if (k.size() > 3 && k.compare(k.size() - 2, 2, "MT") == 0) {
            k.erase(k.size() - (k.size() > 4 && k.compare(k.size() - 4, 4, "PSMT") == 0 ? 4 : 2));
        }
    }
    copyOut(key, kKeySize, k);
    copyOut(family, kKeySize, fam);
}

void ipFontNameGetFamilyName(IPFont* font, char* key, const char* name, char* family, int psmt)
{
    ipFontNameGetFamilyNameEx(key, font, name, family, psmt, nullptr);
}

// Drops the PS and MT marks, as ipFontListEntryKey does, so that the two keys compare.
void ipFontGetNameKey(IPFont* font, char* key)
{
    char name[100];
    ipFontGetName(font, name, sizeof name);
    ipFontNameGetFamilyName(font, key, name, nullptr, 1);
}

// The key is computed on first use and kept in the entry, which owns the returned string. Code
// that changes the entry's name must also clear nameKey.
const char* ipFontListEntryKey(IPFontListEntry* entry)
{
    if (!entry)
        return "";
    if (!entry->nameKey[0] && entry->name[0]) {
        // The key is built in a full-size buffer because the call writes up to kKeySize bytes; it
        // is then cut to the size of nameKey.
        char key[kKeySize];
        ipFontNameGetFamilyNameEx(key, entry->font, entry->name, nullptr, 1, entry->familyKey);
        copyOut(entry->nameKey, sizeof entry->nameKey, key);
    }
    return entry->nameKey;
}

// The family is cached in the entry, but the caller gets a new heap copy to free. The list's
// length is not known here, so n must be in range.
char* ipFontListGetFamilyName(IPFontListEntry* list, int n)
{
    if (!list || n < 0)
        return nullptr;
    IPFontListEntry& e = list[n];
    if (!e.family) {
        char key[kKeySize], family[kKeySize];
        ipFontNameGetFamilyNameEx(key, e.font, e.name, family, 1, nullptr);
        e.family = heapCopy(family, IP_FONT_LIST_NAME_SIZE, "ipFontListGetFamilyName2");
        if (!e.family)
            return nullptr;
    }
    return heapCopy(e.family, IP_FONT_LIST_NAME_SIZE, "ipFontListGetFamilyName");
}

// Unlike the family, this string stays the entry's own. The first successful call fixes it: a
// different family passed later has no effect.
const char* ipFontListGetSubFamilyName(IPFontListEntry* list, int n, const char* family)
{
    if (!list || n < 0)
        return nullptr;
    IPFontListEntry& e = list[n];
    if (!e.subFamily)
        e.subFamily = ipFontComputeFamilyName(e.name, family ? family : e.family);
    return e.subFamily;
}

// Returns what follows the family in the reduced name, as a heap string the caller frees.
// ABCDEF+Arial-BoldMT with the family Arial gives BoldMT. The family must be in reduced form too:
// Times New Roman with its spaces is not found, and the answer is then Regular.
char* ipFontComputeFamilyName(const char* name, const char* family)
{
    if (!family)
        return nullptr;
    char copy[IP_FONT_LIST_NAME_SIZE];
    copyOut(copy, sizeof copy, name ? name : "");
    std::string text = olkStripSubsetTag(copy);
    utf8KeepAlnum(&text[0]);
    text.resize(std::strlen(text.c_str()));
    std::string rest;
    size_t at = family[0] ? text.find(family) : std::string::npos;
    if (at != std::string::npos) {
        rest = text.substr(at + std::strlen(family));
        char* r = &rest[0];
        if (!rest.empty()) {
            utf8SkipToAlnum(r);
            rest.resize(std::strlen(rest.c_str()));
        }
    }
    if (rest.empty())
        rest = "Regular";
    return heapCopy(rest.c_str(), IP_FONT_LIST_NAME_SIZE, "ipFontComputeFamilyName subFamilyRet");
}

// ---------------------------------------------------------------------------
// Styles

int ipFontNameGetStyle(const char* name, IPFont* font)
{
    char own[100];
    // A null name stands for the font's own; with no font either, the style is normal.
    if (!name) {
        if (!font)
            return IP_STYLE_NORMAL;
        ipFontGetName(font, own, sizeof own);
        name = own;
    }
    bool bold = ipFontIsBold(font, name) != 0;
    bool italic = ipFontIsItalic(font, font ? &font->italicAngle : nullptr, name) != 0;
    if (bold && italic)
        return IP_STYLE_BOLD_ITALIC;
    if (bold)
        return IP_STYLE_BOLD;
    if (italic)
        return IP_STYLE_ITALIC;
    return IP_STYLE_NORMAL;
}

// With a null key, the style is judged from the font's reduced name key rather than its raw name.
int ipFontGetStyle(const char* key, IPFont* font)
{
    char own[kKeySize];
    if (!key) {
        char name[kKeySize];
        ipFontGetName(font, name, sizeof name);
        ipFontNameGetFamilyName(font, own, name, nullptr, 1);
        key = own;
    }
    return ipFontNameGetStyle(key, font);
}

// The match is exact: a bold italic font does not answer to bold. An unknown code is treated as a
// question for the normal style.
int ipFontHasStyle(const char* name, IPFont* font, int code)
{
    int style = ipFontNameGetStyle(name, font);
    switch (code) {
    case IP_STYLE_BOLD: return style == IP_STYLE_BOLD;
    case IP_STYLE_ITALIC: return style == IP_STYLE_ITALIC;
    case IP_STYLE_BOLD_ITALIC: return style == IP_STYLE_BOLD_ITALIC;
    default: return style == IP_STYLE_NORMAL;
    }
}

int ipFontIsBoldOnly(const char* name, IPFont* font)
{
    return ipFontHasStyle(name, font, IP_STYLE_BOLD);
}

int ipFontIsItalicOnly(const char* name, IPFont* font)
{
    return ipFontHasStyle(name, font, IP_STYLE_ITALIC);
}

int ipFontIsBoldItalic(const char* name, IPFont* font)
{
    return ipFontHasStyle(name, font, IP_STYLE_BOLD_ITALIC);
}

// Tests for the bold part of a style code, so bold italic counts here, unlike in ipFontIsBoldOnly.
int ipFontStyleIsBold(int code)
{
    return code == IP_STYLE_BOLD || code == IP_STYLE_BOLD_ITALIC;
}

int ipFontStyleIsItalic(int code)
{
    return code == IP_STYLE_ITALIC || code == IP_STYLE_BOLD_ITALIC;
}

const char* ipFontStyleGetName(int code)
{
    switch (code) {
    case IP_STYLE_NORMAL: return "Normal";
    case IP_STYLE_BOLD: return "Bold";
    case IP_STYLE_ITALIC: return "Italic";
    case IP_STYLE_BOLD_ITALIC: return "Bold Italic";
    default: return "Unknown";
    }
}
