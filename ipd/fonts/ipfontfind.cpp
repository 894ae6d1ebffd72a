// Finding fonts by name and style: first among the document's fonts, then
// among the installed faces. Each lookup is a match step that chooses an
// entry, then a load step that brings the chosen face into the document.
// On this system the Windows names (Arial, Times New Roman…) are found
// through the families the system's font configuration binds to them.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipecnames.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "platform/fontconfig.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string lowerAscii(std::string s)
{
    // Folds A to Z and leaves other bytes as they are, so multi-byte UTF-8 characters pass through
    // whole and the locale has no say.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The ecnames.txt key whose value is the name (another name of the same
// East Asian font), else the name.
std::string wantedName(const char* name)
{
    // The table ends at the entry with a null key. Entries without a value are passed over, and
    // the first value equal to the name, byte for byte, decides.
    if (IPECName* table = ipGetECNames())
        for (IPECName* e = table; e->key; ++e)
            if (e->value && std::strcmp(e->value, name) == 0)
                return e->key;
    return name;
}

// A subset tag: '+' at byte 6 of a name longer than 6 bytes.
const char* skipTag(const char* text)
{
    // The length is tested before byte 6 is read. "ABCDEF+Arial" gives "Arial", a null pointer
    // comes back as null, and the result points into the caller's string.
    return text && std::strlen(text) > 6 && text[6] == '+' ? text + 7 : text;
}

// Compares two UTF-8 strings without regard to case by converting both to IChar first. If either
// conversion yields null the strings count as different; both buffers are freed on every path.
bool equalUnitsNoCase(const char* a, const char* b)
{
    IChar* ua = utf8toistrAlloc(a);
    IChar* ub = utf8toistrAlloc(b);
    bool equal = ua && ub && istrcasecmp(ua, ub) == 0;
    std::free(ua);
    std::free(ub);
    return equal;
}

// Makes the comparison key of a name. The callers that match by key pass psmt 0 for an exact match
// and 1 for a loose one, and both sides of a comparison must use the same setting.
std::string familyKey(const char* name, int psmt, const char* givenFamily, IPFont* font)
{
    char key[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyNameEx(key, font, name, nullptr, psmt, givenFamily);
    return key;
}

std::string nameFamily(const char* name)
{
    // Both buffers are filled, but here the family is the result and the key is dropped; familyKey
    // above does the reverse.
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyName(nullptr, key, name, family, 1);
    return family;
}

// The family an entry is compared by: its familyKey, else made from its name.
std::string entryFamily(IPFontListEntry& e)
{
    if (e.familyKey && e.familyKey[0])
        return e.familyKey;
    // The computed family is not stored in the entry, so an entry without a familyKey pays for
    // this at every comparison.
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyNameEx(key, e.font, e.name, family, 1, nullptr);
    return family;
}

// Words that name a weight, slope or width of a family, never the family.
bool isStyleWordOfName(const std::string& word)
{
    static const char* const words[] = {"Bold", "Italic", "Oblique", "Light", "Regular", "Semibold", "SemiBold",
        "Demibold", "DemiBold", "Demi", "Medium", "Black", "Heavy", "Thin", "Book", "Normal", "BoldItalic",
        "BoldOblique", "Semilight", "SemiLight", "ExtraLight", "UltraLight", "ExtraBold", "UltraBold"};
    // The whole word must match, so a family word that merely contains a style word is not taken
    // for one.
    for (const char* w : words)
        if (olkStricmp(word.c_str(), w) == 0)
            return true;
    return false;
}

// A spaced name without the style words it ends with ("Calibri Light Italic":
// Calibri); empty when nothing goes or nothing would be left.
std::string withoutTrailingStyle(const std::string& spaced)
{
    std::string s = spaced;
    bool cut = false;
    // Takes one word off the end per pass: "Calibri Light Italic" loses "Italic", then "Light",
    // and stops at "Calibri" because no space is left. A name that is just "Bold" is therefore
    // kept from being emptied.
    for (;;) {
        size_t space = s.find_last_of(' ');
        if (space == std::string::npos || space == 0 || !isStyleWordOfName(s.substr(space + 1)))
            break;
        s.erase(space);
        // Drops a run of spaces before the cut word, so that the next pass finds a real word after
        // the last space and not an empty one.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        cut = true;
    }
    // An uncut name gives an empty string, which the add step in aliasQueries ignores, so the same
    // query is not asked twice.
    return cut ? s : std::string();
}

// The names fontconfig is asked about for a font name: the name without its
// subset tag and style suffix, then, when it runs words together, with spaces,
// then each of those without the style words it ends with.
std::vector<std::string> aliasQueries(const char* name)
{
    // The order of this list is the order of preference: ipFontListMatchAliases stops at the first
    // query that leads to an entry.
    std::vector<std::string> out;
    std::string base = olkStripSubsetTag(name);
    // A style suffix starts at the comma: "Arial,Bold" becomes "Arial".
    size_t cut = base.find(',');
    if (cut != std::string::npos)
        base.erase(cut);
    auto add = [&](const std::string& s) {
        if (s.empty())
            return;
        // Different steps below often give the same string; a repeat would only ask fontconfig the
        // same question again.
        for (const std::string& o : out)
            if (o == s)
                return;
        out.push_back(s);
    };
    add(base);
    // The full name is asked about first, then the part before the first hyphen:
    // "TimesNewRomanPS-BoldMT" adds "TimesNewRomanPS". A hyphen at the very start would leave
    // nothing and is ignored.
    size_t dash = base.find('-');
    if (dash != std::string::npos && dash > 0)
        add(base.substr(0, dash));
    if (base.find(' ') == std::string::npos) {
        // The latest query is the one spaced out: the part before the hyphen when there was one,
        // else the whole base name.
        const char* spaced = olkFontNamePrettify(out.back().c_str());
        if (spaced)
            add(spaced);
    }
    // The name's family as the keys reduce it, words apart, its style words
    // left to the style: TimesNewRomanPS-BoldMT and "Calibri Bold" ask for
    // Times New Roman and Calibri (the configuration binds no family to a
    // name that still carries its style).
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    // Cleared beforehand so that a family left unwritten reads as empty and is skipped below.
    family[0] = 0;
    ipFontNameGetFamilyName(nullptr, key, name, family, 1);
    const char* spaced = family[0] ? olkFontNamePrettify(family) : nullptr;
    if (spaced)
        add(spaced);
    // The count is taken before the loop because add appends to the same vector; the stripped
    // names are not stripped again. They come last, so more specific names are tried before the
    // bare family.
    for (size_t i = 0, n = out.size(); i < n; i++)
        add(withoutTrailingStyle(out[i]));
    return out;
}

// A standard font's record with its built-in metrics, made once per document.
IPFont* standardFontRecord(IPDoc* doc, const char* wanted)
{
    int first = 0, last = 0, count = 0, total = 0;
    // The four numbers are required by the call but unused here; what matters is whether the name
    // has built-in metrics. The error set on a miss names the wanted font, and ipDocFindFontByName
    // keeps it for its caller.
    if (!ipStandardMetricsFind(wanted, &first, &last, &count, &total)) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Font '%s' description not found", wanted);
        return nullptr;
    }
    char fontName[IP_FONT_NAME_SIZE];
    // A font already in the document's chain is reused, which keeps repeated requests from adding
    // another record for the same name. The comparison is case-sensitive.
    for (IPFont* f = ipDocGetFirstFont(doc); f; f = f->next)
        if (f->dict && ipFontGetName(f, fontName, sizeof fontName) > 0
            && std::strcmp(skipTag(fontName), wanted) == 0)
            return f;
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    IPObj value;
    ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("Font", &value));
    ipDictPut(dict, ipNameIntern("Subtype"), ipObjSetName("Type1", &value));
    ipDictPut(dict, ipNameIntern("BaseFont"), ipObjSetName(wanted, &value));
    // Symbol and ZapfDingbats have their own built-in encodings, and WinAnsiEncoding would map
    // their codes to Latin letters they do not contain.
    if (std::strcmp(wanted, "Symbol") != 0 && std::strcmp(wanted, "ZapfDingbats") != 0)
        ipDictPut(dict, ipNameIntern("Encoding"), ipObjSetName("WinAnsiEncoding", &value));
    return ipDocGetFont(doc, dict, nullptr);
}

// The document's fonts by name while the document font list is not built:
// its font chain (subset tags ignored).
IPFont* documentChainFont(IPDoc* doc, const char* wanted)
{
    char fontName[IP_FONT_NAME_SIZE];
    for (IPFont* f = ipDocGetFirstFont(doc); f; f = f->next) {
        // A font without a dictionary or without a readable name is skipped, since fontName would
        // then hold nothing usable for this font.
        if (!f->dict || ipFontGetName(f, fontName, sizeof fontName) <= 0)
            continue;
        if (std::strcmp(skipTag(fontName), wanted) == 0)
            return f;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Match steps

int ipFontListMatchByName(IPFontListEntry* list, int count, const char* name, int keyFlag)
{
    if (!list || !name || !*name)
        return -1;
    // The name is translated through the ecnames table once, before the loop; the entries' own
    // texts are compared as they stand.
    std::string wanted = wantedName(name);
    for (int i = 0; i < count; i++) {
        // A nonzero keyFlag compares the entry's key, zero its name. Either way case is ignored
        // and the first entry in list order wins.
        const char* text = keyFlag ? ipFontListEntryKey(&list[i]) : list[i].name;
        if (olkStricmp(text, wanted.c_str()) == 0)
            return i;
    }
    return -1;
}

// Chooses an entry by normalised key instead of raw name, without loading it. The exact form
// rebuilds the key of every entry it visits with psmt 0; the loose form uses the entry's own key
// against a wanted key made with psmt 1.
int ipFontListMatchByKey(IPFontListEntry* list, int count, const char* name, int exact)
{
    if (!list || !name || !*name)
        return -1;
    std::string wanted = lowerAscii(familyKey(name, exact ? 0 : 1, nullptr, nullptr));
    for (int i = 0; i < count; i++) {
        IPFontListEntry& e = list[i];
        std::string key = exact ? familyKey(e.name, 0, e.familyKey, e.font) : ipFontListEntryKey(&e);
        if (lowerAscii(key) == wanted)
            return i;
    }
    return -1;
}

// Needs both the family and the style to agree; a family present only in other styles gives -1,
// which lets ipFontFindInstalled go on to its next step.
int ipFontListMatchByFamilyAndStyle(IPFontListEntry* list, int count, const char* family, int style)
{
    if (!list || !family || !*family)
        return -1;
    std::string wanted = wantedName(family);
    for (int i = 0; i < count; i++) {
        if (olkStricmp(entryFamily(list[i]).c_str(), wanted.c_str()) != 0)
            continue;
        // The style is read from the entry's name with no font passed, so no face has to be loaded
        // to choose one.
        if (ipFontNameGetStyle(list[i].name, nullptr) == style)
            return i;
    }
    return -1;
}

// Asks fontconfig about each spelling from aliasQueries and looks up every family it returns in
// the list, in the requested style. The first hit ends both loops, so query order ranks above
// family order.
int ipFontListMatchAliases(
    IPFontListEntry* list, int count, const char* name, int style, char* alias, size_t aliasSize)
{
    if (alias && aliasSize)
        alias[0] = 0;
    if (!list || !name || !*name)
        return -1;
    for (const std::string& query : aliasQueries(name)) {
        for (const std::string& family : platformFontAliases(query.c_str())) {
            // "Nimbus Roman" keys as NimbusRoman: the words run together
            // first, so that a style word inside the family stays.
            std::string joined;
            for (char c : family)
                if (c != ' ')
                    joined += c;
            // The joined name goes through nameFamily so that it is reduced in the same way as the
            // entries' families before the two are compared.
            int i = ipFontListMatchByFamilyAndStyle(list, count, nameFamily(joined.c_str()).c_str(), style);
            if (i >= 0) {
                // Written on success alone, and cut to aliasSize if longer. On a miss the buffer
                // keeps the empty string set at the top.
                if (alias && aliasSize)
                    std::snprintf(alias, aliasSize, "%s", family.c_str());
                return i;
            }
        }
    }
    return -1;
}

// Tries ever weaker matches: exact key, loose key, family with style, fontconfig alias, then
// Times. Returns an index or -1, and via tells which step succeeded. Both outputs are reset before
// the first return, so they are defined even for bad arguments.
int ipFontFindInstalled(
    IPFontListEntry* list, int count, const char* name, int style, int* via, char* alias, size_t aliasSize)
{
    int dummy = 0;
    if (!via)
        via = &dummy;
    *via = IP_FONT_VIA_NONE;
    if (alias && aliasSize)
        alias[0] = 0;
    if (!list || count < 1 || !name || !*name)
        return -1;
    int i = -1;
    // A negative style means that the name carries its own style. A caller who gives a style skips
    // both key matches, which take no account of it, and starts at the family step.
    if (style < 0) {
        if ((i = ipFontListMatchByKey(list, count, name, 1)) >= 0) {
            *via = IP_FONT_VIA_EXACT;
            return i;
        }
        if ((i = ipFontListMatchByKey(list, count, name, 0)) >= 0) {
            *via = IP_FONT_VIA_LOOSE;
            return i;
        }
        style = ipFontNameGetStyle(name, nullptr);
    }
    if ((i = ipFontListMatchByFamilyAndStyle(list, count, nameFamily(name).c_str(), style)) >= 0) {
        *via = IP_FONT_VIA_FAMILY;
        return i;
    }
    if ((i = ipFontListMatchAliases(list, count, name, style, alias, aliasSize)) >= 0) {
        *via = IP_FONT_VIA_ALIAS;
        return i;
    }
    // For "Times" itself the family and alias steps have just been tried, so repeating them could
    // not help.
    if (std::strcmp(name, "Times") != 0) {
        // No alias buffer is passed, so a font found through Times leaves the caller's alias
        // empty, even if Times was itself reached through an alias.
        if ((i = ipFontListMatchByFamilyAndStyle(list, count, "Times", style)) < 0)
            i = ipFontListMatchAliases(list, count, "Times", style, nullptr, 0);
        if (i >= 0) {
            *via = IP_FONT_VIA_TIMES;
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Loading

IPFont* ipFontListLoadEntryFont(IPFontListEntry* list, int n, IPDoc* doc, int keepSimple, int markOffDisc)
{
    // A negative index is accepted so that a failed match can be passed straight in. There is no
    // upper check: n must be below the list's length.
    if (!list || n < 0)
        return nullptr;
    IPFontListEntry& e = list[n];
    // An entry loads once. Later calls return the same font, and the document and flags they pass
    // have no effect.
    if (e.font)
        return e.font;
    if (!doc || !e.filePath)
        return nullptr;
    IPFontLoadRequest request {};
    request.document = doc;
    request.list = list;
    request.index = n;
    request.keepSimple = keepSimple;
    request.markOffDisc = markOffDisc;
    IPFont* font = ipLoadFontFileFont(&request);
    // The font and its dictionary are stored together, as ipFontListLoadEntry reads fontDict after
    // a load. A failed load leaves the entry unchanged, so a later call tries again.
    if (font) {
        e.font = font;
        e.fontDict = font->dict;
    }
    return font;
}

IPDict* ipFontListLoadEntry(IPFontListEntry* list, int n, IPDoc* doc)
{
    return ipFontListLoadEntryFont(list, n, doc, 0, 0) ? list[n].fontDict : nullptr;
}

// ---------------------------------------------------------------------------
// Document lookups

IPFont* ipDocFindFontByName(IPDoc* doc, const char* name, int keyFlag, int keepSimple)
{
    if (!doc || !name || !*name) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font name");
        return nullptr;
    }
    const char* wanted = skipTag(name);
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    // The font chain is searched when there is no list, not when a list exists but holds no match.
    if (list) {
        for (int i = 0; i < count; i++) {
            const char* text = keyFlag ? ipFontListEntryKey(&list[i]) : list[i].name;
            if (equalUnitsNoCase(skipTag(text), wanted))
                return list[i].font;
        }
    } else if (IPFont* f = documentChainFont(doc, wanted)) {
        return f;
    }
    if (IPFont* f = ipLoadSystemFontByNameEx(nullptr, 0, doc, name, keyFlag, keepSimple))
        return f;
    // Until installed faces load into documents, a standard font's name gives
    // the record of its built-in metrics.
    if (IPFont* f = standardFontRecord(doc, wanted))
        return f;
    // Ends the recursion: the nested call below asks for "Times", so it cannot call itself again.
    if (std::strcmp(name, "Times") == 0)
        return nullptr;
    // The search for Times may set errors of its own. If it fails too, the earlier error is put
    // back, so the caller reads about the font it asked for and not about Times.
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPFont* times = ipDocFindFontByName(doc, "Times", 0, keepSimple);
    if (!times)
        olkErrorRestore(&saved);
    return times;
}

// The strictest document lookup: case and subset tag must both agree. It loads nothing and returns
// whatever font the entry holds.
IPFont* ipDocFindFontByExactName(IPDoc* doc, const char* name)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    for (int i = 0; list && name && i < count; i++)
        if (std::strcmp(list[i].name, name) == 0)
            return list[i].font;
    return nullptr;
}

// Ignores the subset tag on both sides, so "ABCDEF+Arial" finds "GHIJKL+Arial", but case still
// counts.
IPFont* ipDocFindFontByBaseName(IPDoc* doc, const char* name)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    if (!name)
        return nullptr;
    const char* wanted = olkStripSubsetTag(name);
    for (int i = 0; list && i < count; i++)
        if (std::strcmp(olkStripSubsetTag(list[i].name), wanted) == 0)
            return list[i].font;
    return nullptr;
}

// Looks at entries that already hold a font and takes the style from that font, where
// ipFontListMatchByFamilyAndStyle reads it from the name. The family is not translated through the
// ecnames table.
IPFont* ipDocFindFontByFamilyAndStyle(IPDoc* doc, const char* family, int style)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    if (!family)
        return nullptr;
    for (int i = 0; list && i < count; i++) {
        IPFontListEntry& e = list[i];
        if (e.font && olkStricmp(entryFamily(e).c_str(), family) == 0
            && ipFontGetStyle(nullptr, e.font) == style)
            return e.font;
    }
    return nullptr;
}

// Compares exact keys, not raw names, and may load the matching entry, unlike
// ipDocFindFontByExactName.
IPFont* ipDocFindListedFontByName(IPDoc* doc, const char* name)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    return ipFontListFindByName(doc, list, count, name, 1);
}

// ---------------------------------------------------------------------------
// Installed lookups

IPFont* ipLoadSystemFontByName(IPFontListEntry* list, int count, IPDoc* doc, const char* name, int keyFlag)
{
    return ipLoadSystemFontByNameEx(list, count, doc, name, keyFlag, 0);
}

IPFont* ipLoadSystemFontByNameEx(
    IPFontListEntry* list, int count, IPDoc* doc, const char* name, int keyFlag, int keepSimple)
{
    // A null list stands for the document's installed faces, and count is then overwritten with
    // that list's length, whatever the caller passed.
    if (!list)
        list = ipDocInstalledFontListBuilt(doc, &count);
    if (!doc || !list || !name || !*name || count < 1)
        return nullptr;
    int i = ipFontListMatchByName(list, count, name, keyFlag);
    return i >= 0 ? ipFontListLoadEntryFont(list, i, doc, keepSimple, 0) : nullptr;
}

// Loads each face of the family in turn and asks the loaded font for its style, instead of
// trusting the name. Faces rejected for their style stay loaded in their entries, so a miss can
// cost several loads.
IPFont* ipLoadSystemFontByFamilyAndStyle(
    IPFontListEntry* list, int count, IPDoc* doc, const char* family, int style)
{
    if (!list)
        list = ipDocInstalledFontListBuilt(doc, &count);
    if (!doc || !list || !family || !*family)
        return nullptr;
    std::string wanted = wantedName(family);
    for (int i = 0; i < count; i++) {
        if (olkStricmp(entryFamily(list[i]).c_str(), wanted.c_str()) != 0)
            continue;
        IPFont* font = ipFontListLoadEntryFont(list, i, doc, 0, 0);
        if (font && ipFontGetStyle(nullptr, font) == style)
            return font;
    }
    return nullptr;
}

// Uses the same keys as ipFontListMatchByKey but goes on after a match whose face fails to load,
// so a later entry with the same key can still answer. It loads with markOffDisc set.
IPFont* ipFontListFindByName(IPDoc* doc, IPFontListEntry* list, int count, const char* name, int exact)
{
    if (!list || !name || !*name)
        return nullptr;
    std::string wanted = lowerAscii(familyKey(name, exact ? 0 : 1, nullptr, nullptr));
    for (int i = 0; i < count; i++) {
        IPFontListEntry& e = list[i];
        std::string key = exact ? familyKey(e.name, 0, e.familyKey, e.font) : ipFontListEntryKey(&e);
        if (lowerAscii(key) != wanted)
            continue;
        if (IPFont* font = ipFontListLoadEntryFont(list, i, doc, 0, 1))
            return font;
    }
    return nullptr;
}

IPFont* ipFontListFindByFamilyKey(IPDoc* doc, IPFontListEntry* list, int count, const char* name)
{
    return ipFontListFindByName(doc, list, count, name, 0);
}

// Precision ranks above place: an exact match among the installed faces beats a loose one among
// the document's fonts. Within the same precision the document comes first.
IPFont* ipFindFontByName(IPDoc* doc, const char* name)
{
    int docCount = 0, count = 0;
    IPFontListEntry* docList = ipDocGetFontList(doc, &docCount);
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (IPFont* f = ipFontListFindByName(doc, docList, docCount, name, 1))
        return f;
    if (IPFont* f = ipFontListFindByName(doc, list, count, name, 1))
        return f;
    if (IPFont* f = ipFontListFindByName(doc, docList, docCount, name, 0))
        return f;
    return ipFontListFindByName(doc, list, count, name, 0);
}

// Prefers the installed faces even for a loose match; the final call is what lets the document's
// own fonts answer.
IPFont* ipFindInstalledFontByName(IPDoc* doc, const char* name)
{
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    if (IPFont* f = ipFontListFindByName(doc, list, count, name, 1))
        return f;
    if (IPFont* f = ipFontListFindByName(doc, list, count, name, 0))
        return f;
    return ipFindFontByName(doc, name);
}

// Works in two passes: the indexes are collected first, so the array can be allocated at its final
// size, and then the faces are loaded. The array passes to the caller, while the fonts in it are
// also held by their entries. No match gives null and a count of 0.
IPFont** ipSystemFontGetMatchingFontsArray(IPDoc* doc, int* outCount, const char* family,
    IPFontListEntry* list, int count, int asGiven, int styleSelector, int variant)
{
    (void)variant;
    if (outCount)
        *outCount = 0;
    if (!list || !family)
        return nullptr;
    // With asGiven the raw names are compared, otherwise the family keys. Both comparisons are
    // case-sensitive, unlike the other key lookups here.
    std::string wanted = asGiven ? std::string(family) : familyKey(family, 1, nullptr, nullptr);
    std::vector<int> chosen;
    for (int i = 0; i < count; i++) {
        std::string text = asGiven ? std::string(list[i].name) : std::string(ipFontListEntryKey(&list[i]));
        if (text != wanted)
            continue;
        // A negative styleSelector accepts every style.
        if (styleSelector >= 0 && ipFontNameGetStyle(list[i].name, list[i].font) != styleSelector)
            continue;
        chosen.push_back(i);
    }
    if (chosen.empty())
        return nullptr;
    auto** fonts = static_cast<IPFont**>(
        olkcallocArray(chosen.size(), sizeof(IPFont*), "ipSystemFontGetMatchingFontsArray"));
    if (!fonts)
        return nullptr;
    // A face that fails to load leaves a null in its slot and still counts, so callers must check
    // each pointer.
    for (size_t k = 0; k < chosen.size(); k++)
        fonts[k] = ipFontListLoadEntryFont(list, chosen[k], doc, 0, 0);
    if (outCount)
        *outCount = static_cast<int>(chosen.size());
    return fonts;
}

IPFont** ipDocGetMatchingFontsArray(
    IPDoc* doc, int* outCount, const char* family, int asGiven, int styleSelector, int variant)
{
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    return ipSystemFontGetMatchingFontsArray(
        doc, outCount, family, list, count, asGiven, styleSelector, variant);
}

// Looks for the same family in another style: the font itself, then the document's fonts, then the
// installed faces. With found given, an installed variant is merely reported: found becomes 1 and
// the result is null. Without found, that face is loaded and returned.
IPFont* ipDocFindFontStyleVariant(IPDoc* doc, IPFont* font, int style, int* found)
{
    if (found)
        *found = 0;
    char name[100];
    if (!font || ipFontGetName(font, name, sizeof name) <= 0)
        return nullptr;
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyName(font, key, name, family, 1);
    if (ipFontHasStyle(key, font, style)) {
        if (found)
            *found = 1;
        return font;
    }
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    for (int i = 0; list && i < count; i++) {
        IPFontListEntry& e = list[i];
        char k[IP_FONT_NAME_SIZE], f[IP_FONT_NAME_SIZE];
        ipFontNameGetFamilyNameEx(k, e.font, e.name, f, 1, e.familyKey);
        if (std::strcmp(f, family) == 0 && ipFontHasStyle(k, e.font, style)) {
            if (found)
                *found = 1;
            return e.font;
        }
    }
    list = ipDocInstalledFontListBuilt(doc, &count);
    for (int i = 0; list && i < count; i++) {
        IPFontListEntry& e = list[i];
        // The style is judged from the entry's key with no font passed, so asking whether a
        // variant exists loads no face.
        if (entryFamily(e) != family || !ipFontHasStyle(ipFontListEntryKey(&e), nullptr, style))
            continue;
        if (found) {
            *found = 1;
            return nullptr;
        }
        // The first suitable entry decides: if its face fails to load the result is null, and
        // later entries are not tried.
        return ipLoadSystemFontByName(list, count, doc, e.name, 0);
    }
    return nullptr;
}

// Steps to the next font with the same loose key, so repeated calls can walk through the
// candidates. The search starts after the given font's own position, which keeps it from finding
// itself there again.
IPFont* ipFontFindNextOfSameName(IPDoc* doc, IPFont* font)
{
    if (!font || !font->dict)
        return nullptr;
    char name[IP_FONT_NAME_SIZE];
    if (ipFontGetName(font, name, sizeof name) <= 0)
        return nullptr;
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &count);
    int at = ipFontListFindIndex(list, count, font);
    // The rest of the list is passed as a list of its own: at index 2 of 5, it starts at entry 3
    // with a count of 2.
    if (at >= 0 && at + 1 < count)
        if (IPFont* f = ipFontListFindByFamilyKey(doc, list + at + 1, count - at - 1, name))
            return f;
    list = ipDocInstalledFontListBuilt(doc, &count);
    at = ipFontListFindIndex(list, count, font);
    // A font that is not among the installed entries, such as one from the document, starts the
    // installed search at the beginning.
    int from = at >= 0 ? at + 1 : 0;
    return from < count ? ipFontListFindByFamilyKey(doc, list + from, count - from, name) : nullptr;
}

char* ipFontListNameToUTF8(const IPFontListEntry* list, int count, const IChar* name)
{
    (void)list;
    (void)count;
    // The list plays no part in the conversion. The result is a new allocation that passes to the
    // caller; a null name gives null.
    return name ? istrtoUTF8Alloc(name) : nullptr;
}

// Counts distinct names from 0 and returns the first entry of the n-th. Equal names must stand
// next to each other, since a name that comes back later counts as a new one.
IPFontListEntry* ipFontListGetNthName(IPFontListEntry* list, int count, int n)
{
    if (!list || n < 0)
        return nullptr;
    int run = -1;
    for (int i = 0; i < count; i++) {
        // With the names A, A, B, C the run numbers are 0, 0, 1, 2, so n = 1 returns the entry at
        // index 2. Testing i == 0 first keeps list[i - 1] inside the list.
        if (i == 0 || std::strcmp(list[i].name, list[i - 1].name) != 0)
            run++;
        if (run == n)
            return &list[i];
    }
    return nullptr;
}
