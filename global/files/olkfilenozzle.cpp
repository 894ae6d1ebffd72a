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

int fileWriteText(OLKNozzle* nozzle, const IChar* text)
{
    auto* f = reinterpret_cast<OLKFileNozzle*>(nozzle);
    int n = istrWrite(text, f->file);
    if (n < 0 || (n == 0 && istrlen(text) > 0)) {
        std::string reason = olkGetErrorMessage();
        f->failed = 1;
        OLK_SET_ERROR(OLK_E_WRITE_FAILED, "File nozzle: %s", reason.c_str());
        return -1;
    }
    nozzle->count += n;
    return n;
}

int fileWriteUnit(OLKNozzle* nozzle, IChar unit)
{
    auto* f = reinterpret_cast<OLKFileNozzle*>(nozzle);
    if (istrWriteUnit(unit, f->file) <= 0) {
        f->failed = 1;
        return -1;
    }
    nozzle->count += 1;
    return 1;
}

void fileClose(OLKNozzle* nozzle)
{
    auto* f = reinterpret_cast<OLKFileNozzle*>(nozzle);
    if (f->file == stdout)
        std::fflush(stdout);
    else if (f->file)
        olkFcloseReplace(f->file, f->tempPath, !f->failed);
    std::free(f);
}

} // namespace

int olkNozzleWrite(OLKNozzle* nozzle, const IChar* text)
{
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
        f->file = olkFopenReplace(path, f->tempPath, sizeof f->tempPath);
        if (!f->file) {
            std::string reason = olkGetErrorMessage();
            size_t cwd = reason.rfind(" [CWD:");
            if (cwd != std::string::npos)
                reason.resize(cwd);
            OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open file '%s' for output :%s\n", path, reason.c_str());
            std::free(f);
            return nullptr;
        }
        size_t n = std::strlen(path);
        if (n >= sizeof f->path)
            n = sizeof f->path - 1;
        std::memcpy(f->path, path, n);
    } else {
        f->file = stdout;
    }
    f->header.kind = OLK_NOZZLE_FILE;
    f->header.open = 1;
    f->header.writeText = fileWriteText;
    f->header.writeUnit = fileWriteUnit;
    f->header.close = fileClose;
    return &f->header;
}

void olkFileNozzleSetType(OLKNozzle* nozzle, uint32_t type)
{
    if (nozzle && nozzle->kind == OLK_NOZZLE_FILE)
        reinterpret_cast<OLKFileNozzle*>(nozzle)->type = type;
}
