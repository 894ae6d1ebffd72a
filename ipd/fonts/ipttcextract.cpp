// Cutting one member out of a TrueType or OpenType collection: a standalone
// font made of the member's table directory and the tables its records name,
// each checked against the file, so tools that read single fonts (and a
// document's embedded program) can take it.
#include "ipfontlist.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipd.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// Stores v most significant byte first, the order font files use, so 0x0000012C is written as 00
// 00 01 2C on any host.
void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// True only when all n bytes arrive, so a short read counts as failure. Each call seeks from the
// start of the file, so callers may read in any order.
bool readAt(FILE* f, int64_t at, void* out, size_t n)
{
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// A stretch of the source file, as a table record gives it; its place in the output is kept
// separately.
struct Table {
    uint32_t offset;
    uint32_t length;
};

} // namespace

// Validates and lays out the whole directory before creating any output. On success it returns 0
// and outPath names a temporary file left for the caller to remove; on failure outPath is an empty
// string. n counts from 0.
int extractTruetypeCollectionFont(char* outPath, const char* collectionPath, int n)
{
    if (outPath)
        outPath[0] = 0;
    if (!outPath || !collectionPath || n < 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid argument");
    FILE* in = olkFopen(collectionPath, "rb");
    if (!in)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    struct stat st;
    // Every later bound is checked against st_size, which is only meaningful for a regular file.
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(in);
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unable to open %s", collectionPath);
    }
    int64_t fileSize = st.st_size;

    // The member's directory: its offset from the collection header, then
    // the 12-byte offset table and the 16-byte records, all inside the file.
    uint8_t head[12];
    int64_t at = -1;
    // Member n's offset ends at byte 16 + 4 * n, so n = 2 needs 24 bytes. Checking n against the
    // count and the file size first also limits the allocation below.
    if (fileSize >= 12 && readAt(in, 0, head, 12) && std::memcmp(head, "ttcf", 4) == 0
        && static_cast<uint32_t>(n) < readBE32(head + 8) && 16 + 4 * static_cast<int64_t>(n) <= fileSize) {
        std::vector<uint8_t> header(16 + 4 * static_cast<size_t>(n));
        if (readAt(in, 0, header.data(), header.size()))
            at = ipFontCollectionSeekFont(header.data(), header.size(), fileSize, n);
    }
    uint8_t offsetTable[12];
    if (at < 0 || !readAt(in, at, offsetTable, 12)) {
        std::fclose(in);
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "No font %d in collection %s", n, collectionPath);
    }
    int numTables = (offsetTable[4] << 8) | offsetTable[5];
    std::vector<uint8_t> records(16 * static_cast<size_t>(numTables));
    if (numTables == 0 || at + 12 + static_cast<int64_t>(records.size()) > fileSize
        || !readAt(in, at + 12, records.data(), records.size())) {
        std::fclose(in);
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "No font %d in collection %s", n, collectionPath);
    }

    // New places: the tables follow the directory, each on a 4-byte
    // boundary; records naming the same bytes share one copy.
    std::vector<Table> tables(numTables);
    // Keyed by offset and length together: records that share an offset but differ in length get
    // separate copies.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> placed;
    std::vector<Table> order; // source stretches in output order
    uint64_t next = 12 + records.size();
    for (int i = 0; i < numTables; i++) {
        uint8_t* rec = records.data() + 16 * i;
        Table t {readBE32(rec + 8), readBE32(rec + 12)};
        // The sum is taken in 64 bits, so a large offset plus length cannot wrap past the check.
        if (static_cast<int64_t>(t.offset) + t.length > fileSize) {
            std::fclose(in);
            return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Font %d of collection %s has a table outside the file",
                n, collectionPath);
        }
        auto key = std::make_pair(t.offset, t.length);
        auto found = placed.find(key);
        uint32_t where;
        if (found != placed.end()) {
            where = found->second;
        } else {
            if (next + t.length > 0xFFFFFFFFu) {
                std::fclose(in);
                return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Font %d of collection %s is too large", n,
                    collectionPath);
            }
            where = static_cast<uint32_t>(next);
            placed[key] = where;
            order.push_back(t);
            // Rounds up to a multiple of 4: three records put the first table at 12 + 48 = 60, and
            // a length of 10 moves next from 60 to 72.
            next = (next + t.length + 3) & ~uint64_t(3);
        }
        // Only the offset field changes; tag, checksum and length stay as read.
        putBe32(rec + 8, where);
    }

    // outPath must have room for 512 bytes.
    if (olkTempFileName(outPath, 512)) {
        std::fclose(in);
        outPath[0] = 0;
        return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    FILE* out = olkFopen(outPath, "wb");
    bool ok = out && std::fwrite(offsetTable, 1, 12, out) == 12
        && std::fwrite(records.data(), 1, records.size(), out) == records.size();
    std::vector<uint8_t> buffer;
    // Tables are written in sequence without seeking, so order and this padding must match the
    // offsets assigned above.
    for (size_t i = 0; ok && i < order.size(); i++) {
        // The zero fill supplies the padding: a length of 10 gives 12 bytes, the last two zero.
        buffer.assign((order[i].length + 3) & ~size_t(3), 0);
        if (order[i].length && !readAt(in, order[i].offset, buffer.data(), order[i].length)) {
            std::fclose(in);
            if (out)
                std::fclose(out);
            olkUnlink(outPath);
            outPath[0] = 0;
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "Read failed: %s", collectionPath);
        }
        ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    }
    std::fclose(in);
    // Buffered data may reach the disk only at close, so a failed close counts as a failed write.
    if (out && olkFclose(out) != 0)
        ok = false;
    if (!ok) {
        olkUnlink(outPath);
        outPath[0] = 0;
        return OLK_ERROR_OR(OLK_E_WRITE_FAILED, "Write failed");
    }
    return 0;
}
