// Shared by the fuzz targets that hand their input to the library as a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzing {

// A private folder (mode 0700) for the process's files, made on first use and
// removed with its contents at exit; "" when it cannot be made. The name is
// never destroyed, so the exit handler can still read it.
inline const std::string& workFolder()
{
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return new std::string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workFolder(), ignored);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

// A file of the work folder ("" without one).
inline std::string workFile(const char* name)
{
    return workFolder().empty() ? std::string() : workFolder() + "/" + name;
}

// Writes bytes to a file of the work folder; its path, or "" on failure.
inline std::string writeInput(const char* name, const void* data, size_t size)
{
    std::string path = workFile(name);
    if (path.empty())
        return path;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::string();
    bool written = std::fwrite(data, 1, size, file) == size;
    written = std::fclose(file) == 0 && written;
    return written ? path : std::string();
}

} // namespace fuzzing
