// Input maps: font maps chosen by font name, each with its flags, glyph-name
// delimiters and output map.
#include "global/maps/olkinputmap.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "global/text/utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kSectionPrefix[] = "FONT MAP:";
// The terminating zero is not counted, so olkInputMapRead compares just the 9 characters of the
// prefix and the font name may follow directly.
const size_t kSectionPrefixLength = sizeof kSectionPrefix - 1;
const IChar kHyphenMinus = 45;

// A null result means either no source or a failed copy, so the caller has to look at the source
// again to tell them apart.
IChar* dupOrNull(const IChar* s)
{
    return s ? istrdup(s) : nullptr;
}

// Releases the font map with all it owns but does not unlink it: the caller takes it out of the
// list first, or passes one that was never linked.
void fontMapFree(FontMap* fm)
{
    if (!fm)
        return;
    std::free(fm->glyphStart);
    std::free(fm->glyphEnd);
    std::free(fm->glyphFormat);
    olkOutputMapFree(fm->outputMap);
    std::free(fm->name);
    std::free(fm);
}

// The font map of the name, created when none matches.
FontMap* findOrCreate(InputMap* map, const char* fontName, int* created)
{
    // The search goes by pattern, so an existing map whose name covers the font is reused, and a
    // change made through it reaches every font that map serves. A new map is made only when no
    // pattern matches.
    if (created)
        *created = 0;
    FontMap* fm = olkInputMapFind(map, fontName);
    if (fm)
        return fm;
    fm = olkInputMapSetTable(map, fontName);
    if (fm && created)
        *created = 1;
    return fm;
}

// The member pointer selects the flag, so all the setters share this one path. A null map is
// quietly accepted with 0. The value is cut to 8 bits, which is enough for 0, 1 and the undecided
// -1.
int setFlag(InputMap* map, const char* fontName, int8_t FontMap::*field, int value)
{
    if (!map)
        return 0;
    FontMap* fm = findOrCreate(map, fontName, nullptr);
    if (!fm)
        return olkGetError();
    fm->*field = static_cast<int8_t>(value);
    return 0;
}

// The missing value answers only for a font without a map. A map that was found returns its field
// as stored, so a Symbol flag read as undecided comes back as -1 although the getter's missing
// value is 0.
int getFlag(const InputMap* map, const char* fontName, int8_t FontMap::*field, int missing)
{
    FontMap* fm = olkInputMapFind(map, fontName);
    return fm ? fm->*field : missing;
}

// The code a "FONT MAP:" key names; false for a key that is no character entry.
bool fontMapKeyCode(const char* key, IChar* code)
{
    const char* digits = nullptr;
    int base = 0;
    // The first character picks the base: "101", "x41" and "d065" all give code 65. A leading
    // digit means octal, which is why decimal needs its 'd'.
    if (key[0] >= '0' && key[0] <= '9') {
        digits = key;
        base = 8;
    } else if (key[0] == 'x') {
        digits = key + 1;
        base = 16;
    } else if (key[0] == 'd' && key[1] >= '0' && key[1] <= '9') {
        digits = key + 1;
        base = 10;
    } else if (key[0] == '\'') {
        // A quote is followed by the character itself, in UTF-8: "'A" gives 65. A quote alone
        // names nothing.
        if (!key[1])
            return false;
        // The units start as zeros, so a conversion that yields nothing is caught by the test
        // below.
        IChar units[4] = {0, 0, 0, 0};
        utf8toistr(units, 4, key + 1);
        if (!units[0])
            return false;
        *code = units[0];
        return true;
    } else {
        return false;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(digits, &end, base);
    // Refuses a key without digits, and a value that the cast to 16 bits would cut: x10041 would
    // otherwise end up as 0x41.
    if (end == digits || v > 0xFFFF)
        return false;
    *code = static_cast<IChar>(v);
    return true;
}

// Fills the font map from one section in a fixed order: flags, delimiters, characters, and last
// the hyphen, which is searched for in the finished output map. A failure on the way leaves the
// steps already done in place.
int readSection(InputMap* map, const Prefs* prefs, const char* section, const char* fontName)
{
    FontMap* fm = findOrCreate(map, fontName, nullptr);
    if (!fm)
        return olkGetError();
    // The default -1 keeps a missing key apart from a "no"; writeFontMap leaves negative flags
    // out, so undecided survives writing and reading.
    fm->symbol = static_cast<int8_t>(olkPrefsGetFlagDefault(prefs, section, "Symbol", -1));
    fm->monospace = static_cast<int8_t>(olkPrefsGetFlagDefault(prefs, section, "Monospace", -1));
    fm->serif = static_cast<int8_t>(olkPrefsGetFlagDefault(prefs, section, "Serif", -1));
    fm->preserveLineBreaks = static_cast<int8_t>(olkPrefsGetFlag(prefs, section, "Preserve Line Breaks"));
    fm->superscript = static_cast<int8_t>(olkPrefsGetFlag(prefs, section, "Superscript"));
    fm->subscript = static_cast<int8_t>(olkPrefsGetFlag(prefs, section, "Subscript"));
    fm->ignore = static_cast<int8_t>(olkPrefsGetFlagDefault(prefs, section, "Ignore", 0));
    fm->glyphNames = static_cast<int8_t>(olkPrefsGetFlag(prefs, section, "Glyph Names"));

    IChar* start = olkPrefsGetIstr(prefs, section, "Glyph Start");
    IChar* end = olkPrefsGetIstr(prefs, section, "Glyph End");
    IChar* format = olkPrefsGetIstr(prefs, section, "Glyph Format");
    if (!start)
        start = istrdup(u"[");
    if (!end)
        end = istrdup(u"]");
    // The map may hold delimiters already: a new one gets "[" and "]" from olkInputMapSetTable, a
    // reused one may have others.
    std::free(fm->glyphStart);
    std::free(fm->glyphEnd);
    std::free(fm->glyphFormat);
    fm->glyphStart = start;
    fm->glyphEnd = end;
    fm->glyphFormat = format;
    // Tested only after the strings are stored, so whichever of them exists belongs to the font
    // map and is released with it.
    if (!start || !end)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);

    // Collects the replacements for codes below 256 so they can be set in one call. A slot without
    // an entry stays null and is passed on as null.
    IChar* table[256] = {};
    int rc = 0;
    PrefsSectionEntry* entry = olkPrefsFirstEntry(prefs, section);
    char key[32];
    IChar* value = nullptr;
    // rc is tested first, so that after a failure no further value is fetched that nobody would
    // free.
    while (rc == 0 && olkPrefsNextEntry(&entry, key, &value)) {
        IChar code = 0;
        if (value && fontMapKeyCode(key, &code)) {
            if (code < 256) {
                // Two keys can name one code, such as "x41" and "d065". The later one wins and the
                // earlier string is released.
                std::free(table[code]);
                table[code] = value;
                // The table owns the string now; clearing the pointer keeps the free below from
                // releasing it a second time.
                value = nullptr;
            } else {
                // Codes from 256 up do not fit the table and are set one by one. The value is
                // freed right afterwards, so the output map must not hold on to this pointer.
                rc = olkInputMapSetChar(map, fontName, code, value, nullptr);
            }
        }
        std::free(value);
        value = nullptr;
    }
    if (rc == 0)
        rc = olkInputMapSetChars(map, fontName, table);
    // Runs after a failure too, since the table still owns its strings then.
    for (IChar*& s : table)
        std::free(s);
    if (rc == 0) {
        fm = olkInputMapFind(map, fontName);
        if (fm)
            fm->hyphenCode = static_cast<IChar>(olkOutputMapFindHyphen(fm->outputMap));
    }
    return rc;
}

// Writes the section that readSection reads back. The first error ends it, and keys set before
// that stay in the preferences.
int writeFontMap(const FontMap* fm, Prefs* prefs)
{
    std::string section = std::string(kSectionPrefix) + (fm->name ? fm->name : "");
    const char* s = section.c_str();
    const struct {
        const char* key;
        int value;
    } flags[] = {
        {"Ignore", fm->ignore},
        {"Preserve Line Breaks", fm->preserveLineBreaks},
        {"Symbol", fm->symbol},
        {"Monospace", fm->monospace},
        {"Serif", fm->serif},
        {"Superscript", fm->superscript},
        {"Subscript", fm->subscript},
        {"Glyph Names", fm->glyphNames},
    };
    for (const auto& flag : flags) {
        // An undecided flag is left out: a missing key reads back as undecided.
        if (flag.value < 0)
            continue;
        if (int rc = olkPrefsSetBool(prefs, s, flag.key, flag.value))
            return rc;
    }
    // A null delimiter is left out. Reading then puts "[" or "]" in its place, which makes no
    // difference for a map with a format, as the format takes precedence in
    // olkInputMapGetGlyphDelims.
    if (fm->glyphStart)
        if (int rc = olkPrefsSetIstr(prefs, s, "Glyph Start", fm->glyphStart))
            return rc;
    if (fm->glyphEnd)
        if (int rc = olkPrefsSetIstr(prefs, s, "Glyph End", fm->glyphEnd))
            return rc;
    if (fm->glyphFormat)
        if (int rc = olkPrefsSetIstr(prefs, s, "Glyph Format", fm->glyphFormat))
            return rc;
    char key[32];
    IChar buffer[150];
    // Code 0 is not written. A negative result from the output map skips the code.
    for (int code = 1; code < 256; ++code) {
        if (olkOutputMapGetString(fm->outputMap, static_cast<IChar>(code), buffer, 150) < 0)
            continue;
        // Code 65 becomes "d065". Without the 'd' the key would be read as octal, and 065 would
        // come back as 53.
        std::snprintf(key, sizeof key, "d%03d", code);
        if (int rc = olkPrefsSetIstr(prefs, s, key, buffer))
            return rc;
    }
    int count = 0;
    IChar** mappings = olkOutputMapGetUnicodeTable(fm->outputMap, &count);
    for (int i = 0; i < count; ++i) {
        // The first unit of a mapping is its code and the replacement starts at the second: code
        // 0x2013 gives the key "x2013".
        std::snprintf(key, sizeof key, "x%04x", static_cast<unsigned>(mappings[i][0]));
        if (int rc = olkPrefsSetIstr(prefs, s, key, mappings[i] + 1))
            return rc;
    }
    return 0;
}

} // namespace

// Zeroed memory makes the list of font maps empty. The two default delimiters serve fonts that no
// map matches.
InputMap* olkInputMapCreate()
{
    auto* map = static_cast<InputMap*>(olkcalloc(sizeof(InputMap), "InputMap"));
    if (!map) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "olkInputMapCreate");
        return nullptr;
    }
    istrcpy(map->defaultGlyphStart, u"[");
    istrcpy(map->defaultGlyphEnd, u"]");
    return map;
}

void olkInputMapFree(InputMap* map)
{
    if (!map)
        return;
    FontMap* fm = map->fontMaps;
    while (fm) {
        // The link has to be read before the node that holds it is freed.
        FontMap* next = fm->next;
        fontMapFree(fm);
        fm = next;
    }
    std::free(map);
}

// Picks the map for a font, and nearly every other function here goes through it. Each map's name
// is a pattern and the longest that matches wins: of two matching names with 5 and 9 bytes, the
// second is taken. With equal lengths the first in the list stays, which is the one added last.
// The result still belongs to the input map.
FontMap* olkInputMapFind(const InputMap* map, const char* fontName)
{
    if (!map || !fontName)
        return nullptr;
    FontMap* best = nullptr;
    size_t bestLength = 0;
    for (FontMap* fm = map->fontMaps; fm; fm = fm->next) {
        if (!fm->name || !cstrMatchPattern(fontName, fm->name, 1))
            continue;
        size_t n = std::strlen(fm->name);
        // The test for no best yet lets a matching empty name be chosen, as its length 0 is not
        // greater than the initial 0.
        if (!best || n > bestLength) {
            best = fm;
            bestLength = n;
        }
    }
    return best;
}

// Adds a map without looking for one of the same name; findOrCreate does that search beforehand.
// The flags start as 0, not as the undecided -1. A null font name is stored as an empty one.
FontMap* olkInputMapSetTable(InputMap* map, const char* fontName)
{
    if (!map)
        return nullptr;
    auto* fm = static_cast<FontMap*>(olkcalloc(sizeof(FontMap), "FontMap"));
    char* name = fm ? olkStrdup(fontName ? fontName : "") : nullptr;
    IChar* start = fm ? istrdup(u"[") : nullptr;
    IChar* end = fm ? istrdup(u"]") : nullptr;
    // One test covers all four allocations: the later ones are skipped when the first fails, and
    // free accepts null.
    if (!fm || !name || !start || !end) {
        std::free(fm);
        std::free(name);
        std::free(start);
        std::free(end);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "olkInputMapSetTable");
        return nullptr;
    }
    // The strings are handed over before the output map is created, so that fontMapFree can
    // release everything if that fails.
    fm->name = name;
    fm->glyphStart = start;
    fm->glyphEnd = end;
    fm->outputMap = olkOutputMapCreate();
    if (!fm->outputMap) {
        fontMapFree(fm);
        return nullptr;
    }
    // Linked in only when complete, so a failure leaves the list unchanged. Its place at the front
    // lets it win over older names of equal length.
    fm->next = map->fontMaps;
    map->fontMaps = fm;
    return fm;
}

// Removes the one map that serves the font, which may be a wider pattern rather than a map of
// exactly this name. An older map that also matches takes over afterwards.
void olkInputMapRemove(InputMap* map, const char* fontName)
{
    FontMap* target = olkInputMapFind(map, fontName);
    if (!target)
        return;
    // Walking the links instead of the nodes makes removing the first map the same as removing a
    // later one.
    for (FontMap** link = &map->fontMaps; *link; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            fontMapFree(target);
            return;
        }
    }
}

int olkInputMapHas(const InputMap* map, const char* fontName)
{
    return olkInputMapFind(map, fontName) ? 1 : 0;
}

// The output map stays the property of its font map and must not be freed by the caller.
OutputMap* olkInputMapGetOutputMap(const InputMap* map, const char* fontName)
{
    FontMap* fm = olkInputMapFind(map, fontName);
    return fm ? fm->outputMap : nullptr;
}

int olkInputMapGetIgnore(const InputMap* map, const char* fontName)
{
    // Answered before any lookup, so this name counts as ignored whatever the maps say, even
    // without a map.
    if (fontName && std::strcmp(fontName, "EditControl") == 0)
        return 1;
    return getFlag(map, fontName, &FontMap::ignore, 0);
}

int olkInputMapGetPreserveLineBreaks(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::preserveLineBreaks, 0);
}

int olkInputMapGetSymbol(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::symbol, 0);
}

// Without a font map the answer is undecided (-1), not "no" as for the flags whose missing value
// is 0. The same goes for olkInputMapGetSerif.
int olkInputMapGetMonospace(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::monospace, -1);
}

int olkInputMapGetSerif(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::serif, -1);
}

int olkInputMapGetSuperscript(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::superscript, 0);
}

int olkInputMapGetSubscript(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::subscript, 0);
}

int olkInputMapGetGlyphNames(const InputMap* map, const char* fontName)
{
    return getFlag(map, fontName, &FontMap::glyphNames, 0);
}

int olkInputMapSetIgnore(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::ignore, value);
}

int olkInputMapSetPreserveLineBreaks(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::preserveLineBreaks, value);
}

int olkInputMapSetSymbol(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::symbol, value);
}

int olkInputMapSetMonospace(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::monospace, value);
}

int olkInputMapSetSerif(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::serif, value);
}

int olkInputMapSetSuperscript(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::superscript, value);
}

int olkInputMapSetSubscript(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::subscript, value);
}

int olkInputMapSetGlyphNames(InputMap* map, const char* fontName, int value)
{
    return setFlag(map, fontName, &FontMap::glyphNames, value);
}

// Gives either a format or a start and end, never both kinds. The pointers lead into the map and
// hold only until its delimiters are set again or it is freed. With a null map all three are null.
void olkInputMapGetGlyphDelims(
    const InputMap* map, const char* fontName, const IChar** start, const IChar** end, const IChar** format)
{
    const IChar* s = nullptr;
    const IChar* e = nullptr;
    const IChar* f = nullptr;
    FontMap* fm = olkInputMapFind(map, fontName);
    if (!fm) {
        if (map) {
            s = map->defaultGlyphStart;
            e = map->defaultGlyphEnd;
        }
    } else if (fm->glyphFormat) {
        f = fm->glyphFormat;
    } else {
        s = fm->glyphStart;
        e = fm->glyphEnd;
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    if (format)
        *format = f;
}

// A format replaces the start and end, which are then ignored and cleared; without one, the old
// format is dropped.
int olkInputMapSetGlyphDelims(
    InputMap* map, const char* fontName, const IChar* start, const IChar* end, const IChar* format)
{
    if (!map)
        return 0;
    FontMap* fm = findOrCreate(map, fontName, nullptr);
    if (!fm)
        return olkGetError();
    IChar* newStart = nullptr;
    IChar* newEnd = nullptr;
    IChar* newFormat = nullptr;
    if (format) {
        newFormat = istrdup(format);
        if (!newFormat)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else {
        newStart = dupOrNull(start);
        newEnd = dupOrNull(end);
        // A null copy is a failure only when there was something to copy.
        if ((start && !newStart) || (end && !newEnd)) {
            std::free(newStart);
            std::free(newEnd);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    // The old strings go only after the new copies exist. A failed copy thus changes nothing, and
    // the arguments may be the map's own strings, as olkInputMapGetGlyphDelims returns them.
    std::free(fm->glyphStart);
    std::free(fm->glyphEnd);
    std::free(fm->glyphFormat);
    fm->glyphStart = newStart;
    fm->glyphEnd = newEnd;
    fm->glyphFormat = newFormat;
    return 0;
}

// Unlike the other setters this one creates no font map: a font without one is an error. Code 0
// brings back the default hyphen in olkInputMapGetHyphen.
int olkInputMapSetHyphen(InputMap* map, const char* fontName, IChar code)
{
    FontMap* fm = olkInputMapFind(map, fontName);
    if (!fm)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Font Map: '%s'", fontName ? fontName : "");
    fm->hyphenCode = code;
    return 0;
}

int olkInputMapGetHyphen(const InputMap* map, const char* fontName)
{
    FontMap* fm = olkInputMapFind(map, fontName);
    if (!fm || fm->hyphenCode == 0)
        return kHyphenMinus;
    return fm->hyphenCode;
}

// The buffer must have room for 30 units, the limit passed on below. A font without a map gives
// -1.
int olkInputMapGetString(const InputMap* map, const char* fontName, IChar code, IChar* buffer)
{
    FontMap* fm = olkInputMapFind(map, fontName);
    if (!fm)
        return -1;
    return olkOutputMapGetString(fm->outputMap, code, buffer, 30);
}

// created, when given, is written in every case, also for a null map. It stays 1 when the map was
// made but setting the character then failed.
int olkInputMapSetChar(
    InputMap* map, const char* fontName, IChar code, const IChar* replacement, int* created)
{
    if (created)
        *created = 0;
    if (!map)
        return 0;
    FontMap* fm = findOrCreate(map, fontName, created);
    if (!fm)
        return olkGetError();
    return olkOutputMapSet(fm->outputMap, code, replacement);
}

// The table must have 256 entries; null ones are passed on as well. An error stops the loop with
// the lower codes already set.
int olkInputMapSetChars(InputMap* map, const char* fontName, IChar* const* table)
{
    if (!map || !table)
        return 0;
    FontMap* fm = findOrCreate(map, fontName, nullptr);
    if (!fm)
        return olkGetError();
    for (int code = 0; code < 256; ++code)
        if (int rc = olkOutputMapSet(fm->outputMap, static_cast<IChar>(code), table[code]))
            return rc;
    return 0;
}

int olkInputMapRun(const InputMap* map, const char* fontName, IChar* start, IChar* end, const IChar* text)
{
    if (!text)
        text = u"";
    FontMap* fm = olkInputMapFind(map, fontName);
    if (fm) {
        // An ignored font produces empty text, not an error.
        if (fm->ignore) {
            if (start && end > start)
                *start = 0;
            return 0;
        }
        return olkOutputMapStr(fm->outputMap, start, end, text);
    }
    size_t n = istrlen(text);
    // The order of the tests matters: with end before start, the cast would turn the negative
    // distance into a huge size. "abc" needs a distance of at least 5, since 4 is still refused.
    if (!start || !end || end <= start || static_cast<size_t>(end - start) <= n + 1) {
        OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "olkInputMapRun");
        return -1;
    }
    istrcpy(start, text);
    return static_cast<int>(n);
}

// Every flag of a source map overwrites the destination's, undecided ones included, while a null
// start or end leaves the destination's as it was. After an error the maps handled before it stay
// merged.
int olkInputMapMerge(InputMap* destination, const InputMap* source)
{
    if (!destination || !source)
        return 0;
    for (const FontMap* src = source->fontMaps; src; src = src->next) {
        FontMap* fm = findOrCreate(destination, src->name, nullptr);
        if (!fm)
            return olkGetError();
        fm->ignore = src->ignore;
        fm->preserveLineBreaks = src->preserveLineBreaks;
        fm->symbol = src->symbol;
        fm->monospace = src->monospace;
        fm->serif = src->serif;
        fm->superscript = src->superscript;
        fm->subscript = src->subscript;
        fm->glyphNames = src->glyphNames;
        fm->hyphenCode = src->hyphenCode;
        if (src->glyphStart) {
            // Copied before the old string is freed, so running out of memory leaves the
            // destination with a valid delimiter.
            IChar* copy = istrdup(src->glyphStart);
            if (!copy)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            std::free(fm->glyphStart);
            fm->glyphStart = copy;
        }
        if (src->glyphEnd) {
            IChar* copy = istrdup(src->glyphEnd);
            if (!copy)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            std::free(fm->glyphEnd);
            fm->glyphEnd = copy;
        }
        if (int rc = olkOutputMapCopy(fm->outputMap, src->outputMap))
            return rc;
    }
    return 0;
}

int olkInputMapRead(InputMap* map, const Prefs* prefs)
{
    if (!map || !prefs)
        return 0;
    PrefsSection* walk = olkPrefsFirstSection(prefs);
    char name[60];
    while (olkPrefsNextSectionName(&walk, name)) {
        if (std::strncmp(name, kSectionPrefix, kSectionPrefixLength) != 0)
            continue;
        const char* fontName = name + kSectionPrefixLength;
        // Blanks and control characters before the name are dropped, so "FONT MAP: Times" and
        // "FONT MAP:Times" mean the same font. The cast keeps bytes above 127, negative in a
        // signed char, from being skipped too.
        while (*fontName && static_cast<unsigned char>(*fontName) < 33)
            ++fontName;
        // The full section name is needed to fetch the keys, the trimmed one to find or create the
        // map.
        if (int rc = readSection(map, prefs, name, fontName))
            return rc;
    }
    return 0;
}

int olkInputMapWrite(const InputMap* map, Prefs* prefs)
{
    if (!map || !prefs)
        return 0;
    for (const FontMap* fm = map->fontMaps; fm; fm = fm->next)
        if (int rc = writeFontMap(fm, prefs))
            return rc;
    return 0;
}
