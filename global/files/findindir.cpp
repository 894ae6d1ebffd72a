// Folder listing with a name pattern, on std::filesystem.
#include "global/files/findindir.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/utils.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace fs = std::filesystem;

// Walks one folder and hands out its entries one at a time, filtered by a name pattern.
// findInDirFirst splits the search path, opens the folder and returns a listing only when a first
// entry was found; findInDirNext carries on from there. Both use findMatch, which leaves the
// iterator on the entry after the one it returned. The listing owns its converted pattern, so a
// caller must end with findInDirClose, even after findInDirNext has returned 0.
struct FindInDir {
    fs::directory_iterator it;
    IChar* pattern;
    int wantFolders;
};

namespace {

void copyName(char* name, size_t size, const std::string& text)
{
    if (!name || size == 0)
        return;
    // Keeps one byte for the zero: with size 5, "report" becomes "repo".
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(name, text.data(), n);
    name[n] = 0;
}

// 1 when the name matches the pattern ignoring case, 0 when not, -1 when the
// name could not be converted.
int nameMatches(const char* name, const IChar* pattern)
{
    IChar* text = utf8toistrAlloc(name);
    if (!text)
        return -1;
    int match = istrMatchPatternWhole(text, pattern, 1) ? 1 : 0;
    std::free(text);
    return match;
}

// Moves to the first entry from the iterator's position on that passes the
// filters, copying it out; false at the end or on a listing error.
bool findMatch(FindInDir* f, char* name, size_t size, int* isFolder)
{
    std::error_code ec;
    try {
        for (; f->it != fs::directory_iterator(); f->it.increment(ec)) {
            if (ec)
                return false;
            std::string entry = f->it->path().filename().string();
            if (entry == "." || entry == "..")
                continue;
            std::error_code sec;
            // symlink_status does not follow links, so a link to a folder is treated as a file and
            // has to match the pattern.
            bool folder = f->it->symlink_status(sec).type() == fs::file_type::directory;
            if (folder && !f->wantFolders)
                continue;
            // A caller that asks for folders walks into them itself, so every
            // folder is handed out; the pattern picks among the files.
            if (!folder) {
                int match = nameMatches(entry.c_str(), f->pattern);
                if (match < 0)
                    return false;
                if (!match)
                    continue;
            }
            copyName(name, size, entry);
            if (isFolder)
                *isFolder = folder ? 1 : 0;
            // Steps past the entry before returning; otherwise the next call would find the same
            // one again. If the step fails, the iterator is set to the end, so this entry is still
            // delivered and the following call returns false.
            f->it.increment(ec);
            if (ec)
                f->it = fs::directory_iterator();
            return true;
        }
    } catch (const std::exception&) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No Memory for Find in Dir structure.");
    }
    return false;
}

} // namespace

FindInDir* findInDirFirst(const char* searchPath, char* name, size_t size, int wantFolders, int* isFolder)
{
    if (!searchPath) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "File spec. not given in Find in Dir.");
        return nullptr;
    }
    const char* slash = std::strrchr(searchPath, '/');
    if (!slash)
        slash = std::strrchr(searchPath, '\\');
    std::string folder = slash ? std::string(searchPath, slash) : std::string(".");
    if (slash == searchPath)
        folder = "/";
    const char* patternText = slash ? slash + 1 : searchPath;

    FindInDir* f = new (std::nothrow) FindInDir();
    if (!f) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No Memory for Find in Dir structure.");
        return nullptr;
    }
    f->wantFolders = wantFolders;
    f->pattern = utf8toistrAlloc(patternText);
    if (!f->pattern) {
        delete f;
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No Memory for Find in Dir structure.");
        return nullptr;
    }
    std::error_code ec;
    try {
        f->it = fs::directory_iterator(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    } catch (const std::exception&) {
        // With ec passed, a folder that cannot be opened raises no exception. One thrown while the
        // path is built is turned into an error code, so the check below handles both.
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    // The first match is looked up here, so a returned listing comes with name and isFolder
    // already filled in.
    if (ec || !findMatch(f, name, size, isFolder)) {
        findInDirClose(f);
        return nullptr;
    }
    return f;
}

int findInDirNext(FindInDir* listing, char* name, size_t size, int* isFolder)
{
    if (!listing)
        return 0;
    return findMatch(listing, name, size, isFolder) ? 1 : 0;
}

int findInDirNameMatches(const char* name, const char* pattern)
{
    if (!name || !pattern)
        return 0;
    IChar* wanted = utf8toistrAlloc(pattern);
    if (!wanted)
        return 0;
    int match = nameMatches(name, wanted);
    std::free(wanted);
    // nameMatches gives -1 for a name it could not convert, and that counts as no match here,
    // whereas in findMatch it ends the listing.
    return match > 0 ? 1 : 0;
}

void findInDirClose(FindInDir* listing)
{
    if (!listing)
        return;
    std::free(listing->pattern);
    delete listing;
}
