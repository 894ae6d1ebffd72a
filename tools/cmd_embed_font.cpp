// quarntool embed-font <in.pdf> <out.pdf> <font-file> [--index N] [--simple]
//     [--subset TEXT | --text TEXT] [--no-subset] [--password P]
// Loads a font file (collection member N) into the document as the font box
// loads an installed font: a Type 0 font whose codes are Unicode values, or
// with --simple a simple font. Without --text the font is added under a new
// name to page 1's Font resources (content unchanged); --subset first cuts
// it down to the characters of TEXT, as the header and footer replacement
// does. --text places TEXT on page 1 at (72, 72), size 12, and marks the page
// edited, so the save subsets the font and writes the page anew (--no-subset
// turns the subset-fonts setting off). Then saves and prints the font as it
// stands in out.pdf:
//   font: <num> <gen>
//   subtype: Type0|TrueType|Type1
//   descendant: CIDFontType2|CIDFontType0|-
//   program: FontFile2|FontFile3/Type1C|FontFile3/CIDFontType0C <num> <gen>
//   base-font: <name>
//   glyphs: <n>
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "ipcontentwriter.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipsubsetfont.h"
#include "iptext.h"
#include "iptype1cloadfont.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts a font program into a PDF and shows what the saved file holds. The command parses its
// arguments, loads the font through a one-entry font list, then either lays text on page 1 or,
// after an optional cut to chosen characters, enters the font in that page's Font resources. The
// save comes next, and the saved file is opened afresh, so the printed facts come from disk and
// not from memory. The base font name, compared without its subset tag, is the link between the
// loaded font and the one found after saving.
struct EmbedOptions {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* fontFile = nullptr;
    const char* password = nullptr;
    const char* subset = nullptr;
    const char* text = nullptr;
    long index = 0;
    bool simple = false;
    bool noSubset = false;
};

// Fills o from the words after argv[0] and returns false for a usage error. A repeated option
// overwrites the earlier value. Only a leading "--" marks an option, so a word such as "-x" counts
// as positional.
bool parseEmbedOptions(int argc, char** argv, EmbedOptions& o)
{
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Captures i by reference, so taking a value also steps the loop past it. The value is
        // taken as it stands, even when it begins with "--".
        auto value = [&](const char** slot) {
            if (i + 1 >= argc)
                return false;
            *slot = argv[++i];
            return true;
        };
        if (std::strcmp(a, "--password") == 0) {
            if (!value(&o.password))
                return false;
        } else if (std::strcmp(a, "--subset") == 0) {
            if (!value(&o.subset))
                return false;
        } else if (std::strcmp(a, "--text") == 0) {
            if (!value(&o.text))
                return false;
        } else if (std::strcmp(a, "--index") == 0) {
            const char* n = nullptr;
            if (!value(&n) || !toolParseNumber(n, &o.index) || o.index < 0 || o.index > 65534)
                return false;
        } else if (std::strcmp(a, "--simple") == 0) {
            o.simple = true;
        } else if (std::strcmp(a, "--no-subset") == 0) {
            o.noSubset = true;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (positional == 0) {
            o.input = a;
            positional++;
        } else if (positional == 1) {
            o.output = a;
            positional++;
        } else if (positional == 2) {
            o.fontFile = a;
            positional++;
        } else {
            return false;
        }
    }
    // The three paths are all required. --subset and --text exclude each other because the command
    // follows a different path for each.
    return positional == 3 && !(o.subset && o.text);
}

// The characters of UTF-8 text that one 16-bit unit holds (others are left out).
std::vector<uint16_t> decodeUtf8(const char* text)
{
    std::vector<uint16_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // Counts the continuation bytes from the lead byte's high bits: 0x41 gives 0, 0xC3 gives
        // 1, 0xE2 gives 2 and 0xF0 gives 3. A stray continuation byte gives -1 and is skipped
        // alone.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            p++;
            continue;
        }
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        p++;
        bool ok = true;
        for (int k = 0; k < extra; k++, p++) {
            // The terminating zero also fails this test, so a sequence cut short at the end of the
            // text never reads past it. p stays on the offending byte, which the outer loop then
            // decodes as a new lead.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each step shifts in six bits. For E2 82 AC, c goes from 0x02 to 0x82 to 0x20AC, the
            // euro sign.
            c = (c << 6) | (*p & 0x3F);
        }
        // Surrogates, U+FFFE, U+FFFF and everything above are dropped, so the narrowing cast loses
        // no bits.
        if (ok && c > 0 && c < 0xFFFE && !(c >= 0xD800 && c < 0xE000))
            out.push_back(static_cast<uint16_t>(c));
    }
    return out;
}

// The page's own Font dictionary (a copy when it is shared or inherited).
IPDict* ownFontDict(IPDoc* doc, IPPage* page)
{
    IPDict* resources = ipPageGetResources(page);
    if (!resources || !page->dict)
        return nullptr;
    // Without a Resources entry of its own, or with one it does not own, the page gets a copy
    // first. Otherwise the new font would also show up in the other pages that use the same
    // dictionary.
    if (!ipDictFindEntryStr(page->dict, "Resources") || !ipPageOwnsResources(page, nullptr)) {
        IPDict* copy = ipDictCopy(resources);
        IPObj v;
        if (!copy || ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(copy, &v)))
            return nullptr;
        // The dictionary is read back from the page after the put, and the loaded page's cached
        // pointer is moved to it, so that later lookups through the page see the copy.
        resources = ipDictGetQuietDict(page->dict, "Resources");
        page->resources = resources;
    }
    IPDict* fonts = ipDictGetQuietDict(resources, "Font");
    // The Font dictionary is copied even when Resources is the page's own, since it may itself be
    // an object that other resources refer to. A page without one starts with an empty dictionary.
    IPDict* copy = fonts ? ipDictCopy(fonts) : ipDictCreate(doc);
    IPObj v;
    if (!copy || ipDictPut(resources, ipNameIntern("Font"), ipObjSetDict(copy, &v)))
        return nullptr;
    olkClearError();
    return ipDictGetQuietDict(resources, "Font");
}

// Enters the font by reference under the first free name: with QEmbed1 taken, it becomes QEmbed2.
// Existing entries are therefore never replaced. Returns 0 or an error code, and releases the page
// in both cases, as the change lives in the document's dictionaries.
int addToPageFonts(IPDoc* doc, IPFont* font)
{
    IPPage* page = ipDocLoadPage(doc, 0);
    if (!page)
        return olkErrorOr(OLK_E_READ_FAILED);
    IPDict* fonts = ownFontDict(doc, page);
    int rc = fonts ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (rc == 0) {
        char name[32];
        for (int n = 1;; n++) {
            std::snprintf(name, sizeof name, "QEmbed%d", n);
            if (!ipDictFindEntryStr(fonts, name))
                break;
        }
        uint32_t ref = ipDictGetObjRef(font->dict);
        IPObj v;
        rc = ipDictPut(fonts, ipNameIntern(name), ipObjSetRef(ref, &v));
    }
    ipPageRelease(page);
    return rc;
}

// TEXT on page 1 as one text object in the font, laid out from (72, 72) at
// size 12, the page marked edited. The page stays loaded for the save.
int placeText(IPDoc* doc, IPFont* font, const std::vector<uint16_t>& chars, IPPage** held)
{
    IPPage* page = ipDocLoadPage(doc, 0);
    if (!page)
        return olkErrorOr(OLK_E_READ_FAILED);
    *held = page;
    // The result is dropped; the call is made for its effect on the page, ahead of the use of
    // page->lastVis below.
    ipPageGetFirstVisObj(page, nullptr);
    olkClearError();
    bool type0 = toolIsType0(font->dict);
    std::vector<CharRecord> records;
    for (uint16_t u : chars) {
        CharRecord r {};
        r.unicode = u;
        // A Type 0 font takes the Unicode value itself as the code. A simple font has to look one
        // up, and a character with a negative result is left out of the text.
        int code = type0 ? u : ipFontMapUnicode(font, u, 0);
        olkClearError();
        if (code < 0)
            continue;
        r.code = static_cast<uint16_t>(code);
        records.push_back(r);
    }
    // Reached with empty text too, or with text in which decodeUtf8 kept nothing.
    if (records.empty())
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The font shows none of the text");
    // The text object and its character string come from the page's arena, so they last only as
    // long as the page. This is why the caller holds the page until the save is done.
    auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    t->font = font;
    t->chars = ipCharStringCreate(page->arena, records.data(), static_cast<int>(records.size()));
    if (!t->chars)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    t->fillColour.family = IP_COLOUR_DEVICE_RGB;
    t->fillColour.count = 3;
    t->strokeColour = t->fillColour;
    // Scales by 12 and moves the origin to (72, 72), which is one inch right and one inch up in
    // default PDF units.
    t->textMatrix = IPMatrix {12, 0, 0, 12, 72, 72};
    t->fontSize = t->tfSize = 12;
    t->horizScale = 100;
    // Layout needs the font, characters, matrix and sizes set above. It runs before the insertion,
    // so a failure leaves the page's object list unchanged and the page not marked edited.
    if (int rc = ipTextLayout(t, nullptr, nullptr))
        return rc;
    // The new text goes after the last object, and so is painted on top; on an empty page it
    // follows the list head.
    ipPageInsertVisAfter(page, page->lastVis ? page->lastVis : &page->head, t);
    ipPageSetEdited(page);
    return 0;
}

// Drops a subset tag, recognised only by a first plus sign at offset 6: "ABCDEF+Name" gives
// "Name", while "AB+Name" stays whole. A null name gives an empty string.
std::string untagged(const char* name)
{
    const char* plus = name ? std::strchr(name, '+') : nullptr;
    return plus && plus - name == 6 ? std::string(plus + 1) : std::string(name ? name : "");
}

// The font of page 1 of the saved file made from the font file: OffDisc or
// OrlecFont set and the same name once tags are set aside.
int report(const char* path, const std::string& wanted)
{
    IPDoc* doc = ipDocCreate(path);
    if (!doc)
        return toolLibraryError();
    int rc = 1;
    IPPage* page = ipDocLoadPage(doc, 0);
    IPDict* resources = page ? ipPageGetResources(page) : nullptr;
    IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
    uint32_t found = 0;
    IPDict* dict = nullptr;
    // The loop does not stop at a match, so with several fonts of the wanted name the last one is
    // reported. Fonts written directly in the dictionary are passed over, as they have no object
    // number to print.
    for (IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
        IPObj* value = ipDictEntryGetValue(e);
        if (!value || value->type != IPOBJ_REF)
            continue;
        IPObj* target = ipDocResolveRef(doc, value->v.ref);
        if (!target || target->type != IPOBJ_DICT)
            continue;
        IPDict* d = target->v.dict;
        if (!ipDictFindEntryStr(d, "OffDisc") && !ipDictFindEntryStr(d, "OrlecFont"))
            continue;
        if (untagged(toolNameEntry(d, "BaseFont")) == wanted) {
            found = value->v.ref;
            dict = d;
        }
    }
    olkClearError();
    if (!dict) {
        std::fprintf(stderr, "quarntool: the font is not on page 1 of %s\n", path);
    } else {
        IPDict* descendant = nullptr;
        // A Type 0 font keeps its descriptor in its descendant font, a simple font in its own
        // dictionary.
        if (IPArray* kids = ipDictGetQuietArray(dict, "DescendantFonts"))
            descendant = ipObjGetDictResolved(doc, ipArrayGet(kids, 0));
        IPDict* descriptor = ipDictGetQuietDict(descendant ? descendant : dict, "FontDescriptor");
        IPObj* program = descriptor ? ipDictGetQuietStr(descriptor, "FontFile2", IPOBJ_REF) : nullptr;
        std::string programKind = "FontFile2";
        if (!program && descriptor && (program = ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_REF))) {
            IPObj* stream = ipDocResolveRef(doc, program->v.ref);
            const char* sub = stream && stream->type == IPOBJ_STREAM
                ? toolNameEntry(ipStreamGetDict(stream->v.stream), "Subtype")
                : nullptr;
            programKind = std::string("FontFile3/") + (sub ? sub : "?");
        }
        IPFont* font = ipDocGetFont(doc, dict, nullptr);
        IPRawFont* raw = font ? ipFontGetRawFont(font) : nullptr;
        int glyphs = 0;
        // TrueType glyphs are counted from the loaded raw font. For other programs the embedded
        // stream is parsed as CFF and its charstrings counted; the count stays 0 if that fails.
        if (raw && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE)) {
            glyphs = raw->tt.numGlyphs;
        } else if (program) {
            IPObj* stream = ipDocResolveRef(doc, program->v.ref);
            IPType1CFontFile* cff = stream && stream->type == IPOBJ_STREAM
                ? ipType1cLoadFontFile(doc, stream->v.stream, font ? font : nullptr)
                : nullptr;
            glyphs = cff ? cff->numCharStrings : 0;
            ipType1CFontFileFree(cff);
        }
        olkClearError();
        // A reference packs the object number above a 10-bit generation: 12288 is object 12,
        // generation 0.
        std::printf("font: %u %u\n", found >> 10, found & 0x3FF);
        std::printf("subtype: %s\n", toolNameEntry(dict, "Subtype") ? toolNameEntry(dict, "Subtype") : "?");
        std::printf("descendant: %s\n",
            descendant && toolNameEntry(descendant, "Subtype") ? toolNameEntry(descendant, "Subtype") : "-");
        if (program)
            std::printf("program: %s %u %u\n", programKind.c_str(), program->v.ref >> 10, program->v.ref & 0x3FF);
        else
            std::printf("program: - 0 0\n");
        std::printf(
            "base-font: %s\n", toolNameEntry(dict, "BaseFont") ? toolNameEntry(dict, "BaseFont") : "");
        std::printf("glyphs: %d\n", glyphs);
        rc = 0;
    }
    ipPageRelease(page);
    ipDocFree(doc);
    return rc;
}

} // namespace

int cmdEmbedFont(int argc, char** argv)
{
    static const ToolCommand self = {"embed-font",
        "<in.pdf> <out.pdf> <font-file> [--index N] [--simple] [--subset TEXT | --text TEXT] [--no-subset] "
        "[--password P]",
        cmdEmbedFont};
    EmbedOptions o;
    if (!parseEmbedOptions(argc, argv, o))
        return toolUsage(self);
    if (toolOutputClashes(o.output, {o.input, o.fontFile}))
        return 2;
    return toolWithPdf(o.input, o.password, [&o](IPDoc* doc) {
        if (o.noSubset)
            ipSetSubsetFonts(0);
        int index = static_cast<int>(o.index);
        bool collection = ipFontFileGetCollectionCount(o.fontFile) > 0;
        char *full = nullptr, *family = nullptr, *sub = nullptr;
        int flags = 0;
        // The member index is passed only for a collection; a plain font file gets -1. The name
        // strings are freed on failure too, as some may already have been set.
        if (ipFontFileReadNames(
                o.fontFile, &full, &family, &sub, &flags, collection ? o.fontFile : nullptr, collection ? index : -1)) {
            std::free(full);
            std::free(family);
            std::free(sub);
            return toolLibraryError();
        }
        // family and sub go over to the list with the entry, so they are freed here only when
        // there is no list. full stays with this function and is freed after the entry is added.
        IPFontListEntry* list = ipFontListCreate(1);
        if (!list) {
            std::free(family);
            std::free(sub);
        }
        int rc = list ? ipFontListAddEntry(list, full && *full ? full : "Font", o.fontFile, family, sub, 0, index, flags)
                      : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::free(full);
        if (rc) {
            ipFontListFree(list, 1);
            return toolLibraryError();
        }
        IPFontLoadRequest request {};
        request.document = doc;
        request.list = list;
        request.index = 0;
        request.keepSimple = o.simple ? 1 : 0;
        IPFont* font = ipLoadFontFileFont(&request);
        ipFontListFree(list, 1);
        if (!font)
            return toolLibraryError();
        // Taken before subsetting or saving, either of which may tag the name or put another font
        // object in place of this one.
        std::string wanted = untagged(toolNameEntry(font->dict, "BaseFont"));

        IPPage* held = nullptr;
        if (o.text) {
            rc = placeText(doc, font, decodeUtf8(o.text), &held);
        } else {
            if (o.subset) {
                std::vector<uint16_t> codes;
                // Keeps each character once, in order of first appearance: "hello" gives h, e, l,
                // o, which is 8 bytes in the buffer and a numCodes of 4.
                for (uint16_t u : decodeUtf8(o.subset))
                    if (std::find(codes.begin(), codes.end(), u) == codes.end())
                        codes.push_back(u);
                IPSubsetRequest r {};
                r.font = font;
                r.codes = olkBufferCreate();
                rc = r.codes ? olkBufferAppend(r.codes, codes.data(), codes.size() * sizeof(uint16_t))
                             : olkErrorOr(OLK_E_OUT_OF_MEMORY);
                r.numCodes = static_cast<int32_t>(codes.size());
                r.buildOnly = 1;
                if (rc == 0)
                    rc = ipSubsetFontInDoc(doc, &r, 0, 1);
                olkBufferFree(r.codes);
                // The cut-down font replaces the loaded one for the page entry. With no result,
                // the full font is used.
                if (rc == 0 && r.result)
                    font = r.result;
            }
            if (rc == 0)
                rc = addToPageFonts(doc, font);
        }
        if (rc == 0)
            rc = ipDocSerialise(o.output, doc, 0, 0, 0, 0, nullptr, 0);
        // Must follow the save, which still needs the text object in the page's arena. held is
        // null unless --text was given.
        ipPageRelease(held);
        if (rc)
            return toolLibraryError();
        // The output file is already in place here, so a failing report changes the exit status
        // but does not remove the file.
        return report(o.output, wanted);
    });
}
