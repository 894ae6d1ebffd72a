// Long paths for tests: a chain of nested folders under a base folder, so that
// a file inside it has a path of the length a test wants.
#pragma once
#include <filesystem>
#include <string>

// Creates folders below base until the path is at least length bytes long
// (names of at most 200 bytes, well under a file name's limit) and returns it;
// "" when a folder cannot be made.
inline std::string makeLongFolder(const std::string& base, size_t length)
{
    std::string path = base;
    for (int level = 0; path.size() < length; ++level) {
        size_t want = length - path.size();
        size_t size = want < 8 ? 8 : (want > 201 ? 200 : want - 1);
        std::string name(size, static_cast<char>('a' + level % 26));
        path += "/" + name;
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return error ? std::string() : path;
}
