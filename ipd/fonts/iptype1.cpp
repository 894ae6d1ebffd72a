// Type 1 programs: a FontFile run through the interpreter with the font
// operators, the font dictionary it defines kept as the raw font's, and the
// operators the programs use for their encrypted part (eexec, closefile) and
// their encoding (StandardEncoding).
//
// A program is document data: it runs on the document's font context with
// the font parse kind, a work budget and a cap on what it may allocate, and
// what it leaves in the bottom dictionary besides its font is dropped.
#include "iprawfont.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipeexec.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ipcmap.h"
#include "ipstring.h"
#include "ipglyphlist.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipscan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Operators and procedure steps one program may take, and what it may add to
// the document's arena.
constexpr int64_t kType1Budget = 20000000;
// This is 67,108,864 bytes. ipType1RunProgramStream sets the limit on the document's arena for the
// length of one run and lifts it right after, so other work on the document is not bound by it.
constexpr size_t kType1AllocationCap = 64u << 20;

// Goes from the closest match to the most general one: best guess by name, then a system font,
// then the fallback chosen with the descriptor. Errors raised by tries that failed are dropped
// once a later one succeeds.
IPRawFont* type1Substitute(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor, const char* builtInDir)
{
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPRawFont* raw = loadBestGuessFont(doc, font, name, builtInDir);
    if (!raw)
        raw = loadSystemFont(doc, font, name);
    if (!raw)
        raw = loadFallbackFont(doc, font, descriptor, builtInDir);
    // Without a substitute the last one's "not available yet" stays.
    if (raw)
        olkErrorRestore(&saved);
    return raw;
}

// Reads back the link that ipType1SetRawFontDict stores in a font dictionary. The type test
// matters because the dictionary comes from the program: an entry of that name with any other type
// is not taken as a pointer.
IPRawFont* rawFontStruct(IPDict* dict)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, "RawFontStruct") : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<IPRawFont*>(e->value.v.ptr) : nullptr;
}

} // namespace

namespace {

// The FontFile stream of a font's descriptor; NULL when none.
IPStream* fontFileStream(IPDoc* doc, IPFont* font)
{
    IPDict* descriptor = font && font->dict ? ipDictGetQuietDict(font->dict, "FontDescriptor") : nullptr;
    // The entry is asked for as a reference and resolved here, so a FontFile that is not an
    // indirect object yields NULL.
    IPObj* ref = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_REF) : nullptr;
    IPObj* value = ref ? ipDocResolveValue(doc, ref) : nullptr;
    return value && value->type == IPOBJ_STREAM ? value->v.stream : nullptr;
}

// The program's decoded bytes, read once: the interpreter runs over them and
// the FreeType face is made from them later. Empty (with the thread's error
// as it was) when the stream does not decode cleanly: the interpreter then
// reads the stream itself, as it meets its end or its error.
std::vector<uint8_t> decodedOnce(IPStream* program)
{
    std::vector<uint8_t> bytes;
    OLKErrorState saved;
    olkErrorSave(&saved);
    // Starting from a clear state lets the test below also catch a read that returns success but
    // leaves an error behind.
    olkClearError();
    if (ipStreamReadProgram(program, &bytes) || olkGetError())
        bytes.clear();
    olkErrorRestore(&saved);
    return bytes;
}

// A stream over the decoded bytes with the program's Length2 (all eexec
// reads of it); NULL when it cannot be made.
IPStream* bytesStream(IPDoc* doc, IPStream* program, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return nullptr;
    IPFeed* feed = ipMemFeedCreateBytes(bytes.data(), bytes.size());
    // Each creation depends on the one before, so dict is NULL if anything failed. The branch
    // below then releases whatever was made, and clears the error because the caller can still run
    // the original stream.
    IPStream* stream = feed ? ipStreamCreate(doc, nullptr) : nullptr;
    IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
    if (!dict) {
        if (stream)
            ipStreamFree(stream);
        if (feed)
            ipFeedClose(feed);
        olkClearError();
        return nullptr;
    }
    IPObj value;
    if (IPObj* length2 = ipDictGetQuietStr(ipStreamGetDict(program), "Length2", IPOBJ_INT))
        ipDictPut(dict, ipNameIntern("Length2"), ipObjSetInt(length2->v.i, &value));
    ipStreamSetDict(stream, dict);
    ipStreamSetFeed(stream, feed);
    return stream;
}

} // namespace

int ipType1RunFontProgram(IPDoc* doc, IPFont* font)
{
    IPStream* program = fontFileStream(doc, font);
    return program ? ipType1RunProgramStream(doc, program) : olkErrorOr(OLK_E_MISSING_KEY);
}

// Runs a program and hands back the font it defined last. The result code and *defined are
// independent: a program that fails after defining its font gives both an error and a dictionary,
// and ipType1LoadRawFont then still uses the font.
int ipType1DefineFont(IPDoc* doc, IPStream* stream, IPDict** defined)
{
    *defined = nullptr;
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // What the bottom dictionary holds before the run stays; what the
    // program adds there goes once its font is taken.
    std::set<std::string> before;
    for (IPDictEntry* e = ipDictFirstEntry(directory); e; e = ipDictNextEntry(e))
        before.insert(ipDictEntryGetKey(e));
    // Cleared so that a program which defines nothing cannot return the font of the program run
    // before it on the same context.
    ctx->lastFont = nullptr;
    ctx->lastFontName = nullptr;
    int rc = ipType1RunProgramStream(doc, stream);
    *defined = ctx->lastFont;
    // Names are collected first and deleted in a second loop, since removing entries during the
    // walk would disturb the iteration.
    std::vector<IPName*> added;
    for (IPDictEntry* e = ipDictFirstEntry(directory); e; e = ipDictNextEntry(e))
        if (!before.count(ipDictEntryGetKey(e)))
            added.push_back(ipDictEntryGetName(e));
    for (IPName* key : added)
        ipDictDelete(directory, key);
    return rc;
}

// Runs a program on the document's shared font context. The stacks are reset before and after, so
// operands left by one program do not reach the next, even if it stopped on an error.
int ipType1RunProgramStream(IPDoc* doc, IPStream* stream)
{
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipStreamRewind(stream))
        return rc;
    ipParseContextResetStacks(ctx);
    // Emptying the dictionary stack before the push makes directory its bottom entry, so
    // definitions made outside any other dictionary land there, where ipType1DefineFont looks for
    // them.
    ctx->dictTop = -1;
    ipParseContextDictPush(ctx, directory);
    int depth = ctx->dictTop;
    ipParseContextSetBudget(ctx, kType1Budget, 0);
    olkChainSetGrowthLimit(doc->arena, kType1AllocationCap);
    int rc = ipParseStream(ctx, stream, 0);
    olkChainClearGrowthLimit(doc->arena);
    // Decrypting streams left open by a program without closefile go first, because their feeds
    // read from the feed of the stream that is closed next.
    ipDocCloseEExecStreams(doc);
    ipStreamCloseFiles(stream);
    // Drops dictionaries the program began and did not end, back to the level recorded just after
    // the push.
    ctx->dictTop = depth;
    ipParseContextResetStacks(ctx);
    return rc;
}

// Makes a raw font from a dictionary already stored in the font directory under the given name. A
// missing entry or one of another type sets a type error, with the text "null" when nothing was
// found.
IPRawFont* ipType1CreateRawFont(IPDoc* doc, const char* name)
{
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx || !name)
        return nullptr;
    IPObj* value = ipDictGetQuietStr(directory, name, -1);
    if (!value || value->type != IPOBJ_DICT || !value->v.dict) {
        char* text = value ? ipObjToText(value) : nullptr;
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Expected Dictionary for /'%s' %s", name, text ? text : "null");
        std::free(text);
        return nullptr;
    }
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TYPE1);
    if (!raw)
        return nullptr;
    if (ipType1SetRawFontDict(raw, value->v.dict)) {
        ipRawFontFree(doc, raw);
        return nullptr;
    }
    return raw;
}

// Fills the raw font with pointers into the program's dictionary; nothing is copied, so the raw
// font depends on that dictionary staying alive. The last step stores the link back, which is how
// a later load of the same FontFile finds this raw font.
int ipType1SetRawFontDict(IPRawFont* raw, IPDict* dict)
{
    if (!raw || !dict)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    if (IPObj* id = ipDictGetQuietStr(dict, "UniqueID", IPOBJ_INT))
        raw->uniqueID = id->v.i;
    if (IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", IPOBJ_ARRAY))
        raw->encoding = encoding->v.array;
    raw->charStrings = ipDictGetQuietDict(dict, "CharStrings");
    ipRawFontSetGlyphNameStyle(raw);
    raw->privateDict = ipDictGetQuietDict(dict, "Private");
    raw->fontDict = dict;
    IPObj* paint = ipDictGetQuietStr(dict, "PaintType", IPOBJ_INT);
    // PaintType 2 means outlined glyphs in Type 1; any other value, or none, counts as filled.
    raw->filled = paint && paint->v.i == 2 ? 0 : 1;
    IPObj link;
    link.type = IPOBJ_OPERATOR;
    link.v.ptr = raw;
    return ipDictPut(dict, ipNameIntern("RawFontStruct"), &link);
}

// Loads the embedded program once per FontFile object and shares the result between fonts that
// refer to it. Without a usable stream, or when the program defines no font, a substitute is
// returned.
IPRawFont* ipType1LoadRawFont(IPDoc* doc, IPFont* font, const char* fontName, IPDict* descriptor, const char* builtInDir)
{
    if (!doc || !font)
        return nullptr;
    // The same key is read twice: as a reference for the object number that forms the directory
    // name, and as a stream to make sure that it leads to one.
    IPObj* ref = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_REF) : nullptr;
    IPObj* stream = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_STREAM) : nullptr;
    if (!descriptor || !stream || !ref)
        return type1Substitute(doc, font, fontName, descriptor, builtInDir);
    char name[64];
    // Object 12, generation 0 gives the name "12 0 R". It identifies the FontFile itself, so the
    // font name the program uses for its own definition does not matter.
    std::snprintf(name, sizeof name, "%d %d R", ipRefNumber(ref->v.ref), ipRefGeneration(ref->v.ref));
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return nullptr;
    IPObj* known = ipDictGetQuietStr(directory, name, IPOBJ_DICT);
    if (known && known->v.dict) {
        // The raw font made by an earlier load is returned as it is, shared and not copied.
        if (IPRawFont* raw = rawFontStruct(known->v.dict))
            return raw;
        if (ipType1RunFontProgram(doc, font))
            return type1Substitute(doc, font, fontName, descriptor, builtInDir);
        return ipType1CreateRawFont(doc, name);
    }
    IPStream* program = fontFileStream(doc, font);
    std::vector<uint8_t> bytes = program ? decodedOnce(program) : std::vector<uint8_t>();
    IPStream* decoded = program ? bytesStream(doc, program, bytes) : nullptr;
    IPDict* defined = nullptr;
    // The program runs from memory when it decoded cleanly and otherwise from its own stream, so a
    // damaged one still gets as far as its data allows.
    int rc = program ? ipType1DefineFont(doc, decoded ? decoded : program, &defined) : olkErrorOr(OLK_E_MISSING_KEY);
    if (decoded) {
        ipStreamCloseFeed(decoded);
        ipStreamFree(decoded);
    }
    if (!defined) {
        // An error from the run itself is more telling and is kept; this one is set for a run that
        // ended normally without defining a font.
        if (!rc)
            OLK_SET_ERROR(OLK_E_PARSE, "The font program of '%s' defines no font", fontName ? fontName : "");
        return type1Substitute(doc, font, fontName, descriptor, builtInDir);
    }
    IPObj value;
    // ipType1DefineFont has already removed the names the program added, so the font is entered
    // again under its reference name. From then on it counts as present before any later run and
    // survives that run's cleanup.
    ipDictPut(directory, ipNameIntern(name), ipObjSetDict(defined, &value));
    IPRawFont* raw = ipType1CreateRawFont(doc, name);
    if (!raw)
        return type1Substitute(doc, font, fontName, nullptr, builtInDir);
    // The face reads the bytes already decoded when it reads this stream.
    if (decoded && ipFontGetProgramStream(doc, font) == program) {
        // Swapping hands the buffer over without a copy. programStream records which stream the
        // bytes belong to.
        raw->programData.swap(bytes);
        raw->programLength = static_cast<uint32_t>(raw->programData.size());
        raw->programStream = program;
    }
    return raw;
}

// ---------------------------------------------------------------------------
// Program operators

int ipOpEexec(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    if (top->type != IPOBJ_STREAM || !top->v.stream)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Stream expected for 'eexec'");
    IPStream* stream = top->v.stream;
    IPObj* length2 = ipDictGetQuietStr(ipStreamGetDict(stream), "Length2", IPOBJ_INT);
    if (!length2)
        return olkGetError();
    IPFeed* feed = ipStreamGetFeed(stream);
    // White space between the word eexec and the data is not cipher text; a binary encrypted part
    // must not begin with such a character, so skipping loses nothing.
    int c;
    do
        c = ipFeedGetc(feed);
    while (c >= 0 && ipIsWhiteSpace(c));
    int c1 = c >= 0 ? ipFeedGetc(feed) : -1;
    if (c < 0 || c1 < 0)
        return olkGetError();
    // The four leading cipher bytes must be read here to recognise the format, so they are passed
    // to the decrypting feed separately; the feed underneath already stands after them.
    uint8_t first[4];
    int hex = 0;
    if (c == 0x80 && c1 == 0x02) {
        // A segment header of the segmented file format: its length goes.
        for (int i = 0; i < 4; i++)
            if (ipFeedGetc(feed) < 0)
                return olkGetError();
        // These follow the four length bytes skipped above. The segment's own length is not used;
        // the limit still comes from Length2.
        for (uint8_t& b : first) {
            int v = ipFeedGetc(feed);
            if (v < 0)
                return olkGetError();
            b = static_cast<uint8_t>(v);
        }
    } else {
        // A braced list is evaluated from left to right, so the two reads keep the order of the
        // stream.
        int bytes[4] = {c, c1, ipFeedGetc(feed), ipFeedGetc(feed)};
        if (bytes[2] < 0 || bytes[3] < 0)
            return olkGetError();
        // Type 1 requires that a binary encrypted part has at least one non-hexadecimal character
        // among its first four bytes. Four hexadecimal digits therefore mean the hexadecimal form.
        hex = 1;
        for (int b : bytes)
            if (!std::isxdigit(b))
                hex = 0;
        if (!hex) {
            for (int i = 0; i < 4; i++)
                first[i] = static_cast<uint8_t>(bytes[i]);
        } else {
            // The encrypted part written as hexadecimal digits: eight digits
            // make the four leading cipher bytes.
            int digits[8] = {bytes[0], bytes[1], bytes[2], bytes[3], -1, -1, -1, -1};
            for (int i = 4; i < 8; i++) {
                int d;
                // Hexadecimal data may be broken into lines, so white space between the remaining
                // digits is passed over.
                do
                    d = ipFeedGetc(feed);
                while (d >= 0 && ipIsWhiteSpace(d));
                if (d < 0 || !std::isxdigit(d))
                    return olkGetError();
                digits[i] = d;
            }
            for (int i = 0; i < 4; i++) {
                // Setting bit 0x20 folds letters to lower case, so 'B' and 'b' both give 11. The
                // digits "D9" become 13 << 4 | 9 = 0xD9.
                auto value = [](int ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
                first[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
            }
        }
    }
    // Length2 counts characters of the file and a byte takes two hexadecimal digits, so 2,048
    // characters hold at most 1,024 cipher bytes.
    int64_t limit = length2->v.i;
    if (hex)
        limit /= 2;
    IPFeed* decrypt = ipEExecFeedCreate(feed, first, limit, hex);
    if (!decrypt)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPStream* plain = ipStreamCreate(ctx->doc, nullptr);
    if (!plain) {
        ipFeedClose(decrypt);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // From here the stream holds the decrypting feed; until this point a failure had to close the
    // feed separately.
    ipStreamSetFeed(plain, decrypt);
    // Tracking lets ipType1RunProgramStream close the stream after the run if the program never
    // reaches closefile.
    ipDocTrackEExecStream(ctx->doc, plain, 1);
    IPObj value;
    ipObjSetStream(plain, &value);
    return ipParseContextExecPush(ctx, &value);
}

// Ends what ipOpEexec began: takes the decrypting stream off the execution stack, stops tracking
// it and frees it, in that order, so that neither the stack nor the document's list points to a
// freed stream.
int ipOpCloseFile(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    if (top->type != IPOBJ_STREAM || !top->v.stream)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Stream expected for 'closefile'");
    IPStream* stream = top->v.stream;
    IPFeed* feed = ipStreamGetFeed(stream);
    if (!feed || feed->kind != IP_FEED_KIND_EEXEC)
        return 0; // only the decrypted part is closed; a program's own file stays
    for (int i = 0; i < 50 && ipFeedGetc(feed) >= 0; i++) {
    }
    // The search goes down from the top, and everything above the stream is dropped with it: with
    // execTop 3 and the stream at 2, execTop becomes 1. A stream that is not on the stack leaves
    // it unchanged.
    for (int i = ctx->execTop; i >= 0; i--) {
        if (ctx->execStack[i].type == IPOBJ_STREAM && ctx->execStack[i].v.stream == stream) {
            ctx->execTop = i - 1;
            break;
        }
    }
    ipDocTrackEExecStream(ctx->doc, stream, 0);
    ipFeedClose(feed);
    ipStreamFree(stream);
    // Pushed after the stack was cut back, since an earlier push would have been removed by the
    // cut.
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    return ipParseContextExecPush(ctx, &stop);
}

// Builds a new array at each use, so a program that changes its encoding does not alter the one
// another program received.
int ipOpStandardEncoding(IPParseContext* ctx)
{
    const char* names[256] = {};
    ipFontBaseEncodingNames(names, IP_FONT_ENC_STANDARD);
    IPArray* array = ipArrayCreate(ctx->doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    // Codes without a name get ".notdef", which keeps the array at 256 elements with the code as
    // the index.
    for (const char* name : names)
        if (int rc = ipArrayAppend(array, ipObjSetName(name ? name : ".notdef", &value)))
            return rc;
    return ipParseContextPush(ctx, ipObjSetArray(array, &value));
}

// ---------------------------------------------------------------------------
// Glyph outlines

const char* ipFontProgramEncodingName(const IPFont* font, const IPRawFont* raw, int code)
{
    // A raw font still waiting to be read cannot show its encoding yet, so it passes this test and
    // the lookup at the end decides.
    bool hasEncoding = ipRawFontIsPending(raw) || (raw && raw->encoding && !raw->encodingIsEmpty);
    if (!font || !raw || !hasEncoding || code < 0 || code > 255)
        return nullptr;
    if (raw->type != IP_PROGRAM_TYPE1 && raw->type != IP_PROGRAM_TYPE1C)
        return nullptr;
    const char* own = font->glyphNames[code];
    if (own && std::strcmp(own, ".notdef") != 0 && font->hasDifferences)
        return nullptr; // the Differences name it
    // The lookup accepts any type and can return the reference itself, hence the explicit
    // resolving step; the type tests below need the real object.
    IPObj* encoding = font->dict ? ipDictGetQuietStr(font->dict, "Encoding", -1) : nullptr;
    if (encoding && encoding->type == IPOBJ_REF)
        encoding = ipDocResolveValue(font->dict->owner, encoding);
    olkClearError();
    // A named encoding, or a dictionary with a base encoding, names every
    // code itself.
    if (encoding
        && !(encoding->type == IPOBJ_DICT && encoding->v.dict
             && !ipDictGetQuietStr(encoding->v.dict, "BaseEncoding", -1)))
        return nullptr;
    const char* name = ipRawFontEncodingName(raw, code);
    olkClearError();
    return name;
}

namespace {

// The single way from a glyph name to its charstring, used for testing that a glyph exists as well
// as for running it. The string stays the property of the program's dictionary.
IPString* charStringNamed(IPRawFont* raw, const char* name)
{
    ipRawFontEnsure(raw);
    if (!raw || !raw->charStrings || !name || !*name)
        return nullptr;
    IPObj* o = ipDictGetQuietStr(raw->charStrings, name, IPOBJ_STRING);
    // A name-keyed program read by glyph index keeps its names beside.
    if (!o && raw->type == IP_PROGRAM_CIDCFF)
        o = ipDictGetQuietStr(ipDictGetQuietDict(raw->fontDict, "NamedCharStrings"), name, IPOBJ_STRING);
    return o ? o->v.string : nullptr;
}

// The charset position of a CID (CID-keyed CFF), -1 when absent.
int cidPosition(const IPRawFont* raw, int cid)
{
    const std::vector<int32_t>& cs = raw->charset;
    if (cs.empty())
        return -1;
    if (cid == 0)
        return 0;
    // Position 0 is always CID 0, so the search begins at 1. In the charset 0 5 9 20, CID 9 is
    // found at position 2. A CID that is absent also costs the full scan below, since an unordered
    // charset could still hold it.
    auto it = std::lower_bound(cs.begin() + 1, cs.end(), cid);
    if (it != cs.end() && *it == cid)
        return static_cast<int>(it - cs.begin());
    // Charsets are usually ascending; an unordered one is searched through.
    for (size_t i = 1; i < cs.size(); i++)
        if (cs[i] == cid)
            return static_cast<int>(i);
    return -1;
}

// What chooseGlyph passes on to the code that runs the charstring. For kind 3 the name is the CID
// in decimal digits, so both kinds can be run by name.
struct Choice {
    int kind = 0; // 1 name, 3 CID
    std::string name;
    int cid = -1;
    IPDict* priv = nullptr;
};

// The glyph of a code of a Type 1 or CFF program.
bool chooseGlyph(IPDoc* doc, IPFont* font, IPRawFont* raw, int code, int encodingCode, Choice* out)
{
    ipRawFontEnsure(raw);
    // Set before any failure return, because ipFontGetCharPath reads defaultWidthX from it even
    // when no glyph was found.
    out->priv = raw->privateDict;
    if (raw->type == IP_PROGRAM_CIDCFF) {
        // The code is the CID unless the font names a CMap other than an Identity one. A code that
        // CMap does not cover also keeps its own value as CID.
        int cid = code;
        IPObj* enc = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
        if (enc && enc->v.name && !std::strstr(enc->v.name->text, "Identity") && font->encodingCMap) {
            IChar units[10];
            if (ipCMapLookup(font->encodingCMap, font, units, 10, static_cast<uint32_t>(code)) > 0)
                cid = units[0];
        }
        // A name-keyed program takes the CID as its glyph index, through the
        // font's CIDToGIDMap when it has one; a CID past the map has none.
        if (font && font->cidToGid && ipDictFindEntryStr(raw->fontDict, "NamedCharStrings"))
            cid = cid >= 0 && cid < font->cidToGidSize ? font->cidToGid[cid] : 0;
        int position = cidPosition(raw, cid);
        if (position < 0)
            return false;
        if (raw->fdCount > 0) {
            // fdSelect is indexed by the position in the charset, not by the CID. CID 9 in the
            // charset 0 5 9 20 uses entry 2.
            int fd = static_cast<size_t>(position) < raw->fdSelect.size() ? raw->fdSelect[static_cast<size_t>(position)] : -1;
            IPDict* fdDict = fd >= 0 ? ipType1CLoadFDPrivate(doc, raw, fd) : nullptr;
            IPDict* priv = fdDict ? ipDictGetQuietDict(fdDict, "Private") : nullptr;
            if (!priv)
                return false;
            // This changes the raw font itself: the private dictionary and local subroutines stay
            // those of the glyph chosen last. The charstring must therefore be run before another
            // glyph is chosen.
            raw->privateDict = priv;
            raw->currentSubrs = &raw->fdArray[static_cast<size_t>(fd)].subrs;
            out->priv = priv;
        }
        out->kind = 3;
        out->cid = cid;
        // CharStrings of a CID-keyed program are keyed by the CID in decimal, so CID 120 is found
        // as "120".
        out->name = std::to_string(cid);
        return charStringNamed(raw, out->name.c_str()) != nullptr;
    }
    out->kind = 1;
    if (code >= 0 && code < 256 && font) {
        // Sources are asked in order: the PDF font's names, the program's encoding, then the
        // search for odd names. A name without a charstring does not end the search; the next
        // source gets its turn.
        const char* name = font->glyphNames[code];
        if (name && std::strcmp(name, ".notdef") != 0 && charStringNamed(raw, name)) {
            out->name = name;
            return true;
        }
        if (const char* own = ipFontProgramEncodingName(font, raw, code)) {
            if (charStringNamed(raw, own)) {
                out->name = own;
                return true;
            }
        }
        if (raw->glyphNameStyle != 0 || font->guessedNames) {
            (void)encodingCode;
            // The name is an allocated copy, so both outcomes free it after out->name has taken
            // its text.
            char* odd = ipFontFindOddCharName(font, raw, code);
            if (odd && std::strcmp(odd, ".notdef") != 0 && charStringNamed(raw, odd)) {
                out->name = odd;
                std::free(odd);
                return true;
            }
            std::free(odd);
        }
    }
    // An unknown code still succeeds when the program has a .notdef glyph, which is then drawn in
    // its place.
    out->name = ".notdef";
    return charStringNamed(raw, ".notdef") != nullptr;
}

// Type 1 writes values such as StdVW as an array of one number, so the first element of an array
// or procedure serves as well as a plain number.
float numberIn(IPDict* d, const char* key, float fallback)
{
    IPObj* o = d ? ipDictGetQuietStr(d, key, -1) : nullptr;
    if (o && o->type == IPOBJ_INT)
        return static_cast<float>(o->v.i);
    if (o && o->type == IPOBJ_REAL)
        return o->v.r;
    if (o && (o->type == IPOBJ_ARRAY || o->type == IPOBJ_PROC) && o->v.array && o->v.array->count > 0) {
        IPObj* first = ipArrayGet(o->v.array, 0);
        if (first && first->type == IPOBJ_INT)
            return static_cast<float>(first->v.i);
        if (first && first->type == IPOBJ_REAL)
            return first->v.r;
    }
    return fallback;
}

// The running charstring of a name into path; 1 when it drew.
int runNamed(IPDoc* doc, IPRawFont* raw, IPDict* priv, IPFontPath* path, const char* name, IPCharStringResult* result)
{
    IPString* cs = charStringNamed(raw, name);
    if (!cs)
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(cs->data());
    if (raw->type == IP_PROGRAM_TYPE1) {
        IPObj* lenIVObj = priv ? ipDictGetQuietStr(priv, "lenIV", IPOBJ_INT) : nullptr;
        // lenIV is the number of random bytes at the start of an encrypted Type 1 charstring, 4
        // when the private dictionary does not say. CFF charstrings are not encrypted and run
        // directly.
        int lenIV = lenIVObj ? lenIVObj->v.i : 4;
        int n = 0;
        uint8_t* plain = ipType1DecryptCharString(bytes, cs->length, lenIV, &n);
        if (!plain)
            return 0;
        int drew = ipCharStringRun(doc, raw, priv, path, plain, n, raw->type, result);
        std::free(plain);
        return drew;
    }
    return ipCharStringRun(doc, raw, priv, path, bytes, cs->length, raw->type, result);
}

// The point the next segment's offsets start from after the path's segments.
void referencePoint(const IPFontPath* path, float* x, float* y)
{
    float px = 0, py = 0, sx = 0, sy = 0;
    for (auto* s = static_cast<const IPPathSegment*>(path->firstSegment); s; s = s->next) {
        int kind = IP_SEG_KIND(s->header), words = IP_SEG_WORDS(s->header);
        if (kind == IP_SEG_CLOSEPATH) {
            px = sx;
            py = sy;
            continue;
        }
        for (int i = 0; i + 1 < words; i += 2) {
            px += s->data[i];
            py += s->data[i + 1];
        }
        if (kind == IP_SEG_MOVETO) {
            sx = px;
            sy = py;
        }
    }
    *x = px;
    *y = py;
}

// Draws a component glyph after the path's segments with its origin at (dx, dy).
void appendComponent(IPDoc* doc, IPRawFont* raw, IPDict* priv, IPFontPath* path, const char* name, float dx, float dy)
{
    // The component is drawn into a copy with an empty segment list but the same arena. Its
    // segments can then be linked into path without copying, and its advance is dropped with the
    // copy.
    IPFontPath part = *path;
    part.firstSegment = part.lastSegment = nullptr;
    part.outline = nullptr;
    part.composite = nullptr;
    if (runNamed(doc, raw, priv, &part, name, nullptr) <= 0 || !part.firstSegment)
        return;
    float rx = 0, ry = 0;
    referencePoint(path, &rx, &ry);
    auto* first = static_cast<IPPathSegment*>(part.firstSegment);
    if (IP_SEG_WORDS(first->header) >= 2) {
        // Shifting the first offset moves the whole component, as later ones are relative. With
        // path ending at 150,20 and an origin of 30,200, a first move of 10,0 becomes -110,180 and
        // lands at 40,200.
        first->data[0] += dx - rx;
        first->data[1] += dy - ry;
    }
    if (path->lastSegment)
        static_cast<IPPathSegment*>(path->lastSegment)->next = first;
    else
        path->firstSegment = first;
    path->lastSegment = part.lastSegment;
}

// Turns the stems the charstring declared and the private dictionary's alignment values into the
// hint fields of path. The arrays come from the path's arena, so ipFontPathReset releases them
// together.
void setHints(IPRawFont* raw, IPDict* priv, IPFontPath* path, const IPCharStringResult& r)
{
    bool type1 = raw->type == IP_PROGRAM_TYPE1;
    auto pairs = [&](const float* in, int n, float** out, int32_t* count) {
        n -= n % 2;
        if (n <= 0)
            return;
        auto* s = static_cast<float*>(olkChainAlloc(path->arena, sizeof(float) * static_cast<size_t>(n)));
        if (!s)
            return;
        float edge = 0;
        for (int i = 0; i < n; i += 2) {
            float a, b;
            // Type 1 gives a start and a width per stem, while CFF gives distances from the
            // previous edge. The values 10 20 30 40 mean 10..30 and 30..70 in Type 1, but 10..30
            // and 60..100 in CFF.
            if (type1) {
                a = in[i];
                b = in[i] + in[i + 1];
            } else {
                edge += in[i];
                a = edge;
                edge += in[i + 1];
                b = edge;
            }
            // A stem may have a negative width, so the two edges are put in ascending order.
            s[i] = std::min(a, b);
            s[i + 1] = std::max(a, b);
        }
        *out = s;
        *count = n;
    };
    pairs(r.hStems, r.hCount, &path->hStems, &path->hStemCount);
    pairs(r.vStems, r.vCount, &path->vStems, &path->vStemCount);
    // The count is in values, two per stem, so 2 means one vertical stem.
    if (path->vStemCount >= 2) {
        float stdVW = numberIn(priv, "StdVW", -1);
        IPArray* snap = priv ? ipDictGetQuietArray(priv, "StemSnapV") : nullptr;
        if (!snap || snap->count == 0) {
            path->stdVStem = stdVW;
        } else {
            // The snap width nearest to the first vertical stem is taken: a stem 88 wide with the
            // choices 80 and 90 gets 90. On a tie the earlier entry stays.
            float width = path->vStems[1] - path->vStems[0];
            float best = 0, bestDistance = 0;
            for (int i = 0; i < snap->count && i < 20; i++) {
                IPObj* o = ipArrayGet(snap, i);
                float v = !o ? 0 : o->type == IPOBJ_INT ? static_cast<float>(o->v.i) : o->type == IPOBJ_REAL ? o->v.r : 0;
                float d = std::fabs(v - width);
                if (i == 0 || d < bestDistance) {
                    best = v;
                    bestDistance = d;
                }
            }
            path->stdVStem = best;
        }
    }
    // Alignment zones: at most seven pairs; an odd count drops its last value.
    int32_t blues[14];
    int n = 0;
    IPArray* b = priv ? ipDictGetQuietArray(priv, "BlueValues") : nullptr;
    for (int i = 0; b && i < b->count && n < 14; i++) {
        IPObj* o = ipArrayGet(b, i);
        if (!o || (o->type != IPOBJ_INT && o->type != IPOBJ_REAL))
            break;
        // Infinite, undefined and huge numbers end the list here, because converting them to a
        // 32-bit integer would be undefined. Values read before them are kept.
        float v = o->type == IPOBJ_INT ? static_cast<float>(o->v.i) : o->v.r;
        if (!std::isfinite(v) || std::fabs(v) > 1e6f)
            break;
        blues[n++] = static_cast<int32_t>(v);
    }
    n -= n % 2;
    int32_t low = static_cast<int32_t>(r.lowY), high = static_cast<int32_t>(r.highY);
    if (n >= 2) {
        IPObj* scale = ipDictGetQuietStr(priv, "BlueScale", IPOBJ_REAL);
        path->blueScale = scale ? scale->v.r : 0.039625f;
        // With zones -15 0 700 715, a glyph reaching down to -12 gets 0, the upper edge of the
        // bottom zone, while one reaching down to -20 keeps -20.
        low = low < blues[0] ? low : blues[1];
        int candidate = 0;
        int k = 0;
        bool found = false;
        int lastUpper = blues[0];
        // With the same zones, a top of 712 lies inside 700..715 and becomes 700. A top of 650
        // takes 700 as the nearest zone above it, and 730 lies above all zones and takes the last
        // upper edge, 715.
        for (; k < n - 2; k += 2) {
            int a = blues[2 + k], c = blues[3 + k];
            lastUpper = c;
            if (a <= high && high <= c) {
                candidate = a;
                found = true;
                break;
            }
            if (a > high && (candidate == 0 || a - high < candidate - high))
                candidate = a;
        }
        if (!found && candidate == 0)
            candidate = lastUpper;
        high = candidate;
    }
    // Both zones share one allocation, with topZone pointing at its second element.
    auto* zones = static_cast<int32_t*>(olkChainAlloc(path->arena, sizeof(int32_t) * 2));
    if (zones) {
        zones[0] = low;
        zones[1] = high;
        path->bottomZone = zones;
        path->topZone = zones + 1;
    }
}

// Runs the chosen charstring, adds the two components of an accented glyph, sets hints unless the
// flags forbid it, and builds the outline from the finished segments.
IPVisPath* charStringPath(IPDoc* doc, IPVisText* text, IPFont* font, IPRawFont* raw, IPFontPath* path,
    const Choice& choice, int flags, bool composite, float* hintScale)
{
    IPCharStringResult result;
    int drew = runNamed(doc, raw, choice.priv, path, choice.name.c_str(), &result);
    if (drew < 0)
        return nullptr;
    if (composite && result.accented) {
        int bchar = static_cast<int>(result.accent[3]), achar = static_cast<int>(result.accent[4]);
        // The two codes of an accented glyph always refer to StandardEncoding, whatever encoding
        // the font has.
        const char* base = ipEncodingGlyphName(bchar, IP_ENC_STANDARD);
        const char* accent = ipEncodingGlyphName(achar, IP_ENC_STANDARD);
        // The accent's own side bearing is taken out and the composite's put in: an offset of 120,
        // a side bearing of 50 and an accent side bearing of 30 give 140.
        float dx = result.accent[1] + result.sideBearingX - result.accent[0];
        float dy = result.accent[2];
        ipFontPathClearComposite(path);
        auto* record = static_cast<int32_t*>(olkcalloc(sizeof(int32_t) * 7, "composite record"));
        // If either name is missing or the allocation failed, no component is drawn and the record
        // is freed; otherwise path->composite takes it over.
        if (record && base && accent) {
            record[IP_COMPOSITE_BASE] = ipGlyphIndexFromName(base);
            record[IP_COMPOSITE_ACCENT] = ipGlyphIndexFromName(accent);
            record[IP_COMPOSITE_DX] = static_cast<int32_t>(dx);
            record[IP_COMPOSITE_DY] = static_cast<int32_t>(dy);
            record[IP_COMPOSITE_BASE_CODE] = bchar;
            record[IP_COMPOSITE_ACCENT_CODE] = achar;
            record[IP_COMPOSITE_DRAWN] = 1;
            path->composite = record;
            // The components keep the composite's own advance.
            float ax = path->advanceX, ay = path->advanceY, tx = path->totalX, ty = path->totalY;
            OLKPoint sb = path->sideBearing;
            appendComponent(doc, raw, choice.priv, path, base, 0, 0);
            appendComponent(doc, raw, choice.priv, path, accent, dx, dy);
            path->advanceX = ax;
            path->advanceY = ay;
            path->totalX = tx;
            path->totalY = ty;
            path->sideBearing = sb;
        } else {
            std::free(record);
        }
    }
    (void)font;
    // A glyph without segments, such as a space, has no outline. The advance recorded in path is
    // left in place for the caller.
    if (!path->firstSegment)
        return nullptr;
    if (!(flags & IP_CHARPATH_NO_HINTS)) {
        setHints(raw, choice.priv, path, result);
        if (hintScale)
            *hintScale = (path->hStemCount || path->vStemCount) ? 1.0f : 0.0f;
    }
    return ipFontPathMakeOutline(text, path);
}

} // namespace

// Makes a path ready for another glyph. The arena goes back first, which ends the life of the stem
// and zone arrays, so the pointers to them must be cleared here. The composite record is separate
// heap memory and has its own cleanup.
void ipFontPathReset(IPFontPath* path)
{
    if (!path)
        return;
    if (path->arena)
        olkChainReset(path->arena);
    path->firstSegment = path->lastSegment = nullptr;
    path->outline = nullptr;
    ipFontPathClearComposite(path);
    path->hStems = path->vStems = nullptr;
    path->hStemCount = path->vStemCount = 0;
    path->topZone = path->bottomZone = nullptr;
    path->stdVStem = path->stdHStem = 0;
    path->advanceX = path->advanceY = path->totalX = path->totalY = 0;
    path->sideBearing = {0, 0};
    // The Type 1 default, the same value setHints uses for a program without BlueScale.
    path->blueScale = 0.039625f;
}

// Entry point for drawing a character code. TrueType programs take their own route; the others go
// through chooseGlyph and charStringPath. The path is not reset here, so advances add to what
// totalX already holds.
IPVisPath* ipFontGetCharPath(IPDoc* doc, IPVisText* text, IPFont* font, IPRawFont* raw, IPFontPath* path, int code,
    int encodingCode, int flags, float* hintScale)
{
    ipRawFontEnsure(raw);
    // Set before any return, so a caller sees 0 for glyphs without hints and for failures.
    if (hintScale)
        *hintScale = 0;
    if (!raw || !path)
        return nullptr;
    if (!font && text)
        font = static_cast<IPFont*>(text->font);
    switch (raw->type) {
    case IP_PROGRAM_TRUETYPE:
    case IP_PROGRAM_CIDTRUETYPE:
        ipTrueTypeGetCharPath(font, raw, path, code);
        return ipFontPathMakeOutline(text, path);
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C:
    case IP_PROGRAM_CIDCFF:
        break;
    default:
        // Type 3 glyphs are procedures; UniFont outlines come with UniFont.
        return nullptr;
    }
    Choice choice;
    if (!chooseGlyph(doc, font, raw, code, encodingCode, &choice)) {
        // CFF states a default width for glyphs that give none, and a code without a glyph still
        // moves on by it. Type 1 has no such entry, so its advance is left alone.
        if (raw->type != IP_PROGRAM_TYPE1) {
            float w = numberIn(choice.priv ? choice.priv : raw->privateDict, "defaultWidthX", 0);
            path->advanceX = w;
            path->totalX += w;
        }
        return nullptr;
    }
    return charStringPath(doc, text, font, raw, path, choice, flags, true, hintScale);
}

// Draws a glyph by name without going through a code. CID-keyed programs are refused, as their
// charstrings are not found by glyph name here, and the components of an accented glyph are not
// added.
IPVisPath* ipFontGetCharPathByName(IPDoc* doc, IPVisText* text, IPFont* font, IPRawFont* raw, IPFontPath* path,
    const char* glyphName, int flags)
{
    ipRawFontEnsure(raw);
    if (!raw || !path || !glyphName || std::strcmp(glyphName, ".notdef") == 0)
        return nullptr;
    if (raw->type != IP_PROGRAM_TYPE1 && raw->type != IP_PROGRAM_TYPE1C)
        return nullptr;
    if (!charStringNamed(raw, glyphName))
        return nullptr;
    Choice choice;
    choice.kind = 1;
    choice.name = glyphName;
    choice.priv = raw->privateDict;
    return charStringPath(doc, text, font, raw, path, choice, flags, false, nullptr);
}

// Reports which glyph a code leads to without drawing it. The result tells which output counts: 0
// none, 1 the name, 2 a TrueType glyph index in id, 3 a CID in id.
int ipFontGetCharGlyph(IPDoc* doc, IPFont* font, IPRawFont* raw, int code, int encodingCode, char* name, int size,
    int* id)
{
    ipRawFontEnsure(raw);
    // Both outputs are emptied first, so they hold no old values on any return.
    if (name && size > 0)
        name[0] = 0;
    if (id)
        *id = 0;
    if (!raw)
        return 0;
    if (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) {
        int glyph;
        if (raw->type == IP_PROGRAM_TRUETYPE) {
            char fontName[IP_FONT_NAME_SIZE];
            ipFontGetName(font, fontName, sizeof fontName);
            glyph = ipTrueTypeCodeToGlyph(font, raw, code, fontName);
        } else {
            glyph = ipCIDTrueTypeCodeToGlyph(&raw->tt, font, code);
        }
        if (id)
            *id = glyph;
        // The result is 2 even when the index is 0, so a caller that cares about the missing glyph
        // has to look at id.
        return 2;
    }
    if (raw->type != IP_PROGRAM_TYPE1 && raw->type != IP_PROGRAM_TYPE1C && raw->type != IP_PROGRAM_CIDCFF)
        return 0;
    Choice choice;
    // For CID-keyed programs with several font dictionaries this also switches the raw font's
    // private dictionary and subroutines, although nothing is drawn.
    if (!chooseGlyph(doc, font, raw, code, encodingCode, &choice))
        return 0;
    if (choice.kind == 3) {
        if (id)
            *id = choice.cid;
        return 3;
    }
    // A name longer than the buffer is cut to size - 1 characters and still ends with a zero.
    if (name && size > 0)
        std::snprintf(name, static_cast<size_t>(size), "%s", choice.name.c_str());
    return 1;
}
