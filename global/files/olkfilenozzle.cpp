// File nozzles, and the calls common to every nozzle.
#include "global/files/olknozzle.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/istr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes n units as istrWrite would (the thread's escape, UTF-8 and encoding
// settings): the bytes written, or -1 with the reason in *reason.
int64_t fileWrite(OLKNozzle* nozzle, const IChar* units, size_t n, std::string* reason)
{
    // The cast holds because the header is the first member of OLKFileNozzle, so both share one
    // address.
    auto* f = reinterpret_cast<OLKFileNozzle*>(nozzle);
    size_t length = 0;
    char* bytes = istrEncodeAlloc(units, n, &length);
    // The sink keeps a running total, so this call's share is the difference. It is in encoded
    // bytes and can differ from n.
    int64_t before = f->sink.count;
    int rc = bytes ? olkSinkWrite(&f->sink, bytes, length) : -1;
    std::free(bytes);
    // A failed conversion leaves the sink's error at 0, so the reason then comes from the recorded
    // error message; a failed write is described from its errno.
    if (rc) {
        *reason = f->sink.error ? std::strerror(f->sink.error) : olkGetErrorMessage();
        return -1;
    }
    nozzle->count = f->sink.count;
    return f->sink.count - before;
}

int fileWriteText(OLKNozzle* nozzle, const IChar* text)
{
    std::string reason;
    int64_t n = fileWrite(nozzle, text, istrlen(text), &reason);
    if (n < 0) {
        OLK_SET_ERROR(OLK_E_WRITE_FAILED, "File nozzle: %s", reason.c_str());
        return -1;
    }
    return static_cast<int>(n);
}

int fileWriteUnit(OLKNozzle* nozzle, IChar unit)
{
    std::string reason;
    if (fileWrite(nozzle, &unit, 1, &reason) < 0) {
        OLK_SET_ERROR_RAW(OLK_E_WRITE_FAILED, "%s", reason.c_str());
        return -1;
    }
    // Reports one unit however many bytes its encoding took; the bytes are in nozzle->count.
    return 1;
}

void fileClose(OLKNozzle* nozzle)
{
    auto* f = reinterpret_cast<OLKFileNozzle*>(nozzle);
    // Standard output belongs to the whole process, so it is flushed but stays open. For a path,
    // the sink's error decides whether the temporary file may replace the old one.
    if (f->sink.file == stdout)
        std::fflush(stdout);
    else if (f->sink.file)
        olkFcloseReplace(f->sink.file, f->tempPath, !f->sink.error);
    std::free(f);
}

} // namespace

int olkNozzleWrite(OLKNozzle* nozzle, const IChar* text)
{
    // The result is in the nozzle's own measure: encoded bytes for a file, code units for memory.
    if (!nozzle || !nozzle->writeText)
        return -1;
    return nozzle->writeText(nozzle, text ? text : u"");
}

int olkNozzleWriteC(OLKNozzle* nozzle, const char* text)
{
    IChar* copy = istrdupc(text ? text : "");
    if (!copy)
        return -1;
    int n = olkNozzleWrite(nozzle, copy);
    std::free(copy);
    return n;
}

void olkNozzleClose(OLKNozzle* nozzle)
{
    if (nozzle && nozzle->close)
        nozzle->close(nozzle);
}

OLKNozzle* olkFileNozzleCreate(const char* path)
{
    auto* f = static_cast<OLKFileNozzle*>(olkcalloc(sizeof(OLKFileNozzle), "No Memory for File Nozzle"));
    if (!f) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No Memory for File Nozzle");
        return nullptr;
    }
    if (path) {
        // The temporary name is kept in the nozzle because fileClose needs it to put the finished
        // file in place.
        olkSinkInit(&f->sink, olkFopenReplace(path, f->tempPath, sizeof f->tempPath), nullptr);
        if (!f->sink.file) {
            std::string reason = olkGetErrorMessage();
            // Drops the working directory note from the quoted reason: "denied [CWD:/tmp]" becomes
            // "denied". Searching from the end keeps an earlier match, such as one within a file
            // name, from cutting the text too soon.
            size_t cwd = reason.rfind(" [CWD:");
            if (cwd != std::string::npos)
                reason.resize(cwd);
            OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open file '%s' for output :%s\n", path, reason.c_str());
            std::free(f);
            return nullptr;
        }
        // Only the stored copy is shortened, to 4095 bytes at most; the file was already opened by
        // its full path. The copy writes no terminator and relies on the zeroed allocation for it.
        size_t n = std::strlen(path);
        if (n >= sizeof f->path)
            n = sizeof f->path - 1;
        std::memcpy(f->path, path, n);
    } else {
        olkSinkInit(&f->sink, stdout, nullptr);
    }
    // The callbacks are set only after the output is open, which is why the failure paths above
    // free the struct directly instead of calling close.
    f->header.kind = OLK_NOZZLE_FILE;
    f->header.open = 1;
    f->header.writeText = fileWriteText;
    f->header.writeUnit = fileWriteUnit;
    f->header.close = fileClose;
    return &f->header;
}

void olkFileNozzleSetType(OLKNozzle* nozzle, uint32_t type)
{
    // The kind is tested before the cast because a memory nozzle has a different layout, without a
    // type field.
    if (nozzle && nozzle->kind == OLK_NOZZLE_FILE)
        reinterpret_cast<OLKFileNozzle*>(nozzle)->type = type;
}
