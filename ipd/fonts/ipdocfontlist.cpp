// The document font list: the steps of the walk that gathers the fonts of
// the document's pages, the sort and compaction that make the list, and the
// answers the font dialogs read from each entry.
#include "ipdocfontlist.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipvisual.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set through ipSetDocFontListBuilder and run by ipDocGetFontListInternal. While it is null, no
// list is built on demand and callers see only what the document already holds.
IPDocFontListBuilder gBuilder = nullptr;
// Stops a builder that itself asks for the font list from starting a second build. The flag is per
// thread, so it guards against re-entry and does not make other threads wait.
thread_local bool tBuilding = false;

// Gives the text of a name-valued key, or null when the dictionary is null or the key yields no
// name. Callers use the null to fall through to another key.
const char* nameText(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
    return v && v->v.name ? ipNameGetStr(v->v.name) : nullptr;
}

bool hasStream(IPDict* dict, const char* key)
{
    return dict && ipDictGetQuietStr(dict, key, IPOBJ_STREAM) != nullptr;
}

// Copies a name into an entry's field, cut on a character boundary.
void setEntryName(IPFontListEntry* e, const char* name)
{
    size_t n = std::strlen(name);
    if (n >= sizeof e->name) {
        n = sizeof e->name - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut falls on the last byte
        // of E2 82 AC, n steps back over AC and 82 and stops at E2, so the whole character is
        // dropped rather than split.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(e->name, name, n);
    e->name[n] = 0;
}

// The descendant of a Type 0 font, else the dictionary itself.
IPDict* descendantOf(IPDict* dict)
{
    IPArray* kids = ipDictGetQuietArray(dict, "DescendantFonts");
    // Without a descendant array the input itself comes back. Callers can therefore read
    // FontDescriptor from the result for simple and composite fonts alike, and
    // ipFontListGetTypeStr tells the two apart by comparing pointers.
    if (!kids)
        return dict;
    IPObj* first = ipArrayGet(kids, 0);
    // The array element may be a reference, so it is resolved through the document that owns the
    // dictionary before its type is tested.
    IPObj* v = first ? ipDocResolveValue(dict->owner, first) : nullptr;
    return v && v->type == IPOBJ_DICT && v->v.dict ? v->v.dict : dict;
}

// Rejects a null list and a negative index only. The list carries no length here, so the caller
// must keep n below the count that came with it.
IPFontListEntry* entryAt(IPFontListEntry* list, int n)
{
    return list && n >= 0 ? &list[n] : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The walk

int ipFontListResourceCallback(IPDoc* doc, const IPName* name, IPObj* font, void* data)
{
    (void)name;
    auto* walk = static_cast<IPFontListWalk*>(data);
    if (!walk || !font)
        return 0;
    IPObj* v = ipDocResolveValue(doc, font);
    if (!v || v->type != IPOBJ_DICT || !v->v.dict) {
        olkClearError(); // an unresolvable font is no font
        return 0;
    }
    // Many pages can share one font dictionary, and insert reports whether this one is new. A
    // repeat ends here, before any name or font lookup is done again.
    if (!walk->seen.insert(v->v.dict).second)
        return 0;
    return ipFontListAddFontDict(walk, v->v.dict, nullptr);
}

// Settles which name the font is recorded under: BaseFont first, then Name, then a made-up one. It
// may write to the dictionary on the way, so later readers of those keys find a name there.
int ipFontListAddFontDict(IPFontListWalk* walk, IPDict* dict, const IPVis* text)
{
    if (!walk || !dict)
        return 0;
    IPObj value;
    // A BaseFont written as a string reads as the name of the same text.
    if (IPObj* base = ipDictGetQuietStr(dict, "BaseFont", IPOBJ_STRING)) {
        int length = 0;
        const char* bytes = ipObjGetString(base, &length);
        std::string s(bytes ? bytes : "", bytes ? static_cast<size_t>(std::max(length, 0)) : 0);
        // Cuts the text at its first NUL and at IP_NAME_MAX characters. With no NUL, find returns
        // npos and the minimum leaves IP_NAME_MAX as the limit.
        s = s.substr(0, std::min<size_t>(s.find('\0'), IP_NAME_MAX));
        ipDictPut(dict, ipNameIntern("BaseFont"), ipObjSetName(s.c_str(), &value));
    }
    const char* name = nameText(dict, "BaseFont");
    if (!name)
        name = nameText(dict, "Name");
    std::string made;
    if (!name) {
        // Numbers run through the whole walk, giving type3Font0, then type3Font1. The name is
        // stored in the dictionary too, so meeting the same font again finds it under Name and
        // uses up no new number. The string is declared outside the block because name points into
        // it until the call below.
        made = "type3Font" + std::to_string(walk->type3Count++);
        ipDictPut(dict, ipNameIntern("Name"), ipObjSetName(made.c_str(), &value));
        name = made.c_str();
    }
    return ipFontListRecordFont(walk, name, dict, text);
}

// Adds an entry, or finds the one already there, and passes any text to addChars. The result is
// what addChars returns, or 0 when there is no text or no callback.
int ipFontListRecordFont(IPFontListWalk* walk, const char* name, IPDict* dict, const IPVis* text)
{
    if (!walk || !dict || !name)
        return 0;
    OLKErrorState saved;
    // Covers both the font lookup and the program stream lookup, so an error raised by either does
    // not outlast the gathering of one font.
    olkErrorSave(&saved);
    IPFont* font = ipDocGetFont(walk->doc, dict, nullptr);
    if (!font) {
        // A dictionary that makes no font is left out.
        olkErrorRestore(&saved);
        return 0;
    }
    IPStream* program = ipFontGetProgramStream(walk->doc, font);
    olkErrorRestore(&saved);
    char converted[IP_FONT_LIST_NAME_SIZE];
    if (ipFontDictGetName(dict, converted, sizeof converted) <= 0)
        converted[0] = 0;
    // The converted name is preferred. The raw name passed in serves only when the conversion
    // gives nothing.
    const char* entryName = converted[0] ? converted : name;

    // One dictionary may own several entries, because an entry matches only if its program stream
    // and name agree as well. The map holds indexes and not pointers, since entries moves its
    // storage as it grows.
    auto range = walk->byDict.equal_range(dict);
    for (auto it = range.first; it != range.second; ++it) {
        IPFontListEntry& e = walk->entries[it->second];
        if (e.programStream == program && std::strncmp(e.name, entryName, sizeof e.name - 1) == 0) {
            if (text && walk->addChars)
                return walk->addChars(&e, text);
            return 0;
        }
    }
    IPFontListEntry e;
    std::memset(&e, 0, sizeof e);
    setEntryName(&e, entryName);
    e.fontDict = dict;
    e.font = font;
    e.programStream = program;
    walk->entries.push_back(e);
    // Must follow the push_back, as the new entry's index is the size less one.
    walk->byDict.emplace(dict, walk->entries.size() - 1);
    if (text && walk->addChars)
        return walk->addChars(&walk->entries.back(), text);
    return 0;
}

// Marks every entry gathered so far, so the moment of the call matters: entries added afterwards
// keep the zero they were created with.
void ipFontListWalkMarkResourcePage(IPFontListWalk* walk)
{
    if (!walk)
        return;
    for (IPFontListEntry& e : walk->entries)
        e.fromResourcePage = 1;
}

// Releases what the entries own and then empties both containers together, since byDict indexes
// into entries. The seen set and the type3Count numbering are left as they are.
void ipFontListWalkDiscard(IPFontListWalk* walk)
{
    if (!walk)
        return;
    ipFontListFreeContents(walk->entries.data(), static_cast<int>(walk->entries.size()));
    walk->entries.clear();
    walk->byDict.clear();
}

// Turns the gathered entries into the document's list and returns its length. An empty walk
// returns 0 and leaves the document untouched; a failed allocation discards the walk and returns
// -1.
int ipFontListWalkFinish(IPFontListWalk* walk)
{
    if (!walk || !walk->doc)
        return 0;
    IPDoc* doc = walk->doc;
    std::vector<IPFontListEntry>& in = walk->entries;
    if (in.empty())
        return 0;
    for (IPFontListEntry& e : in)
        ipFontListEntryKey(&e);
    // Being stable, the sort leaves entries that compare equal in the order they were met, so of
    // two equal ones the earlier is kept below.
    std::stable_sort(in.begin(), in.end(), [](const IPFontListEntry& a, const IPFontListEntry& b) {
        return ipFontListCompareEntries(&a, &b) < 0;
    });
    // Sized for every gathered entry. Dropped duplicates only make n smaller, so writes to out
    // stay in range.
    IPFontListEntry* out = ipFontListCreate(static_cast<int>(in.size()));
    if (!out) {
        ipFontListWalkDiscard(walk);
        return -1;
    }
    int n = 0;
    // While tags are drawn, the names gathered so far are the ones to miss.
    IPFontListEntry* heldList = doc->docFontList;
    int heldCount = doc->docFontCount;
    // A loan of the walk's own storage. It has to be replaced before entries is cleared, or the
    // document would point at elements that are gone.
    doc->docFontList = in.data();
    doc->docFontCount = static_cast<int>(in.size());
    const IPFontListEntry* last = nullptr;
    for (IPFontListEntry& e : in) {
        // Each entry is compared only with the one kept last, which relies on the sort. Take a
        // kept entry with dictionary D1 and program P: a same-named one with D1 is dropped, one
        // with D2 and P is kept under the same name, and one with D2 and program Q gets a new tag.
        if (last && std::strcmp(e.name, last->name) == 0) {
            if (e.fontDict == last->fontDict) {
                // A dropped entry is not copied to out, so its contents are released here or
                // nowhere.
                ipFontListFreeContents(&e, 1);
                continue;
            }
            if (e.programStream != last->programStream) {
                IPDict* descriptor = ipDictGetQuietDict(descendantOf(e.fontDict), "FontDescriptor");
                std::string old = e.name;
                if (ipFontRenameWithNewTag(doc, e.fontDict, descriptor, old.c_str(), 1) == 0) {
                    // The new name is read back from the dictionary, so the entry and the font
                    // agree. If renaming fails, the entry is still kept, under its old name.
                    if (const char* renamed = nameText(e.fontDict, "BaseFont"))
                        setEntryName(&e, renamed);
                } else {
                    olkClearError();
                }
                out[n++] = e;
                last = &e;
                // The entry keeps comparing under the name it was met with.
                continue;
            }
        }
        out[n++] = e;
        last = &e;
    }
    doc->docFontList = heldList;
    doc->docFontCount = heldCount;
    // The entries were copied to out as plain structures, so their contents now belong to that
    // list. Clearing without ipFontListFreeContents is deliberate: freeing them here would leave
    // the document's list with dangling pointers.
    walk->entries.clear();
    walk->byDict.clear();
    doc->docFontList = out;
    doc->docFontCount = n;
    return n;
}

// ---------------------------------------------------------------------------
// The list

void ipSetDocFontListBuilder(IPDocFontListBuilder builder)
{
    gBuilder = builder;
}

IPFontListEntry* ipDocGetFontListInternal(IPDoc* doc, int* count)
{
    if (count)
        *count = 0;
    if (!doc)
        return nullptr;
    // Builds on first use. As long as docFontList remains null, a later call runs the builder
    // again.
    if (!doc->docFontList && gBuilder && !tBuilding) {
        tBuilding = true;
        gBuilder(doc);
        tBuilding = false;
    }
    if (count)
        *count = doc->docFontList ? doc->docFontCount : 0;
    return doc->docFontList;
}

int ipDocGetFontCount(IPDoc* doc)
{
    int count = 0;
    ipDocGetFontListInternal(doc, &count);
    return count;
}

// ---------------------------------------------------------------------------
// Per-entry answers

int ipFontDictIsEmbedded(IPDict* dict)
{
    if (!dict)
        return 0;
    // A Type 3 font draws its glyphs from procedures in its own dictionary, so it counts as
    // embedded without any font file.
    const char* subtype = nameText(dict, "Subtype");
    if (subtype && std::strcmp(subtype, "Type3") == 0)
        return 1;
    IPDict* descriptor = ipDictGetQuietDict(descendantOf(dict), "FontDescriptor");
    return hasStream(descriptor, "FontFile") || hasStream(descriptor, "FontFile2") || hasStream(descriptor, "FontFile3");
}

// Names the font's kind from its dictionary and not from the loaded program. The tests run from
// the most specific down, and the answers are fixed strings the caller must not free.
const char* ipFontListGetTypeStr(IPFontListEntry* list, int n)
{
    IPFontListEntry* e = entryAt(list, n);
    if (!e || !e->font || !e->fontDict)
        return "Error occured";
    IPDict* dict = e->fontDict;
    const char* subtype = nameText(dict, "Subtype");
    if (!nameText(dict, "BaseFont") && ipDictGetQuietDict(dict, "CharProcs"))
        return "Type 3";
    if (subtype && std::strcmp(subtype, "Type0") == 0) {
        IPDict* kid = descendantOf(dict);
        const char* kidType = kid != dict ? nameText(kid, "Subtype") : nullptr;
        if (kidType && std::strcmp(kidType, "CIDFontType0") == 0)
            return "Type 1 (CID)";
        if (kidType && std::strcmp(kidType, "CIDFontType2") == 0)
            return "Truetype (CID)";
        return "Unknown font type";
    }
    IPDict* descriptor = ipDictGetQuietDict(dict, "FontDescriptor");
    IPObj* file3 = descriptor ? ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_STREAM) : nullptr;
    const char* programType = file3 && file3->v.stream ? nameText(ipStreamGetDict(file3->v.stream), "Subtype") : nullptr;
    // FontFile3 takes precedence: when it is present, a FontFile2 beside it is ignored.
    bool file2 = !file3 && hasStream(descriptor, "FontFile2");
    const char* kind = subtype;
    // The program's own Subtype overrides the font's, except for a TrueType font. A Type1 font
    // whose FontFile3 says Type1C is thus reported as "Type 1 compact", while a TrueType font with
    // an OpenType program stays "Truetype".
    if (programType && !(subtype && std::strcmp(subtype, "TrueType") == 0))
        kind = programType;
    // An OpenType program in a Type 1 font holds CFF outlines.
    if (kind && std::strcmp(kind, "OpenType") == 0 && subtype && std::strcmp(subtype, "Type1") == 0)
        kind = "Type1C";
    if (!kind)
        return file2 ? "Truetype" : "Unknown font type";
    if (std::strcmp(kind, "CIDFontType2") == 0)
        return "Truetype (CID)";
    // A font declared Type1 that carries a FontFile2 is reported by what is embedded, as
    // "Truetype".
    if (std::strcmp(kind, "Type1") == 0 || std::strcmp(kind, "MMType1") == 0)
        return file2 ? "Truetype" : "Type 1";
    if (std::strcmp(kind, "TrueType") == 0 || file2)
        return "Truetype";
    if (std::strcmp(kind, "Type1C") == 0)
        return "Type 1 compact";
    if (std::strcmp(kind, "Type3") == 0)
        return "Type 3";
    return "Unknown font type";
}

const char* ipFontListGetProgramFontName(IPFontListEntry* list, int n)
{
    IPFontListEntry* e = entryAt(list, n);
    IPRawFont* raw = e && e->font ? e->font->program : nullptr;
    if (!raw)
        return "Error occured";
    switch (raw->type) {
    case IP_PROGRAM_UNIFONT:
        return "Orlec unicode font";
    case 1:
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C:
    case IP_PROGRAM_TRUETYPE:
    case IP_PROGRAM_CIDCFF:
    case IP_PROGRAM_CIDTRUETYPE: {
        const char* name = ipRawFontGetFontName(raw);
        return name ? name : "Error occured";
    }
    default:
        return "Unknown font type";
    }
}

int ipFontListHasToUnicode(IPFontListEntry* list, int n)
{
    IPFontListEntry* e = entryAt(list, n);
    return e && e->font && e->font->toUnicode ? 1 : 0;
}

int ipFontListIsEmbedded(IPFontListEntry* list, int n)
{
    IPFontListEntry* e = entryAt(list, n);
    // A font with installedFile set answers 0 whatever its dictionary holds.
    if (!e || !e->font || e->font->installedFile)
        return 0;
    return ipFontDictIsEmbedded(e->fontDict);
}

// Counts glyphs by the cheapest source that answers: the TrueType table count, then the number of
// mappable characters, then the FreeType face. Errors on the way are put back as they were, and
// the result is never negative.
int ipFontGetNumGlyphs(IPFont* font)
{
    if (!font)
        return 0;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPRawFont* raw = ipFontGetListedRawFont(font, ipGetBuiltInFontsDir());
    int count = 0;
    if (raw) {
        if ((raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) && raw->tt.numGlyphs > 0) {
            count = raw->tt.numGlyphs;
        } else {
            int mappable = 0;
            // Only the number is wanted, so the returned array is freed at once.
            uint16_t* chars = ipFontGetMappableChars(font, &mappable);
            std::free(chars);
            count = mappable;
            if (count <= 0) {
                FT_Face face = ipFTGetFontFace(ipDictGetDoc(font->dict), font);
                count = face ? static_cast<int>(face->num_glyphs) : 0;
            }
        }
    }
    olkErrorRestore(&saved);
    return std::max(count, 0);
}

int ipFontListGetNumGlyphs(IPFontListEntry* list, int n)
{
    IPFontListEntry* e = entryAt(list, n);
    if (!e || !e->font)
        return 0;
    // Zero means not counted yet, so a font that really yields 0 is counted again on every call.
    if (e->numGlyphs)
        return e->numGlyphs;
    int count = ipFontGetNumGlyphs(e->font);
    IPRawFont* raw = e->font->program;
    // A TrueType program's own count is read anew each time.
    if (!(raw && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE)))
        e->numGlyphs = count;
    return count;
}

// ---------------------------------------------------------------------------
// Showing where one font is used

namespace {

// Reduces a name to the form ipVisMarkFontText compares. Both the wanted name and each text's font
// name pass through here, and a missing name gives an empty key.
std::string nameKey(IPFont* font, const char* name)
{
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    key[0] = 0;
    if (name && *name)
        ipFontNameGetFamilyName(font, key, name, family, 1);
    return key;
}

} // namespace

// Makes one font's text within rect stand out: its text shows normally, other fonts' text there
// turns faint, and the rest is hidden apart from groups and clip paths. The changes are written
// into the visuals themselves.
void ipVisMarkFontText(IPPage* page, const char* fontName, IPVis* first, const OLKRect* rect)
{
    (void)page;
    if (!fontName || !rect)
        return;
    std::string wanted = nameKey(nullptr, fontName);
    // Groups are entered through an explicit stack of the siblings still to
    // visit, so a deep nesting costs no call depth.
    std::vector<IPVis*> pending {first};
    while (!pending.empty()) {
        IPVis* vis = pending.back();
        pending.pop_back();
        for (; vis; vis = vis->next) {
            if (vis->kind == IP_VIS_GROUP) {
                if (IPVis* child = ipGroupGetFirstChild(vis)) {
                    // For siblings A, G, B where G holds C and D: A is handled, then B and C are
                    // pushed. C is popped first and leads on to D, and B follows. A null next is
                    // harmless, as the inner loop then does nothing.
                    pending.push_back(vis->next);
                    vis = child;
                    // Visit the child list next; its siblings follow.
                    pending.push_back(vis);
                    break;
                }
                continue;
            }
            if (vis->kind == IP_VIS_TEXT && rectsIntersect(&vis->bbox, rect)) {
                auto* text = static_cast<IPVisText*>(vis);
                auto* font = static_cast<IPFont*>(text->font);
                char name[IP_FONT_NAME_SIZE];
                name[0] = 0;
                if (font)
                    ipFontGetName(font, name, sizeof name);
                if (nameKey(font, name) != wanted) {
                    // Other fonts' text shows faintly.
                    vis->opacity = 0.2f;
                    vis->opacitySet = 1;
                } else {
                    // This font's text shows as drawn.
                    vis->hidden = 0;
                    vis->noDraw = 0;
                    vis->opacitySet = 0;
                    ipVisComputeOpacity(vis);
                }
                continue;
            }
            // Text outside rect arrives here too and is hidden with images and paths. Groups never
            // do, so they are not hidden themselves.
            if (!ipVisIsClipPath(vis))
                vis->hidden = 1;
        }
    }
}
