// Fuzz target: the font subsetter and the CID-keyed CFF writer over hostile
// programs. First byte even: the rest is a TrueType program of a TrueType
// font (marked installed, as the save's font step subsets such fonts), cut
// down to a handful of codes into a temporary file. Odd: the rest is a CFF
// program, read for conversion, written as a CID-keyed program over its
// first glyphs and read back.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/file.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfont2type1cid.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iprawfont.h"
#include "ipsubsetfont.h"
#include "iptype1cloadfont.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

IPObj name(const char* text)
{
    IPObj o;
    return *ipObjSetName(text, &o);
}

void put(IPDict* d, const char* key, const IPObj& v)
{
    ipDictPut(d, ipNameIntern(key), &v);
}

void trueType(const uint8_t* program, size_t length)
{
    IPDoc* doc = ipDocCreateEmpty();
    IPFeed* feed = doc ? ipMemFeedCreateBytes(program, length) : nullptr;
    if (doc && feed) {
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        IPDict* streamDict = ipDictCreate(doc);
        IPDict* descriptor = ipDictCreate(doc);
        IPDict* font = ipDictCreate(doc);
        ipStreamSetDict(stream, streamDict);
        ipStreamSetFeed(stream, feed);
        IPObj value;
        ipObjSetStream(stream, &value);
        if (ipObjArrayStore(doc, 5, 0, &value) == 0)
            feed = nullptr;
        IPObj ref;
        put(descriptor, "FontFile2", *ipObjSetRef(ipRefMake(5, 0), &ref));
        put(descriptor, "Type", name("FontDescriptor"));
        put(font, "Type", name("Font"));
        put(font, "Subtype", name("TrueType"));
        put(font, "BaseFont", name("ABCDEF+Fuzz"));
        put(font, "Encoding", name("WinAnsiEncoding"));
        put(font, "FontDescriptor", *ipObjSetDict(descriptor, &value));
        IPFont* record = ipDocGetFont(doc, font, nullptr);
        IPRawFont* raw = record ? ipFontGetRawFont(record) : nullptr;
        char path[512] = {};
        if (raw && raw->type == IP_PROGRAM_TRUETYPE && olkTempFileName(path, sizeof path) == 0) {
            const uint16_t codes[] = {0, 32, 65, 0xC1, 0x100, 0x3A9, 0xF041, 0xFFFF};
            uint16_t maxKey = 0;
            int wide = 0;
            ipTrueTypeFontLoadSubSetRf(record, raw, codes, 8, path, &maxKey, 0, 1, &wide);
            ipTrueTypeFontLoadSubSetRf(record, raw, codes, 8, path, &maxKey, 1, 0, &wide);
            std::remove(path);
        }
        ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
        doc->fontChain = nullptr;
    }
    if (doc)
        ipDocFree(doc);
    ipFeedClose(feed);
}

void cff(const uint8_t* program, size_t length)
{
    IPType1CFontFile* source = ipType1cLoadFontFileBytes(program, length, "Fuzz");
    if (!source)
        return;
    std::vector<IPCIDGlyphRecord> records = {{0, 0, 500}};
    for (int g = 1; g < source->numCharStrings && g < 64; g++)
        records.push_back({g * 3, g, 500});
    std::vector<uint8_t> out;
    if (source->numCharStrings > 0 && ipFontWriteCIDFontBuffer(source, "Fuzz", records, &out) == 0)
        ipType1CFontFileFree(ipType1cLoadFontFileBytes(out.data(), out.size(), "Fuzz"));
    ipType1CFontFileFree(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (size < 1 || !started || ipdInit() != 0)
        return 0;
    if (data[0] % 2 == 0)
        trueType(data + 1, size - 1);
    else
        cff(data + 1, size - 1);
    ipdTerm();
    olkClearError();
    return 0;
}
