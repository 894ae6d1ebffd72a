// File access by UTF-8 path. Linux takes UTF-8 paths as they are, so there is
// no wide-path conversion and no 8-bit fallback.
#include "global/file.h"

#include "global/diag.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FILE* olkFopen(const char* path, const char* mode)
{
    if (!path || !mode) {
        OLK_SET_ERROR(4, "Cannot translate utf8 to wide in fopen");
        return nullptr;
    }
    FILE* f = std::fopen(path, mode);
    if (!f)
        OLK_SET_ERROR(5, "%s: %s", std::strerror(errno), path);
    return f;
}

int olkOpen(const char* path)
{
    if (!path) {
        OLK_SET_ERROR(4, "Cannot translate utf8 to wide in open");
        return -1;
    }
    return open(path, O_RDONLY | O_CLOEXEC);
}

void olkFclose(FILE* file)
{
    if (file)
        std::fclose(file);
}

int olkUnlink(const char* path)
{
    return path ? unlink(path) : -1;
}

int64_t olkFileSize(const char* path)
{
    int fd = olkOpen(path);
    if (fd < 0) {
        OLK_SET_ERROR(5, "Open failed on '%s'; reason '%s'", path ? path : "", std::strerror(errno));
        return 0;
    }
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    return size < 0 ? 0 : static_cast<int64_t>(size);
}
