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
#include "ipdoc.h"
#include "ipeexec.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipscan.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Operators and procedure steps one program may take, and what it may add to
// the document's arena.
constexpr int64_t kType1Budget = 20000000;
constexpr size_t kType1AllocationCap = 64u << 20;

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

IPRawFont* rawFontStruct(IPDict* dict)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, "RawFontStruct") : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<IPRawFont*>(e->value.v.ptr) : nullptr;
}

} // namespace

int ipType1RunFontProgram(IPDoc* doc, IPFont* font)
{
    IPDict* descriptor = font && font->dict ? ipDictGetQuietDict(font->dict, "FontDescriptor") : nullptr;
    IPObj* ref = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_REF) : nullptr;
    IPObj* value = ref ? ipDocResolveValue(doc, ref) : nullptr;
    if (!value || value->type != IPOBJ_STREAM || !value->v.stream)
        return olkErrorOr(OLK_E_MISSING_KEY);
    IPStream* stream = value->v.stream;
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipStreamRewind(stream))
        return rc;
    ipParseContextResetStacks(ctx);
    ctx->dictTop = -1;
    ipParseContextDictPush(ctx, directory);
    int depth = ctx->dictTop;
    ipParseContextSetBudget(ctx, kType1Budget, 0);
    olkChainSetGrowthLimit(doc->arena, kType1AllocationCap);
    int rc = ipParseStream(ctx, stream, 0);
    olkChainClearGrowthLimit(doc->arena);
    ipDocCloseEExecStreams(doc);
    ipStreamCloseFiles(stream);
    ctx->dictTop = depth;
    ipParseContextResetStacks(ctx);
    return rc;
}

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
    IPDict* dict = value->v.dict;
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TYPE1);
    if (!raw)
        return nullptr;
    if (IPObj* id = ipDictGetQuietStr(dict, "UniqueID", IPOBJ_INT))
        raw->uniqueID = id->v.i;
    if (IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", IPOBJ_ARRAY))
        raw->encoding = encoding->v.array;
    raw->charStrings = ipDictGetQuietDict(dict, "CharStrings");
    ipRawFontSetGlyphNameStyle(raw);
    raw->privateDict = ipDictGetQuietDict(dict, "Private");
    raw->fontDict = dict;
    IPObj* paint = ipDictGetQuietStr(dict, "PaintType", IPOBJ_INT);
    raw->filled = paint && paint->v.i == 2 ? 0 : 1;
    IPObj link;
    link.type = IPOBJ_OPERATOR;
    link.v.ptr = raw;
    if (ipDictPut(dict, ipNameIntern("RawFontStruct"), &link)) {
        ipRawFontFree(doc, raw);
        return nullptr;
    }
    return raw;
}

IPRawFont* ipType1LoadRawFont(IPDoc* doc, IPFont* font, const char* fontName, IPDict* descriptor, const char* builtInDir)
{
    if (!doc || !font)
        return nullptr;
    IPObj* ref = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_REF) : nullptr;
    IPObj* stream = descriptor ? ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_STREAM) : nullptr;
    if (!descriptor || !stream || !ref)
        return type1Substitute(doc, font, fontName, descriptor, builtInDir);
    char name[64];
    std::snprintf(name, sizeof name, "%d %d R", ipRefNumber(ref->v.ref), ipRefGeneration(ref->v.ref));
    IPDict* directory = nullptr;
    IPParseContext* ctx = ipDocFontContext(doc, &directory);
    if (!ctx)
        return nullptr;
    IPObj* known = ipDictGetQuietStr(directory, name, IPOBJ_DICT);
    if (known && known->v.dict) {
        if (IPRawFont* raw = rawFontStruct(known->v.dict))
            return raw;
        if (ipType1RunFontProgram(doc, font))
            return type1Substitute(doc, font, fontName, descriptor, builtInDir);
        return ipType1CreateRawFont(doc, name);
    }
    // What the bottom dictionary holds before the run stays; what the program
    // adds there goes once its font is taken.
    std::set<std::string> before;
    for (IPDictEntry* e = ipDictFirstEntry(directory); e; e = ipDictNextEntry(e))
        before.insert(ipDictEntryGetKey(e));
    ctx->lastFont = nullptr;
    ctx->lastFontName = nullptr;
    int rc = ipType1RunFontProgram(doc, font);
    IPDict* defined = ctx->lastFont;
    std::vector<IPName*> added;
    for (IPDictEntry* e = ipDictFirstEntry(directory); e; e = ipDictNextEntry(e))
        if (!before.count(ipDictEntryGetKey(e)))
            added.push_back(ipDictEntryGetName(e));
    for (IPName* key : added)
        ipDictDelete(directory, key);
    if (!defined) {
        if (!rc)
            OLK_SET_ERROR(OLK_E_PARSE, "The font program of '%s' defines no font", fontName ? fontName : "");
        return type1Substitute(doc, font, fontName, descriptor, builtInDir);
    }
    IPObj value;
    ipDictPut(directory, ipNameIntern(name), ipObjSetDict(defined, &value));
    IPRawFont* raw = ipType1CreateRawFont(doc, name);
    if (!raw)
        return type1Substitute(doc, font, fontName, nullptr, builtInDir);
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
    int c;
    do
        c = ipFeedGetc(feed);
    while (c >= 0 && ipIsWhiteSpace(c));
    int c1 = c >= 0 ? ipFeedGetc(feed) : -1;
    if (c < 0 || c1 < 0)
        return olkGetError();
    uint8_t first[4];
    int hex = 0;
    if (c == 0x80 && c1 == 0x02) {
        // A segment header of the segmented file format: its length goes.
        for (int i = 0; i < 4; i++)
            if (ipFeedGetc(feed) < 0)
                return olkGetError();
        for (uint8_t& b : first) {
            int v = ipFeedGetc(feed);
            if (v < 0)
                return olkGetError();
            b = static_cast<uint8_t>(v);
        }
    } else {
        int bytes[4] = {c, c1, ipFeedGetc(feed), ipFeedGetc(feed)};
        if (bytes[2] < 0 || bytes[3] < 0)
            return olkGetError();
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
                do
                    d = ipFeedGetc(feed);
                while (d >= 0 && ipIsWhiteSpace(d));
                if (d < 0 || !std::isxdigit(d))
                    return olkGetError();
                digits[i] = d;
            }
            for (int i = 0; i < 4; i++) {
                auto value = [](int ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
                first[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
            }
        }
    }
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
    ipStreamSetFeed(plain, decrypt);
    ipDocTrackEExecStream(ctx->doc, plain, 1);
    IPObj value;
    ipObjSetStream(plain, &value);
    return ipParseContextExecPush(ctx, &value);
}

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
    for (int i = ctx->execTop; i >= 0; i--) {
        if (ctx->execStack[i].type == IPOBJ_STREAM && ctx->execStack[i].v.stream == stream) {
            ctx->execTop = i - 1;
            break;
        }
    }
    ipDocTrackEExecStream(ctx->doc, stream, 0);
    ipFeedClose(feed);
    ipStreamFree(stream);
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    return ipParseContextExecPush(ctx, &stop);
}

int ipOpStandardEncoding(IPParseContext* ctx)
{
    const char* names[256] = {};
    ipFontBaseEncodingNames(names, IP_FONT_ENC_STANDARD);
    IPArray* array = ipArrayCreate(ctx->doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    for (const char* name : names)
        if (int rc = ipArrayAppend(array, ipObjSetName(name ? name : ".notdef", &value)))
            return rc;
    return ipParseContextPush(ctx, ipObjSetArray(array, &value));
}
