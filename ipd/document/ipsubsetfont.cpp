// TrueType subsetting: the glyphs a set of codes reaches (with the component
// glyphs of composites) written as a complete TrueType file, made into a new
// document font through the font-file loader, given a fresh subset tag and
// swapped into the pages that used the old font.
//
// The file: glyph 0 first, then one glyph per code in ascending key order,
// then the component glyphs, ids without gaps; cmap, glyf, loca, hmtx, hhea,
// maxp, head and post written anew, cvt, fpgm, name, OS/2 and prep copied;
// directory entries sorted by tag, tables in a fixed order, checksums and
// checkSumAdjustment computed. The program is read from the bytes the font
// program reader already holds; every offset read from it is checked first.
//
// Pages sit above fonts: the page passes load pages, so this module lives
// with the document code.
#include "ipsubsetfont.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "ipcompressfile.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfont2type1cid.h"
#include "ipfontembed.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptype1cloadfont.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// TrueType numbers are big-endian whatever the machine. The caller must have checked that two
// bytes are there.
uint32_t rd16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

// Needs four readable bytes at p; the widening casts keep the shift of the top byte out of signed
// arithmetic.
uint32_t rd32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Appends the low 16 bits and drops the rest, so callers may pass sums that are meant to wrap.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Appends the high half first, which keeps the big-endian order.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Overwrites two bytes in place without growing the vector, so at + 1 must lie inside it.
void set16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Overwrites four bytes in place, under the same condition as set16.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    set16(b, at, v >> 16);
    set16(b, at + 2, v & 0xFFFF);
}

// One glyph of the subset.
struct GlyphSubsetData {
    uint32_t key = 0; // the code, or the source glyph of a component record
    // Empty for a glyph without an outline, such as a space.
    std::vector<uint8_t> data;
    uint16_t advance = 0; // font units
    int16_t lsb = 0;
    std::vector<std::pair<int, size_t>> components; // (source glyph, offset of its glyphIndex field)
    // A glyph reached both by a code and as a component has two records, one of each kind.
    // Component records get no cmap entry.
    int isComponent = 0;
};

// What the subsetter reads of the source program.
struct Source {
    // Borrowed from the raw font, whose program bytes must stay in place as long as this struct is
    // used.
    const uint8_t* data = nullptr;
    size_t size = 0;
    const IPTrueTypeTables* tt = nullptr;
    // These offsets count from the start of the program, and the lengths are already clipped to
    // its end by tableBytes.
    size_t glyfOffset = 0, glyfLength = 0;
    size_t hmtxOffset = 0, hmtxLength = 0;
    // The number of 4-byte advance and bearing pairs at the start of hmtx. Zero sends metricsOf to
    // the parsed metrics instead.
    uint32_t longMetrics = 0;
    int numGlyphs = 0;
    // Turns the parsed metrics back into font units.
    float scale = 1.0f;
};

// Finds a table and clips its length to the program: in a program of 1000 bytes, a table at 900
// that claims 200 bytes gets 100. Returns false when the table is absent or starts beyond the end.
bool tableBytes(const Source& s, const char* tag, size_t* offset, size_t* length)
{
    const IPTrueTypeTable* t = ipTrueTypeFindTable(s.tt->tableDir.data(), s.tt->tableCount, tag);
    if (!t || t->offset > s.size)
        return false;
    *offset = t->offset;
    *length = std::min<size_t>(t->length, s.size - t->offset);
    return true;
}

// The glyph's metrics in font units, as the source hmtx holds them.
void metricsOf(const Source& s, int g, GlyphSubsetData* r)
{
    // The hmtx bytes are read only when all the long pairs they promise are really there.
    if (s.longMetrics > 0 && s.hmtxLength >= size_t(s.longMetrics) * 4) {
        const uint8_t* h = s.data + s.hmtxOffset;
        // Glyphs past the long pairs share the last advance and have just a bearing of their own.
        // With 3 pairs, glyph 5 takes its advance at byte 8 and its bearing at 12 + 2 * 2 = 16.
        uint32_t m = std::min<uint32_t>(static_cast<uint32_t>(g), s.longMetrics - 1);
        r->advance = static_cast<uint16_t>(rd16(h + 4 * m));
        if (static_cast<uint32_t>(g) < s.longMetrics) {
            r->lsb = static_cast<int16_t>(rd16(h + 4 * m + 2));
        } else {
            size_t at = size_t(s.longMetrics) * 4 + size_t(g - static_cast<int>(s.longMetrics)) * 2;
            r->lsb = at + 2 <= s.hmtxLength ? static_cast<int16_t>(rd16(h + at)) : 0;
        }
        return;
    }
    // The parsed metrics hold an advance and a bearing for each glyph in turn. Glyphs beyond the
    // end get zeros.
    size_t at = static_cast<size_t>(g) * 2;
    const std::vector<float>& hm = s.tt->hMetrics;
    r->advance = at < hm.size() ? static_cast<uint16_t>(std::lround(hm[at] * s.scale)) : 0;
    r->lsb = at + 1 < hm.size() ? static_cast<int16_t>(std::lround(hm[at + 1] * s.scale)) : 0;
}

// Collects the glyph records of one subset. add makes a record and hands composites to
// walkComposite, which calls add again for each component glyph not yet recorded.
struct Builder {
    Source src;
    IPFont* font = nullptr;
    IPRawFont* raw = nullptr;
    // Grows during the recursion, so a record is addressed by its index: a reference held across a
    // call to add may dangle.
    std::vector<GlyphSubsetData> records;
    // Source numbers of the glyphs that already have a component record, so an accent shared by
    // several letters is stored once.
    std::unordered_set<int> componentsAdded;
    std::vector<int> chain; // the composites being walked, outermost first

    // Copies the outline of a source glyph. An absent or empty glyph yields 0 with an empty
    // vector; a non-zero code means that the offsets do not fit the table.
    int glyphBytes(int g, std::vector<uint8_t>* out)
    {
        out->clear();
        const std::vector<int32_t>& loca = src.tt->locaCopy;
        if (g < 0 || static_cast<size_t>(g) + 1 >= loca.size() + 0 || loca[static_cast<size_t>(g)] < 0)
            return 0;
        size_t next = static_cast<size_t>(g) + 1;
        // Negative entries mark unusable offsets and are passed over to find where the glyph ends.
        // With loca 0, 100, -1, 240, glyph 1 runs from 100 to 240 and is 140 bytes long.
        while (next < loca.size() && loca[next] < 0)
            next++;
        if (next >= loca.size())
            return OLK_SET_ERROR(OLK_E_RANGE, "local table index out of range");
        int64_t start = loca[static_cast<size_t>(g)];
        int64_t length = static_cast<int64_t>(loca[next]) - start;
        if (length <= 0)
            return 0;
        // Checked against the clipped length of glyf, so the copy below stays inside the program
        // bytes.
        if (static_cast<uint64_t>(start + length) > src.glyfLength)
            return OLK_SET_ERROR(OLK_E_RANGE, "loca table index out of range");
        const uint8_t* p = src.data + src.glyfOffset + start;
        out->assign(p, p + length);
        return 0;
    }

    // Adds a record for a code (isComponent 0) or a component glyph, with
    // the components of a composite glyph after it.
    int add(uint32_t key, int glyph, int isComponent, int depth)
    {
        // The limit counts code and component records together, and so also bounds the work that
        // one composite can cause.
        if (records.size() >= IP_SUBSET_MAX_GLYPHS)
            return OLK_SET_ERROR(OLK_E_RANGE, "Too many glyphs for one font");
        records.emplace_back();
        size_t at = records.size() - 1;
        records[at].key = key;
        records[at].isComponent = isComponent;
        metricsOf(src, glyph, &records[at]);
        std::vector<uint8_t> bytes;
        if (int rc = glyphBytes(glyph, &bytes))
            return rc;
        records[at].data = std::move(bytes);
        const std::vector<uint8_t>& d = records[at].data;
        // A glyph starts with a 10-byte header whose first field is the contour count. A negative
        // count marks a composite; anything else is complete as it stands.
        if (d.size() < 10 || static_cast<int16_t>(rd16(d.data())) >= 0)
            return 0;
        // The glyph is on the chain just while its components are walked, and is taken off on
        // failure too.
        chain.push_back(glyph);
        int rc = walkComposite(at, depth);
        chain.pop_back();
        return rc;
    }

    // The components of a composite glyph, whatever code reached it: each
    // is checked against the glyph's bytes and the glyph count.
    int walkComposite(size_t at, int depth)
    {
        if (depth >= IP_SUBSET_MAX_DEPTH)
            return OLK_SET_ERROR(OLK_E_RANGE, "Composite glyphs nested too deep");
        // The references are gathered in full before any component is added, because add may
        // reallocate records and d below refers into it.
        std::vector<std::pair<int, size_t>> pairs;
        {
            const std::vector<uint8_t>& d = records[at].data;
            size_t pos = 10;
            for (int k = 0; k < IP_SUBSET_MAX_COMPONENTS; k++) {
                if (pos + 4 > d.size())
                    return OLK_SET_ERROR(OLK_E_RANGE, "Composite glyph component outside the glyph");
                uint32_t flags = rd16(d.data() + pos);
                int index = static_cast<int>(rd16(d.data() + pos + 2));
                // A component takes 4 bytes for flags and index, 4 or 2 for its arguments, and 2,
                // 4 or 8 for an optional scale. Flags 0x29 give 4 + 4 + 2 = 10 bytes, with another
                // component following.
                size_t size = 4 + ((flags & 0x1) ? 4 : 2);
                if (flags & 0x8)
                    size += 2;
                else if (flags & 0x40)
                    size += 4;
                else if (flags & 0x80)
                    size += 8;
                if (pos + size > d.size())
                    return OLK_SET_ERROR(OLK_E_RANGE, "Composite glyph component outside the glyph");
                if (index >= src.numGlyphs)
                    return OLK_SET_ERROR(OLK_E_RANGE, "Component glyph %d out of range", index);
                // The chain holds the composites above this one as well, so a loop through several
                // glyphs is found, not just a direct one.
                if (std::find(chain.begin(), chain.end(), index) != chain.end())
                    return OLK_SET_ERROR(OLK_E_RANGE, "Composite glyph %d contains itself", index);
                // Remembers where the index field lies, since the new glyph number is known only
                // after sorting.
                pairs.emplace_back(index, pos + 2);
                if (!(flags & 0x20))
                    break;
                pos += size;
            }
        }
        records[at].components = pairs;
        for (const auto& p : pairs) {
            // The glyph already has a component record, which all references to it will share.
            if (!componentsAdded.insert(p.first).second)
                continue;
            if (int rc = add(static_cast<uint32_t>(p.first), p.first, 1, depth + 1))
                return rc;
        }
        return 0;
    }
};

// The format 4 subtable over the keys 0..maxKey of map.
std::vector<uint8_t> format4(const std::vector<uint16_t>& map, uint32_t maxKey, bool symbol, bool usesCodeZero)
{
    std::vector<uint16_t> starts, ends, deltas;
    // Symbol fonts keep their codes in the range from 0xF000, so code 0x41 is listed as 0xF041.
    uint32_t shift = symbol ? 0xF000 : 0;
    for (uint32_t c = 0; c <= maxKey; c++) {
        // A map value of 0 normally means that the code is unused. Code 0 may itself stand at
        // glyph 0, so the caller has to say whether it counts.
        if (map[c] == 0 && !(c == 0 && usesCodeZero))
            continue;
        uint32_t start = c;
        // A segment goes on as long as codes and glyph numbers rise together, so that one delta
        // serves the whole run.
        while (c + 1 <= maxKey && map[c + 1] != 0 && map[c + 1] == map[c] + 1)
            c++;
        starts.push_back(static_cast<uint16_t>(start + shift));
        ends.push_back(static_cast<uint16_t>(c + shift));
        // The delta is added to the code modulo 65536. For code 65 at glyph 3 it is 3 - 65 = -62,
        // stored as 65474; codes 66 and 67 then reach glyphs 4 and 5.
        deltas.push_back(static_cast<uint16_t>((map[start] - (start + shift)) & 0xFFFF));
    }
    // The closing segment maps 0xFFFF to glyph 0: (0xFFFF + 1) mod 65536.
    if (ends.empty() || ends.back() != 0xFFFF) {
        starts.push_back(0xFFFF);
        ends.push_back(0xFFFF);
        deltas.push_back(1);
    }
    uint32_t segCount = static_cast<uint32_t>(starts.size());
    // searchRange = 2 * 2^floor(log2 segCount), entrySelector = log2(searchRange / 2)
    uint32_t searchRange = 2;
    uint32_t entrySelector = 0;
    // With 5 segments the range grows from 2 to 4 to 8 and the selector ends at 2. The shift
    // written below is then 10 - 8 = 2.
    while (searchRange <= segCount) {
        searchRange *= 2;
        entrySelector++;
    }
    std::vector<uint8_t> b;
    put16(b, 4);
    // The length covers 14 bytes of header, 2 of padding and four 2-byte arrays with one element
    // per segment.
    put16(b, 16 + 8 * segCount);
    put16(b, 0);
    put16(b, 2 * segCount);
    put16(b, searchRange);
    put16(b, entrySelector);
    put16(b, 2 * segCount - searchRange);
    for (uint16_t e : ends)
        put16(b, e);
    // The format requires this padding word between the end codes and the start codes.
    put16(b, 0);
    for (uint16_t s : starts)
        put16(b, s);
    for (uint16_t d : deltas)
        put16(b, d);
    // A range offset of 0 makes readers compute the glyph from the delta alone, so no glyph array
    // follows.
    for (uint32_t i = 0; i < segCount; i++)
        put16(b, 0);
    return b;
}

// Builds the byte-coded subtable of 6 header bytes and 256 glyph ids, 262 in all. The map must
// have at least 256 elements, however small the largest key is.
std::vector<uint8_t> format0(const std::vector<uint16_t>& map)
{
    std::vector<uint8_t> b;
    put16(b, 0);
    put16(b, 262);
    put16(b, 0);
    // A glyph id a byte cannot hold maps to nothing rather than to another glyph.
    for (size_t c = 0; c < 256; c++)
        b.push_back(map[c] < 256 ? static_cast<uint8_t>(map[c]) : 0);
    return b;
}

// Chooses the subtables by key range and symbol flag. The offsets count from the start of the
// table, and the encoding records must be in ascending order of platform and encoding.
std::vector<uint8_t> cmapTable(const std::vector<uint16_t>& map, uint32_t maxKey, bool symbol, bool usesCodeZero)
{
    std::vector<uint8_t> b;
    put16(b, 0);
    if (maxKey < 256 && !symbol) {
        std::vector<uint8_t> f4 = format4(map, maxKey, false, usesCodeZero);
        uint32_t L = static_cast<uint32_t>(f4.size());
        put16(b, 3);
        put16(b, 0);
        put16(b, 3);
        // Three records end at 4 + 3 * 8 = 28. The format 4 subtable of L bytes comes first, the
        // format 0 one at 28 + L, and the second format 4 copy 262 bytes later at 290 + L.
        put32(b, 28);
        put16(b, 1);
        put16(b, 0);
        put32(b, 28 + L);
        put16(b, 3);
        put16(b, 1);
        put32(b, 290 + L);
        b.insert(b.end(), f4.begin(), f4.end());
        std::vector<uint8_t> f0 = format0(map);
        b.insert(b.end(), f0.begin(), f0.end());
        b.insert(b.end(), f4.begin(), f4.end());
    } else if (maxKey < 256) {
        std::vector<uint8_t> f4 = format4(map, maxKey, true, usesCodeZero);
        put16(b, 2);
        put16(b, 1);
        put16(b, 0);
        // Two records end at 4 + 2 * 8 = 20, and the 262 bytes of format 0 put the symbol subtable
        // at 282.
        put32(b, 20);
        put16(b, 3);
        put16(b, 0);
        put32(b, 282);
        std::vector<uint8_t> f0 = format0(map);
        b.insert(b.end(), f0.begin(), f0.end());
        b.insert(b.end(), f4.begin(), f4.end());
    } else {
        // Keys above 255 do not fit format 0, so just the two Unicode subtables are written, and
        // the symbol shift is not applied.
        std::vector<uint8_t> f4 = format4(map, maxKey, false, usesCodeZero);
        uint32_t L = static_cast<uint32_t>(f4.size());
        put16(b, 2);
        put16(b, 0);
        put16(b, 3);
        put32(b, 20);
        put16(b, 3);
        put16(b, 1);
        put32(b, 20 + L);
        b.insert(b.end(), f4.begin(), f4.end());
        b.insert(b.end(), f4.begin(), f4.end());
    }
    return b;
}

// Adds the bytes up as big-endian 32-bit words modulo 2^32, with a short last word filled up with
// zeros. The bytes 00 00 00 01 80 give 1 + 0x80000000.
uint32_t checksum(const std::vector<uint8_t>& b)
{
    uint32_t sum = 0;
    size_t n = b.size();
    for (size_t i = 0; i < n; i += 4) {
        uint8_t w[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && i + k < n; k++)
            w[k] = b[i + k];
        sum += rd32(w);
    }
    return sum;
}

// The tables of the file in slot order.
struct FontFileData {
    static constexpr int kSlots = 14;
    // The order must match the enum below. Slot 0 is the directory, which has no tag and no entry
    // of its own.
    const char* tags[kSlots] = {nullptr, "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp",
        "name", "OS/2", "post", "prep"};
    std::vector<uint8_t> table[kSlots];
    // Kept apart from the size, because a table of zero bytes, such as glyf when no glyph has an
    // outline, still needs its directory entry.
    bool filled[kSlots] = {};
    enum { kDir, kCmap, kCvt, kFpgm, kGlyf, kHead, kHhea, kHmtx, kLoca, kMaxp, kName, kOS2, kPost, kPrep };

    void fill(int slot, std::vector<uint8_t> bytes)
    {
        table[slot] = std::move(bytes);
        filled[slot] = true;
    }
};

// Returns false and leaves the output as it was when the source lacks the table.
bool copyTable(const Source& s, const char* tag, std::vector<uint8_t>* out)
{
    size_t offset = 0, length = 0;
    if (!tableBytes(s, tag, &offset, &length))
        return false;
    out->assign(s.data + offset, s.data + offset + length);
    return true;
}

// The directory, the checksums and checkSumAdjustment; then the file.
int writeFontFile(FontFileData& f, const char* path)
{
    int numTables = 0;
    for (int i = 1; i < FontFileData::kSlots; i++)
        numTables += f.filled[i] ? 1 : 0;
    uint32_t power = 1, log2n = 0;
    // With 13 tables the power is 8 and its logarithm 3, so the search range is 128 and the shift
    // is 208 - 128 = 80.
    while (power * 2 <= static_cast<uint32_t>(numTables)) {
        power *= 2;
        log2n++;
    }
    std::vector<uint8_t> dir;
    put32(dir, 0x00010000);
    put16(dir, static_cast<uint32_t>(numTables));
    put16(dir, 16 * power);
    put16(dir, log2n);
    put16(dir, 16 * static_cast<uint32_t>(numTables) - 16 * power);
    struct Entry {
        std::string tag;
        uint32_t sum, offset, length;
    };
    std::vector<Entry> entries;
    // The first table follows the 12-byte header and 16 bytes for each directory entry.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(numTables);
    for (int i = 1; i < FontFileData::kSlots; i++) {
        if (!f.filled[i])
            continue;
        uint32_t length = static_cast<uint32_t>(f.table[i].size());
        // The sum of head is taken here, so its checkSumAdjustment field must still be zero at
        // this point.
        entries.push_back({f.tags[i], checksum(f.table[i]), offset, length});
        // The next table starts on a multiple of 4, while the entry keeps the real length: 262
        // bytes take up 264.
        offset += (length + 3) & ~3u;
    }
    // OpenType readers search the directory by tag: it is sorted, while the
    // tables themselves stay in slot order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (const Entry& e : entries) {
        for (char c : e.tag)
            dir.push_back(static_cast<uint8_t>(c));
        put32(dir, e.sum);
        put32(dir, e.offset);
        put32(dir, e.length);
    }
    // The adjustment is written at bytes 8 to 11 of head, so those must exist.
    if (!f.filled[FontFileData::kHead] || f.table[FontFileData::kHead].size() < 12)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "head table buffer not allocated");
    // Tables start on word boundaries and are padded with zeros, so the sum of the whole file is
    // the directory's sum plus those of the tables.
    uint32_t total = checksum(dir);
    for (const Entry& e : entries)
        total += e.sum;
    // The OpenType rule is that the finished file sums to 0xB1B0AFBA. The entry for head keeps the
    // sum taken with a zero adjustment, as the format requires.
    set32(f.table[FontFileData::kHead], 8, 0xB1B0AFBAu - total);
    // Once in slot 0, the directory is written first by the loop below.
    f.fill(FontFileData::kDir, std::move(dir));

    FILE* out = olkFopen(path, "wb");
    if (!out)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    bool ok = true;
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    for (int i = 0; i < FontFileData::kSlots && ok; i++) {
        if (!f.filled[i])
            continue;
        const std::vector<uint8_t>& t = f.table[i];
        ok = t.empty() || std::fwrite(t.data(), 1, t.size(), out) == t.size();
        size_t pad = (4 - t.size() % 4) % 4;
        if (ok && pad)
            ok = std::fwrite(kZero, 1, pad, out) == pad;
    }
    // The file is closed even after a failed write, and the result of closing counts, because
    // buffered bytes may fail to reach the disk only then.
    ok = olkFclose(out) == 0 && ok;
    if (!ok)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", path);
    return 0;
}

// A fresh subset tag for the font (and the same name in its descriptor and,
// for a Type 0 font, in its descendant).
int renameWithNewTag(IPDoc* doc, IPFont* font, const char* name)
{
    IPDict* descriptor = ipDictGetQuietDict(font->dict, "FontDescriptor");
    IPDict* descendant = nullptr;
    // A simple font holds its descriptor itself, whereas a Type 0 font has it in the descendant.
    if (!descriptor) {
        IPArray* kids = ipDictGetQuietArray(font->dict, "DescendantFonts");
        IPObj* first = kids ? ipArrayGet(kids, 0) : nullptr;
        descendant = first ? ipObjGetDictResolved(doc, first) : nullptr;
        descriptor = descendant ? ipDictGetQuietDict(descendant, "FontDescriptor") : nullptr;
    }
    olkClearError();
    if (int rc = ipFontRenameWithNewTag(doc, font->dict, descriptor, name, 0))
        return rc;
    // Read back after the renaming, so that the descendant gets the very name with the new tag.
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", -1);
    if (descendant && base)
        if (int rc = ipDictPut(descendant, ipNameIntern("BaseFont"), base))
            return rc;
    return 0;
}

// Tells by the dictionary's Subtype. A missing font, dictionary or entry gives false, and no
// lookup error is left behind.
bool isType0(IPFont* font)
{
    IPObj* subtype = font && font->dict ? ipDictGetQuietStr(font->dict, "Subtype", IPOBJ_NAME) : nullptr;
    bool yes = subtype && subtype->v.name && std::strcmp(ipNameGetStr(subtype->v.name), "Type0") == 0;
    olkClearError();
    return yes;
}

// Deletes the page's Font entry that names the old font, when the Font
// dictionary is the page's own (a shared one may serve pages the subset was
// not made for).
void dropFontResource(IPDoc* doc, IPPage* page, IPFont* oldFont)
{
    IPDict* resources = ipPageGetResources(page);
    IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
    if (!fonts || !ipPageOwnsResources(page, "Font")) {
        olkClearError();
        return;
    }
    for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
        IPObj* value = ipDictEntryGetValue(e);
        if (!value || value->type != IPOBJ_REF)
            continue;
        IPObj* target = ipDocResolveRef(doc, value->v.ref);
        // The entry is recognised by the identity of the resolved dictionary, since the same font
        // can have a different resource name on each page.
        if (target && target->type == IPOBJ_DICT && target->v.dict == oldFont->dict) {
            ipDictDelete(fonts, ipDictEntryGetName(e));
            // Stopping here also avoids stepping on from an entry that has just been deleted.
            break;
        }
    }
    olkClearError();
}

// The request's answer: the subset font itself when only built, else the
// font swapped into the request's pages, whose own Font dictionaries then
// lose the old font. The old font stays in the object table: an appearance,
// a form or the AcroForm's resources may still name it; the save's clean-up
// leaves it out when nothing does.
int takeSubset(IPDoc* doc, IPSubsetRequest* request, IPFont* font, IPFont* newFont, int recode)
{
    // The caller receives the font in the request, and no page is loaded or marked as edited.
    if (request->buildOnly) {
        request->result = newFont;
        return 0;
    }
    // Text on all the requested pages is switched before any resource is deleted, so a page that
    // fails to load in the first pass leaves the Font dictionaries as they were.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < doc->pageCount; i++) {
            if (!request->pageUses || !request->pageUses[i])
                continue;
            IPPage* page = ipDocLoadPage(doc, i);
            if (!page)
                return olkErrorOr(OLK_E_READ_FAILED);
            if (pass == 0) {
                ipVisReplaceFont(ipPageGetFirstVisObj(page, nullptr), newFont, font, recode);
                olkClearError();
                ipPageSetEdited(page);
            } else {
                dropFontResource(doc, page, font);
            }
            // Balances the load above in both passes.
            ipPageRelease(page);
        }
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The subset file

int ipTrueTypeFontLoadSubSetRf(IPFont* font, IPRawFont* raw, const uint16_t* codes, int numCodes, const char* path,
    uint16_t* maxKeyOut, int unicodeKeys, int usesCodeZero, int* wide)
{
    if (!raw)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL raw font pointer");
    if (!codes && numCodes > 0)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL char string pointer");
    if (!path || !font)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTrueTypeFontLoadSubSetRf");
    const IPTrueTypeTables& tt = raw->tt;
    if (raw->programData.empty())
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Font has no font file stream");
    if (tt.locaCopy.empty())
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Font has no loca table");
    Builder b;
    b.font = font;
    b.raw = raw;
    b.src.data = raw->programData.data();
    b.src.size = raw->programData.size();
    b.src.tt = &tt;
    // loca has one entry more than there are glyphs, so the smaller of the two counts keeps glyph
    // numbers inside both tables.
    b.src.numGlyphs = std::min<int>(tt.numGlyphs, static_cast<int>(tt.locaCopy.size()) - 1);
    b.src.scale = tt.unitsScale > 0 ? tt.unitsScale : 1.0f;
    if (!tableBytes(b.src, "glyf", &b.src.glyfOffset, &b.src.glyfLength))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "invalid glyphsParsed pointer");
    std::vector<uint8_t> head, hhea, maxp;
    // The sizes cover the fields read or patched later: byte 50 of head, 34 of hhea and 4 of maxp.
    if (!copyTable(b.src, "head", &head) || head.size() < 54 || !copyTable(b.src, "hhea", &hhea) || hhea.size() < 36
        || !copyTable(b.src, "maxp", &maxp) || maxp.size() < 6)
        return OLK_SET_ERROR(OLK_E_PARSE, "The font lacks a head, hhea or maxp table and cannot be subset");
    b.src.longMetrics = rd16(hhea.data() + 34);
    // Without hmtx, a count of zero makes metricsOf use the parsed metrics.
    if (!tableBytes(b.src, "hmtx", &b.src.hmtxOffset, &b.src.hmtxLength))
        b.src.longMetrics = 0;

    char name[IP_FONT_NAME_SIZE] = {};
    ipFontGetName(font, name, 100);
    OLKProgress* progress = ipGetProgress();
    olkProgressMessage(progress, 0, ipGStr("Subsetting font %s..."), name);

    // Glyph 0, then one record per code; their components follow each.
    if (int rc = b.add(0, 0, 0, 0))
        return rc;
    // With no codes the range is empty and the subset holds glyph 0 and its components.
    std::vector<uint16_t> sorted(codes, codes + std::max(numCodes, 0));
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (uint16_t code : sorted) {
        int g = raw->type == IP_PROGRAM_CIDTRUETYPE ? ipCIDTrueTypeCodeToGlyph(&tt, font, code)
                                                    : ipTrueTypeCodeToGlyph(font, raw, code, name);
        // A code without a usable glyph is not dropped: it gets a record of its own with the
        // outline of glyph 0.
        if (g < 0 || g >= b.src.numGlyphs)
            g = 0;
        uint32_t key = code;
        // Component records keep their glyph index: only codes become keys.
        if (unicodeKeys && key != 0) {
            key = static_cast<uint32_t>(ipTrueTypeKeyToUnicode(&tt, static_cast<int>(key))) & 0xFFFF;
            if (key > 255 && wide)
                *wide = 1;
        }
        if (int rc = b.add(key, g, 0, 0))
            return rc;
    }
    olkClearError();

    // Order: by key, code records before component records of the same key;
    // equal (key, kind) pairs kept once.
    std::vector<size_t> order(b.records.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    // Stability matters because the record of glyph 0 was added first and therefore stays first
    // among equal keys, at position 0. Codes and source glyph numbers are compared as plain
    // numbers, so a component from glyph 36 comes before code 65.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const GlyphSubsetData& a = b.records[x];
        const GlyphSubsetData& c = b.records[y];
        return a.key != c.key ? a.key < c.key : a.isComponent < c.isComponent;
    });
    std::vector<GlyphSubsetData> records;
    records.reserve(order.size());
    for (size_t i : order) {
        GlyphSubsetData& r = b.records[i];
        if (!records.empty() && records.back().key == r.key && records.back().isComponent == r.isComponent)
            continue;
        // The data is moved out, so the builder's records must not be read after this loop.
        records.push_back(std::move(r));
    }
    // Component references name the new positions.
    std::vector<int> componentPosition(static_cast<size_t>(std::max(b.src.numGlyphs, 1)), -1);
    for (size_t i = 0; i < records.size(); i++)
        if (records[i].isComponent && records[i].key < componentPosition.size() && componentPosition[records[i].key] < 0)
            componentPosition[records[i].key] = static_cast<int>(i);
    // The index fields still hold source glyph numbers. If source glyph 36 has its component
    // record at position 5, each reference to 36 is overwritten with 5.
    for (GlyphSubsetData& r : records)
        for (const auto& p : r.components)
            if (componentPosition[static_cast<size_t>(p.first)] >= 0)
                set16(r.data, p.second, static_cast<uint32_t>(componentPosition[static_cast<size_t>(p.first)]));

    // Component keys are source glyph numbers and must not widen the range of codes.
    uint32_t maxKey = 0;
    for (const GlyphSubsetData& r : records)
        if (!r.isComponent)
            maxKey = std::max(maxKey, r.key);
    if (maxKeyOut)
        *maxKeyOut = static_cast<uint16_t>(maxKey);
    if (maxKey > 255 && wide)
        *wide = 1;
    // At least 256 elements, because format0 reads that many even when the keys end earlier.
    std::vector<uint16_t> map(std::max<size_t>(256, size_t(maxKey) + 1), 0);
    // The position in records is the new glyph number, since glyf, loca and hmtx are all written
    // in this order.
    for (size_t i = 0; i < records.size(); i++)
        if (!records[i].isComponent)
            map[records[i].key] = static_cast<uint16_t>(i);

    FontFileData f;
    // Platform 3 with encoding 0 is the Windows symbol encoding.
    bool symbol = tt.hasCmap && tt.cmapPlatform == 3 && tt.cmapEncoding == 0;
    std::vector<uint8_t> cmap = cmapTable(map, maxKey, symbol, usesCodeZero != 0);
    // The parts of the table all have even lengths, so a remainder can only be 2 and two zero
    // bytes complete the word.
    if (cmap.size() % 4)
        cmap.resize(cmap.size() + 2, 0);
    f.fill(FontFileData::kCmap, std::move(cmap));

    // glyf and loca: the source's loca format, unless short offsets would
    // overflow (offset / 2 holds at most 131,070 bytes).
    std::vector<uint8_t> glyf;
    std::vector<uint32_t> offsets;
    for (const GlyphSubsetData& r : records) {
        offsets.push_back(static_cast<uint32_t>(glyf.size()));
        glyf.insert(glyf.end(), r.data.begin(), r.data.end());
        // Short offsets count in 2-byte steps: an odd glyph is padded.
        if (glyf.size() % 2)
            glyf.push_back(0);
    }
    // One more offset than glyphs, because a reader finds the length of a glyph by subtracting its
    // offset from the next.
    offsets.push_back(static_cast<uint32_t>(glyf.size()));
    bool longLoca = tt.locFormat != 0 || glyf.size() > 131070;
    std::vector<uint8_t> loca;
    for (uint32_t o : offsets) {
        if (longLoca)
            put32(loca, o);
        else
            put16(loca, o / 2);
    }
    f.fill(FontFileData::kGlyf, std::move(glyf));
    f.fill(FontFileData::kLoca, std::move(loca));

    // Each glyph gets a full pair of advance and bearing, which is why hhea can state the glyph
    // count as its number of pairs below.
    std::vector<uint8_t> hmtx;
    for (const GlyphSubsetData& r : records) {
        put16(hmtx, r.advance);
        put16(hmtx, static_cast<uint16_t>(r.lsb));
    }
    f.fill(FontFileData::kHmtx, std::move(hmtx));

    std::vector<uint8_t> post;
    if (copyTable(b.src, "post", &post)) {
        // Cut to its 32-byte header and marked as version 3.0, which carries no glyph names. The
        // names of the source would follow the old glyph order.
        post.resize(32, 0);
        set32(post, 0, 0x00030000);
        f.fill(FontFileData::kPost, std::move(post));
    }
    std::vector<uint8_t> copied;
    const std::pair<int, const char*> kCopied[] = {{FontFileData::kCvt, "cvt "}, {FontFileData::kFpgm, "fpgm"},
        {FontFileData::kName, "name"}, {FontFileData::kOS2, "OS/2"}, {FontFileData::kPrep, "prep"}};
    for (const auto& c : kCopied)
        if (copyTable(b.src, c.second, &copied))
            f.fill(c.first, copied);
    uint32_t n = static_cast<uint32_t>(records.size());
    // Both counts must equal the number of records, as readers size hmtx and loca by them.
    set16(hhea, 34, n);
    f.fill(FontFileData::kHhea, std::move(hhea));
    set16(maxp, 4, n);
    f.fill(FontFileData::kMaxp, std::move(maxp));
    // Cleared before writeFontFile takes the checksums, which then computes the new adjustment.
    set32(head, 8, 0);
    // Must agree with the width of the offsets written above, or readers would misread loca.
    set16(head, 50, longLoca ? 1 : 0);
    f.fill(FontFileData::kHead, std::move(head));
    return writeFontFile(f, path);
}

// ---------------------------------------------------------------------------
// The new font in the document

int ipSubsetFontSetNames(IPDoc* doc, IPFont* newFont, int fromDocument)
{
    if (!doc || !newFont || !newFont->dict)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL font pointer");
    IPObj* base = ipDictGetQuietStr(newFont->dict, "BaseFont", IPOBJ_NAME);
    olkClearError();
    // A font without a name has nothing to tag. This counts as success, and the font is not marked
    // either.
    if (!base || !base->v.name)
        return 0;
    // A copy of its own, because the renaming replaces the BaseFont entry from which the name was
    // read.
    std::string name = ipNameGetStr(base->v.name);
    if (int rc = renameWithNewTag(doc, newFont, name.c_str()))
        return rc;
    newFont->displayName[0] = 0;
    // The mark is for fonts added by the program; a subset of a font the document already had does
    // not get it.
    if (!fromDocument) {
        IPObj v;
        if (int rc = ipDictPut(newFont->dict, ipNameIntern("OrlecFont"), ipObjSetBool(1, &v)))
            return rc;
    }
    return 0;
}

// Walks the whole object tree from first on and switches the text objects that use the old font.
// With recode set, their stored codes are replaced by the character values, the keys of the new
// font.
void ipVisReplaceFont(IPVis* first, IPFont* newFont, IPFont* oldFont, int recode)
{
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (t->font != oldFont)
            continue;
        t->font = newFont;
        if (!recode || !t->chars)
            continue;
        CharRecord* r = t->chars->records();
        // Control characters below 32 and values from 0xFFFC up keep their code, as do dummy
        // records.
        for (int i = 0; i < t->chars->count; i++)
            if (!ipTextCharIsDummy(&r[i]) && r[i].unicode >= 32 && r[i].unicode < 0xFFFC)
                r[i].code = r[i].unicode;
    }
}

// Writes the subset to a temporary file, loads it as a new font and passes it to takeSubset. A
// return of 0 does not prove that a subset was made: fonts that do not qualify are left alone and
// also give 0.
int ipSubsetFontInDoc(IPDoc* doc, IPSubsetRequest* request, int unicodeKeys, int forceWide)
{
    IPFont* font = request ? request->font : nullptr;
    if (!doc || !font)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL font pointer");
    if (request->fromDocument) {
        int count = 0;
        // Just the count is wanted, so the list is freed at once. A document font with fewer than
        // 128 mappable characters is left whole.
        uint16_t* chars = ipFontGetMappableChars(font, &count);
        std::free(chars);
        olkClearError();
        if (count < 128)
            return 0;
    }
    IPRawFont* raw = ipFontGetRawFontIn(font, ipGetBuiltInFontsDir());
    if (raw && raw->type == IP_PROGRAM_CIDCFF && !request->fromDocument)
        return ipSubsetCIDCFFFontInDoc(doc, request);
    // Other program types cannot be handled here and stay as they are, which is not an error.
    if (!raw || (raw->type != IP_PROGRAM_TRUETYPE && raw->type != IP_PROGRAM_CIDTRUETYPE)) {
        olkClearError();
        return 0;
    }
    char path[512] = {};
    if (int rc = olkTempFileName(path, sizeof path))
        return rc;
    // The file is registered with the document before it is written, so the later error returns
    // need no clean-up of their own.
    if (int rc = ipDocAddTempFile(doc, path))
        return rc;
    const uint16_t* codes
        = request->codes ? static_cast<const uint16_t*>(olkBufferGetData(request->codes)) : nullptr;
    int numCodes = codes ? request->numCodes : 0;
    uint16_t maxKey = 0;
    int wide = 0;
    if (int rc = ipTrueTypeFontLoadSubSetRf(
            font, raw, codes, numCodes, path, &maxKey, unicodeKeys, request->usesCodeZero, &wide))
        return rc;
    if (IPName* key = ipNameLookup("FontCharBytes"))
        ipDictDelete(font->dict, key);
    // Measured on the codes themselves, because wide has so far been decided by the keys, which
    // may be Unicode values.
    int largest = 0;
    for (int i = 0; i < numCodes; i++)
        largest = std::max<int>(largest, codes[i]);
    // Vertical text needs a Type 0 font: only those write vertically.
    if (largest >= 256 || forceWide || ipFontGetWMode(font) == 1)
        wide = 1;

    IPFontLoadRequest load {};
    load.document = doc;
    load.filePath = path;
    load.sourceFont = font;
    load.wide = wide;
    load.fromSourceRange = request->fromDocument;
    load.startAtZero = request->usesCodeZero;
    IPFont* newFont = ipLoadFontFileFont(&load);
    if (!newFont)
        return olkErrorOr(OLK_E_PARSE);
    if (int rc = ipSubsetFontSetNames(doc, newFont, request->fromDocument))
        return rc;
    // Vertical text keeps its writing mode in the subset.
    if (ipFontGetWMode(font) == 1 && ipFontGetWMode(newFont) == 0)
        if (IPFont* vertical = ipFontGetVerticalTwin(doc, newFont))
            newFont = vertical;
    // Text that came in a simple font is coded by character once the new
    // font is a Type 0 font keyed by the characters' values.
    int recode = !request->fromDocument && !unicodeKeys && isType0(newFont) && !isType0(font);
    // takeSubset either returns the font in the request or puts it into the pages.
    return takeSubset(doc, request, font, newFont, recode);
}

// Builds a subset whose keys are the codes already in use, and leaves it in request->result for
// the caller.
int ipSubsetFontKeepingCodes(IPDoc* doc, IPSubsetRequest* request)
{
    if (!request)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL font pointer");
    // Content already written keeps its codes: no page is touched, and a
    // Type 0 font stays one however few of its codes are in use.
    request->buildOnly = 1;
    // Cleared first, since ipSubsetFontInDoc may return 0 without making a font. A null result
    // then tells the caller to keep the old one.
    request->result = nullptr;
    return ipSubsetFontInDoc(doc, request, 0, isType0(request->font) ? 1 : 0);
}

namespace {

// Returns the first descendant's dictionary, resolved if it is a reference, or null for a font
// that has none.
IPDict* descendantOf(IPDoc* doc, IPFont* font)
{
    IPArray* kids = ipDictGetQuietArray(font->dict, "DescendantFonts");
    IPObj* first = kids ? ipArrayGet(kids, 0) : nullptr;
    IPDict* descendant = first ? ipObjGetDictResolved(doc, first) : nullptr;
    olkClearError();
    return descendant;
}

// The codes the font shows on the request's pages that are in memory: the
// stored codes, which are the CIDs of an Identity-H font.
std::set<int> shownCodes(IPDoc* doc, const IPSubsetRequest* request)
{
    std::set<int> codes;
    for (int i = 0; i < doc->pageCount; i++) {
        // Pages are taken straight from the page array and not loaded, so one that is not in
        // memory adds no codes. Its codes have to come through request->codes.
        IPPage* page = request->pageUses && request->pageUses[i] && doc->pages ? doc->pages[i] : nullptr;
        for (IPVis* v = page ? ipPageGetFirstVisObj(page, nullptr) : nullptr; v; v = ipVisGetNextInTree(v)) {
            auto* t = v->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(v) : nullptr;
            if (!t || t->font != request->font || !t->chars)
                continue;
            for (int k = 0; k < t->chars->count; k++) {
                const CharRecord& r = t->chars->records()[k];
                if (!ipTextCharIsDummy(&r) && r.code != 0xFFFE)
                    codes.insert(r.code);
            }
        }
    }
    olkClearError();
    return codes;
}

} // namespace

// Subsets a CFF font keyed by CID while keeping the CIDs, so text already written stays valid. A
// font that does not meet the conditions is left whole, with 0 returned.
int ipSubsetCIDCFFFontInDoc(IPDoc* doc, IPSubsetRequest* request)
{
    IPFont* font = request ? request->font : nullptr;
    if (!doc || !font || !font->dict)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL font pointer");
    IPRawFont* raw = ipFontGetRawFont(font);
    IPDict* descendant = descendantOf(doc, font);
    IPDict* descriptor = descendant ? ipDictGetQuietDict(descendant, "FontDescriptor") : nullptr;
    olkClearError();
    // The codes are used as CIDs below, which holds only for an Identity encoding.
    if (!raw || raw->type != IP_PROGRAM_CIDCFF || raw->programData.empty() || !descriptor || !ipFontIsIdentity(font))
        return 0;
    std::unique_ptr<IPType1CFontFile, void (*)(IPType1CFontFile*)> src(
        ipType1cLoadFontFileBytes(raw->programData.data(), raw->programData.size(), nullptr), ipType1CFontFileFree);
    if (!src) {
        // A program that cannot be read again is written whole.
        olkClearError();
        return 0;
    }
    std::vector<int> glyphOfCid;
    // Inverts the charset, which lists the CID of each glyph. A charset of 0, 5, 9 gives ten
    // elements, with 1 at index 5, 2 at index 9 and -1 in the gaps.
    for (size_t g = 0; g < src->charset.size() && g < static_cast<size_t>(src->numCharStrings); g++) {
        int cid = src->charset[g];
        if (cid < 0 || cid > 0xFFFF)
            continue;
        if (static_cast<size_t>(cid) >= glyphOfCid.size())
            glyphOfCid.resize(static_cast<size_t>(cid) + 1, -1);
        // If two glyphs claim the same CID, the first one is kept.
        if (glyphOfCid[static_cast<size_t>(cid)] < 0)
            glyphOfCid[static_cast<size_t>(cid)] = static_cast<int>(g);
    }
    auto widthOf = [&](int cid) {
        int missing = 0, noGlyph = 0;
        int w = ipFontGetCIDWidth(font, cid, &missing, &noGlyph);
        olkClearError();
        return missing ? 0 : w;
    };
    // The codes gathered for the request (the characters, which are the
    // CIDs here) and those its pages show.
    std::set<int> cids = shownCodes(doc, request);
    if (const auto* given = request->codes ? static_cast<const uint16_t*>(olkBufferGetData(request->codes)) : nullptr)
        cids.insert(given, given + request->numCodes);
    // Glyph 0 comes first, whether or not the text uses it. The set is in ascending order, so the
    // records are too, and the last one has the highest CID.
    std::vector<IPCIDGlyphRecord> records {{0, 0, widthOf(0)}};
    // CIDs that have no glyph, or that lead to glyph 0, get no record.
    for (int cid : cids)
        if (cid > 0 && static_cast<size_t>(cid) < glyphOfCid.size() && glyphOfCid[static_cast<size_t>(cid)] > 0)
            records.push_back({cid, glyphOfCid[static_cast<size_t>(cid)], widthOf(cid)});
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    std::string name = base && base->v.name ? ipNameGetStr(base->v.name) : "Font";
    olkClearError();
    std::vector<uint8_t> bytes;
    if (int rc = ipFontWriteCIDFontBuffer(src.get(), name.c_str(), records, &bytes))
        return rc;

    char path[512] = {};
    if (int rc = ipDocWriteTempFile(doc, bytes.data(), bytes.size(), path, sizeof path))
        return rc;
    IPStream* program = _compressFile(doc, path, "ipSubsetCIDCFFFontInDoc");
    if (!program)
        return olkErrorOr(OLK_E_WRITE_FAILED);
    IPObj v;
    if (int rc = ipDictPut(ipStreamGetDict(program), ipNameIntern("Subtype"), ipObjSetName("CIDFontType0C", &v)))
        return rc;

    // The new font: the same dictionaries with the subset program and the
    // widths of its CIDs; the ToUnicode map and the rest are shared.
    IPDict* newDescriptor = ipDictCreate(doc);
    // Each step is tried only if the one before it succeeded, so testing kids covers all four
    // objects.
    IPDict* newDescendant = newDescriptor ? ipDictCreate(doc) : nullptr;
    IPDict* newType0 = newDescendant ? ipDictCreate(doc) : nullptr;
    IPArray* kids = newType0 ? ipArrayCreate(doc, 0) : nullptr;
    if (!kids)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The old entries are copied first, so that the puts that follow replace the ones that must
    // differ.
    if (int rc = ipDictCopyEntries(newDescriptor, descriptor))
        return rc;
    if (int rc = ipDictPut(newDescriptor, ipNameIntern("FontFile3"), ipObjSetRef(ipStreamGetObjRef(program), &v)))
        return rc;
    uint32_t descriptorRef = 0;
    if (!ipDocAddObj(doc, ipObjSetDict(newDescriptor, &v), &descriptorRef))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictCopyEntries(newDescendant, descendant))
        return rc;
    // The old widths must go even when no new array is written, which is the case when glyph 0
    // alone remains.
    if (IPName* w = ipNameLookup("W"))
        ipDictDelete(newDescendant, w);
    if (int rc = ipDictPut(newDescendant, ipNameIntern("FontDescriptor"), ipObjSetRef(descriptorRef, &v)))
        return rc;
    // One element per CID up to the highest, with zero for CIDs outside the subset.
    std::vector<int> widths(static_cast<size_t>(records.back().cid) + 1, 0);
    for (const IPCIDGlyphRecord& r : records)
        widths[static_cast<size_t>(r.cid)] = r.width;
    if (records.size() > 1)
        if (int rc = ipCIDFontPutWArray(doc, newDescendant, widths.data(), static_cast<int>(widths.size())))
            return rc;
    if (int rc = ipDictCopyEntries(newType0, font->dict))
        return rc;
    // These marks describe the old font and must not be inherited. ipSubsetFontSetNames below sets
    // OrlecFont afresh when the font has a name.
    for (const char* key : {"OffDisc", "OrlecFont"})
        if (IPName* n = ipNameLookup(key))
            ipDictDelete(newType0, n);
    if (int rc = ipArrayAppend(kids, ipObjSetDict(newDescendant, &v)))
        return rc;
    if (int rc = ipDictPut(newType0, ipNameIntern("DescendantFonts"), ipObjSetArray(kids, &v)))
        return rc;
    uint32_t fontRef = 0;
    if (!ipDocAddObj(doc, ipObjSetDict(newType0, &v), &fontRef))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The font is built on the dictionary that the object table holds, because fonts are matched
    // by the identity of their dictionary.
    IPObj* stored = ipDocResolveRef(doc, fontRef);
    IPDict* storedDict = stored && stored->type == IPOBJ_DICT ? stored->v.dict : newType0;
    IPFont* newFont = ipDocGetFont(doc, storedDict, nullptr);
    if (!newFont)
        return olkErrorOr(OLK_E_PARSE);
    // Tagged as a subset, and marked as a font the program put in.
    if (int rc = ipSubsetFontSetNames(doc, newFont, 0))
        return rc;
    // No recoding is needed, because the subset keeps the CIDs that the text already uses.
    return takeSubset(doc, request, font, newFont, 0);
}
