// Font names for people and other modules: the font's name as UTF-8 (East
// Asian names read in their code page), its clean display name, its bold,
// heavy, italic and symbol character, numeric glyph names, the kind of its
// program and the texts shown for kind and source.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipecnames.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipglyphlist.h"
#include "iprawfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
// ICU is loaded when a name is first read in a code page.
#include "global/text/olkicuapi.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// The longest name text taken from a dictionary.
constexpr size_t kNameMax = 131;

std::string lower(const std::string& text)
{
    std::string out = text;
    // The cast to unsigned char matters: tolower is undefined for negative values, and bytes of
    // UTF-8 names above 127 are negative where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool containsNoCase(const std::string& text, const char* word)
{
    return lower(text).find(lower(word)) != std::string::npos;
}

// Bytes in a code page as UTF-8; empty when the converter cannot be opened or
// the bytes are not text of it.
std::string decodeCodePage(const char* codePage, const std::string& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(codePage, &status);
    if (U_FAILURE(status) || !converter)
        return std::string();
    // ICU would otherwise put a substitution character in place of bad bytes and report success.
    // Stopping turns them into an error, so a wrong code page gives an empty result and the caller
    // can try the next one.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar units[2 * kNameMax + 2];
    int32_t n = ucnv_toUChars(converter, units, static_cast<int32_t>(sizeof units / sizeof units[0]), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    // Closed before the status is checked, so the failure return below does not leak the
    // converter.
    ucnv_close(converter);
    if (U_FAILURE(status) || n <= 0)
        return std::string();
    char utf8[8 * kNameMax + 8];
    int32_t length = 0;
    // The conversion above may have left a warning in status; the next ICU call starts from a
    // clean one.
    status = U_ZERO_ERROR;
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so the 264 units that fit above need at most
    // 792 of the 1056 bytes here.
    u_strToUTF8(utf8, static_cast<int32_t>(sizeof utf8), &length, units, n, &status);
    if (U_FAILURE(status))
        return std::string();
    return std::string(utf8, static_cast<size_t>(length));
}

// A name with bytes above 126 read as GB2312, then as Shift-JIS: the first
// reading that (without white space) is a known East Asian font name.
bool eastAsianName(const std::string& bytes, std::string* out)
{
    for (const char* codePage : {"gb2312", "Shift_JIS"}) {
        std::string text = decodeCodePage(codePage, bytes);
        std::string compact;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c)))
                compact += c;
        // White space is dropped for the lookup alone; the caller gets the decoded text with its
        // spaces. When neither reading is known, out stays untouched.
        if (!compact.empty() && ipECNamesHasName(compact.c_str())) {
            *out = text;
            return true;
        }
    }
    return false;
}

// Copies UTF-8 text into a buffer of size bytes (terminator included), cut at
// a whole character; the bytes written.
int copyText(const std::string& text, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    size_t n = text.size();
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        // If the first byte left out is a continuation byte, the cut falls inside a character, so
        // it moves back to that character's lead byte and drops it whole. With "aé" (61 C3 A9) and
        // size 3, n starts at 2, sees A9, moves to 1 and copies just "a".
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return static_cast<int>(n);
}

// BaseFont wins over Name, which is read only when BaseFont is missing or not a name. The result
// is null or an object whose v.name is set, so callers can read its text without another test.
IPObj* nameEntry(IPDict* dict)
{
    IPObj* name = dict ? ipDictGetQuietStr(dict, "BaseFont", IPOBJ_NAME) : nullptr;
    if (!name && dict)
        name = ipDictGetQuietStr(dict, "Name", IPOBJ_NAME);
    return name && name->v.name ? name : nullptr;
}

// The style word lists of "fontFamilyNames.txt" (plain, bold, italic); false
// when the file gives none.
bool styleLists(IPFamilyName** lists)
{
    // Cleared first, so the caller finds null pointers rather than stray values even when this
    // returns false.
    lists[0] = lists[1] = lists[2] = nullptr;
    if (!ipGetGlobal())
        return false;
    ipGetFontFamilyNames(&lists[0], &lists[1], &lists[2]);
    return lists[0] || lists[1] || lists[2];
}

// Folds unit by unit and so keeps the length: a position found in the folded text is also valid in
// the original. removeListedWord relies on this when it erases.
std::u16string lowerUnits(const std::u16string& text)
{
    std::u16string out = text;
    for (char16_t& c : out)
        c = icharToLower(c);
    return out;
}

bool isWordUnit(char16_t c)
{
    return icharIsAlnum(c) != 0;
}

// Removes the first word of the list that stands as a word in the name (see
// the rule below); true when one was removed.
bool removeListedWord(std::u16string* name, const IPFamilyName* list)
{
    if (!list)
        return false;
    std::u16string folded = lowerUnits(*name);
    for (const IPFamilyName* w = list; w->name; ++w) {
        // A length of zero or less gives an empty word, which is skipped; find would otherwise
        // report it at position 0. The list ends at the entry with a null name.
        std::u16string word(w->name, static_cast<size_t>(w->length > 0 ? w->length : 0));
        if (word.empty())
            continue;
        // Just the first occurrence of each word is tested. If its neighbours rule it out, the
        // search goes on with the next word of the list.
        size_t at = folded.find(lowerUnits(word));
        if (at == std::u16string::npos)
            continue;
        // The word must have no letter or digit on either side, with two exceptions: entries
        // spelled exactly "Bold" or "Italic" in the list may follow a letter directly, and "MT"
        // may follow any word. So "ArialBoldMT" with the entry "Bold" matches at 5 and becomes
        // "ArialMT", while an entry "Narrow" is not taken out of "ArialNarrow".
        bool exact = word == u"Bold" || word == u"Italic";
        bool before = at == 0 || !isWordUnit((*name)[at - 1]) || exact;
        size_t end = at + word.size();
        bool after = end == name->size() || !isWordUnit((*name)[end]) || name->compare(end, 2, u"MT") == 0;
        if (before && after) {
            name->erase(at, word.size());
            return true;
        }
    }
    return false;
}

// Whether a word of the list occurs in the name (ignoring case): anywhere, or
// at any position but the first character.
bool listHasWord(const std::string& name, const IPFamilyName* list, bool anywhere)
{
    if (!list)
        return false;
    IChar* units = utf8toistrAlloc(name.c_str());
    if (!units)
        return false;
    std::u16string folded = lowerUnits(units);
    std::free(units);
    for (const IPFamilyName* w = list; w->name; ++w) {
        std::u16string word = lowerUnits(std::u16string(w->name, static_cast<size_t>(w->length > 0 ? w->length : 0)));
        // Starting at 1 leaves out a match at the very beginning: "Bold" is found in "ArialBold"
        // but not in "Boldface", where it may belong to the family name.
        if (!word.empty() && folded.find(word, anywhere ? 0 : 1) != std::u16string::npos)
            return true;
    }
    return false;
}

// Returns a new block of size bytes that passes to the caller, or null when the allocation fails.
// Longer text is cut to size - 1 characters.
char* newText(size_t size, const char* tag, const char* text)
{
    auto* out = static_cast<char*>(olkcalloc(size, tag));
    if (out && text)
        std::snprintf(out, size, "%s", text);
    return out;
}

} // namespace

// Returns the bytes written without the terminator. With no usable name the result is 0 and out,
// if it has room, holds an empty string.
int ipFontDictGetName(IPDict* dict, char* out, int size)
{
    if (out && size > 0)
        out[0] = 0;
    IPObj* name = nameEntry(dict);
    if (!name)
        return 0;
    std::string bytes(name->v.name->text, std::min(std::strlen(name->v.name->text), kNameMax));
    bool high = false;
    for (char c : bytes)
        high = high || static_cast<unsigned char>(c) > 126;
    std::string text;
    // The known East Asian names are tried before the UTF-8 test, and just for names with high
    // bytes. A reading that is not in the table falls through to the general handling below.
    if (high && eastAsianName(bytes, &text))
        return copyText(text, out, size);
    if (cstrIsValidUTF8(bytes.c_str())) {
        text = bytes;
    } else {
        char* converted = ctoUTF8Alloc(bytes.c_str());
        // If the conversion gives nothing, the raw bytes are used as they are; free accepts the
        // null pointer.
        text = converted ? converted : bytes;
        std::free(converted);
    }
    return copyText(text, out, size);
}

int ipFontGetName(const IPFont* font, char* out, int size)
{
    return ipFontDictGetName(font ? font->dict : nullptr, out, size);
}

// The returned text belongs to the name object or the interned name, so the caller must not free
// it. Null means that there is no FontName, that it is neither a name nor a string, or that a
// string came without an owner document.
const char* ipFontDescGetFontName(IPDoc* owner, IPDict* descriptor)
{
    IPObj* name = descriptor ? ipDictGetQuietStr(descriptor, "FontName", -1) : nullptr;
    if (!name)
        return nullptr;
    if (name->type == IPOBJ_NAME && name->v.name)
        return name->v.name->text;
    if (name->type == IPOBJ_STRING && name->v.string && owner) {
        int n = ipStringGetLength(name->v.string);
        std::string text(ipStringGetData(name->v.string), static_cast<size_t>(n > 0 ? std::min(n, IP_NAME_MAX) : 0));
        // Interning gives the text a home that outlives the local string, whose buffer is gone on
        // return. The length was limited to the range 0 to IP_NAME_MAX above.
        IPName* atom = ipNameIntern(text.c_str());
        return atom ? atom->text : nullptr;
    }
    return nullptr;
}

// The buffer out must hold IP_FONT_NAME_SIZE bytes, as no size is passed. Once a clean name is
// cached for the font, later calls return it and ignore name.
char* ipFontGetCleanName(IPFont* font, char* out, const char* name)
{
    if (!out)
        return nullptr;
    out[0] = 0;
    if (const char* cached = ipFontGetCachedName(font)) {
        std::snprintf(out, IP_FONT_NAME_SIZE, "%s", cached);
        return out;
    }
    std::string text = name ? name : "";
    IPFamilyName* lists[3];
    if (styleLists(lists)) {
        IChar* units = utf8toistrAlloc(text.c_str());
        if (units) {
            std::u16string u = units;
            std::free(units);
            // Each list takes away at most one word, in the order plain, bold, italic, and each
            // pass works on what the one before left.
            for (IPFamilyName* list : lists)
                removeListedWord(&u, list);
            char utf8[100];
            std::u16string cut = u.substr(0, 99);
            istrtoUTF8(utf8, sizeof utf8, cut.c_str());
            text = utf8;
        }
    } else {
        for (const char* word : {"Regular", "Oblique", "BoldIt", "Italic", "Roman", "Bold", "Book", "-It", "It"}) {
            size_t at = lower(text).find(lower(word));
            if (at != std::string::npos)
                text.erase(at, std::strlen(word));
        }
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "*2") == 0)
        text.erase(text.size() - 2);
    // Cuts a "+" with the four characters after it from the end: "Helvetica+ABCD" has 14 bytes and
    // its "+" at 9, so "Helvetica" remains. The size test leaves at least two characters in front.
    if (text.size() > 6 && text[text.size() - 5] == '+')
        text.erase(text.size() - 5);
    std::string kept;
    // Spaces and punctuation go, but bytes from 0x80 up stay, as they are parts of multi-byte
    // UTF-8 characters. This also joins what the word removal left: "Arial-BoldMT" without "Bold"
    // is "Arial-MT", becomes "ArialMT" here and "Arial" below.
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            kept += c;
    // "PSMT" is tested before "MT" because it ends in "MT" too; the other order would turn
    // "TimesNewRomanPSMT" into "TimesNewRomanPS". Both tests respect case.
    if (kept.size() >= 5 && kept.compare(kept.size() - 4, 4, "PSMT") == 0)
        kept.erase(kept.size() - 4);
    else if (kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "MT") == 0)
        kept.erase(kept.size() - 2);
    std::snprintf(out, IP_FONT_NAME_SIZE, "%s", kept.c_str());
    // The cached text is the one already cut to the buffer, so first and later calls give the same
    // answer.
    ipFontSetCachedName(font, out);
    return out;
}

// boldState keeps the answer: 0 is not yet decided, 1 not bold, 2 bold. The first call with a font
// settles it, and a different name passed later changes nothing. With a null font the name is
// judged each time.
int ipFontIsBold(IPFont* font, const char* name)
{
    if (font && font->boldState)
        return font->boldState == 2;
    std::string text = name ? name : "";
    IPFamilyName* lists[3];
    // The bold list ignores a match at the first character, whereas the fallback without lists
    // accepts "bold" anywhere.
    bool bold = styleLists(lists) ? listHasWord(text, lists[1], false) : containsNoCase(text, "bold");
    if (font)
        font->boldState = bold ? 2 : 1;
    return bold;
}

// italicState works like boldState, but italic is stored as 3: 0 is undecided and 1 is not italic.
// The angle counts only on the call that settles the state.
int ipFontIsItalic(IPFont* font, const int16_t* italicAngle, const char* name)
{
    if (font && font->italicState)
        return font->italicState == 3;
    std::string text = name ? name : "";
    // Any angle other than zero, negative ones included, decides without a look at the name. A
    // null pointer means the angle is unknown.
    bool italic = italicAngle && *italicAngle != 0;
    if (!italic) {
        IPFamilyName* lists[3];
        italic = styleLists(lists) ? listHasWord(text, lists[2], true)
                                   : containsNoCase(text, "italic") || containsNoCase(text, "oblique");
    }
    if (font)
        font->italicState = italic ? 3 : 1;
    return italic;
}

int ipFontIsHeavy(IPFont* font, const int32_t* flags, const char* name)
{
    // The flag is tested first, so when it is set ipFontIsBold does not run and boldState stays as
    // it was. Unlike the bold state, the heavy result is not stored.
    if ((flags && (*flags & 0x40000)) || ipFontIsBold(font, name))
        return 1;
    std::string text = name ? name : "";
    if (containsNoCase(text, "demi") || containsNoCase(text, "black"))
        return 1;
    if (text.find("MM") != std::string::npos) {
        // The first number anywhere in an "MM" name is compared with 475: "FontMM_565_600" gives
        // 565 and is heavy, "FontMM_400_600" gives 400 and is not. Taking at most 9 digits keeps
        // the value within the range of long.
        size_t digit = text.find_first_of("0123456789");
        if (digit != std::string::npos && std::atol(text.substr(digit, 9).c_str()) > 475)
            return 1;
    }
    return 0;
}

// A nonzero mark decides alone. Otherwise one of the words anywhere in the name, in any case, is
// enough; a null name counts as empty.
int ipFontIsSymbolName(const char* name, int symbolMark)
{
    if (symbolMark)
        return 1;
    std::string text = name ? name : "";
    for (const char* word : {"wingdings", "webdings", "symbol", "dingbats"})
        if (containsNoCase(text, word))
            return 1;
    return 0;
}

// Platform 3 with encoding 0 is the Microsoft symbol cmap of a TrueType font. Without a loaded
// program the answer is 0.
int ipFontIsSymbolicCIDTrueType(const IPFont* font)
{
    const IPRawFont* raw = font ? font->program : nullptr;
    return raw && raw->type == IP_PROGRAM_CIDTRUETYPE && raw->tt.hasCmap && raw->tt.cmapPlatform == 3
            && raw->tt.cmapEncoding == 0
        ? 1
        : 0;
}

int ipFontIsSymbolFont(IPFont* font, const char* name)
{
    // For these fonts the cmap alone decides; neither the name nor the symbol mark is consulted.
    if (font && (font->typeFlags & IP_FONT_CIDTYPE2))
        return ipFontIsSymbolicCIDTrueType(font);
    return ipFontIsSymbolName(name, font ? font->symbolMark : 0);
}

int ipFontGetSymbolMark(const IPFont* font)
{
    return font ? font->symbolMark : 0;
}

namespace {

// The name key of the font's name into key (512 bytes).
void familyKey(IPFont* font, char* key, int psmt)
{
    char name[IP_FONT_NAME_SIZE];
    // Emptied first, so a font without a name leaves an empty key, which the callers below can
    // recognise or pass on.
    key[0] = 0;
    if (ipFontGetName(font, name, sizeof name) > 0)
        ipFontNameGetFamilyName(font, key, name, nullptr, psmt);
}

} // namespace

int ipFontFamilyIsSymbol(IPFont* font)
{
    if (!font)
        return 0;
    char key[IP_FONT_NAME_SIZE];
    familyKey(font, key, 1);
    // With an empty key no word can match, so a nameless font is a symbol font just when its mark
    // is set.
    return ipFontIsSymbolName(key, ipFontGetSymbolMark(font));
}

int ipFontSameFamily(IPFont* a, IPFont* b)
{
    if (!a || !b)
        return 0;
    char keyA[IP_FONT_NAME_SIZE], keyB[IP_FONT_NAME_SIZE];
    familyKey(a, keyA, 0);
    familyKey(b, keyB, 0);
    // The test for an empty key keeps two nameless fonts from counting as one family.
    return keyA[0] && strcasecmp(keyA, keyB) == 0 ? 1 : 0;
}

// Formats 1 and 4 write the code in hexadecimal, the others in decimal, with at least two digits:
// code 65 gives "G41" or "G65". The new text passes to the caller.
char* ipFontGetGnnCharName(const IPFont* font, int code)
{
    bool hex = font && (font->nameFormat == 1 || font->nameFormat == 4);
    char text[20];
    std::snprintf(text, sizeof text, hex ? "G%02X" : "G%02d", code);
    return newText(20, "ipFontGetGnnCharName", text);
}

// Needs a program that has its glyph table or is still pending, and a code from 0 to 255, which
// also keeps the read of glyphNames in bounds. Failing that, or when no form matches, the text is
// ".notdef".
char* ipFontFindOddCharName(const IPFont* font, IPRawFont* program, int code)
{
    // Numeric names (G41, g65, C0041...) made from the code, and from the
    // code the font's glyph name has in the standard columns, are looked up
    // in the program's glyphs in a fixed order; the first it holds wins.
    if (!program || (!program->charStrings && !ipRawFontIsPending(program)) || code < 0 || code > 255)
        return newText(20, "ipFontGetGnnCharName", ".notdef");
    // The number base comes from the program's own glyph names here, not from the font's
    // nameFormat as in ipFontGetGnnCharName.
    bool hex = program->glyphNameStyle == 1 || program->glyphNameStyle == 4;
    int codes[2] = {code, -1};
    const char* name = font ? font->glyphNames[code] : nullptr;
    // Encodings from 4 up, and a missing font, use column 0.
    int column = font && font->encoding < 4 ? font->encoding : 0;
    if (name && std::strcmp(name, ".notdef") != 0) {
        int other = ipEncodingCodeForName(name, column);
        if (other > 0 && other != code) {
            // The code behind the glyph name goes first, and the code itself is the second choice.
            // If code 65 carries a name that stands at 66, every form of 66 is tried before the
            // first form of 65.
            codes[0] = other;
            codes[1] = code;
        }
    }
    static const struct {
        char letter;
        int width; // 2, 0 (shortest) or 4 digits
    } kForms[] = {{'G', 2}, {'g', 2}, {'G', 0}, {'g', 0}, {'C', 2}, {'c', 2}, {'C', 0}, {'c', 0}, {'G', 4}, {'g', 4},
        {'C', 4}, {'c', 4}};
    for (int value : codes) {
        if (value < 0)
            continue;
        // In hexadecimal the value 10 gives "G0A" for width 2, "GA" for width 0 and "G000A" for
        // width 4. The letters are tried in both cases because glyph names are case-sensitive.
        for (const auto& f : kForms) {
            char text[20];
            if (hex)
                std::snprintf(text, sizeof text, f.width == 2 ? "%c%02X" : f.width == 4 ? "%c%04X" : "%c%X", f.letter, value);
            else
                std::snprintf(text, sizeof text, f.width == 2 ? "%c%02d" : f.width == 4 ? "%c%04d" : "%c%d", f.letter, value);
            if (ipRawFontHasGlyph(program, text))
                return newText(20, "ipFontGetGnnCharName", text);
        }
    }
    return newText(20, "ipFontGetGnnCharName", ".notdef");
}

int ipFontHasOddNames(const IPFont* font)
{
    const IPRawFont* program = font ? font->program : nullptr;
    return program && program->glyphNameStyle != 0 ? 1 : 0;
}

// Null means no loaded program or a failed allocation. Otherwise the caller gets a new block,
// whose size depends on the path: 512 bytes here, 20 when ipFontFindOddCharName makes the text.
char* ipFontGetGlyphName(IPFont* font, int code)
{
    if (!font || !font->program)
        return nullptr;
    int kind = ipFontGetProgramType(font);
    // The comparison relies on the order of the IP_PROGRAM values, so a new kind placed between
    // Type1 and TrueType would be taken in. The code test guards the read of glyphNames.
    if (code >= 0 && code < 256 && kind >= IP_PROGRAM_TYPE1 && kind <= IP_PROGRAM_TRUETYPE) {
        const char* name = font->glyphNames[code];
        if (name && std::strcmp(name, ".notdef") != 0)
            return newText(512, "ipFontGetGlyphName", name);
        // A real glyph name has already been returned by now, so the numeric search serves just
        // codes whose name is missing or ".notdef".
        if (font->guessedNames)
            return ipFontFindOddCharName(font, font->program, code);
        return newText(512, "ipFontGetGlyphName", ".notdef");
    }
    if (code < 256 || kind == IP_PROGRAM_CIDCFF || kind == IP_PROGRAM_CIDTRUETYPE)
        return newText(512, "ipFontGetGlyphName", ipGStr("UNNAMED CHAR"));
    return newText(512, "ipFontGetGlyphName", "");
}

// Judges the kind from the dictionary alone, without loading a program. ipFontGetProgramType uses
// it for fonts that have none loaded.
int ipFontDictGetProgramType(IPDict* dict)
{
    if (!dict)
        return IP_PROGRAM_NONE;
    IPObj* descriptor = ipDictGetQuietStr(dict, "FontDescriptor", IPOBJ_DICT);
    IPDict* d = descriptor ? descriptor->v.dict : nullptr;
    const char* programSubtype = nullptr;
    bool fileOrFile2 = false;
    if (d) {
        if (IPObj* file3 = ipDictGetQuietStr(d, "FontFile3", IPOBJ_STREAM)) {
            IPObj* st = file3->v.stream ? ipDictGetQuietStr(ipStreamGetDict(file3->v.stream), "Subtype", IPOBJ_NAME)
                                        : nullptr;
            if (st && st->v.name)
                programSubtype = st->v.name->text;
        }
        fileOrFile2 = ipDictGetQuietStr(d, "FontFile2", IPOBJ_STREAM) || ipDictGetQuietStr(d, "FontFile", IPOBJ_STREAM);
    }
    IPObj* st = ipDictGetQuietStr(dict, "Subtype", IPOBJ_NAME);
    const char* subtype = st && st->v.name ? st->v.name->text : "";
    // The Subtype of FontFile3 is preferred because it is more exact: a Type1 font with a Type1C
    // stream ends as IP_PROGRAM_TYPE1C. The font's own Subtype is used when the stream names none,
    // or when it says TrueType.
    if (!programSubtype || std::strcmp(subtype, "TrueType") == 0)
        programSubtype = subtype;
    // Without a BaseFont the Subtype is not asked: a CharProcs dictionary makes the font Type 3,
    // and anything else has no known kind.
    if (!ipDictGetQuietStr(dict, "BaseFont", IPOBJ_NAME))
        return ipDictGetQuietStr(dict, "CharProcs", IPOBJ_DICT) ? IP_PROGRAM_TYPE3 : IP_PROGRAM_NONE;
    if (std::strcmp(subtype, "Type0") == 0) {
        IPObj* list = ipDictGetQuietStr(dict, "DescendantFonts", IPOBJ_ARRAY);
        IPObj* first = list && list->v.array && list->v.array->count > 0
            ? ipDocResolveValue(ipDictGetDoc(dict), &list->v.array->items[0])
            : nullptr;
        IPObj* ds = first && first->type == IPOBJ_DICT ? ipDictGetQuietStr(first->v.dict, "Subtype", IPOBJ_NAME)
                                                        : nullptr;
        const char* descendant = ds && ds->v.name ? ds->v.name->text : "";
        if (std::strcmp(descendant, "CIDFontType0") == 0)
            return IP_PROGRAM_CIDCFF;
        if (std::strcmp(descendant, "CIDFontType2") == 0)
            return IP_PROGRAM_CIDTRUETYPE;
        return IP_PROGRAM_NONE;
    }
    if (std::strcmp(programSubtype, "CIDFontType2") == 0)
        return IP_PROGRAM_CIDTRUETYPE;
    if (std::strcmp(programSubtype, "Type1") == 0 || std::strcmp(programSubtype, "MMType1") == 0)
        return IP_PROGRAM_TYPE1;
    // Stands after the Type1 test, so a Type1 font with a FontFile and no FontFile3 is not taken
    // for TrueType.
    if (std::strcmp(programSubtype, "TrueType") == 0 || fileOrFile2)
        return IP_PROGRAM_TRUETYPE;
    if (std::strcmp(programSubtype, "Type1C") == 0)
        return IP_PROGRAM_TYPE1C;
    return IP_PROGRAM_NONE;
}

int ipFontGetProgramType(const IPFont* font)
{
    // A loaded program knows its kind, so it wins over what the dictionary claims.
    if (font && font->program)
        return font->program->type;
    return font ? ipFontDictGetProgramType(font->dict) : IP_PROGRAM_NONE;
}

char* ipFontGetTypeStr(const IPFont* font)
{
    if (!font || !font->program)
        return nullptr;
    // A kind not listed below shows as a single space, while null is kept for a font without a
    // program.
    const char* text = " ";
    switch (ipFontGetProgramType(font)) {
    case IP_PROGRAM_TYPE1: text = "Type1"; break;
    case IP_PROGRAM_TYPE1C: text = ipGStr("Type1 (Compact)"); break;
    case IP_PROGRAM_TYPE3: text = "Type3"; break;
    case IP_PROGRAM_TRUETYPE: text = "Truetype"; break;
    case IP_PROGRAM_CIDCFF: text = "Type1\t(CID)"; break;
    case IP_PROGRAM_CIDTRUETYPE: text = ipGStr("Truetype (CID)"); break;
    default: break;
    }
    return newText(30, "ipFontGetTypeStr", text);
}

char* ipFontGetSourceStr(const IPFont* font)
{
    // The presence of an integer OffDisc entry marks a system font; its value is not looked at. A
    // null font or one without a dictionary shows as embedded.
    bool installed = font && font->dict && ipDictGetQuietStr(font->dict, "OffDisc", IPOBJ_INT);
    return newText(30, "ipFontGetTypeStr", installed ? ipGStr("System Font") : ipGStr("Embedded Font"));
}

IPName* ipFontNameStripVersion(const IPName* name)
{
    if (!name)
        return nullptr;
    std::string text = name->text;
    // The loop removes repeated endings: "Arial.1.1" becomes "Arial". "Arial.11" stays, as its
    // last two characters are "11".
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, ".1") == 0)
        text.erase(text.size() - 2);
    return ipNameIntern(text.c_str());
}

// Returns 0 for equal names and 1 for everything else, a missing BaseFont included. The result
// gives no order, so it cannot be used for sorting.
int ipFontCompareBaseNames(const IPFont* a, const IPFont* b)
{
    IPObj* na = a && a->dict ? ipDictGetQuietStr(a->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    IPObj* nb = b && b->dict ? ipDictGetQuietStr(b->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    if (!na || !nb)
        return 1;
    auto withoutTag = [](const char* s) {
        // Skips a subset tag, judged by the "+" at index 6 alone: "ABCDEF+Arial" and "Arial"
        // compare as equal. The length test comes first so that s[6] is not read past the end of a
        // short name.
        return std::strlen(s) > 6 && s[6] == '+' ? s + 7 : s;
    };
    return std::strcmp(withoutTag(na->v.name->text), withoutTag(nb->v.name->text)) == 0 ? 0 : 1;
}
