// Fuzz target: a font program in an in-memory document. The first byte picks
// the kind of program and font dictionary: FontFile (a Type1 font), FontFile2
// (a TrueType font), FontFile3 Type1C (a Type1 font), CIDFontType0C (a Type 0
// font over a CIDFontType0 descendant) or FontFile3 OpenType (a Type1 font);
// the rest is the program. The raw font is loaded, then the lookups later
// work asks of it: cmap lookups, Font DICTs, subroutines; then every glyph is
// outlined and every tenth rendered through FreeType at 20 pixels.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iprawfont.h"
#include "ipglyph.h"

#include "global/core/olkchainbuff.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The setter hands back a pointer, so the object is copied out by value here and no caller keeps
// the address of the local.
IPObj name(const char* text)
{
    IPObj o;
    return *ipObjSetName(text, &o);
}

IPObj integer(int v)
{
    IPObj o;
    return *ipObjSetInt(v, &o);
}

// Taking the value by const reference lets callers pass the temporaries made by name() and
// integer(), which last until the end of the calling statement.
void put(IPDict* d, const char* key, const IPObj& v)
{
    ipDictPut(d, ipNameIntern(key), &v);
}

// Where the clear text of a Type 1 program ends: after "eexec" and its white
// space, else half way.
int clearLength(const uint8_t* data, size_t size)
{
    // Built with an explicit size, so zero bytes in the program do not cut the search short.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = text.find("eexec");
    if (at == std::string::npos)
        return static_cast<int>(size / 2);
    // Steps over the five letters, then the white space: for "ab eexec\r\nX" the match is at 3,
    // the scan starts at 8 and the result is 10.
    at += 5;
    while (at < size && (text[at] == '\r' || text[at] == '\n' || text[at] == ' ' || text[at] == '\t'))
        at++;
    return static_cast<int>(at);
}

// Every glyph's outline (at most 4096), made absolute; every tenth glyph
// rendered at 20 pixels.
void glyphs(IPDoc* doc, IPFont* font, IPRawFont* raw)
{
    OLKChain* arena = olkChainCreate(4096);
    IPFontPath* path = arena ? ipFontPathCreate(doc, arena) : nullptr;
    if (!path) {
        olkChainFree(arena);
        return;
    }
    FT_Face face = ipFTGetFontFace(doc, font);
    IPMatrix size = {20, 0, 0, 20, 0, 0};
    // Without a face the outlines are still built; only the rendering is skipped.
    if (face)
        ipFTSetSize(face, &size, 20, 1);
    IPMatrix m = {1, 0, 0, 1, 0, 0};
    int n = 0;
    // Finishes the glyph now held in the shared path: the outline is converted before the reset
    // empties the path for the next one, so callers must build the outline first.
    auto one = [&](int glyph) {
        if (path->outline)
            ipFontPathConvertToAbsolute(path, &m, 0, 0);
        ipFontPathReset(path);
        if (face && n++ % 10 == 0) {
            IPGlyphRequest request = {};
            request.glyph = glyph;
            // n has already been incremented here, so rendered glyphs see 1, 11, 21, 31 and so on;
            // 1 and 21 are stroked, 11 and 31 are not.
            request.stroke = n % 20 == 1;
            request.strokeRadius = 65536;
            std::free(ipFTRenderGlyph(doc, face, font, &request, 1, 1));
            ipFTReleaseGlyph(face);
        }
    };
    if (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) {
        for (int g = 0; g < raw->tt.numGlyphs && g < 4096; g++) {
            ipTrueTypeGetGlyphPath(raw, path, g);
            ipFontPathMakeOutline(nullptr, path);
            one(g);
        }
    } else if (raw->type == IP_PROGRAM_CIDCFF) {
        // The charset entry selects the outline, while its position i is the glyph index given to
        // the renderer.
        for (size_t i = 0; i < raw->charset.size() && i < 4096; i++) {
            ipFontGetCharPath(doc, nullptr, font, raw, path, raw->charset[i], 0);
            one(static_cast<int>(i));
        }
    } else if (raw->charStrings) {
        // The index handed on for rendering is just the entry's position in the dictionary walk;
        // the outline itself is found by name.
        int i = 0;
        for (IPDictEntry* e = ipDictFirstEntry(raw->charStrings); e && i < 4096; e = ipDictNextEntry(e), i++) {
            ipFontGetCharPathByName(doc, nullptr, font, raw, path, ipDictEntryGetKey(e));
            one(i);
        }
        // A second pass reaches outlines by character code instead of by name. It resets the path
        // directly, so nothing is converted or rendered.
        for (int code = 0; code < 256; code++) {
            ipFontGetCharPath(doc, nullptr, font, raw, path, code, 0);
            ipFontPathReset(path);
        }
    }
    for (int code : {0, 32, 65, 0x3000})
        ipCharHasPath(font, code);
    // The path was created in the arena, so it goes first.
    ipFontPathFree(path);
    olkChainFree(arena);
    olkClearError();
}

void exercise(IPDoc* doc, IPFont* font, IPRawFont* raw)
{
    if (!raw)
        return;
    // The cmap lookups run for every kind of program, even one that is not TrueType; only the two
    // code-to-glyph calls depend on the type.
    for (int code : {0, 32, 65, 0x80, 0xFF, 0x3000, 0xF041, 0xFFFF}) {
        ipTrueTypeCmapLookup(&raw->tt, code);
        ipTrueTypeKeyToUnicode(&raw->tt, code);
        if (raw->type == IP_PROGRAM_TRUETYPE)
            ipTrueTypeCodeToGlyph(font, raw, code, "Fuzz");
        if (raw->type == IP_PROGRAM_CIDTRUETYPE)
            ipCIDTrueTypeCodeToGlyph(&raw->tt, font, code);
        ipTrueTypeUnicodeToGlyph(font, raw, code);
    }
    for (int i = 0; i < raw->fdCount && i < 8; i++)
        ipType1CLoadFDPrivate(doc, raw, i);
    for (int i = 0; i < 4; i++)
        ipType1CLoadSubr(doc, raw, i);
    glyphs(doc, font, raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    // ipdInit comes last in the test, so an empty input returns before it and leaves no
    // initialisation without its ipdTerm. Unlike the global start, it is repeated for each input.
    if (size < 1 || !started || ipdInit() != 0)
        return 0;
    // Any byte maps to a kind: 7, for example, gives 2, a FontFile3 with Subtype Type1C.
    int kind = data[0] % 5;
    const uint8_t* program = data + 1;
    size_t length = size - 1;
    IPDoc* doc = ipDocCreateEmpty();
    IPFeed* feed = doc ? ipMemFeedCreateBytes(program, length) : nullptr;
    if (doc && feed) {
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        IPDict* streamDict = ipDictCreate(doc);
        IPDict* descriptor = ipDictCreate(doc);
        IPDict* font = ipDictCreate(doc);
        ipStreamSetDict(stream, streamDict);
        ipStreamSetFeed(stream, feed);
        put(font, "Type", name("Font"));
        put(font, "BaseFont", name("ABCDEF+Fuzz"));
        const char* key = kind == 0 ? "FontFile" : kind == 1 ? "FontFile2" : "FontFile3";
        if (kind == 0) {
            // The two lengths always add up to the whole program: 11 bytes without "eexec" give 5
            // and 6.
            int clear = clearLength(program, length);
            put(streamDict, "Length1", integer(clear));
            put(streamDict, "Length2", integer(static_cast<int>(length) - clear));
            put(streamDict, "Length3", integer(0));
        }
        if (kind == 2)
            put(streamDict, "Subtype", name("Type1C"));
        if (kind == 3)
            put(streamDict, "Subtype", name("CIDFontType0C"));
        if (kind == 4)
            put(streamDict, "Subtype", name("OpenType"));
        IPObj value;
        ipObjSetStream(stream, &value);
        // A stored stream's feed goes with the document.
        if (ipObjArrayStore(doc, 5, 0, &value) == 0)
            feed = nullptr;
        IPObj ref;
        // The number and generation must match the object stored above, since the descriptor
        // reaches the program only through this reference.
        put(descriptor, key, *ipObjSetRef(ipRefMake(5, 0), &ref));
        put(descriptor, "Type", name("FontDescriptor"));
        // In a composite font the descriptor belongs to the descendant, so the outer dictionary
        // gets only the encoding and the one-element descendant array.
        if (kind == 3) {
            IPDict* cid = ipDictCreate(doc);
            put(cid, "Type", name("Font"));
            put(cid, "Subtype", name("CIDFontType0"));
            put(cid, "BaseFont", name("ABCDEF+Fuzz"));
            IPDict* info = ipDictCreate(doc);
            put(cid, "CIDSystemInfo", *ipObjSetDict(info, &value));
            put(cid, "FontDescriptor", *ipObjSetDict(descriptor, &value));
            IPArray* kids = ipArrayCreate(doc, 0);
            ipArrayAppend(kids, ipObjSetDict(cid, &value));
            put(font, "Subtype", name("Type0"));
            put(font, "Encoding", name("Identity-H"));
            put(font, "DescendantFonts", *ipObjSetArray(kids, &value));
        } else {
            put(font, "Subtype", name(kind == 1 ? "TrueType" : "Type1"));
            put(font, "FontDescriptor", *ipObjSetDict(descriptor, &value));
        }
        if (IPFont* record = ipDocGetFont(doc, font, nullptr))
            exercise(doc, record, ipFontGetRawFont(record));
        // The font records are released while the document still exists, and the chain is then
        // cleared so that ipDocFree finds no freed records on it.
        ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
        doc->fontChain = nullptr;
    }
    if (doc)
        ipDocFree(doc);
    ipFeedClose(feed);
    ipdTerm();
    olkClearError();
    return 0;
}
