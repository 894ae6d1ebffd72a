// The CID-keyed CFF writer. The source program's charstrings and
// subroutines are copied byte for byte; only the DICTs, the charset and the
// FDSelect are written anew:
//
//   header | Name | Top DICT | String | Global Subr | charset (format 2) |
//   FDSelect (format 3, one range) | CharStrings | FDArray (one Font DICT
//   naming the Private DICT) | Private DICT | Local Subr
//
// Each INDEX takes the offset size its own data needs; CIDCount covers the
// largest CID; numbers are written without the process locale.
#include "ipfont2type1cid.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipcfftables.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "iprawfont.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Turns a name-keyed CFF program into a CID-keyed one and stores it in the document as a stream.
// The conversion loads the source, takes a list of code, glyph and advance from the font file's
// cmap, hands that list to the buffer writer, and uses it again for the widths in the CIDFont
// dictionary. The list must start with glyph 0 at CID 0 and rise by CID, because the charset, the
// CID count and the width array all lean on that order. The byte writers only append, so each
// block is built on its own, measured, and joined to the others once the offsets are known.
void put8(std::vector<uint8_t>* b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v));
}

// CFF numbers are big-endian: 0x1234 goes out as 12 34. Bits above the low sixteen are dropped, so
// the caller keeps the value in range.
void put16(std::vector<uint8_t>* b, uint32_t v)
{
    put8(b, v >> 8);
    put8(b, v);
}

// An offset in the five-byte form, so the DICT's size does not depend on it.
void putOffset(std::vector<uint8_t>* b, uint32_t v)
{
    // 29 is the prefix of a four-byte integer operand. Even 5 takes the full form, 1D 00 00 00 05.
    put8(b, 29);
    put8(b, v >> 24);
    put8(b, v >> 16);
    put8(b, v >> 8);
    put8(b, v);
}

// Two-byte operators are numbered 1200 plus their second byte, so 1236 is written as 12 36. In a
// DICT the operator comes after its operands.
void putOp(std::vector<uint8_t>* b, int op)
{
    if (op >= 1200) {
        put8(b, 12);
        put8(b, static_cast<uint32_t>(op - 1200));
    } else {
        put8(b, static_cast<uint32_t>(op));
    }
}

// Whole values take the integer form and all others the real form. The limit is tested before the
// cast so that the value fits 32 bits.
void putNumber(std::vector<uint8_t>* b, double v)
{
    if (v == std::floor(v) && std::fabs(v) < 2147483647.0)
        ipCFFWriteInt(b, static_cast<int32_t>(v));
    else
        ipCFFWriteReal(b, v);
}

// Null means the operator is absent, which differs from an entry with no operands. The pointer
// leads into the DICT and lasts only as long as that entry.
const std::vector<double>* entry(const IPCFFDict& d, int op)
{
    auto it = d.find(op);
    return it == d.end() ? nullptr : &it->second;
}

// The result is built in two parts so that its full size is known when the Subrs offset is written
// between them: hints in head, the two width operators in tail.
std::vector<uint8_t> privateDict(const IPType1CFontFile& src, bool withSubrs)
{
    std::vector<uint8_t> head, tail;
    for (int op : {IP_CFF_OP_BLUEVALUES, IP_CFF_OP_OTHERBLUES, IP_CFF_OP_FAMILYBLUES, IP_CFF_OP_FAMILYOTHERBLUES}) {
        const std::vector<double>* v = entry(src.privateDict, op);
        if (!v)
            continue;
        // The deltas as the source wrote them.
        for (double x : *v)
            putNumber(&head, x);
        putOp(&head, op);
    }
    for (int op : {IP_CFF_OP_STDHW, IP_CFF_OP_STDVW}) {
        const std::vector<double>* v = entry(src.privateDict, op);
        if (!v || v->empty())
            continue;
        ipCFFWriteReal(&head, (*v)[0]);
        putOp(&head, op);
    }
    // The copied charstrings give their widths relative to nominalWidthX, or leave them out to
    // mean defaultWidthX, so both values must come along unchanged.
    for (int op : {IP_CFF_OP_DEFAULTWIDTHX, IP_CFF_OP_NOMINALWIDTHX}) {
        const std::vector<double>* v = entry(src.privateDict, op);
        if (!v || v->empty())
            continue;
        ipCFFWriteReal(&tail, (*v)[0]);
        putOp(&tail, op);
    }
    if (withSubrs) {
        // The local subroutines follow the Private DICT directly: their
        // offset, relative to the DICT, is the DICT's own size.
        uint32_t size = static_cast<uint32_t>(head.size() + 6 + tail.size());
        // The 6 counts the Subrs entry itself, five bytes of offset and one of operator. With 20
        // bytes in head and 8 in tail the offset is 34.
        putOffset(&head, size);
        putOp(&head, IP_CFF_OP_SUBRS);
    }
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each range is a first CID and the number of CIDs that follow it. Record 0 is left out because a
// CFF charset does not list .notdef. CIDs 0, 5, 6, 7, 10 give the ranges (5, 2) and (10, 0).
std::vector<uint8_t> charsetOf(const std::vector<IPCIDGlyphRecord>& records)
{
    std::vector<uint8_t> b;
    put8(&b, 2);
    for (size_t i = 1; i < records.size();) {
        size_t j = i;
        // A run ends at a gap in the CIDs, or before its count outgrows the sixteen bits it is
        // written in.
        while (j + 1 < records.size() && records[j + 1].cid == records[j].cid + 1 && j + 1 - i < 0xFFFF)
            j++;
        put16(&b, static_cast<uint32_t>(records[i].cid));
        put16(&b, static_cast<uint32_t>(j - i));
        i = j + 1;
    }
    return b;
}

} // namespace

// Values take three bytes when they fit sixteen bits, else five: 1000 is 1C 03 E8 and 100000 is 1D
// 00 01 86 A0. Negative values go out in two's complement, -250 as 1C FF 06.
void ipCFFWriteInt(std::vector<uint8_t>* out, int32_t value)
{
    if (value >= -32768 && value <= 32767) {
        put8(out, 28);
        put16(out, static_cast<uint32_t>(value) & 0xFFFF);
    } else {
        put8(out, 29);
        uint32_t v = static_cast<uint32_t>(value);
        put16(out, v >> 16);
        put16(out, v & 0xFFFF);
    }
}

void ipCFFWriteReal(std::vector<uint8_t>* out, double value)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text - 1, static_cast<float>(value), std::chars_format::general, 6);
    *result.ptr = 0;
    std::vector<int> nibbles;
    for (const char* p = text; *p; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            nibbles.push_back(c - '0');
        } else if (c == '.') {
            nibbles.push_back(0xA);
        } else if (c == '-') {
            nibbles.push_back(0xE);
        } else if (c == 'e' || c == 'E') {
            // Nibble C means "E-" as a whole, so the minus is consumed with it. A plus after the
            // exponent matches no branch and is dropped, which is right for nibble B.
            if (p[1] == '-') {
                nibbles.push_back(0xC);
                p++;
            } else {
                nibbles.push_back(0xB);
            }
        }
    }
    nibbles.push_back(0xF);
    // F ends the number; a second F fills the last byte when the count is odd.
    if (nibbles.size() % 2)
        nibbles.push_back(0xF);
    put8(out, 30);
    for (size_t i = 0; i < nibbles.size(); i += 2)
        put8(out, static_cast<uint32_t>((nibbles[i] << 4) | nibbles[i + 1]));
}

// Offsets count from 1 and there is one more than there are items, the last pointing just past the
// data. "ab" and "c" give count 2, offset size 1, offsets 1 3 4, then abc. An empty INDEX is its
// zero count alone.
void ipCFFWriteIndex(std::vector<uint8_t>* out, const std::vector<std::string>& items)
{
    if (items.empty()) {
        put16(out, 0);
        return;
    }
    size_t total = 1;
    for (const std::string& s : items)
        total += s.size();
    // The total started at 1, so it equals the last and largest offset. 254 bytes of data still
    // fit one-byte offsets; 255 need two.
    int offSize = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    put16(out, static_cast<uint32_t>(items.size()));
    put8(out, static_cast<uint32_t>(offSize));
    size_t offset = 1;
    auto putOff = [&](size_t v) {
        for (int i = offSize - 1; i >= 0; i--)
            put8(out, static_cast<uint32_t>(v >> (8 * i)));
    };
    putOff(offset);
    for (const std::string& s : items) {
        offset += s.size();
        putOff(offset);
    }
    for (const std::string& s : items)
        out->insert(out->end(), s.begin(), s.end());
}

// Every block is built first, the DICTs with zero offsets to learn their sizes, then the DICTs are
// rebuilt with the real ones. Records must be in rising CID order with .notdef first. After the
// argument check a failure leaves the output empty.
int ipFontWriteCIDFontBuffer(const IPType1CFontFile* src, const char* fontName,
    const std::vector<IPCIDGlyphRecord>& records, std::vector<uint8_t>* out)
{
    if (!src || !out || records.empty())
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontWriteCIDFontBuffer");
    out->clear();
    // CharStrings in CID order.
    std::vector<std::string> charStrings;
    charStrings.reserve(records.size());
    for (const IPCIDGlyphRecord& r : records) {
        // A glyph reached from several CIDs is copied once for each, since the charset gives a CFF
        // glyph a single CID.
        if (r.glyph < 0 || r.glyph >= src->numCharStrings)
            return OLK_SET_ERROR(OLK_E_RANGE, "Glyph %d out of range", r.glyph);
        charStrings.push_back(src->charStrings[static_cast<size_t>(r.glyph)]);
    }
    std::vector<uint8_t> charStringIndex, nameIndex, stringIndex, gsubrIndex, localIndex, topIndex, fdIndex;
    ipCFFWriteIndex(&charStringIndex, charStrings);
    std::vector<uint8_t> charset = charsetOf(records);
    ipCFFWriteIndex(&nameIndex, {std::string(fontName ? fontName : "Font")});
    // The standard strings take SIDs 0 to 390, so these two become 391 and 392, the numbers the
    // ROS entry uses. A notice added below becomes 393.
    std::vector<std::string> strings = {"Adobe", "Identity"};
    std::string notice;
    if (const std::vector<double>* n = entry(src->topDict, IP_CFF_OP_NOTICE); n && !n->empty() && (*n)[0] >= 391) {
        notice = ipType1CStringOf(src, static_cast<int>((*n)[0]));
        if (!notice.empty())
            strings.push_back(notice);
    }
    ipCFFWriteIndex(&stringIndex, strings);
    // Charstrings call subroutines by an index biased by their count, so the list must keep its
    // order and length.
    ipCFFWriteIndex(&gsubrIndex, src->globalSubrs);
    bool subrs = !src->localSubrs.empty();
    if (subrs)
        ipCFFWriteIndex(&localIndex, src->localSubrs);
    std::vector<uint8_t> fdSelect;
    // One range starting at glyph 0 uses Font DICT 0, and the closing value is the glyph count.
    // Three glyphs give 03 00 01 00 00 00 00 03.
    put8(&fdSelect, 3);
    put16(&fdSelect, 1);
    put16(&fdSelect, 0);
    put8(&fdSelect, 0);
    put16(&fdSelect, static_cast<uint32_t>(records.size()));
    std::vector<uint8_t> priv = privateDict(*src, subrs);

    // The Top DICT with its offsets in the five-byte form: its size is known
    // before the offsets are.
    int32_t cidCount = records.back().cid + 1;
    // This runs twice and must yield the same length both times, so only the four fixed-size
    // offsets may differ between the runs.
    auto topDict = [&](uint32_t charsetAt, uint32_t charStringsAt, uint32_t fdSelectAt, uint32_t fdArrayAt) {
        std::vector<uint8_t> d;
        // ROS has to be the first operator: it marks the program as CID-keyed.
        ipCFFWriteInt(&d, 391);
        ipCFFWriteInt(&d, 392);
        ipCFFWriteInt(&d, 0);
        putOp(&d, IP_CFF_OP_ROS);
        ipCFFWriteInt(&d, cidCount);
        putOp(&d, 1234);
        if (strings.size() > 2) {
            ipCFFWriteInt(&d, 393);
            putOp(&d, IP_CFF_OP_NOTICE);
        }
        if (const std::vector<double>* box = entry(src->topDict, IP_CFF_OP_FONTBBOX)) {
            for (double v : *box)
                ipCFFWriteReal(&d, v);
            putOp(&d, IP_CFF_OP_FONTBBOX);
        }
        if (const std::vector<double>* m = entry(src->topDict, IP_CFF_OP_FONTMATRIX)) {
            for (double v : *m) {
                if (v == 0)
                    ipCFFWriteInt(&d, 0);
                else
                    ipCFFWriteReal(&d, v);
            }
            putOp(&d, IP_CFF_OP_FONTMATRIX);
        }
        putOffset(&d, charsetAt);
        putOp(&d, IP_CFF_OP_CHARSET);
        putOffset(&d, charStringsAt);
        putOp(&d, IP_CFF_OP_CHARSTRINGS);
        putOffset(&d, fdSelectAt);
        putOp(&d, 1237);
        putOffset(&d, fdArrayAt);
        putOp(&d, 1236);
        return d;
    };
    std::vector<uint8_t> sizing = topDict(0, 0, 0, 0);
    ipCFFWriteIndex(&topIndex, {std::string(sizing.begin(), sizing.end())});
    // The 4 is the header. These sums follow the order in which the blocks are joined at the end,
    // so a block added or moved there must be added or moved here too.
    size_t charsetAt = 4 + nameIndex.size() + topIndex.size() + stringIndex.size() + gsubrIndex.size();
    size_t fdSelectAt = charsetAt + charset.size();
    size_t charStringsAt = fdSelectAt + fdSelect.size();
    size_t fdArrayAt = charStringsAt + charStringIndex.size();
    // The Font DICT: the Private DICT's size and offset; the Private DICT
    // follows the FDArray INDEX, whose size does not depend on that offset.
    auto fontDict = [&](uint32_t privateAt) {
        std::vector<uint8_t> d;
        ipCFFWriteInt(&d, static_cast<int32_t>(priv.size()));
        putOffset(&d, privateAt);
        putOp(&d, IP_CFF_OP_PRIVATE);
        return d;
    };
    std::vector<uint8_t> fdSizing = fontDict(0);
    ipCFFWriteIndex(&fdIndex, {std::string(fdSizing.begin(), fdSizing.end())});
    size_t privateAt = fdArrayAt + fdIndex.size();
    size_t total = privateAt + priv.size() + localIndex.size();
    // Offsets are written as signed 32-bit operands, so the size is checked before they are
    // narrowed.
    if (total > 0x7FFFFFFF)
        return OLK_SET_ERROR(OLK_E_RANGE, "CFF program too large");
    std::vector<uint8_t> top = topDict(static_cast<uint32_t>(charsetAt), static_cast<uint32_t>(charStringsAt),
        static_cast<uint32_t>(fdSelectAt), static_cast<uint32_t>(fdArrayAt));
    // The INDEX writer appends, so the sizing copy must go first. The new one has the same size,
    // which keeps the computed offsets true.
    topIndex.clear();
    ipCFFWriteIndex(&topIndex, {std::string(top.begin(), top.end())});
    std::vector<uint8_t> fd = fontDict(static_cast<uint32_t>(privateAt));
    fdIndex.clear();
    ipCFFWriteIndex(&fdIndex, {std::string(fd.begin(), fd.end())});

    out->reserve(total);
    // Header: version 1.0, four header bytes, four-byte absolute offsets.
    put8(out, 1);
    put8(out, 0);
    put8(out, 4);
    put8(out, 4);
    for (const std::vector<uint8_t>* block : {&nameIndex, &topIndex, &stringIndex, &gsubrIndex, &charset, &fdSelect,
             &charStringIndex, &fdIndex, &priv, &localIndex})
        out->insert(out->end(), block->begin(), block->end());
    return 0;
}

namespace {

// The TrueType tables of a font file read into a scratch program (freed by the caller).
IPRawFont* readTables(IPDoc* doc, const char* fileName)
{
    std::vector<uint8_t> bytes;
    FILE* f = fileName ? olkFopen(fileName, "rb") : nullptr;
    if (!f) {
        olkErrorOr(OLK_E_OPEN_FAILED);
        return nullptr;
    }
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    olkFclose(f);
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TRUETYPE);
    if (!raw) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    raw->programData = std::move(bytes);
    raw->programLength = static_cast<uint32_t>(raw->programData.size());
    // A failed read frees the record here, so the caller frees only what it receives.
    if (ipTrueTypeReadProgram(doc, nullptr, raw)) {
        ipRawFontFree(doc, raw);
        return nullptr;
    }
    return raw;
}

// The metrics are pairs with the advance first, so glyph 3 is at index 6. A glyph beyond the table
// gets 0.
int32_t advanceOf(const IPTrueTypeTables& tt, int g)
{
    size_t at = static_cast<size_t>(g) * 2;
    return at < tt.hMetrics.size() ? static_cast<int32_t>(tt.hMetrics[at]) : 0;
}

} // namespace

// Any kind but 1 is looked up in the standard table, so a program with its own encoding has to be
// handled before calling. SID 0 is .notdef and doubles as no answer.
int ipCFFEncodingSID(int kind, int code)
{
    if (code < 0 || code > 255)
        return 0;
    return kind == 1 ? kCFFExpertEncoding[code] : kCFFStandardEncoding[code];
}

int ipFontFileReadAdvances(IPDoc* doc, const char* fileName, std::vector<int>* advances)
{
    advances->clear();
    IPRawFont* raw = readTables(doc, fileName);
    if (!raw)
        return olkErrorOr(OLK_E_PARSE);
    for (int g = 0; g < raw->tt.numGlyphs; g++)
        advances->push_back(advanceOf(raw->tt, g));
    ipRawFontFree(doc, raw);
    return 0;
}

int ipFontCIDRecordsFromFile(
    IPDoc* doc, const char* fileName, int numCharStrings, std::vector<IPCIDGlyphRecord>* records, float* unitsPerEm)
{
    records->clear();
    IPRawFont* raw = readTables(doc, fileName);
    if (!raw)
        return olkErrorOr(OLK_E_PARSE);
    const IPTrueTypeTables& tt = raw->tt;
    // The scale is the em in thousandths: 0.064 gives 64 units and 2.048 gives 2048.
    if (unitsPerEm)
        *unitsPerEm = tt.unitsScale > 0 ? tt.unitsScale * 1000.0f : 1000.0f;
    // CID 0 is set by hand as .notdef; the loop over the codes starts at 1 and cannot add it
    // again.
    records->push_back({0, 0, advanceOf(tt, 0)});
    // The codes the subtable holds: within its format 4 segments (a lookup
    // between segments answers for no code), or its code-to-glyph array.
    std::vector<int> glyphOf(0x10000, 0);
    if (tt.cmapFormat == 4) {
        for (int i = 0; i < tt.segCount; i++)
            for (uint32_t c = tt.startCount[static_cast<size_t>(i)]; c <= tt.endCount[static_cast<size_t>(i)] && c < 0xFFFF; c++)
                glyphOf[c] = ipCmapFormat4Lookup(&tt, static_cast<int>(c));
    } else {
        for (size_t c = 0; c < tt.glyphCodes.size() && c < static_cast<size_t>(tt.glyphCodesSize) && c < 0xFFFF; c++)
            glyphOf[c] = tt.glyphCodes[c];
    }
    // Going up by code gives the CID order the writer needs. With CID 0 there are at most 65535
    // records, which fits the sixteen-bit counts.
    for (int code = 1; code < 0xFFFF; code++) {
        int g = glyphOf[static_cast<size_t>(code)];
        // A glyph the CFF program does not hold is passed over here, because the writer would
        // refuse the whole font for it.
        if (g <= 0 || g >= numCharStrings)
            continue;
        records->push_back({code, g, advanceOf(tt, g)});
    }
    olkClearError();
    ipRawFontFree(doc, raw);
    return 0;
}

IPStream* ipFontConvertToType1CID(
    IPDoc* doc, IPFont* font, IPDict* cidFontDict, const char* fileName, IPStream* source, OLKRect* bbox)
{
    OLK_LOG("ipFontConvertToType1CID IN");
    if (!doc || !font || !cidFontDict || !source) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontConvertToType1CID");
        return nullptr;
    }
    std::unique_ptr<IPType1CFontFile, void (*)(IPType1CFontFile*)> src(
        ipType1cLoadFontFile(doc, source, font), ipType1CFontFileFree);
    ipStreamCloseFiles(source);
    if (!src)
        return nullptr;
    std::vector<IPCIDGlyphRecord> records;
    float unitsPerEm = 1000;
    if (ipFontCIDRecordsFromFile(doc, fileName, src->numCharStrings, &records, &unitsPerEm))
        return nullptr;
    // An OpenType CFF program may leave its FontMatrix to the container's
    // em (Unifont's is 64 units): a bare CFF program takes the default
    // thousandth, which would draw its glyphs a sixteenth of their size.
    const std::vector<double>* matrix = entry(src->topDict, IP_CFF_OP_FONTMATRIX);
    bool defaultMatrix = !matrix
        || (matrix->size() == 6 && (*matrix)[0] == 0.001 && (*matrix)[1] == 0 && (*matrix)[2] == 0
            && (*matrix)[3] == 0.001 && (*matrix)[4] == 0 && (*matrix)[5] == 0);
    // This alters the loaded DICT, so it must come before the writer copies the matrix from it. An
    // em of 64 gives 0.015625; the half-unit tolerance absorbs float rounding of a 1000-unit em.
    if (defaultMatrix && unitsPerEm > 0 && std::fabs(unitsPerEm - 1000) > 0.5f)
        src->topDict[IP_CFF_OP_FONTMATRIX] = {1.0 / unitsPerEm, 0, 0, 1.0 / unitsPerEm, 0, 0};
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    std::vector<uint8_t> bytes;
    if (ipFontWriteCIDFontBuffer(src.get(), base ? ipNameGetStr(base->v.name) : "Font", records, &bytes))
        return nullptr;
    // FontBBox runs left, bottom, right, top, while the rectangle is filled top first. Without a
    // four-value box the caller's rectangle stays as it was.
    if (bbox) {
        const std::vector<double>* box = entry(src->topDict, IP_CFF_OP_FONTBBOX);
        if (box && box->size() == 4)
            *bbox = {static_cast<float>((*box)[3]), static_cast<float>((*box)[0]), static_cast<float>((*box)[1]),
                static_cast<float>((*box)[2])};
    }
    // W and DW: a width per CID up to the last, 0 where no glyph has the CID.
    std::vector<int> widths(static_cast<size_t>(records.back().cid) + 1, 0);
    // The array is indexed by CID, so CIDs 0, 65 and 66 make 67 entries with zeros between.
    for (const IPCIDGlyphRecord& r : records)
        widths[static_cast<size_t>(r.cid)] = r.width;
    if (records.size() > 1 && ipCIDFontPutWArray(doc, cidFontDict, widths.data(), static_cast<int>(widths.size())))
        return nullptr;

    char path[512] = {};
    if (ipDocWriteTempFile(doc, bytes.data(), bytes.size(), path, sizeof path))
        return nullptr;
    IPStream* stream = _compressFile(doc, path, "ipFontConvertToType1CID");
    if (!stream)
        return nullptr;
    IPObj v;
    if (ipDictPut(ipStreamGetDict(stream), ipNameIntern("Subtype"), ipObjSetName("CIDFontType0C", &v)))
        return nullptr;
    OLK_LOG("ipFontConvertToType1CID OUT");
    return stream;
}
