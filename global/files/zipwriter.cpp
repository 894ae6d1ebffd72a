// ZIP archive writer over zlib's raw deflate and crc32. Every header is
// written field by field in little-endian order; a member's local header is
// written first with bit 3 (sizes follow) set and, the output being a
// seekable file, rewritten with the real sizes once its data is out.
#include "global/files/zipwriter.h"

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds a ZIP archive on a seekable output file. zipCreate opens the output and returns a handle;
// zipAdd writes a provisional local header, streams the source through zipCopyStored or
// zipCopyDeflated, then overwrites the header with the final CRC and sizes and records the member;
// zipClose turns the recorded members into the central directory and frees everything. ZipWriter
// holds the state between calls, and its written count must match the output position, because
// member offsets are taken from it. A writer has no lock, so calls on one handle must not overlap.
constexpr int kZipWriterKind = 2;
constexpr size_t kZipMaxName = 1023;
constexpr size_t kZipCopyBlock = 16384;
constexpr size_t kZipReadBlock = 65536;
constexpr uint16_t kZipVersionMadeBy = 0x0B17;
constexpr uint16_t kZipVersionNeeded = 20;
constexpr uint16_t kZipFlagSizesFollow = 8;
constexpr uint16_t kZipFlagMaximum = 2;
// Sizes and offsets are counted in 64 bits and held against this limit before they are narrowed to
// 32-bit header fields; 4294967295 itself still passes.
constexpr uint64_t kZipLimit32 = 0xFFFFFFFFull;

// One value for the whole process: it may come from another archive or thread, so a caller that
// needs the outcome of its own call uses the return value.
std::atomic<int> g_zipLastResult {0};

int zipResult(int code)
{
    g_zipLastResult = code;
    return code;
}

} // namespace

// Filled by zipAdd in stages: name, method, time and offset before the copy, CRC and sizes during
// it. Both header builders read this one record, so the local and central headers agree.
struct ZipMemberInfo {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t externalAttributes = 0;
    uint64_t offset = 0;
    std::string name;
};

struct ZipWriter {
    FILE* file = nullptr;
    uint64_t written = 0; // offset of the next record
    // Set when writing or seeking the output fails and never cleared; zipAdd then refuses with
    // ZIP_E_EARLIER, as the file position can no longer be relied on.
    int error = 0;
    bool closed = false;
    z_stream deflater {};
    bool deflaterReady = false;
    std::vector<ZipMemberInfo> members;
    // Kept between members to spare allocations; the copy functions set the sizes they need before
    // use.
    std::vector<unsigned char> in, out;
};

struct ZipHandle {
    int kind;
    ZipWriter* writer;
};

namespace {

void zipPut16(std::vector<unsigned char>& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Low half first: 0x04034B50 goes out as the bytes 50 4B 03 04.
void zipPut32(std::vector<unsigned char>& b, uint32_t v)
{
    zipPut16(b, v & 0xFFFF);
    zipPut16(b, v >> 16);
}

// Advances written by what was put out, which keeps it equal to the output position. A short write
// leaves it unchanged and sets error instead.
bool zipWriteBytes(ZipWriter* w, const void* data, size_t n)
{
    if (n && std::fwrite(data, 1, n, w->file) != n) {
        w->error = ZIP_E_WRITE;
        return false;
    }
    w->written += n;
    return true;
}

// The fixed part takes 30 bytes and the name follows. No field varies in width, so a second header
// for the same member has the same length and can replace the first without touching the data
// behind it.
std::vector<unsigned char> zipLocalHeader(const ZipMemberInfo& m)
{
    std::vector<unsigned char> b;
    zipPut32(b, 0x04034B50);
    zipPut16(b, kZipVersionNeeded);
    zipPut16(b, m.flags);
    zipPut16(b, m.method);
    zipPut16(b, m.dosTime);
    zipPut16(b, m.dosDate);
    zipPut32(b, m.crc);
    zipPut32(b, static_cast<uint32_t>(m.compressedSize));
    zipPut32(b, static_cast<uint32_t>(m.size));
    zipPut16(b, static_cast<uint32_t>(m.name.size()));
    zipPut16(b, 0);
    b.insert(b.end(), m.name.begin(), m.name.end());
    return b;
}

std::vector<unsigned char> zipCentralHeader(const ZipMemberInfo& m)
{
    std::vector<unsigned char> b;
    zipPut32(b, 0x02014B50);
    zipPut16(b, kZipVersionMadeBy);
    zipPut16(b, kZipVersionNeeded);
    zipPut16(b, m.flags);
    zipPut16(b, m.method);
    zipPut16(b, m.dosTime);
    zipPut16(b, m.dosDate);
    zipPut32(b, m.crc);
    zipPut32(b, static_cast<uint32_t>(m.compressedSize));
    zipPut32(b, static_cast<uint32_t>(m.size));
    zipPut16(b, static_cast<uint32_t>(m.name.size()));
    zipPut16(b, 0); // extra field
    zipPut16(b, 0); // comment
    zipPut16(b, 0); // disk number start
    zipPut16(b, 0); // internal attributes
    zipPut32(b, m.externalAttributes);
    zipPut32(b, static_cast<uint32_t>(m.offset));
    b.insert(b.end(), m.name.begin(), m.name.end());
    return b;
}

// DOS time and date of a moment taken as UTC; moments before 1980 (which the
// format cannot hold) become its first day.
void zipDosTimeDate(time_t when, uint16_t* time, uint16_t* date)
{
    struct tm t {
    };
    // tm_year counts from 1900, so 80 is 1980. The fallback date is 33: month 1 shifted by 5 bits,
    // plus day 1.
    if (!gmtime_r(&when, &t) || t.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    // The year has 7 bits, so anything past 2107 becomes 2107. Seconds are kept in steps of two:
    // 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079.
    if (t.tm_year > 80 + 127)
        t.tm_year = 80 + 127;
    *time = static_cast<uint16_t>(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
    *date = static_cast<uint16_t>((t.tm_year - 80) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

// Names already compressed by an archiver are stored whatever was asked.
bool zipAlreadyPacked(const std::string& name)
{
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const char* ext = name.c_str() + dot;
    for (const char* packed : {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (strcasecmp(ext, packed) == 0)
            return true;
    return false;
}

// Reads up to n bytes, retrying interrupted reads; -1 on a read error.
ssize_t zipReadSome(int fd, unsigned char* buffer, size_t n)
{
    for (;;) {
        ssize_t got = read(fd, buffer, n);
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

// The member's data, stored: 0 or a code.
int zipCopyStored(ZipWriter* w, int fd, ZipMemberInfo& m)
{
    w->in.resize(kZipCopyBlock);
    for (;;) {
        ssize_t got = zipReadSome(fd, w->in.data(), kZipCopyBlock);
        if (got < 0)
            return ZIP_E_WRITE;
        if (got == 0)
            return 0;
        m.crc = static_cast<uint32_t>(crc32(m.crc, w->in.data(), static_cast<uInt>(got)));
        m.size += static_cast<uint64_t>(got);
        if (std::fwrite(w->in.data(), 1, static_cast<size_t>(got), w->file) != static_cast<size_t>(got)) {
            w->error = ZIP_E_WRITE;
            return ZIP_E_SHORT_COPY;
        }
        m.compressedSize += static_cast<uint64_t>(got);
        // Checked after each block, so an oversized member is given up once it crosses the limit,
        // with its bytes so far already in the output.
        if (m.size > kZipLimit32)
            return ZIP_E_WRITE;
    }
}

// The member's data, raw-deflated at level 8 with one compressor kept for
// the whole archive: 0 or a code.
int zipCopyDeflated(ZipWriter* w, int fd, ZipMemberInfo& m)
{
    // The first deflated member sets the compressor up and later ones reset it, which keeps its
    // memory. The negative window size selects raw deflate without the zlib wrapper, as ZIP
    // members need.
    if (!w->deflaterReady) {
        if (deflateInit2(&w->deflater, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return ZIP_E_DEFLATE;
        w->deflaterReady = true;
    } else if (deflateReset(&w->deflater) != Z_OK) {
        return ZIP_E_DEFLATE;
    }
    w->in.resize(kZipReadBlock);
    w->out.resize(kZipReadBlock);
    z_stream& z = w->deflater;
    bool end = false;
    while (!end) {
        ssize_t got = zipReadSome(fd, w->in.data(), kZipReadBlock);
        if (got < 0)
            return ZIP_E_WRITE;
        // A read of 0 bytes marks the end. That pass feeds no input, leaves CRC and size as they
        // are, and runs deflate with Z_FINISH to flush what it still holds.
        end = got == 0;
        m.crc = static_cast<uint32_t>(crc32(m.crc, w->in.data(), static_cast<uInt>(got)));
        m.size += static_cast<uint64_t>(got);
        if (m.size > kZipLimit32)
            return ZIP_E_WRITE;
        z.next_in = w->in.data();
        z.avail_in = static_cast<uInt>(got);
        int zrc;
        do {
            z.next_out = w->out.data();
            z.avail_out = static_cast<uInt>(w->out.size());
            zrc = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is not a failure here: it can come back when the previous call filled
            // the output exactly and nothing is left to do.
            if (zrc == Z_STREAM_ERROR)
                return ZIP_E_DEFLATE;
            size_t produced = w->out.size() - z.avail_out;
            if (produced && std::fwrite(w->out.data(), 1, produced, w->file) != produced) {
                w->error = ZIP_E_WRITE;
                return ZIP_E_WRITE;
            }
            m.compressedSize += produced;
        } while (z.avail_out == 0 || (end && zrc != Z_STREAM_END));
    }
    return m.compressedSize > kZipLimit32 ? ZIP_E_WRITE : 0;
}

ZipWriter* zipWriterOf(ZipHandle* handle, int* code)
{
    if (!handle) {
        *code = ZIP_E_ARGUMENT;
        return nullptr;
    }
    if (handle->kind != kZipWriterKind || !handle->writer) {
        *code = ZIP_E_KIND;
        return nullptr;
    }
    return handle->writer;
}

} // namespace

ZipHandle* zipCreate(const char* path)
{
    if (!path || !*path) {
        zipResult(ZIP_E_OPEN);
        return nullptr;
    }
    // Both allocations come before fopen, because opening with "w" empties an existing file;
    // running out of memory therefore leaves that file alone.
    auto* handle = new (std::nothrow) ZipHandle {kZipWriterKind, nullptr};
    auto* writer = new (std::nothrow) ZipWriter();
    FILE* file = handle && writer ? std::fopen(path, "wbe") : nullptr;
    if (!file) {
        delete writer;
        delete handle;
        zipResult(ZIP_E_OPEN);
        return nullptr;
    }
    writer->file = file;
    handle->writer = writer;
    zipResult(0);
    return handle;
}

int zipAdd(ZipHandle* handle, const char* name, const char* sourcePath, int method)
{
    int code = 0;
    ZipWriter* w = zipWriterOf(handle, &code);
    if (!w)
        return zipResult(code);
    if (w->error)
        return zipResult(ZIP_E_EARLIER);
    if (w->closed)
        return zipResult(ZIP_E_CLOSED);
    if (!w->file)
        return zipResult(ZIP_E_NO_FILE);
    if (!name || !*name || !sourcePath || (method != ZIP_STORE && method != ZIP_DEFLATE))
        return zipResult(ZIP_E_ARGUMENT);

    ZipMemberInfo m;
    m.name.assign(name, std::min(std::strlen(name), kZipMaxName));
    for (char& c : m.name)
        if (c == '\\')
            c = '/';
    // Runs after the backslashes are turned, since zipAlreadyPacked knows only '/' as a separator.
    if (zipAlreadyPacked(m.name))
        method = ZIP_STORE;
    m.method = static_cast<uint16_t>(method);

    // A source that is no regular file (a pipe) is read without waiting.
    int fd = open(sourcePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return zipResult(ZIP_E_OPEN);
    struct stat st {
    };
    time_t when = std::time(nullptr);
    // For a regular file the time and mode come from the file, the mode going into the upper 16
    // bits and the lowest bit marking one its owner cannot write. Other sources get the current
    // time.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        when = st.st_mtime;
        m.externalAttributes
            = (static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16) | ((st.st_mode & S_IWUSR) ? 0u : 1u);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        m.externalAttributes = 0x80000000u;
    }
    zipDosTimeDate(when, &m.dosTime, &m.dosDate);
    m.flags = static_cast<uint16_t>(kZipFlagSizesFollow | (method == ZIP_DEFLATE ? kZipFlagMaximum : 0));
    m.offset = w->written;
    // Tested before anything is written, so a refusal here leaves the archive unchanged.
    if (m.offset > kZipLimit32) {
        close(fd);
        return zipResult(ZIP_E_WRITE);
    }

    std::vector<unsigned char> header = zipLocalHeader(m);
    if (!zipWriteBytes(w, header.data(), header.size())) {
        close(fd);
        return zipResult(ZIP_E_WRITE);
    }
    code = method == ZIP_DEFLATE ? zipCopyDeflated(w, fd, m) : zipCopyStored(w, fd, m);
    close(fd);
    // Done on failure too: the copy functions count the bytes they put out, so the next member's
    // offset stays right after an abandoned one.
    w->written += m.compressedSize;
    if (code) {
        // The member's bytes are in the file but no directory entry names
        // them: later members go after them and stay readable. A failed
        // write of the output itself (w->error) ends the archive.
        return zipResult(code);
    }

    // The sizes are known: the local header is written again without bit 3.
    m.flags = static_cast<uint16_t>(m.flags & ~kZipFlagSizesFollow);
    header = zipLocalHeader(m);
    off_t end = static_cast<off_t>(w->written);
    // Goes back over the provisional header, then returns to the end, where the next member or the
    // directory must start.
    if (fseeko(w->file, static_cast<off_t>(m.offset), SEEK_SET) != 0) {
        w->error = ZIP_E_SEEK;
        return zipResult(ZIP_E_SEEK);
    }
    if (std::fwrite(header.data(), 1, header.size(), w->file) != header.size()) {
        w->error = ZIP_E_WRITE;
        return zipResult(ZIP_E_WRITE);
    }
    if (fseeko(w->file, end, SEEK_SET) != 0) {
        w->error = ZIP_E_SEEK;
        return zipResult(ZIP_E_SEEK);
    }
    // Recorded last, so the central directory names only members whose data and final header were
    // written.
    try {
        w->members.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        w->error = ZIP_E_WRITE;
        return zipResult(ZIP_E_WRITE);
    }
    return zipResult(0);
}

int zipClose(ZipHandle* handle)
{
    int code = 0;
    ZipWriter* w = zipWriterOf(handle, &code);
    if (!w)
        return zipResult(code);
    if (!w->closed && w->file) {
        uint64_t start = w->written;
        bool ok = true;
        for (const ZipMemberInfo& m : w->members) {
            std::vector<unsigned char> header = zipCentralHeader(m);
            if (!(ok = zipWriteBytes(w, header.data(), header.size())))
                break;
        }
        if (!ok) {
            code = ZIP_E_WRITE;
        } else {
            uint64_t size = w->written - start;
            // The end record holds the member count in 16 bits and the directory offset in 32, so
            // 65535 members pass and 65536 are refused.
            if (w->members.size() > 0xFFFF || start > kZipLimit32) {
                code = ZIP_E_WRITE;
            } else {
                std::vector<unsigned char> end;
                zipPut32(end, 0x06054B50);
                zipPut16(end, 0);
                zipPut16(end, 0);
                zipPut16(end, static_cast<uint32_t>(w->members.size()));
                zipPut16(end, static_cast<uint32_t>(w->members.size()));
                zipPut32(end, static_cast<uint32_t>(size));
                zipPut32(end, static_cast<uint32_t>(start));
                zipPut16(end, 0);
                if (!zipWriteBytes(w, end.data(), end.size()))
                    code = ZIP_E_WRITE;
            }
        }
        w->closed = true;
    }
    // Output is buffered, so a full disk may show only when fclose flushes. An earlier code takes
    // precedence over this one.
    if (w->file && std::fclose(w->file) != 0 && !code)
        code = ZIP_E_WRITE;
    if (w->deflaterReady)
        deflateEnd(&w->deflater);
    delete w;
    handle->kind = 0;
    delete handle;
    return zipResult(code);
}

int zipLastResult()
{
    return g_zipLastResult;
}
