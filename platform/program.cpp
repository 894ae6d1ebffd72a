/*
 * Hands the program's folder and its build-time version to callers through plain buffers and
 * optional pointers.
 */
#include "platform/program.h"

#include "platform/folders.h"
#include "quarn_build.h"

#include <cstring>
#include <string>

char* getProgramFolderUTF8(char* buffer, size_t size)
{
    // A null buffer or a zero size comes back untouched, which also keeps size - 1 from wrapping.
    if (!buffer || size == 0)
        return buffer;
    std::string folder = platformProgramFolder();
    // One byte is kept for the terminator: with size 5, /usr/bin becomes /usr.
    size_t n = folder.size() < size - 1 ? folder.size() : size - 1;
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = 0;
    return buffer;
}

void getProgramVersion(int* major, int* minor, int* third)
{
    if (major)
        *major = QUARN_VERSION_MAJOR;
    if (minor)
        *minor = QUARN_VERSION_MINOR;
    if (third)
        *third = QUARN_VERSION_PATCH;
}
