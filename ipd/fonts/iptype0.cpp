// Type 0 fonts: the program of a CIDFont (CID-keyed CFF or TrueType addressed
// by glyph id), its character collection's ordering, the CIDToGIDMap read
// into the font, and for fonts converted to CID fonts a written CIDToGIDMap
// stream and W array.
#include "iprawfont.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "ipcmap.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Follows an indirect reference first; a null value, a failed lookup and an object that is not a
// dictionary all come back as NULL, so callers have one result to test.
IPDict* t0ResolvedDict(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// PDF gives a Type 0 font exactly one descendant, so an array of any other length is treated as no
// descendant at all.
IPDict* t0Descendant(IPDoc* doc, IPDict* dict)
{
    IPObj* list = dict ? ipDictGetQuietStr(dict, "DescendantFonts", IPOBJ_ARRAY) : nullptr;
    IPArray* array = list ? list->v.array : nullptr;
    if (!array || array->count != 1)
        return nullptr;
    return t0ResolvedDict(doc, &array->items[0]);
}

// Copies an Ordering string shorter than 512 bytes; false when there is none.
bool copyOrdering(IPRawFont* raw, IPDict* systemInfo)
{
    IPObj* ordering = systemInfo ? ipDictGetQuietStr(systemInfo, "Ordering", IPOBJ_STRING) : nullptr;
    if (!ordering)
        return false;
    int length = 0;
    const char* text = ipObjGetString(ordering, &length);
    // At most 511 bytes pass, which puts the closing zero at index 511 at the latest. On a false
    // return raw->ordering keeps what it held before, and ipRawFontSetOrdering depends on that.
    if (!text || length < 0 || length >= 512)
        return false;
    std::memcpy(raw->ordering, text, static_cast<size_t>(length));
    raw->ordering[length] = 0;
    return true;
}

} // namespace

// Chooses between two CIDSystemInfo dictionaries. The one in the ToUnicode CMap wins unless its
// ordering contains "Identity", which names no real character collection; then the CIDFont's own
// ordering is copied over it.
void ipRawFontSetOrdering(IPRawFont* raw, IPFont* font, IPDict* cidFontDict)
{
    if (!raw)
        return;
    if (font && font->toUnicode) {
        IPDict* begun = ipCMapGetDict(font->toUnicode);
        if (copyOrdering(raw, ipDictGetQuietDict(begun, "CIDSystemInfo")) && !std::strstr(raw->ordering, "Identity"))
            return;
    }
    // When this dictionary has no usable ordering the copy changes nothing, so an Identity
    // ordering taken from the ToUnicode CMap above remains in raw.
    copyOrdering(raw, ipDictGetQuietDict(cidFontDict, "CIDSystemInfo"));
}

// Loads the FontFile3 program through the CFF loader and then retags it. The tag matters later:
// with IP_PROGRAM_CIDCFF, chooseGlyph in the Type 1 code selects charstrings by CID instead of by
// glyph name.
IPRawFont* ipCIDFontType0LoadRawFont(IPDoc* doc, IPFont* font, IPDict* cidFontDict)
{
    if (!cidFontDict || !ipDictGetQuietStr(cidFontDict, "BaseFont", IPOBJ_NAME))
        return nullptr;
    IPDict* descriptor = ipDictGetQuietDict(cidFontDict, "FontDescriptor");
    IPObj* file3 = descriptor ? ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_STREAM) : nullptr;
    if (!file3 || !ipDictGetQuietStr(ipStreamGetDict(file3->v.stream), "Subtype", IPOBJ_NAME))
        return nullptr;
    IPRawFont* raw = ipType1CLoadRawFont(doc, font, descriptor);
    if (raw)
        raw->type = IP_PROGRAM_CIDCFF;
    return raw;
}

// Tries the embedded CFF program, then an embedded TrueType program, then substitutes. An embedded
// TrueType program that fails to load returns NULL here without trying a substitute, while a
// failed CFF load falls through to the later steps.
IPRawFont* ipCIDFontLoadRawFont(IPDoc* doc, IPFont* font, const char* fontName, const char* builtInDir)
{
    if (!doc || !font || !font->dict)
        return nullptr;
    IPDict* descendant = t0Descendant(doc, font->dict);
    IPObj* subtype = descendant ? ipDictGetQuietStr(descendant, "Subtype", IPOBJ_NAME) : nullptr;
    if (!subtype)
        return nullptr;
    if (std::strcmp(subtype->v.name->text, "CIDFontType0") == 0) {
        if (IPRawFont* raw = ipCIDFontType0LoadRawFont(doc, font, descendant)) {
            ipRawFontSetOrdering(raw, font, descendant);
            return raw;
        }
    }
    IPDict* descriptor = ipDictGetQuietDict(descendant, "FontDescriptor");
    if (!descriptor)
        return nullptr;
    bool hasProgram = ipDictGetQuietStr(descriptor, "FontFile2", IPOBJ_STREAM)
        || ipDictGetQuietStr(descriptor, "FontFile", IPOBJ_STREAM);
    // An OpenType program with TrueType outlines under FontFile3 reads the same.
    if (!hasProgram) {
        IPObj* file3 = ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_STREAM);
        IPObj* sub = file3 ? ipDictGetQuietStr(ipStreamGetDict(file3->v.stream), "Subtype", IPOBJ_NAME) : nullptr;
        if (sub && std::strcmp(sub->v.name->text, "OpenType") == 0) {
            // The subtype OpenType covers both outline kinds, so the first four bytes decide:
            // "OTTO" marks CFF outlines, and any other tag is taken as TrueType. A failed rewind
            // or a read shorter than four bytes counts as no program.
            uint8_t head[4] = {};
            IPStream* s = file3->v.stream;
            bool read = !ipStreamRewind(s) && ipStreamRead(s, head, 4) == 4;
            // The probe has consumed four bytes, so the stream is closed before the TrueType
            // loader opens the same program from its start.
            ipStreamCloseFiles(s);
            hasProgram = read && std::memcmp(head, "OTTO", 4) != 0;
        }
    }
    if (hasProgram) {
        IPRawFont* raw = ipTrueTypeLoadRawFont(doc, font, descriptor);
        if (raw) {
            raw->type = IP_PROGRAM_CIDTRUETYPE;
            // The map goes into the font and the ordering into the raw font. Substitutes found
            // further down get neither from this method.
            loadCidToGidMap(font, raw, descendant);
            ipRawFontSetOrdering(raw, font, descendant);
        }
        return raw;
    }
    // The error state is put back whatever the outcome, so failed tries for a substitute leave no
    // trace and the caller learns of failure by the NULL alone.
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPRawFont* raw = loadBestGuessFont(doc, font, fontName, builtInDir);
    if (!raw)
        raw = loadSystemFont(doc, font, fontName);
    // The large fallback is the last resort and is skipped for fonts flagged IP_FONT_UNUSABLE.
    // Unlike the two tries before it, its result is also stored in font->program at this point.
    if (!raw && !(font->typeFlags & IP_FONT_UNUSABLE)) {
        olkClearError();
        raw = ipFontLoadLargeFallbackProgram(doc, font);
        if (raw)
            font->program = raw;
    }
    olkErrorRestore(&saved);
    if (raw)
        raw->isSubstitute = 1;
    return raw;
}

// Reads the stream form of CIDToGIDMap into a table indexed by CID. A map the font already holds
// is kept, so repeated calls do no harm. Without a stream, as with the name Identity,
// font->cidToGid stays NULL and CIDs are used as glyph ids.
void loadCidToGidMap(IPFont* font, IPRawFont* raw, IPDict* descendant)
{
    if (!raw || !font || !descendant || font->cidToGid)
        return;
    IPObj* map = ipDictGetQuietStr(descendant, "CIDToGIDMap", IPOBJ_STREAM);
    if (!map || !map->v.stream)
        return;
    IPStream* stream = map->v.stream;
    OLKErrorState saved;
    olkErrorSave(&saved);
    // A glyph id is 16 bits: more than 65,536 entries address nothing.
    constexpr size_t kMaxEntries = 65536;
    std::vector<uint8_t> bytes;
    if (!ipStreamRewind(stream)) {
        uint8_t block[512];
        int n;
        // The size is tested before a block is read, so the last block can run past 131,072 bytes;
        // the std::min below trims the surplus. A read error ends the loop and the entries read so
        // far are still used.
        while (bytes.size() < kMaxEntries * 2 && (n = ipStreamRead(stream, block, sizeof block)) > 0)
            bytes.insert(bytes.end(), block, block + n);
    }
    ipStreamCloseFiles(stream);
    olkErrorRestore(&saved);
    // Two bytes make one entry and an odd last byte is dropped: 5 bytes give 2 entries.
    size_t entries = std::min(bytes.size() / 2, kMaxEntries);
    if (entries == 0)
        return;
    auto* table = static_cast<uint16_t*>(olkmalloc(entries * sizeof(uint16_t), "loadCidToGidMap outbuff"));
    if (!table)
        return;
    // Entries are stored high byte first: the bytes 0x01 0x2C become glyph 300.
    for (size_t i = 0; i < entries; i++)
        table[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    // The font takes over the table. Pointer and size are set together and after every failure
    // return, so a font never has one without the other from here.
    font->cidToGid = table;
    font->cidToGidSize = static_cast<int32_t>(entries);
}

// ---------------------------------------------------------------------------
// Writing CIDToGIDMap and W

int ipFontAddCidToGIDMap(IPDoc* doc, IPDict* cidFontDict, IPRawFont* raw)
{
    if (!raw || (raw->type != IP_PROGRAM_TRUETYPE && raw->type != IP_PROGRAM_CIDTRUETYPE))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "ipFontAddCidToGidMap font not truetype cid");
    if (!doc || !cidFontDict)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontAddCidToGIDMap");
    const IPTrueTypeTables& tt = raw->tt;
    // True for platform 0, and for platforms other than 1 with a nonzero encoding, such as 3/1. A
    // 3/0 symbol cmap or a Macintosh cmap is instead looked up with the character code itself.
    bool unicodeRoute = tt.cmapPlatform == 0 || (tt.cmapPlatform != 1 && tt.cmapEncoding != 0);
    // Turns a code below 256 into its glyph name index, that into a Unicode value and that into a
    // glyph. A step without a result gives 0, the missing glyph.
    auto viaUnicode = [&](int code) {
        int u = ipGlyphToUnicode(ipEncodingGlyphIndex(code, 2));
        if (u <= 0)
            return 0;
        int g = ipTrueTypeCmapLookup(&tt, u);
        return g > 0 ? g : 0;
    };
    std::vector<uint16_t> table;
    // Formats 2 and 4 have their own branches below; for the others glyphCodes is already indexed
    // by code. The loop stops at the shorter of table and glyphCodes, leaving any remainder at 0.
    if (!tt.glyphCodes.empty() && tt.cmapFormat != 4 && tt.cmapFormat != 2) {
        table.assign(static_cast<size_t>(tt.glyphCodesSize), 0);
        for (size_t i = 0; i < table.size() && i < tt.glyphCodes.size(); i++)
            table[i] = static_cast<uint16_t>(unicodeRoute && i < 256 ? viaUnicode(static_cast<int>(i)) : tt.glyphCodes[i]);
    } else if (tt.cmapFormat == 4 && tt.segCount > 0) {
        // The table must reach the highest end code of all segments, because the loops below index
        // it by code without a further check. A last segment ending at 0xFFFF makes 65,536
        // entries.
        uint32_t largest = 0;
        for (int i = 0; i < tt.segCount; i++)
            largest = std::max<uint32_t>(largest, tt.endCount[static_cast<size_t>(i)]);
        table.assign(static_cast<size_t>(largest) + 1, 0);
        // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
        // never leave a segment that ends there.
        for (int i = 0; i < tt.segCount; i++)
            for (uint32_t c = tt.startCount[static_cast<size_t>(i)]; c <= tt.endCount[static_cast<size_t>(i)]; c++)
                table[c] = static_cast<uint16_t>(unicodeRoute && c < 256 ? viaUnicode(static_cast<int>(c))
                                                                         : ipCmapFormat4Lookup(&tt, static_cast<int>(c)));
    } else if (tt.cmapFormat == 2 && !tt.subHeaders.empty()) {
        uint32_t largestKey = 0;
        for (uint16_t key : tt.subHeaderKeys)
            largestKey = std::max<uint32_t>(largestKey, key);
        table.assign((static_cast<size_t>(largestKey) + 1) * 256, 0);
        // Here h is the high byte of a two-byte code. Key 0 marks a byte that is a code by itself,
        // so those are covered once, by subheader 0 when h is 0.
        for (uint32_t h = 0; h < 256; h++) {
            if (h != 0 && tt.subHeaderKeys[h] == 0)
                continue;
            // Keys are stored as eight times the subheader's index: key 16 selects subheader 2.
            size_t k = tt.subHeaderKeys[h] / 8;
            if (k >= tt.subHeaders.size())
                continue;
            const IPTrueTypeSubHeader& sh = tt.subHeaders[k];
            for (uint32_t low = sh.firstCode; low <= static_cast<uint32_t>(sh.firstCode) + sh.entryCount && low < 256; low++) {
                // High byte 0x81 with low byte 0x40 gives CID 33,088. With a largest key of 8 the
                // table starts at 9 * 256 = 2,304 entries, so it is grown here to 33,089.
                uint32_t cid = h * 256 + low;
                if (cid >= table.size())
                    table.resize(cid + 1, 0);
                int code = static_cast<int>(h ? cid : low);
                int g = h == 0 && unicodeRoute ? viaUnicode(code) : ipTrueTypeCmapLookup(&tt, code);
                table[cid] = static_cast<uint16_t>(g > 0 ? g : 0);
            }
        }
    } else {
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "No cmap table in truetype font");
    }
    char path[512] = {};
    if (int rc = olkTempFileName(path, sizeof path))
        return rc;
    // Registered before the file is opened, so the document knows the path on every failure return
    // below as well.
    ipDocAddTempFile(doc, path);
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s': %s", path, std::strerror(errno));
    bool ok = true;
    for (uint16_t g : table) {
        uint8_t pair[2] = {static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g)};
        // The write stands left of && so that it still runs after an earlier failure, while ok
        // stays false once it has become false.
        ok = std::fwrite(pair, 1, 2, out) == 2 && ok;
    }
    // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", path);
    IPStream* stream = _compressFile(doc, path, "ipFontAddCidToGIDMap");
    if (!stream)
        return olkErrorOr(OLK_E_WRITE_FAILED);
    uint32_t ref = ipStreamGetObjRef(stream);
    IPObj value;
    return ipDictPut(cidFontDict, ipNameIntern("CIDToGIDMap"), ipObjSetRef(ref, &value));
}

// Packs widths, indexed by CID, into the two forms W allows: "first [w1 w2 ...]" for mixed
// stretches and "first last w" for runs of five or more equal widths. Zero widths separate
// stretches and are left out.
int ipCIDFontPutWArray(IPDoc* doc, IPDict* dict, const int* widths, int count)
{
    if (!doc || !dict || count < 0 || (count > 0 && !widths))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipCIDFontPutWArray");
    auto w = [&](int i) { return i < count ? widths[i] : 0; };
    struct Group {
        int first;
        int last;
        bool same;
    };
    std::vector<Group> groups;
    groups.reserve(static_cast<size_t>(std::min(count, 65536)) + 1);
    int j = 0;
    while (j < count) {
        if (w(j) == 0) {
            j++;
            continue;
        }
        // Scan while widths are not 0, counting equal neighbours in the
        // current run; a run of more than 4 equal widths stops the scan.
        int k = j;
        // n counts equal neighbour pairs, not widths, so n > 3 means at least five equal widths.
        // For 600 700 500 500 500 500 500 the run starts at index 2 and n reaches 4 at index 6.
        int n = 0;
        int runStart = j;
        bool stoppedByRun = false;
        while (k < count && w(k) != 0) {
            if (k + 1 < count && w(k + 1) != 0 && w(k + 1) == w(k)) {
                n++;
            } else {
                if (n > 3) {
                    stoppedByRun = true;
                    break;
                }
                n = 0;
                runStart = k + 1;
            }
            k++;
        }
        if (stoppedByRun) {
            // The run is runStart..k; equal widths from runStart to k.
            if (runStart == j) {
                groups.push_back({j, k, true});
                j = k + 1;
            } else {
                // The mixed part before the run is emitted first and j moves to the run's start,
                // so the next pass finds the run at j. In the example above this gives 0..1 as a
                // list, then 2..6 as a range.
                groups.push_back({j, runStart - 1, false});
                j = runStart;
            }
            continue;
        }
        // The stretch j..k-1 ends at a zero width or the end.
        int last = k - 1;
        bool allSame = true;
        for (int i = j; i < last; i++)
            if (w(i) != w(i + 1))
                allSame = false;
        if (allSame && last > j && last - j + 1 > 4)
            groups.push_back({j, last, true});
        else
            groups.push_back({j, last, false});
        j = k;
    }
    // With no nonzero width at all, neither W nor DW is written and the call still succeeds.
    if (groups.empty())
        return 0;
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    for (const Group& g : groups) {
        ipArrayAppend(array, ipObjSetInt(g.first, &value));
        if (g.same) {
            ipArrayAppend(array, ipObjSetInt(g.last, &value));
            ipArrayAppend(array, ipObjSetInt(w(g.first), &value));
        } else {
            IPArray* list = ipArrayCreate(doc, 0);
            if (!list)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            for (int i = g.first; i <= g.last; i++)
                ipArrayAppend(list, ipObjSetInt(w(i), &value));
            ipArrayAppend(array, ipObjSetArray(list, &value));
        }
    }
    if (int rc = ipDictPut(dict, ipNameIntern("W"), ipObjSetArray(array, &value)))
        return rc;
    return ipDictPut(dict, ipNameIntern("DW"), ipObjSetInt(1000, &value));
}

// Builds the widths in CID order for ipCIDFontPutWArray. With a CIDToGIDMap each CID goes through
// the map to a glyph; without one the CID is the glyph id and numGlyphs sets the length.
int ipCIDType2FontAddWidthsArray(IPDoc* doc, IPDict* cidFontDict, IPFont* font)
{
    IPRawFont* raw = font ? font->program : nullptr;
    if (!raw)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipCIDType2FontAddWidthsArray");
    const IPTrueTypeTables& tt = raw->tt;
    // hMetrics holds two values per glyph with the advance first, so glyph 5 reads element 10. A
    // glyph past the end of the table gets 0.
    auto advance = [&](int g) {
        size_t at = static_cast<size_t>(g) * 2;
        return at < tt.hMetrics.size() ? static_cast<int>(tt.hMetrics[at]) : 0;
    };
    std::vector<int> widths;
    if (font->cidToGid) {
        widths.resize(static_cast<size_t>(font->cidToGidSize));
        for (int cid = 0; cid < font->cidToGidSize; cid++) {
            int g = ipCIDTrueTypeCodeToGlyph(&tt, font, cid);
            // Glyph 0 gives width 0, which keeps unmapped CIDs out of the W array instead of
            // giving them the missing glyph's width.
            widths[static_cast<size_t>(cid)] = g != 0 && g < tt.numGlyphs ? advance(g) : 0;
        }
    } else {
        widths.resize(static_cast<size_t>(std::max(tt.numGlyphs, 0)));
        for (int g = 0; g < tt.numGlyphs; g++)
            widths[static_cast<size_t>(g)] = advance(g);
    }
    return ipCIDFontPutWArray(doc, cidFontDict, widths.data(), static_cast<int>(widths.size()));
}
