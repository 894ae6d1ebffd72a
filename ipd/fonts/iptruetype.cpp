// TrueType tables: the table directory, head, maxp, the cmap subtable the
// font draws with (formats 0, 2, 4, 6 and 12), loca and glyf offsets, hhea,
// post names and hmtx, read from the program's bytes; the code-to-glyph
// lookups on the selected subtable; the names of an installed font file; the
// CFF table of an OpenType program.
//
// Every count and offset read from the file is checked against the bytes it
// claims before anything is allocated for it.
#include "iprawfont.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "ipcfftables.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipfstream.h"
#include "ipglyphlist.h"
#include "ipnametree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Big-endian reads within a byte range; a read past the end marks the reader
// and gives 0.
struct TTReader {
    // Borrowed: the buffer must outlive the reader.
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Once set it stays set, so a run of reads can be tested a single time at its end instead of
    // after each value.
    bool bad = false;

    TTReader(const uint8_t* d, size_t n) : data(d), size(n) {}
    // Compares by subtraction because pos + n could wrap for a large n, and tests pos first
    // because size - pos would wrap if pos were beyond the end. It does not set bad, so callers
    // can probe with it.
    bool has(size_t n) const { return pos <= size && size - pos >= n; }
    bool seek(size_t offset)
    {
        if (offset > size) {
            bad = true;
            return false;
        }
        pos = offset;
        return true;
    }
    void skip(size_t n)
    {
        if (!has(n)) {
            bad = true;
            pos = size;
        } else {
            pos += n;
        }
    }
    uint32_t u8()
    {
        if (!has(1)) {
            bad = true;
            return 0;
        }
        return data[pos++];
    }
    // With a single byte left the value is not half read: the position moves to the end and the
    // result is 0.
    uint32_t u16()
    {
        if (!has(2)) {
            bad = true;
            pos = size;
            return 0;
        }
        uint32_t v = (uint32_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        return v;
    }
    // The cast to 16 bits brings back the sign: 0xFFFE reads as -2.
    int32_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32()
    {
        if (!has(4)) {
            bad = true;
            pos = size;
            return 0;
        }
        uint32_t v = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8)
            | data[pos + 3];
        pos += 4;
        return v;
    }
    // A 16.16 fixed-point number: 0x00018000 is 98304, and divided by 65536 it gives 1.5.
    float fixed() { return static_cast<int32_t>(u32()) / 65536.0f; }
};

// Returns the error code it sets, so callers can return the call itself. The message goes through
// "%s" so that a percent sign in it would not be taken as a format.
int parseFailed(const char* message = "Cannot parse font file")
{
    return OLK_SET_ERROR(OLK_E_PARSE, "%s", message);
}

// The bytes of a table within the program; false when it lies outside.
bool tableRange(const IPTrueTypeTables& tt, const char* tag, size_t programSize, size_t* offset, size_t* length)
{
    // A table that starts inside the program but runs past its end is shortened, not refused: in a
    // program of 1000 bytes, offset 900 with length 400 gives 100 bytes. So offset plus length
    // stays within the program. On false the outputs keep their former values, which is why
    // callers must test the result.
    const IPTrueTypeTable* t = ipTrueTypeFindTable(tt.tableDir.data(), tt.tableCount, tag);
    if (!t)
        return false;
    if (t->offset > programSize)
        return false;
    *offset = t->offset;
    *length = std::min<size_t>(t->length, programSize - t->offset);
    return true;
}

// The reader must stand just behind the four-byte version. The count is checked against the bytes
// left before the directory is resized, and tableCount is set once all records are in.
int readDirectory(TTReader& r, IPTrueTypeTables* tt)
{
    uint32_t count = r.u16();
    if (r.bad || count == 0)
        return parseFailed();
    // Passes searchRange, entrySelector and rangeShift, which a linear search has no use for.
    r.skip(6);
    // Each record takes 16 bytes: more than the program holds is no directory.
    if (!r.has(static_cast<size_t>(count) * 16))
        return parseFailed("Cannot parse font file1");
    tt->tableDir.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        IPTrueTypeTable& t = tt->tableDir[i];
        for (int k = 0; k < 4; k++)
            t.tag[k] = static_cast<char>(r.u8());
        t.tag[4] = 0;
        t.checksum = r.u32();
        t.offset = r.u32();
        t.length = r.u32();
    }
    tt->tableCount = static_cast<int32_t>(count);
    return 0;
}

// ----- cmap subtables -----

bool readFormat0(TTReader& r, IPTrueTypeTables* tt)
{
    // readCmap has already taken the format word; the length and language words follow. The table
    // has at least 256 entries and as many as there are glyphs, up to 65536: with 1200 glyphs,
    // codes 256 to 1199 are present and map to glyph 0. The new table replaces glyphCodes after
    // the 256 bytes are known to be there.
    uint32_t length = r.u16();
    r.u16();
    if (r.bad || length == 0)
        return false;
    size_t size = std::max<size_t>(static_cast<size_t>(std::max(tt->numGlyphs, 0)), 256);
    size = std::min<size_t>(size, 65536);
    std::vector<uint16_t> table(size, 0);
    if (!r.has(256))
        return false;
    for (int i = 0; i < 256; i++)
        table[i] = static_cast<uint16_t>(r.u8());
    tt->glyphCodes.swap(table);
    tt->glyphCodesSize = static_cast<int32_t>(std::min<size_t>(size, 65535));
    return true;
}

bool readFormat2(TTReader& r, IPTrueTypeTables* tt, size_t subtableStart)
{
    uint32_t length = r.u16();
    r.u16();
    uint32_t largest = 0;
    // Each key is eight times the number of a subHeader, the size of one being eight bytes. The
    // largest key therefore tells how many there are: 24 means subHeader 3, so four of them.
    for (int i = 0; i < 256; i++) {
        tt->subHeaderKeys[i] = static_cast<uint16_t>(r.u16());
        largest = std::max<uint32_t>(largest, tt->subHeaderKeys[i]);
    }
    if (r.bad) {
        parseFailed();
        return false;
    }
    uint32_t count = largest / 8 + 1;
    if (!r.has(static_cast<size_t>(count) * 8)) {
        parseFailed();
        return false;
    }
    tt->subHeaders.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        IPTrueTypeSubHeader& h = tt->subHeaders[i];
        h.firstCode = static_cast<uint16_t>(r.u16());
        h.entryCount = static_cast<uint16_t>(r.u16());
        h.idDelta = static_cast<int16_t>(r.s16());
        h.idRangeOffset = static_cast<uint16_t>(r.u16());
    }
    // What the length leaves after three header words and 256 keys, 518 bytes together, and the
    // subHeaders. A length of 1000 with four subHeaders gives (1000 - 518 - 32) / 2 = 225 glyph
    // words. A length too small comes out negative and is raised to 0 below.
    int64_t words = (static_cast<int64_t>(length) - 518 - 8 * static_cast<int64_t>(count)) / 2;
    // The subtable's own length may run past the program: take what is there.
    int64_t available = static_cast<int64_t>((r.size - std::min(r.pos, r.size)) / 2);
    words = std::max<int64_t>(0, std::min(words, available));
    tt->glyphIndexArray.resize(static_cast<size_t>(words));
    for (int64_t i = 0; i < words; i++)
        tt->glyphIndexArray[static_cast<size_t>(i)] = static_cast<uint16_t>(r.u16());
    (void)subtableStart;
    return true;
}

bool readFormat4(TTReader& r, IPTrueTypeTables* tt, size_t subtableStart)
{
    uint32_t length = r.u16();
    r.u16();
    // The file stores twice the segment count.
    uint32_t segCount = r.u16() / 2;
    r.skip(6);
    // Four arrays of one word per segment and the padding word between the end and start codes.
    // The check covers idRangeOffset as well, though that is read with the words after it.
    if (r.bad || !r.has(static_cast<size_t>(segCount) * 8 + 2)) {
        parseFailed();
        return false;
    }
    tt->endCount.resize(segCount);
    tt->startCount.resize(segCount);
    tt->idDelta.resize(segCount);
    for (uint32_t i = 0; i < segCount; i++)
        tt->endCount[i] = static_cast<uint16_t>(r.u16());
    // The padding word after the end codes.
    r.u16();
    for (uint32_t i = 0; i < segCount; i++)
        tt->startCount[i] = static_cast<uint16_t>(r.u16());
    for (uint32_t i = 0; i < segCount; i++)
        tt->idDelta[i] = static_cast<int16_t>(r.s16());
    // The rest of the subtable: idRangeOffset and glyphIdArray as one array.
    size_t end = subtableStart + length;
    // The position may already be past the end that the length claims, in which case there are no
    // further words.
    size_t have = r.pos < end ? end - r.pos : 0;
    size_t words = have / 2;
    // At least one word per segment, zero where the subtable holds none, so a missing
    // idRangeOffset reads as "use the delta alone".
    tt->rangeWords.assign(std::max<size_t>(words, segCount), 0);
    for (size_t i = 0; i < words && r.has(2); i++)
        tt->rangeWords[i] = static_cast<uint16_t>(r.u16());
    // A last segment that starts at 0xFFFF is the closing mark and not a range of characters, so
    // it is left out of the count. Its word stays in rangeWords, and the positions in that array
    // do not shift.
    if (segCount > 0 && tt->startCount[segCount - 1] == 0xFFFF)
        segCount--;
    tt->segCount = static_cast<int32_t>(segCount);
    tt->format4Codes.clear();
    // Lists the codes of all segments in segment order, for format4Position. The counter is 32
    // bits wide because a 16-bit one would wrap at an end of 0xFFFF and not stop. Overlapping
    // segments repeat codes, so the list is cut off soon after 0x100000 entries.
    for (uint32_t i = 0; i < segCount; i++) {
        for (uint32_t c = tt->startCount[i]; c <= tt->endCount[i]; c++) {
            tt->format4Codes.push_back(static_cast<int32_t>(c));
            if (tt->format4Codes.size() > 0x100000)
                break;
        }
        if (tt->format4Codes.size() > 0x100000)
            break;
    }
    return true;
}

bool readFormat6(TTReader& r, IPTrueTypeTables* tt, bool singleSubtable)
{
    r.u16();
    r.u16();
    uint32_t firstCode = r.u16();
    uint32_t entryCount = r.u16();
    if (r.bad)
        return false;
    uint32_t reach = firstCode + entryCount;
    // The table is indexed by code but only as long as the glyph count. When this is the font's
    // sole subtable the count is raised to make room: first code 100 with 50 entries and 120
    // glyphs gives 150, which keeps the entry of code 149. Otherwise entries beyond the count are
    // read and dropped.
    if (reach > static_cast<uint32_t>(tt->numGlyphs) && singleSubtable)
        tt->numGlyphs = static_cast<int32_t>(std::min<uint32_t>(reach, 65535));
    size_t size = static_cast<size_t>(std::max(tt->numGlyphs, 0));
    std::vector<uint16_t> table(size, 0);
    if (!r.has(static_cast<size_t>(entryCount) * 2))
        return false;
    for (uint32_t i = 0; i < entryCount; i++) {
        uint32_t glyph = r.u16();
        if (firstCode + i < size)
            table[firstCode + i] = static_cast<uint16_t>(glyph);
    }
    tt->glyphCodes.swap(table);
    tt->glyphCodesSize = static_cast<int32_t>(std::min<size_t>(size, 65535));
    return true;
}

bool readFormat12(TTReader& r, IPTrueTypeTables* tt)
{
    // The length and the language; readCmap has taken the format and the reserved word after it.
    r.u32();
    r.u32();
    uint32_t groups = r.u32();
    if (r.bad || !r.has(static_cast<size_t>(groups) * 12))
        return false;
    // Codes beyond 16 bits never reach a 16-bit code: the table stops at 65,536.
    constexpr uint32_t kCodes = 65536;
    std::vector<uint16_t> table(kCodes, 0);
    uint32_t largest = 0;
    for (uint32_t g = 0; g < groups; g++) {
        uint32_t start = r.u32();
        uint32_t end = r.u32();
        uint32_t glyph = r.u32();
        largest = std::max(largest, end);
        if (start > end)
            continue;
        // The second condition also ends the loop for a group whose end is far beyond 16 bits,
        // which would otherwise run through billions of codes.
        for (uint32_t c = start; c <= end && c < kCodes; c++) {
            // Summed in 64 bits so that a large first glyph cannot wrap round to a small one.
            // Glyph numbers rise within a group, so the first above 65535 ends it.
            uint64_t id = static_cast<uint64_t>(glyph) + (c - start);
            if (id > 65535)
                break;
            table[c] = static_cast<uint16_t>(id);
        }
    }
    // The table is cut behind the largest end code. Groups up to 0x2FFF leave 12288 entries; an
    // end beyond 16 bits leaves all 65536, while glyphCodesSize stops at 65535.
    uint64_t used = std::min<uint64_t>(static_cast<uint64_t>(largest) + 1, kCodes);
    table.resize(static_cast<size_t>(used));
    tt->glyphCodes.swap(table);
    tt->glyphCodesSize = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(largest) + 1, 65535));
    return true;
}

// Reads the subtable records, then tries subtables in order of preference until one can be read.
// The choice goes into cmapPlatform, cmapEncoding and cmapFormat, by which the lookups later
// interpret a code. With no readable subtable it fails, and ipTrueTypeReadProgram then refuses the
// whole program.
int readCmap(const uint8_t* data, size_t size, size_t offset, size_t length, IPTrueTypeTables* tt)
{
    TTReader r(data, std::min(size, offset + length));
    if (!r.seek(offset))
        return parseFailed();
    r.u16();
    uint32_t count = r.u16();
    std::vector<uint32_t> offsets;
    // cmapRecords is filled by index, so the count is cut to the number of records it is meant to
    // take.
    count = std::min<uint32_t>(count, IP_TT_MAX_CMAPS);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t platform = r.u16();
        uint32_t encoding = r.u16();
        uint32_t sub = r.u32();
        if (r.bad)
            break;
        tt->cmapRecords[i] = {static_cast<uint8_t>(platform), static_cast<uint8_t>(encoding), 0};
        offsets.push_back(sub);
    }
    tt->cmapCount = static_cast<int32_t>(offsets.size());
    // Each pass either succeeds or marks one more record as failed, so the loop ends. Platform 3
    // encoding 1 wins at once, then the last record of platform 0, then platform 3 encoding 0,
    // then the first of platform 1 encoding 0, then the last record left. With 1/0, 0/3 and 3/0
    // the first pass takes 0/3; if that is a format 14 subtable, the second takes 3/0.
    for (;;) {
        int chosen = -1;
        int lastOpen = -1;
        for (int i = 0; i < tt->cmapCount; i++) {
            const IPTrueTypeCmapRecord& c = tt->cmapRecords[i];
            if (c.failed)
                continue;
            lastOpen = i;
            if (c.platform == 3 && c.encoding == 1) {
                chosen = i;
                break;
            }
            if (c.platform == 0)
                chosen = i;
            else if (c.platform == 3 && c.encoding == 0
                && (chosen < 0 || tt->cmapRecords[chosen].platform != 0))
                chosen = i;
            else if (c.platform == 1 && c.encoding == 0 && chosen < 0)
                chosen = i;
        }
        if (lastOpen < 0)
            return parseFailed();
        if (chosen < 0)
            chosen = lastOpen;
        IPTrueTypeCmapRecord& record = tt->cmapRecords[chosen];
        tt->cmapPlatform = record.platform;
        tt->cmapEncoding = record.encoding;
        size_t start = offset + offsets[static_cast<size_t>(chosen)];
        // Bounded by the program and not by the cmap table, so a subtable that begins inside the
        // table may run past the table's stated length.
        TTReader s(data, size);
        bool ok = false;
        if (offsets[static_cast<size_t>(chosen)] < length && s.seek(start)) {
            uint32_t format = s.u16();
            // In format 12 a reserved word follows the format; it is passed here so that
            // readFormat12 starts at the length.
            if (format == 8 || format == 10 || format == 12 || format == 13 || format == 14) {
                s.u16();
                if (s.bad)
                    return parseFailed();
            }
            tt->cmapFormat = static_cast<uint16_t>(format);
            if (!s.bad) {
                switch (format) {
                case 0: ok = readFormat0(s, tt); break;
                case 2: ok = readFormat2(s, tt, start); break;
                case 4: ok = readFormat4(s, tt, start); break;
                case 6: ok = readFormat6(s, tt, tt->cmapCount == 1); break;
                case 12: ok = readFormat12(s, tt); break;
                default: break;
                }
            }
        }
        if (ok) {
            tt->hasCmap = 1;
            return 0;
        }
        // A reader may have filled some arrays before it failed. They are emptied because the
        // lookups judge by them: an empty subHeaders or a segCount of 0 means that there is
        // nothing of that format.
        record.failed = 1;
        tt->glyphCodes.clear();
        tt->glyphCodesSize = 0;
        tt->subHeaders.clear();
        tt->glyphIndexArray.clear();
        tt->endCount.clear();
        tt->startCount.clear();
        tt->idDelta.clear();
        tt->rangeWords.clear();
        tt->format4Codes.clear();
        tt->segCount = 0;
    }
}

// Glyph names are optional, so a table that is short, damaged or of another format returns 0 as
// well and simply leaves hasPostNames unset.
int readPost(const uint8_t* data, size_t size, size_t offset, size_t length, IPTrueTypeTables* tt)
{
    TTReader r(data, std::min(size, offset + length));
    if (!r.seek(offset))
        return 0;
    uint32_t format = r.u32();
    r.skip(28);
    if (r.bad)
        return 0;
    // This format says that the glyphs are in the standard Macintosh order and stores no names, so
    // no list is built.
    if (format == 0x00010000) {
        tt->isStandardOrder = 1;
        return 0;
    }
    if (format != 0x00020000)
        return 0;
    uint32_t own = r.u16();
    size_t n = static_cast<size_t>(std::max(tt->numGlyphs, 0));
    // The index array holds the table's own count: glyphs beyond it (a count
    // raised by a format 6 subtable) have no name.
    size_t listed = std::min<size_t>(n, own);
    if (!r.has(listed * 2))
        return 0;
    std::vector<uint16_t> indices(listed);
    uint32_t highest = 0;
    for (size_t i = 0; i < listed; i++) {
        indices[i] = static_cast<uint16_t>(r.u16());
        // Indices below 258 mean standard names, and 258 is the first string stored in the table.
        // The highest value is therefore the number of strings needed: index 260 needs three and
        // uses strings[2].
        if (indices[i] >= 258)
            highest = std::max<uint32_t>(highest, indices[i] - 257u);
    }
    std::vector<std::string> strings;
    while (strings.size() < highest && r.has(1)) {
        uint32_t len = r.u8();
        // A string that is cut short ends the list. Glyphs that point at it or beyond keep an
        // empty name.
        if (!r.has(len))
            break;
        strings.emplace_back(reinterpret_cast<const char*>(r.data + r.pos), len);
        r.pos += len;
    }
    tt->glyphNames.assign(n, std::string());
    for (size_t i = 0; i < listed; i++) {
        uint32_t index = indices[i];
        if (index < 258)
            tt->glyphNames[i] = kMacStandardGlyphNames[index];
        else if (index - 258 < strings.size())
            tt->glyphNames[i] = strings[index - 258];
    }
    tt->hasPostNames = 1;
    return 0;
}

} // namespace

// The first record with the tag wins if there are several. Exactly four bytes are compared, so a
// shorter tag needs its blanks, as in "CFF ".
const IPTrueTypeTable* ipTrueTypeFindTable(const IPTrueTypeTable* dir, int count, const char* tag)
{
    for (int i = 0; dir && i < count; i++)
        if (std::memcmp(dir[i].tag, tag, 4) == 0)
            return &dir[i];
    return nullptr;
}

// Rebuilds mappableCodes as a flat list of glyph and code, ordered by glyph. If codes 65, 66 and
// 160 are listed with glyphs 36, 37 and 36, the list is 36, 65, 36, 160, 37, 66. The stable sort
// keeps the listed order among the codes of one glyph. mappableCount counts pairs, so the array
// holds twice as many numbers.
int ipFontEditGetTrueTypeMappableGlyphs(IPRawFont* raw)
{
    if (!raw)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font program");
    uint16_t *codes = nullptr, *glyphs = nullptr;
    int count = 0;
    if (int rc = ipTrueTypeListMappable(&raw->tt, &codes, &glyphs, &count))
        return rc;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (int i = 0; codes && glyphs && i < count; i++)
        pairs.emplace_back(glyphs[i], codes[i]);
    std::free(codes);
    std::free(glyphs);
    std::stable_sort(
        pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The old list is kept until the new one has been obtained. The pointer is cleared at once, so
    // a failed allocation below does not leave it pointing at freed memory.
    std::free(raw->tt.mappableCodes);
    raw->tt.mappableCodes = nullptr;
    raw->tt.mappableCount = 0;
    if (pairs.empty())
        return 0;
    auto* out = static_cast<int32_t*>(
        olkmalloc(pairs.size() * 2 * sizeof(int32_t), "ipFontEditGetTrueTypeMappableGlyphs"));
    if (!out)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (size_t i = 0; i < pairs.size(); i++) {
        out[2 * i] = pairs[i].first;
        out[2 * i + 1] = pairs[i].second;
    }
    raw->tt.mappableCodes = out;
    raw->tt.mappableCount = static_cast<int32_t>(pairs.size());
    return 0;
}

// Fills raw->tt from programData, which must be loaded already. The order of the tables matters:
// head gives the loca format and the unit scale, maxp the glyph count, and cmap may raise that
// count before loca, post and hmtx size their arrays by it. Font and doc may be null; the steps
// that need them are then skipped.
int ipTrueTypeReadProgram(IPDoc* doc, IPFont* font, IPRawFont* raw)
{
    const uint8_t* data = raw->programData.data();
    size_t size = raw->programData.size();
    IPTrueTypeTables& tt = raw->tt;
    TTReader r(data, size);
    r.u32();
    if (r.bad)
        return parseFailed();
    if (int rc = readDirectory(r, &tt))
        return rc;
    olkClearError();

    size_t offset = 0, length = 0;
    // head
    uint32_t unitsPerEm = 1000;
    if (tableRange(tt, "head", size, &offset, &length)) {
        TTReader h(data, std::min(size, offset + length));
        h.seek(offset);
        tt.version = h.fixed();
        tt.fontRevision = h.fixed();
        // Passes the checksum adjustment, the magic number and the flags. The skips below pass the
        // two dates and then the style, smallest size and direction fields.
        h.skip(10);
        unitsPerEm = h.u16();
        h.skip(16);
        int32_t xMin = h.s16(), yMin = h.s16(), xMax = h.s16(), yMax = h.s16();
        h.skip(6);
        int32_t locFormat = h.s16();
        if (h.bad)
            return parseFailed();
        // The values stay in font units and are not scaled; the order is yMax, xMin, yMin, xMax.
        tt.fontBox = {static_cast<float>(yMax), static_cast<float>(xMin), static_cast<float>(yMin),
            static_cast<float>(xMax)};
        tt.locFormat = static_cast<uint8_t>(locFormat ? 1 : 0);
        // A size outside 16 to 16384 is replaced by 1000, so the scale becomes 1.
        if (unitsPerEm < 16 || unitsPerEm > 16384)
            unitsPerEm = 1000;
        // Font units per thousandth of an em: 2048 units give 2.048, and an advance of 1024 then
        // becomes 500.
        tt.unitsScale = static_cast<float>(unitsPerEm) / 1000.0f;
    }
    // maxp
    if (tableRange(tt, "maxp", size, &offset, &length)) {
        TTReader m(data, std::min(size, offset + length));
        m.seek(offset);
        m.u32();
        tt.numGlyphs = static_cast<int32_t>(m.u16());
    }
    // cmap
    if (tableRange(tt, "cmap", size, &offset, &length))
        if (int rc = readCmap(data, size, offset, length, &tt))
            return rc;
    // loca
    size_t locaOffset = 0, locaLength = 0;
    bool hasLoca = tableRange(tt, "loca", size, &locaOffset, &locaLength);
    if (hasLoca) {
        // Without a count from maxp or cmap the length of loca supplies it. The table has one
        // entry more than there are glyphs: 404 bytes of four-byte entries are 101 entries and so
        // 100 glyphs.
        if (tt.numGlyphs == 0) {
            int64_t n = tt.locFormat ? static_cast<int64_t>(locaLength) / 4 - 1 : static_cast<int64_t>(locaLength) / 2 - 1;
            tt.numGlyphs = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(n, 65535)));
        }
        size_t n = static_cast<size_t>(tt.numGlyphs) + 1;
        TTReader l(data, std::min(size, locaOffset + locaLength));
        l.seek(locaOffset);
        // Entries the table does not hold (a glyph count raised by a format
        // 6 subtable, a short table) repeat the last one: no outline.
        size_t held = std::min(n, locaLength / (tt.locFormat ? 4 : 2));
        // With not even one whole entry there is no last value to repeat.
        if (held == 0)
            return parseFailed();
        std::vector<int64_t> entries(n);
        // The short format stores offsets halved, hence the doubling.
        for (size_t i = 0; i < held; i++)
            entries[i] = tt.locFormat ? static_cast<int64_t>(l.u32()) : static_cast<int64_t>(l.u16()) * 2;
        for (size_t i = held; i < n; i++)
            entries[i] = entries[held - 1];
        size_t glyfOffset = 0, glyfLength = 0;
        bool hasGlyf = tableRange(tt, "glyf", size, &glyfOffset, &glyfLength);
        // A glyph whose entry does not lie below the next, or whose data pass
        // the glyf table, has no outline.
        tt.locaCopy.assign(n, -1);
        // Starts at 1 because record 0 is set aside for glyph 0 whether or not it has an outline.
        // For entries 0, 100, 100, 250 the glyphs 0 and 2 have outlines, which makes the count 3
        // and leaves one record spare.
        int32_t records = 1;
        for (size_t g = 0; g + 1 < n; g++) {
            bool outline = entries[g] < entries[g + 1] && (!hasGlyf || entries[g + 1] <= static_cast<int64_t>(glyfLength));
            if (outline) {
                tt.locaCopy[g] = static_cast<int32_t>(entries[g]);
                records++;
            }
        }
        // The last entry belongs to no glyph but marks the end of the last outline, so it is kept
        // as it is.
        tt.locaCopy[n - 1] = static_cast<int32_t>(std::min<int64_t>(entries[n - 1], INT32_MAX));
        tt.glyphRecordCount = records;
        // glyf: one offset per glyph record; glyphIndex maps glyph to record.
        tt.glyphOffsets.assign(static_cast<size_t>(records) + 1, 0);
        tt.glyphIndex.assign(n, -1);
        uint32_t base = hasGlyf ? static_cast<uint32_t>(glyfOffset) : 0;
        tt.glyphOffsets[0] = base + (tt.locaCopy[0] >= 0 ? static_cast<uint32_t>(tt.locaCopy[0]) : 0);
        if (tt.locaCopy[0] >= 0)
            tt.glyphIndex[0] = 0;
        size_t slot = 1;
        // Gives the remaining outlines consecutive records. With entries 0, 100, 100, 250 glyph 2
        // gets record 1 at base + 100, while glyph 1 keeps the index -1.
        for (size_t g = 1; g + 1 < n && slot < static_cast<size_t>(records); g++) {
            if (tt.locaCopy[g] < 0)
                continue;
            tt.glyphOffsets[slot] = base + static_cast<uint32_t>(tt.locaCopy[g]);
            tt.glyphIndex[g] = static_cast<int32_t>(slot);
            slot++;
        }
        tt.glyphRecords.assign(static_cast<size_t>(records) + 1, IPTrueTypeGlyphRecord {});
    }
    // hhea
    uint32_t hMetricCount = 1;
    if (tableRange(tt, "hhea", size, &offset, &length)) {
        TTReader h(data, std::min(size, offset + length));
        h.seek(offset + 34);
        hMetricCount = h.u16();
    }
    // The symbol subtable makes the font's encoding its own.
    if (tt.hasCmap && tt.cmapPlatform == 3 && tt.cmapEncoding <= 1 && font) {
        // With the custom encoding ipTrueTypeCodeToGlyph skips its MacRoman and WinAnsi branch and
        // puts the code itself to the subtable. Note that this changes the font, not just the raw
        // font.
        if (tt.cmapEncoding == 0)
            font->encoding = IP_FONT_ENC_CUSTOM;
        // The list of mappable glyphs is an extra: if it cannot be built the program is still
        // good, so the error is put back and the result ignored.
        OLKErrorState saved;
        olkErrorSave(&saved);
        ipFontEditGetTrueTypeMappableGlyphs(raw);
        olkErrorRestore(&saved);
    }
    raw->filled = 1;
    // post
    if (tableRange(tt, "post", size, &offset, &length))
        readPost(data, size, offset, length, &tt);
    // hmtx
    if (tableRange(tt, "hmtx", size, &offset, &length) && tt.numGlyphs > 0) {
        TTReader h(data, std::min(size, offset + length));
        h.seek(offset);
        size_t n = static_cast<size_t>(tt.numGlyphs);
        // Two values per glyph, the advance at g * 2 and the left side bearing at g * 2 + 1, both
        // in thousandths of an em.
        tt.hMetrics.assign(n * 2, 0.0f);
        float scale = tt.unitsScale > 0 ? tt.unitsScale : 1.0f;
        // A count of zero is read as one advance for all glyphs, with the bearing given to glyph 0
        // alone.
        if (hMetricCount < 1) {
            float advance = h.u16() / scale;
            float lsb = h.s16() / scale;
            if (h.bad)
                return parseFailed();
            for (size_t g = 0; g < n; g++) {
                tt.hMetrics[g * 2] = advance;
                tt.hMetrics[g * 2 + 1] = g == 0 ? lsb : 0.0f;
            }
        } else {
            // At least 1, since both the count and the number of glyphs are above zero here; the
            // index pairs - 1 below depends on that.
            size_t pairs = std::min<size_t>(hMetricCount, n);
            if (!h.has(pairs * 4))
                return parseFailed();
            for (size_t g = 0; g < pairs; g++) {
                tt.hMetrics[g * 2] = h.u16() / scale;
                tt.hMetrics[g * 2 + 1] = h.s16() / scale;
            }
            // Glyphs past the last pair repeat its advance, cut to a whole number: 500.49 becomes
            // 500. Their bearing is set to 0.
            float last = static_cast<float>(static_cast<int>(tt.hMetrics[(pairs - 1) * 2]));
            for (size_t g = pairs; g < n; g++) {
                tt.hMetrics[g * 2] = last;
                tt.hMetrics[g * 2 + 1] = 0.0f;
            }
        }
    }
    // The font's name as the program's FontName.
    if (font && font->dict && doc) {
        // The name comes from the font's BaseFont and not from the program's name table. It goes
        // into a dictionary of its own, where ipRawFontGetFontName looks for it.
        if (IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME)) {
            IPDict* dict = ipDictCreate(doc);
            if (dict) {
                ipDictPut(dict, ipNameIntern("FontName"), base);
                raw->fontDict = dict;
            }
        }
    }
    return 0;
}

// Finds the stream, creates the record and reads the tables. The record is on the document's list
// from its creation, so on failure it goes back through ipRawFontFree. Without a document or a
// stream the result is null and no error is set here.
IPRawFont* ipTrueTypeLoadRawFont(IPDoc* doc, IPFont* font, IPDict* descriptor)
{
    IPStream* stream = nullptr;
    for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
        IPObj* v = descriptor ? ipDictGetQuietStr(descriptor, key, IPOBJ_STREAM) : nullptr;
        if (v && v->v.stream) {
            stream = v->v.stream;
            break;
        }
    }
    if (!doc || !stream)
        return nullptr;
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TRUETYPE);
    if (!raw)
        return nullptr;
    raw->uniqueID = -1;
    raw->tt.stream = stream;
    int rc = ipRawFontLoadProgramData(raw, stream);
    // An empty stream loads without an error, so the size is tested here; four bytes are needed
    // for the version alone.
    if (!rc && raw->programData.size() < 4)
        rc = parseFailed();
    if (!rc)
        rc = ipTrueTypeReadProgram(doc, font, raw);
    if (rc) {
        ipRawFontFree(doc, raw);
        return nullptr;
    }
    return raw;
}

// ---------------------------------------------------------------------------
// OpenType CFF table

int ipTrueTypeFindCFF(const uint8_t* data, size_t size, uint32_t* offset, uint32_t* length)
{
    TTReader r(data, size);
    r.u32();
    IPTrueTypeTables tt;
    if (r.bad)
        return parseFailed();
    if (int rc = readDirectory(r, &tt))
        return rc;
    const IPTrueTypeTable* t = ipTrueTypeFindTable(tt.tableDir.data(), tt.tableCount, "CFF ");
    // Unlike tableRange this refuses a table that runs past the end, because ipTrueTypeExtractCFF
    // writes the whole length from the offset without a further check.
    if (!t || t->offset > size || t->length > size - t->offset)
        return parseFailed();
    *offset = t->offset;
    *length = t->length;
    return 0;
}

// Copies the CFF table of a program to a temporary file. The stream is used if there is one, and
// path just without it. tempPath must have room for 512 bytes and is written on success alone; the
// file is then registered with the document.
int ipTrueTypeExtractCFF(IPDoc* doc, const char* path, char* tempPath, IPStream* stream)
{
    if (!doc || !tempPath)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTrueTypeExtractCFF");
    std::vector<uint8_t> bytes;
    if (stream) {
        // This record is on no document's list; it lends its buffer to the reader and ends with
        // the block.
        IPRawFont scratch;
        if (int rc = ipRawFontLoadProgramData(&scratch, stream))
            return rc;
        bytes.swap(scratch.programData);
    } else if (path) {
        FILE* f = std::fopen(path, "rb");
        if (!f)
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s': %s", path, std::strerror(errno));
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    } else {
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTrueTypeExtractCFF");
    }
    uint32_t offset = 0, length = 0;
    if (int rc = ipTrueTypeFindCFF(bytes.data(), bytes.size(), &offset, &length))
        return rc;
    char name[512] = {};
    if (int rc = olkTempFileName(name, sizeof name))
        return rc;
    FILE* out = std::fopen(name, "wb");
    if (!out)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s': %s", name, std::strerror(errno));
    bool ok = std::fwrite(bytes.data() + offset, 1, length, out) == length;
    // The file is closed before ok is looked at, so it is closed after a failed write too. A
    // failure while closing counts, since buffered bytes may be written just then.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(name);
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", name);
    }
    ipDocAddTempFile(doc, name);
    std::snprintf(tempPath, 512, "%s", name);
    return 0;
}

// ---------------------------------------------------------------------------
// Lookups

int ipCmapFormat4Lookup(const IPTrueTypeTables* tt, int code)
{
    // Returns 0 for a code without a glyph. It can be called whatever format was read: without
    // segments the loop does not run.
    if (!tt || code < 0)
        return 0;
    uint32_t c = static_cast<uint32_t>(code);
    bool symbol = (tt->cmapPlatform == 3 && tt->cmapEncoding == 0) || (tt->cmapPlatform == 0 && tt->cmapEncoding == 0);
    // Symbol subtables keep their characters from 0xF000 up, so code 0x41 is looked up as 0xF041.
    if (symbol)
        c += 0xF000;
    for (int i = 0; i < tt->segCount; i++) {
        if (tt->endCount[static_cast<size_t>(i)] < c)
            continue;
        uint32_t start = tt->startCount[static_cast<size_t>(i)];
        // Segments are sorted by their end: a code before the first segment
        // that ends at or after it lies in none and has no glyph.
        if (c < start)
            return 0;
        uint32_t rangeOffset = i < static_cast<int>(tt->rangeWords.size()) ? tt->rangeWords[static_cast<size_t>(i)] : 0;
        int32_t delta = tt->idDelta[static_cast<size_t>(i)];
        if (rangeOffset) {
            // The offset counts bytes from the segment's own idRangeOffset word, which is word i
            // of rangeWords, so half of it plus i is the entry of the segment's first code. For
            // segment 2 with offset 8 and the fourth code of the segment the index is 4 + 2 + 3 =
            // 9.
            size_t at = rangeOffset / 2 + static_cast<size_t>(i) + (c - start);
            if (at >= tt->rangeWords.size())
                return 0;
            uint32_t g = tt->rangeWords[at];
            // A stored 0 means that the glyph is missing; adding the delta would turn it into some
            // other glyph.
            if (g == 0)
                return 0;
            return static_cast<int>((g + static_cast<uint32_t>(delta)) & 0xFFFF);
        }
        // Works modulo 65536, as the format defines: code 65 with a delta of -29 is glyph 36, and
        // the mask removes what the unsigned sum carries beyond 16 bits.
        uint32_t g = c + static_cast<uint32_t>(delta);
        if (symbol && tt->cmapPlatform == 3)
            return static_cast<int>(g & 0xFFFF);
        return static_cast<int>(g & 0xFFFF);
    }
    return 0;
}

int ipCmapFormat2Lookup(const IPTrueTypeTables* tt, int code)
{
    if (!tt || code < 0 || tt->subHeaders.empty())
        return 0;
    uint32_t c = static_cast<uint32_t>(code);
    if ((tt->cmapPlatform == 3 && tt->cmapEncoding == 0) || (tt->cmapPlatform == 0 && tt->cmapEncoding == 0))
        c += 0xF000;
    uint32_t high = (c >> 8) & 0xFF, low = c & 0xFF;
    // The high byte selects the key, and the key divided by eight is the number of the subHeader;
    // readFormat2 sized the array by the largest key.
    size_t k = tt->subHeaderKeys[high] / 8;
    if (k >= tt->subHeaders.size())
        return 0;
    const IPTrueTypeSubHeader& h = tt->subHeaders[k];
    if (low < h.firstCode || low > static_cast<uint32_t>(h.firstCode) + h.entryCount)
        return 0;
    // idRangeOffset counts bytes from the field itself (byte 6 of its
    // subHeader) to the glyph entry of firstCode in the glyphIndexArray, which
    // follows the last subHeader.
    int64_t remaining = static_cast<int64_t>(tt->subHeaders.size()) - static_cast<int64_t>(k);
    // With four subHeaders and k = 1 three remain, counting this one, which take 24 bytes. An
    // offset of 18 then gives (18 + 6 - 24) / 2 = 0, the first word of the array, to which the
    // distance from firstCode is added.
    int64_t at = (static_cast<int64_t>(h.idRangeOffset) + 6 - remaining * 8) / 2 + (static_cast<int64_t>(low) - h.firstCode);
    if (at < 0 || at >= static_cast<int64_t>(tt->glyphIndexArray.size()))
        return 0;
    uint32_t g = tt->glyphIndexArray[static_cast<size_t>(at)];
    if (g == 0)
        return 0;
    return static_cast<int>((g + static_cast<uint32_t>(static_cast<int32_t>(h.idDelta))) & 0xFFFF);
}

// Missing codes are reported in two ways: -1 when a code lies outside the table, but 0 from
// formats 2 and 4. A caller that tests for -1 alone accepts the 0 as the glyph to use.
int ipTrueTypeCmapLookup(const IPTrueTypeTables* tt, int code)
{
    if (!tt)
        return -1;
    if (tt->cmapFormat == 4)
        return ipCmapFormat4Lookup(tt, code);
    if (tt->cmapFormat == 2)
        return ipCmapFormat2Lookup(tt, code);
    // Both sizes are tested because they can differ: a table of 65536 entries has a glyphCodesSize
    // of 65535.
    if (code >= 0 && code < tt->glyphCodesSize && code < static_cast<int>(tt->glyphCodes.size()))
        return tt->glyphCodes[static_cast<size_t>(code)];
    return -1;
}

// Reads a one-byte code as WinAnsi when the subtable is a Unicode one or platform 1 encoding 0.
// Codes from 256 up, negative ones, those of other subtables such as 3/0, and codes without a
// Unicode value come back unchanged.
int ipTrueTypeKeyToUnicode(const IPTrueTypeTables* tt, int code)
{
    if (!tt || code >= 256 || code < 0)
        return code;
    bool unicodeKeyed = (tt->cmapPlatform == 3 && tt->cmapEncoding == 1) || tt->cmapPlatform == 0
        || (tt->cmapPlatform == 1 && tt->cmapEncoding == 0);
    if (!unicodeKeyed)
        return code;
    int u = ipGlyphToUnicode(ipEncodingGlyphIndex(code, IP_FONT_ENC_WINANSI));
    return u > 0 ? u : code;
}

namespace {

// Scans all names on each call and gives the first glyph that bears the name. Glyph 0 is a
// possible answer, so a missing name is reported as -1.
int postGlyphByName(const IPTrueTypeTables& tt, const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < tt.glyphNames.size(); i++)
        if (tt.glyphNames[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The place of a code in the list made by readFormat4, used as a glyph number when all else fails.
// An absent code gives 0, just as the first code does.
int format4Position(const IPTrueTypeTables& tt, int code)
{
    auto it = std::find(tt.format4Codes.begin(), tt.format4Codes.end(), code);
    return it == tt.format4Codes.end() ? 0 : static_cast<int>(it - tt.format4Codes.begin());
}

// A nonsymbolic font's code that its Differences name: the glyph of the
// name's character in a Unicode cmap, else the glyph the post table calls
// so; -1 when neither has it (the code then goes the encoding's way).
int differencesGlyph(const IPFont* font, const IPTrueTypeTables& tt, int code)
{
    // The limit of 256 protects the index into glyphNames; the caller has already turned away
    // negative codes.
    if (!font || !font->hasDifferences || (font->descriptorFlags & 4) || code >= 256)
        return -1;
    const char* name = font->glyphNames[code];
    if (!name || std::strcmp(name, ".notdef") == 0)
        return -1;
    if ((tt.cmapPlatform == 3 && tt.cmapEncoding == 1) || tt.cmapPlatform == 0) {
        int u = ipGlyphNameUnicode(name);
        int g = u > 0 ? ipTrueTypeCmapLookup(&tt, u) : -1;
        // Glyph 0 and numbers beyond the glyph count do not settle it, and the post names are
        // asked next.
        if (g > 0 && g < tt.numGlyphs)
            return g;
    }
    return tt.hasPostNames ? postGlyphByName(tt, name) : -1;
}

} // namespace

// Tries the ways to a glyph in a fixed order: the bare code for a symbol font without an Encoding,
// the Differences, the encoding through the cmap, the post names, the code put directly to the
// subtable, and last its place among the format 4 codes. The order decides which glyph is drawn
// when several ways would give one.
int ipTrueTypeCodeToGlyph(IPFont* font, IPRawFont* raw, int code, const char* fontName)
{
    if (!raw || code < 0)
        return 0;
    const IPTrueTypeTables& tt = raw->tt;
    int enc = font ? font->encoding : 0;
    if (font && font->dict && !ipDictFindEntryStr(font->dict, "Encoding")
        && ipFontIsSymbolName(fontName, font->symbolMark)) {
        int g = ipTrueTypeCmapLookup(&tt, code);
        if (g != -1)
            return g;
    }
    if (int g = differencesGlyph(font, tt, code); g > 0)
        return g;
    bool toStep4 = false;
    if (code < 256 && (enc == IP_FONT_ENC_MACROMAN || enc == IP_FONT_ENC_WINANSI)) {
        if ((tt.cmapPlatform == 3 && tt.cmapEncoding == 1) || tt.cmapPlatform == 0) {
            int u = ipGlyphToUnicode(ipEncodingGlyphIndex(code, enc));
            if (u > 0) {
                int g = ipTrueTypeCmapLookup(&tt, u);
                if (g != -1)
                    return g;
            }
        } else if (tt.cmapPlatform == 1 && tt.cmapEncoding == 0) {
            // The subtable is keyed by MacRoman codes, so the code is translated first: eacute is
            // 0xE9 in WinAnsi and 0x8E in MacRoman.
            int m = ipEncodingToMacRoman(code, enc);
            if (m > 0) {
                int g = ipTrueTypeCmapLookup(&tt, m);
                if (g != -1)
                    return g;
            }
        } else {
            // The encoding is known but the subtable is neither a Unicode nor a MacRoman one, for
            // example 3/0. The post names are then passed over and the code goes directly to the
            // subtable.
            toStep4 = true;
        }
    }
    if (!toStep4 && tt.hasPostNames && enc < 4 && code < 256) {
        int g = postGlyphByName(tt, ipEncodingGlyphName(code, enc));
        if (g >= 0)
            return g;
    }
    // Just a nonzero entry ends the search here; a 0 goes on to the later steps.
    if (!tt.glyphCodes.empty() && code < tt.glyphCodesSize && code < static_cast<int>(tt.glyphCodes.size())
        && (code < tt.numGlyphs || code < 256) && tt.glyphCodes[static_cast<size_t>(code)])
        return tt.glyphCodes[static_cast<size_t>(code)];
    int g = ipCmapFormat4Lookup(&tt, code);
    if (g == 0 && !tt.glyphCodes.empty() && code < tt.numGlyphs && code < tt.glyphCodesSize
        && code < static_cast<int>(tt.glyphCodes.size()))
        g = tt.glyphCodes[static_cast<size_t>(code)];
    // With a segment of 0x20 to 0x7E as the first, code 0x41 stands at place 33 and so becomes
    // glyph 33. A place beyond the glyph count gives 0.
    if (g == 0 || g >= tt.numGlyphs) {
        g = format4Position(tt, code);
        if (g >= tt.numGlyphs)
            g = 0;
    }
    return g;
}

// An identity font uses the code as CID and takes the glyph from cidToGid, or the CID itself
// without that map. Other fonts go through their encoding CMap or, without one, are treated like a
// simple font. A glyph at or beyond the glyph count becomes 0.
int ipCIDTrueTypeCodeToGlyph(const IPTrueTypeTables* tt, IPFont* font, int code)
{
    if (!tt || !font || code < 0)
        return 0;
    int g = 0;
    if (ipFontIsIdentity(font)) {
        if (font->cidToGid) {
            if (code >= font->cidToGidSize)
                return 0;
            g = font->cidToGid[code];
        } else {
            g = code;
        }
    } else if (font->encodingCMap) {
        IChar units[10] = {};
        int n = ipCMapLookup(font->encodingCMap, font, units, 10, static_cast<uint32_t>(code));
        // One code can yield several units; the first is the glyph.
        g = n > 0 ? units[0] : 0;
    } else {
        IPRawFont* raw = font->program;
        char name[512] = {};
        ipFontGetName(font, name, sizeof name);
        g = raw ? ipTrueTypeCodeToGlyph(font, raw, code, name) : 0;
    }
    return g < tt->numGlyphs ? g : 0;
}

int ipTrueTypeUnicodeToGlyph(IPFont* font, IPRawFont* raw, int value)
{
    if (!raw || value < 0)
        return 0;
    (void)font;
    const IPTrueTypeTables& tt = raw->tt;
    int v = value;
    if (!tt.glyphCodes.empty() && v < tt.numGlyphs && v < tt.glyphCodesSize && v < static_cast<int>(tt.glyphCodes.size())) {
        int g = tt.glyphCodes[static_cast<size_t>(v)];
        if (g && g < tt.numGlyphs)
            return g;
    }
    int g = ipCmapFormat4Lookup(&tt, v);
    if (g == 0 && !tt.glyphCodes.empty()) {
        // Picks a value that fails the range test below on purpose, so that a character at or
        // beyond the glyph count is looked for among the format 4 codes.
        if (v >= tt.numGlyphs)
            g = v;
        else
            g = v < tt.glyphCodesSize && v < static_cast<int>(tt.glyphCodes.size()) ? tt.glyphCodes[static_cast<size_t>(v)] : 0;
    }
    if (g < tt.numGlyphs)
        return g;
    g = format4Position(tt, v);
    return g < tt.numGlyphs ? g : 0;
}

// ---------------------------------------------------------------------------
// Names of an installed font file

namespace {

std::string nameRecordText(const uint8_t* data, size_t size, size_t at, uint32_t length, int platform)
{
    // Written as a subtraction so that a large length cannot wrap. Text that does not lie wholly
    // inside the file gives an empty string.
    if (at > size || length > size - at || length == 0)
        return std::string();
    std::string out;
    if (platform == 3) {
        std::vector<uint32_t> units;
        // Two bytes per unit, high byte first; an odd byte at the end is ignored.
        for (uint32_t i = 0; i + 1 < length; i += 2)
            units.push_back((uint32_t(data[at + i]) << 8) | data[at + i + 1]);
        bool small = true;
        for (size_t i = 0; i < units.size(); i++) {
            uint32_t u = units[i];
            if (i > 0 && small && (u >> 8) == 0x20)
                u &= 0xFF;
            if (units[i] > 256)
                small = false;
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
    } else {
        // Each byte is taken as the character of the same number and written as UTF-8: 0xE9
        // becomes 0xC3 0xA9.
        for (uint32_t i = 0; i < length; i++) {
            uint8_t b = data[at + i];
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else {
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    }
    return out;
}

// An empty text becomes null, so callers see a missing and an empty name alike. The copy belongs
// to the caller of ipGetTTFontNameFromFile, and its allocation may fail and give null too.
char* heapText(const std::string& text)
{
    if (text.empty())
        return nullptr;
    char* out = static_cast<char*>(olkmalloc(text.size() + 1, "ipGetTTFontNameFromFile"));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

// Walks the table directory, chooses the best name records and converts just those. The outputs
// are cleared first, so they are defined after an error too. A return of 0 does not promise a
// name: a file without a name table leaves the strings null.
int ipGetTTFontNameFromFile(IPStream* stream, char** fullName, char** family, char** style, const char* fileName,
    int* hasSymbolCmap, const char* memberPath, int memberIndex)
{
    if (!fullName)
        return OLK_SET_ERROR(OLK_E_PARSE, "Bad arg list to ipGetTTFontNameFromFile");
    *fullName = nullptr;
    if (family)
        *family = nullptr;
    if (style)
        *style = nullptr;
    if (hasSymbolCmap)
        *hasSymbolCmap = 0;
    IPRawFont scratch;
    if (int rc = ipRawFontLoadProgramData(&scratch, stream))
        return rc;
    const uint8_t* data = scratch.programData.data();
    size_t size = scratch.programData.size();
    TTReader r(data, size);
    // A collection: the member's table directory; its table offsets count
    // from the start of the file like those of a single font.
    size_t base = 0;
    if (size >= 12 && std::memcmp(data, "ttcf", 4) == 0) {
        uint32_t members
            = (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) | data[11];
        // The member offsets start at byte 12, four bytes each, so member 2 has its offset at byte
        // 20.
        size_t at = 12 + 4 * static_cast<size_t>(memberIndex > 0 ? memberIndex : 0);
        if (memberIndex < 0 || static_cast<uint32_t>(memberIndex) >= members || at + 4 > size)
            return parseFailed();
        base = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8)
            | data[at + 3];
        if (base + 12 > size)
            return parseFailed();
        r.seek(base);
    }
    r.u32();
    uint32_t count = r.u16();
    if (r.bad)
        return parseFailed();
    if (count == 0)
        return 0;
    r.skip(6);
    const char* checked = memberPath ? memberPath : fileName;
    uint32_t nameOffset = 0, nameLength = 0, cmapOffset = 0, cmapLength = 0;
    // A program that starts with OTTO has its outlines in a CFF table, so for it a missing glyf
    // table is no error.
    bool hasName = false, hasGlyf = false, hasCmap = false,
         otto = size >= base + 4 && std::memcmp(data + base, "OTTO", 4) == 0;
    for (uint32_t i = 0; i < count; i++) {
        char tag[5] = {};
        for (int k = 0; k < 4; k++)
            tag[k] = static_cast<char>(r.u8());
        if (r.bad)
            return parseFailed("Cannot parse font file1");
        r.u32();
        uint32_t offset = r.u32();
        if (r.bad)
            return parseFailed("Cannot parse font file3");
        uint32_t length = r.u32();
        if (r.bad)
            return parseFailed("Cannot parse font file4");
        if (std::memcmp(tag, "name", 4) == 0) {
            hasName = true;
            nameOffset = offset;
            nameLength = length;
        } else if (std::memcmp(tag, "glyf", 4) == 0) {
            hasGlyf = true;
        } else if (std::memcmp(tag, "cmap", 4) == 0) {
            hasCmap = true;
            cmapOffset = offset;
            cmapLength = length;
        }
        // Stops once everything asked for has been found; the cmap table matters just to a caller
        // that passed hasSymbolCmap.
        if (hasName && hasGlyf && (hasCmap || !hasSymbolCmap))
            break;
    }
    if (!hasGlyf && !otto)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "TrueType font has no glyf table");
    bool hair = checked && (std::strstr(checked, "HAIR.TTF") || std::strstr(checked, "HAIR1.TTF"));
    if (hasName) {
        TTReader n(data, size);
        n.seek(nameOffset);
        uint32_t format = n.u16();
        if (format != 0)
            return parseFailed("Format incorrect for True Type 'name' table");
        uint32_t records = n.u16();
        uint32_t storage = nameOffset + n.u16();
        // A pick remembers where a name is stored and what record it came from. The text is
        // converted after the loop, when the choice is final.
        struct Pick {
            int platform = -1, encoding = 0, language = 0;
            uint32_t length = 0, offset = 0;
            int id = 0;
            bool set = false;
        } full, fam, sty;
        bool fam16 = false, fam16Mac = false, fam3101 = false;
        // Asks for at least three characters. Platform 3 stores two bytes for each, so 6 bytes are
        // enough there and 5 are not.
        auto usable = [](int platform, uint32_t length) { return platform == 3 ? length / 2 >= 3 : length >= 3; };
        for (uint32_t i = 0; i < records && !n.bad; i++) {
            int platform = static_cast<int>(n.u16()), encoding = static_cast<int>(n.u16());
            int language = static_cast<int>(n.u16()), id = static_cast<int>(n.u16());
            uint32_t length = n.u16(), offset = n.u16();
            if (n.bad)
                break;
            Pick p;
            p.platform = platform;
            p.encoding = encoding;
            p.language = language;
            p.length = length;
            p.offset = offset;
            p.id = id;
            p.set = true;
            // English names: language 0 on platform 1 and 0x409 on platform 3.
            bool mac = platform == 1 && encoding == 0 && language == 0;
            bool ms1 = platform == 3 && encoding == 1 && language == 0x409;
            if (id == 4) {
                if ((platform == 3 && language == 0x409) || mac) {
                    if (usable(platform, length) && !(hair && fam3101))
                        full = p;
                }
            } else if (id == 16) {
                // Name 16 is the typographic family and outranks name 1, which is ignored once a
                // 16 has been taken. Between two of them platform 1 wins whatever their order.
                if (mac) {
                    fam = p;
                    fam16 = fam16Mac = true;
                } else if (ms1 && !fam16Mac) {
                    fam = p;
                    fam16 = true;
                    fam3101 = true;
                }
            } else if (id == 1 && !fam16) {
                bool take = false;
                if (ms1) {
                    if (!fam3101)
                        take = true;
                    else if (length > 2 && !(full.set && full.length >= 3))
                        take = true;
                    if (take)
                        fam3101 = true;
                } else if (mac) {
                    take = true;
                } else if (platform == 3 && encoding == 0 && language == 0x409 && !fam3101 && length > 2) {
                    take = true;
                }
                if (take) {
                    fam = p;
                    // The family stands in as the full name. A usable name 4 that comes later in
                    // the table replaces it.
                    if (usable(platform, length))
                        full = p;
                }
            } else if (id == 17 && fam16) {
                // The typographic style is taken from the same platform, encoding and language as
                // the family, so the two belong together.
                if (platform == fam.platform && encoding == fam.encoding && language == fam.language)
                    sty = p;
            } else if (id == 2 && !fam16) {
                // Platform 1 replaces a style already found, while platform 3 fills in just when
                // there is none.
                if (mac)
                    sty = p;
                else if (ms1 && !sty.set)
                    sty = p;
            }
        }
        auto text = [&](const Pick& p) {
            return p.set
                ? nameRecordText(data, size, static_cast<size_t>(storage) + p.offset, p.length, p.platform)
                : std::string();
        };
        *fullName = heapText(text(full));
        if (family)
            *family = heapText(text(fam));
        if (style)
            *style = heapText(text(sty));
    }
    if (hasCmap && hasSymbolCmap) {
        TTReader c(data, size);
        c.seek(cmapOffset);
        c.u16();
        // The count is the file's own, so the scan is limited to 100 records, and it also ends
        // when the data do.
        uint32_t n = std::min<uint32_t>(c.u16(), 100);
        for (uint32_t i = 0; i < n && !c.bad; i++) {
            uint32_t platform = c.u16(), encoding = c.u16();
            c.u32();
            if (!c.bad && platform == 3 && encoding == 0)
                *hasSymbolCmap = 1;
        }
        (void)cmapLength;
        (void)nameLength;
    }
    return 0;
}
