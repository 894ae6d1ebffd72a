// Font programs: which reader parses a font's program, the sharing of one
// parsed program by every font that names its stream, the glyph-name style of
// Type 1 and CFF programs, the program's bytes read once, and the FreeType
// face made from them.
#include "iprawfont.h"
#include "ipglyph.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdiscfont.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipglyphlist.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipfilefeed.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One list hangs on each document as doc->rawFonts, made on first use and deleted by
// ipDocFreeRawFonts. It owns the raw fonts: font->program and the entries in a stream's dictionary
// are borrowed pointers to the same records, so a record deleted without leaving the list would be
// deleted a second time with the document.
struct RawFontList {
    std::vector<IPRawFont*> fonts;
    IPParseContext* context = nullptr; // Type 1 programs run here
    IPDict* directory = nullptr; // the bottom dictionary fonts are defined in
    std::vector<IPStream*> eexecStreams; // decrypted parts not closed yet
};

// Creates the list when the document has none. The functions that free or close things read
// doc->rawFonts themselves instead, so tearing down a document without fonts allocates nothing. A
// null document gives null without an error; a failed allocation sets one.
RawFontList* rawFontList(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    auto* list = static_cast<RawFontList*>(doc->rawFonts);
    if (!list) {
        list = new (std::nothrow) RawFontList;
        if (!list) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Raw font");
            return nullptr;
        }
        doc->rawFonts = list;
    }
    return list;
}

IPDict* resolvedDictOf(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// Accepts a null dictionary, so the result of a failed descriptor lookup can be passed straight
// in. A missing entry and one that is not a stream both give null.
IPStream* streamEntry(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_STREAM) : nullptr;
    return v ? v->v.stream : nullptr;
}

const char* nameEntryText(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
    return v && v->v.name ? v->v.name->text : nullptr;
}

// The only descendant of a Type 0 font (an array of exactly one element).
IPDict* onlyDescendant(IPDoc* doc, IPDict* dict)
{
    IPObj* list = dict ? ipDictGetQuietStr(dict, "DescendantFonts", IPOBJ_ARRAY) : nullptr;
    IPArray* array = list ? list->v.array : nullptr;
    if (!array || array->count != 1)
        return nullptr;
    return resolvedDictOf(doc, &array->items[0]);
}

// The first stream found in this order is the font's program, and its dictionary is where the
// shared record is kept. ipTrueTypeLoadRawFont searches the keys in the same order, so with
// several present it parses the stream that sharing goes by.
IPStream* descriptorProgram(IPDict* descriptor)
{
    if (IPStream* s = streamEntry(descriptor, "FontFile2"))
        return s;
    if (IPStream* s = streamEntry(descriptor, "FontFile3"))
        return s;
    return streamEntry(descriptor, "FontFile");
}

// ipFontShareRawFont stores the record's address under the type IPOBJ_OPERATOR. An entry of the
// same key with another type, such as a number, is therefore not taken for a pointer.
IPRawFont* privateRaw(IPDict* dict, const char* key)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, key) : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<IPRawFont*>(e->value.v.ptr) : nullptr;
}

IPDoc* fontDoc(const IPFont* font)
{
    return font && font->dict ? font->dict->owner : nullptr;
}

// The first substitute of best guess, installed font and fallback that gives
// a program; the errors of those that give none go once one does.
IPRawFont* substitute(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor, const char* builtInDir,
    bool systemFirst)
{
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPRawFont* raw = nullptr;
    // The installed font goes first just for a TrueType font that has neither a FontFile2 nor a
    // FontFile3 with a Subtype. In the other calls an embedded program failed or the subtype is
    // unknown, and the best guess goes first.
    if (systemFirst) {
        raw = loadSystemFont(doc, font, name);
        if (!raw)
            raw = loadBestGuessFont(doc, font, name, builtInDir);
    } else {
        raw = loadBestGuessFont(doc, font, name, builtInDir);
        if (!raw)
            raw = loadSystemFont(doc, font, name);
    }
    if (!raw)
        raw = loadFallbackFont(doc, font, descriptor, builtInDir);
    // Without a substitute the last one's "not available yet" stays.
    if (raw)
        olkErrorRestore(&saved);
    return raw;
}

// Reads an OpenType program in a font that is not a TrueType font by its sfnt
// version: OTTO through the CFF reader, anything else as TrueType.
IPRawFont* loadOpenType(IPDoc* doc, IPFont* font, IPDict* descriptor)
{
    IPStream* stream = streamEntry(descriptor, "FontFile3");
    if (!stream)
        return nullptr;
    // Fewer than four bytes cannot hold the version, so such a stream gives no program. The files
    // are closed on both paths before a reader is called; the TrueType reader rewinds the stream
    // and reads it from the start again.
    uint8_t head[4] = {};
    if (ipStreamRewind(stream) || ipStreamRead(stream, head, 4) != 4) {
        ipStreamCloseFiles(stream);
        return nullptr;
    }
    ipStreamCloseFiles(stream);
    if (std::memcmp(head, "OTTO", 4) == 0)
        return ipType1CLoadRawFont(doc, font, descriptor);
    return ipTrueTypeLoadRawFont(doc, font, descriptor);
}

// A simple TrueType font whose embedded program no face can be made from
// (tables out of place, a damaged header) is drawn as if it had no program:
// in the substitute its name and descriptor choose. Other programs keep their
// raw font without a face (their own readers still list their glyphs).
IPRawFont* substituteUnreadable(IPDoc* doc, IPFont* font, const char* builtInDir)
{
    IPRawFont* unreadable = font->program;
    // A substitute or built-in program is left alone, so a substitute that gets no face is not
    // replaced by yet another one.
    if (!unreadable || unreadable->type != IP_PROGRAM_TRUETYPE || unreadable->isSubstitute || unreadable->isBuiltIn
        || (font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2)))
        return nullptr;
    // Just this font lets go of the record. It stays in the document's list and, if shared, in the
    // stream's dictionary, so a later font of the same stream finds it, fails to get a face as
    // well and comes through here to its own substitute.
    font->program = nullptr;
    std::string name;
    if (IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME); base && base->v.name) {
        IPName* stripped = ipFontNameStripVersion(base->v.name);
        name = stripped ? stripped->text : base->v.name->text;
    }
    IPRawFont* raw = substitute(doc, font, name.c_str(), ipDictGetQuietDict(font->dict, "FontDescriptor"), builtInDir,
        false);
    if (!raw)
        return nullptr;
    raw->isSubstitute = 1;
    // The program is set before the face is asked for, because ipFTGetFontFace reads
    // font->program. It is taken back when no face can be made. A built-in program skips that test
    // and gets its face later.
    font->program = raw;
    if (!raw->isBuiltIn && !ipFTGetFontFace(doc, font)) {
        font->program = nullptr;
        return nullptr;
    }
    return raw;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

IPRawFont* ipRawFontCreate(IPDoc* doc, int type)
{
    // The new record goes on the document's list at once, so the list owns it from here on. A
    // reader that fails afterwards must give it back through ipRawFontFree, as
    // ipTrueTypeLoadRawFont does, and not delete it directly.
    RawFontList* list = rawFontList(doc);
    if (!list)
        return nullptr;
    auto* raw = new (std::nothrow) IPRawFont;
    if (!raw) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Raw font");
        return nullptr;
    }
    raw->type = static_cast<uint8_t>(type);
    raw->doc = doc;
    list->fonts.push_back(raw);
    return raw;
}

// Takes the record off the list before deleting it, so ipDocFreeRawFonts does not meet it again.
// Pointers held elsewhere, in font->program or in a stream's dictionary, are not cleared here;
// ipFontForgetRawFont removes the latter. Without a list nothing is freed.
void ipRawFontFree(IPDoc* doc, IPRawFont* raw)
{
    auto* list = doc ? static_cast<RawFontList*>(doc->rawFonts) : nullptr;
    if (!list || !raw)
        return;
    auto it = std::find(list->fonts.begin(), list->fonts.end(), raw);
    if (it != list->fonts.end())
        list->fonts.erase(it);
    std::free(raw->tt.mappableCodes);
    delete raw;
}

// Closes the decrypted streams still open, then deletes the records and the shared parse context,
// and the list last. Every pointer to a raw font of this document is dead afterwards. Clearing
// doc->rawFonts makes a second call do nothing.
void ipDocFreeRawFonts(IPDoc* doc)
{
    auto* list = doc ? static_cast<RawFontList*>(doc->rawFonts) : nullptr;
    if (!list)
        return;
    for (IPStream* s : list->eexecStreams) {
        // The feed is fetched from the stream, so it has to be closed while the stream still
        // exists.
        ipFeedClose(ipStreamGetFeed(s));
        ipStreamFree(s);
    }
    for (IPRawFont* raw : list->fonts) {
        std::free(raw->tt.mappableCodes);
        delete raw;
    }
    if (list->context)
        ipParseContextFree(list->context);
    delete list;
    doc->rawFonts = nullptr;
}

// One context serves the whole document and is made on the first call. It is stored after the
// directory, so a context that is present implies a directory too, and a call after a failure
// starts afresh. The directory argument may be null and is written on success alone.
IPParseContext* ipDocFontContext(IPDoc* doc, IPDict** directory)
{
    RawFontList* list = rawFontList(doc);
    if (!list)
        return nullptr;
    if (!list->context) {
        list->directory = ipDictCreate(doc);
        if (!list->directory)
            return nullptr;
        list->context = ipParseContextCreate(doc, nullptr, doc->arena);
        if (!list->context)
            return nullptr;
        ipParseContextSetKind(list->context, IP_PARSE_FONT);
    }
    if (directory)
        *directory = list->directory;
    return list->context;
}

// A nonzero open adds the stream, zero takes it off without closing it. The search keeps a stream
// from being listed twice, which matters because every listed stream is freed at the end. Code
// that closes a tracked stream itself must call this with zero first or the stream would be freed
// again.
void ipDocTrackEExecStream(IPDoc* doc, IPStream* stream, int open)
{
    RawFontList* list = rawFontList(doc);
    if (!list || !stream)
        return;
    auto it = std::find(list->eexecStreams.begin(), list->eexecStreams.end(), stream);
    if (open && it == list->eexecStreams.end())
        list->eexecStreams.push_back(stream);
    else if (!open && it != list->eexecStreams.end())
        list->eexecStreams.erase(it);
}

void ipDocCloseEExecStreams(IPDoc* doc)
{
    RawFontList* list = doc ? static_cast<RawFontList*>(doc->rawFonts) : nullptr;
    if (!list)
        return;
    for (IPStream* s : list->eexecStreams) {
        ipFeedClose(ipStreamGetFeed(s));
        ipStreamFree(s);
    }
    // Emptied so that ipDocFreeRawFonts does not close and free the same streams once more.
    list->eexecStreams.clear();
}

// Collects the bytes in a local buffer and swaps them into out as the last step, so after a
// failure with valid arguments out is empty, not half filled. An empty stream is a success with no
// bytes.
int ipStreamReadProgram(IPStream* stream, std::vector<uint8_t>* out)
{
    if (!stream || !out)
        return OLK_SET_ERROR(OLK_E_PARSE, "Cannot parse font file");
    out->clear();
    if (int rc = ipStreamRewind(stream)) {
        ipStreamCloseFiles(stream);
        return rc;
    }
    int64_t limit = ipGetDecodeLimit();
    std::vector<uint8_t> data;
    uint8_t block[65536];
    int n;
    while ((n = ipStreamRead(stream, block, sizeof block)) > 0) {
        // Tested before the block is appended, so the buffer does not grow past the limit. With a
        // limit of 100000 and full blocks, the first 65536 bytes fit and the second block, which
        // would make 131072, ends the read. A limit of zero or less means none.
        if (limit > 0 && static_cast<int64_t>(data.size()) + n > limit) {
            ipStreamCloseFiles(stream);
            return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check");
        }
        data.insert(data.end(), block, block + n);
    }
    ipStreamCloseFiles(stream);
    // Keeps the size within 32 bits, since programLength is a uint32_t.
    if (data.size() > 0xFFFFFFF0u)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check");
    out->swap(data);
    return 0;
}

// Bytes already present are kept and the stream is not looked at, so calling again costs nothing.
// Success does not promise any bytes: an empty stream returns 0 with programData still empty, and
// callers test for that themselves.
int ipRawFontLoadProgramData(IPRawFont* raw, IPStream* stream)
{
    if (!raw || !stream)
        return OLK_SET_ERROR(OLK_E_PARSE, "Cannot parse font file");
    if (!raw->programData.empty())
        return 0;
    std::vector<uint8_t> data;
    if (int rc = ipStreamReadProgram(stream, &data))
        return rc;
    raw->programData.swap(data);
    raw->programLength = static_cast<uint32_t>(raw->programData.size());
    raw->programStream = stream;
    return 0;
}

int ipRawFontGetType(const IPRawFont* raw)
{
    return raw ? raw->type : -1;
}

int ipRawFontGetUniqueID(const IPRawFont* raw)
{
    return raw ? raw->uniqueID : 0;
}

// The box lies inside the record, so the pointer is good for as long as the record lives.
const OLKRect* ipRawFontGetBBox(const IPRawFont* raw)
{
    return raw ? &raw->tt.fontBox : nullptr;
}

// ---------------------------------------------------------------------------
// Glyph-name style

int ipRawFontNameStyleOf(IPDict* charStrings)
{
    // No dictionary at all gives 0, while a dictionary without usable names gives 2, the answer
    // ipRawFontNameStyleOfNames has for an empty list.
    if (!charStrings)
        return 0;
    std::vector<const char*> names;
    for (IPDictEntry* e = ipDictFirstEntry(charStrings); e; e = ipDictNextEntry(e))
        if (const char* key = ipDictEntryGetKey(e))
            names.push_back(key);
    return ipRawFontNameStyleOfNames(names);
}

// Tells whether all names are one of the letters C or G and a code: 0 when any is not, 1 or 4 for
// hexadecimal codes, 2 or 8 for decimal ones. The higher value of each pair means that some code
// is out of the usual range. C01 and C1F give 4, as 1F needs hexadecimal and 01 is below 24; G30
// and G65 give 2; G5 gives 8.
int ipRawFontNameStyleOfNames(const std::vector<const char*>& all)
{
    std::vector<const char*> names;
    // Names that begin with a dot, such as .notdef, have no say in the style.
    for (const char* key : all)
        if (key && key[0] != '.')
            names.push_back(key);
    if (names.empty())
        return 2;
    bool hexSeen = false;
    size_t longest = 0;
    for (const char* name : names) {
        size_t len = std::strlen(name);
        // The length is tested first because strchr also finds the terminating zero, so an empty
        // name would otherwise pass the letter test.
        if (len < 2 || len > 4 || !std::strchr("CcGg", name[0]))
            return 0;
        bool letters = false;
        for (size_t i = 1; i < len; i++) {
            if (!std::isxdigit(static_cast<unsigned char>(name[i])))
                return 0;
            if (!std::isdigit(static_cast<unsigned char>(name[i])))
                letters = true;
        }
        if (letters) {
            // Just names with a hexadecimal letter are held below 256 here. C300 passes, and the
            // decimal check further down marks it.
            if (std::strtol(name + 1, nullptr, 16) >= 256)
                return 0;
            hexSeen = true;
        }
        longest = std::max(longest, len);
    }
    // Hexadecimal codes have at most two digits. With CFF and C123 together the letters are seen
    // but the longest name has four characters, so the names are treated as decimal, FF does not
    // start with a digit, and the result is 8.
    bool hexStyle = hexSeen && longest < 4;
    bool marked = false;
    for (const char* name : names) {
        const char* rest = name + 1;
        if (hexStyle) {
            if (std::strtol(rest, nullptr, 16) < 24)
                marked = true;
        } else if (!std::isdigit(static_cast<unsigned char>(rest[0]))) {
            marked = true;
        } else {
            long v = std::strtol(rest, nullptr, 10);
            if (v < 24 || v > 255)
                marked = true;
        }
    }
    if (hexStyle)
        return marked ? 4 : 1;
    return marked ? 8 : 2;
}

// While this holds, the name, glyph and encoding queries below answer from the digest and the
// program's own dictionaries are not consulted.
bool ipRawFontIsPending(const IPRawFont* raw)
{
    return raw && raw->digest && !raw->pendingFile.empty();
}

const char* ipRawFontGetFontName(const IPRawFont* raw)
{
    if (!raw)
        return nullptr;
    if (ipRawFontIsPending(raw))
        return raw->digest->fontName.c_str();
    IPObj* v = raw->fontDict ? ipDictGetQuietStr(raw->fontDict, "FontName", IPOBJ_NAME) : nullptr;
    return v && v->v.name ? ipNameGetStr(v->v.name) : nullptr;
}

bool ipRawFontHasGlyph(const IPRawFont* raw, const char* name)
{
    if (!raw || !name)
        return false;
    if (ipRawFontIsPending(raw)) {
        // The binary search relies on glyphNames being sorted in strcmp order; with any other
        // order it would miss names that are there.
        const std::vector<const char*>& sorted = raw->digest->glyphNames;
        auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        return it != sorted.end() && std::strcmp(*it, name) == 0;
    }
    return raw->charStrings && ipDictFindEntryStr(raw->charStrings, name);
}

// Null stands for every way a code can lack a glyph: out of range, no entry, an empty name or
// .notdef. A digest encoding that is not empty must have an entry for each code from 0 to 255. The
// text is borrowed from the digest, the standard encoding or the name object.
const char* ipRawFontEncodingName(const IPRawFont* raw, int code)
{
    if (!raw || code < 0 || code > 255)
        return nullptr;
    const char* name = nullptr;
    if (ipRawFontIsPending(raw)) {
        // The digest names a program's own encoding; "standard" leaves it empty.
        if (raw->digest->encoding.empty())
            name = ipEncodingGlyphName(code, IP_FONT_ENC_STANDARD);
        else if (!raw->digest->encoding[static_cast<size_t>(code)].empty())
            name = raw->digest->encoding[static_cast<size_t>(code)].c_str();
    } else if (raw->encoding && !raw->encodingIsEmpty) {
        IPObj* entry = ipArrayGet(raw->encoding, code);
        if (entry && entry->type == IPOBJ_NAME && entry->v.name)
            name = entry->v.name->text;
    }
    return name && *name && std::strcmp(name, ".notdef") != 0 ? name : nullptr;
}

int ipRawFontSetGlyphNameStyle(IPRawFont* raw)
{
    if (!raw)
        return 0;
    raw->glyphNameStyle = static_cast<uint8_t>(ipRawFontNameStyleOf(raw->charStrings));
    return raw->glyphNameStyle;
}

// ---------------------------------------------------------------------------
// Sharing

IPStream* ipFontGetProgramStream(IPDoc* doc, IPFont* font)
{
    // Looks at the font's own descriptor first and then at that of a Type 0 font's descendant, so
    // a composite font and its descendant arrive at the same stream. A null document is replaced
    // by the owner of the font's dictionary.
    if (!font || !font->dict)
        return nullptr;
    IPDict* descriptor = ipDictGetQuietDict(font->dict, "FontDescriptor");
    if (IPStream* s = descriptorProgram(descriptor))
        return s;
    IPDict* descendant = onlyDescendant(doc ? doc : fontDoc(font), font->dict);
    return descriptorProgram(ipDictGetQuietDict(descendant, "FontDescriptor"));
}

// One stream can be named by fonts that need different kinds of record, so its dictionary has two
// places. The first is taken if its type is the one this font's dictionary calls for, otherwise
// whatever the second holds.
IPRawFont* ipFontFindSharedRawFont(IPDoc* doc, IPFont* font)
{
    IPStream* stream = ipFontGetProgramStream(doc, font);
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    IPRawFont* first = privateRaw(dict, "RawFont");
    if (!first)
        return nullptr;
    if (first->type == ipFontDictGetProgramType(font->dict))
        return first;
    return privateRaw(dict, "RawFont2");
}

// The first record goes under RawFont and the next under RawFont2, where a further one replaces
// it. A font without an embedded stream has nowhere to share through, which is no error.
int ipFontShareRawFont(IPDoc* doc, IPFont* font, IPRawFont* raw)
{
    IPStream* stream = ipFontGetProgramStream(doc, font);
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    if (!dict || !raw)
        return 0;
    IPObj value;
    value.type = IPOBJ_OPERATOR;
    value.v.ptr = raw;
    const char* key = privateRaw(dict, "RawFont") ? "RawFont2" : "RawFont";
    return ipDictPut(dict, ipNameIntern(key), &value);
}

// Drops both entries so that the next load parses the stream again. The records themselves stay on
// the document's list and in the fonts that use them.
void ipFontForgetRawFont(IPDoc* doc, IPFont* font)
{
    IPStream* stream = ipFontGetProgramStream(doc, font);
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    if (!dict)
        return;
    if (ipDictFindEntryStr(dict, "RawFont"))
        ipDictDelete(dict, ipNameIntern("RawFont"));
    if (ipDictFindEntryStr(dict, "RawFont2"))
        ipDictDelete(dict, ipNameIntern("RawFont2"));
}

// ---------------------------------------------------------------------------
// Loading

IPRawFont* ipFontGetRawFont(IPFont* font)
{
    return ipFontGetRawFontIn(font, nullptr);
}

IPRawFont* ipFontGetRawFontIn(IPFont* font, const char* builtInDir)
{
    // The listed record may still be pending; ipRawFontEnsure follows for callers that need more
    // than the digest can tell.
    IPRawFont* raw = ipFontGetListedRawFont(font, builtInDir);
    ipRawFontEnsure(raw);
    return raw;
}

IPRawFont* ipFontGetListedRawFont(IPFont* font, const char* builtInDir)
{
    if (!font || (font->typeFlags & IP_FONT_UNUSABLE))
        return nullptr;
    if (font->program)
        return font->program;
    // Without a folder of its own the caller takes the library's: a font's
    // program must not depend on which caller asked for it first.
    return ipFontLoadRawFont(font, builtInDir ? builtInDir : ipGetBuiltInFontsDir());
}

// Tries the shared record first, then picks a reader by subtype, puts a substitute in place of an
// embedded program the reader refuses, shares the result and checks that a face can be made. Each
// call decides anew and overwrites font->program; ipFontGetListedRawFont is the entry that reuses
// a program already set.
IPRawFont* ipFontLoadRawFont(IPFont* font, const char* builtInDir)
{
    if (!font || !font->dict)
        return nullptr;
    IPDoc* doc = fontDoc(font);
    if (!doc || (font->typeFlags & IP_FONT_UNUSABLE))
        return nullptr;
    IPDict* dict = font->dict;

    if (IPRawFont* shared = ipFontFindSharedRawFont(doc, font)) {
        font->program = shared;
        if (shared->type != IP_PROGRAM_TYPE3 && !ipFTGetFontFace(doc, font))
            return substituteUnreadable(doc, font, builtInDir);
        return shared;
    }

    IPDict* descriptor = ipDictGetQuietDict(dict, "FontDescriptor");
    IPStream* file3 = streamEntry(descriptor, "FontFile3");
    const char* programSubtype = file3 ? nameEntryText(ipStreamGetDict(file3), "Subtype") : nullptr;
    bool hasFile2 = !file3 && streamEntry(descriptor, "FontFile2");
    const char* fontSubtype = nameEntryText(dict, "Subtype");
    // The kind named by the FontFile3 stream replaces the font's own: a Type1 font whose stream
    // says Type1C goes to the CFF reader. A font that calls itself TrueType or CIDFontType0 keeps
    // its own subtype.
    const char* subtype = fontSubtype;
    // A CIDFontType0 reads its program by CID whatever kind the stream names
    // (a bare or OpenType-wrapped name-keyed CFF among them): it is loaded
    // through its Type 0 font, never as the simple font the stream suggests.
    if (programSubtype && !(fontSubtype && std::strcmp(fontSubtype, "TrueType") == 0)
        && !(fontSubtype && std::strcmp(fontSubtype, "CIDFontType0") == 0))
        subtype = programSubtype;
    if (!subtype)
        return nullptr;

    // A BaseFont written as a string reads as the name of the same text.
    if (IPObj* base = ipDictGetQuietStr(dict, "BaseFont", IPOBJ_STRING)) {
        int length = 0;
        const char* text = ipObjGetString(base, &length);
        std::string name(text ? text : "", text ? static_cast<size_t>(std::max(length, 0)) : 0);
        // Cuts the name at its first zero byte and at 255 bytes. Without a zero byte find gives
        // npos, and the minimum leaves 255.
        name = name.substr(0, std::min<size_t>(name.find('\0'), 255));
        IPObj value;
        // Written back into the dictionary before the lookup below, which accepts just a name, and
        // so that later readers such as ipTrueTypeReadProgram find one too.
        ipDictPut(dict, ipNameIntern("BaseFont"), ipObjSetName(name.c_str(), &value));
    }
    IPRawFont* provisional = nullptr;
    IPObj* baseName = ipDictGetQuietStr(dict, "BaseFont", IPOBJ_NAME);
    if (!baseName) {
        // A font without a name can go on if it has CharProcs, which supply its glyphs in place of
        // a program.
        IPDict* charProcs = ipDictGetQuietDict(dict, "CharProcs");
        if (!charProcs)
            return nullptr;
        provisional = ipType3CreateRawFont(doc, font, charProcs);
    }
    std::string fontName;
    if (baseName && baseName->v.name) {
        IPName* stripped = ipFontNameStripVersion(baseName->v.name);
        fontName = stripped ? stripped->text : baseName->v.name->text;
    }
    const char* name = fontName.c_str();

    IPRawFont* raw = nullptr;
    auto is = [subtype](const char* text) { return std::strcmp(subtype, text) == 0; };
    if (is("Type0") || is("CIDFontType2") || is("CIDFontType0C") || is("CIDFontType0")) {
        if (is("CIDFontType2") && streamEntry(descriptor, "FontFile")) {
            raw = ipTrueTypeLoadRawFont(doc, font, descriptor);
            if (raw) {
                // The TrueType reader makes a plain TrueType record. With this type
                // substituteUnreadable leaves the program alone when no face can be made.
                raw->type = IP_PROGRAM_CIDTRUETYPE;
                ipRawFontSetOrdering(raw, font, dict);
            }
        } else {
            raw = ipCIDFontLoadRawFont(doc, font, name, builtInDir);
        }
    } else if (is("MMType1")) {
        raw = ipType1LoadRawFont(doc, font, name, descriptor, builtInDir);
    } else if (is("TrueType")) {
        if (programSubtype || hasFile2) {
            raw = ipTrueTypeLoadRawFont(doc, font, descriptor);
            if (!raw) {
                raw = substitute(doc, font, name, descriptor, builtInDir, false);
                if (raw)
                    raw->isSubstitute = 1;
            }
        } else {
            raw = substitute(doc, font, name, descriptor, builtInDir, true);
            if (raw)
                raw->isSubstitute = 1;
        }
    } else if (hasFile2) {
        // Reached for a font of another subtype that embeds a FontFile2, for instance one marked
        // Type1: the key of the stream decides the reader. The test has to stand before the Type1
        // branch.
        raw = ipTrueTypeLoadRawFont(doc, font, descriptor);
        if (!raw) {
            raw = substitute(doc, font, name, descriptor, builtInDir, false);
            if (raw)
                raw->isSubstitute = 1;
        }
    } else if (is("Type1C")) {
        raw = descriptor ? ipType1CLoadRawFont(doc, font, descriptor) : nullptr;
    } else if (is("OpenType") && programSubtype) {
        raw = loadOpenType(doc, font, descriptor);
    } else if (is("Type1")) {
        raw = ipType1LoadRawFont(doc, font, name, descriptor, builtInDir);
    } else if (is("Type3")) {
        raw = provisional;
        if (!raw) {
            IPDict* charProcs = ipDictGetQuietDict(dict, "CharProcs");
            raw = charProcs ? ipType3CreateRawFont(doc, font, charProcs) : nullptr;
        }
    } else {
        raw = substitute(doc, font, name, descriptor, builtInDir, false);
    }
    if (!raw && !provisional && !is("Type3") && !(font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2))
        && descriptorProgram(descriptor)) {
        // An embedded program its reader refuses (damaged, cut short, not
        // the kind it claims): the font is drawn as if it had none.
        raw = substitute(doc, font, name, descriptor, builtInDir, false);
        if (raw)
            raw->isSubstitute = 1;
    }

    font->program = raw;
    if (!raw)
        return nullptr;
    // A substitute for a refused program is shared too, so a later font of the stream whose
    // program type matches takes it without running the reader again.
    ipFontShareRawFont(doc, font, raw);
    // A shipped program is known to read, and its face costs as much as the
    // program itself: it is made when something first asks for it
    // (ipFTGetFontFace), so listing fonts makes none.
    if (raw->type != IP_PROGRAM_TYPE3 && !raw->isBuiltIn && !ipFTGetFontFace(doc, font))
        return substituteUnreadable(doc, font, builtInDir);
    return raw;
}

// ---------------------------------------------------------------------------
// FreeType faces

FT_FaceRec_* ipFTFontFace(const IPFont* font)
{
    // Gives the face if one has been made; ipFTGetFontFace is the call that makes it.
    return font ? font->face : nullptr;
}

// FreeType reads a memory face from the caller's buffer, so a face has to be released before the
// raw font whose programData it uses is deleted.
void ipFTDoneFace(FT_FaceRec_* face)
{
    if (face)
        FT_Done_Face(face);
}

// Makes the face on the first call and keeps it in font->face. Fonts that share a raw font share
// its bytes but each have a face of their own, since the charmap is chosen per font. A failure is
// not remembered, so the next call tries again.
FT_FaceRec_* ipFTGetFontFace(IPDoc* doc, IPFont* font)
{
    if (!font)
        return nullptr;
    if (font->face)
        return font->face;
    IPRawFont* raw = font->program;
    // A document made in memory belongs to this thread: it takes its library.
    FT_Library library = doc ? (doc->freeType ? doc->freeType : ipGetFreeType()) : nullptr;
    if (!raw || !library)
        return nullptr;
    if (raw->type == IP_PROGRAM_TYPE3 || raw->type == IP_PROGRAM_UNIFONT)
        return nullptr;
    // The face reads the program's bytes and chooses its charmap by the
    // program's encoding.
    ipRawFontEnsure(raw);
    if (raw->programData.empty()) {
        // A program that cannot be read means no face here, not an error for the caller, so the
        // error state is put back whatever happens.
        OLKErrorState saved;
        olkErrorSave(&saved);
        IPStream* stream = ipFontGetProgramStream(doc, font);
        int rc = stream ? ipRawFontLoadProgramData(raw, stream) : 1;
        olkErrorRestore(&saved);
        if (rc)
            return nullptr;
    }
    if (raw->programData.empty())
        return nullptr;
    FT_Face face = nullptr;
    // The face refers to programData without copying it, so that vector must not be changed or
    // freed while the face exists.
    if (FT_New_Memory_Face(library, raw->programData.data(), static_cast<FT_Long>(raw->programData.size()), 0,
            &face))
        return nullptr;
    font->face = face;
    // A charmap that cannot be set leaves the face to glyph indexes only.
    OLKErrorState saved;
    olkErrorSave(&saved);
    ipFTChooseCharmap(font, face);
    olkErrorRestore(&saved);
    return face;
}
